// Variant hashing and key equality: the 32-bit hash of every type, the equality hash containers
// use (NaN equal to NaN, no operator dispatch for the common types), the identity test for shared
// values, and the comparators that dictionaries, array searches and sorted output plug in.

#include "core/variant/variant.h"

#include "core/templates/hashfuncs.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_internal.h"

namespace {

// The hash of an empty integer-element packed array: one 64-bit step over zero.
constexpr uint32_t EMPTY_BUFFER_HASH = hash_murmur3_one_64(0);

// NaN is the one value that differs from itself, so p_a != p_a tests for it. +0 and -0 count as
// equal here, so a hash paired with this test must give one result for both zeros, and one for
// NaN.
ZN_INLINE bool same_float(double p_a, double p_b) {
	return p_a == p_b || (p_a != p_a && p_b != p_b);
}

// Each step takes the hash so far as its seed, so the order of the values matters. The result
// isn't finalised, which lets hash_float_elements carry it from one element to the next; the
// caller applies hash_fmix32 once at the end.
ZN_INLINE uint32_t hash_floats(const real_t *p_values, int p_count, uint32_t p_hash) {
	for (int i = 0; i < p_count; i++) {
		p_hash = hash_murmur3_one_float(p_values[i], p_hash);
	}
	return p_hash;
}

ZN_INLINE uint32_t hash_ints(const int32_t *p_values, int p_count, uint32_t p_hash) {
	for (int i = 0; i < p_count; i++) {
		p_hash = hash_murmur3_one_32(uint32_t(p_values[i]), p_hash);
	}
	return p_hash;
}

// Component views of the math types, in the order their hashes and comparisons walk them.
ZN_INLINE void components(const Vector2 &p_v, real_t *r_out) {
	r_out[0] = p_v.x;
	r_out[1] = p_v.y;
}
ZN_INLINE void components(const Vector3 &p_v, real_t *r_out) {
	r_out[0] = p_v.x;
	r_out[1] = p_v.y;
	r_out[2] = p_v.z;
}
ZN_INLINE void components(const Vector4 &p_v, real_t *r_out) {
	r_out[0] = p_v.x;
	r_out[1] = p_v.y;
	r_out[2] = p_v.z;
	r_out[3] = p_v.w;
}
ZN_INLINE void components(const Color &p_c, real_t *r_out) {
	r_out[0] = p_c.r;
	r_out[1] = p_c.g;
	r_out[2] = p_c.b;
	r_out[3] = p_c.a;
}
// Composite types reuse the overloads of their parts at fixed offsets: here position fills 0 and
// 1, and size fills 2 and 3.
ZN_INLINE void components(const Rect2 &p_r, real_t *r_out) {
	components(p_r.position, r_out);
	components(p_r.size, r_out + 2);
}
ZN_INLINE void components(const Plane &p_p, real_t *r_out) {
	components(p_p.normal, r_out);
	r_out[3] = p_p.d;
}
ZN_INLINE void components(const Quaternion &p_q, real_t *r_out) {
	r_out[0] = p_q.x;
	r_out[1] = p_q.y;
	r_out[2] = p_q.z;
	r_out[3] = p_q.w;
}
// Three columns of two values, so column i starts at i * 2 and the total is 6.
ZN_INLINE void components(const Transform2D &p_t, real_t *r_out) {
	for (int i = 0; i < 3; i++) {
		components(p_t.columns[i], r_out + i * 2);
	}
}
ZN_INLINE void components(const AABB &p_b, real_t *r_out) {
	components(p_b.position, r_out);
	components(p_b.size, r_out + 3);
}
// Nine values, row by row; Transform3D puts its origin after them, at 9 to 11.
ZN_INLINE void components(const Basis &p_b, real_t *r_out) {
	for (int i = 0; i < 3; i++) {
		components(p_b.rows[i], r_out + i * 3);
	}
}
ZN_INLINE void components(const Transform3D &p_t, real_t *r_out) {
	components(p_t.basis, r_out);
	components(p_t.origin, r_out + 9);
}
ZN_INLINE void components(const Projection &p_p, real_t *r_out) {
	for (int i = 0; i < 4; i++) {
		components(p_p.columns[i], r_out + i * 4);
	}
}

// N must be the exact number of values that components writes for T: a smaller N would let it
// write past the array, a larger one would hash unset values. The type isn't mixed in, so a Color
// and a Vector4 with the same numbers hash alike; hash_compare keeps them apart by comparing types
// first.
template <int N, typename T>
uint32_t hash_float_value(const T &p_value) {
	real_t values[N];
	components(p_value, values);
	return hash_fmix32(hash_floats(values, N, MURMUR3_DEFAULT_SEED));
}

// Every component equal, or both NaN.
template <int N, typename T>
bool same_float_value(const T &p_a, const T &p_b) {
	real_t a[N];
	real_t b[N];
	components(p_a, a);
	components(p_b, b);
	for (int i = 0; i < N; i++) {
		if (!same_float(a[i], b[i])) {
			return false;
		}
	}
	return true;
}

// One chain runs through all elements and is finalised once, so the array hashes like a flat list
// of size * N floats. An empty array returns the bare seed.
template <int N, typename T>
uint32_t hash_float_elements(const Vector<T> &p_array) {
	const int size = int(p_array.size());
	if (size == 0) {
		return MURMUR3_DEFAULT_SEED;
	}
	uint32_t hash = MURMUR3_DEFAULT_SEED;
	const T *elements = p_array.ptr();
	for (int i = 0; i < size; i++) {
		real_t values[N];
		components(elements[i], values);
		hash = hash_floats(values, N, hash);
	}
	return hash_fmix32(hash);
}

template <int N, typename T>
bool same_float_elements(const Vector<T> &p_a, const Vector<T> &p_b) {
	const int size = int(p_a.size());
	if (size != int(p_b.size())) {
		return false;
	}
	const T *a = p_a.ptr();
	const T *b = p_b.ptr();
	for (int i = 0; i < size; i++) {
		if (!same_float_value<N>(a[i], b[i])) {
			return false;
		}
	}
	return true;
}

// Serves both float and double arrays; widening a float to double is exact, so it changes no
// result. NaN matches NaN here, which a plain == between elements would deny.
template <typename T>
bool same_scalar_elements(const Vector<T> &p_a, const Vector<T> &p_b) {
	const int size = int(p_a.size());
	if (size != int(p_b.size())) {
		return false;
	}
	const T *a = p_a.ptr();
	const T *b = p_b.ptr();
	for (int i = 0; i < size; i++) {
		if (!same_float(double(a[i]), double(b[i]))) {
			return false;
		}
	}
	return true;
}

// The two overloads let hash_scalar_floats pick the step by element type, so float elements are
// hashed as floats and double elements as doubles, without narrowing.
ZN_INLINE uint32_t hash_scalar_step(float p_value, uint32_t p_hash) {
	return hash_murmur3_one_float(p_value, p_hash);
}
ZN_INLINE uint32_t hash_scalar_step(double p_value, uint32_t p_hash) {
	return hash_murmur3_one_double(p_value, p_hash);
}

// Float elements one normalised step each (so -0 and NaN hash alike), finalised; an empty array
// is one unfinalised step over zero.
template <typename T>
uint32_t hash_scalar_floats(const Vector<T> &p_array) {
	if (p_array.is_empty()) {
		return hash_scalar_step(T(0), MURMUR3_DEFAULT_SEED);
	}
	uint32_t hash = MURMUR3_DEFAULT_SEED;
	for (T value : p_array) {
		hash = hash_scalar_step(value, hash);
	}
	return hash_fmix32(hash);
}

// Hashes the raw bytes of the elements in one go, which suits integers because equal integers have
// equal bytes. Floats must not come this way: 0.0 and -0.0 are equal but differ in the sign bit,
// so equal arrays would hash differently.
template <typename T>
uint32_t hash_buffer(const Vector<T> &p_array) {
	if (p_array.is_empty()) {
		return EMPTY_BUFFER_HASH;
	}
	// The byte count of any array a Vector can hold fits in int: its size is bounded by the
	// allocator, and these element types are at most 8 bytes wide.
	return hash_murmur3_buffer(p_array.ptr(), int(p_array.size() * int64_t(sizeof(T))));
}

// The text of a STRING or STRING_NAME value (an empty name reads as the empty text).
const char32_t *string_like_text(const Variant &p_value, String &r_holder) {
	// For a STRING the pointer leads into the value's own text and r_holder stays unused; for a
	// name it leads into r_holder. Both must outlive the use of the pointer. Callers rule out
	// other types with is_string_like first, since whatever isn't a STRING is read as a name.
	if (p_value.get_type() == Variant::STRING) {
		return VariantPayload<String>::get(&p_value).get_data();
	}
	r_holder = String(VariantPayload<StringName>::get(&p_value));
	return r_holder.get_data();
}

bool is_string_like(Variant::Type p_type) {
	return p_type == Variant::STRING || p_type == Variant::STRING_NAME;
}

} // namespace

