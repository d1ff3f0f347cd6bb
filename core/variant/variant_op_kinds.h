// Evaluator kinds of the arithmetic, bitwise, logical, containment and formatting operators. Each
// kind computes its value in one function shared by its three calling forms (evaluate,
// validated, pointer); the forms differ only in how they read the operands and store the result.
#pragma once

#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_op.h"
#include "core/variant/variant_op_math.h"

#include <concepts>
#include <string>
#include <type_traits>

// ---- Operand classes.

template <typename T>
concept OperatorFloatVector = std::same_as<T, Vector2> || std::same_as<T, Vector3> || std::same_as<T, Vector4> || std::same_as<T, Color> || std::same_as<T, Quaternion>;
// These stay apart from the float vectors because they divide through dedicated helpers, take an
// int operand narrowed to 32 bits, and turn into a float vector when the other operand is a float.
template <typename T>
concept OperatorIntVector = std::same_as<T, Vector2i> || std::same_as<T, Vector3i> || std::same_as<T, Vector4i>;
// Lets one template cover the four String and StringName pairings, with operator_text bringing
// both sides to String.
template <typename T>
concept OperatorText = std::same_as<T, String> || std::same_as<T, StringName>;

// True only for Vector<E>. operator_store uses it to pick between a new holder and retyping the
// old result.
template <typename T>
struct OperatorIsPacked : std::false_type {};
template <typename E>
struct OperatorIsPacked<Vector<E>> : std::true_type {};

// The text of a String or StringName (a null name gives the empty text).
static ZN_INLINE const String &operator_text(const String &p_text) { return p_text; }
// Returns by value, while the String overload returns a reference to its operand. Callers that
// need the text beyond one expression therefore copy it into a String of their own.
static ZN_INLINE String operator_text(const StringName &p_name) { return p_name.is_empty() ? String() : String(p_name); }

// Evaluate form: makes the result hold R and stores the value. Packed results always get a new
// holder, since the old one may be shared with other Variants.
template <typename R>
static ZN_INLINE void operator_store(Variant *r_ret, R &&p_value) {
	// R is deduced as a reference when an lvalue is passed, so the qualifiers are stripped before
	// the type is looked up.
	typedef std::remove_cvref_t<R> T;
	if constexpr (OperatorIsPacked<T>::value) {
		VariantInternalAccess::initialize(r_ret, VariantPayload<T>::TYPE);
	} else {
		// The value must no longer depend on r_ret here: r_ret may be one of the operands, and
		// retyping can discard what it held. The evaluate forms meet this by computing into a
		// local first.
		VariantInternalAccess::retype(r_ret, VariantPayload<T>::TYPE);
	}
	*VariantPayload<T>::ptrw(r_ret) = std::forward<R>(p_value);
}

// ---- The operations, as overload sets over native operand types.

struct OperatorAdd {
	// Goes through the helper because overflow of a bare signed + is undefined in C++.
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return OperatorMath::int_add(p_a, p_b); }
	// The int side is converted to double first, so beyond 2^53 it can lose its last digits:
	// 9007199254740993 + 0.0 gives 9007199254740992.0.
	static ZN_INLINE double apply(int64_t p_a, double p_b) { return double(p_a) + p_b; }
	static ZN_INLINE double apply(double p_a, int64_t p_b) { return p_a + double(p_b); }
	static ZN_INLINE double apply(double p_a, double p_b) { return p_a + p_b; }
	template <typename V>
		requires(OperatorFloatVector<V> || OperatorIntVector<V>)
	static ZN_INLINE V apply(const V &p_a, const V &p_b) { return p_a + p_b; }
	// The result is a String even when both sides are StringNames.
	template <OperatorText A, OperatorText B>
	static ZN_INLINE String apply(const A &p_a, const B &p_b) { return operator_text(p_a) + operator_text(p_b); }

	// A new writable Array: typed like the left one when both share one typing.
	static Array apply(const Array &p_a, const Array &p_b) {
		// Filled as a separate array, so neither operand changes and adding an array to itself
		// works.
		Array result;
		// Two arrays with different typings, or a typed and an untyped one, give an untyped result
		// that can hold the elements of both.
		if (p_a.is_typed() && p_a.is_same_typed(p_b)) {
			result.set_typed(p_a.get_typed_builtin(), p_a.get_typed_class_name(), p_a.get_typed_script());
		}
		const int size_a = p_a.size();
		const int size_b = p_b.size();
		// If the resize fails, no element is copied and the result is returned as it stands.
		if (result.resize(size_a + size_b) != OK) {
			return result;
		}
		for (int i = 0; i < size_a; i++) {
			result[i] = p_a[i];
		}
		// The right elements follow the left ones: with sizes 2 and 3, the left fills indices 0
		// and 1 and the right fills 2 to 4.
		for (int i = 0; i < size_b; i++) {
			result[size_a + i] = p_b[i];
		}
		return result;
	}

	// Starts sharing the left storage; an empty right keeps it shared.
	template <typename E>
	static Vector<E> apply(const Vector<E> &p_a, const Vector<E> &p_b) {
		Vector<E> result = p_a;
		// Read before the result grows, and used as the loop bound below, so the count is that of
		// the original right operand.
		const int64_t size_b = p_b.size();
		if (size_b == 0) {
			return result;
		}
		const int64_t size_a = p_a.size();
		// A failed resize gives an empty array, not the left half alone, so a partial sum is never
		// returned.
		if (result.resize(size_a + size_b) != OK) {
			return Vector<E>();
		}
		// The write pointer is taken after the resize, which may move the storage. The left
		// elements are already in place through the copy, so just the right ones need writing.
		E *w = result.ptrw();
		const E *r = p_b.ptr();
		// For [1, 2] + [3], size_a is 2 and the single pass writes 3 at index 2.
		for (int64_t i = 0; i < size_b; i++) {
			w[size_a + i] = r[i];
		}
		return result;
	}
};

// No overload takes text, Array or packed operands: subtraction covers numbers and vectors only.
struct OperatorSubtract {
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return OperatorMath::int_sub(p_a, p_b); }
	static ZN_INLINE double apply(int64_t p_a, double p_b) { return double(p_a) - p_b; }
	static ZN_INLINE double apply(double p_a, int64_t p_b) { return p_a - double(p_b); }
	static ZN_INLINE double apply(double p_a, double p_b) { return p_a - p_b; }
	template <typename V>
		requires(OperatorFloatVector<V> || OperatorIntVector<V>)
	static ZN_INLINE V apply(const V &p_a, const V &p_b) { return p_a - p_b; }
};

