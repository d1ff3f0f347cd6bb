// String and StringName methods called by name: default values of left-out arguments, 32-bit
// integer arguments, widened results, the statics and chr, the methods computed in the entry
// points (length, is_empty, contains, the name's hash), the shared entry points of the aliases,
// and the parsers that read script and file text.

#include "core/string/string_name.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_call.h"
#include "platform/linux/os_linux.h"

#include "tests/core/string/unicode_error_capture.h"
#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

// Brings the builtin method tables up once for the whole test program. gtest runs SetUp of a
// global environment before the first test and TearDown after the last, so lookups by name in the
// tests below have registered tables to search.
class StringMethodTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

// Initialising this constant registers the environment during static initialisation, before main
// can start the tests. gtest takes ownership of the object, so nothing here may delete it; the
// pointer itself is not read again.
const testing::Environment *const string_method_tables = testing::AddGlobalTestEnvironment(new StringMethodTables);

// The method by name on p_base; a call error fails the test and gives null.
Variant call_text_method(const Variant &p_base, const char *p_method, const std::vector<Variant> &p_args = {}) {
	// callp wants an array of pointers, not of values. These point into p_args, which outlives the
	// call. With no arguments the vector stays empty and the count passed is 0, which is how a
	// case asks for the registered defaults.
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	// The call runs on a copy, so p_base stays untouched as the reference for the comparison after
	// the call, which fails if a method altered the text it was called on.
	Variant base = p_base;
	Variant result;
	Callable::CallError error;
	base.callp(StringName(p_method), pointers.data(), int(pointers.size()), result, error);
	// EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
	// cannot be used in a function that returns a Variant. After a call error the test goes on
	// with whatever result holds.
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
	EXPECT_EQ(base, p_base) << p_method << " changed its base";
	return result;
}

// Static counterpart of call_text_method: there is no base, so the method is looked up on the
// String type itself through call_static. The pointers again refer to elements of p_args and are
// valid only while that vector lives.
Variant call_string_static(const char *p_method, const std::vector<Variant> &p_args) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Variant result;
	Callable::CallError error;
	Variant::call_static(Variant::STRING, StringName(p_method), pointers.data(), int(pointers.size()), result, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
	return result;
}

// Non-ASCII literals in the tests are written as escaped UTF-8 bytes and have to be decoded to
// become the intended characters: "\xC3\xA9" is two bytes here but one character in the String.
String utf8(const char *p_text) {
	return String::parse_utf8(p_text);
}

PackedStringArray strings(std::initializer_list<const char *> p_items) {
	PackedStringArray array;
	for (const char *item : p_items) {
		array.push_back(utf8(item));
	}
	return array;
}

PackedByteArray byte_array(std::initializer_list<uint8_t> p_items) {
	PackedByteArray array;
	for (uint8_t item : p_items) {
		array.push_back(item);
	}
	return array;
}

PackedFloat64Array doubles(std::initializer_list<double> p_items) {
	PackedFloat64Array array;
	for (double item : p_items) {
		array.push_back(item);
	}
	return array;
}

// One call and its result. base and method are borrowed pointers, so their storage must outlive
// the check. Arguments missing at the end of args are really left out of the call. The type of
// expected counts as well as its value: 2 demands an integer result, 2.0 a floating-point one.
struct MethodCase {
	const char *base;
	const char *method;
	std::vector<Variant> args;
	Variant expected;
};

// Each case on a String base and on a StringName base of the same text: equal results, of the
// String method's result type.
void check_on_both_types(const MethodCase &p_case) {
	SCOPED_TRACE(std::string(p_case.base) + "." + p_case.method);
	const Variant on_string = call_text_method(utf8(p_case.base), p_case.method, p_case.args);
	// The type is checked apart from the value, so a result of the wrong type shows up as such and
	// not just as an unequal value.
	EXPECT_EQ(on_string.get_type(), p_case.expected.get_type());
	EXPECT_TRUE(on_string.hash_compare(p_case.expected)) << on_string.stringify().utf8().get_data();
	// The same expected value serves the StringName base, so a text result must come back as a
	// String there too, not as a StringName.
	const Variant on_name = call_text_method(StringName(utf8(p_case.base)), p_case.method, p_case.args);
	EXPECT_EQ(on_name.get_type(), p_case.expected.get_type());
	EXPECT_TRUE(on_name.hash_compare(p_case.expected)) << on_name.stringify().utf8().get_data();
}

} // namespace

