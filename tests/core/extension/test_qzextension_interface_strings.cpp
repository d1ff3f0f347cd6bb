// String, name, container, buffer-service and image functions of the extension interface, called
// through the table. Encodings are checked against a table that Python's codecs produced
// (tools/gen_extension_string_cases.py); lengths of 2^31 or more are refused, not wrapped.
#include "core/io/file_access_memory.h"
#include "core/io/image.h"
#include "core/io/xml_parser.h"
#include "core/object/worker_thread_pool.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/core/extension/qzextension_interface_test_support.h"
#include "tests/core/string/unicode_error_capture.h"
#include "tests/error_capture.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// One text in several encodings. code_points is the reference that decoding must give, and the
// encoded fields are what converting back must give. latin1 is lossy: a code point above U+00FF
// has no Latin-1 form, so that field holds the substituted output rather than the text itself.
struct ExtensionStringCase {
	std::vector<char32_t> code_points;
	std::vector<uint8_t> utf8;
	std::vector<char16_t> utf16;
	std::vector<char16_t> utf16_bom_le;
	std::vector<char16_t> utf16_bom_be;
	std::vector<char16_t> utf16_be;
	std::vector<uint8_t> latin1;
};

// Invalid UTF-8 together with what survives decoding: code_points is the String that is still
// built when the decoder returns an error.
struct ExtensionMalformedUtf8Case {
	std::vector<uint8_t> bytes;
	std::vector<char32_t> code_points;
};

// error is the expected Error as an int. It may be OK, because the UTF-16 decoder keeps unpaired
// surrogates and does not treat all of them as a parse error.
struct ExtensionMalformedUtf16Case {
	std::vector<char16_t> units;
	std::vector<char32_t> code_points;
	int error;
};

#include "tests/core/extension/qzextension_interface_string_cases.inc"

using StringSlot = ExtensionSlot<String>;

// Uses length(), so the terminating NUL is left out and an empty String gives an empty vector.
// Comparing vectors of code points also shows differences that a printed string could hide.
std::vector<char32_t> code_points_of(const String &p_string) {
	return std::vector<char32_t>(p_string.get_data(), p_string.get_data() + p_string.length());
}

// Takes its argument by value, so the caller's row stays unterminated for the calls that pass an
// explicit length. The functions that scan for a NUL need this copy, since a vector has no
// terminator of its own.
template <typename T>
std::vector<T> terminated(std::vector<T> p_units) {
	p_units.push_back(0);
	return p_units;
}

// Both helpers take the interface function as a parameter, so a test can pass a table entry
// directly or wrap it in a lambda that changes the arguments or checks a returned status.
class ExtensionStringTest : public ExtensionInterfaceTest {
protected:
	// Builds a String with a constructor taking (result, units, count) and returns its code points.
	template <typename F, typename T>
	static std::vector<char32_t> build(F p_function, const std::vector<T> &p_units) {
		// The slot is raw storage that the interface function constructs a String in. Filling it
		// with 0xab first means a function that assigned to the slot, as if a live String were
		// there, would work on garbage instead of on harmless zeros.
		StringSlot slot;
		memset(slot.bytes, 0xab, sizeof(slot.bytes));
		// data() of an empty vector may be null, and a null text is an error case of its own
		// (ERR_INVALID_DATA in the malformed-input test). Empty rows therefore pass a valid
		// pointer with a count of 0.
		static const T nothing[1] = {};
		p_function(slot.ptr(), p_units.empty() ? nothing : p_units.data(), QZExtensionInt(p_units.size()));
		// The code points are copied out before destroy() ends the String's life, because get()
		// refers to the object inside the slot.
		std::vector<char32_t> result = code_points_of(slot.get());
		slot.destroy();
		return result;
	}
	// Converts out with a null destination (the length), then into a buffer of exactly that size.
	template <typename T, typename F>
	static std::vector<T> convert(F p_function, const String &p_string) {
		const QZExtensionInt length = p_function(&p_string, nullptr, 0);
		// The extra element is a guard. For a text whose UTF-8 form is 2 bytes, out has 3
		// elements, the function is told 2, and out[2] must still be 0x5a afterwards. It also
		// keeps out.data() pointing at real storage when the length is 0.
		std::vector<T> out(size_t(length) + 1, T(0x5a));
		EXPECT_EQ(p_function(&p_string, out.data(), length), length);
		EXPECT_EQ(out[size_t(length)], T(0x5a)); // no NUL written
		out.resize(size_t(length));
		return out;
	}
};

} // namespace

