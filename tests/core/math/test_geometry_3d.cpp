// Tests of the segment-cylinder entry test (every cylinder axis, caps, sides, starts inside,
// grazing and degenerate segments, the axis report) and of the ray and segment triangle tests.

#include "core/math/geometry_3d.h"

#include "tests/core/math/math_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using math_test::near;

// Moves a point given for a cylinder along Y into the frame of a cylinder along p_axis.
Vector3 for_axis(const Vector3 &p_y_frame, int p_axis) {
	Vector3 v;
	v[p_axis] = p_y_frame.y;
	v[(p_axis + 1) % 3] = p_y_frame.z;
	v[(p_axis + 2) % 3] = p_y_frame.x;
	return v;
}

} // namespace

TEST(Geometry3D, SegmentAgainstCylinder) {
	// A cylinder of height 4 (from -2 to 2) and radius 1, written for the Y axis.
	struct Case {
		const char *name;
		Vector3 from, to;
		bool hit;
		Vector3 point, normal;
	};
	const Case cases[] = {
		{ "along the axis through both caps", Vector3(0, 5, 0), Vector3(0, -5, 0), true, Vector3(0, 2, 0), Vector3(0, 1, 0) },
		{ "up through the bottom cap", Vector3(0.5f, -3, 0), Vector3(0.5f, 3, 0), true, Vector3(0.5f, -2, 0), Vector3(0, -1, 0) },
		{ "through the side", Vector3(-3, 0.5f, 0), Vector3(3, 0.5f, 0), true, Vector3(-1, 0.5f, 0), Vector3(-1, 0, 0) },
		{ "slanted through the side", Vector3(-3, 0, 0), Vector3(0, 0, 0), true, Vector3(-1, 0, 0), Vector3(-1, 0, 0) },
		{ "off-centre through the side", Vector3(0.6f, 1, -3), Vector3(0.6f, 1, 3), true, Vector3(0.6f, 1, -0.8f), Vector3(0.6f, 0, -0.8f) },
		{ "starts inside", Vector3(0.2f, 1, 0), Vector3(3, 1, 0), true, Vector3(0.2f, 1, 0), Vector3(0, 1, 0) },
		{ "starts inside on the mid-plane", Vector3(0.2f, 0, 0), Vector3(3, 0, 0), true, Vector3(0.2f, 0, 0), Vector3(0, 0, 0) },
		{ "passes beside", Vector3(-3, 0, 1.5f), Vector3(3, 0, 1.5f), false, Vector3(), Vector3() },
		{ "passes at exactly the radius", Vector3(-3, 0, 1), Vector3(3, 0, 1), false, Vector3(), Vector3() },
		{ "grazes within the clearance", Vector3(-3, 0, 0.999999f), Vector3(3, 0, 0.999999f), false, Vector3(), Vector3() },
		{ "passes above", Vector3(-3, 2.5f, 0), Vector3(3, 2.5f, 0), false, Vector3(), Vector3() },
		{ "stops short", Vector3(-3, 0, 0), Vector3(-1.5f, 0, 0), false, Vector3(), Vector3() },
	};
	for (int axis = 0; axis < 3; axis++) {
		for (const Case &c : cases) {
			SCOPED_TRACE(testing::Message() << c.name << ", axis " << axis);
			Vector3 point(9, 9, 9), normal(9, 9, 9);
			const bool hit = Geometry3D::segment_intersects_cylinder(for_axis(c.from, axis), for_axis(c.to, axis), 4, 1, &point, &normal, axis);
			EXPECT_EQ(hit, c.hit);
			if (c.hit) {
				EXPECT_TRUE(near(point, for_axis(c.point, axis)));
				EXPECT_TRUE(near(normal, for_axis(c.normal, axis)));
			} else {
				EXPECT_TRUE(point == Vector3(9, 9, 9)); // Outputs written only on a hit.
				EXPECT_TRUE(normal == Vector3(9, 9, 9));
			}
		}
	}
	// The outputs are optional.
	EXPECT_TRUE(Geometry3D::segment_intersects_cylinder(Vector3(0, 0, 5), Vector3(0, 0, -5), 4, 1));
}

TEST(Geometry3D, CylinderRefusals) {
	ErrorCapture capture;
	Vector3 point(9, 9, 9);
	// A degenerate segment misses silently, before the axis is checked.
	EXPECT_FALSE(Geometry3D::segment_intersects_cylinder(Vector3(0.1f, 0, 0), Vector3(0.1f, 0, 0), 4, 1, &point, nullptr, 7));
	EXPECT_FALSE(Geometry3D::segment_intersects_cylinder(Vector3(0, 0, 0), Vector3(0.000001f, 0, 0), 4, 1, &point, nullptr, 1));
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_TRUE(point == Vector3(9, 9, 9));

	EXPECT_FALSE(Geometry3D::segment_intersects_cylinder(Vector3(0, 5, 0), Vector3(0, -5, 0), 4, 1, &point, nullptr, 3));
	EXPECT_FALSE(Geometry3D::segment_intersects_cylinder(Vector3(0, 5, 0), Vector3(0, -5, 0), 4, 1, &point, nullptr, -1));
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_cylinder_axis > 2\" is true. Returning: false");
	EXPECT_EQ(capture.errors[1].error, "Condition \"p_cylinder_axis < 0\" is true. Returning: false");
	EXPECT_EQ(capture.errors[0].function, "Geometry3D::segment_intersects_cylinder");
	EXPECT_TRUE(point == Vector3(9, 9, 9));
}

TEST(Geometry3D, TriangleTests) {
	const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
	Vector3 point;
	EXPECT_TRUE(Geometry3D::ray_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -1), a, b, c, &point));
	EXPECT_TRUE(near(point, Vector3(0.25f, 0.25f, 0)));
	// Behind the ray's start, or within 1e-5 of it: a miss.
	EXPECT_FALSE(Geometry3D::ray_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, 1), a, b, c));
	EXPECT_FALSE(Geometry3D::ray_intersects_triangle(Vector3(0.25f, 0.25f, 0), Vector3(0, 0, -1), a, b, c));
	// On an edge the barycentric bounds are inclusive.
	EXPECT_TRUE(Geometry3D::ray_intersects_triangle(Vector3(0.5f, 0, 1), Vector3(0, 0, -1), a, b, c));
	EXPECT_FALSE(Geometry3D::ray_intersects_triangle(Vector3(0.6f, 0.6f, 1), Vector3(0, 0, -1), a, b, c));
	// A degenerate triangle has no plane to hit.
	EXPECT_FALSE(Geometry3D::ray_intersects_triangle(Vector3(0.5f, 0, 1), Vector3(0, 0, -1), a, b, b * 2));

	EXPECT_TRUE(Geometry3D::segment_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, -1), a, b, c, &point));
	EXPECT_TRUE(near(point, Vector3(0.25f, 0.25f, 0)));
	EXPECT_FALSE(Geometry3D::segment_intersects_triangle(Vector3(0.25f, 0.25f, 2), Vector3(0.25f, 0.25f, 0.5f), a, b, c));
}
