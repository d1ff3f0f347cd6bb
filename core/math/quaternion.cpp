// Quaternion operations: construction, products, exponential and logarithm, axis and angle,
// and the three interpolations (slerp, the non-flipping slerpni, spherical cubic).
// Nothing here reports: non-unit and zero quaternions compute to whatever the formulas give.

#include "core/math/quaternion.h"

#include "core/math/basis.h"
#include "core/math/math_funcs.h"
#include "core/string/ustring.h"

#include <cmath>

// Rotations are handled as four plain floats, and the larger operations are built from a few small
// ones. The logarithm joins axis and angle into one vector, and the exponential hands such a
// vector back to the axis-angle constructor. The cubic interpolations first rebuild their keys
// through Basis and align the signs, then blend logarithms in two frames and slerp between the two
// results. No state is kept between calls, and inverse() is only the conjugate, so code that
// relies on it needs unit input.
real_t Quaternion::length() const {
	return Math::sqrt(length_squared());
}

void Quaternion::normalize() {
	*this /= length();
}

Quaternion Quaternion::normalized() const {
	return *this / length();
}

bool Quaternion::is_normalized() const {
	const real_t l = length_squared();
	// The tolerance applies to the squared length, so it allows about half as much error in the
	// length itself. NaN fails both tests.
	return l == real_t(1) || Math::abs(l - real_t(1)) < UNIT_LENGTH_EPSILON;
}

bool Quaternion::is_equal_approx(const Quaternion &p_to) const {
	// Compared component by component, so q and -q count as different although they are the same
	// rotation.
	return Math::is_equal_approx(x, p_to.x) && Math::is_equal_approx(y, p_to.y) && Math::is_equal_approx(z, p_to.z) && Math::is_equal_approx(w, p_to.w);
}

bool Quaternion::is_same(const Quaternion &p_to) const {
	return Math::is_same(x, p_to.x) && Math::is_same(y, p_to.y) && Math::is_same(z, p_to.z) && Math::is_same(w, p_to.w);
}

bool Quaternion::is_finite() const {
	return Math::is_finite(x) && Math::is_finite(y) && Math::is_finite(z) && Math::is_finite(w);
}

Quaternion::Quaternion(const Vector3 &p_axis, real_t p_angle) {
	const real_t d = p_axis.length();
	if (d == 0) {
		x = 0;
		y = 0;
		z = 0;
		w = 0;
	} else {
		const real_t sin_angle = Math::sin(p_angle * real_t(0.5));
		const real_t cos_angle = Math::cos(p_angle * real_t(0.5));
		// Dividing by the length here normalises the axis in the same step: axis (0, 0, 2) with
		// angle pi gives s = 0.5 and the quaternion (0, 0, 1, 0).
		const real_t s = sin_angle / d;
		x = p_axis.x * s;
		y = p_axis.y * s;
		z = p_axis.z * s;
		w = cos_angle;
	}
}

Quaternion Quaternion::from_euler(const Vector3 &p_euler) {
	const real_t half_a1 = p_euler.y * real_t(0.5);
	const real_t half_a2 = p_euler.x * real_t(0.5);
	const real_t half_a3 = p_euler.z * real_t(0.5);

	const real_t cos_a1 = Math::cos(half_a1);
	const real_t sin_a1 = Math::sin(half_a1);
	const real_t cos_a2 = Math::cos(half_a2);
	const real_t sin_a2 = Math::sin(half_a2);
	const real_t cos_a3 = Math::cos(half_a3);
	const real_t sin_a3 = Math::sin(half_a3);

	// The product qy * qx * qz written out, so the z rotation acts first, then x, then y.
	return Quaternion(
			sin_a1 * cos_a2 * sin_a3 + cos_a1 * sin_a2 * cos_a3,
			sin_a1 * cos_a2 * cos_a3 - cos_a1 * sin_a2 * sin_a3,
			cos_a1 * cos_a2 * sin_a3 - sin_a1 * sin_a2 * cos_a3,
			sin_a1 * sin_a2 * sin_a3 + cos_a1 * cos_a2 * cos_a3);
}

Vector3 Quaternion::get_euler(EulerOrder p_order) const {
	return Basis(*this).get_euler(p_order);
}

void Quaternion::operator*=(const Quaternion &p_q) {
	*this = *this * p_q;
}

Quaternion Quaternion::operator*(const Quaternion &p_q) const {
	return Quaternion(
			w * p_q.x + x * p_q.w + y * p_q.z - z * p_q.y,
			w * p_q.y + y * p_q.w + z * p_q.x - x * p_q.z,
			w * p_q.z + z * p_q.w + x * p_q.y - y * p_q.x,
			w * p_q.w - x * p_q.x - y * p_q.y - z * p_q.z);
}

