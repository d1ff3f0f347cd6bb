// The shading-language tokenizer: tokens are read on demand from the source text, the parsers move
// back only by restoring a saved scan position, and the include markers written by the shader
// preprocessor keep a stack of file positions so that errors name the right file and line.
#include "servers/rendering/shader_language.h"

#include "core/string/char_case.h"
#include "core/string/char_utils.h"
#include "core/string/translation_server.h"

#include "servers/rendering/shader_language_keywords.inc"
#include "servers/rendering/shader_language_token_names.inc"

namespace {

// Which special characters a number literal still accepts, by how far the literal has got.
enum NumberState {
	NUMBER_START,
	NUMBER_AFTER_HEX_PREFIX_OR_PERIOD,
	NUMBER_AFTER_EXPONENT,
	NUMBER_AFTER_EXPONENT_SIGN,
	// No special character is accepted after a suffix, and a digit there makes the literal
	// invalid.
	NUMBER_AFTER_SUFFIX,
	NUMBER_STATE_MAX
};

// One row for each state and one column for each character code below 127; the scanner must test
// that bound before it indexes a row.
struct NumberCharTable {
	bool accepted[NUMBER_STATE_MAX][127] = {};

	NumberCharTable() {
		// The strings stand in the order of NumberState. After a period, for example, "efu" still
		// allows an exponent or a suffix but no second period.
		const char *const specials[NUMBER_STATE_MAX] = { ".xefu-+", "efu", "f-+", "f", "" };
		for (int state = 0; state < NUMBER_STATE_MAX; state++) {
			for (const char *c = specials[state]; *c; c++) {
				accepted[state][int(*c)] = true;
			}
		}
	}
};

// Built on first use; the initialisation of a function-local static is thread-safe.
const NumberCharTable &number_char_table() {
	static const NumberCharTable table;
	return table;
}

String translated(const char *p_text) {
	return TranslationServer::translate_text(String(p_text));
}

} // namespace

// Positions outside the text read as 0, which the scanners take as the end, so they can look ahead
// without a length check. The sum is made in 64 bits so that it cannot overflow.
char32_t ShaderLanguage::_char_at(int p_offset) const {
	const int64_t index = int64_t(char_index) + p_offset;
	if (index < 0 || index >= source_text.length()) {
		return 0;
	}
	return source_text.ptr()[index];
}

// An error token also sets the error itself, so a scanner only has to return it. The value stays
// unset here; _scan_number fills it in for its own tokens.
ShaderLanguage::ShaderToken ShaderLanguage::_emit_token(TokenKind p_kind, const StringName &p_text) {
	ShaderToken token;
	token.kind = p_kind;
	token.text = p_text;
	token.line = uint16_t(current_line);
	if (p_kind == TK_ERROR) {
		_set_error(String(p_text));
	}
	return token;
}

// The token is scanned in full and then given back, so an error met while peeking is already set.
ShaderLanguage::ShaderToken ShaderLanguage::_peek_token() {
	const ScanPosition position = _save_scan_position();
	const ShaderToken token = _scan_token();
	_restore_scan_position(position);
	return token;
}

// The opening quote is already consumed. A string must end on its own line, and a backslash may
// stand only before a quote or another backslash.
ShaderLanguage::ShaderToken ShaderLanguage::_scan_string() {
	String contents;
	bool escape = false;
	while (true) {
		const char32_t c = _char_at(0);
		if (c == 0) {
			return _emit_token(TK_ERROR, translated("EOF reached before string termination."));
		}
		if (c == '\n') {
			return _emit_token(TK_ERROR, translated("Unexpected end of string."));
		}
		if (c == '"') {
			char_index++;
			if (!escape) {
				return _emit_token(TK_STRING_CONSTANT, contents);
			}
			contents += c;
			escape = false;
			continue;
		}
		if (c == '\\') {
			// The first backslash only sets the flag; the second adds one character and clears it,
			// so two in the source give one in the token.
			if (escape) {
				contents += c;
			}
			escape = !escape;
			char_index++;
			continue;
		}
		if (escape) {
			return _emit_token(TK_ERROR, translated("Only \" and \\ escape characters supported."));
		}
		contents += c;
		char_index++;
	}
}

