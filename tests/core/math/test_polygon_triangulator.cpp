// Tests of the ear-clipping triangulator: fixed cases (windings, collinear and flat triangles,
// the square, a self-intersecting polygon, too few points), the strict and relaxed tests, and
// random simple polygons whose triangles must tile them exactly.

#include "core/math/polygon_triangulator.h"

#include "tests/core/math/polygon_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Vector<Vector2> make(std::initializer_list<Vector2> p_points) {
	Vector<Vector2> result;
	for (const Vector2 &p : p_points) {
		result.push_back(p);
	}
	return result;
}

std::vector<int> to_std(const Vector<int> &p_indices) {
	return std::vector<int>(p_indices.ptr(), p_indices.ptr() + p_indices.size());
}

} // namespace

TEST(PolygonTriangulator, FixedCases) {
	struct Case {
		const char *name;
		Vector<Vector2> polygon;
		bool success;
		std::vector<int> indices;
	};
	const Case cases[] = {
		{ "empty", {}, false, {} },
		{ "two points", make({ Vector2(0, 0), Vector2(1, 0) }), false, {} },
		{ "counter-clockwise triangle", make({ Vector2(0, 0), Vector2(1, 0), Vector2(0, 1) }), true, { 2, 0, 1 } },
		{ "clockwise triangle", make({ Vector2(0, 0), Vector2(0, 1), Vector2(1, 0) }), true, { 0, 2, 1 } },
		// Zero area: reverse order; the strict pass refuses every candidate, the relaxed pass takes
		// the first.
		{ "collinear", make({ Vector2(0, 0), Vector2(1, 0), Vector2(2, 0) }), true, { 0, 2, 1 } },
		{ "flat triangle", make({ Vector2(0, 0), Vector2(1, 0), Vector2(0, 0.000004f) }), true, { 2, 0, 1 } },
		{ "square", make({ Vector2(0, 0), Vector2(2, 0), Vector2(2, 2), Vector2(0, 2) }), true, { 3, 0, 1, 1, 2, 3 } },
		{ "clockwise square", make({ Vector2(0, 2), Vector2(2, 2), Vector2(2, 0), Vector2(0, 0) }), true, { 0, 3, 2, 2, 1, 0 } },
		// One triangle is cut before the worker gets stuck.
		{ "self-intersecting", make({ Vector2(0, 0), Vector2(2, 2), Vector2(2, 0), Vector2(0, 2) }), false, { 3, 2, 1 } },
	};
	for (const Case &c : cases) {
		Vector<int> result;
		EXPECT_EQ(PolygonTriangulator::triangulate(c.polygon, result), c.success) << c.name;
		EXPECT_EQ(to_std(result), c.indices) << c.name;
	}
}

TEST(PolygonTriangulator, AppendsToTheCallersList) {
	Vector<int> result;
	result.push_back(99);
	ASSERT_TRUE(PolygonTriangulator::triangulate(make({ Vector2(0, 0), Vector2(1, 0), Vector2(0, 1) }), result));
	EXPECT_EQ(to_std(result), (std::vector<int>{ 99, 2, 0, 1 }));
}

TEST(PolygonTriangulator, SignedArea) {
	EXPECT_FLOAT_EQ(PolygonTriangulator::signed_area(make({ Vector2(0, 0), Vector2(2, 0), Vector2(2, 2), Vector2(0, 2) })), 4.0f);
	EXPECT_FLOAT_EQ(PolygonTriangulator::signed_area(make({ Vector2(0, 2), Vector2(2, 2), Vector2(2, 0), Vector2(0, 0) })), -4.0f);
	EXPECT_FLOAT_EQ(PolygonTriangulator::signed_area(make({ Vector2(0, 0), Vector2(1, 0), Vector2(2, 0) })), 0.0f);
	EXPECT_FLOAT_EQ(PolygonTriangulator::signed_area(make({ Vector2(3, 4) })), 0.0f);
}

