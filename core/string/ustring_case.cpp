// String comparisons (plain, case-insensitive, natural and file-list order), whole-string case
// conversion and the naming-style conversions. Every case-insensitive step goes one code point
// at a time through the simple mappings of char_case.h.
#include "core/string/ustring.h"

#include "core/string/char_case.h"
#include "core/string/char_utils.h"

namespace {

char32_t identity_char(char32_t p_char) {
	return p_char;
}

// Walks two NUL-terminated texts in step, comparing the mapped code points as unsigned values;
// a text that ends first (the empty text included) orders first.
template <char32_t (*MAP)(char32_t)>
signed char compare_mapped(const char32_t *p_this, const char32_t *p_that) {
	while (true) {
		if (*p_that == 0) {
			return *p_this == 0 ? 0 : 1;
		}
		if (*p_this == 0) {
			return -1;
		}
		const char32_t a = MAP(*p_this);
		const char32_t b = MAP(*p_that);
		if (a < b) {
			return -1;
		}
		if (a > b) {
			return 1;
		}
		p_this++;
		p_that++;
	}
}

// Natural order from the given positions. Runs of ASCII digits compare by value without being
// converted to numbers: leading zeros are skipped, then the longer run is the greater number,
// then the first differing digit decides. A digit orders before any other character.
template <char32_t (*MAP)(char32_t)>
signed char compare_natural(const char32_t *p_this, const char32_t *p_that) {
	// Names beginning with dots order before the others. A text made only of dots meets its
	// equal as 0 (both ends reached together) rather than as greater.
	while (*p_this == '.') {
		if (*p_that != '.') {
			return -1;
		}
		p_that++;
		p_this++;
		if (*p_that == 0) {
			return *p_this == 0 ? 0 : 1;
		}
		if (*p_this == 0) {
			return -1;
		}
	}
	if (*p_that == '.') {
		return 1;
	}

	if (*p_this == 0) {
		return *p_that == 0 ? 0 : -1;
	}

	while (*p_this) {
		if (*p_that == 0) {
			return 1;
		}
		if (is_ascii_digit(*p_this)) {
			if (!is_ascii_digit(*p_that)) {
				return -1;
			}
			while (*p_this == '0') {
				p_this++;
			}
			while (*p_that == '0') {
				p_that++;
			}
			const char32_t *this_end = p_this;
			while (is_ascii_digit(*this_end)) {
				this_end++;
			}
			const char32_t *that_end = p_that;
			while (is_ascii_digit(*that_end)) {
				that_end++;
			}
			const ptrdiff_t this_digits = this_end - p_this;
			const ptrdiff_t that_digits = that_end - p_that;
			if (this_digits != that_digits) {
				return this_digits < that_digits ? -1 : 1;
			}
			for (; p_this < this_end; p_this++, p_that++) {
				if (*p_this != *p_that) {
					return *p_this < *p_that ? -1 : 1;
				}
			}
			continue;
		}
		if (is_ascii_digit(*p_that)) {
			return 1;
		}
		const char32_t a = MAP(*p_this);
		const char32_t b = MAP(*p_that);
		if (a < b) {
			return -1;
		}
		if (a > b) {
			return 1;
		}
		p_this++;
		p_that++;
	}
	return *p_that == 0 ? 0 : -1;
}

// File-list order: leading underscores are matched first ('.' < '_' < anything else), then
// the natural order takes over from the positions reached.
template <char32_t (*MAP)(char32_t)>
signed char compare_file_names(const char32_t *p_this, const char32_t *p_that) {
	while (*p_this == '_') {
		if (*p_that == 0) {
			break;
		}
		if (*p_that != '_') {
			return *p_that == '.' ? 1 : -1;
		}
		p_this++;
		p_that++;
	}
	if (*p_this != 0 && *p_that == '_') {
		return *p_this == '.' ? -1 : 1;
	}
	return compare_natural<MAP>(p_this, p_that);
}

// Separators between words of a compound name: whitespace, '_', '-', hyphen and non-breaking
// hyphen.
bool is_word_separator(char32_t p_char) {
	switch (p_char) {
		case 0x0009:
		case 0x000A:
		case 0x000B:
		case 0x000C:
		case 0x000D:
		case 0x0020:
		case 0x0085:
		case 0x00A0:
		case 0x1680:
		case 0x2028:
		case 0x2029:
		case 0x202F:
		case 0x205F:
		case 0x3000:
		case '_':
		case '-':
		case 0x2010:
		case 0x2011:
			return true;
		default:
			return p_char >= 0x2000 && p_char <= 0x200B;
	}
}

// A new String of the same length holding p_map of every code point; an empty one is
// returned as it is (shared).
String map_code_points(const String &p_src, char32_t (*p_map)(char32_t)) {
	if (p_src.is_empty()) {
		return p_src;
	}
	const int len = p_src.length();
	String result;
	if (result.resize_uninitialized(int64_t(len) + 1) != OK) {
		return String(); // The buffer has reported the failed allocation.
	}
	const char32_t *src = p_src.get_data();
	char32_t *dst = result.ptrw();
	for (int i = 0; i < len; i++) {
		dst[i] = p_map(src[i]);
	}
	dst[len] = 0;
	return result;
}

// The separated words with every space turned into p_with (in place: the words are a fresh
// String, or the shared empty receiver, which has nothing to replace).
String replace_spaces(String p_words, char32_t p_with) {
	const int len = p_words.length();
	char32_t *dst = len > 0 ? p_words.ptrw() : nullptr;
	for (int i = 0; i < len; i++) {
		if (dst[i] == U' ') {
			dst[i] = p_with;
		}
	}
	return p_words;
}

struct CharFacts {
	bool upper = false;
	bool lower = false;
	bool digit = false;

