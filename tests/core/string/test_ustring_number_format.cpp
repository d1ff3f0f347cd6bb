// Writing numbers as String text: fixed-point and shortest texts of doubles and floats, integers in
// any base with the base reports, text lengths, byte counts and digit padding.
#include "core/string/ustring.h"

#include "tests/core/string/string_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

TEST(StringNum, Texts) {
	struct NumCase {
		double value;
		int decimals;
		const char *text;
	};
	const NumCase cases[] = {
		{ NaN, -1, "nan" },
		{ INF, -1, "inf" },
		{ -INF, 3, "-inf" },
		{ 2.0, -1, "2.0" },
		{ 0.1, -1, "0.1" },
		{ 1.0 / 3.0, -1, "0.33333333333333" },
		{ 1e-15, -1, "0.0" },
		{ -0.0, -1, "-0.0" },
		{ 1e20, -1, "100000000000000000000.0" }, // -6 decimals: the six of the C default.
		{ 123.456, -1, "123.456" }, // 12 decimals.
		{ 98765.4321, -1, "98765.4321" },
		{ -7.25, -1, "-7.25" },
		{ 3.14159, 2, "3.14" },
		{ 3.0, 2, "3.0" },
		{ 5.0, 0, "5" },
		{ 2.5, 0, "2" }, // Rounded as the C fixed-point conversion rounds: half to even on exact ties.
		{ 3.5, 0, "4" },
		{ 0.125, 2, "0.12" },
		{ 0.1, 40, "0.10000000000000000555111512312578" }, // Capped at 32 decimals.
		{ 0.1, 32, "0.10000000000000000555111512312578" },
		{ 100.0, 5, "100.0" },
	};
	for (const NumCase &c : cases) {
		EXPECT_EQ(to_std(String::num(c.value, c.decimals)), c.text) << "case #" << (&c - cases);
	}
	EXPECT_EQ(to_std(rtos(0.5)), "0.5");
	EXPECT_EQ(to_std(rtos(-1234.5)), "-1234.5");
}

TEST(StringNum, LongestTexts) {
	// The largest double has 309 integer digits; with 32 decimals the text would be 343
	// characters, cut at 324 (inside the zero decimals, which are then dropped to one).
	const std::string digits = "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368";
	ASSERT_EQ(digits.size(), 309u);
	EXPECT_EQ(to_std(String::num(-DBL_MAX, 32)), "-" + digits + ".0");
	EXPECT_EQ(to_std(String::num(DBL_MAX)), digits + ".0");
	EXPECT_EQ(to_std(String::num(DBL_MIN, 32)), "0.0");
}

TEST(StringNum, IndependentOfTheCLocale) {
	const char *old = setlocale(LC_NUMERIC, nullptr);
	const std::string saved = old ? old : "C";
	if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
		GTEST_SKIP() << "no locale with a decimal comma is installed";
	}
	char probe[16];
	snprintf(probe, sizeof(probe), "%.1f", 1.5);
	EXPECT_STREQ(probe, "1,5"); // The C library does follow the locale here...
	EXPECT_EQ(to_std(String::num(1.5)), "1.5"); // ...the engine's texts do not.
	EXPECT_EQ(to_std(String::num(-2.25, 3)), "-2.25");
	EXPECT_EQ(to_std(String::num_real_value(0.75)), "0.75");
	EXPECT_EQ(String("2.5").to_float(), 2.5);
	EXPECT_EQ(to_std(String::humanize_size(1536)), "1.50 KiB");
	setlocale(LC_NUMERIC, saved.c_str());
}

TEST(StringNum, RealValue) {
	EXPECT_EQ(to_std(String::num_real_value(3.0, true)), "3.0");
	EXPECT_EQ(to_std(String::num_real_value(3.0, false)), "3");
	EXPECT_EQ(to_std(String::num_real_value(-9223372036854775808.0, false)), "-9223372036854775808");
	EXPECT_EQ(to_std(String::num_real_value(-9223372036854775808.0, true)), "-9223372036854775808.0");
	// 2^63 is outside the 64-bit range: it goes through the decimals path.
	EXPECT_EQ(to_std(String::num_real_value(9223372036854775808.0, false)), "9223372036854775808.0");
	EXPECT_EQ(to_std(String::num_real_value(1e20, false)), "100000000000000000000.0");
	EXPECT_EQ(to_std(String::num_real_value(1e300, false)).size(), 303u);
	EXPECT_EQ(to_std(String::num_real_value(123.456, true)), "123.456");
	EXPECT_EQ(to_std(String::num_real_value(-0.5, true)), "-0.5");
	EXPECT_EQ(to_std(String::num_real_value(-0.0, false)), "0");
	EXPECT_EQ(to_std(String::num_real_value(NaN, true)), "nan");
	EXPECT_EQ(to_std(String::num_real_value(-INF, true)), "-inf");

	EXPECT_EQ(to_std(String::num_real_value(2.5f, true)), "2.5");
	EXPECT_EQ(to_std(String::num_real_value(0.1f, true)), "0.1"); // 6 decimals of 0.100000001490116…
	EXPECT_EQ(to_std(String::num_real_value(123.456f, true)), "123.456"); // 4 decimals.
	EXPECT_EQ(to_std(String::num_real_value(7.0f, true)), "7.0");
	EXPECT_EQ(to_std(String::num_real_value(7.0f, false)), "7");
	EXPECT_EQ(to_std(String::num_real_value(1e30f, false)), "1000000015047466219876688855040.0");
	EXPECT_EQ(to_std(String::num_real_value(std::numeric_limits<float>::infinity(), false)), "inf");
}

