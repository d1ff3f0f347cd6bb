// Tests of the viewport manager: records and setters, the drawing order of active viewports, the
// canvas stacking of one viewport's 2D pass, directional shadows, and the guards against parent
// loops, non-finite scales and canvases whose viewport is gone.
#include "servers/rendering/renderer_viewport.h"

#include "tests/error_capture.h"
#include "tests/servers/rendering/canvas_test_support.h"

#include <gtest/gtest.h>

namespace renderer_viewport_test {

namespace RSE = RenderingServerEnums;
using Viewport = RendererViewport::Viewport;

class RendererViewportTest : public ::testing::Test {
protected:
	// Declared before the viewports, so it is destroyed after them. Freeing a viewport detaches it
	// from canvases that live in this state.
	CanvasCullFixtureState state;
	RendererViewport viewports;

	RID make_viewport(int p_width = 100, int p_height = 50) { return make_test_viewport(viewports, p_width, p_height); }
	// Gives null for a RID that is unknown or already freed. The tests use it to read fields that
	// have no getter.
	Viewport *vp(RID p_rid) { return viewports.viewport_owner.get_or_null(p_rid); }

	~RendererViewportTest() override {
		// The list is taken once, before the loop, so freeing records does not disturb the
		// iteration. It also covers viewports that a test left behind.
		for (const RID &rid : viewports.viewport_owner.get_owned_list()) {
			viewports.free(rid);
		}
	}
};

} // namespace renderer_viewport_test

using namespace renderer_viewport_test;

TEST_F(RendererViewportTest, NewViewportHoldsItsDefaults) {
	const RID rid = make_viewport();
	Viewport *record = vp(rid);
	// A null record would crash the checks below, so the test stops here instead of going on.
	ASSERT_NE(record, nullptr);
	EXPECT_EQ(record->self, rid);
	EXPECT_EQ(record->update_mode, RSE::VIEWPORT_UPDATE_WHEN_VISIBLE);
	EXPECT_EQ(record->texture_filter, RSE::CANVAS_ITEM_TEXTURE_FILTER_LINEAR);
	EXPECT_EQ(record->texture_repeat, RSE::CANVAS_ITEM_TEXTURE_REPEAT_DISABLED);
	// -1 means attached to no screen.
	EXPECT_EQ(record->screen, -1);
	EXPECT_EQ(record->size, Size2i(100, 50));
	// Headless: no render target.
	EXPECT_TRUE(record->render_target.is_null());
}

TEST_F(RendererViewportTest, SetterChecksReportTheSpecifiedTexts) {
	const RID rid = make_viewport();
	ErrorCapture capture;
	viewports.viewport_set_size(rid, -1, 5, 1);
	viewports.viewport_set_default_canvas_item_texture_filter(rid, RSE::CANVAS_ITEM_TEXTURE_FILTER_DEFAULT);
	// The first activation is valid and reports nothing. Only the repeated one counts, which makes
	// four errors from the six calls up to the count check.
	viewports.viewport_set_active(rid, true);
	viewports.viewport_set_active(rid, true);
	// 3 lies outside the range of the info types, and a bad type gives -1.
	EXPECT_EQ(viewports.viewport_get_render_info(RID(), RSE::ViewportRenderInfoType(3), RSE::VIEWPORT_RENDER_INFO_OBJECTS_IN_FRAME), -1);
	ASSERT_EQ(capture.errors.size(), 4u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_width < 0 || p_height < 0 || p_view_count < 0\" is true.");
	EXPECT_EQ(capture.errors[1].message, "Viewport does not accept DEFAULT as texture filter (it's the topmost choice already).)");
	EXPECT_EQ(capture.errors[2].message, "Can't make active a Viewport that is already active.");
	EXPECT_EQ(vp(rid)->texture_filter, RSE::CANVAS_ITEM_TEXTURE_FILTER_LINEAR);
	// A valid type with a RID that names no viewport gives 0, so the two kinds of bad request can
	// be told apart by their result.
	EXPECT_EQ(viewports.viewport_get_render_info(RID(), RSE::VIEWPORT_RENDER_INFO_TYPE_VISIBLE, RSE::VIEWPORT_RENDER_INFO_OBJECTS_IN_FRAME), 0);
}

