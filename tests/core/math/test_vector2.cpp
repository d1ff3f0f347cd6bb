// Tests of the 2D vectors: normalisation of zero and non-finite vectors, approximate equality,
// rounding, modulo, snapping, length limits, stepping, rotation and reflection, interpolation,
// ordering, the integer vector's 64-bit lengths, wrapping arithmetic and defined conversions,
// and the text forms.

#include "core/math/vector2.h"
#include "core/math/vector2i.h"
#include "core/string/ustring.h"

#include "tests/core/math/math_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using math_test::text;
using math_test::near;
using math_test::identical;
using math_test::INF;
using math_test::PI;

} // namespace

// Each row goes through both the returning and the in-place form, so the two must agree. Vectors
// without a usable length, whether zero, infinite, NaN or too small to square, must give the zero
// vector rather than NaN.
TEST(Vector2, Normalization) {
	struct Case {
		Vector2 v, expected;
	};
	const Case cases[] = {
		{ Vector2(3, 4), Vector2(0.6f, 0.8f) },
		{ Vector2(0, 0), Vector2(0, 0) },
		{ Vector2(-0.0f, 0), Vector2(0, 0) },
		{ Vector2(INF, 1), Vector2(0, 0) },
		{ Vector2(1, -INF), Vector2(0, 0) },
		{ Vector2(NAN, 0), Vector2(0, 0) },
		{ Vector2(0, -2), Vector2(0, -1) },
		{ Vector2(1e-30f, 0), Vector2(0, 0) }, // The squared length underflows to 0.
		{ Vector2(1e-18f, 0), Vector2(1, 0) },
	};
	// The last two rows bracket the underflow limit: 1e-18 squares to 1e-36, which a float can
	// still hold, so that vector normalises properly, while 1e-30 squares to 1e-60 and is lost.
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.v.x << ", " << c.v.y);
		EXPECT_TRUE(near(c.v.normalized(), c.expected));
		Vector2 in_place = c.v;
		in_place.normalize();
		EXPECT_TRUE(near(in_place, c.expected));
	}
	EXPECT_TRUE(Vector2(3, 4).normalized().is_normalized());
	EXPECT_TRUE(Vector2(1.0004f, 0).is_normalized()); // Squared length within 0.001 of 1.
	// 1.001 squared is about 1.002, outside the 0.001 tolerance, whereas 1.0004 squared is about
	// 1.0008 and passes.
	EXPECT_FALSE(Vector2(1.001f, 0).is_normalized());
	EXPECT_FALSE(Vector2().is_normalized());
	// Equal points have a zero difference, so the direction is the zero vector and not the NaN
	// that dividing by a zero length would give.
	EXPECT_TRUE(identical(Vector2(1, 1).direction_to(Vector2(1, 1)), Vector2(0, 0)));
	EXPECT_TRUE(near(Vector2(1, 1).direction_to(Vector2(1, 5)), Vector2(0, 1)));
}

TEST(Vector2, ApproximateEquality) {
	EXPECT_TRUE(Vector2(1, 0).is_equal_approx(Vector2(1.000009f, 0)));
	// The bound is exclusive near zero: a difference of 0.00001 already fails, while the 0.000009
	// above passes.
	EXPECT_FALSE(Vector2(0, 0).is_equal_approx(Vector2(0.00001f, 0)));
	// The tolerance grows with the magnitude: at 100000 a difference of about 0.9 is accepted,
	// while near 1 a difference of 0.0001 is not.
	EXPECT_TRUE(Vector2(100000, 0).is_equal_approx(Vector2(100000.9f, 0)));
	EXPECT_FALSE(Vector2(0, 1).is_equal_approx(Vector2(0, 1.0001f)));
	// INF - INF is NaN, so equal infinities cannot be recognised from their difference; they have
	// to compare equal directly.
	EXPECT_TRUE(Vector2(INF, 0).is_equal_approx(Vector2(INF, 0)));
	EXPECT_FALSE(Vector2(NAN, 0).is_equal_approx(Vector2(NAN, 0)));
	EXPECT_TRUE(Vector2(0.0000099f, -0.0000099f).is_zero_approx());
	EXPECT_FALSE(Vector2(0, 0.00001f).is_zero_approx());
	// is_same() counts NaN as equal to NaN, while == follows the floating-point rule that NaN
	// equals nothing.
	EXPECT_TRUE(Vector2(NAN, 1).is_same(Vector2(NAN, 1)));
	EXPECT_FALSE(Vector2(NAN, 1) == Vector2(NAN, 1));
	EXPECT_TRUE(Vector2(0.0f, 1) == Vector2(-0.0f, 1));
	EXPECT_FALSE(Vector2(INF, 0).is_finite());
	EXPECT_TRUE(Vector2(1e30f, -1e30f).is_finite());
}

