// QZScript statements: suites in both forms with their locals and flags, the statement
// dispatcher, control flow, local declarations, the error messages with their places, the
// "Too many statement errors." cap, and the nesting limit on indented blocks.
#include "modules/qzscript/qzscript_parser.h"

#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_test_support.h"
#include "tests/modules/qzscript/qzscript_tree_printer.h"

#include <gtest/gtest.h>

using namespace qzscript_test;
using P = QZScriptParser;

namespace {

// Result of parsing one body, detached from the parser's nodes. The messages and their lines are
// parallel vectors: error_lines[i] is the line of errors[i]. Most tests compare the messages
// alone, and the clash test checks the lines as well.
struct Body {
	std::string tree;
	std::vector<std::string> errors;
	std::vector<int> error_lines;
	bool has_return = false;
};

// Parses p_lines as the body of a function named p_function: each line indented by one tab.
Body parse_statement_body(const std::vector<std::string> &p_lines, const char *p_function = "f") {
	std::string source = "body:\n";
	for (const std::string &line : p_lines) {
		source += line.empty() ? "\n" : "\t" + line + "\n";
	}
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	text.set_source_code(String::parse_utf8(source.c_str()));
	// The function node and its name live on this stack frame and only give the parser a current
	// function. The name matters to "return": with "_init" a returned value is an error.
	P::FunctionNode function;
	P::IdentifierNode name;
	name.name = StringName(p_function);
	function.identifier = &name;
	access.current_function() = &function;
	access.start(&text);
	// The header has two tokens, the name and the colon, so it takes one advance more than the
	// token list in SuiteForms, which begins with the colon.
	access.advance();
	access.advance();
	// Line ends have to count as tokens here, since they separate the statements of a block. The
	// matching pop_multiline comes before stop.
	access.push_multiline(false);
	// The argument is the name of the construct used in messages, as in "Missing unindent at the
	// end of function declaration."
	const P::SuiteNode *suite = access.parse_suite("function declaration");
	Body body;
	body.tree = print_suite(suite);
	body.has_return = suite->has_return;
	for (const P::ParserError &error : parser.get_errors()) {
		body.errors.push_back(utf8(error.message));
		body.error_lines.push_back(error.start_line);
	}
	// These two hold for each parsed body, including those with errors: no node is left open and
	// the enclosing suite, here none, is restored. They use EXPECT because the fatal ASSERT forms
	// need a function that returns void.
	EXPECT_EQ(access.nodes_in_progress(), 0);
	EXPECT_EQ(access.current_suite(), nullptr);
	access.pop_multiline();
	access.stop();
	// The parser is destroyed after the function node, which was declared later, so the pointer is
	// cleared before that node goes out of scope.
	access.current_function() = nullptr;
	return body;
}

// One row for expect_bodies. The errors carry no positions here, and lines needs at least one
// entry because its first line labels a failure.
struct BodyCase {
	std::vector<std::string> lines;
	const char *tree;
	std::vector<std::string> errors;
};

void expect_bodies(const std::vector<BodyCase> &p_cases) {
	for (const BodyCase &c : p_cases) {
		const Body body = parse_statement_body(c.lines);
		EXPECT_EQ(body.tree, c.tree) << c.lines[0];
		EXPECT_EQ(body.errors, c.errors) << c.lines[0];
	}
}

} // namespace

