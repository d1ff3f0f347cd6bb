// The table of built-in methods: per Variant type, each method's record (three call forms,
// signature, default values) under its name, the names in registration order, and the records
// of older signatures kept for pointer calls by signature hash. Filled once at start-up by one
// registration function per type, read-only afterwards.
#pragma once

#include "core/object/binder_common.h"
#include "core/templates/a_hash_map.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

#include <type_traits>

struct VariantBuiltInMethodInfo {
	// Variant call form; p_base is null for a static method. Callers pass the record's own defaults.
	typedef void (*CallFunc)(Variant *p_base, const Variant **p_args, int p_argcount, Variant &r_ret, const Vector<Variant> &p_defaults, Callable::CallError &r_error);
	typedef Variant::Type (*ArgumentTypeFunc)(int p_argument);

	CallFunc call = nullptr;
	Variant::ValidatedBuiltInMethod validated_call = nullptr;
	Variant::PTRBuiltInMethod ptrcall = nullptr;
	// Defaults of the last arguments, in argument order.
	Vector<Variant> default_arguments;
	Vector<String> argument_names;
	bool is_const = false;
	bool is_static = false;
	bool has_return_type = false;
	bool is_vararg = false;
	// With has_return_type, NIL means a result of any type.
	Variant::Type return_type = Variant::NIL;
	int32_t argument_count = 0;
	// NIL: any value is accepted.
	ArgumentTypeFunc get_argument_type = nullptr;

	// The 32-bit signature hash by which native extensions fetch a pointer call.
	uint32_t get_hash() const;
};

// Files one record under (p_type, p_name); a name already registered for the type is reported
// and the first record kept. The compat form adds an older signature of a registered name.
void register_builtin_method_record(Variant::Type p_type, const StringName &p_name, const VariantBuiltInMethodInfo &p_info);
void register_builtin_compat_method_record(Variant::Type p_type, const StringName &p_name, const VariantBuiltInMethodInfo &p_info);

// The record under (p_type, p_name), or null. Stays valid until the table is torn down.
const VariantBuiltInMethodInfo *get_builtin_method_record(Variant::Type p_type, const StringName &p_name);

// The driver and the tear-down; the driver runs each type's registration function in a fixed order.
void register_builtin_methods();
void unregister_builtin_methods();
void register_builtin_constants();

// Default values of the last arguments: each value becomes a Variant of its own type.
template <typename... VarArgs>
Vector<Variant> builtin_defaults(const VarArgs &...p_args) {
	Vector<Variant> defaults;
	(defaults.push_back(Variant(p_args)), ...);
	return defaults;
}

// ---- Building records from native methods and functions. Each binder is one small set of
// functions per method that forwards to the call routines of its signature (binder_common.h).

namespace builtin_call_detail {

template <typename T>
constexpr Variant::Type type_of() {
	if constexpr (std::is_void_v<T>) {
		return Variant::NIL;
	} else {
		return GetTypeInfo<std::remove_cvref_t<T>>::VARIANT_TYPE;
	}
}

template <typename... P>
Variant::Type argument_type(int p_argument) {
	static constexpr Variant::Type types[sizeof...(P) + 1] = { type_of<P>()..., Variant::NIL };
	if (p_argument < 0 || p_argument >= int(sizeof...(P))) {
		return Variant::NIL;
	}
	return types[p_argument];
}

// The native value inside a Variant of its type.
template <typename T>
ZN_INLINE T *instance(Variant *p_base) {
	return VariantPayload<std::remove_const_t<T>>::ptrw(p_base);
}

template <typename R, typename... P>
void fill_signature(VariantBuiltInMethodInfo &r_info) {
	r_info.has_return_type = !std::is_void_v<R>;
	r_info.return_type = type_of<R>();
	r_info.argument_count = int32_t(sizeof...(P));
	r_info.get_argument_type = &argument_type<P...>;
}

} // namespace builtin_call_detail

template <auto M>
struct BuiltinMethodBinder;

// Member methods: the base is the value of the method's class.
template <typename T, typename R, typename... P, R (T::*M)(P...) const>
struct BuiltinMethodBinder<M> {
	using Base = T;
	static constexpr bool IS_CONST = true;
	static void call(Variant *p_base, const Variant **p_args, int p_argcount, Variant &r_ret, const Vector<Variant> &p_defaults, Callable::CallError &r_error) {
		call_builtin_with_defaults(builtin_call_detail::instance<T>(p_base), M, p_args, p_argcount, r_ret, r_error, p_defaults);
	}
	static void validated(Variant *p_base, const Variant **p_args, int, Variant *r_ret) {
		BuiltinMemberCall<T, R (T::*)(P...) const>::validated(builtin_call_detail::instance<T>(p_base), M, p_args, r_ret);
	}
	static void ptr(void *p_base, const void **p_args, void *r_ret, int) {
		BuiltinMemberCall<T, R (T::*)(P...) const>::ptr(static_cast<const T *>(p_base), M, p_args, r_ret);
	}
	static void signature(VariantBuiltInMethodInfo &r_info) { builtin_call_detail::fill_signature<R, P...>(r_info); }
};

