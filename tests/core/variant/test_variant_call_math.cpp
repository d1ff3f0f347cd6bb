// Methods of the math value types and Color reached through the built-in method table: the
// methods added for it (Color lightened/darkened/blend/sRGB curves, Basis column dots), the
// intersection helpers that answer nil on a miss, and static methods through both dispatchers.

#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Googletest calls SetUp before the first test of the program and TearDown after the last, so the
// by-name lookups in the tests below have their tables for the whole run.
class MathMethodTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

// The initializer runs during static initialization, before main starts the tests, which is when
// an environment has to be added. Googletest takes ownership of the object, so nothing here
// deletes it; the variable exists to give the call a place at namespace scope.
const testing::Environment *const math_method_tables = testing::AddGlobalTestEnvironment(new MathMethodTables);

// Calls a method by name with the arguments in the braces and returns its result. Taking p_args by
// value keeps the arguments alive for the whole call. A failed call is recorded as a test failure
// naming the method, and the still unset result is returned so that the test goes on.
Variant call_on_copy(const Variant &p_base, const char *p_method, std::vector<Variant> p_args = {}) {
	std::vector<const Variant *> ptrs;
	for (const Variant &arg : p_args) {
		// The addresses stay valid because p_args is not resized between here and the call.
		ptrs.push_back(&arg);
	}
	// callp runs on this local copy, so a const table entry or a temporary can serve as the base
	// and keeps its value whatever the method does.
	Variant base = p_base;
	Variant ret;
	Callable::CallError error;
	base.callp(StringName(p_method), ptrs.data(), int(ptrs.size()), ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
	return ret;
}

// Compares channel by channel with EXPECT_FLOAT_EQ, which allows four units in the last place,
// because the expected numbers are rounded results of float arithmetic.
void expect_rgb(const Variant &p_value, float p_r, float p_g, float p_b, float p_a) {
	const Color c = p_value;
	EXPECT_FLOAT_EQ(c.r, p_r);
	EXPECT_FLOAT_EQ(c.g, p_g);
	EXPECT_FLOAT_EQ(c.b, p_b);
	EXPECT_FLOAT_EQ(c.a, p_a);
}

} // namespace

// Expected values from tools/color_method_reference.py.
TEST(VariantMathMethods, ColorAdjustments) {
	const Color base(0.2f, 0.4f, 0.6f, 0.8f);
	// Each colour channel moves a quarter of the way to 1 and alpha stays: 0.2 + 0.8 * 0.25 = 0.4,
	// 0.4 + 0.6 * 0.25 = 0.55, 0.6 + 0.4 * 0.25 = 0.7.
	expect_rgb(call_on_copy(base, "lightened", { 0.25 }), 0.4000000059604645f, 0.550000011920929f, 0.7000000476837158f, 0.8f);
	// Darkening by 0.25 keeps three quarters of each colour channel: 0.2 * 0.75 = 0.15.
	expect_rgb(call_on_copy(base, "darkened", { 0.25 }), 0.15000000596046448f, 0.30000001192092896f, 0.45000001788139343f, 0.8f);
	// The argument is laid over the base. Alpha is 0.8 * (1 - 0.5) + 0.5 = 0.9, and red is (0.2 *
	// 0.8 * 0.5 + 1 * 0.5) / 0.9 = 0.6444. The division by the resulting alpha is why two
	// transparent colours need a case of their own.
	expect_rgb(call_on_copy(base, "blend", { Color(1, 0, 0, 0.5f) }), 0.644444465637207f, 0.17777779698371887f, 0.2666666805744171f, 0.8999999761581421f);
	// These channels lie on the power part of the sRGB curve: ((0.2 + 0.055) / 1.055) ^ 2.4 is
	// about 0.0331.
	expect_rgb(call_on_copy(base, "srgb_to_linear"), 0.03310476243495941f, 0.13286830484867096f, 0.3185468018054962f, 0.8f);
	expect_rgb(call_on_copy(base, "linear_to_srgb"), 0.4845292568206787f, 0.6651850938796997f, 0.797737717628479f, 0.8f);
	// 0.01 is dark enough for the straight part of the curve, 0.01 / 12.92 = 0.000774, which the
	// colours above do not reach.
	EXPECT_FLOAT_EQ(Color(call_on_copy(Color(0.01f, 0, 0), "srgb_to_linear")).r, 0.0007739937864243984f);
	// Two fully transparent colours blend to transparent black.
	expect_rgb(call_on_copy(Color(1, 1, 1, 0), "blend", { Color(1, 1, 1, 0) }), 0, 0, 0, 0);
}

