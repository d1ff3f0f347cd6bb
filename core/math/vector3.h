// The 3D float vector: three 32-bit float components. Normalising a zero or non-finite vector
// gives the zero vector; approximate comparison follows the shared scalar rule per component.
#pragma once

#include "core/math/math_funcs.h"
#include "core/math/vector2.h"
#include "core/math/vector3i.h"

struct Basis;
class String;

struct Vector3 {
	enum Axis : int {
		AXIS_X,
		AXIS_Y,
		AXIS_Z,
	};

	real_t x = 0;
	real_t y = 0;
	real_t z = 0;

	constexpr Vector3() = default;
	constexpr Vector3(real_t p_x, real_t p_y, real_t p_z) :
			x(p_x), y(p_y), z(p_z) {}
	constexpr explicit Vector3(const Vector3i &p_v) :
			x(real_t(p_v.x)), y(real_t(p_v.y)), z(real_t(p_v.z)) {}

	ZN_INLINE real_t &operator[](int p_axis) { return p_axis == AXIS_X ? x : (p_axis == AXIS_Y ? y : z); }
	ZN_INLINE const real_t &operator[](int p_axis) const { return p_axis == AXIS_X ? x : (p_axis == AXIS_Y ? y : z); }

	// Ties go to the earlier axis for the maximum and to the later axis for the minimum; a
	// comparison with NaN counts as false.
	int max_axis_index() const { return x < y ? (y < z ? AXIS_Z : AXIS_Y) : (x < z ? AXIS_Z : AXIS_X); }
	int min_axis_index() const { return x < y ? (x < z ? AXIS_X : AXIS_Z) : (y < z ? AXIS_Y : AXIS_Z); }

	void zero() { x = y = z = 0; }

	real_t length() const { return std::sqrt(x * x + y * y + z * z); }
	real_t length_squared() const { return x * x + y * y + z * z; }

	void normalize();
	Vector3 normalized() const;
	bool is_normalized() const { return Math::is_equal_approx(length_squared(), real_t(1), UNIT_LENGTH_EPSILON); }
	// Component-wise reciprocal; a zero component gives an infinity.
	Vector3 inverse() const { return Vector3(1.0f / x, 1.0f / y, 1.0f / z); }
	Vector3 limit_length(real_t p_len = 1.0) const;

	// Component-wise; a NaN on either side gives the argument's component.
	Vector3 min(const Vector3 &p_v) const { return Vector3(x < p_v.x ? x : p_v.x, y < p_v.y ? y : p_v.y, z < p_v.z ? z : p_v.z); }
	Vector3 minf(real_t p_s) const { return Vector3(x < p_s ? x : p_s, y < p_s ? y : p_s, z < p_s ? z : p_s); }
	Vector3 max(const Vector3 &p_v) const { return Vector3(x > p_v.x ? x : p_v.x, y > p_v.y ? y : p_v.y, z > p_v.z ? z : p_v.z); }
	Vector3 maxf(real_t p_s) const { return Vector3(x > p_s ? x : p_s, y > p_s ? y : p_s, z > p_s ? z : p_s); }

	void snap(const Vector3 &p_step) { *this = snapped(p_step); }
	void snapf(real_t p_step) { *this = snappedf(p_step); }
	Vector3 snapped(const Vector3 &p_step) const {
		return Vector3(Math::snapped_float(x, p_step.x), Math::snapped_float(y, p_step.y), Math::snapped_float(z, p_step.z));
	}
	Vector3 snappedf(real_t p_step) const {
		return Vector3(Math::snapped_float(x, p_step), Math::snapped_float(y, p_step), Math::snapped_float(z, p_step));
	}

	// Rotation about an axis by the axis-angle matrix; the axis is not checked for unit length.
	void rotate(const Vector3 &p_axis, real_t p_angle) { *this = rotated(p_axis, p_angle); }
	Vector3 rotated(const Vector3 &p_axis, real_t p_angle) const;

