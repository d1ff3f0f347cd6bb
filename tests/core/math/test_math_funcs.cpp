// Tests of the scalar math functions: approximate comparison, modulo sign rules, snapping and
// decimals, easing, interpolation, angle wrapping, clamped domains, the defined float-to-integer
// conversion, the never-trapping integer arithmetic, and the global random draws.

#include "core/math/math_funcs.h"
#include "core/math/random_pcg.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Exact comparison that also accepts NaN for NaN and tells -0.0 from +0.0.
::testing::AssertionResult identical(double p_actual, double p_expected) {
	// NaN compares unequal to itself and == treats both zeros as equal, so each needs its own
	// test. Float results can use this helper too, because widening to double is exact.
	if ((std::isnan(p_actual) && std::isnan(p_expected)) ||
			(p_actual == p_expected && std::signbit(p_actual) == std::signbit(p_expected))) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "got " << p_actual << ", expected " << p_expected;
}

const double NaN = std::nan("");
const double PI = 3.141592653589793;
const double TAU = 6.283185307179586;

} // namespace

TEST(MathFuncs, ApproximateEquality) {
	struct Case {
		float a, b;
		bool equal;
	};
	// The tolerance is 1e-5 times the size of the first operand, but at least 1e-5, and the
	// difference must be strictly smaller. At 100000 it is 1, so a difference of 0.9 passes and
	// 1.5 fails. Equal infinities need an exact comparison first, since their difference is NaN.
	const Case cases[] = {
		{ 1.0f, 1.000009f, true },
		{ 0.0f, 0.00001f, false }, // The difference is not below the tolerance 1e-5.
		{ 0.0f, 0.0000099f, true },
		{ 100000.0f, 100000.9f, true }, // The tolerance scales to 1.0.
		{ 100000.0f, 100001.5f, false },
		{ 1e6f, 1e6f + 8.0f, true }, // Tolerance 10.
		{ 8.0f, 1e6f, false },
		{ INFINITY, INFINITY, true },
		{ INFINITY, -INFINITY, false },
		{ NAN, NAN, false },
		{ 0.0f, -0.0f, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
		EXPECT_EQ(Math::is_equal_approx(c.a, c.b), c.equal);
	}
	// The double form uses the double 1e-5.
	EXPECT_TRUE(Math::is_equal_approx(0.0, 0.0000099999));
	// Here the difference equals the tolerance, which counts as not equal.
	EXPECT_FALSE(Math::is_equal_approx(0.0, 0.00001));
	EXPECT_TRUE(Math::is_equal_approx(10.0, 10.00009));
	EXPECT_FALSE(Math::is_equal_approx(NaN, NaN));
	// The tolerance comes from the first operand only.
	EXPECT_FALSE(Math::is_equal_approx(100000.0, 100001.0));
	// The comparison is not symmetric: with 100001 first the tolerance is 1.00001, just above the
	// difference of 1, while with 100000 first it is exactly 1.
	EXPECT_TRUE(Math::is_equal_approx(100001.0, 100000.0));
	// Explicit tolerance.
	EXPECT_TRUE(Math::is_equal_approx(1.0f, 1.4f, 0.5f));
	// 0.5 is exact in binary, so this difference equals the tolerance without rounding and shows
	// that the explicit form is strict as well.
	EXPECT_FALSE(Math::is_equal_approx(1.0f, 1.5f, 0.5f));

	EXPECT_TRUE(Math::is_zero_approx(0.0000099f));
	EXPECT_FALSE(Math::is_zero_approx(0.00001f));
	EXPECT_FALSE(Math::is_zero_approx(NAN));
	// is_same has no tolerance: it is plain equality, except that two NaNs count as the same.
	EXPECT_TRUE(Math::is_same(NAN, NAN));
	EXPECT_TRUE(Math::is_same(0.0f, -0.0f));
	EXPECT_FALSE(Math::is_same(1.0f, NAN));
}

TEST(MathFuncs, SignAndRounding) {
	struct Case {
		double x, sign, round, floor, ceil;
	};
	// Halves round away from zero, so -2.5 becomes -3. Rounding -0.4 keeps the minus sign on the
	// zero. The sign of -0.0 and of NaN is a plain positive zero.
	const Case cases[] = {
		{ 2.5, 1, 3, 2, 3 },
		{ -2.5, -1, -3, -3, -2 },
		{ -0.4, -1, -0.0, -1, -0.0 },
		{ 0.5, 1, 1, 0, 1 },
		{ -0.0, 0, -0.0, -0.0, -0.0 },
		{ NaN, 0, NaN, NaN, NaN },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.x);
		EXPECT_TRUE(identical(Math::sign(c.x), c.sign));
		EXPECT_TRUE(identical(Math::round(c.x), c.round));
		// 2.5 and 0.5 are exact in float, so the float form meets true halves too.
		EXPECT_TRUE(identical(Math::round(float(c.x)), float(c.round)));
		EXPECT_TRUE(identical(Math::floor(c.x), c.floor));
		EXPECT_TRUE(identical(Math::ceil(c.x), c.ceil));
	}
}

