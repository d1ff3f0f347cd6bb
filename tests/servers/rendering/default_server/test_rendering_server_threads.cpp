// The default rendering server's thread models and frame: which thread is the server thread, the
// order of queued and direct calls, force_sync from any thread, draw off the main thread, the
// frame-drawn callables (a callable that registers again runs after the next frame, not in the
// same step), freeing, the change counter and the test cube; each in both thread models where it
// applies.
#include "core/object/callable_method_pointer.h"
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/storage/texture_storage.h"

#include "tests/servers/rendering/default_server/default_server_test_environment.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

ZN_DEFAULT_SERVER_FIXTURES(RenderingServerThreads)

// Records what it is called with, and on which thread.
struct ThreadsProbe : Object {
	std::mutex lock;
	std::vector<std::string> events;
	std::vector<Thread::ID> threads;
	RenderingServer *server = nullptr;
	int again_left = 0;

	void mark(const String &p_event) {
		std::lock_guard<std::mutex> guard(lock);
		events.push_back(p_event.utf8().get_data());
		threads.push_back(Thread::get_caller_id());
	}
	void first() { mark("first"); }
	void second() { mark("second"); }
	void third() { mark("third"); }
	void pre_draw() { mark("pre_draw"); }
	void post_draw() { mark("post_draw"); }
	// A frame-drawn callable that registers itself again each time it runs.
	void again() {
		mark("again");
		if (again_left-- > 0) {
			server->request_frame_drawn_callback(callable_mp(this, &ThreadsProbe::again));
		}
	}
	void takes_one(int) {}
	std::vector<std::string> take() {
		std::lock_guard<std::mutex> guard(lock);
		std::vector<std::string> taken = events;
		events.clear();
		threads.clear();
		return taken;
	}
};

void threads_server_thread_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	EXPECT_TRUE(server->is_on_render_thread()); // Not started: the main thread.
	f.start();
	EXPECT_EQ(server->is_on_render_thread(), !f.render_thread());
	bool on_worker = true;
	std::thread worker([&]() { on_worker = server->is_on_render_thread(); });
	worker.join();
	EXPECT_FALSE(on_worker);
	f.stop();
	EXPECT_TRUE(server->is_on_render_thread());
}

void threads_order_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	ThreadsProbe *probe = memnew(ThreadsProbe);
	f.start();
	std::thread worker([&]() {
		server->call_on_render_thread(callable_mp(probe, &ThreadsProbe::first));
		server->call_on_render_thread(callable_mp(probe, &ThreadsProbe::second));
	});
	worker.join();
	// The worker's calls run before the main thread's next call, in their order.
	server->call_on_render_thread(callable_mp(probe, &ThreadsProbe::third));
	server->force_sync();
	EXPECT_EQ(probe->events, (std::vector<std::string>{ "first", "second", "third" }));
	for (Thread::ID id : probe->threads) {
		EXPECT_EQ(id, server->get_server_thread_id());
	}
	if (f.render_thread()) {
		EXPECT_NE(server->get_server_thread_id(), Thread::MAIN_ID);
	}
	f.stop();
	memdelete(probe);
}

void threads_draw_off_main_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	ThreadsProbe *probe = memnew(ThreadsProbe);
	f.start();
	server->connect("frame_pre_draw", callable_mp(probe, &ThreadsProbe::pre_draw));
	server->force_sync();
	const uint64_t frame = RendererComponents::renderer->get_frame_number();
	RendererComponents::change_count.store(3);
	ErrorCapture capture;
	std::thread worker([&]() { server->draw(true, 0.0); });
	worker.join();
	server->force_sync();
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!Thread::is_main_thread()\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Manually triggering the draw function from the RenderingServer can only be done on the main thread. Call this function from the main thread or use call_deferred().");
	EXPECT_EQ(RendererComponents::change_count.load(), 3);
	EXPECT_EQ(RendererComponents::renderer->get_frame_number(), frame);
	EXPECT_TRUE(probe->take().empty());
	server->disconnect("frame_pre_draw", callable_mp(probe, &ThreadsProbe::pre_draw));
	f.stop();
	memdelete(probe);
}

