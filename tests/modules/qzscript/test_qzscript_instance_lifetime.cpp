// Script objects from creation to release: arguments typed with a script class (the class, a
// derived one, another one, null, a freed object), the instance lists of scripts while objects
// come and go in any order or on several threads, member storage that outlives its owner within
// a running call, and instances whose member storage a recompile replaced.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

namespace {
using namespace qzscript_compiler_test;

const char *const lifetime_classes_source = R"(extends RefCounted
class Base:
	var tag := "base"
class Derived extends Base:
	var extra := 1
class Other:
	var tag := "other"
class Plain extends Object:
	var value := 7
	func finish():
		var me = self
		me.free()
		value += 1
		return value
class Cell:
	var left
	var right
	func _init(l, r):
		left = l
		right = r
func take(b: Base) -> String:
	return "took" if b == null else "took " + b.tag
func make(which: String):
	if which == "base":
		return Base.new()
	if which == "derived":
		return Derived.new()
	if which == "other":
		return Other.new()
	if which == "plain":
		return Plain.new()
	return null
func tree(depth: int):
	if depth == 0:
		return Cell.new(null, null)
	return Cell.new(tree(depth - 1), tree(depth - 1))
func count(node) -> int:
	if node.left == null:
		return 1
	return 1 + count(node.left) + count(node.right)
)";

// The classes above compiled, and an instance of the file's own class to call them through.
struct LifetimeScript {
	CompiledScript compiled = compile_source(lifetime_classes_source);
	Variant self;

	LifetimeScript() {
		EXPECT_EQ(compiled.err, OK) << compiled.error;
		if (compiled.err == OK) {
			self = instantiate(compiled.script);
		}
	}
	bool ready() const { return self.get_validated_object() != nullptr; }
	QZScript *inner(const char *p_name) const {
		const Ref<QZScript> *inner = compiled.script->subclasses.getptr(StringName(p_name));
		return inner ? inner->ptr() : nullptr;
	}
	Variant make(const char *p_which) const { return call_method(self, "make", { p_which }); }
};

// Every test gets the classes compiled and released again before the leak check.
class QZScriptInstanceLifetime : public QZScriptCompilerTestBase {
protected:
	std::unique_ptr<LifetimeScript> lifetime;

	void SetUp() override {
		QZScriptCompilerTestBase::SetUp();
		lifetime = std::make_unique<LifetimeScript>();
		ASSERT_TRUE(lifetime->ready());
	}
	void TearDown() override {
		lifetime.reset();
		QZScriptCompilerTestBase::TearDown();
	}
};

uint32_t listed_instances(QZScript *p_script) {
	MutexLock lock(p_script->instances_lock);
	return p_script->instances.size();
}

TEST_F(QZScriptInstanceLifetime, ScriptTypedArgumentsAcceptTheClassItsDerivedClassesAndNull) {
	const Variant &self = lifetime->self;
	Variant plain = lifetime->make("plain");
	Object *plain_object = plain.get_validated_object();
	ASSERT_NE(plain_object, nullptr);
	Variant freed = plain;
	memdelete(plain_object);
	plain = Variant();

	struct Case {
		const char *label;
		Variant argument;
		bool accepted;
		const char *result;
	};
	const Case cases[] = {
		{ "instance of the class", lifetime->make("base"), true, "took base" },
		{ "instance of a derived class", lifetime->make("derived"), true, "took base" },
		{ "nil", Variant(), true, "took" },
		{ "null object", Variant(static_cast<Object *>(nullptr)), true, "took" },
		{ "instance of another class", lifetime->make("other"), false, "" },
		{ "freed object", freed, false, "" },
		{ "object without a script", Variant(Ref<RefCounted>(memnew(RefCounted))), false, "" },
		{ "integer", Variant(5), false, "" },
	};
	for (const Case &c : cases) {
		Callable::CallError error;
		const Variant result = call_method(self, "take", { c.argument }, &error);
		if (c.accepted) {
			EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << c.label;
			EXPECT_EQ(result, Variant(c.result)) << c.label;
		} else {
			EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT) << c.label;
			EXPECT_EQ(error.argument, 0) << c.label;
		}
	}
}

