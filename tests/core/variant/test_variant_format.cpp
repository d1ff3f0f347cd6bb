// Text formatting: String::sprintf's conversions, flags and errors, vformat's report of a bad
// format, and String::format's placeholders over arrays, dictionaries and objects.

#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

// Lets a test look at the text and the error flag of one call together.
struct SprintfResult {
	std::string text;
	bool error;
};

SprintfResult run_sprintf(const char *p_format, std::initializer_list<Variant> p_values) {
	// sprintf takes a pointer and a count, so the values are copied into contiguous storage that
	// lives until the call is over.
	const std::vector<Variant> values(p_values);
	bool error = false;
	const String result = String(p_format).sprintf(values.data(), int(values.size()), &error);
	return { std_string(result), error };
}

// One row of a table. In the error table, expected holds the error text, because sprintf returns
// that text as its result. An empty values list is passed as a count of 0.
struct FormatCase {
	const char *format;
	std::vector<Variant> values;
	const char *expected;
};

const double inf = std::numeric_limits<double>::infinity();

} // namespace

// Padding rules worth knowing before changing a row: with -42, "%5d" puts spaces before the sign,
// while "%05d" puts zeros after it, giving "-0042". In "%0-5d" the minus comes after the zero, so
// the zeros land on the right and 1 becomes "10000". Infinity is padded with spaces even under
// "%06f". For vectors the width applies to each component, so "%05.1v" turns -1 into "-01.0".
TEST(VariantFormat, SprintfConversions) {
	// The u flag belongs to one conversion: "%ux %d" with -1 twice gives "ffffffff -1". It shows
	// -1 as 32 bits in hex, but -4294967297 does not fit and gets all 64, "fffffffeffffffff".
	// Precision has no effect on %s. A star takes its number from the next argument, so 5 and 42
	// give a width of 5; a vector there is used up too, but leaves 42 without padding.
	const FormatCase cases[] = {
		{ "abc", {}, "abc" },
		{ "%%", {}, "%" },
		{ "%5%", {}, "%" },
		{ "a%sc", { "b" }, "abc" },
		{ "%d", { 42 }, "42" },
		{ "%5d", { -42 }, "  -42" },
		{ "%05d", { -42 }, "-0042" },
		{ "%+5d", { 42 }, "  +42" },
		{ "%-+5d", { 42 }, "+42  " },
		{ "%-5d|", { 7 }, "7    |" },
		{ "%x", { 255 }, "ff" },
		{ "%X", { -255 }, "-FF" },
		{ "%o", { 8 }, "10" },
		{ "%ux", { -1 }, "ffffffff" },
		{ "%ux", { int64_t(-4294967297LL) }, "fffffffeffffffff" },
		{ "%ud", { -1 }, "18446744073709551615" },
		{ "%ux %d", { -1, -1 }, "ffffffff -1" },
		{ "%d", { int64_t(-9223372036854775807LL - 1) }, "-9223372036854775808" },
		{ "%d", { 3.9 }, "3" },
		{ "%0-5d", { 1 }, "10000" },
		{ "%f", { 1.5 }, "1.500000" },
		{ "%.2f", { 3.14159 }, "3.14" },
		{ "%.2f", { 3 }, "3.00" },
		{ "%08.2f", { -3.5 }, "-0003.50" },
		{ "%8.2f", { -3.5 }, "   -3.50" },
		{ "%+.1f", { 0 }, "+0.0" },
		{ "%f", { -0.0 }, "-0.000000" },
		{ "%.0f", { 7 }, "7" },
		{ "%f", { -inf }, "-inf" },
		{ "%f", { inf }, "inf" },
		{ "%06f", { inf }, "   inf" },
		{ "%f", { std::numeric_limits<double>::quiet_NaN() }, "nan" },
		{ "%c", { 65 }, "A" },
		{ "%c", { "Z" }, "Z" },
		{ "%3c|%-3c|", { 65, 66 }, "  A|B  |" },
		{ "%c", { 0x1F600 }, "\xF0\x9F\x98\x80" },
		{ "%s", { Vector2i(1, 2) }, "(1, 2)" },
		{ "%5s|%-5s|", { "ab", "cd" }, "   ab|cd   |" },
		{ "%.1s", { "abc" }, "abc" },
		{ "%s", { Variant() }, "<null>" },
		{ "%v", { Vector2(1, 2) }, "(1.000000, 2.000000)" },
		{ "%.1v", { Vector3(-1, 0, 0.5) }, "(-1.0, 0.0, 0.5)" },
		{ "%.0v", { Vector2i(3, 4) }, "(3, 4)" },
		{ "%05.1v", { Vector4i(-1, 2, 3, 4) }, "(-01.0, 002.0, 003.0, 004.0)" },
		{ "%2$s %1$s", { "a", "b" }, "b a" },
		{ "%s %1$s", { "a" }, "a a" },
		{ "%*d", { 5, 42 }, "   42" },
		{ "%.*f", { 2, 3.14159 }, "3.14" },
		{ "%*d", { Vector2(9, 9), 42 }, "42" },
	};
	for (const FormatCase &c : cases) {
		SCOPED_TRACE(c.format);
		// Starts as true, so the check below passes only if sprintf itself clears the flag on
		// success.
		bool error = true;
		const String result = String(c.format).sprintf(c.values.data(), int(c.values.size()), &error);
		EXPECT_FALSE(error);
		EXPECT_EQ(std_string(result), c.expected);
	}
}

