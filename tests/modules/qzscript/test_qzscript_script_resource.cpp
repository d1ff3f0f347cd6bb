// The QZScript resource as the compiler fills it: the class tree, member layout, constants,
// signals, static data, static calls, clearing, and engine classes used as values.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_compiler_test;

class QZScriptResource : public QZScriptCompilerTestBase {};

const char *const resource_tree_source = R"(class_name TreeRoot
extends RefCounted
signal changed(amount: int)
enum Mode { IDLE, RUNNING = 4 }
const LIMIT = 12
var first := 1
var second: String
static var shared_count: int

class Outer:
	var outer_value := 2
	class Deep extends Outer:
		var deep_value := 3

class Leaf:
	pass
)";

TEST_F(QZScriptResource, ClassTreeAndLookup) {
	CompiledScript compiled = compile_source(resource_tree_source, Ref<QZScript>(), false, "res://tree.qz");
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	QZScript *root = compiled.script.ptr();
	EXPECT_TRUE(root->valid);
	EXPECT_EQ(root->_owner, nullptr);
	EXPECT_EQ(root->global_name, StringName("TreeRoot"));
	EXPECT_EQ(root->get_global_name(), StringName("TreeRoot"));
	ASSERT_EQ(root->subclasses.size(), 2u);
	QZScript *outer = root->find_class("Outer");
	QZScript *deep = root->find_class("res://tree.qz::Outer::Deep");
	ASSERT_NE(outer, nullptr);
	ASSERT_NE(deep, nullptr);
	EXPECT_EQ(root->find_class(""), root);
	EXPECT_EQ(root->find_class("Missing"), nullptr);
	EXPECT_EQ(root->find_class("res://other.qz::Outer"), nullptr);
	// A global class name qualifies the classes of its file.
	EXPECT_EQ(root->find_class("TreeRoot::Outer::Deep"), deep);
	EXPECT_EQ(root->find_class("TreeRoot"), root);
	EXPECT_EQ(outer->find_class("Deep"), deep);
	EXPECT_EQ(deep->_owner, outer);
	EXPECT_EQ(outer->_owner, root);
	EXPECT_EQ(deep->get_root_script(), root);
	EXPECT_TRUE(root->has_class(deep));
	EXPECT_FALSE(outer->has_class(root));
	EXPECT_EQ(deep->base.ptr(), outer);
	EXPECT_EQ(utf8_text(deep->get_fully_qualified_name()), "TreeRoot::Outer::Deep");
	EXPECT_EQ(deep->local_name, StringName("Deep"));
	EXPECT_EQ(deep->global_name, StringName());
	EXPECT_EQ(deep->source_path, String("res://tree.qz"));
	root->set_path("res://moved.qz");
	EXPECT_EQ(deep->source_path, String("res://moved.qz"));
	// Every class has its member initialiser, even one without functions or members.
	EXPECT_NE(root->find_class("Leaf")->implicit_initializer, nullptr);
	EXPECT_EQ(root->implicit_ready, nullptr);
}

