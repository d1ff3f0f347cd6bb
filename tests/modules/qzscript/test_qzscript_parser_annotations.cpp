// QZScript annotations: the registry row by row, the argument checks made as annotations are
// read, and every handler applied to the members of parsed scripts. Until the analyzer exists the
// tests resolve the arguments themselves (literal values converted to the parameter types) and
// give the variables their data types.
#include "modules/qzscript/qzscript_parser.h"

#include "core/variant/dictionary.h"
#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_class_stand_ins.h"
#include "tests/modules/qzscript/qzscript_test_support.h"
#include "tests/modules/qzscript/qzscript_tree_printer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace qzscript_test;
using P = QZScriptParser;
using DT = QZScriptParser::DataType;
using AI = QZScriptParser::AnnotationInfo;
using Access = QZScriptParserTestAccess;

namespace {

// What the analyzer will do before applying: each written literal becomes a resolved argument of
// its parameter's type (extra arguments of a variadic annotation take the last parameter's).
void resolve_literals(P::AnnotationNode *p_annotation) {
	// The loop below appends, so running it on a list that is already filled would hand the
	// handler each argument twice.
	if (!p_annotation->resolved_arguments.is_empty()) {
		return; // Filled while parsing.
	}
	const Vector<PropertyInfo> &parameters = p_annotation->info->info.arguments;
	for (int i = 0; i < p_annotation->arguments.size(); i++) {
		// There is no constant folding here, so test scripts have to write plain literals as
		// arguments. A fatal failure leaves this helper and not the test that called it.
		ASSERT_EQ(p_annotation->arguments[i]->type, P::Node::LITERAL);
		Variant value = static_cast<const P::LiteralNode *>(p_annotation->arguments[i])->value;
		// The index is clamped to the last parameter. "@export_enum" has one parameter, so for its
		// second name MIN(1, 0) gives 0 and the name is taken as a String too. An annotation
		// without parameters never gets here with an argument, since the parser refuses and drops
		// it.
		const Variant::Type type = parameters[MIN(i, int(parameters.size()) - 1)].type;
		// Widening int to float is the one conversion made. "@export_range(0, 10)" writes integers
		// for FLOAT parameters, and the handler must see 0.0 and 10.0, as the hint text is built
		// from them. Other values pass through as written.
		if (type == Variant::FLOAT && value.get_type() == Variant::INT) {
			value = double(int64_t(value));
		}
		p_annotation->resolved_arguments.push_back(value);
	}
}

// Element types go in written order: one for Array[String], two for Dictionary[String, int] with
// the key first. An empty list means an untyped container. Calls can be nested to describe an
// array of typed dictionaries.
DT builtin(Variant::Type p_type, std::initializer_list<DT> p_elements = {}) {
	DT type;
	type.kind = DT::BUILTIN;
	type.builtin_type = p_type;
	type.type_source = DT::DECLARED;
	for (const DT &element : p_elements) {
		type.container_element_types.push_back(element);
	}
	return type;
}

// Serves both for variables that hold an object and for the class a script extends. The name must
// be one the engine's class lookup knows, as the handlers ask what it inherits.
DT native(const char *p_class) {
	DT type;
	type.kind = DT::NATIVE;
	type.type_source = DT::DECLARED;
	type.builtin_type = Variant::OBJECT;
	type.native_type = p_class;
	return type;
}

// This is a type that was resolved to Variant. It is not the same as a default-constructed DT,
// which the cases use where no type could be worked out, as for "var v = f()".
DT variant_type() {
	DT type;
	type.kind = DT::VARIANT;
	type.type_source = DT::DECLARED;
	return type;
}

// The names are chosen to exercise the text made for the editor: "apple" becomes "Apple",
// "big_pear" becomes "Big Pear", and the markup characters of "a<b&c>" are escaped. The values 0,
// 5 and 7 have gaps, so they can't be mistaken for positions. The "::" in the type name is
// expected as "." in the exported class name.
DT fruit_enum() {
	DT type;
	type.kind = DT::ENUM;
	type.type_source = DT::DECLARED;
	type.builtin_type = Variant::INT;
	type.native_type = "Player::Fruit";
	type.enum_values.insert("apple", 0);
	type.enum_values.insert("big_pear", 5);
	type.enum_values.insert("a<b&c>", 7);
	return type;
}

// One parsed script with its member "v" (a variable) or "f" (a function), whose annotations the
// test applies.
struct Applied {
	// The tree is reached through the parser, so the two are kept in one object and live equally
	// long. Use a fresh Applied for each case, since errors and results add up.
	QZScriptParser parser;
	P::ClassNode *head = nullptr;
	// One entry for each annotation applied, in the order of application. Several calls of
	// apply_all on the same object add to the same list, which lets a test check a whole script's
	// results at once.
	std::vector<bool> results;

	// Parses, checks that the parse is clean, types the class as extending p_base.
	void parse(const std::string &p_source, const char *p_base = "Node", const char *p_path = "res://s.qz") {
		ASSERT_EQ(parser.parse(String::parse_utf8(p_source.c_str()), p_path, false), OK) << p_source << testing::PrintToString(located_errors(parser));
		head = parser.get_tree();
		// Most sources have no "extends" line, so the base class is given here. It decides cases
		// such as "@onready", which is accepted under "Node" and refused under "RefCounted". This
		// must happen before any annotation is applied.
		head->base_type = native(p_base);
		head->set_datatype(native(p_base));
	}
	P::Node *member(const char *p_name) {
		EXPECT_TRUE(head->has_member(p_name)) << p_name;
		// The expectation only records a failure and the test goes on, so a missing member has to
		// give null instead of being looked up.
		return head->has_member(p_name) ? head->get_member(p_name).node : nullptr;
	}
	// The cast is unchecked: the caller must name a member that is a variable. A null from
	// member() passes through as null.
	P::VariableNode *variable(const char *p_name = "v") { return static_cast<P::VariableNode *>(member(p_name)); }
	// Resolves and applies every annotation of the node, in order, as the analyzer will.
	void apply_all(P::Node *p_node) {
		Access access(parser);
		// Parsing is over by now, so the parser is told which class the annotations belong to for
		// as long as the loop runs. It is set back to null afterwards.
		access.current_class() = head;
		for (P::AnnotationNode *annotation : p_node->annotations) {
			resolve_literals(annotation);
			// Written order matters, because a repeated or conflicting annotation is judged by
			// what the earlier ones left on the node: with "@onready" twice, the first takes
			// effect and the second is refused. Arguments have to be resolved before each call.
			results.push_back(annotation->apply(&parser, p_node, head));
		}
		access.current_class() = nullptr;
	}
	std::vector<std::string> errors() const { return located_errors(parser); }
};

// Fixture for the tests below. The base set-up runs first and the base tear-down last, so whatever
// a test registers is gone again before the base class does its closing work.
class QZScriptAnnotationTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_class_stand_ins();
	}
	void TearDown() override {
		// Global classes outlive a test. "Hero" and "Villain" from the node path test would
		// otherwise still be found by the tests that follow.
		ScriptServer::global_classes_clear();
		ObjectLeakCheckTest::TearDown();
	}
};

} // namespace

// ---- The registry

