// Tests of the polygon clipper: boolean operations and fill rules, open paths, rounding to the
// chosen precision, refusal of unusable input, offsets with every join and end, simplification
// and signed area; areas of random polygon operations are compared against GEOS.

#include "core/math/clipping/polygon_clipper.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

// The corners run so that path_area is positive for positive sizes: (0,0), (2,0), (2,2), (0,2) for
// a 2 x 2 square. Tests that need a hole or a clockwise path wrap this in reversed().
ClipPath rect_path(double p_x, double p_y, double p_w, double p_h) {
	ClipPath path;
	path.push_back(ClipPoint(p_x, p_y));
	path.push_back(ClipPoint(p_x + p_w, p_y));
	path.push_back(ClipPoint(p_x + p_w, p_y + p_h));
	path.push_back(ClipPoint(p_x, p_y + p_h));
	return path;
}

// Turning the order round negates the signed area. The index is unsigned, so it counts from the
// size down to 1 and reads one below; a loop down to 0 inclusive would not end.
ClipPath reversed(const ClipPath &p_path) {
	ClipPath path;
	for (uint32_t i = p_path.size(); i > 0; i--) {
		path.push_back(p_path[i - 1]);
	}
	return path;
}

ClipPath make_path(std::initializer_list<ClipPoint> p_points) {
	ClipPath path;
	for (const ClipPoint &p : p_points) {
		path.push_back(p);
	}
	return path;
}

// Outer paths count positive, holes negative: the sum is the covered area.
double total_area(const ClipPaths &p_paths) {
	double area = 0.0;
	for (const ClipPath &path : p_paths) {
		area += path_area(path);
	}
	return area;
}

// Measures an open polyline: the step from the last point back to the first is not added. Paths of
// fewer than two points have length 0.
double path_length(const ClipPath &p_path) {
	double length = 0.0;
	for (uint32_t i = 1; i < p_path.size(); i++) {
		length += std::hypot(p_path[i].x - p_path[i - 1].x, p_path[i].y - p_path[i - 1].y);
	}
	return length;
}

// Uses a new clipper for each call, so no paths or errors carry over. A failed execute is recorded
// as a test failure but does not stop the caller, which goes on with whatever the result holds.
ClipPaths solve(ClipOperation p_operation, ClipFillRule p_fill, const ClipPaths &p_subjects, const ClipPaths &p_clips, int p_precision = 2) {
	PolygonClipper clipper(p_precision);
	clipper.add_subjects(p_subjects);
	clipper.add_clips(p_clips);
	ClipPaths result;
	EXPECT_TRUE(clipper.execute(p_operation, p_fill, result));
	return result;
}

ClipPaths one(const ClipPath &p_path) {
	ClipPaths paths;
	paths.push_back(p_path);
	return paths;
}

} // namespace

TEST(PolygonClipper, OperationsOnTwoOverlappingSquares) {
	// Two 2 x 2 squares overlapping in a 1 x 1 square.
	const ClipPath a = rect_path(0, 0, 2, 2);
	const ClipPath b = rect_path(1, 1, 2, 2);
	struct Case {
		ClipOperation operation;
		double area;
		uint32_t paths;
	};
	// Each square has area 4 and the overlap 1: union 4 + 4 - 1 = 7, difference 4 - 1 = 3,
	// symmetric difference 7 - 1 = 6. The last consists of two L shapes that meet only at the
	// points (2,1) and (1,2), hence two paths.
	const Case cases[] = {
		{ ClipOperation::UNION, 7.0, 1 },
		{ ClipOperation::INTERSECTION, 1.0, 1 },
		{ ClipOperation::DIFFERENCE, 3.0, 1 },
		{ ClipOperation::XOR, 6.0, 2 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.operation));
		// Even-odd counts crossings and not directions, so reversing one input must change neither
		// the areas nor the direction of the results.
		for (bool reverse_b : { false, true }) {
			const ClipPaths result = solve(c.operation, ClipFillRule::EVEN_ODD, one(a), one(reverse_b ? reversed(b) : b));
			EXPECT_EQ(result.size(), c.paths);
			EXPECT_NEAR(total_area(result), c.area, 1e-9);
			for (const ClipPath &path : result) {
				EXPECT_GT(path_area(path), 0.0) << "outer results turn counter-clockwise";
			}
		}
	}
}

