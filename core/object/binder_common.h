// The call routines of bound methods: converting Variant arguments to native parameter types,
// filling missing trailing arguments from the binding's defaults, calling the native function
// and turning its result back into a Variant. One instance per distinct signature.
#pragma once

#include "core/object/property_info.h"
#include "core/variant/callable.h"
#include "core/variant/method_ptrcall.h"
#include "core/variant/type_info.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

#include <array>
#include <type_traits>
#include <utility>

class Object;

// ---- Variant argument to native parameter. Values are never refused for their type: each
// conversion applies its own rules. `convert` returns a value (or a reference for Variant) that
// lives until the end of the full expression of the call.

template <typename T, typename = void>
struct ArgFromVariant {
	static ZN_INLINE T convert(const Variant &p_value) { return p_value.operator T(); }
};

template <>
struct ArgFromVariant<Variant> {
	static ZN_INLINE const Variant &convert(const Variant &p_value) { return p_value; }
};

template <>
struct ArgFromVariant<bool> {
	static ZN_INLINE bool convert(const Variant &p_value) { return p_value.booleanize(); }
};

// Characters have no Variant conversion of their own: they travel as 64-bit integers.
template <typename T>
struct ArgFromVariant<T, std::enable_if_t<std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t> || std::is_same_v<T, char>>> {
	static ZN_INLINE T convert(const Variant &p_value) { return T(p_value.operator int64_t()); }
};

// Enumerations go through the signed 64-bit conversion.
template <typename T>
struct ArgFromVariant<T, std::enable_if_t<std::is_enum_v<T>>> {
	static_assert(type_info_detail::FixedEnum<T>, "An enumeration a bound method takes needs a fixed underlying type (enum Name : int).");
	static ZN_INLINE T convert(const Variant &p_value) { return T(p_value.operator int64_t()); }
};

template <typename T>
struct ArgFromVariant<BitField<T>> {
	static ZN_INLINE BitField<T> convert(const Variant &p_value) { return BitField<T>(p_value.operator int64_t()); }
};

// An object of class T, or null. Only a live object is handed out: the value's object id is
// checked first, so a value whose object was freed arrives as null rather than as a dangling
// pointer.
template <typename T>
	requires type_info_detail::HasClassName<T>
struct ArgFromVariant<T *> {
	static ZN_INLINE T *convert(const Variant &p_value) { return type_info_detail::object_as<T>(p_value.get_validated_object()); }
};
template <typename T>
	requires type_info_detail::HasClassName<T>
struct ArgFromVariant<const T *> {
	static ZN_INLINE const T *convert(const Variant &p_value) { return type_info_detail::object_as<T>(p_value.get_validated_object()); }
};

// A reference: the value's object when it still exists and is a T (one reference taken for the
// call), otherwise a null reference.
template <typename T>
struct ArgFromVariant<Ref<T>> {
	static ZN_INLINE Ref<T> convert(const Variant &p_value) { return Ref<T>(p_value); }
};

// Parameters are converted by their plain type: `const String &` by String.
template <typename P>
using VariantArg = ArgFromVariant<std::remove_cvref_t<P>>;

// ---- Native result to Variant.

template <typename T, typename = void>
struct VariantFromResult {
	static ZN_INLINE Variant make(const T &p_value) { return Variant(p_value); }
};

template <>
struct VariantFromResult<Variant> {
	static ZN_INLINE Variant make(const Variant &p_value) { return p_value; }
	static ZN_INLINE Variant make(Variant &&p_value) { return Variant(std::move(p_value)); }
};

template <typename T>
struct VariantFromResult<T, std::enable_if_t<std::is_enum_v<T> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>>> {
	static ZN_INLINE Variant make(T p_value) { return Variant(int64_t(p_value)); }
};

template <typename T>
struct VariantFromResult<BitField<T>> {
	static ZN_INLINE Variant make(BitField<T> p_value) { return Variant(int64_t(p_value)); }
};

template <typename T>
struct VariantFromResult<T *> {
	static ZN_INLINE Variant make(const T *p_value) { return Variant(static_cast<const Object *>(p_value)); }
};
template <typename T>
struct VariantFromResult<const T *> {
	static ZN_INLINE Variant make(const T *p_value) { return Variant(static_cast<const Object *>(p_value)); }
};

