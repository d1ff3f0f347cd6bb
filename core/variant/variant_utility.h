// The global utility functions (sin, lerp, print, typeof...): the registry that scripts, the
// expression evaluator and extensions call them through, and their implementations. Each function
// is written once and offered in three forms (call, validated, pointer) made by the templates here.
#pragma once

#include "core/templates/a_hash_map.h"
#include "core/templates/list.h"
#include "core/variant/variant.h"

#include <tuple>
#include <type_traits>
#include <utility>

// One registered function: its three forms and its signature.
struct VariantUtilityFunctionInfo {
	Variant::UtilityCallFunction call_utility = nullptr;
	Variant::UtilityValidatedCallFunction validated_call_utility = nullptr;
	Variant::UtilityPtrCallFunction ptr_call_utility = nullptr;
	Vector<String> argnames;
	bool is_vararg = false;
	bool returns_value = false;
	int32_t argcount = 0;
	Variant::UtilityArgumentTypeFunction get_arg_type = nullptr;
	Variant::Type return_type = Variant::NIL;
	Variant::UtilityFunctionCategory category = Variant::UTILITY_CATEGORY_MATH;
};

// The registry's storage: built with the other start-up globals (StaticGlobals), so that it outlives
// every name it may still hold at exit.
struct UtilityFunctionRegistry {
	AHashMap<StringName, VariantUtilityFunctionInfo> table;
	List<StringName> names;
};

// Adds one function under p_name (one leading "_" dropped). Reports and ignores a name already
// present and a fixed-argument function whose argnames do not match its argument count.
void register_utility_function_record(const String &p_name, const VariantUtilityFunctionInfo &p_info);

