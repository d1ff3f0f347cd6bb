// The compiler's feature suite: single-file scripts compiled in memory and run, each function's
// result checked against the language's rules (integer division truncates toward zero, the
// remainder takes the dividend's sign, and so on; the values were worked out with Python's
// int(a / b) and math.fmod).
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include "modules/qzscript/qzscript_byte_codegen.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_compiler_test;

// One row of a test table. Rows are filled by position, so the order of the fields is part of
// every table below: label, script source, function to call, its arguments, expected result. The
// label is printed only when the comparison fails. The two char pointers are not owned; every row
// passes string literals for them.
struct FeatureCase {
	const char *what;
	std::string source;
	const char *method;
	std::vector<Variant> arguments;
	Variant expected;
};

// Builds the expected arrays, nested calls giving nested arrays. The result carries no element
// type, even where the script returns a typed array such as made or members, so the comparison
// with it rests on the elements alone.
Array features_array(std::initializer_list<Variant> p_values) {
	Array result;
	for (const Variant &value : p_values) {
		result.push_back(value);
	}
	return result;
}

class QZScriptCompilerFeatures : public QZScriptCompilerTestBase {
protected:
	// Runs each row through run_function and compares with hash_compare, which also asks for equal
	// Variant types: an integer 3 does not pass for 3.0, which == would accept. The check is an
	// EXPECT, so one failing row does not hide the rows after it, and the label tells which row it
	// was.
	void check_cases(const std::vector<FeatureCase> &p_cases) {
		for (const FeatureCase &c : p_cases) {
			const Variant result = run_function(c.source, c.method, c.arguments);
			EXPECT_TRUE(result.hash_compare(c.expected)) << c.what << ": got " << utf8_text(result.stringify()) << ", expected " << utf8_text(c.expected.stringify());
		}
	}
};

