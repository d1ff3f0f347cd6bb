// The global utility functions and their registry. The implementations come first, grouped as
// scripts see them (mathematics, random numbers, conversion, printing, errors, identity); the
// registry and its queries follow, and register_utility_functions fixes the published order.
#include "core/variant/variant_utility.h"

#include "core/errors/error_list.h"
#include "core/io/marshalls.h"
#include "core/math/math_funcs.h"
#include "core/math/random_pcg.h"
#include "core/object/object.h"
#include "core/object/property_info.h"
#include "core/object/ref_counted.h"
#include "core/os/os.h"
#include "core/os/static_globals.h"
#include "core/string/print_string.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/rid.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/callable.h"
#include "core/variant/variant_parser.h"

#include <cmath>
#include <cstdint>

namespace {

// Returned as the result of a refused call: where several types would do, the error's expected
// type is NIL and this text tells the script what was wanted.
const char *const NUMBER_OR_VECTOR_X = "Argument \"x\" must be \"int\", \"float\", \"Vector2\", \"Vector2i\", \"Vector3\", \"Vector3i\", \"Vector4\", or \"Vector4i\".";

// Argument positions count from zero. An expected type of NIL marks a refusal that no single type
// describes; the callers that pass it return a message text as their result.
ZN_INLINE void set_invalid_argument(Callable::CallError &r_error, int p_argument, Variant::Type p_expected) {
	r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
	r_error.argument = p_argument;
	r_error.expected = p_expected;
}

// Truncation of a rounded double to 64 bits: NaN, the infinities and values outside
// [-2^63, 2^63) have no integer and give the most negative one, never an undefined conversion.
ZN_INLINE int64_t rounded_to_int64(double p_value) {
	// The test is written as a negated "in range" so that NaN, for which both comparisons are
	// false, takes this branch too. The upper bound is exclusive because 2^63 is exact as a double
	// but one above the largest int64_t; -2^63 itself fits and is kept.
	if (!(p_value >= -9223372036854775808.0 && p_value < 9223372036854775808.0)) {
		return INT64_MIN;
	}
	return int64_t(p_value);
}

// Looks at the stored type only, without trying a conversion, so a bool or a numeric string does
// not count as a number.
bool is_number(const Variant &p_value) {
	return p_value.get_type() == Variant::INT || p_value.get_type() == Variant::FLOAT;
}

// Applies a per-component rule to the float vectors (single precision) and returns the same type;
// integer vectors are passed through FI. Any other type is refused with the "x" message.
template <typename FF, typename FI, typename FD, typename FN>
Variant map_number_or_vector(const Variant &x, Callable::CallError &r_error, FF p_float_component, FI p_int_component, FD p_double, FN p_int) {
	// Success is assumed first; only the default branch below overwrites it.
	r_error.error = Callable::CallError::CALL_OK;
	switch (x.get_type()) {
		case Variant::INT:
			// A lone integer is handled as 64 bits and a lone float as a double, while vector
			// components are 32-bit, hence the separate rules for scalars and components.
			return Variant(p_int(int64_t(x)));
		case Variant::FLOAT:
			return Variant(p_double(double(x)));
		case Variant::VECTOR2: {
			const Vector2 v = x;
			return Variant(Vector2(p_float_component(v.x), p_float_component(v.y)));
		}
		case Variant::VECTOR2I: {
			const Vector2i v = x;
			return Variant(Vector2i(p_int_component(v.x), p_int_component(v.y)));
		}
		case Variant::VECTOR3: {
			const Vector3 v = x;
			return Variant(Vector3(p_float_component(v.x), p_float_component(v.y), p_float_component(v.z)));
		}
		case Variant::VECTOR3I: {
			const Vector3i v = x;
			return Variant(Vector3i(p_int_component(v.x), p_int_component(v.y), p_int_component(v.z)));
		}
		case Variant::VECTOR4: {
			const Vector4 v = x;
			return Variant(Vector4(p_float_component(v.x), p_float_component(v.y), p_float_component(v.z), p_float_component(v.w)));
		}
		case Variant::VECTOR4I: {
			const Vector4i v = x;
			return Variant(Vector4i(p_int_component(v.x), p_int_component(v.y), p_int_component(v.z), p_int_component(v.w)));
		}
		default:
			// Eight types are acceptable, so no single expected type can be named; NIL goes into
			// the error and the message becomes the result.
			set_invalid_argument(r_error, 0, Variant::NIL);
			return Variant(NUMBER_OR_VECTOR_X);
	}
}

// The integer rule for floor, ceil and round: a whole number is its own rounding. Passing it
// through a float instead would damage components above 2^24, such as 16777217.
int32_t keep_int32(int32_t p_x) {
	return p_x;
}
// The 64-bit counterpart for lone integers. A detour through double would lose exactness above
// 2^53, so 9007199254740993 has to be handed back as it is.
int64_t keep_int64(int64_t p_x) {
	return p_x;
}

// Joins the text forms of the arguments with p_separator between them.
String join_texts(const Variant **p_args, int p_argcount, const String &p_separator) {
	String text;
	for (int i = 0; i < p_argcount; i++) {
		// The separator goes before each argument but the first, so none trails: 1, 2, 3 with a
		// tab give "1", tab, "2", tab, "3". With no arguments the result is the empty string.
		if (i > 0 && !p_separator.is_empty()) {
			text += p_separator;
		}
		text += p_args[i]->operator String();
	}
	return text;
}

} // namespace

// ======================================================================================
// Implementations
// ======================================================================================

