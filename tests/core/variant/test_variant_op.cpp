// Operator tables: the dispatch and look-up entry points with their range errors, the registered
// comparison cells, the meaning of equality and ordering pair by pair, and agreement of the
// evaluate, validated and pointer forms of every comparison cell.

#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"
#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace {

using V = Variant;

// Fixture for all the operator tests. GoogleTest builds a fresh fixture for each test, so in a run
// of several tests SetUp fills the operator tables again and again, and register_operator_tables
// has to accept repeated calls.
class VariantOperatorTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_operator_tables();
	}
};

// Evaluates and expects a valid bool.
bool eval_bool(Variant::Operator p_op, const Variant &p_a, const Variant &p_b) {
	// The flag starts false and the result starts as nil, so the two expectations hold only if
	// evaluate itself wrote both. They are non-fatal: after a failure the helper still returns a
	// bool and the calling test goes on.
	bool valid = false;
	Variant result;
	Variant::evaluate(p_op, p_a, p_b, result, valid);
	EXPECT_TRUE(valid) << "op " << int(p_op) << " types " << int(p_a.get_type()) << ", " << int(p_b.get_type());
	EXPECT_EQ(result.get_type(), Variant::BOOL);
	return bool(result);
}

// True only when evaluate both clears the flag and turns the result into nil. The flag starts true
// and the result starts as a string, so an evaluate that returned early without touching either
// would give false here.
bool is_invalid(Variant::Operator p_op, const Variant &p_a, const Variant &p_b) {
	bool valid = true;
	Variant result(String("previous"));
	Variant::evaluate(p_op, p_a, p_b, result, valid);
	return !valid && result.get_type() == Variant::NIL;
}

// ---- Dispatch and look-ups.

TEST_F(VariantOperatorTest, OperatorNames) {
	EXPECT_EQ(Variant::get_operator_name(V::OP_EQUAL), String("=="));
	EXPECT_EQ(Variant::get_operator_name(V::OP_NEGATE), String("unary-"));
	EXPECT_EQ(Variant::get_operator_name(V::OP_POWER), String("**"));
	EXPECT_EQ(Variant::get_operator_name(V::OP_IN), String("in"));
	// Capturing starts only after the valid look-ups, so the single expected error belongs to the
	// OP_MAX call. OP_MAX is the first value past the end, which checks that the upper bound is
	// exclusive.
	ErrorCapture capture;
	EXPECT_TRUE(Variant::get_operator_name(V::OP_MAX).is_empty());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Variant::get_operator_name");
	EXPECT_NE(capture.errors[0].error.find("p_op"), std::string::npos);
	EXPECT_NE(capture.errors[0].error.find("OP_MAX"), std::string::npos);
	// The bound is spelled without its class in this message, while the message of
	// Variant::evaluate, checked in the next test, spells it "Variant::OP_MAX". Both spellings are
	// pinned, so changing how either check is written breaks a test.
	EXPECT_EQ(capture.errors[0].error.find("Variant::OP_MAX"), std::string::npos);
}

// An operator outside the range is treated differently from a valid operator with no cell for its
// types. Here evaluate reports an error and returns with the result still 7 and the flag still
// true, so a caller can't learn of the failure from the flag. A missing cell instead clears the
// flag and sets the result to nil.
TEST_F(VariantOperatorTest, OutOfRangeOperatorLeavesResultAndFlag) {
	for (int op : { 25, -1, 31 }) {
		// A new capture for each value keeps the count at exactly one error per call.
		ErrorCapture capture;
		Variant result(7);
		bool valid = true;
		Variant::evaluate(Variant::Operator(op), Variant(1), Variant(1), result, valid);
		EXPECT_TRUE(valid);
		EXPECT_EQ(result.get_type(), Variant::INT);
		EXPECT_EQ(int64_t(result), 7);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Variant::evaluate");
		EXPECT_NE(capture.errors[0].error.find("p_op"), std::string::npos);
		EXPECT_NE(capture.errors[0].error.find("Variant::OP_MAX"), std::string::npos);
	}
}