	explicit CharFacts(char32_t p_char) :
			upper(is_unicode_upper_case(p_char)), lower(is_unicode_lower_case(p_char)), digit(is_ascii_digit(p_char)) {}
};

} // namespace

char32_t String::char_uppercase(char32_t p_char) {
	return unicode_to_upper(p_char);
}

char32_t String::char_lowercase(char32_t p_char) {
	return unicode_to_lower(p_char);
}

signed char String::casecmp_to(const String &p_str) const {
	return compare_mapped<identity_char>(get_data(), p_str.get_data());
}

signed char String::nocasecmp_to(const String &p_str) const {
	return compare_mapped<unicode_to_upper>(get_data(), p_str.get_data());
}

signed char String::naturalcasecmp_to(const String &p_str) const {
	return compare_natural<identity_char>(get_data(), p_str.get_data());
}

signed char String::naturalnocasecmp_to(const String &p_str) const {
	return compare_natural<unicode_to_upper>(get_data(), p_str.get_data());
}

signed char String::filecasecmp_to(const String &p_str) const {
	return compare_file_names<identity_char>(get_data(), p_str.get_data());
}

signed char String::filenocasecmp_to(const String &p_str) const {
	return compare_file_names<unicode_to_upper>(get_data(), p_str.get_data());
}

String String::to_upper() const {
	return map_code_points(*this, unicode_to_upper);
}

String String::to_lower() const {
	return map_code_points(*this, unicode_to_lower);
}

bool String::_equal_ignoring_case(const char32_t *p_a, const char32_t *p_b, int p_count) {
	return unicode_equal_ignoring_case(p_a, p_b, p_count);
}

bool String::_equal_ignoring_case(const char32_t *p_a, const char *p_b, int p_count) {
	return unicode_equal_ignoring_case(p_a, p_b, p_count);
}

