// Tests of the axis-aligned box: overlap and containment, merging (no box counts as empty),
// intersection of touching and disjoint boxes, ray and segment entry with their edge cases, the
// plane test, axis queries with ties, edges and corners with their reports, and the text form.

#include "core/math/aabb.h"
#include "core/string/ustring.h"

#include "tests/core/math/math_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using math_test::text;
using math_test::near;

// The second argument of AABB is the size, not the far corner. For this box both are (1, 1, 1), so
// tests that must tell them apart use boxes placed elsewhere.
const AABB UNIT(Vector3(0, 0, 0), Vector3(1, 1, 1));

} // namespace

TEST(AABB, OverlapAndContainment) {
	struct Case {
		AABB other;
		bool intersects, inclusive, encloses;
	};
	// Adding position and size gives the far corner: the first box reaches 1.5 on every axis, so
	// it overlaps UNIT but sticks out of it. The face-sharing box shows that only the inclusive
	// test counts mere contact.
	const Case cases[] = {
		{ AABB(Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 1, 1)), true, true, false },
		{ AABB(Vector3(1, 0, 0), Vector3(1, 1, 1)), false, true, false }, // Shares a face.
		{ AABB(Vector3(2, 0, 0), Vector3(1, 1, 1)), false, false, false },
		{ AABB(Vector3(0.25f, 0.25f, 0.25f), Vector3(0.5f, 0.5f, 0.5f)), true, true, true },
		{ UNIT, true, true, true }, // Coinciding faces still enclose.
		{ AABB(Vector3(0.5f, 0.5f, 0.5f), Vector3()), true, true, true }, // Degenerate box inside.
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(text(c.other));
		EXPECT_EQ(UNIT.intersects(c.other), c.intersects);
		EXPECT_EQ(UNIT.intersects_inclusive(c.other), c.inclusive);
		EXPECT_EQ(UNIT.encloses(c.other), c.encloses);
	}
	// Comparisons with NaN are false, yet the two queries come out differently: encloses refuses a
	// box with a NaN position, while has_point below accepts a NaN coordinate. Rewriting either
	// condition in its negated form could swap that result.
	EXPECT_FALSE(UNIT.encloses(AABB(Vector3(NAN, 0, 0), Vector3(0.5f, 0.5f, 0.5f))));

	EXPECT_TRUE(UNIT.has_point(Vector3(1, 1, 1))); // Faces are inside.
	EXPECT_TRUE(UNIT.has_point(Vector3(0, 0.5f, 0)));
	EXPECT_FALSE(UNIT.has_point(Vector3(1.0001f, 0.5f, 0.5f)));
	EXPECT_TRUE(UNIT.has_point(Vector3(NAN, 0.5f, 0.5f))); // NaN never counts as outside.
}

TEST(AABB, MergeAndIntersection) {
	// Merging with the all-zero box pulls in the origin: no box is empty.
	const AABB far_box(Vector3(5, 5, 5), Vector3(1, 1, 1));
	EXPECT_TRUE(far_box.merge(AABB()) == AABB(Vector3(0, 0, 0), Vector3(6, 6, 6)));
	AABB grown = UNIT;
	// On y the ranges 0..1 and 2..3 merge to 0..3, gap included. On x, -1..0 and 0..1 give -1..1,
	// hence size 2. On z, 0.5..0.75 already lies within 0..1.
	grown.merge_with(AABB(Vector3(-1, 2, 0.5f), Vector3(1, 1, 0.25f)));
	EXPECT_TRUE(grown == AABB(Vector3(-1, 0, 0), Vector3(2, 3, 1)));

	// Boxes sharing a face intersect in a box of zero thickness; disjoint boxes give the zero box.
	EXPECT_TRUE(UNIT.intersection(AABB(Vector3(1, 0, 0), Vector3(1, 1, 1))) == AABB(Vector3(1, 0, 0), Vector3(0, 1, 1)));
	// The zero box is also a valid box at the origin, so callers can't recognise a miss from this
	// result alone.
	EXPECT_TRUE(UNIT.intersection(AABB(Vector3(2, 0, 0), Vector3(1, 1, 1))) == AABB());
	// Each axis is clipped separately: x 0.5..2.5 becomes 0.5..1, y -1..0.5 becomes 0..0.5, and z
	// 0.25..0.75 stays, which leaves size 0.5 on all three.
	EXPECT_TRUE(UNIT.intersection(AABB(Vector3(0.5f, -1, 0.25f), Vector3(2, 1.5f, 0.5f))) == AABB(Vector3(0.5f, 0, 0.25f), Vector3(0.5f, 0.5f, 0.5f)));

	EXPECT_TRUE(UNIT.expand(Vector3(2, -1, 0.5f)) == AABB(Vector3(0, -1, 0), Vector3(2, 2, 1)));
	// Every face moves out by the amount, so the size changes by twice as much: 1 + 2 * 0.5 = 2.
	// With -1 below, it is 1 - 2 = -1.
	EXPECT_TRUE(UNIT.grow(0.5f) == AABB(Vector3(-0.5f, -0.5f, -0.5f), Vector3(2, 2, 2)));
	EXPECT_TRUE(UNIT.grow(-1) == AABB(Vector3(1, 1, 1), Vector3(-1, -1, -1))); // Shrinks past zero silently.
}