namespace VariantUtilityFunctions {

// ---- Trigonometry, roots and modulo. The clamps of asin/acos/acosh/atanh live in Math.
double sin(double angle_rad) { return Math::sin(angle_rad); }
// The Math:: prefix is needed in these wrappers: inside this namespace the bare name finds the
// wrapper itself, which would then call itself without end.
double cos(double angle_rad) { return Math::cos(angle_rad); }
double tan(double angle_rad) { return Math::tan(angle_rad); }
double sinh(double x) { return Math::sinh(x); }
double cosh(double x) { return Math::cosh(x); }
double tanh(double x) { return Math::tanh(x); }
double asin(double x) { return Math::asin(x); }
double acos(double x) { return Math::acos(x); }
double atan(double x) { return Math::atan(x); }
double atan2(double y, double x) { return Math::atan2(y, x); }
double asinh(double x) { return Math::asinh(x); }
double acosh(double x) { return Math::acosh(x); }
double atanh(double x) { return Math::atanh(x); }
double sqrt(double x) { return Math::sqrt(x); }
double fmod(double x, double y) { return Math::fmod(x, y); }
double fposmod(double x, double y) { return Math::fposmod(x, y); }
int64_t posmod(int64_t x, int64_t y) { return Math::posmod(x, y); }

// ---- Rounding.
Variant floor(const Variant &x, Callable::CallError &r_error) {
	// The result keeps the type of x, so a float stays a float: -2.5 gives -3.0, and Vector2(1.7,
	// -1.2) gives Vector2(1, -2). Integers and integer vectors come back unchanged. Use floori for
	// an integer result.
	return map_number_or_vector(
			x, r_error, [](float c) { return std::floor(c); }, keep_int32, [](double d) { return std::floor(d); }, keep_int64);
}
double floorf(double x) { return std::floor(x); }
int64_t floori(double x) { return rounded_to_int64(std::floor(x)); }
Variant ceil(const Variant &x, Callable::CallError &r_error) {
	// Same scheme as floor, rounding upward: -2.5 gives -2.0, and an integer is returned as it is.
	return map_number_or_vector(
			x, r_error, [](float c) { return std::ceil(c); }, keep_int32, [](double d) { return std::ceil(d); }, keep_int64);
}
double ceilf(double x) { return std::ceil(x); }
int64_t ceili(double x) { return rounded_to_int64(std::ceil(x)); }
Variant round(const Variant &x, Callable::CallError &r_error) {
	// std::round takes halves away from zero, so 2.5 gives 3.0 and -2.5 gives -3.0; replacing it
	// with floor(x + 0.5) would change the second result to -2.0.
	return map_number_or_vector(
			x, r_error, [](float c) { return std::round(c); }, keep_int32, [](double d) { return std::round(d); }, keep_int64);
}
double roundf(double x) { return std::round(x); }
// Halves go away from zero here as well, so roundi(-2.5) is -3.
int64_t roundi(double x) { return rounded_to_int64(std::round(x)); }

// ---- Absolute value, sign, snapping.
Variant abs(const Variant &x, Callable::CallError &r_error) {
	// No integer passes through floating point here: components use the 32-bit rule and lone
	// integers the 64-bit one, so large values keep their low digits.
	return map_number_or_vector(
			x, r_error, [](float c) { return std::fabs(c); }, [](int32_t c) { return Math::abs(c); }, [](double d) { return std::fabs(d); },
			[](int64_t i) { return Math::abs(i); });
}
double absf(double x) { return std::fabs(x); }
int64_t absi(int64_t x) { return Math::abs(x); }
Variant sign(const Variant &x, Callable::CallError &r_error) {
	// A float component is widened to double for Math::sign and the result narrowed back to float,
	// so a float vector yields a vector of the same type.
	return map_number_or_vector(
			x, r_error, [](float c) { return float(Math::sign(double(c))); }, [](int32_t c) { return Math::sign(c); },
			[](double d) { return Math::sign(d); }, [](int64_t i) { return Math::sign(i); });
}
double signf(double x) { return Math::sign(x); }
int64_t signi(int64_t x) { return Math::sign(x); }

// Works in three stages: x must be a number or vector, step must suit x, and then the type of step
// picks the computation. Two numbers may mix INT and FLOAT, but a vector needs a step of exactly
// its own type.
Variant snapped(const Variant &x, const Variant &step, Callable::CallError &r_error) {
	const Variant::Type type = x.get_type();
	switch (type) {
		case Variant::INT:
		case Variant::FLOAT:
		case Variant::VECTOR2:
		case Variant::VECTOR2I:
		case Variant::VECTOR3:
		case Variant::VECTOR3I:
		case Variant::VECTOR4:
		case Variant::VECTOR4I:
			break;
		default:
			set_invalid_argument(r_error, 0, Variant::NIL);
			return Variant(NUMBER_OR_VECTOR_X);
	}
	// Equal types need no further check. When they differ, a vector x is refused with its own type
	// as the expected one, while a number x still accepts a step of the other number type.
	if (step.get_type() != type) {
		if (!is_number(x)) {
			set_invalid_argument(r_error, 1, type);
			return Variant();
		}
		// Here x is a number and step is not. Either number type would have done, so the error
		// names NIL and the text explains.
		if (!is_number(step)) {
			set_invalid_argument(r_error, 1, Variant::NIL);
			return Variant("Argument \"step\" must be \"int\" or \"float\".");
		}
	}
	// Set only once both arguments have passed, since the code below has no way to fail.
	r_error.error = Callable::CallError::CALL_OK;
	// Components are snapped at the width the vectors store them, float or int32_t, each against
	// the matching component of step.
	const auto sf = [](float p_v, float p_s) { return Math::snapped_float(p_v, p_s); };
	const auto si = [](int32_t p_v, int32_t p_s) { return Math::snapped_int32(p_v, p_s); };
	// Switching on step rather than x decides the result type for mixed numbers: snapped(7.6, 5)
	// takes the INT branch and gives an integer, snapped(7, 0.5) takes the FLOAT branch and gives
	// a float. For vectors both types are equal by now.
	switch (step.get_type()) {
		case Variant::INT:
			return Variant(snappedi(double(x), int64_t(step)));
		case Variant::FLOAT:
			return Variant(Math::snapped(double(x), double(step)));
		case Variant::VECTOR2: {
			const Vector2 v = x, s = step;
			return Variant(Vector2(sf(v.x, s.x), sf(v.y, s.y)));
		}
		case Variant::VECTOR2I: {
			const Vector2i v = x, s = step;
			return Variant(Vector2i(si(v.x, s.x), si(v.y, s.y)));
		}
		case Variant::VECTOR3: {
			const Vector3 v = x, s = step;
			return Variant(Vector3(sf(v.x, s.x), sf(v.y, s.y), sf(v.z, s.z)));
		}
		case Variant::VECTOR3I: {
			const Vector3i v = x, s = step;
			return Variant(Vector3i(si(v.x, s.x), si(v.y, s.y), si(v.z, s.z)));
		}
		case Variant::VECTOR4: {
			const Vector4 v = x, s = step;
			return Variant(Vector4(sf(v.x, s.x), sf(v.y, s.y), sf(v.z, s.z), sf(v.w, s.w)));
		}
		case Variant::VECTOR4I: {
			const Vector4i v = x, s = step;
			return Variant(Vector4i(si(v.x, s.x), si(v.y, s.y), si(v.z, s.z), si(v.w, s.w)));
		}
		default:
			return Variant();
	}
}
double snappedf(double x, double step) { return Math::snapped(x, step); }
// The snapping is done in double and the result goes through rounded_to_int64, so a value that is
// not finite or does not fit becomes INT64_MIN. The generic snapped uses this too when its step is
// an integer.
int64_t snappedi(double x, int64_t step) { return rounded_to_int64(Math::snapped(x, double(step))); }

// ---- Powers, logarithms, classification.
double pow(double base, double exp) { return Math::pow(base, exp); }
double log(double x) { return Math::log(x); }
double exp(double x) { return Math::exp(x); }
bool is_nan(double x) { return Math::is_nan(x); }
bool is_inf(double x) { return Math::is_inf(x); }
bool is_equal_approx(double a, double b) { return Math::is_equal_approx(a, b); }
bool is_zero_approx(double x) { return Math::is_zero_approx(x); }
bool is_finite(double x) { return Math::is_finite(x); }

// ---- Easing, decimals, linear interpolation.
double ease(double x, double curve) { return Math::ease(x, curve); }
int64_t step_decimals(double step) { return Math::step_decimals(step); }

// Interpolates between two values of exactly the same type. Unlike snapped, it does not mix number
// types: lerp(1, 2.0, 0.5) is refused at argument 1 with INT expected. Integer vectors are not
// accepted as from.
Variant lerp(const Variant &from, const Variant &to, double weight, Callable::CallError &r_error) {
	switch (from.get_type()) {
		case Variant::INT:
		case Variant::FLOAT:
		case Variant::VECTOR2:
		case Variant::VECTOR3:
		case Variant::TRANSFORM2D:
		case Variant::VECTOR4:
		case Variant::QUATERNION:
		case Variant::BASIS:
		case Variant::TRANSFORM3D:
		case Variant::COLOR:
			break;
		default:
			set_invalid_argument(r_error, 0, Variant::NIL);
			return Variant("Argument \"from\" must be \"int\", \"float\", \"Vector2\", \"Vector3\", \"Vector4\", \"Color\", \"Quaternion\", \"Basis\", \"Transform2D\", or \"Transform3D\".");
	}
	// The two values are read below as the same type, so a mismatch must stop here; the error
	// names the type of from as the one required.
	if (to.get_type() != from.get_type()) {
		set_invalid_argument(r_error, 1, from.get_type());
		return Variant();
	}
	r_error.error = Callable::CallError::CALL_OK;
	// The vector, colour, rotation and transform branches use this single-precision weight; the
	// number branch keeps the full double.
	const float w = float(weight);
	// With a = 10, b = 20 and w = 0.25 this gives 10 * 0.25 + 10 = 12.5. The weight is not
	// clamped: 1.5 runs past b and gives 25.
	const auto lf = [w](float a, float b) { return (b - a) * w + a; };
	switch (from.get_type()) {
		case Variant::INT:
		case Variant::FLOAT:
			// Integers are interpolated as doubles and the result is a float, so lerp(1, 2, 0.5)
			// gives 1.5 rather than a whole number.
			return Variant(Math::lerp(double(from), double(to), weight));
		case Variant::VECTOR2: {
			const Vector2 a = from, b = to;
			return Variant(Vector2(lf(a.x, b.x), lf(a.y, b.y)));
		}
		case Variant::VECTOR3: {
			const Vector3 a = from, b = to;
			return Variant(Vector3(lf(a.x, b.x), lf(a.y, b.y), lf(a.z, b.z)));
		}
		case Variant::VECTOR4: {
			const Vector4 a = from, b = to;
			return Variant(Vector4(lf(a.x, b.x), lf(a.y, b.y), lf(a.z, b.z), lf(a.w, b.w)));
		}
		case Variant::COLOR: {
			const Color a = from, b = to;
			return Variant(Color(lf(a.r, b.r), lf(a.g, b.g), lf(a.b, b.b), lf(a.a, b.a)));
		}
		case Variant::QUATERNION:
			// Rotations are interpolated along the arc between them; blending the components one
			// by one, as the vectors do, would not in general leave a unit quaternion.
			return Variant(from.operator Quaternion().slerp(to.operator Quaternion(), w));
		case Variant::BASIS:
			return Variant(from.operator Basis().slerp(to.operator Basis(), w));
		case Variant::TRANSFORM2D:
			return Variant(from.operator Transform2D().interpolate_with(to.operator Transform2D(), w));
		case Variant::TRANSFORM3D:
			return Variant(from.operator Transform3D().interpolate_with(to.operator Transform3D(), w));
		default:
			return Variant();
	}
}
double lerpf(double from, double to, double weight) { return Math::lerp(from, to, weight); }

// ---- Cubic interpolation, curves, angles, remapping.
double cubic_interpolate(double from, double to, double pre, double post, double weight) {
	return Math::cubic_interpolate(from, to, pre, post, weight);
}
double cubic_interpolate_angle(double from, double to, double pre, double post, double weight) {
	return Math::cubic_interpolate_angle(from, to, pre, post, weight);
}
// The order of the times differs from that of the values: values come as from, to, pre, post, but
// times as to, pre, post, with none for from. The argument names given at registration follow this
// same order.
double cubic_interpolate_in_time(double from, double to, double pre, double post, double weight, double to_t, double pre_t, double post_t) {
	return Math::cubic_interpolate_in_time(from, to, pre, post, weight, to_t, pre_t, post_t);
}
double cubic_interpolate_angle_in_time(double from, double to, double pre, double post, double weight, double to_t, double pre_t, double post_t) {
	return Math::cubic_interpolate_angle_in_time(from, to, pre, post, weight, to_t, pre_t, post_t);
}
double bezier_interpolate(double start, double control_1, double control_2, double end, double t) {
	return Math::bezier_interpolate(start, control_1, control_2, end, t);
}
double bezier_derivative(double start, double control_1, double control_2, double end, double t) {
	return Math::bezier_derivative(start, control_1, control_2, end, t);
}
double angle_difference(double from, double to) { return Math::angle_difference(from, to); }
double lerp_angle(double from, double to, double weight) { return Math::lerp_angle(from, to, weight); }
double inverse_lerp(double from, double to, double weight) { return Math::inverse_lerp(from, to, weight); }
double remap(double value, double istart, double istop, double ostart, double ostop) {
	return Math::remap(value, istart, istop, ostart, ostop);
}
double smoothstep(double from, double to, double x) { return Math::smoothstep(from, to, x); }
double move_toward(double from, double to, double delta) { return Math::move_toward(from, to, delta); }
double rotate_toward(double from, double to, double delta) { return Math::rotate_toward(from, to, delta); }
double deg_to_rad(double deg) { return Math::deg_to_rad(deg); }
double rad_to_deg(double rad) { return Math::rad_to_deg(rad); }
double linear_to_db(double lin) { return Math::linear_to_db(lin); }
double db_to_linear(double db) { return Math::db_to_linear(db); }

// ---- Wrapping, extremes, clamping.
Variant wrap(const Variant &value, const Variant &min, const Variant &max, Callable::CallError &r_error) {
	// The arguments are checked in order, so the first unsuitable one is reported. For the bounds
	// the error names the type of value, though either number type is accepted.
	if (!is_number(value)) {
		set_invalid_argument(r_error, 0, Variant::FLOAT);
		return Variant();
	}
	if (!is_number(min)) {
		set_invalid_argument(r_error, 1, value.get_type());
		return Variant();
	}
	if (!is_number(max)) {
		set_invalid_argument(r_error, 2, value.get_type());
		return Variant();
	}
	r_error.error = Callable::CallError::CALL_OK;
	// One float among the three is enough to select the float form: wrap(5, 0, 3) is computed on
	// integers, wrap(5, 0, 3.0) on doubles with a float result.
	if (value.get_type() == Variant::INT && min.get_type() == Variant::INT && max.get_type() == Variant::INT) {
		// Each operand is cut to its low 32 bits first, as the generic form has always done.
		return Variant(Math::wrapi(int64_t(int32_t(value)), int64_t(int32_t(min)), int64_t(int32_t(max))));
	}
	return Variant(Math::wrapf(double(value), double(min), double(max)));
}
// Hands its 64-bit arguments on uncut, so it can differ from the generic wrap on large integers:
// there a value of 4294967297 is reduced to 1 before wrapping.
int64_t wrapi(int64_t value, int64_t min, int64_t max) { return Math::wrapi(value, min, max); }
double wrapf(double value, double min, double max) { return Math::wrapf(value, min, max); }

namespace {
// The generic extreme: p_op is OP_LESS for max (replace while smaller) and OP_GREATER for min.
Variant extreme(const Variant **p_args, int p_argcount, Callable::CallError &r_error, Variant::Operator p_op) {
	// The minimum has to be checked here, because call_utility_function tests argument counts only
	// for functions that are not vararg.
	if (p_argcount < 2) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 2;
		return Variant();
	}
	// The first argument is the starting candidate. The loop still begins at index 0 so that its
	// type is checked as well, and then skips the comparison with itself.
	Variant base = *p_args[0];
	for (int i = 0; i < p_argcount; i++) {
		if (!is_number(*p_args[i])) {
			set_invalid_argument(r_error, i, Variant::FLOAT);
			return Variant();
		}
		if (i == 0) {
			continue;
		}
		bool valid = true;
		Variant outcome;
		// For max the question is whether base is less than the argument. With 3, 7, 5: 3 < 7
		// replaces base by 7, then 7 < 5 is false and 7 is returned.
		Variant::evaluate(p_op, base, *p_args[i], outcome, valid);
		if (!valid) {
			set_invalid_argument(r_error, i, base.get_type());
			return Variant();
		}
		if (outcome.booleanize()) {
			// The winning argument is taken over whole, so the result has its type and not a
			// common one. On a tie the comparison is false and the earlier argument stays: max(2,
			// 2.0) returns the integer 2.
			base = *p_args[i];
		}
	}
	r_error.error = Callable::CallError::CALL_OK;
	return base;
}
} // namespace

