// Type traits that map a native C++ parameter or result type to what scripts see of it: its
// Variant type, its width metadata and its full description (`GetTypeInfo<T>`), plus the
// per-argument description walk that bound methods use to describe their signature.
#pragma once

#include "core/errors/error_list.h"
#include "core/object/property_info.h"
#include "core/variant/variant.h"

#include <type_traits>

class Object;
class Array;
class Dictionary;
class Callable;
class Signal;
template <typename T>
class Ref;
template <typename T>
class TypedArray;

// An integer argument or result that holds a set of the flags of enumeration T. Converts to and
// from T and from the plain integer; scripts see an integer of a bit-field enumeration.
template <typename T>
class BitField {
	int64_t value = 0;

public:
	constexpr BitField() = default;
	constexpr BitField(int64_t p_value) :
			value(p_value) {}
	constexpr BitField(T p_flag) :
			value(int64_t(p_flag)) {}
	constexpr BitField &set_flag(T p_flag) {
		value |= int64_t(p_flag);
		return *this;
	}
	constexpr bool has_flag(T p_flag) const { return (value & int64_t(p_flag)) != 0; }
	constexpr bool is_empty() const { return value == 0; }
	constexpr void clear_flag(T p_flag) { value &= ~int64_t(p_flag); }
	constexpr void clear() { value = 0; }
	constexpr operator int64_t() const { return value; }
	constexpr bool operator==(const BitField &p_other) const { return value == p_other.value; }
};

// The qualified name of a native type as the compiler spells it ("Performance::Monitor").
// Read from the decorated signature of a function template instantiated for T.
template <typename T>
const char *native_type_signature() {
	return __PRETTY_FUNCTION__;
}
String native_type_name_from_signature(const char *p_signature);
template <typename T>
String native_type_name() {
	return native_type_name_from_signature(native_type_signature<T>());
}

namespace type_info_detail {

template <typename T>
constexpr TypeMetadata integer_metadata() {
	if constexpr (std::is_same_v<T, char16_t>) {
		return TYPE_METADATA_INT_IS_CHAR16;
	} else if constexpr (std::is_same_v<T, char32_t>) {
		return TYPE_METADATA_INT_IS_CHAR32;
	} else if constexpr (std::is_signed_v<T>) {
		return sizeof(T) == 1 ? TYPE_METADATA_INT_IS_INT8 : sizeof(T) == 2 ? TYPE_METADATA_INT_IS_INT16
				: sizeof(T) == 4                                          ? TYPE_METADATA_INT_IS_INT32
																		  : TYPE_METADATA_INT_IS_INT64;
	} else {
		return sizeof(T) == 1 ? TYPE_METADATA_INT_IS_UINT8 : sizeof(T) == 2 ? TYPE_METADATA_INT_IS_UINT16
				: sizeof(T) == 4                                           ? TYPE_METADATA_INT_IS_UINT32
																		   : TYPE_METADATA_INT_IS_UINT64;
	}
}

// An enumeration with a fixed underlying type. Every value of that type is one of its values, so
// an integer from a script may become one without undefined behaviour; the setter then refuses
// what it does not know. (List-initialisation from the underlying type compiles for these alone.)
template <typename T>
concept FixedEnum = std::is_enum_v<T> && requires { T{ std::underlying_type_t<T>{} }; };

template <typename T>
concept HasClassName = std::is_class_v<T> && requires { T::get_class_static(); };

// The object as a T when it is one, else null. Resolved only when instantiated, where the class
// T (and so Object) is complete.
template <typename T, typename O = Object>
ZN_INLINE T *object_as(O *p_object) {
	return O::template down_cast<T>(p_object);
}

} // namespace type_info_detail

// A value type with a Variant type of its own and no further description.
template <Variant::Type VT, TypeMetadata META = TYPE_METADATA_NONE>
struct PlainTypeInfo {
	static constexpr Variant::Type VARIANT_TYPE = VT;
	static constexpr TypeMetadata METADATA = META;
	static PropertyInfo get_class_info() { return PropertyInfo(VT, String()); }
};

// References describe like the plain type.
template <typename T>
struct GetTypeInfo<const T &> : GetTypeInfo<T> {};
template <typename T>
struct GetTypeInfo<T &> : GetTypeInfo<T> {};

template <>
struct GetTypeInfo<bool> : PlainTypeInfo<Variant::BOOL> {};

// Every integer width is an INT; the metadata tells the native width.
template <typename T>
struct GetTypeInfo<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
		: PlainTypeInfo<Variant::INT, type_info_detail::integer_metadata<T>()> {};

template <>
struct GetTypeInfo<float> : PlainTypeInfo<Variant::FLOAT, TYPE_METADATA_REAL_IS_FLOAT> {};
template <>
struct GetTypeInfo<double> : PlainTypeInfo<Variant::FLOAT, TYPE_METADATA_REAL_IS_DOUBLE> {};

