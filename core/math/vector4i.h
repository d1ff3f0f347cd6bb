// The 4D integer vector: four signed 32-bit components.
// Arithmetic wraps modulo 2^32 and never traps; squared lengths are formed in 64 bits.
#pragma once

#include "core/math/math_funcs.h"

// Holds four integers and works on them component by component. The arithmetic operators go
// through the wrapping and safe helpers of `Math`, and the compound assignments, the distances and
// the scalar-first product are built on those operators, so a change to an operator reaches its
// derived forms. The float vector's header includes this one, so `Vector4` is only declared here
// and the conversion from it is defined in the source file.
struct Vector4;
class String;

struct Vector4i {
	// The values 0 to 3 are the indices `operator[]` accepts and the axis queries return, so their
	// order must match the switch below.
	enum Axis : int {
		AXIS_X,
		AXIS_Y,
		AXIS_Z,
		AXIS_W,
	};

	int32_t x = 0;
	int32_t y = 0;
	int32_t z = 0;
	int32_t w = 0;

	constexpr Vector4i() = default;
	constexpr Vector4i(int32_t p_x, int32_t p_y, int32_t p_z, int32_t p_w) :
			x(p_x), y(p_y), z(p_z), w(p_w) {}
	// Each component truncated toward zero; NaN becomes 0 and out-of-range values saturate.
	explicit Vector4i(const Vector4 &p_vector);

	ZN_INLINE int32_t &operator[](int p_axis) {
		switch (p_axis) {
			case AXIS_X:
				return x;
			case AXIS_Y:
				return y;
			case AXIS_Z:
				return z;
			// Index 3 lands here, as does any value outside 0 to 3.
			default:
				return w;
		}
	}
	// Reuses the switch of the mutable overload. The cast is harmless on a const object because
	// nothing is written and the result is handed out as const.
	ZN_INLINE const int32_t &operator[](int p_axis) const { return const_cast<Vector4i *>(this)->operator[](p_axis); }

	// Ties go to the earlier axis for the maximum and to the later axis for the minimum.
	int max_axis_index() const;
	int min_axis_index() const;

	// The result can mix both inputs: (1, 9, 0, 4) and (3, 2, 0, 5) give (1, 2, 0, 4).
	Vector4i min(const Vector4i &p_v) const { return Vector4i(MIN(x, p_v.x), MIN(y, p_v.y), MIN(z, p_v.z), MIN(w, p_v.w)); }
	Vector4i mini(int32_t p_s) const { return Vector4i(MIN(x, p_s), MIN(y, p_s), MIN(z, p_s), MIN(w, p_s)); }
	Vector4i max(const Vector4i &p_v) const { return Vector4i(MAX(x, p_v.x), MAX(y, p_v.y), MAX(z, p_v.z), MAX(w, p_v.w)); }
	Vector4i maxi(int32_t p_s) const { return Vector4i(MAX(x, p_s), MAX(y, p_s), MAX(z, p_s), MAX(w, p_s)); }

	// Squares of the widened components summed in 64 bits; sums beyond the signed range wrap,
	// and `length` is computed without wrapping instead.
	int64_t length_squared() const {
		// A single square is at most 2^62 and fits a signed 64-bit value, but two of them already
		// reach 2^63. Adding as unsigned keeps that overflow defined, where a signed sum would be
		// undefined behaviour.
		return int64_t(uint64_t(int64_t(x) * x) + uint64_t(int64_t(y) * y) + uint64_t(int64_t(z) * z) + uint64_t(int64_t(w) * w));
	}
	double length() const {
		// Each pair sums to at most 2^63, so neither partial sum can wrap and only adding the two
		// needs a check.
		const uint64_t first = uint64_t(int64_t(x) * x) + uint64_t(int64_t(y) * y);
		const uint64_t second = uint64_t(int64_t(z) * z) + uint64_t(int64_t(w) * w);
		// Rearranged so that the test itself cannot overflow. With both pairs at 2^63 the right
		// side is 2^63 - 1, and the sum is formed in double, giving a length of 2^32.
		if (first > UINT64_MAX - second) {
			return std::sqrt(double(first) + double(second)); // Only when all four are -2^31.
		}
		return std::sqrt(double(first + second));
	}
	// The difference comes from the wrapping `operator-`, so the true distance needs every
	// component difference to fit in 32 signed bits.
	int64_t distance_squared_to(const Vector4i &p_to) const { return (p_to - *this).length_squared(); }
	double distance_to(const Vector4i &p_to) const { return (p_to - *this).length(); }

	Vector4i abs() const { return Vector4i(Math::abs(x), Math::abs(y), Math::abs(z), Math::abs(w)); }
	Vector4i sign() const { return Vector4i(SIGN(x), SIGN(y), SIGN(z), SIGN(w)); }
	// The lower bound is tested first, so with min > max a value below min gives min.
	Vector4i clamp(const Vector4i &p_min, const Vector4i &p_max) const {
		// With min 5 and max 2, a value of 3 gives 5, while 7 passes the lower test and gives 2.
		return Vector4i(CLAMP(x, p_min.x, p_max.x), CLAMP(y, p_min.y, p_max.y), CLAMP(z, p_min.z, p_max.z), CLAMP(w, p_min.w, p_max.w));
	}
	Vector4i clampi(int32_t p_min, int32_t p_max) const {
		return Vector4i(CLAMP(x, p_min, p_max), CLAMP(y, p_min, p_max), CLAMP(z, p_min, p_max), CLAMP(w, p_min, p_max));
	}
	// Snapped in double precision, then truncated back to 32 bits; a zero step leaves a component.
	Vector4i snapped(const Vector4i &p_step) const {
		return Vector4i(Math::snapped_int32(x, p_step.x), Math::snapped_int32(y, p_step.y), Math::snapped_int32(z, p_step.z), Math::snapped_int32(w, p_step.w));
	}
	Vector4i snappedi(int32_t p_step) const {
		return Vector4i(Math::snapped_int32(x, p_step), Math::snapped_int32(y, p_step), Math::snapped_int32(z, p_step), Math::snapped_int32(w, p_step));
	}

