// String core: construction, operators, element access, the encoding converters (Latin-1,
// ASCII, UTF-8, UTF-16, UTF-32), the value-returning edits, the djb2 hash and the digests.
// Other String operations live in ustring_*.cpp next to this file.
#include "core/string/ustring.h"

#include "core/os/os.h"

#include <bit>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/crypto/crypto_core.h"
#include "core/string/char_utils.h"
#include "core/string/print_string.h"
#include "core/templates/vector.h"

// ---- Local helpers

namespace {

constexpr bool MACHINE_IS_LITTLE_ENDIAN = std::endian::native == std::endian::little;

// Builds a diagnostic message (ASCII only) the printf way; only called on error paths.
String format_message(const char *p_format, ...) __attribute__((format(printf, 1, 2)));
String format_message(const char *p_format, ...) {
	char buffer[256];
	va_list args;
	va_start(args, p_format);
	vsnprintf(buffer, sizeof(buffer), p_format, args);
	va_end(args);
	return String(buffer);
}

template <typename T>
int64_t count_to_nul(const T *p_str) {
	int64_t len = 0;
	while (p_str[len] != 0) {
		len++;
	}
	return len;
}

ZN_INLINE char16_t swap_bytes(char16_t p_unit) {
	return char16_t((p_unit >> 8) | (p_unit << 8));
}

ZN_INLINE bool is_continuation_byte(uint8_t p_byte) {
	return (p_byte & 0xc0) == 0x80;
}

// The first p_count (at most 3) bytes in lower-case hex separated by spaces: "e2 82".
struct ByteListText {
	char text[12];
};

ByteListText byte_list(const uint8_t *p_bytes, int p_count) {
	ByteListText list = {};
	int at = 0;
	for (int i = 0; i < p_count && i < 3; i++) {
		at += snprintf(list.text + at, sizeof(list.text) - size_t(at), i ? " %x" : "%x", unsigned(p_bytes[i]));
	}
	return list;
}

} // namespace

// ---- CharStringT

template <typename T>
void CharStringT<T>::copy_from(const T *p_cstr) {
	if (!p_cstr) {
		resize(0);
		return;
	}
	const int64_t len = count_to_nul(p_cstr);
	if (len == 0) {
		resize(0);
		return;
	}
	Error err = resize_uninitialized(len + 1);
	CHECK_FAIL_MSG(err != OK, "Failed to copy C-string.");
	memcpy(ptrw(), p_cstr, size_t(len + 1) * sizeof(T));
}

template <typename T>
bool CharStringT<T>::operator==(const CharStringT<T> &p_other) const {
	const int len = length();
	if (len != p_other.length()) {
		return false;
	}
	return len == 0 || memcmp(ptr(), p_other.ptr(), size_t(len) * sizeof(T)) == 0;
}

template <typename T>
bool CharStringT<T>::operator<(const CharStringT<T> &p_other) const {
	const T *a = get_data();
	const T *b = p_other.get_data();
	while (*a && *a == *b) {
		a++;
		b++;
	}
	// Compared as unsigned units; the terminating zero sorts before any unit.
	typedef std::make_unsigned_t<T> Unit;
	return Unit(*a) < Unit(*b);
}

template <typename T>
CharStringT<T> &CharStringT<T>::operator+=(T p_char) {
	const int64_t len = length();
	if (resize_uninitialized(len + 2) == OK) {
		T *dst = ptrw();
		dst[len] = p_char;
		dst[len + 1] = 0;
	}
	return *this;
}

template class CharStringT<char>;
template class CharStringT<char16_t>;

// ---- Representation and element access

char32_t *String::_grow_for_append(int64_t p_count) {
	if (p_count <= 0) {
		return nullptr;
	}
	const int64_t old_length = length();
	// Positions are int: a text never grows past INT_MAX code points.
	CHECK_FAIL_V_MSG(p_count > INT_MAX - 1 - old_length, nullptr, "String is too long.");
	if (resize_uninitialized(old_length + p_count + 1) != OK) {
		return nullptr; // Reported by the buffer; the text is unchanged.
	}
	char32_t *dst = ptrw() + old_length;
	dst[p_count] = 0;
	return dst;
}

char32_t String::unicode_at(int p_idx) const {
	CHECK_INDEX_V(p_idx, length(), 0);
	return _cowdata.ptr()[p_idx];
}

// ---- Construction

String::String(const char *p_cstr) {
	if (p_cstr) {
		append_latin1(p_cstr, count_to_nul(p_cstr));
	}
}

String::String(const char *p_cstr, int64_t p_length) {
	append_latin1(p_cstr, p_length);
}

String::String(const wchar_t *p_wstr) {
	if (!p_wstr) {
		return;
	}
	if constexpr (sizeof(wchar_t) == 2) {
		// Windows: the wide characters are UTF-16 units.
		append_utf16(reinterpret_cast<const char16_t *>(p_wstr), -1, true);
	} else {
		append_utf32(reinterpret_cast<const char32_t *>(p_wstr), int64_t(wcslen(p_wstr)));
	}
}

