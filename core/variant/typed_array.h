// TypedArray<T>: an Array whose element type is fixed to T from construction on, for native
// code that hands scripts a homogeneous list (cell ids, records, objects of one class). T is a
// Variant value type (Vector2i, Dictionary, int64_t…) or an engine class (elements are objects).
#pragma once

#include "core/object/binder_common.h"
#include "core/variant/array.h"
#include "core/variant/method_ptrcall.h"
#include "core/variant/type_info.h"
#include "core/variant/variant.h"

#include <initializer_list>

template <typename T>
class TypedArray : public Array {
public:
	// The element type that T stands for: OBJECT with the class name for engine classes, the
	// value's own Variant type otherwise.
	static Variant::Type element_variant_type() {
		if constexpr (type_info_detail::HasClassName<T>) {
			return Variant::OBJECT;
		} else {
			return GetTypeInfo<T>::VARIANT_TYPE;
		}
	}
	static StringName element_class_name() {
		if constexpr (type_info_detail::HasClassName<T>) {
			return T::get_class_static();
		} else {
			return StringName();
		}
	}

	TypedArray() {
		set_typed(uint32_t(element_variant_type()), element_class_name(), Variant());
	}
	// Shares p_from when it already has this element type; otherwise a new typed array that
	// converts each element (a refused element is reported and leaves the result empty).
	TypedArray(const Array &p_from) :
			Array(p_from, uint32_t(element_variant_type()), element_class_name(), Variant()) {}
	TypedArray(const TypedArray &p_from) :
			Array(p_from) {}
	// A value holding an array (or a packed array) is converted; any other value gives an empty
	// typed array.
	explicit TypedArray(const Variant &p_variant) :
			TypedArray(Array(p_variant)) {}
	TypedArray(std::initializer_list<Variant> p_init) :
			TypedArray(Array(p_init)) {}

	// Assignment keeps this array's element type: the elements are converted and validated.
	void operator=(const Array &p_from) { assign(p_from); }
	void operator=(const TypedArray &p_from) { Array::operator=(p_from); }
};

// Bound methods: a Variant argument is converted into the typed array, a raw argument is the
// Array itself, and a result travels as a plain Array value that keeps its element type.
template <typename T>
struct ArgFromVariant<TypedArray<T>> {
	static ZN_INLINE TypedArray<T> convert(const Variant &p_value) { return TypedArray<T>(p_value.operator Array()); }
};

template <typename T>
struct PtrcallArg<TypedArray<T>> {
	static ZN_INLINE TypedArray<T> read(const void *p_ptr) { return TypedArray<T>(*reinterpret_cast<const Array *>(p_ptr)); }
	static ZN_INLINE void write(const TypedArray<T> &p_value, void *p_ptr) { *reinterpret_cast<Array *>(p_ptr) = p_value; }
};

template <typename T>
struct VariantFromResult<TypedArray<T>> {
	static ZN_INLINE Variant make(const TypedArray<T> &p_value) { return Variant(static_cast<const Array &>(p_value)); }
};
