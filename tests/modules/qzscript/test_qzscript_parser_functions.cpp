// QZScript functions, signatures, parameters, signals and lambdas: the trees, the messages of
// the signature checks, bodyless declarations, and lambdas inside and outside brackets with
// their own line structure.
#include "modules/qzscript/qzscript_parser.h"

#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_test_support.h"
#include "tests/modules/qzscript/qzscript_tree_printer.h"

#include <gtest/gtest.h>

using namespace qzscript_test;
using P = QZScriptParser;

namespace {

// Holds copies as text, since the nodes are gone once the helper's parser is destroyed.
struct Result {
	std::string tree;
	std::vector<std::string> errors;
};

// Parses a declaration that starts with "func" (p_signal false) or "signal" (p_signal true).
Result parse_declaration(const char *p_source, bool p_signal = false, bool p_static = false) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	text.set_source_code(p_source);
	access.start(&text);
	// parse_function and parse_signal expect the keyword to be consumed already, so they begin at
	// the name.
	access.advance(); // "func" or "signal"
	access.push_multiline(false);
	Result result;
	if (p_signal) {
		const P::SignalNode *signal = access.parse_signal();
		if (signal) {
			result.tree = "signal " + print_expression(signal->identifier) + "(";
			for (int i = 0; i < signal->parameters.size(); i++) {
				result.tree += (i ? ", " : "") + print_parameter(signal->parameters[i]);
			}
			result.tree += ")";
		} else {
			result.tree = "<none>";
		}
	} else {
		result.tree = print_function(access.parse_function(p_static));
	}
	result.errors = messages(parser);
	// Checked for every source, valid or not: no node may be left unfinished, and only the
	// multiline level pushed above may remain. A parse that returns early from an open bracket
	// would show up here.
	EXPECT_EQ(access.nodes_in_progress(), 0) << p_source;
	EXPECT_EQ(access.multiline_depth(), 1) << p_source;
	access.pop_multiline();
	access.stop();
	return result;
}

// Parses the lines as the body of a function. Each gets one tab, so a line that already starts
// with a tab lands one level deeper, which is how the cases write nested blocks.
Result parse_body(const std::vector<std::string> &p_lines, bool p_static = false) {
	std::string source = "body:\n";
	for (const std::string &line : p_lines) {
		source += "\t" + line + "\n";
	}
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	text.set_source_code(String::parse_utf8(source.c_str()));
	// The suite is parsed as if inside this function. Its static flag matters to lambdas, which
	// take it over from the function around them.
	P::FunctionNode function;
	function.is_static = p_static;
	access.current_function() = &function;
	access.start(&text);
	// Two steps pass "body" and ":", leaving the parser at the line break before the indented
	// block, where a suite begins after a header.
	access.advance();
	access.advance();
	access.push_multiline(false);
	Result result;
	result.tree = print_suite(access.parse_suite("function declaration"));
	result.errors = messages(parser);
	EXPECT_EQ(access.nodes_in_progress(), 0);
	EXPECT_EQ(access.multiline_depth(), 1);
	access.pop_multiline();
	access.stop();
	// The function is a local destroyed before the parser, so the pointer to it is cleared first.
	access.current_function() = nullptr;
	return result;
}

} // namespace