TEST(QZScriptParserStatements, SimpleStatements) {
	// A declaration without its name is left out of the tree, as is a constant without a value,
	// but "var a =" still yields "var a". After an error parsing resumes at the next statement:
	// "pass", "elif", "pass" gives two passes and one message, and "print(a) print(b)" loses only
	// its second call.
	expect_bodies({
			{ { "pass", "breakpoint", "return" }, "{pass; breakpoint; return}", {} },
			{ { "var a", "var b: int = 1", "var c := a + b", "const D = 2", "const E := 3", "const F: float = 4" }, "{var a; var b: int = 1; var c := (a + b); const D = 2; const E := 3; const F: float = 4}", {} },
			{ { "a = 1; b += a;; c()" }, "{(a = 1); (b += a); c()}", {} },
			{ { "assert(a)", "assert(a, 'm',)" }, "{assert(a); assert(a, 'm')}", {} },
			{ { "print(a) print(b)" }, "{print(a)}", { "Expected end of statement after expression, found \"Identifier\" instead." } },
			{ { "pass", "elif", "pass" }, "{pass; pass}", { "Expected statement, found \"elif\" instead." } },
			{ { "var" }, "{}", { "Expected variable name after \"var\"." } },
			{ { "var a:", "pass" }, "{pass}", { "Expected type after \":\"" } },
			{ { "var a =" }, "{var a}", { "Expected expression for variable initial value after \"=\"." } },
			{ { "const A" }, "{}", { "Expected initializer after constant name." } },
			{ { "const A =" }, "{}", { "Expected initializer expression for constant." } },
			{ { "const" }, "{}", { "Expected constant name after \"const\"." } },
			{ { "const A = 1 2" }, "{const A = 1}", { "Expected end of statement after constant declaration, found \"Literal\" instead." } },
			{ { "assert()" }, "{}", { "Expected expression to assert." } },
			// Inside the parentheses of "assert" the line's end is no newline: without ")" the
			// statement runs into the end of the block.
			{ { "assert a" }, "{assert(a)}", { "Expected \"(\" after \"assert\".", "Expected \")\" after assert expression.", "Expected end of statement after \"assert\", found \"Dedent\" instead.", "Missing unindent at the end of function declaration." } },
			{ { "assert(a, )" }, "{assert(a)}", {} },
			{ { "break", "continue" }, "{break; continue}", { "Cannot use \"break\" outside of a loop.", "Cannot use \"continue\" outside of a loop." } },
	});
}

TEST(QZScriptParserStatements, ControlFlow) {
	// An "elif" has no node of its own: it becomes an "if" alone inside the else block of the one
	// before, so a chain of three prints as nested braces.
	expect_bodies({
			{ { "if a:", "\treturn 1", "elif b:", "\treturn 2", "else:", "\treturn 3" }, "{if a {return 1} else {if b {return 2} else {return 3}}}", {} },
			{ { "if a: pass", "else: pass" }, "{if a {pass} else {pass}}", {} },
			{ { "if a: b(); c()", "d()" }, "{if a {b(); c()}; d()}", {} },
			{ { "for i in range(3):", "\tif i: continue", "\tbreak" }, "{for i in range(3) {if i {continue}; break}}", {} },
			{ { "for i: int in a: pass" }, "{for i: int in a {pass}}", {} },
			{ { "while a:", "\ta -= 1" }, "{while a {(a -= 1)}}", {} },
			{ { "if :", "\tpass" }, "{if <none> {pass}}", { "Expected conditional expression after \"if\"." } },
			// Missing separators are reported and parsing goes on as if they were there.
			{ { "if a", "\tpass" }, "{if a {pass}}", { "Expected \":\" after \"if\" condition." } },
			{ { "if a:", "pass" }, "{if a {}; pass}", { "Expected indented block after \"if\" block." } },
			{ { "for in a: pass" }, "{for <none> in a {pass}}", { "Expected loop variable name after \"for\"." } },
			{ { "for i a: pass" }, "{for i in a {pass}}", { "Expected \"in\" or \":\" after \"for\" variable name." } },
			{ { "for i: in a: pass" }, "{for i in a {pass}}", { "Expected type specifier after \":\"." } },
			{ { "while : pass" }, "{while <none> {pass}}", { "Expected conditional expression after \"while\"." } },
			{ { "while a pass" }, "{while a {pass}}", { "Expected \":\" after \"while\" condition." } },
			{ { "if a:", "\tpass", "else", "\tpass" }, "{if a {pass} else {pass}}", { "Expected \":\" after \"else\"." } },
	});
}