TEST_F(RendererViewportTest, ScaleIsClampedAndNonFiniteScalesRefused) {
	const RID rid = make_viewport();
	// The accepted range is 0.1 … 2: 5 becomes 2, and the 0 below becomes 0.1.
	viewports.viewport_set_scaling_3d_scale(rid, 5.0f);
	EXPECT_EQ(vp(rid)->scaling_3d_scale, 2.0f);
	viewports.viewport_set_scaling_3d_scale(rid, 0.0f);
	EXPECT_FLOAT_EQ(vp(rid)->scaling_3d_scale, 0.1f);
	ErrorCapture capture;
	// NaN fails every comparison, so clamping alone could let it through. Infinity would clamp to
	// 2, yet it is refused as well, and the last good value of 0.1 stays.
	viewports.viewport_set_scaling_3d_scale(rid, NAN);
	viewports.viewport_set_scaling_3d_scale(rid, INFINITY);
	EXPECT_EQ(capture.errors.size(), 2u);
	EXPECT_FLOAT_EQ(vp(rid)->scaling_3d_scale, 0.1f);
}

TEST_F(RendererViewportTest, ChildrenAreOrderedBeforeParents) {
	const RID a = make_viewport();
	const RID b = make_viewport();
	const RID c = make_viewport();
	const RID d = make_viewport();
	// c hangs below a and d below b, while activation runs a, b, c, d. Parents are thus activated
	// first and the result cannot simply be the activation order.
	viewports.viewport_set_parent_viewport(c, a);
	viewports.viewport_set_parent_viewport(d, b);
	for (const RID &rid : { a, b, c, d }) {
		viewports.viewport_set_active(rid, true);
	}
	const LocalVector<Viewport *> order = viewports._order_active_viewports();
	ASSERT_EQ(order.size(), 4u);
	// Children come first so that a parent can show what they drew in the same frame. Within a
	// level the activation order holds: c before d, a before b.
	EXPECT_EQ(order[0], vp(c));
	EXPECT_EQ(order[1], vp(d));
	EXPECT_EQ(order[2], vp(a));
	EXPECT_EQ(order[3], vp(b));
	// A parent loop is never drawn, and the ordering ends.
	viewports.viewport_set_parent_viewport(a, c);
	// a and c now name each other as parent, so neither can be reached from a viewport without a
	// parent. Only b and d are left.
	EXPECT_EQ(viewports._order_active_viewports().size(), 2u);
}

TEST_F(RendererViewportTest, ParentLoopsEndTheEnvironmentAndScreenWalks) {
	const RID a = make_viewport();
	const RID b = make_viewport();
	// Neither viewport has a top, so a walk that stops only at a missing parent would not end.
	viewports.viewport_set_parent_viewport(a, b);
	viewports.viewport_set_parent_viewport(b, a);
	// Both viewports inherit, so the walk finds no decision and the answer falls back to "not
	// disabled". The screen walk likewise falls back to -1.
	EXPECT_FALSE(viewports.viewport_is_environment_disabled(vp(a)));
	EXPECT_EQ(viewports._get_viewport_screen(vp(a)), -1);
	// The setting is made on the parent and asked of the child, so the loop guard must not stop
	// the walk before it has looked at b.
	viewports.viewport_set_environment_mode(b, RSE::VIEWPORT_ENVIRONMENT_DISABLED);
	EXPECT_TRUE(viewports.viewport_is_environment_disabled(vp(a)));
	viewports.viewport_attach_to_screen(b, Rect2(), 3);
	EXPECT_EQ(viewports._get_viewport_screen(vp(a)), 3);
	// Searching by screen matches the viewport that is attached itself. a only reaches screen 3
	// through its parent and is not returned.
	EXPECT_EQ(viewports.viewport_find_by_screen(3), b);
}

TEST_F(RendererViewportTest, CanvasKeysOrderByLayerThenSublayer) {
	const Viewport::CanvasKey key(RID::from_uint64(1), 2, -1);
	// The layer sits in the upper 32 bits and the sublayer is added to it, so a negative sublayer
	// borrows from the layer: 2 × 2^32 - 1 = 8589934591, whose upper half is 1.
	EXPECT_EQ(key.stacking, 2ll * 4294967296ll - 1);
	EXPECT_EQ(key.get_layer(), 1);
	// The layer outweighs the sublayer: 0 × 2^32 + 5 = 5 is less than 2^32 - 5 = 4294967291,
	// although the RIDs are the other way round.
	EXPECT_TRUE(Viewport::CanvasKey(RID::from_uint64(9), 0, 5) < Viewport::CanvasKey(RID::from_uint64(1), 1, -5));
	// With equal stacking the RID decides, so two canvases on the same layer and sublayer still
	// have different keys.
	EXPECT_TRUE(Viewport::CanvasKey(RID::from_uint64(1), 1, 0) < Viewport::CanvasKey(RID::from_uint64(2), 1, 0));
}

