// String queries that never change the receiver: substring and character search in both
// directions, counting, prefix/suffix/subsequence tests, wildcard matching and the bigram
// similarity score. Searches keep no tables and allocate nothing.
#include "core/string/ustring.h"

#include "core/errors/error_macros.h"
#include "core/string/char_case.h"
#include "core/string/char_utils.h"
#include "core/templates/vector.h"

#include <climits>
#include <cstring>
#include <type_traits>

namespace {

// Keys are short as a rule: an inline loop beats a call to memcmp for each candidate.
template <typename C>
ZN_INLINE bool equal_exact(const char32_t *p_text, const C *p_key, int p_count) {
	for (int i = 0; i < p_count; i++) {
		if (p_text[i] != unit_code_point(p_key[i])) {
			return false;
		}
	}
	return true;
}

template <typename C>
ZN_INLINE bool equal_nocase(const char32_t *p_text, const C *p_key, int p_count) {
	return unicode_equal_ignoring_case(p_text, p_key, p_count);
}

// Turns a key search's start into the first position to try, or -1 when none is in range:
// a negative start counts from the end (-1 is the last position where the key fits).
ZN_INLINE int64_t key_search_start(int p_from, int p_len, int p_key_len) {
	int64_t from = p_from;
	if (from < 0) {
		from += int64_t(p_len) - p_key_len + 1;
		if (from < 0) {
			return -1;
		}
	}
	if (from > int64_t(p_len) - p_key_len) {
		return -1;
	}
	return from;
}

// The same for a single character: a negative start counts from the end (-1 is the last
// character); an empty text or a start at or past its end gives -1.
ZN_INLINE int char_search_start(int p_from, int p_len) {
	const int64_t from = p_from < 0 ? int64_t(p_from) + p_len : p_from;
	return p_len == 0 || from < 0 || from >= p_len ? -1 : int(from);
}

// First position in [p_from, p_len - p_key_len] where the key matches; p_key_len > 0.
template <typename C>
int scan_forward(const char32_t *p_text, int p_len, const C *p_key, int p_key_len, int p_from) {
	const char32_t first = unit_code_point(p_key[0]);
	const int last = p_len - p_key_len;
	if (p_key_len == 1) {
		for (int i = p_from; i <= last; i++) {
			if (p_text[i] == first) {
				return i;
			}
		}
		return -1;
	}
	// The second character is checked inline too: candidates that share only the first one are
	// common in natural text, and a block comparison call for each of them costs more.
	const char32_t second = unit_code_point(p_key[1]);
	for (int i = p_from; i <= last; i++) {
		if (p_text[i] == first && p_text[i + 1] == second && equal_exact(p_text + i + 2, p_key + 2, p_key_len - 2)) {
			return i;
		}
	}
	return -1;
}

template <typename C>
int scan_forward_nocase(const char32_t *p_text, int p_len, const C *p_key, int p_key_len, int p_from) {
	const int last = p_len - p_key_len;
	for (int i = p_from; i <= last; i++) {
		if (equal_nocase(p_text + i, p_key, p_key_len)) {
			return i;
		}
	}
	return -1;
}

// Last position at or before p_from where the key matches; p_from + p_key_len <= length.
template <typename C>
int scan_backward(const char32_t *p_text, const C *p_key, int p_key_len, int p_from) {
	const char32_t first = unit_code_point(p_key[0]);
	for (int i = p_from; i >= 0; i--) {
		if (p_text[i] == first && equal_exact(p_text + i + 1, p_key + 1, p_key_len - 1)) {
			return i;
		}
	}
	return -1;
}

template <typename C>
int scan_backward_nocase(const char32_t *p_text, const C *p_key, int p_key_len, int p_from) {
	for (int i = p_from; i >= 0; i--) {
		if (equal_nocase(p_text + i, p_key, p_key_len)) {
			return i;
		}
	}
	return -1;
}

template <typename C>
int find_common(const String &p_this, const C *p_key, int p_key_len, int p_from, bool p_nocase) {
	const int len = p_this.length();
	const int64_t from = key_search_start(p_from, len, p_key_len);
	if (from < 0 || p_key_len == 0) {
		return -1;
	}
	if (p_nocase) {
		return scan_forward_nocase(p_this.get_data(), len, p_key, p_key_len, int(from));
	}
	return scan_forward(p_this.get_data(), len, p_key, p_key_len, int(from));
}

template <typename C>
int rfind_common(const String &p_this, const C *p_key, int p_key_len, int p_from, bool p_nocase) {
	const int64_t from = key_search_start(p_from, p_this.length(), p_key_len);
	if (from < 0 || p_key_len == 0) {
		return -1;
	}
	if (p_nocase) {
		return scan_backward_nocase(p_this.get_data(), p_key, p_key_len, int(from));
	}
	return scan_backward(p_this.get_data(), p_key, p_key_len, int(from));
}

// Non-overlapping matches inside the range [p_from, p_to) (p_to = 0: the end), searched left to
// right; the range is read in place rather than copied.
template <typename C>
int count_common(const String &p_this, const C *p_key, int p_key_len, int p_from, int p_to, bool p_nocase) {
	const int len = p_this.length();
	if (p_key_len == 0 || len < p_key_len || p_from < 0 || p_to < 0) {
		return 0;
	}
	int to = p_to;
	if (to == 0) {
		to = len;
	} else if (p_from >= to) {
		return 0;
	}
	to = MIN(to, len);
	if (p_from >= to) {
		return 0;
	}
	const char32_t *text = p_this.get_data() + p_from;
	const int range = to - p_from;
	int found = 0;
	int at = 0;
	while (at <= range - p_key_len) {
		const int pos = p_nocase ? scan_forward_nocase(text, range, p_key, p_key_len, at) : scan_forward(text, range, p_key, p_key_len, at);
		if (pos < 0) {
			break;
		}
		found++;
		at = pos + p_key_len;
	}
	return found;
}

template <bool (*EQUAL)(char32_t, char32_t)>
bool is_subsequence(const String &p_this, const String &p_text) {
	const int len = p_this.length();
	if (len == 0) {
		return true;
	}
	const int text_len = p_text.length();
	if (len > text_len) {
		return false;
	}
	const char32_t *src = p_this.get_data();
	const char32_t *text = p_text.get_data();
	int at = 0;
	for (int i = 0; i < text_len; i++) {
		if (EQUAL(src[at], text[i])) {
			at++;
			if (at == len) {
				return true;
			}
		}
	}
	return false;
}

ZN_INLINE bool same_char(char32_t p_a, char32_t p_b) {
	return p_a == p_b;
}

ZN_INLINE bool same_char_lower(char32_t p_a, char32_t p_b) {
	return p_a == p_b || unicode_to_lower(p_a) == unicode_to_lower(p_b);
}

ZN_INLINE bool same_char_upper(char32_t p_a, char32_t p_b) {
	return p_a == p_b || unicode_to_upper(p_a) == unicode_to_upper(p_b);
}

// Wildcard match of the whole text against the whole pattern. '*' matches any run, '?' one
// character other than '.', anything else itself (through EQUAL).
//
// Rather than recursing at every star, this keeps only the most recent star: when the text
// after it fails, that star swallows one more character and the rest is retried. Going back to
// an earlier star is never needed: every pattern element other than '*' matches exactly one
// character, so if the part after the latest star can be matched starting somewhere, the
// earliest such start leaves the most text for what follows, and the later star can absorb any
// gap. The result is the same as the recursive definition, with O(1) stack and at most
// length() * pattern length steps.
template <bool (*EQUAL)(char32_t, char32_t)>
bool wildcard_match(const String &p_text, const String &p_pattern) {
	const int text_len = p_text.length();
	const int pattern_len = p_pattern.length();
	if (text_len == 0 || pattern_len == 0) {
		return false;
	}
	const char32_t *text = p_text.get_data();
	const char32_t *pattern = p_pattern.get_data();

	int t = 0;
	int p = 0;
	int star = -1; // Position of the latest '*' seen, -1 before the first one.
	int star_text = 0; // Text position the latest star's run currently ends at.
	while (t < text_len) {
		if (p < pattern_len) {
			const char32_t pc = pattern[p];
			if (pc == '*') {
				star = p++;
				star_text = t;
				continue;
			}
			if (pc == '?' ? text[t] != '.' : EQUAL(pc, text[t])) {
				p++;
				t++;
				continue;
			}
		}
		if (star < 0) {
			return false;
		}
		// Let the latest star swallow one more character and retry what follows it.
		p = star + 1;
		t = ++star_text;
	}
	while (p < pattern_len && pattern[p] == '*') {
		p++;
	}
	return p == pattern_len;
}

} // namespace

