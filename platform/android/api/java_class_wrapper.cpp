// The inert Android host classes and their registration.

#include "platform/android/api/java_class_wrapper.h"

#include "core/config/engine.h"
#include "core/object/class_db.h"
#include "platform/android/api/api.h"

// Lets scripts name and call the Java bridge classes while the bridge itself does nothing:
// wrapping and proxy requests give null references, and the has_java_method checks defined here
// answer false. JNISingleton is the working part, passing calls on to an object it wraps.
// Registration creates the one wrapper, whose constructor publishes it through the static pointer,
// then registers the classes and hands the wrapper to Engine; removal deletes it again.
JavaClassWrapper *JavaClassWrapper::singleton = nullptr;

bool JavaClass::has_java_method(const StringName &p_method) const {
	(void)p_method;
	return false;
}

void JavaClass::_bind_methods() {
	ClassDB::bind_method("get_java_class_name", &JavaClass::get_java_class_name);
	ClassDB::bind_method("get_java_method_list", &JavaClass::get_java_method_list);
	ClassDB::bind_method("get_java_parent_class", &JavaClass::get_java_parent_class);
	ClassDB::bind_method("has_java_method", &JavaClass::has_java_method);
}

bool JavaObject::has_java_method(const StringName &p_method) const {
	(void)p_method;
	return false;
}

void JavaObject::_bind_methods() {
	ClassDB::bind_method("get_java_class", &JavaObject::get_java_class);
	ClassDB::bind_method("has_java_method", &JavaObject::has_java_method);
}

Ref<JavaClass> JavaClassWrapper::wrap(const String &p_class) {
	(void)p_class;
	// Callers get a null reference and no error, so they must check it before use.
	return Ref<JavaClass>();
}

Ref<JavaObject> JavaClassWrapper::create_sam_callback(const String &p_interface, const Callable &p_callable) {
	(void)p_interface;
	(void)p_callable;
	return Ref<JavaObject>();
}

Ref<JavaObject> JavaClassWrapper::create_proxy(Object *p_object, const PackedStringArray &p_interfaces) {
	(void)p_object;
	(void)p_interfaces;
	return Ref<JavaObject>();
}

void JavaClassWrapper::_bind_methods() {
	ClassDB::bind_method("wrap", &JavaClassWrapper::wrap);
	ClassDB::bind_method("get_exception", &JavaClassWrapper::get_exception);
	ClassDB::bind_method("create_sam_callback", &JavaClassWrapper::create_sam_callback);
	ClassDB::bind_method("create_proxy", &JavaClassWrapper::create_proxy);
}

JavaClassWrapper::JavaClassWrapper() {
	singleton = this;
}

JavaClassWrapper::~JavaClassWrapper() {
	exception.unref();
	// Clears the pointer only if it still refers to this wrapper; a newer one that has taken its
	// place stays reachable.
	if (singleton == this) {
		singleton = nullptr;
	}
}

bool JNISingleton::_get(const StringName &p_name, Variant &r_property) const {
	// Makes a signal readable as a property of the same name; other names report false.
	if (has_signal(p_name)) {
		r_property = Signal(this, p_name);
		return true;
	}
	return false;
}

Variant JNISingleton::callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	// The object's own methods come first. If that call fails for whatever reason, method_map is
	// consulted.
	const Variant result = Object::callp(p_method, p_args, p_argcount, r_error);
	if (r_error.error == Callable::CallError::CALL_OK) {
		return result;
	}
	const RBMap<StringName, MethodData>::Element *entry = method_map.find(p_method);
	// r_error still holds the failure of the first attempt, so the caller sees that one for
	// unknown names.
	if (!entry) {
		return Variant();
	}
	if (wrapped_object.is_null()) {
		r_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
		return Variant();
	}
	// The wrapped object overwrites r_error with its own outcome.
	return wrapped_object->callp(p_method, p_args, p_argcount, r_error);
}

void JNISingleton::_bind_methods() {
	ClassDB::bind_method("has_java_method", &JNISingleton::has_java_method);
}

JNISingleton::~JNISingleton() {
	method_map.clear();
	wrapped_object.unref();
}

namespace {
// Owns the wrapper between registration and removal; JavaClassWrapper::singleton only points to
// it.
JavaClassWrapper *java_class_wrapper = nullptr;
} // namespace

void register_android_api() {
	java_class_wrapper = memnew(JavaClassWrapper);
	ClassDB::register_class<JNISingleton>();
	ClassDB::register_class<JavaClass>();
	ClassDB::register_class<JavaObject>();
	ClassDB::register_class<JavaClassWrapper>();
	Engine::get_singleton()->add_singleton(Engine::Singleton("JavaClassWrapper", java_class_wrapper));
}

void unregister_android_api() {
	// Makes a repeated removal, or one without registration, do nothing.
	if (java_class_wrapper) {
		memdelete(java_class_wrapper);
		java_class_wrapper = nullptr;
	}
}
