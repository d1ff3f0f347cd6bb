// QZScript expressions: precedence and associativity against Python's own parser where the two
// languages agree, tables where they differ on purpose, the operand and operator handlers with
// their error messages, type specifiers, node extents, the nesting limit, and the same trees
// from source text and from the binary token stream.
#include "modules/qzscript/qzscript_parser.h"

#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_test_support.h"
#include "tests/modules/qzscript/qzscript_tree_printer.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace qzscript_test;
using P = QZScriptParser;

namespace {

// Only copied text is kept here, because the nodes die with the parser inside parse_one and no
// pointer to them may leave it.
struct ParsedExpression {
	std::string tree;
	std::vector<std::string> errors;
};

// Parses one expression the way an expression statement (p_can_assign) or any other place does,
// from source text or from the stream the writer makes of it.
ParsedExpression parse_one(const String &p_source, bool p_can_assign = false, bool p_from_stream = false, P::ExpressionNode **r_node = nullptr) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	QZScriptTokenizerBuffer stream;
	// Both tokenizers are locals and start() takes a pointer, so the chosen one has to stay alive
	// until stop(). Text is the default, and the stream replaces it only when asked for.
	QZScriptTokenizer *tokenizer = &text;
	if (p_from_stream) {
		// set_stream_services is static, so this decoder stays in place after the call returns.
		// SameTreesFromTheStream puts empty services back when it is done.
		QZScriptStreamServices services;
		services.decode_value = decode_test_constant;
		QZScriptTokenizerBuffer::set_stream_services(services);
		// A function that returns a value cannot use ASSERT_*, so a refused buffer marks the test
		// as failed and the parse still runs.
		EXPECT_EQ(stream.set_code_buffer(to_vector(write_stream(p_source))), OK);
		tokenizer = &stream;
	} else {
		text.set_source_code(p_source);
	}
	access.start(tokenizer);
	// The outermost level starts with multiline off, as it would for a statement. Brackets push
	// their own level during the parse, and the pop below undoes only this push.
	access.push_multiline(false);
	P::ExpressionNode *node = access.parse_expression(p_can_assign);
	ParsedExpression result;
	// The tree and the messages must be turned into strings before this function returns, while
	// the parser that holds them still exists.
	result.tree = print_expression(node);
	for (const P::ParserError &error : parser.get_errors()) {
		result.errors.push_back(utf8(error.message));
	}
	if (r_node) {
		*r_node = nullptr; // The parser dies here; extents are checked through parse_with_extents.
	}
	access.pop_multiline();
	access.stop();
	return result;
}

struct ExpressionCase {
	const char *source;
	const char *tree;
	// Compared as a whole list, so the order and the number of messages count. An empty list
	// requires that the source parses without any error.
	std::vector<std::string> errors;
};

// Each row gets a parser of its own through parse_one, so errors from one row cannot reach the
// next. EXPECT lets the remaining rows run after a failure, and the source text names the row.
void expect_cases(const std::vector<ExpressionCase> &p_cases, bool p_can_assign = false) {
	for (const ExpressionCase &c : p_cases) {
		const ParsedExpression parsed = parse_one(c.source, p_can_assign);
		EXPECT_EQ(parsed.tree, c.tree) << c.source;
		EXPECT_EQ(parsed.errors, c.errors) << c.source;
	}
}

} // namespace

TEST(QZScriptParserExpressions, PrecedenceAgainstPython) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/qzscript/precedence_oracle.txt");
	ASSERT_TRUE(file.good());
	std::string source;
	std::string expected;
	int count = 0;
	// The data file alternates a source line and the tree expected for it. If a last source has no
	// tree after it, the second getline fails and that line is not tested.
	while (std::getline(file, source) && std::getline(file, expected)) {
		const ParsedExpression parsed = parse_one(String::parse_utf8(source.c_str()));
		EXPECT_EQ(parsed.tree, expected) << source;
		EXPECT_TRUE(parsed.errors.empty()) << source;
		count++;
	}
	// Without the exact count, an emptied or shortened data file would let the loop end early and
	// the test still pass.
	EXPECT_EQ(count, 400);
}

