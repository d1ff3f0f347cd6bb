// String escaping and text encodings: the C, JSON and XML escapes and their inverses (with round
// trips over random text), URI percent-encoding checked against a table made with Python's
// urllib.parse (tests/data/string/uri_cases.tsv), hexadecimal text of bytes, repeat and padding.

#include "core/string/ustring.h"

#include "core/templates/vector.h"
#include "tests/core/string/string_test_support.h"
#include "tests/core/string/unicode_error_capture.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TextCase {
	std::u32string input;
	std::u32string expected;
};

void check_table(String (String::*p_op)() const, const std::vector<TextCase> &p_cases) {
	for (const TextCase &c : p_cases) {
		EXPECT_EQ(code_points((make_string(c.input).*p_op)()), c.expected) << "input: " << ::testing::PrintToString(c.input);
	}
}

// A random text over an alphabet that makes escapes likely.
std::u32string random_text(std::mt19937 &p_rng, const std::u32string &p_alphabet, int p_max_length) {
	std::uniform_int_distribution<int> length(0, p_max_length);
	std::uniform_int_distribution<size_t> pick(0, p_alphabet.size() - 1);
	std::u32string out;
	const int n = length(p_rng);
	for (int i = 0; i < n; i++) {
		out.push_back(p_alphabet[pick(p_rng)]);
	}
	return out;
}

} // namespace

// ---- C and JSON escapes

TEST(StringEscape, CEscapeWritesEveryEscapeOnce) {
	check_table(&String::c_escape, {
			{ U"", U"" },
			{ U"plain", U"plain" },
			{ U"\t\"", U"\\t\\\"" },
			{ U"\\", U"\\\\" },
			{ U"\a\b\f\n\r\t\v'\"", U"\\a\\b\\f\\n\\r\\t\\v\\'\\\"" },
			{ U"a\\nb", U"a\\\\nb" }, // a backslash followed by n, not a line feed
			{ U"\x01 é", U"\x01 é" },
	});
}

TEST(StringEscape, CEscapeMinimalKeepsLineBreaks) {
	check_table(&String::c_escape_minimal, {
			{ U"a\nb\t'", U"a\nb\t'" },
			{ U"say \"hi\"\\", U"say \\\"hi\\\"\\\\" },
	});
}

TEST(StringEscape, UnchangedTextSharesItsBuffer) {
	const String s("nothing to escape here");
	EXPECT_EQ(s.c_escape().ptr(), s.ptr());
	EXPECT_EQ(s.c_escape_minimal().ptr(), s.ptr());
	EXPECT_EQ(s.c_unescape().ptr(), s.ptr());
	EXPECT_EQ(s.json_escape().ptr(), s.ptr());
	EXPECT_EQ(s.xml_escape(true).ptr(), s.ptr());
	EXPECT_EQ(s.xml_unescape().ptr(), s.ptr());
	EXPECT_EQ(s.uri_decode().ptr(), s.ptr());
	const String safe("A-z_0.9~");
	EXPECT_EQ(safe.uri_encode().ptr(), safe.ptr());
}

TEST(StringEscape, CUnescapeTable) {
	check_table(&String::c_unescape, {
			{ U"\\t\\\"", U"\t\"" },
			{ U"\\a\\b\\f\\n\\r\\t\\v\\'\\\"\\\\", U"\a\b\f\n\r\t\v'\"\\" },
			// An escaped backslash followed by n is a backslash and an n: the backslash that
			// came out of the first escape is not read again.
			{ U"\\\\n", U"\\n" },
			{ U"\\\\\\n", U"\\\n" },
			// Unknown escapes and a lone trailing backslash stay as written.
			{ U"\\q\\x41\\0", U"\\q\\x41\\0" },
			{ U"end\\", U"end\\" },
			{ U"\\", U"\\" },
	});
}

TEST(StringEscape, CUnescapeUndoesCEscape) {
	std::mt19937 rng(1234);
	const std::u32string alphabet = U"\\\\\\nrtabfv'\"\a\b\f\n\r\t\v xé€😀";
	for (int i = 0; i < 2000; i++) {
		const std::u32string text = random_text(rng, alphabet, 12);
		const String s = make_string(text);
		ASSERT_EQ(code_points(s.c_escape().c_unescape()), text);
	}
}

