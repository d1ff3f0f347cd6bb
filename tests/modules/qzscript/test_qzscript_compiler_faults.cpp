// Faults the compiler guards against: recompiling a script that has live instances (their member
// arrays follow the new layout), lambdas across recompiles, native static calls without a method,
// and the first-error record.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_compiler_test;

class QZScriptCompilerFaults : public QZScriptCompilerTestBase {};

Variant faults_call_callable(const Callable &p_callable, const Variant &p_argument) {
	const Variant *arguments[1] = { &p_argument };
	Variant result;
	Callable::CallError error;
	p_callable.callp(arguments, 1, result, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	return result;
}

TEST_F(QZScriptCompilerFaults, KeepStateRecompileRebuildsLiveInstances) {
	const std::string before = "extends RefCounted\nvar a = 1\nvar b: int = 2\nfunc read():\n\treturn [a, b]\n";
	// New layout: a new member first, b moved, a retyped so that the old integer no longer fits.
	const std::string after = "extends RefCounted\nvar c: int = 30\nvar d: Array[int]\nvar b: int\nvar a: String\nvar e = 5\nfunc read():\n\treturn [a, b, c, d, e]\n";
	CompiledScript compiled = compile_source(before);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant object = instantiate(compiled.script);
	ScriptInstance *instance = object.get_validated_object()->get_script_instance();
	ASSERT_TRUE(instance->set("a", 10));
	ASSERT_TRUE(instance->set("b", 20));

	CompiledScript again = compile_source(after, compiled.script, true);
	ASSERT_EQ(again.err, OK) << again.error;
	again.script = Ref<QZScript>(); // the first holder clears the script
	const Array values = call_method(object, "read");
	// Values carried over by name where they fit; type defaults otherwise (initialisers do not run
	// again on a live instance).
	ASSERT_EQ(values.size(), 5);
	EXPECT_EQ(values[0], Variant(String()));
	EXPECT_EQ(values[1], Variant(20));
	EXPECT_EQ(values[2], Variant(0));
	EXPECT_EQ(values[3].get_type(), Variant::ARRAY);
	EXPECT_EQ(Array(values[3]).get_typed_builtin(), int(Variant::INT));
	EXPECT_EQ(values[4], Variant());
	// Writes go to the new slots.
	EXPECT_TRUE(instance->set("e", "late"));
	Variant e;
	ASSERT_TRUE(instance->get("e", e));
	EXPECT_EQ(e, Variant("late"));
	// A new instance gets the new initialisers.
	const Array fresh = call_method(instantiate(compiled.script), "read");
	EXPECT_EQ(fresh[2], Variant(30));
	EXPECT_EQ(fresh[4], Variant(5));
}

TEST_F(QZScriptCompilerFaults, LambdasFollowOrLoseTheirFunctionAcrossRecompiles) {
	const std::string with_lambda = "extends RefCounted\nfunc make(k):\n\treturn func(x): return x * k\n";
	const std::string changed_lambda = "extends RefCounted\nfunc make(k):\n\treturn func(x): return x * k + 1\n";
	const std::string without_lambda = "extends RefCounted\nfunc make(k):\n\treturn k\n";
	CompiledScript compiled = compile_source(with_lambda);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	Variant object = instantiate(compiled.script);
	const Callable kept = call_method(object, "make", { 3 });
	EXPECT_EQ(faults_call_callable(kept, 5), Variant(15));

	// Recompiled with a lambda at the same place: the callable runs the new function.
	CompiledScript second = compile_source(changed_lambda, compiled.script, true);
	ASSERT_EQ(second.err, OK) << second.error;
	second.script = Ref<QZScript>();
	EXPECT_EQ(faults_call_callable(kept, 5), Variant(16));

	// Recompiled without it: the callable no longer runs anything, and nothing crashes.
	CompiledScript third = compile_source(without_lambda, compiled.script, true);
	ASSERT_EQ(third.err, OK) << third.error;
	third.script = Ref<QZScript>();
	Callable::CallError error;
	Variant result;
	const Variant argument = 5;
	const Variant *arguments[1] = { &argument };
	kept.callp(arguments, 1, result, error);
	EXPECT_NE(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(result, Variant());
}

TEST_F(QZScriptCompilerFaults, FirstErrorIsKept) {
	QZScriptCompiler compiler;
	QZScriptParser::LiteralNode node;
	node.start_line = 4;
	node.start_column = 9;
	compiler.record_error("first", &node);
	compiler.record_error("second", nullptr);
	EXPECT_EQ(compiler.get_error_message(), String("first"));
	EXPECT_EQ(compiler.get_error_line(), 4);
	EXPECT_EQ(compiler.get_error_column(), 9);
	QZScriptCompiler without_node;
	without_node.record_error("no node", nullptr);
	EXPECT_EQ(without_node.get_error_line(), 0);
	EXPECT_EQ(without_node.get_error_column(), 0);
}

TEST_F(QZScriptCompilerFaults, BadScriptsFailWithOneErrorAndRunNothing) {
	const std::vector<std::string> sources = {
		"extends RefCounted\nfunc f(:\n",
		"extends RefCounted\nfunc f():\n\treturn missing_name\n",
		"extends RefCounted\nvar x: int = \"text\"\n",
		"extends RefCounted\nclass A extends B:\n\tpass\nclass B extends A:\n\tpass\n",
		"extends RefCounted\nfunc f():\n\tvar a = [1][0](2)\n",
		"extends RefCounted\nstatic func f():\n\treturn self\n",
	};
	for (const std::string &source : sources) {
		PrintCapture capture;
		CompiledScript compiled = compile_source(source);
		EXPECT_NE(compiled.err, OK) << source;
		EXPECT_FALSE(compiled.error.empty()) << source;
		EXPECT_TRUE(capture.lines.empty()) << source;
	}
}

TEST_F(QZScriptCompilerFaults, NativeStaticCallWithoutMethodIsACompileError) {
	// The engine class has no such method: either the analyzer or the compiler refuses the script;
	// no call is ever built around a missing method.
	CompiledScript compiled = compile_source("extends RefCounted\nfunc f():\n\treturn RefCounted.no_such_static_method()\n");
	EXPECT_NE(compiled.err, OK);
	EXPECT_FALSE(compiled.error.empty());
}
} // namespace
