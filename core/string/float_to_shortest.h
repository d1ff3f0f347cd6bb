// Shortest decimal text of doubles and floats: digits that read back to exactly the same value of
// the type, found with 64-bit integer arithmetic and a table of cached powers of ten (Grisu2), then
// laid out in plain or exponent notation. No allocation, no locale; ASCII into a caller's buffer.
#pragma once

#include <cstdint>

// A floating-point number with a 64-bit significand: significand × 2^exponent.
struct WideFloat {
	uint64_t significand = 0;
	int exponent = 0;
};

// The buffer size every writer below needs: a sign, 17 digits, a point and "e-308".
constexpr int SHORTEST_TEXT_BUFFER_SIZE = 24;
// The most digits the generator writes for a double (a float needs at most 9).
constexpr int SHORTEST_DIGITS_MAX = 17;

// Writes the text of p_value at the start of p_buffer (no terminating zero) and returns the
// position after the last character. The buffer must hold SHORTEST_TEXT_BUFFER_SIZE characters.
// Meant for finite values (the callers handle NaN and infinities themselves); should one slip
// through anyway it writes "nan", "inf" or "-inf" rather than reading outside the power table.
char *write_shortest_text(char *p_buffer, double p_value);
// The float form works on the float's own neighbours, so its digits are the float's short ones
// (0.1f gives "0.1", not the 17 digits of its double widening).
char *write_shortest_text(char *p_buffer, float p_value);

// The digits of a finite, non-negative value and the decimal exponent of the last digit:
// value ≈ digits × 10^exponent. Zero gives the single digit '0' with exponent 0. Returns the digit
// count (at most SHORTEST_DIGITS_MAX); no terminating zero.
int write_shortest_digits(char *r_digits, double p_value, int *r_decimal_exponent);
int write_shortest_digits(char *r_digits, float p_value, int *r_decimal_exponent);

// From the boundaries below and above a value (the midpoints to its neighbours) and the value
// itself, all three with the exponent of the normalised upper boundary, writes the digit
// characters into r_digits and gives their count and the decimal exponent of the last digit.
void generate_shortest_digits(const WideFloat &p_below, const WideFloat &p_value, const WideFloat &p_above,
		char *r_digits, int *r_count, int *r_decimal_exponent);

// Rewrites p_count digits at p_buffer, whose last digit has the decimal exponent p_decimal_exponent,
// into the final text and returns its end. The decimal point falls after n = count + exponent
// digits: plain notation while p_min_point < n <= p_max_point, exponent notation otherwise
// ("1.5e-05", "1e+100"). The buffer must have room for the text (SHORTEST_TEXT_BUFFER_SIZE for
// 17 digits and the limits -4 and 15).
char *layout_decimal_digits(char *p_buffer, int p_count, int p_decimal_exponent, int p_min_point, int p_max_point);
