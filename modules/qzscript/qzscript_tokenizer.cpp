// The token record's questions and the source text tokenizer: white space and comments, line
// structure with indentation, operators, brackets, annotations, conflict markers, and the
// scanners of words, numbers and strings. Every problem becomes an "Error" token; scanning
// never stops and never reads outside the source.
#include "modules/qzscript/qzscript_tokenizer.h"

#include "core/errors/error_macros.h"
#include "core/string/char_case.h"
#include "core/string/node_path.h"
#include "core/string/string_name.h"

#include <cstring>

namespace {

// Turns script text into tokens, one for each call of scan(). A call first hands out what earlier
// reading left owed (queued errors, a Newline, Indents and Dedents), then takes one character and
// lets it choose an operator or the scanner for a word, number, string or annotation. The scanners
// move the shared position, line and column forward through advance_char and build their result
// with make_token, which measures from the start that scan() recorded. Problems met inside a token
// are mostly queued, so the token itself still comes out first. The tables at the top give token
// kinds their display names and map words to keywords.
const char *const token_names[] = {
	"Empty", // TK_EMPTY
	"Annotation", // TK_ANNOTATION
	"Identifier", // TK_IDENTIFIER
	"Literal", // TK_LITERAL
	"<", // TK_LESS
	"<=", // TK_LESS_EQUAL
	">", // TK_GREATER
	">=", // TK_GREATER_EQUAL
	"==", // TK_EQUAL_EQUAL
	"!=", // TK_BANG_EQUAL
	"and", // TK_AND
	"or", // TK_OR
	"not", // TK_NOT
	"&&", // TK_AMPERSAND_AMPERSAND
	"||", // TK_PIPE_PIPE
	"!", // TK_BANG
	"&", // TK_AMPERSAND
	"|", // TK_PIPE
	"~", // TK_TILDE
	"^", // TK_CARET
	"<<", // TK_LESS_LESS
	">>", // TK_GREATER_GREATER
	"+", // TK_PLUS
	"-", // TK_MINUS
	"*", // TK_STAR
	"**", // TK_STAR_STAR
	"/", // TK_SLASH
	"%", // TK_PERCENT
	"=", // TK_EQUAL
	"+=", // TK_PLUS_EQUAL
	"-=", // TK_MINUS_EQUAL
	"*=", // TK_STAR_EQUAL
	"**=", // TK_STAR_STAR_EQUAL
	"/=", // TK_SLASH_EQUAL
	"%=", // TK_PERCENT_EQUAL
	"<<=", // TK_LESS_LESS_EQUAL
	">>=", // TK_GREATER_GREATER_EQUAL
	"&=", // TK_AMPERSAND_EQUAL
	"|=", // TK_PIPE_EQUAL
	"^=", // TK_CARET_EQUAL
	"if", // TK_IF
	"elif", // TK_ELIF
	"else", // TK_ELSE
	"for", // TK_FOR
	"while", // TK_WHILE
	"break", // TK_BREAK
	"continue", // TK_CONTINUE
	"pass", // TK_PASS
	"return", // TK_RETURN
	"match", // TK_MATCH
	"when", // TK_WHEN
	"as", // TK_AS
	"assert", // TK_ASSERT
	"await", // TK_AWAIT
	"breakpoint", // TK_BREAKPOINT
	"class", // TK_CLASS
	"class_name", // TK_CLASS_NAME
	"const", // TK_CONST
	"enum", // TK_ENUM
	"extends", // TK_EXTENDS
	"func", // TK_FUNC
	"in", // TK_IN
	"is", // TK_IS
	"namespace", // TK_NAMESPACE
	"preload", // TK_PRELOAD
	"self", // TK_SELF
	"signal", // TK_SIGNAL
	"static", // TK_STATIC
	"super", // TK_SUPER
	"trait", // TK_TRAIT
	"var", // TK_VAR
	"void", // TK_VOID
	"yield", // TK_YIELD
	"[", // TK_BRACKET_OPEN
	"]", // TK_BRACKET_CLOSE
	"{", // TK_BRACE_OPEN
	"}", // TK_BRACE_CLOSE
	"(", // TK_PARENTHESIS_OPEN
	")", // TK_PARENTHESIS_CLOSE
	",", // TK_COMMA
	";", // TK_SEMICOLON
	".", // TK_PERIOD
	"..", // TK_PERIOD_PERIOD
	"...", // TK_PERIOD_PERIOD_PERIOD
	":", // TK_COLON
	"$", // TK_DOLLAR
	"->", // TK_ARROW
	"_", // TK_UNDERSCORE
	"Newline", // TK_NEWLINE
	"Indent", // TK_INDENT
	"Dedent", // TK_DEDENT
	"PI", // TK_CONST_PI
	"TAU", // TK_CONST_TAU
	"INF", // TK_CONST_INF
	"NaN", // TK_CONST_NAN
	"VCS conflict marker", // TK_VCS_CONFLICT_MARKER
	"`", // TK_BACKTICK
	"?", // TK_QUESTION_MARK
	"Error", // TK_ERROR
	"End of file", // TK_EOF
};
// This checks the number of names, not their order. The table is indexed by the enum value, so a
// name in the wrong row compiles and shows up as a wrong message.
static_assert(sizeof(token_names) / sizeof(token_names[0]) == QZScriptTokenizer::Token::TK_MAX, "One display name per token kind.");

using TokenType = QZScriptTokenizer::Token::Type;

// Upper-case hexadecimal with at least four digits, as the invalid-character messages print.
String hex4(char32_t p_char) {
	// U+7F prints as "007F"; a longer code such as 1F600 keeps its five digits.
	return String::num_int64(int64_t(p_char), 16, true).lpad(4, "0");
}

String single_char(char32_t p_char) {
	String text;
	text += p_char;
	return text;
}

struct KeywordEntry {
	const char *word;
	TokenType type;
};

// The keyword table, grouped by first letter so that a word is compared only with the words
// that share its first letter (and then only those of its length).
const KeywordEntry keywords[] = {
	{ "and", TokenType::TK_AND },
	{ "as", TokenType::TK_AS },
	{ "assert", TokenType::TK_ASSERT },
	{ "await", TokenType::TK_AWAIT },
	{ "break", TokenType::TK_BREAK },
	{ "breakpoint", TokenType::TK_BREAKPOINT },
	{ "class", TokenType::TK_CLASS },
	{ "class_name", TokenType::TK_CLASS_NAME },
	{ "const", TokenType::TK_CONST },
	{ "continue", TokenType::TK_CONTINUE },
	{ "elif", TokenType::TK_ELIF },
	{ "else", TokenType::TK_ELSE },
	{ "enum", TokenType::TK_ENUM },
	{ "extends", TokenType::TK_EXTENDS },
	{ "for", TokenType::TK_FOR },
	{ "func", TokenType::TK_FUNC },
	{ "if", TokenType::TK_IF },
	{ "in", TokenType::TK_IN },
	{ "is", TokenType::TK_IS },
	{ "match", TokenType::TK_MATCH },
	{ "namespace", TokenType::TK_NAMESPACE },
	{ "not", TokenType::TK_NOT },
	{ "or", TokenType::TK_OR },
	{ "pass", TokenType::TK_PASS },
	{ "preload", TokenType::TK_PRELOAD },
	{ "return", TokenType::TK_RETURN },
	{ "self", TokenType::TK_SELF },
	{ "signal", TokenType::TK_SIGNAL },
	{ "static", TokenType::TK_STATIC },
	{ "super", TokenType::TK_SUPER },
	{ "trait", TokenType::TK_TRAIT },
	{ "var", TokenType::TK_VAR },
	{ "void", TokenType::TK_VOID },
	{ "when", TokenType::TK_WHEN },
	{ "while", TokenType::TK_WHILE },
	{ "yield", TokenType::TK_YIELD },
	{ "INF", TokenType::TK_CONST_INF },
	{ "NAN", TokenType::TK_CONST_NAN },
	{ "PI", TokenType::TK_CONST_PI },
	{ "TAU", TokenType::TK_CONST_TAU },
};
constexpr int keyword_count = sizeof(keywords) / sizeof(keywords[0]);
// Taken from the table: "as" has 2 letters, "class_name" and "breakpoint" have 10. A word outside
// these bounds is never compared with the keywords, so a shorter or longer keyword needs them
// changed.
constexpr int min_keyword_length = 2;
constexpr int max_keyword_length = 10;

// For each ASCII first letter, the first and one-past-last entries of its group in `keywords`.
struct KeywordGroups {
	int first[128];
	int last[128];
	KeywordGroups() {
		for (int i = 0; i < 128; i++) {
			first[i] = 0;
			last[i] = 0;
		}
		for (int i = 0; i < keyword_count; i++) {
			const unsigned char letter = (unsigned char)keywords[i].word[0];
			// Equal bounds mean that the group is still empty, and a letter without keywords stays
			// that way. "break" and "breakpoint" are entries 4 and 5, so 'b' gets first = 4 and
			// last = 6.
			if (first[letter] == last[letter]) {
				first[letter] = i;
			}
			last[letter] = i + 1;
		}
	}
};
const KeywordGroups keyword_groups;

// The keywords' texts, which keyword tokens carry as their literal: made once and shared.
const String &keyword_text(int p_index) {
	struct Texts {
		String texts[keyword_count];
		Texts() {
			for (int i = 0; i < keyword_count; i++) {
				texts[i] = String(keywords[i].word);
			}
		}
	};
	// Built on the first call. Indexes are those of `keywords` and are not checked here.
	static const Texts texts;
	return texts.texts[p_index];
}

// The word need not end in a null; the keyword must. "classy" fails against "class" at the
// keyword's end, before anything past it is read, and "as" fails against "assert" at the final
// test because the keyword goes on.
bool word_equals(const char32_t *p_word, int p_length, const char *p_keyword) {
	for (int i = 0; i < p_length; i++) {
		if (p_keyword[i] == 0 || char32_t((unsigned char)p_keyword[i]) != p_word[i]) {
			return false;
		}
	}
	return p_keyword[p_length] == 0;
}

// Direction marks, embeddings, overrides and isolates change how a line is displayed without being
// visible, so a string holding one can look different from its contents.
bool is_direction_control(char32_t p_char) {
	return p_char == 0x200E || p_char == 0x200F || (p_char >= 0x202A && p_char <= 0x202E) || (p_char >= 0x2066 && p_char <= 0x2069);
}

// The caller must have checked the character with is_hex_digit; anything else falls through to the
// upper-case formula. 'b' gives 1 + 10 = 11.
int hex_value(char32_t p_char) {
	if (p_char >= '0' && p_char <= '9') {
		return int(p_char - '0');
	}
	if (p_char >= 'a' && p_char <= 'f') {
		return int(p_char - 'a') + 10;
	}
	return int(p_char - 'A') + 10;
}

} // namespace

