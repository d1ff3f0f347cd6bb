// Direct access to a Variant's payload for the code that implements Variant itself (storage,
// conversions, operator evaluators): typed pointers to the value in place, re-typing a Variant to
// a type's default payload, and a compile-time map from native types to their Variant::Type.
#pragma once

#include "core/variant/variant.h"

struct VariantInternalAccess {
	static ZN_INLINE Variant::Type get_type(const Variant *p_v) { return p_v->type; }

	// Inline payloads: the value lives in the payload bytes.
	template <typename T>
	static ZN_INLINE T *get_inline(Variant *p_v) { return reinterpret_cast<T *>(&p_v->_data._mem[0]); }
	template <typename T>
	static ZN_INLINE const T *get_inline(const Variant *p_v) { return reinterpret_cast<const T *>(&p_v->_data._mem[0]); }

	static ZN_INLINE bool *get_bool(Variant *p_v) { return &p_v->_data._bool; }
	static ZN_INLINE const bool *get_bool(const Variant *p_v) { return &p_v->_data._bool; }
	static ZN_INLINE int64_t *get_int(Variant *p_v) { return &p_v->_data._int; }
	static ZN_INLINE const int64_t *get_int(const Variant *p_v) { return &p_v->_data._int; }
	static ZN_INLINE double *get_float(Variant *p_v) { return &p_v->_data._float; }
	static ZN_INLINE const double *get_float(const Variant *p_v) { return &p_v->_data._float; }

	// Pooled payloads: the payload holds the block pointer.
	static ZN_INLINE ::Transform2D *get_transform2d(const Variant *p_v) { return p_v->_data._transform2d; }
	static ZN_INLINE ::AABB *get_aabb(const Variant *p_v) { return p_v->_data._aabb; }
	static ZN_INLINE ::Basis *get_basis(const Variant *p_v) { return p_v->_data._basis; }
	static ZN_INLINE ::Transform3D *get_transform3d(const Variant *p_v) { return p_v->_data._transform3d; }
	static ZN_INLINE ::Projection *get_projection(const Variant *p_v) { return p_v->_data._projection; }

	static ZN_INLINE Variant::ObjData *get_obj_data(Variant *p_v) { return &p_v->_get_obj(); }
	static ZN_INLINE const Variant::ObjData *get_obj_data(const Variant *p_v) { return &p_v->_get_obj(); }

	static ZN_INLINE Variant::PackedArrayRefBase *get_packed_ref(const Variant *p_v) { return p_v->_data.packed_array; }
	template <typename T>
	static ZN_INLINE Vector<T> *get_packed(Variant *p_v) { return &static_cast<Variant::PackedArrayRef<T> *>(p_v->_data.packed_array)->array; }
	template <typename T>
	static ZN_INLINE const Vector<T> *get_packed(const Variant *p_v) { return &static_cast<const Variant::PackedArrayRef<T> *>(p_v->_data.packed_array)->array; }

	// Releases whatever the Variant holds and gives it p_type with that type's default payload
	// built in place (a fresh block for the pooled types, a new holder for packed arrays, an empty
	// container for Array and Dictionary).
	// Nil, bool, int and float over a value that owns nothing need only the type and zero words.
	static ZN_INLINE void initialize(Variant *p_v, Variant::Type p_type) {
		if (p_type <= Variant::FLOAT && !Variant::release_needed[p_v->type]) {
			p_v->_init(p_type);
		} else {
			_initialize(p_v, p_type);
		}
	}
	static void _initialize(Variant *p_v, Variant::Type p_type);

	// The evaluate-form contract: a result that already holds p_type is left as it is (written in
	// place afterwards); any other result is re-typed to p_type's default payload.
	static ZN_INLINE void retype(Variant *p_v, Variant::Type p_type) {
		if (p_v->type != p_type) {
			initialize(p_v, p_type);
		}
	}
};

// Typed view of a payload: VariantPayload<T>::TYPE is the Variant type holding a T, get() reads
// the value of a Variant of that type and ptrw() gives the value in place for writing. Neither
// checks the type; callers know it.
template <typename T>
struct VariantPayload;

#define ZN_VARIANT_INLINE_PAYLOAD(m_type, m_code)                                                      \
	template <>                                                                                        \
	struct VariantPayload<m_type> {                                                                    \
		static constexpr Variant::Type TYPE = Variant::m_code;                                         \
		static ZN_INLINE const m_type &get(const Variant *p_v) { return *VariantInternalAccess::get_inline<m_type>(p_v); } \
		static ZN_INLINE m_type *ptrw(Variant *p_v) { return VariantInternalAccess::get_inline<m_type>(p_v); }             \
	};

