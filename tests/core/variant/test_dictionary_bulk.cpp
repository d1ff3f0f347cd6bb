// Whole-dictionary operations: assignment with conversion between key and value types, merging,
// the stable sort by key, shallow and deep duplication, and the recursion limits of duplication,
// equality and hashing.
#include "core/object/object.h"
#include "core/string/string_name.h"
#include "core/templates/hashfuncs.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_internal.h"
#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The entries in order as "key(type)=value", joined by ", ".
std::string describe(const Dictionary &p_dictionary) {
	// The type after each key tells int 1 from float 1.0, which are two different keys. A value
	// carries no type, so it shows only through its text: int 1 prints as 1, float 1.0 as 1.0.
	std::string out;
	for (Dictionary::ConstIterator E = p_dictionary.first_element(); E; ++E) {
		if (!out.empty()) {
			out += ", ";
		}
		out += std_string(E.key().stringify()) + "(" + std_string(Variant::get_type_name(E.key().get_type())) + ")=" + std_string(E.value().stringify());
	}
	return out;
}

// Entries go in one by one in list order, so the list fixes the insertion order that describe
// prints. A key listed twice keeps its first place and takes the later value.
Dictionary make(std::vector<std::pair<Variant, Variant>> p_entries) {
	Dictionary d;
	for (const std::pair<Variant, Variant> &entry : p_entries) {
		d[entry.first] = entry.second;
	}
	return d;
}

Dictionary typed(Variant::Type p_key, Variant::Type p_value, std::vector<std::pair<Variant, Variant>> p_entries = {}) {
	Dictionary d;
	// The types are set while the dictionary is still empty, before the first entry goes in.
	d.set_typed(p_key, StringName(), Variant(), p_value, StringName(), Variant());
	for (const std::pair<Variant, Variant> &entry : p_entries) {
		// The value is written through the Variant reference that operator [] returns, which knows
		// nothing of the value type. Callers must therefore pass values that already have the type
		// p_value.
		d[entry.first] = entry.second;
	}
	return d;
}

} // namespace

// Conversions construct values and sorting compares keys: both need the built-in tables.
class DictionaryBulkTest : public ObjectLeakCheckTest {
protected:
	// GoogleTest runs this pair once around the whole suite, not around each test, so the tables
	// stay registered from the first test to the last.
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }
};

// ---- assign.

TEST_F(DictionaryBulkTest, AssignBetweenSidesThatTakeEachOtherCopiesInOrder) {
	const Dictionary source = make({ { "b", 1 }, { 2, Array() }, { "a", 3 } });
	Dictionary target = make({ { "old", 0 } });
	target.assign(source);
	EXPECT_EQ(describe(target), "b(String)=1, 2(int)=[], a(String)=3");
	EXPECT_FALSE(target.shares_storage_with(source));
	// A copy of the entries: later changes of the source do not show.
	Dictionary(source).set("c", 4);
	// The temporary handle shares the body of the const source, so the set above did add a fourth
	// entry to the source. Only the target stays at three.
	EXPECT_EQ(target.size(), 3);

	// Nothing changes when both handles share one body.
	Dictionary same = source;
	// An assign that emptied the target before reading the source would lose all four entries
	// here.
	same.assign(source);
	EXPECT_EQ(describe(source), "b(String)=1, 2(int)=[], a(String)=3, c(String)=4");

	// The read-only state is not consulted.
	Dictionary locked = make({ { 1, 1 } });
	locked.make_read_only();
	// The contents are replaced, so key 1 goes and key 2 comes, while the flag itself stays set.
	locked.assign(make({ { 2, 2 } }));
	EXPECT_EQ(describe(locked), "2(int)=2");
	EXPECT_TRUE(locked.is_read_only());
}

