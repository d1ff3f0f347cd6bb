// EngineDebugger: the active debugger's singleton with its script debugger, start-up from a URI
// and shutdown, and the three registries (profilers, message captures, transport schemes).

#include "core/debugger/engine_debugger.h"

#include "core/debugger/local_debugger.h"
#include "core/debugger/remote_debugger.h"
#include "core/debugger/remote_debugger_peer.h"
#include "core/debugger/script_debugger.h"
#include "core/os/os.h"
#include "core/variant/array.h"

// Holds the process-wide debugger state and drives it. Profilers, captures and schemes sit in
// static registries that work without an active debugger, while initialize picks a debugger from
// the URI and applies the breakpoint settings. Constructing a debugger installs it as the
// singleton together with its script debugger, and destroying it removes both. While it runs,
// iteration ticks the active profilers once per call and polls for messages, and line_poll adds
// sparser polls in between. deinitialize switches the profilers off, destroys the debugger and
// empties the registries.
EngineDebugger *EngineDebugger::singleton = nullptr;
ScriptDebugger *EngineDebugger::script_debugger = nullptr;
HashMap<StringName, EngineDebugger::Profiler> EngineDebugger::profilers;
HashMap<StringName, EngineDebugger::Capture> EngineDebugger::captures;
HashMap<String, EngineDebugger::CreatePeerFunc> EngineDebugger::protocols;
void (*EngineDebugger::focus_handover_fn)() = nullptr;

void EngineDebugger::register_profiler(const StringName &p_name, const Profiler &p_profiler) {
	CHECK_FAIL_MSG(profilers.has(p_name), "Profiler already registered: '" + String(p_name) + "'.");
	profilers.insert(p_name, p_profiler);
}

void EngineDebugger::unregister_profiler(const StringName &p_name) {
	CHECK_FAIL_MSG(!profilers.has(p_name), "Profiler not registered: '" + String(p_name) + "'.");
	Profiler &profiler = profilers[p_name];
	// A running profiler is told to stop while its record still exists; the reference is invalid
	// once the entry is erased.
	if (profiler.active && profiler.toggle) {
		profiler.toggle(profiler.data, false, Array());
		profiler.active = false;
	}
	profilers.erase(p_name);
}

bool EngineDebugger::has_profiler(const StringName &p_name) {
	return profilers.has(p_name);
}

bool EngineDebugger::is_profiling(const StringName &p_name) {
	const Profiler *profiler = profilers.getptr(p_name);
	return profiler && profiler->active;
}

// Does not look at the active flag, so data also reaches a profiler that is switched off.
void EngineDebugger::profiler_add_frame_data(const StringName &p_name, const Array &p_data) {
	CHECK_FAIL_MSG(!profilers.has(p_name), "Can't add frame data, no profiler: '" + String(p_name) + "'.");
	const Profiler &profiler = profilers[p_name];
	if (profiler.add) {
		profiler.add(profiler.data, p_data);
	}
}

void EngineDebugger::register_message_capture(const StringName &p_name, const Capture &p_capture) {
	CHECK_FAIL_MSG(captures.has(p_name), "Capture already registered: '" + String(p_name) + "'.");
	captures.insert(p_name, p_capture);
}

void EngineDebugger::unregister_message_capture(const StringName &p_name) {
	CHECK_FAIL_MSG(!captures.has(p_name), "Capture not registered: '" + String(p_name) + "'.");
	captures.erase(p_name);
}

bool EngineDebugger::has_capture(const StringName &p_name) {
	return captures.has(p_name);
}

void EngineDebugger::register_uri_handler(const String &p_protocol, CreatePeerFunc p_func) {
	CHECK_FAIL_MSG(protocols.has(p_protocol), "Protocol handler already registered: '" + p_protocol + "'.");
	protocols.insert(p_protocol, p_func);
}

void EngineDebugger::profiler_enable(const StringName &p_name, bool p_enabled, const Array &p_opts) {
	CHECK_FAIL_MSG(!profilers.has(p_name), "Can't change profiler state, no profiler: '" + String(p_name) + "'.");
	Profiler &profiler = profilers[p_name];
	// The callback runs before the flag changes, so is_profiling still gives the old state inside
	// it. A profiler without a callback just has its flag set.
	if (profiler.toggle) {
		profiler.toggle(profiler.data, p_enabled, p_opts);
	}
	profiler.active = p_enabled;
}

Error EngineDebugger::capture_parse(const StringName &p_name, const String &p_msg, const Array &p_args, bool &r_captured) {
	// Set before the check, so the caller finds a defined value even when the name is not
	// registered.
	r_captured = false;
	CHECK_FAIL_V_MSG(!captures.has(p_name), ERR_UNCONFIGURED, "Capture not registered: '" + String(p_name) + "'.");
	const Capture &capture = captures[p_name];
	return capture.capture(capture.data, p_msg, p_args, r_captured);
}

