// Typed arrays: typing and its refusals, the declaration queries, typed defaults of new slots,
// validation (with conversion) of every value entering the array, and whole-array assignment with
// its sharing, per-element object checks and conversions.

#include "core/variant/array.h"
#include "core/variant/container_type_validate.h"
#include "core/variant/dictionary.h"

#include "tests/core/variant/typed_container_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace typed_container_test;

// Typing works on an empty array with a single handle, which the fresh local is. Left at their
// defaults, class and script declare a plain element type.
Array typed_array(Variant::Type p_type, const StringName &p_class = StringName(), const Variant &p_script = Variant()) {
	Array array;
	array.set_typed(p_type, p_class, p_script);
	return array;
}

using TypedArrayTest = TypedContainerTest;

TEST_F(TypedArrayTest, SetTypedRefusals) {
	Ref<TcScript> script;
	script.instantiate();
	struct Case {
		const char *name;
		// Brings a new array into the state that set_typed has to refuse. A std::function is
		// needed because one case captures a local variable.
		std::function<void(Array &)> prepare;
		// Kept as a raw number rather than Variant::Type, so that a code outside the enumeration
		// can be passed.
		uint32_t type;
		const char *class_name;
		bool with_script;
		const char *condition;
		const char *message;
	};
	// Lives outside the loop so that the "shared" case still has a second user of the array when
	// set_typed runs.
	Array second_handle;
	// Each row breaks exactly one condition, so a single report is expected. The first four fail
	// because of the array's state, the last three because of the arguments.
	const Case cases[] = {
		{ "read-only", [](Array &a) { a.make_read_only(); }, Variant::INT, "", false, "Condition \"_p->read_only\" is true.", "Array is in read-only state." },
		{ "not empty", [](Array &a) { a.push_back(1); }, Variant::INT, "", false, "Condition \"_p->array.size() > 0\" is true.", "Type can only be set when array is empty." },
		{ "shared", [&](Array &a) { second_handle = a; }, Variant::INT, "", false, "Condition \"_p->refcount.get() > 1\" is true.", "Type can only be set when array has no more than one user." },
		{ "twice", [](Array &a) { a.set_typed(Variant::FLOAT, StringName(), Variant()); }, Variant::INT, "", false, "Condition \"_p->typed.type != Variant::NIL\" is true.", "Type can only be set once." },
		{ "class for int", [](Array &) {}, Variant::INT, "TcBase", false, "Condition \"p_class_name != StringName() && p_type != Variant::OBJECT\" is true.", "Class names can only be set for type OBJECT" },
		{ "script without class", [](Array &) {}, Variant::OBJECT, "", true, "Condition \"script.is_valid() && p_class_name == StringName()\" is true.", "Script class can only be set together with base class name" },
		// A code past the last type would send every later check outside its tables.
		{ "bad type code", [](Array &) {}, 99, "", false, "Condition \"p_type >= uint32_t(Variant::VARIANT_MAX)\" is true.", "Invalid element type." },
	};
	for (const Case &c : cases) {
		Array array;
		c.prepare(array);
		// Nil for every case but "twice", where the array is already typed FLOAT and has to stay
		// so after the refusal.
		const uint32_t type_before = array.get_typed_builtin();
		ErrorCapture capture;
		array.set_typed(c.type, StringName(c.class_name), c.with_script ? Variant(script.ptr()) : Variant());
		SCOPED_TRACE(c.name);
		expect_reports(capture, { { "Array::set_typed", c.condition, c.message } });
		EXPECT_EQ(array.get_typed_builtin(), type_before);
		EXPECT_EQ(array.get_typed_class_name(), StringName());
		// Drops the extra handle, so the next case starts without it.
		second_handle = Array();
	}
}