TEST(Vector2, ComponentWiseRounding) {
	// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Snapping, tested further
	// down, treats negative halves differently.
	EXPECT_TRUE(identical(Vector2(2.5f, -2.5f).round(), Vector2(3, -3)));
	EXPECT_TRUE(identical(Vector2(-0.4f, 0.4f).round(), Vector2(-0.0f, 0)));
	EXPECT_TRUE(identical(Vector2(-0.0f, 1).sign(), Vector2(0, 1)));
	// NaN is neither above nor below zero, so its sign is 0.
	EXPECT_TRUE(identical(Vector2(NAN, -3).sign(), Vector2(0, -1)));
	EXPECT_TRUE(identical(Vector2(1.5f, -1.5f).floor(), Vector2(1, -2)));
	EXPECT_TRUE(identical(Vector2(1.5f, -1.5f).ceil(), Vector2(2, -1)));
	EXPECT_TRUE(identical(Vector2(-1.5f, 2).abs(), Vector2(1.5f, 2)));
}

TEST(Vector2, ModuloAndSnapping) {
	EXPECT_TRUE(identical(Vector2(-1.5f, 3).posmod(1), Vector2(0.5f, 0))); // +0, not -0.
	// The result takes the sign of the divisor: 1.5 leaves 0.5, and adding -1 gives -0.5. The
	// expected y, -0.0f + 0.0f, evaluates to +0.
	EXPECT_TRUE(identical(Vector2(1.5f, -3).posmod(-1), Vector2(-0.5f, -0.0f + 0.0f)));
	// -7 leaves a remainder of -1 against 3, and adding 3 gives 2; 7 leaves 1 against -3, and
	// adding -3 gives -2.
	EXPECT_TRUE(identical(Vector2(-7, 7).posmodv(Vector2(3, -3)), Vector2(2, -2)));
	EXPECT_TRUE(std::isnan(Vector2(1, 1).posmod(0).x));

	struct Case {
		Vector2 v;
		float step;
		Vector2 expected;
	};
	const Case cases[] = {
		{ Vector2(7, 0), 0, Vector2(7, 0) },
		{ Vector2(7, 0), 5, Vector2(5, 0) },
		{ Vector2(7.5f, 0), 5, Vector2(10, 0) },
		{ Vector2(-7.5f, 2.4f), 5, Vector2(-5, 0) },
		{ Vector2(0.26f, -0.26f), 0.1f, Vector2(float(std::floor(double(0.26f) / double(0.1f) + 0.5) * double(0.1f)), float(std::floor(double(-0.26f) / double(0.1f) + 0.5) * double(0.1f))) },
	};
	// Snapping follows floor(v / step + 0.5) * step, so ties go upward: 7.5 / 5 + 0.5 is 2, giving
	// 10, and -7.5 / 5 + 0.5 is -1, giving -5. A step of 0 leaves the value alone. The last row
	// does this arithmetic in double and narrows only at the end, which an exact comparison
	// depends on.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.step);
		EXPECT_TRUE(identical(c.v.snappedf(c.step), c.expected));
		EXPECT_TRUE(identical(c.v.snapped(Vector2(c.step, c.step)), c.expected));
	}
	// Each component has its own step, so x is untouched by its zero step while y snaps to 5.
	EXPECT_TRUE(identical(Vector2(7, 7).snapped(Vector2(0, 5)), Vector2(7, 5)));
}

