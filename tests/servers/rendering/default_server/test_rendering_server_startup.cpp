// The default rendering server started as the run loop starts it, in both thread models: init on
// the headless display server's dummy renderer, frames of force_sync and draw over canvas items
// in an active viewport, freeing, finish; and what calls before init and after finish do.
#include "core/object/callable_method_pointer.h"
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_viewport.h"

#include "tests/servers/rendering/default_server/default_server_test_environment.h"

namespace {

// Runs the default rendering server through a whole life cycle and checks the state it leaves
// behind. Three helpers take a fixture by reference, so the same steps run with and without a
// render thread. One drives a hundred frames over a small 2D and 3D scene, another calls the
// server after it has stopped, and the last calls it before it has started. The fixture supplies
// start, frames and stop, RendererComponents exposes the shared pointers that exist between start
// and stop, and ErrorCapture records the errors the helpers check.
ZN_DEFAULT_SERVER_FIXTURES(RenderingServerStartup)

void startup_hundred_frames(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	// Capturing begins before start, so the loop at the end also sees errors raised during init
	// and finish.
	ErrorCapture capture;
	f.start();
	EXPECT_NE(RendererComponents::renderer, nullptr);
	EXPECT_NE(RendererComponents::canvas_cull, nullptr);
	EXPECT_EQ(RendererComponents::threaded, f.render_thread());
	// The frame count is compared with this baseline, so the check does not depend on where the
	// numbering starts.
	const uint64_t first_frame = RendererComponents::renderer->get_frame_number();

	const RID viewport = server->viewport_create();
	server->viewport_set_size(viewport, 320, 240, 1);
	server->viewport_attach_to_screen(viewport, Rect2(0, 0, 320, 240), 0);
	server->viewport_set_active(viewport, true);
	const RID canvas = server->canvas_create();
	server->viewport_attach_canvas(viewport, canvas);
	LocalVector<RID> items;
	for (int i = 0; i < 16; i++) {
		const RID item = server->canvas_item_create();
		server->canvas_item_set_parent(item, canvas);
		// Rect i covers x from 10 i to 10 i + 8. The largest shift below still keeps it inside the
		// 320 wide viewport: item 15 in frame 95 ends at 150 + 95 + 8 = 253.
		server->canvas_item_add_rect(item, Rect2(float(i) * 10, 0, 8, 8), Color(1, 0, 0), false);
		items.push_back(item);
	}
	const RID mesh = server->mesh_create();
	const RID scenario = server->scenario_create();
	server->viewport_set_scenario(viewport, scenario);
	LocalVector<RID> instances;
	for (int i = 0; i < 16; i++) {
		const RID instance = server->instance_create();
		server->instance_set_base(instance, mesh);
		server->instance_set_scenario(instance, scenario);
		// The mesh has no surfaces, so the custom box gives each instance the bounds that the cull
		// query needs.
		server->instance_set_custom_aabb(instance, AABB(Vector3(), Vector3(1, 1, 1)));
		server->instance_attach_object_instance_id(instance, ObjectID(uint64_t(100 + i)));
		instances.push_back(instance);
	}

	int pre_draws = 0;
	int post_draws = 0;
	auto count_pre = [&]() { pre_draws++; };
	auto count_post = [&]() { post_draws++; };
	// callable_mp needs an Object to bind to, so this wraps a lambda in one. The lambdas hold
	// references to the local counters, which must outlive the connections.
	struct Counter : Object {
		std::function<void()> function;
		void call() { function(); }
	};
	Counter *pre = memnew(Counter);
	Counter *post = memnew(Counter);
	pre->function = count_pre;
	post->function = count_post;
	server->connect("frame_pre_draw", callable_mp(pre, &Counter::call));
	server->connect("frame_post_draw", callable_mp(post, &Counter::call));

	for (int frame = 0; frame < 100; frame++) {
		server->canvas_item_set_transform(items[frame % items.size()], Transform2D(0.0f, Vector2(float(frame), 0)));
		server->instance_set_transform(instances[frame % instances.size()], Transform3D(Basis(), Vector3(float(frame) * 10.0f, 0, 0)));
		f.run_frames(1);
	}
	EXPECT_EQ(pre_draws, 100);
	EXPECT_EQ(post_draws, 100);
	// With a render thread, draw can return before its frame is drawn, so the frame number is read
	// only after this wait.
	server->force_sync();
	EXPECT_EQ(RendererComponents::renderer->get_frame_number(), first_frame + 100);
	// Frame f moved instance f % 16 to x = 10 f; instance 4 last moved in frame 84, to x = 840,
	// and no other instance lies near it.
	const Vector<ObjectID> found = server->instances_cull_aabb(AABB(Vector3(835, -1, -1), Vector3(10, 3, 3)), scenario);
	// A fatal check, because the next line indexes the first result. The expected id 104 is 100 +
	// 4, for instance 4.
	ASSERT_EQ(found.size(), 1);
	EXPECT_EQ(uint64_t(found[0]), 104u);

	// Both signals are disconnected before their targets are deleted, so no connection is left
	// pointing at a freed object.
	server->disconnect("frame_pre_draw", callable_mp(pre, &Counter::call));
	server->disconnect("frame_post_draw", callable_mp(post, &Counter::call));
	memdelete(pre);
	memdelete(post);
	for (const RID &item : items) {
		server->free_rid(item);
	}
	for (const RID &instance : instances) {
		server->free_rid(instance);
	}
	server->free_rid(scenario);
	server->free_rid(mesh);
	server->free_rid(canvas);
	server->free_rid(viewport);
	f.stop();
	EXPECT_EQ(RendererComponents::renderer, nullptr);
	EXPECT_EQ(RendererComponents::canvas_cull, nullptr);
	EXPECT_EQ(RendererComponents::viewport, nullptr);
	// After finish the main thread counts as the server thread again, even if a render thread held
	// that role.
	EXPECT_EQ(server->get_server_thread_id(), Thread::MAIN_ID);
	for (const CapturedError &error : capture.errors) {
		ADD_FAILURE() << error.function << ": " << error.error << " " << error.message;
	}
}

// Uses a RID that was valid while the server ran, then repeats some calls to show that each method
// reports only once after finish.
void startup_calls_after_finish(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	f.start();
	const RID item = server->canvas_item_create();
	server->free_rid(item);
	f.stop();
	// Created after stop, so the count below covers only the late calls.
	ErrorCapture capture;
	// Each of these would reach freed managers if the pointers were left behind.
	EXPECT_EQ(server->canvas_item_create(), RID());
	server->canvas_item_set_visible(item, false);
	server->canvas_item_set_visible(item, true);
	EXPECT_EQ(server->viewport_get_render_target(item), RID());
	EXPECT_EQ(server->mesh_get_surface_count(item), 0);
	server->free_rid(item);
	server->free_rid(item);
	std::vector<std::string> operations;
	for (const CapturedError &error : capture.errors) {
		operations.push_back(error.error);
	}
	// canvas_item_create, canvas_item_set_visible (once for two calls), viewport_get_render_target,
	// mesh_get_surface_count, free_rid (once for two calls).
	EXPECT_EQ(capture.errors.size(), 5u);
	// Errors are kept in call order: the create is at index 0, so the setter's single report is at
	// index 1.
	EXPECT_NE(capture.errors[1].error.find("canvas_item_set_visible"), std::string::npos);
}

void startup_calls_before_init(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	ErrorCapture capture;
	EXPECT_EQ(server->viewport_create(), RID());
	EXPECT_FALSE(server->has_os_feature("s3tc"));
	server->free_rid(RID());
	// The three calls above add up to one error. It is counted before start, so nothing from init
	// or finish enters the total.
	EXPECT_EQ(capture.errors.size(), 1u);
	// A normal start and stop must still work after the early calls.
	f.start();
	f.stop();
}

} // namespace

TEST_F(RenderingServerStartupMainThread, HundredHeadlessFramesLeaveNothingBehind) { startup_hundred_frames(*this); }
TEST_F(RenderingServerStartupRenderThread, HundredHeadlessFramesLeaveNothingBehind) { startup_hundred_frames(*this); }
TEST_F(RenderingServerStartupMainThread, CallsAfterFinishReportOnceAndReachNothing) { startup_calls_after_finish(*this); }
TEST_F(RenderingServerStartupRenderThread, CallsAfterFinishReportOnceAndReachNothing) { startup_calls_after_finish(*this); }
TEST_F(RenderingServerStartupMainThread, CallsBeforeInitReachNothing) { startup_calls_before_init(*this); }
TEST_F(RenderingServerStartupRenderThread, CallsBeforeInitReachNothing) { startup_calls_before_init(*this); }
