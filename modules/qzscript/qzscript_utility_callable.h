// The callable value of a utility function named in a script without being called: one of the
// language's own functions or one of the engine's global utility functions, called directly.
#pragma once

#include "modules/qzscript/qzscript_utility_functions.h"

#include "core/variant/callable.h"

class QZScriptUtilityCallable : public CallableCustom {
public:
	enum UtilityKind {
		UTILITY_UNKNOWN,
		UTILITY_GLOBAL,
		UTILITY_SCRIPT,
	};

private:
	StringName function_name;
	UtilityKind kind = UTILITY_UNKNOWN;
	QZScriptUtilityFunctions::UtilityFunction script_function = nullptr;
	uint32_t h = 0;

	// Equal for the same function name: the hash alone would make colliding names equal.
	static bool compare_equal(const CallableCustom *p_a, const CallableCustom *p_b);
	static bool compare_less(const CallableCustom *p_a, const CallableCustom *p_b);

public:
	uint32_t hash() const override { return h; }
	String get_text() const override;
	CompareEqualFunc get_equal_function() const override { return &compare_equal; }
	CompareLessFunc get_less_function() const override { return &compare_less; }
	bool is_valid() const override { return kind != UTILITY_UNKNOWN; }
	StringName get_method() const override { return function_name; }
	ObjectID get_object_id() const override { return ObjectID(); }
	// The argument count is checked before the function reads any argument.
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override;
	int get_argument_count(bool &r_is_valid) const override;
	UtilityKind get_kind() const { return kind; }

	explicit QZScriptUtilityCallable(const StringName &p_function_name);
};
