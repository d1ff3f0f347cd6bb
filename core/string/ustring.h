// The engine's text type `String`: Unicode code points, one char32_t each, in a shared
// copy-on-write buffer that always ends in a NUL element, plus `CharStringT`, the 8-bit and
// 16-bit encoded companions handed to operating-system calls, C libraries and file formats.
#pragma once

#include "core/templates/cowdata.h"
#include "core/typedefs.h"

template <typename T>
class Vector;
typedef Vector<uint8_t> PackedByteArray;

// Encoded text (UTF-8, ASCII/Latin-1 or UTF-16 units) with a terminating zero unit.
// Built once by the String encoders and then read; an empty one has no block at all.
template <typename T>
class CharStringT {
	CowData<T> _cowdata;
	static constexpr T _null = 0;

public:
	ZN_INLINE T *ptrw() { return _cowdata.ptrw(); }
	ZN_INLINE const T *ptr() const { return _cowdata.ptr(); }
	// Never null: a static empty text when there is no block.
	ZN_INLINE const T *get_data() const { return _cowdata.size() ? _cowdata.ptr() : &_null; }
	// Counts the terminating zero unit.
	ZN_INLINE int64_t size() const { return _cowdata.size(); }
	ZN_INLINE int length() const { return _cowdata.size() ? int(_cowdata.size() - 1) : 0; }
	ZN_INLINE bool is_empty() const { return length() == 0; }
	ZN_INLINE Error resize(int64_t p_size) { return _cowdata.resize(p_size); }
	ZN_INLINE Error resize_uninitialized(int64_t p_size) { return _cowdata.resize_no_init(p_size); }

	ZN_INLINE T get(int64_t p_index) const { return _cowdata.get(p_index); }
	ZN_INLINE void set(int64_t p_index, const T &p_elem) { _cowdata.set(p_index, p_elem); }
	ZN_INLINE const T &operator[](int64_t p_index) const { return _cowdata.get(p_index); }

	bool operator==(const CharStringT<T> &p_other) const;
	bool operator!=(const CharStringT<T> &p_other) const { return !(*this == p_other); }
	// Unit-wise order; a proper prefix sorts first.
	bool operator<(const CharStringT<T> &p_other) const;
	CharStringT<T> &operator+=(T p_char);

	// Copies the units of a zero-terminated text (null or empty gives an empty container).
	void copy_from(const T *p_cstr);

	CharStringT() = default;
	CharStringT(const CharStringT<T> &p_other) = default;
	CharStringT(CharStringT<T> &&p_other) = default;
	CharStringT(const T *p_cstr) { copy_from(p_cstr); }
	CharStringT<T> &operator=(const CharStringT<T> &p_other) = default;
	CharStringT<T> &operator=(CharStringT<T> &&p_other) = default;
	CharStringT<T> &operator=(const T *p_cstr) {
		copy_from(p_cstr);
		return *this;
	}
};

typedef CharStringT<char> CharString;
typedef CharStringT<char16_t> Char16String;

extern template class CharStringT<char>;
extern template class CharStringT<char16_t>;

class String {
	CowData<char32_t> _cowdata;
	static constexpr char32_t _null = 0;

	// Grows the text by p_count code points (size and NUL included) and returns where the new
	// ones go; null when nothing can be written (p_count <= 0 or the growth failed).
	char32_t *_grow_for_append(int64_t p_count);

public:
	// ---- Representation and element access

	ZN_INLINE char32_t *ptrw() { return _cowdata.ptrw(); }
	ZN_INLINE const char32_t *ptr() const { return _cowdata.ptr(); }
	// Never null: a static NUL code point when there is no block.
	ZN_INLINE const char32_t *get_data() const { return _cowdata.size() ? _cowdata.ptr() : &_null; }
	// Counts the terminating NUL (0 for a string without a block).
	ZN_INLINE int64_t size() const { return _cowdata.size(); }
	ZN_INLINE int length() const { return _cowdata.size() ? int(_cowdata.size() - 1) : 0; }
	ZN_INLINE bool is_empty() const { return length() == 0; }
	// Resizes the buffer (NUL included); new elements are zero. The caller writes the NUL.
	ZN_INLINE Error resize(int64_t p_size) { return _cowdata.resize(p_size); }
	// As resize, new elements left as the memory came: for callers that overwrite them at once.
	ZN_INLINE Error resize_uninitialized(int64_t p_size) { return _cowdata.resize_no_init(p_size); }

