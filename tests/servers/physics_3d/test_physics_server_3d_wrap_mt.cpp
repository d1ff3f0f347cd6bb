// PhysicsServer3DWrapMT over a recording engine: the routing of each kind in both modes, the five
// main-thread-only operations, the awaited soft-body update (every handler call made before it
// returns), the refusal of a waiting call before init, and threads setting and reading body state
// while the main thread ticks.

#include "servers/physics_3d/physics_server_3d_rendering_server_handler.h"
#include "servers/physics_3d/physics_server_3d_wrap_mt.h"

#include "tests/deadlock_watchdog.h"
#include "tests/servers/physics_2d/physics_servers_test_environment.h"
#include "tests/servers/physics_3d/recording_physics_server_3d.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks on which thread each call made through PhysicsServer3DWrapMT reaches the engine, by
// wrapping an engine that records the name and thread of what it runs. Each test builds the pair
// with make_wrap_mt_3d, drives the wrapper from the main thread, from worker threads or from both,
// and then compares results, errors or the recording. Apart from the test of a call made before
// init, the order is init, calls and ticks, finish, then deleting the wrapper. The tests delete
// the wrapper alone and do not touch the engine pointer afterwards.
struct WrapMT3DSetup {
	RecordingPhysicsServer3D *engine;
	PhysicsServer3DWrapMT *wrapper;
};

WrapMT3DSetup make_wrap_mt_3d(bool p_separate_thread) {
	RecordingPhysicsServer3D *engine = memnew(RecordingPhysicsServer3D);
	PhysicsServer3DWrapMT *wrapper = memnew(PhysicsServer3DWrapMT(engine, p_separate_thread));
	return { engine, wrapper };
}

// Joins before returning, so the work may capture the caller's locals by reference and its results
// can be read afterwards without a lock.
void wrap_mt_3d_on_thread(const std::function<void()> &p_work) {
	std::thread thread(p_work);
	thread.join();
}

// A handle made from a plain number; no test creates a body for it.
const RID wrap_mt_3d_body = RID::from_uint64(301);

} // namespace

TEST(PhysicsServer3DWrapMTTest, EachKindIsRoutedByModeAndThread) {
	for (bool separate : { false, true }) {
		SCOPED_TRACE(separate ? "separate thread" : "main thread");
		// Several calls below wait for an answer from another thread, so a routing mistake could
		// hang instead of failing an expectation.
		DeadlockWatchdog watchdog(std::chrono::seconds(20), "the 3D routing");
		WrapMT3DSetup setup = make_wrap_mt_3d(separate);
		PhysicsServer3DWrapMT *wrapper = setup.wrapper;
		RecordingPhysicsServer3D *engine = setup.engine;
		EXPECT_EQ(PhysicsServer3D::get_singleton(), wrapper);
		wrapper->init();
		// Taking the calls also empties the recording, so each count below covers only what ran
		// since the previous take.
		std::vector<RecordedPhysicsCall3D> calls = engine->take_calls();
		ASSERT_EQ(calls.size(), 1u);
		// The thread that ran init is taken as the engine's owner; it is the main thread exactly
		// when no separate thread was asked for.
		const Thread::ID owner = calls[0].thread;
		EXPECT_EQ(owner == Thread::MAIN_ID, !separate);

		// Creations run at once on the calling thread, any thread.
		Thread::ID worker = Thread::UNASSIGNED_ID;
		wrap_mt_3d_on_thread([&]() {
			worker = Thread::get_caller_id();
			wrapper->soft_body_create();
			wrapper->shape_create(PhysicsServer3D::SHAPE_BOX);
		});
		calls = engine->take_calls();
		ASSERT_EQ(calls.size(), 2u);
		// shape_create(SHAPE_BOX) is recorded under the creation call of that one shape type.
		EXPECT_EQ(calls[1].name, "box_shape_create");
		EXPECT_EQ(calls[1].thread, worker);

		// A setter and a getter from the main thread reach the engine on its owner's thread.
		wrapper->soft_body_set_total_mass(wrap_mt_3d_body, 2.0f);
		wrapper->body_set_state(wrap_mt_3d_body, PhysicsServer3D::BODY_STATE_LINEAR_VELOCITY, Vector3(1, 2, 3));
		EXPECT_TRUE(wrapper->body_get_state(wrap_mt_3d_body, PhysicsServer3D::BODY_STATE_LINEAR_VELOCITY) == Variant(Vector3(1, 2, 3)));
		calls = engine->take_calls();
		// The getter must bring back a value, so the engine has run it by now. A count of three
		// shows that the two setters issued before it have run as well.
		ASSERT_EQ(calls.size(), 3u);
		for (const RecordedPhysicsCall3D &call : calls) {
			EXPECT_EQ(call.thread, owner) << call.name;
		}

		// The soft-body update and the exception lists are awaited.
		PhysicsServer3DRenderingServerHandler *handler = memnew(PhysicsServer3DRenderingServerHandler);
		wrapper->soft_body_update_rendering_server(wrap_mt_3d_body, handler);
		List<RID> exceptions;
		wrapper->soft_body_get_collision_exceptions(wrap_mt_3d_body, &exceptions);
		// Both names are expected with no sync in between, so each call must have finished before
		// it returned.
		EXPECT_EQ(engine->take_call_names(), (std::vector<std::string>{ "soft_body_update_rendering_server", "soft_body_get_collision_exceptions" }));
		// Freeing the handler here relies on the update being over; one still queued would use a
		// deleted object.
		memdelete(handler);

		// Off the main thread the five main-thread-only operations are refused.
		std::vector<CapturedError> errors;
		wrap_mt_3d_on_thread([&]() {
			// The capture lives on the worker thread, where the refused calls report their errors.
			ErrorCapture capture;
			PhysicsServer3D::MotionParameters parameters;
			EXPECT_EQ(wrapper->space_get_direct_state(RID()), nullptr);
			EXPECT_TRUE(wrapper->space_get_contacts(RID()).is_empty());
			EXPECT_EQ(wrapper->space_get_contact_count(RID()), 0);
			EXPECT_EQ(wrapper->body_get_direct_state(RID()), nullptr);
			EXPECT_FALSE(wrapper->body_test_motion(RID(), parameters, nullptr));
			// Copied out because the capture ends with this lambda.
			errors = capture.errors;
		});
		ASSERT_EQ(errors.size(), 5u);
		// Errors follow the order of the calls: index 1 is space_get_contacts and index 4 is
		// body_test_motion.
		EXPECT_EQ(errors[1].error, "Condition \"!Thread::is_main_thread()\" is true. Returning: Vector<Vector3>()");
		EXPECT_EQ(errors[4].function, "PhysicsServer3DWrapMT::body_test_motion");
		// A refused call must stop in the wrapper and leave no trace in the engine.
		EXPECT_TRUE(engine->take_calls().empty());

		// A tick: inside the window the main thread's calls are its own.
		wrapper->sync();
		wrapper->flush_queries();
		wrapper->body_set_axis_lock(wrap_mt_3d_body, PhysicsServer3D::BODY_AXIS_ANGULAR_Y, true);
		wrapper->end_sync();
		wrapper->step(1.0f / 60.0f);
		wrapper->finish();
		calls = engine->take_calls();
		ASSERT_GE(calls.size(), 4u);
		// Third in the list, after sync and flush_queries.
		EXPECT_EQ(calls[2].name, "body_set_axis_lock");
		// Holds in the separate-thread mode too: between sync and end_sync the main thread's call
		// runs directly instead of going to the owner.
		EXPECT_EQ(calls[2].thread, Thread::MAIN_ID);
		EXPECT_EQ(calls.back().name, "finish");
		EXPECT_EQ(wrapper->get_process_info(PhysicsServer3D::INFO_COLLISION_PAIRS), 11);
		memdelete(wrapper);
	}
}

