// The QZScript parser's core: the fresh record, error reporting, the token cursor over both
// tokenizers, statement ends, resynchronisation, the multiline and completion stacks, node
// extents, freeing every node exactly once, and the tree's lookups (members, locals, classes by
// qualified name, built-in type names).
#include "modules/qzscript/qzscript_parser.h"

#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_test_support.h"

#include <gtest/gtest.h>

using namespace qzscript_test;
using P = QZScriptParser;

namespace {

// Puts start and end on the same line, so a token made here cannot span lines. The defaults place
// it at 1:1 to 1:2, and tests where the position doesn't matter leave them alone.
Token make(Token::Type p_type, int p_line = 1, int p_column = 1, int p_end_column = 2) {
	Token token(p_type);
	token.start_line = p_line;
	token.end_line = p_line;
	token.start_column = p_column;
	token.end_column = p_end_column;
	return token;
}

// An error token carries its message in `literal`, which is where the parser picks up the text it
// records. It is one column wide, so column 6 gives 6 to 7.
Token make_error_token(const char *p_message, int p_line, int p_column) {
	Token token = make(Token::TK_ERROR, p_line, p_column, p_column + 1);
	token.literal = String(p_message);
	return token;
}

// Counts destructions, to show that the parser frees each node exactly once.
int destroyed_probes = 0;
// The `override` compiles only because the base destructor is virtual, so deleting a probe through
// a `Node` pointer still counts. The counter is global, so a test that uses it must reset it
// first.
struct ProbeNode : public P::Node {
	~ProbeNode() override { destroyed_probes++; }
};

// The node belongs to the parser behind `p_access`, so callers must not delete it. Its extents are
// completed at once, because `alloc_node` leaves it on the in-progress stack and completing an
// enclosing node afterwards would report a mismatch.
P::IdentifierNode *identifier(QZScriptParserTestAccess &p_access, const char *p_name) {
	P::IdentifierNode *node = p_access.alloc_node<P::IdentifierNode>();
	node->name = StringName(p_name);
	p_access.complete_extents(node);
	return node;
}

} // namespace

TEST(QZScriptParserCore, FreshRecord) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	EXPECT_TRUE(access.parse_body());
	EXPECT_FALSE(access.panic_mode());
	EXPECT_FALSE(access.for_completion());
	EXPECT_FALSE(access.can_break());
	EXPECT_FALSE(parser.is_tool_script());
	EXPECT_EQ(parser.get_tree(), nullptr);
	EXPECT_TRUE(parser.get_errors().is_empty());
	// No token has been read yet, so the previous token is the empty kind rather than a real one.
	EXPECT_EQ(access.previous().type, Token::TK_EMPTY);
	EXPECT_EQ(access.current().start_line, 1);
	EXPECT_EQ(access.current().end_column, 1);
	const P::CompletionContext &context = parser.get_completion_context();
	EXPECT_EQ(context.kind, P::COMPLETION_NONE);
	// With no context recorded, -1 marks a missing line or argument and `VARIANT_MAX` a missing
	// built-in type. Zero would not do, as it is a valid argument index and `NIL` is a valid type.
	EXPECT_EQ(context.current_line, -1);
	EXPECT_EQ(context.current_argument, -1);
	EXPECT_EQ(context.builtin_type, Variant::VARIANT_MAX);
	EXPECT_EQ(context.call.call, nullptr);
	EXPECT_EQ(context.call.argument, -1);
	// Calling this changes the parser: it turns the script into a tool script. It therefore has to
	// come after the check above that expects `is_tool_script()` to be false.
	EXPECT_TRUE(access.tool_annotation());
	EXPECT_TRUE(parser.is_tool_script());
}

TEST(QZScriptParserCore, PushError) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	// Without a node the error takes the place of the previous token. Before any token is read
	// that gives the empty range 1:1 to 1:1.
	parser.push_error("First.");
	ASSERT_EQ(parser.get_errors().size(), 1);
	const P::ParserError &at_start = parser.get_errors().front()->get();
	EXPECT_EQ(at_start.start_line, 1);
	EXPECT_EQ(at_start.start_column, 1);
	EXPECT_EQ(at_start.end_line, 1);
	EXPECT_EQ(at_start.end_column, 1);
	EXPECT_TRUE(access.panic_mode());

	// This node was not allocated through the parser, so its position is still -1. Errors pushed
	// with it copy that position instead of falling back to the previous token.
	P::PassNode unplaced;
	parser.push_error("Twice.", &unplaced);
	parser.push_error("Twice.", &unplaced);
	// Equal errors at the same place are both kept. The parser doesn't merge duplicates, so three
	// pushes give three messages in the order they were made.
	EXPECT_EQ(messages(parser), (std::vector<std::string>{ "First.", "Twice.", "Twice." }));
	EXPECT_EQ(parser.get_errors().back()->get().start_line, -1);
	EXPECT_EQ(parser.get_errors().back()->get().end_column, -1);
}

