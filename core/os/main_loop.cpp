// MainLoop: the base versions of the run-loop hooks. Each is an overridable virtual: an attached
// script's method of the same name with a leading underscore, else a native extension's
// implementation (looked up once per object and remembered, found or not).

#include "core/os/main_loop.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"

// Optional and not const: flags 8. A step takes the time in seconds and answers whether to quit.
ZN_OVERRIDABLE_DEFINE(MainLoop, initialize, "core/os/main_loop.h", METHOD_FLAG_VIRTUAL, void)
ZN_OVERRIDABLE_DEFINE(MainLoop, physics_process, "core/os/main_loop.h", METHOD_FLAG_VIRTUAL, bool, double)
ZN_OVERRIDABLE_DEFINE(MainLoop, process, "core/os/main_loop.h", METHOD_FLAG_VIRTUAL, bool, double)
ZN_OVERRIDABLE_DEFINE(MainLoop, finalize, "core/os/main_loop.h", METHOD_FLAG_VIRTUAL, void)

void MainLoop::initialize() {
	ZN_OVERRIDABLE_CALL_VOID(initialize);
}

void MainLoop::iteration_prepare() {
}

bool MainLoop::physics_process(double p_time) {
	bool quit = false;
	ZN_OVERRIDABLE_CALL(physics_process, &quit, p_time);
	return quit;
}

void MainLoop::iteration_end() {
}

bool MainLoop::process(double p_time) {
	bool quit = false;
	ZN_OVERRIDABLE_CALL(process, &quit, p_time);
	return quit;
}

void MainLoop::finalize() {
	ZN_OVERRIDABLE_CALL_VOID(finalize);
	if (get_script_instance()) {
		// The script instance is released before the object itself.
		set_script(Variant());
	}
}

void MainLoop::_bind_methods() {
	const StringName cls = get_class_static();
	const StringName no_enum;
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_OS_MEMORY_WARNING", NOTIFICATION_OS_MEMORY_WARNING);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_TRANSLATION_CHANGED", NOTIFICATION_TRANSLATION_CHANGED);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_WM_ABOUT", NOTIFICATION_WM_ABOUT);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_CRASH", NOTIFICATION_CRASH);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_OS_IME_UPDATE", NOTIFICATION_OS_IME_UPDATE);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_APPLICATION_RESUMED", NOTIFICATION_APPLICATION_RESUMED);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_APPLICATION_PAUSED", NOTIFICATION_APPLICATION_PAUSED);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_APPLICATION_FOCUS_IN", NOTIFICATION_APPLICATION_FOCUS_IN);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_APPLICATION_FOCUS_OUT", NOTIFICATION_APPLICATION_FOCUS_OUT);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_TEXT_SERVER_CHANGED", NOTIFICATION_TEXT_SERVER_CHANGED);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_APPLICATION_PIP_MODE_ENTERED", NOTIFICATION_APPLICATION_PIP_MODE_ENTERED);
	ClassDB::bind_integer_constant(cls, no_enum, "NOTIFICATION_APPLICATION_PIP_MODE_EXITED", NOTIFICATION_APPLICATION_PIP_MODE_EXITED);

	ClassDB::add_signal(cls, MethodInfo("on_request_permissions_result", PropertyInfo(Variant::STRING, "permission"), PropertyInfo(Variant::BOOL, "granted")));
}
