// RemoteDebugger: construction and teardown, sending to the peer, routing the client's messages
// to per-thread queues and captures, the "core" and "profiler" captures, pending script reloads
// and the performance profiler. Forwarding is in remote_debugger_output.cpp, the break loop in
// remote_debugger_break.cpp.

#include "core/debugger/remote_debugger.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/debugger/script_debugger.h"
#include "core/io/resource_loader.h"
#include "core/os/os.h"

namespace {

// A limit read from the project settings; start-up defines them, and without a settings store
// the same defaults stand.
int debugger_limit_setting(const char *p_name, int p_default) {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	if (settings && settings->has_setting(p_name)) {
		return int(settings->get_setting_with_override(p_name));
	}
	return p_default;
}

} // namespace

RemoteDebugger::RemoteDebugger(Ref<RemoteDebuggerPeer> p_peer) :
		peer(p_peer) {
	max_chars_per_second = debugger_limit_setting("network/limits/debugger/max_chars_per_second", 32768);
	max_errors_per_second = debugger_limit_setting("network/limits/debugger/max_errors_per_second", 400);
	max_warnings_per_second = debugger_limit_setting("network/limits/debugger/max_warnings_per_second", 400);

	if (Engine::get_singleton()) {
		Object *performance = Engine::get_singleton()->get_singleton_object("Performance");
		if (performance) {
			// bind comes before profiler_enable, which finds the profiler by its registered name
			// and switches on the record that bind left inactive. The Ref keeps alive the object
			// that the record's data pointer names.
			performance_profiler = Ref<PerformanceProfiler>(memnew(PerformanceProfiler(performance)));
			performance_profiler->bind("performance");
			profiler_enable("performance", true, Array());
		}
	}

	// The captures are static functions, so this object travels in the data pointer. "core" gets
	// the messages without a prefix, "profiler" those starting with "profiler:".
	Capture core_capture;
	core_capture.capture = _core_capture;
	core_capture.data = this;
	register_message_capture("core", core_capture);
	Capture profiler_capture;
	profiler_capture.capture = _profiler_capture;
	profiler_capture.data = this;
	register_message_capture("profiler", profiler_capture);

	// Installed after the peer and the limits are set, because the callbacks can receive this
	// object once they are added. The handlers are members, so the destructor must remove them
	// before they disappear.
	phl.callback = _print_handler;
	phl.userdata = this;
	add_print_handler(&phl);
	eh.callback = _error_handler;
	eh.userdata = this;
	add_error_handler(&eh);

	// _poll_messages drops messages for a thread without a queue, so the main thread needs one
	// before the first poll.
	messages.insert(Thread::MAIN_ID, List<Message>());
}

RemoteDebugger::~RemoteDebugger() {
	remove_print_handler(&phl);
	remove_error_handler(&eh);
	// The captures stay registered: deinitialize clears every capture right after this.
}

// Packs the message as name, calling thread's id and data, the same three-part shape
// _poll_messages expects from the client. A failed put is counted and not retried. send_message
// calls this with the mutex held.
Error RemoteDebugger::_send_to_peer(const String &p_message, const Array &p_data) {
	Array msg;
	msg.push_back(p_message);
	msg.push_back(int64_t(Thread::get_caller_id()));
	msg.push_back(p_data);
	const Error err = peer->put_message(msg);
	if (err != OK) {
		n_messages_dropped++;
	}
	return err;
}

void RemoteDebugger::send_message(const String &p_message, const Array &p_args) {
	MutexLock lock(mutex);
	// Without a connection the message is dropped here and does not enter n_messages_dropped.
	if (peer->is_peer_connected()) {
		_send_to_peer(p_message, p_args);
	}
}

// Sorts what the peer has received into the queues of the threads named in the second field,
// whichever thread does the polling. A malformed message is skipped and the rest are still read.
void RemoteDebugger::_poll_messages() {
	ReportSafeLock lock(mutex);
	peer->poll();
	while (peer->has_message()) {
		Array cmd = peer->get_message();
		CHECK_CONTINUE(cmd.size() != 3);
		CHECK_CONTINUE(cmd[0].get_type() != Variant::STRING);
		CHECK_CONTINUE(cmd[1].get_type() != Variant::INT);
		CHECK_CONTINUE(cmd[2].get_type() != Variant::ARRAY);
		const Thread::ID thread = Thread::ID(int64_t(cmd[1]));
		List<Message> *queue = messages.getptr(thread);
		if (!queue) {
			continue; // no thread is waiting for it
		}
		Message msg;
		msg.message = cmd[0];
		msg.data = cmd[2];
		queue->push_back(msg);
	}
}

