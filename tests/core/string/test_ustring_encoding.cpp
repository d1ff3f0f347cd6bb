// String encoding conversions: the Latin-1, ASCII, UTF-8, UTF-16 and UTF-32 decoders with their
// exact messages and results, the encoders, the byte-buffer forms, and two fixtures: a decoder
// stress table (tests/data/string/utf8_decoder_stress.tsv) and a table of Python 3 decodes.

#include "core/string/ustring.h"

#include "core/templates/vector.h"
#include "tests/core/string/string_test_support.h"
#include "tests/core/string/unicode_error_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Feeds raw bytes and code units to String's decoders and raw code points to its encoders, then
// checks the text produced, the returned Error and the printed messages. Small helpers turn engine
// containers into standard ones and read hex columns from tab-separated fixtures. A
// PrintedErrorCapture has to exist before the call under test, and its lines pile up until it is
// cleared or replaced. The decoders append to their receiver, so most cases start from a fresh
// String.
std::string bytes_of(const CharString &p_str) {
	return std::string(p_str.get_data(), size_t(p_str.length()));
}

// A byte vector has no terminator to leave out, so its whole size is copied.
std::vector<uint8_t> bytes_of(const Vector<uint8_t> &p_vec) {
	return std::vector<uint8_t>(p_vec.ptr(), p_vec.ptr() + p_vec.size());
}

// Reads hex numbers separated by whitespace: "C3 A9" gives the bytes 0xC3 and 0xA9. A blank text
// gives no bytes, and text that is not hex makes std::stoul throw.
std::vector<uint8_t> parse_hex_bytes(const std::string &p_text) {
	std::vector<uint8_t> out;
	std::istringstream in(p_text);
	std::string item;
	while (in >> item) {
		out.push_back(uint8_t(std::stoul(item, nullptr, 16)));
	}
	return out;
}

std::u32string parse_hex_code_points(const std::string &p_text) {
	std::u32string out;
	// A lone "-" stands for an empty result. An empty last column could not do so, because
	// read_tsv yields no field for it.
	if (p_text == "-") {
		return out;
	}
	std::istringstream in(p_text);
	std::string item;
	while (in >> item) {
		out.push_back(char32_t(std::stoul(item, nullptr, 16)));
	}
	return out;
}

std::vector<std::vector<std::string>> read_tsv(const std::string &p_name) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/string/" + p_name);
	// A non-fatal check, because the fatal gtest macros need a function returning void. A file
	// that fails to open gives no rows, and the callers stop on their row count check.
	EXPECT_TRUE(file.is_open()) << p_name;
	std::vector<std::vector<std::string>> rows;
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::vector<std::string> fields;
		std::istringstream in(line);
		std::string field;
		// An empty field between two tabs is kept, but nothing is added after a tab that ends the
		// line: "a\t" gives one field.
		while (std::getline(in, field, '\t')) {
			fields.push_back(field);
		}
		rows.push_back(fields);
	}
	return rows;
}

// ---- Latin-1 and ASCII

TEST(StringLatin1, EveryByteIsItsCodePointExceptNul) {
	// Zero is left out because it is replaced instead of kept, so byte b ends up at index b - 1.
	std::string all;
	for (int b = 1; b < 256; b++) {
		all.push_back(char(b));
	}
	String s;
	s.append_latin1(all.data(), int64_t(all.size()));
	ASSERT_EQ(s.length(), 255);
	for (int b = 1; b < 256; b++) {
		EXPECT_EQ(s[b - 1], char32_t(b));
	}

	PrintedErrorCapture printed;
	String t("x");
	// The explicit count carries the decoder past the NUL. It is replaced by U+FFFD and decoding
	// goes on, whereas the UTF-8 decoder stops there.
	t.append_latin1("\0\xE9", 2);
	EXPECT_EQ(code_points(t), U"x\uFFFD\u00E9");
	EXPECT_EQ(printed.lines, std::vector<std::string>{ unicode_error_critical("Unexpected NUL character") });
	// A zero length and a null source both leave the text alone, so the length stays at 3.
	t.append_latin1("anything", 0);
	t.append_latin1(nullptr, 4);
	EXPECT_EQ(t.length(), 3);
}