// Sends each table row in both directions: first through the constructors, which must all agree on
// code_points, then through the converters, which must give back the encoded fields.
TEST_F(ExtensionStringTest, EncodingsMatchPythonCodecs) {
	auto utf8_len = fn<QZExtensionInterfaceStringNewWithUtf8CharsAndLen>("string_new_with_utf8_chars_and_len");
	auto utf16_len = fn<QZExtensionInterfaceStringNewWithUtf16CharsAndLen>("string_new_with_utf16_chars_and_len");
	auto wide_len = fn<QZExtensionInterfaceStringNewWithWideCharsAndLen>("string_new_with_wide_chars_and_len");
	auto utf32_len = fn<QZExtensionInterfaceStringNewWithUtf32CharsAndLen>("string_new_with_utf32_chars_and_len");
	auto utf16_len2 = fn<QZExtensionInterfaceStringNewWithUtf16CharsAndLen2>("string_new_with_utf16_chars_and_len2");
	auto utf8_len2 = fn<QZExtensionInterfaceStringNewWithUtf8CharsAndLen2>("string_new_with_utf8_chars_and_len2");
	auto utf8 = fn<QZExtensionInterfaceStringNewWithUtf8Chars>("string_new_with_utf8_chars");
	auto utf16 = fn<QZExtensionInterfaceStringNewWithUtf16Chars>("string_new_with_utf16_chars");
	auto wide = fn<QZExtensionInterfaceStringNewWithWideChars>("string_new_with_wide_chars");
	auto utf32 = fn<QZExtensionInterfaceStringNewWithUtf32Chars>("string_new_with_utf32_chars");

	int index = 0;
	for (const ExtensionStringCase &c : extension_string_cases) {
		SCOPED_TRACE(index++);
		// The table stores unsigned bytes while the interface takes char, so the bytes are copied
		// with their bit patterns kept. The converted output is turned back to uint8_t below for
		// the same reason, as char may be signed.
		const std::vector<char> bytes(c.utf8.begin(), c.utf8.end());
		EXPECT_EQ(build(utf8_len, bytes), c.code_points);
		EXPECT_EQ(build(utf16_len, c.utf16), c.code_points);
		EXPECT_EQ(build(wide_len, c.utf16), c.code_points);
		// A byte order mark in either order selects how the units are read and is not part of the
		// result: both marked forms must give the same code points as the unmarked row.
		EXPECT_EQ(build(utf16_len, c.utf16_bom_le), c.code_points);
		EXPECT_EQ(build(utf16_len, c.utf16_bom_be), c.code_points);
		EXPECT_EQ(build(utf32_len, c.code_points), c.code_points);
		// Negative sizes and the plain forms read up to the NUL.
		EXPECT_EQ(build([&](void *r, const char *t, QZExtensionInt) { utf8(r, t); }, terminated(bytes)), c.code_points);
		// For a terminated copy the count from build() includes the added NUL, so these lambdas
		// ignore it and pass -1 or call the form without a length.
		EXPECT_EQ(build([&](void *r, const char *t, QZExtensionInt) { utf8_len(r, t, -1); }, terminated(bytes)), c.code_points);
		// Uses the big-endian row with its mark, so the form without a length is shown to honour
		// the mark as well as to stop at the NUL.
		EXPECT_EQ(build([&](void *r, const char16_t *t, QZExtensionInt) { utf16(r, t); }, terminated(c.utf16_bom_be)), c.code_points);
		EXPECT_EQ(build([&](void *r, const char16_t *t, QZExtensionInt) { wide(r, t); }, terminated(c.utf16)), c.code_points);
		EXPECT_EQ(build([&](void *r, const char32_t *t, QZExtensionInt) { utf32(r, t); }, terminated(c.code_points)), c.code_points);
		EXPECT_EQ(build([&](void *r, const char32_t *t, QZExtensionInt) { utf32_len(r, t, -1); }, terminated(c.code_points)), c.code_points);
		// Big-endian without a mark needs the default order; the result is the decoder's Error.
		EXPECT_EQ(build([&](void *r, const char16_t *t, QZExtensionInt n) { EXPECT_EQ(utf16_len2(r, t, n, 0), 0); }, c.utf16_be), c.code_points);
		// build() discards what the function returns, so the status has to be checked inside the
		// lambda.
		EXPECT_EQ(build([&](void *r, const char *t, QZExtensionInt n) { EXPECT_EQ(utf8_len2(r, t, n), 0); }, bytes), c.code_points);

		// This constructor reads up to the first NUL, as do the forms without a length above. A
		// row with U+0000 inside its code points would be cut short here, so table rows must not
		// contain one.
		const String string(std::u32string(c.code_points.begin(), c.code_points.end()).c_str());
		const std::vector<char> out8 = convert<char>(fn<QZExtensionInterfaceStringToUtf8Chars>("string_to_utf8_chars"), string);
		EXPECT_EQ(std::vector<uint8_t>(out8.begin(), out8.end()), c.utf8);
		EXPECT_EQ(convert<char16_t>(fn<QZExtensionInterfaceStringToUtf16Chars>("string_to_utf16_chars"), string), c.utf16);
		EXPECT_EQ(convert<char16_t>(fn<QZExtensionInterfaceStringToWideChars>("string_to_wide_chars"), string), c.utf16);
		EXPECT_EQ(convert<char32_t>(fn<QZExtensionInterfaceStringToUtf32Chars>("string_to_utf32_chars"), string), c.code_points);
		// Declared after the other conversions so that it captures just the reports of the Latin-1
		// one, and it ends with the loop iteration.
		PrintedErrorCapture quiet; // code points above U+00FF are reported
		const std::vector<char> out1 = convert<char>(fn<QZExtensionInterfaceStringToLatin1Chars>("string_to_latin1_chars"), string);
		EXPECT_EQ(std::vector<uint8_t>(out1.begin(), out1.end()), c.latin1);
	}
}

