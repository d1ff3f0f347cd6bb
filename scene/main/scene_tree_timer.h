// SceneTreeTimer: a one-shot timer that the scene tree counts down in process frames or physics
// steps and that emits "timeout" once when its time runs out.
#pragma once

#include "core/object/ref_counted.h"

class SceneTreeTimer : public RefCounted {
	ZCLASS(SceneTreeTimer, RefCounted);

	double time_left = 0.0;
	bool runs_while_paused = true;
	bool in_physics_frames = false;
	bool ignore_time_scale = false;

protected:
	static void _bind_methods();

public:
	// The time left, never below zero; the stored value may be negative.
	double get_time_left() const { return time_left > 0.0 ? time_left : 0.0; }
	void set_time_left(double p_time) { time_left = p_time; }
	double _get_raw_time_left() const { return time_left; }
	void set_process_always(bool p_enable) { runs_while_paused = p_enable; }
	bool is_process_always() const { return runs_while_paused; }
	void set_process_in_physics(bool p_enable) { in_physics_frames = p_enable; }
	bool is_process_in_physics() const { return in_physics_frames; }
	void set_ignore_time_scale(bool p_ignore) { ignore_time_scale = p_ignore; }
	bool is_ignoring_time_scale() const { return ignore_time_scale; }
	// Disconnects every outgoing connection (a timer the tree gives up on fires nothing more).
	void disconnect_all();

	SceneTreeTimer() {}
};
