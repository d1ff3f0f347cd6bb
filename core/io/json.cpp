// JSON reader and writer, the typed native form and the JSON resource object.
// The reader walks the text's code points in place, relying on the terminating zero of every
// String to stop at the end; every number reads as a 64-bit float. The writer appends to one
// output string and cuts containers that contain themselves short.
#include "core/io/json.h"

#include "core/string/char_utils.h"

#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/string/built_in_strtod.h"
#include "core/templates/local_vector.h"
#include "core/templates/sort_array.h"
#include "core/variant/array.h"
#include "core/variant/container_type_validate.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_internal.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Indexed by JSONToken::kind in _read_value's error message, so the order must follow the token
// enum: a kind added or moved there needs the same change here.
const char *const token_names[JSON::TOKEN_MAX] = { "'{'", "'}'", "'['", "']'", "identifier", "string", "number", "':'", "','", "EOF" };

// Set by the first NaN written in the life of the process; its warning is printed once.
std::atomic<bool> nan_warning_printed{ false };

// Four hex digits starting at p_str[p_at]. Stops at the terminator without reading past it.
Error read_hex4(const char32_t *p_str, int p_at, uint32_t &r_value, String &r_err_str) {
	// Collected in a local so that r_value is written only after four good digits. For "20AC" it
	// grows 0x2, 0x20, 0x20A, 0x20AC.
	uint32_t value = 0;
	for (int i = 0; i < 4; i++) {
		const char32_t c = p_str[p_at + i];
		// Tested before the digit check so that a text cut off inside an escape is reported as
		// unterminated rather than malformed, and so that the next position is not read.
		if (c == 0) {
			r_err_str = "Unterminated string";
			return ERR_PARSE_ERROR;
		}
		if (!is_hex_digit(c)) {
			r_err_str = "Malformed hex constant in string";
			return ERR_PARSE_ERROR;
		}
		value = (value << 4) | uint32_t(hex_digit_value(c));
	}
	r_value = value;
	return OK;
}

// Appends a JSON string literal of p_text: backslash, double quote and the common control
// characters get their short escapes. U+000B is written as \u000b: its C escape "\v" is no JSON
// escape, and the reader would refuse the text it wrote.
void append_quoted(String &r_out, const String &p_text) {
	r_out += "\"";
	const char32_t *s = p_text.get_data();
	const int len = p_text.length();
	// Start of the stretch not yet copied. Unescaped characters only lengthen it, so they go out
	// in blocks. For a"b the quote at 1 flushes "a", writes the escape and moves run to 2; the
	// tail "b" follows after the loop.
	int run = 0;
	for (int i = 0; i < len; i++) {
		const char *escape = nullptr;
		switch (s[i]) {
			case '\\':
				escape = "\\\\";
				break;
			case '"':
				escape = "\\\"";
				break;
			case '\b':
				escape = "\\b";
				break;
			case '\f':
				escape = "\\f";
				break;
			case '\n':
				escape = "\\n";
				break;
			case '\r':
				escape = "\\r";
				break;
			case '\t':
				escape = "\\t";
				break;
			case '\v':
				escape = "\\u000b";
				break;
			default:
				break;
		}
		if (escape) {
			if (i > run) {
				r_out.append_utf32_unchecked(s + run, i - run);
			}
			r_out += escape;
			run = i + 1;
		}
	}
	// The stretch after the last escape, or the whole text when nothing needed one. An empty text
	// leaves just the two quotes.
	if (len > run) {
		r_out.append_utf32_unchecked(s + run, len - run);
	}
	r_out += "\"";
}

// A value's text as a JSON string; a String value is written from its own storage.
void append_quoted_text_of(String &r_out, const Variant &p_value) {
	if (p_value.get_type() == Variant::STRING) {
		append_quoted(r_out, VariantPayload<String>::get(&p_value));
	} else {
		append_quoted(r_out, String(p_value));
	}
}

// The float rules of the writer: infinities as 1e99999, NaN as null (warned once), zero as 0.0,
// else the shortest exact digits (full precision) or about 15 significant digits.
void append_float(String &r_out, double p_value, bool p_full_precision) {
	// JSON has no literal for infinity, so a decimal far beyond the range of a double stands in
	// for it and the output keeps to number syntax.
	if (std::isinf(p_value)) {
		r_out += p_value < 0 ? "-1e99999" : "1e99999";
		return;
	}
	if (std::isnan(p_value)) {
		// exchange() hands back the old flag, so even when several threads write NaN at once
		// exactly one of them sees false and warns.
		if (!nan_warning_printed.exchange(true)) {
			WARN_MSG("`NaN` (\"Not a Number\") found in argument passed to JSON.stringify(). `NaN` cannot be represented in JSON, so the value has been replaced with `null`. This warning will not be printed for any later NaN occurrences.");
		}
		r_out += "null";
		return;
	}
	// Must come before the digit count below, since log10 of zero is minus infinity. Negative zero
	// compares equal to 0.0 and is written the same way.
	if (p_value == 0.0) {
		r_out += "0.0";
		return;
	}
	if (p_full_precision) {
		const String text = String::num_scientific(p_value);
		r_out += text;
		// Keeps an integral value recognisable as a float: a text "3" becomes "3.0". A text with a
		// point or an exponent already shows it and is left alone.
		if (text.find(".") < 0 && text.find("e") < 0) {
			r_out += ".0";
		}
		return;
	}
	// Decimals that leave about 15 significant digits. 1234.5 has a floored logarithm of 3, giving
	// 11 decimals after its 4 integer digits; 0.00123 has -3, giving 17, because its leading zeros
	// do not count.
	int decimals = 14 - int(std::floor(std::log10(std::fabs(p_value))));
	// From 1e14 upwards the formula gives zero or less; one decimal is the minimum passed on.
	if (decimals < 1) {
		decimals = 1;
	}
	r_out += String::num(p_value, decimals);
}

// Key order of the writer: texts (String or StringName) by code points, other keys of different
// types by type code, keys of one type by their less-than. NaN keys order after every other
// float, so that floats form a strict weak order too.
struct JSONKeyLess {
	ZN_INLINE bool operator()(const Variant &p_a, const Variant &p_b) const {
		if (p_a.get_type() == Variant::FLOAT && p_b.get_type() == Variant::FLOAT) {
			const double a = p_a;
			const double b = p_b;
			// With a NaN on either side the result is true only if the left one is a number. Two
			// NaNs are therefore equivalent, and 1.0 sorts before NaN but not the reverse. A plain
			// less-than would make NaN equivalent to every number and break the sort's ordering
			// rule.
			if (std::isnan(a) || std::isnan(b)) {
				return !std::isnan(a);
			}
			return a < b;
		}
		return StringLikeVariantLess::compare(p_a, p_b);
	}
};

// One dictionary entry as the writer sorts it: pointers into the dictionary, so that sorting
// copies no key and writing looks nothing up.
struct JSONEntry {
	// These pointers hold only while the dictionary is neither changed nor released. _stringify
	// keeps its own Dictionary handle for as long as the entry list exists.
	const Variant *key;
	const Variant *value;
};

// Orders entries by the keys they point to; the values take no part.
struct JSONEntryLess {
	ZN_INLINE bool operator()(const JSONEntry &p_a, const JSONEntry &p_b) const { return JSONKeyLess()(*p_a.key, *p_b.key); }
};

// The float text of the native form: all significant digits, so that a correctly rounded reading
// gives the value back exactly. Integral values keep a ".0".
String native_float_text(double p_value) {
	String text = String::num_scientific(p_value);
	// Infinity and NaN must stay without the ".0", because _to_native compares the text after "f:"
	// with exactly "inf", "-inf" and "nan".
	if (std::isfinite(p_value) && text.find(".") < 0 && text.find("e") < 0) {
		text += ".0";
	}
	return text;
}

