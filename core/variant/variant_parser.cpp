// The character streams of the text value form and its tokenizer, and the readers of tag lines
// and "key = value" assignments built on them. Values themselves are read in
// variant_parser_value.cpp; the writer is in variant_parser_writer.cpp.
//
// File streams hand out raw bytes; the readers decode them as UTF-8 where text is collected
// (string literals, simple tags). Escapes in string literals are code points, never bytes, so
// "\u00e9" and "\u4e2d" mean the same in a file as in a String.
#include "core/variant/variant_parser.h"

#include "core/math/color.h"
#include "core/string/string_name.h"
#include "core/templates/local_vector.h"

#include <charconv>

const char *VariantParser::tk_name[TK_MAX] = {
	"'{'",
	"'}'",
	"'['",
	"']'",
	"'('",
	"')'",
	"identifier",
	"string",
	"string_name",
	"number",
	"color",
	"':'",
	"','",
	"'.'",
	"'='",
	"EOF",
	"ERROR",
};

const char *const VariantParser::NESTING_ERROR_TEXT = "Value nested too deeply (more than 1024 levels)";

// ---- Streams

char32_t VariantParser::Stream::next_char() {
	if (buffer_pos < buffer_len) {
		return buffer[buffer_pos++];
	}
	buffer_len = _read_buffer(buffer, buffered ? READAHEAD_SIZE : 1);
	if (buffer_len == 0) {
		// Every later call asks the source again and returns 0 again while it stays empty.
		buffer_pos = 1;
		exhausted = true;
		return 0;
	}
	buffer_pos = 1;
	return buffer[0];
}

// With read-ahead off too, the end is the first read that came back empty. The sources' own
// tests do not serve: a String source never reports its end (its last character is followed by
// 0, which readers of comments and simple tags would take for text forever), and a memory file
// reports it right after the last character, before that character has been looked at.
bool VariantParser::Stream::at_end() const {
	return exhausted;
}

uint32_t VariantParser::StreamFile::_read_buffer(char32_t *p_buffer, uint32_t p_num_chars) {
	CHECK_FAIL_V(p_num_chars == 0, 0);
	CHECK_FAIL_V(file.is_null(), 0);
	uint8_t bytes[2048];
	uint32_t total = 0;
	while (total < p_num_chars) {
		const uint32_t chunk = MIN(p_num_chars - total, uint32_t(sizeof(bytes)));
		const uint64_t got = file->get_buffer(bytes, chunk);
		CHECK_FAIL_V(got == UINT64_MAX, total);
		for (uint64_t i = 0; i < got; i++) {
			p_buffer[total + i] = char32_t(bytes[i]);
		}
		total += uint32_t(got);
		if (got < chunk) {
			break;
		}
	}
	return total;
}

bool VariantParser::StreamFile::source_at_end() const {
	return file.is_null() || file->eof_reached();
}

uint32_t VariantParser::StreamString::_read_buffer(char32_t *p_buffer, uint32_t p_num_chars) {
	CHECK_FAIL_V(p_num_chars == 0, 0);
	CHECK_NULL_V(p_buffer, 0);
	const int available = MAX(text.length() - position, 0);
	if (uint32_t(available) >= p_num_chars) {
		memcpy(p_buffer, text.ptr() + position, p_num_chars * sizeof(char32_t));
		position += int(p_num_chars);
		return p_num_chars;
	}
	if (available > 0) {
		memcpy(p_buffer, text.ptr() + position, available * sizeof(char32_t));
		position += available;
	}
	// The text ran out: a 0 character right after what was copied marks its end.
	p_buffer[available] = 0;
	return uint32_t(available);
}

bool VariantParser::StreamString::source_at_end() const {
	return position > text.length();
}

// ---- Tokenizer