	Vector3 lerp(const Vector3 &p_to, real_t p_weight) const {
		return Vector3(x + (p_to.x - x) * p_weight, y + (p_to.y - y) * p_weight, z + (p_to.z - z) * p_weight);
	}
	Vector3 slerp(const Vector3 &p_to, real_t p_weight) const;
	Vector3 cubic_interpolate(const Vector3 &p_b, const Vector3 &p_pre_a, const Vector3 &p_post_b, real_t p_weight) const;
	Vector3 cubic_interpolate_in_time(const Vector3 &p_b, const Vector3 &p_pre_a, const Vector3 &p_post_b, real_t p_weight,
			real_t p_b_t, real_t p_pre_a_t, real_t p_post_b_t) const;
	Vector3 bezier_interpolate(const Vector3 &p_control_1, const Vector3 &p_control_2, const Vector3 &p_end, real_t p_t) const;
	Vector3 bezier_derivative(const Vector3 &p_control_1, const Vector3 &p_control_2, const Vector3 &p_end, real_t p_t) const;
	// Steps toward p_to; within the delta (or within 1e-5) the result is p_to exactly.
	Vector3 move_toward(const Vector3 &p_to, real_t p_delta) const;

	// Octahedral mapping of a unit vector to [0, 1]^2 and back.
	Vector2 octahedron_encode() const;
	static Vector3 octahedron_decode(const Vector2 &p_oct);
	// The same with the sign of a tangent's bitangent folded into the second coordinate.
	Vector2 octahedron_tangent_encode(float p_sign) const;
	static Vector3 octahedron_tangent_decode(const Vector2 &p_oct, float *r_sign);

	Vector3 cross(const Vector3 &p_with) const {
		return Vector3(y * p_with.z - z * p_with.y, z * p_with.x - x * p_with.z, x * p_with.y - y * p_with.x);
	}
	real_t dot(const Vector3 &p_with) const { return x * p_with.x + y * p_with.y + z * p_with.z; }
	// The basis whose row i, column j is this[i] * with[j] (defined with `Basis`).
	Basis outer(const Vector3 &p_with) const;

	Vector3 abs() const { return Vector3(std::fabs(x), std::fabs(y), std::fabs(z)); }
	Vector3 floor() const { return Vector3(std::floor(x), std::floor(y), std::floor(z)); }
	Vector3 sign() const { return Vector3(Math::sign(x), Math::sign(y), Math::sign(z)); }
	Vector3 ceil() const { return Vector3(std::ceil(x), std::ceil(y), std::ceil(z)); }
	Vector3 round() const { return Vector3(std::round(x), std::round(y), std::round(z)); }
	// The lower bound is tested first, so with min > max a value below min gives min; NaN stays.
	Vector3 clamp(const Vector3 &p_min, const Vector3 &p_max) const {
		return Vector3(CLAMP(x, p_min.x, p_max.x), CLAMP(y, p_min.y, p_max.y), CLAMP(z, p_min.z, p_max.z));
	}
	Vector3 clampf(real_t p_min, real_t p_max) const { return Vector3(CLAMP(x, p_min, p_max), CLAMP(y, p_min, p_max), CLAMP(z, p_min, p_max)); }

	real_t distance_to(const Vector3 &p_to) const { return (p_to - *this).length(); }
	real_t distance_squared_to(const Vector3 &p_to) const { return (p_to - *this).length_squared(); }

	// Remainders with the sign of the modulus, never -0.0.
	Vector3 posmod(real_t p_mod) const { return Vector3(Math::fposmod(x, p_mod), Math::fposmod(y, p_mod), Math::fposmod(z, p_mod)); }
	Vector3 posmodv(const Vector3 &p_modv) const {
		return Vector3(Math::fposmod(x, p_modv.x), Math::fposmod(y, p_modv.y), Math::fposmod(z, p_modv.z));
	}
	// Projection onto p_to; onto the zero vector it gives NaN.
	Vector3 project(const Vector3 &p_to) const { return p_to * (dot(p_to) / p_to.length_squared()); }

	// Unsigned angle in [0, pi]; the signed form takes its sign from the axis.
	real_t angle_to(const Vector3 &p_to) const { return std::atan2(cross(p_to).length(), dot(p_to)); }
	real_t signed_angle_to(const Vector3 &p_to, const Vector3 &p_axis) const;
	// (to - this) normalised; the zero vector when both are equal.
	Vector3 direction_to(const Vector3 &p_to) const;

	Vector3 slide(const Vector3 &p_normal) const { return *this - p_normal * dot(p_normal); }
	Vector3 bounce(const Vector3 &p_normal) const { return -reflect(p_normal); }
	Vector3 reflect(const Vector3 &p_normal) const { return p_normal * (real_t(2.0) * dot(p_normal)) - *this; }