TEST(QZScriptParserCore, AdvanceRecordsTokenizerErrorsAtTheirOwnPlace) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptListTokenizer tokens;
	tokens.tokens = { make(Token::TK_PASS, 1, 1, 5), make_error_token("One.", 1, 6), make_error_token("Two.", 2, 3), make(Token::TK_PASS, 3, 1, 5) };
	access.start(&tokens);
	EXPECT_EQ(access.advance().type, Token::TK_PASS);
	EXPECT_EQ(access.current().start_line, 3);
	EXPECT_EQ(access.previous().type, Token::TK_PASS);
	EXPECT_EQ(messages(parser), (std::vector<std::string>{ "One.", "Two." }));
	EXPECT_EQ(parser.get_errors().back()->get().start_line, 2);
	EXPECT_EQ(parser.get_errors().back()->get().start_column, 3);
	EXPECT_TRUE(access.panic_mode());
	access.stop();
}

TEST(QZScriptParserCore, AdvanceAtTheEnd) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	text.set_source_code("pass");
	access.start(&text);
	while (access.current().type != Token::TK_EOF) {
		access.advance();
	}
	// This has to be a copy, since an `advance` that wrongly moved on would overwrite the previous
	// token that is compared below.
	const Token before = access.previous();
	ErrorCapture capture;
	EXPECT_EQ(access.advance().type, Token::TK_EOF);
	ASSERT_EQ(capture.errors.size(), 1u);
	// The text quotes the condition as it is spelled in the parser, so rewriting that condition
	// there also means updating this string.
	EXPECT_EQ(capture.errors[0].error, "Condition \"current.type == QZScriptTokenizer::Token::TK_EOF\" is true. Returning: current");
	EXPECT_EQ(capture.errors[0].message, "QZScript parser bug: Trying to advance past the end of stream.");
	EXPECT_EQ(access.previous().type, before.type);
	// Running past the end is reported as an internal error, not as an error in the user's script,
	// so the parser's own list stays empty.
	EXPECT_TRUE(parser.get_errors().is_empty());
	access.stop();
}

TEST(QZScriptParserCore, MatchAndConsume) {
	// These keywords and constants may also serve as names, so a request for an identifier accepts
	// them. A type added to that set in the tokenizer belongs in this list too.
	const Token::Type identifier_like[] = { Token::TK_IDENTIFIER, Token::TK_MATCH, Token::TK_WHEN, Token::TK_CONST_PI, Token::TK_CONST_TAU, Token::TK_CONST_INF, Token::TK_CONST_NAN };
	// Each type gets its own parser, because a successful match consumes the token.
	for (Token::Type type : identifier_like) {
		QZScriptParser parser;
		QZScriptParserTestAccess access(parser);
		QZScriptListTokenizer tokens;
		tokens.tokens = { make(type) };
		access.start(&tokens);
		EXPECT_TRUE(access.match(Token::TK_IDENTIFIER)) << Token::get_name_of(type);
		access.stop();
	}

	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptListTokenizer tokens;
	tokens.tokens = { make(Token::TK_SELF, 1, 1, 5), make(Token::TK_COLON, 1, 5, 6) };
	access.start(&tokens);
	// A failed match has no side effects: the token stays current and can be tried against another
	// type, as the next lines do with `TK_SELF`.
	EXPECT_FALSE(access.match(Token::TK_IDENTIFIER));
	EXPECT_EQ(access.current().type, Token::TK_SELF);
	EXPECT_TRUE(access.match(Token::TK_SELF));
	EXPECT_FALSE(access.consume(Token::TK_PARENTHESIS_OPEN, "Expected \"(\"."));
	EXPECT_EQ(access.current().type, Token::TK_COLON); // nothing skipped
	ASSERT_EQ(parser.get_errors().size(), 1);
	EXPECT_EQ(parser.get_errors().front()->get().start_column, 1); // at the previous token, "self"
	EXPECT_EQ(parser.get_errors().front()->get().end_column, 5);
	access.stop();
}

