// Tests of the 2D geometry helpers: atlas packing (the candidate search, ties, caller order,
// refusals), the two-path boolean operations on polygons and polylines, offsets, and merging
// many polygons into outlines and holes.

#include "core/math/geometry_2d.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

Vector<Vector2> poly(std::initializer_list<Vector2> p_points) {
	Vector<Vector2> v;
	for (const Vector2 &p : p_points) {
		v.push_back(p);
	}
	return v;
}

Vector<Vector2> square(real_t p_x, real_t p_y, real_t p_size) {
	return poly({ Vector2(p_x, p_y), Vector2(p_x + p_size, p_y), Vector2(p_x + p_size, p_y + p_size), Vector2(p_x, p_y + p_size) });
}

Vector<Vector2> reversed(const Vector<Vector2> &p_path) {
	Vector<Vector2> v;
	for (int64_t i = p_path.size() - 1; i >= 0; i--) {
		v.push_back(p_path[i]);
	}
	return v;
}

double area(const Vector<Vector2> &p_path) {
	double a = 0;
	for (int64_t i = 0; i < p_path.size(); i++) {
		const Vector2 &p = p_path[i];
		const Vector2 &q = p_path[(i + 1) % p_path.size()];
		a += double(p.x) * q.y - double(q.x) * p.y;
	}
	return a * 0.5;
}

double total_area(const Vector<Vector<Vector2>> &p_paths) {
	double a = 0;
	for (const Vector<Vector2> &path : p_paths) {
		a += area(path);
	}
	return a;
}

Vector<Vector2i> sizes(std::initializer_list<Vector2i> p_sizes) {
	Vector<Vector2i> v;
	for (const Vector2i &s : p_sizes) {
		v.push_back(s);
	}
	return v;
}

} // namespace