TEST(VariantCallStringMethods, LeftOutArgumentsTakeTheRegisteredDefaults) {
	ErrorCapture quiet;
	// A start of -1 for find means the last place where the searched text still fits: 6 - 1 = 5
	// for "c" in "abcabc", 6 - 3 = 3 for "abc". rfind does not clamp a start beyond the end, so
	// 100 finds nothing. count does not overlap matches ("aa" occurs twice in "aaaa"), and an
	// empty delimiter splits into single characters. split_floats gives 0.0 both for an empty
	// piece and for one that is no number.
	const MethodCase cases[] = {
		{ "abcabc", "find", { "c" }, 2 },
		{ "abcabc", "find", { "c", -1 }, 5 },
		{ "abcabc", "find", { "abc", -1 }, 3 },
		{ "abc", "find", { "c", 5 }, -1 },
		{ "ABC", "findn", { "b" }, 1 },
		{ "ABC", "find", { "b" }, -1 },
		{ "aaaa", "count", { "aa" }, 2 },
		{ "abab", "count", { "ab", 1 }, 1 },
		{ "abab", "count", { "ab", 2, 1 }, 0 },
		{ "abab", "count", { "ab", -1 }, 0 },
		{ "abab", "count", { "" }, 0 },
		{ "ABab", "countn", { "ab" }, 2 },
		{ "banana", "rfind", { "a" }, 5 },
		{ "banana", "rfind", { "a", 100 }, -1 },
		{ "BANANA", "rfindn", { "a" }, 5 },
		{ "hello", "erase", { 1 }, "hllo" },
		{ "hello", "erase", { 1, 2 }, "hlo" },
		{ "hello", "substr", { 1 }, "ello" },
		{ "hello", "substr", { 1, 2 }, "el" },
		{ "abc", "split", {}, strings({ "a", "b", "c" }) },
		{ "abc", "rsplit", {}, strings({ "a", "b", "c" }) },
		{ "a,b,,c", "split", { "," }, strings({ "a", "b", "", "c" }) },
		{ "a,b,,c", "split", { ",", false }, strings({ "a", "b", "c" }) },
		{ "a,b,c", "rsplit", { ",", true, 1 }, strings({ "a,b", "c" }) },
		{ "1,2.5,,x", "split_floats", { "," }, doubles({ 1.0, 2.5, 0.0, 0.0 }) },
		{ "ab", "lpad", { 5 }, "   ab" },
		{ "ab", "rpad", { 5 }, "ab   " },
		{ " \t a b \n", "strip_edges", {}, "a b" },
		{ " \t a b \n", "strip_edges", { false }, " \t a b" },
		{ "<a'>", "xml_escape", {}, "&lt;a'&gt;" },
		{ "<a'>", "xml_escape", { true }, "&lt;a&apos;&gt;" },
		{ "0x1F", "is_valid_hex_number", {}, false },
		{ "1F", "is_valid_hex_number", {}, true },
		{ "0x1F", "is_valid_hex_number", { true }, true },
		{ "Hi {0} and {1}", "format", { array_of({ "a", "b" }) }, "Hi a and b" },
		{ "{} {}", "format", { array_of({ "x", "y" }), "{}" }, "x y" },
	};
	for (const MethodCase &c : cases) {
		check_on_both_types(c);
	}
}

TEST(VariantCallStringMethods, FormatTakesADictionaryAndRefusesOtherValues) {
	Dictionary values;
	values[Variant("name")] = "X";
	check_on_both_types({ "{name}", "format", { values }, "X" });
	// An array of two-element arrays works as a list of key and value pairs, so {a} is replaced by
	// 1, written as text. A flat array, as in the cases of the previous test, fills the
	// placeholders by index.
	check_on_both_types({ "{a}", "format", { array_of({ array_of({ "a", 1 }) }) }, "1" });
	// Declared after the accepted cases, so whatever it holds comes from the refused integer. The
	// text is expected back unchanged along with the error.
	ErrorCapture capture;
	check_on_both_types({ "keep {0}", "format", { 5 }, "keep {0}" });
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().error + capture.errors.back().message, "Invalid type: use Array, Dictionary or Object.");
}

// Positions, counts and code points are the low 32 bits of the script integer.
TEST(VariantCallStringMethods, IntegerArgumentsTakeTheirLowBits) {
	// Adding 2^32 leaves the low 32 bits alone, so wrap + 1 must act as 1. Subtracting from it
	// gives a positive 64-bit number whose low half reads as negative: wrap - 2 ends in
	// 0xFFFFFFFE, which is -2, and right(-2) drops two characters of "hello". An entry point that
	// clamped or rejected large values would fail these cases.
	const int64_t wrap = int64_t(1) << 32;
	const MethodCase cases[] = {
		{ "hello", "left", { wrap + 1 }, "h" },
		{ "hello", "right", { wrap - 2 }, "llo" }, // -2
		{ "hello", "substr", { wrap + 1, wrap + 2 }, "el" },
		{ "abcabc", "find", { "a", wrap + 1 }, 3 },
		{ "abcabc", "find", { "c", wrap - 1 }, 5 }, // -1
		{ "a,b", "get_slicec", { wrap + 44, 1 }, "b" },
		{ "a,b", "get_slice", { ",", wrap + 1 }, "b" },
		{ "abc", "unicode_at", { wrap + 1 }, 98 },
		{ "hello", "erase", { wrap + 1 }, "hllo" },
		{ "ab", "repeat", { wrap + 2 }, "abab" },
		{ "abc", "split", { "", true, wrap + 1 }, strings({ "a", "bc" }) },
		{ "a-b", "replace_char", { wrap + '-', wrap + '+' }, "a+b" },
		{ "a-b", "remove_char", { wrap + '-' }, "ab" },
	};
	for (const MethodCase &c : cases) {
		check_on_both_types(c);
	}
	// The statics narrow their arguments as well, but not all of them: num_int64 takes the number
	// itself in 64 bits, while its base, wrap + 16, comes down to 16 and turns 255 into "ff".
	EXPECT_EQ(call_string_static("chr", { wrap + 65 }), Variant("A"));
	EXPECT_EQ(call_string_static("num_int64", { 255, wrap + 16 }), Variant("ff"));
}

