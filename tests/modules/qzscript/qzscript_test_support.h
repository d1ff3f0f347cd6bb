// Test helpers for the QZScript front end: reading every token of a tokenizer, describing tokens
// as short texts for table comparisons, and a writer of binary token streams fed by the text
// tokenizer (nothing in the engine writes streams; the reader needs a writer to be tested).
#pragma once

#include "core/string/node_path.h"
#include "core/string/string_name.h"
#include "modules/qzscript/qzscript_tokenizer.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"
#include "tests/modules/qzscript/qzscript_stream_writer.h"
#include "tests/object_test_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qzscript_test {

// "Kind" or "Kind(value)": identifiers and annotations by name, literals by type and value,
// errors by message.
inline std::string describe(const Token &p_token) {
	const std::string name = p_token.type >= 0 && p_token.type < Token::TK_MAX ? Token::get_name_of(p_token.type) : "?";
	switch (p_token.type) {
		case Token::TK_IDENTIFIER:
		case Token::TK_ANNOTATION:
		case Token::TK_ERROR:
			return name + "(" + utf8(String(p_token.literal)) + ")";
		case Token::TK_LITERAL: {
			const Variant &v = p_token.literal;
			switch (v.get_type()) {
				case Variant::NIL:
					return "Literal(null)";
				case Variant::BOOL:
					return std::string("Literal(") + (bool(v) ? "true" : "false") + ")";
				case Variant::INT:
					return "Literal(int " + std::to_string((long long)v) + ")";
				case Variant::FLOAT: {
					char text[64];
					snprintf(text, sizeof(text), "%.17g", double(v));
					return std::string("Literal(float ") + text + ")";
				}
				case Variant::STRING:
					return "Literal(string " + utf8(String(v)) + ")";
				case Variant::STRING_NAME:
					return "Literal(name " + utf8(String(StringName(v))) + ")";
				case Variant::NODE_PATH:
					return "Literal(path " + utf8(String(NodePath(v))) + ")";
				default:
					return "Literal(other)";
			}
		}
		default:
			return name;
	}
}

inline std::string join(const std::vector<std::string> &p_parts) {
	std::string text;
	for (size_t i = 0; i < p_parts.size(); i++) {
		if (i) {
			text += " ";
		}
		text += p_parts[i];
	}
	return text;
}

// Every token up to and including "End of file" (bounded, so a looping tokenizer fails the test).
inline std::vector<Token> scan_all(QZScriptTokenizer &p_tokenizer, size_t p_limit = 100000) {
	std::vector<Token> tokens;
	while (tokens.size() < p_limit) {
		tokens.push_back(p_tokenizer.scan());
		if (tokens.back().type == Token::TK_EOF) {
			break;
		}
	}
	return tokens;
}

inline std::vector<Token> scan_text(const String &p_source) {
	QZScriptTokenizerText tokenizer;
	tokenizer.set_source_code(p_source);
	return scan_all(tokenizer);
}

inline std::string describe_all(const std::vector<Token> &p_tokens) {
	std::vector<std::string> parts;
	for (const Token &token : p_tokens) {
		parts.push_back(describe(token));
	}
	return join(parts);
}

inline std::string describe_text(const String &p_source) {
	return describe_all(scan_text(p_source));
}

} // namespace qzscript_test

// ---- The parser's core, reached from the tests

#include "modules/qzscript/qzscript_parser.h"

// A tokenizer that hands out a fixed list of tokens (then "End of file") and records the
// multiline modes it is given.
class QZScriptListTokenizer : public QZScriptTokenizer {
public:
	std::vector<Token> tokens;
	size_t next = 0;
	std::vector<bool> modes;
	bool multiline = false;

	int get_cursor_line() const override { return 7; }
	int get_cursor_column() const override { return 3; }
	void set_cursor_position(int, int) override {}
	void set_multiline_mode(bool p_state) override {
		multiline = p_state;
		modes.push_back(p_state);
	}
	bool is_past_cursor() const override { return false; }
	void push_expression_indented_block() override {}
	void pop_expression_indented_block() override {}
	bool is_text() override { return false; }
	Token scan() override {
		if (next < tokens.size()) {
			return tokens[next++];
		}
		return Token(Token::TK_EOF);
	}
};

