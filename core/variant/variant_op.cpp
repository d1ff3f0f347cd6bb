// The operator tables: four parallel tables of 25 operators × 39 left types × 39 right types,
// filled once at start-up, and the dispatch and look-up entry points that read them. The
// registration lists every cell that has an operation; all other cells stay empty.
#include "core/variant/variant_op.h"

#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"

namespace {

// Cleared memory from program start: every cell empty until registration.
Variant::Type operator_return_types[Variant::OP_MAX][Variant::VARIANT_MAX][Variant::VARIANT_MAX];
VariantEvaluatorFunction operator_evaluators[Variant::OP_MAX][Variant::VARIANT_MAX][Variant::VARIANT_MAX];
Variant::ValidatedOperatorEvaluator validated_operator_evaluators[Variant::OP_MAX][Variant::VARIANT_MAX][Variant::VARIANT_MAX];
Variant::PTROperatorEvaluator ptr_operator_evaluators[Variant::OP_MAX][Variant::VARIANT_MAX][Variant::VARIANT_MAX];

const char *const operator_names[Variant::OP_MAX] = {
	"==",
	"!=",
	"<",
	"<=",
	">",
	">=",
	"+",
	"-",
	"*",
	"/",
	"unary-",
	"unary+",
	"%",
	"**",
	"<<",
	">>",
	"&",
	"|",
	"^",
	"~",
	"and",
	"or",
	"xor",
	"not",
	"in",
};

// Writes one cell from an evaluator kind. A cell is registered at most once.
template <typename Kind>
void register_operator_entry(Variant::Operator p_op, Variant::Type p_type_a, Variant::Type p_type_b) {
	CHECK_FAIL_MSG(operator_evaluators[p_op][p_type_a][p_type_b] != nullptr, "An operator cell is registered twice.");
	operator_return_types[p_op][p_type_a][p_type_b] = Kind::get_return_type();
	operator_evaluators[p_op][p_type_a][p_type_b] = Kind::evaluate;
	validated_operator_evaluators[p_op][p_type_a][p_type_b] = Kind::validated_evaluate;
	ptr_operator_evaluators[p_op][p_type_a][p_type_b] = Kind::ptr_evaluate;
}

// A comparison of two native operand types; the cell's types follow from them.
template <typename Cmp, typename A, typename B>
void register_compare(Variant::Operator p_op) {
	register_operator_entry<OperatorEvaluatorCompare<Cmp, A, B>>(p_op, VariantPayload<A>::TYPE, VariantPayload<B>::TYPE);
}

// Registers Cmp for each of the given same-type operand types.
template <typename Cmp, typename... Types>
void register_compare_same(Variant::Operator p_op) {
	(register_compare<Cmp, Types, Types>(p_op), ...);
}

// ---- Comparisons that need the containers.

// Container equality (NEGATE gives !=): the same body, or equal contents compared deeply
// (arrays element by element, dictionaries key by key).
template <typename Container, bool NEGATE>
struct ContainerCompareEqual {
	static ZN_INLINE bool compare(const Container &p_a, const Container &p_b) { return p_a.recursive_equal(p_b, 0) != NEGATE; }
};

// Array ordering: lexicographic by Variant::operator<, then the shorter array first. Elements that
// are neither less nor greater (no ordering for their type) count as tied.
static bool array_less(const Array &p_a, const Array &p_b) {
	const int size_a = p_a.size();
	const int size_b = p_b.size();
	const int n = size_a < size_b ? size_a : size_b;
	for (int i = 0; i < n; i++) {
		const Variant &a = p_a.get(i);
		const Variant &b = p_b.get(i);
		if (a < b) {
			return true;
		}
		if (b < a) {
			return false;
		}
	}
	return size_a < size_b;
}

struct ArrayCompareLess {
	static ZN_INLINE bool compare(const Array &p_a, const Array &p_b) { return array_less(p_a, p_b); }
};
struct ArrayCompareLessEqual {
	static ZN_INLINE bool compare(const Array &p_a, const Array &p_b) { return !array_less(p_b, p_a); }
};
struct ArrayCompareGreater {
	static ZN_INLINE bool compare(const Array &p_a, const Array &p_b) { return array_less(p_b, p_a); }
};
struct ArrayCompareGreaterEqual {
	static ZN_INLINE bool compare(const Array &p_a, const Array &p_b) { return !array_less(p_a, p_b); }
};

// The equality (and its negation) of every type with itself that has a plain == on its native
// value, and the mixed number and string pairs.
template <typename Cmp>
void register_equality_cells(Variant::Operator p_op) {
	register_compare_same<Cmp, bool, int64_t, double, String, Vector2, Vector2i, Rect2, Rect2i, Vector3, Vector3i,
			::Transform2D, Vector4, Vector4i, Plane, Quaternion, ::AABB, ::Basis, ::Transform3D, ::Projection, Color,
			StringName, NodePath, ::RID, Callable, Signal>(p_op);
	register_compare<Cmp, int64_t, double>(p_op);
	register_compare<Cmp, double, int64_t>(p_op);
	register_compare<Cmp, String, StringName>(p_op);
	register_compare<Cmp, StringName, String>(p_op);
}

template <bool NEGATE>
void register_packed_equality_cells(Variant::Operator p_op) {
	typedef OperatorComparePackedEqual<PackedArrayCompareBytes, NEGATE> Bytes;
	typedef OperatorComparePackedEqual<PackedArrayCompareElements, NEGATE> Elements;
	register_compare_same<Bytes, PackedByteArray, PackedInt32Array, PackedInt64Array, PackedFloat32Array, PackedFloat64Array>(p_op);
	register_compare_same<Elements, PackedStringArray, PackedVector2Array, PackedVector3Array, PackedColorArray, PackedVector4Array>(p_op);
}

// The pairs of <, >, <= and >=; bool takes part only in the strict ones.
template <typename Cmp, typename ArrayCmp>
void register_ordering_cells(Variant::Operator p_op) {
	register_compare_same<Cmp, int64_t, double, String, Vector2, Vector2i, Vector3, Vector3i, Vector4, Vector4i, StringName, ::RID>(p_op);
	register_compare<Cmp, int64_t, double>(p_op);
	register_compare<Cmp, double, int64_t>(p_op);
	register_compare<ArrayCmp, Array, Array>(p_op);
}

} // namespace