TEST(QZScriptParserExpressions, WhereTheLanguageDiffersFromPython) {
	// The printed trees put parentheses around every operator, so the grouping can be read
	// directly. For example, "a + b is C" gives (a + (b is C)) while "a + b as int" gives ((a + b)
	// as int): "is" binds tighter than "+" and "as" binds looser.
	expect_cases({
			// "**" groups from the left, a unary sign before a power negates the whole power.
			{ "a ** b ** c", "((a ** b) ** c)", {} },
			{ "-a ** b", "(- (a ** b))", {} },
			{ "-a * b", "((- a) * b)", {} },
			// Comparisons do not chain: each one is a two-operand operator.
			{ "a < b < c", "((a < b) < c)", {} },
			{ "a == b != c", "((a == b) != c)", {} },
			// "not" may stand where Python refuses it, and reaches over comparisons and "in".
			{ "a * not b", "(a * (not b))", {} },
			{ "not a in b", "(not (a in b))", {} },
			{ "a not in b", "(not (a in b))", {} },
			{ "a and not b == c", "(a and (not (b == c)))", {} },
			{ "!a || b && c", "((not a) or (b and c))", {} },
			// "is", "as" and "await".
			{ "a is B", "(a is B)", {} },
			{ "a is not B", "(not (a is B))", {} },
			{ "a + b is C", "(a + (b is C))", {} },
			{ "a + b as int", "((a + b) as int)", {} },
			{ "a as Array[int]", "(a as Array[int])", {} },
			{ "await a.b(c)", "(await a.b(c))", {} },
			{ "a if b else c if d else e", "(a if b else (c if d else e))", {} },
			{ "a if b if c else d else e", "(a if (b if c else d) else e)", {} },
	});
}

TEST(QZScriptParserExpressions, Operands) {
	// Many rows pin recovery as well as messages. In a dictionary the first separator fixes the
	// style for the rest: "{a: 1, b = 2}" reports the "=" but stores b in the ":" style, and "{a =
	// 1, b: 2}" does the reverse. With no separator at all, "{a 1}" reports twice and still keeps
	// 1 as the value of a. A malformed "$" path, by contrast, yields no node at all.
	expect_cases({
			{ "[1, 2.5, 'x',]", "[1, 2.5, 'x']", {} },
			{ "[]", "[]", {} },
			{ "{}", "{}", {} },
			{ "{'a': 1, b: [2],}", "{'a': 1, b: [2]}", {} },
			{ "{a = 1, 'b' = 2}", "{a = 1, 'b' = 2}", {} },
			{ "{a: 1, b = 2}", "{a: 1, b: 2}", { "Expected \":\" after dictionary key. Mixing dictionary styles is not allowed." } },
			{ "{a = 1, b: 2}", "{a = 1, b = 2}", { "Expected \"=\" after dictionary key. Mixing dictionary styles is not allowed." } },
			{ "{1 = 2, f() = 3}", "{1 = 2, f() = 3}", { "Expected identifier or string as Lua-style dictionary key (e.g \"{ key = value }\").", "Expected identifier or string as Lua-style dictionary key (e.g \"{ key = value }\")." } },
			{ "{a: }", "{a: null}", { "Expected expression as dictionary value." } },
			{ "{a 1}", "{a: 1}", { "Expected \":\" or \"=\" after dictionary key.", "Expected \":\" after dictionary key." } },
			{ "{a: 1", "{a: 1}", { "Expected closing \"}\" after dictionary elements." } },
			{ "$A/B", "$A/B", {} },
			{ "%Unique", "%Unique", {} },
			{ "$/root/A", "$/root/A", {} },
			{ "$\"A/B:c\"", "$A/B:c", {} },
			{ "$%A/B", "$%A/B", {} },
			{ "$A/%B", "$A/%B", {} },
			{ "$class/if", "$class/if", {} },
			{ "$1", "<none>", { "Expected node path as string or identifier after \"$\"." } },
			{ "$A%B", "<none>", { "\"%\" is only valid in the beginning of a node name (either after \"$\" or after \"/\")" } },
			{ "$A//B", "<none>", { "\"/\" is only valid at the beginning of the path or after a node name." } },
			{ "$A/(", "<none>", { "Unexpected \"(\" in node path." } },
			{ "preload('res://a.png')", "preload('res://a.png')", {} },
			{ "preload('res://a.png',)", "preload('res://a.png')", {} },
			{ "preload 'res://a.png'", "preload('res://a.png')", { "Expected \"(\" after \"preload\".", "Expected \")\" after preload path." } },
			{ "preload()", "preload(<none>)", { "Expected resource path after \"(\"." } },
			{ "(a + b) * c", "((a + b) * c)", {} },
			{ "()", "<none>", { "Expected grouping expression." } },
			{ "(a", "a", { "Expected closing \")\" after grouping expression." } },
			{ "yield", "<none>", { "\"yield\" was removed in Zunar 4. Use \"await\" instead." } },
			{ "self.a", "self.a", {} },
			{ "match + when + PI + NAN", "(((match + when) + PI) + NAN)", {} },
			{ "a.class.if", "a.class.if", {} },
			{ "a.", "a[<none>]", { "Expected identifier after \".\" for attribute access." } },
	});
}