TEST_F(QZScriptCompilerFeatures, Operators) {
	// Some results need tracing. In the short circuit row only the third t() runs, so calls ends
	// at 1. Compound assignment goes 10, 15, 12, 24, 6, 2, 16, 17. In the untyped row x turns from
	// integer to float on the way (3, 3.5, 7.0), t goes 0, 2, 8, and z is squared three times from
	// 1.5 to 25.62890625. In the typed row x goes 20, 17, 34, 8, 3, 9, then y is 1.5 + 9 = 10.5,
	// squared 110.25.
	check_cases({
			{ "integer arithmetic", "extends RefCounted\nfunc f():\n\tvar a = 7\n\tvar b = -7\n\treturn [a / 2, a % 3, b / 2, b % 3, 2 ** 10, 1 << 4, 0xF0 >> 4, 5 & 3, 5 | 3, 5 ^ 3, ~5, 7.0 / 2]\n", "f", {}, features_array({ 3, 1, -3, -1, 1024, 16, 15, 1, 7, 6, -6, 3.5 }) },
			{ "typed integer arithmetic", "extends RefCounted\nfunc f(a: int, b: int) -> Array:\n\treturn [a / 2, a % 3, b / 2, b % 3, a * b, a - b]\n", "f", { 7, -7 }, features_array({ 3, 1, -3, -1, -49, 14 }) },
			{ "comparisons and logic", "extends RefCounted\nfunc f(x):\n\treturn [x < 3, x >= 3, x == 3, x != 3, x > 1 and x < 5, x < 1 or x > 2, not x, 3 in [1, 2, 3], 4 not in [4]]\n", "f", { 3 }, features_array({ false, true, true, false, true, true, false, true, false }) },
			{ "short circuit", "extends RefCounted\nvar calls = 0\nfunc t():\n\tcalls += 1\n\treturn true\nfunc f():\n\tvar a = false and t()\n\tvar b = true or t()\n\tvar c = true and t()\n\treturn [a, b, c, calls]\n", "f", {}, features_array({ false, true, true, 1 }) },
			{ "ternary and strings", "extends RefCounted\nfunc f(n: int) -> String:\n\treturn (\"big\" if n > 10 else \"small\") + \"-\" + str(n) + \"%d\" % n\n", "f", { 12 }, Variant("big-1212") },
			{ "compound assignment", "extends RefCounted\nfunc f():\n\tvar x = 10\n\tx += 5\n\tx -= 3\n\tx *= 2\n\tx /= 4\n\tx %= 4\n\tx <<= 3\n\tx |= 1\n\treturn x\n", "f", {}, Variant(17) },
			{ "untyped compound assignment in place, across types and with the target as both operands",
					"extends RefCounted\nfunc f():\n\tvar x = 1\n\tx += 2\n\tx += 0.5\n\tx *= 2\n\tvar s = \"a\"\n\ts += \"b\"\n\ts += s\n\tvar l = [1]\n\tl += [2]\n\tvar y = 7\n\ty -= y\n\tvar t = 0\n\tvar z = 1.5\n\tvar w = 1\n\tfor i in 3:\n\t\tt += i\n\t\tt *= 2\n\t\tz *= z\n\t\tw += 0.5\n\treturn [x, s, l, y, t, z, w]\n",
					"f", {}, features_array({ 7.0, "abab", features_array({ 1, 2 }), 0, 8, 25.62890625, 2.5 }) },
			{ "untyped Array reads by int index, from either end and out of range",
					"extends RefCounted\nfunc f():\n\tvar a = [10, \"x\", [1]]\n\tvar i = 2\n\tvar j = -3\n\tvar r = [a[0], a[-1], a[j], a[1], a[i], a[7], a[-4]]\n\ta = a[1]\n\treturn [r, a]\n",
					"f", {}, features_array({ features_array({ 10, features_array({ 1 }), 10, "x", features_array({ 1 }), Variant(), Variant() }), "x" }) },
			{ "untyped locals declared and assigned from operators of known and unknown operand types",
					"extends RefCounted\nfunc f():\n\tvar out = []\n\tfor r in range(3):\n\t\tvar k = r + 3\n\t\tvar m = k * r\n\t\tvar c = r < 2\n\t\tvar s = \"v\" + str(r)\n\t\tm = m - k\n\t\tout.append([k, m, c, s])\n\tvar w = out.size() + 0.5\n\tvar l = [1]\n\tl = l + [2]\n\treturn [out, w, l]\n",
					"f", {}, features_array({ features_array({ features_array({ 3, -3, true, "v0" }), features_array({ 4, 0, true, "v1" }), features_array({ 5, 5, false, "v2" }) }), 3.5, features_array({ 1, 2 }) }) },
			{ "typed compound assignment in place", "extends RefCounted\nfunc f() -> Array:\n\tvar x: int = 10\n\tvar y: float = 1.5\n\tfor i: int in range(5):\n\t\tx += i\n\tx -= 3\n\tx *= 2\n\tx /= 4\n\tx %= 5\n\tx += x * 2\n\ty += x\n\ty *= y\n\treturn [x, y]\n", "f", {}, features_array({ 9, 110.25 }) },
			{ "type test and cast", "extends RefCounted\nfunc f(v):\n\treturn [v is int, v is String, v as float, int(\"12\") + 1]\n", "f", { 4 }, features_array({ true, false, 4.0, 13 }) },
	});
}