// Reads the float text of the native form. Decimal texts are read correctly rounded (the writer
// keeps every significant digit); anything else, older texts included, goes through the
// engine's own float conversion.
double native_float_value(const String &p_text) {
	const int len = p_text.length();
	// The text must fit the stack buffer. No terminator is stored, since from_chars is given an
	// end pointer. Empty and longer texts go straight to the fallback.
	if (len > 0 && len < 512) {
		char buffer[512];
		const char32_t *s = p_text.get_data();
		bool ascii = true;
		for (int i = 0; i < len; i++) {
			// Narrowing a wider code point to char could turn it into a digit: U+0131 would be cut
			// to 0x31, which is '1'. Such a text is left to the fallback instead.
			if (s[i] > 127) {
				ascii = false;
				break;
			}
			buffer[i] = char(s[i]);
		}
		if (ascii) {
			double value = 0.0;
			const std::from_chars_result result = std::from_chars(buffer, buffer + len, value, std::chars_format::general);
			// Success also requires that the whole text was consumed. "1.5x" stops at the x, and a
			// value outside the range of a double sets an error code; both fall through to
			// to_float().
			if (result.ec == std::errc() && result.ptr == buffer + len) {
				return value;
			}
		}
	}
	return p_text.to_float();
}

} // namespace

// The containers being written at this moment, from the outermost to the innermost. _stringify
// adds a container before its children and removes it afterwards, so a hit means that the
// container is inside itself. One that merely appears twice side by side is no longer listed at
// its second appearance.
struct JSON::OpenContainers {
	LocalVector<Array> arrays;
	LocalVector<Dictionary> dictionaries;

	bool has(const Array &p_array) const {
		for (const Array &open : arrays) {
			// Identity is decided by shared storage and not by content, so a nested array that
			// happens to equal its parent is not taken for a cycle.
			if (open.shares_storage_with(p_array)) {
				return true;
			}
		}
		return false;
	}
	bool has(const Dictionary &p_dictionary) const {
		for (const Dictionary &open : dictionaries) {
			// The same identity test as for arrays. Both scans are linear in the number of open
			// containers, which the writer's depth limit keeps bounded.
			if (open.shares_storage_with(p_dictionary)) {
				return true;
			}
		}
		return false;
	}
};

// ---- Reading

// Whether the run of p_length code points is exactly the ASCII word p_word.
static bool is_literal_word(const char32_t *p_run, int p_length, const char *p_word) {
	// Declared outside the loop because the final test needs it: "tru" matches "true" as far as it
	// goes and is refused only because the word has letters left. "truex" fails inside the loop,
	// where the zero test also stops the read at the end of p_word.
	int i = 0;
	for (; i < p_length; i++) {
		if (p_word[i] == 0 || p_run[i] != char32_t(p_word[i])) {
			return false;
		}
	}
	return p_word[i] == 0;
}

// Reads one token from r_index and leaves r_index just behind it. Punctuation sets only the kind,
// so r_token.value then still holds what an earlier token left there and must not be used. r_line
// goes up with each line feed passed, which makes it the zero-based line of an error.
Error JSON::_read_token(const char32_t *p_str, int &r_index, int p_len, JSONToken &r_token, int &r_line, String &r_err_str) {
	// An empty text is an error, not an EOF token. This is the one use of p_len here; further on
	// the terminating zero marks the end.
	if (p_len < 1) {
		r_err_str = "Unknown error getting token";
		return ERR_PARSE_ERROR;
	}
	while (true) {
		const char32_t c = p_str[r_index];
		switch (c) {
			// The index stays on the terminator, so another call would return EOF again instead of
			// running past the text.
			case 0:
				r_token.kind = TOKEN_EOF;
				r_token.value = Variant();
				return OK;
			// Handled apart from the other blanks because it counts lines. In "\r\n" the carriage
			// return is skipped as a blank in the default branch, so the pair counts once.
			case '\n':
				r_line++;
				r_index++;
				continue;
			case '{':
				r_token.kind = TOKEN_BRACE_OPEN;
				r_index++;
				return OK;
			case '}':
				r_token.kind = TOKEN_BRACE_CLOSE;
				r_index++;
				return OK;
			case '[':
				r_token.kind = TOKEN_BRACKET_OPEN;
				r_index++;
				return OK;
			case ']':
				r_token.kind = TOKEN_BRACKET_CLOSE;
				r_index++;
				return OK;
			case ':':
				r_token.kind = TOKEN_COLON;
				r_index++;
				return OK;
			case ',':
				r_token.kind = TOKEN_COMMA;
				r_index++;
				return OK;
			case '"': {
				r_index++;
				String text;
				while (true) {
					const char32_t s = p_str[r_index];
					if (s == 0) {
						r_err_str = "Unterminated string";
						return ERR_PARSE_ERROR;
					}
					if (s == '"') {
						r_index++;
						r_token.kind = TOKEN_STRING;
						r_token.value = text;
						return OK;
					}
					if (s != '\\') {
						// A run of plain code points, newlines and control characters included.
						const int start = r_index;
						// Copies up to the next quote, backslash or terminator in one append
						// instead of one call per character.
						while (p_str[r_index] != 0 && p_str[r_index] != '"' && p_str[r_index] != '\\') {
							// Line feeds inside strings are accepted and counted, so that errors
							// further down still report the right line.
							if (p_str[r_index] == '\n') {
								r_line++;
							}
							r_index++;
						}
						text.append_utf32(p_str + start, r_index - start);
						continue;
					}
					// From here r_index stands on the character after the backslash, and the
					// branches below must leave it on the last character of the escape; the
					// increment after the switch steps off it.
					r_index++;
					char32_t code = 0;
					switch (p_str[r_index]) {
						case 0:
							r_err_str = "Unterminated string";
							return ERR_PARSE_ERROR;
						case '"':
							code = '"';
							break;
						case '\\':
							code = '\\';
							break;
						case '/':
							code = '/';
							break;
						case 'b':
							code = '\b';
							break;
						case 'f':
							code = '\f';
							break;
						case 'n':
							code = '\n';
							break;
						case 'r':
							code = '\r';
							break;
						case 't':
							code = '\t';
							break;
						case 'u': {
							uint32_t lead = 0;
							// r_index is on the 'u', so the digits start one further on. read_hex4
							// has already set the message when it fails.
							Error err = read_hex4(p_str, r_index + 1, lead, r_err_str);
							if (err != OK) {
								return err;
							}
							r_index += 4; // On the last hex digit.
							if (lead >= 0xD800 && lead <= 0xDBFF) {
								// A trail surrogate must follow as a second escape. Each position
								// is looked at only after the one before it proved not to be the end.
								if (p_str[r_index + 1] != '\\' || p_str[r_index + 2] != 'u') {
									r_err_str = "Invalid UTF-16 sequence in string, unpaired lead surrogate";
									return ERR_PARSE_ERROR;
								}
								uint32_t trail = 0;
								// Counted from the last digit of the lead: +1 is the backslash, +2
								// the 'u', +3 the first digit of the trail.
								err = read_hex4(p_str, r_index + 3, trail, r_err_str);
								if (err != OK) {
									return err;
								}
								if (trail < 0xDC00 || trail > 0xDFFF) {
									r_err_str = "Invalid UTF-16 sequence in string, unpaired lead surrogate";
									return ERR_PARSE_ERROR;
								}
								code = char32_t(0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00));
								// Backslash, 'u' and four digits: moves from the last digit of the
								// lead to the last digit of the trail, where the increment below
								// expects it.
								r_index += 6;
							} else if (lead >= 0xDC00 && lead <= 0xDFFF) {
								r_err_str = "Invalid UTF-16 sequence in string, unpaired trail surrogate";
								return ERR_PARSE_ERROR;
							} else {
								code = char32_t(lead);
							}
						} break;
						default:
							r_err_str = "Invalid escape sequence";
							return ERR_PARSE_ERROR;
					}
					// The validating append turns an escaped NUL into U+FFFD, with a report.
					text += code;
					r_index++;
				}
			}
			default:
				// Any code point up to the space counts as a blank between tokens, which is wider
				// than the four blanks of the JSON grammar. Zero and the line feed have their own
				// cases above and do not get here.
				if (c <= 32) {
					r_index++;
					continue;
				}
				// A number must begin with a digit or a minus sign; "+1" and ".5" end in the
				// "Unexpected character" error below.
				if (c == '-' || (c >= '0' && c <= '9')) {
					const char32_t *start = p_str + r_index;
					const char32_t *end = start;
					// strtod decides where the number ends and sets end. In "12]" the bracket is
					// left for the next token. Integers beyond 2^53 may be rounded, as
					// 9007199254740993 has no exact double.
					const double value = built_in_strtod<char32_t>(start, &end);
					r_index += int(end - start);
					r_token.kind = TOKEN_NUMBER;
					r_token.value = value;
					return OK;
				}
				if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
					const int start = r_index;
					// The word ends at the first character that is not an ASCII letter. "true1"
					// therefore gives the token true followed by a number, and the caller refuses
					// that second token.
					while ((p_str[r_index] >= 'a' && p_str[r_index] <= 'z') || (p_str[r_index] >= 'A' && p_str[r_index] <= 'Z')) {
						r_index++;
					}
					r_token.kind = TOKEN_IDENTIFIER;
					// The three literals carry their value, so the common words build no String;
					// any other word is kept as text for the reader's error message.
					const char32_t *word_start = p_str + start;
					const int word_length = r_index - start;
					// The comparison is case-sensitive: "True" is stored as text below and refused
					// by _read_value.
					if (is_literal_word(word_start, word_length, "true")) {
						r_token.value = true;
					} else if (is_literal_word(word_start, word_length, "false")) {
						r_token.value = false;
					} else if (is_literal_word(word_start, word_length, "null")) {
						r_token.value = Variant();
					} else {
						String word;
						word.append_utf32_unchecked(word_start, word_length);
						r_token.value = word;
					}
					return OK;
				}
				r_err_str = "Unexpected character";
				return ERR_PARSE_ERROR;
		}
	}
}

