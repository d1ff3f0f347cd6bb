// Signed 64.64 fixed-point numbers: one 128-bit two's-complement value, 64 integer and 64
// fraction bits. Used where doubles lose too much: exact step snapping of ranges and the
// circumsphere tests of the 3D Delaunay tetrahedralisation. No function allocates, reports or
// fails; results outside the range wrap or saturate as each function states.
#pragma once

#include <cstdint>

struct Fixed128 {
	uint64_t frac = 0; // Fraction, in units of 2^-64; the low word of the 128-bit value.
	int64_t whole = 0; // Integer part; for a negative number the floor of the value.
};

// The decimal-point character of the text form.
extern char fixed128_decimal_point;

// Every result is written through r_out, which may alias an operand.

// a + b and a - b, modulo 2^128.
void fixed128_add(Fixed128 *r_out, const Fixed128 *p_a, const Fixed128 *p_b);
void fixed128_sub(Fixed128 *r_out, const Fixed128 *p_a, const Fixed128 *p_b);
// -a modulo 2^128: the minimum stays the minimum.
void fixed128_neg(Fixed128 *r_out, const Fixed128 *p_a);
// a * b rounded to a multiple of 2^-64, halves away from zero; overflow wraps undetected.
void fixed128_mul(Fixed128 *r_out, const Fixed128 *p_a, const Fixed128 *p_b);
// a / b truncated toward zero; division by zero saturates (the maximum for a >= 0, the minimum
// for a < 0), as does a quotient that fails the overflow test of fixed128_udiv.
void fixed128_div(Fixed128 *r_out, const Fixed128 *p_a, const Fixed128 *p_b);
// Unsigned n / d as 64.64 numbers, truncated: floor(n * 2^64 / d) modulo 2^128, or the maximum
// when d < 1 and the integer word of n has at least as many bits as the fraction word of d.
// d must not be zero.
void fixed128_udiv(Fixed128 *r_out, const Fixed128 *p_n, const Fixed128 *p_d);
// 1, -1 or 0 as a is greater than, less than or equal to b.
int fixed128_cmp(const Fixed128 *p_a, const Fixed128 *p_b);
// Rounds toward negative infinity (clears the fraction word).
void fixed128_floor(Fixed128 *r_out, const Fixed128 *p_a);
// Truncates toward zero to a multiple of 2^-64; saturates outside the range; NaN gives 0.
void fixed128_from_double(Fixed128 *r_out, double p_x);
// The upper and lower words converted to the nearest doubles, then summed.
double fixed128_to_double(const Fixed128 *p_a);
// Reads a decimal (or "0x" hexadecimal) number with an optional fraction from the start of
// p_text, skipping leading white space; the fraction is truncated. r_end, when given, receives
// the first character not used. Text without a number gives 0.
void fixed128_from_text(Fixed128 *r_out, const char *p_text, const char **r_end);
