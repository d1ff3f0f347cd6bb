// Reading and writing numbers as `String` text: integers in decimal, hexadecimal and base 2, the
// number-shape predicates, fixed-point and shortest texts of doubles and floats, integers in any
// base, byte counts and digit padding. Every text here is ASCII and independent of the C locale.
#include "core/string/ustring.h"

#include "core/string/built_in_strtod.h"
#include "core/string/char_utils.h"
#include "core/string/float_to_shortest.h"
#include "core/string/translation_server.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr uint64_t INT64_MAX_MAGNITUDE = 9223372036854775807ull;
// The largest magnitude that can still take one more decimal digit without leaving the range.
constexpr uint64_t DECIMAL_OVERFLOW_LIMIT = INT64_MAX_MAGNITUDE / 10; // 922337203685477580

// The most decimals ever asked of the fixed-point formatter, and the longest text it may give.
constexpr int MAX_DECIMALS = 32;
constexpr int MAX_FIXED_TEXT_LENGTH = 324;

ZN_INLINE char32_t ascii_lowercase(char32_t p_c) {
	return (p_c >= U'A' && p_c <= U'Z') ? p_c + (U'a' - U'A') : p_c;
}

// Where the digits start: past one leading '+' or '-', unless the sign is the whole text.
ZN_INLINE int skip_lone_sign(const char32_t *p_s, int p_len) {
	return (p_len != 1 && (p_s[0] == U'+' || p_s[0] == U'-')) ? 1 : 0;
}

// Whether every character of [p_from, p_len) passes p_accept.
ZN_INLINE bool all_characters(const char32_t *p_s, int p_from, int p_len, bool (*p_accept)(char32_t)) {
	for (int i = p_from; i < p_len; i++) {
		if (!p_accept(p_s[i])) {
			return false;
		}
	}
	return true;
}

// The signed value of a magnitude up to 2^63 (2^63 itself only for negative numbers).
ZN_INLINE int64_t apply_sign(uint64_t p_magnitude, bool p_negative) {
	return p_negative ? int64_t(0 - p_magnitude) : int64_t(p_magnitude);
}

String overflow_message(const String &p_text, bool p_positive) {
	return "Cannot represent " + p_text + " as a 64-bit signed integer, since the value is " + (p_positive ? "too large." : "too small.");
}

// Both integer-to-text forms: the digits of the magnitudes of the remainders, written from the end
// into a string sized once, so the most negative value needs no negation.
template <typename T>
String integer_text(T p_num, int p_base, bool p_capitalize) {
	const bool negative = p_num < 0;
	int chars = 0;
	T n = p_num;
	do {
		n /= T(p_base);
		chars++;
	} while (n != 0);
	if (negative) {
		chars++;
	}

	String s;
	if (s.resize_uninitialized(chars + 1) != OK) {
		return String();
	}
	char32_t *c = s.ptrw();
	c[chars] = 0;
	const char32_t letter = p_capitalize ? U'A' : U'a';
	n = p_num;
	do {
		int digit = int(n % T(p_base));
		if (digit < 0) {
			digit = -digit;
		}
		c[--chars] = digit < 10 ? char32_t(U'0' + digit) : char32_t(letter + (digit - 10));
		n /= T(p_base);
	} while (n != 0);
	if (negative) {
		c[0] = U'-';
	}
	return s;
}

// Reports a base outside 2 … 36 for the caller whose signature is p_pretty_function; true when
// the base is bad. The caller's name is worked out only on that failure path.
bool bad_base(const char *p_pretty_function, int p_base) {
	if (ZN_LIKELY(p_base >= 2 && p_base <= 36)) {
		return false;
	}
	err_print_error(err_function_name(p_pretty_function), __FILE__, __LINE__, "Condition \"base < 2 || base > 36\" is true. Returning: \"\"",
			"Cannot convert to base " + itos(p_base) + ", since the value is " + (p_base < 2 ? "less than 2." : "greater than 36."));
	return true;
}

// The unit texts of humanize_size go through the translation server; without one they are used as
// they are.
String translated_unit(const char *p_unit) {
	return TranslationServer::translate_text(String(p_unit));
}

} // namespace

// ---- Reading