TEST_F(RendererViewportTest, CanvasesAreDrawnInStackingOrder) {
	const RID rid = make_viewport();
	const RID low = state.make_canvas();
	const RID mid = state.make_canvas();
	const RID high = state.make_canvas();
	// Attached in neither stacking nor creation order, so the drawing order can only come from the
	// keys set below.
	for (const RID &canvas : { high, low, mid }) {
		viewports.viewport_attach_canvas(rid, canvas);
		const RID item = state.make_item(canvas);
		state.cull.canvas_item_add_rect(item, Rect2(0, 0, 10, 10), Color(1, 1, 1, 1));
	}
	// The keys become -4294967296, -3 and 8589934592. Each canvas is then recognised by a
	// different trait: the low one by its item, the middle one by its modulate, the high one by
	// its transform.
	viewports.viewport_set_canvas_stacking(rid, low, -1, 0);
	viewports.viewport_set_canvas_stacking(rid, mid, 0, -3);
	viewports.viewport_set_canvas_stacking(rid, high, 2, 0);
	viewports.viewport_set_canvas_transform(rid, high, Transform2D(0, Vector2(5, 0)));
	state.cull.canvas_set_modulate(mid, Color(0, 1, 0, 1));
	{
		ErrorCapture capture;
		// A second attachment is refused. The three draws counted below show that it added no
		// entry either.
		viewports.viewport_attach_canvas(rid, low);
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	viewports._draw_viewport(vp(rid));
	ASSERT_EQ(state.render.draws.size(), 3u);
	EXPECT_EQ(state.render.draws[0].items[0], state.item(state.canvas(low)->child_items[0].item->self));
	EXPECT_EQ(state.render.draws[1].modulate, Color(0, 1, 0, 1));
	EXPECT_EQ(state.render.draws[2].transform.get_origin(), Vector2(5, 0));

	// 2D disabled, or two views: nothing is drawn.
	state.render.draws.clear();
	viewports.viewport_set_disable_2d(rid, true);
	viewports._draw_viewport(vp(rid));
	EXPECT_TRUE(state.render.draws.empty());
}

TEST_F(RendererViewportTest, DirectionalShadowsTakeIndicesAndOccluders) {
	const RID rid = make_viewport(100, 50);
	const RID canvas = state.make_canvas();
	viewports.viewport_attach_canvas(rid, canvas);
	RendererCanvasCull &cull = state.cull;
	// Both lights cast shadows on the same canvas, so each needs a shadow index of its own.
	RID lights[2];
	for (RID &light : lights) {
		light = cull.canvas_light_allocate();
		cull.canvas_light_initialize(light);
		cull.canvas_light_set_mode(light, RSE::CANVAS_LIGHT_MODE_DIRECTIONAL);
		cull.canvas_light_set_shadow_enabled(light, true);
		cull.canvas_light_attach_to_canvas(light, canvas);
	}
	const RID poly = cull.canvas_occluder_polygon_allocate();
	cull.canvas_occluder_polygon_initialize(poly);
	Vector<Vector2> shape;
	// Two points and an open outline: a single segment from (10, 10) to (20, 20), well inside the
	// 100 x 50 viewport.
	shape.push_back(Vector2(10, 10));
	shape.push_back(Vector2(20, 20));
	cull.canvas_occluder_polygon_set_shape(poly, shape, false);
	RID occluders[2];
	for (int i = 0; i < 2; i++) {
		occluders[i] = cull.canvas_light_occluder_allocate();
		cull.canvas_light_occluder_initialize(occluders[i]);
		cull.canvas_light_occluder_set_polygon(occluders[i], poly);
		cull.canvas_light_occluder_attach_to_canvas(occluders[i], canvas);
	}
	// The second occluder lies far outside the viewport and its shadow sweep.
	cull.canvas_light_occluder_set_transform(occluders[1], Transform2D(0, Vector2(5000, 5000)));

	viewports._draw_viewport(vp(rid));
	ASSERT_EQ(state.render.shadows.size(), 2u);
	EXPECT_TRUE(state.render.shadows[0].directional);
	EXPECT_EQ(state.render.shadows[0].index, 0);
	EXPECT_EQ(state.render.shadows[1].index, 1);
	// The occluder at (5000, 5000) is culled, and the near one must be the record that is left.
	ASSERT_EQ(state.render.shadows[0].occluders.size(), 1u);
	EXPECT_EQ(state.render.shadows[0].occluders[0], cull.canvas_light_occluder_owner.get_or_null(occluders[0]));
	ASSERT_EQ(state.render.draws.size(), 1u);
	EXPECT_EQ(state.render.draws[0].directional_lights.size(), 2u);
	// Nothing has asked for the distance field yet, so it is not built.
	EXPECT_TRUE(state.render.sdf_calls.empty());

	// A canvas that used the distance field makes the next draw rebuild it from the occluders.
	state.render.report_sdf = true;
	viewports._draw_viewport(vp(rid));
	// The use is only known once the canvases have been drawn, which is too late for the same
	// draw. It is remembered here, and the draw after this one builds the field.
	EXPECT_TRUE(vp(rid)->sdf_active);
	viewports._draw_viewport(vp(rid));
	ASSERT_EQ(state.render.sdf_calls.size(), 1u);
	// Without a texture storage the target's field rectangle is empty: no occluder meets it.
	EXPECT_EQ(state.render.sdf_calls[0].size(), 0u);
}

TEST_F(RendererViewportTest, OnlyViewportsWithTargetsAndSizeAreSelected) {
	const RID thin = make_viewport(1, 100);
	const RID wide = make_viewport(100, 100);
	for (const RID &rid : { thin, wide }) {
		// No target is created in this setup, so an invented one lets the viewports pass the check
		// for a target and leaves the size to decide.
		vp(rid)->render_target = RID::from_uint64(0xABC + rid.get_id());
		viewports.viewport_set_update_mode(rid, RSE::VIEWPORT_UPDATE_ONCE);
		viewports.viewport_set_active(rid, true);
	}
	viewports.draw_all_viewports(false);
	// A pass of 0 means not drawn yet. A viewport one pixel wide is skipped, whatever its height.
	EXPECT_EQ(vp(thin)->last_pass, 0u);
	EXPECT_EQ(vp(wide)->last_pass, 1u);
	// Drawing uses up the "once" mode. The skipped viewport is not checked for it.
	EXPECT_EQ(vp(wide)->update_mode, RSE::VIEWPORT_UPDATE_DISABLED);
	// No storage made these targets, so they are taken out before the fixture frees the viewports.
	vp(thin)->render_target = RID();
	vp(wide)->render_target = RID();
}

TEST_F(RendererViewportTest, FreeingDetachesCanvasesBothWays) {
	const RID rid = make_viewport();
	const RID one = state.make_canvas();
	const RID two = state.make_canvas();
	viewports.viewport_attach_canvas(rid, one);
	viewports.viewport_attach_canvas(rid, two);
	// The viewport must remove itself from each canvas, or the canvases would keep a RID that
	// names nothing.
	EXPECT_TRUE(viewports.free(rid));
	EXPECT_TRUE(state.canvas(one)->viewports.is_empty());
	EXPECT_TRUE(state.canvas(two)->viewports.is_empty());
	// The RID is no longer owned, so a second free is declined and not treated as a match.
	EXPECT_FALSE(viewports.free(rid));
}

TEST_F(RendererViewportTest, CanvasWithAMissingViewportIsStillFreed) {
	const RID rid = make_viewport();
	const RID canvas = state.make_canvas();
	viewports.viewport_attach_canvas(rid, canvas);
	// A viewport entry that names nothing any more.
	state.canvas(canvas)->viewports.insert(RID::from_uint64(424242));
	// Catches whatever is reported about the missing viewport. The test demands no particular
	// text, only that freeing runs to its end.
	ErrorCapture capture;
	EXPECT_TRUE(state.cull.free(canvas));
	EXPECT_EQ(state.cull.canvas_owner.get_rid_count(), 0u);
	// The entry that is still valid must be handled despite the stale one beside it, or this
	// viewport would keep a freed canvas in its map.
	EXPECT_TRUE(vp(rid)->canvas_map.is_empty());
}