String::String(const char32_t *p_str) {
	if (p_str) {
		append_utf32(p_str, count_to_nul(p_str));
	}
}

String::String(const char32_t *p_str, int64_t p_length) {
	append_utf32(p_str, p_length);
}

String &String::operator=(const char *p_cstr) {
	*this = String(p_cstr);
	return *this;
}

String &String::operator=(const wchar_t *p_wstr) {
	*this = String(p_wstr);
	return *this;
}

String &String::operator=(const char32_t *p_str) {
	*this = String(p_str);
	return *this;
}

// ---- Comparison

bool String::operator==(const String &p_str) const {
	const int len = length();
	if (len != p_str.length()) {
		return false;
	}
	const char32_t *a = ptr();
	const char32_t *b = p_str.ptr();
	if (a == b) {
		return true; // One shared block (or both empty).
	}
	if (len <= 16) {
		// Short texts (words, names, keys) are compared in place rather than through memcmp.
		for (int i = 0; i < len; i++) {
			if (a[i] != b[i]) {
				return false;
			}
		}
		return true;
	}
	return memcmp(a, b, size_t(len) * sizeof(char32_t)) == 0;
}

bool String::operator==(const char *p_cstr) const {
	// A null pointer is taken as the empty text rather than read.
	const char *src = p_cstr ? p_cstr : "";
	const int len = length();
	const char32_t *own = get_data();
	int i = 0;
	for (; i < len; i++) {
		if (src[i] == 0 || own[i] != char32_t(uint8_t(src[i]))) {
			return false;
		}
	}
	return src[i] == 0;
}

bool String::operator<(const String &p_str) const {
	const char32_t *a = get_data();
	const char32_t *b = p_str.get_data();
	while (*a && *a == *b) {
		a++;
		b++;
	}
	// At the first difference (or where a ends) the smaller unsigned value sorts first.
	return *a < *b;
}

bool operator==(const char *p_cstr, const String &p_str) {
	return p_str == p_cstr;
}

bool operator!=(const char *p_cstr, const String &p_str) {
	return !(p_str == p_cstr);
}

// ---- Concatenation

namespace {

// Joined lengths below this take the direct path of operator+ (the limit itself is INT_MAX).
constexpr int64_t DIRECT_JOIN_LIMIT = int64_t(1) << 24;

// Short texts (words, names, keys) are copied in place; longer ones through memcpy.
ZN_INLINE void copy_code_points(char32_t *p_dst, const char32_t *p_src, int64_t p_count) {
	if (p_count <= 8) {
		for (int64_t i = 0; i < p_count; i++) {
			p_dst[i] = p_src[i];
		}
		return;
	}
	memcpy(p_dst, p_src, size_t(p_count) * sizeof(char32_t));
}

// A new text: p_left's p_left_len code points followed by p_right's p_right_len (both non-zero).
String joined_text(const String &p_left, int64_t p_left_len, const String &p_right, int64_t p_right_len) {
	if (ZN_UNLIKELY(p_left_len + p_right_len >= DIRECT_JOIN_LIMIT)) {
		// Near the length limit: the append path checks the length (and reports a refusal,
		// leaving the left text as the result).
		String result = p_left;
		result += p_right;
		return result;
	}
	// One block of the joined length, both texts copied in: no shared copy of the left text made
	// first only to be copied again when it grows.
	String result;
	if (result.resize_uninitialized(p_left_len + p_right_len + 1) != OK) {
		return p_left; // Reported by the buffer.
	}
	char32_t *dst = result.ptrw();
	copy_code_points(dst, p_left.ptr(), p_left_len);
	copy_code_points(dst + p_left_len, p_right.ptr(), p_right_len);
	dst[p_left_len + p_right_len] = 0;
	return result;
}

} // namespace

String String::operator+(const String &p_str) const {
	if (is_empty()) {
		return p_str;
	}
	const int64_t own = length();
	const int64_t add = p_str.length();
	if (add == 0) {
		return *this;
	}
	return joined_text(*this, own, p_str, add);
}

String String::operator+(const char *p_cstr) const {
	String result = *this;
	result += p_cstr;
	return result;
}

String String::operator+(char32_t p_char) const {
	String result = *this;
	result += p_char;
	return result;
}

String operator+(const char *p_cstr, const String &p_str) {
	String result(p_cstr);
	result += p_str;
	return result;
}

String operator+(char32_t p_char, const String &p_str) {
	String result;
	result += p_char;
	result += p_str;
	return result;
}

String &String::operator+=(const String &p_str) {
	if (is_empty()) {
		*this = p_str;
		return *this;
	}
	const int64_t add = p_str.length();
	if (add == 0) {
		return *this;
	}
	if (&p_str == this) {
		// Holding a reference keeps the source alive and unchanged: the growth below then
		// copies into a new block instead of moving the one being read.
		const String source = p_str;
		append_utf32_unchecked(source.ptr(), add);
	} else {
		append_utf32_unchecked(p_str.ptr(), add);
	}
	return *this;
}

