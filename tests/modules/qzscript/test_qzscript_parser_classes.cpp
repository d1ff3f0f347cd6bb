// QZScript whole scripts: the top of the script ("extends", "class_name", comment strings and
// script annotations), class bodies and inner classes, member variables with properties, enums,
// annotation uses handed to members, and the two parse entries (text and token stream).
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"

#include "tests/modules/qzscript/qzscript_test_support.h"
#include "tests/modules/qzscript/qzscript_tree_printer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <thread>

using namespace qzscript_test;
using P = QZScriptParser;

namespace {

// Error code and plain strings, nothing that points into the tree, because the parser that built
// it is a local of parse_text and is gone once the result is returned.
struct Parsed {
	Error err = OK;
	std::string tree;
	// "line:column message"
	std::vector<std::string> errors;
};

// The tree is printed even when the parse fails, so a case can check both the message and what the
// parser kept of the script afterwards. The third argument of parse is false here: the text is
// read as it stands, with no completion marker to take out.
Parsed parse_text(const std::string &p_source, const char *p_path = "res://script.qz") {
	QZScriptParser parser;
	Parsed result;
	result.err = parser.parse(String::parse_utf8(p_source.c_str()), p_path, false);
	result.tree = print_class(parser.get_tree());
	result.errors = located_errors(parser);
	return result;
}

// An empty error list also means that parse must return OK; check_cases derives the expected code
// from it, so a case can't ask for a failure without naming its messages.
struct TreeCase {
	const char *source;
	const char *tree;
	std::vector<std::string> errors;
};

// The checks are EXPECT, not ASSERT, so one failing row doesn't hide those after it. The source is
// streamed into each message because the rows have no names. Errors are compared as a whole list:
// count, order, position and wording all have to match.
void check_cases(const std::vector<TreeCase> &p_cases) {
	for (const TreeCase &c : p_cases) {
		const Parsed parsed = parse_text(c.source);
		EXPECT_EQ(parsed.tree, c.tree) << c.source;
		EXPECT_EQ(parsed.errors, c.errors) << c.source;
		EXPECT_EQ(parsed.err, c.errors.empty() ? OK : ERR_PARSE_ERROR) << c.source;
	}
}

// Looks up a class declared directly in p_class. Null in gives null out, so calls can be nested,
// as in inner(inner(head, "A"), "B"), and one check at the end covers the whole chain. A member of
// another kind with that name gives null too.
const P::ClassNode *inner(const P::ClassNode *p_class, const char *p_name) {
	if (p_class == nullptr || !p_class->has_member(StringName(p_name))) {
		return nullptr;
	}
	// Asked for only after has_member has said yes. The Member is a local copy, but the pointer
	// returned below is the node it refers to, not an address inside the copy.
	const P::ClassNode::Member member = p_class->get_member(StringName(p_name));
	return member.type == P::ClassNode::Member::CLASS ? static_cast<const P::ClassNode *>(member.node) : nullptr;
}

} // namespace

// Positions count from 1. When something is missing, the error sits on the last token read, not on
// the one that follows: "extends A." reports 1:10, the dot, and "extends A B" reports 1:9, the A,
// although the message names the B. A token of the wrong kind is reported at its own place, as the
// 3 at 1:9 in "extends 3".
TEST(QZScriptParserClasses, ScriptTop) {
	// "extends" and "class_name" come in either order, on one line or two, with comment strings
	// between them. On a repeated line the first declaration stays, so "class_name Foo" followed
	// by "class_name Bar" is still Foo.
	check_cases({
			{ "", "class {}", {} },
			{ "\n\n", "class {}", {} },
			{ "extends Node\nclass_name Foo\n", "class Foo extends Node {}", {} },
			{ "class_name Foo\nextends Node\n", "class Foo extends Node {}", {} },
			{ "class_name Foo extends Node\n", "class Foo extends Node {}", {} },
			{ "\"a comment\"\nextends Node\n\"another\"\nclass_name Foo\n", "class Foo extends Node {}", {} },
			{ "extends \"res://base.qz\"\n", "class extends \"res://base.qz\" {}", {} },
			{ "extends \"res://base.qz\".Inner.Deeper\n", "class extends \"res://base.qz\".Inner.Deeper {}", {} },
			{ "extends A.B.C\n", "class extends A.B.C {}", {} },
			{ "class_name Foo\nclass_name Bar\n", "class Foo {}", { "2:1 \"class_name\" can only be used once." } },
			{ "extends A\nextends B\n", "class extends A {}", { "2:1 \"extends\" can only be used once." } },
			{ "extends 3\n", "class extends \"3\" {}", { "1:9 Only strings or identifiers can be used after \"extends\", found \"int\" instead." } },
			{ "extends A.\n", "class extends A {}", { "1:10 Expected superclass name after \".\"." } },
			{ "extends\n", "class extends  {}", { "1:1 Expected superclass name after \"extends\"." } },
			{ "class_name\n", "class {}", { "1:1 Expected identifier for the global class name after \"class_name\"." } },
			{ "extends A B\n", "class extends A {}", { "1:9 Expected end of statement after superclass, found \"Identifier\" instead." } },
			{ "\"comment\" var a\n", "class {var a}", { "1:1 Expected newline after comment string." } },
	});
}

