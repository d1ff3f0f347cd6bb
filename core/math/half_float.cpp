#include "core/math/half_float.h"

#include <cmath>

namespace HalfFloat {

namespace {

float clamp_rgbe_channel(float p_value) {
	const float max_value = 65408.0f; // 511 * 2^7
	if (!(p_value > 0.0f)) { // also NaN
		return 0.0f;
	}
	return p_value > max_value ? max_value : p_value;
}

// Mantissa of a channel for exponent e: the channel over 2^(e - 8), rounded to nearest even.
// Adding 2^(e + 15) puts the unit of the sum's last place at 2^(e - 8), so the single-precision
// addition does the rounding and the low 9 bits of the sum are the mantissa.
uint32_t rgbe_mantissa(float p_channel, int p_exponent) {
	const float sum = p_channel + std::ldexp(1.0f, p_exponent + 15);
	uint32_t bits;
	memcpy(&bits, &sum, 4);
	return bits & 0x1FFu;
}

} // namespace

uint32_t encode_rgbe9995(float p_r, float p_g, float p_b) {
	const float r = clamp_rgbe_channel(p_r);
	const float g = clamp_rgbe_channel(p_g);
	const float b = clamp_rgbe_channel(p_b);
	float m = r > g ? r : g;
	m = m > b ? m : b;
	const float smallest = std::ldexp(1.0f, -16);
	m = m > smallest ? m : smallest;

	int frexp_exponent = 0;
	std::frexp(m, &frexp_exponent); // m = f * 2^frexp_exponent, f in [0.5, 1)
	int e = frexp_exponent - 1; // floor(log2 m), exact
	// When m rounded to nine significant bits reaches the next power of two, use that one.
	if (double(m) >= (2.0 - std::ldexp(1.0, -9)) * std::ldexp(1.0, e)) {
		e++;
	}
	const uint32_t mr = rgbe_mantissa(r, e);
	const uint32_t mg = rgbe_mantissa(g, e);
	const uint32_t mb = rgbe_mantissa(b, e);
	return mr | (mg << 9) | (mb << 18) | (uint32_t(e + 16) << 27);
}

} // namespace HalfFloat