TEST(MathFuncs, FloatModuloTakesTheSignOfTheDivisor) {
	struct Case {
		double x, y, expected;
	};
	// Truncated division of -7 by 3 leaves -1; adding the divisor gives 2. For 7 and -3 the
	// remainder 1 becomes -2. A divisor of zero gives NaN without an error, unlike the integer
	// posmod.
	const Case cases[] = {
		{ -7, 3, 2 },
		{ 7, -3, -2 },
		{ -6, 3, 0.0 }, // +0.0, never -0.0.
		{ -0.0, 3, 0.0 },
		{ 1, 0, NaN },
		{ -1.5, 1, 0.5 },
		{ 1.5, -1, -0.5 },
		{ 5.5, 2, 1.5 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.x << " mod " << c.y);
		EXPECT_TRUE(identical(Math::fposmod(c.x, c.y), c.expected));
		// Apart from NaN, the table values are exact in float, so the bitwise comparison holds for
		// this form as well.
		EXPECT_TRUE(identical(Math::fposmod(float(c.x), float(c.y)), float(c.expected)));
	}
}

TEST(MathFuncs, IntegerModulo) {
	EXPECT_EQ(Math::posmod(-7, 3), 2);
	EXPECT_EQ(Math::posmod(7, -3), -2);
	EXPECT_EQ(Math::posmod(-6, 3), 0);
	// The quotient would be 2^63, which does not fit in 64 bits, and a processor such as x86
	// faults on that division even if only the remainder is wanted.
	EXPECT_EQ(Math::posmod(INT64_MIN, -1), 0); // Must not trap.
	// 2^63 leaves 2 when divided by 3, so the raw remainder is -2 and adding 3 gives 1.
	EXPECT_EQ(Math::posmod(INT64_MIN, 3), 1);

	ErrorCapture capture;
	// Integers have no NaN to return, so a zero divisor is reported and yields 0.
	EXPECT_EQ(Math::posmod(5, 0), 0);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Math::posmod");
	// The failed condition and the explanation arrive in separate fields, and both texts are fixed
	// by this test.
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_y == 0\" is true. Returning: 0");
	EXPECT_EQ(capture.errors[0].message, "Division by zero in posmod is undefined. Returning 0 as fallback.");
}

TEST(MathFuncs, SnappingAndDecimals) {
	struct SnapCase {
		double value, step, expected;
	};
	// The value is divided by the step, 0.5 is added, and the floor is multiplied back: 7.5 / 5 +
	// 0.5 = 2 gives 10, and -7.5 / 5 + 0.5 = -1 gives -5. A step of either zero returns the value
	// unchanged. The long 0.3 is what 3 * 0.1 yields in doubles.
	const SnapCase snaps[] = {
		{ 7, 0, 7 },
		{ 7, -0.0, 7 },
		{ 7.5, 5, 10 },
		{ 7, 5, 5 },
		{ -7.5, 5, -5 }, // Halves go upward.
		{ 0.26, 0.1, 0.30000000000000004 },
		{ 3, NaN, NaN },
	};
	for (const SnapCase &c : snaps) {
		SCOPED_TRACE(testing::Message() << c.value << " step " << c.step);
		EXPECT_TRUE(identical(Math::snapped(c.value, c.step), c.expected));
	}

	struct DecimalCase {
		double step;
		int decimals;
	};
	// The result is the place of the first non-zero decimal, not the number of digits: 1.25 and
	// -0.25 both give 1. Steps too small to place, such as 1e-12, and NaN give 0.
	const DecimalCase decimals[] = {
		{ 1.0, 0 }, { 0.1, 1 }, { 0.5, 1 }, { 0.01, 2 }, { 0.001, 3 }, { 1.25, 1 }, { -0.25, 1 },
		{ 1e-9, 9 }, { 1e-12, 0 }, { 3e9, 0 }, { NaN, 0 }, { 0.0, 0 },
	};
	for (const DecimalCase &c : decimals) {
		SCOPED_TRACE(c.step);
		EXPECT_EQ(Math::step_decimals(c.step), c.decimals);
	}
	// For a range, a step of zero, a negative one or a tiny one means no fixed step, so 16
	// decimals are used instead of 0.
	EXPECT_EQ(Math::range_step_decimals(0), 16);
	EXPECT_EQ(Math::range_step_decimals(-1), 16);
	EXPECT_EQ(Math::range_step_decimals(1e-14), 16);
	EXPECT_EQ(Math::range_step_decimals(0.01), 2);
}