void Variant::register_operator_tables() {
	for (int op = 0; op < OP_MAX; op++) {
		for (int a = 0; a < VARIANT_MAX; a++) {
			for (int b = 0; b < VARIANT_MAX; b++) {
				operator_return_types[op][a][b] = NIL;
				operator_evaluators[op][a][b] = nullptr;
				validated_operator_evaluators[op][a][b] = nullptr;
				ptr_operator_evaluators[op][a][b] = nullptr;
			}
		}
	}

	// ---- Equality with Nil on one side: constants, and the null test for objects.
	register_operator_entry<OperatorEvaluatorAlwaysTrue>(OP_EQUAL, NIL, NIL);
	register_operator_entry<OperatorEvaluatorAlwaysFalse>(OP_NOT_EQUAL, NIL, NIL);
	for (int t = NIL + 1; t < VARIANT_MAX; t++) {
		if (t == OBJECT) {
			continue;
		}
		const Type type = Type(t);
		register_operator_entry<OperatorEvaluatorAlwaysFalse>(OP_EQUAL, NIL, type);
		register_operator_entry<OperatorEvaluatorAlwaysFalse>(OP_EQUAL, type, NIL);
		register_operator_entry<OperatorEvaluatorAlwaysTrue>(OP_NOT_EQUAL, NIL, type);
		register_operator_entry<OperatorEvaluatorAlwaysTrue>(OP_NOT_EQUAL, type, NIL);
	}
	register_operator_entry<OperatorEvaluatorObjectNullTest<true, false>>(OP_EQUAL, OBJECT, NIL);
	register_operator_entry<OperatorEvaluatorObjectNullTest<false, false>>(OP_EQUAL, NIL, OBJECT);
	register_operator_entry<OperatorEvaluatorObjectNullTest<true, true>>(OP_NOT_EQUAL, OBJECT, NIL);
	register_operator_entry<OperatorEvaluatorObjectNullTest<false, true>>(OP_NOT_EQUAL, NIL, OBJECT);

	// ---- Equality of a type with itself, and the mixed pairs.
	register_equality_cells<OperatorCompareEqual>(OP_EQUAL);
	register_equality_cells<OperatorCompareNotEqual>(OP_NOT_EQUAL);
	register_operator_entry<OperatorEvaluatorObjectEqual<false>>(OP_EQUAL, OBJECT, OBJECT);
	register_operator_entry<OperatorEvaluatorObjectEqual<true>>(OP_NOT_EQUAL, OBJECT, OBJECT);
	register_compare<ContainerCompareEqual<Dictionary, false>, Dictionary, Dictionary>(OP_EQUAL);
	register_compare<ContainerCompareEqual<Dictionary, true>, Dictionary, Dictionary>(OP_NOT_EQUAL);
	register_compare<ContainerCompareEqual<Array, false>, Array, Array>(OP_EQUAL);
	register_compare<ContainerCompareEqual<Array, true>, Array, Array>(OP_NOT_EQUAL);
	register_packed_equality_cells<false>(OP_EQUAL);
	register_packed_equality_cells<true>(OP_NOT_EQUAL);

	// ---- Ordering.
	register_compare<OperatorCompareLess, bool, bool>(OP_LESS);
	register_compare<OperatorCompareGreater, bool, bool>(OP_GREATER);
	register_ordering_cells<OperatorCompareLess, ArrayCompareLess>(OP_LESS);
	register_ordering_cells<OperatorCompareLessEqual, ArrayCompareLessEqual>(OP_LESS_EQUAL);
	register_ordering_cells<OperatorCompareGreater, ArrayCompareGreater>(OP_GREATER);
	register_ordering_cells<OperatorCompareGreaterEqual, ArrayCompareGreaterEqual>(OP_GREATER_EQUAL);
}

