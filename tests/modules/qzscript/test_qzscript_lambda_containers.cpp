// Lambdas handed to Array's functional methods from script code: captured values reach every call,
// long capture lists, a captured object freed before the walk, and a lambda whose call fails part
// way through (the walk stops and reports). Expected values were worked out with Python.
#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace qzscript_compiler_test;

Array lambda_containers_array(std::initializer_list<Variant> p_values) {
	Array result;
	for (const Variant &value : p_values) {
		result.push_back(value);
	}
	return result;
}

class QZScriptLambdaContainers : public QZScriptCompilerTestBase {};

TEST_F(QZScriptLambdaContainers, MapFilterReduceSeeTheCapturedValue) {
	// [x * k % 7 for x in range(20)], then those not divisible by 3, then their sum (k = 4).
	const Array mapped = lambda_containers_array({ 0, 4, 1, 5, 2, 6, 3, 0, 4, 1, 5, 2, 6, 3, 0, 4, 1, 5, 2, 6 });
	const Array kept = lambda_containers_array({ 4, 1, 5, 2, 4, 1, 5, 2, 4, 1, 5, 2 });
	const Array expected = lambda_containers_array({ mapped, kept, 36 });
	const char *typed = R"(extends RefCounted
func f():
	var arr: Array[int] = []
	for i: int in range(20):
		arr.append(i)
	var k: int = 4
	var mapped: Array = arr.map(func(x: int) -> int: return (x * k) % 7)
	var kept: Array = mapped.filter(func(x: int) -> bool: return x % 3 != 0)
	var s: int = kept.reduce(func(acc: int, x: int) -> int: return acc + x, 0)
	return [mapped, kept, s]
)";
	const char *untyped = R"(extends RefCounted
func f():
	var arr = []
	for i in range(20):
		arr.append(i)
	var k = 4
	var mapped = arr.map(func(x): return (x * k) % 7)
	var kept = mapped.filter(func(x): return x % 3 != 0)
	var s = kept.reduce(func(acc, x): return acc + x, 0)
	return [mapped, kept, s]
)";
	for (const char *source : { typed, untyped }) {
		const Variant result = run_function(source, "f");
		EXPECT_TRUE(result.hash_compare(expected)) << utf8_text(result.stringify());
	}
}

TEST_F(QZScriptLambdaContainers, ManyCapturesArriveAheadOfTheArguments) {
	// Nine captures and two arguments: more than fit the callable's fixed argument array.
	const char *source = R"(extends RefCounted
func f():
	var a = 1
	var b = 2
	var c = 3
	var d = 4
	var e = 5
	var g = 6
	var h = 7
	var i = 8
	var j = 9
	var total = [1, 2, 3].reduce(func(acc, x): return acc + x * (a + b + c + d + e + g + h + i + j), 0)
	var order = [10].map(func(x): return [a, b, c, d, e, g, h, i, j, x])
	return [total, order]
)";
	const Variant result = run_function(source, "f");
	const Array expected = lambda_containers_array({ 270, lambda_containers_array({ lambda_containers_array({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }) }) });
	EXPECT_TRUE(result.hash_compare(expected)) << utf8_text(result.stringify());
}

TEST_F(QZScriptLambdaContainers, CapturedObjectFreedBeforeTheWalkIsPassedAsNull) {
	const char *source = R"(extends RefCounted
func f():
	var first = 7
	var o = Object.new()
	var last = "z"
	var lam = func(x): return [first, o == null, last, x]
	o.free()
	return [1, 2].map(lam)
)";
	ErrorCapture capture;
	const Variant result = run_function(source, "f");
	const Array expected = lambda_containers_array({ lambda_containers_array({ 7, true, "z", 1 }), lambda_containers_array({ 7, true, "z", 2 }) });
	EXPECT_TRUE(result.hash_compare(expected)) << utf8_text(result.stringify());
	// Reported on every call, at the capture's own index.
	int reports = 0;
	for (const CapturedError &e : capture.errors) {
		if (e.error == "Lambda capture at index 1 was freed. Passed \"null\" instead.") {
			EXPECT_EQ(e.function, "QZScriptLambdaCallable::call");
			reports++;
		}
	}
	EXPECT_EQ(reports, 2);
}

TEST_F(QZScriptLambdaContainers, FailingLambdaStopsTheWalkAndReports) {
	// The lambda takes two parameters besides its capture; map calls it with one argument. The
	// error names the caller's view: two expected, one given.
	const char *source = R"(extends RefCounted
func f():
	var k = 3
	var bad = func(x, y): return x + y + k
	var mapped = [1, 2, 3].map(bad)
	var s = [1, 2, 3].reduce(func(acc, x): return acc + x + k, 0)
	return [mapped, s]
)";
	ErrorCapture capture;
	const Variant result = run_function(source, "f");
	EXPECT_TRUE(result.hash_compare(lambda_containers_array({ Array(), 15 }))) << utf8_text(result.stringify());
	int reports = 0;
	for (const CapturedError &e : capture.errors) {
		if (e.function == "Array::map") {
			EXPECT_EQ(e.error, "Method/function failed. Returning: Array()");
			EXPECT_EQ(e.message.rfind("Error calling method from 'map': ", 0), 0u) << e.message;
			EXPECT_NE(e.message.find("expected 2 argument(s), but called with 1"), std::string::npos) << e.message;
			reports++;
		}
	}
	EXPECT_EQ(reports, 1);
}

} // namespace
