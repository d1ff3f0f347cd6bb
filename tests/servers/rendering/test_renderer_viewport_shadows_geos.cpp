// The directional-shadow sweep of a viewport against GEOS: the swept polygon of the clip rectangle
// (the listed examples, and random sweeps against the convex hull GEOS builds), and which occluders
// it selects (random rectangles under random transforms, and whole draws, against GEOS
// intersects), away from touching cases.
#include "servers/rendering/renderer_viewport.h"

#include "tests/error_capture.h"
#include "tests/servers/rendering/canvas_test_support.h"

#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <cstdarg>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace viewport_shadows_geos_test {

// Checks the swept clip polygon and the occluder choice of a directional shadow against the same
// answers worked out with GEOS. Points from the renderer go through ShadowsGeos::polygon to become
// GEOS geometries, which are then compared by area, by symmetric difference or by the three-way
// answer of meets. The first test uses fixed numbers, the next two use seeded random input on the
// static helpers, and the last draws a real viewport and reads the occluders recorded by the
// render fixture. Geometries belong to the context that made them, so each test destroys them
// while its ShadowsGeos is still alive.
void shadows_geos_message(const char *, void *) {}

// One GEOS context for a test.
class ShadowsGeos {
public:
	GEOSContextHandle_t handle;
	ShadowsGeos() {
		handle = GEOS_init_r();
		GEOSContext_setNoticeMessageHandler_r(handle, shadows_geos_message, nullptr);
		GEOSContext_setErrorMessageHandler_r(handle, shadows_geos_message, nullptr);
	}
	~ShadowsGeos() { GEOS_finish_r(handle); }

	// Builds a closed ring, which GEOS requires: one slot more than there are points, with the
	// modulo putting the first point in again at the end. Four corners thus give five coordinates.
	// The list must not be empty, since its size is the divisor. The ring takes over the sequence
	// and the polygon takes over the ring, so the caller has just the returned geometry to
	// destroy.
	GEOSGeometry *polygon(const std::vector<Vector2> &p_points) const {
		GEOSCoordSequence *seq = GEOSCoordSeq_create_r(handle, uint32_t(p_points.size() + 1), 2);
		for (size_t i = 0; i <= p_points.size(); i++) {
			const Vector2 &p = p_points[i % p_points.size()];
			GEOSCoordSeq_setXY_r(handle, seq, uint32_t(i), p.x, p.y);
		}
		return GEOSGeom_createPolygon_r(handle, GEOSGeom_createLinearRing_r(handle, seq), nullptr, 0);
	}
	double area(const GEOSGeometry *p_geometry) const {
		double value = 0;
		GEOSArea_r(handle, p_geometry, &value);
		return value;
	}
	// 1 when they meet with some area, 0 when apart by some distance, -1 when (nearly) touching.
	int meets(const GEOSGeometry *p_a, const GEOSGeometry *p_b, double p_margin) const {
		// Intersects is also true for shapes that share just an edge or a corner, so the shared
		// area decides. With a margin of 0.01, an overlap of 0.005 gives -1 and one of 2 gives 1.
		// The same margin serves as an area here and as a length in the distance check below.
		if (GEOSIntersects_r(handle, p_a, p_b) == 1) {
			GEOSGeometry *both = GEOSIntersection_r(handle, p_a, p_b);
			const double shared = area(both);
			GEOSGeom_destroy_r(handle, both);
			return shared > p_margin ? 1 : -1;
		}
		double distance = 0;
		GEOSDistance_r(handle, p_a, p_b, &distance);
		return distance > p_margin ? 0 : -1;
	}
	void destroy(GEOSGeometry *p_geometry) const { GEOSGeom_destroy_r(handle, p_geometry); }
};

// Copies just the count of points reported, not the whole eight-slot buffer; the slots after it
// hold no part of the polygon.
std::vector<Vector2> sweep(const Rect2 &p_rect, const Vector2 &p_direction, float p_reach) {
	Vector2 polygon[8];
	const int count = RendererViewport::directional_shadow_polygon(p_rect, p_direction, p_reach, polygon);
	return std::vector<Vector2>(polygon, polygon + count);
}

// Goes round the rectangle corner by corner, so that the result can serve directly as a ring.
// Swapping two neighbours would make the outline cross itself.
std::vector<Vector2> rect_corners(const Transform2D &p_xform, const Rect2 &p_rect) {
	return { p_xform.xform(p_rect.position), p_xform.xform(p_rect.position + Vector2(p_rect.size.x, 0)),
		p_xform.xform(p_rect.position + p_rect.size), p_xform.xform(p_rect.position + Vector2(0, p_rect.size.y)) };
}

} // namespace viewport_shadows_geos_test

using namespace viewport_shadows_geos_test;

