// Reading Variants as native types: the scalar table, float-to-integer edge values, math and
// handle conversions, the convertibility predicates for every type pair, the truth value, the
// ordering across types, and the element-wise conversions between array kinds.

#include "core/io/ip_address.h"
#include "core/object/object.h"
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
#include <set>
#include <utility>

namespace {

// ---- Convertibility: the expected tables, written out from the rules.

typedef std::set<std::pair<int, int>> PairSet;

// Each pair is (from, to). A pair that is not inserted here is expected to be refused, so the set
// must be complete for its mode. Where two rules add the same pair, such as STRING to STRING in
// the loose mode, the set absorbs the duplicate.
PairSet expected_pairs(bool p_strict) {
	PairSet pairs;
	// Takes the target first, although the stored pair has the source first: accept(V::RID, {
	// V::OBJECT }) inserts { OBJECT, RID }. Swapping the two would still compile, since both end
	// up as int.
	auto accept = [&](Variant::Type p_to, std::initializer_list<Variant::Type> p_from) {
		for (Variant::Type from : p_from) {
			pairs.insert({ int(from), int(p_to) });
		}
	};
	using V = Variant;
	// Strict mode drops only STRING as a source for the three scalar targets. The list type is
	// spelled out because a bare braced list is not an expression and cannot be an operand of the
	// conditional operator.
	accept(V::BOOL, p_strict ? std::initializer_list<V::Type>{ V::INT, V::FLOAT } : std::initializer_list<V::Type>{ V::INT, V::FLOAT, V::STRING });
	accept(V::INT, p_strict ? std::initializer_list<V::Type>{ V::BOOL, V::FLOAT } : std::initializer_list<V::Type>{ V::BOOL, V::FLOAT, V::STRING });
	accept(V::FLOAT, p_strict ? std::initializer_list<V::Type>{ V::BOOL, V::INT } : std::initializer_list<V::Type>{ V::BOOL, V::INT, V::STRING });
	if (p_strict) {
		accept(V::STRING, { V::NODE_PATH, V::STRING_NAME });
	} else {
		// Starting at 1 leaves NIL out, so NIL to STRING stays refused even in the loose mode.
		// OBJECT is the other type left out.
		for (int t = 1; t < V::VARIANT_MAX; t++) {
			if (t != V::OBJECT) {
				pairs.insert({ t, int(V::STRING) });
			}
		}
	}
	// The predicates pair a float vector only with the integer vector of the same size. The
	// conversion operators accept more: VECTOR3 to VECTOR2 is refused here, while the math tests
	// read a Vector2 out of a Vector4. A false predicate therefore does not mean that a read gives
	// the default value.
	accept(V::VECTOR2, { V::VECTOR2I });
	accept(V::VECTOR2I, { V::VECTOR2 });
	accept(V::RECT2, { V::RECT2I });
	accept(V::RECT2I, { V::RECT2 });
	accept(V::VECTOR3, { V::VECTOR3I });
	accept(V::VECTOR3I, { V::VECTOR3 });
	accept(V::TRANSFORM2D, { V::TRANSFORM3D });
	accept(V::VECTOR4, { V::VECTOR4I });
	accept(V::VECTOR4I, { V::VECTOR4 });
	accept(V::QUATERNION, { V::BASIS });
	accept(V::BASIS, { V::QUATERNION });
	// This row is wider than its reverse rows. TRANSFORM3D accepts QUATERNION, but QUATERNION
	// accepts only BASIS, even though the operator can also read a rotation out of a Transform3D.
	accept(V::TRANSFORM3D, { V::TRANSFORM2D, V::QUATERNION, V::BASIS, V::PROJECTION });
	accept(V::PROJECTION, { V::TRANSFORM3D });
	accept(V::COLOR, { V::STRING, V::INT });
	accept(V::STRING_NAME, { V::STRING });
	accept(V::NODE_PATH, { V::STRING });
	accept(V::RID, { V::OBJECT });
	// Relies on the packed arrays being one unbroken run at the end of the enum; another kind of
	// type added after them would be expected to convert to and from ARRAY. Packed to packed is
	// not listed, so the predicates refuse such pairs although the operators convert them element
	// by element.
	for (int t = V::PACKED_BYTE_ARRAY; t < V::VARIANT_MAX; t++) {
		pairs.insert({ t, int(V::ARRAY) });
		pairs.insert({ int(V::ARRAY), t });
	}
	// The general rules: same type, anything to NIL, NIL only to OBJECT.
	for (int t = 0; t < V::VARIANT_MAX; t++) {
		pairs.insert({ t, t });
		pairs.insert({ t, int(V::NIL) });
	}
	pairs.insert({ int(V::NIL), int(V::OBJECT) });
	return pairs;
}

// Walks the full square of type codes in both modes, so a conversion accepted by mistake fails
// just as a missing one does.
TEST(VariantCanConvert, EveryTypePairMatchesTheTables) {
	for (bool strict : { false, true }) {
		const PairSet expected = expected_pairs(strict);
		for (int from = 0; from < Variant::VARIANT_MAX; from++) {
			for (int to = 0; to < Variant::VARIANT_MAX; to++) {
				const bool got = strict ? Variant::can_convert_strict(Variant::Type(from), Variant::Type(to)) : Variant::can_convert(Variant::Type(from), Variant::Type(to));
				// EXPECT rather than ASSERT lets one run list all the mismatched pairs. They are
				// printed as numeric type codes, source first.
				EXPECT_EQ(got, expected.count({ from, to }) == 1) << (strict ? "strict " : "") << from << " -> " << to;
			}
		}
	}
}

// These pairs are written as literals and do not go through expected_pairs, so a mistake made both
// in that helper and in the predicates still shows up here.
TEST(VariantCanConvert, NamedEdgeCases) {
	EXPECT_TRUE(Variant::can_convert(Variant::STRING, Variant::BOOL));
	EXPECT_FALSE(Variant::can_convert_strict(Variant::STRING, Variant::BOOL));
	EXPECT_TRUE(Variant::can_convert(Variant::NIL, Variant::OBJECT));
	EXPECT_FALSE(Variant::can_convert(Variant::NIL, Variant::INT));
	EXPECT_TRUE(Variant::can_convert(Variant::INT, Variant::NIL));
	EXPECT_FALSE(Variant::can_convert(Variant::OBJECT, Variant::STRING));
	EXPECT_TRUE(Variant::can_convert(Variant::ARRAY, Variant::STRING));
	EXPECT_FALSE(Variant::can_convert(Variant::VECTOR3, Variant::VECTOR2));
	// A target code outside the types accepts nothing but itself.
	EXPECT_FALSE(Variant::can_convert(Variant::INT, Variant::VARIANT_MAX));
	EXPECT_FALSE(Variant::can_convert_strict(Variant::INT, Variant::Type(-1)));
}

// ---- Scalars.

TEST(VariantScalarConversion, TableOfSourcesAndWidths) {
	// One source and its expected reading at each width. Rows are filled by position, so
	// reordering the fields means reordering each row.
	struct Case {
		Variant source;
		uint8_t u8;
		uint16_t u16;
		int32_t i32;
		uint32_t u32;
		int64_t i64;
		uint64_t u64;
		float f32;
		double f64;
	};
	// Integer sources wrap to the target width: 300 is 256 + 44, so it reads as 44 in 8 bits.
	// Float sources are truncated toward zero first. For 8 and 16 bits the results match a
	// saturating step through int32: 3e9 becomes 0x7FFFFFFF, whose low bits are 255 and 65535, and
	// -2.9 becomes -2, then 254 and 65534. The 32-bit unsigned result keeps 3000000000, so it is
	// not limited by the int32 range.
	const Case cases[] = {
		{ Variant(), 0, 0, 0, 0, 0, 0, 0.0f, 0.0 },
		{ Variant(true), 1, 1, 1, 1, 1, 1, 1.0f, 1.0 },
		{ Variant(false), 0, 0, 0, 0, 0, 0, 0.0f, 0.0 },
		{ Variant(300), 44, 300, 300, 300, 300, 300, 300.0f, 300.0 },
		{ Variant(-1), 255, 65535, -1, 4294967295u, -1, UINT64_MAX, -1.0f, -1.0 },
		{ Variant(int64_t(0x100000005LL)), 5, 5, 5, 5, 0x100000005LL, 0x100000005ULL, float(0x100000005LL), double(0x100000005LL) },
		{ Variant(2.9), 2, 2, 2, 2, 2, 2, 2.9f, 2.9 },
		{ Variant(-2.9), 254, 65534, -2, 4294967294u, -2, uint64_t(-2), -2.9f, -2.9 },
		{ Variant(3e9), 255, 65535, INT32_MAX, 3000000000u, 3000000000LL, 3000000000ULL, 3e9f, 3e9 },
		{ Variant("12abc"), 12, 12, 12, 12, 12, 12, 12.0f, 12.0 },
		{ Variant("2.5"), 2, 2, 2, 2, 2, 2, 2.5f, 2.5 },
		{ Variant(Vector2(1, 2)), 0, 0, 0, 0, 0, 0, 0.0f, 0.0 },
	};
	for (const Case &c : cases) {
		// The same assertions run for each row, so the source's text is attached to tell which row
		// failed.
		SCOPED_TRACE(String(c.source).utf8().get_data());
		EXPECT_EQ(uint8_t(c.source), c.u8);
		EXPECT_EQ(uint16_t(c.source), c.u16);
		EXPECT_EQ(int32_t(c.source), c.i32);
		EXPECT_EQ(uint32_t(c.source), c.u32);
		EXPECT_EQ(int64_t(c.source), c.i64);
		EXPECT_EQ(uint64_t(c.source), c.u64);
		// Exact comparison is intended: the expected value is rounded to 32 bits too. For
		// 0x100000005 both sides become 4294967296, while the double below still holds 4294967301.
		EXPECT_EQ(float(c.source), c.f32);
		EXPECT_EQ(double(c.source), c.f64);
	}
}

// Casting a NaN or an out-of-range double to an integer is undefined in C++, so the conversion has
// to handle these values before it casts. A plain cast could give different results on different
// platforms.
TEST(VariantScalarConversion, FloatsOutsideTheRangeSaturateAndNaNIsZero) {
	const double inf = std::numeric_limits<double>::infinity();
	const double nan = std::numeric_limits<double>::quiet_NaN();
	EXPECT_EQ(int32_t(Variant(nan)), 0);
	EXPECT_EQ(int64_t(Variant(nan)), 0);
	EXPECT_EQ(uint64_t(Variant(nan)), 0u);
	EXPECT_EQ(uint8_t(Variant(nan)), 0u);
	EXPECT_EQ(int32_t(Variant(inf)), INT32_MAX);
	EXPECT_EQ(int32_t(Variant(-inf)), INT32_MIN);
	EXPECT_EQ(int64_t(Variant(inf)), INT64_MAX);
	EXPECT_EQ(int64_t(Variant(-inf)), INT64_MIN);
	EXPECT_EQ(int64_t(Variant(1e300)), INT64_MAX);
	EXPECT_EQ(int32_t(Variant(-3e9)), INT32_MIN);
	EXPECT_EQ(uint64_t(Variant(inf)), UINT64_MAX);
	// Unsigned 64 bits: values of 2^63 and above come out exactly.
	EXPECT_EQ(uint64_t(Variant(1e19)), 10000000000000000000ULL);
	// 2^63 is one more than INT64_MAX, so a route through a saturating int64 would give
	// 9223372036854775807 instead.
	EXPECT_EQ(uint64_t(Variant(9223372036854775808.0)), 9223372036854775808ULL);
	EXPECT_EQ(int64_t(Variant(-9223372036854775808.0)), INT64_MIN);
	// Integer vectors read from float vectors saturate the same way.
	EXPECT_EQ(Vector2i(Variant(Vector2(1e20f, -1e20f))), Vector2i(INT32_MAX, INT32_MIN));
	// The three rules in one vector: NaN becomes 0, and 2.7 and -2.7 both lose their fraction
	// toward zero, giving 2 and -2 rather than 2 and -3.
	EXPECT_EQ(Vector3i(Variant(Vector3(NAN, 2.7f, -2.7f))), Vector3i(0, 2, -2));
}

// ---- Math values.

TEST(VariantMathConversion, VectorsAcrossSizesAndKinds) {
	// 16777217 is 2^24 + 1, the first positive integer a 32-bit float cannot hold, so it shows
	// which paths go through floats. Reading a Vector2i from a Vector3i gives 16777216, while
	// Vector3i and Vector4i keep the exact value.
	const Variant big(Vector3i(16777217, 3, 0));
	EXPECT_EQ(Vector2i(big), Vector2i(16777216, 3));
	EXPECT_EQ(Vector3(big), Vector3(16777216.0f, 3.0f, 0.0f));
	EXPECT_EQ(Vector3i(big), Vector3i(16777217, 3, 0));
	EXPECT_EQ(Vector4i(big), Vector4i(16777217, 3, 0, 0));

	// Components the source lacks are filled with 0, and components the target lacks are dropped,
	// as the Vector4 reads below show.
	const Variant v2(Vector2(1.5f, -2.5f));
	EXPECT_EQ(Vector3(v2), Vector3(1.5f, -2.5f, 0));
	EXPECT_EQ(Vector4(v2), Vector4(1.5f, -2.5f, 0, 0));
	EXPECT_EQ(Vector2i(v2), Vector2i(1, -2));
	EXPECT_EQ(Vector4i(v2), Vector4i(1, -2, 0, 0));

	const Variant v4(Vector4(1, 2, 3, 4));
	EXPECT_EQ(Vector2(v4), Vector2(1, 2));
	EXPECT_EQ(Vector3(v4), Vector3(1, 2, 3));
	EXPECT_EQ(Vector3i(Variant(Vector4i(5, 6, 7, 8))), Vector3i(5, 6, 7));
	EXPECT_EQ(Vector2(Variant(Vector2i(3, 4))), Vector2(3, 4));

	// An unrelated source gives the target's default value: the 7 is not spread over the
	// components. The Rect2, Plane and AABB checks below follow the same rule.
	EXPECT_EQ(Vector2(Variant(7)), Vector2());
	EXPECT_EQ(Rect2(Variant(Rect2i(1, 2, 3, 4))), Rect2(1, 2, 3, 4));
	EXPECT_EQ(Rect2i(Variant(Rect2(1.9f, 2.1f, -3.5f, 4))), Rect2i(1, 2, -3, 4));
	EXPECT_EQ(Rect2(Variant("x")), Rect2());
	EXPECT_EQ(Plane(Variant(1)), Plane());
	EXPECT_EQ(AABB(Variant(1)), AABB());
}

TEST(VariantMathConversion, TransformsBasesAndProjections) {
	// The three vectors are the rows of the basis, so its columns are (1, 4, 7), (2, 5, 8) and (3,
	// 6, 9). The 2D transform takes the x and y of the first two columns and of the origin, giving
	// (1, 4), (2, 5) and (10, 11); everything that involves z is lost.
	Transform3D t3;
	t3.basis = Basis(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
	t3.origin = Vector3(10, 11, 12);
	const Transform2D t2 = Variant(t3);
	EXPECT_EQ(t2.columns[0], Vector2(1, 4));
	EXPECT_EQ(t2.columns[1], Vector2(2, 5));
	EXPECT_EQ(t2.columns[2], Vector2(10, 11));

	// In the other direction the absent z axis becomes (0, 0, 1) and the origin's z becomes 0. A
	// zero third column would make the basis singular.
	Transform2D source;
	source.columns[0] = Vector2(1, 2);
	source.columns[1] = Vector2(3, 4);
	source.columns[2] = Vector2(5, 6);
	const Transform3D back = Variant(source);
	EXPECT_EQ(back.basis.get_column(0), Vector3(1, 2, 0));
	EXPECT_EQ(back.basis.get_column(1), Vector3(3, 4, 0));
	EXPECT_EQ(back.basis.get_column(2), Vector3(0, 0, 1));
	EXPECT_EQ(back.origin, Vector3(5, 6, 0));

	// Going between quaternion and basis takes floating-point arithmetic, so these round trips are
	// compared approximately. Reading from the Transform3D uses its rotation alone; the origin (1,
	// 1, 1) has no effect.
	const Quaternion q(Vector3(0, 1, 0), 0.5f);
	const Basis from_q = Variant(q);
	EXPECT_TRUE(from_q.is_equal_approx(Basis(q)));
	const Quaternion from_basis = Variant(Basis(q));
	EXPECT_TRUE(from_basis.is_equal_approx(q));
	EXPECT_TRUE(Quaternion(Variant(Transform3D(Basis(q), Vector3(1, 1, 1)))).is_equal_approx(q));
	EXPECT_EQ(Basis(Variant(t3)), t3.basis);
	EXPECT_EQ(Transform3D(Variant(Basis(q))).origin, Vector3());
	EXPECT_EQ(Transform3D(Variant(q)).basis, Basis(q));
	EXPECT_EQ(Projection(Variant(Transform3D())), Projection());
	EXPECT_EQ(Transform3D(Variant(Projection())), Transform3D());
	EXPECT_EQ(Projection(Variant(Basis())), Projection());

	// Neutral values.
	EXPECT_EQ(Transform2D(Variant(1)), Transform2D());
	EXPECT_EQ(Transform3D(Variant("x")), Transform3D());
	EXPECT_EQ(Basis(Variant(1.0)), Basis());
	EXPECT_EQ(Quaternion(Variant()), Quaternion());
	EXPECT_EQ(Projection(Variant(Vector2())), Projection());
}

TEST(VariantMathConversion, Colors) {
	// An integer is read as RGBA with red in the highest byte: 0xFF0000FF has red and alpha full,
	// which is opaque red. In -1 all bits are set, which gives opaque white.
	EXPECT_EQ(Color(Variant(int64_t(0xFF0000FFLL))), Color(1, 0, 0, 1));
	EXPECT_EQ(Color(Variant(-1)), Color(1, 1, 1, 1));
	EXPECT_EQ(Color(Variant("#00ff00")), Color(0, 1, 0, 1));
	EXPECT_EQ(Color(Variant("red")), Color(1, 0, 0, 1));
	// A FLOAT is not treated as a packed colour. It gives the default colour, which is black with
	// alpha 1 and not all zeros.
	EXPECT_EQ(Color(Variant(2.5)), Color(0, 0, 0, 1));
	ErrorCapture capture;
	EXPECT_EQ(Color(Variant("notacolor")), Color(0, 0, 0, 1));
	// Must stop the test here, because calling back() on an empty list is undefined.
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_NE(capture.errors.back().message.find("Invalid color name: "), std::string::npos);
}

// ---- Handles and names.

class RidProvider : public Object {
	ZCLASS(RidProvider, Object);

public:
	// Counts each entry into callp, whatever the method name, so an extra query to the object
	// would show up in the test.
	int calls = 0;
	// Answers get_rid with the id 99 and reports any other name as an invalid method, so a
	// conversion that asks for a different name cannot obtain 99.
	Variant callp(const StringName &p_method, const Variant **, int, Callable::CallError &r_error) override {
		calls++;
		if (p_method == StringName("get_rid")) {
			r_error.error = Callable::CallError::CALL_OK;
			return Variant(RID::from_uint64(99));
		}
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
};

class VariantHandleConversion : public ObjectLeakCheckTest {};

// The Variant does not own this plain Object, so the test frees it by hand while v still refers to
// it.
TEST_F(VariantHandleConversion, RidFromAnObjectAsksItOnlyWhileItLives) {
	RidProvider *provider = memnew(RidProvider);
	const Variant v(provider);
	EXPECT_EQ(RID(v).get_id(), 99u);
	// Has to be read before memdelete, since the counter lives inside the provider.
	EXPECT_EQ(provider->calls, 1);
	memdelete(provider);
	// v now refers to a freed object. The conversion must notice this before calling get_rid,
	// because a call into the freed provider would be undefined; the result is a null RID.
	EXPECT_TRUE(RID(v).is_null());
	EXPECT_TRUE(RID(Variant(static_cast<const Object *>(nullptr))).is_null());
	EXPECT_EQ(RID(Variant(RID::from_uint64(4))).get_id(), 4u);
	// The integer 4 is not taken as an RID, although an RID whose id is 4 reads back unchanged
	// just above.
	EXPECT_TRUE(RID(Variant(4)).is_null());
}

TEST_F(VariantHandleConversion, ObjectIdsAndPointers) {
	Object *object = memnew(Object);
	const Variant v(object);
	EXPECT_EQ(ObjectID(v), object->get_instance_id());
	EXPECT_EQ(static_cast<Object *>(v), object);
	// An INT is taken as a raw id, with no object behind it needed: 77 comes back as 77. A FLOAT
	// is not accepted and gives a null id. Reading a pointer from an INT gives null, so the number
	// is not used as an address.
	EXPECT_EQ(uint64_t(ObjectID(Variant(int64_t(77)))), 77u);
	EXPECT_TRUE(ObjectID(Variant(1.0)).is_null());
	EXPECT_EQ(static_cast<Object *>(Variant(5)), nullptr);
	memdelete(object);
}

TEST(VariantNameConversion, NamesPathsAndContainers) {
	EXPECT_EQ(StringName(Variant("abc")), StringName("abc"));
	EXPECT_EQ(StringName(Variant(StringName("n"))), StringName("n"));
	// A number gives an empty name, not its text "1". Only text-like sources are shown to produce
	// a name.
	EXPECT_TRUE(StringName(Variant(1)).is_empty());
	EXPECT_EQ(NodePath(Variant("a/b:c")), NodePath("a/b:c"));
	EXPECT_TRUE(NodePath(Variant(1)).is_empty());
	EXPECT_TRUE(Callable(Variant(1)).is_null());
	EXPECT_TRUE(Signal(Variant(1)).get_object_id().is_null());
	EXPECT_TRUE(Dictionary(Variant(1)).is_empty());

	// Array is a handle to shared storage. Going into the Variant and out again copies no
	// elements, so the push through read is visible in shared; a deep copy on either step would
	// leave its size at 1.
	Array shared;
	shared.push_back(1);
	const Variant v(shared);
	Array read = v;
	read.push_back(2);
	EXPECT_EQ(shared.size(), 2);
}

TEST(VariantNameConversion, IPAddressFromFourNumbersOrFromText) {
	// Four elements are taken as the four parts of an IPv4 address, in order. The float array
	// further down shows that the element type does not have to be bytes.
	PackedByteArray four;
	for (uint8_t b : { 192, 168, 0, 1 }) {
		four.push_back(b);
	}
	EXPECT_EQ(IPAddress(Variant(four)), IPAddress(192, 168, 0, 1));
	PackedFloat64Array four_floats;
	for (double d : { 10.0, 0.0, 0.0, 2.0 }) {
		four_floats.push_back(d);
	}
	EXPECT_EQ(IPAddress(Variant(four_floats)), IPAddress(10, 0, 0, 2));
	EXPECT_EQ(IPAddress(Variant("127.0.0.1")), IPAddress(127, 0, 0, 1));

	PackedByteArray three;
	three.push_back(1);
	three.push_back(2);
	three.push_back(3);
	ErrorCapture capture;
	// With three elements the address is invalid; the absent fourth part is not filled in with 0.
	EXPECT_FALSE(IPAddress(Variant(three)).is_valid());
}

// ---- Truth value and ordering.

TEST(VariantTruth, ZeroValuesOfEveryKind) {
	struct Case {
		Variant value;
		bool truth;
	};
	// Truth means differing from the type's default value, not having a nonzero component. The
	// default transform is the identity and counts as false, so this one with zero axes counts as
	// true. For the same reason Quaternion(0, 0, 0, 1) and opaque black are false, while
	// transparent black is true.
	Transform2D zero_transform;
	zero_transform.columns[0] = Vector2();
	zero_transform.columns[1] = Vector2();
	// NaN is true because it does not compare equal to zero, while -0.0 does and is false.
	// Containers are judged by size alone: an array holding a single NIL is true.
	const Case cases[] = {
		{ Variant(), false },
		{ Variant(false), false },
		{ Variant(true), true },
		{ Variant(0), false },
		{ Variant(-3), true },
		{ Variant(0.0), false },
		{ Variant(-0.0), false },
		{ Variant(std::nan("")), true },
		{ Variant(""), false },
		{ Variant(" "), true },
		{ Variant(Vector2()), false },
		{ Variant(Vector2(0, 1)), true },
		{ Variant(Vector3i(0, 0, 1)), true },
		{ Variant(Rect2()), false },
		{ Variant(Rect2i(0, 0, 0, 1)), true },
		{ Variant(Vector4(NAN, 0, 0, 0)), true },
		{ Variant(Plane()), false },
		{ Variant(Plane(Vector3(), 1)), true },
		{ Variant(Quaternion(0, 0, 0, 1)), false },
		{ Variant(Quaternion(0, 0, 0, 2)), true },
		{ Variant(Color(0, 0, 0, 1)), false },
		{ Variant(Color(0, 0, 0, 0)), true },
		{ Variant(Transform2D()), false },
		{ Variant(zero_transform), true },
		{ Variant(AABB()), false },
		{ Variant(Basis()), false },
		{ Variant(Transform3D()), false },
		{ Variant(Transform3D(Basis(), Vector3(0, 0, 1))), true },
		{ Variant(Projection()), false },
		{ Variant(StringName()), false },
		{ Variant(StringName("a")), true },
		{ Variant(NodePath()), false },
		{ Variant(RID()), false },
		{ Variant(RID::from_uint64(1)), true },
		{ Variant(static_cast<const Object *>(nullptr)), false },
		{ Variant(Callable()), false },
		{ Variant(Signal()), false },
		{ Variant(Dictionary()), false },
		{ Variant(Array()), false },
		{ Variant(Array{ Variant() }), true },
		{ Variant(PackedColorArray()), false },
		{ Variant(PackedStringArray{ String() }), true },
	};
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		// The three ways of asking must agree: booleanize and the bool operator give the same
		// answer, and is_zero gives the opposite.
		EXPECT_EQ(cases[i].value.booleanize(), cases[i].truth) << "case " << i;
		EXPECT_EQ(cases[i].value.is_zero(), !cases[i].truth) << "case " << i;
		EXPECT_EQ(bool(cases[i].value), cases[i].truth) << "case " << i;
	}
}

TEST(VariantOrdering, DifferentTypesOrderByTypeCode) {
	// Two values of the same type are compared through a registered less-than evaluator, so the
	// tables are filled before the first comparison.
	Variant::register_operator_tables();
	EXPECT_TRUE(Variant(1) < Variant(2.0));
	EXPECT_FALSE(Variant(2.0) < Variant(1));
	// The order comes from the type codes and not from the contents: INT comes before STRING, so
	// 100 sorts before "a". By the same rule an INT sorts before a FLOAT even when its value is
	// larger.
	EXPECT_TRUE(Variant(100) < Variant("a"));
	EXPECT_FALSE(Variant(2) < Variant(1));
	EXPECT_TRUE(Variant(1) < Variant(2));
	EXPECT_TRUE(Variant("a") < Variant("b"));
	// A type without a less-than evaluator gives false both ways.
	EXPECT_FALSE(Variant(Color(1, 0, 0)) < Variant(Color(0, 1, 0)));
	EXPECT_FALSE(Variant(Color(0, 1, 0)) < Variant(Color(1, 0, 0)));
	// Equal values are not less than each other, as a strict ordering requires for sorting and for
	// ordered containers.
	EXPECT_FALSE(Variant() < Variant());
}

// ---- Array kinds.

TEST(VariantArrayConversion, NumbersBetweenPackedKinds) {
	// Integers wrap to the narrower width: 256 has a low byte of 0, and -1 becomes 255.
	EXPECT_EQ(PackedByteArray(Variant(packed<int64_t>({ 256, -1 }))), packed<uint8_t>({ 0, 255 }));
	// Doubles are truncated to an integer and then keep the low byte, as scalars do: 300.7 becomes
	// 300 and then 44, not a clamped 255; -1.5 becomes -1 and then 255.
	EXPECT_EQ(PackedByteArray(Variant(packed<double>({ 300.7, -1.5 }))), packed<uint8_t>({ 44, 255 }));
	EXPECT_EQ(PackedInt32Array(Variant(packed<double>({ 300.7, -1.5 }))), packed<int32_t>({ 300, -1 }));
	EXPECT_EQ(PackedInt64Array(Variant(packed<int32_t>({ -5 }))), packed<int64_t>({ -5 }));
	// An integer source too large for 32 bits keeps its low bits, here 7. An out-of-range float
	// source saturates instead, as the last check of this test shows.
	EXPECT_EQ(PackedInt32Array(Variant(packed<int64_t>({ 0x100000007LL }))), packed<int32_t>({ 7 }));
	// Widening cannot restore digits lost in the float, so the expected value is double(0.1f) and
	// not 0.1.
	EXPECT_EQ(PackedFloat64Array(Variant(packed<float>({ 0.1f }))), packed<double>({ double(0.1f) }));
	// 64-bit integers reach 32-bit floats in one rounding.
	EXPECT_EQ(PackedFloat32Array(Variant(packed<int64_t>({ 16777217 }))), packed<float>({ 16777216.0f }));
	// Text with no leading number becomes 0 and still takes its place in the result.
	EXPECT_EQ(PackedFloat32Array(Variant(packed<String>({ String("1.5"), String("x") }))), packed<float>({ 1.5f, 0.0f }));
	EXPECT_EQ(PackedInt32Array(Variant(packed<String>({ String("12abc") }))), packed<int32_t>({ 12 }));
	// NaN and out-of-range elements are defined: NaN is 0, others saturate.
	EXPECT_EQ(PackedInt32Array(Variant(packed<double>({ NAN, 1e20, -1e20 }))), packed<int32_t>({ 0, INT32_MAX, INT32_MIN }));
}

TEST(VariantArrayConversion, ColoursVectorsAndText) {
	// 255 is 0x000000FF, which in RGBA order has only the alpha byte set: opaque black.
	EXPECT_EQ(PackedColorArray(Variant(packed<uint8_t>({ 255 }))), packed<Color>({ Color(0, 0, 0, 1) }));
	EXPECT_EQ(PackedColorArray(Variant(packed<int32_t>({ -1 }))), packed<Color>({ Color(1, 1, 1, 1) }));
	// 4278190335 is 0xFF0000FF, opaque red. It does not fit in a signed 32-bit integer, so it also
	// checks that the 64-bit source is read without clamping.
	EXPECT_EQ(PackedColorArray(Variant(packed<int64_t>({ 4278190335LL }))), packed<Color>({ Color(1, 0, 0, 1) }));
	EXPECT_EQ(PackedColorArray(Variant(packed<float>({ 1, 2 }))), packed<Color>({ Color(0, 0, 0, 1), Color(0, 0, 0, 1) }));
	// One vector gives one element, and that element is 0: vectors are not flattened into their
	// components.
	EXPECT_EQ(PackedFloat32Array(Variant(packed<Vector2>({ Vector2(1, 2) }))), packed<float>({ 0.0f }));
	EXPECT_EQ(PackedVector2Array(Variant(packed<Vector3>({ Vector3(1, 2, 3) }))), packed<Vector2>({ Vector2(1, 2) }));
	EXPECT_EQ(PackedVector4Array(Variant(packed<Vector3>({ Vector3(1, 2, 3) }))), packed<Vector4>({ Vector4(1, 2, 3, 0) }));
	EXPECT_EQ(PackedVector3Array(Variant(packed<Vector2>({ Vector2(1, 2) }))), packed<Vector3>({ Vector3(1, 2, 0) }));
	EXPECT_EQ(PackedStringArray(Variant(packed<int32_t>({ 7, -2 }))), packed<String>({ String("7"), String("-2") }));

	ErrorCapture capture;
	// An unknown name in the middle of a conversion does not stop it or shorten the result; that
	// element becomes the default colour and the others keep their positions.
	const PackedColorArray colours = Variant(packed<String>({ String("#0000ff"), String("red"), String("nothing") }));
	ASSERT_EQ(colours.size(), 3);
	EXPECT_EQ(colours[0], Color(0, 0, 1, 1));
	EXPECT_EQ(colours[1], Color(1, 0, 0, 1));
	EXPECT_EQ(colours[2], Color(0, 0, 0, 1));
	// Counts only the reports with the expected text. Exactly one means that the two valid entries
	// reported nothing of this kind and the bad one was reported once.
	int invalid_name_reports = 0;
	for (const CapturedError &e : capture.errors) {
		invalid_name_reports += e.message.find("Invalid color name: ") != std::string::npos;
	}
	EXPECT_EQ(invalid_name_reports, 1);
}

TEST(VariantArrayConversion, ArraySourcesConvertEachElementByItsOwnType) {
	// Elements follow the scalar rules one by one: true gives 1, 2.9 gives 2, "7" gives 7, and NIL
	// and Vector2 give 0.
	const Array mixed{ Variant(true), Variant(2.9), Variant("7"), Variant(), Variant(Vector2(1, 1)) };
	EXPECT_EQ(PackedInt32Array(Variant(mixed)), packed<int32_t>({ 1, 2, 7, 0, 0 }));
	EXPECT_EQ(PackedVector2Array(Variant(Array{ Variant(Vector2i(1, 2)) })), packed<Vector2>({ Vector2(1.0f, 2.0f) }));
	// A BOOL is not read as the packed integer 1, which would have an alpha of 1/255; it gives the
	// default opaque black. 0x00FF00FF has green and alpha full.
	EXPECT_EQ(PackedColorArray(Variant(Array{ Variant(true), Variant(0x00FF00FF) })), packed<Color>({ Color(0, 0, 0, 1), Color(0, 1, 0, 1) }));

	// With Variant as the element type nothing is converted, so "7" is still a STRING.
	const Vector<Variant> as_vector = Variant(mixed);
	ASSERT_EQ(as_vector.size(), 5);
	EXPECT_EQ(as_vector[2].get_type(), Variant::STRING);

	// An element that cannot be read as a Plane becomes the default one instead of being skipped,
	// so indices still match the source. The RID case below does the same with a null RID.
	const Vector<Plane> planes = Variant(Array{ Variant(Plane(Vector3(0, 0, 1), 2)), Variant(3) });
	ASSERT_EQ(planes.size(), 2);
	EXPECT_EQ(planes[0].d, 2.0f);
	EXPECT_EQ(planes[1], Plane());

	const Vector<RID> rids = Variant(Array{ Variant(RID::from_uint64(3)), Variant(4) });
	ASSERT_EQ(rids.size(), 2);
	EXPECT_EQ(rids[0].get_id(), 3u);
	EXPECT_TRUE(rids[1].is_null());
}

TEST(VariantArrayConversion, PackedToArrayKeepsElementTypesAndSharesText) {
	const PackedStringArray texts = packed<String>({ String("shared text") });
	const Array arr = Variant(texts);
	ASSERT_EQ(arr.size(), 1);
	EXPECT_EQ(arr.get(0).get_type(), Variant::STRING);
	const String element = arr.get(0);
	// Equal pointers prove that the element shares the character buffer of the source string; a
	// deep copy would have its own address.
	EXPECT_EQ(element.ptr(), texts[0].ptr());

	// Variant has one INT type, so the element width is not kept. 200 is above 127, so a signed
	// reading of the byte would give -56.
	const Array bytes = Variant(packed<uint8_t>({ 200 }));
	EXPECT_EQ(bytes.get(0).get_type(), Variant::INT);
	EXPECT_EQ(int64_t(bytes.get(0)), 200);
	const Array floats = Variant(packed<float>({ 0.5f }));
	EXPECT_EQ(floats.get(0).get_type(), Variant::FLOAT);
}

TEST(VariantArrayConversion, OtherTypesGiveEmptyArraysAndEmptySourcesEmptyResults) {
	// Text is not parsed as a list and a vector is not spread into elements: "1,2" and Vector2(1,
	// 2) both give no elements, not two.
	const Variant others[] = { Variant(), Variant(5), Variant(Dictionary()), Variant("1,2"), Variant(Vector2(1, 2)) };
	for (const Variant &v : others) {
		EXPECT_EQ(PackedByteArray(v).size(), 0);
		EXPECT_EQ(PackedVector4Array(v).size(), 0);
		EXPECT_EQ(Array(v).size(), 0);
	}
	EXPECT_EQ(PackedInt32Array(Variant(PackedFloat64Array())).size(), 0);
	// An empty result holds no buffer at all, so ptr() is null; code that uses the pointer has to
	// check the size first.
	EXPECT_EQ(PackedInt32Array(Variant(PackedFloat64Array())).ptr(), nullptr);
	EXPECT_EQ(Array(Variant(PackedStringArray())).size(), 0);
	EXPECT_EQ(PackedInt32Array(Variant(Array())).size(), 0);
}

TEST(VariantArrayConversion, SameKindSharesThroughTheOperatorAndCopiesThroughTheDispatcher) {
	const PackedInt32Array numbers = packed<int32_t>({ 1, 2, 3 });
	const Variant v(numbers);
	const PackedInt32Array read = v;
	// When the kinds match there is nothing to convert, so the read shares the source buffer; the
	// same address shows that no elements were copied.
	EXPECT_EQ(read.ptr(), numbers.ptr());

	const Array arr_source{ Variant(1) };
	const Variant av(arr_source);
	EXPECT_TRUE(Array(av).shares_storage_with(arr_source));
}

} // namespace