// Checks three things for bad input: the returned error, the part of the text that is kept, and
// the printed report.
TEST_F(ExtensionStringTest, MalformedInputKeepsTheDecodablePartAndReturnsTheDecodersError) {
	auto utf8_len2 = fn<QZExtensionInterfaceStringNewWithUtf8CharsAndLen2>("string_new_with_utf8_chars_and_len2");
	for (const ExtensionMalformedUtf8Case &c : extension_malformed_utf8_cases) {
		// A new capture for each row, so lines[0] is the first report of this row and not one left
		// from an earlier row.
		PrintedErrorCapture capture;
		const std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
		EXPECT_EQ(build([&](void *r, const char *t, QZExtensionInt n) { EXPECT_EQ(utf8_len2(r, t, n), QZExtensionInt(ERR_INVALID_DATA)); }, bytes), c.code_points);
		ASSERT_FALSE(capture.lines.empty());
		// rfind with position 0 can match only at the start, which makes this a prefix test. The
		// rest of the message depends on the row.
		EXPECT_EQ(capture.lines[0].rfind("Unicode parsing error", 0), 0u) << capture.lines[0];
	}
	auto utf16_len2 = fn<QZExtensionInterfaceStringNewWithUtf16CharsAndLen2>("string_new_with_utf16_chars_and_len2");
	for (const ExtensionMalformedUtf16Case &c : extension_malformed_utf16_cases) {
		PrintedErrorCapture capture;
		// The UTF-16 decoder keeps unpaired surrogates; the reported ones make a parse error.
		EXPECT_EQ(build([&](void *r, const char16_t *t, QZExtensionInt n) { EXPECT_EQ(utf16_len2(r, t, n, 1), QZExtensionInt(c.error)); }, c.units), c.code_points);
		// Rows that expect OK are not required to print anything, so the report is looked at only
		// when an error is expected.
		if (c.error != OK) {
			ASSERT_FALSE(capture.lines.empty());
			EXPECT_NE(capture.lines[0].find("Unpaired"), std::string::npos) << capture.lines[0];
		}
	}
	// A null text: an empty string and ERR_INVALID_DATA.
	StringSlot slot;
	// The String is constructed even when the call fails, which is why the slot can be read and
	// must still be destroyed.
	EXPECT_EQ(utf8_len2(slot.ptr(), nullptr, 4), QZExtensionInt(ERR_INVALID_DATA));
	EXPECT_TRUE(slot.get().is_empty());
	slot.destroy();
}

TEST_F(ExtensionStringTest, LengthRulesOfLatin1AndUtf32) {
	auto latin1_len = fn<QZExtensionInterfaceStringNewWithLatin1CharsAndLen>("string_new_with_latin1_chars_and_len");
	auto utf32_len = fn<QZExtensionInterfaceStringNewWithUtf32CharsAndLen>("string_new_with_utf32_chars_and_len");
	// The NUL after "abc" lies well inside the 12 characters of the literal, so a size of 10 stays
	// in bounds and yet must stop at 3. The letter after \0 ends the octal escape; a digit there
	// would be taken into it.
	const char abc[] = "abc\0defghijk";
	const std::vector<char32_t> expected = { U'a', U'b', U'c' };
	// size is what the call gets and length is how many characters must result. 10 runs into the
	// inner NUL and gives 3, -1 scans to that NUL and also gives 3, 2 cuts the text before it, and
	// 0 gives the empty string.
	const struct {
		QZExtensionInt size;
		size_t length;
	} rows[] = { { 10, 3 }, { -1, 3 }, { 2, 2 }, { 0, 0 } };
	for (const auto &row : rows) {
		StringSlot slot;
		latin1_len(slot.ptr(), abc, row.size);
		EXPECT_EQ(code_points_of(slot.get()), std::vector<char32_t>(expected.begin(), expected.begin() + row.length)) << row.size;
		slot.destroy();
		const char32_t abc32[] = { U'a', U'b', U'c', 0, U'd' };
		// This array has just 5 elements, so the row with size 10 is lowered to 5. That still
		// reaches past the NUL at index 3 and must give the same 3 characters.
		utf32_len(slot.ptr(), abc32, row.size == 10 ? 5 : row.size);
		EXPECT_EQ(code_points_of(slot.get()), std::vector<char32_t>(expected.begin(), expected.begin() + row.length)) << row.size;
		slot.destroy();
	}
	// Latin-1 bytes above 0x7f are their own code points; a null text is the empty string.
	StringSlot slot;
	fn<QZExtensionInterfaceStringNewWithLatin1Chars>("string_new_with_latin1_chars")(slot.ptr(), "\xe9t\xe9");
	EXPECT_EQ(code_points_of(slot.get()), (std::vector<char32_t>{ 0xe9, U't', 0xe9 }));
	slot.destroy();
	fn<QZExtensionInterfaceStringNewWithLatin1Chars>("string_new_with_latin1_chars")(slot.ptr(), nullptr);
	EXPECT_TRUE(slot.get().is_empty());
	slot.destroy();
	fn<QZExtensionInterfaceStringNewWithUtf32Chars>("string_new_with_utf32_chars")(slot.ptr(), nullptr);
	EXPECT_TRUE(slot.get().is_empty());
	slot.destroy();
}