String &String::operator+=(const char *p_cstr) {
	if (p_cstr) {
		append_latin1(p_cstr, count_to_nul(p_cstr));
	}
	return *this;
}

String &String::operator+=(const char32_t *p_str) {
	if (p_str) {
		append_utf32(p_str, count_to_nul(p_str));
	}
	return *this;
}

String &String::operator+=(const wchar_t *p_wstr) {
	if (p_wstr) {
		*this += String(p_wstr);
	}
	return *this;
}

String &String::operator+=(char32_t p_char) {
	append_utf32(&p_char, 1);
	return *this;
}

// ---- Decoders

void String::print_unicode_error(const String &p_message, bool p_critical) {
	static const char32_t critical_prefix[] = U"Unicode parsing error, some characters were replaced with \uFFFD (U+FFFD): ";
	if (p_critical) {
		print_error(String(critical_prefix) + p_message);
	} else {
		print_error(String("Unicode parsing error: ") + p_message);
	}
}

void String::append_latin1(const char *p_cstr) {
	if (p_cstr) {
		append_latin1(p_cstr, count_to_nul(p_cstr));
	}
}

void String::append_latin1(const char *p_cstr, int64_t p_length) {
	if (!p_cstr) {
		return;
	}
	char32_t *dst = _grow_for_append(p_length);
	if (!dst) {
		return;
	}
	for (int64_t i = 0; i < p_length; i++) {
		const uint8_t c = uint8_t(p_cstr[i]);
		if (ZN_UNLIKELY(c == 0)) {
			print_unicode_error("Unexpected NUL character", true);
			dst[i] = UNICODE_REPLACEMENT_CHAR;
		} else {
			dst[i] = c;
		}
	}
}

Error String::append_ascii(const char *p_cstr, int64_t p_length) {
	if (!p_cstr) {
		return OK;
	}
	char32_t *dst = _grow_for_append(p_length);
	if (!dst) {
		return p_length > 0 ? ERR_OUT_OF_MEMORY : OK;
	}
	Error result = OK;
	for (int64_t i = 0; i < p_length; i++) {
		const uint8_t c = uint8_t(p_cstr[i]);
		if (ZN_UNLIKELY(c == 0)) {
			print_unicode_error("Unexpected NUL character", true);
			dst[i] = UNICODE_REPLACEMENT_CHAR;
		} else if (ZN_UNLIKELY(c > 0x7f)) {
			print_unicode_error(format_message("Invalid ASCII codepoint (%x)", unsigned(c)), true);
			dst[i] = UNICODE_REPLACEMENT_CHAR;
			result = ERR_INVALID_DATA;
		} else {
			dst[i] = c;
		}
	}
	return result;
}

Error String::append_utf32(const char32_t *p_str, int64_t p_length) {
	if (!p_str) {
		return OK;
	}
	char32_t *dst = _grow_for_append(p_length);
	if (!dst) {
		return p_length > 0 ? ERR_OUT_OF_MEMORY : OK;
	}
	Error result = OK;
	for (int64_t i = 0; i < p_length; i++) {
		const char32_t c = p_str[i];
		if (ZN_LIKELY(is_valid_stored_code_point(c))) {
			dst[i] = c;
			continue;
		}
		if (c == 0) {
			print_unicode_error("Unexpected NUL character", true);
		} else if (is_surrogate(c)) {
			print_unicode_error(format_message("Unpaired surrogate (%x)", unsigned(c)), true);
		} else {
			print_unicode_error(format_message("Invalid unicode codepoint (%x)", unsigned(c)), true);
		}
		dst[i] = UNICODE_REPLACEMENT_CHAR;
		result = ERR_PARSE_ERROR;
	}
	return result;
}

String String::chr(char32_t p_char) {
	String result;
	result.append_utf32(&p_char, 1);
	return result;
}

void String::append_utf32_unchecked(const char32_t *p_str, int64_t p_length) {
	if (!p_str) {
		return;
	}
	char32_t *dst = _grow_for_append(p_length);
	if (dst) {
		memcpy(dst, p_str, size_t(p_length) * sizeof(char32_t));
	}
}

// Whether eight bytes are all ASCII and none of them is zero.
static inline bool is_plain_ascii_block(uint64_t p_block) {
	const uint64_t high_bits = 0x8080808080808080ULL;
	const uint64_t zero_bytes = (p_block - 0x0101010101010101ULL) & ~p_block & high_bits;
	return ((p_block & high_bits) | zero_bytes) == 0;
}