TEST_F(QZScriptCompilerFeatures, Loops) {
	// The first row adds 1, 3, 7, 9, 11, 13 and 15 to get 59: 5 is skipped by continue and 17 ends
	// the loop. The countdown then appends the digits 3, 2 and 1, giving 59321, so a wrong order
	// or a wrong end of the negative step shows up in the number. In the last row a local that
	// kept its value between passes would give 0, 1, 3 instead of 0, 1, 2.
	check_cases({
			{ "range loops with continue, break and a negative step", "extends RefCounted\nfunc f() -> int:\n\tvar s: int = 0\n\tfor i: int in range(1, 20, 2):\n\t\tif i == 5:\n\t\t\tcontinue\n\t\tif i > 15:\n\t\t\tbreak\n\t\ts += i\n\tfor j: int in range(3, 0, -1):\n\t\ts = s * 10 + j\n\treturn s\n", "f", {}, Variant(59321) },
			{ "while with break and continue", "extends RefCounted\nfunc f():\n\tvar i = 0\n\tvar s = 0\n\twhile true:\n\t\ti += 1\n\t\tif i % 2 == 0:\n\t\t\tcontinue\n\t\tif i > 9:\n\t\t\tbreak\n\t\ts += i\n\treturn s\n", "f", {}, Variant(25) },
			{ "range forms", "extends RefCounted\nfunc f():\n\tvar out = []\n\tfor i in range(3):\n\t\tout.append(i)\n\tfor i in range(5, 7):\n\t\tout.append(i)\n\tfor i in range(10, 0, -4):\n\t\tout.append(i)\n\treturn out\n", "f", {}, features_array({ 0, 1, 2, 5, 6, 10, 6, 2 }) },
			{ "containers, integers and strings", "extends RefCounted\nfunc f():\n\tvar out = []\n\tfor x in [3, 4]:\n\t\tout.append(x)\n\tfor k in {\"a\": 1, \"b\": 2}:\n\t\tout.append(k)\n\tfor n in 2:\n\t\tout.append(n)\n\tfor c in \"xy\":\n\t\tout.append(c)\n\treturn out\n", "f", {}, features_array({ 3, 4, "a", "b", 0, 1, "x", "y" }) },
			{ "typed loop variable", "extends RefCounted\nfunc f() -> int:\n\tvar s: int = 0\n\tfor i: int in range(1, 101):\n\t\ts += i\n\treturn s\n", "f", {}, Variant(5050) },
			{ "nested loops", "extends RefCounted\nfunc f() -> int:\n\tvar s := 0\n\tfor i in 4:\n\t\tvar j := 0\n\t\twhile j < i:\n\t\t\ts += j\n\t\t\tj += 1\n\treturn s\n", "f", {}, Variant(4) },
			{ "a local in a loop starts from its default every pass", "extends RefCounted\nfunc f():\n\tvar out = []\n\tfor i in 3:\n\t\tvar v: int\n\t\tv += i\n\t\tout.append(v)\n\treturn out\n", "f", {}, features_array({ 0, 1, 2 }) },
	});
}

TEST_F(QZScriptCompilerFeatures, DefaultsAndRestArguments) {
	// The default of c depends on another parameter, so it has to be worked out at each call,
	// after a is known: f(1) gives 1 + 10 = 11, while f(1, 5, 6) never uses it. When nothing is
	// left over for the rest parameter it is an empty array, not null.
	const std::string source = "extends RefCounted\nfunc f(a, b = 2, c = a + 10):\n\treturn [a, b, c]\nfunc g(a: int, ...rest):\n\treturn [a, rest]\nfunc h():\n\treturn [f(1), f(1, 5), f(1, 5, 6), g(1), g(1, 2, 3)]\n";
	check_cases({
			{ "defaults and rest", source, "h", {}, features_array({ features_array({ 1, 2, 11 }), features_array({ 1, 5, 11 }), features_array({ 1, 5, 6 }), features_array({ 1, Array() }), features_array({ 1, features_array({ 2, 3 }) }) }) },
	});
}