TEST(Geometry2D, MakeAtlasPicksTheSquarestPacking) {
	struct Case {
		const char *name;
		Vector<Vector2i> rects;
		Vector<Vector2i> positions;
		Vector2i size;
	};
	const Case cases[] = {
		{ "one rectangle: the first wide-enough strip wins", sizes({ Vector2i(100, 50) }), sizes({ Vector2i(0, 0) }), Vector2i(100, 50) },
		{ "two squares: the tie keeps the narrower strip", sizes({ Vector2i(64, 64), Vector2i(64, 64) }), sizes({ Vector2i(0, 0), Vector2i(0, 64) }), Vector2i(64, 128) },
		{ "stacking within the row's first rectangle", sizes({ Vector2i(32, 64), Vector2i(32, 16), Vector2i(32, 16) }),
				sizes({ Vector2i(0, 0), Vector2i(32, 0), Vector2i(32, 16) }), Vector2i(64, 64) },
		// Sorted widest first, the 64 x 64 is placed first; positions come back in caller order.
		{ "positions in the caller's order", sizes({ Vector2i(16, 16), Vector2i(64, 64), Vector2i(16, 16) }),
				sizes({ Vector2i(0, 64), Vector2i(0, 0), Vector2i(16, 64) }), Vector2i(64, 80) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Vector<Vector2i> positions;
		Vector2i size;
		Geometry2D::make_atlas(c.rects, positions, size);
		ASSERT_EQ(positions.size(), c.positions.size());
		for (int64_t i = 0; i < positions.size(); i++) {
			EXPECT_EQ(positions[i], c.positions[i]) << "rectangle " << i;
		}
		EXPECT_EQ(size, c.size);
	}
}

TEST(Geometry2D, MakeAtlasPlacementsNeverOverlap) {
	std::mt19937 rng(7);
	std::uniform_int_distribution<int> count_dist(1, 40);
	std::uniform_int_distribution<int> side_dist(1, 100);
	for (int round = 0; round < 50; round++) {
		Vector<Vector2i> rects;
		const int count = count_dist(rng);
		for (int i = 0; i < count; i++) {
			rects.push_back(Vector2i(side_dist(rng), side_dist(rng)));
		}
		Vector<Vector2i> positions;
		Vector2i size;
		Geometry2D::make_atlas(rects, positions, size);
		ASSERT_EQ(positions.size(), rects.size());
		Vector2i extent;
		for (int i = 0; i < count; i++) {
			EXPECT_GE(positions[i].x, 0);
			EXPECT_GE(positions[i].y, 0);
			extent = extent.max(positions[i] + rects[i]);
			for (int j = 0; j < i; j++) {
				const bool apart = positions[i].x + rects[i].x <= positions[j].x || positions[j].x + rects[j].x <= positions[i].x ||
						positions[i].y + rects[i].y <= positions[j].y || positions[j].y + rects[j].y <= positions[i].y;
				EXPECT_TRUE(apart) << "rectangles " << j << " and " << i << " overlap";
			}
		}
		EXPECT_EQ(size, extent) << "the size is the true extent";
	}
}

TEST(Geometry2D, MakeAtlasRefusalsLeaveTheOutputsUntouched) {
	struct Case {
		const char *name;
		Vector<Vector2i> rects;
		const char *error;
	};
	const Case cases[] = {
		{ "empty list", Vector<Vector2i>(), "Condition \"p_rects.is_empty()\" is true." },
		{ "zero width", sizes({ Vector2i(4, 4), Vector2i(0, 4) }), "Condition \"p_rects[i].width <= 0\" is true." },
		{ "negative height", sizes({ Vector2i(4, -1) }), "Condition \"p_rects[i].height <= 0\" is true." },
		// In list order: the height of the first rectangle is checked before the width of the second.
		{ "first fault wins", sizes({ Vector2i(4, 0), Vector2i(0, 4) }), "Condition \"p_rects[i].height <= 0\" is true." },
		{ "wider than any strip", sizes({ Vector2i(4097, 1) }), "Condition \"widest > ATLAS_MAX_STRIP_WIDTH\" is true." },
		// Two full-width rectangles must stack past the 32-bit range.
		{ "too tall to stack", sizes({ Vector2i(4096, 0x40000001), Vector2i(4096, 0x40000001) }), "Condition \"results.is_empty()\" is true." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Vector<Vector2i> positions = sizes({ Vector2i(7, 7) });
		Vector2i size(9, 9);
		ErrorCapture capture;
		Geometry2D::make_atlas(c.rects, positions, size);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].function, "Geometry2D::make_atlas");
		ASSERT_EQ(positions.size(), 1);
		EXPECT_EQ(positions[0], Vector2i(7, 7));
		EXPECT_EQ(size, Vector2i(9, 9));
	}
}

TEST(Geometry2D, MakeAtlasTallStacksDropOnlyTheCandidatesThatOverflow) {
	// Stacked in one column they pass the 32-bit range; side by side they fit.
	Vector<Vector2i> positions;
	Vector2i size;
	ErrorCapture capture;
	Geometry2D::make_atlas(sizes({ Vector2i(1, 0x40000001), Vector2i(1, 0x40000001) }), positions, size);
	EXPECT_TRUE(capture.errors.empty());
	ASSERT_EQ(positions.size(), 2);
	EXPECT_EQ(positions[0], Vector2i(0, 0));
	EXPECT_EQ(positions[1], Vector2i(1, 0));
	EXPECT_EQ(size, Vector2i(2, 0x40000001));
}