Error String::append_utf8(const char *p_utf8, int p_len) {
	if (!p_utf8) {
		return ERR_INVALID_DATA;
	}
	const uint8_t *src = reinterpret_cast<const uint8_t *>(p_utf8);
	// A byte-order mark is looked for only when it can fit (and always in NUL-terminated input,
	// where the comparison stops at the terminator).
	if (p_len < 0 || p_len >= 3) {
		if (src[0] == 0xef && src[1] == 0xbb && src[2] == 0xbf) {
			src += 3;
			if (p_len >= 0) {
				p_len -= 3;
			}
		}
	}
	// Decoding stops at a NUL even when a length is given, so the bytes past it are never read:
	// the block reads below would otherwise run past a buffer shorter than the length says. The
	// NUL itself stays inside the range, where the decoding sees it as it always has.
	int64_t byte_count;
	if (p_len < 0) {
		byte_count = count_to_nul(src);
	} else {
		const void *nul = memchr(src, 0, size_t(p_len));
		byte_count = nul ? static_cast<const uint8_t *>(nul) - src + 1 : p_len;
	}
	if (byte_count == 0) {
		return OK;
	}

	const int64_t old_length = length();
	// One code point per byte at most; shrunk to what was written at the end.
	char32_t *dst = _grow_for_append(byte_count);
	if (!dst) {
		return ERR_OUT_OF_MEMORY;
	}
	char32_t *const dst_start = dst;
	const uint8_t *const end = src + byte_count;
	Error result = OK;

	auto byte_at = [end](const uint8_t *p_at) -> uint8_t {
		return p_at < end ? *p_at : 0;
	};
	auto fail = [&](const String &p_message, bool p_critical, int p_consumed) {
		print_unicode_error(p_message, p_critical);
		*dst++ = UNICODE_REPLACEMENT_CHAR;
		src += p_consumed;
		result = ERR_INVALID_DATA;
	};

	while (src < end && *src != 0) {
#if defined(__SSE2__)
		// Sixteen ASCII bytes, none of them zero, are widened at once (most text is such runs).
		if (end - src >= 16) {
			const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
			const __m128i zero = _mm_setzero_si128();
			// The top bit of a byte of 0x80 or above, or of a zero byte's comparison.
			if (_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, zero))) == 0) {
				const __m128i low = _mm_unpacklo_epi8(bytes, zero);
				const __m128i high = _mm_unpackhi_epi8(bytes, zero);
				__m128i *out = reinterpret_cast<__m128i *>(dst);
				_mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
				_mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
				_mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
				_mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
				dst += 16;
				src += 16;
				continue;
			}
		}
#endif
		// Eight ASCII bytes, none of them zero, are widened at once.
		if (end - src >= 8) {
			uint64_t block;
			memcpy(&block, src, sizeof(block));
			if (is_plain_ascii_block(block)) {
				for (int k = 0; k < 8; k++) {
					dst[k] = char32_t(src[k]);
				}
				dst += 8;
				src += 8;
				continue;
			}
		}
		const uint8_t c = *src;
		if (c < 0x80) {
			*dst++ = c;
			src++;
		} else if (c >= 0xc0 && c <= 0xdf) {
			if (src + 1 >= end) {
				fail(format_message("Missing %x UTF-8 continuation byte", unsigned(c)), true, 1);
				continue;
			}
			const uint8_t b = src[1];
			if (!is_continuation_byte(b)) {
				fail(format_message("Byte %x is not a correct continuation byte after %x", unsigned(b), unsigned(c)), false, 1);
				continue;
			}
			const char32_t v = (char32_t(c & 0x1f) << 6) | char32_t(b & 0x3f);
			if (v < 0x80) {
				fail(format_message("Overlong encoding (%x %x)", unsigned(c), unsigned(b)), false, 1);
				continue;
			}
			*dst++ = v;
			src += 2;
		} else if (c >= 0xe0 && c <= 0xf7) {
			const int sequence_length = c < 0xf0 ? 3 : 4;
			// The second byte's range rules out overlong forms (after E0 and F0), surrogates
			// (after ED) and values past U+10FFFF (after F4).
			uint8_t lo = 0x80;
			uint8_t hi = 0xbf;
			if (c == 0xe0) {
				lo = 0xa0;
			} else if (c == 0xed) {
				hi = 0x9f;
			} else if (c == 0xf0) {
				lo = 0x90;
			} else if (c == 0xf4) {
				hi = 0x8f;
			}
			const uint8_t b1 = byte_at(src + 1);
			if (b1 == 0) {
				fail(format_message("Missing %x UTF-8 continuation byte", unsigned(c)), true, 1);
				continue;
			}
			if (b1 < lo || b1 > hi) {
				fail(format_message("Byte %x is not a correct continuation byte after %x", unsigned(b1), unsigned(c)), false, 1);
				continue;
			}
			// The later bytes: a missing one consumes the lead only, a wrong one everything before it.
			bool sequence_ok = true;
			for (int k = 2; k < sequence_length; k++) {
				const uint8_t bk = byte_at(src + k);
				if (bk == 0) {
					fail(format_message("Missing %s UTF-8 continuation byte", byte_list(src, k).text), true, 1);
					sequence_ok = false;
					break;
				}
				if (!is_continuation_byte(bk)) {
					fail(format_message("Byte %x is not a correct continuation byte after %s", unsigned(bk), byte_list(src, k).text), false, k);
					sequence_ok = false;
					break;
				}
			}
			if (!sequence_ok) {
				continue;
			}
			char32_t v = char32_t(c & (sequence_length == 3 ? 0x0f : 0x07));
			for (int k = 1; k < sequence_length; k++) {
				v = (v << 6) | char32_t(src[k] & 0x3f);
			}
			if (v > UNICODE_MAX_CODE_POINT) {
				// Lead bytes F5 to F7.
				fail(format_message("Invalid unicode codepoint (%d)", int(v)), true, 1);
				continue;
			}
			*dst++ = v;
			src += sequence_length;
		} else {
			// A continuation byte where a sequence should start, or F8 to FF.
			fail(format_message("Invalid UTF-8 leading byte (%x)", unsigned(c)), true, 1);
		}
	}

	const int64_t written = dst - dst_start;
	if (written == 0 && old_length == 0) {
		resize(0);
	} else if (written < byte_count) {
		// Multi-byte sequences (or an early zero byte) gave fewer code points than bytes.
		*dst = 0;
		resize(old_length + written + 1);
	}
	return result;
}