// Opens the parser's private core to the tests: the cursor, the stacks, node allocation and the
// record's fields.
class QZScriptParserTestAccess {
public:
	QZScriptParser &parser;
	explicit QZScriptParserTestAccess(QZScriptParser &p_parser) :
			parser(p_parser) {}

	// Starts reading as a parse does: the first token becomes current; errors at the very start
	// are recorded and leading newlines skipped.
	void start(QZScriptTokenizer *p_tokenizer) {
		parser.tokenizer = p_tokenizer;
		parser.current = p_tokenizer->scan();
		while (parser.current.type == QZScriptTokenizer::Token::TK_ERROR || parser.current.type == QZScriptTokenizer::Token::TK_NEWLINE) {
			if (parser.current.type == QZScriptTokenizer::Token::TK_ERROR) {
				parser.push_error(String(parser.current.literal));
			}
			parser.current = p_tokenizer->scan();
		}
	}
	void stop() { parser.tokenizer = nullptr; }

	QZScriptTokenizer::Token advance() { return parser.advance(); }
	bool match(QZScriptTokenizer::Token::Type p_type) { return parser.match(p_type); }
	bool consume(QZScriptTokenizer::Token::Type p_type, const String &p_message) { return parser.consume(p_type, p_message); }
	void end_statement(const String &p_context) { parser.end_statement(p_context); }
	void synchronize() { parser.synchronize(); }
	void push_multiline(bool p_state) { parser.push_multiline(p_state); }
	void pop_multiline() { parser.pop_multiline(); }
	void push_completion_call(QZScriptParser::Node *p_call) { parser.push_completion_call(p_call); }
	void pop_completion_call() { parser.pop_completion_call(); }
	void set_last_completion_call_arg(int p_argument) { parser.set_last_completion_call_arg(p_argument); }
	void make_completion_context(int32_t p_kind, QZScriptParser::Node *p_node, int p_argument, bool p_force) { parser.make_completion_context(p_kind, p_node, p_argument, p_force); }
	void replace_completion_context(const QZScriptParser::Node *p_for, int32_t p_kind, QZScriptParser::Node *p_node, int p_argument) { parser.replace_completion_context(p_for, p_kind, p_node, p_argument); }
	void clear_unused_annotations() { parser.clear_unused_annotations(); }
	void complete_extents(QZScriptParser::Node *p_node) { parser.complete_extents(p_node); }
	template <typename T>
	T *alloc_node() { return parser.alloc_node<T>(); }
	template <typename T>
	T *alloc_bare_node() { return parser.alloc_bare_node<T>(); }

	bool &panic_mode() { return parser.panic_mode; }
	bool &for_completion() { return parser.for_completion; }
	bool &in_lambda() { return parser.in_lambda; }
	bool &lambda_ended() { return parser.lambda_ended; }
	bool parse_body() const { return parser.parse_body; }
	bool can_break() const { return parser.can_break; }
	String &script_path() { return parser.script_path; }
	QZScriptParser::ClassNode *&head() { return parser.head; }
	const QZScriptTokenizer::Token &previous() const { return parser.previous; }
	const QZScriptTokenizer::Token &current() const { return parser.current; }
	int nodes_in_progress() const { return parser.nodes_in_progress.size(); }
	int multiline_depth() const { return parser.multiline_stack.size(); }
	int completion_calls() const { return parser.completion_call_stack.size(); }
	List<QZScriptParser::AnnotationNode *> &annotation_stack() { return parser.annotation_stack; }
	bool tool_annotation() { return parser.tool_annotation(nullptr, nullptr, nullptr); }
	QZScriptParser::ExpressionNode *parse_expression(bool p_can_assign) { return parser.parse_expression(p_can_assign); }
	QZScriptParser::TypeNode *parse_type_specifier(bool p_allow_void) { return parser.parse_type_specifier(p_allow_void); }
	QZScriptParser::FunctionNode *&current_function() { return parser.current_function; }
	QZScriptParser::SuiteNode *&current_suite() { return parser.current_suite; }
};