// ---- Token

const char *QZScriptTokenizer::Token::get_name_of(Type p_type) {
	CHECK_INDEX_V_MSG(p_type, TK_MAX, "<error>", "Using token type out of the enum.");
	return token_names[p_type];
}

const char *QZScriptTokenizer::Token::get_name() const {
	CHECK_INDEX_V_MSG(type, TK_MAX, "<error>", "Using token type out of the enum.");
	return token_names[type];
}

// An identifier is shown by its text, as in identifier "speed"; other tokens show their kind, as
// in "Newline".
String QZScriptTokenizer::Token::get_display_name() const {
	if (type == TK_IDENTIFIER) {
		return String("identifier \"") + source + "\"";
	}
	return String("\"") + String(get_name()) + "\"";
}

// scan() asks this about the previous token to read a sign before a digit: after one of these
// kinds the sign is an operator, otherwise it belongs to the number.
bool QZScriptTokenizer::Token::can_end_operand() const {
	switch (type) {
		case TK_IDENTIFIER:
		case TK_LITERAL:
		case TK_SELF:
		case TK_BRACKET_CLOSE:
		case TK_BRACE_CLOSE:
		case TK_PARENTHESIS_CLOSE:
		case TK_CONST_PI:
		case TK_CONST_TAU:
		case TK_CONST_INF:
		case TK_CONST_NAN:
			return true;
		default:
			return false;
	}
}

bool QZScriptTokenizer::Token::is_identifier_like() const {
	switch (type) {
		case TK_IDENTIFIER:
		case TK_MATCH:
		case TK_WHEN:
		case TK_CONST_PI:
		case TK_CONST_TAU:
		case TK_CONST_INF:
		case TK_CONST_NAN:
			return true;
		default:
			return false;
	}
}

bool QZScriptTokenizer::Token::is_word() const {
	// Relies on the enum keeping the keywords from "if" to "yield" in one run. A keyword placed
	// outside that run needs its own case below, as "and", "or" and "not" have.
	if (type >= TK_IF && type <= TK_YIELD) {
		return true;
	}
	switch (type) {
		case TK_IDENTIFIER:
		case TK_AND:
		case TK_OR:
		case TK_NOT:
		case TK_UNDERSCORE:
		case TK_CONST_PI:
		case TK_CONST_TAU:
		case TK_CONST_INF:
		case TK_CONST_NAN:
			return true;
		default:
			return false;
	}
}

// ---- Character classes

