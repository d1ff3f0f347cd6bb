// PhysicsServer2DWrapMT over a recording engine that notes the thread and order of every call:
// the routing of each kind of operation in both modes from the main thread, the pump task and
// other threads; the life cycle; the refusals that replace hangs (finish inside the sync window,
// sync after finish, a waiting call before init); the main-thread-only operations; and threads
// setting and reading body state while the main thread ticks.

#include "servers/physics_2d/physics_server_2d_wrap_mt.h"

#include "tests/deadlock_watchdog.h"
#include "tests/servers/physics_2d/physics_servers_test_environment.h"
#include "tests/servers/physics_2d/recording_physics_server_2d.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct WrapMT2DSetup {
	RecordingPhysicsServer2D *engine;
	PhysicsServer2DWrapMT *wrapper;
};

WrapMT2DSetup make_wrap_mt_2d(bool p_separate_thread) {
	RecordingPhysicsServer2D *engine = memnew(RecordingPhysicsServer2D);
	PhysicsServer2DWrapMT *wrapper = memnew(PhysicsServer2DWrapMT(engine, p_separate_thread));
	return { engine, wrapper };
}

Thread::ID wrap_mt_2d_on_thread(const std::function<void()> &p_work) {
	Thread::ID id = Thread::UNASSIGNED_ID;
	std::thread thread([&]() {
		id = Thread::get_caller_id();
		p_work();
	});
	thread.join();
	return id;
}

const RID wrap_mt_2d_body = RID::from_uint64(101);

} // namespace

TEST(PhysicsServer2DWrapMTTest, TheWrapperIsTheSingletonAndAPhysicsServer2D) {
	WrapMT2DSetup setup = make_wrap_mt_2d(false);
	EXPECT_EQ(PhysicsServer2D::get_singleton(), setup.wrapper);
	EXPECT_TRUE(setup.wrapper->is_class("PhysicsServer2D"));
	EXPECT_NE(Object::down_cast<PhysicsServer2DWrapMT>(setup.wrapper), nullptr);
	EXPECT_EQ(Object::down_cast<PhysicsServer2DWrapMT>(setup.engine), nullptr);
	memdelete(setup.wrapper);
	EXPECT_EQ(PhysicsServer2D::get_singleton(), nullptr);
}

TEST(PhysicsServer2DWrapMTTest, RoutingWithoutASeparateThread) {
	DeadlockWatchdog watchdog(std::chrono::seconds(20), "the main thread's flushes");
	WrapMT2DSetup setup = make_wrap_mt_2d(false);
	PhysicsServer2DWrapMT *wrapper = setup.wrapper;
	RecordingPhysicsServer2D *engine = setup.engine;

	// Before init every routed call is queued, the main thread's too; creations go through.
	wrapper->body_set_mode(wrap_mt_2d_body, PhysicsServer2D::BODY_MODE_RIGID);
	const Thread::ID worker = wrap_mt_2d_on_thread([&]() { wrapper->body_create(); });
	std::vector<RecordedPhysicsCall2D> calls = engine->take_calls();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].name, "body_create");
	EXPECT_EQ(calls[0].thread, worker);

	wrapper->init();
	EXPECT_EQ(engine->take_call_names(), std::vector<std::string>{ "init" }) << "earlier calls wait for the next flush";

	// A main-thread routed call flushes first, then runs at once on the main thread.
	wrapper->body_set_state(wrap_mt_2d_body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2(1, 2));
	calls = engine->take_calls();
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].name, "body_set_mode");
	EXPECT_EQ(calls[1].name, "body_set_state");
	EXPECT_EQ(calls[1].thread, Thread::MAIN_ID);

	// A worker's setter waits for the main thread; its getter blocks until the main thread flushes.
	wrap_mt_2d_on_thread([&]() { wrapper->body_set_state(wrap_mt_2d_body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2(3, 4)); });
	EXPECT_TRUE(engine->take_calls().empty());
	EXPECT_TRUE(wrapper->body_get_state(wrap_mt_2d_body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY) == Variant(Vector2(3, 4)));
	EXPECT_EQ(engine->take_call_names(), (std::vector<std::string>{ "body_set_state", "body_get_state" }));

	std::atomic<bool> got{ false };
	Variant seen;
	std::thread reader([&]() {
		seen = wrapper->body_get_state(wrap_mt_2d_body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY);
		got = true;
	});
	while (!got) {
		wrapper->sync(); // Runs the reader's queued call on the main thread.
		std::this_thread::yield();
	}
	reader.join();
	EXPECT_TRUE(seen == Variant(Vector2(3, 4)));
	calls = engine->take_calls();
	bool main_ran_get = false;
	for (const RecordedPhysicsCall2D &call : calls) {
		main_ran_get |= call.name == "body_get_state" && call.thread == Thread::MAIN_ID;
	}
	EXPECT_TRUE(main_ran_get);

	// step runs at once and does not flush; the process figures are copied after it.
	wrap_mt_2d_on_thread([&]() { wrapper->body_apply_torque(wrap_mt_2d_body, 1.0f); });
	wrapper->step(0.5f);
	EXPECT_EQ(engine->take_call_names(), (std::vector<std::string>{ "step", "get_process_info", "get_process_info", "get_process_info" }));
	EXPECT_EQ(wrapper->get_process_info(PhysicsServer2D::INFO_ISLAND_COUNT), 12);
	EXPECT_FALSE(wrapper->is_flushing_queries());
	EXPECT_TRUE(engine->take_calls().empty()) << "the two queries do not reach the engine";
	wrapper->sync();
	EXPECT_EQ(engine->take_call_names(), (std::vector<std::string>{ "body_apply_torque", "sync" }));

	wrapper->finish();
	EXPECT_EQ(engine->take_call_names(), std::vector<std::string>{ "finish" });
	memdelete(wrapper);
}

