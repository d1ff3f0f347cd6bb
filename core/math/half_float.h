// Half-precision floats and the shared-exponent RGBE9995 word: the one place where the engine
// converts singles to and from these packed forms (pixel codec, resampling, mipmaps, HDR files).
#pragma once

#include <cstdint>
#include <cstring>

namespace HalfFloat {

// Exact: normals, subnormals, signed zeros, infinities and NaN payloads are kept.
inline float half_to_float(uint16_t p_half) {
	const uint32_t sign = uint32_t(p_half & 0x8000u) << 16;
	uint32_t exponent = (p_half >> 10) & 0x1Fu;
	uint32_t mantissa = p_half & 0x3FFu;
	uint32_t bits;
	if (exponent == 0) {
		if (mantissa == 0) {
			bits = sign;
		} else {
			// Subnormal: shift the mantissa up until its leading bit is the implicit one.
			exponent = 127 - 15 + 1;
			while (!(mantissa & 0x400u)) {
				mantissa <<= 1;
				exponent--;
			}
			mantissa &= 0x3FFu;
			bits = sign | (exponent << 23) | (mantissa << 13);
		}
	} else if (exponent == 0x1F) {
		bits = sign | 0x7F800000u | (mantissa << 13);
	} else {
		bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
	}
	float result;
	memcpy(&result, &bits, 4);
	return result;
}

// Truncating: the low mantissa bits are dropped, never rounded; magnitudes below 2^-14 become
// +0 (sign dropped), magnitudes of 65536 and more become infinity, NaN stays a NaN.
inline uint16_t float_to_half(float p_value) {
	uint32_t bits;
	memcpy(&bits, &p_value, 4);
	const uint32_t sign = (bits >> 16) & 0x8000u;
	const uint32_t exponent = bits & 0x7F800000u;
	if (exponent >= 0x47800000u) {
		const bool is_nan = (bits & 0x7FFFFFFFu) > 0x7F800000u;
		return uint16_t(sign | (is_nan ? 0x7FFFu : 0x7C00u));
	}
	if (exponent <= 0x38000000u) {
		return 0;
	}
	return uint16_t(sign | (((bits & 0x7FFFFFFFu) - 0x38000000u) >> 13));
}

// Shared-exponent word: red mantissa in bits 0-8, green 9-17, blue 18-26, exponent (bias 16)
// in 27-31. Channels are clamped to 0..65408; mantissas are rounded to nearest, ties to even.
uint32_t encode_rgbe9995(float p_r, float p_g, float p_b);

} // namespace HalfFloat
