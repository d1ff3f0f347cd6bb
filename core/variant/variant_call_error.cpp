// The one-line texts of failed dynamic calls. Calls report failure in a Callable::CallError record
// instead of printing; whoever tells the user (signals, deferred calls, scripts) builds the line
// here, naming the method, its object's class and what went wrong.

#include "core/variant/variant.h"

#include "core/io/resource.h"
#include "core/object/object.h"
#include "core/templates/local_vector.h"

namespace {

// The type name of the offending argument, when the argument list lets us see it.
String argument_type_text(const Variant **p_argptrs, int p_argcount, int p_argument) {
	if (p_argptrs == nullptr || p_argument < 0 || p_argument >= p_argcount || p_argptrs[p_argument] == nullptr) {
		return "[missing argptr, type unknown]";
	}
	return Variant::get_type_name(p_argptrs[p_argument]->get_type());
}

} // namespace

String Variant::get_call_error_text(Object *p_base, const StringName &p_method, const Variant **p_argptrs, int p_argcount, const Callable::CallError &p_error) {
	String error_text;
	switch (p_error.error) {
		case Callable::CallError::CALL_OK:
			return "Call OK";
		case Callable::CallError::CALL_ERROR_INVALID_METHOD:
			error_text = "Method not found";
			break;
		case Callable::CallError::CALL_ERROR_INVALID_ARGUMENT:
			error_text = "Cannot convert argument " + itos(int64_t(p_error.argument) + 1) + " from " + argument_type_text(p_argptrs, p_argcount, p_error.argument) + " to " + get_type_name(Type(p_error.expected));
			break;
		case Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS:
		case Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS:
			error_text = "Method expected " + itos(p_error.expected) + " argument(s), but called with " + itos(p_argcount);
			break;
		case Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL:
			error_text = "Instance is null";
			break;
		case Callable::CallError::CALL_ERROR_METHOD_NOT_CONST:
			error_text = "Method not const in const instance";
			break;
		default:
			break;
	}

	String prefix;
	if (p_base != nullptr) {
		prefix = String(p_base->get_type_name());
		// A script loaded from a file names that file: "Class(file.ext)::".
		const Ref<Resource> script = p_base->get_script();
		if (script.is_valid() && script->get_path().is_resource_file()) {
			prefix += "(" + script->get_path().get_file() + ")";
		}
		prefix += "::";
	}
	return "'" + prefix + String(p_method) + "': " + error_text;
}

String Variant::get_call_error_text(const StringName &p_method, const Variant **p_argptrs, int p_argcount, const Callable::CallError &p_error) {
	return get_call_error_text(nullptr, p_method, p_argptrs, p_argcount, p_error);
}

String Variant::get_callable_error_text(const Callable &p_callable, const Variant **p_argptrs, int p_argcount, const Callable::CallError &p_error) {
	Vector<Variant> bound_arguments;
	p_callable.collect_bound_arguments(bound_arguments);
	const int unbound_count = p_callable.get_unbound_arguments_count();

	const int kept_count = p_argcount - unbound_count;
	if (kept_count < 0) {
		return "Callable unbinds " + itos(unbound_count) + " arguments, but called with " + itos(p_argcount);
	}

	// The argument list as the callable made the call: the caller's arguments it kept, then the
	// ones it binds.
	const int bound_count = int(bound_arguments.size());
	LocalVector<const Variant *> arguments;
	arguments.resize(uint32_t(kept_count + bound_count));
	for (int i = 0; i < kept_count; i++) {
		arguments[i] = p_argptrs ? p_argptrs[i] : nullptr;
	}
	for (int i = 0; i < bound_count; i++) {
		arguments[kept_count + i] = &bound_arguments[i];
	}
	return get_call_error_text(p_callable.get_object(), p_callable.get_method(), arguments.ptr(), int(arguments.size()), p_error);
}