// A free function of its own: the overflow report of the member form names `_to_int`.
static int64_t _to_int(const String &p_text) {
	const char32_t *str = p_text.get_data();
	const int len = p_text.length();
	int to = 0;
	while (to < len && str[to] != U'.') {
		to++;
	}

	uint64_t magnitude = 0;
	bool positive = true;
	int accumulated = 0;
	for (int i = 0; i < to; i++) {
		const char32_t c = str[i];
		if (is_ascii_digit(c)) {
			const uint32_t digit = uint32_t(c - U'0');
			// No magnitude of up to 18 digits can overflow with one more.
			if (ZN_UNLIKELY(accumulated >= 18)) {
				const bool overflow = magnitude > DECIMAL_OVERFLOW_LIMIT ||
						(magnitude == DECIMAL_OVERFLOW_LIMIT && digit > (positive ? 7u : 8u));
				if (overflow) {
					err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__,
							"Condition \"overflow\" is true. Returning: positive ? 9223372036854775807i64 : (-9223372036854775807i64 - 1)",
							overflow_message(p_text, positive));
					return positive ? INT64_MAX : INT64_MIN;
				}
			}
			magnitude = magnitude * 10 + digit;
			accumulated++;
		} else if (c == U'-' && magnitude == 0) {
			positive = !positive;
		}
	}
	return apply_sign(magnitude, !positive);
}

int64_t String::to_int() const {
	if (length() == 0) {
		return 0;
	}
	return _to_int(*this);
}

int64_t String::to_int(const char32_t *p_str, int p_len, bool p_clamp) {
	if (!p_str || p_len == 0 || p_str[0] == 0) {
		return 0;
	}
	enum {
		READ_SIGN,
		READ_DIGITS,
	} state = READ_SIGN;

	bool positive = true;
	uint64_t magnitude = 0;
	for (int i = 0; p_str[i] != 0 && (p_len < 0 || i < p_len); i++) {
		const char32_t c = p_str[i];
		if (state == READ_SIGN) {
			if (c == U'+' || c == U'-') {
				positive = c == U'+';
				state = READ_DIGITS;
				continue;
			}
			if (!is_ascii_digit(c)) {
				continue; // Anything before the number is skipped.
			}
			state = READ_DIGITS; // This digit is the first one.
		} else if (!is_ascii_digit(c)) {
			break;
		}
		const uint32_t digit = uint32_t(c - U'0');
		const bool overflow = magnitude > DECIMAL_OVERFLOW_LIMIT ||
				(magnitude == DECIMAL_OVERFLOW_LIMIT && digit > (positive ? 7u : 8u));
		if (ZN_UNLIKELY(overflow)) {
			if (!p_clamp) {
				int text_length = 0;
				while (p_str[text_length] != 0 && (p_len < 0 || text_length < p_len)) {
					text_length++;
				}
				err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__,
						"Method/function failed. Returning: sign == 1 ? 9223372036854775807i64 : (-9223372036854775807i64 - 1)",
						overflow_message(String(p_str, text_length), positive));
			}
			return positive ? INT64_MAX : INT64_MIN;
		}
		magnitude = magnitude * 10 + digit;
	}
	return apply_sign(magnitude, !positive);
}

double String::to_float() const {
	if (length() == 0) {
		return 0.0;
	}
	return built_in_strtod<char32_t>(get_data());
}

double String::to_float(const char32_t *p_str, const char32_t **r_end) {
	if (!p_str) {
		if (r_end) {
			*r_end = p_str;
		}
		return 0.0;
	}
	return built_in_strtod<char32_t>(p_str, r_end);
}