// The returned value is the length the whole text needs, not the number of units written, so a
// caller can detect truncation by comparing it with the size passed in.
TEST_F(ExtensionStringTest, CopyOutReturnsTheFullLengthAndWritesNoNul) {
	const String hello(U"h\u00e9llo");
	auto to_utf8 = fn<QZExtensionInterfaceStringToUtf8Chars>("string_to_utf8_chars");
	// With a null destination the size of 100 plays no part. The text has 5 code points but needs
	// 6 bytes, because U+00E9 takes two in UTF-8.
	EXPECT_EQ(to_utf8(&hello, nullptr, 100), 6);
	char buffer[8];
	memset(buffer, '#', sizeof(buffer));
	// Three bytes hold "h" and both bytes of U+00E9. The call still returns 6, and the fourth byte
	// keeps its '#', so neither a NUL nor a further character was written.
	EXPECT_EQ(to_utf8(&hello, buffer, 3), 6);
	EXPECT_EQ(std::string(buffer, 4), std::string("h\xc3\xa9#"));
	// A zero or negative capacity writes nothing. In particular, -4 is not taken as "no limit",
	// unlike the negative sizes of the constructors.
	for (QZExtensionInt max : { QZExtensionInt(0), QZExtensionInt(-4) }) {
		memset(buffer, '#', sizeof(buffer));
		EXPECT_EQ(to_utf8(&hello, buffer, max), 6);
		EXPECT_EQ(buffer[0], '#');
	}
	const String empty;
	EXPECT_EQ(to_utf8(&empty, buffer, 8), 0);

	PrintedErrorCapture capture;
	const String chinese(U"\u4e2d");
	char latin1[2] = { '#', '#' };
	// U+4E2D does not fit in Latin-1, so one space takes its place. The length stays 1 and the
	// single report names the code point.
	EXPECT_EQ(fn<QZExtensionInterfaceStringToLatin1Chars>("string_to_latin1_chars")(&chinese, latin1, 2), 1);
	EXPECT_EQ(latin1[0], ' ');
	EXPECT_EQ(latin1[1], '#');
	ASSERT_EQ(capture.lines.size(), 1u);
	EXPECT_EQ(capture.lines[0], unicode_error("Invalid unicode codepoint (4e2d), cannot represent as ASCII/Latin-1"));
}

// Sizes handed to the 32-bit decoders: 2^31 or more is refused with a report and an empty result,
// never wrapped into a different (or "up to the NUL") length. The buffer here is tiny: reading as
// far as the size says would fault.
TEST_F(ExtensionStringTest, SizesOfTwoToTheThirtyOneOrMoreAreRefusedNotWrapped) {
	// These arrays have no NUL on purpose: a size that was wrongly treated as "up to the NUL"
	// would read past their 4 elements.
	const char bytes[4] = { 'a', 'b', 'c', 'd' };
	const char16_t units[4] = { u'a', u'b', u'c', u'd' };
	// Cut to 32 bits, each size would turn into a different valid-looking request: 2^31 becomes a
	// negative number, 2^32 + 3 becomes 3 and would give "abc", and 2^32 - 1 becomes -1, which
	// means up to the NUL.
	const QZExtensionInt sizes[] = { QZExtensionInt(1) << 31, (QZExtensionInt(1) << 32) + 3, (QZExtensionInt(1) << 32) - 1 };
	for (QZExtensionInt size : sizes) {
		SCOPED_TRACE(size);
		ErrorCapture capture;
		StringSlot slot;
		EXPECT_EQ(fn<QZExtensionInterfaceStringNewWithUtf8CharsAndLen2>("string_new_with_utf8_chars_and_len2")(slot.ptr(), bytes, size), QZExtensionInt(ERR_INVALID_PARAMETER));
		EXPECT_TRUE(slot.get().is_empty());
		// A refused call still leaves a constructed empty String, so the slot is destroyed after
		// each call before it is used again.
		slot.destroy();
		fn<QZExtensionInterfaceStringNewWithUtf8CharsAndLen>("string_new_with_utf8_chars_and_len")(slot.ptr(), bytes, size);
		EXPECT_TRUE(slot.get().is_empty());
		slot.destroy();
		EXPECT_EQ(fn<QZExtensionInterfaceStringNewWithUtf16CharsAndLen2>("string_new_with_utf16_chars_and_len2")(slot.ptr(), units, size, 1), QZExtensionInt(ERR_INVALID_PARAMETER));
		EXPECT_TRUE(slot.get().is_empty());
		slot.destroy();
		fn<QZExtensionInterfaceStringNewWithWideCharsAndLen>("string_new_with_wide_chars_and_len")(slot.ptr(), units, size);
		EXPECT_TRUE(slot.get().is_empty());
		slot.destroy();
		ExtensionSlot<StringName> name;
		fn<QZExtensionInterfaceStringNameNewWithUtf8CharsAndLen>("string_name_new_with_utf8_chars_and_len")(name.ptr(), bytes, size);
		EXPECT_TRUE(name.get().is_empty());
		name.destroy();
		// One report per call, in call order: 0 and 1 come from the two UTF-8 constructors, 2 and
		// 3 from the UTF-16 and wide ones, and 4 from the StringName. Adding or moving a call
		// above shifts the indices checked below.
		ASSERT_EQ(capture.errors.size(), 5u);
		EXPECT_EQ(capture.errors[0].message, "UTF-8 text of 2^31 bytes or more cannot be decoded.");
		EXPECT_EQ(capture.errors[2].message, "UTF-16 text of 2^31 units or more cannot be decoded.");
	}
	// A size larger than the text is accepted (decoding stops at the NUL of this buffer).
	const char terminated_text[] = "ok";
	StringSlot slot;
	EXPECT_EQ(fn<QZExtensionInterfaceStringNewWithUtf8CharsAndLen2>("string_new_with_utf8_chars_and_len2")(slot.ptr(), terminated_text, 100), 0);
	EXPECT_EQ(slot.get(), String("ok"));
	slot.destroy();
}

