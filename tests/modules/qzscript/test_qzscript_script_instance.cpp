// The instance an object carries: property access with conversion and accessors, `_get`, `_set`
// and `_get_property_list`, calls along the base chain, notifications, ready initialisers,
// text conversion, and the refusal of owners of the wrong engine class.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_compiler_test;

class QZScriptInstanceTest : public QZScriptCompilerTestBase {};

// Three classes A <- B <- C, each logging what runs on it into a member of A.
const char *const instance_chain_source = R"(extends RefCounted
class A:
	var log := []
	var count: int = 1
	var guarded: int = 0:
		set(v):
			log.append("set guarded")
			guarded = v
		get:
			return guarded * 100
	signal pinged
	func _notification(what):
		log.append("A%d" % what)
	func _get(property):
		if property == &"virtual_a":
			return "from A"
		return null
	func _set(property, value):
		if property == &"sink_a":
			log.append("A took " + str(value))
			return true
		return false
	func _get_property_list():
		return [{"name": "virtual_a", "type": TYPE_STRING}]
	func who():
		return "A"
	func only_in_a():
		return "a"
class B extends A:
	func _notification(what):
		log.append("B%d" % what)
	func who():
		return "B/" + super.who()
class C extends B:
	var own := 5
	func _notification(what):
		log.append("C%d" % what)
	func _get_property_list():
		return [{"name": "virtual_c", "type": TYPE_INT}]
	func _to_string():
		return "C instance"
	func who():
		return "C/" + super.who()
func make_c():
	return C.new()
)";

Object *instance_object_of(const Variant &p_value) {
	return p_value.get_validated_object();
}

