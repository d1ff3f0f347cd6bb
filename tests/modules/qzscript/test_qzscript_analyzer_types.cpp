// Types in the analyzer: the compatibility of every pair of kinds (the built-in rows against the
// value layer's strict conversion table), data type equality, type annotations, the typed tree of
// a small script, the index table of subscripts, the lookup order of names, and folded math calls
// against Python's math module.
#include "tests/modules/qzscript/qzscript_analyzer_test_support.h"
#include "tests/modules/qzscript/qzscript_parser_access.h"

#include "core/core_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace qzscript_test;
using P = QZScriptParser;
using DataType = QZScriptParser::DataType;

namespace {

// Binary mode keeps the bytes as they are on disk, so positions and golden comparisons do not
// depend on line-end translation. A missing file reads as empty text and fails the expectation
// below with its name, after which the test goes on.
std::string read_analyzer_data(const std::string &p_file) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/qzscript/analyzer/" + p_file, std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	EXPECT_FALSE(text.str().empty()) << p_file;
	return text.str();
}

// The default source DECLARED makes the type hard, as if it had been written in a script. Pass
// INFERRED or UNDETECTED to get a weak type with the same content.
DataType builtin_type(Variant::Type p_type, DataType::TypeSource p_source = DataType::DECLARED) {
	DataType type;
	type.kind = DataType::BUILTIN;
	type.builtin_type = p_type;
	type.type_source = p_source;
	return type;
}

// An engine class is a type of kind NATIVE whose built-in type is OBJECT, and the class name tells
// such types apart. With p_meta set it stands for the class named as a value, without it for an
// instance.
DataType native_type(const char *p_class, bool p_meta = false) {
	DataType type;
	type.kind = DataType::NATIVE;
	type.builtin_type = Variant::OBJECT;
	type.native_type = p_class;
	type.type_source = DataType::DECLARED;
	type.is_meta_type = p_meta;
	return type;
}

// An array has at most one element type. An empty list means an untyped array, so the plain
// builtin_type(Variant::ARRAY) is its untyped counterpart.
DataType typed_array(const DataType &p_element) {
	DataType type = builtin_type(Variant::ARRAY);
	type.container_element_types.push_back(p_element);
	return type;
}

// The argument must have the form "Owner.Enum": "Node.Mode" is split at the dot into the enum name
// "Mode" and the owner "Node". The last argument asks for a value of the enum, not the enum
// itself.
DataType enum_value(const char *p_qualified) {
	return QZScriptAnalyzer::make_enum_type(String(p_qualified).get_slicec('.', 1), String(p_qualified).get_slicec('.', 0), false);
}

// The class of the parsed script with this name, as a value type.
DataType class_value(const QZScriptParser &p_parser, const char *p_name) {
	// A class member's own type describes the class as a constant. Both flags are cleared so that
	// the result describes an instance, which is what a variable of that class holds.
	P::ClassNode *head = p_parser.get_tree();
	DataType type = head->get_member(p_name).get_datatype();
	type.is_meta_type = false;
	type.is_constant = false;
	return type;
}

// The analyzer gets a parser that has parsed nothing, which is enough here because built-in types
// carry all the information the check needs.
TEST(QZScriptAnalyzerCompatibility, BuiltinRowsFollowTheStrictConversionTable) {
	prepare_analyzer_environment();
	QZScriptParser parser;
	QZScriptAnalyzer analyzer(&parser);
	// Every target is paired with every source, including a type with itself, so a type added to
	// the value layer is covered without changing the test.
	for (int target = 0; target < Variant::VARIANT_MAX; target++) {
		for (int source = 0; source < Variant::VARIANT_MAX; source++) {
			const DataType t = builtin_type(Variant::Type(target));
			const DataType s = builtin_type(Variant::Type(source));
			// Without implicit conversion only identical built-in types fit, so even an int is
			// refused for a float.
			EXPECT_EQ(analyzer.check_type_compatibility(t, s, false), target == source) << Variant::get_type_name(Variant::Type(target)).utf8().get_data() << " <- " << Variant::get_type_name(Variant::Type(source)).utf8().get_data();
			// The two calls take their types in opposite order: the analyzer expects target then
			// source, the conversion table source then target. The failure text follows the
			// analyzer's order.
			EXPECT_EQ(analyzer.check_type_compatibility(t, s, true), target == source || Variant::can_convert_strict(Variant::Type(source), Variant::Type(target))) << Variant::get_type_name(Variant::Type(target)).utf8().get_data() << " <- " << Variant::get_type_name(Variant::Type(source)).utf8().get_data();
		}
	}
}