TEST(MathFuncs, Ease) {
	struct Case {
		double x, curve, expected;
	};
	// The curve selects the formula. Above 1 it is a power: 0.5^2 = 0.25. Negative values ease in
	// and out around the middle: 0.25 with -2 gives (2 * 0.25)^2 / 2 = 0.125, and 0.75 gives the
	// mirrored 0.875. Zero and NaN select no curve and return 0.
	const Case cases[] = {
		{ 0.5, 1, 0.5 },
		{ 0.25, -2, 0.125 },
		{ 0.75, -2, 0.875 },
		{ 0.5, 2, 0.25 },
		{ 0.5, 0.5, 0.75 }, // 1 - (1 - x)^(1 / c)
		{ 0.3, 0, 0 },
		{ 0.3, NaN, 0 },
		{ -1, 2, 0 }, // Clamped to [0, 1].
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.x << " curve " << c.curve);
		EXPECT_DOUBLE_EQ(Math::ease(c.x, c.curve), c.expected);
	}
	for (double curve : { -3.0, -0.5, 0.3, 1.0, 4.0 }) {
		// The upper clamp must hold in each branch, so the loop takes curves from the negative,
		// fractional, linear and power ranges.
		EXPECT_EQ(Math::ease(2, curve), Math::ease(1, curve));
	}
}

TEST(MathFuncs, LinearInterpolationForms) {
	EXPECT_EQ(Math::lerp(2.0, 4.0, 0.0), 2.0);
	EXPECT_EQ(Math::lerp(2.0, 4.0, 1.0), 4.0);
	EXPECT_EQ(Math::lerp(2.0f, 4.0f, 2.0f), 6.0f); // Not clamped.
	EXPECT_EQ(Math::inverse_lerp(10.0, 20.0, 15.0), 0.5);
	// An empty range divides 0 by 0, and the NaN is passed on to the caller.
	EXPECT_TRUE(std::isnan(Math::inverse_lerp(5.0, 5.0, 5.0)));
	// remap is inverse_lerp followed by lerp: 5 is half of 0 to 10, and half of 100 to 200 is 150.
	EXPECT_EQ(Math::remap(5.0, 0.0, 10.0, 100.0, 200.0), 150.0);
}

TEST(MathFuncs, CubicInterpolation) {
	struct Case {
		double from, to, pre, post, weight, expected;
	};
	// The outer neighbours come after both end points in the argument order. Evenly spaced values
	// give a straight line. In the fourth row the polynomial is 0.5 * (0.25 + 0.25^2) = 0.15625,
	// pulled below 0.25 by the far post value.
	const Case cases[] = {
		{ 0, 1, 0, 1, 0.5, 0.5 },
		{ 1, 2, 0, 3, 0.5, 1.5 },
		{ 0, 1, -1, 2, 0.25, 0.25 },
		{ 0, 1, 0, 3, 0.25, 0.15625 },
		{ 3, 9, 1, -4, 0, 3 }, // Weight 0 gives `from` exactly.
	};
	for (const Case &c : cases) {
		EXPECT_DOUBLE_EQ(Math::cubic_interpolate(c.from, c.to, c.pre, c.post, c.weight), c.expected);
		EXPECT_FLOAT_EQ(Math::cubic_interpolate(float(c.from), float(c.to), float(c.pre), float(c.post), float(c.weight)), float(c.expected));
	}

	// Time-aware form.
	EXPECT_DOUBLE_EQ(Math::cubic_interpolate_in_time(0.0, 1.0, -1.0, 4.0, 0.25, 1.0, -1.0, 2.0), 0.203125);
	// With the times -1, 0, 1, 2 the points are evenly spaced, so the plain form must give the
	// same value as the time-aware one.
	EXPECT_DOUBLE_EQ(Math::cubic_interpolate(0.0, 1.0, -1.0, 4.0, 0.25), 0.203125);
	// Times are relative to `from`, which sits at 0. With `to` at 2, a weight of 0.25 means time
	// 0.5, and the uneven spacing changes the result.
	EXPECT_DOUBLE_EQ(Math::cubic_interpolate_in_time(0.0, 1.0, -1.0, 4.0, 0.25, 2.0, -1.0, 3.0), 0.1875);
	EXPECT_DOUBLE_EQ(Math::cubic_interpolate_in_time(2.0, 4.0, 0.0, 8.0, 0.0, 1.0, -1.0, 2.0), 2.0);
	EXPECT_DOUBLE_EQ(Math::cubic_interpolate_in_time(2.0, 4.0, 0.0, 8.0, 1.0, 1.0, -1.0, 2.0), 4.0);
	// Zero time spans would divide by zero. The result must stay finite and not depend on the
	// weight: (3 + 5) / 2 = 4.
	for (double weight : { 0.0, 0.3, 0.7, 1.0 }) {
		// All times 0: the mean of pre and post.
		EXPECT_DOUBLE_EQ(Math::cubic_interpolate_in_time(1.0, 2.0, 3.0, 5.0, weight, 0.0, 0.0, 0.0), 4.0);
	}

	// Angle forms go the short way round.
	EXPECT_DOUBLE_EQ(Math::cubic_interpolate_angle(0.0, 4.71238898038469, 0.0, 4.71238898038469, 0.5), -0.7853981633974483);
	// 6.2 is the same direction as 6.2 - tau = -0.0832, and halfway from 0.1 to there is 0.0084.
	EXPECT_NEAR(Math::cubic_interpolate_angle(0.1, 6.2, 0.1, 6.2, 0.5), 0.0084, 0.0001);
	// Weight 0 returns the start angle reduced by a full turn, 7 - tau = 0.7168, not 7 itself.
	EXPECT_DOUBLE_EQ(Math::cubic_interpolate_angle(7.0, 1.0, 2.0, 3.0, 0.0), 0.7168146928204138);
	EXPECT_NEAR(Math::cubic_interpolate_angle_in_time(0.0, 4.71238898038469, 0.0, 4.71238898038469, 0.5, 1.0, -1.0, 2.0), -0.7853981633974483, 1e-12);
}

