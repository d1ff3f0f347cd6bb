// CallableCustomExtension: a custom callable whose behaviour a native extension implements through
// the functions of a record it hands over. The engine stores, compares, hashes, prints and calls it
// like any other callable; absent functions fall back to fixed answers.
#pragma once

#include "core/extension/qzextension_interface_objects.h"
#include "core/variant/callable.h"

class CallableCustomExtension : public CallableCustom {
	// Fields in the order the interface describes them.
	void *userdata = nullptr;
	void *token = nullptr;
	ObjectID object_id;
	QZExtensionCallableCustomCall call_func = nullptr;
	QZExtensionCallableCustomIsValid is_valid_func = nullptr;
	QZExtensionCallableCustomFree free_func = nullptr;
	QZExtensionCallableCustomEqual equal_func = nullptr;
	QZExtensionCallableCustomLessThan less_than_func = nullptr;
	QZExtensionCallableCustomToString to_string_func = nullptr;
	QZExtensionCallableCustomGetArgumentCount get_argument_count_func = nullptr;
	uint32_t hash_value = 0; // Computed once, at creation.

	// With `equal`: both sides must carry the same function, which then decides. Without: the same
	// call function and the same user data.
	static bool compare_equal_with_function(const CallableCustom *p_a, const CallableCustom *p_b);
	static bool compare_equal_by_identity(const CallableCustom *p_a, const CallableCustom *p_b);
	// With `less_than` on both sides (the same one): its answer. Otherwise by call function address,
	// then by user data address, both unsigned.
	static bool compare_less_with_function(const CallableCustom *p_a, const CallableCustom *p_b);
	static bool compare_less_by_identity(const CallableCustom *p_a, const CallableCustom *p_b);

public:
	// Both record generations; the first has no argument-count function.
	explicit CallableCustomExtension(const QZExtensionCallableCustomInfo *p_info);
	explicit CallableCustomExtension(const QZExtensionCallableCustomInfo2 &p_info);
	~CallableCustomExtension() override;

	uint32_t hash() const override { return hash_value; }
	String get_text() const override;
	CompareEqualFunc get_equal_function() const override;
	CompareLessFunc get_less_function() const override;
	bool is_valid() const override;
	StringName get_method() const override { return StringName(); }
	ObjectID get_object_id() const override { return object_id; }
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override;
	int get_argument_count(bool &r_is_valid) const override;

	void *get_userdata(void *p_token) const { return p_token == token ? userdata : nullptr; }

	// The hash of a callable without a hash function: the MurmurHash3 block step over the call
	// function's address and the user data address (low word first), from the engine seed, with no
	// length step and no finalisation.
	static uint32_t default_hash(QZExtensionCallableCustomCall p_call, void *p_userdata);
};