void threads_post_draw_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	ThreadsProbe *probe = memnew(ThreadsProbe);
	probe->server = server;
	f.start();
	server->connect("frame_post_draw", callable_mp(probe, &ThreadsProbe::post_draw));
	probe->again_left = 2;
	server->request_frame_drawn_callback(callable_mp(probe, &ThreadsProbe::again));
	server->request_frame_drawn_callback(callable_mp(probe, &ThreadsProbe::first));
	// A callable that cannot be called: reported, and the others still run.
	server->request_frame_drawn_callback(callable_mp(probe, &ThreadsProbe::takes_one));
	ErrorCapture capture;
	f.run_frames(1);
	// The callable registered again during the step waits for the next frame.
	EXPECT_EQ(probe->take(), (std::vector<std::string>{ "again", "first", "post_draw" }));
	int reported = 0;
	for (const CapturedError &error : capture.errors) {
		reported += error.error.rfind("Error calling frame drawn function: ", 0) == 0 ? 1 : 0;
	}
	EXPECT_EQ(reported, 1);
	f.run_frames(1);
	EXPECT_EQ(probe->take(), (std::vector<std::string>{ "again", "post_draw" }));
	f.run_frames(2);
	EXPECT_EQ(probe->take(), (std::vector<std::string>{ "again", "post_draw", "post_draw" }));
	// Callables and the signal run on the main thread in both models.
	server->request_frame_drawn_callback(callable_mp(probe, &ThreadsProbe::second));
	f.run_frames(1);
	{
		std::lock_guard<std::mutex> guard(probe->lock);
		for (Thread::ID id : probe->threads) {
			EXPECT_EQ(id, Thread::MAIN_ID);
		}
	}
	server->disconnect("frame_post_draw", callable_mp(probe, &ThreadsProbe::post_draw));
	f.stop();
	memdelete(probe);
}

void threads_force_sync_from_worker_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	ThreadsProbe *probe = memnew(ThreadsProbe);
	f.start();
	server->force_sync();
	std::atomic<bool> synced{ false };
	std::thread worker([&]() {
		server->call_on_render_thread(callable_mp(probe, &ThreadsProbe::first));
		server->force_sync();
		synced.store(true);
	});
	if (!f.render_thread()) {
		// The worker waits for the server thread to run the queue; it never runs it itself.
		uint64_t issued = 0;
		uint64_t done = 0;
		uint32_t waiters = 0;
		while (waiters == 0) {
			server->get_command_queue().get_sync_state(issued, done, waiters);
			std::this_thread::yield();
		}
		EXPECT_FALSE(synced.load());
		EXPECT_TRUE(probe->events.empty());
		server->force_sync();
	}
	worker.join();
	EXPECT_TRUE(synced.load());
	EXPECT_EQ(probe->events, (std::vector<std::string>{ "first" }));
	EXPECT_EQ(probe->threads[0], server->get_server_thread_id());
	f.stop();
	memdelete(probe);
}

void threads_render_thread_draw_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	f.start();
	server->force_sync();
	const uint64_t frame = RendererComponents::renderer->get_frame_number();
	// Hold the render thread inside a queued call: draw must return without the frame.
	std::atomic<bool> release{ false };
	struct Holder : Object {
		std::atomic<bool> *release = nullptr;
		void hold() {
			while (!release->load()) {
				std::this_thread::yield();
			}
		}
	};
	Holder *holder = memnew(Holder);
	holder->release = &release;
	server->call_on_render_thread(callable_mp(holder, &Holder::hold));
	server->draw(true, 0.0);
	EXPECT_EQ(RendererComponents::renderer->get_frame_number(), frame);
	release.store(true);
	server->force_sync();
	EXPECT_EQ(RendererComponents::renderer->get_frame_number(), frame + 1);
	MessageQueue::get_singleton()->flush();
	f.stop();
	memdelete(holder);
}

void threads_changes_and_freeing_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	f.start();
	const RID item = server->canvas_item_create();
	f.run_frames(1);
	server->draw(true, 0.0);
	EXPECT_FALSE(server->has_changed());
	// Creates, freeing and result calls that do not count leave the hint alone.
	const RID other = server->canvas_item_create();
	server->free_rid(RID());
	server->free_rid(other);
	EXPECT_EQ(server->canvas_item_get_instance_shader_parameter(item, "x"), Variant());
	EXPECT_FALSE(server->has_changed());
	std::thread worker([&]() { server->canvas_item_set_visible(item, false); });
	worker.join();
	EXPECT_TRUE(server->has_changed());
	f.run_frames(1);

	// free_rid off the server thread returns at once and counts nothing.
	const RID third = server->canvas_item_create();
	server->force_sync();
	RendererComponents::change_count.store(0);
	std::thread freer([&]() { server->free_rid(third); });
	freer.join();
	EXPECT_FALSE(server->has_changed());
	server->force_sync();
	EXPECT_EQ(RendererComponents::canvas_cull == nullptr, false);

	// The test cube is made once.
	const RID cube = server->get_test_cube();
	EXPECT_TRUE(cube.is_valid());
	EXPECT_EQ(server->get_test_cube(), cube);
	EXPECT_EQ(server->mesh_get_surface_count(cube), 1);
	server->free_rid(item);
	f.stop();
}

void threads_create_from_worker_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	f.start();
	RID item;
	std::thread worker([&]() {
		item = server->canvas_item_create();
		server->canvas_item_set_modulate(item, Color(0.5, 0.25, 1));
	});
	worker.join();
	EXPECT_TRUE(item.is_valid());
	server->force_sync();
	const RendererCanvasCull::Item *record = RendererComponents::canvas_cull->canvas_item_owner.get_or_null(item);
	ASSERT_NE(record, nullptr);
	EXPECT_EQ(record->modulate, Color(0.5, 0.25, 1));
	server->free_rid(item);
	f.stop();
}