TEST_F(DictionaryBulkTest, AssignConvertsToTheTargetTypes) {
	// Each row assigns its source to an empty target of the given types, with NIL standing for an
	// untyped side, and compares the result with the text from describe.
	struct Case {
		const char *name;
		Dictionary source;
		Variant::Type key_type;
		Variant::Type value_type;
		const char *expected;
	};
	// The two rows with keys 1 and 1.0 differ only in the target's key type and one middle key.
	// Untyped keys leave 1 and 1.0 apart, giving three entries. With INT keys, 1.0 becomes 1 and
	// meets the first entry, which keeps its place but takes the value "later", giving two.
	const std::vector<Case> cases = {
		{ "untyped keys to int", make({ { 1, "a" }, { 2.0, "b" } }), Variant::INT, Variant::STRING, "1(int)=a, 2(int)=b" },
		{ "untyped values to float", make({ { "x", 1 }, { "y", 2.5 } }), Variant::NIL, Variant::FLOAT, "x(String)=1.0, y(String)=2.5" },
		{ "typed int keys to float", typed(Variant::INT, Variant::INT, { { 3, 30 }, { 1, 10 } }), Variant::FLOAT, Variant::INT, "3.0(float)=30, 1.0(float)=10" },
		{ "typed keys into untyped", typed(Variant::INT, Variant::STRING, { { 3, "c" } }), Variant::NIL, Variant::NIL, "3(int)=c" },
		{ "converted keys that meet keep the first place", make({ { 1, "first" }, { "between", "b" }, { 1.0, "later" } }), Variant::NIL, Variant::STRING, "1(int)=first, between(String)=b, 1.0(float)=later" },
		{ "keys that convert to the same key merge", make({ { 1, "first" }, { 5, "b" }, { 1.0, "later" } }), Variant::INT, Variant::STRING, "1(int)=later, 5(int)=b" },
		{ "nil values into object values", make({ { 1, Variant() } }), Variant::INT, Variant::OBJECT, "1(int)=<null>" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Dictionary target = typed(c.key_type, c.value_type);
		ErrorCapture capture;
		target.assign(c.source);
		// An accepted conversion has to be silent, so a correct result with a report beside it
		// still fails.
		EXPECT_TRUE(capture.errors.empty());
		EXPECT_EQ(describe(target), c.expected);
		// The types stay.
		EXPECT_EQ(target.get_typed_key_builtin(), uint32_t(c.key_type));
		// Assign brings over entries, not types: an untyped source leaves a typed target typed,
		// and a typed source leaves an untyped one untyped.
		EXPECT_EQ(target.get_typed_value_builtin(), uint32_t(c.value_type));
	}
}

TEST_F(DictionaryBulkTest, AssignRefusalsReportAndLeaveTheTargetUnchanged) {
	// One row of the table uses this object as a key. A plain Object is not reference counted, so
	// no Variant keeps it alive and the test has to delete it after the loop.
	Object *object = memnew(Object);
	struct Case {
		const char *name;
		Dictionary source;
		Variant::Type key_type;
		Variant::Type value_type;
		const char *condition;
		const char *message;
	};
	// Untyped sources are refused over a single entry, so the message names that key or value.
	// Typed sources are refused over the pair of types, so it names both dictionaries. In the
	// second row, key 1 converts and key 2 does not, which shows that entries converted before the
	// failure must not reach the target.
	const std::vector<Case> cases = {
		{ "key without a strict conversion", make({ { 1, "a" }, { 2.0, "b" } }), Variant::STRING, Variant::STRING,
				"Method/function failed.", "Unable to convert key from \"int\" to \"String\"." },
		{ "value without a strict conversion", make({ { 1, 2 }, { 2, "x" } }), Variant::INT, Variant::FLOAT,
				"Method/function failed.", "Unable to convert value at key \"2\" from \"String\" to \"float\"." },
		{ "plain value into object values", make({ { 1, 5 } }), Variant::INT, Variant::OBJECT,
				"Method/function failed.", "Unable to convert value at key \"1\" from \"int\" to \"Object\"." },
		{ "typed plain keys without a conversion", typed(Variant::INT, Variant::INT, { { 1, 1 } }), Variant::STRING, Variant::INT,
				"Method/function failed.", "Cannot assign contents of \"Dictionary[int, int]\" to \"Dictionary[String, int]." },
		{ "object keys into int keys", typed(Variant::OBJECT, Variant::INT, { { object, 1 } }), Variant::INT, Variant::INT,
				"Method/function failed.", "Cannot assign contents of \"Dictionary[Object, int]\" to \"Dictionary[int, int]\"." },
		{ "typed plain values without a conversion", typed(Variant::INT, Variant::STRING, { { 1, "a" } }), Variant::INT, Variant::VECTOR2,
				"Method/function failed.", "Cannot assign contents of \"Dictionary[int, String]\" to \"Dictionary[int, Vector2]." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Dictionary target = typed(c.key_type, c.value_type);
		// One entry holding the value type's default, which every refusal must leave in place.
		target[c.key_type == Variant::STRING ? Variant("kept") : Variant(99)];
		ASSERT_EQ(target.size(), 1);
		const std::string before = describe(target);
		ErrorCapture capture;
		target.assign(c.source);
		// This stops the test on a mismatch, because the lines below read errors[0], which must
		// exist.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Dictionary::assign");
		EXPECT_EQ(capture.errors[0].error, c.condition);
		EXPECT_EQ(capture.errors[0].message, c.message);
		EXPECT_EQ(describe(target), before);
	}
	memdelete(object);
}

TEST_F(DictionaryBulkTest, AssignOfObjectsGoesThroughTheObjectCheck) {
	Object *object = memnew(Object);
	// The nil beside the object checks that an object-typed value side takes an empty value too.
	Dictionary source = make({ { 1, object }, { 2, Variant() } });
	Dictionary target = typed(Variant::INT, Variant::OBJECT);
	target.assign(source);
	EXPECT_EQ(target.size(), 2);
	EXPECT_EQ(target[1].get_validated_object(), object);
	target.clear();

	// A class the object does not inherit from: the object check's report is the only one.
	Dictionary narrow;
	// The class name narrows the value side from any object to RefCounted and its subclasses,
	// which a plain Object is not.
	narrow.set_typed(Variant::INT, StringName(), Variant(), Variant::OBJECT, StringName("RefCounted"), Variant());
	// Indexing alone inserts key 7 with a default value, so there is an entry whose survival can
	// be checked after each refusal.
	narrow[7];
	const std::string before = describe(narrow);
	{
		ErrorCapture capture;
		narrow.assign(source);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "ContainerTypeValidate::_internal_validate_object");
		EXPECT_EQ(capture.errors[0].message, "Attempted to assign an object of type 'Object' into a TypedDictionary.Value, which does not inherit from 'RefCounted'.");
		EXPECT_EQ(describe(narrow), before);
	}
	// The same from a dictionary typed for any object.
	Dictionary any_object;
	any_object.set_typed(Variant::INT, StringName(), Variant(), Variant::OBJECT, StringName(), Variant());
	any_object.assign(source);
	{
		ErrorCapture capture;
		// Both sides now have the same built-in types, INT and OBJECT, and differ only in the
		// class. Matching built-in types are thus not enough to skip the check of each object.
		narrow.assign(any_object);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "ContainerTypeValidate::_internal_validate_object");
		EXPECT_EQ(describe(narrow), before);
	}
	any_object.clear();
	memdelete(object);
}

