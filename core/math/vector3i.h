// The 3D integer vector: three signed 32-bit components (voxel and grid coordinates).
// Arithmetic wraps modulo 2^32 and never traps; squared lengths are formed in 64 bits.
#pragma once

#include "core/math/math_funcs.h"

struct Vector3;
class String;

struct Vector3i {
	enum Axis : int {
		AXIS_X,
		AXIS_Y,
		AXIS_Z,
	};

	int32_t x = 0;
	int32_t y = 0;
	int32_t z = 0;

	constexpr Vector3i() = default;
	constexpr Vector3i(int32_t p_x, int32_t p_y, int32_t p_z) :
			x(p_x), y(p_y), z(p_z) {}
	// Each component truncated toward zero; NaN becomes 0 and out-of-range values saturate.
	explicit Vector3i(const Vector3 &p_vector);

	ZN_INLINE int32_t &operator[](int p_axis) { return p_axis == AXIS_X ? x : (p_axis == AXIS_Y ? y : z); }
	ZN_INLINE const int32_t &operator[](int p_axis) const { return p_axis == AXIS_X ? x : (p_axis == AXIS_Y ? y : z); }

	// Ties go to the earlier axis for the maximum and to the later axis for the minimum.
	int max_axis_index() const { return x < y ? (y < z ? AXIS_Z : AXIS_Y) : (x < z ? AXIS_Z : AXIS_X); }
	int min_axis_index() const { return x < y ? (x < z ? AXIS_X : AXIS_Z) : (y < z ? AXIS_Y : AXIS_Z); }

	Vector3i min(const Vector3i &p_v) const { return Vector3i(MIN(x, p_v.x), MIN(y, p_v.y), MIN(z, p_v.z)); }
	Vector3i mini(int32_t p_s) const { return Vector3i(MIN(x, p_s), MIN(y, p_s), MIN(z, p_s)); }
	Vector3i max(const Vector3i &p_v) const { return Vector3i(MAX(x, p_v.x), MAX(y, p_v.y), MAX(z, p_v.z)); }
	Vector3i maxi(int32_t p_s) const { return Vector3i(MAX(x, p_s), MAX(y, p_s), MAX(z, p_s)); }

	// Squares of the widened components summed in 64 bits; sums beyond the signed range wrap,
	// and `length` is computed from the unsigned sum instead (which cannot overflow).
	int64_t length_squared() const { return int64_t(unsigned_length_squared()); }
	double length() const { return std::sqrt(double(unsigned_length_squared())); }
	uint64_t unsigned_length_squared() const { return uint64_t(int64_t(x) * x) + uint64_t(int64_t(y) * y) + uint64_t(int64_t(z) * z); }
	int64_t distance_squared_to(const Vector3i &p_to) const { return (p_to - *this).length_squared(); }
	double distance_to(const Vector3i &p_to) const { return (p_to - *this).length(); }

	Vector3i abs() const { return Vector3i(Math::abs(x), Math::abs(y), Math::abs(z)); }
	Vector3i sign() const { return Vector3i(SIGN(x), SIGN(y), SIGN(z)); }
	// The lower bound is tested first, so with min > max a value below min gives min.
	Vector3i clamp(const Vector3i &p_min, const Vector3i &p_max) const {
		return Vector3i(CLAMP(x, p_min.x, p_max.x), CLAMP(y, p_min.y, p_max.y), CLAMP(z, p_min.z, p_max.z));
	}
	Vector3i clampi(int32_t p_min, int32_t p_max) const { return Vector3i(CLAMP(x, p_min, p_max), CLAMP(y, p_min, p_max), CLAMP(z, p_min, p_max)); }
	// Snapped in double precision, then truncated back to 32 bits; a zero step leaves a component.
	Vector3i snapped(const Vector3i &p_step) const {
		return Vector3i(Math::snapped_int32(x, p_step.x), Math::snapped_int32(y, p_step.y), Math::snapped_int32(z, p_step.z));
	}
	Vector3i snappedi(int32_t p_step) const {
		return Vector3i(Math::snapped_int32(x, p_step), Math::snapped_int32(y, p_step), Math::snapped_int32(z, p_step));
	}