Variant max(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	return extreme(p_args, p_argcount, r_error, Variant::OP_LESS);
}
int64_t maxi(int64_t a, int64_t b) { return a > b ? a : b; }
// Any comparison with NaN is false, which makes b the answer: maxf(NaN, 1) gives 1, but maxf(1,
// NaN) gives NaN. Swapping the operands would therefore change results. minf behaves the same way.
double maxf(double a, double b) { return a > b ? a : b; }
Variant min(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	return extreme(p_args, p_argcount, r_error, Variant::OP_GREATER);
}
int64_t mini(int64_t a, int64_t b) { return a < b ? a : b; }
double minf(double a, double b) { return a < b ? a : b; }

// Does not restrict the types itself: whatever Variant::evaluate can order is accepted, and an
// unorderable bound is reported by its position. The result is one of the three arguments, with
// that argument's type, so clamp(5, 0.0, 3.0) returns the float 3.0.
Variant clamp(const Variant &x, const Variant &min, const Variant &max, Callable::CallError &r_error) {
	Variant value = x;
	bool valid = true;
	Variant outcome;
	// The lower bound goes first and the upper bound is then tested against the outcome, so with
	// crossed bounds max wins: clamp(5, 10, 3) rises to 10 and then drops to 3.
	Variant::evaluate(Variant::OP_LESS, value, min, outcome, valid);
	if (!valid) {
		set_invalid_argument(r_error, 1, value.get_type());
		return Variant();
	}
	if (outcome.booleanize()) {
		value = min;
	}
	Variant::evaluate(Variant::OP_GREATER, value, max, outcome, valid);
	if (!valid) {
		// By now value may already be min, so the expected type reported here can be that of min
		// rather than that of x.
		set_invalid_argument(r_error, 2, value.get_type());
		return Variant();
	}
	if (outcome.booleanize()) {
		value = max;
	}
	r_error.error = Callable::CallError::CALL_OK;
	return value;
}
// Only one bound is applied, the lower one first. With crossed bounds min therefore wins for a
// value below it: clampi(5, 10, 3) gives 10, where the generic clamp gives 3.
int64_t clampi(int64_t value, int64_t min, int64_t max) { return value < min ? min : (value > max ? max : value); }
// A NaN value fails both comparisons and is returned as NaN. For crossed bounds the order is that
// of clampi: clampf(5, 10, 3) gives 10.
double clampf(double value, double min, double max) { return min > value ? min : (max < value ? max : value); }