bool RemoteDebugger::_has_messages() {
	// Looks only at the caller's own queue. The lock is released before _get_message takes it
	// again, which works because _get_message removes messages from the caller's queue alone.
	MutexLock lock(mutex);
	const List<Message> *queue = messages.getptr(Thread::get_caller_id());
	return queue && !queue->is_empty();
}

Array RemoteDebugger::_get_message() {
	ReportSafeLock lock(mutex);
	// Checked first because operator[] would create a missing queue, and _poll_messages would then
	// store messages for a thread that has none waiting.
	CHECK_FAIL_V(!messages.has(Thread::get_caller_id()), Array());
	List<Message> &message_list = messages[Thread::get_caller_id()];
	CHECK_FAIL_V(message_list.is_empty(), Array());
	// Copied out before pop_front destroys the list element.
	Message msg = message_list.front()->get();
	message_list.pop_front();
	Array out;
	out.push_back(msg.message);
	out.push_back(msg.data);
	return out;
}

// Flushes output, fetches new messages, hands those for the calling thread to the captures and,
// when idle, carries out reload requests. Captures run without the mutex held, so they can lock it
// themselves or enter a break.
void RemoteDebugger::poll_events(bool p_is_idle) {
	{
		MutexLock lock(mutex);
		if (debugging_threads.has(Thread::get_caller_id())) {
			return; // a thread in a break handles its messages in the break loop
		}
	}
	_flush_output();
	_poll_messages();

	while (_has_messages()) {
		Array arr = _get_message();
		// Also catches the empty Array that _get_message returns on failure.
		CHECK_CONTINUE(arr.size() != 2);
		CHECK_CONTINUE(arr[0].get_type() != Variant::STRING);
		CHECK_CONTINUE(arr[1].get_type() != Variant::ARRAY);
		const String name = arr[0];
		const int i = name.find(":");
		bool captured = false;
		// The first colon splits the name: "profiler:performance" reaches the "profiler" capture
		// as "performance", and "a:b:c" reaches "a" as "b:c". A plain "break" goes to "core".
		if (i < 0) {
			capture_parse("core", name, arr[1], captured);
		} else {
			const String prefix = name.substr(0, i);
			if (has_capture(prefix)) {
				capture_parse(prefix, name.substr(i + 1), arr[1], captured);
			}
		}
		// Messages no capture handles vanish silently.
	}

	// A poll that is not idle can come while scripts are running lines, so reload requests stay
	// stored until the next idle one.
	if (!p_is_idle) {
		return;
	}

	// The pending request is taken under the lock and carried out without it.
	bool reload_all = false;
	Array paths;
	{
		MutexLock lock(mutex);
		reload_all = reload_all_scripts;
		reload_all_scripts = false;
		paths = script_paths_to_reload;
		script_paths_to_reload = Array();
	}
	// A full reload makes a path list taken along with it redundant, so that list is dropped.
	if (reload_all) {
		for (int i = 0; i < ScriptServer::get_language_count(); i++) {
			ScriptServer::get_language(i)->reload_all_scripts();
		}
	} else if (!paths.is_empty()) {
		Array scripts;
		for (int i = 0; i < paths.size(); i++) {
			const String path = paths[i];
			// A cached script is used as it is, and only a resource path is loaded. A path that
			// fails is reported and left out while the others go on; a loaded resource of another
			// type leaves script null and is reported as not a script.
			Ref<Script> script = ResourceCache::lookup(path);
			if (script.is_null() && path.is_resource_file()) {
				Error err = OK;
				Ref<Resource> res = ResourceLoader::load(path, "", ResourceLoader::CACHE_MODE_REUSE, &err);
				CHECK_CONTINUE_MSG(err != OK, vformat("Could not reload script '%s': %s", path, String(error_name(err))));
				script = res;
			}
			CHECK_CONTINUE_MSG(script.is_null(), vformat("Could not reload script '%s': Not a script!", path));
			scripts.push_back(script);
		}
		for (int i = 0; i < ScriptServer::get_language_count(); i++) {
			ScriptServer::get_language(i)->reload_scripts(scripts, true);
		}
	}
}