Error String::append_utf16(const char16_t *p_utf16, int p_len, bool p_default_little_endian) {
	if (!p_utf16) {
		return ERR_INVALID_DATA;
	}
	const char16_t *src = p_utf16;
	bool swap = p_default_little_endian != MACHINE_IS_LITTLE_ENDIAN;
	if (p_len != 0) {
		// A byte-order mark overrides the default order.
		if (src[0] == 0xfeff) {
			swap = false;
		} else if (src[0] == 0xfffe) {
			swap = true;
		}
		if (src[0] == 0xfeff || src[0] == 0xfffe) {
			src++;
			if (p_len > 0) {
				p_len--;
			}
		}
	}
	const int64_t unit_count = p_len < 0 ? count_to_nul(src) : p_len;
	auto unit_at = [&](int64_t p_index) -> char32_t {
		return swap ? swap_bytes(src[p_index]) : src[p_index];
	};

	// First pass: count the code points and report the unpaired surrogates.
	int64_t end = 0;
	int64_t count = 0;
	bool decode_error = false;
	char32_t previous = 0;
	char32_t pending_lead = 0;
	for (; end < unit_count; end++) {
		const char32_t c = unit_at(end);
		if (c == 0) {
			break;
		}
		if (is_lead_surrogate(c)) {
			if (pending_lead) {
				print_unicode_error(format_message("Unpaired lead surrogate (%x [trail?] %x)", unsigned(pending_lead), unsigned(c)));
				decode_error = true;
				count++;
			}
			pending_lead = c;
		} else if (is_trail_surrogate(c)) {
			if (pending_lead) {
				pending_lead = 0;
			} else {
				print_unicode_error(format_message("Unpaired trail surrogate (%x [lead?] %x)", unsigned(previous), unsigned(c)));
				decode_error = true;
			}
			count++;
		} else {
			if (pending_lead) {
				// A lead followed by a plain unit is kept as it is.
				pending_lead = 0;
				count++;
			}
			count++;
		}
		previous = c;
	}
	if (pending_lead) {
		print_unicode_error(format_message("Unpaired lead surrogate (%x [eol])", unsigned(pending_lead)));
		decode_error = true;
		count++;
	}
	if (count == 0) {
		return OK;
	}

	char32_t *dst = _grow_for_append(count);
	if (!dst) {
		return ERR_OUT_OF_MEMORY;
	}
	// Second pass: pairs become one code point, every other unit is kept as it is.
	for (int64_t i = 0; i < end; i++) {
		const char32_t c = unit_at(i);
		if (is_lead_surrogate(c) && i + 1 < end) {
			const char32_t next = unit_at(i + 1);
			if (is_trail_surrogate(next)) {
				*dst++ = surrogate_pair_to_code_point(c, next);
				i++;
				continue;
			}
		}
		*dst++ = c;
	}
	return decode_error ? ERR_PARSE_ERROR : OK;
}

String String::parse_utf8(const char *p_utf8, int p_len) {
	String result;
	result.append_utf8(p_utf8, p_len);
	return result;
}

String String::parse_utf16(const char16_t *p_utf16, int p_len, bool p_default_little_endian) {
	String result;
	result.append_utf16(p_utf16, p_len, p_default_little_endian);
	return result;
}

// ---- Encoders

CharString String::ascii(bool p_allow_extended) const {
	const int len = length();
	CharString result;
	if (len == 0 || result.resize_uninitialized(int64_t(len) + 1) != OK) {
		return result;
	}
	const char32_t *src = get_data();
	char *dst = result.ptrw();
	const char32_t limit = p_allow_extended ? 0xff : 0x7f;
	for (int i = 0; i < len; i++) {
		const char32_t c = src[i];
		if (c <= limit) {
			dst[i] = char(uint8_t(c));
		} else {
			print_unicode_error(format_message("Invalid unicode codepoint (%x), cannot represent as ASCII/Latin-1", unsigned(c)));
			dst[i] = 0x20;
		}
	}
	dst[len] = 0;
	return result;
}

