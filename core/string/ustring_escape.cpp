// Rewriting a `String` for another syntax and back (C, JSON and XML escapes, URI percent-encoding,
// hexadecimal text of bytes) and building texts by repetition and padding. Every operation returns
// a new value; one whose result equals the receiver hands back the receiver's shared buffer.
#include "core/string/ustring.h"

#include "core/string/char_utils.h"
#include "core/templates/vector.h"

#include <climits>
#include <cstring>

namespace {

constexpr char HEX_DIGITS_LOWER[] = "0123456789abcdef";
constexpr char HEX_DIGITS_UPPER[] = "0123456789ABCDEF";

// The escape of one character, or null when the character is copied as it is. Escapes are
// ASCII C strings of at most 6 characters.
typedef const char *(*EscapeFunc)(char32_t p_char);

const char *c_escape_of(char32_t p_char) {
	switch (p_char) {
		case '\\':
			return "\\\\";
		case '\a':
			return "\\a";
		case '\b':
			return "\\b";
		case '\f':
			return "\\f";
		case '\n':
			return "\\n";
		case '\r':
			return "\\r";
		case '\t':
			return "\\t";
		case '\v':
			return "\\v";
		case '\'':
			return "\\'";
		case '"':
			return "\\\"";
		default:
			return nullptr;
	}
}

const char *c_escape_minimal_of(char32_t p_char) {
	switch (p_char) {
		case '\\':
			return "\\\\";
		case '"':
			return "\\\"";
		default:
			return nullptr;
	}
}

// JSON allows only \" \\ \/ \b \f \n \r \t and \uXXXX inside a string, and no raw character below
// 0x20: the other control characters (vertical tab included) are written as \u00XX.
const char *json_escape_of(char32_t p_char) {
	static const char *const CONTROL_ESCAPES[32] = {
		"\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
		"\\b", "\\t", "\\n", "\\u000b", "\\f", "\\r", "\\u000e", "\\u000f",
		"\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
		"\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"
	};
	if (p_char < 32) {
		return CONTROL_ESCAPES[p_char];
	}
	switch (p_char) {
		case '\\':
			return "\\\\";
		case '"':
			return "\\\"";
		default:
			return nullptr;
	}
}

const char *xml_escape_of(char32_t p_char) {
	switch (p_char) {
		case '&':
			return "&amp;";
		case '<':
			return "&lt;";
		case '>':
			return "&gt;";
		default:
			return nullptr;
	}
}

const char *xml_escape_with_quotes_of(char32_t p_char) {
	switch (p_char) {
		case '\'':
			return "&apos;";
		case '"':
			return "&quot;";
		default:
			return xml_escape_of(p_char);
	}
}

// One pass to size the result, one to write it. Each character maps to at most one escape and
// escapes are never looked at again, which is what a chain of whole-text replacements gives when
// no replacement text contains a later key (true of every table above).
String escape_with(const String &p_str, EscapeFunc p_escape) {
	const int len = p_str.length();
	const char32_t *src = p_str.get_data();
	int64_t new_length = 0;
	bool changed = false;
	for (int i = 0; i < len; i++) {
		const char *escape = p_escape(src[i]);
		if (escape) {
			new_length += int64_t(strlen(escape));
			changed = true;
		} else {
			new_length++;
		}
	}
	if (!changed) {
		return p_str;
	}
	CHECK_FAIL_V_MSG(new_length > INT_MAX - 1, p_str, "Escaped string is too long.");
	String result;
	if (result.resize_uninitialized(new_length + 1) != OK) {
		return p_str;
	}
	char32_t *dst = result.ptrw();
	for (int i = 0; i < len; i++) {
		const char *escape = p_escape(src[i]);
		if (escape) {
			while (*escape) {
				*dst++ = char32_t(*escape++);
			}
		} else {
			*dst++ = src[i];
		}
	}
	*dst = 0;
	return result;
}

// What a C escape sequence (backslash and p_char) stands for, or 0 when it is none we know.
char32_t c_unescaped_char(char32_t p_char) {
	switch (p_char) {
		case 'a':
			return '\a';
		case 'b':
			return '\b';
		case 'f':
			return '\f';
		case 'n':
			return '\n';
		case 'r':
			return '\r';
		case 't':
			return '\t';
		case 'v':
			return '\v';
		case '\'':
			return '\'';
		case '"':
			return '"';
		case '\\':
			return '\\';
		default:
			return 0;
	}
}

// The XML entity or character reference at p_src[p_at] (an '&'), if one is recognised: its
// character goes to r_char and its length (from '&' to ';' included) is returned; 0 otherwise.
// p_report lets the decimal reader report a number beyond 64 bits; the counting pass keeps
// quiet so that each such reference is reported once.
int xml_entity_at(const char32_t *p_src, int p_len, int p_at, bool p_report, char32_t &r_char) {
	const char32_t *s = p_src + p_at;
	const int remaining = p_len - p_at;
	if (remaining < 4) {
		return 0;
	}
	if (s[1] == '#') {
		int64_t value = 0;
		int end = -1;
		if (s[2] == 'x') {
			for (int i = 3; i < remaining; i++) {
				const char32_t c = s[i];
				if (c == ';') {
					end = i;
					break;
				}
				if (!is_hex_digit(c) || value > 0x0fffffff) {
					break;
				}
				const int digit = is_ascii_digit(c) ? int(c - '0') : int((c | 0x20) - 'a' + 10);
				value = (value << 4) | digit;
			}
		} else {
			for (int i = 2; i < remaining; i++) {
				const char32_t c = s[i];
				if (c == ';') {
					end = i;
					break;
				}
				if (!is_ascii_digit(c)) {
					break;
				}
			}
			if (end >= 0) {
				value = String::to_int(s + 2, end - 2, !p_report);
			}
		}
		if (end < 0 || value < 1 || value > 0xffffffff) {
			return 0;
		}
		r_char = char32_t(value);
		return end + 1;
	}

	struct Entity {
		const char *text;
		int length;
		char32_t character;
	};
	static const Entity ENTITIES[] = {
		{ "&lt;", 4, '<' },
		{ "&gt;", 4, '>' },
		{ "&amp;", 5, '&' },
		{ "&quot;", 6, '"' },
		{ "&apos;", 6, '\'' },
	};
	for (const Entity &entity : ENTITIES) {
		if (entity.length > remaining) {
			continue;
		}
		bool same = true;
		for (int i = 1; i < entity.length && same; i++) {
			same = s[i] == char32_t(entity.text[i]);
		}
		if (same) {
			r_char = entity.character;
			return entity.length;
		}
	}
	return 0;
}

ZN_INLINE bool is_uri_unreserved(uint8_t p_byte) {
	return is_ascii_alphanumeric_char(p_byte) || p_byte == '-' || p_byte == '.' || p_byte == '_' || p_byte == '~';
}

ZN_INLINE int hex_digit_value(char32_t p_char) {
	if (is_ascii_digit(p_char)) {
		return int(p_char - '0');
	}
	if (p_char >= 'a' && p_char <= 'f') {
		return int(p_char - 'a' + 10);
	}
	if (p_char >= 'A' && p_char <= 'F') {
		return int(p_char - 'A' + 10);
	}
	return -1;
}

// Percent-decoding of the UTF-8 form: "%" and two hexadecimal digits (either case) give that
// byte; any other "%" is kept as an ordinary character. With p_plus_is_space, '+' gives a space
// (the form-encoding rule).
String uri_decode_text(const String &p_str, bool p_plus_is_space) {
	const int len = p_str.length();
	const char32_t *src = p_str.get_data();
	bool any = false;
	for (int i = 0; i < len && !any; i++) {
		any = src[i] == '%' || (p_plus_is_space && src[i] == '+');
	}
	if (!any) {
		return p_str;
	}
	const CharString utf8 = p_str.utf8();
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(utf8.get_data());
	const int byte_count = utf8.length();
	// Decoding never lengthens the text.
	CharString decoded;
	if (decoded.resize_uninitialized(byte_count + 1) != OK) {
		return p_str;
	}
	char *dst = decoded.ptrw();
	int written = 0;
	for (int i = 0; i < byte_count; i++) {
		const uint8_t byte = bytes[i];
		if (byte == '%' && i + 2 < byte_count) {
			const int high = hex_digit_value(bytes[i + 1]);
			const int low = hex_digit_value(bytes[i + 2]);
			if (high >= 0 && low >= 0) {
				dst[written++] = char(uint8_t((high << 4) | low));
				i += 2;
				continue;
			}
		}
		dst[written++] = (p_plus_is_space && byte == '+') ? ' ' : char(byte);
	}
	String result;
	result.append_utf8(decoded.get_data(), written);
	return result;
}

} // namespace

