// The inert web host classes and their registration.

#include "platform/web/api/javascript_bridge_singleton.h"

#include "core/config/engine.h"
#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "platform/web/api/api.h"

// Gives scripts a bridge object that can be looked up and called although there is no browser
// behind it. register_web_api registers the two classes, creates the one bridge and hands it to
// the Engine by name; unregister_web_api deletes it. The constructor and destructor maintain the
// static singleton pointer, while javascript_bridge is the owning pointer that the deletion goes
// through. Arguments are ignored except in _create_object_bind, which still reports bad calls.
JavaScriptBridge *JavaScriptBridge::singleton = nullptr;

Variant JavaScriptBridge::eval(const String &p_code, bool p_use_global_exec_context) {
	(void)p_code;
	(void)p_use_global_exec_context;
	return Variant();
}

Ref<JavaScriptObject> JavaScriptBridge::get_interface(const String &p_interface) {
	(void)p_interface;
	return Ref<JavaScriptObject>();
}

Ref<JavaScriptObject> JavaScriptBridge::create_callback(const Callable &p_callable) {
	(void)p_callable;
	return Ref<JavaScriptObject>();
}

bool JavaScriptBridge::is_js_buffer(Ref<JavaScriptObject> p_js_obj) {
	(void)p_js_obj;
	return false;
}

PackedByteArray JavaScriptBridge::js_buffer_to_packed_byte_array(Ref<JavaScriptObject> p_js_obj) {
	(void)p_js_obj;
	return PackedByteArray();
}

// Bound as a vararg method, so the argument count and types are checked by hand here. A good call
// also yields a null object, and only r_error tells it apart from a failed one.
Variant JavaScriptBridge::_create_object_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	if (p_argcount < 1) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 1;
		return Variant((Object *)nullptr);
	}
	// Either string type passes, but the error can name only one expected type and names STRING.
	// Arguments after the first are not looked at.
	if (p_args[0]->get_type() != Variant::STRING && p_args[0]->get_type() != Variant::STRING_NAME) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::STRING;
		return Variant((Object *)nullptr);
	}
	return Variant((Object *)nullptr);
}

void JavaScriptBridge::download_buffer(const Vector<uint8_t> &p_arr, const String &p_name, const String &p_mime) {
	(void)p_arr;
	(void)p_name;
	(void)p_mime;
}

void JavaScriptBridge::_bind_methods() {
	// The trailing value is the default of the last parameter, so scripts may leave it out; keep
	// it equal to the default in the header.
	ClassDB::bind_method("eval", &JavaScriptBridge::eval, false);
	ClassDB::bind_method("get_interface", &JavaScriptBridge::get_interface);
	ClassDB::bind_method("create_callback", &JavaScriptBridge::create_callback);
	ClassDB::bind_method("is_js_buffer", &JavaScriptBridge::is_js_buffer);
	ClassDB::bind_method("js_buffer_to_packed_byte_array", &JavaScriptBridge::js_buffer_to_packed_byte_array);
	ClassDB::bind_vararg_method<JavaScriptBridge>("create_object", &JavaScriptBridge::_create_object_bind, MethodInfo("create_object", PropertyInfo(Variant::STRING, "object")));
	ClassDB::bind_method("download_buffer", &JavaScriptBridge::download_buffer, String("application/octet-stream"));
	ClassDB::bind_method("pwa_needs_update", &JavaScriptBridge::pwa_needs_update);
	ClassDB::bind_method("pwa_update", &JavaScriptBridge::pwa_update);
	ClassDB::bind_method("force_fs_sync", &JavaScriptBridge::force_fs_sync);
	ClassDB::add_signal(get_class_static(), MethodInfo("pwa_update_available"));
}

JavaScriptBridge::JavaScriptBridge() {
	// A second instance leaves the pointer at the first one.
	CHECK_FAIL_MSG(singleton != nullptr, "JavaScriptBridge singleton already exists.");
	singleton = this;
}

JavaScriptBridge::~JavaScriptBridge() {
	// Only the registered instance clears the pointer, so destroying a rejected second one does
	// not disturb the first.
	if (singleton == this) {
		singleton = nullptr;
	}
}

namespace {
JavaScriptBridge *javascript_bridge = nullptr;
} // namespace

void register_web_api() {
	ClassDB::register_abstract_class<JavaScriptObject>();
	ClassDB::register_abstract_class<JavaScriptBridge>();
	// Created after both classes are registered; the Engine singleton must already exist for the
	// next line.
	javascript_bridge = memnew(JavaScriptBridge);
	Engine::get_singleton()->add_singleton(Engine::Singleton("JavaScriptBridge", javascript_bridge));
}

void unregister_web_api() {
	if (javascript_bridge) {
		memdelete(javascript_bridge);
		javascript_bridge = nullptr;
	}
}
