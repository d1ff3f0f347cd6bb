// Tests of the preprocessor's condition evaluator: its integer, boolean and operator tokens, the
// refused characters and floats with their messages, names left for the evaluation to refuse, and
// text after a complete condition, which is reported.
#include "servers/rendering/shader_expression.h"

#include "tests/servers/rendering/shader_preprocessor_test_support.h"

namespace shader_expression_test {

using shader_preprocessor_test_support::PreprocessorFixture;
using shader_preprocessor_test_support::to_std;

class ShaderExpressionTest : public PreprocessorFixture {
protected:
	// Parses and runs p_text; r_error receives the parse error (empty when it parsed).
	static Variant evaluate(const char *p_text, std::string &r_error) {
		Ref<ShaderExpression> expression;
		expression.instantiate();
		if (expression->parse(String(p_text)) != OK) {
			r_error = to_std(expression->get_error_text());
			return Variant();
		}
		r_error.clear();
		return expression->execute(Array(), nullptr, false, false);
	}
};

TEST_F(ShaderExpressionTest, ValuesOfConditions) {
	const struct {
		const char *text;
		int64_t value; // booleans as 0 and 1
	} cases[] = {
		{ "1 + 2 * 3 == 7", 1 },
		{ "0x10 == 16", 1 },
		{ "0b101 == 5", 1 },
		{ "0X1F == 31", 1 },
		{ "0x1e", 30 },
		{ "0B11", 3 },
		{ "true && !false", 1 },
		{ "5 & 3 == 1", 1 },
		{ "3 ^ 1", 2 },
		{ "6 | 1", 7 },
		{ "1 << 4 >> 2", 4 },
		{ "7 % 4 - 1", 2 },
		{ "(1 || 0) && 2 >= 2 && 1 <= 0 == false", 1 },
		{ "2 != 2", 0 },
		{ "10 / 3", 3 },
		{ "\t 1 < 2 ", 1 },
	};
	for (const auto &c : cases) {
		std::string error;
		const Variant value = evaluate(c.text, error);
		ASSERT_EQ(error, "") << c.text;
		ASSERT_TRUE(value.get_type() == Variant::INT || value.get_type() == Variant::BOOL) << c.text;
		EXPECT_EQ(value.get_type() == Variant::BOOL ? int64_t(bool(value)) : int64_t(value), c.value) << c.text;
	}
}

TEST_F(ShaderExpressionTest, RefusedTexts) {
	const struct {
		const char *text;
		const char *error;
	} cases[] = {
		{ "1.5", "Floating-point number operations are not supported by the shader preprocessor." },
		{ "1e3", "Floating-point number operations are not supported by the shader preprocessor." },
		{ "2.0 > 1", "Floating-point number operations are not supported by the shader preprocessor." },
		{ ".5", "Unexpected character." },
		{ "1 = 1", "Expected '='." },
		{ "A, B", "Unexpected character." },
		{ "\"a\"", "Unexpected character." },
		{ "'a'", "Unexpected character." },
		{ "$x", "Unexpected character." },
		{ "[1]", "Unexpected character." },
		{ "{}", "Unexpected character." },
		{ "a:b", "Unexpected character." },
		{ "1 #", "Unexpected character." },
		{ "", "Expected expression." },
		// Text after a complete condition is reported, not ignored.
		{ "1 2", "Unexpected text after the condition." },
		{ "0 1", "Unexpected text after the condition." },
		{ "(1) (2)", "Unexpected text after the condition." },
	};
	for (const auto &c : cases) {
		std::string error;
		evaluate(c.text, error);
		EXPECT_EQ(error, c.error) << c.text;
	}
}

TEST_F(ShaderExpressionTest, NamesAreLeftToTheEvaluation) {
	// Type names, built-in function names, "self", "null" and "in" are plain names: they parse,
	// and with no base object their evaluation gives nothing.
	for (const char *text : { "UNDEFINED_NAME", "foo(1)", "self", "null", "int", "in", "sin(1)" }) {
		std::string error;
		const Variant value = evaluate(text, error);
		EXPECT_EQ(error, "") << text;
		EXPECT_EQ(value.get_type(), Variant::NIL) << text;
	}
}

TEST_F(ShaderExpressionTest, TrailingTextFailsTheDirective) {
	const shader_preprocessor_test_support::PreprocessorRun r = run("#if 1 2\nx\n#endif");
	EXPECT_EQ(r.err, FAILED);
	EXPECT_EQ(r.error, "Unexpected text after the condition.");
	// An empty expansion has no expression.
	EXPECT_EQ(run("#define FOO\n#if FOO\n#endif").error, "Expected expression.");
}

} // namespace shader_expression_test
