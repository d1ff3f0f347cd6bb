// The full operator table: exactly the listed cells are registered, with their result types and
// the per-operator counts, every other cell is empty; and a sweep over every registered cell with
// sample operands of every type: the evaluate, validated and pointer forms agree, the result has
// the table's type, and a result that is also an operand is read before it is written.

#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/variant_op_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace {

using V = Variant;
using namespace variant_op_test;

// The fixture adds operator registration to the object leak check of its base class, so the tests
// below can query the tables without preparing them. GoogleTest builds a new fixture for each
// test.
class VariantOperatorTableTest : public ObjectLeakCheckTest {
protected:
	// Runs before each test, base class first. In a run of the whole binary the tables are
	// therefore registered several times in one process, so registration has to bear being
	// repeated.
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_operator_tables();
	}
};

// (operator, left, right) -> result type, written out from the list of cells.
typedef std::map<std::tuple<int, int, int>, V::Type> CellMap;

// Records one cell and fails the running test if the key is already there. The map insert keeps
// the first entry in that case, so a repeated line could otherwise hide behind an unchanged map
// and make the sizes misleading.
void add(CellMap &r_cells, V::Operator p_op, V::Type p_a, V::Type p_b, V::Type p_result) {
	const bool inserted = r_cells.insert({ { p_op, p_a, p_b }, p_result }).second;
	EXPECT_TRUE(inserted) << "cell listed twice: op " << p_op << " " << p_a << " x " << p_b;
}

const V::Type PACKED[] = { V::PACKED_BYTE_ARRAY, V::PACKED_INT32_ARRAY, V::PACKED_INT64_ARRAY, V::PACKED_FLOAT32_ARRAY, V::PACKED_FLOAT64_ARRAY,
	V::PACKED_STRING_ARRAY, V::PACKED_VECTOR2_ARRAY, V::PACKED_VECTOR3_ARRAY, V::PACKED_COLOR_ARRAY, V::PACKED_VECTOR4_ARRAY };