TEST(PhysicsServer2DWrapMTTest, RoutingWithASeparateThread) {
	DeadlockWatchdog watchdog(std::chrono::seconds(20), "the pump task");
	WrapMT2DSetup setup = make_wrap_mt_2d(true);
	PhysicsServer2DWrapMT *wrapper = setup.wrapper;
	RecordingPhysicsServer2D *engine = setup.engine;

	// Calls queued before init run on the pump task ahead of the engine's init.
	wrapper->body_set_mode(wrap_mt_2d_body, PhysicsServer2D::BODY_MODE_KINEMATIC);
	wrapper->init();
	std::vector<RecordedPhysicsCall2D> calls = engine->take_calls();
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].name, "body_set_mode");
	EXPECT_EQ(calls[1].name, "init");
	const Thread::ID pump = calls[1].thread;
	EXPECT_NE(pump, Thread::MAIN_ID);
	EXPECT_EQ(calls[0].thread, pump);

	// Outside the sync window the main thread's calls run on the pump task.
	wrapper->body_set_state(wrap_mt_2d_body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, 0, 0, 0, 5, 5));
	wrapper->step(1.0f / 60.0f);
	EXPECT_TRUE(wrapper->body_get_state(wrap_mt_2d_body, PhysicsServer2D::BODY_STATE_TRANSFORM) == Variant(Transform2D(0, 0, 0, 0, 5, 5)));
	calls = engine->take_calls();
	ASSERT_FALSE(calls.empty());
	for (const RecordedPhysicsCall2D &call : calls) {
		EXPECT_EQ(call.thread, pump) << call.name;
	}
	EXPECT_EQ(calls.back().name, "body_get_state");

	// Inside the sync window the main thread calls the engine itself; other threads queue.
	wrapper->sync();
	wrapper->flush_queries();
	calls = engine->take_calls();
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].name, "sync");
	EXPECT_EQ(calls[0].thread, Thread::MAIN_ID);
	EXPECT_EQ(calls[1].name, "flush_queries");
	wrap_mt_2d_on_thread([&]() { wrapper->body_set_collision_layer(wrap_mt_2d_body, 4); });
	EXPECT_TRUE(engine->take_calls().empty());
	EXPECT_EQ(wrapper->body_get_collision_layer(wrap_mt_2d_body), 0u);
	calls = engine->take_calls();
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].name, "body_set_collision_layer");
	EXPECT_EQ(calls[0].thread, Thread::MAIN_ID) << "the main thread's direct call ran the queue first";
	// The main-thread-only operations, on the main thread.
	EXPECT_EQ(wrapper->body_get_direct_state(wrap_mt_2d_body), nullptr);
	calls = engine->take_calls();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].thread, Thread::MAIN_ID);
	wrapper->end_sync();
	EXPECT_EQ(engine->take_calls().size(), 1u);

	// Outside the window a main-thread-only call parks the pump task while it runs.
	wrapper->step(1.0f / 60.0f);
	PhysicsServer2D::MotionParameters parameters;
	wrapper->body_test_motion(wrap_mt_2d_body, parameters, nullptr);
	calls = engine->take_calls();
	ASSERT_GE(calls.size(), 2u);
	EXPECT_EQ(calls.back().name, "body_test_motion");
	EXPECT_EQ(calls.back().thread, Thread::MAIN_ID);
	EXPECT_EQ(calls[calls.size() - 2].name, "get_process_info") << "the step ran before the query";

	wrapper->finish();
	calls = engine->take_calls();
	ASSERT_FALSE(calls.empty());
	EXPECT_EQ(calls.back().name, "finish");
	EXPECT_EQ(calls.back().thread, pump);
	// After finish the main thread calls directly.
	wrapper->body_set_space(wrap_mt_2d_body, RID());
	calls = engine->take_calls();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].thread, Thread::MAIN_ID);
	memdelete(wrapper);
}