TEST(QZScriptAnalyzerCompatibility, KindPairs) {
	// C reaches B only through M, so the check has to follow more than one step of inheritance. N
	// rests on Node alone and serves as the class that does not fit Node2D.
	Analysis analysis = analyze_text("class B extends Node2D:\n\tpass\nclass M extends B:\n\tpass\nclass C extends M:\n\tpass\nclass N extends Node:\n\tpass\n");
	ASSERT_EQ(analysis.err, OK);
	// A second analyzer is put on the tree that is already analysed, only to call the
	// compatibility check with types taken from it.
	QZScriptAnalyzer analyzer(analysis.parser.get());
	const DataType b = class_value(*analysis.parser, "B");
	const DataType c = class_value(*analysis.parser, "C");
	const DataType n = class_value(*analysis.parser, "N");
	DataType variant;
	variant.kind = DataType::VARIANT;
	// The inferred source makes this int weak. It is used as an element type, where the rows
	// expect it to match a declared int.
	DataType weak_int = builtin_type(Variant::INT, DataType::INFERRED);
	// The last argument makes this the enum itself rather than one of its values. The rows show
	// that a value fits an int while the enum does not.
	DataType enum_meta = QZScriptAnalyzer::make_enum_type("Mode", "Node", true);
	DataType dictionary_string_int = builtin_type(Variant::DICTIONARY);
	dictionary_string_int.container_element_types.push_back(builtin_type(Variant::STRING));
	dictionary_string_int.container_element_types.push_back(builtin_type(Variant::INT));
	DataType dictionary_string_float = dictionary_string_int;
	// The copy shares its storage with the first dictionary until it is written. Access through
	// write detaches it first, so dictionary_string_int keeps int as its value type.
	dictionary_string_float.container_element_types.write[1] = builtin_type(Variant::FLOAT);
	// Only the key type is set here. The rows expect a missing value type to accept whatever value
	// type the source has.
	DataType dictionary_key_only = builtin_type(Variant::DICTIONARY);
	dictionary_key_only.container_element_types.push_back(builtin_type(Variant::STRING));
	Ref<ScriptStandIn> script = make_script("res://other.qz", "Node");
	// A type of kind SCRIPT carries the script and the engine class under it. It fits Node through
	// that class, but does not fit the script class B.
	DataType script_value;
	script_value.kind = DataType::SCRIPT;
	script_value.builtin_type = Variant::OBJECT;
	script_value.script_type = script;
	script_value.native_type = "Node";
	script_value.type_source = DataType::DECLARED;

	// The label reads "target <- source". The two flags are the expected answers with implicit
	// conversion turned off and on.
	struct Row {
		const char *what;
		DataType target;
		DataType source;
		bool without;
		bool with;
	};
	// Typed containers demand equal element types: Array[Node] refuses Array[Node2D] although a
	// Node2D fits a Node. An untyped array is still accepted by a typed one. Enums and int fit in
	// both directions without conversion, but two different enums do not fit each other.
	const Row rows[] = {
		{ "int <- float", builtin_type(Variant::INT), builtin_type(Variant::FLOAT), false, true },
		{ "float <- int", builtin_type(Variant::FLOAT), builtin_type(Variant::INT), false, true },
		{ "String <- StringName", builtin_type(Variant::STRING), builtin_type(Variant::STRING_NAME), false, true },
		{ "StringName <- NodePath", builtin_type(Variant::STRING_NAME), builtin_type(Variant::NODE_PATH), false, false },
		{ "int <- enum value", builtin_type(Variant::INT), enum_value("Node.Mode"), true, true },
		{ "int <- enum meta", builtin_type(Variant::INT), enum_meta, false, false },
		{ "enum <- int", enum_value("Node.Mode"), builtin_type(Variant::INT), true, true },
		{ "enum <- other enum", enum_value("Node.Mode"), enum_value("Node.Other"), false, false },
		{ "enum <- same enum", enum_value("Node.Mode"), enum_value("Node.Mode"), true, true },
		{ "enum <- float", enum_value("Node.Mode"), builtin_type(Variant::FLOAT), false, false },
		{ "Array[int] <- Array", typed_array(builtin_type(Variant::INT)), builtin_type(Variant::ARRAY), true, true },
		{ "Array[int] <- Array[float]", typed_array(builtin_type(Variant::INT)), typed_array(builtin_type(Variant::FLOAT)), false, false },
		{ "Array[Node] <- Array[Node2D]", typed_array(native_type("Node")), typed_array(native_type("Node2D")), false, false },
		{ "Array[int] <- Array[weak int]", typed_array(builtin_type(Variant::INT)), typed_array(weak_int), true, true },
		{ "Dictionary[String, int] <- Dictionary[String, float]", dictionary_string_int, dictionary_string_float, false, false },
		{ "Dictionary[String] <- Dictionary[String, float]", dictionary_key_only, dictionary_string_float, true, true },
		{ "PackedInt32Array <- Array", builtin_type(Variant::PACKED_INT32_ARRAY), builtin_type(Variant::ARRAY), false, true },
		{ "Node <- null", native_type("Node"), builtin_type(Variant::NIL), true, true },
		{ "Node <- int", native_type("Node"), builtin_type(Variant::INT), false, false },
		{ "Node <- Node2D", native_type("Node"), native_type("Node2D"), true, true },
		{ "Node2D <- Node", native_type("Node2D"), native_type("Node"), false, false },
		{ "Node <- class on Node2D", native_type("Node"), c, true, true },
		{ "Node2D <- class on Node", native_type("Node2D"), n, false, false },
		{ "B <- C (through M)", b, c, true, true },
		{ "C <- B", c, b, false, false },
		{ "B <- null", b, builtin_type(Variant::NIL), true, true },
		{ "B <- Node2D", b, native_type("Node2D"), false, false },
		{ "class <- script", b, script_value, false, false },
		{ "Node <- script on Node", native_type("Node"), script_value, true, true },
		{ "Variant <- int", variant, builtin_type(Variant::INT), true, true },
		{ "Node <- Variant", native_type("Node"), variant, true, true },
		{ "Node <- engine class named as a value", native_type("Node"), native_type("Node", true), false, false },
	};
	for (const Row &row : rows) {
		// Each row is asked twice, so a case such as int <- float also proves that the flag alone
		// changes the answer from false to true.
		EXPECT_EQ(analyzer.check_type_compatibility(row.target, row.source, false), row.without) << row.what;
		EXPECT_EQ(analyzer.check_type_compatibility(row.target, row.source, true), row.with) << row.what;
	}
	// An unset type is a fault of the caller: reported to the engine log, answered compatible.
	EXPECT_TRUE(analyzer.check_type_compatibility(DataType(), builtin_type(Variant::INT)));
	EXPECT_TRUE(analyzer.check_type_compatibility(builtin_type(Variant::INT), DataType()));
}

