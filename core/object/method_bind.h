// MethodBind: the bound-method object through which a script-visible method of an engine class is
// described and called (plain call with Variant arguments, validated call, pointer call), and the
// templates that bind member functions (const or not, with or without result), static functions
// and methods taking any number of arguments. Once bound, a bind belongs to the class database.
#pragma once

#include "core/object/binder_common.h"
#include "core/object/property_info.h"
#include "core/string/string_name.h"
#include "core/templates/vector.h"
#include "core/variant/callable.h"
#include "core/variant/method_ptrcall.h"
#include "core/variant/type_info.h"
#include "core/variant/variant.h"

#include <type_traits>

class Object;

class MethodBind {
	int32_t method_id;
	uint32_t hint_flags = METHOD_FLAGS_DEFAULT;
	StringName name;
	StringName instance_class;
	Vector<Variant> default_arguments;
	int32_t default_argument_count = 0;
	int32_t argument_count = 0;

	bool _static = false;
	bool _const = false;
	bool _returns = false;
	bool _returns_raw_obj_ptr = false;

protected:
	// argument_count + 1 entries: the result's type first, then one per argument. Computed once
	// so that validated and pointer callers check types by table look-up.
	Variant::Type *argument_types = nullptr;

	// Index -1 (and any index outside the arguments) is the result.
	virtual Variant::Type _compute_argument_type(int32_t p_arg) const = 0;
	virtual PropertyInfo _compute_argument_info(int32_t p_arg) const = 0;

	// Called once by each subclass constructor.
	void _generate_argument_types(int32_t p_count);

	void _set_const(bool p_const) { _const = p_const; }
	void _set_static(bool p_static) { _static = p_static; }
	void _set_returns(bool p_returns) { _returns = p_returns; }

public:
	// Calls the method with Variant arguments, converting each to its parameter type and taking
	// missing trailing ones from the defaults. Only `r_error` tells failure; nothing is printed.
	virtual Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Callable::CallError &r_error) const = 0;
	// Arguments already hold exactly the declared types and are all present; r_ret holds the
	// result afterwards.
	virtual void validated_call(Object *p_object, const Variant **p_args, Variant *r_ret) const = 0;
	// Arguments and result in their raw forms (core/variant/method_ptrcall.h).
	virtual void ptrcall(Object *p_object, const void **p_args, void *r_ret) const = 0;
	virtual bool is_vararg() const { return false; }

	MethodBind();
	virtual ~MethodBind();

	MethodBind(const MethodBind &) = delete;
	MethodBind &operator=(const MethodBind &) = delete;

	// ---- Identity.
	int32_t get_method_id() const { return method_id; }
	void set_name(const StringName &p_name) { name = p_name; }
	const StringName &get_name() const { return name; }
	void set_instance_class(const StringName &p_class) { instance_class = p_class; }
	const StringName &get_instance_class() const { return instance_class; }
	void set_hint_flags(uint32_t p_flags) { hint_flags = p_flags; }
	uint32_t get_hint_flags() const { return hint_flags; }

	// ---- Kind.
	bool is_const() const { return _const; }
	bool is_static() const { return _static; }
	bool has_return() const { return _returns; }
	// The result is an object pointer handed out without a reference.
	void set_return_raw_object_ptr(bool p_raw) { _returns_raw_obj_ptr = p_raw; }
	bool is_return_raw_object_ptr() const { return _returns_raw_obj_ptr; }

	// ---- Signature.
	int32_t get_argument_count() const { return argument_count; }
	// NIL for an index outside -1 … argument_count - 1.
	Variant::Type get_argument_type(int32_t p_argument) const {
		if (p_argument < -1 || p_argument >= argument_count || !argument_types) {
			return Variant::NIL;
		}
		return argument_types[p_argument + 1];
	}
	const Variant::Type *get_argument_types() const { return argument_types; }
	// Reports an index error for an index outside 0 … argument_count - 1 and returns the default
	// description then.
	PropertyInfo get_argument_info(int32_t p_argument) const;
	PropertyInfo get_return_info() const { return _compute_argument_info(-1); }

	// ---- Default arguments: values of the last default_argument_count arguments.
	void set_default_arguments(const Vector<Variant> &p_defaults);
	const Vector<Variant> &get_default_arguments() const { return default_arguments; }
	int32_t get_default_argument_count() const { return default_argument_count; }
	bool has_default_argument(int32_t p_argument) const {
		const int32_t index = p_argument - (argument_count - default_argument_count);
		return index >= 0 && index < default_argument_count;
	}
	// Nil when the argument has no default.
	Variant get_default_argument(int32_t p_argument) const {
		const int32_t index = p_argument - (argument_count - default_argument_count);
		if (index < 0 || index >= default_argument_count) {
			return Variant();
		}
		return default_arguments[index];
	}

	// The signature hash: result type, argument types and count, default values, constness and
	// vararg-ness enter it; the name and the other flags do not.
	uint32_t get_hash() const;
};

