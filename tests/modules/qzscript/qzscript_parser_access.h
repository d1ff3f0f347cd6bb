// Opens the QZScript parser's private core to the tests and fuzz targets, and a tokenizer that
// hands out a fixed list of tokens. Free of test-framework includes.
#pragma once

#include "modules/qzscript/qzscript_parser.h"
#include "modules/qzscript/qzscript_tokenizer.h"

#include <vector>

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
	QZScriptParser::FunctionNode *parse_function(bool p_is_static) { return parser.parse_function(p_is_static); }
	QZScriptParser::SignalNode *parse_signal() { return parser.parse_signal(false); }
	QZScriptParser::SuiteNode *parse_suite(const String &p_context, QZScriptParser::SuiteNode *p_suite = nullptr) { return parser.parse_suite(p_context, p_suite); }
	QZScriptParser::SuiteNode *&current_suite() { return parser.current_suite; }

	// Enters a test annotation in the shared registry (taken out again with unregister); with
	// p_marks_tool its handler is the one that marks the script as a tool script.
	static void register_annotation(const char *p_name, uint32_t p_targets, bool p_marks_tool = false) {
		QZScriptParser::AnnotationInfo info;
		info.target_kind = p_targets;
		info.apply = p_marks_tool ? &QZScriptParser::tool_annotation : nullptr;
		info.info.name = p_name;
		QZScriptParser::valid_annotations.insert(StringName(p_name), info);
	}
	static void unregister_annotation(const char *p_name) { QZScriptParser::valid_annotations.erase(StringName(p_name)); }
};