TEST(PhysicsServer2DWrapMTTest, MainThreadOnlyOperationsRefuseOtherThreads) {
	for (bool separate : { false, true }) {
		SCOPED_TRACE(separate ? "separate thread" : "main thread");
		DeadlockWatchdog watchdog(std::chrono::seconds(20), "the refusals");
		WrapMT2DSetup setup = make_wrap_mt_2d(separate);
		setup.wrapper->init();
		setup.engine->take_calls();
		std::vector<CapturedError> errors;
		wrap_mt_2d_on_thread([&]() {
			ErrorCapture capture;
			int count = 0;
			PhysicsServer2D::MotionParameters parameters;
			EXPECT_FALSE(setup.wrapper->shape_collide(RID(), Transform2D(), Vector2(), RID(), Transform2D(), Vector2(), nullptr, 0, count));
			EXPECT_EQ(setup.wrapper->space_get_direct_state(RID()), nullptr);
			EXPECT_TRUE(setup.wrapper->space_get_contacts(RID()).is_empty());
			EXPECT_EQ(setup.wrapper->space_get_contact_count(RID()), 0);
			EXPECT_EQ(setup.wrapper->body_get_direct_state(RID()), nullptr);
			EXPECT_FALSE(setup.wrapper->body_test_motion(RID(), parameters, nullptr));
			EXPECT_FALSE(setup.wrapper->body_collide_shape(RID(), 0, RID(), Transform2D(), Vector2(), nullptr, 0, count));
			errors = capture.errors;
		});
		const std::vector<std::string> expected = {
			"Condition \"!Thread::is_main_thread()\" is true. Returning: false",
			"Condition \"!Thread::is_main_thread()\" is true. Returning: nullptr",
			"Condition \"!Thread::is_main_thread()\" is true. Returning: Vector<Vector2>()",
			"Condition \"!Thread::is_main_thread()\" is true. Returning: 0",
			"Condition \"!Thread::is_main_thread()\" is true. Returning: nullptr",
			"Condition \"!Thread::is_main_thread()\" is true. Returning: false",
			"Condition \"!Thread::is_main_thread()\" is true. Returning: false",
		};
		ASSERT_EQ(errors.size(), expected.size());
		for (size_t i = 0; i < expected.size(); i++) {
			EXPECT_EQ(errors[i].error, expected[i]);
		}
		EXPECT_EQ(errors[1].function, "PhysicsServer2DWrapMT::space_get_direct_state");
		EXPECT_TRUE(setup.engine->take_calls().empty());
		setup.wrapper->finish();
		memdelete(setup.wrapper);
	}
}