// ---- merge and merged.

TEST_F(DictionaryBulkTest, MergeKeepsOrAppends) {
	// The order differs from that of the targets on purpose. Keys a target already has stay in its
	// own order, a then b, and only the new ones are appended in source order, z then y.
	const Dictionary source = make({ { "b", 20 }, { "z", 26 }, { "a", 10 }, { "y", 25 } });

	Dictionary keep = make({ { "a", 1 }, { "b", 2 } });
	keep.merge(source, false);
	EXPECT_EQ(describe(keep), "a(String)=1, b(String)=2, z(String)=26, y(String)=25");

	Dictionary overwrite = make({ { "a", 1 }, { "b", 2 } });
	// Overwriting changes the values of a and b but not their places.
	overwrite.merge(source, true);
	EXPECT_EQ(describe(overwrite), "a(String)=10, b(String)=20, z(String)=26, y(String)=25");

	// A STRING_NAME key meets the STRING key of the same text.
	Dictionary names = make({ { StringName("a"), 1 } });
	names.merge(make({ { "a", 2 } }), true);
	EXPECT_EQ(names.size(), 1);
	EXPECT_EQ(int(names[StringName("a")]), 2);

	// Merging into itself changes nothing.
	Dictionary self = make({ { 1, 1 }, { 2, 2 } });
	// With overwriting on, the merge writes to the same body it is reading from.
	self.merge(self, true);
	EXPECT_EQ(describe(self), "1(int)=1, 2(int)=2");

	// merged leaves this dictionary alone and keeps its types.
	const Dictionary base = typed(Variant::STRING, Variant::INT, { { "a", 1 } });
	// With overwriting off, "a" keeps 1 and ignores 5. The new value 3.0 is converted to the INT
	// value type, which is why it prints as 3 and not 3.0.
	const Dictionary result = base.merged(make({ { "a", 5 }, { "c", 3.0 } }), false);
	EXPECT_EQ(describe(base), "a(String)=1");
	EXPECT_EQ(describe(result), "a(String)=1, c(String)=3");
	EXPECT_EQ(result.get_typed_value_builtin(), uint32_t(Variant::INT));
	EXPECT_FALSE(result.is_read_only());
}