// The angle forms unwrap each neighbour as (fmod(2d, tau) + base) - d, in that order; the results
// match bit for bit the same steps in Python (tools/gen_cubic_angle_cases.py).
TEST(MathFuncs, CubicAngleUnwrapOrder) {
	// Hexadecimal literals name one exact double, so the checks below need no tolerance.
	// Reordering the additions in the unwrap step can change the last bit and fail here, even if
	// the angle is mathematically the same.
	const struct {
		double from, to, pre, post, weight, expected;
	} angle_cases[] = {
		{ 0.1, 6.2, 0.1, 6.2, 0.5, 0x1.137deef061b68p-7 },
		{ 0.0, 4.71238898038469, 0.0, 4.71238898038469, 0.5, -0x1.921fb54442d18p-1 },
		{ 7.0, 1.0, 2.0, 3.0, 0.0, 0x1.6f0255dde9740p-1 },
		{ 7.0, 1.0, 2.0, 3.0, 0.3, 0x1.43df376eb27a2p-1 },
		{ -2.5, 3.0, 1.0, -6.0, 0.75, -0x1.6f1581e330c18p+1 },
		{ 3.0, -3.0, 2.9, -2.9, 0.25, 0x1.87f67b3d54bebp+1 },
	};
	for (const auto &c : angle_cases) {
		EXPECT_EQ(Math::cubic_interpolate_angle(c.from, c.to, c.pre, c.post, c.weight), c.expected) << c.from << " " << c.to << " " << c.weight;
	}
	EXPECT_EQ(Math::cubic_interpolate_angle(0.1, 6.2, 0.1, 6.2, 0.5), 0.008407346410206976);

	// Each set of angles runs with even times and with uneven ones. At weight 0 both give the same
	// start angle. The even row for 3.0 and -3.0 differs from the plain form above in its last
	// bit, so the two tables cannot share expected values.
	const struct {
		double from, to, pre, post, weight, to_t, pre_t, post_t, expected;
	} in_time_cases[] = {
		{ 0.1, 6.2, 0.1, 6.2, 0.5, 1.0, -1.0, 2.0, 0x1.137deef061b68p-7 },
		{ 0.1, 6.2, 0.1, 6.2, 0.5, 2.0, -0.5, 3.0, 0x1.77891877ba9dcp-7 },
		{ 0.0, 4.71238898038469, 0.0, 4.71238898038469, 0.5, 1.0, -1.0, 2.0, -0x1.921fb54442d18p-1 },
		{ 0.0, 4.71238898038469, 0.0, 4.71238898038469, 0.5, 2.0, -0.5, 3.0, -0x1.84b8404a84db9p-1 },
		{ 7.0, 1.0, 2.0, 3.0, 0.0, 1.0, -1.0, 2.0, 0x1.6f0255dde9740p-1 },
		{ 7.0, 1.0, 2.0, 3.0, 0.0, 2.0, -0.5, 3.0, 0x1.6f0255dde9740p-1 },
		{ 7.0, 1.0, 2.0, 3.0, 0.3, 1.0, -1.0, 2.0, 0x1.43df376eb27a2p-1 },
		{ 7.0, 1.0, 2.0, 3.0, 0.3, 2.0, -0.5, 3.0, 0x1.1ec19bbaf92e8p-7 },
		{ -2.5, 3.0, 1.0, -6.0, 0.75, 1.0, -1.0, 2.0, -0x1.6f1581e330c18p+1 },
		{ -2.5, 3.0, 1.0, -6.0, 0.75, 2.0, -0.5, 3.0, -0x1.1a2f1b7cca5b2p+1 },
		{ 3.0, -3.0, 2.9, -2.9, 0.25, 1.0, -1.0, 2.0, 0x1.87f67b3d54becp+1 },
		{ 3.0, -3.0, 2.9, -2.9, 0.25, 2.0, -0.5, 3.0, 0x1.8b13a95665e94p+1 },
	};
	for (const auto &c : in_time_cases) {
		EXPECT_EQ(Math::cubic_interpolate_angle_in_time(c.from, c.to, c.pre, c.post, c.weight, c.to_t, c.pre_t, c.post_t), c.expected)
				<< c.from << " " << c.to << " " << c.weight << " " << c.to_t;
	}
}