TEST(AABB, NegativeSizes) {
	// The box runs backwards on x and y: x from 1 to 0 and y from 1 to -1. abs() moves the
	// position to the lower end and keeps the extent.
	const AABB flipped(Vector3(1, 1, 1), Vector3(-1, -2, 3));
	EXPECT_TRUE(flipped.abs() == AABB(Vector3(0, -1, 1), Vector3(1, 2, 3)));
	// Two negative sizes cancel, (-1) * (-2) * 3 = 6, so a positive volume doesn't imply
	// has_volume(), which is false here. has_surface() is satisfied by the one positive size, z.
	EXPECT_FLOAT_EQ(flipped.get_volume(), 6.0f);
	EXPECT_FALSE(flipped.has_volume());
	EXPECT_TRUE(flipped.has_surface());
	// A NaN size isn't taken for a negative one, so it doesn't spread into the position.
	EXPECT_TRUE(AABB(Vector3(), Vector3(NAN, 1, 1)).abs().position == Vector3());
	EXPECT_FALSE(AABB(Vector3(), Vector3(0, 0, 0)).has_surface());
	EXPECT_TRUE(AABB(Vector3(), Vector3(0, 0, 2)).has_surface());
}

TEST(AABB, RayEntry) {
	struct Case {
		const char *name;
		Vector3 from, dir;
		bool hit, inside;
		Vector3 point, normal;
	};
	// Directions needn't have unit length. In the diagonal case all three axes are entered at the
	// same moment and the z face supplies the normal. A ray starting inside reports the entry
	// point behind its start. The last ray is within the box's x range for t = 1..2 but within its
	// y range only for t = -0.25..0.25, so it misses.
	const Case cases[] = {
		{ "from the left", Vector3(-1, 0.5f, 0.5f), Vector3(1, 0, 0), true, false, Vector3(0, 0.5f, 0.5f), Vector3(-1, 0, 0) },
		{ "from above", Vector3(0.5f, 3, 0.5f), Vector3(0, -2, 0), true, false, Vector3(0.5f, 1, 0.5f), Vector3(0, 1, 0) },
		{ "diagonal", Vector3(-1, -1, -1), Vector3(1, 1, 1), true, false, Vector3(0, 0, 0), Vector3(0, 0, -1) },
		{ "starts inside", Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 0, 0), true, true, Vector3(0, 0.5f, 0.5f), Vector3(-1, 0, 0) },
		{ "points away", Vector3(-1, 0.5f, 0.5f), Vector3(-1, 0, 0), false, false, Vector3(), Vector3() },
		{ "parallel outside the slab", Vector3(-1, 2, 0.5f), Vector3(1, 0, 0), false, false, Vector3(), Vector3() },
		{ "parallel on the slab boundary", Vector3(-1, 1, 0.5f), Vector3(1, 0, 0), true, false, Vector3(0, 1, 0.5f), Vector3(-1, 0, 0) },
		{ "passes beside", Vector3(-1, 0.5f, 0.5f), Vector3(1, 2, 0), false, false, Vector3(), Vector3() },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Starts as true so that the check on a miss proves the call wrote false.
		bool inside = true;
		Vector3 point(9, 9, 9), normal(9, 9, 9);
		EXPECT_EQ(UNIT.find_intersects_ray(c.from, c.dir, inside, &point, &normal), c.hit);
		if (c.hit) {
			EXPECT_EQ(inside, c.inside);
			EXPECT_TRUE(near(point, c.point));
			EXPECT_TRUE(near(normal, c.normal));
		} else {
			EXPECT_FALSE(inside); // Cleared before any test.
			EXPECT_TRUE(point == Vector3(9, 9, 9)); // Outputs untouched on a miss.
		}
		EXPECT_EQ(UNIT.intersects_ray(c.from, c.dir), c.hit);
	}
}

