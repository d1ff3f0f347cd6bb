// The constructor registry of the built-in value types: one record per script-visible
// constructor (verifying, validated and pointer entry points, argument types and names), and the
// few class templates that generate those records for every type.
#pragma once

#include "core/templates/local_vector.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

// One registered constructor. The three entry points build the same value; they differ in how
// they reach their arguments and how much they check.
struct VariantConstructData {
	void (*construct)(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) = nullptr;
	Variant::ValidatedConstructor validated_construct = nullptr;
	Variant::PTRConstructor ptr_construct = nullptr;
	Variant::Type (*get_argument_type)(int p_arg) = nullptr;
	int32_t argument_count = 0;
	Vector<String> arg_names;
};

// One list per type code; a record's position is its public constructor index. Filled once at
// start-up, read without locks afterwards.
extern LocalVector<VariantConstructData, uint32_t> construct_data[Variant::VARIANT_MAX];

// Appends constructor class T to the list of its base type. The parameter keeps this name because
// the refusal report quotes the condition as written here.
template <typename T>
void add_constructor(const Vector<String> &arg_names) {
	CHECK_FAIL_MSG(arg_names.size() != T::get_argument_count(), vformat("Argument names size mismatch for '%s'.", Variant::get_type_name(T::get_base_type())));
	VariantConstructData data;
	data.construct = &T::construct;
	data.validated_construct = &T::validated_construct;
	data.ptr_construct = &T::ptr_construct;
	data.get_argument_type = &T::get_argument_type;
	data.argument_count = T::get_argument_count();
	data.arg_names = arg_names;
	construct_data[T::get_base_type()].push_back(data);
}

// ---- Shared steps of the constructor classes.

// Makes r_base hold a T: a target that already holds T keeps its payload (pooled block, buffer,
// container reference) to be overwritten; anything else is released and set up as an empty T.
// Packed arrays always get a new holder, so a holder shared with another Variant is never written
// through. False only when the payload could not be allocated (the target is then NIL).
template <typename T>
ZN_INLINE bool variant_construct_change_type(Variant *r_base) {
	constexpr Variant::Type type = VariantPayload<T>::TYPE;
	if (type >= Variant::PACKED_BYTE_ARRAY || r_base->get_type() != type) {
		VariantInternalAccess::initialize(r_base, type);
	}
	return r_base->get_type() == type;
}

// Stores an already built value into r_base after the type change. The value is built before the
// target is touched, so a target that is also one of the arguments is read intact.
template <typename T>
ZN_INLINE void variant_construct_store(Variant *r_base, const T &p_value) {
	if (variant_construct_change_type<T>(r_base)) {
		*VariantPayload<T>::ptrw(r_base) = p_value;
	}
}

ZN_INLINE void variant_construct_invalid_argument(Callable::CallError &r_error, int p_argument, Variant::Type p_expected) {
	r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
	r_error.argument = p_argument;
	r_error.expected = p_expected;
}

// How a row builds its value from arguments already converted to the declared parameter types.
// Plain rows are the target type's own constructor; the rows whose meaning differs from it are
// specialised in variant_construct.cpp.
template <typename T, typename... P>
struct VariantConstructBuilder {
	static ZN_INLINE T build(const P &...p_args) { return T(p_args...); }
};

// Rows whose value is not the target type's own constructor over the parameters (defined in
// variant_construct.cpp). Declared here so that every user of a family sees the same builder.
template <>
struct VariantConstructBuilder<int64_t, double> {
	static int64_t build(const double &p_from); // Truncation toward zero, saturating.
};
template <>
struct VariantConstructBuilder<Rect2i, Rect2> {
	static Rect2i build(const Rect2 &p_from);
};
template <>
struct VariantConstructBuilder<Quaternion, Basis> {
	static Quaternion build(const Basis &p_from);
};
template <>
struct VariantConstructBuilder<Quaternion, Vector3, Vector3> {
	static Quaternion build(const Vector3 &p_arc_from, const Vector3 &p_arc_to); // Shortest arc.
};
template <>
struct VariantConstructBuilder<Basis, Vector3, Vector3, Vector3> {
	static Basis build(const Vector3 &p_x_axis, const Vector3 &p_y_axis, const Vector3 &p_z_axis); // Columns.
};
template <>
struct VariantConstructBuilder<Color, String> {
	static Color build(const String &p_code);
};
template <>
struct VariantConstructBuilder<Color, String, double> {
	static Color build(const String &p_code, const double &p_alpha);
};

// ---- The families.

