// Member, indexed and keyed access of values, the generic get/set with their error codes,
// property lists and iteration.

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/property_info.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// GoogleTest calls SetUp once before the first test of the program and TearDown once after the
// last, so the tables exist for the whole run and no single test has to register them.
class AccessorTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

// The pointer exists so that its initializer runs before main, since an environment has to be
// added before the tests are started. GoogleTest owns and deletes the object, so nothing here may
// delete it.
const testing::Environment *const accessor_tables = testing::AddGlobalTestEnvironment(new AccessorTables);

// The elements of a loop over p_value, or the validity failure.
std::vector<Variant> iterate(const Variant &p_value, bool &r_valid) {
	std::vector<Variant> out;
	Variant iter;
	// Validity starts as true because the loop below reads it. A failing iter_init has to clear
	// it, and the result is then an empty list.
	r_valid = true;
	bool more = p_value.iter_init(iter, r_valid);
	// The cap of 100 elements keeps an iterator that never reports its end from hanging the test
	// run. It lies far above the longest sequence expected here, so reaching it shows up as a
	// wrong size.
	while (more && r_valid && out.size() < 100) {
		out.push_back(p_value.iter_get(iter, r_valid));
		more = p_value.iter_next(iter, r_valid);
	}
	return out;
}

// Iterates from 5 down to 1 through the three script-visible methods.
class CountdownIterable : public Object {
	ZCLASS(CountdownIterable, Object);

public:
	// When set, iter_init empties the state array but still returns true, so the failure has to be
	// noticed by the code that called it.
	bool clear_on_init = false;

	// The Array is passed by value but shares its storage with the caller's, which is how the new
	// state gets back. Slot 0 is assigned, not appended, so the array must arrive with an element
	// in it.
	bool iter_init(Array p_state) {
		if (clear_on_init) {
			p_state.clear();
			return true;
		}
		p_state[0] = 5;
		return true;
	}
	// Steps the state through 5, 4, 3, 2, 1. The step to 0 is stored as well but returns false, so
	// no element is produced for 0.
	bool iter_next(Array p_state) {
		const int64_t next = int64_t(p_state[0]) - 1;
		p_state[0] = next;
		return next > 0;
	}
	// Multiplying by ten makes elements differ from the iterator state: state 5 gives 50 and state
	// 1 gives 10. A loop that handed out the raw state would be caught.
	Variant iter_get(const Variant &p_iter) { return int64_t(p_iter) * 10; }

protected:
	// The bound names start with an underscore, unlike the C++ names. Iteration through a Variant
	// finds the methods by the bound names, so these strings must stay as they are.
	static void _bind_methods() {
		ClassDB::bind_method("_iter_init", &CountdownIterable::iter_init);
		ClassDB::bind_method("_iter_next", &CountdownIterable::iter_next);
		ClassDB::bind_method("_iter_get", &CountdownIterable::iter_get);
	}
};

} // namespace

// ---- Named members.

TEST(VariantMemberAccess, ChecksAndConversionsOfWrites) {
	// One write per row. The row holds the whole base expected afterwards, so a refused write must
	// leave every component as it was.
	struct Case {
		const char *label;
		Variant base;
		const char *member;
		Variant value;
		bool valid;
		Variant expected; // The base afterwards.
	};
	// Derived rows: 4294967301 is 2^32 + 5, so its low 32 bits are 5. Writing end (0, 5) with
	// position (1, 1) gives size (-1, 4), which may be negative. The Basis constructor takes rows,
	// so column y = (1, 2, 3) appears as the middle number of each row.
	const Case cases[] = {
		{ "int into float", Vector2(0, 0), "x", 3, true, Vector2(3, 0) },
		{ "string refused", Vector2(1, 2), "x", "a", false, Vector2(1, 2) },
		{ "float truncated", Vector2i(0, 0), "x", 2.9, true, Vector2i(2, 0) },
		{ "negative truncated", Vector2i(0, 0), "x", -2.9, true, Vector2i(-2, 0) },
		{ "low 32 bits", Vector2i(0, 0), "x", int64_t(4294967301LL), true, Vector2i(5, 0) },
		{ "exact type only", Rect2(), "position", Vector2i(1, 1), false, Rect2() },
		{ "end keeps position", Rect2(1, 1, 2, 2), "end", Vector2(0, 5), true, Rect2(1, 1, -1, 4) },
		{ "8-bit clamps high", Color(0, 0, 0, 1), "r8", 300, true, Color(1, 0, 0, 1) },
		{ "8-bit clamps low", Color(0.5, 0, 0, 1), "r8", -5, true, Color(0, 0, 0, 1) },
		{ "basis column", Basis(), "y", Vector3(1, 2, 3), true, Basis(1, 1, 0, 0, 2, 0, 0, 3, 1) },
		{ "unknown member", Vector3(), "w", 1, false, Vector3() },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		Variant base = c.base;
		// The flag starts as the opposite of the expected result, so a set_named that forgot to
		// write it would fail the row.
		bool valid = !c.valid;
		base.set_named(StringName(c.member), c.value, valid);
		EXPECT_EQ(valid, c.valid);
		EXPECT_EQ(base, c.expected);
	}
}