namespace {

// The identifier classes of the ASCII range, read from the Unicode tables once: most of a
// script is ASCII, and the tables are searched per character otherwise.
struct AsciiIdentifierClasses {
	bool start[128];
	bool part[128];
	AsciiIdentifierClasses() {
		for (char32_t c = 0; c < 128; c++) {
			start[c] = is_unicode_identifier_start(c);
			part[c] = is_unicode_identifier_continue(c);
		}
	}
};

const AsciiIdentifierClasses &ascii_identifier_classes() {
	static const AsciiIdentifierClasses classes;
	return classes;
}

} // namespace

bool QZScriptTokenizerText::is_identifier_start_char(char32_t p_char) {
	if (p_char < 128) {
		return ascii_identifier_classes().start[p_char];
	}
	return is_unicode_identifier_start(p_char);
}

bool QZScriptTokenizerText::is_identifier_char(char32_t p_char) {
	if (p_char < 128) {
		return ascii_identifier_classes().part[p_char];
	}
	return is_unicode_identifier_continue(p_char);
}

// In scan() this picks the message for a character no token can start with. The white space a
// script may use is consumed earlier, by skip_whitespace. The zero-width space U+200B counts here
// as well.
bool QZScriptTokenizerText::is_whitespace(char32_t p_char) {
	return (p_char >= 0x09 && p_char <= 0x0D) || p_char == 0x20 || p_char == 0x85 || p_char == 0xA0 || p_char == 0x1680 ||
			(p_char >= 0x2000 && p_char <= 0x200B) || p_char == 0x2028 || p_char == 0x2029 || p_char == 0x202F ||
			p_char == 0x205F || p_char == 0x3000;
}

// ---- Set-up and cursor

void QZScriptTokenizerText::set_source_code(const String &p_source_code) {
	// _source points into this string's buffer, so source has to stay unchanged while scanning.
	// Position, line and column are reset, but not open indents, brackets or queued errors, so
	// this expects a fresh tokenizer.
	source = p_source_code;
	_source = source.get_data();
	position = 0;
	length = source.length();
	line = 1;
	column = 1;
	token_start = 0;
}

void QZScriptTokenizerText::set_cursor_position(int p_line, int p_column) {
	cursor_line = p_line;
	cursor_column = p_column;
}

bool QZScriptTokenizerText::is_past_cursor() const {
	if (line > cursor_line) {
		return true;
	}
	return line == cursor_line && column >= cursor_column;
}

// ---- Reading characters and building tokens

char32_t QZScriptTokenizerText::advance_char() {
	// Reading on at the end is harmless: it gives 0 and changes nothing.
	if (position >= length) {
		return 0;
	}
	const char32_t c = _source[position];
	position++;
	column++;
	if (position >= length) {
		// The last character ends the last line, so open blocks close even without a final line break.
		newline(true);
		// The position is at the end, so this goes straight to closing the open blocks. The
		// newline call has already moved on to column 1 of the next line, which callers see when
		// they read line or column after taking the last character.
		check_indent();
	}
	return c;
}

void QZScriptTokenizerText::newline(bool p_make_token) {
	// One Newline at most is waiting at a time, so the end of the text right after a line break
	// adds no second one. The token is kept here until scan() hands it out. With p_make_token
	// false only the line is counted, as for an escaped break inside a string.
	if (p_make_token && !pending_newline && !line_continuation) {
		Token newline_token(Token::TK_NEWLINE);
		newline_token.start_line = line;
		newline_token.end_line = line;
		newline_token.start_column = column - 1;
		newline_token.end_column = column;
		last_token_type = newline_token.type;
		last_newline_token = newline_token;
		pending_newline = true;
	}
	line++;
	column = 1;
}

QZScriptTokenizer::Token QZScriptTokenizerText::make_token(Token::Type p_type, Variant p_literal) {
	// Identifiers name themselves in messages by their interned name, shared rather than copied.
	const bool name_source = !keep_token_source && p_type == Token::TK_IDENTIFIER && p_literal.get_type() == Variant::STRING_NAME;
	// Read here because p_literal is moved away on the next line.
	String identifier_text = name_source ? String(StringName(p_literal)) : String();
	Token token(p_type, std::move(p_literal));
	token.start_line = start_line;
	token.start_column = start_column;
	token.end_line = line;
	token.end_column = column;
	// Both ends are clamped to the text before the slice is taken.
	const int from = token_start < 0 ? 0 : (token_start > length ? length : token_start);
	const int to = position > length ? length : position;
	if (keep_token_source && to > from) {
		token.source = String(_source + from, to - from);
	} else if (name_source) {
		token.source = std::move(identifier_text);
	}

	// Blanks after a token count as its end. For "foo" at columns 1 to 3 followed by two spaces,
	// column is 4 and last_column 6: a cursor at 1 is at the start, 2 and 3 are inside, 4 to 6 are
	// at the end.
	if (p_type != Token::TK_ERROR && cursor_line > -1) {
		int last_column = column;
		for (int i = position; i < length && (_source[i] == ' ' || _source[i] == '\t'); i++) {
			last_column++;
		}
		// A token may span lines, as a triple-quoted string does. Then its first line counts from
		// the start column, its last line up to the trailing blanks, and the lines between count
		// as inside.
		if (start_line == line) {
			if (cursor_line == line && cursor_column >= start_column && cursor_column <= last_column) {
				if (cursor_column == start_column) {
					token.cursor_relation = CURSOR_AT_START;
				} else if (cursor_column >= column) {
					token.cursor_relation = CURSOR_AT_END;
				} else {
					token.cursor_relation = CURSOR_INSIDE;
				}
			}
		} else if (cursor_line == start_line && cursor_column >= start_column) {
			token.cursor_relation = cursor_column == start_column ? CURSOR_AT_START : CURSOR_INSIDE;
		} else if (cursor_line == line && cursor_column <= last_column) {
			token.cursor_relation = cursor_column >= column ? CURSOR_AT_END : CURSOR_INSIDE;
		} else if (cursor_line > start_line && cursor_line < line) {
			token.cursor_relation = CURSOR_INSIDE;
		}
	}

	// Kept for the next sign character, which scan() reads as an operator or as part of a number
	// depending on this kind.
	last_token_type = token.type;
	return token;
}

QZScriptTokenizer::Token QZScriptTokenizerText::make_error(const String &p_message) {
	return make_token(Token::TK_ERROR, p_message);
}

