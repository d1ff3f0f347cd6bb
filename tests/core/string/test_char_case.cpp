// Unicode tables and one-character lookups: the generated tables hold the Unicode 17.0
// contents (sizes, code-point totals, first and last entries, order), and the case mappings
// and class queries answer as the Unicode Character Database says.

#include "core/string/char_case.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

struct TableExpectation {
	UnicodeTable table;
	const char *name;
	bool is_map;
	int count;
	int64_t code_points; // ranges only
	int32_t first[2];
	int32_t last[2];
};

const TableExpectation table_expectations[] = {
	{ UnicodeTable::UPPER_CASE_MAP, "upper-case map", true, 1505, 0, { 0x61, 0x41 }, { 0x1E943, 0x1E921 } },
	{ UnicodeTable::LOWER_CASE_MAP, "lower-case map", true, 1488, 0, { 0x41, 0x61 }, { 0x1E921, 0x1E943 } },
	{ UnicodeTable::UPPERCASE_RANGES, "Uppercase", false, 660, 2006, { 0x41, 0x5A }, { 0x1F170, 0x1F189 } },
	{ UnicodeTable::LOWERCASE_RANGES, "Lowercase", false, 677, 2595, { 0x61, 0x7A }, { 0x1E922, 0x1E943 } },
	{ UnicodeTable::IDENTIFIER_START_RANGES, "identifier start", false, 692, -1, { 65, 90 }, { 0x31350, 0x33479 } },
	{ UnicodeTable::IDENTIFIER_CONTINUE_RANGES, "identifier continue", false, 806, -1, { 48, 57 }, { 917760, 917999 } },
};

TEST(UnicodeTables, VersionIs17) {
	EXPECT_STREQ(get_unicode_tables_version(), "17.0.0");
}

TEST(UnicodeTables, SizesTotalsAndEnds) {
	for (const TableExpectation &e : table_expectations) {
		SCOPED_TRACE(e.name);
		const UnicodeTableView view = get_unicode_table(e.table);
		ASSERT_NE(view.entries, nullptr);
		ASSERT_EQ(view.count, e.count);
		EXPECT_EQ(view.entries[0][0], e.first[0]);
		EXPECT_EQ(view.entries[0][1], e.first[1]);
		EXPECT_EQ(view.entries[view.count - 1][0], e.last[0]);
		EXPECT_EQ(view.entries[view.count - 1][1], e.last[1]);
		if (e.code_points >= 0 && !e.is_map) {
			int64_t total = 0;
			for (int i = 0; i < view.count; i++) {
				total += int64_t(view.entries[i][1]) - view.entries[i][0] + 1;
			}
			EXPECT_EQ(total, e.code_points);
		}
	}
}

// Binary search needs strictly increasing keys; ranges must be proper, disjoint and merged
// (two touching ranges would be one), and every value a code point.
TEST(UnicodeTables, SortedAndWellFormed) {
	for (const TableExpectation &e : table_expectations) {
		SCOPED_TRACE(e.name);
		const UnicodeTableView view = get_unicode_table(e.table);
		for (int i = 0; i < view.count; i++) {
			EXPECT_GE(view.entries[i][0], 0);
			EXPECT_LE(view.entries[i][1], 0x10FFFF);
			if (e.is_map) {
				EXPECT_NE(view.entries[i][0], view.entries[i][1]) << "identity mapping at " << i;
				if (i > 0) {
					EXPECT_LT(view.entries[i - 1][0], view.entries[i][0]) << "at " << i;
				}
			} else {
				EXPECT_LE(view.entries[i][0], view.entries[i][1]) << "at " << i;
				if (i > 0) {
					EXPECT_LT(view.entries[i - 1][1] + 1, view.entries[i][0]) << "at " << i;
				}
			}
		}
	}
}

TEST(UnicodeTables, IdentifierTablesBegin) {
	const int32_t start_head[][2] = { { 65, 90 }, { 95, 95 }, { 97, 122 }, { 170, 170 }, { 181, 181 }, { 186, 186 }, { 192, 214 } };
	const int32_t continue_head[][2] = { { 48, 57 }, { 65, 90 }, { 95, 95 }, { 97, 122 }, { 170, 170 }, { 181, 181 }, { 183, 183 }, { 186, 186 }, { 192, 214 } };
	const UnicodeTableView start = get_unicode_table(UnicodeTable::IDENTIFIER_START_RANGES);
	const UnicodeTableView cont = get_unicode_table(UnicodeTable::IDENTIFIER_CONTINUE_RANGES);
	for (size_t i = 0; i < std::size(start_head); i++) {
		EXPECT_EQ(start.entries[i][0], start_head[i][0]) << i;
		EXPECT_EQ(start.entries[i][1], start_head[i][1]) << i;
	}
	for (size_t i = 0; i < std::size(continue_head); i++) {
		EXPECT_EQ(cont.entries[i][0], continue_head[i][0]) << i;
		EXPECT_EQ(cont.entries[i][1], continue_head[i][1]) << i;
	}
}