TEST(QZScriptParserStatements, ReturnsAndFlags) {
	EXPECT_TRUE(parse_statement_body({ "if a:", "\treturn 1", "else:", "\treturn 2" }).has_return);
	// Without a final "else" both conditions can be false and control runs on past the chain.
	// Since "elif" nests, the inner "if" lacks an else block and the outer one inherits the false
	// flag.
	EXPECT_FALSE(parse_statement_body({ "if a:", "\treturn 1", "elif b:", "\treturn 2" }).has_return);
	EXPECT_TRUE(parse_statement_body({ "if a:", "\treturn 1", "elif b:", "\treturn 2", "else:", "\treturn 3" }).has_return);
	// A loop may run zero times, so a return in its body does not make the enclosing suite return.
	EXPECT_FALSE(parse_statement_body({ "while a:", "\treturn 1" }).has_return);

	const Body constructor = parse_statement_body({ "return 1" }, "_init");
	EXPECT_EQ(constructor.errors, (std::vector<std::string>{ "Constructor cannot return a value." }));
	// The error does not discard the statement: the return and its value stay in the tree.
	EXPECT_EQ(constructor.tree, "{return 1}");
	EXPECT_TRUE(parse_statement_body({ "return" }, "_static_init").errors.empty());
}

TEST(QZScriptParserStatements, Locals) {
	// An inner block may not reuse a name from an enclosing one. The three clashes come from a
	// variable, a constant and a loop variable, all against the first "a".
	const Body clash = parse_statement_body({ "var a = 1", "if a:", "\tvar a = 2", "\tconst a = 3", "for a in b: pass" });
	EXPECT_EQ(clash.errors, (std::vector<std::string>{
									"There is already a variable named \"a\" declared in this scope.",
									"There is already a variable named \"a\" declared in this scope.",
									"There is already a variable named \"a\" declared in this scope.",
							}));
	EXPECT_EQ(clash.error_lines, (std::vector<int>{ 4, 5, 6 }));

	// A loop variable lives in the loop's body: the name is free again after it.
	EXPECT_TRUE(parse_statement_body({ "for i in a: pass", "var i = 1" }).errors.empty());

	// A use of a local resolves to its declaration and counts.
	QZScriptParser parser;
	// Set up by hand rather than through parse_statement_body, because the checks below read the
	// nodes themselves and that helper returns only strings.
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText text;
	text.set_source_code("body:\n\tvar a = 1\n\tconst b = a\n\tfor i in a:\n\t\ti + b\n");
	access.start(&text);
	access.advance();
	access.advance();
	access.push_multiline(false);
	const P::SuiteNode *suite = access.parse_suite("function declaration");
	// The casts that follow trust the statement order of the source: variable, constant, loop.
	ASSERT_EQ(suite->statements.size(), 3);
	const P::VariableNode *a = static_cast<const P::VariableNode *>(suite->statements[0]);
	const P::ConstantNode *b = static_cast<const P::ConstantNode *>(suite->statements[1]);
	// "a" is read twice, in the initializer of "b" and as the list of the loop, and "b" once, in
	// "i + b". The declarations themselves are not counted as uses.
	EXPECT_EQ(a->usages, 2);
	EXPECT_EQ(b->usages, 1);
	// The initializer counts as an assignment.
	EXPECT_EQ(a->assignments, 1);
	const P::ForNode *loop = static_cast<const P::ForNode *>(suite->statements[2]);
	EXPECT_EQ(loop->variable->usages, 1);
	EXPECT_TRUE(loop->loop->is_in_loop);
	const P::BinaryOpNode *sum = static_cast<const P::BinaryOpNode *>(loop->loop->statements[0]);
	// The two operands look alike in the source, but each identifier records what kind of local it
	// was resolved to.
	EXPECT_EQ(static_cast<const P::IdentifierNode *>(sum->left_operand)->source, P::IdentifierNode::LOCAL_ITERATOR);
	EXPECT_EQ(static_cast<const P::IdentifierNode *>(sum->right_operand)->source, P::IdentifierNode::LOCAL_CONSTANT);
	EXPECT_EQ(suite->get_local("a").type, P::SuiteNode::Local::VARIABLE);
	// "i" belongs to the loop's own suite, so the outer one must not know it.
	EXPECT_FALSE(suite->has_local("i"));
	EXPECT_EQ(suite->start_line, 2);
	EXPECT_EQ(suite->end_line, 5);
	access.pop_multiline();
	access.stop();
}