TEST(StringEscape, JsonEscapeGivesValidJsonStringContent) {
	check_table(&String::json_escape, {
			{ U"a\"b\\c", U"a\\\"b\\\\c" },
			{ U"\b\f\n\r\t", U"\\b\\f\\n\\r\\t" },
			// JSON has no \v and no raw control characters: both become \u escapes.
			{ U"\v", U"\\u000b" },
			{ U"\x01\x1f\x7f", U"\\u0001\\u001f\x7f" },
			// The solidus and non-ASCII characters need no escape.
			{ U"a/b é 😀", U"a/b é 😀" },
	});
}

// ---- XML

TEST(StringEscape, XmlEscapeQuotesOnlyWhenAsked) {
	const String s("<a href='x'>&\"</a>");
	EXPECT_EQ(code_points(s.xml_escape()), U"&lt;a href='x'&gt;&amp;\"&lt;/a&gt;");
	EXPECT_EQ(code_points(s.xml_escape(true)), U"&lt;a href=&apos;x&apos;&gt;&amp;&quot;&lt;/a&gt;");
}

TEST(StringEscape, XmlUnescapeTable) {
	check_table(&String::xml_unescape, {
			{ U"a &lt;b&gt; &amp; &#65;&#x42;", U"a <b> & AB" },
			{ U"&quot;&apos;", U"\"'" },
			{ U"&amp;lt;", U"&lt;" }, // one pass only
			{ U"&#x4a;&#x4A;&#074;", U"JJJ" },
			{ U"&#x1F600;", U"😀" },
			// Not recognised, copied as written.
			{ U"&#x0;&#;&#X41;&#x;&#12a;&#x4g;", U"&#x0;&#;&#X41;&#x;&#12a;&#x4g;" },
			{ U"&lt", U"&lt" },
			{ U"x&am", U"x&am" },
			{ U"&unknown;", U"&unknown;" },
			{ U"&&lt;", U"&<" },
			{ U"&#65", U"&#65" }, // no ';' before the end
			// Values are written without further checks, up to 0xFFFFFFFF.
			{ U"&#1114112;", std::u32string(1, char32_t(0x110000)) },
			{ U"&#xFFFFFFFF;", std::u32string(1, char32_t(0xFFFFFFFF)) },
			{ U"&#4294967295;", std::u32string(1, char32_t(0xFFFFFFFF)) },
			// A hex value is refused once it exceeds 0x0FFFFFFF with another digit to come.
			{ U"&#x0FFFFFFF0;", std::u32string(1, char32_t(0xFFFFFFF0)) },
			{ U"&#4294967296;&#x100000000;&#xFFFFFFFFF;", U"&#4294967296;&#x100000000;&#xFFFFFFFFF;" },
	});
}

TEST(StringEscape, XmlUnescapeReportsAHugeDecimalReferenceOnce) {
	ErrorCapture capture;
	const String s("a&#99999999999999999999;b");
	EXPECT_EQ(code_points(s.xml_unescape()), U"a&#99999999999999999999;b");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::to_int");
	EXPECT_EQ(capture.errors[0].message, "Cannot represent 99999999999999999999 as a 64-bit signed integer, since the value is too large.");
}

TEST(StringEscape, XmlUnescapeUndoesXmlEscape) {
	std::mt19937 rng(99);
	const std::u32string alphabet = U"&<>'\"#;xlgtampqu0123é";
	for (int i = 0; i < 2000; i++) {
		const std::u32string text = random_text(rng, alphabet, 14);
		const String s = make_string(text);
		ASSERT_EQ(code_points(s.xml_escape(true).xml_unescape()), text);
		ASSERT_EQ(code_points(s.xml_escape(false).xml_unescape().xml_escape(false)), code_points(s.xml_escape(false)));
	}
}

// ---- URI percent-encoding

