// The out-of-line operations of the 2D integer vector: conversion from floats, clamping and
// snapping.

#include "core/math/vector2i.h"

#include "core/math/vector2.h"
#include "core/string/ustring.h"
#include "core/templates/hashfuncs.h"

// Both components go through the same scalar helpers independently, and the operations return new
// values without changing the vector; only the hash and the text form combine x with y.
Vector2i::Vector2i(const Vector2 &p_vector) :
		x(Math::truncate_to_int32(p_vector.x)), y(Math::truncate_to_int32(p_vector.y)) {}

Vector2i Vector2i::clamp(const Vector2i &p_min, const Vector2i &p_max) const {
	return Vector2i(CLAMP(x, p_min.x, p_max.x), CLAMP(y, p_min.y, p_max.y));
}

Vector2i Vector2i::clampi(int32_t p_min, int32_t p_max) const {
	return Vector2i(CLAMP(x, p_min, p_max), CLAMP(y, p_min, p_max));
}

// Each axis has its own step, so a step of (8, 0) snaps x and leaves y as it is.
Vector2i Vector2i::snapped(const Vector2i &p_step) const {
	return Vector2i(Math::snapped_int32(x, p_step.x), Math::snapped_int32(y, p_step.y));
}

Vector2i Vector2i::snappedi(int32_t p_step) const {
	return Vector2i(Math::snapped_int32(x, p_step), Math::snapped_int32(y, p_step));
}

Vector2i::operator String() const {
	return "(" + itos(x) + ", " + itos(y) + ")";
}

uint32_t Vector2i::hash() const {
	uint32_t h = hash_murmur3_one_32(uint32_t(x), HASH_MURMUR3_SEED);
	// The x result seeds the y step, which makes the hash depend on component order: (1, 2) and
	// (2, 1) feed the chain differently.
	h = hash_murmur3_one_32(uint32_t(y), h);
	return hash_fmix32(h);
}
