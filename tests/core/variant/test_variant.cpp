// Variant storage and lifecycle: what each constructor stores, copying and sharing rules, copy
// and move assignment, release, zeroing, object payloads (reference-counted, plain and freed) and
// the pooled blocks of the large math types.

#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"
#include "core/variant/variant_pools.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Counts destructor runs in a static shared by its instances, so a test can tell that a payload
// died without touching the dead pointer. The count carries over between tests in one process, so
// a test that reads it sets it to zero first.
class LifecycleCounted : public RefCounted {
	ZCLASS(LifecycleCounted, RefCounted);

public:
	static inline int destroyed = 0;
	~LifecycleCounted() override { destroyed++; }
};

// The Variant must hold a packed array: the holder pointer is followed here without a look at the
// type.
uint32_t holder_count(const Variant &p_v) {
	return VariantInternalAccess::get_packed_ref(&p_v)->refcount.get();
}

// Groups the tests whose subject is an object payload, so that they share the set-up and checks of
// the base fixture.
class VariantLifecycleTest : public ObjectLeakCheckTest {};

TEST(VariantConstruction, IntegerWidthsAreExtendedBySignedness) {
	struct Case {
		Variant value;
		int64_t expected;
	};
	// Equal bits give different values by signedness: int8_t(-1) stays -1, while uint8_t(255)
	// gives 255. The largest uint64_t does not fit an int64_t, so its bits are kept and read back
	// as -1; an ObjectID with its top bit set comes back negative in the same way. The int32_t
	// minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
	const Case cases[] = {
		{ Variant(int8_t(-1)), -1 },
		{ Variant(uint8_t(255)), 255 },
		{ Variant(int16_t(-32768)), -32768 },
		{ Variant(uint16_t(65535)), 65535 },
		{ Variant(int32_t(-2147483647 - 1)), -2147483648LL },
		{ Variant(uint32_t(4294967295u)), 4294967295LL },
		{ Variant(int64_t(INT64_MIN)), INT64_MIN },
		{ Variant(uint64_t(UINT64_MAX)), -1 },
		{ Variant(ObjectID(uint64_t(0x8000000000000123ULL))), int64_t(0x8000000000000123ULL) },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.value.get_type(), Variant::INT);
		EXPECT_EQ(int64_t(c.value), c.expected);
	}
}

TEST(VariantConstruction, FloatIsWidenedExactly) {
	const Variant v(0.1f);
	EXPECT_EQ(v.get_type(), Variant::FLOAT);
	// 0.1f is about 0.10000000149, not the double nearest to 0.1. Widening has to give exactly
	// that value, so the comparison with the double literal on the next line must fail.
	EXPECT_EQ(double(v), double(0.1f));
	EXPECT_NE(double(v), 0.1);
}

TEST(VariantConstruction, CharPointerIsLatin1AndNullIsEmpty) {
	// The cast chooses the constructor: a bare nullptr would fit both the text and the object
	// pointer overloads.
	const Variant null_text(static_cast<const char *>(nullptr));
	EXPECT_EQ(null_text.get_type(), Variant::STRING);
	EXPECT_TRUE(String(null_text).is_empty());

	// A lone 0xE9 byte is not valid UTF-8. Four characters, the last being 0xE9, show that one
	// byte became one character.
	const Variant latin1("caf\xE9");
	const String text = latin1;
	ASSERT_EQ(text.length(), 4);
	EXPECT_EQ(text[3], char32_t(0xE9));
}

