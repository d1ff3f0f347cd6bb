// Reading a Variant as a native type. Every conversion is total: a source type it does not accept
// gives the target's neutral value. Also the two convertibility predicates and the truth value.
#include "core/variant/variant.h"

#include "core/io/ip_address.h"
#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_internal.h"

#include <cmath>
#include <limits>

// ---- Floats to integers. Truncation toward zero; NaN gives 0 and values beyond the target's
// range saturate, so no input is undefined behaviour.

template <typename I>
static ZN_INLINE I saturating_float_to_int(double p_value) {
	// An unsigned type has a minimum of 0, which would make the limit below 0 and send every
	// non-negative input to the maximum.
	static_assert(std::numeric_limits<I>::is_signed, "Signed targets only.");
	// NaN compares false with everything, so it would slip past both range checks and reach the
	// cast, which is undefined for it.
	if (std::isnan(p_value)) {
		return 0;
	}
	// -min is a power of two, exact in a double; every double below it truncates into range.
	constexpr double limit = -double(std::numeric_limits<I>::min());
	// The comparison uses 2^31 or 2^63 rather than the maximum, since the 64-bit maximum has no
	// exact double. For 32 bits, 2147483647.9 passes and truncates to 2147483647, while
	// 2147483648.0 is caught here and gives the same result.
	if (p_value >= limit) {
		return std::numeric_limits<I>::max();
	}
	// Here -limit is the minimum itself, so this also catches negative infinity.
	if (p_value <= -limit) {
		return std::numeric_limits<I>::min();
	}
	return I(p_value);
}

// Unsigned 64-bit: values of 2^63 and above convert exactly; negative values wrap like their
// signed truncation.
static ZN_INLINE uint64_t saturating_float_to_uint64(double p_value) {
	if (std::isnan(p_value)) {
		return 0;
	}
	// This is 2^64, the first value that no longer fits; infinity ends here too.
	if (p_value >= 18446744073709551616.0) {
		return std::numeric_limits<uint64_t>::max();
	}
	// From 2^63 up to 2^64 the signed path would saturate, so the value is cast directly.
	if (p_value >= 9223372036854775808.0) {
		return uint64_t(p_value);
	}
	// What remains is below 2^63 or negative. For example, -1.0 becomes -1 and then
	// 18446744073709551615; anything below -2^63 saturates first and reads as 2^63.
	return uint64_t(saturating_float_to_int<int64_t>(p_value));
}

// Widening a float to double is exact, so the range checks see the true value. The integer vector
// and rectangle conversions use this for their float components.
static ZN_INLINE int32_t float_component_to_int(float p_value) {
	return saturating_float_to_int<int32_t>(double(p_value));
}

// The integer form of a Variant at 32 or 64 bits, before cutting to the target width.
static int32_t variant_to_int32(const Variant &p_v) {
	// Integers and floats treat overflow differently here: an INT keeps its low bits, while a
	// FLOAT saturates.
	switch (p_v.get_type()) {
		case Variant::NIL:
			return 0;
		case Variant::BOOL:
			return *VariantInternalAccess::get_bool(&p_v) ? 1 : 0;
		case Variant::INT:
			// The low 32 bits are kept, so 4294967301 reads as 5, whereas the FLOAT 4294967301.0
			// reads as 2147483647. The unsigned steps make the cut explicit.
			return int32_t(uint32_t(uint64_t(*VariantInternalAccess::get_int(&p_v))));
		case Variant::FLOAT:
			return saturating_float_to_int<int32_t>(*VariantInternalAccess::get_float(&p_v));
		case Variant::STRING:
			// The text is parsed at 64 bits and then cut like an INT, so the same number gives the
			// same result from either source.
			return int32_t(uint32_t(uint64_t(VariantPayload<String>::get(&p_v).to_int())));
		default:
			return 0;
	}
}

// Works like variant_to_int32() but without the cut: INT and parsed text pass through whole, and
// only a FLOAT can saturate.
static int64_t variant_to_int64(const Variant &p_v) {
	switch (p_v.get_type()) {
		case Variant::NIL:
			return 0;
		case Variant::BOOL:
			return *VariantInternalAccess::get_bool(&p_v) ? 1 : 0;
		case Variant::INT:
			return *VariantInternalAccess::get_int(&p_v);
		case Variant::FLOAT:
			return saturating_float_to_int<int64_t>(*VariantInternalAccess::get_float(&p_v));
		case Variant::STRING:
			return VariantPayload<String>::get(&p_v).to_int();
		default:
			return 0;
	}
}

Variant::operator bool() const {
	return booleanize();
}

// The value is first reduced to 32 bits, then the low byte is kept: 300 reads as 44. A FLOAT of
// 1e10 saturates to 2147483647, whose low byte is 255, so it reads as -1.
Variant::operator signed char() const {
	return static_cast<signed char>(static_cast<uint8_t>(uint32_t(variant_to_int32(*this))));
}

Variant::operator unsigned char() const {
	return static_cast<unsigned char>(uint32_t(variant_to_int32(*this)));
}