#define ZN_PLAIN_TYPE_INFO(m_type, m_variant_type) \
	template <>                                    \
	struct GetTypeInfo<m_type> : PlainTypeInfo<Variant::m_variant_type> {};

ZN_PLAIN_TYPE_INFO(String, STRING)
ZN_PLAIN_TYPE_INFO(Vector2, VECTOR2)
ZN_PLAIN_TYPE_INFO(Vector2i, VECTOR2I)
ZN_PLAIN_TYPE_INFO(Rect2, RECT2)
ZN_PLAIN_TYPE_INFO(Rect2i, RECT2I)
ZN_PLAIN_TYPE_INFO(Vector3, VECTOR3)
ZN_PLAIN_TYPE_INFO(Vector3i, VECTOR3I)
ZN_PLAIN_TYPE_INFO(Transform2D, TRANSFORM2D)
ZN_PLAIN_TYPE_INFO(Vector4, VECTOR4)
ZN_PLAIN_TYPE_INFO(Vector4i, VECTOR4I)
ZN_PLAIN_TYPE_INFO(Plane, PLANE)
ZN_PLAIN_TYPE_INFO(Quaternion, QUATERNION)
ZN_PLAIN_TYPE_INFO(AABB, AABB)
ZN_PLAIN_TYPE_INFO(Basis, BASIS)
ZN_PLAIN_TYPE_INFO(Transform3D, TRANSFORM3D)
ZN_PLAIN_TYPE_INFO(Projection, PROJECTION)
ZN_PLAIN_TYPE_INFO(Color, COLOR)
ZN_PLAIN_TYPE_INFO(StringName, STRING_NAME)
ZN_PLAIN_TYPE_INFO(NodePath, NODE_PATH)
ZN_PLAIN_TYPE_INFO(RID, RID)
ZN_PLAIN_TYPE_INFO(Callable, CALLABLE)
ZN_PLAIN_TYPE_INFO(Signal, SIGNAL)
ZN_PLAIN_TYPE_INFO(Dictionary, DICTIONARY)
ZN_PLAIN_TYPE_INFO(Array, ARRAY)
ZN_PLAIN_TYPE_INFO(PackedByteArray, PACKED_BYTE_ARRAY)
ZN_PLAIN_TYPE_INFO(PackedInt32Array, PACKED_INT32_ARRAY)
ZN_PLAIN_TYPE_INFO(PackedInt64Array, PACKED_INT64_ARRAY)
ZN_PLAIN_TYPE_INFO(PackedFloat32Array, PACKED_FLOAT32_ARRAY)
ZN_PLAIN_TYPE_INFO(PackedFloat64Array, PACKED_FLOAT64_ARRAY)
ZN_PLAIN_TYPE_INFO(PackedStringArray, PACKED_STRING_ARRAY)
ZN_PLAIN_TYPE_INFO(PackedVector2Array, PACKED_VECTOR2_ARRAY)
ZN_PLAIN_TYPE_INFO(PackedVector3Array, PACKED_VECTOR3_ARRAY)
ZN_PLAIN_TYPE_INFO(PackedColorArray, PACKED_COLOR_ARRAY)
ZN_PLAIN_TYPE_INFO(PackedVector4Array, PACKED_VECTOR4_ARRAY)
// Vectors that Variant turns into its own containers.
ZN_PLAIN_TYPE_INFO(Vector<Variant>, ARRAY)
ZN_PLAIN_TYPE_INFO(Vector<Plane>, ARRAY)
ZN_PLAIN_TYPE_INFO(Vector<RID>, ARRAY)
ZN_PLAIN_TYPE_INFO(Vector<StringName>, PACKED_STRING_ARRAY)
ZN_PLAIN_TYPE_INFO(Vector<Face3>, PACKED_VECTOR3_ARRAY)

#undef ZN_PLAIN_TYPE_INFO

// Any value: a nil type that stands for every type.
template <>
struct GetTypeInfo<Variant> {
	static constexpr Variant::Type VARIANT_TYPE = Variant::NIL;
	static constexpr TypeMetadata METADATA = TYPE_METADATA_NONE;
	static PropertyInfo get_class_info() {
		return PropertyInfo(Variant::NIL, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT);
	}
};

// An object handle is a 64-bit unsigned integer marked as an object id.
template <>
struct GetTypeInfo<ObjectID> {
	static constexpr Variant::Type VARIANT_TYPE = Variant::INT;
	static constexpr TypeMetadata METADATA = TYPE_METADATA_INT_IS_UINT64;
	static PropertyInfo get_class_info() {
		return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_INT_IS_OBJECTID);
	}
};