TEST(Vector2, LengthLimitAndStepping) {
	// The default limit is 1. The length of (3, 4) is 5, so it is scaled by 1/5 here and by 2.5/5
	// two lines down; a limit of 10 leaves it unchanged.
	EXPECT_TRUE(near(Vector2(3, 4).limit_length(), Vector2(0.6f, 0.8f)));
	EXPECT_TRUE(near(Vector2(3, 4).limit_length(10), Vector2(3, 4)));
	EXPECT_TRUE(near(Vector2(3, 4).limit_length(2.5f), Vector2(1.5f, 2)));
	EXPECT_TRUE(identical(Vector2().limit_length(1), Vector2()));

	EXPECT_TRUE(near(Vector2(0, 0).move_toward(Vector2(10, 0), 3), Vector2(3, 0)));
	// A step of 12 exceeds the distance of 10, so the result is exactly the target and does not
	// overshoot.
	EXPECT_TRUE(identical(Vector2(0, 0).move_toward(Vector2(10, 0), 12), Vector2(10, 0)));
	EXPECT_TRUE(near(Vector2(0, 0).move_toward(Vector2(10, 0), -1), Vector2(-1, 0))); // Moves away.
	// A target closer than 1e-5 is returned exactly, whatever the delta.
	const Vector2 target(0.000005f, 0);
	for (float delta : { 0.0f, -5.0f, 1e-9f, 100.0f }) {
		EXPECT_TRUE(identical(Vector2().move_toward(target, delta), target));
	}
}

TEST(Vector2, AnglesRotationAndReflection) {
	EXPECT_FLOAT_EQ(Vector2(0, 1).angle(), PI / 2);
	EXPECT_FLOAT_EQ(Vector2(1, 0).angle_to(Vector2(0, 1)), PI / 2);
	EXPECT_FLOAT_EQ(Vector2(1, 0).angle_to(Vector2(0, -1)), -PI / 2);
	// angle_to_point() measures the direction from one point to the other, here (0, 2), and not
	// the angle between the two vectors.
	EXPECT_FLOAT_EQ(Vector2(1, 1).angle_to_point(Vector2(1, 3)), PI / 2);
	EXPECT_TRUE(near(Vector2::from_angle(PI), Vector2(-1, 0)));
	EXPECT_TRUE(near(Vector2(1, 0).rotated(PI / 2), Vector2(0, 1)));
	EXPECT_TRUE(near(Vector2(2, 3).rotated(PI), Vector2(-2, -3)));
	// The quarter turn maps (x, y) to (y, -x), the opposite way to rotated(PI / 2), which takes
	// (1, 0) to (0, 1).
	EXPECT_TRUE(identical(Vector2(2, 3).orthogonal(), Vector2(3, -2)));

	const Vector2 normal(0, 1);
	// The dot product with the normal is -1. slide() removes that part, giving (1, 0); reflect()
	// gives 2 * -1 * normal - v, which is (-1, -1); bounce() is the negation of reflect(), (1, 1).
	EXPECT_TRUE(identical(Vector2(1, -1).slide(normal), Vector2(1, 0)));
	EXPECT_TRUE(identical(Vector2(1, -1).reflect(normal), Vector2(-1, -1)));
	EXPECT_TRUE(identical(Vector2(1, -1).bounce(normal), Vector2(1, 1)));
	EXPECT_TRUE(near(Vector2(2, 2).project(Vector2(3, 0)), Vector2(2, 0)));
	// Projecting onto a zero vector divides 0 by 0, and the NaN is passed on to the caller.
	EXPECT_TRUE(std::isnan(Vector2(2, 2).project(Vector2()).x));
	EXPECT_EQ(Vector2(1, 2).cross(Vector2(3, 4)), -2.0f);
	EXPECT_EQ(Vector2(1, 2).dot(Vector2(3, 4)), 11.0f);
	EXPECT_EQ(Vector2(3, 4).distance_to(Vector2(0, 0)), 5.0f);
	EXPECT_EQ(Vector2(3, 4).distance_squared_to(Vector2(0, 0)), 25.0f);
	EXPECT_EQ(Vector2(3, 4).aspect(), 0.75f);
}