TEST(Geometry2D, BooleanOperationsOnPolygons) {
	const Vector<Vector2> a = square(0, 0, 2);
	const Vector<Vector2> b = square(1, 1, 2);
	struct Case {
		Geometry2D::PolyBooleanOperation operation;
		double area;
		int64_t paths;
	};
	const Case cases[] = {
		{ Geometry2D::OPERATION_UNION, 7.0, 1 },
		{ Geometry2D::OPERATION_DIFFERENCE, 3.0, 1 },
		{ Geometry2D::OPERATION_INTERSECTION, 1.0, 1 },
		{ Geometry2D::OPERATION_XOR, 6.0, 2 },
		// Anything else counts as a union.
		{ Geometry2D::PolyBooleanOperation(17), 7.0, 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.operation));
		const Vector<Vector<Vector2>> result = Geometry2D::_boolean_operation(c.operation, a, reversed(b));
		EXPECT_EQ(result.size(), c.paths);
		EXPECT_NEAR(total_area(result), c.area, 1e-5);
	}
	EXPECT_NEAR(total_area(Geometry2D::merge_polygons(a, b)), 7.0, 1e-5);
	EXPECT_NEAR(total_area(Geometry2D::clip_polygons(a, b)), 3.0, 1e-5);
	EXPECT_NEAR(total_area(Geometry2D::intersect_polygons(a, b)), 1.0, 1e-5);
	EXPECT_NEAR(total_area(Geometry2D::exclude_polygons(a, b)), 6.0, 1e-5);
	// Five decimals are kept.
	const Vector<Vector<Vector2>> fine = Geometry2D::intersect_polygons(square(0, 0, 1), square(0.123456f, 0, 1));
	ASSERT_EQ(fine.size(), 1);
	EXPECT_NEAR(total_area(fine), 1.0 - 0.12346, 1e-6);
	// Disjoint polygons have no intersection; unusable input gives nothing.
	EXPECT_EQ(Geometry2D::intersect_polygons(square(0, 0, 1), square(5, 5, 1)).size(), 0);
	EXPECT_EQ(Geometry2D::merge_polygons(poly({ Vector2(0, 0), Vector2(NAN, 0), Vector2(1, 1) }), square(0, 0, 1)).size(), 0);
}

TEST(Geometry2D, PolylinesAgainstAPolygon) {
	// A polyline entering the square 0..10, turning inside, and leaving through the top.
	const Vector<Vector2> line = poly({ Vector2(-5, 5), Vector2(5, 5), Vector2(5, 15) });
	const Vector<Vector2> box = square(0, 0, 10);

	const Vector<Vector<Vector2>> inside = Geometry2D::intersect_polyline_with_polygon(line, box);
	ASSERT_EQ(inside.size(), 1);
	ASSERT_EQ(inside[0].size(), 3);
	// Direction of the output path is the library's business: compare as a set of ends.
	const Vector2 first = inside[0][0];
	const Vector2 last = inside[0][2];
	EXPECT_TRUE((first == Vector2(0, 5) && last == Vector2(5, 10)) || (first == Vector2(5, 10) && last == Vector2(0, 5)));
	EXPECT_EQ(inside[0][1], Vector2(5, 5));

	const Vector<Vector<Vector2>> outside = Geometry2D::clip_polyline_with_polygon(line, box);
	ASSERT_EQ(outside.size(), 2);
	for (const Vector<Vector2> &piece : outside) {
		ASSERT_EQ(piece.size(), 2);
		for (const Vector2 &p : piece) {
			EXPECT_TRUE(p.x <= 0 || p.y >= 10) << p.x << ", " << p.y;
		}
	}
}

