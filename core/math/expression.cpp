// Expression: token reader, recursive parser with an operator-precedence reduction, and the
// evaluator of the tree it builds. Tokens are read on demand (look-ahead remembers the position
// and reads again); nodes are allocated one by one onto the owner's node list and freed together.
// Nesting is bounded in parsing and evaluation, so no text can exhaust the stack.
#include "core/math/expression.h"

#include "core/string/char_utils.h"

#include "core/object/class_db.h"
#include "core/string/char_case.h"
#include "core/string/translation_server.h"
#include "core/templates/local_vector.h"
#include "core/variant/dictionary.h"

#include <cstdint>
#include <limits>

// Turns the text of an expression into a tree of nodes and evaluates that tree against a list of
// inputs and an optional base object. parse() drops the previous tree, then _parse_expression()
// pulls tokens through _read_token() and calls itself for whatever stands inside brackets,
// argument lists and indices. The reader and the parser share position and a sticky error: after
// the first one is recorded, each parsing step backs out. execute() refuses to run while a parse
// error stands; otherwise it has _evaluate_node() walk the tree from root, which leaves the tree
// unchanged, so one parse can serve many runs.
const char *Expression::token_name[TOKEN_MAX] = {
	"CURLY BRACKET OPEN",
	"CURLY BRACKET CLOSE",
	"BRACKET OPEN",
	"BRACKET CLOSE",
	"PARENTHESIS OPEN",
	"PARENTHESIS CLOSE",
	"IDENTIFIER",
	"BUILTIN FUNC",
	"SELF",
	"CONSTANT",
	"BASIC TYPE",
	"COLON",
	"COMMA",
	"PERIOD",
	"OP IN",
	"OP EQUAL",
	"OP NOT EQUAL",
	"OP LESS",
	"OP LESS EQUAL",
	"OP GREATER",
	"OP GREATER EQUAL",
	"OP AND",
	"OP OR",
	"OP NOT",
	"OP ADD",
	"OP SUB",
	"OP MUL",
	"OP DIV",
	"OP MOD",
	"OP POW",
	"OP SHIFT LEFT",
	"OP SHIFT RIGHT",
	"OP BIT AND",
	"OP BIT OR",
	"OP BIT XOR",
	"OP BIT INVERT",
	"OP INPUT",
	"EOF",
	"ERROR",
};

namespace {

// Shared by the three depth checks: the recursion of _parse_expression(), the finished tree in
// parse() and the recursion of _evaluate_node().
const char *const NESTING_ERROR = "Expression is nested too deeply.";

// Evaluation messages go through the translation of the running program; without a translation
// server they stand as written.
ZN_INLINE String translated(const char *p_message) {
	return TranslationServer::translate_text(String(p_message));
}

// Counts one nesting level for the lifetime of the guard.
struct NestingGuard {
	// A reference to the caller's counter, so that nested calls holding guards of their own all
	// add to the same count.
	int &depth;
	explicit NestingGuard(int &p_depth) :
			depth(p_depth) { depth++; }
	// Runs on each way out of the scope, which keeps the count balanced across the many early
	// error returns of _parse_expression().
	~NestingGuard() { depth--; }
};

// Tightest first; unary operators are marked.
bool operator_priority(Variant::Operator p_op, int &r_priority, bool &r_unary) {
	// Set before the switch, so binary operators need not touch it. For an operator without a
	// level the function returns false and r_priority keeps the caller's value.
	r_unary = false;
	switch (p_op) {
		// Power binds tighter than the prefix minus: -2 ** 2 folds 2 ** 2 at level 1 and negates
		// it at level 3, which gives -4.
		case Variant::OP_POWER:
			r_priority = 1;
			return true;
		case Variant::OP_BIT_NEGATE:
			r_priority = 2;
			r_unary = true;
			return true;
		case Variant::OP_NEGATE:
			r_priority = 3;
			r_unary = true;
			return true;
		case Variant::OP_MULTIPLY:
		case Variant::OP_DIVIDE:
		case Variant::OP_MODULE:
			r_priority = 4;
			return true;
		case Variant::OP_ADD:
		case Variant::OP_SUBTRACT:
			r_priority = 5;
			return true;
		case Variant::OP_SHIFT_LEFT:
		case Variant::OP_SHIFT_RIGHT:
			r_priority = 6;
			return true;
		// The bitwise operators come before the comparisons, unlike in C: a & b == c groups as (a
		// & b) == c, because level 7 is folded before level 10.
		case Variant::OP_BIT_AND:
			r_priority = 7;
			return true;
		case Variant::OP_BIT_XOR:
			r_priority = 8;
			return true;
		case Variant::OP_BIT_OR:
			r_priority = 9;
			return true;
		case Variant::OP_EQUAL:
		case Variant::OP_NOT_EQUAL:
		case Variant::OP_LESS:
		case Variant::OP_LESS_EQUAL:
		case Variant::OP_GREATER:
		case Variant::OP_GREATER_EQUAL:
			r_priority = 10;
			return true;
		case Variant::OP_IN:
			r_priority = 11;
			return true;
		// Logical not sits below the comparisons and "in", so not a == b means not (a == b), and
		// not a in b means not (a in b).
		case Variant::OP_NOT:
			r_priority = 12;
			r_unary = true;
			return true;
		case Variant::OP_AND:
			r_priority = 13;
			return true;
		case Variant::OP_OR:
			r_priority = 14;
			return true;
		default:
			return false;
	}
}

// The operator a token stands for after an operand; false for any other token.
bool binary_token_operator(Expression::TokenType p_type, Variant::Operator &r_op) {
	switch (p_type) {
		case Expression::TOKEN_OP_IN:
			r_op = Variant::OP_IN;
			return true;
		case Expression::TOKEN_OP_EQUAL:
			r_op = Variant::OP_EQUAL;
			return true;
		case Expression::TOKEN_OP_NOT_EQUAL:
			r_op = Variant::OP_NOT_EQUAL;
			return true;
		case Expression::TOKEN_OP_LESS:
			r_op = Variant::OP_LESS;
			return true;
		case Expression::TOKEN_OP_LESS_EQUAL:
			r_op = Variant::OP_LESS_EQUAL;
			return true;
		case Expression::TOKEN_OP_GREATER:
			r_op = Variant::OP_GREATER;
			return true;
		case Expression::TOKEN_OP_GREATER_EQUAL:
			r_op = Variant::OP_GREATER_EQUAL;
			return true;
		case Expression::TOKEN_OP_AND:
			r_op = Variant::OP_AND;
			return true;
		case Expression::TOKEN_OP_OR:
			r_op = Variant::OP_OR;
			return true;
		// The prefix operators "not" and "~" are accepted after an operand too. In "a not b" the
		// reduction folds "not b" into one operand, which leaves two operands side by side, and
		// _parse_expression() rejects that at its end.
		case Expression::TOKEN_OP_NOT:
			r_op = Variant::OP_NOT;
			return true;
		case Expression::TOKEN_OP_ADD:
			r_op = Variant::OP_ADD;
			return true;
		case Expression::TOKEN_OP_SUB:
			r_op = Variant::OP_SUBTRACT;
			return true;
		case Expression::TOKEN_OP_MUL:
			r_op = Variant::OP_MULTIPLY;
			return true;
		case Expression::TOKEN_OP_DIV:
			r_op = Variant::OP_DIVIDE;
			return true;
		case Expression::TOKEN_OP_MOD:
			r_op = Variant::OP_MODULE;
			return true;
		case Expression::TOKEN_OP_POW:
			r_op = Variant::OP_POWER;
			return true;
		case Expression::TOKEN_OP_SHIFT_LEFT:
			r_op = Variant::OP_SHIFT_LEFT;
			return true;
		case Expression::TOKEN_OP_SHIFT_RIGHT:
			r_op = Variant::OP_SHIFT_RIGHT;
			return true;
		case Expression::TOKEN_OP_BIT_AND:
			r_op = Variant::OP_BIT_AND;
			return true;
		case Expression::TOKEN_OP_BIT_OR:
			r_op = Variant::OP_BIT_OR;
			return true;
		case Expression::TOKEN_OP_BIT_XOR:
			r_op = Variant::OP_BIT_XOR;
			return true;
		case Expression::TOKEN_OP_BIT_INVERT:
			r_op = Variant::OP_BIT_NEGATE;
			return true;
		default:
			return false;
	}
}

} // namespace