TEST(QZScriptParserCore, EndStatement) {
	struct EndCase {
		const char *source;
		std::vector<std::string> errors;
		Token::Type after;
	};
	// Semicolons and blank lines after a statement are swallowed in one go, so the first case ends
	// at `x`. In the second case the unexpected token is reported but not skipped. In the third
	// the end of the file is a valid statement end.
	const EndCase cases[] = {
		{ "assert;;\n\nx\n", {}, Token::TK_IDENTIFIER },
		{ "assert x\n", { "Expected end of statement after \"assert\", found \"Identifier\" instead." }, Token::TK_IDENTIFIER },
		{ "assert", {}, Token::TK_EOF },
	};
	for (const EndCase &c : cases) {
		QZScriptParser parser;
		QZScriptParserTestAccess access(parser);
		QZScriptTokenizerText text;
		text.set_source_code(c.source);
		access.start(&text);
		// Moves past `assert`, so that `end_statement` starts at what follows it. The argument
		// passed there is used only to name the statement in the message.
		access.advance();
		access.end_statement("\"assert\"");
		EXPECT_EQ(messages(parser), c.errors) << c.source;
		EXPECT_EQ(access.current().type, c.after) << c.source;
		access.stop();
	}

	// Inside a lambda a statement may end at ")": the first statement end marks the lambda as
	// ended, the enclosing statement's end then takes that mark.
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptListTokenizer tokens;
	tokens.tokens = { make(Token::TK_PASS), make(Token::TK_PARENTHESIS_CLOSE), make(Token::TK_PASS) };
	access.start(&tokens);
	access.advance();
	// No lambda is parsed here, so the flag is set by hand. The current token is now ")", which
	// would not end a statement outside a lambda.
	access.in_lambda() = true;
	access.end_statement("\"pass\"");
	EXPECT_TRUE(access.lambda_ended());
	access.in_lambda() = false;
	// The current token is still ")", and the flag is off again. Only the mark left by the first
	// call lets this one pass without an error, and using it clears it, so it cannot excuse a
	// second statement.
	access.end_statement("\"pass\"");
	EXPECT_FALSE(access.lambda_ended());
	EXPECT_TRUE(parser.get_errors().is_empty());
	access.advance();
	EXPECT_FALSE(access.lambda_ended());
	access.stop();
}

TEST(QZScriptParserCore, Synchronize) {
	{
		QZScriptParser parser;
		QZScriptParserTestAccess access(parser);
		QZScriptTokenizerText text;
		text.set_source_code("");
		access.start(&text);
		// Panic is set directly, as no error was pushed. With the stream already at its end there
		// is nothing to skip, yet the call must return and clear the flag, or later errors would
		// still be treated as part of the old one.
		access.panic_mode() = true;
		access.synchronize();
		EXPECT_FALSE(access.panic_mode());
		EXPECT_EQ(access.current().type, Token::TK_EOF);
		access.stop();
	}
	{
		// Right after a newline nothing is consumed.
		QZScriptParser parser;
		QZScriptParserTestAccess access(parser);
		QZScriptTokenizerText text;
		text.set_source_code("a\nb c\n");
		access.start(&text);
		// The two calls consume `a` and the newline, so the newline is the previous token and `b`
		// is current, which already starts a statement.
		access.advance();
		access.advance();
		ASSERT_EQ(access.previous().type, Token::TK_NEWLINE);
		access.synchronize();
		EXPECT_EQ(describe(access.current()), "Identifier(b)");
	}
	{
		// "if" and "enum" do not stop the skip; the line's newline does.
		QZScriptParser parser;
		QZScriptParserTestAccess access(parser);
		QZScriptTokenizerText text;
		text.set_source_code("x if y enum z\nw\n");
		access.start(&text);
		access.synchronize();
		EXPECT_EQ(access.previous().type, Token::TK_NEWLINE);
		EXPECT_EQ(describe(access.current()), "Identifier(w)");
		access.stop();
	}
	{
		QZScriptParser parser;
		QZScriptParserTestAccess access(parser);
		QZScriptTokenizerText text;
		text.set_source_code("x y var z\n");
		access.start(&text);
		access.synchronize();
		// `var` can begin a new statement, so the skip stops in front of it without waiting for
		// the newline. It stays unconsumed for the statement parser to read.
		EXPECT_EQ(access.current().type, Token::TK_VAR);
		access.stop();
	}
}

TEST(QZScriptParserCore, MultilineStack) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptListTokenizer tokens;
	tokens.tokens = { make(Token::TK_PASS), make(Token::TK_NEWLINE), make(Token::TK_INDENT), make(Token::TK_PASS, 2) };
	access.start(&tokens);
	access.advance(); // current is the newline
	ASSERT_EQ(access.current().type, Token::TK_NEWLINE);
	access.push_multiline(true);
	EXPECT_EQ(access.current().type, Token::TK_PASS);
	EXPECT_EQ(access.current().start_line, 2);
	EXPECT_EQ(access.previous().type, Token::TK_PASS);
	EXPECT_EQ(access.previous().start_line, 1);
	// The stack now grows to true, false, true. Each pop restores the mode below it: first false,
	// then true, and once the stack is empty the mode falls back to false.
	access.push_multiline(false);
	access.push_multiline(true);
	access.pop_multiline();
	EXPECT_FALSE(tokens.multiline);
	access.pop_multiline();
	EXPECT_TRUE(tokens.multiline);
	access.pop_multiline();
	EXPECT_FALSE(tokens.multiline);

	// Sets the mode behind the stack's back, so the stack is empty while the tokenizer is
	// multiline. A failing pop that still touched the tokenizer would show up as a flipped mode or
	// as one more entry in `modes`.
	tokens.set_multiline_mode(true);
	const size_t calls = tokens.modes.size();
	ErrorCapture capture;
	access.pop_multiline();
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Parser bug: trying to pop from multiline stack without available value.");
	EXPECT_EQ(tokens.modes.size(), calls);
	EXPECT_TRUE(tokens.multiline);
	EXPECT_TRUE(parser.get_errors().is_empty());
	access.stop();
}

