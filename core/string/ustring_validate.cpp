// Tests and repairs deciding whether a `String` may serve as an identifier, a file name, a node
// name or an IP address, and the quoting of property names in text files. Tests answer bool;
// repairs always give a usable value and never report.
#include "core/string/ustring.h"

#include "core/string/char_case.h"
#include "core/string/char_utils.h"

namespace {

// Characters a file name may not hold; validate_filename replaces each by '_'.
constexpr char INVALID_FILENAME_CHARACTERS[] = ":/\\?*\"|%<>";

// Characters a node name may not hold; each is replaced by '_'.
constexpr char32_t INVALID_NODE_NAME_CHARACTERS[] = { '.', ':', '@', '/', '"', '%' };

bool is_invalid_node_name_character(char32_t p_char) {
	for (char32_t c : INVALID_NODE_NAME_CHARACTERS) {
		if (c == p_char) {
			return true;
		}
	}
	return false;
}

// What a property name may hold and still be written without quotes.
ZN_INLINE bool is_unquoted_property_name_character(char32_t p_char) {
	return p_char >= 33 && p_char <= 126 && p_char != '"' && p_char != ';' && p_char != '=' && p_char != '[' && p_char != ']';
}

// Four dot-separated decimal fields, each non-empty and at most 255 (leading zeros allowed).
bool is_valid_ipv4(const char32_t *p_str, int p_len) {
	int fields = 0;
	int at = 0;
	while (true) {
		int value = 0;
		int digits = 0;
		while (at < p_len && is_ascii_digit(p_str[at])) {
			value = value * 10 + int(p_str[at] - '0');
			if (value > 255) {
				return false;
			}
			digits++;
			at++;
		}
		if (digits == 0) {
			return false;
		}
		fields++;
		if (at == p_len) {
			return fields == 4;
		}
		if (p_str[at] != '.' || fields == 4) {
			return false;
		}
		at++;
	}
}

// Colon-separated groups of 1-4 hex digits, read into r_groups; the last group may be a dotted
// IPv4 address when p_allow_ipv4 (it fills two groups). An empty text holds no group.
bool read_ipv6_groups(const char32_t *p_str, int p_len, bool p_allow_ipv4, uint16_t *r_groups, int &r_count, bool &r_has_ipv4) {
	r_count = 0;
	if (p_len == 0) {
		return true;
	}
	int at = 0;
	while (true) {
		int end = at;
		while (end < p_len && p_str[end] != ':') {
			end++;
		}
		const bool last = end == p_len;
		bool dotted = false;
		for (int i = at; i < end && !dotted; i++) {
			dotted = p_str[i] == '.';
		}
		if (dotted) {
			if (!last || !p_allow_ipv4 || r_count > 6 || !is_valid_ipv4(p_str + at, end - at)) {
				return false;
			}
			uint32_t octets[4] = {};
			int octet = 0;
			for (int i = at; i < end; i++) {
				if (p_str[i] == '.') {
					octet++;
				} else {
					octets[octet] = octets[octet] * 10 + uint32_t(p_str[i] - '0');
				}
			}
			r_groups[r_count++] = uint16_t((octets[0] << 8) | octets[1]);
			r_groups[r_count++] = uint16_t((octets[2] << 8) | octets[3]);
			r_has_ipv4 = true;
			return true;
		}
		const int digits = end - at;
		if (digits < 1 || digits > 4 || r_count == 8) {
			return false;
		}
		uint32_t value = 0;
		for (int i = at; i < end; i++) {
			const int digit = hex_digit_value(p_str[i]);
			if (digit < 0) {
				return false;
			}
			value = (value << 4) | uint32_t(digit);
		}
		r_groups[r_count++] = uint16_t(value);
		if (last) {
			return true;
		}
		at = end + 1;
	}
}

// Up to eight groups with at most one "::" standing for a run of zero groups; a trailing dotted
// IPv4 address is accepted only in the mapped form, five zero groups and then ffff.
bool is_valid_ipv6(const char32_t *p_str, int p_len) {
	int double_colon = -1;
	for (int i = 0; i + 1 < p_len; i++) {
		if (p_str[i] == ':' && p_str[i + 1] == ':') {
			if (double_colon >= 0) {
				return false;
			}
			double_colon = i;
		}
	}

	uint16_t head[8] = {};
	uint16_t tail[8] = {};
	int head_count = 0;
	int tail_count = 0;
	bool has_ipv4 = false;
	if (double_colon < 0) {
		if (!read_ipv6_groups(p_str, p_len, true, head, head_count, has_ipv4) || head_count != 8) {
			return false;
		}
	} else {
		if (!read_ipv6_groups(p_str, double_colon, false, head, head_count, has_ipv4)) {
			return false;
		}
		const int tail_at = double_colon + 2;
		if (!read_ipv6_groups(p_str + tail_at, p_len - tail_at, true, tail, tail_count, has_ipv4)) {
			return false;
		}
		if (head_count + tail_count > 7) {
			return false;
		}
	}
	if (!has_ipv4) {
		return true;
	}
	uint16_t address[8] = {};
	for (int i = 0; i < head_count; i++) {
		address[i] = head[i];
	}
	for (int i = 0; i < tail_count; i++) {
		address[8 - tail_count + i] = tail[i];
	}
	for (int i = 0; i < 5; i++) {
		if (address[i] != 0) {
			return false;
		}
	}
	return address[5] == 0xffff;
}

} // namespace