TEST(StringEscape, UriExamples) {
	EXPECT_EQ(code_points(String(U"a b/ç").uri_encode()), U"a%20b%2F%C3%A7");
	EXPECT_EQ(code_points(String("a%20b%2Fc+d").uri_decode()), U"a b/c d");
	EXPECT_EQ(code_points(String("a%20b%2Fc+d").uri_file_decode()), U"a b/c+d");
	EXPECT_EQ(code_points(String("%C3%A7").uri_decode()), U"ç");
	// Malformed sequences are kept as written; lower-case digits decode too.
	check_table(&String::uri_decode, {
			{ U"%", U"%" },
			{ U"%4", U"%4" },
			{ U"100%", U"100%" },
			{ U"%zz", U"%zz" },
			{ U"%4z", U"%4z" },
			{ U"%G1", U"%G1" },
			{ U"%1G", U"%1G" },
			{ U"%2f%2F", U"//" },
			{ U"%%41", U"%A" },
			{ U"%2B+", U"+ " },
			// A NUL would end the text: "%00" stays as written.
			{ U"a%00b", U"a%00b" },
	});
	// A byte-order mark is text like any other, also at the start.
	EXPECT_EQ(code_points(String(U"\uFEFF\uFEFFx").uri_encode()), U"%EF%BB%BF%EF%BB%BFx");
	EXPECT_EQ(code_points(String("%EF%BB%BF%EF%BB%BFx").uri_decode()), U"\uFEFF\uFEFFx");
	EXPECT_EQ(code_points(String(U"\uFEFF+%41").uri_decode()), U"\uFEFF A");
}

TEST(StringEscape, UriDecodeOfBadUtf8Replaces) {
	PrintedErrorCapture capture;
	const String s = String("a%FFb").uri_decode();
	EXPECT_EQ(code_points(s), U"a\xFFFD" U"b");
	ASSERT_EQ(capture.lines.size(), 1u);
	EXPECT_EQ(capture.lines[0], unicode_error_critical("Invalid UTF-8 leading byte (ff)"));
}

TEST(StringEscape, UriMatchesPythonTable) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/string/uri_cases.tsv");
	ASSERT_TRUE(file.is_open());
	auto parse = [](const std::string &p_hex) {
		std::u32string out;
		std::istringstream in(p_hex);
		std::string item;
		while (in >> item) {
			out.push_back(char32_t(std::stoul(item, nullptr, 16)));
		}
		return out;
	};
	int checked[3] = {};
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::vector<std::string> fields;
		std::istringstream row(line);
		std::string field;
		while (std::getline(row, field, '\t')) {
			fields.push_back(field);
		}
		fields.resize(3);
		const String input = make_string(parse(fields[1]));
		const std::u32string expected = parse(fields[2]);
		if (fields[0] == "encode") {
			EXPECT_EQ(code_points(input.uri_encode()), expected) << line;
			// Whatever is encoded decodes back.
			EXPECT_EQ(code_points(input.uri_encode().uri_decode()), code_points(input)) << line;
			checked[0]++;
		} else if (fields[0] == "file_decode") {
			EXPECT_EQ(code_points(input.uri_file_decode()), expected) << line;
			checked[1]++;
		} else {
			ASSERT_EQ(fields[0], "decode");
			EXPECT_EQ(code_points(input.uri_decode()), expected) << line;
			checked[2]++;
		}
	}
	EXPECT_GT(checked[0], 0);
	EXPECT_GT(checked[1], 0);
	EXPECT_GT(checked[2], 0);
}

// ---- Hexadecimal text of bytes

TEST(StringEscape, HexEncodeAndDecode) {
	const uint8_t bytes[] = { 0xff, 0x00, 0xa1, 0x0f, 0x10 };
	const String hex = String::hex_encode_buffer(bytes, 5);
	EXPECT_EQ(code_points(hex), U"ff00a10f10");
	EXPECT_TRUE(String::hex_encode_buffer(bytes, 0).is_empty());

	const Vector<uint8_t> decoded = String("ff00A1").hex_decode();
	ASSERT_EQ(decoded.size(), 3);
	EXPECT_EQ(decoded[0], 255);
	EXPECT_EQ(decoded[1], 0);
	EXPECT_EQ(decoded[2], 161);
	EXPECT_TRUE(String().hex_decode().is_empty());

	const Vector<uint8_t> again = hex.hex_decode();
	ASSERT_EQ(again.size(), 5);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(again[i], bytes[i]);
	}
}

