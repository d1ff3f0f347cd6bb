// Script-to-script calls through the interpreter's call instruction: deep recursion and its limit,
// one call site meeting receivers of different scripts, calls after the callee's class is
// recompiled, an await inside a called function, errors inside nested calls, and the call levels
// kept while call stacks are tracked.
#include "tests/modules/qzscript/qzscript_big_stack.h"
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_compiler_test;

class QZScriptVMScriptCalls : public QZScriptCompilerTestBase {};

// Typed and untyped forms of one recursion: the base case gives 1000, each level adds one.
const char *const calls_recursion_sources[] = {
	"extends RefCounted\nfunc down(n: int) -> int:\n\tif n <= 0:\n\t\treturn 1000\n\treturn down(n - 1) + 1\n",
	"extends RefCounted\nfunc down(n):\n\tif n <= 0:\n\t\treturn 1000\n\treturn self.down(n - 1) + 1\n",
};

TEST_F(QZScriptVMScriptCalls, DeepRecursionRunsToTheLimitAndReportsPastIt) {
	for (const char *source : calls_recursion_sources) {
		CompiledScript compiled = compile_source(source, Ref<QZScript>(), false, "res://calls_recursion.qz");
		ASSERT_EQ(compiled.err, OK) << compiled.error;
		Variant object = instantiate(compiled.script);
		qzscript_big_stack::run_on_big_stack([&]() {
			// 2048 nested activations run: the outer call and 2047 below it.
			ErrorCapture log;
			EXPECT_EQ(call_method(object, "down", { 2047 }), Variant(3047)) << source;
			EXPECT_TRUE(log.errors.empty()) << source;
			// One more: the innermost call returns its type's default (nil untyped, 0 typed) at
			// once, without running, and reports the overflow.
			Callable::CallError error;
			const Variant deeper = call_method(object, "down", { 2048 }, &error);
			EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
			ASSERT_EQ(log.errors.size(), 1u) << source;
			EXPECT_EQ(log.errors[0].type, ERROR_TYPE_SCRIPT);
			EXPECT_EQ(log.errors[0].function, "down");
			EXPECT_EQ(log.errors[0].error, "Stack overflow (stack size: 2048). Check for infinite recursion in your script.");
			if (std::string(source).find(": int") != std::string::npos) {
				EXPECT_EQ(deeper, Variant(2048));
			} else {
				EXPECT_EQ(deeper, Variant()); // nil + 1 fails in the level above, which returns nil too.
			}
			// The counters came back down: the same depth runs again.
			EXPECT_EQ(call_method(object, "down", { 2047 }), Variant(3047)) << source;
		});
		object = Variant();
	}
}

TEST_F(QZScriptVMScriptCalls, OneCallSiteFollowsItsReceiversScript) {
	const char *const source = R"(extends RefCounted
class A:
	func answer(x):
		return "a" + str(x)
class B:
	func answer(x):
		return "b" + str(x)
class C extends A:
	var unused := 0
class D extends A:
	func answer(x):
		return "d" + super(x)
func ask(list):
	var out = []
	var i := 0
	for o in list:
		out.append(o.answer(i))
		i += 1
	return out
func run():
	return ask([A.new(), B.new(), C.new(), D.new(), A.new(), D.new(), B.new(), self])
func answer(x):
	return "self" + str(x)
)";
	const Variant result = run_function(source, "run");
	EXPECT_EQ(result, Variant(features_array_of({ "a0", "b1", "a2", "da3", "a4", "da5", "b6", "self7" })));
}

TEST_F(QZScriptVMScriptCalls, CallsFollowTheCalleesRecompiledClass) {
	CompiledScript caller = compile_source("extends RefCounted\nfunc ask(o, n):\n\tvar out = []\n\tfor i in range(n):\n\t\tout.append(o.answer(i))\n\treturn out\n", Ref<QZScript>(), false, "res://calls_caller.qz");
	ASSERT_EQ(caller.err, OK) << caller.error;
	CompiledScript target = compile_source("extends RefCounted\nfunc answer(i):\n\treturn i\n", Ref<QZScript>(), false, "res://calls_target.qz");
	ASSERT_EQ(target.err, OK) << target.error;
	Variant asking = instantiate(caller.script);
	Variant made = instantiate(target.script);
	EXPECT_EQ(call_method(asking, "ask", { made, 3 }), Variant(features_array_of({ 0, 1, 2 })));

	// The same call site after the class is compiled again with another body and a member that
	// the new body uses (a member added by a recompile starts at its type's default in an
	// existing object).
	CompiledScript changed = compile_source("extends RefCounted\nvar base := 10\nfunc answer(i):\n\treturn base + i + 100\n", target.script, true, "res://calls_target.qz");
	ASSERT_EQ(changed.err, OK) << changed.error;
	changed.script = Ref<QZScript>();
	const Variant after = call_method(asking, "ask", { made, 3 });
	EXPECT_EQ(after, Variant(features_array_of({ 100, 101, 102 }))) << utf8_text(String(after));

	// And once more without the method: the call by name fails (its error is not examined) and
	// gives nil.
	CompiledScript removed = compile_source("extends RefCounted\nvar base := 10\nfunc other():\n\treturn 0\n", target.script, true, "res://calls_target.qz");
	ASSERT_EQ(removed.err, OK) << removed.error;
	removed.script = Ref<QZScript>();
	EXPECT_EQ(call_method(asking, "ask", { made, 2 }), Variant(features_array_of({ Variant(), Variant() })));
	made = Variant();
	asking = Variant();
}

