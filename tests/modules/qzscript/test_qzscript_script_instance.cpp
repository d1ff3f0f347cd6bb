// The instance an object carries: property access with conversion and accessors, `_get`, `_set`
// and `_get_property_list`, calls along the base chain, notifications, ready initialisers,
// text conversion, and the refusal of owners of the wrong engine class.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"
#include "tests/error_capture.h"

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
TEST_F(QZScriptInstanceTest, EveryNewInstanceStartsFromItsOwnDefaults) {
	const std::string source = R"(extends RefCounted
class Holder:
	var items: Array
	var table: Dictionary
	var numbers: PackedInt32Array
	var count: int
	var ratio: float
	var text: String
	var other: RefCounted
	var loose
	var given := 7
func make():
	return Holder.new()
)";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant owner = instantiate(compiled.script);
	Variant first = call_method(owner, "make");
	Variant second = call_method(owner, "make");
	ScriptInstance *a = instance_object_of(first)->get_script_instance();
	ScriptInstance *b = instance_object_of(second)->get_script_instance();
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	// The starting value of each member is its type's default.
	struct Expected {
		const char *name;
		Variant value;
	};
	const Expected expected[] = {
		{ "items", Array() },
		{ "table", Dictionary() },
		{ "numbers", PackedInt32Array() },
		{ "count", 0 },
		{ "ratio", 0.0 },
		{ "text", String() },
		{ "other", Variant() },
		{ "loose", Variant() },
		{ "given", 7 },
	};
	for (const Expected &entry : expected) {
		Variant value;
		ASSERT_TRUE(b->get(entry.name, value)) << entry.name;
		EXPECT_EQ(value.get_type(), entry.value.get_type()) << entry.name;
		EXPECT_EQ(value, entry.value) << entry.name;
	}
	// Containers are never shared between two instances: filling the first one's leaves the
	// second one's empty.
	Variant items, table, numbers;
	ASSERT_TRUE(a->get("items", items));
	ASSERT_TRUE(a->get("table", table));
	ASSERT_TRUE(a->get("numbers", numbers));
	Array filled_items = items;
	filled_items.push_back(1);
	Dictionary filled_table = table;
	filled_table[Variant("k")] = 2;
	PackedInt32Array filled;
	filled.push_back(3);
	ASSERT_TRUE(a->set("numbers", filled));
	Variant other_items, other_table, other_numbers;
	ASSERT_TRUE(b->get("items", other_items));
	ASSERT_TRUE(b->get("table", other_table));
	ASSERT_TRUE(b->get("numbers", other_numbers));
	EXPECT_EQ(Array(other_items).size(), 0);
	EXPECT_EQ(Dictionary(other_table).size(), 0);
	EXPECT_EQ(PackedInt32Array(other_numbers).size(), 0);
	Variant third = call_method(owner, "make");
	Variant fresh;
	ASSERT_TRUE(instance_object_of(third)->get_script_instance()->get("items", fresh));
	EXPECT_EQ(Array(fresh).size(), 0);
}

TEST_F(QZScriptInstanceTest, ManyMembersKeepTheirOwnValuesAndReleaseWhatTheyHold) {
	// A class with many members (its values take more room than the rest of an instance), one
	// with a single member and one with none: every slot reads back what was written to it, and
	// releasing the object releases what its members held.
	std::string source = "extends RefCounted\nclass Wide:\n";
	constexpr int wide_count = 48;
	// Typed integers, and an untyped last one (nil at first) to hold an object.
	for (int i = 0; i < wide_count - 1; i++) {
		source += "\tvar m" + std::to_string(i) + " := " + std::to_string(i * 3) + "\n";
	}
	source += "\tvar m" + std::to_string(wide_count - 1) + "\n";
	auto initial = [](int p_index) { return p_index == wide_count - 1 ? Variant() : Variant(p_index * 3); };
	source += "class Narrow:\n\tvar only\nclass Empty:\n\tfunc hello():\n\t\treturn \"hi\"\n";
	source += "func make(which):\n\tif which == \"wide\":\n\t\treturn Wide.new()\n\tif which == \"narrow\":\n\t\treturn Narrow.new()\n\treturn Empty.new()\n";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant owner = instantiate(compiled.script);

	std::vector<Variant> wides;
	for (int k = 0; k < 3; k++) {
		wides.push_back(call_method(owner, "make", { "wide" }));
		ASSERT_NE(instance_object_of(wides.back()), nullptr);
	}
	// Starting values are the initialisers, in every instance.
	for (const Variant &wide : wides) {
		ScriptInstance *instance = instance_object_of(wide)->get_script_instance();
		for (int i = 0; i < wide_count; i++) {
			Variant value;
			ASSERT_TRUE(instance->get(StringName(("m" + std::to_string(i)).c_str()), value));
			EXPECT_EQ(value, initial(i)) << i;
		}
	}
	Ref<RefCounted> held(memnew(RefCounted));
	ScriptInstance *middle = instance_object_of(wides[1])->get_script_instance();
	for (int i = 0; i < wide_count; i++) {
		const Variant value = i == wide_count - 1 ? Variant(held) : Variant(1000 + i);
		ASSERT_TRUE(middle->set(StringName(("m" + std::to_string(i)).c_str()), value)) << i;
	}
	for (int i = 0; i < wide_count; i++) {
		Variant value;
		ASSERT_TRUE(middle->get(StringName(("m" + std::to_string(i)).c_str()), value));
		EXPECT_EQ(value, i == wide_count - 1 ? Variant(held) : Variant(1000 + i)) << i;
		// The neighbours made before and after it are untouched.
		for (const int k : { 0, 2 }) {
			ASSERT_TRUE(instance_object_of(wides[k])->get_script_instance()->get(StringName(("m" + std::to_string(i)).c_str()), value));
			EXPECT_EQ(value, initial(i)) << k << " " << i;
		}
	}
	EXPECT_EQ(held->get_reference_count(), 2);
	wides[1] = Variant();
	EXPECT_EQ(held->get_reference_count(), 1);

	Variant narrow = call_method(owner, "make", { "narrow" });
	ScriptInstance *narrow_instance = instance_object_of(narrow)->get_script_instance();
	ASSERT_TRUE(narrow_instance->set("only", Variant(held)));
	EXPECT_EQ(held->get_reference_count(), 2);
	narrow = Variant();
	EXPECT_EQ(held->get_reference_count(), 1);

	Variant empty = call_method(owner, "make", { "empty" });
	EXPECT_EQ(call_method(empty, "hello"), Variant("hi"));
}