TEST(PhysicsServer2DWrapMTTest, CallsThatWouldHangAreReportedInstead) {
	DeadlockWatchdog watchdog(std::chrono::seconds(20), "a refused call");
	for (bool separate : { false, true }) {
		SCOPED_TRACE(separate ? "separate thread" : "main thread");
		WrapMT2DSetup setup = make_wrap_mt_2d(separate);
		PhysicsServer2DWrapMT *wrapper = setup.wrapper;
		{
			// Before init no thread runs the queue: a waiting call returns the neutral value.
			ErrorCapture capture;
			EXPECT_EQ(wrapper->body_get_collision_mask(wrap_mt_2d_body), 0u);
			List<RID> exceptions;
			wrapper->body_get_collision_exceptions(wrap_mt_2d_body, &exceptions);
			EXPECT_EQ(capture.errors.size(), 2u);
		}
		wrapper->init();
		wrapper->sync();
		if (separate) {
			// Inside the window the pump task starts no flush, so it would never stop.
			ErrorCapture capture;
			wrapper->finish();
			EXPECT_EQ(capture.errors.size(), 1u) << "finish inside the sync window";
		}
		wrapper->end_sync();
		wrapper->finish();
		{
			ErrorCapture capture;
			wrapper->sync();
			EXPECT_EQ(capture.errors.size(), separate ? 1u : 0u) << "sync after finish";
		}
		setup.engine->take_calls();
		memdelete(wrapper);
	}
}

TEST(PhysicsServer2DWrapMTTest, ThreadsSetAndReadBodiesWhileTheMainThreadTicks) {
	for (bool separate : { false, true }) {
		SCOPED_TRACE(separate ? "separate thread" : "main thread");
		DeadlockWatchdog watchdog(std::chrono::seconds(60), "threads and ticks");
		WrapMT2DSetup setup = make_wrap_mt_2d(separate);
		PhysicsServer2DWrapMT *wrapper = setup.wrapper;
		wrapper->init();
		constexpr int thread_count = 8;
		std::atomic<int> done{ 0 };
		std::atomic<int> mismatches{ 0 };
		std::vector<std::thread> threads;
		for (int t = 0; t < thread_count; t++) {
			threads.emplace_back([&, t]() {
				const RID body = RID::from_uint64(1000 + t);
				for (int i = 0; i < 200; i++) {
					wrapper->body_set_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2(t, i));
					if (!(wrapper->body_get_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY) == Variant(Vector2(t, i)))) {
						mismatches++;
					}
					wrapper->body_create();
					wrapper->get_process_info(PhysicsServer2D::INFO_ACTIVE_OBJECTS);
				}
				done++;
			});
		}
		int ticks = 0;
		while (ticks < 1000 || done < thread_count) {
			wrapper->sync();
			wrapper->flush_queries();
			wrapper->body_set_state(wrap_mt_2d_body, PhysicsServer2D::BODY_STATE_SLEEPING, false);
			wrapper->end_sync();
			wrapper->step(1.0f / 60.0f);
			ticks++;
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
		EXPECT_EQ(mismatches, 0) << "each thread reads back what it wrote before";
		wrapper->finish();
		setup.engine->take_calls();
		memdelete(wrapper);
	}
}

TEST(PhysicsServer2DWrapMTTest, FinishDuringTraffic) {
	for (bool separate : { false, true }) {
		SCOPED_TRACE(separate ? "separate thread" : "main thread");
		DeadlockWatchdog watchdog(std::chrono::seconds(30), "finish during traffic");
		WrapMT2DSetup setup = make_wrap_mt_2d(separate);
		PhysicsServer2DWrapMT *wrapper = setup.wrapper;
		wrapper->init();
		std::atomic<bool> stop{ false };
		std::vector<std::thread> threads;
		for (int t = 0; t < 4; t++) {
			threads.emplace_back([&, t]() {
				// A queue that other threads fill faster than the engine drains it never ends its
				// flush (calls queued meanwhile join it), so the traffic is paced.
				while (!stop) {
					wrapper->body_apply_central_impulse(RID::from_uint64(2000 + t), Vector2(1, 0));
					wrapper->body_create();
					std::this_thread::sleep_for(std::chrono::microseconds(20));
				}
			});
		}
		for (int tick = 0; tick < 20; tick++) {
			wrapper->sync();
			wrapper->end_sync();
			wrapper->step(1.0f / 60.0f);
		}
		wrapper->finish();
		stop = true;
		for (std::thread &thread : threads) {
			thread.join();
		}
		// Calls queued after finish run at the main thread's next routed call.
		wrapper->body_set_mode(wrap_mt_2d_body, PhysicsServer2D::BODY_MODE_STATIC);
		std::vector<RecordedPhysicsCall2D> calls = setup.engine->take_calls();
		ASSERT_FALSE(calls.empty());
		EXPECT_EQ(calls.back().name, "body_set_mode");
		memdelete(wrapper);
	}
}