TEST(PolygonClipper, HoleComesBackClockwise) {
	const ClipPaths result = solve(ClipOperation::DIFFERENCE, ClipFillRule::EVEN_ODD, one(rect_path(0, 0, 10, 10)), one(rect_path(3, 3, 4, 4)));
	ASSERT_EQ(result.size(), 2u);
	int outer = 0;
	int holes = 0;
	// Nothing is assumed about which path comes first; the sign of the area tells the outline from
	// the hole.
	for (const ClipPath &path : result) {
		const double area = path_area(path);
		if (area > 0) {
			EXPECT_NEAR(area, 100.0, 1e-9);
			outer++;
		} else {
			EXPECT_NEAR(area, -16.0, 1e-9);
			holes++;
		}
	}
	EXPECT_EQ(outer, 1);
	EXPECT_EQ(holes, 1);
}

TEST(PolygonClipper, FillRulesDecideWhatOverlapsCount) {
	// Two subjects in the same direction overlap with winding 2; an inner square drawn the other
	// way has winding 0.
	ClipPaths same_way;
	same_way.push_back(rect_path(0, 0, 2, 2));
	same_way.push_back(rect_path(1, 1, 2, 2));
	// With no clip paths the union resolves the subjects among themselves. Even-odd leaves out the
	// overlap of winding 2, so 4 + 4 - 2 = 6. Non-zero and positive keep it once, giving 7, and no
	// region has the negative winding the last rule asks for.
	EXPECT_NEAR(total_area(solve(ClipOperation::UNION, ClipFillRule::EVEN_ODD, same_way, ClipPaths())), 6.0, 1e-9);
	EXPECT_NEAR(total_area(solve(ClipOperation::UNION, ClipFillRule::NON_ZERO, same_way, ClipPaths())), 7.0, 1e-9);
	EXPECT_NEAR(total_area(solve(ClipOperation::UNION, ClipFillRule::POSITIVE, same_way, ClipPaths())), 7.0, 1e-9);
	EXPECT_NEAR(total_area(solve(ClipOperation::UNION, ClipFillRule::NEGATIVE, same_way, ClipPaths())), 0.0, 1e-9);

	ClipPaths ring;
	ring.push_back(rect_path(0, 0, 10, 10));
	ring.push_back(reversed(rect_path(3, 3, 4, 4)));
	// Inside the inner square the windings cancel, 1 - 1 = 0, which makes it a hole: 100 - 16 =
	// 84. Drawn in the same direction it would have winding 2 and be filled.
	EXPECT_NEAR(total_area(solve(ClipOperation::UNION, ClipFillRule::NON_ZERO, ring, ClipPaths())), 84.0, 1e-9);
}

TEST(PolygonClipper, OpenSubjectsAreCut) {
	// A polyline crossing the square 0..10 from left to right.
	const ClipPath line = make_path({ ClipPoint(-5, 5), ClipPoint(15, 5) });
	const ClipPath square = rect_path(0, 0, 10, 10);
	struct Case {
		ClipOperation operation;
		uint32_t pieces;
		double length;
	};
	// The line is 20 long and 10 of that lies in the square. The difference keeps the ends from -5
	// to 0 and from 10 to 15, two pieces of 5.
	const Case cases[] = {
		{ ClipOperation::INTERSECTION, 1, 10.0 },
		{ ClipOperation::DIFFERENCE, 2, 10.0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.operation));
		PolygonClipper clipper(5);
		clipper.add_open_subject(line);
		clipper.add_clip(square);
		ClipPaths closed;
		ClipPaths open;
		ASSERT_TRUE(clipper.execute(c.operation, ClipFillRule::EVEN_ODD, closed, open));
		EXPECT_EQ(closed.size(), 0u);
		ASSERT_EQ(open.size(), c.pieces);
		double length = 0;
		for (const ClipPath &piece : open) {
			length += path_length(piece);
			for (const ClipPoint &p : piece) {
				EXPECT_EQ(p.y, 5.0);
				// Both ranges include 0 and 10, because the cut points lie on the border and
				// belong to the pieces of either operation.
				const bool inside = p.x >= 0 && p.x <= 10;
				const bool outside = p.x <= 0 || p.x >= 10;
				EXPECT_TRUE(c.operation == ClipOperation::INTERSECTION ? inside : outside) << p.x;
			}
		}
		EXPECT_NEAR(length, c.length, 1e-9);
		// The closed-only form solves the same and keeps nothing open.
		ClipPaths closed_only;
		EXPECT_TRUE(clipper.execute(c.operation, ClipFillRule::EVEN_ODD, closed_only));
		EXPECT_EQ(closed_only.size(), 0u);
	}
}