TEST(Vector2, ClampMinMaxAndAxes) {
	// With min > max a value below min gives min and any other gives max.
	EXPECT_TRUE(identical(Vector2(-5, 5).clamp(Vector2(0, 0), Vector2(1, 1)), Vector2(0, 1)));
	EXPECT_TRUE(identical(Vector2(-5, 5).clampf(3, 1), Vector2(3, 1)));
	// NaN fails both bound comparisons, so clamping lets it through.
	EXPECT_TRUE(std::isnan(Vector2(NAN, 0).clampf(0, 1).x));
	EXPECT_TRUE(identical(Vector2(1, 5).min(Vector2(2, 3)), Vector2(1, 3)));
	EXPECT_TRUE(identical(Vector2(1, 5).max(Vector2(2, 3)), Vector2(2, 5)));
	// A comparison with NaN is false, so the argument's component is chosen: a NaN in the
	// left-hand vector is replaced by 2.
	EXPECT_TRUE(identical(Vector2(NAN, 5).max(Vector2(2, 3)), Vector2(2, 5)));
	EXPECT_TRUE(identical(Vector2(1, 5).minf(2), Vector2(1, 2)));
	EXPECT_TRUE(identical(Vector2(1, 5).maxf(2), Vector2(2, 5)));
	// Ties resolve in opposite directions: the largest axis is the first, the smallest is the
	// last.
	EXPECT_EQ(Vector2(1, 1).max_axis_index(), 0);
	EXPECT_EQ(Vector2(1, 1).min_axis_index(), 1);
	EXPECT_EQ(Vector2(1, 2).max_axis_index(), 1);
	EXPECT_EQ(Vector2(1, 2).min_axis_index(), 0);
}

TEST(Vector2, Interpolation) {
	const Vector2 a(1, 2), b(5, -2);
	EXPECT_TRUE(identical(a.lerp(b, 0), a));
	EXPECT_TRUE(identical(a.lerp(b, 1), b));
	// The weight is not clamped, so 2 extrapolates: 1 + 4 * 2 is 9 and 2 - 4 * 2 is -6.
	EXPECT_TRUE(identical(a.lerp(b, 2), Vector2(9, -6)));
	// Slerp keeps along the arc and blends the lengths.
	EXPECT_TRUE(near(Vector2(1, 0).slerp(Vector2(0, 2), 0.5f), Vector2(1.5f * std::sqrt(0.5f), 1.5f * std::sqrt(0.5f))));
	EXPECT_TRUE(identical(Vector2().slerp(Vector2(4, 0), 0.25f), Vector2(1, 0))); // Zero length: lerp.
	EXPECT_TRUE(near(a.cubic_interpolate(b, Vector2(0, 0), Vector2(6, 6), 0.5f),
			Vector2(Math::cubic_interpolate(1.0f, 5.0f, 0.0f, 6.0f, 0.5f), Math::cubic_interpolate(2.0f, -2.0f, 0.0f, 6.0f, 0.5f))));
	EXPECT_TRUE(identical(a.cubic_interpolate_in_time(b, Vector2(), Vector2(), 0, 1, -1, 2), a));
	// Evenly spaced control points at 0, 1, 2 and 3 make the curve a straight line at constant
	// speed, so the midpoint is 1.5 and the derivative is 3.
	EXPECT_TRUE(near(Vector2(0, 0).bezier_interpolate(Vector2(1, 0), Vector2(2, 0), Vector2(3, 0), 0.5f), Vector2(1.5f, 0)));
	EXPECT_TRUE(near(Vector2(0, 0).bezier_derivative(Vector2(1, 0), Vector2(2, 0), Vector2(3, 0), 0.5f), Vector2(3, 0)));
}