TEST_F(QZScriptAnnotationTest, RegistryRows) {
	// Nothing is parsed with this object. Constructing a parser is what fills the registry, so it
	// has to come before the first look at the table.
	QZScriptParser parser;
	struct Parameter {
		Variant::Type type;
		const char *name;
	};
	// One expected entry. The defaults belong to the last parameters: the two of "@export_range"
	// cover "step" and "extra_hints", which leaves "min" and "max" required. Both the lower and
	// the upper argument count follow from these lists and from vararg.
	struct Row {
		const char *name;
		uint32_t targets;
		std::vector<Parameter> parameters;
		std::vector<Variant> defaults;
		bool vararg;
		AI::ApplyFunction handler;
	};
	const Variant::Type S = Variant::STRING;
	const Variant::Type F = Variant::FLOAT;
	const Variant::Type I = Variant::INT;
	// Order is part of the expectation: rows are matched by position with the registry and later
	// with the published list, so a new annotation needs its row at the same place. Two rows give
	// a sum of target bits instead of one name: 35 is 32 + 2 + 1 for "@abstract", which is
	// accepted on scripts, inner classes and functions, and 126 is 64 + 32 + 16 + 8 + 4 + 2.
	const Row rows[] = {
		{ "@tool", AI::SCRIPT, {}, {}, false, Access::handler_tool() },
		{ "@icon", AI::SCRIPT, { { S, "icon_path" } }, {}, false, Access::handler_icon() },
		{ "@static_unload", AI::SCRIPT, {}, {}, false, Access::handler_static_unload() },
		{ "@abstract", 35, {}, {}, false, Access::handler_abstract() },
		{ "@onready", AI::VARIABLE, {}, {}, false, Access::handler_onready() },
		{ "@export", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_NONE, Variant::NIL>() },
		{ "@export_enum", AI::VARIABLE, { { S, "names" } }, {}, true, Access::export_handler<PROPERTY_HINT_ENUM, Variant::NIL>() },
		{ "@export_file", AI::VARIABLE, { { S, "filter" } }, { "" }, true, Access::export_handler<PROPERTY_HINT_FILE, Variant::STRING>() },
		{ "@export_file_path", AI::VARIABLE, { { S, "filter" } }, { "" }, true, Access::export_handler<PROPERTY_HINT_FILE_PATH, Variant::STRING>() },
		{ "@export_dir", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_DIR, Variant::STRING>() },
		{ "@export_global_file", AI::VARIABLE, { { S, "filter" } }, { "" }, true, Access::export_handler<PROPERTY_HINT_GLOBAL_FILE, Variant::STRING>() },
		{ "@export_global_dir", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_GLOBAL_DIR, Variant::STRING>() },
		{ "@export_multiline", AI::VARIABLE, { { S, "hint" } }, { "" }, true, Access::export_handler<PROPERTY_HINT_MULTILINE_TEXT, Variant::STRING>() },
		{ "@export_placeholder", AI::VARIABLE, { { S, "placeholder" } }, {}, false, Access::export_handler<PROPERTY_HINT_PLACEHOLDER_TEXT, Variant::STRING>() },
		{ "@export_range", AI::VARIABLE, { { F, "min" }, { F, "max" }, { F, "step" }, { S, "extra_hints" } }, { 1.0, "" }, true, Access::export_handler<PROPERTY_HINT_RANGE, Variant::FLOAT>() },
		{ "@export_exp_easing", AI::VARIABLE, { { S, "hints" } }, { "" }, true, Access::export_handler<PROPERTY_HINT_EXP_EASING, Variant::FLOAT>() },
		{ "@export_color_no_alpha", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_COLOR_NO_ALPHA, Variant::COLOR>() },
		{ "@export_node_path", AI::VARIABLE, { { S, "type" } }, { "" }, true, Access::export_handler<PROPERTY_HINT_NODE_PATH_VALID_TYPES, Variant::NODE_PATH>() },
		{ "@export_flags", AI::VARIABLE, { { S, "names" } }, {}, true, Access::export_handler<PROPERTY_HINT_FLAGS, Variant::INT>() },
		{ "@export_flags_2d_render", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_LAYERS_2D_RENDER, Variant::INT>() },
		{ "@export_flags_2d_physics", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_LAYERS_2D_PHYSICS, Variant::INT>() },
		{ "@export_flags_2d_navigation", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_LAYERS_2D_NAVIGATION, Variant::INT>() },
		{ "@export_flags_3d_render", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_LAYERS_3D_RENDER, Variant::INT>() },
		{ "@export_flags_3d_physics", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_LAYERS_3D_PHYSICS, Variant::INT>() },
		{ "@export_flags_3d_navigation", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_LAYERS_3D_NAVIGATION, Variant::INT>() },
		{ "@export_flags_avoidance", AI::VARIABLE, {}, {}, false, Access::export_handler<PROPERTY_HINT_LAYERS_AVOIDANCE, Variant::INT>() },
		{ "@export_storage", AI::VARIABLE, {}, {}, false, Access::handler_export_storage() },
		{ "@export_custom", AI::VARIABLE, { { I, "hint" }, { S, "hint_string" }, { I, "usage" } }, { 6 }, false, Access::handler_export_custom() },
		{ "@export_tool_button", AI::VARIABLE, { { S, "text" }, { S, "icon" } }, { "" }, false, Access::handler_no_op() },
		{ "@export_category", AI::STANDALONE, { { S, "name" } }, {}, false, Access::group_handler<PROPERTY_USAGE_CATEGORY>() },
		{ "@export_group", AI::STANDALONE, { { S, "name" }, { S, "prefix" } }, { "" }, false, Access::group_handler<PROPERTY_USAGE_GROUP>() },
		{ "@export_subgroup", AI::STANDALONE, { { S, "name" }, { S, "prefix" } }, { "" }, false, Access::group_handler<PROPERTY_USAGE_SUBGROUP>() },
		{ "@warning_ignore", 126, { { S, "warning" } }, {}, true, Access::handler_no_op() },
		{ "@warning_ignore_start", AI::STANDALONE, { { S, "warning" } }, {}, true, Access::handler_no_op() },
		{ "@warning_ignore_restore", AI::STANDALONE, { { S, "warning" } }, {}, true, Access::handler_no_op() },
		{ "@rpc", AI::FUNCTION, { { S, "mode" }, { S, "sync" }, { S, "transfer_mode" }, { I, "transfer_channel" } }, { "authority", "call_remote", "reliable", 0 }, false, Access::handler_rpc() },
	};
	// Both sizes are checked with fatal assertions because the loop below indexes the rows by a
	// running counter, with no bound of its own. When an annotation is added, the number 36 has to
	// change here and in the other tests that use it.
	ASSERT_EQ(std::size(rows), 36u);
	ASSERT_EQ(Access::registry().size(), 36u);

	int index = 0;
	for (const KeyValue<StringName, AI> &entry : Access::registry()) {
		const Row &row = rows[index++];
		SCOPED_TRACE(row.name);
		EXPECT_EQ(utf8(String(entry.key)), row.name);
		const AI &info = entry.value;
		EXPECT_EQ(utf8(info.info.name), row.name);
		EXPECT_EQ(info.target_kind, row.targets);
		// For the templated handlers the expected value names the exact instantiation, so a row
		// registered with the wrong hint or the wrong type fails here although the name and the
		// parameters agree.
		EXPECT_TRUE(info.apply == row.handler);
		ASSERT_EQ(size_t(info.info.arguments.size()), row.parameters.size());
		for (size_t i = 0; i < row.parameters.size(); i++) {
			const PropertyInfo &parameter = info.info.arguments[int(i)];
			EXPECT_EQ(parameter.type, row.parameters[i].type);
			EXPECT_EQ(utf8(parameter.name), row.parameters[i].name);
			EXPECT_EQ(parameter.hint, PROPERTY_HINT_NONE);
			EXPECT_TRUE(parameter.hint_string.is_empty());
		}
		ASSERT_EQ(size_t(info.info.default_arguments.size()), row.defaults.size());
		for (size_t i = 0; i < row.defaults.size(); i++) {
			// Type and value are compared separately, so a "step" default stored as the integer 1
			// instead of the float 1.0 is reported as a type mismatch.
			EXPECT_EQ(info.info.default_arguments[int(i)].get_type(), row.defaults[i].get_type());
			EXPECT_TRUE(info.info.default_arguments[int(i)] == row.defaults[i]);
		}
		// Compared for equality, not tested for a bit, so a stray extra flag fails as well.
		EXPECT_EQ(info.info.flags, row.vararg ? uint32_t(METHOD_FLAGS_DEFAULT | METHOD_FLAG_VARARG) : uint32_t(METHOD_FLAGS_DEFAULT));
	}

	// The enumeration parameters of "@export_custom"; every other parameter has the default usage.
	const AI &custom = Access::registry()[StringName("@export_custom")];
	// Both parameters are plain integers by type. The class name together with the usage tells a
	// reader which enumeration the number comes from: "hint" takes one value of an enumeration,
	// while "usage" takes a combination of flags. The usage holds just that marker and not the
	// default bits as well.
	EXPECT_EQ(custom.info.arguments[0].class_name, StringName("PropertyHint"));
	EXPECT_EQ(custom.info.arguments[0].usage, uint32_t(PROPERTY_USAGE_CLASS_IS_ENUM));
	EXPECT_EQ(custom.info.arguments[1].usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	EXPECT_EQ(custom.info.arguments[2].class_name, StringName("PropertyUsageFlags"));
	EXPECT_EQ(custom.info.arguments[2].usage, uint32_t(PROPERTY_USAGE_CLASS_IS_BITFIELD));
	EXPECT_EQ(Access::registry()[StringName("@icon")].info.arguments[0].usage, uint32_t(PROPERTY_USAGE_DEFAULT));

	// The published list follows the table.
	List<MethodInfo> list;
	P::get_annotation_list(&list);
	ASSERT_EQ(list.size(), 36);
	index = 0;
	for (const MethodInfo &info : list) {
		// The second pass needs the counter back at 0, which is done before the loop.
		EXPECT_EQ(utf8(info.name), rows[index++].name);
	}
	EXPECT_TRUE(P::annotation_exists("@export_range"));
	EXPECT_FALSE(P::annotation_exists("@deprecated"));
}

TEST_F(QZScriptAnnotationTest, RegistryFilledOnce) {
	QZScriptParser first;
	// The count runs on through the whole process and other tests add to it, so it is read after
	// the first parser exists and later values are compared with it, never with a fixed number.
	const int fills = P::get_annotation_registry_fill_count();
	ErrorCapture capture;
	QZScriptParser second;
	EXPECT_EQ(Access::registry().size(), 36u);
	EXPECT_EQ(P::get_annotation_registry_fill_count(), fills);
	// A repeated fill would try to register names that are already there and report each one, so
	// an empty capture is a second sign, besides the count, that nothing was filled again.
	EXPECT_TRUE(capture.errors.empty());

	// A second registration of a name keeps the first entry.
	EXPECT_FALSE(Access::register_annotation(MethodInfo("@tool", PropertyInfo(Variant::INT, "x")), AI::FUNCTION));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"valid_annotations.has(p_info.name)\" is true. Returning: false");
	EXPECT_EQ(capture.errors[0].message, "Annotation \"@tool\" already registered.");
	// The refused call offered FUNCTION as the target and one parameter "x". Still finding SCRIPT
	// and no parameters shows that the old entry was not even partly overwritten.
	EXPECT_EQ(Access::registry()[StringName("@tool")].target_kind, uint32_t(AI::SCRIPT));
	EXPECT_TRUE(Access::registry()[StringName("@tool")].info.arguments.is_empty());

	// Emptied at module shutdown, filled again by the next parser.
	P::release_static_tables();
	EXPECT_EQ(Access::registry().size(), 0u);
	QZScriptParser third;
	EXPECT_EQ(Access::registry().size(), 36u);
	// Releasing the tables empties the registry but does not reset the count, which is why a
	// refill shows as exactly one more.
	EXPECT_EQ(P::get_annotation_registry_fill_count(), fills + 1);
}

// ---- Argument checks while parsing

TEST_F(QZScriptAnnotationTest, ArgumentCounts) {
	// Expected errors are written as "line:column message", and an empty list means that the
	// source must parse without any error.
	struct Case {
		const char *source;
		std::vector<std::string> errors;
	};
	// A count error stands at the token after the annotation: "@export_range(1)" is 16 characters
	// long, so the newline is at column 17. An argument of the wrong kind is reported at the
	// argument itself, so the 5 of "@icon(5)" is at column 7. "@rpc" passes bare, as its four
	// parameters all have defaults, and "@export_range" takes six arguments because its last
	// parameter may repeat.
	const Case cases[] = {
		{ "@export_range(1)\nvar v\n", { "1:17 Annotation \"@export_range\" requires at least 2 arguments, but 1 were given." } },
		{ "@export_range(1, 2, 3, \"a\", \"b\", \"c\")\nvar v\n", {} },
		{ "@rpc(\"a\", \"b\", \"c\", 1, 2)\nfunc f(): pass\n", { "1:26 Annotation \"@rpc\" requires at most 4 arguments, but 5 were given." } },
		{ "@rpc\nfunc f(): pass\n", {} },
		{ "@rpc()\nfunc f(): pass\n", {} },
		{ "@tool(1)\n", { "1:9 Annotation \"@tool\" requires at most 0 arguments, but 1 were given." } },
		// Without a newline after it the error stands at the annotation's last token.
		{ "@export_custom(1) var v\n", { "1:17 Annotation \"@export_custom\" requires at least 2 arguments, but 1 were given." } },
		{ "@export_custom(1, \"a\")\nvar v\n", {} },
		{ "@export_placeholder\nvar v\n", { "1:20 Annotation \"@export_placeholder\" requires at least 1 arguments, but 0 were given." } },
		{ "@export_group(\"a\", \"b\", \"c\")\n", { "1:29 Annotation \"@export_group\" requires at most 2 arguments, but 3 were given." } },
		{ "@icon(5)\n", { "1:7 Argument 1 of annotation \"@icon\" must be a string literal." } },
		{ "@icon(ICON)\n", { "1:7 Argument 1 of annotation \"@icon\" must be a string literal." } },
		{ "var a\n@warning_ignore_restore(\"a\", 2)\nvar b\n", { "2:30 Argument 2 of annotation \"@warning_ignore_restore\" must be a string literal." } },
	};
	for (const Case &c : cases) {
		QZScriptParser parser;
		// The returned error code is not looked at, since good and bad sources share the table.
		// The list of located errors decides.
		parser.parse(c.source, "res://s.qz", false);
		EXPECT_EQ(located_errors(parser), c.errors) << c.source;
	}
}