// A small cache in front of StringName creation: a word that repeats skips building a String and
// interning it again.
StringName QZScriptTokenizerText::intern_word(const char32_t *p_word, int p_length) {
	uint32_t hash = 2166136261u;
	for (int i = 0; i < p_length; i++) {
		hash = (hash ^ uint32_t(p_word[i])) * 16777619u;
	}
	if (name_cache.is_empty()) {
		name_cache.resize(NAME_CACHE_SIZE);
	}
	// The mask picks a slot only if NAME_CACHE_SIZE is a power of two.
	NameCacheEntry &entry = name_cache[hash & (NAME_CACHE_SIZE - 1)];
	// An unused slot has an empty name and must not count as a hit, even if its stored hash
	// happens to match.
	if (entry.hash == hash && entry.name != StringName()) {
		const String cached = entry.name;
		// Different words can share a hash, so the characters have the last say.
		if (cached.length() == p_length && memcmp(cached.get_data(), p_word, sizeof(char32_t) * size_t(p_length)) == 0) {
			return entry.name;
		}
	}
	// A miss replaces whatever word held the slot. That word is merely interned again when it next
	// appears.
	entry.hash = hash;
	entry.name = StringName(String(p_word, p_length));
	return entry.name;
}

QZScriptTokenizer::Token QZScriptTokenizerText::make_identifier(const StringName &p_name) {
	return make_token(Token::TK_IDENTIFIER, p_name);
}

QZScriptTokenizer::Token QZScriptTokenizerText::make_literal(const Variant &p_value) {
	return make_token(Token::TK_LITERAL, p_value);
}

void QZScriptTokenizerText::push_error(const String &p_message) {
	// Queued rather than returned, so the scanner can finish its token. scan() delivers the queue
	// before it reads on.
	pending_errors.push_back(make_error(p_message));
}

void QZScriptTokenizerText::push_error_at_current(const String &p_message) {
	Token error = make_error(p_message);
	// Narrowed to the one character about to be read, instead of everything since the token's
	// start.
	error.start_column = column;
	error.end_column = column + 1;
	pending_errors.push_back(error);
}

void QZScriptTokenizerText::push_error_from(const String &p_message, int p_column) {
	Token error = make_error(p_message);
	// Columns counted back from the reading position fall before column 1 when the last
	// character of the source has already ended its line; positions never go below 1.
	error.start_column = p_column < 1 ? 1 : p_column;
	pending_errors.push_back(error);
}

QZScriptTokenizer::Token QZScriptTokenizerText::pop_pending_error() {
	// The newest error leaves first, so two errors from one token come out in reverse order. The
	// queue must not be empty; scan() checks that before calling.
	Token error = pending_errors[pending_errors.size() - 1];
	pending_errors.resize(pending_errors.size() - 1);
	return error;
}

// ---- Line structure

void QZScriptTokenizerText::skip_whitespace() {
	// Indents or Dedents still owed belong before the code that follows, so nothing more is read
	// until scan() has handed them out.
	if (pending_indents != 0) {
		return;
	}
	// At the start of a line the blanks are indentation and have to be measured, not just skipped.
	if (column == 1) {
		check_indent();
		return;
	}
	while (true) {
		const char32_t c = peek_char();
		switch (c) {
			case ' ':
			case '\t':
				advance_char();
				break;
			case '\r':
				advance_char();
				// A carriage return is accepted as the first half of a "\r\n" break. Its line feed
				// is then handled by the next round of the loop.
				if (peek_char() != '\n') {
					push_error("Stray carriage return character in source code.");
					return;
				}
				break;
			case '\n':
				advance_char();
				// The line feed must be consumed first, because newline takes its column from the
				// position after it. check_indent then has to start at the first character of the
				// new line.
				newline(true);
				check_indent();
				break;
			case '#':
				while (position < length && peek_char() != '\n') {
					advance_char();
				}
				// If the comment ran to the end of the text, advance_char has already ended the
				// line and closed the blocks.
				if (position >= length) {
					return;
				}
				advance_char();
				newline(true);
				check_indent();
				break;
			default:
				return;
		}
	}
}

void QZScriptTokenizerText::close_all_indents() {
	// A negative pending_indents counts Dedents owed, a positive one Indents. Open levels {4, 8}
	// lower it by 2. Emptying the stack makes a repeated call add nothing.
	pending_indents -= int(indent_stack.size());
	indent_stack.clear();
}

String QZScriptTokenizerText::get_indent_char_name(char32_t ch) const {
	if (ch != ' ' && ch != '\t') {
		// Only a carriage return can get here (a line whose indentation starts with a stray one).
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"ch != ' ' && ch != '\\t'\" is true. Returning: String::chr(ch).c_escape()");
		return single_char(ch).c_escape();
	}
	return ch == ' ' ? "space" : "tab";
}