ZN_VARIANT_INLINE_PAYLOAD(bool, BOOL)
ZN_VARIANT_INLINE_PAYLOAD(int64_t, INT)
ZN_VARIANT_INLINE_PAYLOAD(double, FLOAT)
ZN_VARIANT_INLINE_PAYLOAD(String, STRING)
ZN_VARIANT_INLINE_PAYLOAD(Vector2, VECTOR2)
ZN_VARIANT_INLINE_PAYLOAD(Vector2i, VECTOR2I)
ZN_VARIANT_INLINE_PAYLOAD(Rect2, RECT2)
ZN_VARIANT_INLINE_PAYLOAD(Rect2i, RECT2I)
ZN_VARIANT_INLINE_PAYLOAD(Vector3, VECTOR3)
ZN_VARIANT_INLINE_PAYLOAD(Vector3i, VECTOR3I)
ZN_VARIANT_INLINE_PAYLOAD(Vector4, VECTOR4)
ZN_VARIANT_INLINE_PAYLOAD(Vector4i, VECTOR4I)
ZN_VARIANT_INLINE_PAYLOAD(Plane, PLANE)
ZN_VARIANT_INLINE_PAYLOAD(Quaternion, QUATERNION)
ZN_VARIANT_INLINE_PAYLOAD(Color, COLOR)
ZN_VARIANT_INLINE_PAYLOAD(StringName, STRING_NAME)
ZN_VARIANT_INLINE_PAYLOAD(NodePath, NODE_PATH)
ZN_VARIANT_INLINE_PAYLOAD(::RID, RID)
ZN_VARIANT_INLINE_PAYLOAD(Callable, CALLABLE)
ZN_VARIANT_INLINE_PAYLOAD(Signal, SIGNAL)
ZN_VARIANT_INLINE_PAYLOAD(Dictionary, DICTIONARY)
ZN_VARIANT_INLINE_PAYLOAD(Array, ARRAY)

#undef ZN_VARIANT_INLINE_PAYLOAD

#define ZN_VARIANT_POOLED_PAYLOAD(m_type, m_code, m_getter)                                         \
	template <>                                                                                     \
	struct VariantPayload<m_type> {                                                                 \
		static constexpr Variant::Type TYPE = Variant::m_code;                                      \
		static ZN_INLINE const m_type &get(const Variant *p_v) { return *VariantInternalAccess::m_getter(p_v); } \
		static ZN_INLINE m_type *ptrw(Variant *p_v) { return VariantInternalAccess::m_getter(p_v); }            \
	};

ZN_VARIANT_POOLED_PAYLOAD(::Transform2D, TRANSFORM2D, get_transform2d)
ZN_VARIANT_POOLED_PAYLOAD(::AABB, AABB, get_aabb)
ZN_VARIANT_POOLED_PAYLOAD(::Basis, BASIS, get_basis)
ZN_VARIANT_POOLED_PAYLOAD(::Transform3D, TRANSFORM3D, get_transform3d)
ZN_VARIANT_POOLED_PAYLOAD(::Projection, PROJECTION, get_projection)

#undef ZN_VARIANT_POOLED_PAYLOAD

#define ZN_VARIANT_PACKED_PAYLOAD(m_elem, m_code)                                                      \
	template <>                                                                                        \
	struct VariantPayload<Vector<m_elem>> {                                                            \
		static constexpr Variant::Type TYPE = Variant::m_code;                                         \
		static ZN_INLINE const Vector<m_elem> &get(const Variant *p_v) { return *VariantInternalAccess::get_packed<m_elem>(p_v); } \
		static ZN_INLINE Vector<m_elem> *ptrw(Variant *p_v) { return VariantInternalAccess::get_packed<m_elem>(p_v); }             \
	};

ZN_VARIANT_PACKED_PAYLOAD(uint8_t, PACKED_BYTE_ARRAY)
ZN_VARIANT_PACKED_PAYLOAD(int32_t, PACKED_INT32_ARRAY)
ZN_VARIANT_PACKED_PAYLOAD(int64_t, PACKED_INT64_ARRAY)
ZN_VARIANT_PACKED_PAYLOAD(float, PACKED_FLOAT32_ARRAY)
ZN_VARIANT_PACKED_PAYLOAD(double, PACKED_FLOAT64_ARRAY)
ZN_VARIANT_PACKED_PAYLOAD(String, PACKED_STRING_ARRAY)
ZN_VARIANT_PACKED_PAYLOAD(Vector2, PACKED_VECTOR2_ARRAY)
ZN_VARIANT_PACKED_PAYLOAD(Vector3, PACKED_VECTOR3_ARRAY)
ZN_VARIANT_PACKED_PAYLOAD(Color, PACKED_COLOR_ARRAY)
ZN_VARIANT_PACKED_PAYLOAD(Vector4, PACKED_VECTOR4_ARRAY)

#undef ZN_VARIANT_PACKED_PAYLOAD

// OBJECT: the payload is an ObjData; get() gives the raw (unvalidated) pointer.
template <>
struct VariantPayload<Object *> {
	static constexpr Variant::Type TYPE = Variant::OBJECT;
	static ZN_INLINE Object *const &get(const Variant *p_v) { return VariantInternalAccess::get_obj_data(p_v)->obj; }
	static ZN_INLINE Object **ptrw(Variant *p_v) { return &VariantInternalAccess::get_obj_data(p_v)->obj; }
};

// NIL holds nothing; evaluators of unary operators take it as their ignored right operand.
template <>
struct VariantPayload<void> {
	static constexpr Variant::Type TYPE = Variant::NIL;
};

// Converts whatever array kind a Variant holds (an Array or any packed array) element by element
// into a new Dest (an Array or one of the ten packed arrays); any other type gives an empty Dest.
// The result never shares the source's storage.
template <typename Dest>
Dest variant_to_array(const Variant &p_variant);
