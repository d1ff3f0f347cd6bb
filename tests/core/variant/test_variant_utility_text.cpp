// The utility functions of the text value form, var_to_str and str_to_var, through the call,
// validated and pointer forms: compatible-mode text, round trips, and failed reads giving null.

#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// The built-in tables are registered once before the first test and removed after the last, so
// every lookup by name in these tests happens while they are in place.
class VariantUtilityText : public testing::Test {
protected:
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }
};

// Calls a one-argument utility function by name through the general call form. The result starts
// as the text "untouched", so a function that writes nothing can't be mistaken for one that gives
// null.
Variant call(const char *p_name, const Variant &p_arg, Callable::CallError *r_error = nullptr) {
	const Variant *args[1] = { &p_arg };
	Variant result = "untouched";
	Callable::CallError error;
	Variant::call_utility_function(StringName(p_name), &result, args, 1, error);
	if (r_error) {
		*r_error = error;
	}
	return result;
}

} // namespace

TEST_F(VariantUtilityText, VarToStrWritesTheCompatibleForm) {
	Callable::CallError error;
	// Negative infinity and byte arrays are the two cases where the compatible form differs from
	// the normal one, which would give -inf and base64 text.
	EXPECT_EQ(text(call("var_to_str", Variant(-std::numeric_limits<double>::infinity()), &error)), "inf_neg");
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(text(call("var_to_str", Variant(PackedByteArray({ 1, 2, 3 })))), "PackedByteArray(1, 2, 3)");
	EXPECT_EQ(text(call("var_to_str", Variant("a \"b\""))), "\"a \\\"b\\\"\"");
	EXPECT_EQ(text(call("var_to_str", Variant(Vector2(1, 2.5)))), "Vector2(1, 2.5)");
	EXPECT_EQ(Variant::get_utility_function_return_type("var_to_str"), Variant::STRING);
	EXPECT_EQ(Variant::get_utility_function_argument_type("str_to_var", 0), Variant::STRING);
}

TEST_F(VariantUtilityText, StrToVarReadsBackWhatVarToStrWrote) {
	Dictionary d;
	// The nested array mixes an int, a float and a StringName, and the dictionary has a text key
	// and an int key, so each must keep its own kind through the text.
	d["k"] = Array({ 1, 2.5, StringName("n") });
	d[3] = PackedVector3Array({ Vector3(1, 2, 3) });
	for (const Variant &value : { Variant(), Variant(Vector2(1, 2)), Variant(d), Variant(PackedByteArray({ 0, 255 })), Variant(1.0 / 3.0), Variant(int64_t(-7)) }) {
		const Variant written = call("var_to_str", value);
		// The trace shows the written text when a value doesn't come back equal.
		SCOPED_TRACE(text(written));
		EXPECT_EQ(call("str_to_var", written), value);
	}
}

TEST_F(VariantUtilityText, FailedReadsGiveNullSilently) {
	ErrorCapture capture;
	Callable::CallError error;
	// A text that can't be read is not a call error: the call reports CALL_OK and the null result
	// is the only sign. The three texts are empty, short of a component, and missing the closing
	// bracket.
	EXPECT_EQ(call("str_to_var", Variant(""), &error), Variant());
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(call("str_to_var", Variant("Vector2(1)")), Variant());
	EXPECT_EQ(call("str_to_var", Variant("[1, 2")), Variant());
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(VariantUtilityText, PointerAndValidatedForms) {
	Variant::UtilityPtrCallFunction to_str = Variant::get_ptr_utility_function("var_to_str");
	Variant::UtilityPtrCallFunction to_var = Variant::get_ptr_utility_function("str_to_var");
	ASSERT_NE(to_str, nullptr);
	ASSERT_NE(to_var, nullptr);
	const Variant value = Color(1, 0, 0, 1);
	String written;
	// The pointer form takes addresses of the parameter types themselves: a Variant for
	// var_to_str, but a plain String for str_to_var, which is why written can be passed on without
	// wrapping it.
	const void *args[1] = { &value };
	to_str(&written, args, 1);
	EXPECT_EQ(std::string(written.utf8().get_data()), "Color(1, 0, 0, 1)");
	Variant back;
	const void *text_args[1] = { &written };
	to_var(&back, text_args, 1);
	EXPECT_EQ(back, value);

	Variant::UtilityValidatedCallFunction validated = Variant::get_validated_utility_function("str_to_var");
	ASSERT_NE(validated, nullptr);
	// The validated form takes Variants for both the arguments and the result, so the text is
	// wrapped here.
	const Variant source = "[1]";
	const Variant *vargs[1] = { &source };
	Variant result;
	validated(&result, vargs, 1);
	EXPECT_EQ(result, Variant(Array({ 1 })));
}
