// ZunarInstance: the embedding object through which a host program that runs the engine inside its
// own process drives the second start-up stage, the main-loop iterations, and the application focus
// and pause events. The start-up stages themselves belong to Main, which installs them as hooks.
#pragma once

#include "core/errors/error_list.h"
#include "core/object/object.h"

class ZunarInstance : public Object {
	ZCLASS(ZunarInstance, Object);

public:
	// The start-up stages the instance runs. Main fills these in; while a stage is missing, start
	// fails and iteration asks to quit.
	struct MainHooks {
		Error (*setup2)(bool p_show_boot_logo) = nullptr;
		int (*start)() = nullptr;
		bool (*iteration)() = nullptr;
		void (*process_events)() = nullptr; // the display server's pending events
	};
	static void set_main_hooks(const MainHooks &p_hooks);

private:
	bool started = false;
	void _send_application_notification(const char *p_verbose_line, int p_notification);

protected:
	static void _bind_methods();

public:
	bool start();
	bool is_started() const { return started; }
	// True when the main loop asks to quit.
	bool iteration();
	void focus_in();
	void focus_out();
	void pause();
	void resume();
};
