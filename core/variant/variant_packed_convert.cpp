// Conversions between the array kinds (Array and the ten packed arrays). Element i of the result
// is what the Variant conversion gives for a Variant holding element i of the source, converted
// to the destination's element type: no element is dropped, an element without meaning in the
// destination becomes that conversion's neutral value.
#include "core/variant/array.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

namespace {

// One element of a source kind as the temporary Variant that carries it.
template <typename T>
ZN_INLINE Variant element_to_variant(const T &p_element) {
	return Variant(p_element);
}

// Reads a temporary Variant as the destination's element type.
template <typename T>
ZN_INLINE T variant_to_element(const Variant &p_value) {
	return p_value.operator T();
}

template <typename T>
ZN_INLINE int64_t source_size(const Vector<T> &p_source) {
	return p_source.size();
}
ZN_INLINE int64_t source_size(const Array &p_source) {
	return p_source.size();
}

template <typename T>
ZN_INLINE Variant source_element(const Vector<T> &p_source, int64_t p_index) {
	return element_to_variant(p_source[p_index]);
}
ZN_INLINE Variant source_element(const Array &p_source, int64_t p_index) {
	return p_source.get(int(p_index));
}

// A packed destination: resized once, then every element stored through the checked store.
template <typename Dest, typename Source>
struct ElementConverter {
	static Dest convert(const Source &p_source) {
		typedef std::remove_cv_t<std::remove_reference_t<decltype(std::declval<Dest>()[0])>> Element;
		Dest result;
		const int64_t count = source_size(p_source);
		if (count < 1) {
			return result;
		}
		result.resize(count);
		for (int64_t i = 0; i < source_size(p_source); i++) {
			const Variant value = source_element(p_source, i);
			result.set(i, variant_to_element<Element>(value));
		}
		return result;
	}
};

// The Array destination: a new untyped Array with every element carried over as its Variant.
template <typename Source>
struct ElementConverter<Array, Source> {
	static Array convert(const Source &p_source) {
		Array result;
		const int64_t count = source_size(p_source);
		if (count < 1) {
			return result;
		}
		if (count > INT32_MAX) {
			ERROR_MSG("The array has more elements than an Array can hold.");
			return result;
		}
		result.resize(int(count));
		for (int64_t i = 0; i < source_size(p_source); i++) {
			result.set(int(i), source_element(p_source, i));
		}
		return result;
	}
};

} // namespace

template <typename Dest, typename Source>
Dest convert_elements(const Source &p_source) {
	return ElementConverter<Dest, Source>::convert(p_source);
}

template <typename Dest>
Dest variant_to_array(const Variant &p_variant) {
	switch (p_variant.get_type()) {
		case Variant::ARRAY: {
			const Array source = VariantPayload<Array>::get(&p_variant);
			return convert_elements<Dest>(source);
		}
#define ZN_FROM_PACKED(m_code, m_elem)                                       \
	case Variant::m_code: {                                                  \
		const Vector<m_elem> source = VariantPayload<Vector<m_elem>>::get(&p_variant); \
		return convert_elements<Dest>(source);                               \
	}
			ZN_FROM_PACKED(PACKED_BYTE_ARRAY, uint8_t)
			ZN_FROM_PACKED(PACKED_INT32_ARRAY, int32_t)
			ZN_FROM_PACKED(PACKED_INT64_ARRAY, int64_t)
			ZN_FROM_PACKED(PACKED_FLOAT32_ARRAY, float)
			ZN_FROM_PACKED(PACKED_FLOAT64_ARRAY, double)
			ZN_FROM_PACKED(PACKED_STRING_ARRAY, String)
			ZN_FROM_PACKED(PACKED_VECTOR2_ARRAY, Vector2)
			ZN_FROM_PACKED(PACKED_VECTOR3_ARRAY, Vector3)
			ZN_FROM_PACKED(PACKED_COLOR_ARRAY, Color)
			ZN_FROM_PACKED(PACKED_VECTOR4_ARRAY, Vector4)
#undef ZN_FROM_PACKED
		default:
			return Dest();
	}
}

template Array variant_to_array<Array>(const Variant &);
template PackedByteArray variant_to_array<PackedByteArray>(const Variant &);
template PackedInt32Array variant_to_array<PackedInt32Array>(const Variant &);
template PackedInt64Array variant_to_array<PackedInt64Array>(const Variant &);
template PackedFloat32Array variant_to_array<PackedFloat32Array>(const Variant &);
template PackedFloat64Array variant_to_array<PackedFloat64Array>(const Variant &);
template PackedStringArray variant_to_array<PackedStringArray>(const Variant &);
template PackedVector2Array variant_to_array<PackedVector2Array>(const Variant &);
template PackedVector3Array variant_to_array<PackedVector3Array>(const Variant &);
template PackedColorArray variant_to_array<PackedColorArray>(const Variant &);
template PackedVector4Array variant_to_array<PackedVector4Array>(const Variant &);
