// The arithmetic of 64.64 fixed-point numbers on top of the compiler's unsigned 128-bit type:
// wrapping sums, rounded products, a long division in base 2^64, conversions and the text form.

#include "core/math/fixed128.h"

#include <cmath>

char fixed128_decimal_point = '.';

namespace {

typedef unsigned __int128 u128;

inline u128 to_bits(const Fixed128 *p_a) {
	return (u128(uint64_t(p_a->whole)) << 64) | p_a->frac;
}

inline void from_bits(Fixed128 *r_out, u128 p_bits) {
	r_out->frac = uint64_t(p_bits);
	r_out->whole = int64_t(uint64_t(p_bits >> 64));
}

inline bool is_negative(u128 p_bits) {
	return (p_bits >> 127) != 0;
}

// The absolute value as an unsigned number; the minimum's is 2^127.
inline u128 magnitude(u128 p_bits) {
	return is_negative(p_bits) ? u128(0) - p_bits : p_bits;
}

inline int bit_length(uint64_t p_word) {
	return p_word == 0 ? 0 : 64 - __builtin_clzll(p_word);
}

constexpr u128 MAX_BITS = (u128(0x7FFFFFFFFFFFFFFFULL) << 64) | 0xFFFFFFFFFFFFFFFFULL;
constexpr u128 MIN_BITS = u128(0x8000000000000000ULL) << 64;

// Knuth's division (algorithm D) of the three-word dividend (u2, u1, u0) by the two-word
// divisor (v1, v0), v1 != 0, in base 2^64. The quotient has at most two words.
u128 divide_3_by_2(uint64_t p_u2, uint64_t p_u1, uint64_t p_u0, uint64_t p_v1, uint64_t p_v0) {
	// Normalise so that the divisor's top bit is set; the dividend gains a fourth word.
	const int s = __builtin_clzll(p_v1);
	const uint64_t vn1 = s ? (p_v1 << s) | (p_v0 >> (64 - s)) : p_v1;
	const uint64_t vn0 = p_v0 << s;
	uint64_t un[4];
	un[3] = s ? p_u2 >> (64 - s) : 0;
	un[2] = s ? (p_u2 << s) | (p_u1 >> (64 - s)) : p_u2;
	un[1] = s ? (p_u1 << s) | (p_u0 >> (64 - s)) : p_u1;
	un[0] = p_u0 << s;

	uint64_t q[2];
	for (int j = 1; j >= 0; j--) {
		// Estimate the quotient word from the top two remaining dividend words.
		const u128 top = (u128(un[j + 2]) << 64) | un[j + 1];
		u128 qhat = top / vn1;
		u128 rhat = top % vn1;
		while ((qhat >> 64) != 0 || qhat * vn0 > ((rhat << 64) | un[j])) {
			qhat--;
			rhat += vn1;
			if ((rhat >> 64) != 0) {
				break;
			}
		}
		// With a two-word divisor the test above uses every divisor word, so the estimate is now
		// exact and the subtraction below never goes negative (no add-back step is needed).
		// Multiply and subtract qhat * (vn1, vn0) from (un[j + 2], un[j + 1], un[j]).
		const u128 p0 = qhat * vn0;
		const u128 p1 = qhat * vn1;
		u128 t = u128(un[j]) - uint64_t(p0);
		un[j] = uint64_t(t);
		uint64_t borrow = uint64_t(t >> 64) ? 1 : 0;
		const u128 mid = u128(uint64_t(p1)) + (p0 >> 64) + borrow;
		t = u128(un[j + 1]) - uint64_t(mid);
		un[j + 1] = uint64_t(t);
		borrow = uint64_t(t >> 64) ? 1 : 0;
		const u128 high = (p1 >> 64) + (mid >> 64) + borrow;
		un[j + 2] -= uint64_t(high);
		q[j] = uint64_t(qhat);
	}
	return (u128(q[1]) << 64) | q[0];
}

} // namespace

void fixed128_add(Fixed128 *r_out, const Fixed128 *p_a, const Fixed128 *p_b) {
	from_bits(r_out, to_bits(p_a) + to_bits(p_b));
}

void fixed128_sub(Fixed128 *r_out, const Fixed128 *p_a, const Fixed128 *p_b) {
	from_bits(r_out, to_bits(p_a) - to_bits(p_b));
}

void fixed128_neg(Fixed128 *r_out, const Fixed128 *p_a) {
	from_bits(r_out, u128(0) - to_bits(p_a));
}

void fixed128_mul(Fixed128 *r_out, const Fixed128 *p_a, const Fixed128 *p_b) {
	const u128 a = to_bits(p_a);
	const u128 b = to_bits(p_b);
	const bool negative = is_negative(a) != is_negative(b);
	const u128 ma = magnitude(a);
	const u128 mb = magnitude(b);
	const uint64_t ah = uint64_t(ma >> 64), al = uint64_t(ma);
	const uint64_t bh = uint64_t(mb >> 64), bl = uint64_t(mb);

	// The product in units of 2^-64 is (A * B) / 2^64: the word products shifted into place,
	// the lowest one rounded half up, everything modulo 2^128.
	const u128 low = u128(al) * bl;
	const uint64_t round_up = (uint64_t(low) >> 63) & 1;
	u128 product = u128(uint64_t(ah * bh)) << 64;
	product += u128(ah) * bl;
	product += u128(al) * bh;
	product += low >> 64;
	product += round_up;

	from_bits(r_out, negative ? u128(0) - product : product);
}