TEST(QZScriptParserExpressions, Operators) {
	expect_cases({
			{ "a ? b : c", "a", { "Unexpected \"?\" in source. If you want a ternary operator, use \"truthy_value if true_condition else falsy_value\"." } },
			{ "a as void", "a", { "\"void\" is only allowed for a function return type.", "Expected type specifier after \"as\"." } },
			{ "a is not", "(not (a is <none>))", { "Expected type specifier after \"is not\"." } },
			{ "a is", "(a is <none>)", { "Expected type specifier after \"is\"." } },
			{ "-", "(- <none>)", { "Expected expression after \"-\" operator." } },
			{ "+", "(+ <none>)", { "Expected expression after \"+\" operator." } },
			{ "~", "(~ <none>)", { "Expected expression after \"~\" operator." } },
			{ "not", "(not <none>)", { "Expected expression after \"not\" operator." } },
			{ "!", "(not <none>)", { "Expected expression after \"!\" operator." } },
			{ "a +", "(a + <none>)", { "Expected expression after \"+\" operator." } },
			{ "a not b", "(not <none>)", { "Expected \"in\" after \"not\" in content-test operator." } },
			{ "a if b", "(a if b else <none>)", { "Expected \"else\" after ternary operator condition.", "Expected expression after \"else\"." } },
			{ "a if else b", "(a if <none> else b)", { "Expected expression as ternary condition after \"if\"." } },
			{ "a[]", "a[<none>]", { "Expected expression after \"[\"." } },
			{ "a[b", "a[b]", { "Expected \"]\" after subscription index." } },
			{ "a[\n1\n]", "a[1]", {} },
			{ "f(a, b,)", "f(a, b)", {} },
			{ "f(a b)", "f(a)", { "Expected closing \")\" after call arguments." } },
			{ "f(,)", "f()", { "Expected expression as the function argument." } },
			{ "a[0](1)", "a[0](1)", { "Cannot call on an expression. Use \".call()\" if it's a Callable." } },
			{ "super.f(1)", "super.f(1)", {} },
			{ "super", "<none>", { "Expected \".\" or \"(\" after \"super\".", "Expected function name after \".\"." } },
			{ "super(1)", "<none>", { "Cannot use implicit \"super\" call outside of a function." } },
			{ "(a = 1)", "1", { "Assignment is not allowed inside an expression." } },
			{ "f(a = 1)", "f(1)", { "Assignment is not allowed inside an expression." } },
			{ "a[b = 1]", "a[1]", { "Assignment is not allowed inside an expression." } },
	});
}

TEST(QZScriptParserExpressions, Assignments) {
	// Passing true permits an assignment only at the outermost level. In "a = b = c" the right
	// side is parsed as an ordinary expression, so the second "=" is reported and yields c,
	// leaving (a = c). An invalid target drops the assignment altogether: "a + b = c" leaves just
	// c.
	expect_cases(
			{
					{ "a = b", "(a = b)", {} },
					{ "a.b[c] += 1", "(a.b[c] += 1)", {} },
					{ "a **= 2", "(a **= 2)", {} },
					// The inner "=" reports and gives its right side as the value of the outer one.
					{ "a = b = c", "(a = c)", { "Assignment is not allowed inside an expression." } },
					{ "a + b = c", "c", { "Only identifier, attribute access, and subscription access can be used as assignment target." } },
					{ "a =", "(a = <none>)", { "Expected an expression after \"=\"." } },
			},
			true);

	// The operation codes do not appear in the printed tree, so this part keeps its own parser
	// alive and reads the node directly.
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	text.set_source_code("a <<= b");
	access.start(&text);
	access.push_multiline(false);
	const P::ExpressionNode *node = access.parse_expression(true);
	ASSERT_NE(node, nullptr);
	// The type has to be confirmed before the static_cast below, which checks nothing itself.
	ASSERT_EQ(node->type, P::Node::ASSIGNMENT);
	const P::AssignmentNode *assignment = static_cast<const P::AssignmentNode *>(node);
	EXPECT_EQ(assignment->operation, P::AssignmentNode::OP_BIT_SHIFT_LEFT);
	// A compound assignment carries two codes: the kind of assignment, and the Variant operator
	// that combines a and b, here a shift to the left.
	EXPECT_EQ(assignment->variant_op, Variant::OP_SHIFT_LEFT);
	access.pop_multiline();
	access.stop();
}