TEST(QZScriptParserStatements, SuiteForms) {
	// In the one-line form a trailing ";" adds no empty statement, and the newline closes the
	// suite, so "d()" belongs to the outer block.
	expect_bodies({
			{ { "if a: b(); c();", "d()" }, "{if a {b(); c()}; d()}", {} },
			{ { "if a: b(); c(); d" }, "{if a {b(); c(); d}}", {} },
	});
	// A body without its dedent at the end of the text.
	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptListTokenizer tokens;
	// Tokens are listed by hand so that the input can stop right after "pass" with no dedent
	// token. The statement already parsed is kept, and the absent dedent is reported as one error.
	tokens.tokens = { Token(Token::TK_COLON), Token(Token::TK_NEWLINE), Token(Token::TK_INDENT), Token(Token::TK_PASS) };
	access.start(&tokens);
	access.advance();
	access.push_multiline(false);
	EXPECT_EQ(print_suite(access.parse_suite("function declaration")), "{pass}");
	std::vector<std::string> errors;
	for (const P::ParserError &error : parser.get_errors()) {
		errors.push_back(utf8(error.message));
	}
	EXPECT_EQ(errors, (std::vector<std::string>{ "Missing unindent at the end of function declaration." }));
	access.pop_multiline();
	access.stop();
}

TEST(QZScriptParserStatements, TooManyStatementErrors) {
	// Enough bad lines to pass the cap, each giving one error of its own.
	std::vector<std::string> bad(110, "elif");
	const Body body = parse_statement_body(bad);
	ASSERT_GE(body.errors.size(), 102u);
	EXPECT_EQ(body.errors[101], "Expected statement, found \"elif\" instead.");
	// Indexes 0 to 101 come before the cap's message, so 102 errors are recorded first and the
	// remaining "elif" lines add none of their own.
	EXPECT_EQ(body.errors[102], "Too many statement errors.");
	// Parsing of the suite stops at the cap, before its dedent is reached, so the unindent error
	// comes last.
	EXPECT_EQ(body.errors.back(), "Missing unindent at the end of function declaration.");

	// Statements without an error never count, however many there are.
	std::vector<std::string> good(300, "pass");
	EXPECT_TRUE(parse_statement_body(good).errors.empty());
}

TEST(QZScriptParserStatements, NestingLimitOnBlocks) {
	std::vector<std::string> lines;
	std::string indent;
	// Each pass adds an "if" one tab deeper than the last, so 300 blocks are nested, well above
	// the limit of 200.
	for (int i = 0; i < 300; i++) {
		lines.push_back(indent + "if a:");
		indent += "\t";
	}
	lines.push_back(indent + "pass");
	// Returns to the outermost level, so the source closes its blocks properly and depth is the
	// only thing wrong with it.
	lines.push_back("pass");
	// The limit is reported once, where it is passed; the rest of the script is abandoned.
	const Body body = parse_statement_body(lines);
	ASSERT_EQ(body.errors.size(), 1u);
	EXPECT_EQ(body.errors[0], "Nesting is too deep: at most 200 levels of expressions, brackets, blocks and types are allowed.");
	// Each nested block takes one line, so a line above 100 shows that about a hundred blocks were
	// accepted first. The bound is loose because expressions and blocks draw on the same count of
	// levels.
	EXPECT_GT(body.error_lines[0], 100);
}