int String::find(const String &p_str, int p_from) const {
	return find_common(*this, p_str.get_data(), p_str.length(), p_from, false);
}

int String::find(const char *p_str, int p_from) const {
	CHECK_NULL_V(p_str, -1);
	return find_common(*this, p_str, cstring_length(p_str), p_from, false);
}

int String::find_char(char32_t p_char, int p_from) const {
	const int len = length();
	const int from = char_search_start(p_from, len);
	if (from < 0) {
		return -1;
	}
	const char32_t *src = get_data();
	for (int i = from; i < len; i++) {
		if (src[i] == p_char) {
			return i;
		}
	}
	return -1;
}

int String::findn(const String &p_str, int p_from) const {
	return find_common(*this, p_str.get_data(), p_str.length(), p_from, true);
}

int String::findn(const char *p_str, int p_from) const {
	CHECK_NULL_V(p_str, -1);
	return find_common(*this, p_str, cstring_length(p_str), p_from, true);
}

int String::rfind(const String &p_str, int p_from) const {
	return rfind_common(*this, p_str.get_data(), p_str.length(), p_from, false);
}

int String::rfind(const char *p_str, int p_from) const {
	CHECK_NULL_V(p_str, -1);
	return rfind_common(*this, p_str, cstring_length(p_str), p_from, false);
}

