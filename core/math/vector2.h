// The 2D float vector: two 32-bit float components. Normalising a zero or non-finite vector
// gives the zero vector; approximate comparison follows the shared scalar rule per component.
#pragma once

#include "core/math/math_funcs.h"
#include "core/math/vector2i.h"

class String;

struct Vector2 {
	enum Axis : int {
		AXIS_X,
		AXIS_Y,
	};

	real_t x = 0;
	real_t y = 0;

	constexpr Vector2() = default;
	constexpr Vector2(real_t p_x, real_t p_y) :
			x(p_x), y(p_y) {}
	constexpr explicit Vector2(const Vector2i &p_v) :
			x(real_t(p_v.x)), y(real_t(p_v.y)) {}

	ZN_INLINE real_t &operator[](int p_axis) { return p_axis == AXIS_X ? x : y; }
	ZN_INLINE const real_t &operator[](int p_axis) const { return p_axis == AXIS_X ? x : y; }

	// Ties (and NaN) give x for the maximum and y for the minimum.
	int max_axis_index() const { return x < y ? AXIS_Y : AXIS_X; }
	int min_axis_index() const { return x < y ? AXIS_X : AXIS_Y; }

	void normalize();
	Vector2 normalized() const;
	bool is_normalized() const { return Math::is_equal_approx(length_squared(), real_t(1), UNIT_LENGTH_EPSILON); }

	real_t length() const { return std::sqrt(x * x + y * y); }
	real_t length_squared() const { return x * x + y * y; }
	Vector2 limit_length(real_t p_len = 1.0) const;

	// Component-wise; a NaN on either side gives the argument's component.
	Vector2 min(const Vector2 &p_v) const { return Vector2(x < p_v.x ? x : p_v.x, y < p_v.y ? y : p_v.y); }
	Vector2 minf(real_t p_s) const { return Vector2(x < p_s ? x : p_s, y < p_s ? y : p_s); }
	Vector2 max(const Vector2 &p_v) const { return Vector2(x > p_v.x ? x : p_v.x, y > p_v.y ? y : p_v.y); }
	Vector2 maxf(real_t p_s) const { return Vector2(x > p_s ? x : p_s, y > p_s ? y : p_s); }

	real_t distance_to(const Vector2 &p_to) const { return std::sqrt((x - p_to.x) * (x - p_to.x) + (y - p_to.y) * (y - p_to.y)); }
	real_t distance_squared_to(const Vector2 &p_to) const { return (x - p_to.x) * (x - p_to.x) + (y - p_to.y) * (y - p_to.y); }
	real_t angle_to(const Vector2 &p_to) const { return std::atan2(cross(p_to), dot(p_to)); }
	real_t angle_to_point(const Vector2 &p_to) const { return std::atan2(p_to.y - y, p_to.x - x); }
	// (to - this) normalised; the zero vector when both are equal.
	Vector2 direction_to(const Vector2 &p_to) const;

	real_t dot(const Vector2 &p_other) const { return x * p_other.x + y * p_other.y; }
	real_t cross(const Vector2 &p_other) const { return x * p_other.y - y * p_other.x; }
	// Remainders with the sign of the modulus, never -0.0.
	Vector2 posmod(real_t p_mod) const { return Vector2(Math::fposmod(x, p_mod), Math::fposmod(y, p_mod)); }
	Vector2 posmodv(const Vector2 &p_modv) const { return Vector2(Math::fposmod(x, p_modv.x), Math::fposmod(y, p_modv.y)); }
	// Projection onto p_to; onto the zero vector it gives NaN.
	Vector2 project(const Vector2 &p_to) const { return p_to * (dot(p_to) / p_to.length_squared()); }

	Vector2 lerp(const Vector2 &p_to, real_t p_weight) const {
		return Vector2(x + (p_to.x - x) * p_weight, y + (p_to.y - y) * p_weight);
	}
	Vector2 slerp(const Vector2 &p_to, real_t p_weight) const;
	Vector2 cubic_interpolate(const Vector2 &p_b, const Vector2 &p_pre_a, const Vector2 &p_post_b, real_t p_weight) const;
	Vector2 cubic_interpolate_in_time(const Vector2 &p_b, const Vector2 &p_pre_a, const Vector2 &p_post_b, real_t p_weight,
			real_t p_b_t, real_t p_pre_a_t, real_t p_post_b_t) const;
	Vector2 bezier_interpolate(const Vector2 &p_control_1, const Vector2 &p_control_2, const Vector2 &p_end, real_t p_t) const;
	Vector2 bezier_derivative(const Vector2 &p_control_1, const Vector2 &p_control_2, const Vector2 &p_end, real_t p_t) const;
	// Steps toward p_to; within the delta (or within 1e-5) the result is p_to exactly.
	Vector2 move_toward(const Vector2 &p_to, real_t p_delta) const;

