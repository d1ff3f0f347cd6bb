// Pointer destructors: which types have one, the range check of the look-up, and that destroying
// a raw value in place drops exactly that value's share of whatever it refers to.
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_destruct.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Raw storage for one value of T, as an extension would hold it.
template <typename T>
struct RawSlot {
	// Plain bytes with the size and alignment of T. The slot neither constructs nor destroys a T,
	// so each test must build a value here itself and end it exactly once through a pointer
	// destructor. A value left in the slot keeps its share of the buffer or name it refers to.
	alignas(T) unsigned char bytes[sizeof(T)];
	// The array holds bytes, so std::launder is needed to reach the T that placement new has put
	// there. Call it only while such a value is alive, that is, after construction and before the
	// pointer destructor has run.
	T *get() { return std::launder(reinterpret_cast<T *>(bytes)); }
};

// Copy-constructs into the slot with placement new. No memory is allocated for the T itself, but
// the copy takes its own share of whatever p_from refers to, and that share is what the tests then
// drop.
template <typename T>
T *construct_raw_copy(RawSlot<T> &r_slot, const T &p_from) {
	return new (r_slot.bytes) T(p_from);
}

class VariantDestructTest : public ObjectLeakCheckTest {
protected:
	// Runs once before the first test of the suite, and its counterpart once after the last, so
	// all tests here share one registration.
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }
};

// A custom callable that records its own destruction.
class WatchedCustom : public CallableCustom {
	// Points at a flag owned by the test. The destructor writes through it, so the flag must
	// outlive the last Callable that holds this object.
	bool *destroyed;

	// Equality and order go by address, so two separate instances are never equal. The constant
	// hash below still fits, because equal instances hash alike.
	static bool equal(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a < p_b; }

public:
	explicit WatchedCustom(bool *p_destroyed) :
			destroyed(p_destroyed) {}
	~WatchedCustom() override { *destroyed = true; }
	uint32_t hash() const override { return 7; }
	String get_text() const override { return "watched"; }
	CompareEqualFunc get_equal_function() const override { return equal; }
	CompareLessFunc get_less_function() const override { return less; }
	ObjectID get_object_id() const override { return ObjectID(); }
	// Reports success and leaves the return value untouched. No test here calls it.
	void call(const Variant **, int, Variant &, Callable::CallError &r_call_error) const override {
		r_call_error.error = Callable::CallError::CALL_OK;
	}
};

} // namespace

TEST_F(VariantDestructTest, OnlyTypesThatOwnSomethingHaveOne) {
	const Variant::Type owning[] = {
		Variant::STRING, Variant::STRING_NAME, Variant::NODE_PATH, Variant::CALLABLE, Variant::SIGNAL,
		Variant::DICTIONARY, Variant::ARRAY, Variant::PACKED_BYTE_ARRAY, Variant::PACKED_INT32_ARRAY,
		Variant::PACKED_INT64_ARRAY, Variant::PACKED_FLOAT32_ARRAY, Variant::PACKED_FLOAT64_ARRAY,
		Variant::PACKED_STRING_ARRAY, Variant::PACKED_VECTOR2_ARRAY, Variant::PACKED_VECTOR3_ARRAY,
		Variant::PACKED_COLOR_ARRAY, Variant::PACKED_VECTOR4_ARRAY
	};
	// The empty initialiser sets every entry to false, so a type missing from the list above is
	// expected to have no destructor.
	bool expected[Variant::VARIANT_MAX] = {};
	for (Variant::Type type : owning) {
		expected[type] = true;
	}
	ErrorCapture capture;
	int count = 0;
	for (int i = 0; i < Variant::VARIANT_MAX; i++) {
		const Variant::PTRDestructor destructor = Variant::get_ptr_destructor(Variant::Type(i));
		EXPECT_EQ(destructor != nullptr, expected[i]) << Variant::get_type_name(Variant::Type(i)).utf8().get_data();
		// The comparison adds 1 or 0.
		count += destructor != nullptr;
	}
	// Seven single types and ten packed arrays make 17. The total also catches a type listed twice
	// above, which would otherwise shorten the expected set unnoticed.
	EXPECT_EQ(count, 17);
	// A valid type without a destructor is not an error.
	EXPECT_TRUE(capture.errors.empty());
}