TEST_F(QZScriptAnnotationTest, RefusedAnnotationsAreDropped) {
	QZScriptParser parser;
	// The annotation with too few arguments is left out, while the one after it and the variable
	// itself are kept. The call still returns a parse error.
	EXPECT_EQ(parser.parse("@export_range(1)\n@onready\nvar v\n", "res://s.qz", false), ERR_PARSE_ERROR);
	// The tree can be read after a failed parse, which is what makes it possible to see which
	// annotations stayed on the variable.
	const P::Node *v = parser.get_tree()->get_member("v").node;
	ASSERT_EQ(v->annotations.size(), 1);
	EXPECT_EQ(v->annotations.front()->get()->name, StringName("@onready"));
}

TEST_F(QZScriptAnnotationTest, WarningControlArgumentsResolvedWhileParsing) {
	QZScriptParser parser;
	ASSERT_EQ(parser.parse("var a\n@warning_ignore_start(\"one\", \"two\")\nvar b\n", "res://s.qz", false), OK);
	const P::ClassNode *head = parser.get_tree();
	// Just "a" and "b". A group annotation would have become a member of its own, but this
	// standalone one leaves nothing in the class.
	EXPECT_EQ(head->members.size(), 2);
	// The standalone annotation above was applied and left on no member: check the same
	// validation on a node built here.
	P::AnnotationNode node;
	// Only the name and the arguments are filled in, as validation finds the registry entry by
	// name. The node stores pointers to the two literals, so these locals have to stay alive while
	// it is used.
	node.name = StringName("@warning_ignore_start");
	P::LiteralNode one;
	one.value = String("one");
	P::LiteralNode two;
	two.value = String("two");
	node.arguments.push_back(&one);
	node.arguments.push_back(&two);
	Access access(parser);
	EXPECT_TRUE(access.validate_annotation_arguments(&node));
	// Validation does more than check: for this annotation it also copies the literal values into
	// the resolved list. That is why resolve_literals has to leave filled lists alone.
	ASSERT_EQ(node.resolved_arguments.size(), 2);
	EXPECT_EQ(String(node.resolved_arguments[0]), "one");
	EXPECT_EQ(String(node.resolved_arguments[1]), "two");

	// An annotation the registry does not hold is an internal error, not a parse error.
	P::AnnotationNode unknown;
	unknown.name = StringName("@nothing");
	ErrorCapture capture;
	// Two channels are kept apart here. Mistakes in a script go to the parser's own error list,
	// whose length must not change, while misuse by the calling code goes to the engine's error
	// output, which the capture collects.
	const int before = access.error_count();
	EXPECT_FALSE(access.validate_annotation_arguments(&unknown));
	EXPECT_EQ(access.error_count(), before);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!valid_annotations.has(p_annotation->name)\" is true. Returning: false");
	EXPECT_EQ(capture.errors[0].message, "Annotation \"@nothing\" not found to validate.");
}

// ---- Script annotations (applied while parsing)

TEST_F(QZScriptAnnotationTest, ScriptAnnotations) {
	struct Case {
		const char *source;
		const char *path;
		const char *icon_path;
		const char *resolved_icon_path;
		bool is_tool;
		bool static_unload;
		bool is_abstract;
		std::vector<std::string> errors;
	};
	const Case cases[] = {
		{ "@tool\n@icon(\"res://icons/../a.svg\")\nextends Node\n", "res://x/s.qz", "res://icons/../a.svg", "res://a.svg", true, false, false, {} },
		{ "@icon(\"icons/a.svg\")\n", "res://x/s.qz", "icons/a.svg", "res://x/icons/a.svg", false, false, false, {} },
		{ "@icon(\"/abs//a.svg\")\n", "res://x/s.qz", "/abs//a.svg", "/abs/a.svg", false, false, false, {} },
		{ "@icon(\"\")\n", "res://x/s.qz", "", "", false, false, false, {} },
		// A second icon overwrites the first.
		{ "@icon(\"a.svg\")\n@icon(\"b.svg\")\n", "res://s.qz", "b.svg", "res://b.svg", false, false, false, {} },
		{ "@static_unload\nextends Node\n", "res://s.qz", "", "", false, true, false, {} },
		{ "@static_unload\n@static_unload\n", "res://s.qz", "", "", false, true, false, { "2:1 \"@static_unload\" annotation can only be used once per script." } },
		{ "@abstract\nclass_name A\n", "res://s.qz", "", "", false, false, true, {} },
		{ "@abstract\n@abstract\nextends Node\n", "res://s.qz", "", "", false, false, true, { "2:1 \"@abstract\" annotation can only be used once per class." } },
	};
	for (const Case &c : cases) {
		QZScriptParser parser;
		parser.parse(c.source, c.path, false);
		// No annotation is applied by hand in this test: parsing alone must already have set these
		// fields, also where it reported an error.
		const P::ClassNode *head = parser.get_tree();
		EXPECT_EQ(utf8(head->icon_path), c.icon_path) << c.source;
		EXPECT_EQ(utf8(head->resolved_icon_path), c.resolved_icon_path) << c.source;
		EXPECT_EQ(parser.is_tool_script(), c.is_tool) << c.source;
		EXPECT_EQ(head->annotated_static_unload, c.static_unload) << c.source;
		EXPECT_EQ(head->is_abstract, c.is_abstract) << c.source;
		EXPECT_EQ(located_errors(parser), c.errors) << c.source;
	}
}

TEST_F(QZScriptAnnotationTest, WrongTargetsAreInternalErrors) {
	QZScriptParser parser;
	P::VariableNode variable;
	P::ClassNode head;
	struct Case {
		const char *name;
		P::Node *target;
		const char *error;
		const char *message;
	};
	// Each row breaks one condition, so exactly one error is expected. The "@export_group" row
	// fails for its empty argument list and not for its target. The rows with an empty message
	// come from checks that report just the condition.
	const Case cases[] = {
		{ "@icon", &variable, "Condition \"p_target->type != Node::CLASS\" is true. Returning: false", "\"@icon\" annotation can only be applied to classes." },
		{ "@static_unload", &variable, "Condition \"p_target->type != Node::CLASS\" is true. Returning: false", "\"@static_unload\" annotation can only be applied to classes." },
		{ "@abstract", &variable, "Method/function failed. Returning: false", "\"@abstract\" annotation can only be applied to classes and functions." },
		{ "@onready", &head, "Condition \"p_target->type != Node::VARIABLE\" is true. Returning: false", "\"@onready\" annotation can only be applied to class variables." },
		{ "@export", &head, "Condition \"p_target->type != Node::VARIABLE\" is true. Returning: false", "\"@export\" annotation can only be applied to variables." },
		{ "@export_storage", &head, "Condition \"p_target->type != Node::VARIABLE\" is true. Returning: false", "\"@export_storage\" annotation can only be applied to variables." },
		{ "@export_custom", &head, "Condition \"p_target->type != Node::VARIABLE\" is true. Returning: false", "\"@export_custom\" annotation can only be applied to variables." },
		{ "@rpc", &variable, "Condition \"p_target->type != Node::FUNCTION\" is true. Returning: false", "\"@rpc\" annotation can only be applied to functions." },
		{ "@export_group", &variable, "Condition \"p_annotation->resolved_arguments.is_empty()\" is true. Returning: false", "" },
		{ "@icon", nullptr, "Parameter \"p_target\" is null.", "" },
	};
	for (const Case &c : cases) {
		P::AnnotationNode annotation;
		annotation.name = StringName(c.name);
		// "@icon" gets an argument here so that the target is the only thing wrong. The row with a
		// null target goes without one, and the null check must still be what answers.
		if (std::string(c.name) == "@icon" && c.target) {
			annotation.resolved_arguments.push_back(String("a.svg"));
		}
		ErrorCapture capture;
		EXPECT_FALSE(annotation.apply(&parser, c.target, &head)) << c.name;
		ASSERT_EQ(capture.errors.size(), 1u) << c.name;
		EXPECT_EQ(capture.errors[0].error, c.error) << c.name;
		EXPECT_EQ(capture.errors[0].message, c.message) << c.name;
		// A wrong target is a mistake of the calling code, so it must not appear among the errors
		// shown for the script.
		EXPECT_TRUE(parser.get_errors().is_empty()) << c.name;
	}
	// "@export" with no class to check against.
	P::AnnotationNode annotation;
	annotation.name = StringName("@export");
	ErrorCapture capture;
	EXPECT_FALSE(annotation.apply(&parser, &variable, nullptr));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_class\" is null.");
	// The handler has to stop before it marks the variable. Otherwise the variable would count as
	// exported with no type worked out.
	EXPECT_FALSE(variable.exported);
}

// ---- Member annotations

