// MainLoop: the base versions of the run-loop hooks. Each hook forwards to the script virtual of
// the same name on an attached script, else to a native extension's implementation, which is
// looked up once per object and remembered (found or not).

#include "core/os/main_loop.h"

#include "core/object/class_db.h"
#include "core/object/script_language.h"

namespace {

// The all-ones value a cache holds once the extension answered that it has no implementation.
void *const VIRTUAL_NOT_FOUND = reinterpret_cast<void *>(~uintptr_t(0));

// The signature hash by which the extension is asked for a virtual: a bool result and one float
// argument for the two steps, nothing for the other two.
uint32_t virtual_hash(bool p_with_time) {
	static const uint32_t step_hash = []() {
		MethodInfo info(Variant::BOOL, "step", PropertyInfo(Variant::FLOAT, "delta"));
		info.flags = METHOD_FLAG_VIRTUAL;
		return info.get_compatibility_hash();
	}();
	static const uint32_t plain_hash = []() {
		MethodInfo info("plain");
		info.flags = METHOD_FLAG_VIRTUAL;
		return info.get_compatibility_hash();
	}();
	return p_with_time ? step_hash : plain_hash;
}

} // namespace

bool MainLoop::_call_script_virtual(const StringName &p_name, void *&r_cache, bool p_with_time, double p_time, bool &r_result) {
	r_result = false;
	ScriptInstance *instance = get_script_instance();
	if (instance) {
		const Variant time = p_time;
		const Variant *arguments[1] = { &time };
		Callable::CallError error;
		const Variant result = instance->call(p_name, arguments, p_with_time ? 1 : 0, error);
		if (error.error == Callable::CallError::CALL_OK) {
			r_result = p_with_time && bool(result);
			return true;
		}
	}

	if (!extension) {
		return false;
	}
	if (!r_cache) {
		_get_extension_virtual(virtual_hash(p_with_time), r_cache, p_name, false);
	}
	if (r_cache == VIRTUAL_NOT_FOUND) {
		return false;
	}
	const double time = p_time;
	const void *arguments[1] = { &time };
	bool result = false;
	if (extension->call_virtual_with_data_callback) {
		extension->call_virtual_with_data_callback(extension_instance, &p_name, r_cache, p_with_time ? arguments : nullptr, p_with_time ? &result : nullptr);
	} else {
		typedef void (*ExtensionVirtual)(void *p_instance, const void **p_args, void *r_ret);
		reinterpret_cast<ExtensionVirtual>(r_cache)(extension_instance, p_with_time ? arguments : nullptr, p_with_time ? &result : nullptr);
	}
	r_result = result;
	return true;
}

void MainLoop::initialize() {
	static const StringName name("_initialize", true);
	bool unused;
	_call_script_virtual(name, initialize_impl, false, 0.0, unused);
}

void MainLoop::iteration_prepare() {
}

bool MainLoop::physics_process(double p_time) {
	static const StringName name("_physics_process", true);
	bool quit = false;
	_call_script_virtual(name, physics_process_impl, true, p_time, quit);
	return quit;
}

void MainLoop::iteration_end() {
}

bool MainLoop::process(double p_time) {
	static const StringName name("_process", true);
	bool quit = false;
	_call_script_virtual(name, process_impl, true, p_time, quit);
	return quit;
}

void MainLoop::finalize() {
	static const StringName name("_finalize", true);
	bool unused;
	_call_script_virtual(name, finalize_impl, false, 0.0, unused);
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