TEST_F(QZScriptInstanceTest, PropertiesConvertAndUseAccessors) {
	CompiledScript compiled = compile_source(instance_chain_source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant c = call_method(instantiate(compiled.script), "make_c");
	ScriptInstance *instance = instance_object_of(c)->get_script_instance();
	ASSERT_NE(instance, nullptr);
	Variant value;
	// A float converts to the integer member; an array has no conversion and changes nothing.
	EXPECT_TRUE(instance->set("count", 2.7));
	ASSERT_TRUE(instance->get("count", value));
	EXPECT_EQ(value, Variant(2));
	EXPECT_FALSE(instance->set("count", Array()));
	ASSERT_TRUE(instance->get("count", value));
	EXPECT_EQ(value, Variant(2));
	// The setter and the getter run for their member.
	EXPECT_TRUE(instance->set("guarded", 3));
	ASSERT_TRUE(instance->get("guarded", value));
	EXPECT_EQ(value, Variant(300));
	// `_set` and `_get` of a base script handle the names nobody else has.
	EXPECT_TRUE(instance->set("sink_a", 9));
	EXPECT_FALSE(instance->set("unknown", 9));
	ASSERT_TRUE(instance->get("virtual_a", value));
	EXPECT_EQ(value, Variant("from A"));
	EXPECT_FALSE(instance->get("unknown", value));
	ASSERT_TRUE(instance->get("log", value));
	EXPECT_EQ(value, Variant(features_array_of({ "set guarded", "A took 9" })));
	// Signals, methods and types.
	ASSERT_TRUE(instance->get("pinged", value));
	EXPECT_EQ(value.get_type(), Variant::SIGNAL);
	ASSERT_TRUE(instance->get("who", value));
	EXPECT_EQ(value.get_type(), Variant::CALLABLE);
	bool valid = false;
	EXPECT_EQ(instance->get_property_type("count", &valid), Variant::INT);
	EXPECT_TRUE(valid);
	instance->get_property_type("nothing", &valid);
	EXPECT_FALSE(valid);
}

TEST_F(QZScriptInstanceTest, PropertyListRunsFromTheDerivedScript) {
	CompiledScript compiled = compile_source(instance_chain_source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant c = call_method(instantiate(compiled.script), "make_c");
	List<PropertyInfo> properties;
	instance_object_of(c)->get_script_instance()->get_property_list(&properties);
	std::vector<std::string> names;
	for (const PropertyInfo &property : properties) {
		names.push_back(utf8_text(property.name));
	}
	// C's own members, C's listed ones, then B (nothing of its own), then A's members and list.
	EXPECT_EQ(names, (std::vector<std::string>{ "own", "virtual_c", "log", "count", "guarded", "virtual_a" }));
}

TEST_F(QZScriptInstanceTest, CallsNotificationsAndText) {
	CompiledScript compiled = compile_source(instance_chain_source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant c = call_method(instantiate(compiled.script), "make_c");
	ScriptInstance *instance = instance_object_of(c)->get_script_instance();
	EXPECT_EQ(call_method(c, "who"), Variant("C/B/A"));
	EXPECT_EQ(call_method(c, "only_in_a"), Variant("a"));
	EXPECT_TRUE(instance->has_method("only_in_a"));
	Callable::CallError error;
	instance->callp("missing", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	bool valid = false;
	EXPECT_EQ(instance->get_method_argument_count("who", &valid), 0);
	EXPECT_TRUE(valid);

	instance->notification(7, false);
	instance->notification(8, true);
	Variant log;
	ASSERT_TRUE(instance->get("log", log));
	EXPECT_EQ(log, Variant(features_array_of({ "A7", "B7", "C7", "C8", "B8", "A8" })));

	EXPECT_EQ(instance->to_string(&valid), String("C instance"));
	EXPECT_TRUE(valid);
}

TEST_F(QZScriptInstanceTest, ReadyInitialisersRunBaseFirstBeforeReady) {
	const std::string single = R"(extends Node
var log := []
@onready var first_ready = mark("first")
@onready var second_ready = mark("second")
var plain = mark("plain")
func mark(what):
	log.append(what)
	return what
func _ready():
	log.append("_ready")
)";
	CompiledScript compiled = compile_source(single);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	ASSERT_NE(compiled.script->implicit_ready, nullptr);
	Variant node = instantiate(compiled.script);
	ASSERT_NE(instance_object_of(node), nullptr);
	ScriptInstance *instance = instance_object_of(node)->get_script_instance();
	Variant log;
	ASSERT_TRUE(instance->get("log", log));
	EXPECT_EQ(log, Variant(features_array_of({ "plain" })));
	Callable::CallError error;
	instance->callp("_ready", nullptr, 0, error);
	ASSERT_TRUE(instance->get("log", log));
	EXPECT_EQ(log, Variant(features_array_of({ "plain", "first", "second", "_ready" })));
	// A plain object (not reference-counted) belongs to its caller.
	memdelete(instance_object_of(node));
}

TEST_F(QZScriptInstanceTest, OwnersOfAnotherEngineClassAreRefused) {
	CompiledScript compiled = compile_source("extends Node\nvar x := 1\n");
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Ref<RefCounted> plain;
	plain.instantiate();
	EXPECT_EQ(compiled.script->instance_create(plain.ptr()), nullptr);
	EXPECT_EQ(plain->get_script_instance(), nullptr);
	Object *node = ClassDB::instantiate("Node2D");
	ASSERT_NE(node, nullptr);
	EXPECT_NE(compiled.script->instance_create(node), nullptr);
	Variant x;
	EXPECT_TRUE(node->get_script_instance()->get("x", x));
	EXPECT_EQ(x, Variant(1));
	memdelete(node);
}

TEST_F(QZScriptInstanceTest, ConstructorsAndFailedConstruction) {
	const std::string source = R"(extends RefCounted
class Base:
	var made_by := ""
	func _init(tag = "base default"):
		made_by = tag
class NoInit extends Base:
	pass
func make_no_init():
	return NoInit.new("given")
)";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	// A class without `_init` runs the nearest base's.
	Variant made = call_method(instantiate(compiled.script), "make_no_init");
	Variant tag;
	ASSERT_TRUE(instance_object_of(made)->get_script_instance()->get("made_by", tag));
	EXPECT_EQ(tag, Variant("given"));
	// Too many arguments for the constructor: no object, no instance left behind.
	QZScript *base = compiled.script->find_class("Base");
	Variant a = 1, b = 2;
	const Variant *arguments[2] = { &a, &b };
	Callable::CallError error;
	Variant refused = base->_new(arguments, 2, error);
	EXPECT_NE(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(refused.get_type(), Variant::NIL);
}
} // namespace