uint32_t Variant::hash() const {
	if (type == STRING) {
		return VariantPayload<String>::get(this).hash(); // The common key type, without the switch.
	}
	return recursive_hash(0);
}

uint32_t Variant::recursive_hash(int p_recursion_count) const {
	// Values that compare equal must hash alike, or hash containers would miss keys they hold. The
	// reverse isn't needed: NIL and false both give 0, and hash_compare settles such collisions.
	// Arrays and dictionaries receive the recursion count unchanged, while hash_compare adds one.
	switch (type) {
		case NIL:
			return 0;
		case BOOL:
			return _data._bool ? 1 : 0;
		case INT:
			return hash_one_uint64(uint64_t(_data._int));
		case FLOAT:
			return hash_murmur3_one_double(_data._float);
		case STRING:
			return VariantPayload<String>::get(this).hash();
		case VECTOR2:
			return hash_float_value<2>(VariantPayload<Vector2>::get(this));
		case VECTOR2I: {
			const Vector2i &v = VariantPayload<Vector2i>::get(this);
			const int32_t values[2] = { v.x, v.y };
			return hash_fmix32(hash_ints(values, 2, MURMUR3_DEFAULT_SEED));
		}
		case RECT2:
			return hash_float_value<4>(VariantPayload<Rect2>::get(this));
		case RECT2I: {
			const Rect2i &r = VariantPayload<Rect2i>::get(this);
			const int32_t values[4] = { r.position.x, r.position.y, r.size.x, r.size.y };
			return hash_fmix32(hash_ints(values, 4, MURMUR3_DEFAULT_SEED));
		}
		case VECTOR3:
			return hash_float_value<3>(VariantPayload<Vector3>::get(this));
		case VECTOR3I: {
			const Vector3i &v = VariantPayload<Vector3i>::get(this);
			const int32_t values[3] = { v.x, v.y, v.z };
			return hash_fmix32(hash_ints(values, 3, MURMUR3_DEFAULT_SEED));
		}
		// This type, AABB, BASIS, TRANSFORM3D and PROJECTION are held through a pointer in _data,
		// so the value it points to is hashed and not the address.
		case TRANSFORM2D:
			return hash_float_value<6>(*_data._transform2d);
		case VECTOR4:
			return hash_float_value<4>(VariantPayload<Vector4>::get(this));
		case VECTOR4I: {
			const Vector4i &v = VariantPayload<Vector4i>::get(this);
			const int32_t values[4] = { v.x, v.y, v.z, v.w };
			return hash_fmix32(hash_ints(values, 4, MURMUR3_DEFAULT_SEED));
		}
		case PLANE:
			return hash_float_value<4>(VariantPayload<Plane>::get(this));
		case QUATERNION:
			return hash_float_value<4>(VariantPayload<Quaternion>::get(this));
		case AABB:
			return hash_float_value<6>(*_data._aabb);
		case BASIS:
			return hash_float_value<9>(*_data._basis);
		case TRANSFORM3D:
			return hash_float_value<12>(*_data._transform3d);
		case PROJECTION:
			return hash_float_value<16>(*_data._projection);
		case COLOR:
			return hash_float_value<4>(VariantPayload<Color>::get(this));
		// StringLikeVariantComparator treats a name and a string with the same text as one key, so
		// a container using it needs this hash to agree with the STRING one.
		case STRING_NAME:
			return VariantPayload<StringName>::get(this).hash();
		case NODE_PATH:
			return VariantPayload<NodePath>::get(this).hash();
		case RID:
			return hash_one_uint64(VariantPayload<::RID>::get(this).get_id());
		// The address is hashed as a number and not dereferenced, so the object itself isn't
		// touched.
		case OBJECT:
			// The pointer, not the id: an empty object hashes the null pointer.
			return hash_one_uint64(uint64_t(reinterpret_cast<uintptr_t>(_get_obj().obj)));
		case CALLABLE:
			return VariantPayload<Callable>::get(this).hash();
		// The hash of the name is the seed and the object id is mixed into it, so signals with the
		// same name on different objects are told apart.
		case SIGNAL: {
			const Signal &signal = VariantPayload<Signal>::get(this);
			return hash_murmur3_one_64(uint64_t(signal.get_object_id()), signal.get_name().hash());
		}
		case DICTIONARY:
			return VariantPayload<Dictionary>::get(this).recursive_hash(p_recursion_count);
		case ARRAY:
			return VariantPayload<Array>::get(this).recursive_hash(p_recursion_count);
		case PACKED_BYTE_ARRAY:
			return hash_buffer(VariantPayload<PackedByteArray>::get(this));
		case PACKED_INT32_ARRAY:
			return hash_buffer(VariantPayload<PackedInt32Array>::get(this));
		case PACKED_INT64_ARRAY:
			return hash_buffer(VariantPayload<PackedInt64Array>::get(this));
		case PACKED_FLOAT32_ARRAY:
			return hash_scalar_floats(VariantPayload<PackedFloat32Array>::get(this));
		case PACKED_FLOAT64_ARRAY:
			return hash_scalar_floats(VariantPayload<PackedFloat64Array>::get(this));
		case PACKED_STRING_ARRAY: {
			const PackedStringArray &array = VariantPayload<PackedStringArray>::get(this);
			if (array.is_empty()) {
				return MURMUR3_DEFAULT_SEED;
			}
			uint32_t hash = MURMUR3_DEFAULT_SEED;
			for (const String &element : array) {
				hash = hash_murmur3_one_32(element.hash(), hash);
			}
			return hash_fmix32(hash);
		}
		case PACKED_VECTOR2_ARRAY:
			return hash_float_elements<2>(VariantPayload<PackedVector2Array>::get(this));
		case PACKED_VECTOR3_ARRAY:
			return hash_float_elements<3>(VariantPayload<PackedVector3Array>::get(this));
		case PACKED_COLOR_ARRAY:
			return hash_float_elements<4>(VariantPayload<PackedColorArray>::get(this));
		case PACKED_VECTOR4_ARRAY:
			return hash_float_elements<4>(VariantPayload<PackedVector4Array>::get(this));
		default:
			return 0;
	}
}