// The default value of T.
template <typename T>
class VariantConstructNoArgs {
public:
	static void construct(Variant &r_base, const Variant **, Callable::CallError &r_error) {
		r_error.error = Callable::CallError::CALL_OK;
		variant_construct_store<T>(&r_base, T());
	}
	static void validated_construct(Variant *r_base, const Variant **) {
		variant_construct_store<T>(r_base, T());
	}
	static void ptr_construct(void *r_base, const void **) {
		memnew_placement(r_base, T());
	}
	static int get_argument_count() { return 0; }
	static Variant::Type get_argument_type(int) { return Variant::NIL; }
	static Variant::Type get_base_type() { return VariantPayload<T>::TYPE; }
};

// T built from arguments of the types P...: each argument goes through the Variant conversion to
// its parameter type (verifying form) or is read straight from its payload (validated form).
template <typename T, typename... P>
class VariantConstructFromArgs {
	template <size_t... I>
	static ZN_INLINE T build_converted(const Variant **p_args, std::index_sequence<I...>) {
		return VariantConstructBuilder<T, P...>::build(p_args[I]->operator P()...);
	}
	template <size_t... I>
	static ZN_INLINE T build_validated(const Variant **p_args, std::index_sequence<I...>) {
		return VariantConstructBuilder<T, P...>::build(VariantPayload<P>::get(p_args[I])...);
	}
	template <size_t... I>
	static ZN_INLINE T build_raw(const void **p_args, std::index_sequence<I...>) {
		return VariantConstructBuilder<T, P...>::build(*static_cast<const P *>(p_args[I])...);
	}

public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
		r_error.error = Callable::CallError::CALL_OK;
		variant_construct_store<T>(&r_base, build_converted(p_args, std::index_sequence_for<P...>()));
	}
	static void validated_construct(Variant *r_base, const Variant **p_args) {
		variant_construct_store<T>(r_base, build_validated(p_args, std::index_sequence_for<P...>()));
	}
	static void ptr_construct(void *r_base, const void **p_args) {
		memnew_placement(r_base, T(build_raw(p_args, std::index_sequence_for<P...>())));
	}
	static int get_argument_count() { return int(sizeof...(P)); }
	static Variant::Type get_argument_type(int p_arg) {
		static constexpr Variant::Type types[] = { VariantPayload<P>::TYPE... };
		CHECK_INDEX_V(p_arg, int(sizeof...(P)), Variant::VARIANT_MAX);
		return types[p_arg];
	}
	static Variant::Type get_base_type() { return VariantPayload<T>::TYPE; }
};

// int or float parsed from a text. A name is accepted by the verifying form too.
template <typename T>
class VariantConstructFromString {
	static ZN_INLINE T parse(const String &p_text) {
		if constexpr (std::is_same_v<T, int64_t>) {
			return p_text.to_int();
		} else {
			return p_text.to_float();
		}
	}

public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
		const Variant::Type from = p_args[0]->get_type();
		if (from != Variant::STRING && from != Variant::STRING_NAME) {
			variant_construct_invalid_argument(r_error, 0, Variant::STRING);
			return;
		}
		variant_construct_store<T>(&r_base, parse(p_args[0]->operator String()));
	}
	static void validated_construct(Variant *r_base, const Variant **p_args) {
		variant_construct_store<T>(r_base, parse(VariantPayload<String>::get(p_args[0])));
	}
	static void ptr_construct(void *r_base, const void **p_args) {
		memnew_placement(r_base, T(parse(*static_cast<const String *>(p_args[0]))));
	}
	static int get_argument_count() { return 1; }
	static Variant::Type get_argument_type(int p_arg) {
		CHECK_INDEX_V(p_arg, 1, Variant::VARIANT_MAX);
		return Variant::STRING;
	}
	static Variant::Type get_base_type() { return VariantPayload<T>::TYPE; }
};

// An untyped Array holding each element of a packed array T as a Variant.
template <typename T>
class VariantConstructToArray {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
		if (p_args[0]->get_type() != VariantPayload<T>::TYPE) {
			variant_construct_invalid_argument(r_error, 0, VariantPayload<T>::TYPE);
			return;
		}
		validated_construct(&r_base, p_args);
	}
	static void validated_construct(Variant *r_base, const Variant **p_args) {
		variant_construct_store<Array>(r_base, variant_to_array<Array>(*p_args[0]));
	}
	static void ptr_construct(void *r_base, const void **p_args) {
		// The temporary Variant shares the element buffer; no element is copied for it.
		const Variant source(*static_cast<const T *>(p_args[0]));
		memnew_placement(r_base, Array(variant_to_array<Array>(source)));
	}
	static int get_argument_count() { return 1; }
	static Variant::Type get_argument_type(int p_arg) {
		CHECK_INDEX_V(p_arg, 1, Variant::VARIANT_MAX);
		return VariantPayload<T>::TYPE;
	}
	static Variant::Type get_base_type() { return Variant::ARRAY; }
};