TEST(QZScriptParserFunctions, Declarations) {
	struct DeclarationCase {
		const char *source;
		const char *tree;
		std::vector<std::string> errors;
	};
	// A parameter that breaks a rule is reported and left out of the tree, but the body is still
	// parsed: "func f(a, a): pass" prints one a and {pass}. If the parameter list never reaches
	// its ")", no ":" is found either, the declaration counts as bodyless, and the leftover token
	// causes the last message, as in "func f(1): pass" with its "Literal".
	const DeclarationCase cases[] = {
		{ "func f(a, b: int = 1, c := 2, ...rest) -> void:\n\treturn\n", "func f(a, b: int = 1, c := 2, ...rest) -> void {return}", {} },
		{ "func f(a,\n      b,):\n\tpass\n", "func f(a, b) {pass}", {} },
		{ "func f(): pass\n", "func f() {pass}", {} },
		{ "func f()\n", "func f() {}", {} },
		{ "func f() -> Array[int]\n", "func f() -> Array[int] {}", {} },
		{ "func (): pass\n", "<none>", { "Expected function name after \"func\"." } },
		// A ")" without "(" is the tokenizer's error; without the ":" the declaration is bodyless.
		{ "func f a): pass\n", "func f(a) {}", { "Expected opening \"(\" after function name.", "Closing \")\" doesn't have an opening counterpart.", "Expected closing \")\" after function parameters.", "Expected end of statement after bodyless function declaration, found \"pass\" instead." } },
		{ "func f(a: pass\n", "func f(a) {}", { "Expected closing \")\" after function parameters.", "Expected end of statement after bodyless function declaration, found \"pass\" instead." } },
		{ "func f(a = 1, b): pass\n", "func f(a = 1) {pass}", { "Cannot have mandatory parameters after optional parameters." } },
		{ "func f(a, a): pass\n", "func f(a) {pass}", { "Parameter with name \"a\" was already declared for this function." } },
		{ "func f(...r, a): pass\n", "func f(...r) {pass}", { "Cannot have parameters after the rest parameter." } },
		{ "func f(...r = 1): pass\n", "func f() {pass}", { "The rest parameter cannot have a default value." } },
		{ "func f(1): pass\n", "func f() {}", { "Expected parameter name.", "Expected closing \")\" after function parameters.", "Expected end of statement after bodyless function declaration, found \"Literal\" instead." } },
		{ "func f() -> : pass\n", "func f() {pass}", { "Expected return type or \"void\" after \"->\"." } },
		{ "func _static_init(a): pass\n", "func _static_init(a) {pass}", { "Static constructor must be declared static.", "Static constructor cannot have parameters." } },
	};
	for (const DeclarationCase &c : cases) {
		const Result result = parse_declaration(c.source);
		EXPECT_EQ(result.tree, c.tree) << c.source;
		EXPECT_EQ(result.errors, c.errors) << c.source;
	}
	// The same name passes once it is static and has no parameters, the two conditions that the
	// last row of the table breaks.
	EXPECT_EQ(parse_declaration("func _static_init(): pass\n", false, true).tree, "static func _static_init() {pass}");
	EXPECT_TRUE(parse_declaration("func _static_init(): pass\n", false, true).errors.empty());
}

TEST(QZScriptParserFunctions, ParametersAreLocalsOfTheBody) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	text.set_source_code("func f(a, ...more):\n\treturn a + more\n");
	access.start(&text);
	access.advance();
	access.push_multiline(false);
	const P::FunctionNode *function = access.parse_function(false);
	ASSERT_NE(function, nullptr);
	// The rest parameter is a local of the body just like a, although it is stored in
	// rest_parameter and not in the parameters list.
	EXPECT_TRUE(function->body->has_local("a"));
	EXPECT_TRUE(function->body->has_local("more"));
	EXPECT_EQ(function->body->get_local("a").type, P::SuiteNode::Local::PARAMETER);
	EXPECT_EQ(function->body->get_local("a").source_function, function);
	// Each name occurs once in "return a + more", so each count must be exactly one. The uses are
	// counted during the parse itself, with no later pass.
	EXPECT_EQ(function->parameters[0]->usages, 1);
	EXPECT_EQ(function->rest_parameter->usages, 1);
	EXPECT_EQ(function->body->parent_function, function);
	EXPECT_EQ(function->start_line, 1);
	EXPECT_EQ(function->end_line, 2);
	access.pop_multiline();
	access.stop();
}

TEST(QZScriptParserFunctions, Signals) {
	struct SignalCase {
		const char *source;
		const char *tree;
		std::vector<std::string> errors;
	};
	// A default value is reported but stays in the tree, while a duplicate parameter is dropped.
	// "signal hit(1)" shows how one bad token produces four messages: from the parameter, from the
	// signal's parameter list, from the unclosed parenthesis, and from the statement end that
	// finds the 1 still unread.
	const SignalCase cases[] = {
		{ "signal hit\n", "signal hit()", {} },
		{ "signal hit(damage: int, source)\n", "signal hit(damage: int, source)", {} },
		{ "signal hit(a,\n\tb,)\n", "signal hit(a, b)", {} },
		{ "signal hit(a = 1)\n", "signal hit(a = 1)", { "Signal parameters cannot have a default value." } },
		{ "signal hit(a, a)\n", "signal hit(a)", { "Parameter with name \"a\" was already declared for this signal." } },
		{ "signal hit(1)\n", "signal hit()", { "Expected parameter name.", "Expected signal parameter name.", "Expected closing \")\" after signal parameters.", "Expected end of statement after signal declaration, found \"Literal\" instead." } },
		{ "signal\n", "<none>", { "Expected signal name after \"signal\"." } },
	};
	for (const SignalCase &c : cases) {
		const Result result = parse_declaration(c.source, true);
		EXPECT_EQ(result.tree, c.tree) << c.source;
		EXPECT_EQ(result.errors, c.errors) << c.source;
	}
}