// For a text of length n the valid indices are 0 to n, as the terminator counts: "abc" accepts 3
// and gives null for 4 and -1.
TEST_F(ExtensionStringTest, IndexFunctionsBoundsAndUnsharing) {
	auto index = fn<QZExtensionInterfaceStringOperatorIndex>("string_operator_index");
	auto index_const = fn<QZExtensionInterfaceStringOperatorIndexConst>("string_operator_index_const");
	String text("abc");
	const String shared = text;
	// text and shared use one buffer at this point, so comparing addresses with this pointer shows
	// whether an access made a copy.
	const char32_t *shared_data = shared.ptr();
	EXPECT_EQ(index_const(&text, 1), shared_data + 1); // no unsharing
	ASSERT_NE(index_const(&text, 3), nullptr);
	EXPECT_EQ(*index_const(&text, 3), 0); // the NUL is addressable
	EXPECT_EQ(index_const(&text, 4), nullptr);
	EXPECT_EQ(index_const(&text, -1), nullptr);

	char32_t *writable = index(&text, 0);
	ASSERT_NE(writable, nullptr);
	EXPECT_NE(writable, shared_data); // made unique first
	*writable = U'X';
	EXPECT_EQ(text, String("Xbc"));
	EXPECT_EQ(shared, String("abc"));
	EXPECT_EQ(index(&text, 4), nullptr);
	EXPECT_EQ(index(&text, -1), nullptr);

	// An empty String has no addressable NUL, so index 0 gives null here although the index equal
	// to the length works for "abc".
	String empty;
	EXPECT_EQ(index(&empty, 0), nullptr);
	EXPECT_EQ(index_const(&empty, 0), nullptr);
}

// The five appends build one text, so the single comparison after them checks each decoding as
// well as the order.
TEST_F(ExtensionStringTest, AppendingAndResizing) {
	String text("a");
	const String b("b");
	fn<QZExtensionInterfaceStringOperatorPlusEqString>("string_operator_plus_eq_string")(&text, &b);
	fn<QZExtensionInterfaceStringOperatorPlusEqChar>("string_operator_plus_eq_char")(&text, U'\u00e9');
	// The byte 0xe9 is read as Latin-1 and becomes U+00E9. As UTF-8 it would be an incomplete
	// sequence.
	fn<QZExtensionInterfaceStringOperatorPlusEqCstr>("string_operator_plus_eq_cstr")(&text, "c\xe9");
	// U+1F600 is a surrogate pair in UTF-16 and must arrive as one code point. The \U escape takes
	// exactly eight hex digits, so the final d is a separate letter.
	fn<QZExtensionInterfaceStringOperatorPlusEqWcstr>("string_operator_plus_eq_wcstr")(&text, u"\U0001f600d");
	fn<QZExtensionInterfaceStringOperatorPlusEqC32str>("string_operator_plus_eq_c32str")(&text, U"\u4e2de");
	EXPECT_EQ(text, String(U"ab\u00e9c\u00e9\U0001f600d\u4e2de"));
	{
		// Appending a code point is validated: NUL becomes U+FFFD with a report.
		PrintedErrorCapture capture;
		fn<QZExtensionInterfaceStringOperatorPlusEqChar>("string_operator_plus_eq_char")(&text, 0);
		EXPECT_EQ(text.get(text.length() - 1), char32_t(0xfffd));
		EXPECT_EQ(capture.lines, std::vector<std::string>{ unicode_error_critical("Unexpected NUL character") });
	}

	String sized;
	auto resize = fn<QZExtensionInterfaceStringResize>("string_resize");
	// The size counts the terminator: 4 elements hold "xyz" and its NUL. The caller fills in all
	// of them, including the 0 at the end, before the String is read as text.
	EXPECT_EQ(resize(&sized, 4), QZExtensionInt(OK));
	char32_t *data = sized.ptrw();
	data[0] = U'x';
	data[1] = U'y';
	data[2] = U'z';
	data[3] = 0;
	EXPECT_EQ(sized, String("xyz"));
	EXPECT_EQ(resize(&sized, 0), QZExtensionInt(OK));
	EXPECT_TRUE(sized.is_empty());
}