// Gives the smallest power of two that is not below value, for values from 1 to 2^62. The
// subtraction makes exact powers map to themselves: 8 becomes 7 and returns to 8, while 5 becomes
// 4, fills to 7 and gives 8. Zero wraps to all ones and back to 0.
int64_t nearest_po2(int64_t value) {
	uint64_t x = uint64_t(value) - 1;
	// Each step copies the highest set bit further down, doubling the filled stretch: 1, 2, 4 and
	// so on up to 32 places. Together they set all 64-bit positions below the top bit, so leaving
	// out a step breaks large values. Unsigned arithmetic keeps the wrap-around defined.
	x |= x >> 1;
	x |= x >> 2;
	x |= x >> 4;
	x |= x >> 8;
	x |= x >> 16;
	x |= x >> 32;
	return int64_t(x + 1);
}
double pingpong(double value, double length) { return Math::pingpong(value, length); }

// ---- Random numbers: the shared generator (Math serialises its draws).
void randomize() {
	Math::randomize();
}
int64_t randi() {
	return int64_t(Math::rand());
}
// Scales a 32-bit draw by 2^32, so 2147483648 gives 0.5. The draw is rounded to a float first, and
// the highest draws round up to 2^32, so the range includes 1.0 as well as 0.0.
double randf() {
	uint32_t draw;
	{
			draw = Math::rand();
	}
	return double(float(draw) / 4294967296.0f);
}
// Both bounds are cut to their low 32 bits before the draw, so a bound of 4294967298 acts as 2.
int64_t randi_range(int64_t from, int64_t to) {
	return Math::random(int(int32_t(from)), int(int32_t(to)));
}
double randf_range(double from, double to) {
	return Math::random(from, to);
}
double randfn(double mean, double deviation) {
	return Math::randfn(mean, deviation);
}
void seed(int64_t base) {
	// The cast keeps the bit pattern, so negative seeds are allowed and differ from their positive
	// counterparts.
	Math::seed(uint64_t(base));
}
// Returns two numbers: the draw at index 0 and the advanced seed at index 1. A script continues
// the sequence by passing the second number back in as the next seed.
PackedInt64Array rand_from_seed(int64_t seed) {
	uint64_t s = uint64_t(seed);
	PackedInt64Array result;
	result.resize(2);
	// The seed goes in by address and is changed by the call, so s must not be read into the
	// result before this line.
	const uint32_t draw = Math::rand_from_seed(&s);
	result.write[0] = int64_t(draw);
	result.write[1] = int64_t(s);
	return result;
}

// ---- Types, conversion, weak references.
Variant weakref(const Variant &obj, Callable::CallError &r_error) {
	// Null is a valid argument and gives a WeakRef without a target, not an error and not null, so
	// the caller receives a WeakRef either way.
	if (obj.get_type() == Variant::NIL) {
		r_error.error = Callable::CallError::CALL_OK;
		Ref<WeakRef> ref;
		ref.instantiate();
		return Variant(ref);
	}
	if (obj.get_type() != Variant::OBJECT) {
		set_invalid_argument(r_error, 0, Variant::OBJECT);
		return Variant();
	}
	r_error.error = Callable::CallError::CALL_OK;
	Ref<WeakRef> ref;
	ref.instantiate();
	// A Variant of type OBJECT may still name an object that has been freed; validation then gives
	// null and the WeakRef is returned empty, with the call still reported as successful.
	Object *object = obj.get_validated_object();
	if (object) {
		// Only the id is kept; no reference outlives this call.
		ref->set_target_object(object);
	}
	return Variant(ref);
}

// Scripts see this as "typeof". It is registered as "_typeof", and
// register_utility_function_record drops the leading underscore; typeof itself is a reserved word
// in some C++ compilers.
int64_t type_of(const Variant &variable) {
	return int64_t(variable.get_type());
}

Variant type_convert(const Variant &variant, int64_t p_type) {
	// Only the low 32 bits choose the type, as in type_string, so 4294967298 is treated as 2.
	const int32_t type = int32_t(p_type);
	// VARIANT_MAX is the one out-of-range value that is reported; those caught by the next check
	// return the value unconverted without a message.
	if (type == Variant::VARIANT_MAX) {
		err_print_error("VariantUtilityFunctions::type_convert", __FILE__, __LINE__, "Invalid type argument to type_convert(), use the TYPE_* constants. Returning the unconverted Variant.");
		return variant;
	}
	if (type < 0 || type > Variant::VARIANT_MAX) {
		return variant;
	}
	switch (Variant::Type(type)) {
		case Variant::NIL:
			return Variant();
		case Variant::BOOL:
			// Uses the truth value of the Variant, so this conversion is defined for every type
			// and not just for numbers.
			return Variant(variant.booleanize());
		case Variant::INT:
			return Variant(int64_t(variant));
		case Variant::FLOAT:
			return Variant(double(variant));
		case Variant::STRING:
			return Variant(variant.operator String());
// The conversion operator is called by name instead of through a cast: a Variant converts to many
// types, and a cast to a class with several constructors could be ambiguous. The first argument is
// the enumerator after Variant::, the second the C++ type, and the two must match.
#define ZN_CONVERT_TO(m_code, m_type) \
	case Variant::m_code:             \
		return Variant(variant.operator m_type());
			ZN_CONVERT_TO(VECTOR2, Vector2)
			ZN_CONVERT_TO(VECTOR2I, Vector2i)
			ZN_CONVERT_TO(RECT2, Rect2)
			ZN_CONVERT_TO(RECT2I, Rect2i)
			ZN_CONVERT_TO(VECTOR3, Vector3)
			ZN_CONVERT_TO(VECTOR3I, Vector3i)
			ZN_CONVERT_TO(TRANSFORM2D, ::Transform2D)
			ZN_CONVERT_TO(VECTOR4, Vector4)
			ZN_CONVERT_TO(VECTOR4I, Vector4i)
			ZN_CONVERT_TO(PLANE, Plane)
			ZN_CONVERT_TO(QUATERNION, Quaternion)
			ZN_CONVERT_TO(AABB, ::AABB)
			ZN_CONVERT_TO(BASIS, ::Basis)
			ZN_CONVERT_TO(TRANSFORM3D, ::Transform3D)
			ZN_CONVERT_TO(PROJECTION, ::Projection)
			ZN_CONVERT_TO(COLOR, Color)
			ZN_CONVERT_TO(STRING_NAME, StringName)
			ZN_CONVERT_TO(NODE_PATH, NodePath)
			ZN_CONVERT_TO(RID, ::RID)
			ZN_CONVERT_TO(CALLABLE, Callable)
			ZN_CONVERT_TO(SIGNAL, Signal)
			ZN_CONVERT_TO(DICTIONARY, Dictionary)
			ZN_CONVERT_TO(ARRAY, Array)
			ZN_CONVERT_TO(PACKED_BYTE_ARRAY, PackedByteArray)
			ZN_CONVERT_TO(PACKED_INT32_ARRAY, PackedInt32Array)
			ZN_CONVERT_TO(PACKED_INT64_ARRAY, PackedInt64Array)
			ZN_CONVERT_TO(PACKED_FLOAT32_ARRAY, PackedFloat32Array)
			ZN_CONVERT_TO(PACKED_FLOAT64_ARRAY, PackedFloat64Array)
			ZN_CONVERT_TO(PACKED_STRING_ARRAY, PackedStringArray)
			ZN_CONVERT_TO(PACKED_VECTOR2_ARRAY, PackedVector2Array)
			ZN_CONVERT_TO(PACKED_VECTOR3_ARRAY, PackedVector3Array)
			ZN_CONVERT_TO(PACKED_COLOR_ARRAY, PackedColorArray)
			ZN_CONVERT_TO(PACKED_VECTOR4_ARRAY, PackedVector4Array)
#undef ZN_CONVERT_TO
		case Variant::OBJECT:
			// A freed object is never touched: only a live one is handed on.
			return Variant(static_cast<const Object *>(variant.get_type() == Variant::OBJECT ? variant.get_validated_object() : nullptr));
		default:
			return variant;
	}
}

