// MainLoop: the base of the object the engine's run loop drives (initialise once, step per physics
// tick and per frame, finalise once). A true result from a step asks the run loop to quit. Also
// defines the notification codes of application-level events.
#pragma once

#include "core/object/object.h"
#include "core/object/overridable_slot.h"

class MainLoop : public Object {
	ZCLASS(MainLoop, Object);

	// The overridable virtuals, each optional: the script's or the extension's implementation.
	ZN_OVERRIDABLE(initialize)
	ZN_OVERRIDABLE(physics_process)
	ZN_OVERRIDABLE(process)
	ZN_OVERRIDABLE(finalize)

protected:
	static void _bind_methods();

public:
	enum {
		NOTIFICATION_OS_MEMORY_WARNING = 2009,
		NOTIFICATION_TRANSLATION_CHANGED = 2010,
		NOTIFICATION_WM_ABOUT = 2011,
		NOTIFICATION_CRASH = 2012,
		NOTIFICATION_OS_IME_UPDATE = 2013,
		NOTIFICATION_APPLICATION_RESUMED = 2014,
		NOTIFICATION_APPLICATION_PAUSED = 2015,
		NOTIFICATION_APPLICATION_FOCUS_IN = 2016,
		NOTIFICATION_APPLICATION_FOCUS_OUT = 2017,
		NOTIFICATION_TEXT_SERVER_CHANGED = 2018,
		NOTIFICATION_APPLICATION_PIP_MODE_ENTERED = 2019,
		NOTIFICATION_APPLICATION_PIP_MODE_EXITED = 2020,
	};

	// Called once before the first frame: runs the script's _initialize.
	virtual void initialize();
	// Around each physics tick; nothing in the base.
	virtual void iteration_prepare();
	// One physics tick of p_time seconds: the script's _physics_process, else false.
	virtual bool physics_process(double p_time);
	virtual void iteration_end();
	// One frame of p_time seconds: the script's _process, else false.
	virtual bool process(double p_time);
	// Called once after the last frame: runs the script's _finalize, then detaches the script so
	// its instance goes before the object.
	virtual void finalize();

	MainLoop() {}
	~MainLoop() override {}
};
