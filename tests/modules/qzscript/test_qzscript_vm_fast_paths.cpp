// The interpreter's quick routes, held to the results of the general ones: members of script
// objects read and written in place (also after their class is recompiled with another layout, and
// never past a setter or getter), script methods called straight away with a borrowed self, and
// the int and float operators run inline.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
using namespace qzscript_compiler_test;

class QZScriptVMFastPaths : public QZScriptCompilerTestBase {};

// Untyped accesses from another script: the reader learns nothing of the target's layout.
const char *const fast_path_reader_source = R"(extends RefCounted
func read(o):
	return o.v
func write(o, x):
	o.v = x
)";

TEST_F(QZScriptVMFastPaths, MemberAccessFollowsARecompiledLayout) {
	CompiledScript reader = compile_source(fast_path_reader_source, Ref<QZScript>(), false, "res://reader.qz");
	ASSERT_EQ(reader.err, OK) << reader.error;
	CompiledScript target = compile_source("extends RefCounted\nvar v := 1\n", Ref<QZScript>(), false, "res://target.qz");
	ASSERT_EQ(target.err, OK) << target.error;
	Variant reading = instantiate(reader.script);
	Variant made = instantiate(target.script);
	EXPECT_EQ(call_method(reading, "read", { made }), Variant(1));

	// v moves behind a new member; the object keeps its value in the new layout, and the new
	// member starts at its type's default (a stale slot would show 1 there, or lose the write).
	CompiledScript changed = compile_source("extends RefCounted\nvar w := 3\nvar v := 1\n", target.script, true, "res://target.qz");
	ASSERT_EQ(changed.err, OK) << changed.error;
	changed.script = Ref<QZScript>();
	EXPECT_EQ(call_method(reading, "read", { made }), Variant(1));
	call_method(reading, "write", { made, 7 });
	Variant v, w;
	ASSERT_TRUE(made.get_validated_object()->get_script_instance()->get("v", v));
	ASSERT_TRUE(made.get_validated_object()->get_script_instance()->get("w", w));
	EXPECT_EQ(v, Variant(7));
	EXPECT_EQ(w, Variant(0));
	made = Variant();
	reading = Variant();
}

TEST_F(QZScriptVMFastPaths, DirectCallsFollowARecompiledClass) {
	CompiledScript caller = compile_source("extends RefCounted\nfunc ask(o):\n\treturn o.answer()\n", Ref<QZScript>(), false, "res://caller.qz");
	ASSERT_EQ(caller.err, OK) << caller.error;
	CompiledScript target = compile_source("extends RefCounted\nfunc answer():\n\treturn 1\n", Ref<QZScript>(), false, "res://answer.qz");
	ASSERT_EQ(target.err, OK) << target.error;
	Variant asking = instantiate(caller.script);
	Variant made = instantiate(target.script);
	EXPECT_EQ(call_method(asking, "ask", { made }), Variant(1));
	CompiledScript changed = compile_source("extends RefCounted\nfunc answer():\n\treturn 2\n", target.script, true, "res://answer.qz");
	ASSERT_EQ(changed.err, OK) << changed.error;
	changed.script = Ref<QZScript>();
	EXPECT_EQ(call_method(asking, "ask", { made }), Variant(2));
	made = Variant();
	asking = Variant();
}

TEST_F(QZScriptVMFastPaths, AccessorsAndConversionsStillRun) {
	const char *const source = R"(extends RefCounted
class Box:
	var doubled: int = 0:
		set(value):
			doubled = value * 2
	var ratio: float = 0.0
func run():
	var b = Box.new()
	b.doubled = 5
	b.ratio = 3
	return [b.doubled, b.ratio, typeof(b.ratio)]
)";
	const Variant result = run_function(source, "run");
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array values = result;
	ASSERT_EQ(values.size(), 3);
	EXPECT_EQ(values[0], Variant(10));
	EXPECT_EQ(values[1], Variant(3.0));
	EXPECT_EQ(values[2], Variant(int64_t(Variant::FLOAT)));
}

TEST_F(QZScriptVMFastPaths, DirectCallsKeepSelfAlive) {
	// The callee borrows self from the caller's slot; what it hands out must still be a counted
	// reference that outlives the caller's.
	const char *const source = R"(extends RefCounted
class Cell:
	var n := 5
	func me():
		return self
	func fib(k: int) -> int:
		if k < 2:
			return k
		return fib(k - 1) + fib(k - 2)
func run():
	var a = Cell.new()
	var b = a.me()
	a = null
	return [b.n, b.fib(20), b.me().me().n]
)";
	const Variant result = run_function(source, "run");
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array values = result;
	ASSERT_EQ(values.size(), 3);
	EXPECT_EQ(values[0], Variant(5));
	EXPECT_EQ(values[1], Variant(6765));
	EXPECT_EQ(values[2], Variant(5));
}