// Applies a map to every element of a packed array of points, into a new array.
template <typename E, typename F>
static Vector<E> operator_map_points(const Vector<E> &p_points, F p_map) {
	Vector<E> result;
	const int64_t size = p_points.size();
	// An empty input returns before the resize and before either pointer is taken. A failed resize
	// returns without calling the map.
	if (size == 0 || result.resize(size) != OK) {
		return result;
	}
	E *w = result.ptrw();
	const E *r = p_points.ptr();
	// Element i of the result comes from element i of the input, so the order and number of points
	// are kept.
	for (int64_t i = 0; i < size; i++) {
		w[i] = p_map(r[i]);
	}
	return result;
}

// The operand types alone select the overload, and with it the result type. A number may stand on
// either side of a vector, but only on the right of a Basis, Transform2D or Transform3D.
struct OperatorMultiply {
	// As with addition, a bare signed product could overflow, which C++ leaves undefined, so the
	// helper does it.
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return OperatorMath::int_mul(p_a, p_b); }
	static ZN_INLINE double apply(int64_t p_a, double p_b) { return double(p_a) * p_b; }
	static ZN_INLINE double apply(double p_a, int64_t p_b) { return p_a * double(p_b); }
	static ZN_INLINE double apply(double p_a, double p_b) { return p_a * p_b; }

	// Component by component; Quaternion × Quaternion is the Hamilton product instead.
	template <typename V>
		requires((OperatorFloatVector<V> && !std::same_as<V, Quaternion>) || OperatorIntVector<V>)
	static ZN_INLINE V apply(const V &p_a, const V &p_b) { return p_a * p_b; }

	// A float vector, Color or Quaternion scaled by a number rounded to single precision.
	template <OperatorFloatVector V>
	static ZN_INLINE V apply(const V &p_a, int64_t p_b) { return p_a * float(p_b); }
	// A float holds 24 significant bits, so a factor of 16777217.0 scales by 16777216.0.
	template <OperatorFloatVector V>
	static ZN_INLINE V apply(const V &p_a, double p_b) { return p_a * float(p_b); }
	// Scaling by a number commutes, so the number-first forms reuse the vector-first product with
	// the operands swapped.
	template <OperatorFloatVector V>
	static ZN_INLINE V apply(int64_t p_a, const V &p_b) { return p_b * float(p_a); }
	template <OperatorFloatVector V>
	static ZN_INLINE V apply(double p_a, const V &p_b) { return p_b * float(p_a); }

	// An integer vector by an int narrowed to 32 bits (wrapping), or by a float into a float vector.
	template <OperatorIntVector V>
	static ZN_INLINE V apply(const V &p_a, int64_t p_b) { return p_a * OperatorMath::narrow_int(p_b); }
	// Only the low 32 bits of the number count: 4294967297 scales by 1.
	template <OperatorIntVector V>
	static ZN_INLINE V apply(int64_t p_a, const V &p_b) { return p_b * OperatorMath::narrow_int(p_a); }
	// The return type is deduced from to_float_vector, so the R given to the evaluator kind has to
	// be that float vector type. Vector2i(3, 5) * 0.5 gives (1.5, 2.5), with no rounding back to
	// integers.
	template <OperatorIntVector V>
	static ZN_INLINE auto apply(const V &p_a, double p_b) { return OperatorMath::to_float_vector(p_a) * float(p_b); }
	template <OperatorIntVector V>
	static ZN_INLINE auto apply(double p_a, const V &p_b) { return OperatorMath::to_float_vector(p_b) * float(p_a); }

	// Maps scaled by a number.
	static ZN_INLINE Basis apply(const Basis &p_a, int64_t p_b) { return OperatorMath::basis_scale(p_a, float(p_b)); }
	static ZN_INLINE Basis apply(const Basis &p_a, double p_b) { return OperatorMath::basis_scale(p_a, float(p_b)); }
	static ZN_INLINE Transform2D apply(const Transform2D &p_a, int64_t p_b) { return OperatorMath::transform2d_scale(p_a, float(p_b)); }
	static ZN_INLINE Transform2D apply(const Transform2D &p_a, double p_b) { return OperatorMath::transform2d_scale(p_a, float(p_b)); }
	static ZN_INLINE Transform3D apply(const Transform3D &p_a, int64_t p_b) { return OperatorMath::transform3d_scale(p_a, float(p_b)); }
	static ZN_INLINE Transform3D apply(const Transform3D &p_a, double p_b) { return OperatorMath::transform3d_scale(p_a, float(p_b)); }

	// Products of two maps.
	static ZN_INLINE Basis apply(const Basis &p_a, const Basis &p_b) { return OperatorMath::basis_mul(p_a, p_b); }
	// The operands are passed on in the order written. Products of maps do not commute, so
	// swapping them would change the result.
	static ZN_INLINE Transform2D apply(const Transform2D &p_a, const Transform2D &p_b) { return OperatorMath::transform2d_mul(p_a, p_b); }
	static ZN_INLINE Transform3D apply(const Transform3D &p_a, const Transform3D &p_b) { return OperatorMath::transform3d_mul(p_a, p_b); }
	static ZN_INLINE Projection apply(const Projection &p_a, const Projection &p_b) { return OperatorMath::projection_mul(p_a, p_b); }
	// Quaternion is left out of the component-wise template above, which leaves this as the one
	// overload for two quaternions.
	static ZN_INLINE Quaternion apply(const Quaternion &p_a, const Quaternion &p_b) { return OperatorMath::quaternion_mul(p_a, p_b); }

	// map * value applies the map; value * map its inverse.
	static ZN_INLINE Vector2 apply(const Transform2D &p_a, const Vector2 &p_b) { return OperatorMath::t2d_xform(p_a, p_b); }
	// The map is the right operand here, but the helpers take the map first, so the arguments are
	// swapped. The other value * map overloads do the same.
	static ZN_INLINE Vector2 apply(const Vector2 &p_a, const Transform2D &p_b) { return OperatorMath::t2d_xform_inv(p_b, p_a); }
	static ZN_INLINE Rect2 apply(const Transform2D &p_a, const Rect2 &p_b) { return OperatorMath::t2d_xform_rect(p_a, p_b); }
	static ZN_INLINE Rect2 apply(const Rect2 &p_a, const Transform2D &p_b) { return OperatorMath::t2d_xform_inv_rect(p_b, p_a); }
	// The lambda holds the map by reference, which is fine because operator_map_points calls it
	// only before returning.
	static Vector<Vector2> apply(const Transform2D &p_a, const Vector<Vector2> &p_b) {
		return operator_map_points(p_b, [&p_a](const Vector2 &p) { return OperatorMath::t2d_xform(p_a, p); });
	}
	static Vector<Vector2> apply(const Vector<Vector2> &p_a, const Transform2D &p_b) {
		return operator_map_points(p_a, [&p_b](const Vector2 &p) { return OperatorMath::t2d_xform_inv(p_b, p); });
	}
	static ZN_INLINE Vector3 apply(const Basis &p_a, const Vector3 &p_b) { return OperatorMath::basis_xform(p_a, p_b); }
	// This goes through the transposed basis, which equals the inverse only when the basis is
	// orthonormal. With a uniform scale of 2, a transpose multiplies by 2 where a true inverse
	// would halve.
	static ZN_INLINE Vector3 apply(const Vector3 &p_a, const Basis &p_b) { return OperatorMath::basis_xform_transposed(p_b, p_a); }
	static ZN_INLINE Vector3 apply(const Quaternion &p_a, const Vector3 &p_b) { return OperatorMath::quaternion_xform(p_a, p_b); }
	static ZN_INLINE Vector3 apply(const Vector3 &p_a, const Quaternion &p_b) { return OperatorMath::quaternion_xform_inv(p_b, p_a); }
	static ZN_INLINE Vector3 apply(const Transform3D &p_a, const Vector3 &p_b) { return OperatorMath::t3d_xform(p_a, p_b); }
	static ZN_INLINE Vector3 apply(const Vector3 &p_a, const Transform3D &p_b) { return OperatorMath::t3d_xform_inv(p_b, p_a); }
	static ZN_INLINE AABB apply(const Transform3D &p_a, const AABB &p_b) { return OperatorMath::t3d_xform_aabb(p_a, p_b); }
	static ZN_INLINE AABB apply(const AABB &p_a, const Transform3D &p_b) { return OperatorMath::t3d_xform_inv_aabb(p_b, p_a); }
	static ZN_INLINE Plane apply(const Transform3D &p_a, const Plane &p_b) { return OperatorMath::t3d_xform_plane(p_a, p_b); }
	static ZN_INLINE Plane apply(const Plane &p_a, const Transform3D &p_b) { return OperatorMath::t3d_xform_inv_plane(p_b, p_a); }
	static Vector<Vector3> apply(const Transform3D &p_a, const Vector<Vector3> &p_b) {
		return operator_map_points(p_b, [&p_a](const Vector3 &p) { return OperatorMath::t3d_xform(p_a, p); });
	}
	static Vector<Vector3> apply(const Vector<Vector3> &p_a, const Transform3D &p_b) {
		return operator_map_points(p_a, [&p_b](const Vector3 &p) { return OperatorMath::t3d_xform_inv(p_b, p); });
	}
	static ZN_INLINE Vector4 apply(const Projection &p_a, const Vector4 &p_b) { return OperatorMath::projection_xform(p_a, p_b); }
	static ZN_INLINE Vector4 apply(const Vector4 &p_a, const Projection &p_b) { return OperatorMath::projection_xform_inv(p_b, p_a); }
};