	ZN_INLINE char32_t get(int64_t p_index) const { return _cowdata.get(p_index); }
	ZN_INLINE void set(int64_t p_index, char32_t p_elem) { _cowdata.set(p_index, p_elem); }
	ZN_INLINE const char32_t &operator[](int64_t p_index) const { return _cowdata.get(p_index); }
	// The code point at p_idx, or 0 with an index report outside 0 … length() - 1.
	char32_t unicode_at(int p_idx) const;

	// ---- Construction and operators (a C string is Latin-1: each byte is its own code point)

	String() = default;
	String(const String &p_str) = default;
	String(String &&p_str) = default;
	String(const char *p_cstr);
	String(const char *p_cstr, int64_t p_length);
	String(const wchar_t *p_wstr);
	String(const char32_t *p_str);
	String(const char32_t *p_str, int64_t p_length);
	String &operator=(const String &p_str) = default;
	String &operator=(String &&p_str) = default;
	String &operator=(const char *p_cstr);
	String &operator=(const wchar_t *p_wstr);
	String &operator=(const char32_t *p_str);

	bool operator==(const String &p_str) const;
	bool operator!=(const String &p_str) const { return !(*this == p_str); }
	bool operator==(const char *p_cstr) const;
	bool operator!=(const char *p_cstr) const { return !(*this == p_cstr); }
	bool operator<(const String &p_str) const;
	bool operator<=(const String &p_str) const { return !(p_str < *this); }
	bool operator>(const String &p_str) const { return p_str < *this; }
	bool operator>=(const String &p_str) const { return !(*this < p_str); }

	String operator+(const String &p_str) const;
	String operator+(const char *p_cstr) const;
	String operator+(char32_t p_char) const;
	String &operator+=(const String &p_str);
	String &operator+=(const char *p_cstr);
	String &operator+=(const char32_t *p_str);
	String &operator+=(const wchar_t *p_wstr);
	String &operator+=(char32_t p_char);

	// ---- Encoding conversions
	// Decoders append behind the current text and never stop at bad input: U+FFFD (or the
	// unpaired surrogate) takes the place of what was wrong, one message is printed per problem.

	void append_latin1(const char *p_cstr);
	void append_latin1(const char *p_cstr, int64_t p_length);
	Error append_ascii(const char *p_cstr, int64_t p_length);
	Error append_utf32(const char32_t *p_str, int64_t p_length);
	void append_utf32_unchecked(const char32_t *p_str, int64_t p_length);
	// A negative length reads up to the first zero unit.
	Error append_utf8(const char *p_utf8, int p_len = -1);
	Error append_utf16(const char16_t *p_utf16, int p_len = -1, bool p_default_little_endian = true);
	static String parse_utf8(const char *p_utf8, int p_len = -1);
	static String parse_utf16(const char16_t *p_utf16, int p_len = -1, bool p_default_little_endian = true);
	// The one-character text of a code point. NUL, a surrogate or a value above U+10FFFF gives
	// U+FFFD, with the Unicode report that appending it as UTF-32 makes.
	static String chr(char32_t p_char);

	CharString ascii(bool p_allow_extended = false) const;
	// When given, r_ch_length_map receives the number of bytes written for each code point.
	CharString utf8(Vector<uint8_t> *r_ch_length_map = nullptr) const;
	Char16String utf16() const;
	Vector<uint8_t> to_ascii_buffer() const;
	Vector<uint8_t> to_utf8_buffer() const;
	Vector<uint8_t> to_utf16_buffer() const;
	Vector<uint8_t> to_utf32_buffer() const;
	// The operating system's conversion into the named code page (the encoding name is
	// matched case-insensitively); empty with a report for an unknown name or a failed conversion.
	Vector<uint8_t> to_multibyte_char_buffer(const String &p_encoding = String()) const;

	// Prints "Unicode parsing error…" through the error printer; critical ones name U+FFFD.
	static void print_unicode_error(const String &p_message, bool p_critical = false);

	// ---- Editing, hashing and digests (results equal to the receiver share its block)

	String substr(int p_from, int p_chars = -1) const;
	String left(int p_len) const;
	String right(int p_len) const;
	String insert(int p_at_pos, const String &p_string) const;
	String erase(int p_pos, int p_chars = 1) const;
	String remove_char(char32_t p_what) const;
	String remove_chars(const String &p_chars) const;
	String remove_chars(const char *p_chars) const;
	String reverse() const;