TEST(VariantMemberAccess, Reads) {
	bool valid = false;
	EXPECT_EQ(Variant(Rect2(1, 1, 2, 2)).get_named(StringName("end"), valid), Variant(Vector2(3, 3)));
	EXPECT_TRUE(valid);
	// 0.5 * 255 is 127.5, which has to round up to 128 and not be cut to 127. The 8-bit view of a
	// float component is an INT.
	const Variant r8 = Variant(Color(0.5, 0, 0)).get_named(StringName("r8"), valid);
	EXPECT_EQ(r8.get_type(), Variant::INT);
	EXPECT_EQ(int64_t(r8), 128);
	EXPECT_EQ(Variant(Basis()).get_named(StringName("x"), valid), Variant(Vector3(1, 0, 0)));
	const Variant x = Variant(Vector2(1.5, 2)).get_named(StringName("x"), valid);
	EXPECT_EQ(x.get_type(), Variant::FLOAT);
	EXPECT_EQ(double(x), 1.5);

	// An int and a nil have no members at all. The read must report this through the flag, just as
	// an unknown name does on a type with members.
	Variant(5).get_named(StringName("x"), valid);
	EXPECT_FALSE(valid);
	Variant().get_named(StringName("x"), valid);
	EXPECT_FALSE(valid);
}

TEST(VariantMemberAccess, HueWriteKeepsAlpha) {
	Variant grey = Color(0.5, 0.5, 0.5, 0.25);
	bool valid = false;
	// A hue write has to go through hue, saturation and value and back. Alpha is no part of that
	// conversion, so it must be carried over separately or it would be lost.
	grey.set_named(StringName("h"), 0.5, valid);
	EXPECT_TRUE(valid);
	const Color after = grey;
	EXPECT_FLOAT_EQ(after.a, 0.25f);
	EXPECT_FLOAT_EQ(after.r, 0.5f); // Saturation 0 keeps it grey.
	EXPECT_FLOAT_EQ(after.b, 0.5f);
}

TEST(VariantMemberAccess, ValidatedAndPointerForms) {
	Variant vector = Vector3(1, 2, 3);
	// The validated forms have no flag to report a mismatch. The destination is therefore already
	// a float here, and the value written below is a float as well.
	Variant result = 0.0;
	Variant::get_member_validated_getter(Variant::VECTOR3, StringName("z"))(&vector, &result);
	EXPECT_EQ(double(result), 3.0);
	const Variant value = 7.0;
	Variant::get_member_validated_setter(Variant::VECTOR3, StringName("y"))(&vector, &value);
	EXPECT_EQ(Vector3(vector), Vector3(1, 7, 3));

	Vector2i raw(4, 5);
	// The pointer forms work on the bare Vector2i and not on a Variant. Its 32-bit components
	// travel as int64_t, so the buffer has to be 64 bits wide.
	int64_t component = 0;
	Variant::get_member_ptr_getter(Variant::VECTOR2I, StringName("y"))(&raw, &component);
	EXPECT_EQ(component, 5);
	// This is 2^32 + 1. The setter keeps the low 32 bits, so x becomes 1.
	const int64_t wide = 4294967297LL;
	Variant::get_member_ptr_setter(Variant::VECTOR2I, StringName("x"))(&raw, &wide);
	EXPECT_EQ(raw.x, 1);

	EXPECT_EQ(Variant::get_member_type(Variant::COLOR, StringName("a8")), Variant::INT);
	// NIL is the answer for a member that does not exist, so callers have to test for it before
	// they use the type.
	EXPECT_EQ(Variant::get_member_type(Variant::COLOR, StringName("nope")), Variant::NIL);
	EXPECT_EQ(Variant::get_member_validated_getter(Variant::STRING, StringName("x")), nullptr);
	ErrorCapture capture;
	// 39 is one past the last type. An out-of-range type is a caller's mistake and reports an
	// error, and the capture starts just above so that this one alone is counted.
	EXPECT_FALSE(Variant::has_member(Variant::Type(39), StringName("x")));
	EXPECT_EQ(capture.errors.size(), 1u);
}