namespace {

enum class IntegerTextResult {
	OK,
	INVALID_CHARACTER,
	OVERFLOW,
};

// Shared by hex_to_int and bin_to_int: an optional '-', an optional prefix ("0x"/"0b", either
// case, only when the text is longer than two characters), then digits of p_base (16 or 2).
// On an invalid character r_bad receives it; the caller reports that and overflow. r_value is
// the signed result, r_positive the sign read.
IntegerTextResult read_prefixed_integer(const String &p_text, int p_base, char32_t p_prefix, int64_t *r_value, char32_t *r_bad, bool *r_positive) {
	*r_value = 0;
	const int len = p_text.length();
	const char32_t *s = p_text.get_data();
	bool positive = true;
	if (s[0] == U'-') {
		positive = false;
		s++;
	}
	*r_positive = positive;
	if (len > 2 && s[0] == U'0' && ascii_lowercase(s[1]) == p_prefix) {
		s += 2;
	}

	const uint64_t limit = INT64_MAX_MAGNITUDE / uint64_t(p_base);
	uint64_t magnitude = 0;
	for (; *s != 0; s++) {
		const int value = hex_digit_value(*s);
		const uint32_t digit = uint32_t(value);
		if (value < 0 || value >= p_base) {
			*r_bad = *s;
			return IntegerTextResult::INVALID_CHARACTER;
		}
		// A negative number may reach exactly 2^63: limit + 1 followed by a 0 digit.
		const bool overflow = positive
				? magnitude > limit
				: ((magnitude > limit && magnitude != limit + 1) || (magnitude == limit + 1 && digit != 0));
		if (overflow) {
			return IntegerTextResult::OVERFLOW;
		}
		magnitude = magnitude * uint64_t(p_base) + digit;
	}
	*r_value = apply_sign(magnitude, !positive);
	return IntegerTextResult::OK;
}

// hex_to_int and bin_to_int around read_prefixed_integer: empty text gives 0, an invalid
// character gives 0 (reported only for hexadecimal), overflow is reported for the caller whose
// signature is p_pretty_function and clamps to the signed range.
int64_t prefixed_integer_or_report(const String &p_text, const char *p_pretty_function, int p_base, char32_t p_prefix) {
	if (p_text.length() == 0) {
		return 0;
	}
	int64_t value = 0;
	char32_t bad = 0;
	bool positive = true;
	switch (read_prefixed_integer(p_text, p_base, p_prefix, &value, &bad, &positive)) {
		case IntegerTextResult::OK:
			return value;
		case IntegerTextResult::INVALID_CHARACTER:
			if (p_base == 16) {
				err_print_error(err_function_name(p_pretty_function), __FILE__, __LINE__, "Method/function failed. Returning: 0",
						"Invalid hexadecimal notation character \"" + String(&bad, 1) + "\" (U+" + String::num_uint64(bad, 16, true).pad_zeros(4) +
								") in string \"" + p_text + "\".");
			}
			return 0; // Base-2 text reports nothing for a bad character.
		case IntegerTextResult::OVERFLOW:
			break;
	}
	err_print_error(err_function_name(p_pretty_function), __FILE__, __LINE__,
			"Condition \"overflow\" is true. Returning: sign == 1 ? 9223372036854775807i64 : (-9223372036854775807i64 - 1)",
			overflow_message(p_text, positive));
	return positive ? INT64_MAX : INT64_MIN;
}

} // namespace

int64_t String::hex_to_int() const {
	return prefixed_integer_or_report(*this, __PRETTY_FUNCTION__, 16, U'x');
}

int64_t String::bin_to_int() const {
	return prefixed_integer_or_report(*this, __PRETTY_FUNCTION__, 2, U'b');
}

// ---- Shape predicates

bool String::is_valid_int() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	const char32_t *s = get_data();
	return all_characters(s, skip_lone_sign(s, len), len, is_ascii_digit);
}

bool String::is_valid_float() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	const char32_t *s = get_data();
	int from = 0;
	if (s[0] == U'+' || s[0] == U'-') {
		from++;
	}
	bool mantissa_digits = false;
	bool exponent = false;
	bool exponent_digits = false;
	bool point = false;
	bool exponent_sign = false;
	for (int i = from; i < len; i++) {
		const char32_t c = s[i];
		if (is_ascii_digit(c)) {
			if (exponent) {
				exponent_digits = true;
			} else {
				mantissa_digits = true;
			}
		} else if ((c == U'e' || c == U'E') && !exponent && mantissa_digits) {
			exponent = true;
		} else if (c == U'.' && !point && !exponent) {
			point = true;
		} else if ((c == U'+' || c == U'-') && exponent && !exponent_digits && !exponent_sign) {
			exponent_sign = true;
		} else {
			return false;
		}
	}
	return mantissa_digits;
}

bool String::is_valid_hex_number(bool p_with_prefix) const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	const char32_t *s = get_data();
	int from = skip_lone_sign(s, len);
	if (p_with_prefix) {
		if (len < 3 || s[from] != U'0' || s[from + 1] != U'x') {
			return false;
		}
		from += 2;
		if (from >= len) {
			return false;
		}
	}
	return all_characters(s, from, len, is_hex_digit);
}

