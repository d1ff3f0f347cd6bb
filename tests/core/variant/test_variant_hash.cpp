// Variant hashing and key equality: fixed hash values, float normalisation, NaN handling of
// hash_compare, identity of shared values, and the comparators hash maps and sorted output use.

#include "core/object/object.h"
#include "core/templates/hash_map.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/sort_array.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Single-precision NaN for vector and colour components and for float arrays.
const float NaNf = std::numeric_limits<float>::quiet_NaN();

// The operator tables answer the comparisons that hash_compare and the orderings fall back on.
class OperatorTables : public testing::Environment {
public:
	// Runs before the first test of the program, and TearDown after the last one, so the tests
	// below can rely on the tables without a fixture.
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

// Initialised at namespace scope, so the environment is registered before the tests run.
// GoogleTest takes ownership of it, and it must not be deleted here.
const testing::Environment *const operator_tables = testing::AddGlobalTestEnvironment(new OperatorTables);

struct PairCase {
	const char *label;
	Variant a;
	Variant b; // Equal to a under hash_compare, built separately.
	// Unequal to a. The nil and bool rows hold a value here that is not compared.
	Variant different;
};

} // namespace

// These values are pinned, so a change to the hash of any listed type shows up here even if equal
// values still hash alike.
TEST(VariantHash, FixedValues) {
	EXPECT_EQ(Variant().hash(), 0u);
	EXPECT_EQ(Variant(true).hash(), 1u);
	EXPECT_EQ(Variant(false).hash(), 0u);
	EXPECT_EQ(Variant(NodePath()).hash(), 0u);
	EXPECT_EQ(Variant(PackedByteArray()).hash(), 546098158u);
	EXPECT_EQ(Variant(PackedInt32Array()).hash(), 546098158u);
	EXPECT_EQ(Variant(PackedInt64Array()).hash(), 546098158u);
	EXPECT_EQ(Variant(PackedStringArray()).hash(), 133200997u);
	EXPECT_EQ(Variant(PackedVector2Array()).hash(), 133200997u);
	// An empty colour array gives the bare seed, without the finaliser that the vector hashes
	// below go through.
	EXPECT_EQ(Variant(PackedColorArray()).hash(), MURMUR3_DEFAULT_SEED);
	EXPECT_EQ(Variant(PackedFloat32Array()).hash(), hash_murmur3_one_float(0.0f));
	EXPECT_EQ(Variant(PackedFloat64Array()).hash(), hash_murmur3_one_double(0.0));
	// An empty float array hashes like a single zero, and therefore like the float 0.0. Such a
	// collision does no harm, because hash_compare also looks at the type.
	EXPECT_EQ(Variant(PackedFloat64Array()).hash(), Variant(0.0).hash());

	EXPECT_EQ(Variant(12345).hash(), hash_one_uint64(12345));
	EXPECT_EQ(Variant(RID::from_uint64(77)).hash(), hash_one_uint64(77));
	EXPECT_EQ(Variant(2.5).hash(), hash_murmur3_one_double(2.5));
	EXPECT_EQ(Variant("abc").hash(), String("abc").hash());
	EXPECT_EQ(Variant(StringName("abc")).hash(), StringName("abc").hash());
	EXPECT_EQ(Variant(StringName()).hash(), StringName::get_empty_hash());
	EXPECT_EQ(Variant(NodePath("a/b")).hash(), NodePath("a/b").hash());
	// A null object hashes as address 0, which is not the plain 0 that nil returns.
	EXPECT_EQ(Variant(static_cast<const Object *>(nullptr)).hash(), hash_one_uint64(0));

	// One chain per component from the default seed, then the finaliser.
	uint32_t h = hash_murmur3_one_32(uint32_t(-3));
	h = hash_murmur3_one_32(4, h);
	EXPECT_EQ(Variant(Vector2i(-3, 4)).hash(), hash_fmix32(h));
	h = hash_murmur3_one_float(1.5f);
	h = hash_murmur3_one_float(-2.0f, h);
	EXPECT_EQ(Variant(Vector2(1.5f, -2.0f)).hash(), hash_fmix32(h));

	// Bytes of the elements, finalised.
	PackedInt32Array ints;
	ints.push_back(1);
	ints.push_back(-1);
	// Two elements of four bytes each give the 8.
	EXPECT_EQ(Variant(ints).hash(), hash_murmur3_buffer(ints.ptr(), 8));

	PackedStringArray strings;
	strings.push_back("x");
	// Strings enter through their own hashes, not their characters, so the array hash does not
	// depend on where the text is stored.
	EXPECT_EQ(Variant(strings).hash(), hash_fmix32(hash_murmur3_one_32(String("x").hash())));

	const Signal signal(ObjectID(uint64_t(99)), StringName("done"));
	// The name's hash is the seed and the object id the data, so both parts of the signal count.
	EXPECT_EQ(Variant(signal).hash(), hash_murmur3_one_64(99, StringName("done").hash()));
	const Callable callable(ObjectID(uint64_t(99)), StringName("go"));
	EXPECT_EQ(Variant(callable).hash(), callable.hash());

	Array array;
	array.push_back(1);
	EXPECT_EQ(Variant(array).hash(), array.hash());
	// The starting depth is handed on to the array unchanged.
	EXPECT_EQ(Variant(array).recursive_hash(3), array.recursive_hash(3));
	Dictionary dictionary;
	dictionary[1] = 2;
	EXPECT_EQ(Variant(dictionary).hash(), dictionary.hash());
}