TEST(MathFuncs, Bezier) {
	EXPECT_DOUBLE_EQ(Math::bezier_interpolate(0.0, 1.0, 2.0, 3.0, 0.5), 1.5);
	EXPECT_DOUBLE_EQ(Math::bezier_derivative(0.0, 1.0, 2.0, 3.0, 0.5), 3.0);
	// Doubled end points give 3t^2 - 2t^3, which is 0.5 at the middle with a slope of 6 * 0.5 *
	// 0.5 = 1.5.
	EXPECT_DOUBLE_EQ(Math::bezier_interpolate(0.0, 0.0, 1.0, 1.0, 0.5), 0.5);
	EXPECT_DOUBLE_EQ(Math::bezier_derivative(0.0, 0.0, 1.0, 1.0, 0.5), 1.5);
	EXPECT_FLOAT_EQ(Math::bezier_interpolate(0.0f, 1.0f, 2.0f, 3.0f, 0.5f), 1.5f);
}

TEST(MathFuncs, AngleWrapping) {
	struct DifferenceCase {
		double from, to, expected;
	};
	// The difference d is reduced to fmod(2d, tau) - d. For d = PI that is 0 - PI, which explains
	// the sign at exactly half a turn. For 3 * PI / 2 it is PI - 3 * PI / 2 = -PI / 2.
	const DifferenceCase differences[] = {
		{ 0, PI, -PI }, // Exactly half a turn comes out negative...
		{ 0, -PI, PI }, // ...or positive the other way.
		{ 0, 3 * PI / 2, -PI / 2 },
		{ 0, 0.5, 0.5 },
		{ 6, 0.5, 0.5 + TAU - 6 },
	};
	for (const DifferenceCase &c : differences) {
		SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
		EXPECT_NEAR(Math::angle_difference(c.from, c.to), c.expected, 1e-12);
		EXPECT_NEAR(Math::angle_difference(float(c.from), float(c.to)), float(c.expected), 1e-5);
	}
	// Half a turn counts as -PI, so the midpoint lies on the negative side.
	EXPECT_DOUBLE_EQ(Math::lerp_angle(0.0, PI, 0.5), -PI / 2);
	EXPECT_NEAR(Math::lerp_angle(0.1, 6.2, 0.5), 0.1 - (0.1 + TAU - 6.2) / 2, 1e-12);

	struct RotateCase {
		double from, to, delta, expected;
	};
	// The target is first replaced by its nearest equivalent, so going from 0 to 7 ends at 7 -
	// tau, not at 7. A large delta stops on the target, and a negative one turns away from it.
	const RotateCase rotations[] = {
		{ 0, 1, 0.25, 0.25 },
		{ 0, 1, 2, 1 },
		{ 0, 1, -10, 1 - PI }, // Stops half a turn from the target.
		{ 0, -1, 0.5, -0.5 },
		{ 0, 7, 100, 7 - TAU },
	};
	for (const RotateCase &c : rotations) {
		SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " by " << c.delta);
		EXPECT_NEAR(Math::rotate_toward(c.from, c.to, c.delta), c.expected, 1e-12);
	}

	struct MoveCase {
		double from, to, delta, expected;
	};
	// A step that would pass the target ends on it. A negative delta moves away, and with no
	// limit, unlike rotate_toward.
	const MoveCase moves[] = {
		{ 5, 10, 3, 8 },
		{ 5, 10, 6, 10 },
		{ 0, 10, -1, -1 },
		{ 3, 3, 1, 3 },
	};
	for (const MoveCase &c : moves) {
		EXPECT_EQ(Math::move_toward(c.from, c.to, c.delta), c.expected);
		EXPECT_EQ(Math::move_toward(float(c.from), float(c.to), float(c.delta)), float(c.expected));
	}

	// Exact equality: the conversion factor must be precise enough for 180 degrees to give this
	// very double and for the way back to give 180.
	EXPECT_EQ(Math::deg_to_rad(180.0), PI);
	EXPECT_EQ(Math::rad_to_deg(PI), 180.0);
	EXPECT_FLOAT_EQ(Math::deg_to_rad(90.0f), float(PI / 2));
}

