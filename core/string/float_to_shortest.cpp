// Shortest decimal text of floating-point values (Grisu2 digit generation and the layout that
// picks plain or exponent notation). Everything is 64-bit integer arithmetic plus one lookup in
// the table of cached powers of ten below; nothing allocates.
#include "core/string/float_to_shortest.h"

#include <cstring>

namespace {

// A cached power of ten: the normalised 64-bit significand of 10^k (top bit set, rounded to
// nearest), its binary exponent, and k.
struct CachedPower {
	uint64_t significand;
	int16_t binary_exponent;
	int16_t decimal_exponent;
};

// 10^k for k = -300, -292, ..., 324 (step 8). Each entry is within half a unit of the exact power.
constexpr CachedPower CACHED_POWERS[] = {
	{ 0xab70fe17c79ac6caULL, -1060, -300 },
	{ 0xff77b1fcbebcdc4fULL, -1034, -292 },
	{ 0xbe5691ef416bd60cULL, -1007, -284 },
	{ 0x8dd01fad907ffc3cULL, -980, -276 },
	{ 0xd3515c2831559a83ULL, -954, -268 },
	{ 0x9d71ac8fada6c9b5ULL, -927, -260 },
	{ 0xea9c227723ee8bcbULL, -901, -252 },
	{ 0xaecc49914078536dULL, -874, -244 },
	{ 0x823c12795db6ce57ULL, -847, -236 },
	{ 0xc21094364dfb5637ULL, -821, -228 },
	{ 0x9096ea6f3848984fULL, -794, -220 },
	{ 0xd77485cb25823ac7ULL, -768, -212 },
	{ 0xa086cfcd97bf97f4ULL, -741, -204 },
	{ 0xef340a98172aace5ULL, -715, -196 },
	{ 0xb23867fb2a35b28eULL, -688, -188 },
	{ 0x84c8d4dfd2c63f3bULL, -661, -180 },
	{ 0xc5dd44271ad3cdbaULL, -635, -172 },
	{ 0x936b9fcebb25c996ULL, -608, -164 },
	{ 0xdbac6c247d62a584ULL, -582, -156 },
	{ 0xa3ab66580d5fdaf6ULL, -555, -148 },
	{ 0xf3e2f893dec3f126ULL, -529, -140 },
	{ 0xb5b5ada8aaff80b8ULL, -502, -132 },
	{ 0x87625f056c7c4a8bULL, -475, -124 },
	{ 0xc9bcff6034c13053ULL, -449, -116 },
	{ 0x964e858c91ba2655ULL, -422, -108 },
	{ 0xdff9772470297ebdULL, -396, -100 },
	{ 0xa6dfbd9fb8e5b88fULL, -369, -92 },
	{ 0xf8a95fcf88747d94ULL, -343, -84 },
	{ 0xb94470938fa89bcfULL, -316, -76 },
	{ 0x8a08f0f8bf0f156bULL, -289, -68 },
	{ 0xcdb02555653131b6ULL, -263, -60 },
	{ 0x993fe2c6d07b7facULL, -236, -52 },
	{ 0xe45c10c42a2b3b06ULL, -210, -44 },
	{ 0xaa242499697392d3ULL, -183, -36 },
	{ 0xfd87b5f28300ca0eULL, -157, -28 },
	{ 0xbce5086492111aebULL, -130, -20 },
	{ 0x8cbccc096f5088ccULL, -103, -12 },
	{ 0xd1b71758e219652cULL, -77, -4 },
	{ 0x9c40000000000000ULL, -50, 4 },
	{ 0xe8d4a51000000000ULL, -24, 12 },
	{ 0xad78ebc5ac620000ULL, 3, 20 },
	{ 0x813f3978f8940984ULL, 30, 28 },
	{ 0xc097ce7bc90715b3ULL, 56, 36 },
	{ 0x8f7e32ce7bea5c70ULL, 83, 44 },
	{ 0xd5d238a4abe98068ULL, 109, 52 },
	{ 0x9f4f2726179a2245ULL, 136, 60 },
	{ 0xed63a231d4c4fb27ULL, 162, 68 },
	{ 0xb0de65388cc8ada8ULL, 189, 76 },
	{ 0x83c7088e1aab65dbULL, 216, 84 },
	{ 0xc45d1df942711d9aULL, 242, 92 },
	{ 0x924d692ca61be758ULL, 269, 100 },
	{ 0xda01ee641a708deaULL, 295, 108 },
	{ 0xa26da3999aef774aULL, 322, 116 },
	{ 0xf209787bb47d6b85ULL, 348, 124 },
	{ 0xb454e4a179dd1877ULL, 375, 132 },
	{ 0x865b86925b9bc5c2ULL, 402, 140 },
	{ 0xc83553c5c8965d3dULL, 428, 148 },
	{ 0x952ab45cfa97a0b3ULL, 455, 156 },
	{ 0xde469fbd99a05fe3ULL, 481, 164 },
	{ 0xa59bc234db398c25ULL, 508, 172 },
	{ 0xf6c69a72a3989f5cULL, 534, 180 },
	{ 0xb7dcbf5354e9beceULL, 561, 188 },
	{ 0x88fcf317f22241e2ULL, 588, 196 },
	{ 0xcc20ce9bd35c78a5ULL, 614, 204 },
	{ 0x98165af37b2153dfULL, 641, 212 },
	{ 0xe2a0b5dc971f303aULL, 667, 220 },
	{ 0xa8d9d1535ce3b396ULL, 694, 228 },
	{ 0xfb9b7cd9a4a7443cULL, 720, 236 },
	{ 0xbb764c4ca7a44410ULL, 747, 244 },
	{ 0x8bab8eefb6409c1aULL, 774, 252 },
	{ 0xd01fef10a657842cULL, 800, 260 },
	{ 0x9b10a4e5e9913129ULL, 827, 268 },
	{ 0xe7109bfba19c0c9dULL, 853, 276 },
	{ 0xac2820d9623bf429ULL, 880, 284 },
	{ 0x80444b5e7aa7cf85ULL, 907, 292 },
	{ 0xbf21e44003acdd2dULL, 933, 300 },
	{ 0x8e679c2f5e44ff8fULL, 960, 308 },
	{ 0xd433179d9c8cb841ULL, 986, 316 },
	{ 0x9e19db92b4e31ba9ULL, 1013, 324 },
};
constexpr int CACHED_POWER_COUNT = int(sizeof(CACHED_POWERS) / sizeof(CACHED_POWERS[0]));
static_assert(CACHED_POWER_COUNT == 79, "one cached power every 8 decimal orders from -300 to 324");

constexpr uint32_t POW10_32[] = { 1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000 };

// Upper 64 bits of the 128-bit product of the significands, rounded to nearest.
WideFloat multiply(const WideFloat &p_a, const WideFloat &p_b) {
	const uint64_t mask32 = 0xFFFFFFFFu;
	const uint64_t a = p_a.significand >> 32, b = p_a.significand & mask32;
	const uint64_t c = p_b.significand >> 32, d = p_b.significand & mask32;
	const uint64_t ac = a * c, bc = b * c, ad = a * d, bd = b * d;
	uint64_t middle = (bd >> 32) + (ad & mask32) + (bc & mask32);
	middle += uint64_t(1) << 31; // Rounds the discarded low half to nearest.
	WideFloat r;
	r.significand = ac + (ad >> 32) + (bc >> 32) + (middle >> 32);
	r.exponent = p_a.exponent + p_b.exponent + 64;
	return r;
}

// Shifts left until bit 63 is set. The significand must not be zero.
WideFloat normalize(WideFloat p_v) {
	const int shift = __builtin_clzll(p_v.significand);
	p_v.significand <<= shift;
	p_v.exponent -= shift;
	return p_v;
}

int count_decimal_digits(uint32_t p_n) {
	int n = 1;
	while (n < 10 && p_n >= POW10_32[n]) {
		n++;
	}
	return n;
}

// Moves the last digit down while that brings the digits closer to the value and keeps them
// inside the (narrowed) interval.
void round_last_digit(char *p_digits, int p_count, uint64_t p_delta, uint64_t p_rest, uint64_t p_ten_k, uint64_t p_dist) {
	while (p_rest < p_dist && p_delta - p_rest >= p_ten_k &&
			(p_rest + p_ten_k < p_dist || p_dist - p_rest > p_rest + p_ten_k - p_dist)) {
		p_digits[p_count - 1]--;
		p_rest += p_ten_k;
	}
}

// Value f × 2^e with its boundaries, from the raw fields of a double or a float.
// p_field_bits: width of the significand field; p_subnormal_exponent: e of the subnormals.
int digits_from_fields(char *r_digits, uint64_t p_field, uint32_t p_biased_exponent, int p_field_bits, int p_subnormal_exponent, int *r_decimal_exponent) {
	WideFloat v;
	if (p_biased_exponent == 0) {
		v.significand = p_field;
		v.exponent = p_subnormal_exponent;
	} else {
		v.significand = p_field + (uint64_t(1) << p_field_bits);
		v.exponent = int(p_biased_exponent) + p_subnormal_exponent - 1;
	}
	// Midpoints to the neighbours. Right above a power of two (field 0, exponent above the
	// smallest normal one) the neighbour below is twice as near as the one above.
	WideFloat above = normalize({ (v.significand << 1) + 1, v.exponent - 1 });
	WideFloat below;
	if (p_field == 0 && p_biased_exponent > 1) {
		below = { (v.significand << 2) - 1, v.exponent - 2 };
	} else {
		below = { (v.significand << 1) - 1, v.exponent - 1 };
	}
	below.significand <<= below.exponent - above.exponent;
	below.exponent = above.exponent;
	const WideFloat value = normalize(v);

	int count = 0;
	generate_shortest_digits(below, value, above, r_digits, &count, r_decimal_exponent);
	return count;
}

} // namespace