TEST_F(QZScriptInstanceLifetime, TypeCheckOfBothScriptKindsFollowsTheBaseChain) {
	const Variant &self = lifetime->self;
	QZScript *base = lifetime->inner("Base");
	QZScript *derived = lifetime->inner("Derived");
	ASSERT_NE(base, nullptr);
	ASSERT_NE(derived, nullptr);
	const Variant base_value = lifetime->make("base");
	const Variant derived_value = lifetime->make("derived");
	const Variant other_value = lifetime->make("other");
	Object *doomed = memnew(Object);
	const Variant freed(doomed);
	memdelete(doomed);

	struct Case {
		QZScript *type_script;
		Variant value;
		bool accepted;
	};
	const Case cases[] = {
		{ base, base_value, true },
		{ base, derived_value, true },
		{ derived, derived_value, true },
		// A base-class instance is not an instance of the derived class.
		{ derived, base_value, false },
		{ base, other_value, false },
		{ base, Variant(), true },
		{ base, freed, false },
		{ base, Variant("text"), false },
		// The top script: every instance of the file's own class carries it.
		{ lifetime->compiled.script.ptr(), self, true },
		{ lifetime->compiled.script.ptr(), base_value, false },
	};
	for (QZScriptDataType::Kind kind : { QZScriptDataType::SCRIPT, QZScriptDataType::QZSCRIPT }) {
		for (const Case &c : cases) {
			QZScriptDataType type;
			type.kind = kind;
			type.builtin_type = Variant::OBJECT;
			type.script_type = c.type_script;
			EXPECT_EQ(type.is_type(c.value), c.accepted) << "kind " << int(kind) << ", script " << utf8_text(c.type_script->local_name) << ", value " << utf8_text(c.value.stringify());
		}
	}
}

TEST_F(QZScriptInstanceLifetime, ObjectsReleasedInAnyOrderLeaveTheirScriptsInstanceLists) {
	const Variant &self = lifetime->self;
	QZScript *cell = lifetime->inner("Cell");
	ASSERT_NE(cell, nullptr);
	const uint32_t objects_before = ObjectDB::get_object_count();
	// The script counts one reference on itself for all its listed instances together.
	const int script_references = cell->get_reference_count();

	// A whole tree goes when its root is dropped, children after their parents.
	{
		Variant root = call_method(self, "tree", { 6 });
		EXPECT_EQ(call_method(self, "count", { root }), Variant(127));
		EXPECT_EQ(listed_instances(cell), 127u);
		EXPECT_EQ(ObjectDB::get_object_count(), objects_before + 127);
		EXPECT_EQ(cell->get_reference_count(), script_references + 1);
	}
	EXPECT_EQ(listed_instances(cell), 0u);
	EXPECT_EQ(ObjectDB::get_object_count(), objects_before);
	EXPECT_EQ(cell->get_reference_count(), script_references);

	// Separate leaves dropped in a shuffled order, first and last created among them.
	std::vector<Variant> leaves;
	for (int i = 0; i < 200; i++) {
		leaves.push_back(call_method(self, "tree", { 0 }));
	}
	EXPECT_EQ(listed_instances(cell), 200u);
	std::mt19937 random(20261218);
	std::shuffle(leaves.begin(), leaves.end(), random);
	for (size_t i = 0; i < leaves.size(); i++) {
		leaves[i] = Variant();
		EXPECT_EQ(listed_instances(cell), uint32_t(leaves.size() - i - 1));
	}
	EXPECT_EQ(ObjectDB::get_object_count(), objects_before);
	// What is left in the list after all of that is still usable.
	Variant again = call_method(self, "tree", { 1 });
	EXPECT_EQ(call_method(self, "count", { again }), Variant(3));
	EXPECT_EQ(listed_instances(cell), 3u);
}

