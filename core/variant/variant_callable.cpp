// VariantCallable, and Callable::create, which makes one for any value that is not an object.
#include "core/variant/variant_callable.h"

#include "core/object/object.h"

VariantCallable::VariantCallable(const Variant &p_value, const StringName &p_method) :
		value(p_value), method(p_method) {
	uint32_t hash = value.hash();
	// 0 (with a report) when the type has no such method.
	const uint32_t method_hash = Variant::get_builtin_method_hash(value.get_type(), method);
	// The signature hash is mixed in as a 64-bit value whose high half is 0, without a final mix.
	hash = hash_murmur3_one_32(method_hash, hash);
	hash = hash_murmur3_one_32(0, hash);
	hash_value = hash;
}

// Equal hashes are not enough: two different callables may collide, so the method and the value
// are compared as well.
bool VariantCallable::compare_equal(const CallableCustom *p_a, const CallableCustom *p_b) {
	const VariantCallable *a = static_cast<const VariantCallable *>(p_a);
	const VariantCallable *b = static_cast<const VariantCallable *>(p_b);
	return a->hash_value == b->hash_value && a->method == b->method && a->value.hash_compare(b->value);
}

// Hash first; among callables with one hash, by method, then by identity for different values,
// so that equal callables are never ordered.
bool VariantCallable::compare_less(const CallableCustom *p_a, const CallableCustom *p_b) {
	const VariantCallable *a = static_cast<const VariantCallable *>(p_a);
	const VariantCallable *b = static_cast<const VariantCallable *>(p_b);
	if (a->hash_value != b->hash_value) {
		return a->hash_value < b->hash_value;
	}
	if (a->method != b->method) {
		return a->method < b->method;
	}
	if (a->value.hash_compare(b->value)) {
		return false;
	}
	return a < b;
}

String VariantCallable::get_text() const {
	return vformat("%s::%s", Variant::get_type_name(value.get_type()), method);
}

bool VariantCallable::is_valid() const {
	return Variant::has_builtin_method(value.get_type(), method);
}

void VariantCallable::call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const {
	Variant copy = value;
	copy.callp(method, p_arguments, p_argcount, r_return_value, r_call_error);
}

int VariantCallable::get_argument_count(bool &r_is_valid) const {
	if (!Variant::has_builtin_method(value.get_type(), method)) {
		r_is_valid = false;
		return 0;
	}
	r_is_valid = true;
	return Variant::get_builtin_method_argument_count(value.get_type(), method);
}

Callable Callable::create(const Variant &p_variant, const StringName &p_method) {
	CHECK_FAIL_V_MSG(p_method.is_empty(), Callable(), "Method argument to Callable::create method must be a non-empty string.");
	switch (p_variant.get_type()) {
		case Variant::NIL:
			return Callable(ObjectID(), p_method);
		case Variant::OBJECT:
			return Callable(p_variant.operator ObjectID(), p_method);
		default:
			return Callable(memnew(VariantCallable(p_variant, p_method)));
	}
}