// Types must match exactly, so INT 1 doesn't equal FLOAT 1.0, and a STRING doesn't equal the
// STRING_NAME with the same text. p_semantic_comparison decides only whether two plain FLOAT NaNs
// are equal; the float math types and float packed arrays match NaN with NaN regardless, and
// nested containers aren't passed the flag.
bool Variant::hash_compare(const Variant &p_variant, int p_recursion_count, bool p_semantic_comparison) const {
	if (type != p_variant.type) {
		return false;
	}
	switch (type) {
		case INT:
			return _data._int == p_variant._data._int;
		case STRING_NAME:
			return VariantPayload<StringName>::get(this) == VariantPayload<StringName>::get(&p_variant);
		case FLOAT: {
			const double a = _data._float;
			const double b = p_variant._data._float;
			// With the flag off this is plain ==, under which a NaN key could not be found again.
			return a == b || (p_semantic_comparison && a != a && b != b);
		}
		case STRING:
			return VariantPayload<String>::get(this) == VariantPayload<String>::get(&p_variant);
		case VECTOR2I:
			return VariantPayload<Vector2i>::get(this) == VariantPayload<Vector2i>::get(&p_variant);
		case RECT2I:
			return VariantPayload<Rect2i>::get(this) == VariantPayload<Rect2i>::get(&p_variant);
		case VECTOR3I:
			return VariantPayload<Vector3i>::get(this) == VariantPayload<Vector3i>::get(&p_variant);
		case VECTOR4I:
			return VariantPayload<Vector4i>::get(this) == VariantPayload<Vector4i>::get(&p_variant);
		case VECTOR2:
			return same_float_value<2>(VariantPayload<Vector2>::get(this), VariantPayload<Vector2>::get(&p_variant));
		case RECT2:
			return same_float_value<4>(VariantPayload<Rect2>::get(this), VariantPayload<Rect2>::get(&p_variant));
		case VECTOR3:
			return same_float_value<3>(VariantPayload<Vector3>::get(this), VariantPayload<Vector3>::get(&p_variant));
		case TRANSFORM2D:
			return same_float_value<6>(*_data._transform2d, *p_variant._data._transform2d);
		case VECTOR4:
			return same_float_value<4>(VariantPayload<Vector4>::get(this), VariantPayload<Vector4>::get(&p_variant));
		case PLANE:
			return same_float_value<4>(VariantPayload<Plane>::get(this), VariantPayload<Plane>::get(&p_variant));
		case QUATERNION:
			return same_float_value<4>(VariantPayload<Quaternion>::get(this), VariantPayload<Quaternion>::get(&p_variant));
		case AABB:
			return same_float_value<6>(*_data._aabb, *p_variant._data._aabb);
		case BASIS:
			return same_float_value<9>(*_data._basis, *p_variant._data._basis);
		case TRANSFORM3D:
			return same_float_value<12>(*_data._transform3d, *p_variant._data._transform3d);
		case PROJECTION:
			return same_float_value<16>(*_data._projection, *p_variant._data._projection);
		case COLOR:
			return same_float_value<4>(VariantPayload<Color>::get(this), VariantPayload<Color>::get(&p_variant));
		// The count goes up by one for each container entered here, which tells recursive_equal
		// how deep the comparison has gone.
		case DICTIONARY:
			return VariantPayload<Dictionary>::get(this).recursive_equal(VariantPayload<Dictionary>::get(&p_variant), p_recursion_count + 1);
		case ARRAY:
			return VariantPayload<Array>::get(this).recursive_equal(VariantPayload<Array>::get(&p_variant), p_recursion_count + 1);
		case PACKED_FLOAT32_ARRAY:
			return same_scalar_elements(VariantPayload<PackedFloat32Array>::get(this), VariantPayload<PackedFloat32Array>::get(&p_variant));
		case PACKED_FLOAT64_ARRAY:
			return same_scalar_elements(VariantPayload<PackedFloat64Array>::get(this), VariantPayload<PackedFloat64Array>::get(&p_variant));
		case PACKED_VECTOR2_ARRAY:
			return same_float_elements<2>(VariantPayload<PackedVector2Array>::get(this), VariantPayload<PackedVector2Array>::get(&p_variant));
		case PACKED_VECTOR3_ARRAY:
			return same_float_elements<3>(VariantPayload<PackedVector3Array>::get(this), VariantPayload<PackedVector3Array>::get(&p_variant));
		case PACKED_COLOR_ARRAY:
			return same_float_elements<4>(VariantPayload<PackedColorArray>::get(this), VariantPayload<PackedColorArray>::get(&p_variant));
		case PACKED_VECTOR4_ARRAY:
			return same_float_elements<4>(VariantPayload<PackedVector4Array>::get(this), VariantPayload<PackedVector4Array>::get(&p_variant));
		default: {
			// NIL, BOOL, NODE_PATH, RID, OBJECT, CALLABLE, SIGNAL and the integer and string
			// packed arrays: the equality operator decides.
			bool valid = true;
			Variant result;
			evaluate(OP_EQUAL, *this, p_variant, result, valid);
			return result.booleanize();
		}
	}
}