// ---- Fixed-signature binds. The class T is the one the member function belongs to; the bind's
// instance class may be a descendant (set by the bind site).

namespace method_bind_detail {

template <typename R>
ZN_INLINE Variant::Type result_type() {
	if constexpr (std::is_void_v<R>) {
		return Variant::NIL;
	} else {
		return GetTypeInfo<R>::VARIANT_TYPE;
	}
}

template <typename R, typename... P>
ZN_INLINE Variant::Type compute_type(int32_t p_arg) {
	if (p_arg >= 0 && p_arg < int32_t(sizeof...(P))) {
		return argument_variant_type<P...>(p_arg);
	}
	return result_type<R>();
}

// The argument-description walk; indices outside the arguments describe the result (the
// default description for a function without one).
template <typename R, typename... P>
ZN_INLINE PropertyInfo compute_info(int32_t p_arg) {
	if (p_arg >= 0 && p_arg < int32_t(sizeof...(P))) {
		return describe_argument<P...>(p_arg);
	}
	if constexpr (std::is_void_v<R>) {
		return PropertyInfo();
	} else {
		return make_property_info<R>();
	}
}

template <typename T>
ZN_INLINE T *instance_as(Object *p_object) {
	return static_cast<T *>(p_object);
}

} // namespace method_bind_detail

// A member function of T with result R (void for none), const or not. The four kinds are named
// below: MethodBindT, MethodBindTC, MethodBindTR, MethodBindTRC.
template <typename T, typename R, bool CONST, typename... P>
class MethodBindMember : public MethodBind {
public:
	using Method = std::conditional_t<CONST, R (T::*)(P...) const, R (T::*)(P...)>;

private:
	Method method;

	// What the three call paths invoke: the member function on the object, with the arguments
	// each path has converted.
	auto _bound(Object *p_object) const {
		T *instance = method_bind_detail::instance_as<T>(p_object);
		const Method bound_method = method;
		return [instance, bound_method](auto &&...p_values) -> R { return (instance->*bound_method)(std::forward<decltype(p_values)>(p_values)...); };
	}

protected:
	Variant::Type _compute_argument_type(int32_t p_arg) const override { return method_bind_detail::compute_type<R, P...>(p_arg); }
	PropertyInfo _compute_argument_info(int32_t p_arg) const override { return method_bind_detail::compute_info<R, P...>(p_arg); }

public:
	Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Callable::CallError &r_error) const override {
		Variant ret;
		if (ZN_UNLIKELY(!p_object)) {
			r_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
			return ret;
		}
		call_with_defaults<R, P...>(_bound(p_object), p_args, p_arg_count, ret, r_error, get_default_arguments());
		return ret;
	}
	void validated_call(Object *p_object, const Variant **p_args, Variant *r_ret) const override {
		CHECK_NULL(p_object);
		call_validated<R, P...>(_bound(p_object), p_args, r_ret, std::index_sequence_for<P...>{});
	}
	void ptrcall(Object *p_object, const void **p_args, void *r_ret) const override {
		CHECK_NULL(p_object);
		call_ptr<R, P...>(_bound(p_object), p_args, r_ret, std::index_sequence_for<P...>{});
	}

	explicit MethodBindMember(Method p_method) :
			method(p_method) {
		_set_const(CONST);
		_set_returns(!std::is_void_v<R>);
		_generate_argument_types(int32_t(sizeof...(P)));
	}
};