String str(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	// The registration gives a minimum of 1, but call_utility_function does not enforce it for
	// vararg functions, so the function does.
	if (p_argcount < 1) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 1;
		return String();
	}
	return join_texts(p_args, p_argcount, String());
}

String error_string(int64_t error) {
	// The code is cut to its low 32 bits before the name is looked up.
	return String(error_name(int32_t(error)));
}

String type_string(int64_t p_type_code) {
	const int32_t p_type = int32_t(p_type_code); // Only the low 32 bits name a type.
	// VARIANT_MAX is a count and not a type, so it is refused with the negative values and those
	// above it. The caller then gets the placeholder text and an error is reported.
	CHECK_INDEX_V_MSG((int)p_type, (int)Variant::VARIANT_MAX, String("<invalid type>"), "Invalid type argument to type_string(), use the TYPE_* constants.");
	return Variant::get_type_name(Variant::Type(p_type));
}

// ---- Printing.
void print(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	// No minimum is checked here or in the other printing functions: without arguments the joined
	// text is simply empty, and the call still succeeds.
	print_line(join_texts(p_args, p_argcount, String()));
	r_error.error = Callable::CallError::CALL_OK;
}
void print_rich(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	// The arguments are joined before the conversion, so markup may open in one argument and close
	// in a later one.
	print_rich_to_ansi(join_texts(p_args, p_argcount, String()));
	r_error.error = Callable::CallError::CALL_OK;
}
void printerr(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	print_error(join_texts(p_args, p_argcount, String()));
	r_error.error = Callable::CallError::CALL_OK;
}
void printt(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	// The tab stands only between arguments, so the output has no trailing tab. prints does the
	// same with a space.
	print_line(join_texts(p_args, p_argcount, String("\t")));
	r_error.error = Callable::CallError::CALL_OK;
}
void prints(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	print_line(join_texts(p_args, p_argcount, String(" ")));
	r_error.error = Callable::CallError::CALL_OK;
}
void printraw(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	print_raw(join_texts(p_args, p_argcount, String()));
	r_error.error = Callable::CallError::CALL_OK;
}
// The parentheses around the name stop a function-like macro called print_verbose from expanding
// here, since such a macro expands only when its name is directly followed by an opening
// parenthesis. Without them a macro of that name would rewrite this definition.
void(print_verbose)(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	r_error.error = Callable::CallError::CALL_OK;
	const OS *os = OS::get_singleton();
	// The OS object decides while it exists; without one the global flag is used instead, so the
	// function also works when there is no singleton. Relaxed order suffices because only the
	// flag's own value matters and no other data is published through it.
	const bool verbose = os ? os->is_stdout_verbose() : verbose_printing_enabled.load(std::memory_order_relaxed);
	if (!verbose) {
		return; // Nothing is turned into text.
	}
	print_line(join_texts(p_args, p_argcount, String()));
}

// ---- Error reports.
void push_error(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	// Unlike the printing functions, an empty report is refused: with no arguments nothing is
	// reported and the caller gets the minimum count.
	if (p_argcount < 1) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 1;
		return;
	}
	// The function name, file and line passed here are those of this C++ code, not of the calling
	// script; the joined text is what tells reports apart.
	err_print_error("VariantUtilityFunctions::push_error", __FILE__, __LINE__, join_texts(p_args, p_argcount, String()), "", false, ERROR_TYPE_ERROR);
	r_error.error = Callable::CallError::CALL_OK;
}
void push_warning(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	if (p_argcount < 1) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 1;
		return;
	}
	// Differs from push_error only in the reported name and the type constant, which marks the
	// report as a warning.
	err_print_error("VariantUtilityFunctions::push_warning", __FILE__, __LINE__, join_texts(p_args, p_argcount, String()), "", false, ERROR_TYPE_WARNING);
	r_error.error = Callable::CallError::CALL_OK;
}

// ---- The text form of values.
String var_to_str(const Variant &variable) {
	// Compatible mode, as configuration files use; whatever text the writer made is returned.
	String text;
	VariantWriter::write_to_string(variable, text, nullptr, nullptr, true);
	return text;
}
Variant str_to_var(const String &string) {
	// Nothing of a failed read reaches the caller: the value stays null.
	VariantParser::StreamString stream;
	stream.text = string;
	Variant result;
	// The parser needs somewhere to put its message and line number, but neither is passed on. A
	// script therefore cannot tell a failed read from a text that holds null.
	String error_text;
	int line = 0;
	VariantParser::read_variant(&stream, result, error_text, line);
	return result;
}

// ---- Values as bytes (the binary value encoding). An encoder failure gives an empty array and a
// decoder failure nil; both report their own errors.
PackedByteArray var_to_bytes(const Variant &variable) {
	PackedByteArray bytes;
	// The last argument is the only difference from var_to_bytes_with_objects, which passes true.
	encode_variant_to_bytes(variable, bytes, false);
	return bytes;
}
PackedByteArray var_to_bytes_with_objects(const Variant &variable) {
	PackedByteArray bytes;
	encode_variant_to_bytes(variable, bytes, true);
	return bytes;
}
Variant bytes_to_var(const PackedByteArray &bytes) {
	Variant ret;
	// The decoder takes its length as an int, so the size is capped at INT32_MAX instead of being
	// narrowed, which could turn a large size negative. Of a longer array only the first
	// 2147483647 bytes are offered. The final false is what separates this from
	// bytes_to_var_with_objects.
	decode_variant(ret, bytes.ptr(), int(bytes.size() < INT32_MAX ? bytes.size() : INT32_MAX), nullptr, false);
	return ret;
}
Variant bytes_to_var_with_objects(const PackedByteArray &bytes) {
	Variant ret;
	decode_variant(ret, bytes.ptr(), int(bytes.size() < INT32_MAX ? bytes.size() : INT32_MAX), nullptr, true);
	return ret;
}

// ---- Identity.
int64_t hash(const Variant &variable) {
	return int64_t(variable.hash());
}

