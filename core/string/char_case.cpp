// Binary searches over the generated Unicode tables (unicode_tables.inc). Tables are sorted
// by their first member; a mapping search has at most 11 probes, a range search at most 10.
#include "core/string/char_case.h"

#include "core/string/unicode_tables.inc"

namespace {

// Binary search over a table sorted by its first member. A mapping table matches its first
// member only (p_ranges false); a range table matches first <= key <= last. Keys are compared
// as 64-bit values so that a char32_t above INT32_MAX finds nothing instead of wrapping to a
// negative table key. Returns the index of the matching entry, or -1.
template <int N>
int find_entry(const int32_t (&p_table)[N][2], char32_t p_char, bool p_ranges) {
	const int64_t key = int64_t(p_char);
	int low = 0;
	int high = N - 1;
	while (low <= high) {
		const int middle = (low + high) / 2;
		if (key < p_table[middle][0]) {
			high = middle - 1;
		} else if (key > p_table[middle][p_ranges ? 1 : 0]) {
			low = middle + 1;
		} else {
			return middle;
		}
	}
	return -1;
}

template <int N>
char32_t map_lookup(const int32_t (&p_table)[N][2], char32_t p_char) {
	const int index = find_entry(p_table, p_char, false);
	return index < 0 ? p_char : char32_t(p_table[index][1]);
}

template <int N>
bool range_lookup(const int32_t (&p_table)[N][2], char32_t p_char) {
	return find_entry(p_table, p_char, true) >= 0;
}

template <int N>
UnicodeTableView view_of(const int32_t (&p_table)[N][2]) {
	UnicodeTableView view;
	view.entries = p_table;
	view.count = N;
	return view;
}

} // namespace

// ASCII, the common case, maps without a search; the tables give the same answers there.
char32_t unicode_to_upper(char32_t p_char) {
	if (p_char < 128) {
		return (p_char >= 'a' && p_char <= 'z') ? p_char - ('a' - 'A') : p_char;
	}
	return map_lookup(unicode_upper_case_map, p_char);
}

char32_t unicode_to_lower(char32_t p_char) {
	if (p_char < 128) {
		return (p_char >= 'A' && p_char <= 'Z') ? p_char + ('a' - 'A') : p_char;
	}
	return map_lookup(unicode_lower_case_map, p_char);
}

bool unicode_equal_ignoring_case(const char32_t *p_a, const char32_t *p_b, int p_count) {
	for (int i = 0; i < p_count; i++) {
		if (unicode_to_lower(p_a[i]) != unicode_to_lower(p_b[i])) {
			return false;
		}
	}
	return true;
}

bool unicode_equal_ignoring_case(const char32_t *p_a, const char *p_latin1_b, int p_count) {
	for (int i = 0; i < p_count; i++) {
		if (unicode_to_lower(p_a[i]) != unicode_to_lower(char32_t(uint8_t(p_latin1_b[i])))) {
			return false;
		}
	}
	return true;
}

bool is_unicode_upper_case(char32_t p_char) {
	return range_lookup(unicode_uppercase_ranges, p_char);
}

bool is_unicode_lower_case(char32_t p_char) {
	return range_lookup(unicode_lowercase_ranges, p_char);
}

bool is_unicode_identifier_start(char32_t p_char) {
	return range_lookup(unicode_identifier_start_ranges, p_char);
}

bool is_unicode_identifier_continue(char32_t p_char) {
	return range_lookup(unicode_identifier_continue_ranges, p_char);
}

UnicodeTableView get_unicode_table(UnicodeTable p_table) {
	switch (p_table) {
		case UnicodeTable::UPPER_CASE_MAP:
			return view_of(unicode_upper_case_map);
		case UnicodeTable::LOWER_CASE_MAP:
			return view_of(unicode_lower_case_map);
		case UnicodeTable::UPPERCASE_RANGES:
			return view_of(unicode_uppercase_ranges);
		case UnicodeTable::LOWERCASE_RANGES:
			return view_of(unicode_lowercase_ranges);
		case UnicodeTable::IDENTIFIER_START_RANGES:
			return view_of(unicode_identifier_start_ranges);
		case UnicodeTable::IDENTIFIER_CONTINUE_RANGES:
			return view_of(unicode_identifier_continue_ranges);
	}
	return UnicodeTableView();
}

const char *get_unicode_tables_version() {
	return ZN_UNICODE_TABLES_VERSION;
}