// The first error wins and later ones are dropped. This lets parse() report a general message
// after any failure without hiding the specific one, and it keeps the text that lies closest to
// the cause.
void Expression::_set_error(const String &p_error) {
	if (error_set) {
		return;
	}
	error_text = p_error;
	error_set = true;
}

// ---- Token reader

Error Expression::_read_token(Token &r_token) {
	const int32_t len = source_text.length();
	const char32_t *text = source_text.get_data();
	// Taking a character at the end gives 0 and leaves the position where it is.
	auto take = [&]() -> char32_t {
		return position < len ? text[position++] : char32_t(0);
	};
	auto peek = [&]() -> char32_t {
		return position < len ? text[position] : char32_t(0);
	};
	// Records the error for good as well as returning it. The parser ignores the returned code and
	// tests error_set after each read, so a failure that skipped _set_error() would go unnoticed.
	auto fail = [&](const char *p_message) -> Error {
		_set_error(p_message);
		r_token.type = TOKEN_ERROR;
		return ERR_PARSE_ERROR;
	};

	// The parser reuses one token for many reads, so an old value must not survive. The word
	// "null" depends on this: it sets only the token type and takes its value from here.
	r_token.value = Variant();
	while (true) {
		const char32_t c = take();
		switch (c) {
			case 0:
				r_token.type = TOKEN_EOF;
				return OK;
			case '{':
				r_token.type = TOKEN_CURLY_BRACKET_OPEN;
				return OK;
			case '}':
				r_token.type = TOKEN_CURLY_BRACKET_CLOSE;
				return OK;
			case '[':
				r_token.type = TOKEN_BRACKET_OPEN;
				return OK;
			case ']':
				r_token.type = TOKEN_BRACKET_CLOSE;
				return OK;
			case '(':
				r_token.type = TOKEN_PARENTHESIS_OPEN;
				return OK;
			case ')':
				r_token.type = TOKEN_PARENTHESIS_CLOSE;
				return OK;
			case ',':
				r_token.type = TOKEN_COMMA;
				return OK;
			case ':':
				r_token.type = TOKEN_COLON;
				return OK;
			case '+':
				r_token.type = TOKEN_OP_ADD;
				return OK;
			case '-':
				r_token.type = TOKEN_OP_SUB;
				return OK;
			case '/':
				r_token.type = TOKEN_OP_DIV;
				return OK;
			case '%':
				r_token.type = TOKEN_OP_MOD;
				return OK;
			case '^':
				r_token.type = TOKEN_OP_BIT_XOR;
				return OK;
			case '~':
				r_token.type = TOKEN_OP_BIT_INVERT;
				return OK;
			case '=':
				// There is no assignment, so a single '=' is an error and not a token of its own.
				if (take() != '=') {
					return fail("Expected '='");
				}
				r_token.type = TOKEN_OP_EQUAL;
				return OK;
			case '!':
				if (peek() == '=') {
					take();
					r_token.type = TOKEN_OP_NOT_EQUAL;
				} else {
					r_token.type = TOKEN_OP_NOT;
				}
				return OK;
			case '<':
				if (peek() == '=') {
					take();
					r_token.type = TOKEN_OP_LESS_EQUAL;
				} else if (peek() == '<') {
					take();
					r_token.type = TOKEN_OP_SHIFT_LEFT;
				} else {
					r_token.type = TOKEN_OP_LESS;
				}
				return OK;
			case '>':
				if (peek() == '=') {
					take();
					r_token.type = TOKEN_OP_GREATER_EQUAL;
				} else if (peek() == '>') {
					take();
					r_token.type = TOKEN_OP_SHIFT_RIGHT;
				} else {
					r_token.type = TOKEN_OP_GREATER;
				}
				return OK;
			case '&':
				if (peek() == '&') {
					take();
					r_token.type = TOKEN_OP_AND;
				} else {
					r_token.type = TOKEN_OP_BIT_AND;
				}
				return OK;
			case '|':
				if (peek() == '|') {
					take();
					r_token.type = TOKEN_OP_OR;
				} else {
					r_token.type = TOKEN_OP_BIT_OR;
				}
				return OK;
			case '*':
				if (peek() == '*') {
					take();
					r_token.type = TOKEN_OP_POW;
				} else {
					r_token.type = TOKEN_OP_MUL;
				}
				return OK;
			case '$': {
				r_token.type = TOKEN_OP_INPUT;
				if (!is_ascii_digit(peek())) {
					return fail("Expected number after '$'");
				}
				// Input indices are 32-bit: a longer run of digits is refused, never wrapped.
				int64_t index = 0;
				while (is_ascii_digit(peek())) {
					index = index * 10 + int64_t(take() - '0');
					// Tested after each digit, so the sum cannot overflow: index is at most
					// 2147483647 before a step and at most 21474836479 after it, which fits 64
					// bits. $2147483647 is accepted and $2147483648 is refused.
					if (index > std::numeric_limits<int32_t>::max()) {
						return fail("Input index after '$' is too large");
					}
				}
				r_token.value = int64_t(index);
				return OK;
			}
			case '"':
			case '\'': {
				const char32_t quote = c;
				String str;
				// A lead surrogate from an escape that still waits for its trail. The trail must
				// follow at once as another escape; a plain character, the closing quote or an
				// escape of any other value in between is an error.
				char32_t pending_lead = 0;
				while (true) {
					const char32_t ch = take();
					if (ch == 0) {
						return fail("Unterminated String");
					}
					if (ch == quote) {
						if (pending_lead) {
							return fail("Invalid UTF-16 sequence in string, unpaired lead surrogate");
						}
						break;
					}
					if (ch != '\\') {
						if (pending_lead) {
							return fail("Invalid UTF-16 sequence in string, unpaired lead surrogate");
						}
						str += ch;
						continue;
					}
					const char32_t escaped = take();
					if (escaped == 0) {
						return fail("Unterminated String");
					}
					// An escape not listed below stands for its own character: a backslash before
					// a quote gives the quote, a doubled backslash gives one, and \q gives q.
					char32_t code = escaped;
					switch (escaped) {
						case 'b':
							code = 8;
							break;
						case 't':
							code = 9;
							break;
						case 'n':
							code = 10;
							break;
						case 'f':
							code = 12;
							break;
						case 'r':
							code = 13;
							break;
						case 'u':
						case 'U': {
							const int digits = escaped == 'u' ? 4 : 6;
							uint32_t value = 0;
							for (int i = 0; i < digits; i++) {
								const char32_t h = take();
								if (h == 0) {
									return fail("Unterminated String");
								}
								if (!is_hex_digit(h)) {
									return fail("Malformed hex constant in string");
								}
								value = (value << 4) | uint32_t(hex_digit_value(h));
							}
							code = char32_t(value);
						} break;
						default:
							break;
					}
					if (code >= 0xD800 && code <= 0xDBFF) {
						if (pending_lead) {
							return fail("Invalid UTF-16 sequence in string, unpaired lead surrogate");
						}
						pending_lead = code;
						continue;
					}
					if (code >= 0xDC00 && code <= 0xDFFF) {
						if (!pending_lead) {
							return fail("Invalid UTF-16 sequence in string, unpaired trail surrogate");
						}
						code = ((pending_lead - 0xD800) << 10) + (code - 0xDC00) + 0x10000;
						pending_lead = 0;
					} else if (pending_lead) {
						return fail("Invalid UTF-16 sequence in string, unpaired lead surrogate");
					}
					// The validating append turns NUL and values past U+10FFFF into U+FFFD.
					str += code;
				}
				r_token.type = TOKEN_CONSTANT;
				r_token.value = str;
				return OK;
			}
			default:
				break;
		}

		if (c <= 32) {
			continue; // Blanks and control characters.
		}

		// One character of look-ahead tells a number such as .5 from the period of a member
		// access, which is handled at the end of the loop.
		const char32_t next = peek();
		if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(next))) {
			enum ReadState {
				READING_INT,
				READING_HEX,
				READING_BIN,
				READING_FRACTION,
				READING_EXPONENT,
			};
			ReadState state = READING_INT;
			String number;
			bool is_float = false;
			// A sign belongs to the literal only once and only before the first exponent digit. So
			// 1e-3 is one number, while in 1e5-3 the minus ends the literal and is read again as a
			// subtraction.
			bool exponent_sign = false;
			bool exponent_digits = false;
			char32_t ch = c;
			bool at_end = false;
			while (true) {
				bool collect = false;
				switch (state) {
					case READING_INT:
						if (is_ascii_digit(ch)) {
							collect = true;
							// Only a leading zero can open a hexadecimal or binary literal. The
							// prefix letter is merely looked at here; the next round collects it
							// in the new state.
							if (number.is_empty() && ch == '0') {
								if (peek() == 'x' || peek() == 'X') {
									state = READING_HEX;
								} else if (peek() == 'b' || peek() == 'B') {
									state = READING_BIN;
								}
							}
						} else if (ch == '.') {
							collect = true;
							is_float = true;
							state = READING_FRACTION;
						} else if (ch == 'e' || ch == 'E') {
							collect = true;
							is_float = true;
							state = READING_EXPONENT;
						}
						break;
					case READING_HEX:
						// The letter x is accepted only as the second character. For 0x1F, number
						// grows as 0, 0x, 0x1, 0x1F; a second x would end the literal.
						collect = is_hex_digit(ch) || (number.length() == 1 && (ch == 'x' || ch == 'X'));
						break;
					case READING_BIN:
						collect = ch == '0' || ch == '1' || (number.length() == 1 && (ch == 'b' || ch == 'B'));
						break;
					case READING_FRACTION:
						if (is_ascii_digit(ch)) {
							collect = true;
						} else if (ch == 'e' || ch == 'E') {
							collect = true;
							state = READING_EXPONENT;
						}
						break;
					case READING_EXPONENT:
						if (is_ascii_digit(ch)) {
							collect = true;
							exponent_digits = true;
						} else if ((ch == '+' || ch == '-') && !exponent_sign && !exponent_digits) {
							collect = true;
							exponent_sign = true;
						}
						break;
				}
				if (!collect) {
					break;
				}
				number += ch;
				// Must be noted before take(), which does not move position at the end of the
				// text. For "12" position is already 2 after the last digit and must stay there;
				// for "12+" it goes to 3 with the plus and is set back to 2.
				at_end = position >= len;
				ch = take();
			}
			// The character that ended the literal is given back, unless it was the end.
			if (!at_end) {
				position--;
			}
			r_token.type = TOKEN_CONSTANT;
			if (is_float) {
				// A point or an exponent makes the literal a float, whatever its value: 1e3 and 5.
				// are floats, 1000 and 5 are integers.
				r_token.value = number.to_float();
			} else if (state == READING_HEX) {
				r_token.value = number.hex_to_int();
			} else if (state == READING_BIN) {
				r_token.value = number.bin_to_int();
			} else {
				r_token.value = number.to_int();
			}
			return OK;
		}

		if (is_unicode_identifier_start(c)) {
			String name;
			name += c;
			while (is_unicode_identifier_continue(peek())) {
				name += take();
			}
			// Words are classified here without looking at the input names. Keywords, constants,
			// type names and utility functions therefore take precedence, and an input that shares
			// such a name can be reached only by its number, as in $0.
			if (name == "in") {
				r_token.type = TOKEN_OP_IN;
			} else if (name == "null") {
				r_token.type = TOKEN_CONSTANT;
			} else if (name == "true") {
				r_token.type = TOKEN_CONSTANT;
				r_token.value = true;
			} else if (name == "false") {
				r_token.type = TOKEN_CONSTANT;
				r_token.value = false;
			} else if (name == "PI") {
				r_token.type = TOKEN_CONSTANT;
				r_token.value = 3.141592653589793;
			} else if (name == "TAU") {
				r_token.type = TOKEN_CONSTANT;
				r_token.value = 6.283185307179586;
			} else if (name == "INF") {
				r_token.type = TOKEN_CONSTANT;
				r_token.value = std::numeric_limits<double>::infinity();
			} else if (name == "NAN") {
				r_token.type = TOKEN_CONSTANT;
				r_token.value = std::numeric_limits<double>::quiet_NaN();
			} else if (name == "not") {
				r_token.type = TOKEN_OP_NOT;
			} else if (name == "or") {
				r_token.type = TOKEN_OP_OR;
			} else if (name == "and") {
				r_token.type = TOKEN_OP_AND;
			} else if (name == "self") {
				r_token.type = TOKEN_SELF;
			} else {
				const Variant::Type type = Variant::get_type_by_name(name);
				if (type < Variant::VARIANT_MAX) {
					r_token.type = TOKEN_BASIC_TYPE;
					// The type travels as an integer in the token's value, and the parser casts it
					// back when it builds the constructor node.
					r_token.value = int64_t(type);
				} else if (Variant::has_utility_function(StringName(name))) {
					r_token.type = TOKEN_BUILTIN_FUNC;
					r_token.value = name;
				} else {
					r_token.type = TOKEN_IDENTIFIER;
					r_token.value = name;
				}
			}
			return OK;
		}

		if (c == '.') {
			r_token.type = TOKEN_PERIOD;
			return OK;
		}
		return fail("Unexpected character.");
	}
}