// Reads the value that begins with p_token, which the caller has already taken from the text.
// Scalars are complete in the token; for a container r_index stands behind the opening bracket and
// _read_object or _read_array continues from there, calling back here for its members. r_value is
// written only on success.
Error JSON::_read_value(Variant &r_value, const JSONToken &p_token, const char32_t *p_str, int &r_index, int p_len, int &r_line, int p_depth, String &r_err_str) {
	// The root value has depth 0 and members have one more than their container. The limit
	// protects the call stack against deeply nested text; ERR_OUT_OF_MEMORY here means nesting and
	// not a failed allocation.
	if (p_depth > Variant::MAX_RECURSION_DEPTH) {
		r_err_str = "JSON structure is too deep";
		return ERR_OUT_OF_MEMORY;
	}
	switch (p_token.kind) {
		case TOKEN_BRACE_OPEN: {
			Dictionary object;
			const Error err = _read_object(object, p_str, r_index, p_len, r_line, p_depth + 1, r_err_str);
			if (err != OK) {
				return err;
			}
			// Assigned after the whole object was read, so a half-filled one never reaches the
			// caller.
			r_value = object;
			return OK;
		}
		case TOKEN_BRACKET_OPEN: {
			Array array;
			const Error err = _read_array(array, p_str, r_index, p_len, r_line, p_depth + 1, r_err_str);
			if (err != OK) {
				return err;
			}
			r_value = array;
			return OK;
		}
		case TOKEN_IDENTIFIER: {
			// The tokenizer has already turned "true", "false" and "null" into their values.
			if (p_token.value.get_type() == Variant::STRING) {
				r_err_str = vformat("Expected 'true', 'false', or 'null', got '%s'", String(p_token.value));
				return ERR_PARSE_ERROR;
			}
			r_value = p_token.value;
			return OK;
		}
		case TOKEN_STRING:
		case TOKEN_NUMBER:
			r_value = p_token.value;
			return OK;
		// Punctuation where a value should be, or the end of the text. The second comma of [1,,2]
		// and the brace of {"a":} end here.
		default:
			r_err_str = vformat("Expected value, got '%s'", String(token_names[p_token.kind]));
			return ERR_PARSE_ERROR;
	}
}