TEST(VariantMathMethods, BasisColumnDots) {
	// The nine numbers fill the basis row by row, so the columns are (1, 4, 7), (2, 5, 8) and (3,
	// 6, 9). A dot with the first row instead would give 1 + 2 + 3 = 6, not the 12 expected for
	// tdotx.
	const Basis basis(1, 2, 3, 4, 5, 6, 7, 8, 9);
	EXPECT_EQ(double(call_on_copy(basis, "tdotx", { Vector3(1, 1, 1) })), 12.0); // 1 + 4 + 7
	EXPECT_EQ(double(call_on_copy(basis, "tdoty", { Vector3(1, 0, 0) })), 2.0);
	EXPECT_EQ(double(call_on_copy(basis, "tdotz", { Vector3(0, 0, 1) })), 9.0);
}

TEST(VariantMathMethods, IntersectionsAnswerNilOnAMiss) {
	// The plane y = 0, so a hit can be read off as the point where y reaches 0.
	const Plane ground(Vector3(0, 1, 0), 0);
	// This hit is the zero vector, which shows why a miss has to be told apart by the nil type and
	// not by a zero value.
	EXPECT_EQ(call_on_copy(ground, "intersects_ray", { Vector3(0, 5, 0), Vector3(0, -1, 0) }), Variant(Vector3(0, 0, 0)));
	// The ray runs parallel to the plane: its direction has a zero dot product with the normal, so
	// it never gets nearer.
	EXPECT_EQ(call_on_copy(ground, "intersects_ray", { Vector3(0, 5, 0), Vector3(1, 0, 0) }).get_type(), Variant::NIL);
	// The line through this ray does cross the plane, but behind the origin, which does not count
	// for a ray.
	EXPECT_EQ(call_on_copy(ground, "intersects_ray", { Vector3(0, 5, 0), Vector3(0, 1, 0) }).get_type(), Variant::NIL);
	EXPECT_EQ(call_on_copy(ground, "intersects_segment", { Vector3(1, 2, 0), Vector3(1, -2, 0) }), Variant(Vector3(1, 0, 0)));
	// The segment ends at y = 1, short of the plane, although the line through it would cross.
	EXPECT_EQ(call_on_copy(ground, "intersects_segment", { Vector3(1, 2, 0), Vector3(1, 1, 0) }).get_type(), Variant::NIL);
	// The planes y = 0, x = 2 and z = 3 share exactly the point (2, 0, 3).
	EXPECT_EQ(call_on_copy(ground, "intersect_3", { Plane(Vector3(1, 0, 0), 2), Plane(Vector3(0, 0, 1), 3) }), Variant(Vector3(2, 0, 3)));
	// With the same plane given twice, the planes share a whole line, so there is no single point
	// to return.
	EXPECT_EQ(call_on_copy(ground, "intersect_3", { ground, Plane(Vector3(0, 0, 1), 3) }).get_type(), Variant::NIL);

	const ::AABB box(Vector3(0, 0, 0), Vector3(1, 1, 1));
	EXPECT_EQ(call_on_copy(box, "intersects_segment", { Vector3(-1, 0.5, 0.5), Vector3(2, 0.5, 0.5) }), Variant(Vector3(0, 0.5, 0.5)));
	// At y = 5 the segment passes above the box, which reaches from 0 to 1 on each axis.
	EXPECT_EQ(call_on_copy(box, "intersects_segment", { Vector3(-1, 5, 0.5), Vector3(2, 5, 0.5) }).get_type(), Variant::NIL);
	EXPECT_EQ(call_on_copy(box, "intersects_ray", { Vector3(-1, 0.5, 0.5), Vector3(1, 0, 0) }), Variant(Vector3(0, 0.5, 0.5)));
	// From inside, the ray's origin is the answer.
	EXPECT_EQ(call_on_copy(box, "intersects_ray", { Vector3(0.5, 0.5, 0.5), Vector3(1, 0, 0) }), Variant(Vector3(0.5, 0.5, 0.5)));
	// The box lies behind the origin of a ray that points towards negative x.
	EXPECT_EQ(call_on_copy(box, "intersects_ray", { Vector3(-1, 0.5, 0.5), Vector3(-1, 0, 0) }).get_type(), Variant::NIL);
}