	// djb2: h = h * 33 + c from 5381 over the code points (the bytes of a C string).
	uint32_t hash() const;
	uint64_t hash64() const;
	static uint32_t hash(const char *p_cstr);
	static uint32_t hash(const char *p_cstr, int p_len);
	static uint32_t hash(const char32_t *p_str);
	static uint32_t hash(const char32_t *p_str, int p_len);

	// Digests of the UTF-8 form, as bytes or lower-case hexadecimal text.
	Vector<uint8_t> md5_buffer() const;
	Vector<uint8_t> sha1_buffer() const;
	Vector<uint8_t> sha256_buffer() const;
	String md5_text() const;
	String sha1_text() const;
	String sha256_text() const;
	static String md5(const uint8_t *p_md5);

	// ---- Comparison and case (ustring_case.cpp)
	// Case-insensitive work maps one code point at a time through the simple Unicode case
	// mappings; no locale rules, no mapping to several code points.

	// The simple uppercase (lowercase) mapping, or p_char itself when there is none.
	static char32_t char_uppercase(char32_t p_char);
	static char32_t char_lowercase(char32_t p_char);

	// Three-way comparisons: -1 when this orders first, 0 when equal, 1 when p_str does.
	signed char casecmp_to(const String &p_str) const;
	signed char nocasecmp_to(const String &p_str) const;
	// Natural order: runs of '0'-'9' compare by value (leading zeros ignored), digits before
	// other characters, names beginning with '.' first.
	signed char naturalcasecmp_to(const String &p_str) const;
	signed char naturalnocasecmp_to(const String &p_str) const;
	// File-list order: names beginning with '.', then with '_', then the rest, each naturally.
	signed char filecasecmp_to(const String &p_str) const;
	signed char filenocasecmp_to(const String &p_str) const;

	// Same length, each code point mapped (empty returns this, shared).
	String to_upper() const;
	String to_lower() const;

	// Naming styles: "HTMLParser2D" gives "Html Parser 2d", "htmlParser2d", "HtmlParser2d",
	// "html_parser_2d", "html-parser-2d".
	String capitalize() const;
	String to_camel_case() const;
	String to_pascal_case() const;
	String to_snake_case() const;
	String to_kebab_case() const;

private:
	// Lower-case words separated by one space per boundary or separator character.
	String _separate_compound_words() const;
	String _join_words(bool p_first_upper, bool p_separate) const;
	// True when the first p_count characters match after char_lowercase of each; the C-string
	// form reads its bytes as Latin-1. The case-insensitive searches build on it.
	static bool _equal_ignoring_case(const char32_t *p_a, const char32_t *p_b, int p_count);
	static bool _equal_ignoring_case(const char32_t *p_a, const char *p_b, int p_count);

public:

	// ---- Numbers (ustring_number.cpp)
	// Number texts are ASCII and locale-free: only '0'-'9' (and a-f, A-F for hexadecimal) are
	// digits. Integer readers give 0 for text without a number and report overflow of the signed
	// 64-bit range ("Cannot represent ...") returning the bound of the sign.

	// Decimal integer of the text before its first '.'; a '-' before any digit flips the sign,
	// every other non-digit is skipped ("1,000" gives 1000, "1e5" gives 15).
	int64_t to_int() const;
	// Decimal integer of a run of code points: non-digits are skipped until a sign or a digit,
	// then the first non-digit ends it. A negative p_len reads up to the terminating zero; with
	// p_clamp, overflow gives the bound without a report.
	static int64_t to_int(const char32_t *p_str, int p_len = -1, bool p_clamp = false);
	// The double of the text read by built_in_strtod; what follows the number is ignored.
	double to_float() const;
	static double to_float(const char32_t *p_str, const char32_t **r_end = nullptr);
	// Optional '-', optional "0x" ("0b") prefix, then digits; a bad character gives 0.
	int64_t hex_to_int() const;
	int64_t bin_to_int() const;

	bool is_valid_int() const;
	bool is_valid_float() const;
	bool is_valid_hex_number(bool p_with_prefix) const;
	// Only ASCII digits and at most one '.', after an optional '-'.
	bool is_numeric() const;
	// An optional '#' and exactly 3, 4, 6 or 8 hexadecimal digits.
	bool is_valid_html_color() const;