void generate_shortest_digits(const WideFloat &p_below, const WideFloat &p_value, const WideFloat &p_above,
		char *r_digits, int *r_count, int *r_decimal_exponent) {
	// The cached power 10^-k that brings the product's exponent into [-60, -32]:
	// k = ceil(x × log10(2)) with x = -61 - exponent, log10(2) taken as 78913 / 2^18.
	const int x = -61 - p_above.exponent;
	int k = (x * 78913) / (1 << 18);
	if (x > 0) {
		k++;
	}
	int index = (307 + k) / 8;
	// Cannot trigger for the exponents of doubles and floats; keeps a bad caller inside the table.
	index = index < 0 ? 0 : (index >= CACHED_POWER_COUNT ? CACHED_POWER_COUNT - 1 : index);
	const CachedPower &cached = CACHED_POWERS[index];
	const WideFloat c = { cached.significand, cached.binary_exponent };
	int decimal_exponent = -cached.decimal_exponent;

	const WideFloat w = multiply(p_value, c);
	WideFloat w_above = multiply(p_above, c);
	WideFloat w_below = multiply(p_below, c);
	// One unit off each side: the products may be one unit off the exact ones.
	w_above.significand--;
	w_below.significand++;

	const int shift = -w_above.exponent; // 32 … 60
	const uint64_t one = uint64_t(1) << shift;
	uint32_t p1 = uint32_t(w_above.significand >> shift);
	uint64_t p2 = w_above.significand & (one - 1);
	uint64_t delta = w_above.significand - w_below.significand;
	uint64_t dist = w_above.significand - w.significand;

	int count = 0;
	// Integral digits.
	int n = count_decimal_digits(p1);
	while (n > 0) {
		const uint32_t pow10 = POW10_32[n - 1];
		const uint32_t digit = p1 / pow10;
		p1 %= pow10;
		r_digits[count++] = char('0' + digit);
		const uint64_t rest = (uint64_t(p1) << shift) + p2;
		if (rest <= delta) {
			*r_decimal_exponent = decimal_exponent + n - 1;
			*r_count = count;
			round_last_digit(r_digits, count, delta, rest, uint64_t(pow10) << shift, dist);
			return;
		}
		n--;
	}
	// Fractional digits.
	int m = 0;
	for (;;) {
		p2 *= 10;
		delta *= 10;
		dist *= 10;
		r_digits[count++] = char('0' + (p2 >> shift));
		p2 &= one - 1;
		m++;
		if (p2 <= delta) {
			break;
		}
	}
	*r_decimal_exponent = decimal_exponent - m;
	*r_count = count;
	round_last_digit(r_digits, count, delta, p2, one, dist);
}