void QZScriptTokenizerText::check_indent() {
	if (position >= length) {
		close_all_indents();
		return;
	}

	char32_t first = 0;
	int width = 0;
	bool mixed = false;
	// Blank lines and lines holding only a comment go round again, so that just a line with code
	// can open or close a block.
	while (true) {
		if (position >= length) {
			if (!line_continuation && !multiline_mode) {
				close_all_indents();
			}
			return;
		}
		first = peek_char();
		width = 0;
		mixed = false;
		if (first != ' ' && first != '\t' && first != '\n' && first != '#' && first != '\r') {
			// Code with no indentation.
			if (!line_continuation && !multiline_mode) {
				// After a backslash, or in multiline mode, the line belongs to the statement
				// before it and its indentation closes nothing.
				close_all_indents();
			}
			return;
		}
		if (first == '\r') {
			advance_char();
			if (peek_char() != '\n') {
				push_error("Stray carriage return character in source code.");
			}
		}
		if (peek_char() == '\n') {
			// Blank line.
			advance_char();
			// The line is counted by hand instead of through newline(), so an empty line produces
			// no Newline token.
			line++;
			column = 1;
			continue;
		}
		if (position >= length) {
			close_all_indents();
			return;
		}
		while (peek_char() == ' ' || peek_char() == '\t') {
			const char32_t c = peek_char();
			// The width weighs a tab as tab_size, while column moves by one for it. With a
			// tab_size of 4, two tabs have width 8 and leave column at 3.
			width += c == ' ' ? 1 : tab_size;
			if (c != first) {
				mixed = true;
			}
			advance_char();
			if (position >= length) {
				close_all_indents();
				return;
			}
		}
		if (peek_char() == '\r') {
			advance_char();
			if (peek_char() != '\n') {
				push_error("Stray carriage return character in source code.");
			}
		}
		if (peek_char() == '\n') {
			advance_char();
			line++;
			column = 1;
			continue;
		}
		if (peek_char() == '#') {
			// A line holding only a comment.
			while (peek_char() != '\n') {
				if (position >= length) {
					close_all_indents();
					return;
				}
				advance_char();
			}
			advance_char();
			line++;
			column = 1;
			continue;
		}
		break;
	}

	// Errors of this line run from its column 1 to its first character of code.
	auto push_line_error = [&](const String &p_message, int p_extra_end) {
		Token error = make_error(p_message);
		error.start_line = line;
		error.start_column = 1;
		error.end_line = line;
		error.end_column = column + p_extra_end;
		pending_errors.push_back(error);
	};

	if (mixed) {
		if (line_continuation) {
			return;
		}
		if (!multiline_mode) {
			push_line_error("Mixed use of tabs and spaces for indentation.", 0);
		}
	}
	// A continued line may be indented freely: its width is neither compared nor remembered.
	if (line_continuation || multiline_mode) {
		return;
	}
	// The first indented line of code fixes the character for the whole text. A later line using
	// the other one is reported, but its width is still processed, so its block opens or closes as
	// usual.
	if (indent_char == 0) {
		indent_char = first;
	} else if (first != indent_char) {
		push_line_error(vformat("Used %s character for indentation instead of %s as used before in the file.", get_indent_char_name(first), get_indent_char_name(indent_char)), 0);
	}

	// indent_stack holds the widths of the open levels in rising order, and no indentation is the
	// level 0 below them.
	const int previous = indent_stack.is_empty() ? 0 : indent_stack[indent_stack.size() - 1];
	if (width == previous) {
		return;
	}
	if (width > previous) {
		indent_stack.push_back(width);
		pending_indents++;
		return;
	}
	// One Dedent is owed per level left. With {4, 8} open, a width of 4 removes the 8 and owes
	// one.
	while (!indent_stack.is_empty() && indent_stack[indent_stack.size() - 1] > width) {
		indent_stack.resize(indent_stack.size() - 1);
		pending_indents--;
	}
	if ((indent_stack.is_empty() && width == 0) || (!indent_stack.is_empty() && indent_stack[indent_stack.size() - 1] == width)) {
		return;
	}
	// The width falls between two open levels: it becomes a level of its own, owed no "Indent".
	push_line_error("Unindent doesn't match the previous indentation level.", 1);
	// With {4, 8} open, a width of 6 leaves {4, 6}. Further lines at 6 then match and do not
	// repeat the error.
	indent_stack.push_back(width);
}

void QZScriptTokenizerText::push_expression_indented_block() {
	// Saves a copy of the open levels, so that a block inside an expression can open and close its
	// own. Each call needs a matching pop_expression_indented_block.
	indent_stack_stack.push_back(indent_stack);
}

void QZScriptTokenizerText::pop_expression_indented_block() {
	// A pop without a push is refused and leaves the levels alone. Restoring brings back the
	// levels but does not touch Indents or Dedents already owed.
	CHECK_FAIL(indent_stack_stack.is_empty());
	indent_stack = indent_stack_stack[indent_stack_stack.size() - 1];
	indent_stack_stack.resize(indent_stack_stack.size() - 1);
}

// ---- Scanning

QZScriptTokenizer::Token QZScriptTokenizerText::check_conflict_marker(char32_t p_marker, Token::Type p_double_type) {
	// The current character is the second marker character.
	int count = 2;
	// The first marker character is already consumed, so peek_char(count - 1) is the one after
	// those counted. For seven '<' this ends at count = 7, and the six left are consumed below.
	// For "<<<" it ends at 3, and just the double operator is taken.
	while (peek_char(count - 1) == p_marker) {
		count++;
	}
	if (count >= 7) {
		for (int i = 0; i < count - 1; i++) {
			advance_char();
		}
		return make_token(Token::TK_VCS_CONFLICT_MARKER);
	}
	advance_char();
	return make_token(p_double_type);
}

QZScriptTokenizer::Token QZScriptTokenizerText::scan_annotation() {
	if (is_identifier_start_char(peek_char())) {
		advance_char();
	} else {
		// The annotation token still comes out, holding a bare "@" if no name follows, and the
		// error arrives with the next call.
		push_error("Expected annotation identifier after \"@\".");
	}
	while (is_identifier_char(peek_char())) {
		advance_char();
	}
	const int from = token_start < 0 ? 0 : token_start;
	const int to = position > length ? length : position;
	// The name keeps its "@", because token_start lies on it: "@export", not "export".
	return make_token(Token::TK_ANNOTATION, StringName(String(_source + from, to - from)));
}

