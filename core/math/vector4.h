// The 4D float vector: four 32-bit float components (x, y, z, w), also the columns of a
// projection. Normalising a zero or non-finite vector gives the zero vector.
#pragma once

#include "core/math/math_funcs.h"
#include "core/math/vector4i.h"

class String;

struct Vector4 {
	enum Axis : int {
		AXIS_X,
		AXIS_Y,
		AXIS_Z,
		AXIS_W,
	};

	real_t x = 0;
	real_t y = 0;
	real_t z = 0;
	real_t w = 0;

	constexpr Vector4() = default;
	constexpr Vector4(real_t p_x, real_t p_y, real_t p_z, real_t p_w) :
			x(p_x), y(p_y), z(p_z), w(p_w) {}
	// Each component converted to the nearest float.
	constexpr explicit Vector4(const Vector4i &p_v) :
			x(real_t(p_v.x)), y(real_t(p_v.y)), z(real_t(p_v.z)), w(real_t(p_v.w)) {}

	ZN_INLINE real_t &operator[](int p_axis) {
		switch (p_axis) {
			case AXIS_X:
				return x;
			case AXIS_Y:
				return y;
			case AXIS_Z:
				return z;
			default:
				return w;
		}
	}
	ZN_INLINE const real_t &operator[](int p_axis) const { return const_cast<Vector4 *>(this)->operator[](p_axis); }

	// Ties go to the earlier axis for the maximum and to the later axis for the minimum; a NaN
	// never replaces the candidate.
	int max_axis_index() const;
	int min_axis_index() const;

	Vector4 min(const Vector4 &p_v) const {
		return Vector4(x < p_v.x ? x : p_v.x, y < p_v.y ? y : p_v.y, z < p_v.z ? z : p_v.z, w < p_v.w ? w : p_v.w);
	}
	Vector4 minf(real_t p_s) const { return Vector4(x < p_s ? x : p_s, y < p_s ? y : p_s, z < p_s ? z : p_s, w < p_s ? w : p_s); }
	Vector4 max(const Vector4 &p_v) const {
		return Vector4(x > p_v.x ? x : p_v.x, y > p_v.y ? y : p_v.y, z > p_v.z ? z : p_v.z, w > p_v.w ? w : p_v.w);
	}
	Vector4 maxf(real_t p_s) const { return Vector4(x > p_s ? x : p_s, y > p_s ? y : p_s, z > p_s ? z : p_s, w > p_s ? w : p_s); }

	real_t length_squared() const { return x * x + y * y + z * z + w * w; }
	real_t length() const { return std::sqrt(length_squared()); }
	bool is_normalized() const { return Math::is_equal_approx(length_squared(), real_t(1), UNIT_LENGTH_EPSILON); }
	void normalize();
	Vector4 normalized() const;

	bool is_equal_approx(const Vector4 &p_v) const {
		return Math::is_equal_approx(x, p_v.x) && Math::is_equal_approx(y, p_v.y) && Math::is_equal_approx(z, p_v.z) && Math::is_equal_approx(w, p_v.w);
	}
	bool is_zero_approx() const { return Math::is_zero_approx(x) && Math::is_zero_approx(y) && Math::is_zero_approx(z) && Math::is_zero_approx(w); }
	bool is_finite() const { return Math::is_finite(x) && Math::is_finite(y) && Math::is_finite(z) && Math::is_finite(w); }
	// Equal, with NaN equal to NaN.
	bool is_same(const Vector4 &p_v) const {
		return Math::is_same(x, p_v.x) && Math::is_same(y, p_v.y) && Math::is_same(z, p_v.z) && Math::is_same(w, p_v.w);
	}

	real_t distance_to(const Vector4 &p_to) const { return (p_to - *this).length(); }
	real_t distance_squared_to(const Vector4 &p_to) const { return (p_to - *this).length_squared(); }
	// (to - this) normalised; the zero vector when both are equal.
	Vector4 direction_to(const Vector4 &p_to) const;
	real_t dot(const Vector4 &p_v) const { return x * p_v.x + y * p_v.y + z * p_v.z + w * p_v.w; }

	Vector4 abs() const { return Vector4(std::fabs(x), std::fabs(y), std::fabs(z), std::fabs(w)); }
	Vector4 sign() const { return Vector4(Math::sign(x), Math::sign(y), Math::sign(z), Math::sign(w)); }
	Vector4 floor() const { return Vector4(std::floor(x), std::floor(y), std::floor(z), std::floor(w)); }
	Vector4 ceil() const { return Vector4(std::ceil(x), std::ceil(y), std::ceil(z), std::ceil(w)); }
	Vector4 round() const { return Vector4(std::round(x), std::round(y), std::round(z), std::round(w)); }
	Vector4 lerp(const Vector4 &p_to, real_t p_weight) const {
		return Vector4(x + (p_to.x - x) * p_weight, y + (p_to.y - y) * p_weight, z + (p_to.z - z) * p_weight, w + (p_to.w - w) * p_weight);
	}
	Vector4 cubic_interpolate(const Vector4 &p_b, const Vector4 &p_pre_a, const Vector4 &p_post_b, real_t p_weight) const;
	Vector4 cubic_interpolate_in_time(const Vector4 &p_b, const Vector4 &p_pre_a, const Vector4 &p_post_b, real_t p_weight,
			real_t p_b_t, real_t p_pre_a_t, real_t p_post_b_t) const;