namespace {

// Bytes written for one code point by String::utf8 (values from 0x80000000 take the three
// bytes of U+FFFD).
ZN_INLINE int utf8_byte_count(char32_t p_char) {
	if (p_char <= 0x7f) {
		return 1;
	} else if (p_char <= 0x7ff) {
		return 2;
	} else if (p_char <= 0xffff) {
		return 3;
	} else if (p_char <= 0x1fffff) {
		return 4;
	} else if (p_char <= 0x3ffffff) {
		return 5;
	} else if (p_char <= 0x7fffffff) {
		return 6;
	}
	return 3;
}

} // namespace

CharString String::utf8(Vector<uint8_t> *r_ch_length_map) const {
	const int len = length();
	const char32_t *src = get_data();
	uint8_t *map = nullptr;
	if (r_ch_length_map) {
		r_ch_length_map->resize(len);
		map = r_ch_length_map->ptrw();
	}

	// First pass: the size of each code point and the total.
	int64_t total = 0;
	for (int i = 0; i < len; i++) {
		const char32_t c = src[i];
		const int bytes = utf8_byte_count(c);
		if (ZN_UNLIKELY(c > 0x1fffff)) {
			if (c > 0x7fffffff) {
				print_unicode_error(format_message("Invalid unicode codepoint (%x), cannot represent as UTF-8", unsigned(c)), true);
			} else {
				// Written in the old 5- and 6-byte forms, which no decoder here accepts.
				print_unicode_error(format_message("Invalid unicode codepoint (%x)", unsigned(c)));
			}
		}
		if (map) {
			map[i] = uint8_t(bytes);
		}
		total += bytes;
	}

	CharString result;
	if (total == 0 || result.resize_uninitialized(total + 1) != OK) {
		return result;
	}
	uint8_t *dst = reinterpret_cast<uint8_t *>(result.ptrw());
	auto continuation = [](char32_t p_char, int p_shift) -> uint8_t {
		return uint8_t(0x80 | ((p_char >> p_shift) & 0x3f));
	};
	for (int i = 0; i < len; i++) {
		const char32_t c = src[i];
		switch (utf8_byte_count(c)) {
			case 1:
				*dst++ = uint8_t(c);
				break;
			case 2:
				*dst++ = uint8_t(0xc0 | (c >> 6));
				*dst++ = continuation(c, 0);
				break;
			case 3:
				if (ZN_UNLIKELY(c > 0x7fffffff)) {
					print_unicode_error(format_message("Non scalar value (%x)", unsigned(c)), true);
					*dst++ = 0xef;
					*dst++ = 0xbf;
					*dst++ = 0xbd;
					break;
				}
				*dst++ = uint8_t(0xe0 | (c >> 12));
				*dst++ = continuation(c, 6);
				*dst++ = continuation(c, 0);
				break;
			case 4:
				*dst++ = uint8_t(0xf0 | (c >> 18));
				*dst++ = continuation(c, 12);
				*dst++ = continuation(c, 6);
				*dst++ = continuation(c, 0);
				break;
			case 5:
				*dst++ = uint8_t(0xf8 | (c >> 24));
				*dst++ = continuation(c, 18);
				*dst++ = continuation(c, 12);
				*dst++ = continuation(c, 6);
				*dst++ = continuation(c, 0);
				break;
			case 6:
				*dst++ = uint8_t(0xfc | (c >> 30));
				*dst++ = continuation(c, 24);
				*dst++ = continuation(c, 18);
				*dst++ = continuation(c, 12);
				*dst++ = continuation(c, 6);
				*dst++ = continuation(c, 0);
				break;
		}
	}
	*dst = 0;
	return result;
}

Char16String String::utf16() const {
	const int len = length();
	const char32_t *src = get_data();

	int64_t total = 0;
	for (int i = 0; i < len; i++) {
		const char32_t c = src[i];
		if (c <= 0xffff) {
			if (ZN_UNLIKELY(is_surrogate(c))) {
				print_unicode_error(format_message("Unpaired surrogate (%x)", unsigned(c)));
			}
			total += 1;
		} else if (c <= UNICODE_MAX_CODE_POINT) {
			total += 2;
		} else {
			print_unicode_error(format_message("Invalid unicode codepoint (%x), cannot represent as UTF-16", unsigned(c)), true);
			total += 1;
		}
	}

	Char16String result;
	if (total == 0 || result.resize_uninitialized(total + 1) != OK) {
		return result;
	}
	char16_t *dst = result.ptrw();
	for (int i = 0; i < len; i++) {
		const char32_t c = src[i];
		if (c <= 0xffff) {
			*dst++ = char16_t(c);
		} else if (c <= UNICODE_MAX_CODE_POINT) {
			*dst++ = char16_t((c >> 10) - 0x2840);
			*dst++ = char16_t((c & 0x3ff) | 0xdc00);
		} else {
			*dst++ = char16_t(UNICODE_REPLACEMENT_CHAR);
		}
	}
	*dst = 0;
	return result;
}

namespace {

Vector<uint8_t> bytes_to_buffer(const CharString &p_text) {
	Vector<uint8_t> result;
	const int len = p_text.length();
	if (len > 0 && result.resize(len) == OK) {
		memcpy(result.ptrw(), p_text.ptr(), size_t(len));
	}
	return result;
}

} // namespace