String Variant::get_operator_name(Operator p_operator) {
	const uint32_t p_op = uint32_t(p_operator);
	CHECK_UNSIGNED_INDEX_V(p_op, OP_MAX, String());
	return String(operator_names[p_op]);
}

void Variant::evaluate(const Operator &p_operator, const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
	const uint32_t p_op = uint32_t(p_operator);
	CHECK_UNSIGNED_INDEX(p_op, Variant::OP_MAX);
	const uint32_t type_a = uint32_t(p_a.type);
	CHECK_UNSIGNED_INDEX(type_a, Variant::VARIANT_MAX);
	const uint32_t type_b = uint32_t(p_b.type);
	CHECK_UNSIGNED_INDEX(type_b, Variant::VARIANT_MAX);

	const VariantEvaluatorFunction evaluator = operator_evaluators[p_op][type_a][type_b];
	if (evaluator) {
		evaluator(p_a, p_b, &r_ret, r_valid);
		return;
	}
	r_valid = false;
	r_ret = Variant();
}

Variant::Type Variant::get_operator_return_type(Operator p_op, Type p_a, Type p_b) {
	const uint32_t p_operator = uint32_t(p_op);
	CHECK_UNSIGNED_INDEX_V(p_operator, Variant::OP_MAX, NIL);
	const uint32_t p_type_a = uint32_t(p_a);
	CHECK_UNSIGNED_INDEX_V(p_type_a, Variant::VARIANT_MAX, NIL);
	const uint32_t p_type_b = uint32_t(p_b);
	CHECK_UNSIGNED_INDEX_V(p_type_b, Variant::VARIANT_MAX, NIL);
	return operator_return_types[p_operator][p_type_a][p_type_b];
}

Variant::ValidatedOperatorEvaluator Variant::get_validated_operator_evaluator(Operator p_op, Type p_a, Type p_b) {
	const uint32_t p_operator = uint32_t(p_op);
	CHECK_UNSIGNED_INDEX_V(p_operator, Variant::OP_MAX, nullptr);
	const uint32_t p_type_a = uint32_t(p_a);
	CHECK_UNSIGNED_INDEX_V(p_type_a, Variant::VARIANT_MAX, nullptr);
	const uint32_t p_type_b = uint32_t(p_b);
	CHECK_UNSIGNED_INDEX_V(p_type_b, Variant::VARIANT_MAX, nullptr);
	return validated_operator_evaluators[p_operator][p_type_a][p_type_b];
}

Variant::PTROperatorEvaluator Variant::get_ptr_operator_evaluator(Operator p_op, Type p_a, Type p_b) {
	const uint32_t p_operator = uint32_t(p_op);
	CHECK_UNSIGNED_INDEX_V(p_operator, Variant::OP_MAX, nullptr);
	const uint32_t p_type_a = uint32_t(p_a);
	CHECK_UNSIGNED_INDEX_V(p_type_a, Variant::VARIANT_MAX, nullptr);
	const uint32_t p_type_b = uint32_t(p_b);
	CHECK_UNSIGNED_INDEX_V(p_type_b, Variant::VARIANT_MAX, nullptr);
	return ptr_operator_evaluators[p_operator][p_type_a][p_type_b];
}

// ---- Comparison of whole Variants.

bool Variant::operator==(const Variant &p_variant) const {
	// Key equality: never true across types, NaN equal to NaN.
	return hash_compare(p_variant);
}

bool Variant::operator!=(const Variant &p_variant) const {
	return !hash_compare(p_variant);
}

bool Variant::operator<(const Variant &p_variant) const {
	if (type != p_variant.type) {
		return type < p_variant.type;
	}
	bool valid = true;
	Variant result;
	evaluate(OP_LESS, *this, p_variant, result, valid);
	return result.booleanize();
}
