// Tests of the plane: construction through three points in both windings, normalisation of a
// zero normal, signed distances, the perpendicular axis, three-plane intersection, ray and
// segment hits with their tolerances, and the text form.

#include "core/math/plane.h"
#include "core/string/ustring.h"

#include "tests/core/math/math_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using math_test::text;
using math_test::near;

} // namespace

TEST(Plane, ThroughThreePoints) {
	// All three points lie at y = 2, so the normal must be along y and its sign depends on the
	// winding alone.
	const Vector3 a(0, 2, 0), b(1, 2, 0), c(0, 2, 1);
	// Clockwise: (a - c) x (a - b).
	const Plane clockwise(a, b, c, CLOCKWISE);
	// (a - c) x (a - b) = (0, 0, -1) x (-1, 0, 0) = (0, 1, 0), and d is the normal dotted with a
	// point of the plane, here 2.
	EXPECT_TRUE(near(clockwise.normal, Vector3(0, 1, 0)));
	EXPECT_FLOAT_EQ(clockwise.d, 2);
	EXPECT_TRUE(clockwise.has_point(Vector3(5, 2, -7)));
	const Plane counter(a, b, c, COUNTERCLOCKWISE);
	EXPECT_TRUE(near(counter.normal, Vector3(0, -1, 0)));
	// The other winding negates the normal, and d with it, so the plane still holds the same
	// points but faces down.
	EXPECT_FLOAT_EQ(counter.d, -2);
	// Collinear points give the zero normal.
	EXPECT_TRUE(Plane(a, a, b).normal == Vector3());
	// Built from a normal and a point: d = 3, and the centre is normal * d, the plane's point
	// nearest the origin, not the point passed in.
	EXPECT_TRUE(near(Plane(Vector3(0, 0, 1), Vector3(3, 3, 3)).get_center(), Vector3(0, 0, 3)));
}

TEST(Plane, NormalizeAndDistances) {
	Plane p(0, 2, 0, 4);
	// d is divided by the normal's length too, 4 / 2 = 2; scaling the normal alone would move the
	// plane.
	p.normalize();
	EXPECT_TRUE(p == Plane(0, 1, 0, 2));
	// A zero normal makes the whole plane zero, d included.
	EXPECT_TRUE(Plane(0, 0, 0, 5).normalized() == Plane(0, 0, 0, 0));

	const Plane ground(Vector3(0, 1, 0), 1);
	// The distance is normal · point - d: 4 - 1 = 3 here, and -1 - 1 = -2 for the point below.
	EXPECT_FLOAT_EQ(ground.distance_to(Vector3(3, 4, 5)), 3);
	EXPECT_FLOAT_EQ(ground.distance_to(Vector3(3, -1, 5)), -2);
	EXPECT_TRUE(ground.is_point_over(Vector3(0, 1.5f, 0)));
	EXPECT_FALSE(ground.is_point_over(Vector3(0, 1, 0))); // Strictly over.
	// The default tolerance lies between the offsets of these two checks, about 0.000009 and
	// 0.0001; the third check passes a wider one.
	EXPECT_TRUE(ground.has_point(Vector3(0, 1.000009f, 0)));
	EXPECT_FALSE(ground.has_point(Vector3(0, 1.0001f, 0)));
	EXPECT_TRUE(ground.has_point(Vector3(0, 1.0001f, 0), 0.001f));
	// The point is 7 - 1 = 6 above the plane and moves back by that much along the normal, keeping
	// x and z.
	EXPECT_TRUE(near(ground.project(Vector3(3, 7, 5)), Vector3(3, 1, 5)));
	EXPECT_TRUE((-ground) == Plane(Vector3(0, -1, 0), -1));
}

TEST(Plane, PerpendicularNormal) {
	// The third normal is close to x without being on it: removing its part from (1, 0, 0) would
	// leave a vector only about 0.1 long, so the result must be rescaled to unit length.
	const Vector3 normals[] = { Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0.995f, 0.0998f, 0).normalized(), Vector3(1, 2, 3).normalized() };
	for (const Vector3 &n : normals) {
		const Vector3 t = Plane(n, 0).get_any_perpendicular_normal();
		EXPECT_NEAR(t.dot(n), 0.0f, 1e-5f);
		EXPECT_TRUE(t.is_normalized());
		EXPECT_TRUE(t == Plane(n, 0).get_tangent_axis());
	}
	// Starting from (1, 0, 0) unless the normal is nearly along x.
	EXPECT_TRUE(near(Plane(Vector3(0, 1, 0), 0).get_any_perpendicular_normal(), Vector3(1, 0, 0)));
	// With the normal on x, (1, 0, 0) has no perpendicular part left, so the start must be another
	// axis.
	EXPECT_TRUE(near(Plane(Vector3(1, 0, 0), 0).get_any_perpendicular_normal(), Vector3(0, 1, 0)));
	// A non-finite result becomes the zero vector.
	EXPECT_TRUE(Plane(Vector3(0, NAN, 0), 0).get_any_perpendicular_normal() == Vector3());
}

