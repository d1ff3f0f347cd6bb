// Arithmetic operator cells: numbers, vectors, colours, quaternions and the transform products
// against a table computed outside the engine (tools/gen_variant_op_cases.py, numpy float32 step
// by step), bit for bit in all three forms; the division and modulo failures; the fixed results of
// the cases that would trap; concatenation of strings, arrays and packed arrays.

#include "core/variant/array.h"
#include "core/variant/variant.h"
#include "tests/core/variant/variant_test_support.h"
#include "tests/object_test_support.h"
#include "tests/variant_op_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using V = Variant;
using namespace variant_op_test;

// Shared setup for the tests below. The operator tables are registered after the base class setup
// and again before each test, so registration has to tolerate being called repeatedly in one
// process.
class VariantOperatorArithmeticTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_operator_tables();
	}
};

// One row of the generated table. It is an aggregate without a constructor, so a row written as a
// plain brace list fills the fields by position, and reordering them would swap operands and
// results without a compile error where the types agree.
struct ExpectedCase {
	V::Operator op;
	Variant left;
	Variant right;
	Variant expected;
};

// The preprocessor splices the generated rows straight into the initializer list. Building them in
// a function rather than in a global means the Variants are created after SetUp has run and
// destroyed when the test body ends.
std::vector<ExpectedCase> expected_cases() {
	return {
#include "tests/core/variant/variant_op_expected.inc"
	};
}

TEST_F(VariantOperatorArithmeticTest, GeneratedTableInAllThreeForms) {
	const std::vector<ExpectedCase> cases = expected_cases();
	// Guards against a table that is empty or cut short: with no rows the loop below would check
	// nothing and the test would still pass.
	ASSERT_GT(cases.size(), 200u);
	for (const ExpectedCase &c : cases) {
		// Built before the forms run, so each expectation below can name the row that failed. A
		// unary operator shows its unused right operand here as well.
		const std::string what = describe(c.left) + " " + Variant::get_operator_name(c.op).utf8().get_data() + " " + describe(c.right);
		const ThreeForms forms = run_three_forms(c.op, c.left, c.right);
		// The flag belongs to the evaluate form. The validated and pointer forms take just two
		// operands and a result, so their values are the sole evidence of what they did.
		EXPECT_TRUE(forms.valid) << what;
		EXPECT_TRUE(same_value(forms.by_evaluate, c.expected)) << what << ": got " << describe(forms.by_evaluate) << ", want " << describe(c.expected);
		EXPECT_TRUE(same_value(forms.by_validated, c.expected)) << what << " (validated): got " << describe(forms.by_validated);
		EXPECT_TRUE(same_value(forms.by_pointer, c.expected)) << what << " (pointer): got " << describe(forms.by_pointer);
	}
}

TEST_F(VariantOperatorArithmeticTest, ZeroDivisorsFailInTheEvaluateForm) {
	struct Case {
		V::Operator op;
		Variant a, b;
		const char *text;
	};
	// A single zero component is enough to fail the whole operation, as in (1, 2, 3) / (1, 0, 1).
	// An integer vector also rejects a float divisor of 0.0 or -0.0, although its quotient by a
	// float is a float vector.
	const Case cases[] = {
		{ V::OP_DIVIDE, Variant(5), Variant(0), "Division by zero error" },
		{ V::OP_DIVIDE, Variant(Vector2i(1, 1)), Variant(0), "Division by zero error" },
		{ V::OP_DIVIDE, Variant(Vector2i(1, 1)), Variant(0.0), "Division by zero error" },
		{ V::OP_DIVIDE, Variant(Vector2i(1, 1)), Variant(-0.0), "Division by zero error" },
		{ V::OP_DIVIDE, Variant(Vector3i(1, 2, 3)), Variant(Vector3i(1, 0, 1)), "Division by zero error" },
		{ V::OP_DIVIDE, Variant(Vector4i(1, 2, 3, 4)), Variant(Vector4i(1, 1, 1, 0)), "Division by zero error" },
		{ V::OP_MODULE, Variant(5), Variant(0), "Modulo by zero error" },
		{ V::OP_MODULE, Variant(Vector3i(1, 2, 3)), Variant(Vector3i(1, 0, 1)), "Modulo by zero error" },
		{ V::OP_MODULE, Variant(Vector2i(1, 2)), Variant(0), "Modulo by zero error" },
	};
	for (const Case &c : cases) {
		// Starts as true, so the check below passes only if evaluate itself writes false.
		bool valid = true;
		// Starts as an Array, so the failure has to replace a value that owns memory with a text
		// of another type.
		Variant result(Array{ Variant(1) });
		Variant::evaluate(c.op, c.a, c.b, result, valid);
		EXPECT_FALSE(valid) << describe(c.a) << " / " << describe(c.b);
		// Checked before the conversion in the next line, because String(result) could turn a
		// value of another type into text and hide the wrong type.
		ASSERT_EQ(result.get_type(), V::STRING);
		EXPECT_EQ(String(result), String(c.text));
	}
}