TEST(StringEscape, HexDecodeErrors) {
	ErrorCapture capture;
	EXPECT_TRUE(String("abc").hex_decode().is_empty());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::hex_decode");
	EXPECT_EQ(capture.errors[0].error, "Condition \"length() % 2 != 0\" is true. Returning: Vector<uint8_t>()");
	EXPECT_EQ(capture.errors[0].message, "Hexadecimal string of uneven length.");

	struct BadCase {
		const char *text;
		const char *message;
	};
	const BadCase bad[] = {
		{ "zz", "Invalid hexadecimal character \"z\" at index 0." },
		{ "0g", "Invalid hexadecimal character \"g\" at index 1." },
		{ "00 1", "Invalid hexadecimal character \" \" at index 2." },
	};
	for (const BadCase &c : bad) {
		capture.errors.clear();
		EXPECT_TRUE(String(c.text).hex_decode().is_empty()) << c.text;
		ASSERT_EQ(capture.errors.size(), 1u) << c.text;
		EXPECT_EQ(capture.errors[0].function, "String::hex_decode");
		EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: Vector<uint8_t>()");
		EXPECT_EQ(capture.errors[0].message, c.message);
	}
	capture.errors.clear();
	EXPECT_TRUE(String(U"a€").hex_decode().is_empty());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Invalid hexadecimal character \"\xE2\x82\xAC\" at index 1.");
}

// ---- Repetition and padding

TEST(StringEscape, Repeat) {
	EXPECT_EQ(code_points(String("ab").repeat(3)), U"ababab");
	EXPECT_EQ(code_points(String("ab").repeat(0)), U"");
	EXPECT_EQ(code_points(String("").repeat(5)), U"");
	const String s("xyz");
	EXPECT_EQ(s.repeat(1).ptr(), s.ptr());
	// Lengths that are not powers of two exercise the partial last copy.
	for (int count = 2; count < 40; count++) {
		const String r = String("abc").repeat(count);
		ASSERT_EQ(r.length(), 3 * count);
		for (int i = 0; i < r.length(); i++) {
			ASSERT_EQ(r[i], U"abc"[i % 3]) << count;
		}
		ASSERT_EQ(r.get_data()[r.length()], 0u);
	}
}

TEST(StringEscape, RepeatErrors) {
	ErrorCapture capture;
	EXPECT_TRUE(String("ab").repeat(-1).is_empty());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::repeat");
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_count < 0\" is true. Returning: \"\"");
	EXPECT_EQ(capture.errors[0].message, "Parameter count should be a positive number.");

	// A result longer than a String can hold is refused, not built past its buffer.
	capture.errors.clear();
	EXPECT_TRUE(String("ab").repeat(INT_MAX / 2 + 1).is_empty());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::repeat");
}

TEST(StringEscape, Padding) {
	EXPECT_EQ(code_points(String("7").lpad(3, "0")), U"007");
	EXPECT_EQ(code_points(String("7").rpad(3)), U"7  ");
	EXPECT_EQ(code_points(String("ab").lpad(4, "xy")), U"xyxyab"); // the pad text repeats whole
	EXPECT_EQ(code_points(String("ab").lpad(4, "")), U"ab");
	const String abc("abc");
	EXPECT_EQ(abc.rpad(2).ptr(), abc.ptr());
	EXPECT_EQ(abc.lpad(3, "-").ptr(), abc.ptr());
	EXPECT_EQ(abc.lpad(-5, "-").ptr(), abc.ptr());
}

// ---- Quotes

TEST(StringEscape, QuotedAndUnquoted) {
	EXPECT_EQ(code_points(String("a").quoted()), U"\"a\"");
	EXPECT_EQ(code_points(String("a").quoted("'")), U"'a'");
	EXPECT_EQ(code_points(String("a").quoted("<>")), U"<>a<>");
	check_table(&String::unquoted, {
			{ U"\"a\"", U"a" },
			{ U"'a'", U"a" },
			{ U"\"", U"" },
			{ U"\"\"", U"" },
			{ U"\"a", U"\"a" },
			{ U"'a\"", U"'a\"" },
			{ U"a", U"a" },
			{ U"", U"" },
	});
}