TEST(RendererViewportShadowsGeosTest, SweptPolygonsOfTheExamples) {
	const Rect2 clip(0, 0, 100, 50);
	// A sweep along an axis still lists six points. Corners (100, 50) and (100, 0) stay in
	// although they lie on the straight edges running from x = 0 to x = 110. The comparison is
	// exact, so the starting point and the winding are fixed as well.
	EXPECT_EQ(sweep(clip, Vector2(1, 0), 10),
			(std::vector<Vector2>{ Vector2(100, 50), Vector2(110, 50), Vector2(110, 0), Vector2(100, 0), Vector2(0, 0), Vector2(0, 50) }));
	// Diagonal: C0 + e, C1 + e, C1, C2, C3, C3 + e.
	const Vector2 d = Vector2(1, 1).normalized();
	const Vector2 e = d * 10.0f;
	// Here e is about (7.07, 7.07). The two corners beside the diagonal, (100, 0) and (0, 50),
	// appear both unmoved and moved, while (100, 50) appears just moved and (0, 0) just unmoved.
	EXPECT_EQ(sweep(clip, d, 10),
			(std::vector<Vector2>{ Vector2(100, 50) + e, Vector2(100, 0) + e, Vector2(100, 0), Vector2(0, 0), Vector2(0, 50), Vector2(0, 50) + e }));
	// Straight down: four points.
	EXPECT_EQ(sweep(clip, Vector2(0, 1), 5).size(), 6u);
	// Without a direction there is nothing to sweep, and the four corners of the rectangle remain.
	EXPECT_EQ(sweep(clip, Vector2(0, 0), 5).size(), 4u);
}

TEST(RendererViewportShadowsGeosTest, RandomSweepsAreTheConvexHullOfBothRectangles) {
	ShadowsGeos geos;
	std::mt19937 rng(57);
	std::uniform_real_distribution<float> coord(-200.0f, 200.0f);
	std::uniform_real_distribution<float> extent(1.0f, 300.0f);
	std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
	std::uniform_real_distribution<float> reach(0.5f, 500.0f);
	for (int n = 0; n < 500; n++) {
		const Rect2 clip(coord(rng), coord(rng), extent(rng), extent(rng));
		const float a = angle(rng);
		const Vector2 direction(std::cos(a), std::sin(a));
		const float r = reach(rng);
		const std::vector<Vector2> polygon = sweep(clip, direction, r);
		SCOPED_TRACE(n);
		ASSERT_GE(polygon.size(), 4u);
		ASSERT_LE(polygon.size(), 6u);

		GEOSGeometry *ours = geos.polygon(polygon);
		ASSERT_EQ(GEOSisValid_r(geos.handle, ours), 1);
		// The eight corners, four at rest and four moved by direction * r, are only a carrier of
		// points for the hull. Strung together as one ring they may cross themselves, so that
		// polygon is never measured itself.
		std::vector<Vector2> both = rect_corners(Transform2D(), clip);
		for (const Vector2 &p : rect_corners(Transform2D(0, direction * r), clip)) {
			both.push_back(p);
		}
		GEOSGeometry *points = geos.polygon(both);
		GEOSGeometry *hull = GEOSConvexHull_r(geos.handle, points);
		const double hull_area = geos.area(hull);
		// The tolerance grows with the hull, since the corners are rounded to float and areas here
		// range from a few units to many thousands. Equal areas alone would also fit a misplaced
		// polygon, which is why the symmetric difference follows.
		EXPECT_NEAR(geos.area(ours), hull_area, 1e-4 * hull_area);
		// Same region: nothing of either lies outside the other.
		GEOSGeometry *difference = GEOSSymDifference_r(geos.handle, ours, hull);
		EXPECT_LT(geos.area(difference), 1e-4 * hull_area);
		geos.destroy(difference);
		geos.destroy(hull);
		geos.destroy(points);
		geos.destroy(ours);
	}
}

TEST(RendererViewportShadowsGeosTest, OccluderSelectionAgreesWithIntersects) {
	ShadowsGeos geos;
	std::mt19937 rng(1057);
	std::uniform_real_distribution<float> coord(-300.0f, 400.0f);
	std::uniform_real_distribution<float> extent(0.5f, 80.0f);
	std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
	std::uniform_real_distribution<float> scale(0.25f, 3.0f);
	const Rect2 clip(0, 0, 320, 180);
	int taken = 0;
	int left = 0;
	for (int n = 0; n < 3000; n++) {
		const float a = angle(rng);
		// The reach runs from 0.25 * 60 = 15 to 3 * 60 = 180 units.
		const std::vector<Vector2> polygon = sweep(clip, Vector2(std::cos(a), std::sin(a)), scale(rng) * 60.0f);
		const Rect2 bounds(coord(rng) * 0.1f, coord(rng) * 0.1f, extent(rng), extent(rng));
		Transform2D placement(angle(rng), Vector2(coord(rng), coord(rng)));
		placement.scale_basis(Vector2(scale(rng), scale(rng)));
		GEOSGeometry *sweep_geometry = geos.polygon(polygon);
		GEOSGeometry *occluder = geos.polygon(rect_corners(placement, bounds));
		const int expected = geos.meets(sweep_geometry, occluder, 1e-2);
		geos.destroy(occluder);
		geos.destroy(sweep_geometry);
		if (expected < 0) {
			continue;
		}
		SCOPED_TRACE(n);
		// GEOS compared both shapes in canvas space, with the rectangle's corners transformed. The
		// renderer gets the untransformed rectangle and the inverse placement instead. The
		// placement is scaled, so the inverse has to be the affine one.
		EXPECT_EQ(RendererViewport::polygon_touches_local_rect(polygon.data(), int(polygon.size()), placement.affine_inverse(), bounds), expected == 1);
		(expected == 1 ? taken : left)++;
	}
	// Both answers are well represented, so the check means something.
	EXPECT_GT(taken, 500);
	EXPECT_GT(left, 500);
}

