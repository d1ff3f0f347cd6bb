// EngineDebugger: the active debugger's singleton with its script debugger, and the table of
// registered profilers with their per-frame tick.

#include "core/debugger/engine_debugger.h"

#include "core/debugger/script_debugger.h"
#include "core/variant/array.h"

EngineDebugger *EngineDebugger::singleton = nullptr;
ScriptDebugger *EngineDebugger::script_debugger = nullptr;
HashMap<StringName, EngineDebugger::Profiler> EngineDebugger::profilers;

void EngineDebugger::register_profiler(const StringName &p_name, const Profiler &p_profiler) {
	CHECK_FAIL_MSG(profilers.has(p_name), "Profiler already registered: " + String(p_name));
	profilers.insert(p_name, p_profiler);
}

void EngineDebugger::unregister_profiler(const StringName &p_name) {
	CHECK_FAIL_MSG(!profilers.has(p_name), "Profiler not registered: " + String(p_name));
	Profiler &profiler = profilers[p_name];
	if (profiler.active && profiler.toggle) {
		profiler.toggle(profiler.data, false, Array());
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

void EngineDebugger::profiler_enable(const StringName &p_name, bool p_enabled, const Array &p_opts) {
	Profiler *profiler = profilers.getptr(p_name);
	CHECK_NULL_MSG(profiler, "Profiler not registered: " + String(p_name));
	if (profiler->toggle) {
		profiler->toggle(profiler->data, p_enabled, p_opts);
	}
	profiler->active = p_enabled;
}

void EngineDebugger::iteration(uint64_t p_frame_ticks, uint64_t p_process_ticks, uint64_t p_physics_ticks, double p_physics_frame_time) {
	const double frame_time = double(p_frame_ticks) / 1000000.0;
	const double process_time = double(p_process_ticks) / 1000000.0;
	const double physics_time = double(p_physics_ticks) / 1000000.0;
	for (KeyValue<StringName, Profiler> &E : profilers) {
		// An inactive record's tick is skipped.
		if (E.value.active && E.value.tick) {
			E.value.tick(E.value.data, frame_time, process_time, physics_time, p_physics_frame_time);
		}
	}
}

EngineDebugger::EngineDebugger() {
	CHECK_FAIL_MSG(singleton != nullptr, "An EngineDebugger is already active.");
	singleton = this;
	script_debugger = memnew(ScriptDebugger);
}

EngineDebugger::~EngineDebugger() {
	if (singleton != this) {
		return;
	}
	memdelete(script_debugger);
	script_debugger = nullptr;
	singleton = nullptr;
}