// Called after the first '@', so offset 0 must be the second one and offset 1 gives the direction.
// On failure it returns false with the error token in r_error.
bool ShaderLanguage::_scan_include_marker(ShaderToken *r_error) {
	const char32_t kind = _char_at(1);
	if (_char_at(0) != '@' || (kind != '>' && kind != '<')) {
		*r_error = _emit_token(TK_ERROR, translated("Invalid include enter/exit hint token (@@> and @@<)"));
		return false;
	}
	char_index += 2;
	// The path runs to the line feed, which the main loop then counts; the end of the text stops it.
	String path;
	for (char32_t c = _char_at(0); c != 0 && c != '\n'; c = _char_at(0)) {
		path += c;
		char_index++;
	}

	if (kind == '>') {
		// The including file's line is stored on its entry before the new file goes on top, since
		// the exit marker takes the line from there. The stack must therefore never be empty.
		include_positions.write[include_positions.size() - 1].line = current_line;
		const String key = ">>" + path;
		// The tokenizer can be moved back and read a marker again; the set makes sure that the
		// second reading does not push the file twice.
		if (!handled_include_markers.has(key)) {
			handled_include_markers.insert(key);
			include_positions.push_back(FilePosition{ path, 0 });
			// The line feed that ends the marker raises this to 1, the first line of the included
			// file.
			current_line = 0;
		}
		return true;
	}

	const String key = "<<" + path;
	if (!handled_include_markers.has(key)) {
		handled_include_markers.insert(key);
		// The last entry is the outermost file and has to stay, as both directions index the top
		// of the stack.
		if (include_positions.size() == 1) {
			*r_error = _emit_token(TK_ERROR, translated("Invalid include exit hint @@< without matching enter hint."));
			return false;
		}
		include_positions.remove_at(include_positions.size() - 1);
	}
	// The line feed that ends the marker brings the line back to that of the enter marker.
	current_line = include_positions[include_positions.size() - 1].line - 1;
	return true;
}