// An "extends" on the "class_name" line after an earlier "extends" would add its names to the
// first chain ("A.C"); it is refused like any second "extends".
TEST(QZScriptParserClasses, SecondExtendsOnClassNameLine) {
	const Parsed parsed = parse_text("extends A\nclass_name B extends C\nvar x\n");
	EXPECT_EQ(parsed.tree, "class B extends A {var x}");
	EXPECT_EQ(parsed.errors, std::vector<std::string>({ "2:14 \"extends\" can only be used once." }));
}

// A bad token in a class body gives one error and the parser goes on to the next member, which the
// trees show: "foo bar" is dropped whole, while for a removed keyword such as "onready" the
// declaration behind it is kept.
TEST(QZScriptParserClasses, ClassBody) {
	check_cases({
			{ "var a\nconst B = 1\nsignal s(x)\nfunc f(): pass\n", "class {var a; const B = 1; signal s(x); func f() {pass}}", {} },
			{ "pass\n\"just a comment\"\n", "class {}", {} },
			{ "static var a\nvar b\nstatic func f(): pass\n", "class {static var a; var b; static func f() {pass}}", {} },
			{ "static\nvar a\n", "class {static var a}", { "1:1 Expected \"func\" or \"var\" after \"static\"." } },
			{ "static const A = 1\n", "class {const A = 1}", { "1:1 Expected \"func\" or \"var\" after \"static\"." } },
			{ "foo bar\nvar a\n", "class {var a}", { "1:1 Unexpected identifier \"foo\" in class body." } },
			{ "onready var a\n", "class {var a}", { "1:1 The \"onready\" keyword was removed in Zunar 4. Use the \"@onready\" annotation instead." } },
			{ "export var a\n", "class {var a}", { "1:1 The \"export\" keyword was removed in Zunar 4. Use an export annotation (\"@export\", \"@export_range\", etc.) instead." } },
			{ "mastersync func f(): pass\n", "class {func f() {pass}}", { "1:1 The \"mastersync\" keyword was removed in Zunar 4. Use the \"@rpc\" annotation with \"any_peer\" and \"call_local\", and perform a check inside the function instead." } },
			{ "var a\nfunc a(): pass\n", "class {var a}", { "2:6 Function \"a\" has the same name as a previously declared variable." } },
			{ "signal a\nvar a\n", "class {signal a()}", { "2:5 Variable \"a\" has the same name as a previously declared signal." } },
			{ "var a\n\tvar b\n", "class {var a; var b}", { "2:1 Unexpected \"Indent\" in class body.", "2:7 Expected end of file." } },
	});
}

// Inner classes take their body from an indented block or from the line of the ":". The rows with
// errors fix what survives: a missing ":" or a missing block still leaves class A in the tree, but
// a class without a name is dropped together with its body, so x doesn't end up in the enclosing
// class.
TEST(QZScriptParserClasses, InnerClasses) {
	// Unlike at the top of a script, a refused "extends" inside the body still adds its name to
	// the chain, hence "B.C" in the tree beside the error. Changing how that chain is filled
	// changes this row.
	check_cases({
			{ "class A:\n\tvar x\n\tclass B extends C:\n\t\tfunc f(): pass\nvar y\n", "class {class A {var x; class B extends C {func f() {pass}}}; var y}", {} },
			{ "class A: var x\nvar y\n", "class {class A {var x}; var y}", {} },
			{ "class A:\n\textends B\n\tvar x\n", "class {class A extends B {var x}}", {} },
			{ "class A:\n\tpass\n", "class {class A {}}", {} },
			// One iteration on the line of the ":": "static" alone; the variable belongs to the
			// enclosing class and is not static.
			{ "class A: static var x\n", "class {class A {}; var x}", {} },
			{ "class A extends B:\n\textends C\n", "class {class A extends B.C {}}", { "2:2 Cannot use \"extends\" more than once in the same class." } },
			{ "class A:\nvar x\n", "class {class A {}; var x}", { "1:9 Expected indented block after class declaration." } },
			{ "class A\n\tvar x\n", "class {class A {var x}}", { "1:7 Expected \":\" after class declaration." } },
			{ "class:\n\tvar x\n", "class {}", { "1:1 Expected identifier for the class name after \"class\"." } },
			{ "class A: pass\nclass A: pass\n", "class {class A {}}", { "2:7 Class \"A\" has the same name as a previously declared class." } },
	});
}

TEST(QZScriptParserClasses, FullyQualifiedNames) {
	struct Case {
		const char *path;
		const char *source;
		const char *head;
		const char *b;
	};
	const Case cases[] = {
		{ "res://dir/s.qz", "class A:\n\tclass B: pass\n", "res://dir/s.qz", "res://dir/s.qz::A::B" },
		{ "res://dir/s.qz", "class_name G\nclass A:\n\tclass B: pass\n", "G", "G::A::B" },
		{ "res://dir/s.qzc", "class A:\n\tclass B: pass\n", "res://dir/s.qz", "res://dir/s.qz::A::B" },
		{ "", "class A:\n\tclass B: pass\n", "", "::A::B" },
	};
	for (const Case &c : cases) {
		QZScriptParser parser;
		// ASSERT, since the tree is followed right below and has to be complete.
		ASSERT_EQ(parser.parse(c.source, c.path, false), OK) << c.source;
		const P::ClassNode *head = parser.get_tree();
		EXPECT_EQ(utf8(head->fqcn), c.head) << c.path;
		const P::ClassNode *b = inner(inner(head, "A"), "B");
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(utf8(b->fqcn), c.b) << c.path;
		// "outer" has to be the very node that the head lists as member A, so pointers are
		// compared here and not names.
		EXPECT_EQ(b->outer, inner(head, "A"));
	}
}