bool String::is_numeric() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	const char32_t *s = get_data();
	int from = s[0] == U'-' ? 1 : 0;
	bool point = false;
	for (int i = from; i < len; i++) {
		if (s[i] == U'.') {
			if (point) {
				return false;
			}
			point = true;
		} else if (!is_ascii_digit(s[i])) {
			return false;
		}
	}
	return true;
}

bool String::is_valid_html_color() const {
	const char32_t *s = get_data();
	int len = length();
	if (len > 0 && s[0] == U'#') {
		s++;
		len--;
	}
	if (len != 3 && len != 4 && len != 6 && len != 8) {
		return false;
	}
	return all_characters(s, 0, len, is_hex_digit);
}

// ---- Writing

String String::num(double p_num, int p_decimals) {
	if (std::isnan(p_num)) {
		return "nan";
	}
	if (std::isinf(p_num)) {
		return std::signbit(p_num) ? "-inf" : "inf";
	}
	if (p_decimals < 0) {
		p_decimals = 14;
		const double abs_num = std::fabs(p_num);
		if (abs_num > 10) {
			p_decimals -= int(std::floor(std::log10(abs_num)));
		}
	}
	if (p_decimals > MAX_DECIMALS) {
		p_decimals = MAX_DECIMALS;
	}
	// Still negative (magnitudes of 10^15 and more): six decimals, as the C fixed-point default.
	const int precision = p_decimals < 0 ? 6 : p_decimals;

	// std::to_chars gives exactly the C fixed-point text of the "C" locale, whatever locale the
	// process runs in. The largest double with 32 decimals needs 343 characters; the text kept is
	// at most 324 characters long.
	char buf[352];
	const std::to_chars_result res = std::to_chars(buf, buf + sizeof(buf), p_num, std::chars_format::fixed, precision);
	int len = res.ec == std::errc() ? int(res.ptr - buf) : 0;
	if (len > MAX_FIXED_TEXT_LENGTH) {
		len = MAX_FIXED_TEXT_LENGTH;
	}

	if (memchr(buf, '.', size_t(len))) {
		while (len > 0 && buf[len - 1] == '0') {
			len--;
		}
		if (len > 0 && buf[len - 1] == '.') {
			buf[len++] = '0';
		}
	}
	return String(buf, len);
}

String String::num_real_value(double p_num, bool p_trailing) {
	if (!std::isfinite(p_num)) {
		return num(p_num, 0);
	}
	// Only values inside the 64-bit range are converted: outside it the cast is undefined.
	if (p_num >= -9223372036854775808.0 && p_num < 9223372036854775808.0) {
		const int64_t truncated = int64_t(p_num);
		if (double(truncated) == p_num) {
			return p_trailing ? num_int64(truncated) + ".0" : num_int64(truncated);
		}
	}
	int decimals = 14;
	const double abs_num = std::fabs(p_num);
	if (abs_num > 10) {
		decimals -= int(std::floor(std::log10(abs_num)));
	}
	return num(p_num, decimals);
}

String String::num_real_value(float p_num, bool p_trailing) {
	if (!std::isfinite(p_num)) {
		return num(double(p_num), 0);
	}
	if (p_num >= -9223372036854775808.0f && p_num < 9223372036854775808.0f) {
		const int64_t truncated = int64_t(p_num);
		if (float(truncated) == p_num) {
			return p_trailing ? num_int64(truncated) + ".0" : num_int64(truncated);
		}
	}
	int decimals = 6;
	const float abs_num = std::fabs(p_num);
	if (abs_num > 10) {
		decimals -= int(std::floor(std::log10(abs_num)));
	}
	return num(double(p_num), decimals);
}

String String::num_scientific(double p_num) {
	if (!std::isfinite(p_num)) {
		return num(p_num, 0);
	}
	char buf[SHORTEST_TEXT_BUFFER_SIZE];
	const char *end = write_shortest_text(buf, p_num);
	return String(buf, end - buf);
}

String String::num_scientific(float p_num) {
	if (!std::isfinite(p_num)) {
		return num(double(p_num), 0);
	}
	char buf[SHORTEST_TEXT_BUFFER_SIZE];
	const char *end = write_shortest_text(buf, p_num);
	return String(buf, end - buf);
}

