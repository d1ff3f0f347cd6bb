// A callable that stands for one built-in method of one value (the length of a given String):
// reading a method name as a member of a value, or Callable::create on a value, makes one.
#pragma once

#include "core/variant/callable.h"
#include "core/variant/variant.h"

class VariantCallable : public CallableCustom {
	Variant value;
	StringName method;
	uint32_t hash_value = 0;

	static bool compare_equal(const CallableCustom *p_a, const CallableCustom *p_b);
	static bool compare_less(const CallableCustom *p_a, const CallableCustom *p_b);

public:
	// The method need not exist: such a callable is not valid and every call fails.
	VariantCallable(const Variant &p_value, const StringName &p_method);

	uint32_t hash() const override { return hash_value; }
	String get_text() const override;
	CompareEqualFunc get_equal_function() const override { return &compare_equal; }
	CompareLessFunc get_less_function() const override { return &compare_less; }
	bool is_valid() const override;
	StringName get_method() const override { return method; }
	ObjectID get_object_id() const override { return ObjectID(); }
	// Runs the method on a copy of the value: shared payloads (arrays, dictionaries) see the change,
	// the stored value itself is never replaced.
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override;
	int get_argument_count(bool &r_is_valid) const override;

	const Variant &get_value() const { return value; }
};
