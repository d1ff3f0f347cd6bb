// QZScript "match" statements: branches, guards, the pattern forms, bind scoping, the
// has-return rule and the error messages of each form.
#include "modules/qzscript/qzscript_parser.h"

#include "tests/modules/qzscript/qzscript_test_support.h"
#include "tests/modules/qzscript/qzscript_tree_printer.h"

#include <gtest/gtest.h>

using namespace qzscript_test;
using P = QZScriptParser;

namespace {

// Outcome of one parse, held as plain strings and a flag rather than nodes, so it stays valid
// after the parser that made the tree is gone. Each error is written as "line:column message",
// which lets one comparison check both the place and the text.
struct MatchParsed {
	std::string tree;
	std::vector<std::string> errors;
	bool has_return = false;
};

// Parses p_lines as the body of "func f(x)" (each line indented one tab) and prints that body.
MatchParsed parse_match_body(const std::vector<std::string> &p_lines) {
	std::string source = "func f(x):\n";
	for (const std::string &line : p_lines) {
		source += "\t" + line + "\n";
	}
	QZScriptParser parser;
	// The returned error code is left unchecked because many cases are meant to fail: what counts
	// is the tree the parser could still build and the errors it recorded.
	parser.parse(String::parse_utf8(source.c_str()), "res://m.qz", false);
	MatchParsed result;
	const P::ClassNode *head = parser.get_tree();
	// Without a member "f" the tree stays an empty string. No expected tree is empty, so such a
	// case fails its comparison instead of reading a missing node.
	if (head->has_member("f")) {
		const P::FunctionNode *f = static_cast<const P::FunctionNode *>(head->get_member("f").node);
		result.tree = print_suite(f->body);
		result.has_return = f->body->has_return;
	}
	for (const P::ParserError &error : parser.get_errors()) {
		result.errors.push_back(std::to_string(error.start_line) + ":" + std::to_string(error.start_column) + " " + utf8(error.message));
	}
	return result;
}

// One row: the body lines, the printed tree and the complete error list. The errors are compared
// as a whole vector, so an extra, missing or reordered message fails the case too.
struct MatchCase {
	std::vector<std::string> lines;
	const char *tree;
	std::vector<std::string> errors;
};

} // namespace

TEST(QZScriptParserMatch, TreesAndErrors) {
	const MatchCase cases[] = {
		{ { "match x:", "\t1, 2:", "\t\tpass", "\t\"s\":", "\t\tpass", "\ty + 1:", "\t\tpass" }, "{match x {1, 2 {pass}; 's' {pass}; (y + 1) {pass}}}", {} },
		{ { "match x:", "\tvar a when a > 1:", "\t\treturn a", "\t_:", "\t\treturn 0" }, "{match x {var a when (a > 1) {return a}; _ * {return 0}}}", {} },
		{ { "match x:", "\t[1, var a, ..]:", "\t\tpass", "\t{\"k\": _, \"j\", ..}:", "\t\tpass", "\t[]:", "\t\tpass", "\t[1,]:", "\t\tpass" },
				"{match x {[1, var a, ..] {pass}; {'k': _, 'j', ..} {pass}; [] {pass}; [1] {pass}}}", {} },
		{ { "match x:", "\tpass", "\tpass" }, "{match x {}}", {} },
		{ { "match x:", "pass" }, "{match x {}; pass}", { "2:10 Expected an indented block after \"match\" statement." } },
		{ { "match:", "\t1: pass" }, "{match <none> {1 {pass}}}", { "2:2 Expected expression to test after \"match\"." } },
		{ { "match x", "\t1: pass" }, "{match x {1 {pass}}}", { "2:8 Expected \":\" after \"match\" expression." } },
		{ { "match x:", "\tvar a, 1:", "\t\tpass" }, "{match x {var a, 1 * {pass}}}", { "3:10 Cannot use a variable bind with multiple patterns." } },
		{ { "match x:", "\t1, var a:", "\t\tpass" }, "{match x {1, var a * {pass}}}", { "3:10 Cannot use a variable bind with multiple patterns." } },
		{ { "match x:", "\t..:", "\t\tpass" }, "{match x {.. {pass}}}", { "3:3 Rest pattern can only be used inside array and dictionary patterns." } },
		{ { "match x:", "\t[1, .., 2]:", "\t\tpass" }, "{match x {[1, .., 2] {pass}}}", { "3:11 The \"..\" pattern must be the last element in the pattern array." } },
		{ { "match x:", "\t{\"a\": ..}:", "\t\tpass" }, "{match x {{} {pass}}}", { "3:9 The \"..\" pattern cannot be used as a value." } },
		{ { "match x:", "\t{\"a\", .., ..}:", "\t\tpass" }, "{match x {{'a', ..} {pass}}}", { "3:13 The \"..\" pattern must be the last element in the pattern dictionary." } },
		{ { "match x:", "\t[var a, var a]:", "\t\tpass" }, "{match x {[var a] {pass}}}", { "3:15 Bind variable name \"a\" was already used in this pattern." } },
		{ { "match x:", "\t{1: var a, 2: [var a]}:", "\t\tpass" }, "{match x {{1: var a, 2: []} {pass}}}", { "3:22 Bind variable name \"a\" was already used in this pattern." } },
		{ { "match x:", "\tvar x:", "\t\tpass" }, "{match x { {pass}}}", { "3:7 There's already a parameter named \"x\" in this scope.", "3:7 No pattern found for \"match\" branch." } },
		{ { "match x:", "\t1 2: pass", "\t3: pass" }, "{match x {1 {}; 3 {pass}}}", { "3:3 Expected \":\" or \"when\" after \"match\" patterns." } },
		{ { "match x:", "\t1 when y z: pass", "\t3: pass" }, "{match x {1 when y {}; 3 {pass}}}", { "3:10 Expected \":\" after \"match\" pattern guard." } },
		{ { "match x:", "\t1 when:", "\t\tpass" }, "{match x {1 when <none> {pass}}}", { "3:5 Expected expression for pattern guard after \"when\"." } },
		{ { "match x:", "\t)", "\t1: pass" }, "{match x { {}; 1 {pass}}}", { "3:3 Closing \")\" doesn't have an opening counterpart.", "3:1 Expected expression for match pattern.", "3:1 No pattern found for \"match\" branch.", "3:1 Expected \":\" or \"when\" after \"match\" patterns." } },
		{ { "match x:", "\t[var]: pass" }, "{match x {[] {pass}}}", { "3:4 Expected bind name after \"var\"." } },
		{ { "match x:", "\t{,}:", "\t\tpass" }, "{match x {{<none>} {pass}}}", { "3:3 Expected expression as key for dictionary pattern." } },
		{ { "match x:", "\t1: pass", "\t@unknown", "\t2: pass" }, "{match x {1 {pass}; 2 {pass}}}", { "4:3 Unrecognized annotation: \"@unknown\"." } },
	};
	for (const MatchCase &c : cases) {
		const MatchParsed parsed = parse_match_body(c.lines);
		std::string source;
		for (const std::string &line : c.lines) {
			// Joins the case's lines with "|" so that a failure message shows the whole source on
			// one line.
			source += line + "|";
		}
		// The expected tree is a const char pointer, but parsed.tree is a std::string, so this
		// compares the text and not addresses.
		EXPECT_EQ(parsed.tree, c.tree) << source;
		EXPECT_EQ(parsed.errors, c.errors) << source;
	}
}

