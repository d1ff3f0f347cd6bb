// PhysicsServerPump: the pump task, the sync window and the waits of the threaded wrappers.
#include "servers/physics_2d/physics_server_pump.h"

#include "core/errors/error_macros.h"
#include "core/object/worker_thread_pool.h"
#include "core/string/ustring.h"

void PhysicsServerPump::claim_pump_thread(int64_t p_task) {
	loop_task.store(p_task, std::memory_order_release);
	direct_thread.store(Thread::get_caller_id(), std::memory_order_release);
}

void PhysicsServerPump::request_stop() {
	stop_requested.store(true, std::memory_order_release);
}

void PhysicsServerPump::open_sync_window() {
	sync_window_open.store(true, std::memory_order_release);
}

void PhysicsServerPump::park() {
	pump_parked.store(true, std::memory_order_release);
	pump_parked.notify_all();
	pump_parked.wait(true, std::memory_order_acquire);
}

bool PhysicsServerPump::can_wait() const {
	CHECK_FAIL_V_MSG(direct_thread.load(std::memory_order_acquire) == Thread::UNASSIGNED_ID, false,
			"A physics call that waits for its result was made before the server's init: no thread would run it.");
	return true;
}

bool PhysicsServerPump::hold_pump() {
	if (!separate_thread || loop_task.load(std::memory_order_acquire) == -1 || sync_window_open.load(std::memory_order_acquire) ||
			stop_requested.load(std::memory_order_acquire)) {
		return false;
	}
	call_queue.enqueue_command(this, &PhysicsServerPump::park);
	pump_parked.wait(false, std::memory_order_acquire);
	return true;
}

void PhysicsServerPump::release_pump() {
	pump_parked.store(false, std::memory_order_release);
	pump_parked.notify_all();
}

void PhysicsServerPump::run_loop() {
	WorkerThreadPool *pool = WorkerThreadPool::get_singleton();
	while (!stop_requested.load(std::memory_order_acquire)) {
		pool->yield();
		if (!sync_window_open.load(std::memory_order_acquire)) {
			pump_flushing.store(true, std::memory_order_release);
			call_queue.execute_pending();
			pump_flushing.store(false, std::memory_order_release);
			pump_flushing.notify_all();
		}
	}
}

void PhysicsServerPump::_start_pump(const Callable &p_pump_loop, const String &p_description) {
	WorkerThreadPool *pool = WorkerThreadPool::get_singleton();
	CHECK_NULL(pool);
	const int64_t task = pool->add_task(p_pump_loop, true, p_description, true);
	call_queue.attach_pump_task(task);
	call_queue.enqueue_command(this, &PhysicsServerPump::claim_pump_thread, task);
}

bool PhysicsServerPump::_begin_sync() {
	if (!separate_thread) {
		call_queue.execute_pending();
		return true;
	}
	// After finish no pump task is left to open the window.
	CHECK_FAIL_V_MSG(finished.load(std::memory_order_acquire), false, "sync was called after finish: the physics server no longer steps.");
	CHECK_FAIL_V_MSG(loop_task.load(std::memory_order_acquire) == -1, false, "sync was called before init: no pump task runs yet.");
	call_queue.enqueue_command_and_wait(this, &PhysicsServerPump::open_sync_window);
	// The flush that opened the window may still run calls queued behind it by other threads;
	// the engine is the main thread's only once that flush has ended.
	pump_flushing.wait(true, std::memory_order_acquire);
	return true;
}

bool PhysicsServerPump::_begin_finish() {
	// With the window open the pump task starts no flush, so it would never see the stop request.
	CHECK_FAIL_V_MSG(sync_window_open.load(std::memory_order_acquire), false, "finish was called inside the sync window; call end_sync first.");
	CHECK_FAIL_V_MSG(finished.load(std::memory_order_acquire), false, "finish was called twice.");
	return true;
}

void PhysicsServerPump::_end_finish() {
	call_queue.enqueue_command(this, &PhysicsServerPump::request_stop);
	const int64_t task = loop_task.load(std::memory_order_acquire);
	if (task != -1) {
		WorkerThreadPool::get_singleton()->wait_for_task_completion(task);
		loop_task.store(-1, std::memory_order_release);
	}
	direct_thread.store(Thread::MAIN_ID, std::memory_order_release);
	finished.store(true, std::memory_order_release);
}