// ---- Parser

void Expression::_free_nodes() {
	// Goes through the allocation list and not the tree, so nodes of a failed parse that were
	// never linked to a parent are freed too. The link must be read before its node is deleted.
	// Every node pointer, root included, is dangling afterwards.
	while (node_list) {
		ENode *next = node_list->next;
		memdelete(node_list);
		node_list = next;
	}
}

// Expects the opening parenthesis to have been read and consumes the closing one. An empty list is
// fine, and so is a comma before the closing parenthesis, since the loop looks for the end before
// each argument. False means that an error has been recorded.
bool Expression::_parse_arguments(Vector<ENode *> &r_arguments) {
	Token tk;
	while (true) {
		int32_t saved = position;
		_read_token(tk);
		if (error_set) {
			return false;
		}
		if (tk.type == TOKEN_PARENTHESIS_CLOSE) {
			return true;
		}
		position = saved;
		ENode *argument = _parse_expression();
		if (!argument) {
			return false;
		}
		r_arguments.push_back(argument);
		saved = position;
		_read_token(tk);
		if (error_set) {
			return false;
		}
		if (tk.type == TOKEN_PARENTHESIS_CLOSE) {
			// Given back so that the check at the top of the loop is the single place that
			// consumes the closing parenthesis and returns.
			position = saved;
		} else if (tk.type != TOKEN_COMMA) {
			// Recorded only: the next token read ends the parse.
			_set_error("Expected ',' or ')'");
		}
	}
}

