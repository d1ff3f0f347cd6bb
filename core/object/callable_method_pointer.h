// Callables that wrap a native member function of an engine object, or a plain static function,
// so engine code can connect or defer them without a script-visible method name. Their identity
// is the raw bytes of what they call: equal bytes, equal callables.
#pragma once

#include "core/object/binder_common.h"
#include "core/object/object.h"
#include "core/variant/callable.h"

#include <cstring>
#include <type_traits>

// The identity, hash and order shared by every method-pointer callable. The identity record lives
// in the concrete wrapper (fully initialised, padding included); the base only points at it.
class CallableCustomMethodPointerBase : public CallableCustom {
	const uint32_t *identity_words = nullptr;
	uint32_t identity_word_count = 0;
	uint32_t identity_hash = 0;

	static bool compare_equal(const CallableCustom *p_a, const CallableCustom *p_b);
	static bool compare_less(const CallableCustom *p_a, const CallableCustom *p_b);

protected:
	// Records the identity (p_size_bytes / 4 whole words) and hashes it: one 32-bit MurmurHash3
	// step per word from the engine seed, without finalisation. Fewer than 4 bytes leave the hash
	// as it was.
	void setup_comparison(const void *p_identity, uint32_t p_size_bytes);

public:
	uint32_t hash() const override { return identity_hash; }
	CompareEqualFunc get_equal_function() const override { return &compare_equal; }
	CompareLessFunc get_less_function() const override { return &compare_less; }

	uint32_t get_identity_word_count() const { return identity_word_count; }
};

// Wraps R (T::*)(P...) on one object of class T. The call goes through only while the object is
// alive (looked up by its id, and still at the recorded address); arguments are converted to the
// parameter types as bound methods convert them.
template <typename T, typename R, typename... P>
class CallableCustomMethodPointer : public CallableCustomMethodPointerBase {
	using Method = R (T::*)(P...);

	struct Identity {
		T *instance;
		uint64_t object_id;
		Method method;
	} identity;
	const char *text;

public:
	CallableCustomMethodPointer(T *p_instance, Method p_method, const char *p_text) :
			text(p_text) {
		// Zeroed first so that padding bytes, if any, compare equal too.
		std::memset(static_cast<void *>(&identity), 0, sizeof(Identity));
		identity.instance = p_instance;
		identity.object_id = uint64_t(p_instance->get_instance_id());
		identity.method = p_method;
		setup_comparison(&identity, sizeof(Identity));
	}

	ObjectID get_object_id() const override { return ObjectID(identity.object_id); }

	bool is_valid() const override {
		return ObjectDB::get_instance(ObjectID(identity.object_id)) == identity.instance;
	}

	String get_text() const override {
		Object *object = ObjectDB::get_instance(ObjectID(identity.object_id));
		const String class_name = object ? String(object->get_class()) : String("null");
		return class_name + "::" + String(text ? text : "(native method)");
	}

	int get_argument_count(bool &r_is_valid) const override {
		r_is_valid = true;
		return int(sizeof...(P));
	}

	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		if (ObjectDB::get_instance(ObjectID(identity.object_id)) != identity.instance) {
			r_call_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
			r_call_error.argument = 0;
			r_call_error.expected = 0;
			return;
		}
		if (p_argcount > int(sizeof...(P))) {
			r_call_error.error = Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
			r_call_error.argument = 0;
			r_call_error.expected = int32_t(sizeof...(P));
			return;
		}
		T *instance = identity.instance;
		const Method method = identity.method;
		static const Vector<Variant> no_defaults;
		call_with_defaults<R, P...>([instance, method](auto &&...p_values) -> R { return (instance->*method)(std::forward<decltype(p_values)>(p_values)...); },
				p_arguments, p_argcount, r_return_value, r_call_error, no_defaults);
	}
};

// Wraps a plain function R (*)(P...). Always valid; it belongs to no object.
template <typename R, typename... P>
class CallableCustomStaticMethodPointer : public CallableCustomMethodPointerBase {
	using Function = R (*)(P...);

	struct Identity {
		Function function;
	} identity;
	const char *text;

public:
	CallableCustomStaticMethodPointer(Function p_function, const char *p_text) :
			text(p_text) {
		std::memset(static_cast<void *>(&identity), 0, sizeof(Identity));
		identity.function = p_function;
		setup_comparison(&identity, sizeof(Identity));
	}

	ObjectID get_object_id() const override { return ObjectID(); }
	bool is_valid() const override { return true; }
	String get_text() const override { return String(text ? text : "(native function)"); }

	int get_argument_count(bool &r_is_valid) const override {
		r_is_valid = true;
		return int(sizeof...(P));
	}

	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		if (p_argcount > int(sizeof...(P))) {
			r_call_error.error = Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
			r_call_error.argument = 0;
			r_call_error.expected = int32_t(sizeof...(P));
			return;
		}
		const Function function = identity.function;
		static const Vector<Variant> no_defaults;
		call_with_defaults<R, P...>([function](auto &&...p_values) -> R { return function(std::forward<decltype(p_values)>(p_values)...); },
				p_arguments, p_argcount, r_return_value, r_call_error, no_defaults);
	}
};

// A Callable of p_method on p_instance (a live engine object). p_text names the method in the
// callable's text form; it must outlive the callable (a string literal).
template <typename T, typename R, typename... P>
Callable callable_mp(T *p_instance, R (T::*p_method)(P...), const char *p_text = nullptr) {
	return Callable(memnew((CallableCustomMethodPointer<T, R, P...>)(p_instance, p_method, p_text)));
}

// A Callable of the plain function p_function.
template <typename R, typename... P>
Callable static_function_callable(R (*p_function)(P...), const char *p_text = nullptr) {
	return Callable(memnew((CallableCustomStaticMethodPointer<R, P...>)(p_function, p_text)));
}