// Builds the reference the real table is compared with. Keys are ordered, so a pair that works
// both ways needs two entries, and a unary operator is entered with NIL as its right type. No
// entry may have NIL as its result, because the comparison reads NIL as "no cell".
CellMap expected_cells() {
	CellMap c;
	// Equality.
	for (V::Operator op : { V::OP_EQUAL, V::OP_NOT_EQUAL }) {
		for (int t = 0; t < V::VARIANT_MAX; t++) {
			add(c, op, V::Type(t), V::Type(t), V::BOOL);
			// For NIL the line above has already added NIL x NIL; without this guard it would be
			// added twice more. Per operator this gives 39 same-type cells, 2 x 38 cells against
			// NIL and the 4 mixed ones below, 119 in all.
			if (t != V::NIL) {
				add(c, op, V::NIL, V::Type(t), V::BOOL);
				add(c, op, V::Type(t), V::NIL, V::BOOL);
			}
		}
		add(c, op, V::INT, V::FLOAT, V::BOOL);
		add(c, op, V::FLOAT, V::INT, V::BOOL);
		add(c, op, V::STRING, V::STRING_NAME, V::BOOL);
		add(c, op, V::STRING_NAME, V::STRING, V::BOOL);
	}
	// Ordering.
	for (V::Operator op : { V::OP_LESS, V::OP_LESS_EQUAL, V::OP_GREATER, V::OP_GREATER_EQUAL }) {
		for (V::Type t : { V::STRING, V::VECTOR2, V::VECTOR2I, V::VECTOR3, V::VECTOR3I, V::VECTOR4, V::VECTOR4I, V::STRING_NAME, V::RID, V::ARRAY }) {
			add(c, op, t, t, V::BOOL);
		}
		add(c, op, V::INT, V::INT, V::BOOL);
		add(c, op, V::INT, V::FLOAT, V::BOOL);
		add(c, op, V::FLOAT, V::INT, V::BOOL);
		add(c, op, V::FLOAT, V::FLOAT, V::BOOL);
	}
	// Bool is ordered by < and > only, which is why those two operators have 15 cells each while
	// <= and >= have 14.
	add(c, V::OP_LESS, V::BOOL, V::BOOL, V::BOOL);
	add(c, V::OP_GREATER, V::BOOL, V::BOOL, V::BOOL);

	// Numbers: + - * / ** over int and float.
	for (V::Operator op : { V::OP_ADD, V::OP_SUBTRACT, V::OP_MULTIPLY, V::OP_DIVIDE, V::OP_POWER }) {
		// Two ints stay int even for division and power; one float operand is enough to make the
		// result float.
		add(c, op, V::INT, V::INT, V::INT);
		add(c, op, V::INT, V::FLOAT, V::FLOAT);
		add(c, op, V::FLOAT, V::INT, V::FLOAT);
		add(c, op, V::FLOAT, V::FLOAT, V::FLOAT);
	}
	// Addition.
	for (V::Type a : { V::STRING, V::STRING_NAME }) {
		for (V::Type b : { V::STRING, V::STRING_NAME }) {
			// All four pairings give STRING, so adding two StringNames does not give a StringName.
			add(c, V::OP_ADD, a, b, V::STRING);
		}
	}
	for (V::Type t : { V::VECTOR2, V::VECTOR2I, V::VECTOR3, V::VECTOR3I, V::VECTOR4, V::VECTOR4I, V::QUATERNION, V::COLOR, V::ARRAY }) {
		add(c, V::OP_ADD, t, t, t);
	}
	// Packed arrays add only to their own type. A PackedInt32Array plus a PackedInt64Array has no
	// cell, and neither has an Array plus a PackedByteArray; both pairs are checked as invalid
	// further down.
	for (V::Type t : PACKED) {
		add(c, V::OP_ADD, t, t, t);
	}
	// Subtraction.
	for (V::Type t : { V::VECTOR2, V::VECTOR2I, V::VECTOR3, V::VECTOR3I, V::VECTOR4, V::VECTOR4I, V::QUATERNION, V::COLOR }) {
		add(c, V::OP_SUBTRACT, t, t, t);
	}
	// Multiplication.
	const V::Operator M = V::OP_MULTIPLY;
	for (V::Type t : { V::VECTOR2, V::VECTOR2I, V::VECTOR3, V::VECTOR3I, V::VECTOR4, V::VECTOR4I, V::QUATERNION, V::COLOR }) {
		// An int on the left keeps the type of the right operand, integer vectors included. With a
		// float on the left, in the next lines, Vector2i, Vector3i and Vector4i turn into their
		// float counterparts instead. Neither scalar is listed on the left of a Basis or a
		// transform, although both are on the right.
		add(c, M, V::INT, t, t);
	}
	add(c, M, V::FLOAT, V::VECTOR2, V::VECTOR2);
	add(c, M, V::FLOAT, V::VECTOR2I, V::VECTOR2);
	add(c, M, V::FLOAT, V::VECTOR3, V::VECTOR3);
	add(c, M, V::FLOAT, V::VECTOR3I, V::VECTOR3);
	add(c, M, V::FLOAT, V::VECTOR4, V::VECTOR4);
	add(c, M, V::FLOAT, V::VECTOR4I, V::VECTOR4);
	add(c, M, V::FLOAT, V::QUATERNION, V::QUATERNION);
	add(c, M, V::FLOAT, V::COLOR, V::COLOR);
	// The loop holds what a Vector2 can have on its right, itself included. The reverse products
	// are separate cells listed under their own left type, such as TRANSFORM2D x VECTOR2, because
	// order matters for transforms.
	for (V::Type b : { V::INT, V::FLOAT, V::VECTOR2, V::TRANSFORM2D }) {
		add(c, M, V::VECTOR2, b, V::VECTOR2);
	}
	add(c, M, V::VECTOR2I, V::INT, V::VECTOR2I);
	add(c, M, V::VECTOR2I, V::VECTOR2I, V::VECTOR2I);
	add(c, M, V::VECTOR2I, V::FLOAT, V::VECTOR2);
	add(c, M, V::RECT2, V::TRANSFORM2D, V::RECT2);
	for (V::Type b : { V::INT, V::FLOAT, V::VECTOR3, V::QUATERNION, V::BASIS, V::TRANSFORM3D }) {
		add(c, M, V::VECTOR3, b, V::VECTOR3);
	}
	add(c, M, V::VECTOR3I, V::INT, V::VECTOR3I);
	add(c, M, V::VECTOR3I, V::VECTOR3I, V::VECTOR3I);
	add(c, M, V::VECTOR3I, V::FLOAT, V::VECTOR3);
	for (V::Type b : { V::INT, V::FLOAT, V::TRANSFORM2D }) {
		add(c, M, V::TRANSFORM2D, b, V::TRANSFORM2D);
	}
	add(c, M, V::TRANSFORM2D, V::VECTOR2, V::VECTOR2);
	add(c, M, V::TRANSFORM2D, V::RECT2, V::RECT2);
	add(c, M, V::TRANSFORM2D, V::PACKED_VECTOR2_ARRAY, V::PACKED_VECTOR2_ARRAY);
	for (V::Type b : { V::INT, V::FLOAT, V::VECTOR4, V::PROJECTION }) {
		add(c, M, V::VECTOR4, b, V::VECTOR4);
	}
	add(c, M, V::VECTOR4I, V::INT, V::VECTOR4I);
	add(c, M, V::VECTOR4I, V::VECTOR4I, V::VECTOR4I);
	add(c, M, V::VECTOR4I, V::FLOAT, V::VECTOR4);
	add(c, M, V::PLANE, V::TRANSFORM3D, V::PLANE);
	for (V::Type b : { V::INT, V::FLOAT, V::QUATERNION }) {
		add(c, M, V::QUATERNION, b, V::QUATERNION);
	}
	add(c, M, V::QUATERNION, V::VECTOR3, V::VECTOR3);
	add(c, M, V::AABB, V::TRANSFORM3D, V::AABB);
	for (V::Type b : { V::INT, V::FLOAT, V::BASIS }) {
		add(c, M, V::BASIS, b, V::BASIS);
	}
	add(c, M, V::BASIS, V::VECTOR3, V::VECTOR3);
	for (V::Type b : { V::INT, V::FLOAT, V::TRANSFORM3D }) {
		add(c, M, V::TRANSFORM3D, b, V::TRANSFORM3D);
	}
	add(c, M, V::TRANSFORM3D, V::VECTOR3, V::VECTOR3);
	add(c, M, V::TRANSFORM3D, V::PLANE, V::PLANE);
	add(c, M, V::TRANSFORM3D, V::AABB, V::AABB);
	add(c, M, V::TRANSFORM3D, V::PACKED_VECTOR3_ARRAY, V::PACKED_VECTOR3_ARRAY);
	add(c, M, V::PROJECTION, V::VECTOR4, V::VECTOR4);
	add(c, M, V::PROJECTION, V::PROJECTION, V::PROJECTION);
	for (V::Type b : { V::INT, V::FLOAT, V::COLOR }) {
		add(c, M, V::COLOR, b, V::COLOR);
	}
	add(c, M, V::PACKED_VECTOR2_ARRAY, V::TRANSFORM2D, V::PACKED_VECTOR2_ARRAY);
	add(c, M, V::PACKED_VECTOR3_ARRAY, V::TRANSFORM3D, V::PACKED_VECTOR3_ARRAY);
	// Division.
	for (V::Type t : { V::VECTOR2, V::VECTOR3, V::VECTOR4, V::COLOR }) {
		// The last entry is the outer type itself, so each of the four types gets three cells: by
		// int, by float and by its own type. A scalar divided by a vector is not listed.
		for (V::Type b : { V::INT, V::FLOAT, t }) {
			add(c, V::OP_DIVIDE, t, b, t);
		}
	}
	// Each integer vector is paired with the float vector it becomes when divided by a float. For
	// example, VECTOR2I / INT stays VECTOR2I, but VECTOR2I / FLOAT gives VECTOR2. Modulo has no
	// float divisor at all.
	const std::pair<V::Type, V::Type> int_vectors[] = { { V::VECTOR2I, V::VECTOR2 }, { V::VECTOR3I, V::VECTOR3 }, { V::VECTOR4I, V::VECTOR4 } };
	for (const auto &[t, f] : int_vectors) {
		add(c, V::OP_DIVIDE, t, V::INT, t);
		add(c, V::OP_DIVIDE, t, t, t);
		add(c, V::OP_DIVIDE, t, V::FLOAT, f);
		add(c, V::OP_MODULE, t, V::INT, t);
		add(c, V::OP_MODULE, t, t, t);
	}
	for (V::Type t : { V::TRANSFORM2D, V::QUATERNION, V::BASIS, V::TRANSFORM3D }) {
		add(c, V::OP_DIVIDE, t, V::INT, t);
		add(c, V::OP_DIVIDE, t, V::FLOAT, t);
	}
	// Sign.
	for (V::Type t : { V::INT, V::FLOAT, V::VECTOR2, V::VECTOR2I, V::VECTOR3, V::VECTOR3I, V::VECTOR4, V::VECTOR4I, V::PLANE, V::QUATERNION, V::COLOR }) {
		// Unary operators use NIL as the right type, so negating 5 is looked up as INT x NIL.
		// Passing a real second operand, as in INT x INT, finds no cell.
		add(c, V::OP_NEGATE, t, V::NIL, t);
		add(c, V::OP_POSITIVE, t, V::NIL, t);
	}
	// Modulo and formatting.
	add(c, V::OP_MODULE, V::INT, V::INT, V::INT);
	for (int t = 0; t < V::VARIANT_MAX; t++) {
		// With a string on the left, % formats, so the right operand may be of every type, NIL
		// included. That makes 2 x 39 = 78 cells, plus 1 for int and 6 for the integer vectors:
		// the 85 of the per-operator count.
		add(c, V::OP_MODULE, V::STRING, V::Type(t), V::STRING);
		add(c, V::OP_MODULE, V::STRING_NAME, V::Type(t), V::STRING);
	}
	// Bitwise.
	for (V::Operator op : { V::OP_SHIFT_LEFT, V::OP_SHIFT_RIGHT, V::OP_BIT_AND, V::OP_BIT_OR, V::OP_BIT_XOR }) {
		add(c, op, V::INT, V::INT, V::INT);
	}
	add(c, V::OP_BIT_NEGATE, V::INT, V::NIL, V::INT);
	// Logical.
	const V::Type logical[] = { V::NIL, V::BOOL, V::INT, V::FLOAT, V::OBJECT };
	for (V::Type a : logical) {
		for (V::Type b : logical) {
			add(c, V::OP_OR, a, b, V::BOOL);
			// NIL x NIL is a cell for OR only. The five types give 25 pairs, so OR has 25 cells
			// while AND and XOR have 24 each.
			if (a != V::NIL || b != V::NIL) {
				add(c, V::OP_AND, a, b, V::BOOL);
				add(c, V::OP_XOR, a, b, V::BOOL);
			}
		}
	}
	for (int t = 0; t < V::VARIANT_MAX; t++) {
		add(c, V::OP_NOT, V::Type(t), V::NIL, V::BOOL);
	}
	// Containment.
	for (int t = 0; t < V::VARIANT_MAX; t++) {
		// Dictionaries and arrays can hold values of differing types, so every needle type is
		// accepted. The packed arrays below take only needles that fit their element type.
		add(c, V::OP_IN, V::Type(t), V::DICTIONARY, V::BOOL);
		add(c, V::OP_IN, V::Type(t), V::ARRAY, V::BOOL);
	}
	for (V::Type a : { V::INT, V::FLOAT }) {
		for (V::Type b : { V::PACKED_BYTE_ARRAY, V::PACKED_INT32_ARRAY, V::PACKED_INT64_ARRAY, V::PACKED_FLOAT32_ARRAY, V::PACKED_FLOAT64_ARRAY }) {
			add(c, V::OP_IN, a, b, V::BOOL);
		}
	}
	for (V::Type a : { V::STRING, V::STRING_NAME }) {
		for (V::Type b : { V::STRING, V::STRING_NAME, V::PACKED_STRING_ARRAY, V::OBJECT }) {
			add(c, V::OP_IN, a, b, V::BOOL);
		}
	}
	// Here the needle type must match the element type exactly: a Vector2i looked up in a
	// PackedVector2Array has no cell.
	add(c, V::OP_IN, V::VECTOR2, V::PACKED_VECTOR2_ARRAY, V::BOOL);
	add(c, V::OP_IN, V::VECTOR3, V::PACKED_VECTOR3_ARRAY, V::BOOL);
	add(c, V::OP_IN, V::VECTOR4, V::PACKED_VECTOR4_ARRAY, V::BOOL);
	add(c, V::OP_IN, V::COLOR, V::PACKED_COLOR_ARRAY, V::BOOL);
	return c;
}