TEST_F(QZScriptResource, MemberLayoutConstantsAndSignals) {
	CompiledScript compiled = compile_source(resource_tree_source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	QZScript *root = compiled.script.ptr();
	ASSERT_TRUE(root->member_indices.has("first"));
	EXPECT_EQ(root->member_indices["first"].index, 0);
	EXPECT_EQ(root->member_indices["second"].index, 1);
	EXPECT_EQ(root->member_indices["second"].data_type.builtin_type, Variant::STRING);
	EXPECT_TRUE(root->member_indices["first"].property_info.usage & PROPERTY_USAGE_SCRIPT_VARIABLE);
	EXPECT_FALSE(root->member_indices.has("shared_count"));
	ASSERT_TRUE(root->static_variable_indices.has("shared_count"));
	EXPECT_EQ(root->static_variables.size(), 1);
	EXPECT_EQ(root->static_variables[0], Variant(0));

	// Inner classes number their members after those of their bases.
	QZScript *deep = root->find_class("Outer::Deep");
	ASSERT_NE(deep, nullptr);
	EXPECT_EQ(deep->member_indices["outer_value"].index, 0);
	EXPECT_EQ(deep->member_indices["deep_value"].index, 1);
	EXPECT_TRUE(deep->members.has("deep_value"));
	EXPECT_FALSE(deep->members.has("outer_value"));

	EXPECT_EQ(root->constants["LIMIT"], Variant(12));
	EXPECT_EQ(root->constants["RUNNING"], Variant());
	const Dictionary mode = root->constants["Mode"];
	EXPECT_EQ(mode["IDLE"], Variant(0));
	EXPECT_EQ(mode["RUNNING"], Variant(4));
	EXPECT_EQ(root->constants["Outer"].get_validated_object(), root->find_class("Outer"));
	EXPECT_TRUE(root->has_script_signal("changed"));
	EXPECT_FALSE(root->has_script_signal("other"));
	List<MethodInfo> signal_list;
	root->get_script_signal_list(&signal_list);
	ASSERT_EQ(signal_list.size(), 1);
	EXPECT_EQ(signal_list.front()->get().arguments.size(), 1);
	List<PropertyInfo> properties;
	root->get_script_property_list(&properties);
	ASSERT_EQ(properties.size(), 2);
	EXPECT_EQ(properties.front()->get().name, String("first"));
	EXPECT_EQ(properties.back()->get().name, String("second"));
}

TEST_F(QZScriptResource, StaticData) {
	const std::string source = R"(extends RefCounted
static var counter: int
static var reads_later: int = later + 1
static var later: int = 7
static var numbers: Array[int]
static var anything: Array
static var engine_object: RefCounted
static var converted: float = 3
static var log: Array = []
static func _static_init() -> void:
	log.append("static init")
static func make_pair(a, b):
	return [a, b]
func read():
	return [counter, reads_later, later, numbers, numbers.get_typed_builtin(), anything.get_typed_builtin(), engine_object, converted, log]
)";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	ASSERT_NE(compiled.script->static_initializer, nullptr);
	Variant object = instantiate(compiled.script);
	const Array values = call_method(object, "read");
	ASSERT_EQ(values.size(), 9);
	EXPECT_EQ(values[0], Variant(0));
	// Defaults are stored before any initialiser runs: the earlier one sees the later's default.
	EXPECT_EQ(values[1], Variant(1));
	EXPECT_EQ(values[2], Variant(7));
	EXPECT_EQ(values[3], Variant(Array()));
	EXPECT_EQ(values[4], Variant(int(Variant::INT)));
	EXPECT_EQ(values[5], Variant(int(Variant::NIL)));
	EXPECT_EQ(values[6], Variant());
	EXPECT_EQ(values[7].get_type(), Variant::FLOAT);
	EXPECT_EQ(values[8], Variant(features_array_of({ "static init" })));

	// Static functions are called on the script itself.
	Callable::CallError error;
	Variant a = 1, b = "two";
	const Variant *arguments[2] = { &a, &b };
	EXPECT_EQ(compiled.script->callp("make_pair", arguments, 2, error), Variant(features_array_of({ 1, "two" })));
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	compiled.script->callp("read", nullptr, 0, error);
	EXPECT_NE(error.error, Callable::CallError::CALL_OK);
	EXPECT_TRUE(compiled.script->has_static_method("make_pair"));
	EXPECT_FALSE(compiled.script->has_static_method("read"));
	object = Variant();

	// Resetting brings typed statics back to their defaults.
	compiled.script->static_variables.write[0] = 99;
	compiled.script->reset_static_variables();
	EXPECT_EQ(compiled.script->static_variables[0], Variant(0));
}

