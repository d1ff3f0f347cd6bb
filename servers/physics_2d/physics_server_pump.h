// PhysicsServerPump: the mechanism of the threaded physics-server wrappers (2D and 3D), apart from
// the call table. It owns the queue of calls that may not reach the engine on the calling thread,
// decides per call whether the caller may call the engine directly, runs the optional worker-pool
// pump task that steps the engine and runs the queue, and keeps the life-cycle state. The fields
// that several threads read (the direct thread, the sync window, the stop request) are atomics.
#pragma once

#include "core/os/thread.h"
#include "core/templates/command_queue_mt.h"
#include "core/variant/callable.h"

#include <atomic>

class String;

class PhysicsServerPump {
	CommandQueueMT call_queue;
	const bool separate_thread;

	std::atomic<Thread::ID> direct_thread{ Thread::UNASSIGNED_ID };
	std::atomic<int64_t> loop_task{ -1 };
	std::atomic<bool> stop_requested{ false };
	std::atomic<bool> sync_window_open{ false };
	// True while the pump task runs a flush of the queue; sync waits for it to end.
	std::atomic<bool> pump_flushing{ false };
	// The pump task parked for a main-thread-only call: set by the pump, cleared by the main
	// thread when its call is done.
	std::atomic<bool> pump_parked{ false };
	std::atomic<bool> finished{ false };

	// Queued calls that run on the pump task's thread.
	void claim_pump_thread(int64_t p_task);
	void request_stop();
	void open_sync_window();
	void park();

public:
	CommandQueueMT &queue() { return call_queue; }
	bool is_separate_thread() const { return separate_thread; }
	Thread::ID get_direct_thread() const { return direct_thread.load(std::memory_order_acquire); }
	bool is_sync_window_open() const { return sync_window_open.load(std::memory_order_acquire); }
	int64_t get_loop_task() const { return loop_task.load(std::memory_order_acquire); }

	// The routing rule: true when the caller is the direct thread, or the main thread inside the
	// sync window; the queue's pending calls have then run first.
	bool route_direct() {
		const Thread::ID caller = Thread::get_caller_id();
		if (caller == direct_thread.load(std::memory_order_acquire) || (caller == Thread::MAIN_ID && sync_window_open.load(std::memory_order_acquire))) {
			call_queue.execute_if_pending();
			return true;
		}
		return false;
	}
	// Whether a queued call may wait for its result: some thread will run the queue. Before init
	// no thread does, so the call is reported and refused instead of waiting for ever.
	bool can_wait() const;

	// A main-thread-only call outside the sync window, with a pump task running: parks the pump
	// task between two calls, so that the engine is not stepping or running queued calls while the
	// main thread uses it. Returns whether it parked (then release_pump must follow).
	bool hold_pump();
	void release_pump();
	// hold_pump for a scope.
	struct Hold {
		PhysicsServerPump &pump;
		const bool held;
		explicit Hold(PhysicsServerPump &p_pump) :
				pump(p_pump), held(p_pump.hold_pump()) {}
		~Hold() {
			if (held) {
				pump.release_pump();
			}
		}
	};

	// The pump task's body: sleeps until a push wakes it, then runs the queue (never inside the
	// sync window), until a stop request has run.
	void run_loop();

	// The life cycle; p_pump_loop is a callable that runs run_loop on the wrapper object.
	template <typename S>
	void init(S *p_server, const Callable &p_pump_loop, const String &p_description);
	template <typename S>
	void sync(S *p_server);
	template <typename S>
	void end_sync(S *p_server);
	template <typename S>
	void finish(S *p_server);

	// Runs every pending call on the calling thread (sync without a separate thread).
	void flush() { call_queue.execute_pending(); }

	explicit PhysicsServerPump(bool p_separate_thread) :
			separate_thread(p_separate_thread) {}

private:
	// Non-template halves of the life cycle.
	void _start_pump(const Callable &p_pump_loop, const String &p_description);
	bool _begin_sync();
	bool _begin_finish();
	void _end_finish();
};

template <typename S>
void PhysicsServerPump::init(S *p_server, const Callable &p_pump_loop, const String &p_description) {
	if (!separate_thread) {
		direct_thread.store(Thread::MAIN_ID, std::memory_order_release);
		p_server->init();
		return;
	}
	_start_pump(p_pump_loop, p_description);
	call_queue.enqueue_command_and_wait(p_server, &S::init);
}

template <typename S>
void PhysicsServerPump::sync(S *p_server) {
	if (_begin_sync()) {
		p_server->sync();
	}
}

template <typename S>
void PhysicsServerPump::end_sync(S *p_server) {
	p_server->end_sync();
	if (separate_thread) {
		sync_window_open.store(false, std::memory_order_release);
	}
}

template <typename S>
void PhysicsServerPump::finish(S *p_server) {
	if (!_begin_finish()) {
		return;
	}
	if (!separate_thread) {
		p_server->finish();
		finished.store(true, std::memory_order_release);
		return;
	}
	call_queue.enqueue_command(p_server, &S::finish);
	_end_finish();
}