TEST(VariantCallStringMethods, ResultsAreWidenedWithTheirSignedness) {
	// Signed 32-bit results must keep their sign: -1 may not turn into 4294967295. similarity is
	// twice the number of matching bigram pairs over the bigrams of both texts. "abc" and "abd"
	// share "ab", so 2 * 1 / (2 + 2) = 0.5. Repeats are counted again, so the result can exceed 1:
	// the three "aa" in "aaaa" each match the one in "aa", giving 2 * 3 / (3 + 1) = 1.5. The text
	// hash starts at 5381 and takes hash * 33 + code per character.
	const MethodCase cases[] = {
		{ "a", "casecmp_to", { "B" }, 1 },
		{ "ab", "casecmp_to", { "abc" }, -1 },
		{ "", "nocasecmp_to", { "a" }, -1 },
		{ "file10", "naturalnocasecmp_to", { "File9" }, 1 },
		{ ".b", "naturalcasecmp_to", { "a" }, -1 },
		{ "File", "filecasecmp_to", { "file" }, -1 },
		{ "File", "filenocasecmp_to", { "file" }, 0 },
		{ "abc", "find", { "x" }, -1 },
		{ "\xF0\x9F\x98\x80", "unicode_at", { 0 }, 0x1F600 },
		{ "abc", "similarity", { "abd" }, 0.5 },
		{ "aaaa", "similarity", { "aa" }, 1.5 },
		{ "abc", "length", {}, 3 },
		{ "", "length", {}, 0 },
		{ "", "is_empty", {}, true },
		{ "a", "is_empty", {}, false },
		{ "", "hash", {}, 5381 },
		{ "a", "hash", {}, 5381 * 33 + 97 },
	};
	for (const MethodCase &c : cases) {
		check_on_both_types(c);
	}
	// A hash with its top bit set stays positive.
	bool seen_top_bit = false;
	// Tries varied texts until one hashes to 2^31 or more, the range in which sign extension would
	// make the widened value negative. The check after the loop fails if no such text turned up,
	// since the test would then have proved nothing about that range.
	for (int64_t i = 1; i < 1000 && !seen_top_bit; i++) {
		const String text = itos(i * i * 31337) + "|" + itos(i);
		const int64_t hash = call_text_method(text, "hash");
		EXPECT_EQ(uint64_t(hash), uint64_t(text.hash()));
		EXPECT_GE(hash, 0);
		seen_top_bit = hash >= (int64_t(1) << 31);
	}
	EXPECT_TRUE(seen_top_bit);
}