// For arrays, dictionaries and packed arrays this asks whether both sides share one storage,
// without looking at the contents: two separate arrays that both hold [1, 2] aren't identical,
// while two Variants that refer to one array are. Objects are matched by id, and the remaining
// types by value.
bool Variant::is_identical(const Variant &p_variant) const {
	if (type != p_variant.type) {
		return false;
	}
	switch (type) {
		case OBJECT:
			return _get_obj().id == p_variant._get_obj().id;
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
			return _data.packed_array == p_variant._data.packed_array;
		case DICTIONARY:
			return VariantPayload<Dictionary>::get(this).shares_storage_with(VariantPayload<Dictionary>::get(&p_variant));
		case ARRAY:
			return VariantPayload<Array>::get(this).shares_storage_with(VariantPayload<Array>::get(&p_variant));
		default:
			// Passing true makes NaN identical to NaN, so a FLOAT holding NaN is identical to
			// itself.
			return hash_compare(p_variant, 0, true);
	}
}

bool StringLikeVariantComparator::compare(const Variant &p_lhs, const Variant &p_rhs) {
	if (p_lhs.get_type() == Variant::STRING && p_rhs.get_type() == Variant::STRING) {
		return VariantPayload<String>::get(&p_lhs) == VariantPayload<String>::get(&p_rhs);
	}
	if (p_lhs.hash_compare(p_rhs)) {
		return true;
	}
	// hash_compare has turned the pair down, which for a name and a string happens on type alone.
	// Mixed pairs are therefore compared again by text, in both orders, each through a temporary
	// String made from the name.
	const Variant::Type lhs_type = p_lhs.get_type();
	const Variant::Type rhs_type = p_rhs.get_type();
	if (lhs_type == Variant::STRING && rhs_type == Variant::STRING_NAME) {
		return VariantPayload<String>::get(&p_lhs) == String(VariantPayload<StringName>::get(&p_rhs));
	}
	if (lhs_type == Variant::STRING_NAME && rhs_type == Variant::STRING) {
		return String(VariantPayload<StringName>::get(&p_lhs)) == VariantPayload<String>::get(&p_rhs);
	}
	return false;
}