TEST(QZScriptAnalyzerCompatibility, Equality) {
	Analysis analysis = analyze_text("class B:\n\tpass\n");
	ASSERT_EQ(analysis.err, OK);
	const DataType b = class_value(*analysis.parser, "B");
	DataType b_copy = b;
	// This empty class node has nothing in common with B but its qualified name, yet the types
	// must be equal. Comparing the node pointers would fail as soon as a script is parsed twice.
	P::ClassNode other_parse;
	other_parse.fqcn = b.class_type->fqcn;
	b_copy.class_type = &other_parse;
	EXPECT_TRUE(QZScriptAnalyzer::types_equal(b, b_copy)); // same qualified name, another parse
	// A weak type on one side is enough for equality, whatever the other side is. Code that needs
	// the exact type must check for a hard type first.
	EXPECT_TRUE(QZScriptAnalyzer::types_equal(builtin_type(Variant::INT, DataType::INFERRED), builtin_type(Variant::STRING)));
	EXPECT_TRUE(QZScriptAnalyzer::types_equal(builtin_type(Variant::INT, DataType::UNDETECTED), native_type("Node")));
	EXPECT_FALSE(QZScriptAnalyzer::types_equal(builtin_type(Variant::INT), builtin_type(Variant::FLOAT)));
	// Both types have OBJECT as built-in type, but their kinds differ, and the kind is compared
	// too.
	EXPECT_FALSE(QZScriptAnalyzer::types_equal(builtin_type(Variant::OBJECT), native_type("Node")));
	EXPECT_TRUE(QZScriptAnalyzer::types_equal(native_type("Node"), native_type("Node")));
	EXPECT_FALSE(QZScriptAnalyzer::types_equal(native_type("Node"), native_type("Node2D")));
	EXPECT_TRUE(QZScriptAnalyzer::types_equal(enum_value("Node.Mode"), enum_value("Node.Mode")));
	// The owner is part of an enum's identity, so two enums called Mode in different classes are
	// not equal.
	EXPECT_FALSE(QZScriptAnalyzer::types_equal(enum_value("Node.Mode"), enum_value("Node2D.Mode")));
	// Element types are not compared.
	EXPECT_TRUE(QZScriptAnalyzer::types_equal(typed_array(builtin_type(Variant::INT)), typed_array(builtin_type(Variant::STRING))));
	// A type still being resolved equals nothing, not even itself. The declared source matters: a
	// weak one would be equal by the rule for weak types, and this case would not be tested.
	DataType resolving;
	resolving.kind = DataType::RESOLVING;
	resolving.type_source = DataType::DECLARED;
	EXPECT_FALSE(QZScriptAnalyzer::types_equal(resolving, resolving));
}