Vector3 Quaternion::xform(const Vector3 &p_v) const {
	// v + 2w(u × v) + 2u × (u × v) with u the vector part.
	const Vector3 u(x, y, z);
	// Example: a quarter turn about z has u = (0, 0, 0.707) and w = 0.707. For v = (1, 0, 0), uv
	// is (0, 0.707, 0), the doubled sum is (-1, 1, 0) and the result is (0, 1, 0).
	const Vector3 uv = u.cross(p_v);
	return p_v + ((uv * w) + u.cross(uv)) * real_t(2);
}

real_t Quaternion::angle_to(const Quaternion &p_to) const {
	const real_t d = dot(p_to);
	// For unit input d is the cosine of half the angle, and 2d² - 1 doubles it: d = 0.707 gives 90
	// degrees. Squaring also makes q and -q give the same angle.
	return Math::acos(d * d * real_t(2) - real_t(1));
}

Vector3 Quaternion::get_axis() const {
	// Close to no rotation the divisor below nears zero, so the raw vector part is returned. It is
	// not unit length, and for the identity it is the zero vector.
	if (Math::abs(w) > 1 - 0.00001) {
		return Vector3(x, y, z);
	}
	const real_t r = real_t(1) / Math::sqrt(real_t(1) - w * w);
	return Vector3(x * r, y * r, z * r);
}

real_t Quaternion::get_angle() const {
	// Runs from 0 to 2 pi, since a negative w means more than half a turn: w = -0.5 gives 240
	// degrees.
	return real_t(2) * Math::acos(w);
}

Quaternion Quaternion::log() const {
	// Holds the full angle, not the half angle of the usual definition. exp() reads the length
	// back as a full angle, so the two must change together.
	const Vector3 v = get_axis() * get_angle();
	return Quaternion(v.x, v.y, v.z, 0);
}

Quaternion Quaternion::exp() const {
	const Vector3 v(x, y, z);
	const real_t theta = v.length();
	const Vector3 axis = v.normalized();
	// A vector too short to give a direction, or one that normalising did not bring to unit
	// length, becomes the identity.
	if (theta < 0.00001 || !axis.is_normalized()) {
		return Quaternion();
	}
	return Quaternion(axis, theta);
}

Quaternion Quaternion::slerp(const Quaternion &p_to, real_t p_weight) const {
	real_t cosom = dot(p_to);
	Quaternion to1;
	// q and -q are the same rotation, so negating the target picks the shorter arc: a dot of -0.5
	// becomes 0.5, and omega drops from 120 to 60 degrees.
	if (cosom < 0) {
		cosom = -cosom;
		to1 = -p_to;
	} else {
		to1 = p_to;
	}

	real_t scale0;
	real_t scale1;
	if ((real_t(1) - cosom) > APPROX_EPSILON) {
		// Standard case: spherical blend. The first weight is formed in double precision.
		const real_t omega = Math::acos(cosom);
		const real_t sinom = Math::sin(omega);
		scale0 = real_t(std::sin((1.0 - double(p_weight)) * double(omega)) / double(sinom));
		scale1 = Math::sin(p_weight * omega) / sinom;
	} else {
		// Nearly equal rotations: a linear blend avoids dividing by a tiny sine.
		scale0 = real_t(1) - p_weight;
		scale1 = p_weight;
	}
	return Quaternion(
			scale0 * x + scale1 * to1.x,
			scale0 * y + scale1 * to1.y,
			scale0 * z + scale1 * to1.z,
			scale0 * w + scale1 * to1.w);
}

// Keeps the sign of the target, so the path may be the longer one. When the two are nearly equal
// or nearly opposite, the sine is too small to divide by and the start is returned for every
// weight, even 1.
Quaternion Quaternion::slerpni(const Quaternion &p_to, real_t p_weight) const {
	const Quaternion &from = *this;
	const real_t d = from.dot(p_to);
	if (Math::abs(d) > real_t(0.9999)) {
		return from;
	}
	const real_t theta = Math::acos(d);
	const real_t sin_t = real_t(1) / Math::sin(theta);
	const real_t new_factor = Math::sin(p_weight * theta) * sin_t;
	const real_t inv_factor = Math::sin((real_t(1) - p_weight) * theta) * sin_t;
	return Quaternion(
			inv_factor * from.x + new_factor * p_to.x,
			inv_factor * from.y + new_factor * p_to.y,
			inv_factor * from.z + new_factor * p_to.z,
			inv_factor * from.w + new_factor * p_to.w);
}