TEST(Geometry2D, OffsetPolygonAndPolyline) {
	const Vector<Vector2> box = square(0, 0, 10);
	EXPECT_NEAR(total_area(Geometry2D::offset_polygon(box, 1, Geometry2D::JOIN_MITER)), 144.0, 1e-3);
	EXPECT_NEAR(total_area(Geometry2D::offset_polygon(reversed(box), -1)), 64.0, 1e-3);
	// Round joins at a quarter of the last decimal: very close to the true arcs.
	EXPECT_NEAR(total_area(Geometry2D::offset_polygon(box, 1, Geometry2D::JOIN_ROUND)), 140.0 + M_PI, 1e-3);
	// An unknown join counts as square.
	EXPECT_NEAR(total_area(Geometry2D::offset_polygon(box, 1, Geometry2D::PolyJoinType(9))),
			total_area(Geometry2D::offset_polygon(box, 1, Geometry2D::JOIN_SQUARE)), 1e-6);

	// An unknown end type counts as a polygon.
	EXPECT_NEAR(total_area(Geometry2D::_offset_polypath(box, 1, Geometry2D::JOIN_MITER, Geometry2D::PolyEndType(42))), 144.0, 1e-3);

	const Vector<Vector2> segment = poly({ Vector2(0, 0), Vector2(10, 0) });
	struct Case {
		Geometry2D::PolyEndType end;
		double area;
	};
	const Case cases[] = {
		{ Geometry2D::END_BUTT, 20.0 },
		{ Geometry2D::END_SQUARE, 24.0 },
		{ Geometry2D::END_ROUND, 20.0 + M_PI },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.end));
		const Vector<Vector<Vector2>> result = Geometry2D::offset_polyline(segment, 1, Geometry2D::JOIN_ROUND, c.end);
		ASSERT_EQ(result.size(), 1);
		EXPECT_NEAR(total_area(result), c.area, 1e-3);
	}
	// A closed ring outlined on both sides.
	EXPECT_NEAR(total_area(Geometry2D::offset_polyline(box, 1, Geometry2D::JOIN_MITER, Geometry2D::END_JOINED)), 144.0 - 64.0, 1e-3);

	ErrorCapture capture;
	EXPECT_EQ(Geometry2D::offset_polyline(segment, 1, Geometry2D::JOIN_ROUND, Geometry2D::END_POLYGON).size(), 0);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_end_type == END_POLYGON\" is true. Returning: Vector<Vector<Point2>>()");
	EXPECT_EQ(capture.errors[0].message, "Attempt to offset a polyline like a polygon (use offset_polygon instead).");
	EXPECT_EQ(capture.errors[0].function, "Geometry2D::offset_polyline");
}

TEST(Geometry2D, MergeManyPolygons) {
	Vector<Vector<Vector2>> outlines;
	Vector<Vector<Vector2>> holes;
	outlines.push_back(square(50, 50, 1));
	holes.push_back(square(50, 50, 1));

	// Two overlapping squares, both drawn clockwise: the overlap has winding -2, which non-zero
	// filling counts as inside; the outline comes back counter-clockwise.
	Vector<Vector<Vector2>> overlapping;
	overlapping.push_back(reversed(square(0, 0, 2)));
	overlapping.push_back(reversed(square(1, 1, 2)));
	Geometry2D::merge_many_polygons(overlapping, outlines, holes);
	ASSERT_EQ(outlines.size(), 1);
	EXPECT_EQ(holes.size(), 0);
	EXPECT_NEAR(area(outlines[0]), 7.0, 1e-4);
	EXPECT_EQ(outlines[0].size(), 8);

	// A ring: an outer square and an inner one the other way round.
	Vector<Vector<Vector2>> ring;
	ring.push_back(square(0, 0, 10));
	ring.push_back(reversed(square(3, 3, 4)));
	Geometry2D::merge_many_polygons(ring, outlines, holes);
	ASSERT_EQ(outlines.size(), 1);
	ASSERT_EQ(holes.size(), 1);
	EXPECT_NEAR(area(outlines[0]), 100.0, 1e-4);
	EXPECT_NEAR(area(holes[0]), -16.0, 1e-4);

	// Straight-line and nearly straight vertices are simplified away; two decimals are kept.
	Vector<Vector<Vector2>> bumpy;
	bumpy.push_back(poly({ Vector2(0, 0), Vector2(5, 0.004f), Vector2(10, 0), Vector2(10, 5), Vector2(10, 10), Vector2(0.001f, 10) }));
	Geometry2D::merge_many_polygons(bumpy, outlines, holes);
	ASSERT_EQ(outlines.size(), 1);
	EXPECT_EQ(holes.size(), 0);
	EXPECT_EQ(outlines[0].size(), 4);
	for (const Vector2 &p : outlines[0]) {
		EXPECT_TRUE(p.x == 0 || p.x == 10) << p.x;
		EXPECT_TRUE(p.y == 0 || p.y == 10) << p.y;
	}

	// Nothing in, nothing out (the outputs are still replaced).
	Geometry2D::merge_many_polygons(Vector<Vector<Vector2>>(), outlines, holes);
	EXPECT_EQ(outlines.size(), 0);
	EXPECT_EQ(holes.size(), 0);
}

