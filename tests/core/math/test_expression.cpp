// Expression: the token reader (numbers, strings with their escapes and surrogates, names, input
// indices), the parser's grammar, precedence and error messages, the nesting bounds, "~" as a
// prefix, and evaluation of every node kind with its failure messages, base objects, const-only
// calls and the state of the outcome accessors; also the script bindings.

#include "core/math/expression.h"
#include "core/object/class_db.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A base object: a property, a const getter and a method that counts its calls.
class ExpressionBase : public Object {
	ZCLASS(ExpressionBase, Object);

public:
	// The value tests read this default: `value + 1` on a fresh base object gives 8.
	int value = 7;
	// Only f() raises this, so a test can tell whether the expression really ran the method or
	// refused it.
	int calls = 0;

	int get_value() const { return value; }
	void set_value(int p_value) { value = p_value; }
	// Deliberately non-const, so that a const-only run has something to refuse; get_value() is the
	// const counterpart that must still work.
	int f() {
		calls++;
		return 1;
	}

protected:
	// The two accessors are bound first and then named by the property. The property is what lets
	// a bare `value` in an expression reach the base object without `self.`.
	static void _bind_methods() {
		ClassDB::bind_method("get_value", &ExpressionBase::get_value);
		ClassDB::bind_method("set_value", &ExpressionBase::set_value);
		ClassDB::bind_method("f", &ExpressionBase::f);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}
};

// Shared set-up of both suites below. The built-in Variant tables are registered and unregistered
// around each suite, while the classes are registered once per process.
class ExpressionTestBase : public ObjectLeakCheckTest {
protected:
	static void SetUpTestSuite() {
		Variant::register_builtin_tables();
		// Two suites inherit this function, so it can run twice in one process. The flag keeps the
		// second run from registering the classes again, while the tables above must come back
		// because TearDownTestSuite removed them.
		static bool registered = false;
		if (!registered) {
			registered = true;
			free_class_db_at_exit();
			// Object comes first because the classes registered after it derive from it.
			ClassDB::register_class<Object>();
			ClassDB::register_class<RefCounted>();
			ClassDB::register_class<Expression>();
			ClassDB::register_class<ExpressionBase>();
		}
	}
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }
};

// Two empty fixtures give parsing and evaluation their own suite names with the same set-up.
class ExpressionParse : public ExpressionTestBase {};
class ExpressionEvaluate : public ExpressionTestBase {};

// Builds the list of input names. Position matters: the name at index i stands for the value at
// index i of the array given to execute().
Vector<String> names(std::initializer_list<const char *> p_names) {
	Vector<String> out;
	for (const char *n : p_names) {
		out.push_back(n);
	}
	return out;
}

// The parse error of a text, or "" when it parses.
std::string parse_error(const String &p_text, const Vector<String> &p_inputs = Vector<String>()) {
	// A new Expression for each text, so no message or tree from an earlier parse can reach the
	// result.
	Ref<Expression> e;
	e.instantiate();
	const Error err = e->parse(p_text, p_inputs);
	if (err == OK) {
		return "";
	}
	// A non-fatal check: an unexpected error code fails the test, but the message is still
	// returned for comparison.
	EXPECT_EQ(err, ERR_INVALID_PARAMETER);
	return std_string(e->get_error_text());
}

// What one run leaves behind, copied out so it can be checked after the Expression itself is gone.
struct Outcome {
	Variant value;
	bool failed = false;
	std::string error;
};

// Parses and executes a text in one go. The names go to the parser and the values to execute(), so
// fewer values than names is allowed here and shows up as a failure at evaluation.
Outcome run(const String &p_text, const Array &p_inputs = Array(), const Vector<String> &p_names = Vector<String>(), Object *p_base = nullptr, bool p_const_calls_only = false) {
	Ref<Expression> e;
	e.instantiate();
	Outcome out;
	const Error err = e->parse(p_text, p_names);
	// gtest's ASSERT macros need a void function, so this expects and then returns early by hand;
	// without the return a text that did not parse would be executed.
	EXPECT_EQ(err, OK) << std_string(p_text) << ": " << std_string(e->get_error_text());
	if (err != OK) {
		out.failed = true;
		out.error = std_string(e->get_error_text());
		return out;
	}
	// The third argument is false so that an expected failure is only recorded and not sent to the
	// error printer; OutcomeState covers the true case.
	out.value = e->execute(p_inputs, p_base, false, p_const_calls_only);
	out.failed = e->has_execute_failed();
	// The text is read only after a failure, because a successful run does not clear an older
	// message, as OutcomeState shows.
	out.error = out.failed ? std_string(e->get_error_text()) : "";
	return out;
}