TEST_F(QZScriptAnnotationTest, Abstract) {
	struct Case {
		const char *source;
		const char *member;
		bool is_abstract;
		std::vector<bool> results;
		std::vector<std::string> errors;
	};
	// The results tell the two kinds of refusal apart. For a repeated "@abstract" the second call
	// returns false but the flag from the first stays, while for a static function the sole call
	// fails and the flag is never set. On an inner class the annotation belongs to "A" and not to
	// the script.
	const Case cases[] = {
		{ "@abstract\nfunc f()\n", "f", true, { true }, {} },
		{ "@abstract\n@abstract\nfunc f()\n", "f", true, { true, false }, { "2:1 \"@abstract\" annotation can only be used once per function." } },
		{ "@abstract\nstatic func f()\n", "f", false, { false }, { "1:1 \"@abstract\" annotation cannot be applied to static functions." } },
		{ "@abstract\nclass A:\n\tpass\n", "A", true, { true }, {} },
		{ "@abstract\n@abstract\nclass A:\n\tpass\n", "A", true, { true, false }, { "2:1 \"@abstract\" annotation can only be used once per class." } },
	};
	for (const Case &c : cases) {
		Applied applied;
		applied.parse(c.source);
		P::Node *member = applied.member(c.member);
		ASSERT_NE(member, nullptr);
		applied.apply_all(member);
		// Classes and functions each have their own is_abstract field, so the node type picks the
		// cast. The cases contain no other kind of member.
		const bool is_abstract = member->type == P::Node::CLASS ? static_cast<P::ClassNode *>(member)->is_abstract : static_cast<P::FunctionNode *>(member)->is_abstract;
		EXPECT_EQ(is_abstract, c.is_abstract) << c.source;
		EXPECT_EQ(applied.results, c.results) << c.source;
		EXPECT_EQ(applied.errors(), c.errors) << c.source;
	}
}

TEST_F(QZScriptAnnotationTest, Onready) {
	struct Case {
		const char *source;
		const char *base;
		bool onready;
		std::vector<std::string> errors;
	};
	// "Node2D" is accepted because it inherits "Node"; an exact match is not needed. In the last
	// case the first annotation has already taken effect, so the variable stays onready although
	// the second one is refused.
	const Case cases[] = {
		{ "@onready\nvar v = 1\n", "Node", true, {} },
		{ "@onready\nvar v = 1\n", "Node2D", true, {} },
		{ "@onready\nvar v = 1\n", "RefCounted", false, { "1:1 \"@onready\" can only be used in classes that inherit \"Node\"." } },
		{ "@onready\nstatic var v = 1\n", "Node", false, { "1:1 \"@onready\" annotation cannot be applied to a static variable." } },
		{ "@onready\n@onready\nvar v = 1\n", "Node", true, { "2:1 \"@onready\" annotation can only be used once per variable." } },
	};
	for (const Case &c : cases) {
		Applied applied;
		applied.parse(c.source, c.base);
		P::VariableNode *v = applied.variable();
		applied.apply_all(v);
		EXPECT_EQ(v->onready, c.onready) << c.source << c.base;
		// The class carries its own flag beside the variable's. With a single variable in each
		// source the two must agree, so a refused annotation may not leave the class marked.
		EXPECT_EQ(applied.head->has_onready_variables, c.onready) << c.source << c.base;
		EXPECT_EQ(applied.errors(), c.errors) << c.source << c.base;
	}
}

TEST_F(QZScriptAnnotationTest, ExportStorageAndCustom) {
	struct Case {
		const char *source;
		DT type;
		bool exported;
		Variant::Type export_type;
		PropertyHint hint;
		const char *hint_string;
		uint32_t usage;
		std::vector<std::string> errors = {};
	};
	// "@export_storage" keeps the variable's type but gives storage usage, and for an untyped
	// variable adds the flag that says NIL means any type. "@export_custom" takes its numbers as
	// given: 2 is the enum hint, 4 the editor usage, and a missing third argument gives the
	// default usage. Where a second export annotation is refused, the expected values are those of
	// the first. On a static variable nothing is changed.
	const Case cases[] = {
		{ "@export_storage\nvar v: int\n", builtin(Variant::INT), true, Variant::INT, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE },
		{ "@export_storage\nvar v: Array[String]\n", builtin(Variant::ARRAY, { builtin(Variant::STRING) }), true, Variant::ARRAY, PROPERTY_HINT_ARRAY_TYPE, "String", PROPERTY_USAGE_STORAGE },
		{ "@export_storage\nvar v\n", variant_type(), true, Variant::NIL, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_NIL_IS_VARIANT },
		{ "@export\n@export_storage\nvar v: int\n", builtin(Variant::INT), true, Variant::INT, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT, { "2:1 Annotation \"@export_storage\" cannot be used with another \"@export\" annotation." } },
		{ "@export_storage\nstatic var v: int\n", builtin(Variant::INT), false, Variant::NIL, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT, { "1:1 Annotation \"@export_storage\" cannot be applied to a static variable." } },
		{ "@export_custom(2, \"A,B\")\nvar v: int\n", builtin(Variant::INT), true, Variant::INT, PROPERTY_HINT_ENUM, "A,B", PROPERTY_USAGE_DEFAULT },
		{ "@export_custom(0, \"\", 4)\nvar v: String\n", builtin(Variant::STRING), true, Variant::STRING, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR },
		{ "@export_custom(0, \"\")\nstatic var v: int\n", builtin(Variant::INT), false, Variant::NIL, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT, { "1:1 Annotation \"@export_custom\" cannot be applied to a static variable." } },
		{ "@export_storage\n@export_custom(0, \"\")\nvar v: int\n", builtin(Variant::INT), true, Variant::INT, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE, { "2:1 Annotation \"@export_custom\" cannot be used with another \"@export\" annotation." } },
	};
	for (const Case &c : cases) {
		Applied applied;
		applied.parse(c.source);
		P::VariableNode *v = applied.variable();
		// The exported type is read from the variable's data type, so this has to come before the
		// annotations are applied.
		v->set_datatype(c.type);
		applied.apply_all(v);
		EXPECT_EQ(v->exported, c.exported) << c.source;
		EXPECT_EQ(v->export_info.type, c.export_type) << c.source;
		EXPECT_EQ(v->export_info.hint, c.hint) << c.source;
		EXPECT_EQ(utf8(v->export_info.hint_string), c.hint_string) << c.source;
		EXPECT_EQ(v->export_info.usage, c.usage) << c.source;
		EXPECT_EQ(applied.errors(), c.errors) << c.source;
	}

	// Fewer than two resolved arguments (the analyzer never makes this) is an internal error.
	Applied applied;
	applied.parse("@export_custom(1, \"x\")\nvar v: int\n");
	P::VariableNode *v = applied.variable();
	P::AnnotationNode *custom = v->annotations.front()->get();
	// The list is filled by hand with one entry, bypassing resolve_literals, because the parser
	// already refuses a source with fewer than two arguments. The handler reads hint and hint
	// string from the first two places, so it must check the size itself.
	custom->resolved_arguments.push_back(int64_t(1));
	ErrorCapture capture;
	EXPECT_FALSE(custom->apply(&applied.parser, v, applied.head));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_annotation->resolved_arguments.size() < 2\" is true. Returning: false");
	EXPECT_EQ(capture.errors[0].message, "Annotation \"@export_custom\" requires 2 arguments.");
	EXPECT_FALSE(v->exported);
}

TEST_F(QZScriptAnnotationTest, ExportGroups) {
	struct Case {
		const char *source;
		const char *name;
		const char *hint_string;
		uint32_t usage;
	};
	const Case cases[] = {
		{ "@export_group(\"Stats\", \"stat_\")\n", "Stats", "stat_", PROPERTY_USAGE_GROUP },
		{ "@export_group(\"Stats\")\n", "Stats", "", PROPERTY_USAGE_GROUP },
		{ "@export_subgroup(\"Sub\", \"sub_\")\n", "Sub", "sub_", PROPERTY_USAGE_SUBGROUP },
		{ "@export_category(\"Main\")\n", "Main", "", PROPERTY_USAGE_CATEGORY },
	};
	// The two variables around the annotation fix its place: a group becomes a member of the
	// class, so it is expected at index 1 of three.
	for (const Case &c : cases) {
		Applied applied;
		applied.parse(std::string("var a\n") + c.source + "var b\n");
		ASSERT_EQ(applied.head->members.size(), 3) << c.source;
		const P::ClassNode::Member &group = applied.head->members[1];
		ASSERT_EQ(group.type, P::ClassNode::Member::GROUP) << c.source;
		P::AnnotationNode *annotation = static_cast<P::AnnotationNode *>(group.node);
		// The handler rejects an empty list of resolved arguments, so this step can't be left out
		// even for a single name.
		resolve_literals(annotation);
		// A group has no node it applies to, so the target is null, and the outcome is written to
		// the annotation's own export_info instead of a variable's. "@export_category" has no
		// prefix parameter, which is why its hint string stays empty.
		EXPECT_TRUE(annotation->apply(&applied.parser, nullptr, applied.head)) << c.source;
		EXPECT_EQ(utf8(annotation->export_info.name), c.name) << c.source;
		EXPECT_EQ(utf8(annotation->export_info.hint_string), c.hint_string) << c.source;
		EXPECT_EQ(annotation->export_info.usage, c.usage) << c.source;
	}
}

// ---- The export family

namespace {

// One source with the export information it must give. The strings are plain pointers, and several
// callers pass c_str() of a temporary. That holds because the temporaries live until the
// check_exports call they are written in has ended. A list of such cases stored in a variable
// first would be left with dangling pointers.
struct ExportCase {
	const char *source;
	// Set on the variable after parsing, in place of whatever the source says, so the two must be
	// kept in step by hand. This also allows types the source only hints at, such as an array of
	// typed dictionaries.
	DT type;
	Variant::Type export_type;
	PropertyHint hint;
	const char *hint_string;
	uint32_t usage;
	std::vector<std::string> errors = {};
	const char *base = "Node";
	// The initializer's type, for untyped variables with one.
	DT initializer_type = DT();
	// Filled for enum exports, which name their enumeration; the other cases expect it to be
	// empty.
	const char *class_name = "";
	// False when the annotation was refused before the variable was marked.
	bool exported = true;
};

// Every case is parsed on its own, given its types, applied and then compared field by field.
// Expectations are not fatal, so one wrong case does not hide the others, and the source text is
// added to each failure to tell them apart.
void check_exports(const std::vector<ExportCase> &p_cases) {
	for (const ExportCase &c : p_cases) {
		Applied applied;
		applied.parse(c.source, c.base);
		P::VariableNode *v = applied.variable();
		ASSERT_NE(v, nullptr) << c.source;
		v->set_datatype(c.type);
		// Set before applying, because the simple "@export" falls back on the initializer when the
		// variable has no declared type: "var v = 5" is exported as INT.
		if (v->initializer) {
			v->initializer->set_datatype(c.initializer_type);
		}
		applied.apply_all(v);
		EXPECT_EQ(v->exported, c.exported) << c.source;
		EXPECT_EQ(v->export_info.type, c.export_type) << c.source;
		EXPECT_EQ(v->export_info.hint, c.hint) << c.source;
		EXPECT_EQ(utf8(v->export_info.hint_string), c.hint_string) << c.source;
		EXPECT_EQ(v->export_info.usage, c.usage) << c.source;
		EXPECT_EQ(utf8(String(v->export_info.class_name)), c.class_name) << c.source;
		EXPECT_EQ(applied.errors(), c.errors) << c.source;
	}
}

// For a count of 2 this gives "@export_flags("F0", "F1")" followed by an int variable. The names
// carry no values, so each flag's value comes from its position.
std::string flags_source(int p_count) {
	std::string source = "@export_flags(";
	for (int i = 0; i < p_count; i++) {
		source += (i ? ", \"F" : "\"F") + std::to_string(i) + "\"";
	}
	return source + ")\nvar v: int\n";
}

} // namespace

