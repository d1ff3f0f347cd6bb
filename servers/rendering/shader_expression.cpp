// ShaderExpression: the token reader of preprocessor conditions and the check that nothing follows
// a complete condition.

#include "servers/rendering/shader_expression.h"

#include "core/string/char_case.h"
#include "core/string/char_utils.h"

// Cuts a condition into tokens for the inherited grammar and refuses leftovers. Expression::parse
// runs first and leaves the shared position where the expression ended; parse then reads one more
// token from there, which has to be the end of the text. Lexical errors are recorded through
// _set_error and also marked in the token itself, so both the return value and the token type show
// the failure.
Error ShaderExpression::_read_token(Token &r_token) {
	const int32_t len = source_text.length();
	const char32_t *text = source_text.get_data();
	auto take = [&]() -> char32_t {
		// At the end this returns 0 without moving position, so reading again keeps giving
		// TOKEN_EOF.
		return position < len ? text[position++] : char32_t(0);
	};
	// Takes the next character when it is p_char.
	auto take_if = [&](char32_t p_char) -> bool {
		if (position < len && text[position] == p_char) {
			position++;
			return true;
		}
		return false;
	};
	auto fail = [&](const char *p_message) -> Error {
		_set_error(p_message);
		r_token.type = TOKEN_ERROR;
		return ERR_PARSE_ERROR;
	};
	auto give = [&](TokenType p_type) -> Error {
		r_token.type = p_type;
		return OK;
	};

	// Clears the value left by an earlier read, since operator tokens set only the type.
	r_token.value = Variant();
	char32_t c = take();
	// Skips spaces and control characters; 0 is left out of the range because it marks the end.
	while (c >= 1 && c <= 32) {
		c = take();
	}
	switch (c) {
		case 0:
			return give(TOKEN_EOF);
		case '(':
			return give(TOKEN_PARENTHESIS_OPEN);
		case ')':
			return give(TOKEN_PARENTHESIS_CLOSE);
		case '=':
			if (take_if('=')) {
				return give(TOKEN_OP_EQUAL);
			}
			return fail("Expected '='.");
		case '!':
			return give(take_if('=') ? TOKEN_OP_NOT_EQUAL : TOKEN_OP_NOT);
		case '<':
			// Longer operators are tried before the bare one, otherwise "<=" would split into "<"
			// and a failing "=".
			if (take_if('=')) {
				return give(TOKEN_OP_LESS_EQUAL);
			}
			return give(take_if('<') ? TOKEN_OP_SHIFT_LEFT : TOKEN_OP_LESS);
		case '>':
			if (take_if('=')) {
				return give(TOKEN_OP_GREATER_EQUAL);
			}
			return give(take_if('>') ? TOKEN_OP_SHIFT_RIGHT : TOKEN_OP_GREATER);
		case '&':
			return give(take_if('&') ? TOKEN_OP_AND : TOKEN_OP_BIT_AND);
		case '|':
			return give(take_if('|') ? TOKEN_OP_OR : TOKEN_OP_BIT_OR);
		case '^':
			return give(TOKEN_OP_BIT_XOR);
		case '~':
			return give(TOKEN_OP_BIT_INVERT);
		case '+':
			return give(TOKEN_OP_ADD);
		case '-':
			return give(TOKEN_OP_SUB);
		case '*':
			return give(TOKEN_OP_MUL);
		case '/':
			return give(TOKEN_OP_DIV);
		case '%':
			return give(TOKEN_OP_MOD);
		default:
			break;
	}

	// A sign is never part of the number: "-5" gives TOKEN_OP_SUB and then the constant 5.
	if (is_ascii_digit(c)) {
		String number = String::chr(c);
		enum { DECIMAL, HEXADECIMAL, BINARY } mode = DECIMAL;
		if (c == '0' && position < len && (text[position] == 'x' || text[position] == 'X')) {
			mode = HEXADECIMAL;
			number += text[position++];
		} else if (c == '0' && position < len && (text[position] == 'b' || text[position] == 'B')) {
			mode = BINARY;
			number += text[position++];
		}
		while (position < len) {
			const char32_t d = text[position];
			bool digit = false;
			switch (mode) {
				case DECIMAL:
					// Checked in decimal mode only, because "e" is an ordinary digit in
					// hexadecimal: 0x1e is 30.
					if (d == '.' || d == 'e' || d == 'E') {
						return fail("Floating-point number operations are not supported by the shader preprocessor.");
					}
					digit = is_ascii_digit(d);
					break;
				case HEXADECIMAL:
					digit = is_hex_digit(d);
					break;
				case BINARY:
					digit = d == '0' || d == '1';
					break;
			}
			// The first character that does not fit ends the number and stays unread, so "12abc"
			// gives 12 and then the name "abc".
			if (!digit) {
				break;
			}
			number += d;
			position++;
		}
		r_token.type = TOKEN_CONSTANT;
		switch (mode) {
			case DECIMAL:
				r_token.value = number.to_int();
				break;
			case HEXADECIMAL:
				r_token.value = number.hex_to_int();
				break;
			case BINARY:
				r_token.value = number.bin_to_int();
				break;
		}
		return OK;
	}

	if (is_unicode_identifier_start(c)) {
		// The first character was already taken, so the name starts one position back.
		const int32_t from = position - 1;
		while (position < len && is_unicode_identifier_continue(text[position])) {
			position++;
		}
		const String name = source_text.substr(from, position - from);
		// These two words become boolean constants here, so they never reach the grammar as names.
		if (name == "true" || name == "false") {
			r_token.type = TOKEN_CONSTANT;
			r_token.value = name == "true";
			return OK;
		}
		r_token.type = TOKEN_IDENTIFIER;
		r_token.value = name;
		return OK;
	}
	return fail("Unexpected character.");
}

Error ShaderExpression::parse(const String &p_expression, const Vector<String> &p_input_names) {
	const Error err = Expression::parse(p_expression, p_input_names);
	if (err != OK) {
		return err;
	}
	Token rest;
	// For "1 2" the base parse stops after 1, and this read finds the constant 2. An unreadable
	// rest has already recorded its own message, so only the error code is returned.
	if (_read_token(rest) != OK) {
		return ERR_INVALID_PARAMETER;
	}
	if (rest.type != TOKEN_EOF) {
		_set_error("Unexpected text after the condition.");
		return ERR_INVALID_PARAMETER;
	}
	return OK;
}
