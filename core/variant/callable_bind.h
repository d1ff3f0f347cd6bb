// Bound and unbound callables: custom callables that wrap another Callable and adapt the argument
// list on the way in (append fixed values, or drop trailing ones), so a callback can carry extra
// data or accept a signal that passes more arguments than it takes. Both are immutable once made.
#pragma once

#include "core/templates/vector.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"

// Appends `bound_arguments` after the caller's arguments and calls the wrapped callable.
class CallableCustomBind : public CallableCustom {
	Callable callable;
	// Shared copy-on-write with the vector given at construction.
	Vector<Variant> bound_arguments;

	static bool _equal(const CallableCustom *p_a, const CallableCustom *p_b);
	static bool _less(const CallableCustom *p_a, const CallableCustom *p_b);

public:
	// Identity, text, target and comparison base are the wrapped callable's; the bound values do
	// not take part in hashing or comparison, only their number does.
	uint32_t hash() const override;
	String get_text() const override;
	CompareEqualFunc get_equal_function() const override;
	CompareLessFunc get_less_function() const override;
	bool is_valid() const override;
	StringName get_method() const override;
	ObjectID get_object_id() const override;
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override;
	Error rpc(int p_peer_id, const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error) const override;
	const Callable *get_comparison_base() const override;
	// The wrapped count minus the bound values (may be negative); 0 and not valid when unknown.
	int get_argument_count(bool &r_is_valid) const override;
	// Counted through the chain: bound values dropped by an inner unbind do not count.
	int get_bound_arguments_count() const override;
	// The values that reach the innermost target, in order.
	void get_bound_arguments(Vector<Variant> &r_arguments) const override;
	int get_unbound_arguments_count() const override;

	const Callable &get_callable() const { return callable; }
	const Vector<Variant> &get_binds() const { return bound_arguments; }

	CallableCustomBind(const Callable &p_callable, const Vector<Variant> &p_bound_arguments);
	~CallableCustomBind() override;
};

// Drops the last `unbound_count` arguments of every call and calls the wrapped callable with the
// rest; a call with fewer arguments than that fails with "too few arguments" and calls nothing.
class CallableCustomUnbind : public CallableCustom {
	Callable callable;
	int32_t unbound_count = 0;

	static bool _equal(const CallableCustom *p_a, const CallableCustom *p_b);
	static bool _less(const CallableCustom *p_a, const CallableCustom *p_b);

public:
	uint32_t hash() const override;
	String get_text() const override;
	CompareEqualFunc get_equal_function() const override;
	CompareLessFunc get_less_function() const override;
	bool is_valid() const override;
	StringName get_method() const override;
	ObjectID get_object_id() const override;
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override;
	Error rpc(int p_peer_id, const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error) const override;
	const Callable *get_comparison_base() const override;
	// The wrapped count plus the dropped ones; 0 and not valid when unknown.
	int get_argument_count(bool &r_is_valid) const override;
	int get_bound_arguments_count() const override;
	void get_bound_arguments(Vector<Variant> &r_arguments) const override;
	int get_unbound_arguments_count() const override;

	const Callable &get_callable() const { return callable; }
	int get_unbinds() const { return unbound_count; }

	CallableCustomUnbind(const Callable &p_callable, int p_unbound_count);
	~CallableCustomUnbind() override;
};