// The clear colour is set from any thread through the queue; a read answers the last one set.
void threads_clear_color_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	f.start();
	std::thread worker([&]() { server->set_default_clear_color(Color(0.25, 0.5, 0.75)); });
	worker.join();
	EXPECT_EQ(server->get_default_clear_color(), Color(0.25, 0.5, 0.75));
	server->force_sync();
	EXPECT_EQ(RendererComponents::texture_storage->default_clear_color, Color(0.25, 0.5, 0.75));
	f.stop();
}

// On the server thread a create does not run the calls other threads queued; the next forwarded
// call does, before its own.
void threads_create_runs_nothing_pending_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	ThreadsProbe *probe = memnew(ThreadsProbe);
	f.start();
	std::thread worker([&]() { server->call_on_render_thread(callable_mp(probe, &ThreadsProbe::first)); });
	worker.join();
	const RID item = server->canvas_item_create();
	EXPECT_TRUE(probe->events.empty());
	server->canvas_item_set_visible(item, false);
	EXPECT_EQ(probe->events, (std::vector<std::string>{ "first" }));
	server->free_rid(item);
	f.stop();
	memdelete(probe);
}

// With a render thread the main thread's calls are queued too; a result call returns only after
// every call the main thread queued before it has run.
void threads_result_after_queued_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	ThreadsProbe *probe = memnew(ThreadsProbe);
	f.start();
	const RID item = server->canvas_item_create();
	server->call_on_render_thread(callable_mp(probe, &ThreadsProbe::first));
	server->canvas_item_set_instance_shader_parameter(item, "none", 1);
	server->call_on_render_thread(callable_mp(probe, &ThreadsProbe::second));
	// The value the setter queued before it stored.
	EXPECT_EQ(server->canvas_item_get_instance_shader_parameter(item, "none"), Variant(1));
	{
		std::lock_guard<std::mutex> guard(probe->lock);
		EXPECT_EQ(probe->events, (std::vector<std::string>{ "first", "second" }));
	}
	server->free_rid(item);
	f.stop();
	memdelete(probe);
}

} // namespace

TEST_F(RenderingServerThreadsMainThread, ACreateRunsNothingPendingTheNextCallDoes) { threads_create_runs_nothing_pending_test(*this); }
TEST_F(RenderingServerThreadsRenderThread, AResultCallWaitsForTheCallsQueuedBeforeIt) { threads_result_after_queued_test(*this); }
TEST_F(RenderingServerThreadsMainThread, TheClearColorIsSetThroughTheQueue) { threads_clear_color_test(*this); }
TEST_F(RenderingServerThreadsRenderThread, TheClearColorIsSetThroughTheQueue) { threads_clear_color_test(*this); }
TEST_F(RenderingServerThreadsMainThread, TheServerThreadIsTheMainThread) { threads_server_thread_test(*this); }
TEST_F(RenderingServerThreadsRenderThread, TheServerThreadIsThePumpTask) { threads_server_thread_test(*this); }
TEST_F(RenderingServerThreadsMainThread, QueuedCallsRunBeforeTheNextDirectCall) { threads_order_test(*this); }
TEST_F(RenderingServerThreadsRenderThread, QueuedCallsRunBeforeTheNextDirectCall) { threads_order_test(*this); }
TEST_F(RenderingServerThreadsMainThread, DrawOffTheMainThreadIsRefused) { threads_draw_off_main_test(*this); }
TEST_F(RenderingServerThreadsRenderThread, DrawOffTheMainThreadIsRefused) { threads_draw_off_main_test(*this); }
TEST_F(RenderingServerThreadsMainThread, FrameDrawnCallablesRunOnceAfterTheFrame) { threads_post_draw_test(*this); }
TEST_F(RenderingServerThreadsRenderThread, FrameDrawnCallablesRunOnceAfterTheFrame) { threads_post_draw_test(*this); }
TEST_F(RenderingServerThreadsMainThread, ForceSyncFromAWorkerWaitsForTheServerThread) { threads_force_sync_from_worker_test(*this); }
TEST_F(RenderingServerThreadsRenderThread, ForceSyncFromAWorkerWaitsForTheServerThread) { threads_force_sync_from_worker_test(*this); }
TEST_F(RenderingServerThreadsRenderThread, DrawReturnsBeforeTheFrameIsDrawn) { threads_render_thread_draw_test(*this); }
TEST_F(RenderingServerThreadsMainThread, ChangesFreeingAndTheTestCube) { threads_changes_and_freeing_test(*this); }
TEST_F(RenderingServerThreadsRenderThread, ChangesFreeingAndTheTestCube) { threads_changes_and_freeing_test(*this); }
TEST_F(RenderingServerThreadsMainThread, ACreateFromAWorkerIsUsableAtOnce) { threads_create_from_worker_test(*this); }
TEST_F(RenderingServerThreadsRenderThread, ACreateFromAWorkerIsUsableAtOnce) { threads_create_from_worker_test(*this); }