// Each row has one index out of range and the other two valid, so the error must name that index.
// All three look-ups answer with their empty value, which is NIL for the return type and null for
// the two function pointers, and each reports one error under its own name.
TEST_F(VariantOperatorTest, LookupsCheckTheirIndices) {
	struct Case {
		int op, a, b;
		const char *index_name;
	};
	const Case cases[] = {
		{ 25, V::INT, V::INT, "p_operator" },
		{ -1, V::INT, V::INT, "p_operator" },
		{ V::OP_EQUAL, 39, V::INT, "p_type_a" },
		{ V::OP_EQUAL, V::INT, -3, "p_type_b" },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		EXPECT_EQ(Variant::get_operator_return_type(V::Operator(c.op), V::Type(c.a), V::Type(c.b)), V::NIL);
		EXPECT_EQ(Variant::get_validated_operator_evaluator(V::Operator(c.op), V::Type(c.a), V::Type(c.b)), nullptr);
		EXPECT_EQ(Variant::get_ptr_operator_evaluator(V::Operator(c.op), V::Type(c.a), V::Type(c.b)), nullptr);
		// This one is fatal because the next lines index the first three errors, which would read
		// past the end if fewer were captured. The errors lie in the order of the three calls
		// above.
		ASSERT_EQ(capture.errors.size(), 3u);
		EXPECT_EQ(capture.errors[0].function, "Variant::get_operator_return_type");
		EXPECT_EQ(capture.errors[1].function, "Variant::get_validated_operator_evaluator");
		EXPECT_EQ(capture.errors[2].function, "Variant::get_ptr_operator_evaluator");
		for (const CapturedError &e : capture.errors) {
			EXPECT_NE(e.error.find(c.index_name), std::string::npos) << e.error;
		}
	}
}

