// CallableCustomExtension: creation from either record generation, the hash and comparison rules,
// and each operation forwarded to the library's function or answered by its fallback.
#include "core/extension/callable_custom_extension.h"

#include "core/templates/hashfuncs.h"
#include "core/variant/variant.h"

#include <cstddef>
#include <cstdint>

// The layouts libraries build against: pointer-sized entries, the object id third.
static_assert(sizeof(QZExtensionCallableCustomInfo) == 10 * sizeof(void *) && offsetof(QZExtensionCallableCustomInfo, object_id) == 2 * sizeof(void *));
static_assert(sizeof(QZExtensionCallableCustomInfo2) == 11 * sizeof(void *) && offsetof(QZExtensionCallableCustomInfo2, get_argument_count_func) == 10 * sizeof(void *));

// The first generation arrives converted to the second, without an argument-count function.
static QZExtensionCallableCustomInfo2 callable_custom_extension_newest_form(const QZExtensionCallableCustomInfo *p_info) {
	QZExtensionCallableCustomInfo2 info = {};
	CHECK_NULL_V(p_info, info);
	info.callable_userdata = p_info->callable_userdata;
	info.token = p_info->token;
	info.object_id = p_info->object_id;
	info.call_func = p_info->call_func;
	info.is_valid_func = p_info->is_valid_func;
	info.free_func = p_info->free_func;
	info.hash_func = p_info->hash_func;
	info.equal_func = p_info->equal_func;
	info.less_than_func = p_info->less_than_func;
	info.to_string_func = p_info->to_string_func;
	return info;
}

CallableCustomExtension::CallableCustomExtension(const QZExtensionCallableCustomInfo *p_info) :
		CallableCustomExtension(callable_custom_extension_newest_form(p_info)) {
}

CallableCustomExtension::CallableCustomExtension(const QZExtensionCallableCustomInfo2 &p_info) :
		userdata(p_info.callable_userdata),
		token(p_info.token),
		object_id(ObjectID(p_info.object_id)),
		call_func(p_info.call_func),
		is_valid_func(p_info.is_valid_func),
		free_func(p_info.free_func),
		equal_func(p_info.equal_func),
		less_than_func(p_info.less_than_func),
		to_string_func(p_info.to_string_func),
		get_argument_count_func(p_info.get_argument_count_func) {
	// The record's hash function is not kept: it is asked once, here.
	hash_value = p_info.hash_func ? p_info.hash_func(userdata) : default_hash(call_func, userdata);
}

CallableCustomExtension::~CallableCustomExtension() {
	if (free_func) {
		free_func(userdata);
	}
}

uint32_t CallableCustomExtension::default_hash(QZExtensionCallableCustomCall p_call, void *p_userdata) {
	uint32_t h = HASH_MURMUR3_SEED;
	h = hash_murmur3_one_64(uint64_t(reinterpret_cast<uintptr_t>(p_call)), h);
	h = hash_murmur3_one_64(uint64_t(reinterpret_cast<uintptr_t>(p_userdata)), h);
	return h;
}

// ---- Comparison. Callable hands these functions only pairs whose comparators are the same
// function, so both sides are of this class.

bool CallableCustomExtension::compare_equal_with_function(const CallableCustom *p_a, const CallableCustom *p_b) {
	const CallableCustomExtension *a = static_cast<const CallableCustomExtension *>(p_a);
	const CallableCustomExtension *b = static_cast<const CallableCustomExtension *>(p_b);
	if (a->equal_func != b->equal_func) {
		return false;
	}
	return a->equal_func(a->userdata, b->userdata) != 0;
}

bool CallableCustomExtension::compare_equal_by_identity(const CallableCustom *p_a, const CallableCustom *p_b) {
	const CallableCustomExtension *a = static_cast<const CallableCustomExtension *>(p_a);
	const CallableCustomExtension *b = static_cast<const CallableCustomExtension *>(p_b);
	return a->call_func == b->call_func && a->userdata == b->userdata;
}

bool CallableCustomExtension::compare_less_by_identity(const CallableCustom *p_a, const CallableCustom *p_b) {
	const CallableCustomExtension *a = static_cast<const CallableCustomExtension *>(p_a);
	const CallableCustomExtension *b = static_cast<const CallableCustomExtension *>(p_b);
	const uintptr_t call_a = reinterpret_cast<uintptr_t>(a->call_func);
	const uintptr_t call_b = reinterpret_cast<uintptr_t>(b->call_func);
	if (call_a != call_b) {
		return call_a < call_b;
	}
	return reinterpret_cast<uintptr_t>(a->userdata) < reinterpret_cast<uintptr_t>(b->userdata);
}

bool CallableCustomExtension::compare_less_with_function(const CallableCustom *p_a, const CallableCustom *p_b) {
	const CallableCustomExtension *a = static_cast<const CallableCustomExtension *>(p_a);
	const CallableCustomExtension *b = static_cast<const CallableCustomExtension *>(p_b);
	if (a->less_than_func == b->less_than_func) {
		return a->less_than_func(a->userdata, b->userdata) != 0;
	}
	return compare_less_by_identity(p_a, p_b);
}

CallableCustom::CompareEqualFunc CallableCustomExtension::get_equal_function() const {
	return equal_func ? &compare_equal_with_function : &compare_equal_by_identity;
}

CallableCustom::CompareLessFunc CallableCustomExtension::get_less_function() const {
	return less_than_func ? &compare_less_with_function : &compare_less_by_identity;
}

// ---- Operations.

String CallableCustomExtension::get_text() const {
	if (to_string_func) {
		QZExtensionBool valid = 0;
		String text;
		to_string_func(userdata, &valid, &text);
		if (valid) {
			return text;
		}
	}
	return "<CallableCustom>";
}

bool CallableCustomExtension::is_valid() const {
	if (is_valid_func && is_valid_func(userdata) == 0) {
		return false;
	}
	return call_func != nullptr;
}

void CallableCustomExtension::call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const {
	// Preset to success: a library that writes nothing has succeeded, and no stale or
	// uninitialised values reach the caller.
	QZExtensionCallError error = { QZEXTENSION_CALL_OK, 0, 0 };
	if (call_func) {
		call_func(userdata, reinterpret_cast<const QZExtensionConstVariantPtr *>(p_arguments), QZExtensionInt(p_argcount), &r_return_value, &error);
	} else {
		// Callable asks is_valid first and never gets here; a direct caller is told as it would be.
		error.error = QZEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
	}
	r_call_error.error = Callable::CallError::Error(error.error);
	r_call_error.argument = error.argument;
	r_call_error.expected = error.expected;
}

int CallableCustomExtension::get_argument_count(bool &r_is_valid) const {
	if (!get_argument_count_func) {
		r_is_valid = false;
		return 0;
	}
	QZExtensionBool valid = 0;
	const QZExtensionInt count = get_argument_count_func(userdata, &valid);
	if (!valid) {
		r_is_valid = false;
		return 0;
	}
	r_is_valid = true;
	return int(count);
}