// The change applies to the extension at the end of the path alone. A directory called "a.qzc"
// stays as it is, and so do a path that already ends in ".qz" and an empty one.
TEST(QZScriptParserClasses, CanonicalScriptPath) {
	EXPECT_EQ(utf8(QZScriptCache::canonical_script_path("res://a/b.qzc")), "res://a/b.qz");
	EXPECT_EQ(utf8(QZScriptCache::canonical_script_path("res://a/b.qz")), "res://a/b.qz");
	EXPECT_EQ(utf8(QZScriptCache::canonical_script_path("res://a.qzc/b.txt")), "res://a.qzc/b.txt");
	EXPECT_EQ(utf8(QZScriptCache::canonical_script_path("")), "");
}

// The path names something inside a scene file ("::1" after it) and not a script file of its own,
// and the parser refuses "class_name" for it. The error is on the name, column 12, not on the
// keyword.
TEST(QZScriptParserClasses, BuiltInScriptsHaveNoGlobalName) {
	QZScriptParser parser;
	EXPECT_EQ(parser.parse("class_name A\n", "res://scene.scn::1", false), ERR_PARSE_ERROR);
	EXPECT_EQ(located_errors(parser), std::vector<std::string>({ "1:12 \"class_name\" isn't allowed in built-in scripts." }));
}

TEST(QZScriptParserClasses, Extents) {
	QZScriptParser parser;
	ASSERT_EQ(parser.parse("\"doc\"\nextends Node\n\nclass A:\n\tvar x = 1\n\nvar y\n", "res://s.qz", false), OK);
	const P::ClassNode *head = parser.get_tree();
	EXPECT_EQ(head->start_line, 2);
	EXPECT_EQ(head->start_column, 1);
	const P::ClassNode *a = inner(head, "A");
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->start_line, 4);
	EXPECT_EQ(a->start_column, 1);
	EXPECT_EQ(a->end_line, 5);

	// With no "extends" or "class_name" the head starts at 1:1, which is also where the first
	// member stands.
	QZScriptParser empty;
	ASSERT_EQ(empty.parse("var a\n", "res://s.qz", false), OK);
	EXPECT_EQ(empty.get_tree()->start_line, 1);
	EXPECT_EQ(empty.get_tree()->start_column, 1);
}

TEST(QZScriptParserClasses, MemberVariablesAndProperties) {
	// Named accessors need a comma between them, in a block as well; without it the property ends
	// after the first one and the rest of the block is read as class body. In "get = g, put = h"
	// the unknown word at column 17 is already consumed when it is refused, so the "=" behind it
	// causes a second error, reported at 17 again.
	check_cases({
			{ "var a\n", "class {var a}", {} },
			{ "var a := 1\nvar b: int = 2\nvar c =\n", "class {var a := 1; var b: int = 2; var c}", { "3:7 Expected expression for variable initial value after \"=\"." } },
			{ "var a: int = 1: get = g, set = s\n", "class {var a: int = 1 [get=g, set=s]}", {} },
			{ "var a: set = s, get = g\n", "class {var a [get=g, set=s]}", {} },
			{ "var a: get = g\n", "class {var a [get=g, set=<none>]}", {} },
			{ "var a:\n\tget = g,\n\tset = s\n", "class {var a [get=g, set=s]}", {} },
			{ "var a:\n\tget:\n\t\treturn 1\n\tset(v):\n\t\tpass\n",
					"class {var a [get=func @a_getter() {return 1}, set=func @a_setter(v) {pass}]}", {} },
			{ "static var a:\n\tset(value):\n\t\tpass\n\tget():\n\t\treturn 2\n",
					"class {static var a [get=static func @a_getter() {return 2}, set=static func @a_setter(value) {pass}]}", {} },
			{ "var a: get: return 1\n", "class {var a [get=func @a_getter() {return 1}, set=<none>]}", { "1:8 Property with inline code must go to an indented block." } },
			{ "var a:\n\tset():\n\t\tpass\n", "class {var a [get=<none>, set=<none>]}", { "2:5 Expected parameter name after \"(\".", "2:7 Expected end of indented block for property.", "3:1 Unexpected \"Indent\" in class body.", "3:7 Expected end of file." } },
			{ "var a:\nvar b\n", "class {var b}", { "1:7 Expected indented block for property after \":\"." } },
			{ "var a: get = g, get = h\n", "class {var a [get=g, set=<none>]}", { "1:17 Properties can only have one getter.", "1:17 Expected end of statement after property declaration, found \"=\" instead." } },
			{ "var a: get = g, put = h\n", "class {var a [get=g, set=<none>]}", { "1:17 Expected \"get\" or \"set\" for property declaration.", "1:17 Expected end of statement after property declaration, found \"=\" instead." } },
			{ "var a: get = g,\nset = s\n", "class {var a [get=g, set=s]}", { "1:16 Inline setter/getter setting cannot span across multiple lines (use \"\\\\\" if needed)." } },
			{ "var a: get =\n", "class {var a [get=<none>, set=<none>]}", { "1:12 Expected getter function name after \"=\"." } },
			{ "var a:\n\tget = g\n\tset = s\n", "class {var a [get=g, set=<none>]}", { "2:9 Expected end of indented block for property.", "3:2 Unexpected identifier \"set\" in class body.", "3:9 Expected end of file." } },
			{ "var\n", "class {}", { "1:1 Expected variable name after \"var\"." } },
	});
}

