// Decimal text to double without the C library: up to 18 mantissa digits gathered in two 32-bit
// chunks, scaled by at most nine multiplications with a table of powers of ten (10^(2^i)).
// The result is exactly what these double operations give; exponents beyond 511 are capped.
// Two guards keep texts of ordinary numbers from reading as zero: zeros in front of the first
// significant digit do not use up the 18 digits, and a division by a power of ten too large for
// a double is done in two steps when the quotient is a normal double.
#include "core/string/built_in_strtod.h"

#include "core/errors/error_macros.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// Entry i is 10^(2^i); together they build any power of ten up to 10^511.
constexpr double POWERS_OF_TEN[] = { 10.0, 100.0, 1.0e4, 1.0e8, 1.0e16, 1.0e32, 1.0e64, 1.0e128, 1.0e256 };
constexpr int MAX_EXPONENT = 511;
constexpr int MAX_MANTISSA_DIGITS = 18;

// 10^p_exponent as the product of the table entries whose bit is set (infinite past 10^308).
double scale_power(int64_t p_exponent) {
	double power = 1.0;
	for (int i = 0; p_exponent != 0; p_exponent >>= 1, i++) {
		if (p_exponent & 1) {
			power *= POWERS_OF_TEN[i];
		}
	}
	return power;
}

template <typename C>
constexpr bool is_ascii_digit(C p_c) {
	return p_c >= C('0') && p_c <= C('9');
}

} // namespace

template <typename C>
double built_in_strtod(const C *p_string, const C **r_end) {
	const C *p = p_string;
	// Only these three count as blanks: a carriage return stops the reading.
	while (*p == C(' ') || *p == C('\t') || *p == C('\n')) {
		p++;
	}
	const bool negative = *p == C('-');
	if (*p == C('-') || *p == C('+')) {
		p++;
	}

	// Mantissa: digits and at most one full stop. The counts are 64-bit so that no text, however
	// long, can wrap them.
	int64_t scanned = 0;
	int64_t point_position = -1;
	for (;; scanned++) {
		const C c = p[scanned];
		if (!is_ascii_digit(c)) {
			if (c != C('.') || point_position >= 0) {
				break;
			}
			point_position = scanned;
		}
	}
	const C *after_mantissa = p + scanned;
	int64_t digit_count = scanned;
	if (point_position < 0) {
		point_position = scanned;
	} else {
		digit_count--;
	}
	if (digit_count == 0) {
		// Nothing read: the end is the very start, before the blanks and the sign.
		if (r_end) {
			*r_end = p_string;
		}
		return negative ? -0.0 : 0.0;
	}

	// Zeros in front of the first significant digit only move the point: counted as digits they
	// would crowd the real ones out of the 18 ("0.0000000000000000001" would read 0). Up to 18
	// digits in all the value is the same either way.
	const C *d = p;
	int64_t leading_zeros = 0;
	while (d < after_mantissa && (*d == C('0') || *d == C('.'))) {
		if (*d == C('0')) {
			leading_zeros++;
		}
		d++;
	}
	digit_count -= leading_zeros;
	point_position -= leading_zeros;

	int64_t fraction_exponent;
	if (digit_count > MAX_MANTISSA_DIGITS) {
		fraction_exponent = point_position - MAX_MANTISSA_DIGITS;
		digit_count = MAX_MANTISSA_DIGITS;
	} else {
		fraction_exponent = point_position - digit_count;
	}

	// The used digits in two chunks of at most nine: the leading ones and the last nine.
	uint32_t leading = 0;
	for (; digit_count > 9; digit_count--) {
		if (*d == C('.')) {
			d++;
		}
		leading = 10 * leading + uint32_t(*d - C('0'));
		d++;
	}
	uint32_t trailing = 0;
	for (; digit_count > 0; digit_count--) {
		if (*d == C('.')) {
			d++;
		}
		trailing = 10 * trailing + uint32_t(*d - C('0'));
		d++;
	}
	double value = 1.0e9 * double(leading) + double(trailing);

	// Exponent. Without a digit after the marker (and its sign), the number ends before the marker.
	const C *end = after_mantissa;
	int64_t exponent = fraction_exponent;
	if (*end == C('E') || *end == C('e')) {
		const C *q = end + 1;
		bool exponent_negative = false;
		if (*q == C('-')) {
			exponent_negative = true;
			q++;
		} else if (*q == C('+')) {
			q++;
		}
		if (is_ascii_digit(*q)) {
			// Saturates instead of wrapping: anything this large is capped below anyway.
			int64_t written = 0;
			while (is_ascii_digit(*q)) {
				if (written < (int64_t(1) << 40)) {
					written = written * 10 + int64_t(*q - C('0'));
				}
				q++;
			}
			exponent = exponent_negative ? fraction_exponent - written : fraction_exponent + written;
			end = q;
		}
	}

	bool exponent_negative = false;
	if (exponent < 0) {
		exponent_negative = true;
		exponent = -exponent;
	}
	if (exponent > MAX_EXPONENT) {
		WARN_MSG("Exponent too high");
		exponent = MAX_EXPONENT;
	}
	// Zero stays zero: scaling it by a power that overflowed to infinity would give NaN ("0e400").
	if (value != 0.0) {
		const double power = scale_power(exponent);
		if (exponent_negative && std::isinf(power)) {
			// 10^309 and beyond are infinite, yet 18 digits divided by them can still be a normal
			// double ("2.2250738585072014e-308" needs 10^324). Two finite steps give it; what
			// is left below the normal range reads 0, as the single division gives.
			const double quotient = value / POWERS_OF_TEN[8] / scale_power(exponent - 256);
			value = quotient >= DBL_MIN ? quotient : 0.0;
		} else if (exponent_negative) {
			value /= power;
		} else {
			value *= power;
		}
	}

	if (r_end) {
		*r_end = end;
	}
	return negative ? -value : value;
}

template double built_in_strtod<char>(const char *, const char **);
template double built_in_strtod<char16_t>(const char16_t *, const char16_t **);
template double built_in_strtod<char32_t>(const char32_t *, const char32_t **);
template double built_in_strtod<wchar_t>(const wchar_t *, const wchar_t **);
