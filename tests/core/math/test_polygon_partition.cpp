// Tests of the polygon partition: the polygon record, hole bridging, ear clipping, the convex
// partition and the minimum-weight triangulation, on fixed cases (including every failure) and
// on random simple polygons whose pieces must be convex and tile the polygon exactly.

#include "core/math/polygon_partition.h"

#include "tests/core/math/polygon_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TPPLPoly make(const std::vector<Vector2> &p_points, bool p_hole = false) {
	TPPLPoly poly;
	poly.init(int32_t(p_points.size()));
	for (size_t i = 0; i < p_points.size(); i++) {
		poly[int32_t(i)] = p_points[i];
	}
	poly.hole = p_hole;
	return poly;
}

std::vector<Vector2> points_of(const TPPLPoly &p_poly) {
	return std::vector<Vector2>(p_poly.points, p_poly.points + p_poly.get_point_count());
}

std::vector<std::vector<Vector2>> pieces_of(const List<TPPLPoly> &p_list) {
	std::vector<std::vector<Vector2>> result;
	for (const TPPLPoly &poly : p_list) {
		result.push_back(points_of(poly));
	}
	return result;
}

const std::vector<Vector2> SQUARE_OUTLINE = { Vector2(0, 0), Vector2(10, 0), Vector2(10, 10), Vector2(0, 10) };
const std::vector<Vector2> L_SHAPE = { Vector2(0, 0), Vector2(2, 0), Vector2(2, 1), Vector2(1, 1), Vector2(1, 2), Vector2(0, 2) };

// Every piece convex and counter-clockwise, inside the outline, and the areas summing to the
// outline's area minus the holes'.
void check_tiling(const std::vector<std::vector<Vector2>> &p_pieces, const std::vector<Vector2> &p_outline, double p_expected_area, bool p_convex, const char *p_what) {
	double sum = 0;
	for (const std::vector<Vector2> &piece : p_pieces) {
		ASSERT_GE(piece.size(), 3u) << p_what;
		const double area = polygon_test::area(piece);
		EXPECT_GT(area, 0) << p_what;
		sum += area;
		if (p_convex) {
			for (size_t i = 0; i < piece.size(); i++) {
				EXPECT_GE(polygon_test::cross(piece[i], piece[(i + 1) % piece.size()], piece[(i + 2) % piece.size()]), 0) << p_what;
			}
		}
		for (size_t i = 0; i < piece.size(); i++) {
			for (size_t k = 0; k < p_outline.size(); k++) {
				EXPECT_FALSE(polygon_test::crosses(piece[i], piece[(i + 1) % piece.size()], p_outline[k], p_outline[(k + 1) % p_outline.size()])) << p_what;
			}
		}
		// The centroid of the first three corners lies inside a convex piece, so inside the outline.
		const double cx = (double(piece[0].x) + piece[1].x + piece[2].x) / 3;
		const double cy = (double(piece[0].y) + piece[1].y + piece[2].y) / 3;
		if (p_convex || piece.size() == 3) {
			EXPECT_TRUE(polygon_test::contains(p_outline, cx, cy)) << p_what;
		}
	}
	EXPECT_NEAR(sum, p_expected_area, std::fabs(p_expected_area) * 1e-6) << p_what;
}

double diagonal_length(const std::vector<std::vector<Vector2>> &p_triangles, const std::vector<Vector2> &p_polygon) {
	auto perimeter = [](const std::vector<Vector2> &p_points) {
		double sum = 0;
		for (size_t i = 0; i < p_points.size(); i++) {
			const double dx = double(p_points[(i + 1) % p_points.size()].x) - p_points[i].x;
			const double dy = double(p_points[(i + 1) % p_points.size()].y) - p_points[i].y;
			sum += std::sqrt(dx * dx + dy * dy);
		}
		return sum;
	};
	double total = 0;
	for (const std::vector<Vector2> &t : p_triangles) {
		total += perimeter(t);
	}
	return (total - perimeter(p_polygon)) / 2;
}

} // namespace