// Vectors and maps can only be the dividend: no overload divides a number by one of them.
struct OperatorDivide {
	// The validated and pointer forms of OperatorEvaluatorDivision get here without a zero test,
	// and a bare / by zero is undefined in C++. The helper therefore has to settle that case
	// itself.
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return OperatorMath::int_div(p_a, p_b); }
	// With a float on either side the division is done in double, so 7 / 2.0 gives 3.5 and not the
	// int quotient.
	static ZN_INLINE double apply(int64_t p_a, double p_b) { return double(p_a) / p_b; }
	static ZN_INLINE double apply(double p_a, int64_t p_b) { return p_a / double(p_b); }
	static ZN_INLINE double apply(double p_a, double p_b) { return p_a / p_b; }

	// Quaternion is excluded and no other overload takes two quaternions, so that pair cannot be
	// divided.
	template <typename V>
		requires((OperatorFloatVector<V> && !std::same_as<V, Quaternion>))
	static ZN_INLINE V apply(const V &p_a, const V &p_b) { return p_a / p_b; }
	// Integer components need a helper for the same reason as int / int: one zero component in the
	// divisor would be undefined with a bare /.
	template <OperatorIntVector V>
	static ZN_INLINE V apply(const V &p_a, const V &p_b) { return OperatorMath::ivec_div(p_a, p_b); }

	// Division of every component by the number rounded to single precision; a Quaternion is
	// multiplied by the reciprocal instead.
	template <OperatorFloatVector V>
	static ZN_INLINE V apply(const V &p_a, int64_t p_b) { return p_a / float(p_b); }
	template <OperatorFloatVector V>
	static ZN_INLINE V apply(const V &p_a, double p_b) { return p_a / float(p_b); }

	template <OperatorIntVector V>
	static ZN_INLINE V apply(const V &p_a, int64_t p_b) { return p_a / OperatorMath::narrow_int(p_b); }
	// The vector becomes a float vector before the division, so Vector2i(3, 5) / 2.0 gives (1.5,
	// 2.5).
	template <OperatorIntVector V>
	static ZN_INLINE auto apply(const V &p_a, double p_b) { return OperatorMath::to_float_vector(p_a) / float(p_b); }

	static ZN_INLINE Basis apply(const Basis &p_a, int64_t p_b) { return OperatorMath::basis_divide(p_a, float(p_b)); }
	static ZN_INLINE Basis apply(const Basis &p_a, double p_b) { return OperatorMath::basis_divide(p_a, float(p_b)); }
	static ZN_INLINE Transform2D apply(const Transform2D &p_a, int64_t p_b) { return OperatorMath::transform2d_divide(p_a, float(p_b)); }
	static ZN_INLINE Transform2D apply(const Transform2D &p_a, double p_b) { return OperatorMath::transform2d_divide(p_a, float(p_b)); }
	static ZN_INLINE Transform3D apply(const Transform3D &p_a, int64_t p_b) { return OperatorMath::transform3d_divide(p_a, float(p_b)); }
	static ZN_INLINE Transform3D apply(const Transform3D &p_a, double p_b) { return OperatorMath::transform3d_divide(p_a, float(p_b)); }
};

