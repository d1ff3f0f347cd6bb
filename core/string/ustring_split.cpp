// String operations that cut, join, strip, replace and indent text. Each returns a new value;
// when nothing would change, the receiver itself is returned (sharing its block), and results
// that are built are sized first and allocated once.
#include "core/string/ustring.h"

#include "core/errors/error_macros.h"
#include "core/string/built_in_strtod.h"
#include "core/string/char_utils.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"

#include <climits>
#include <cstring>
#include <type_traits>

namespace {

ZN_INLINE int length_of(const String &p_key) {
	return p_key.length();
}

ZN_INLINE int length_of(const char *p_key) {
	return cstring_length(p_key);
}

ZN_INLINE char32_t first_code_point(const String &p_key) {
	return p_key.get_data()[0];
}

ZN_INLINE char32_t first_code_point(const char *p_key) {
	return unit_code_point(p_key[0]);
}

// Walks the pieces split_common cuts, in order, handing each to p_piece as (from, count). K is
// String or const char *. A one-character separator (the common case) is scanned for in place;
// longer ones go through the receiver's own find.
template <typename K, typename F>
void for_each_split_piece(const String &p_this, const K &p_splitter, bool p_allow_empty, int p_maxsplit, F &&p_piece) {
	const int len = p_this.length();
	const char32_t *src = p_this.get_data();
	const int splitter_len = length_of(p_splitter);
	const char32_t single = splitter_len == 1 ? first_code_point(p_splitter) : 0;
	int64_t pieces = 0;
	int from = 0;
	while (true) {
		int end;
		if (splitter_len == 0) {
			end = from + 1; // The text falls into single characters.
		} else if (splitter_len == 1) {
			end = from;
			while (end < len && src[end] != single) {
				end++;
			}
		} else {
			end = p_this.find(p_splitter, from);
			if (end < 0) {
				end = len;
			}
		}
		if (p_allow_empty || from < end) {
			if (p_maxsplit > 0 && pieces >= p_maxsplit) {
				// The limit is reached: the rest goes in whole, separators and all.
				p_piece(from, len - from);
				break;
			}
			p_piece(from, end - from);
			pieces++;
		}
		if (end == len) {
			break;
		}
		from = end + splitter_len;
	}
}

// At least as many pieces as split_common cuts, found without building any: its result is
// allocated once at this size and trimmed to the pieces actually cut.
template <typename K>
int64_t split_piece_bound(const String &p_this, const K &p_splitter, int p_maxsplit) {
	const int len = p_this.length();
	const int splitter_len = length_of(p_splitter);
	int64_t bound = len;
	if (splitter_len > 0) {
		// Every separator found starts with its first character, and separators never overlap:
		// each ends one piece. Empty pieces, when dropped, only make the count smaller.
		const char32_t first = first_code_point(p_splitter);
		const char32_t *src = p_this.get_data();
		int64_t found = 0;
		for (int i = 0; i < len; i++) {
			found += src[i] == first;
		}
		bound = MIN(found, int64_t(len / splitter_len)) + 1;
	}
	return p_maxsplit > 0 ? MIN(bound, int64_t(p_maxsplit) + 1) : bound;
}

// Split texts repeat their pieces (words, fields, tokens): a short piece already cut is handed
// out again, sharing its block, instead of a new block being allocated and filled. The pieces
// are found in a direct-mapped table keyed by a hash of their text; a newer piece takes the slot
// of an older one. Texts are copy-on-write, so the sharing cannot be seen through the values.
// A piece that is not in the table costs a hash and a store more than a plain cut, so a text
// whose pieces seldom repeat turns the table off after a trial window.
class SplitPieceTable {
	// Longer pieces (lines, paragraphs) seldom repeat, and hashing them costs more.
	static constexpr int MAX_SHARED_LENGTH = 32;
	static constexpr int64_t MAX_SLOTS = 4096;
	// Trial windows: a short first one turns the table off early for a text without repeats; the
	// following ones keep it only where a third of the pieces repeat (a repeat saves about twice
	// what a miss costs).
	static constexpr int FIRST_WINDOW = 64;
	static constexpr int FIRST_WINDOW_MIN_REPEATS = FIRST_WINDOW / 8;
	static constexpr int WINDOW = 256;
	static constexpr int WINDOW_MIN_REPEATS = WINDOW / 3;