TEST(TPPLPoly, StorageAndOrientation) {
	TPPLPoly poly;
	EXPECT_FALSE(poly.is_valid());
	poly.init(4);
	EXPECT_EQ(poly.get_point_count(), 4);
	EXPECT_EQ(poly[3], Vector2(0, 0));
	EXPECT_EQ(poly.get_orientation(), POLY_NONE);
	poly.set_orientation(POLY_CCW); // No winding: untouched.
	EXPECT_EQ(poly[0], Vector2(0, 0));

	TPPLPoly square = make(SQUARE_OUTLINE);
	square.set_hole(true);
	EXPECT_EQ(square.get_orientation(), POLY_CCW);
	square.set_orientation(POLY_CW);
	EXPECT_EQ(square.get_orientation(), POLY_CW);
	EXPECT_EQ(points_of(square), (std::vector<Vector2>{ Vector2(0, 10), Vector2(10, 10), Vector2(10, 0), Vector2(0, 0) }));
	square.set_orientation(POLY_CW);
	EXPECT_EQ(square[0], Vector2(0, 10));

	const TPPLPoly copy = square;
	square[0] = Vector2(5, 5);
	EXPECT_EQ(copy[0], Vector2(0, 10)); // The copy owns its points.
	EXPECT_TRUE(copy.is_hole());
	square.init(3);
	EXPECT_FALSE(square.is_hole());

	TPPLPoly triangle;
	triangle.make_triangle(Vector2(1, 2), Vector2(3, 4), Vector2(5, 7));
	EXPECT_EQ(points_of(triangle), (std::vector<Vector2>{ Vector2(1, 2), Vector2(3, 4), Vector2(5, 7) }));
	triangle.init(-5);
	EXPECT_EQ(triangle.get_point_count(), 0);
}

TEST(TPPLPartition, FixedCases) {
	TPPLPartition partition;
	// A convex counter-clockwise polygon is returned as one copy.
	List<TPPLPoly> parts;
	ASSERT_EQ(partition.convex_partition(make(SQUARE_OUTLINE), parts), 1);
	EXPECT_EQ(pieces_of(parts), (std::vector<std::vector<Vector2>>{ SQUARE_OUTLINE }));

	// A triangle passes through ear clipping unchanged, in either winding.
	const std::vector<Vector2> cw_triangle = { Vector2(0, 0), Vector2(0, 1), Vector2(1, 0) };
	for (const std::vector<Vector2> &tri : { std::vector<Vector2>{ Vector2(0, 0), Vector2(1, 0), Vector2(0, 1) }, cw_triangle }) {
		List<TPPLPoly> out;
		ASSERT_EQ(partition.triangulate_ear_clipping(make(tri), out), 1);
		EXPECT_EQ(pieces_of(out), (std::vector<std::vector<Vector2>>{ tri }));
		List<TPPLPoly> convex_out;
		ASSERT_EQ(partition.convex_partition(make(tri), convex_out), 1);
		EXPECT_EQ(pieces_of(convex_out), (std::vector<std::vector<Vector2>>{ tri }));
	}

	// The L shape splits into two quadrilaterals.
	List<TPPLPoly> l_parts;
	ASSERT_EQ(partition.convex_partition(make(L_SHAPE), l_parts), 1);
	EXPECT_EQ(pieces_of(l_parts), (std::vector<std::vector<Vector2>>{
										  { Vector2(0, 0), Vector2(2, 0), Vector2(2, 1), Vector2(1, 1) },
										  { Vector2(0, 2), Vector2(0, 0), Vector2(1, 1), Vector2(1, 2) } }));

	// A collinear corner does not make a polygon non-convex.
	const std::vector<Vector2> flat_corner = { Vector2(0, 0), Vector2(2, 0), Vector2(4, 0), Vector2(2, 2) };
	List<TPPLPoly> flat_parts;
	ASSERT_EQ(partition.convex_partition(make(flat_corner), flat_parts), 1);
	EXPECT_EQ(pieces_of(flat_parts), (std::vector<std::vector<Vector2>>{ flat_corner }));
	// ...and never becomes an ear.
	List<TPPLPoly> flat_triangles;
	ASSERT_EQ(partition.triangulate_ear_clipping(make(flat_corner), flat_triangles), 1);
	for (const TPPLPoly &t : flat_triangles) {
		EXPECT_GT(polygon_test::area(points_of(t)), 0);
	}
}