TEST_F(QZScriptCompilerFeatures, ClassesSuperInitStaticsEnums) {
	// Derived.new(4) passes 8 to the base initialiser through super, so value is 8 and describe
	// joins "derived/" with the base text "base8". BLUE continues from GREEN = 5 and is 6.
	// _static_init runs after the initialiser of total and replaces 0 with 40, so the first bump
	// returns 42. The static values are changed by the call, so the expected 101 and 42 hold for
	// one run of f on a freshly compiled script.
	const std::string source = R"(extends RefCounted
enum Hue { RED, GREEN = 5, BLUE }
enum { LOOSE = 9 }
const K = 3
static var counter: int = 100
static var made: Array[int]
var tag := "root"

class Base:
	var value: int
	func _init(v: int) -> void:
		value = v
	func describe() -> String:
		return "base" + str(value)

class Derived extends Base:
	func _init(v: int) -> void:
		super(v * 2)
	func describe() -> String:
		return "derived/" + super.describe()

class Counter:
	static var total := 0
	static func _static_init() -> void:
		total = 40
	static func bump() -> int:
		total += 2
		return total

func f():
	counter += 1
	made.append(counter)
	var d := Derived.new(4)
	return [d.describe(), d.value, Hue.GREEN, Hue.BLUE, LOOSE, K, counter, made, Counter.bump(), tag, Hue.size()]
)";
	check_cases({
			{ "classes", source, "f", {}, features_array({ "derived/base8", 8, 5, 6, 9, 3, 101, features_array({ 101 }), 42, "root", 3 }) },
	});
}

TEST_F(QZScriptCompilerFeatures, Accessors) {
	// Inside its own accessors a member's name means the stored value, otherwise the setter would
	// call itself without end. Assigning 10 to inline_value stores 20 and reads back as 21, both
	// by plain name and through self. The named pair follows the same rule from ordinary
	// functions: 7 is stored and logged once, and reads back as 70.
	const std::string source = R"(extends RefCounted
var inline_value: int = 1:
	set(v):
		inline_value = v * 2
	get:
		return inline_value + 1
var named_value: int = 5: set = set_named, get = get_named
var log := []

func set_named(v: int) -> void:
	log.append(v)
	named_value = v

func get_named() -> int:
	return named_value * 10

func f():
	inline_value = 10
	named_value = 7
	return [inline_value, named_value, self.inline_value, log]
)";
	check_cases({
			// The initialisers store directly; only later stores go through the setters.
			{ "inline and named accessors", source, "f", {}, features_array({ 21, 70, 21, features_array({ 7 }) }) },
	});
}

TEST_F(QZScriptCompilerFeatures, MatchPatterns) {
	// Branches are tried from the top and the first match wins. A literal needs the same type, so
	// 1.0 does not match 1, but String and StringName match each other. An array pattern fixes the
	// length unless it ends in .., which also accepts no further elements, so [7] matches [7, ..].
	// A dictionary pattern with _ only asks for the key. The var x branch would take any value, so
	// its guard decides: 500 passes, 50 falls through to _. The guard tests the type first, which
	// keeps arrays and dictionaries away from the comparison with 100.
	const std::string source = R"(extends RefCounted
const NAME = "abc"
func m(v):
	match v:
		1:
			return "one"
		"s":
			return "string s"
		NAME:
			return "the name"
		[1, 2]:
			return "pair"
		[7, ..]:
			return "starts with seven"
		{"k": 1}:
			return "k is one"
		{"only": _}:
			return "has only"
		var x when x is int and x > 100:
			return "big " + str(x)
		_:
			return "other"
func f():
	return [m(1), m(1.0), m("s"), m(&"s"), m(&"abc"), m([1, 2]), m([1, 2, 3]), m([7]), m([7, 8, 9]), m({"k": 1}), m({"k": 2}), m({"only": 5}), m(500), m(50)]
)";
	check_cases({
			{ "every pattern", source, "f", {}, features_array({ "one", "other", "string s", "string s", "the name", "pair", "other", "starts with seven", "starts with seven", "k is one", "other", "has only", "big 500", "other" }) },
	});
}

TEST_F(QZScriptCompilerFeatures, TypedContainers) {
	// The element types are read back from the containers at run time, so they must be set on the
	// values themselves and not only be known to the analyzer. table has no initialiser and must
	// still start as an empty typed dictionary, ready for the store of "k".
	const std::string source = R"(extends RefCounted
var members: Array[int] = [1]
var table: Dictionary[String, int]
func f():
	var a: Array[String] = ["x"]
	a.append("y")
	table["k"] = 4
	return [a.get_typed_builtin(), members.get_typed_builtin(), members, table.get_typed_key_builtin(), table.get_typed_value_builtin(), table["k"]]
)";
	check_cases({
			{ "typed arrays and dictionaries", source, "f", {}, features_array({ int(Variant::STRING), int(Variant::INT), features_array({ 1 }), int(Variant::STRING), int(Variant::INT), 4 }) },
	});
}