bool StringLikeVariantLess::compare(const Variant &p_lhs, const Variant &p_rhs) {
	const Variant::Type lhs_type = p_lhs.get_type();
	const Variant::Type rhs_type = p_rhs.get_type();
	if (is_string_like(lhs_type) && is_string_like(rhs_type)) {
		// The holders stay alive until the return, because the pointers below may lead into them.
		String lhs_holder;
		String rhs_holder;
		const char32_t *lhs = string_like_text(p_lhs, lhs_holder);
		const char32_t *rhs = string_like_text(p_rhs, rhs_holder);
		// Code points compare as unsigned 32-bit values; a prefix sorts first.
		while (*lhs && *lhs == *rhs) {
			lhs++;
			rhs++;
		}
		// The loop stops at the first difference or at the end of lhs. For "ab" and "abc" this
		// compares the terminating 0 with 'c' and gives true; the other way round it gives false.
		// Equal texts compare 0 with 0 and give false, as a strict order needs.
		return uint32_t(*lhs) < uint32_t(*rhs);
	}
	if (lhs_type != rhs_type) {
		// Different types are ordered by their place in the Type enum and not by value, so an INT
		// and a FLOAT aren't compared as numbers here.
		return lhs_type < rhs_type;
	}
	// Only values of one type that isn't string-like get this far, so the less operator is asked
	// about matching operands.
	bool valid = true;
	Variant result;
	Variant::evaluate(Variant::OP_LESS, p_lhs, p_rhs, result, valid);
	return result.booleanize();
}
