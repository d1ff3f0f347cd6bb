// QZScript data types: their text in messages and in property hint strings, their property
// descriptions, the reference test, packed arrays as typed containers, and the two type checks of
// the export annotations (narrowest class name, type-mismatch message), as tables over every kind.
#include "modules/qzscript/qzscript_parser.h"

#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_class_stand_ins.h"
#include "tests/modules/qzscript/qzscript_test_support.h"

#include <gtest/gtest.h>

using namespace qzscript_test;
using P = QZScriptParser;
using DT = QZScriptParser::DataType;

namespace {

// The source defaults to declared because it changes the outcome: in the PropertyDescriptions
// table a declared int is described as INT, while an inferred int becomes NIL with
// PROPERTY_USAGE_NIL_IS_VARIANT.
DT builtin_type_of(Variant::Type p_type, DT::TypeSource p_source = DT::DECLARED) {
	DT type;
	type.kind = DT::BUILTIN;
	type.builtin_type = p_type;
	type.type_source = p_source;
	return type;
}

// Elements are stored in list order, so for a dictionary the first is the key and the second the
// value. A shorter list is allowed: a dictionary given only { String } reads as
// "Dictionary[String, Variant]".
DT container(Variant::Type p_type, std::initializer_list<DT> p_elements) {
	DT type = builtin_type_of(p_type);
	for (const DT &element : p_elements) {
		type.container_element_types.push_back(element);
	}
	return type;
}

// Sets the kind and source only and leaves builtin_type at its default. The object and enum
// builders below start from this and fill in builtin_type themselves.
DT of_kind(DT::Kind p_kind, DT::TypeSource p_source = DT::DECLARED) {
	DT type;
	type.kind = p_kind;
	type.type_source = p_source;
	return type;
}

// With p_meta the type stands for the class itself, not an instance of it: "Node" then reads as
// "QZScriptNativeClass" in messages.
DT native_type_of(const char *p_class, bool p_meta = false) {
	DT type = of_kind(DT::NATIVE);
	type.builtin_type = Variant::OBJECT;
	type.native_type = p_class;
	type.is_meta_type = p_meta;
	return type;
}

// p_script may be null, which several tables use to reach the fallbacks. script_path stays unset
// here, so rows that depend on it assign it after the call.
DT script_type(const Ref<Script> &p_script, const char *p_native, bool p_meta = false) {
	DT type = of_kind(DT::SCRIPT);
	type.builtin_type = Variant::OBJECT;
	type.script_type = p_script;
	type.native_type = p_native;
	type.is_meta_type = p_meta;
	return type;
}

// Works on its own copy, so the argument is untouched. It serves the builders that take no source
// parameter, such as native_type_of.
DT inferred(DT p_type) {
	p_type.type_source = DT::INFERRED;
	return p_type;
}

// Stores a plain pointer, so the ClassFixture behind p_class has to outlive the type. The tests
// declare the fixture before their tables for this reason. A null p_class is a valid input for the
// fallback rows.
DT class_type(P::ClassNode *p_class, const char *p_native, bool p_meta = false) {
	DT type = of_kind(DT::CLASS);
	type.builtin_type = Variant::OBJECT;
	type.class_type = p_class;
	type.native_type = p_native;
	type.is_meta_type = p_meta;
	return type;
}

// A value of the enum is an INT, while the enum itself (p_meta) is a DICTIONARY. Both carry the
// owner-qualified name, such as "Node::Mode", in native_type.
DT enum_type(const char *p_owner, bool p_meta = false) {
	DT type = of_kind(DT::ENUM);
	type.builtin_type = p_meta ? Variant::DICTIONARY : Variant::INT;
	type.native_type = p_owner;
	type.is_meta_type = p_meta;
	return type;
}

// A small class tree: a head class with a global name ("Player", extends Node2D) holding an inner
// class without one (extends Node2D), and a head class without a name.
struct ClassFixture {
	// The class nodes point at these identifiers, so both live in the fixture and are declared
	// first, which destroys them last. The pointers lead into this very object, so each test
	// builds its own in place and does not copy it.
	P::IdentifierNode player_name;
	P::IdentifierNode inner_name;
	P::ClassNode player;
	P::ClassNode inner;
	P::ClassNode anonymous;

