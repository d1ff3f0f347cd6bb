// The callables a lambda expression evaluates to: a plain lambda, called without an instance, and
// a self lambda bound to the object whose instance created it. Both hold the lambda's compiled
// function through a pointer that follows the script's reloads and lifetime.
#pragma once

#include "modules/qzscript/qzscript.h"

#include "core/variant/callable.h"

// Gives a compiled lambda the shape of a callable. Each object keeps the function pointer, the
// values captured at creation and a hash; a call puts the captures ahead of the caller's
// arguments, and the argument count is reported without them. The plain kind holds its script,
// while the self kind looks its object up by id at each call and is valid only while that object
// exists. Equality is by address, so two callables made from one lambda expression differ.
class QZScriptLambdaCallable : public CallableCustom {
	QZScript::UpdatableFuncPtr function;
	Ref<QZScript> script;
	// Derived from the callable's own address, to agree with equality by address.
	uint32_t h = 0;
	Vector<Variant> captures;

	static bool compare_equal(const CallableCustom *p_a, const CallableCustom *p_b);
	static bool compare_less(const CallableCustom *p_a, const CallableCustom *p_b);
	friend class QZScriptLambdaSelfCallable;

public:
	uint32_t hash() const override { return h; }
	String get_text() const override;
	CompareEqualFunc get_equal_function() const override { return &compare_equal; }
	CompareLessFunc get_less_function() const override { return &compare_less; }
	bool is_valid() const override { return function.get() != nullptr; }
	StringName get_method() const override;
	ObjectID get_object_id() const override;
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override;
	int get_argument_count(bool &r_is_valid) const override;

	QZScriptLambdaCallable(const Ref<QZScript> &p_script, QZScriptFunction *p_function, const Vector<Variant> &p_captures);
	~QZScriptLambdaCallable() override;
};

class QZScriptLambdaSelfCallable : public CallableCustom {
	QZScript::UpdatableFuncPtr function;
	// Set only when built from a Ref; the callable then keeps its object alive. With a raw Object
	// it stays null and object_id tells whether the object still exists.
	Ref<RefCounted> reference;
	Object *object = nullptr;
	ObjectID object_id;
	uint32_t h = 0;
	Vector<Variant> captures;

public:
	uint32_t hash() const override { return h; }
	String get_text() const override;
	CompareEqualFunc get_equal_function() const override;
	CompareLessFunc get_less_function() const override;
	bool is_valid() const override;
	StringName get_method() const override;
	ObjectID get_object_id() const override { return object_id; }
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override;
	int get_argument_count(bool &r_is_valid) const override;

	QZScriptLambdaSelfCallable(const Ref<RefCounted> &p_self, QZScriptFunction *p_function, const Vector<Variant> &p_captures);
	QZScriptLambdaSelfCallable(Object *p_self, QZScriptFunction *p_function, const Vector<Variant> &p_captures);
	~QZScriptLambdaSelfCallable() override;
};