TEST_F(VariantOperatorArithmeticTest, FloatDivisorsNeverFailAndNaNPassesTheIntegerVectorTest) {
	// NaN compares unequal to 0, so it gets past the zero test that stops 0.0 and -0.0. The
	// division then runs in floating point, and 7 / NaN gives NaN in x.
	const ThreeForms nan_divisor = run_three_forms(V::OP_DIVIDE, Variant(Vector2i(7, 8)), Variant(std::nan("")));
	EXPECT_TRUE(nan_divisor.valid);
	ASSERT_EQ(nan_divisor.by_evaluate.get_type(), V::VECTOR2);
	EXPECT_TRUE(std::isnan(Vector2(nan_divisor.by_evaluate).x));
	bool valid = false;
	Variant result;
	// With a float on the left, the int 0 on the right is an ordinary float divisor: 0.0 / 0 gives
	// NaN with a valid flag instead of the division error that 5 / 0 gives.
	Variant::evaluate(V::OP_DIVIDE, Variant(0.0), Variant(0), result, valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(std::isnan(double(result)));
	// A negative base with a fractional exponent has no real result, so the power is NaN. The
	// operator treats this as a value and not as a failure.
	Variant::evaluate(V::OP_POWER, Variant(-8.0), Variant(1.0 / 3.0), result, valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(std::isnan(double(result)));
}

// The cases that would trap on the machine have fixed results in every form: a zero divisor in the
// forms that do not test it gives 0 (per component), an int whose low 32 bits are 0 divides an
// integer vector into zeros, the smallest value by -1 wraps to itself with remainder 0.
TEST_F(VariantOperatorArithmeticTest, CasesThatWouldTrapHaveFixedResults) {
	struct Case {
		V::Operator op;
		Variant a, b, expected;
	};
	// Traced per component: (3, 4) / (0, 2) gives 0 for the zero divisor and 4 / 2 = 2, while (3,
	// 4, 5) % (2, 0, 2) gives 1, 0 and 1. A zero component leaves its neighbours' results intact.
	const Case untested[] = {
		{ V::OP_DIVIDE, Variant(5), Variant(0), Variant(0) },
		{ V::OP_MODULE, Variant(5), Variant(0), Variant(0) },
		{ V::OP_DIVIDE, Variant(Vector2i(3, 4)), Variant(Vector2i(0, 2)), Variant(Vector2i(0, 2)) },
		{ V::OP_MODULE, Variant(Vector3i(3, 4, 5)), Variant(Vector3i(2, 0, 2)), Variant(Vector3i(1, 0, 1)) },
		{ V::OP_DIVIDE, Variant(Vector4i(3, 4, 5, 6)), Variant(0), Variant(Vector4i()) },
	};
	for (const Case &c : untested) {
		// The evaluate form rejects zero divisors, as the test above shows, so its result is left
		// out of the comparison and only the two forms without a failure flag are checked.
		const ThreeForms forms = run_three_forms(c.op, c.a, c.b);
		EXPECT_TRUE(same_value(forms.by_validated, c.expected)) << describe(c.a) << " op " << c.op << " " << describe(c.b) << ": " << describe(forms.by_validated);
		EXPECT_TRUE(same_value(forms.by_pointer, c.expected)) << describe(forms.by_pointer);
	}
	// An int that is not 0 but has 32 zero low bits passes the evaluate form's test.
	const int64_t two_to_32 = int64_t(1) << 32;
	// The modulo is what proves the narrowing to 32 bits: in 64 bits 7 % 4294967296 would be 7,
	// whereas the expected remainder is 0. The quotient alone would be 0 at either width.
	for (V::Operator op : { V::OP_DIVIDE, V::OP_MODULE }) {
		const ThreeForms forms = run_three_forms(op, Variant(Vector2i(7, -7)), Variant(two_to_32));
		EXPECT_TRUE(forms.valid);
		EXPECT_TRUE(same_value(forms.by_evaluate, Variant(Vector2i()))) << describe(forms.by_evaluate);
		EXPECT_TRUE(same_value(forms.by_validated, Variant(Vector2i())));
		EXPECT_TRUE(same_value(forms.by_pointer, Variant(Vector2i())));
	}
	// The validated form of VectorNi / VectorNi turns a result of another type into the vector.
	Variant held(String("previous"));
	// Operands need names here because the validated evaluator takes their addresses. The quotient
	// is 8 / 2 = 4 and 9 / 3 = 3, written over the String in held.
	const Variant dividend(Vector2i(8, 9));
	const Variant divisor(Vector2i(2, 3));
	Variant::get_validated_operator_evaluator(V::OP_DIVIDE, V::VECTOR2I, V::VECTOR2I)(&dividend, &divisor, &held);
	EXPECT_TRUE(same_value(held, Variant(Vector2i(4, 3))));
}

TEST_F(VariantOperatorArithmeticTest, NegatedFloatFlipsOnlyTheSign) {
	// A NaN with payload bits shows whether negation touches more than the sign. An ordinary
	// number could not tell a sign flip from a subtraction that happens to give the same value.
	const double payload_nan = std::nan("0x1234");
	const ThreeForms forms = run_three_forms(V::OP_NEGATE, Variant(payload_nan), Variant());
	const double negated = double(forms.by_evaluate);
	EXPECT_TRUE(std::isnan(negated));
	EXPECT_TRUE(std::signbit(negated));
	uint64_t in_bits, out_bits;
	// NaN is unequal even to itself, so the values are compared as integers. Copying the bytes
	// reads the representation without breaking the aliasing rules, and the XOR must leave bit 63
	// alone.
	std::memcpy(&in_bits, &payload_nan, 8);
	std::memcpy(&out_bits, &negated, 8);
	EXPECT_EQ(in_bits ^ out_bits, uint64_t(1) << 63);
}

// ---- Concatenation.

TEST_F(VariantOperatorArithmeticTest, StringsJoinIntoAString) {
	struct Case {
		Variant a, b;
		const char *expected;
	};
	// The result is a String for each mix of String and StringName, including two StringNames. An
	// empty StringName contributes no characters.
	const Case cases[] = {
		{ Variant("abc"), Variant("def"), "abcdef" },
		{ Variant(""), Variant(""), "" },
		{ Variant(StringName("abc")), Variant("def"), "abcdef" },
		{ Variant("abc"), Variant(StringName("def")), "abcdef" },
		{ Variant(StringName("ab")), Variant(StringName("cd")), "abcd" },
		{ Variant(StringName()), Variant("x"), "x" },
	};
	for (const Case &c : cases) {
		const ThreeForms forms = run_three_forms(V::OP_ADD, c.a, c.b);
		// The type is tested before the conversions below, since String() also accepts a
		// StringName and would hide a result of the wrong type.
		ASSERT_EQ(forms.by_evaluate.get_type(), V::STRING);
		EXPECT_EQ(String(forms.by_evaluate), String(c.expected));
		EXPECT_EQ(String(forms.by_validated), String(c.expected));
		EXPECT_EQ(String(forms.by_pointer), String(c.expected));
	}
}

TEST_F(VariantOperatorArithmeticTest, ArraysJoinIntoANewWritableArray) {
	const Array inner{ Variant("x") };
	const Array left{ Variant(1), Variant(inner) };
	const Array right{ Variant(3) };
	bool valid = false;
	Variant result;
	Variant::evaluate(V::OP_ADD, Variant(left), Variant(right), result, valid);
	ASSERT_TRUE(valid);
	Array joined = result;
	// Must stop the test on failure, because the lines below index elements 0 to 2.
	ASSERT_EQ(joined.size(), 3);
	EXPECT_EQ(int64_t(joined[0]), 1);
	EXPECT_EQ(int64_t(joined[2]), 3);
	// Appending to the result shows that it has its own element storage: left stays at 2 elements
	// and right at 1.
	joined.push_back(Variant(4));
	EXPECT_EQ(left.size(), 2);
	EXPECT_EQ(right.size(), 1);
	// A nested Array is shared, not copied.
	Array nested = joined[1];
	// Goes through the handle taken out of the joined array, yet inner grows from 1 to 2 elements,
	// because both refer to the same Array.
	nested.push_back(Variant("y"));
	EXPECT_EQ(inner.size(), 2);

	// Typing: kept only when both share it; a read-only operand gives a writable result.
	Array ints_a;
	ints_a.set_typed(V::INT, StringName(), Variant());
	ints_a.push_back(Variant(1));
	Array ints_b;
	ints_b.set_typed(V::INT, StringName(), Variant());
	Array floats;
	floats.set_typed(V::FLOAT, StringName(), Variant());
	const Array untyped{ Variant(2) };
	struct TypingCase {
		Array a, b;
		bool typed;
	};
	// The decision rests on the declared types, not on the contents: ints_b and floats are empty.
	// A single untyped operand, on either side, is enough to make the result untyped, and so are
	// two different element types.
	const TypingCase typing[] = {
		{ ints_a, ints_b, true },
		{ ints_a, untyped, false },
		{ untyped, ints_a, false },
		{ ints_a, floats, false },
	};
	for (const TypingCase &t : typing) {
		const ThreeForms forms = run_three_forms(V::OP_ADD, Variant(t.a), Variant(t.b));
		for (const Variant *v : { &forms.by_evaluate, &forms.by_validated, &forms.by_pointer }) {
			const Array a = *v;
			EXPECT_EQ(a.is_typed(), t.typed);
			if (t.typed) {
				EXPECT_EQ(a.get_typed_builtin(), uint32_t(V::INT));
			}
		}
	}
	Array read_only{ Variant(1) };
	read_only.make_read_only();
	Variant::evaluate(V::OP_ADD, Variant(read_only), Variant(Array{ Variant(2) }), result, valid);
	EXPECT_FALSE(Array(result).is_read_only());
}

TEST_F(VariantOperatorArithmeticTest, PackedArraysJoinWithoutTouchingTheOperands) {
	const ThreeForms bytes = run_three_forms(V::OP_ADD, Variant(packed<uint8_t>({ 1, 2 })), Variant(packed<uint8_t>({ 3 })));
	// Each form is checked separately because each has its own way of producing the result.
	for (const Variant *v : { &bytes.by_evaluate, &bytes.by_validated, &bytes.by_pointer }) {
		EXPECT_TRUE(same_value(*v, Variant(packed<uint8_t>({ 1, 2, 3 })))) << describe(*v);
	}
	const ThreeForms strings = run_three_forms(V::OP_ADD, Variant(packed<String>({ String("a") })), Variant(packed<String>({ String("b"), String("c") })));
	EXPECT_TRUE(same_value(strings.by_evaluate, Variant(packed<String>({ String("a"), String("b"), String("c") }))));

	// An empty right operand keeps the left's content; changing the result later leaves the left alone.
	const PackedInt32Array left = packed<int32_t>({ 5, 6 });
	bool valid = false;
	Variant result;
	Variant::evaluate(V::OP_ADD, Variant(left), Variant(PackedInt32Array()), result, valid);
	PackedInt32Array joined = result;
	EXPECT_EQ(joined, left);
	// Writing to the joined array must detach it from left if the two share storage, which an
	// empty right operand makes an obvious shortcut.
	joined.set(0, 9);
	EXPECT_EQ(left[0], 5);

	// The evaluate form gives the result a new holder: another Variant sharing the old one keeps it.
	Variant target(packed<int32_t>({ 7 }));
	const Variant sharer = target;
	Variant::evaluate(V::OP_ADD, Variant(left), Variant(left), target, valid);
	EXPECT_TRUE(same_value(sharer, Variant(packed<int32_t>({ 7 }))));
	EXPECT_TRUE(same_value(target, Variant(packed<int32_t>({ 5, 6, 5, 6 }))));
}

TEST_F(VariantOperatorArithmeticTest, TransformedPointArraysAreNewArrays) {
	// The identity axes with origin (10, 0), so applying it adds 10 to x: (1, 2) becomes (11, 2)
	// and (-1, 0) becomes (9, 0).
	const Transform2D shift = make_transform2d(1, 0, 0, 1, 10, 0);
	const PackedVector2Array points = packed<Vector2>({ Vector2(1, 2), Vector2(-1, 0) });
	const ThreeForms applied = run_three_forms(V::OP_MULTIPLY, Variant(shift), Variant(points));
	EXPECT_TRUE(same_value(applied.by_evaluate, Variant(packed<Vector2>({ Vector2(11, 2), Vector2(9, 0) }))));
	EXPECT_TRUE(same_value(applied.by_pointer, applied.by_evaluate));
	// With the points on the left the inverse transform applies, so 10 is subtracted from x
	// instead: (1, 2) becomes (-9, 2) and (-1, 0) becomes (-11, 0).
	const ThreeForms inverse = run_three_forms(V::OP_MULTIPLY, Variant(points), Variant(shift));
	EXPECT_TRUE(same_value(inverse.by_validated, Variant(packed<Vector2>({ Vector2(-9, 2), Vector2(-11, 0) }))));
	EXPECT_EQ(points[0], Vector2(1, 2));

	const Transform3D up(Basis(), Vector3(0, 5, 0));
	// An empty array has no element to transform, and the result must still be an empty array of
	// the same packed type.
	const ThreeForms empty = run_three_forms(V::OP_MULTIPLY, Variant(up), Variant(PackedVector3Array()));
	EXPECT_TRUE(same_value(empty.by_evaluate, Variant(PackedVector3Array())));
	// The same inverse rule in three dimensions: taking the origin (0, 5, 0) away from (1, 6, 0)
	// leaves (1, 1, 0).
	const ThreeForms moved = run_three_forms(V::OP_MULTIPLY, Variant(packed<Vector3>({ Vector3(1, 6, 0) })), Variant(up));
	EXPECT_TRUE(same_value(moved.by_evaluate, Variant(packed<Vector3>({ Vector3(1, 1, 0) }))));
}

TEST_F(VariantOperatorArithmeticTest, TransformsComposeRightFirst) {
	const Transform3D translate(Basis(), Vector3(1, 0, 0));
	// A quarter turn about z that takes the x axis to the y axis. Together with the shift along x
	// it gives a different point for each order of composition.
	const Transform3D rotate(make_basis(0, -1, 0, 1, 0, 0, 0, 0, 1), Vector3());
	bool valid = false;
	Variant composed;
	// The right factor acts first: (1, 0, 0) turns into (0, 1, 0), and the shift then makes it (1,
	// 1, 0).
	Variant::evaluate(V::OP_MULTIPLY, Variant(translate), Variant(rotate), composed, valid);
	Variant point;
	Variant::evaluate(V::OP_MULTIPLY, composed, Variant(Vector3(1, 0, 0)), point, valid);
	EXPECT_TRUE(same_value(point, Variant(Vector3(1, 1, 0)))) << describe(point);
	// In the swapped order the shift acts first: (1, 0, 0) moves to (2, 0, 0), and the turn takes
	// that to (0, 2, 0).
	Variant::evaluate(V::OP_MULTIPLY, Variant(rotate), Variant(translate), composed, valid);
	Variant::evaluate(V::OP_MULTIPLY, composed, Variant(Vector3(1, 0, 0)), point, valid);
	EXPECT_TRUE(same_value(point, Variant(Vector3(0, 2, 0)))) << describe(point);
}

} // namespace