void fixed128_udiv(Fixed128 *r_out, const Fixed128 *p_n, const Fixed128 *p_d) {
	const u128 n = to_bits(p_n);
	const u128 d = to_bits(p_d);
	const uint64_t n1 = uint64_t(n >> 64), n0 = uint64_t(n);
	const uint64_t d1 = uint64_t(d >> 64), d0 = uint64_t(d);

	if (d1 == 0) {
		// |d| < 1: the quotient fits two words only while n1 < d0; this test (by bit counts)
		// refuses a little more than that and saturates.
		if (bit_length(n1) >= bit_length(d0)) {
			from_bits(r_out, MAX_BITS);
			return;
		}
		// n * 2^64 / d0 in two steps, each quotient below 2^64 since n1 < d0.
		const uint64_t q1 = uint64_t(n / d0);
		const uint64_t r = uint64_t(n % d0);
		const uint64_t q0 = uint64_t((u128(r) << 64) / d0);
		from_bits(r_out, (u128(q1) << 64) | q0);
		return;
	}
	// d >= 1: the quotient of (n * 2^64) by d is below 2^128.
	from_bits(r_out, divide_3_by_2(n1, n0, 0, d1, d0));
}

void fixed128_div(Fixed128 *r_out, const Fixed128 *p_a, const Fixed128 *p_b) {
	const u128 a = to_bits(p_a);
	const u128 b = to_bits(p_b);
	const bool a_negative = is_negative(a);
	if (b == 0) {
		from_bits(r_out, a_negative ? MIN_BITS : MAX_BITS);
		return;
	}
	const bool negative = a_negative != is_negative(b);
	Fixed128 n, d, q;
	from_bits(&n, magnitude(a));
	from_bits(&d, magnitude(b));
	fixed128_udiv(&q, &n, &d);
	const u128 quotient = to_bits(&q);
	from_bits(r_out, negative ? u128(0) - quotient : quotient);
}

int fixed128_cmp(const Fixed128 *p_a, const Fixed128 *p_b) {
	if (p_a->whole != p_b->whole) {
		return p_a->whole > p_b->whole ? 1 : -1;
	}
	if (p_a->frac != p_b->frac) {
		return p_a->frac > p_b->frac ? 1 : -1;
	}
	return 0;
}

void fixed128_floor(Fixed128 *r_out, const Fixed128 *p_a) {
	r_out->whole = p_a->whole;
	r_out->frac = 0;
}

void fixed128_from_double(Fixed128 *r_out, double p_x) {
	if (p_x <= -9223372036854775808.0) {
		from_bits(r_out, MIN_BITS);
		return;
	}
	if (p_x >= 9223372036854775808.0) {
		from_bits(r_out, MAX_BITS);
		return;
	}
	if (std::isnan(p_x)) {
		from_bits(r_out, 0);
		return;
	}
	const double m = std::fabs(p_x);
	// Both steps are exact in double arithmetic; only the truncations lose precision.
	const uint64_t whole = uint64_t(m);
	const uint64_t frac = uint64_t((m - double(whole)) * 18446744073709551616.0);
	const u128 bits = (u128(whole) << 64) | frac;
	from_bits(r_out, p_x < 0 ? u128(0) - bits : bits);
}

double fixed128_to_double(const Fixed128 *p_a) {
	const u128 a = to_bits(p_a);
	const u128 m = magnitude(a);
	const double value = double(uint64_t(m >> 64)) + double(uint64_t(m)) * 0x1p-64;
	return is_negative(a) ? -value : value;
}

void fixed128_from_text(Fixed128 *r_out, const char *p_text, const char **r_end) {
	const char *c = p_text;
	while (*c == 9 || *c == 10 || *c == 11 || *c == 13 || *c == 32) {
		c++;
	}
	bool negative = false;
	if (*c == '-') {
		negative = true;
		c++;
	} else if (*c == '+') {
		c++;
	}
	uint64_t base = 10;
	if (c[0] == '0' && (c[1] == 'x' || c[1] == 'X')) {
		base = 16;
		c += 2;
	}

	auto digit_value = [base](char p_char) -> int {
		if (p_char >= '0' && p_char <= '9') {
			return p_char - '0';
		}
		if (base == 16) {
			if (p_char >= 'a' && p_char <= 'f') {
				return p_char - 'a' + 10;
			}
			if (p_char >= 'A' && p_char <= 'F') {
				return p_char - 'A' + 10;
			}
		}
		return -1;
	};

	// The integer part wraps modulo 2^64; nothing is rejected.
	uint64_t whole = 0;
	for (int digit = digit_value(*c); digit >= 0; digit = digit_value(*++c)) {
		whole = whole * base + uint64_t(digit);
	}

	uint64_t frac = 0;
	if (*c == fixed128_decimal_point) {
		c++;
		const char *first = c;
		while (digit_value(*c) >= 0) {
			c++;
		}
		// From the last fraction digit back to the first: f = floor((d * 2^64 + f) / base),
		// which yields exactly floor(F * 2^64) for the fraction F.
		for (const char *p = c; p != first;) {
			p--;
			frac = uint64_t(((u128(uint64_t(digit_value(*p))) << 64) | frac) / base);
		}
	}

	const u128 bits = (u128(whole) << 64) | frac;
	from_bits(r_out, negative ? u128(0) - bits : bits);
	if (r_end) {
		*r_end = c;
	}
}