// Values of an enum without a name become members of the class itself, so they clash with a
// constant of the same name. Values of a named enum live inside it and don't, as the two rows with
// "const A" show.
TEST(QZScriptParserClasses, Enums) {
	// The number after "#" is the position in the enum, not the value: B in "enum {A, B = 3,}"
	// prints as "B#1 = 3". Errors are listed in the order they were recorded, which needn't be the
	// order of the text: in "enum E A}" the unmatched "}" at 1:9 comes before the missing one at
	// 1:8.
	check_cases({
			{ "enum {}\n", "class {}", {} },
			{ "enum {A, B = 3,}\n", "class {enum_value A#0; enum_value B#1 = 3}", {} },
			{ "enum E {A, B = 3}\n", "class {enum E {A, B = 3}}", {} },
			{ "enum E\n{\n\tA,\n\tB\n}\nvar x\n", "class {enum E {A, B}; var x}", {} },
			{ "enum E {A, B, A}\n", "class {enum E {A, B, A}}", { "1:15 Name \"A\" was already in this enum (at line 1)." } },
			{ "const A = 1\nenum {A}\n", "class {const A = 1; enum_value A#0}", { "2:7 Name \"A\" is already used as a class constant." } },
			{ "const A = 1\nenum E {A}\n", "class {const A = 1; enum E {A}}", {} },
			{ "enum E {,}\n", "class {enum E {}}", { "1:8 Expected identifier for enum key." } },
			{ "enum E {A = }\n", "class {enum E {A}}", { "1:11 Expected expression value after \"=\"." } },
			{ "enum E A}\n", "class {enum E {A}}", { "1:6 Expected \"{\" after enum name.", "1:9 Closing \"}\" doesn't have an opening counterpart.", "1:8 Expected closing \"}\" for enum." } },
			{ "enum {A\nvar x\n", "class {enum_value A#0; var x}", { "1:7 Expected closing \"}\" for enum.", "1:7 Expected end of statement after enum, found \"var\" instead." } },
			{ "const E = 1\nenum E {A}\n", "class {const E = 1}", { "2:6 Enum \"E\" has the same name as a previously declared constant." } },
	});
}

TEST(QZScriptParserClasses, Annotations) {
	{
		// Annotations wait until a member takes them. Both lines above "var a" go to a, in source
		// order, and f gets none because a has already taken them. "@tool" belongs to the script
		// instead and shows up in is_tool_script().
		QZScriptParser parser;
		ASSERT_EQ(parser.parse("@tool\nextends Node\n@export_range(1, 5,)\n@warning_ignore(\"x\")\nvar a\nfunc f(): pass\n", "res://s.qz", false), OK);
		EXPECT_TRUE(parser.is_tool_script());
		const P::ClassNode *head = parser.get_tree();
		ASSERT_TRUE(head->has_member("a"));
		const P::Node *a = head->get_member("a").node;
		// front() and back() below are read without a check, so the list must be known to hold two
		// entries first.
		ASSERT_EQ(a->annotations.size(), 2);
		// The trailing comma is accepted: two arguments.
		EXPECT_EQ(a->annotations.front()->get()->arguments.size(), 2);
		EXPECT_EQ(a->annotations.back()->get()->arguments.size(), 1);
		EXPECT_TRUE(head->get_member("f").node->annotations.is_empty());
	}
	// An annotation on the wrong kind of member gives two errors: one at the member, 2:1, that it
	// can't be applied there, and one at the annotation, 1:1, that it has no valid target. A
	// standalone one such as "@export_group" becomes a member of its own and needs a line to
	// itself, though "var b" behind it is still read.
	check_cases({
			{ "@deprecated\nvar a\n", "class {var a}", { "1:1 \"@deprecated\" annotation does not exist. Use \"## @deprecated: Reason here.\" instead." } },
			{ "@experimental\nfunc f(): pass\n", "class {func f() {pass}}", { "1:1 \"@experimental\" annotation does not exist. Use \"## @experimental: Reason here.\" instead." } },
			{ "@unknown(1, 2,)\nvar a\n", "class {var a}", { "1:1 Unrecognized annotation: \"@unknown\"." } },
			{ "extends Node\n@tool\n", "class extends Node {}", { "2:1 Annotation \"@tool\" must be at the top of the script, before \"extends\" and \"class_name\"." } },
			// A script annotation in a class body: the arguments are still read.
			{ "var a\n@icon(\"x.svg\")\nvar b\n", "class {var a; var b}", { "2:1 Annotation \"@icon\" must be at the top of the script, before \"extends\" and \"class_name\"." } },
			{ "@onready\nsignal s\n", "class {signal s()}", { "2:1 Annotation \"@onready\" cannot be applied to a signal.", "1:1 Annotation \"@onready\" does not precede a valid target, so it will have no effect." } },
			{ "@export\nenum E {A}\n", "class {enum E {A}}", { "2:1 Annotation \"@export\" cannot be applied to a enum.", "1:1 Annotation \"@export\" does not precede a valid target, so it will have no effect." } },
			{ "var a\n@export\n", "class {var a}", { "2:1 Annotation \"@export\" does not precede a valid target, so it will have no effect." } },
			{ "var a\n@export_group(\"G\") var b\n", "class {var a; group @export_group; var b}", { "2:18 Expected newline after a standalone annotation." } },
			{ "func f():\n\t@export_group(\"G\")\n\tpass\n", "class {func f() {pass}}", { "2:2 Unexpected standalone annotation." } },
			{ "@export(\nvar a\n", "class {var a}", { "1:8 Expected expression as the annotation argument.", "1:8 Expected \")\" after annotation arguments." } },
	});
	// A member annotation before "extends" ends the top: "extends" is then a stray token.
	const Parsed stray = parse_text("@export\nextends Node\nvar a\n");
	// Has to stop the test when it fails, since errors[0] is read next. Later errors are left open
	// on purpose of the check: the first one alone shows that the top had ended.
	ASSERT_FALSE(stray.errors.empty());
	EXPECT_EQ(stray.errors[0], "2:1 Unexpected \"extends\" in class body.");
}