// Operator and types are all in range here, but no function is registered for the combination. The
// result held a string before the call and must be nil after it, so no stale value is left for the
// caller.
TEST_F(VariantOperatorTest, MissingCellIsInvalidAndReleasesTheResult) {
	String text("held");
	bool valid = true;
	Variant result(text);
	Variant::evaluate(V::OP_LESS_EQUAL, Variant(true), Variant(true), result, valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(result.get_type(), Variant::NIL);
	// Equality does not convert between these types: an int and a string, a float vector and an
	// int vector, or a string and a node path are invalid operands, not unequal ones.
	EXPECT_TRUE(is_invalid(V::OP_EQUAL, Variant(1), Variant("1")));
	EXPECT_TRUE(is_invalid(V::OP_EQUAL, Variant(Vector2()), Variant(Vector2i())));
	EXPECT_TRUE(is_invalid(V::OP_EQUAL, Variant(String("a")), Variant(NodePath("a"))));
	EXPECT_TRUE(is_invalid(V::OP_LESS, Variant(Color()), Variant(Color())));
	EXPECT_TRUE(is_invalid(V::OP_LESS, Variant(), Variant()));
	// A null object pointer still makes a Variant of type OBJECT. Were it nil, this pair would
	// fall in the nil row, which has a cell for every type, and the evaluation would be valid.
	EXPECT_TRUE(is_invalid(V::OP_EQUAL, Variant(static_cast<const Object *>(nullptr)), Variant(1)));
}

// ---- The registered comparison cells.

std::set<std::tuple<int, int, int>> expected_comparison_cells() {
	// The set absorbs repeated inserts. For N types the loop below names 3N cells for each
	// equality operator, but nil with nil comes up three times, so 3N - 2 distinct cells remain
	// before the four mixed pairs are added.
	std::set<std::tuple<int, int, int>> cells;
	for (int op : { V::OP_EQUAL, V::OP_NOT_EQUAL }) {
		for (int t = 0; t < V::VARIANT_MAX; t++) {
			cells.insert({ op, V::NIL, t });
			cells.insert({ op, t, V::NIL });
			cells.insert({ op, t, t });
		}
		cells.insert({ op, V::INT, V::FLOAT });
		cells.insert({ op, V::FLOAT, V::INT });
		cells.insert({ op, V::STRING, V::STRING_NAME });
		cells.insert({ op, V::STRING_NAME, V::STRING });
	}
	// Ordering covers far fewer types than equality. Nil, colours, rectangles, matrices,
	// dictionaries and packed arrays have none, and a string and a name can be tested for equality
	// but not ordered against each other.
	for (int op : { V::OP_LESS, V::OP_LESS_EQUAL, V::OP_GREATER, V::OP_GREATER_EQUAL }) {
		for (int t : { V::INT, V::FLOAT, V::STRING, V::VECTOR2, V::VECTOR2I, V::VECTOR3, V::VECTOR3I, V::VECTOR4, V::VECTOR4I, V::STRING_NAME, V::RID, V::ARRAY }) {
			cells.insert({ op, t, t });
		}
		cells.insert({ op, V::INT, V::FLOAT });
		cells.insert({ op, V::FLOAT, V::INT });
	}
	// Bools have only the two strict orderings; the "or equal" forms are left out, and other tests
	// here rely on that gap for an example of a missing cell.
	cells.insert({ V::OP_LESS, V::BOOL, V::BOOL });
	cells.insert({ V::OP_GREATER, V::BOOL, V::BOOL });
	return cells;
}

// Checks both directions: each listed cell must have a BOOL return type and both function
// pointers, and each unlisted one must have none of them. Registering or dropping a comparison
// therefore needs the same change in expected_comparison_cells.
TEST_F(VariantOperatorTest, ComparisonCellsAreExactlyTheListedPairs) {
	const std::set<std::tuple<int, int, int>> expected = expected_comparison_cells();
	// The loop relies on the six comparison operators being adjacent in the enum, with OP_EQUAL
	// first and OP_GREATER_EQUAL last.
	for (int op = V::OP_EQUAL; op <= V::OP_GREATER_EQUAL; op++) {
		for (int a = 0; a < V::VARIANT_MAX; a++) {
			for (int b = 0; b < V::VARIANT_MAX; b++) {
				const V::Type rt = Variant::get_operator_return_type(V::Operator(op), V::Type(a), V::Type(b));
				const bool registered = expected.count({ op, a, b }) == 1;
				EXPECT_EQ(rt, registered ? V::BOOL : V::NIL) << "op " << op << " " << a << " x " << b;
				EXPECT_EQ(Variant::get_validated_operator_evaluator(V::Operator(op), V::Type(a), V::Type(b)) != nullptr, registered);
				EXPECT_EQ(Variant::get_ptr_operator_evaluator(V::Operator(op), V::Type(a), V::Type(b)) != nullptr, registered);
			}
		}
	}
}

// ---- Meaning of the comparisons.

TEST_F(VariantOperatorTest, NilAgainstEverything) {
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(), Variant()));
	EXPECT_FALSE(eval_bool(V::OP_NOT_EQUAL, Variant(), Variant()));
	// These are zero, false or empty values, the ones most easily mistaken for nil. Each must
	// still be a valid comparison that comes out unequal, with nil on either side.
	const Variant others[] = { Variant(0), Variant(false), Variant(""), Variant(Array()), Variant(Vector2()), Variant(PackedByteArray()) };
	for (const Variant &other : others) {
		EXPECT_FALSE(eval_bool(V::OP_EQUAL, Variant(), other));
		EXPECT_FALSE(eval_bool(V::OP_EQUAL, other, Variant()));
		EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, Variant(), other));
		EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, other, Variant()));
	}
}

// The same Variants are compared twice, before and after their objects are freed. Evaluate must
// notice that the objects are gone, although the Variants themselves have not been changed in
// between.
TEST_F(VariantOperatorTest, ObjectsCompareByLiveness) {
	Object *first = memnew(Object);
	Object *second = memnew(Object);
	const Variant a(first);
	const Variant a2(first);
	const Variant b(second);
	const Variant null_object(static_cast<const Object *>(nullptr));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, a, a2));
	EXPECT_FALSE(eval_bool(V::OP_EQUAL, a, b));
	EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, a, b));
	EXPECT_FALSE(eval_bool(V::OP_EQUAL, a, Variant()));
	EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, Variant(), a));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, null_object, Variant()));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(), null_object));

	// From here on a, a2 and b refer to freed objects. They do not own them, so the test frees
	// both by hand.
	memdelete(first);
	memdelete(second);
	// Freed objects count as no object: equal to nil, to each other and to a null object.
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, a, Variant()));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(), a));
	EXPECT_FALSE(eval_bool(V::OP_NOT_EQUAL, a, Variant()));
	EXPECT_FALSE(eval_bool(V::OP_NOT_EQUAL, Variant(), a));
	// While both objects lived, a and b were unequal; now that neither exists, they are equal.
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, a, b));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, a, null_object));

	// The pointer form sees raw pointers only: a stale pointer is still "an object".
	V::PTROperatorEvaluator ptr_eq_nil = Variant::get_ptr_operator_evaluator(V::OP_EQUAL, V::OBJECT, V::NIL);
	// The conversion still yields the old address after the object is freed. The test only passes
	// it on for a null check and must not dereference it.
	Object *stale = static_cast<Object *>(a);
	// The output starts at the opposite of the expected answer, so the check fails if the function
	// writes nothing. The second call gets the same protection from the false left by the first.
	bool out = true;
	ptr_eq_nil(&stale, nullptr, &out);
	EXPECT_FALSE(out);
	Object *none = nullptr;
	ptr_eq_nil(&none, nullptr, &out);
	EXPECT_TRUE(out);
	// A null argument is accepted as well as a slot holding a null pointer, and both count as no
	// object.
	ptr_eq_nil(nullptr, nullptr, &out);
	EXPECT_TRUE(out);
}