// 0.0 and -0.0 are equal but differ in their bits, and NaN has many bit patterns. Hashing the raw
// bits would give equal keys different hashes, and a map would then fail to find them.
TEST(VariantHash, ZeroAndNaNNormalise) {
	EXPECT_EQ(Variant(0.0).hash(), Variant(-0.0).hash());
	EXPECT_EQ(Variant(NaN).hash(), Variant(-NaN).hash());
	EXPECT_EQ(Variant(Vector3(0, -0.0f, 1)).hash(), Variant(Vector3(-0.0f, 0, 1)).hash());
	EXPECT_EQ(Variant(Color(NaNf, 0, 0, 1)).hash(), Variant(Color(-NaNf, 0, 0, 1)).hash());

	PackedFloat64Array a;
	a.push_back(-0.0);
	a.push_back(NaN);
	PackedFloat64Array b;
	b.push_back(0.0);
	b.push_back(-NaN);
	EXPECT_EQ(Variant(a).hash(), Variant(b).hash());
	// The false does not stop the NaN elements from matching: inside a packed array they count as
	// equal either way.
	EXPECT_TRUE(Variant(a).hash_compare(Variant(b), 0, false));
}

TEST(VariantHash, NaNUnderHashCompare) {
	const Variant nan_a = NaN;
	const Variant nan_b = NaN;
	// The third argument decides how a plain float treats NaN: true makes two NaNs equal, as a map
	// key needs, and false follows the usual float rule, under which NaN equals nothing. The
	// second argument is the starting depth.
	EXPECT_TRUE(nan_a.hash_compare(nan_b, 0, true));
	EXPECT_FALSE(nan_a.hash_compare(nan_b, 0, false));
	EXPECT_TRUE(Variant(0.0).hash_compare(Variant(-0.0), 0, false));

	// Every float comparison other than FLOAT's treats NaN as NaN.
	const Variant nan_vector = Vector2(NaNf, 1);
	EXPECT_TRUE(nan_vector.hash_compare(nan_vector, 0, false));
	EXPECT_TRUE(Variant(Quaternion(NaNf, 0, 0, 1)).hash_compare(Variant(Quaternion(NaNf, 0, 0, 1)), 0, false));
	// Matching NaNs do not excuse the other components: 1 and 2 still differ.
	EXPECT_FALSE(Variant(Vector2(NaNf, 1)).hash_compare(Variant(Vector2(NaNf, 2)), 0, false));

	PackedFloat32Array floats;
	floats.push_back(NaNf);
	EXPECT_TRUE(Variant(floats).hash_compare(Variant(floats), 0, false));
}