	// Remainders with the sign of the modulus, never -0.0.
	Vector4 posmod(real_t p_mod) const {
		return Vector4(Math::fposmod(x, p_mod), Math::fposmod(y, p_mod), Math::fposmod(z, p_mod), Math::fposmod(w, p_mod));
	}
	Vector4 posmodv(const Vector4 &p_modv) const {
		return Vector4(Math::fposmod(x, p_modv.x), Math::fposmod(y, p_modv.y), Math::fposmod(z, p_modv.z), Math::fposmod(w, p_modv.w));
	}
	void snap(const Vector4 &p_step) { *this = snapped(p_step); }
	void snapf(real_t p_step) { *this = snappedf(p_step); }
	Vector4 snapped(const Vector4 &p_step) const {
		return Vector4(Math::snapped_float(x, p_step.x), Math::snapped_float(y, p_step.y), Math::snapped_float(z, p_step.z), Math::snapped_float(w, p_step.w));
	}
	Vector4 snappedf(real_t p_step) const {
		return Vector4(Math::snapped_float(x, p_step), Math::snapped_float(y, p_step), Math::snapped_float(z, p_step), Math::snapped_float(w, p_step));
	}
	// The lower bound is tested first, so with min > max a value below min gives min; NaN stays.
	Vector4 clamp(const Vector4 &p_min, const Vector4 &p_max) const {
		return Vector4(CLAMP(x, p_min.x, p_max.x), CLAMP(y, p_min.y, p_max.y), CLAMP(z, p_min.z, p_max.z), CLAMP(w, p_min.w, p_max.w));
	}
	Vector4 clampf(real_t p_min, real_t p_max) const {
		return Vector4(CLAMP(x, p_min, p_max), CLAMP(y, p_min, p_max), CLAMP(z, p_min, p_max), CLAMP(w, p_min, p_max));
	}
	// Component-wise reciprocal; a zero component gives an infinity with the zero's sign.
	Vector4 inverse() const { return Vector4(1.0f / x, 1.0f / y, 1.0f / z, 1.0f / w); }

	constexpr Vector4 operator+(const Vector4 &p_v) const { return Vector4(x + p_v.x, y + p_v.y, z + p_v.z, w + p_v.w); }
	constexpr Vector4 operator-(const Vector4 &p_v) const { return Vector4(x - p_v.x, y - p_v.y, z - p_v.z, w - p_v.w); }
	constexpr Vector4 operator*(const Vector4 &p_v) const { return Vector4(x * p_v.x, y * p_v.y, z * p_v.z, w * p_v.w); }
	constexpr Vector4 operator/(const Vector4 &p_v) const { return Vector4(x / p_v.x, y / p_v.y, z / p_v.z, w / p_v.w); }
	constexpr Vector4 operator*(real_t p_s) const { return Vector4(x * p_s, y * p_s, z * p_s, w * p_s); }
	constexpr Vector4 operator/(real_t p_s) const { return Vector4(x / p_s, y / p_s, z / p_s, w / p_s); }
	constexpr Vector4 operator-() const { return Vector4(-x, -y, -z, -w); }
	constexpr Vector4 operator+() const { return *this; }

	Vector4 &operator+=(const Vector4 &p_v) { return *this = *this + p_v; }
	Vector4 &operator-=(const Vector4 &p_v) { return *this = *this - p_v; }
	Vector4 &operator*=(const Vector4 &p_v) { return *this = *this * p_v; }
	Vector4 &operator/=(const Vector4 &p_v) { return *this = *this / p_v; }
	Vector4 &operator*=(real_t p_s) { return *this = *this * p_s; }
	Vector4 &operator/=(real_t p_s) { return *this = *this / p_s; }

	// "(x, y, z, w)", integral components written with ".0".
	operator String() const;

	// Exact float equality in storage order: any NaN makes the values unequal, +0 equals -0.
	constexpr bool operator==(const Vector4 &p_v) const { return x == p_v.x && y == p_v.y && z == p_v.z && w == p_v.w; }
	constexpr bool operator!=(const Vector4 &p_v) const { return !(*this == p_v); }
	// Lexicographic over x, y, z, w; a NaN in the deciding component gives false.
	constexpr bool operator<(const Vector4 &p_v) const {
		return x == p_v.x ? (y == p_v.y ? (z == p_v.z ? w < p_v.w : z < p_v.z) : y < p_v.y) : x < p_v.x;
	}
	constexpr bool operator<=(const Vector4 &p_v) const {
		return x == p_v.x ? (y == p_v.y ? (z == p_v.z ? w <= p_v.w : z < p_v.z) : y < p_v.y) : x < p_v.x;
	}
	constexpr bool operator>(const Vector4 &p_v) const {
		return x == p_v.x ? (y == p_v.y ? (z == p_v.z ? w > p_v.w : z > p_v.z) : y > p_v.y) : x > p_v.x;
	}
	constexpr bool operator>=(const Vector4 &p_v) const {
		return x == p_v.x ? (y == p_v.y ? (z == p_v.z ? w >= p_v.w : z > p_v.z) : y > p_v.y) : x > p_v.x;
	}
};

constexpr Vector4 operator*(real_t p_s, const Vector4 &p_v) {
	return p_v * p_s;
}
