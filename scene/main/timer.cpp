// Timer: starting, stopping and pausing a count, its frame step in the tree's internal callbacks,
// and its script surface.
#include "scene/main/timer.h"

#include "core/config/engine.h"
#include "core/object/class_db.h"
#include "core/string/translation_server.h"

// Switches only the callback selected now. A caller that changed process_callback first would
// leave the old one running, which is why set_timer_process_callback() assigns the field last.
void Timer::_set_callback_enabled(bool p_enable) {
	switch (process_callback) {
		case TIMER_PROCESS_PHYSICS:
			set_physics_process_internal(p_enable);
			break;
		case TIMER_PROCESS_IDLE:
			set_process_internal(p_enable);
			break;
	}
}

// Does not touch time_left: a running period ends as planned, and the new length counts from the
// next one. Zero and negative times are refused and leave the old value.
void Timer::set_wait_time(double p_time) {
	CHECK_FAIL_MSG(p_time <= 0, "Time should be greater than zero.");
	wait_time = p_time;
	update_configuration_warnings();
}

// Also restarts a running timer from the full period. A positive argument replaces wait_time for
// good, not just for this run; zero or less keeps the stored one. While paused, the timer counts
// as started but its callback stays off until set_paused(false).
void Timer::start(double p_time) {
	CHECK_FAIL_MSG(!is_inside_tree(), "Unable to start the timer because it's not inside the scene tree. Either add it or set autostart to true.");
	if (p_time > 0) {
		set_wait_time(p_time);
	}
	time_left = wait_time;
	_set_callback_enabled(!paused);
	started = true;
}

void Timer::stop() {
	time_left = -1;
	_set_callback_enabled(false);
	// Clearing this means that a stop() before the node is ready also cancels the automatic start.
	autostart = false;
	started = false;
}

void Timer::set_paused(bool p_paused) {
	if (paused == p_paused) {
		return;
	}
	paused = p_paused;
	// Pausing keeps time_left, so the count resumes where it stood. The started test keeps
	// unpausing from waking a timer that was never started or has been stopped.
	_set_callback_enabled(started && !paused);
}

void Timer::set_timer_process_callback(TimerProcessCallback p_callback) {
	if (process_callback == p_callback) {
		return;
	}
	// A running count moves to the other callback; a paused or stopped one switches nothing.
	if (process_callback == TIMER_PROCESS_PHYSICS && is_physics_processing_internal()) {
		set_physics_process_internal(false);
		set_process_internal(true);
	} else if (process_callback == TIMER_PROCESS_IDLE && is_processing_internal()) {
		set_process_internal(false);
		set_physics_process_internal(true);
	}
	process_callback = p_callback;
}

// Fires only below zero, not at zero. With a wait_time of 1.0 and steps of 0.25, the fourth step
// reaches 0.0 and returns; the fifth reaches -0.25, sets time_left to 0.75 and emits.
void Timer::_step(double p_elapsed) {
	time_left -= p_elapsed;
	if (time_left >= 0) {
		return;
	}
	// The state changes before the signal, so a handler sees a fresh period or a stopped timer.
	// The overshoot carries into the next period; a period shorter than a frame fires once per
	// frame and is not caught up.
	if (one_shot) {
		// As this runs before the signal, a handler may call start() again and the new run is not
		// undone afterwards.
		stop();
	} else {
		time_left += wait_time;
	}
	static const StringName timeout_name("timeout", true);
	// Nothing follows the emission, so whatever a handler does to the timer stands.
	emit_signalp(timeout_name, nullptr, 0);
}