TEST_F(QZScriptCompilerFeatures, Lambdas) {
	// The four lambdas cover different needs: times captures the local k, with_self reaches a
	// member through self (1 + 100 = 101), the one given to map captures nothing, and bump
	// captures an array. Arrays are shared by reference, so both bump calls change the element
	// that f reads at the end, giving 2.
	const std::string source = R"(extends RefCounted
var base_value := 100
func f():
	var k := 3
	var times := func(x: int) -> int: return x * k
	var with_self := func(x): return x + base_value
	var counter := [0]
	var bump := func(): counter[0] += 1
	bump.call()
	bump.call()
	return [times.call(5), with_self.call(1), [1, 2, 3].map(func(x): return x * x), counter[0]]
)";
	check_cases({
			{ "captures, self and containers", source, "f", {}, features_array({ 15, 101, features_array({ 1, 4, 9 }), 2 }) },
	});
}

TEST_F(QZScriptCompilerFeatures, CompoundAssignmentOfMembers) {
	// Plain members are updated in place; a member with a setter or a getter still goes through it.
	const std::string source = R"(extends RefCounted
var total: int = 1
var ratio: float = 0.5
var loose = "a"
var guarded: int = 0:
	set(v):
		guarded = v * 10
var shown: int = 3:
	get:
		return shown + 100
func f():
	for i in 2:
		total += 4
		ratio *= 3.0
	total *= 3
	loose += "b"
	loose += loose
	guarded += 2
	guarded += 1
	shown += 1
	return [total, ratio, loose, guarded, shown]
)";
	// total goes 1, 5, 9, 27 and ratio 0.5, 1.5, 4.5. For guarded the sum passes through the
	// setter each time: 0 + 2 is stored as 20, then 20 + 1 as 210. For shown the read passes
	// through the getter: 3 reads as 103, 104 is stored, and the final read gives 204. An in-place
	// update of either would skip the accessor and give another number.
	check_cases({
			{ "members in place and through accessors", source, "f", {}, features_array({ 27, 4.5, "abab", 210, 204 }) },
	});
}

TEST_F(QZScriptCompilerFeatures, WriteBack) {
	// Vectors are values, so changing a component changes a copy that must be stored back into
	// whatever it was read from: a local, a member, an array element or a dictionary entry.
	// Without the last store the change would be lost. For position the store goes through the
	// setter, exactly once for the one assignment, and y keeps its 2.
	const std::string source = R"(extends RefCounted
var position: Vector2 = Vector2(1, 2):
	set(v):
		setter_calls += 1
		position = v
var setter_calls := 0
var plain: Vector2
var untyped_list = [Vector2(), Vector2()]
func f():
	var local := Vector2(1, 1)
	local.x = 5
	position.x = 9
	plain.y = 4
	untyped_list[1].x = 3
	var nested = {"v": Vector3()}
	nested["v"].z = 2
	var typed_list: Array = [Vector2()]
	typed_list[0].y += 6
	return [local, position, setter_calls, plain, untyped_list[1], nested["v"], typed_list[0]]
)";
	check_cases({
			{ "write-back through subscripts", source, "f", {}, features_array({ Vector2(5, 1), Vector2(9, 2), 1, Vector2(0, 4), Vector2(3, 0), Vector3(0, 0, 2), Vector2(0, 6) }) },
	});
}