TEST(VariantConstruction, EachNativeTypeGivesItsTypeCode) {
	struct Case {
		Variant value;
		Variant::Type type;
	};
	// The type comes from the constructor chosen and not from the value, so a null object pointer
	// gives OBJECT and not NIL. INT is left to the integer widths test.
	const Case cases[] = {
		{ Variant(), Variant::NIL },
		{ Variant(true), Variant::BOOL },
		{ Variant(2.5), Variant::FLOAT },
		{ Variant(String("x")), Variant::STRING },
		{ Variant(StringName("x")), Variant::STRING_NAME },
		{ Variant(NodePath("a/b")), Variant::NODE_PATH },
		{ Variant(RID::from_uint64(5)), Variant::RID },
		{ Variant(Vector2(1, 2)), Variant::VECTOR2 },
		{ Variant(Vector2i(1, 2)), Variant::VECTOR2I },
		{ Variant(Rect2(1, 2, 3, 4)), Variant::RECT2 },
		{ Variant(Rect2i(1, 2, 3, 4)), Variant::RECT2I },
		{ Variant(Vector3(1, 2, 3)), Variant::VECTOR3 },
		{ Variant(Vector3i(1, 2, 3)), Variant::VECTOR3I },
		{ Variant(Transform2D()), Variant::TRANSFORM2D },
		{ Variant(Vector4(1, 2, 3, 4)), Variant::VECTOR4 },
		{ Variant(Vector4i(1, 2, 3, 4)), Variant::VECTOR4I },
		{ Variant(Plane(Vector3(0, 1, 0), 2)), Variant::PLANE },
		{ Variant(Quaternion()), Variant::QUATERNION },
		{ Variant(AABB()), Variant::AABB },
		{ Variant(Basis()), Variant::BASIS },
		{ Variant(Transform3D()), Variant::TRANSFORM3D },
		{ Variant(Projection()), Variant::PROJECTION },
		{ Variant(Color(1, 0, 0)), Variant::COLOR },
		{ Variant(static_cast<const Object *>(nullptr)), Variant::OBJECT },
		{ Variant(Callable()), Variant::CALLABLE },
		{ Variant(Signal()), Variant::SIGNAL },
		{ Variant(Dictionary()), Variant::DICTIONARY },
		{ Variant(Array()), Variant::ARRAY },
		{ Variant(PackedByteArray()), Variant::PACKED_BYTE_ARRAY },
		{ Variant(PackedInt32Array()), Variant::PACKED_INT32_ARRAY },
		{ Variant(PackedInt64Array()), Variant::PACKED_INT64_ARRAY },
		{ Variant(PackedFloat32Array()), Variant::PACKED_FLOAT32_ARRAY },
		{ Variant(PackedFloat64Array()), Variant::PACKED_FLOAT64_ARRAY },
		{ Variant(PackedStringArray()), Variant::PACKED_STRING_ARRAY },
		{ Variant(PackedVector2Array()), Variant::PACKED_VECTOR2_ARRAY },
		{ Variant(PackedVector3Array()), Variant::PACKED_VECTOR3_ARRAY },
		{ Variant(PackedColorArray()), Variant::PACKED_COLOR_ARRAY },
		{ Variant(PackedVector4Array()), Variant::PACKED_VECTOR4_ARRAY },
	};
	for (const Case &c : cases) {
		// The message names the row, since the loop gives no other hint of which case failed.
		EXPECT_EQ(c.value.get_type(), c.type) << "expected type " << int(c.type);
		// Copies keep the type, and their own value.
		const Variant copy = c.value;
		EXPECT_EQ(copy.get_type(), c.type);
	}
}

// A vector is converted element by element, and the element type decides the container: Variants
// and planes go into an Array, string names into a packed string array.
TEST(VariantConstruction, VectorsOfNativeValuesBecomeContainers) {
	Vector<Variant> values;
	values.push_back(Variant(1));
	values.push_back(Variant("two"));
	const Variant from_values(values);
	ASSERT_EQ(from_values.get_type(), Variant::ARRAY);
	const Array arr = from_values;
	ASSERT_EQ(arr.size(), 2);
	EXPECT_EQ(int64_t(arr.get(0)), 1);
	EXPECT_EQ(String(arr.get(1)), String("two"));

	Vector<Plane> planes;
	planes.push_back(Plane(Vector3(1, 0, 0), 3));
	const Array plane_array = Variant(planes);
	ASSERT_EQ(plane_array.size(), 1);
	EXPECT_EQ(plane_array.get(0).get_type(), Variant::PLANE);
	EXPECT_EQ(Plane(plane_array.get(0)).d, 3.0f);

	Vector<StringName> names;
	names.push_back(StringName("alpha"));
	// The empty name must stay as an empty string. If it were dropped, the size would be 1 and
	// later elements would shift.
	names.push_back(StringName());
	const Variant from_names(names);
	ASSERT_EQ(from_names.get_type(), Variant::PACKED_STRING_ARRAY);
	const PackedStringArray texts = from_names;
	ASSERT_EQ(texts.size(), 2);
	EXPECT_EQ(texts[0], String("alpha"));
	EXPECT_TRUE(texts[1].is_empty());
}