void Timer::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_READY: {
			if (autostart) {
				// Started without an argument, so the stored wait_time applies. The flag is then
				// dropped, and a later ready notification does not start the timer again.
				start();
				autostart = false;
			}
		} break;
		case NOTIFICATION_INTERNAL_PROCESS: {
			// A frame counts only while the timer is started and this callback is both selected
			// and switched on; otherwise a notification could advance a stopped or paused count.
			if (!started || process_callback == TIMER_PROCESS_PHYSICS || !is_processing_internal()) {
				return;
			}
			// The frame delta follows the engine's time scale; the process step does not.
			_step(ignore_time_scale ? Engine::get_singleton()->get_process_step() : get_process_delta_time());
		} break;
		case NOTIFICATION_INTERNAL_PHYSICS_PROCESS: {
			if (!started || process_callback == TIMER_PROCESS_IDLE || !is_physics_processing_internal()) {
				return;
			}
			// Unscaled, the physics step subtracts the idle frame's real duration on every tick.
			_step(ignore_time_scale ? Engine::get_singleton()->get_process_step() : get_physics_process_delta_time());
		} break;
	}
}

PackedStringArray Timer::collect_configuration_warnings() const {
	PackedStringArray warnings = Node::collect_configuration_warnings();
	// The small margin keeps a wait_time of 0.05 from warning through rounding, while 0.049 does
	// warn.
	if (wait_time < 0.05 - 0.00001) {
		warnings.push_back(TranslationServer::translate_text("Very low timer wait times (< 0.05 seconds) may behave in significantly different ways depending on the rendered or physics frame rate.\nConsider using a script's process loop instead of relying on a Timer for very low wait times."));
	}
	return warnings;
}

void Timer::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_wait_time", &Timer::set_wait_time);
	ClassDB::bind_method("get_wait_time", &Timer::get_wait_time);
	ClassDB::bind_method("set_one_shot", &Timer::set_one_shot);
	ClassDB::bind_method("is_one_shot", &Timer::is_one_shot);
	ClassDB::bind_method("set_autostart", &Timer::set_autostart);
	ClassDB::bind_method("has_autostart", &Timer::has_autostart);
	// The default of -1 fails the p_time > 0 test in start(), so a script that passes no argument
	// keeps wait_time.
	ClassDB::bind_method("start", &Timer::start, -1);
	ClassDB::bind_method("stop", &Timer::stop);
	ClassDB::bind_method("set_paused", &Timer::set_paused);
	ClassDB::bind_method("is_paused", &Timer::is_paused);
	ClassDB::bind_method("set_ignore_time_scale", &Timer::set_ignore_time_scale);
	ClassDB::bind_method("is_ignoring_time_scale", &Timer::is_ignoring_time_scale);
	ClassDB::bind_method("is_stopped", &Timer::is_stopped);
	ClassDB::bind_method("get_time_left", &Timer::get_time_left);
	ClassDB::bind_method("set_timer_process_callback", &Timer::set_timer_process_callback);
	ClassDB::bind_method("get_timer_process_callback", &Timer::get_timer_process_callback);

	ClassDB::add_signal(cls, MethodInfo("timeout"));

	// The labels are matched to the enum values by position, so their order must follow the enum.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "process_callback", PROPERTY_HINT_ENUM, "Physics,Idle"), "set_timer_process_callback", "get_timer_process_callback");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "wait_time", PROPERTY_HINT_RANGE, "0.001,4096,0.001,or_greater,exp,suffix:s"), "set_wait_time", "get_wait_time");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "one_shot"), "set_one_shot", "is_one_shot");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "autostart"), "set_autostart", "has_autostart");
	// Without usage flags the property is reachable from scripts but is neither saved nor shown in
	// the editor.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "paused", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_paused", "is_paused");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "ignore_time_scale"), "set_ignore_time_scale", "is_ignoring_time_scale");
	// The empty setter name makes the property read-only; the count is changed through start() and
	// stop().
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "time_left", PROPERTY_HINT_NONE, "suffix:s", PROPERTY_USAGE_NONE), "", "get_time_left");

	ClassDB::bind_integer_constant(cls, "TimerProcessCallback", "TIMER_PROCESS_PHYSICS", TIMER_PROCESS_PHYSICS);
	ClassDB::bind_integer_constant(cls, "TimerProcessCallback", "TIMER_PROCESS_IDLE", TIMER_PROCESS_IDLE);
}