	ClassFixture() {
		player_name.name = "Player";
		player.identifier = &player_name;
		player.fqcn = "res://player.qz";
		player.base_type = native_type_of("Node2D");
		inner_name.name = "Inner";
		inner.identifier = &inner_name;
		// Inner has an identifier but no global name, and the results differ by use: its message
		// text is "Inner", while its hint string and property class fall back to the native
		// "Node2D".
		inner.outer = &player;
		inner.fqcn = "res://player.qz::Inner";
		inner.base_type = native_type_of("Node2D");
		anonymous.fqcn = "res://anonymous.qz";
		anonymous.base_type = native_type_of("Node");
	}
};

class QZScriptDataTypeTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_class_stand_ins();
	}
	void TearDown() override {
		ScriptServer::global_classes_clear();
		// The hook is static state of the parser. CanReferenceAsksTheScriptCache begins by relying
		// on no hook being installed, so none may survive a test.
		P::set_class_script_source(nullptr);
		ObjectLeakCheckTest::TearDown();
	}
};

} // namespace

TEST_F(QZScriptDataTypeTest, TextForms) {
	ClassFixture classes;
	// Built with the same arguments as by_path. Only the name set on the next line differs, so the
	// rows show whether the text comes from the name or from the path.
	const Ref<ScriptStandIn> named = make_script("res://hero.qz", "Node2D");
	named->set_name("Hero");
	const Ref<ScriptStandIn> by_path = make_script("res://hero.qz", "Node2D");
	const Ref<ScriptStandIn> bare = make_script("", "Node2D");

	struct Case {
		DT type;
		const char *text;
	};
	const Case cases[] = {
		{ DT(), "<unresolved type>" },
		{ of_kind(DT::RESOLVING), "<unresolved type>" },
		{ builtin_type_of(Variant::NIL), "null" },
		{ builtin_type_of(Variant::INT), "int" },
		{ builtin_type_of(Variant::ARRAY), "Array" },
		{ builtin_type_of(Variant::DICTIONARY), "Dictionary" },
		{ container(Variant::ARRAY, { builtin_type_of(Variant::STRING) }), "Array[String]" },
		{ container(Variant::DICTIONARY, { builtin_type_of(Variant::STRING) }), "Dictionary[String, Variant]" },
		{ container(Variant::DICTIONARY, { builtin_type_of(Variant::STRING), builtin_type_of(Variant::INT) }), "Dictionary[String, int]" },
		{ container(Variant::ARRAY, { container(Variant::DICTIONARY, { builtin_type_of(Variant::STRING), container(Variant::ARRAY, { builtin_type_of(Variant::INT) }) }) }), "Array[Dictionary[String, Array[int]]]" },
		{ builtin_type_of(Variant::PACKED_VECTOR3_ARRAY), "PackedVector3Array" },
		{ native_type_of("Node"), "Node" },
		{ native_type_of("Node", true), "QZScriptNativeClass" },
		{ script_type(named, "Node2D"), "Hero" },
		{ [&] { DT t = script_type(by_path, "Node2D"); t.script_path = "res://hero.qz"; return t; }(), "res://hero.qz" },
		{ [&] { DT t = script_type(Ref<Script>(), "Node2D"); t.script_path = "res://x.qz"; return t; }(), "res://x.qz" },
		{ script_type(bare, "Node2D"), "Node2D" },
		{ script_type(bare, "Node2D", true), "ScriptStandIn" },
		{ script_type(Ref<Script>(), "Node2D", true), "" },
		{ class_type(&classes.player, "Node2D"), "Player" },
		{ class_type(&classes.inner, "Node2D"), "Inner" },
		{ class_type(&classes.anonymous, "Node"), "res://anonymous.qz" },
		{ enum_type("Node::Mode"), "Node::Mode" },
		{ enum_type("res://dir/a.qz::Color"), "a.qz::Color" },
		{ enum_type("C:\\dir\\b.qz::Color"), "b.qz::Color" },
		{ of_kind(DT::VARIANT), "Variant" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(utf8(c.type.to_string()), c.text) << c.text;
	}

	// Declared after the table loop, so the count below covers only the broken type.
	ErrorCapture capture;
	DT broken;
	// No enumerator has this value, so no case for a known kind matches and the function's final
	// error path is reached. The returned text equals that of an unresolved type, which is why the
	// error is checked as well.
	broken.kind = DT::Kind(42);
	EXPECT_EQ(utf8(broken.to_string()), "<unresolved type>");
	// ASSERT and not EXPECT, because reading errors[0] from an empty list would be out of bounds.
	// The other capture checks follow the same pattern.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: \"<unresolved type>\"");
	EXPECT_EQ(capture.errors[0].message, "Kind set outside the enum range.");
}

TEST_F(QZScriptDataTypeTest, HintStringForms) {
	ClassFixture classes;
	const Ref<ScriptStandIn> global = make_script("res://hero.qz", "Node2D");
	const Ref<ScriptStandIn> plain = make_script("res://other.qz", "Node2D");
	ScriptServer::add_global_class("Hero", "Node2D", "QZScript", "res://hero.qz", false, false);

	struct Case {
		DT type;
		const char *text;
	};
	const Case cases[] = {
		{ builtin_type_of(Variant::NIL), "Nil" },
		{ builtin_type_of(Variant::FLOAT), "float" },
		{ container(Variant::ARRAY, { builtin_type_of(Variant::STRING) }), "Array" },
		{ native_type_of("Node2D"), "Node2D" },
		{ native_type_of("Node2D", true), "Node2D" },
		{ script_type(global, "Node2D"), "Hero" },
		{ script_type(plain, "Node2D"), "Node2D" },
		{ script_type(Ref<Script>(), "Node"), "Node" },
		{ class_type(&classes.player, "Node2D"), "Player" },
		{ class_type(&classes.inner, "Node2D"), "Node2D" },
		{ class_type(nullptr, "Node"), "Node" },
		{ enum_type("Node::Mode"), "Node.Mode" },
		{ enum_type("res://dir/a.qz::Color"), "res://dir/a.qz.Color" },
		{ of_kind(DT::VARIANT), "Variant" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(utf8(c.type.to_property_info_hint_string()), c.text) << c.text;
	}

	// An unfinished type still yields a usable "Variant" but must report an error. The capture is
	// created inside the loop, so each of the two types is counted from zero.
	for (const DT &unresolved : { DT(), of_kind(DT::RESOLVING) }) {
		ErrorCapture capture;
		EXPECT_EQ(utf8(unresolved.to_property_info_hint_string()), "Variant");
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: \"Variant\"");
		EXPECT_EQ(capture.errors[0].message, "QZScript bug: Unexpected type kind.");
	}
}

TEST_F(QZScriptDataTypeTest, PropertyDescriptions) {
	ClassFixture classes;
	const Ref<ScriptStandIn> global = make_script("res://hero.qz", "Node2D");
	const Ref<ScriptStandIn> plain = make_script("res://other.qz", "Node2D");
	ScriptServer::add_global_class("Hero", "Node2D", "QZScript", "res://hero.qz", false, false);

	struct Case {
		const char *what;
		DT type;
		Variant::Type expected_type;
		const char *class_name;
		PropertyHint hint;
		const char *hint_string;
		// Compared as a whole and not masked, so 0 in a row means that no usage flag at all may be
		// set.
		uint32_t usage;
	};
	// An element of this type counts as untyped. An array of it gets no hint, and neither does a
	// dictionary with it on both sides, but a dictionary with one typed side keeps the hint and
	// names the other "Variant", as in "Variant;int".
	const DT variant_element = DT::variant_element_type();
	// The first three rows lack a declared type and collapse to NIL with NIL_IS_VARIANT, whatever
	// their kind. Declared objects put their class in class_name: the global name if there is one,
	// otherwise the native class. Meta types name the class of the script object, with "Script" as
	// the fallback for a null script. Only a non-meta enum sets CLASS_IS_ENUM, with "Node::Mode"
	// rewritten to "Node.Mode".
	const Case cases[] = {
		{ "undetected", of_kind(DT::UNRESOLVED, DT::UNDETECTED), Variant::NIL, "", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NIL_IS_VARIANT },
		{ "inferred int", builtin_type_of(Variant::INT, DT::INFERRED), Variant::NIL, "", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NIL_IS_VARIANT },
		{ "inferred node", inferred(native_type_of("Node")), Variant::NIL, "", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NIL_IS_VARIANT },
		{ "int", builtin_type_of(Variant::INT), Variant::INT, "", PROPERTY_HINT_NONE, "", 0 },
		{ "array", builtin_type_of(Variant::ARRAY), Variant::ARRAY, "", PROPERTY_HINT_NONE, "", 0 },
		{ "array of variant", container(Variant::ARRAY, { variant_element }), Variant::ARRAY, "", PROPERTY_HINT_NONE, "", 0 },
		{ "array of string", container(Variant::ARRAY, { builtin_type_of(Variant::STRING) }), Variant::ARRAY, "", PROPERTY_HINT_ARRAY_TYPE, "String", 0 },
		{ "array of node", container(Variant::ARRAY, { native_type_of("Node") }), Variant::ARRAY, "", PROPERTY_HINT_ARRAY_TYPE, "Node", 0 },
		{ "dictionary key only", container(Variant::DICTIONARY, { builtin_type_of(Variant::STRING) }), Variant::DICTIONARY, "", PROPERTY_HINT_DICTIONARY_TYPE, "String;Variant", 0 },
		{ "dictionary variant value", container(Variant::DICTIONARY, { builtin_type_of(Variant::STRING), variant_element }), Variant::DICTIONARY, "", PROPERTY_HINT_DICTIONARY_TYPE, "String;Variant", 0 },
		{ "dictionary variant key", container(Variant::DICTIONARY, { variant_element, builtin_type_of(Variant::INT) }), Variant::DICTIONARY, "", PROPERTY_HINT_DICTIONARY_TYPE, "Variant;int", 0 },
		{ "dictionary untyped", container(Variant::DICTIONARY, { variant_element, variant_element }), Variant::DICTIONARY, "", PROPERTY_HINT_NONE, "", 0 },
		{ "native", native_type_of("Node2D"), Variant::OBJECT, "Node2D", PROPERTY_HINT_NONE, "", 0 },
		{ "native meta", native_type_of("Node2D", true), Variant::OBJECT, "QZScriptNativeClass", PROPERTY_HINT_NONE, "", 0 },
		{ "script meta", script_type(plain, "Node2D", true), Variant::OBJECT, "ScriptStandIn", PROPERTY_HINT_NONE, "", 0 },
		{ "script meta without script", script_type(Ref<Script>(), "Node2D", true), Variant::OBJECT, "Script", PROPERTY_HINT_NONE, "", 0 },
		{ "script global", script_type(global, "Node2D"), Variant::OBJECT, "Hero", PROPERTY_HINT_NONE, "", 0 },
		{ "script plain", script_type(plain, "Node2D"), Variant::OBJECT, "Node2D", PROPERTY_HINT_NONE, "", 0 },
		{ "class meta", class_type(&classes.player, "Node2D", true), Variant::OBJECT, "QZScript", PROPERTY_HINT_NONE, "", 0 },
		{ "class global", class_type(&classes.player, "Node2D"), Variant::OBJECT, "Player", PROPERTY_HINT_NONE, "", 0 },
		{ "inner class", class_type(&classes.inner, "Node2D"), Variant::OBJECT, "Node2D", PROPERTY_HINT_NONE, "", 0 },
		{ "enum", enum_type("Node::Mode"), Variant::INT, "Node.Mode", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_CLASS_IS_ENUM },
		{ "enum meta", enum_type("Node::Mode", true), Variant::DICTIONARY, "", PROPERTY_HINT_NONE, "", 0 },
		{ "variant", of_kind(DT::VARIANT), Variant::NIL, "", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NIL_IS_VARIANT },
		{ "resolving", of_kind(DT::RESOLVING), Variant::NIL, "", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NIL_IS_VARIANT },
	};
	for (const Case &c : cases) {
		const PropertyInfo info = c.type.to_property_info("prop");
		EXPECT_EQ(info.name, "prop") << c.what;
		EXPECT_EQ(info.type, c.expected_type) << c.what;
		EXPECT_EQ(utf8(String(info.class_name)), c.class_name) << c.what;
		EXPECT_EQ(info.hint, c.hint) << c.what;
		EXPECT_EQ(utf8(info.hint_string), c.hint_string) << c.what;
		EXPECT_EQ(info.usage, c.usage) << c.what;
	}
}

TEST_F(QZScriptDataTypeTest, PackedArrays) {
	struct Case {
		Variant::Type type;
		Variant::Type element;
	};
	const Case cases[] = {
		{ Variant::PACKED_BYTE_ARRAY, Variant::INT },
		{ Variant::PACKED_INT32_ARRAY, Variant::INT },
		{ Variant::PACKED_INT64_ARRAY, Variant::INT },
		{ Variant::PACKED_FLOAT32_ARRAY, Variant::FLOAT },
		{ Variant::PACKED_FLOAT64_ARRAY, Variant::FLOAT },
		{ Variant::PACKED_STRING_ARRAY, Variant::STRING },
		{ Variant::PACKED_VECTOR2_ARRAY, Variant::VECTOR2 },
		{ Variant::PACKED_VECTOR3_ARRAY, Variant::VECTOR3 },
		{ Variant::PACKED_COLOR_ARRAY, Variant::COLOR },
		{ Variant::PACKED_VECTOR4_ARRAY, Variant::VECTOR4 },
	};
	// Counts how often a table row was matched during the sweep. Ending at 10 shows that the sweep
	// reached every row.
	int packed = 0;
	// Sweeps all Variant types and not just the table, so types that must not count as packed are
	// checked too: they keep NIL as the expected element.
	for (int i = 0; i < Variant::VARIANT_MAX; i++) {
		const Variant::Type type = Variant::Type(i);
		Variant::Type expected = Variant::NIL;
		for (const Case &c : cases) {
			if (c.type == type) {
				expected = c.element;
				packed++;
			}
		}
		EXPECT_EQ(DT::packed_array_element_type(type), expected) << Variant::get_type_name(type).utf8().get_data();
		const DT builtin_type = builtin_type_of(type);
		EXPECT_EQ(builtin_type.is_packed_array(), expected != Variant::NIL);
		// The element type is BUILTIN even when there is no packed element: for INT the result is
		// a builtin NIL, not an unresolved type. Callers have to test is_packed_array() or the
		// NIL, not the kind.
		const DT element = builtin_type.packed_element_type();
		EXPECT_EQ(element.kind, DT::BUILTIN);
		EXPECT_EQ(element.builtin_type, expected);
	}
	EXPECT_EQ(packed, 10);
	// A packed-array type of another kind is no packed array.
	DT not_builtin = of_kind(DT::VARIANT);
	not_builtin.builtin_type = Variant::PACKED_INT32_ARRAY;
	EXPECT_FALSE(not_builtin.is_packed_array());
	// A generic Array also holds elements but has no fixed element type in the Variant enum, so it
	// must stay outside the packed group.
	EXPECT_FALSE(builtin_type_of(Variant::ARRAY).is_packed_array());
}

TEST_F(QZScriptDataTypeTest, CanReference) {
	ClassFixture classes;
	const Ref<ScriptStandIn> base = make_script("res://base.qz", "Node");
	// The third argument makes base the parent script, which gives the table a chain to walk:
	// derived, then base. All three scripts share the native class "Node", so only the chain can
	// tell them apart.
	const Ref<ScriptStandIn> derived = make_script("res://derived.qz", "Node", base);
	const Ref<ScriptStandIn> unrelated = make_script("res://unrelated.qz", "Node");
	// An OBJECT with no native, script or class type: the widest object receiver, but as a value
	// too vague for a typed one.
	DT untyped_object = builtin_type_of(Variant::OBJECT);

	struct Case {
		const char *what;
		DT receiver;
		DT value;
		bool expected;
	};
	// The receiver is the place assigned to, so the order of the two types matters: Node takes
	// Node2D, but not the reverse, and base takes derived, but not the reverse. Element types are
	// ignored, so Array[int] takes Array[String]. A meta value is refused even where the plain
	// types match, as with int and int.
	const Case cases[] = {
		{ "int int", builtin_type_of(Variant::INT), builtin_type_of(Variant::INT), true },
		{ "int float", builtin_type_of(Variant::INT), builtin_type_of(Variant::FLOAT), false },
		{ "typed array ignores elements", container(Variant::ARRAY, { builtin_type_of(Variant::INT) }), container(Variant::ARRAY, { builtin_type_of(Variant::STRING) }), true },
		{ "untyped object takes any object", untyped_object, native_type_of("Node2D"), true },
		{ "meta never", untyped_object, native_type_of("Node2D", true), false },
		{ "meta int never", builtin_type_of(Variant::INT), [] { DT t = builtin_type_of(Variant::INT); t.is_meta_type = true; return t; }(), false },
		{ "node takes node2d", native_type_of("Node"), native_type_of("Node2D"), true },
		{ "node2d refuses node", native_type_of("Node2D"), native_type_of("Node"), false },
		{ "typed refuses untyped", native_type_of("Node"), untyped_object, false },
		{ "same native", native_type_of("Node2D"), native_type_of("Node2D"), true },
		{ "script refuses native", script_type(base, "Node"), native_type_of("Node"), false },
		{ "native takes script", native_type_of("Node"), script_type(base, "Node"), true },
		{ "base takes derived", script_type(base, "Node"), script_type(derived, "Node"), true },
		{ "derived refuses base", script_type(derived, "Node"), script_type(base, "Node"), false },
		{ "unrelated scripts", script_type(base, "Node"), script_type(unrelated, "Node"), false },
		{ "same script", script_type(derived, "Node"), script_type(derived, "Node"), true },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.receiver.can_reference(c.value), c.expected) << c.what;
	}
}