TEST_F(VariantOperatorTest, Numbers) {
	const double nan = std::nan("");
	EXPECT_FALSE(eval_bool(V::OP_EQUAL, Variant(nan), Variant(nan)));
	EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, Variant(nan), Variant(nan)));
	EXPECT_FALSE(eval_bool(V::OP_LESS, Variant(nan), Variant(1.0)));
	// Every ordering against NaN is false, so "greater or equal" can't be computed as the negation
	// of "less": that would give true here.
	EXPECT_FALSE(eval_bool(V::OP_GREATER_EQUAL, Variant(nan), Variant(1.0)));
	EXPECT_FALSE(eval_bool(V::OP_GREATER, Variant(1.0), Variant(nan)));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(0.0), Variant(-0.0)));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(1), Variant(1.0)));
	// An int and a float are compared as doubles. 9007199254740993 is 2^53 + 1, which a double
	// can't hold; it lies midway between 2^53 and 2^53 + 2 and rounds to the even neighbour 2^53,
	// so the two sides come out equal.
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(int64_t(9007199254740993LL)), Variant(9007199254740992.0)));
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant(2), Variant(2.5)));
	EXPECT_TRUE(eval_bool(V::OP_GREATER, Variant(2.5), Variant(2)));
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant(int64_t(-5)), Variant(int64_t(3))));
	EXPECT_TRUE(eval_bool(V::OP_GREATER, Variant(true), Variant(false)));
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant(false), Variant(true)));
	EXPECT_FALSE(eval_bool(V::OP_LESS, Variant(true), Variant(true)));
	EXPECT_TRUE(is_invalid(V::OP_LESS_EQUAL, Variant(true), Variant(true)));
	EXPECT_TRUE(is_invalid(V::OP_EQUAL, Variant(1), Variant(true)));
}

TEST_F(VariantOperatorTest, StringsAndNames) {
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant("abc"), Variant("abd")));
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant("ab"), Variant("abc")));
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant(""), Variant("a")));
	// The order follows character codes and not the alphabet: "B" is 66 and "a" is 97, so capitals
	// sort before small letters.
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant("B"), Variant("a")));
	EXPECT_TRUE(eval_bool(V::OP_GREATER_EQUAL, Variant("abc"), Variant("abc")));
	EXPECT_TRUE(eval_bool(V::OP_LESS_EQUAL, Variant("abc"), Variant("abc")));
	EXPECT_FALSE(eval_bool(V::OP_GREATER, Variant("abc"), Variant("abc")));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant("abc"), Variant(StringName("abc"))));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(StringName("abc")), Variant("abc")));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(StringName()), Variant("")));
	EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, Variant(StringName("x")), Variant("y")));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(NodePath("a/b")), Variant(NodePath("a/b"))));

	// Names order by interned entry: a strict, consistent order within the run.
	const Variant n1(StringName("first name")), n2(StringName("second name"));
	// Which of the two names comes first is not fixed, so the test takes the answer as it is and
	// only requires the swapped and mirrored comparisons to fit it. Code that needs alphabetical
	// order must compare strings instead.
	const bool less = eval_bool(V::OP_LESS, n1, n2);
	EXPECT_EQ(eval_bool(V::OP_GREATER, n2, n1), less);
	EXPECT_NE(eval_bool(V::OP_LESS, n2, n1), less);
	EXPECT_TRUE(eval_bool(V::OP_LESS_EQUAL, n1, n1));
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant(StringName()), n1));
}