TEST_F(QZScriptAnnotationTest, ExportExamples) {
	const DT string_type = builtin(Variant::STRING);
	const DT int_type = builtin(Variant::INT);
	// Container hints are text of the form type/hint:hint string, where the slash part is left out
	// when there is no hint. A String element with a file filter gives "4/13:*.png". For
	// dictionaries the key and value parts are joined by ";", so String to int gives "4:;2:". The
	// form nests: an array of such dictionaries is "27/23:" followed by "4:;2:". Packed arrays are
	// described by their element, so PackedInt32Array gives "2:".
	check_exports({
			{ "@export_file(\"*.png\")\nvar v: Array[String]\n", builtin(Variant::ARRAY, { string_type }), Variant::ARRAY, PROPERTY_HINT_TYPE_STRING, "4/13:*.png", PROPERTY_USAGE_DEFAULT },
			{ "@export_file(\"*.png\", \"*.jpg\")\nvar v: String\n", string_type, Variant::STRING, PROPERTY_HINT_FILE, "*.png,*.jpg", PROPERTY_USAGE_DEFAULT },
			{ "@export\nvar v: Dictionary[String, int]\n", builtin(Variant::DICTIONARY, { string_type, int_type }), Variant::DICTIONARY, PROPERTY_HINT_TYPE_STRING, "4:;2:", PROPERTY_USAGE_DEFAULT },
			{ "@export\nvar v: Dictionary[String, Variant]\n", builtin(Variant::DICTIONARY, { string_type, DT::variant_element_type() }), Variant::DICTIONARY, PROPERTY_HINT_TYPE_STRING, "4:;0:", PROPERTY_USAGE_DEFAULT },
			{ "@export\nvar v: PackedInt32Array\n", builtin(Variant::PACKED_INT32_ARRAY), Variant::PACKED_INT32_ARRAY, PROPERTY_HINT_TYPE_STRING, "2:", PROPERTY_USAGE_DEFAULT },
			{ "@export\nvar v: Fruit\n", fruit_enum(), Variant::INT, PROPERTY_HINT_ENUM, "Apple:0,Big Pear:5,A&lt;b&amp;c&gt;:7", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, {}, "Node", DT(), "Player.Fruit" },
			{ "@export\nvar v: Array[Texture]\n", builtin(Variant::ARRAY, { native("Texture") }), Variant::ARRAY, PROPERTY_HINT_TYPE_STRING, "24/17:Texture", PROPERTY_USAGE_DEFAULT },
			{ "@export\nvar v: Array  # of Dictionary[String, int]\n", builtin(Variant::ARRAY, { builtin(Variant::DICTIONARY, { string_type, int_type }) }), Variant::ARRAY, PROPERTY_HINT_TYPE_STRING, "27/23:4:;2:", PROPERTY_USAGE_DEFAULT },
			{ "@export\nvar v: Dictionary[String, Node2D]\n", builtin(Variant::DICTIONARY, { string_type, native("Node2D") }), Variant::DICTIONARY, PROPERTY_HINT_TYPE_STRING, "4:;24/34:Node2D", PROPERTY_USAGE_DEFAULT },
			{ "@export\nvar v: Node2D\n", native("Node2D"), Variant::OBJECT, PROPERTY_HINT_NODE_TYPE, "Node2D", PROPERTY_USAGE_DEFAULT },
			{ "@export\nvar v: Texture\n", native("Texture"), Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Texture", PROPERTY_USAGE_DEFAULT },
			{ "@export\nvar v: Variant\n", variant_type(), Variant::NIL, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT },
			{ "@export\nvar v = 5\n", variant_type(), Variant::INT, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT, {}, "Node", int_type },
			{ "@export_color_no_alpha\nvar v: Color\n", builtin(Variant::COLOR), Variant::COLOR, PROPERTY_HINT_COLOR_NO_ALPHA, "", PROPERTY_USAGE_DEFAULT },
			{ "@export_color_no_alpha\nvar v: PackedColorArray\n", builtin(Variant::PACKED_COLOR_ARRAY), Variant::PACKED_COLOR_ARRAY, PROPERTY_HINT_TYPE_STRING, "20/21:", PROPERTY_USAGE_DEFAULT },
			{ "@export_dir\nvar v: String\n", string_type, Variant::STRING, PROPERTY_HINT_DIR, "", PROPERTY_USAGE_DEFAULT },
			{ "@export_global_dir\nvar v\n", variant_type(), Variant::STRING, PROPERTY_HINT_GLOBAL_DIR, "", PROPERTY_USAGE_DEFAULT },
			{ "@export_flags_3d_physics\nvar v: float\n", builtin(Variant::FLOAT), Variant::INT, PROPERTY_HINT_LAYERS_3D_PHYSICS, "", PROPERTY_USAGE_DEFAULT },
			{ "@export_flags_avoidance\nvar v: Fruit\n", fruit_enum(), Variant::INT, PROPERTY_HINT_LAYERS_AVOIDANCE, "", PROPERTY_USAGE_DEFAULT },
			{ "@export_exp_easing\nvar v: int\n", int_type, Variant::FLOAT, PROPERTY_HINT_EXP_EASING, "", PROPERTY_USAGE_DEFAULT },
			{ "@export_multiline\nvar v: String\n", string_type, Variant::STRING, PROPERTY_HINT_MULTILINE_TEXT, "", PROPERTY_USAGE_DEFAULT },
			{ "@export_multiline\nvar v: Dictionary\n", builtin(Variant::DICTIONARY), Variant::DICTIONARY, PROPERTY_HINT_MULTILINE_TEXT, "", PROPERTY_USAGE_DEFAULT },
			{ "@export_enum(\"A\", \"B\")\nvar v: String\n", string_type, Variant::STRING, PROPERTY_HINT_ENUM, "A,B", PROPERTY_USAGE_DEFAULT },
			{ "@export_enum(\"A:1\", \"B:4\")\nvar v: int\n", int_type, Variant::INT, PROPERTY_HINT_ENUM, "A:1,B:4", PROPERTY_USAGE_DEFAULT },
			{ "@export_enum(\"A\")\nvar v\n", variant_type(), Variant::INT, PROPERTY_HINT_ENUM, "A", PROPERTY_USAGE_DEFAULT },
			{ "@export_placeholder(\"\")\nvar v: String\n", string_type, Variant::STRING, PROPERTY_HINT_PLACEHOLDER_TEXT, "", PROPERTY_USAGE_DEFAULT },
			{ "@export_placeholder(\"a,b\")\nvar v: String\n", string_type, Variant::STRING, PROPERTY_HINT_PLACEHOLDER_TEXT, "a,b", PROPERTY_USAGE_DEFAULT },
	});
}

TEST_F(QZScriptAnnotationTest, ExportRange) {
	// The expected text is built with the engine's own conversion, so the test does not depend on
	// how a whole float is printed. The script writes 0 and 10, but the parameters are floats, so
	// the values are converted before they are joined.
	const std::string hint = utf8(String(Variant(0.0)) + "," + String(Variant(10.0)));
	// The omitted step adds nothing to the hint. An int variable keeps INT although the annotation
	// is made for floats, and an array wraps the same text behind "2/1:". The String case is
	// refused, yet the hint is expected to be filled in, because the type is compared after the
	// arguments were read.
	check_exports({
			{ "@export_range(0, 10)\nvar v: int\n", builtin(Variant::INT), Variant::INT, PROPERTY_HINT_RANGE, hint.c_str(), PROPERTY_USAGE_DEFAULT },
			{ "@export_range(0, 10)\nvar v: float\n", builtin(Variant::FLOAT), Variant::FLOAT, PROPERTY_HINT_RANGE, hint.c_str(), PROPERTY_USAGE_DEFAULT },
			{ "@export_range(0, 10)\nvar v: Array[int]\n", builtin(Variant::ARRAY, { builtin(Variant::INT) }), Variant::ARRAY, PROPERTY_HINT_TYPE_STRING, ("2/1:" + hint).c_str(), PROPERTY_USAGE_DEFAULT },
			{ "@export_range(0, 10)\nvar v: String\n", builtin(Variant::STRING), Variant::FLOAT, PROPERTY_HINT_RANGE, hint.c_str(), PROPERTY_USAGE_DEFAULT,
					{ "1:1 \"@export_range\" annotation requires a variable of type \"float\", \"Array[float]\", \"PackedFloat32Array\", or \"PackedFloat64Array\", but type \"String\" was given instead." } },
	});
}

TEST_F(QZScriptAnnotationTest, ExportRefusals) {
	const DT string_type = builtin(Variant::STRING);
	// The expected fields also record how far the handler got before it refused. Exporting a node
	// from a "RefCounted" class fails after the information is complete, while a dictionary with a
	// bad value type leaves the key's STRING behind. When one argument is bad the hint string
	// stays empty, even if an earlier argument was good. The variable counts as exported in all of
	// these cases except the static one.
	check_exports({
			{ "@export\nvar v\n", variant_type(), Variant::NIL, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT,
					{ "1:1 Cannot use simple \"@export\" annotation with variable without type or initializer, since type can't be inferred." } },
			{ "@export\nvar v = f()\n", DT(), Variant::NIL, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT,
					{ "1:1 Cannot use simple \"@export\" annotation because the type of the initialized value can't be inferred." } },
			{ "@export\nvar v: Node2D\n", native("Node2D"), Variant::OBJECT, PROPERTY_HINT_NODE_TYPE, "Node2D", PROPERTY_USAGE_DEFAULT,
					{ "1:1 Node export is only supported in Node-derived classes, but the current class inherits \"RefCounted\"." }, "RefCounted" },
			{ "@export\nvar v: RefCounted\n", native("RefCounted"), Variant::NIL, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT,
					{ "1:1 Export type can only be built-in, a resource, a node, or an enum." } },
			{ "@export\nvar v: Dictionary[String, RefCounted]\n", builtin(Variant::DICTIONARY, { string_type, native("RefCounted") }), Variant::STRING, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT,
					{ "1:1 Export type can only be built-in, a resource, a node, or an enum." } },
			{ "@export_enum(\"A\", \"B\")\nvar v: float\n", builtin(Variant::FLOAT), Variant::INT, PROPERTY_HINT_ENUM, "A,B", PROPERTY_USAGE_DEFAULT,
					{ "1:1 \"@export_enum\" annotation requires a variable of type \"int\", \"Array[int]\", \"PackedByteArray\", \"PackedInt32Array\", \"PackedInt64Array\", \"String\", \"Array[String]\", or \"PackedStringArray\", but type \"float\" was given instead." } },
			{ "@export_multiline\nvar v\n", variant_type(), Variant::STRING, PROPERTY_HINT_MULTILINE_TEXT, "", PROPERTY_USAGE_DEFAULT,
					{ "1:1 \"@export_multiline\" annotation requires a variable of type \"String\", \"Array[String]\", \"PackedStringArray\", \"Dictionary\", or \"Array[Dictionary]\", but type \"Variant\" was given instead." } },
			{ "@export_file\nvar v: int\n", builtin(Variant::INT), Variant::STRING, PROPERTY_HINT_FILE, "", PROPERTY_USAGE_DEFAULT,
					{ "1:1 \"@export_file\" annotation requires a variable of type \"String\", \"Array[String]\", or \"PackedStringArray\", but type \"int\" was given instead." } },
			// The variable's own type is named, not the element type.
			{ "@export_dir\nvar v: Array[int]\n", builtin(Variant::ARRAY, { builtin(Variant::INT) }), Variant::STRING, PROPERTY_HINT_DIR, "", PROPERTY_USAGE_DEFAULT,
					{ "1:1 \"@export_dir\" annotation requires a variable of type \"String\", \"Array[String]\", or \"PackedStringArray\", but type \"Array[int]\" was given instead." } },
			{ "@export_file(\"\")\nvar v: String\n", string_type, Variant::STRING, PROPERTY_HINT_FILE, "", PROPERTY_USAGE_DEFAULT,
					{ "1:14 Argument 1 of annotation \"@export_file\" is empty." } },
			{ "@export_file(\"*.a\", \"*.b,*.c\")\nvar v: String\n", string_type, Variant::STRING, PROPERTY_HINT_FILE, "", PROPERTY_USAGE_DEFAULT,
					{ "1:21 Argument 2 of annotation \"@export_file\" contains a comma. Use separate arguments instead." } },
			{ "@export\nstatic var v: int\n", builtin(Variant::INT), Variant::NIL, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT,
					{ "1:1 Annotation \"@export\" cannot be applied to a static variable." }, "Node", DT(), "", false },
			// The first export fails, yet a second one is refused.
			{ "@export_range(0, 1)\n@export\nvar v: String\n", string_type, Variant::FLOAT, PROPERTY_HINT_RANGE, utf8(String(Variant(0.0)) + "," + String(Variant(1.0))).c_str(), PROPERTY_USAGE_DEFAULT,
					{ "1:1 \"@export_range\" annotation requires a variable of type \"float\", \"Array[float]\", \"PackedFloat32Array\", or \"PackedFloat64Array\", but type \"String\" was given instead.",
							"2:1 Annotation \"@export\" cannot be used with another \"@export\" annotation." } },
	});
}

TEST_F(QZScriptAnnotationTest, ExportFlags) {
	// Builds the expected hint "F0,F1,...,F31" for the largest list that needs no explicit values.
	std::string names32;
	for (int i = 0; i < 32; i++) {
		names32 += (i ? ",F" : "F") + std::to_string(i);
	}
	const DT int_type = builtin(Variant::INT);
	// A refused flag leaves the hint set and the hint string empty. The lambda keeps just the
	// source pointer, so its result may not outlive the statement that holds the source text.
	const auto refused = [&](const char *p_source, const char *p_error) {
		return ExportCase{ p_source, int_type, Variant::INT, PROPERTY_HINT_FLAGS, "", PROPERTY_USAGE_DEFAULT, { p_error } };
	};
	// Values run from 1 to 4294967295, which is 2 ** 32 - 1; one more is refused, and so is a
	// number too long for 64 bits. Positions supply values for 32 names, so the 33rd needs its
	// own. Its column 229 comes from 15 for the first argument, plus 10 names of 6 characters and
	// 22 of 7, separators included. An accepted value such as "+7" is kept as written.
	check_exports({
			{ flags_source(32).c_str(), int_type, Variant::INT, PROPERTY_HINT_FLAGS, names32.c_str(), PROPERTY_USAGE_DEFAULT },
			refused(flags_source(33).c_str(), "1:229 Invalid argument 33 of annotation \"@export_flags\": Starting from argument 33, the flag value must be specified explicitly."),
			{ "@export_flags(\"A:4294967295\", \"B\")\nvar v: int\n", int_type, Variant::INT, PROPERTY_HINT_FLAGS, "A:4294967295,B", PROPERTY_USAGE_DEFAULT },
			{ "@export_flags(\"A:+7\")\nvar v: float\n", builtin(Variant::FLOAT), Variant::INT, PROPERTY_HINT_FLAGS, "A:+7", PROPERTY_USAGE_DEFAULT },
			refused("@export_flags(\"A:4294967296\")\nvar v: int\n", "1:15 Invalid argument 1 of annotation \"@export_flags\": The flag value must be at least 1 and at most 2 ** 32 - 1."),
			refused("@export_flags(\"A:99999999999999999999999\")\nvar v: int\n", "1:15 Invalid argument 1 of annotation \"@export_flags\": The flag value must be at least 1 and at most 2 ** 32 - 1."),
			refused("@export_flags(\"A:0\")\nvar v: int\n", "1:15 Invalid argument 1 of annotation \"@export_flags\": The flag value must be at least 1 and at most 2 ** 32 - 1."),
			refused("@export_flags(\"A:-1\")\nvar v: int\n", "1:15 Invalid argument 1 of annotation \"@export_flags\": The flag value must be at least 1 and at most 2 ** 32 - 1."),
			refused("@export_flags(\"A:x\")\nvar v: int\n", "1:15 Invalid argument 1 of annotation \"@export_flags\": The flag value must be a valid integer."),
			refused("@export_flags(\"A:\")\nvar v: int\n", "1:15 Invalid argument 1 of annotation \"@export_flags\": Expected flag value."),
			refused("@export_flags(\"B\", \":3\")\nvar v: int\n", "1:20 Invalid argument 2 of annotation \"@export_flags\": Expected flag name."),
			refused("@export_flags(\"A:1:2\")\nvar v: int\n", "1:15 Invalid argument 1 of annotation \"@export_flags\": The flag value must be a valid integer."),
	});
}

TEST_F(QZScriptAnnotationTest, ExportNodePath) {
	// Script classes are checked through their base: "Hero" is accepted because it leads to "Node"
	// by way of "Node2D", while "Villain" leads to "Texture" and is refused. Both must be
	// registered before the annotation is applied, as names are looked up at that moment.
	ScriptServer::add_global_class("Hero", "Node2D", "QZScript", "res://hero.qz", false, false);
	ScriptServer::add_global_class("Villain", "Texture", "QZScript", "res://villain.qz", false, false);
	const DT path_type = builtin(Variant::NODE_PATH);
	const auto refused = [&](const char *p_source, const char *p_error) {
		return ExportCase{ p_source, path_type, Variant::NODE_PATH, PROPERTY_HINT_NODE_PATH_VALID_TYPES, "", PROPERTY_USAGE_DEFAULT, { p_error } };
	};
	// An unknown class and a class that is no node give different messages, each placed at the
	// argument in question. No argument at all means no restriction, so the hint string is empty.
	// Accepted names are joined by commas in written order.
	check_exports({
			{ "@export_node_path(\"Node2D\", \"Hero\")\nvar v: NodePath\n", path_type, Variant::NODE_PATH, PROPERTY_HINT_NODE_PATH_VALID_TYPES, "Node2D,Hero", PROPERTY_USAGE_DEFAULT },
			{ "@export_node_path\nvar v: NodePath\n", path_type, Variant::NODE_PATH, PROPERTY_HINT_NODE_PATH_VALID_TYPES, "", PROPERTY_USAGE_DEFAULT },
			refused("@export_node_path(\"Nope\")\nvar v: NodePath\n", "1:19 Invalid argument 1 of annotation \"@export_node_path\": The class \"Nope\" was not found in the global scope."),
			refused("@export_node_path(\"Texture\")\nvar v: NodePath\n", "1:19 Invalid argument 1 of annotation \"@export_node_path\": The class \"Texture\" does not inherit \"Node\"."),
			refused("@export_node_path(\"Node\", \"Villain\")\nvar v: NodePath\n", "1:27 Invalid argument 2 of annotation \"@export_node_path\": The class \"Villain\" does not inherit \"Node\"."),
	});
}

// ---- Remote calls

TEST_F(QZScriptAnnotationTest, Rpc) {
	struct Case {
		const char *arguments;
		// The expected keys stand in the order in which the handler inserts them, since they are
		// compared by position below.
		std::vector<std::pair<const char *, Variant>> config;
		std::vector<std::string> errors;
	};
	const std::string invalid = "1:1 Invalid RPC argument. Must be one of: \"call_local\"/\"call_remote\" (local calls), \"any_peer\"/\"authority\" (permission), \"reliable\"/\"unreliable\"/\"unreliable_ordered\" (transfer mode).";
	// "rpc_mode" comes first even when the permission is written last, because its default of 2,
	// "authority", is stored before the arguments are read. The other keys appear just when they
	// are given. The words may come in any order, but the channel is the fourth argument. When a
	// kind is given twice the error is reported and the later word wins: "call_local" then
	// "call_remote" leaves false.
	const Case cases[] = {
		{ "", { { "rpc_mode", 2 } }, {} },
		{ "(\"any_peer\", \"call_local\")", { { "rpc_mode", 1 }, { "call_local", true } }, {} },
		{ "(\"authority\", \"call_remote\", \"unreliable_ordered\", 2)", { { "rpc_mode", 2 }, { "call_local", false }, { "transfer_mode", 1 }, { "channel", 2 } }, {} },
		{ "(\"reliable\", \"call_local\", \"any_peer\")", { { "rpc_mode", 1 }, { "transfer_mode", 2 }, { "call_local", true } }, {} },
		{ "(\"unreliable\")", { { "rpc_mode", 2 }, { "transfer_mode", 0 } }, {} },
		{ "(\"Reliable\")", { { "rpc_mode", 2 } }, { invalid } },
		{ "(\"call_local\", \"call_remote\")", { { "rpc_mode", 2 }, { "call_local", false } }, { "1:1 Invalid RPC config. The locality (\"call_local\"/\"call_remote\") must be specified no more than once." } },
		{ "(\"any_peer\", \"authority\", \"call_local\", 1)", { { "rpc_mode", 2 }, { "call_local", true }, { "channel", 1 } }, { "1:1 Invalid RPC config. The permission (\"any_peer\"/\"authority\") must be specified no more than once." } },
		{ "(\"any_peer\", \"authority\", \"call_local\")", { { "rpc_mode", 2 }, { "call_local", true } }, { "1:1 Invalid RPC config. The permission (\"any_peer\"/\"authority\") must be specified no more than once." } },
		{ "(\"reliable\", \"unreliable\")", { { "rpc_mode", 2 }, { "transfer_mode", 0 } }, { "1:1 Invalid RPC config. The transfer mode (\"reliable\"/\"unreliable\"/\"unreliable_ordered\") must be specified no more than once." } },
		{ "(\"any_peer\", \"call_local\", \"reliable\", 0)", { { "rpc_mode", 1 }, { "call_local", true }, { "transfer_mode", 2 }, { "channel", 0 } }, {} },
	};
	for (const Case &c : cases) {
		Applied applied;
		applied.parse(std::string("@rpc") + c.arguments + "\nfunc f(): pass\n");
		P::FunctionNode *f = static_cast<P::FunctionNode *>(applied.member("f"));
		applied.apply_all(f);
		// True is expected in the failing cases too. A wrong argument is reported as an error, but
		// the configuration is still stored, so callers can't tell from the result alone that the
		// arguments were good.
		EXPECT_EQ(applied.results, std::vector<bool>{ true }) << c.arguments;
		ASSERT_EQ(f->rpc_config.get_type(), Variant::DICTIONARY) << c.arguments;
		const Dictionary config = f->rpc_config;
		ASSERT_EQ(size_t(config.size()), c.config.size()) << c.arguments;
		const Array keys = config.keys();
		for (size_t i = 0; i < c.config.size(); i++) {
			EXPECT_EQ(String(keys[int(i)]), c.config[i].first) << c.arguments;
			// The type is checked beside the text, so a "call_local" stored as a number instead of
			// a bool would be noticed.
			EXPECT_EQ(config[keys[int(i)]].get_type(), c.config[i].second.get_type()) << c.arguments;
			EXPECT_EQ(utf8(config[keys[int(i)]].stringify()), utf8(c.config[i].second.stringify())) << c.arguments << " " << c.config[i].first;
		}
		EXPECT_EQ(applied.errors(), c.errors) << c.arguments;
	}

	// A second "@rpc" on one function keeps the first configuration.
	Applied twice;
	twice.parse("@rpc(\"any_peer\")\n@rpc\nfunc f(): pass\n");
	P::FunctionNode *f = static_cast<P::FunctionNode *>(twice.member("f"));
	twice.apply_all(f);
	EXPECT_EQ(twice.results, (std::vector<bool>{ true, false }));
	// 1 is "any_peer" from the first annotation. The second has no arguments and would have stored
	// the default 2, so this value shows that it changed nothing.
	EXPECT_EQ(int(Dictionary(f->rpc_config)["rpc_mode"]), 1);
	EXPECT_EQ(twice.errors(), std::vector<std::string>{ "2:1 RPC annotations can only be used once per function." });
}

TEST_F(QZScriptAnnotationTest, NoEffectAnnotations) {
	Applied applied;
	applied.parse("@export_tool_button(\"Press\")\n@warning_ignore(\"unused\")\nvar v: Callable\n");
	P::VariableNode *v = applied.variable();
	// Both annotations go through a handler that does nothing and reports success. In spite of its
	// name, "@export_tool_button" therefore leaves the variable unexported.
	applied.apply_all(v);
	EXPECT_EQ(applied.results, (std::vector<bool>{ true, true }));
	EXPECT_FALSE(v->exported);
	EXPECT_TRUE(applied.errors().empty());
}

// ---- Threads

// Threaded resource loading builds first parsers on several threads at once: from an empty
// registry, eight threads constructing parsers together fill it exactly once, and every thread
// then reads a complete table (a ThreadSanitizer build checks the reads and the fill).
TEST_F(QZScriptAnnotationTest, FirstParsersOnManyThreads) {
	// Earlier tests in the same process have filled the registry. Without emptying it first, no
	// thread would have anything to fill and the test would prove nothing.
	P::release_static_tables();
	ASSERT_EQ(Access::registry().size(), 0u);
	const int fills = P::get_annotation_registry_fill_count();

	const int thread_count = 8;
	std::atomic<int> ready(0);
	// Both vectors get their full size before any thread starts, so each thread writes just its
	// own element and needs no lock. Growing them inside the threads would move the storage under
	// the others.
	std::vector<int> sizes(thread_count, 0);
	std::vector<Error> results(thread_count, FAILED);
	std::vector<std::thread> threads;
	for (int i = 0; i < thread_count; i++) {
		threads.emplace_back([&, i] {
			// A starting gate: each thread counts itself in and waits for the other seven, so that
			// the parser constructors overlap as much as possible. The thread count and the number
			// waited for have to be the same, or the loop never ends.
			ready++;
			while (ready.load() < thread_count) {
				std::this_thread::yield();
			}
			QZScriptParser parser;
			// Read after this thread's own parser was built. If a constructor could return while
			// another thread was still filling the table, a number below 36 would show up here.
			sizes[i] = int(Access::registry().size());
			results[i] = parser.parse("@tool\n@icon(\"a.svg\")\nextends Node\n@export_range(0, 1)\nvar v: float\n@rpc\nfunc f(): pass\n", "res://t.qz", false);
		});
	}
	for (std::thread &thread : threads) {
		// Joining makes the threads' writes visible here, so sizes and results may be read only
		// after this loop.
		thread.join();
	}
	EXPECT_EQ(P::get_annotation_registry_fill_count(), fills + 1);
	// Eight times 36, and one single fill above, together show that the threads shared one
	// complete table. The parse results show that it could also be used at once.
	EXPECT_EQ(sizes, std::vector<int>(thread_count, 36));
	EXPECT_EQ(results, std::vector<Error>(thread_count, OK));
}

// ---- End to end

// A script with every annotation of the table parses cleanly; the parse-time ones have acted;
// the others, applied to the members they precede, all take effect.
TEST_F(QZScriptAnnotationTest, EveryAnnotationThroughParse) {
	// The order of the lines is part of the test, as each annotation attaches to the member after
	// it or stands alone. Note that "v" is a function in this script, so the default name of
	// Applied::variable() must not be used here.
	const char *source = R"(@tool
@icon("icons/player.svg")
@static_unload
@abstract
class_name Player extends Node
@export_category("Main")
@export_group("Stats", "stat_")
@export var a: int = 1
@export_enum("A", "B:3") var b: int
@export_file("*.png", "*.jpg") var c: String
@export_file_path var c2: String
@export_dir var d: String
@export_global_file("*.txt") var e: String
@export_global_dir var f: String
@export_multiline("hint") var g: String
@export_placeholder("name,here") var h: String
@export_range(0, 100, 0.5, "or_greater") var i: float
@export_exp_easing("attenuation") var j: float
@export_color_no_alpha var k: Color
@export_node_path("Node2D") var l: NodePath
@export_flags("Fire", "Water:4", "Earth:8") var m: int
@export_flags_2d_render var n1: int
@export_flags_2d_physics var n2: int
@export_flags_2d_navigation var n3: int
@export_flags_3d_render var n4: int
@export_flags_3d_physics var n5: int
@export_flags_3d_navigation var n6: int
@export_flags_avoidance var n7: int
@export_subgroup("Inner", "inner_")
@export_storage var o: int
@export_custom(2, "X,Y", 6) var p: int
@export_tool_button("Press", "Icon") var q: Callable
@onready var r := 3
@warning_ignore("unused_variable")
var s
@warning_ignore_start("unused_signal")
signal t
@warning_ignore_restore("unused_signal")
@rpc("any_peer", "call_local", "unreliable_ordered", 2)
func u():
	@warning_ignore("unused_variable")
	var w = 1
@abstract
func v()
)";
	Applied applied;
	applied.parse(source, "Node", "res://actors/player.qz");
	EXPECT_TRUE(applied.parser.is_tool_script());
	P::ClassNode *head = applied.head;
	EXPECT_EQ(utf8(head->resolved_icon_path), "res://actors/icons/player.svg");
	EXPECT_TRUE(head->annotated_static_unload);
	EXPECT_TRUE(head->is_abstract);

	struct Expected {
		const char *member;
		const char *annotation;
		Variant::Type type;
		PropertyHint hint;
		// A null pointer means that the text is not compared. The "@export_range" row uses it, as
		// its hint contains printed floats.
		const char *hint_string;
	};
	const Expected expected[] = {
		{ "a", "@export", Variant::INT, PROPERTY_HINT_NONE, "" },
		{ "b", "@export_enum", Variant::INT, PROPERTY_HINT_ENUM, "A,B:3" },
		{ "c", "@export_file", Variant::STRING, PROPERTY_HINT_FILE, "*.png,*.jpg" },
		{ "c2", "@export_file_path", Variant::STRING, PROPERTY_HINT_FILE_PATH, "" },
		{ "d", "@export_dir", Variant::STRING, PROPERTY_HINT_DIR, "" },
		{ "e", "@export_global_file", Variant::STRING, PROPERTY_HINT_GLOBAL_FILE, "*.txt" },
		{ "f", "@export_global_dir", Variant::STRING, PROPERTY_HINT_GLOBAL_DIR, "" },
		{ "g", "@export_multiline", Variant::STRING, PROPERTY_HINT_MULTILINE_TEXT, "hint" },
		{ "h", "@export_placeholder", Variant::STRING, PROPERTY_HINT_PLACEHOLDER_TEXT, "name,here" },
		{ "i", "@export_range", Variant::FLOAT, PROPERTY_HINT_RANGE, nullptr },
		{ "j", "@export_exp_easing", Variant::FLOAT, PROPERTY_HINT_EXP_EASING, "attenuation" },
		{ "k", "@export_color_no_alpha", Variant::COLOR, PROPERTY_HINT_COLOR_NO_ALPHA, "" },
		{ "l", "@export_node_path", Variant::NODE_PATH, PROPERTY_HINT_NODE_PATH_VALID_TYPES, "Node2D" },
		{ "m", "@export_flags", Variant::INT, PROPERTY_HINT_FLAGS, "Fire,Water:4,Earth:8" },
		{ "n1", "@export_flags_2d_render", Variant::INT, PROPERTY_HINT_LAYERS_2D_RENDER, "" },
		{ "n2", "@export_flags_2d_physics", Variant::INT, PROPERTY_HINT_LAYERS_2D_PHYSICS, "" },
		{ "n3", "@export_flags_2d_navigation", Variant::INT, PROPERTY_HINT_LAYERS_2D_NAVIGATION, "" },
		{ "n4", "@export_flags_3d_render", Variant::INT, PROPERTY_HINT_LAYERS_3D_RENDER, "" },
		{ "n5", "@export_flags_3d_physics", Variant::INT, PROPERTY_HINT_LAYERS_3D_PHYSICS, "" },
		{ "n6", "@export_flags_3d_navigation", Variant::INT, PROPERTY_HINT_LAYERS_3D_NAVIGATION, "" },
		{ "n7", "@export_flags_avoidance", Variant::INT, PROPERTY_HINT_LAYERS_AVOIDANCE, "" },
		{ "o", "@export_storage", Variant::INT, PROPERTY_HINT_NONE, "" },
		{ "p", "@export_custom", Variant::INT, PROPERTY_HINT_ENUM, "X,Y" },
	};
	// The declared types, as the analyzer will resolve them.
	const HashMap<String, Variant::Type> declared = {
		{ "Callable", Variant::CALLABLE }, { "Color", Variant::COLOR }, { "NodePath", Variant::NODE_PATH }, { "String", Variant::STRING }, { "float", Variant::FLOAT }, { "int", Variant::INT }
	};
	for (const P::ClassNode::Member &member : head->members) {
		if (member.type != P::ClassNode::Member::VARIABLE) {
			continue;
		}
		P::VariableNode *variable = static_cast<P::VariableNode *>(member.node);
		// Variables with a written type are looked up by the first name of that type. The script
		// uses single built-in names, so this is enough; a new type in the script needs an entry
		// in the map above, or the assertion stops the test.
		if (variable->datatype_specifier) {
			const String type_name = variable->datatype_specifier->type_chain[0]->name;
			ASSERT_TRUE(declared.has(type_name)) << utf8(type_name);
			variable->set_datatype(builtin(declared[type_name]));
		} else {
			// Two variables have no written type. "r" has an initializer and is treated as an
			// inferred int, which suits its value 3, and "s" has neither type nor value and
			// becomes Variant.
			DT inferred = builtin(Variant::INT);
			inferred.type_source = DT::INFERRED;
			variable->set_datatype(variable->initializer ? inferred : variant_type());
		}
		applied.apply_all(variable);
	}
	// Checked before the functions are handled, so these results belong to the variables. The
	// functions are judged further down by what their annotations changed.
	EXPECT_TRUE(applied.errors().empty()) << testing::PrintToString(applied.errors());
	for (bool result : applied.results) {
		EXPECT_TRUE(result);
	}
	for (const Expected &e : expected) {
		const P::VariableNode *variable = applied.variable(e.member);
		// Exactly one annotation: the category and group lines above "a" must not have been
		// attached to it, and each variable gets its own annotation and no neighbour's.
		ASSERT_EQ(variable->annotations.size(), 1) << e.member;
		EXPECT_EQ(utf8(String(variable->annotations.front()->get()->name)), e.annotation);
		EXPECT_TRUE(variable->exported) << e.member;
		EXPECT_EQ(variable->export_info.type, e.type) << e.member;
		EXPECT_EQ(variable->export_info.hint, e.hint) << e.member;
		if (e.hint_string) {
			EXPECT_EQ(utf8(variable->export_info.hint_string), e.hint_string) << e.member;
		}
	}
	EXPECT_TRUE(applied.variable("r")->onready);
	EXPECT_TRUE(head->has_onready_variables);
	EXPECT_FALSE(applied.variable("q")->exported);
	// "@warning_ignore" belongs to the next member and stays on "s", while "@warning_ignore_start"
	// stands alone and must leave nothing on the signal after it.
	EXPECT_EQ(applied.variable("s")->annotations.size(), 1);
	EXPECT_EQ(applied.member("t")->annotations.size(), 0);

	// The three groups, in order.
	std::vector<std::string> groups;
	for (const P::ClassNode::Member &member : head->members) {
		if (member.type == P::ClassNode::Member::GROUP) {
			P::AnnotationNode *group = static_cast<P::AnnotationNode *>(member.node);
			resolve_literals(group);
			EXPECT_TRUE(group->apply(&applied.parser, nullptr, head));
			// Name, prefix and usage are joined into one string so that the list below checks
			// content and order together. The category has no prefix, which gives "Main//128".
			groups.push_back(utf8(group->export_info.name) + "/" + utf8(group->export_info.hint_string) + "/" + std::to_string(group->export_info.usage));
		}
	}
	EXPECT_EQ(groups, (std::vector<std::string>{ "Main//128", "Stats/stat_/64", "Inner/inner_/256" }));

	// The "@warning_ignore_restore" just before the function is not among its annotations, so
	// "@rpc" is what gets applied here. Its four arguments fill all four keys.
	P::FunctionNode *u = static_cast<P::FunctionNode *>(applied.member("u"));
	applied.apply_all(u);
	const Dictionary rpc = u->rpc_config;
	EXPECT_EQ(int(rpc["rpc_mode"]), 1);
	EXPECT_EQ(bool(rpc["call_local"]), true);
	EXPECT_EQ(int(rpc["transfer_mode"]), 1);
	EXPECT_EQ(int(rpc["channel"]), 2);
	ASSERT_EQ(u->body->statements.size(), 1);
	// Inside a function body an annotation is attached to the statement after it and does not
	// count as a statement itself, so the body still has one.
	EXPECT_EQ(u->body->statements[0]->annotations.size(), 1);
	P::FunctionNode *v = static_cast<P::FunctionNode *>(applied.member("v"));
	applied.apply_all(v);
	EXPECT_TRUE(v->is_abstract);
	EXPECT_TRUE(applied.errors().empty());
}

