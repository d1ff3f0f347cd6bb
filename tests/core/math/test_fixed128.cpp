// Tests of the 64.64 fixed-point numbers: the behaviours named for them (wrapping, rounding,
// saturation, the text form), then every function against a table of exact rational results
// generated once by tools/gen_fixed128_cases.py.

#include "core/math/fixed128.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The value is whole + frac / 2^64, and frac adds upward even for negative numbers. So -1.5 is
// written make(-2, 0x8000000000000000): -2 plus a half.
Fixed128 make(int64_t p_whole, uint64_t p_frac) {
	Fixed128 f;
	f.whole = p_whole;
	f.frac = p_frac;
	return f;
}

// The range is lopsided: the minimum is exactly -2^63, while the maximum is 2^63 - 2^-64, one
// smallest step short of 2^63.
const Fixed128 MIN_VALUE = make(INT64_MIN, 0);
const Fixed128 MAX_VALUE = make(INT64_MAX, UINT64_MAX);
const Fixed128 SMALLEST = make(0, 1); // 2^-64

Fixed128 from_double(double p_x) {
	Fixed128 f;
	fixed128_from_double(&f, p_x);
	return f;
}

Fixed128 parse(const char *p_text, const char **r_end = nullptr) {
	Fixed128 f;
	fixed128_from_text(&f, p_text, r_end);
	return f;
}

::testing::AssertionResult same(const Fixed128 &p_actual, const Fixed128 &p_expected) {
	// Both words must match bit for bit. There is no tolerance, so an error in the last place of a
	// rounding or truncation fails the test.
	if (p_actual.whole == p_expected.whole && p_actual.frac == p_expected.frac) {
		return ::testing::AssertionSuccess();
	}
	char buffer[160];
	// The casts make the arguments fit %lld and %llx whatever type int64_t stands for. The longest
	// message takes 115 characters, so the buffer holds it.
	snprintf(buffer, sizeof(buffer), "got whole %lld frac 0x%016llx, expected whole %lld frac 0x%016llx",
			(long long)p_actual.whole, (unsigned long long)p_actual.frac, (long long)p_expected.whole, (unsigned long long)p_expected.frac);
	return ::testing::AssertionFailure() << buffer;
}

// Takes 32 hex digits: 16 for the two's complement whole part, then 16 for the fraction. The whole
// part goes through the unsigned strtoull because strtoll would clamp negative patterns to
// INT64_MAX. For example, sixteen f digits followed by 8000000000000000 give -1 + 0.5 = -0.5. A
// string shorter than 16 characters makes the second substr throw.
Fixed128 hex_bits(const std::string &p_hex) {
	Fixed128 f;
	f.whole = int64_t(strtoull(p_hex.substr(0, 16).c_str(), nullptr, 16));
	f.frac = strtoull(p_hex.substr(16, 16).c_str(), nullptr, 16);
	return f;
}

} // namespace