namespace {

bool is_hex_digit(char32_t c) {
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t hex_value(char32_t c) {
	if (c >= '0' && c <= '9') {
		return c - '0';
	}
	if (c >= 'a' && c <= 'f') {
		return c - 'a' + 10;
	}
	return c - 'A' + 10;
}

bool is_ascii_letter(char32_t c) {
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_digit(char32_t c) {
	return c >= '0' && c <= '9';
}

// A float token's text, correctly rounded, so that every text the writer makes reads back to the
// very value it was made from (the shortest digits of a double leave no room for a reader that
// is off in the last bit). Texts beyond the double range keep the engine's reading: infinity or
// zero, with its warning for huge exponents.
double read_float_text(const String &p_text) {
	char ascii[128];
	const int length = p_text.length();
	if (length < int(sizeof(ascii))) {
		for (int i = 0; i < length; i++) {
			ascii[i] = char(p_text[i]); // Only digits, '-', '+', '.', 'e' and 'E' get here.
		}
		const bool negative = length > 0 && ascii[0] == '-';
		const char *first = ascii + (negative ? 1 : 0);
		double value = 0;
		const std::from_chars_result result = std::from_chars(first, ascii + length, value);
		if (result.ec == std::errc() && result.ptr != first) {
			return negative ? -value : value;
		}
	}
	return p_text.to_float();
}

// Number, identifier and colour texts: 64 characters inline, the heap only beyond that.
class TokenText {
	char32_t inline_chars[64];
	LocalVector<char32_t> heap;
	uint32_t count = 0;

public:
	void push(char32_t p_char) {
		if (count < 64) {
			inline_chars[count++] = p_char;
			return;
		}
		if (count == 64) {
			heap.resize(64);
			memcpy(heap.ptr(), inline_chars, sizeof(inline_chars));
		}
		heap.push_back(p_char);
		count++;
	}
	String as_string() const {
		return String(count <= 64 ? inline_chars : heap.ptr(), count);
	}
};

// The text of a string literal. Raw characters of a UTF-8 source are bytes, decoded together;
// escapes are code points and join the text as such.
class LiteralText {
	String text;
	LocalVector<char> pending_bytes;
	LocalVector<char32_t> pending_chars;
	const bool utf8;

	void _flush() {
		if (!pending_bytes.is_empty()) {
			text.append_utf8(pending_bytes.ptr(), int(pending_bytes.size()));
			pending_bytes.clear();
		}
		if (!pending_chars.is_empty()) {
			text.append_utf32(pending_chars.ptr(), pending_chars.size());
			pending_chars.clear();
		}
	}

public:
	explicit LiteralText(bool p_utf8) :
			utf8(p_utf8) {}

	void push_raw(char32_t p_char) {
		if (utf8) {
			pending_bytes.push_back(char(uint8_t(p_char)));
		} else {
			pending_chars.push_back(p_char);
		}
	}
	void push_code_point(char32_t p_char) {
		if (utf8 && !pending_bytes.is_empty()) {
			_flush();
		}
		pending_chars.push_back(p_char);
		if (utf8) {
			_flush();
		}
	}
	String finish() {
		_flush();
		return text;
	}
};

Error token_error(VariantParser::Token &r_token, String &r_err_str, const char *p_message) {
	r_err_str = p_message;
	r_token.type = VariantParser::TK_ERROR;
	return ERR_PARSE_ERROR;
}

} // namespace

Error VariantParser::read_token(Stream *p_stream, Token &r_token, int &r_line, String &r_err_str) {
	r_err_str = String();
	while (true) {
		char32_t ch;
		if (p_stream->pushed_back) {
			ch = p_stream->pushed_back;
			p_stream->pushed_back = 0;
		} else {
			ch = p_stream->next_char();
			if (p_stream->at_end()) {
				r_token.type = TK_EOF;
				return OK;
			}
		}

		switch (ch) {
			case 0:
				r_token.type = TK_EOF;
				return OK;
			case '\n':
				r_line++;
				break;
			case '{':
				r_token.type = TK_CURLY_BRACKET_OPEN;
				return OK;
			case '}':
				r_token.type = TK_CURLY_BRACKET_CLOSE;
				return OK;
			case '[':
				r_token.type = TK_BRACKET_OPEN;
				return OK;
			case ']':
				r_token.type = TK_BRACKET_CLOSE;
				return OK;
			case '(':
				r_token.type = TK_PARENTHESIS_OPEN;
				return OK;
			case ')':
				r_token.type = TK_PARENTHESIS_CLOSE;
				return OK;
			case ':':
				r_token.type = TK_COLON;
				return OK;
			case ',':
				r_token.type = TK_COMMA;
				return OK;
			case '.':
				r_token.type = TK_PERIOD;
				return OK;
			case '=':
				r_token.type = TK_EQUAL;
				return OK;
			case ';': {
				// A comment, up to the end of the line.
				while (true) {
					const char32_t c = p_stream->next_char();
					if (p_stream->at_end()) {
						r_token.type = TK_EOF;
						return OK;
					}
					if (c == '\n') {
						r_line++;
						break;
					}
				}
			} break;
			case '#': {
				TokenText color_text;
				color_text.push('#');
				char32_t c;
				while (true) {
					c = p_stream->next_char();
					if (p_stream->at_end()) {
						r_token.type = TK_EOF;
						return OK;
					}
					if (!is_hex_digit(c)) {
						break;
					}
					color_text.push(c);
				}
				p_stream->pushed_back = c;
				r_token.value = Color::html(color_text.as_string());
				r_token.type = TK_COLOR;
				return OK;
			}
			case '&':
			case '@':
			case '"': {
				bool string_name = false;
				if (ch != '"') {
					if (p_stream->next_char() != '"') {
						return token_error(r_token, r_err_str, "Expected '\"' after '&'");
					}
					string_name = true;
				}
				LiteralText text(p_stream->source_is_utf8());
				char32_t pending_lead = 0;
				while (true) {
					char32_t c = p_stream->next_char();
					if (c == 0) {
						return token_error(r_token, r_err_str, "Unterminated string");
					}
					if (c == '"') {
						break;
					}
					if (c != '\\') {
						if (pending_lead) {
							return token_error(r_token, r_err_str, "Invalid UTF-16 sequence in string, unpaired lead surrogate");
						}
						if (c == '\n') {
							r_line++;
						}
						text.push_raw(c);
						continue;
					}
					const char32_t next = p_stream->next_char();
					if (next == 0) {
						return token_error(r_token, r_err_str, "Unterminated string");
					}
					bool from_hex = false;
					switch (next) {
						case 'a':
							c = 7;
							break;
						case 'b':
							c = 8;
							break;
						case 'f':
							c = 12;
							break;
						case 'n':
							c = 10;
							break;
						case 'r':
							c = 13;
							break;
						case 't':
							c = 9;
							break;
						case 'v':
							c = 11;
							break;
						case 'u':
						case 'U': {
							const int digits = next == 'u' ? 4 : 6;
							uint32_t value = 0;
							for (int i = 0; i < digits; i++) {
								const char32_t h = p_stream->next_char();
								if (h == 0) {
									return token_error(r_token, r_err_str, "Unterminated string");
								}
								if (!is_hex_digit(h)) {
									return token_error(r_token, r_err_str, "Malformed hex constant in string");
								}
								value = (value << 4) | hex_value(h);
							}
							c = char32_t(value);
							from_hex = true;
						} break;
						default:
							c = next;
							break;
					}
					if (from_hex && c >= 0xD800 && c <= 0xDBFF) {
						if (pending_lead) {
							return token_error(r_token, r_err_str, "Invalid UTF-16 sequence in string, unpaired lead surrogate");
						}
						pending_lead = c;
						continue;
					}
					if (from_hex && c >= 0xDC00 && c <= 0xDFFF) {
						if (!pending_lead) {
							return token_error(r_token, r_err_str, "Invalid UTF-16 sequence in string, unpaired trail surrogate");
						}
						c = 0x10000 + ((pending_lead - 0xD800) * 0x400) + (c - 0xDC00);
						pending_lead = 0;
					} else if (pending_lead) {
						return token_error(r_token, r_err_str, "Invalid UTF-16 sequence in string, unpaired lead surrogate");
					}
					text.push_code_point(c);
				}
				if (pending_lead) {
					return token_error(r_token, r_err_str, "Invalid UTF-16 sequence in string, unpaired lead surrogate");
				}
				const String value = text.finish();
				if (string_name) {
					r_token.type = TK_STRING_NAME;
					r_token.value = StringName(value);
				} else {
					r_token.type = TK_STRING;
					r_token.value = value;
				}
				return OK;
			}
			default: {
				if (ch <= 32) {
					break; // Blanks and control characters separate tokens.
				}
				TokenText token_text;
				if (ch == '-') {
					token_text.push('-');
					ch = p_stream->next_char();
				}
				if (ch <= '/') {
					return token_error(r_token, r_err_str, "Unexpected character");
				}
				if (is_digit(ch)) {
					enum { READING_INT, READING_FRACTION, READING_EXPONENT } state = READING_INT;
					bool is_float = false;
					bool exp_sign = false;
					bool exp_digits = false;
					while (true) {
						bool take = false;
						if (is_digit(ch)) {
							take = true;
							if (state == READING_EXPONENT) {
								exp_digits = true;
							}
						} else if (ch == '.' && state == READING_INT) {
							take = true;
							state = READING_FRACTION;
							is_float = true;
						} else if ((ch == 'e' || ch == 'E') && state != READING_EXPONENT) {
							take = true;
							state = READING_EXPONENT;
							is_float = true;
						} else if ((ch == '+' || ch == '-') && state == READING_EXPONENT && !exp_sign && !exp_digits) {
							take = true;
							exp_sign = true;
						}
						if (!take) {
							break;
						}
						token_text.push(ch);
						ch = p_stream->next_char();
					}
					p_stream->pushed_back = ch;
					const String number = token_text.as_string();
					r_token.type = TK_NUMBER;
					if (is_float) {
						r_token.value = read_float_text(number);
					} else {
						r_token.value = number.to_int();
					}
					return OK;
				}
				if (is_ascii_letter(ch)) {
					while (is_ascii_letter(ch) || is_digit(ch)) {
						token_text.push(ch);
						ch = p_stream->next_char();
					}
					p_stream->pushed_back = ch;
					r_token.type = TK_IDENTIFIER;
					r_token.value = token_text.as_string();
					return OK;
				}
				return token_error(r_token, r_err_str, "Unexpected character");
			}
		}
	}
}

// ---- Tags and assignments

Error VariantParser::read_tag(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag, ResourceHooks *p_hooks, bool p_simple_tag, bool p_allow_objects) {
	Token token;
	read_token(p_stream, token, r_line, r_err_str);
	if (token.type == TK_EOF) {
		return ERR_FILE_EOF;
	}
	if (token.type != TK_BRACKET_OPEN) {
		r_err_str = "Expected '['";
		return ERR_PARSE_ERROR;
	}
	return read_tag_body(token, p_stream, r_line, r_err_str, r_tag, p_hooks, p_simple_tag, p_allow_objects);
}

Error VariantParser::read_tag_body(Token &r_token, Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag, ResourceHooks *p_hooks, bool p_simple_tag, bool p_allow_objects) {
	r_tag.fields.clear();
	if (r_token.type != TK_BRACKET_OPEN) {
		r_err_str = "Expected '['";
		return ERR_PARSE_ERROR;
	}

	if (p_simple_tag) {
		r_tag.name = String();
		const bool utf8 = p_stream->source_is_utf8();
		LocalVector<char> bytes;
		LocalVector<char32_t> chars;
		bool escaping = false;
		while (true) {
			const char32_t c = p_stream->next_char();
			if (p_stream->at_end()) {
				r_err_str = "Unexpected EOF while parsing simple tag";
				return ERR_PARSE_ERROR;
			}
			if (c == ']') {
				if (!escaping) {
					break;
				}
				escaping = false;
			} else {
				escaping = c == '\\';
			}
			if (utf8) {
				bytes.push_back(char(uint8_t(c)));
			} else {
				chars.push_back(c);
			}
		}
		String name;
		if (utf8) {
			if (!bytes.is_empty()) {
				name.append_utf8(bytes.ptr(), int(bytes.size()));
			}
		} else if (!chars.is_empty()) {
			name.append_utf32(chars.ptr(), chars.size());
		}
		r_tag.name = name.strip_edges();
		return OK;
	}

	read_token(p_stream, r_token, r_line, r_err_str);
	if (r_token.type != TK_IDENTIFIER) {
		r_err_str = "Expected identifier (tag name)";
		return ERR_PARSE_ERROR;
	}
	r_tag.name = r_token.value;
	bool naming = true;
	while (true) {
		if (p_stream->at_end()) {
			r_err_str = vformat("Unexpected EOF while parsing tag '%s'", r_tag.name);
			return ERR_FILE_CORRUPT;
		}
		read_token(p_stream, r_token, r_line, r_err_str);
		if (r_token.type == TK_BRACKET_CLOSE) {
			return OK;
		}
		// After the name, '.' and ':' join the next identifier onto it; anything else ends the
		// name and starts the fields.
		bool continues_name = false;
		while (naming && (r_token.type == TK_PERIOD || r_token.type == TK_COLON)) {
			r_tag.name += r_token.type == TK_PERIOD ? "." : ":";
			continues_name = true;
			read_token(p_stream, r_token, r_line, r_err_str);
		}
		if (r_token.type != TK_IDENTIFIER) {
			r_err_str = "Expected identifier";
			return ERR_PARSE_ERROR;
		}
		const String id = r_token.value;
		if (continues_name) {
			r_tag.name += id;
			continue;
		}
		naming = false;
		read_token(p_stream, r_token, r_line, r_err_str);
		if (r_token.type != TK_EQUAL) {
			r_err_str = "Expected '=' after identifier";
			return ERR_PARSE_ERROR;
		}
		read_token(p_stream, r_token, r_line, r_err_str);
		Variant value;
		const Error err = read_value(r_token, value, p_stream, r_line, r_err_str, p_hooks, p_allow_objects);
		if (err) {
			return err;
		}
		r_tag.fields[id] = value;
	}
}

Error VariantParser::read_tag_or_assignment(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag, String &r_assign, Variant &r_value, ResourceHooks *p_hooks, bool p_simple_tag, bool p_allow_objects) {
	r_assign = String();
	LocalVector<char32_t> key;
	while (true) {
		char32_t c;
		if (p_stream->pushed_back) {
			c = p_stream->pushed_back;
			p_stream->pushed_back = 0;
		} else {
			c = p_stream->next_char();
		}
		if (p_stream->at_end()) {
			return ERR_FILE_EOF;
		}

		if (c == ';') {
			while (true) {
				const char32_t d = p_stream->next_char();
				if (p_stream->at_end()) {
					return ERR_FILE_EOF;
				}
				if (d == '\n') {
					break;
				}
			}
			r_line++;
		} else if (c == '[' && key.is_empty()) {
			p_stream->pushed_back = '[';
			return read_tag(p_stream, r_line, r_err_str, r_tag, p_hooks, p_simple_tag, p_allow_objects);
		} else if (c <= 32) {
			if (c == '\n') {
				r_line++;
			}
		} else if (c == '"') {
			p_stream->pushed_back = '"';
			Token token;
			const Error err = read_token(p_stream, token, r_line, r_err_str);
			if (err) {
				return err;
			}
			if (token.type != TK_STRING) {
				r_err_str = "Error reading quoted string";
				return ERR_INVALID_DATA;
			}
			const String quoted = token.value;
			key.clear();
			for (int i = 0; i < quoted.length(); i++) {
				key.push_back(quoted[i]);
			}
		} else if (c == '=') {
			String assign;
			if (!key.is_empty()) {
				// Raw characters, unchecked: a file's bytes arrive one character each.
				assign.append_utf32_unchecked(key.ptr(), key.size());
			}
			r_assign = assign;
			Token token;
			read_token(p_stream, token, r_line, r_err_str);
			return read_value(token, r_value, p_stream, r_line, r_err_str, p_hooks, p_allow_objects);
		} else {
			key.push_back(c);
		}
	}
}