TEST_F(VariantOperatorTableTest, ExactlyTheListedCellsWithTheirResultTypes) {
	const CellMap expected = expected_cells();
	// The literal total guards the list itself. If a cell vanished from both the list and the
	// table, the comparison below would still agree, but this count would not.
	EXPECT_EQ(expected.size(), 771u);
	int registered = 0;
	for (int op = 0; op < V::OP_MAX; op++) {
		for (int a = 0; a < V::VARIANT_MAX; a++) {
			for (int b = 0; b < V::VARIANT_MAX; b++) {
				const V::Operator o = V::Operator(op);
				// NIL doubles as the answer for an unregistered pair, so one comparison checks
				// both whether the cell exists and what type it gives.
				const V::Type rt = Variant::get_operator_return_type(o, V::Type(a), V::Type(b));
				const auto it = expected.find({ op, a, b });
				const V::Type want = it == expected.end() ? V::NIL : it->second;
				EXPECT_EQ(rt, want) << Variant::get_operator_name(o).utf8().get_data() << " " << Variant::get_type_name(V::Type(a)).utf8().get_data()
									<< " x " << Variant::get_type_name(V::Type(b)).utf8().get_data();
				const bool present = want != V::NIL;
				// The validated and pointer lookups must be null exactly where the list has no
				// cell; a cell registered in one form but not in another fails here.
				EXPECT_EQ(Variant::get_validated_operator_evaluator(o, V::Type(a), V::Type(b)) != nullptr, present);
				EXPECT_EQ(Variant::get_ptr_operator_evaluator(o, V::Type(a), V::Type(b)) != nullptr, present);
				registered += rt != V::NIL;
			}
		}
	}
	EXPECT_EQ(registered, 771);
}