// Enumerations (Error included) are integers filed under their enumeration's script name.
template <typename T>
struct GetTypeInfo<T, std::enable_if_t<std::is_enum_v<T>>> {
	static constexpr Variant::Type VARIANT_TYPE = Variant::INT;
	static constexpr TypeMetadata METADATA = TYPE_METADATA_NONE;
	static PropertyInfo get_class_info() {
		return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(),
				PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, StringName(enum_script_name(native_type_name<T>())));
	}
};

template <typename T>
struct GetTypeInfo<BitField<T>> {
	static constexpr Variant::Type VARIANT_TYPE = Variant::INT;
	static constexpr TypeMetadata METADATA = TYPE_METADATA_NONE;
	static PropertyInfo get_class_info() {
		return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(),
				PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_BITFIELD, StringName(enum_script_name(native_type_name<T>())));
	}
};

// A pointer to an engine class: an object value of that class.
template <typename T>
	requires type_info_detail::HasClassName<T>
struct GetTypeInfo<T *> {
	static constexpr Variant::Type VARIANT_TYPE = Variant::OBJECT;
	static constexpr TypeMetadata METADATA = TYPE_METADATA_NONE;
	static PropertyInfo get_class_info() {
		return PropertyInfo(Variant::OBJECT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT, StringName(T::get_class_static()));
	}
};
template <typename T>
	requires type_info_detail::HasClassName<T>
struct GetTypeInfo<const T *> : GetTypeInfo<T *> {};

// A reference to a reference-counted class: an object value hinted with its class, which the
// description's construction also makes its class name.
template <typename T>
struct GetTypeInfo<Ref<T>> {
	static constexpr Variant::Type VARIANT_TYPE = Variant::OBJECT;
	static constexpr TypeMetadata METADATA = TYPE_METADATA_NONE;
	static PropertyInfo get_class_info() {
		return PropertyInfo(Variant::OBJECT, String(), PROPERTY_HINT_RESOURCE_TYPE, String(StringName(T::get_class_static())));
	}
};

// An Array whose elements all have one type: hinted with that type's name.
template <typename T>
struct GetTypeInfo<TypedArray<T>> {
	static constexpr Variant::Type VARIANT_TYPE = Variant::ARRAY;
	static constexpr TypeMetadata METADATA = TYPE_METADATA_NONE;
	static PropertyInfo get_class_info() {
		if constexpr (type_info_detail::HasClassName<T>) {
			return PropertyInfo(Variant::ARRAY, String(), PROPERTY_HINT_ARRAY_TYPE, String(StringName(T::get_class_static())));
		} else {
			return PropertyInfo(Variant::ARRAY, String(), PROPERTY_HINT_ARRAY_TYPE, Variant::get_type_name(GetTypeInfo<T>::VARIANT_TYPE));
		}
	}
};

// ---- Description builders.

// The description of a parameter or result of native type T. Built anew on every call.
template <typename T>
PropertyInfo make_property_info() {
	return GetTypeInfo<T>::get_class_info();
}

// One step of the argument-description walk: the step whose position (r_index) equals the asked
// argument fills r_info; every step moves the position on.
template <typename T>
void get_argument_property_info(int32_t p_arg, int32_t &r_index, PropertyInfo &r_info) {
	if (p_arg == r_index) {
		r_info = make_property_info<T>();
	}
	r_index++;
}

// The same walk for the width metadata.
template <typename T>
void get_argument_metadata(int32_t p_arg, int32_t &r_index, TypeMetadata &r_meta) {
	if (p_arg == r_index) {
		r_meta = GetTypeInfo<T>::METADATA;
	}
	r_index++;
}

// The description of argument p_arg of a signature with parameters P...; the default
// description for an index outside them.
template <typename... P>
PropertyInfo describe_argument(int32_t p_arg) {
	PropertyInfo info;
	int32_t index = 0;
	(get_argument_property_info<P>(p_arg, index, info), ...);
	(void)p_arg; // Unused for an empty signature.
	(void)index;
	return info;
}

template <typename... P>
TypeMetadata argument_metadata(int32_t p_arg) {
	TypeMetadata meta = TYPE_METADATA_NONE;
	int32_t index = 0;
	(get_argument_metadata<P>(p_arg, index, meta), ...);
	(void)p_arg;
	(void)index;
	return meta;
}

// The Variant type of argument p_arg of a signature with parameters P...; NIL outside them.
template <typename... P>
Variant::Type argument_variant_type(int32_t p_arg) {
	Variant::Type type = Variant::NIL;
	int32_t index = 0;
	((type = (p_arg == index ? GetTypeInfo<P>::VARIANT_TYPE : type), index++), ...);
	(void)p_arg;
	(void)index;
	return type;
}

template <typename T>
void MethodInfo::set_single_argument() {
	arguments = Vector<PropertyInfo>{ make_property_info<T>() };
	arguments_metadata = Vector<int32_t>{ int32_t(GetTypeInfo<T>::METADATA) };
}