// Remainders exist for ints and integer vectors only. The % of a text format is a separate kind,
// OperatorEvaluatorStringFormat.
struct OperatorModule {
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return OperatorMath::int_mod(p_a, p_b); }
	template <OperatorIntVector V>
	static ZN_INLINE V apply(const V &p_a, const V &p_b) { return OperatorMath::ivec_mod(p_a, p_b); }
	template <OperatorIntVector V>
	static ZN_INLINE V apply(const V &p_a, int64_t p_b) { return p_a % OperatorMath::narrow_int(p_b); }
};

// Two ints stay an int through the helper; a float on either side moves the whole computation to
// std::pow in double.
struct OperatorPower {
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return OperatorMath::int_pow(p_a, p_b); }
	static ZN_INLINE double apply(int64_t p_a, double p_b) { return std::pow(double(p_a), p_b); }
	// A negative exponent gives a fraction here: 2.0 to the power -1 is 0.5.
	static ZN_INLINE double apply(double p_a, int64_t p_b) { return std::pow(p_a, double(p_b)); }
	// std::pow gives NaN for a finite negative base with a finite non-integer exponent, such as
	// -8.0 to the power 0.5. No flag reports it.
	static ZN_INLINE double apply(double p_a, double p_b) { return std::pow(p_a, p_b); }
};

// Both shifts use helpers because C++ leaves a shift by a negative count, or by 64 or more on a
// 64-bit value, undefined.
struct OperatorShiftLeft {
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return OperatorMath::int_shift_left(p_a, p_b); }
};
struct OperatorShiftRight {
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return OperatorMath::int_shift_right(p_a, p_b); }
};
// The bitwise operations act on all 64 bits of the two's complement value, sign included: -1 & 255
// gives 255.
struct OperatorBitAnd {
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return p_a & p_b; }
};
struct OperatorBitOr {
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return p_a | p_b; }
};
struct OperatorBitXor {
	static ZN_INLINE int64_t apply(int64_t p_a, int64_t p_b) { return p_a ^ p_b; }
};

// Unary operations (the right operand is Nil and never read).
struct OperatorNegate {
	// The lowest int64_t has no positive counterpart, so a bare minus on it would overflow, which
	// C++ leaves undefined.
	static ZN_INLINE int64_t apply(int64_t p_a) { return OperatorMath::int_neg(p_a); }
	// Flips the sign bit: 0.0 gives -0.0, a NaN keeps its payload.
	static ZN_INLINE double apply(double p_a) { return -p_a; }
	// Float vectors, quaternions and planes flip every sign; integer vectors wrap; a Color is
	// inverted (1 - c per channel).
	template <typename V>
		requires(OperatorFloatVector<V> || OperatorIntVector<V> || std::same_as<V, Plane>)
	static ZN_INLINE V apply(const V &p_a) { return -p_a; }
};
// Accepts whatever operand type the kind is built with and returns a copy, so the result never
// refers to the operand.
struct OperatorPositive {
	template <typename T>
	static ZN_INLINE T apply(const T &p_a) { return p_a; }
};
struct OperatorBitNegate {
	// Flipping every bit equals -p_a - 1, so ~5 gives -6.
	static ZN_INLINE int64_t apply(int64_t p_a) { return ~p_a; }
};

// ---- Containment of plain values.

// Converts a number needle to a packed array's element type. Float needles that have no integer
// of the element's width (NaN, infinities, out of range) are never found.
template <typename E>
static ZN_INLINE bool operator_needle(int64_t p_value, E &r_element) {
	// Keeps the low 8 bits, so the needle 257 is searched as 1 and -1 as 255.
	if constexpr (std::is_same_v<E, uint8_t>) {
		r_element = uint8_t(uint64_t(p_value));
	} else if constexpr (std::is_same_v<E, int32_t>) {
		r_element = OperatorMath::narrow_int(p_value);
	} else {
		// Reached for 64-bit ints, which stay as they are, and for float elements, where large
		// ints round: 16777217 is searched as 16777216.0 in an array of floats.
		r_element = E(p_value);
	}
	// An int needle is never refused; only the float overload below can return false.
	return true;
}
template <typename E>
static ZN_INLINE bool operator_needle(double p_value, E &r_element) {
	// Byte and 32-bit elements share the 32-bit range test; a byte is then cut down from the
	// 32-bit value.
	if constexpr (std::is_same_v<E, uint8_t> || std::is_same_v<E, int32_t>) {
		// The cast below drops the fraction, so the bounds are open and lie one past the int32_t
		// limits: -2147483648.5 still passes and becomes -2147483648. Writing the test as a
		// negated "in range" also refuses NaN, for which both comparisons are false. Without it
		// the cast would be undefined for such values.
		if (!(p_value > -2147483649.0 && p_value < 2147483648.0)) {
			return false;
		}
		// Truncates toward zero, so the needle 2.9 is found in an array that holds 2.
		const int32_t truncated = int32_t(p_value);
		// For bytes the low 8 bits are kept, going through unsigned so that negatives wrap: 300.7
		// becomes 300 and then 44, and -1.0 becomes 255.
		r_element = E(std::is_same_v<E, uint8_t> ? int32_t(uint8_t(uint32_t(truncated))) : truncated);
	} else if constexpr (std::is_same_v<E, int64_t>) {
		// Both bounds are powers of two that a double holds exactly. The lower one is itself a
		// valid int64_t and is included; the upper one is one past the maximum and is not. No
		// double lies between the lower bound and the integer just below it, so >= is enough here.
		if (!(p_value >= -9223372036854775808.0 && p_value < 9223372036854775808.0)) {
			return false;
		}
		r_element = int64_t(p_value);
	} else {
		// Rounds to the element's precision. Without this, 0.1 as a double would not equal the 0.1
		// stored in an array of floats.
		r_element = E(p_value);
	}
	return true;
}

