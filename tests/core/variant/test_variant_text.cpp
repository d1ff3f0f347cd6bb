// Variant's text: type names and their reverse lookup, the printed form of every type (with the
// quoting of strings, names and paths inside containers and the recursion limit), and the texts
// of failed calls.

#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// A count of zero or less gives an empty string, because the loop does not run.
std::string repeat(const std::string &p_piece, int p_count) {
	std::string out;
	for (int i = 0; i < p_count; i++) {
		out += p_piece;
	}
	return out;
}

// One value and the text expected for it. The label names the row when it fails, since several
// rows share the same text.
struct StringifyCase {
	const char *label;
	Variant value;
	const char *expected;
};

} // namespace

TEST(VariantText, TypeNames) {
	// The position in this list is the numeric value of the type, so the order must follow the
	// enum. A type added without a name here would leave a null pointer at the end.
	const char *const names[Variant::VARIANT_MAX] = {
		"Nil", "bool", "int", "float", "String", "Vector2", "Vector2i", "Rect2", "Rect2i", "Vector3",
		"Vector3i", "Transform2D", "Vector4", "Vector4i", "Plane", "Quaternion", "AABB", "Basis",
		"Transform3D", "Projection", "Color", "StringName", "NodePath", "RID", "Object", "Callable",
		"Signal", "Dictionary", "Array", "PackedByteArray", "PackedInt32Array", "PackedInt64Array",
		"PackedFloat32Array", "PackedFloat64Array", "PackedStringArray", "PackedVector2Array",
		"PackedVector3Array", "PackedColorArray", "PackedVector4Array"
	};
	for (int i = 0; i < Variant::VARIANT_MAX; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(std_string(Variant::get_type_name(Variant::Type(i))), names[i]);
		// Each name must lead back to the type it came from, so names have to be unique.
		EXPECT_EQ(Variant::get_type_by_name(names[i]), Variant::Type(i));
	}
	// The numbers just outside either end of the enum give an empty name and must not index the
	// table.
	EXPECT_EQ(std_string(Variant::get_type_name(Variant::VARIANT_MAX)), "");
	EXPECT_EQ(std_string(Variant::get_type_name(Variant::Type(-1))), "");

	ErrorCapture capture;
	// Lookup is exact: other case, an empty name and a trailing space all fail. The failure value
	// is VARIANT_MAX and not NIL, because "Nil" is a real name. An unknown name is an ordinary
	// answer and reports no error.
	EXPECT_EQ(Variant::get_type_by_name("vector2"), Variant::VARIANT_MAX);
	EXPECT_EQ(Variant::get_type_by_name(""), Variant::VARIANT_MAX);
	EXPECT_EQ(Variant::get_type_by_name("Vector2 "), Variant::VARIANT_MAX);
	EXPECT_TRUE(capture.errors.empty());
}