TEST(PolygonTriangulator, StrictAndRelaxedTests) {
	const Vector2 a(0, 0), b(4, 0), c(0, 4);
	EXPECT_TRUE(PolygonTriangulator::is_inside_triangle(a, b, c, Vector2(1, 1), true));
	EXPECT_TRUE(PolygonTriangulator::is_inside_triangle(a, b, c, Vector2(1, 1), false));
	// On an edge: inside only for the non-strict test.
	EXPECT_FALSE(PolygonTriangulator::is_inside_triangle(a, b, c, Vector2(2, 0), true));
	EXPECT_TRUE(PolygonTriangulator::is_inside_triangle(a, b, c, Vector2(2, 0), false));
	EXPECT_FALSE(PolygonTriangulator::is_inside_triangle(a, b, c, Vector2(5, 5), false));

	// A corner lying exactly on the candidate's closing edge: blocks the strict pass only.
	const Vector<Vector2> contour = make({ Vector2(0, 0), Vector2(4, 0), Vector2(0, 4), Vector2(2, 2), Vector2(-1, 2) });
	Vector<int> order;
	for (int i = 0; i < 5; i++) {
		order.push_back(i);
	}
	EXPECT_FALSE(PolygonTriangulator::is_ear(contour, 0, 1, 2, 4, order, false));
	EXPECT_TRUE(PolygonTriangulator::is_ear(contour, 0, 1, 2, 4, order, true));
	// A reflex corner is never an ear; a flat one only in the relaxed pass.
	const Vector<Vector2> flat = make({ Vector2(0, 0), Vector2(1, 0), Vector2(2, 0), Vector2(1, 5) });
	Vector<int> flat_order = order;
	flat_order.resize(4);
	EXPECT_FALSE(PolygonTriangulator::is_ear(flat, 0, 1, 2, 4, flat_order, false));
	EXPECT_TRUE(PolygonTriangulator::is_ear(flat, 0, 1, 2, 4, flat_order, true));
	EXPECT_FALSE(PolygonTriangulator::is_ear(flat, 0, 3, 2, 4, flat_order, true));
}

TEST(PolygonTriangulator, CollinearPointsStillTriangulate) {
	// A square with extra points along its edges.
	const Vector<Vector2> polygon = make({ Vector2(0, 0), Vector2(1, 0), Vector2(2, 0), Vector2(2, 1), Vector2(2, 2), Vector2(1, 2), Vector2(0, 2), Vector2(0, 1) });
	Vector<int> result;
	ASSERT_TRUE(PolygonTriangulator::triangulate(polygon, result));
	ASSERT_EQ(result.size(), 3 * 6);
	double sum = 0;
	for (int t = 0; t < 6; t++) {
		sum += polygon_test::cross(polygon[result[3 * t]], polygon[result[3 * t + 1]], polygon[result[3 * t + 2]]) * 0.5;
	}
	EXPECT_NEAR(sum, 4.0, 1e-9);
}

TEST(PolygonTriangulator, RandomSimplePolygonsAreTiled) {
	std::mt19937 rng(2024);
	for (int round = 0; round < 300; round++) {
		const int n = 3 + round % 40;
		std::vector<Vector2> points = polygon_test::random_simple_polygon(rng, n);
		ASSERT_TRUE(polygon_test::is_simple(points));
		if (round % 2) {
			std::reverse(points.begin(), points.end()); // Both windings.
		}
		Vector<Vector2> polygon;
		for (const Vector2 &p : points) {
			polygon.push_back(p);
		}
		Vector<int> result;
		ASSERT_TRUE(PolygonTriangulator::triangulate(polygon, result)) << "round " << round;
		ASSERT_EQ(result.size(), 3 * (n - 2)) << "round " << round;
		const double expected = std::fabs(polygon_test::area(points));
		double sum = 0;
		for (int t = 0; t < n - 2; t++) {
			const Vector2 tri[3] = { polygon[result[3 * t]], polygon[result[3 * t + 1]], polygon[result[3 * t + 2]] };
			// Every triangle turns like the working order, counter-clockwise whatever the input.
			const double doubled = polygon_test::cross(tri[0], tri[1], tri[2]);
			EXPECT_GT(doubled, 0) << "round " << round << " triangle " << t;
			sum += doubled * 0.5;
			EXPECT_TRUE(polygon_test::contains(points, (double(tri[0].x) + tri[1].x + tri[2].x) / 3, (double(tri[0].y) + tri[1].y + tri[2].y) / 3)) << "round " << round;
			for (int e = 0; e < 3; e++) {
				for (int k = 0; k < n; k++) {
					EXPECT_FALSE(polygon_test::crosses(tri[e], tri[(e + 1) % 3], points[k], points[(k + 1) % n])) << "round " << round;
				}
			}
		}
		EXPECT_NEAR(sum, expected, expected * 1e-6) << "round " << round;
	}
}