TEST_F(QZScriptVMFastPaths, InlineOperatorsMatchTheirEvaluators) {
	// Typed operands compile to the validated evaluators the interpreter runs inline; the
	// expected values are plain 64-bit and IEEE arithmetic.
	const char *const source = R"(extends RefCounted
func run(a: int, b: int, x: float, y: float):
	return [a + b, a - b, a * b, a == b, a != b, a < b, a <= b, a > b, a >= b, x + y, x - y, x * y, x / y, x < y, x <= y, x > y, x >= y]
)";
	const Variant result = run_function(source, "run", { int64_t(9223372036854775807LL), int64_t(-3), 1.5, -0.25 });
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array values = result;
	ASSERT_EQ(values.size(), 17);
	const std::vector<Variant> expected = {
		int64_t(9223372036854775804LL), int64_t(std::numeric_limits<int64_t>::min() + 2), int64_t(std::numeric_limits<int64_t>::min() + 3), false, true, false, false, true, true,
		1.25, 1.75, -0.375, -6.0, false, false, true, true
	};
	for (int i = 0; i < 17; i++) {
		EXPECT_EQ(values[i], expected[i]) << "operator " << i;
	}
}
TEST_F(QZScriptVMFastPaths, UntypedOperatorsThroughTheCache) {
	// Untyped operands use the general operator instruction; its second and later runs take the
	// filled cache, which runs the number operators inline, also into one of its own operands.
	const char *const source = R"(extends RefCounted
func run(a, b, x, y):
	var out = []
	for i in range(3):
		var s = a
		s = s + b
		s = s * b
		var t = x
		t = t - y
		t = t / y
		out.append([s, a - b, a < b, a >= b, t, x * y, x < y, x >= y, a + x])
	return out
)";
	const Variant result = run_function(source, "run", { 7, -2, 1.5, -0.25 });
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array rounds = result;
	ASSERT_EQ(rounds.size(), 3);
	for (int round = 0; round < 3; round++) {
		const Array values = rounds[round];
		ASSERT_EQ(values.size(), 9);
		const std::vector<Variant> expected = { -10, 9, false, true, -7.0, -0.375, false, true, 8.5 };
		for (int i = 0; i < 9; i++) {
			EXPECT_EQ(values[i], expected[i]) << "round " << round << ", value " << i;
			EXPECT_EQ(values[i].get_type(), expected[i].get_type()) << "round " << round << ", value " << i;
		}
	}
}

// What the comparison program below returns for its arguments, computed here directly.
Array expected_branches(int64_t p_a, int64_t p_b, double p_x, double p_y) {
	Array out;
	out.push_back(p_a < p_b);
	out.push_back(p_a <= p_b);
	out.push_back(p_a > p_b);
	out.push_back(p_a >= p_b);
	out.push_back(p_a == p_b);
	out.push_back(p_a != p_b);
	out.push_back(p_x < p_y);
	out.push_back(p_x <= p_y);
	out.push_back(p_x > p_y);
	out.push_back(p_x >= p_y);
	out.push_back(std::max<int64_t>(p_a, 0));
	int64_t both = 0;
	int64_t either = 0;
	for (int64_t i = 0; i < 10; i++) {
		both += (i >= p_b && p_x < p_y) ? 1 : 0;
		either += (i == p_a || p_y > p_x) ? 1 : 0;
	}
	out.push_back(both);
	out.push_back(either);
	return out;
}

TEST_F(QZScriptVMFastPaths, ComparisonsAndTheJumpsOnThemAgreeWithTheOperators) {
	// Typed comparisons followed by a branch on their result (if, while, and, or): the branch
	// taken must be the one the comparison's value asks for, in both senses of the jump.
	std::string source = "extends RefCounted\nfunc run(a: int, b: int, x: float, y: float):\n\tvar out = []\n";
	for (const char *test : { "a < b", "a <= b", "a > b", "a >= b", "a == b", "a != b", "x < y", "x <= y", "x > y", "x >= y" }) {
		source += std::string("\tif ") + test + ":\n\t\tout.append(true)\n\telse:\n\t\tout.append(false)\n";
	}
	source += R"(	var n: int = 0
	while n < a:
		n += 1
	out.append(n)
	var both: int = 0
	var either: int = 0
	for i: int in range(10):
		if i >= b and x < y:
			both += 1
		if i == a or y > x:
			either += 1
	out.append(both)
	out.append(either)
	return out
)";
	struct Case {
		int64_t a, b;
		double x, y;
	};
	const Case cases[] = { { 3, 5, 1.5, -0.25 }, { 5, 5, 2.0, 2.0 }, { 7, -1, -1.0, 3.0 }, { -4, 2, -0.0, 0.0 } };
	for (const Case &c : cases) {
		const Variant result = run_function(source, "run", { c.a, c.b, c.x, c.y });
		ASSERT_EQ(result.get_type(), Variant::ARRAY);
		const Array values = result;
		const Array expected = expected_branches(c.a, c.b, c.x, c.y);
		ASSERT_EQ(values.size(), expected.size());
		for (int i = 0; i < expected.size(); i++) {
			EXPECT_EQ(values[i], expected[i]) << "case " << c.a << " " << c.b << " " << c.x << " " << c.y << ", value " << i;
		}
	}
}

