// Reading numbers from String text: decimal, hexadecimal and base-2 integers with their overflow
// reports, floating-point text, and the number-shape predicates.
#include "core/string/ustring.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The tests compare these strings whole with the captured error, so they must match the wording of
// the library's checks to the last character, down to the spelling of its local variables:
// "positive" for the member form of to_int, "sign == 1" for hexadecimal and binary text. The i64
// literals are how the Windows stdint.h writes INT64_MAX and INT64_MIN.
const char *const OVERFLOW_CONDITION_MEMBER = "Condition \"overflow\" is true. Returning: positive ? 9223372036854775807i64 : (-9223372036854775807i64 - 1)";
const char *const OVERFLOW_CONDITION_SIGN = "Condition \"overflow\" is true. Returning: sign == 1 ? 9223372036854775807i64 : (-9223372036854775807i64 - 1)";
// Expected from the run form of to_int, whose report names no condition, only that the call
// failed.
const char *const OVERFLOW_FAILED_SIGN = "Method/function failed. Returning: sign == 1 ? 9223372036854775807i64 : (-9223372036854775807i64 - 1)";

// The text is quoted exactly as passed, sign and prefix included. A caller whose report quotes
// only part of its input has to cut the text itself.
std::string cannot_represent(const std::string &p_text, bool p_large) {
	return "Cannot represent " + p_text + " as a 64-bit signed integer, since the value is " + (p_large ? "too large." : "too small.");
}

// Shared by the decimal, hexadecimal and binary tables. The text is char32_t so that a row can
// hold digits outside ASCII.
struct IntCase {
	const char32_t *text;
	int64_t value;
};

TEST(StringToInt, MemberForm) {
	// The member form picks digits out of any text and stops at the first '.'. A minus flips the
	// sign as long as the value is still 0: "--5" flips twice and gives 5, and "-0-5" does the
	// same because the 0 leaves the value at 0. In "-5-3" the second minus comes after a 5, so the
	// result is -53.
	const IntCase cases[] = {
		{ U"", 0 },
		{ U"0", 0 },
		{ U"12", 12 },
		{ U"12.7", 12 },
		{ U"1.2.3", 1 },
		{ U"--5", 5 },
		{ U"-0-5", 5 },
		{ U"-5-3", -53 }, // A minus after a digit is skipped like any other character.
		{ U"1,000", 1000 },
		{ U"a1b2", 12 },
		{ U"+7", 7 },
		{ U"1e5", 15 },
		{ U"-", 0 },
		{ U".5", 0 },
		{ U"\u0663\uFF12", 0 }, // Non-ASCII digits are ordinary characters.
		{ U"9223372036854775807", INT64_MAX },
		{ U"-9223372036854775808", INT64_MIN },
		{ U"00000000000000000000000000042", 42 }, // Leading zeros do not overflow.
		{ U"-00000000000000000009223372036854775808", INT64_MIN },
	};
	// One capture spans the loop, so a report from any row fails the check at the end. That covers
	// both 64-bit limits, which must be reached without counting as overflow.
	ErrorCapture capture;
	for (const IntCase &c : cases) {
		// The row number is a pointer difference, which works only while c is a reference into the
		// array; a copy would give a meaningless index.
		EXPECT_EQ(String(c.text).to_int(), c.value) << "case #" << (&c - cases);
	}
	EXPECT_TRUE(capture.errors.empty());
}

TEST(StringToInt, MemberFormOverflowReports) {
	struct OverflowCase {
		const char *text;
		int64_t value;
		bool large;
	};
	// Nineteen nines have as many digits as INT64_MAX, so counting digits is not enough to find
	// this overflow.
	const OverflowCase cases[] = {
		{ "9223372036854775808", INT64_MAX, true },
		{ "9999999999999999999", INT64_MAX, true }, // Nineteen nines.
		{ "-9223372036854775809", INT64_MIN, false },
		{ "x123456789012345678901234.5", INT64_MAX, true }, // The message quotes the whole text.
	};
	for (const OverflowCase &c : cases) {
		// A new capture for each row keeps the count of one, and the entry at index 0, tied to
		// that row alone.
		ErrorCapture capture;
		EXPECT_EQ(String(c.text).to_int(), c.value) << c.text;
		ASSERT_EQ(capture.errors.size(), 1u) << c.text;
		// The member form reports under this name, while the run form below reports as
		// String::to_int.
		EXPECT_EQ(capture.errors[0].function, "_to_int");
		EXPECT_EQ(capture.errors[0].error, OVERFLOW_CONDITION_MEMBER);
		EXPECT_EQ(capture.errors[0].message, cannot_represent(c.text, c.large));
	}
}

