// The out-of-line operations of the 3D float vector: normalisation, axis-angle rotation, the
// interpolation forms, octahedral encoding and the perpendicular search.

#include "core/math/vector3.h"

#include "core/math/basis.h"
#include "core/string/ustring.h"
#include "core/templates/hashfuncs.h"

// Normalisation in place is the base of this code: the normalised copy, the direction, the
// octahedral decoding and the perpendicular search all end in it and so share its zero-vector
// result for degenerate input. The spherical blend builds on the cross product, the angle and the
// axis-angle rotation, and falls back to a linear blend where no rotation axis exists. Curve forms
// treat x, y and z as separate scalar curves. The tangent encoding wraps the plain octahedral one,
// and each decoder undoes its encoder's steps in reverse order.
void Vector3::normalize() {
	// An infinite component would otherwise end as infinity divided by infinity, which is NaN.
	if (!is_finite()) {
		zero();
		return;
	}
	const real_t l = x * x + y * y + z * z;
	// This also catches tiny components whose squares underflow to 0, such as 1e-30, before they
	// are divided by a zero length.
	if (l == 0) {
		zero();
		return;
	}
	const real_t len = std::sqrt(l);
	x /= len;
	y /= len;
	z /= len;
}

Vector3 Vector3::normalized() const {
	Vector3 v = *this;
	v.normalize();
	return v;
}

Vector3 Vector3::limit_length(real_t p_len) const {
	const real_t l = length();
	Vector3 v = *this;
	// Vectors already within the limit come back unchanged, and l > 0 keeps the division defined.
	// (3, 4, 0) limited to 2 becomes (1.2, 1.6, 0).
	if (l > 0 && p_len < l) {
		v /= l;
		v *= p_len;
	}
	return v;
}

Vector3 Vector3::direction_to(const Vector3 &p_to) const {
	Vector3 v(p_to.x - x, p_to.y - y, p_to.z - z);
	v.normalize();
	return v;
}

Vector3 Vector3::rotated(const Vector3 &p_axis, real_t p_angle) const {
	return Basis(p_axis, p_angle).xform(*this);
}

Vector3 Vector3::slerp(const Vector3 &p_to, real_t p_weight) const {
	const real_t start_length_sq = length_squared();
	const real_t end_length_sq = p_to.length_squared();
	if (start_length_sq == 0.0f || end_length_sq == 0.0f) {
		// Zero-length vectors have no angle: fall back to a straight blend.
		return lerp(p_to, p_weight);
	}
	Vector3 axis = cross(p_to);
	const real_t axis_length_sq = axis.length_squared();
	if (axis_length_sq == 0.0f) {
		// Parallel or opposite vectors have no unique rotation axis.
		return lerp(p_to, p_weight);
	}
	// The rotation does not check its axis for unit length, so the axis is scaled here.
	axis /= std::sqrt(axis_length_sq);
	const real_t start_length = std::sqrt(start_length_sq);
	const real_t result_length = Math::lerp(start_length, std::sqrt(end_length_sq), p_weight);
	const real_t angle = angle_to(p_to);
	// Rotation keeps the start length, so the ratio rescales the result to the blended length.
	// From (1, 0, 0) to (0, 3, 0) at weight 0.5 the vector turns 45 degrees and has length 2,
	// about (1.41, 1.41, 0).
	return rotated(axis, angle * p_weight) * (result_length / start_length);
}

// The curve runs from this vector to p_b; p_pre_a and p_post_b are the neighbouring points that
// shape it.
Vector3 Vector3::cubic_interpolate(const Vector3 &p_b, const Vector3 &p_pre_a, const Vector3 &p_post_b, real_t p_weight) const {
	return Vector3(Math::cubic_interpolate(x, p_b.x, p_pre_a.x, p_post_b.x, p_weight),
			Math::cubic_interpolate(y, p_b.y, p_pre_a.y, p_post_b.y, p_weight),
			Math::cubic_interpolate(z, p_b.z, p_pre_a.z, p_post_b.z, p_weight));
}

Vector3 Vector3::cubic_interpolate_in_time(const Vector3 &p_b, const Vector3 &p_pre_a, const Vector3 &p_post_b, real_t p_weight,
		real_t p_b_t, real_t p_pre_a_t, real_t p_post_b_t) const {
	return Vector3(Math::cubic_interpolate_in_time(x, p_b.x, p_pre_a.x, p_post_b.x, p_weight, p_b_t, p_pre_a_t, p_post_b_t),
			Math::cubic_interpolate_in_time(y, p_b.y, p_pre_a.y, p_post_b.y, p_weight, p_b_t, p_pre_a_t, p_post_b_t),
			Math::cubic_interpolate_in_time(z, p_b.z, p_pre_a.z, p_post_b.z, p_weight, p_b_t, p_pre_a_t, p_post_b_t));
}

Vector3 Vector3::bezier_interpolate(const Vector3 &p_control_1, const Vector3 &p_control_2, const Vector3 &p_end, real_t p_t) const {
	return Vector3(Math::bezier_interpolate(x, p_control_1.x, p_control_2.x, p_end.x, p_t),
			Math::bezier_interpolate(y, p_control_1.y, p_control_2.y, p_end.y, p_t),
			Math::bezier_interpolate(z, p_control_1.z, p_control_2.z, p_end.z, p_t));
}

Vector3 Vector3::bezier_derivative(const Vector3 &p_control_1, const Vector3 &p_control_2, const Vector3 &p_end, real_t p_t) const {
	return Vector3(Math::bezier_derivative(x, p_control_1.x, p_control_2.x, p_end.x, p_t),
			Math::bezier_derivative(y, p_control_1.y, p_control_2.y, p_end.y, p_t),
			Math::bezier_derivative(z, p_control_1.z, p_control_2.z, p_end.z, p_t));
}

