// The engine's scalar math: trigonometry with clamped domains, approximate comparison, rounding,
// snapping, modulo with the sign of the divisor, interpolation and easing curves, angle helpers,
// the defined float-to-integer conversion, and the random draws from the one global generator.
#pragma once

#include "core/math/math_defs.h"
#include "core/typedefs.h"

#include <cmath>
#include <cstdint>
#include <limits>

class RandomPCG;

namespace Math {

constexpr double PI = 3.1415926535897932384626433833;
constexpr double TAU = 6.2831853071795864769252867666;
constexpr double E = 2.7182818284590452353602874714;
constexpr double SQRT2 = 1.4142135623730950488016887242;
constexpr double SQRT12 = 0.7071067811865475244008443621048490;
constexpr double LN2 = 0.6931471805599453094172321215;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// ---- Elementary functions (double and float forms)

inline double sin(double p_x) { return std::sin(p_x); }
inline float sin(float p_x) { return std::sin(p_x); }
inline double cos(double p_x) { return std::cos(p_x); }
inline float cos(float p_x) { return std::cos(p_x); }
inline double tan(double p_x) { return std::tan(p_x); }
inline float tan(float p_x) { return std::tan(p_x); }
inline double sinh(double p_x) { return std::sinh(p_x); }
inline float sinh(float p_x) { return std::sinh(p_x); }
inline double cosh(double p_x) { return std::cosh(p_x); }
inline float cosh(float p_x) { return std::cosh(p_x); }
inline double tanh(double p_x) { return std::tanh(p_x); }
inline float tanh(float p_x) { return std::tanh(p_x); }
inline double sinc(double p_x) { return p_x == 0 ? 1 : std::sin(p_x) / p_x; }
inline float sinc(float p_x) { return p_x == 0 ? 1 : std::sin(p_x) / p_x; }

// Arc sine and cosine clamp their argument to [-1, 1] instead of returning NaN.
inline double asin(double p_x) { return p_x < -1 ? -PI / 2 : (p_x > 1 ? PI / 2 : std::asin(p_x)); }
inline float asin(float p_x) { return p_x < -1 ? float(-PI / 2) : (p_x > 1 ? float(PI / 2) : std::asin(p_x)); }
inline double acos(double p_x) { return p_x < -1 ? PI : (p_x > 1 ? 0 : std::acos(p_x)); }
inline float acos(float p_x) { return p_x < -1 ? float(PI) : (p_x > 1 ? 0.0f : std::acos(p_x)); }
inline double atan(double p_x) { return std::atan(p_x); }
inline float atan(float p_x) { return std::atan(p_x); }
inline double atan2(double p_y, double p_x) { return std::atan2(p_y, p_x); }
inline float atan2(float p_y, float p_x) { return std::atan2(p_y, p_x); }
inline double asinh(double p_x) { return std::asinh(p_x); }
inline float asinh(float p_x) { return std::asinh(p_x); }
// Below 1 the inverse hyperbolic cosine is 0; at or beyond +-1 the inverse tangent is infinite.
inline double acosh(double p_x) { return p_x < 1 ? 0 : std::acosh(p_x); }
inline float acosh(float p_x) { return p_x < 1 ? 0 : std::acosh(p_x); }
inline double atanh(double p_x) { return p_x <= -1 ? -INF : (p_x >= 1 ? INF : std::atanh(p_x)); }
inline float atanh(float p_x) { return p_x <= -1 ? -float(INF) : (p_x >= 1 ? float(INF) : std::atanh(p_x)); }

inline double sqrt(double p_x) { return std::sqrt(p_x); }
inline float sqrt(float p_x) { return std::sqrt(p_x); }
inline double fmod(double p_x, double p_y) { return std::fmod(p_x, p_y); }
inline float fmod(float p_x, float p_y) { return std::fmod(p_x, p_y); }
inline double modf(double p_x, double *r_y) { return std::modf(p_x, r_y); }
inline float modf(float p_x, float *r_y) { return std::modf(p_x, r_y); }
inline double floor(double p_x) { return std::floor(p_x); }
inline float floor(float p_x) { return std::floor(p_x); }
inline double ceil(double p_x) { return std::ceil(p_x); }
inline float ceil(float p_x) { return std::ceil(p_x); }
// Nearest integer, halves away from zero, the sign kept (-0.4 gives -0.0).
inline double round(double p_x) { return std::round(p_x); }
inline float round(float p_x) { return std::round(p_x); }
inline double trunc(double p_x) { return std::trunc(p_x); }
inline float trunc(float p_x) { return std::trunc(p_x); }
inline double pow(double p_x, double p_y) { return std::pow(p_x, p_y); }
inline float pow(float p_x, float p_y) { return std::pow(p_x, p_y); }
inline double log(double p_x) { return std::log(p_x); }
inline float log(float p_x) { return std::log(p_x); }
inline double log1p(double p_x) { return std::log1p(p_x); }
inline float log1p(float p_x) { return std::log1p(p_x); }
inline double log2(double p_x) { return std::log2(p_x); }
inline float log2(float p_x) { return std::log2(p_x); }
inline double log10(double p_x) { return std::log10(p_x); }
inline float log10(float p_x) { return std::log10(p_x); }
inline double exp(double p_x) { return std::exp(p_x); }
inline float exp(float p_x) { return std::exp(p_x); }

inline double abs(double p_x) { return std::fabs(p_x); }
inline float abs(float p_x) { return std::fabs(p_x); }
inline int8_t abs(int8_t p_x) { return p_x < 0 ? int8_t(-p_x) : p_x; }
inline int16_t abs(int16_t p_x) { return p_x < 0 ? int16_t(-p_x) : p_x; }
// The most negative value has no positive counterpart and is returned unchanged.
inline int32_t abs(int32_t p_x) { return p_x < 0 ? int32_t(0u - uint32_t(p_x)) : p_x; }
inline int64_t abs(int64_t p_x) { return p_x < 0 ? int64_t(0ull - uint64_t(p_x)) : p_x; }

// 1 when positive, -1 when negative, otherwise 0 (zero of either sign, and NaN).
inline double sign(double p_x) { return p_x > 0 ? 1.0 : (p_x < 0 ? -1.0 : 0.0); }
inline float sign(float p_x) { return p_x > 0 ? 1.0f : (p_x < 0 ? -1.0f : 0.0f); }
inline int32_t sign(int32_t p_x) { return p_x > 0 ? 1 : (p_x < 0 ? -1 : 0); }
inline int64_t sign(int64_t p_x) { return p_x > 0 ? 1 : (p_x < 0 ? -1 : 0); }

inline bool is_nan(double p_x) { return std::isnan(p_x); }
inline bool is_nan(float p_x) { return std::isnan(p_x); }
inline bool is_inf(double p_x) { return std::isinf(p_x); }
inline bool is_inf(float p_x) { return std::isinf(p_x); }
inline bool is_finite(double p_x) { return std::isfinite(p_x); }
inline bool is_finite(float p_x) { return std::isfinite(p_x); }

// ---- Approximate comparison
// a == b, or |a - b| below max(1e-5, |a| * 1e-5). The tolerance scales with the first operand
// only, so the test is not symmetric; a NaN is never approximately equal to anything.

inline bool is_equal_approx(float p_a, float p_b) {
	if (p_a == p_b) {
		return true;
	}
	float tolerance = APPROX_EPSILON * std::fabs(p_a);
	if (tolerance < APPROX_EPSILON) {
		tolerance = APPROX_EPSILON;
	}
	return std::fabs(p_a - p_b) < tolerance;
}
inline bool is_equal_approx(double p_a, double p_b) {
	if (p_a == p_b) {
		return true;
	}
	double tolerance = 0.00001 * std::fabs(p_a);
	if (tolerance < 0.00001) {
		tolerance = 0.00001;
	}
	return std::fabs(p_a - p_b) < tolerance;
}
inline bool is_equal_approx(float p_a, float p_b, float p_tolerance) {
	return p_a == p_b || std::fabs(p_a - p_b) < p_tolerance;
}
inline bool is_equal_approx(double p_a, double p_b, double p_tolerance) {
	return p_a == p_b || std::fabs(p_a - p_b) < p_tolerance;
}
inline bool is_zero_approx(float p_x) { return std::fabs(p_x) < APPROX_EPSILON; }
inline bool is_zero_approx(double p_x) { return std::fabs(p_x) < 0.00001; }
// Equal, or both NaN.
inline bool is_same(float p_a, float p_b) { return p_a == p_b || (std::isnan(p_a) && std::isnan(p_b)); }
inline bool is_same(double p_a, double p_b) { return p_a == p_b || (std::isnan(p_a) && std::isnan(p_b)); }

// ---- Modulo

// Remainder with the sign of the divisor; never -0.0 (a zero divisor gives NaN).
inline double fposmod(double p_x, double p_y) {
	double value = std::fmod(p_x, p_y);
	if ((value < 0 && p_y > 0) || (value > 0 && p_y < 0)) {
		value += p_y;
	}
	value += 0.0;
	return value;
}
inline float fposmod(float p_x, float p_y) {
	float value = std::fmod(p_x, p_y);
	if ((value < 0 && p_y > 0) || (value > 0 && p_y < 0)) {
		value += p_y;
	}
	value += 0.0f;
	return value;
}
// Integer remainder with the sign of the divisor. A zero divisor reports and gives 0.
int64_t posmod(int64_t p_x, int64_t p_y);

// ---- Float to integer
// C++ leaves the conversion of NaN and of out-of-range values undefined; these truncate toward
// zero, saturate at the limits of the target type and turn NaN into 0.

inline int32_t truncate_to_int32(double p_value) {
	if (!(p_value == p_value)) {
		return 0;
	}
	if (p_value >= 2147483647.0) {
		return INT32_MAX;
	}
	if (p_value <= -2147483648.0) {
		return INT32_MIN;
	}
	return int32_t(p_value);
}
inline int64_t truncate_to_int64(double p_value) {
	if (!(p_value == p_value)) {
		return 0;
	}
	if (p_value >= 9223372036854775808.0) {
		return INT64_MAX;
	}
	if (p_value <= -9223372036854775808.0) {
		return INT64_MIN;
	}
	return int64_t(p_value);
}

// ---- 32-bit integer arithmetic of the integer vectors
// Sums, differences and products wrap modulo 2^32. Quotients and remainders never trap: a zero
// divisor gives 0, the most negative value divided by -1 gives itself, and its remainder 0.

constexpr int32_t wrapping_add(int32_t p_a, int32_t p_b) { return int32_t(uint32_t(p_a) + uint32_t(p_b)); }
constexpr int32_t wrapping_sub(int32_t p_a, int32_t p_b) { return int32_t(uint32_t(p_a) - uint32_t(p_b)); }
constexpr int32_t wrapping_mul(int32_t p_a, int32_t p_b) { return int32_t(uint32_t(p_a) * uint32_t(p_b)); }
constexpr int32_t wrapping_neg(int32_t p_a) { return int32_t(0u - uint32_t(p_a)); }
constexpr int32_t safe_div(int32_t p_a, int32_t p_b) {
	if (p_b == 0) {
		return 0;
	}
	if (p_b == -1) {
		return wrapping_neg(p_a);
	}
	return p_a / p_b;
}
constexpr int32_t safe_mod(int32_t p_a, int32_t p_b) {
	if (p_b == 0 || p_b == -1) {
		return 0;
	}
	return p_a % p_b;
}

// ---- Snapping and decimals

// floor(value / step + 0.5) * step; a zero step (of either sign) leaves the value, a NaN step
// gives NaN.
inline double snapped(double p_value, double p_step) {
	if (p_step != 0) {
		p_value = std::floor(p_value / p_step + 0.5) * p_step;
	}
	return p_value;
}
// The component forms of the vectors: snapped in double precision, then narrowed back (the
// integer form truncates toward zero, saturating).
inline float snapped_float(float p_value, float p_step) { return float(snapped(double(p_value), double(p_step))); }
inline int32_t snapped_int32(int32_t p_value, int32_t p_step) { return truncate_to_int32(snapped(double(p_value), double(p_step))); }
// Number of decimals needed to write multiples of the step.
int step_decimals(double p_step);
// As step_decimals, but 16 for steps below 1e-13 (zero and negative steps included).
int range_step_decimals(double p_step);

// ---- Interpolation

inline double lerp(double p_from, double p_to, double p_weight) { return p_from + (p_to - p_from) * p_weight; }
inline float lerp(float p_from, float p_to, float p_weight) { return p_from + (p_to - p_from) * p_weight; }
// No guard against p_from == p_to.
inline double inverse_lerp(double p_from, double p_to, double p_value) { return (p_value - p_from) / (p_to - p_from); }
inline float inverse_lerp(float p_from, float p_to, float p_value) { return (p_value - p_from) / (p_to - p_from); }
inline double remap(double p_value, double p_istart, double p_istop, double p_ostart, double p_ostop) {
	return p_ostart + (p_ostop - p_ostart) * ((p_value - p_istart) / (p_istop - p_istart));
}
inline float remap(float p_value, float p_istart, float p_istop, float p_ostart, float p_ostop) {
	return p_ostart + (p_ostop - p_ostart) * ((p_value - p_istart) / (p_istop - p_istart));
}

// Catmull-Rom segment from p_from (weight 0) to p_to (weight 1) shaped by p_pre and p_post.
inline double cubic_interpolate(double p_from, double p_to, double p_pre, double p_post, double p_weight) {
	const double w2 = p_weight * p_weight;
	const double w3 = w2 * p_weight;
	const double c2 = (((2.0 * p_pre - 5.0 * p_from) + 4.0 * p_to) - p_post) * w2;
	const double c1 = (p_to - p_pre) * p_weight + 2.0 * p_from;
	const double c3 = (((3.0 * p_from - p_pre) - 3.0 * p_to) + p_post) * w3;
	return ((c2 + c1) + c3) * 0.5;
}
inline float cubic_interpolate(float p_from, float p_to, float p_pre, float p_post, float p_weight) {
	const float w2 = p_weight * p_weight;
	const float w3 = w2 * p_weight;
	const float c2 = (((2.0f * p_pre - 5.0f * p_from) + 4.0f * p_to) - p_post) * w2;
	const float c1 = (p_to - p_pre) * p_weight + 2.0f * p_from;
	const float c3 = (((3.0f * p_from - p_pre) - 3.0f * p_to) + p_post) * w3;
	return ((c2 + c1) + c3) * 0.5f;
}

// The same curve for keys not evenly spaced in time: p_to_t, p_pre_t and p_post_t are the times
// of p_to, p_pre and p_post relative to p_from. Each division is guarded by an exact zero test.
inline double cubic_interpolate_in_time(double p_from, double p_to, double p_pre, double p_post, double p_weight,
		double p_to_t, double p_pre_t, double p_post_t) {
	const double t = lerp(0.0, p_to_t, p_weight);
	const double a1 = lerp(p_pre, p_from, p_pre_t == 0 ? 0.0 : (t - p_pre_t) / -p_pre_t);
	const double a2 = lerp(p_from, p_to, p_to_t == 0 ? 0.5 : t / p_to_t);
	const double a3 = lerp(p_to, p_post, p_post_t - p_to_t == 0 ? 1.0 : (t - p_to_t) / (p_post_t - p_to_t));
	const double b1 = lerp(a1, a2, p_to_t - p_pre_t == 0 ? 0.0 : (t - p_pre_t) / (p_to_t - p_pre_t));
	const double b2 = lerp(a2, a3, p_post_t == 0 ? 1.0 : t / p_post_t);
	return lerp(b1, b2, p_to_t == 0 ? 0.5 : t / p_to_t);
}
inline float cubic_interpolate_in_time(float p_from, float p_to, float p_pre, float p_post, float p_weight,
		float p_to_t, float p_pre_t, float p_post_t) {
	const float t = lerp(0.0f, p_to_t, p_weight);
	const float a1 = lerp(p_pre, p_from, p_pre_t == 0 ? 0.0f : (t - p_pre_t) / -p_pre_t);
	const float a2 = lerp(p_from, p_to, p_to_t == 0 ? 0.5f : t / p_to_t);
	const float a3 = lerp(p_to, p_post, p_post_t - p_to_t == 0 ? 1.0f : (t - p_to_t) / (p_post_t - p_to_t));
	const float b1 = lerp(a1, a2, p_to_t - p_pre_t == 0 ? 0.0f : (t - p_pre_t) / (p_to_t - p_pre_t));
	const float b2 = lerp(a2, a3, p_post_t == 0 ? 1.0f : t / p_post_t);
	return lerp(b1, b2, p_to_t == 0 ? 0.5f : t / p_to_t);
}

inline double bezier_interpolate(double p_start, double p_control_1, double p_control_2, double p_end, double p_t) {
	const double omt = 1.0 - p_t;
	const double omt2 = omt * omt;
	const double omt3 = omt2 * omt;
	const double t2 = p_t * p_t;
	const double t3 = p_t * t2;
	return p_start * omt3 + p_control_1 * omt2 * p_t * 3.0 + p_control_2 * omt * t2 * 3.0 + p_end * t3;
}
inline float bezier_interpolate(float p_start, float p_control_1, float p_control_2, float p_end, float p_t) {
	const float omt = 1.0f - p_t;
	const float omt2 = omt * omt;
	const float omt3 = omt2 * omt;
	const float t2 = p_t * p_t;
	const float t3 = p_t * t2;
	return p_start * omt3 + p_control_1 * omt2 * p_t * 3.0f + p_control_2 * omt * t2 * 3.0f + p_end * t3;
}
inline double bezier_derivative(double p_start, double p_control_1, double p_control_2, double p_end, double p_t) {
	const double omt = 1.0 - p_t;
	const double omt2 = omt * omt;
	const double t2 = p_t * p_t;
	return (p_control_1 - p_start) * 3.0 * omt2 + (p_control_2 - p_control_1) * 6.0 * omt * p_t + (p_end - p_control_2) * 3.0 * t2;
}
inline float bezier_derivative(float p_start, float p_control_1, float p_control_2, float p_end, float p_t) {
	const float omt = 1.0f - p_t;
	const float omt2 = omt * omt;
	const float t2 = p_t * p_t;
	return (p_control_1 - p_start) * 3.0f * omt2 + (p_control_2 - p_control_1) * 6.0f * omt * p_t + (p_end - p_control_2) * 3.0f * t2;
}

// ---- Angles (radians)

constexpr double deg_to_rad(double p_degrees) { return p_degrees * (PI / 180.0); }
constexpr float deg_to_rad(float p_degrees) { return p_degrees * float(PI / 180.0); }
constexpr double rad_to_deg(double p_radians) { return p_radians * (180.0 / PI); }
constexpr float rad_to_deg(float p_radians) { return p_radians * float(180.0 / PI); }

// The signed shortest turn from p_from to p_to, in [-pi, pi]; exactly half a turn comes out as
// -pi when p_to - p_from is +pi.
inline double angle_difference(double p_from, double p_to) {
	const double difference = std::fmod(p_to - p_from, TAU);
	return std::fmod(2.0 * difference, TAU) - difference;
}
inline float angle_difference(float p_from, float p_to) {
	const float difference = std::fmod(p_to - p_from, float(TAU));
	return std::fmod(2.0f * difference, float(TAU)) - difference;
}
// Interpolates along the shorter arc; the result is not wrapped.
inline double lerp_angle(double p_from, double p_to, double p_weight) { return p_from + angle_difference(p_from, p_to) * p_weight; }
inline float lerp_angle(float p_from, float p_to, float p_weight) { return p_from + angle_difference(p_from, p_to) * p_weight; }

// p_angle moved next to p_base by the shortest turn, p_base + angle_difference(p_base, p_angle),
// summed in this order: (fmod(2d, tau) + p_base) - d. The order fixes the rounding of the result.
inline double angle_next_to(double p_base, double p_angle) {
	const double difference = std::fmod(p_angle - p_base, TAU);
	return (std::fmod(2.0 * difference, TAU) + p_base) - difference;
}
inline float angle_next_to(float p_base, float p_angle) {
	const float difference = std::fmod(p_angle - p_base, float(TAU));
	return (std::fmod(2.0f * difference, float(TAU)) + p_base) - difference;
}

// Brings p_pre and p_to next to p_from, and p_post next to the unwrapped p_to, by the shortest
// turns; shared by the two angle forms of the cubic interpolation.
inline void unwrap_angles(double &r_from, double &r_to, double &r_pre, double &r_post) {
	r_from = std::fmod(r_from, TAU);
	r_pre = angle_next_to(r_from, r_pre);
	r_to = angle_next_to(r_from, r_to);
	r_post = angle_next_to(r_to, r_post);
}
inline void unwrap_angles(float &r_from, float &r_to, float &r_pre, float &r_post) {
	r_from = std::fmod(r_from, float(TAU));
	r_pre = angle_next_to(r_from, r_pre);
	r_to = angle_next_to(r_from, r_to);
	r_post = angle_next_to(r_to, r_post);
}
inline double cubic_interpolate_angle(double p_from, double p_to, double p_pre, double p_post, double p_weight) {
	unwrap_angles(p_from, p_to, p_pre, p_post);
	return cubic_interpolate(p_from, p_to, p_pre, p_post, p_weight);
}
inline float cubic_interpolate_angle(float p_from, float p_to, float p_pre, float p_post, float p_weight) {
	unwrap_angles(p_from, p_to, p_pre, p_post);
	return cubic_interpolate(p_from, p_to, p_pre, p_post, p_weight);
}
inline double cubic_interpolate_angle_in_time(double p_from, double p_to, double p_pre, double p_post, double p_weight,
		double p_to_t, double p_pre_t, double p_post_t) {
	unwrap_angles(p_from, p_to, p_pre, p_post);
	return cubic_interpolate_in_time(p_from, p_to, p_pre, p_post, p_weight, p_to_t, p_pre_t, p_post_t);
}
inline float cubic_interpolate_angle_in_time(float p_from, float p_to, float p_pre, float p_post, float p_weight,
		float p_to_t, float p_pre_t, float p_post_t) {
	unwrap_angles(p_from, p_to, p_pre, p_post);
	return cubic_interpolate_in_time(p_from, p_to, p_pre, p_post, p_weight, p_to_t, p_pre_t, p_post_t);
}

// Moves p_from toward p_to by p_delta without overshooting; a negative delta moves away.
inline double move_toward(double p_from, double p_to, double p_delta) {
	if (p_delta >= std::fabs(p_to - p_from)) {
		return p_to;
	}
	return sign(p_to - p_from) * p_delta + p_from;
}
inline float move_toward(float p_from, float p_to, float p_delta) {
	if (p_delta >= std::fabs(p_to - p_from)) {
		return p_to;
	}
	return sign(p_to - p_from) * p_delta + p_from;
}
// Turns p_from toward p_to the short way by p_delta; a negative delta turns away, but never
// further than half a turn from p_to.
inline double rotate_toward(double p_from, double p_to, double p_delta) {
	const double difference = angle_difference(p_from, p_to);
	const double abs_difference = std::fabs(difference);
	const double direction = difference >= 0 ? 1.0 : -1.0;
	double step;
	if (abs_difference - PI > p_delta) {
		step = abs_difference - PI;
	} else if (abs_difference < p_delta) {
		step = abs_difference;
	} else {
		step = p_delta;
	}
	return direction * step + p_from;
}
inline float rotate_toward(float p_from, float p_to, float p_delta) {
	const float difference = angle_difference(p_from, p_to);
	const float abs_difference = std::fabs(difference);
	const float direction = difference >= 0 ? 1.0f : -1.0f;
	float step;
	if (abs_difference - float(PI) > p_delta) {
		step = abs_difference - float(PI);
	} else if (abs_difference < p_delta) {
		step = abs_difference;
	} else {
		step = p_delta;
	}
	return direction * step + p_from;
}

// Hermite step between two edges; approximately equal edges give a hard step.
inline double smoothstep(double p_from, double p_to, double p_s) {
	if (is_equal_approx(p_from, p_to)) {
		if (p_from <= p_to) {
			return p_s <= p_from ? 0.0 : 1.0;
		}
		return p_s <= p_to ? 1.0 : 0.0;
	}
	double s = (p_s - p_from) / (p_to - p_from);
	if (s < 0) {
		s = 0;
	} else if (s > 1) {
		s = 1;
	}
	return (3.0 - 2.0 * s) * (s * s);
}
inline float smoothstep(float p_from, float p_to, float p_s) {
	if (is_equal_approx(p_from, p_to)) {
		if (p_from <= p_to) {
			return p_s <= p_from ? 0.0f : 1.0f;
		}
		return p_s <= p_to ? 1.0f : 0.0f;
	}
	float s = (p_s - p_from) / (p_to - p_from);
	if (s < 0) {
		s = 0;
	} else if (s > 1) {
		s = 1;
	}
	return (3.0f - 2.0f * s) * (s * s);
}

// Easing curve of x in [0, 1]: ease-in for curves >= 1, ease-out between 0 and 1, in-out for
// negative curves, 0 for a zero (or NaN) curve.
double ease(double p_x, double p_curve);

// ---- Wrapping

// Wraps into [min, max) (or (max, min] for a reversed range); an empty range gives min.
// Additions and subtractions wrap modulo 2^64.
inline int64_t wrapi(int64_t p_value, int64_t p_min, int64_t p_max) {
	const int64_t range = int64_t(uint64_t(p_max) - uint64_t(p_min));
	if (range == 0 || range == -1) {
		// Every remainder by -1 is 0 (and computing it could trap).
		return p_min;
	}
	const int64_t offset = int64_t(uint64_t(p_value) - uint64_t(p_min));
	int64_t r = offset % range;
	r = int64_t(uint64_t(r) + uint64_t(range)) % range;
	return int64_t(uint64_t(p_min) + uint64_t(r));
}
inline double wrapf(double p_value, double p_min, double p_max) {
	const double range = p_max - p_min;
	if (is_zero_approx(range)) {
		return p_min;
	}
	const double result = p_value - std::floor((p_value - p_min) / range) * range;
	if (is_equal_approx(result, p_max)) {
		return p_min;
	}
	return result;
}
inline float wrapf(float p_value, float p_min, float p_max) {
	const float range = p_max - p_min;
	if (is_zero_approx(range)) {
		return p_min;
	}
	const float result = p_value - std::floor((p_value - p_min) / range) * range;
	if (is_equal_approx(result, p_max)) {
		return p_min;
	}
	return result;
}
inline double fract(double p_value) { return p_value - std::floor(p_value); }
inline float fract(float p_value) { return p_value - std::floor(p_value); }
// Runs from 0 up to |length| and back as the value grows; a zero length gives 0.
inline double pingpong(double p_value, double p_length) {
	if (p_length == 0.0) {
		return 0.0;
	}
	const double f = fract((p_value - p_length) / (p_length * 2.0));
	return std::fabs(f * p_length * 2.0 - p_length);
}
inline float pingpong(float p_value, float p_length) {
	if (p_length == 0.0f) {
		return 0.0f;
	}
	const float f = fract((p_value - p_length) / (p_length * 2.0f));
	return std::fabs(f * p_length * 2.0f - p_length);
}

// ---- Decibels

inline double linear_to_db(double p_linear) { return std::log(p_linear) * 8.6858896380650365530225783783321; }
inline float linear_to_db(float p_linear) { return std::log(p_linear) * 8.6858896380650365530225783783321f; }
inline double db_to_linear(double p_db) { return std::exp(p_db * 0.11512925464970228420089957273422); }
inline float db_to_linear(float p_db) { return std::exp(p_db * 0.11512925464970228420089957273422f); }

// ---- Random draws
// All of them use one process-wide generator: seeding it makes every engine-side draw repeatable.
// Each call holds a lock for its draws, so calls from several threads never corrupt the state.

// The global generator, built with the default seed and stream during constant initialisation.
extern RandomPCG default_rand;
// Next 32-bit draw of the global generator.
uint32_t rand();
// First draw of a fresh generator seeded with *r_seed; the cell keeps its value.
uint32_t rand_from_seed(uint64_t *r_seed);
// Uniform in [0, 1].
double randd();
float randf();
// Integer range with both ends included; real ranges as (to - from) * uniform + from.
int random(int p_from, int p_to);
float random(float p_from, float p_to);
double random(double p_from, double p_to);
// Normally distributed draw (Box-Muller) in double precision.
double randfn(double p_mean, double p_deviation);
// Reseeds the global generator from the clock.
void randomize();
// Reseeds the global generator with the seed and its current stream.
void seed(uint64_t p_seed);

} // namespace Math