	struct Slot {
		uint32_t hash = 0;
		String piece;
	};
	LocalVector<Slot> slots;
	uint32_t mask = 0;
	int window_size = FIRST_WINDOW;
	int window_min_repeats = FIRST_WINDOW_MIN_REPEATS;
	int window_lookups = 0;
	int window_repeats = 0;

	// Ends a trial window: too few repeats turn the table off for the rest of the split.
	void _end_window() {
		if (window_repeats < window_min_repeats) {
			slots.reset();
		}
		window_size = WINDOW;
		window_min_repeats = WINDOW_MIN_REPEATS;
		window_lookups = 0;
		window_repeats = 0;
	}

public:
	// A table for about p_pieces pieces; none (every piece cut on its own) for a few.
	explicit SplitPieceTable(int64_t p_pieces) {
		if (p_pieces < FIRST_WINDOW) {
			return;
		}
		uint32_t count = FIRST_WINDOW;
		while (int64_t(count) < p_pieces && int64_t(count) < MAX_SLOTS) {
			count <<= 1;
		}
		slots.resize(count);
		mask = count - 1;
	}

	String cut(const String &p_text, int p_from, int p_count) {
		if (slots.is_empty() || p_count <= 0 || p_count > MAX_SHARED_LENGTH) {
			return p_text.substr(p_from, p_count);
		}
		const char32_t *src = p_text.get_data() + p_from;
		// The text's own hash (that of String::hash), computed in place.
		uint32_t hash = 5381;
		for (int i = 0; i < p_count; i++) {
			hash = ((hash << 5) + hash) + uint32_t(src[i]);
		}
		if (ZN_UNLIKELY(++window_lookups == window_size)) {
			_end_window();
			if (slots.is_empty()) {
				return p_text.substr(p_from, p_count);
			}
		}
		Slot &slot = slots[(hash ^ (hash >> 15)) & mask];
		if (slot.hash == hash && slot.piece.length() == p_count) {
			const char32_t *known = slot.piece.get_data();
			int i = 0;
			while (i < p_count && known[i] == src[i]) {
				i++;
			}
			if (i == p_count) {
				window_repeats++;
				return slot.piece;
			}
		}
		slot.hash = hash;
		slot.piece = p_text.substr(p_from, p_count);
		return slot.piece;
	}
};

template <typename K>
Vector<String> split_common(const String &p_this, const K &p_splitter, bool p_allow_empty, int p_maxsplit) {
	Vector<String> result;
	if (p_this.is_empty()) {
		if (p_allow_empty) {
			result.push_back(String());
		}
		return result;
	}
	// A short text, or one with a few pieces, has them appended as they come: cheaper than
	// counting, sizing and trimming the result.
	const int64_t bound = p_this.length() <= 32 ? 0 : split_piece_bound(p_this, p_splitter, p_maxsplit);
	if (bound <= 4) {
		for_each_split_piece(p_this, p_splitter, p_allow_empty, p_maxsplit, [&](int p_from, int p_count) {
			result.push_back(p_this.substr(p_from, p_count));
		});
		return result;
	}
	if (result.resize(bound) != OK) {
		return result; // No piece, or the allocation failed (reported by the buffer).
	}
	String *pieces = result.ptrw();
	SplitPieceTable table(bound);
	int64_t count = 0;
	for_each_split_piece(p_this, p_splitter, p_allow_empty, p_maxsplit, [&](int p_from, int p_count) {
		pieces[count++] = table.cut(p_this, p_from, p_count);
	});
	result.resize(count);
	return result;
}

template <typename K>
Vector<String> rsplit_common(const String &p_this, const K &p_splitter, bool p_allow_empty, int p_maxsplit) {
	Vector<String> result;
	const int splitter_len = length_of(p_splitter);
	int remaining = p_this.length();
	while (true) {
		if (remaining < splitter_len || (p_maxsplit > 0 && result.size() >= p_maxsplit)) {
			if (p_allow_empty || remaining > 0) {
				result.push_back(p_this.substr(0, remaining));
			}
			break;
		}
		int edge;
		if (splitter_len == 0) {
			edge = remaining > 1 ? remaining - 1 : -1;
		} else {
			edge = p_this.rfind(p_splitter, remaining - splitter_len);
		}
		if (edge < 0) {
			result.push_back(p_this.substr(0, remaining));
			break;
		}
		const int piece_from = edge + splitter_len;
		if (p_allow_empty || piece_from < remaining) {
			result.push_back(p_this.substr(piece_from, remaining - piece_from));
		}
		remaining = edge;
	}
	result.reverse(); // Collected from the end.
	return result;
}

template <typename K>
String get_slice_common(const String &p_this, const K &p_splitter, int p_slice) {
	const int len = p_this.length();
	const int splitter_len = length_of(p_splitter);
	if (len == 0 || splitter_len == 0 || p_slice < 0) {
		return String();
	}
	int pos = p_this.find(p_splitter);
	if (pos < 0) {
		return p_this; // The splitter never occurs: the whole text, whatever the index.
	}
	int from = 0;
	for (int field = 0;; field++) {
		if (pos < 0) {
			pos = len;
		}
		if (field == p_slice) {
			return p_this.substr(from, pos - from);
		}
		if (pos == len) {
			return String(); // Past the last field.
		}
		from = pos + splitter_len;
		pos = p_this.find(p_splitter, from);
	}
}

template <typename K>
String trim_prefix_common(const String &p_this, const K &p_prefix) {
	const int prefix_len = length_of(p_prefix);
	if (prefix_len == 0 || !p_this.begins_with(p_prefix)) {
		return p_this;
	}
	return p_this.substr(prefix_len);
}

template <typename K>
String trim_suffix_common(const String &p_this, const K &p_suffix) {
	const int suffix_len = length_of(p_suffix);
	if (suffix_len == 0 || !p_this.ends_with(p_suffix)) {
		return p_this;
	}
	return p_this.left(p_this.length() - suffix_len);
}

} // namespace