// The slot is reused for all the constructors, with a destroy() after each, since they construct a
// new StringName without releasing an old one.
TEST_F(ExtensionStringTest, StringNames) {
	ExtensionSlot<StringName> name;
	fn<QZExtensionInterfaceStringNameNewWithLatin1Chars>("string_name_new_with_latin1_chars")(name.ptr(), "caf\xe9", 0);
	EXPECT_EQ(name.get(), StringName(String(U"caf\u00e9")));
	name.destroy();
	fn<QZExtensionInterfaceStringNameNewWithLatin1Chars>("string_name_new_with_latin1_chars")(name.ptr(), "static_name_for_extension_test", 1);
	EXPECT_EQ(name.get(), StringName("static_name_for_extension_test"));
	name.destroy();
	fn<QZExtensionInterfaceStringNameNewWithUtf8Chars>("string_name_new_with_utf8_chars")(name.ptr(), "caf\xc3\xa9");
	EXPECT_EQ(name.get(), StringName(String(U"caf\u00e9")));
	name.destroy();
	// The size counts bytes, not characters: 5 covers c, a, f and the two bytes of U+00E9, so the
	// rest of the literal is left out.
	fn<QZExtensionInterfaceStringNameNewWithUtf8CharsAndLen>("string_name_new_with_utf8_chars_and_len")(name.ptr(), "caf\xc3\xa9 and more", 5);
	EXPECT_EQ(name.get(), StringName(String(U"caf\u00e9")));
	name.destroy();
	fn<QZExtensionInterfaceStringNameNewWithUtf8CharsAndLen>("string_name_new_with_utf8_chars_and_len")(name.ptr(), "whole", -1);
	EXPECT_EQ(name.get(), StringName("whole"));
	name.destroy();
}

namespace {

// Runs the same checks for one packed array type, looking up both accessors by name. p_value must
// differ from T(): the sharing check below tells a changed element from an untouched one by that
// difference.
template <typename T>
void check_packed_accessors(const char *p_name, const char *p_const_name, const T &p_value) {
	auto index = reinterpret_cast<T *(*)(void *, QZExtensionInt)>(qzextension_lookup_interface_function(p_name));
	auto index_const = reinterpret_cast<const T *(*)(const void *, QZExtensionInt)>(qzextension_lookup_interface_function(p_const_name));
	ASSERT_NE(index, nullptr) << p_name;
	ASSERT_NE(index_const, nullptr) << p_const_name;
	Vector<T> array;
	array.push_back(T());
	array.push_back(p_value);
	// With the Variant holding the same buffer, the write through index() has to make its own copy
	// first.
	const Variant other = array; // shares the buffer
	EXPECT_EQ(index_const(&array, 1), array.ptr() + 1) << p_const_name;
	EXPECT_EQ(*index_const(&array, 1), p_value) << p_const_name;
	// Unlike a String, a packed array has no terminator to address, so the index equal to the size
	// is already out of range.
	EXPECT_EQ(index_const(&array, 2), nullptr) << p_const_name;
	EXPECT_EQ(index_const(&array, -1), nullptr) << p_const_name;
	// Asks for element 0, which still holds T(), so writing p_value there is a visible change.
	T *slot = index(&array, 0);
	ASSERT_NE(slot, nullptr) << p_name;
	*slot = p_value;
	EXPECT_EQ(array[0], p_value) << p_name;
	// The other holder kept its own copy of the buffer.
	EXPECT_EQ(Vector<T>(other)[0], T()) << p_name;
	EXPECT_EQ(index(&array, 2), nullptr) << p_name;
	Vector<T> empty;
	EXPECT_EQ(index(&empty, 0), nullptr) << p_name;
	EXPECT_EQ(index_const(&empty, 0), nullptr) << p_name;
}

} // namespace

// The values all differ from their type's default. Some also need the full width of the element:
// 200 does not fit a signed byte, and 2^40 does not fit 32 bits. The fractions are exact in
// binary, so plain equality works.
TEST_F(ExtensionStringTest, PackedArrayElementsInPlace) {
	check_packed_accessors<uint8_t>("packed_byte_array_operator_index", "packed_byte_array_operator_index_const", 200);
	check_packed_accessors<Color>("packed_color_array_operator_index", "packed_color_array_operator_index_const", Color(1, 0.5, 0.25, 1));
	check_packed_accessors<float>("packed_float32_array_operator_index", "packed_float32_array_operator_index_const", 1.5f);
	check_packed_accessors<double>("packed_float64_array_operator_index", "packed_float64_array_operator_index_const", 2.25);
	check_packed_accessors<int32_t>("packed_int32_array_operator_index", "packed_int32_array_operator_index_const", -7);
	check_packed_accessors<int64_t>("packed_int64_array_operator_index", "packed_int64_array_operator_index_const", int64_t(1) << 40);
	check_packed_accessors<String>("packed_string_array_operator_index", "packed_string_array_operator_index_const", String("text"));
	check_packed_accessors<Vector2>("packed_vector2_array_operator_index", "packed_vector2_array_operator_index_const", Vector2(1, 2));
	check_packed_accessors<Vector3>("packed_vector3_array_operator_index", "packed_vector3_array_operator_index_const", Vector3(1, 2, 3));
	check_packed_accessors<Vector4>("packed_vector4_array_operator_index", "packed_vector4_array_operator_index_const", Vector4(1, 2, 3, 4));
}