TEST(Vector2, OperatorsAndOrdering) {
	EXPECT_TRUE(identical(Vector2(1, 2) + Vector2(3, 4), Vector2(4, 6)));
	EXPECT_TRUE(identical(Vector2(1, 2) - Vector2(3, 4), Vector2(-2, -2)));
	EXPECT_TRUE(identical(Vector2(1, 2) * Vector2(3, 4), Vector2(3, 8)));
	EXPECT_TRUE(identical(Vector2(1, 1) / 0.0f, Vector2(INF, INF)));
	EXPECT_TRUE(identical(Vector2(1, 1) / Vector2(0, 1), Vector2(INF, 1)));
	// The nearest float to 0.3 is slightly above it, and the product rounds to the float just
	// above 30. The exact comparison pins the multiplication to float precision.
	EXPECT_EQ((Vector2(100, 0) * float(0.3)).x, 30.000001907348633f);
	EXPECT_TRUE(identical(2.0f * Vector2(1, 2), Vector2(2, 4)));
	EXPECT_TRUE(identical(-Vector2(0, 1), Vector2(-0.0f, -1)));

	// Ordering looks at x first and at y only when x is equal. With NaN in x all four operators
	// are false, so none of them can be written as the negation of another.
	struct Case {
		Vector2 a, b;
		bool less, less_equal, greater, greater_equal;
	};
	const Case cases[] = {
		{ Vector2(1, 5), Vector2(2, 0), true, true, false, false },
		{ Vector2(1, 5), Vector2(1, 6), true, true, false, false },
		{ Vector2(1, 5), Vector2(1, 5), false, true, false, true },
		{ Vector2(NAN, 0), Vector2(1, 0), false, false, false, false },
		{ Vector2(2, 0), Vector2(1, 9), false, false, true, true },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.a < c.b, c.less);
		EXPECT_EQ(c.a <= c.b, c.less_equal);
		EXPECT_EQ(c.a > c.b, c.greater);
		EXPECT_EQ(c.a >= c.b, c.greater_equal);
	}
}

TEST(Vector2i, LengthsInSixtyFourBits) {
	// 46341 squared is 2147488281, just above INT32_MAX, so the components must be widened before
	// multiplying.
	EXPECT_EQ(Vector2i(46341, 46341).length_squared(), 2 * int64_t(46341) * 46341);
	// The one sum beyond the signed range wraps; the length is still right.
	EXPECT_EQ(Vector2i(INT32_MIN, INT32_MIN).length_squared(), INT64_MIN);
	// The true sum is 2^63, one more than INT64_MAX, so a length taken from the wrapped signed
	// value would be the root of a negative number.
	EXPECT_DOUBLE_EQ(Vector2i(INT32_MIN, INT32_MIN).length(), std::sqrt(9223372036854775808.0));
	EXPECT_EQ(Vector2i(INT32_MIN, 0).distance_squared_to(Vector2i(INT32_MAX, 0)), 1); // 32-bit difference wraps.
	EXPECT_DOUBLE_EQ(Vector2i(3, 4).length(), 5.0);
	EXPECT_EQ(Vector2i(1, 1).distance_squared_to(Vector2i(4, 5)), 25);
	EXPECT_DOUBLE_EQ(Vector2i(1, 1).distance_to(Vector2i(4, 5)), 5.0);
	EXPECT_EQ(Vector2i(3, 4).aspect(), 0.75f);
}

TEST(Vector2i, ClampSnapAndAxes) {
	EXPECT_EQ(Vector2i(-5, 9).clamp(Vector2i(0, 0), Vector2i(3, 3)), Vector2i(0, 3));
	EXPECT_EQ(Vector2i(0, 3).clampi(4, 2), Vector2i(4, 4)); // min > max: below min gives min...
	EXPECT_EQ(Vector2i(9, 4).clampi(4, 2), Vector2i(2, 2)); // ...anything else max.
	// Negative values snap as floats do: -7 / 5 + 0.5 is -0.9, whose floor is -1, giving -5.
	EXPECT_EQ(Vector2i(7, -7).snapped(Vector2i(5, 5)), Vector2i(5, -5));
	EXPECT_EQ(Vector2i(7, 8).snapped(Vector2i(0, 3)), Vector2i(7, 9));
	EXPECT_EQ(Vector2i(7, -8).snappedi(0), Vector2i(7, -8));
	EXPECT_EQ(Vector2i(INT32_MAX, 0).snappedi(2), Vector2i(INT32_MAX, 0)); // 2^31 saturates.
	EXPECT_EQ(Vector2i(-3, 4).sign(), Vector2i(-1, 1));
	// 2^31 has no 32-bit signed representation, so the absolute value of INT32_MIN stays
	// INT32_MIN. Callers cannot assume that abs() is non-negative.
	EXPECT_EQ(Vector2i(-3, INT32_MIN).abs(), Vector2i(3, INT32_MIN));
	EXPECT_EQ(Vector2i(1, 1).max_axis_index(), 0);
	EXPECT_EQ(Vector2i(1, 1).min_axis_index(), 1);
	EXPECT_EQ(Vector2i(1, 5).min(Vector2i(2, 3)), Vector2i(1, 3));
	EXPECT_EQ(Vector2i(1, 5).maxi(2), Vector2i(2, 5));
}