TEST(RendererViewportShadowsGeosTest, DrawnDirectionalShadowsTakeTheIntersectingOccluders) {
	ShadowsGeos geos;
	CanvasCullFixtureState state;
	RendererViewport viewports;
	const RID viewport = make_test_viewport(viewports, 200, 120);
	const RID canvas = state.make_canvas();
	viewports.viewport_attach_canvas(viewport, canvas);
	RendererCanvasCull &cull = state.cull;

	const RID light = cull.canvas_light_allocate();
	cull.canvas_light_initialize(light);
	cull.canvas_light_set_mode(light, RenderingServerEnums::CANVAS_LIGHT_MODE_DIRECTIONAL);
	cull.canvas_light_set_shadow_enabled(light, true);
	cull.canvas_light_set_directional_distance(light, 90.0f);
	cull.canvas_light_attach_to_canvas(light, canvas);

	const RID shape = cull.canvas_occluder_polygon_allocate();
	cull.canvas_occluder_polygon_initialize(shape);
	Vector<Vector2> outline;
	for (const Vector2 &p : { Vector2(-6, -3), Vector2(9, -3), Vector2(9, 5), Vector2(-6, 5) }) {
		outline.push_back(p);
	}
	cull.canvas_occluder_polygon_set_shape(shape, outline, true);
	// The box of the outline above: 9 - (-6) = 15 wide and 5 - (-3) = 8 high. The outline is
	// itself a rectangle, so its box is the exact shape and GEOS can judge it by four corners.
	// Change both together.
	const Rect2 bounds(-6, -3, 15, 8);

	std::mt19937 rng(20257);
	std::uniform_real_distribution<float> coord(-150.0f, 350.0f);
	std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
	std::vector<RID> occluders;
	std::vector<Transform2D> placements;
	for (int i = 0; i < 60; i++) {
		const RID occluder = cull.canvas_light_occluder_allocate();
		cull.canvas_light_occluder_initialize(occluder);
		cull.canvas_light_occluder_set_polygon(occluder, shape);
		const Transform2D placement(angle(rng), Vector2(coord(rng), coord(rng)));
		cull.canvas_light_occluder_set_transform(occluder, placement);
		cull.canvas_light_occluder_attach_to_canvas(occluder, canvas);
		occluders.push_back(occluder);
		placements.push_back(placement);
	}

	// One angle from each quarter turn, so that the sweep leaves the clip rectangle towards a
	// different corner each time.
	for (const float light_angle : { 0.3f, 1.9f, 3.5f, 5.2f }) {
		SCOPED_TRACE(light_angle);
		cull.canvas_light_set_transform(light, Transform2D(light_angle, Vector2(40, 40)));
		// Drop the records of the previous angle, so that the single shadow expected below is the
		// one from this draw.
		state.render.shadows.clear();
		viewports._draw_viewport(viewports.viewport_owner.get_or_null(viewport));
		ASSERT_EQ(state.render.shadows.size(), 1u);
		std::set<RendererCanvasRender::LightOccluderInstance *> chosen(state.render.shadows[0].occluders.begin(), state.render.shadows[0].occluders.end());

		// The light shines along minus its second axis.
		const Vector2 direction = -Transform2D(light_angle, Vector2()).columns[1].normalized();
		// The size repeats that of the viewport and the 90 repeats the light's directional
		// distance; a change to either must be made here too.
		GEOSGeometry *swept = geos.polygon(sweep(Rect2(0, 0, 200, 120), direction, 90.0f));
		int checked = 0;
		for (size_t i = 0; i < occluders.size(); i++) {
			GEOSGeometry *occluder = geos.polygon(rect_corners(placements[i], bounds));
			const int expected = geos.meets(swept, occluder, 1e-2);
			geos.destroy(occluder);
			if (expected < 0) {
				continue;
			}
			checked++;
			EXPECT_EQ(chosen.count(cull.canvas_light_occluder_owner.get_or_null(occluders[i])) == 1, expected == 1) << i;
		}
		// At most nine of the sixty occluders may be dropped as nearly touching at each angle.
		EXPECT_GT(checked, 50);
		geos.destroy(swept);
	}
	viewports.free(viewport);
}