	constexpr Vector3i operator+(const Vector3i &p_v) const { return Vector3i(Math::wrapping_add(x, p_v.x), Math::wrapping_add(y, p_v.y), Math::wrapping_add(z, p_v.z)); }
	constexpr Vector3i operator-(const Vector3i &p_v) const { return Vector3i(Math::wrapping_sub(x, p_v.x), Math::wrapping_sub(y, p_v.y), Math::wrapping_sub(z, p_v.z)); }
	constexpr Vector3i operator*(const Vector3i &p_v) const { return Vector3i(Math::wrapping_mul(x, p_v.x), Math::wrapping_mul(y, p_v.y), Math::wrapping_mul(z, p_v.z)); }
	constexpr Vector3i operator/(const Vector3i &p_v) const { return Vector3i(Math::safe_div(x, p_v.x), Math::safe_div(y, p_v.y), Math::safe_div(z, p_v.z)); }
	constexpr Vector3i operator%(const Vector3i &p_v) const { return Vector3i(Math::safe_mod(x, p_v.x), Math::safe_mod(y, p_v.y), Math::safe_mod(z, p_v.z)); }
	constexpr Vector3i operator*(int32_t p_s) const { return Vector3i(Math::wrapping_mul(x, p_s), Math::wrapping_mul(y, p_s), Math::wrapping_mul(z, p_s)); }
	constexpr Vector3i operator/(int32_t p_s) const { return Vector3i(Math::safe_div(x, p_s), Math::safe_div(y, p_s), Math::safe_div(z, p_s)); }
	constexpr Vector3i operator%(int32_t p_s) const { return Vector3i(Math::safe_mod(x, p_s), Math::safe_mod(y, p_s), Math::safe_mod(z, p_s)); }
	constexpr Vector3i operator-() const { return Vector3i(Math::wrapping_neg(x), Math::wrapping_neg(y), Math::wrapping_neg(z)); }

	Vector3i &operator+=(const Vector3i &p_v) { return *this = *this + p_v; }
	Vector3i &operator-=(const Vector3i &p_v) { return *this = *this - p_v; }
	Vector3i &operator*=(const Vector3i &p_v) { return *this = *this * p_v; }
	Vector3i &operator/=(const Vector3i &p_v) { return *this = *this / p_v; }
	Vector3i &operator%=(const Vector3i &p_v) { return *this = *this % p_v; }
	Vector3i &operator*=(int32_t p_s) { return *this = *this * p_s; }
	Vector3i &operator/=(int32_t p_s) { return *this = *this / p_s; }
	Vector3i &operator%=(int32_t p_s) { return *this = *this % p_s; }

	// "(x, y, z)" in decimal.
	operator String() const;

	constexpr bool operator==(const Vector3i &p_v) const { return x == p_v.x && y == p_v.y && z == p_v.z; }
	constexpr bool operator!=(const Vector3i &p_v) const { return !(*this == p_v); }
	// Lexicographic over x, y, z.
	constexpr bool operator<(const Vector3i &p_v) const { return x == p_v.x ? (y == p_v.y ? z < p_v.z : y < p_v.y) : x < p_v.x; }
	constexpr bool operator<=(const Vector3i &p_v) const { return x == p_v.x ? (y == p_v.y ? z <= p_v.z : y < p_v.y) : x < p_v.x; }
	constexpr bool operator>(const Vector3i &p_v) const { return x == p_v.x ? (y == p_v.y ? z > p_v.z : y > p_v.y) : x > p_v.x; }
	constexpr bool operator>=(const Vector3i &p_v) const { return x == p_v.x ? (y == p_v.y ? z >= p_v.z : y > p_v.y) : x > p_v.x; }

	// Key hash of the hash containers: Murmur3 steps over the components, then the finaliser.
	uint32_t hash() const;
};

constexpr Vector3i operator*(int32_t p_s, const Vector3i &p_v) {
	return p_v * p_s;
}