String String::c_escape() const {
	return escape_with(*this, c_escape_of);
}

String String::c_escape_minimal() const {
	return escape_with(*this, c_escape_minimal_of);
}

String String::json_escape() const {
	return escape_with(*this, json_escape_of);
}

String String::xml_escape(bool p_escape_quotes) const {
	return escape_with(*this, p_escape_quotes ? xml_escape_with_quotes_of : xml_escape_of);
}

// One left-to-right pass: an escape sequence is replaced once and what it produced is not read
// again, so c_unescape(c_escape(s)) == s for every s ("\\n", an escaped backslash and an n, gives
// a backslash and an n). An unknown sequence keeps its backslash.
String String::c_unescape() const {
	const int len = length();
	const char32_t *src = get_data();
	int first = 0;
	while (first < len && !(src[first] == '\\' && first + 1 < len && c_unescaped_char(src[first + 1]))) {
		first++;
	}
	if (first == len) {
		return *this;
	}
	String result;
	if (result.resize_uninitialized(len + 1) != OK) {
		return *this;
	}
	char32_t *dst = result.ptrw();
	memcpy(dst, src, size_t(first) * sizeof(char32_t));
	int written = first;
	for (int i = first; i < len; i++) {
		if (src[i] == '\\' && i + 1 < len) {
			const char32_t unescaped = c_unescaped_char(src[i + 1]);
			if (unescaped) {
				dst[written++] = unescaped;
				i++;
				continue;
			}
		}
		dst[written++] = src[i];
	}
	dst[written] = 0;
	result.resize(written + 1);
	return result;
}

