// Validation of names and identifiers: ASCII and Unicode identifiers (the Unicode tests checked
// over the whole BMP against Python's str.isidentifier, tests/data/string/
// identifier_python_table.tsv), file and node names, IP addresses and property-name quoting.

#include "core/string/ustring.h"

#include "tests/core/string/string_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// ---- Identifiers

TEST(StringValidate, AsciiIdentifier) {
	for (const char32_t *valid : { U"_a1", U"a", U"_", U"Node2D", U"__init__" }) {
		EXPECT_TRUE(String(valid).is_valid_ascii_identifier()) << ::testing::PrintToString(std::u32string(valid));
	}
	for (const char32_t *invalid : { U"1a", U"a-b", U"é", U"", U"a b", U"a.b", U"9" }) {
		EXPECT_FALSE(String(invalid).is_valid_ascii_identifier()) << ::testing::PrintToString(std::u32string(invalid));
	}
}

TEST(StringValidate, UnicodeIdentifier) {
	for (const char32_t *valid : { U"é", U"_x", U"x1", U"ñandú", U"变量", U"\u2118x", U"a\u00B7b", U"Ω_2" }) {
		EXPECT_TRUE(String(valid).is_valid_unicode_identifier()) << ::testing::PrintToString(std::u32string(valid));
	}
	// U+00B7 continues but does not start; U+309B does neither.
	for (const char32_t *invalid : { U"1a", U"a b", U"", U"\u00B7a", U"a\u309B", U"\u309B", U"a-b", U"😀" }) {
		EXPECT_FALSE(String(invalid).is_valid_unicode_identifier()) << ::testing::PrintToString(std::u32string(invalid));
	}
}

TEST(StringValidate, ValidateUnicodeIdentifier) {
	struct Case {
		std::u32string input;
		std::u32string expected;
	};
	const Case cases[] = {
		{ U"1a", U"_1a" },
		{ U"a b", U"a_b" },
		{ U"", U"_" },
		{ U"\u00B7a", U"_\u00B7a" }, // may continue, so it stays after the added '_'
		{ U"-x-", U"__x_" },
		{ U"😀", U"__" },
		{ U"ok_name", U"ok_name" },
	};
	for (const Case &c : cases) {
		const String result = make_string(c.input).validate_unicode_identifier();
		EXPECT_EQ(code_points(result), c.expected);
		EXPECT_TRUE(result.is_valid_unicode_identifier());
	}
	const String valid("already_valid");
	EXPECT_EQ(valid.validate_unicode_identifier().ptr(), valid.ptr());
}

// Python 3's str.isidentifier applies the same rule (XID_Start or '_' first, XID_Continue after).
// Its database is an older Unicode version, so only the code points it has assigned are
// compared, and the characters whose properties Unicode changed since are listed below.
TEST(StringValidate, UnicodeIdentifierMatchesPython) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/string/identifier_python_table.tsv");
	ASSERT_TRUE(file.is_open());

	// Unicode 15.1 added these to XID_Continue (Other_ID_Continue): ZERO WIDTH NON-JOINER,
	// ZERO WIDTH JOINER, KATAKANA MIDDLE DOT and HALFWIDTH KATAKANA MIDDLE DOT.
	const std::set<char32_t> newer_continue = { 0x200C, 0x200D, 0x30FB, 0xFF65 };

	int compared = 0;
	std::set<char32_t> continue_differences;
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::istringstream row(line);
		std::string first_hex, last_hex;
		int assigned = 0, starts = 0, continues = 0;
		row >> first_hex >> last_hex >> assigned >> starts >> continues;
		ASSERT_FALSE(row.fail()) << line;
		if (!assigned) {
			continue;
		}
		const char32_t first = char32_t(std::stoul(first_hex, nullptr, 16));
		const char32_t last = char32_t(std::stoul(last_hex, nullptr, 16));
		for (char32_t cp = first; cp <= last; cp++) {
			const String alone = make_string(std::u32string(1, cp));
			const String after_a = make_string(std::u32string(U"a") + cp);
			EXPECT_EQ(alone.is_valid_unicode_identifier(), starts == 1) << std::hex << "U+" << uint32_t(cp);
			if (after_a.is_valid_unicode_identifier() != (continues == 1)) {
				continue_differences.insert(cp);
			}
			compared++;
		}
	}
	EXPECT_GT(compared, 60000);
	EXPECT_EQ(continue_differences, newer_continue);
}

// ---- File names and node names

