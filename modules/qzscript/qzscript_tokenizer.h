// The QZScript token record, the tokenizer interface that the parser reads one token at a time,
// and the tokenizer of script source text. The binary token stream reader, the other
// implementation of the interface, is in qzscript_tokenizer_buffer.h.
#pragma once

#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

class QZScriptTokenizer {
public:
	// Where the completion cursor lies relative to a token.
	enum CursorRelation {
		CURSOR_OUTSIDE,
		CURSOR_AT_START,
		CURSOR_INSIDE,
		CURSOR_AT_END,
	};

	struct Token {
		// The numbers are part of the binary token stream format and never change.
		enum Type : int32_t {
			TK_EMPTY,
			TK_ANNOTATION,
			TK_IDENTIFIER,
			TK_LITERAL,
			// Operators.
			TK_LESS,
			TK_LESS_EQUAL,
			TK_GREATER,
			TK_GREATER_EQUAL,
			TK_EQUAL_EQUAL,
			TK_BANG_EQUAL,
			TK_AND,
			TK_OR,
			TK_NOT,
			TK_AMPERSAND_AMPERSAND,
			TK_PIPE_PIPE,
			TK_BANG,
			TK_AMPERSAND,
			TK_PIPE,
			TK_TILDE,
			TK_CARET,
			TK_LESS_LESS,
			TK_GREATER_GREATER,
			TK_PLUS,
			TK_MINUS,
			TK_STAR,
			TK_STAR_STAR,
			TK_SLASH,
			TK_PERCENT,
			TK_EQUAL,
			TK_PLUS_EQUAL,
			TK_MINUS_EQUAL,
			TK_STAR_EQUAL,
			TK_STAR_STAR_EQUAL,
			TK_SLASH_EQUAL,
			TK_PERCENT_EQUAL,
			TK_LESS_LESS_EQUAL,
			TK_GREATER_GREATER_EQUAL,
			TK_AMPERSAND_EQUAL,
			TK_PIPE_EQUAL,
			TK_CARET_EQUAL,
			// Keywords.
			TK_IF,
			TK_ELIF,
			TK_ELSE,
			TK_FOR,
			TK_WHILE,
			TK_BREAK,
			TK_CONTINUE,
			TK_PASS,
			TK_RETURN,
			TK_MATCH,
			TK_WHEN,
			TK_AS,
			TK_ASSERT,
			TK_AWAIT,
			TK_BREAKPOINT,
			TK_CLASS,
			TK_CLASS_NAME,
			TK_CONST,
			TK_ENUM,
			TK_EXTENDS,
			TK_FUNC,
			TK_IN,
			TK_IS,
			TK_NAMESPACE,
			TK_PRELOAD,
			TK_SELF,
			TK_SIGNAL,
			TK_STATIC,
			TK_SUPER,
			TK_TRAIT,
			TK_VAR,
			TK_VOID,
			TK_YIELD,
			// Punctuation.
			TK_BRACKET_OPEN,
			TK_BRACKET_CLOSE,
			TK_BRACE_OPEN,
			TK_BRACE_CLOSE,
			TK_PARENTHESIS_OPEN,
			TK_PARENTHESIS_CLOSE,
			TK_COMMA,
			TK_SEMICOLON,
			TK_PERIOD,
			TK_PERIOD_PERIOD,
			TK_PERIOD_PERIOD_PERIOD,
			TK_COLON,
			TK_DOLLAR,
			TK_ARROW,
			TK_UNDERSCORE,
			// Layout.
			TK_NEWLINE,
			TK_INDENT,
			TK_DEDENT,
			// Named constants.
			TK_CONST_PI,
			TK_CONST_TAU,
			TK_CONST_INF,
			TK_CONST_NAN,
			// Other.
			TK_VCS_CONFLICT_MARKER,
			TK_BACKTICK,
			TK_QUESTION_MARK,
			TK_ERROR,
			TK_EOF,
			TK_MAX,
		};

		Type type = TK_EMPTY;
		Variant literal;
		int start_line = 1;
		int start_column = 1;
		int end_line = 1;
		int end_column = 1;
		CursorRelation cursor_relation = CURSOR_OUTSIDE;
		String source;

		// The display name of the kind; "<error>" (with an index report) outside the kinds.
		const char *get_name() const;
		// How messages show the token: identifier "name" for identifiers, "name" otherwise.
		String get_display_name() const;
		bool can_end_operand() const;
		bool is_identifier_like() const;
		bool is_word() const;

		static const char *get_name_of(Type p_type);