TEST_F(QZScriptInstanceLifetime, ObjectsMadeAndReleasedOnSeveralThreads) {
	const Variant &self = lifetime->self;
	QZScript *cell = lifetime->inner("Cell");
	ASSERT_NE(cell, nullptr);
	const uint32_t objects_before = ObjectDB::get_object_count();
	const int script_references = cell->get_reference_count();
	constexpr int THREADS = 4;
	std::vector<int64_t> counted(THREADS, 0);
	std::vector<std::thread> threads;
	for (int t = 0; t < THREADS; t++) {
		threads.emplace_back([&, t]() {
			for (int round = 0; round < 40; round++) {
				Variant root = call_method(self, "tree", { 4 });
				counted[t] += int64_t(call_method(self, "count", { root }));
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	for (int t = 0; t < THREADS; t++) {
		EXPECT_EQ(counted[t], 40 * 31) << "thread " << t;
	}
	EXPECT_EQ(listed_instances(cell), 0u);
	EXPECT_EQ(ObjectDB::get_object_count(), objects_before);
	// The script's hold on itself came and went with its first and last instances, on whichever
	// thread: none is left over, none was dropped twice.
	EXPECT_EQ(cell->get_reference_count(), script_references);
}

TEST_F(QZScriptInstanceLifetime, InstancesKeepTheirScriptUntilTheLastOneGoes) {
	// Objects whose script nobody else holds any more: they keep working, and the script goes with
	// the last of them.
	const uint32_t objects_before = ObjectDB::get_object_count();
	CompiledScript compiled = compile_source("extends RefCounted\nvar n := 2\nfunc twice() -> int:\n\treturn n * 2\n", Ref<QZScript>(), false, "res://held_by_instances.qz");
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant first = instantiate(compiled.script);
	Variant second = instantiate(compiled.script);
	ASSERT_EQ(first.get_type(), Variant::OBJECT);
	ASSERT_EQ(second.get_type(), Variant::OBJECT);
	const ObjectID script_id = compiled.script->get_instance_id();
	compiled.script = Ref<QZScript>();
	ASSERT_NE(ObjectDB::get_instance(script_id), nullptr);
	EXPECT_EQ(call_method(first, "twice"), Variant(4));
	first = Variant();
	ASSERT_NE(ObjectDB::get_instance(script_id), nullptr);
	EXPECT_EQ(call_method(second, "twice"), Variant(4));
	second = Variant();
	EXPECT_EQ(ObjectDB::get_instance(script_id), nullptr);
	EXPECT_EQ(ObjectDB::get_object_count(), objects_before);
}

TEST_F(QZScriptInstanceLifetime, MethodThatFreesItsOwnerKeepsItsMembersUntilItReturns) {
	QZScript *plain_class = lifetime->inner("Plain");
	ASSERT_NE(plain_class, nullptr);
	Variant plain = lifetime->make("plain");
	const ObjectID id = plain.get_validated_object()->get_instance_id();
	EXPECT_EQ(listed_instances(plain_class), 1u);
	Callable::CallError error;
	// The owner is gone after free(); the member written afterwards is still there to read.
	EXPECT_EQ(call_method(plain, "finish", {}, &error), Variant(8));
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	EXPECT_EQ(listed_instances(plain_class), 0u);
}

TEST_F(QZScriptInstanceLifetime, InstancesKeepTheirValuesWhenARecompileReplacesTheirMembers) {
	const char *const before = R"(extends RefCounted
var first := 1
var held
func hold(v):
	held = v
)";
	const char *const after = R"(extends RefCounted
var added := "new"
var held
var first := 1
func hold(v):
	held = v
)";
	CompiledScript compiled = compile_source(before);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant object = instantiate(compiled.script);
	ScriptInstance *instance = object.get_validated_object()->get_script_instance();
	ASSERT_TRUE(instance->set("first", 41));
	Ref<RefCounted> watched(memnew(RefCounted));
	call_method(object, "hold", { Variant(watched) });
	EXPECT_EQ(watched->get_reference_count(), 2);

	CompiledScript recompiled = compile_source(after, compiled.script, true);
	ASSERT_EQ(recompiled.err, OK) << recompiled.error;
	Variant value;
	ASSERT_TRUE(instance->get("first", value));
	EXPECT_EQ(value, Variant(41));
	ASSERT_TRUE(instance->get("held", value));
	EXPECT_EQ(value, Variant(watched));
	value = Variant();
	// The values the replaced storage held went with it: only the new storage holds the object.
	EXPECT_EQ(watched->get_reference_count(), 2);
	object = Variant();
	EXPECT_EQ(watched->get_reference_count(), 1);
}

TEST_F(QZScriptInstanceLifetime, InstancesMadeAcrossOtherCompilationsKeepWorkingMembers) {
	// Other scripts compiled between the creations of one class's objects: the objects made
	// before and after each compilation keep their own members, whatever order they go in.
	const char *const holder_source = R"(extends RefCounted
class Holder:
	var count := 1
	var items: Array
	func bump():
		count += 1
		items.append(count)
		return count
func make():
	return Holder.new()
)";
	CompiledScript compiled = compile_source(holder_source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant self = instantiate(compiled.script);
	const Ref<QZScript> *holder_class = compiled.script->subclasses.getptr(StringName("Holder"));
	ASSERT_NE(holder_class, nullptr);

	std::vector<Variant> objects;
	std::vector<CompiledScript> others;
	for (int round = 0; round < 3; round++) {
		for (int i = 0; i < 3; i++) {
			objects.push_back(call_method(self, "make"));
			ASSERT_NE(objects.back().get_validated_object(), nullptr);
		}
		others.push_back(compile_source("extends RefCounted\nvar unrelated := " + std::to_string(round) + "\n"));
		ASSERT_EQ(others.back().err, OK) << others.back().error;
		// Every second object goes, the oldest first in even rounds and the newest first in odd ones.
		if (round % 2 == 0) {
			objects.erase(objects.begin());
		} else {
			objects.pop_back();
		}
	}
	objects.push_back(call_method(self, "make"));
	EXPECT_EQ(listed_instances(holder_class->ptr()), uint32_t(objects.size()));
	for (size_t i = 0; i < objects.size(); i++) {
		for (int step = 0; step <= int(i % 3); step++) {
			EXPECT_EQ(call_method(objects[i], "bump"), Variant(2 + step)) << i;
		}
	}
	for (size_t i = 0; i < objects.size(); i++) {
		ScriptInstance *instance = objects[i].get_validated_object()->get_script_instance();
		Variant count, items;
		ASSERT_TRUE(instance->get("count", count));
		ASSERT_TRUE(instance->get("items", items));
		EXPECT_EQ(count, Variant(2 + int(i % 3))) << i;
		EXPECT_EQ(Array(items).size(), int(i % 3) + 1) << i;
	}
	while (!objects.empty()) {
		objects.erase(objects.begin() + objects.size() / 2);
	}
	EXPECT_EQ(listed_instances(holder_class->ptr()), 0u);
}

} // namespace