TEST(MathFuncs, Smoothstep) {
	struct Case {
		double from, to, x, expected;
	};
	// x is scaled to s in [0, 1] and becomes s * s * (3 - 2s): 0.25 gives 0.0625 * 2.5 = 0.15625.
	// Reversed edges work the same way: (0.25 - 1) / (0 - 1) = 0.75 gives 0.84375. With equal
	// edges, x up to the edge gives 0 and anything else 1, NaN included.
	const Case cases[] = {
		{ 0, 1, 0.5, 0.5 },
		{ 0, 1, 0.25, 0.15625 },
		{ 1, 1, 1, 0.0 },
		{ 1, 1, 1.5, 1.0 },
		{ 1, 0, 0.25, 0.84375 },
		{ 1, 1.000001, 1.0000005, 1.0 }, // Approximately equal edges: a hard step.
		{ 0, 1, -3, 0.0 },
		{ 0, 1, 3, 1.0 },
		{ 1, 1, NaN, 1.0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.from << ", " << c.to << ", " << c.x);
		EXPECT_DOUBLE_EQ(Math::smoothstep(c.from, c.to, c.x), c.expected);
	}
}

TEST(MathFuncs, Wrapping) {
	struct IntCase {
		int64_t value, min, max, expected;
	};
	// max is exclusive, so 5 in 0..5 wraps to 0, and an empty range returns min. With reversed
	// bounds 10 is the included end, so 0 wraps to 10. 5000000000 would give 4 instead of 0 if it
	// were cut to 32 bits. 2^63 leaves 1 when divided by 7, so INT64_MIN gives 7 - 1 = 6.
	const IntCase ints[] = {
		{ 5, 0, 5, 0 },
		{ -1, 0, 5, 4 },
		{ 12, 0, 5, 2 },
		{ 3, 2, 2, 2 },
		{ 5, 10, 0, 5 },
		{ 0, 10, 0, 10 },
		{ 5000000000LL, 0, 10, 0 },
		{ 7, 3, 4, 3 }, // A range of 1: always min.
		{ 7, 4, 3, 4 }, // A range of -1: always min, without trapping.
		{ INT64_MIN, 0, 7, 6 },
		{ 0, INT64_MIN, INT64_MAX, INT64_MIN }, // The range wraps to -1: no trap, always min.
	};
	for (const IntCase &c : ints) {
		SCOPED_TRACE(testing::Message() << c.value << " in " << c.min << ".." << c.max);
		EXPECT_EQ(Math::wrapi(c.value, c.min, c.max), c.expected);
	}

	struct FloatCase {
		double value, min, max, expected;
	};
	// The float form also excludes max, but approximately: a result within tolerance of max
	// becomes min, so callers do not see a value that is nearly max.
	const FloatCase floats[] = {
		{ 5.5, 0, 5, 0.5 },
		{ -1, 0, 5, 4 },
		{ 10, 0, 5, 0 },
		{ 3, 2, 2, 2 },
		{ 4.999999, 0, 5, 0 }, // Within tolerance of max.
		{ -0.25, 0, 1, 0.75 },
	};
	for (const FloatCase &c : floats) {
		SCOPED_TRACE(testing::Message() << c.value << " in " << c.min << ".." << c.max);
		EXPECT_DOUBLE_EQ(Math::wrapf(c.value, c.min, c.max), c.expected);
		EXPECT_FLOAT_EQ(Math::wrapf(float(c.value), float(c.min), float(c.max)), float(c.expected));
	}

	struct PingpongCase {
		double value, length, expected;
	};
	// The value runs up and down with a period of twice the length: for length 2, 3 is one step
	// back from the top and gives 1, and 6 is a top again. A length of either zero returns 0
	// rather than dividing by it.
	const PingpongCase pingpongs[] = {
		{ 3, 2, 1 }, { 5, 2, 1 }, { 6, 2, 2 }, { 2.5, 2, 1.5 }, { -1, 2, 1 }, { 1, 0, 0 }, { 1, -0.0, 0 },
	};
	for (const PingpongCase &c : pingpongs) {
		EXPECT_DOUBLE_EQ(Math::pingpong(c.value, c.length), c.expected);
	}
}

