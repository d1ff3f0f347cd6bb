// Logical, not, containment and string formatting cells: truth values per form (live objects in
// the Variant forms, raw pointers in the pointer form), default values, searches in containers,
// texts and packed arrays, the property test on objects with its failures, and formatting with
// its failures in each form.

#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/variant_op_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using V = Variant;
using namespace variant_op_test;

// Fixture for the three groups of tests in this file. The two aliases below name the same class,
// so the groups appear as separate suites while sharing this setup and its static state.
class VariantOperatorLogicTest : public ObjectLeakCheckTest {
protected:
	// The test framework calls this once per suite, and three suite names use this class. The
	// static flag therefore limits constructor registration to once per process, unlike the
	// operator tables, which are registered again before each test.
	static void SetUpTestSuite() {
		// Needles converted for typed containers go through the constructor registry.
		static bool constructors_registered = false;
		if (!constructors_registered) {
			Variant::register_constructors();
			constructors_registered = true;
		}
	}
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_operator_tables();
	}
};
using VariantOperatorContainmentTest = VariantOperatorLogicTest;
using VariantOperatorFormatTest = VariantOperatorLogicTest;

// An object with one readable property, "speed", whose getter counts its reads.
class PropertyHolder : public Object {
	ZCLASS(PropertyHolder, Object);

protected:
	// The return value answers whether the property exists, and the containment operator on
	// objects relies on that answer. Only a successful lookup of "speed" is counted, so a query
	// for an unknown name leaves reads unchanged.
	bool _get(const StringName &p_name, Variant &r_value) const {
		if (p_name == StringName("speed")) {
			reads++;
			r_value = 3;
			return true;
		}
		return false;
	}

public:
	// Mutable because _get is const. The tests use it to confirm that a containment test really
	// performs a property read, and how many.
	mutable int reads = 0;
};