// Calls apply() directly, with no target and no class, on an annotation built by hand. The effect
// is seen through the parser's tool flag.
TEST(QZScriptParserClasses, AnnotationAppliesOnce) {
	QZScriptParser parser;
	P::AnnotationNode annotation;
	annotation.name = StringName("@tool");
	EXPECT_TRUE(annotation.apply(&parser, nullptr, nullptr));
	EXPECT_TRUE(annotation.is_applied);
	EXPECT_TRUE(parser.is_tool_script());
	// reset() clears the tool flag but knows nothing of the annotation, whose is_applied stays
	// true. If the handler ran a second time, the flag would be set again and the last check would
	// fail.
	parser.reset();
	EXPECT_TRUE(annotation.apply(&parser, nullptr, nullptr));
	EXPECT_FALSE(parser.is_tool_script()); // Already applied: the handler does not run again.

	// A name that isn't in the registry isn't a failure for apply(): it returns true and marks the
	// node as applied. Unknown names are reported while the script is parsed, as the "@unknown"
	// row in the Annotations test shows.
	P::AnnotationNode unknown;
	unknown.name = StringName("@not_registered");
	EXPECT_TRUE(unknown.apply(&parser, nullptr, nullptr));
	EXPECT_TRUE(unknown.is_applied);
}

TEST(QZScriptParserClasses, ParseEntries) {
	QZScriptParser parser;
	// Only the top of the script.
	ASSERT_EQ(parser.parse("class_name A extends B\nvar x\n", "res://s.qz", false, false), OK);
	// The fourth argument, false in the call above, stops the parse before the class body: the
	// name and the superclass are there, but "var x" isn't.
	EXPECT_TRUE(parser.get_tree()->members.is_empty());
	EXPECT_EQ(print_class(parser.get_tree()), "class A extends B {}");

	// A second parse starts from nothing.
	ASSERT_EQ(parser.parse("var", "res://s.qz", false), ERR_PARSE_ERROR);
	ASSERT_EQ(parser.parse("var b\n", "res://./dir/../s.qz", false), OK);
	EXPECT_TRUE(parser.get_errors().is_empty());
	EXPECT_EQ(print_class(parser.get_tree()), "class {var b}");
	EXPECT_EQ(utf8(parser.get_script_path()), "res://s.qz");

	// The completion marker is taken out of the text; a second marker stays in.
	String marked = String("var a") + String::parse_utf8("\xEF\xBF\xBF") + " = 1\n";
	// The third argument asks for completion mode. The marker is the character U+FFFF, written as
	// its three UTF-8 bytes; with it removed the text reads "var a = 1".
	ASSERT_EQ(parser.parse(marked, "res://s.qz", true), OK);
	EXPECT_EQ(print_class(parser.get_tree()), "class {var a = 1}");
	// One of the two markers is left in the text, where it is no valid token, so the parse fails.
	String twice = String("var a") + String::parse_utf8("\xEF\xBF\xBF") + String::parse_utf8("\xEF\xBF\xBF") + " = 1\n";
	EXPECT_EQ(parser.parse(twice, "res://s.qz", true), ERR_PARSE_ERROR);

	// A rejected stream returns the reader's error and records nothing.
	QZScriptParser fresh;
	Vector<uint8_t> junk;
	junk.push_back('x');
	const Error err = fresh.parse_binary(junk, "res://s.qzc");
	// The two checks together say that the error comes from reading the stream and not from the
	// grammar. A caller can tell the cases apart: with ERR_PARSE_ERROR there are messages to show,
	// here there are none and there is no tree.
	EXPECT_NE(err, OK);
	EXPECT_NE(err, ERR_PARSE_ERROR);
	EXPECT_TRUE(fresh.get_errors().is_empty());
	EXPECT_EQ(fresh.get_tree(), nullptr);
}