// Shared by replace and replacen (and the C-string form): all matches are found first, without
// overlap, then the result is allocated once at its exact length. K is String or const char *.
template <typename K>
static String _replace_common(const String &p_this, const K &p_key, const String &p_with, bool p_case_insensitive) {
	const int key_length = length_of(p_key);
	const int len = p_this.length();
	if (key_length == 0 || len == 0) {
		return p_this;
	}
	LocalVector<int> matches;
	int result = p_case_insensitive ? p_this.findn(p_key) : p_this.find(p_key);
	while (result >= 0) {
		matches.push_back(result);
		if (ZN_UNLIKELY(int64_t(result) + key_length > INT32_MAX)) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"(result + key_length) > 2147483647i32\" is true. Returning: p_this", "Key length too long");
			return p_this;
		}
		const int next = result + key_length;
		result = p_case_insensitive ? p_this.findn(p_key, next) : p_this.find(p_key, next);
	}
	if (matches.size() == 0) {
		return p_this;
	}

	const int with_length = p_with.length();
	const int64_t new_length = int64_t(len) + int64_t(matches.size()) * (int64_t(with_length) - key_length);
	if (new_length == 0) {
		return String();
	}
	// Positions are int: the result must stay below INT_MAX code points.
	CHECK_FAIL_V_MSG(new_length >= INT_MAX, p_this, "String is too long.");
	String out;
	if (out.resize_uninitialized(new_length + 1) != OK) {
		return p_this; // The buffer has reported the failed allocation.
	}
	char32_t *dst = out.ptrw();
	dst[new_length] = 0;
	const char32_t *src = p_this.get_data();
	const char32_t *with = p_with.get_data();
	int copied_to = 0;
	for (uint32_t i = 0; i < matches.size(); i++) {
		const int at = matches[i];
		memcpy(dst, src + copied_to, size_t(at - copied_to) * sizeof(char32_t));
		dst += at - copied_to;
		memcpy(dst, with, size_t(with_length) * sizeof(char32_t));
		dst += with_length;
		copied_to = at + key_length;
	}
	memcpy(dst, src + copied_to, size_t(len - copied_to) * sizeof(char32_t));
	return out;
}

