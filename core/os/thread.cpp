// Thread: native threads through the C++ standard library, the engine-wide id counter and the
// main-thread mark. Nothing here is platform-specific; the platform's hooks do that part.

#include "core/os/thread.h"

#include "core/object/script_language.h"
#include "core/string/ustring.h"

#include <system_error>

Thread::PlatformFunctions Thread::platform_functions;
std::atomic<Thread::ID> Thread::id_counter{ Thread::MAIN_ID };
Thread::AtomicMark Thread::is_main_thread_assigned;

void Thread::callback(ID p_caller_id, const Settings &p_settings, Callback p_callback, void *p_userdata) {
	caller_id = p_caller_id;
	if (platform_functions.set_priority) {
		platform_functions.set_priority(p_settings.priority);
	}
	if (platform_functions.init) {
		platform_functions.init();
	}
	// Each script language prepares its per-thread state.
	ScriptServer::thread_enter();
	if (platform_functions.wrapper) {
		platform_functions.wrapper(p_callback, p_userdata);
	} else {
		p_callback(p_userdata);
	}
	ScriptServer::thread_exit();
	if (platform_functions.term) {
		platform_functions.term();
	}
}

void Thread::make_main_thread() {
	if (get_caller_id() == MAIN_ID) {
		return;
	}
	FATAL_IF_MSG(!is_main_thread_assigned.set_if_clear(), "A second thread attempted to become the main thread.");
	caller_id = MAIN_ID;
}

void Thread::release_main_thread() {
	FATAL_IF_MSG(caller_id != MAIN_ID, "Trying to release main thread from a thread that isn't main.");
	FATAL_IF(!is_main_thread_assigned.clear_if_set());
	caller_id = _take_next_id();
}

Error Thread::set_name(const String &p_name) {
	if (platform_functions.set_name) {
		return platform_functions.set_name(p_name);
	}
	return ERR_UNAVAILABLE;
}

void Thread::set_platform_functions(const PlatformFunctions &p_functions) {
	platform_functions = p_functions;
}

bool Thread::_spawn(Callback p_callback, void *p_userdata, const Settings &p_settings) {
	// The id is in place before the thread exists: its body may already ask this object about it.
	id = _take_next_id();
	try {
		thread = std::thread(&Thread::callback, id, p_settings, p_callback, p_userdata);
	} catch (const std::system_error &) {
		id = UNASSIGNED_ID;
		return false;
	}
	return true;
}

Thread::ID Thread::start(Callback p_callback, void *p_userdata, const Settings &p_settings) {
	CHECK_FAIL_V_MSG(id != UNASSIGNED_ID, UNASSIGNED_ID, "A Thread object has been re-started without wait_to_finish() having been called on it.");
	CHECK_NULL_V(p_callback, UNASSIGNED_ID);
	// The standard library reports a thread it cannot create with an exception; the engine has no
	// way to go on without the thread it asked for, so that is fatal.
	if (!_spawn(p_callback, p_userdata, p_settings)) {
		FATAL_FAIL_MSG("Could not create a native thread.");
	}
	return id;
}

Thread::ID Thread::try_start(Callback p_callback, void *p_userdata, const Settings &p_settings) {
	CHECK_FAIL_V_MSG(id != UNASSIGNED_ID, UNASSIGNED_ID, "A Thread object has been re-started without wait_to_finish() having been called on it.");
	CHECK_NULL_V(p_callback, UNASSIGNED_ID);
	CHECK_FAIL_V_MSG(!_spawn(p_callback, p_userdata, p_settings), UNASSIGNED_ID, "Could not create a native thread.");
	return id;
}

void Thread::wait_to_finish() {
	CHECK_FAIL_MSG(id == UNASSIGNED_ID, "Attempt of waiting to finish on a thread that was never started.");
	CHECK_FAIL_MSG(id == get_caller_id(), "Threads can't wait to finish on themselves, another thread must wait.");
	try {
		thread.join();
	} catch (const std::system_error &) {
		FATAL_FAIL_MSG("Could not join a native thread.");
	}
	id = UNASSIGNED_ID;
}

Thread::~Thread() {
	if (thread.joinable()) {
		thread.detach();
	}
}