QZScriptTokenizer::Token QZScriptTokenizerText::scan() {
	// A loop rather than recursion: each backslash continuation scans again.
	while (true) {
		// Errors queued by the previous token come out before anything new is read.
		if (!pending_errors.is_empty()) {
			return pop_pending_error();
		}
		skip_whitespace();
		// The Newline goes out before errors and Indents found on the line after it, so the order
		// is Newline, errors, Indent or Dedent, code. Multiline mode drops it and goes on within
		// the same call.
		if (pending_newline) {
			pending_newline = false;
			if (!multiline_mode) {
				return last_newline_token;
			}
		}
		if (!pending_errors.is_empty()) {
			return pop_pending_error();
		}

		token_start = position;
		start_line = line;
		start_column = column;

		if (pending_indents != 0) {
			// The token covers the indentation of the new line.
			start_column = 1;
			// Goes back over the column - 1 characters already read on this line: at column 5 that
			// is four.
			token_start = position - (column - 1);
			if (pending_indents > 0) {
				pending_indents--;
				return make_token(Token::TK_INDENT);
			}
			pending_indents++;
			Token dedent = make_token(Token::TK_DEDENT);
			dedent.end_column++;
			last_token_type = dedent.type;
			return dedent;
		}

		// Tested after the owed Dedents, so open blocks are closed before the end is announced.
		// Further calls return the end token again.
		if (position >= length) {
			return make_token(Token::TK_EOF);
		}

		const char32_t c = advance_char();
		if (c == '\\') {
			if (peek_char() == '\r') {
				if (peek_char(1) != '\n') {
					return make_error("Unexpected carriage return character.");
				}
				advance_char();
			}
			if (peek_char() != '\n') {
				return make_error("Expected new line after \"\\\".");
			}
			advance_char();
			line++;
			column = 1;
			// Must be set before check_indent, which otherwise would treat the next line's
			// indentation as opening or closing a block.
			line_continuation = true;
			if (pending_indents == 0) {
				check_indent();
			}
			// Holds the number of the line the statement continues on, not the one with the
			// backslash, and counts blank lines that check_indent skipped.
			continued_lines.push_back(line);
			continue;
		}
		line_continuation = false;

		if (is_decimal_digit(c)) {
			return scan_number_literal();
		}
		// Tested before identifiers, since r can start one as well: r"x" is a raw string, r2 a
		// name.
		if (c == 'r' && (peek_char() == '"' || peek_char() == '\'')) {
			return scan_string_literal();
		}
		if (is_identifier_start_char(c)) {
			return scan_identifier_or_keyword();
		}

		switch (c) {
			case '"':
			case '\'':
				return scan_string_literal();
			case '@':
				return scan_annotation();
			case '~':
				return make_token(Token::TK_TILDE);
			case ',':
				return make_token(Token::TK_COMMA);
			case ';':
				return make_token(Token::TK_SEMICOLON);
			case ':':
				return make_token(Token::TK_COLON);
			case '$':
				return make_token(Token::TK_DOLLAR);
			case '?':
				return make_token(Token::TK_QUESTION_MARK);
			case '`':
				return make_token(Token::TK_BACKTICK);
			case '(':
				bracket_stack.push_back(c);
				return make_token(Token::TK_PARENTHESIS_OPEN);
			case '[':
				bracket_stack.push_back(c);
				return make_token(Token::TK_BRACKET_OPEN);
			case '{':
				bracket_stack.push_back(c);
				return make_token(Token::TK_BRACE_OPEN);
			case ')':
			case ']':
			case '}': {
				if (bracket_stack.is_empty()) {
					return make_error(String("Closing \"") + single_char(c) + "\" doesn't have an opening counterpart.");
				}
				// The opening is removed even if the kinds differ, so a closing bracket uses up
				// one opening either way and a single wrong one does not block the rest.
				const char32_t opening = bracket_stack[bracket_stack.size() - 1];
				bracket_stack.resize(bracket_stack.size() - 1);
				if (c == ')' && opening == '(') {
					return make_token(Token::TK_PARENTHESIS_CLOSE);
				}
				if (c == ']' && opening == '[') {
					return make_token(Token::TK_BRACKET_CLOSE);
				}
				if (c == '}' && opening == '{') {
					return make_token(Token::TK_BRACE_CLOSE);
				}
				return make_error(String("Closing \"") + single_char(c) + "\" doesn't match the opening \"" + single_char(opening) + "\".");
			}
			case '!':
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_BANG_EQUAL);
				}
				return make_token(Token::TK_BANG);
			case '.':
				if (peek_char() == '.') {
					advance_char();
					if (peek_char() == '.') {
						advance_char();
						return make_token(Token::TK_PERIOD_PERIOD_PERIOD);
					}
					return make_token(Token::TK_PERIOD_PERIOD);
				}
				// A number may start with its point, as in ".5".
				if (is_decimal_digit(peek_char())) {
					return scan_number_literal();
				}
				return make_token(Token::TK_PERIOD);
			case '+':
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_PLUS_EQUAL);
				}
				// "a +1" gives "+" and the literal 1, because an identifier can end an operand;
				// after "=" or "(" the text "+1" is one literal. The minus below follows the same
				// rule.
				if (is_decimal_digit(peek_char()) && !Token(last_token_type).can_end_operand()) {
					return scan_number_literal();
				}
				return make_token(Token::TK_PLUS);
			case '-':
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_MINUS_EQUAL);
				}
				if (is_decimal_digit(peek_char()) && !Token(last_token_type).can_end_operand()) {
					return scan_number_literal();
				}
				if (peek_char() == '>') {
					advance_char();
					return make_token(Token::TK_ARROW);
				}
				return make_token(Token::TK_MINUS);
			case '*':
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_STAR_EQUAL);
				}
				if (peek_char() == '*') {
					if (peek_char(1) == '=') {
						advance_char();
						advance_char();
						return make_token(Token::TK_STAR_STAR_EQUAL);
					}
					advance_char();
					return make_token(Token::TK_STAR_STAR);
				}
				return make_token(Token::TK_STAR);
			case '/':
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_SLASH_EQUAL);
				}
				return make_token(Token::TK_SLASH);
			case '%':
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_PERCENT_EQUAL);
				}
				return make_token(Token::TK_PERCENT);
			case '^':
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_CARET_EQUAL);
				}
				if (peek_char() == '"' || peek_char() == '\'') {
					return scan_string_literal();
				}
				return make_token(Token::TK_CARET);
			case '&':
				if (peek_char() == '&') {
					advance_char();
					return make_token(Token::TK_AMPERSAND_AMPERSAND);
				}
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_AMPERSAND_EQUAL);
				}
				if (peek_char() == '"' || peek_char() == '\'') {
					return scan_string_literal();
				}
				return make_token(Token::TK_AMPERSAND);
			case '|':
				if (peek_char() == '|') {
					advance_char();
					return make_token(Token::TK_PIPE_PIPE);
				}
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_PIPE_EQUAL);
				}
				return make_token(Token::TK_PIPE);
			case '=':
				if (peek_char() == '=') {
					return check_conflict_marker('=', Token::TK_EQUAL_EQUAL);
				}
				return make_token(Token::TK_EQUAL);
			case '<':
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_LESS_EQUAL);
				}
				if (peek_char() == '<') {
					// The assignment form is tested first; other runs of '<' may be a conflict
					// marker and are counted there.
					if (peek_char(1) == '=') {
						advance_char();
						advance_char();
						return make_token(Token::TK_LESS_LESS_EQUAL);
					}
					return check_conflict_marker('<', Token::TK_LESS_LESS);
				}
				return make_token(Token::TK_LESS);
			case '>':
				if (peek_char() == '=') {
					advance_char();
					return make_token(Token::TK_GREATER_EQUAL);
				}
				if (peek_char() == '>') {
					if (peek_char(1) == '=') {
						advance_char();
						advance_char();
						return make_token(Token::TK_GREATER_GREATER_EQUAL);
					}
					return check_conflict_marker('>', Token::TK_GREATER_GREATER);
				}
				return make_token(Token::TK_GREATER);
			default:
				if (is_whitespace(c)) {
					// Just the code is printed here, since the character itself would be invisible
					// in the message.
					return make_error(String("Invalid white space character U+") + hex4(c) + ".");
				}
				return make_error(String("Invalid character \"") + single_char(c) + "\" (U+" + hex4(c) + ").");
		}
	}
}

// ---- Words

