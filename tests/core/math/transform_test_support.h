// Test helpers for the transform types: seeded random inputs and tolerance comparisons that
// print both values on failure.
#pragma once

#include "core/math/basis.h"
#include "core/math/quaternion.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "core/string/ustring.h"

#include "tests/core/math/math_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace transform_test {

// Deterministic inputs: every test that draws builds its own generator from a fixed seed.
class Random {
	// Each draw advances this engine, so adding, removing or reordering a draw inside a test
	// changes the values that later draws in that test receive.
	std::mt19937 engine;

public:
	explicit Random(uint32_t p_seed) :
			engine(p_seed) {}

	// Builds a new distribution per call, so nothing carries over between calls except the engine
	// state. The range is half-open and p_from must not exceed p_to.
	float real(float p_from, float p_to) {
		return std::uniform_real_distribution<float>(p_from, p_to)(engine);
	}
	Vector3 vector3(float p_from = -1, float p_to = 1) {
		return Vector3(real(p_from, p_to), real(p_from, p_to), real(p_from, p_to));
	}
	Vector3 unit_vector3() {
		Vector3 v;
		do {
			// Vectors shorter than 0.1 are drawn again, because normalizing a tiny vector
			// magnifies its rounding error and a zero one has no direction. For example (0.05,
			// 0.05, 0.05) has squared length 0.0075 and is rejected.
			v = vector3();
		} while (v.length_squared() < 0.01f);
		return v.normalized();
	}
	Quaternion unit_quaternion() {
		Quaternion q;
		do {
			q = Quaternion(real(-1, 1), real(-1, 1), real(-1, 1), real(-1, 1));
		} while (q.length_squared() < 0.01f);
		return q.normalized();
	}
	// Any 3x3 matrix with entries in [-2, 2], kept away from singular.
	Basis general_basis() {
		Basis b;
		do {
			// The test uses the absolute determinant, so mirrored matrices with a negative
			// determinant pass too. Nothing makes the axes orthogonal or of unit length, so expect
			// scale and shear in the result.
			b = Basis(vector3(-2, 2), vector3(-2, 2), vector3(-2, 2));
		} while (std::fabs(b.determinant()) < 0.1f);
		return b;
	}
};

using math_test::text;

// |a - b| <= p_tolerance · max(1, |b|).
inline bool close(float p_a, float p_b, float p_tolerance) {
	// The second argument sets the scale, so pass the expected value there. With a tolerance of
	// 1e-5, an expected 200 allows an error of 0.002, while an expected 0.5 still allows 1e-5. A
	// NaN on either side makes the comparison false.
	return std::fabs(p_a - p_b) <= p_tolerance * std::fmax(1.0f, std::fabs(p_b));
}

inline std::string describe(const Vector3 &p_v) {
	std::ostringstream s;
	// Nine significant digits are enough to tell any two different floats apart, so two values
	// that fail a tight tolerance do not print as the same number.
	s.precision(9);
	s << "(" << p_v.x << ", " << p_v.y << ", " << p_v.z << ")";
	return s.str();
}

inline std::string describe(const Vector2 &p_v) {
	std::ostringstream s;
	s.precision(9);
	s << "(" << p_v.x << ", " << p_v.y << ")";
	return s.str();
}

inline std::string describe(const Vector4 &p_v) {
	std::ostringstream s;
	s.precision(9);
	s << "(" << p_v.x << ", " << p_v.y << ", " << p_v.z << ", " << p_v.w << ")";
	return s.str();
}

inline std::string describe(const Quaternion &p_q) {
	std::ostringstream s;
	s.precision(9);
	s << "(" << p_q.x << ", " << p_q.y << ", " << p_q.z << ", " << p_q.w << ")";
	return s.str();
}

inline std::string describe(const Basis &p_b) {
	return "[" + describe(p_b.rows[0]) + ", " + describe(p_b.rows[1]) + ", " + describe(p_b.rows[2]) + "]";
}

inline ::testing::AssertionResult vectors_close(const Vector2 &p_a, const Vector2 &p_b, float p_tolerance = 1e-5f) {
	if (close(p_a.x, p_b.x, p_tolerance) && close(p_a.y, p_b.y, p_tolerance)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << describe(p_a) << " vs " << describe(p_b);
}

inline ::testing::AssertionResult vectors_close(const Vector3 &p_a, const Vector3 &p_b, float p_tolerance = 1e-5f) {
	if (close(p_a.x, p_b.x, p_tolerance) && close(p_a.y, p_b.y, p_tolerance) && close(p_a.z, p_b.z, p_tolerance)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << describe(p_a) << " vs " << describe(p_b);
}

inline ::testing::AssertionResult vectors_close(const Vector4 &p_a, const Vector4 &p_b, float p_tolerance = 1e-5f) {
	if (close(p_a.x, p_b.x, p_tolerance) && close(p_a.y, p_b.y, p_tolerance) && close(p_a.z, p_b.z, p_tolerance) && close(p_a.w, p_b.w, p_tolerance)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << describe(p_a) << " vs " << describe(p_b);
}

// Compares component by component, so q and -q count as different here even though they turn
// vectors the same way. Use same_rotation when the sign does not matter.
inline ::testing::AssertionResult quaternions_close(const Quaternion &p_a, const Quaternion &p_b, float p_tolerance = 1e-5f) {
	if (close(p_a.x, p_b.x, p_tolerance) && close(p_a.y, p_b.y, p_tolerance) && close(p_a.z, p_b.z, p_tolerance) && close(p_a.w, p_b.w, p_tolerance)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << describe(p_a) << " vs " << describe(p_b);
}

// The same rotation: q or -q.
inline ::testing::AssertionResult same_rotation(const Quaternion &p_a, const Quaternion &p_b, float p_tolerance = 1e-5f) {
	if (quaternions_close(p_a, p_b, p_tolerance) || quaternions_close(p_a, -p_b, p_tolerance)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << describe(p_a) << " vs +-" << describe(p_b);
}

inline ::testing::AssertionResult bases_close(const Basis &p_a, const Basis &p_b, float p_tolerance = 1e-5f) {
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			// Stops at the first differing entry and names its row and column, while both matrices
			// are printed whole.
			if (!close(p_a.rows[i][j], p_b.rows[i][j], p_tolerance)) {
				return ::testing::AssertionFailure() << describe(p_a) << " vs " << describe(p_b) << " (row " << i << ", column " << j << ")";
			}
		}
	}
	return ::testing::AssertionSuccess();
}

} // namespace transform_test