// Non-const, without result.
template <typename T, typename... P>
using MethodBindT = MethodBindMember<T, void, false, P...>;
// Const, without result.
template <typename T, typename... P>
using MethodBindTC = MethodBindMember<T, void, true, P...>;
// Non-const, with result.
template <typename T, typename R, typename... P>
using MethodBindTR = MethodBindMember<T, R, false, P...>;
// Const, with result.
template <typename T, typename R, typename... P>
using MethodBindTRC = MethodBindMember<T, R, true, P...>;

// A static function with result R (void for none): needs no object (any object passed is
// ignored). Named MethodBindTS and MethodBindTRS below.
template <typename R, typename... P>
class MethodBindStatic : public MethodBind {
	R (*function)(P...);

protected:
	Variant::Type _compute_argument_type(int32_t p_arg) const override { return method_bind_detail::compute_type<R, P...>(p_arg); }
	PropertyInfo _compute_argument_info(int32_t p_arg) const override { return method_bind_detail::compute_info<R, P...>(p_arg); }

public:
	Variant call(Object *, const Variant **p_args, int p_arg_count, Callable::CallError &r_error) const override {
		Variant ret;
		call_with_defaults<R, P...>(function, p_args, p_arg_count, ret, r_error, get_default_arguments());
		return ret;
	}
	void validated_call(Object *, const Variant **p_args, Variant *r_ret) const override {
		call_validated<R, P...>(function, p_args, r_ret, std::index_sequence_for<P...>{});
	}
	void ptrcall(Object *, const void **p_args, void *r_ret) const override {
		call_ptr<R, P...>(function, p_args, r_ret, std::index_sequence_for<P...>{});
	}

	explicit MethodBindStatic(R (*p_function)(P...)) :
			function(p_function) {
		_set_static(true);
		_set_returns(!std::is_void_v<R>);
		_generate_argument_types(int32_t(sizeof...(P)));
	}
};

template <typename... P>
using MethodBindTS = MethodBindStatic<void, P...>;
template <typename R, typename... P>
using MethodBindTRS = MethodBindStatic<R, P...>;

// ---- Binds of methods taking any number of arguments. The native function receives the
// argument array, its count and the call-error record as they are; the bind is described by a
// full MethodInfo of its declared leading arguments.

template <typename T, typename R>
class MethodBindVarArgBase : public MethodBind {
protected:
	R (T::*method)(const Variant **, int, Callable::CallError &);
	MethodInfo method_info;

	Variant::Type _compute_argument_type(int32_t p_arg) const override {
		if (p_arg >= 0 && p_arg < method_info.arguments.size()) {
			return method_info.arguments[p_arg].type;
		}
		return method_info.return_val.type;
	}
	// Arguments past the declared ones are any value, named "arg_" and their index.
	PropertyInfo _compute_argument_info(int32_t p_arg) const override {
		if (p_arg < 0) {
			return method_info.return_val;
		}
		if (p_arg < method_info.arguments.size()) {
			return method_info.arguments[p_arg];
		}
		return PropertyInfo(Variant::NIL, "arg_" + String::num_int64(p_arg), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT);
	}

public:
	// The fast paths need a fixed signature: refused, nothing is called or written.
	void validated_call(Object *, const Variant **, Variant *) const override {
		FAIL_MSG("Validated call can't be used with vararg methods. This is a bug.");
	}
	void ptrcall(Object *, const void **, void *) const override {
		FAIL_MSG("ptrcall can't be used with vararg methods. This is a bug.");
	}
	bool is_vararg() const override { return true; }

	// The description's name and arguments are kept; its result is the one of R, nil for a bind
	// without result. With p_return_nil_is_variant a nil result counts as a value of any type.
	void set_method_info(const MethodInfo &p_info, bool p_return_nil_is_variant) {
		method_info = p_info;
		if constexpr (!std::is_void_v<R> && !std::is_same_v<R, Variant>) {
			method_info.return_val = make_property_info<R>();
		} else {
			method_info.return_val = PropertyInfo();
		}
		if (p_return_nil_is_variant) {
			method_info.return_val.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
		}
		_generate_argument_types(method_info.arguments.size());
	}
	const MethodInfo &get_method_info() const { return method_info; }

