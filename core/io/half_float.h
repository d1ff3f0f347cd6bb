// Half-precision conversions shared by the byte readers and writers of files and stream peers.
#pragma once

#include <cstdint>
#include <cstring>

// Exact IEEE 754 half to single precision: zeros, subnormals, infinities and NaNs all survive.
inline float half_bits_to_float(uint16_t p_half) {
	const uint32_t sign = uint32_t(p_half & 0x8000u) << 16;
	uint32_t exponent = (p_half >> 10) & 0x1Fu;
	uint32_t mantissa = p_half & 0x3FFu;
	uint32_t bits;
	if (exponent == 0) {
		if (mantissa == 0) {
			bits = sign;
		} else {
			// Subnormal: shift the mantissa up until its leading one reaches the hidden bit.
			int shift = 0;
			while (!(mantissa & 0x400u)) {
				mantissa <<= 1;
				shift++;
			}
			mantissa &= 0x3FFu;
			bits = sign | (uint32_t(127 - 15 - shift + 1) << 23) | (mantissa << 13);
		}
	} else if (exponent == 31) {
		bits = sign | 0x7F800000u | (mantissa << 13);
	} else {
		bits = sign | ((exponent + (127 - 15)) << 23) | (mantissa << 13);
	}
	float result;
	memcpy(&result, &bits, sizeof(result));
	return result;
}

// Single to half precision as the file format stores it: magnitudes of 65536 and more become
// infinity (NaN stays NaN), magnitudes below 2^-14 become +0, the low mantissa bits are dropped.
inline uint16_t float_to_half_bits(float p_value) {
	uint32_t bits;
	memcpy(&bits, &p_value, sizeof(bits));
	const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
	const uint32_t exponent = (bits >> 23) & 0xFFu;
	const uint32_t mantissa = bits & 0x7FFFFFu;
	if (exponent >= 143) {
		if (exponent == 255 && mantissa != 0) {
			return uint16_t(0x7FFFu | sign);
		}
		return uint16_t(0x7C00u | sign);
	}
	if (exponent <= 112) {
		return 0;
	}
	return uint16_t(sign | ((exponent - 112) << 10) | (mantissa >> 13));
}