TEST(TPPLPartition, Failures) {
	TPPLPartition partition;
	List<TPPLPoly> out;
	out.push_back(make(SQUARE_OUTLINE)); // Already there: failures leave it alone.
	const TPPLPoly two = make({ Vector2(0, 0), Vector2(1, 0) });
	EXPECT_EQ(partition.triangulate_ear_clipping(two, out), 0);
	EXPECT_EQ(partition.convex_partition(two, out), 0);
	EXPECT_EQ(partition.triangulate_optimal(two, out), 0);
	// A clockwise convex polygon: every corner is reflex, so no ear exists.
	TPPLPoly cw = make(SQUARE_OUTLINE);
	cw.invert();
	EXPECT_EQ(partition.triangulate_ear_clipping(cw, out), 0);
	EXPECT_EQ(partition.convex_partition(cw, out), 0);
	EXPECT_EQ(out.size(), 1);

	// A hole to the right of every outer point has no bridge.
	List<TPPLPoly> with_far_hole;
	with_far_hole.push_back(make(SQUARE_OUTLINE));
	with_far_hole.push_back(make({ Vector2(20, 0), Vector2(20, 5), Vector2(25, 5), Vector2(25, 0) }, true));
	List<TPPLPoly> bridged;
	EXPECT_EQ(partition.remove_holes(with_far_hole, bridged), 0);
	EXPECT_TRUE(bridged.is_empty());

	// A list form keeps the pieces of the polygons before the failing one.
	List<TPPLPoly> list;
	list.push_back(make(L_SHAPE));
	list.push_back(cw);
	List<TPPLPoly> parts;
	EXPECT_EQ(partition.convex_partition(list, parts), 0);
	EXPECT_EQ(parts.size(), 2);
	List<TPPLPoly> triangles;
	EXPECT_EQ(partition.triangulate_ear_clipping(list, triangles), 0);
	EXPECT_EQ(triangles.size(), 4);
}

TEST(TPPLPartition, RemoveHoles) {
	TPPLPartition partition;
	// Without holes the list passes through unchanged and in order.
	List<TPPLPoly> plain;
	plain.push_back(make(L_SHAPE));
	plain.push_back(make(SQUARE_OUTLINE));
	List<TPPLPoly> out;
	ASSERT_EQ(partition.remove_holes(plain, out), 1);
	EXPECT_EQ(pieces_of(out), (std::vector<std::vector<Vector2>>{ L_SHAPE, SQUARE_OUTLINE }));

	// A square hole joins its square outline through one bridge: 4 + 4 + 2 points.
	List<TPPLPoly> with_hole;
	with_hole.push_back(make(SQUARE_OUTLINE));
	with_hole.push_back(make({ Vector2(3, 3), Vector2(3, 7), Vector2(7, 7), Vector2(7, 3) }, true));
	List<TPPLPoly> joined;
	ASSERT_EQ(partition.remove_holes(with_hole, joined), 1);
	ASSERT_EQ(joined.size(), 1);
	EXPECT_FALSE(joined.front()->get().is_hole());
	EXPECT_EQ(points_of(joined.front()->get()), (std::vector<Vector2>{ Vector2(0, 0), Vector2(10, 0), Vector2(10, 10), Vector2(7, 7), Vector2(7, 3), Vector2(3, 3), Vector2(3, 7), Vector2(7, 7), Vector2(10, 10), Vector2(0, 10) }));

	// The list forms bridge first, then cut.
	List<TPPLPoly> parts;
	ASSERT_EQ(partition.convex_partition(with_hole, parts), 1);
	check_tiling(pieces_of(parts), SQUARE_OUTLINE, 100 - 16, true, "square with hole");
	for (const TPPLPoly &part : parts) {
		const std::vector<Vector2> pts = points_of(part);
		const double cx = (double(pts[0].x) + pts[1].x + pts[2].x) / 3;
		const double cy = (double(pts[0].y) + pts[1].y + pts[2].y) / 3;
		EXPECT_FALSE(cx > 3 && cx < 7 && cy > 3 && cy < 7); // Nothing inside the hole.
	}
	List<TPPLPoly> triangles;
	ASSERT_EQ(partition.triangulate_ear_clipping(with_hole, triangles), 1);
	EXPECT_EQ(triangles.size(), 8);
	check_tiling(pieces_of(triangles), SQUARE_OUTLINE, 84, true, "square with hole, triangles");
}

