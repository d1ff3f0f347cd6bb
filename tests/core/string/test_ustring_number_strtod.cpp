// The engine's own decimal reader: what it reads, where it stops, the 18-digit and exponent caps,
// its deliberate (not correctly rounded) arithmetic, and the same results for every character type.
#include "core/string/built_in_strtod.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

struct StrtodCase {
	const char32_t *text;
	double value;
	int end; // Characters read.
};

TEST(BuiltInStrtod, ReadsAndStops) {
	const double inf = std::numeric_limits<double>::infinity();
	const StrtodCase cases[] = {
		{ U"1.5", 1.5, 3 },
		{ U"42", 42.0, 2 },
		{ U"+7", 7.0, 2 },
		{ U"  3.5", 3.5, 5 },
		{ U" \t\n42", 42.0, 5 },
		{ U"\r1", 0.0, 0 }, // A carriage return is no blank.
		{ U"12abc", 12.0, 2 },
		{ U"0x1p3", 0.0, 1 },
		{ U"1.5e", 1.5, 3 }, // The marker without digits is not part of the number.
		{ U"2e+", 2.0, 1 },
		{ U"2.5e-3x", 0.0025, 6 },
		{ U"1E2", 100.0, 3 },
		{ U"5.", 5.0, 2 },
		{ U".25", 0.25, 3 },
		{ U"1.2.3", 1.2, 3 },
		{ U"", 0.0, 0 },
		{ U".", 0.0, 0 },
		{ U"e5", 0.0, 0 },
		{ U"inf", 0.0, 0 },
		{ U"nan", 0.0, 0 },
		{ U"  +x", 0.0, 0 },
		{ U"1e400", inf, 5 },
		{ U"1e-400", 0.0, 6 },
		{ U"1e-320", 0.0, 6 }, // 10^320 is already infinite.
		{ U"\uFF11", 0.0, 0 }, // A full-width digit is an ordinary character.
		{ U"1\u0663", 1.0, 1 },
	};
	for (const StrtodCase &c : cases) {
		const char32_t *end = nullptr;
		const double v = built_in_strtod(c.text, &end);
		EXPECT_EQ(v, c.value) << "text #" << (&c - cases);
		EXPECT_EQ(end - c.text, c.end) << "text #" << (&c - cases);
	}
}

TEST(BuiltInStrtod, SignOfZero) {
	const char32_t *end = nullptr;
	const char32_t *minus_zero = U"-0";
	double v = built_in_strtod(minus_zero, &end);
	EXPECT_EQ(v, 0.0);
	EXPECT_TRUE(std::signbit(v));
	EXPECT_EQ(end, minus_zero + 2);

	// Nothing read after a lone minus: negative zero, and the end at the very start.
	const char32_t *minus = U"  -";
	v = built_in_strtod(minus, &end);
	EXPECT_TRUE(std::signbit(v));
	EXPECT_EQ(end, minus);

	EXPECT_EQ(built_in_strtod(U"-2.5"), -2.5);
	EXPECT_FALSE(std::signbit(built_in_strtod(U"0")));
}

TEST(BuiltInStrtod, UsesEighteenDigits) {
	// 22 digits: the first 18 are used and the rest only move the point (scale 10^4).
	const double v = built_in_strtod(U"1234567890123456789012");
	EXPECT_EQ(v, (1.0e9 * 123456789.0 + 12345678.0) * 1.0e4);
	// The dropped digits do not round: ...789 and ...789999 read the same.
	EXPECT_EQ(built_in_strtod(U"123456789012345678999"), built_in_strtod(U"123456789012345678000"));
	// Digits after the point count too, and the cut ignores the point.
	EXPECT_EQ(built_in_strtod(U"123456789.123456789123"), (1.0e9 * 123456789.0 + 123456789.0) / 1.0e9);
}

TEST(BuiltInStrtod, ZerosBeforeTheFirstSignificantDigitOnlyMoveThePoint) {
	// Counted among the 18 digits, these zeros would leave no digit of the number to read.
	struct LeadingZeroCase {
		const char32_t *text;
		double value;
	};
	const LeadingZeroCase cases[] = {
		{ U"0.0000000000000000001", 1.0 / 1.0e19 },
		{ U"00000000000000000000000001.5", 1.5 },
		{ U"-000000000000000000000.25", -0.25 },
		{ U"0.00000000000000000012345e5", 12345.0 / 1.0e18 },
		// 18 significant digits after the zeros: the same value as without them.
		{ U"0.000000000000000000000123456789012345678", (1.0e9 * 123456789.0 + 12345678.0) / (10.0 * 100.0 * 1.0e4 * 1.0e32) },
	};
	for (const LeadingZeroCase &c : cases) {
		const char32_t *end = nullptr;
		EXPECT_EQ(built_in_strtod(c.text, &end), c.value) << "text #" << (&c - cases);
		EXPECT_EQ(*end, U'\0') << "text #" << (&c - cases);
	}
	// Up to 18 digits in all, zeros in front change nothing.
	EXPECT_EQ(built_in_strtod(U"000123.5"), built_in_strtod(U"123.5"));
	EXPECT_EQ(built_in_strtod(U"0.000"), 0.0);
}