TEST(StringToInt, RunOfCodePoints) {
	struct RunCase {
		const char32_t *text;
		int length;
		int64_t value;
	};
	// Unlike the member form, a run ends at the first other character once digits have begun: "1
	// 2" gives 1 here, not 12. Characters before the number are still skipped, as in "x-3". A
	// length of -1 reads up to the terminating zero.
	const RunCase cases[] = {
		{ U"abc12", -1, 12 },
		{ U"12ab", -1, 12 },
		{ U"1 2", -1, 1 },
		{ U"x-3", -1, -3 },
		{ U"+-5", -1, 0 }, // The sign moves to the digits; '-' then ends the number.
		{ U"12345", 3, 123 },
		{ U"12345", 0, 0 },
		{ U"12345", 99, 12345 }, // Stops at the terminating zero.
		{ U"", -1, 0 },
		{ U"abc", -1, 0 },
		{ U"-9223372036854775808", -1, INT64_MIN },
		{ U"9223372036854775807", -1, INT64_MAX },
	};
	ErrorCapture capture;
	for (const RunCase &c : cases) {
		EXPECT_EQ(String::to_int(c.text, c.length), c.value) << "case #" << (&c - cases);
	}
	// A null pointer reads as 0, and the check below shows that it makes no report either.
	EXPECT_EQ(String::to_int(nullptr), 0);
	EXPECT_TRUE(capture.errors.empty());
}

TEST(StringToInt, RunOfCodePointsOverflow) {
	{
		ErrorCapture capture;
		// With true as the third argument an overflow still clamps to the nearer limit but reports
		// nothing.
		EXPECT_EQ(String::to_int(U"9223372036854775808", -1, true), INT64_MAX);
		EXPECT_EQ(String::to_int(U"-9223372036854775809", -1, true), INT64_MIN);
		EXPECT_TRUE(capture.errors.empty());
	}
	{
		ErrorCapture capture;
		EXPECT_EQ(String::to_int(U"9223372036854775808"), INT64_MAX);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "String::to_int");
		EXPECT_EQ(capture.errors[0].error, OVERFLOW_FAILED_SIGN);
		EXPECT_EQ(capture.errors[0].message, cannot_represent("9223372036854775808", true));
	}
	{
		// The message holds the characters up to the length given.
		ErrorCapture capture;
		// The minus, twenty nines and "xy" make 23 characters, so the message loses only the z,
		// although the number itself ended before the x.
		EXPECT_EQ(String::to_int(U"-99999999999999999999xyz", 23), INT64_MIN);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, cannot_represent("-99999999999999999999xy", false));
	}
}

TEST(StringToFloat, MemberAndRunForms) {
	EXPECT_EQ(String().to_float(), 0.0);
	EXPECT_EQ(String("1.5").to_float(), 1.5);
	EXPECT_EQ(String("12abc").to_float(), 12.0);
	EXPECT_EQ(String("  3.5").to_float(), 3.5);
	EXPECT_EQ(String("0x1p3").to_float(), 0.0);
	// -0.0 compares equal to 0.0, so only the sign bit shows that the minus was kept.
	EXPECT_TRUE(std::signbit(String("-0").to_float()));
	// Leading spaces are skipped, as in "  3.5" above, but a carriage return is not and ends the
	// reading before any digit.
	EXPECT_EQ(String("\r1").to_float(), 0.0);

	const char32_t *text = U"2.5e-3x";
	const char32_t *end = nullptr;
	EXPECT_EQ(String::to_float(text, &end), 0.0025);
	// "2.5e-3" is six characters long, which leaves the end pointer on the x.
	EXPECT_EQ(end, text + 6);
	const char32_t *dash = U"-";
	const double v = String::to_float(dash, &end);
	EXPECT_TRUE(std::signbit(v));
	// Without digits nothing counts as read: the end pointer goes back to the start, though the
	// result keeps its minus sign.
	EXPECT_EQ(end, dash);
	EXPECT_EQ(String::to_float(U"1.5e", &end), 1.5);
	// An exponent mark with no digits after it is left unread.
	EXPECT_EQ(*end, U'e');
	EXPECT_EQ(String::to_float(nullptr, &end), 0.0);
}