template <typename T, typename R, typename... P, R (T::*M)(P...)>
struct BuiltinMethodBinder<M> {
	using Base = T;
	static constexpr bool IS_CONST = false;
	static void call(Variant *p_base, const Variant **p_args, int p_argcount, Variant &r_ret, const Vector<Variant> &p_defaults, Callable::CallError &r_error) {
		call_builtin_with_defaults(builtin_call_detail::instance<T>(p_base), M, p_args, p_argcount, r_ret, r_error, p_defaults);
	}
	static void validated(Variant *p_base, const Variant **p_args, int, Variant *r_ret) {
		BuiltinMemberCall<T, R (T::*)(P...)>::validated(builtin_call_detail::instance<T>(p_base), M, p_args, r_ret);
	}
	static void ptr(void *p_base, const void **p_args, void *r_ret, int) {
		BuiltinMemberCall<T, R (T::*)(P...)>::ptr(static_cast<T *>(p_base), M, p_args, r_ret);
	}
	static void signature(VariantBuiltInMethodInfo &r_info) { builtin_call_detail::fill_signature<R, P...>(r_info); }
};

// Functions that take the instance first (a pointer to it); const when that pointer is.
template <auto F>
struct BuiltinHelperBinder;

template <typename T, typename R, typename... P, R (*F)(T *, P...)>
struct BuiltinHelperBinder<F> {
	using Base = std::remove_const_t<T>;
	static constexpr bool IS_CONST = std::is_const_v<T>;
	static void call(Variant *p_base, const Variant **p_args, int p_argcount, Variant &r_ret, const Vector<Variant> &p_defaults, Callable::CallError &r_error) {
		call_builtin_helper_with_defaults<T, R, P...>(builtin_call_detail::instance<Base>(p_base), F, p_args, p_argcount, r_ret, p_defaults, r_error);
	}
	static void validated(Variant *p_base, const Variant **p_args, int, Variant *r_ret) {
		call_builtin_helper_validated<T, R, P...>(builtin_call_detail::instance<Base>(p_base), F, p_args, r_ret);
	}
	static void ptr(void *p_base, const void **p_args, void *r_ret, int) {
		call_builtin_helper_ptr<T, R, P...>(static_cast<T *>(p_base), F, p_args, r_ret);
	}
	static void signature(VariantBuiltInMethodInfo &r_info) { builtin_call_detail::fill_signature<R, P...>(r_info); }
};

// Static methods: no base.
template <auto F>
struct BuiltinStaticBinder;

template <typename R, typename... P, R (*F)(P...)>
struct BuiltinStaticBinder<F> {
	static void call(Variant *, const Variant **p_args, int p_argcount, Variant &r_ret, const Vector<Variant> &p_defaults, Callable::CallError &r_error) {
		call_builtin_static_with_defaults(F, p_args, p_argcount, r_ret, r_error, p_defaults);
	}
	static void validated(Variant *, const Variant **p_args, int, Variant *r_ret) {
		call_builtin_static_validated(F, p_args, r_ret);
	}
	static void ptr(void *, const void **p_args, void *r_ret, int) {
		call_builtin_static_ptr(F, p_args, r_ret);
	}
	static void signature(VariantBuiltInMethodInfo &r_info) { builtin_call_detail::fill_signature<R, P...>(r_info); }
};

template <typename B>
VariantBuiltInMethodInfo make_builtin_method_record(const Vector<Variant> &p_defaults, bool p_is_const, bool p_is_static) {
	VariantBuiltInMethodInfo info;
	info.call = &B::call;
	info.validated_call = &B::validated;
	info.ptrcall = &B::ptr;
	info.default_arguments = p_defaults;
	info.is_const = p_is_const;
	info.is_static = p_is_static;
	B::signature(info);
	return info;
}

// register_builtin_method<&Vector2::normalized>("normalized"): a member method of its class's type.
template <auto M>
void register_builtin_method(const char *p_name, const Vector<Variant> &p_defaults = Vector<Variant>()) {
	using B = BuiltinMethodBinder<M>;
	register_builtin_method_record(VariantPayload<typename B::Base>::TYPE, StringName(p_name), make_builtin_method_record<B>(p_defaults, B::IS_CONST, false));
}

// A function taking the instance first, registered as a method of the instance's type.
template <auto F>
void register_builtin_helper_method(const char *p_name, const Vector<Variant> &p_defaults = Vector<Variant>()) {
	using B = BuiltinHelperBinder<F>;
	register_builtin_method_record(VariantPayload<typename B::Base>::TYPE, StringName(p_name), make_builtin_method_record<B>(p_defaults, B::IS_CONST, false));
}

template <auto F>
void register_builtin_static_method(Variant::Type p_type, const char *p_name, const Vector<Variant> &p_defaults = Vector<Variant>()) {
	register_builtin_method_record(p_type, StringName(p_name), make_builtin_method_record<BuiltinStaticBinder<F>>(p_defaults, false, true));
}

// An older signature of a helper-function method (kept for pointer calls by hash).
template <auto F>
void register_builtin_compat_helper_method(const char *p_name, const Vector<Variant> &p_defaults = Vector<Variant>()) {
	using B = BuiltinHelperBinder<F>;
	register_builtin_compat_method_record(VariantPayload<typename B::Base>::TYPE, StringName(p_name), make_builtin_method_record<B>(p_defaults, B::IS_CONST, false));
}

// ---- One registration function per type (variant_call_<type>.cpp), run by the driver.
void register_builtin_methods_string();
void register_builtin_methods_array();
void register_builtin_methods_packed();
void register_builtin_methods_misc();
void register_builtin_methods_math();