// A class of a script not yet compiled is found through the script cache's hook; a path the cache
// cannot serve (or no cache at all) is reported and refused.
TEST_F(QZScriptDataTypeTest, CanReferenceAsksTheScriptCache) {
	ClassFixture classes;
	// The hook below is a lambda without captures, so it can reach this script only through a
	// static variable. Being static, it would keep the script alive beyond the test, hence the
	// unref at the end.
	static Ref<ScriptStandIn> player_script;
	player_script = make_script("res://player.qz", "Node2D");
	const Ref<ScriptStandIn> other = make_script("res://other.qz", "Node2D");

	DT player = class_type(&classes.player, "Node2D");
	player.script_path = "res://player.qz";
	// An exact copy, so a refusal below cannot come from a difference between the two types.
	DT player_value = player;

	{
		ErrorCapture capture;
		// Even identical class types are refused while no script can be obtained for them. Exactly
		// one error is expected, so the check has to stop at the first failed lookup.
		EXPECT_FALSE(player.can_reference(player_value));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"err\" is true. Returning: false");
		EXPECT_EQ(capture.errors[0].message, "Error while getting cache for script \"res://player.qz\".");
	}

	P::set_class_script_source([](const String &p_path, const String &p_fqcn, Ref<Script> &r_script) -> Error {
		if (p_path != "res://player.qz" || p_fqcn != "res://player.qz") {
			return ERR_FILE_NOT_FOUND;
		}
		r_script = player_script;
		return OK;
	});
	// With the hook installed both sides resolve to the same script, and the comparison that was
	// refused above now succeeds.
	EXPECT_TRUE(player.can_reference(player_value));
	// The native class is the same on both sides, so sharing "Node2D" is not enough: a class
	// receiver needs a matching script.
	EXPECT_FALSE(player.can_reference(script_type(other, "Node2D")));
	EXPECT_TRUE(native_type_of("Node").can_reference(player_value));

	DT missing = class_type(&classes.anonymous, "Node2D");
	missing.script_path = "res://missing.qz";
	{
		ErrorCapture capture;
		EXPECT_FALSE(player.can_reference(missing));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Error while getting cache for script \"res://missing.qz\".");
	}
	player_script.unref();
}

