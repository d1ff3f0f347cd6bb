// Tests of the triangle: area, plane winding, the closest point in every region around the
// triangle (checked against a brute-force search), random inner points, and the ray and segment
// hits with their edge cases.

#include "core/math/face3.h"
#include "core/math/math_funcs.h"
#include "core/math/random_pcg.h"

#include "tests/core/math/math_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using math_test::near;

// A right triangle in the plane z = 0 with legs of length 2, so a point with z = 0 is inside when
// x >= 0, y >= 0 and x + y <= 2. Seen from +z its corners run counterclockwise.
const Face3 TRIANGLE(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0));

} // namespace

TEST(Face3, AreaAndPlane) {
	EXPECT_FLOAT_EQ(TRIANGLE.get_area(), 2.0f);
	// Three points on one line: the area is zero, and is_degenerate() below must report it.
	EXPECT_FLOAT_EQ(Face3(Vector3(), Vector3(1, 1, 1), Vector3(2, 2, 2)).get_area(), 0.0f);
	EXPECT_TRUE(near(TRIANGLE.get_plane(CLOCKWISE).normal, Vector3(0, 0, -1)));
	// The cross product of the edges from corner 0, (2, 0, 0) and (0, 2, 0), points along +z,
	// which is the counterclockwise normal; clockwise flips it and is the default.
	EXPECT_TRUE(near(TRIANGLE.get_plane(COUNTERCLOCKWISE).normal, Vector3(0, 0, 1)));
	EXPECT_TRUE(TRIANGLE.get_plane().normal == TRIANGLE.get_plane(CLOCKWISE).normal);
	EXPECT_TRUE(TRIANGLE.get_aabb() == AABB(Vector3(), Vector3(2, 2, 0)));
	EXPECT_TRUE(Face3(Vector3(), Vector3(1, 1, 1), Vector3(2, 2, 2)).is_degenerate());
	EXPECT_FALSE(TRIANGLE.is_degenerate());
}

TEST(Face3, ClosestPointInEachRegion) {
	struct Case {
		const char *region;
		Vector3 point, expected;
	};
	// One point for each region. Beside edge 1-2, the point (2, 2, 0) drops straight onto the line
	// x + y = 2 at (1, 1, 0); beyond a corner, the result is the corner itself.
	const Case cases[] = {
		{ "above the interior", Vector3(0.5f, 0.5f, 3), Vector3(0.5f, 0.5f, 0) },
		{ "beyond corner 0", Vector3(-1, -1, 1), Vector3(0, 0, 0) },
		{ "beyond corner 1", Vector3(4, -1, 0), Vector3(2, 0, 0) },
		{ "beyond corner 2", Vector3(-1, 4, 0), Vector3(0, 2, 0) },
		{ "beside edge 0-1", Vector3(1, -3, 0), Vector3(1, 0, 0) },
		{ "beside edge 0-2", Vector3(-3, 1, 0), Vector3(0, 1, 0) },
		{ "beside edge 1-2", Vector3(2, 2, 0), Vector3(1, 1, 0) },
		{ "on a corner", Vector3(2, 0, 0), Vector3(2, 0, 0) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.region);
		EXPECT_TRUE(near(TRIANGLE.get_closest_point_to(c.point), c.expected));
	}

	// Against a brute-force search over a dense grid of barycentric points.
	const Face3 skewed(Vector3(1, 0, 2), Vector3(-1, 3, 0), Vector3(2, 2, -1));
	RandomPCG rng(11, 3);
	for (int i = 0; i < 40; i++) {
		const Vector3 p(rng.random(-4.0f, 4.0f), rng.random(-4.0f, 4.0f), rng.random(-4.0f, 4.0f));
		const Vector3 closest = skewed.get_closest_point_to(p);
		float best = 1e30f;
		const int steps = 200;
		// Keeping a + b within steps keeps s + t at or below 1, so each sampled q lies on the
		// triangle.
		for (int a = 0; a <= steps; a++) {
			for (int b = 0; a + b <= steps; b++) {
				const float s = float(a) / steps, t = float(b) / steps;
				const Vector3 q = skewed.vertex[0] + (skewed.vertex[1] - skewed.vertex[0]) * s + (skewed.vertex[2] - skewed.vertex[0]) * t;
				best = std::fmin(best, q.distance_to(p));
			}
		}
		// The grid points belong to the triangle, so the closest point cannot be farther away than
		// the best of them, apart from rounding.
		EXPECT_LE(closest.distance_to(p), best + 1e-4f);
		// The lower bound catches a result that lies off the triangle and is therefore too near.
		// The longest edge is about 4.12, so grid neighbours are at most about 0.021 apart and
		// 0.05 leaves room.
		EXPECT_GE(closest.distance_to(p), best - 0.05f);
	}
}

