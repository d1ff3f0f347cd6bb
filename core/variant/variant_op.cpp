// The operator tables: four parallel tables of 25 operators × 39 left types × 39 right types,
// filled once at start-up, and the dispatch and look-up entry points that read them. The
// registration lists every cell that has an operation; all other cells stay empty.
#include "core/variant/variant_op.h"

#include "core/object/object.h"
#include "core/variant/variant_op_kinds.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"

#include <tuple>
#include <utility>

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


// ---- Registration by rules: the native type of each type code, and loops over type sets.

// Index i is the native operand type of Variant type code i (void for Nil, Object * for Object).
typedef std::tuple<void, bool, int64_t, double, String, Vector2, Vector2i, Rect2, Rect2i, Vector3, Vector3i,
		::Transform2D, Vector4, Vector4i, Plane, Quaternion, ::AABB, ::Basis, ::Transform3D, ::Projection, Color,
		StringName, NodePath, ::RID, Object *, Callable, Signal, Dictionary, Array, PackedByteArray, PackedInt32Array,
		PackedInt64Array, PackedFloat32Array, PackedFloat64Array, PackedStringArray, PackedVector2Array,
		PackedVector3Array, PackedColorArray, PackedVector4Array>
		OperatorNativeTypes;
static_assert(std::tuple_size_v<OperatorNativeTypes> == Variant::VARIANT_MAX);

template <size_t I>
using OperatorNativeType = std::tuple_element_t<I, OperatorNativeTypes>;

template <typename T>
constexpr Variant::Type operator_type_of() {
	if constexpr (std::is_void_v<T>) {
		return Variant::NIL;
	} else {
		return VariantPayload<T>::TYPE;
	}
}

// Calls p_fn.template operator()<T>() for every native operand type T (all 39 types).
template <typename Fn, size_t... I>
void for_every_type(Fn &&p_fn, std::index_sequence<I...>) {
	(p_fn.template operator()<OperatorNativeType<I>>(), ...);
}
template <typename Fn>
void for_every_type(Fn &&p_fn) {
	for_every_type(std::forward<Fn>(p_fn), std::make_index_sequence<Variant::VARIANT_MAX>());
}

template <typename... Types>
struct OperatorTypeSet {
	template <typename Fn>
	static void each(Fn &&p_fn) {
		(p_fn.template operator()<Types>(), ...);
	}
};

typedef OperatorTypeSet<int64_t, double> NumberTypes;
typedef OperatorTypeSet<String, StringName> TextTypes;
typedef OperatorTypeSet<void, bool, int64_t, double, Object *> LogicalTypes;
typedef OperatorTypeSet<Vector2, Vector3, Vector4> FloatVectorTypes;
typedef OperatorTypeSet<Vector2i, Vector3i, Vector4i> IntVectorTypes;
typedef OperatorTypeSet<PackedByteArray, PackedInt32Array, PackedInt64Array, PackedFloat32Array, PackedFloat64Array,
		PackedStringArray, PackedVector2Array, PackedVector3Array, PackedColorArray, PackedVector4Array>
		PackedArrayTypes;
typedef OperatorTypeSet<PackedByteArray, PackedInt32Array, PackedInt64Array, PackedFloat32Array, PackedFloat64Array> NumericPackedArrayTypes;

// A cell computed by Op on (A, B) with result R.
template <typename Op, typename R, typename A, typename B>
void register_compute(Variant::Operator p_op) {
	register_operator_entry<OperatorEvaluatorCompute<Op, R, A, B>>(p_op, operator_type_of<A>(), operator_type_of<B>());
}
// A cell whose result type is what Op gives for (A, B).
template <typename Op, typename A, typename B>
void register_op(Variant::Operator p_op) {
	typedef std::remove_cvref_t<decltype(Op::apply(std::declval<const A &>(), std::declval<const B &>()))> R;
	register_compute<Op, R, A, B>(p_op);
}
template <typename Op, typename A>
void register_unary(Variant::Operator p_op) {
	typedef std::remove_cvref_t<decltype(Op::apply(std::declval<const A &>()))> R;
	register_compute<Op, R, A, void>(p_op);
}
template <typename Op, typename Failure, typename A, typename B>
void register_division(Variant::Operator p_op) {
	typedef std::remove_cvref_t<decltype(Op::apply(std::declval<const A &>(), std::declval<const B &>()))> R;
	register_operator_entry<OperatorEvaluatorDivision<Op, Failure, R, A, B>>(p_op, operator_type_of<A>(), operator_type_of<B>());
}
template <typename Kind, typename A, typename B>
void register_kind(Variant::Operator p_op) {
	register_operator_entry<Kind>(p_op, operator_type_of<A>(), operator_type_of<B>());
}

// The four number pairs (int and float on either side) of an operator.
template <typename Op>
void register_number_pairs(Variant::Operator p_op) {
	NumberTypes::each([&]<typename A>() {
		NumberTypes::each([&]<typename B>() { register_op<Op, A, B>(p_op); });
	});
}