TEST_F(QZScriptDataTypeTest, NarrowestClass) {
	ClassFixture classes;
	ScriptServer::add_global_class("Hero", "Node2D", "QZScript", "res://hero.qz", false, false);
	const Ref<ScriptStandIn> hero = make_script("res://hero.qz", "Node2D");
	const Ref<ScriptStandIn> hero_child = make_script("res://hero_child.qz", "Node2D", hero);
	const Ref<ScriptStandIn> lone = make_script("res://lone.qz", "Node2D");
	// Its native class differs from that of its parent on purpose. The expected result "Node2D"
	// shows that the search goes up to lone and takes the native class found there, not the "Node"
	// given in the type itself.
	const Ref<ScriptStandIn> lone_child = make_script("res://lone_child.qz", "Node", lone);

	struct Case {
		const char *what;
		DT type;
		const char *expected;
	};
	// The search takes the nearest global name on the way up: hero_child has none, so its parent
	// gives "Hero". Inner is passed with native "Node" but yields "Node2D", so the answer comes
	// from the class node's base_type. Without a class node the type's own native class is used. A
	// native meta type widens to "Object".
	const Case cases[] = {
		{ "native", native_type_of("Node2D"), "Node2D" },
		{ "native meta", native_type_of("Node2D", true), "Object" },
		{ "global script", script_type(hero, "Node2D"), "Hero" },
		{ "script extending a global one", script_type(hero_child, "Node2D"), "Hero" },
		{ "script without names", script_type(lone, "Node2D"), "Node2D" },
		{ "chain without names ends at the base's native class", script_type(lone_child, "Node"), "Node2D" },
		{ "script meta", script_type(lone, "Node2D", true), "ScriptStandIn" },
		{ "class meta", class_type(&classes.player, "Node2D", true), "QZScript" },
		{ "global class", class_type(&classes.player, "Node2D"), "Player" },
		{ "inner class through its base", class_type(&classes.inner, "Node"), "Node2D" },
		{ "no class node", class_type(nullptr, "Node"), "Node" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(utf8(String(P::_find_narrowest_native_or_global_class(c.type))), c.expected) << c.what;
	}

	ErrorCapture capture;
	// A type that is no object has no class to find. The result is an empty name plus an error, so
	// callers should pass object types only.
	EXPECT_EQ(P::_find_narrowest_native_or_global_class(builtin_type_of(Variant::INT)), StringName());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: StringName()");
}

TEST_F(QZScriptDataTypeTest, MismatchMessages) {
	struct Case {
		std::vector<Variant::Type> accepted;
		const char *expected;
	};
	// Each accepted type expands to itself, its typed array and the packed arrays with that
	// element, in Variant order: INT gives int, Array[int] and three packed types. Two entries are
	// joined by "or" alone, three or more with a comma before it. DICTIONARY has no packed form.
	// The function only words the message and does not judge the match: the fourth row accepts
	// String and is also given String. An empty list leaves a gap after "type".
	const Case cases[] = {
		{ { Variant::INT }, "\"@export_x\" annotation requires a variable of type \"int\", \"Array[int]\", \"PackedByteArray\", \"PackedInt32Array\", or \"PackedInt64Array\", but type \"String\" was given instead." },
		{ { Variant::NODE_PATH }, "\"@export_x\" annotation requires a variable of type \"NodePath\" or \"Array[NodePath]\", but type \"String\" was given instead." },
		{ { Variant::FLOAT }, "\"@export_x\" annotation requires a variable of type \"float\", \"Array[float]\", \"PackedFloat32Array\", or \"PackedFloat64Array\", but type \"String\" was given instead." },
		{ { Variant::STRING, Variant::DICTIONARY }, "\"@export_x\" annotation requires a variable of type \"String\", \"Array[String]\", \"PackedStringArray\", \"Dictionary\", or \"Array[Dictionary]\", but type \"String\" was given instead." },
		{ { Variant::COLOR }, "\"@export_x\" annotation requires a variable of type \"Color\", \"Array[Color]\", or \"PackedColorArray\", but type \"String\" was given instead." },
		{ { Variant::VECTOR2, Variant::VECTOR3, Variant::VECTOR4 }, "\"@export_x\" annotation requires a variable of type \"Vector2\", \"Array[Vector2]\", \"PackedVector2Array\", \"Vector3\", \"Array[Vector3]\", \"PackedVector3Array\", \"Vector4\", \"Array[Vector4]\", or \"PackedVector4Array\", but type \"String\" was given instead." },
		{ {}, "\"@export_x\" annotation requires a variable of type , but type \"String\" was given instead." },
	};
	for (const Case &c : cases) {
		// The table holds std::vector, so each row is copied into the engine's Vector that the
		// function takes, keeping the order the message depends on.
		Vector<Variant::Type> accepted;
		for (Variant::Type type : c.accepted) {
			accepted.push_back(type);
		}
		EXPECT_EQ(utf8(P::export_type_mismatch_message("@export_x", accepted, builtin_type_of(Variant::STRING))), c.expected);
	}
	// The annotation name is quoted as passed, and the given type keeps its element:
	// "Array[String]" shows the user why an array was still refused.
	EXPECT_EQ(utf8(P::export_type_mismatch_message("@export_range", { Variant::FLOAT }, container(Variant::ARRAY, { builtin_type_of(Variant::STRING) }))),
			"\"@export_range\" annotation requires a variable of type \"float\", \"Array[float]\", \"PackedFloat32Array\", or \"PackedFloat64Array\", but type \"Array[String]\" was given instead.");
}