TEST_F(QZScriptResource, ClearDropsTheCompiledContent) {
	const std::string source = "extends RefCounted\nclass Inner:\n\tfunc make():\n\t\treturn Inner.new()\nfunc f():\n\treturn Inner.new()\n";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	QZScript *inner = compiled.script->find_class("Inner");
	ASSERT_NE(inner, nullptr);
	// The inner class's function holds its own class as a constant: a cycle that clear breaks.
	Variant made = call_method(instantiate(compiled.script), "f");
	EXPECT_NE(made.get_validated_object(), nullptr);
	made = Variant();
	compiled.script->clear();
	EXPECT_FALSE(compiled.script->valid);
	EXPECT_TRUE(compiled.script->member_functions.is_empty());
	EXPECT_TRUE(compiled.script->constants.is_empty());
	EXPECT_TRUE(compiled.script->subclasses.is_empty());
	EXPECT_EQ(compiled.script->implicit_initializer, nullptr);
	EXPECT_EQ(compiled.script->find_class("Inner"), nullptr);
}

TEST_F(QZScriptResource, EngineClassesAsValues) {
	const std::string source = "extends RefCounted\nfunc f():\n\tvar made = RefCounted.new()\n\treturn [made is RefCounted, RefCounted]\n";
	const Variant result = run_function(source, "f");
	const Array values = result;
	ASSERT_EQ(values.size(), 2);
	EXPECT_EQ(values[0], Variant(true));
	QZScriptNativeClass *wrapper = Object::down_cast<QZScriptNativeClass>(values[1].get_validated_object());
	ASSERT_NE(wrapper, nullptr);
	EXPECT_EQ(wrapper->get_name(), StringName("RefCounted"));

	// Through the wrapper: "new" makes a reference; other names are no methods; writes fail.
	Callable::CallError error;
	Variant made = wrapper->callp("new", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_NE(Object::down_cast<RefCounted>(made.get_validated_object()), nullptr);
	made = Variant();
	wrapper->callp("reference", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	bool valid = true;
	wrapper->set("anything", 1, &valid);
	EXPECT_FALSE(valid);
}
} // namespace

namespace {
// With the keep-state flag an inner class that keeps its name keeps its script object (objects
// made from it stay instances of the class); without it every inner class gets a new one.
TEST_F(QZScriptResource, KeepStateReusesInnerClassesByName) {
	const std::string first = "extends RefCounted\nclass Kept:\n\tvar v := 1\nclass Renamed:\n\tpass\n";
	const std::string second = "extends RefCounted\nclass Kept:\n\tvar v := 2\n\tvar w := 3\nclass Fresh:\n\tpass\n";
	CompiledScript compiled = compile_source(first);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Ref<QZScript> kept = Ref<QZScript>(compiled.script->find_class("Kept"));
	Ref<QZScript> renamed = Ref<QZScript>(compiled.script->find_class("Renamed"));
	Variant made = instantiate(kept);

	CompiledScript with_state = compile_source(second, compiled.script, true);
	ASSERT_EQ(with_state.err, OK) << with_state.error;
	with_state.script = Ref<QZScript>();
	EXPECT_EQ(compiled.script->find_class("Kept"), kept.ptr());
	EXPECT_EQ(compiled.script->find_class("Renamed"), nullptr);
	EXPECT_NE(compiled.script->find_class("Fresh"), nullptr);
	// The live object follows its class's new layout: the kept member keeps its value, the new
	// one (an inferred int) takes its type's default.
	Variant v, w;
	EXPECT_TRUE(made.get_validated_object()->get_script_instance()->get("v", v));
	EXPECT_EQ(v, Variant(1));
	EXPECT_TRUE(made.get_validated_object()->get_script_instance()->get("w", w));
	EXPECT_EQ(w, Variant(0));

	CompiledScript without_state = compile_source(second, compiled.script, false);
	ASSERT_EQ(without_state.err, OK) << without_state.error;
	without_state.script = Ref<QZScript>();
	EXPECT_NE(compiled.script->find_class("Kept"), kept.ptr());
	made = Variant();
	// The classes dropped from the tree are cleared like the tree (their holders let go here).
	kept->clear();
	renamed->clear();
}
} // namespace