TEST(Face3, RandomPointsStayInside) {
	Math::seed(4242);
	for (int i = 0; i < 200; i++) {
		const Vector3 p = TRIANGLE.get_random_point_inside();
		EXPECT_GE(p.x, -1e-6f);
		EXPECT_GE(p.y, -1e-6f);
		EXPECT_LE(p.x + p.y, 2.0f + 1e-5f);
		EXPECT_EQ(p.z, 0.0f);
	}
	// The two draws come from the global generator in order: repeatable after a seed.
	Math::seed(5);
	const Vector3 first = TRIANGLE.get_random_point_inside();
	Math::seed(5);
	EXPECT_TRUE(TRIANGLE.get_random_point_inside() == first);
	Math::seed(5);
	// Sorting the draws makes the weights a, b - a and 1 - b non-negative with sum 1. For draws
	// 0.7 and 0.2 they are 0.2, 0.5 and 0.3.
	double a = Math::random(0.0, 1.0), b = Math::random(0.0, 1.0);
	if (a > b) {
		std::swap(a, b);
	}
	EXPECT_TRUE(near(first, TRIANGLE.vertex[0] * float(a) + TRIANGLE.vertex[1] * float(b - a) + TRIANGLE.vertex[2] * float(1 - b)));
}

TEST(Face3, RayAndSegmentHits) {
	struct Case {
		const char *name;
		Vector3 from, to_or_dir;
		bool ray_hit, segment_hit;
		Vector3 point;
	};
	// The second vector is an end point in each row. The short segment stops at z = 1, while its
	// ray reaches the plane at t = 2. A start on the triangle, t = 0, does not count as a hit.
	const Case cases[] = {
		{ "through the interior", Vector3(0.5f, 0.5f, 1), Vector3(0.5f, 0.5f, -1), true, true, Vector3(0.5f, 0.5f, 0) },
		{ "from behind", Vector3(0.5f, 0.5f, -1), Vector3(0.5f, 0.5f, 1), true, true, Vector3(0.5f, 0.5f, 0) },
		{ "outside the triangle", Vector3(1.5f, 1.5f, 1), Vector3(1.5f, 1.5f, -1), false, false, Vector3() },
		{ "segment too short", Vector3(0.5f, 0.5f, 2), Vector3(0.5f, 0.5f, 1), true, false, Vector3(0.5f, 0.5f, 0) },
		{ "parallel", Vector3(0.5f, 0.5f, 1), Vector3(1.5f, 0.5f, 1), false, false, Vector3() },
		{ "starts on the triangle", Vector3(0.5f, 0.5f, 0), Vector3(0.5f, 0.5f, -1), false, false, Vector3() },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A marker value no hit can produce, used to show that a missed ray leaves the output
		// untouched.
		Vector3 point(9, 9, 9);
		// The ray takes a direction, so the start is subtracted here; the segment call below takes
		// the end point as it is.
		EXPECT_EQ(TRIANGLE.intersects_ray(c.from, c.to_or_dir - c.from, &point), c.ray_hit);
		if (c.ray_hit) {
			EXPECT_TRUE(near(point, c.point));
		} else {
			EXPECT_TRUE(point == Vector3(9, 9, 9));
		}
		point = Vector3(9, 9, 9);
		EXPECT_EQ(TRIANGLE.intersects_segment(c.from, c.to_or_dir, &point), c.segment_hit);
		if (c.segment_hit) {
			EXPECT_TRUE(near(point, c.point));
		}
	}
	// A segment ending exactly on the triangle hits (t = 1 is included).
	EXPECT_TRUE(TRIANGLE.intersects_segment(Vector3(0.5f, 0.5f, 1), Vector3(0.5f, 0.5f, 0)));
}
