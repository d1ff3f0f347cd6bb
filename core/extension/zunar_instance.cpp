// The embedding instance: start-up through Main's stages, one iteration per call, and the host's
// focus and pause events forwarded to the main loop once start-up has succeeded.
#include "core/extension/zunar_instance.h"

#include "core/object/class_db.h"
#include "core/os/main_loop.h"
#include "core/os/os.h"
#include "core/string/print_string.h"

namespace {
// Shared by all instances in the process and null at first, so set_main_hooks has to run before
// start can succeed. Only the started flag belongs to a single instance.
ZunarInstance::MainHooks main_hooks;
}

void ZunarInstance::set_main_hooks(const MainHooks &p_hooks) {
	main_hooks = p_hooks;
}

bool ZunarInstance::start() {
	print_verbose("ZunarInstance::start()");
	// process_events is not required here, since iteration treats it as optional.
	CHECK_FAIL_V_MSG(!main_hooks.setup2 || !main_hooks.start, false, "The engine's start-up stages are not available in this build.");
	if (main_hooks.setup2(true) != OK) {
		return false;
	}
	// Zero is the success result. Only then is the main loop initialized and do focus and pause
	// events get through.
	started = main_hooks.start() == 0;
	if (started && OS::get_singleton() && OS::get_singleton()->get_main_loop()) {
		OS::get_singleton()->get_main_loop()->initialize();
	}
	return started;
}

bool ZunarInstance::iteration() {
	// Pending events go first, so the iteration that follows already sees them.
	if (main_hooks.process_events) {
		main_hooks.process_events();
	}
	CHECK_NULL_V_MSG(main_hooks.iteration, true, "The engine's main-loop iteration is not available in this build.");
	return main_hooks.iteration();
}

void ZunarInstance::_send_application_notification(const char *p_verbose_line, int p_notification) {
	print_verbose(p_verbose_line);
	// The verbose line is printed regardless, but before a successful start there is no
	// initialized main loop to notify.
	if (!started) {
		return;
	}
	// Both the OS and its main loop may be absent; the notification is then dropped quietly.
	MainLoop *main_loop = OS::get_singleton() ? OS::get_singleton()->get_main_loop() : nullptr;
	if (main_loop) {
		main_loop->notification(p_notification);
	}
}

void ZunarInstance::focus_in() {
	_send_application_notification("ZunarInstance::focus_in()", MainLoop::NOTIFICATION_APPLICATION_FOCUS_IN);
}

void ZunarInstance::focus_out() {
	_send_application_notification("ZunarInstance::focus_out()", MainLoop::NOTIFICATION_APPLICATION_FOCUS_OUT);
}

void ZunarInstance::pause() {
	_send_application_notification("ZunarInstance::pause()", MainLoop::NOTIFICATION_APPLICATION_PAUSED);
}

void ZunarInstance::resume() {
	_send_application_notification("ZunarInstance::resume()", MainLoop::NOTIFICATION_APPLICATION_RESUMED);
}

void ZunarInstance::_bind_methods() {
	ClassDB::bind_method("start", &ZunarInstance::start);
	ClassDB::bind_method("is_started", &ZunarInstance::is_started);
	ClassDB::bind_method("iteration", &ZunarInstance::iteration);
	ClassDB::bind_method("focus_in", &ZunarInstance::focus_in);
	ClassDB::bind_method("focus_out", &ZunarInstance::focus_out);
	ClassDB::bind_method("pause", &ZunarInstance::pause);
	ClassDB::bind_method("resume", &ZunarInstance::resume);
}