String String::num_int64(int64_t p_num, int p_base, bool p_capitalize) {
	if (bad_base(__PRETTY_FUNCTION__, p_base)) {
		return String();
	}
	return integer_text<int64_t>(p_num, p_base, p_capitalize);
}

String String::num_uint64(uint64_t p_num, int p_base, bool p_capitalize) {
	if (bad_base(__PRETTY_FUNCTION__, p_base)) {
		return String();
	}
	return integer_text<uint64_t>(p_num, p_base, p_capitalize);
}

int String::num_text_length(int64_t p_num) {
	int chars = 1;
	uint64_t magnitude;
	if (p_num < 0) {
		chars++;
		// The most negative value counts as the largest positive one: the same 19 digits.
		magnitude = p_num == INT64_MIN ? INT64_MAX_MAGNITUDE : uint64_t(-p_num);
	} else {
		magnitude = uint64_t(p_num);
	}
	while (magnitude >= 10) {
		magnitude /= 10;
		chars++;
	}
	return chars;
}

String String::humanize_size(uint64_t p_size) {
	static const char *const UNITS[] = { "B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB" };
	if (p_size <= 1024) {
		return num_uint64(p_size) + " " + translated_unit(UNITS[0]);
	}
	uint64_t divisor = 1024;
	int unit = 1;
	// The unit test comes first: past EiB the next divisor would not fit in 64 bits.
	while (unit < 6 && p_size > divisor * 1024) {
		divisor *= 1024;
		unit++;
	}
	const uint64_t whole = p_size / divisor;
	const int digits = whole < 100 ? 2 : (whole < 1024 ? 1 : 0);
	return num(double(p_size) / double(divisor)).pad_decimals(digits) + " " + translated_unit(UNITS[unit]);
}

String String::pad_decimals(int p_digits) const {
	const char32_t *s = get_data();
	const int len = length();
	int point = 0;
	while (point < len && s[point] != U'.') {
		point++;
	}
	if (point == len) {
		if (p_digits <= 0) {
			return *this;
		}
	} else if (p_digits <= 0) {
		return substr(0, point);
	}

	const int decimals = point < len ? len - point - 1 : 0;
	if (decimals > p_digits) {
		return substr(0, point + 1 + p_digits); // Cut, not rounded (p_digits < decimals here).
	}
	// Sized once: the text, a point when it has none, then the zeros.
	const int64_t new_len = int64_t(point) + 1 + p_digits;
	String r;
	if (r.resize_uninitialized(new_len + 1) != OK) {
		return *this;
	}
	char32_t *w = r.ptrw();
	memcpy(w, s, sizeof(char32_t) * size_t(len));
	int64_t at = len;
	if (point == len) {
		w[at++] = U'.';
	}
	while (at < new_len) {
		w[at++] = U'0';
	}
	w[new_len] = 0;
	return r;
}

String String::pad_zeros(int p_digits) const {
	const char32_t *s = get_data();
	int end = 0;
	const int len = length();
	while (end < len && s[end] != U'.') {
		end++;
	}
	if (end == 0) {
		return *this;
	}
	int begin = 0;
	while (begin < end && !is_ascii_digit(s[begin])) {
		begin++;
	}
	const int zeros = p_digits - (end - begin);
	if (zeros <= 0) {
		return *this;
	}
	String r;
	if (r.resize_uninitialized(int64_t(len) + zeros + 1) != OK) {
		return *this;
	}
	char32_t *w = r.ptrw();
	memcpy(w, s, sizeof(char32_t) * size_t(begin));
	for (int i = 0; i < zeros; i++) {
		w[begin + i] = U'0';
	}
	memcpy(w + begin + zeros, s + begin, sizeof(char32_t) * size_t(len - begin));
	w[len + zeros] = 0;
	return r;
}

// ---- Shorthands

String itos(int64_t p_val) {
	return String::num_int64(p_val, 10, false);
}

String uitos(uint64_t p_val) {
	return String::num_uint64(p_val, 10, false);
}

String rtos(double p_val) {
	return String::num(p_val, -1);
}

String rtoss(double p_val) {
	return String::num_scientific(p_val);
}