TEST_F(QZScriptInstanceTest, NotificationHandlerHearsTheObjectsDeletion) {
	// The handler records what it hears into an array it shares with the caller; the deletion
	// notices are the last it hears.
	const std::string source = R"(extends RefCounted
class Listener:
	var heard
	func _init(into):
		heard = into
	func _notification(what):
		heard.append(what)
func make(into):
	return Listener.new(into)
)";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant owner = instantiate(compiled.script);
	Array heard;
	Variant listener = call_method(owner, "make", { heard });
	ASSERT_NE(instance_object_of(listener), nullptr);
	EXPECT_TRUE(heard.is_empty());
	listener = Variant();
	EXPECT_EQ(heard, features_array_of({ int64_t(Object::NOTIFICATION_PREDELETE), int64_t(Object::NOTIFICATION_PREDELETE_LATE) }));
}

TEST_F(QZScriptInstanceTest, LiveInstancesFollowARecompileInAnyFreeingOrder) {
	const std::string before = R"(extends RefCounted
var a := 1
var b := 2
)";
	const std::string after = R"(extends RefCounted
var z := 5
var a := 1
var b := 2
func _notification(what):
	if what == 42:
		b = -1
)";
	CompiledScript compiled = compile_source(before);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	std::vector<Variant> objects;
	for (int i = 0; i < 5; i++) {
		objects.push_back(instantiate(compiled.script));
		ASSERT_TRUE(instance_object_of(objects.back())->get_script_instance()->set("a", 10 + i));
	}
	// The first, the middle and the last go; the others stay listed with the script.
	Object *kept_objects[2] = { instance_object_of(objects[1]), instance_object_of(objects[3]) };
	objects[0] = Variant();
	objects[2] = Variant();
	objects[4] = Variant();
	for (Object *kept : kept_objects) {
		EXPECT_TRUE(bool(compiled.script->callv("instance_has", features_array_of({ Variant(kept) }))));
	}
	// The new compilation moves `a` and `b` and adds `z` and a notification handler; both live
	// instances keep their values, take the new member's type default and hear the handler.
	CompiledScript recompiled = compile_source(after, compiled.script, true);
	ASSERT_EQ(recompiled.err, OK) << recompiled.error;
	for (int i = 0; i < 2; i++) {
		ScriptInstance *instance = kept_objects[i]->get_script_instance();
		ASSERT_NE(instance, nullptr);
		Variant value;
		ASSERT_TRUE(instance->get("a", value));
		EXPECT_EQ(value, Variant(11 + 2 * i));
		// A member the old layout did not have starts from its type's default, not its initialiser.
		ASSERT_TRUE(instance->get("z", value));
		EXPECT_EQ(value, Variant(0));
		instance->notification(42, false);
		ASSERT_TRUE(instance->get("b", value));
		EXPECT_EQ(value, Variant(-1));
	}
	// A reload that drops state is refused while the two are alive, and allowed once they are gone.
	compiled.script->set_source_code(String(before.c_str()));
	{
		ErrorCapture capture;
		EXPECT_EQ(compiled.script->reload(false), ERR_ALREADY_IN_USE);
	}
	objects.clear();
	EXPECT_EQ(compiled.script->reload(false), OK);
}
} // namespace