TEST(QZScriptAnalyzerTypes, TypedTreeGolden) {
	for (const char *name : { "basic", "calls" }) {
		// The script must analyse without errors before its tree is printed, otherwise the
		// comparison would show differences that only follow from the first error.
		Analysis analysis = analyze_text(read_analyzer_data(std::string("typed/") + name + ".qz"));
		ASSERT_EQ(analysis.errors, std::vector<std::string>()) << name;
		QZScriptParserTestAccess access(*analysis.parser);
		// The whole node list is printed from the newest node on, so the golden text depends on
		// the order in which nodes are created as well as on their types.
		EXPECT_EQ(print_typed_nodes(access.newest_node()), read_analyzer_data(std::string("typed/") + name + ".txt")) << name;
	}
}

// The type a variable declared with the given annotation gets.
std::string annotated_type(const std::string &p_annotation, std::vector<std::string> *r_errors = nullptr) {
	// The annotation is put on a single member variable. With r_errors the caller receives the
	// messages and judges them; without it any message fails the test.
	Analysis analysis = analyze_text("var v: " + p_annotation + "\n");
	if (r_errors) {
		*r_errors = analysis.errors;
	} else {
		EXPECT_EQ(analysis.errors, std::vector<std::string>()) << p_annotation;
	}
	const DataType type = analysis.parser->get_tree()->get_member("v").get_datatype();
	std::string text = describe_type(type);
	// The element types follow the container's own description, each with its hardness: Array[int]
	// becomes "Array[int] hard [int hard]". The first element opens the bracket, and the return
	// line closes it only if there was one.
	for (int i = 0; i < type.container_element_types.size(); i++) {
		text += (i ? ", " : " [") + describe_type(type.container_element_types[i]);
	}
	return text + (type.container_element_types.is_empty() ? "" : "]");
}

TEST(QZScriptAnalyzerTypes, Annotations) {
	EXPECT_EQ(annotated_type("int"), "int hard");
	EXPECT_EQ(annotated_type("Variant"), "Variant hard");
	EXPECT_EQ(annotated_type("Node"), "Node hard");
	EXPECT_EQ(annotated_type("Array[int]"), "Array[int] hard [int hard]");
	// A Variant element restricts nothing, so it is dropped and the type is the same as that of a
	// plain Array.
	EXPECT_EQ(annotated_type("Array[Variant]"), "Array hard");
	EXPECT_EQ(annotated_type("Array"), "Array hard");
	// Here the Variant key has to stay in the list, because the value type is found by its place
	// after the key. It is filled in as a weak Variant while int stays hard.
	EXPECT_EQ(annotated_type("Dictionary[Variant, int]"), "Dictionary[Variant, int] hard [Variant weak, int hard]");
	EXPECT_EQ(annotated_type("Vector3.Axis"), "Vector3.Axis hard");
	EXPECT_EQ(annotated_type("Variant.Type"), "Variant.Type hard");

	// The marker is a piece of the source from which the expected position is computed, so the
	// rows need no line and column numbers.
	struct Failure {
		const char *annotation;
		const char *marker;
		const char *message;
	};
	// The rows cover wrong numbers of element types, elements on a type that takes none, unknown
	// nested names, names below an enum, and names that cannot be found at all.
	const Failure failures[] = {
		{ "Array[int, int]", ": Array", "Typed arrays require exactly one collection element type." },
		{ "Dictionary[String]", ": Dictionary", "Typed dictionaries require exactly two collection element types." },
		{ "int[String]", ": int", "Only arrays and dictionaries can specify collection element types." },
		{ "Vector3.Nope", "Nope", R"~(Name "Nope" is not a nested type of "Vector3".)~" },
		{ "Variant.Nope", "Nope", R"~(Name "Nope" is not a nested type of "Variant".)~" },
		{ "Variant.Type.X", "X", "Variant only contains enum types, which do not have nested types." },
		{ "Vector3.Axis.X", "X", "Built-in types only contain enum types, which do not have nested types." },
		{ "Nope", ": Nope", R"~(Could not find type "Nope" in the current scope.)~" },
		{ "Node.Nope", "Nope", R"~(Could not find type "Nope" in "Node".)~" },
	};
	for (const Failure &failure : failures) {
		std::vector<std::string> errors;
		// A failed annotation gives the weak Variant.
		EXPECT_EQ(annotated_type(failure.annotation, &errors), "Variant weak") << failure.annotation;
		// This must be the same text that annotated_type() builds, since the expected position is
		// computed from it.
		const std::string source = std::string("var v: ") + failure.annotation + "\n";
		// The full list is compared, so a bad annotation must give exactly one error and no
		// follow-up messages.
		EXPECT_EQ(errors, std::vector<std::string>({ position_of(source, failure.marker) + " " + failure.message })) << failure.annotation;
	}

	// Markers carry extra characters to hit the right place: "local" alone would match the
	// declaration first, while "local" with the line end matches only its use as a type. The last
	// case must give no errors, including the int 0 assigned to an enum variable.
	check_error_cases({
			{ "func f():\n\tvar local = 1\n\tvar v: local\n", { { "local\n", 1, R"~(Local variable "local" cannot be used as a type.)~" } } },
			{ "func g():\n\tpass\nvar v: g\n", { { ": g", 1, R"~("g" is a function but does not contain a type.)~" } } },
			{ "class A:\n\tclass In:\n\t\tpass\nvar v: A.In\nvar w: A.Nope\n", { { "Nope", 1, R"~(Could not find type "Nope" under base "A".)~" } } },
			{ "class A:\n\tconst K = 1\nvar v: A.K\n", { { "K\n", 1, R"~(Member "K" under base "A" is not a valid type.)~" } } },
			{ "enum E { X }\nvar v: E\nvar w: E = 0\n", {} },
	});
}