// Shared by both forms of replace_chars: every character of p_this found in the key set becomes
// p_with. C is char32_t or char (Latin-1 bytes).
template <typename C>
static String _replace_chars_common(const String &p_this, const C *p_keys, int p_keys_len, char32_t p_with) {
	CHECK_FAIL_V_MSG(p_with == 0, p_this, "`with` must not be the NUL character.");
	if (p_keys_len == 0) {
		return p_this;
	}
	if (p_keys_len == 1) {
		return p_this.replace_char(unit_code_point(p_keys[0]), p_with);
	}
	const int len = p_this.length();
	const char32_t *src = p_this.get_data();
	int first = 0;
	while (first < len && !char_set_contains(p_keys, p_keys_len, src[first])) {
		first++;
	}
	if (first == len) {
		return p_this;
	}
	String out;
	if (out.resize_uninitialized(int64_t(len) + 1) != OK) {
		return p_this; // The buffer has reported the failed allocation.
	}
	char32_t *dst = out.ptrw();
	memcpy(dst, src, size_t(first) * sizeof(char32_t));
	for (int i = first; i < len; i++) {
		dst[i] = char_set_contains(p_keys, p_keys_len, src[i]) ? p_with : src[i];
	}
	dst[len] = 0;
	return out;
}

// ---- Splitting

Vector<String> String::split(const String &p_splitter, bool p_allow_empty, int p_maxsplit) const {
	return split_common(*this, p_splitter, p_allow_empty, p_maxsplit);
}

Vector<String> String::split(const char *p_splitter, bool p_allow_empty, int p_maxsplit) const {
	CHECK_NULL_V(p_splitter, Vector<String>());
	return split_common(*this, p_splitter, p_allow_empty, p_maxsplit);
}

Vector<String> String::rsplit(const String &p_splitter, bool p_allow_empty, int p_maxsplit) const {
	return rsplit_common(*this, p_splitter, p_allow_empty, p_maxsplit);
}

Vector<String> String::rsplit(const char *p_splitter, bool p_allow_empty, int p_maxsplit) const {
	CHECK_NULL_V(p_splitter, Vector<String>());
	return rsplit_common(*this, p_splitter, p_allow_empty, p_maxsplit);
}

Vector<String> String::split_spaces(int p_maxsplit) const {
	Vector<String> result;
	const int len = length();
	const char32_t *src = get_data();
	int from = 0;
	bool in_piece = false;
	// Position len is the terminating NUL, which closes the last piece like any whitespace.
	for (int i = 0; i <= len; i++) {
		const bool space = i == len || src[i] <= 32;
		if (!space) {
			if (!in_piece) {
				from = i;
				in_piece = true;
			}
			continue;
		}
		if (in_piece) {
			if (p_maxsplit > 0 && result.size() >= p_maxsplit) {
				result.push_back(substr(from));
				break;
			}
			result.push_back(substr(from, i - from));
			in_piece = false;
		}
	}
	return result;
}

Vector<double> String::split_floats(const String &p_splitter, bool p_allow_empty) const {
	Vector<double> result;
	const int len = length();
	if (len == 0) {
		return result;
	}
	const int splitter_len = p_splitter.length();
	// One private copy; each field is ended by a NUL written over its separator for the reader.
	String work = *this;
	char32_t *text = work.ptrw();
	int from = 0;
	while (true) {
		int end = splitter_len == 0 ? -1 : find(p_splitter, from);
		if (end < 0) {
			end = len;
		}
		if (p_allow_empty || end > from) {
			const char32_t saved = text[end];
			text[end] = 0;
			result.push_back(built_in_strtod<char32_t>(text + from));
			text[end] = saved;
		}
		if (end == len) {
			break;
		}
		from = end + splitter_len;
	}
	return result;
}