// The lookups agree with every table entry, which also exercises the search at both ends.
TEST(UnicodeTables, LookupsAgreeWithEveryEntry) {
	const UnicodeTableView upper = get_unicode_table(UnicodeTable::UPPER_CASE_MAP);
	for (int i = 0; i < upper.count; i++) {
		ASSERT_EQ(unicode_to_upper(char32_t(upper.entries[i][0])), char32_t(upper.entries[i][1])) << i;
	}
	const UnicodeTableView lower = get_unicode_table(UnicodeTable::LOWER_CASE_MAP);
	for (int i = 0; i < lower.count; i++) {
		ASSERT_EQ(unicode_to_lower(char32_t(lower.entries[i][0])), char32_t(lower.entries[i][1])) << i;
	}
	struct RangeQuery {
		UnicodeTable table;
		bool (*query)(char32_t);
	};
	const RangeQuery queries[] = {
		{ UnicodeTable::UPPERCASE_RANGES, is_unicode_upper_case },
		{ UnicodeTable::LOWERCASE_RANGES, is_unicode_lower_case },
		{ UnicodeTable::IDENTIFIER_START_RANGES, is_unicode_identifier_start },
		{ UnicodeTable::IDENTIFIER_CONTINUE_RANGES, is_unicode_identifier_continue },
	};
	for (const RangeQuery &q : queries) {
		const UnicodeTableView view = get_unicode_table(q.table);
		for (int i = 0; i < view.count; i++) {
			const char32_t first = char32_t(view.entries[i][0]);
			const char32_t last = char32_t(view.entries[i][1]);
			ASSERT_TRUE(q.query(first)) << i;
			ASSERT_TRUE(q.query(last)) << i;
			ASSERT_TRUE(q.query(first + (last - first) / 2)) << i;
			if (first > 0) {
				ASSERT_FALSE(q.query(first - 1)) << i;
			}
			ASSERT_FALSE(q.query(last + 1)) << i;
		}
	}
}

TEST(UnicodeCase, SimpleMappings) {
	struct Case {
		char32_t in, upper, lower;
	};
	const Case cases[] = {
		{ U'a', U'A', U'a' },
		{ U'Z', U'Z', U'z' },
		{ U'0', U'0', U'0' },
		{ 0x00DF, 0x00DF, 0x00DF }, // sharp s: no single-character uppercase
		{ 0x0130, 0x0130, 0x0069 }, // dotted capital I lowers to plain i
		{ 0x0131, 0x0049, 0x0131 }, // dotless i uppers to I
		{ 0x01C4, 0x01C4, 0x01C6 }, // DŽ
		{ 0x01C5, 0x01C4, 0x01C6 }, // titlecase Dž goes both ways
		{ 0x01C6, 0x01C4, 0x01C6 }, // dž
		{ 0x1F80, 0x1F88, 0x1F80 }, // Greek with ypogegrammeni: simple mapping only
		{ 0x00E9, 0x00C9, 0x00E9 }, // é
		{ 0x03C3, 0x03A3, 0x03C3 }, // σ
		{ 0x03C2, 0x03A3, 0x03C2 }, // final ς
		{ 0x0410, 0x0410, 0x0430 }, // Cyrillic А
		{ 0x10400, 0x10400, 0x10428 }, // Deseret, beyond the BMP
		{ 0x1E943, 0x1E921, 0x1E943 }, // the last entries of both maps
		{ 0x4E00, 0x4E00, 0x4E00 }, // no case
		{ 0x10FFFF, 0x10FFFF, 0x10FFFF },
		{ 0x110000, 0x110000, 0x110000 }, // beyond Unicode: plain number, unchanged
		{ 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF },
		{ 0x80000061, 0x80000061, 0x80000061 }, // must not wrap onto 'a'
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << "U+" << uint32_t(c.in));
		EXPECT_EQ(unicode_to_upper(c.in), c.upper);
		EXPECT_EQ(unicode_to_lower(c.in), c.lower);
	}
}