TEST(VariantHash, EqualValuesHashAlikeAndDifferentOnesDiffer) {
	PackedByteArray bytes;
	bytes.push_back(3);
	PackedVector3Array points;
	points.push_back(Vector3(1, 2, 3));
	PackedVector3Array other_points;
	other_points.push_back(Vector3(1, 2, 4));
	// The containers are built twice with the same content, so that equality has to come from
	// comparing elements and not from shared storage.
	Array array;
	array.push_back("x");
	Array same_array;
	same_array.push_back("x");
	Dictionary dictionary;
	dictionary["k"] = 1;
	Dictionary same_dictionary;
	same_dictionary["k"] = 1;
	Dictionary other_dictionary;
	other_dictionary["k"] = 2;

	// A new row needs a value in its last column that differs from the first by hash as well as by
	// comparison. Many rows change a single component, often the last one, so a hash or comparison
	// that stops early would be noticed.
	const PairCase cases[] = {
		{ "nil", Variant(), Variant(), false },
		{ "bool", true, true, false },
		{ "int", 7, 7, 8 },
		{ "float", 0.25, 0.25, 0.5 },
		{ "string", "s", String("s"), "t" },
		{ "vector2", Vector2(1, 2), Vector2(1, 2), Vector2(2, 1) },
		{ "vector2i", Vector2i(1, 2), Vector2i(1, 2), Vector2i(2, 1) },
		{ "rect2", Rect2(1, 2, 3, 4), Rect2(1, 2, 3, 4), Rect2(1, 2, 3, 5) },
		{ "rect2i", Rect2i(1, 2, 3, 4), Rect2i(1, 2, 3, 4), Rect2i(0, 2, 3, 4) },
		{ "vector3", Vector3(1, 2, 3), Vector3(1, 2, 3), Vector3(1, 2, 0) },
		{ "vector3i", Vector3i(1, 2, 3), Vector3i(1, 2, 3), Vector3i(3, 2, 1) },
		{ "transform2d", Transform2D(), Transform2D(), Transform2D(0, 0, 0, 0, 1, 1) },
		{ "vector4", Vector4(1, 2, 3, 4), Vector4(1, 2, 3, 4), Vector4(1, 2, 3, 5) },
		{ "vector4i", Vector4i(1, 2, 3, 4), Vector4i(1, 2, 3, 4), Vector4i(1, 2, 3, 5) },
		{ "plane", Plane(Vector3(0, 1, 0), 2), Plane(Vector3(0, 1, 0), 2), Plane(Vector3(0, 1, 0), 3) },
		{ "quaternion", Quaternion(), Quaternion(), Quaternion(1, 0, 0, 0) },
		{ "aabb", AABB(Vector3(), Vector3(1, 1, 1)), AABB(Vector3(), Vector3(1, 1, 1)), AABB(Vector3(), Vector3(1, 2, 1)) },
		{ "basis", Basis(), Basis(), Basis(Vector3(1, 0, 0), Vector3(0, 2, 0), Vector3(0, 0, 1)) },
		{ "transform3d", Transform3D(), Transform3D(), Transform3D(Basis(), Vector3(0, 0, 1)) },
		{ "projection", Projection(), Projection(), Projection(Vector4(2, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1)) },
		{ "color", Color(1, 0, 0, 1), Color(1, 0, 0, 1), Color(0, 1, 0, 1) },
		{ "string name", StringName("n"), StringName("n"), StringName("m") },
		{ "node path", NodePath("a/b"), NodePath("a/b"), NodePath("a/c") },
		{ "rid", RID::from_uint64(1), RID::from_uint64(1), RID::from_uint64(2) },
		{ "callable", Callable(ObjectID(uint64_t(5)), "f"), Callable(ObjectID(uint64_t(5)), "f"), Callable(ObjectID(uint64_t(5)), "g") },
		{ "signal", Signal(ObjectID(uint64_t(5)), "s"), Signal(ObjectID(uint64_t(5)), "s"), Signal(ObjectID(uint64_t(6)), "s") },
		{ "dictionary", dictionary, same_dictionary, other_dictionary },
		{ "array", array, same_array, Array() },
		{ "packed bytes", bytes, bytes, PackedByteArray() },
		{ "packed vector3", points, points, other_points },
	};
	for (const PairCase &c : cases) {
		SCOPED_TRACE(c.label);
		EXPECT_TRUE(c.a.hash_compare(c.b));
		// Maps keyed by Variant use this comparator, so it must agree with hash_compare.
		EXPECT_TRUE(HashMapComparatorDefault<Variant>::compare(c.a, c.b));
		// The rule a hash map depends on: values that compare equal must have equal hashes.
		EXPECT_EQ(c.a.hash(), c.b.hash());
		EXPECT_EQ(HashMapHasherDefault::hash(c.a), c.a.hash());
		// Nil hashes to 0, and so does the false in its last column, so the test for different
		// hashes could not hold for that row. Bool is left out along with it.
		if (c.a.get_type() != Variant::NIL && c.a.get_type() != Variant::BOOL) {
			EXPECT_FALSE(c.a.hash_compare(c.different));
			// Different values may collide in general. This holds for the values chosen above, so
			// a failure in a newly added row need not mean that the hash is wrong.
			EXPECT_NE(c.a.hash(), c.different.hash());
		}
	}
}