	bool is_equal_approx(const Vector3 &p_v) const {
		return Math::is_equal_approx(x, p_v.x) && Math::is_equal_approx(y, p_v.y) && Math::is_equal_approx(z, p_v.z);
	}
	bool is_zero_approx() const { return Math::is_zero_approx(x) && Math::is_zero_approx(y) && Math::is_zero_approx(z); }
	bool is_finite() const { return Math::is_finite(x) && Math::is_finite(y) && Math::is_finite(z); }
	// Equal, with NaN equal to NaN.
	bool is_same(const Vector3 &p_v) const { return Math::is_same(x, p_v.x) && Math::is_same(y, p_v.y) && Math::is_same(z, p_v.z); }

	// A unit vector perpendicular to this one; the zero vector reports and gives (0, 0, 0).
	Vector3 get_any_perpendicular() const;

	constexpr Vector3 operator+(const Vector3 &p_v) const { return Vector3(x + p_v.x, y + p_v.y, z + p_v.z); }
	constexpr Vector3 operator-(const Vector3 &p_v) const { return Vector3(x - p_v.x, y - p_v.y, z - p_v.z); }
	constexpr Vector3 operator*(const Vector3 &p_v) const { return Vector3(x * p_v.x, y * p_v.y, z * p_v.z); }
	constexpr Vector3 operator/(const Vector3 &p_v) const { return Vector3(x / p_v.x, y / p_v.y, z / p_v.z); }
	constexpr Vector3 operator*(real_t p_s) const { return Vector3(x * p_s, y * p_s, z * p_s); }
	constexpr Vector3 operator/(real_t p_s) const { return Vector3(x / p_s, y / p_s, z / p_s); }
	constexpr Vector3 operator-() const { return Vector3(-x, -y, -z); }
	constexpr Vector3 operator+() const { return *this; }

	Vector3 &operator+=(const Vector3 &p_v) { return *this = *this + p_v; }
	Vector3 &operator-=(const Vector3 &p_v) { return *this = *this - p_v; }
	Vector3 &operator*=(const Vector3 &p_v) { return *this = *this * p_v; }
	Vector3 &operator/=(const Vector3 &p_v) { return *this = *this / p_v; }
	Vector3 &operator*=(real_t p_s) { return *this = *this * p_s; }
	Vector3 &operator/=(real_t p_s) { return *this = *this / p_s; }

	// "(x, y, z)", integral components written with ".0".
	operator String() const;

	// Exact float equality: any NaN makes the values unequal, +0 equals -0.
	constexpr bool operator==(const Vector3 &p_v) const { return x == p_v.x && y == p_v.y && z == p_v.z; }
	constexpr bool operator!=(const Vector3 &p_v) const { return !(*this == p_v); }
	// Lexicographic over x, y, z; a NaN in the deciding component gives false.
	constexpr bool operator<(const Vector3 &p_v) const { return x == p_v.x ? (y == p_v.y ? z < p_v.z : y < p_v.y) : x < p_v.x; }
	constexpr bool operator<=(const Vector3 &p_v) const { return x == p_v.x ? (y == p_v.y ? z <= p_v.z : y < p_v.y) : x < p_v.x; }
	constexpr bool operator>(const Vector3 &p_v) const { return x == p_v.x ? (y == p_v.y ? z > p_v.z : y > p_v.y) : x > p_v.x; }
	constexpr bool operator>=(const Vector3 &p_v) const { return x == p_v.x ? (y == p_v.y ? z >= p_v.z : y > p_v.y) : x > p_v.x; }

	// Key hash of the hash containers: normalised Murmur3 steps over the components (both
	// zeros alike, every NaN alike), then the finaliser.
	uint32_t hash() const;
};

constexpr Vector3 operator*(real_t p_s, const Vector3 &p_v) {
	return p_v * p_s;
}

// Vector3 keys of the hash containers match component by component with NaN equal to NaN,
// as they hash.
template <typename T>
struct HashMapComparatorDefault;
template <>
struct HashMapComparatorDefault<Vector3> {
	static bool compare(const Vector3 &p_lhs, const Vector3 &p_rhs) { return p_lhs.is_same(p_rhs); }
};
