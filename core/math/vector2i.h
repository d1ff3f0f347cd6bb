// The 2D integer vector: two signed 32-bit components (grid cells, pixel sizes).
// Arithmetic wraps modulo 2^32 and never traps; squared lengths are formed in 64 bits.
#pragma once

#include "core/math/math_funcs.h"

struct Vector2;
class String;

struct Vector2i {
	enum Axis : int {
		AXIS_X,
		AXIS_Y,
	};

	int32_t x = 0;
	int32_t y = 0;

	constexpr Vector2i() = default;
	constexpr Vector2i(int32_t p_x, int32_t p_y) :
			x(p_x), y(p_y) {}
	// Each component truncated toward zero; NaN becomes 0 and out-of-range values saturate.
	explicit Vector2i(const Vector2 &p_vector);

	ZN_INLINE int32_t &operator[](int p_axis) { return p_axis == AXIS_X ? x : y; }
	ZN_INLINE const int32_t &operator[](int p_axis) const { return p_axis == AXIS_X ? x : y; }

	// Ties go to x for the maximum and to y for the minimum.
	int max_axis_index() const { return x < y ? AXIS_Y : AXIS_X; }
	int min_axis_index() const { return x < y ? AXIS_X : AXIS_Y; }

	Vector2i min(const Vector2i &p_other) const { return Vector2i(MIN(x, p_other.x), MIN(y, p_other.y)); }
	Vector2i mini(int32_t p_scalar) const { return Vector2i(MIN(x, p_scalar), MIN(y, p_scalar)); }
	Vector2i max(const Vector2i &p_other) const { return Vector2i(MAX(x, p_other.x), MAX(y, p_other.y)); }
	Vector2i maxi(int32_t p_scalar) const { return Vector2i(MAX(x, p_scalar), MAX(y, p_scalar)); }

	// Squares of the widened components summed in 64 bits; the one sum beyond the signed range
	// (both components -2^31) wraps, and `length` is computed from the unsigned sum instead.
	int64_t length_squared() const { return int64_t(unsigned_length_squared()); }
	double length() const { return std::sqrt(double(unsigned_length_squared())); }
	uint64_t unsigned_length_squared() const { return uint64_t(int64_t(x) * x) + uint64_t(int64_t(y) * y); }
	int64_t distance_squared_to(const Vector2i &p_to) const { return (p_to - *this).length_squared(); }
	double distance_to(const Vector2i &p_to) const { return (p_to - *this).length(); }

	real_t aspect() const { return real_t(x) / real_t(y); }
	Vector2i sign() const { return Vector2i(SIGN(x), SIGN(y)); }
	Vector2i abs() const { return Vector2i(Math::abs(x), Math::abs(y)); }
	// The lower bound is tested first, so with min > max a value below min gives min.
	Vector2i clamp(const Vector2i &p_min, const Vector2i &p_max) const;
	Vector2i clampi(int32_t p_min, int32_t p_max) const;
	// Snapped in double precision, then truncated back to 32 bits; a zero step leaves a component.
	Vector2i snapped(const Vector2i &p_step) const;
	Vector2i snappedi(int32_t p_step) const;

	constexpr Vector2i operator+(const Vector2i &p_v) const { return Vector2i(Math::wrapping_add(x, p_v.x), Math::wrapping_add(y, p_v.y)); }
	constexpr Vector2i operator-(const Vector2i &p_v) const { return Vector2i(Math::wrapping_sub(x, p_v.x), Math::wrapping_sub(y, p_v.y)); }
	constexpr Vector2i operator*(const Vector2i &p_v) const { return Vector2i(Math::wrapping_mul(x, p_v.x), Math::wrapping_mul(y, p_v.y)); }
	constexpr Vector2i operator/(const Vector2i &p_v) const { return Vector2i(Math::safe_div(x, p_v.x), Math::safe_div(y, p_v.y)); }
	constexpr Vector2i operator%(const Vector2i &p_v) const { return Vector2i(Math::safe_mod(x, p_v.x), Math::safe_mod(y, p_v.y)); }
	constexpr Vector2i operator*(int32_t p_s) const { return Vector2i(Math::wrapping_mul(x, p_s), Math::wrapping_mul(y, p_s)); }
	constexpr Vector2i operator/(int32_t p_s) const { return Vector2i(Math::safe_div(x, p_s), Math::safe_div(y, p_s)); }
	constexpr Vector2i operator%(int32_t p_s) const { return Vector2i(Math::safe_mod(x, p_s), Math::safe_mod(y, p_s)); }
	constexpr Vector2i operator-() const { return Vector2i(Math::wrapping_neg(x), Math::wrapping_neg(y)); }

	Vector2i &operator+=(const Vector2i &p_v) { return *this = *this + p_v; }
	Vector2i &operator-=(const Vector2i &p_v) { return *this = *this - p_v; }
	Vector2i &operator*=(const Vector2i &p_v) { return *this = *this * p_v; }
	Vector2i &operator/=(const Vector2i &p_v) { return *this = *this / p_v; }
	Vector2i &operator%=(const Vector2i &p_v) { return *this = *this % p_v; }
	Vector2i &operator*=(int32_t p_s) { return *this = *this * p_s; }
	Vector2i &operator/=(int32_t p_s) { return *this = *this / p_s; }
	Vector2i &operator%=(int32_t p_s) { return *this = *this % p_s; }

	// "(x, y)" in decimal.
	operator String() const;

	constexpr bool operator==(const Vector2i &p_v) const { return x == p_v.x && y == p_v.y; }
	constexpr bool operator!=(const Vector2i &p_v) const { return x != p_v.x || y != p_v.y; }
	// Lexicographic over x then y.
	constexpr bool operator<(const Vector2i &p_v) const { return x == p_v.x ? y < p_v.y : x < p_v.x; }
	constexpr bool operator<=(const Vector2i &p_v) const { return x == p_v.x ? y <= p_v.y : x < p_v.x; }
	constexpr bool operator>(const Vector2i &p_v) const { return x == p_v.x ? y > p_v.y : x > p_v.x; }
	constexpr bool operator>=(const Vector2i &p_v) const { return x == p_v.x ? y >= p_v.y : x > p_v.x; }

	// Key hash of the hash containers: Murmur3 steps over the components, then the finaliser.
	uint32_t hash() const;
};

constexpr Vector2i operator*(int32_t p_s, const Vector2i &p_v) {
	return p_v * p_s;
}

typedef Vector2i Size2i;
typedef Vector2i Point2i;