TEST(QZScriptParserCore, CompletionStack) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	{
		ErrorCapture capture;
		// Outside completion all three calls do nothing. Even the pop and the argument change on
		// an empty stack stay silent, so the parser can make them without checking the mode first.
		access.pop_completion_call();
		access.set_last_completion_call_arg(2);
		access.push_completion_call(nullptr);
		EXPECT_EQ(access.completion_calls(), 0);
		EXPECT_TRUE(capture.errors.empty());
	}
	access.for_completion() = true;
	{
		ErrorCapture capture;
		access.pop_completion_call();
		access.set_last_completion_call_arg(2);
		// In completion mode the same two calls on an empty stack are reported, since there they
		// mean that pushes and pops don't pair up.
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].message, "Trying to pop empty completion call stack");
		EXPECT_EQ(capture.errors[1].message, "Trying to set argument on empty completion call stack");
	}

	// A context is recorded only where the cursor is, and carries the last open call.
	QZScriptListTokenizer tokens;
	Token at_cursor = make(Token::TK_IDENTIFIER);
	// This token alone touches the cursor; whether a context may be recorded depends on how close
	// the parser is to it.
	at_cursor.cursor_relation = QZScriptTokenizer::CURSOR_AT_END;
	tokens.tokens = { make(Token::TK_PASS), at_cursor, make(Token::TK_PASS), make(Token::TK_PASS) };
	access.start(&tokens);
	access.advance(); // the token at the cursor is current
	P::CallNode call;
	P::LiteralNode literal;
	P::IdentifierNode other;
	access.push_completion_call(&call);
	access.set_last_completion_call_arg(1);
	access.make_completion_context(P::COMPLETION_IDENTIFIER, &literal, 1, false);
	// A reference to the parser's live record, so the checks further down see later changes
	// without fetching it again.
	const P::CompletionContext &context = parser.get_completion_context();
	EXPECT_EQ(context.kind, P::COMPLETION_IDENTIFIER);
	EXPECT_EQ(context.node, &literal);
	EXPECT_EQ(context.current_line, 7);
	EXPECT_EQ(context.call.call, &call);
	EXPECT_EQ(context.call.argument, 1);
	EXPECT_EQ(context.parser, &parser);
	// Without force, a recorded context stays.
	access.make_completion_context(P::COMPLETION_ATTRIBUTE, &other, -1, false);
	EXPECT_EQ(context.kind, P::COMPLETION_IDENTIFIER);
	// The first argument names the node that the recorded context must hold for the replacement to
	// happen. The context holds `literal`, so passing `other` changes nothing, while the same call
	// with `literal` goes through.
	access.replace_completion_context(&other, P::COMPLETION_CALL_ARGUMENTS, &call, 1);
	EXPECT_EQ(context.kind, P::COMPLETION_IDENTIFIER);
	access.replace_completion_context(&literal, P::COMPLETION_CALL_ARGUMENTS, &call, 1);
	EXPECT_EQ(context.kind, P::COMPLETION_CALL_ARGUMENTS);
	EXPECT_EQ(context.node, &call);
	access.pop_completion_call();
	EXPECT_EQ(access.completion_calls(), 0);

	// Away from the cursor nothing is recorded, even when forced.
	access.advance();
	// After one step the token at the cursor would still be the previous one. The second step
	// moves it out of both `previous` and `current`.
	access.advance();
	access.make_completion_context(P::COMPLETION_ATTRIBUTE, &other, -1, true);
	EXPECT_EQ(context.kind, P::COMPLETION_CALL_ARGUMENTS);
	access.stop();
}

