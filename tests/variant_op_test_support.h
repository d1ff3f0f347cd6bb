// Test helpers for the operator tables: the bare value of a Variant as the pointer form takes it,
// a result Variant prepared as the validated and pointer forms expect, the three calling forms
// run side by side, bit-exact comparison of results, and builders of math values from raw
// components (as generated tables spell them).
#pragma once

#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"


#include <cstring>
#include <string>

namespace variant_op_test {

// Pointer to the bare value of a Variant (for Object, a slot holding the object pointer; for Nil,
// null).
inline void *payload_ptr(const Variant &p_v, Object **r_object_slot) {
	Variant &v = const_cast<Variant &>(p_v);
	switch (p_v.get_type()) {
		case Variant::NIL:
			return nullptr;
		case Variant::TRANSFORM2D:
			return VariantInternalAccess::get_transform2d(&v);
		case Variant::AABB:
			return VariantInternalAccess::get_aabb(&v);
		case Variant::BASIS:
			return VariantInternalAccess::get_basis(&v);
		case Variant::TRANSFORM3D:
			return VariantInternalAccess::get_transform3d(&v);
		case Variant::PROJECTION:
			return VariantInternalAccess::get_projection(&v);
		case Variant::OBJECT:
			*r_object_slot = VariantInternalAccess::get_obj_data(&v)->obj;
			return r_object_slot;
		case Variant::PACKED_BYTE_ARRAY:
			return VariantInternalAccess::get_packed<uint8_t>(&v);
		case Variant::PACKED_INT32_ARRAY:
			return VariantInternalAccess::get_packed<int32_t>(&v);
		case Variant::PACKED_INT64_ARRAY:
			return VariantInternalAccess::get_packed<int64_t>(&v);
		case Variant::PACKED_FLOAT32_ARRAY:
			return VariantInternalAccess::get_packed<float>(&v);
		case Variant::PACKED_FLOAT64_ARRAY:
			return VariantInternalAccess::get_packed<double>(&v);
		case Variant::PACKED_STRING_ARRAY:
			return VariantInternalAccess::get_packed<String>(&v);
		case Variant::PACKED_VECTOR2_ARRAY:
			return VariantInternalAccess::get_packed<Vector2>(&v);
		case Variant::PACKED_VECTOR3_ARRAY:
			return VariantInternalAccess::get_packed<Vector3>(&v);
		case Variant::PACKED_COLOR_ARRAY:
			return VariantInternalAccess::get_packed<Color>(&v);
		case Variant::PACKED_VECTOR4_ARRAY:
			return VariantInternalAccess::get_packed<Vector4>(&v);
		default:
			return VariantInternalAccess::get_inline<uint8_t>(&v);
	}
}

// A Variant holding the default value of p_type, as callers of the validated and pointer forms
// prepare the result.
inline Variant result_of_type(Variant::Type p_type) {
	Variant result;
	VariantInternalAccess::initialize(&result, p_type);
	return result;
}

// Size of the plain-number payload of the types compared byte for byte (0 for the others).
inline size_t plain_payload_size(Variant::Type p_type) {
	switch (p_type) {
		case Variant::BOOL:
			return sizeof(bool);
		case Variant::INT:
			return sizeof(int64_t);
		case Variant::FLOAT:
			return sizeof(double);
		case Variant::VECTOR2:
			return sizeof(Vector2);
		case Variant::VECTOR2I:
			return sizeof(Vector2i);
		case Variant::RECT2:
			return sizeof(Rect2);
		case Variant::VECTOR3:
			return sizeof(Vector3);
		case Variant::VECTOR3I:
			return sizeof(Vector3i);
		case Variant::TRANSFORM2D:
			return sizeof(Transform2D);
		case Variant::VECTOR4:
			return sizeof(Vector4);
		case Variant::VECTOR4I:
			return sizeof(Vector4i);
		case Variant::PLANE:
			return sizeof(Plane);
		case Variant::QUATERNION:
			return sizeof(Quaternion);
		case Variant::AABB:
			return sizeof(AABB);
		case Variant::BASIS:
			return sizeof(Basis);
		case Variant::TRANSFORM3D:
			return sizeof(Transform3D);
		case Variant::PROJECTION:
			return sizeof(Projection);
		case Variant::COLOR:
			return sizeof(Color);
		default:
			return 0;
	}
}

// Element-wise comparison of float payloads where any NaN matches any NaN: the sign and payload
// of a NaN made from two NaN operands depend on the order the compiler gives the operands, which
// nothing specifies.
template <typename F>
bool same_floats_up_to_nan(const void *p_a, const void *p_b, size_t p_size) {
	for (size_t i = 0; i < p_size / sizeof(F); i++) {
		F a, b;
		std::memcpy(&a, static_cast<const uint8_t *>(p_a) + i * sizeof(F), sizeof(F));
		std::memcpy(&b, static_cast<const uint8_t *>(p_b) + i * sizeof(F), sizeof(F));
		if (!(a != a && b != b) && std::memcmp(&a, &b, sizeof(F)) != 0) {
			return false;
		}
	}
	return true;
}

// Same type and same value: bit for bit for numbers and math values (so -0.0 differs from 0.0;
// NaN matches NaN whatever its sign and payload), by key equality for the rest.
inline bool same_value(const Variant &p_a, const Variant &p_b) {
	if (p_a.get_type() != p_b.get_type()) {
		return false;
	}
	const size_t size = plain_payload_size(p_a.get_type());
	if (size) {
		Object *slot_a = nullptr;
		Object *slot_b = nullptr;
		const void *a = payload_ptr(p_a, &slot_a);
		const void *b = payload_ptr(p_b, &slot_b);
		if (std::memcmp(a, b, size) == 0) {
			return true;
		}
		switch (p_a.get_type()) {
			case Variant::FLOAT:
				return same_floats_up_to_nan<double>(a, b, size);
			case Variant::VECTOR2:
			case Variant::VECTOR3:
			case Variant::VECTOR4:
			case Variant::RECT2:
			case Variant::TRANSFORM2D:
			case Variant::PLANE:
			case Variant::QUATERNION:
			case Variant::AABB:
			case Variant::BASIS:
			case Variant::TRANSFORM3D:
			case Variant::PROJECTION:
				return same_floats_up_to_nan<real_t>(a, b, size);
			case Variant::COLOR:
				return same_floats_up_to_nan<float>(a, b, size);
			default:
				return false;
		}
	}
	return p_a.hash_compare(p_b);
}

inline std::string describe(const Variant &p_v) {
	return std::string(Variant::get_type_name(p_v.get_type()).utf8().get_data()) + " " + String(p_v.stringify()).utf8().get_data();
}

// The three forms of one cell on the same operands.
struct ThreeForms {
	Variant by_evaluate;
	bool valid = false;
	Variant by_validated;
	Variant by_pointer;
};

inline ThreeForms run_three_forms(Variant::Operator p_op, const Variant &p_a, const Variant &p_b) {
	ThreeForms forms;
	Variant::evaluate(p_op, p_a, p_b, forms.by_evaluate, forms.valid);
	const Variant::Type type = Variant::get_operator_return_type(p_op, p_a.get_type(), p_b.get_type());
	Variant::ValidatedOperatorEvaluator validated = Variant::get_validated_operator_evaluator(p_op, p_a.get_type(), p_b.get_type());
	Variant::PTROperatorEvaluator ptr = Variant::get_ptr_operator_evaluator(p_op, p_a.get_type(), p_b.get_type());
	if (!validated || !ptr) {
		return forms;
	}
	forms.by_validated = result_of_type(type);
	validated(&p_a, &p_b, &forms.by_validated);
	forms.by_pointer = result_of_type(type);
	Object *slot_a = nullptr;
	Object *slot_b = nullptr;
	Object *slot_r = nullptr;
	ptr(payload_ptr(p_a, &slot_a), payload_ptr(p_b, &slot_b), payload_ptr(forms.by_pointer, &slot_r));
	return forms;
}

// ---- Math values from raw components.

inline Transform2D make_transform2d(float p_xx, float p_xy, float p_yx, float p_yy, float p_ox, float p_oy) {
	Transform2D t;
	t.columns[0] = Vector2(p_xx, p_xy);
	t.columns[1] = Vector2(p_yx, p_yy);
	t.columns[2] = Vector2(p_ox, p_oy);
	return t;
}

inline Basis make_basis(float p_00, float p_01, float p_02, float p_10, float p_11, float p_12, float p_20, float p_21, float p_22) {
	return Basis(Vector3(p_00, p_01, p_02), Vector3(p_10, p_11, p_12), Vector3(p_20, p_21, p_22));
}

inline Transform3D make_transform3d(float p_00, float p_01, float p_02, float p_10, float p_11, float p_12, float p_20, float p_21, float p_22, float p_ox, float p_oy, float p_oz) {
	return Transform3D(make_basis(p_00, p_01, p_02, p_10, p_11, p_12, p_20, p_21, p_22), Vector3(p_ox, p_oy, p_oz));
}

inline Projection make_projection(float p_0, float p_1, float p_2, float p_3, float p_4, float p_5, float p_6, float p_7,
		float p_8, float p_9, float p_10, float p_11, float p_12, float p_13, float p_14, float p_15) {
	return Projection(Vector4(p_0, p_1, p_2, p_3), Vector4(p_4, p_5, p_6, p_7), Vector4(p_8, p_9, p_10, p_11), Vector4(p_12, p_13, p_14, p_15));
}

inline Plane make_plane(float p_x, float p_y, float p_z, float p_d) {
	Plane p;
	p.normal = Vector3(p_x, p_y, p_z);
	p.d = p_d;
	return p;
}

inline AABB make_aabb(float p_px, float p_py, float p_pz, float p_sx, float p_sy, float p_sz) {
	return AABB(Vector3(p_px, p_py, p_pz), Vector3(p_sx, p_sy, p_sz));
}

} // namespace variant_op_test
