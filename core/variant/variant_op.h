// Operator evaluator kinds: each kind is one operation on fixed operand types, offered in the
// three calling forms the operator tables hold (evaluate with a validity flag, validated on typed
// Variants, pointer on bare values) together with its result type.
#pragma once

#include "core/variant/variant_internal.h"

#include <cstring>

class Object;

// The evaluate form of a table cell: operands are of the cell's types; the result is re-typed
// when needed and the flag set.
typedef void (*VariantEvaluatorFunction)(const Variant &p_left, const Variant &p_right, Variant *r_ret, bool &r_valid);

// Writes a bool result in the evaluate form: the value is computed before the result is touched,
// so a result that is also an operand is read first.
static ZN_INLINE void operator_set_bool_result(Variant *r_ret, bool p_value) {
	VariantInternalAccess::retype(r_ret, Variant::BOOL);
	*VariantPayload<bool>::ptrw(r_ret) = p_value;
}

// ---- Comparison predicates over native values.

struct OperatorCompareEqual {
	template <typename A, typename B>
	static ZN_INLINE bool compare(const A &p_a, const B &p_b) { return p_a == p_b; }
};
struct OperatorCompareNotEqual {
	// The exact negation of equality, NaN included.
	template <typename A, typename B>
	static ZN_INLINE bool compare(const A &p_a, const B &p_b) { return !(p_a == p_b); }
};
struct OperatorCompareLess {
	template <typename A, typename B>
	static ZN_INLINE bool compare(const A &p_a, const B &p_b) { return p_a < p_b; }
};
// Names order by interned entry and have only <; the other orderings follow from it.
struct OperatorCompareLessEqual {
	template <typename A, typename B>
	static ZN_INLINE bool compare(const A &p_a, const B &p_b) { return p_a <= p_b; }
	static ZN_INLINE bool compare(const StringName &p_a, const StringName &p_b) { return !(p_b < p_a); }
};
struct OperatorCompareGreater {
	template <typename A, typename B>
	static ZN_INLINE bool compare(const A &p_a, const B &p_b) { return p_a > p_b; }
	static ZN_INLINE bool compare(const StringName &p_a, const StringName &p_b) { return p_b < p_a; }
};
struct OperatorCompareGreaterEqual {
	template <typename A, typename B>
	static ZN_INLINE bool compare(const A &p_a, const B &p_b) { return p_a >= p_b; }
	static ZN_INLINE bool compare(const StringName &p_a, const StringName &p_b) { return !(p_a < p_b); }
};

// A comparison of a value of type A with a value of type B through the predicate Cmp.
template <typename Cmp, typename A, typename B>
class OperatorEvaluatorCompare {
public:
	static void evaluate(const Variant &p_left, const Variant &p_right, Variant *r_ret, bool &r_valid) {
		const bool value = Cmp::compare(VariantPayload<A>::get(&p_left), VariantPayload<B>::get(&p_right));
		operator_set_bool_result(r_ret, value);
		r_valid = true;
	}
	static void validated_evaluate(const Variant *p_left, const Variant *p_right, Variant *r_ret) {
		*VariantPayload<bool>::ptrw(r_ret) = Cmp::compare(VariantPayload<A>::get(p_left), VariantPayload<B>::get(p_right));
	}
	static void ptr_evaluate(const void *p_left, const void *p_right, void *r_ret) {
		*static_cast<bool *>(r_ret) = Cmp::compare(*static_cast<const A *>(p_left), *static_cast<const B *>(p_right));
	}
	static Variant::Type get_return_type() { return Variant::BOOL; }
};

// ---- Constants: the answers of the equality cells with Nil on one side (and of some logical
// cells). The operands are never read.

template <bool VALUE>
class OperatorEvaluatorConstant {
public:
	static void evaluate(const Variant &, const Variant &, Variant *r_ret, bool &r_valid) {
		operator_set_bool_result(r_ret, VALUE);
		r_valid = true;
	}
	static void validated_evaluate(const Variant *, const Variant *, Variant *r_ret) {
		*VariantPayload<bool>::ptrw(r_ret) = VALUE;
	}
	static void ptr_evaluate(const void *, const void *, void *r_ret) {
		*static_cast<bool *>(r_ret) = VALUE;
	}
	static Variant::Type get_return_type() { return Variant::BOOL; }
};

