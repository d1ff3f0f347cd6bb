// EngineProfiler: binding a profiler object to the engine debugger through three forwarders, and
// the default virtuals that hand each call to a script override.

#include "core/debugger/engine_profiler.h"

#include "core/debugger/engine_debugger.h"
#include "core/object/script_language.h"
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

// Calls the script's override of p_method when the attached script has one.
static void call_script_override(Object *p_object, const StringName &p_method, const Variant **p_args, int p_argcount) {
	ScriptInstance *instance = p_object->get_script_instance();
	if (!instance || !instance->has_method(p_method)) {
		return;
	}
	Callable::CallError error;
	instance->call(p_method, p_args, p_argcount, error);
}

void EngineProfiler::toggle(bool p_enable, const Array &p_opts) {
	static const StringName name("_toggle", true);
	const Variant enable = p_enable, opts = p_opts;
	const Variant *args[] = { &enable, &opts };
	call_script_override(this, name, args, 2);
}

void EngineProfiler::add_frame(const Array &p_data) {
	static const StringName name("_add_frame", true);
	const Variant data = p_data;
	const Variant *args[] = { &data };
	call_script_override(this, name, args, 1);
}

void EngineProfiler::tick(double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time) {
	static const StringName name("_tick", true);
	const Variant frame = p_frame_time, process = p_process_time, physics = p_physics_time, physics_frame = p_physics_frame_time;
	const Variant *args[] = { &frame, &process, &physics, &physics_frame };
	call_script_override(this, name, args, 4);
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