// Runs the evaluate form and checks that it succeeded with a BOOL before converting. EXPECT is
// used because the ASSERT macros need a function returning void. Unary operators are called with
// an empty Variant as the right operand.
bool evaluate_to_bool(V::Operator p_op, const Variant &p_a, const Variant &p_b) {
	bool valid = false;
	Variant result;
	Variant::evaluate(p_op, p_a, p_b, result, valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(result.get_type(), V::BOOL);
	return bool(result);
}

// Calls the pointer form on bare storage. The types are not checked against the pointers, so
// p_left and p_right must point at values of the types named by p_a and p_b. For OBJECT that means
// the address of an Object pointer, not the object itself.
bool ptr_bool(V::Operator p_op, V::Type p_a, V::Type p_b, const void *p_left, const void *p_right) {
	bool result = false;
	Variant::get_ptr_operator_evaluator(p_op, p_a, p_b)(p_left, p_right, &result);
	return result;
}

// ---- Bitwise and shifts are in the generated table; the logical operators here.

TEST_F(VariantOperatorLogicTest, TruthValues) {
	EXPECT_TRUE(evaluate_to_bool(V::OP_AND, Variant(1.5), Variant(2)));
	// NaN is not equal to zero, so it counts as true, while -0.0 in the next line equals zero and
	// counts as false.
	EXPECT_TRUE(evaluate_to_bool(V::OP_AND, Variant(std::nan("")), Variant(true)));
	EXPECT_FALSE(evaluate_to_bool(V::OP_AND, Variant(-0.0), Variant(true)));
	EXPECT_FALSE(evaluate_to_bool(V::OP_OR, Variant(), Variant()));
	EXPECT_TRUE(evaluate_to_bool(V::OP_OR, Variant(), Variant(int64_t(-1))));
	EXPECT_TRUE(evaluate_to_bool(V::OP_XOR, Variant(true), Variant(0)));
	// Both operands are true, so the XOR is false. Were 0.5 cut to an int first it would become 0,
	// and the result would wrongly be true.
	EXPECT_FALSE(evaluate_to_bool(V::OP_XOR, Variant(3), Variant(0.5)));
	EXPECT_FALSE(evaluate_to_bool(V::OP_AND, Variant(), Variant(true)));

	// The result may be an operand, or hold a value that owns memory.
	Variant result(Dictionary{});
	bool valid = false;
	// The Dictionary held by result has to be released and replaced by a BOOL, not merely
	// overwritten in place.
	Variant::evaluate(V::OP_AND, Variant(true), Variant(2), result, valid);
	EXPECT_EQ(result.get_type(), V::BOOL);
	EXPECT_TRUE(bool(result));
}

TEST_F(VariantOperatorLogicTest, ObjectsAreTrueWhileLiveInTheVariantFormsAndByPointerInThePointerForm) {
	Object *object = memnew(Object);
	const Variant held(object);
	EXPECT_TRUE(evaluate_to_bool(V::OP_AND, held, Variant(true)));
	EXPECT_FALSE(evaluate_to_bool(V::OP_NOT, held, Variant()));
	// Keeps the address beyond the deletion for the pointer form below. It dangles from the next
	// line on and may only be compared with null, not followed.
	Object *stale = object;
	memdelete(object);

	// The freed object now counts as false, so true XOR false is true. Before the deletion the
	// same Variant counted as true.
	EXPECT_TRUE(evaluate_to_bool(V::OP_XOR, Variant(true), held));
	EXPECT_FALSE(evaluate_to_bool(V::OP_OR, held, Variant()));
	EXPECT_TRUE(evaluate_to_bool(V::OP_NOT, held, Variant()));
	Variant result(false);
	const Variant yes(true);
	// The validated form applies the same liveness rule as evaluate. Its result starts as a BOOL
	// holding false, so the true checked below must have been written by the call.
	Variant::get_validated_operator_evaluator(V::OP_XOR, V::BOOL, V::OBJECT)(&yes, &held, &result);
	EXPECT_TRUE(bool(result));

	// The pointer form sees the non-null pointer only (never dereferenced here).
	const bool t = true;
	// The opposite of the Variant forms for the same freed object: the address is not null and
	// counts as true, so true XOR true is false.
	EXPECT_FALSE(ptr_bool(V::OP_XOR, V::BOOL, V::OBJECT, &t, &stale));
	EXPECT_TRUE(ptr_bool(V::OP_OR, V::OBJECT, V::NIL, &stale, nullptr));
	EXPECT_FALSE(ptr_bool(V::OP_NOT, V::OBJECT, V::NIL, &stale, nullptr));
	// Two ways of passing no object follow: the address of a null Object pointer, and a null
	// argument in place of that address. Both count as false.
	Object *none = nullptr;
	EXPECT_FALSE(ptr_bool(V::OP_AND, V::OBJECT, V::OBJECT, &none, &none));
	EXPECT_FALSE(ptr_bool(V::OP_AND, V::OBJECT, V::OBJECT, nullptr, nullptr));
	EXPECT_TRUE(ptr_bool(V::OP_NOT, V::OBJECT, V::NIL, nullptr, nullptr));
}

TEST_F(VariantOperatorLogicTest, NotIsTrueForTheDefaultValueOfEachType) {
	Transform2D zero_transform;
	// Transform2D() is the identity, so clearing both axes gives a transform that is all zero and
	// yet not the default value.
	zero_transform.columns[0] = Vector2();
	zero_transform.columns[1] = Vector2();
	struct Case {
		Variant value;
		bool is_default;
	};
	// NOT compares with the default value of the type, which is not zero throughout: opaque black,
	// the identity quaternion and the identity transforms count as default, while their all-zero
	// counterparts do not. The comparison is exact, so 1e-30 is enough to differ. A container is
	// default only when empty: an array holding one null element is not.
	const Case cases[] = {
		{ Variant(), true },
		{ Variant(false), true },
		{ Variant(0), true },
		{ Variant(-0.0), true },
		{ Variant(std::nan("")), false },
		{ Variant(" "), false },
		{ Variant(""), true },
		{ Variant(Vector2i()), true },
		{ Variant(Vector3(0, 0, 1e-30f)), false },
		{ Variant(Color(0, 0, 0, 1)), true },
		{ Variant(Color(0, 0, 0, 0)), false },
		{ Variant(Quaternion(0, 0, 0, 1)), true },
		{ Variant(Quaternion(0, 0, 0, 0)), false },
		{ Variant(Transform2D()), true },
		{ Variant(zero_transform), false },
		{ Variant(Plane()), true },
		{ Variant(Plane(Vector3(0, 0, 0), 1)), false },
		{ Variant(AABB()), true },
		{ Variant(Basis()), true },
		{ Variant(Transform3D(Basis(), Vector3(0, 0, 1))), false },
		{ Variant(Projection()), true },
		{ Variant(Rect2i(0, 0, 1, 0)), false },
		{ Variant(StringName()), true },
		{ Variant(StringName("a")), false },
		{ Variant(NodePath()), true },
		{ Variant(RID()), true },
		{ Variant(RID::from_uint64(3)), false },
		{ Variant(static_cast<const Object *>(nullptr)), true },
		{ Variant(Callable()), true },
		{ Variant(Signal()), true },
		{ Variant(Dictionary()), true },
		{ Variant(Array()), true },
		{ Variant(Array{ Variant() }), false },
		{ Variant(PackedByteArray()), true },
		{ Variant(packed<float>({ 0.0f })), false },
	};
	for (const Case &c : cases) {
		// NOT has one operand, so an empty Variant fills the right side. The three forms must
		// agree on each value.
		const ThreeForms forms = run_three_forms(V::OP_NOT, c.value, Variant());
		EXPECT_EQ(bool(forms.by_evaluate), c.is_default) << describe(c.value);
		EXPECT_EQ(bool(forms.by_validated), c.is_default) << describe(c.value);
		EXPECT_EQ(bool(forms.by_pointer), c.is_default) << describe(c.value);
	}
}

// ---- Containment.

TEST_F(VariantOperatorContainmentTest, SearchesInArraysAndDictionaries) {
	const Array numbers{ Variant(1), Variant(2), Variant(3) };
	EXPECT_TRUE(evaluate_to_bool(V::OP_IN, Variant(2), Variant(numbers)));
	// In an untyped array the type of an element matters: the int 2 does not match the float 2.0.
	EXPECT_FALSE(evaluate_to_bool(V::OP_IN, Variant(2), Variant(Array{ Variant(1), Variant(2.0) })));
	Array typed_floats;
	typed_floats.set_typed(V::FLOAT, StringName(), Variant());
	typed_floats.push_back(Variant(2.0));
	// The typed array converts the needle to its element type first, so the int 2 becomes 2.0 and
	// is found, unlike in the untyped array above.
	EXPECT_TRUE(evaluate_to_bool(V::OP_IN, Variant(2), Variant(typed_floats)));
	// An Array search treats two NaNs as a match. The packed arrays further down compare as plain
	// floats do and do not find one.
	EXPECT_TRUE(evaluate_to_bool(V::OP_IN, Variant(std::nan("")), Variant(Array{ Variant(std::nan("")) })));
	EXPECT_TRUE(evaluate_to_bool(V::OP_IN, Variant("a"), Variant(Array{ Variant(StringName("a")) })));
	EXPECT_TRUE(evaluate_to_bool(V::OP_IN, Variant(StringName("a")), Variant(Array{ Variant("a") })));
	EXPECT_TRUE(evaluate_to_bool(V::OP_IN, Variant(), Variant(Array{ Variant() })));
	EXPECT_FALSE(evaluate_to_bool(V::OP_IN, Variant(), Variant(Array())));

	Dictionary d;
	d[Variant("a")] = Variant(1);
	d[Variant()] = Variant(2);
	EXPECT_TRUE(evaluate_to_bool(V::OP_IN, Variant("a"), Variant(d)));
	// Only keys are searched: 1 is stored as the value of "a", but it is not a key.
	EXPECT_FALSE(evaluate_to_bool(V::OP_IN, Variant(1), Variant(d)));
	EXPECT_TRUE(evaluate_to_bool(V::OP_IN, Variant(), Variant(d)));

	// Every form, including the needle the pointer form builds from a bare value.
	const ThreeForms forms = run_three_forms(V::OP_IN, Variant(Vector2(1, 2)), Variant(Array{ Variant(Vector2(1, 2)) }));
	EXPECT_TRUE(bool(forms.by_evaluate));
	EXPECT_TRUE(bool(forms.by_validated));
	EXPECT_TRUE(bool(forms.by_pointer));

	// A needle a typed container refuses: its error, false, and still a valid flag.
	Array typed_ints;
	typed_ints.set_typed(V::INT, StringName(), Variant());
	typed_ints.push_back(Variant(1));
	// Must exist before the failing search, so that the error it reports is collected here and can
	// be checked. The helper still expects a valid flag for that search.
	ErrorCapture capture;
	EXPECT_FALSE(evaluate_to_bool(V::OP_IN, Variant("x"), Variant(typed_ints)));
	EXPECT_FALSE(capture.errors.empty());
}

TEST_F(VariantOperatorContainmentTest, SubstringsAndTextArrays) {
	struct Case {
		Variant needle, text;
		bool found;
	};
	// An empty needle is not found in a text, not even in an empty one, and the search is case
	// sensitive. String and StringName are interchangeable as needle and as text, and a StringName
	// is also found in a packed array of Strings.
	const Case cases[] = {
		{ Variant("ell"), Variant("hello"), true },
		{ Variant("L"), Variant("hello"), false },
		{ Variant(""), Variant("hello"), false },
		{ Variant(""), Variant(""), false },
		{ Variant("hello"), Variant("ell"), false },
		{ Variant(StringName("ab")), Variant("cabd"), true },
		{ Variant("ab"), Variant(StringName("cabd")), true },
		{ Variant(StringName()), Variant(StringName("abc")), false },
		{ Variant("b"), Variant(packed<String>({ String("a"), String("b") })), true },
		{ Variant(StringName("c")), Variant(packed<String>({ String("a"), String("b") })), false },
		{ Variant(StringName("a")), Variant(packed<String>({ String("a") })), true },
	};
	for (const Case &c : cases) {
		const ThreeForms forms = run_three_forms(V::OP_IN, c.needle, c.text);
		EXPECT_EQ(bool(forms.by_evaluate), c.found) << describe(c.needle) << " in " << describe(c.text);
		EXPECT_EQ(bool(forms.by_validated), c.found);
		EXPECT_EQ(bool(forms.by_pointer), c.found);
	}
}

// Integers are narrowed by wrapping and floats are cut toward zero before the comparison, so a
// needle can match an element that it does not equal numerically.
TEST_F(VariantOperatorContainmentTest, NumbersAreConvertedToTheElementTypeFirst) {
	struct Case {
		Variant needle, array;
		bool found;
	};
	const double huge = 1e300;
	// Worked examples: 256 keeps its low 8 bits and becomes 0; 4294967297 is 2^32 + 1 and becomes
	// 1; 258.5 is cut to 258 and wraps to 2; 2147483647.9 is cut to INT32_MAX. The double 0.1
	// matches 0.1f in a float array after rounding, but in a double array it differs from the
	// widened 0.1f. The Color needle has alpha 1, so the element with alpha 0.5 does not match.
	const Case cases[] = {
		{ Variant(256), Variant(packed<uint8_t>({ 0 })), true },
		{ Variant(4294967297LL), Variant(packed<int32_t>({ 1 })), true },
		{ Variant(1.9), Variant(packed<int32_t>({ 1 })), true },
		{ Variant(-1.9), Variant(packed<int32_t>({ -1 })), true },
		{ Variant(258.5), Variant(packed<uint8_t>({ 2 })), true },
		{ Variant(0.1), Variant(packed<float>({ 0.1f })), true },
		{ Variant(0.1), Variant(packed<double>({ double(0.1f) })), false },
		{ Variant(std::nan("")), Variant(packed<double>({ std::nan("") })), false },
		{ Variant(0.0), Variant(packed<float>({ -0.0f })), true },
		{ Variant(3), Variant(packed<int64_t>({ 1, 2, 3 })), true },
		{ Variant(3), Variant(PackedInt64Array()), false },
		// Float needles with no integer of the element's width are never found.
		{ Variant(std::nan("")), Variant(packed<int32_t>({ 0, INT32_MIN, INT32_MAX })), false },
		{ Variant(huge), Variant(packed<int64_t>({ 0, INT64_MIN, INT64_MAX })), false },
		{ Variant(-huge), Variant(packed<uint8_t>({ 0, 255 })), false },
		{ Variant(HUGE_VAL), Variant(packed<int32_t>({ INT32_MIN, INT32_MAX, 0 })), false },
		{ Variant(2147483647.9), Variant(packed<int32_t>({ INT32_MAX })), true },
		{ Variant(Vector3(1, 2, 3)), Variant(packed<Vector3>({ Vector3(), Vector3(1, 2, 3) })), true },
		{ Variant(Vector2(NAN, 0)), Variant(packed<Vector2>({ Vector2(NAN, 0) })), false },
		{ Variant(Color(1, 0, 0)), Variant(packed<Color>({ Color(1, 0, 0, 0.5f) })), false },
		{ Variant(Vector4(1, 2, 3, 4)), Variant(packed<Vector4>({ Vector4(1, 2, 3, 4) })), true },
	};
	for (const Case &c : cases) {
		const ThreeForms forms = run_three_forms(V::OP_IN, c.needle, c.array);
		EXPECT_EQ(bool(forms.by_evaluate), c.found) << describe(c.needle) << " in " << describe(c.array);
		EXPECT_EQ(bool(forms.by_validated), c.found);
		EXPECT_EQ(bool(forms.by_pointer), c.found);
	}
}

TEST_F(VariantOperatorContainmentTest, PropertyTestOnObjects) {
	PropertyHolder *holder = memnew(PropertyHolder);
	const Variant object(holder);
	// The test asks the object for the property, which runs its getter once. The counter therefore
	// goes from 0 to 1.
	EXPECT_TRUE(evaluate_to_bool(V::OP_IN, Variant("speed"), object));
	EXPECT_EQ(holder->reads, 1);
	EXPECT_FALSE(evaluate_to_bool(V::OP_IN, Variant("no_such_name"), object));
	// PropertyHolder does not handle "script" in _get, so this name is found through what Object
	// itself provides.
	EXPECT_TRUE(evaluate_to_bool(V::OP_IN, Variant(StringName("script")), object));
	const ThreeForms forms = run_three_forms(V::OP_IN, Variant(StringName("speed")), object);
	EXPECT_TRUE(bool(forms.by_validated));
	EXPECT_TRUE(bool(forms.by_pointer));
	// One read from the first lookup plus one for each of the three forms. The searches for
	// "no_such_name" and "script" add nothing.
	EXPECT_EQ(holder->reads, 4);
	memdelete(holder);

	// A freed object: evaluate fails with the text, validated gives false and reports.
	for (const Variant &name : { Variant("speed"), Variant(StringName("speed")) }) {
		bool valid = true;
		Variant result;
		Variant::evaluate(V::OP_IN, name, object, result, valid);
		EXPECT_FALSE(valid);
		ASSERT_EQ(result.get_type(), V::STRING);
		EXPECT_EQ(String(result), String("Invalid base object for 'in'"));

		// Created anew in each pass, so exactly one error is expected for each name type.
		ErrorCapture capture;
		// Starts as true, so the false checked below must come from the evaluator.
		Variant validated_result(true);
		Variant::get_validated_operator_evaluator(V::OP_IN, name.get_type(), V::OBJECT)(&name, &object, &validated_result);
		EXPECT_FALSE(bool(validated_result));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Method/function failed.");
		EXPECT_EQ(capture.errors[0].message, "Invalid base object for 'in'.");
		EXPECT_EQ(capture.errors[0].function, name.get_type() == V::STRING ? "OperatorEvaluatorObjectHasPropertyString::validated_evaluate" : "OperatorEvaluatorObjectHasPropertyStringName::validated_evaluate");
	}
	// The pointer form with a null object pointer, or no pointer at all, gives false.
	const String speed("speed");
	Object *none = nullptr;
	EXPECT_FALSE(ptr_bool(V::OP_IN, V::STRING, V::OBJECT, &speed, &none));
	EXPECT_FALSE(ptr_bool(V::OP_IN, V::STRING, V::OBJECT, &speed, nullptr));
}

// ---- Formatting.

TEST_F(VariantOperatorFormatTest, EvaluateFormResultsAndFailures) {
	struct Case {
		Variant format, values;
		bool valid;
		const char *text;
	};
	// An Array supplies one argument per element, so formatting an array as a single value needs
	// an outer array around it. Other values count as one argument: a packed array is not spread,
	// and even null is an argument that an empty format leaves over. A bool is not accepted as a
	// number for %d.
	const Case cases[] = {
		{ Variant("%d apples"), Variant(3), true, "3 apples" },
		{ Variant("%s and %s"), Variant(Array{ Variant("a"), Variant("b") }), true, "a and b" },
		{ Variant("%s"), Variant(Array{ Variant(Array{ Variant(1), Variant(2) }) }), true, "[1, 2]" },
		{ Variant("%s %s"), Variant(packed<String>({ String("a"), String("b") })), false, "not enough arguments for format string" },
		{ Variant("%d"), Variant(true), false, "a number is required" },
		{ Variant("%c"), Variant(65), true, "A" },
		{ Variant("abc"), Variant(5), false, "not all arguments converted during string formatting" },
		{ Variant("abc"), Variant(Array()), true, "abc" },
		{ Variant(""), Variant(Array()), true, "" },
		{ Variant(""), Variant(), false, "not all arguments converted during string formatting" },
		{ Variant("%s"), Variant(), true, "<null>" },
		{ Variant("%s"), Variant(Array()), false, "not enough arguments for format string" },
		{ Variant(StringName("%d!")), Variant(7), true, "7!" },
		{ Variant(StringName()), Variant(Array()), true, "" },
	};
	for (const Case &c : cases) {
		// Starts as the opposite of the expected flag, so a call that leaves it untouched fails
		// for successes and failures alike.
		bool valid = !c.valid;
		Variant result(PackedByteArray{});
		Variant::evaluate(V::OP_MODULE, c.format, c.values, result, valid);
		EXPECT_EQ(valid, c.valid) << describe(c.format) << " % " << describe(c.values);
		// On failure the result is also a String: it then holds the error message in place of the
		// formatted text.
		ASSERT_EQ(result.get_type(), V::STRING);
		EXPECT_EQ(String(result), String(c.text)) << describe(c.format) << " % " << describe(c.values);
	}
}

TEST_F(VariantOperatorFormatTest, ValidatedFormKeepsTheFormatAndReportsAFailure) {
	const Variant format("%s");
	const Variant empty{ Array() };
	// The result is prepared with the type that the operator produces before the validated form is
	// called.
	Variant result = result_of_type(V::STRING);
	// Lives for the whole test, so the counts below add up: one error after the first call, two
	// after the second and still two after the successful third.
	ErrorCapture capture;
	// The empty array supplies no argument for %s. With no flag to clear, this form returns the
	// format text itself and reports the reason as an error.
	Variant::get_validated_operator_evaluator(V::OP_MODULE, V::STRING, V::ARRAY)(&format, &empty, &result);
	EXPECT_EQ(String(result), String("%s"));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed.");
	EXPECT_EQ(capture.errors[0].message, "String formatting error: not enough arguments for format string.");
	EXPECT_EQ(capture.errors[0].function, "OperatorEvaluatorStringFormat<class String,class Array>::validated_evaluate");

	const Variant number(2.5);
	const Variant no_conversion("abc");
	// The opposite mismatch: 2.5 is one argument, but the format has no conversion to use it. The
	// reported function name carries the operand type, double here and Array above.
	Variant::get_validated_operator_evaluator(V::OP_MODULE, V::STRING, V::FLOAT)(&no_conversion, &number, &result);
	EXPECT_EQ(String(result), String("abc"));
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].function, "OperatorEvaluatorStringFormat<class String,double>::validated_evaluate");

	// Success: the formatted text, nothing reported.
	const Variant two{ Array{ Variant(1), Variant(2) } };
	const Variant pair("%d-%d");
	// The array is spread over the two conversions, and the kept format "abc" from the previous
	// call is replaced by "1-2".
	Variant::get_validated_operator_evaluator(V::OP_MODULE, V::STRING, V::ARRAY)(&pair, &two, &result);
	EXPECT_EQ(String(result), String("1-2"));
	EXPECT_EQ(capture.errors.size(), 2u);
}