// Keeps the low 16 bits of the 32-bit form, so 70000 reads as 4464.
Variant::operator short() const {
	return static_cast<short>(static_cast<uint16_t>(uint32_t(variant_to_int32(*this))));
}

Variant::operator unsigned short() const {
	return static_cast<unsigned short>(uint32_t(variant_to_int32(*this)));
}

Variant::operator int() const {
	return variant_to_int32(*this);
}

// The cut from 64 to 32 bits wraps instead of saturating: a FLOAT of 5e9 reads as 705032704, and
// -1.0 reads as 4294967295.
Variant::operator unsigned int() const {
	// A float goes through 64 bits first, so 3e9 reads as 3000000000.
	return static_cast<unsigned int>(uint64_t(variant_to_int64(*this)));
}

// On platforms where long has 32 bits, this cast keeps only the low half of the value.
Variant::operator long() const {
	return static_cast<long>(variant_to_int64(*this));
}

// Goes through the unsigned 64-bit operator rather than variant_to_int64(), so that floats of 2^63
// and above keep their value where long has 64 bits.
Variant::operator unsigned long() const {
	return static_cast<unsigned long>(operator unsigned long long());
}

Variant::operator long long() const {
	return variant_to_int64(*this);
}

Variant::operator unsigned long long() const {
	// A FLOAT needs its own path because the signed one stops at 2^63 - 1: 1e19 reads here as
	// 10000000000000000000. The other types wrap from their signed value.
	if (type == FLOAT) {
		return saturating_float_to_uint64(_data._float);
	}
	return uint64_t(variant_to_int64(*this));
}

Variant::operator ObjectID() const {
	// The identifier is taken from the first payload word without looking the object up, so an INT
	// holding an identifier and an OBJECT are read alike.
	if (type == INT || type == OBJECT) {
		return ObjectID(_data._words[0]);
	}
	return ObjectID();
}

Variant::operator float() const {
	switch (type) {
		case BOOL:
			return _data._bool ? 1.0f : 0.0f;
		case INT:
			// A float has 24 significant bits, so larger integers may round: 16777217 becomes
			// 16777216.
			return float(_data._int);
		case FLOAT:
			return float(_data._float);
		case STRING:
			return float(VariantPayload<String>::get(this).to_float());
		default:
			return 0.0f;
	}
}

Variant::operator double() const {
	switch (type) {
		case BOOL:
			return _data._bool ? 1.0 : 0.0;
		case INT:
			// Integers are exact up to 2^53; beyond that they may round, as 9007199254740993 does
			// to 9007199254740992.
			return double(_data._int);
		case FLOAT:
			return _data._float;
		case STRING:
			return VariantPayload<String>::get(this).to_float();
		default:
			return 0.0;
	}
}

// ---- Strings, names, handles.

Variant::operator String() const {
	return stringify(0);
}

// Only the two string types carry over and every other type gives an empty name; it is not
// stringified first. VariantConstructTypedArray::construct() relies on the STRING case.
Variant::operator StringName() const {
	if (type == STRING_NAME) {
		return VariantPayload<StringName>::get(this);
	}
	if (type == STRING) {
		return StringName(VariantPayload<String>::get(this));
	}
	return StringName();
}

Variant::operator NodePath() const {
	if (type == NODE_PATH) {
		return VariantPayload<NodePath>::get(this);
	}
	if (type == STRING) {
		return NodePath(VariantPayload<String>::get(this));
	}
	return NodePath();
}

Variant::operator ::RID() const {
	if (type == RID) {
		return VariantPayload<::RID>::get(this);
	}
	if (type == OBJECT) {
		// Only a live object is asked: a freed one is never called into.
		Object *object = get_validated_object();
		if (object == nullptr) {
			return ::RID();
		}
		Callable::CallError ce;
		// The method is called by name with no arguments. Its result counts only if the call
		// succeeded and returned an RID; otherwise control falls through to the empty RID below.
		const Variant ret = object->callp(StringName("get_rid"), nullptr, 0, ce);
		if (ce.error == Callable::CallError::CALL_OK && ret.type == RID) {
			return VariantPayload<::RID>::get(&ret);
		}
	}
	return ::RID();
}

Variant::operator Object *() const {
	return type == OBJECT ? _get_obj().obj : nullptr;
}

Variant::operator Callable() const {
	return type == CALLABLE ? VariantPayload<Callable>::get(this) : Callable();
}

Variant::operator Signal() const {
	return type == SIGNAL ? VariantPayload<Signal>::get(this) : Signal();
}

Variant::operator Dictionary() const {
	return type == DICTIONARY ? VariantPayload<Dictionary>::get(this) : Dictionary();
}

// The Vector conversions for Variant, Plane and RID further down start from this operator, so the
// sources they accept are those that variant_to_array() handles.
Variant::operator Array() const {
	if (type == ARRAY) {
		return VariantPayload<Array>::get(this);
	}
	return variant_to_array<Array>(*this);
}