TEST_F(QZScriptVMFastPaths, CachedNumberOperatorsStillTakeOtherOperandTypes) {
	// One untyped site per operator, run with the same operand types until its cache is filled
	// (the site then runs the number operator inline), then with other types: each result must
	// be the operator's own for those types.
	const char *const source = R"(extends RefCounted
func add(a, b):
	return a + b
func less(a, b):
	return a < b
func times(a, b):
	return a * b
)";
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant object = instantiate(compiled.script);
	struct Step {
		const char *method;
		Variant a, b, expected;
	};
	const Step steps[] = {
		{ "add", 1, 2, 3 },
		{ "add", 40, 2, 42 },
		{ "add", 1.5, 2, 3.5 },
		{ "add", String("a"), String("b"), String("ab") },
		{ "add", 2, 3.5, 5.5 },
		{ "add", int64_t(9223372036854775807LL), 1, int64_t(std::numeric_limits<int64_t>::min()) },
		{ "less", 1.5, 2.5, true },
		{ "less", 3.5, 2.5, false },
		{ "less", 1, 2, true },
		{ "less", String("b"), String("a"), false },
		{ "less", 2, 1.5, false },
		{ "times", 1.5, 2.0, 3.0 },
		{ "times", 1.5, 4.0, 6.0 },
		{ "times", 3, 4, 12 },
		{ "times", Vector2(1, 2), 2.0, Vector2(2, 4) },
	};
	for (const Step &step : steps) {
		const Variant result = call_method(object, step.method, { step.a, step.b });
		EXPECT_EQ(result, step.expected) << step.method << "(" << step.a.stringify().utf8().get_data() << ", " << step.b.stringify().utf8().get_data() << ")";
		EXPECT_EQ(result.get_type(), step.expected.get_type()) << step.method;
	}
	object = Variant();
}

TEST_F(QZScriptVMFastPaths, ClearedTemporariesReleaseObjectsAndKeepServingNumbers) {
	// A temporary that held the only reference to an object drops it when the statement ends;
	// the same temporaries then carry numbers through untyped arithmetic.
	const char *const source = R"(extends RefCounted
class Box:
	var v = 1
func make():
	return Box.new()
func run():
	var keep = Box.new()
	var first = weakref(make())
	var freed_first = first.get_ref() == null
	var total = 0
	for i in range(3):
		total = total + (i * 2 + 1) * (i - 0.5)
	var second = weakref(make())
	return [freed_first, total, second.get_ref() == null, keep.v]
)";
	const Variant result = run_function(source, "run");
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array values = result;
	ASSERT_EQ(values.size(), 4);
	EXPECT_EQ(values[0], Variant(true));
	EXPECT_EQ(values[1], Variant(1 * -0.5 + 3 * 0.5 + 5 * 1.5));
	EXPECT_EQ(values[2], Variant(true));
	EXPECT_EQ(values[3], Variant(1));
}

TEST_F(QZScriptVMFastPaths, OperatorsWithAConstantOnTheRight) {
	// A constant right operand, typed and untyped, in arithmetic and in a branch; the untyped
	// function runs three times so that its caches are filled.
	// One body, declared with types and without.
	const std::string body = R"(
	if a < 4:
		hits += 1
	if x >= 2.5:
		hits += 10
	return [a + 3, a - 7, a * 5, a / 2, a % 7, a == 9, x + 0.5, x * 2.5, x / 4.0, x < 1.0, hits]
)";
	const std::string typed_source = "extends RefCounted\nfunc run(a: int, x: float):\n\tvar hits: int = 0" + body;
	const std::string untyped_source = "extends RefCounted\nfunc run(a, x):\n\tvar hits = 0" + body;
	struct Case {
		int64_t a;
		double x;
	};
	const Case cases[] = { { 9, 2.5 }, { -10, 0.25 }, { 3, 7.0 } };
	for (const std::string &source : { typed_source, untyped_source }) {
		CompiledScript compiled = compile_source(source);
		ASSERT_EQ(compiled.err, OK) << compiled.error;
		Variant object = instantiate(compiled.script);
		for (int round = 0; round < 3; round++) {
			for (const Case &c : cases) {
				const Variant result = call_method(object, "run", { c.a, c.x });
				ASSERT_EQ(result.get_type(), Variant::ARRAY);
				const Array values = result;
				const int64_t hits = (c.a < 4 ? 1 : 0) + (c.x >= 2.5 ? 10 : 0);
				const std::vector<Variant> expected = { c.a + 3, c.a - 7, c.a * 5, c.a / 2, c.a % 7, c.a == 9, c.x + 0.5, c.x * 2.5, c.x / 4.0, c.x < 1.0, hits };
				ASSERT_EQ(values.size(), int(expected.size()));
				for (size_t i = 0; i < expected.size(); i++) {
					EXPECT_EQ(values[int(i)], expected[i]) << "a " << c.a << ", x " << c.x << ", value " << i;
					EXPECT_EQ(values[int(i)].get_type(), expected[i].get_type()) << "value " << i;
				}
			}
		}
		object = Variant();
	}
}
} // namespace