// A linear scan that stops at the first match. An empty array gives false without reading the
// pointer. As floats compare with ==, a NaN needle is never found and 0.0 matches -0.0.
template <typename E>
static bool operator_packed_has(const Vector<E> &p_array, const E &p_needle) {
	const int64_t size = p_array.size();
	const E *r = p_array.ptr();
	for (int64_t i = 0; i < size; i++) {
		if (r[i] == p_needle) {
			return true;
		}
	}
	return false;
}

// The left operand is the needle and the right one the container, and the answer is a bool. Array,
// Dictionary and Object on the right have kinds of their own further down.
struct OperatorIn {
	// Substring, exact and case-sensitive; the empty text is never found.
	template <OperatorText A, OperatorText B>
	static bool apply(const A &p_a, const B &p_b) {
		// Held as a String so that a StringName is converted once for both the empty test and the
		// search.
		const String needle = operator_text(p_a);
		// find gives an index, and 0 is a hit: "a" in "abc" is found at 0, so the test is against
		// -1.
		return !needle.is_empty() && operator_text(p_b).find(needle) != -1;
	}
	// Matches whole elements, not substrings: "a" is not in ["abc"]. Unlike the text search above,
	// an empty needle is found if the array holds an empty string.
	template <OperatorText A>
	static bool apply(const A &p_a, const Vector<String> &p_b) { return operator_packed_has(p_b, String(operator_text(p_a))); }

	// The arithmetic constraint keeps packed strings and vectors out, as they cannot be built from
	// a number needle.
	template <typename N, typename E>
		requires((std::same_as<N, int64_t> || std::same_as<N, double>) && std::is_arithmetic_v<E>)
	static bool apply(const N &p_a, const Vector<E> &p_b) {
		E needle;
		// needle is unset until operator_needle succeeds. The && keeps it from being read after a
		// refusal.
		return operator_needle(p_a, needle) && operator_packed_has(p_b, needle);
	}

	// The needle must have exactly the element type; nothing is converted, so a Vector2i is not
	// accepted for an array of Vector2.
	template <typename V>
		requires(std::same_as<V, Vector2> || std::same_as<V, Vector3> || std::same_as<V, Vector4> || std::same_as<V, Color>)
	static bool apply(const V &p_a, const Vector<V> &p_b) { return operator_packed_has(p_b, p_a); }
};

// ---- The kinds.

// Reads operand A of a Variant or a bare pointer; void (Nil) operands are not read.
template <typename T>
static ZN_INLINE const T &operator_get(const Variant *p_v) { return VariantPayload<T>::get(p_v); }
// The static type of the pointer picks the overload. A Variant passed as const void * would be
// read as a bare T, so the pointer form must be given native values.
template <typename T>
static ZN_INLINE const T &operator_get(const void *p_v) { return *static_cast<const T *>(p_v); }

// Arg is deduced as Variant or void, which lets the three calling forms share this one function.
// Both operands must come in the same form.
template <typename Op, typename A, typename B, typename Arg>
static ZN_INLINE auto operator_compute(const Arg *p_left, const Arg *p_right) {
	// B is void for the unary operations. The right pointer is then never dereferenced, so it may
	// be null in the pointer form.
	if constexpr (std::is_void_v<B>) {
		(void)p_right;
		return Op::apply(operator_get<A>(p_left));
	} else {
		return Op::apply(operator_get<A>(p_left), operator_get<B>(p_right));
	}
}

// An operation that cannot fail: Op::apply on the two native operands gives R.
template <typename Op, typename R, typename A, typename B>
class OperatorEvaluatorCompute {
public:
	static void evaluate(const Variant &p_left, const Variant &p_right, Variant *r_ret, bool &r_valid) {
		// The full value is held in a local before r_ret is touched, so r_ret may be the same
		// Variant as an operand, as in a = a + b.
		R value = operator_compute<Op, A, B>(&p_left, &p_right);
		operator_store(r_ret, std::move(value));
		r_valid = true;
	}
	// There is no retyping here: r_ret must already hold an R, because only its payload is
	// assigned.
	static void validated_evaluate(const Variant *p_left, const Variant *p_right, Variant *r_ret) {
		R value = operator_compute<Op, A, B>(p_left, p_right);
		*VariantPayload<R>::ptrw(r_ret) = std::move(value);
	}
	// r_ret must point to a constructed R, since the value is move-assigned into it and not built
	// in raw memory.
	static void ptr_evaluate(const void *p_left, const void *p_right, void *r_ret) {
		R value = operator_compute<Op, A, B>(p_left, p_right);
		*static_cast<R *>(r_ret) = std::move(value);
	}
	static Variant::Type get_return_type() { return VariantPayload<R>::TYPE; }
};

// Zero tests of divisors: an int on all 64 bits, a float as a double (NaN passes), an integer
// vector by any zero component.
struct OperatorZeroDivisor {
	static ZN_INLINE bool is_zero(int64_t p_b) { return p_b == 0; }
	// -0.0 compares equal to 0.0, so it is refused as a divisor too.
	static ZN_INLINE bool is_zero(double p_b) { return p_b == 0.0; }
	// One zero component is enough: dividing by (4, 0) is refused as a whole, with no partial
	// result.
	template <OperatorIntVector V>
	static ZN_INLINE bool is_zero(const V &p_b) { return OperatorMath::has_zero_component(p_b); }
};

// The message comes in through a type, so one evaluator class serves both division and remainder.
struct OperatorDivisionFailure {
	static const char *message() { return "Division by zero error"; }
};
struct OperatorModuloFailure {
	static const char *message() { return "Modulo by zero error"; }
};