Vector<float> String::split_floats_any(const Vector<String> &p_splitters, bool p_allow_empty) const {
	Vector<float> result;
	const int len = length();
	if (len == 0) {
		return result;
	}
	// An empty splitter would match at every field start without ever moving on.
	Vector<String> splitters;
	for (int i = 0; i < p_splitters.size(); i++) {
		if (!p_splitters[i].is_empty()) {
			splitters.push_back(p_splitters[i]);
		}
	}
	String work = *this;
	char32_t *text = work.ptrw();
	int from = 0;
	while (true) {
		int which = -1;
		int end = splitters.is_empty() ? -1 : find_any(splitters, from, &which);
		int separator_len = 1;
		if (end < 0) {
			end = len;
		} else {
			separator_len = splitters[which].length();
		}
		if (p_allow_empty || end > from) {
			const char32_t saved = text[end];
			text[end] = 0;
			result.push_back(float(built_in_strtod<char32_t>(text + from)));
			text[end] = saved;
		}
		if (end == len) {
			break;
		}
		from = end + separator_len;
	}
	return result;
}

Vector<int> String::split_ints(const String &p_splitter, bool p_allow_empty) const {
	Vector<int> result;
	const int len = length();
	if (len == 0) {
		return result;
	}
	const int splitter_len = p_splitter.length();
	const char32_t *text = get_data();
	int from = 0;
	while (true) {
		int end = splitter_len == 0 ? -1 : find(p_splitter, from);
		if (end < 0) {
			end = len;
		}
		if (p_allow_empty || end > from) {
			result.push_back(int(to_int(text + from, end - from)));
		}
		if (end == len) {
			break;
		}
		from = end + splitter_len;
	}
	return result;
}

// ---- Slices

String String::get_slice(const String &p_splitter, int p_slice) const {
	return get_slice_common(*this, p_splitter, p_slice);
}

String String::get_slice(const char *p_splitter, int p_slice) const {
	if (!p_splitter) {
		return String();
	}
	return get_slice_common(*this, p_splitter, p_slice);
}

String String::get_slicec(char32_t p_splitter, int p_slice) const {
	const int len = length();
	if (len == 0 || p_slice < 0) {
		return String();
	}
	const char32_t *src = get_data();
	int from = 0;
	int field = 0;
	// The terminating NUL (and any NUL inside) ends the last field.
	for (int i = 0; i <= len; i++) {
		const char32_t c = i == len ? 0 : src[i];
		if (c == p_splitter || c == 0) {
			if (field == p_slice) {
				return substr(from, i - from);
			}
			if (c == 0) {
				return String();
			}
			field++;
			from = i + 1;
		}
	}
	return String();
}

int String::get_slice_count(const String &p_splitter) const {
	if (is_empty() || p_splitter.is_empty()) {
		return 0;
	}
	return 1 + count(p_splitter);
}

int String::get_slice_count(const char *p_splitter) const {
	if (is_empty() || !p_splitter || p_splitter[0] == 0) {
		return 0;
	}
	return 1 + count(p_splitter);
}

// ---- Joining

String String::join(const Vector<String> &p_parts) const {
	const int64_t count = p_parts.size();
	if (count == 0) {
		return String();
	}
	if (count == 1) {
		return p_parts[0];
	}
	const String *parts = p_parts.ptr();
	const int separator_len = length();
	int64_t total = int64_t(separator_len) * (count - 1);
	for (int64_t i = 0; i < count; i++) {
		total += parts[i].length();
	}
	if (total == 0) {
		return String();
	}
	String result;
	// Reports "String is too long." past the int positions and gives null.
	char32_t *dst = result._grow_for_append(total);
	if (!dst) {
		return String();
	}
	const char32_t *separator = get_data();
	for (int64_t i = 0; i < count; i++) {
		if (i > 0) {
			// A one-character separator (the common case) is stored directly, without a call.
			if (separator_len == 1) {
				*dst = separator[0];
			} else {
				memcpy(dst, separator, size_t(separator_len) * sizeof(char32_t));
			}
			dst += separator_len;
		}
		const int part_len = parts[i].length();
		memcpy(dst, parts[i].get_data(), size_t(part_len) * sizeof(char32_t));
		dst += part_len;
	}
	return result;
}

// ---- Stripping