namespace VariantUtilityFunctions {

// ---- Implementations with a call error (generic over the argument types).
Variant floor(const Variant &x, Callable::CallError &r_error);
Variant ceil(const Variant &x, Callable::CallError &r_error);
Variant round(const Variant &x, Callable::CallError &r_error);
Variant abs(const Variant &x, Callable::CallError &r_error);
Variant sign(const Variant &x, Callable::CallError &r_error);
Variant snapped(const Variant &x, const Variant &step, Callable::CallError &r_error);
Variant lerp(const Variant &from, const Variant &to, double weight, Callable::CallError &r_error);
Variant wrap(const Variant &value, const Variant &min, const Variant &max, Callable::CallError &r_error);
Variant clamp(const Variant &x, const Variant &min, const Variant &max, Callable::CallError &r_error);
Variant weakref(const Variant &obj, Callable::CallError &r_error);

// ---- Variable argument counts.
Variant max(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
Variant min(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
String str(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
void print(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
void print_rich(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
void printerr(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
void printt(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
void prints(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
void printraw(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
void(print_verbose)(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
void push_error(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
void push_warning(const Variant **p_args, int p_argcount, Callable::CallError &r_error);

// ---- The text form of values (VariantWriter and VariantParser).
String var_to_str(const Variant &variable);
Variant str_to_var(const String &string);

// ---- Typed implementations used by more than their own entry.
int64_t snappedi(double x, int64_t step);
double randf();
Variant type_convert(const Variant &variant, int64_t type);
String type_string(int64_t type);
String error_string(int64_t error);
Variant instance_from_id(int64_t id);
int64_t rid_allocate_id();

} // namespace VariantUtilityFunctions

// ---- Form templates. Arguments and results map to Variant types and raw representations:
// double (float), int64_t/uint64_t (int), bool, String, packed arrays, RID, Object * and Variant
// (any). The call and validated forms convert Variants without a type check; the pointer form
// reads and writes raw values.

template <typename T>
struct UtilityValue;

#define ZN_UTILITY_VALUE(m_type, m_code)                                                                   \
	template <>                                                                                          \
	struct UtilityValue<m_type> {                                                                        \
		static constexpr Variant::Type TYPE = m_code;                                                    \
		static ZN_INLINE m_type from_variant(const Variant &p_v) { return p_v.operator m_type(); }       \
		static ZN_INLINE const m_type &from_ptr(const void *p_ptr) { return *static_cast<const m_type *>(p_ptr); } \
		static ZN_INLINE void to_ptr(void *r_ptr, const m_type &p_value) { *static_cast<m_type *>(r_ptr) = p_value; } \
	};

ZN_UTILITY_VALUE(double, Variant::FLOAT)
ZN_UTILITY_VALUE(int64_t, Variant::INT)
ZN_UTILITY_VALUE(uint64_t, Variant::INT)
ZN_UTILITY_VALUE(bool, Variant::BOOL)
ZN_UTILITY_VALUE(String, Variant::STRING)
ZN_UTILITY_VALUE(PackedByteArray, Variant::PACKED_BYTE_ARRAY)
ZN_UTILITY_VALUE(PackedInt64Array, Variant::PACKED_INT64_ARRAY)
ZN_UTILITY_VALUE(::RID, Variant::RID)

#undef ZN_UTILITY_VALUE

template <>
struct UtilityValue<Variant> {
	static constexpr Variant::Type TYPE = Variant::NIL;
	static ZN_INLINE const Variant &from_variant(const Variant &p_v) { return p_v; }
	static ZN_INLINE const Variant &from_ptr(const void *p_ptr) { return *static_cast<const Variant *>(p_ptr); }
	static ZN_INLINE void to_ptr(void *r_ptr, const Variant &p_value) { *static_cast<Variant *>(r_ptr) = p_value; }
};

template <typename... P>
ZN_INLINE Variant::Type utility_argument_type(int p_arg) {
	static constexpr Variant::Type types[] = { UtilityValue<std::decay_t<P>>::TYPE..., Variant::NIL };
	return (p_arg >= 0 && p_arg < int(sizeof...(P))) ? types[p_arg] : Variant::NIL;
}

// A function on typed arguments that never fails: R F(P...).
template <auto F, typename Sig = decltype(F)>
struct UtilityTyped;

template <auto F, typename R, typename... P>
struct UtilityTyped<F, R (*)(P...)> {
	static constexpr bool IS_VARARG = false;
	static constexpr bool RETURNS_VALUE = !std::is_void_v<R>;
	static constexpr int ARGCOUNT = sizeof...(P);

	template <size_t... I>
	static ZN_INLINE void invoke(Variant *r_ret, const Variant **p_args, std::index_sequence<I...>) {
		if constexpr (std::is_void_v<R>) {
			F(UtilityValue<std::decay_t<P>>::from_variant(*p_args[I])...);
		} else {
			*r_ret = Variant(F(UtilityValue<std::decay_t<P>>::from_variant(*p_args[I])...));
		}
	}
	template <size_t... I>
	static ZN_INLINE void invoke_ptr(void *r_ret, const void **p_args, std::index_sequence<I...>) {
		if constexpr (std::is_void_v<R>) {
			F(UtilityValue<std::decay_t<P>>::from_ptr(p_args[I])...);
		} else {
			UtilityValue<R>::to_ptr(r_ret, F(UtilityValue<std::decay_t<P>>::from_ptr(p_args[I])...));
		}
	}

	static void call(Variant *r_ret, const Variant **p_args, int, Callable::CallError &r_error) {
		r_error.error = Callable::CallError::CALL_OK;
		invoke(r_ret, p_args, std::index_sequence_for<P...>{});
	}
	static void validated_call(Variant *r_ret, const Variant **p_args, int) {
		invoke(r_ret, p_args, std::index_sequence_for<P...>{});
	}
	static void ptr_call(void *r_ret, const void **p_args, int) {
		invoke_ptr(r_ret, p_args, std::index_sequence_for<P...>{});
	}
	static Variant::Type get_arg_type(int p_arg) { return utility_argument_type<P...>(p_arg); }
	static Variant::Type get_return_type() {
		if constexpr (std::is_void_v<R>) {
			return Variant::NIL;
		} else {
			return UtilityValue<R>::TYPE;
		}
	}
};

// A function that decides on its argument types at run time and may refuse them:
// Variant F(A..., Callable::CallError &). Registered with every argument and the result of type
// any; the pointer form takes Variants and converts the typed ones (the weight of lerp).
template <auto F, typename Sig = decltype(F)>
struct UtilityChecked;

template <auto F, typename... A>
struct UtilityChecked<F, Variant (*)(A...)> {
	using Args = std::tuple<std::decay_t<A>...>;
	static constexpr bool IS_VARARG = false;
	static constexpr bool RETURNS_VALUE = true;
	static constexpr int ARGCOUNT = int(sizeof...(A)) - 1;
	typedef std::make_index_sequence<sizeof...(A) - 1> Indices;

	template <size_t... I>
	static ZN_INLINE Variant invoke(const Variant *const *p_args, Callable::CallError &r_error, std::index_sequence<I...>) {
		return F(UtilityValue<std::tuple_element_t<I, Args>>::from_variant(*p_args[I])..., r_error);
	}

	static void call(Variant *r_ret, const Variant **p_args, int, Callable::CallError &r_error) {
		r_error.error = Callable::CallError::CALL_OK;
		*r_ret = invoke(p_args, r_error, Indices{});
	}
	static void validated_call(Variant *r_ret, const Variant **p_args, int) {
		Callable::CallError error;
		*r_ret = invoke(p_args, error, Indices{});
	}
	static void ptr_call(void *r_ret, const void **p_args, int) {
		Callable::CallError error;
		const Variant result = invoke(reinterpret_cast<const Variant *const *>(p_args), error, Indices{});
		*static_cast<Variant *>(r_ret) = result;
	}
	static Variant::Type get_arg_type(int) { return Variant::NIL; }
	static Variant::Type get_return_type() { return Variant::NIL; }
};

// A function of any number of arguments of any type: R F(const Variant **, int, CallError &).
// ARGC is the count that the signature queries and the hash report.
template <auto F, int ARGC, typename Sig = decltype(F)>
struct UtilityVararg;

template <auto F, int ARGC, typename R>
struct UtilityVararg<F, ARGC, R (*)(const Variant **, int, Callable::CallError &)> {
	static constexpr bool IS_VARARG = true;
	static constexpr bool RETURNS_VALUE = !std::is_void_v<R>;
	static constexpr int ARGCOUNT = ARGC;

	static void call(Variant *r_ret, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
		r_error.error = Callable::CallError::CALL_OK;
		if constexpr (std::is_void_v<R>) {
			F(p_args, p_argcount, r_error);
		} else {
			*r_ret = Variant(F(p_args, p_argcount, r_error));
		}
	}
	static void validated_call(Variant *r_ret, const Variant **p_args, int p_argcount) {
		Callable::CallError error;
		call(r_ret, p_args, p_argcount, error);
	}
	// The arguments are copied, so the function never sees the caller's storage.
	static void ptr_call(void *r_ret, const void **p_args, int p_argcount) {
		const int count = p_argcount > 0 ? p_argcount : 0;
		Vector<Variant> copies;
		copies.resize(count);
		Vector<const Variant *> pointers;
		pointers.resize(count);
		Variant *copy = copies.ptrw();
		const Variant **pointer = pointers.ptrw();
		for (int i = 0; i < count; i++) {
			copy[i] = *static_cast<const Variant *>(p_args[i]);
			pointer[i] = &copy[i];
		}
		Callable::CallError error;
		if constexpr (std::is_void_v<R>) {
			F(pointer, count, error);
		} else {
			UtilityValue<R>::to_ptr(r_ret, F(pointer, count, error));
		}
	}
	static Variant::Type get_arg_type(int) { return Variant::NIL; }
	static Variant::Type get_return_type() {
		if constexpr (std::is_void_v<R>) {
			return Variant::NIL;
		} else {
			return UtilityValue<R>::TYPE;
		}
	}
};

// The registrar: one instance per function, its signature fixed by the form template T.
template <typename T, Variant::UtilityFunctionCategory CATEGORY>
void register_utility_function(const String &p_name, const Vector<String> &p_argnames) {
	VariantUtilityFunctionInfo info;
	info.call_utility = T::call;
	info.validated_call_utility = T::validated_call;
	info.ptr_call_utility = T::ptr_call;
	info.argnames = p_argnames;
	info.is_vararg = T::IS_VARARG;
	info.returns_value = T::RETURNS_VALUE;
	info.argcount = T::ARGCOUNT;
	info.get_arg_type = T::get_arg_type;
	info.return_type = T::get_return_type();
	info.category = CATEGORY;
	register_utility_function_record(p_name, info);
}