// Collects the literal in lower case by looking ahead, without moving char_index, then checks the
// collected text as a whole. Only at the end does char_index advance, by the length of the text
// plus one for a suffix cut off on the way.
ShaderLanguage::ShaderToken ShaderLanguage::_scan_number() {
	const NumberCharTable &table = number_char_table();
	bool hexadecimal = false;
	bool period = false;
	bool exponent = false;
	bool float_suffix = false;
	bool unsigned_suffix = false;
	bool suffix_ended = false;
	bool digit_after_exponent = false;
	bool invalid = false;
	NumberState state = NUMBER_START;
	String text;

	for (int i = 0;; i++) {
		const char32_t c = unicode_to_lower(_char_at(i));
		if (is_ascii_digit(c)) {
			if (exponent) {
				digit_after_exponent = true;
			}
			if (suffix_ended) {
				invalid = true;
				break;
			}
			text += c;
			continue;
		}
		if (c < 127 && table.accepted[state][c]) {
			bool ends = false;
			switch (c) {
				case 'x':
					hexadecimal = true;
					state = NUMBER_AFTER_HEX_PREFIX_OR_PERIOD;
					break;
				case '.':
					period = true;
					state = NUMBER_AFTER_HEX_PREFIX_OR_PERIOD;
					break;
				case 'e':
					// In a hexadecimal literal e and f are digits: "0xfe" passes the table but
					// sets neither flag, so both are just added to the text.
					if (!hexadecimal) {
						exponent = true;
						state = NUMBER_AFTER_EXPONENT;
					}
					break;
				case 'f':
					if (!hexadecimal) {
						float_suffix = true;
						suffix_ended = true;
						state = NUMBER_AFTER_SUFFIX;
						// An f needs a period or an exponent before it: "1.0f" and "1e2f" pass,
						// "1f" is invalid.
						invalid = !period && !exponent;
					}
					break;
				case 'u':
					unsigned_suffix = true;
					suffix_ended = true;
					state = NUMBER_AFTER_SUFFIX;
					break;
				default: // a sign
					// A sign belongs to the number only after an exponent, as in "1e-5"; in "1-2"
					// it ends the literal and is left for the next token.
					if (exponent) {
						state = NUMBER_AFTER_EXPONENT_SIGN;
					} else {
						ends = true;
					}
					break;
			}
			if (invalid || ends) {
				break;
			}
			text += c;
			continue;
		}
		if (hexadecimal && c >= 'a' && c <= 'f') {
			text += c;
			continue;
		}
		// A letter that fits nowhere spoils the literal, so "12abc" is an error and not a number
		// followed by a name.
		if (is_ascii_alphabet_char(c) || c == '_') {
			invalid = true;
		}
		break;
	}

	const bool is_float = period || exponent || float_suffix;
	const char *message = hexadecimal ? "Invalid (hexadecimal) numeric constant" : is_float ? "Invalid (float) numeric constant"
			: unsigned_suffix											  ? "Invalid (unsigned integer) numeric constant"
																		  : "Invalid (integer) numeric constant";
	if (invalid || text.is_empty()) {
		return _emit_token(TK_ERROR, translated(message));
	}

	const char32_t last = text[text.length() - 1];
	double value = 0.0;
	if (hexadecimal) {
		if (unsigned_suffix) {
			text = text.left(text.length() - 1);
			// The suffix leaves the text before the conversion, so it is counted here: "0x1fu"
			// advances by 1 now and by 4 at the end.
			char_index++;
		}
		// Ten characters are "0x" and eight digits, which is the full width of 32 bits.
		if (text.length() > 10 || !text.is_valid_hex_number(true)) {
			return _emit_token(TK_ERROR, translated(message));
		}
		value = double(text.hex_to_int());
	} else if (is_float) {
		bool valid = true;
		if (exponent) {
			// Requiring a digit after the exponent refuses "1e" and "1e-".
			valid = digit_after_exponent && (is_ascii_digit(last) || last == 'f');
		}
		if (period && float_suffix) {
			valid = valid && last == 'f';
		} else if (period) {
			valid = valid && (last == '.' || is_ascii_digit(last));
		} else if (float_suffix) {
			valid = valid && last == 'f';
		}
		if (!valid) {
			return _emit_token(TK_ERROR, translated(message));
		}
		if (float_suffix) {
			text = text.left(text.length() - 1);
			char_index++;
		}
		if (!text.is_valid_float()) {
			return _emit_token(TK_ERROR, translated(message));
		}
		value = text.to_float();
	} else {
		if (unsigned_suffix) {
			text = text.left(text.length() - 1);
			char_index++;
		}
		if (!text.is_valid_int()) {
			return _emit_token(TK_ERROR, translated(message));
		}
		value = text.to_float();
	}

	char_index += text.length();
	ShaderToken token;
	token.kind = is_float ? TK_FLOAT_CONSTANT : unsigned_suffix ? TK_UINT_CONSTANT
																: TK_INT_CONSTANT;
	token.value = value;
	token.line = uint16_t(current_line);
	return token;
}