TEST(Fixed128, TextFormExamples) {
	struct Case {
		const char *text;
		int64_t whole;
		uint64_t frac;
		int used;
	};
	// Negative texts are the negated result of the truncated magnitude, so they truncate toward
	// zero: 0.1 gives frac 0x1999999999999999, and 2^64 minus that is 0xE666666666666667 with
	// whole -1. The used count includes skipped white space and the sign, so "  -12.5xyz" uses 2 +
	// 1 + 4 = 7 characters. A lone sign or prefix is still consumed, with value 0.
	const Case cases[] = {
		{ "  -12.5xyz", -13, 0x8000000000000000ULL, 7 },
		{ "0x1A.8", 26, 0x8000000000000000ULL, 6 },
		{ "+0X.C", 0, 0xC000000000000000ULL, 5 },
		{ ".5", 0, 0x8000000000000000ULL, 2 },
		{ "5.", 5, 0, 2 }, // Ends right behind the point.
		{ "1e5", 1, 0, 1 }, // No exponent: ends at the 'e'.
		{ "0.1", 0, 0x1999999999999999ULL, 3 }, // Truncated, never rounded.
		{ "-0.1", -1, 0xE666666666666667ULL, 4 },
		{ "-", 0, 0, 1 },
		{ "0x", 0, 0, 2 },
		{ "0xg", 0, 0, 2 },
		{ "\f12", 0, 0, 0 }, // A form feed ends the white space skipping.
		{ "\t\n\v\r 7", 7, 0, 6 },
		{ "12345678901234567890", -6101065172474983726LL, 0, 20 }, // Wraps modulo 2^64.
		{ "", 0, 0, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		const char *end = nullptr;
		EXPECT_TRUE(same(parse(c.text, &end), make(c.whole, c.frac)));
		EXPECT_EQ(end - c.text, c.used);
	}
	// r_end may be null.
	EXPECT_TRUE(same(parse("3.75", nullptr), make(3, 0xC000000000000000ULL)));
}

TEST(Fixed128, TextUsesTheDecimalPointCharacter) {
	// The decimal point is a global shared with the other tests, which parse with '.', so it must
	// be put back. The checks in between are EXPECT, not ASSERT: an ASSERT that failed would
	// return before the restore.
	const char saved = fixed128_decimal_point;
	fixed128_decimal_point = ',';
	const char *end = nullptr;
	EXPECT_TRUE(same(parse("2,5", &end), make(2, 0x8000000000000000ULL)));
	EXPECT_TRUE(same(parse("2.5", &end), make(2, 0)));
	EXPECT_EQ(*end, '.');
	fixed128_decimal_point = saved;
}

TEST(Fixed128, FromDoubleTruncatesAndSaturates) {
	// The double nearest to 0.1 is slightly above it and converts exactly, hence the ending 9A00
	// where the text "0.1" gives 9999.
	EXPECT_TRUE(same(from_double(0.1), make(0, 0x1999999999999A00ULL)));
	EXPECT_TRUE(same(from_double(-1.5), make(-2, 0x8000000000000000ULL)));
	EXPECT_TRUE(same(from_double(-0.0), make(0, 0)));
	// 2^63 is one smallest step above the maximum, so it is the first value to saturate. On the
	// negative side -2^63 is itself representable and converts exactly.
	EXPECT_TRUE(same(from_double(9223372036854775808.0), MAX_VALUE));
	EXPECT_TRUE(same(from_double(INFINITY), MAX_VALUE));
	EXPECT_TRUE(same(from_double(1e300), MAX_VALUE));
	EXPECT_TRUE(same(from_double(-9223372036854775808.0), MIN_VALUE));
	EXPECT_TRUE(same(from_double(-INFINITY), MIN_VALUE));
	EXPECT_TRUE(same(from_double(std::ldexp(1.0, -70)), make(0, 0))); // Below the resolution.
	// NaN is left open by the format; this implementation gives 0.
	EXPECT_TRUE(same(from_double(NAN), make(0, 0)));
}

TEST(Fixed128, ToDoubleOfTheLimits) {
	EXPECT_EQ(fixed128_to_double(&MIN_VALUE), -9223372036854775808.0);
	// The maximum needs 127 significant bits and a double has 53, so the nearest double is 2^63.
	// Converting that back saturates to the maximum again.
	EXPECT_EQ(fixed128_to_double(&MAX_VALUE), 9223372036854775808.0);
	const Fixed128 minus_one_and_half = make(-2, 0x8000000000000000ULL);
	EXPECT_EQ(fixed128_to_double(&minus_one_and_half), -1.5);
	EXPECT_EQ(fixed128_to_double(&SMALLEST), std::ldexp(1.0, -64));
}

TEST(Fixed128, DivisionTruncatesAndSaturates) {
	struct Case {
		const char *name;
		Fixed128 a, b, expected;
	};
	const Fixed128 one = make(1, 0), zero = make(0, 0);
	const Fixed128 two_62 = make(int64_t(1) << 62, 0);
	const Fixed128 minus_two_62 = make(-(int64_t(1) << 62), 0);
	const Fixed128 quarter = make(0, 0x4000000000000000ULL), half = make(0, 0x8000000000000000ULL);
	// Overflow shows in two ways. A quotient of 2^64, as in 2^62 / 0.25, saturates by magnitude
	// and then takes the sign, so the negative case ends at -(2^63 - 2^-64), which is
	// make(INT64_MIN, 1). A quotient of exactly 2^63, as in 2^62 / 0.5, wraps to the minimum
	// instead. Division by zero follows the sign of the dividend, with 0/0 counted as positive.
	const Case cases[] = {
		{ "1/3", one, make(3, 0), make(0, 0x5555555555555555ULL) },
		{ "-1/3", make(-1, 0), make(3, 0), make(-1, 0xAAAAAAAAAAAAAAABULL) },
		{ "1/0", one, zero, MAX_VALUE },
		{ "-1/0", make(-1, 0), zero, MIN_VALUE },
		{ "0/0", zero, zero, MAX_VALUE },
		{ "2^62/0.25 fails the overflow test", two_62, quarter, MAX_VALUE },
		{ "1/2^-64 fails the overflow test", one, SMALLEST, MAX_VALUE },
		{ "-2^62/0.25 gives the negated maximum", minus_two_62, quarter, make(INT64_MIN, 1) },
		{ "2^62/0.5 passes the test and wraps", two_62, half, MIN_VALUE },
		{ "0.5/2^-64 passes the test and wraps", half, SMALLEST, MIN_VALUE },
		{ "-6/-4", make(-6, 0), make(-4, 0), make(1, 0x8000000000000000ULL) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Fixed128 r;
		fixed128_div(&r, &c.a, &c.b);
		EXPECT_TRUE(same(r, c.expected));
	}
}

TEST(Fixed128, MultiplicationRoundsHalvesAwayFromZero) {
	const Fixed128 half = make(0, 0x8000000000000000ULL), quarter = make(0, 0x4000000000000000ULL);
	const Fixed128 minus_smallest = make(-1, UINT64_MAX);
	Fixed128 r;
	// The exact product is 2^-65, half a step, and rounds up to one step. With the negative
	// operand it rounds down to -2^-64, so the sign does not change the magnitude. A quarter step
	// gives 0.
	fixed128_mul(&r, &SMALLEST, &half);
	EXPECT_TRUE(same(r, SMALLEST));
	fixed128_mul(&r, &minus_smallest, &half);
	EXPECT_TRUE(same(r, minus_smallest));
	fixed128_mul(&r, &SMALLEST, &quarter);
	EXPECT_TRUE(same(r, make(0, 0)));
	const Fixed128 three = make(3, 0), minus_one_and_half = make(-2, 0x8000000000000000ULL);
	fixed128_mul(&r, &three, &minus_one_and_half);
	EXPECT_TRUE(same(r, make(-5, 0x8000000000000000ULL)));
}

TEST(Fixed128, WrappingAndAliasing) {
	Fixed128 r;
	// The fraction overflows to 0 and carries into the whole part, which wraps from INT64_MAX to
	// INT64_MIN.
	fixed128_add(&r, &MAX_VALUE, &SMALLEST);
	EXPECT_TRUE(same(r, MIN_VALUE));
	// The true result, 2^63, is not representable, so the minimum is its own negation.
	fixed128_neg(&r, &MIN_VALUE);
	EXPECT_TRUE(same(r, MIN_VALUE));

	// The result may be one of the operands.
	Fixed128 a = make(2, 0x8000000000000000ULL);
	// 2.5 * 2.5 = 6.25. Writing one word of the result before both operands were fully read would
	// spoil this product.
	fixed128_mul(&a, &a, &a);
	EXPECT_TRUE(same(a, make(6, 0x4000000000000000ULL)));
	Fixed128 b = make(7, 0);
	const Fixed128 two = make(2, 0);
	fixed128_div(&b, &b, &two);
	EXPECT_TRUE(same(b, make(3, 0x8000000000000000ULL)));
	fixed128_sub(&b, &b, &b);
	EXPECT_TRUE(same(b, make(0, 0)));
}

TEST(Fixed128, FloorAndCompare) {
	struct Case {
		Fixed128 value, floor;
	};
	// Because the fraction adds upward, the floor keeps the whole part and zeroes the fraction,
	// for negative values too.
	const Case cases[] = {
		{ make(-2, 0x8000000000000000ULL), make(-2, 0) }, // -1.5 -> -2
		{ make(-1, UINT64_MAX), make(-1, 0) }, // -2^-64 -> -1
		{ make(1, 0x8000000000000000ULL), make(1, 0) }, // 1.5 -> 1
	};
	for (const Case &c : cases) {
		Fixed128 r;
		fixed128_floor(&r, &c.value);
		EXPECT_TRUE(same(r, c.floor));
	}
	const Fixed128 zero = make(0, 0), minus_smallest = make(-1, UINT64_MAX);
	EXPECT_EQ(fixed128_cmp(&MIN_VALUE, &MAX_VALUE), -1);
	EXPECT_EQ(fixed128_cmp(&MAX_VALUE, &MIN_VALUE), 1);
	// Here the smaller value has the larger fraction word, so the signed whole parts must decide
	// first.
	EXPECT_EQ(fixed128_cmp(&minus_smallest, &zero), -1);
	EXPECT_EQ(fixed128_cmp(&SMALLEST, &SMALLEST), 0);
}

// Every function against the exact results computed with Python's fractions module.
TEST(Fixed128, MatchesExactRationalReference) {
	// ZUNAR_TEST_DATA_DIR has to be defined by the build as the directory that holds the table.
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/fixed128_cases.txt");
	ASSERT_TRUE(file.is_open());
	std::string line;
	int checked = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		// Puts the table line into each failure message below, since all cases share the same few
		// checks.
		SCOPED_TRACE(line);
		std::istringstream in(line);
		std::string op;
		in >> op;
		if (op == "add" || op == "sub" || op == "mul" || op == "div") {
			std::string a, b, expected;
			in >> a >> b >> expected;
			const Fixed128 fa = hex_bits(a), fb = hex_bits(b);
			Fixed128 r;
			if (op == "add") {
				fixed128_add(&r, &fa, &fb);
			} else if (op == "sub") {
				fixed128_sub(&r, &fa, &fb);
			} else if (op == "mul") {
				fixed128_mul(&r, &fa, &fb);
			} else {
				fixed128_div(&r, &fa, &fb);
			}
			EXPECT_TRUE(same(r, hex_bits(expected)));
		} else if (op == "cmp") {
			std::string a, b;
			int expected;
			in >> a >> b >> expected;
			const Fixed128 fa = hex_bits(a), fb = hex_bits(b);
			EXPECT_EQ(fixed128_cmp(&fa, &fb), expected);
		} else if (op == "neg" || op == "floor") {
			std::string a, expected;
			in >> a >> expected;
			const Fixed128 fa = hex_bits(a);
			Fixed128 r;
			if (op == "neg") {
				fixed128_neg(&r, &fa);
			} else {
				fixed128_floor(&r, &fa);
			}
			EXPECT_TRUE(same(r, hex_bits(expected)));
		} else if (op == "to_double") {
			std::string a, expected;
			in >> a >> expected;
			const Fixed128 fa = hex_bits(a);
			// The comparison is exact. strtod also reads hexadecimal floats and infinities, which
			// stream extraction into a double need not accept.
			EXPECT_EQ(fixed128_to_double(&fa), strtod(expected.c_str(), nullptr));
		} else if (op == "from_double") {
			std::string x, expected;
			in >> x >> expected;
			EXPECT_TRUE(same(from_double(strtod(x.c_str(), nullptr)), hex_bits(expected)));
		} else if (op == "from_text") {
			std::string text, expected;
			int used;
			in >> text >> expected >> used;
			// Extraction with >> splits at white space, so the table spells a space as '_' and a
			// tab as '~': "_~7" becomes space, tab, 7. Each replacement is one character for one,
			// which keeps the used count valid.
			for (char &c : text) {
				c = c == '_' ? ' ' : (c == '~' ? '\t' : c);
			}
			const char *end = nullptr;
			EXPECT_TRUE(same(parse(text.c_str(), &end), hex_bits(expected)));
			EXPECT_EQ(end - text.c_str(), used);
		} else {
			// A misspelt operation fails the test instead of being skipped, and the loop goes on
			// to the next line.
			ADD_FAILURE() << "unknown operation";
		}
		checked++;
	}
	EXPECT_GT(checked, 0); // The table was found and read.
}