// No conversion takes place, even where the plain values would be equal. 1 and 1.0 are therefore
// two separate keys.
TEST(VariantHash, DifferentTypesNeverEqual) {
	EXPECT_FALSE(Variant(1).hash_compare(Variant(1.0)));
	EXPECT_FALSE(Variant("a").hash_compare(Variant(StringName("a"))));
	EXPECT_FALSE(Variant(Vector2i(1, 2)).hash_compare(Variant(Vector2(1, 2))));
	EXPECT_FALSE(Variant().hash_compare(Variant(0)));
}

TEST(VariantHash, Identity) {
	Array array;
	array.push_back(1);
	Array equal_array;
	equal_array.push_back(1);
	// Both variants refer to the one array, while the third holds another array with the same
	// content. That one is equal but not identical.
	const Variant shared_a = array;
	const Variant shared_b = array;
	const Variant separate = equal_array;
	EXPECT_TRUE(shared_a.is_identical(shared_b));
	EXPECT_TRUE(shared_a.hash_compare(separate));
	EXPECT_FALSE(shared_a.is_identical(separate));

	Dictionary dictionary;
	Dictionary equal_dictionary;
	EXPECT_TRUE(Variant(dictionary).is_identical(Variant(dictionary)));
	EXPECT_FALSE(Variant(dictionary).is_identical(Variant(equal_dictionary)));

	PackedInt64Array numbers;
	numbers.push_back(4);
	const Variant packed = numbers;
	const Variant packed_copy = packed;
	// Built from the array again and not copied from the first variant. Its content is equal, yet
	// it is not identical, so for packed arrays identity follows copies of the variant.
	const Variant packed_separate = numbers;
	EXPECT_TRUE(packed.is_identical(packed_copy));
	EXPECT_FALSE(packed.is_identical(packed_separate));
	EXPECT_TRUE(packed.hash_compare(packed_separate));

	EXPECT_TRUE(Variant(3).is_identical(Variant(3)));
	// Plain values have no storage to share, so they are identical when type and value match, and
	// NaN matches itself.
	EXPECT_TRUE(Variant(NaN).is_identical(Variant(NaN)));
	EXPECT_FALSE(Variant(3).is_identical(Variant(3.0)));
	EXPECT_TRUE(Variant("s").is_identical(Variant("s")));
}

class VariantHashObjects : public ObjectLeakCheckTest {};

TEST_F(VariantHashObjects, SameObjectHashesAlikeAndIsIdentical) {
	Object *object = memnew(Object);
	Object *other = memnew(Object);
	const Variant a(object);
	const Variant b(object);
	const Variant c(other);
	EXPECT_EQ(a.hash(), b.hash());
	// The hash comes from the address and not from the content, so it stays the same when the
	// object's properties change.
	EXPECT_EQ(a.hash(), hash_one_uint64(uint64_t(reinterpret_cast<uintptr_t>(object))));
	EXPECT_TRUE(a.is_identical(b));
	EXPECT_TRUE(a.hash_compare(b));
	EXPECT_FALSE(a.is_identical(c));
	EXPECT_FALSE(a.hash_compare(c));
	// The variants do not own plain objects, so the test has to free both.
	memdelete(object);
	memdelete(other);
}

// Each container holds itself, so following the elements would never end. Hashing must stop at
// some depth and report an error; the value it returns is not checked.
TEST(VariantHash, SelfContainingContainersTerminate) {
	Array array;
	array.push_back(array);
	Dictionary dictionary;
	dictionary[0] = dictionary;
	{
		ErrorCapture capture;
		(void)Variant(array).hash();
		(void)Variant(dictionary).hash();
		EXPECT_FALSE(capture.errors.empty());
	}
	// Emptying the containers breaks the cycles. Otherwise each would hold a reference to itself,
	// and its count could never reach zero.
	array.clear();
	dictionary.clear();
}

TEST(VariantHash, StringLikeComparator) {
	Array names;
	names.push_back(StringName("a"));
	// The two text types match here in both directions, although the default comparator below
	// keeps them apart.
	EXPECT_TRUE(StringLikeVariantComparator::compare(Variant("a"), names[0]));
	EXPECT_TRUE(StringLikeVariantComparator::compare(names[0], Variant("a")));
	EXPECT_FALSE(HashMapComparatorDefault<Variant>::compare(Variant("a"), names[0]));
	EXPECT_FALSE(StringLikeVariantComparator::compare(Variant("b"), names[0]));
	EXPECT_TRUE(StringLikeVariantComparator::compare(Variant(""), Variant(StringName())));
	EXPECT_TRUE(StringLikeVariantComparator::compare(Variant(2), Variant(2)));
	// Only String and StringName are treated alike; a number does not match its own text.
	EXPECT_FALSE(StringLikeVariantComparator::compare(Variant(2), Variant("2")));
	// Values that are not text fall back on a comparison in which NaN equals itself.
	EXPECT_TRUE(StringLikeVariantComparator::compare(Variant(NaN), Variant(NaN)));
}