// Returns the next token. White space, comments and include markers give none and go round the
// loop again. The first character is consumed before the switch, so the cases look only at what
// follows it.
ShaderLanguage::ShaderToken ShaderLanguage::_scan_token() {
	while (true) {
		const char32_t c = _char_at(0);
		if (c == 0) {
			// Stay at the end so that every later scan gives the end again.
			return _emit_token(TK_EOF);
		}
		char_index++;

		// The (optional) operator that follows a first character: consumed when it matches.
		auto next_is = [this](char32_t p_char) {
			if (_char_at(0) == p_char) {
				char_index++;
				return true;
			}
			return false;
		};

		switch (c) {
			case 0xFFFF:
				return _emit_token(TK_CURSOR);
			case '\t':
			case '\r':
			case ' ':
				continue;
			case '\n':
				current_line++;
				continue;
			case '/': {
				if (_char_at(0) == '*') {
					char_index++;
					while (true) {
						const char32_t d = _char_at(0);
						if (d == 0) {
							// A block comment that is never closed ends the text quietly, with the
							// end token and no error.
							return _emit_token(TK_EOF);
						}
						if (d == '*' && _char_at(1) == '/') {
							char_index += 2;
							break;
						}
						if (d == '\n') {
							current_line++;
						}
						char_index++;
					}
					continue;
				}
				if (_char_at(0) == '/') {
					while (true) {
						const char32_t d = _char_at(0);
						if (d == '\n') {
							current_line++;
							char_index++;
							break;
						}
						if (d == 0) {
							return _emit_token(TK_EOF);
						}
						char_index++;
					}
					continue;
				}
				return _emit_token(next_is('=') ? TK_OP_ASSIGN_DIV : TK_OP_DIV);
			}
			case '=':
				return _emit_token(next_is('=') ? TK_OP_EQUAL : TK_OP_ASSIGN);
			case '<':
				// The longest operator wins: "<<=" fails the first test, matches the second '<'
				// and then takes the '='.
				if (next_is('=')) {
					return _emit_token(TK_OP_LESS_EQUAL);
				}
				if (next_is('<')) {
					return _emit_token(next_is('=') ? TK_OP_ASSIGN_SHIFT_LEFT : TK_OP_SHIFT_LEFT);
				}
				return _emit_token(TK_OP_LESS);
			case '>':
				if (next_is('=')) {
					return _emit_token(TK_OP_GREATER_EQUAL);
				}
				if (next_is('>')) {
					return _emit_token(next_is('=') ? TK_OP_ASSIGN_SHIFT_RIGHT : TK_OP_SHIFT_RIGHT);
				}
				return _emit_token(TK_OP_GREATER);
			case '!':
				return _emit_token(next_is('=') ? TK_OP_NOT_EQUAL : TK_OP_NOT);
			case '"':
				return _scan_string();
			case '{':
				return _emit_token(TK_CURLY_BRACKET_OPEN);
			case '}':
				return _emit_token(TK_CURLY_BRACKET_CLOSE);
			case '[':
				return _emit_token(TK_BRACKET_OPEN);
			case ']':
				return _emit_token(TK_BRACKET_CLOSE);
			case '(':
				return _emit_token(TK_PARENTHESIS_OPEN);
			case ')':
				return _emit_token(TK_PARENTHESIS_CLOSE);
			case ',':
				return _emit_token(TK_COMMA);
			case ';':
				return _emit_token(TK_SEMICOLON);
			case '?':
				return _emit_token(TK_QUESTION);
			case ':':
				return _emit_token(TK_COLON);
			case '^':
				return _emit_token(next_is('=') ? TK_OP_ASSIGN_BIT_XOR : TK_OP_BIT_XOR);
			case '~':
				return _emit_token(TK_OP_BIT_INVERT);
			case '&':
				if (next_is('=')) {
					return _emit_token(TK_OP_ASSIGN_BIT_AND);
				}
				return _emit_token(next_is('&') ? TK_OP_AND : TK_OP_BIT_AND);
			case '|':
				if (next_is('=')) {
					return _emit_token(TK_OP_ASSIGN_BIT_OR);
				}
				return _emit_token(next_is('|') ? TK_OP_OR : TK_OP_BIT_OR);
			case '*':
				return _emit_token(next_is('=') ? TK_OP_ASSIGN_MUL : TK_OP_MUL);
			case '+':
				if (next_is('=')) {
					return _emit_token(TK_OP_ASSIGN_ADD);
				}
				return _emit_token(next_is('+') ? TK_OP_INCREMENT : TK_OP_ADD);
			case '-':
				if (next_is('=')) {
					return _emit_token(TK_OP_ASSIGN_SUB);
				}
				return _emit_token(next_is('-') ? TK_OP_DECREMENT : TK_OP_SUB);
			case '%':
				return _emit_token(next_is('=') ? TK_OP_ASSIGN_MOD : TK_OP_MOD);
			case '@': {
				ShaderToken error;
				if (_scan_include_marker(&error)) {
					continue;
				}
				return error;
			}
			default:
				break;
		}

		// Numbers and words are scanned from their first character, so the step forward is taken
		// back.
		char_index--;
		// After the step back, offset 1 is the character behind the period: ".5" is a number,
		// while the period in "a.x" is a token of its own.
		if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(_char_at(1)))) {
			return _scan_number();
		}
		if (c == '.') {
			char_index++;
			return _emit_token(TK_PERIOD);
		}
		if (is_ascii_identifier_char(c)) {
			const int32_t start = char_index;
			while (is_ascii_identifier_char(_char_at(0))) {
				char_index++;
			}
			const String word = source_text.substr(start, char_index - start);
			// The keyword table as a map, built once: a linear scan per word costs a tenth of a parse.
			static const HashMap<String, TokenKind> keywords = [] {
				HashMap<String, TokenKind> result;
				for (const KeywordEntry *entry = keyword_table; entry->text; entry++) {
					// The first entry of a text wins, as it would in a scan of the table from the
					// top.
					if (!result.has(entry->text)) {
						result.insert(entry->text, entry->token);
					}
				}
				return result;
			}();
			if (const TokenKind *keyword = keywords.getptr(word)) {
				return _emit_token(*keyword);
			}
			// Generated code writes each double underscore of a user name as "_dus_".
			return _emit_token(TK_IDENTIFIER, word.contains("dus_") ? word.replace("dus_", "_") : word);
		}

		// The unknown character is not consumed, so another scan from here gives the same error.
		String message = translated("Tokenizer: Unknown character #") + itos(int64_t(c));
		if (c > 32) {
			message += ": '" + String::chr(c) + "'";
		}
		return _emit_token(TK_ERROR, message);
	}
}

