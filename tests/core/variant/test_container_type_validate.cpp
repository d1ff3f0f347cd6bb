// The element check of typed containers: acceptance and conversion along the strict table, the
// class and script tests of objects with their three refusal messages, the acceptance relation
// between two declarations, and equality of declarations.

#include "core/variant/container_type_validate.h"

#include "tests/core/variant/typed_container_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace typed_container_test;

// Leaves `container_name` at its default "container", which then appears in refusal messages
// unless a test sets another word.
ContainerTypeValidate make_validator(Variant::Type p_type, const StringName &p_class = StringName(), const Ref<Script> &p_script = Ref<Script>()) {
	ContainerTypeValidate v;
	v.type = p_type;
	v.class_name = p_class;
	v.script = p_script;
	return v;
}

using ContainerTypeValidateTest = TypedContainerTest;

TEST_F(ContainerTypeValidateTest, UntypedAcceptsEverythingUnchanged) {
	ErrorCapture capture;
	const ContainerTypeValidate untyped;
	EXPECT_STREQ(untyped.container_name, "container");
	TcBase *object = memnew(TcBase);
	for (const Variant &original : { Variant(), Variant(int64_t(3)), Variant("text"), Variant(2.5), Variant(object) }) {
		// `validate` takes the value by reference and may convert it in place, so it works on a
		// copy and the original stays for comparison.
		Variant value = original;
		EXPECT_TRUE(untyped.validate(value, "push_back"));
		EXPECT_EQ(value.get_type(), original.get_type());
		EXPECT_TRUE(same_value(value, original));
	}
	// The Variant made from the pointer does not own the object, so the test frees it, and only
	// after the loop has finished with it.
	memdelete(object);
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(ContainerTypeValidateTest, ConvertsAlongTheStrictTable) {
	struct Case {
		Variant input;
		Variant::Type type;
		Variant expected;
	};
	// Each row is an input, the declared element type and the value that must be left in place.
	// Conversion to integers cuts towards zero: 2.75 becomes 2 and the vector (1.5, -2.5) becomes
	// (1, -2). To bool, any nonzero number such as 1.5 is true. The last row already has the right
	// type and stays as it is.
	const Case cases[] = {
		{ Variant(int64_t(1)), Variant::FLOAT, Variant(1.0) },
		{ Variant(2.75), Variant::INT, Variant(int64_t(2)) },
		{ Variant(true), Variant::INT, Variant(int64_t(1)) },
		{ Variant(int64_t(0)), Variant::BOOL, Variant(false) },
		{ Variant(String("name")), Variant::STRING_NAME, Variant(StringName("name")) },
		{ Variant(StringName("name")), Variant::STRING, Variant(String("name")) },
		{ Variant(Vector2(1.5, -2.5)), Variant::VECTOR2I, Variant(Vector2i(1, -2)) },
		{ Variant(Vector3i(1, 2, 3)), Variant::VECTOR3, Variant(Vector3(1, 2, 3)) },
		{ Variant(String("#ff0000")), Variant::COLOR, Variant(Color(1, 0, 0, 1)) },
		{ Variant(1.5), Variant::BOOL, Variant(true) },
		{ Variant(PackedInt32Array()), Variant::ARRAY, Variant(Array()) },
		{ Variant(int64_t(5)), Variant::INT, Variant(int64_t(5)) },
	};
	ErrorCapture capture;
	for (const Case &c : cases) {
		ContainerTypeValidate v = make_validator(c.type);
		Variant value = c.input;
		EXPECT_TRUE(v.validate(value, "set")) << Variant::get_type_name(c.type).utf8().get_data();
		// The type is checked besides the value, so that an accepted element that was left
		// unconverted does not pass.
		EXPECT_EQ(value.get_type(), c.type);
		EXPECT_TRUE(same_value(value, c.expected)) << value.stringify().utf8().get_data();
	}
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(ContainerTypeValidateTest, RefusesWhatCannotBeConvertedWithTheTypeMessage) {
	struct Case {
		Variant input;
		Variant::Type type;
		const char *container;
		const char *message;
	};
	// The message is put together from the operation name, the type of the value, the container
	// word and the declared type. An int is refused for String, although the table of the previous
	// test turns a String into a Color, so the permitted pairs have to be looked up and not
	// guessed.
	const Case cases[] = {
		{ Variant("yes"), Variant::BOOL, "container", "Attempted to push_back a variable of type 'String' into a container of type 'bool'." },
		{ Variant(), Variant::INT, "TypedArray", "Attempted to push_back a variable of type 'Nil' into a TypedArray of type 'int'." },
		{ Variant(int64_t(1)), Variant::STRING, "TypedDictionary.Key", "Attempted to push_back a variable of type 'int' into a TypedDictionary.Key of type 'String'." },
		{ Variant(1.0), Variant::OBJECT, "TypedArray", "Attempted to push_back a variable of type 'float' into a TypedArray of type 'Object'." },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		ContainerTypeValidate v = make_validator(c.type);
		// Replaces the default word, which is how the same check can speak of a TypedArray or of
		// the key of a TypedDictionary.
		v.container_name = c.container;
		Variant value = c.input;
		EXPECT_FALSE(v.validate(value, "push_back"));
		// The value is left as it was.
		EXPECT_EQ(value.get_type(), c.input.get_type());
		EXPECT_TRUE(same_value(value, c.input));
		// Exactly one report is listed for each refusal, and it comes from `validate` itself, as
		// the type was already wrong.
		expect_reports(capture, { { VALIDATE, REFUSED, c.message } });
	}
}

TEST_F(ContainerTypeValidateTest, NilIsANullObject) {
	ErrorCapture capture;
	// A class is required as well, to show that a nil value passes without being tested against
	// it.
	const ContainerTypeValidate v = make_validator(Variant::OBJECT, StringName("TcBase"));
	Variant value;
	EXPECT_TRUE(v.validate(value, "insert"));
	// The value is accepted but not converted: it stays nil and does not become an Object value
	// holding null.
	EXPECT_EQ(value.get_type(), Variant::NIL);
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(ContainerTypeValidateTest, ObjectClassCheck) {
	const ContainerTypeValidate any_object = make_validator(Variant::OBJECT);
	ContainerTypeValidate base_only = make_validator(Variant::OBJECT, StringName("TcBase"));
	base_only.container_name = "TypedArray";
	TcBase *base = memnew(TcBase);
	TcDerived *derived = memnew(TcDerived);
	TcOther *other = memnew(TcOther);
	{
		ErrorCapture capture;
		// The casts give the list a single element type; without them the three classes could not
		// stand in one initializer list.
		for (Object *object : { static_cast<Object *>(base), static_cast<Object *>(derived), static_cast<Object *>(other) }) {
			Variant value(object);
			EXPECT_TRUE(any_object.validate(value, "set"));
		}
		Variant value(base);
		EXPECT_TRUE(base_only.validate(value, "set"));
		// Inheritance is enough: a TcDerived passes where TcBase is required.
		value = Variant(derived);
		EXPECT_TRUE(base_only.validate(value, "set"));
		// A null of type Object, unlike the plain nil of the previous test, has the declared type
		// already and still passes the class requirement.
		value = Variant(static_cast<Object *>(nullptr));
		EXPECT_TRUE(base_only.validate(value, "set"));
		EXPECT_TRUE(capture.errors.empty());
	}
	{
		ErrorCapture capture;
		Variant value(other);
		EXPECT_FALSE(base_only.validate(value, "fill"));
		// The report names `validate_object`, because `validate` leaves the class test to it once
		// the type is known to be Object.
		expect_reports(capture, { { VALIDATE_OBJECT, REFUSED, "Attempted to fill an object of type 'TcOther' into a TypedArray, which does not inherit from 'TcBase'." } });
	}
	{
		ErrorCapture capture;
		// Called directly, the object check gives the same verdicts. The single error counted
		// below belongs to this refusal; accepting the derived object adds none.
		EXPECT_FALSE(base_only.validate_object(Variant(other), "assign"));
		EXPECT_TRUE(base_only.validate_object(Variant(derived), "assign"));
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	// Freed by hand, after the Variants that refer to them have gone out of scope.
	memdelete(base);
	memdelete(derived);
	memdelete(other);
}

TEST_F(ContainerTypeValidateTest, ObjectScriptCheck) {
	Ref<TcScript> root;
	root.instantiate();
	Ref<TcScript> leaf;
	leaf.instantiate();
	// Makes `leaf` inherit from `root`, while `unrelated` has no base and so can never satisfy a
	// demand for `root`.
	leaf->base = root;
	Ref<TcScript> unrelated;
	unrelated.instantiate();

	// Requires a class and a script together, and an object must pass both.
	ContainerTypeValidate v = make_validator(Variant::OBJECT, StringName("TcBase"), root);
	v.container_name = "TypedArray";
	TcBase *with_root = memnew(TcBase);
	with_root->set_script(Variant(root.ptr()));
	// Passes both tests by inheritance only: TcDerived for TcBase, and `leaf` for `root`.
	TcDerived *with_leaf = memnew(TcDerived);
	with_leaf->set_script(Variant(leaf.ptr()));
	TcBase *without = memnew(TcBase);
	TcBase *with_unrelated = memnew(TcBase);
	with_unrelated->set_script(Variant(unrelated.ptr()));
	// Confirms that the script was really attached, since otherwise the acceptance checks below
	// would fail for a reason outside the validator.
	ASSERT_EQ(Ref<Script>(with_leaf->get_script()), Ref<Script>(leaf));

	{
		ErrorCapture capture;
		Variant value(with_root);
		EXPECT_TRUE(v.validate(value, "push_back"));
		value = Variant(with_leaf);
		EXPECT_TRUE(v.validate(value, "push_back"));
		value = Variant(static_cast<Object *>(nullptr));
		EXPECT_TRUE(v.validate(value, "push_back"));
		// Both forms of null, the Object one above and this nil, pass even though a script is
		// required.
		value = Variant();
		EXPECT_TRUE(v.validate(value, "push_back"));
		EXPECT_TRUE(capture.errors.empty());
	}
	// The third argument is the required script's own class name, not a path.
	const char *const message = "Attempted to push_back an object into a TypedArray, that does not inherit from 'TcScript'.";
	// An object without a script and one with a foreign script get the same text, which names the
	// required script and not what the object has.
	for (Object *object : { static_cast<Object *>(without), static_cast<Object *>(with_unrelated) }) {
		ErrorCapture capture;
		Variant value(object);
		EXPECT_FALSE(v.validate(value, "push_back"));
		expect_reports(capture, { { VALIDATE_OBJECT, REFUSED, message } });
	}
	// The class test comes before the script test.
	{
		// Carries the required script but has the wrong class. The message about the class, and no
		// second report, shows which test refused it.
		TcOther *other = memnew(TcOther);
		other->set_script(Variant(root.ptr()));
		ErrorCapture capture;
		Variant value(other);
		EXPECT_FALSE(v.validate(value, "push_back"));
		expect_reports(capture, { { VALIDATE_OBJECT, REFUSED, "Attempted to push_back an object of type 'TcOther' into a TypedArray, which does not inherit from 'TcBase'." } });
		memdelete(other);
	}
	for (Object *object : { static_cast<Object *>(with_root), static_cast<Object *>(with_leaf), static_cast<Object *>(without), static_cast<Object *>(with_unrelated) }) {
		memdelete(object);
	}
}

// The object is a TcBase where TcOther is required, so while alive it would be refused. Acceptance
// can therefore only come from treating the freed object as null.
TEST_F(ContainerTypeValidateTest, FreedObjectCountsAsNull) {
	const ContainerTypeValidate v = make_validator(Variant::OBJECT, StringName("TcOther"));
	TcBase *object = memnew(TcBase);
	Variant value(object);
	// `value` still refers to the object after this, so the validator has to find out that it is
	// gone before asking for its class.
	memdelete(object);
	ErrorCapture capture;
	EXPECT_TRUE(v.validate(value, "set"));
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(ContainerTypeValidateTest, ObjectCheckOfANonObjectIsRefused) {
	ErrorCapture capture;
	const ContainerTypeValidate v = make_validator(Variant::OBJECT);
	// `validate_object` requires a value of type Object and reports the failed condition with an
	// empty message. Through `validate` the same mistake gives the readable type message instead,
	// as the row with 1.0 for Object shows above.
	EXPECT_FALSE(v.validate_object(Variant(int64_t(1)), "assign"));
	expect_reports(capture, { { VALIDATE_OBJECT, "Condition \"p_variant.get_type() != Variant::OBJECT\" is true. Returning: false", "" } });
}

TEST_F(ContainerTypeValidateTest, AcceptsAllOf) {
	Ref<TcScript> root;
	root.instantiate();
	Ref<TcScript> leaf;
	leaf.instantiate();
	leaf->base = root;
	const StringName base_name("TcBase");
	const StringName derived_name("TcDerived");
	const StringName other_name("TcOther");

	struct Case {
		ContainerTypeValidate self;
		ContainerTypeValidate other;
		bool expected;
	};
	// In each row the first declaration is asked whether it takes every element of the second
	// without conversion. FLOAT therefore rejects INT here, although `validate` converts a single
	// int, and an untyped declaration rejects INT although it takes any single value. For objects
	// the class and the script must each be the same or inherited. A declaration without a class
	// or script is wider, so it can accept a narrower one but not the reverse.
	const Case cases[] = {
		{ make_validator(Variant::NIL), make_validator(Variant::NIL), true },
		{ make_validator(Variant::NIL), make_validator(Variant::INT), false },
		{ make_validator(Variant::FLOAT), make_validator(Variant::INT), false },
		{ make_validator(Variant::INT), make_validator(Variant::INT), true },
		{ make_validator(Variant::OBJECT), make_validator(Variant::OBJECT, derived_name), true },
		{ make_validator(Variant::OBJECT, base_name), make_validator(Variant::OBJECT), false },
		{ make_validator(Variant::OBJECT, base_name), make_validator(Variant::OBJECT, derived_name), true },
		{ make_validator(Variant::OBJECT, derived_name), make_validator(Variant::OBJECT, base_name), false },
		{ make_validator(Variant::OBJECT, base_name), make_validator(Variant::OBJECT, other_name), false },
		{ make_validator(Variant::OBJECT, base_name), make_validator(Variant::OBJECT, base_name, root), true },
		{ make_validator(Variant::OBJECT, base_name, root), make_validator(Variant::OBJECT, base_name), false },
		{ make_validator(Variant::OBJECT, base_name, root), make_validator(Variant::OBJECT, derived_name, leaf), true },
		{ make_validator(Variant::OBJECT, base_name, leaf), make_validator(Variant::OBJECT, base_name, root), false },
	};
	// Stays empty to the end: a negative answer is an ordinary result here and is not reported as
	// an error.
	ErrorCapture capture;
	int index = 0;
	for (const Case &c : cases) {
		// The index names the failing row, counted from 0, since the declarations themselves are
		// not printed.
		EXPECT_EQ(c.self.accepts_all_of(c.other), c.expected) << "case " << index;
		index++;
	}
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(ContainerTypeValidateTest, EqualityIgnoresTheContainerWord) {
	Ref<TcScript> script;
	script.instantiate();
	Ref<TcScript> second;
	second.instantiate();
	// Type, class and script are the same in both, so the container words set next are the only
	// difference between them.
	ContainerTypeValidate a = make_validator(Variant::OBJECT, StringName("TcBase"), script);
	ContainerTypeValidate b = make_validator(Variant::OBJECT, StringName("TcBase"), script);
	a.container_name = "TypedArray";
	b.container_name = "TypedDictionary.Value";
	EXPECT_TRUE(a == b);
	EXPECT_FALSE(a != b);
	// `second` is a script of the same kind with the same content, yet a different object, so the
	// scripts are compared by identity.
	EXPECT_FALSE(a == make_validator(Variant::OBJECT, StringName("TcBase"), second));
	EXPECT_FALSE(a == make_validator(Variant::OBJECT, StringName("TcDerived"), script));
	EXPECT_FALSE(make_validator(Variant::INT) == make_validator(Variant::FLOAT));
	// A copy takes its own references: the script outlives the original declaration.
	ContainerTypeValidate copy = a;
	// Drops the reference held by `a`. The copy must still have its script and also its container
	// word, which is copied although equality ignores it.
	a = ContainerTypeValidate();
	EXPECT_EQ(copy.script, Ref<Script>(script));
	EXPECT_STREQ(copy.container_name, "TypedArray");
}

TEST_F(ContainerTypeValidateTest, DefaultValues) {
	EXPECT_EQ(make_validator(Variant::NIL).default_value().get_type(), Variant::NIL);
	// The default for an Object declaration is nil and not an Object value, in line with nil being
	// accepted as a null object.
	EXPECT_EQ(make_validator(Variant::OBJECT).default_value().get_type(), Variant::NIL);
	EXPECT_TRUE(make_validator(Variant::FLOAT).default_value().hash_compare(Variant(0.0)));
	// Black with an alpha of 1, so the default is that of a newly made Color and not four zeros.
	EXPECT_TRUE(make_validator(Variant::COLOR).default_value().hash_compare(Variant(Color(0, 0, 0, 1))));
	EXPECT_TRUE(make_validator(Variant::TRANSFORM2D).default_value().hash_compare(Variant(Transform2D())));
	EXPECT_EQ(make_validator(Variant::ARRAY).default_value().get_type(), Variant::ARRAY);
}

} // namespace
