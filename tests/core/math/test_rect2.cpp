// Tests of the float and integer rectangles: overlap with and without borders, containment,
// intersection and merging, growing, negative sizes, distances, segment entry, the overlap with
// a transformed rectangle, the conversions between the two, and the text forms.

#include "core/math/rect2.h"
#include "core/math/rect2i.h"
#include "core/math/transform_2d.h"
#include "core/string/ustring.h"

#include "tests/core/math/math_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using math_test::text;
using math_test::near;

// A transform rotating by p_angle and then moving by p_origin.
Transform2D rotation(float p_angle, const Vector2 &p_origin) {
	Transform2D t;
	// Columns 0 and 1 are the images of the x and y axes. They are perpendicular unit vectors, so
	// the shape of a rectangle is kept, and column 2 is added after the turn.
	t.columns[0] = Vector2(std::cos(p_angle), std::sin(p_angle));
	t.columns[1] = Vector2(-std::sin(p_angle), std::cos(p_angle));
	t.columns[2] = p_origin;
	return t;
}

const Rect2 SQUARE(0, 0, 10, 10);

} // namespace

TEST(Rect2, OverlapAndContainment) {
	struct Case {
		Rect2 other;
		bool intersects, with_borders, encloses;
	};
	const Case cases[] = {
		{ Rect2(10, 0, 5, 5), false, true, false }, // Touching edges.
		{ Rect2(5, 5, 10, 10), true, true, false },
		{ Rect2(11, 0, 5, 5), false, false, false },
		{ Rect2(2, 2, 3, 3), true, true, true },
		{ Rect2(0, 0, 10, 10), true, true, true },
		{ Rect2(-1, 2, 3, 3), true, true, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(text(c.other));
		EXPECT_EQ(SQUARE.intersects(c.other), c.intersects);
		EXPECT_EQ(SQUARE.intersects(c.other, true), c.with_borders);
		EXPECT_EQ(SQUARE.encloses(c.other), c.encloses);
		// The corners and sizes in the table are whole numbers, so the conversion loses nothing
		// and one set of expected values serves both types.
		const Rect2i integer(c.other);
		EXPECT_EQ(Rect2i(SQUARE).intersects(integer), c.intersects);
		EXPECT_EQ(Rect2i(SQUARE).encloses(integer), c.encloses);
	}
	// Left and top edges are inside, right and bottom edges outside.
	EXPECT_TRUE(SQUARE.has_point(Vector2(0, 0)));
	EXPECT_FALSE(SQUARE.has_point(Vector2(10, 5)));
	EXPECT_FALSE(SQUARE.has_point(Vector2(5, 10)));
	// Ten units starting at 0 end with 9, so (9, 9) is the last integer point inside.
	EXPECT_TRUE(Rect2i(0, 0, 10, 10).has_point(Vector2i(9, 9)));
	EXPECT_FALSE(Rect2i(0, 0, 10, 10).has_point(Vector2i(10, 0)));
	EXPECT_FALSE(Rect2(0, 0, 0, 5).has_area());
	EXPECT_FALSE(Rect2(0, 0, -1, 5).has_area());
	EXPECT_TRUE(Rect2i(0, 0, 1, 1).has_area());
}

TEST(Rect2, IntersectionMergeAndExpand) {
	// The overlap runs from the larger start to the smaller end: x from 5 to 10, y from 0 to 5.
	// Rectangles that only touch give the default rectangle, not an empty one placed at the shared
	// edge.
	EXPECT_TRUE(SQUARE.intersection(Rect2(5, -5, 10, 10)) == Rect2(5, 0, 5, 5));
	EXPECT_TRUE(SQUARE.intersection(Rect2(10, 0, 5, 5)) == Rect2()); // Touching: no overlap.
	// The merged rectangle spans x from 0 to 21 and y from -5 to 10, which gives the size (21,
	// 15).
	EXPECT_TRUE(SQUARE.merge(Rect2(20, -5, 1, 1)) == Rect2(0, -5, 21, 15));
	EXPECT_TRUE(SQUARE.expand(Vector2(-2, 12)) == Rect2(-2, 0, 12, 12));
	EXPECT_TRUE(Rect2i(0, 0, 10, 10).intersection(Rect2i(5, -5, 10, 10)) == Rect2i(5, 0, 5, 5));
	EXPECT_TRUE(Rect2i(0, 0, 10, 10).intersection(Rect2i(10, 0, 5, 5)) == Rect2i());
	EXPECT_TRUE(Rect2i(0, 0, 10, 10).merge(Rect2i(20, -5, 1, 1)) == Rect2i(0, -5, 21, 15));
	// The point becomes the new far edge in y: 0 to 5 gives height 5. Since far edges are outside,
	// has_point would be false for the point just added.
	EXPECT_TRUE(Rect2i(0, 0, 2, 2).expand(Vector2i(-1, 5)) == Rect2i(-1, 0, 3, 5));
}

TEST(Rect2, GrowAndNegativeSizes) {
	EXPECT_TRUE(SQUARE.grow(1) == Rect2(-1, -1, 12, 12));
	// The amounts are in the order left, top, right, bottom. The left and top ones also move the
	// position: the width is 10 + 1 + 3 and the height 10 + 2 + 4.
	EXPECT_TRUE(SQUARE.grow_individual(1, 2, 3, 4) == Rect2(-1, -2, 14, 16));
	EXPECT_TRUE(SQUARE.grow_side(SIDE_RIGHT, 2) == Rect2(0, 0, 12, 10));
	EXPECT_TRUE(SQUARE.grow_side(SIDE_TOP, 2) == Rect2(0, -2, 10, 12));
	EXPECT_TRUE(SQUARE.grow_side(7, 2) == SQUARE); // Not a side: unchanged.
	EXPECT_TRUE(Rect2i(0, 0, 10, 10).grow(-2) == Rect2i(2, 2, 6, 6));
	EXPECT_TRUE(Rect2i(0, 0, 10, 10).grow_side(SIDE_BOTTOM, 3) == Rect2i(0, 0, 10, 13));
	EXPECT_TRUE(Rect2i(0, 0, 10, 10).grow_side(-1, 3) == Rect2i(0, 0, 10, 10));

	// A negative size means the position is the far edge. It moves back by that size, 5 - 2 = 3,
	// and the size turns positive, so the same area is covered.
	EXPECT_TRUE(Rect2(5, 5, -2, 3).abs() == Rect2(3, 5, 2, 3));
	EXPECT_TRUE(Rect2i(5, 5, -2, -3).abs() == Rect2i(3, 2, 2, 3));
	// The NaN width must not spread to the position, where it would make this comparison false.
	EXPECT_TRUE(Rect2(0, 0, NAN, 1).abs().position == Vector2(0, 0));
}

TEST(Rect2, CentresAreasAndSupport) {
	EXPECT_TRUE(SQUARE.get_center() == Vector2(5, 5));
	EXPECT_TRUE(Rect2i(0, 0, 5, -5).get_center() == Vector2i(2, -2)); // Truncated toward zero.
	EXPECT_EQ(SQUARE.get_area(), 100.0f);
	EXPECT_EQ(Rect2i(0, 0, 65536, 65536).get_area(), int64_t(1) << 32); // No 32-bit wrap.
	// The support point is the corner farthest along the direction: positive x picks the right
	// edge and negative y the top one. A zero component ties both edges, and the next check shows
	// that the tie goes to the lower coordinate.
	EXPECT_TRUE(SQUARE.get_support(Vector2(1, -1)) == Vector2(10, 0));
	EXPECT_TRUE(SQUARE.get_support(Vector2(0, 1)) == Vector2(0, 10));
}

TEST(Rect2, DistanceToPoint) {
	struct Case {
		Vector2 point;
		float distance;
	};
	// Outside a corner the result is not the straight-line distance. (14, 17) lies 4 past the
	// right edge and 7 past the bottom, and gives 4, not about 8.06.
	const Case cases[] = {
		{ Vector2(5, 5), 0 },
		{ Vector2(0, 0), 0 }, // The left and top edges are inside.
		{ Vector2(-3, 5), 3 },
		{ Vector2(12, 5), 2 },
		{ Vector2(10, 5), 0 }, // The right edge is outside, at distance 0.
		{ Vector2(-3, -1), 1 }, // The smallest of the gaps.
		{ Vector2(14, 17), 4 },
	};
	for (const Case &c : cases) {
		EXPECT_FLOAT_EQ(SQUARE.distance_to(c.point), c.distance);
	}
}

TEST(Rect2, SegmentEntry) {
	struct Case {
		const char *name;
		Vector2 from, to;
		bool hit;
		Vector2 point, normal;
	};
	// The y axis points down, so the segment from below starts at y 15, enters at y 10, and its
	// normal (0, 1) points back to where it came from. A segment that starts inside crosses no
	// edge on entry: it reports its own start and a zero normal.
	const Case cases[] = {
		{ "from the left", Vector2(-5, 5), Vector2(5, 5), true, Vector2(0, 5), Vector2(-1, 0) },
		{ "from below", Vector2(5, 15), Vector2(5, 5), true, Vector2(5, 10), Vector2(0, 1) },
		{ "starts inside", Vector2(2, 2), Vector2(20, 2), true, Vector2(2, 2), Vector2(0, 0) },
		{ "misses", Vector2(-5, -5), Vector2(-1, 20), false, Vector2(), Vector2() },
		{ "stops short", Vector2(-5, 5), Vector2(-1, 5), false, Vector2(), Vector2() },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// No case expects (9, 9), so a hit that fails to write its results is noticed, and a miss
		// can be seen to leave the point untouched.
		Vector2 point(9, 9), normal(9, 9);
		EXPECT_EQ(SQUARE.intersects_segment(c.from, c.to, &point, &normal), c.hit);
		if (c.hit) {
			EXPECT_TRUE(near(point, c.point));
			EXPECT_TRUE(near(normal, c.normal));
		} else {
			EXPECT_TRUE(point == Vector2(9, 9));
		}
	}
}

TEST(Rect2, OverlapWithTransformedRectangle) {
	// The angle is 45 degrees, so the 2 by 2 square becomes a diamond reaching 1.41 along the axes
	// but only 1 towards the corner (10, 10). Centred at 11 it starts at x 9.59, inside the
	// square's bounds, yet its centre is 1.41 from the corner, so they are apart. Centred at 10.5
	// the distance is 0.71 and they overlap.
	const float quarter_turn = 3.14159265f / 4;
	struct Case {
		const char *name;
		Transform2D xform;
		Rect2 other;
		bool overlaps;
	};
	const Case cases[] = {
		{ "identity, overlapping", Transform2D(), Rect2(5, 5, 10, 10), true },
		{ "identity, apart", Transform2D(), Rect2(20, 0, 5, 5), false },
		{ "identity, touching (the axis test is strict)", Transform2D(), Rect2(10, 0, 5, 5), false },
		{ "identity, overlapping a sliver", Transform2D(), Rect2(9.9f, 0, 5, 5), true },
		{ "moved onto the square", rotation(0, Vector2(8, 8)), Rect2(0, 0, 1, 1), true },
		{ "rotated diamond beyond the corner", rotation(quarter_turn, Vector2(12.5f, 12.5f)), Rect2(-1, -1, 2, 2), false },
		// The bounding boxes overlap; only the projection on the rotated axes separates them.
		{ "rotated diamond near the corner", rotation(quarter_turn, Vector2(11, 11)), Rect2(-1, -1, 2, 2), false },
		{ "rotated diamond over the corner", rotation(quarter_turn, Vector2(10.5f, 10.5f)), Rect2(-1, -1, 2, 2), true },
		{ "rotated far away", rotation(1.0f, Vector2(-50, 0)), Rect2(0, 0, 3, 3), false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(SQUARE.intersects_transformed(c.xform, c.other), c.overlaps);
	}
}

TEST(Rect2, ConversionsAndText) {
	// Fractions are cut toward zero, so -1.9 becomes -1 and not -2. Casting NaN to an integer is
	// undefined in C++, so the conversion has to give 0 itself.
	EXPECT_TRUE(Rect2i(Rect2(1.9f, -1.9f, 3.5f, NAN)) == Rect2i(1, -1, 3, 0));
	EXPECT_TRUE(Rect2(Rect2i(1, 2, 3, 4)) == Rect2(1, 2, 3, 4));
	EXPECT_TRUE(SQUARE.is_equal_approx(Rect2(0.000001f, 0, 10.00001f, 10)));
	EXPECT_FALSE(Rect2(0, 0, INFINITY, 1).is_finite());
	EXPECT_EQ(text(Rect2i(1, 2, 3, 4)), "[P: (1, 2), S: (3, 4)]");
	EXPECT_EQ(text(Rect2(1, 2.5f, 3, 4)), "[P: (1.0, 2.5), S: (3.0, 4.0)]");
}