Error RemoteDebugger::_core_capture(void *p_user, const String &p_cmd, const Array &p_data, bool &r_captured) {
	RemoteDebugger *rd = static_cast<RemoteDebugger *>(p_user);
	ScriptDebugger *script_debugger = get_script_debugger();
	// Taken as handled unless the last branch finds the command unknown. A "breakpoint" with too
	// few values therefore counts as captured although it returns ERR_INVALID_DATA.
	r_captured = true;
	if (p_cmd == "reload_scripts") {
		MutexLock lock(rd->mutex);
		// Only stored here, under the lock poll_events uses to take it on its next idle pass.
		rd->script_paths_to_reload = p_data;
	} else if (p_cmd == "reload_all_scripts") {
		MutexLock lock(rd->mutex);
		rd->reload_all_scripts = true;
	} else if (p_cmd == "breakpoint") {
		CHECK_FAIL_V(p_data.size() < 3, ERR_INVALID_DATA);
		const bool set = p_data[2];
		if (set) {
			script_debugger->insert_breakpoint(int(int64_t(p_data[1])), StringName(String(p_data[0])));
		} else {
			script_debugger->remove_breakpoint(int(int64_t(p_data[1])), StringName(String(p_data[0])));
		}
	} else if (p_cmd == "set_skip_breakpoints") {
		CHECK_FAIL_V(p_data.is_empty(), ERR_INVALID_DATA);
		script_debugger->set_skip_breakpoints(p_data[0]);
	} else if (p_cmd == "set_ignore_error_breaks") {
		CHECK_FAIL_V(p_data.is_empty(), ERR_INVALID_DATA);
		script_debugger->set_ignore_error_breaks(p_data[0]);
	} else if (p_cmd == "break") {
		script_debugger->debug(script_debugger->get_break_language());
	} else {
		r_captured = false;
	}
	return OK;
}

Error RemoteDebugger::_profiler_capture(void *p_user, const String &p_cmd, const Array &p_data, bool &r_captured) {
	RemoteDebugger *rd = static_cast<RemoteDebugger *>(p_user);
	// The command is the profiler's name and the data holds a bool and optional options:
	// "performance" with a single false switches that profiler off with empty options. Bad data or
	// an unknown name returns an error with the message still uncaptured.
	r_captured = false;
	CHECK_FAIL_V(p_data.is_empty(), ERR_INVALID_DATA);
	CHECK_FAIL_V(p_data[0].get_type() != Variant::BOOL, ERR_INVALID_DATA);
	CHECK_FAIL_V(!has_profiler(p_cmd), ERR_UNAVAILABLE);
	Array opts;
	if (p_data.size() > 1) {
		CHECK_FAIL_V(p_data[1].get_type() != Variant::ARRAY, ERR_INVALID_DATA);
		opts = p_data[1];
	}
	r_captured = true;
	rd->profiler_enable(p_cmd, p_data[0], opts);
	return OK;
}

// Ignores the frame times and sends the monitor values at most once every 1000 ms by its own
// clock.
void RemoteDebugger::PerformanceProfiler::tick(double, double, double, double) {
	if (!performance) {
		return;
	}
	const int64_t now = int64_t(OS::get_singleton() ? OS::get_singleton()->get_ticks_msec() : 0);
	if (now - last_perf_time < 1000) {
		return;
	}
	last_perf_time = now;

	Callable::CallError ce;
	const Array names = performance->callp("get_custom_monitor_names", nullptr, 0, ce);
	const Array types = performance->callp("get_custom_monitor_types", nullptr, 0, ce);
	Array custom;
	custom.push_back(names);
	custom.push_back(types);

	const uint64_t mod_time = uint64_t(int64_t(performance->callp("get_monitor_modification_time", nullptr, 0, ce)));
	EngineDebugger *debugger = EngineDebugger::get_singleton();
	// The names go out only when the modification time has advanced, and ahead of the values, so
	// the client knows the custom monitors before their numbers arrive.
	if (mod_time > last_monitor_modification_time) {
		last_monitor_modification_time = mod_time;
		if (debugger) {
			debugger->send_message("performance:profile_names", custom);
		}
	}

	const int count = int(int64_t(performance->get("MONITOR_MAX")));
	Array values;
	// Built-in monitors fill the first count entries and custom ones follow in the order of names:
	// with 3 built-in and 2 custom, the second custom value is at index 4.
	values.resize(count + names.size());
	for (int i = 0; i < count; i++) {
		const Variant idx = i;
		const Variant *args[] = { &idx };
		Callable::CallError err;
		const Variant v = performance->callp("get_monitor", args, 1, err);
		// A failed read stores a null, so the later values keep their places.
		values[i] = err.error == Callable::CallError::CALL_OK ? v : Variant();
	}
	for (int j = 0; j < names.size(); j++) {
		const Variant name = names[j];
		const Variant *args[] = { &name };
		Callable::CallError err;
		Variant v = performance->callp("get_custom_monitor", args, 1, err);
		if (err.error != Callable::CallError::CALL_OK) {
			v = Variant();
		}
		// A custom value that is not a number is reported, and its entry stays as resize left it.
		if (v.get_type() == Variant::INT || v.get_type() == Variant::FLOAT) {
			values[count + j] = v;
		} else {
			ERROR_MSG(vformat("Value of custom monitor '%s' is not a number.", String(name)));
		}
	}
	if (debugger) {
		debugger->send_message("performance:profile_frame", values);
	}
}