TEST(QZScriptParserCore, NodeExtents) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	text.set_source_code("if a:\n    pass\nb\n");
	access.start(&text);
	access.advance(); // "if"
	P::IfNode *node = access.alloc_node<P::IfNode>();
	EXPECT_EQ(node->type, P::Node::IF);
	// A new node starts with the extents of the previous token, here `if` at columns 1 to 3. It
	// must therefore be allocated after its first token has been consumed.
	EXPECT_EQ(node->start_column, 1);
	EXPECT_EQ(node->end_column, 3);
	// A bare node gets no position and isn't put on the in-progress stack, so the count below is 1
	// and it needs no `complete_extents`.
	P::LiteralNode *bare = access.alloc_bare_node<P::LiteralNode>();
	EXPECT_EQ(bare->start_line, -1);
	EXPECT_EQ(bare->end_column, -1);
	EXPECT_EQ(access.nodes_in_progress(), 1);
	// While a node is in progress, each token consumed can push its end further out, so the code
	// in between doesn't have to update it.
	while (access.current().type != Token::TK_DEDENT) {
		access.advance();
	}
	access.advance(); // the dedent: the node keeps the end of the line's newline after "pass"
	EXPECT_EQ(node->end_line, 2);
	// `pass` fills columns 5 to 8 and so ends at 9, and the newline after it ends at 10.
	EXPECT_EQ(node->end_column, 10);
	access.complete_extents(node);
	access.advance();
	EXPECT_EQ(node->end_line, 2); // fixed once completed
	EXPECT_EQ(access.nodes_in_progress(), 0);

	// Completing a node that is not innermost drops the inner ones with an internal report.
	P::PassNode *outer = access.alloc_node<P::PassNode>();
	access.alloc_node<P::PassNode>();
	access.alloc_node<P::PassNode>();
	{
		ErrorCapture capture;
		access.complete_extents(outer);
		// Two nodes lie above `outer` on the stack, and each one dropped gives its own report.
		// `outer` itself is then completed, which leaves the stack empty.
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].error, "Parser bug: Mismatch in extents tracking stack.");
		EXPECT_EQ(access.nodes_in_progress(), 0);
	}
	{
		ErrorCapture capture;
		// A second completion finds nothing on the stack. It is reported once and does not crash.
		access.complete_extents(outer);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Parser bug: Extents tracking stack is empty.");
	}
	EXPECT_TRUE(parser.get_errors().is_empty());
	access.stop();
}

TEST(QZScriptParserCore, EveryNodeIsFreedOnce) {
	// The counter outlives the test, so a repeated run in the same process would otherwise start
	// at 7.
	destroyed_probes = 0;
	{
		QZScriptParser parser;
		QZScriptParserTestAccess access(parser);
		for (int i = 0; i < 5; i++) {
			access.complete_extents(access.alloc_node<ProbeNode>());
		}
		// Bare nodes skip extents tracking but are still owned by the parser, which makes this the
		// sixth probe that `reset` must free.
		access.alloc_bare_node<ProbeNode>();
		parser.push_error("A parse that failed still frees its nodes.");
		// Frees the nodes and clears the errors and panic state left by the failed parse, so the
		// same parser object can be used again.
		parser.reset();
		EXPECT_EQ(destroyed_probes, 6);
		EXPECT_TRUE(parser.get_errors().is_empty());
		EXPECT_FALSE(access.panic_mode());
		EXPECT_TRUE(access.parse_body());
		// Nodes of the next parse belong to the reset parser and die with it.
		access.complete_extents(access.alloc_node<ProbeNode>());
		// These two nodes are left in progress on purpose, as after an interrupted parse. The
		// parser's destructor has to free them as well.
		access.alloc_node<P::ClassNode>();
		access.alloc_node<P::DictionaryNode>();
	}
	// Six probes died in `reset` and one with the parser. A higher count would mean that `reset`
	// left freed nodes in the parser's list to be deleted again.
	EXPECT_EQ(destroyed_probes, 7);
}

