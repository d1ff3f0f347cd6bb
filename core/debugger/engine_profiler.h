// EngineProfiler: a profiler object registered with the engine debugger. Its three virtuals
// (toggle, add_frame, tick) are reached through plain forwarders stored in the debugger's profiler
// record, so subclass, script and extension overrides all receive the calls.
#pragma once

#include "core/object/overridable_slot.h"
#include "core/object/ref_counted.h"

class EngineProfiler : public RefCounted {
	ZCLASS(EngineProfiler, RefCounted);

	StringName registration;

	ZN_OVERRIDABLE(toggle)
	ZN_OVERRIDABLE(add_frame)
	ZN_OVERRIDABLE(tick)

public:
	// In this slot order after RefCounted's: enable with options, add frame data, per-frame tick.
	// The defaults are overridable virtuals ("_toggle", "_add_frame", "_tick"), each optional.
	virtual void toggle(bool p_enable, const Array &p_opts);
	virtual void add_frame(const Array &p_data);
	virtual void tick(double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time);

	// Registers this object with the engine debugger under p_name (inactive); ERR_ALREADY_IN_USE
	// when it is already bound.
	Error bind(const StringName &p_name);
	Error unbind();
	bool is_bound() const { return !registration.is_empty(); }

	EngineProfiler() {}
	~EngineProfiler() override;
};

// The record callbacks: each calls the matching virtual on p_data taken as an EngineProfiler,
// passing the values exactly as received.
void profiler_toggle_forwarder(void *p_data, bool p_enable, const Array &p_opts);
void profiler_add_forwarder(void *p_data, const Array &p_data_array);
void profiler_tick_forwarder(void *p_data, double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time);
