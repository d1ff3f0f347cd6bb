// Callable and Signal: the two values that name something on an object without holding it.
// A Callable is a method of an object (object id + method name) or a reference-counted
// CallableCustom that implements the call itself; a Signal is one signal of one object.
#pragma once

#include "core/object/object_id.h"
#include "core/string/string_name.h"
#include "core/typedefs.h"

#include <atomic>

class Variant;
class Array;
class Object;
class CallableCustom;
template <typename T>
class Vector;

// Two machine words, relocatable: the method name, then either the target's object id (standard
// and null callables) or the CallableCustom it holds one reference to (custom callables).
class Callable {
public:
	// Result record of every dynamic call.
	struct CallError {
		enum Error : int32_t {
			CALL_OK,
			CALL_ERROR_INVALID_METHOD,
			CALL_ERROR_INVALID_ARGUMENT,
			CALL_ERROR_TOO_MANY_ARGUMENTS,
			CALL_ERROR_TOO_FEW_ARGUMENTS,
			CALL_ERROR_INSTANCE_IS_NULL,
			CALL_ERROR_METHOD_NOT_CONST,
		};
		Error error = Error::CALL_OK;
		// Index of the offending argument (invalid argument).
		int32_t argument = 0;
		// Expected argument count (too many / too few) or expected type (invalid argument).
		int32_t expected = 0;
	};

private:
	// Empty for custom and null callables.
	StringName method;
	// Which member is live is decided by `method` alone: with a method name (or when both words
	// are zero) it is the object id, otherwise the custom pointer.
	union {
		uint64_t object = 0;
		CallableCustom *custom;
	};

	// Raises the custom object's count unless it already reached zero (or would wrap); a dying
	// custom object is never revived. True when the reference was taken.
	static bool _take_custom_reference(CallableCustom *p_custom);
	// Drops one reference; the last one destroys the custom object.
	static void _release_custom_reference(CallableCustom *p_custom);

public:
	// ---- Construction.
	Callable() {}
	Callable(const Object *p_object, const StringName &p_method);
	Callable(ObjectID p_object, const StringName &p_method);
	// Takes over the custom object's first reference. A custom object can be handed to one
	// constructor only; a second one leaves its Callable null and reports.
	Callable(CallableCustom *p_custom);
	Callable(const Callable &p_callable);
	~Callable();
	// A callable for p_method of any value: an object's method, or for a value of another type a
	// callable running that built-in method on a copy of the value (variant_callable.cpp).
	static Callable create(const Variant &p_variant, const StringName &p_method);
	void operator=(const Callable &p_callable);

	// ---- Kinds, decided from the two words.
	ZN_INLINE bool is_null() const { return method.is_empty() && object == 0; }
	ZN_INLINE bool is_custom() const { return method.is_empty() && custom != nullptr; }
	ZN_INLINE bool is_standard() const { return !method.is_empty(); }

	// ---- Queries.
	Object *get_object() const;
	ObjectID get_object_id() const;
	StringName get_method() const;
	CallableCustom *get_custom() const;
	bool is_valid() const;
	int get_argument_count(bool *r_is_valid = nullptr) const;
	int get_bound_arguments_count() const;
	int get_unbound_arguments_count() const;
	Array get_bound_arguments() const;
	void collect_bound_arguments(Vector<Variant> &r_arguments) const;
	// The Callable that stands for this one in comparisons (a wrapper names what it wraps).
	const Callable *get_comparison_base() const;
	// ---- Signals: the key of a signal connection (same as get_comparison_base).
	const Callable *get_base_comparator() const { return get_comparison_base(); }

	// ---- Calls. A null callable, or one whose object is gone, reports CALL_ERROR_INSTANCE_IS_NULL.
	void callp(const Variant **p_arguments, int p_argcount, Variant &r_return_value, CallError &r_call_error) const;
	Variant callv(const Array &p_arguments) const;
	Variant call() const;
	// Calls the target's "rpc_id" with the peer id and the method name in front of the arguments.
	Error rpcp(int p_peer_id, const Variant **p_arguments, int p_argcount, CallError &r_call_error) const;
	// ---- Deferred calls (queues: callable.cpp). Queued with copies of the arguments on the calling
	// thread's own message queue, else on the main one; a failed call is reported when it runs.
	void call_deferredp(const Variant **p_arguments, int p_argcount) const;
	void call_deferred() const { call_deferredp(nullptr, 0); }