TEST_F(ExpressionParse, Literals) {
	struct Case {
		const char *text;
		Variant expected;
	};
	const Case cases[] = {
		{ "0x1F", 31 },
		{ "0b101", 5 },
		{ ".5", 0.5 },
		{ "1.", 1.0 },
		{ "1e3", 1000.0 },
		{ "2.5e-1", 0.25 },
		{ "2x", 2 },
		{ "1 2", 1 },
		{ "null", Variant() },
		{ "true", true },
		{ "PI", 3.141592653589793 },
		{ "TAU", 6.283185307179586 },
		{ "'a\\u0041'", "aA" },
		{ "\"\\uD83D\\uDE00\"", String(U"\U0001F600") },
		{ "'\\U01F600'", String(U"\U0001F600") },
		{ "'q\\'\\\"\\\\\\n\\t'", "q'\"\\\n\t" },
		{ "'\u00e9t\u00e9'", String(U"\u00e9t\u00e9") },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// The table holds UTF-8 bytes, so the accented case has to be decoded before it is parsed.
		const Outcome out = run(String::parse_utf8(c.text));
		EXPECT_FALSE(out.failed) << out.error;
		// The type is checked apart from the value, so `1.` must come out as a float and `0x1F` as
		// an int.
		EXPECT_EQ(out.value.get_type(), c.expected.get_type());
		EXPECT_EQ(out.value, c.expected);
	}
	// These two stay out of the table because NaN is not equal to itself and needs isnan.
	EXPECT_EQ(double(run("INF").value), std::numeric_limits<double>::infinity());
	EXPECT_TRUE(std::isnan(double(run("NAN").value)));
	// Names of any script.
	Vector<String> accented;
	accented.push_back(String::parse_utf8("\u00e9l\u00e8ve"));
	EXPECT_EQ(run(String::parse_utf8("\u00e9l\u00e8ve * 2"), Array{ 9 }, accented).value, Variant(18));
}

