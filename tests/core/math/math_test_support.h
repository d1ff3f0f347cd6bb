// Test helpers shared by the math tests: a String as UTF-8 for comparisons with literals, and
// vector comparisons (absolute tolerance, or bit-for-bit with NaN equal to NaN and signed zeros
// told apart) that print both values on failure.
#pragma once

#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "core/string/ustring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace math_test {

// Single-precision constants the vector tests write their expectations with.
inline const float INF = INFINITY;
inline const float PI = 3.14159265358979f;

inline std::string text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// Every component within p_tolerance of the expected one.
inline ::testing::AssertionResult near(const Vector2 &p_actual, const Vector2 &p_expected, float p_tolerance = 1e-5f) {
	if (std::fabs(p_actual.x - p_expected.x) <= p_tolerance && std::fabs(p_actual.y - p_expected.y) <= p_tolerance) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "got (" << p_actual.x << ", " << p_actual.y << "), expected (" << p_expected.x << ", " << p_expected.y << ")";
}

inline ::testing::AssertionResult near(const Vector3 &p_actual, const Vector3 &p_expected, float p_tolerance = 1e-5f) {
	if (std::fabs(p_actual.x - p_expected.x) <= p_tolerance && std::fabs(p_actual.y - p_expected.y) <= p_tolerance &&
			std::fabs(p_actual.z - p_expected.z) <= p_tolerance) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "got (" << p_actual.x << ", " << p_actual.y << ", " << p_actual.z << "), expected ("
										 << p_expected.x << ", " << p_expected.y << ", " << p_expected.z << ")";
}

// The same float bit for bit, except that any NaN matches any NaN.
inline bool same_float(float p_actual, float p_expected) {
	return (std::isnan(p_actual) && std::isnan(p_expected)) || (p_actual == p_expected && std::signbit(p_actual) == std::signbit(p_expected));
}

inline ::testing::AssertionResult identical(const Vector2 &p_actual, const Vector2 &p_expected) {
	if (same_float(p_actual.x, p_expected.x) && same_float(p_actual.y, p_expected.y)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "got (" << p_actual.x << ", " << p_actual.y << "), expected (" << p_expected.x << ", " << p_expected.y << ")";
}

inline ::testing::AssertionResult identical(const Vector4 &p_actual, const Vector4 &p_expected) {
	for (int i = 0; i < 4; i++) {
		if (!same_float(p_actual[i], p_expected[i])) {
			return ::testing::AssertionFailure() << "component " << i << ": got " << p_actual[i] << ", expected " << p_expected[i];
		}
	}
	return ::testing::AssertionSuccess();
}

} // namespace math_test