TEST(MathFuncs, ClampedDomains) {
	// Inputs outside the domain act as its nearest end, where the C library would return NaN. This
	// hides small rounding overshoots such as 1.0000001.
	EXPECT_EQ(Math::asin(2.0), 1.5707963267948966);
	EXPECT_EQ(Math::asin(-1.5), -1.5707963267948966);
	EXPECT_EQ(Math::acos(-3.0), PI);
	EXPECT_EQ(Math::acos(1.5), 0.0);
	EXPECT_EQ(Math::acos(2.0f), 0.0f);
	EXPECT_EQ(Math::acos(-2.0f), float(PI));
	EXPECT_EQ(Math::acosh(0.5), 0.0);
	EXPECT_EQ(Math::acosh(-7.0), 0.0);
	// The ends of the atanh domain are infinite, so clamping to them yields an infinity with the
	// matching sign.
	EXPECT_EQ(Math::atanh(1.0), INFINITY);
	EXPECT_EQ(Math::atanh(-5.0), -INFINITY);
	// NaN must survive the clamping; mapping it to a limit would turn an invalid input into a
	// plausible angle.
	EXPECT_TRUE(std::isnan(Math::asin(NaN)));
	EXPECT_TRUE(std::isnan(Math::acos(NaN)));
	EXPECT_TRUE(std::isnan(Math::acosh(NaN)));
	EXPECT_TRUE(std::isnan(Math::atanh(NaN)));
}

TEST(MathFuncs, Decibels) {
	// Decibels here are 20 * log10(x), so 1 maps to exactly 0, silence to negative infinity, and 2
	// to about 6.0206.
	EXPECT_EQ(Math::linear_to_db(1.0), 0.0);
	EXPECT_EQ(Math::linear_to_db(0.0), -INFINITY);
	EXPECT_EQ(Math::db_to_linear(0.0), 1.0);
	EXPECT_NEAR(Math::db_to_linear(Math::linear_to_db(0.5)), 0.5, 1e-15);
	EXPECT_NEAR(Math::linear_to_db(2.0), 6.0206, 1e-4);
}