Vector<uint8_t> String::to_ascii_buffer() const {
	return bytes_to_buffer(ascii(false));
}

Vector<uint8_t> String::to_utf8_buffer() const {
	return bytes_to_buffer(utf8());
}

Vector<uint8_t> String::to_utf16_buffer() const {
	Vector<uint8_t> result;
	const Char16String text = utf16();
	const int len = text.length();
	if (len > 0 && result.resize(int64_t(len) * 2) == OK) {
		uint8_t *dst = result.ptrw();
		const char16_t *src = text.ptr();
		for (int i = 0; i < len; i++) {
			*dst++ = uint8_t(src[i] & 0xff);
			*dst++ = uint8_t(src[i] >> 8);
		}
	}
	return result;
}

Vector<uint8_t> String::to_multibyte_char_buffer(const String &p_encoding) const {
	OS *os = OS::get_singleton();
	CHECK_NULL_V_MSG(os, Vector<uint8_t>(), "Conversion failed: no operating-system layer.");
	return os->string_to_multibyte(p_encoding, *this);
}

Vector<uint8_t> String::to_utf32_buffer() const {
	Vector<uint8_t> result;
	const int len = length();
	if (len > 0 && result.resize(int64_t(len) * 4) == OK) {
		uint8_t *dst = result.ptrw();
		const char32_t *src = get_data();
		for (int i = 0; i < len; i++) {
			*dst++ = uint8_t(src[i] & 0xff);
			*dst++ = uint8_t((src[i] >> 8) & 0xff);
			*dst++ = uint8_t((src[i] >> 16) & 0xff);
			*dst++ = uint8_t(src[i] >> 24);
		}
	}
	return result;
}

// ---- Editing

String String::substr(int p_from, int p_chars) const {
	const int len = length();
	int64_t chars = p_chars == -1 ? int64_t(len) - p_from : p_chars;
	if (len == 0 || p_from < 0 || p_from >= len || chars <= 0) {
		return String();
	}
	if (p_from + chars > len) {
		chars = len - p_from;
	}
	if (p_from == 0 && chars >= len) {
		return *this;
	}
	String result;
	result.append_utf32_unchecked(get_data() + p_from, chars);
	return result;
}

String String::left(int p_len) const {
	const int len = length();
	int64_t count = p_len < 0 ? int64_t(len) + p_len : p_len;
	if (count <= 0) {
		return String();
	}
	if (count >= len) {
		return *this;
	}
	String result;
	result.append_utf32_unchecked(get_data(), count);
	return result;
}

String String::right(int p_len) const {
	const int len = length();
	int64_t count = p_len < 0 ? int64_t(len) + p_len : p_len;
	if (count <= 0) {
		return String();
	}
	if (count >= len) {
		return *this;
	}
	String result;
	result.append_utf32_unchecked(get_data() + len - count, count);
	return result;
}

String String::insert(int p_at_pos, const String &p_string) const {
	if (p_string.is_empty() || p_at_pos < 0) {
		return *this;
	}
	const int len = length();
	if (len == 0) {
		return p_string;
	}
	const int at = MIN(p_at_pos, len);
	const int add = p_string.length();
	String result;
	char32_t *dst = result._grow_for_append(int64_t(len) + add);
	if (!dst) {
		return *this;
	}
	memcpy(dst, get_data(), size_t(at) * sizeof(char32_t));
	memcpy(dst + at, p_string.get_data(), size_t(add) * sizeof(char32_t));
	memcpy(dst + at + add, get_data() + at, size_t(len - at) * sizeof(char32_t));
	return result;
}

String String::erase(int p_pos, int p_chars) const {
	CHECK_FAIL_V_MSG(p_pos < 0, String(), format_message("Invalid starting position for `String.erase()`: %d. Starting position must be positive or zero.", p_pos));
	CHECK_FAIL_V_MSG(p_chars < 0, String(), format_message("Invalid character count for `String.erase()`: %d. Character count must be positive or zero.", p_chars));
	const int64_t tail_from = MIN<int64_t>(int64_t(p_pos) + p_chars, length());
	return left(p_pos) + substr(int(tail_from));
}

namespace {

// Removes every code point of p_set from p_str; p_str itself (shared) when none occurs.
// The result gets room for len - 1 code points and the NUL, and is shrunk once at the end.
template <typename C>
String remove_set(const String &p_str, const C *p_set, int p_set_len) {
	const int len = p_str.length();
	const char32_t *src = p_str.get_data();
	int first = 0;
	while (first < len && !char_set_contains(p_set, p_set_len, src[first])) {
		first++;
	}
	if (first == len) {
		return p_str;
	}
	String result;
	if (result.resize_uninitialized(len) != OK) {
		return p_str;
	}
	char32_t *dst = result.ptrw();
	memcpy(dst, src, size_t(first) * sizeof(char32_t));
	int written = first;
	for (int i = first + 1; i < len; i++) {
		if (!char_set_contains(p_set, p_set_len, src[i])) {
			dst[written++] = src[i];
		}
	}
	if (written == 0) {
		return String();
	}
	dst[written] = 0;
	result.resize(written + 1);
	return result;
}

} // namespace

