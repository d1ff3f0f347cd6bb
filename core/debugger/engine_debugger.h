// EngineDebugger: the seam between the engine and its debugger front ends (the local terminal
// debugger or the remote one). Holds the script debugger and the registered profilers, ticks the
// active profilers once per frame, and hands breaks and error reports to the front end.
#pragma once

#include "core/errors/error_macros.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"

class Array;
class ScriptDebugger;
class String;

class EngineDebugger {
public:
	// A registered profiler: three plain callbacks and the data pointer handed back to each. The
	// debugger does not know what stands behind them.
	struct Profiler {
		typedef void (*ToggleFunc)(void *p_data, bool p_enable, const Array &p_opts);
		typedef void (*AddFunc)(void *p_data, const Array &p_data_array);
		typedef void (*TickFunc)(void *p_data, double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time);

		void *data = nullptr;
		ToggleFunc toggle = nullptr;
		AddFunc add = nullptr;
		TickFunc tick = nullptr;
		bool active = false;
	};

private:
	static EngineDebugger *singleton;
	static ScriptDebugger *script_debugger;
	static HashMap<StringName, Profiler> profilers;

public:
	static EngineDebugger *get_singleton() { return singleton; }
	// Whether a debugger front end is running.
	static bool is_active() { return singleton != nullptr && script_debugger != nullptr; }
	// The script debugger while an engine debugger is active, else null.
	static ScriptDebugger *get_script_debugger() { return script_debugger; }

	static void register_profiler(const StringName &p_name, const Profiler &p_profiler);
	static void unregister_profiler(const StringName &p_name);
	static bool has_profiler(const StringName &p_name);
	static bool is_profiling(const StringName &p_name);
	// Switches a profiler on or off, calling its toggle callback with the options.
	static void profiler_enable(const StringName &p_name, bool p_enabled, const Array &p_opts);

	// The per-frame step: the three times in microseconds are passed to each active profiler's
	// tick in seconds, followed by the physics frame time as given.
	static void iteration(uint64_t p_frame_ticks, uint64_t p_process_ticks, uint64_t p_physics_ticks, double p_physics_frame_time);

	// The front end's break loop and error report.
	virtual void debug(bool p_can_continue = true, bool p_is_error_breakpoint = false) = 0;
	virtual void send_error(const String &p_func, const String &p_file, int p_line, const String &p_err, const String &p_descr, bool p_editor_notify, ErrorType p_type) = 0;

	// Becomes the active debugger and creates the script debugger.
	EngineDebugger();
	virtual ~EngineDebugger();

	EngineDebugger(const EngineDebugger &) = delete;
	EngineDebugger &operator=(const EngineDebugger &) = delete;
};