TEST(StringNum, Scientific) {
	struct SciCase {
		double value;
		const char *text;
	};
	const SciCase cases[] = {
		{ 0.0, "0" },
		{ -0.0, "-0" },
		{ 1e15, "1e+15" },
		{ 1e14, "100000000000000" },
		{ 0.0001, "0.0001" },
		{ 0.00001, "1e-05" },
		{ 0.1, "0.1" },
		{ -123.25, "-123.25" },
		{ NaN, "nan" },
		{ -INF, "-inf" },
		{ DBL_MAX, "1.7976931348623157e+308" },
	};
	for (const SciCase &c : cases) {
		EXPECT_EQ(to_std(String::num_scientific(c.value)), c.text) << "case #" << (&c - cases);
	}
	EXPECT_EQ(to_std(rtoss(2.5e-7)), "2.5e-07");
	EXPECT_EQ(to_std(String::num_scientific(0.1f)), "0.1");
	EXPECT_EQ(to_std(String::num_scientific(16777216.0f)), "16777216");
	EXPECT_EQ(to_std(String::num_scientific(std::numeric_limits<float>::infinity())), "inf");
	EXPECT_EQ(to_std(String::num_scientific(std::numeric_limits<float>::quiet_NaN())), "nan");
}

TEST(StringNum, ScientificReadsBackThroughTheEngineReader) {
	// The engine's own reader is not correctly rounded in general, but a text of at most 15
	// significant digits with a power of ten up to 10^22 takes exact operands and one rounding,
	// so such texts written by the engine read back exactly. (A value whose short decimal lies on
	// the midpoint to a neighbour gets 16 or 17 digits from the writer; those are left out.)
	std::mt19937_64 rng(5);
	std::uniform_int_distribution<int> digits(1, 999999);
	std::uniform_int_distribution<int> exponent(-14, 14);
	for (int i = 0; i < 2000; i++) {
		const std::string source = std::to_string(digits(rng)) + "e" + std::to_string(exponent(rng));
		const double v = std::strtod(source.c_str(), nullptr);
		const String text = String::num_scientific(v);
		const std::string t = to_std(text);
		int significant = 0;
		bool leading = true;
		for (char c : t) {
			if (c == 'e') {
				break;
			}
			if (c >= '1' && c <= '9') {
				leading = false;
			}
			if (c >= '0' && c <= '9' && !leading) {
				significant++;
			}
		}
		if (significant <= 15) {
			EXPECT_EQ(text.to_float(), v) << source << " written as " << t;
		}
	}
}

TEST(StringNum, IntegerBases) {
	struct IntTextCase {
		int64_t value;
		int base;
		bool upper;
		const char *text;
	};
	const IntTextCase cases[] = {
		{ 255, 16, false, "ff" },
		{ 255, 16, true, "FF" },
		{ -255, 16, false, "-ff" },
		{ 0, 10, false, "0" },
		{ 0, 2, false, "0" },
		{ -1, 10, false, "-1" },
		{ 35, 36, false, "z" },
		{ 35, 36, true, "Z" },
		{ 5, 2, false, "101" },
		{ INT64_MAX, 10, false, "9223372036854775807" },
		{ INT64_MIN, 10, false, "-9223372036854775808" },
		{ INT64_MIN, 16, false, "-8000000000000000" },
		{ INT64_MIN, 8, false, "-1000000000000000000000" },
		{ INT64_MIN, 36, false, "-1y2p0ij32e8e8" },
		{ INT64_MAX, 36, false, "1y2p0ij32e8e7" },
	};
	for (const IntTextCase &c : cases) {
		EXPECT_EQ(to_std(String::num_int64(c.value, c.base, c.upper)), c.text) << "case #" << (&c - cases);
	}
	EXPECT_EQ(to_std(String::num_int64(INT64_MIN, 2)), "-1" + std::string(63, '0'));
	EXPECT_EQ(to_std(String::num_uint64(UINT64_MAX)), "18446744073709551615");
	EXPECT_EQ(to_std(String::num_uint64(UINT64_MAX, 36)), "3w5e11264sgsf");
	EXPECT_EQ(to_std(String::num_uint64(UINT64_MAX, 2)), std::string(64, '1'));
	EXPECT_EQ(to_std(String::num_uint64(0xABCDEFu, 16, true)), "ABCDEF");
	EXPECT_EQ(to_std(itos(-42)), "-42");
	EXPECT_EQ(to_std(uitos(42)), "42");

	// Decimal texts agree with the standard library over random values.
	std::mt19937_64 rng(11);
	for (int i = 0; i < 2000; i++) {
		const int64_t v = int64_t(rng()) >> (rng() % 64);
		EXPECT_EQ(to_std(itos(v)), std::to_string(v));
		EXPECT_EQ(String::num_text_length(v), int(std::to_string(v).size()));
	}
}

