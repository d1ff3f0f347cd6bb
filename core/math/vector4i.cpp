// The out-of-line operations of the 4D integer vector: conversion from floats and the axis
// queries.

#include "core/math/vector4i.h"

#include "core/math/vector4.h"
#include "core/string/ustring.h"

// Builds the integer vector from a float one, finds the axis of its largest or smallest component
// and prints it. The constructor is defined here because the header only forward-declares
// `Vector4`, whose components can be read only once its full definition is included.
Vector4i::Vector4i(const Vector4 &p_vector) :
		x(Math::truncate_to_int32(p_vector.x)),
		y(Math::truncate_to_int32(p_vector.y)),
		z(Math::truncate_to_int32(p_vector.z)),
		w(Math::truncate_to_int32(p_vector.w)) {}

int Vector4i::max_axis_index() const {
	int max_index = 0;
	int32_t max_value = x;
	for (int i = 1; i < 4; i++) {
		if (operator[](i) > max_value) {
			max_index = i;
			max_value = operator[](i);
		}
	}
	return max_index;
}

int Vector4i::min_axis_index() const {
	int min_index = 0;
	int32_t min_value = x;
	for (int i = 1; i < 4; i++) {
		// For (5, 5, 2, 2) the index moves through 1 and 2 to 3, while the strict test in
		// `max_axis_index` stays at 0.
		if (operator[](i) <= min_value) {
			min_index = i;
			min_value = operator[](i);
		}
	}
	return min_index;
}

Vector4i::operator String() const {
	return "(" + itos(x) + ", " + itos(y) + ", " + itos(z) + ", " + itos(w) + ")";
}