// Valid codes run from 0 to 38, so 39 is the first one past the end and -1 the first one before
// the start.
TEST_F(VariantDestructTest, CodeOutOfRangeIsAnIndexError) {
	const struct {
		int code;
		const char *error;
	} cases[] = {
		{ 39, "Index p_type = 39 is out of bounds (Variant::VARIANT_MAX = 39)." },
		{ -1, "Index p_type = -1 is out of bounds (Variant::VARIANT_MAX = 39)." },
		{ 1000, "Index p_type = 1000 is out of bounds (Variant::VARIANT_MAX = 39)." },
	};
	for (const auto &c : cases) {
		// A new capture for each case keeps earlier errors out of the count below.
		ErrorCapture capture;
		// Null is also the answer for a valid type without a destructor. What tells the two apart
		// is the captured error.
		EXPECT_EQ(Variant::get_ptr_destructor(Variant::Type(c.code)), nullptr);
		// Stops the test when nothing was captured, since the next lines read the first entry.
		ASSERT_EQ(capture.errors.size(), 1u) << c.code;
		EXPECT_EQ(capture.errors[0].function, "Variant::get_ptr_destructor");
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].message, "");
	}
}

TEST_F(VariantDestructTest, StringDropsOnlyItsShare) {
	const String original = String("shared text buffer");
	RawSlot<String> slot;
	construct_raw_copy(slot, original);
	EXPECT_EQ(slot.get()->ptr(), original.ptr()); // The copy shares the buffer.
	Variant::get_ptr_destructor(Variant::STRING)(slot.bytes);
	// The original must still be readable after the copy is gone. A destructor that freed the
	// buffer outright would break this.
	EXPECT_EQ(original, String("shared text buffer"));

	// Destroying the last holder frees the buffer (the leak checker sees it otherwise).
	RawSlot<String> last;
	// The text is joined at run time to "only holder 42". The temporaries are gone at the end of
	// this statement, which leaves the slot as the sole holder.
	new (last.bytes) String(String("only holder ") + String::num_int64(42));
	Variant::get_ptr_destructor(Variant::STRING)(last.bytes);
}

TEST_F(VariantDestructTest, NameAndSignalReleaseTheNameReference) {
	const StringName name("pointer_destructor_name");
	// Counts are compared with this starting value and not with fixed numbers, so other references
	// to the same name do not matter.
	const uint32_t base = name.get_reference_count();

	RawSlot<StringName> raw_name;
	construct_raw_copy(raw_name, name);
	EXPECT_EQ(name.get_reference_count(), base + 1);
	Variant::get_ptr_destructor(Variant::STRING_NAME)(raw_name.bytes);
	EXPECT_EQ(name.get_reference_count(), base);

	RawSlot<Signal> raw_signal;
	// The id is just a number here; no object is created for it. The name is the part of the
	// signal that is counted.
	new (raw_signal.bytes) Signal(ObjectID(uint64_t(12345)), name);
	EXPECT_EQ(name.get_reference_count(), base + 1);
	Variant::get_ptr_destructor(Variant::SIGNAL)(raw_signal.bytes);
	EXPECT_EQ(name.get_reference_count(), base);

	// The null name owns nothing; destroying it is harmless.
	RawSlot<StringName> empty;
	new (empty.bytes) StringName();
	Variant::get_ptr_destructor(Variant::STRING_NAME)(empty.bytes);
}

TEST_F(VariantDestructTest, NodePathDropsOnlyItsShare) {
	const NodePath path("a/b:c");
	RawSlot<NodePath> raw;
	construct_raw_copy(raw, path);
	Variant::get_ptr_destructor(Variant::NODE_PATH)(raw.bytes);
	EXPECT_EQ(String(path), String("a/b:c"));
	// Counts "a" and "b"; the "c" after the colon is a subname and is not included.
	EXPECT_EQ(path.get_name_count(), 2);
}