String String::strip_edges(bool p_left, bool p_right) const {
	const int len = length();
	const char32_t *src = get_data();
	int begin = 0;
	int end = len;
	if (p_left) {
		while (begin < len && src[begin] <= 32) {
			begin++;
		}
	}
	if (p_right) {
		while (end > begin && src[end - 1] <= 32) {
			end--;
		}
	}
	if (begin == 0 && end == len) {
		return *this;
	}
	return substr(begin, end - begin);
}

String String::lstrip(const String &p_chars) const {
	const int set_len = p_chars.length();
	const int len = length();
	if (set_len == 0) {
		return *this;
	}
	const char32_t *src = get_data();
	int begin = 0;
	while (begin < len && char_set_contains(p_chars.get_data(), set_len, src[begin])) {
		begin++;
	}
	if (begin == 0) {
		return *this;
	}
	return substr(begin);
}

String String::rstrip(const String &p_chars) const {
	const int set_len = p_chars.length();
	const int len = length();
	if (set_len == 0) {
		return *this;
	}
	const char32_t *src = get_data();
	int end = len;
	while (end > 0 && char_set_contains(p_chars.get_data(), set_len, src[end - 1])) {
		end--;
	}
	if (end == len) {
		return *this;
	}
	return left(end);
}

String String::trim_prefix(const String &p_prefix) const {
	return trim_prefix_common(*this, p_prefix);
}

String String::trim_prefix(const char *p_prefix) const {
	if (!p_prefix) {
		return *this;
	}
	return trim_prefix_common(*this, p_prefix);
}

String String::trim_suffix(const String &p_suffix) const {
	return trim_suffix_common(*this, p_suffix);
}

String String::trim_suffix(const char *p_suffix) const {
	if (!p_suffix) {
		return *this;
	}
	return trim_suffix_common(*this, p_suffix);
}

String String::strip_escapes() const {
	const int len = length();
	const char32_t *src = get_data();
	int kept = 0;
	for (int i = 0; i < len; i++) {
		if (src[i] > 31) {
			kept++;
		}
	}
	if (kept == len) {
		return *this;
	}
	if (kept == 0) {
		return String();
	}
	String result;
	char32_t *dst = result._grow_for_append(kept);
	if (!dst) {
		return *this;
	}
	for (int i = 0; i < len; i++) {
		if (src[i] > 31) {
			*dst++ = src[i];
		}
	}
	return result;
}

// ---- Replacing

String String::replace(const String &p_key, const String &p_with) const {
	return _replace_common(*this, p_key, p_with, false);
}

String String::replace(const char *p_key, const char *p_with) const {
	CHECK_NULL_V(p_key, *this);
	if (p_key[0] == 0 || is_empty()) {
		return *this;
	}
	return _replace_common(*this, p_key, String(p_with), false);
}

String String::replacen(const String &p_key, const String &p_with) const {
	return _replace_common(*this, p_key, p_with, true);
}

String String::replace_first(const String &p_key, const String &p_with) const {
	const int key_len = p_key.length();
	const int pos = key_len == 0 ? -1 : find(p_key);
	if (pos < 0) {
		return *this;
	}
	const int len = length();
	const int with_len = p_with.length();
	const int64_t new_length = int64_t(len) + with_len - key_len;
	if (new_length == 0) {
		return String();
	}
	String result;
	// Reports "String is too long." past the int positions and gives null.
	char32_t *dst = result._grow_for_append(new_length);
	if (!dst) {
		return *this;
	}
	const char32_t *src = get_data();
	memcpy(dst, src, size_t(pos) * sizeof(char32_t));
	memcpy(dst + pos, p_with.get_data(), size_t(with_len) * sizeof(char32_t));
	memcpy(dst + pos + with_len, src + pos + key_len, size_t(len - pos - key_len) * sizeof(char32_t));
	return result;
}

String String::replace_first(const char *p_key, const char *p_with) const {
	CHECK_NULL_V(p_key, *this);
	CHECK_NULL_V(p_with, *this);
	// Absent keys (the common case) cost no conversion; found ones take the String form.
	if (p_key[0] == 0 || find(p_key) < 0) {
		return *this;
	}
	return replace_first(String(p_key), String(p_with));
}