TEST(QZScriptParserCore, NodeKindsAndDefaults) {
	// Pins the numeric values, so adding a node kind in the middle of the enum fails here by
	// shifting every kind after it.
	EXPECT_EQ(int(P::Node::ANNOTATION), 1);
	EXPECT_EQ(int(P::Node::CLASS), 11);
	EXPECT_EQ(int(P::Node::IDENTIFIER), 19);
	EXPECT_EQ(int(P::Node::SUITE), 33);
	EXPECT_EQ(int(P::Node::WHILE), 39);

	EXPECT_TRUE(P::IdentifierNode().is_expression());
	EXPECT_TRUE(P::LambdaNode().is_expression());
	EXPECT_TRUE(P::TypeTestNode().is_expression());
	EXPECT_FALSE(P::VariableNode().is_expression());
	EXPECT_FALSE(P::AnnotationNode().is_expression());
	EXPECT_FALSE(P::SuiteNode().is_expression());
	EXPECT_FALSE(P::TypeNode().is_expression());
	EXPECT_FALSE(P::PatternNode().is_expression());

	// `OP_MAX` means that no operator has been set; a default of zero would look like a real one.
	EXPECT_EQ(P::BinaryOpNode().variant_op, Variant::OP_MAX);
	EXPECT_EQ(P::UnaryOpNode().variant_op, Variant::OP_MAX);
	const P::AssignmentNode assignment;
	EXPECT_EQ(assignment.operation, P::AssignmentNode::OP_NONE);
	EXPECT_EQ(assignment.variant_op, Variant::OP_MAX);
	EXPECT_EQ(P::DictionaryNode().style, P::DictionaryNode::STYLE_COLON);
	EXPECT_TRUE(P::GetNodeNode().use_dollar);
	EXPECT_EQ(P::PatternNode().pattern_type, P::PatternNode::PT_LITERAL);
	EXPECT_EQ(P::PatternNode().type, P::Node::PATTERN);
	EXPECT_EQ(P::EnumNode::Value().index, -1);
	EXPECT_EQ(P::VariableNode().export_info.usage, 6u);

	const P::DataType type;
	EXPECT_EQ(type.kind, P::DataType::UNRESOLVED);
	EXPECT_EQ(type.type_source, P::DataType::UNDETECTED);
	EXPECT_EQ(type.builtin_type, Variant::NIL);
	EXPECT_FALSE(type.is_constant || type.is_read_only || type.is_meta_type || type.is_pseudo_type || type.is_coroutine);
	EXPECT_EQ(type.method_info.flags, uint32_t(METHOD_FLAGS_DEFAULT));

	ErrorCapture capture;
	// The type has no element types, so index 0 is out of range. The lookup reports one internal
	// error and returns an inferred Variant, which callers can go on using.
	const P::DataType element = type.get_container_element_type(0);
	EXPECT_EQ(element.kind, P::DataType::VARIANT);
	EXPECT_EQ(element.type_source, P::DataType::INFERRED);
	EXPECT_EQ(capture.errors.size(), 1u);

	P::DataType typed_array;
	P::DataType integer;
	integer.kind = P::DataType::BUILTIN;
	integer.builtin_type = Variant::INT;
	typed_array.container_element_types.push_back(integer);
	// The element types must travel with a copied type, or a typed array would turn into an
	// untyped one when its type is passed around.
	P::DataType copy = typed_array;
	EXPECT_EQ(copy.get_container_element_type(0).builtin_type, Variant::INT);
}

TEST(QZScriptParserCore, ClassMembers) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	P::ClassNode *klass = access.alloc_node<P::ClassNode>();
	access.complete_extents(klass);
	P::VariableNode *first = access.alloc_node<P::VariableNode>();
	access.complete_extents(first);
	first->identifier = identifier(access, "speed");
	P::FunctionNode *second = access.alloc_node<P::FunctionNode>();
	access.complete_extents(second);
	second->identifier = identifier(access, "speed");
	klass->add_member(first);
	klass->add_member(second);
	// Adding a duplicate name neither fails nor replaces the first entry. Both stay in `members`,
	// while lookup by name now leads to the later one, the function.
	EXPECT_EQ(klass->members.size(), 2);
	EXPECT_TRUE(klass->has_member("speed"));
	EXPECT_EQ(klass->get_member("speed").node, second);
	EXPECT_EQ(utf8(klass->get_member("speed").get_type_name()), "function");

	P::EnumNode::Value key;
	key.identifier = identifier(access, "KEY");
	klass->add_member(key);
	const P::ClassNode::Member enum_member = klass->get_member("KEY");
	EXPECT_EQ(utf8(enum_member.get_type_name()), "enum value");
	// An enum value is stored by value and is not a node itself, so its identifier serves as the
	// source node.
	EXPECT_EQ(enum_member.get_source_node(), key.identifier);

	P::AnnotationNode *group = access.alloc_node<P::AnnotationNode>();
	access.complete_extents(group);
	group->export_info.name = "Motion";
	P::AnnotationNode *same_title = access.alloc_node<P::AnnotationNode>();
	access.complete_extents(same_title);
	same_title->export_info.name = "Motion";
	klass->add_member_group(group);
	klass->add_member_group(same_title);
	// The key includes the member's index, which keeps groups with equal titles apart. `speed`
	// twice and `KEY` fill 0 to 2, so the groups get 3 and 4.
	EXPECT_TRUE(klass->has_member("@group_3_Motion"));
	EXPECT_TRUE(klass->has_member("@group_4_Motion"));
	EXPECT_EQ(klass->get_member("@group_4_Motion").type, P::ClassNode::Member::GROUP);

	const char *const names[] = { "???", "class", "constant", "function", "signal", "variable", "enum", "enum value", "group", "" };
	// Kind 9 lies one past the last known kind, `group` at 8, and must give a name instead of
	// reading out of bounds.
	for (int kind = 0; kind <= 9; kind++) {
		P::ClassNode::Member member;
		member.type = P::ClassNode::Member::Type(kind);
		EXPECT_EQ(utf8(member.get_type_name()), names[kind]) << kind;
	}
	// Capturing starts after the loop, so the two errors counted below come from `get_source_node`
	// and `get_datatype`, one from each.
	ErrorCapture capture;
	P::ClassNode::Member unknown;
	unknown.type = P::ClassNode::Member::Type(9);
	EXPECT_EQ(unknown.get_source_node(), nullptr);
	EXPECT_EQ(unknown.get_datatype().kind, P::DataType::UNRESOLVED);
	EXPECT_EQ(capture.errors.size(), 2u);
}