// The result is expected even when a message is given: Array[int] indexed by a String is reported
// and still has the element type int.
struct IndexCase {
	const char *base;
	const char *index;
	const char *result;
	const char *message; // at the index; empty when accepted
};

TEST(QZScriptAnalyzerSubscripts, IndexTable) {
	// The key rules are not symmetrical. An int fits a float key but a float does not fit an int
	// key, and a Node2D fits a Node key but a Node does not fit a Node2D key.
	const IndexCase cases[] = {
		{ "String", "int", "String", "" },
		{ "Array", "int", "Variant", "" },
		{ "Array[int]", "float", "int", "" },
		{ "Array[int]", "String", "int", R"~(Invalid index type "String" for a base of type "Array[int]".)~" },
		{ "PackedByteArray", "int", "int", "" },
		{ "PackedFloat32Array", "int", "float", "" },
		{ "PackedStringArray", "int", "String", "" },
		{ "PackedVector2Array", "int", "Vector2", "" },
		{ "PackedVector3Array", "int", "Vector3", "" },
		{ "PackedColorArray", "int", "Color", "" },
		{ "PackedVector4Array", "int", "Vector4", "" },
		{ "PackedInt64Array", "String", "int", R"~(Invalid index type "String" for a base of type "PackedInt64Array".)~" },
		{ "Vector2", "int", "float", "" },
		{ "Vector2", "String", "float", "" },
		{ "Vector2i", "StringName", "int", "" },
		{ "Vector3i", "float", "int", "" },
		{ "Vector4", "int", "float", "" },
		{ "Vector4i", "int", "int", "" },
		{ "Quaternion", "String", "float", "" },
		{ "Quaternion", "int", "float", R"~(Invalid index type "int" for a base of type "Quaternion".)~" },
		{ "Rect2", "String", "Vector2", "" },
		{ "Rect2", "int", "Vector2", R"~(Invalid index type "int" for a base of type "Rect2".)~" },
		{ "Rect2i", "String", "Vector2i", "" },
		{ "AABB", "String", "Vector3", "" },
		{ "Plane", "String", "Variant", "" },
		{ "Transform2D", "int", "Vector2", "" },
		{ "Basis", "int", "Vector3", "" },
		{ "Transform3D", "String", "Variant", "" },
		{ "Projection", "int", "Variant", "" },
		{ "Color", "int", "Variant", "" },
		{ "Color", "float", "Variant", R"~(Invalid index type "float" for a base of type "Color".)~" },
		{ "Dictionary", "Vector2", "Variant", "" },
		{ "Dictionary[String, int]", "StringName", "int", "" },
		{ "Dictionary[float, int]", "int", "int", "" },
		{ "Dictionary[int, int]", "float", "int", R"~(Invalid index type "float" for a base of type "Dictionary[int, int]".)~" },
		{ "Dictionary[Node, int]", "int", "int", R"~(Invalid index type "int" for a base of type "Dictionary[Node, int]".)~" },
		{ "Dictionary[Node, int]", "Node2D", "int", "" },
		{ "Dictionary[Node2D, int]", "Node", "int", R"~(Invalid index type "Node" for a base of type "Dictionary[Node2D, int]".)~" },
		{ "Dictionary[Vector2, int]", "Vector2", "int", "" },
		{ "Object", "String", "Variant", "" },
		{ "Object", "int", "Variant", R"~(Only "String" or "StringName" can be used as index for type "Object", but received "int".)~" },
		{ "Node", "StringName", "Variant", "" },
	};
	for (const IndexCase &c : cases) {
		// Base and index are parameters with written types, so both are hard and neither has a
		// constant value. The table thus tests the typing rules and not folding.
		const std::string source = std::string("func f(b: ") + c.base + ", i: " + c.index + "):\n\tvar y = b[i]\n";
		Analysis analysis = analyze_text(source);
		std::vector<std::string> expected;
		// An empty message means that the index is accepted, and the expected list stays empty.
		if (*c.message) {
			// The closing bracket is part of the marker because "i" alone would be found earlier,
			// for example in the parameter list.
			expected.push_back(position_of(source, "i]") + " " + c.message);
		}
		EXPECT_EQ(analysis.errors, expected) << source;
		QZScriptParserTestAccess access(*analysis.parser);
		for (P::Node *node = access.newest_node(); node; node = node->next) {
			if (node->type == P::Node::SUBSCRIPT) {
				EXPECT_EQ(utf8(node->get_datatype().to_string()), c.result) << source;
				// The element of a hard base is hard: a typed container's element keeps the base's
				// type source, any other element is inferred from the hard base.
				if (std::string(c.result) != "Variant") {
					// rfind with start 0 tests for a prefix. The packed arrays therefore do not
					// count as containers, although their names contain "Array", and their
					// elements are expected to be inferred.
					const bool container = std::string(c.base).rfind("Array", 0) == 0 || std::string(c.base).rfind("Dictionary", 0) == 0;
					EXPECT_EQ(node->get_datatype().type_source, container ? DataType::DECLARED : DataType::DECLARED_INFERRED) << source;
				}
			}
		}
	}
	// A base that cannot be indexed is reported at the base.
	check_error_cases({
			{ "func f(b: int):\n\tvar y = b[0]\n", { { "b[0]", 1, R"~(Cannot use subscript operator on a base of type "int".)~" } } },
			{ "func f(b: Callable):\n\tvar y = b[0]\n", { { "b[0]", 1, R"~(Cannot use subscript operator on a base of type "Callable".)~" } } },
			{ "func f(b: bool):\n\tvar y = b[0]\n", { { "b[0]", 1, R"~(Cannot use subscript operator on a base of type "bool".)~" } } },
	});
}