// ---- Indexed access.

TEST(VariantIndexedAccess, FixedSizeTypes) {
	// valid tells whether the access worked, and oob whether the index was to blame. Both start as
	// the opposite of what the first read must give.
	bool valid = true, oob = false;
	Variant vector = Vector2(1, 2);
	// Vectors do not count negative indices from the end, unlike the strings and arrays further
	// down, so -1 is simply outside.
	EXPECT_EQ(vector.get_indexed(-1, valid, oob).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	EXPECT_TRUE(oob);
	const Variant y = vector.get_indexed(1, valid, oob);
	EXPECT_TRUE(valid);
	EXPECT_EQ(y.get_type(), Variant::FLOAT);
	EXPECT_EQ(double(y), 2.0);

	Variant ints = Vector2i();
	// Same conversions as for named writes: -2.9 is truncated toward zero to -2, and 2^32 + 1
	// keeps its low 32 bits, 1.
	ints.set_indexed(0, -2.9, valid, oob);
	ints.set_indexed(1, int64_t(4294967297LL), valid, oob);
	EXPECT_EQ(Vector2i(ints), Vector2i(-2, 1));

	Variant color = Color(0, 0, 0, 0);
	// An int is accepted for a float component and converted, so alpha becomes 1.0.
	color.set_indexed(3, 1, valid, oob);
	EXPECT_EQ(Color(color).a, 1.0f);

	// Components test the index first, columns the value's type first.
	Variant vector3 = Vector3(1, 2, 3);
	// The index is in range and the value is of the wrong type: the write fails, but oob must stay
	// false so the caller can tell the two causes apart.
	vector3.set_indexed(0, "x", valid, oob);
	EXPECT_FALSE(valid);
	EXPECT_FALSE(oob);
	// Both the index and the value are bad here. oob is true, which shows that the index was
	// looked at before the value.
	vector3.set_indexed(7, "x", valid, oob);
	EXPECT_TRUE(oob);
	EXPECT_EQ(Vector3(vector3), Vector3(1, 2, 3));

	Variant basis = Basis();
	// Columns take the exact vector type. A Vector3i is not converted to Vector3, although an int
	// is converted to a float component.
	basis.set_indexed(0, Vector3i(1, 1, 1), valid, oob);
	EXPECT_FALSE(valid);
	EXPECT_FALSE(oob);
	// The value has the right type this time, so the check gets as far as the index, and 3 is
	// outside the three columns.
	basis.set_indexed(3, Vector3(), valid, oob);
	EXPECT_TRUE(oob);
	EXPECT_EQ(basis.get_indexed(1, valid, oob), Variant(Vector3(0, 1, 0)));
	// Index 2 of a Transform2D is its origin, after the two axes.
	EXPECT_EQ(Variant(Transform2D(Vector2(1, 0), Vector2(0, 1), Vector2(5, 6))).get_indexed(2, valid, oob), Variant(Vector2(5, 6)));

	// A Rect2 has named members but no indexed elements, so it reports NIL here. An invalid type
	// number gives VARIANT_MAX instead, as checked below.
	EXPECT_EQ(Variant::get_indexed_element_type(Variant::RECT2), Variant::NIL);
	EXPECT_EQ(Variant::get_member_validated_indexed_setter(Variant::INT), nullptr);
	// Indexing a bool fails because the type has no elements, not because of the index, so oob has
	// to be cleared.
	Variant(true).get_indexed(0, valid, oob);
	EXPECT_FALSE(valid);
	EXPECT_FALSE(oob);
	ErrorCapture capture;
	EXPECT_EQ(Variant::get_indexed_element_type(Variant::Type(-1)), Variant::VARIANT_MAX);
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST(VariantIndexedAccess, GetterRetypesItsDestination) {
	Variant vector = Vector2(1, 2);
	// The destination begins with another type on purpose: the indexed getter has to turn it into
	// a float itself, so callers need not prepare it.
	Variant destination = "a string";
	bool oob = true;
	Variant::get_member_validated_indexed_getter(Variant::VECTOR2)(&vector, 0, &destination, &oob);
	EXPECT_FALSE(oob);
	EXPECT_EQ(destination.get_type(), Variant::FLOAT);
	EXPECT_EQ(double(destination), 1.0);
}

TEST(VariantIndexedAccess, SharedStorageTypes) {
	bool valid = false, oob = false;
	Variant text = "abc";
	// Strings count negative indices from the end: -1 + 3 is 2, the character c.
	EXPECT_EQ(String(text.get_indexed(-1, valid, oob)), "c");
	// One character is replaced by the first character of the text and the rest of "xyz" is
	// dropped, so the length stays 3.
	text.set_indexed(0, "xyz", valid, oob);
	EXPECT_EQ(String(text), "xbc");
	// An empty text removes the character at the index, so "xbc" becomes "xc" and later indices
	// move down by one.
	text.set_indexed(1, "", valid, oob);
	EXPECT_EQ(String(text), "xc");
	text.set_indexed(5, "q", valid, oob);
	EXPECT_TRUE(oob);
	// The index is fine, but a StringName is not accepted in place of a String, so this is a type
	// failure and not an index failure.
	text.set_indexed(0, StringName("q"), valid, oob);
	EXPECT_FALSE(valid);
	EXPECT_FALSE(oob);

	Array array;
	array.push_back(1);
	array.push_back(2);
	Variant av = array;
	// Index -1 means the last element, 1. The check reads the original array because the Variant
	// shares its storage with it.
	av.set_indexed(-1, "last", valid, oob);
	EXPECT_TRUE(valid);
	EXPECT_EQ(String(array[1]), "last");
	array.make_read_only();
	// A write to a read-only array reports oob as well, although index 0 exists. A true oob
	// therefore does not prove that the index was outside.
	av.set_indexed(0, 5, valid, oob);
	EXPECT_FALSE(valid);
	EXPECT_TRUE(oob);

	PackedByteArray bytes;
	bytes.push_back(1);
	Variant bv = bytes;
	bv.set_indexed(0, 2.7, valid, oob);
	EXPECT_TRUE(valid);
	EXPECT_EQ(int64_t(bv.get_indexed(0, valid, oob)), 2);
	// With one element, -2 + 1 is -1, still outside. Negative indices are moved by the size once
	// and do not wrap round again.
	bv.set_indexed(-2, 1, valid, oob);
	EXPECT_TRUE(oob);
	// Floats outside the element's range convert as floats become ints (NaN 0, saturating at
	// 64 bits), then wrap to the element's width, as an int would: never undefined.
	bv.set_indexed(0, 349.141, valid, oob);
	EXPECT_TRUE(valid);
	// 349 - 256 is 93: the float is first truncated to 349 and then cut to eight bits.
	EXPECT_EQ(int64_t(bv.get_indexed(0, valid, oob)), 349 % 256);
	bv.set_indexed(0, std::nan(""), valid, oob);
	EXPECT_EQ(int64_t(bv.get_indexed(0, valid, oob)), 0);
	bv.set_indexed(0, 1e300, valid, oob);
	EXPECT_EQ(int64_t(bv.get_indexed(0, valid, oob)), 255) << "INT64_MAX keeps its low byte";
	PackedInt32Array ints;
	ints.push_back(0);
	Variant iv = ints;
	iv.set_indexed(0, -1e300, valid, oob);
	EXPECT_EQ(int64_t(iv.get_indexed(0, valid, oob)), 0) << "INT64_MIN keeps its low 32 bits";

	PackedVector2Array points;
	points.push_back(Vector2());
	Variant pv = points;
	// Vector elements of a packed array need the exact type, like the columns above, while the
	// byte array accepted a float.
	pv.set_indexed(0, Vector2i(1, 1), valid, oob);
	EXPECT_FALSE(valid);
	EXPECT_FALSE(oob);

	Dictionary dict;
	dict[Variant(3)] = "three";
	Variant dv = dict;
	// A dictionary takes the number as a key and not as a position: 3 is found although there is
	// one entry.
	EXPECT_EQ(String(dv.get_indexed(3, valid, oob)), "three");
	dv.get_indexed(4, valid, oob);
	EXPECT_FALSE(valid);
}

// ---- Keyed access and the generic forms.

TEST(VariantKeyedAccess, GetAndSetChooseTheirPath) {
	Dictionary dict;
	dict[Variant(5)] = "five";
	Variant dv = dict;
	bool valid = false;
	EXPECT_EQ(String(dv.get_keyed(5, valid)), "five");
	EXPECT_TRUE(valid);
	Variant(7).get_keyed(5, valid);
	EXPECT_FALSE(valid);

	// Writing an absent key adds it. The new entry is visible through dict because both share one
	// storage.
	dv.set(10, "ten", &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(String(dict[Variant(10)]), "ten");

	Variant vector = Vector2(1, 2);
	Variant::VariantSetError set_error = Variant::SET_ERROR_NONE;
	// The type of the key chooses the path: a string goes to the named member, and a number goes
	// to the index.
	vector.set("x", 9, &valid, &set_error);
	EXPECT_TRUE(valid);
	vector.set(1, 8.5, &valid, &set_error);
	EXPECT_EQ(Vector2(vector), Vector2(9, 8.5));
	vector.set(2, 1.0, &valid, &set_error);
	EXPECT_FALSE(valid);
	EXPECT_EQ(set_error, Variant::SET_ERROR_INDEXED);
	vector.set(1.9, 3, &valid, &set_error); // A float key is truncated.
	EXPECT_EQ(Vector2(vector).y, 3.0f);
	// A Color is neither a name nor an index, so the write fails with no path to blame and the
	// code is SET_ERROR_NONE. Callers must test the flag, since the code alone would look like
	// success.
	vector.set(Color(), 1, &valid, &set_error);
	EXPECT_FALSE(valid);
	EXPECT_EQ(set_error, Variant::SET_ERROR_NONE);

	Variant::VariantGetError get_error = Variant::GET_ERROR_NONE;
	EXPECT_EQ(double(vector.get(1, &valid, &get_error)), 3.0);
	EXPECT_EQ(vector.get(2, &valid, &get_error).get_type(), Variant::NIL);
	EXPECT_EQ(get_error, Variant::GET_ERROR_INDEXED);
	EXPECT_EQ(double(vector.get("x", &valid)), 9.0);
	vector.get(Color(), &valid, &get_error);
	EXPECT_FALSE(valid);
	EXPECT_EQ(get_error, Variant::GET_ERROR_NONE);
}

// A failed write or read reports its error code whether or not the caller asked for validity.
TEST(VariantKeyedAccess, ErrorCodeWithoutValidityPointer) {
	Dictionary dict;
	dict.make_read_only();
	Variant dv = dict;
	Variant::VariantSetError set_error = Variant::SET_ERROR_NONE;
	{
		ErrorCapture capture; // The dictionary reports the refused write itself.
		// The validity pointer is null, so the code is the caller's one way to learn of the
		// failure. It must not depend on that pointer being given.
		dv.set("k", 1, nullptr, &set_error);
	}
	EXPECT_EQ(set_error, Variant::SET_ERROR_KEYED);

	Variant::VariantGetError get_error = Variant::GET_ERROR_NONE;
	EXPECT_EQ(Variant(Dictionary()).get("missing", nullptr, &get_error).get_type(), Variant::NIL);
	EXPECT_EQ(get_error, Variant::GET_ERROR_KEYED);

	Variant vector = Vector2();
	vector.set("nope", 1, nullptr, &set_error);
	EXPECT_EQ(set_error, Variant::SET_ERROR_NAMED);
}

TEST(VariantKeyedAccess, PointerFormsOfDictionaries) {
	Dictionary dict;
	const Variant key = "k";
	const Variant value = 4;
	// The pointer form takes the bare Dictionary, but key and value are still Variants, because a
	// dictionary can hold any type for both.
	Variant::get_member_ptr_keyed_setter(Variant::DICTIONARY)(&dict, &key, &value);
	EXPECT_EQ(Variant::get_member_ptr_keyed_checker(Variant::DICTIONARY)(&dict, &key), 1u);
	Variant out;
	Variant::get_member_ptr_keyed_getter(Variant::DICTIONARY)(&dict, &key, &out);
	EXPECT_EQ(int64_t(out), 4);
	const Variant missing = "missing";
	// A missing key overwrites out with nil, so the 4 from the previous read must not survive. The
	// pointer getter of an Array behaves differently and leaves its destination alone.
	Variant::get_member_ptr_keyed_getter(Variant::DICTIONARY)(&dict, &missing, &out);
	EXPECT_EQ(out.get_type(), Variant::NIL);
	EXPECT_EQ(Variant::get_member_ptr_keyed_setter(Variant::VECTOR2), nullptr);
}

TEST(VariantKeyedAccess, PropertyLists) {
	Dictionary dict;
	dict[Variant("a")] = 1;
	dict[Variant(2)] = 2;
	dict[Variant(StringName("b"))] = "text";
	List<PropertyInfo> list;
	Variant(dict).get_property_list(&list);
	// Of the three keys, two can be property names: the String and the StringName. The integer key
	// 2 is skipped, and the rest keep their insertion order with the type of their value.
	ASSERT_EQ(list.size(), 2);
	EXPECT_EQ(list.front()->get().name, "a");
	EXPECT_EQ(list.front()->get().type, Variant::INT);
	EXPECT_EQ(list.back()->get().name, "b");
	EXPECT_EQ(list.back()->get().type, Variant::STRING);

	List<PropertyInfo> color;
	Variant(Color()).get_property_list(&color);
	ASSERT_EQ(color.size(), 14);
	// The order of the list is checked too: r8 is the fifth entry.
	EXPECT_EQ(color.get(4).name, "r8");

	List<PropertyInfo> none;
	Variant(5).get_property_list(&none);
	EXPECT_TRUE(none.is_empty());
}

// ---- Iteration.

TEST(VariantIteration, Ranges) {
	struct Case {
		const char *label;
		Variant value;
		std::vector<Variant> expected;
	};
	// A Vector2 is read as from and to, a Vector3 or Vector3i as from, to and step, and the end is
	// left out. From 10 by -3 the values are 10, 7, 4, 1, and the next, -2, is past 0. The float
	// 2.5 still yields 2.0, since 2.0 is below it.
	const Case cases[] = {
		{ "int", 3, { 0, 1, 2 } },
		{ "zero", 0, {} },
		{ "negative", -4, {} },
		{ "float", 2.5, { 0.0, 1.0, 2.0 } },
		{ "vector2", Vector2(1, 4), { 1.0, 2.0, 3.0 } },
		{ "empty vector2", Vector2(3, 3), {} },
		{ "vector3i down", Vector3i(10, 0, -3), { 10, 7, 4, 1 } },
		{ "zero step", Vector3i(0, 5, 0), {} },
		{ "wrong sign", Vector3i(0, 5, -1), {} },
		{ "vector3", Vector3(0, 1, 0.25), { 0.0, 0.25, 0.5, 0.75 } },
		{ "string", "abc", { "a", "b", "c" } },
		{ "empty string", "", {} },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		bool valid = false;
		const std::vector<Variant> got = iterate(c.value, valid);
		// An empty range is valid. A zero step or a step of the wrong sign also counts as empty
		// and not as a failure.
		EXPECT_TRUE(valid);
		ASSERT_EQ(got.size(), c.expected.size());
		for (size_t i = 0; i < got.size(); i++) {
			EXPECT_EQ(got[i], c.expected[i]);
			// The type is compared besides the value, so an int 1 cannot pass for a float 1.0.
			EXPECT_EQ(got[i].get_type(), c.expected[i].get_type());
		}
	}
}

TEST(VariantIteration, Containers) {
	Dictionary dict;
	dict[Variant("b")] = 1;
	dict[Variant("a")] = 2;
	bool valid = false;
	std::vector<Variant> keys = iterate(dict, valid);
	ASSERT_EQ(keys.size(), 2u);
	// Keys come in insertion order, not sorted, which is why "b" was inserted first.
	EXPECT_EQ(String(keys[0]), "b");
	EXPECT_EQ(String(keys[1]), "a");
	EXPECT_TRUE(iterate(Dictionary(), valid).empty());

	PackedFloat32Array floats;
	floats.push_back(0.5f);
	floats.push_back(1.5f);
	const std::vector<Variant> elements = iterate(floats, valid);
	ASSERT_EQ(elements.size(), 2u);
	// The 32-bit elements are handed out as ordinary floats, and 1.5 is exact in both widths.
	EXPECT_EQ(elements[1].get_type(), Variant::FLOAT);
	EXPECT_EQ(double(elements[1]), 1.5);

	// A stale iterator gives nil without reading outside the array.
	Array array;
	array.push_back(1);
	const Variant av = array;
	EXPECT_EQ(av.iter_get(Variant(5), valid).get_type(), Variant::NIL);
	EXPECT_EQ(av.iter_get(Variant(-3), valid).get_type(), Variant::NIL);

	iterate(Rect2(), valid);
	EXPECT_FALSE(valid);
	Variant iter = 4;
	// A failed step on a type that cannot be iterated must leave the caller's iterator unchanged,
	// here at 4.
	EXPECT_FALSE(Variant(Color()).iter_next(iter, valid));
	EXPECT_EQ(int64_t(iter), 4);
	EXPECT_FALSE(valid);
}

TEST(VariantIteration, ObjectsIterateThroughTheirMethods) {
	// Registration binds the three methods by name, so it has to come before the object is
	// iterated.
	ClassDB::register_class<CountdownIterable>();
	CountdownIterable *object = memnew(CountdownIterable);
	const Variant value = object;
	bool valid = false;
	const std::vector<Variant> got = iterate(value, valid);
	EXPECT_TRUE(valid);
	ASSERT_EQ(got.size(), 5u);
	EXPECT_EQ(int64_t(got[0]), 50);
	EXPECT_EQ(int64_t(got[4]), 10);

	// An object that empties the state array ends the loop as a failure.
	object->clear_on_init = true;
	Variant iter;
	// The method itself returned true, but without a state element there is nothing to continue
	// from, so the result must be false and invalid.
	EXPECT_FALSE(value.iter_init(iter, valid));
	EXPECT_FALSE(valid);

	// A freed object is never called.
	memdelete(object);
	EXPECT_FALSE(value.iter_init(iter, valid));
	EXPECT_FALSE(valid);
	EXPECT_EQ(value.iter_get(iter, valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
}

// Reads of an Array by index: in range, counted from the end once, and outside on either side.
TEST(VariantKeyedAccess, ArrayReadsByIndex) {
	Array array;
	array.push_back(10);
	array.push_back("twenty");
	array.push_back(30.5);
	const Variant av = array;
	struct Case {
		Variant key;
		Variant expected;
		bool valid;
		Variant::VariantGetError error;
	};
	// With three elements, -3 + 3 is 0 and -4 + 3 is -1, which is outside. The low 32 bits of 2^40
	// are zero, so an index cut to 32 bits would wrongly read element 0.
	const Case cases[] = {
		{ 0, 10, true, Variant::GET_ERROR_NONE },
		{ 1, "twenty", true, Variant::GET_ERROR_NONE },
		{ -1, 30.5, true, Variant::GET_ERROR_NONE },
		{ -3, 10, true, Variant::GET_ERROR_NONE },
		{ 1.7, "twenty", true, Variant::GET_ERROR_NONE }, // A float index is truncated.
		{ 3, Variant(), false, Variant::GET_ERROR_INDEXED },
		{ -4, Variant(), false, Variant::GET_ERROR_INDEXED },
		{ int64_t(1) << 40, Variant(), false, Variant::GET_ERROR_INDEXED },
	};
	for (const Case &c : cases) {
		bool valid = !c.valid;
		// The code starts at a value that no row expects, so a successful read has to reset it to
		// GET_ERROR_NONE.
		Variant::VariantGetError error = Variant::GET_ERROR_NAMED;
		const Variant got = av.get(c.key, &valid, &error);
		EXPECT_EQ(got.get_type(), c.expected.get_type()) << c.key.stringify().utf8().get_data();
		EXPECT_TRUE(got == c.expected) << c.key.stringify().utf8().get_data();
		EXPECT_EQ(valid, c.valid) << c.key.stringify().utf8().get_data();
		EXPECT_EQ(error, c.error) << c.key.stringify().utf8().get_data();
	}
}

// The validated and pointer getters of an Array hand out the element itself: a String element
// read into a destination shares the element's text, and changing the copy leaves the array
// alone. A read into the very slot it reads from keeps the value.
TEST(VariantIndexedAccess, ArrayGettersShareTextsAndStayValues) {
	Array array;
	array.push_back("ka");
	array.push_back(7);
	const Variant av = array;
	const Variant::ValidatedIndexedGetter getter = Variant::get_member_validated_indexed_getter(Variant::ARRAY);
	ASSERT_NE(getter, nullptr);

	Variant destination = "old text";
	bool oob = true;
	// -2 + 2 is 0, so this reads "ka". The old text in the destination has to be replaced cleanly.
	getter(&av, -2, &destination, &oob);
	EXPECT_FALSE(oob);
	ASSERT_EQ(destination.get_type(), Variant::STRING);
	EXPECT_EQ(String(destination), "ka");
	String copy = destination;
	// Appending must give the copy its own text first. Writing into the shared one would change
	// the array's element to "kalo".
	copy += "lo";
	EXPECT_EQ(String(array[0]), "ka");
	EXPECT_EQ(copy, "kalo");

	getter(&av, 1, &destination, &oob);
	EXPECT_FALSE(oob);
	EXPECT_EQ(destination, Variant(7));
	getter(&av, 2, &destination, &oob);
	EXPECT_TRUE(oob);
	EXPECT_EQ(destination, Variant(7)); // A miss leaves the destination as it was.
	getter(&av, -3, &destination, &oob);
	EXPECT_TRUE(oob);

	// Reading an element into its own slot.
	Variant *slot = &array[0];
	// Source and destination are the same Variant. A getter that cleared the destination before
	// copying would destroy the text it is about to read.
	getter(&av, 0, slot, &oob);
	EXPECT_FALSE(oob);
	EXPECT_EQ(String(array[0]), "ka");

	const Variant::PTRIndexedGetter ptr_getter = Variant::get_member_ptr_indexed_getter(Variant::ARRAY);
	ASSERT_NE(ptr_getter, nullptr);
	Variant out = 1.5;
	// This form has no oob output, so an unchanged destination is the sole sign of a miss. Index
	// -1 is 7 here.
	ptr_getter(&array, -1, &out);
	EXPECT_EQ(out, Variant(7));
	ptr_getter(&array, 5, &out);
	EXPECT_EQ(out, Variant(7)); // Outside: nothing written.
}

// Reads of a Dictionary: a held key gives its value, a missing one nil with the keyed error.
TEST(VariantKeyedAccess, DictionaryReadsByKey) {
	Dictionary dict;
	dict["word"] = 3;
	dict[7] = "seven";
	const Variant dv = dict;
	bool valid = false;
	// A stale error code is put in first, so the successful read below has to clear it.
	Variant::VariantGetError error = Variant::GET_ERROR_INDEXED;
	EXPECT_EQ(int(dv.get("word", &valid, &error)), 3);
	EXPECT_TRUE(valid);
	EXPECT_EQ(error, Variant::GET_ERROR_NONE);
	EXPECT_EQ(String(dv.get(7, &valid, &error)), "seven");
	EXPECT_TRUE(valid);
	EXPECT_EQ(dv.get("other", &valid, &error).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	EXPECT_EQ(error, Variant::GET_ERROR_KEYED);
}