TEST(StringHexToInt, Values) {
	// The magnitude 2^63 is accepted only with a minus, since INT64_MAX is 2^63 - 1.
	const IntCase cases[] = {
		{ U"", 0 },
		{ U"0xff", 255 },
		{ U"0XFF", 255 },
		{ U"-0XFF", -255 },
		{ U"ff", 255 },
		{ U"Ab", 171 },
		{ U"-0x", 0 },
		{ U"-", 0 },
		{ U"0", 0 },
		{ U"0x7fffffffffffffff", INT64_MAX },
		{ U"-0x8000000000000000", INT64_MIN },
		{ U"00000000000000000000ff", 255 },
	};
	ErrorCapture capture;
	for (const IntCase &c : cases) {
		EXPECT_EQ(String(c.text).hex_to_int(), c.value) << "case #" << (&c - cases);
	}
	EXPECT_TRUE(capture.errors.empty());
}

TEST(StringHexToInt, InvalidCharacterReports) {
	struct BadCase {
		const char32_t *text;
		const char *message;
	};
	// A bare "0x" is not taken as a prefix, so its x is reported, while "-0x" in the table above
	// gives 0 silently. Messages are UTF-8 and write the code point with at least four hexadecimal
	// digits.
	const BadCase cases[] = {
		{ U"0x", "Invalid hexadecimal notation character \"x\" (U+0078) in string \"0x\"." },
		{ U"+1", "Invalid hexadecimal notation character \"+\" (U+002B) in string \"+1\"." },
		{ U"12G4", "Invalid hexadecimal notation character \"G\" (U+0047) in string \"12G4\"." },
		{ U"1\U0001F600", "Invalid hexadecimal notation character \"\xF0\x9F\x98\x80\" (U+1F600) in string \"1\xF0\x9F\x98\x80\"." },
	};
	for (const BadCase &c : cases) {
		ErrorCapture capture;
		// Digits read before the bad character are dropped: "12G4" gives 0, not 0x12.
		EXPECT_EQ(String(c.text).hex_to_int(), 0);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "String::hex_to_int");
		EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: 0");
		EXPECT_EQ(capture.errors[0].message, c.message);
	}
}

TEST(StringHexToInt, OverflowReports) {
	struct OverflowCase {
		const char *text;
		int64_t value;
		bool large;
	};
	// The first row is 2^63, one past INT64_MAX. The second is 2^64, which would wrap to 0 in a
	// 64-bit value, so the overflow has to be noticed before the result is used.
	const OverflowCase cases[] = {
		{ "0x8000000000000000", INT64_MAX, true },
		{ "0x10000000000000000", INT64_MAX, true },
		{ "-0x8000000000000001", INT64_MIN, false },
		{ "-0x80000000000000000", INT64_MIN, false },
	};
	for (const OverflowCase &c : cases) {
		ErrorCapture capture;
		EXPECT_EQ(String(c.text).hex_to_int(), c.value) << c.text;
		ASSERT_EQ(capture.errors.size(), 1u) << c.text;
		EXPECT_EQ(capture.errors[0].function, "String::hex_to_int");
		EXPECT_EQ(capture.errors[0].error, OVERFLOW_CONDITION_SIGN);
		EXPECT_EQ(capture.errors[0].message, cannot_represent(c.text, c.large));
	}
}

TEST(StringBinToInt, ValuesAndReports) {
	const IntCase cases[] = {
		{ U"0b101", 5 },
		{ U"-0B11", -3 },
		{ U"101", 5 },
		{ U"102", 0 }, // A bad digit gives 0 without a report.
		{ U"0b", 0 },
		{ U"0b2", 0 },
		{ U"", 0 },
	};
	{
		ErrorCapture capture;
		for (const IntCase &c : cases) {
			EXPECT_EQ(String(c.text).bin_to_int(), c.value) << "case #" << (&c - cases);
		}
		// 2^63 reached exactly by a negative number, and 63 ones.
		EXPECT_EQ(String(("-0b1" + std::string(63, '0')).c_str()).bin_to_int(), INT64_MIN);
		EXPECT_EQ(String(("0b" + std::string(63, '1')).c_str()).bin_to_int(), INT64_MAX);
		EXPECT_TRUE(capture.errors.empty());
	}
	// This is 2^63, the same digits that are accepted above behind a minus.
	const std::string too_large = "0b1" + std::string(63, '0');
	ErrorCapture capture;
	EXPECT_EQ(String(too_large.c_str()).bin_to_int(), INT64_MAX);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::bin_to_int");
	EXPECT_EQ(capture.errors[0].error, OVERFLOW_CONDITION_SIGN);
	EXPECT_EQ(capture.errors[0].message, cannot_represent(too_large, true));
}

