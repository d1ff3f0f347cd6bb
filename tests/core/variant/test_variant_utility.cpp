// Global utility functions: the registry (order, signatures, hashes, method descriptions), calls by
// name with their errors, every function's value in the three forms, and the printing, random and
// identity functions against their documented values.

#include "core/io/marshalls.h"
#include "core/math/random_pcg.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/string/print_string.h"
#include "core/templates/rid.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_utility.h"

#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>
#include <pcg_random.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <limits>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// Expected value for atanh at and beyond its limits and for linear_to_db of zero. As a double it
// becomes a FLOAT Variant in the case table, which matters because the table also compares types.
const double INFINITY_D = std::numeric_limits<double>::infinity();

// Other suites of this program release the built-in tables when they finish; each suite here
// fills them again (a no-op when they are still filled).
class UtilityTablesFilled : public testing::Test {
protected:
	// gtest runs this once before the first test of each suite, not before each test. A test that
	// empties the tables must therefore fill them again itself, or the later tests of its suite
	// find no functions.
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
};

// These fixtures are empty on purpose: gtest makes one suite per fixture class, so each name gets
// its own run of SetUpTestSuite and the tables are refilled at the start of each group.
class VariantUtilityRegistry : public UtilityTablesFilled {};
class VariantUtilityCall : public UtilityTablesFilled {};
class VariantUtilityRandom : public UtilityTablesFilled {};
class VariantUtilityIdentity : public UtilityTablesFilled {};

// Calls by name with the given arguments; the result slot starts as the marker "untouched".
struct CallOutcome {
	// After a call, tests tell three states apart here: the marker text (slot not written), NIL
	// (slot reset) and a real value.
	Variant result;
	Callable::CallError error;
};

// The arguments are taken by value so that this function owns them: the pointer list refers to
// elements of p_args, which stay in place until the call has returned. Adding to p_args after the
// loop could move them and leave the pointers dangling.
CallOutcome call(const char *p_name, std::vector<Variant> p_args) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	CallOutcome outcome;
	outcome.result = Variant("untouched");
	// Start values that a call is not expected to produce, so that a test can see which error
	// fields were written. A call to sin without arguments leaves argument at -7, while an unknown
	// name sets it to 0.
	outcome.error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
	outcome.error.argument = -7;
	outcome.error.expected = -7;
	Variant::call_utility_function(StringName(p_name), &outcome.result, pointers.data(), int(pointers.size()), outcome.error);
	return outcome;
}

// Runs the same function through its looked-up pointer instead of by name. This form has no error
// parameter, so a refused argument shows up only in the returned value. The result slot starts as
// NIL, not as the marker that call() uses.
Variant validated(const char *p_name, std::vector<Variant> p_args) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Variant result;
	Variant::UtilityValidatedCallFunction f = Variant::get_validated_utility_function(StringName(p_name));
	EXPECT_NE(f, nullptr) << p_name;
	// EXPECT_NE records the failure but does not leave the function, so the null pointer has to be
	// kept from being called. A missing function then yields NIL.
	if (f) {
		f(&result, pointers.data(), int(pointers.size()));
	}
	return result;
}

// Stricter than == in one way and looser in another. Two NaNs count as equal whatever their bits,
// though == would say no; 0.0 and -0.0 count as different, though == would say yes, because their
// sign bits differ.
bool same_double(double a, double b) {
	if (std::isnan(a) || std::isnan(b)) {
		return std::isnan(a) && std::isnan(b);
	}
	return a == b && std::signbit(a) == std::signbit(b);
}

// ---- Registry

TEST_F(VariantUtilityRegistry, HoldsEveryBuiltFunctionInRegistrationOrder) {
	List<StringName> names;
	Variant::get_utility_function_list(&names);
	// An ASSERT, because front() and back() are dereferenced below and would be null for an empty
	// list. The count 114 is repeated in other tests of this suite and must change with them when
	// a function is added or removed.
	ASSERT_EQ(names.size(), 114);
	EXPECT_EQ(Variant::get_utility_function_count(), 114);
	EXPECT_EQ(String(names.front()->get()), "sin");
	EXPECT_EQ(String(names.back()->get()), "is_same");
	EXPECT_TRUE(Variant::has_utility_function("typeof"));
	// The lookup wants the name without a leading underscore. Registration drops one: the
	// duplicate test further down registers "_zz_test" and its error message speaks of 'zz_test'.
	EXPECT_FALSE(Variant::has_utility_function("_typeof"));
	EXPECT_EQ(Variant::get_validated_utility_function("_typeof"), nullptr);
	EXPECT_EQ(Variant::get_ptr_utility_function("_typeof"), nullptr);
	EXPECT_NE(Variant::get_ptr_utility_function("typeof"), nullptr);
}

// Every published signature (tests/data/core/variant/utility_signatures.tsv, hashes by
// tools/gen_utility_hashes.py) against the registry: order, category, shape, names and hash.
TEST_F(VariantUtilityRegistry, EverySignatureMatchesTheReference) {
	std::ifstream in(std::string(ZUNAR_TEST_DATA_DIR) + "/core/variant/utility_signatures.tsv");
	ASSERT_TRUE(in.good());
	List<StringName> registered;
	Variant::get_utility_function_list(&registered);
	// Walks the registry in step with the rows of the file. A file with more rows stops at the
	// null check inside the loop, and a registry with more functions leaves this pointer non-null
	// at the end, so neither side can hold extra entries unnoticed.
	const List<StringName>::Element *next = registered.front();
	std::string line;
	int rows = 0;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::vector<std::string> f;
		std::stringstream stream(line);
		std::string field;
		while (std::getline(stream, field, '\t')) {
			f.push_back(field);
		}
		// Splitting on tabs drops an empty last field, so a short row is padded with empty strings
		// to keep the indexing below in range. Columns used: 1 name, 2 category, 3 vararg, 4 has a
		// return value, 5 return type, 6 argument count, 7 argument names, 8 argument types, 9
		// hash.
		f.resize(10);
		rows++;
		const StringName name(f[1].c_str());
		ASSERT_NE(next, nullptr) << f[1];
		EXPECT_EQ(String(next->get()), String(f[1].c_str())) << "registration order";
		next = next->next();
		EXPECT_EQ(int(Variant::get_utility_function_category(name)), std::stoi(f[2])) << f[1];
		EXPECT_EQ(Variant::is_utility_function_vararg(name), f[3] == "1") << f[1];
		EXPECT_EQ(Variant::has_utility_function_return_value(name), f[4] == "1") << f[1];
		EXPECT_EQ(int(Variant::get_utility_function_return_type(name)), std::stoi(f[5])) << f[1];
		const int argcount = std::stoi(f[6]);
		EXPECT_EQ(Variant::get_utility_function_argument_count(name), argcount) << f[1];
		std::vector<std::string> types;
		std::stringstream type_stream(f[8]);
		while (std::getline(type_stream, field, ',')) {
			types.push_back(field);
		}
		// The types column must hold at least as many entries as the count column says, since
		// types[i] is read without a bounds check.
		for (int i = 0; i < argcount; i++) {
			EXPECT_EQ(int(Variant::get_utility_function_argument_type(name, i)), std::stoi(types[i])) << f[1] << " " << i;
		}
		// The index just past the last argument must answer NIL instead of reading beyond the
		// record.
		EXPECT_EQ(Variant::get_utility_function_argument_type(name, argcount), Variant::NIL) << f[1];
		// Rebuilds the names column from the method description, joined with commas and without a
		// leading one. For typeof, whose one argument is called "variable", the result is just
		// "variable"; print describes no arguments and gives an empty text.
		std::string listed;
		for (const PropertyInfo &arg : Variant::get_utility_function_info(name).arguments) {
			listed += (listed.empty() ? "" : ",") + std::string(arg.name.utf8().get_data());
		}
		EXPECT_EQ(listed, f[7]) << f[1];
		// Hashes use the full unsigned 32-bit range, so they are read with stoul: the hash of max,
		// 3896050336, is above 2147483647 and would not fit a signed 32-bit int.
		EXPECT_EQ(Variant::get_utility_function_hash(name), uint32_t(std::stoul(f[9]))) << f[1];
	}
	EXPECT_EQ(rows, 114);
	EXPECT_EQ(next, nullptr);
}