TEST(MathFuncs, FloatToIntegerConversionIsDefined) {
	struct Case {
		double value;
		int32_t expected;
	};
	// A plain C++ cast of NaN or an out-of-range value is undefined. Here the fraction is dropped
	// toward zero, NaN becomes 0, and the rest saturates. 2147483647.9 is above INT32_MAX only by
	// its fraction and still gives INT32_MAX.
	const Case cases[] = {
		{ 1.9, 1 },
		{ -1.9, -1 },
		{ 0.5, 0 },
		{ NaN, 0 },
		{ INFINITY, INT32_MAX },
		{ -INFINITY, INT32_MIN },
		{ 1e10, INT32_MAX },
		{ -1e10, INT32_MIN },
		{ 2147483647.0, INT32_MAX },
		{ 2147483647.9, INT32_MAX },
		{ -2147483648.9, INT32_MIN },
		{ 2147483646.5, 2147483646 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		EXPECT_EQ(Math::truncate_to_int32(c.value), c.expected);
	}
	// INT64_MAX has no exact double; the nearest is 2^63, which is already out of range. A limit
	// check made in doubles has to reject 2^63 itself.
	EXPECT_EQ(Math::truncate_to_int64(1e300), INT64_MAX);
	EXPECT_EQ(Math::truncate_to_int64(-1e300), INT64_MIN);
	EXPECT_EQ(Math::truncate_to_int64(NaN), 0);
	EXPECT_EQ(Math::truncate_to_int64(-12345678901.7), -12345678901LL);
	// INT32_MAX / 2 + 0.5 is 2^30, and times the step this is 2^31, one more than an int32_t can
	// hold.
	EXPECT_EQ(Math::snapped_int32(INT32_MAX, 2), INT32_MAX); // 2^31 saturates.
}

TEST(MathFuncs, IntegerArithmeticNeverTraps) {
	// Signed overflow is undefined in C++, so these helpers must produce the two's complement
	// result explicitly. 65536 * 65536 is 2^32, whose low 32 bits are 0.
	EXPECT_EQ(Math::wrapping_add(INT32_MAX, 1), INT32_MIN);
	EXPECT_EQ(Math::wrapping_sub(INT32_MIN, 1), INT32_MAX);
	EXPECT_EQ(Math::wrapping_mul(65536, 65536), 0);
	EXPECT_EQ(Math::wrapping_neg(INT32_MIN), INT32_MIN);
	EXPECT_EQ(Math::safe_div(7, -2), -3);
	EXPECT_EQ(Math::safe_div(7, 0), 0);
	// The true quotient 2^31 does not fit, so it wraps back to INT32_MIN.
	EXPECT_EQ(Math::safe_div(INT32_MIN, -1), INT32_MIN);
	// safe_mod takes the sign of the dividend, as the % operator does, so this is -1 where posmod
	// gives 2.
	EXPECT_EQ(Math::safe_mod(-7, 3), -1);
	EXPECT_EQ(Math::safe_mod(7, 0), 0);
	EXPECT_EQ(Math::safe_mod(INT32_MIN, -1), 0);
	// The result can be negative: INT32_MIN has no positive counterpart, and a caller must not use
	// it unchecked as an index or a size.
	EXPECT_EQ(Math::abs(INT32_MIN), INT32_MIN);
	EXPECT_EQ(Math::abs(int64_t(-5)), 5);
}

TEST(MathFuncs, GlobalRandomDraws) {
	// Seeding with the start-up seed restarts the start-up sequence.
	Math::seed(RandomPCG::DEFAULT_SEED);
	// These values pin the generator, its seeding and its default stream together. A change to one
	// of them alters the sequences that existing seeds produce.
	EXPECT_EQ(Math::rand(), 3161026589u);
	EXPECT_EQ(Math::rand(), 2668139190u);
	EXPECT_EQ(Math::rand(), 4134715227u);

	// After a seed, any sequence of draws repeats exactly.
	auto draw_sequence = []() {
		// A double holds each 32-bit draw exactly, so one vector can keep the results of every
		// overload without loss.
		std::vector<double> values;
		for (int i = 0; i < 10; i++) {
			values.push_back(Math::rand());
			values.push_back(Math::random(-5, 5));
			values.push_back(Math::random(0.0f, 2.0f));
			values.push_back(Math::random(1.0, 3.0));
			values.push_back(Math::randfn(0.0, 1.0));
		}
		return values;
	};
	Math::seed(12345);
	const std::vector<double> first = draw_sequence();
	Math::seed(12345);
	// The draws share one state, so a kind of draw that kept hidden state across seeding would
	// make the second run differ.
	EXPECT_EQ(draw_sequence(), first);

	// The global draws are those of a generator with that seed and the default stream.
	Math::seed(777);
	RandomPCG local(777, RandomPCG::DEFAULT_INC);
	EXPECT_EQ(Math::random(1, 100), local.random(1, 100));
	EXPECT_EQ(Math::random(0.5, 1.5), local.random(0.5, 1.5));
	// randfn is rebuilt here by the Box-Muller formula. It takes two uniform draws, in this order,
	// and lifts a tiny first one away from zero because the logarithm of 0 is infinite.
	double u1 = local.randd();
	if (u1 < 0.00001) {
		u1 += 0.00001;
	}
	const double u2 = local.randd();
	EXPECT_EQ(Math::randfn(2.0, 3.0), 2.0 + (std::sqrt(-2.0 * std::log(u1)) * std::cos(TAU * u2)) * 3.0);
	// Equal states show that the global functions took as many raw draws as the local generator,
	// beyond returning equal values.
	EXPECT_EQ(Math::default_rand.get_state(), local.get_state());

	Math::randomize();
	// randomize picks a seed that the test cannot predict, so the check rebuilds a generator from
	// the stored seed. This works only before the next draw, which would move the state on.
	EXPECT_EQ(RandomPCG(Math::default_rand.get_seed(), RandomPCG::DEFAULT_INC).get_state(), Math::default_rand.get_state());
}

TEST(MathFuncs, RandomFromSeedKeepsTheCell) {
	uint64_t cell = 987654321;
	const uint64_t before_global = Math::default_rand.get_state();
	const uint32_t first = Math::rand_from_seed(&cell);
	EXPECT_EQ(cell, 987654321u);
	// The cell is read but not advanced, so repeated calls give the same number until the caller
	// changes the cell.
	EXPECT_EQ(Math::rand_from_seed(&cell), first);
	// The number is the first draw of a fresh generator with that seed and the default stream.
	EXPECT_EQ(first, RandomPCG(987654321, RandomPCG::DEFAULT_INC).rand());
	EXPECT_EQ(Math::default_rand.get_state(), before_global); // The global generator is untouched.
}