// Every script of the corpus gives the same tree from its text and from its token stream.
TEST(QZScriptParserClasses, TextAndStreamAgree) {
	// Each script has to be free of errors, since both parses are asserted to return OK. Between
	// them they cover the top of a script, properties, enums, inner classes, lambdas, match
	// patterns and loops; new syntax needs an entry here to be compared in both forms.
	const char *corpus[] = {
		"extends Node\nclass_name Foo\n",
		"class_name Foo extends \"res://base.qz\".Inner\n",
		"var a: int = 1: get = g, set = s\nvar b:\n\tget:\n\t\treturn 1\n\tset(v):\n\t\tpass\n",
		"enum {A, B = 3}\nenum E {C, D = A + 1}\nconst K := 2\n",
		"class A:\n\tvar x\n\tclass B extends C:\n\t\tfunc f(a, b := 2) -> int:\n\t\t\treturn a + b\nsignal s(x: int)\n",
		"static var s = [1, 2, {\"a\": 3}]\nstatic func g(): return func(x): return x * 2\n",
		"func m(x):\n\tmatch x:\n\t\t[1, var a, ..] when a > 0:\n\t\t\treturn a\n\t\t{\"k\": _, \"j\", ..}, 2.5:\n\t\t\tpass\n\t\t_:\n\t\t\treturn 0\n",
		"func f():\n\tfor i in range(3):\n\t\tif i > 1:\n\t\t\tbreak\n\t\telif i == 0:\n\t\t\tcontinue\n\twhile true:\n\t\tpass\n",
	};
	QZScriptStreamServices services;
	// Constants in the token stream are decoded through this function, so it is set before the
	// first parse_binary. The setter is static: the services aren't tied to one tokenizer and
	// reach those that the parser makes for itself.
	services.decode_value = decode_test_constant;
	QZScriptTokenizerBuffer::set_stream_services(services);
	for (const char *source : corpus) {
		QZScriptParser text_parser;
		ASSERT_EQ(text_parser.parse(source, "res://s.qz", false), OK) << source;
		QZScriptParser stream_parser;
		ASSERT_EQ(stream_parser.parse_binary(to_vector(write_stream(source)), "res://s.qzc"), OK) << source;
		EXPECT_EQ(print_class(stream_parser.get_tree()), print_class(text_parser.get_tree())) << source;
		// The two parsers are given different paths, "s.qz" and "s.qzc". The names agree because
		// ".qzc" is turned into ".qz" before the path is used as a class name.
		EXPECT_EQ(utf8(stream_parser.get_tree()->fqcn), utf8(text_parser.get_tree()->fqcn));
	}
}

// The constructor names come from the language singleton when it exists; the checks of
// "_static_init" hold either way.
TEST(QZScriptParserClasses, ConstructorNames) {
	// The first round takes things as they are, the second makes a language if there is none. If
	// one exists already, both rounds run with it and "language" stays null, so this test deletes
	// nothing that it didn't create.
	for (int with_language = 0; with_language < 2; with_language++) {
		QZScriptLanguage *language = nullptr;
		if (with_language && QZScriptLanguage::get_singleton() == nullptr) {
			language = memnew(QZScriptLanguage);
			EXPECT_EQ(QZScriptLanguage::get_singleton(), language);
			EXPECT_EQ(language->strings._init, StringName("_init"));
			EXPECT_EQ(language->strings._static_init, StringName("_static_init"));
		}
		QZScriptParser parser;
		EXPECT_EQ(parser.parse("func _static_init(a): pass\n", "res://s.qz", false), ERR_PARSE_ERROR);
		// Column 20 is the ")" of "func _static_init(a)": the checks run once the parameters are
		// read, so both errors share that place, and the first doesn't suppress the second.
		EXPECT_EQ(located_errors(parser), std::vector<std::string>({ "1:20 Static constructor must be declared static.", "1:20 Static constructor cannot have parameters." }));
		// The flag is set by the name of the function even though the declaration was refused.
		EXPECT_TRUE(parser.get_tree()->has_static_data);
		// A constructor may not return a value. The parser is used again here, after its failed
		// first parse.
		EXPECT_EQ(parser.parse("func _init():\n\treturn 1\n", "res://s.qz", false), ERR_PARSE_ERROR);
		if (language) {
			// Deleting the language also has to clear the singleton pointer, or the tests that run
			// later would find a dead object.
			memdelete(language);
			EXPECT_EQ(QZScriptLanguage::get_singleton(), nullptr);
		}
	}
}