QZScriptTokenizer::Token QZScriptTokenizerText::scan_identifier_or_keyword() {
	// scan() has already consumed the first character, so it is looked at one step back.
	bool only_ascii = peek_char(-1) < 128;
	while (is_identifier_char(peek_char())) {
		const char32_t c = advance_char();
		if (c >= 128) {
			only_ascii = false;
		}
	}
	const int from = token_start < 0 ? 0 : token_start;
	const int to = position > length ? length : position;
	const int word_length = to - from;
	const char32_t *word = _source + from;

	// A lone underscore is a token of its own, while "_x" goes on as an identifier.
	if (word_length == 1 && word[0] == '_') {
		return make_token(Token::TK_UNDERSCORE, String("_"));
	}
	// The keywords are plain ASCII of 2 to 10 letters, so other words skip the table.
	if (word_length < min_keyword_length || word_length > max_keyword_length || !only_ascii) {
		return make_identifier(intern_word(word, word_length));
	}

	const char32_t letter = word[0];
	if (letter < 128) {
		for (int i = keyword_groups.first[letter]; i < keyword_groups.last[letter]; i++) {
			if (word_equals(word, word_length, keywords[i].word)) {
				return make_token(keywords[i].type, keyword_text(i));
			}
		}
	}
	// true, false and null are not in the keyword table, because they must carry their value as a
	// literal.
	if (word_length == 4 && word_equals(word, 4, "true")) {
		return make_literal(true);
	}
	if (word_length == 4 && word_equals(word, 4, "null")) {
		return make_literal(Variant());
	}
	if (word_length == 5 && word_equals(word, 5, "false")) {
		return make_literal(false);
	}
	return make_identifier(intern_word(word, word_length));
}

// ---- Numbers

QZScriptTokenizer::Token QZScriptTokenizerText::scan_number_literal() {
	bool has_decimal = false;
	bool has_exponent = false;
	bool has_error = false;
	bool needs_digits = false;
	int base = 10;
	bool (*digit_check)(char32_t) = is_decimal_digit;

	// With a sign in front, the zero is stepped over so that the prefix tests below find it one
	// step back: in "-0x1F" they then see '0' followed by 'x'.
	if ((peek_char(-1) == '+' || peek_char(-1) == '-') && peek_char() == '0') {
		advance_char();
	}
	if (peek_char(-1) == '.') {
		has_decimal = true;
	} else if (peek_char(-1) == '0' && (peek_char() == 'x' || peek_char() == 'X')) {
		base = 16;
		digit_check = is_hex_digit;
		needs_digits = true;
		advance_char();
	} else if (peek_char(-1) == '0' && (peek_char() == 'b' || peek_char() == 'B')) {
		base = 2;
		digit_check = is_binary_digit;
		needs_digits = true;
		advance_char();
	}

	if (base != 10 && peek_char() == '_') {
		push_error_at_current(String("Unexpected underscore after \"0") + single_char(peek_char(-1)) + "\".");
		has_error = true;
	}

	// Underscores are consumed wherever they stand and doubled ones are reported, but reading goes
	// on, so the number stays one token. An underscore does not satisfy needs_digits: "0x_" still
	// lacks its digit.
	auto read_digits = [&](bool (*p_check)(char32_t), bool p_clears_need) {
		bool previous_was_underscore = false;
		while (p_check(peek_char()) || peek_char() == '_') {
			if (peek_char() == '_') {
				if (previous_was_underscore) {
					push_error_at_current("Multiple underscores cannot be adjacent in a numeric literal.");
				}
				previous_was_underscore = true;
			} else {
				if (p_clears_need) {
					needs_digits = false;
				}
				previous_was_underscore = false;
			}
			advance_char();
		}
	};
	read_digits(digit_check, true);

	bool skip_exponent = false;
	// Two points in a row are left for the ".." token, so "1..3" reads as 1, "..", 3.
	if (peek_char() == '.' && peek_char(1) != '.') {
		if (base == 16) {
			push_error_at_current("Cannot use a decimal point in a hexadecimal number.");
			has_error = true;
			skip_exponent = true;
		} else if (base == 2) {
			push_error_at_current("Cannot use a decimal point in a binary number.");
			has_error = true;
			skip_exponent = true;
		} else if (has_decimal) {
			push_error_at_current("Cannot use a decimal point twice in a number.");
			has_error = true;
		} else {
			has_decimal = true;
			advance_char();
			if (peek_char() == '_') {
				push_error_at_current("Unexpected underscore after decimal point.");
				has_error = true;
			}
			read_digits(is_decimal_digit, false);
		}
	}

	// Limited to base 10, since e is an ordinary digit in hexadecimal.
	if (!skip_exponent && base == 10 && (peek_char() == 'e' || peek_char() == 'E')) {
		has_exponent = true;
		advance_char();
		if (peek_char() == '+' || peek_char() == '-') {
			advance_char();
		}
		if (!is_decimal_digit(peek_char())) {
			push_error_at_current("Expected exponent value after \"e\".");
		}
		read_digits(is_decimal_digit, false);
	}

	// Returned in place of a literal, because "0x" alone has no value. The other errors of this
	// scanner are queued beside one.
	if (needs_digits) {
		Token error = make_error(vformat("Expected %s digit after \"0%s\".", base == 16 ? "hexadecimal" : "binary", base == 16 ? "x" : "b"));
		error.start_column = column;
		error.end_column = column + 1;
		return error;
	}

	// "1.2.3" queues this error and still gives 1.2; "3px" queues the one below, gives 3, and
	// leaves px to be read as an identifier.
	if (!has_error && has_decimal && peek_char() == '.' && peek_char(1) != '.') {
		push_error_at_current("Cannot use a decimal point twice in a number.");
	} else if (is_identifier_start_char(peek_char()) || is_identifier_char(peek_char())) {
		push_error("Invalid numeric notation.");
	}

	const int from = token_start < 0 ? 0 : token_start;
	const int to = position > length ? length : position;
	if (base == 10 && !has_decimal && !has_exponent && to - from > 0 && to - from <= 18) {
		// Plain decimal integers, the most common literal, are read without a text copy; up to
		// 18 digits cannot overflow.
		int64_t number = 0;
		// A sign or an underscore clears this and sends the number to the general path below,
		// where "1_000" becomes "1000".
		bool plain = true;
		for (int i = from; i < to && plain; i++) {
			plain = is_decimal_digit(_source[i]);
			number = number * 10 + int64_t(_source[i] - '0');
		}
		if (plain) {
			return make_literal(number);
		}
	}
	String text = String(_source + from, to - from).remove_char('_');
	// A leading plus is cut off before conversion, while a minus and a base prefix stay in the
	// text that is converted.
	if (text.length() > 0 && text[0] == '+') {
		text = text.substr(1);
	}
	Variant value;
	if (base == 16) {
		value = text.hex_to_int();
	} else if (base == 2) {
		value = text.bin_to_int();
	} else if (has_decimal || has_exponent) {
		value = text.to_float();
	} else {
		value = text.to_int();
	}
	return make_literal(value);
}

// ---- Strings

