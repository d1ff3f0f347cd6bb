// The out-of-line operations of the 2D float vector: normalisation, length limiting, rotation
// and the interpolation forms.

#include "core/math/vector2.h"
#include "core/string/ustring.h"

// A vector with no usable direction becomes zero, so callers never divide by a zero length. (3, 4)
// has l = 25 and becomes (0.6, 0.8).
void Vector2::normalize() {
	if (!is_finite()) {
		x = 0;
		y = 0;
		return;
	}
	const real_t l = x * x + y * y;
	// Components so small that their squares underflow to zero also end here.
	if (l == 0) {
		x = 0;
		y = 0;
		return;
	}
	const real_t len = std::sqrt(l);
	x /= len;
	y /= len;
}

Vector2 Vector2::normalized() const {
	Vector2 v = *this;
	v.normalize();
	return v;
}

// Only shortens: (6, 8) limited to 5 has length 10 and becomes (3, 4), while shorter vectors come
// back unchanged. The l > 0 test keeps a zero vector out of the division.
Vector2 Vector2::limit_length(real_t p_len) const {
	const real_t l = length();
	Vector2 v = *this;
	if (l > 0 && p_len < l) {
		v /= l;
		v *= p_len;
	}
	return v;
}

// Two equal points give a zero vector.
Vector2 Vector2::direction_to(const Vector2 &p_to) const {
	Vector2 v(p_to.x - x, p_to.y - y);
	v.normalize();
	return v;
}

// Positive angles, in radians, turn +x toward +y: (1, 0) by a quarter turn gives (0, 1), up to
// rounding.
Vector2 Vector2::rotated(real_t p_by) const {
	const real_t sine = std::sin(p_by);
	const real_t cosine = std::cos(p_by);
	return Vector2(x * cosine - y * sine, x * sine + y * cosine);
}

Vector2 Vector2::slerp(const Vector2 &p_to, real_t p_weight) const {
	const real_t start_length_sq = length_squared();
	const real_t end_length_sq = p_to.length_squared();
	if (start_length_sq == 0.0f || end_length_sq == 0.0f) {
		// Zero-length vectors have no angle: fall back to a straight blend.
		return lerp(p_to, p_weight);
	}
	const real_t start_length = std::sqrt(start_length_sq);
	const real_t result_length = Math::lerp(start_length, std::sqrt(end_length_sq), p_weight);
	const real_t angle = angle_to(p_to);
	// Rotation keeps the starting length, so the ratio brings it to the blended one. From (2, 0)
	// to (0, 4) at weight 0.5, the vector turns 45 degrees and is scaled by 3 / 2.
	return rotated(angle * p_weight) * (result_length / start_length);
}

// Each axis is interpolated on its own, from this vector to p_b; p_pre_a and p_post_b are the
// neighbouring points that shape the curve.
Vector2 Vector2::cubic_interpolate(const Vector2 &p_b, const Vector2 &p_pre_a, const Vector2 &p_post_b, real_t p_weight) const {
	return Vector2(Math::cubic_interpolate(x, p_b.x, p_pre_a.x, p_post_b.x, p_weight),
			Math::cubic_interpolate(y, p_b.y, p_pre_a.y, p_post_b.y, p_weight));
}

Vector2 Vector2::cubic_interpolate_in_time(const Vector2 &p_b, const Vector2 &p_pre_a, const Vector2 &p_post_b, real_t p_weight,
		real_t p_b_t, real_t p_pre_a_t, real_t p_post_b_t) const {
	return Vector2(Math::cubic_interpolate_in_time(x, p_b.x, p_pre_a.x, p_post_b.x, p_weight, p_b_t, p_pre_a_t, p_post_b_t),
			Math::cubic_interpolate_in_time(y, p_b.y, p_pre_a.y, p_post_b.y, p_weight, p_b_t, p_pre_a_t, p_post_b_t));
}

// This vector is the curve's start point.
Vector2 Vector2::bezier_interpolate(const Vector2 &p_control_1, const Vector2 &p_control_2, const Vector2 &p_end, real_t p_t) const {
	return Vector2(Math::bezier_interpolate(x, p_control_1.x, p_control_2.x, p_end.x, p_t),
			Math::bezier_interpolate(y, p_control_1.y, p_control_2.y, p_end.y, p_t));
}

Vector2 Vector2::bezier_derivative(const Vector2 &p_control_1, const Vector2 &p_control_2, const Vector2 &p_end, real_t p_t) const {
	return Vector2(Math::bezier_derivative(x, p_control_1.x, p_control_2.x, p_end.x, p_t),
			Math::bezier_derivative(y, p_control_1.y, p_control_2.y, p_end.y, p_t));
}

// Never overshoots: from (0, 0) toward (3, 4) with p_delta 2, len is 5 and the result is (1.2,
// 1.6). A nearly zero distance returns p_to whatever p_delta is, which avoids dividing by it.
Vector2 Vector2::move_toward(const Vector2 &p_to, real_t p_delta) const {
	const Vector2 difference = p_to - *this;
	const real_t len = difference.length();
	return len <= p_delta || len < APPROX_EPSILON ? p_to : *this + difference / len * p_delta;
}

Vector2::operator String() const {
	return "(" + String::num_real_value(x, true) + ", " + String::num_real_value(y, true) + ")";
}