	Vector2 slide(const Vector2 &p_normal) const { return *this - p_normal * dot(p_normal); }
	Vector2 bounce(const Vector2 &p_normal) const { return -reflect(p_normal); }
	Vector2 reflect(const Vector2 &p_normal) const { return p_normal * (real_t(2.0) * dot(p_normal)) - *this; }

	bool is_equal_approx(const Vector2 &p_v) const { return Math::is_equal_approx(x, p_v.x) && Math::is_equal_approx(y, p_v.y); }
	bool is_zero_approx() const { return Math::is_zero_approx(x) && Math::is_zero_approx(y); }
	bool is_finite() const { return Math::is_finite(x) && Math::is_finite(y); }
	// Equal, with NaN equal to NaN.
	bool is_same(const Vector2 &p_v) const { return Math::is_same(x, p_v.x) && Math::is_same(y, p_v.y); }

	constexpr Vector2 operator+(const Vector2 &p_v) const { return Vector2(x + p_v.x, y + p_v.y); }
	constexpr Vector2 operator-(const Vector2 &p_v) const { return Vector2(x - p_v.x, y - p_v.y); }
	constexpr Vector2 operator*(const Vector2 &p_v) const { return Vector2(x * p_v.x, y * p_v.y); }
	constexpr Vector2 operator/(const Vector2 &p_v) const { return Vector2(x / p_v.x, y / p_v.y); }
	constexpr Vector2 operator*(real_t p_s) const { return Vector2(x * p_s, y * p_s); }
	constexpr Vector2 operator/(real_t p_s) const { return Vector2(x / p_s, y / p_s); }
	constexpr Vector2 operator-() const { return Vector2(-x, -y); }
	constexpr Vector2 operator+() const { return *this; }

	Vector2 &operator+=(const Vector2 &p_v) { return *this = *this + p_v; }
	Vector2 &operator-=(const Vector2 &p_v) { return *this = *this - p_v; }
	Vector2 &operator*=(const Vector2 &p_v) { return *this = *this * p_v; }
	Vector2 &operator/=(const Vector2 &p_v) { return *this = *this / p_v; }
	Vector2 &operator*=(real_t p_s) { return *this = *this * p_s; }
	Vector2 &operator/=(real_t p_s) { return *this = *this / p_s; }

	// "(x, y)", integral components written with ".0".
	operator String() const;

	// Exact float equality: any NaN makes the values unequal, +0 equals -0.
	constexpr bool operator==(const Vector2 &p_v) const { return x == p_v.x && y == p_v.y; }
	constexpr bool operator!=(const Vector2 &p_v) const { return !(*this == p_v); }
	// Lexicographic over x then y; a NaN in the deciding component gives false.
	constexpr bool operator<(const Vector2 &p_v) const { return x == p_v.x ? y < p_v.y : x < p_v.x; }
	constexpr bool operator<=(const Vector2 &p_v) const { return x == p_v.x ? y <= p_v.y : x < p_v.x; }
	constexpr bool operator>(const Vector2 &p_v) const { return x == p_v.x ? y > p_v.y : x > p_v.x; }
	constexpr bool operator>=(const Vector2 &p_v) const { return x == p_v.x ? y >= p_v.y : x > p_v.x; }

	real_t angle() const { return std::atan2(y, x); }
	static Vector2 from_angle(real_t p_angle) { return Vector2(std::cos(p_angle), std::sin(p_angle)); }

	Vector2 abs() const { return Vector2(std::fabs(x), std::fabs(y)); }
	Vector2 rotated(real_t p_by) const;
	Vector2 orthogonal() const { return Vector2(y, -x); }

	Vector2 sign() const { return Vector2(Math::sign(x), Math::sign(y)); }
	Vector2 floor() const { return Vector2(std::floor(x), std::floor(y)); }
	Vector2 ceil() const { return Vector2(std::ceil(x), std::ceil(y)); }
	Vector2 round() const { return Vector2(std::round(x), std::round(y)); }
	Vector2 snapped(const Vector2 &p_step) const { return Vector2(Math::snapped_float(x, p_step.x), Math::snapped_float(y, p_step.y)); }
	Vector2 snappedf(real_t p_step) const { return Vector2(Math::snapped_float(x, p_step), Math::snapped_float(y, p_step)); }
	// The lower bound is tested first, so with min > max a value below min gives min; NaN stays.
	Vector2 clamp(const Vector2 &p_min, const Vector2 &p_max) const { return Vector2(CLAMP(x, p_min.x, p_max.x), CLAMP(y, p_min.y, p_max.y)); }
	Vector2 clampf(real_t p_min, real_t p_max) const { return Vector2(CLAMP(x, p_min, p_max), CLAMP(y, p_min, p_max)); }
	// x / y, with no check for a zero y.
	real_t aspect() const { return x / y; }
};

constexpr Vector2 operator*(real_t p_s, const Vector2 &p_v) {
	return p_v * p_s;
}

typedef Vector2 Size2;
typedef Vector2 Point2;