	constexpr Vector4i operator+(const Vector4i &p_v) const {
		// 2147483647 + 1 gives -2147483648. A plain signed addition would be undefined there, and
		// would not compile in a constant expression.
		return Vector4i(Math::wrapping_add(x, p_v.x), Math::wrapping_add(y, p_v.y), Math::wrapping_add(z, p_v.z), Math::wrapping_add(w, p_v.w));
	}
	constexpr Vector4i operator-(const Vector4i &p_v) const {
		return Vector4i(Math::wrapping_sub(x, p_v.x), Math::wrapping_sub(y, p_v.y), Math::wrapping_sub(z, p_v.z), Math::wrapping_sub(w, p_v.w));
	}
	constexpr Vector4i operator*(const Vector4i &p_v) const {
		return Vector4i(Math::wrapping_mul(x, p_v.x), Math::wrapping_mul(y, p_v.y), Math::wrapping_mul(z, p_v.z), Math::wrapping_mul(w, p_v.w));
	}
	constexpr Vector4i operator/(const Vector4i &p_v) const {
		// Plain integer division is undefined for a zero divisor and for -2147483648 / -1, so each
		// component goes through the helper.
		return Vector4i(Math::safe_div(x, p_v.x), Math::safe_div(y, p_v.y), Math::safe_div(z, p_v.z), Math::safe_div(w, p_v.w));
	}
	constexpr Vector4i operator%(const Vector4i &p_v) const {
		// The remainder has the same two special cases as the division.
		return Vector4i(Math::safe_mod(x, p_v.x), Math::safe_mod(y, p_v.y), Math::safe_mod(z, p_v.z), Math::safe_mod(w, p_v.w));
	}
	constexpr Vector4i operator*(int32_t p_s) const {
		return Vector4i(Math::wrapping_mul(x, p_s), Math::wrapping_mul(y, p_s), Math::wrapping_mul(z, p_s), Math::wrapping_mul(w, p_s));
	}
	constexpr Vector4i operator/(int32_t p_s) const {
		return Vector4i(Math::safe_div(x, p_s), Math::safe_div(y, p_s), Math::safe_div(z, p_s), Math::safe_div(w, p_s));
	}
	constexpr Vector4i operator%(int32_t p_s) const {
		return Vector4i(Math::safe_mod(x, p_s), Math::safe_mod(y, p_s), Math::safe_mod(z, p_s), Math::safe_mod(w, p_s));
	}
	constexpr Vector4i operator-() const {
		// -2147483648 has no positive counterpart in 32 bits and wraps back to itself.
		return Vector4i(Math::wrapping_neg(x), Math::wrapping_neg(y), Math::wrapping_neg(z), Math::wrapping_neg(w));
	}

	// The full result is built before it is assigned, so an operand that aliases this vector, as
	// in `v *= v`, is read unchanged.
	Vector4i &operator+=(const Vector4i &p_v) { return *this = *this + p_v; }
	Vector4i &operator-=(const Vector4i &p_v) { return *this = *this - p_v; }
	Vector4i &operator*=(const Vector4i &p_v) { return *this = *this * p_v; }
	Vector4i &operator/=(const Vector4i &p_v) { return *this = *this / p_v; }
	Vector4i &operator%=(const Vector4i &p_v) { return *this = *this % p_v; }
	// The scalar is taken by value, so `v *= v.x` multiplies all four components by the old x.
	Vector4i &operator*=(int32_t p_s) { return *this = *this * p_s; }
	Vector4i &operator/=(int32_t p_s) { return *this = *this / p_s; }
	Vector4i &operator%=(int32_t p_s) { return *this = *this % p_s; }

	// "(x, y, z, w)" in decimal.
	operator String() const;

	constexpr bool operator==(const Vector4i &p_v) const { return x == p_v.x && y == p_v.y && z == p_v.z && w == p_v.w; }
	constexpr bool operator!=(const Vector4i &p_v) const { return !(*this == p_v); }
	// Lexicographic over x, y, z, w.
	constexpr bool operator<(const Vector4i &p_v) const {
		// The first differing component decides: (1, 5, 0, 0) is less than (1, 7, -3, 0) because 5
		// < 7, and z is not looked at.
		return x == p_v.x ? (y == p_v.y ? (z == p_v.z ? w < p_v.w : z < p_v.z) : y < p_v.y) : x < p_v.x;
	}
	constexpr bool operator<=(const Vector4i &p_v) const {
		// Only w needs `<=`, since the earlier comparisons are reached only when those components
		// differ.
		return x == p_v.x ? (y == p_v.y ? (z == p_v.z ? w <= p_v.w : z < p_v.z) : y < p_v.y) : x < p_v.x;
	}
	constexpr bool operator>(const Vector4i &p_v) const {
		return x == p_v.x ? (y == p_v.y ? (z == p_v.z ? w > p_v.w : z > p_v.z) : y > p_v.y) : x > p_v.x;
	}
	constexpr bool operator>=(const Vector4i &p_v) const {
		return x == p_v.x ? (y == p_v.y ? (z == p_v.z ? w >= p_v.w : z > p_v.z) : y > p_v.y) : x > p_v.x;
	}
};

constexpr Vector4i operator*(int32_t p_s, const Vector4i &p_v) {
	// Swapping the operands is exact, as multiplication modulo 2^32 is commutative.
	return p_v * p_s;
}