TEST(StringNumberShape, Predicates) {
	struct ShapeCase {
		const char32_t *text;
		bool valid_int;
		bool valid_float;
		bool hex_with_prefix;
		bool hex_without_prefix;
		bool numeric;
	};
	// The predicates judge shape, not range: twenty nines are a valid integer although to_int
	// would clamp them. The float column accepts an unfinished exponent such as "1e+". The numeric
	// column rejects a plus and any exponent, yet accepts a lone "-" or ".".
	const ShapeCase cases[] = {
		// text            int    float  hex0x  hex    numeric
		{ U"", false, false, false, false, false },
		{ U"+", false, false, false, false, false },
		{ U"-", false, false, false, false, true },
		{ U"-12", true, true, false, true, true },
		{ U"+12", true, true, false, true, false },
		{ U"1.0", false, true, false, false, true },
		{ U"99999999999999999999", true, true, false, true, true },
		{ U"1e", false, true, false, true, false },
		{ U"1e+", false, true, false, false, false },
		{ U"1E5", false, true, false, true, false },
		{ U"1e-5", false, true, false, false, false },
		{ U".5", false, true, false, false, true },
		{ U"5.", false, true, false, false, true },
		{ U"+.5", false, true, false, false, false },
		{ U".", false, false, false, false, true },
		{ U"-.", false, false, false, false, true },
		{ U"e5", false, false, false, true, false },
		{ U"1.5e3.2", false, false, false, false, false },
		{ U"1e5e5", false, false, false, true, false },
		{ U"1e+-5", false, false, false, false, false },
		{ U"inf", false, false, false, false, false },
		{ U"nan", false, false, false, false, false },
		{ U"1.2.3", false, false, false, false, false },
		{ U"0x", false, false, false, false, false },
		{ U"-0x", false, false, false, false, false },
		{ U"-0xA", false, false, true, false, false },
		{ U"0x1F", false, false, true, false, false },
		{ U"0X1", false, false, false, false, false },
		{ U"Ff", false, false, false, true, false },
		{ U"\u0663", false, false, false, false, false },
		{ U"12 ", false, false, false, false, false },
	};
	for (const ShapeCase &c : cases) {
		const String s(c.text);
		const int i = int(&c - cases);
		EXPECT_EQ(s.is_valid_int(), c.valid_int) << "case #" << i;
		EXPECT_EQ(s.is_valid_float(), c.valid_float) << "case #" << i;
		// The argument makes the prefix required or forbidden, never optional: "Ff" fails with
		// true and "0x1F" fails with false. Only a lower-case x counts, so "0X1" fails both,
		// though hex_to_int reads "0XFF".
		EXPECT_EQ(s.is_valid_hex_number(true), c.hex_with_prefix) << "case #" << i;
		EXPECT_EQ(s.is_valid_hex_number(false), c.hex_without_prefix) << "case #" << i;
		EXPECT_EQ(s.is_numeric(), c.numeric) << "case #" << i;
	}
}

TEST(StringNumberShape, HtmlColor) {
	// Three, four, six or eight hexadecimal digits pass, with at most one leading '#'. The invalid
	// list covers the lengths between and around these: 0, 2, 5, 7 and 9.
	const char *valid[] = { "#fff", "fff", "#ABCD", "a0b1c2", "#a0b1c2d3" };
	const char *invalid[] = { "", "#", "ff", "#fffff", "#1234567", "#ggg", "##fff", "a0b1c2d3e" };
	for (const char *t : valid) {
		EXPECT_TRUE(String(t).is_valid_html_color()) << t;
	}
	for (const char *t : invalid) {
		EXPECT_FALSE(String(t).is_valid_html_color()) << t;
	}
}

} // namespace