Variant::operator IPAddress() const {
	// A numeric packed array of exactly four elements is taken as the four parts of an address, so
	// [127, 0, 0, 1] gives 127.0.0.1. Floats are first brought to 32-bit integers.
	if (type == PACKED_BYTE_ARRAY || type == PACKED_INT32_ARRAY || type == PACKED_INT64_ARRAY || type == PACKED_FLOAT32_ARRAY || type == PACKED_FLOAT64_ARRAY) {
		const PackedInt32Array numbers = operator PackedInt32Array();
		if (numbers.size() == 4) {
			return IPAddress(uint32_t(numbers[0]), uint32_t(numbers[1]), uint32_t(numbers[2]), uint32_t(numbers[3]));
		}
	}
	// Everything else, including a packed array of another length, is read through its text form.
	return IPAddress(operator String());
}

// ---- Math types.

Variant::operator Vector2() const {
	// Longer vectors lose their trailing components; only x and y are read.
	switch (type) {
		case VECTOR2:
			return VariantPayload<Vector2>::get(this);
		case VECTOR2I: {
			const Vector2i &v = VariantPayload<Vector2i>::get(this);
			return Vector2(float(v.x), float(v.y));
		}
		case VECTOR3: {
			const Vector3 &v = VariantPayload<Vector3>::get(this);
			return Vector2(v.x, v.y);
		}
		case VECTOR3I: {
			const Vector3i &v = VariantPayload<Vector3i>::get(this);
			return Vector2(float(v.x), float(v.y));
		}
		case VECTOR4: {
			const Vector4 &v = VariantPayload<Vector4>::get(this);
			return Vector2(v.x, v.y);
		}
		case VECTOR4I: {
			const Vector4i &v = VariantPayload<Vector4i>::get(this);
			return Vector2(float(v.x), float(v.y));
		}
		default:
			return Vector2();
	}
}

Variant::operator Vector2i() const {
	switch (type) {
		case VECTOR2I:
			return VariantPayload<Vector2i>::get(this);
		case VECTOR2:
		case VECTOR3:
		case VECTOR4:
		case VECTOR3I:
		case VECTOR4I: {
			// The integer vectors go through floats, as the float vectors do.
			const Vector2 v = operator Vector2();
			// Because of the float step, a VECTOR3I with x = 16777217 gives 16777216 here, while a
			// VECTOR2I is returned above unchanged.
			return Vector2i(float_component_to_int(v.x), float_component_to_int(v.y));
		}
		default:
			return Vector2i();
	}
}

Variant::operator Vector3() const {
	switch (type) {
		case VECTOR3:
			return VariantPayload<Vector3>::get(this);
		case VECTOR3I: {
			const Vector3i &v = VariantPayload<Vector3i>::get(this);
			return Vector3(float(v.x), float(v.y), float(v.z));
		}
		case VECTOR2: {
			const Vector2 &v = VariantPayload<Vector2>::get(this);
			// Components the source lacks are filled with 0, as in the other widening vector
			// conversions.
			return Vector3(v.x, v.y, 0);
		}
		case VECTOR2I: {
			const Vector2i &v = VariantPayload<Vector2i>::get(this);
			return Vector3(float(v.x), float(v.y), 0);
		}
		case VECTOR4: {
			const Vector4 &v = VariantPayload<Vector4>::get(this);
			return Vector3(v.x, v.y, v.z);
		}
		case VECTOR4I: {
			const Vector4i &v = VariantPayload<Vector4i>::get(this);
			return Vector3(float(v.x), float(v.y), float(v.z));
		}
		default:
			return Vector3();
	}
}

// Integer sources are copied component by component with no float step, so large values stay
// exact. Float sources truncate and saturate: (1e10, -2.7, NaN) becomes (2147483647, -2, 0).
Variant::operator Vector3i() const {
	switch (type) {
		case VECTOR3I:
			return VariantPayload<Vector3i>::get(this);
		case VECTOR3: {
			const Vector3 &v = VariantPayload<Vector3>::get(this);
			return Vector3i(float_component_to_int(v.x), float_component_to_int(v.y), float_component_to_int(v.z));
		}
		case VECTOR2: {
			const Vector2 &v = VariantPayload<Vector2>::get(this);
			return Vector3i(float_component_to_int(v.x), float_component_to_int(v.y), 0);
		}
		case VECTOR2I: {
			const Vector2i &v = VariantPayload<Vector2i>::get(this);
			return Vector3i(v.x, v.y, 0);
		}
		case VECTOR4: {
			const Vector4 &v = VariantPayload<Vector4>::get(this);
			return Vector3i(float_component_to_int(v.x), float_component_to_int(v.y), float_component_to_int(v.z));
		}
		case VECTOR4I: {
			const Vector4i &v = VariantPayload<Vector4i>::get(this);
			return Vector3i(v.x, v.y, v.z);
		}
		default:
			return Vector3i();
	}
}