TEST(QZScriptParserCore, BlockLocals) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	P::FunctionNode *function = access.alloc_node<P::FunctionNode>();
	access.complete_extents(function);
	P::SuiteNode *body = access.alloc_node<P::SuiteNode>();
	access.complete_extents(body);
	P::ParameterNode *parameter = access.alloc_node<P::ParameterNode>();
	access.complete_extents(parameter);
	parameter->identifier = identifier(access, "delta");
	body->add_local(parameter, function);

	P::SuiteNode *inner = body;
	// Builds three blocks, each inside the one before. `inner` ends up as the deepest, so a lookup
	// has to climb three `parent_block` links to reach `delta` in `body`.
	for (int depth = 0; depth < 3; depth++) {
		P::SuiteNode *block = access.alloc_node<P::SuiteNode>();
		access.complete_extents(block);
		block->parent_block = inner;
		inner = block;
	}
	EXPECT_TRUE(inner->has_local("delta"));
	EXPECT_EQ(inner->get_local("delta").type, P::SuiteNode::Local::PARAMETER);
	EXPECT_EQ(inner->get_local("delta").source, parameter);
	EXPECT_EQ(inner->get_local("delta").source_function, function);
	EXPECT_FALSE(inner->has_local("missing"));
	const P::SuiteNode::Local &missing = inner->get_local("missing");
	// A failed lookup returns a reference to the `empty` local of the outermost block, where the
	// climb ends. The result is valid to read but says nothing about whether the name exists, so
	// `has_local` is the test for that.
	EXPECT_EQ(&missing, &body->empty);
	EXPECT_EQ(utf8(missing.get_name()), "<undefined>");
	EXPECT_EQ(missing.get_datatype().kind, P::DataType::UNRESOLVED);

	// A later local of the same name is found; the earlier one keeps its place.
	P::SuiteNode::Local shadow;
	shadow.type = P::SuiteNode::Local::VARIABLE;
	shadow.name = "delta";
	inner->add_local(shadow);
	EXPECT_EQ(inner->get_local("delta").type, P::SuiteNode::Local::VARIABLE);
	EXPECT_EQ(body->get_local("delta").type, P::SuiteNode::Local::PARAMETER);

	const char *const names[] = { "<undefined>", "constant", "variable", "parameter", "for loop iterator", "pattern bind", "" };
	for (int kind = 0; kind <= 6; kind++) {
		P::SuiteNode::Local local;
		local.type = P::SuiteNode::Local::Type(kind);
		EXPECT_EQ(utf8(local.get_name()), names[kind]) << kind;
	}
}

TEST(QZScriptParserCore, FindAndOwnClasses) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	access.script_path() = "res://player.qz";
	P::ClassNode *head = access.alloc_node<P::ClassNode>();
	access.complete_extents(head);
	// No parse has run, so the head, the `outer` links and the qualified names are filled in by
	// hand as the lookups need them.
	access.head() = head;
	head->fqcn = "res://player.qz";
	P::ClassNode *inner = access.alloc_node<P::ClassNode>();
	access.complete_extents(inner);
	inner->identifier = identifier(access, "Inner");
	inner->outer = head;
	inner->fqcn = "res://player.qz::Inner";
	P::ClassNode *deeper = access.alloc_node<P::ClassNode>();
	access.complete_extents(deeper);
	deeper->identifier = identifier(access, "Deeper");
	deeper->outer = inner;
	deeper->fqcn = "res://player.qz::Inner::Deeper";
	P::FunctionNode *method = access.alloc_node<P::FunctionNode>();
	access.complete_extents(method);
	method->identifier = identifier(access, "run");
	head->add_member(inner);
	inner->add_member(deeper);
	inner->add_member(method);

	EXPECT_EQ(parser.find_class(""), head);
	// A name may start with the script path, leave out the path before "::", or start with a
	// member of the head class.
	EXPECT_EQ(parser.find_class("::Inner"), inner);
	EXPECT_EQ(parser.find_class("res://player.qz::Inner"), inner);
	EXPECT_EQ(parser.find_class("Inner::Deeper"), deeper);
	// `run` is a member of `Inner` but a function, so finding the name is not enough: each part
	// has to be a class.
	EXPECT_EQ(parser.find_class("Inner::run"), nullptr);
	EXPECT_EQ(parser.find_class("Nothing::Deeper"), nullptr);

	EXPECT_TRUE(parser.owns_class(head));
	EXPECT_TRUE(parser.owns_class(inner));
	EXPECT_TRUE(parser.owns_class(deeper));
	QZScriptParser other;
	QZScriptParserTestAccess other_access(other);
	P::ClassNode *stranger = other_access.alloc_node<P::ClassNode>();
	other_access.complete_extents(stranger);
	stranger->fqcn = "res://enemy.qz";
	EXPECT_FALSE(parser.owns_class(stranger));

	// The head has no identifier and so no global name. `named` has an identifier and no outer
	// class, so it gets one, while `inner` has both and gets none.
	EXPECT_EQ(head->get_global_name(), StringName());
	P::ClassNode *named = access.alloc_node<P::ClassNode>();
	access.complete_extents(named);
	named->identifier = identifier(access, "Player");
	EXPECT_EQ(named->get_global_name(), StringName("Player"));
	EXPECT_EQ(inner->get_global_name(), StringName());
}