TEST(Vector2i, ArithmeticWrapsAndNeverTraps) {
	EXPECT_EQ(Vector2i(INT32_MAX, 0) + Vector2i(1, 0), Vector2i(INT32_MIN, 0));
	EXPECT_EQ(-Vector2i(INT32_MIN, 1), Vector2i(INT32_MIN, -1));
	// Division truncates toward zero, so -7 / 2 is -3. The remainder takes the sign of the
	// dividend, unlike the float posmod().
	EXPECT_EQ(Vector2i(7, -7) / Vector2i(2, 2), Vector2i(3, -3));
	EXPECT_EQ(Vector2i(7, 8) / 2, Vector2i(3, 4));
	EXPECT_EQ(Vector2i(7, -7) % Vector2i(3, 3), Vector2i(1, -1));
	EXPECT_EQ(Vector2i(5, 5) % -3, Vector2i(2, 2));
	// 65536 * 65536 is 2^32, whose low 32 bits are 0; the y product, 131072, fits.
	EXPECT_EQ(Vector2i(65536, 2) * 65536, Vector2i(0, 131072));
	// Zero divisors and the one overflowing quotient give defined values.
	EXPECT_EQ(Vector2i(1, 1) / 0, Vector2i(0, 0));
	EXPECT_EQ(Vector2i(1, 1) % Vector2i(0, 1), Vector2i(0, 0));
	// The true quotient is 2^31, which does not fit and which plain C++ leaves undefined. The
	// result wraps back to INT32_MIN and the matching remainder is 0.
	EXPECT_EQ(Vector2i(INT32_MIN, 4) / -1, Vector2i(INT32_MIN, -4));
	EXPECT_EQ(Vector2i(INT32_MIN, 4) % -1, Vector2i(0, 0));
	EXPECT_TRUE(Vector2i(-1, 0) < Vector2i(0, 0));
	EXPECT_TRUE(Vector2i(0, 1) > Vector2i(0, 0));
	EXPECT_TRUE(Vector2i(0, 1) >= Vector2i(0, 1));
}

TEST(Vector2i, ConversionsWithFloats) {
	struct Case {
		Vector2 v;
		Vector2i expected;
	};
	const Case cases[] = {
		{ Vector2(1.9f, -1.9f), Vector2i(1, -1) },
		{ Vector2(0.5f, -0.5f), Vector2i(0, 0) },
		{ Vector2(NAN, 3), Vector2i(0, 3) },
		{ Vector2(INF, -INF), Vector2i(INT32_MAX, INT32_MIN) },
		{ Vector2(3e9f, -3e9f), Vector2i(INT32_MAX, INT32_MIN) },
	};
	// Conversion drops the fraction toward zero, turns NaN into 0 and saturates at the 32-bit
	// limits, so 3e9 becomes INT32_MAX.
	for (const Case &c : cases) {
		EXPECT_EQ(Vector2i(c.v), c.expected);
	}
	// 16777217 is 2^24 + 1, the first positive integer a float cannot hold; it rounds to 16777216.
	EXPECT_TRUE(identical(Vector2(Vector2i(-3, 16777217)), Vector2(-3, 16777216)));
}

// Whole float components keep a ".0", which tells them apart from the integer vector's text.
TEST(Vector2, TextForms) {
	EXPECT_EQ(text(Vector2(1, 0.5f)), "(1.0, 0.5)");
	EXPECT_EQ(text(Vector2(-2.25f, 100)), "(-2.25, 100.0)");
	EXPECT_EQ(text(Vector2(NAN, INF)), "(nan, inf)");
	EXPECT_EQ(text(Vector2i(-3, 4)), "(-3, 4)");
}
