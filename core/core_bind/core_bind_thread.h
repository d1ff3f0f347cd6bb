// CoreBind::Thread, CoreBind::Mutex and CoreBind::Semaphore: threads and the two primitives to
// coordinate them, for scripts. A Thread runs a Callable with no arguments on a new native thread
// and keeps its result for the thread that waits; it never keeps itself alive through that thread.
#pragma once

#include "core/object/ref_counted.h"
#include "core/os/mutex.h"
#include "core/os/semaphore.h"
#include "core/os/thread.h"
#include "core/variant/callable.h"

#include <atomic>

namespace CoreBind {

class Thread : public RefCounted {
	ZCLASS(Thread, RefCounted);

public:
	enum Priority : int32_t {
		PRIORITY_LOW,
		PRIORITY_NORMAL,
		PRIORITY_HIGH,
		PRIORITY_MAX, // The bound of valid priorities; not a constant scripts see.
	};

private:
	Variant ret; // What the target returned; nil until then, reset by every start.
	// Set by start before the native thread exists; cleared by the body once the target returned
	// (or turned out not to be callable). Written with release order, read with acquire order.
	std::atomic<bool> running{ false };
	Callable target; // Set by start, emptied by wait_to_finish.
	::Thread thread;

	static void _start_func(void *ud);

protected:
	static void _bind_methods();

public:
	Error start(const Callable &p_callable, Priority p_priority = PRIORITY_NORMAL);
	String get_id() const;
	bool is_started() const;
	bool is_alive() const;
	Variant wait_to_finish();

	static void set_thread_safety_checks_enabled(bool p_enabled);
	static bool is_main_thread();

	Thread() = default;
};

class Mutex : public RefCounted {
	ZCLASS(Mutex, RefCounted);

	::Mutex mutex;
	// The holding thread's id (0 while free) and how often it locked: unlock is accepted only from
	// the holder, so a stray unlock cannot release another thread's hold. `depth` is touched by
	// the holder only.
	std::atomic<::Thread::ID> owner{ ::Thread::UNASSIGNED_ID };
	uint32_t depth = 0;

	void _acquired();

protected:
	static void _bind_methods();

public:
	void lock();
	bool try_lock();
	void unlock();

	Mutex() = default;
	// A Mutex dropped by its holder while still locked is released first.
	~Mutex() override;
};

class Semaphore : public RefCounted {
	ZCLASS(Semaphore, RefCounted);

	::Semaphore semaphore;

protected:
	static void _bind_methods();
	// The argument-less form kept for older callers: posts once.
	void _post_bind_compat();

public:
	void wait();
	bool try_wait();
	// Refuses counts of 0 or below, and a count that would carry the total past its 32-bit range.
	void post(int p_count = 1);

	Semaphore() = default;
};

} // namespace CoreBind