Variant instance_from_id(int64_t id) {
	// The reference is taken under the ObjectDB lock, so another thread cannot free the object
	// between the look-up and the reference.
	Variant result = WeakRef::get_ref_by_id(ObjectID(uint64_t(id)));
	// A failed look-up is returned as a null of type OBJECT rather than as NIL, which matches the
	// return type that UtilityInstanceFromId announces.
	if (result.get_type() != Variant::OBJECT) {
		return Variant(static_cast<const Object *>(nullptr));
	}
	return result;
}
// The pointer form's look-up: no reference is taken, so the pointer stays usable only while
// something else keeps the object alive. An unknown id gives null.
Object *instance_pointer_from_id(int64_t id) {
	return ObjectDB::get_instance(ObjectID(uint64_t(id)));
}
// The answer holds only for the moment of the look-up; the object may be freed right after. Code
// that goes on to use the object should call instance_from_id and test the result.
bool is_instance_id_valid(int64_t id) {
	return ObjectDB::get_instance(ObjectID(uint64_t(id))) != nullptr;
}
bool is_instance_valid(const Variant &instance) {
	// The type is tested first, so the object look-up runs only for a Variant that can hold one.
	// Null and freed objects both give false.
	return instance.get_type() == Variant::OBJECT && instance.get_validated_object() != nullptr;
}
int64_t rid_allocate_id() {
	// The leading :: selects the global function; without it this function would call itself.
	return int64_t(::rid_allocate_id());
}
::RID rid_from_int64(uint64_t base) {
	return ::RID::from_uint64(base);
}
bool is_same(const Variant &a, const Variant &b) {
	return a.is_identical(b);
}

} // namespace VariantUtilityFunctions

namespace {

// instance_from_id hands out its object differently per form: a Variant holding a reference in
// the call and validated forms, the bare pointer (no reference taken) in the pointer form.
struct UtilityInstanceFromId {
	// These static members take the place of what the UtilityTyped, UtilityChecked and
	// UtilityVararg templates supply for other functions, and register_utility_function is given
	// this struct in the same position. Names and signatures must therefore stay in line with
	// those templates.
	static constexpr bool IS_VARARG = false;
	static constexpr bool RETURNS_VALUE = true;
	static constexpr int ARGCOUNT = 1;
	// Reads the first argument without looking at the count, which is left unnamed:
	// call_utility_function has already compared it with the registered argument count.
	static void call(Variant *r_ret, const Variant **p_args, int, Callable::CallError &r_error) {
		r_error.error = Callable::CallError::CALL_OK;
		*r_ret = VariantUtilityFunctions::instance_from_id(int64_t(*p_args[0]));
	}
	// This form has no error output, so the caller must already have made sure of the number and
	// types of the arguments.
	static void validated_call(Variant *r_ret, const Variant **p_args, int) {
		*r_ret = VariantUtilityFunctions::instance_from_id(int64_t(*p_args[0]));
	}
	// Works on raw storage: the first argument must point to an int64_t and r_ret to an Object
	// pointer. No Variant is involved, so wrong storage cannot be detected.
	static void ptr_call(void *r_ret, const void **p_args, int) {
		*static_cast<Object **>(r_ret) = VariantUtilityFunctions::instance_pointer_from_id(*static_cast<const int64_t *>(p_args[0]));
	}
	static Variant::Type get_arg_type(int p_arg) { return p_arg == 0 ? Variant::INT : Variant::NIL; }
	static Variant::Type get_return_type() { return Variant::OBJECT; }
};

// The registry has two parts that must agree: the table for look-up by name, and the list of names
// that keeps the order of registration.
ZN_INLINE UtilityFunctionRegistry &registry() {
	return StaticGlobals::utility_functions();
}

// Gives null for an unknown name, which each query below handles. The pointer leads into the table
// itself, so it must not be kept across a registration or unregister_utility_functions.
ZN_INLINE const VariantUtilityFunctionInfo *find_function(const StringName &p_name) {
	return registry().table.getptr(p_name);
}

// The 32-bit MurmurHash3 body step and finaliser, as the signature hash needs them.
ZN_INLINE uint32_t murmur_step(uint32_t p_value, uint32_t p_hash) {
	uint32_t k = p_value * 0xCC9E2D51u;
	// The paired shifts rotate left by 15 bits, since 15 + 17 = 32; the rotation by 13 below is
	// built likewise. The operands must stay uint32_t, so that products wrap modulo 2^32 and right
	// shifts bring in zeros.
	k = (k << 15) | (k >> 17);
	k *= 0x1B873593u;
	p_hash ^= k;
	p_hash = (p_hash << 13) | (p_hash >> 19);
	return p_hash * 5u + 0xE6546B64u;
}

// Applied once, after the last murmur_step, so that late inputs also affect all parts of the
// result. The number of values hashed is not mixed in here.
ZN_INLINE uint32_t murmur_finish(uint32_t p_hash) {
	p_hash ^= p_hash >> 16;
	p_hash *= 0x85EBCA6Bu;
	p_hash ^= p_hash >> 13;
	p_hash *= 0xC2B2AE35u;
	p_hash ^= p_hash >> 16;
	return p_hash;
}

// Builds the argument name list for a registration. The order is that of the parameters, since
// get_utility_function_info pairs each name with the type at the same index.
Vector<String> names(std::initializer_list<const char *> p_names) {
	Vector<String> result;
	for (const char *name : p_names) {
		result.push_back(String(name));
	}
	return result;
}

} // namespace

// ======================================================================================
// Registry
// ======================================================================================

void register_utility_function_record(const String &p_name, const VariantUtilityFunctionInfo &p_info) {
	String name = p_name;
	// One leading underscore is removed, which lets a function be registered under a name that C++
	// would not accept as an identifier: "_typeof" is published as "typeof". A second underscore
	// would remain.
	if (name.begins_with("_")) {
		name = name.substr(1);
	}
	const StringName sname(name);
	AHashMap<StringName, VariantUtilityFunctionInfo> &utility_function_table = registry().table;
	// A name can be registered once. On a duplicate the function leaves before touching the table
	// or the list, so the first entry stays in force.
	CHECK_FAIL(utility_function_table.has(sname));
	const VariantUtilityFunctionInfo &bfi = p_info;
	const Vector<String> &argnames = bfi.argnames;
	// Functions with fixed arguments need one name for each, because get_utility_function_info
	// walks the names while the hash walks argcount. Vararg functions are exempt: they are
	// registered with a minimum count but no names.
	if (!bfi.is_vararg) {
		CHECK_FAIL_MSG(argnames.size() != bfi.argcount, vformat("Wrong number of arguments binding utility function: '%s'.", name));
	}
	// Table and list are extended together, after all checks, so that the count taken from the
	// table matches the names listed.
	utility_function_table.insert(sname, bfi);
	registry().names.push_back(sname);
}

// The checked entry point: it finds the function, verifies the argument count and hands over. If
// either check fails, r_ret is left untouched and only r_error tells what happened.
void Variant::call_utility_function(const StringName &p_name, Variant *r_ret, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	const VariantUtilityFunctionInfo *info = find_function(p_name);
	if (!info) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		r_error.argument = 0;
		r_error.expected = 0;
		return;
	}
	// A vararg function receives any count, even one below its registered minimum, and must check
	// it itself, as extreme, str and push_error do.
	if (!info->is_vararg) {
		if (p_argcount < info->argcount) {
			r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
			r_error.expected = info->argcount;
			return;
		}
		if (p_argcount > info->argcount) {
			r_error.error = Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
			r_error.expected = info->argcount;
			return;
		}
	}
	info->call_utility(r_ret, p_args, p_argcount, r_error);
}

// Returns the function for repeated direct calls, or null for an unknown name. Calls made through
// it bypass the count check of call_utility_function, so the caller has to verify the arguments
// beforehand.
Variant::UtilityValidatedCallFunction Variant::get_validated_utility_function(const StringName &p_name) {
	const VariantUtilityFunctionInfo *info = find_function(p_name);
	return info ? info->validated_call_utility : nullptr;
}

// As with the validated form, null means an unknown name and no count check stands in front of the
// call; the arguments here are raw pointers instead of Variants.
Variant::UtilityPtrCallFunction Variant::get_ptr_utility_function(const StringName &p_name) {
	const VariantUtilityFunctionInfo *info = find_function(p_name);
	return info ? info->ptr_call_utility : nullptr;
}

bool Variant::has_utility_function(const StringName &p_name) {
	return find_function(p_name) != nullptr;
}

// Zero means either a function without arguments or an unknown name; has_utility_function tells
// the two apart.
int Variant::get_utility_function_argument_count(const StringName &p_name) {
	const VariantUtilityFunctionInfo *info = find_function(p_name);
	return info ? info->argcount : 0;
}

