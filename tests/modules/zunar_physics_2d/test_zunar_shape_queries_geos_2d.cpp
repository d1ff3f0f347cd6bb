// Point containment and segment crossings of convex polygons and rectangles against GEOS, on
// random shapes, points and segments (points and crossings near an edge or corner are skipped,
// where the two may round differently).

#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include "core/variant/variant.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Passed to GEOS as both notice and error handler, so nothing is printed. A failed call then shows
// only in its return value, such as the null geometry the test asserts against.
void shape_geos_message(const char *, ...) {}

// Writes the points as a closed WKT ring. The loop runs one step past the end and the modulo
// brings back the first point: four points give five pairs, the last from index 4 % 4 = 0. At
// least one point is required, since an empty list would take a modulo by zero. Nine significant
// digits carry a float through text without loss, so GEOS sees the same corners as the shape.
std::string shape_geos_polygon_wkt(const std::vector<Vector2> &p_points) {
	std::string wkt = "POLYGON((";
	char buffer[96];
	for (size_t i = 0; i <= p_points.size(); i++) {
		const Vector2 &p = p_points[i % p_points.size()];
		std::snprintf(buffer, sizeof(buffer), "%s%.9g %.9g", i ? ", " : "", double(p.x), double(p.y));
		wkt += buffer;
	}
	return wkt + "))";
}

// Owns one reentrant GEOS context. Geometries made with it must be destroyed through the same
// context, and before this object goes away.
class ShapeGeosReference {
public:
	GEOSContextHandle_t geos = GEOS_init_r();
	ShapeGeosReference() {
		GEOSContext_setNoticeHandler_r(geos, shape_geos_message);
		GEOSContext_setErrorHandler_r(geos, shape_geos_message);
	}
	~ShapeGeosReference() { GEOS_finish_r(geos); }
	// The caller owns the returned geometry. The float coordinates widen to double exactly.
	GEOSGeometry *point(const Vector2 &p_point) const { return GEOSGeom_createPointFromXY_r(geos, p_point.x, p_point.y); }
};

// A random convex polygon: the hull of random points, counter-clockwise (positive signed area).
std::vector<Vector2> shape_geos_random_convex(std::mt19937 &p_rng, const ShapeGeosReference &p_ref) {
	std::uniform_real_distribution<float> coord(-10, 10);
	// Draws a new cloud until the hull has at least three corners; collinear points would give a
	// line instead.
	for (;;) {
		std::vector<Vector2> cloud(8);
		for (Vector2 &p : cloud) {
			p = Vector2(coord(p_rng), coord(p_rng));
		}
		// to_string keeps six decimals, so the hull belongs to slightly rounded points. That does
		// no harm, because its corners, read back below, are what both sides of the comparison
		// use.
		std::string wkt = "MULTIPOINT(";
		for (size_t i = 0; i < cloud.size(); i++) {
			wkt += (i ? ", " : "") + std::to_string(cloud[i].x) + " " + std::to_string(cloud[i].y);
		}
		wkt += ")";
		GEOSGeometry *points = GEOSGeomFromWKT_r(p_ref.geos, wkt.c_str());
		GEOSGeometry *hull = GEOSConvexHull_r(p_ref.geos, points);
		std::vector<Vector2> out;
		if (GEOSGeomTypeId_r(p_ref.geos, hull) == GEOS_POLYGON) {
			// The ring and its coordinate sequence belong to the hull, so the corners are copied
			// out before the hull is destroyed.
			const GEOSCoordSequence *seq = GEOSGeom_getCoordSeq_r(p_ref.geos, GEOSGetExteriorRing_r(p_ref.geos, hull));
			unsigned int size = 0;
			GEOSCoordSeq_getSize_r(p_ref.geos, seq, &size);
			// A ring repeats its first coordinate at the end; stopping one early drops the copy,
			// so a square's five coordinates become four corners.
			for (unsigned int i = 0; i + 1 < size; i++) {
				double x, y;
				GEOSCoordSeq_getXY_r(p_ref.geos, seq, i, &x, &y);
				out.emplace_back(float(x), float(y));
			}
		}
		GEOSGeom_destroy_r(p_ref.geos, hull);
		GEOSGeom_destroy_r(p_ref.geos, points);
		if (out.size() < 3) {
			continue;
		}
		// Sums the cross products of neighbouring corners, which is twice the signed area. For
		// (0,0), (1,0), (1,1) the terms are 0, 1 and 0, so the sum is positive and the order
		// stays.
		double area = 0;
		for (size_t i = 0; i < out.size(); i++) {
			const Vector2 &a = out[i];
			const Vector2 &b = out[(i + 1) % out.size()];
			area += double(a.x) * b.y - double(b.x) * a.y;
		}
		if (area < 0) {
			std::reverse(out.begin(), out.end());
		}
		return out;
	}
}

} // namespace

