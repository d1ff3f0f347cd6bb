// Small code-point predicates shared by the String code: ASCII classes and the Unicode
// ranges the encoders check (surrogates, valid scalar values). Case mapping lives elsewhere.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

constexpr char32_t UNICODE_REPLACEMENT_CHAR = 0xfffd;
constexpr char32_t UNICODE_MAX_CODE_POINT = 0x10ffff;

constexpr bool is_ascii_digit(char32_t p_char) { return p_char >= '0' && p_char <= '9'; }
constexpr bool is_ascii_upper_case(char32_t p_char) { return p_char >= 'A' && p_char <= 'Z'; }
constexpr bool is_ascii_lower_case(char32_t p_char) { return p_char >= 'a' && p_char <= 'z'; }
constexpr bool is_ascii_alphabet_char(char32_t p_char) { return is_ascii_upper_case(p_char) || is_ascii_lower_case(p_char); }
constexpr bool is_ascii_alphanumeric_char(char32_t p_char) { return is_ascii_alphabet_char(p_char) || is_ascii_digit(p_char); }
constexpr bool is_ascii_identifier_char(char32_t p_char) { return is_ascii_alphanumeric_char(p_char) || p_char == '_'; }
// The value of a hexadecimal digit (either case): 0 … 15, or -1 for any other character.
constexpr int hex_digit_value(char32_t p_char) {
	if (is_ascii_digit(p_char)) {
		return int(p_char - '0');
	}
	if (p_char >= 'a' && p_char <= 'f') {
		return int(p_char - 'a') + 10;
	}
	if (p_char >= 'A' && p_char <= 'F') {
		return int(p_char - 'A') + 10;
	}
	return -1;
}
constexpr bool is_hex_digit(char32_t p_char) { return hex_digit_value(p_char) >= 0; }
constexpr bool is_binary_digit(char32_t p_char) { return p_char == '0' || p_char == '1'; }

// A text unit as its code point: C-string bytes are Latin-1, so they are read unsigned.
template <typename C>
constexpr char32_t unit_code_point(C p_unit) { return char32_t(std::make_unsigned_t<C>(p_unit)); }

// Length of a C string up to its NUL, held in an int like every String position (clamped).
inline int cstring_length(const char *p_cstr) {
	const size_t len = strlen(p_cstr);
	return len > size_t(INT_MAX) ? INT_MAX : int(len);
}

// Whether p_char is one of the first p_set_len units of p_set (char units read as Latin-1).
template <typename C>
constexpr bool char_set_contains(const C *p_set, int p_set_len, char32_t p_char) {
	for (int i = 0; i < p_set_len; i++) {
		if (unit_code_point(p_set[i]) == p_char) {
			return true;
		}
	}
	return false;
}

// Lead (high) surrogate 0xD800 … 0xDBFF, trail (low) surrogate 0xDC00 … 0xDFFF.
constexpr bool is_surrogate(char32_t p_char) { return (p_char & 0xfffff800) == 0xd800; }
constexpr bool is_lead_surrogate(char32_t p_char) { return (p_char & 0xfffffc00) == 0xd800; }
constexpr bool is_trail_surrogate(char32_t p_char) { return (p_char & 0xfffffc00) == 0xdc00; }
// The code point of a lead/trail pair: 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00).
constexpr char32_t surrogate_pair_to_code_point(char32_t p_lead, char32_t p_trail) {
	return (p_lead << 10UL) + p_trail - ((0xd800 << 10UL) + 0xdc00 - 0x10000);
}

// What the validating String paths store: 1 … 0x10FFFF outside the surrogates.
constexpr bool is_valid_stored_code_point(char32_t p_char) {
	return p_char != 0 && p_char <= UNICODE_MAX_CODE_POINT && !is_surrogate(p_char);
}