Variant::operator Vector4() const {
	switch (type) {
		case VECTOR4:
			return VariantPayload<Vector4>::get(this);
		case VECTOR4I: {
			const Vector4i &v = VariantPayload<Vector4i>::get(this);
			return Vector4(float(v.x), float(v.y), float(v.z), float(v.w));
		}
		case VECTOR2: {
			const Vector2 &v = VariantPayload<Vector2>::get(this);
			// Both missing components become 0, w included; a caller that needs w = 1 for a point
			// must set it.
			return Vector4(v.x, v.y, 0, 0);
		}
		case VECTOR2I: {
			const Vector2i &v = VariantPayload<Vector2i>::get(this);
			return Vector4(float(v.x), float(v.y), 0, 0);
		}
		case VECTOR3: {
			const Vector3 &v = VariantPayload<Vector3>::get(this);
			return Vector4(v.x, v.y, v.z, 0);
		}
		case VECTOR3I: {
			const Vector3i &v = VariantPayload<Vector3i>::get(this);
			return Vector4(float(v.x), float(v.y), float(v.z), 0);
		}
		default:
			return Vector4();
	}
}

// Follows the same scheme as Vector3i: exact copies from integer vectors, saturating truncation
// from float ones.
Variant::operator Vector4i() const {
	switch (type) {
		case VECTOR4I:
			return VariantPayload<Vector4i>::get(this);
		case VECTOR4: {
			const Vector4 &v = VariantPayload<Vector4>::get(this);
			return Vector4i(float_component_to_int(v.x), float_component_to_int(v.y), float_component_to_int(v.z), float_component_to_int(v.w));
		}
		case VECTOR2: {
			const Vector2 &v = VariantPayload<Vector2>::get(this);
			return Vector4i(float_component_to_int(v.x), float_component_to_int(v.y), 0, 0);
		}
		case VECTOR2I: {
			const Vector2i &v = VariantPayload<Vector2i>::get(this);
			return Vector4i(v.x, v.y, 0, 0);
		}
		case VECTOR3: {
			const Vector3 &v = VariantPayload<Vector3>::get(this);
			return Vector4i(float_component_to_int(v.x), float_component_to_int(v.y), float_component_to_int(v.z), 0);
		}
		case VECTOR3I: {
			const Vector3i &v = VariantPayload<Vector3i>::get(this);
			return Vector4i(v.x, v.y, v.z, 0);
		}
		default:
			return Vector4i();
	}
}

Variant::operator Rect2() const {
	if (type == RECT2) {
		return VariantPayload<Rect2>::get(this);
	}
	if (type == RECT2I) {
		const Rect2i &r = VariantPayload<Rect2i>::get(this);
		return Rect2(float(r.position.x), float(r.position.y), float(r.size.x), float(r.size.y));
	}
	return Rect2();
}

Variant::operator Rect2i() const {
	if (type == RECT2I) {
		return VariantPayload<Rect2i>::get(this);
	}
	if (type == RECT2) {
		const Rect2 &r = VariantPayload<Rect2>::get(this);
		// Position and size are truncated separately, so the far edge may move: position 0.5 with
		// size 1.5 ends at 2.0, but the result has position 0 and size 1 and ends at 1.
		return Rect2i(float_component_to_int(r.position.x), float_component_to_int(r.position.y), float_component_to_int(r.size.x), float_component_to_int(r.size.y));
	}
	return Rect2i();
}

Variant::operator Plane() const {
	return type == PLANE ? VariantPayload<Plane>::get(this) : Plane();
}

Variant::operator ::AABB() const {
	// The payload holds a pointer for this type, as for the bases, transforms and projections
	// below, so the value is reached by dereferencing it.
	return type == AABB ? *_data._aabb : ::AABB();
}

Variant::operator Quaternion() const {
	switch (type) {
		case QUATERNION:
			return VariantPayload<Quaternion>::get(this);
		case BASIS:
			return _data._basis->get_quaternion();
		case TRANSFORM3D:
			// Only the basis contributes; the origin is dropped.
			return _data._transform3d->basis.get_quaternion();
		default:
			return Quaternion();
	}
}

Variant::operator ::Basis() const {
	switch (type) {
		case BASIS:
			return *_data._basis;
		case TRANSFORM3D:
			return _data._transform3d->basis;
		case QUATERNION:
			// The global qualifier is needed because inside Variant these names also denote
			// enumerators of its type list.
			return ::Basis(VariantPayload<Quaternion>::get(this));
		default:
			return ::Basis();
	}
}

Variant::operator ::Transform2D() const {
	if (type == TRANSFORM2D) {
		return *_data._transform2d;
	}
	if (type == TRANSFORM3D) {
		const ::Transform3D &t = *_data._transform3d;
		::Transform2D result;
		// The basis is stored by rows, so each 2D axis is gathered down a column, from rows 0 and
		// 1. The third row, the third column and the z of the origin are discarded.
		result.columns[0] = Vector2(t.basis.rows[0][0], t.basis.rows[1][0]);
		result.columns[1] = Vector2(t.basis.rows[0][1], t.basis.rows[1][1]);
		result.columns[2] = Vector2(t.origin.x, t.origin.y);
		return result;
	}
	return ::Transform2D();
}