// A division or remainder whose evaluate form refuses a zero divisor: the flag turns false and the
// result holds the failure text. The validated form gives a result of another type the result
// type first; the validated and pointer forms compute without the test (fixed results, no trap).
template <typename Op, typename Failure, typename R, typename A, typename B>
class OperatorEvaluatorDivision {
public:
	static void evaluate(const Variant &p_left, const Variant &p_right, Variant *r_ret, bool &r_valid) {
		// The test comes before any write to r_ret, which may be one of the operands.
		if (OperatorZeroDivisor::is_zero(VariantPayload<B>::get(&p_right))) {
			*r_ret = Variant(Failure::message());
			// The result is now a String and not an R, so a caller has to check the flag before
			// using it as a number or vector.
			r_valid = false;
			return;
		}
		R value = operator_compute<Op, A, B>(&p_left, &p_right);
		operator_store(r_ret, std::move(value));
		r_valid = true;
	}
	static void validated_evaluate(const Variant *p_left, const Variant *p_right, Variant *r_ret) {
		R value = operator_compute<Op, A, B>(p_left, p_right);
		// Done after the computation because r_ret may be an operand, whose value the retyping
		// could discard.
		VariantInternalAccess::retype(r_ret, VariantPayload<R>::TYPE);
		*VariantPayload<R>::ptrw(r_ret) = value;
	}
	static void ptr_evaluate(const void *p_left, const void *p_right, void *r_ret) {
		*static_cast<R *>(r_ret) = operator_compute<Op, A, B>(p_left, p_right);
	}
	static Variant::Type get_return_type() { return VariantPayload<R>::TYPE; }
};

// ---- Truth values and default values.

template <typename T>
struct OperatorTruth;
// The primary template is declared but not defined, so the logical kinds exist only for the five
// operand types specialised here. With a String, for example, they do not compile.
template <>
struct OperatorTruth<void> {
	static ZN_INLINE bool of(const Variant *) { return false; }
	static ZN_INLINE bool of(const void *) { return false; }
};
template <>
struct OperatorTruth<bool> {
	static ZN_INLINE bool of(const Variant *p_v) { return VariantPayload<bool>::get(p_v); }
	static ZN_INLINE bool of(const void *p_v) { return *static_cast<const bool *>(p_v); }
};
template <>
struct OperatorTruth<int64_t> {
	static ZN_INLINE bool of(const Variant *p_v) { return VariantPayload<int64_t>::get(p_v) != 0; }
	static ZN_INLINE bool of(const void *p_v) { return *static_cast<const int64_t *>(p_v) != 0; }
};
template <>
struct OperatorTruth<double> {
	// NaN differs from 0.0 and counts as true, while -0.0 counts as false.
	static ZN_INLINE bool of(const Variant *p_v) { return VariantPayload<double>::get(p_v) != 0.0; }
	static ZN_INLINE bool of(const void *p_v) { return *static_cast<const double *>(p_v) != 0.0; }
};
// A live object (Variant forms) or a non-null pointer (pointer form).
template <>
struct OperatorTruth<Object *> {
	// A freed object is false here, but the pointer form below can only compare the raw pointer
	// with null.
	static ZN_INLINE bool of(const Variant *p_v) { return p_v->get_validated_object() != nullptr; }
	static ZN_INLINE bool of(const void *p_v) { return operator_ptr_object(p_v) != nullptr; }
};

struct OperatorLogicAnd {
	static ZN_INLINE bool apply(bool p_a, bool p_b) { return p_a && p_b; }
};
struct OperatorLogicOr {
	static ZN_INLINE bool apply(bool p_a, bool p_b) { return p_a || p_b; }
};
// Compares truth values, not bits: 2 xor 1 is false because both numbers are true.
struct OperatorLogicXor {
	static ZN_INLINE bool apply(bool p_a, bool p_b) { return p_a != p_b; }
};

// and / or / xor of two truth values; both are always taken.
template <typename Logic, typename A, typename B>
class OperatorEvaluatorLogic {
	template <typename Arg>
	static ZN_INLINE bool _compute(const Arg *p_left, const Arg *p_right) {
		// Both operands are read into locals first, so the && or || inside Logic cannot skip the
		// right one.
		const bool a = OperatorTruth<A>::of(p_left);
		const bool b = OperatorTruth<B>::of(p_right);
		return Logic::apply(a, b);
	}

public:
	static void evaluate(const Variant &p_left, const Variant &p_right, Variant *r_ret, bool &r_valid) {
		operator_set_bool_result(r_ret, _compute(&p_left, &p_right));
		r_valid = true;
	}
	static void validated_evaluate(const Variant *p_left, const Variant *p_right, Variant *r_ret) {
		*VariantPayload<bool>::ptrw(r_ret) = _compute(p_left, p_right);
	}
	static void ptr_evaluate(const void *p_left, const void *p_right, void *r_ret) {
		*static_cast<bool *>(r_ret) = _compute(p_left, p_right);
	}
	static Variant::Type get_return_type() { return Variant::BOOL; }
};

// Whether a value equals its type's default (exact comparisons: a NaN component never does).
template <typename T>
static ZN_INLINE bool operator_is_default(const T &p_v) { return p_v == T(); }
// Non-template overloads win over the == T() template above. The containers and text types ask for
// emptiness, which needs no default object to compare with.
static ZN_INLINE bool operator_is_default(const String &p_v) { return p_v.is_empty(); }
static ZN_INLINE bool operator_is_default(const StringName &p_v) { return p_v.is_empty(); }
static ZN_INLINE bool operator_is_default(const ::RID &p_v) { return p_v.is_null(); }
static ZN_INLINE bool operator_is_default(const Plane &p_v) { return p_v.normal == Vector3() && p_v.d == 0.0f; }
static ZN_INLINE bool operator_is_default(const AABB &p_v) { return p_v.position == Vector3() && p_v.size == Vector3(); }
// Both parts must be empty. A signal whose object has been freed still carries its id, so it is
// not a default.
static ZN_INLINE bool operator_is_default(const Signal &p_v) { return p_v.get_object_id().is_null() && p_v.get_name().is_empty(); }
static ZN_INLINE bool operator_is_default(const Dictionary &p_v) { return p_v.is_empty(); }
// Only the size counts, so an empty typed Array is a default as well.
static ZN_INLINE bool operator_is_default(const Array &p_v) { return p_v.is_empty(); }
template <typename E>
static ZN_INLINE bool operator_is_default(const Vector<E> &p_v) { return p_v.is_empty(); }