// Static methods give the same result through call_static and through callp on any value.
TEST(VariantMathMethods, StaticsThroughBothDispatchers) {
	struct Case {
		Variant::Type type;
		const char *method;
		std::vector<Variant> args;
	};
	// The hex value does not fit a signed 32-bit int, so the literal would be unsigned; the cast
	// hands it over as the 64-bit integer of a script.
	const Case cases[] = {
		{ Variant::VECTOR2, "from_angle", { 0.5 } },
		{ Variant::VECTOR3, "octahedron_decode", { Vector2(0.25f, 0.75f) } },
		{ Variant::QUATERNION, "from_euler", { Vector3(0.1f, 0.2f, 0.3f) } },
		{ Variant::BASIS, "from_euler", { Vector3(0.1f, 0.2f, 0.3f) } },
		{ Variant::BASIS, "from_scale", { Vector3(1, 2, 3) } },
		{ Variant::COLOR, "html", { "#ff8000" } },
		{ Variant::COLOR, "hex", { int64_t(0xFF8000FF) } },
		{ Variant::COLOR, "from_hsv", { 0.5, 0.5, 0.5 } },
		{ Variant::PROJECTION, "create_perspective", { 60.0, 1.5, 0.1, 100.0 } },
		{ Variant::PROJECTION, "get_fovy", { 60.0, 1.5 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.method);
		std::vector<const Variant *> ptrs;
		for (const Variant &arg : c.args) {
			ptrs.push_back(&arg);
		}
		Variant by_static;
		Callable::CallError error;
		Variant::call_static(c.type, StringName(c.method), ptrs.data(), int(ptrs.size()), by_static, error);
		// ASSERT ends the test here because by_static means nothing after a failed call.
		ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
		Variant instance;
		// A default value of the type is enough, since a static method takes nothing from the
		// instance it is called on.
		Variant::construct(c.type, instance, nullptr, 0, error);
		Variant by_name;
		instance.callp(StringName(c.method), ptrs.data(), int(ptrs.size()), by_name, error);
		ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
		EXPECT_TRUE(by_static.hash_compare(by_name));
		// Two nil results would also compare equal, so this makes sure that a value came back.
		EXPECT_NE(by_static.get_type(), Variant::NIL);
	}
}

// Colour text from scripts: bad text is reported and gives the default, never a crash.
TEST(VariantMathMethods, ColorTextIsChecked) {
	Variant ret;
	Callable::CallError error;
	const Variant bad = "#zz";
	const Variant *args[1] = { &bad };
	Variant::call_static(Variant::COLOR, StringName("html_is_valid"), args, 1, ret, error);
	EXPECT_FALSE(bool(ret));
	// A colour that differs from plain black, so getting it back shows that from_string used its
	// second argument.
	const Variant fallback = Color(0.1f, 0.2f, 0.3f);
	const Variant *from_args[2] = { &bad, &fallback };
	Variant::call_static(Variant::COLOR, StringName("from_string"), from_args, 2, ret, error);
	EXPECT_EQ(Color(ret), Color(0.1f, 0.2f, 0.3f));
	// Created after the two calls above, so that the report checked below can come only from html.
	ErrorCapture capture;
	Variant::call_static(Variant::COLOR, StringName("html"), args, 1, ret, error);
	// Bad text is not a call error: the call itself succeeds, and the problem shows up in the
	// captured reports.
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(ret.get_type(), Variant::COLOR);
	EXPECT_FALSE(capture.errors.empty());
}

// Edge cases of the vector and rectangle methods, called by name as scripts call them.
TEST(VariantMathMethods, VectorAndRectEdgeCases) {
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// One call per row: the method runs on base with args and must give expected. A NaN result
	// does not fit this scheme and is checked after the loop.
	struct Case {
		const char *label;
		Variant base;
		const char *method;
		std::vector<Variant> args;
		Variant expected;
	};
	// limit_length defaults to 1, so (3, 4) of length 5 becomes (0.6, 0.8). posmod takes the sign
	// of the divisor: -1 by 3 is 2, 1 by -3 is -2. Snapping rounds halves up, -2.5 to -2, while
	// round goes away from zero to -3. The clamp bounds are swapped: 1 is below 5 and gives 5, 7
	// is above 0 and gives 0. 4294967297 is 2^32 + 1, whose low 32 bits are 1, so maxi keeps 5.
	// Growing a 4 by 4 rectangle by -3 leaves 4 - 6 = -2, not clamped to zero.
	const Case cases[] = {
		{ "normalized zero", Vector2(0, 0), "normalized", {}, Vector2(0, 0) },
		{ "normalized inf", Vector2(inf, 1), "normalized", {}, Vector2(0, 0) },
		{ "direction to itself", Vector2(0, 0), "direction_to", { Vector2(0, 0) }, Vector2(0, 0) },
		{ "limit_length default", Vector2(3, 4), "limit_length", {}, Vector2(0.6f, 0.8f) },
		{ "max axis tie", Vector2(1, 1), "max_axis_index", {}, 0 },
		{ "min axis tie", Vector2(1, 1), "min_axis_index", {}, 1 },
		{ "max axis tie int", Vector2i(1, 1), "max_axis_index", {}, 0 },
		{ "posmod", Vector2(-1, 5), "posmod", { 3 }, Vector2(2, 2) },
		{ "posmod negative", Vector2(1, -1), "posmod", { -3 }, Vector2(-2, -1) },
		{ "snappedf", Vector2(2.5f, -2.5f), "snappedf", { 1 }, Vector2(3, -2) },
		{ "snappedf zero step", Vector2(2.5f, -2.5f), "snappedf", { 0 }, Vector2(2.5f, -2.5f) },
		{ "snappedi", Vector2i(7, -7), "snappedi", { 5 }, Vector2i(5, -5) },
		{ "round", Vector2(2.5f, -2.5f), "round", {}, Vector2(3, -3) },
		{ "sign nan", Vector2(nan, -0.0f), "sign", {}, Vector2(0, 0) },
		{ "clamp", Vector2(1, 7), "clamp", { Vector2(5, 5), Vector2(0, 0) }, Vector2(5, 0) },
		{ "move_toward", Vector2(1, 0), "move_toward", { Vector2(3, 0), 5 }, Vector2(3, 0) },
		{ "is_normalized near", Vector2(1.0004f, 0), "is_normalized", {}, true },
		{ "is_normalized far", Vector2(1.002f, 0), "is_normalized", {}, false },
		{ "approx large", Vector2(100000, 0), "is_equal_approx", { Vector2(100000.5f, 0) }, true },
		{ "approx small", Vector2(0, 0), "is_equal_approx", { Vector2(0.00002f, 0) }, false },
		{ "abs of min", Vector2i(INT32_MIN, 0), "abs", {}, Vector2i(INT32_MIN, 0) },
		{ "length_squared max", Vector2i(INT32_MAX, INT32_MAX), "length_squared", {}, int64_t(2) * int64_t(INT32_MAX) * int64_t(INT32_MAX) },
		{ "aspect inf", Vector2i(1, 0), "aspect", {}, double(inf) },
		{ "maxi low bits", Vector2i(5, 5), "maxi", { int64_t(4294967297LL) }, Vector2i(5, 5) },
		{ "from_angle", Vector2(), "from_angle", { 0 }, Vector2(1, 0) },
		{ "slerp to zero", Vector2(1, 0), "slerp", { Vector2(0, 0), 0.5 }, Vector2(0.5f, 0) },
		{ "has_point corner", Rect2(0, 0, 2, 2), "has_point", { Vector2(0, 0) }, true },
		{ "has_point edge", Rect2(0, 0, 2, 2), "has_point", { Vector2(2, 1) }, false },
		{ "intersects touching", Rect2(0, 0, 2, 2), "intersects", { Rect2(2, 0, 2, 2) }, false },
		{ "intersects borders", Rect2(0, 0, 2, 2), "intersects", { Rect2(2, 0, 2, 2), true }, true },
		{ "intersection empty", Rect2(0, 0, 1, 1), "intersection", { Rect2(5, 5, 1, 1) }, Rect2() },
		{ "grow_side bad side", Rect2(0, 0, 1, 1), "grow_side", { 4, 3 }, Rect2(0, 0, 1, 1) },
		{ "grow_side left", Rect2(0, 0, 1, 1), "grow_side", { 0, 3 }, Rect2(-3, 0, 4, 1) },
		{ "grow negative", Rect2(0, 0, 4, 4), "grow", { -3 }, Rect2(3, 3, -2, -2) },
		{ "abs", Rect2(1, 1, -2, -3), "abs", {}, Rect2(-1, -2, 2, 3) },
		{ "center int", Rect2i(0, 0, 3, 3), "get_center", {}, Vector2i(1, 1) },
		{ "center negative int", Rect2i(0, 0, -3, -3), "get_center", {}, Vector2i(-1, -1) },
		{ "has_area", Rect2(0, 0, 0, 5), "has_area", {}, false },
		{ "area negative", Rect2(0, 0, 2, -1), "get_area", {}, -2.0 },
		{ "support zero", Rect2(0, 0, 1, 1), "get_support", { Vector2(0, 0) }, Vector2(0, 0) },
		{ "support", Rect2(0, 0, 1, 1), "get_support", { Vector2(1, -1) }, Vector2(1, 0) },
		{ "expand", Rect2(0, 0, 1, 1), "expand", { Vector2(-1, 3) }, Rect2(-1, 0, 2, 3) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		const Variant got = call_on_copy(c.base, c.method, c.args);
		EXPECT_TRUE(got.hash_compare(c.expected)) << got.stringify().utf8().get_data() << " vs " << c.expected.stringify().utf8().get_data();
	}
	// 0 / 0 is NaN, which is unequal even to itself, so it is tested with isnan instead of against
	// an expected value.
	EXPECT_TRUE(std::isnan(double(call_on_copy(Vector2i(0, 0), "aspect"))));
}

TEST(VariantMathMethods, Vector3AndVector4EdgeCases) {
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case {
		const char *label;
		Variant base;
		const char *method;
		std::vector<Variant> args;
		Variant expected;
	};
	// On ties max_axis_index gives the first axis and min_axis_index the last. Snapping 7, -7 and
	// 3 to 2 rounds halves up to 8, -6 and 4. INT32_MAX minus INT32_MIN is 2^32 - 1, which wraps
	// to -1 in 32 bits, so the squared distance is 1. Four squares of INT32_MIN are 4 * 2^62 =
	// 2^64, which wraps to 0 in 64 bits.
	const Case cases[] = {
		{ "normalized zero", Vector3(), "normalized", {}, Vector3() },
		{ "normalized inf", Vector3(inf, 1, 0), "normalized", {}, Vector3() },
		{ "normalized nan", Vector3(nan, 1, 0), "normalized", {}, Vector3() },
		{ "max axis", Vector3(1, 2, 3), "max_axis_index", {}, 2 },
		{ "max axis tie", Vector3(5, 5, 1), "max_axis_index", {}, 0 },
		{ "min axis tie", Vector3(1, 1, 5), "min_axis_index", {}, 1 },
		{ "min axis last", Vector3(1, 2, 1), "min_axis_index", {}, 2 },
		{ "round", Vector3(2.5f, -2.5f, -0.5f), "round", {}, Vector3(3, -3, -1) },
		{ "posmod", Vector3(-1, 5, 0), "posmod", { 3 }, Vector3(2, 2, 0) },
		{ "snappedf zero", Vector3(1.3f, 2, 3), "snappedf", { 0 }, Vector3(1.3f, 2, 3) },
		{ "snappedf quarter", Vector3(1.3f, 0, 0), "snappedf", { 0.25 }, Vector3(1.25f, 0, 0) },
		{ "approx", Vector3(1, 0, 0), "is_equal_approx", { Vector3(1.000005f, 0, 0) }, true },
		{ "approx near zero", Vector3(0, 0, 0), "is_equal_approx", { Vector3(0.000005f, 0, 0) }, true },
		{ "limit default", Vector3(3, 4, 0), "limit_length", {}, Vector3(0.6f, 0.8f, 0) },
		{ "limit large", Vector3(3, 4, 0), "limit_length", { 10 }, Vector3(3, 4, 0) },
		{ "move_toward close", Vector3(1, 0, 0), "move_toward", { Vector3(1.5f, 0, 0), 5 }, Vector3(1.5f, 0, 0) },
		{ "octahedron_decode", Vector3(), "octahedron_decode", { Vector2(0.5f, 0.5f) }, Vector3(0, 0, 1) },
		{ "abs of min", Vector3i(INT32_MIN, 0, 0), "abs", {}, Vector3i(INT32_MIN, 0, 0) },
		{ "distance wraps", Vector3i(INT32_MAX, 0, 0), "distance_squared_to", { Vector3i(INT32_MIN, 0, 0) }, 1 },
		{ "snappedi", Vector3i(7, -7, 3), "snappedi", { 2 }, Vector3i(8, -6, 4) },
		{ "snappedi zero", Vector3i(7, -7, 3), "snappedi", { 0 }, Vector3i(7, -7, 3) },
		// The integer vectors saturate a snapped component outside the 32-bit range.
		{ "snappedi out of range", Vector3i(INT32_MAX, 0, 0), "snappedi", { 2 }, Vector3i(INT32_MAX, 0, 0) },
		{ "maxi low bits", Vector3i(5, 5, 5), "maxi", { int64_t(4294967297LL) }, Vector3i(5, 5, 5) },
		{ "v4 max axis", Vector4(1, 4, 4, 2), "max_axis_index", {}, 1 },
		{ "v4 min axis ties", Vector4(3, 3, 3, 3), "min_axis_index", {}, 3 },
		{ "v4i max axis ties", Vector4i(3, 3, 3, 3), "max_axis_index", {}, 0 },
		{ "v4 normalized", Vector4(0.5f, 0.5f, 0.5f, 0.5f), "is_normalized", {}, true },
		{ "v4 snappedf", Vector4(1.3f, -1.3f, 0, 2), "snappedf", { 0.5 }, Vector4(1.5f, -1.5f, 0, 2) },
		{ "v4i distance wraps", Vector4i(INT32_MIN, 0, 0, 0), "distance_squared_to", { Vector4i(INT32_MAX, 0, 0, 0) }, 1 },
		{ "v4i length wraps", Vector4i(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN), "length_squared", {}, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		const Variant got = call_on_copy(c.base, c.method, c.args);
		EXPECT_TRUE(got.hash_compare(c.expected)) << got.stringify().utf8().get_data() << " vs " << c.expected.stringify().utf8().get_data();
	}
	// The lengths are interpolated along with the angle: halfway between 2 and 4 is 3. A straight
	// lerp would give (1, 2, 0), whose length is only about 2.24.
	const Vector3 slerped = call_on_copy(Vector3(2, 0, 0), "slerp", { Vector3(0, 4, 0), 0.5 });
	EXPECT_NEAR(slerped.length(), 3.0, 1e-5);
}