	explicit MethodBindVarArgBase(R (T::*p_method)(const Variant **, int, Callable::CallError &)) :
			method(p_method) {
		_set_returns(!std::is_void_v<R>);
		_generate_argument_types(0);
	}
};

template <typename T>
class MethodBindVarArgT : public MethodBindVarArgBase<T, void> {
public:
	Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Callable::CallError &r_error) const override {
		if (ZN_UNLIKELY(!p_object)) {
			r_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
			return Variant();
		}
		(static_cast<T *>(p_object)->*MethodBindVarArgBase<T, void>::method)(p_args, p_arg_count, r_error);
		return Variant();
	}

	explicit MethodBindVarArgT(void (T::*p_method)(const Variant **, int, Callable::CallError &)) :
			MethodBindVarArgBase<T, void>(p_method) {}
};

template <typename T, typename R>
class MethodBindVarArgTR : public MethodBindVarArgBase<T, R> {
public:
	Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Callable::CallError &r_error) const override {
		if (ZN_UNLIKELY(!p_object)) {
			r_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
			return Variant();
		}
		return variant_from_result((static_cast<T *>(p_object)->*MethodBindVarArgBase<T, R>::method)(p_args, p_arg_count, r_error));
	}

	explicit MethodBindVarArgTR(R (T::*p_method)(const Variant **, int, Callable::CallError &)) :
			MethodBindVarArgBase<T, R>(p_method) {}
};

// ---- Bind sites. Each makes the bind of the function's signature, with the instance class set
// to C when given (a descendant that exposes an inherited member function), else to the class
// the member function belongs to. The caller hands the bind to the class database.

namespace method_bind_detail {

template <typename C, typename T>
ZN_INLINE void set_instance_class(MethodBind *p_bind) {
	if constexpr (std::is_void_v<C>) {
		p_bind->set_instance_class(T::get_class_static());
	} else {
		static_assert(std::is_base_of_v<T, C>, "The instance class must own or inherit the member function.");
		p_bind->set_instance_class(C::get_class_static());
	}
}

} // namespace method_bind_detail

template <typename C = void, typename T, typename R, typename... P>
MethodBind *make_method_bind(R (T::*p_method)(P...)) {
	MethodBind *bind = memnew((MethodBindMember<T, R, false, P...>)(p_method));
	method_bind_detail::set_instance_class<C, T>(bind);
	return bind;
}

template <typename C = void, typename T, typename R, typename... P>
MethodBind *make_method_bind(R (T::*p_method)(P...) const) {
	MethodBind *bind = memnew((MethodBindMember<T, R, true, P...>)(p_method));
	method_bind_detail::set_instance_class<C, T>(bind);
	return bind;
}

// The instance class of a static function's bind is set by the bind site (ClassDB's binding of
// static methods knows it).
template <typename R, typename... P>
MethodBind *make_static_method_bind(R (*p_function)(P...)) {
	return memnew((MethodBindStatic<R, P...>)(p_function));
}

template <typename C = void, typename T>
MethodBind *make_vararg_method_bind(void (T::*p_method)(const Variant **, int, Callable::CallError &), const MethodInfo &p_info, bool p_return_nil_is_variant) {
	MethodBindVarArgT<T> *bind = memnew(MethodBindVarArgT<T>(p_method));
	bind->set_method_info(p_info, p_return_nil_is_variant);
	method_bind_detail::set_instance_class<C, T>(bind);
	return bind;
}

template <typename C = void, typename T, typename R>
MethodBind *make_vararg_method_bind(R (T::*p_method)(const Variant **, int, Callable::CallError &), const MethodInfo &p_info, bool p_return_nil_is_variant) {
	MethodBindVarArgTR<T, R> *bind = memnew((MethodBindVarArgTR<T, R>)(p_method));
	bind->set_method_info(p_info, p_return_nil_is_variant);
	method_bind_detail::set_instance_class<C, T>(bind);
	return bind;
}