typedef OperatorEvaluatorConstant<false> OperatorEvaluatorAlwaysFalse;
typedef OperatorEvaluatorConstant<true> OperatorEvaluatorAlwaysTrue;

// ---- Objects. The evaluate and validated forms look the object up in ObjectDB, so a freed object
// counts as no object; the pointer form sees only the raw pointer (a null operand pointer is a
// null object).

static ZN_INLINE Object *operator_ptr_object(const void *p_operand) {
	return p_operand ? *static_cast<Object *const *>(p_operand) : nullptr;
}

// Object == Nil (left object) or Nil == Object (right object): true when there is no live object.
// With NEGATE, the != form: true when there is one.
template <bool OBJECT_ON_LEFT, bool NEGATE>
class OperatorEvaluatorObjectNullTest {
	static ZN_INLINE bool _answer(bool p_is_null) { return NEGATE ? !p_is_null : p_is_null; }

public:
	static void evaluate(const Variant &p_left, const Variant &p_right, Variant *r_ret, bool &r_valid) {
		const Variant &object = OBJECT_ON_LEFT ? p_left : p_right;
		operator_set_bool_result(r_ret, _answer(object.get_validated_object() == nullptr));
		r_valid = true;
	}
	static void validated_evaluate(const Variant *p_left, const Variant *p_right, Variant *r_ret) {
		const Variant *object = OBJECT_ON_LEFT ? p_left : p_right;
		*VariantPayload<bool>::ptrw(r_ret) = _answer(object->get_validated_object() == nullptr);
	}
	static void ptr_evaluate(const void *p_left, const void *p_right, void *r_ret) {
		*static_cast<bool *>(r_ret) = _answer(operator_ptr_object(OBJECT_ON_LEFT ? p_left : p_right) == nullptr);
	}
	static Variant::Type get_return_type() { return Variant::BOOL; }
};

// Object == Object: the same live object, or no live object on either side. NEGATE gives !=.
template <bool NEGATE>
class OperatorEvaluatorObjectEqual {
	static ZN_INLINE bool _answer(bool p_equal) { return NEGATE ? !p_equal : p_equal; }

public:
	static void evaluate(const Variant &p_left, const Variant &p_right, Variant *r_ret, bool &r_valid) {
		operator_set_bool_result(r_ret, _answer(p_left.get_validated_object() == p_right.get_validated_object()));
		r_valid = true;
	}
	static void validated_evaluate(const Variant *p_left, const Variant *p_right, Variant *r_ret) {
		*VariantPayload<bool>::ptrw(r_ret) = _answer(p_left->get_validated_object() == p_right->get_validated_object());
	}
	static void ptr_evaluate(const void *p_left, const void *p_right, void *r_ret) {
		*static_cast<bool *>(r_ret) = _answer(operator_ptr_object(p_left) == operator_ptr_object(p_right));
	}
	static Variant::Type get_return_type() { return Variant::BOOL; }
};

// ---- Packed arrays. The integer and float kinds are equal when their storage is the same bytes
// (so float arrays compare by bit pattern); the others element by element with the element's ==.

struct PackedArrayCompareBytes {
	template <typename T>
	static bool equal(const Vector<T> &p_a, const Vector<T> &p_b) {
		const int64_t size = p_a.size();
		if (size != p_b.size()) {
			return false;
		}
		return size == 0 || std::memcmp(p_a.ptr(), p_b.ptr(), size_t(size) * sizeof(T)) == 0;
	}
};

struct PackedArrayCompareElements {
	template <typename T>
	static bool equal(const Vector<T> &p_a, const Vector<T> &p_b) {
		const int64_t size = p_a.size();
		if (size != p_b.size()) {
			return false;
		}
		const T *a = p_a.ptr();
		const T *b = p_b.ptr();
		for (int64_t i = 0; i < size; i++) {
			if (!(a[i] == b[i])) {
				return false;
			}
		}
		return true;
	}
};

template <typename How, bool NEGATE>
struct OperatorComparePackedEqual {
	template <typename T>
	static ZN_INLINE bool compare(const Vector<T> &p_a, const Vector<T> &p_b) { return How::equal(p_a, p_b) != NEGATE; }
};
