// Lambda callables: captured values go first, ahead of the caller's arguments, and call errors are
// translated back to the caller's view of the argument list.
#include "modules/qzscript/qzscript_lambda_callable.h"

#include "core/templates/hashfuncs.h"

#include <alloca.h>
#include <cstring>

namespace {
const Variant &shared_nil() {
	static const Variant nil;
	return nil;
}

// r_target = the value returned by a call. Values that own nothing on either side are copied as
// bytes; anything else is moved by the general assignment.
void take_returned(Variant &r_target, Variant &&p_value) {
	if (qzscript_is_plain_type(r_target.get_type()) && qzscript_is_plain_type(p_value.get_type())) {
		memcpy(static_cast<void *>(&r_target), static_cast<const void *>(&p_value), sizeof(Variant));
	} else {
		r_target = std::move(p_value);
	}
}

// Argument lists up to this length (captures and the caller's arguments together) are gathered in
// a fixed array on the stack; longer ones on the stack too, sized by alloca.
constexpr int FIXED_ARGUMENTS = 8;

// Reported for a captured object freed since the lambda was made, in the name of the calling
// function (p_function, as __PRETTY_FUNCTION__ gives it). Out of line: the call path stays small.
__attribute__((noinline, cold)) void report_freed_capture(const char *p_function, int p_line, int p_index) {
	err_print_error(err_function_name(p_function), __FILE__, p_line, vformat("Lambda capture at index %d was freed. Passed \"null\" instead.", p_index));
}

// Calls p_function with the captures ahead of the arguments (shared by both kinds of lambda). The
// captured values are passed by pointer into the callable's own array; a capture holding an object
// freed since is reported and passed as null. Call errors are translated back to the caller's view
// of the argument list.
ZN_INLINE void call_with_captures(const char *p_caller, int p_line, QZScriptFunction *p_function, QZScriptInstance *p_instance, const Vector<Variant> &p_captures, const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) {
	const int captures = p_captures.size();
	if (captures == 0) {
		take_returned(r_return_value, p_function->call(p_instance, p_arguments, p_argcount, r_call_error));
		return;
	}
	const int total = captures + p_argcount;
	const Variant *fixed[FIXED_ARGUMENTS];
	const Variant **args = total <= FIXED_ARGUMENTS ? fixed : static_cast<const Variant **>(alloca(sizeof(Variant *) * size_t(total)));
	const Variant *captured = p_captures.ptr();
	for (int i = 0; i < captures; i++) {
		args[i] = &captured[i];
		if (ZN_UNLIKELY(captured[i].get_type() == Variant::OBJECT)) {
			bool freed = false;
			captured[i].get_validated_object_with_check(freed);
			if (freed) {
				report_freed_capture(p_caller, p_line, i);
				args[i] = &shared_nil();
			}
		}
	}
	// The caller's arguments follow; one or two (the usual counts) are stored directly rather than
	// through a library copy.
	const Variant **tail = args + captures;
	if (p_argcount <= 2) {
		if (p_argcount > 0) {
			tail[0] = p_arguments[0];
		}
		if (p_argcount > 1) {
			tail[1] = p_arguments[1];
		}
	} else {
		memcpy(static_cast<void *>(tail), static_cast<const void *>(p_arguments), sizeof(Variant *) * size_t(p_argcount));
	}
	take_returned(r_return_value, p_function->call(p_instance, args, total, r_call_error));
	if (ZN_UNLIKELY(r_call_error.error != Callable::CallError::CALL_OK)) {
		switch (r_call_error.error) {
			case Callable::CallError::CALL_ERROR_INVALID_ARGUMENT:
				r_call_error.argument -= captures;
				break;
			case Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS:
			case Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS:
				r_call_error.expected -= captures;
				break;
			default:
				break;
		}
	}
}

String lambda_text(const QZScriptFunction *p_function, const char *p_kind) {
	if (!p_function) {
		return String("<invalid ") + p_kind + ">";
	}
	if (p_function->name == StringName()) {
		return String("(anonymous ") + p_kind + ")";
	}
	return String(p_function->name) + "(" + p_kind + ")";
}

int lambda_argument_count(const QZScriptFunction *p_function, int p_captures, bool &r_is_valid) {
	if (!p_function) {
		r_is_valid = false;
		return 0;
	}
	r_is_valid = true;
	return p_function->argument_count - p_captures;
}
} // namespace

bool QZScriptLambdaCallable::compare_equal(const CallableCustom *p_a, const CallableCustom *p_b) {
	return p_a == p_b;
}