TEST(QZScriptParserCore, BuiltinTypeNames) {
	EXPECT_EQ(QZScriptParser::get_builtin_type("int"), Variant::INT);
	EXPECT_EQ(QZScriptParser::get_builtin_type("String"), Variant::STRING);
	EXPECT_EQ(QZScriptParser::get_builtin_type("PackedVector4Array"), Variant::PACKED_VECTOR4_ARRAY);
	// `VARIANT_MAX` is the answer for an unknown name. `Object` and `Nil` give it too, although
	// Variant has kinds for both, so callers must handle them separately.
	EXPECT_EQ(QZScriptParser::get_builtin_type("Object"), Variant::VARIANT_MAX);
	EXPECT_EQ(QZScriptParser::get_builtin_type("Nil"), Variant::VARIANT_MAX);
	// Drops the lookup table, and the next call must build it again, so releasing it is not final.
	QZScriptParser::release_static_tables();
	EXPECT_EQ(QZScriptParser::get_builtin_type("float"), Variant::FLOAT);
	List<MethodInfo> annotations;
	QZScriptParser::get_annotation_list(&annotations);
	EXPECT_FALSE(QZScriptParser::annotation_exists("@nothing"));
}

TEST(QZScriptParserCore, DependedParsersAreAskedOnce) {
	// Static, so the lambda can use it without a capture. It keeps its value between runs, hence
	// the reset on the next line.
	static int asked = 0;
	asked = 0;
	QZScriptParser::set_dependency_parser_source([](const String &p_path, const String &) -> Ref<RefCounted> {
		asked++;
		if (p_path == "res://missing.qz") {
			return Ref<RefCounted>();
		}
		return Ref<RefCounted>(memnew(RefCounted));
	});
	{
		QZScriptParser parser;
		const Ref<RefCounted> first = parser.get_depended_parser_for("res://a.qz");
		const Ref<RefCounted> second = parser.get_depended_parser_for("res://a.qz");
		EXPECT_TRUE(first.is_valid());
		// The second request returns the same object from the parser's own store, so the source
		// has been asked only once.
		EXPECT_EQ(first, second);
		EXPECT_EQ(asked, 1);
		EXPECT_TRUE(parser.get_depended_parser_for("res://missing.qz").is_null());
		EXPECT_TRUE(parser.get_depended_parser_for("res://missing.qz").is_null());
		// One call for `a.qz` plus two for the missing path. A null answer is not stored, so each
		// new request asks again, and only `a.qz` is listed among the depended parsers.
		EXPECT_EQ(asked, 3);
		EXPECT_EQ(parser.get_depended_parsers().size(), 1u);
	}
	// The source is static and shared by all parsers, so it must be removed or later tests would
	// still call this lambda.
	QZScriptParser::set_dependency_parser_source(nullptr);
}

TEST(QZScriptParserCore, AnnotationsWithoutTarget) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	P::AnnotationNode *first = access.alloc_node<P::AnnotationNode>();
	first->name = "@onready";
	// No tokens were read, so the line is set by hand, after `alloc_node` has filled in its own
	// position.
	first->start_line = 3;
	access.complete_extents(first);
	P::AnnotationNode *second = access.alloc_node<P::AnnotationNode>();
	second->name = "@export";
	second->start_line = 4;
	access.complete_extents(second);
	access.annotation_stack().push_back(first);
	access.annotation_stack().push_back(second);
	// Reports the annotations in the order they were pushed, each at its own line, and then
	// empties the stack so that they cannot attach to a later declaration.
	access.clear_unused_annotations();
	EXPECT_EQ(messages(parser), (std::vector<std::string>{
										"Annotation \"@onready\" does not precede a valid target, so it will have no effect.",
										"Annotation \"@export\" does not precede a valid target, so it will have no effect.",
								}));
	EXPECT_EQ(parser.get_errors().back()->get().start_line, 4);
	EXPECT_TRUE(access.annotation_stack().is_empty());
}