// A match counts as returning when its branches all return and an unguarded "_" or bind catches
// whatever is left. In the third case "_ when x" can be refused by its guard, and in the fifth the
// values other than 1 and 2 match nothing, so control can pass the match and the flag has to be
// false.
TEST(QZScriptParserMatch, HasReturn) {
	struct Case {
		std::vector<std::string> lines;
		bool has_return;
	};
	const Case cases[] = {
		{ { "match x:", "\t1:", "\t\treturn 1", "\t_:", "\t\treturn 2" }, true },
		{ { "match x:", "\t1:", "\t\treturn 1", "\tvar a:", "\t\treturn a" }, true },
		{ { "match x:", "\t1:", "\t\treturn 1", "\t_ when x:", "\t\treturn 2" }, false },
		{ { "match x:", "\t1:", "\t\tpass", "\t_:", "\t\treturn 2" }, false },
		{ { "match x:", "\t1:", "\t\treturn 1", "\t2:", "\t\treturn 2" }, false },
		{ { "match x:", "\tpass" }, false },
	};
	for (const Case &c : cases) {
		const MatchParsed parsed = parse_match_body(c.lines);
		// Checked first because a body that failed to parse could also end with a false flag,
		// which would make the false rows pass for the wrong reason.
		EXPECT_TRUE(parsed.errors.empty()) << parsed.tree;
		EXPECT_EQ(parsed.has_return, c.has_return) << parsed.tree;
	}
}

TEST(QZScriptParserMatch, BindScope) {
	QZScriptParser parser;
	// The casts below are unchecked and rely on this exact source: statement 0 is the match and
	// statement 1 is the later "var a". The assertion ends the test before they could run on a
	// failed parse.
	ASSERT_EQ(parser.parse("func f(x):\n\tmatch x:\n\t\t[var a, var b] when a:\n\t\t\tpass\n\tvar a = 1\n", "res://m.qz", false), OK);
	const P::FunctionNode *f = static_cast<const P::FunctionNode *>(parser.get_tree()->get_member("f").node);
	const P::MatchNode *match = static_cast<const P::MatchNode *>(f->body->statements[0]);
	const P::MatchBranchNode *branch = match->branches[0];
	ASSERT_EQ(branch->patterns.size(), 1);
	// Both binds sit inside the array's elements, yet they are collected on the branch's outermost
	// pattern.
	EXPECT_EQ(branch->patterns[0]->binds.size(), 2u);
	// The guard and the block are separate suites, and each needs the binds: the guard reads "a"
	// before the block is entered. The branch needs its "when" here, as both suites are required
	// to be non-null.
	for (const P::SuiteNode *block : { branch->guard_body, branch->block }) {
		ASSERT_NE(block, nullptr);
		EXPECT_EQ(block->get_local("a").type, P::SuiteNode::Local::PATTERN_BIND);
		EXPECT_EQ(block->get_local("b").type, P::SuiteNode::Local::PATTERN_BIND);
		// "x" is declared by the function, not by the branch, so this shows that a lookup from
		// either suite still reaches the enclosing parameter.
		EXPECT_EQ(block->get_local("x").type, P::SuiteNode::Local::PARAMETER);
	}
	// After the match the binds are gone: "a" is then declared without a clash.
	EXPECT_EQ(f->body->get_local("a").type, P::SuiteNode::Local::VARIABLE);
	// Nothing in the function body declares "b", so an UNDEFINED local shows that the bind did not
	// leak out of its branch.
	EXPECT_EQ(f->body->get_local("b").type, P::SuiteNode::Local::UNDEFINED);
}