TEST(AABB, SegmentEntry) {
	struct Case {
		const char *name;
		Vector3 from, to;
		bool hit;
		Vector3 point, normal;
	};
	// Unlike a ray, a segment starting inside reports its own start and a zero normal. Both ends
	// are limits: stopping at x = -0.5 misses although the line goes on into the box, while ending
	// exactly on the face at x = 0 hits.
	const Case cases[] = {
		{ "crosses the box", Vector3(-1, 0.5f, 0.5f), Vector3(2, 0.5f, 0.5f), true, Vector3(0, 0.5f, 0.5f), Vector3(-1, 0, 0) },
		{ "enters from the far side", Vector3(0.5f, 0.5f, 3), Vector3(0.5f, 0.5f, 0.5f), true, Vector3(0.5f, 0.5f, 1), Vector3(0, 0, 1) },
		{ "fully inside", Vector3(0.2f, 0.2f, 0.2f), Vector3(0.8f, 0.7f, 0.6f), true, Vector3(0.2f, 0.2f, 0.2f), Vector3(0, 0, 0) },
		{ "stops short", Vector3(-2, 0.5f, 0.5f), Vector3(-0.5f, 0.5f, 0.5f), false, Vector3(), Vector3() },
		{ "misses", Vector3(-1, 2, 0.5f), Vector3(2, 2, 0.5f), false, Vector3(), Vector3() },
		{ "ends on the face", Vector3(-1, 0.5f, 0.5f), Vector3(0, 0.5f, 0.5f), true, Vector3(0, 0.5f, 0.5f), Vector3(-1, 0, 0) },
		{ "a point inside", Vector3(0.5f, 0.5f, 0.5f), Vector3(0.5f, 0.5f, 0.5f), true, Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0, 0) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Vector3 point(9, 9, 9), normal(9, 9, 9);
		EXPECT_EQ(UNIT.intersects_segment(c.from, c.to, &point, &normal), c.hit);
		if (c.hit) {
			EXPECT_TRUE(near(point, c.point));
			EXPECT_TRUE(near(normal, c.normal));
		}
	}
	// A degenerate (flat) box is still hit.
	const AABB flat(Vector3(0, 0, 0), Vector3(1, 0, 1));
	Vector3 point;
	// y runs from 1 to -1 and meets the flat box at y = 0, halfway along. The normal output is
	// optional and left out here.
	EXPECT_TRUE(flat.intersects_segment(Vector3(0.5f, 1, 0.5f), Vector3(0.5f, -1, 0.5f), &point));
	EXPECT_TRUE(near(point, Vector3(0.5f, 0, 0.5f)));
}

TEST(AABB, PlaneTest) {
	// A corner at distance 0 with all the others over the plane counts as crossing.
	EXPECT_TRUE(UNIT.intersects_plane(Plane(Vector3(1, 1, 1).normalized(), 0)));
	EXPECT_TRUE(UNIT.intersects_plane(Plane(Vector3(0, 1, 0), 0.5f)));
	// All corners lie 1 or 2 units over this plane. Together with the next line, it shows that a
	// crossing needs at least one corner strictly over and one at or under.
	EXPECT_FALSE(UNIT.intersects_plane(Plane(Vector3(0, 1, 0), -1)));
	EXPECT_FALSE(UNIT.intersects_plane(Plane(Vector3(0, 1, 0), 1))); // Every corner at or under.
}

TEST(AABB, AxisQueries) {
	struct Case {
		Vector3 size;
		int longest, shortest;
		float longest_size, shortest_size;
	};
	// Ties go to the lower axis index for both queries: (1, 2, 2) has longest axis 1, and (3, 1,
	// 1) has shortest axis 1.
	const Case cases[] = {
		{ Vector3(1, 1, 1), 0, 0, 1, 1 },
		{ Vector3(1, 2, 2), 1, 0, 2, 1 },
		{ Vector3(2, 2, 1), 0, 2, 2, 1 },
		{ Vector3(3, 1, 1), 0, 1, 3, 1 },
	};
	for (const Case &c : cases) {
		const AABB box(Vector3(), c.size);
		EXPECT_EQ(box.get_longest_axis_index(), c.longest);
		EXPECT_EQ(box.get_shortest_axis_index(), c.shortest);
		EXPECT_EQ(box.get_longest_axis_size(), c.longest_size);
		EXPECT_EQ(box.get_shortest_axis_size(), c.shortest_size);
		Vector3 axis;
		axis[c.longest] = 1;
		EXPECT_TRUE(box.get_longest_axis() == axis);
	}
	// The NaN on x is returned; neither 1 nor 2 replaces it.
	EXPECT_TRUE(std::isnan(AABB(Vector3(), Vector3(NAN, 1, 2)).get_shortest_axis_size()));
	EXPECT_TRUE(AABB(Vector3(), Vector3(1, 2, 2)).get_longest_axis() == Vector3(0, 1, 0));
	EXPECT_TRUE(AABB(Vector3(1, 2, 3), Vector3(2, 2, 2)).get_center() == Vector3(2, 3, 4));
	// The positive x component selects the far side; the negative y and the zero z both select the
	// near side.
	EXPECT_TRUE(UNIT.get_support(Vector3(1, -1, 0)) == Vector3(1, 0, 0));
	EXPECT_FLOAT_EQ(AABB(Vector3(), Vector3(2, 3, 4)).get_volume(), 24.0f);
}