TEST_F(ExtensionStringTest, ArrayElementsReferencesAndTyping) {
	auto index = fn<QZExtensionInterfaceArrayOperatorIndex>("array_operator_index");
	auto index_const = fn<QZExtensionInterfaceArrayOperatorIndexConst>("array_operator_index_const");
	Array array;
	array.push_back(1);
	array.push_back(2);
	*static_cast<Variant *>(index(&array, 1)) = 20;
	EXPECT_EQ(int64_t(array[1]), 20);
	EXPECT_EQ(int64_t(*static_cast<const Variant *>(index_const(&array, 0))), 1);
	EXPECT_EQ(index(&array, 2), nullptr);
	EXPECT_EQ(index(&array, -1), nullptr);
	EXPECT_EQ(index_const(&array, 2), nullptr);

	// Read-only: writes go to a scratch copy and leave the array unchanged.
	Array frozen = array.duplicate();
	frozen.make_read_only();
	*static_cast<Variant *>(index(&frozen, 0)) = 99;
	EXPECT_EQ(int64_t(frozen[0]), 1);

	// After array_ref both handles name one array: the element pushed through handle raises the
	// size seen through array from 2 to 3.
	Array handle;
	fn<QZExtensionInterfaceArrayRef>("array_ref")(&handle, &array);
	handle.push_back(3);
	EXPECT_EQ(array.size(), 3);

	auto set_typed = fn<QZExtensionInterfaceArraySetTyped>("array_set_typed");
	// A builtin element type such as INT has no class or script, but the function takes pointers
	// to both, so empty ones are passed.
	const StringName no_class;
	const Variant no_script;
	Array typed;
	set_typed(&typed, Variant::INT, &no_class, &no_script);
	EXPECT_TRUE(typed.is_typed());
	EXPECT_EQ(typed.get_typed_builtin(), uint32_t(Variant::INT));
	ErrorCapture capture;
	// array holds three elements here, and a type can be set only while there are none to check
	// against it.
	set_typed(&array, Variant::INT, &no_class, &no_script);
	EXPECT_EQ(capture.errors.back().message, "Type can only be set when array is empty.");
	// Empty as well as read-only, so the refusal comes from the read-only state and not from the
	// emptiness rule tested just before.
	Array empty_frozen;
	empty_frozen.make_read_only();
	set_typed(&empty_frozen, Variant::INT, &no_class, &no_script);
	EXPECT_EQ(capture.errors.back().message, "Array is in read-only state.");
}

// The two accessors differ on a missing key: the writable one inserts it, while the const one
// reports an error and leaves the dictionary as it was.
TEST_F(ExtensionStringTest, DictionaryValuesAndTyping) {
	auto index = fn<QZExtensionInterfaceDictionaryOperatorIndex>("dictionary_operator_index");
	auto index_const = fn<QZExtensionInterfaceDictionaryOperatorIndexConst>("dictionary_operator_index_const");
	Dictionary dictionary;
	const Variant key = String("k");
	*static_cast<Variant *>(index(&dictionary, &key)) = 5;
	EXPECT_TRUE(dictionary.has(key));
	EXPECT_EQ(int64_t(dictionary[key]), 5);
	EXPECT_EQ(int64_t(*static_cast<const Variant *>(index_const(&dictionary, &key))), 5);

	ErrorCapture capture;
	const Variant missing = String("missing");
	// The result for a missing key is a pointer to a nil Variant, not null, so a caller cannot
	// detect the missing key by a null check.
	const Variant *value = static_cast<const Variant *>(index_const(&dictionary, &missing));
	ASSERT_NE(value, nullptr);
	EXPECT_EQ(value->get_type(), Variant::NIL);
	EXPECT_FALSE(dictionary.has(missing));
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Bug: Dictionary::operator[] used when there was no value for the given key \"missing\". Please report.");

	Dictionary typed;
	const StringName no_class;
	const Variant no_script;
	fn<QZExtensionInterfaceDictionarySetTyped>("dictionary_set_typed")(&typed, Variant::STRING, &no_class, &no_script, Variant::INT, &no_class, &no_script);
	EXPECT_TRUE(typed.is_typed());
	// A missing key of the right type is inserted with the value type's default.
	const Variant new_key = String("n");
	// The new value is an INT and not nil, since nil would break the dictionary's value type.
	const Variant *inserted = static_cast<const Variant *>(index(&typed, &new_key));
	ASSERT_NE(inserted, nullptr);
	EXPECT_EQ(inserted->get_type(), Variant::INT);
	EXPECT_TRUE(typed.has(new_key));
}