// Three hashes are written out here so that a change in the hashing shows up even if the reference
// file is generated again along with it. Callers that store a hash depend on these numbers staying
// as they are.
TEST_F(VariantUtilityRegistry, SignatureHashesMatchThePublishedValues) {
	EXPECT_EQ(Variant::get_utility_function_hash("sin"), 2140049587u);
	EXPECT_EQ(Variant::get_utility_function_hash("print"), 2648703342u);
	EXPECT_EQ(Variant::get_utility_function_hash("max"), 3896050336u);
	ErrorCapture capture;
	// An unknown name answers 0 and also reports an error. The expected text quotes the checked
	// expression, so renaming that variable in the hash lookup changes the message too.
	EXPECT_EQ(Variant::get_utility_function_hash("no_such_function"), 0u);
	EXPECT_EQ(capture.last_error(), "Parameter \"bfi\" is null.");
}

TEST_F(VariantUtilityRegistry, SignatureQueries) {
	EXPECT_EQ(Variant::get_utility_function_argument_type("sin", 0), Variant::FLOAT);
	// NIL has two meanings in this query: the index is outside the declared arguments, as here, or
	// the argument accepts a Variant of more than one type, as with the weight of lerp. A caller
	// has to compare the index with the argument count to tell them apart.
	EXPECT_EQ(Variant::get_utility_function_argument_type("sin", 1), Variant::NIL);
	EXPECT_EQ(Variant::get_utility_function_argument_type("sin", -1), Variant::NIL);
	EXPECT_EQ(Variant::get_utility_function_argument_type("snappedi", 1), Variant::INT);
	EXPECT_EQ(Variant::get_utility_function_argument_type("print", 0), Variant::NIL);
	// For a vararg function the count is the minimum a call must supply. max needs 2 and str needs
	// 1, the same numbers that a call without arguments reports as expected.
	EXPECT_EQ(Variant::get_utility_function_argument_count("max"), 2);
	EXPECT_EQ(Variant::get_utility_function_argument_count("str"), 1);
	EXPECT_TRUE(Variant::is_utility_function_vararg("max"));
	EXPECT_FALSE(Variant::is_utility_function_vararg("maxi"));
	EXPECT_EQ(Variant::get_utility_function_return_type("rand_from_seed"), Variant::PACKED_INT64_ARRAY);
	EXPECT_EQ(Variant::get_utility_function_return_type("rid_from_int64"), Variant::RID);
	EXPECT_EQ(Variant::get_utility_function_return_type("instance_from_id"), Variant::OBJECT);
	EXPECT_FALSE(Variant::has_utility_function_return_value("print"));
	EXPECT_TRUE(Variant::has_utility_function_return_value("typeof"));
	EXPECT_EQ(Variant::get_utility_function_category("randi"), Variant::UTILITY_CATEGORY_RANDOM);
	EXPECT_EQ(Variant::get_utility_function_category("typeof"), Variant::UTILITY_CATEGORY_GENERAL);
	EXPECT_EQ(Variant::get_utility_function_category("lerp"), Variant::UTILITY_CATEGORY_MATH);
	// An unknown name gives the math category and a count of 0, which look like ordinary answers.
	// Code that has to know whether a function exists must ask has_utility_function first.
	EXPECT_EQ(Variant::get_utility_function_category("nothing"), Variant::UTILITY_CATEGORY_MATH);
	EXPECT_EQ(Variant::get_utility_function_argument_count("nothing"), 0);
}

TEST_F(VariantUtilityRegistry, MethodDescriptions) {
	const MethodInfo print = Variant::get_utility_function_info("print");
	EXPECT_EQ(print.name, "print");
	EXPECT_EQ(print.flags, 17u);
	EXPECT_EQ(print.arguments.size(), 0);
	EXPECT_EQ(print.return_val.type, Variant::NIL);
	// Neither print nor lerp names one fixed return type, so the usage value is what separates
	// them: 6 for print, which returns nothing, and 131078 for lerp, whose result type follows its
	// arguments.
	EXPECT_EQ(print.return_val.usage, 6u);

	const MethodInfo lerp = Variant::get_utility_function_info("lerp");
	EXPECT_EQ(lerp.return_val.usage, 131078u);
	ASSERT_EQ(lerp.arguments.size(), 3);
	EXPECT_EQ(lerp.arguments[0].name, "from");
	EXPECT_EQ(lerp.arguments[2].name, "weight");
	EXPECT_EQ(lerp.arguments[2].type, Variant::NIL);
	EXPECT_EQ(lerp.arguments[2].usage, 6u);

	const MethodInfo type_of = Variant::get_utility_function_info("typeof");
	EXPECT_EQ(type_of.name, "typeof");
	ASSERT_EQ(type_of.arguments.size(), 1);
	EXPECT_EQ(type_of.arguments[0].name, "variable");
	EXPECT_EQ(type_of.return_val.type, Variant::INT);
	EXPECT_EQ(type_of.return_val.usage, 6u);

	// For an unknown name the description is blank, not an error: the name is empty and flags is
	// 1, where the vararg print above has 17. The empty name is the sign to test for.
	const MethodInfo none = Variant::get_utility_function_info("nothing");
	EXPECT_TRUE(none.name.is_empty());
	EXPECT_EQ(none.flags, 1u);
}

TEST_F(VariantUtilityRegistry, RefusesDuplicatesAndMismatchedArgumentNames) {
	ErrorCapture capture;
	// The two argument names fit snappedi, which takes two arguments, so the name already being in
	// the table is the one reason left for refusing this registration.
	register_utility_function<UtilityTyped<&VariantUtilityFunctions::snappedi>, Variant::UTILITY_CATEGORY_MATH>("sin", Vector<String>{ "x", "step" });
	EXPECT_EQ(capture.last_error(), "Condition \"utility_function_table.has(sname)\" is true.");
	EXPECT_EQ(Variant::get_utility_function_argument_type("sin", 0), Variant::FLOAT); // First record kept.
	// type_convert takes two arguments but three names are given, so the count check refuses it.
	// The message shows the name with its leading underscore already removed, and
	// has_utility_function is asked about that form.
	register_utility_function<UtilityTyped<&VariantUtilityFunctions::type_convert>, Variant::UTILITY_CATEGORY_MATH>("_zz_test", Vector<String>{ "a", "b", "c" });
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().error, "Condition \"argnames.size() != bfi.argcount\" is true.");
	EXPECT_EQ(capture.errors.back().message, "Wrong number of arguments binding utility function: 'zz_test'.");
	EXPECT_FALSE(Variant::has_utility_function("zz_test"));
	// Neither refused registration may leave a trace: the count is what it was before both calls.
	EXPECT_EQ(Variant::get_utility_function_count(), 114);
}