Variant::operator ::Transform3D() const {
	switch (type) {
		case TRANSFORM3D:
			return *_data._transform3d;
		case TRANSFORM2D: {
			const ::Transform2D &t = *_data._transform2d;
			::Transform3D result;
			// The 2D axes go back into the first two columns, the reverse of the Transform2D
			// conversion above. The z axis becomes (0, 0, 1) and the z of the origin 0, so
			// converting the result back gives the same Transform2D.
			result.basis.rows[0][0] = t.columns[0].x;
			result.basis.rows[1][0] = t.columns[0].y;
			result.basis.rows[2][0] = 0;
			result.basis.rows[0][1] = t.columns[1].x;
			result.basis.rows[1][1] = t.columns[1].y;
			result.basis.rows[2][1] = 0;
			result.basis.rows[0][2] = 0;
			result.basis.rows[1][2] = 0;
			result.basis.rows[2][2] = 1;
			result.origin = Vector3(t.columns[2].x, t.columns[2].y, 0);
			return result;
		}
		case BASIS: {
			::Transform3D result;
			// The origin keeps its default value, since a basis carries no translation.
			result.basis = *_data._basis;
			return result;
		}
		case QUATERNION: {
			::Transform3D result;
			result.basis = ::Basis(VariantPayload<Quaternion>::get(this));
			return result;
		}
		case PROJECTION:
			return ::Transform3D(*_data._projection);
		default:
			return ::Transform3D();
	}
}

Variant::operator ::Projection() const {
	switch (type) {
		case PROJECTION:
			return *_data._projection;
		case TRANSFORM3D:
			return ::Projection(*_data._transform3d);
		case TRANSFORM2D:
		case BASIS:
		case QUATERNION:
			// These three types are lifted to a Transform3D first, so the way they are embedded in
			// 3D is defined in one place.
			return ::Projection(operator ::Transform3D());
		default:
			return ::Projection();
	}
}

Variant::operator Color() const {
	switch (type) {
		case COLOR:
			return VariantPayload<Color>::get(this);
		case STRING: {
			const String &text = VariantPayload<String>::get(this);
			// Text that is not a valid HTML colour is looked up as a colour name.
			return Color::html_is_valid(text) ? Color::html(text) : Color::named(text);
		}
		case INT:
			// The integer is cut to its low 32 bits, and the cast back to unsigned restores the
			// pattern: 0xFF0000FF passes through operator int as -16776961 and reaches hex() as
			// 0xFF0000FF again.
			return Color::hex(uint32_t(operator int()));
		default:
			return Color();
	}
}

// ---- Arrays.

#define ZN_PACKED_CONVERSION(m_type, m_code, m_elem)                  \
	Variant::operator m_type() const {                                  \
		if (type == m_code) {                                           \
			return VariantPayload<Vector<m_elem>>::get(this);           \
		}                                                               \
		return variant_to_array<m_type>(*this);                        \
	}

// In each line the element type must be the one stored under that type code, because the matching
// case reads the payload as a Vector of it. Any other source is converted element by element
// through variant_to_array().
ZN_PACKED_CONVERSION(PackedByteArray, PACKED_BYTE_ARRAY, uint8_t)
ZN_PACKED_CONVERSION(PackedInt32Array, PACKED_INT32_ARRAY, int32_t)
ZN_PACKED_CONVERSION(PackedInt64Array, PACKED_INT64_ARRAY, int64_t)
ZN_PACKED_CONVERSION(PackedFloat32Array, PACKED_FLOAT32_ARRAY, float)
ZN_PACKED_CONVERSION(PackedFloat64Array, PACKED_FLOAT64_ARRAY, double)
ZN_PACKED_CONVERSION(PackedStringArray, PACKED_STRING_ARRAY, String)
ZN_PACKED_CONVERSION(PackedVector2Array, PACKED_VECTOR2_ARRAY, Vector2)
ZN_PACKED_CONVERSION(PackedVector3Array, PACKED_VECTOR3_ARRAY, Vector3)
ZN_PACKED_CONVERSION(PackedColorArray, PACKED_COLOR_ARRAY, Color)
ZN_PACKED_CONVERSION(PackedVector4Array, PACKED_VECTOR4_ARRAY, Vector4)

#undef ZN_PACKED_CONVERSION

Variant::operator Vector<Variant>() const {
	const Array array = operator Array();
	Vector<Variant> result;
	const int count = array.size();
	// The elements are copied only if there are some and the resize succeeded. The write pointer
	// is taken after the resize, because resizing may move the storage.
	if (count > 0 && result.resize(count) == OK) {
		Variant *w = result.ptrw();
		for (int i = 0; i < count; i++) {
			w[i] = array.get(i);
		}
	}
	return result;
}