// Vertex v of face f lands at index f * 3 + v. Index 4 is therefore vertex 1 of face 1, which is
// (0, 2, 0), and index 5 is the vertex after it.
TEST(VariantConstruction, FacesBecomeThreeVerticesEach) {
	Vector<Face3> faces;
	faces.push_back(Face3(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)));
	faces.push_back(Face3(Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(0, 0, 2)));
	const Variant v(faces);
	ASSERT_EQ(v.get_type(), Variant::PACKED_VECTOR3_ARRAY);
	const PackedVector3Array vertices = v;
	ASSERT_EQ(vertices.size(), 6);
	EXPECT_EQ(vertices[0], Vector3(1, 0, 0));
	EXPECT_EQ(vertices[4], Vector3(0, 2, 0));
	EXPECT_EQ(vertices[5], Vector3(0, 0, 2));

	// Braces are needed: with parentheses this line would declare a function. An empty face list
	// still gives the packed type and not NIL.
	const Variant empty{ Vector<Face3>() };
	EXPECT_EQ(empty.get_type(), Variant::PACKED_VECTOR3_ARRAY);
	EXPECT_EQ(PackedVector3Array(empty).size(), 0);
}

TEST(VariantAssignment, SelfAssignmentChangesNothing) {
	Variant text(String("kept"));
	// Source and target are one Variant here. An assignment that released its target first would
	// go on to read a destroyed payload.
	Variant &alias = text;
	text = alias;
	EXPECT_EQ(String(text), String("kept"));
	// A move that takes the payload and then sets its source to NIL would wipe the target too, as
	// they are the same object.
	text = std::move(alias);
	EXPECT_EQ(text.get_type(), Variant::STRING);
	EXPECT_EQ(String(text), String("kept"));

	PackedInt32Array numbers;
	numbers.push_back(7);
	Variant packed(numbers);
	Variant &packed_alias = packed;
	packed = packed_alias;
	// An extra reference taken would leave 2 here and leak the holder; an extra release would free
	// it while still in use.
	EXPECT_EQ(holder_count(packed), 1u);
}

TEST(VariantAssignment, MoveTakesThePayloadWithoutCounting) {
	PackedInt32Array numbers;
	numbers.push_back(1);
	Variant b(numbers);
	// The second reference stays for the whole test. It keeps the count at 2 across both moves and
	// gives a holder address to compare with.
	Variant keep = b;
	ASSERT_EQ(holder_count(b), 2u);

	// The target starts with a payload of another type, so the move assignment has to release a
	// string before it takes the holder.
	Variant a(String("old"));
	a = std::move(b);
	// A moved-from Variant is a valid NIL, so it holds no reference and its destructor has nothing
	// to release.
	EXPECT_EQ(b.get_type(), Variant::NIL);
	EXPECT_EQ(a.get_type(), Variant::PACKED_INT32_ARRAY);
	EXPECT_EQ(holder_count(a), 2u);
	EXPECT_EQ(VariantInternalAccess::get_packed_ref(&a), VariantInternalAccess::get_packed_ref(&keep));

	// The move constructor follows the same rule, but has no old payload to release.
	Variant c(std::move(a));
	EXPECT_EQ(a.get_type(), Variant::NIL);
	EXPECT_EQ(holder_count(c), 2u);
}

TEST(VariantAssignment, PackedCopiesShareOneHolderUntilTheLastGoes) {
	PackedByteArray bytes;
	bytes.push_back(9);
	Variant first(bytes);
	EXPECT_EQ(holder_count(first), 1u);
	{
		// One reference comes from copy construction and one from assignment to a NIL Variant:
		// with the first that makes 3. Leaving the block drops both again.
		Variant second = first;
		Variant third;
		third = first;
		EXPECT_EQ(holder_count(first), 3u);
		EXPECT_EQ(VariantInternalAccess::get_packed_ref(&second), VariantInternalAccess::get_packed_ref(&first));
	}
	EXPECT_EQ(holder_count(first), 1u);

	// Same-type assignment re-points to the source's holder and releases the old one.
	PackedByteArray other_bytes;
	other_bytes.push_back(1);
	other_bytes.push_back(2);
	Variant other(other_bytes);
	first = other;
	EXPECT_EQ(holder_count(other), 2u);
	EXPECT_EQ(PackedByteArray(first).size(), 2);

	// Reading the packed value shares the buffer copy-on-write.
	const PackedByteArray read = first;
	EXPECT_EQ(read.ptr(), VariantInternalAccess::get_packed<uint8_t>(&first)->ptr());
}