String ShaderLanguage::get_token_text(const ShaderToken &p_token) {
	// The kind is checked against the table's bounds first, so a token with a kind out of range
	// still gets a printable name.
	String name = (p_token.kind >= 0 && p_token.kind < TK_MAX) ? String(token_display_names[p_token.kind]) : String("<invalid>");
	switch (p_token.kind) {
		case TK_FLOAT_CONSTANT:
		case TK_INT_CONSTANT:
		case TK_UINT_CONSTANT:
			return name + "(" + rtos(p_token.value) + ")";
		case TK_IDENTIFIER:
		case TK_ERROR:
			return name + "(" + String(p_token.text) + ")";
		default:
			return name;
	}
}

void ShaderLanguage::get_keyword_list(List<String> *r_keywords) {
	// The keywords, then the built-in function names, each distinct text once in first order.
	HashSet<String> seen;
	auto add = [&](const char *p_text) {
		const String text = p_text;
		if (!seen.has(text)) {
			seen.insert(text);
			r_keywords->push_back(text);
		}
	};
	for (const KeywordEntry *entry = keyword_table; entry->text; entry++) {
		add(entry->text);
	}
	for (const BuiltinFunctionDef *row = builtin_function_defs; row->name; row++) {
		add(row->name);
	}
}

// Gives the index of the first character outside white space and comments, or the text length if
// there is none. A comment cut off by the end of the text gives 0, so the caller starts at the
// beginning.
int ShaderLanguage::_skip_to_first_identifier(const String &p_code) {
	const int length = p_code.length();
	const char32_t *text = p_code.ptr();
	auto at = [&](int p_index) -> char32_t { return p_index < length ? text[p_index] : 0; };
	int i = 0;
	while (true) {
		const char32_t c = at(i);
		if (c == '/' && at(i + 1) == '/') {
			i += 2;
			while (at(i) != '\n') {
				if (at(i) == 0) {
					return 0;
				}
				i++;
			}
			i++;
		} else if (c == '/' && at(i + 1) == '*') {
			i += 2;
			while (!(at(i) == '*' && at(i + 1) == '/')) {
				if (at(i) == 0) {
					return 0;
				}
				i++;
			}
			i += 2;
		} else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
			i++;
		} else {
			return i;
		}
	}
}

String ShaderLanguage::get_shader_type(const String &p_code) {
	// A plain word scan, no tokens: "shader_type", white space, the name, then ';' or the end.
	const int length = p_code.length();
	const char32_t *text = p_code.ptr();
	String word;
	bool reading_type = false;
	for (int i = _skip_to_first_identifier(p_code); i < length; i++) {
		const char32_t c = text[i];
		if (c == ';') {
			break;
		}
		if (c > 32) {
			word += c;
			continue;
		}
		if (word.is_empty()) {
			continue;
		}
		// "shader_type spatial ;" returns here at the space after the name; "shader_type spatial;"
		// leaves the loop at the semicolon and returns the word below.
		if (reading_type) {
			return word;
		}
		// Only the first word counts: code that starts with anything else has no type, even if the
		// declaration comes later.
		if (word != "shader_type") {
			return String();
		}
		word = String();
		reading_type = true;
	}
	// With "shader_type;" no white space follows the keyword, so no name was being read and the
	// result is empty.
	return reading_type ? word : String();
}