// From a token stream the same annotations are read, checked and applied at parse time.
TEST_F(QZScriptAnnotationTest, AnnotationsFromATokenStream) {
	// Constants in a token stream are read through this function, so it has to be in place before
	// the first stream is parsed. The text parser doesn't need it.
	QZScriptStreamServices services;
	services.decode_value = decode_test_constant;
	QZScriptTokenizerBuffer::set_stream_services(services);
	// The first source is clean and the second is full of mistakes, so that both the results and
	// the error messages can be compared between the two ways of reading.
	const char *sources[] = {
		"@tool\n@icon(\"icons/a.svg\")\n@static_unload\n@abstract\nclass_name A extends Node\n@export_group(\"G\", \"g_\")\n@export_range(0, 1, 0.1, \"or_less\")\n@onready var v: float\n@rpc(\"any_peer\")\nfunc f():\n\t@warning_ignore(\"unused_variable\")\n\tvar w = 1\n",
		"@icon(ICON)\n@tool(1)\n@export_range(1)\nvar v\n@rpc(\"a\", \"b\", \"c\", 1, 2)\nfunc f(): pass\n",
	};
	for (const char *source : sources) {
		QZScriptParser text;
		const Error text_result = text.parse(source, "res://x/s.qz", false);
		QZScriptParser stream;
		// The file names differ but the folder is the same, so a relative icon path must resolve
		// to the same place in both parsers.
		const Error stream_result = stream.parse_binary(to_vector(write_stream(source)), "res://x/s.qzc");
		EXPECT_EQ(stream_result, text_result) << source;
		EXPECT_EQ(print_class(stream.get_tree()), print_class(text.get_tree())) << source;
		// Messages are compared in order but without their positions, so a difference in line or
		// column between text and stream is not noticed here.
		std::vector<std::string> text_messages;
		std::vector<std::string> stream_messages;
		for (const P::ParserError &error : text.get_errors()) {
			text_messages.push_back(utf8(error.message));
		}
		for (const P::ParserError &error : stream.get_errors()) {
			stream_messages.push_back(utf8(error.message));
		}
		EXPECT_EQ(stream_messages, text_messages) << source;
		EXPECT_EQ(stream.is_tool_script(), text.is_tool_script()) << source;
		EXPECT_EQ(utf8(stream.get_tree()->resolved_icon_path), utf8(text.get_tree()->resolved_icon_path)) << source;
		EXPECT_EQ(stream.get_tree()->annotated_static_unload, text.get_tree()->annotated_static_unload) << source;
		EXPECT_EQ(stream.get_tree()->is_abstract, text.get_tree()->is_abstract) << source;
	}
	// The loop only shows that the two parsers agree. Fixed values for the clean source make sure
	// that they don't agree on a wrong result.
	QZScriptParser text;
	ASSERT_EQ(text.parse(sources[0], "res://x/s.qz", false), OK);
	EXPECT_EQ(utf8(text.get_tree()->resolved_icon_path), "res://x/icons/a.svg");
	EXPECT_TRUE(text.is_tool_script());
}