TEST(UnicodeCase, CharacterClasses) {
	struct Case {
		char32_t c;
		bool upper, lower, id_start, id_continue;
	};
	const Case cases[] = {
		{ U'A', true, false, true, true },
		{ U'z', false, true, true, true },
		{ U'5', false, false, false, true },
		{ U'_', false, false, true, true },
		{ U' ', false, false, false, false },
		{ U'-', false, false, false, false },
		{ 0x00AA, false, true, true, true }, // ª: Lowercase through Other_Lowercase
		{ 0x00B7, false, false, false, true }, // middle dot continues, does not start
		{ 0x00DF, false, true, true, true },
		{ 0x01C5, false, false, true, true }, // titlecase: neither Uppercase nor Lowercase
		{ 0x2118, false, false, true, true }, // script capital P starts an identifier
		{ 0x309B, false, false, false, false }, // katakana voiced mark does neither
		{ 0x2160, true, false, true, true }, // Roman numeral one: Other_Uppercase
		{ 0x1F170, true, false, false, false }, // squared Latin A: last Uppercase range
		{ 0x323B0, false, false, true, true }, // first of CJK Extension J (Unicode 17.0)
		{ 0x33479, false, false, true, true }, // its last
		{ 0x3347A, false, false, false, false },
		{ 0xE0100, false, false, false, true }, // variation selector 17
		{ 0xE01EF, false, false, false, true },
		{ 0xE01F0, false, false, false, false },
		{ 0x110000, false, false, false, false },
		{ 0x80000041, false, false, false, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << "U+" << uint32_t(c.c));
		EXPECT_EQ(is_unicode_upper_case(c.c), c.upper);
		EXPECT_EQ(is_unicode_lower_case(c.c), c.lower);
		EXPECT_EQ(is_unicode_identifier_start(c.c), c.id_start);
		EXPECT_EQ(is_unicode_identifier_continue(c.c), c.id_continue);
	}
}

TEST(UnicodeCase, EqualIgnoringCase) {
	const char32_t *text = U"\u00C9cOLE \u0130\u00DF";
	EXPECT_TRUE(unicode_equal_ignoring_case(text, U"\u00E9Cole i\u00DF", 7));
	EXPECT_TRUE(unicode_equal_ignoring_case(text, U"\u00E9Cole I\u00DF", 7)); // İ and I both lower to i
	EXPECT_FALSE(unicode_equal_ignoring_case(text, U"\u00E9Cole \u0131\u00DF", 7)); // dotless ı stays ı
	EXPECT_TRUE(unicode_equal_ignoring_case(U"\u0130", U"I", 0)); // nothing to compare
	EXPECT_FALSE(unicode_equal_ignoring_case(U"\u00DF", U"s", 1)); // no multi-character folding
	EXPECT_TRUE(unicode_equal_ignoring_case(U"ABCx", U"abcy", 3));
	EXPECT_FALSE(unicode_equal_ignoring_case(U"ABCx", U"abcy", 4));

	// C-string bytes are Latin-1: 0xC9 is É, which lowers to é (U+00E9).
	EXPECT_TRUE(unicode_equal_ignoring_case(U"\u00E9t\u00C9", "\xC9T\xE9", 3));
	EXPECT_FALSE(unicode_equal_ignoring_case(U"\u0100", "\x00", 1));
	EXPECT_TRUE(unicode_equal_ignoring_case(U"Hello", "hELLO", 5));
}

} // namespace

// ASCII is mapped without a table search: the answers must be the tables' own.
TEST(UnicodeCase, AsciiMatchesTheTables) {
	const auto table_answer = [](UnicodeTable p_table, char32_t p_char) {
		const UnicodeTableView view = get_unicode_table(p_table);
		for (int i = 0; i < view.count; i++) {
			if (char32_t(view.entries[i][0]) == p_char) {
				return char32_t(view.entries[i][1]);
			}
		}
		return p_char;
	};
	for (char32_t c = 0; c < 128; c++) {
		EXPECT_EQ(unicode_to_upper(c), table_answer(UnicodeTable::UPPER_CASE_MAP, c)) << unsigned(c);
		EXPECT_EQ(unicode_to_lower(c), table_answer(UnicodeTable::LOWER_CASE_MAP, c)) << unsigned(c);
	}
}