char *layout_decimal_digits(char *p_buffer, int p_count, int p_decimal_exponent, int p_min_point, int p_max_point) {
	const int k = p_count;
	const int n = k + p_decimal_exponent; // Digits before the decimal point.

	if (k <= n && n <= p_max_point) {
		// Integer: the digits, then zeros.
		for (int i = k; i < n; i++) {
			p_buffer[i] = '0';
		}
		return p_buffer + n;
	}
	if (0 < n && n <= p_max_point) {
		// The point falls inside the digits.
		memmove(p_buffer + n + 1, p_buffer + n, size_t(k - n));
		p_buffer[n] = '.';
		return p_buffer + k + 1;
	}
	if (p_min_point < n && n <= 0) {
		// "0." and zeros in front of the digits.
		const int offset = 2 - n;
		memmove(p_buffer + offset, p_buffer, size_t(k));
		p_buffer[0] = '0';
		p_buffer[1] = '.';
		for (int i = 2; i < offset; i++) {
			p_buffer[i] = '0';
		}
		return p_buffer + k + offset;
	}
	// Exponent notation: d[.ddd]e±XX (three digits from 100 on).
	char *end;
	if (k == 1) {
		end = p_buffer + 1;
	} else {
		memmove(p_buffer + 2, p_buffer + 1, size_t(k - 1));
		p_buffer[1] = '.';
		end = p_buffer + k + 1;
	}
	int exponent = n - 1;
	*end++ = 'e';
	if (exponent >= 0) {
		*end++ = '+';
	} else {
		*end++ = '-';
		exponent = -exponent;
	}
	if (exponent >= 100) {
		*end++ = char('0' + exponent / 100);
		exponent %= 100;
	}
	*end++ = char('0' + exponent / 10);
	*end++ = char('0' + exponent % 10);
	return end;
}

