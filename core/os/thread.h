// Thread: the engine's handle on one native thread, and the keeper of engine-wide thread ids.
// Every thread that touches the engine gets a 64-bit id on first use; id 1 marks the main thread.
// OS-specific extras (naming, priority, set-up and tear-down) come through hooks the platform installs.
#pragma once

#include "core/typedefs.h"

#include <atomic>
#include <cstdint>
#include <thread>

class String;

class Thread {
public:
	typedef void (*Callback)(void *p_userdata);
	typedef uint64_t ID;

	static constexpr ID UNASSIGNED_ID = 0; // No thread.
	static constexpr ID MAIN_ID = 1; // The thread that start-up marked as the main one.

	enum Priority {
		PRIORITY_LOW,
		PRIORITY_NORMAL,
		PRIORITY_HIGH,
	};

	// There is no stack-size setting: threads get the system's default stack.
	struct Settings {
		Priority priority;
		Settings() :
				priority(PRIORITY_NORMAL) {}
	};

	// Hooks the platform layer installs once at start-up; any of them may be null.
	struct PlatformFunctions {
		Error (*set_name)(const String &p_name) = nullptr; // Names the calling thread.
		void (*set_priority)(Thread::Priority p_priority) = nullptr; // Applied at the start of a new thread.
		void (*init)() = nullptr; // Runs on a new thread before its body.
		void (*wrapper)(Thread::Callback p_callback, void *p_userdata) = nullptr; // Runs the body when set.
		Error (*term)() = nullptr; // Runs on the thread after its body.
	};

private:
	// An atomic boolean with the two exchanges the main-thread mark needs.
	class AtomicMark {
		std::atomic<bool> flag{ false };

	public:
		// True when this call changed the mark from clear to set.
		bool set_if_clear() {
			bool expected = false;
			return flag.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
		}
		// True when this call changed the mark from set to clear.
		bool clear_if_set() {
			bool expected = true;
			return flag.compare_exchange_strong(expected, false, std::memory_order_acq_rel);
		}
		bool is_set() const { return flag.load(std::memory_order_acquire); }
	};

	static PlatformFunctions platform_functions;
	// Last id handed out; the first id a thread receives is therefore 2.
	static std::atomic<ID> id_counter;
	static AtomicMark is_main_thread_assigned;
	// The calling thread's id; UNASSIGNED_ID until the thread first asks for it.
	static inline thread_local ID caller_id = UNASSIGNED_ID;

	ID id = UNASSIGNED_ID;
	std::thread thread;

	static ID _take_next_id() { return id_counter.fetch_add(1, std::memory_order_relaxed) + 1; }
	// Makes the native thread for a new id; false (and no id) when the system refused it.
	bool _spawn(Callback p_callback, void *p_userdata, const Settings &p_settings);
	static void callback(ID p_caller_id, const Settings &p_settings, Callback p_callback, void *p_userdata);

public:
	ZN_INLINE static ID get_caller_id() {
		if (ZN_UNLIKELY(caller_id == UNASSIGNED_ID)) {
			caller_id = _take_next_id();
		}
		return caller_id;
	}
	ZN_INLINE static bool is_main_thread() { return get_caller_id() == MAIN_ID; }
	static constexpr ID get_main_id() { return MAIN_ID; }

	// Marks the calling thread as the main thread (no effect when it already is one). Fatal when
	// another thread holds the mark.
	static void make_main_thread();
	// The main thread gives the mark up and receives a fresh id. Fatal from any other thread.
	static void release_main_thread();

	// Names the calling thread through the platform hook; ERR_UNAVAILABLE without one.
	static Error set_name(const String &p_name);

	// Called once by the platform layer during start-up, before any thread is started.
	static void set_platform_functions(const PlatformFunctions &p_functions);

	// Starts a native thread running p_callback(p_userdata). Returns the new thread's id, or
	// UNASSIGNED_ID (with a report) when this object already runs a thread.
	ID start(Callback p_callback, void *p_userdata, const Settings &p_settings = Settings());
	// As start, but a native thread the system refuses to make is reported and answered with
	// UNASSIGNED_ID (the object stays unstarted) instead of stopping the program. For callers
	// that can go on without the thread, such as threads that scripts ask for.
	ID try_start(Callback p_callback, void *p_userdata, const Settings &p_settings = Settings());
	// Joins the thread; the object can be started again afterwards.
	void wait_to_finish();

	bool is_started() const { return id != UNASSIGNED_ID; }
	ID get_id() const { return id; }

	Thread() = default;
	// A started thread that was never joined is detached: it runs on by itself.
	~Thread();

	Thread(const Thread &) = delete;
	Thread &operator=(const Thread &) = delete;
};