String String::xml_unescape() const {
	const int len = length();
	const char32_t *src = get_data();

	// Counting pass: the exact length of the result.
	int new_length = 0;
	bool changed = false;
	for (int i = 0; i < len; i++) {
		char32_t c = 0;
		const int entity_length = src[i] == '&' ? xml_entity_at(src, len, i, false, c) : 0;
		if (entity_length) {
			i += entity_length - 1;
			changed = true;
		}
		new_length++;
	}
	if (!changed) {
		return *this;
	}

	String result;
	if (result.resize_uninitialized(int64_t(new_length) + 1) != OK) {
		return *this;
	}
	char32_t *dst = result.ptrw();
	for (int i = 0; i < len; i++) {
		char32_t c = src[i];
		const int entity_length = c == '&' ? xml_entity_at(src, len, i, true, c) : 0;
		if (entity_length) {
			i += entity_length - 1;
		}
		*dst++ = c;
	}
	*dst = 0;
	return result;
}

String String::uri_encode() const {
	const CharString utf8 = this->utf8();
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(utf8.get_data());
	const int byte_count = utf8.length();
	int64_t new_length = 0;
	for (int i = 0; i < byte_count; i++) {
		new_length += is_uri_unreserved(bytes[i]) ? 1 : 3;
	}
	if (new_length == length() && new_length == byte_count) {
		return *this; // Only unreserved ASCII characters.
	}
	CHECK_FAIL_V_MSG(new_length > INT_MAX - 1, String(), "Encoded string is too long.");
	String result;
	if (result.resize_uninitialized(new_length + 1) != OK) {
		return String();
	}
	char32_t *dst = result.ptrw();
	for (int i = 0; i < byte_count; i++) {
		const uint8_t byte = bytes[i];
		if (is_uri_unreserved(byte)) {
			*dst++ = char32_t(byte);
		} else {
			*dst++ = '%';
			*dst++ = char32_t(HEX_DIGITS_UPPER[byte >> 4]);
			*dst++ = char32_t(HEX_DIGITS_UPPER[byte & 0xf]);
		}
	}
	*dst = 0;
	return result;
}