template <typename T>
struct OperatorDefault {
	static ZN_INLINE bool of(const Variant *p_v) { return operator_is_default(VariantPayload<T>::get(p_v)); }
	static ZN_INLINE bool of(const void *p_v) { return operator_is_default(*static_cast<const T *>(p_v)); }
};
// Nil is its own default, so not null gives true. The pointer is ignored and may be null.
template <>
struct OperatorDefault<void> {
	static ZN_INLINE bool of(const Variant *) { return true; }
	static ZN_INLINE bool of(const void *) { return true; }
};
// Defined as the opposite of the truth value, so not and the other logical operators agree on
// which objects count as live.
template <>
struct OperatorDefault<Object *> {
	static ZN_INLINE bool of(const Variant *p_v) { return !OperatorTruth<Object *>::of(p_v); }
	static ZN_INLINE bool of(const void *p_v) { return !OperatorTruth<Object *>::of(p_v); }
};

// not: the operand equals its type's default value.
template <typename A>
class OperatorEvaluatorNot {
public:
	static void evaluate(const Variant &p_left, const Variant &, Variant *r_ret, bool &r_valid) {
		// The answer is computed as an argument, before r_ret is written, so r_ret may be the
		// operand itself.
		operator_set_bool_result(r_ret, OperatorDefault<A>::of(&p_left));
		r_valid = true;
	}
	static void validated_evaluate(const Variant *p_left, const Variant *, Variant *r_ret) {
		*VariantPayload<bool>::ptrw(r_ret) = OperatorDefault<A>::of(p_left);
	}
	static void ptr_evaluate(const void *p_left, const void *, void *r_ret) {
		*static_cast<bool *>(r_ret) = OperatorDefault<A>::of(p_left);
	}
	static Variant::Type get_return_type() { return Variant::BOOL; }
};

// ---- Containment in Array and Dictionary: any needle, compared by the container's own search.

struct OperatorContainerArray {
	// find returns an index, so a hit on the first element is 0; only -1 means absent.
	static ZN_INLINE bool has(const Array &p_array, const Variant &p_needle) { return p_array.find(p_needle) != -1; }
};
struct OperatorContainerDictionary {
	static ZN_INLINE bool has(const Dictionary &p_dictionary, const Variant &p_needle) { return p_dictionary.has(p_needle); }
};

// The pointer form's needle, built from the bare value (a Nil needle has no value).
template <typename A>
static ZN_INLINE Variant operator_needle_variant(const void *p_value) {
	if constexpr (std::is_void_v<A>) {
		return Variant();
	} else if constexpr (std::is_same_v<A, Object *>) {
		// Goes through operator_ptr_object so that a null operand pointer becomes a null object
		// and is not dereferenced.
		return Variant(static_cast<const Object *>(operator_ptr_object(p_value)));
	} else {
		return Variant(*static_cast<const A *>(p_value));
	}
}

// A matters only to the pointer form, which has to rebuild a Variant from a bare value. The other
// two forms pass the left Variant to the search unchanged.
template <typename Container, typename A, typename C>
class OperatorEvaluatorInContainer {
public:
	static void evaluate(const Variant &p_left, const Variant &p_right, Variant *r_ret, bool &r_valid) {
		operator_set_bool_result(r_ret, Container::has(VariantPayload<C>::get(&p_right), p_left));
		r_valid = true;
	}
	static void validated_evaluate(const Variant *p_left, const Variant *p_right, Variant *r_ret) {
		*VariantPayload<bool>::ptrw(r_ret) = Container::has(VariantPayload<C>::get(p_right), *p_left);
	}
	static void ptr_evaluate(const void *p_left, const void *p_right, void *r_ret) {
		// The search takes a Variant, so the bare value is wrapped in a local that lives until the
		// search is over.
		const Variant needle = operator_needle_variant<A>(p_left);
		*static_cast<bool *>(r_ret) = Container::has(*static_cast<const C *>(p_right), needle);
	}
	static Variant::Type get_return_type() { return Variant::BOOL; }
};

// ---- Property test: a String or StringName in an Object.

template <typename A>
struct OperatorHasPropertyName;
template <>
struct OperatorHasPropertyName<String> {
	// This text is the function name given in the error report. It repeats the alias declared
	// after the evaluator class, so the two need to be renamed together.
	static constexpr const char *VALIDATED_FUNCTION = "OperatorEvaluatorObjectHasPropertyString::validated_evaluate";
	// A String has to be turned into a StringName for each test, whereas the StringName version
	// below hands back its operand by reference.
	static ZN_INLINE StringName name(const String &p_v) { return StringName(p_v); }
};
template <>
struct OperatorHasPropertyName<StringName> {
	static constexpr const char *VALIDATED_FUNCTION = "OperatorEvaluatorObjectHasPropertyStringName::validated_evaluate";
	static ZN_INLINE const StringName &name(const StringName &p_v) { return p_v; }
};

template <typename A>
class OperatorEvaluatorObjectHasProperty {
	// Reads the property (its getter runs) and reports whether the name was found.
	static bool _has(Object *p_object, const A &p_name) {
		// Starts as false and is passed by address to get, which reports through it. The
		// property's value is thrown away.
		bool found = false;
		p_object->get(OperatorHasPropertyName<A>::name(p_name), &found);
		return found;
	}

public:
	static void evaluate(const Variant &p_left, const Variant &p_right, Variant *r_ret, bool &r_valid) {
		// A freed object gives null here, so it fails in the same way as a null one.
		Object *object = p_right.get_validated_object();
		if (!object) {
			*r_ret = Variant("Invalid base object for 'in'");
			r_valid = false;
			return;
		}
		// Taken before r_ret is assigned, because r_ret may be the operand that holds the name or
		// the object.
		const bool found = _has(object, VariantPayload<A>::get(&p_left));
		*r_ret = Variant(found);
		r_valid = true;
	}
	static void validated_evaluate(const Variant *p_left, const Variant *p_right, Variant *r_ret) {
		Object *object = p_right->get_validated_object();
		// This form has no validity flag, so a missing object is reported as an error and the
		// result is set to false. r_ret must already hold a bool.
		if (!object) {
			*VariantPayload<bool>::ptrw(r_ret) = false;
			err_print_error(OperatorHasPropertyName<A>::VALIDATED_FUNCTION, __FILE__, __LINE__, "Method/function failed.", "Invalid base object for 'in'.");
			return;
		}
		*VariantPayload<bool>::ptrw(r_ret) = _has(object, VariantPayload<A>::get(p_left));
	}
	static void ptr_evaluate(const void *p_left, const void *p_right, void *r_ret) {
		// A null object quietly gives false, with no error report. There is no ObjectDB lookup
		// either, so a non-null pointer must refer to a live object.
		Object *object = operator_ptr_object(p_right);
		*static_cast<bool *>(r_ret) = object ? _has(object, *static_cast<const A *>(p_left)) : false;
	}
	static Variant::Type get_return_type() { return Variant::BOOL; }
};