// NIL is also the answer for an unknown name, so it does not prove that the function exists. The
// index is passed on without a range check of its own.
Variant::Type Variant::get_utility_function_argument_type(const StringName &p_name, int p_arg) {
	const VariantUtilityFunctionInfo *info = find_function(p_name);
	return info ? info->get_arg_type(p_arg) : Variant::NIL;
}

// NIL has three possible causes: an unknown name, no return value, or a result of varying type.
// has_utility_function_return_value separates the last from the others.
Variant::Type Variant::get_utility_function_return_type(const StringName &p_name) {
	const VariantUtilityFunctionInfo *info = find_function(p_name);
	return info ? info->return_type : Variant::NIL;
}

bool Variant::has_utility_function_return_value(const StringName &p_name) {
	const VariantUtilityFunctionInfo *info = find_function(p_name);
	return info ? info->returns_value : false;
}

bool Variant::is_utility_function_vararg(const StringName &p_name) {
	const VariantUtilityFunctionInfo *info = find_function(p_name);
	return info ? info->is_vararg : false;
}

// An unknown name falls into the mathematics category, so check has_utility_function first where
// that matters.
Variant::UtilityFunctionCategory Variant::get_utility_function_category(const StringName &p_name) {
	const VariantUtilityFunctionInfo *info = find_function(p_name);
	return info ? info->category : Variant::UTILITY_CATEGORY_MATH;
}

MethodInfo Variant::get_utility_function_info(const StringName &p_name) {
	MethodInfo info;
	info.return_val.type = Variant::NIL;
	info.return_val.usage = PROPERTY_USAGE_DEFAULT;
	info.flags = METHOD_FLAG_NORMAL;
	const VariantUtilityFunctionInfo *bfi = find_function(p_name);
	// An unknown name gives a description with an empty name, which is how a caller can recognise
	// it.
	if (!bfi) {
		return info;
	}
	info.name = String(p_name);
	// A return type of NIL alone would read as "returns nothing". The flag marks functions that do
	// return a value but of no fixed type, such as lerp; seed, which returns none, stays without
	// it.
	if (bfi->returns_value && bfi->return_type == Variant::NIL) {
		info.return_val.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
	}
	info.return_val.type = bfi->return_type;
	if (bfi->is_vararg) {
		info.flags |= METHOD_FLAG_VARARG;
	}
	// Goes by the names rather than argcount, so a vararg function lists no arguments here and
	// shows only through its flag that it takes them.
	for (int i = 0; i < bfi->argnames.size(); i++) {
		PropertyInfo arg;
		arg.type = bfi->get_arg_type(i);
		arg.name = bfi->argnames[i];
		arg.usage = PROPERTY_USAGE_DEFAULT;
		info.arguments.push_back(arg);
	}
	return info;
}

// Condenses the call signature into a number: vararg flag, return value, argument count and types.
// Names and category stay out, so sin and cos, each taking and returning a float, share one hash.
// Changing a type or count changes it, while renaming an argument does not.
uint32_t Variant::get_utility_function_hash(const StringName &p_name) {
	const VariantUtilityFunctionInfo *bfi = find_function(p_name);
	CHECK_NULL_V(bfi, 0);
	// The starting value and the order of the steps are part of the result; reordering them would
	// change the hash of functions whose signatures had not changed.
	uint32_t hash = HASH_MURMUR3_SEED;
	hash = murmur_step(bfi->is_vararg ? 1 : 0, hash);
	hash = murmur_step(bfi->returns_value ? 1 : 0, hash);
	// The type is mixed in only when there is a value to return; the flag hashed just before
	// records which of the two cases applies.
	if (bfi->returns_value) {
		hash = murmur_step(uint32_t(bfi->return_type), hash);
	}
	hash = murmur_step(uint32_t(bfi->argcount), hash);
	for (int i = 0; i < bfi->argcount; i++) {
		hash = murmur_step(uint32_t(bfi->get_arg_type(i)), hash);
	}
	return murmur_finish(hash);
}

// Appends to the caller's list without clearing it. The names come from the registry's list and
// not from the table, because a hash map would not promise the order of registration.
void Variant::get_utility_function_list(List<StringName> *r_functions) {
	for (const StringName &name : registry().names) {
		r_functions->push_back(name);
	}
}

int Variant::get_utility_function_count() {
	return int(registry().table.size());
}

#define ZN_MATH Variant::UTILITY_CATEGORY_MATH
#define ZN_RANDOM Variant::UTILITY_CATEGORY_RANDOM
#define ZN_GENERAL Variant::UTILITY_CATEGORY_GENERAL
// The function name serves twice: as the C++ function whose address is taken, which therefore must
// not be overloaded, and as text for the published name. This macro is for functions with fixed
// arguments and no error parameter.
#define ZN_TYPED(m_func, m_cat, ...) register_utility_function<UtilityTyped<&VariantUtilityFunctions::m_func>, m_cat>(#m_func, names({ __VA_ARGS__ }))
// For functions with fixed arguments that also take a CallError, because they accept several types
// and may refuse an argument at run time, such as floor or clamp.
#define ZN_CHECKED(m_func, m_cat, ...) register_utility_function<UtilityChecked<&VariantUtilityFunctions::m_func>, m_cat>(#m_func, names({ __VA_ARGS__ }))
// The count is a minimum and no names are given, so the name check in
// register_utility_function_record does not apply. The minimum here should agree with the one the
// function checks itself.
#define ZN_VARARG(m_func, m_argc, m_cat) register_utility_function<UtilityVararg<&VariantUtilityFunctions::m_func, m_argc>, m_cat>(#m_func, Vector<String>())