TEST(PhysicsServer3DWrapMTTest, AWaitingCallBeforeInitIsRefused) {
	WrapMT3DSetup setup = make_wrap_mt_3d(true);
	{
		ErrorCapture capture;
		// With a separate thread requested but not started, nobody could answer, and waiting would
		// hang. The wrapper returns the default value and reports one error instead.
		EXPECT_EQ(setup.wrapper->soft_body_get_total_mass(wrap_mt_3d_body), 0.0f);
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	// finish has to return even though init was not called.
	setup.wrapper->finish();
	memdelete(setup.wrapper);
}

TEST(PhysicsServer3DWrapMTTest, ThreadsSetAndReadBodiesWhileTheMainThreadTicks) {
	for (bool separate : { false, true }) {
		SCOPED_TRACE(separate ? "separate thread" : "main thread");
		DeadlockWatchdog watchdog(std::chrono::seconds(60), "threads and ticks");
		WrapMT3DSetup setup = make_wrap_mt_3d(separate);
		PhysicsServer3DWrapMT *wrapper = setup.wrapper;
		wrapper->init();
		constexpr int thread_count = 8;
		std::atomic<int> done{ 0 };
		std::atomic<int> mismatches{ 0 };
		std::vector<std::thread> threads;
		for (int t = 0; t < thread_count; t++) {
			threads.emplace_back([&, t]() {
				// Each thread has a body of its own, 3000 to 3007, so a read can only return what
				// the same thread has just written. Another value would mean that a getter
				// overtook its setter.
				const RID body = RID::from_uint64(3000 + t);
				for (int i = 0; i < 200; i++) {
					wrapper->body_set_state(body, PhysicsServer3D::BODY_STATE_LINEAR_VELOCITY, Vector3(t, i, 0));
					if (!(wrapper->body_get_state(body, PhysicsServer3D::BODY_STATE_LINEAR_VELOCITY) == Variant(Vector3(t, i, 0)))) {
						mismatches++;
					}
					wrapper->is_flushing_queries();
				}
				done++;
			});
		}
		int ticks = 0;
		// Runs at least 1000 ticks and goes on until all the workers have counted themselves done.
		// Joining earlier would stop the ticks while a worker might still be waiting on a call.
		while (ticks < 1000 || done < thread_count) {
			wrapper->sync();
			wrapper->flush_queries();
			// A main-thread-only operation inside the sync window; space_get_contact_count below
			// is another one, made after the step.
			wrapper->body_get_direct_state(wrap_mt_3d_body);
			wrapper->end_sync();
			wrapper->step(1.0f / 60.0f);
			wrapper->space_get_contact_count(RID());
			ticks++;
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
		EXPECT_EQ(mismatches, 0);
		wrapper->finish();
		setup.engine->take_calls();
		memdelete(wrapper);
	}
}