TEST(AABB, EdgesAndCorners) {
	const AABB box(Vector3(1, 2, 3), Vector3(1, 1, 1));
	// Every edge joins two corners that differ on exactly one axis, and every edge is different.
	for (int i = 0; i < 12; i++) {
		Vector3 from, to;
		box.get_edge(i, from, to);
		int differing = 0;
		for (int axis = 0; axis < 3; axis++) {
			// The comparison adds 0 or 1. A total of 1 rules out both diagonals and zero-length
			// edges.
			differing += from[axis] != to[axis];
			EXPECT_TRUE(from[axis] == box.position[axis] || from[axis] == box.position[axis] + 1);
		}
		EXPECT_EQ(differing, 1) << "edge " << i;
	}
	Vector3 from, to;
	// The order of the two ends is fixed too: edge 0 runs from far x to near x.
	box.get_edge(0, from, to);
	EXPECT_TRUE(from == Vector3(2, 2, 3));
	EXPECT_TRUE(to == Vector3(1, 2, 3));
	box.get_edge(11, from, to);
	EXPECT_TRUE(from == Vector3(2, 2, 4));
	EXPECT_TRUE(to == Vector3(2, 3, 4));

	// The index reads as bits: 4 selects the far x side and 1 the far z side, which leaves 2 for
	// y, so 7 is the far corner.
	EXPECT_TRUE(box.get_endpoint(0) == Vector3(1, 2, 3));
	EXPECT_TRUE(box.get_endpoint(7) == Vector3(2, 3, 4));
	EXPECT_TRUE(box.get_endpoint(4) == Vector3(2, 2, 3));
	EXPECT_TRUE(box.get_endpoint(1) == Vector3(1, 2, 4));

	ErrorCapture capture;
	Vector3 untouched_from(7, 7, 7), untouched_to(8, 8, 8);
	// Valid edges are 0 to 11, so 12 is the first one refused. It leaves both outputs alone and
	// reports the parameter's name and value.
	box.get_edge(12, untouched_from, untouched_to);
	EXPECT_TRUE(untouched_from == Vector3(7, 7, 7));
	EXPECT_TRUE(untouched_to == Vector3(8, 8, 8));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "AABB::get_edge");
	EXPECT_NE(capture.errors[0].error.find("p_edge"), std::string::npos);
	EXPECT_NE(capture.errors[0].error.find("12"), std::string::npos);

	EXPECT_TRUE(box.get_endpoint(8) == Vector3());
	EXPECT_TRUE(box.get_endpoint(-1) == Vector3());
	// Reports accumulate in the capture: one from get_edge, then one for each bad endpoint index,
	// so errors[1] belongs to index 8.
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[1].function, "AABB::get_endpoint");
	EXPECT_EQ(capture.errors[1].error, "Method/function failed. Returning: Vector3()");
}

TEST(AABB, ComparisonsAndText) {
	// The tolerance lies between these two cases: a difference of 0.000001 is accepted, 0.0001 is
	// not.
	EXPECT_TRUE(UNIT.is_equal_approx(AABB(Vector3(0.000001f, 0, 0), Vector3(1, 1, 1.000001f))));
	EXPECT_FALSE(UNIT.is_equal_approx(AABB(Vector3(0.0001f, 0, 0), Vector3(1, 1, 1))));
	EXPECT_FALSE(AABB(Vector3(NAN, 0, 0), Vector3()).is_finite());
	// is_same treats NaN as matching NaN, whereas == on the same two boxes is false.
	EXPECT_TRUE(AABB(Vector3(NAN, 0, 0), Vector3()).is_same(AABB(Vector3(NAN, 0, 0), Vector3())));
	EXPECT_FALSE(AABB(Vector3(NAN, 0, 0), Vector3()) == AABB(Vector3(NAN, 0, 0), Vector3()));
	// S is the size, not the far corner, and whole numbers keep one decimal.
	EXPECT_EQ(text(AABB(Vector3(1, 2, 3), Vector3(0.5f, 1, 2))), "[P: (1.0, 2.0, 3.0), S: (0.5, 1.0, 2.0)]");
}
