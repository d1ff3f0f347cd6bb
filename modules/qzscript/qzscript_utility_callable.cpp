// The callable value of a utility function: the language's own table first, then the engine's.
#include "modules/qzscript/qzscript_utility_callable.h"

#include "core/errors/error_macros.h"
#include "core/variant/variant.h"

// Resolves a function name once, at construction, and keeps the outcome in kind, which the other
// methods branch on. The language's own table is asked before the engine's, so a name present in
// both runs the language's version. A script function is kept as a direct pointer, while a global
// one is looked up by name on each call. An unknown name is reported but still yields an object,
// which is_valid() refuses and call() answers with an error.
QZScriptUtilityCallable::QZScriptUtilityCallable(const StringName &p_function_name) :
		function_name(p_function_name) {
	if (QZScriptUtilityFunctions::function_exists(p_function_name)) {
		kind = UTILITY_SCRIPT;
		script_function = QZScriptUtilityFunctions::get_function(p_function_name);
	} else if (Variant::has_utility_function(p_function_name)) {
		kind = UTILITY_GLOBAL;
	} else {
		ERROR_MSG(vformat("Unknown utility function \"%s\".", p_function_name));
	}
	// Set for an unknown name too, so even an invalid callable can be hashed and ordered.
	h = p_function_name.hash();
}

bool QZScriptUtilityCallable::compare_equal(const CallableCustom *p_a, const CallableCustom *p_b) {
	return static_cast<const QZScriptUtilityCallable *>(p_a)->function_name == static_cast<const QZScriptUtilityCallable *>(p_b)->function_name;
}

// Orders by the cached hash first, which is cheap, and compares text only when two hashes are
// equal, so colliding names still get a definite order. Both arguments must be of this class,
// since the casts are unchecked.
bool QZScriptUtilityCallable::compare_less(const CallableCustom *p_a, const CallableCustom *p_b) {
	const QZScriptUtilityCallable *a = static_cast<const QZScriptUtilityCallable *>(p_a);
	const QZScriptUtilityCallable *b = static_cast<const QZScriptUtilityCallable *>(p_b);
	if (a->h != b->h) {
		return a->h < b->h;
	}
	return String(a->function_name) < String(b->function_name);
}

String QZScriptUtilityCallable::get_text() const {
	const char *scope = kind == UTILITY_GLOBAL ? "@GlobalScope" : (kind == UTILITY_SCRIPT ? "@QZScript" : "<invalid scope>");
	return vformat("%s::%s", scope, function_name);
}

void QZScriptUtilityCallable::call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const {
	switch (kind) {
		case UTILITY_GLOBAL:
			Variant::call_utility_function(function_name, &r_return_value, p_arguments, p_argcount, r_call_error);
			break;
		case UTILITY_SCRIPT:
			// Cleared first because a successful table function need not touch the error.
			r_call_error.error = Callable::CallError::CALL_OK;
			// The table's functions refuse a wrong count themselves, before reading an argument.
			script_function(&r_return_value, p_arguments, p_argcount, r_call_error);
			break;
		case UTILITY_UNKNOWN:
			r_return_value = vformat("Trying to call invalid utility function \"%s\".", function_name);
			r_call_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
			r_call_error.argument = 0;
			r_call_error.expected = 0;
			break;
	}
}

int QZScriptUtilityCallable::get_argument_count(bool &r_is_valid) const {
	switch (kind) {
		case UTILITY_GLOBAL:
			r_is_valid = true;
			return Variant::get_utility_function_argument_count(function_name);
		case UTILITY_SCRIPT:
			r_is_valid = true;
			return QZScriptUtilityFunctions::get_function_argument_count(function_name);
		case UTILITY_UNKNOWN:
			break;
	}
	r_is_valid = false;
	return 0;
}