// The Variant takes its own reference, so a fresh object outlives the returned handle.
template <typename T>
struct VariantFromResult<Ref<T>> {
	static ZN_INLINE Variant make(const Ref<T> &p_value) { return Variant(static_cast<const Object *>(p_value.ptr())); }
};

template <typename R>
ZN_INLINE Variant variant_from_result(R &&p_value) {
	return VariantFromResult<std::remove_cvref_t<R>>::make(std::forward<R>(p_value));
}

// ---- Argument selection.

// Points r_args at the value of each of the N parameters: a passed value, or a default when the
// call passed fewer (the defaults fill the parameters from the end). Passed values beyond the
// N-th are not read. A call that leaves a parameter with neither is refused with
// CALL_ERROR_TOO_FEW_ARGUMENTS, `expected` the least number of arguments the method takes.
template <size_t N>
ZN_INLINE bool select_call_arguments(const Variant **p_args, int p_argcount, const Vector<Variant> &p_defaults,
		std::array<const Variant *, N> &r_args, Callable::CallError &r_error) {
	constexpr int count = int(N);
	const int default_count = p_defaults.size();
	if (ZN_UNLIKELY(p_argcount < count && count - p_argcount > default_count)) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.argument = p_argcount < 0 ? 0 : p_argcount;
		r_error.expected = count - default_count;
		return false;
	}
	r_error.error = Callable::CallError::CALL_OK;
	const Variant *defaults = p_defaults.ptr();
	for (int i = 0; i < count; i++) {
		r_args[i] = i < p_argcount ? p_args[i] : &defaults[default_count - count + i];
	}
	return true;
}

// ---- The call routine with defaults, one instance per signature: select the values, convert each
// to its parameter type, call p_call (a function, or the bound member function on its object)
// and box the result into r_ret. A function without result leaves r_ret untouched.

namespace binder_detail {

template <typename R, typename... P, typename F, size_t... Is>
ZN_INLINE void invoke_converted(const F &p_call, const std::array<const Variant *, sizeof...(P)> &p_args, Variant &r_ret, std::index_sequence<Is...>) {
	if constexpr (std::is_void_v<R>) {
		p_call(VariantArg<P>::convert(*p_args[Is])...);
	} else {
		r_ret = variant_from_result(p_call(VariantArg<P>::convert(*p_args[Is])...));
	}
}

} // namespace binder_detail

template <typename R, typename... P, typename F>
ZN_INLINE void call_with_defaults(const F &p_call, const Variant **p_args, int p_argcount, Variant &r_ret,
		Callable::CallError &r_error, const Vector<Variant> &p_defaults) {
	std::array<const Variant *, sizeof...(P)> args;
	if (select_call_arguments(p_args, p_argcount, p_defaults, args, r_error)) {
		binder_detail::invoke_converted<R, P...>(p_call, args, r_ret, std::index_sequence_for<P...>{});
	}
}

// ---- Validated calls: every argument already holds its parameter's exact Variant type and all
// are present (the caller's guarantee), so each argument is read straight from its payload: a
// reference to the stored value where the native type is the stored one, a plain narrowing for
// the other integer and float widths. Results are written in place when the result Variant
// already holds the declared type, else assigned.

namespace binder_detail {

template <typename T>
concept HasPayload = requires { VariantPayload<T>::TYPE; };

} // namespace binder_detail