String String::replace_char(char32_t p_key, char32_t p_with) const {
	CHECK_FAIL_V_MSG(p_with == 0, *this, "`with` must not be the NUL character.");
	if (p_key == 0 || p_key == p_with) {
		return *this;
	}
	const int len = length();
	const char32_t *src = get_data();
	int first = 0;
	while (first < len && src[first] != p_key) {
		first++;
	}
	if (first == len) {
		return *this;
	}
	String result;
	char32_t *dst = result._grow_for_append(len);
	if (!dst) {
		return *this;
	}
	memcpy(dst, src, size_t(first) * sizeof(char32_t));
	for (int i = first; i < len; i++) {
		dst[i] = src[i] == p_key ? p_with : src[i];
	}
	return result;
}

String String::replace_chars(const String &p_keys, char32_t p_with) const {
	return _replace_chars_common(*this, p_keys.get_data(), p_keys.length(), p_with);
}

String String::replace_chars(const char *p_keys, char32_t p_with) const {
	CHECK_NULL_V(p_keys, *this);
	return _replace_chars_common(*this, p_keys, cstring_length(p_keys), p_with);
}

// ---- Lines

String String::indent(const String &p_prefix) const {
	const int len = length();
	const int prefix_len = p_prefix.length();
	if (prefix_len == 0 || len == 0) {
		return *this;
	}
	const char32_t *src = get_data();
	// Count the lines that get the prefix: every line not empty, the last one included.
	int64_t prefixed = 0;
	int line_start = 0;
	for (int i = 0; i < len; i++) {
		if (src[i] == '\n') {
			if (i > line_start) {
				prefixed++;
			}
			line_start = i + 1;
		}
	}
	if (line_start < len) {
		prefixed++;
	}
	if (prefixed == 0) {
		return *this; // Only empty lines.
	}
	String result;
	// Reports "String is too long." past the int positions and gives null.
	char32_t *dst = result._grow_for_append(int64_t(len) + prefixed * prefix_len);
	if (!dst) {
		return *this;
	}
	const char32_t *prefix = p_prefix.get_data();
	bool at_line_start = true;
	for (int i = 0; i < len; i++) {
		if (at_line_start && src[i] != '\n') {
			memcpy(dst, prefix, size_t(prefix_len) * sizeof(char32_t));
			dst += prefix_len;
		}
		*dst++ = src[i];
		at_line_start = src[i] == '\n';
	}
	return result;
}

String String::dedent() const {
	const int len = length();
	if (len == 0) {
		return *this;
	}
	const char32_t *src = get_data();
	String result;
	if (result.resize_uninitialized(int64_t(len) + 1) != OK) {
		return *this; // The buffer has reported the failed allocation.
	}
	char32_t *const out = result.ptrw();
	int written = 0;

	bool have_indent = false;
	int indent_from = 0; // The indentation is src[indent_from, indent_from + indent_len).
	int indent_len = 0;
	int line_start = 0;
	bool line_has_text = false;
	int keep_from = 0; // Where the kept part of the current line starts, once it has text.
	for (int i = 0; i <= len; i++) {
		const bool at_end = i == len;
		const char32_t c = at_end ? 0 : src[i];
		if (at_end || c == '\n') {
			if (line_has_text) {
				memcpy(out + written, src + keep_from, size_t(i - keep_from) * sizeof(char32_t));
				written += i - keep_from;
			}
			if (at_end) {
				break;
			}
			out[written++] = '\n';
			line_start = i + 1;
			line_has_text = false;
			continue;
		}
		if (line_has_text || c <= 32) {
			continue;
		}
		line_has_text = true;
		if (!have_indent) {
			// The first line with text defines the indentation.
			have_indent = true;
			indent_from = line_start;
			indent_len = i - line_start;
			keep_from = i;
		} else {
			int same = 0;
			while (same < indent_len && line_start + same < i && src[line_start + same] == src[indent_from + same]) {
				same++;
			}
			keep_from = line_start + same;
		}
	}
	if (written == len) {
		return *this; // Nothing was removed, so the text is the same.
	}
	if (written == 0) {
		return String();
	}
	out[written] = 0;
	result.resize(int64_t(written) + 1);
	return result;
}