namespace {

// The rotation part of a quaternion through its basis: normalised, with the sign convention of
// the trace method.
Quaternion rotation_part(const Quaternion &p_q) {
	return Basis(p_q).get_rotation_quaternion();
}

// Brings pre, to and post to the hemisphere of from (step 2 of the cubic interpolations).
void align_signs(const Quaternion &p_from, Quaternion &r_pre, Quaternion &r_to, Quaternion &r_post) {
	if (std::signbit(p_from.dot(r_pre))) {
		r_pre = -r_pre;
	}
	const bool flip2 = std::signbit(p_from.dot(r_to));
	if (flip2) {
		r_to = -r_to;
	}
	// post is matched to the already flipped to, not to from, so the signs follow on from key to
	// key. After a flip of to, a zero dot of either sign flips post as well; otherwise only a
	// negative dot or -0 does.
	const bool flip3 = flip2 ? r_to.dot(r_post) <= 0 : std::signbit(r_to.dot(r_post));
	if (flip3) {
		r_post = -r_post;
	}
}

// The curve gets (from, to, pre, post, weight) once for x, y and z in each frame; w stays 0
// because a logarithm has no scalar part.
template <typename Curve>
Quaternion spherical_cubic(const Quaternion &p_from_raw, const Quaternion &p_to_raw, const Quaternion &p_pre_raw, const Quaternion &p_post_raw, real_t p_weight, Curve p_curve) {
	const Quaternion from_q = rotation_part(p_from_raw);
	Quaternion pre_q = rotation_part(p_pre_raw);
	Quaternion to_q = rotation_part(p_to_raw);
	Quaternion post_q = rotation_part(p_post_raw);
	align_signs(from_q, pre_q, to_q, post_q);

	// In the frame of from.
	Quaternion ln_from(0, 0, 0, 0);
	// The conjugate is a true inverse here because rotation_part normalised the keys. The product
	// is the turn that leads from from to to.
	Quaternion ln_to = (from_q.inverse() * to_q).log();
	Quaternion ln_pre = (from_q.inverse() * pre_q).log();
	Quaternion ln_post = (from_q.inverse() * post_q).log();
	Quaternion ln(
			p_curve(ln_from.x, ln_to.x, ln_pre.x, ln_post.x, p_weight),
			p_curve(ln_from.y, ln_to.y, ln_pre.y, ln_post.y, p_weight),
			p_curve(ln_from.z, ln_to.z, ln_pre.z, ln_post.z, p_weight),
			0);
	// exp() makes the blended vector a rotation again, and from_q carries it out of the local
	// frame.
	const Quaternion q1 = from_q * ln.exp();

	// In the frame of to.
	ln_from = (to_q.inverse() * from_q).log();
	// to is now the origin, so its logarithm is zero and from takes a real value instead.
	ln_to = Quaternion(0, 0, 0, 0);
	ln_pre = (to_q.inverse() * pre_q).log();
	ln_post = (to_q.inverse() * post_q).log();
	ln = Quaternion(
			p_curve(ln_from.x, ln_to.x, ln_pre.x, ln_post.x, p_weight),
			p_curve(ln_from.y, ln_to.y, ln_pre.y, ln_post.y, p_weight),
			p_curve(ln_from.z, ln_to.z, ln_pre.z, ln_post.z, p_weight),
			0);
	const Quaternion q2 = to_q * ln.exp();

	// Weight 0 gives q1 and weight 1 gives q2, so each estimate counts most near the key whose
	// frame it was made in.
	return q1.slerp(q2, p_weight);
}

} // namespace

Quaternion Quaternion::spherical_cubic_interpolate(const Quaternion &p_b, const Quaternion &p_pre_a, const Quaternion &p_post_b, real_t p_weight) const {
	return spherical_cubic(*this, p_b, p_pre_a, p_post_b, p_weight,
			[](real_t p_f, real_t p_t, real_t p_p, real_t p_q, real_t p_w) { return Math::cubic_interpolate(p_f, p_t, p_p, p_q, p_w); });
}

Quaternion Quaternion::spherical_cubic_interpolate_in_time(const Quaternion &p_b, const Quaternion &p_pre_a, const Quaternion &p_post_b, real_t p_weight,
		real_t p_b_t, real_t p_pre_a_t, real_t p_post_b_t) const {
	return spherical_cubic(*this, p_b, p_pre_a, p_post_b, p_weight,
			[&](real_t p_f, real_t p_t, real_t p_p, real_t p_q, real_t p_w) {
				// The key times are captured by reference, which holds because the curve is only
				// called while spherical_cubic runs.
				return Math::cubic_interpolate_in_time(p_f, p_t, p_p, p_q, p_w, p_b_t, p_pre_a_t, p_post_b_t);
			});
}

Quaternion::operator String() const {
	// Integral components print without ".0", unlike the vectors.
	return "(" + String::num_real_value(x, false) + ", " + String::num_real_value(y, false) + ", " + String::num_real_value(z, false) + ", " + String::num_real_value(w, false) + ")";
}
