// Timer: a node that counts a wait time down in the tree's idle frames or physics ticks and emits
// "timeout" each time the count passes zero, once or repeatedly. It only uses the node's internal
// callbacks, so a script switching the node's own processing on or off does not touch the count.
#pragma once

#include "scene/main/node.h"

class Timer : public Node {
	ZCLASS(Timer, Node);

public:
	enum TimerProcessCallback : int {
		TIMER_PROCESS_PHYSICS,
		TIMER_PROCESS_IDLE,
	};

private:
	double wait_time = 1.0;
	bool one_shot = false;
	// Cleared once used on ready and by every stop, so re-entering the tree does not restart.
	bool autostart = false;
	// Started and not stopped since: decides whether pausing or switching callbacks arms one.
	bool started = false;
	bool paused = false;
	bool ignore_time_scale = false;
	// Remaining time of the current period; -1 while stopped.
	double time_left = -1.0;
	TimerProcessCallback process_callback = TIMER_PROCESS_IDLE;

	// Switches the internal callback of the current process callback on or off; a value outside
	// the enumeration switches none.
	void _set_callback_enabled(bool p_enable);
	// One frame step of the count, with the time the frame took.
	void _step(double p_elapsed);

protected:
	void _notification(int p_what);
	static void _bind_methods();

public:
	void set_wait_time(double p_time);
	double get_wait_time() const { return wait_time; }
	void set_one_shot(bool p_one_shot) { one_shot = p_one_shot; }
	bool is_one_shot() const { return one_shot; }
	void set_autostart(bool p_autostart) { autostart = p_autostart; }
	bool has_autostart() const { return autostart; }
	// Starts a full period (with p_time as the new wait time when it is positive); only inside a
	// tree.
	void start(double p_time = -1);
	void stop();
	void set_paused(bool p_paused);
	bool is_paused() const { return paused; }
	void set_ignore_time_scale(bool p_ignore) { ignore_time_scale = p_ignore; }
	bool is_ignoring_time_scale() { return ignore_time_scale; }
	bool is_stopped() const { return get_time_left() <= 0; }
	double get_time_left() const { return time_left > 0 ? time_left : 0; }
	void set_timer_process_callback(TimerProcessCallback p_callback);
	TimerProcessCallback get_timer_process_callback() const { return process_callback; }

	PackedStringArray collect_configuration_warnings() const override;

	Timer() {}
};