TEST(QZScriptParserFunctions, Lambdas) {
	struct LambdaCase {
		// One source per case, split into lines, because parse_body adds the outer indentation to
		// each.
		std::vector<std::string> lines;
		const char *tree;
		std::vector<std::string> errors;
	};
	// In the multi-line call, the body lines are indented deeper than the line starting with ",
	// 2)". The return to the outer indentation ends the lambda's block, and the call then
	// continues with its next argument. In the last row the enclosing loop does not count inside
	// the lambda, so "break" is reported, yet it stays in the tree.
	const LambdaCase cases[] = {
		{ { "var f = func(x): return x * 2", "f(1)" }, "{var f = func(x) {return (x * 2)}; f(1)}", {} },
		{ { "var f = func named(x):", "\treturn x", "f(1)" }, "{var f = func named(x) {return x}; f(1)}", {} },
		// Inside brackets: a one-line body ends at the next "," or closing bracket.
		{ { "g(func(): pass, 2)" }, "{g(func() {pass}, 2)}", {} },
		{ { "var a = [func(): return 1, func(): return 2]" }, "{var a = [func() {return 1}, func() {return 2}]}", {} },
		// An indented body inside the call's parentheses, then the remaining arguments.
		{ { "g(func(x):", "\t\tvar y = x", "\t\treturn y", ", 2)", "h()" }, "{g(func(x) {var y = x; return y}, 2); h()}", {} },
		{ { "var f = func x: pass" }, "{var f = func x() {pass}}", { "Expected opening \"(\" after lambda name.", "Expected parameter name.", "Expected closing \")\" after lambda parameters." } },
		{ { "var f = func: pass" }, "{var f = func() {pass}}", { "Expected opening \"(\" after \"func\".", "Expected parameter name.", "Expected closing \")\" after lambda parameters." } },
		{ { "var f = func() pass" }, "{var f = func() {pass}}", { "Expected \":\" after lambda declaration." } },
		{ { "for i in a:", "\tvar f = func(): break" }, "{for i in a {var f = func() {break}}}", { "Cannot use \"break\" outside of a loop." } },
	};
	for (const LambdaCase &c : cases) {
		const Result result = parse_body(c.lines);
		EXPECT_EQ(result.tree, c.tree) << c.lines[0];
		EXPECT_EQ(result.errors, c.errors) << c.lines[0];
	}
	// The lambda has no "static" of its own and becomes static because the function around it is.
	EXPECT_EQ(parse_body({ "var f = func(): pass" }, true).tree, "{var f = static func() {pass}}");
}

TEST(QZScriptParserFunctions, LambdaBodiesSeeTheEnclosingLocals) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	text.set_source_code("func f(a):\n\tvar g = func(): return a\n");
	access.start(&text);
	access.advance();
	access.push_multiline(false);
	const P::FunctionNode *function = access.parse_function(false);
	ASSERT_NE(function, nullptr);
	const P::VariableNode *g = static_cast<const P::VariableNode *>(function->body->statements[0]);
	const P::LambdaNode *lambda = static_cast<const P::LambdaNode *>(g->initializer);
	// The initializer must be confirmed as a lambda before its own members are read through the
	// cast pointer.
	ASSERT_EQ(lambda->type, P::Node::LAMBDA);
	EXPECT_EQ(lambda->parent_function, function);
	// The links run both ways: the lambda holds its function, and that function points back to the
	// lambda.
	EXPECT_EQ(lambda->function->source_lambda, lambda);
	const P::ReturnNode *ret = static_cast<const P::ReturnNode *>(lambda->function->body->statements[0]);
	const P::IdentifierNode *a = static_cast<const P::IdentifierNode *>(ret->return_value);
	EXPECT_EQ(a->source, P::IdentifierNode::FUNCTION_PARAMETER);
	// The use of a sits in the lambda, but its source is f, the function that declares the
	// parameter. Comparing the two functions is how a captured name can be told from one of the
	// lambda's own.
	EXPECT_EQ(a->source_function, function);
	// The lambda's body has f's body as its parent block, which places the enclosing locals within
	// its scope.
	EXPECT_EQ(lambda->function->body->parent_block, function->body);
	access.pop_multiline();
	access.stop();
}