TEST(StringAscii, HighBytesAreReplacedAndReported) {
	PrintedErrorCapture printed;
	String s;
	// The bad byte does not end decoding: 'z' is still appended, and the error is returned at the
	// end.
	EXPECT_EQ(s.append_ascii("a\xE9z", 3), ERR_INVALID_DATA);
	EXPECT_EQ(code_points(s), U"a\uFFFDz");
	EXPECT_EQ(printed.lines, std::vector<std::string>{ unicode_error_critical("Invalid ASCII codepoint (e9)") });

	// Without this, the message about e9 would still be in the list compared below.
	printed.clear();
	String nul;
	EXPECT_EQ(nul.append_ascii("a\0b", 3), OK); // NUL is replaced but does not change the result.
	EXPECT_EQ(code_points(nul), U"a\uFFFDb");
	EXPECT_EQ(printed.lines, std::vector<std::string>{ unicode_error_critical("Unexpected NUL character") });

	String plain;
	EXPECT_EQ(plain.append_ascii("plain", 5), OK);
	EXPECT_EQ(plain, "plain");
	EXPECT_EQ(plain.append_ascii("x", 0), OK);
	EXPECT_EQ(plain, "plain");
}

TEST(StringUtf32, AppendValidatesAndUncheckedCopies) {
	PrintedErrorCapture printed;
	// Two valid values enclose a NUL, a surrogate and a value above U+10FFFF, so each kind of
	// rejection occurs once and in a known order.
	const char32_t input[] = { U'a', 0, 0xDFFF, 0x110000, 0x10FFFF };
	String s;
	EXPECT_EQ(s.append_utf32(input, 5), ERR_PARSE_ERROR);
	EXPECT_EQ(code_points(s), U"a\uFFFD\uFFFD\uFFFD\U0010FFFF");
	const std::vector<std::string> expected = {
		unicode_error_critical("Unexpected NUL character"),
		unicode_error_critical("Unpaired surrogate (dfff)"),
		unicode_error_critical("Invalid unicode codepoint (110000)"),
	};
	EXPECT_EQ(printed.lines, expected);

	String ok;
	EXPECT_EQ(ok.append_utf32(U"ok", 2), OK);
	EXPECT_EQ(ok.append_utf32(U"zz", 0), OK);
	EXPECT_EQ(ok, "ok");

	printed.clear();
	String raw;
	// The unchecked form stores the same five values as they are, including the zero and the
	// surrogate, and prints nothing.
	raw.append_utf32_unchecked(input, 5);
	EXPECT_EQ(code_points(raw), std::u32string(input, 5));
	EXPECT_TRUE(printed.lines.empty());
}

// ---- UTF-8 decoding