TEST_F(DictionaryBulkTest, MergeRefusals) {
	Dictionary locked = make({ { 1, 1 } });
	locked.make_read_only();
	{
		ErrorCapture capture;
		locked.merge(make({ { 2, 2 } }));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Dictionary::merge");
		EXPECT_EQ(capture.errors[0].error, "Condition \"_p->read_only\" is true.");
		EXPECT_EQ(capture.errors[0].message, "Dictionary is in read-only state.");
		EXPECT_EQ(describe(locked), "1(int)=1");
	}

	// A rejected value stops the merge; the entries before it stay merged.
	Dictionary ints = typed(Variant::STRING, Variant::INT);
	{
		ErrorCapture capture;
		// Entries are taken in source order: "a" goes in, "b" is rejected and "c" is never
		// reached. A rejection gives two reports, first the type check's own and then the failed
		// condition in merge.
		ints.merge(make({ { "a", 1 }, { "b", "not a number" }, { "c", 3 } }));
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].message, "Attempted to merge a variable of type 'String' into a TypedDictionary.Value of type 'int'.");
		EXPECT_EQ(capture.errors[1].function, "Dictionary::merge");
		EXPECT_EQ(capture.errors[1].error, "Condition \"!_p->typed_value.validate(value, \"merge\")\" is true.");
		EXPECT_EQ(describe(ints), "a(String)=1");
	}
	// A rejected key likewise.
	{
		ErrorCapture capture;
		// The dictionary still holds "a" from the block above. This time "d" goes in before the
		// Vector2 key is rejected.
		ints.merge(make({ { "d", 4 }, { Vector2(), 5 } }));
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].message, "Attempted to merge a variable of type 'Vector2' into a TypedDictionary.Key of type 'String'.");
		EXPECT_EQ(capture.errors[1].error, "Condition \"!_p->typed_key.validate(key, \"merge\")\" is true.");
		EXPECT_EQ(describe(ints), "a(String)=1, d(String)=4");
	}
}

// A source held only by a value of this very dictionary stays alive while it is read, even when
// the operation replaces that value (checked under the address sanitizer).
TEST_F(DictionaryBulkTest, SourceStoredInsideTheTargetSurvivesTheOperation) {
	// The nested dictionary has a key "inner" of its own, so its first entry overwrites the very
	// value in outer that holds it.
	Dictionary outer = make({ { "inner", make({ { "inner", 1 }, { "b", 2 } }) } });
	// This refers to the Dictionary inside the stored Variant and is not a new handle, so it does
	// not keep the source body alive. After the merge that Variant holds the int 1, so the
	// reference must not be used again.
	const Dictionary &stored = VariantPayload<Dictionary>::get(outer.getptr("inner"));
	outer.merge(stored, true);
	EXPECT_EQ(describe(outer), "inner(String)=1, b(String)=2");

	Dictionary target = make({ { "inner", make({ { "x", 1 }, { "y", 2 } }) } });
	const Dictionary &stored_in_target = VariantPayload<Dictionary>::get(target.getptr("inner"));
	// Here the whole old content goes, including the entry that held the source, yet both x and y
	// must arrive.
	target.assign(stored_in_target);
	EXPECT_EQ(describe(target), "x(String)=1, y(String)=2");
}

// ---- sort.