int write_shortest_digits(char *r_digits, double p_value, int *r_decimal_exponent) {
	uint64_t bits;
	memcpy(&bits, &p_value, sizeof(bits));
	const uint64_t field = bits & ((uint64_t(1) << 52) - 1);
	const uint32_t biased = uint32_t((bits >> 52) & 0x7FF);
	if (field == 0 && biased == 0) {
		r_digits[0] = '0';
		*r_decimal_exponent = 0;
		return 1;
	}
	return digits_from_fields(r_digits, field, biased, 52, -1074, r_decimal_exponent);
}

int write_shortest_digits(char *r_digits, float p_value, int *r_decimal_exponent) {
	uint32_t bits;
	memcpy(&bits, &p_value, sizeof(bits));
	const uint64_t field = bits & ((uint32_t(1) << 23) - 1);
	const uint32_t biased = (bits >> 23) & 0xFF;
	if (field == 0 && biased == 0) {
		r_digits[0] = '0';
		*r_decimal_exponent = 0;
		return 1;
	}
	return digits_from_fields(r_digits, field, biased, 23, -149, r_decimal_exponent);
}

namespace {

char *write_non_finite(char *p_buffer, bool p_nan, bool p_negative) {
	const char *text = p_nan ? "nan" : (p_negative ? "-inf" : "inf");
	const size_t len = strlen(text);
	memcpy(p_buffer, text, len);
	return p_buffer + len;
}

} // namespace

char *write_shortest_text(char *p_buffer, double p_value) {
	uint64_t bits;
	memcpy(&bits, &p_value, sizeof(bits));
	const bool negative = (bits >> 63) != 0;
	if (((bits >> 52) & 0x7FF) == 0x7FF) {
		return write_non_finite(p_buffer, (bits & ((uint64_t(1) << 52) - 1)) != 0, negative);
	}
	if (negative) {
		*p_buffer++ = '-';
		p_value = -p_value;
	}
	int exponent = 0;
	const int count = write_shortest_digits(p_buffer, p_value, &exponent);
	return layout_decimal_digits(p_buffer, count, exponent, -4, 15);
}

char *write_shortest_text(char *p_buffer, float p_value) {
	uint32_t bits;
	memcpy(&bits, &p_value, sizeof(bits));
	const bool negative = (bits >> 31) != 0;
	if (((bits >> 23) & 0xFF) == 0xFF) {
		return write_non_finite(p_buffer, (bits & ((uint32_t(1) << 23) - 1)) != 0, negative);
	}
	if (negative) {
		*p_buffer++ = '-';
		p_value = -p_value;
	}
	int exponent = 0;
	const int count = write_shortest_digits(p_buffer, p_value, &exponent);
	return layout_decimal_digits(p_buffer, count, exponent, -4, 15);
}