TEST_F(VariantDestructTest, CustomCallableIsFreedWithItsLastHolder) {
	bool destroyed = false;
	RawSlot<Callable> first;
	// The Callable takes over the allocated object, so the test never deletes it. The flag shows
	// when the last holder lets go.
	new (first.bytes) Callable(memnew(WatchedCustom(&destroyed)));
	RawSlot<Callable> second;
	construct_raw_copy(second, *first.get());

	Variant::get_ptr_destructor(Variant::CALLABLE)(first.bytes);
	EXPECT_FALSE(destroyed);
	// Reads through the second holder to show that the custom object survived the first release.
	EXPECT_EQ(second.get()->get_custom()->get_text(), String("watched"));
	Variant::get_ptr_destructor(Variant::CALLABLE)(second.bytes);
	EXPECT_TRUE(destroyed);

	// A method callable releases its method name.
	const StringName method("destructed_method");
	const uint32_t base = method.get_reference_count();
	RawSlot<Callable> bound;
	new (bound.bytes) Callable(ObjectID(uint64_t(99)), method);
	// Asks just for an increase, so the test does not fix how many references a method callable
	// takes. The return to the starting count afterwards is exact.
	EXPECT_GT(method.get_reference_count(), base);
	Variant::get_ptr_destructor(Variant::CALLABLE)(bound.bytes);
	EXPECT_EQ(method.get_reference_count(), base);
}

TEST_F(VariantDestructTest, ContainersDropOnlyTheirShare) {
	Array array;
	array.push_back(1);
	array.push_back("two");
	RawSlot<Array> raw_array;
	construct_raw_copy(raw_array, array);
	EXPECT_TRUE(raw_array.get()->shares_storage_with(array));
	Variant::get_ptr_destructor(Variant::ARRAY)(raw_array.bytes);
	// Must hold before element 1 is read below.
	ASSERT_EQ(array.size(), 2);
	EXPECT_EQ(array[1], Variant("two"));

	Dictionary dictionary;
	dictionary["key"] = 5;
	RawSlot<Dictionary> raw_dictionary;
	construct_raw_copy(raw_dictionary, dictionary);
	Variant::get_ptr_destructor(Variant::DICTIONARY)(raw_dictionary.bytes);
	EXPECT_EQ(dictionary.size(), 1);
	EXPECT_EQ(dictionary["key"], Variant(5));

	// A raw container that is the last holder of an object reference lets the object go.
	RawSlot<Array> last;
	new (last.bytes) Array();
	// Fills the array after it was built in the slot, so no other array shares this storage and
	// the destructor has to release the string as well.
	last.get()->push_back(String("freed with the array"));
	Variant::get_ptr_destructor(Variant::ARRAY)(last.bytes);
}

TEST_F(VariantDestructTest, PackedStringArraySharedBufferKeepsItsStrings) {
	PackedStringArray strings;
	strings.push_back(String("first ") + String::num_int64(1));
	strings.push_back(String("second ") + String::num_int64(2));
	RawSlot<PackedStringArray> raw;
	construct_raw_copy(raw, strings);
	// Same address, so copying the array did not copy its elements.
	EXPECT_EQ(raw.get()->ptr(), strings.ptr());
	Variant::get_ptr_destructor(Variant::PACKED_STRING_ARRAY)(raw.bytes);
	ASSERT_EQ(strings.size(), 2);
	// Had the destructor destroyed the elements while the buffer was still shared, these strings
	// would be gone although the array still counts two.
	EXPECT_EQ(strings[0], String("first 1"));
	EXPECT_EQ(strings[1], String("second 2"));

	// The last holder destroys the strings and frees the buffer.
	RawSlot<PackedStringArray> only;
	new (only.bytes) PackedStringArray(strings);
	strings.clear(); // The raw value is now the only holder.
	Variant::get_ptr_destructor(Variant::PACKED_STRING_ARRAY)(only.bytes);
}

// These elements need no destruction of their own, so just the shared buffer is at stake: first
// with another holder left, then without one.
TEST_F(VariantDestructTest, PackedNumberArrays) {
	PackedVector3Array points;
	points.push_back(Vector3(1, 2, 3));
	RawSlot<PackedVector3Array> raw;
	construct_raw_copy(raw, points);
	Variant::get_ptr_destructor(Variant::PACKED_VECTOR3_ARRAY)(raw.bytes);
	ASSERT_EQ(points.size(), 1);
	EXPECT_EQ(points[0], Vector3(1, 2, 3));

	PackedByteArray bytes;
	// The values do not matter; the resize is there to make the array own a buffer.
	bytes.resize(64);
	RawSlot<PackedByteArray> raw_bytes;
	construct_raw_copy(raw_bytes, bytes);
	bytes.clear(); // The raw value is now the last holder.
	Variant::get_ptr_destructor(Variant::PACKED_BYTE_ARRAY)(raw_bytes.bytes);
}