TEST(VariantText, StringifyEveryType) {
	PackedByteArray bytes;
	bytes.push_back(1);
	bytes.push_back(255);
	PackedInt32Array int32s;
	int32s.push_back(-1);
	int32s.push_back(2);
	PackedInt64Array int64s;
	int64s.push_back(int64_t(1) << 40);
	PackedFloat32Array float32s;
	// 0.1f is not exactly 0.1. Widened to a double it is about 0.10000000149012, and that is the
	// text expected below, while 2.0f is exact.
	float32s.push_back(0.1f);
	float32s.push_back(2.0f);
	PackedFloat64Array float64s;
	float64s.push_back(0.5);
	PackedStringArray strings;
	// The quote inside the text has to be escaped, or the printed element would seem to end early.
	strings.push_back("a\"b");
	PackedVector2Array vector2s;
	vector2s.push_back(Vector2(1, 2));
	PackedVector3Array vector3s;
	vector3s.push_back(Vector3(1, 2, 3));
	PackedColorArray colors;
	colors.push_back(Color(1, 0, 0, 1));
	PackedVector4Array vector4s;
	vector4s.push_back(Vector4(1, 2, 3, 4));

	Array mixed;
	mixed.push_back(1);
	mixed.push_back("a");
	mixed.push_back(Variant());
	Array quoted;
	quoted.push_back(StringName("n"));
	quoted.push_back(NodePath("a/b"));
	quoted.push_back("a\nb");
	Dictionary one_entry;
	one_entry["k"] = 7;
	Dictionary nested;
	// Keys are printed in the element form as well, so this name gets its prefix and quotes even
	// though it is not a value.
	nested[StringName("list")] = mixed;
	nested[2.5] = Dictionary();
	Array holding_dictionary;
	holding_dictionary.push_back(one_entry);

	// Whole floats keep a ".0" so they differ from ints, and negative zero loses its sign. The
	// plane's distance and the quaternion's parts do not follow this and print as "2" and "0". The
	// lowest int is written as a subtraction because its digits alone do not fit a signed literal.
	// The null object is cast so that the Object constructor is chosen.
	const StringifyCase cases[] = {
		{ "nil", Variant(), "<null>" },
		{ "true", true, "true" },
		{ "false", false, "false" },
		{ "int", 42, "42" },
		{ "negative int", int64_t(-9223372036854775807LL - 1), "-9223372036854775808" },
		{ "float 1", 1.0, "1.0" },
		{ "float 0.5", 0.5, "0.5" },
		{ "float 1e-3", 1e-3, "0.001" },
		{ "float -0", -0.0, "0.0" },
		{ "float -3", -3.0, "-3.0" },
		{ "float nan", std::numeric_limits<double>::quiet_NaN(), "nan" },
		{ "float inf", std::numeric_limits<double>::infinity(), "inf" },
		{ "float -inf", -std::numeric_limits<double>::infinity(), "-inf" },
		{ "string", "a b", "a b" },
		{ "vector2", Vector2(1, 2.5), "(1.0, 2.5)" },
		{ "vector2i", Vector2i(1, -2), "(1, -2)" },
		{ "rect2", Rect2(1, 2, 3, 4), "[P: (1.0, 2.0), S: (3.0, 4.0)]" },
		{ "rect2i", Rect2i(1, 2, 3, 4), "[P: (1, 2), S: (3, 4)]" },
		{ "vector3", Vector3(1, 2, 3), "(1.0, 2.0, 3.0)" },
		{ "vector3i", Vector3i(1, 2, 3), "(1, 2, 3)" },
		{ "transform2d", Transform2D(), "[X: (1.0, 0.0), Y: (0.0, 1.0), O: (0.0, 0.0)]" },
		{ "vector4", Vector4(1, 2, 3, 4.5), "(1.0, 2.0, 3.0, 4.5)" },
		{ "vector4i", Vector4i(1, 2, 3, 4), "(1, 2, 3, 4)" },
		{ "plane", Plane(Vector3(0, 1, 0), 2), "[N: (0.0, 1.0, 0.0), D: 2]" },
		{ "quaternion", Quaternion(), "(0, 0, 0, 1)" },
		{ "aabb", AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), "[P: (1.0, 2.0, 3.0), S: (4.0, 5.0, 6.0)]" },
		{ "basis", Basis(), "[X: (1.0, 0.0, 0.0), Y: (0.0, 1.0, 0.0), Z: (0.0, 0.0, 1.0)]" },
		{ "transform3d", Transform3D(), "[X: (1.0, 0.0, 0.0), Y: (0.0, 1.0, 0.0), Z: (0.0, 0.0, 1.0), O: (0.0, 0.0, 0.0)]" },
		{ "projection", Projection(), "[X: (1.0, 0.0, 0.0, 0.0), Y: (0.0, 1.0, 0.0, 0.0), Z: (0.0, 0.0, 1.0, 0.0), W: (0.0, 0.0, 0.0, 1.0)]" },
		{ "color", Color(1, 0, 0, 1), "(1.0, 0.0, 0.0, 1.0)" },
		{ "color fractions", Color(0.5, 0.125, 0.25, 1), "(0.5, 0.125, 0.25, 1.0)" },
		{ "string name", StringName("n"), "n" },
		{ "node path", NodePath("a/b"), "a/b" },
		{ "rid", RID::from_uint64(5), "RID(5)" },
		{ "null object", static_cast<const Object *>(nullptr), "<Object#null>" },
		{ "empty dictionary", Dictionary(), "{  }" },
		{ "dictionary", one_entry, "{ \"k\": 7 }" },
		{ "nested dictionary", nested, "{ &\"list\": [1, \"a\", <null>], 2.5: {  } }" },
		{ "empty array", Array(), "[]" },
		{ "array", mixed, "[1, \"a\", <null>]" },
		{ "quoted elements", quoted, "[&\"n\", ^\"a/b\", \"a\\nb\"]" },
		{ "array of dictionary", holding_dictionary, "[{ \"k\": 7 }]" },
		{ "packed bytes", bytes, "[1, 255]" },
		{ "packed int32", int32s, "[-1, 2]" },
		{ "packed int64", int64s, "[1099511627776]" },
		{ "packed float32", float32s, "[0.10000000149012, 2.0]" },
		{ "packed float64", float64s, "[0.5]" },
		{ "packed strings", strings, "[\"a\\\"b\"]" },
		{ "packed vector2", vector2s, "[(1.0, 2.0)]" },
		{ "packed vector3", vector3s, "[(1.0, 2.0, 3.0)]" },
		{ "packed colors", colors, "[(1.0, 0.0, 0.0, 1.0)]" },
		{ "packed vector4", vector4s, "[(1.0, 2.0, 3.0, 4.0)]" },
		{ "empty packed", PackedByteArray(), "[]" },
	};
	for (const StringifyCase &c : cases) {
		SCOPED_TRACE(c.label);
		EXPECT_EQ(std_string(c.value.stringify()), c.expected);
		// Converting to String has to give the same text as stringify, so both are checked on each
		// row.
		EXPECT_EQ(std_string(String(c.value)), c.expected);
	}
}