// Counts cells from the table alone, without the list. The numbers follow the order of the
// operator enum, so inserting or moving an operator means moving its count too. The last one, for
// containment, is 78 cells for dictionaries and arrays, 10 numeric, 8 string and 4 exact-element
// cells, 100 in all.
TEST_F(VariantOperatorTableTest, CellsPerOperator) {
	const int counts[V::OP_MAX] = { 119, 119, 15, 14, 15, 14, 27, 12, 74, 33, 11, 11, 85, 4, 1, 1, 1, 1, 1, 1, 24, 25, 24, 39, 100 };
	for (int op = 0; op < V::OP_MAX; op++) {
		int n = 0;
		for (int a = 0; a < V::VARIANT_MAX; a++) {
			for (int b = 0; b < V::VARIANT_MAX; b++) {
				n += Variant::get_operator_return_type(V::Operator(op), V::Type(a), V::Type(b)) != V::NIL;
			}
		}
		EXPECT_EQ(n, counts[op]) << Variant::get_operator_name(V::Operator(op)).utf8().get_data();
	}
}

TEST_F(VariantOperatorTableTest, UnlistedPairsAreInvalidWithANilResult) {
	struct Case {
		V::Operator op;
		Variant a, b;
	};
	// Many of these sit next to a registered cell: the swapped order of a valid product, a float
	// where only int is taken, or a second operand for a unary operator. They would start to pass
	// if operands were silently converted.
	const Case cases[] = {
		{ V::OP_ADD, Variant(1), Variant("a") },
		{ V::OP_ADD, Variant(true), Variant(1) },
		{ V::OP_ADD, Variant(), Variant(1) },
		{ V::OP_ADD, Variant(Vector2(1, 2)), Variant(Vector2i(1, 2)) },
		{ V::OP_ADD, Variant(1), Variant(Vector2(1, 1)) },
		{ V::OP_ADD, Variant(PackedInt32Array()), Variant(PackedInt64Array()) },
		{ V::OP_ADD, Variant(Array()), Variant(PackedByteArray()) },
		{ V::OP_ADD, Variant(NodePath("a")), Variant("b") },
		{ V::OP_DIVIDE, Variant(2), Variant(Vector2(1, 1)) },
		{ V::OP_MODULE, Variant(5.5), Variant(2.0) },
		{ V::OP_MODULE, Variant(5), Variant(2.0) },
		{ V::OP_MODULE, Variant(Vector2(5, 5)), Variant(2) },
		{ V::OP_MULTIPLY, Variant(2), Variant(Basis()) },
		{ V::OP_MULTIPLY, Variant(Basis()), Variant(Transform3D()) },
		{ V::OP_MULTIPLY, Variant(Projection()), Variant(Vector3()) },
		{ V::OP_NEGATE, Variant(5), Variant(5) },
		{ V::OP_NOT, Variant(true), Variant(true) },
		{ V::OP_AND, Variant(), Variant() },
		{ V::OP_XOR, Variant(), Variant() },
		{ V::OP_IN, Variant(5), Variant("abc") },
		{ V::OP_IN, Variant("a"), Variant() },
		{ V::OP_IN, Variant(1), Variant(Vector2(1, 2)) },
		{ V::OP_IN, Variant(Vector2i(1, 2)), Variant(PackedVector2Array()) },
		{ V::OP_IN, Variant(true), Variant(PackedByteArray()) },
		{ V::OP_IN, Variant(1), Variant(PackedStringArray()) },
	};
	for (const Case &c : cases) {
		// Both outputs start with the opposite of what is expected, a true flag and a string, so
		// an evaluate that returned without touching them would fail the checks.
		bool valid = true;
		Variant result(String("held"));
		Variant::evaluate(c.op, c.a, c.b, result, valid);
		EXPECT_FALSE(valid) << describe(c.a) << " op " << c.op << " " << describe(c.b);
		EXPECT_EQ(result.get_type(), V::NIL);
	}
}

