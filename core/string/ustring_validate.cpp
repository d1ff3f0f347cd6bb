// Tests and repairs deciding whether a `String` may serve as an identifier, a file name, a node
// name or an IP address, and the quoting of property names in text files. Tests answer bool;
// repairs always give a usable value and never report.
#include "core/string/ustring.h"

#include "core/io/ip_address.h"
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
	return IPAddress::is_valid_text(*this);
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