void register_arithmetic_cells() {
	// + : numbers, texts (always a String), same-type vectors, colours, quaternions, arrays.
	register_number_pairs<OperatorAdd>(Variant::OP_ADD);
	TextTypes::each([]<typename A>() {
		TextTypes::each([]<typename B>() { register_op<OperatorAdd, A, B>(Variant::OP_ADD); });
	});
	OperatorTypeSet<Vector2, Vector2i, Vector3, Vector3i, Vector4, Vector4i, Quaternion, Color, Array>::each([]<typename T>() {
		register_op<OperatorAdd, T, T>(Variant::OP_ADD);
	});
	PackedArrayTypes::each([]<typename T>() { register_op<OperatorAdd, T, T>(Variant::OP_ADD); });

	// - : numbers, same-type vectors, colours, quaternions.
	register_number_pairs<OperatorSubtract>(Variant::OP_SUBTRACT);
	OperatorTypeSet<Vector2, Vector2i, Vector3, Vector3i, Vector4, Vector4i, Quaternion, Color>::each([]<typename T>() {
		register_op<OperatorSubtract, T, T>(Variant::OP_SUBTRACT);
	});

	// * : numbers; vectors and colours component-wise and with numbers on either side;
	// quaternions with numbers on either side; maps scaled on the right; the map products.
	register_number_pairs<OperatorMultiply>(Variant::OP_MULTIPLY);
	OperatorTypeSet<Vector2, Vector2i, Vector3, Vector3i, Vector4, Vector4i, Color>::each([]<typename T>() {
		register_op<OperatorMultiply, T, T>(Variant::OP_MULTIPLY);
	});
	OperatorTypeSet<Vector2, Vector2i, Vector3, Vector3i, Vector4, Vector4i, Color, Quaternion>::each([]<typename T>() {
		NumberTypes::each([]<typename N>() {
			register_op<OperatorMultiply, T, N>(Variant::OP_MULTIPLY);
			register_op<OperatorMultiply, N, T>(Variant::OP_MULTIPLY);
		});
	});
	OperatorTypeSet<::Basis, ::Transform2D, ::Transform3D>::each([]<typename T>() {
		NumberTypes::each([]<typename N>() {
			register_op<OperatorMultiply, T, N>(Variant::OP_MULTIPLY);
			register_op<OperatorDivide, T, N>(Variant::OP_DIVIDE);
		});
		register_op<OperatorMultiply, T, T>(Variant::OP_MULTIPLY);
	});
	register_op<OperatorMultiply, ::Projection, ::Projection>(Variant::OP_MULTIPLY);
	register_op<OperatorMultiply, Quaternion, Quaternion>(Variant::OP_MULTIPLY);
	// A map applied to a value, and a value times a map (the inverse map).
	auto both_sides = []<typename Map, typename Value>() {
		register_op<OperatorMultiply, Map, Value>(Variant::OP_MULTIPLY);
		register_op<OperatorMultiply, Value, Map>(Variant::OP_MULTIPLY);
	};
	OperatorTypeSet<Vector2, Rect2, PackedVector2Array>::each([&]<typename V>() { both_sides.template operator()<::Transform2D, V>(); });
	OperatorTypeSet<Vector3, Plane, ::AABB, PackedVector3Array>::each([&]<typename V>() { both_sides.template operator()<::Transform3D, V>(); });
	both_sides.template operator()<::Basis, Vector3>();
	both_sides.template operator()<Quaternion, Vector3>();
	both_sides.template operator()<::Projection, Vector4>();

	// / : numbers (int / int refuses 0); float vectors and colours by the same type or a number;
	// integer vectors by the same type or an int (refusing zeros) or a float; quaternions by a
	// number.
	register_division<OperatorDivide, OperatorDivisionFailure, int64_t, int64_t>(Variant::OP_DIVIDE);
	register_op<OperatorDivide, int64_t, double>(Variant::OP_DIVIDE);
	register_op<OperatorDivide, double, int64_t>(Variant::OP_DIVIDE);
	register_op<OperatorDivide, double, double>(Variant::OP_DIVIDE);
	OperatorTypeSet<Vector2, Vector3, Vector4, Color>::each([]<typename T>() {
		register_op<OperatorDivide, T, T>(Variant::OP_DIVIDE);
		NumberTypes::each([]<typename N>() { register_op<OperatorDivide, T, N>(Variant::OP_DIVIDE); });
	});
	NumberTypes::each([]<typename N>() { register_op<OperatorDivide, Quaternion, N>(Variant::OP_DIVIDE); });
	IntVectorTypes::each([]<typename T>() {
		register_division<OperatorDivide, OperatorDivisionFailure, T, T>(Variant::OP_DIVIDE);
		register_division<OperatorDivide, OperatorDivisionFailure, T, int64_t>(Variant::OP_DIVIDE);
		register_division<OperatorDivide, OperatorDivisionFailure, T, double>(Variant::OP_DIVIDE);
	});

	// unary- and unary+.
	OperatorTypeSet<int64_t, double, Vector2, Vector2i, Vector3, Vector3i, Vector4, Vector4i, Plane, Quaternion, Color>::each([]<typename T>() {
		register_unary<OperatorNegate, T>(Variant::OP_NEGATE);
		register_unary<OperatorPositive, T>(Variant::OP_POSITIVE);
	});

	// % on integers (refusing 0), ** on numbers.
	register_division<OperatorModule, OperatorModuloFailure, int64_t, int64_t>(Variant::OP_MODULE);
	IntVectorTypes::each([]<typename T>() {
		register_division<OperatorModule, OperatorModuloFailure, T, T>(Variant::OP_MODULE);
		register_division<OperatorModule, OperatorModuloFailure, T, int64_t>(Variant::OP_MODULE);
	});
	register_number_pairs<OperatorPower>(Variant::OP_POWER);
}

