// EngineProfiler: binding a profiler object to the engine debugger through three forwarders, and
// the default virtuals, each an overridable virtual call.

#include "core/debugger/engine_profiler.h"

#include "core/debugger/engine_debugger.h"
#include "core/object/overridable_call.h"
#include "core/variant/array.h"

void profiler_toggle_forwarder(void *p_data, bool p_enable, const Array &p_opts) {
	static_cast<EngineProfiler *>(p_data)->toggle(p_enable, p_opts);
}

void profiler_add_forwarder(void *p_data, const Array &p_data_array) {
	static_cast<EngineProfiler *>(p_data)->add_frame(p_data_array);
}

void profiler_tick_forwarder(void *p_data, double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time) {
	// The virtual call reaches the most derived override; nothing is validated or converted.
	static_cast<EngineProfiler *>(p_data)->tick(p_frame_time, p_process_time, p_physics_time, p_physics_frame_time);
}

ZN_OVERRIDABLE_DEFINE(EngineProfiler, toggle, "core/debugger/engine_profiler.h", METHOD_FLAG_VIRTUAL, void, bool, Array)
ZN_OVERRIDABLE_DEFINE(EngineProfiler, add_frame, "core/debugger/engine_profiler.h", METHOD_FLAG_VIRTUAL, void, Array)
ZN_OVERRIDABLE_DEFINE(EngineProfiler, tick, "core/debugger/engine_profiler.h", METHOD_FLAG_VIRTUAL, void, double, double, double, double)

void EngineProfiler::toggle(bool p_enable, const Array &p_opts) {
	ZN_OVERRIDABLE_CALL_VOID(toggle, p_enable, p_opts);
}

void EngineProfiler::add_frame(const Array &p_data) {
	ZN_OVERRIDABLE_CALL_VOID(add_frame, p_data);
}

void EngineProfiler::tick(double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time) {
	ZN_OVERRIDABLE_CALL_VOID(tick, p_frame_time, p_process_time, p_physics_time, p_physics_frame_time);
}

Error EngineProfiler::bind(const StringName &p_name) {
	CHECK_FAIL_V(is_bound(), ERR_ALREADY_IN_USE);
	EngineDebugger::Profiler profiler;
	profiler.data = this;
	profiler.toggle = &profiler_toggle_forwarder;
	profiler.add = &profiler_add_forwarder;
	profiler.tick = &profiler_tick_forwarder;
	profiler.active = false;
	if (EngineDebugger::has_profiler(p_name)) {
		// The registry reports the taken name. This object stays unbound: counting it as bound
		// would make its unbind remove the other owner's record.
		EngineDebugger::register_profiler(p_name, profiler);
		return ERR_ALREADY_IN_USE;
	}
	registration = p_name;
	EngineDebugger::register_profiler(p_name, profiler);
	return OK;
}

Error EngineProfiler::unbind() {
	CHECK_FAIL_V(!is_bound(), ERR_UNCONFIGURED);
	EngineDebugger::unregister_profiler(registration);
	registration = StringName();
	return OK;
}

EngineProfiler::~EngineProfiler() {
	// A record must never outlive the object its data pointer names.
	if (!registration.is_empty()) {
		EngineDebugger::unregister_profiler(registration);
	}
}