	// Fixed-point text; a negative p_decimals picks 14 decimals less the integer digits beyond the
	// first. Trailing zeros are dropped down to one ("2.0", "0.1"); "nan", "inf", "-inf".
	static String num(double p_num, int p_decimals = -1);
	// Integral values as integers ("3", or "3.0" with p_trailing), others with 14 (double) or
	// 6 (float) decimals less the integer digits beyond the first.
	static String num_real_value(double p_num, bool p_trailing = true);
	static String num_real_value(float p_num, bool p_trailing = true);
	// The shortest text that reads back to the same double (float): "0.1", "1e+16", "1.5e-05".
	static String num_scientific(double p_num);
	static String num_scientific(float p_num);
	// Integer text in base 2 … 36 (digits above 9 as letters, capitals with p_capitalize).
	static String num_int64(int64_t p_num, int p_base = 10, bool p_capitalize = false);
	static String num_uint64(uint64_t p_num, int p_base = 10, bool p_capitalize = false);
	// Characters of the decimal text of p_num, minus sign included.
	static int num_text_length(int64_t p_num);
	// A byte count in units of 1024: "1024 B", "1.50 KiB", "146.4 KiB".
	static String humanize_size(uint64_t p_size);
	// The decimal part cut or zero-filled to p_digits digits (no rounding).
	String pad_decimals(int p_digits) const;
	// The integer part widened with leading zeros to p_digits digits.
	String pad_zeros(int p_digits) const;

	// ---- Search and matching (ustring_search.cpp)
	// Positions are code-point indices; -1 means "not found". A negative start counts from the
	// end (for the key searches, -1 is the last position where the key fits). C-string keys are
	// Latin-1: each byte is its own code point. The "n" forms compare through the simple
	// lowercase mapping, one code point against one code point.

	int find(const String &p_str, int p_from = 0) const;
	int find(const char *p_str, int p_from = 0) const;
	int find_char(char32_t p_char, int p_from = 0) const;
	int findn(const String &p_str, int p_from = 0) const;
	int findn(const char *p_str, int p_from = 0) const;
	// p_from is the last position tried; it is not clamped (past length() - key length gives -1).
	int rfind(const String &p_str, int p_from = -1) const;
	int rfind(const char *p_str, int p_from = -1) const;
	int rfind_char(char32_t p_char, int p_from = -1) const;
	int rfindn(const String &p_str, int p_from = -1) const;
	int rfindn(const char *p_str, int p_from = -1) const;
	// The earliest position where any key matches; at one position the earlier key in the list
	// wins. r_key (may be null) receives the key's index. A negative p_from gives -1.
	int find_any(const Vector<String> &p_keys, int p_from = 0, int *r_key = nullptr) const;
	// Non-overlapping occurrences inside [p_from, p_to); p_to = 0 stands for the end.
	int count(const String &p_string, int p_from = 0, int p_to = 0) const;
	int count(const char *p_string, int p_from = 0, int p_to = 0) const;
	int countn(const String &p_string, int p_from = 0, int p_to = 0) const;
	int countn(const char *p_string, int p_from = 0, int p_to = 0) const;
	bool contains(const String &p_str) const { return find(p_str) != -1; }
	bool contains(const char *p_str) const { return find(p_str) != -1; }
	bool containsn(const String &p_str) const { return findn(p_str) != -1; }
	bool containsn(const char *p_str) const { return findn(p_str) != -1; }
	// An empty prefix (suffix) is always there; a null C string never is.
	bool begins_with(const String &p_prefix) const;
	bool begins_with(const char *p_prefix) const;
	bool ends_with(const String &p_suffix) const;
	bool ends_with(const char *p_suffix) const;
	// The receiver's characters appear in p_text in order, not necessarily adjacent.
	bool is_subsequence_of(const String &p_text) const;
	bool is_subsequence_ofn(const String &p_text) const;
	// Wildcards: '*' matches any run (also empty), '?' any one character except '.'. An empty
	// pattern or an empty receiver never matches. matchn compares through the uppercase mapping.
	// Linear backtracking: work is bounded by length() times the pattern's length.
	bool match(const String &p_pattern) const;
	bool matchn(const String &p_pattern) const;
	// Shared adjacent pairs: 2 * (receiver pairs found in p_other) / (pairs of both); 1 when equal.
	float similarity(const String &p_other) const;
	// Every pair of adjacent characters, in order (empty below 2 characters).
	Vector<String> bigrams() const;
	// Begins and ends with the same quote character, '"' or '\'' (one quote alone counts).
	bool is_quoted() const;

	// ---- Splitting, joining, stripping and replacing (ustring_split.cpp)
	// Whitespace is any code point up to 32; lines end at '\n' only. Results equal to the
	// receiver share its block. In the splits, p_allow_empty keeps empty pieces and p_maxsplit > 0
	// limits the pieces cut off before the rest is returned whole (separators included).

