// The default server's physics-interpolation operations (the switch, the tick, the pre-draw
// step) reaching the canvas culler in both thread models, in order with the transforms sent
// before them, and the canvas parent and identity-transform operations reaching their records.
#include "tests/servers/rendering/default_server/default_server_test_environment.h"

#include "servers/rendering/renderer_canvas_cull.h"

#include <thread>

namespace {

ZN_DEFAULT_SERVER_FIXTURES(RenderingServerInterpolation)

const RendererCanvasCull::Item *interpolation_item_record(RID p_item) {
	return RendererComponents::canvas_cull->canvas_item_owner.get_or_null(p_item);
}

// A switch set before the renderer objects exist is applied to them when the server starts.
void interpolation_switch_before_start_test(DefaultServerFixture &f) {
	f.server->set_physics_interpolation_enabled(true);
	f.start();
	EXPECT_TRUE(RendererComponents::canvas_cull->interpolation_enabled);
	f.server->set_physics_interpolation_enabled(false);
	f.server->force_sync();
	EXPECT_FALSE(RendererComponents::canvas_cull->interpolation_enabled);
	f.stop();
}

// Each tick makes the transforms of the tick before the previous ones; transforms sent from
// another thread before a tick are in place when it runs.
void interpolation_tick_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	f.start();
	const RID item = server->canvas_item_create();
	server->canvas_item_set_interpolated(item, true);
	server->set_physics_interpolation_enabled(true);
	std::thread worker([&]() { server->canvas_item_set_transform(item, Transform2D(0.0f, Vector2(1, 0))); });
	worker.join();
	server->interpolation_tick();
	server->canvas_item_set_transform(item, Transform2D(0.0f, Vector2(5, 0)));
	server->interpolation_pre_draw(true);
	server->force_sync();
	const RendererCanvasCull::Item *record = interpolation_item_record(item);
	ASSERT_NE(record, nullptr);
	EXPECT_EQ(record->xform_prev.get_origin(), Vector2(1, 0));
	EXPECT_EQ(record->xform_curr.get_origin(), Vector2(5, 0));

	server->interpolation_tick();
	server->force_sync();
	EXPECT_EQ(record->xform_prev.get_origin(), Vector2(5, 0)) << "no transform in the last tick: it stands still";

	// With the switch off a tick changes nothing.
	server->set_physics_interpolation_enabled(false);
	server->canvas_item_set_transform(item, Transform2D(0.0f, Vector2(9, 0)));
	server->interpolation_tick();
	server->force_sync();
	EXPECT_EQ(record->xform_curr.get_origin(), Vector2(9, 0));
	EXPECT_EQ(record->xform_prev.get_origin(), Vector2(5, 0)) << "the tick did not run";
	server->free_rid(item);
	f.stop();
}

void interpolation_canvas_parent_and_identity_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	f.start();
	const RID canvas = server->canvas_create();
	const RID parent = server->canvas_create();
	const RID item = server->canvas_item_create();
	server->canvas_set_parent(canvas, parent, 2.5f);
	server->canvas_item_set_use_identity_transform(item, true);
	server->force_sync();
	const RendererCanvasCull::Canvas *record = RendererComponents::canvas_cull->canvas_owner.get_or_null(canvas);
	ASSERT_NE(record, nullptr);
	EXPECT_EQ(record->parent, parent);
	EXPECT_EQ(record->parent_scale, 2.5f);
	EXPECT_TRUE(interpolation_item_record(item)->use_identity_transform);

	server->canvas_set_parent(canvas, RID(), 1.0f);
	server->canvas_item_set_use_identity_transform(item, false);
	server->force_sync();
	EXPECT_FALSE(record->parent.is_valid());
	EXPECT_EQ(record->parent_scale, 1.0f);
	EXPECT_FALSE(interpolation_item_record(item)->use_identity_transform);
	server->free_rid(item);
	server->free_rid(parent);
	server->free_rid(canvas);
	f.stop();
}

TEST_F(RenderingServerInterpolationMainThread, ASwitchSetBeforeStartIsApplied) { interpolation_switch_before_start_test(*this); }
TEST_F(RenderingServerInterpolationRenderThread, ASwitchSetBeforeStartIsApplied) { interpolation_switch_before_start_test(*this); }
TEST_F(RenderingServerInterpolationMainThread, TicksMoveCurrentTransformsToPrevious) { interpolation_tick_test(*this); }
TEST_F(RenderingServerInterpolationRenderThread, TicksMoveCurrentTransformsToPrevious) { interpolation_tick_test(*this); }
TEST_F(RenderingServerInterpolationMainThread, CanvasParentAndIdentityTransformReachTheirRecords) { interpolation_canvas_parent_and_identity_test(*this); }
TEST_F(RenderingServerInterpolationRenderThread, CanvasParentAndIdentityTransformReachTheirRecords) { interpolation_canvas_parent_and_identity_test(*this); }

} // namespace