// Word boundaries: aB | B; HTMLParser | P; 2Dx | D; 2abc | a; abc2 | 2. One space goes in at
// each boundary; separator characters become spaces (runs are kept, not merged); the whole
// result is lower-case. The length is counted first so that the result is allocated once.
String String::_separate_compound_words() const {
	if (is_empty()) {
		return *this;
	}
	const int len = length();
	const char32_t *src = get_data();

	auto is_boundary = [src, len](int p_index, const CharFacts &p_prev, const CharFacts &p_cur) {
		const bool next_lower = p_index + 1 < len && is_unicode_lower_case(src[p_index + 1]);
		return (p_prev.lower && p_cur.upper) ||
				((p_prev.upper || p_prev.digit) && p_cur.upper && next_lower) ||
				(p_prev.digit && p_cur.lower && next_lower) ||
				((p_prev.upper || p_prev.lower) && p_cur.digit);
	};

	int boundaries = 0;
	{
		CharFacts prev(src[0]);
		for (int i = 1; i < len; i++) {
			const CharFacts cur(src[i]);
			if (is_boundary(i, prev, cur)) {
				boundaries++;
			}
			prev = cur;
		}
	}

	String result;
	if (result.resize_uninitialized(int64_t(len) + boundaries + 1) != OK) {
		return String(); // The buffer has reported the failed allocation.
	}
	char32_t *dst = result.ptrw();
	auto put = [&dst](char32_t p_char) {
		*dst++ = is_word_separator(p_char) ? U' ' : unicode_to_lower(p_char);
	};
	CharFacts prev(src[0]);
	put(src[0]);
	for (int i = 1; i < len; i++) {
		const CharFacts cur(src[i]);
		if (is_boundary(i, prev, cur)) {
			*dst++ = U' ';
		}
		put(src[i]);
		prev = cur;
	}
	*dst = 0;
	return result;
}

// The separated words, stripped of characters up to 32 at both ends and cut at each space;
// empty pieces are skipped. Every piece's first character is upper-cased, except the first
// piece's when p_first_upper is false (it is lower-cased instead). With p_separate the pieces
// are joined by single spaces.
String String::_join_words(bool p_first_upper, bool p_separate) const {
	const String words = _separate_compound_words();
	const char32_t *src = words.get_data();
	int begin = 0;
	int end = words.length();
	while (begin < end && src[begin] <= 32) {
		begin++;
	}
	while (end > begin && src[end - 1] <= 32) {
		end--;
	}
	// A NUL inside the text ends the last piece, as a C-style walk over the pieces would.
	for (int i = begin; i < end; i++) {
		if (src[i] == 0) {
			end = i;
			break;
		}
	}
	if (begin == end) {
		return String();
	}

	// Pieces are never longer together than the stripped text.
	String result;
	if (result.resize_uninitialized(int64_t(end - begin) + 1) != OK) {
		return String(); // The buffer has reported the failed allocation.
	}
	char32_t *dst = result.ptrw();
	char32_t *const dst_begin = dst;
	bool first_piece = true;
	int i = begin;
	while (i < end) {
		if (src[i] == U' ') {
			i++;
			continue;
		}
		if (p_separate && !first_piece) {
			*dst++ = U' ';
		}
		const bool upper = p_first_upper || !first_piece;
		*dst++ = upper ? unicode_to_upper(src[i]) : unicode_to_lower(src[i]);
		i++;
		while (i < end && src[i] != U' ') {
			*dst++ = src[i++];
		}
		first_piece = false;
	}
	const int64_t written = dst - dst_begin;
	*dst = 0;
	result.resize(written + 1);
	return result;
}

String String::capitalize() const {
	return _join_words(true, true);
}

String String::to_camel_case() const {
	return _join_words(false, false);
}

String String::to_pascal_case() const {
	return _join_words(true, false);
}

String String::to_snake_case() const {
	return replace_spaces(_separate_compound_words(), U'_');
}

String String::to_kebab_case() const {
	return replace_spaces(_separate_compound_words(), U'-');
}