// Entered behind the '[' and left behind the matching ']'. need_comma alternates between the two
// states: false expects a value, true a comma. p_depth is already the depth of the elements.
Error JSON::_read_array(Array &r_array, const char32_t *p_str, int &r_index, int p_len, int &r_line, int p_depth, String &r_err_str) {
	JSONToken token;
	bool need_comma = false;
	while (r_index < p_len) {
		Error err = _read_token(p_str, r_index, p_len, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		// Checked before the comma state, so the bracket ends the array in either state: [], [1]
		// and also [1,] are accepted.
		if (token.kind == TOKEN_BRACKET_CLOSE) {
			return OK;
		}
		if (need_comma) {
			if (token.kind != TOKEN_COMMA) {
				r_err_str = "Expected ','";
				return ERR_PARSE_ERROR;
			}
			need_comma = false;
			continue;
		}
		Variant value;
		err = _read_value(value, token, p_str, r_index, p_len, r_line, p_depth, r_err_str);
		if (err != OK) {
			return err;
		}
		r_array.push_back(value);
		need_comma = true;
	}
	// The text ended while the array was open, as in "[1". With a blank behind the 1 the loop runs
	// once more, and the EOF token gives the "Expected ','" error instead.
	r_err_str = "Expected ']'";
	return ERR_PARSE_ERROR;
}

// Entered behind the '{' and left behind the matching '}'. With at_key set, a round accepts the
// closing brace, a comma if need_comma is set, or else a key together with its colon; with at_key
// clear, it reads the value belonging to key.
Error JSON::_read_object(Dictionary &r_object, const char32_t *p_str, int &r_index, int p_len, int &r_line, int p_depth, String &r_err_str) {
	if (r_index >= p_len) {
		r_err_str = "Expected '}'";
		return ERR_PARSE_ERROR;
	}
	bool at_key = true;
	bool need_comma = false;
	String key;
	JSONToken token;
	while (true) {
		Error err = _read_token(p_str, r_index, p_len, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		if (at_key) {
			// Tested before the comma rule, so {} ends at once and {"a":1,} is accepted too.
			if (token.kind == TOKEN_BRACE_CLOSE) {
				return OK;
			}
			if (need_comma) {
				if (token.kind != TOKEN_COMMA) {
					r_err_str = "Expected '}' or ','";
					return ERR_PARSE_ERROR;
				}
				// at_key stays set, so the next round expects a key, or a closing brace.
				need_comma = false;
			} else {
				if (token.kind != TOKEN_STRING) {
					r_err_str = "Expected key";
					return ERR_PARSE_ERROR;
				}
				// Taken out now because the same token object receives the colon next, and the
				// value after that.
				key = token.value;
				err = _read_token(p_str, r_index, p_len, token, r_line, r_err_str);
				if (err != OK) {
					return err;
				}
				if (token.kind != TOKEN_COLON) {
					r_err_str = "Expected ':'";
					return ERR_PARSE_ERROR;
				}
				at_key = false;
			}
		} else {
			Variant value;
			err = _read_value(value, token, p_str, r_index, p_len, r_line, p_depth, r_err_str);
			if (err != OK) {
				return err;
			}
			// A repeated key replaces the earlier value: {"a":1,"a":2} gives 2.
			r_object[key] = value;
			need_comma = true;
			at_key = true;
		}
		// Reached when the object is still open after a comma, a key or a value; the closing brace
		// has returned before this point. So an object may end exactly at the end of the text, but
		// not be cut off there.
		if (r_index >= p_len) {
			r_err_str = "Expected '}'";
			return ERR_PARSE_ERROR;
		}
	}
}

// Reads exactly one value and requires that nothing but blanks follows. r_err_line ends at the
// line reached, on success as well. r_err_str is written only on failure, so the outcome must be
// judged by the returned Error and not by the message.
Error JSON::_parse_text(const String &p_text, Variant &r_value, String &r_err_str, int &r_err_line) {
	const char32_t *str = p_text.get_data();
	const int len = p_text.length();
	int index = 0;
	r_err_line = 0;

	JSONToken token;
	Error err = _read_token(str, index, len, token, r_err_line, r_err_str);
	if (err != OK) {
		return err;
	}
	// A separate variable keeps r_value unchanged when the value cannot be read; when further text
	// follows a good value, r_value becomes null instead.
	Variant value;
	err = _read_value(value, token, str, index, len, r_err_line, 0, r_err_str);
	if (err != OK) {
		return err;
	}
	r_value = value;
	if (index < len) {
		// Whatever the tokenizer objects to behind the value, the caller gets the one message
		// "Expected 'EOF'". For "1 2" the second number is read without fault and refused by its
		// kind; trailing blanks lead to EOF and pass.
		String ignored;
		err = _read_token(str, index, len, token, r_err_line, ignored);
		if (err != OK || token.kind != TOKEN_EOF) {
			r_err_str = "Expected 'EOF'";
			r_value = Variant();
			return ERR_PARSE_ERROR;
		}
	}
	return OK;
}

// ---- Writing

String JSON::stringify(const Variant &p_var, const String &p_indent, bool p_sort_keys, bool p_full_precision) {
	// The output and the list of open containers live for one call and are passed down by
	// reference, so the whole recursion appends to a single string.
	String out;
	OpenContainers open;
	_stringify(out, p_var, p_indent, 0, p_sort_keys, open, p_full_precision);
	return out;
}

// Appends p_var to r_out. p_cur_indent is both the number of indents in front of a closing bracket
// and the nesting depth, so it rises by one per level even when p_indent is empty.
void JSON::_stringify(String &r_out, const Variant &p_var, const String &p_indent, int p_cur_indent, bool p_sort_keys, OpenContainers &r_open, bool p_full_precision) {
	// Too deep: a marker takes the place of the value and this branch ends. The containers around
	// it go on and close their brackets.
	if (p_cur_indent > Variant::MAX_RECURSION_DEPTH) {
		r_out += "...";
		FAIL_MSG("JSON structure is too deep. Bailing.");
	}
	// An empty p_indent selects the compact form, without line breaks and without a blank after
	// the colon.
	const char *colon = p_indent.is_empty() ? ":" : ": ";
	const char *end_statement = p_indent.is_empty() ? "" : "\n";

	switch (p_var.get_type()) {
		case Variant::NIL:
			r_out += "null";
			return;
		case Variant::BOOL:
			r_out += bool(p_var) ? "true" : "false";
			return;
		case Variant::INT:
			r_out += itos(int64_t(p_var));
			return;
		case Variant::FLOAT:
			append_float(r_out, double(p_var), p_full_precision);
			return;
		case Variant::PACKED_INT32_ARRAY:
		case Variant::PACKED_INT64_ARRAY:
		case Variant::PACKED_FLOAT32_ARRAY:
		case Variant::PACKED_FLOAT64_ARRAY:
		case Variant::PACKED_STRING_ARRAY:
		case Variant::ARRAY: {
			// A packed array converts to a new Array each time: it can never contain itself.
			const Array array = p_var;
			const bool shared = p_var.get_type() == Variant::ARRAY;
			if (shared && r_open.has(array)) {
				// The marker is a quoted string, so the surrounding text stays readable JSON. An
				// array a holding 1 and itself is written as [1,"[...]"].
				r_out += "\"[...]\"";
				FAIL_MSG("Converting circular structure to JSON.");
			}
			// Written without an inner line break. It needs no entry among the open containers, as
			// it has no children that could refer back.
			if (array.is_empty()) {
				r_out += "[]";
				return;
			}
			r_out += "[";
			r_out += end_statement;
			// Must happen before the elements are written, otherwise an element that refers back
			// to this array would not be recognised.
			if (shared) {
				r_open.arrays.push_back(array);
			}
			for (int i = 0; i < array.size(); i++) {
				if (i > 0) {
					r_out += ",";
					r_out += end_statement;
				}
				// Elements stand one level deeper than their brackets: at depth 0 this writes one
				// indent, while the loop before the closing bracket writes none.
				for (int j = 0; j <= p_cur_indent; j++) {
					r_out += p_indent;
				}
				_stringify(r_out, array[i], p_indent, p_cur_indent + 1, p_sort_keys, r_open, p_full_precision);
			}
			r_out += end_statement;
			for (int j = 0; j < p_cur_indent; j++) {
				r_out += p_indent;
			}
			r_out += "]";
			// Removes the entry added above, which is the last one again because the elements
			// removed theirs. Without this the second x in [x, x] would be taken for a cycle.
			if (shared) {
				r_open.arrays.remove_at(r_open.arrays.size() - 1);
			}
			return;
		}
		case Variant::DICTIONARY: {
			const Dictionary dict = p_var;
			// Same rule as for arrays. Dictionaries have their own list, so a cycle that runs
			// through both kinds is caught at whichever container comes round first.
			if (r_open.has(dict)) {
				r_out += "\"{...}\"";
				FAIL_MSG("Converting circular structure to JSON.");
			}
			if (dict.is_empty()) {
				r_out += "{}";
				return;
			}
			r_out += "{";
			r_out += end_statement;
			r_open.dictionaries.push_back(dict);

			LocalVector<JSONEntry> entries;
			entries.reserve(uint32_t(dict.size()));
			for (Dictionary::ConstIterator it = dict.first_element(); it; ++it) {
				entries.push_back({ &it.key(), &it.value() });
			}
			// Without sorting the entries keep the dictionary's own iteration order.
			if (p_sort_keys && entries.size() > 1) {
				// The validating sort: whatever the keys, no scan leaves the list.
				SortArray<JSONEntry, JSONEntryLess, true> sorter;
				sorter.sort(entries.ptr(), entries.size());
			}
			bool first = true;
			for (const JSONEntry &entry : entries) {
				if (!first) {
					r_out += ",";
					r_out += end_statement;
				}
				first = false;
				for (int j = 0; j <= p_cur_indent; j++) {
					r_out += p_indent;
				}
				// The key's text, always as a JSON string.
				if (p_cur_indent + 1 > Variant::MAX_RECURSION_DEPTH) {
					// The key would already be past the depth limit, so this call writes just the
					// "..." marker and reports; the value below gets the same treatment.
					_stringify(r_out, String(*entry.key), p_indent, p_cur_indent + 1, p_sort_keys, r_open, p_full_precision);
				} else {
					// JSON names must be strings, so an integer key 1 is written as "1" and reads
					// back as text.
					append_quoted_text_of(r_out, *entry.key);
				}
				r_out += colon;
				_stringify(r_out, *entry.value, p_indent, p_cur_indent + 1, p_sort_keys, r_open, p_full_precision);
			}
			r_out += end_statement;
			for (int j = 0; j < p_cur_indent; j++) {
				r_out += p_indent;
			}
			r_out += "}";
			// Matches the push_back above; no path between the two leaves the function.
			r_open.dictionaries.remove_at(r_open.dictionaries.size() - 1);
			return;
		}
		// Strings, and the types without a JSON counterpart, such as vectors, packed byte arrays
		// and objects, become quoted text. Reading that text back gives a String; from_native is
		// the form that keeps the type.
		default:
			append_quoted_text_of(r_out, p_var);
			return;
	}
}

// ---- The native form

bool JSON::_encode_container_type(Dictionary &r_dict, const String &p_key, const ContainerElementType &p_type, bool p_full_objects) {
	// An untyped container writes no member at all, and _decode_container_type reads a missing
	// member as untyped.
	if (p_type.type == Variant::NIL) {
		return true;
	}
	// Tested before the class name because a script type can carry both, as the decoder below sets
	// both; the class name alone would lose the script.
	if (p_type.script.is_valid()) {
		CHECK_FAIL_V(!p_full_objects, false);
		const String path = p_type.script->get_path();
		// Only a path in the project's resources can be loaded again by the decoder, so a script
		// without one makes the whole container fail.
		CHECK_FAIL_V_MSG(path.is_empty() || !path.begins_with("res://"), false, "Failed to encode a path to a custom script for a container type.");
		r_dict[p_key] = path;
		return true;
	}
	if (p_type.class_name != StringName()) {
		CHECK_FAIL_V(!p_full_objects, false);
		r_dict[p_key] = String(p_type.class_name);
		return true;
	}
	r_dict[p_key] = Variant::get_type_name(p_type.type);
	return true;
}

// The counterpart of _encode_container_type. The name is tried as a built-in type, then as a
// class, then as a script path. r_type keeps the caller's default, meaning untyped, when the
// member is missing.
bool JSON::_decode_container_type(const Dictionary &p_dict, const String &p_key, ContainerElementType &r_type, bool p_allow_objects) {
	if (!p_dict.has(p_key)) {
		return true;
	}
	const String type_name = p_dict[p_key];
	const Variant::Type builtin = Variant::get_type_by_name(type_name);
	// "Object" names both a built-in type and a class. It is kept out here so that it passes
	// through the p_allow_objects check in the class branch below.
	if (builtin < Variant::VARIANT_MAX && builtin != Variant::OBJECT) {
		r_type.type = builtin;
		return true;
	}
	if (ClassDB::class_exists(type_name)) {
		CHECK_FAIL_V(!p_allow_objects, false);
		r_type.type = Variant::OBJECT;
		r_type.class_name = type_name;
		return true;
	}
	if (type_name.begins_with("res://")) {
		// Stands before the lookup and the load, so no script is loaded unless the caller allowed
		// objects.
		CHECK_FAIL_V(!p_allow_objects, false);
		CHECK_FAIL_V_MSG(!ResourceLoader::exists(type_name, "Script"), false, vformat("Invalid script path \"%s\".", type_name));
		const Ref<Script> script = ResourceLoader::load(type_name, "Script");
		CHECK_FAIL_V_MSG(script.is_null(), false, vformat("Can't load script at path \"%s\".", type_name));
		// A script type needs all three parts: the object type, the native class the script
		// extends and the script itself.
		r_type.type = Variant::OBJECT;
		r_type.class_name = script->get_instance_base_type();
		r_type.script = script;
		return true;
	}
	FAIL_V_MSG(false, vformat("Invalid type \"%s\".", type_name));
}

// Converts any supported value to a tree that JSON can hold without losing types. Unless
// p_full_objects is set, objects and containers typed by class or script give null with an error.
Variant JSON::from_native(const Variant &p_variant, bool p_full_objects) {
	return _from_native(p_variant, p_full_objects, 0);
}

// Reverses from_native. Unless p_allow_objects is set, the data can neither create an object nor
// load a script.
Variant JSON::to_native(const Variant &p_json, bool p_allow_objects) {
	return _to_native(p_json, p_allow_objects, 0);
}

namespace {

// {"type": p_type, "args": p_args}, members in that order.
Dictionary tagged(const char *p_type, const Array &p_args) {
	Dictionary dict;
	dict["type"] = p_type;
	dict["args"] = p_args;
	return dict;
}

// The fold pushes the values in argument order, which becomes the order that _to_native indexes.
// The elements are plain numbers without an "f:" prefix, because the type tag already tells how to
// read them.
template <typename... Values>
Array float_args(Values... p_values) {
	Array args;
	(args.push_back(double(p_values)), ...);
	return args;
}

// As float_args, but widened to 64-bit integers so that the components are written without a
// fractional part.
template <typename... Values>
Array int_args(Values... p_values) {
	Array args;
	(args.push_back(int64_t(p_values)), ...);
	return args;
}

void push_vector3(Array &r_args, const Vector3 &p_v) {
	r_args.push_back(double(p_v.x));
	r_args.push_back(double(p_v.y));
	r_args.push_back(double(p_v.z));
}

void push_vector4(Array &r_args, const Vector4 &p_v) {
	r_args.push_back(double(p_v.x));
	r_args.push_back(double(p_v.y));
	r_args.push_back(double(p_v.z));
	r_args.push_back(double(p_v.w));
}

// Widens each element to the 64-bit type that Variant holds for integers or floats; the exact
// element width is recovered from the type tag on reading.
template <typename T>
Array packed_numbers(const Vector<T> &p_array) {
	Array args;
	args.resize(p_array.size());
	for (int i = 0; i < p_array.size(); i++) {
		if constexpr (std::is_integral_v<T>) {
			args[i] = int64_t(p_array[i]);
		} else {
			args[i] = double(p_array[i]);
		}
	}
	return args;
}

} // namespace

// Scalars become strings with a type prefix, untyped arrays stay arrays and the other types become
// a dictionary with a "type" member. Each layout must match the branch of _to_native for the same
// type, index for index.
Variant JSON::_from_native(const Variant &p_variant, bool p_full_objects, int p_depth) {
	switch (p_variant.get_type()) {
		case Variant::NIL:
		case Variant::BOOL:
			return p_variant;
		case Variant::INT:
			// Kept as digits in a string, because a JSON number would come back as a float: the
			// type would be lost, and large values would be rounded.
			return "i:" + itos(int64_t(p_variant));
		case Variant::FLOAT:
			return "f:" + native_float_text(double(p_variant));
		case Variant::STRING:
			return "s:" + String(p_variant);
		case Variant::STRING_NAME:
			return "sn:" + String(p_variant);
		case Variant::NODE_PATH:
			return "np:" + String(p_variant);

		case Variant::VECTOR2: {
			const Vector2 v = p_variant;
			return tagged("Vector2", float_args(v.x, v.y));
		}
		case Variant::VECTOR2I: {
			const Vector2i v = p_variant;
			return tagged("Vector2i", int_args(v.x, v.y));
		}
		case Variant::RECT2: {
			const Rect2 r = p_variant;
			return tagged("Rect2", float_args(r.position.x, r.position.y, r.size.x, r.size.y));
		}
		case Variant::RECT2I: {
			const Rect2i r = p_variant;
			return tagged("Rect2i", int_args(r.position.x, r.position.y, r.size.x, r.size.y));
		}
		case Variant::VECTOR3: {
			const Vector3 v = p_variant;
			return tagged("Vector3", float_args(v.x, v.y, v.z));
		}
		case Variant::VECTOR3I: {
			const Vector3i v = p_variant;
			return tagged("Vector3i", int_args(v.x, v.y, v.z));
		}
		case Variant::TRANSFORM2D: {
			const Transform2D t = p_variant;
			// Column by column, so the origin comes last: elements 4 and 5 are columns[2].
			return tagged("Transform2D", float_args(t.columns[0].x, t.columns[0].y, t.columns[1].x, t.columns[1].y, t.columns[2].x, t.columns[2].y));
		}
		case Variant::VECTOR4: {
			const Vector4 v = p_variant;
			return tagged("Vector4", float_args(v.x, v.y, v.z, v.w));
		}
		case Variant::VECTOR4I: {
			const Vector4i v = p_variant;
			return tagged("Vector4i", int_args(v.x, v.y, v.z, v.w));
		}
		case Variant::PLANE: {
			const Plane p = p_variant;
			return tagged("Plane", float_args(p.normal.x, p.normal.y, p.normal.z, p.d));
		}
		case Variant::QUATERNION: {
			const Quaternion q = p_variant;
			return tagged("Quaternion", float_args(q.x, q.y, q.z, q.w));
		}
		case Variant::AABB: {
			const ::AABB b = p_variant;
			return tagged("AABB", float_args(b.position.x, b.position.y, b.position.z, b.size.x, b.size.y, b.size.z));
		}
		case Variant::BASIS: {
			const Basis b = p_variant;
			Array args;
			// Columns, not rows; _to_native fills them with set_column in the same order, and
			// mixing the two would transpose the matrix.
			for (int i = 0; i < 3; i++) {
				push_vector3(args, b.get_column(i));
			}
			return tagged("Basis", args);
		}
		case Variant::TRANSFORM3D: {
			const Transform3D t = p_variant;
			Array args;
			for (int i = 0; i < 3; i++) {
				push_vector3(args, t.basis.get_column(i));
			}
			push_vector3(args, t.origin);
			return tagged("Transform3D", args);
		}
		case Variant::PROJECTION: {
			const Projection p = p_variant;
			Array args;
			for (int i = 0; i < 4; i++) {
				push_vector4(args, p.columns[i]);
			}
			return tagged("Projection", args);
		}
		case Variant::COLOR: {
			const Color c = p_variant;
			return tagged("Color", float_args(c.r, c.g, c.b, c.a));
		}

		// These refer to things of the running process that text cannot carry, so just the type is
		// kept, and _to_native returns an empty value of it.
		case Variant::RID:
		case Variant::CALLABLE:
		case Variant::SIGNAL: {
			Dictionary dict;
			dict["type"] = Variant::get_type_name(p_variant.get_type());
			return dict;
		}

		case Variant::OBJECT: {
			CHECK_FAIL_V(!p_full_objects, Variant());
			CHECK_FAIL_V_MSG(p_depth > Variant::MAX_RECURSION_DEPTH, Variant(), "Variant is too deep. Bailing.");
			const Object *obj = p_variant.get_validated_object();
			// A null reference, or an object that no longer exists, is written as null.
			if (obj == nullptr) {
				return Variant();
			}
			// Checked when writing because _to_native has to create an instance of the same class.
			CHECK_FAIL_V(!ClassDB::can_instantiate(obj->get_class()), Variant());

			List<PropertyInfo> property_list;
			obj->get_property_list(&property_list);
			// A flat list of name, value, name, value. _to_native applies the pairs in this order.
			Array props;
			for (const PropertyInfo &info : property_list) {
				// Properties not flagged for storage are left out.
				if (!(info.usage & PROPERTY_USAGE_STORAGE)) {
					continue;
				}
				props.push_back(String(info.name));
				// The script is stored by its path. The general branch below would encode the
				// Script itself as an object, with properties of its own.
				if (info.name == StringName("script")) {
					const Variant script_value = obj->get_script();
					const Object *script_object = script_value.get_validated_object();
					const Script *script = Object::down_cast<Script>(script_object);
					if (script == nullptr) {
						props.push_back(Variant());
						continue;
					}
					const String path = script->get_path();
					CHECK_FAIL_V_MSG(path.is_empty() || !path.begins_with("res://"), Variant(), "Failed to encode a path to a custom script.");
					// Needs the "s:" prefix because _to_native decodes each property value as a
					// native form, and an unmarked string would be refused.
					props.push_back("s:" + path);
					continue;
				}
				// There is no cycle detection here; objects or containers that refer back to
				// themselves are ended by the depth limit.
				props.push_back(_from_native(obj->get(info.name), p_full_objects, p_depth + 1));
			}
			Dictionary dict;
			dict["type"] = obj->get_class();
			dict["props"] = props;
			return dict;
		}

		case Variant::DICTIONARY: {
			const Dictionary source = p_variant;
			Dictionary dict;
			dict["type"] = "Dictionary";
			if (!_encode_container_type(dict, "key_type", source.get_key_type(), p_full_objects)) {
				return Variant();
			}
			if (!_encode_container_type(dict, "value_type", source.get_value_type(), p_full_objects)) {
				return Variant();
			}
			Array args;
			// Stored while still empty: dict shares the storage of args, so the pushes below show
			// up in it. At the depth limit the dictionary is returned typed but without entries.
			dict["args"] = args;
			CHECK_FAIL_V_MSG(p_depth > Variant::MAX_RECURSION_DEPTH, dict, "Variant is too deep. Bailing.");
			// Keys and values alternate in one flat list instead of becoming members, which allows
			// keys of any supported type. {1: true} gives "args": ["i:1", true].
			for (Dictionary::ConstIterator it = source.first_element(); it; ++it) {
				args.push_back(_from_native(it.key(), p_full_objects, p_depth + 1));
				args.push_back(_from_native(it.value(), p_full_objects, p_depth + 1));
			}
			return dict;
		}

		case Variant::ARRAY: {
			const Array source = p_variant;
			Array args;
			Variant result;
			// Only a typed array needs the tagged form to carry its element type; an untyped one
			// becomes a plain JSON array. In both cases result shares the storage of args, which
			// is filled at the end.
			if (source.is_typed()) {
				Dictionary dict;
				dict["type"] = "Array";
				if (!_encode_container_type(dict, "elem_type", source.get_typed_info(), p_full_objects)) {
					return Variant();
				}
				dict["args"] = args;
				result = dict;
			} else {
				result = args;
			}
			CHECK_FAIL_V_MSG(p_depth > Variant::MAX_RECURSION_DEPTH, result, "Variant is too deep. Bailing.");
			for (int i = 0; i < source.size(); i++) {
				args.push_back(_from_native(source[i], p_full_objects, p_depth + 1));
			}
			return result;
		}

		case Variant::PACKED_BYTE_ARRAY:
			return tagged("PackedByteArray", packed_numbers(PackedByteArray(p_variant)));
		case Variant::PACKED_INT32_ARRAY:
			return tagged("PackedInt32Array", packed_numbers(PackedInt32Array(p_variant)));
		case Variant::PACKED_INT64_ARRAY:
			return tagged("PackedInt64Array", packed_numbers(PackedInt64Array(p_variant)));
		case Variant::PACKED_FLOAT32_ARRAY:
			return tagged("PackedFloat32Array", packed_numbers(PackedFloat32Array(p_variant)));
		case Variant::PACKED_FLOAT64_ARRAY:
			return tagged("PackedFloat64Array", packed_numbers(PackedFloat64Array(p_variant)));
		case Variant::PACKED_STRING_ARRAY: {
			const PackedStringArray source = p_variant;
			Array args;
			args.resize(source.size());
			for (int i = 0; i < source.size(); i++) {
				// Stored without the "s:" prefix, since _to_native takes these elements as plain
				// strings and does not decode them one by one.
				args[i] = source[i];
			}
			return tagged("PackedStringArray", args);
		}
		case Variant::PACKED_VECTOR2_ARRAY: {
			const PackedVector2Array source = p_variant;
			Array args;
			// Components are laid out flat, so two vectors give four numbers. _to_native refuses a
			// count that is no multiple of two.
			for (const Vector2 &v : source) {
				args.push_back(double(v.x));
				args.push_back(double(v.y));
			}
			return tagged("PackedVector2Array", args);
		}
		case Variant::PACKED_VECTOR3_ARRAY: {
			const PackedVector3Array source = p_variant;
			Array args;
			for (const Vector3 &v : source) {
				push_vector3(args, v);
			}
			return tagged("PackedVector3Array", args);
		}
		case Variant::PACKED_COLOR_ARRAY: {
			const PackedColorArray source = p_variant;
			Array args;
			for (const Color &c : source) {
				args.push_back(double(c.r));
				args.push_back(double(c.g));
				args.push_back(double(c.b));
				args.push_back(double(c.a));
			}
			return tagged("PackedColorArray", args);
		}
		case Variant::PACKED_VECTOR4_ARRAY: {
			const PackedVector4Array source = p_variant;
			Array args;
			for (const Vector4 &v : source) {
				push_vector4(args, v);
			}
			return tagged("PackedVector4Array", args);
		}
		default:
			break;
	}
	FAIL_V_MSG(Variant(), vformat("Variant type \"%s\" is not JSON-compliant.", Variant::get_type_name(p_variant.get_type())));
}

// The count and divisibility checks of the tagged forms; the condition texts name the numbers.
#define JSON_CHECK_ARG_COUNT(m_count) CHECK_FAIL_V(args.size() != (m_count), Variant())
// Both macros read the local variable args of _to_native and return null from that function when
// the check fails, so they make sense nowhere else.
#define JSON_CHECK_ARG_MULTIPLE(m_count) CHECK_FAIL_V(args.size() % (m_count) != 0, Variant())

// The inverse of _from_native. Null and booleans stand for themselves, strings are told apart by
// prefix, plain arrays are decoded element by element and dictionaries by their "type". A bare
// number is refused outside "args", since it does not say whether it was an integer or a float.
Variant JSON::_to_native(const Variant &p_json, bool p_allow_objects, int p_depth) {
	const Variant::Type json_type = p_json.get_type();
	if (json_type == Variant::NIL || json_type == Variant::BOOL) {
		return p_json;
	}
	if (json_type == Variant::STRING) {
		const String s = p_json;
		// Just the first prefix is removed, so a text may itself look like a prefixed value:
		// "s:i:5" gives the string "i:5". "sn:" cannot match the "s:" test, as its second
		// character differs.
		if (s.begins_with("i:")) {
			return s.substr(2).to_int();
		}
		if (s.begins_with("f:")) {
			const String rest = s.substr(2);
			if (rest == "inf") {
				return std::numeric_limits<double>::infinity();
			}
			if (rest == "-inf") {
				return -std::numeric_limits<double>::infinity();
			}
			if (rest == "nan") {
				return std::numeric_limits<double>::quiet_NaN();
			}
			return native_float_value(rest);
		}
		if (s.begins_with("s:")) {
			return s.substr(2);
		}
		if (s.begins_with("sn:")) {
			return StringName(s.substr(3));
		}
		if (s.begins_with("np:")) {
			return NodePath(s.substr(3));
		}
		FAIL_V_MSG(Variant(), "Invalid string, the type prefix is not recognized.");
	}
	if (json_type == Variant::ARRAY) {
		const Array source = p_json;
		Array result;
		CHECK_FAIL_V_MSG(p_depth > Variant::MAX_RECURSION_DEPTH, result, "Variant is too deep. Bailing.");
		result.resize(source.size());
		for (int i = 0; i < source.size(); i++) {
			result[i] = _to_native(source[i], p_allow_objects, p_depth + 1);
		}
		return result;
	}
	if (json_type != Variant::DICTIONARY) {
		FAIL_V_MSG(Variant(), vformat("Variant type \"%s\" is not JSON-compliant.", Variant::get_type_name(json_type)));
	}

	const Dictionary dict = p_json;
	CHECK_FAIL_V(!dict.has("type"), Variant());
	const String type_text = dict["type"];
	// A name that is no built-in type gives VARIANT_MAX. That is the normal case for objects,
	// whose class is looked up after the switch.
	const Variant::Type type = Variant::get_type_by_name(type_text);

	if (type == Variant::NIL || type == Variant::BOOL) {
		FAIL_V_MSG(Variant(), vformat("Unexpected \"%s\": Variant type \"%s\" is JSON-compliant.", "type", type_text));
	}
	// These types have just the prefixed string form, so a tagged dictionary claiming one of them
	// is refused.
	if (type == Variant::INT || type == Variant::FLOAT || type == Variant::STRING || type == Variant::STRING_NAME || type == Variant::NODE_PATH) {
		FAIL_V_MSG(Variant(), vformat("Unexpected \"%s\": Variant type \"%s\" must be represented as a string.", "type", type_text));
	}
	if (type == Variant::RID) {
		return ::RID();
	}
	if (type == Variant::CALLABLE) {
		return Callable();
	}
	if (type == Variant::SIGNAL) {
		return Signal();
	}
	// The math types, packed arrays and containers carry "args"; objects do not.
	Array args;
	// "args" is required before the switch, so the branches below can rely on it being there and
	// check the number of elements alone.
	if (type != Variant::OBJECT && type != Variant::VARIANT_MAX) {
		CHECK_FAIL_V(!dict.has("args"), Variant());
		args = dict["args"];
	}

	switch (type) {
		case Variant::VECTOR2:
			JSON_CHECK_ARG_COUNT(2);
			return Vector2(float(args[0]), float(args[1]));
		case Variant::VECTOR2I:
			JSON_CHECK_ARG_COUNT(2);
			return Vector2i(int(args[0]), int(args[1]));
		case Variant::RECT2:
			JSON_CHECK_ARG_COUNT(4);
			return Rect2(float(args[0]), float(args[1]), float(args[2]), float(args[3]));
		case Variant::RECT2I:
			JSON_CHECK_ARG_COUNT(4);
			return Rect2i(int(args[0]), int(args[1]), int(args[2]), int(args[3]));
		case Variant::VECTOR3:
			JSON_CHECK_ARG_COUNT(3);
			return Vector3(float(args[0]), float(args[1]), float(args[2]));
		case Variant::VECTOR3I:
			JSON_CHECK_ARG_COUNT(3);
			return Vector3i(int(args[0]), int(args[1]), int(args[2]));
		case Variant::TRANSFORM2D: {
			JSON_CHECK_ARG_COUNT(6);
			Transform2D t;
			t.columns[0] = Vector2(float(args[0]), float(args[1]));
			t.columns[1] = Vector2(float(args[2]), float(args[3]));
			t.columns[2] = Vector2(float(args[4]), float(args[5]));
			return t;
		}
		case Variant::VECTOR4:
			JSON_CHECK_ARG_COUNT(4);
			return Vector4(float(args[0]), float(args[1]), float(args[2]), float(args[3]));
		case Variant::VECTOR4I:
			JSON_CHECK_ARG_COUNT(4);
			return Vector4i(int(args[0]), int(args[1]), int(args[2]), int(args[3]));
		case Variant::PLANE:
			JSON_CHECK_ARG_COUNT(4);
			return Plane(float(args[0]), float(args[1]), float(args[2]), float(args[3]));
		case Variant::QUATERNION:
			JSON_CHECK_ARG_COUNT(4);
			return Quaternion(float(args[0]), float(args[1]), float(args[2]), float(args[3]));
		case Variant::AABB:
			JSON_CHECK_ARG_COUNT(6);
			return ::AABB(Vector3(float(args[0]), float(args[1]), float(args[2])), Vector3(float(args[3]), float(args[4]), float(args[5])));
		case Variant::BASIS: {
			JSON_CHECK_ARG_COUNT(9);
			Basis b;
			for (int i = 0; i < 3; i++) {
				// Three consecutive numbers per column: column 1 takes elements 3, 4 and 5.
				b.set_column(i, Vector3(float(args[3 * i]), float(args[3 * i + 1]), float(args[3 * i + 2])));
			}
			return b;
		}
		case Variant::TRANSFORM3D: {
			JSON_CHECK_ARG_COUNT(12);
			Transform3D t;
			for (int i = 0; i < 3; i++) {
				t.basis.set_column(i, Vector3(float(args[3 * i]), float(args[3 * i + 1]), float(args[3 * i + 2])));
			}
			// The nine basis numbers come first, so the origin starts at element 9.
			t.origin = Vector3(float(args[9]), float(args[10]), float(args[11]));
			return t;
		}
		case Variant::PROJECTION: {
			JSON_CHECK_ARG_COUNT(16);
			Projection p;
			for (int i = 0; i < 4; i++) {
				p.columns[i] = Vector4(float(args[4 * i]), float(args[4 * i + 1]), float(args[4 * i + 2]), float(args[4 * i + 3]));
			}
			return p;
		}
		case Variant::COLOR:
			JSON_CHECK_ARG_COUNT(4);
			return Color(float(args[0]), float(args[1]), float(args[2]), float(args[3]));

		case Variant::PACKED_BYTE_ARRAY: {
			PackedByteArray packed;
			// Sized once up front and then filled by index, as in the other packed arrays below;
			// an empty "args" gives an empty array.
			packed.resize(args.size());
			for (int i = 0; i < args.size(); i++) {
				packed.write[i] = uint8_t(args[i]);
			}
			return packed;
		}
		case Variant::PACKED_INT32_ARRAY: {
			PackedInt32Array packed;
			packed.resize(args.size());
			for (int i = 0; i < args.size(); i++) {
				packed.write[i] = int32_t(args[i]);
			}
			return packed;
		}
		case Variant::PACKED_INT64_ARRAY: {
			PackedInt64Array packed;
			packed.resize(args.size());
			for (int i = 0; i < args.size(); i++) {
				packed.write[i] = int64_t(args[i]);
			}
			return packed;
		}
		case Variant::PACKED_FLOAT32_ARRAY: {
			PackedFloat32Array packed;
			packed.resize(args.size());
			for (int i = 0; i < args.size(); i++) {
				packed.write[i] = float(args[i]);
			}
			return packed;
		}
		case Variant::PACKED_FLOAT64_ARRAY: {
			PackedFloat64Array packed;
			packed.resize(args.size());
			for (int i = 0; i < args.size(); i++) {
				packed.write[i] = double(args[i]);
			}
			return packed;
		}
		case Variant::PACKED_STRING_ARRAY: {
			PackedStringArray packed;
			packed.resize(args.size());
			for (int i = 0; i < args.size(); i++) {
				packed.write[i] = String(args[i]);
			}
			return packed;
		}
		case Variant::PACKED_VECTOR2_ARRAY: {
			JSON_CHECK_ARG_MULTIPLE(2);
			PackedVector2Array packed;
			// Exact because of the check above: six numbers give three vectors, and vector 2 is
			// read from elements 4 and 5.
			packed.resize(args.size() / 2);
			for (int i = 0; i < packed.size(); i++) {
				packed.write[i] = Vector2(float(args[2 * i]), float(args[2 * i + 1]));
			}
			return packed;
		}
		case Variant::PACKED_VECTOR3_ARRAY: {
			JSON_CHECK_ARG_MULTIPLE(3);
			PackedVector3Array packed;
			packed.resize(args.size() / 3);
			for (int i = 0; i < packed.size(); i++) {
				packed.write[i] = Vector3(float(args[3 * i]), float(args[3 * i + 1]), float(args[3 * i + 2]));
			}
			return packed;
		}
		case Variant::PACKED_COLOR_ARRAY: {
			JSON_CHECK_ARG_MULTIPLE(4);
			PackedColorArray packed;
			packed.resize(args.size() / 4);
			for (int i = 0; i < packed.size(); i++) {
				packed.write[i] = Color(float(args[4 * i]), float(args[4 * i + 1]), float(args[4 * i + 2]), float(args[4 * i + 3]));
			}
			return packed;
		}
		case Variant::PACKED_VECTOR4_ARRAY: {
			JSON_CHECK_ARG_MULTIPLE(4);
			PackedVector4Array packed;
			packed.resize(args.size() / 4);
			for (int i = 0; i < packed.size(); i++) {
				packed.write[i] = Vector4(float(args[4 * i]), float(args[4 * i + 1]), float(args[4 * i + 2]), float(args[4 * i + 3]));
			}
			return packed;
		}

		case Variant::DICTIONARY: {
			JSON_CHECK_ARG_MULTIPLE(2);
			// Both start as untyped and stay so when the member is missing, which is how an
			// untyped dictionary is written.
			ContainerElementType key_type;
			ContainerElementType value_type;
			if (!_decode_container_type(dict, "key_type", key_type, p_allow_objects)) {
				return Variant();
			}
			if (!_decode_container_type(dict, "value_type", value_type, p_allow_objects)) {
				return Variant();
			}
			Dictionary result;
			// One typed side is enough. The types are set while the dictionary is still empty,
			// before any entry goes in.
			if (key_type.type != Variant::NIL || value_type.type != Variant::NIL) {
				result.set_typed(key_type, value_type);
			}
			CHECK_FAIL_V_MSG(p_depth > Variant::MAX_RECURSION_DEPTH, result, "Variant is too deep. Bailing.");
			// Pair i is the key at 2 * i and the value right behind it, the layout that
			// _from_native writes.
			for (int i = 0; i < args.size() / 2; i++) {
				const Variant value = _to_native(args[2 * i + 1], p_allow_objects, p_depth + 1);
				const Variant key = _to_native(args[2 * i], p_allow_objects, p_depth + 1);
				result.set(key, value);
			}
			return result;
		}
		case Variant::ARRAY: {
			ContainerElementType elem_type;
			if (!_decode_container_type(dict, "elem_type", elem_type, p_allow_objects)) {
				return Variant();
			}
			Array result;
			// Typed before it is resized and filled, for the same reason as the dictionary above.
			if (elem_type.type != Variant::NIL) {
				result.set_typed(elem_type);
			}
			CHECK_FAIL_V_MSG(p_depth > Variant::MAX_RECURSION_DEPTH, result, "Variant is too deep. Bailing.");
			result.resize(args.size());
			for (int i = 0; i < args.size(); i++) {
				result.set(i, _to_native(args[i], p_allow_objects, p_depth + 1));
			}
			return result;
		}
		default:
			break;
	}

	// An object of a class given by name ("Object" included).
	const StringName class_name = type_text;
	if (!ClassDB::class_exists(class_name)) {
		FAIL_V_MSG(Variant(), vformat("Invalid type \"%s\".", type_text));
	}
	// From here to the instantiation the data is checked before anything is created, so these
	// early returns have nothing to clean up.
	CHECK_FAIL_V(!p_allow_objects, Variant());
	CHECK_FAIL_V_MSG(p_depth > Variant::MAX_RECURSION_DEPTH, Variant(), "Variant is too deep. Bailing.");
	CHECK_FAIL_V(!dict.has("props"), Variant());
	const Array props = dict["props"];
	// Names and values must come in pairs; the loop below reads props[2 * i + 1] without a further
	// check.
	CHECK_FAIL_V(props.size() % 2 != 0, Variant());
	CHECK_FAIL_V(!ClassDB::can_instantiate(dict["type"]), Variant());

	Object *obj = ClassDB::instantiate(class_name);
	CHECK_NULL_V(obj, Variant());
	// Holds a reference-counted object from here on; a plain object is deleted on failure.
	Variant result = obj;
	// Decides who cleans up on failure: a reference-counted object is released with result, while
	// a plain object has no owner yet and must be deleted by hand.
	const bool ref_counted = obj->is_ref_counted();

	// Pairs are applied in their stored order, so a script is attached before the properties
	// listed behind it are set.
	for (int i = 0; i < props.size() / 2; i++) {
		const StringName name = props[2 * i];
		const Variant value = _to_native(props[2 * i + 1], p_allow_objects, p_depth + 1);
		// A null script, written for an object without one, takes the ordinary set() path at the
		// end of the loop.
		if (name == StringName("script") && value.get_type() != Variant::NIL) {
			const String path = value;
			if (path.is_empty() || !path.begins_with("res://") || !ResourceLoader::exists(path, "Script")) {
				// The object already exists at this point, so a plain one must be freed before the
				// error return. The same holds for the load failure below.
				if (!ref_counted) {
					memdelete(obj);
				}
				FAIL_V_MSG(Variant(), vformat("Invalid script path \"%s\".", path));
			}
			const Ref<Script> script = ResourceLoader::load(path, "Script");
			if (script.is_null()) {
				if (!ref_counted) {
					memdelete(obj);
				}
				FAIL_V_MSG(Variant(), vformat("Can't load script at path \"%s\".", path));
			}
			obj->set_script(script);
			continue;
		}
		obj->set(name, value);
	}
	return result;
}

#undef JSON_CHECK_ARG_COUNT
#undef JSON_CHECK_ARG_MULTIPLE

// ---- The parse-result object

Variant JSON::parse_string(const String &p_json_string) {
	// A temporary JSON object supplies the places for value, message and line, since this static
	// method has no instance of its own.
	Ref<JSON> json;
	json.instantiate();
	const Error error = _parse_text(p_json_string, json->data, json->error_message, json->error_line);
	// A failure is reported and gives null, which is also the result for the text "null". A caller
	// that must tell the two apart needs parse() and its Error.
	CHECK_FAIL_V_MSG(error != Error::OK, Variant(), vformat("Parse JSON failed. Error at line %d: %s", json->error_line, json->error_message));
	return json->data;
}

Error JSON::parse(const String &p_json_string, bool p_keep_text) {
	const Error err = _parse_text(p_json_string, data, error_message, error_line);
	// _parse_text leaves the count of lines passed in error_line even on success; zero means that
	// there is no error position.
	if (err == OK) {
		error_line = 0;
	}
	// Stored whether or not parsing succeeded, so the text can be looked at together with its
	// error.
	if (p_keep_text) {
		parsed_text = p_json_string;
	}
	return err;
}

void JSON::set_data(const Variant &p_data) {
	data = p_data;
	// The kept text belonged to the parsed value and would not match data set from outside.
	parsed_text = String();
}

void JSON::_bind_methods() {
	const StringName cls = get_class_static();
	// The values at the end are defaults for the last parameters: no indent, sorted keys and no
	// full precision.
	ClassDB::bind_static_method(cls, "stringify", &JSON::stringify, String(), true, false);
	ClassDB::bind_static_method(cls, "parse_string", &JSON::parse_string);
	ClassDB::bind_method("parse", &JSON::parse, false);
	ClassDB::bind_method("get_data", &JSON::get_data);
	ClassDB::bind_method("set_data", &JSON::set_data);
	ClassDB::bind_method("get_parsed_text", &JSON::get_parsed_text);
	ClassDB::bind_method("get_error_line", &JSON::get_error_line);
	ClassDB::bind_method("get_error_message", &JSON::get_error_message);
	// Objects are refused by default in both directions, here and in to_native below.
	ClassDB::bind_static_method(cls, "from_native", &JSON::from_native, false);
	ClassDB::bind_static_method(cls, "to_native", &JSON::to_native, false);
	// NIL together with PROPERTY_USAGE_NIL_IS_VARIANT declares a property that may hold a value of
	// any type, rather than one that is null.
	ClassDB::add_property(cls, PropertyInfo(Variant::NIL, "data", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT), "set_data", "get_data");
}

// The value as JSON text: no indent, keys sorted, about 15 significant digits for floats.
String Variant::to_json_text() const {
	return JSON::stringify(*this, "", true, false);
}