namespace {

bool is_convex_ccw(const Vector<Vector2> &p_polygon) {
	const int64_t n = p_polygon.size();
	for (int64_t i = 0; i < n; i++) {
		const Vector2 a = p_polygon[i];
		const Vector2 b = p_polygon[(i + 1) % n];
		const Vector2 c = p_polygon[(i + 2) % n];
		if ((double(b.x) - a.x) * (double(c.y) - b.y) - (double(b.y) - a.y) * (double(c.x) - b.x) < -1e-9) {
			return false;
		}
	}
	return true;
}

} // namespace

TEST(Geometry2D, DecomposeIntoConvexParts) {
	// A convex polygon stays one piece.
	const Vector<Vector<Vector2>> whole = Geometry2D::decompose_polygon_in_convex(square(0, 0, 4));
	ASSERT_EQ(whole.size(), 1);
	EXPECT_EQ(whole[0].size(), 4);
	EXPECT_NEAR(area(whole[0]), 16.0, 1e-6);

	// An L shape given clockwise is turned round first: counter-clockwise convex pieces.
	const Vector<Vector2> l_shape = poly({ Vector2(0, 0), Vector2(4, 0), Vector2(4, 1), Vector2(1, 1), Vector2(1, 4), Vector2(0, 4) });
	for (bool clockwise : { false, true }) {
		SCOPED_TRACE(clockwise);
		const Vector<Vector<Vector2>> parts = Geometry2D::decompose_polygon_in_convex(clockwise ? reversed(l_shape) : l_shape);
		ASSERT_EQ(parts.size(), 2);
		for (const Vector<Vector2> &part : parts) {
			EXPECT_TRUE(is_convex_ccw(part));
			EXPECT_GT(area(part), 0.0);
		}
		EXPECT_NEAR(total_area(parts), 7.0, 1e-6);
	}

	// A square with a square hole (given either way round) is cut around the hole.
	Vector<Vector<Vector2>> outer;
	outer.push_back(square(0, 0, 10));
	for (bool hole_clockwise : { false, true }) {
		SCOPED_TRACE(hole_clockwise);
		Vector<Vector<Vector2>> holes;
		holes.push_back(hole_clockwise ? reversed(square(4, 4, 2)) : square(4, 4, 2));
		const Vector<Vector<Vector2>> parts = Geometry2D::decompose_many_polygons_in_convex(outer, holes);
		ASSERT_GE(parts.size(), 3);
		for (const Vector<Vector2> &part : parts) {
			EXPECT_TRUE(is_convex_ccw(part));
		}
		EXPECT_NEAR(total_area(parts), 96.0, 1e-4);
	}
}

TEST(Geometry2D, DecomposeFailureIsReported) {
	ErrorCapture capture;
	EXPECT_EQ(Geometry2D::decompose_polygon_in_convex(poly({ Vector2(0, 0), Vector2(1, 0) })).size(), 0);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Convex decomposing failed!");
	EXPECT_EQ(capture.errors[0].function, "Geometry2D::decompose_many_polygons_in_convex");
}

TEST(Geometry2D, TriangulatePolygon) {
	// A square gives two triangles whose indices cover all four corners.
	const Vector<int> tris = Geometry2D::triangulate_polygon(square(0, 0, 2));
	ASSERT_EQ(tris.size(), 6);
	std::vector<int> seen(4, 0);
	for (int i = 0; i < tris.size(); i++) {
		ASSERT_GE(tris[i], 0);
		ASSERT_LT(tris[i], 4);
		seen[tris[i]]++;
	}
	for (int count : seen) {
		EXPECT_GE(count, 1);
	}
	// Too few points, or a self-intersecting outline, give an empty list.
	EXPECT_TRUE(Geometry2D::triangulate_polygon(poly({ Vector2(0, 0), Vector2(1, 0) })).is_empty());
	EXPECT_TRUE(Geometry2D::triangulate_polygon(poly({ Vector2(0, 0), Vector2(2, 2), Vector2(2, 0), Vector2(0, 2) })).is_empty());
}