TEST(VariantCallStringMethods, StaticMethodsOnStringOnly) {
	EXPECT_EQ(call_string_static("num", { 0.1 }), Variant("0.1"));
	EXPECT_EQ(call_string_static("num", { 3.14159, 2 }), Variant("3.14"));
	EXPECT_EQ(call_string_static("num_int64", { 255 }), Variant("255"));
	EXPECT_EQ(call_string_static("num_int64", { 255, 16, true }), Variant("FF"));
	EXPECT_EQ(call_string_static("num_int64", { -255, 16 }), Variant("-ff"));
	// The script integer is reinterpreted as unsigned, so -1 is 2^64 - 1. humanize_size reads it
	// the same way below, and 2^64 bytes are 16 times 2^60, hence "16.00 EiB".
	EXPECT_EQ(call_string_static("num_uint64", { -1 }), Variant("18446744073709551615"));
	EXPECT_EQ(call_string_static("num_scientific", { 100.0 }), Variant("100"));
	EXPECT_EQ(call_string_static("num_scientific", { 0.00001 }), Variant("1e-05"));
	EXPECT_EQ(call_string_static("humanize_size", { 1024 }), Variant("1024 B"));
	EXPECT_EQ(call_string_static("humanize_size", { 1536 }), Variant("1.50 KiB"));
	EXPECT_EQ(call_string_static("humanize_size", { -1 }), Variant("16.00 EiB"));
	{
		// The block limits the capture to this one call. A base of 1 is below the smallest usable
		// one, so an error is reported and no digits are produced.
		ErrorCapture capture;
		EXPECT_EQ(call_string_static("num_int64", { 5, 1 }), Variant(""));
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_NE((capture.errors.back().error + capture.errors.back().message).find("less than 2."), std::string::npos);
	}
	// Static methods are reported as static and not as const, and the StringName type does not
	// have them at all: a call on a name ends in CALL_ERROR_INVALID_METHOD and does not fall back
	// to the String static.
	for (const char *name : { "num_scientific", "num", "num_int64", "num_uint64", "chr", "humanize_size" }) {
		SCOPED_TRACE(name);
		EXPECT_TRUE(Variant::is_builtin_method_static(Variant::STRING, StringName(name)));
		EXPECT_FALSE(Variant::is_builtin_method_const(Variant::STRING, StringName(name)));
		EXPECT_FALSE(Variant::has_builtin_method(Variant::STRING_NAME, StringName(name)));
		Variant base = StringName("x");
		Variant result;
		Callable::CallError error;
		base.callp(StringName(name), nullptr, 0, result, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	}
	// A base handed to a static method is ignored.
	const Variant args[] = { 65 };
	const Variant *pointers[] = { &args[0] };
	Variant base = "ignored";
	Variant with_base;
	// Calls the validated entry point directly, which takes a base pointer even for a static
	// method. Passing a real String shows that it has no influence on the result.
	Variant::get_validated_builtin_method(Variant::STRING, StringName("chr"))(&base, pointers, 1, &with_base);
	EXPECT_EQ(with_base, Variant("A"));
}

TEST(VariantCallStringMethods, ChrReplacesInvalidCodePointsAndReports) {
	PrintedErrorCapture printed;
	EXPECT_EQ(call_string_static("chr", { 65 }), Variant("A"));
	EXPECT_EQ(call_string_static("chr", { 0x1F600 }), Variant(utf8("\xF0\x9F\x98\x80")));
	EXPECT_TRUE(printed.lines.empty());
	// The edges of what is refused: 0, the first value above the last code point 0x10FFFF, and
	// both ends of the surrogate range 0xD800 to 0xDFFF. -1 appears as ffffffff in the report
	// because the code is printed as an unsigned 32-bit number.
	const struct {
		int64_t code;
		const char *report;
	} bad[] = {
		{ 0, "Unexpected NUL character" },
		{ -1, "Invalid unicode codepoint (ffffffff)" },
		{ 0x110000, "Invalid unicode codepoint (110000)" },
		{ 0xD800, "Unpaired surrogate (d800)" },
		{ 0xDFFF, "Unpaired surrogate (dfff)" },
	};
	for (const auto &c : bad) {
		// Emptied for each code so that the count of exactly one line belongs to this call.
		// Building the expected character with chr(0xFFFD) falls inside the same window, but that
		// code point is valid and adds no line.
		printed.clear();
		EXPECT_EQ(call_string_static("chr", { c.code }), Variant(String::chr(0xFFFD))) << c.code;
		ASSERT_EQ(printed.lines.size(), 1u) << c.code;
		EXPECT_EQ(printed.lines[0], unicode_error_critical(c.report));
	}
}

// contains is find from 0, so an empty argument is never contained.
TEST(VariantCallStringMethods, ContainsIsFindFromTheStart) {
	const MethodCase cases[] = {
		{ "abc", "contains", { "" }, false },
		{ "", "contains", { "" }, false },
		{ "abc", "containsn", { "" }, false },
		{ "abc", "contains", { "bc" }, true },
		{ "ABC", "containsn", { "b" }, true },
		{ "ABC", "contains", { "b" }, false },
	};
	for (const MethodCase &c : cases) {
		check_on_both_types(c);
	}
	// Pairs each text with each, itself and the empty one included, so that contains is held to
	// the answer of find and not to a separate table of expectations.
	const char *texts[] = { "", "a", "abcabc", "\xC3\xA9t\xC3\xA9", "a,b,,c" };
	for (const char *base : texts) {
		for (const char *what : texts) {
			const bool found = int64_t(call_text_method(utf8(base), "find", { utf8(what) })) != -1;
			EXPECT_EQ(bool(call_text_method(utf8(base), "contains", { utf8(what) })), found) << base << " / " << what;
		}
	}
}

// Aliases share their entry points in all three forms, on both types.
TEST(VariantCallStringMethods, AliasesShareTheirEntryPoints) {
	for (Variant::Type type : { Variant::STRING, Variant::STRING_NAME }) {
		SCOPED_TRACE(Variant::get_type_name(type).utf8().get_data());
		const StringName identifier("is_valid_identifier"), ascii("is_valid_ascii_identifier");
		const StringName wchar("to_wchar_buffer"), utf16("to_utf16_buffer");
		// Compares the function pointers themselves. Equal pointers mean that one function serves
		// both names, so the aliases cannot drift apart in behaviour.
		EXPECT_EQ(Variant::get_validated_builtin_method(type, identifier), Variant::get_validated_builtin_method(type, ascii));
		EXPECT_EQ(Variant::get_ptr_builtin_method(type, identifier), Variant::get_ptr_builtin_method(type, ascii));
		EXPECT_EQ(Variant::get_validated_builtin_method(type, wchar), Variant::get_validated_builtin_method(type, utf16));
		EXPECT_EQ(Variant::get_ptr_builtin_method(type, wchar), Variant::get_ptr_builtin_method(type, utf16));
	}
	// Results behind the aliases: is_valid_identifier accepts ASCII letters only, like its twin,
	// and to_wchar_buffer writes UTF-16 with the low byte first. U+1F600 becomes the surrogate
	// pair D83D DE00, stored as 3D D8 00 DE. No terminating zero is added.
	const MethodCase cases[] = {
		{ "_a1", "is_valid_identifier", {}, true },
		{ "1a", "is_valid_identifier", {}, false },
		{ "\xC3\xA9t\xC3\xA9", "is_valid_identifier", {}, false },
		{ "\xC3\xA9t\xC3\xA9", "is_valid_ascii_identifier", {}, false },
		{ "\xC3\xA9t\xC3\xA9", "is_valid_unicode_identifier", {}, true },
		{ "\xF0\x9F\x98\x80", "to_wchar_buffer", {}, byte_array({ 0x3D, 0xD8, 0x00, 0xDE }) },
		{ "\xC3\xA9", "to_wchar_buffer", {}, byte_array({ 0xE9, 0x00 }) },
		{ "", "to_wchar_buffer", {}, PackedByteArray() },
	};
	for (const MethodCase &c : cases) {
		check_on_both_types(c);
	}
}

TEST(VariantCallStringNameMethods, HashIsTheStoredHashAndResultsAreStrings) {
	EXPECT_EQ(int64_t(call_text_method(StringName(), "hash")), 5381);
	for (const char *text : { "a", "Node", "res://icon.png", "\xC3\xA9t\xC3\xA9" }) {
		const StringName name(utf8(text));
		// Both sides go through unsigned 64 bits, so a stored hash with its top bit set must
		// arrive zero-extended; a sign-extended one would differ in the upper half.
		EXPECT_EQ(uint64_t(int64_t(call_text_method(name, "hash"))), uint64_t(name.hash()));
		EXPECT_EQ(call_text_method(name, "hash"), call_text_method(utf8(text), "hash"));
	}
	// Calls on a name yield plain Strings. The type is checked on its own, since the comparison of
	// values that follows is not meant to be what tells the two text types apart.
	const Variant lowered = call_text_method(StringName("Node"), "to_lower");
	EXPECT_EQ(lowered.get_type(), Variant::STRING);
	EXPECT_EQ(lowered, Variant("node"));
	EXPECT_EQ(call_text_method(StringName("res://icon.png"), "get_extension"), Variant("png"));
	EXPECT_EQ(call_text_method(StringName("res://a/../b"), "simplify_path"), Variant("res://b"));
	EXPECT_EQ(call_text_method(StringName("Hello"), "right", { 3 }), Variant("llo"));
	// The empty name behaves as the empty text.
	EXPECT_EQ(call_text_method(StringName(), "find", { "a" }), Variant(-1));
	EXPECT_EQ(call_text_method(StringName(), "begins_with", { "" }), Variant(true));
	EXPECT_EQ(call_text_method(StringName(), "to_int"), Variant(0));
	EXPECT_EQ(call_text_method(StringName(), "split", { "," }), Variant(strings({ "" })));
	EXPECT_EQ(call_text_method(StringName(), "to_utf8_buffer"), Variant(PackedByteArray()));
	EXPECT_EQ(call_text_method(StringName(), "md5_text"), Variant("d41d8cd98f00b204e9800998ecf8427e"));
	EXPECT_EQ(call_text_method(StringName(), "length"), Variant(0));
}

// The twin shares the interned text: no copy is made, and the name is left as it was.
TEST(VariantCallStringNameMethods, TwinSharesTheInternedText) {
	const StringName name(utf8("shared name text"));
	// Taken before the name is used for anything else, as the baseline for the count at the end.
	// The Strings made next must not change it; they share one buffer with each other, as their
	// equal pointers show.
	const uint32_t references = name.get_reference_count();
	const String text = name;
	const String same = name;
	EXPECT_EQ(text.ptr(), same.ptr());
	Variant base = name;
	Variant result;
	Callable::CallError error;
	base.callp(StringName("length"), nullptr, 0, result, error);
	EXPECT_EQ(int64_t(result), 16);
	EXPECT_EQ(name.get_reference_count(), references + 1); // Only the Variant's own reference.
	EXPECT_EQ(StringName(base), name);
}

TEST(VariantCallStringMethods, NumberParsersOfOutsideText) {
	ErrorCapture capture;
	const struct {
		const char *text;
		int64_t value;
		const char *report; // A fragment of the message, or null for none.
	} to_int[] = {
		{ "123abc", 123, nullptr },
		{ "1.9", 1, nullptr },
		{ "-5", -5, nullptr },
		{ "--5", 5, nullptr },
		{ "1-2", 12, nullptr },
		{ "1e5", 15, nullptr },
		{ " +7 ", 7, nullptr },
		{ "", 0, nullptr },
		{ "9223372036854775807", INT64_MAX, nullptr },
		{ "9223372036854775808", INT64_MAX, "too large." },
		{ "9999999999999999999", INT64_MAX, "too large." },
		{ "-9223372036854775808", INT64_MIN, nullptr },
		{ "-9223372036854775809", INT64_MIN, "too small." },
	};
	for (const auto &c : to_int) {
		// One capture serves all the tables of this test, so it is emptied before each case;
		// otherwise an earlier overflow would count as a report of a later text.
		capture.errors.clear();
		check_on_both_types({ c.text, "to_int", {}, c.value });
		if (c.report) {
			ASSERT_FALSE(capture.errors.empty()) << c.text;
			EXPECT_NE((capture.errors[0].error + capture.errors[0].message).find(c.report), std::string::npos) << c.text;
		} else {
			EXPECT_TRUE(capture.errors.empty()) << c.text;
		}
	}
	const struct {
		const char *text;
		int64_t value;
		bool reports;
	} hex_bin[] = {
		{ "0xff", 255, false },
		{ "0XFF", 255, false },
		{ "-ff", -255, false },
		{ "-0x8000000000000000", INT64_MIN, false },
		{ "0x8000000000000000", INT64_MAX, true },
		{ "0x", 0, true },
		{ "-0x", 0, false },
		{ "+1", 0, true },
	};
	for (const auto &c : hex_bin) {
		capture.errors.clear();
		check_on_both_types({ c.text, "hex_to_int", {}, c.value });
		EXPECT_EQ(!capture.errors.empty(), c.reports) << c.text;
	}
	// The limits in binary: 63 ones are 2^63 - 1, the largest value; a one with 63 zeros is 2^63,
	// one too many; the same digits with a minus are exactly INT64_MIN. These texts are built at
	// run time, so the table below holds std::string and not borrowed pointers.
	const std::string ones(63, '1');
	const std::string big = "1" + std::string(63, '0');
	const std::string small = "-1" + std::string(63, '0');
	const struct {
		std::string text;
		int64_t value;
		int reports; // 1 reported, 0 silent, -1 not checked.
	} bin[] = {
		{ "101", 5, 0 },
		{ "0b101", 5, 0 },
		{ "-0b101", -5, 0 },
		{ "0b", 0, -1 },
		{ "12", 0, -1 },
		{ "", 0, 0 },
		{ ones, INT64_MAX, 0 },
		{ big, INT64_MAX, 1 },
		{ small, INT64_MIN, 0 },
	};
	for (const auto &c : bin) {
		capture.errors.clear();
		check_on_both_types({ c.text.c_str(), "bin_to_int", {}, c.value });
		if (c.reports >= 0) {
			EXPECT_EQ(!capture.errors.empty(), c.reports == 1) << c.text;
		}
	}
	const struct {
		const char *text;
		double value;
	} to_float[] = {
		{ "  3.5e2xyz", 350.0 },
		{ "-.5", -0.5 },
		{ "1e+3", 1000.0 },
		{ "1.5e", 1.5 },
		{ "1,5", 1.0 },
		{ "abc", 0.0 },
		{ "inf", 0.0 },
		{ "0x1A", 0.0 },
		{ "\r1", 0.0 },
		// Only 18 digits count; the rest move the decimal point.
		{ "1000000000000000000009", 1e21 },
		{ "0.1000000000000000000009", 0.1 },
	};
	for (const auto &c : to_float) {
		check_on_both_types({ c.text, "to_float", {}, c.value });
	}
	// A lone minus gives negative zero. It compares equal to 0.0, so the sign bit has to be looked
	// at.
	EXPECT_TRUE(std::signbit(double(call_text_method("-", "to_float"))));
	capture.errors.clear();
	EXPECT_TRUE(std::isinf(double(call_text_method("1e600", "to_float"))));
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_NE((capture.errors[0].error + capture.errors[0].message).find("Exponent too high"), std::string::npos);
}

TEST(VariantCallStringMethods, SimilarityAndCaseStyles) {
	// Equal texts have similarity 1.0 even when empty; otherwise a text shorter than two
	// characters has no bigrams and scores 0.0. Case styles break words before the last capital of
	// a run ("XMLParser" is xml and parser) and before a digit that follows letters. Leading
	// spaces become underscores in snake case and vanish in camel case.
	const MethodCase cases[] = {
		{ "ab", "similarity", { "ba" }, 0.0 },
		{ "a", "similarity", { "ab" }, 0.0 },
		{ "", "similarity", { "" }, 1.0 },
		{ "SomeText here", "to_snake_case", {}, "some_text_here" },
		{ "SomeText here", "to_kebab_case", {}, "some-text-here" },
		{ "SomeText here", "to_camel_case", {}, "someTextHere" },
		{ "SomeText here", "to_pascal_case", {}, "SomeTextHere" },
		{ "XMLParser", "to_snake_case", {}, "xml_parser" },
		{ "XMLParser", "to_camel_case", {}, "xmlParser" },
		{ "sprite2D", "to_snake_case", {}, "sprite_2d" },
		{ "  lead", "to_snake_case", {}, "__lead" },
		{ "  lead", "to_camel_case", {}, "lead" },
		{ "snake_case_name", "capitalize", {}, "Snake Case Name" },
		{ "XMLParser", "capitalize", {}, "Xml Parser" },
		{ "sprite2D", "capitalize", {}, "Sprite 2d" },
		{ "  two  spaces ", "capitalize", {}, "Two Spaces" },
	};
	for (const MethodCase &c : cases) {
		check_on_both_types(c);
	}
}

// Examples of the operations behind the methods, reached by name on both types.
TEST(VariantCallStringMethods, OperationsServeTheirMethods) {
	ErrorCapture quiet;
	// Results that are easy to get wrong: lpad repeats the whole pad text once per missing
	// character, so "ab" padded to 5 with "xy" gets three copies and ends up 8 long. A negative
	// count for left drops characters from the end. insert clamps a position past the end but
	// ignores a negative one. pad_decimals cuts digits off without rounding. get_slice returns the
	// whole text when the delimiter does not occur, and nothing when the index is too high.
	const MethodCase cases[] = {
		{ "ab", "lpad", { 5, "xy" }, "xyxyxyab" },
		{ "", "match", { "*" }, false },
		{ "x", "match", { "*" }, true },
		{ "a.txt", "match", { "?.txt" }, true },
		{ "a.txt", "matchn", { "A*.TXT" }, true },
		{ "a.txt", "match", { "A*.TXT" }, false },
		{ "abc", "is_subsequence_of", { "aXbXc" }, true },
		{ "abc", "is_subsequence_of", { "acb" }, false },
		{ "ABC", "is_subsequence_ofn", { "aXbXc" }, true },
		{ "hello", "left", { -1 }, "hell" },
		{ "hello", "left", { 0 }, "" },
		{ "hello", "left", { 10 }, "hello" },
		{ "hello", "insert", { 10, "!" }, "hello!" },
		{ "hello", "insert", { -1, "!" }, "hello" },
		{ "1.567", "pad_decimals", { 2 }, "1.56" },
		{ "3", "pad_decimals", { 2 }, "3.00" },
		{ "-5.25", "pad_zeros", { 3 }, "-005.25" },
		{ "a", "path_join", { "b" }, "a/b" },
		{ "a/", "path_join", { "/b" }, "a//b" },
		{ "a", "path_join", { "" }, "a/" },
		{ "ab", "repeat", { 0 }, "" },
		{ "ab", "repeat", { -1 }, "" },
		{ "abc", "bigrams", {}, strings({ "ab", "bc" }) },
		{ "a", "bigrams", {}, PackedStringArray() },
		{ "1.2.3.4", "is_valid_ip_address", {}, true },
		{ "::ffff:1.2.3.4", "is_valid_ip_address", {}, true },
		{ "256.1.1.1", "is_valid_ip_address", {}, false },
		{ "1::2::3", "is_valid_ip_address", {}, false },
		{ "1e", "is_valid_float", {}, true },
		{ "1.2.3", "is_valid_float", {}, false },
		{ "#ff8800", "is_valid_html_color", {}, true },
		{ "a,b,,c", "get_slice_count", { "," }, 4 },
		{ "", "get_slice_count", { "," }, 0 },
		{ "abc", "get_slice", { ",", 7 }, "abc" },
		{ "a,b", "get_slice", { ",", 5 }, "" },
		{ "  a\n    b", "dedent", {}, "a\n  b" },
		{ "res://a/b.png", "get_base_dir", {}, "res://a" },
		{ "a/b.c.d", "get_basename", {}, "a/b.c" },
		{ "a/b.c.d", "get_file", {}, "b.c.d" },
		{ " a:b?.txt ", "validate_filename", {}, "a_b_.txt" },
		{ "a.b:c/d%e", "validate_node_name", {}, "a_b_c_d_e" },
		{ "a-b", "replace_char", { '-', 0 }, "a-b" },
		{ "Hello", "reverse", {}, "olleH" },
		{ "a\tb\nc", "strip_escapes", {}, "abc" },
		{ "abcd", "trim_prefix", { "ab" }, "cd" },
		{ "abcd", "trim_suffix", { "cd" }, "ab" },
		{ "\"\\\n", "json_escape", {}, "\\\"\\\\\\n" },
	};
	for (const MethodCase &c : cases) {
		check_on_both_types(c);
	}
	// The unit changes only once the size exceeds 1024 of the current one, so 1024 * 1024 is still
	// "1024 KiB". Decimals shrink as the number grows and are cut, not rounded: one byte less is
	// 1023.999 KiB and prints as 1023.9.
	EXPECT_EQ(call_string_static("humanize_size", { 0 }), Variant("0 B"));
	EXPECT_EQ(call_string_static("humanize_size", { 1025 }), Variant("1.00 KiB"));
	EXPECT_EQ(call_string_static("humanize_size", { 1024 * 1024 }), Variant("1024 KiB"));
	EXPECT_EQ(call_string_static("humanize_size", { 1024 * 1024 - 1 }), Variant("1023.9 KiB"));
	EXPECT_EQ(call_string_static("num_scientific", { 1e20 }), Variant("1e+20"));
	EXPECT_EQ(call_string_static("num", { 1.0 }), Variant("1.0"));
}

TEST(VariantCallStringMethods, TextDecodersOfOutsideText) {
	ErrorCapture capture;
	PrintedErrorCapture printed;
	const MethodCase cases[] = {
		// Hexadecimal digits of either case are decoded; a '%' without two of them stays.
		{ "a%20b+c%2fd", "uri_decode", {}, "a b c/d" },
		{ "%c3%A9", "uri_decode", {}, utf8("\xC3\xA9") },
		{ "%G1", "uri_decode", {}, "%G1" },
		{ "100%", "uri_decode", {}, "100%" },
		{ "%4x", "uri_decode", {}, "%4x" },
		{ "a+b%20", "uri_file_decode", {}, "a+b " },
		{ "&lt;&#65;&#x42;&amp;&bogus;&", "xml_unescape", {}, "<AB&&bogus;&" },
		{ "&#0;", "xml_unescape", {}, "&#0;" },
		{ "&#65", "xml_unescape", {}, "&#65" },
		{ "\\\\n", "c_unescape", {}, "\\n" },
		{ "a/./b/../c", "simplify_path", {}, "a/c" },
		{ "/../x", "simplify_path", {}, "/x" },
		{ "../a/../../b", "simplify_path", {}, "../../b" },
		{ "C:/a/../../b", "simplify_path", {}, "C:/b" },
		{ "res://../x", "simplify_path", {}, "res://../x" },
		{ "3.5kg;2", "split_floats", { ";" }, doubles({ 3.5, 2.0 }) },
		{ "", "split_floats", { "," }, PackedFloat64Array() },
		{ "abc", "hex_decode", {}, PackedByteArray() },
		{ "0aff", "hex_decode", {}, byte_array({ 0x0A, 0xFF }) },
	};
	for (const MethodCase &c : cases) {
		check_on_both_types(c);
	}
}

TEST(VariantCallStringMethods, MultibyteBufferGoesThroughTheOperatingSystemLayer) {
	// The encoding conversion is done by the operating system object, so one has to exist for as
	// long as this test makes its calls.
	OS_Linux os;
	ErrorCapture capture;
	// The buffer ends with a terminating zero byte, unlike that of to_wchar_buffer. An unknown
	// encoding further down yields an empty array without even the terminator, and an error.
	check_on_both_types({ "abc", "to_multibyte_char_buffer", { "windows-1252" }, byte_array({ 97, 98, 99, 0 }) });
	check_on_both_types({ "abc", "to_multibyte_char_buffer", {}, byte_array({ 97, 98, 99, 0 }) });
	EXPECT_TRUE(capture.errors.empty());
	check_on_both_types({ "abc", "to_multibyte_char_buffer", { "NO-SUCH-ENCODING" }, PackedByteArray() });
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_NE((capture.errors.back().error + capture.errors.back().message).find("Unknown encoding"), std::string::npos);
}

// The signature hash by which extensions fetch a pointer call, for every method of the text,
// path, identifier, callable and signal types (reference values from the record fixture).
TEST(VariantCallStringMethods, SignatureHashesMatchTheReference) {
	// Each record is type|method|hash with the hash in hexadecimal; blank lines and lines starting
	// with # are skipped. A file that cannot be opened simply yields no lines, and it is the count
	// at the end that turns this into a failure.
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/text_method_hashes.txt");
	std::string line;
	int checked = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		const size_t first = line.find('|');
		const size_t second = line.find('|', first + 1);
		// This also covers a line with no separator at all: first is then npos, first + 1 wraps to
		// 0, and the second search fails as well. Stopping here keeps substr from working with
		// meaningless positions.
		ASSERT_NE(second, std::string::npos) << line;
		const Variant::Type type = Variant::get_type_by_name(String(line.substr(0, first).c_str()));
		const StringName name(line.substr(first + 1, second - first - 1).c_str());
		const uint32_t expected = uint32_t(std::stoul(line.substr(second + 1), nullptr, 16));
		EXPECT_EQ(Variant::get_builtin_method_hash(type, name), expected) << line;
		// Asking with the current hash must lead to the same function as the plain lookup, so the
		// compatibility path may not hand out an older variant for it.
		EXPECT_EQ(Variant::get_ptr_builtin_method_with_compatibility(type, name, expected), Variant::get_ptr_builtin_method(type, name)) << line;
		checked++;
	}
	// The total of 270 records guards against a truncated or partly skipped fixture. It has to be
	// changed together with the data file when records are added or removed.
	EXPECT_EQ(checked, 116 + 110 + 2 + 11 + 21 + 10);
}