TEST(QZScriptParserExpressions, TypeSpecifiers) {
	// These rows call parse_type_specifier directly, without an "as" or "is" in front, so only its
	// own messages show up. That is why "1" gives no type and no error: the complaint about a
	// missing type belongs to the caller, as with the second message for "a as void".
	struct TypeCase {
		const char *source;
		bool allow_void;
		const char *type;
		std::vector<std::string> errors;
	};
	const TypeCase cases[] = {
		{ "int", false, "int", {} },
		{ "A.B.C", false, "A.B.C", {} },
		{ "A.", false, "A", { "Expected inner type name after \".\"." } },
		{ "Array[int]", false, "Array[int]", {} },
		{ "Dictionary[String, Node]", false, "Dictionary[String, Node]", {} },
		{ "Array[Array[int]]", false, "Array", { "Nested typed collections are not supported." } },
		{ "Array[]", false, "<none>", { "Expected type for collection after \"[\"." } },
		{ "Dictionary[int, ]", false, "<none>", { "Expected type for collection after \",\"." } },
		{ "Array[int", false, "Array[int]", { "Expected closing \"]\" after collection type." } },
		{ "void", true, "void", {} },
		{ "void", false, "<none>", { "\"void\" is only allowed for a function return type." } },
		{ "1", false, "<none>", {} },
	};
	for (const TypeCase &c : cases) {
		QZScriptParser parser;
		QZScriptParserTestAccess access(parser);
		QZScriptTokenizerText text;
		text.set_source_code(c.source);
		access.start(&text);
		access.push_multiline(false);
		const std::string type = print_type(access.parse_type_specifier(c.allow_void));
		std::vector<std::string> errors;
		for (const P::ParserError &error : parser.get_errors()) {
			errors.push_back(utf8(error.message));
		}
		EXPECT_EQ(type, c.type) << c.source;
		EXPECT_EQ(errors, c.errors) << c.source;
		// Every node that was begun must also have been completed, including on the rows that end
		// in an error.
		EXPECT_EQ(access.nodes_in_progress(), 0) << c.source;
		access.pop_multiline();
		access.stop();
	}
}

TEST(QZScriptParserExpressions, ExtentsAndLocals) {
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	text.set_source_code("x + f(y,\n  [z])\n");
	// A scope built by hand, holding y as a parameter, takes the place of an enclosing function
	// body. Neither x, f nor z is declared in it.
	P::SuiteNode suite;
	P::ParameterNode parameter;
	P::IdentifierNode parameter_name;
	parameter_name.name = "y";
	parameter.identifier = &parameter_name;
	suite.add_local(&parameter, nullptr);
	access.current_suite() = &suite;
	access.start(&text);
	access.push_multiline(false);
	P::ExpressionNode *node = access.parse_expression(false);
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(print_expression(node), "(x + f(y, [z]))");
	EXPECT_EQ(node->start_line, 1);
	EXPECT_EQ(node->start_column, 1);
	EXPECT_EQ(node->end_line, 2);
	EXPECT_EQ(node->end_column, 7);
	const P::CallNode *call = static_cast<const P::CallNode *>(static_cast<P::BinaryOpNode *>(node)->right_operand);
	EXPECT_EQ(call->start_column, 5);
	const P::IdentifierNode *argument = static_cast<const P::IdentifierNode *>(call->arguments[0]);
	// The name is resolved while parsing: y is found in the current suite, linked to its
	// parameter, and counted as one use.
	EXPECT_EQ(argument->source, P::IdentifierNode::FUNCTION_PARAMETER);
	EXPECT_EQ(argument->declaration, &parameter);
	EXPECT_EQ(argument->suite, &suite);
	EXPECT_EQ(parameter.usages, 1);
	EXPECT_EQ(access.nodes_in_progress(), 0);
	// Only the push made by this test is left, so the call's parentheses and the array's brackets
	// have each restored the level they changed.
	EXPECT_EQ(access.multiline_depth(), 1);
	access.pop_multiline();
	access.stop();
	// The suite is a local declared after the parser and is destroyed first, so the parser must
	// not be left pointing at it.
	access.current_suite() = nullptr;
}