typedef OperatorEvaluatorObjectHasProperty<String> OperatorEvaluatorObjectHasPropertyString;
typedef OperatorEvaluatorObjectHasProperty<StringName> OperatorEvaluatorObjectHasPropertyStringName;

// ---- String formatting: a String or StringName format % a value or an Array of values.

// The printed name of a right operand's native type in the validated form's error location.
template <typename T>
struct OperatorFormatTypeName {
	// The pointer from get_data belongs to a temporary, which lasts until the end of this
	// expression; by then its text has been copied into the std::string.
	static std::string get() { return std::string("class ") + Variant::get_type_name(VariantPayload<T>::TYPE).utf8().get_data(); }
};
// The specialisations cover the operands whose printed name is not "class" followed by the Variant
// type name.
template <>
struct OperatorFormatTypeName<void> {
	static std::string get() { return "void"; }
};
template <>
struct OperatorFormatTypeName<bool> {
	static std::string get() { return "bool"; }
};
template <>
struct OperatorFormatTypeName<int64_t> {
	static std::string get() { return "__int64"; }
};
template <>
struct OperatorFormatTypeName<double> {
	static std::string get() { return "double"; }
};
template <>
struct OperatorFormatTypeName<Object *> {
	static std::string get() { return "class Object *"; }
};

// L is the type of the format text and T that of the right operand, void for Nil.
template <typename L, typename T>
class OperatorEvaluatorStringFormat {
	// The one computation: the formatter over the values; r_error tells a failure.
	static String _format(const String &p_format, const Variant *p_values, int p_count, bool *r_error) {
		return p_format.sprintf(p_values, p_count, r_error);
	}

	// Formats with the values of the right operand, given as a Variant (evaluate and validated
	// forms: an Object is taken only while it is live).
	static String _format_variant(const String &p_format, const Variant &p_right, bool *r_error) {
		// The elements of an Array are the separate values: [1, 2] supplies two. To format an
		// array as one value it has to be wrapped in another, as in [[1, 2]].
		if constexpr (std::is_same_v<T, Array>) {
			const Array &values = VariantPayload<Array>::get(&p_right);
			return _format(p_format, values.begin(), values.size(), r_error);
		} else if constexpr (std::is_same_v<T, Object *>) {
			// A freed object is passed on as a null object. The named Array keeps the Variant
			// alive while the formatter reads through the pointer.
			const Array values{ Variant(static_cast<const Object *>(p_right.get_validated_object())) };
			return _format(p_format, values.begin(), 1, r_error);
		} else if constexpr (std::is_void_v<T>) {
			// Nil counts as one null value, not as an empty list of values.
			const Array values{ Variant() };
			return _format(p_format, values.begin(), 1, r_error);
		} else {
			// Everything else is a single value, including a Dictionary or a packed array, whose
			// elements are not spread out.
			const Array values{ p_right };
			return _format(p_format, values.begin(), 1, r_error);
		}
	}

	static const char *_validated_function() {
		// Built on the first call and kept for the life of the program, so the pointer returned
		// below stays valid. For a String format and an int value it reads
		// OperatorEvaluatorStringFormat<class String,__int64>::validated_evaluate.
		static const std::string name = std::string("OperatorEvaluatorStringFormat<class ") + (std::is_same_v<L, String> ? "String" : "StringName") + "," + OperatorFormatTypeName<T>::get() + ">::validated_evaluate";
		return name.c_str();
	}

public:
	static void evaluate(const Variant &p_left, const Variant &p_right, Variant *r_ret, bool &r_valid) {
		bool error = false;
		// For a StringName format, operator_text returns a temporary that lives until this
		// statement ends, so it outlasts the call that uses it. The result is complete before
		// r_ret is assigned.
		String result = _format_variant(operator_text(VariantPayload<L>::get(&p_left)), p_right, &error);
		*r_ret = Variant(result);
		// On failure r_ret still receives a String, the formatter's message, and the flag alone
		// tells it from formatted text.
		r_valid = !error;
	}
	// On failure the result keeps the format text and the formatter's message is reported.
	static void validated_evaluate(const Variant *p_left, const Variant *p_right, Variant *r_ret) {
		bool error = false;
		// A copy and not a reference: the failure branch needs the text again, and r_ret may be
		// the left operand.
		const String format = operator_text(VariantPayload<L>::get(p_left));
		String result = _format_variant(format, *p_right, &error);
		if (error) {
			*VariantPayload<String>::ptrw(r_ret) = format;
			err_print_error(_validated_function(), __FILE__, __LINE__, "Method/function failed.", vformat("String formatting error: %s.", result));
			return;
		}
		*VariantPayload<String>::ptrw(r_ret) = result;
	}
	// No flag: the result is the formatted text or the formatter's message.
	static void ptr_evaluate(const void *p_left, const void *p_right, void *r_ret) {
		const String format = operator_text(*static_cast<const L *>(p_left));
		String result;
		if constexpr (std::is_same_v<T, Array>) {
			const Array &values = *static_cast<const Array *>(p_right);
			// The null error pointer is deliberate, as this form has nowhere to pass a failure on
			// to.
			result = _format(format, values.begin(), values.size(), nullptr);
		} else {
			// The bare value is wrapped as a one-element Array. For Nil the right pointer is not
			// read, and an Object is taken by its raw pointer without a check that it is live.
			const Array values{ operator_needle_variant<T>(p_right) };
			result = _format(format, values.begin(), 1, nullptr);
		}
		*static_cast<String *>(r_ret) = result;
	}
	// A StringName format also yields a String, so r_ret has to hold one in the validated and
	// pointer forms.
	static Variant::Type get_return_type() { return Variant::STRING; }
};