TEST_F(VariantUtilityRegistry, UnregisterEmptiesAndRegisterStartsAgain) {
	Variant::unregister_utility_functions();
	EXPECT_EQ(Variant::get_utility_function_count(), 0);
	EXPECT_FALSE(Variant::has_utility_function("sin"));
	List<StringName> names;
	Variant::get_utility_function_list(&names);
	EXPECT_EQ(names.size(), 0);
	// A call on the emptied table must end as an unknown method through the error record, just as
	// for a name that never existed.
	const CallOutcome outcome = call("sin", { 1.0 });
	EXPECT_EQ(outcome.error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	{
		// The capture lives in its own block, so it has ended before the tables are filled again
		// and does not swallow errors reported by the registration.
		ErrorCapture capture;
		EXPECT_EQ(Variant::get_utility_function_hash("sin"), 0u);
	}
	// This refill is required, because the suite fills the tables once and later tests of the
	// suite read them. The checks before it are EXPECTs, which do not leave the test, so a failed
	// one cannot skip this line.
	Variant::register_utility_functions();
	EXPECT_EQ(Variant::get_utility_function_count(), 114);
	EXPECT_EQ(Variant::get_utility_function_hash("sin"), 2140049587u);
}

// ---- Calls by name

TEST_F(VariantUtilityCall, ArgumentCountAndUnknownNames) {
	// With a fixed argument count, the count is checked before the function runs: expected
	// receives the right number, while argument and the result slot keep their start values.
	CallOutcome none = call("sin", {});
	EXPECT_EQ(none.error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(none.error.expected, 1);
	EXPECT_EQ(none.error.argument, -7);
	EXPECT_EQ(text(none.result), "untouched");

	CallOutcome two = call("sin", { 1.0, 2.0 });
	EXPECT_EQ(two.error.error, Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS);
	EXPECT_EQ(two.error.expected, 1);

	// For an unknown name both argument and expected are set to 0, unlike the count errors above,
	// and the result slot is not touched.
	CallOutcome unknown = call("no_such_function", { 1 });
	EXPECT_EQ(unknown.error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	EXPECT_EQ(unknown.error.argument, 0);
	EXPECT_EQ(unknown.error.expected, 0);
	EXPECT_EQ(text(unknown.result), "untouched");

	// A vararg function treats the slot differently from sin: the same error comes with the result
	// overwritten by NIL. A caller cannot rely on the old value surviving an error.
	CallOutcome max_none = call("max", {});
	EXPECT_EQ(max_none.error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(max_none.error.expected, 2);
	EXPECT_EQ(max_none.result.get_type(), Variant::NIL);
}

// One row: a call by name and the value it must give (compared by text and type).
struct ValueCase {
	// Points to a string literal in the table, so nothing has to be freed.
	const char *function;
	std::vector<Variant> args;
	// The C++ type of the literal matters, since the result type is compared as well: 8.0 expects
	// a FLOAT and int64_t(8) an INT.
	Variant expected;
};

// Each row runs by name and then through the validated form, and the two must agree. Conversions
// are part of what is checked: posmod with 7.9 and 2 gives 1, because 7.9 becomes 7 and 7 mod 2 is
// 1, and texts such as "1.5" are accepted where a number is declared.
TEST_F(VariantUtilityCall, ValuesThroughTheCallAndValidatedForms) {
	// Some rows fix results that depend on argument order or type. snapped takes its result type
	// from the step: 7 with 2.0 gives FLOAT 8.0, 7.0 with 2 gives INT 8. On a tie max and min
	// return the first argument. is_equal_approx scales its tolerance by the first argument:
	// 100000 allows 1.0, which a difference of 1 does not stay below, while 100001 allows 1.00001.
	// wrap of 5000000000 to 0..10 gives 4, the result for its low 32 bits, 705032704, whereas
	// wrapi gives 0.
	const std::vector<ValueCase> cases = {
		{ "asin", { 2.0 }, 1.5707963267948966 },
		{ "asin", { -1.5 }, -1.5707963267948966 },
		{ "acos", { -3.0 }, 3.141592653589793 },
		{ "acos", { 1.5 }, 0.0 },
		{ "acosh", { 0.5 }, 0.0 },
		{ "atanh", { 1.0 }, INFINITY_D },
		{ "atanh", { -5.0 }, -INFINITY_D },
		{ "atan2", { 1.0, 0.0 }, 1.5707963267948966 },
		{ "fmod", { -7.0, 3.0 }, -1.0 },
		{ "fposmod", { -7.0, 3.0 }, 2.0 },
		{ "fposmod", { 7.0, -3.0 }, -2.0 },
		{ "posmod", { -7, 3 }, int64_t(2) },
		{ "posmod", { 7, -3 }, int64_t(-2) },
		{ "posmod", { 7.9, 2 }, int64_t(1) },
		{ "posmod", { INT64_MIN, -1 }, int64_t(0) },
		{ "sin", { "1.5" }, std::sin(1.5) },
		{ "sqrt", { Vector2(4, 4) }, 0.0 },
		{ "floor", { -1.5 }, -2.0 },
		{ "floor", { 7 }, int64_t(7) },
		{ "floor", { Vector2(1.5, -1.5) }, Vector2(1, -2) },
		{ "floor", { Vector3i(1, 2, 3) }, Vector3i(1, 2, 3) },
		{ "ceil", { 1.2 }, 2.0 },
		{ "ceil", { Vector4(0.1, -0.1, 2, -2.9) }, Vector4(1, -0.0, 2, -2) },
		{ "round", { 2.5 }, 3.0 },
		{ "round", { -2.5 }, -3.0 },
		{ "round", { 0.49999999999999994 }, 0.0 },
		{ "round", { Vector3(0.5, -0.5, 1.5) }, Vector3(1, -1, 2) },
		{ "floori", { -0.5 }, int64_t(-1) },
		{ "ceili", { -0.5 }, int64_t(0) },
		{ "roundi", { 2.5 }, int64_t(3) },
		{ "roundi", { -2.5 }, int64_t(-3) },
		{ "floori", { 1e19 }, int64_t(INT64_MIN) },
		{ "ceili", { -1e19 }, int64_t(INT64_MIN) },
		{ "roundi", { NaN }, int64_t(INT64_MIN) },
		{ "floorf", { "2.7" }, 2.0 },
		{ "roundi", { true }, int64_t(1) },
		{ "ceilf", { Vector2(1.5, 2) }, 0.0 },
		{ "absi", { INT64_MIN }, int64_t(INT64_MIN) },
		{ "abs", { Vector2i(INT32_MIN, -3) }, Vector2i(INT32_MIN, 3) },
		{ "absf", { "-3.5" }, 3.5 },
		{ "signf", { NaN }, 0.0 },
		{ "sign", { Vector3(NaN, -2, 3) }, Vector3(0, -1, 1) },
		{ "sign", { -4 }, int64_t(-1) },
		{ "snappedf", { 0.25, 0.5 }, 0.5 },
		{ "snappedf", { -0.25, 0.5 }, 0.0 },
		{ "snappedf", { 1.3, -0.5 }, 1.5 },
		{ "snapped", { 7, 2.0 }, 8.0 },
		{ "snapped", { 7.0, 2 }, int64_t(8) },
		{ "snapped", { 7, 2 }, int64_t(8) },
		{ "snapped", { Vector2(1.3, 1.3), Vector2(0.5, 0) }, Vector2(1.5, 1.3) },
		{ "snappedi", { 2.5, "1" }, int64_t(3) },
		{ "snappedi", { 1e30, 1 }, int64_t(INT64_MIN) },
		{ "snappedi", { NaN, 1 }, int64_t(INT64_MIN) },
		{ "pow", { 2.0, 10.0 }, 1024.0 },
		{ "is_equal_approx", { 1.0, 1.000009 }, true },
		{ "is_equal_approx", { 1.0, 1.00001 }, false },
		{ "is_equal_approx", { 100000.0, 100001.0 }, false },
		{ "is_equal_approx", { 100001.0, 100000.0 }, true },
		{ "is_equal_approx", { NaN, NaN }, false },
		{ "is_zero_approx", { 0.00001 }, false },
		{ "is_finite", { Variant() }, true },
		{ "is_inf", { NaN }, false },
		{ "ease", { 0.5, 2.0 }, 0.25 },
		{ "ease", { 0.25, -2.0 }, 0.125 },
		{ "ease", { 0.75, -2.0 }, 0.875 },
		{ "ease", { 2.0, 2.0 }, 1.0 },
		{ "step_decimals", { 0.01 }, int64_t(2) },
		{ "step_decimals", { 123.45 }, int64_t(1) },
		{ "step_decimals", { 0.99995 }, int64_t(0) },
		{ "step_decimals", { 3000000000.5 }, int64_t(0) },
		{ "lerpf", { 0.0, 10.0, 1.5 }, 15.0 },
		{ "lerp", { 2, 4, 0.5 }, 3.0 },
		{ "lerp", { Color(0, 0, 0, 0), Color(1, 1, 1, 1), 0.5 }, Color(0.5, 0.5, 0.5, 0.5) },
		{ "lerp", { Vector2(0, 0), Vector2(2, 4), "0.5" }, Vector2(1, 2) },
		{ "cubic_interpolate", { 0, 1, 0, 3, 0.25 }, 0.15625 },
		{ "cubic_interpolate_angle", { 0, 4.71238898038469, 0, 4.71238898038469, 0.5 }, -0.7853981633974483 },
		{ "bezier_interpolate", { 0, 1, 2, 3, 0.5 }, 1.5 },
		{ "bezier_derivative", { 0, 1, 2, 3, 0.5 }, 3.0 },
		{ "inverse_lerp", { 10, 20, 15 }, 0.5 },
		{ "remap", { 5, 0, 10, 100, 200 }, 150.0 },
		{ "smoothstep", { 1, 0, 0.25 }, 0.84375 },
		{ "move_toward", { 0, 10, -1 }, -1.0 },
		{ "deg_to_rad", { "90" }, 1.5707963267948966 },
		{ "rad_to_deg", { 3.141592653589793 }, 180.0 },
		{ "linear_to_db", { 0.0 }, -INFINITY_D },
		{ "wrapi", { -1, 0, 5 }, int64_t(4) },
		{ "wrapi", { 0, 10, 0 }, int64_t(10) },
		{ "wrapi", { 5000000000, 0, 10 }, int64_t(0) },
		{ "wrapf", { 4.999999, 0, 5 }, 0.0 },
		{ "wrapf", { -0.25, 0, 1 }, 0.75 },
		{ "wrap", { 7, 0, 5 }, int64_t(2) },
		{ "wrap", { 7, 0, 5.0 }, 2.0 },
		{ "wrap", { 5000000000, 0, 10 }, int64_t(4) },
		{ "max", { 1, 2.5 }, 2.5 },
		{ "max", { 3, 2.5 }, int64_t(3) },
		{ "max", { 2, 2.0 }, int64_t(2) },
		{ "min", { 2.0, 2 }, 2.0 },
		{ "max", { 1, 5, 3, 5.0 }, int64_t(5) },
		{ "maxf", { NaN, 1.0 }, 1.0 },
		{ "maxf", { 1.0, NaN }, NaN },
		{ "clampi", { 5, 10, 0 }, int64_t(10) },
		{ "clampf", { 5, 10, 0 }, 10.0 },
		{ "clamp", { 5, 10, 0 }, int64_t(0) },
		{ "clamp", { 1, 2.5, 10 }, 2.5 },
		{ "clamp", { 5, 2.5, 10 }, int64_t(5) },
		{ "nearest_po2", { 3 }, int64_t(4) },
		{ "nearest_po2", { 1025 }, int64_t(2048) },
		{ "nearest_po2", { -5 }, int64_t(0) },
		{ "nearest_po2", { (int64_t(1) << 62) + 1 }, int64_t(INT64_MIN) },
		{ "pingpong", { -1, 2 }, 1.0 },
		{ "pingpong", { 2.5, 2 }, 1.5 },
		{ "typeof", { Variant() }, int64_t(0) },
		{ "typeof", { PackedVector4Array() }, int64_t(38) },
		{ "type_convert", { "42", Variant::INT }, int64_t(42) },
		{ "type_convert", { -3.9, Variant::INT }, int64_t(-3) },
		{ "type_convert", { Vector3(1.7, 2.2, 3.0), Variant::VECTOR2I }, Vector2i(1, 2) },
		{ "type_convert", { 5, Variant::QUATERNION }, Quaternion() },
		{ "type_convert", { int64_t(0xFF0000FF), Variant::COLOR }, Color(1, 0, 0, 1) },
		{ "type_convert", { 3, 40 }, int64_t(3) },
		{ "type_convert", { 3, -1 }, int64_t(3) },
		{ "type_convert", { 3, Variant::NIL }, Variant() },
		{ "str", { 1, "a", Variant() }, String("1a<null>") },
		{ "error_string", { 48 }, String("Printer on fire") },
		{ "error_string", { 49 }, String("(invalid error code)") },
		{ "type_string", { 4 }, String("String") },
		{ "rid_from_int64", { -1 }, ::RID::from_uint64(UINT64_MAX) },
		{ "is_same", { 1, 1 }, true },
		{ "is_same", { 1, 1.0 }, false },
		{ "is_same", { NaN, NaN }, true },
		{ "is_same", { "ab", "ab" }, true },
		{ "is_instance_valid", { 5 }, false },
		{ "is_instance_id_valid", { 0 }, false },
	};
	for (const ValueCase &c : cases) {
		// The row number is the distance from the start of the table, so c must stay a reference
		// to the element itself; with a copy the subtraction would be meaningless.
		const std::string label = std::string(c.function) + "#" + std::to_string(&c - cases.data());
		const CallOutcome outcome = call(c.function, c.args);
		EXPECT_EQ(outcome.error.error, Callable::CallError::CALL_OK) << label;
		// Checked apart from the value so that a number of the right size but the wrong type, such
		// as INT 8 for FLOAT 8.0, fails with a clear label.
		EXPECT_EQ(outcome.result.get_type(), c.expected.get_type()) << label;
		// Floats go through same_double so that NaN rows can match and a wrong sign on zero is
		// caught.
		if (c.expected.get_type() == Variant::FLOAT) {
			EXPECT_TRUE(same_double(double(outcome.result), double(c.expected))) << label << ": " << text(outcome.result);
		} else {
			EXPECT_TRUE(outcome.result.hash_compare(c.expected)) << label << ": " << text(outcome.result) << " vs " << text(c.expected);
		}
		// The validated result is held against the result by name, not against the table, so a
		// disagreement between the forms is reported separately from a wrong value. hash_compare
		// is used because it accepts NaN against NaN, which the maxf row with a NaN result needs.
		const Variant direct = validated(c.function, c.args);
		EXPECT_TRUE(direct.hash_compare(outcome.result)) << label << " (validated): " << text(direct);
	}
}

// Splits at commas and reads each piece with strtod, which also understands "inf" and "nan". A
// piece that is not a number silently becomes 0, and an empty text gives an empty list.
std::vector<double> parse_doubles(const std::string &p_list) {
	std::vector<double> values;
	std::stringstream stream(p_list);
	std::string item;
	while (std::getline(stream, item, ',')) {
		values.push_back(std::strtod(item.c_str(), nullptr));
	}
	return values;
}

// The scalar functions against Python's math module, libm's round and single-precision rounding
// (tests/data/core/variant/utility_math_cases.tsv, written by tools/gen_utility_math_cases.py).
// Every case runs in the three forms; results compare bit for bit (any NaN equals any NaN).
TEST_F(VariantUtilityCall, ScalarFunctionsMatchTheReference) {
	std::ifstream in(std::string(ZUNAR_TEST_DATA_DIR) + "/core/variant/utility_math_cases.tsv");
	ASSERT_TRUE(in.good());
	std::string line;
	int rows = 0;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::stringstream stream(line);
		std::string function, arguments, expected;
		std::getline(stream, function, '\t');
		std::getline(stream, arguments, '\t');
		std::getline(stream, expected, '\t');
		rows++;
		const std::string label = line;
		// Rows for Vector3 carry the prefix "v3:" in both the argument and the expected column,
		// and substr(3) cuts it off. Such rows run by name only and then leave the loop body,
		// since the code below handles plain numbers.
		if (arguments.rfind("v3:", 0) == 0) {
			const std::vector<double> in_c = parse_doubles(arguments.substr(3));
			const std::vector<double> out_c = parse_doubles(expected.substr(3));
			// The components are narrowed to float before the call, so the expected column has to
			// hold single-precision results. Widening them back to double is exact, which allows
			// the exact comparison below.
			const Vector3 result = call(function.c_str(), { Vector3(float(in_c[0]), float(in_c[1]), float(in_c[2])) }).result;
			for (int i = 0; i < 3; i++) {
				EXPECT_TRUE(same_double(double(result[i]), out_c[i])) << label << " component " << i;
			}
			continue;
		}
		const std::vector<double> args = parse_doubles(arguments);
		// The Variants are all FLOAT, whatever the function declares, so the by-name and validated
		// forms do any conversion themselves.
		std::vector<Variant> variants(args.begin(), args.end());
		const Variant by_name = call(function.c_str(), variants).result;
		const Variant by_validated = validated(function.c_str(), variants);
		// The pointer form gets the addresses of raw doubles and converts nothing, so the
		// functions in this file must take one or two float arguments. The second pointer is null
		// for one argument; a row without arguments would have no args[0] to point to.
		const void *pointers[2] = { &args[0], args.size() > 1 ? &args[1] : nullptr };
		const Variant::Type return_type = Variant::get_utility_function_return_type(StringName(function.c_str()));
		// The return type decides which slot is handed to the pointer form. It writes through a
		// void pointer, so the variable must have exactly the type the function stores: int64_t
		// for INT, double for FLOAT.
		if (return_type == Variant::INT) {
			// Read as a 64-bit integer and not through double, which cannot hold all integers
			// above 2^53 and would blur values near the ends of the range.
			const int64_t want = std::stoll(expected);
			EXPECT_EQ(by_name.get_type(), Variant::INT) << label;
			EXPECT_EQ(int64_t(by_name), want) << label;
			EXPECT_EQ(int64_t(by_validated), want) << label;
			int64_t raw = 0;
			Variant::get_ptr_utility_function(StringName(function.c_str()))(&raw, pointers, int(args.size()));
			EXPECT_EQ(raw, want) << label;
		} else {
			const double want = std::strtod(expected.c_str(), nullptr);
			EXPECT_EQ(by_name.get_type(), Variant::FLOAT) << label;
			EXPECT_TRUE(same_double(double(by_name), want)) << label << " got " << double(by_name);
			EXPECT_TRUE(same_double(double(by_validated), want)) << label;
			double raw = 0;
			Variant::get_ptr_utility_function(StringName(function.c_str()))(&raw, pointers, int(args.size()));
			EXPECT_TRUE(same_double(raw, want)) << label;
		}
	}
	// Guards against a cut-off reference file: with no rows the loop would check nothing and the
	// test would still pass.
	EXPECT_GT(rows, 400);
}

// Every registered function (but those that print, draw random numbers or create objects) in its
// three forms over generated arguments of its declared types: the three must agree.
TEST_F(VariantUtilityCall, ThreeFormsAgreeOverGeneratedArguments) {
	// Chosen for their edges: INT64_MIN, a value beyond 32 bits, 39 as the first number that is no
	// Variant type, and 48 as the last valid error code.
	const std::vector<Variant> ints = { 0, 1, -7, 3, INT64_MIN, int64_t(5000000000), 39, 48 };
	const std::vector<Variant> floats = { 0.0, -2.5, 1.5, NaN, 1e300, -0.0, 0.25 };
	// Mixes numbers, vectors, a text, NIL and a colour so that generic functions meet combinations
	// they refuse as well as ones they accept.
	const std::vector<Variant> anys = { 1, 2.5, Vector2(1.5, -2), "s", Variant(), Vector3i(1, -2, 3), Color(1, 0, 0, 1), -4 };
	const std::vector<Variant> texts = { "1", "Vector2(1, 2)", "", "[1, \"a\"]", "bad(", "\"text\"", "null" };
	List<StringName> names;
	Variant::get_utility_function_list(&names);
	int checked = 0;
	for (const StringName &name : names) {
		const String fname = name;
		// Left out because the forms cannot be compared by running them in turn: rid_allocate_id
		// gives a new number on each call, weakref makes a new object, and random draws move the
		// generator on. The "print" prefix covers the whole print family.
		if (fname.begins_with("print") || fname.begins_with("push_") || fname == "weakref" || fname == "rid_allocate_id" ||
				fname == "instance_from_id" || Variant::get_utility_function_category(name) == Variant::UTILITY_CATEGORY_RANDOM) {
			continue;
		}
		// For vararg functions this is the minimum count, so they are tested here with just that
		// many arguments.
		const int count = Variant::get_utility_function_argument_count(name);
		const Variant::Type return_type = Variant::get_utility_function_return_type(name);
		for (int round = 0; round < 12; round++) {
			std::vector<Variant> args;
			for (int k = 0; k < count; k++) {
				// Each argument position steps through its pool at its own pace, so the
				// combinations change from round to round. In round 3 the positions 0, 1 and 2
				// give 6, 10 and 14, which in the pool of 8 integers pick entries 6, 2 and 6: 39,
				// -7 and 39. The modulo below keeps each pick inside its pool.
				const size_t pick = size_t(round * (k + 2) + k);
				switch (Variant::get_utility_function_argument_type(name, k)) {
					case Variant::INT:
						args.push_back(ints[pick % ints.size()]);
						break;
					case Variant::FLOAT:
						args.push_back(floats[pick % floats.size()]);
						break;
					case Variant::PACKED_BYTE_ARRAY: {
						// Encoded values, and a cut-off encoding that does not decode.
						PackedByteArray bytes;
						encode_variant_to_bytes(anys[pick % anys.size()], bytes);
						// Rounds 2, 5, 8 and 11 cut the encoding to half its length, so the forms
						// must also agree on what a failed decode gives.
						if (round % 3 == 2) {
							bytes.resize(bytes.size() / 2);
						}
						args.push_back(bytes);
					} break;
					case Variant::STRING:
						args.push_back(texts[pick % texts.size()]);
						break;
					default:
						args.push_back(anys[pick % anys.size()]);
						break;
				}
			}
			const std::string label = std::string(fname.utf8().get_data()) + " round " + std::to_string(round);
			ErrorCapture quiet; // posmod by zero and type_string out of range report; not checked here.
			const CallOutcome by_name = call(fname.utf8().get_data(), args);
			const Variant by_validated = validated(fname.utf8().get_data(), args);
			// A refused call is not compared here. The pointer form has no error record either, so
			// further down it is compared with the validated form in all rounds.
			if (by_name.error.error == Callable::CallError::CALL_OK) {
				EXPECT_TRUE(by_validated.get_type() == by_name.result.get_type() && by_validated.hash_compare(by_name.result)) << label;
			}
			// The pointer form: raw values for typed arguments, Variants otherwise.
			std::vector<int64_t> raw_ints(count);
			// One store per raw type, each sized for all arguments before any address is taken.
			// Growing them while the pointer list is filled could move the elements and leave
			// earlier pointers dangling.
			std::vector<double> raw_floats(count);
			std::vector<PackedByteArray> raw_bytes(count);
			std::vector<String> raw_strings(count);
			std::vector<const void *> pointers(count);
			for (int k = 0; k < count; k++) {
				switch (Variant::get_utility_function_argument_type(name, k)) {
					case Variant::INT:
						raw_ints[k] = int64_t(args[k]);
						pointers[k] = &raw_ints[k];
						break;
					case Variant::FLOAT:
						raw_floats[k] = double(args[k]);
						pointers[k] = &raw_floats[k];
						break;
					case Variant::PACKED_BYTE_ARRAY:
						raw_bytes[k] = PackedByteArray(args[k]);
						pointers[k] = &raw_bytes[k];
						break;
					case Variant::STRING:
						raw_strings[k] = String(args[k]);
						pointers[k] = &raw_strings[k];
						break;
					// Arguments that accept any Variant are passed as a Variant. A function with
					// another fixed argument type needs a case of its own here, because the
					// pointer form would read the Variant's bytes as that type.
					default:
						pointers[k] = &args[k];
						break;
				}
			}
			Variant::UtilityPtrCallFunction ptr = Variant::get_ptr_utility_function(name);
			Variant by_pointer;
			// As with the arguments, the slot must have the exact C++ type the function writes.
			// Assigning it to by_pointer afterwards turns it back into a Variant, so that one
			// comparison serves all return types.
			switch (return_type) {
				case Variant::INT: {
					int64_t r = 0;
					ptr(&r, pointers.data(), count);
					by_pointer = r;
				} break;
				case Variant::FLOAT: {
					double r = 0;
					ptr(&r, pointers.data(), count);
					by_pointer = r;
				} break;
				case Variant::BOOL: {
					bool r = false;
					ptr(&r, pointers.data(), count);
					by_pointer = r;
				} break;
				case Variant::STRING: {
					String r;
					ptr(&r, pointers.data(), count);
					by_pointer = r;
				} break;
				case Variant::RID: {
					::RID r;
					ptr(&r, pointers.data(), count);
					by_pointer = r;
				} break;
				case Variant::PACKED_BYTE_ARRAY: {
					PackedByteArray r;
					ptr(&r, pointers.data(), count);
					by_pointer = r;
				} break;
				// Functions whose result type varies write a whole Variant, so they get by_pointer
				// itself as their slot. A new fixed return type has to be added as a case above.
				default:
					ptr(&by_pointer, pointers.data(), count);
					break;
			}
			// The type is compared before the value so that INT 1 and FLOAT 1.0 do not pass as the
			// same result.
			EXPECT_TRUE(by_pointer.get_type() == by_validated.get_type() && by_pointer.hash_compare(by_validated)) << label << ": " << text(by_pointer) << " vs " << text(by_validated);
			checked++;
		}
	}
	// Each function that is not skipped adds 12 checks, so more than 960 means that at least 81
	// functions were run. It fails if the skip condition grows too wide or the registry comes back
	// nearly empty.
	EXPECT_GT(checked, 12 * 80);
}

// Generic functions that refuse argument types: the call error, and the value the validated form
// gives instead (the same value, no error anywhere).
struct RefusalCase {
	const char *function;
	std::vector<Variant> args;
	// Zero-based position of the argument that the call error blames.
	int argument;
	// NIL here means that several types would be accepted, so that no single one can be named.
	Variant::Type expected;
	// Goes together with the expected type: in this table a row expecting NIL carries a message
	// text as its result, and a row naming a type carries NIL.
	Variant result;
};

TEST_F(VariantUtilityCall, GenericFunctionsRefuseTypes) {
	const String x_message = "Argument \"x\" must be \"int\", \"float\", \"Vector2\", \"Vector2i\", \"Vector3\", \"Vector3i\", \"Vector4\", or \"Vector4i\".";
	// The type of the first argument often sets what the others must be: snapped with a Vector2
	// wants a Vector2 step, and lerp from INT 0 refuses FLOAT 1.0, although max accepts INT and
	// FLOAT together. Where two arguments do not fit each other, the row fixes which of them is
	// blamed: max blames the text whether it comes first or second.
	const std::vector<RefusalCase> cases = {
		{ "floor", { true }, 0, Variant::NIL, x_message },
		{ "ceil", { "3" }, 0, Variant::NIL, x_message },
		{ "round", { Variant() }, 0, Variant::NIL, x_message },
		{ "abs", { true }, 0, Variant::NIL, x_message },
		{ "sign", { Rect2() }, 0, Variant::NIL, x_message },
		{ "snapped", { Vector2(1, 1), 0.5 }, 1, Variant::VECTOR2, Variant() },
		{ "snapped", { 1, "x" }, 1, Variant::NIL, String("Argument \"step\" must be \"int\" or \"float\".") },
		{ "snapped", { "x", 1 }, 0, Variant::NIL, x_message },
		{ "lerp", { 0, 1.0, 0.5 }, 1, Variant::INT, Variant() },
		{ "lerp", { Vector2i(), Vector2i(), 0.5 }, 0, Variant::NIL, String("Argument \"from\" must be \"int\", \"float\", \"Vector2\", \"Vector3\", \"Vector4\", \"Color\", \"Quaternion\", \"Basis\", \"Transform2D\", or \"Transform3D\".") },
		{ "wrap", { "s", 0, 1 }, 0, Variant::FLOAT, Variant() },
		{ "wrap", { 1, 0, "5" }, 2, Variant::INT, Variant() },
		{ "max", { 1, "s" }, 1, Variant::FLOAT, Variant() },
		{ "max", { "s", 1 }, 0, Variant::FLOAT, Variant() },
		{ "clamp", { 1, Array(), 3 }, 1, Variant::INT, Variant() },
		{ "weakref", { 5 }, 0, Variant::OBJECT, Variant() },
	};
	for (const RefusalCase &c : cases) {
		const std::string label = std::string(c.function) + "#" + std::to_string(&c - cases.data());
		const CallOutcome outcome = call(c.function, c.args);
		EXPECT_EQ(outcome.error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT) << label;
		EXPECT_EQ(outcome.error.argument, c.argument) << label;
		EXPECT_EQ(outcome.error.expected, c.expected) << label;
		// The slot holds the refusal value and no longer the marker, so a refused type overwrites
		// the result, unlike a wrong argument count for sin.
		EXPECT_TRUE(outcome.result.hash_compare(c.result)) << label << ": " << text(outcome.result);
		// Without an error parameter the refusal arrives as an ordinary value. A caller of the
		// validated form that expects a number may get a String with the message or NIL, and can
		// notice it only by checking the type.
		EXPECT_TRUE(validated(c.function, c.args).hash_compare(c.result)) << label;
	}
}

TEST_F(VariantUtilityCall, PointerFormsTakeRawValues) {
	// Typed parameters and results are plain C++ values here. The pointer list holds their
	// addresses, and the variables must outlive the call.
	double angle = 0.5, result = 0;
	const void *sin_args[] = { &angle };
	Variant::get_ptr_utility_function("sin")(&result, sin_args, 1);
	EXPECT_EQ(result, std::sin(0.5));

	// The remainder of -7 by 3 is -1 in C++; posmod moves it into the range of the divisor, so -1
	// + 3 gives 2.
	int64_t a = -7, b = 3, r = 0;
	const void *posmod_args[] = { &a, &b };
	Variant::get_ptr_utility_function("posmod")(&r, posmod_args, 2);
	EXPECT_EQ(r, 2);

	double nan = NaN;
	bool is_nan = false;
	const void *nan_args[] = { &nan };
	Variant::get_ptr_utility_function("is_nan")(&is_nan, nan_args, 1);
	EXPECT_TRUE(is_nan);

	// max takes any type, so its pointers lead to Variants and its result slot is a Variant. The
	// pair of a number and a text is refused, and a NIL result is the one sign of it.
	Variant one = 1, text_arg = "z";
	Variant max_result;
	const void *max_args[] = { &one, &text_arg };
	Variant::get_ptr_utility_function("max")(&max_result, max_args, 2);
	EXPECT_EQ(max_result.get_type(), Variant::NIL);

	String joined;
	Variant two = 2;
	const void *str_args[] = { &one, &two };
	// The third parameter tells a vararg function how many pointers to read; here it is what makes
	// both numbers appear in the text.
	Variant::get_ptr_utility_function("str")(&joined, str_args, 2);
	EXPECT_EQ(joined, "12");

	int64_t seed = 12345;
	PackedInt64Array pair;
	const void *seed_args[] = { &seed };
	// The result slot is a PackedInt64Array that the function fills with two entries: first the
	// draw, then a number that the random tests below find equal to the seed.
	Variant::get_ptr_utility_function("rand_from_seed")(&pair, seed_args, 1);
	ASSERT_EQ(pair.size(), 2);
	EXPECT_EQ(pair[0], 1321476956);

	// The slot for this argument is an unsigned 64-bit number. The table above passes -1 by name
	// and gets the identifier UINT64_MAX, so the bits are carried over unchanged.
	uint64_t base = 77;
	::RID rid;
	const void *rid_args[] = { &base };
	Variant::get_ptr_utility_function("rid_from_int64")(&rid, rid_args, 1);
	EXPECT_EQ(rid.get_id(), 77u);

	Variant floor_arg = "x";
	Variant floor_result;
	const void *floor_args[] = { &floor_arg };
	Variant::get_ptr_utility_function("floor")(&floor_result, floor_args, 1);
	EXPECT_EQ(floor_result.get_type(), Variant::STRING); // The refusal message, no error.
}

// The mended fault: a range of -1 or 1 with value - min = -2^63 used to trap in the remainder.
TEST_F(VariantUtilityCall, WrapiNeverTraps) {
	// With a range of 1 or -1 each integer is a multiple of the range, so 0, the lower bound, is
	// the right answer. In C++ the remainder of INT64_MIN by -1 is undefined because the quotient
	// does not fit, so this case must not reach a plain % operation.
	for (int64_t max : { int64_t(-1), int64_t(1) }) {
		const CallOutcome outcome = call("wrapi", { INT64_MIN, 0, max });
		EXPECT_EQ(outcome.error.error, Callable::CallError::CALL_OK);
		EXPECT_EQ(int64_t(outcome.result), 0) << max;
	}
	// The upper bound is exclusive: a value equal to it wraps to the lower bound, as 5 in 0..5
	// becomes 0. Here the range is 2^64 - 1, which does not fit a signed 64-bit integer, and the
	// rule must still hold.
	EXPECT_EQ(int64_t(call("wrapi", { INT64_MAX, INT64_MIN, INT64_MAX }).result), INT64_MIN);
	EXPECT_EQ(int64_t(call("wrapi", { 5, 0, 5 }).result), 0);
	// An empty range has no remainder to take, so the result is the lower bound, 2.
	EXPECT_EQ(int64_t(call("wrapi", { 3, 2, 2 }).result), 2);
}

TEST_F(VariantUtilityCall, PosmodByZeroReports) {
	ErrorCapture capture;
	const CallOutcome outcome = call("posmod", { 5, 0 });
	// Division by zero is reported as an error message but is not a call error. A script sees a
	// successful call with the value 0.
	EXPECT_EQ(outcome.error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int64_t(outcome.result), 0);
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Division by zero in posmod is undefined. Returning 0 as fallback.");
}

TEST_F(VariantUtilityCall, TypeConvertAndTypeStringReports) {
	ErrorCapture capture;
	// 39 is one past the last type, as the index message below shows with VARIANT_MAX = 39.
	// type_convert hands the value back unchanged, while type_string answers with a placeholder
	// text; both calls report.
	EXPECT_EQ(int64_t(call("type_convert", { 3, 39 }).result), 3);
	EXPECT_EQ(capture.last_error(), "Invalid type argument to type_convert(), use the TYPE_* constants. Returning the unconverted Variant.");
	EXPECT_EQ(call("type_string", { 39 }).result.operator String(), "<invalid type>");
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Invalid type argument to type_string(), use the TYPE_* constants.");
	EXPECT_EQ(capture.errors.back().error, "Index (int)p_type = 39 is out of bounds ((int)Variant::VARIANT_MAX = 39).");

	// Converting to the type a value already has must not copy the contents: a write through the
	// converted Dictionary appears in d, whose size becomes 1.
	Dictionary d;
	const Variant shared = call("type_convert", { d, Variant::DICTIONARY }).result;
	Dictionary through = shared;
	through[1] = 2;
	EXPECT_EQ(d.size(), 1);

	Array mixed;
	mixed.push_back(1);
	mixed.push_back(2.5);
	mixed.push_back("3");
	// Array elements are converted one by one: 2.5 is cut to 2 and the text "3" becomes the number
	// 3.
	const PackedInt32Array ints = call("type_convert", { mixed, Variant::PACKED_INT32_ARRAY }).result;
	ASSERT_EQ(ints.size(), 3);
	EXPECT_EQ(ints[1], 2);
	EXPECT_EQ(ints[2], 3);
}

TEST_F(VariantUtilityCall, StrAndPushErrorWithoutArguments) {
	const CallOutcome str = call("str", {});
	EXPECT_EQ(str.error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(str.error.expected, 1);
	// The failed call still overwrites the slot, here with an empty String and not with NIL as max
	// does, so str leaves a value of its declared type even on an error.
	EXPECT_EQ(str.result.get_type(), Variant::STRING);
	EXPECT_TRUE(str.result.operator String().is_empty());

	ErrorCapture capture;
	const CallOutcome push = call("push_error", {});
	EXPECT_EQ(push.error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(push.error.expected, 1);
	// The call error is the only sign of the missing argument; no empty message may reach the
	// error output.
	EXPECT_TRUE(capture.errors.empty());

	EXPECT_EQ(call("push_error", { "bad ", 3 }).error.error, Callable::CallError::CALL_OK);
	ASSERT_EQ(capture.errors.size(), 1u);
	// The arguments are joined without a separator, so the space comes from the text "bad "
	// itself.
	EXPECT_EQ(capture.errors[0].error, "bad 3");
	EXPECT_EQ(capture.errors[0].function, "VariantUtilityFunctions::push_error");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_ERROR);
	call("push_warning", { "a", "b" });
	// The capture keeps adding to its list, so the warning is the second entry, after the error
	// from push_error.
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].error, "ab");
	EXPECT_EQ(capture.errors[1].type, ERROR_TYPE_WARNING);
}

// ---- Printing, seen by a print handler.

struct PrintRecord {
	// Holds its own copy of the bytes, because the converted text that the callback reads from is
	// gone once the callback returns.
	std::string text;
	bool error;
	bool rich;
};

// Adds a print handler for the length of each test and puts the global print switches back
// afterwards. gtest builds a new fixture object per test, so records starts empty each time.
class UtilityPrinting : public UtilityTablesFilled {
protected:
	PrintHandlerRecord handler;
	std::vector<PrintRecord> records;
	// The global switches as they were before the test. TearDown writes them back, so that a test
	// can change them without affecting later ones.
	bool line_enabled = true, error_enabled = true, verbose = false, ready = false;

	// Static because the handler record stores a plain function pointer; the fixture comes back
	// through p_userdata, which SetUp sets to this.
	static void on_print(void *p_userdata, const String &p_string, bool p_error, bool p_rich) {
		static_cast<UtilityPrinting *>(p_userdata)->records.push_back({ p_string.utf8().get_data(), p_error, p_rich });
	}
	void SetUp() override {
		Variant::register_builtin_tables();
		line_enabled = print_line_enabled.load();
		error_enabled = print_error_enabled.load();
		verbose = verbose_printing_enabled.load();
		ready = printing_ready.exchange(true); // Past start-up: output reaches the handlers.
		// Both fields are filled before the record is added, since it may be called from that
		// moment on.
		handler.callback = on_print;
		handler.userdata = this;
		add_print_handler(&handler);
	}
	void TearDown() override {
		// The handler record is a member of the fixture, which is destroyed after the test.
		// Leaving it registered would let the next print call into a dead object.
		remove_print_handler(&handler);
		print_line_enabled = line_enabled;
		print_error_enabled = error_enabled;
		verbose_printing_enabled = verbose;
		printing_ready = ready;
	}
};

TEST_F(UtilityPrinting, JoinsAndRoutesEachFunction) {
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	call("print", { 1, "a", 2.5 });
	call("prints", { 1, 2, 3 });
	call("printt", { 1, 2, 3 });
	call("printerr", { "oops" });
	call("print_rich", { "[b]x[/b]" });
	call("printraw", { "r" });
	call("printraw", { "s" });
	call("print", {});
	// Both captures are ended before the first ASSERT. A failed ASSERT leaves the test at once,
	// and the output would otherwise stay redirected for the tests that follow.
	const std::string out = testing::internal::GetCapturedStdout();
	const std::string err = testing::internal::GetCapturedStderr();
	// Eight calls give six records: the two printraw calls go to stdout without passing the
	// handlers. The print without arguments still counts, as an empty line in records[5].
	ASSERT_EQ(records.size(), 6u);
	EXPECT_EQ(records[0].text, "1a2.5");
	EXPECT_EQ(records[1].text, "1 2 3");
	EXPECT_EQ(records[2].text, "1\t2\t3");
	EXPECT_EQ(records[3].text, "oops");
	EXPECT_TRUE(records[3].error);
	EXPECT_FALSE(records[0].error);
	EXPECT_EQ(records[4].text, "[b]x[/b]");
	EXPECT_TRUE(records[4].rich);
	EXPECT_EQ(records[5].text, "");
	EXPECT_NE(out.find("1a2.5\n"), std::string::npos);
	// The two printraw texts stand next to each other, which shows that no newline is added after
	// either.
	EXPECT_NE(out.find("rs"), std::string::npos);
	// The handler receives the markup as written, while stdout gets it translated: [b] becomes the
	// terminal code for bold.
	EXPECT_NE(out.find("\x1b[1m"), std::string::npos);
	EXPECT_NE(err.find("oops"), std::string::npos);
}

TEST_F(UtilityPrinting, VerboseAndDisabledPrinting) {
	testing::internal::CaptureStdout();
	verbose_printing_enabled = false;
	call("print_verbose", { "hidden" });
	verbose_printing_enabled = true;
	call("print_verbose", { "shown" });
	// Turning off line printing also silences print_verbose, although the verbose switch is on at
	// this point, and the handlers get nothing either. printraw ignores the switch.
	print_line_enabled = false;
	call("print", { "quiet" });
	call("print_verbose", { "quiet" });
	call("printraw", { "raw" });
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(records[0].text, "shown");
	EXPECT_EQ(out.find("hidden"), std::string::npos);
	EXPECT_EQ(out.find("quiet"), std::string::npos);
	EXPECT_NE(out.find("raw"), std::string::npos);
}

// ---- Random numbers (values of the PCG32 reference).

TEST_F(VariantUtilityRandom, SeededSequences) {
	const PackedInt64Array zero = call("rand_from_seed", { 0 }).result;
	EXPECT_EQ(zero[0], 881477183);
	EXPECT_EQ(zero[1], 0);
	const PackedInt64Array one = call("rand_from_seed", { 1 }).result;
	EXPECT_EQ(one[0], 1811587497);
	const PackedInt64Array minus = call("rand_from_seed", { -1 }).result;
	EXPECT_EQ(minus[0], 3188254867);
	EXPECT_EQ(minus[1], -1);

	// Seeding the shared generator with 0 makes its next draw equal to the draw of
	// rand_from_seed(0). Doing it twice shows that seeding starts the sequence afresh and does not
	// depend on earlier draws.
	call("seed", { 0 });
	EXPECT_EQ(int64_t(call("randi", {}).result), 881477183);
	call("seed", { 0 });
	EXPECT_EQ(int64_t(call("randi", {}).result), 881477183);
	EXPECT_EQ(int64_t(call("randi_range", { 5, 5 }).result), 5);
	for (int i = 0; i < 50; i++) {
		// The bounds may come in either order, and both ends belong to the range: 10 and 1 allow 1
		// to 10.
		const int64_t v = int64_t(call("randi_range", { 10, 1 }).result);
		EXPECT_GE(v, 1);
		EXPECT_LE(v, 10);
		const double f = double(call("randf", {}).result);
		EXPECT_GE(f, 0.0);
		// 1.0 itself is allowed. The draw is rounded to single precision before the division, so a
		// draw of 4294967295 becomes 4294967296 and divided by 2^32 gives exactly 1.
		EXPECT_LE(f, 1.0);
	}
	// The low 32 bits of 4294967296 are all zero, so with bounds cut to 32 bits the range is 0 to
	// 0 and the result is 0 each time.
	EXPECT_EQ(int64_t(call("randi_range", { 0, 4294967296 }).result), 0);
	EXPECT_EQ(double(call("randf_range", { 2.0, 2.0 }).result), 2.0);
	EXPECT_EQ(double(call("randfn", { 0.0, 0.0 }).result), 0.0);

	// After randomize the sequence is not known in advance, so only the range of a 32-bit unsigned
	// draw can be checked. Tests that compare exact draws must seed first, because the generator
	// is shared.
	call("randomize", {});
	const int64_t a = int64_t(call("randi", {}).result);
	EXPECT_GE(a, 0);
	EXPECT_LE(a, 4294967295);
}

// The draws against the PCG32 reference implementation (pcg-cpp), seeded with the same seed and
// stream.
TEST_F(VariantUtilityRandom, MatchesThePcg32Reference) {
	for (uint64_t s : { uint64_t(0), uint64_t(1), uint64_t(12345), uint64_t(0xDEADBEEFCAFEull), UINT64_MAX }) {
		pcg32 reference(s, RandomPCG::DEFAULT_INC);
		// The seed passes through a signed 64-bit integer and back. UINT64_MAX travels as -1 and
		// must come out with the same bits, as the second entry of the pair shows.
		const PackedInt64Array pair = call("rand_from_seed", { int64_t(s) }).result;
		EXPECT_EQ(uint64_t(pair[0]), uint64_t(reference())) << s;
		EXPECT_EQ(uint64_t(pair[1]), s);
		// A second generator is needed because the first has already given one draw; seed starts
		// from the beginning, so its counterpart must as well.
		pcg32 sequence(s, RandomPCG::DEFAULT_INC);
		call("seed", { int64_t(s) });
		for (int i = 0; i < 100; i++) {
			EXPECT_EQ(uint64_t(int64_t(call("randi", {}).result)), uint64_t(sequence())) << s << " draw " << i;
		}
	}
	// randf: the draw in single precision divided by 2^32.
	pcg32 reference(7, RandomPCG::DEFAULT_INC);
	call("seed", { 7 });
	for (int i = 0; i < 100; i++) {
		// The draw must become a float before the division. Dividing in double would keep low bits
		// that single precision rounds away, and the comparison is exact.
		const float expected = float(reference()) / 4294967296.0f;
		EXPECT_EQ(double(call("randf", {}).result), double(expected));
	}
}

// Draws from several threads at once are serialised: together they take exactly the first values
// of the seeded sequence, none lost or repeated.
TEST_F(VariantUtilityRandom, ConcurrentDrawsTakeTheSequenceOnce) {
	constexpr int THREADS = 4;
	constexpr int DRAWS = 3000;
	call("seed", { 99 });
	// One list per thread, all created before the threads start. Each thread appends to its own
	// list only, so the lists themselves need no lock and what is tested is the generator's.
	std::vector<std::vector<int64_t>> drawn(THREADS);
	std::vector<std::thread> threads;
	Variant::UtilityValidatedCallFunction randi = Variant::get_validated_utility_function("randi");
	for (int t = 0; t < THREADS; t++) {
		threads.emplace_back([&drawn, randi, t]() {
			for (int i = 0; i < DRAWS; i++) {
				Variant value;
				// With a count of 0 no pointer is read, so the argument list may be null.
				randi(&value, nullptr, 0);
				drawn[t].push_back(int64_t(value));
			}
		});
	}
	// The lists may be read only once all threads have finished; joining guarantees that their
	// writes are visible here.
	for (std::thread &thread : threads) {
		thread.join();
	}
	std::vector<int64_t> all;
	for (const std::vector<int64_t> &part : drawn) {
		all.insert(all.end(), part.begin(), part.end());
	}
	RandomPCG reference(99, RandomPCG::DEFAULT_INC);
	std::vector<int64_t> expected;
	for (int i = 0; i < THREADS * DRAWS; i++) {
		expected.push_back(int64_t(reference.rand()));
	}
	// Which thread gets which draw is up to the scheduler, so both lists of 12000 values are
	// sorted before comparing. A lost or repeated draw would still change the sorted list.
	std::sort(all.begin(), all.end());
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(all, expected);
}

// ---- Identity.

TEST_F(VariantUtilityIdentity, ObjectsIdsAndRids) {
	// A plain Object has no reference count: neither held nor found keeps it alive, and it lives
	// until the memdelete below.
	Object *object = memnew(Object);
	const int64_t id = int64_t(uint64_t(object->get_instance_id()));
	const Variant held = object;
	EXPECT_TRUE(bool(call("is_instance_valid", { held }).result));
	EXPECT_TRUE(bool(call("is_instance_id_valid", { id }).result));
	const Variant found = call("instance_from_id", { id }).result;
	EXPECT_EQ(found.operator Object *(), object);
	const Variant weak = call("weakref", { held }).result;
	// The Ref takes a share of the WeakRef, so that it can still be asked after the target has
	// been deleted.
	Ref<WeakRef> ref = Object::down_cast<WeakRef>(weak.operator Object *());
	ASSERT_TRUE(ref.is_valid());
	EXPECT_EQ(ref->get_ref().operator Object *(), object);
	// Copied while the object is alive. After the deletion both Variants must still count as the
	// same, although neither is valid any more.
	const Variant copy = held;
	memdelete(object);
	EXPECT_FALSE(bool(call("is_instance_valid", { held }).result));
	EXPECT_FALSE(bool(call("is_instance_id_valid", { id }).result));
	EXPECT_TRUE(bool(call("is_same", { held, copy }).result));
	// A freed id gives a Variant that still has the type OBJECT but holds a null pointer, while
	// the WeakRef below answers NIL. Code that tests the type alone would take the first for an
	// object.
	const Variant gone = call("instance_from_id", { id }).result;
	EXPECT_EQ(gone.get_type(), Variant::OBJECT);
	EXPECT_EQ(gone.operator Object *(), nullptr);
	EXPECT_EQ(ref->get_ref().get_type(), Variant::NIL);

	// NIL is accepted as a target and still gives an object, whereas the refusal table above shows
	// that 5 is refused.
	const Variant empty_weak = call("weakref", { Variant() }).result;
	EXPECT_EQ(empty_weak.get_type(), Variant::OBJECT);

	const int64_t first = int64_t(call("rid_allocate_id", {}).result);
	const int64_t second = int64_t(call("rid_allocate_id", {}).result);
	EXPECT_GT(second, first);
	EXPECT_GT(first, 0);

	// Equal contents are not enough for arrays: a and b have separate storage and are not the
	// same, while a Variant made from a shares its storage. Strings differ in this, since "ab" and
	// "ab" count as the same in the table above.
	Array a, b;
	a.push_back(1);
	b.push_back(1);
	EXPECT_FALSE(bool(call("is_same", { a, b }).result));
	EXPECT_TRUE(bool(call("is_same", { a, Variant(a) }).result));
	EXPECT_EQ(int64_t(call("hash", { "abc" }).result), int64_t(Variant("abc").hash()));
}

TEST_F(VariantUtilityIdentity, RefCountedTargetIsNotKeptAlive) {
	Ref<RefCounted> target;
	target.instantiate();
	const Variant weak = call("weakref", { Variant(target) }).result;
	Ref<WeakRef> ref = Object::down_cast<WeakRef>(weak.operator Object *());
	ASSERT_TRUE(ref.is_valid());
	// The one reference is target itself. The temporary Variant passed to weakref is gone by now,
	// and the WeakRef holds none of its own.
	EXPECT_EQ(target->get_reference_count(), 1);
	EXPECT_EQ(ref->get_ref().operator Object *(), target.ptr());
	const int64_t id = int64_t(uint64_t(target->get_instance_id()));
	const Variant again = call("instance_from_id", { id }).result;
	EXPECT_EQ(target->get_reference_count(), 2); // The Variant holds a reference of its own.
	// Gives up the first of the two references. The one in again remains, so the object must still
	// be there, which shows that a Variant from instance_from_id keeps a counted object alive,
	// unlike the plain Object in the test above.
	target = Ref<RefCounted>();
	EXPECT_EQ(again.operator Object *() != nullptr, true);
}

} // namespace