// The type and folded value the initializer of `v` gets in the script.
std::string initializer_of(const std::string &p_source, std::vector<std::string> *r_errors = nullptr) {
	// The whole script is analysed, and the answer describes only one expression in it. As with
	// annotated_type(), passing r_errors hands the messages to the caller instead of requiring
	// that there are none.
	Analysis analysis = analyze_text(p_source);
	if (r_errors) {
		*r_errors = analysis.errors;
	} else {
		EXPECT_EQ(analysis.errors, std::vector<std::string>()) << p_source;
	}
	QZScriptParserTestAccess access(*analysis.parser);
	// Walking the node list finds v wherever it is declared, also as a local or inside a nested
	// class, where get_member() of the head class would not see it. A script should declare one v,
	// since the newest one is taken.
	for (P::Node *node = access.newest_node(); node; node = node->next) {
		// The kind is tested before the cast, so the cast is applied only to nodes that have an
		// identifier and an initializer.
		if ((node->type == P::Node::VARIABLE || node->type == P::Node::CONSTANT) && static_cast<P::AssignableNode *>(node)->identifier->name == StringName("v")) {
			const P::ExpressionNode *initializer = static_cast<P::AssignableNode *>(node)->initializer;
			std::string text = describe_type(initializer->get_datatype());
			// The value is added only when the expression was folded. "int weak" and "int
			// hard-inferred = 5" therefore also tell whether there is a constant value.
			if (initializer->is_constant) {
				text += " = " + utf8(initializer->reduced_value.stringify());
			}
			return text;
		}
	}
	// Without a v the result is a text that no expectation contains, so the comparison fails and
	// shows the reason.
	return "<no v>";
}