void Variant::register_utility_functions() {
	if (registry().table.size() != 0) {
		return; // Already filled by an earlier start-up step.
	}
	// The names are given to scripts by position and are separate from the C++ parameter names; at
	// registration only their number is compared, so a swapped pair would go unnoticed.
	ZN_TYPED(sin, ZN_MATH, "angle_rad");
	ZN_TYPED(cos, ZN_MATH, "angle_rad");
	ZN_TYPED(tan, ZN_MATH, "angle_rad");
	ZN_TYPED(sinh, ZN_MATH, "x");
	ZN_TYPED(cosh, ZN_MATH, "x");
	ZN_TYPED(tanh, ZN_MATH, "x");
	ZN_TYPED(asin, ZN_MATH, "x");
	ZN_TYPED(acos, ZN_MATH, "x");
	ZN_TYPED(atan, ZN_MATH, "x");
	ZN_TYPED(atan2, ZN_MATH, "y", "x");
	ZN_TYPED(asinh, ZN_MATH, "x");
	ZN_TYPED(acosh, ZN_MATH, "x");
	ZN_TYPED(atanh, ZN_MATH, "x");
	ZN_TYPED(sqrt, ZN_MATH, "x");
	ZN_TYPED(fmod, ZN_MATH, "x", "y");
	ZN_TYPED(fposmod, ZN_MATH, "x", "y");
	ZN_TYPED(posmod, ZN_MATH, "x", "y");

	// The plain name accepts numbers and vectors and so needs the checked form; the versions
	// ending in f and i have fixed types and use the typed one.
	ZN_CHECKED(floor, ZN_MATH, "x");
	ZN_TYPED(floorf, ZN_MATH, "x");
	ZN_TYPED(floori, ZN_MATH, "x");
	ZN_CHECKED(ceil, ZN_MATH, "x");
	ZN_TYPED(ceilf, ZN_MATH, "x");
	ZN_TYPED(ceili, ZN_MATH, "x");
	ZN_CHECKED(round, ZN_MATH, "x");
	ZN_TYPED(roundf, ZN_MATH, "x");
	ZN_TYPED(roundi, ZN_MATH, "x");

	ZN_CHECKED(abs, ZN_MATH, "x");
	ZN_TYPED(absf, ZN_MATH, "x");
	ZN_TYPED(absi, ZN_MATH, "x");
	ZN_CHECKED(sign, ZN_MATH, "x");
	ZN_TYPED(signf, ZN_MATH, "x");
	ZN_TYPED(signi, ZN_MATH, "x");
	ZN_CHECKED(snapped, ZN_MATH, "x", "step");
	ZN_TYPED(snappedf, ZN_MATH, "x", "step");
	ZN_TYPED(snappedi, ZN_MATH, "x", "step");

	ZN_TYPED(pow, ZN_MATH, "base", "exp");
	ZN_TYPED(log, ZN_MATH, "x");
	ZN_TYPED(exp, ZN_MATH, "x");
	ZN_TYPED(is_nan, ZN_MATH, "x");
	ZN_TYPED(is_inf, ZN_MATH, "x");
	ZN_TYPED(is_equal_approx, ZN_MATH, "a", "b");
	ZN_TYPED(is_zero_approx, ZN_MATH, "x");
	ZN_TYPED(is_finite, ZN_MATH, "x");

	ZN_TYPED(ease, ZN_MATH, "x", "curve");
	// Published as "x" although the C++ parameter is called step; tools that list arguments show
	// the name given here.
	ZN_TYPED(step_decimals, ZN_MATH, "x");
	ZN_CHECKED(lerp, ZN_MATH, "from", "to", "weight");
	ZN_TYPED(lerpf, ZN_MATH, "from", "to", "weight");
	ZN_TYPED(cubic_interpolate, ZN_MATH, "from", "to", "pre", "post", "weight");
	ZN_TYPED(cubic_interpolate_angle, ZN_MATH, "from", "to", "pre", "post", "weight");
	ZN_TYPED(cubic_interpolate_in_time, ZN_MATH, "from", "to", "pre", "post", "weight", "to_t", "pre_t", "post_t");
	ZN_TYPED(cubic_interpolate_angle_in_time, ZN_MATH, "from", "to", "pre", "post", "weight", "to_t", "pre_t", "post_t");
	ZN_TYPED(bezier_interpolate, ZN_MATH, "start", "control_1", "control_2", "end", "t");
	ZN_TYPED(bezier_derivative, ZN_MATH, "start", "control_1", "control_2", "end", "t");
	ZN_TYPED(angle_difference, ZN_MATH, "from", "to");
	ZN_TYPED(lerp_angle, ZN_MATH, "from", "to", "weight");
	ZN_TYPED(inverse_lerp, ZN_MATH, "from", "to", "weight");
	ZN_TYPED(remap, ZN_MATH, "value", "istart", "istop", "ostart", "ostop");
	ZN_TYPED(smoothstep, ZN_MATH, "from", "to", "x");
	ZN_TYPED(move_toward, ZN_MATH, "from", "to", "delta");
	ZN_TYPED(rotate_toward, ZN_MATH, "from", "to", "delta");
	ZN_TYPED(deg_to_rad, ZN_MATH, "deg");
	ZN_TYPED(rad_to_deg, ZN_MATH, "rad");
	ZN_TYPED(linear_to_db, ZN_MATH, "lin");
	ZN_TYPED(db_to_linear, ZN_MATH, "db");

	ZN_CHECKED(wrap, ZN_MATH, "value", "min", "max");
	ZN_TYPED(wrapi, ZN_MATH, "value", "min", "max");
	ZN_TYPED(wrapf, ZN_MATH, "value", "min", "max");
	// The minimum of two matches the test in extreme, which max and min share.
	ZN_VARARG(max, 2, ZN_MATH);
	ZN_TYPED(maxi, ZN_MATH, "a", "b");
	ZN_TYPED(maxf, ZN_MATH, "a", "b");
	ZN_VARARG(min, 2, ZN_MATH);
	ZN_TYPED(mini, ZN_MATH, "a", "b");
	ZN_TYPED(minf, ZN_MATH, "a", "b");
	// Scripts see the first argument as "value", while the C++ function calls it x.
	ZN_CHECKED(clamp, ZN_MATH, "value", "min", "max");
	ZN_TYPED(clampi, ZN_MATH, "value", "min", "max");
	ZN_TYPED(clampf, ZN_MATH, "value", "min", "max");
	ZN_TYPED(nearest_po2, ZN_MATH, "value");
	ZN_TYPED(pingpong, ZN_MATH, "value", "length");

	// Functions without arguments are registered without the macro: its variable part would be
	// empty, which C++ before C++20 does not allow when the comma is left out as well.
	register_utility_function<UtilityTyped<&VariantUtilityFunctions::randomize>, ZN_RANDOM>("randomize", Vector<String>());
	register_utility_function<UtilityTyped<&VariantUtilityFunctions::randi>, ZN_RANDOM>("randi", Vector<String>());
	register_utility_function<UtilityTyped<&VariantUtilityFunctions::randf>, ZN_RANDOM>("randf", Vector<String>());
	ZN_TYPED(randi_range, ZN_RANDOM, "from", "to");
	ZN_TYPED(randf_range, ZN_RANDOM, "from", "to");
	ZN_TYPED(randfn, ZN_RANDOM, "mean", "deviation");
	ZN_TYPED(seed, ZN_RANDOM, "base");
	ZN_TYPED(rand_from_seed, ZN_RANDOM, "seed");

	ZN_CHECKED(weakref, ZN_GENERAL, "obj");
	// Written out in full because the published name differs from the function's own, which the
	// macro would have used.
	register_utility_function<UtilityTyped<&VariantUtilityFunctions::type_of>, ZN_GENERAL>("_typeof", names({ "variable" }));
	ZN_TYPED(type_convert, ZN_GENERAL, "variant", "type");
	ZN_VARARG(str, 1, ZN_GENERAL);
	ZN_TYPED(error_string, ZN_GENERAL, "error");
	ZN_TYPED(type_string, ZN_GENERAL, "type");
	ZN_VARARG(print, 1, ZN_GENERAL);
	ZN_VARARG(print_rich, 1, ZN_GENERAL);
	ZN_VARARG(printerr, 1, ZN_GENERAL);
	ZN_VARARG(printt, 1, ZN_GENERAL);
	ZN_VARARG(prints, 1, ZN_GENERAL);
	ZN_VARARG(printraw, 1, ZN_GENERAL);
	ZN_VARARG(print_verbose, 1, ZN_GENERAL);
	ZN_VARARG(push_error, 1, ZN_GENERAL);
	ZN_VARARG(push_warning, 1, ZN_GENERAL);
	ZN_TYPED(var_to_str, ZN_GENERAL, "variable");
	ZN_TYPED(str_to_var, ZN_GENERAL, "string");
	ZN_TYPED(var_to_bytes, ZN_GENERAL, "variable");
	ZN_TYPED(bytes_to_var, ZN_GENERAL, "bytes");
	ZN_TYPED(var_to_bytes_with_objects, ZN_GENERAL, "variable");
	ZN_TYPED(bytes_to_var_with_objects, ZN_GENERAL, "bytes");

	ZN_TYPED(hash, ZN_GENERAL, "variable");
	// Uses the hand-written struct instead of a template, because the pointer form must return a
	// bare object pointer while the other two return a Variant.
	register_utility_function<UtilityInstanceFromId, ZN_GENERAL>("instance_from_id", names({ "instance_id" }));
	ZN_TYPED(is_instance_id_valid, ZN_GENERAL, "id");
	ZN_TYPED(is_instance_valid, ZN_GENERAL, "instance");
	register_utility_function<UtilityTyped<&VariantUtilityFunctions::rid_allocate_id>, ZN_GENERAL>("rid_allocate_id", Vector<String>());
	ZN_TYPED(rid_from_int64, ZN_GENERAL, "base");
	ZN_TYPED(is_same, ZN_GENERAL, "a", "b");
}

#undef ZN_MATH
#undef ZN_RANDOM
#undef ZN_GENERAL
#undef ZN_TYPED
#undef ZN_CHECKED
#undef ZN_VARARG

// Both parts are emptied together. Entry pointers obtained earlier from find_function are invalid
// after this, and because the table is then empty, register_utility_functions can fill the
// registry again.
void Variant::unregister_utility_functions() {
	registry().table.clear();
	registry().names.clear();
}