TEST(QZScriptParserExpressions, NestingLimit) {
	// Five times the limit of 200. Only the first message is compared, since others may follow
	// while the parse unwinds, and the list must be known to be non-empty before it is indexed.
	std::string deep;
	for (int i = 0; i < 1000; i++) {
		deep += "(";
	}
	deep += "a";
	for (int i = 0; i < 1000; i++) {
		deep += ")";
	}
	const ParsedExpression parsed = parse_one(String(deep.c_str()));
	ASSERT_FALSE(parsed.errors.empty());
	EXPECT_EQ(parsed.errors[0], "Nesting is too deep: at most 200 levels of expressions, brackets, blocks and types are allowed.");

	std::string unary;
	// Each sign takes the next one as its operand, so without a limit this input would nest 100000
	// operands deep.
	for (int i = 0; i < 100000; i++) {
		unary += "-";
	}
	const ParsedExpression signs = parse_one(String((unary + "a").c_str()));
	ASSERT_FALSE(signs.errors.empty());
	EXPECT_EQ(signs.errors[0], "Nesting is too deep: at most 200 levels of expressions, brackets, blocks and types are allowed.");

	// Operator chains put each result one level deeper in the tree: they count as nesting too.
	std::string chain = "a";
	for (int i = 0; i < 100000; i++) {
		chain += " + a";
	}
	const ParsedExpression chained = parse_one(String(chain.c_str()));
	ASSERT_FALSE(chained.errors.empty());
	EXPECT_EQ(chained.errors[0], "Nesting is too deep: at most 200 levels of expressions, brackets, blocks and types are allowed.");
	// Every " + a" adds six characters to the printed tree, counting its parentheses. About 200
	// levels make roughly 1200 characters, whereas the full chain would need some 600000, so this
	// shows that building stopped near the limit.
	EXPECT_LT(chained.tree.size(), 2000u);

	std::string nested_type = "a as ";
	// The brackets are never closed, so this checks only that deep type nesting ends with some
	// error and returns. The wording is not fixed here.
	for (int i = 0; i < 1000; i++) {
		nested_type += "Array[";
	}
	const ParsedExpression types = parse_one(String(nested_type.c_str()));
	ASSERT_FALSE(types.errors.empty());

	// 150 levels stay within the limit.
	std::string allowed;
	for (int i = 0; i < 150; i++) {
		allowed += "(";
	}
	allowed += "a";
	for (int i = 0; i < 150; i++) {
		allowed += ")";
	}
	EXPECT_TRUE(parse_one(String(allowed.c_str())).errors.empty());
}

TEST(QZScriptParserExpressions, SameTreesFromTheStream) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/qzscript/precedence_oracle.txt");
	std::string source;
	std::string expected;
	int compared = 0;
	// The expected tree is read only to step over it, because the text parse is the reference
	// here. The first 100 pairs are enough for the comparison.
	while (std::getline(file, source) && std::getline(file, expected) && compared < 100) {
		const ParsedExpression from_text = parse_one(String::parse_utf8(source.c_str()));
		const ParsedExpression from_stream = parse_one(String::parse_utf8(source.c_str()), false, true);
		EXPECT_EQ(from_stream.tree, from_text.tree) << source;
		EXPECT_EQ(from_stream.errors, from_text.errors) << source;
		compared++;
	}
	// These add forms with their own token handling: node paths, preload, "is not" with a typed
	// collection, and keywords used as names. Two rows are wrong on purpose, so the messages must
	// match as well as the trees.
	for (const char *source : { "{a = 1, 'b': 2}", "$A/%B", "preload('x')", "a is not Array[int]", "f(a = 1)", "match + NAN * PI" }) {
		const ParsedExpression from_text = parse_one(source);
		const ParsedExpression from_stream = parse_one(source, false, true);
		EXPECT_EQ(from_stream.tree, from_text.tree) << source;
		EXPECT_EQ(from_stream.errors, from_text.errors) << source;
	}
	// The services are shared by every stream tokenizer, so the test decoder is removed before
	// other tests run.
	QZScriptTokenizerBuffer::set_stream_services(QZScriptStreamServices());
}