TEST(StringValidate, Filename) {
	for (const char *valid : { "a.txt", "x", "name with spaces.png", ".hidden" }) {
		EXPECT_TRUE(String(valid).is_valid_filename()) << valid;
	}
	for (const char *invalid : { " a.txt", "a.txt ", "a?.txt", "", " ", "a:b", "a/b", "a\\b", "a*", "a\"", "a|b", "50%", "<a>" }) {
		EXPECT_FALSE(String(invalid).is_valid_filename()) << invalid;
	}
	EXPECT_FALSE(String("a\tb\n").is_valid_filename()); // trailing control character
	EXPECT_TRUE(String("a\tb").is_valid_filename()); // inside, whitespace is allowed

	EXPECT_EQ(code_points(String(" a:b*c ").validate_filename()), U"a_b_c");
	EXPECT_EQ(code_points(String(":/\\?*\"|%<>").validate_filename()), U"__________");
	EXPECT_EQ(code_points(String("  ").validate_filename()), U"");
	const String fine("fine.txt");
	EXPECT_EQ(fine.validate_filename().ptr(), fine.ptr());
	EXPECT_TRUE(String(" a:b*c ").validate_filename().is_valid_filename());
}

TEST(StringValidate, NodeName) {
	EXPECT_EQ(code_points(String("a.b:c@d/e\"f%g").validate_node_name()), U"a_b_c_d_e_f_g");
	EXPECT_EQ(code_points(String("x y\\z*").validate_node_name()), U"x y\\z*");
	const String name("Node2D");
	EXPECT_EQ(name.validate_node_name().ptr(), name.ptr());
	// The receiver is not changed by the repair.
	const String dotted("a.b");
	const String repaired = dotted.validate_node_name();
	EXPECT_EQ(code_points(dotted), U"a.b");
	EXPECT_EQ(code_points(repaired), U"a_b");
}

// ---- IP addresses

TEST(StringValidate, IpAddress) {
	for (const char *valid : { "192.168.0.1", "0.0.0.0", "255.255.255.255", "010.001.000.1", "::1", "::", "1::",
				 "fe80::1", "FE80::ABCD:1", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8",
				 "::ffff:1.2.3.4", "0:0:0:0:0:ffff:10.0.0.1", "::FFFF:192.168.0.1",
				 "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" }) {
		EXPECT_TRUE(String(valid).is_valid_ip_address()) << valid;
	}
	for (const char *invalid : { "256.1.1.1", "1.2.3", "1.2.3.4.5", "1..2.3", "1.2.3.", "a.b.c.d", "", " 1.2.3.4",
				 "1.2.3.4 ", "0000000000001.1.1", ":1", "1:", ":::", "1::2::3", "1:2:3:4:5:6:7:8:9",
				 "1:2:3:4:5:6:7:8::", "12345::", "g::1", "::1.2.3.4", "::fffe:1.2.3.4",
				 "1::ffff:1.2.3.4", "::ffff:1.2.3", "::ffff:1.2.3.4:5", "[::1]", "fe80::1%eth0",
				 "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff:" }) {
		EXPECT_FALSE(String(invalid).is_valid_ip_address()) << invalid;
	}
}

// ---- Property names in text files

TEST(StringValidate, PropertyNameEncode) {
	struct Case {
		std::u32string name;
		std::u32string expected;
	};
	const Case cases[] = {
		{ U"position", U"position" },
		{ U"a/b:c!~", U"a/b:c!~" },
		{ U"my key", U"\"my key\"" },
		{ U"a=b", U"\"a=b\"" },
		{ U"x]", U"\"x]\"" },
		{ U"[x", U"\"[x\"" },
		{ U"a;b", U"\"a;b\"" },
		{ U"a\\b\"c", U"\"a\\\\b\\\"c\"" },
		{ U"é", U"\"é\"" },
		{ U"a\tb", U"\"a\tb\"" },
		{ U"\x7f", U"\"\x7f\"" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(code_points(make_string(c.name).property_name_encode()), c.expected) << ::testing::PrintToString(c.name);
	}
	const String plain("position");
	EXPECT_EQ(plain.property_name_encode().ptr(), plain.ptr());
}

TEST(StringValidate, NothingHereReports) {
	ErrorCapture capture;
	for (const char *text : { "", "1a", "::", "a b", "%%", "\\\"" }) {
		const String s(text);
		s.is_valid_ascii_identifier();
		s.is_valid_unicode_identifier();
		s.validate_unicode_identifier();
		s.is_valid_filename();
		s.validate_filename();
		s.validate_node_name();
		s.is_valid_ip_address();
		s.property_name_encode();
	}
	EXPECT_TRUE(capture.errors.empty());
}