TEST(ZunarShapeGeosTest, ContainmentAndCrossingsMatchGeos) {
	ShapeGeosReference ref;
	std::mt19937 rng(71);
	std::uniform_real_distribution<float> coord(-14, 14);
	int inside_checked = 0;
	int crossings_checked = 0;
	for (int round = 0; round < 60; round++) {
		std::vector<Vector2> polygon;
		std::unique_ptr<ZunarShape2D> shape;
		// Rounds 2, 5, 8 and so on up to 59 use rectangles: 20 of the 60, the other 40 being
		// random hulls.
		if (round % 3 == 2) {
			const Vector2 half(std::uniform_real_distribution<float>(0.5f, 9)(rng), std::uniform_real_distribution<float>(0.5f, 9)(rng));
			auto rect = std::make_unique<ZunarRectangleShape2D>();
			rect->set_data(half);
			polygon = { Vector2(-half.x, -half.y), Vector2(half.x, -half.y), Vector2(half.x, half.y), Vector2(-half.x, half.y) };
			shape = std::move(rect);
		} else {
			polygon = shape_geos_random_convex(rng, ref);
			auto convex = std::make_unique<ZunarConvexPolygonShape2D>();
			PackedVector2Array data;
			for (const Vector2 &p : polygon) {
				data.push_back(p);
			}
			convex->set_data(data);
			shape = std::move(convex);
		}
		GEOSGeometry *geometry = GEOSGeomFromWKT_r(ref.geos, shape_geos_polygon_wkt(polygon).c_str());
		ASSERT_NE(geometry, nullptr);
		GEOSGeometry *outline = GEOSBoundary_r(ref.geos, geometry);
		for (int i = 0; i < 40; i++) {
			const Vector2 p(coord(rng), coord(rng));
			GEOSGeometry *point = ref.point(p);
			double to_edge = 0;
			GEOSDistance_r(ref.geos, point, outline, &to_edge);
			// GEOSContains is false for points on the boundary itself, so the margin also avoids
			// depending on how the shape treats its own edge.
			if (to_edge > 1e-3) {
				EXPECT_EQ(shape->contains_point(p), GEOSContains_r(ref.geos, geometry, point) == 1) << "round " << round << " point " << p.x << ", " << p.y;
				inside_checked++;
			}
			GEOSGeom_destroy_r(ref.geos, point);
		}
		for (int i = 0; i < 40; i++) {
			const Vector2 from(coord(rng), coord(rng));
			const Vector2 to(coord(rng), coord(rng));
			// Only segments starting outside are compared, so the nearest common point is where
			// the segment enters.
			if (shape->contains_point(from)) {
				continue;
			}
			const std::string wkt = "LINESTRING(" + std::to_string(from.x) + " " + std::to_string(from.y) + ", " + std::to_string(to.x) + " " + std::to_string(to.y) + ")";
			GEOSGeometry *segment = GEOSGeomFromWKT_r(ref.geos, wkt.c_str());
			// Rounded through the same text as the segment, so this point matches the start of the
			// line GEOS parsed. The shape gets the unrounded floats; the difference is far below
			// the 2e-3 tolerance.
			GEOSGeometry *start = ref.point(Vector2(std::stof(std::to_string(from.x)), std::stof(std::to_string(from.y))));
			const bool geos_hit = GEOSIntersects_r(ref.geos, segment, outline) == 1;
			Vector2 point, normal;
			const bool hit = shape->intersect_segment(from, to, point, normal);
			// The first crossing: the distance from the start to the outline along the segment.
			GEOSGeometry *crossing = GEOSIntersection_r(ref.geos, segment, geometry);
			// The intersection is taken with the filled polygon, so it is the stretch of the
			// segment inside the shape. Its distance from the start is the entry point, and its
			// length tells a real crossing from a graze.
			double first = 0;
			if (geos_hit && crossing && !GEOSisEmpty_r(ref.geos, crossing)) {
				GEOSDistance_r(ref.geos, start, crossing, &first);
				double length = 0;
				GEOSLength_r(ref.geos, crossing, &length);
				// Grazing a corner or an edge end: the answers may round either way.
				if (length > 1e-3 && first > 1e-3) {
					EXPECT_TRUE(hit) << "round " << round;
					if (hit) {
						EXPECT_NEAR(point.distance_to(from), first, 2e-3) << "round " << round;
						// The normal faces the side the segment came from.
						EXPECT_LT(normal.dot(to - from), 0.0f);
					}
					crossings_checked++;
				}
			} else if (!geos_hit) {
				// With the start outside, a segment that does not touch the outline cannot be
				// inside either, so the shape must report a miss.
				EXPECT_FALSE(hit) << "round " << round;
			}
			if (crossing) {
				GEOSGeom_destroy_r(ref.geos, crossing);
			}
			GEOSGeom_destroy_r(ref.geos, start);
			GEOSGeom_destroy_r(ref.geos, segment);
		}
		GEOSGeom_destroy_r(ref.geos, outline);
		GEOSGeom_destroy_r(ref.geos, geometry);
	}
	// Each loop offers 60 * 40 = 2400 candidates. These floors keep the test from passing because
	// nearly all of them were skipped.
	EXPECT_GT(inside_checked, 1500);
	EXPECT_GT(crossings_checked, 300);
}