int String::rfind_char(char32_t p_char, int p_from) const {
	const int from = char_search_start(p_from, length());
	if (from < 0) {
		return -1;
	}
	const char32_t *src = get_data();
	for (int i = from; i >= 0; i--) {
		if (src[i] == p_char) {
			return i;
		}
	}
	return -1;
}

int String::rfindn(const String &p_str, int p_from) const {
	return rfind_common(*this, p_str.get_data(), p_str.length(), p_from, true);
}

int String::rfindn(const char *p_str, int p_from) const {
	CHECK_NULL_V(p_str, -1);
	return rfind_common(*this, p_str, cstring_length(p_str), p_from, true);
}

int String::find_any(const Vector<String> &p_keys, int p_from, int *r_key) const {
	const int len = length();
	const int key_count = int(p_keys.size());
	if (p_from < 0 || key_count == 0 || len == 0) {
		return -1;
	}
	const char32_t *src = get_data();
	const String *keys = p_keys.ptr();
	for (int i = p_from; i < len; i++) {
		for (int k = 0; k < key_count; k++) {
			const int key_len = keys[k].length();
			if (key_len > len - i) {
				continue;
			}
			if (key_len == 0 || equal_exact(src + i, keys[k].get_data(), key_len)) {
				if (r_key) {
					*r_key = k;
				}
				return i;
			}
		}
	}
	return -1;
}

int String::count(const String &p_string, int p_from, int p_to) const {
	return count_common(*this, p_string.get_data(), p_string.length(), p_from, p_to, false);
}

int String::count(const char *p_string, int p_from, int p_to) const {
	CHECK_NULL_V(p_string, 0);
	return count_common(*this, p_string, cstring_length(p_string), p_from, p_to, false);
}

int String::countn(const String &p_string, int p_from, int p_to) const {
	return count_common(*this, p_string.get_data(), p_string.length(), p_from, p_to, true);
}

int String::countn(const char *p_string, int p_from, int p_to) const {
	CHECK_NULL_V(p_string, 0);
	return count_common(*this, p_string, cstring_length(p_string), p_from, p_to, true);
}

bool String::begins_with(const String &p_prefix) const {
	const int prefix_len = p_prefix.length();
	if (prefix_len > length()) {
		return false;
	}
	return prefix_len == 0 || equal_exact(get_data(), p_prefix.get_data(), prefix_len);
}

bool String::begins_with(const char *p_prefix) const {
	if (!p_prefix) {
		return false;
	}
	const char32_t *src = get_data();
	const int len = length();
	int i = 0;
	while (p_prefix[i] != 0 && i < len) {
		if (src[i] != unit_code_point(p_prefix[i])) {
			return false;
		}
		i++;
	}
	return p_prefix[i] == 0;
}

bool String::ends_with(const String &p_suffix) const {
	const int len = length();
	const int suffix_len = p_suffix.length();
	if (suffix_len > len) {
		return false;
	}
	return suffix_len == 0 || equal_exact(get_data() + len - suffix_len, p_suffix.get_data(), suffix_len);
}

bool String::ends_with(const char *p_suffix) const {
	if (!p_suffix) {
		return false;
	}
	const int len = length();
	const int suffix_len = cstring_length(p_suffix);
	if (suffix_len > len) {
		return false;
	}
	return suffix_len == 0 || equal_exact(get_data() + len - suffix_len, p_suffix, suffix_len);
}

bool String::is_subsequence_of(const String &p_text) const {
	return is_subsequence<same_char>(*this, p_text);
}

bool String::is_subsequence_ofn(const String &p_text) const {
	return is_subsequence<same_char_lower>(*this, p_text);
}

bool String::match(const String &p_pattern) const {
	return wildcard_match<same_char>(*this, p_pattern);
}

bool String::matchn(const String &p_pattern) const {
	return wildcard_match<same_char_upper>(*this, p_pattern);
}

float String::similarity(const String &p_other) const {
	if (*this == p_other) {
		return 1.0f;
	}
	const int len = length();
	const int other_len = p_other.length();
	if (len < 2 || other_len < 2) {
		return 0.0f;
	}
	const int pairs = len - 1;
	const int other_pairs = other_len - 1;
	const char32_t *src = get_data();
	const char32_t *other = p_other.get_data();
	int shared = 0;
	for (int i = 0; i < pairs; i++) {
		for (int j = 0; j < other_pairs; j++) {
			if (src[i] == other[j] && src[i + 1] == other[j + 1]) {
				shared++;
				break;
			}
		}
	}
	// In 32-bit floating point throughout; int64 for the sum of two int counts.
	return (float(shared) * 2.0f) / float(int64_t(pairs) + other_pairs);
}

Vector<String> String::bigrams() const {
	Vector<String> result;
	const int len = length();
	if (len < 2) {
		return result;
	}
	if (result.resize(len - 1) != OK) {
		return Vector<String>(); // The buffer has reported the failed allocation.
	}
	String *dst = result.ptrw();
	for (int i = 0; i < len - 1; i++) {
		dst[i] = substr(i, 2);
	}
	return result;
}

bool String::is_quoted() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	const char32_t first = get_data()[0];
	return (first == '"' || first == '\'') && get_data()[len - 1] == first;
}