void EngineDebugger::iteration(uint64_t p_frame_ticks, uint64_t p_process_ticks, uint64_t p_physics_ticks, double p_physics_frame_time) {
	// Tick counts are scaled down by a million: 16,667 ticks become 0.016667. The physics frame
	// time arrives as a double and is stored unscaled.
	frame_time = double(p_frame_ticks) / 1000000.0;
	process_time = double(p_process_ticks) / 1000000.0;
	physics_time = double(p_physics_ticks) / 1000000.0;
	physics_frame_time = p_physics_frame_time;
	for (KeyValue<StringName, Profiler> &E : profilers) {
		// An inactive record's tick is skipped.
		if (E.value.active && E.value.tick) {
			E.value.tick(E.value.data, frame_time, process_time, physics_time, physics_frame_time);
		}
	}
	poll_events(true);
}

void EngineDebugger::line_poll() {
	// The mask tests for a multiple of 2048: 4096 & 2047 is 0 and polls, 4097 & 2047 is 1 and does
	// not. This keeps the cost of most calls to a test and an increment.
	if ((poll_every & 2047) == 0) {
		poll_events(false);
	}
	poll_every++;
}

void EngineDebugger::initialize(const String &p_uri, bool p_skip_breakpoints, bool p_ignore_error_breaks, const Vector<String> &p_breakpoints, void (*p_focus_fn)()) {
	// Comes before the empty-URI return, so the scheme is registered even when no debugger starts.
	// A second initialize without deinitialize between them would be reported here as a duplicate.
	register_uri_handler("tcp://", RemoteDebuggerPeerTCP::create_tcp);
	if (p_uri.is_empty()) {
		return;
	}
	if (p_uri == "local://") {
		memnew(LocalDebugger); // becomes the singleton, with the script debugger
		if (OS::get_singleton()) {
			OS::get_singleton()->initialize_debugging();
		}
	} else if (p_uri.contains("://")) {
		const String proto = p_uri.substr(0, p_uri.find("://") + 3);
		CreatePeerFunc *create_fn = protocols.getptr(proto);
		CHECK_NULL_MSG(create_fn, "Invalid protocol: " + proto + ".");
		Ref<RemoteDebuggerPeer> peer = (*create_fn)(p_uri);
		if (peer.is_null()) {
			return;
		}
		// The pointer is not kept, because the base constructor has already stored it in
		// singleton, which the message below goes through.
		memnew(RemoteDebugger(peer));
		Array pid;
		pid.push_back(OS::get_singleton() ? OS::get_singleton()->get_process_id() : -1);
		singleton->send_message("set_pid", pid);
	}
	// Reached without a debugger when the URI has no "://" at all, since neither branch above then
	// applies.
	if (!singleton) {
		return;
	}
	script_debugger->set_skip_breakpoints(p_skip_breakpoints);
	script_debugger->set_ignore_error_breaks(p_ignore_error_breaks);
	for (const String &bp : p_breakpoints) {
		const int sp = bp.rfind(":");
		CHECK_CONTINUE_MSG(sp == -1, "Invalid breakpoint: '" + bp + "', expected file:line format.");
		script_debugger->insert_breakpoint(int(bp.substr(sp + 1).to_int()), StringName(bp.substr(0, sp)));
	}
	focus_handover_fn = p_focus_fn;
}

void EngineDebugger::deinitialize() {
	if (singleton) {
		// Profilers are stopped while the debugger is still alive, so their callbacks can still
		// reach it.
		for (KeyValue<StringName, Profiler> &E : profilers) {
			if (E.value.active) {
				if (E.value.toggle) {
					E.value.toggle(E.value.data, false, Array());
				}
				E.value.active = false;
			}
		}
		// One last poll, which has to happen before the object is destroyed.
		singleton->poll_events(false);
		memdelete(singleton); // the destructor clears both pointers
	}
	focus_handover_fn = nullptr;
	profilers.clear();
	captures.clear();
	protocols.clear();
}

EngineDebugger::EngineDebugger() {
	// A second instance is reported and left unregistered; the first one and its script debugger
	// stay in place.
	CHECK_FAIL_MSG(singleton != nullptr, "An EngineDebugger is already active.");
	singleton = this;
	script_debugger = memnew(ScriptDebugger);
}

EngineDebugger::~EngineDebugger() {
	// An instance that was never installed must not tear down the state of the active one.
	if (singleton != this) {
		return;
	}
	memdelete(script_debugger);
	script_debugger = nullptr;
	singleton = nullptr;
}