TEST(VariantText, CallableAndSignalUseTheirOwnText) {
	// Both sides of the comparison are computed, so this test fixes no wording. It requires that
	// wrapping in a Variant adds nothing to the text, even for an empty callable.
	const Callable callable(ObjectID(uint64_t(7)), StringName("go"));
	EXPECT_EQ(std_string(Variant(callable).stringify()), std_string(String(callable)));
	EXPECT_EQ(std_string(Variant(Callable()).stringify()), std_string(String(Callable())));
	const Signal signal(ObjectID(uint64_t(7)), StringName("done"));
	EXPECT_EQ(std_string(Variant(signal).stringify()), std_string(String(signal)));
}

TEST(VariantText, ElementFormQuotesStringLikeValues) {
	// Inside a container a plain string gets quotes, a StringName gets & before them and a
	// NodePath gets ^. Without these marks the three would print alike.
	EXPECT_EQ(std_string(stringify_element("a", 0)), "\"a\"");
	EXPECT_EQ(std_string(stringify_element(StringName("n"), 0)), "&\"n\"");
	EXPECT_EQ(std_string(stringify_element(NodePath("a/b"), 0)), "^\"a/b\"");
	// Control characters are escaped, so a tab becomes a backslash and a t, and an element stays
	// on one line.
	EXPECT_EQ(std_string(stringify_element("tab\there", 0)), "\"tab\\there\"");
	EXPECT_EQ(std_string(stringify_element(3, 0)), "3");
	// At the top level the same values print bare.
	EXPECT_EQ(std_string(Variant("a").stringify()), "a");
	EXPECT_EQ(std_string(Variant(StringName("n")).stringify()), "n");
	EXPECT_EQ(std_string(Variant(NodePath("a/b")).stringify()), "a/b");
}

TEST(VariantText, SelfContainingArrayStopsAtTheLimit) {
	Array array;
	// The array now holds itself, so printing would not end without a limit.
	array.push_back(array);
	ErrorCapture capture;
	const std::string printed = std_string(Variant(array).stringify());
	// Depths 0 to 100 each print an opening bracket, which makes 101. At depth 101 the test
	// "greater than 100" holds and "[...]" is returned, and then the 101 brackets close.
	EXPECT_EQ(printed, repeat("[", 101) + "[...]" + repeat("]", 101));
	// Each level has one element, so the limit is met once and one error is reported.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Variant::stringify");
	EXPECT_EQ(capture.errors[0].error, "Condition \"recursion_count > 100\" is true. Returning: \"[...]\"");
	EXPECT_EQ(capture.errors[0].message, "Maximum array recursion reached!");
	array.clear(); // Breaks the cycle so the body is freed.
}

TEST(VariantText, SelfContainingDictionaryStopsAtTheLimit) {
	Dictionary dictionary;
	// The same cycle through a value. The key 1 is printed again at each level, which is why it is
	// part of the repeated piece.
	dictionary[1] = dictionary;
	ErrorCapture capture;
	const std::string printed = std_string(Variant(dictionary).stringify());
	EXPECT_EQ(printed, repeat("{ 1: ", 101) + "{ ... }" + repeat(" }", 101));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Variant::stringify");
	EXPECT_EQ(capture.errors[0].error, "Condition \"recursion_count > 100\" is true. Returning: \"{ ... }\"");
	EXPECT_EQ(capture.errors[0].message, "Maximum dictionary recursion reached!");
	// The dictionary holds a reference to itself, so without this its storage would not be
	// released when the local goes away.
	dictionary.clear();
}