template <typename T, typename = void>
struct ValidatedArg {
	static ZN_INLINE decltype(auto) read(const Variant *p_value) {
		if constexpr (binder_detail::HasPayload<T> && !std::is_pointer_v<T>) {
			return VariantPayload<T>::get(p_value);
		} else if constexpr ((std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>) {
			static_assert(!std::is_enum_v<T> || type_info_detail::FixedEnum<T>, "An enumeration a bound method takes needs a fixed underlying type (enum Name : int).");
			return T(*VariantInternalAccess::get_int(p_value));
		} else if constexpr (std::is_floating_point_v<T>) {
			return T(*VariantInternalAccess::get_float(p_value));
		} else {
			return ArgFromVariant<T>::convert(*p_value);
		}
	}
};

template <>
struct ValidatedArg<Variant> {
	static ZN_INLINE const Variant &read(const Variant *p_value) { return *p_value; }
};

template <typename T>
struct ValidatedArg<BitField<T>> {
	static ZN_INLINE BitField<T> read(const Variant *p_value) { return BitField<T>(*VariantInternalAccess::get_int(p_value)); }
};

template <>
struct ValidatedArg<ObjectID> {
	static ZN_INLINE ObjectID read(const Variant *p_value) { return ObjectID(uint64_t(*VariantInternalAccess::get_int(p_value))); }
};

template <typename P>
using ValidatedParam = ValidatedArg<std::remove_cvref_t<P>>;

template <typename R>
ZN_INLINE void write_validated_result(R &&p_value, Variant *r_ret) {
	using D = std::remove_cvref_t<R>;
	if constexpr (binder_detail::HasPayload<D> && !std::is_pointer_v<D>) {
		if (r_ret->get_type() == VariantPayload<D>::TYPE) {
			*VariantPayload<D>::ptrw(r_ret) = std::forward<R>(p_value);
			return;
		}
	} else if constexpr ((std::is_integral_v<D> && !std::is_same_v<D, bool>) || std::is_enum_v<D>) {
		if (r_ret->get_type() == Variant::INT) {
			*VariantInternalAccess::get_int(r_ret) = int64_t(p_value);
			return;
		}
	} else if constexpr (std::is_floating_point_v<D>) {
		if (r_ret->get_type() == Variant::FLOAT) {
			*VariantInternalAccess::get_float(r_ret) = double(p_value);
			return;
		}
	}
	*r_ret = variant_from_result(std::forward<R>(p_value));
}

// Calls p_call with the arguments read from their payloads; a result goes to r_ret (which may be
// null for a function without result).
template <typename R, typename... P, typename F, size_t... Is>
ZN_INLINE void call_validated(const F &p_call, const Variant **p_args, Variant *r_ret, std::index_sequence<Is...>) {
	if constexpr (std::is_void_v<R>) {
		p_call(ValidatedParam<P>::read(p_args[Is])...);
	} else {
		write_validated_result(p_call(ValidatedParam<P>::read(p_args[Is])...), r_ret);
	}
}

// ---- Call routines of the built-in types' methods, one instance per signature (the method or
// function pointer is a run-time value). A call with too few arguments reports `expected` as the
// full parameter count and leaves the result as it was. A member method without result leaves
// the result nil; it is cleared only after the call, because the result may be the base or one
// of the arguments.

template <size_t N>
ZN_INLINE bool select_builtin_call_arguments(const Variant **p_args, int p_argcount, const Vector<Variant> &p_defaults,
		std::array<const Variant *, N> &r_args, Callable::CallError &r_error) {
	if (!select_call_arguments(p_args, p_argcount, p_defaults, r_args, r_error)) {
		r_error.expected = int(N);
		return false;
	}
	return true;
}

namespace binder_detail {

template <typename R, typename... P, typename F>
ZN_INLINE void call_builtin_member(const F &p_call, const Variant **p_args, int p_argcount, Variant &r_ret,
		Callable::CallError &r_error, const Vector<Variant> &p_defaults) {
	std::array<const Variant *, sizeof...(P)> args;
	if (!select_builtin_call_arguments(p_args, p_argcount, p_defaults, args, r_error)) {
		return;
	}
	invoke_converted<R, P...>(p_call, args, r_ret, std::index_sequence_for<P...>{});
	if constexpr (std::is_void_v<R>) {
		r_ret.clear();
	}
}

} // namespace binder_detail

template <typename T, typename R, typename... P>
void call_builtin_with_defaults(T *p_instance, R (T::*p_method)(P...), const Variant **p_args, int p_argcount, Variant &r_ret,
		Callable::CallError &r_error, const Vector<Variant> &p_defaults) {
	binder_detail::call_builtin_member<R, P...>([&](auto &&...p_values) -> R { return (p_instance->*p_method)(std::forward<decltype(p_values)>(p_values)...); },
			p_args, p_argcount, r_ret, r_error, p_defaults);
}

template <typename T, typename R, typename... P>
void call_builtin_with_defaults(T *p_instance, R (T::*p_method)(P...) const, const Variant **p_args, int p_argcount, Variant &r_ret,
		Callable::CallError &r_error, const Vector<Variant> &p_defaults) {
	binder_detail::call_builtin_member<R, P...>([&](auto &&...p_values) -> R { return (p_instance->*p_method)(std::forward<decltype(p_values)>(p_values)...); },
			p_args, p_argcount, r_ret, r_error, p_defaults);
}

// Static methods: no base.
template <typename R, typename... P>
void call_builtin_static_with_defaults(R (*p_function)(P...), const Variant **p_args, int p_argcount, Variant &r_ret,
		Callable::CallError &r_error, const Vector<Variant> &p_defaults) {
	std::array<const Variant *, sizeof...(P)> args;
	if (!select_builtin_call_arguments(p_args, p_argcount, p_defaults, args, r_error)) {
		return;
	}
	binder_detail::invoke_converted<R, P...>(p_function, args, r_ret, std::index_sequence_for<P...>{});
}

// Functions taking the instance first; without a result they leave r_ret as it was.
template <typename T, typename R, typename... P>
void call_builtin_helper_with_defaults(T *p_instance, R (*p_function)(T *, P...), const Variant **p_args, int p_argcount, Variant &r_ret,
		const Vector<Variant> &p_defaults, Callable::CallError &r_error) {
	std::array<const Variant *, sizeof...(P)> args;
	if (!select_builtin_call_arguments(p_args, p_argcount, p_defaults, args, r_error)) {
		return;
	}
	binder_detail::invoke_converted<R, P...>([&](auto &&...p_values) -> R { return p_function(p_instance, std::forward<decltype(p_values)>(p_values)...); },
			args, r_ret, std::index_sequence_for<P...>{});
}

// ---- Validated and pointer forms of the same routines: nothing is checked.

template <typename T, typename M>
struct BuiltinMemberCall;

template <typename T, typename R, typename... P>
struct BuiltinMemberCall<T, R (T::*)(P...)> {
	static void validated(T *p_instance, R (T::*p_method)(P...), const Variant **p_args, Variant *r_ret) {
		call_validated<R, P...>([&](auto &&...p_values) -> R { return (p_instance->*p_method)(std::forward<decltype(p_values)>(p_values)...); },
				p_args, r_ret, std::index_sequence_for<P...>{});
	}
	static void ptr(T *p_instance, R (T::*p_method)(P...), const void **p_args, void *r_ret) {
		call_ptr<R, P...>([&](auto &&...p_values) -> R { return (p_instance->*p_method)(std::forward<decltype(p_values)>(p_values)...); },
				p_args, r_ret, std::index_sequence_for<P...>{});
	}
};

template <typename T, typename R, typename... P>
struct BuiltinMemberCall<T, R (T::*)(P...) const> {
	static void validated(const T *p_instance, R (T::*p_method)(P...) const, const Variant **p_args, Variant *r_ret) {
		call_validated<R, P...>([&](auto &&...p_values) -> R { return (p_instance->*p_method)(std::forward<decltype(p_values)>(p_values)...); },
				p_args, r_ret, std::index_sequence_for<P...>{});
	}
	static void ptr(const T *p_instance, R (T::*p_method)(P...) const, const void **p_args, void *r_ret) {
		call_ptr<R, P...>([&](auto &&...p_values) -> R { return (p_instance->*p_method)(std::forward<decltype(p_values)>(p_values)...); },
				p_args, r_ret, std::index_sequence_for<P...>{});
	}
};

template <typename R, typename... P>
void call_builtin_static_validated(R (*p_function)(P...), const Variant **p_args, Variant *r_ret) {
	call_validated<R, P...>(p_function, p_args, r_ret, std::index_sequence_for<P...>{});
}

template <typename R, typename... P>
void call_builtin_static_ptr(R (*p_function)(P...), const void **p_args, void *r_ret) {
	call_ptr<R, P...>(p_function, p_args, r_ret, std::index_sequence_for<P...>{});
}

template <typename T, typename R, typename... P>
void call_builtin_helper_validated(T *p_instance, R (*p_function)(T *, P...), const Variant **p_args, Variant *r_ret) {
	call_validated<R, P...>([&](auto &&...p_values) -> R { return p_function(p_instance, std::forward<decltype(p_values)>(p_values)...); },
			p_args, r_ret, std::index_sequence_for<P...>{});
}

template <typename T, typename R, typename... P>
void call_builtin_helper_ptr(T *p_instance, R (*p_function)(T *, P...), const void **p_args, void *r_ret) {
	call_ptr<R, P...>([&](auto &&...p_values) -> R { return p_function(p_instance, std::forward<decltype(p_values)>(p_values)...); },
			p_args, r_ret, std::index_sequence_for<P...>{});
}