// Arguments are counted in both directions. "%*d" with a single 5 spends it on the width and has
// none left to print. "%2$s" with two values prints the second, but the first stays unused, which
// is an error as well.
TEST(VariantFormat, SprintfErrors) {
	// For %c the number must be a valid code point: -1 is too low, 0xD800 is a surrogate, and
	// 0x110000 is one past the last code point, 0x10FFFF. Text must be a String of exactly one
	// character; a StringName is refused even when it has one.
	const FormatCase cases[] = {
		{ "a%", {}, "incomplete format" },
		{ "%5", { 1 }, "incomplete format" },
		{ "%q", {}, "unsupported format character" },
		{ "%s %s", { "a" }, "not enough arguments for format string" },
		{ "%3$s", { "a", "b" }, "not enough arguments for format string" },
		{ "%*d", { 5 }, "not enough arguments for format string" },
		{ "%s", { "a", "b" }, "not all arguments converted during string formatting" },
		{ "%2$s", { "a", "b" }, "not all arguments converted during string formatting" },
		{ "%*d", { "5", 1 }, "* wants number or vector" },
		{ "%1.2.3f", { 1.0 }, "too many decimal points in format" },
		{ "%d", { "3" }, "a number is required" },
		{ "%f", { Vector2() }, "a number is required" },
		{ "%c", { -1 }, "unsigned integer is lower than minimum" },
		{ "%c", { 0xD800 }, "unsigned integer is invalid Unicode character" },
		{ "%c", { 0x110000 }, "unsigned integer is greater than maximum" },
		{ "%c", { "AB" }, "%c requires number or single-character string" },
		{ "%c", { "" }, "%c requires number or single-character string" },
		{ "%c", { StringName("A") }, "%c requires number or single-character string" },
		{ "%v", { 1 }, "%v requires a vector type (Vector2/3/4/2i/3i/4i)" },
	};
	for (const FormatCase &c : cases) {
		SCOPED_TRACE(c.format);
		// Starts as false here, so a true afterwards was set by sprintf.
		bool error = false;
		ErrorCapture capture;
		const String result = String(c.format).sprintf(c.values.data(), int(c.values.size()), &error);
		EXPECT_TRUE(error);
		EXPECT_EQ(std_string(result), c.expected);
		// A bad format is reported through the flag and the returned text alone, and nothing goes
		// to the error handler. Reporting is left to callers such as vformat.
		EXPECT_TRUE(capture.errors.empty());
	}
	// The flag pointer is optional.
	EXPECT_EQ(std_string(String("%q").sprintf(nullptr, 0)), "unsupported format character");
}

// The order of the flags matters. Once the minus is set, a later zero is dropped with a warning
// and the padding stays blank, so 1 becomes "1" and four spaces. In the opposite order, "%0-5d"
// pads with zeros. A warning does not set the error flag.
TEST(VariantFormat, ZeroFlagAfterMinusWarns) {
	ErrorCapture capture;
	const SprintfResult result = run_sprintf("%-05d", { 1 });
	EXPECT_FALSE(result.error);
	EXPECT_EQ(result.text, "1    ");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].function, "String::sprintf");
	EXPECT_EQ(capture.errors[0].error, "'0' flag ignored with '-' flag in string format");
}

TEST(VariantFormat, HugeWidthDigitsDoNotOverflow) {
	// The width saturates instead of wrapping to a negative number.
	const SprintfResult result = run_sprintf("%99999999999999999999$s", { "a" });
	// Twenty nines are more than 64 bits can hold. The number stands before a dollar sign, so it
	// is an argument position, and the saturated value lies far beyond the single argument given.
	EXPECT_TRUE(result.error);
	EXPECT_EQ(result.text, "not enough arguments for format string");
}

// Each argument may have its own C++ type, and integers of different widths and signs can be mixed
// in one call.
TEST(VariantFormat, VformatBuildsMessages) {
	EXPECT_EQ(std_string(vformat("plain")), "plain");
	EXPECT_EQ(std_string(vformat("%s=%d", String("x"), 3)), "x=3");
	EXPECT_EQ(std_string(vformat("%s and %s", "latin", StringName("name"))), "latin and name");
	EXPECT_EQ(std_string(vformat("%d/%d/%d", uint8_t(1), int64_t(-2), uint16_t(3))), "1/-2/3");
	// 0.3f is not exactly 0.3 as a double, but one decimal hides the difference. The plain %s
	// prints 2.5 in full.
	EXPECT_EQ(std_string(vformat("%.1f %s", 0.3f, 2.5)), "0.3 2.5");
	EXPECT_EQ(std_string(vformat("%x", 255u)), "ff");
}