TEST_F(VariantOperatorFormatTest, PointerFormStoresTheFormatterMessage) {
	const String format("%d");
	const String x("x");
	String result;
	// Takes bare Strings and writes to a bare String. With neither flag nor Variant, the
	// formatter's message lands in the result, where the validated form would have kept the format
	// text.
	Variant::get_ptr_operator_evaluator(V::OP_MODULE, V::STRING, V::STRING)(&format, &x, &result);
	EXPECT_EQ(result, String("a number is required"));
	Object *none = nullptr;
	const String show("%s");
	// The operand is the address of a null Object pointer. The call after it passes no address at
	// all, and both must produce the same text.
	Variant::get_ptr_operator_evaluator(V::OP_MODULE, V::STRING, V::OBJECT)(&show, &none, &result);
	EXPECT_EQ(result, String("<Object#null>"));
	Variant::get_ptr_operator_evaluator(V::OP_MODULE, V::STRING, V::OBJECT)(&show, nullptr, &result);
	EXPECT_EQ(result, String("<Object#null>"));
}

TEST_F(VariantOperatorFormatTest, FreedObjectsFormatAsNullObjects) {
	Object *object = memnew(Object);
	// Taken while the object is alive, so after the deletion the Variant still has type OBJECT but
	// refers to something freed.
	const Variant held(object);
	memdelete(object);
	bool valid = false;
	Variant result;
	Variant::evaluate(V::OP_MODULE, Variant("%s"), held, result, valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(String(result), String("<Object#null>"));
	// The text depends on how the value arrives: passed directly, the freed object prints like a
	// null object, but as an element of an argument array it prints as "<Freed Object>". Both
	// calls succeed.
	Variant::evaluate(V::OP_MODULE, Variant("%s"), Variant(Array{ held }), result, valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(String(result), String("<Freed Object>"));
}

} // namespace