TEST(StringNum, BadBaseReports) {
	struct BaseCase {
		int base;
		bool is_signed;
		const char *function;
		const char *message;
	};
	const BaseCase cases[] = {
		{ 1, true, "String::num_int64", "Cannot convert to base 1, since the value is less than 2." },
		{ 37, true, "String::num_int64", "Cannot convert to base 37, since the value is greater than 36." },
		{ -5, false, "String::num_uint64", "Cannot convert to base -5, since the value is less than 2." },
		{ 100, false, "String::num_uint64", "Cannot convert to base 100, since the value is greater than 36." },
	};
	for (const BaseCase &c : cases) {
		ErrorCapture capture;
		const String s = c.is_signed ? String::num_int64(10, c.base) : String::num_uint64(10, c.base);
		EXPECT_TRUE(s.is_empty());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, c.function);
		EXPECT_EQ(capture.errors[0].error, "Condition \"base < 2 || base > 36\" is true. Returning: \"\"");
		EXPECT_EQ(capture.errors[0].message, c.message);
	}
}

TEST(StringNum, TextLength) {
	EXPECT_EQ(String::num_text_length(0), 1);
	EXPECT_EQ(String::num_text_length(-1), 2);
	EXPECT_EQ(String::num_text_length(9), 1);
	EXPECT_EQ(String::num_text_length(10), 2);
	EXPECT_EQ(String::num_text_length(-10), 3);
	EXPECT_EQ(String::num_text_length(INT64_MAX), 19);
	EXPECT_EQ(String::num_text_length(INT64_MIN), 20);
}

TEST(StringNum, HumanizeSize) {
	struct SizeCase {
		uint64_t size;
		const char *text;
	};
	const SizeCase cases[] = {
		{ 0, "0 B" },
		{ 1024, "1024 B" },
		{ 1025, "1.00 KiB" },
		{ 1536, "1.50 KiB" },
		{ 2047, "1.99 KiB" }, // Cut, not rounded.
		{ 150000, "146.4 KiB" },
		{ 1048576, "1024 KiB" }, // Exactly a power of 1024 stays in the smaller unit.
		{ 1048577, "1.00 MiB" },
		{ 1610612736, "1.50 GiB" },
		{ uint64_t(5) << 40, "5.00 TiB" },
		{ uint64_t(3) << 50, "3.00 PiB" },
		{ uint64_t(1) << 60, "1024 PiB" },
		{ (uint64_t(1) << 60) + 1, "1.00 EiB" },
		{ UINT64_MAX, "16.00 EiB" }, // No unit beyond EiB, and no wrap of the divisor.
	};
	for (const SizeCase &c : cases) {
		EXPECT_EQ(to_std(String::humanize_size(c.size)), c.text) << c.size;
	}
}

TEST(StringNum, PadDecimals) {
	struct PadCase {
		const char *text;
		int digits;
		const char *result;
	};
	const PadCase cases[] = {
		{ "1.239", 2, "1.23" },
		{ "1.5", 3, "1.500" },
		{ "7", 2, "7.00" },
		{ "1.5", 0, "1" },
		{ "7", 0, "7" },
		{ "7", -3, "7" },
		{ "-2.", 1, "-2.0" },
		{ ".5", 2, ".50" },
		{ "", 2, ".00" },
		{ "1.25", 2, "1.25" },
	};
	for (const PadCase &c : cases) {
		EXPECT_EQ(to_std(String(c.text).pad_decimals(c.digits)), c.result) << c.text << " " << c.digits;
	}
	// A text that needs no change comes back sharing its buffer.
	const String same("12");
	EXPECT_EQ(same.pad_decimals(0).ptr(), same.ptr());
}

TEST(StringNum, PadZeros) {
	struct PadCase {
		const char *text;
		int digits;
		const char *result;
	};
	const PadCase cases[] = {
		{ "-5", 3, "-005" },
		{ "12.5", 4, "0012.5" },
		{ "123", 2, "123" },
		{ "abc", 2, "abc00" },
		{ ".5", 3, ".5" },
		{ "", 3, "" },
		{ "+7.25", 2, "+07.25" },
		{ "5", 0, "5" },
	};
	for (const PadCase &c : cases) {
		EXPECT_EQ(to_std(String(c.text).pad_zeros(c.digits)), c.result) << c.text << " " << c.digits;
	}
	const String same("123");
	EXPECT_EQ(same.pad_zeros(2).ptr(), same.ptr());
}

} // namespace