TEST(QZScriptAnalyzerIdentifiers, LookupOrder) {
	// Locals first: the source the parser gave decides, whatever the class declares.
	EXPECT_EQ(initializer_of("var x: String = \"\"\nfunc f():\n\tvar x = 1\n\tvar v = x\n"), "int weak");
	// The parameter hides the String member as well. Its written type makes the expression hard,
	// where the local variable above gives a weak int.
	EXPECT_EQ(initializer_of("var x: String = \"\"\nfunc f(x: int):\n\tvar v = x\n"), "int hard");
	// Then the members of the class and its bases, before any global name.
	EXPECT_EQ(initializer_of("const sin = 5\nvar v = sin\n"), "int hard-inferred = 5");
	// K is declared in the base class A and not in B, so the constant has to be found through
	// inheritance and keeps its folded value.
	EXPECT_EQ(initializer_of("class A:\n\tconst K = 2\nclass B extends A:\n\tvar v = K\n"), "int hard-inferred = 2");
	// Enclosing classes offer their constants and classes, not their variables.
	EXPECT_EQ(initializer_of("const K = 3\nclass A:\n\tvar v = K\n"), "int hard-inferred = 3");
	std::vector<std::string> errors;
	initializer_of("var w = 1\nclass A:\n\tvar v = w\n", &errors);
	// A tab counts as one column: the tab, "var v = " and then w at column 10 of the third line.
	EXPECT_EQ(errors, std::vector<std::string>({ "3:10 Identifier \"w\" not declared in the current scope." }));
	// Engine classes, then global constants, the language's globals, global enums and built-in
	// functions.
	EXPECT_EQ(initializer_of("var v = Node\n"), "QZScriptNativeClass hard meta");
	ASSERT_GT(CoreConstants::get_global_constant_count(), 0);
	// The first constant is taken from the engine's own list, so the test does not depend on a
	// particular name. Only its value is looked for in the answer, as its type may differ from one
	// constant to another.
	const String constant = CoreConstants::get_global_constant_name(0);
	const std::string constant_value = utf8(Variant(CoreConstants::get_global_constant_value(0)).stringify());
	const std::string constant_type = initializer_of("var v = " + utf8(constant) + "\n");
	EXPECT_NE(constant_type.find(" = " + constant_value), std::string::npos) << constant_type;
	// The value is printed with 15 significant digits; the constant itself is more precise than
	// this text.
	EXPECT_EQ(initializer_of("var v = PI\n"), "float hard = 3.14159265358979");
	// A utility function's name is a constant callable of it: the language's own functions first.
	EXPECT_EQ(initializer_of("var v = sin\n"), "Callable hard = @GlobalScope::sin");
	// The prefix in the text shows where the function was found: range belongs to the language,
	// sin to the global scope.
	EXPECT_EQ(initializer_of("var v = range\n"), "Callable hard = @QZScript::range");
	// Names of built-in types and engine classes are found as bases of an access.
	EXPECT_EQ(initializer_of("var v = Vector2.ZERO\n"), "Vector2 hard = (0.0, 0.0)");
	// A built-in type also offers its enum values directly. The value keeps the type of its enum,
	// Vector2.Axis, and does not become a plain int.
	EXPECT_EQ(initializer_of("var v = Vector2.AXIS_Y\n"), "Vector2.Axis hard = 1");
	// A script enum is named after the script's class (the head class is known by its path).
	EXPECT_EQ(initializer_of("enum E { A, B = 10, C }\nvar v = E.C\n"), "script.qz.E hard = 11");
	// C follows B and is 10 + 1 = 11. The keys of an unnamed enum are used without a prefix and
	// share a type with a fixed name in place of the enum's own.
	EXPECT_EQ(initializer_of("enum { A, B = 10, C }\nvar v = C\n"), "script.qz.<anonymous enum> hard = 11");
	// A key's expression may use an earlier key by its bare name: A is 0, so B becomes 0 + 4 = 4.
	EXPECT_EQ(initializer_of("enum E { A, B = A + 4 }\nvar v = E.B\n"), "script.qz.E hard = 4");
}