TEST_F(VariantOperatorTest, VectorsRectsAndMatrices) {
	// Components are compared in turn and the first difference decides: (1, 5) is less than (2, 0)
	// because 1 < 2, and less than (1, 6) only through the second component.
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant(Vector2(1, 5)), Variant(Vector2(2, 0))));
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant(Vector2(1, 5)), Variant(Vector2(1, 6))));
	EXPECT_TRUE(eval_bool(V::OP_LESS_EQUAL, Variant(Vector2(1, 5)), Variant(Vector2(1, 5))));
	EXPECT_FALSE(eval_bool(V::OP_LESS, Variant(Vector2(1, 5)), Variant(Vector2(1, 5))));
	EXPECT_FALSE(eval_bool(V::OP_LESS, Variant(Vector2(NAN, 0)), Variant(Vector2(1, 0))));
	EXPECT_FALSE(eval_bool(V::OP_EQUAL, Variant(Vector2(1, NAN)), Variant(Vector2(1, NAN))));
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant(Vector3i(-1, 0, 0)), Variant(Vector3i(0, 0, 0))));
	EXPECT_TRUE(eval_bool(V::OP_GREATER_EQUAL, Variant(Vector4i(1, 2, 3, 4)), Variant(Vector4i(1, 2, 3, 4))));
	EXPECT_TRUE(eval_bool(V::OP_GREATER, Variant(Vector4(1, 2, 3, 5)), Variant(Vector4(1, 2, 3, 4))));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(Rect2i(1, 2, 3, 4)), Variant(Rect2i(1, 2, 3, 4))));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(Color(1, 0, 0)), Variant(Color(1, 0, 0))));
	// Equality is exact, with no tolerance: a difference of 0.0001 in one channel is enough to
	// make two colours unequal.
	EXPECT_FALSE(eval_bool(V::OP_EQUAL, Variant(Color(1, 0, 0)), Variant(Color(1, 0, 0.0001f))));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(Transform3D()), Variant(Transform3D())));
	EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, Variant(Basis()), Variant(Basis(Vector3(1, 0, 0), 0.5f))));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(Projection()), Variant(Projection())));
	Projection with_nan;
	with_nan.columns[0].x = NAN;
	EXPECT_FALSE(eval_bool(V::OP_EQUAL, Variant(with_nan), Variant(with_nan)));
	// RIDs order as unsigned numbers. Read as signed, UINT64_MAX would be -1 and sort before 1.
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant(RID::from_uint64(1)), Variant(RID::from_uint64(UINT64_MAX))));
}

// Packed arrays of float and double behave as if compared by their bytes, the reverse of single
// floats: a NaN equals the same NaN, while 0.0 and -0.0 differ by their sign bit. Arrays of
// vectors compare element by element, so a NaN inside makes them unequal.
TEST_F(VariantOperatorTest, PackedArrays) {
	const double nan = std::nan("");
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(packed<double>({ nan })), Variant(packed<double>({ nan }))));
	EXPECT_FALSE(eval_bool(V::OP_EQUAL, Variant(packed<float>({ 0.0f })), Variant(packed<float>({ -0.0f }))));
	EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, Variant(packed<float>({ 0.0f })), Variant(packed<float>({ -0.0f }))));
	const Variant with_nan(packed<Vector2>({ Vector2(NAN, 0) }));
	// Both operands are the same Variant, so equality must not take shared storage as a shortcut
	// to true.
	EXPECT_FALSE(eval_bool(V::OP_EQUAL, with_nan, with_nan));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(PackedInt32Array()), Variant(PackedInt32Array())));
	EXPECT_FALSE(eval_bool(V::OP_EQUAL, Variant(PackedInt32Array()), Variant(packed<int32_t>({ 0 }))));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(packed<String>({ String("a"), String("b") })), Variant(packed<String>({ String("a"), String("b") }))));
	EXPECT_FALSE(eval_bool(V::OP_EQUAL, Variant(packed<String>({ String("a") })), Variant(packed<String>({ String("b") }))));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(packed<Color>({ Color(1, 1, 1) })), Variant(packed<Color>({ Color(1, 1, 1) }))));
}

