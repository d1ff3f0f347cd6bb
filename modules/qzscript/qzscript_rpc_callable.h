// The callable value of a script method that the script's remote-call configuration names: a call
// runs the method on the object, a remote call goes through the node's remote procedure call.
#pragma once

#include "core/variant/callable.h"

class Node;
class Object;

class QZScriptRPCCallable : public CallableCustom {
	Object *object = nullptr;
	// The object is only reached through its id, so a freed object is never read.
	ObjectID object_id;
	::Node *node = nullptr;
	StringName method;
	uint32_t h = 0;

	// Equal for the same object and method: the hash alone would make colliding pairs equal.
	static bool compare_equal(const CallableCustom *p_a, const CallableCustom *p_b);
	static bool compare_less(const CallableCustom *p_a, const CallableCustom *p_b);

public:
	uint32_t hash() const override { return h; }
	String get_text() const override;
	CompareEqualFunc get_equal_function() const override { return &compare_equal; }
	CompareLessFunc get_less_function() const override { return &compare_less; }
	StringName get_method() const override { return method; }
	ObjectID get_object_id() const override { return object_id; }
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override;
	Error rpc(int p_peer_id, const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error) const override;
	int get_argument_count(bool &r_is_valid) const override;

	QZScriptRPCCallable(Object *p_object, const StringName &p_method);
};