Vector3 Vector3::move_toward(const Vector3 &p_to, real_t p_delta) const {
	const Vector3 difference = p_to - *this;
	const real_t len = difference.length();
	// The first test prevents overshooting, the second a division by a near-zero length when the
	// delta is smaller still. From the origin to (10, 0, 0) with delta 3 the result is (3, 0, 0).
	return len <= p_delta || len < APPROX_EPSILON ? p_to : *this + difference / len * p_delta;
}

Vector2 Vector3::octahedron_encode() const {
	// Dividing by the sum of magnitudes projects onto the octahedron |x| + |y| + |z| = 1, so the
	// input's length cancels out; a zero vector gives NaN.
	const Vector3 n = *this / (std::fabs(x) + std::fabs(y) + std::fabs(z));
	Vector2 o;
	if (n.z >= 0.0f) {
		o.x = n.x;
		o.y = n.y;
	} else {
		// The lower hemisphere folds over the diagonals of the square.
		o.x = (1.0f - std::fabs(n.y)) * (n.x >= 0.0f ? 1.0f : -1.0f);
		o.y = (1.0f - std::fabs(n.x)) * (n.y >= 0.0f ? 1.0f : -1.0f);
	}
	// Remaps [-1, 1] to [0, 1]: (0, 0, 1) lands on the centre (0.5, 0.5), and (0, 0, -1) on the
	// corner (1, 1).
	o.x = o.x * 0.5f + 0.5f;
	o.y = o.y * 0.5f + 0.5f;
	return o;
}

Vector3 Vector3::octahedron_decode(const Vector2 &p_oct) {
	const Vector2 f(p_oct.x * 2.0f - 1.0f, p_oct.y * 2.0f - 1.0f);
	Vector3 n(f.x, f.y, 1.0f - std::fabs(f.x) - std::fabs(f.y));
	// t is -n.z clamped to [0, 1], so it is non-zero only for the folded lower hemisphere, where
	// it moves x and y back. The corner (1, 1) gives z = -1 and t = 1, hence (0, 0, -1).
	const real_t t = -n.z < 0.0f ? 0.0f : (-n.z < 1.0f ? -n.z : 1.0f);
	n.x += n.x >= 0 ? -t : t;
	n.y += n.y >= 0 ? -t : t;
	return n.normalized();
}

Vector2 Vector3::octahedron_tangent_encode(float p_sign) const {
	// Keeps the second coordinate away from 0 so that its sign survives 16-bit storage.
	const float bias = 1.0f / 32767.0f;
	Vector2 res = octahedron_encode();
	res.y = res.y > bias ? res.y : bias;
	// Squeezes y into the upper half above 0.5; a negative sign then mirrors it into the lower
	// half. A y of 0.5 is stored as 0.75, or as 0.25 for a negative sign.
	res.y = res.y * 0.5f + 0.5f;
	if (p_sign < 0.0f) {
		res.y = 1.0f - res.y;
	}
	return res;
}

Vector3 Vector3::octahedron_tangent_decode(const Vector2 &p_oct, float *r_sign) {
	Vector2 oct_compressed = p_oct;
	// The side of 0.5 gives the sign and the distance from it gives y: 0.25 becomes -0.5, so the
	// sign is -1 and y is 0.5. r_sign is written unconditionally and must point to a float.
	oct_compressed.y = oct_compressed.y * 2.0f - 1.0f;
	*r_sign = oct_compressed.y >= 0.0f ? 1.0f : -1.0f;
	oct_compressed.y = std::fabs(oct_compressed.y);
	return octahedron_decode(oct_compressed);
}

real_t Vector3::signed_angle_to(const Vector3 &p_to, const Vector3 &p_axis) const {
	const Vector3 cross_to = cross(p_to);
	const real_t unsigned_angle = std::atan2(cross_to.length(), dot(p_to));
	// Only the side of the axis matters, not its length. From (1, 0, 0) to (0, 1, 0) the angle is
	// +pi/2 about (0, 0, 1) and -pi/2 about (0, 0, -1); a zero product keeps it positive.
	const real_t sign = cross_to.dot(p_axis);
	return sign < 0 ? -unsigned_angle : unsigned_angle;
}

Vector3 Vector3::get_any_perpendicular() const {
	CHECK_FAIL_V_MSG(is_zero_approx(), Vector3(0, 0, 0), "The Vector3 must not be zero.");
	// Cross with the unit axis least aligned with this vector, for the best-conditioned result.
	const real_t ax = std::fabs(x);
	// The Y axis is chosen only when |x| exceeds another component, so x is non-zero and the cross
	// product cannot vanish. (0, 0, 5) takes the X axis and gives (0, 1, 0).
	const Vector3 other = (ax <= std::fabs(y) && ax <= std::fabs(z)) ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
	return cross(other).normalized();
}

Vector3::operator String() const {
	return "(" + String::num_real_value(x, true) + ", " + String::num_real_value(y, true) + ", " + String::num_real_value(z, true) + ")";
}

// Has to agree with is_same, which the hash map comparator uses: keys that compare as the same
// must hash alike or lookups miss them.
uint32_t Vector3::hash() const {
	uint32_t h = hash_murmur3_one_float(x, HASH_MURMUR3_SEED);
	h = hash_murmur3_one_float(y, h);
	h = hash_murmur3_one_float(z, h);
	return hash_fmix32(h);
}