TEST_F(VariantOperatorTest, ArrayOrdering) {
	const Variant a12(Array{ Variant(1), Variant(2) });
	const Variant a120(Array{ Variant(1), Variant(2), Variant(0) });
	// When one array is a prefix of the other, the shorter one is less: [1, 2] comes before [1, 2,
	// 0].
	EXPECT_TRUE(eval_bool(V::OP_LESS, a12, a120));
	EXPECT_FALSE(eval_bool(V::OP_LESS, Variant(Array()), Variant(Array())));
	EXPECT_TRUE(eval_bool(V::OP_LESS_EQUAL, Variant(Array()), Variant(Array())));
	// There is no ordering cell for an int and a string, yet arrays holding them are still ordered
	// rather than rejected.
	EXPECT_TRUE(eval_bool(V::OP_LESS, Variant(Array{ Variant(1) }), Variant(Array{ Variant("a") })));
	EXPECT_TRUE(eval_bool(V::OP_GREATER, a120, a12));
	// Colours have no ordering, so two different ones tie inside an array. Neither array is less
	// or greater, and both "or equal" forms are true although the arrays differ. For arrays, "less
	// or equal" therefore means "not greater" and says nothing about equality.
	const Variant red(Array{ Variant(Color(1, 0, 0)) });
	const Variant green(Array{ Variant(Color(0, 1, 0)) });
	EXPECT_FALSE(eval_bool(V::OP_LESS, red, green));
	EXPECT_FALSE(eval_bool(V::OP_GREATER, red, green));
	EXPECT_TRUE(eval_bool(V::OP_LESS_EQUAL, red, green));
	EXPECT_TRUE(eval_bool(V::OP_GREATER_EQUAL, red, green));
}

TEST_F(VariantOperatorTest, ContainersCallablesAndSignals) {
	Dictionary d1;
	d1[Variant("a")] = Variant(1);
	d1[Variant("b")] = Variant(2);
	// Holds the same pairs as d1 but inserted in reverse, since the order of insertion must not
	// affect equality.
	Dictionary d2;
	d2[Variant("b")] = Variant(2);
	d2[Variant("a")] = Variant(1);
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(d1), Variant(d2)));
	d2[Variant("c")] = Variant(3);
	EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, Variant(d1), Variant(d2)));

	// Arrays are equal element by element, in order, nested containers compared deeply.
	const Variant nested(Array{ Variant(1), Variant(Array{ Variant("x") }) });
	const Variant nested_copy(Array{ Variant(1), Variant(Array{ Variant("x") }) });
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, nested, nested_copy));
	EXPECT_FALSE(eval_bool(V::OP_NOT_EQUAL, nested, nested_copy));
	EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, Variant(Array{ Variant(1), Variant(2) }), Variant(Array{ Variant(2), Variant(1) })));
	EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, Variant(Array{ Variant(1) }), Variant(Array{ Variant(1), Variant(1) })));

	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(Callable()), Variant(Callable())));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(Signal()), Variant(Signal())));
	const Callable named(ObjectID(uint64_t(1234)), StringName("method"));
	EXPECT_TRUE(eval_bool(V::OP_NOT_EQUAL, Variant(named), Variant(Callable())));
	EXPECT_TRUE(eval_bool(V::OP_EQUAL, Variant(named), Variant(named)));
}

