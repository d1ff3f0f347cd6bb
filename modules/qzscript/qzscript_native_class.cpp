// QZScriptNativeClass: an engine class as a script value, with its constants, static methods and
// "new".
#include "modules/qzscript/qzscript.h"

#include "core/object/class_db.h"
#include "core/object/method_bind.h"

void QZScriptNativeClass::_bind_methods() {
	ClassDB::bind_method("new", &QZScriptNativeClass::_new);
}

// Constants are looked up before methods, so a constant hides a static method of the same name.
// When neither is found, r_ret is left untouched.
bool QZScriptNativeClass::_get(const StringName &p_name, Variant &r_ret) const {
	bool found = false;
	const int64_t value = ClassDB::get_integer_constant(name, p_name, &found);
	if (found) {
		r_ret = value;
		return true;
	}
	MethodBind *method = ClassDB::get_method(name, p_name);
	if (method && method->is_static()) {
		r_ret = Callable(this, p_name);
		return true;
	}
	return false;
}

// "new" goes to Object's own dispatch because it is bound on this wrapper, not on the engine class
// it stands for.
Variant QZScriptNativeClass::callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	static const StringName new_name("new");
	if (p_method == new_name) {
		return Object::callp(p_method, p_args, p_argcount, r_error);
	}
	MethodBind *method = ClassDB::get_method(name, p_method);
	if (method && method->is_static()) {
		// A null instance is acceptable here because is_static was checked first.
		return method->call(nullptr, p_args, p_argcount, r_error);
	}
	r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	return Variant();
}

Variant QZScriptNativeClass::_new() {
	Object *object = ClassDB::instantiate(name);
	CHECK_NULL_V_MSG(object, Variant(), "Class type: '" + String(name) + "' is not instantiable.");
	if (RefCounted *counted = Object::down_cast<RefCounted>(object)) {
		// Going through Ref makes the returned value hold a reference count. Another kind of
		// object is returned as a bare pointer, with no owner kept here.
		return Variant(Ref<RefCounted>(counted));
	}
	return Variant(object);
}
