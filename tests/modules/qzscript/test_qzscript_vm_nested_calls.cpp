// Script methods called from script code run inside the caller's interpreter loop when they can
// (no suspension, arguments taken as they are): their results, errors, conversions and the objects
// they pass around must be those of a call in a native frame of its own.
#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace qzscript_compiler_test;

class QZScriptVMNestedCalls : public QZScriptCompilerTestBase {};

TEST_F(QZScriptVMNestedCalls, ResultsOfEveryKindOfCall) {
	// Recursion on typed objects, calls on other objects that write their members, a call that
	// converts its argument (int to float), one that fills a default argument, one on self that
	// writes members, and objects handed back through several levels.
	const char *const source = R"(extends RefCounted
class Node2:
	var left: Node2
	var right: Node2
	func _init(l: Node2, r: Node2) -> void:
		left = l
		right = r
class Counter:
	var total: int = 0
	var calls: int = 0
	func add(v: int) -> int:
		total += v
		calls += 1
		return calls
var seen: int = 0
func build(depth: int) -> Node2:
	if depth > 0:
		return Node2.new(build(depth - 1), build(depth - 1))
	return Node2.new(null, null)
func count(node: Node2) -> int:
	if node.left == null:
		return 1
	return 1 + count(node.left) + count(node.right)
func half(x: float) -> float:
	return x / 2.0
func scaled(x: int, by: int = 3) -> int:
	return x * by
func note(k: int) -> void:
	seen += k
func pass_on(o):
	return o
func relay(o):
	return pass_on(pass_on(o))
func run():
	var c: Counter = Counter.new()
	for i: int in range(10):
		c.add(i)
	note(4)
	note(5)
	var kept = relay(Counter.new())
	kept.add(7)
	return [count(build(6)), c.total, c.calls, half(5), typeof(half(5)), scaled(4), scaled(4, 5), seen, kept.total]
)";
	const Variant result = run_function(source, "run");
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array values = result;
	ASSERT_EQ(values.size(), 9);
	EXPECT_EQ(values[0], Variant(127)); // 2^7 - 1 nodes in a tree of depth 6
	EXPECT_EQ(values[1], Variant(45));
	EXPECT_EQ(values[2], Variant(10));
	EXPECT_EQ(values[3], Variant(2.5));
	EXPECT_EQ(values[4], Variant(int64_t(Variant::FLOAT)));
	EXPECT_EQ(values[5], Variant(12));
	EXPECT_EQ(values[6], Variant(20));
	EXPECT_EQ(values[7], Variant(9));
	EXPECT_EQ(values[8], Variant(7));
}

TEST_F(QZScriptVMNestedCalls, AnErrorEndsOnlyTheCalleeThatMadeIt) {
	// The callee's error names the callee; its caller goes on with a nil result, and the objects
	// the failed frame held are released (the leak check of the suite sees them).
	const char *const source = R"(extends RefCounted
class Box:
	var v: int = 1
func fails(o):
	var held = Box.new()
	var wrong = o - held.v
	return 5
func caller():
	var r = fails(Box.new())
	return [r, 8]
)";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant object = instantiate(compiled.script);
	Variant result;
	{
		ErrorCapture capture;
		result = call_method(object, "caller", {});
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_SCRIPT);
		EXPECT_EQ(capture.errors[0].function, "fails");
	}
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array values = result;
	ASSERT_EQ(values.size(), 2);
	EXPECT_EQ(values[0], Variant());
	EXPECT_EQ(values[1], Variant(8));
	object = Variant();
}

TEST_F(QZScriptVMNestedCalls, ArgumentsOfTheWrongScriptTypeAreRefused) {
	// A parameter typed with a script class takes instances of it and of classes that inherit it;
	// anything else is refused by the call, as a call in a frame of its own refuses it.
	const char *const source = R"(extends RefCounted
class Base:
	var id: int = 1
class Derived extends Base:
	func _init() -> void:
		id = 2
class Other:
	var id: int = 3
func id_of(b: Base) -> int:
	if b == null:
		return 0
	return b.id
func run():
	return [id_of(Base.new()), id_of(Derived.new()), id_of(null)]
func wrong(o):
	return id_of(o)
)";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant object = instantiate(compiled.script);
	const Variant result = call_method(object, "run", {});
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array values = result;
	ASSERT_EQ(values.size(), 3);
	EXPECT_EQ(values[0], Variant(1));
	EXPECT_EQ(values[1], Variant(2));
	EXPECT_EQ(values[2], Variant(0));

	// An instance of an unrelated class never reaches the callee's code: the call gives the
	// default of the callee's return type (a call's error is not examined by its caller).
	CompiledScript others = compile_source("extends RefCounted\nvar id: int = 3\n", Ref<QZScript>(), false, "res://other.qz");
	ASSERT_EQ(others.err, OK) << others.error;
	Variant other = instantiate(others.script);
	EXPECT_EQ(call_method(object, "wrong", { other }), Variant(0));
	other = Variant();
	object = Variant();
}