// The result may be the same Variant as an operand. Here a is read as 3 and then overwritten with
// the answer to 3 < 4, so evaluate must finish reading its operands before it changes the type of
// the result.
TEST_F(VariantOperatorTest, ResultMayBeAnOperandOrHoldAnotherType) {
	Variant a(3);
	bool valid = false;
	Variant::evaluate(V::OP_LESS, a, Variant(4), a, valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(a.get_type(), V::BOOL);
	EXPECT_TRUE(bool(a));

	// The result starts as a container, so evaluate has to replace a value of another type and not
	// just write a bool over it.
	Dictionary shared;
	Variant result(shared);
	Variant::evaluate(V::OP_EQUAL, Variant(1), Variant(1), result, valid);
	EXPECT_EQ(result.get_type(), V::BOOL);
	EXPECT_TRUE(bool(result));
}

// ---- The three calling forms agree on every comparison cell.

// Pointer to the bare value of a Variant, as the pointer form takes it.
const void *payload_ptr(const Variant &p_v, Object **r_object_slot) {
	// The accessors take a non-const Variant. The cast serves only to obtain an address, and the
	// comparison functions that receive it as a const pointer are not meant to write through it.
	Variant &v = const_cast<Variant &>(p_v);
	switch (p_v.get_type()) {
		case V::NIL:
			return nullptr;
		// Types with a case of their own are reached through their own accessor, while the rest
		// share the inline accessor at the end. A new type whose value is not stored inline needs
		// a case here, or the default would hand out the wrong address.
		case V::TRANSFORM2D:
			return VariantInternalAccess::get_transform2d(&v);
		case V::AABB:
			return VariantInternalAccess::get_aabb(&v);
		case V::BASIS:
			return VariantInternalAccess::get_basis(&v);
		case V::TRANSFORM3D:
			return VariantInternalAccess::get_transform3d(&v);
		case V::PROJECTION:
			return VariantInternalAccess::get_projection(&v);
		case V::OBJECT:
			*r_object_slot = static_cast<Object *>(p_v);
			// The pointer form expects the address of an object pointer, not the object's own
			// address. The slot belongs to the caller and must stay alive until the comparison has
			// run.
			return r_object_slot;
		case V::PACKED_BYTE_ARRAY:
			return VariantInternalAccess::get_packed<uint8_t>(&v);
		case V::PACKED_INT32_ARRAY:
			return VariantInternalAccess::get_packed<int32_t>(&v);
		case V::PACKED_INT64_ARRAY:
			return VariantInternalAccess::get_packed<int64_t>(&v);
		case V::PACKED_FLOAT32_ARRAY:
			return VariantInternalAccess::get_packed<float>(&v);
		case V::PACKED_FLOAT64_ARRAY:
			return VariantInternalAccess::get_packed<double>(&v);
		case V::PACKED_STRING_ARRAY:
			return VariantInternalAccess::get_packed<String>(&v);
		case V::PACKED_VECTOR2_ARRAY:
			return VariantInternalAccess::get_packed<Vector2>(&v);
		case V::PACKED_VECTOR3_ARRAY:
			return VariantInternalAccess::get_packed<Vector3>(&v);
		case V::PACKED_COLOR_ARRAY:
			return VariantInternalAccess::get_packed<Color>(&v);
		case V::PACKED_VECTOR4_ARRAY:
			return VariantInternalAccess::get_packed<Vector4>(&v);
		// The byte type stands in for whatever is stored inline, since only the address matters
		// and the pointer function knows the real type.
		default:
			return VariantInternalAccess::get_inline<uint8_t>(&v);
	}
}

// Two sample values of every type (equal to each other or not, in both orders).
std::vector<Variant> samples_of_every_type(Object *p_live) {
	// Some neighbours are equal, such as the two Vector4 values, and others differ only in their
	// last component. NaN and -0.0 are included because the three forms could easily disagree on
	// them. The object must outlive the returned list.
	return {
		Variant(), Variant(true), Variant(false), Variant(1), Variant(-7), Variant(1.0), Variant(std::nan("")),
		Variant("a"), Variant("b"), Variant(Vector2(1, 2)), Variant(Vector2(1, 3)), Variant(Vector2i(1, 2)), Variant(Vector2i(0, 2)),
		Variant(Rect2(1, 2, 3, 4)), Variant(Rect2()), Variant(Rect2i(1, 2, 3, 4)), Variant(Rect2i()),
		Variant(Vector3(1, 2, 3)), Variant(Vector3(1, 2, 4)), Variant(Vector3i(1, 2, 3)), Variant(Vector3i(-1, 2, 3)),
		Variant(Transform2D()), Variant(Transform2D(0.5f, Vector2(1, 1))), Variant(Vector4(1, 2, 3, 4)), Variant(Vector4(1, 2, 3, 4)),
		Variant(Vector4i(4, 3, 2, 1)), Variant(Vector4i(4, 3, 2, 0)), Variant(Plane(Vector3(0, 1, 0), 1)), Variant(Plane()),
		Variant(Quaternion()), Variant(Quaternion(0, 0, 0, 2)), Variant(AABB()), Variant(AABB(Vector3(1, 1, 1), Vector3(2, 2, 2))),
		Variant(Basis()), Variant(Basis(Vector3(0, 1, 0), 1.0f)), Variant(Transform3D()), Variant(Transform3D(Basis(), Vector3(1, 0, 0))),
		Variant(Projection()), Variant(Projection()), Variant(Color(1, 0, 0)), Variant(Color(0, 1, 0)),
		Variant(StringName("a")), Variant(StringName("b")), Variant(NodePath("x/y")), Variant(NodePath("x")),
		Variant(RID::from_uint64(1)), Variant(RID::from_uint64(2)), Variant(p_live), Variant(static_cast<const Object *>(nullptr)),
		Variant(Callable()), Variant(Callable(ObjectID(uint64_t(5)), StringName("m"))), Variant(Signal()), Variant(Signal(ObjectID(uint64_t(5)), StringName("s"))),
		Variant(Dictionary()), Variant(Dictionary()), Variant(Array{ Variant(1) }), Variant(Array()),
		Variant(packed<uint8_t>({ 1 })), Variant(PackedByteArray()), Variant(packed<int32_t>({ 1 })), Variant(packed<int32_t>({ 2 })),
		Variant(packed<int64_t>({ 1 })), Variant(packed<int64_t>({ 1 })), Variant(packed<float>({ 1 })), Variant(packed<float>({ -0.0f })),
		Variant(packed<double>({ 1 })), Variant(packed<double>({ 2 })), Variant(packed<String>({ String("q") })), Variant(PackedStringArray()),
		Variant(packed<Vector2>({ Vector2() })), Variant(PackedVector2Array()), Variant(packed<Vector3>({ Vector3() })), Variant(packed<Vector3>({ Vector3(1, 0, 0) })),
		Variant(packed<Color>({ Color() })), Variant(PackedColorArray()), Variant(packed<Vector4>({ Vector4() })), Variant(packed<Vector4>({ Vector4() })),
	};
}

// Runs each comparison operator on every ordered pair of samples, a value with itself included.
// Evaluate gives the reference answer, and the validated and pointer forms must match it.
TEST_F(VariantOperatorTest, TheThreeFormsAgreeOnEveryComparisonCell) {
	Object *live = memnew(Object);
	{
		const std::vector<Variant> samples = samples_of_every_type(live);
		int cells_checked = 0;
		for (int op = V::OP_EQUAL; op <= V::OP_GREATER_EQUAL; op++) {
			for (const Variant &a : samples) {
				for (const Variant &b : samples) {
					V::ValidatedOperatorEvaluator validated = Variant::get_validated_operator_evaluator(V::Operator(op), a.get_type(), b.get_type());
					V::PTROperatorEvaluator ptr = Variant::get_ptr_operator_evaluator(V::Operator(op), a.get_type(), b.get_type());
					// A pair without a validated function must also be refused by evaluate. The
					// pointer form is not checked for null separately, because the test of the
					// exact cells already requires the two to be present together.
					if (!validated) {
						EXPECT_TRUE(is_invalid(V::Operator(op), a, b));
						continue;
					}
					const bool by_evaluate = eval_bool(V::Operator(op), a, b);
					// The result is made a BOOL before the call. The validated form has no flag to
					// report failure with, so it is used only for type pairs whose function was
					// found above.
					Variant result(false);
					validated(&a, &b, &result);
					EXPECT_EQ(bool(result), by_evaluate) << "validated op " << op << " " << int(a.get_type()) << " x " << int(b.get_type());
					// Each operand gets its own slot, because for two objects a shared one would
					// make both sides point at the same value.
					Object *slot_a = nullptr;
					Object *slot_b = nullptr;
					// Starts as the opposite of the expected answer, so a pointer function that
					// writes nothing is caught for true and false alike.
					bool by_ptr = !by_evaluate;
					ptr(payload_ptr(a, &slot_a), payload_ptr(b, &slot_b), &by_ptr);
					EXPECT_EQ(by_ptr, by_evaluate) << "ptr op " << op << " " << int(a.get_type()) << " x " << int(b.get_type());
					cells_checked++;
				}
			}
		}
		// Guards against an empty pass: with no functions registered, every pair would take the
		// early continue and no forms would be compared.
		EXPECT_GT(cells_checked, 0);
	}
	// The inner block has ended by now, so the samples that refer to this object are destroyed
	// before it is freed.
	memdelete(live);
}

} // namespace
