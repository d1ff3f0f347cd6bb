// Functions, lambdas, enums and annotations after analysis: inferred return types, default
// values and method descriptions, captures turned into leading parameters, lambdas that use
// "self", static lambdas, enum key values, and annotation arguments converted to their types.
#include "tests/modules/qzscript/qzscript_analyzer_test_support.h"
#include "tests/modules/qzscript/qzscript_parser_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qzscript_test;
using P = QZScriptParser;
using DataType = QZScriptParser::DataType;

namespace {

// The name must belong to a function of the head class: the cast is not checked, so a variable or
// class of that name would be read as the wrong node type.
P::FunctionNode *member_function(const Analysis &p_analysis, const char *p_name) {
	return static_cast<P::FunctionNode *>(p_analysis.parser->get_tree()->get_member(p_name).node);
}

// The lambdas of the tree, in source order.
std::vector<P::LambdaNode *> lambdas_of(const Analysis &p_analysis) {
	std::vector<P::LambdaNode *> lambdas;
	QZScriptParserTestAccess access(*p_analysis.parser);
	// The list starts at the newest node and follows next towards older ones. Inserting every hit
	// at the front turns this round, which lets the tests below pick lambdas by their place in the
	// source.
	for (P::Node *node = access.newest_node(); node; node = node->next) {
		if (node->type == P::Node::LAMBDA) {
			lambdas.insert(lambdas.begin(), static_cast<P::LambdaNode *>(node));
		}
	}
	return lambdas;
}

// After analysis the list includes the captures put in front of the written parameters, so the
// result shows both the set of captures and their order. Names are converted to UTF-8 to compare
// with plain strings.
std::vector<std::string> parameter_names(const P::FunctionNode *p_function) {
	std::vector<std::string> names;
	for (const P::ParameterNode *parameter : p_function->parameters) {
		names.push_back(utf8(String(parameter->identifier->name)));
	}
	return names;
}

// A function without a written return type takes a weak type from its return statements. With two
// in one block the later one decides, so "last" gives String although it also returns 1.
TEST(QZScriptAnalyzerFunctions, ReturnTypeFromTheBody) {
	Analysis analysis = analyze_text(
			"func one():\n\treturn 1\n"
			"func last():\n\treturn 1\n\treturn \"s\"\n"
			"func branch(c):\n\tif c:\n\t\treturn 1\n\telse:\n\t\treturn \"s\"\n"
			"func matched(v):\n\tmatch v:\n\t\t_:\n\t\t\treturn 1\n"
			"func nothing():\n\tpass\n");
	// The assertion stops the test on any error, because the type checks below only mean something
	// for a tree that was analysed to the end.
	ASSERT_EQ(analysis.errors, std::vector<std::string>());
	EXPECT_EQ(describe_type(member_function(analysis, "one")->get_datatype()), "int weak");
	EXPECT_EQ(describe_type(member_function(analysis, "last")->get_datatype()), "String weak");
	// Only the true block gives an "if" its type.
	EXPECT_EQ(describe_type(member_function(analysis, "branch")->get_datatype()), "int weak");
	// A return inside a match branch does not reach the function's type. The result is the same
	// weak Variant that a body without any return gets.
	EXPECT_EQ(describe_type(member_function(analysis, "matched")->get_datatype()), "Variant weak");
	EXPECT_EQ(describe_type(member_function(analysis, "nothing")->get_datatype()), "Variant weak");
}

TEST(QZScriptAnalyzerFunctions, SignatureDescription) {
	// The function f has three parameters and two defaults, and the second default calls g(),
	// which has no constant value. This separates defaults known at analysis time from those that
	// are not.
	Analysis analysis = analyze_text("func g():\n\treturn 1\nfunc f(a, b = 1, c = g()) -> int:\n\treturn a\nstatic func s(x: float) -> void:\n\tpass\n");
	ASSERT_EQ(analysis.errors, std::vector<std::string>());
	const P::FunctionNode *f = member_function(analysis, "f");
	ASSERT_EQ(f->default_arg_values.size(), 2);
	// Default values line up with the last parameters, not the first: with three parameters and
	// two values, index 0 belongs to b and index 1 to c.
	EXPECT_EQ(f->default_arg_values[0], Variant(1));
	// The default g() cannot be folded, so an empty Variant holds its place. Dropping it would
	// leave one value and shift the match between values and parameters.
	EXPECT_EQ(f->default_arg_values[1], Variant());
	EXPECT_EQ(f->info.name, "f");
	ASSERT_EQ(f->info.arguments.size(), 3);
	EXPECT_EQ(f->info.arguments[1].name, "b");
	// The method description also counts both defaults, including the one without a known value,
	// so a caller can see that only the first argument is required.
	EXPECT_EQ(f->info.default_arguments.size(), 2);
	EXPECT_EQ(f->info.return_val.type, Variant::INT);
	EXPECT_EQ(f->info.flags & METHOD_FLAG_STATIC, 0u);
	const P::FunctionNode *s = member_function(analysis, "s");
	EXPECT_NE(s->info.flags & METHOD_FLAG_STATIC, 0u);
	EXPECT_EQ(s->info.arguments[0].type, Variant::FLOAT);
	// A constructor is typed as its class.
	Analysis constructed = analyze_text("class A:\n\tfunc _init():\n\t\tpass\n");
	ASSERT_EQ(constructed.errors, std::vector<std::string>());
	const P::ClassNode *a = static_cast<P::ClassNode *>(constructed.parser->get_tree()->get_member("A").node);
	// The constructor has neither a written type nor a return, which would give an ordinary
	// function a weak Variant. Here the type is hard because it comes from the class.
	EXPECT_EQ(describe_type(static_cast<P::FunctionNode *>(a->get_member("_init").node)->get_datatype()), "A hard");
}

TEST(QZScriptAnalyzerFunctions, CapturesBecomeLeadingParameters) {
	// The two locals are used in the opposite order to their declaration, so the expected list
	// shows that captures are ordered by first use in the body: y, then x, then the lambda's own
	// parameter.
	Analysis analysis = analyze_text("func f():\n\tvar x = 1\n\tvar y = 2\n\tvar l = func(a): return a + y + x\n");
	ASSERT_EQ(analysis.errors, std::vector<std::string>());
	const std::vector<P::LambdaNode *> lambdas = lambdas_of(analysis);
	ASSERT_EQ(lambdas.size(), 1u);
	EXPECT_EQ(parameter_names(lambdas[0]->function), std::vector<std::string>({ "y", "x", "a" }));
	// The index map has to follow the new parameter list. The parameter a is written first, at
	// index 0, and two captures in front of it move it to 2.
	EXPECT_EQ(lambdas[0]->function->parameters_indices["a"], 2);
	EXPECT_EQ(lambdas[0]->function->parameters_indices["y"], 0);
	// Captured locals travel as parameters, so reading them does not make the lambda depend on the
	// instance.
	EXPECT_FALSE(lambdas[0]->use_self);
}

TEST(QZScriptAnalyzerFunctions, NestedLambdasCaptureOnceEach) {
	// The body of outer never names x itself, but it creates inner, which needs the value. The two
	// uses of x in inner must still give a single parameter.
	Analysis analysis = analyze_text("var m = 0\nfunc f():\n\tvar x = 1\n\tvar outer = func():\n\t\tvar inner = func(): return x + x\n\t\treturn inner\n\tvar uses_self = func(): return m\n");
	ASSERT_EQ(analysis.errors, std::vector<std::string>());
	const std::vector<P::LambdaNode *> lambdas = lambdas_of(analysis);
	ASSERT_EQ(lambdas.size(), 3u);
	// The outer lambda captures x for the inner one; each captures it once.
	EXPECT_EQ(parameter_names(lambdas[0]->function), std::vector<std::string>({ "x" }));
	EXPECT_EQ(parameter_names(lambdas[1]->function), std::vector<std::string>({ "x" }));
	EXPECT_FALSE(lambdas[0]->use_self);
	// The member m is reached through the instance and is not copied as a capture. The lambda is
	// therefore marked as using self while its capture list stays empty.
	EXPECT_TRUE(lambdas[2]->use_self);
	EXPECT_TRUE(lambdas[2]->captures.is_empty());
}

TEST(QZScriptAnalyzerFunctions, StaticContextOfLambdas) {
	// A lambda takes its static state from where it is written: the static function and the
	// initializer of the static variable give static lambdas, the instance function does not.
	Analysis analysis = analyze_text("static func s():\n\tvar l = func(): return 1\nfunc i():\n\tvar l = func(): return 1\nstatic var v = func(): return 1\n");
	ASSERT_EQ(analysis.errors, std::vector<std::string>());
	const std::vector<P::LambdaNode *> lambdas = lambdas_of(analysis);
	ASSERT_EQ(lambdas.size(), 3u);
	EXPECT_TRUE(lambdas[0]->function->is_static);
	EXPECT_FALSE(lambdas[1]->function->is_static);
	EXPECT_TRUE(lambdas[2]->function->is_static);
	// A non-static call without a base inside a lambda of an instance function uses self.
	Analysis self_call = analyze_text("func g():\n\tpass\nfunc f():\n\tvar l = func():\n\t\tvar k = func(): g()\n");
	ASSERT_EQ(self_call.errors, std::vector<std::string>());
	// Only the inner lambda calls g(), yet both must be marked: the outer one has to hold self in
	// order to pass it on when it creates the inner one.
	for (P::LambdaNode *lambda : lambdas_of(self_call)) {
		EXPECT_TRUE(lambda->use_self);
	}
}

TEST(QZScriptAnalyzerFunctions, EnumKeys) {
	// The variable asks for the third key first, which resolves the second and the first.
	const std::string source = "var v = C\nenum { A, B, C }\nenum Named { X = 10, Y, Z = 1.5 }\n";
	Analysis analysis = analyze_text(source);
	// The bad value of Z is the only error, so the rest of the enum and the unnamed enum are still
	// resolved and can be checked below.
	EXPECT_EQ(analysis.errors, std::vector<std::string>({ position_of(source, "1.5") + " Enum values must be integers." }));
	const P::ClassNode *head = analysis.parser->get_tree();
	// Keys of an unnamed enum are members of the class itself. Counting starts at 0 and each key
	// without a value is one above the key before it.
	EXPECT_EQ(head->get_member("A").enum_value.value, 0);
	EXPECT_EQ(head->get_member("B").enum_value.value, 1);
	EXPECT_EQ(head->get_member("C").enum_value.value, 2);
	const P::VariableNode *v = static_cast<const P::VariableNode *>(head->get_member("v").node);
	// The initializer is folded to the key's number even though the variable stands before the
	// enum in the source.
	EXPECT_EQ(v->initializer->reduced_value, Variant(2));
	const P::EnumNode *named = static_cast<const P::EnumNode *>(head->get_member("Named").node);
	const Dictionary values = named->dictionary;
	// The named enum can also be used as a dictionary value, which is read-only so that its keys
	// and numbers stay fixed.
	EXPECT_TRUE(values.is_read_only());
	EXPECT_EQ(values["X"], Variant(10));
	// Y has no value of its own and continues from X: 10 + 1 = 11.
	EXPECT_EQ(values["Y"], Variant(11));
	// A failing key keeps the value it had: 0 for a fresh key.
	EXPECT_EQ(values["Z"], Variant(0));
	// The numbers are held twice, in the node's dictionary and in its data type, and both must
	// agree.
	EXPECT_EQ(named->get_datatype().enum_values["Y"], 11);
	// The node's type stands for the enum itself, not for one of its values.
	EXPECT_TRUE(named->get_datatype().is_meta_type);
}

TEST(QZScriptAnalyzerFunctions, AnnotationArguments) {
	// TOP is a named constant, so the test also covers arguments that have to be folded before
	// they are converted.
	Analysis analysis = analyze_text("const TOP = 10\n@export_range(1, TOP, 0.5) var speed: float\n@export_enum(\"A\", \"B\", \"C\") var choice: int\n");
	ASSERT_EQ(analysis.errors, std::vector<std::string>());
	const P::VariableNode *speed = static_cast<const P::VariableNode *>(analysis.parser->get_tree()->get_member("speed").node);
	ASSERT_EQ(speed->annotations.size(), 1);
	const P::AnnotationNode *range = speed->annotations.front()->get();
	EXPECT_TRUE(range->is_resolved);
	ASSERT_EQ(range->resolved_arguments.size(), 3);
	// int constants given for float arguments are stored as floats.
	EXPECT_EQ(range->resolved_arguments[0].get_type(), Variant::FLOAT);
	EXPECT_EQ(range->resolved_arguments[1], Variant(10.0));
	EXPECT_EQ(range->resolved_arguments[2], Variant(0.5));
	const P::VariableNode *choice = static_cast<const P::VariableNode *>(analysis.parser->get_tree()->get_member("choice").node);
	const P::AnnotationNode *names = choice->annotations.front()->get();
	// Every string given to the annotation is kept as a separate argument, in the order written.
	ASSERT_EQ(names->resolved_arguments.size(), 3);
	EXPECT_EQ(names->resolved_arguments[2], Variant("C"));

	// Column 18 is the opening quote: "@export_range(" takes 14 columns and "0, " three more. The
	// argument number in the message counts from 1.
	std::vector<std::string> expected = { "1:18 Invalid argument for annotation \"@export_range\": argument 2 should be \"float\" but is \"String\"." };
	Analysis wrong = analyze_text("@export_range(0, \"a\") var x: float\n");
	ASSERT_FALSE(wrong.errors.empty());
	// Only the first message is compared, so later errors caused by the same annotation would not
	// matter here.
	EXPECT_EQ(wrong.errors.front(), expected.front());
	const P::AnnotationNode *stopped = static_cast<const P::VariableNode *>(wrong.parser->get_tree()->get_member("x").node)->annotations.front()->get();
	// Conversion stops at the first argument that fails: the 0 is already stored, the string is
	// not, which leaves one entry.
	EXPECT_EQ(stopped->resolved_arguments.size(), 1);
}

TEST(QZScriptAnalyzerFunctions, PseudoTypes) {
	check_error_cases({
			{ "var x = Vector2.Axis\n", { { "Axis", 1, R"~(Type "Axis" in base "Vector2" cannot be used on its own.)~" } } },
			{ "var x = Vector2.Axis.AXIS_Y\n", {} },
			// As a value the pseudo type "Variant" cannot be used on its own; as the base of a
			// further access the missing member is reported.
			{ "var x = Variant.Nope\n", { { "Nope", 1, R"~(Type "Nope" in base "Variant" cannot be used on its own.)~" } } },
			{ "var x = Variant.Nope.X\n", { { "Nope", 1, R"~(Cannot find member "Nope" in base "Variant".)~" } } },
	});
	// An enum nested in a built-in type cannot be a value, but it may be the base of an access,
	// which then folds to a plain constant.
	Analysis analysis = analyze_text("var v = Vector2.Axis.AXIS_Y\n");
	const P::VariableNode *v = static_cast<const P::VariableNode *>(analysis.parser->get_tree()->get_member("v").node);
	EXPECT_TRUE(v->initializer->is_constant);
	EXPECT_EQ(v->initializer->reduced_value, Variant(1));
}

} // namespace