TEST(VariantHash, StringLikeLess) {
	const Variant a = "a";
	const Variant b = StringName("b");
	const Variant c = "c";
	EXPECT_TRUE(StringLikeVariantLess::compare(a, b));
	EXPECT_TRUE(StringLikeVariantLess::compare(b, c));
	EXPECT_FALSE(StringLikeVariantLess::compare(b, a));
	// Less-than must be false for equal values; sorting relies on that.
	EXPECT_FALSE(StringLikeVariantLess::compare(a, a));
	// When one text is the start of the other, the shorter one comes first.
	EXPECT_TRUE(StringLikeVariantLess::compare(Variant("ab"), Variant("abc")));
	EXPECT_FALSE(StringLikeVariantLess::compare(Variant("abc"), Variant("ab")));
	EXPECT_TRUE(StringLikeVariantLess::compare(Variant(StringName()), Variant("a")));
	// Code points compare unsigned: U+00E9 after 'z'.
	EXPECT_TRUE(StringLikeVariantLess::compare(Variant("z"), Variant(String(U"\u00e9"))));

	// Different types: by type code (INT 2 before STRING 4).
	EXPECT_TRUE(StringLikeVariantLess::compare(Variant(100), Variant("a")));
	EXPECT_FALSE(StringLikeVariantLess::compare(Variant("a"), Variant(100)));
	// Same non-string type: the less-than operator.
	EXPECT_TRUE(StringLikeVariantLess::compare(Variant(1), Variant(2)));
	EXPECT_FALSE(StringLikeVariantLess::compare(Variant(2), Variant(1)));

	// Mixes three types out of order. The integers come first because of their lower type code,
	// sorted as 1 and 3. The texts follow by content, so the StringName "b" has to land between
	// two Strings; ordering these by type code would not put it there.
	Variant keys[] = { Variant("c"), Variant(StringName("b")), Variant(3), Variant("a"), Variant(1) };
	// SortArray takes its comparison as a type with a call operator, so this wraps the static
	// function.
	struct Less {
		bool operator()(const Variant &p_a, const Variant &p_b) const { return StringLikeVariantLess::compare(p_a, p_b); }
	};
	SortArray<Variant, Less> sorter;
	sorter.sort(keys, 5);
	EXPECT_EQ(keys[0], Variant(1));
	EXPECT_EQ(keys[1], Variant(3));
	EXPECT_EQ(keys[2], Variant("a"));
	// hash_compare also looks at the type, which shows that the key is still a StringName and was
	// moved, not converted.
	EXPECT_TRUE(keys[3].hash_compare(Variant(StringName("b"))));
	EXPECT_EQ(keys[4], Variant("c"));
}

TEST(VariantHash, HashMapWithVariantKeys) {
	HashMap<Variant, int> map;
	// A NaN key can be found again only because its hash is normalised and the map's comparator
	// treats NaN as equal to itself. With the usual float rule the entry could never be reached.
	map.insert(NaN, 1);
	map.insert(0.0, 2);
	map.insert("k", 3);
	map.insert(Vector2(1, 2), 4);
	// The next line dereferences the pointer, so a failed look-up must end the test here.
	ASSERT_NE(map.getptr(Variant(NaN)), nullptr);
	EXPECT_EQ(*map.getptr(Variant(NaN)), 1);
	// Stored as 0.0 and looked up as -0.0: both hash and comparison must ignore the sign of zero
	// for this to succeed.
	ASSERT_NE(map.getptr(Variant(-0.0)), nullptr);
	EXPECT_EQ(*map.getptr(Variant(-0.0)), 2);
	// The default comparator does not mix text types, so a key stored as a String is not found by
	// a StringName with the same text.
	EXPECT_EQ(map.getptr(Variant(StringName("k"))), nullptr);
	EXPECT_EQ(*map.getptr(Variant("k")), 3);
	EXPECT_EQ(*map.getptr(Variant(Vector2(1, 2))), 4);
	EXPECT_EQ(map.getptr(Variant(Vector2i(1, 2))), nullptr);
}