TEST_F(QZScriptVMScriptCalls, AwaitInsideACalledFunctionResumesTheChain) {
	const char *const source = R"(extends RefCounted
signal go(value)
var result = 0
func inner(x: int) -> int:
	var got = await go
	return got + x
func outer(x):
	var r = await inner(x)
	result = r * 2
	return result
)";
	CompiledScript compiled = compile_source(source, Ref<QZScript>(), false, "res://calls_await.qz");
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant object = instantiate(compiled.script);
	const Variant state = call_method(object, "outer", { 1 });
	// outer is suspended on inner's state, which waits for the signal.
	EXPECT_EQ(state.get_type(), Variant::OBJECT);
	Object *owner = object.get_validated_object();
	ASSERT_NE(owner, nullptr);
	Variant result;
	ASSERT_TRUE(owner->get_script_instance()->get("result", result));
	EXPECT_EQ(result, Variant(0));
	owner->emit_signal("go", 5);
	ASSERT_TRUE(owner->get_script_instance()->get("result", result));
	EXPECT_EQ(result, Variant(12));
	// Calls run normally afterwards on the same object.
	owner->emit_signal("go", 7); // Nobody waits any more: nothing changes.
	ASSERT_TRUE(owner->get_script_instance()->get("result", result));
	EXPECT_EQ(result, Variant(12));
	object = Variant();
}

TEST_F(QZScriptVMScriptCalls, ErrorsInsideNestedCallsNameTheirFunctionAndLine) {
	const char *const source = R"(extends RefCounted
func inner(a, b):
	var x = a
	return x + b
func middle(a, b):
	var r = inner(a, b)
	return [r, "after"]
func outer():
	return [middle(1, "two"), "end"]
)";
	// Line instructions are compiled in only while call stacks are tracked: without them the
	// report names the function's first line.
	for (const bool tracked : { false, true }) {
		language->track_call_stacks = tracked;
		CompiledScript compiled = compile_source(source, Ref<QZScript>(), false, "res://calls_errors.qz");
		ASSERT_EQ(compiled.err, OK) << compiled.error;
		Variant object = instantiate(compiled.script);
		ErrorCapture log;
		const Variant result = call_method(object, "outer");
		language->track_call_stacks = false;
		// The failing call returns nil; its callers go on.
		EXPECT_EQ(result, Variant(features_array_of({ features_array_of({ Variant(), "after" }), "end" })));
		ASSERT_EQ(log.errors.size(), 1u);
		EXPECT_EQ(log.errors[0].type, ERROR_TYPE_SCRIPT);
		EXPECT_EQ(log.errors[0].function, "inner");
		EXPECT_EQ(log.errors[0].file, "res://calls_errors.qz");
		EXPECT_EQ(log.errors[0].line, tracked ? 4 : 2);
		EXPECT_EQ(log.errors[0].error, "Invalid operands 'int' and 'String' in operator '+'.");
		object = Variant();
	}
}

TEST_F(QZScriptVMScriptCalls, TrackedCallStacksShowEveryLevel) {
	const char *const source = R"(extends RefCounted
func a():
	return b()
func b():
	var list = [0]
	return list.map(func(v): return c())[0]
func c():
	return get_stack()
)";
	language->track_call_stacks = true;
	CompiledScript compiled = compile_source(source, Ref<QZScript>(), false, "res://calls_stack.qz");
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant object = instantiate(compiled.script);
	const Variant tracked = call_method(object, "a");
	language->track_call_stacks = false;
	ASSERT_EQ(tracked.get_type(), Variant::ARRAY);
	const Array levels = tracked;
	ASSERT_EQ(levels.size(), 4);
	const char *const functions[] = { "c", "<anonymous lambda>", "b", "a" };
	const int lines[] = { 8, 6, 6, 3 };
	for (int i = 0; i < 4; i++) {
		const Dictionary level = levels[i];
		EXPECT_EQ(level["source"], Variant("res://calls_stack.qz")) << i;
		EXPECT_EQ(level["function"], Variant(functions[i])) << i;
		EXPECT_EQ(level["line"], Variant(lines[i])) << i;
	}
	// Untracked, the same calls keep no levels.
	const Variant untracked = call_method(object, "a");
	EXPECT_EQ(untracked, Variant(Array()));
	EXPECT_EQ(language->get_call_stack_size(), 0u);
	object = Variant();
}
} // namespace