TEST(TPPLPartition, OptimalTriangulation) {
	TPPLPartition partition;
	List<TPPLPoly> triangles;
	ASSERT_EQ(partition.triangulate_optimal(make(L_SHAPE), triangles), 1);
	EXPECT_EQ(triangles.size(), 4);
	check_tiling(pieces_of(triangles), L_SHAPE, 3, true, "L shape");

	// A long thin hexagon: any triangulation needs three diagonals; the best takes the short
	// middle one (length 3) and two of length sqrt(104), none shorter existing.
	const std::vector<Vector2> hexagon = { Vector2(0, 0), Vector2(10, -1), Vector2(20, 0), Vector2(20, 1), Vector2(10, 2), Vector2(0, 1) };
	List<TPPLPoly> hex_triangles;
	ASSERT_EQ(partition.triangulate_optimal(make(hexagon), hex_triangles), 1);
	EXPECT_NEAR(diagonal_length(pieces_of(hex_triangles), hexagon), 3 + 2 * std::sqrt(104.0), 1e-4);
	check_tiling(pieces_of(hex_triangles), hexagon, 40, true, "hexagon");
}

TEST(TPPLPartition, RandomSimplePolygons) {
	TPPLPartition partition;
	std::mt19937 rng(77);
	for (int round = 0; round < 200; round++) {
		const int n = 3 + round % 30;
		const std::vector<Vector2> points = polygon_test::random_simple_polygon(rng, n);
		ASSERT_TRUE(polygon_test::is_simple(points));
		const double area = polygon_test::area(points);
		const TPPLPoly poly = make(points);

		List<TPPLPoly> triangles;
		ASSERT_EQ(partition.triangulate_ear_clipping(poly, triangles), 1) << "round " << round;
		EXPECT_EQ(triangles.size(), n - 2);
		check_tiling(pieces_of(triangles), points, area, true, "ear clipping");

		List<TPPLPoly> parts;
		ASSERT_EQ(partition.convex_partition(poly, parts), 1) << "round " << round;
		EXPECT_LE(parts.size(), n - 2);
		check_tiling(pieces_of(parts), points, area, true, "convex partition");

		List<TPPLPoly> optimal;
		ASSERT_EQ(partition.triangulate_optimal(poly, optimal), 1) << "round " << round;
		EXPECT_EQ(optimal.size(), n - 2);
		check_tiling(pieces_of(optimal), points, area, true, "optimal");
		// No triangulation has shorter diagonals, so neither has the ear-clipped one.
		EXPECT_LE(diagonal_length(pieces_of(optimal), points), diagonal_length(pieces_of(triangles), points) + 1e-3) << "round " << round;
	}
}