TEST_F(ExpressionParse, ErrorMessages) {
	struct Case {
		const char *text;
		const char *error;
	};
	// An operator that binds tighter than the prefix on its right is refused: `**` binds tighter
	// than unary minus and `==` tighter than `not`, hence "two consecutive operators" for `2 **
	// -1` and `a == not b`, while `2 * -1` is fine. There is no unary plus and no `not in`; both
	// end in "Expected expression."
	const Case cases[] = {
		{ "", "Expected expression." },
		{ "   ", "Expected expression." },
		{ "1 +", "Expected expression." },
		{ "+1", "Expected expression." },
		{ "a not in b", "Expected expression." },
		{ "$", "Expected number after '$'" },
		{ "$a", "Expected number after '$'" },
		{ "=", "Expected '='" },
		{ "a = b", "Expected '='" },
		{ "sin", "Expected '('" },
		{ "Vector2", "Expected '('" },
		{ "'abc", "Unterminated String" },
		{ "'\\u12", "Unterminated String" },
		{ "'\\u12G4'", "Malformed hex constant in string" },
		{ "'\\uDE00'", "Invalid UTF-16 sequence in string, unpaired trail surrogate" },
		{ "'\\uD83Dx'", "Invalid UTF-16 sequence in string, unpaired lead surrogate" },
		{ "'\\uD83D'", "Invalid UTF-16 sequence in string, unpaired lead surrogate" },
		{ "'\\uD83D\\uD83D'", "Invalid UTF-16 sequence in string, unpaired lead surrogate" },
		{ "#", "Unexpected character." },
		{ "(1", "Expected ')'" },
		{ "f(1 2)", "Expected ',' or ')'" },
		{ "[1 2]", "Expected ',' or ']'" },
		{ "{1 2}", "Expected ':'" },
		{ "{1: 2 3}", "Expected ',' or '}'" },
		{ "[1][0", "Expected ']' at end of index." },
		{ "x.in", "Expected identifier after '.'" },
		{ "sin(1, 2)", "Builtin func 'sin' expects 1 argument(s)." },
		{ "sin()", "Builtin func 'sin' expects 1 argument(s)." },
		{ "2 ** -1", "Unexpected two consecutive operators." },
		{ "a == not b", "Unexpected two consecutive operators." },
		{ "-", "Expected expression." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(parse_error(c.text), c.error);
	}
	// The shape guards of the reduction also report through the error printer.
	ErrorCapture capture;
	EXPECT_EQ(parse_error("a not b"), "Yet another parser bug....");
	// Checks only that something was printed, not how many reports there were.
	EXPECT_FALSE(capture.errors.empty());
}

TEST_F(ExpressionParse, AcceptedShapes) {
	// These are parsed but not evaluated, so unknown names such as `a` or `f` are no error yet;
	// they are looked up on the base object at execution. A trailing comma is allowed, text after
	// a complete expression is ignored, and a built-in function name may follow a dot, unlike the
	// keyword in `x.in`.
	for (const char *text : { "[1, 2,]", "{1: 2,}", "{}", "[]", "f()", "f(1,)", "a b", "f(1) x", "x.sin", "a and not b", "2 * -1", "- not x", "1 2" }) {
		EXPECT_EQ(parse_error(text), "") << text;
	}
}

TEST_F(ExpressionParse, PrecedenceAndAssociativity) {
	struct Case {
		const char *text;
		Variant expected;
	};
	// Values are picked so that a wrong grouping gives another result. `**` groups from the left:
	// (2 ** 3) ** 2 = 64, not 512. `6 & 3 ^ 1 | 8` goes 6 & 3 = 2, 2 ^ 1 = 3, 3 | 8 = 11; doing
	// `^` first would give 10. `not 1 == 2` negates the comparison.
	const Case cases[] = {
		{ "2 ** 3 ** 2", 64 },
		{ "-2 ** 2", -4 },
		{ "1 + 2 * 3", 7 },
		{ "not 1 == 2", true },
		{ "(1 + 2) * 3", 9 },
		{ "10 - 4 - 3", 3 },
		{ "1 << 2 + 1", 8 },
		{ "6 & 3 ^ 1 | 8", 11 },
		{ "2 * -1", -2 },
		{ "1 < 2 and 2 < 3 or false", true },
		{ "1 in [1, 2]", true },
		{ "true && false || true", true },
		{ "7 % 4", 3 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		const Outcome out = run(c.text);
		EXPECT_FALSE(out.failed) << out.error;
		EXPECT_EQ(out.value, c.expected);
	}
	EXPECT_EQ(run("a && b", Array{ true, false }, names({ "a", "b" })).value, run("a and b", Array{ true, false }, names({ "a", "b" })).value);
}

// "~" works as a prefix operator, binding like unary minus but tighter.
TEST_F(ExpressionParse, BitInvertPrefix) {
	EXPECT_EQ(run("~5").value, Variant(-6));
	// ~2 is -3, so the sum is -2; the prefix takes only its own operand.
	EXPECT_EQ(run("1 + ~2").value, Variant(-2));
	EXPECT_EQ(run("~~7").value, Variant(7));
	// The inner prefix is applied first: ~1 = -2, and its negation is 2.
	EXPECT_EQ(run("-~1").value, Variant(2));
	EXPECT_EQ(run("~x", Array{ 0 }, names({ "x" })).value, Variant(-1));
}

TEST_F(ExpressionParse, InputsByNameAndIndex) {
	EXPECT_EQ(run("$0", Array{ 3 }, names({ "a" })).value, Variant(3));
	// With a duplicate name the first position wins, so x is 1 and not 2.
	EXPECT_EQ(run("x", Array{ 1, 2 }, names({ "x", "x" })).value, Variant(1));
	EXPECT_EQ(run("b - a", Array{ 1, 5 }, names({ "a", "b" })).value, Variant(4));
}

// The mended fault: a long "$" index used to wrap a 32-bit accumulator; it is refused now.
TEST_F(ExpressionParse, LongInputIndexIsRefused) {
	// 2147483647 is the largest 32-bit signed value and the last index accepted. The parser does
	// not know how many inputs will be passed, so the index only fails later, at execution.
	EXPECT_EQ(parse_error("$2147483647"), "");
	EXPECT_EQ(parse_error("$2147483648"), "Input index after '$' is too large");
	// This one would not fit in 64 bits either, so the limit has to be applied while the digits
	// are being read.
	EXPECT_EQ(parse_error("$99999999999999999999999"), "Input index after '$' is too large");
	const Outcome out = run("$2147483647", Array{ 1 });
	EXPECT_TRUE(out.failed);
	EXPECT_EQ(out.error, "Invalid input 2147483647 (not passed) in expression");
}

// Nesting is bounded: deep brackets and long chains are refused with a message, not a crash.
TEST_F(ExpressionParse, NestingBound) {
	auto repeat = [](const char *p_piece, int p_count) {
		std::string s;
		for (int i = 0; i < p_count; i++) {
			s += p_piece;
		}
		return s;
	};
	// Taken from the class so the exact boundary checks below follow the constant when it changes.
	const int limit = Expression::MAX_NESTING;
	EXPECT_EQ(parse_error((repeat("(", 100) + "1" + repeat(")", 100)).c_str()), "");
	EXPECT_EQ(run((repeat("(", 100) + "1" + repeat(")", 100)).c_str()).value, Variant(1));
	const char *nesting = "Expression is nested too deeply.";
	EXPECT_EQ(parse_error((repeat("(", 100000) + "1" + repeat(")", 100000)).c_str()), nesting);
	EXPECT_EQ(parse_error((repeat("[", 100000) + repeat("]", 100000)).c_str()), nesting);
	EXPECT_EQ(parse_error((repeat("f(", 100000) + repeat(")", 100000)).c_str()), nesting);
	EXPECT_EQ(parse_error((repeat("-", 100000) + "1").c_str()), nesting);
	// Chains need no brackets to become deep: each further `+ 1` or `.y` wraps the tree built so
	// far, so their length counts as nesting.
	EXPECT_EQ(parse_error(("1" + repeat(" + 1", 100000)).c_str()), nesting);
	EXPECT_EQ(parse_error(("x" + repeat(".y", 100000)).c_str()), nesting);
	// Just inside the bound, a chain parses and evaluates.
	const std::string chain = "1" + repeat("+1", limit - 1);
	// The chain has exactly `limit` ones, so its sum is the limit itself. One more `+1` on the
	// next line crosses the bound, which pins it from both sides.
	EXPECT_EQ(run(chain.c_str()).value, Variant(limit));
	EXPECT_EQ(parse_error((chain + "+1").c_str()), nesting);
}

TEST_F(ExpressionEvaluate, NodeKinds) {
	EXPECT_EQ(run("Vector2(1, 2).x").value, Variant(1.0));
	EXPECT_EQ(run("Vector2i(1, 2)").value, Variant(Vector2i(1, 2)));
	EXPECT_EQ(run("[1, 'a', [2]][2][0]").value, Variant(2));
	EXPECT_EQ(run("'abc'.length()").value, Variant(3));
	EXPECT_EQ(run("abs(-3)").value, Variant(3));
	EXPECT_EQ(run("str(1, 'a', 2.5)").value, Variant("1a2.5"));
	EXPECT_EQ(run("{'k': 1 + 1}['k']").value, Variant(2));
	// A repeated key keeps one entry, and the later value replaces the earlier one.
	const Dictionary d = run("{'a': 1, 'a': 2}").value;
	EXPECT_EQ(d.size(), 1);
	EXPECT_EQ(d["a"], Variant(2));
	// `x.sin` parses, as AcceptedShapes shows; it fails only here, where the value turns out to
	// have no such member.
	EXPECT_EQ(run("x.sin", Array{ Vector2() }, names({ "x" })).error, "Invalid named index 'sin' for base type Vector2");
}

TEST_F(ExpressionEvaluate, FailureMessages) {
	struct Case {
		const char *text;
		const char *error;
	};
	// A name that is not an input is taken as a member of the base object, so `position` and `f()`
	// give the same message as `self` when there is none. Unary operators are evaluated with a
	// null right operand, which is why the message for `-'a'` names Nil.
	const Case cases[] = {
		{ "x + y", "Invalid input 1 (not passed) in expression" },
		{ "$5", "Invalid input 5 (not passed) in expression" },
		{ "self", "self can't be used because instance is null (not passed)" },
		{ "position", "self can't be used because instance is null (not passed)" },
		{ "f()", "self can't be used because instance is null (not passed)" },
		{ "1 + 'a'", "Invalid operands to operator +, int and String." },
		{ "-'a'", "Invalid operands to operator unary-, String and Nil." },
		{ "[1, 2][5]", "Invalid index of type int for base type Array" },
		{ "Vector2(1, 2).z", "Invalid named index 'z' for base type Vector2" },
		{ "Vector2('a', [])", "Invalid arguments to construct 'Vector2'" },
		{ "'abc'.nothing_here()", "On call to 'nothing_here':" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// Two names but one value: x is 1 and y, at index 1, is not passed.
		const Outcome out = run(c.text, Array{ 1 }, names({ "x", "y" }));
		EXPECT_TRUE(out.failed);
		EXPECT_EQ(out.error, c.error);
	}
	const Outcome builtin = run("abs('a')");
	EXPECT_TRUE(builtin.failed);
	// rfind with position 0 tests for a prefix. Only the prefix is pinned; the next check asks
	// that some detail follows it.
	EXPECT_EQ(builtin.error.rfind("Builtin call failed: ", 0), 0u) << builtin.error;
	EXPECT_GT(builtin.error.size(), std::string("Builtin call failed: ").size());
	// A failure inside an argument leaves the result null.
	EXPECT_EQ(run("Vector2(1, $9)", Array{}).value.get_type(), Variant::NIL);
}

TEST_F(ExpressionEvaluate, BaseObjectAndConstCalls) {
	// ExpressionBase derives from Object and not RefCounted, so the test owns it and must free it
	// at the end.
	ExpressionBase *base = memnew(ExpressionBase);
	EXPECT_EQ(run("value + 1", Array(), Vector<String>(), base).value, Variant(8));
	EXPECT_EQ(run("self.get_value()", Array(), Vector<String>(), base).value, Variant(7));
	// No short-circuit: f runs although the left operand is false.
	EXPECT_EQ(run("false and f()", Array(), Vector<String>(), base).value, Variant(false));
	EXPECT_EQ(base->calls, 1);

	// Const-only: the non-const method is refused, reads and const methods still work.
	Outcome out = run("f()", Array(), Vector<String>(), base, true);
	EXPECT_TRUE(out.failed);
	EXPECT_EQ(out.error, "On call to 'f':");
	// Still 1 from the earlier run: the call was refused before f() was entered.
	EXPECT_EQ(base->calls, 1);
	EXPECT_EQ(run("value", Array(), Vector<String>(), base, true).value, Variant(7));
	EXPECT_EQ(run("get_value()", Array(), Vector<String>(), base, true).value, Variant(7));
	memdelete(base);
}

TEST_F(ExpressionEvaluate, OutcomeState) {
	Ref<Expression> e;
	e.instantiate();
	{
		ErrorCapture capture;
		EXPECT_EQ(e->execute().get_type(), Variant::NIL);
		// Fatal on purpose, since the next line reads element 0.
		ASSERT_EQ(capture.errors.size(), 1u);
		// Nothing was parsed yet, so the message has an empty error text between the colon and the
		// full stop. This refusal does not set the failure flag, as the next line checks.
		EXPECT_EQ(capture.errors[0].message, "There was previously a parse error: .");
		EXPECT_FALSE(e->has_execute_failed());
	}

	ASSERT_EQ(e->parse("$0 + 1"), OK);
	{
		ErrorCapture capture;
		// With true as the third argument the failure is also printed, which the capture sees as
		// one error.
		e->execute(Array(), nullptr, true);
		EXPECT_TRUE(e->has_execute_failed());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Invalid input 0 (not passed) in expression");
	}
	EXPECT_EQ(e->execute(Array{ 2 }, nullptr, false), Variant(3));
	EXPECT_FALSE(e->has_execute_failed());
	// Success resets the flag but leaves the old text, so callers must ask has_execute_failed()
	// before they trust the message.
	EXPECT_EQ(std_string(e->get_error_text()), "Invalid input 0 (not passed) in expression");

	// A failed parse leaves no tree; executing reports the parse error.
	EXPECT_EQ(e->parse("1 +"), ERR_INVALID_PARAMETER);
	ErrorCapture capture;
	EXPECT_EQ(e->execute(Array{ 2 }).get_type(), Variant::NIL);
	ASSERT_EQ(capture.errors.size(), 1u);
	// The two full stops are one from the parse error and one from the message around it.
	EXPECT_EQ(capture.errors[0].message, "There was previously a parse error: Expected expression..");
	// The same tree evaluates again with other inputs.
	ASSERT_EQ(e->parse("a * 2", names({ "a" })), OK);
	EXPECT_EQ(e->execute(Array{ 2 }), Variant(4));
	EXPECT_EQ(e->execute(Array{ 5 }), Variant(10));
}

TEST_F(ExpressionEvaluate, ScriptBindings) {
	Ref<Expression> e;
	e.instantiate();
	// Calls through a Variant go by method name, so they exercise the bindings instead of the C++
	// signatures. Leaving out arguments, as in the first parse and execute, also needs the bound
	// default values.
	Variant object = e;
	EXPECT_EQ(int(object.call("parse", "3 * 4")), int(OK));
	EXPECT_EQ(object.call("execute"), Variant(12));
	EXPECT_EQ(object.call("has_execute_failed"), Variant(false));
	PackedStringArray inputs;
	inputs.push_back("n");
	EXPECT_EQ(int(object.call("parse", "n + 1", inputs)), int(OK));
	EXPECT_EQ(object.call("execute", Array{ 41 }), Variant(42));
	EXPECT_EQ(String(object.call("get_error_text")), "");
}

} // namespace