// Collects a flat list in which operands, each with its postfix accesses already applied, are
// separated by operators, then folds the list by priority into one node. Bracketed parts are
// parsed by a nested call and enter the list as one operand. A null return goes with a recorded
// error; half-built nodes need no cleanup here, because the node list owns them.
Expression::ENode *Expression::_parse_expression() {
	const NestingGuard guard(parse_depth);
	if (parse_depth > MAX_NESTING) {
		_set_error(NESTING_ERROR);
		return nullptr;
	}

	LocalVector<ExpressionNode> expression;
	Token tk;
	while (true) {
		// An operand, after any prefix operators.
		_read_token(tk);
		if (error_set) {
			return nullptr;
		}
		ENode *expr = nullptr;
		switch (tk.type) {
			case TOKEN_CURLY_BRACKET_OPEN: {
				DictionaryNode *dn = alloc_node<DictionaryNode>(ENode::TYPE_DICTIONARY);
				while (true) {
					int32_t saved = position;
					_read_token(tk);
					if (error_set) {
						return nullptr;
					}
					if (tk.type == TOKEN_CURLY_BRACKET_CLOSE) {
						break;
					}
					position = saved;
					ENode *key = _parse_expression();
					if (!key) {
						return nullptr;
					}
					_read_token(tk);
					if (error_set) {
						return nullptr;
					}
					if (tk.type != TOKEN_COLON) {
						_set_error("Expected ':'");
						return nullptr;
					}
					ENode *value = _parse_expression();
					if (!value) {
						return nullptr;
					}
					// Keys take the even positions and values the odd ones; _evaluate_node() reads
					// them back in pairs. Both are added only after both have parsed, so the list
					// cannot hold a key without its value.
					dn->entries.push_back(key);
					dn->entries.push_back(value);
					saved = position;
					_read_token(tk);
					if (error_set) {
						return nullptr;
					}
					if (tk.type == TOKEN_CURLY_BRACKET_CLOSE) {
						position = saved;
					} else if (tk.type != TOKEN_COMMA) {
						_set_error("Expected ',' or '}'");
					}
				}
				expr = dn;
			} break;
			case TOKEN_BRACKET_OPEN: {
				ArrayNode *an = alloc_node<ArrayNode>(ENode::TYPE_ARRAY);
				while (true) {
					int32_t saved = position;
					_read_token(tk);
					if (error_set) {
						return nullptr;
					}
					if (tk.type == TOKEN_BRACKET_CLOSE) {
						break;
					}
					position = saved;
					ENode *element = _parse_expression();
					if (!element) {
						return nullptr;
					}
					an->elements.push_back(element);
					saved = position;
					_read_token(tk);
					if (error_set) {
						return nullptr;
					}
					if (tk.type == TOKEN_BRACKET_CLOSE) {
						position = saved;
					} else if (tk.type != TOKEN_COMMA) {
						_set_error("Expected ',' or ']'");
					}
				}
				expr = an;
			} break;
			case TOKEN_PARENTHESIS_OPEN: {
				ENode *inner = _parse_expression();
				if (error_set) {
					return nullptr;
				}
				_read_token(tk);
				if (error_set) {
					return nullptr;
				}
				if (tk.type != TOKEN_PARENTHESIS_CLOSE) {
					_set_error("Expected ')'");
					return nullptr;
				}
				// Parentheses get no node of their own. In (1 + 2) * 3 the outer list sees the
				// finished sum as one operand, and that alone keeps the multiplication from
				// reaching into it.
				expr = inner;
			} break;
			case TOKEN_IDENTIFIER: {
				const String name = tk.value;
				const int32_t saved = position;
				_read_token(tk);
				if (error_set) {
					return nullptr;
				}
				if (tk.type == TOKEN_PARENTHESIS_OPEN) {
					CallNode *call = alloc_node<CallNode>(ENode::TYPE_CALL);
					// A bare call such as foo(1) is a method call on the base object, so it needs
					// one when executed, just as self.foo(1) does.
					call->base = alloc_node<SelfNode>(ENode::TYPE_SELF);
					call->method = name;
					if (!_parse_arguments(call->arguments)) {
						return nullptr;
					}
					expr = call;
					break;
				}
				position = saved;
				// Inputs hide members of the base object that have the same name. A name that
				// matches no input is not a parse error: it becomes a member access on self and
				// can fail only during execution.
				const int input_index = input_names.find(name);
				if (input_index >= 0) {
					InputNode *input = alloc_node<InputNode>(ENode::TYPE_INPUT);
					input->index = input_index;
					expr = input;
				} else {
					NamedIndexNode *named = alloc_node<NamedIndexNode>(ENode::TYPE_NAMED_INDEX);
					named->base = alloc_node<SelfNode>(ENode::TYPE_SELF);
					named->name = name;
					expr = named;
				}
			} break;
			case TOKEN_BUILTIN_FUNC: {
				const String name = tk.value;
				_read_token(tk);
				if (error_set) {
					return nullptr;
				}
				if (tk.type != TOKEN_PARENTHESIS_OPEN) {
					_set_error("Expected '('");
					return nullptr;
				}
				BuiltinFuncNode *bifunc = alloc_node<BuiltinFuncNode>(ENode::TYPE_BUILTIN_FUNC);
				bifunc->func = name;
				if (!_parse_arguments(bifunc->arguments)) {
					return nullptr;
				}
				// A wrong number of arguments is caught while parsing, except for functions that
				// take any number. Whether the argument values suit the function is known only
				// when the call is made. The error is just recorded here; the next token read
				// stops the parse.
				if (!Variant::is_utility_function_vararg(bifunc->func)) {
					const int expected = Variant::get_utility_function_argument_count(bifunc->func);
					if (expected != bifunc->arguments.size()) {
						_set_error("Builtin func '" + name + "' expects " + itos(expected) + " argument(s).");
					}
				}
				expr = bifunc;
			} break;
			case TOKEN_SELF:
				expr = alloc_node<SelfNode>(ENode::TYPE_SELF);
				break;
			case TOKEN_CONSTANT: {
				ConstantNode *constant = alloc_node<ConstantNode>(ENode::TYPE_CONSTANT);
				constant->value = tk.value;
				expr = constant;
			} break;
			case TOKEN_BASIC_TYPE: {
				const Variant::Type type = Variant::Type(int(tk.value));
				_read_token(tk);
				if (error_set) {
					return nullptr;
				}
				if (tk.type != TOKEN_PARENTHESIS_OPEN) {
					_set_error("Expected '('");
					return nullptr;
				}
				ConstructorNode *constructor = alloc_node<ConstructorNode>(ENode::TYPE_CONSTRUCTOR);
				constructor->data_type = type;
				if (!_parse_arguments(constructor->arguments)) {
					return nullptr;
				}
				expr = constructor;
			} break;
			case TOKEN_OP_INPUT: {
				InputNode *input = alloc_node<InputNode>(ENode::TYPE_INPUT);
				// The narrowing loses nothing, since the reader has refused larger indices.
				// Whether such an input was really passed is checked during evaluation.
				input->index = int32_t(int64_t(tk.value));
				expr = input;
			} break;
			case TOKEN_OP_SUB:
			case TOKEN_OP_NOT:
			case TOKEN_OP_BIT_INVERT: {
				// Prefix operators: "-", "not" / "!" and "~".
				ExpressionNode e;
				e.is_operator = true;
				// The place decides what a minus means: here, where an operand is due, it negates;
				// after an operand, binary_token_operator() makes it a subtraction. Number
				// literals carry no sign, so -5 is a negation applied to 5.
				e.op = tk.type == TOKEN_OP_SUB ? Variant::OP_NEGATE : (tk.type == TOKEN_OP_NOT ? Variant::OP_NOT : Variant::OP_BIT_NEGATE);
				expression.push_back(e);
				continue;
			}
			default:
				_set_error("Expected expression.");
				return nullptr;
		}

		// Postfix: indexing, member access and method calls.
		while (true) {
			// Each access wraps the node built so far, so a.b[0].c() grows from left to right. As
			// this happens before the operand enters the list, postfix access binds tighter than
			// every operator: -a.b is -(a.b).
			const int32_t saved = position;
			_read_token(tk);
			if (error_set) {
				return nullptr;
			}
			if (tk.type == TOKEN_BRACKET_OPEN) {
				IndexNode *index = alloc_node<IndexNode>(ENode::TYPE_INDEX);
				index->base = expr;
				index->index = _parse_expression();
				if (!index->index) {
					return nullptr;
				}
				_read_token(tk);
				if (error_set) {
					return nullptr;
				}
				if (tk.type != TOKEN_BRACKET_CLOSE) {
					_set_error("Expected ']' at end of index.");
					return nullptr;
				}
				expr = index;
			} else if (tk.type == TOKEN_PERIOD) {
				_read_token(tk);
				if (error_set) {
					return nullptr;
				}
				// The reader marks a utility function's name as such wherever it stands, so that
				// token must be accepted too, or a member sharing the name could not be reached
				// after a period.
				if (tk.type != TOKEN_IDENTIFIER && tk.type != TOKEN_BUILTIN_FUNC) {
					_set_error("Expected identifier after '.'");
					return nullptr;
				}
				const StringName name = String(tk.value);
				// Only the token after the name tells a call from a plain member. If it is not an
				// opening parenthesis, it is given back for the next round to look at.
				const int32_t after_name = position;
				_read_token(tk);
				if (error_set) {
					return nullptr;
				}
				if (tk.type == TOKEN_PARENTHESIS_OPEN) {
					CallNode *call = alloc_node<CallNode>(ENode::TYPE_CALL);
					call->base = expr;
					call->method = name;
					if (!_parse_arguments(call->arguments)) {
						return nullptr;
					}
					expr = call;
				} else {
					position = after_name;
					NamedIndexNode *named = alloc_node<NamedIndexNode>(ENode::TYPE_NAMED_INDEX);
					named->base = expr;
					named->name = name;
					expr = named;
				}
			} else {
				position = saved;
				break;
			}
		}

		ExpressionNode operand;
		operand.node = expr;
		expression.push_back(operand);

		// An operator continues the expression; anything else ends it and is left unread.
		const int32_t saved = position;
		_read_token(tk);
		if (error_set) {
			return nullptr;
		}
		Variant::Operator op;
		if (!binary_token_operator(tk.type, op)) {
			position = saved;
			break;
		}
		// With an operator stored, the loop goes back to demand an operand, so "1 +" fails there
		// with "Expected expression." and the list cannot end in an operator.
		ExpressionNode e;
		e.is_operator = true;
		e.op = op;
		expression.push_back(e);
	}

	// Reduction: the tightest operator first, the leftmost among equals. Reducing never makes a
	// tighter operator appear, so one left-to-right sweep per priority level visits the operators
	// in that order; the work is linear in the length of the list for each level.
	constexpr int PRIORITY_LEVELS = 14;
	// Checked before the sweeps, because they copy an operator without a priority through
	// unchanged and it would be left over at the end. A new operator token therefore needs an
	// entry in operator_priority() as well.
	for (const ExpressionNode &e : expression) {
		int priority = 0;
		bool unary = false;
		if (e.is_operator && !operator_priority(e.op, priority, unary)) {
			_set_error("Parser bug, invalid operator in expression: " + itos(e.op));
			return nullptr;
		}
	}
	LocalVector<ExpressionNode> list = std::move(expression);
	// For 1 + 2 * 3, level 4 turns the list into 1, +, (2 * 3), and level 5 folds that into a
	// single node. Levels that match nothing just copy the list, and the loop stops once one item
	// is left.
	for (int level = 1; level <= PRIORITY_LEVELS && list.size() > 1; level++) {
		LocalVector<ExpressionNode> out;
		out.reserve(list.size());
		const int count = int(list.size());
		for (int i = 0; i < count; i++) {
			const ExpressionNode &e = list[i];
			int priority = 0;
			bool unary = false;
			if (!e.is_operator || !operator_priority(e.op, priority, unary) || priority != level) {
				out.push_back(e);
				continue;
			}
			if (unary) {
				// The run of prefix operators from here to the first operand, innermost first:
				// - not x is -(not x).
				int expr_pos = i;
				while (list[expr_pos].is_operator) {
					expr_pos++;
					if (expr_pos == count) {
						_set_error("Unexpected end of expression...");
						return nullptr;
					}
				}
				ENode *operand = list[expr_pos].node;
				// The whole run is folded now, whatever the level of its inner operators. In - not
				// a == b the minus at level 3 takes the "not" with it, giving (-(not a)) == b,
				// although a "not" alone would have waited for the comparison.
				for (int j = expr_pos - 1; j >= i; j--) {
					OperatorNode *op = alloc_node<OperatorNode>(ENode::TYPE_OPERATOR);
					op->op = list[j].op;
					op->operands[0] = operand;
					op->operands[1] = nullptr;
					operand = op;
				}
				ExpressionNode reduced;
				reduced.node = operand;
				out.push_back(reduced);
				// Skips the operators and the operand just folded; the loop's own increment then
				// moves on to the item after them.
				i = expr_pos;
				continue;
			}
			if (out.is_empty() || i == count - 1 || out[out.size() - 1].is_operator) {
				_set_error("Parser bug...");
				FAIL_V(nullptr);
			}
			// A prefix operator on the right is still unfolded if it binds looser than this one.
			// So 2 * -1 works, since the minus is folded at level 3 before the product at level 4,
			// while 2 ** -1 is refused at level 1.
			if (list[i + 1].is_operator) {
				_set_error("Unexpected two consecutive operators.");
				return nullptr;
			}
			OperatorNode *op = alloc_node<OperatorNode>(ENode::TYPE_OPERATOR);
			op->op = e.op;
			// The left operand is the last item already written to out, including what this sweep
			// has folded. This makes equal operators group from the left: 8 - 3 - 2 becomes (8 -
			// 3) - 2 = 3, and 2 ** 3 ** 2 becomes (2 ** 3) ** 2 = 64.
			op->operands[0] = out[out.size() - 1].node;
			op->operands[1] = list[i + 1].node;
			out[out.size() - 1].node = op;
			i++;
		}
		list = std::move(out);
	}
	if (list.size() > 1) {
		// Operands left side by side with no operator between them ("a not b").
		_set_error("Yet another parser bug....");
		FAIL_V(nullptr);
	}
	return list[0].node;
}