// Parsers share only read-only tables (built-in type names, the annotation registry): eight
// threads each parsing its own script, all starting together, give the trees one thread gives.
TEST(QZScriptParserClasses, ParsersOnManyThreads) {
	const int thread_count = 8;
	std::vector<std::string> sources;
	std::vector<std::string> expected;
	// The expected trees are made first, on this thread alone. The index goes into the names and
	// numbers, so script 3 has C3, v3 and K3, and a tree that picked up anything from another
	// thread's script would differ.
	for (int i = 0; i < thread_count; i++) {
		sources.push_back("class_name C" + std::to_string(i) + " extends Node\nvar v" + std::to_string(i) +
				": int = " + std::to_string(i) + "\nenum {K" + std::to_string(i) + "}\nfunc f(x):\n\tmatch x:\n\t\t[var a, ..]:\n\t\t\treturn a + " +
				std::to_string(i) + "\n");
		QZScriptParser parser;
		EXPECT_EQ(parser.parse(String::parse_utf8(sources.back().c_str()), "res://t.qz", false), OK);
		expected.push_back(print_class(parser.get_tree()));
	}
	// Sized before the threads start, so each one writes to its own element and the vector never
	// moves its storage meanwhile.
	std::vector<std::string> trees(thread_count);
	std::atomic<int> ready(0);
	std::vector<std::thread> threads;
	for (int i = 0; i < thread_count; i++) {
		// The index is captured by value because the loop changes it while threads are starting.
		// The rest is captured by reference and lives until the joins below.
		threads.emplace_back([&, i] {
			ready++;
			// Waits until all eight threads have counted themselves in, so that they parse at the
			// same time and not one after another as they are created.
			while (ready.load() < thread_count) {
				std::this_thread::yield();
			}
			// Repeated to give the threads more chance to overlap. The result of the last round is
			// the one that stays in trees[i]; the earlier ones are overwritten.
			for (int round = 0; round < 20; round++) {
				QZScriptParser parser;
				parser.parse(String::parse_utf8(sources[i].c_str()), "res://t.qz", false);
				trees[i] = print_class(parser.get_tree());
			}
		});
	}
	// Has to come before the comparison: until a thread is joined it may still be writing its
	// tree.
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(trees, expected);
}

namespace {
// Sanitizer builds make every frame several times larger.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr size_t small_parse_stack = 4 * 1024 * 1024;
#else
// The plain build has to reach the nesting limit within 512 KiB; the sanitizer build gets eight
// times that. A larger stack frame in one of the recursive parse functions is multiplied by the
// depth, so this is where it would show, as a crash.
constexpr size_t small_parse_stack = 512 * 1024;
#endif
} // namespace

// Deeply nested classes, blocks, patterns and brackets stop at the nesting limit with one error
// at a place inside the text, also on a thread with a small stack.
TEST(QZScriptParserClasses, NestingLimitOnSmallStack) {
	std::vector<std::string> scripts;
	std::string classes;
	// Class Ci stands on line i + 1, indented by i tabs, each inside the one before. 400 levels
	// are twice the limit of 200.
	for (int i = 0; i < 400; i++) {
		classes += std::string(i, '\t') + "class C" + std::to_string(i) + ":\n";
	}
	classes += std::string(400, '\t') + "pass\n";
	scripts.push_back(classes);
	scripts.push_back("func f(x):\n\tmatch x:\n\t\t" + std::string(1000, '[') + std::string(1000, ']') + ": pass\n");
	// The braces are never closed. The first error must still be the nesting one, not a complaint
	// about the missing "}".
	scripts.push_back("func f(x):\n\tmatch x:\n\t\t" + std::string(1000, '{') + ": pass\n");
	scripts.push_back("var a = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n");
	std::string blocks = "func f():\n";
	// Starts at 1 because the function body is already indented by one tab; the last "if" has 399
	// tabs and the "pass" under it 400.
	for (int i = 1; i < 400; i++) {
		blocks += std::string(i, '\t') + "if x:\n";
	}
	blocks += std::string(400, '\t') + "pass\n";
	scripts.push_back(blocks);

	// Shared between the test and its thread. It lives on the stack of the test, which is fine
	// because the test joins the thread before it reads the results or returns.
	struct Job {
		const std::vector<std::string> *scripts;
		std::vector<std::string> first_errors;
		std::vector<int> error_lines;
	} job;
	job.scripts = &scripts;
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	// The reason for using pthreads here: std::thread has no way to set the stack size.
	pthread_attr_setstacksize(&attributes, small_parse_stack);
	pthread_t thread;
	ASSERT_EQ(pthread_create(
					  &thread, &attributes, [](void *p_job) -> void * {
						  // The lambda captures nothing, as it must to convert to the plain
						  // function pointer that pthread_create takes; the data comes in through
						  // the argument. It records results and leaves the checks to the test's
						  // own thread.
						  Job *job = static_cast<Job *>(p_job);
						  for (const std::string &script : *job->scripts) {
							  QZScriptParser parser;
							  parser.parse(String::parse_utf8(script.c_str()), "res://deep.qz", false);
							  const P::ParserError *first = parser.get_errors().is_empty() ? nullptr : &parser.get_errors().front()->get();
							  job->first_errors.push_back(first ? utf8(first->message) : std::string());
							  job->error_lines.push_back(first ? first->start_line : 0);
						  }
						  return nullptr;
					  },
					  &job),
			0);
	pthread_join(thread, nullptr);
	pthread_attr_destroy(&attributes);
	// The loop indexes both result vectors by script number, so the counts must agree first.
	ASSERT_EQ(job.first_errors.size(), scripts.size());
	for (size_t i = 0; i < scripts.size(); i++) {
		EXPECT_EQ(job.first_errors[i], "Nesting is too deep: at most 200 levels of expressions, brackets, blocks and types are allowed.") << i;
		EXPECT_GE(job.error_lines[i], 1);
	}
	// Classes: the error is on the line of the class that passes the limit.
	EXPECT_GT(job.error_lines[0], 190);
	EXPECT_LT(job.error_lines[0], 210);
}