Variant::operator Vector<Plane>() const {
	const Array array = operator Array();
	Vector<Plane> result;
	const int count = array.size();
	if (count > 0 && result.resize(count) == OK) {
		Plane *w = result.ptrw();
		for (int i = 0; i < count; i++) {
			const Variant &element = array.get(i);
			// An element of another type becomes a default Plane instead of being skipped, so
			// indices still match those of the array.
			w[i] = element.type == PLANE ? VariantPayload<Plane>::get(&element) : Plane();
		}
	}
	return result;
}

Variant::operator Vector<::RID>() const {
	const Array array = operator Array();
	Vector<::RID> result;
	const int count = array.size();
	if (count > 0 && result.resize(count) == OK) {
		::RID *w = result.ptrw();
		for (int i = 0; i < count; i++) {
			// Each element goes through the RID operator above, so live objects are asked for
			// theirs, and an element that has none gives an empty RID while keeping its place.
			w[i] = array.get(i).operator ::RID();
		}
	}
	return result;
}

// ---- Convertibility. Each list of accepted source types ends with NIL.

namespace {

// A rule sets at most one of its two lists, and check_conversion() looks at the refused one first.
struct ConversionRule {
	// Source types accepted for the target, NIL-terminated; null when nothing further is accepted.
	const Variant::Type *accepted;
	// For STRING in the lenient predicate: refused source types instead of accepted ones.
	const Variant::Type *refused;
};

// A target never appears in its own list, because check_conversion() accepts equal types before it
// consults a rule.
const Variant::Type from_numbers_for_bool[] = { Variant::INT, Variant::FLOAT, Variant::STRING, Variant::NIL };
const Variant::Type from_numbers_for_int[] = { Variant::BOOL, Variant::FLOAT, Variant::STRING, Variant::NIL };
const Variant::Type from_numbers_for_float[] = { Variant::BOOL, Variant::INT, Variant::STRING, Variant::NIL };
// The strict lists for the three number types are the lenient ones without STRING, so text never
// counts as a number there.
const Variant::Type strict_for_bool[] = { Variant::INT, Variant::FLOAT, Variant::NIL };
const Variant::Type strict_for_int[] = { Variant::BOOL, Variant::FLOAT, Variant::NIL };
const Variant::Type strict_for_float[] = { Variant::BOOL, Variant::INT, Variant::NIL };
// Leniently, everything except an OBJECT converts to a string; strictly, only the two name-like
// types below do.
const Variant::Type refused_for_string[] = { Variant::OBJECT, Variant::NIL };
const Variant::Type strict_for_string[] = { Variant::NODE_PATH, Variant::STRING_NAME, Variant::NIL };
// From here on the lists can be narrower than the operators: a VECTOR3 can be read as a Vector2,
// yet it is not listed. A false answer from the predicates therefore does not mean that the
// operator would give a neutral value.
const Variant::Type for_vector2[] = { Variant::VECTOR2I, Variant::NIL };
const Variant::Type for_vector2i[] = { Variant::VECTOR2, Variant::NIL };
const Variant::Type for_rect2[] = { Variant::RECT2I, Variant::NIL };
const Variant::Type for_rect2i[] = { Variant::RECT2, Variant::NIL };
const Variant::Type for_vector3[] = { Variant::VECTOR3I, Variant::NIL };
const Variant::Type for_vector3i[] = { Variant::VECTOR3, Variant::NIL };
const Variant::Type for_transform2d[] = { Variant::TRANSFORM3D, Variant::NIL };
const Variant::Type for_vector4[] = { Variant::VECTOR4I, Variant::NIL };
const Variant::Type for_vector4i[] = { Variant::VECTOR4, Variant::NIL };
// The Quaternion operator also reads a TRANSFORM3D, but the predicates do not report it.
const Variant::Type for_quaternion[] = { Variant::BASIS, Variant::NIL };
const Variant::Type for_basis[] = { Variant::QUATERNION, Variant::NIL };
const Variant::Type for_transform3d[] = { Variant::TRANSFORM2D, Variant::QUATERNION, Variant::BASIS, Variant::PROJECTION, Variant::NIL };
const Variant::Type for_projection[] = { Variant::TRANSFORM3D, Variant::NIL };
const Variant::Type for_color[] = { Variant::STRING, Variant::INT, Variant::NIL };
const Variant::Type from_string[] = { Variant::STRING, Variant::NIL };
const Variant::Type for_rid[] = { Variant::OBJECT, Variant::NIL };
const Variant::Type for_array[] = {
	Variant::PACKED_BYTE_ARRAY,
	Variant::PACKED_INT32_ARRAY,
	Variant::PACKED_INT64_ARRAY,
	Variant::PACKED_FLOAT32_ARRAY,
	Variant::PACKED_FLOAT64_ARRAY,
	Variant::PACKED_STRING_ARRAY,
	Variant::PACKED_COLOR_ARRAY,
	Variant::PACKED_VECTOR2_ARRAY,
	Variant::PACKED_VECTOR3_ARRAY,
	Variant::PACKED_VECTOR4_ARRAY,
	Variant::NIL,
};
// Packed arrays convert to and from ARRAY but not among themselves: PACKED_INT32_ARRAY to
// PACKED_INT64_ARRAY is refused.
const Variant::Type from_array[] = { Variant::ARRAY, Variant::NIL };

// The rule of each target type; the two predicates differ only for the number types and STRING.
ConversionRule conversion_rule(Variant::Type p_to, bool p_strict) {
	switch (p_to) {
		case Variant::BOOL:
			return { p_strict ? strict_for_bool : from_numbers_for_bool, nullptr };
		case Variant::INT:
			return { p_strict ? strict_for_int : from_numbers_for_int, nullptr };
		case Variant::FLOAT:
			return { p_strict ? strict_for_float : from_numbers_for_float, nullptr };
		case Variant::STRING:
			// Only the lenient STRING rule uses the refused list, which spares naming nearly every
			// type as accepted.
			return p_strict ? ConversionRule{ strict_for_string, nullptr } : ConversionRule{ nullptr, refused_for_string };
		case Variant::VECTOR2:
			return { for_vector2, nullptr };
		case Variant::VECTOR2I:
			return { for_vector2i, nullptr };
		case Variant::RECT2:
			return { for_rect2, nullptr };
		case Variant::RECT2I:
			return { for_rect2i, nullptr };
		case Variant::VECTOR3:
			return { for_vector3, nullptr };
		case Variant::VECTOR3I:
			return { for_vector3i, nullptr };
		case Variant::TRANSFORM2D:
			return { for_transform2d, nullptr };
		case Variant::VECTOR4:
			return { for_vector4, nullptr };
		case Variant::VECTOR4I:
			return { for_vector4i, nullptr };
		case Variant::QUATERNION:
			return { for_quaternion, nullptr };
		case Variant::BASIS:
			return { for_basis, nullptr };
		case Variant::TRANSFORM3D:
			return { for_transform3d, nullptr };
		case Variant::PROJECTION:
			return { for_projection, nullptr };
		case Variant::COLOR:
			return { for_color, nullptr };
		case Variant::STRING_NAME:
		case Variant::NODE_PATH:
			return { from_string, nullptr };
		case Variant::RID:
			return { for_rid, nullptr };
		case Variant::ARRAY:
			return { for_array, nullptr };
		case Variant::PACKED_BYTE_ARRAY:
		case Variant::PACKED_INT32_ARRAY:
		case Variant::PACKED_INT64_ARRAY:
		case Variant::PACKED_FLOAT32_ARRAY:
		case Variant::PACKED_FLOAT64_ARRAY:
		case Variant::PACKED_STRING_ARRAY:
		case Variant::PACKED_VECTOR2_ARRAY:
		case Variant::PACKED_VECTOR3_ARRAY:
		case Variant::PACKED_COLOR_ARRAY:
		case Variant::PACKED_VECTOR4_ARRAY:
			return { from_array, nullptr };
		default:
			// With both lists null, a target accepts nothing beyond the cases that
			// check_conversion() settles itself.
			return { nullptr, nullptr };
	}
}

// NIL ends the list, so it can never be found as an entry, and a list without it would be read
// past its end. The list must not be null.
bool list_has(const Variant::Type *p_list, Variant::Type p_type) {
	for (int i = 0; p_list[i] != Variant::NIL; i++) {
		if (p_list[i] == p_type) {
			return true;
		}
	}
	return false;
}

bool check_conversion(Variant::Type p_from, Variant::Type p_to, bool p_strict) {
	// A NIL target accepts every source type.
	if (p_from == p_to || p_to == Variant::NIL) {
		return true;
	}
	// A NIL source has to be settled before the lists, where NIL is only the terminator; it
	// converts to OBJECT and, by the test above, to NIL itself.
	if (p_from == Variant::NIL) {
		return p_to == Variant::OBJECT;
	}
	// The unsigned comparison also rejects negative type numbers.
	if (uint32_t(p_to) >= uint32_t(Variant::VARIANT_MAX)) {
		return false;
	}
	const ConversionRule rule = conversion_rule(p_to, p_strict);
	// For INT to STRING, the lenient rule refuses only OBJECT, so the answer is true. The strict
	// rule has no refused list and accepts only NODE_PATH and STRING_NAME, so the answer is false.
	if (rule.refused) {
		return !list_has(rule.refused, p_from);
	}
	return rule.accepted && list_has(rule.accepted, p_from);
}

} // namespace