// Counts levels with the root as 1, so 1 + 2 + 3 has depth 3. It keeps its own stack on the heap
// because the tree may be far deeper than the limit it is being measured for, and recursion would
// run into the very problem it guards against.
int Expression::_tree_depth(ENode *p_root) {
	struct Entry {
		ENode *node;
		int depth;
	};
	LocalVector<Entry> stack;
	stack.push_back({ p_root, 1 });
	int deepest = 0;
	auto push = [&](ENode *p_node, int p_depth) {
		// The second operand of a unary operator is null and adds no level.
		if (p_node) {
			stack.push_back({ p_node, p_depth });
		}
	};
	while (!stack.is_empty()) {
		const Entry entry = stack[stack.size() - 1];
		stack.remove_at(stack.size() - 1);
		if (entry.depth > deepest) {
			deepest = entry.depth;
		}
		const int child = entry.depth + 1;
		// Kinds not listed count as leaves. A new kind of node that has children needs a case
		// here, or a tree nested through it would pass the check in parse() and fail only during
		// evaluation.
		switch (entry.node->kind) {
			case ENode::TYPE_OPERATOR: {
				const OperatorNode *op = static_cast<const OperatorNode *>(entry.node);
				push(op->operands[0], child);
				push(op->operands[1], child);
			} break;
			case ENode::TYPE_INDEX: {
				const IndexNode *index = static_cast<const IndexNode *>(entry.node);
				push(index->base, child);
				push(index->index, child);
			} break;
			case ENode::TYPE_NAMED_INDEX:
				push(static_cast<const NamedIndexNode *>(entry.node)->base, child);
				break;
			case ENode::TYPE_ARRAY:
				for (ENode *element : static_cast<const ArrayNode *>(entry.node)->elements) {
					push(element, child);
				}
				break;
			case ENode::TYPE_DICTIONARY:
				for (ENode *element : static_cast<const DictionaryNode *>(entry.node)->entries) {
					push(element, child);
				}
				break;
			case ENode::TYPE_CONSTRUCTOR:
				for (ENode *argument : static_cast<const ConstructorNode *>(entry.node)->arguments) {
					push(argument, child);
				}
				break;
			case ENode::TYPE_BUILTIN_FUNC:
				for (ENode *argument : static_cast<const BuiltinFuncNode *>(entry.node)->arguments) {
					push(argument, child);
				}
				break;
			case ENode::TYPE_CALL: {
				const CallNode *call = static_cast<const CallNode *>(entry.node);
				push(call->base, child);
				for (ENode *argument : call->arguments) {
					push(argument, child);
				}
			} break;
			default:
				break;
		}
	}
	return deepest;
}