		Token() = default;
		explicit Token(Type p_type) :
				type(p_type) {}
		Token(Type p_type, Variant &&p_literal) :
				type(p_type), literal(std::move(p_literal)) {}
	};

	virtual int get_cursor_line() const = 0;
	virtual int get_cursor_column() const = 0;
	virtual void set_cursor_position(int p_line, int p_column) = 0;
	virtual void set_multiline_mode(bool p_state) = 0;
	virtual bool is_past_cursor() const = 0;
	virtual void push_expression_indented_block() = 0;
	virtual void pop_expression_indented_block() = 0;
	virtual bool is_text() = 0;
	virtual Token scan() = 0;

	virtual ~QZScriptTokenizer() {}
};

class QZScriptTokenizerText : public QZScriptTokenizer {
	String source;
	const char32_t *_source = nullptr;
	int position = 0;
	int length = 0;
	int token_start = 0;
	int line = 1;
	int column = 1;
	int start_line = 1;
	int start_column = 1;
	int cursor_line = -1;
	int cursor_column = -1;
	int tab_size = 4;
	bool line_continuation = false;
	bool multiline_mode = false;
	// A stack: the most recently pushed error is handed out first.
	LocalVector<Token> pending_errors;
	bool pending_newline = false;
	// Only the kind of the last token is consulted (whether it can end an operand).
	Token::Type last_token_type = Token::TK_EMPTY;
	Token last_newline_token;
	int pending_indents = 0;
	LocalVector<int> indent_stack;
	LocalVector<LocalVector<int>> indent_stack_stack;
	LocalVector<char32_t> bracket_stack;
	char32_t indent_char = 0;
	Vector<int> continued_lines;
	bool keep_token_source = true;
	// Recently interned identifier names by the hash of their text, so that a name met again is
	// found without building its text: a small direct-mapped table, made on first use.
	struct NameCacheEntry {
		uint32_t hash = 0;
		StringName name;
	};
	static constexpr uint32_t NAME_CACHE_SIZE = 1024;
	LocalVector<NameCacheEntry> name_cache;
	StringName intern_word(const char32_t *p_word, int p_length);

	static bool is_decimal_digit(char32_t p_char) { return p_char >= '0' && p_char <= '9'; }
	static bool is_binary_digit(char32_t p_char) { return p_char == '0' || p_char == '1'; }
	static bool is_hex_digit(char32_t p_char) {
		return is_decimal_digit(p_char) || (p_char >= 'A' && p_char <= 'F') || (p_char >= 'a' && p_char <= 'f');
	}
	static bool is_whitespace(char32_t p_char);

	char32_t peek_char(int p_offset = 0) const {
		const int64_t index = int64_t(position) + p_offset;
		return (index >= 0 && index < length) ? _source[index] : 0;
	}
	char32_t advance_char();
	void newline(bool p_make_token);
	void skip_whitespace();
	void check_indent();
	void close_all_indents();
	String get_indent_char_name(char32_t p_char) const;

	// Takes the literal by value: callers pass temporaries, which move into the token.
	Token make_token(Token::Type p_type, Variant p_literal = Variant());
	Token make_error(const String &p_message);
	Token make_identifier(const StringName &p_name);
	Token make_literal(const Variant &p_value);
	void push_error(const String &p_message);
	// Queues an error that covers only the character at the reading position.
	void push_error_at_current(const String &p_message);
	// Queues an error that runs from p_column to the reading position.
	void push_error_from(const String &p_message, int p_column);
	Token pop_pending_error();

	Token check_conflict_marker(char32_t p_marker, Token::Type p_double_type);
	Token scan_annotation();
	Token scan_identifier_or_keyword();
	Token scan_number_literal();
	Token scan_string_literal();

public:
	static bool is_identifier_start_char(char32_t p_char);
	static bool is_identifier_char(char32_t p_char);

	void set_source_code(const String &p_source_code);
	// Whether tokens carry their source text (`Token::source`); on by default.
	void set_keep_token_source(bool p_keep) { keep_token_source = p_keep; }
	// The line on which scanning resumed after each backslash continuation.
	const Vector<int> &get_continued_lines() const { return continued_lines; }

	int get_cursor_line() const override { return cursor_line; }
	int get_cursor_column() const override { return cursor_column; }
	void set_cursor_position(int p_line, int p_column) override;
	void set_multiline_mode(bool p_state) override { multiline_mode = p_state; }
	bool is_past_cursor() const override;
	void push_expression_indented_block() override;
	void pop_expression_indented_block() override;
	bool is_text() override { return true; }
	Token scan() override;
};
