// Methods of the math value types and Color reached through the built-in method table: the
// methods added for it (Color lightened/darkened/blend/sRGB curves, Basis column dots), the
// intersection helpers that answer nil on a miss, and static methods through both dispatchers.

#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MathMethodTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

const testing::Environment *const math_method_tables = testing::AddGlobalTestEnvironment(new MathMethodTables);

Variant call(const Variant &p_base, const char *p_method, std::vector<Variant> p_args = {}) {
	std::vector<const Variant *> ptrs;
	for (const Variant &arg : p_args) {
		ptrs.push_back(&arg);
	}
	Variant base = p_base;
	Variant ret;
	Callable::CallError error;
	base.callp(StringName(p_method), ptrs.data(), int(ptrs.size()), ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
	return ret;
}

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
	expect_rgb(call(base, "lightened", { 0.25 }), 0.4000000059604645f, 0.550000011920929f, 0.7000000476837158f, 0.8f);
	expect_rgb(call(base, "darkened", { 0.25 }), 0.15000000596046448f, 0.30000001192092896f, 0.45000001788139343f, 0.8f);
	expect_rgb(call(base, "blend", { Color(1, 0, 0, 0.5f) }), 0.644444465637207f, 0.17777779698371887f, 0.2666666805744171f, 0.8999999761581421f);
	expect_rgb(call(base, "srgb_to_linear"), 0.03310476243495941f, 0.13286830484867096f, 0.3185468018054962f, 0.8f);
	expect_rgb(call(base, "linear_to_srgb"), 0.4845292568206787f, 0.6651850938796997f, 0.797737717628479f, 0.8f);
	EXPECT_FLOAT_EQ(Color(call(Color(0.01f, 0, 0), "srgb_to_linear")).r, 0.0007739937864243984f);
	// Two fully transparent colours blend to transparent black.
	expect_rgb(call(Color(1, 1, 1, 0), "blend", { Color(1, 1, 1, 0) }), 0, 0, 0, 0);
}

TEST(VariantMathMethods, BasisColumnDots) {
	const Basis basis(1, 2, 3, 4, 5, 6, 7, 8, 9);
	EXPECT_EQ(double(call(basis, "tdotx", { Vector3(1, 1, 1) })), 12.0); // 1 + 4 + 7
	EXPECT_EQ(double(call(basis, "tdoty", { Vector3(1, 0, 0) })), 2.0);
	EXPECT_EQ(double(call(basis, "tdotz", { Vector3(0, 0, 1) })), 9.0);
}

TEST(VariantMathMethods, IntersectionsAnswerNilOnAMiss) {
	const Plane ground(Vector3(0, 1, 0), 0);
	EXPECT_EQ(call(ground, "intersects_ray", { Vector3(0, 5, 0), Vector3(0, -1, 0) }), Variant(Vector3(0, 0, 0)));
	EXPECT_EQ(call(ground, "intersects_ray", { Vector3(0, 5, 0), Vector3(1, 0, 0) }).get_type(), Variant::NIL);
	EXPECT_EQ(call(ground, "intersects_ray", { Vector3(0, 5, 0), Vector3(0, 1, 0) }).get_type(), Variant::NIL);
	EXPECT_EQ(call(ground, "intersects_segment", { Vector3(1, 2, 0), Vector3(1, -2, 0) }), Variant(Vector3(1, 0, 0)));
	EXPECT_EQ(call(ground, "intersects_segment", { Vector3(1, 2, 0), Vector3(1, 1, 0) }).get_type(), Variant::NIL);
	EXPECT_EQ(call(ground, "intersect_3", { Plane(Vector3(1, 0, 0), 2), Plane(Vector3(0, 0, 1), 3) }), Variant(Vector3(2, 0, 3)));
	EXPECT_EQ(call(ground, "intersect_3", { ground, Plane(Vector3(0, 0, 1), 3) }).get_type(), Variant::NIL);

	const ::AABB box(Vector3(0, 0, 0), Vector3(1, 1, 1));
	EXPECT_EQ(call(box, "intersects_segment", { Vector3(-1, 0.5, 0.5), Vector3(2, 0.5, 0.5) }), Variant(Vector3(0, 0.5, 0.5)));
	EXPECT_EQ(call(box, "intersects_segment", { Vector3(-1, 5, 0.5), Vector3(2, 5, 0.5) }).get_type(), Variant::NIL);
	EXPECT_EQ(call(box, "intersects_ray", { Vector3(-1, 0.5, 0.5), Vector3(1, 0, 0) }), Variant(Vector3(0, 0.5, 0.5)));
	// From inside, the ray's origin is the answer.
	EXPECT_EQ(call(box, "intersects_ray", { Vector3(0.5, 0.5, 0.5), Vector3(1, 0, 0) }), Variant(Vector3(0.5, 0.5, 0.5)));
	EXPECT_EQ(call(box, "intersects_ray", { Vector3(-1, 0.5, 0.5), Vector3(-1, 0, 0) }).get_type(), Variant::NIL);
}

// Static methods give the same result through call_static and through callp on any value.
TEST(VariantMathMethods, StaticsThroughBothDispatchers) {
	struct Case {
		Variant::Type type;
		const char *method;
		std::vector<Variant> args;
	};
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
		ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
		Variant instance;
		Variant::construct(c.type, instance, nullptr, 0, error);
		Variant by_name;
		instance.callp(StringName(c.method), ptrs.data(), int(ptrs.size()), by_name, error);
		ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
		EXPECT_TRUE(by_static.hash_compare(by_name));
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
	const Variant fallback = Color(0.1f, 0.2f, 0.3f);
	const Variant *from_args[2] = { &bad, &fallback };
	Variant::call_static(Variant::COLOR, StringName("from_string"), from_args, 2, ret, error);
	EXPECT_EQ(Color(ret), Color(0.1f, 0.2f, 0.3f));
	ErrorCapture capture;
	Variant::call_static(Variant::COLOR, StringName("html"), args, 1, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(ret.get_type(), Variant::COLOR);
	EXPECT_FALSE(capture.errors.empty());
}
