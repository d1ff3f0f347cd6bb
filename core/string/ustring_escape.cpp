// Rewriting a `String` for another syntax and back (C, JSON and XML escapes, URI percent-encoding,
// hexadecimal text of bytes) and building texts by repetition and padding. Every operation returns
// a new value; one whose result equals the receiver hands back the receiver's shared buffer.
#include "core/string/ustring.h"

#include "core/string/char_utils.h"
#include "core/templates/vector.h"

#include <climits>
#include <cstring>
#include <iterator>

namespace {

constexpr char HEX_DIGITS_LOWER[] = "0123456789abcdef";
constexpr char HEX_DIGITS_UPPER[] = "0123456789ABCDEF";

// A character and the text written in its place. Each table serves both directions.
struct CharEscape {
	char32_t character;
	const char *text;
};

// C escapes; c_unescape reads them back.
constexpr CharEscape C_ESCAPES[] = {
	{ '\\', "\\\\" },
	{ '\a', "\\a" },
	{ '\b', "\\b" },
	{ '\f', "\\f" },
	{ '\n', "\\n" },
	{ '\r', "\\r" },
	{ '\t', "\\t" },
	{ '\v', "\\v" },
	{ '\'', "\\'" },
	{ '"', "\\\"" },
};

// Only what would end or break a double-quoted text; line breaks stay literal.
constexpr CharEscape C_MINIMAL_ESCAPES[] = {
	{ '\\', "\\\\" },
	{ '"', "\\\"" },
};

// JSON's short escapes. JSON allows no raw character below 0x20 inside a string and has no \v:
// the other control characters are written as \u00XX (see escape_with).
constexpr CharEscape JSON_ESCAPES[] = {
	{ '\\', "\\\\" },
	{ '"', "\\\"" },
	{ '\b', "\\b" },
	{ '\f', "\\f" },
	{ '\n', "\\n" },
	{ '\r', "\\r" },
	{ '\t', "\\t" },
};

// The XML entities; xml_escape uses the first three, or all five when quotes are asked for.
// xml_unescape recognises all five.
constexpr CharEscape XML_ENTITIES[] = {
	{ '&', "&amp;" },
	{ '<', "&lt;" },
	{ '>', "&gt;" },
	{ '\'', "&apos;" },
	{ '"', "&quot;" },
};
constexpr int XML_ENTITIES_WITHOUT_QUOTES = 3;

// Length of the \u00XX form of a control character.
constexpr int JSON_CONTROL_ESCAPE_LENGTH = 6;

const char *find_escape(const CharEscape *p_table, int p_count, char32_t p_char) {
	for (int i = 0; i < p_count; i++) {
		if (p_table[i].character == p_char) {
			return p_table[i].text;
		}
	}
	return nullptr;
}

// One pass to size the result, one to write it. Each character maps to at most one escape and
// escapes are never looked at again, which is what a chain of whole-text replacements gives when
// no replacement text contains a later key (true of every table above). With
// p_json_controls, control characters without an entry become \u00XX.
String escape_with(const String &p_str, const CharEscape *p_table, int p_count, bool p_json_controls = false) {
	const int len = p_str.length();
	const char32_t *src = p_str.get_data();
	int64_t new_length = 0;
	bool changed = false;
	for (int i = 0; i < len; i++) {
		const char *escape = find_escape(p_table, p_count, src[i]);
		if (escape) {
			new_length += int64_t(strlen(escape));
			changed = true;
		} else if (p_json_controls && src[i] < 0x20) {
			new_length += JSON_CONTROL_ESCAPE_LENGTH;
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
		const char32_t c = src[i];
		const char *escape = find_escape(p_table, p_count, c);
		if (escape) {
			while (*escape) {
				*dst++ = char32_t(*escape++);
			}
		} else if (p_json_controls && c < 0x20) {
			const char32_t control[JSON_CONTROL_ESCAPE_LENGTH] = { '\\', 'u', '0', '0', char32_t(HEX_DIGITS_LOWER[c >> 4]), char32_t(HEX_DIGITS_LOWER[c & 0xf]) };
			for (char32_t out : control) {
				*dst++ = out;
			}
		} else {
			*dst++ = c;
		}
	}
	*dst = 0;
	return result;
}

// What a C escape sequence (backslash and p_char) stands for, or 0 when it is none we know.
char32_t c_unescaped_char(char32_t p_char) {
	for (const CharEscape &escape : C_ESCAPES) {
		if (char32_t(escape.text[1]) == p_char) {
			return escape.character;
		}
	}
	return 0;
}

// The XML entity or character reference at p_src[p_at] (an '&'), if one is recognised: its
// character goes to r_char and its length (from '&' to ';' included) is returned; 0 otherwise.
// p_report lets the decimal reader report a number beyond 64 bits; only the counting pass
// reports, so that each such reference is reported once (also when nothing else changes).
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
				const int digit = hex_digit_value(c);
				if (digit < 0 || value > 0x0fffffff) {
					break;
				}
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

	for (const CharEscape &entity : XML_ENTITIES) {
		const int entity_length = int(strlen(entity.text));
		if (entity_length > remaining) {
			continue;
		}
		bool same = true;
		for (int i = 1; i < entity_length && same; i++) {
			same = s[i] == char32_t(entity.text[i]);
		}
		if (same) {
			r_char = entity.character;
			return entity_length;
		}
	}
	return 0;
}

ZN_INLINE bool is_uri_unreserved(uint8_t p_byte) {
	return is_ascii_alphanumeric_char(p_byte) || p_byte == '-' || p_byte == '.' || p_byte == '_' || p_byte == '~';
}

// Percent-decoding of the UTF-8 form: "%" and two hexadecimal digits (either case) give that
// byte; any other "%" is kept as an ordinary character, and so is "%00" (a String cannot hold a
// NUL inside its text). With p_plus_is_space, '+' gives a space (the form-encoding rule).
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
			if (high >= 0 && low >= 0 && (high | low) != 0) {
				dst[written++] = char(uint8_t((high << 4) | low));
				i += 2;
				continue;
			}
		}
		dst[written++] = (p_plus_is_space && byte == '+') ? ' ' : char(byte);
	}
	// The UTF-8 reader skips a leading byte-order mark; here it is text like any other.
	String result;
	const char *text = decoded.get_data();
	while (written >= 3 && uint8_t(text[0]) == 0xef && uint8_t(text[1]) == 0xbb && uint8_t(text[2]) == 0xbf) {
		result += char32_t(0xfeff);
		text += 3;
		written -= 3;
	}
	result.append_utf8(text, written);
	return result;
}

} // namespace

String String::c_escape() const {
	return escape_with(*this, C_ESCAPES, std::size(C_ESCAPES));
}

String String::c_escape_minimal() const {
	return escape_with(*this, C_MINIMAL_ESCAPES, std::size(C_MINIMAL_ESCAPES));
}

String String::json_escape() const {
	return escape_with(*this, JSON_ESCAPES, std::size(JSON_ESCAPES), true);
}

String String::xml_escape(bool p_escape_quotes) const {
	return escape_with(*this, XML_ENTITIES, p_escape_quotes ? std::size(XML_ENTITIES) : XML_ENTITIES_WITHOUT_QUOTES);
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
		const int entity_length = src[i] == '&' ? xml_entity_at(src, len, i, true, c) : 0;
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
		const int entity_length = c == '&' ? xml_entity_at(src, len, i, false, c) : 0;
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