TEST(Plane, ThreePlaneIntersection) {
	const Plane x(Vector3(1, 0, 0), 1), y(Vector3(0, 1, 0), 2), z(Vector3(0, 0, 1), 3);
	Vector3 point;
	// The planes are x = 1, y = 2 and z = 3, so each one fixes one coordinate of the point.
	EXPECT_TRUE(x.intersect_3(y, z, &point));
	EXPECT_TRUE(near(point, Vector3(1, 2, 3)));
	EXPECT_TRUE(x.intersect_3(y, z)); // The output is optional.
	// Two parallel planes: no single point, output untouched.
	point = Vector3(9, 9, 9);
	// x = 1 and x = 5 never meet. The point was set to a marker value first, so that a write on
	// failure would show.
	EXPECT_FALSE(x.intersect_3(Plane(Vector3(1, 0, 0), 5), z, &point));
	EXPECT_TRUE(point == Vector3(9, 9, 9));
	const Plane slanted(Vector3(1, 1, 0).normalized(), 0);
	// x + y = 0 and x - y = 0 force x = y = 0, and the remaining plane gives z = 3. None of the
	// pairs needs to line up with the axes for a solution.
	EXPECT_TRUE(slanted.intersect_3(z, Plane(Vector3(1, -1, 0).normalized(), 0), &point));
	EXPECT_TRUE(near(point, Vector3(0, 0, 3)));
}

TEST(Plane, RayAndSegment) {
	const Plane ground(Vector3(0, 1, 0), 0);
	struct RayCase {
		const char *name;
		Vector3 from, dir;
		bool hit;
		Vector3 point;
	};
	// A ray hits from either side of the plane, but not behind its start. Directions need not be
	// unit length: the slanted one reaches y = 0 after two steps, (0, 2, 0) + 2 * (1, -1, 0) = (2,
	// 0, 0).
	const RayCase rays[] = {
		{ "down onto the plane", Vector3(1, 5, 2), Vector3(0, -1, 0), true, Vector3(1, 0, 2) },
		{ "slanted", Vector3(0, 2, 0), Vector3(1, -1, 0), true, Vector3(2, 0, 0) },
		{ "away from the plane", Vector3(1, 5, 2), Vector3(0, 1, 0), false, Vector3() },
		{ "parallel", Vector3(1, 5, 2), Vector3(1, 0, 0), false, Vector3() },
		{ "from under, going up", Vector3(0, -3, 0), Vector3(0, 1, 0), true, Vector3(0, 0, 0) },
	};
	for (const RayCase &c : rays) {
		SCOPED_TRACE(c.name);
		Vector3 point;
		EXPECT_EQ(ground.intersects_ray(c.from, c.dir, &point), c.hit);
		// In the rows that miss, the point is a filler, so it is compared on a hit only.
		if (c.hit) {
			EXPECT_TRUE(near(point, c.point));
		}
	}

	struct SegmentCase {
		const char *name;
		Vector3 begin, end;
		bool hit;
		Vector3 point;
	};
	// The crossing segment goes from y = 1 to y = -1 and meets the plane halfway, at z = 2. The
	// two rows ending just above the plane bracket the tolerance: an end 0.000001 away counts as a
	// hit, one 0.001 away does not.
	const SegmentCase segments[] = {
		{ "crossing", Vector3(0, 1, 0), Vector3(0, -1, 4), true, Vector3(0, 0, 2) },
		{ "stops short", Vector3(0, 3, 0), Vector3(0, 1, 0), false, Vector3() },
		{ "ends just above, within tolerance", Vector3(0, 1, 0), Vector3(0, 0.000001f, 0), true, Vector3(0, 0, 0) },
		{ "ends well above", Vector3(0, 1, 0), Vector3(0, 0.001f, 0), false, Vector3() },
		{ "parallel", Vector3(0, 1, 0), Vector3(5, 1, 0), false, Vector3() },
	};
	for (const SegmentCase &c : segments) {
		SCOPED_TRACE(c.name);
		Vector3 point;
		EXPECT_EQ(ground.intersects_segment(c.begin, c.end, &point), c.hit);
		if (c.hit) {
			EXPECT_TRUE(near(point, c.point));
		}
	}
}

TEST(Plane, ComparisonsAndText) {
	EXPECT_TRUE(Plane(0, 1, 0, 5).is_equal_approx(Plane(0, 1.000001f, 0, 5.00001f)));
	EXPECT_FALSE(Plane(0, 1, 0, 5).is_equal_approx(Plane(0, -1, 0, -5)));
	// Negating both normal and d describes the same points facing the other way, which the plain
	// comparison above rejects.
	EXPECT_TRUE(Plane(0, 1, 0, 5).is_equal_approx_any_side(Plane(0, -1, 0, -5)));
	EXPECT_FALSE(Plane(0, 1, 0, NAN).is_finite());
	// NaN differs from itself under ==, so is_same has to treat two NaN components as equal.
	EXPECT_TRUE(Plane(0, 1, 0, NAN).is_same(Plane(0, 1, 0, NAN)));
	// The normal's components keep a ".0" on whole numbers, while d is printed without one.
	EXPECT_EQ(text(Plane(Vector3(0, 1, 0), 5)), "[N: (0.0, 1.0, 0.0), D: 5]");
	EXPECT_EQ(text(Plane(Vector3(0, 0, -1), 2.5f)), "[N: (0.0, 0.0, -1.0), D: 2.5]");
}