Error Expression::parse(const String &p_expression, const Vector<String> &p_input_names) {
	// The old tree is dropped even if the new text turns out to be invalid, so after a failure
	// there is no earlier expression to fall back on.
	_free_nodes();
	root = nullptr;

	error_text = String();
	error_set = false;
	position = 0;
	parse_depth = 0;

	// Needed before parsing starts, since names are turned into positions as they are read. The
	// order given here is the order in which execute() expects the values.
	input_names = p_input_names;
	source_text = p_expression;

	root = _parse_expression();
	// Chains of operators, prefix runs and postfix accesses nest the tree without nesting the
	// parse: the finished tree is measured too, so that evaluation stays within the bound.
	if (!error_set && root && _tree_depth(root) > MAX_NESTING) {
		_set_error(NESTING_ERROR);
	}
	if (error_set || !root) {
		// Has an effect only if nothing more specific was recorded. Every failure returns the same
		// code, so the cause is found in error_text alone.
		_set_error("Expected expression.");
		root = nullptr;
		_free_nodes();
		return ERR_INVALID_PARAMETER;
	}
	return OK;
}

// ---- Evaluation

bool Expression::_evaluate_node(const Array &p_inputs, Object *p_base, ENode *p_node, Variant &r_result, bool p_const_calls_only, String &r_error_str, int p_depth) const {
	// A return of true means failure, with the reason in r_error_str, and each level passes it up
	// unchanged. execute() starts at depth 0, so a tree that parse() measured as at most
	// MAX_NESTING levels deep stays below this limit.
	if (p_depth > MAX_NESTING) {
		r_error_str = NESTING_ERROR;
		return true;
	}
	switch (p_node->kind) {
		case ENode::TYPE_INPUT: {
			const InputNode *in = static_cast<const InputNode *>(p_node);
			// The number may come from $n in the text or from an input name, and nothing ties
			// either to the length of the array passed now. Surplus inputs are simply not used.
			if (in->index < 0 || in->index >= p_inputs.size()) {
				r_error_str = vformat(translated("Invalid input %d (not passed) in expression"), in->index);
				return true;
			}
			r_result = p_inputs[in->index];
		} break;
		case ENode::TYPE_CONSTANT:
			r_result = static_cast<const ConstantNode *>(p_node)->value;
			break;
		case ENode::TYPE_SELF:
			if (!p_base) {
				r_error_str = translated("self can't be used because instance is null (not passed)");
				return true;
			}
			r_result = p_base;
			break;
		case ENode::TYPE_OPERATOR: {
			const OperatorNode *op = static_cast<const OperatorNode *>(p_node);
			Variant a;
			if (_evaluate_node(p_inputs, p_base, op->operands[0], a, p_const_calls_only, r_error_str, p_depth + 1)) {
				return true;
			}
			Variant b;
			// Both operands are evaluated before the operator is applied, for "and" and "or" too.
			// There is no short circuit: in a and b, an error in b fails the expression even when
			// a is false. For a unary operator b stays null.
			if (op->operands[1] && _evaluate_node(p_inputs, p_base, op->operands[1], b, p_const_calls_only, r_error_str, p_depth + 1)) {
				return true;
			}
			bool valid = true;
			Variant::evaluate(op->op, a, b, r_result, valid);
			if (!valid) {
				r_error_str = vformat(translated("Invalid operands to operator %s, %s and %s."), Variant::get_operator_name(op->op), Variant::get_type_name(a.get_type()), Variant::get_type_name(b.get_type()));
				return true;
			}
		} break;
		case ENode::TYPE_INDEX: {
			const IndexNode *index = static_cast<const IndexNode *>(p_node);
			Variant base;
			if (_evaluate_node(p_inputs, p_base, index->base, base, p_const_calls_only, r_error_str, p_depth + 1)) {
				return true;
			}
			Variant idx;
			if (_evaluate_node(p_inputs, p_base, index->index, idx, p_const_calls_only, r_error_str, p_depth + 1)) {
				return true;
			}
			bool valid = false;
			r_result = base.get(idx, &valid);
			if (!valid) {
				r_error_str = vformat(translated("Invalid index of type %s for base type %s"), Variant::get_type_name(idx.get_type()), Variant::get_type_name(base.get_type()));
				return true;
			}
		} break;
		case ENode::TYPE_NAMED_INDEX: {
			const NamedIndexNode *index = static_cast<const NamedIndexNode *>(p_node);
			Variant base;
			if (_evaluate_node(p_inputs, p_base, index->base, base, p_const_calls_only, r_error_str, p_depth + 1)) {
				return true;
			}
			bool valid = false;
			r_result = base.get_named(index->name, valid);
			if (!valid) {
				r_error_str = vformat(translated("Invalid named index '%s' for base type %s"), String(index->name), Variant::get_type_name(base.get_type()));
				return true;
			}
		} break;
		case ENode::TYPE_ARRAY: {
			const ArrayNode *array = static_cast<const ArrayNode *>(p_node);
			// Built anew on each run, so a caller that changes the returned array does not alter
			// the parsed expression.
			Array arr;
			arr.resize(array->elements.size());
			for (int i = 0; i < array->elements.size(); i++) {
				Variant value;
				if (_evaluate_node(p_inputs, p_base, array->elements[i], value, p_const_calls_only, r_error_str, p_depth + 1)) {
					return true;
				}
				arr[i] = value;
			}
			r_result = arr;
		} break;
		case ENode::TYPE_DICTIONARY: {
			const DictionaryNode *dictionary = static_cast<const DictionaryNode *>(p_node);
			Dictionary d;
			// Reads the key and value pairs stored by the parser, each key evaluated before its
			// value. When a key occurs twice the later value replaces the earlier one: {1: 2, 1:
			// 3} holds only 3.
			for (int i = 0; i + 1 < dictionary->entries.size(); i += 2) {
				Variant key;
				if (_evaluate_node(p_inputs, p_base, dictionary->entries[i], key, p_const_calls_only, r_error_str, p_depth + 1)) {
					return true;
				}
				Variant value;
				if (_evaluate_node(p_inputs, p_base, dictionary->entries[i + 1], value, p_const_calls_only, r_error_str, p_depth + 1)) {
					return true;
				}
				d[key] = value;
			}
			r_result = d;
		} break;
		case ENode::TYPE_CONSTRUCTOR:
		case ENode::TYPE_BUILTIN_FUNC:
		case ENode::TYPE_CALL: {
			// The three kinds of call differ only in their target, so they share the evaluation of
			// arguments. For a method call the base comes first, then the arguments from left to
			// right, and any failure among them prevents the call.
			const Vector<ENode *> *arguments = nullptr;
			Variant base;
			if (p_node->kind == ENode::TYPE_CALL) {
				const CallNode *call = static_cast<const CallNode *>(p_node);
				if (_evaluate_node(p_inputs, p_base, call->base, base, p_const_calls_only, r_error_str, p_depth + 1)) {
					return true;
				}
				arguments = &call->arguments;
			} else if (p_node->kind == ENode::TYPE_CONSTRUCTOR) {
				arguments = &static_cast<const ConstructorNode *>(p_node)->arguments;
			} else {
				arguments = &static_cast<const BuiltinFuncNode *>(p_node)->arguments;
			}

			const int count = arguments->size();
			Vector<Variant> values;
			values.resize(count);
			for (int i = 0; i < count; i++) {
				Variant value;
				if (_evaluate_node(p_inputs, p_base, (*arguments)[i], value, p_const_calls_only, r_error_str, p_depth + 1)) {
					return true;
				}
				values.write[i] = value;
			}
			// The calls take an array of pointers. They are collected in a second loop, once
			// values has its final content, and values must stay alive and unchanged until the
			// call is over.
			LocalVector<const Variant *> pointers;
			pointers.resize(count);
			for (int i = 0; i < count; i++) {
				pointers[i] = &values[i];
			}
			const Variant **argptrs = count > 0 ? pointers.ptr() : nullptr;

			Callable::CallError ce;
			if (p_node->kind == ENode::TYPE_CONSTRUCTOR) {
				const ConstructorNode *constructor = static_cast<const ConstructorNode *>(p_node);
				Variant::construct(constructor->data_type, r_result, argptrs, count, ce);
				if (ce.error != Callable::CallError::CALL_OK) {
					r_error_str = vformat(translated("Invalid arguments to construct '%s'"), Variant::get_type_name(constructor->data_type));
					return true;
				}
			} else if (p_node->kind == ENode::TYPE_BUILTIN_FUNC) {
				const BuiltinFuncNode *bifunc = static_cast<const BuiltinFuncNode *>(p_node);
				// Starts from null, so that a function which writes no result does not leave an
				// older value behind.
				r_result = Variant();
				Variant::call_utility_function(bifunc->func, &r_result, argptrs, count, ce);
				if (ce.error != Callable::CallError::CALL_OK) {
					r_error_str = "Builtin call failed: " + Variant::get_call_error_text(bifunc->func, argptrs, count, ce);
					return true;
				}
			} else {
				const CallNode *call = static_cast<const CallNode *>(p_node);
				// The restriction to const calls takes effect only here. Constructors and utility
				// functions run the same way with or without it.
				if (p_const_calls_only) {
					base.call_const(call->method, argptrs, count, r_result, ce);
				} else {
					base.callp(call->method, argptrs, count, r_result, ce);
				}
				if (ce.error != Callable::CallError::CALL_OK) {
					r_error_str = vformat(translated("On call to '%s':"), String(call->method));
					return true;
				}
			}
		} break;
	}
	return false;
}