TEST(VariantText, DeepButFiniteNestingPrintsWhole) {
	// 100 levels below the top are still inside the limit.
	Array innermost;
	innermost.push_back(1);
	Array current = innermost;
	// 100 wrappings around the innermost array make 101 arrays, at depths 0 to 100. The deepest
	// one is exactly at the limit, which is still allowed.
	for (int i = 0; i < 100; i++) {
		Array outer;
		outer.push_back(current);
		current = outer;
	}
	ErrorCapture capture;
	// The number inside sits one level deeper than the last array but prints normally, since the
	// limit applies to containers.
	EXPECT_EQ(std_string(Variant(current).stringify()), repeat("[", 101) + "1" + repeat("]", 101));
	EXPECT_TRUE(capture.errors.empty());
}

// Tests that create objects use this fixture, and each has to release its objects before it ends.
class VariantTextObjects : public ObjectLeakCheckTest {};

TEST_F(VariantTextObjects, LiveAndFreedObjects) {
	Object *object = memnew(Object);
	// The Variant does not own a plain Object, so the test has to delete it itself further down.
	const Variant holder(object);
	EXPECT_EQ(std_string(holder.stringify()), std_string(object->to_string()));
	EXPECT_EQ(std_string(holder.stringify()), "<Object#" + std::to_string(int64_t(object->get_instance_id())) + ">");

	Array list;
	list.push_back(holder);
	// Inside a list an object prints the same text as at the top level, without the quotes a
	// string would get.
	EXPECT_EQ(std_string(Variant(list).stringify()), "[" + std_string(object->to_string()) + "]");

	memdelete(object);
	ErrorCapture capture;
	// The holder still refers to the deleted object, so printing has to detect this first and must
	// not call to_string on it. Nothing is reported as an error.
	EXPECT_EQ(std_string(holder.stringify()), "<Freed Object>");
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(VariantTextObjects, RefCountedObjectPrintsThroughItsReference) {
	RefCounted *counted = memnew(RefCounted);
	{
		// Taking the pointer into a Variant gives the object its first reference. The inner block
		// ends that reference, so counted must not be used or deleted after it.
		const Variant holder(counted);
		EXPECT_EQ(std_string(holder.stringify()), std_string(counted->to_string()));
	}
	// The Variant held the only reference: the object is gone with it.
}

// ---- Call error texts.

TEST(VariantCallErrorText, CodesWithoutBase) {
	const Variant int_argument = 5;
	const Variant *arguments[] = { &int_argument };
	// The meaning of expected depends on the code: a Variant type for an invalid argument, and a
	// number of arguments for too many or too few.
	struct Case {
		Callable::CallError::Error error;
		int argument;
		int expected;
		const Variant **argptrs;
		int argcount;
		const char *text;
	};
	// Argument numbers are stored from 0 and printed from 1, so index 2 reads as "argument 3".
	// Without an argument list the type cannot be looked up and a placeholder is printed. An
	// unknown code leaves just the prefix.
	const Case cases[] = {
		{ Callable::CallError::CALL_OK, 0, 0, nullptr, 0, "Call OK" },
		{ Callable::CallError::CALL_ERROR_INVALID_METHOD, 0, 0, nullptr, 0, "'foo': Method not found" },
		{ Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::STRING, arguments, 1, "'foo': Cannot convert argument 1 from int to String" },
		{ Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 2, Variant::ARRAY, nullptr, 3, "'foo': Cannot convert argument 3 from [missing argptr, type unknown] to Array" },
		{ Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 0, arguments, 1, "'foo': Method expected 0 argument(s), but called with 1" },
		{ Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 2, arguments, 1, "'foo': Method expected 2 argument(s), but called with 1" },
		{ Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL, 0, 0, nullptr, 0, "'foo': Instance is null" },
		{ Callable::CallError::CALL_ERROR_METHOD_NOT_CONST, 0, 0, nullptr, 0, "'foo': Method not const in const instance" },
		{ Callable::CallError::Error(7), 0, 0, nullptr, 0, "'foo': " },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		Callable::CallError error;
		error.error = c.error;
		error.argument = c.argument;
		error.expected = c.expected;
		EXPECT_EQ(std_string(Variant::get_call_error_text(StringName("foo"), c.argptrs, c.argcount, error)), c.text);
		// The overload that takes an object must give the same text for a null one, with no class
		// name in the prefix.
		EXPECT_EQ(std_string(Variant::get_call_error_text(nullptr, StringName("foo"), c.argptrs, c.argcount, error)), c.text);
	}
}

TEST(VariantCallErrorText, ArgumentIndexOutsideTheListIsNotRead) {
	const Variant value = 1;
	const Variant *arguments[] = { &value };
	Callable::CallError error;
	error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
	// Index 4 lies beyond the single argument, so the pointer list must not be read there. The
	// message still names argument 5 and puts the placeholder where the type would be.
	error.argument = 4;
	error.expected = Variant::BOOL;
	EXPECT_EQ(std_string(Variant::get_call_error_text(StringName("m"), arguments, 1, error)), "'m': Cannot convert argument 5 from [missing argptr, type unknown] to bool");
}

TEST_F(VariantTextObjects, CallErrorNamesTheClass) {
	Object *object = memnew(Object);
	Callable::CallError error;
	error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	// With an object the prefix becomes class and method, "Object::foo".
	EXPECT_EQ(std_string(Variant::get_call_error_text(object, StringName("foo"), nullptr, 0, error)), "'Object::foo': Method not found");
	error.error = Callable::CallError::CALL_OK;
	// The success text has no prefix, with or without an object.
	EXPECT_EQ(std_string(Variant::get_call_error_text(object, StringName("foo"), nullptr, 0, error)), "Call OK");

	// Through a callable on the object: the same prefix.
	error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
	error.expected = 2;
	const Variant first = 1;
	const Variant *arguments[] = { &first };
	EXPECT_EQ(std_string(Variant::get_callable_error_text(Callable(object, StringName("foo")), arguments, 1, error)), "'Object::foo': Method expected 2 argument(s), but called with 1");
	memdelete(object);
}

namespace {

// A callable that unbinds p_unbind trailing arguments of the caller and appends its bound ones.
class RebindingCallable : public CallableCustom {
	// The number of trailing arguments of the caller to drop before the bound ones are appended.
	int unbind;
	Vector<Variant> bound;

	// Two of these are equal only if they are the same object. Equal ones thus have equal hashes,
	// as the constant hash requires.
	static bool equal(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a < p_b; }

public:
	RebindingCallable(int p_unbind, const Vector<Variant> &p_bound) :
			unbind(p_unbind), bound(p_bound) {}

	uint32_t hash() const override { return 1; }
	String get_text() const override { return "rebinding"; }
	CompareEqualFunc get_equal_function() const override { return equal; }
	CompareLessFunc get_less_function() const override { return less; }
	// The name appears in the messages as "target". Because get_object_id gives an empty id, no
	// class name can be put before it.
	StringName get_method() const override { return StringName("target"); }
	ObjectID get_object_id() const override { return ObjectID(); }
	// The tests ask for error texts and do not make a call, so this just reports a failure and
	// leaves the result alone.
	void call(const Variant **, int, Variant &, Callable::CallError &r_call_error) const override {
		r_call_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	}
	// This count and the list from get_bound_arguments come from the same vector, so they cannot
	// disagree.
	int get_bound_arguments_count() const override { return int(bound.size()); }
	void get_bound_arguments(Vector<Variant> &r_arguments) const override { r_arguments = bound; }
	int get_unbound_arguments_count() const override { return unbind; }
};

} // namespace

TEST(VariantCallErrorText, CallableUnbindingAndBinding) {
	Callable::CallError error;
	error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	const Variant first = 1;
	const Variant second = "two";
	const Variant *arguments[] = { &first, &second };

	const Callable unbinding(memnew(RebindingCallable(2, Vector<Variant>())));
	// With one argument there are not enough to drop two, so the message tells of that instead of
	// the error code passed in.
	EXPECT_EQ(std_string(Variant::get_callable_error_text(unbinding, arguments, 1, error)), "Callable unbinds 2 arguments, but called with 1");

	// One bound argument, called with two: the list the call used has three entries, the bound
	// one last.
	Vector<Variant> bound;
	bound.push_back(Vector2(1, 2));
	const Callable binding(memnew(RebindingCallable(0, bound)));
	error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
	// The index refers to the combined list 1, "two", Vector2(1, 2). Entry 2 is the bound vector,
	// so the text has to name Vector2 although the caller passed two arguments.
	error.argument = 2;
	error.expected = Variant::INT;
	EXPECT_EQ(std_string(Variant::get_callable_error_text(binding, arguments, 2, error)), "'target': Cannot convert argument 3 from Vector2 to int");
	// Entry 1 is the caller's own second argument, so its type is String.
	error.argument = 1;
	EXPECT_EQ(std_string(Variant::get_callable_error_text(binding, arguments, 2, error)), "'target': Cannot convert argument 2 from String to int");
	error.error = Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
	error.expected = 1;
	// The count in the text is that of the combined list, 2 passed and 1 bound, so it says 3.
	EXPECT_EQ(std_string(Variant::get_callable_error_text(binding, arguments, 2, error)), "'target': Method expected 1 argument(s), but called with 3");
}