void register_bitwise_and_logical_cells() {
	register_op<OperatorShiftLeft, int64_t, int64_t>(Variant::OP_SHIFT_LEFT);
	register_op<OperatorShiftRight, int64_t, int64_t>(Variant::OP_SHIFT_RIGHT);
	register_op<OperatorBitAnd, int64_t, int64_t>(Variant::OP_BIT_AND);
	register_op<OperatorBitOr, int64_t, int64_t>(Variant::OP_BIT_OR);
	register_op<OperatorBitXor, int64_t, int64_t>(Variant::OP_BIT_XOR);
	register_unary<OperatorBitNegate, int64_t>(Variant::OP_BIT_NEGATE);

	// and / or / xor over the logical types; Nil or Nil is the constant false, Nil and / xor Nil
	// have no cell.
	LogicalTypes::each([]<typename A>() {
		LogicalTypes::each([]<typename B>() {
			if constexpr (std::is_void_v<A> && std::is_void_v<B>) {
				register_kind<OperatorEvaluatorAlwaysFalse, void, void>(Variant::OP_OR);
			} else {
				register_kind<OperatorEvaluatorLogic<OperatorLogicAnd, A, B>, A, B>(Variant::OP_AND);
				register_kind<OperatorEvaluatorLogic<OperatorLogicOr, A, B>, A, B>(Variant::OP_OR);
				register_kind<OperatorEvaluatorLogic<OperatorLogicXor, A, B>, A, B>(Variant::OP_XOR);
			}
		});
	});

	// not of every type; Nil is the constant true.
	for_every_type([]<typename T>() {
		if constexpr (std::is_void_v<T>) {
			register_kind<OperatorEvaluatorAlwaysTrue, void, void>(Variant::OP_NOT);
		} else {
			register_kind<OperatorEvaluatorNot<T>, T, void>(Variant::OP_NOT);
		}
	});
}

void register_containment_and_format_cells() {
	// in: every type in Array and Dictionary.
	for_every_type([]<typename T>() {
		register_kind<OperatorEvaluatorInContainer<OperatorContainerArray, T, Array>, T, Array>(Variant::OP_IN);
		register_kind<OperatorEvaluatorInContainer<OperatorContainerDictionary, T, Dictionary>, T, Dictionary>(Variant::OP_IN);
	});
	// Numbers in the numeric packed arrays.
	NumberTypes::each([]<typename N>() {
		NumericPackedArrayTypes::each([]<typename P>() { register_op<OperatorIn, N, P>(Variant::OP_IN); });
	});
	// Texts in texts and in PackedStringArray; a name in an Object.
	TextTypes::each([]<typename A>() {
		TextTypes::each([]<typename B>() { register_op<OperatorIn, A, B>(Variant::OP_IN); });
		register_op<OperatorIn, A, PackedStringArray>(Variant::OP_IN);
	});
	register_kind<OperatorEvaluatorObjectHasPropertyString, String, Object *>(Variant::OP_IN);
	register_kind<OperatorEvaluatorObjectHasPropertyStringName, StringName, Object *>(Variant::OP_IN);
	// Vectors and colours in their packed arrays.
	register_op<OperatorIn, Vector2, PackedVector2Array>(Variant::OP_IN);
	register_op<OperatorIn, Vector3, PackedVector3Array>(Variant::OP_IN);
	register_op<OperatorIn, Vector4, PackedVector4Array>(Variant::OP_IN);
	register_op<OperatorIn, Color, PackedColorArray>(Variant::OP_IN);

	// %: a String or StringName format with every type on the right.
	TextTypes::each([]<typename L>() {
		for_every_type([]<typename T>() { register_kind<OperatorEvaluatorStringFormat<L, T>, L, T>(Variant::OP_MODULE); });
	});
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

	register_arithmetic_cells();
	register_bitwise_and_logical_cells();
	register_containment_and_format_cells();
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