TEST_F(TypedArrayTest, DeclarationQueries) {
	Ref<TcScript> script;
	script.instantiate();
	// Stays open to the end of the test, where it must still be empty: none of the queries may
	// report an error.
	ErrorCapture capture;

	const Array untyped;
	EXPECT_FALSE(untyped.is_typed());
	EXPECT_EQ(untyped.get_typed_builtin(), uint32_t(Variant::NIL));
	// The script of an untyped array is a null object, not nil.
	EXPECT_EQ(untyped.get_typed_script().get_type(), Variant::OBJECT);
	// The conversion is called by name, so the pointer itself is compared and not a Variant.
	EXPECT_EQ(untyped.get_typed_script().operator Object *(), nullptr);

	Array objects = typed_array(Variant::OBJECT, StringName("TcBase"), Variant(script.ptr()));
	EXPECT_TRUE(objects.is_typed());
	EXPECT_EQ(objects.get_typed_builtin(), uint32_t(Variant::OBJECT));
	EXPECT_EQ(objects.get_typed_class_name(), StringName("TcBase"));
	EXPECT_EQ(objects.get_typed_script().operator Object *(), script.ptr());
	const ContainerElementType info = objects.get_typed_info();
	EXPECT_EQ(info.type, Variant::OBJECT);
	EXPECT_EQ(info.class_name, StringName("TcBase"));
	EXPECT_EQ(info.script, Ref<Script>(script));
	EXPECT_STREQ(objects.get_element_validator().container_name, "TypedArray");

	// The record form gives the same declaration.
	Array same;
	same.set_typed(info);
	EXPECT_TRUE(same.is_same_typed(objects));
	// Type and class agree; the missing script alone makes the declarations differ.
	EXPECT_FALSE(same.is_same_typed(typed_array(Variant::OBJECT, StringName("TcBase"))));
	EXPECT_FALSE(same.is_same_typed(untyped));
	EXPECT_TRUE(untyped.is_same_typed(Array()));
	// These two arrays share nothing, so the comparison is about the declaration and not about
	// identity.
	EXPECT_TRUE(typed_array(Variant::INT).is_same_typed(typed_array(Variant::INT)));

	// The array keeps its own reference on the script.
	script = Ref<TcScript>();
	EXPECT_NE(objects.get_typed_script().operator Object *(), nullptr);
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(TypedArrayTest, ResizeGivesTypedDefaults) {
	struct Case {
		Variant::Type type;
		Variant expected;
	};
	// Each value is what a new slot must hold. Colour starts opaque black, with alpha 1 rather
	// than all zeros, and an object slot starts as nil because there is no object to put there.
	const Case cases[] = {
		{ Variant::BOOL, Variant(false) },
		{ Variant::INT, Variant(int64_t(0)) },
		{ Variant::FLOAT, Variant(0.0) },
		{ Variant::STRING, Variant(String()) },
		{ Variant::VECTOR3I, Variant(Vector3i()) },
		{ Variant::COLOR, Variant(Color(0, 0, 0, 1)) },
		{ Variant::QUATERNION, Variant(Quaternion()) },
		{ Variant::TRANSFORM2D, Variant(Transform2D()) },
		{ Variant::BASIS, Variant(Basis()) },
		{ Variant::OBJECT, Variant() },
	};
	for (const Case &c : cases) {
		Array array = typed_array(c.type);
		// Growing from 0 to 3 makes three new slots, each of which needs the default.
		ASSERT_EQ(array.resize(3), OK);
		for (int i = 0; i < 3; i++) {
			// The message names the type and the slot, as all types run through the same line.
			EXPECT_TRUE(same_value(array[i], c.expected)) << Variant::get_type_name(c.type).utf8().get_data() << " " << i;
		}
		// Shrinking needs no defaults; growing again fills only the new slots.
		array[0] = c.expected;
		ASSERT_EQ(array.resize(1), OK);
		EXPECT_EQ(array.size(), 1);
	}
	// Containers: each slot gets a container of its own.
	Array arrays = typed_array(Variant::ARRAY);
	ASSERT_EQ(arrays.resize(3), OK);
	// A second handle on the container in slot 0, not a copy: a value pushed through it is visible
	// in arrays[0]. If all slots held one default container, the sizes below would be 1, 1, 1
	// instead of 1, 0, 0.
	Array first = arrays[0];
	first.push_back(1);
	EXPECT_EQ(arrays[0].operator Array().size(), 1);
	EXPECT_EQ(arrays[1].operator Array().size(), 0);
	EXPECT_EQ(arrays[2].operator Array().size(), 0);
	Array packed = typed_array(Variant::PACKED_INT32_ARRAY);
	ASSERT_EQ(packed.resize(2), OK);
	// Packed arrays get an empty array of their own type, not nil or a general array.
	EXPECT_EQ(packed[0].get_type(), Variant::PACKED_INT32_ARRAY);
	// An untyped array grows with nil.
	Array untyped;
	ASSERT_EQ(untyped.resize(2), OK);
	EXPECT_EQ(untyped[1].get_type(), Variant::NIL);
}

TEST_F(TypedArrayTest, EnteringValuesAreConverted) {
	ErrorCapture capture;
	Array floats = typed_array(Variant::FLOAT);
	// The contents develop as [1.0], then [1.0, 1.0] after push_front(true), [1.0, 7.0, 1.0] after
	// the insert at 1, and [1.0, 7.0, 3.0] after set(2).
	floats.push_back(int64_t(1));
	floats.push_front(true);
	ASSERT_EQ(floats.insert(1, int64_t(7)), OK);
	floats.set(2, int64_t(3));
	ASSERT_EQ(floats.size(), 3);
	for (int i = 0; i < 3; i++) {
		// The stored type has to be checked separately: an integer 1 left unconverted would still
		// read as 1.0 in the value checks below.
		EXPECT_EQ(floats[i].get_type(), Variant::FLOAT);
	}
	EXPECT_EQ(double(floats[0]), 1.0);
	EXPECT_EQ(double(floats[1]), 7.0);
	EXPECT_EQ(double(floats[2]), 3.0);
	// The source is untyped and mixes an integer with a float; the integer has to arrive as 4.0.
	floats.append_array(Array({ Variant(int64_t(4)), Variant(5.5) }));
	ASSERT_EQ(floats.size(), 5);
	EXPECT_EQ(floats[3].get_type(), Variant::FLOAT);
	floats.fill(int64_t(2));
	EXPECT_EQ(floats[4].get_type(), Variant::FLOAT);
	// The searched value is converted too: erase finds the float 2.0 from the int 2.
	floats.erase(int64_t(2));
	// All five elements equal 2.0, yet erase removes just the first match, so four remain.
	EXPECT_EQ(floats.size(), 4);
	// Clearing keeps the type.
	floats.clear();
	floats.push_back(int64_t(9));
	EXPECT_EQ(floats[0].get_type(), Variant::FLOAT);
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(TypedArrayTest, EveryRefusalGivesTwoReports) {
	// The validator puts the name of the refused operation into its message, so %s is replaced by
	// each case's word before comparing.
	const char *const message = "Attempted to %s a variable of type 'String' into a TypedArray of type 'int'.";
	struct Case {
		const char *word;
		const char *function;
		const char *condition;
		// Runs the refused operation. For insert it also checks the returned error code; the other
		// methods return nothing to check.
		std::function<void(Array &)> run;
	};
	const Variant text("text");
	const Case cases[] = {
		{ "push_back", "Array::push_back", "Condition \"!_p->typed.validate(value, \"push_back\")\" is true.", [&](Array &a) { a.push_back(text); } },
		{ "push_front", "Array::push_front", "Condition \"!_p->typed.validate(value, \"push_front\")\" is true.", [&](Array &a) { a.push_front(text); } },
		{ "insert", "Array::insert", "Condition \"!_p->typed.validate(value, \"insert\")\" is true. Returning: ERR_INVALID_PARAMETER", [&](Array &a) { EXPECT_EQ(a.insert(0, text), ERR_INVALID_PARAMETER); } },
		{ "set", "Array::set", "Condition \"!_p->typed.validate(value, \"set\")\" is true.", [&](Array &a) { a.set(0, text); } },
		{ "fill", "Array::fill", "Condition \"!_p->typed.validate(value, \"fill\")\" is true.", [&](Array &a) { a.fill(text); } },
		{ "erase", "Array::erase", "Condition \"!_p->typed.validate(value, \"erase\")\" is true.", [&](Array &a) { a.erase(text); } },
		// Earlier convertible values are not appended either.
		{ "append_array", "Array::append_array", "Condition \"!_p->typed.validate(write[i], \"append_array\")\" is true.", [&](Array &a) { a.append_array(Array({ Variant(2.0), text })); } },
	};
	for (const Case &c : cases) {
		// A new array for each case, so a value wrongly let in by one operation cannot affect the
		// next.
		Array ints = typed_array(Variant::INT);
		ints.push_back(int64_t(1));
		ErrorCapture capture;
		c.run(ints);
		SCOPED_TRACE(c.word);
		// The validator reports first with the reason, then the method that called it reports its
		// own failed condition. The character data belongs to a temporary that lasts to the end of
		// this statement, so it is valid during the call.
		expect_reports(capture, { { VALIDATE, REFUSED, String(message).replace("%s", c.word).utf8().get_data() }, { c.function, c.condition, "" } });
		ASSERT_EQ(ints.size(), 1);
		// A refusal must leave the existing element alone; set and fill in particular would
		// otherwise overwrite it.
		EXPECT_TRUE(same_value(ints[0], Variant(int64_t(1))));
	}
}

TEST_F(TypedArrayTest, ObjectArraysCheckClassAndScript) {
	Ref<TcScript> script;
	script.instantiate();
	Array objects = typed_array(Variant::OBJECT, StringName("TcBase"), Variant(script.ptr()));
	TcDerived *scripted = memnew(TcDerived);
	// Both scripted and plain are TcDerived objects and pass the class check. The attached script
	// is the one thing that separates them.
	scripted->set_script(Variant(script.ptr()));
	TcDerived *plain = memnew(TcDerived);
	TcOther *other = memnew(TcOther);
	{
		ErrorCapture capture;
		objects.push_back(Variant(scripted));
		// Nil is accepted although the array asks for a class and a script; it stands for "no
		// object".
		objects.push_back(Variant());
		EXPECT_TRUE(capture.errors.empty());
	}
	{
		ErrorCapture capture;
		objects.push_back(Variant(plain));
		// The class is right here, so the report is about the script.
		expect_reports(capture, { { VALIDATE_OBJECT, REFUSED, "Attempted to push_back an object into a TypedArray, that does not inherit from 'TcScript'." }, { "Array::push_back", "Condition \"!_p->typed.validate(value, \"push_back\")\" is true.", "" } });
	}
	{
		ErrorCapture capture;
		objects.push_back(Variant(other));
		// This object lacks the script as well, but the report is about the class: that check
		// comes first and ends the validation.
		expect_reports(capture, { { VALIDATE_OBJECT, REFUSED, "Attempted to push_back an object of type 'TcOther' into a TypedArray, which does not inherit from 'TcBase'." }, { "Array::push_back", "Condition \"!_p->typed.validate(value, \"push_back\")\" is true.", "" } });
	}
	// The scripted object and the nil; neither refused object got in.
	EXPECT_EQ(objects.size(), 2);
	// Emptied before the deletes, so the array does not hold objects that are already gone.
	objects.clear();
	memdelete(scripted);
	memdelete(plain);
	memdelete(other);
}

TEST_F(TypedArrayTest, TypedConstructorConverts) {
	ErrorCapture capture;
	const Array source({ Variant(int64_t(1)), Variant(2.5) });
	// Constructs an array with the declaration and fills it by converting the source. 2.5 becomes
	// 2: the fraction is dropped.
	const Array ints(source, Variant::INT, StringName(), Variant());
	ASSERT_EQ(ints.size(), 2);
	EXPECT_TRUE(same_value(ints[0], Variant(int64_t(1))));
	EXPECT_TRUE(same_value(ints[1], Variant(int64_t(2))));
	EXPECT_EQ(ints.get_typed_builtin(), uint32_t(Variant::INT));
	// The source is not changed.
	EXPECT_EQ(source[1].get_type(), Variant::FLOAT);
	EXPECT_TRUE(capture.errors.empty());

	const Array strings({ Variant("x") });
	const Array refused(strings, Variant::INT, StringName(), Variant());
	// A failed conversion leaves a usable typed array with no elements, so the declaration holds
	// even though the contents were refused.
	EXPECT_EQ(refused.size(), 0);
	EXPECT_EQ(refused.get_typed_builtin(), uint32_t(Variant::INT));
	// Just one report, from assign, with the index and both types. The element methods go through
	// the validator and give two.
	expect_reports(capture, { { "Array::assign", "Method/function failed.", "Unable to convert array index 0 from \"String\" to \"int\"." } });
}

TEST_F(TypedArrayTest, AssignSharesCompatibleBuffers) {
	ErrorCapture capture;
	// Untyped into untyped: one buffer, until either side changes.
	Array source({ Variant(int64_t(1)), Variant("two") });
	Array target;
	// Makes sure that assign replaces the old contents; appending would give size 3.
	target.push_back(99);
	target.assign(source);
	ASSERT_EQ(target.size(), 2);
	// Equal start addresses mean both arrays use one buffer. The cast picks the const begin, so
	// that looking at the address is not itself a write access that could separate the buffers.
	EXPECT_EQ(static_cast<const Array &>(target).begin(), static_cast<const Array &>(source).begin());
	// The first change after sharing gives target a buffer of its own; source keeps its two
	// elements and must not see the third.
	target.push_back(3);
	EXPECT_EQ(source.size(), 2);
	EXPECT_NE(static_cast<const Array &>(target).begin(), static_cast<const Array &>(source).begin());

	// Same declaration, and a typed source into an untyped target.
	Array ints = typed_array(Variant::INT);
	ints.push_back(5);
	Array other_ints = typed_array(Variant::INT);
	other_ints.assign(ints);
	EXPECT_EQ(static_cast<const Array &>(other_ints).begin(), static_cast<const Array &>(ints).begin());
	Array untyped;
	untyped.assign(ints);
	// Assigning copies contents, not the declaration: an untyped target stays untyped even when
	// the source is typed.
	EXPECT_FALSE(untyped.is_typed());
	EXPECT_EQ(untyped.size(), 1);

	// Into a read-only array: the contents are replaced all the same.
	Array locked;
	locked.make_read_only();
	locked.assign(source);
	EXPECT_EQ(locked.size(), 2);
	EXPECT_TRUE(locked.is_read_only());
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(TypedArrayTest, AssignConvertsOrRefuses) {
	Array ints = typed_array(Variant::INT);
	ints.push_back(1);
	ints.push_back(2);
	{
		ErrorCapture capture;
		Array floats = typed_array(Variant::FLOAT);
		// The declarations differ but int converts to float, so a new buffer is filled with
		// converted values instead of sharing.
		floats.assign(ints);
		ASSERT_EQ(floats.size(), 2);
		EXPECT_TRUE(same_value(floats[1], Variant(2.0)));
		EXPECT_TRUE(capture.errors.empty());
	}
	struct Case {
		Array target;
		Array source;
		const char *message;
	};
	// Left empty on purpose. Assigning it to an int array is still refused, which shows that for
	// two typed arrays the declarations decide, whatever the contents.
	Array objects = typed_array(Variant::OBJECT);
	// The first three rows have a typed source and are refused as a whole, without an index. The
	// last two have an untyped source, which is tried element by element; in both, element 0 is
	// acceptable and the failure is reported at index 1.
	const Case cases[] = {
		{ typed_array(Variant::STRING), ints, "Cannot assign contents of \"Array[int]\" to \"Array[String]\"." },
		{ typed_array(Variant::INT), objects, "Cannot assign contents of \"Array[Object]\" to \"Array[int]\"." },
		{ typed_array(Variant::OBJECT), ints, "Cannot assign contents of \"Array[int]\" to \"Array[Object]\"." },
		{ typed_array(Variant::OBJECT), Array({ Variant(), Variant(int64_t(1)) }), "Unable to convert array index 1 from \"int\" to \"Object\"." },
		{ typed_array(Variant::INT), Array({ Variant(int64_t(1)), Variant(Vector2()) }), "Unable to convert array index 1 from \"Vector2\" to \"int\"." },
	};
	for (const Case &c : cases) {
		Array target = c.target;
		// Gives the target one default element, so there are contents and a buffer that a failed
		// assign could damage.
		target.resize(1);
		const Variant *before = static_cast<const Array &>(target).begin();
		ErrorCapture capture;
		target.assign(c.source);
		SCOPED_TRACE(c.message);
		expect_reports(capture, { { "Array::assign", "Method/function failed.", c.message } });
		EXPECT_EQ(target.size(), 1);
		// The unchanged address shows that the conversion was not written into the target's buffer
		// and that no new buffer was put in its place.
		EXPECT_EQ(static_cast<const Array &>(target).begin(), before);
	}
}

TEST_F(TypedArrayTest, AssignChecksObjectElements) {
	TcDerived *derived = memnew(TcDerived);
	TcBase *base = memnew(TcBase);
	TcOther *other = memnew(TcOther);
	{
		// Nils and objects of the declared class: shared without conversion.
		ErrorCapture capture;
		// The nil needs no check, and the object's class derives from the declared one, so the
		// untyped source can be shared as it is.
		const Array source({ Variant(), Variant(derived) });
		Array target = typed_array(Variant::OBJECT, StringName("TcBase"));
		target.assign(source);
		EXPECT_EQ(target.size(), 2);
		EXPECT_EQ(static_cast<const Array &>(target).begin(), source.begin());
		// A source typed for a derived class is taken wholesale.
		Array derived_only = typed_array(Variant::OBJECT, StringName("TcDerived"));
		derived_only.push_back(Variant(derived));
		Array into_base = typed_array(Variant::OBJECT, StringName("TcBase"));
		// Every element of an array declared for TcDerived also fits TcBase, so the declarations
		// alone settle it.
		into_base.assign(derived_only);
		EXPECT_EQ(into_base.size(), 1);
		// A source typed for the base class is checked element by element.
		Array base_source = typed_array(Variant::OBJECT, StringName("TcBase"));
		base_source.push_back(Variant(derived));
		Array into_derived = typed_array(Variant::OBJECT, StringName("TcDerived"));
		// The other direction is not settled by the declarations: a TcBase array may hold objects
		// that are not TcDerived. This one passes because its single element is.
		into_derived.assign(base_source);
		EXPECT_EQ(into_derived.size(), 1);
		EXPECT_TRUE(capture.errors.empty());

		// A second capture, because the first one has just been checked to be empty and the next
		// assign is meant to fail.
		ErrorCapture refused;
		base_source.push_back(Variant(base));
		into_derived.assign(base_source);
		// Index 0 passes and index 1 is a plain TcBase. The second message says "Object" on both
		// sides because it names the variant types; the classes appear in the validator's report.
		expect_reports(refused, {
										{ VALIDATE_OBJECT, REFUSED, "Attempted to assign an object of type 'TcBase' into a TypedArray, which does not inherit from 'TcDerived'." },
										{ "Array::assign", "Method/function failed.", "Unable to convert array index 1 from \"Object\" to \"Object\"." },
								});
		// The single element from the earlier successful assign is still there, even though
		// element 0 of the refused source was acceptable.
		EXPECT_EQ(into_derived.size(), 1);
	}
	{
		ErrorCapture capture;
		Array target = typed_array(Variant::OBJECT, StringName("TcBase"));
		target.assign(Array({ Variant(derived), Variant(other) }));
		expect_reports(capture, {
										{ VALIDATE_OBJECT, REFUSED, "Attempted to assign an object of type 'TcOther' into a TypedArray, which does not inherit from 'TcBase'." },
										{ "Array::assign", "Method/function failed.", "Unable to convert array index 1 from \"Object\" to \"Object\"." },
								});
		// The valid first element is not kept: the assign takes the whole source or nothing.
		EXPECT_EQ(target.size(), 0);
	}
	// The arrays above ended with their blocks, so none of them refers to the objects when they
	// are deleted.
	memdelete(derived);
	memdelete(base);
	memdelete(other);
}

TEST_F(TypedArrayTest, DerivedArraysCopyTheDeclaration) {
	Array ints = typed_array(Variant::INT);
	Array copy;
	// Copies the declaration into an empty array, with the result that both compare as the same
	// typed.
	copy.copy_element_type_from(ints);
	EXPECT_TRUE(copy.is_same_typed(ints));
	EXPECT_STREQ(copy.get_element_validator().container_name, "TypedArray");
	// Only into an empty array with one handle.
	ErrorCapture capture;
	// Its single element is enough to block the declaration: one report is made, and the array
	// stays untyped.
	Array full({ Variant(1) });
	full.copy_element_type_from(ints);
	EXPECT_FALSE(full.is_typed());
	EXPECT_EQ(capture.errors.size(), 1u);
}

} // namespace