TEST_F(QZScriptVMNestedCalls, DeepRecursionStopsAtTheDepthLimit) {
	// Calls inside the loop count toward the same depth limit as native ones, and one level past it
	// is reported once, by the function that went too deep.
	const char *const source = R"(extends RefCounted
func down(k: int) -> int:
	if k == 0:
		return 0
	return 1 + down(k - 1)
)";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant object = instantiate(compiled.script);
	EXPECT_EQ(call_method(object, "down", { 2000 }), Variant(2000));
	{
		ErrorCapture capture;
		call_method(object, "down", { 3000 });
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors[0].function, "down");
		EXPECT_EQ(capture.errors[0].error, "Stack overflow (stack size: 2048). Check for infinite recursion in your script.");
	}
	// The thread's frames were all given back: the same depth runs again.
	EXPECT_EQ(call_method(object, "down", { 2000 }), Variant(2000));
	object = Variant();
}

TEST_F(QZScriptVMNestedCalls, EndingFramesReleaseEveryObjectTheyHold) {
	// Frames mixing slots that only hold numbers (typed parameters, locals and temporaries) with
	// slots that hold objects (typed, untyped, temporaries of calls): once the calls end, no
	// object is left alive, called inside the loop or natively.
	const char *const source = R"(extends RefCounted
class Box:
	var v: int = 1
func mixed(k: int, given) -> int:
	var total: int = 0
	var b: Box = Box.new()
	var u = Box.new()
	var f: float = 0.5
	for i: int in range(k):
		total += i * b.v + u.v + given.v + int(f)
	return total + Box.new().v
func run() -> int:
	var sum: int = 0
	for i: int in range(20):
		sum += mixed(i, Box.new())
	return sum
)";
	const uint32_t before = ObjectDB::get_object_count();
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant object = instantiate(compiled.script);
	// mixed(k) = sum of (i + 2) for i below k, plus 1: k(k - 1)/2 + 2k + 1; summed for k below 20.
	int64_t expected = 0;
	for (int64_t k = 0; k < 20; k++) {
		expected += k * (k - 1) / 2 + 2 * k + 1;
	}
	EXPECT_EQ(call_method(object, "run", {}), Variant(expected));
	object = Variant();
	compiled.script = Ref<QZScript>();
	EXPECT_EQ(ObjectDB::get_object_count(), before);
}

// Boxes holding a number, and a function that makes one: the start of the scripts below.
const char *const box_maker_source = R"(extends RefCounted
class Box:
	var v: int = 0
	func plus(other: Box) -> int:
		return v + other.v
func make(v: int) -> Box:
	var b := Box.new()
	b.v = v
	return b)";

TEST_F(QZScriptVMNestedCalls, ObjectsPassedFromTemporariesKeepExactlyTheirHolders) {
	// Objects made by an expression and passed straight to a script method: stored by the callee,
	// read back, passed on again, given with an argument that needs a conversion (the call then
	// runs natively), and used as both the receiver and an argument of one call. Each object must
	// end with exactly the holders the script gave it (one place in `kept`), and nothing is left
	// once the instance goes.
	const std::string source = std::string(box_maker_source) + R"(
var kept: Array = []
func keep(b: Box) -> int:
	kept.append(b)
	return b.v
func keep_scaled(b: Box, by: int) -> int:
	kept.append(b)
	return b.v * by
func keep_both(a: Box, b: Box) -> int:
	kept.append(a)
	kept.append(b)
	return a.v + b.v
func forward(b: Box) -> int:
	return keep(b)
func run() -> int:
	var total: int = 0
	# Twice: a method's first call prepares its code in a native frame of its own.
	# Known to be a float only when the call runs: the int parameter converts it.
	var scale = 3.0
	for round: int in range(2):
		total += keep(make(1))
		total += keep_scaled(make(2), scale)
		total += keep_both(make(4), make(8))
		total += forward(make(16))
		total += make(32).plus(make(64))
		var local := make(128)
		total += keep(local)
	return total
)";
	const uint32_t before = ObjectDB::get_object_count();
	{
		CompiledScript compiled = compile_source(source);
		ASSERT_EQ(compiled.err, OK) << compiled.error;
		Variant object = instantiate(compiled.script);
		EXPECT_EQ(call_method(object, "run", {}), Variant(2 * (1 + 6 + 12 + 16 + 96 + 128)));
		Object *owner = object;
		ASSERT_NE(owner, nullptr);
		bool valid = false;
		const Array kept = owner->get("kept", &valid);
		ASSERT_TRUE(valid);
		ASSERT_EQ(kept.size(), 12);
		const int64_t values[] = { 1, 2, 4, 8, 16, 128 };
		for (int i = 0; i < 12; i++) {
			Object *box = kept[i];
			ASSERT_NE(box, nullptr) << i;
			EXPECT_EQ(box->get("v"), Variant(values[i % 6])) << i;
			// Only the instance's array holds it (the copy read here shares its elements); the
			// temporaries and the local of run() are gone.
			EXPECT_EQ(Object::down_cast<RefCounted>(box)->get_reference_count(), 1) << i;
		}
		object = Variant();
		compiled.script = Ref<QZScript>();
	}
	EXPECT_EQ(ObjectDB::get_object_count(), before);
}