// A reference may be taken only while the count is above zero. Raising it from zero would hand out
// a holder that its last owner is about to destroy.
TEST(VariantAssignment, ADyingHolderIsNeverShared) {
	PackedInt32Array numbers;
	numbers.push_back(5);
	Variant dying(numbers);
	Variant::PackedArrayRefBase *holder = VariantInternalAccess::get_packed_ref(&dying);
	// Stand for the moment in which another thread has just dropped the last reference.
	holder->refcount.init(0);

	// When no reference can be taken, the new Variant keeps the type but gets an empty holder of
	// its own.
	const Variant copy = dying;
	EXPECT_EQ(copy.get_type(), Variant::PACKED_INT32_ARRAY);
	EXPECT_NE(VariantInternalAccess::get_packed_ref(&copy), holder);
	EXPECT_EQ(PackedInt32Array(copy).size(), 0);

	PackedInt32Array own;
	own.push_back(8);
	own.push_back(9);
	Variant target(own);
	// Assignment between equal types differs from construction here: the target keeps its own
	// holder, so the elements 8 and 9 are still there.
	target = dying;
	EXPECT_EQ(PackedInt32Array(target).size(), 2);

	// Puts back the reference that the Variant still owns, so that its destructor goes from 1 to 0
	// and releases the holder in the normal way.
	holder->refcount.init(1);
}

// One pass takes two references and drops both. Four threads of 20000 passes make 160000
// increments and as many decrements, and one lost update would leave a final count other than 1.
TEST(VariantAssignment, ReferenceCountsStayExactAcrossThreads) {
	PackedInt64Array numbers;
	numbers.push_back(42);
	const Variant shared(numbers);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&shared]() {
			for (int i = 0; i < 20000; i++) {
				Variant copy = shared;
				Variant other;
				other = copy;
			}
		});
	}
	// The threads capture the shared Variant by reference, so they must end before it goes away
	// and before the count is read.
	for (std::thread &t : threads) {
		t.join();
	}
	EXPECT_EQ(holder_count(shared), 1u);
}

TEST(VariantPooling, CopyTakesABlockAndAssignmentReusesIt) {
	// The counters belong to the pools and not to this test, so the checks compare with starting
	// values instead of zero.
	const uint32_t small_before = VariantPools::get_small_used_count();
	const uint32_t medium_before = VariantPools::get_medium_used_count();
	const uint32_t large_before = VariantPools::get_large_used_count();
	{
		Transform2D moved;
		// A non-default origin makes the copied value different from the identity that the target
		// of the later assignment starts with.
		moved.columns[2] = Vector2(5, 6);
		Variant a(moved);
		EXPECT_EQ(VariantPools::get_small_used_count(), small_before + 1);
		Variant b = a;
		EXPECT_EQ(VariantPools::get_small_used_count(), small_before + 2);
		// This Variant already has a small block when the assignment comes. The value is written
		// there, so three Variants use three blocks and not four.
		Variant c{ Transform2D() };
		c = a;
		EXPECT_EQ(VariantPools::get_small_used_count(), small_before + 3);
		EXPECT_EQ(Transform2D(c).columns[2], Vector2(5, 6));
		// A copy owns its block alone.
		EXPECT_NE(VariantInternalAccess::get_transform2d(&a), VariantInternalAccess::get_transform2d(&b));

		// The three types draw on different buckets: Basis on the medium one, Projection on the
		// large one, and AABB on the small one together with Transform2D, which makes 3 + 1 = 4
		// small blocks.
		Variant basis{ Basis() };
		Variant projection{ Projection() };
		Variant aabb(AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)));
		EXPECT_EQ(VariantPools::get_medium_used_count(), medium_before + 1);
		EXPECT_EQ(VariantPools::get_large_used_count(), large_before + 1);
		EXPECT_EQ(VariantPools::get_small_used_count(), small_before + 4);
		// Changing type gives the block back.
		aabb = Variant(1);
		EXPECT_EQ(VariantPools::get_small_used_count(), small_before + 3);
		basis.clear();
		EXPECT_EQ(VariantPools::get_medium_used_count(), medium_before);
		// The temporary takes a small block and returns it within this statement, so the final
		// counts are not affected.
		EXPECT_EQ(AABB(Variant(AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)))).size, Vector3(4, 5, 6));
	}
	EXPECT_EQ(VariantPools::get_small_used_count(), small_before);
	EXPECT_EQ(VariantPools::get_medium_used_count(), medium_before);
	EXPECT_EQ(VariantPools::get_large_used_count(), large_before);
}