TEST_F(ExtensionStringTest, BufferServices) {
	Ref<XMLParser> parser;
	parser.instantiate();
	auto open_buffer = fn<QZExtensionInterfaceXmlParserOpenBuffer>("xml_parser_open_buffer");
	static const char xml[] = "<root a=\"1\"/>";
	// strlen leaves out the literal's NUL, so the parser gets just the markup.
	EXPECT_EQ(open_buffer(parser.ptr(), reinterpret_cast<const uint8_t *>(xml), strlen(xml)), QZExtensionInt(OK));
	EXPECT_EQ(parser->read(), OK);
	EXPECT_EQ(parser->get_node_name(), String("root"));
	{
		ErrorCapture capture;
		EXPECT_EQ(open_buffer(parser.ptr(), reinterpret_cast<const uint8_t *>(xml), 0), QZExtensionInt(ERR_INVALID_DATA));
		EXPECT_EQ(capture.last_error(), "Condition \"p_size == 0\" is true. Returning: ERR_INVALID_DATA");
		EXPECT_EQ(open_buffer(parser.ptr(), nullptr, 4), QZExtensionInt(ERR_INVALID_DATA));
		EXPECT_EQ(capture.last_error(), "Parameter \"p_buffer\" is null.");
	}

	uint8_t storage[8] = {};
	Ref<FileAccessMemory> file;
	file.instantiate();
	ASSERT_EQ(file->open_buffer(storage, sizeof(storage)), OK);
	const uint8_t payload[5] = { 1, 2, 3, 4, 5 };
	// The result is a success flag, 1 for true, and not the number of bytes stored.
	EXPECT_EQ(fn<QZExtensionInterfaceFileAccessStoreBuffer>("file_access_store_buffer")(file.ptr(), payload, 5), 1);
	// Storing moved the position to 5, so it goes back to 0 before reading. The read then covers
	// all 8 bytes: the 5 stored ones and 3 that are still zero from storage.
	file->seek(0);
	uint8_t read_back[8] = {};
	EXPECT_EQ(fn<QZExtensionInterfaceFileAccessGetBuffer>("file_access_get_buffer")(file.ptr(), read_back, 8), 8u);
	EXPECT_EQ(memcmp(read_back, payload, 5), 0);

	WorkerThreadPool *pool = memnew(WorkerThreadPool);
	pool->init(2);
	std::atomic<int> hits{ 0 };
	std::atomic<uint32_t> index_sum{ 0 };
	// The callbacks are plain function pointers, so their lambdas cannot capture anything and
	// reach the counters through the userdata pointer. counters and both atomics live on this
	// stack frame and must outlast the tasks, which the waits below ensure.
	struct Counters {
		std::atomic<int> *hits;
		std::atomic<uint32_t> *index_sum;
	} counters = { &hits, &index_sum };
	const String description("extension task");
	const int64_t task = fn<QZExtensionInterfaceWorkerThreadPoolAddNativeTask>("worker_thread_pool_add_native_task")(
			pool, [](void *p_userdata) { static_cast<Counters *>(p_userdata)->hits->fetch_add(1); }, &counters, 0, &description);
	EXPECT_GE(task, 0);
	EXPECT_EQ(pool->wait_for_task_completion(task), OK);
	// The 5 is the element count: the callback runs for indices 0 to 4, whose sum is the 10
	// expected below.
	const int64_t group = fn<QZExtensionInterfaceWorkerThreadPoolAddNativeGroupTask>("worker_thread_pool_add_native_group_task")(
			pool, [](void *p_userdata, uint32_t p_index) { static_cast<Counters *>(p_userdata)->index_sum->fetch_add(p_index); }, &counters, 5, 2, 1, &description);
	EXPECT_GE(group, 0);
	pool->wait_for_group_task_completion(group);
	EXPECT_EQ(hits.load(), 1);
	EXPECT_EQ(index_sum.load(), 0u + 1 + 2 + 3 + 4);
	// Deleted only after both waits, when no submitted callback can still be running.
	memdelete(pool);
}

TEST_F(ExtensionStringTest, ImagePixelPointers) {
	Vector<uint8_t> pixels;
	pixels.push_back(10);
	pixels.push_back(20);
	pixels.push_back(30);
	pixels.push_back(40);
	// L8 is one byte per pixel and there are no mipmaps, so a 2x2 image needs exactly the four
	// bytes above, and read[3] is the last pixel.
	Ref<Image> image = Image::create_from_data(2, 2, false, Image::FORMAT_L8, pixels);
	ASSERT_TRUE(image.is_valid());
	const uint8_t *read = fn<QZExtensionInterfaceImagePtr>("image_ptr")(image.ptr());
	ASSERT_NE(read, nullptr);
	EXPECT_EQ(read[3], 40);
	// The image shares the caller's buffer until a writable pointer unshares it.
	uint8_t *write = fn<QZExtensionInterfaceImagePtrw>("image_ptrw")(image.ptr());
	ASSERT_NE(write, nullptr);
	write[0] = 99;
	EXPECT_EQ(pixels[0], 10);
	// The pointer is fetched again because the one in read was taken before image_ptrw moved the
	// image to its own buffer.
	EXPECT_EQ(fn<QZExtensionInterfaceImagePtr>("image_ptr")(image.ptr())[0], 99);

	// An instantiated Image without data has no pixels to point to, so the result is null.
	Ref<Image> empty;
	empty.instantiate();
	EXPECT_EQ(fn<QZExtensionInterfaceImagePtr>("image_ptr")(empty.ptr()), nullptr);
}