TEST(StringUtf8Decode, ValidSequencesOfEachLength) {
	String s;
	// Sequences of one, two, three and four bytes: ten bytes become four code points.
	EXPECT_EQ(s.append_utf8("A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), OK);
	EXPECT_EQ(code_points(s), U"A\u00E9\u4E2D\U0001F600");
	// Four code points and the terminator. Room for one character per input byte would have left a
	// size of 11.
	EXPECT_EQ(s.size(), 5); // Shrunk to what was decoded.
	EXPECT_EQ(code_points(String::parse_utf8("\xC3\xA9")), U"\u00E9");
}

TEST(StringUtf8Decode, AppendsBehindExistingText) {
	String s("ab");
	// This copy may share storage with s, so the append must not write into a block that the copy
	// still uses.
	const String shared = s;
	// The literal is split because 'c' is a hex digit and would otherwise be read as part of the
	// \xA9 escape.
	EXPECT_EQ(s.append_utf8("\xC3\xA9" "c"), OK);
	EXPECT_EQ(code_points(s), U"ab\u00E9c");
	EXPECT_EQ(shared, "ab");
}

TEST(StringUtf8Decode, ByteOrderMark) {
	String s;
	EXPECT_EQ(s.append_utf8("\xEF\xBB\xBF" "A"), OK);
	EXPECT_EQ(s, "A");
	String counted;
	EXPECT_EQ(counted.append_utf8("\xEF\xBB\xBF" "A", 4), OK);
	EXPECT_EQ(counted, "A");
	String bom_only;
	// The mark is consumed without producing a character, and a text made of nothing else is
	// valid.
	EXPECT_EQ(bom_only.append_utf8("\xEF\xBB\xBF", 3), OK);
	EXPECT_TRUE(bom_only.is_empty());

	// With a length of 2 the mark is not looked for: EF BB are decoded (and rejected) as text.
	PrintedErrorCapture printed;
	String short_len;
	// The sequence started by EF is cut short, so EF alone becomes one U+FFFD. Decoding resumes at
	// BB, which cannot start a sequence and becomes the second.
	EXPECT_EQ(short_len.append_utf8("\xEF\xBB\xBF" "A", 2), ERR_INVALID_DATA);
	EXPECT_EQ(code_points(short_len), U"\uFFFD\uFFFD");
	const std::vector<std::string> expected = {
		unicode_error_critical("Missing ef bb UTF-8 continuation byte"),
		unicode_error_critical("Invalid UTF-8 leading byte (bb)"),
	};
	EXPECT_EQ(printed.lines, expected);
}

TEST(StringUtf8Decode, StopsAtNulAndHandlesNull) {
	String s;
	// A NUL ends the text without an error, even when the given length reaches past it.
	EXPECT_EQ(s.append_utf8("A\0B", 3), OK);
	EXPECT_EQ(s, "A");
	String untouched("keep");
	// Null is reported as invalid data, but what the receiver already held must survive.
	EXPECT_EQ(untouched.append_utf8(nullptr), ERR_INVALID_DATA);
	EXPECT_EQ(untouched, "keep");
	String empty;
	EXPECT_EQ(empty.append_utf8(""), OK);
	EXPECT_TRUE(empty.is_empty());
	EXPECT_EQ(empty.append_utf8("abc", 0), OK);
	EXPECT_TRUE(empty.is_empty());
}

// Long ASCII runs are decoded in blocks: whatever follows a run of any length (a two-byte
// sequence, a zero byte, a byte that starts nothing) is met at its place.
TEST(StringUtf8Decode, AsciiRunsOfEveryLengthBeforeOtherBytes) {
	struct AfterRun {
		std::string bytes;
		std::u32string decoded;
		// True when decoding ends at these bytes, so that the text behind them must not appear in
		// the result.
		bool stops;
		Error result;
	};
	const AfterRun afters[] = {
		{ "\xC3\xA9", U"\u00E9", false, OK },
		{ std::string("\0x", 2), U"", true, OK },
		{ "\xFF", U"\uFFFD", false, ERR_INVALID_DATA },
	};
	// Holds back the messages from the 0xFF inputs; this test does not inspect them.
	PrintedErrorCapture printed;
	for (const AfterRun &after : afters) {
		// Past two sixteen-byte blocks, so the other bytes come at every place of a block.
		for (int run = 0; run <= 40; run++) {
			SCOPED_TRACE(run);
			// The nine trailing letters show whether decoding resumes properly. A run of 17 before
			// C3 A9 makes 17 + 2 + 9 = 28 bytes and 27 code points.
			const std::string input = std::string(size_t(run), 'a') + after.bytes + std::string(9, 'b');
			String s;
			EXPECT_EQ(s.append_utf8(input.data(), int(input.size())), after.result);
			const std::u32string expected = std::u32string(size_t(run), U'a') + after.decoded + (after.stops ? U"" : std::u32string(9, U'b'));
			EXPECT_EQ(code_points(s), expected);
		}
	}
}

// Each row: input bytes, the code points, the result and the messages in order.
struct Utf8MessageCase {
	// Passed without a length, so it ends at the first zero byte. Inputs with a zero inside need
	// the counted calls of a separate test.
	const char *bytes;
	std::u32string expected;
	Error result;
	std::vector<std::string> messages;
};

TEST(StringUtf8Decode, ExactMessagesPerError) {
	// A wrong continuation byte replaces all bytes accepted so far with one U+FFFD and is then
	// decoded itself: E2 82 41 gives U+FFFD and 'A'. When the input ends too early, just the lead
	// is consumed, so E2 82 gives two replacements. The value in the F5 message is decimal: the
	// lead's low bits are 5, and 5 * 262144 = 1310720.
	const Utf8MessageCase cases[] = {
		{ "\xC3\x28", U"\uFFFD(", ERR_INVALID_DATA, { unicode_error("Byte 28 is not a correct continuation byte after c3") } },
		{ "\xC0\x80", U"\uFFFD\uFFFD", ERR_INVALID_DATA, { unicode_error("Overlong encoding (c0 80)"), unicode_error_critical("Invalid UTF-8 leading byte (80)") } },
		{ "\xE2\x82", U"\uFFFD\uFFFD", ERR_INVALID_DATA, { unicode_error_critical("Missing e2 82 UTF-8 continuation byte"), unicode_error_critical("Invalid UTF-8 leading byte (82)") } },
		{ "\xE2\x82\x41", U"\uFFFDA", ERR_INVALID_DATA, { unicode_error("Byte 41 is not a correct continuation byte after e2 82") } },
		{ "\xE2", U"\uFFFD", ERR_INVALID_DATA, { unicode_error_critical("Missing e2 UTF-8 continuation byte") } },
		{ "\xC3", U"\uFFFD", ERR_INVALID_DATA, { unicode_error_critical("Missing c3 UTF-8 continuation byte") } },
		{ "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", ERR_INVALID_DATA, { unicode_error("Byte a0 is not a correct continuation byte after ed"), unicode_error_critical("Invalid UTF-8 leading byte (a0)"), unicode_error_critical("Invalid UTF-8 leading byte (80)") } },
		{ "\xF0\x9F\x98", U"\uFFFD\uFFFD\uFFFD", ERR_INVALID_DATA, { unicode_error_critical("Missing f0 9f 98 UTF-8 continuation byte"), unicode_error_critical("Invalid UTF-8 leading byte (9f)"), unicode_error_critical("Invalid UTF-8 leading byte (98)") } },
		{ "\xF0\x9F", U"\uFFFD\uFFFD", ERR_INVALID_DATA, { unicode_error_critical("Missing f0 9f UTF-8 continuation byte"), unicode_error_critical("Invalid UTF-8 leading byte (9f)") } },
		{ "\xF0\x9F\x41", U"\uFFFDA", ERR_INVALID_DATA, { unicode_error("Byte 41 is not a correct continuation byte after f0 9f") } },
		{ "\xF0\x9F\x98\x41", U"\uFFFDA", ERR_INVALID_DATA, { unicode_error("Byte 41 is not a correct continuation byte after f0 9f 98") } },
		{ "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", ERR_INVALID_DATA, { unicode_error("Byte 90 is not a correct continuation byte after f4"), unicode_error_critical("Invalid UTF-8 leading byte (90)"), unicode_error_critical("Invalid UTF-8 leading byte (80)"), unicode_error_critical("Invalid UTF-8 leading byte (80)") } },
		{ "\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", ERR_INVALID_DATA, { unicode_error_critical("Invalid unicode codepoint (1310720)"), unicode_error_critical("Invalid UTF-8 leading byte (80)"), unicode_error_critical("Invalid UTF-8 leading byte (80)"), unicode_error_critical("Invalid UTF-8 leading byte (80)") } },
		{ "\xFF", U"\uFFFD", ERR_INVALID_DATA, { unicode_error_critical("Invalid UTF-8 leading byte (ff)") } },
	};
	for (const Utf8MessageCase &c : cases) {
		SCOPED_TRACE(c.bytes);
		// Declared inside the loop so that each case starts with an empty message list.
		PrintedErrorCapture printed;
		String s;
		EXPECT_EQ(s.append_utf8(c.bytes), c.result);
		EXPECT_EQ(code_points(s), c.expected);
		EXPECT_EQ(printed.lines, c.messages);
	}
}

TEST(StringUtf8Decode, ZeroByteInsideTheRangeCountsAsMissing) {
	// "a zero byte included": after a two-byte lead it is a wrong continuation byte; after a
	// three-byte lead it is a missing one. Either way the text ends at the zero byte.
	PrintedErrorCapture printed;
	String two;
	// The count of 3 puts the zero byte and the 0x41 inside the range. The 0x41 is not decoded,
	// and the error from the broken sequence is still returned.
	EXPECT_EQ(two.append_utf8("\xC3\0\x41", 3), ERR_INVALID_DATA);
	EXPECT_EQ(code_points(two), U"\uFFFD");
	EXPECT_EQ(printed.lines, std::vector<std::string>{ unicode_error("Byte 0 is not a correct continuation byte after c3") });
	printed.clear();
	String three;
	EXPECT_EQ(three.append_utf8("\xE2\0\x41", 3), ERR_INVALID_DATA);
	EXPECT_EQ(code_points(three), U"\uFFFD");
	EXPECT_EQ(printed.lines, std::vector<std::string>{ unicode_error_critical("Missing e2 UTF-8 continuation byte") });
}

TEST(StringUtf8Decode, DecoderStressFixture) {
	const auto rows = read_tsv("utf8_decoder_stress.tsv");
	// Stops the test when the fixture is absent or cut short; otherwise the loop could pass
	// without checking anything.
	ASSERT_GT(rows.size(), 80u);
	std::set<std::string> categories;
	for (const auto &row : rows) {
		// The columns are category, description, input bytes, expected code points, result and
		// message count.
		ASSERT_EQ(row.size(), 6u);
		SCOPED_TRACE(row[0] + ": " + row[1]);
		categories.insert(row[0]);
		const std::vector<uint8_t> bytes = parse_hex_bytes(row[2]);
		PrintedErrorCapture printed;
		String s;
		// The length is passed explicitly because the rows may contain zero bytes.
		const Error err = s.append_utf8(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
		EXPECT_EQ(code_points(s), parse_hex_code_points(row[3]));
		// Any result text other than "OK" is taken to mean ERR_INVALID_DATA.
		EXPECT_EQ(err, row[4] == "OK" ? OK : ERR_INVALID_DATA);
		EXPECT_EQ(printed.lines.size(), size_t(std::stoul(row[5])));
	}
	// Fails if a whole group of rows disappears from the fixture, which the row count alone might
	// not reveal.
	for (const char *category : { "correct", "boundary-first", "boundary-last", "boundary-other", "malformed-continuation", "malformed-lonely-start", "malformed-last-missing", "malformed-impossible", "overlong", "overlong-max", "overlong-nul", "surrogate-single", "surrogate-paired", "noncharacter" }) {
		EXPECT_TRUE(categories.count(category)) << category;
	}
}

TEST(StringUtf8Decode, MatchesPython3OnValidInputAndAgreesOnValidity) {
	const auto rows = read_tsv("utf8_python_table.tsv");
	ASSERT_GT(rows.size(), 1000u);
	PrintedErrorCapture printed; // Keeps the expected messages of the invalid rows quiet.
	int valid_rows = 0;
	for (const auto &row : rows) {
		ASSERT_EQ(row.size(), 2u);
		SCOPED_TRACE(row[0]);
		const std::vector<uint8_t> bytes = parse_hex_bytes(row[0]);
		String s;
		const Error err = s.append_utf8(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
		// For invalid input just the verdict is compared with the table, not how many replacement
		// characters were produced.
		if (row[1] == "invalid") {
			EXPECT_EQ(err, ERR_INVALID_DATA);
		} else {
			valid_rows++;
			EXPECT_EQ(err, OK);
			EXPECT_EQ(code_points(s), parse_hex_code_points(row[1]));
			// And back: the encoder gives the same bytes.
			EXPECT_EQ(bytes_of(s.utf8()), std::string(bytes.begin(), bytes.end()));
		}
	}
	// Makes sure the stricter branch, with its code points and round trip, really ran for a large
	// part of the table.
	EXPECT_GT(valid_rows, 600);
}

// ---- UTF-16 decoding

TEST(StringUtf16Decode, PairsOrdersAndMarks) {
	struct Case {
		// Held as a counted string of units, so that lone surrogates and byte-swapped values can
		// be written directly.
		std::u16string units;
		bool little_endian;
		std::u32string expected;
	};
	// The expected values assume a little-endian machine. Swapping 3DD8 00DE gives D83D DE00,
	// which decodes to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
	const Case cases[] = {
		{ u"A\u00E9", true, U"A\u00E9" },
		{ { 0xD83D, 0xDE00 }, true, U"\U0001F600" },
		{ { 0xFFFE, 0x4100 }, true, U"A" }, // Mark of the other order: swap whatever the flag.
		{ { 0xFEFF, 0x0041 }, false, U"A" }, // Mark of machine order: no swap whatever the flag.
		{ { 0x4100, 0x4200 }, false, U"AB" }, // Big-endian default without a mark.
		{ { 0x3DD8, 0x00DE }, false, U"\U0001F600" },
		{ { 0xD800, 0x0041 }, true, { 0xD800, U'A' } }, // A lead before a plain unit stays as it is.
	};
	for (const Case &c : cases) {
		PrintedErrorCapture printed;
		String s;
		EXPECT_EQ(s.append_utf16(c.units.data(), int(c.units.size()), c.little_endian), OK);
		EXPECT_EQ(code_points(s), c.expected);
		EXPECT_TRUE(printed.lines.empty());
	}
	EXPECT_EQ(code_points(String::parse_utf16(u"z\U0001F600")), U"z\U0001F600");
}

TEST(StringUtf16Decode, UnpairedSurrogatesAreKeptAndReported) {
	struct Case {
		std::u16string units;
		std::u32string expected;
		std::vector<std::string> messages;
	};
	// Unlike the UTF-8 decoder, this one keeps the offending value instead of writing U+FFFD. In
	// the third row D800 is reported alone, and D801 then pairs with DC00 to give 0x10000 + 0x400
	// = 0x10400. A trail at the very start reports 0 as its predecessor, and a lead in last place
	// reports the end of the text.
	const Case cases[] = {
		{ { 0xDC00 }, { 0xDC00 }, { unicode_error("Unpaired trail surrogate (0 [lead?] dc00)") } },
		{ { 0x41, 0xDC01 }, { 0x41, 0xDC01 }, { unicode_error("Unpaired trail surrogate (41 [lead?] dc01)") } },
		{ { 0xD800, 0xD801, 0xDC00 }, { 0xD800, 0x10400 }, { unicode_error("Unpaired lead surrogate (d800 [trail?] d801)") } },
		{ { 0x41, 0xD83D }, { 0x41, 0xD83D }, { unicode_error("Unpaired lead surrogate (d83d [eol])") } },
	};
	for (const Case &c : cases) {
		PrintedErrorCapture printed;
		String s;
		EXPECT_EQ(s.append_utf16(c.units.data(), int(c.units.size())), ERR_PARSE_ERROR);
		EXPECT_EQ(code_points(s), c.expected);
		EXPECT_EQ(printed.lines, c.messages);
	}
}

TEST(StringUtf16Decode, LengthsNulAndNull) {
	// The zero in the middle separates reading up to the terminator from reading a given count.
	const char16_t text[] = { 0x61, 0x62, 0, 0x63, 0 };
	String to_nul;
	EXPECT_EQ(to_nul.append_utf16(text), OK);
	EXPECT_EQ(to_nul, "ab");
	String counted;
	EXPECT_EQ(counted.append_utf16(text, 4), OK); // Stops at the zero unit inside the range.
	EXPECT_EQ(counted, "ab");
	String one;
	// The count ends the text before any zero unit is reached.
	EXPECT_EQ(one.append_utf16(text, 1), OK);
	EXPECT_EQ(one, "a");
	String keep("keep");
	// Null is an error while a zero length is not, yet neither may change the receiver.
	EXPECT_EQ(keep.append_utf16(nullptr), ERR_INVALID_DATA);
	EXPECT_EQ(keep.append_utf16(text, 0), OK);
	EXPECT_EQ(keep, "keep");
	const char16_t bom_only[] = { 0xFEFF, 0 };
	String empty;
	EXPECT_EQ(empty.append_utf16(bom_only), OK);
	EXPECT_TRUE(empty.is_empty());
	// Size 0 means that not even a terminator is stored, which is stricter than being empty.
	EXPECT_EQ(empty.size(), 0);
}

// ---- Encoders

TEST(StringEncoders, AsciiAndLatin1) {
	PrintedErrorCapture printed;
	const String e(U"\u00E9");
	// A character that does not fit becomes a space, not a question mark or U+FFFD.
	EXPECT_EQ(bytes_of(e.ascii(false)), " ");
	EXPECT_EQ(printed.lines, std::vector<std::string>{ unicode_error("Invalid unicode codepoint (e9), cannot represent as ASCII/Latin-1") });
	printed.clear();
	// With the Latin-1 range allowed, U+00E9 fits in one byte, whereas U+0100 below is just past
	// the limit and becomes a space.
	EXPECT_EQ(bytes_of(e.ascii(true)), "\xE9");
	EXPECT_TRUE(printed.lines.empty());
	EXPECT_EQ(bytes_of(String(U"a\u0100b").ascii(true)), "a b");
	EXPECT_EQ(String().ascii().size(), 0);
	const CharString plain = String("plain").ascii();
	EXPECT_EQ(plain.length(), 5);
	// The length leaves the terminator out, but it must be present for C-style readers.
	EXPECT_EQ(plain.get_data()[5], '\0');
}

TEST(StringEncoders, Utf8OfEachRange) {
	struct Case {
		char32_t code_point;
		std::string bytes;
		std::vector<std::string> messages;
	};
	// The rows sit at or near the edges where the byte count changes. Four-byte forms are silent
	// up to 0x1FFFFF, although Unicode ends at 0x10FFFF. Five- and six-byte forms are still
	// written but reported. From 0x80000000 on no form fits, so the bytes of U+FFFD are written
	// instead.
	const Case cases[] = {
		{ 0x41, "A", {} },
		{ 0xE9, "\xC3\xA9", {} },
		{ 0x4E2D, "\xE4\xB8\xAD", {} },
		{ 0xD800, "\xED\xA0\x80", {} }, // Surrogate values are encoded like any other value.
		{ 0x1F600, "\xF0\x9F\x98\x80", {} },
		{ 0x110000, "\xF4\x90\x80\x80", {} },
		{ 0x1FFFFF, "\xF7\xBF\xBF\xBF", {} },
		{ 0x200000, "\xF8\x88\x80\x80\x80", { unicode_error("Invalid unicode codepoint (200000)") } },
		{ 0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF", { unicode_error("Invalid unicode codepoint (3ffffff)") } },
		{ 0x4000000, "\xFC\x84\x80\x80\x80\x80", { unicode_error("Invalid unicode codepoint (4000000)") } },
		{ 0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF", { unicode_error("Invalid unicode codepoint (7fffffff)") } },
		{ 0x80000000, "\xEF\xBF\xBD", { unicode_error_critical("Invalid unicode codepoint (80000000), cannot represent as UTF-8"), unicode_error_critical("Non scalar value (80000000)") } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(uint32_t(c.code_point));
		String s("x");
		s.set(0, c.code_point); // Unchecked write: the encoder sees the raw value.
		// Created after the write, so it records what the encoder prints and nothing from setting
		// up the text.
		PrintedErrorCapture printed;
		EXPECT_EQ(bytes_of(s.utf8()), c.bytes);
		EXPECT_EQ(printed.lines, c.messages);
	}
	EXPECT_EQ(String().utf8().size(), 0);
}

TEST(StringEncoders, Utf8LengthMap) {
	String s(U"A\u00E9\u4E2D\U0001F600");
	Vector<uint8_t> map;
	const CharString text = s.utf8(&map);
	EXPECT_EQ(text.length(), 10);
	// One entry per code point, giving its encoded byte count; 1 + 2 + 3 + 4 adds up to the length
	// of 10.
	EXPECT_EQ(bytes_of(map), (std::vector<uint8_t>{ 1, 2, 3, 4 }));
	Vector<uint8_t> empty_map;
	// The leftover element shows that encoding an empty text still resets the caller's map.
	empty_map.push_back(9);
	String().utf8(&empty_map);
	EXPECT_EQ(empty_map.size(), 0);
}

TEST(StringEncoders, Utf16) {
	PrintedErrorCapture printed;
	String s(U"A\U0001F600\U0010FFFF");
	const Char16String units = s.utf16();
	// The last code point, U+10FFFF, needs the highest pair, DBFF DFFF.
	EXPECT_EQ(std::u16string(units.get_data(), size_t(units.length())), (std::u16string{ 0x41, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF }));
	EXPECT_EQ(units.get_data()[5], char16_t(0));
	EXPECT_TRUE(printed.lines.empty());

	String odd("ab");
	// set stores these values unchecked, so the encoder meets them as they are. The lone surrogate
	// is kept and reported, while 0x110000 has no UTF-16 form and becomes U+FFFD.
	odd.set(0, char32_t(0xDC00));
	odd.set(1, char32_t(0x110000));
	const Char16String odd_units = odd.utf16();
	EXPECT_EQ(std::u16string(odd_units.get_data(), size_t(odd_units.length())), (std::u16string{ 0xDC00, 0xFFFD }));
	const std::vector<std::string> expected = {
		unicode_error("Unpaired surrogate (dc00)"),
		unicode_error_critical("Invalid unicode codepoint (110000), cannot represent as UTF-16"),
	};
	EXPECT_EQ(printed.lines, expected);
	EXPECT_EQ(String().utf16().size(), 0);
}

TEST(StringEncoders, RoundTripsThroughUtf16AndUtf8) {
	// Mixes characters of one to four UTF-8 bytes, two of them needing surrogate pairs in UTF-16.
	const String text(U"Zunar \u00E9t\u00E9 \u65E5\u672C \U0001F3AE \U0010FFFD");
	const Char16String u16 = text.utf16();
	EXPECT_EQ(String::parse_utf16(u16.get_data(), u16.length()), text);
	const CharString u8 = text.utf8();
	EXPECT_EQ(String::parse_utf8(u8.get_data(), u8.length()), text);
}

TEST(StringEncoders, ByteBuffers) {
	const String a("A");
	// Buffers hold the text without a terminator, so one character gives exactly four, two or one
	// bytes.
	EXPECT_EQ(bytes_of(a.to_utf32_buffer()), (std::vector<uint8_t>{ 0x41, 0, 0, 0 }));
	EXPECT_EQ(bytes_of(a.to_utf16_buffer()), (std::vector<uint8_t>{ 0x41, 0 }));
	EXPECT_EQ(bytes_of(a.to_utf8_buffer()), (std::vector<uint8_t>{ 0x41 }));
	EXPECT_EQ(bytes_of(a.to_ascii_buffer()), (std::vector<uint8_t>{ 0x41 }));

	const String rich(U"\u00E9\U0001F600");
	EXPECT_EQ(bytes_of(rich.to_utf8_buffer()), (std::vector<uint8_t>{ 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80 }));
	// Units are stored low byte first: D83D becomes 3D D8, and in the UTF-32 buffer 0x1F600
	// becomes 00 F6 01 00.
	EXPECT_EQ(bytes_of(rich.to_utf16_buffer()), (std::vector<uint8_t>{ 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE }));
	EXPECT_EQ(bytes_of(rich.to_utf32_buffer()), (std::vector<uint8_t>{ 0xE9, 0, 0, 0, 0x00, 0xF6, 0x01, 0 }));

	const String empty;
	// An empty text gives an empty buffer in all four encodings, not a lone terminator.
	EXPECT_EQ(empty.to_ascii_buffer().size(), 0);
	EXPECT_EQ(empty.to_utf8_buffer().size(), 0);
	EXPECT_EQ(empty.to_utf16_buffer().size(), 0);
	EXPECT_EQ(empty.to_utf32_buffer().size(), 0);
}

} // namespace