	// An empty splitter cuts the text into single characters.
	Vector<String> split(const String &p_splitter = String(), bool p_allow_empty = true, int p_maxsplit = 0) const;
	Vector<String> split(const char *p_splitter, bool p_allow_empty = true, int p_maxsplit = 0) const;
	// Cuts from the end (the limit counts pieces taken from the end); pieces come in text order.
	Vector<String> rsplit(const String &p_splitter = String(), bool p_allow_empty = true, int p_maxsplit = 0) const;
	Vector<String> rsplit(const char *p_splitter, bool p_allow_empty = true, int p_maxsplit = 0) const;
	// Pieces between runs of whitespace; never empty ones.
	Vector<String> split_spaces(int p_maxsplit = 0) const;
	// Each field read as a number from its start (what cannot belong to the number is ignored;
	// a field without one gives 0). An empty splitter leaves the whole text one field.
	Vector<double> split_floats(const String &p_splitter, bool p_allow_empty = true) const;
	// Fields end at the earliest match of any splitter; empty splitters are ignored.
	Vector<float> split_floats_any(const Vector<String> &p_splitters, bool p_allow_empty = true) const;
	Vector<int> split_ints(const String &p_splitter, bool p_allow_empty = true) const;

	// Field p_slice between splitters (the whole text when the splitter never occurs), or empty.
	String get_slice(const String &p_splitter, int p_slice) const;
	String get_slice(const char *p_splitter, int p_slice) const;
	// As get_slice with one character; without it, only slice 0 gives the whole text.
	String get_slicec(char32_t p_splitter, int p_slice) const;
	// 1 + the non-overlapping occurrences; 0 for an empty receiver or splitter.
	int get_slice_count(const String &p_splitter) const;
	int get_slice_count(const char *p_splitter) const;

	// The parts with the receiver between each two of them, allocated once.
	String join(const Vector<String> &p_parts) const;

	String strip_edges(bool p_left = true, bool p_right = true) const;
	// Removes leading (trailing) characters that occur in p_chars.
	String lstrip(const String &p_chars) const;
	String rstrip(const String &p_chars) const;
	String trim_prefix(const String &p_prefix) const;
	String trim_prefix(const char *p_prefix) const;
	String trim_suffix(const String &p_suffix) const;
	String trim_suffix(const char *p_suffix) const;
	// Drops every control character (code points up to 31); space and DEL stay.
	String strip_escapes() const;

	// Every non-overlapping match, left to right; replacen finds them ignoring case.
	String replace(const String &p_key, const String &p_with) const;
	String replace(const char *p_key, const char *p_with) const;
	String replacen(const String &p_key, const String &p_with) const;
	String replace_first(const String &p_key, const String &p_with) const;
	String replace_first(const char *p_key, const char *p_with) const;
	// p_with must not be NUL (reported; the receiver is returned).
	String replace_char(char32_t p_key, char32_t p_with) const;
	// Every character that occurs in p_keys becomes p_with.
	String replace_chars(const String &p_keys, char32_t p_with) const;
	String replace_chars(const char *p_keys, char32_t p_with) const;

	// p_prefix in front of every line that is not empty.
	String indent(const String &p_prefix) const;
	// Removes the indentation of the first line with text from every line that shares it.
	String dedent() const;


	// ---- Escaping, text encodings and padding (ustring_escape.cpp)

	// C escapes of \ \a \b \f \n \r \t \v ' and "; the minimal form only \ and " (line breaks stay).
	String c_escape() const;
	String c_escape_minimal() const;
	// Undoes the escapes of c_escape in one pass (an escaped backslash is never read again, so
	// c_unescape(c_escape(s)) == s); an unknown sequence keeps its backslash.
	String c_unescape() const;
	// Escapes \ and " and writes every control character as \b \f \n \r \t or \u00XX.
	String json_escape() const;
	// & < > as entities, and ' " too with p_escape_quotes.
	String xml_escape(bool p_escape_quotes = false) const;
	// &lt; &gt; &amp; &quot; &apos; &#decimal; &#xhex; in one pass; anything else stays.
	String xml_unescape() const;
	// Percent-encoding of the UTF-8 form; only A-Z a-z 0-9 - . _ ~ are kept.
	String uri_encode() const;
	// "%" and two hex digits give a byte of the UTF-8 form, any other "%" stays; uri_decode also
	// turns '+' into a space, uri_file_decode does not.
	String uri_decode() const;
	String uri_file_decode() const;
	// Lower-case hexadecimal text of p_len bytes, high nibble first.
	static String hex_encode_buffer(const uint8_t *p_buffer, int p_len);
	// The bytes of a text of hex digit pairs (either case); empty after a report when malformed.
	Vector<uint8_t> hex_decode() const;
	// The text p_count times (a negative count is reported and gives "").
	String repeat(int p_count) const;
	// p_character repeated (as a whole) once per missing character, before or after the text.
	String lpad(int p_min_length, const String &p_character = " ") const;
	String rpad(int p_min_length, const String &p_character = " ") const;
	String quoted(const String &p_quote = "\"") const;
	// Without the enclosing quotes when is_quoted(), else the text itself.
	String unquoted() const;

