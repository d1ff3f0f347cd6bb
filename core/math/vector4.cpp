// The out-of-line operations of the 4D float vector: normalisation, the axis queries and the
// cubic interpolation forms.

#include "core/math/vector4.h"
#include "core/string/ustring.h"

// Compares, normalises, interpolates and prints the vector component by component. The copying
// forms `normalized` and `direction_to` run the in-place `normalize` on a local vector, so the
// treatment of zero and non-finite input lives in that one method. `normalize` is the only method
// here that changes its object.
int Vector4::max_axis_index() const {
	int max_index = 0;
	real_t max_value = x;
	for (int i = 1; i < 4; i++) {
		// With (2, 7, 7, 1) the strict test moves to index 1 and stays there, since 7 > 7 is
		// false. A NaN in x remains the candidate and index 0 is returned, because comparisons
		// with NaN are false.
		if (operator[](i) > max_value) {
			max_index = i;
			max_value = operator[](i);
		}
	}
	return max_index;
}

int Vector4::min_axis_index() const {
	int min_index = 0;
	real_t min_value = x;
	for (int i = 1; i < 4; i++) {
		// `<=` lets a later equal component take over: (1, 1, 1, 1) gives 3 here but 0 from
		// `max_axis_index`.
		if (operator[](i) <= min_value) {
			min_index = i;
			min_value = operator[](i);
		}
	}
	return min_index;
}

void Vector4::normalize() {
	// Tested before any division, since infinity divided by an infinite length would give NaN.
	if (!is_finite()) {
		*this = Vector4();
		return;
	}
	const real_t l = length_squared();
	if (l == 0) {
		*this = Vector4();
		return;
	}
	// For (3, 0, 4, 0) l is 25 and len is 5, giving (0.6, 0, 0.8, 0).
	const real_t len = std::sqrt(l);
	x /= len;
	y /= len;
	z /= len;
	w /= len;
}

Vector4 Vector4::normalized() const {
	Vector4 v = *this;
	v.normalize();
	return v;
}

Vector4 Vector4::direction_to(const Vector4 &p_to) const {
	Vector4 v = p_to - *this;
	v.normalize();
	return v;
}

Vector4 Vector4::cubic_interpolate(const Vector4 &p_b, const Vector4 &p_pre_a, const Vector4 &p_post_b, real_t p_weight) const {
	return Vector4(Math::cubic_interpolate(x, p_b.x, p_pre_a.x, p_post_b.x, p_weight),
			Math::cubic_interpolate(y, p_b.y, p_pre_a.y, p_post_b.y, p_weight),
			Math::cubic_interpolate(z, p_b.z, p_pre_a.z, p_post_b.z, p_weight),
			Math::cubic_interpolate(w, p_b.w, p_pre_a.w, p_post_b.w, p_weight));
}

Vector4 Vector4::cubic_interpolate_in_time(const Vector4 &p_b, const Vector4 &p_pre_a, const Vector4 &p_post_b, real_t p_weight,
		real_t p_b_t, real_t p_pre_a_t, real_t p_post_b_t) const {
	return Vector4(Math::cubic_interpolate_in_time(x, p_b.x, p_pre_a.x, p_post_b.x, p_weight, p_b_t, p_pre_a_t, p_post_b_t),
			Math::cubic_interpolate_in_time(y, p_b.y, p_pre_a.y, p_post_b.y, p_weight, p_b_t, p_pre_a_t, p_post_b_t),
			Math::cubic_interpolate_in_time(z, p_b.z, p_pre_a.z, p_post_b.z, p_weight, p_b_t, p_pre_a_t, p_post_b_t),
			Math::cubic_interpolate_in_time(w, p_b.w, p_pre_a.w, p_post_b.w, p_weight, p_b_t, p_pre_a_t, p_post_b_t));
}

Vector4::operator String() const {
	return "(" + String::num_real_value(x, true) + ", " + String::num_real_value(y, true) + ", " + String::num_real_value(z, true) + ", " +
			String::num_real_value(w, true) + ")";
}