String String::remove_char(char32_t p_what) const {
	if (p_what == 0 || is_empty()) {
		return *this;
	}
	return remove_set(*this, &p_what, 1);
}


String String::remove_chars(const String &p_chars) const {
	const int set_len = p_chars.length();
	if (set_len == 0 || is_empty()) {
		return *this;
	}
	if (set_len == 1) {
		return remove_char(p_chars.get_data()[0]);
	}
	return remove_set(*this, p_chars.get_data(), set_len);
}

String String::remove_chars(const char *p_chars) const {
	const int set_len = p_chars ? cstring_length(p_chars) : 0;
	if (set_len == 0 || is_empty()) {
		return *this;
	}
	if (set_len == 1) {
		return remove_char(char32_t(uint8_t(p_chars[0])));
	}
	return remove_set(*this, p_chars, set_len);
}

String String::reverse() const {
	const int len = length();
	if (len <= 1) {
		return *this;
	}
	String result;
	char32_t *dst = result._grow_for_append(len);
	if (!dst) {
		return *this;
	}
	const char32_t *src = get_data();
	for (int i = 0; i < len; i++) {
		dst[i] = src[len - 1 - i];
	}
	return result;
}

// ---- Hashing

namespace {

// djb2 over units taken as unsigned values, up to p_len units or, with p_len < 0, the first zero.
template <typename H, typename C>
ZN_INLINE H djb2(const C *p_str, int64_t p_len) {
	H hashv = 5381;
	if (!p_str) {
		return hashv;
	}
	for (int64_t i = 0; p_len < 0 || i < p_len; i++) {
		const H c = H(std::make_unsigned_t<C>(p_str[i]));
		if (p_len < 0 && c == 0) {
			break;
		}
		hashv = ((hashv << 5) + hashv) + c; // hash * 33 + c
	}
	return hashv;
}

} // namespace

uint32_t String::hash() const {
	return djb2<uint32_t>(get_data(), -1);
}

uint64_t String::hash64() const {
	return djb2<uint64_t>(get_data(), -1);
}

uint32_t String::hash(const char *p_cstr) {
	return djb2<uint32_t>(p_cstr, -1);
}

uint32_t String::hash(const char *p_cstr, int p_len) {
	return djb2<uint32_t>(p_cstr, MAX(p_len, 0));
}

uint32_t String::hash(const char32_t *p_str) {
	return djb2<uint32_t>(p_str, -1);
}

uint32_t String::hash(const char32_t *p_str, int p_len) {
	return djb2<uint32_t>(p_str, MAX(p_len, 0));
}

// ---- Digests

namespace {

typedef Error (*DigestFunc)(const uint8_t *, size_t, unsigned char *);

// The digest of the UTF-8 form; the routine's status is not examined (it fails only on misuse).
struct Digest {
	unsigned char bytes[CryptoCore::SHA256_SIZE];
	int size;
};

Digest digest_of(const String &p_str, DigestFunc p_digest, int p_size) {
	const CharString text = p_str.utf8();
	Digest digest = {};
	digest.size = p_size;
	p_digest(reinterpret_cast<const uint8_t *>(text.get_data()), size_t(text.length()), digest.bytes);
	return digest;
}

Vector<uint8_t> digest_bytes(const String &p_str, DigestFunc p_digest, int p_size) {
	const Digest digest = digest_of(p_str, p_digest, p_size);
	Vector<uint8_t> result;
	if (result.resize(digest.size) == OK) {
		memcpy(result.ptrw(), digest.bytes, size_t(digest.size));
	}
	return result;
}

String digest_text(const String &p_str, DigestFunc p_digest, int p_size) {
	const Digest digest = digest_of(p_str, p_digest, p_size);
	return String::hex_encode_buffer(digest.bytes, digest.size);
}

} // namespace

Vector<uint8_t> String::md5_buffer() const {
	return digest_bytes(*this, CryptoCore::md5, CryptoCore::MD5_SIZE);
}

Vector<uint8_t> String::sha1_buffer() const {
	return digest_bytes(*this, CryptoCore::sha1, CryptoCore::SHA1_SIZE);
}

Vector<uint8_t> String::sha256_buffer() const {
	return digest_bytes(*this, CryptoCore::sha256, CryptoCore::SHA256_SIZE);
}

String String::md5_text() const {
	return digest_text(*this, CryptoCore::md5, CryptoCore::MD5_SIZE);
}

String String::sha1_text() const {
	return digest_text(*this, CryptoCore::sha1, CryptoCore::SHA1_SIZE);
}

String String::sha256_text() const {
	return digest_text(*this, CryptoCore::sha256, CryptoCore::SHA256_SIZE);
}

String String::md5(const uint8_t *p_md5) {
	return String::hex_encode_buffer(p_md5, CryptoCore::MD5_SIZE);
}