TEST(QZScriptAnalyzerFolding, MathCallsMatchPython) {
	// Each row of the table is an expression, a tab and the expected number. The tab separates
	// them because an expression may itself contain spaces and commas.
	std::istringstream table(read_analyzer_data("folded_math.txt"));
	std::string line;
	int rows = 0;
	while (std::getline(table, line)) {
		const size_t tab = line.find('\t');
		ASSERT_NE(tab, std::string::npos) << line;
		const std::string expression = line.substr(0, tab);
		const double expected = std::stod(line.substr(tab + 1));
		Analysis analysis = analyze_text("const v = " + expression + "\n");
		EXPECT_EQ(analysis.errors, std::vector<std::string>()) << expression;
		const P::ConstantNode *constant = static_cast<const P::ConstantNode *>(analysis.parser->get_tree()->get_member("v").node);
		// The reduced value is meaningful only for a constant expression, so the test stops here
		// if the call was not folded.
		ASSERT_TRUE(constant->initializer->is_constant) << expression;
		const double folded = constant->initializer->reduced_value;
		// The tolerance is relative. For an expected 2 it is 8e-16, which lets the next larger
		// double pass, 4.4e-16 away, but not the one after it. For an expected 0 the result must
		// be exact.
		EXPECT_NEAR(folded, expected, std::fabs(expected) * 4e-16) << expression;
		rows++;
	}
	// An empty table would pass without testing anything, so at least one row is required.
	EXPECT_GT(rows, 0);
	// Random numbers are never folded, even with literal arguments.
	Analysis random = analyze_text("func f():\n\tvar v = randf_range(1.0, 2.0)\n");
	EXPECT_EQ(random.errors, std::vector<std::string>());
	QZScriptParserTestAccess access(*random.parser);
	for (P::Node *node = access.newest_node(); node; node = node->next) {
		if (node->type == P::Node::CALL) {
			EXPECT_FALSE(static_cast<P::CallNode *>(node)->is_constant);
		}
	}
}

TEST(QZScriptAnalyzerFolding, ConstantExpressions) {
	// The operator gives a hard type that is inferred from its operands, while the constructor
	// call Array([1, 2]) below names its type and gives a plain hard one.
	EXPECT_EQ(initializer_of("const v = [1, 2] + [3]\n"), "Array hard-inferred = [1, 2, 3]");
	EXPECT_EQ(initializer_of("const v = {\"a\": 1}\n"), "Dictionary hard = { \"a\": 1 }");
	EXPECT_EQ(initializer_of("const v = Array([1, 2])\n"), "Array hard = [1, 2]");
	EXPECT_EQ(initializer_of("const v = 1 if true else 2\n"), "int hard-inferred = 1");
	EXPECT_EQ(initializer_of("const v = 5 is int\n"), "bool hard = true");
	// null belongs to no class, so the test folds to false and does not stay undecided until the
	// script runs.
	EXPECT_EQ(initializer_of("const v = null is Node\n"), "bool hard = false");
	// The constructor converts its int arguments to the vector's float components, so reading x
	// back gives 1.0 and not 1.
	EXPECT_EQ(initializer_of("const v = Vector2(1, 2).x\n"), "float hard = 1.0");
	EXPECT_EQ(initializer_of("const v = Vector2(1, 2)\n"), "Vector2 hard = (1.0, 2.0)");
	// A constructor without arguments folds to the default value of the type.
	EXPECT_EQ(initializer_of("const v = int()\n"), "int hard = 0");
	EXPECT_EQ(initializer_of("const v = len(\"abc\")\n"), "int hard = 3");
	// The array has no element type, so a variable in its place would give a Variant. With a
	// folded array the type comes from the element itself, 20 at index 1.
	EXPECT_EQ(initializer_of("const A = [10, 20]\nconst v = A[1]\n"), "int hard = 20");
	// The folded array is read-only and typed like the literal.
	Analysis analysis = analyze_text("const v: Array[int] = [1, 2]\n");
	EXPECT_EQ(analysis.errors, std::vector<std::string>());
	const P::ConstantNode *constant = static_cast<const P::ConstantNode *>(analysis.parser->get_tree()->get_member("v").node);
	ASSERT_TRUE(constant->initializer->is_constant);
	const Array array = constant->initializer->reduced_value;
	// A constant's array is one value shared by all its uses, so it is locked against changes.
	EXPECT_TRUE(array.is_read_only());
	// The annotation is carried into the value: the folded array is itself typed as an array of
	// int. The cast only matches the unsigned return type.
	EXPECT_EQ(array.get_typed_builtin(), uint32_t(Variant::INT));
	// The branch not taken must fold too.
	std::vector<std::string> errors;
	initializer_of("func g():\n\treturn 1\nconst v = 1 if true else [g()]\n", &errors);
	// The condition is true and the first branch is constant, but g() in the other branch is not,
	// so the whole expression counts as not constant. Column 11 is where the initializer starts,
	// after the ten characters of "const v = ".
	EXPECT_EQ(errors, std::vector<std::string>({ "3:11 Assigned value for constant \"v\" isn't a constant expression." }));
}

} // namespace