// Needs a tree from a successful parse(). A failed run sets execution_failed and error_text but
// not error_set, so the same expression can be run again, for example with other inputs, without
// being parsed anew.
Variant Expression::execute(const Array &p_inputs, Object *p_base, bool p_show_error, bool p_const_calls_only) {
	CHECK_FAIL_V_MSG(error_set, Variant(), vformat("There was previously a parse error: %s.", error_text));

	execution_failed = false;
	Variant output;
	String error_txt;
	const bool failed = _evaluate_node(p_inputs, p_base, root, output, p_const_calls_only, error_txt, 0);
	if (failed) {
		execution_failed = true;
		error_text = error_txt;
		// With p_show_error the failure is reported and null is returned. Without it the function
		// goes on and returns output as the failed evaluation left it, so the value alone does not
		// reveal the failure; execution_failed does.
		CHECK_FAIL_V_MSG(p_show_error, Variant(), error_text);
	}
	return output;
}

Expression::~Expression() {
	_free_nodes();
}

void Expression::_bind_methods() {
	// The values after the method pointers are defaults for the last parameters: parse() can be
	// called without input names, and execute() without inputs or a base object, with errors shown
	// and non-const calls allowed.
	ClassDB::bind_method("parse", &Expression::parse, Vector<String>());
	ClassDB::bind_method("execute", &Expression::execute, Array(), Variant(), true, false);
	ClassDB::bind_method("has_execute_failed", &Expression::has_execute_failed);
	ClassDB::bind_method("get_error_text", &Expression::get_error_text);
}