String String::uri_decode() const {
	return uri_decode_text(*this, true);
}

String String::uri_file_decode() const {
	return uri_decode_text(*this, false);
}

String String::hex_encode_buffer(const uint8_t *p_buffer, int p_len) {
	if (p_len <= 0) {
		return String();
	}
	CHECK_NULL_V(p_buffer, String());
	CHECK_FAIL_V_MSG(p_len > (INT_MAX - 1) / 2, String(), "Buffer is too large to encode.");
	String result;
	if (result.resize_uninitialized(int64_t(p_len) * 2 + 1) != OK) {
		return String();
	}
	char32_t *dst = result.ptrw();
	for (int i = 0; i < p_len; i++) {
		*dst++ = char32_t(HEX_DIGITS_LOWER[p_buffer[i] >> 4]);
		*dst++ = char32_t(HEX_DIGITS_LOWER[p_buffer[i] & 0xf]);
	}
	*dst = 0;
	return result;
}

Vector<uint8_t> String::hex_decode() const {
	CHECK_FAIL_V_MSG(length() % 2 != 0, Vector<uint8_t>(), "Hexadecimal string of uneven length.");
	Vector<uint8_t> out;
	const int len = length();
	if (len == 0 || out.resize_no_init(len / 2) != OK) {
		return out;
	}
	const char32_t *src = get_data();
	uint8_t *dst = out.ptrw();
	for (int i = 0; i < len; i++) {
		const int value = hex_digit_value(src[i]);
		if (value < 0) {
			String character;
			character.append_utf32_unchecked(src + i, 1);
			FAIL_V_MSG(Vector<uint8_t>(), "Invalid hexadecimal character \"" + character + "\" at index " + itos(i) + ".");
		}
		if (i % 2 == 0) {
			dst[i / 2] = uint8_t(value << 4);
		} else {
			dst[i / 2] |= uint8_t(value);
		}
	}
	return out;
}

String String::repeat(int p_count) const {
	CHECK_FAIL_V_MSG(p_count < 0, "", "Parameter count should be a positive number.");
	const int len = length();
	if (p_count == 0 || len == 0) {
		return String();
	}
	if (p_count == 1) {
		return *this;
	}
	const int64_t total = int64_t(len) * p_count;
	CHECK_FAIL_V_MSG(total > INT_MAX - 1, String(), "Repeated string would be too long.");
	String result;
	if (result.resize_uninitialized(total + 1) != OK) {
		return String();
	}
	char32_t *dst = result.ptrw();
	memcpy(dst, get_data(), size_t(len) * sizeof(char32_t));
	// Doubling copies: the filled part is copied after itself, the last time only what is missing.
	int64_t filled = len;
	while (filled < total) {
		const int64_t chunk = MIN(filled, total - filled);
		memcpy(dst + filled, dst, size_t(chunk) * sizeof(char32_t));
		filled += chunk;
	}
	dst[total] = 0;
	return result;
}

String String::lpad(int p_min_length, const String &p_character) const {
	const int64_t padding = int64_t(p_min_length) - length();
	if (padding <= 0) {
		return *this;
	}
	return p_character.repeat(int(padding)) + *this;
}

String String::rpad(int p_min_length, const String &p_character) const {
	const int64_t padding = int64_t(p_min_length) - length();
	if (padding <= 0) {
		return *this;
	}
	return *this + p_character.repeat(int(padding));
}

String String::quoted(const String &p_quote) const {
	return p_quote + *this + p_quote;
}

String String::unquoted() const {
	if (!is_quoted()) {
		return *this;
	}
	return substr(1, length() - 2);
}