// A function with hard types compiles to validated instructions; the same function without types
// to general ones; both agree.
TEST_F(QZScriptCompilerFeatures, TypedAgainstUntypedAndGeneralInstructions) {
	const std::string typed = "extends RefCounted\nfunc f(n: int) -> int:\n\tvar s: int = 0\n\tfor i: int in range(n):\n\t\ts += i * i - 3 * i\n\treturn s\n";
	const std::string untyped = "extends RefCounted\nfunc f(n):\n\tvar s = 0\n\tfor i in range(n):\n\t\ts += i * i - 3 * i\n\treturn s\n";
	// sum(i * i - 3 * i for i in range(50)) in Python.
	const Variant expected = 36750;
	EXPECT_EQ(run_function(typed, "f", { 50 }), expected);
	EXPECT_EQ(run_function(untyped, "f", { 50 }), expected);
	// The switch is static and outlives this test, so it has to be turned off again before the
	// listings below are made and before other tests compile. The check in between is an EXPECT
	// for that reason: a failing ASSERT would return from the test with the switch still on.
	QZScriptByteCodeGenerator::set_general_instructions_only(true);
	EXPECT_EQ(run_function(typed, "f", { 50 }), expected);
	QZScriptByteCodeGenerator::set_general_instructions_only(false);

	CompiledScript compiled = compile_source(typed);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	const std::string listing = utf8_text(QZScriptByteCodeVerifier::disassemble(compiled.script->member_functions[StringName("f")]));
	CompiledScript plain = compile_source(untyped);
	ASSERT_EQ(plain.err, OK) << plain.error;
	const std::string plain_listing = utf8_text(QZScriptByteCodeVerifier::disassemble(plain.script->member_functions[StringName("f")]));
	// Every operator of the typed form is validated; the untyped form keeps general ones for the
	// values whose type is unknown.
	auto count_of = [](const std::string &p_text, const std::string &p_word) {
		int count = 0;
		// The search resumes one character after each hit, so every occurrence in the listing is
		// counted.
		for (size_t at = p_text.find(p_word); at != std::string::npos; at = p_text.find(p_word, at + 1)) {
			count++;
		}
		return count;
	};
	// The four are i * i, 3 * i, the subtraction and the addition to s. Stepping the range loop
	// adds no operator instruction of its own.
	EXPECT_EQ(count_of(listing, "OPERATOR_VALIDATED"), 4) << listing;
	// The trailing space matters: it keeps the general instruction's name from also matching
	// OPERATOR_VALIDATED.
	EXPECT_EQ(count_of(listing, "OPERATOR "), 0) << listing;
	EXPECT_GT(count_of(plain_listing, "OPERATOR "), 0) << plain_listing;
}
} // namespace