bool String::is_valid_ascii_identifier() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	const char32_t *src = get_data();
	if (is_ascii_digit(src[0])) {
		return false;
	}
	for (int i = 0; i < len; i++) {
		if (!is_ascii_identifier_char(src[i])) {
			return false;
		}
	}
	return true;
}

bool String::is_valid_unicode_identifier() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	const char32_t *src = get_data();
	if (!is_unicode_identifier_start(src[0])) {
		return false;
	}
	for (int i = 1; i < len; i++) {
		if (!is_unicode_identifier_continue(src[i])) {
			return false;
		}
	}
	return true;
}

String String::validate_unicode_identifier() const {
	if (is_empty()) {
		return "_";
	}
	if (is_valid_unicode_identifier()) {
		return *this;
	}
	const int len = length();
	const char32_t *src = get_data();
	const bool prefix = !is_unicode_identifier_start(src[0]);
	String result;
	if (result.resize_uninitialized(int64_t(len) + (prefix ? 1 : 0) + 1) != OK) {
		return "_";
	}
	char32_t *dst = result.ptrw();
	if (prefix) {
		*dst++ = '_';
	}
	for (int i = 0; i < len; i++) {
		*dst++ = is_unicode_identifier_continue(src[i]) ? src[i] : char32_t('_');
	}
	*dst = 0;
	return result;
}

bool String::is_valid_filename() const {
	if (is_empty() || strip_edges().length() != length()) {
		return false;
	}
	const int len = length();
	const char32_t *src = get_data();
	for (int i = 0; i < len; i++) {
		for (const char *c = INVALID_FILENAME_CHARACTERS; *c; c++) {
			if (src[i] == char32_t(*c)) {
				return false;
			}
		}
	}
	return true;
}

String String::validate_filename() const {
	// One pass for all ten characters: the same result as replacing them one after the other,
	// since '_' is none of them. Both steps share their input when they change nothing.
	return strip_edges().replace_chars(INVALID_FILENAME_CHARACTERS, '_');
}

String String::validate_node_name() const {
	const int len = length();
	const char32_t *src = get_data();
	int first = 0;
	while (first < len && !is_invalid_node_name_character(src[first])) {
		first++;
	}
	if (first == len) {
		return *this;
	}
	String result = *this;
	char32_t *dst = result.ptrw(); // The one copy.
	for (int i = first; i < len; i++) {
		if (is_invalid_node_name_character(dst[i])) {
			dst[i] = '_';
		}
	}
	return result;
}

bool String::is_valid_ip_address() const {
	const int len = length();
	const char32_t *src = get_data();
	bool has_colon = false;
	for (int i = 0; i < len && !has_colon; i++) {
		has_colon = src[i] == ':';
	}
	if (has_colon && len <= 39) {
		return is_valid_ipv6(src, len);
	}
	if (len > 15) {
		return false;
	}
	return is_valid_ipv4(src, len);
}

String String::property_name_encode() const {
	const int len = length();
	const char32_t *src = get_data();
	for (int i = 0; i < len; i++) {
		if (!is_unquoted_property_name_character(src[i])) {
			return "\"" + c_escape_minimal() + "\"";
		}
	}
	return *this;
}