TEST(BuiltInStrtod, ArithmeticIsTheTableProductNotTheNearestDouble) {
	// 89700432462 / 10^32: one division by a table entry, one rounding short of the nearest double.
	const double v = built_in_strtod("89700432462e-32");
	EXPECT_EQ(v, 89700432462.0 / 1.0e32);
	EXPECT_NE(v, strtod("89700432462e-32", nullptr));
	// The smallest normal double's text needs 10^-324, whose table product is infinite: the
	// division is done in two finite steps, so the text printed for it reads back.
	EXPECT_EQ(built_in_strtod("2.2250738585072014e-308"), std::numeric_limits<double>::min());
	// First by 10^256, then by the table product of the rest (10^55, 10^66).
	EXPECT_EQ(built_in_strtod("609254e-311"), 609254.0 / 1.0e256 / (10.0 * 100.0 * 1.0e4 * 1.0e16 * 1.0e32));
	EXPECT_EQ(built_in_strtod("-55555555555555555e-322"), -((1.0e9 * 55555555.0 + 555555555.0) / 1.0e256 / (100.0 * 1.0e64)));
	// What is left below the normal range reads 0, as the single division by infinity gives.
	EXPECT_EQ(built_in_strtod("123e-310"), 0.0);
	EXPECT_EQ(built_in_strtod("4.9e-324"), 0.0);
	// Ordinary texts read exactly.
	EXPECT_EQ(built_in_strtod("0.1"), 0.1);
	EXPECT_EQ(built_in_strtod("123456.789"), 123456.789);
	EXPECT_EQ(built_in_strtod("1.7976931348623157e308"), std::numeric_limits<double>::max());
}

TEST(BuiltInStrtod, ExponentBeyondTheCapWarns) {
	struct WarnCase {
		const char *text;
		double value;
	};
	const double inf = std::numeric_limits<double>::infinity();
	const WarnCase cases[] = {
		{ "1e600", inf },
		{ "1e999999999999", inf }, // Twelve exponent digits.
		{ "1e-999999999999", 0.0 },
		{ "1e99999999999999999999999999999999", inf }, // Too many digits to count.
		{ "0.5e513", inf }, // 5 × 10^512 after the point moves.
	};
	for (const WarnCase &c : cases) {
		ErrorCapture capture;
		const char *end = nullptr;
		EXPECT_EQ(built_in_strtod(c.text, &end), c.value) << c.text;
		EXPECT_EQ(*end, '\0') << c.text;
		ASSERT_EQ(capture.errors.size(), 1u) << c.text;
		EXPECT_EQ(capture.errors[0].error, "Exponent too high");
		EXPECT_EQ(capture.errors[0].function, "built_in_strtod");
		EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	}
	// 511 itself is within the cap.
	ErrorCapture capture;
	EXPECT_EQ(built_in_strtod("1e511"), inf);
	EXPECT_EQ(built_in_strtod("0.5e512"), inf);
	EXPECT_EQ(built_in_strtod("1e-300"), 1.0 / (1e4 * 1e8 * 1e32 * 1e256)); // The table entries for 300, in order.
	EXPECT_TRUE(capture.errors.empty());
}

TEST(BuiltInStrtod, LongMantissaCannotWrapTheCounts) {
	// Four hundred thousand digits: the point moves far past the exponent cap.
	ErrorCapture capture;
	std::string digits(400000, '7');
	const char *end = nullptr;
	EXPECT_EQ(built_in_strtod(digits.c_str(), &end), std::numeric_limits<double>::infinity());
	EXPECT_EQ(end, digits.c_str() + digits.size());
	EXPECT_EQ(capture.errors.size(), 1u);
	// The same count of zeros after the point: they only move the point, and the exponent brings
	// the 1 back without passing the cap.
	std::string small = "0." + std::string(400000, '0') + "1e400001";
	EXPECT_EQ(built_in_strtod(small.c_str()), 1.0);
	EXPECT_EQ(capture.errors.size(), 1u);
	// Without the exponent the point lies far past the cap: zero, with the warning.
	std::string tiny = "0." + std::string(400000, '0') + "1";
	EXPECT_EQ(built_in_strtod(tiny.c_str()), 0.0);
	EXPECT_EQ(capture.errors.size(), 2u);
}

TEST(BuiltInStrtod, ZeroWithAnOverflowingPowerStaysZero) {
	// 10^400 is infinite in the table product; zero times it must not become NaN.
	EXPECT_EQ(built_in_strtod("0e400"), 0.0);
	EXPECT_FALSE(std::isnan(built_in_strtod("0.000e309")));
	const double negative = built_in_strtod("-0e999");
	EXPECT_EQ(negative, 0.0);
	EXPECT_TRUE(std::signbit(negative));
}

TEST(BuiltInStrtod, EveryCharacterTypeReadsTheSame) {
	const char *narrow = "  -12.375e2z";
	const char16_t *utf16 = u"  -12.375e2z";
	const char32_t *utf32 = U"  -12.375e2z";
	const wchar_t *wide = L"  -12.375e2z";
	const char *end8 = nullptr;
	const char16_t *end16 = nullptr;
	const char32_t *end32 = nullptr;
	const wchar_t *endw = nullptr;
	EXPECT_EQ(built_in_strtod(narrow, &end8), -1237.5);
	EXPECT_EQ(built_in_strtod(utf16, &end16), -1237.5);
	EXPECT_EQ(built_in_strtod(utf32, &end32), -1237.5);
	EXPECT_EQ(built_in_strtod(wide, &endw), -1237.5);
	EXPECT_EQ(end8 - narrow, 11);
	EXPECT_EQ(end16 - utf16, 11);
	EXPECT_EQ(end32 - utf32, 11);
	EXPECT_EQ(endw - wide, 11);
	// Bytes above 0x7F (negative as plain char) are no digits.
	EXPECT_EQ(built_in_strtod("\xB9\xB2"), 0.0);
}

} // namespace