// The lenient form accepts text for the number types, so STRING to INT is true here and false in
// can_convert_strict().
bool Variant::can_convert(Type p_from, Type p_type_to) {
	return check_conversion(p_from, p_type_to, false);
}

bool Variant::can_convert_strict(Type p_from, Type p_type_to) {
	return check_conversion(p_from, p_type_to, true);
}

// ---- Truth value.

// The element count of a packed-array Variant, read through its own element type.
static int64_t packed_array_size(const Variant *p_v) {
	// The payload accessor is a template on the element type, so the type code has to be mapped to
	// the matching C++ type before the size can be read.
	switch (p_v->get_type()) {
		case Variant::PACKED_BYTE_ARRAY:
			return VariantInternalAccess::get_packed<uint8_t>(p_v)->size();
		case Variant::PACKED_INT32_ARRAY:
			return VariantInternalAccess::get_packed<int32_t>(p_v)->size();
		case Variant::PACKED_INT64_ARRAY:
			return VariantInternalAccess::get_packed<int64_t>(p_v)->size();
		case Variant::PACKED_FLOAT32_ARRAY:
			return VariantInternalAccess::get_packed<float>(p_v)->size();
		case Variant::PACKED_FLOAT64_ARRAY:
			return VariantInternalAccess::get_packed<double>(p_v)->size();
		case Variant::PACKED_STRING_ARRAY:
			return VariantInternalAccess::get_packed<String>(p_v)->size();
		case Variant::PACKED_VECTOR2_ARRAY:
			return VariantInternalAccess::get_packed<Vector2>(p_v)->size();
		case Variant::PACKED_VECTOR3_ARRAY:
			return VariantInternalAccess::get_packed<Vector3>(p_v)->size();
		case Variant::PACKED_COLOR_ARRAY:
			return VariantInternalAccess::get_packed<Color>(p_v)->size();
		case Variant::PACKED_VECTOR4_ARRAY:
			return VariantInternalAccess::get_packed<Vector4>(p_v)->size();
		default:
			return 0;
	}
}

