// Quaternion: the rotation value that animation, skeletons and physics interpolate.
// Plain four floats (x, y, z, w); unit length is expected for rotations but never enforced,
// so every operation here computes on whatever it is given and never reports.
#pragma once

#include "core/math/math_defs.h"
#include "core/typedefs.h"
#include "core/math/vector3.h"

class String;

struct Quaternion {
	real_t x = 0;
	real_t y = 0;
	real_t z = 0;
	real_t w = 1;

	// Components in storage order: 0 x, 1 y, 2 z, 3 w.
	ZN_INLINE real_t &operator[](int p_idx) { return p_idx == 0 ? x : (p_idx == 1 ? y : (p_idx == 2 ? z : w)); }
	ZN_INLINE const real_t &operator[](int p_idx) const { return p_idx == 0 ? x : (p_idx == 1 ? y : (p_idx == 2 ? z : w)); }

	ZN_INLINE real_t length_squared() const { return dot(*this); }
	ZN_INLINE real_t dot(const Quaternion &p_q) const { return x * p_q.x + y * p_q.y + z * p_q.z + w * p_q.w; }
	real_t length() const;
	bool is_equal_approx(const Quaternion &p_to) const;
	bool is_same(const Quaternion &p_to) const;
	bool is_finite() const;
	bool is_normalized() const;
	// Divides by the length; a zero quaternion gives non-finite components.
	void normalize();
	Quaternion normalized() const;
	// The conjugate: the inverse rotation of a unit quaternion.
	ZN_INLINE Quaternion inverse() const { return Quaternion(-x, -y, -z, w); }
	Quaternion log() const;
	Quaternion exp() const;
	real_t angle_to(const Quaternion &p_to) const;

	Vector3 get_euler(EulerOrder p_order = EULER_ORDER_YXZ) const;
	// Rotation of the Euler angles applied in the YXZ order.
	static Quaternion from_euler(const Vector3 &p_euler);

	Quaternion slerp(const Quaternion &p_to, real_t p_weight) const;
	Quaternion slerpni(const Quaternion &p_to, real_t p_weight) const;
	Quaternion spherical_cubic_interpolate(const Quaternion &p_b, const Quaternion &p_pre_a, const Quaternion &p_post_b, real_t p_weight) const;
	Quaternion spherical_cubic_interpolate_in_time(const Quaternion &p_b, const Quaternion &p_pre_a, const Quaternion &p_post_b, real_t p_weight,
			real_t p_b_t, real_t p_pre_a_t, real_t p_post_b_t) const;

	Vector3 get_axis() const;
	real_t get_angle() const;

	// Rotates a vector (expects a unit quaternion).
	Vector3 xform(const Vector3 &p_v) const;
	ZN_INLINE Vector3 xform_inv(const Vector3 &p_v) const { return inverse().xform(p_v); }

	// Hamilton product: (a * b) applies b first, then a.
	void operator*=(const Quaternion &p_q);
	Quaternion operator*(const Quaternion &p_q) const;

	ZN_INLINE void operator+=(const Quaternion &p_q) {
		x += p_q.x;
		y += p_q.y;
		z += p_q.z;
		w += p_q.w;
	}
	ZN_INLINE void operator-=(const Quaternion &p_q) {
		x -= p_q.x;
		y -= p_q.y;
		z -= p_q.z;
		w -= p_q.w;
	}
	ZN_INLINE void operator*=(real_t p_s) {
		x *= p_s;
		y *= p_s;
		z *= p_s;
		w *= p_s;
	}
	ZN_INLINE void operator/=(real_t p_s) { *this *= real_t(1) / p_s; }
	ZN_INLINE Quaternion operator+(const Quaternion &p_q) const { return Quaternion(x + p_q.x, y + p_q.y, z + p_q.z, w + p_q.w); }
	ZN_INLINE Quaternion operator-(const Quaternion &p_q) const { return Quaternion(x - p_q.x, y - p_q.y, z - p_q.z, w - p_q.w); }
	ZN_INLINE Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }
	ZN_INLINE Quaternion operator*(real_t p_s) const { return Quaternion(x * p_s, y * p_s, z * p_s, w * p_s); }
	ZN_INLINE Quaternion operator/(real_t p_s) const { return *this * (real_t(1) / p_s); }

	// Exact four-float equality: NaN never equals, +0 equals -0.
	ZN_INLINE bool operator==(const Quaternion &p_q) const { return x == p_q.x && y == p_q.y && z == p_q.z && w == p_q.w; }
	ZN_INLINE bool operator!=(const Quaternion &p_q) const { return !(*this == p_q); }

	// "(x, y, z, w)"; integral components print without ".0".
	operator String() const;

	constexpr Quaternion() = default;
	constexpr Quaternion(real_t p_x, real_t p_y, real_t p_z, real_t p_w) :
			x(p_x), y(p_y), z(p_z), w(p_w) {}
	// From an axis (any non-zero length) and an angle; a zero axis gives (0, 0, 0, 0).
	Quaternion(const Vector3 &p_axis, real_t p_angle);
};

ZN_INLINE Quaternion operator*(real_t p_s, const Quaternion &p_q) {
	return p_q * p_s;
}