bool QZScriptLambdaCallable::compare_less(const CallableCustom *p_a, const CallableCustom *p_b) {
	return p_a < p_b;
}

String QZScriptLambdaCallable::get_text() const {
	return lambda_text(function.get(), "lambda");
}

StringName QZScriptLambdaCallable::get_method() const {
	return function ? function->name : StringName();
}

ObjectID QZScriptLambdaCallable::get_object_id() const {
	return script.is_valid() ? script->get_instance_id() : ObjectID();
}

void QZScriptLambdaCallable::call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const {
	if (!function) {
		r_return_value = Variant();
		r_call_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
		return;
	}
	call_with_captures(__PRETTY_FUNCTION__, __LINE__, function.get(), nullptr, captures, p_arguments, p_argcount, r_return_value, r_call_error);
}

int QZScriptLambdaCallable::get_argument_count(bool &r_is_valid) const {
	return lambda_argument_count(function.get(), captures.size(), r_is_valid);
}

QZScriptLambdaCallable::QZScriptLambdaCallable(const Ref<QZScript> &p_script, QZScriptFunction *p_function, const Vector<Variant> &p_captures) :
		function(p_function) {
	CHECK_FAIL(p_script.is_null());
	CHECK_NULL(p_function);
	script = p_script;
	captures = p_captures;
	h = hash_murmur3_one_64(uint64_t(uintptr_t(this)), HASH_MURMUR3_SEED);
}

QZScriptLambdaCallable::~QZScriptLambdaCallable() {
	// Captures first, then the function pointer leaves its script's list while the script is
	// still held, then the script itself.
	captures.clear();
	function.release();
	script.unref();
}

String QZScriptLambdaSelfCallable::get_text() const {
	return lambda_text(function.get(), "self lambda");
}

CallableCustom::CompareEqualFunc QZScriptLambdaSelfCallable::get_equal_function() const {
	return &QZScriptLambdaCallable::compare_equal;
}

CallableCustom::CompareLessFunc QZScriptLambdaSelfCallable::get_less_function() const {
	return &QZScriptLambdaCallable::compare_less;
}

bool QZScriptLambdaSelfCallable::is_valid() const {
	return function.get() != nullptr && ObjectDB::get_instance(object_id) != nullptr;
}

StringName QZScriptLambdaSelfCallable::get_method() const {
	return function ? function->name : StringName();
}

void QZScriptLambdaSelfCallable::call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const {
	Object *self = ObjectDB::get_instance(object_id);
	if (!function || !self) {
		r_return_value = Variant();
		r_call_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
		return;
	}
	// The object's current instance of this language; a replaced or removed script gives none.
	QZScriptInstance *instance = nullptr;
	if (ScriptInstance *si = self->get_script_instance()) {
		if (Object::down_cast<QZScript>(si->get_script().ptr())) {
			instance = static_cast<QZScriptInstance *>(si);
		}
	}
	call_with_captures(__PRETTY_FUNCTION__, __LINE__, function.get(), instance, captures, p_arguments, p_argcount, r_return_value, r_call_error);
}

int QZScriptLambdaSelfCallable::get_argument_count(bool &r_is_valid) const {
	return lambda_argument_count(function.get(), captures.size(), r_is_valid);
}

QZScriptLambdaSelfCallable::QZScriptLambdaSelfCallable(const Ref<RefCounted> &p_self, QZScriptFunction *p_function, const Vector<Variant> &p_captures) :
		function(p_function) {
	CHECK_FAIL(p_self.is_null());
	CHECK_NULL(p_function);
	reference = p_self;
	object = p_self.ptr();
	object_id = object->get_instance_id();
	captures = p_captures;
	h = hash_murmur3_one_64(uint64_t(uintptr_t(this)), HASH_MURMUR3_SEED);
}

QZScriptLambdaSelfCallable::QZScriptLambdaSelfCallable(Object *p_self, QZScriptFunction *p_function, const Vector<Variant> &p_captures) :
		function(p_function) {
	CHECK_NULL(p_self);
	CHECK_NULL(p_function);
	object = p_self;
	object_id = p_self->get_instance_id();
	captures = p_captures;
	h = hash_murmur3_one_64(uint64_t(uintptr_t(this)), HASH_MURMUR3_SEED);
}

QZScriptLambdaSelfCallable::~QZScriptLambdaSelfCallable() {
	captures.clear();
	function.release();
	reference.unref();
}