// ---- The sweep.

// Two or three samples of every type, zeros and empties included (so divisions by zero and the
// default values are met too). No freed objects: the pointer form may not be given one.
std::vector<Variant> sweep_samples(Object *p_live) {
	Array typed_ints;
	// The element type is set while the array is still empty, and the int pushed next matches it.
	// Needles of other types then exercise the typed container path in the containment cells.
	typed_ints.set_typed(V::INT, StringName(), Variant());
	typed_ints.push_back(Variant(3));
	Dictionary dict;
	dict[Variant("a")] = Variant(1);
	dict[Variant(2)] = Variant("two");
	// The lowest int64 is written as a subtraction because its positive magnitude does not fit in
	// a long long. Next to -1 it gives the division whose true quotient, 2 to the 63rd, is out of
	// range; the Vector2i sample with the lowest int32 and -1 is similar per component. p_live
	// must not be null, since its instance id is read here.
	return {
		Variant(),
		Variant(true), Variant(false),
		Variant(0), Variant(3), Variant(int64_t(-9223372036854775807LL - 1)), Variant(-1),
		Variant(0.0), Variant(2.5), Variant(std::nan("")), Variant(-0.0),
		Variant(""), Variant("a%s"), Variant("%d %d"),
		Variant(Vector2(1, 2)), Variant(Vector2()), Variant(Vector2i(7, -3)), Variant(Vector2i(0, 2)), Variant(Vector2i(-2147483647 - 1, -1)),
		Variant(Rect2(1, 2, 3, 4)), Variant(Rect2i(1, 2, 3, 4)),
		Variant(Vector3(1, 2, 3)), Variant(Vector3(0.5f, NAN, 0)), Variant(Vector3i(1, 2, 3)), Variant(Vector3i(4, 0, -4)),
		Variant(Transform2D()), Variant(Transform2D(0.5f, Vector2(1, 1))),
		Variant(Vector4(1, 2, 3, 4)), Variant(Vector4i(4, 3, 2, 1)), Variant(Vector4i()),
		Variant(Plane(Vector3(0, 1, 0), 1)), Variant(Plane()),
		Variant(Quaternion()), Variant(Quaternion(0.1f, 0.2f, 0.3f, 0.9f)),
		Variant(AABB(Vector3(1, 1, 1), Vector3(2, 2, 2))),
		Variant(Basis()), Variant(Basis(Vector3(0, 1, 0), 1.0f)), Variant(Basis(Vector3(), Vector3(), Vector3())),
		Variant(Transform3D()), Variant(Transform3D(Basis(Vector3(1, 0, 0), 0.3f), Vector3(1, 2, 3))),
		Variant(Projection()),
		Variant(Color(1, 0, 0)), Variant(Color(0, 0, 0, 1)),
		Variant(StringName()), Variant(StringName("a")),
		Variant(NodePath("x/y")), Variant(NodePath()),
		Variant(RID::from_uint64(1)), Variant(RID()),
		Variant(p_live), Variant(static_cast<const Object *>(nullptr)),
		Variant(Callable()), Variant(Callable(p_live->get_instance_id(), StringName("m"))),
		Variant(Signal()), Variant(Signal(p_live->get_instance_id(), StringName("s"))),
		Variant(Dictionary()), Variant(dict),
		Variant(Array()), Variant(Array{ Variant(1), Variant("a"), Variant() }), Variant(typed_ints),
		Variant(packed<uint8_t>({ 0, 3 })), Variant(PackedByteArray()),
		Variant(packed<int32_t>({ 3, -1 })), Variant(packed<int64_t>({ 3 })),
		Variant(packed<float>({ 2.5f, NAN })), Variant(packed<double>({ 2.5 })), Variant(PackedFloat64Array()),
		Variant(packed<String>({ String("a") })), Variant(PackedStringArray()),
		Variant(packed<Vector2>({ Vector2(1, 2) })), Variant(PackedVector2Array()),
		Variant(packed<Vector3>({ Vector3(1, 2, 3), Vector3() })),
		Variant(packed<Color>({ Color(1, 0, 0) })),
		Variant(packed<Vector4>({ Vector4(1, 2, 3, 4) })),
	};
}