// A packed array T holding the conversion of each element of an Array.
template <typename T>
class VariantConstructFromArray {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
		if (p_args[0]->get_type() != Variant::ARRAY) {
			variant_construct_invalid_argument(r_error, 0, Variant::ARRAY);
			return;
		}
		validated_construct(&r_base, p_args);
	}
	static void validated_construct(Variant *r_base, const Variant **p_args) {
		variant_construct_store<T>(r_base, variant_to_array<T>(*p_args[0]));
	}
	static void ptr_construct(void *r_base, const void **p_args) {
		const Variant source(*static_cast<const Array *>(p_args[0]));
		memnew_placement(r_base, T(variant_to_array<T>(source)));
	}
	static int get_argument_count() { return 1; }
	static Variant::Type get_argument_type(int p_arg) {
		CHECK_INDEX_V(p_arg, 1, Variant::VARIANT_MAX);
		return Variant::ARRAY;
	}
	static Variant::Type get_base_type() { return VariantPayload<T>::TYPE; }
};

// ---- The single classes (variant_construct.cpp).

class VariantConstructNoArgsNil {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error);
	static void validated_construct(Variant *r_base, const Variant **p_args);
	static void ptr_construct(void *r_base, const void **p_args);
	static int get_argument_count() { return 0; }
	static Variant::Type get_argument_type(int) { return Variant::NIL; }
	static Variant::Type get_base_type() { return Variant::NIL; }
};

class VariantConstructNilFromNil {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error);
	static void validated_construct(Variant *r_base, const Variant **p_args);
	static void ptr_construct(void *r_base, const void **p_args);
	static int get_argument_count() { return 1; }
	static Variant::Type get_argument_type(int p_arg);
	static Variant::Type get_base_type() { return Variant::NIL; }
};

class VariantConstructNoArgsObject {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error);
	static void validated_construct(Variant *r_base, const Variant **p_args);
	static void ptr_construct(void *r_base, const void **p_args);
	static int get_argument_count() { return 0; }
	static Variant::Type get_argument_type(int) { return Variant::NIL; }
	static Variant::Type get_base_type() { return Variant::OBJECT; }
};

class VariantConstructObjectFromObject {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error);
	static void validated_construct(Variant *r_base, const Variant **p_args);
	static void ptr_construct(void *r_base, const void **p_args);
	static int get_argument_count() { return 1; }
	static Variant::Type get_argument_type(int p_arg);
	static Variant::Type get_base_type() { return Variant::OBJECT; }
};

class VariantConstructObjectFromNil {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error);
	static void validated_construct(Variant *r_base, const Variant **p_args);
	static void ptr_construct(void *r_base, const void **p_args);
	static int get_argument_count() { return 1; }
	static Variant::Type get_argument_type(int p_arg);
	static Variant::Type get_base_type() { return Variant::OBJECT; }
};

class VariantConstructCallableArgs {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error);
	static void validated_construct(Variant *r_base, const Variant **p_args);
	static void ptr_construct(void *r_base, const void **p_args);
	static int get_argument_count() { return 2; }
	static Variant::Type get_argument_type(int p_arg);
	static Variant::Type get_base_type() { return Variant::CALLABLE; }
};

class VariantConstructSignalArgs {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error);
	static void validated_construct(Variant *r_base, const Variant **p_args);
	static void ptr_construct(void *r_base, const void **p_args);
	static int get_argument_count() { return 2; }
	static Variant::Type get_argument_type(int p_arg);
	static Variant::Type get_base_type() { return Variant::SIGNAL; }
};

// ---- Typed containers (variant_construct_typed.cpp).

// A new Array typed (type, class name, script) and filled from the base; never the base itself.
class VariantConstructTypedArray {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error);
	static void validated_construct(Variant *r_base, const Variant **p_args);
	static void ptr_construct(void *r_base, const void **p_args);
	static int get_argument_count() { return 4; }
	static Variant::Type get_argument_type(int p_arg);
	static Variant::Type get_base_type() { return Variant::ARRAY; }
};

// A new Dictionary typed (key type, class name, script; value type, class name, script) and filled
// from the base. The class names must be names here; a String is refused.
class VariantConstructTypedDictionary {
public:
	static void construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error);
	static void validated_construct(Variant *r_base, const Variant **p_args);
	static void ptr_construct(void *r_base, const void **p_args);
	static int get_argument_count() { return 7; }
	static Variant::Type get_argument_type(int p_arg);
	static Variant::Type get_base_type() { return Variant::DICTIONARY; }
};
