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
	// Index of the token scan hands out next; scan stops raising it once it equals tokens.size().
	size_t next = 0;
	// One entry for each call of set_multiline_mode, in order and with repeats kept, while
	// multiline holds just the latest state. Calls with true, true, false leave three entries here
	// and multiline at false.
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
	// Indented blocks need no bookkeeping here, since the tokens are listed in advance and scan
	// returns them whatever the block state.
	void push_expression_indented_block() override {}
	void pop_expression_indented_block() override {}
	bool is_text() override { return false; }
	Token scan() override {
		// With two tokens, the first two calls return tokens[0] and tokens[1] and leave next at 2.
		// Each later call returns a fresh TK_EOF without moving next, so reading past the end
		// stays in range.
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
	// Held by reference: the parser must outlive this object, and whatever is changed through the
	// accessors changes the parser itself.
	QZScriptParser &parser;
	explicit QZScriptParserTestAccess(QZScriptParser &p_parser) :
			parser(p_parser) {}

	// The newest node of the chain every node of the parser is on (follow `next`).
	QZScriptParser::Node *newest_node() const { return parser.node_list; }

	// Starts reading as a parse does: the first token becomes current; errors at the very start
	// are recorded and leading newlines skipped.
	void start(QZScriptTokenizer *p_tokenizer) {
		// The parser gets a plain pointer and the caller keeps the tokenizer. current is filled
		// directly from scan, not through advance, so previous is left as it was.
		parser.tokenizer = p_tokenizer;
		parser.current = p_tokenizer->scan();
		// For the tokens error, newline, identifier this records one error and leaves the
		// identifier as current. TK_EOF also ends the loop, so an empty list is fine.
		while (parser.current.type == QZScriptTokenizer::Token::TK_ERROR || parser.current.type == QZScriptTokenizer::Token::TK_NEWLINE) {
			if (parser.current.type == QZScriptTokenizer::Token::TK_ERROR) {
				// An error token carries its message in literal.
				parser.push_error(String(parser.current.literal));
			}
			parser.current = p_tokenizer->scan();
		}
	}
	// Only forgets the pointer and deletes nothing. Call it before the tokenizer is destroyed, or
	// the parser keeps a pointer to a dead object.
	void stop() { parser.tokenizer = nullptr; }

	// The methods from here on forward to the parser's private ones and share its state, so those
	// that read tokens continue from the cursor that start set up.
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
	// No argument carries the node type, so callers have to name it, as in alloc_node<T>().
	template <typename T>
	T *alloc_node() { return parser.alloc_node<T>(); }
	template <typename T>
	T *alloc_bare_node() { return parser.alloc_bare_node<T>(); }

	// Returned by reference, so a test can set the flag as well as read it. parse_body and
	// can_break return copies and can only be read.
	bool &panic_mode() { return parser.panic_mode; }
	bool &for_completion() { return parser.for_completion; }
	bool &in_lambda() { return parser.in_lambda; }
	bool &lambda_ended() { return parser.lambda_ended; }
	bool parse_body() const { return parser.parse_body; }
	bool can_break() const { return parser.can_break; }
	String &script_path() { return parser.script_path; }
	// A reference to the pointer itself, so a test can put its own class node in place.
	// current_function, current_suite and current_class work the same way.
	QZScriptParser::ClassNode *&head() { return parser.head; }
	const QZScriptTokenizer::Token &previous() const { return parser.previous; }
	const QZScriptTokenizer::Token &current() const { return parser.current; }
	int nodes_in_progress() const { return int(parser.nodes_in_progress.size()); }
	int multiline_depth() const { return parser.multiline_stack.size(); }
	int completion_calls() const { return parser.completion_call_stack.size(); }
	List<QZScriptParser::AnnotationNode *> &annotation_stack() { return parser.annotation_stack; }
	// Calls the handler directly with three null pointers, so it relies on the handler not using
	// its arguments.
	bool tool_annotation() { return parser.tool_annotation(nullptr, nullptr, nullptr); }
	QZScriptParser::ExpressionNode *parse_expression(bool p_can_assign) { return parser.parse_expression(p_can_assign); }
	QZScriptParser::TypeNode *parse_type_specifier(bool p_allow_void) { return parser.parse_type_specifier(p_allow_void); }
	QZScriptParser::FunctionNode *&current_function() { return parser.current_function; }
	QZScriptParser::FunctionNode *parse_function(bool p_is_static) { return parser.parse_function(p_is_static); }
	QZScriptParser::SignalNode *parse_signal() { return parser.parse_signal(false); }
	QZScriptParser::SuiteNode *parse_suite(const String &p_context, QZScriptParser::SuiteNode *p_suite = nullptr) { return parser.parse_suite(p_context, p_suite); }
	QZScriptParser::SuiteNode *&current_suite() { return parser.current_suite; }

	QZScriptParser::ClassNode *&current_class() { return parser.current_class; }
	bool validate_annotation_arguments(QZScriptParser::AnnotationNode *p_annotation) { return parser.validate_annotation_arguments(p_annotation); }
	// Counts every error recorded so far, including those start pushed for error tokens at the
	// very beginning.
	int error_count() const { return parser.errors.size(); }

	// The handler is fixed to no_op_annotation, so a test can vary the targets, defaults and
	// vararg flag without supplying a handler.
	static bool register_annotation(const MethodInfo &p_info, uint32_t p_targets, const Vector<Variant> &p_defaults = Vector<Variant>(), bool p_vararg = false) {
		return QZScriptParser::register_annotation(p_info, p_targets, &QZScriptParser::no_op_annotation, p_defaults, p_vararg);
	}
	// The live table, not a copy. It is static, so all parsers of the program share it, and what
	// one test registers can be seen by later ones.
	static const HashMap<StringName, QZScriptParser::AnnotationInfo> &registry() { return QZScriptParser::valid_annotations; }
	static void fill_registry() { QZScriptParser::fill_annotation_registry(); }
	// The handler registered under p_name, compared with the parser's members by the tests.
	static QZScriptParser::AnnotationInfo::ApplyFunction handler_tool() { return &QZScriptParser::tool_annotation; }
	// The members are private, so their addresses are taken inside this class. Tests can then
	// compare the pointers with what handler_of finds, without naming the members.
	static QZScriptParser::AnnotationInfo::ApplyFunction handler_no_op() { return &QZScriptParser::no_op_annotation; }
	static QZScriptParser::AnnotationInfo::ApplyFunction handler_icon() { return &QZScriptParser::icon_annotation; }
	static QZScriptParser::AnnotationInfo::ApplyFunction handler_static_unload() { return &QZScriptParser::static_unload_annotation; }
	static QZScriptParser::AnnotationInfo::ApplyFunction handler_abstract() { return &QZScriptParser::abstract_annotation; }
	static QZScriptParser::AnnotationInfo::ApplyFunction handler_onready() { return &QZScriptParser::onready_annotation; }
	static QZScriptParser::AnnotationInfo::ApplyFunction handler_export_storage() { return &QZScriptParser::export_storage_annotation; }
	static QZScriptParser::AnnotationInfo::ApplyFunction handler_export_custom() { return &QZScriptParser::export_custom_annotation; }
	static QZScriptParser::AnnotationInfo::ApplyFunction handler_rpc() { return &QZScriptParser::rpc_annotation; }
	// Reads the handler from the shared table, so p_name must be spelled exactly as it was
	// registered.
	static QZScriptParser::AnnotationInfo::ApplyFunction handler_of(const char *p_name) { return QZScriptParser::valid_annotations[StringName(p_name)].apply; }
	// Each pair of hint and type is its own instantiation. A comparison matches only when the test
	// names the same pair as the registration did.
	template <PropertyHint t_hint, Variant::Type t_type>
	static QZScriptParser::AnnotationInfo::ApplyFunction export_handler() { return &QZScriptParser::export_annotations<t_hint, t_type>; }
	// Here the usage flag alone selects the instantiation.
	template <PropertyUsageFlags t_usage>
	static QZScriptParser::AnnotationInfo::ApplyFunction group_handler() { return &QZScriptParser::export_group_annotations<t_usage>; }
};
