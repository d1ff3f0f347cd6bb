// EngineDebugger: the seam between the engine and its debugger front ends (the local terminal
// debugger or the remote one). Holds the script debugger, the registered profilers, message
// captures and transport schemes, ticks the active profilers once per frame, and hands breaks,
// messages and error reports to the front end.
#pragma once

#include "core/errors/error_list.h"
#include "core/errors/error_macros.h"
#include "core/object/ref_counted.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"
#include "core/templates/vector.h"

class Array;
class RemoteDebuggerPeer;
class ScriptDebugger;

class EngineDebugger {
public:
	// A registered profiler: three plain callbacks and the data pointer handed back to each. The
	// debugger does not know what stands behind them.
	struct Profiler {
		typedef void (*ToggleFunc)(void *p_data, bool p_enable, const Array &p_opts);
		typedef void (*AddFunc)(void *p_data, const Array &p_data_array);
		typedef void (*TickFunc)(void *p_data, double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time);

		ToggleFunc toggle = nullptr;
		AddFunc add = nullptr;
		TickFunc tick = nullptr;
		void *data = nullptr;
		bool active = false;
	};

	// A message capture: handles the debugger messages whose name starts with its own name and a
	// colon. Sets r_captured when it handled the message.
	struct Capture {
		typedef Error (*CaptureFunc)(void *p_data, const String &p_msg, const Array &p_args, bool &r_captured);

		CaptureFunc capture = nullptr;
		void *data = nullptr;
	};

	// Makes the transport of a "scheme://…" URI; a null reference when it cannot connect.
	typedef Ref<RemoteDebuggerPeer> (*CreatePeerFunc)(const String &p_uri);

private:
	// The times of the last iteration, in seconds.
	double frame_time = 0.0;
	double process_time = 0.0;
	double physics_time = 0.0;
	double physics_frame_time = 0.0;
	uint32_t poll_every = 0; // wraps; line_poll polls when its low 11 bits are zero

	static EngineDebugger *singleton;
	static ScriptDebugger *script_debugger;
	static HashMap<StringName, Profiler> profilers;
	static HashMap<StringName, Capture> captures;
	static HashMap<String, CreatePeerFunc> protocols;

protected:
	static void (*focus_handover_fn)();

public:
	static EngineDebugger *get_singleton() { return singleton; }
	// Whether a debugger front end is running.
	static bool is_active() { return singleton != nullptr && script_debugger != nullptr; }
	// The script debugger while an engine debugger is active, else null.
	static ScriptDebugger *get_script_debugger() { return script_debugger; }

	// Sets up the debugger the URI names: none for "", the terminal debugger for "local://", a
	// remote debugger over the transport of a registered scheme. p_breakpoints hold
	// "source:line" entries.
	static void initialize(const String &p_uri, bool p_skip_breakpoints, bool p_ignore_error_breaks, const Vector<String> &p_breakpoints, void (*p_focus_fn)());
	// Ends the debugger (profilers off, one last poll) and empties every registry.
	static void deinitialize();

	static void register_profiler(const StringName &p_name, const Profiler &p_profiler);
	static void unregister_profiler(const StringName &p_name);
	static bool has_profiler(const StringName &p_name);
	static bool is_profiling(const StringName &p_name);
	static void profiler_add_frame_data(const StringName &p_name, const Array &p_data);

	static void register_message_capture(const StringName &p_name, const Capture &p_capture);
	static void unregister_message_capture(const StringName &p_name);
	static bool has_capture(const StringName &p_name);

	static void register_uri_handler(const String &p_protocol, CreatePeerFunc p_func);

	// Switches a profiler on or off, calling its toggle callback with the options.
	void profiler_enable(const StringName &p_name, bool p_enabled, const Array &p_opts);
	// Hands a message to the capture registered under p_name; ERR_UNCONFIGURED when none is.
	Error capture_parse(const StringName &p_name, const String &p_msg, const Array &p_args, bool &r_captured);

	// The per-frame step: the three times in microseconds are passed to each active profiler's
	// tick in seconds, followed by the physics frame time as given; then the traffic is polled.
	void iteration(uint64_t p_frame_ticks, uint64_t p_process_ticks, uint64_t p_physics_ticks, double p_physics_frame_time);
	// Called as scripts run lines: polls on the first call and then on every 2048th.
	void line_poll();

	// Processes pending traffic; p_is_idle is true from the main loop's iteration.
	virtual void poll_events(bool) {}
	virtual void send_message(const String &p_msg, const Array &p_data) = 0;
	virtual void send_error(const String &p_func, const String &p_file, int p_line, const String &p_err, const String &p_descr, bool p_editor_notify, ErrorType p_type) = 0;
	// The front end's break loop, entered on the thread that broke.
	virtual void debug(bool p_can_continue = true, bool p_is_error_breakpoint = false) = 0;

	// Becomes the active debugger and creates the script debugger.
	EngineDebugger();
	virtual ~EngineDebugger();

	EngineDebugger(const EngineDebugger &) = delete;
	EngineDebugger &operator=(const EngineDebugger &) = delete;
};