TEST_F(VariantOperatorTableTest, SweepTheThreeFormsAgreeOnEveryCell) {
	Object *live = memnew(Object);
	{
		// Validated formatting failures and typed containers refusing a needle report errors.
		ErrorCapture quiet;
		const std::vector<Variant> samples = sweep_samples(live);
		// One flag per possible cell in a flat array, indexed as (op x VARIANT_MAX + left) x
		// VARIANT_MAX + right. With 39 types, operator 0 with left 1 and right 2 lands at (0 x 39
		// + 1) x 39 + 2 = 41.
		std::vector<bool> cell_met(size_t(V::OP_MAX) * V::VARIANT_MAX * V::VARIANT_MAX, false);
		for (int op_index = 0; op_index < V::OP_MAX; op_index++) {
			const V::Operator op = V::Operator(op_index);
			for (const Variant &a : samples) {
				for (const Variant &b : samples) {
					const V::Type rt = Variant::get_operator_return_type(op, a.get_type(), b.get_type());
					// Unregistered pairs are left to the other tests. Unary operators are reached
					// through the NIL sample on the right.
					if (rt == V::NIL) {
						continue;
					}
					// Marked before the operator runs, so a cell counts as met even if the pair
					// ends in one of the failures below.
					cell_met[(size_t(op) * V::VARIANT_MAX + a.get_type()) * V::VARIANT_MAX + b.get_type()] = true;
					const std::string what = describe(a) + " " + Variant::get_operator_name(op).utf8().get_data() + " " + describe(b);
					const ThreeForms forms = run_three_forms(op, a, b);
					if (!forms.valid) {
						// The failures: a zero divisor, a formatting error.
						ASSERT_EQ(forms.by_evaluate.get_type(), V::STRING) << what;
						continue;
					}
					// The evaluate result, once its type is confirmed, is the reference for the
					// other two forms and for every aliased run below.
					EXPECT_EQ(forms.by_evaluate.get_type(), rt) << what;
					EXPECT_TRUE(same_value(forms.by_validated, forms.by_evaluate)) << what << ": validated " << describe(forms.by_validated) << ", evaluate " << describe(forms.by_evaluate);
					EXPECT_TRUE(same_value(forms.by_pointer, forms.by_evaluate)) << what << ": pointer " << describe(forms.by_pointer) << ", evaluate " << describe(forms.by_evaluate);

					// The result is one of the operands (evaluate form: any cell; the other forms when
					// the operand has the result type).
					Variant left_alias = a;
					bool valid = false;
					Variant::evaluate(op, left_alias, b, left_alias, valid);
					EXPECT_TRUE(valid) << what;
					EXPECT_TRUE(same_value(left_alias, forms.by_evaluate)) << what << " (result is the left operand)";
					// A NIL right operand is skipped, which leaves out the unary operators.
					if (b.get_type() != V::NIL) {
						Variant right_alias = b;
						Variant::evaluate(op, a, right_alias, right_alias, valid);
						EXPECT_TRUE(same_value(right_alias, forms.by_evaluate)) << what << " (result is the right operand)";
					}
					// Evaluate may change the type of its result variant, as when an int operand
					// is overwritten by a bool comparison. The other two forms are tried only
					// where the operand already has the result type: Vector2 x float qualifies,
					// Vector2i / float does not.
					if (a.get_type() == rt && a.get_type() != V::OBJECT) {
						Variant validated_alias = a.duplicate(); // own storage: the sample stays unchanged
						Variant::get_validated_operator_evaluator(op, a.get_type(), b.get_type())(&validated_alias, &b, &validated_alias);
						EXPECT_TRUE(same_value(validated_alias, forms.by_evaluate)) << what << " (validated, result is the left operand)";
						// A second fresh copy is needed because validated_alias now holds a result
						// instead of the operand.
						Variant pointer_alias = a.duplicate();
						Object *slot_a = nullptr;
						Object *slot_b = nullptr;
						// The address is taken once and passed as both left operand and result, so
						// the two are the same storage. Each operand has its own Object slot,
						// which stays alive through the call.
						void *left_value = payload_ptr(pointer_alias, &slot_a);
						Variant::get_ptr_operator_evaluator(op, a.get_type(), b.get_type())(left_value, payload_ptr(b, &slot_b), left_value);
						EXPECT_TRUE(same_value(pointer_alias, forms.by_evaluate)) << what << " (pointer, result is the left operand)";
					}
				}
			}
		}
		// Every registered cell met at least one sample pair.
		for (int op = 0; op < V::OP_MAX; op++) {
			// Guards the samples rather than the operators: a newly registered cell whose operand
			// types have no sample would otherwise be skipped by the sweep without notice.
			for (int a = 0; a < V::VARIANT_MAX; a++) {
				for (int b = 0; b < V::VARIANT_MAX; b++) {
					if (Variant::get_operator_return_type(V::Operator(op), V::Type(a), V::Type(b)) != V::NIL) {
						EXPECT_TRUE(cell_met[(size_t(op) * V::VARIANT_MAX + a) * V::VARIANT_MAX + b]) << "op " << op << " " << a << " x " << b;
					}
				}
			}
		}
	}
	// The object is freed after the inner block, once the samples that refer to it are gone, and
	// before the test ends so that it does not remain as a leaked object.
	memdelete(live);
}

} // namespace