// The failed text parse leaves an error and a tree behind, and parse_binary has to drop both
// before it starts. The stream services are set again here so the test doesn't depend on another
// one having run.
TEST(QZScriptParserClasses, StreamParseReusesParser) {
	QZScriptStreamServices services;
	services.decode_value = decode_test_constant;
	QZScriptTokenizerBuffer::set_stream_services(services);
	QZScriptParser parser;
	ASSERT_EQ(parser.parse("var", "res://s.qz", false), ERR_PARSE_ERROR);
	ASSERT_EQ(parser.parse_binary(to_vector(write_stream("var b\n")), "res://s.qzc"), OK);
	EXPECT_TRUE(parser.get_errors().is_empty());
	EXPECT_EQ(print_class(parser.get_tree()), "class {var b}");
}

// Statement annotations: a statement takes the pending annotations that allow statements;
// standalone ones are refused or applied on their line; a body of many annotation lines (as
// generated code has) is not cut short by the statement error limit.
TEST(QZScriptParserClasses, StatementAnnotations) {
	{
		QZScriptParser parser;
		ASSERT_EQ(parser.parse("func f():\n\t@warning_ignore(\"a\")\n\t@warning_ignore(\"b\", \"c\")\n\tvar a = 1\n\tpass\n", "res://s.qz", false), OK);
		// The cast relies on f being a function in the source above; the node's type isn't checked
		// here.
		const P::FunctionNode *f = static_cast<const P::FunctionNode *>(parser.get_tree()->get_member("f").node);
		ASSERT_EQ(f->body->statements.size(), 2);
		// Both lines wait for the next statement and go to "var a" together, so the "pass" after
		// it has none left.
		EXPECT_EQ(f->body->statements[0]->annotations.size(), 2);
		EXPECT_TRUE(f->body->statements[1]->annotations.is_empty());
	}
	// A refused annotation doesn't take the statement with it: "var a" is still in the body.
	check_cases({
			{ "func f():\n\t@export\n\tvar a\n", "class {func f() {var a}}",
					{ "2:2 Annotation \"@export\" is not allowed in this level." } },
			// Standalone warning control is applied on its line.
			{ "func f():\n\t@warning_ignore_start(\"a\")\n\tpass\n", "class {func f() {pass}}", {} },
	});
	std::string many = "func f():\n";
	// Each round adds an annotation line and a variable, so the body has 150 variables and the
	// closing "pass", the 151 statements expected below. A body cut short would give a smaller
	// number.
	for (int i = 0; i < 150; i++) {
		many += "\t@warning_ignore(\"unused_variable\")\n\tvar v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
	}
	many += "\tpass\n";
	QZScriptParser parser;
	EXPECT_EQ(parser.parse(String::parse_utf8(many.c_str()), "res://s.qz", false), OK);
	const P::FunctionNode *f = static_cast<const P::FunctionNode *>(parser.get_tree()->get_member("f").node);
	EXPECT_EQ(f->body->statements.size(), 151);
}

// A node that was never given a type must still answer get_datatype(), with kind UNRESOLVED.
// Setting a type twice replaces the first, INT becoming FLOAT, and doesn't keep the old one.
TEST(QZScriptParserClasses, NodeDataTypeHeldOutOfLine) {
	P::IdentifierNode node;
	EXPECT_EQ(node.get_datatype().kind, P::DataType::UNRESOLVED);
	P::DataType type;
	type.kind = P::DataType::BUILTIN;
	type.builtin_type = Variant::INT;
	node.set_datatype(type);
	EXPECT_EQ(node.get_datatype().kind, P::DataType::BUILTIN);
	EXPECT_EQ(node.get_datatype().builtin_type, Variant::INT);
	type.builtin_type = Variant::FLOAT;
	node.set_datatype(type);
	EXPECT_EQ(node.get_datatype().builtin_type, Variant::FLOAT);
}

// The flag belongs to one class and goes neither up nor down: a static variable in A leaves the
// head class false, and one in the head leaves A false. A static constructor sets it even with no
// static variable, as in the last row.
TEST(QZScriptParserClasses, StaticDataFlag) {
	struct Case {
		const char *source;
		bool head;
		bool inner;
	};
	const Case cases[] = {
		{ "var a\nclass A:\n\tvar b\n", false, false },
		{ "static var a\nclass A:\n\tvar b\n", true, false },
		{ "var a\nclass A:\n\tstatic var b\n", false, true },
		{ "static func _static_init(): pass\nclass A:\n\tvar b\n", true, false },
	};
	for (const Case &c : cases) {
		QZScriptParser parser;
		ASSERT_EQ(parser.parse(c.source, "res://s.qz", false), OK) << c.source;
		EXPECT_EQ(parser.get_tree()->has_static_data, c.head) << c.source;
		const P::ClassNode *a = inner(parser.get_tree(), "A");
		ASSERT_NE(a, nullptr);
		EXPECT_EQ(a->has_static_data, c.inner) << c.source;
	}
}