namespace {
// Each expression folded by the analyzer (operands written as literals) and computed at run time
// (the same operands passed as arguments) gives the same value.
TEST_F(QZScriptCompilerFeatures, FoldedAgainstRunTimeConstants) {
	struct Expression {
		const char *shape; // with "A" and "B" for the operands
		Variant a, b;
	};
	const std::vector<Expression> expressions = {
		{ "A + B * 3", 2, 5 },
		{ "A / B", -7, 2 },
		{ "A % B", -7, 3 },
		{ "A ** B", 3, 4 },
		{ "A << B", 1, 10 },
		{ "A / B", 7.5, 2 },
		{ "A + B", "ab", "cd" },
		{ "A < B and B > 0", 1, 2 },
		{ "A if B else 0", 4, true },
		{ "[A, B, A]", 1, "x" },
		{ "A == B", 1, 1.0 },
		{ "Vector2(A, B) * 2", 12, 3.5 },
	};
	for (const Expression &e : expressions) {
		// Writes an operand as script source. Strings get quotes but no escaping, so operands here
		// must not hold quotes or backslashes.
		auto literal = [](const Variant &p_value) {
			return p_value.get_type() == Variant::STRING ? "\"" + utf8_text(p_value) + "\"" : utf8_text(p_value.stringify());
		};
		std::string folded = e.shape;
		std::string runtime = e.shape;
		auto replace_all = [](std::string &r_text, const std::string &p_from, const std::string &p_to) {
			// Continuing after the inserted text keeps a replacement that itself contains the
			// searched letter from being replaced again and again.
			for (size_t at = r_text.find(p_from); at != std::string::npos; at = r_text.find(p_from, at + p_to.size())) {
				r_text.replace(at, p_from.size(), p_to);
			}
		};
		// The parentheses keep a minus sign with its operand, as in (-7) % (3). Replacement is
		// plain text and A goes first, so shapes must not use a capital A or B for anything else,
		// and a string operand for A must not contain a capital B.
		replace_all(folded, "A", "(" + literal(e.a) + ")");
		replace_all(folded, "B", "(" + literal(e.b) + ")");
		replace_all(runtime, "A", "a");
		replace_all(runtime, "B", "b");
		// A constant's value has to be known at compile time, which forces the folding, while the
		// untyped parameters of computed leave the same expression to run time. For -7 and 2 the
		// script holds FOLDED = (-7) / (2) next to return a / b, and both must give -3.
		const std::string source = "extends RefCounted\nconst FOLDED = " + folded + "\nfunc folded():\n\treturn FOLDED\nfunc computed(a, b):\n\treturn " + runtime + "\n";
		CompiledScript compiled = compile_source(source);
		// A script that does not compile ends the whole test here, since there is nothing to
		// instantiate; a mere difference in value below lets the remaining expressions run.
		ASSERT_EQ(compiled.err, OK) << compiled.error << "\n"
									<< source;
		Variant object = instantiate(compiled.script);
		const Variant from_folding = call_method(object, "folded");
		const Variant from_running = call_method(object, "computed", { e.a, e.b });
		EXPECT_TRUE(from_folding.hash_compare(from_running)) << e.shape << ": " << utf8_text(from_folding.stringify()) << " / " << utf8_text(from_running.stringify());
	}
}
} // namespace

namespace {
// Signals declared in a script connect to its methods and to lambdas; emitting runs them.
TEST_F(QZScriptCompilerFeatures, SignalHandlersRunCompiledCode) {
	// on_hit receives 3 and 4 before it is disconnected, so total is 7. The lambda stays connected
	// and also sees 10, which shows that disconnecting one handler leaves the other in place. It
	// appends to the same array that f returns, and the handlers run during emit, so no waiting is
	// needed before the return.
	const std::string source = R"(extends RefCounted
signal hit(amount: int)
var total := 0
func on_hit(amount: int) -> void:
	total += amount
func f():
	# The lambda captures a local array, not self: a lambda that used self would keep its own
	# object alive through the object's connection.
	var seen := []
	hit.connect(on_hit)
	hit.connect(func(amount): seen.append(amount))
	hit.emit(3)
	hit.emit(4)
	hit.disconnect(on_hit)
	hit.emit(10)
	return [total, seen]
)";
	check_cases({
			{ "signals", source, "f", {}, features_array({ 7, features_array({ 3, 4, 10 }) }) },
	});
}
} // namespace

namespace {
// A function that awaits a signal suspends and finishes when the signal comes; an awaited call of
// a coroutine waits for it in turn.
TEST_F(QZScriptCompilerFeatures, AwaitSuspendsAndResumes) {
	// The order of the log is the result. outer calls waiter, which logs "before" and suspends at
	// await go; outer then suspends in turn and control returns to start, which logs "started".
	// Emitting 5 resumes waiter with that value, and its return resumes outer with the same 5.
	// start calls outer without await: waiting there would keep it from ever reaching the emit
	// that wakes the others.
	const std::string source = R"(extends RefCounted
signal go(value)
var log := []
func waiter():
	log.append("before")
	var got = await go
	log.append("after " + str(got))
	return got
func outer():
	var inner_result = await waiter()
	log.append("outer " + str(inner_result))
func start():
	outer()
	log.append("started")
	go.emit(5)
	return log
)";
	check_cases({
			{ "await", source, "start", {}, features_array({ "before", "started", "after 5", "outer 5" }) },
	});
}
} // namespace