QZScriptTokenizer::Token QZScriptTokenizerText::scan_string_literal() {
	enum StringKind {
		STRING_REGULAR,
		STRING_NAME,
		STRING_NODEPATH,
	};
	bool is_raw = false;
	bool is_multiline = false;
	StringKind kind = STRING_REGULAR;

	// scan() has consumed one character, which is either a prefix or the opening quote. After a
	// prefix the quote is consumed too, so below it is one step back in both cases.
	const char32_t prefix = peek_char(-1);
	if (prefix == 'r' || prefix == '&' || prefix == '^') {
		if (prefix == 'r') {
			is_raw = true;
		} else if (prefix == '&') {
			kind = STRING_NAME;
		} else {
			kind = STRING_NODEPATH;
		}
		advance_char();
	}
	const char32_t quote = peek_char(-1);
	// Three quotes open a multiline string. In "" the third is missing, so the second one closes
	// an empty string.
	if (peek_char() == quote && peek_char(1) == quote) {
		is_multiline = true;
		advance_char();
		advance_char();
	}

	String result;
	char32_t pending_lead = 0;
	int lead_column = 0;
	bool ended = false;

	auto unterminated = [&]() {
		return make_error("Unterminated string.");
	};
	auto drop_lead_plain = [&]() {
		if (pending_lead != 0) {
			push_error_from("Invalid UTF-16 sequence in string, unpaired lead surrogate", lead_column);
			pending_lead = 0;
		}
	};

	while (position < length) {
		const char32_t ch = peek_char();

		if (is_direction_control(ch)) {
			if (is_raw) {
				push_error_at_current("Invisible text direction control character present in the string, use regular string literal instead of r-string.");
			} else {
				push_error_at_current(String("Invisible text direction control character present in the string, escape it (\"\\u") + String::num_int64(int64_t(ch), 16) + "\") to avoid confusion.");
			}
			// Then taken as an ordinary character below.
		} else if (ch == '\\') {
			advance_char();
			if (position >= length) {
				return unterminated();
			}
			if (is_raw) {
				// A raw string keeps the backslash and the character after it, but the backslash
				// still stops a quote from ending the string.
				if (peek_char() == quote) {
					advance_char();
					if (position >= length) {
						return unterminated();
					}
					result += U'\\';
					result += quote;
				} else if (peek_char() == '\\') {
					// Both are taken together; otherwise the second backslash of r"\\" would be
					// paired with the closing quote and the string would run on.
					advance_char();
					if (position >= length) {
						return unterminated();
					}
					result += U'\\';
					result += U'\\';
				} else {
					result += U'\\';
				}
				continue;
			}

			const char32_t code = peek_char();
			advance_char();
			// A closing quote has to follow the escape, so reaching the end here already means
			// that it is missing.
			if (position >= length) {
				return unterminated();
			}

			char32_t escaped = 0;
			bool has_value = true;
			switch (code) {
				case 'a':
					escaped = 0x07;
					break;
				case 'b':
					escaped = 0x08;
					break;
				case 'f':
					escaped = 0x0C;
					break;
				case 'n':
					escaped = 0x0A;
					break;
				case 'r':
					escaped = 0x0D;
					break;
				case 't':
					escaped = 0x09;
					break;
				case 'v':
					escaped = 0x0B;
					break;
				case '\'':
					escaped = '\'';
					break;
				case '"':
					escaped = '"';
					break;
				case '\\':
					escaped = '\\';
					break;
				case 'u':
				case 'U': {
					const int digits = code == 'u' ? 4 : 6;
					bool valid = true;
					char32_t number = 0;
					for (int i = 0; i < digits; i++) {
						if (position >= length) {
							return unterminated();
						}
						// A wrong digit is not consumed: the escape adds nothing, and the text
						// goes on from that character.
						const char32_t digit = peek_char();
						if (!is_hex_digit(digit)) {
							push_error_at_current("Invalid hexadecimal digit in unicode escape sequence.");
							valid = false;
							break;
						}
						number = (number << 4) | char32_t(hex_value(digit));
						advance_char();
					}
					if (!valid) {
						has_value = false;
						break;
					}
					if (number >= 0xD800 && number <= 0xDBFF) {
						if (pending_lead == 0) {
							pending_lead = number;
							lead_column = column - 2;
						} else {
							// A second lead while one is waiting drops both and leaves a single
							// error.
							push_error_from("Invalid UTF-16 sequence in string, unpaired lead surrogate.", column - 2);
							pending_lead = 0;
						}
						has_value = false;
					} else if (number >= 0xDC00 && number <= 0xDFFF) {
						if (pending_lead != 0) {
							escaped = 0x10000 + ((pending_lead - 0xD800) << 10) + (number - 0xDC00);
							pending_lead = 0;
						} else {
							push_error_from("Invalid UTF-16 sequence in string, unpaired trail surrogate.", column - 2);
							has_value = false;
						}
					} else {
						escaped = number;
					}
				} break;
				case '\r':
					if (peek_char() != '\n') {
						// A lone carriage return after a backslash: taken as an invalid escape, so
						// the closing quote and the line count stay as they are.
						push_error_from("Invalid escape in string.", column - 2);
						has_value = false;
						break;
					}
					advance_char();
					[[fallthrough]];
				case '\n':
					// A backslash at a line's end joins the lines: the break is counted but adds
					// neither text nor a Newline token.
					newline(false);
					has_value = false;
					break;
				default:
					push_error_from("Invalid escape in string.", column - 2);
					has_value = false;
					break;
			}
			if (has_value) {
				if (pending_lead != 0) {
					// A lead still pending here was not completed by this escape.
					push_error_from("Invalid UTF-16 sequence in string, unpaired lead surrogate.", lead_column);
					pending_lead = 0;
				}
				result += escaped;
			}
			continue;
		} else if (ch == quote) {
			// Before a quote a waiting lead can no longer be completed, whether the quote ends the
			// string or is part of it.
			drop_lead_plain();
			advance_char();
			if (!is_multiline) {
				ended = true;
				break;
			}
			if (peek_char() == quote && peek_char(1) == quote) {
				advance_char();
				advance_char();
				ended = true;
				break;
			}
			// Inside a triple-quoted string fewer than three quotes are plain text.
			result += quote;
			continue;
		}

		// An ordinary character (direction controls included).
		drop_lead_plain();
		result += ch;
		advance_char();
		if (ch == '\n') {
			// advance_char moves just the column here, so a break within the string has to count
			// its own line. It produces no Newline token.
			line++;
			column = 1;
		}
	}

	if (!ended) {
		return unterminated();
	}

	// The prefix decides the literal's type: & gives a StringName, ^ a NodePath, and r or none a
	// String.
	switch (kind) {
		case STRING_NAME:
			return make_literal(StringName(result));
		case STRING_NODEPATH:
			return make_literal(NodePath(result));
		default:
			return make_literal(result);
	}
}