TEST(VariantPoolingDeathTest, BlocksStillOutAreReportedAtExit) {
	// The threadsafe style starts the test program anew for the child process instead of going on
	// from a fork of this one, in which other tests may have run threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The block is left out on purpose. exit() runs the static destructors, and the report is
	// expected on the error output by then; the exit code stays 0 because the report does not stop
	// the program.
	EXPECT_EXIT(
			{
				VariantPools::alloc_medium();
				exit(0);
			},
			testing::ExitedWithCode(0), "Pages in use exist at exit in PagedAllocator: VariantPools::BucketMedium");
}

// Unlike clear(), zero() keeps the type. The new value is what the default constructor gives,
// which need not be all zero bits.
TEST(VariantZero, KeepsTheTypeAndGivesItsDefault) {
	Variant q(Quaternion(1, 2, 3, 4));
	q.zero();
	EXPECT_EQ(q.get_type(), Variant::QUATERNION);
	EXPECT_EQ(Quaternion(q), Quaternion());

	Variant c(Color(0.5, 0.5, 0.5, 0.5));
	c.zero();
	// The alpha of 1 is the proof: filling the storage with zeros would give a transparent black.
	EXPECT_EQ(Color(c), Color(0, 0, 0, 1));

	Variant s(String("text"));
	s.zero();
	EXPECT_EQ(s.get_type(), Variant::STRING);
	EXPECT_TRUE(String(s).is_empty());

	Variant r(RID::from_uint64(77));
	r.zero();
	EXPECT_EQ(r.get_type(), Variant::RID);
	EXPECT_TRUE(RID(r).is_null());

	Variant t(Transform3D(Basis(), Vector3(1, 2, 3)));
	t.zero();
	EXPECT_EQ(Transform3D(t), Transform3D());

	Variant v(Vector3i(1, 2, 3));
	v.zero();
	EXPECT_EQ(Vector3i(v), Vector3i());

	// NIL has no value to reset, and the call must leave it as it is.
	Variant nil;
	nil.zero();
	EXPECT_EQ(nil.get_type(), Variant::NIL);
}

TEST(VariantZero, GivesASharedContainerANewBody) {
	Array contents;
	contents.push_back(1);
	Variant a(contents);
	// Both Variants refer to one array body. Emptying that body in place would empty the second
	// Variant too, so zero() has to give the first a new one.
	Variant b = a;
	a.zero();
	EXPECT_EQ(a.get_type(), Variant::ARRAY);
	EXPECT_EQ(Array(a).size(), 0);
	EXPECT_EQ(Array(b).size(), 1);

	PackedInt32Array numbers;
	numbers.push_back(3);
	Variant p(numbers);
	Variant p2 = p;
	p.zero();
	EXPECT_EQ(PackedInt32Array(p).size(), 0);
	EXPECT_EQ(PackedInt32Array(p2).size(), 1);
	// The zeroed Variant has let go of the old holder, which leaves this one as its single owner.
	EXPECT_EQ(holder_count(p2), 1u);
}

TEST(VariantQueries, SharedTypes) {
	for (int t = 0; t < Variant::VARIANT_MAX; t++) {
		const Variant::Type type = Variant::Type(t);
		// The packed arrays close the type enumeration, so one comparison covers them. A type
		// added after them would be expected to be shared as well.
		const bool expected = type == Variant::OBJECT || type == Variant::DICTIONARY || type == Variant::ARRAY || type >= Variant::PACKED_BYTE_ARRAY;
		EXPECT_EQ(Variant::is_type_shared(type), expected) << "type " << t;
	}
	EXPECT_FALSE(Variant(Callable()).is_shared());
	EXPECT_FALSE(Variant(String("a")).is_shared());
	EXPECT_TRUE(Variant(Array()).is_shared());
}

TEST(VariantQueries, ClearGivesNil) {
	Variant v(Array{ Variant(1) });
	v.clear();
	EXPECT_EQ(v.get_type(), Variant::NIL);
	EXPECT_TRUE(v.is_null());
}