// Zero means equal to the default-constructed value for most of the math types, not that each
// component is 0; containers and strings count as zero when empty.
bool Variant::is_zero() const {
	switch (type) {
		case NIL:
			return true;
		case BOOL:
			return !_data._bool;
		case INT:
			return _data._int == 0;
		case FLOAT:
			// Negative zero compares equal and counts as zero; NaN does not.
			return _data._float == 0.0;
		case STRING:
			return VariantPayload<String>::get(this).is_empty();
		case VECTOR2:
			return VariantPayload<Vector2>::get(this) == Vector2();
		case VECTOR2I:
			return VariantPayload<Vector2i>::get(this) == Vector2i();
		case RECT2:
			return VariantPayload<Rect2>::get(this) == Rect2();
		case RECT2I:
			return VariantPayload<Rect2i>::get(this) == Rect2i();
		case VECTOR3:
			return VariantPayload<Vector3>::get(this) == Vector3();
		case VECTOR3I:
			return VariantPayload<Vector3i>::get(this) == Vector3i();
		case TRANSFORM2D:
			return *_data._transform2d == ::Transform2D();
		case VECTOR4:
			return VariantPayload<Vector4>::get(this) == Vector4();
		case VECTOR4I:
			return VariantPayload<Vector4i>::get(this) == Vector4i();
		case PLANE: {
			const Plane &p = VariantPayload<Plane>::get(this);
			// The components are compared exactly, with no tolerance.
			return p.normal.x == 0.0f && p.normal.y == 0.0f && p.normal.z == 0.0f && p.d == 0.0f;
		}
		case QUATERNION:
			return VariantPayload<Quaternion>::get(this) == Quaternion();
		case AABB: {
			const ::AABB &b = *_data._aabb;
			return b.position == Vector3() && b.size == Vector3();
		}
		case BASIS:
			return *_data._basis == ::Basis();
		case TRANSFORM3D:
			return *_data._transform3d == ::Transform3D();
		case PROJECTION:
			return *_data._projection == ::Projection();
		case COLOR:
			return VariantPayload<Color>::get(this) == Color();
		case STRING_NAME:
			return VariantPayload<StringName>::get(this).is_empty();
		case NODE_PATH:
			return VariantPayload<NodePath>::get(this).is_empty();
		case RID:
			return VariantPayload<::RID>::get(this).is_null();
		case OBJECT:
			// An object that has been freed counts as zero, just like a null one, because only a
			// validated pointer is considered.
			return get_validated_object() == nullptr;
		case CALLABLE:
			// Both payload words must be zero; a Callable with either one set is not zero.
			return _data._words[0] == 0 && _data._words[1] == 0;
		case SIGNAL: {
			const Signal &s = VariantPayload<Signal>::get(this);
			// A signal with only an object or only a name is already non-zero.
			return s.get_object_id().is_null() && s.get_name().is_empty();
		}
		case DICTIONARY:
			return VariantPayload<Dictionary>::get(this).is_empty();
		case ARRAY:
			return VariantPayload<Array>::get(this).is_empty();
		case PACKED_BYTE_ARRAY:
		case PACKED_INT32_ARRAY:
		case PACKED_INT64_ARRAY:
		case PACKED_FLOAT32_ARRAY:
		case PACKED_FLOAT64_ARRAY:
		case PACKED_STRING_ARRAY:
		case PACKED_VECTOR2_ARRAY:
		case PACKED_VECTOR3_ARRAY:
		case PACKED_COLOR_ARRAY:
		case PACKED_VECTOR4_ARRAY:
			return packed_array_size(this) == 0;
		default:
			// A type code outside the listed cases counts as non-zero.
			return false;
	}
}