TEST(PolygonClipper, ResultsAreRoundedToThePrecision) {
	const ClipPath a = make_path({ ClipPoint(0.123456, 0.0), ClipPoint(1.0, 0.0), ClipPoint(1.0, 1.0) });
	for (int precision : { 0, 2, 4 }) {
		SCOPED_TRACE(precision);
		const ClipPaths result = solve(ClipOperation::UNION, ClipFillRule::EVEN_ODD, one(a), ClipPaths(), precision);
		ASSERT_EQ(result.size(), 1u);
		// Repeats the rounding by hand: 0.123456 becomes 0 at precision 0, 0.12 at precision 2 and
		// 0.1235 at precision 4.
		const double expected = std::round(0.123456 * std::pow(10.0, precision)) / std::pow(10.0, precision);
		bool found = false;
		for (const ClipPoint &p : result[0]) {
			// All vertices are searched, so the test does not depend on where the result path
			// starts.
			found = found || (std::fabs(p.x - expected) < 1e-12 && p.y == 0.0);
		}
		EXPECT_TRUE(found);
	}
}

TEST(PolygonClipper, UnusableInputFailsWithEmptyResults) {
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	struct Case {
		const char *name;
		int precision;
		ClipPath subject;
	};
	// In the third case 1e11 times 10^8 is 1e19, more than a signed 64-bit integer can hold (about
	// 9.2e18). The last two cases use good paths, so the precision alone must cause the refusal.
	const Case cases[] = {
		{ "NaN coordinate", 2, make_path({ ClipPoint(0, 0), ClipPoint(nan, 0), ClipPoint(1, 1) }) },
		{ "infinite coordinate", 2, make_path({ ClipPoint(0, 0), ClipPoint(1, -inf), ClipPoint(1, 1) }) },
		{ "too large for the precision", 8, make_path({ ClipPoint(0, 0), ClipPoint(1e11, 0), ClipPoint(1, 1) }) },
		{ "precision too fine", 9, rect_path(0, 0, 1, 1) },
		{ "precision too coarse", -9, rect_path(0, 0, 1, 1) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		PolygonClipper clipper(c.precision);
		// This square is usable by itself. The failure below shows that one bad path refuses the
		// whole run instead of being skipped.
		clipper.add_subject(rect_path(0, 0, 1, 1));
		clipper.add_subject(c.subject);
		ClipPaths closed;
		// The outputs start filled so that the size checks prove a failed run empties them.
		closed.push_back(rect_path(0, 0, 1, 1));
		ClipPaths open;
		open.push_back(rect_path(0, 0, 1, 1));
		EXPECT_FALSE(clipper.execute(ClipOperation::UNION, ClipFillRule::EVEN_ODD, closed, open));
		EXPECT_EQ(closed.size(), 0u);
		EXPECT_EQ(open.size(), 0u);
	}

	// Clearing drops the bad path; a bad precision stays bad.
	PolygonClipper clipper(2);
	clipper.add_subject(make_path({ ClipPoint(0, 0), ClipPoint(nan, 0), ClipPoint(1, 1) }));
	clipper.clear();
	clipper.add_subject(rect_path(0, 0, 1, 1));
	ClipPaths result;
	EXPECT_TRUE(clipper.execute(ClipOperation::UNION, ClipFillRule::EVEN_ODD, result));
	EXPECT_NEAR(total_area(result), 1.0, 1e-12);

	PolygonClipper bad_precision(12);
	bad_precision.clear();
	bad_precision.add_subject(rect_path(0, 0, 1, 1));
	EXPECT_FALSE(bad_precision.execute(ClipOperation::UNION, ClipFillRule::EVEN_ODD, result));
}

TEST(PolygonClipper, DegenerateAndEmptyInputGiveEmptyResults) {
	PolygonClipper clipper(2);
	ClipPaths result;
	EXPECT_TRUE(clipper.execute(ClipOperation::UNION, ClipFillRule::EVEN_ODD, result));
	EXPECT_EQ(result.size(), 0u);
	// Two points, and three points on one line, enclose no area. Unlike a NaN coordinate they are
	// accepted: execute returns true and the result is merely empty.
	clipper.add_subject(make_path({ ClipPoint(0, 0), ClipPoint(1, 1) }));
	clipper.add_subject(make_path({ ClipPoint(0, 0), ClipPoint(1, 1), ClipPoint(2, 2) }));
	EXPECT_TRUE(clipper.execute(ClipOperation::UNION, ClipFillRule::EVEN_ODD, result));
	EXPECT_EQ(result.size(), 0u);
}

TEST(PolygonClipper, OffsetClosedPolygons) {
	// Area a square join keeps in one corner at delta 1. The full corner is a 1 x 1 square whose
	// tip is sqrt(2) away; the cut at distance 1 removes a right triangle of height h = sqrt(2) -
	// 1 and area h * h, leaving about 0.828.
	const double square_corner = 1.0 - (std::sqrt(2.0) - 1.0) * (std::sqrt(2.0) - 1.0);
	struct Case {
		const char *name;
		double delta;
		ClipJoin join;
		double area;
		double tolerance;
	};
	// Growing by 1 adds four side strips of 10 to the area of 100, which gives 140; the join
	// decides the rest. Full corners add 4, quarter circles add pi. Shrinking by 1 leaves 8 x 8 =
	// 64, and by 6 nothing, as the middle is only 5 from each side.
	const Case cases[] = {
		{ "miter grows to the full square", 1.0, ClipJoin::MITER, 144.0, 1e-9 },
		{ "square join cuts the corners", 1.0, ClipJoin::SQUARE, 140.0 + 4.0 * square_corner, 1e-3 },
		// The default arc tolerance (a 500th of the delta) bounds the shortfall of the arcs.
		{ "round join follows quarter circles", 1.0, ClipJoin::ROUND, 140.0 + M_PI, 2.0 * M_PI * 0.002 },
		{ "shrinking", -1.0, ClipJoin::ROUND, 64.0, 1e-9 },
		{ "shrinking past the middle", -6.0, ClipJoin::MITER, 0.0, 0.0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The sign of delta means growing or shrinking whichever way the input turns, and the
		// result has positive area in both cases.
		for (bool clockwise : { false, true }) {
			const ClipPath square = clockwise ? reversed(rect_path(0, 0, 10, 10)) : rect_path(0, 0, 10, 10);
			const ClipPaths result = inflate_paths(one(square), c.delta, c.join, ClipEnd::POLYGON, 2.0, 4);
			EXPECT_NEAR(total_area(result), c.area, c.tolerance);
		}
	}
}

TEST(PolygonClipper, OffsetOpenAndJoinedPaths) {
	const ClipPath segment = make_path({ ClipPoint(0, 0), ClipPoint(10, 0) });
	struct Case {
		const char *name;
		double delta;
		ClipEnd end;
		double area;
	};
	// The strip is 10 long and 2 wide, so 20. Square ends lengthen it by 1 on each side to 12 x 2
	// = 24, and round ends add two half discs, pi together. The round value is set one tolerance
	// below the ideal because chords can only fall short of the circle.
	const Case cases[] = {
		{ "butt ends", 1.0, ClipEnd::BUTT, 20.0 },
		{ "square ends", 1.0, ClipEnd::SQUARE, 24.0 },
		{ "round ends", 1.0, ClipEnd::ROUND, 20.0 + M_PI - M_PI * 0.002 },
		{ "negative delta outlines at its size", -1.0, ClipEnd::BUTT, 20.0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const ClipPaths result = inflate_paths(one(segment), c.delta, ClipJoin::ROUND, c.end, 2.0, 4);
		ASSERT_EQ(result.size(), 1u);
		EXPECT_NEAR(total_area(result), c.area, M_PI * 0.002);
	}
	// A finer arc tolerance comes closer to the true round ends.
	EXPECT_NEAR(total_area(inflate_paths(one(segment), 1.0, ClipJoin::ROUND, ClipEnd::ROUND, 2.0, 4, 1.0)), 20.0 + M_PI, 1e-3);

	// A closed path outlined on both sides: a 12 x 12 outline with an 8 x 8 hole.
	const ClipPaths ring = inflate_paths(one(rect_path(0, 0, 10, 10)), -1.0, ClipJoin::MITER, ClipEnd::JOINED, 2.0, 4);
	// The two paths are the outline of area 144 and the hole of area -64, so their sum is the band
	// between them.
	ASSERT_EQ(ring.size(), 2u);
	EXPECT_NEAR(total_area(ring), 144.0 - 64.0, 1e-9);

	// One point with round ends becomes a disc.
	const ClipPaths disc = inflate_paths(one(make_path({ ClipPoint(5, 5) })), 2.0, ClipJoin::ROUND, ClipEnd::ROUND, 2.0, 4);
	ASSERT_EQ(disc.size(), 1u);
	const double disc_area = total_area(disc);
	EXPECT_LT(disc_area, 4.0 * M_PI) << "the arc points lie on the circle, the chords inside it";
	// The tolerance is the circumference, 2 * pi * 2, times a 500th of the delta, 0.004: about
	// 0.05 on an area of about 12.57.
	EXPECT_NEAR(disc_area, 4.0 * M_PI, 2.0 * M_PI * 2.0 * 0.004);
}

TEST(PolygonClipper, OffsetEdgeCases) {
	const ClipPath square = rect_path(0, 0, 10, 10);
	// A zero delta hands the paths back as they were, open or not, unrounded.
	const ClipPath odd = make_path({ ClipPoint(0.123456789, 0), ClipPoint(1, 0) });
	const ClipPaths same = inflate_paths(one(odd), 0.0, ClipJoin::ROUND, ClipEnd::ROUND, 2.0, 2);
	ASSERT_EQ(same.size(), 1u);
	// Exact equality is the point: rounding to precision 2 would have turned 0.123456789 into
	// 0.12.
	EXPECT_EQ(same[0][0], odd[0]);

	const double nan = std::numeric_limits<double>::quiet_NaN();
	// There is no status to return, so unusable input shows as an empty list. Shrinking a polygon
	// away gives the same empty list, and a caller cannot tell the two apart from the result.
	EXPECT_EQ(inflate_paths(one(square), nan, ClipJoin::ROUND, ClipEnd::POLYGON).size(), 0u);
	EXPECT_EQ(inflate_paths(one(square), 1.0, ClipJoin::ROUND, ClipEnd::POLYGON, 2.0, 9).size(), 0u);
	EXPECT_EQ(inflate_paths(one(make_path({ ClipPoint(0, 0), ClipPoint(nan, 1), ClipPoint(1, 1) })), 1.0, ClipJoin::ROUND, ClipEnd::POLYGON).size(), 0u);
	// The offset itself would leave the integer range.
	EXPECT_EQ(inflate_paths(one(square), 1e17, ClipJoin::MITER, ClipEnd::POLYGON, 2.0, 2).size(), 0u);

	// A huge round offset stays within a bounded number of points.
	const ClipPaths huge = inflate_paths(one(square), 1e9, ClipJoin::ROUND, ClipEnd::POLYGON, 2.0, 2, 0.25);
	ASSERT_EQ(huge.size(), 1u);
	EXPECT_LT(huge[0].size(), 60000u);
	// At this size the 10 x 10 square hardly matters and the result is close to a disc of radius
	// 1e9, whose area is pi * 1e18.
	EXPECT_NEAR(total_area(huge) / (M_PI * 1e18), 1.0, 1e-3);

	// A miter limit below 1 is treated as 1, a non-finite one as 2: both still offset.
	EXPECT_NEAR(total_area(inflate_paths(one(square), 1.0, ClipJoin::MITER, ClipEnd::POLYGON, std::numeric_limits<double>::infinity(), 4)), 144.0, 1e-9);
	// 140 is the square with its four side strips, so anything above it shows that the corners are
	// still filled in part.
	EXPECT_GT(total_area(inflate_paths(one(square), 1.0, ClipJoin::MITER, ClipEnd::POLYGON, 0.0, 4)), 140.0);
}

TEST(PolygonClipper, SimplifyRemovesNearlyStraightVertices) {
	// Closed: the midpoints of two sides are (nearly) on the line of their neighbours.
	const ClipPath closed = make_path({ ClipPoint(0, 0), ClipPoint(5, 0.001), ClipPoint(10, 0), ClipPoint(10, 10), ClipPoint(5, 10), ClipPoint(0, 10) });
	// The vertex (5, 0.001) is 0.001 off the line of its neighbours and (5, 10) is exactly on it.
	// Both are within 0.01, so only the corners remain.
	const ClipPath simple = simplify_path(closed, 0.01, true);
	ASSERT_EQ(simple.size(), 4u);
	EXPECT_EQ(simple[0], ClipPoint(0, 0));
	EXPECT_EQ(simple[1], ClipPoint(10, 0));
	EXPECT_EQ(simple[2], ClipPoint(10, 10));
	EXPECT_EQ(simple[3], ClipPoint(0, 10));
	// A finer epsilon keeps the bent vertex.
	EXPECT_EQ(simplify_path(closed, 0.0005, true).size(), 5u);
	// An epsilon of zero or NaN removes nothing, not even the vertex that lies exactly on its
	// line.
	EXPECT_EQ(simplify_path(closed, 0.0, true).size(), 6u);
	EXPECT_EQ(simplify_path(closed, std::numeric_limits<double>::quiet_NaN(), true).size(), 6u);

	// Open: the ends stay even when they lie on the line of their neighbours.
	const ClipPath open = make_path({ ClipPoint(0, 0), ClipPoint(1, 0), ClipPoint(2, 0), ClipPoint(3, 0), ClipPoint(4, 0) });
	const ClipPath open_simple = simplify_path(open, 0.1, false);
	ASSERT_EQ(open_simple.size(), 2u);
	EXPECT_EQ(open_simple[0], ClipPoint(0, 0));
	EXPECT_EQ(open_simple[1], ClipPoint(4, 0));

	// A closed path never drops below three points, and short paths come back as they are.
	const ClipPath tiny = make_path({ ClipPoint(0, 0), ClipPoint(0.001, 0), ClipPoint(0.001, 0.001), ClipPoint(0, 0.001) });
	// Each vertex is within the epsilon here, so only the lower limit of three points stops the
	// removal.
	EXPECT_EQ(simplify_path(tiny, 1.0, true).size(), 3u);
	const ClipPath three = make_path({ ClipPoint(0, 0), ClipPoint(1, 0), ClipPoint(2, 0) });
	EXPECT_EQ(simplify_path(three, 1.0, false).size(), 3u);

	// Smallest first: removing the flattest vertex can make its neighbour stay.
	const ClipPath zig = make_path({ ClipPoint(0, 0), ClipPoint(1, 0.004), ClipPoint(2, 0.009), ClipPoint(3, 0), ClipPoint(3, 5), ClipPoint(0, 5) });
	// The vertex at x = 1 is about 0.0005 off the line of its neighbours and goes first. The one
	// at x = 2 is then measured against (0, 0) and (3, 0), is 0.009 off, and stays: five points
	// are left.
	const ClipPath zig_simple = simplify_path(zig, 0.005, true);
	EXPECT_EQ(zig_simple.size(), 5u);
	for (const ClipPoint &p : zig_simple) {
		EXPECT_NE(p, ClipPoint(1, 0.004));
	}
}

TEST(PolygonClipper, SignedArea) {
	EXPECT_DOUBLE_EQ(path_area(rect_path(0, 0, 3, 2)), 6.0);
	EXPECT_DOUBLE_EQ(path_area(reversed(rect_path(0, 0, 3, 2))), -6.0);
	EXPECT_DOUBLE_EQ(path_area(make_path({ ClipPoint(0, 0), ClipPoint(1, 1) })), 0.0);
	EXPECT_DOUBLE_EQ(path_area(ClipPath()), 0.0);
}

// ---- Outside reference: GEOS computes the same operations on random simple polygons.

namespace {

// Discards the messages of GEOS. The test sees failures through null geometries and return codes
// instead.
void geos_message(const char *, ...) {}

// A random star-shaped (so simple) polygon around p_center, on a grid of 1/1000.
ClipPath random_star(std::mt19937 &p_rng, double p_cx, double p_cy) {
	std::uniform_int_distribution<int> count_dist(3, 14);
	std::uniform_real_distribution<double> radius_dist(1.0, 6.0);
	const int count = count_dist(p_rng);
	ClipPath path;
	for (int i = 0; i < count; i++) {
		// The angles rise in equal steps of at most 120 degrees and only the radius is random, so
		// the vertices go round the centre in order and the edges cannot cross.
		const double angle = 2.0 * M_PI * i / count;
		const double r = radius_dist(p_rng);
		path.push_back(ClipPoint(std::round((p_cx + r * std::cos(angle)) * 1000.0) / 1000.0, std::round((p_cy + r * std::sin(angle)) * 1000.0) / 1000.0));
	}
	return path;
}

std::string to_wkt(const ClipPath &p_path) {
	std::string wkt = "POLYGON((";
	char buffer[64];
	// The loop takes one step more than there are points and the modulo brings back the first,
	// because a WKT ring must be closed. The path must not be empty. 17 significant digits let
	// GEOS read back exactly the same doubles.
	for (uint32_t i = 0; i <= p_path.size(); i++) {
		const ClipPoint &p = p_path[i % p_path.size()];
		std::snprintf(buffer, sizeof(buffer), "%s%.17g %.17g", i ? ", " : "", p.x, p.y);
		wkt += buffer;
	}
	return wkt + "))";
}

} // namespace

TEST(PolygonClipper, AreasMatchGeosOnRandomPolygons) {
	GEOSContextHandle_t geos = GEOS_init_r();
	GEOSContext_setNoticeHandler_r(geos, geos_message);
	GEOSContext_setErrorHandler_r(geos, geos_message);
	std::mt19937 rng(20261216);
	std::uniform_real_distribution<double> center_dist(-3.0, 3.0);
	int compared = 0;
	for (int round = 0; round < 150; round++) {
		const ClipPath a = random_star(rng, center_dist(rng), center_dist(rng));
		const ClipPath b = random_star(rng, center_dist(rng), center_dist(rng));
		GEOSGeometry *ga = GEOSGeomFromWKT_r(geos, to_wkt(a).c_str());
		GEOSGeometry *gb = GEOSGeomFromWKT_r(geos, to_wkt(b).c_str());
		ASSERT_NE(ga, nullptr);
		ASSERT_NE(gb, nullptr);
		// Compared with 1 and not merely tested as true, since GEOS returns 2 when the check
		// itself fails.
		ASSERT_EQ(GEOSisValid_r(geos, ga), 1) << to_wkt(a);
		ASSERT_EQ(GEOSisValid_r(geos, gb), 1) << to_wkt(b);

		struct Operation {
			ClipOperation operation;
			GEOSGeometry *reference;
		};
		Operation operations[] = {
			{ ClipOperation::UNION, GEOSUnion_r(geos, ga, gb) },
			{ ClipOperation::DIFFERENCE, GEOSDifference_r(geos, ga, gb) },
			{ ClipOperation::INTERSECTION, GEOSIntersection_r(geos, ga, gb) },
			{ ClipOperation::XOR, GEOSSymDifference_r(geos, ga, gb) },
		};
		for (const Operation &op : operations) {
			ASSERT_NE(op.reference, nullptr);
			double expected = 0.0;
			ASSERT_EQ(GEOSArea_r(geos, op.reference, &expected), 1);
			// Precision 6 on a 1/1000 grid: only the crossing points are rounded.
			const double actual = total_area(solve(op.operation, ClipFillRule::EVEN_ODD, one(a), one(b), 6));
			// The fixed part carries the tolerance where the expected area is zero or tiny, as for
			// polygons that barely meet. At an area of 50 the relative part adds 0.00005.
			EXPECT_NEAR(actual, expected, 1e-4 + expected * 1e-6) << "operation " << int(op.operation) << "\nA " << to_wkt(a) << "\nB " << to_wkt(b);
			GEOSGeom_destroy_r(geos, op.reference);
			compared++;
		}

		// Round offsets against GEOS buffers with fine arcs.
		for (double delta : { 0.75, -0.3 }) {
			// 256 is the number of segments per quarter circle, fine enough for the reference to
			// stand in for true arcs.
			GEOSGeometry *buffer = GEOSBuffer_r(geos, ga, delta, 256);
			ASSERT_NE(buffer, nullptr);
			double expected = 0.0;
			ASSERT_EQ(GEOSArea_r(geos, buffer, &expected), 1);
			const double actual = total_area(inflate_paths(one(a), delta, ClipJoin::ROUND, ClipEnd::POLYGON, 2.0, 6, 0.0));
			// Relative above an area of 1 and absolute below it, so a polygon that nearly vanishes
			// at -0.3 does not demand an impossible match.
			EXPECT_NEAR(actual, expected, 1e-3 * std::max(1.0, expected)) << "delta " << delta << "\nA " << to_wkt(a);
			GEOSGeom_destroy_r(geos, buffer);
		}
		GEOSGeom_destroy_r(geos, ga);
		GEOSGeom_destroy_r(geos, gb);
	}
	// 150 rounds of 4 operations; changing either number means changing this one.
	EXPECT_EQ(compared, 600);
	// The context goes last, because the geometries were created through it and are destroyed
	// through it.
	GEOS_finish_r(geos);
}
