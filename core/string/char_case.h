// Unicode case mapping and character classes for the string code: the simple (one-to-one)
// upper- and lowercase mappings, the Uppercase/Lowercase properties and the identifier classes,
// each a binary search over a constant table generated from the Unicode Character Database.
#pragma once

#include <cstdint>

// The simple uppercase (lowercase) mapping of p_char, or p_char itself when it has none.
// No locale rules and no mapping to several code points: U+00DF stays as it is.
char32_t unicode_to_upper(char32_t p_char);
char32_t unicode_to_lower(char32_t p_char);

// True when the first p_count characters of both sequences match after unicode_to_lower of
// each. The C-string form reads its bytes as Latin-1 code points.
bool unicode_equal_ignoring_case(const char32_t *p_a, const char32_t *p_b, int p_count);
bool unicode_equal_ignoring_case(const char32_t *p_a, const char *p_latin1_b, int p_count);

// Membership in the derived properties Uppercase and Lowercase.
bool is_unicode_upper_case(char32_t p_char);
bool is_unicode_lower_case(char32_t p_char);

// Identifier classes: XID_Start plus '_' may begin an identifier, XID_Continue may follow.
bool is_unicode_identifier_start(char32_t p_char);
bool is_unicode_identifier_continue(char32_t p_char);

// Read-only access to the generated tables, for tools and tests.
enum class UnicodeTable {
	UPPER_CASE_MAP, // (code point, simple uppercase mapping) pairs
	LOWER_CASE_MAP, // (code point, simple lowercase mapping) pairs
	UPPERCASE_RANGES, // inclusive (first, last) ranges
	LOWERCASE_RANGES,
	IDENTIFIER_START_RANGES,
	IDENTIFIER_CONTINUE_RANGES,
};

struct UnicodeTableView {
	const int32_t (*entries)[2] = nullptr; // sorted by the first member
	int count = 0;
};

UnicodeTableView get_unicode_table(UnicodeTable p_table);
// The Unicode version the tables were generated from ("17.0.0").
const char *get_unicode_tables_version();