TEST_F(DictionaryBulkTest, SortIsStableAndLeavesIncomparableKeysInPlace) {
	struct Case {
		const char *name;
		std::vector<std::pair<Variant, Variant>> entries;
		const char *expected;
	};
	// In the first row 3 has no order against the strings, so it stays last while the strings sort
	// among themselves. In the third row 1.0 and 1 count as equal for sorting although they are
	// separate keys, so the float stays ahead. In the fourth row 1, 4, 6 is already in order and
	// 5, 2, 3 has to be worked into it.
	const std::vector<Case> cases = {
		{ "strings before an int they preceded", { { "b", 1 }, { "a", 2 }, { 3, 3 } }, "a(String)=2, b(String)=1, 3(int)=3" },
		{ "already in order", { { 1, "x" }, { 2, "y" }, { 3, "z" } }, "1(int)=x, 2(int)=y, 3(int)=z" },
		{ "equal keys keep their order", { { 2, "two" }, { 1.0, "float one" }, { 1, "int one" } }, "1.0(float)=float one, 1(int)=int one, 2(int)=two" },
		{ "leading run merged with the rest", { { 1, 0 }, { 4, 0 }, { 6, 0 }, { 5, 0 }, { 2, 0 }, { 3, 0 } }, "1(int)=0, 2(int)=0, 3(int)=0, 4(int)=0, 5(int)=0, 6(int)=0" },
		{ "reversed", { { 3, 0 }, { 2, 0 }, { 1, 0 } }, "1(int)=0, 2(int)=0, 3(int)=0" },
		{ "one entry", { { "only", 1 } }, "only(String)=1" },
		{ "empty", {}, "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Dictionary d = make(c.entries);
		d.sort();
		EXPECT_EQ(describe(d), c.expected);
	}
}

TEST_F(DictionaryBulkTest, SortMatchesAStableSortAndKeepsLookupsWorking) {
	// The fixed seed gives the same keys on every run, so a failure can be repeated.
	std::mt19937 random(1234);
	std::vector<std::pair<int, int>> entries;
	Dictionary d;
	for (int i = 0; i < 2000; i++) {
		const int key = int(random() % 100000);
		// Skipping repeated keys keeps entries and the dictionary matched one to one. The loop
		// counter then runs ahead, so a value is not always its entry's index.
		if (d.has(key)) {
			continue;
		}
		d[key] = i;
		entries.emplace_back(key, i);
	}
	// Floats equal to some int keys, placed between them, test stability across types.
	for (int i = 0; i < 50; i++) {
		// A float key never meets an int key, so these are new entries, added after all the ints.
		// A stable sort must put each one directly behind the int it equals.
		d[double(entries[size_t(i)].first)] = -i;
	}
	// This second handle is taken before the sort, to show that the shared body itself is
	// reordered.
	Dictionary shared = d;
	d.sort();

	std::vector<std::pair<Variant, int>> expected;
	for (const std::pair<int, int> &entry : entries) {
		expected.emplace_back(entry.first, entry.second);
	}
	for (int i = 0; i < 50; i++) {
		expected.emplace_back(double(entries[size_t(i)].first), -i);
	}
	// Keys below 100000 are exact as doubles, and int keys do not repeat, so the only ties are an
	// int and its equal float.
	std::stable_sort(expected.begin(), expected.end(), [](const std::pair<Variant, int> &a, const std::pair<Variant, int> &b) {
		return double(a.first) < double(b.first);
	});

	ASSERT_EQ(size_t(d.size()), expected.size());
	size_t index = 0;
	for (Dictionary::ConstIterator E = d.first_element(); E; ++E, index++) {
		// The type has to be compared because an int and its equal float look the same as doubles.
		// For the first such pair both values are 0 as well, so nothing else would reveal a swap.
		ASSERT_EQ(E.key().get_type(), expected[index].first.get_type()) << index;
		ASSERT_EQ(double(E.key()), double(expected[index].first)) << index;
		ASSERT_EQ(int(E.value()), expected[index].second) << index;
	}
	// Every handle of the body sees the new order, and lookups still find every entry.
	EXPECT_EQ(describe(shared), describe(d));
	for (const std::pair<int, int> &entry : entries) {
		ASSERT_EQ(int(d[entry.first]), entry.second);
	}
	// The float key must find its own value, not the positive one stored under the equal int.
	EXPECT_EQ(int(d[double(entries[3].first)]), -3);
}

TEST_F(DictionaryBulkTest, SortOfAReadOnlyDictionaryIsRefused) {
	// The keys start out of order, so a sort that reported the error but still ran would show in
	// the text below.
	Dictionary d = make({ { 2, 0 }, { 1, 0 } });
	d.make_read_only();
	ErrorCapture capture;
	d.sort();
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Dictionary::sort");
	EXPECT_EQ(capture.errors[0].error, "Condition \"_p->read_only\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Dictionary is in read-only state.");
	EXPECT_EQ(describe(d), "2(int)=0, 1(int)=0");
}

// ---- Duplication.

TEST_F(DictionaryBulkTest, ShallowAndDeepDuplicates) {
	// The test keeps its own handles to the nested containers, so that a change made through a
	// copy can be seen from outside.
	Array nested_array;
	nested_array.push_back(1);
	Dictionary nested_dictionary = make({ { "n", 1 } });
	Dictionary original = typed(Variant::STRING, Variant::NIL, { { "array", nested_array }, { "dictionary", nested_dictionary }, { "plain", 5 } });
	// The flag is set only after the entries are in, and the duplicates below must not inherit it.
	original.make_read_only();

	for (const bool deep : { false, true }) {
		SCOPED_TRACE(deep ? "deep" : "shallow");
		Dictionary copy = original.duplicate(deep);
		EXPECT_FALSE(copy.shares_storage_with(original));
		EXPECT_FALSE(copy.is_read_only());
		EXPECT_EQ(copy.get_typed_key_builtin(), uint32_t(Variant::STRING));
		EXPECT_EQ(describe(copy), describe(original));
		EXPECT_TRUE(copy.recursive_equal(original, 0));

		Array copied_array = copy["array"];
		Dictionary copied_dictionary = copy["dictionary"];
		EXPECT_EQ(copied_dictionary.shares_storage_with(nested_dictionary), !deep);
		// The size is read again in each pass because the shallow pass changes the array. There it
		// grows from 1 to 2 through the shared body; in the deep pass it starts at 2 and stays 2,
		// since the push goes to a separate array.
		const int size_before = nested_array.size();
		copied_array.push_back(2);
		EXPECT_EQ(nested_array.size(), deep ? size_before : size_before + 1);
		// The copy stays writable and typed.
		EXPECT_TRUE(copy.set("new", 1));
		ErrorCapture capture;
		// The key type came along with the copy, so an int key is refused by a dictionary with
		// String keys. The capture takes in the report this causes.
		EXPECT_FALSE(copy.set(1, 1));
	}
	// The "new" entries went into the copies, so the original still has its three.
	EXPECT_EQ(original.duplicate_deep(0).size(), 3);
}

TEST_F(DictionaryBulkTest, RecursionLimitsOfADictionaryHoldingItself) {
	Dictionary self = make({ { "x", 1 } });
	// The stored value is a handle to the body that contains it, so the body's count cannot fall
	// to zero until the entry is removed.
	self["self"] = self;

	{
		ErrorCapture capture;
		Dictionary copy = self.duplicate(true);
		// Each level holds just one nested dictionary, so the limit is reached once and reported
		// once.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Dictionary::recursive_duplicate");
		EXPECT_EQ(capture.errors[0].error, "Max recursion reached");
		// 101 nested copies; the innermost is empty.
		int depth = 0;
		Dictionary level = copy;
		// The walk ends because the level made at the limit is empty and so has no "self" key.
		while (level.has("self")) {
			EXPECT_FALSE(level.shares_storage_with(self));
			Dictionary inner = level["self"];
			level = inner;
			depth++;
		}
		// The count is of steps down from the outermost copy, which is not itself included.
		EXPECT_EQ(depth, 101);
		EXPECT_TRUE(level.is_empty());
	}
	{
		ErrorCapture capture;
		// The hash value is not used; what matters is that the call returns and reports the limit
		// once.
		self.hash();
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Dictionary::recursive_hash");
		EXPECT_EQ(capture.errors[0].error, "Max recursion reached");
	}
	{
		ErrorCapture capture;
		// Comparing a body with itself is true without a report, so it does not descend until it
		// reaches the limit.
		EXPECT_TRUE(self.recursive_equal(self, 0));
		EXPECT_TRUE(capture.errors.empty());
	}
	// Break the cycle, or the body would hold itself for ever.
	self.clear();
}

TEST_F(DictionaryBulkTest, EqualityIgnoresOrderWhileTheHashFollowsIt) {
	// The arrays under "b" are separate but both empty, so they are equal by content.
	const Dictionary ab = make({ { "a", 1 }, { "b", Array() } });
	const Dictionary ba = make({ { "b", Array() }, { "a", 1 } });
	EXPECT_TRUE(ab == ba);
	EXPECT_FALSE(ab != ba);
	// Equal dictionaries can thus have different hashes, so a differing hash does not prove that
	// two dictionaries differ.
	EXPECT_NE(ab.hash(), ba.hash());
	// A separate body with the same entries in the same order gives the same hash, so the hash
	// depends on content and not on storage.
	EXPECT_EQ(ab.hash(), make({ { "a", 1 }, { "b", Array() } }).hash());
	EXPECT_FALSE(ab == make({ { "a", 1 }, { "b", 2 } }));
	// The empty dictionary's hash is the finalised start value.
	EXPECT_EQ(Dictionary().hash(), hash_fmix32(393116525u));
}