namespace {

// Calls a built-in function through its registered pointer, with the arguments as an array of
// pointers. The environment is prepared before the lookup, and p_name must be a registered
// function because the pointer is called at once.
Variant call_language_function(const char *p_name, const Vector<Variant> &p_args, Callable::CallError &r_error) {
	prepare_analyzer_environment();
	// The pointers refer to the elements of p_args, which is neither changed nor released before
	// the call returns.
	Vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Variant result;
	// The error is reset for each call, so a failure left in the shared variable by an earlier
	// call cannot be mistaken for one of this call.
	r_error = Callable::CallError();
	QZScriptUtilityFunctions::get_function(p_name)(&result, pointers.ptrw(), pointers.size(), r_error);
	return result;
}

TEST(QZScriptAnalyzerBuiltInFunctions, Bodies) {
	Callable::CallError error;
	// range() as Python's range() gives it.
	EXPECT_EQ(call_language_function("range", { 4 }, error), Variant(Array({ 0, 1, 2, 3 })));
	// The end is excluded: after 1, 4 and 7 the next value would be 10, which equals the end.
	// Counting down from 5 by 2 stops after 1, as -1 lies beyond 0.
	EXPECT_EQ(call_language_function("range", { 1, 10, 3 }, error), Variant(Array({ 1, 4, 7 })));
	EXPECT_EQ(call_language_function("range", { 5, 0, -2 }, error), Variant(Array({ 5, 3, 1 })));
	EXPECT_EQ(call_language_function("range", { 3, 3 }, error), Variant(Array()));
	call_language_function("range", {}, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(call_language_function("char", { 65 }, error), Variant("A"));
	// The argument is 2^32, one more than the largest accepted value 4294967295. It needs a 64-bit
	// integer to get to the function unchanged.
	const Variant refused = call_language_function("char", { int64_t(4294967296LL) }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 0);
	EXPECT_EQ(error.expected, int(Variant::INT));
	// On a refused argument the result carries the message text, while the error names the
	// argument, counted from 0, and the expected type.
	EXPECT_EQ(refused, Variant("Expected an integer between 0 and 2^32 - 1."));
	EXPECT_EQ(call_language_function("ord", { "A" }, error), Variant(65));
	EXPECT_EQ(call_language_function("len", { "abc" }, error), Variant(3));
	EXPECT_EQ(call_language_function("len", { PackedInt32Array({ 1, 2 }) }, error), Variant(2));
	// Color8: each component an integer divided by 255 in single precision, not clamped; alpha 255
	// unless a fourth argument is given.
	const Color color = call_language_function("Color8", { 255, 51, 300 }, error);
	EXPECT_EQ(color.r, 1.0f);
	// Exact comparison works because both sides do the same single-precision division. Blue shows
	// the missing clamp: 300 / 255 is about 1.18.
	EXPECT_EQ(color.g, 51.0f / 255.0f);
	EXPECT_EQ(color.b, 300.0f / 255.0f);
	EXPECT_EQ(color.a, 1.0f);
	EXPECT_EQ(Color(call_language_function("Color8", { 0, 0, 0, 51 }, error)).a, 51.0f / 255.0f);
	EXPECT_EQ(call_language_function("convert", { "12", int(Variant::INT) }, error), Variant(12));
	// The signatures the analyzer types calls with.
	EXPECT_EQ(QZScriptUtilityFunctions::get_function_argument_count("Color8"), 4);
	// Four parameters with one default mean that three or four arguments are accepted, as the two
	// calls above use them.
	EXPECT_EQ(QZScriptUtilityFunctions::get_function_info("Color8").default_arguments.size(), 1);
	EXPECT_NE(QZScriptUtilityFunctions::get_function_info("range").flags & METHOD_FLAG_VARARG, 0u);
	// A function marked constant may be folded when its arguments are constant, as len("abc") is
	// to 3. load does not carry the mark.
	EXPECT_TRUE(QZScriptUtilityFunctions::is_function_constant("len"));
	EXPECT_FALSE(QZScriptUtilityFunctions::is_function_constant("load"));
	List<StringName> names;
	QZScriptUtilityFunctions::get_function_names(&names);
	ASSERT_FALSE(names.is_empty());
	EXPECT_EQ(names.front()->get(), StringName("convert"));
}

TEST(QZScriptAnalyzerLanguageGlobals, MathConstantsAndNamedGlobals) {
	prepare_analyzer_environment();
	// The language is created only if none exists yet. Its constructor has to register it, since
	// the next line reads the singleton again; own stays null when the instance belongs to someone
	// else.
	QZScriptLanguage *own = QZScriptLanguage::get_singleton() ? nullptr : memnew(QZScriptLanguage);
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	EXPECT_EQ(double(language->get_any_global_constant("PI")), 3.141592653589793);
	EXPECT_EQ(double(language->get_any_global_constant("TAU")), 6.283185307179586);
	EXPECT_TRUE(std::isinf(double(language->get_any_global_constant("INF"))));
	const double nan_value = language->get_any_global_constant("NAN");
	uint64_t bits;
	// NaN is not equal even to itself, so the bits are compared instead: a quiet NaN with a clear
	// sign bit and no further payload. memcpy reads them without breaking the aliasing rules.
	memcpy(&bits, &nan_value, sizeof(bits));
	EXPECT_EQ(bits, 0x7FF8000000000000ULL);
	EXPECT_FALSE(language->has_any_global_constant("Autoloaded"));
	language->add_named_global_constant("Autoloaded", 5);
	EXPECT_TRUE(language->has_any_global_constant("Autoloaded"));
	EXPECT_EQ(language->get_any_global_constant("Autoloaded"), Variant(5));
	language->remove_named_global_constant("Autoloaded");
	EXPECT_FALSE(language->has_any_global_constant("Autoloaded"));
	// Replacing a global keeps its index.
	const int index = language->add_global("PI2", 1);
	// The second call returns the first index and overwrites the slot, so an index obtained before
	// the replacement still leads to the current value.
	EXPECT_EQ(language->add_global("PI2", 2), index);
	EXPECT_EQ(language->global_array[index], Variant(2));
	// Only an instance made by this test is deleted; a language that existed before is left for
	// its owner.
	if (own) {
		memdelete(own);
	}
}

} // namespace