	// ---- Paths and URLs (ustring_path.cpp)
	// Both '/' and '\' separate directories when a path is taken apart; composing writes '/'.
	// Nothing here touches the file system.

	// The directory part; the root ("scheme://", "C:/", "//server/share/", "/") is kept.
	String get_base_dir() const;
	// The text after the last separator (the whole path without one).
	String get_file() const;
	// Without (only) the text after the last dot of the file part, dot included.
	String get_basename() const;
	String get_extension() const;
	// this + "/" + p_file, without adding a '/' when one is already there on either side.
	String path_join(const String &p_file) const;
	// Root kept as written; then '\' becomes '/', empty and "." pieces go, ".." eats its
	// predecessor; an absolute path (except "res://") cannot climb above its root.
	String simplify_path() const;
	bool is_absolute_path() const;
	bool is_relative_path() const;
	// Begins with "//" or two backslashes.
	bool is_network_share_path() const;
	// A "res://" path that is no sub-resource reference (no "::").
	bool is_resource_file() const;
	// The path from this directory to p_path, ending in "/" ("./" for the same directory); p_path
	// itself when none exists (another drive).
	String relative_path_to(const String &p_path) const;
	String relative_path_to_file(const String &p_file) const;
	// Splits "scheme://user@host:port/path#fragment"; scheme and host lower-cased, the scheme
	// with its "://". ERR_INVALID_PARAMETER for a missing host or a bad port (no report).
	Error parse_url(String &r_scheme, String &r_host, int &r_port, String &r_path, String &r_fragment) const;

	// ---- Validation of names and identifiers (ustring_validate.cpp)

	// Non-empty, A-Z a-z 0-9 _ only, not starting with a digit.
	bool is_valid_ascii_identifier() const;
	// Non-empty, first character XID_Start or '_', the others XID_Continue.
	bool is_valid_unicode_identifier() const;
	// "_" in front when the first character cannot start an identifier, then every character that
	// cannot continue one becomes '_' ("" gives "_").
	String validate_unicode_identifier() const;
	// Non-empty, no whitespace at either end and none of : / \ ? * " | % < >.
	bool is_valid_filename() const;
	// Stripped at both ends, each of : / \ ? * " | % < > replaced by '_'.
	String validate_filename() const;
	// Each of . : @ / " % replaced by '_'.
	String validate_node_name() const;
	// A dotted IPv4 address or a textual IPv6 address.
	bool is_valid_ip_address() const;
	// The name itself when every character is in 33 … 126 but " ; = [ ]; else in double quotes
	// with \ and " escaped.
	String property_name_encode() const;

	// ---- Formatting: sprintf, format (variant_format.cpp; vformat is in core/variant/variant.h)
	// printf-style conversions (% d o x X f c s v, flags 0 - + u, width, precision, * and n$)
	// over p_count values. On failure the result is the error text and *r_error is true.
	String sprintf(const class Variant *p_values, int p_count, bool *r_error = nullptr) const;
	// Replaces placeholders (each "_" of p_placeholder stands for a key) with the texts of an
	// Array's elements or [key, value] pairs, a Dictionary's entries or an Object's properties.
	String format(const class Variant &p_values, const String &p_placeholder = "{_}") const;
};

bool operator==(const char *p_cstr, const String &p_str);
bool operator!=(const char *p_cstr, const String &p_str);
String operator+(const char *p_cstr, const String &p_str);
String operator+(char32_t p_char, const String &p_str);

// ---- Number text helpers (ustring_number.cpp)

// Decimal text of a signed or unsigned 64-bit integer, and of a double with automatic precision.
String itos(int64_t p_val);
String uitos(uint64_t p_val);
String rtos(double p_val);
// The shortest text that reads back to the same double.
String rtoss(double p_val);