TEST(VariantFormat, VformatReportsABadFormat) {
	ErrorCapture capture;
	// Unlike sprintf, vformat does not return the error text. The caller gets an empty string, and
	// the text goes into the message of the reported error.
	EXPECT_EQ(std_string(vformat("%d", String("3"))), "");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "vformat");
	EXPECT_EQ(capture.errors[0].error, "Condition \"error\" is true. Returning: String()");
	EXPECT_EQ(capture.errors[0].message, "Formatting error in string \"%d\": a number is required.");
}

TEST(VariantFormat, FormatWithArray) {
	Array values;
	values.push_back("a");
	values.push_back("b");
	// An element's index is its key, and one key may fill several placeholders.
	EXPECT_EQ(std_string(String("Hi {0} and {1}, {0}").format(values)), "Hi a and b, a");
	// This pattern has no underscore, so every key gives the same placeholder. The first value
	// must take just the first "$", or the result would be "a and a".
	EXPECT_EQ(std_string(String("$ and $").format(values, "$")), "a and b");
	// The underscore marks where the key goes: "[_]" with key 0 becomes "[0]".
	EXPECT_EQ(std_string(String("[0] [1]").format(values, "[_]")), "a b");

	// An inner array of two elements is read as a key and its value, so the placeholders use "x"
	// and "y" and not the positions 0 and 1.
	Array pairs;
	Array x;
	x.push_back("x");
	x.push_back(1);
	Array y;
	y.push_back("y");
	y.push_back(2);
	pairs.push_back(x);
	pairs.push_back(y);
	EXPECT_EQ(std_string(String("{x} {y} {x}").format(pairs)), "1 2 1");

	// A replacement that holds a later placeholder is replaced again.
	Array chained;
	chained.push_back("{1}");
	chained.push_back("x");
	// Elements are applied in order: index 0 turns the text into "{1}", and index 1 then turns
	// that into "x".
	EXPECT_EQ(std_string(String("{0}").format(chained)), "x");
}

// The triple is reported and skipped, and formatting goes on. The next element keeps its own
// index, 1, so "{1}" is still filled while "{a}" stays as written.
TEST(VariantFormat, FormatReportsBadPairs) {
	Array values;
	Array triple;
	triple.push_back("a");
	triple.push_back(1);
	triple.push_back(2);
	values.push_back(triple);
	values.push_back("second");
	ErrorCapture capture;
	EXPECT_EQ(std_string(String("{a} {1}").format(values)), "{a} second");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::format");
	EXPECT_EQ(capture.errors[0].error, "Invalid format: the inner Array at index 0 needs to contain only 2 elements, as a key-value pair.");
}

TEST(VariantFormat, FormatWithDictionary) {
	Dictionary values;
	values["name"] = "Bob";
	values["age"] = 3;
	// A StringName key fills a placeholder just as a String key does.
	values[StringName("n")] = Vector2i(1, 2);
	EXPECT_EQ(std_string(String("{name} is {age} at {n}").format(values)), "Bob is 3 at (1, 2)");
	EXPECT_EQ(std_string(String("<name>").format(values, "<_>")), "Bob");
}

TEST(VariantFormat, FormatWithOtherTypesReports) {
	ErrorCapture capture;
	// With an unsupported type the format string comes back unchanged.
	EXPECT_EQ(std_string(String("{0}").format(Variant(5))), "{0}");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::format");
	EXPECT_EQ(capture.errors[0].error, "Invalid type: use Array, Dictionary or Object.");
}

class VariantFormatObjects : public ObjectLeakCheckTest {};

TEST_F(VariantFormatObjects, FormatWithObject) {
	Object *object = memnew(Object);
	object->set_meta("speed", 3);
	const Variant holder(object);
	// Every property in the object's list: its script slot and its metadata entries.
	EXPECT_EQ(std_string(String("{script} {metadata/speed} {missing}").format(holder)), "<null> 3 {missing}");
	EXPECT_EQ(std_string(String("[metadata/speed]").format(holder, "[_]")), "3");

	// The variant does not keep a plain Object alive, so the test deletes it. The holder then
	// refers to an object that is gone, and format must report a null object and return its input
	// without touching the old memory.
	memdelete(object);
	ErrorCapture capture;
	EXPECT_EQ(std_string(String("{x}").format(holder)), "{x}");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::format");
	EXPECT_EQ(capture.errors[0].error, "Parameter \"obj\" is null.");
}