TEST_F(VariantLifecycleTest, NullObjectPointer) {
	const Variant v(static_cast<const Object *>(nullptr));
	EXPECT_EQ(v.get_type(), Variant::OBJECT);
	EXPECT_TRUE(v.is_null());
	EXPECT_FALSE(v.is_ref_counted());
	// Starts as true so that the check below proves the call wrote false: a null pointer does not
	// count as a freed object.
	bool freed = true;
	EXPECT_EQ(v.get_validated_object_with_check(freed), nullptr);
	EXPECT_FALSE(freed);
	EXPECT_EQ(static_cast<Object *>(v), nullptr);
}

TEST_F(VariantLifecycleTest, FreedPlainObjectIsDetectedButNeverTouched) {
	Object *object = memnew(Object);
	// A Variant does not own a plain object, so the test has to delete it by hand.
	const Variant v(object);
	Variant copy = v;
	EXPECT_EQ(v.get_validated_object(), object);
	bool freed = true;
	EXPECT_EQ(v.get_validated_object_with_check(freed), object);
	EXPECT_FALSE(freed);
	EXPECT_FALSE(v.is_ref_counted());
	EXPECT_TRUE(v.booleanize());

	memdelete(object);
	EXPECT_EQ(v.get_validated_object(), nullptr);
	EXPECT_EQ(v.get_validated_object_with_check(freed), nullptr);
	EXPECT_TRUE(freed);
	// A freed object is not the same as null: is_null() stays false, while booleanize() and the
	// validated lookups treat it as gone. Code that needs a live object must use the validated
	// lookup.
	EXPECT_FALSE(v.is_null());
	EXPECT_FALSE(v.booleanize());
	// Copying, assigning and releasing a stale object never dereference it.
	Variant another;
	another = v;
	copy = Variant();
	EXPECT_EQ(another.get_validated_object(), nullptr);
}

TEST_F(VariantLifecycleTest, RefCountedObjectLivesWhileAVariantHoldsIt) {
	LifecycleCounted::destroyed = 0;
	LifecycleCounted *object = memnew(LifecycleCounted);
	{
		// The first Variant takes over the initial reference of a fresh object, so the count is 1
		// and not 2.
		Variant a(object);
		EXPECT_TRUE(a.is_ref_counted());
		EXPECT_EQ(object->get_reference_count(), 1);
		Variant b = a;
		EXPECT_EQ(object->get_reference_count(), 2);
		Variant c;
		c = b;
		EXPECT_EQ(object->get_reference_count(), 3);
		// Object onto object: the reference moves over, nothing leaks.
		LifecycleCounted *second = memnew(LifecycleCounted);
		c = Variant(second);
		EXPECT_EQ(object->get_reference_count(), 2);
		EXPECT_EQ(second->get_reference_count(), 1);
		// This was the last reference to the second object, so it is destroyed at once, while the
		// first one lives on.
		c = Variant();
		EXPECT_EQ(LifecycleCounted::destroyed, 1);
		a.clear();
		EXPECT_EQ(object->get_reference_count(), 1);
		EXPECT_EQ(LifecycleCounted::destroyed, 1);
	}
	// The end of the block released the last reference. From here on the object pointer is
	// dangling, so only the static counter is read.
	EXPECT_EQ(LifecycleCounted::destroyed, 2);
}

TEST_F(VariantLifecycleTest, RefFromVariantSharesTheReference) {
	LifecycleCounted::destroyed = 0;
	Ref<LifecycleCounted> ref(memnew(LifecycleCounted));
	// The Variant finds the reference count even through a plain Object pointer and takes a
	// reference beside the one that the Ref holds.
	Variant v(static_cast<const Object *>(ref.ptr()));
	EXPECT_EQ(ref->get_reference_count(), 2);
	ref = Ref<LifecycleCounted>();
	EXPECT_EQ(LifecycleCounted::destroyed, 0);
	// The Variant is the last owner by now, so replacing the object with an integer destroys it.
	v = Variant(5);
	EXPECT_EQ(LifecycleCounted::destroyed, 1);
}

TEST(VariantRegistration, BuiltinTablesRegisterTheOperators) {
	Variant::register_builtin_tables();
	// One operator stands for the whole table here.
	EXPECT_EQ(Variant::get_operator_return_type(Variant::OP_EQUAL, Variant::INT, Variant::INT), Variant::BOOL);
	Variant::unregister_builtin_tables();
	// The operator tables stay after unregistration.
	EXPECT_EQ(Variant::get_operator_return_type(Variant::OP_EQUAL, Variant::INT, Variant::INT), Variant::BOOL);
}

} // namespace
