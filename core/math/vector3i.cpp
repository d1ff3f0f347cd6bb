// The conversion of the 3D integer vector from floats (kept out of line so the header does not
// need the float vector).

#include "core/math/vector3i.h"

#include "core/math/vector3.h"
#include "core/string/ustring.h"
#include "core/templates/hashfuncs.h"

Vector3i::Vector3i(const Vector3 &p_vector) :
		x(Math::truncate_to_int32(p_vector.x)), y(Math::truncate_to_int32(p_vector.y)), z(Math::truncate_to_int32(p_vector.z)) {}

Vector3i::operator String() const {
	return "(" + itos(x) + ", " + itos(y) + ", " + itos(z) + ")";
}

uint32_t Vector3i::hash() const {
	uint32_t h = hash_murmur3_one_32(uint32_t(x), HASH_MURMUR3_SEED);
	h = hash_murmur3_one_32(uint32_t(y), h);
	h = hash_murmur3_one_32(uint32_t(z), h);
	return hash_fmix32(h);
}