	// ---- Identity, order and text. Names compare by interned entry, never by text.
	uint32_t hash() const;
	bool operator==(const Callable &p_callable) const;
	bool operator!=(const Callable &p_callable) const;
	bool operator<(const Callable &p_callable) const;
	operator String() const;

	// ---- Binding (callable_bind.cpp).
	// A callable that appends copies of these arguments after the caller's own. A count of 0 (or
	// less) still gives a bind wrapper, with nothing bound.
	Callable bindp(const Variant **p_arguments, int p_argcount) const;
	// As bindp with the Array's elements in order; an empty Array gives a copy of this callable.
	Callable bindv(const Array &p_arguments) const;
	// A callable that drops the last p_argcount arguments of every call. A count below 1 is
	// reported and gives a copy of this callable.
	Callable unbind(int p_argcount) const;
};

static_assert(sizeof(Callable) == 16, "A Callable fits the 16-byte payload of a Variant.");

// Base of every callable that implements the call itself (method-pointer callables, bound and
// unbound wrappers, script lambdas, extension callables). Created on the engine heap with count 1
// and handed to exactly one Callable constructor; freed when the last Callable holding it goes.
class CallableCustom {
	friend class Callable;

	// Number of Callables holding this object.
	std::atomic<uint32_t> refcount{ 1 };
	// Set once, by the first Callable constructed from this object.
	bool referenced = false;

public:
	// One function per subclass decides equality (and one ordering) between two of its objects.
	typedef bool (*CompareEqualFunc)(const CallableCustom *p_a, const CallableCustom *p_b);
	typedef bool (*CompareLessFunc)(const CallableCustom *p_a, const CallableCustom *p_b);

	virtual uint32_t hash() const = 0;
	virtual String get_text() const = 0;
	virtual CompareEqualFunc get_equal_function() const = 0;
	virtual CompareLessFunc get_less_function() const = 0;
	// Default: the target named by get_object_id still lives.
	virtual bool is_valid() const;
	// Default: reports that this callable has no method name, and returns the empty name.
	virtual StringName get_method() const;
	virtual ObjectID get_object_id() const = 0;
	virtual void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const = 0;
	// Default: method not found, ERR_UNCONFIGURED.
	virtual Error rpc(int p_peer_id, const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error) const;
	// Default: null (this callable stands for itself).
	virtual const Callable *get_comparison_base() const;
	// Default: unknown (the flag is cleared), 0.
	virtual int get_argument_count(bool &r_is_valid) const;
	virtual int get_bound_arguments_count() const;
	virtual void get_bound_arguments(Vector<Variant> &r_arguments) const;
	virtual int get_unbound_arguments_count() const;

	// Diagnostics: the number of Callables holding this object.
	uint32_t get_reference_count() const { return refcount.load(std::memory_order_acquire); }

	CallableCustom() {}
	virtual ~CallableCustom() {}
	CallableCustom(const CallableCustom &) = delete;
	CallableCustom &operator=(const CallableCustom &) = delete;
};

// Adapts a Callable into the less-than predicate of the engine's sort: the callable is called with
// (left, right); a failed call is reported and answers false.
struct CallableComparator {
	// Must outlive the comparator.
	const Callable &func;

	bool operator()(const Variant &p_l, const Variant &p_r) const;
};

// Two machine words, relocatable: the signal name and the emitter's object id. Holds no reference
// to the object; every operation looks the object up when it runs.
class Signal {
	StringName name;
	ObjectID object;

public:
	Signal() {}
	// A null object reports and leaves the Signal default (the name is not stored either).
	Signal(const Object *p_object, const StringName &p_name);
	Signal(ObjectID p_object, const StringName &p_name);

	Object *get_object() const;
	ObjectID get_object_id() const;
	StringName get_name() const;

	bool operator==(const Signal &p_signal) const;
	bool operator!=(const Signal &p_signal) const;
	bool operator<(const Signal &p_signal) const;
	operator String() const;

	// ---- Signals (forwarded to the emitter's own signal machinery; callable.cpp)
	// Each looks the emitter up first; a freed emitter fails softly.
	Error emit(const Variant **p_arguments, int p_argcount) const;
	Error connect(const Callable &p_callable, uint32_t p_flags = 0);
	void disconnect(const Callable &p_callable);
	bool is_connected(const Callable &p_callable) const;
	bool has_connections() const;
	// One Dictionary ("signal", "callable", "flags") per connection, in connection order.
	Array get_connections() const;
};

static_assert(sizeof(Signal) == 16, "A Signal fits the 16-byte payload of a Variant.");