TEST_F(QZScriptVMNestedCalls, ConstructorArgumentsFromTemporariesKeepExactlyTheirHolders) {
	// `new` with objects made by expressions: the constructor stores them, and each ends held by
	// its new owner alone. A construction whose later argument cannot be converted fails after an
	// earlier object was already given to it: that object is released, not leaked, and the
	// failure is reported.
	const std::string source = std::string(box_maker_source) + R"(
class Pair:
	var a: Box
	var b: Box
	var n: int = 0
	func _init(first: Box, second: Box, count: int) -> void:
		a = first
		b = second
		n = count
var pairs: Array = []
func run() -> int:
	var total: int = 0
	for round: int in range(2):
		var p := Pair.new(make(1), make(2), 3)
		pairs.append(p)
		total += p.a.v + p.b.v + p.n
	return total
func bad(count):
	return Pair.new(make(5), make(6), count)
)";
	const uint32_t before = ObjectDB::get_object_count();
	{
		CompiledScript compiled = compile_source(source);
		ASSERT_EQ(compiled.err, OK) << compiled.error;
		Variant object = instantiate(compiled.script);
		EXPECT_EQ(call_method(object, "run", {}), Variant(12));
		Object *owner = object;
		ASSERT_NE(owner, nullptr);
		const Array pairs = owner->get("pairs");
		ASSERT_EQ(pairs.size(), 2);
		for (int i = 0; i < 2; i++) {
			Object *pair = pairs[i];
			ASSERT_NE(pair, nullptr) << i;
			EXPECT_EQ(Object::down_cast<RefCounted>(pair)->get_reference_count(), 1) << i;
			for (const char *member : { "a", "b" }) {
				Object *box = pair->get(member);
				ASSERT_NE(box, nullptr) << i << member;
				EXPECT_EQ(Object::down_cast<RefCounted>(box)->get_reference_count(), 1) << i << member;
			}
		}
		const uint32_t after_run = ObjectDB::get_object_count();
		Variant failed;
		{
			ErrorCapture capture;
			failed = call_method(object, "bad", { "not a number" });
			EXPECT_FALSE(capture.errors.empty());
		}
		EXPECT_EQ(failed, Variant());
		EXPECT_EQ(ObjectDB::get_object_count(), after_run);
		EXPECT_EQ(call_method(object, "bad", { 7 }).get_type(), Variant::OBJECT);
		object = Variant();
		compiled.script = Ref<QZScript>();
	}
	EXPECT_EQ(ObjectDB::get_object_count(), before);
}

TEST_F(QZScriptVMNestedCalls, AConstructorHandsOutItsSelfAsACountedReference) {
	// `new` runs the constructor on the object it is making, which the constructor may hand out:
	// every copy of self it makes holds the object, also after the value `new` returned is gone.
	const char *const source = R"(extends RefCounted
class Item:
	var n: int = 0
	func _init(list: Array, k: int) -> void:
		n = k
		list.append(self)
		list.append(self)
func run():
	var kept = []
	var made = Item.new(kept, 7)
	made = null
	Item.new(kept, 8)
	var total = 0
	for item in kept:
		total += item.n
	return [kept.size(), total, kept[0] == kept[1], kept[2] == kept[3], kept[1] == kept[2]]
)";
	const Variant result = run_function(source, "run");
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array values = result;
	ASSERT_EQ(values.size(), 5);
	EXPECT_EQ(values[0], Variant(4));
	EXPECT_EQ(values[1], Variant(30));
	EXPECT_EQ(values[2], Variant(true));
	EXPECT_EQ(values[3], Variant(true));
	EXPECT_EQ(values[4], Variant(false));
}

TEST_F(QZScriptVMNestedCalls, ThreadsKeepFramesOfTheirOwn) {
	// Each thread runs deep and wide recursions on an object of its own at the same time as the
	// others: every thread has its own blocks for the frames, made and freed with the thread.
	const char *const source = R"(extends RefCounted
class Leaf:
	var next: Leaf
func down(k: int) -> int:
	if k == 0:
		return 0
	return 1 + down(k - 1)
func chain(k: int) -> Leaf:
	var leaf := Leaf.new()
	if k > 0:
		leaf.next = chain(k - 1)
	return leaf
func length(l: Leaf) -> int:
	if l == null:
		return 0
	return 1 + length(l.next)
func run(k: int) -> int:
	return down(k) + length(chain(k))
)";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	std::vector<Variant> objects;
	for (int t = 0; t < 4; t++) {
		objects.push_back(instantiate(compiled.script));
	}
	std::atomic<int> failures{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&, t]() {
			for (int i = 0; i < 20; i++) {
				const int depth = 200 + 50 * t + i;
				if (call_method(objects[t], "run", { depth }) != Variant(2 * depth + 1)) {
					failures++;
				}
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(failures.load(), 0);
	objects.clear();
}

} // namespace
