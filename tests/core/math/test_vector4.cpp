// Tests of the 4D vectors: the component-wise operations, normalisation, axis queries with their
// tie rules, the cubic forms, the integer vector's clamping, snapping, conversions and defined
// arithmetic, and the text forms.

#include "core/math/vector4.h"
#include "core/math/vector4i.h"
#include "core/string/ustring.h"

#include "tests/core/math/math_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using math_test::text;
using math_test::identical;
using math_test::INF;

} // namespace

TEST(Vector4, ComponentWiseOperations) {
	const Vector4 v(2.5f, -2.5f, 0.5f, -0.4f);
	// Halves round away from zero, and -0.4 rounds to negative zero. ceil() also gives -0 for it.
	EXPECT_TRUE(identical(v.round(), Vector4(3, -3, 1, -0.0f)));
	EXPECT_TRUE(identical(v.floor(), Vector4(2, -3, 0, -1)));
	EXPECT_TRUE(identical(v.ceil(), Vector4(3, -2, 1, -0.0f)));
	EXPECT_TRUE(identical(v.abs(), Vector4(2.5f, 2.5f, 0.5f, 0.4f)));
	EXPECT_TRUE(identical(Vector4(3, -0.0f, NAN, -2).sign(), Vector4(1, 0, 0, -1)));
	// The sign of a zero survives the reciprocal: 0 gives INF and -0 gives -INF.
	EXPECT_TRUE(identical(Vector4(2, -4, 0, -0.0f).inverse(), Vector4(0.5f, -0.25f, INF, -INF)));
	EXPECT_TRUE(identical(Vector4(-1.5f, 1.5f, -4, 3).posmod(1.0f), Vector4(0.5f, 0.5f, 0, 0)));
	EXPECT_TRUE(identical(Vector4(1.5f, 0, 0, 0).posmod(-1.0f), Vector4(-0.5f, 0, 0, 0)));
	EXPECT_TRUE(identical(Vector4(-7, 7, 1, 1).posmodv(Vector4(3, -3, 1, 2)), Vector4(2, -2, 0, 1)));
	// 7.5 and -7.5 are ties and both go upward, to 10 and -5; 3 / 5 + 0.5 is 1.1, whose floor
	// gives 5.
	EXPECT_TRUE(identical(Vector4(7, 7.5f, -7.5f, 3).snappedf(5), Vector4(5, 10, -5, 5)));
	EXPECT_TRUE(identical(Vector4(7, 7.5f, -7.5f, 3).snappedf(0), Vector4(7, 7.5f, -7.5f, 3)));
	EXPECT_TRUE(identical(Vector4(7, 7, 7, 7).snapped(Vector4(5, 0, 2, 3)), Vector4(5, 7, 8, 6)));
	// With min > max: values below min give min, all others max.
	EXPECT_TRUE(identical(Vector4(0, 2, 5, NAN).clampf(3, 1), Vector4(3, 3, 1, NAN)));
	EXPECT_TRUE(identical(Vector4(0, 2, 5, 9).clamp(Vector4(1, 1, 1, 1), Vector4(4, 4, 4, 4)), Vector4(1, 2, 4, 4)));
	// When either side is NaN the comparison is false and the argument's component is taken: the
	// NaN in z becomes 1, while the NaN in the argument's w replaces 2. Swapping the operands
	// would change the result.
	EXPECT_TRUE(identical(Vector4(1, 5, NAN, 2).min(Vector4(2, 3, 1, NAN)), Vector4(1, 3, 1, NAN)));
	EXPECT_TRUE(identical(Vector4(1, 5, 0, 2).maxf(1.5f), Vector4(1.5f, 5, 1.5f, 2)));
}

TEST(Vector4, NormalizationAndDistances) {
	struct Case {
		Vector4 v, expected;
	};
	const Case cases[] = {
		{ Vector4(1, 1, 1, 1), Vector4(0.5f, 0.5f, 0.5f, 0.5f) },
		{ Vector4(), Vector4() },
		{ Vector4(1, INF, 0, 0), Vector4() },
		{ Vector4(0, 0, NAN, 1), Vector4() },
		{ Vector4(0, 0, 0, -3), Vector4(0, 0, 0, -1) },
	};
	for (const Case &c : cases) {
		// The finite rows have lengths 2, 0 and 3 and results that are exact in float, so an exact
		// comparison works here.
		EXPECT_TRUE(identical(c.v.normalized(), c.expected));
	}
	EXPECT_TRUE(Vector4(1, 1, 1, 1).normalized().is_normalized());
	EXPECT_FALSE(Vector4(1, 1, 1, 1).is_normalized());
	EXPECT_EQ(Vector4(1, 2, 3, 4).distance_squared_to(Vector4(2, 4, 6, 8)), 30.0f);
	EXPECT_EQ(Vector4(0, 0, 0, 0).distance_to(Vector4(1, 1, 1, 1)), 2.0f);
	EXPECT_TRUE(identical(Vector4(1, 1, 1, 1).direction_to(Vector4(1, 1, 1, 1)), Vector4()));
	EXPECT_TRUE(identical(Vector4(1, 1, 1, 1).direction_to(Vector4(1, 1, 1, 4)), Vector4(0, 0, 0, 1)));
	EXPECT_EQ(Vector4(1, 2, 3, 4).dot(Vector4(1, 1, 1, 1)), 10.0f);
	EXPECT_FALSE(Vector4(0.00001f, 0, 0, 0).is_zero_approx());
	EXPECT_TRUE(Vector4(0.0000099f, 0, 0, -0.0000099f).is_zero_approx());
	// The tolerance scales with the component: near 4 it is about 0.00004, so a difference of
	// 0.00003 passes.
	EXPECT_TRUE(Vector4(1, 2, 3, 4).is_equal_approx(Vector4(1, 2, 3, 4.00003f)));
	EXPECT_FALSE(Vector4(NAN, 0, 0, 0) == Vector4(NAN, 0, 0, 0));
	EXPECT_TRUE(Vector4(NAN, 0, 0, 0).is_same(Vector4(NAN, 0, 0, 0)));
}

TEST(Vector4, AxisIndicesBreakTiesOppositeWays) {
	struct Case {
		Vector4 v;
		int max_axis, min_axis;
	};
	const Case cases[] = {
		{ Vector4(1, 1, 1, 1), 0, 3 },
		{ Vector4(1, 4, 4, 0), 1, 3 },
		{ Vector4(2, 1, 1, 3), 3, 2 },
		{ Vector4(NAN, 1, 2, 3), 0, 0 }, // NaN never replaces the candidate.
	};
	// An equal later component replaces the candidate for the smallest axis but not for the
	// largest: (2, 1, 1, 3) has its minimum at 1 and 2 and reports 2, while (1, 4, 4, 0) reports 1
	// as its maximum.
	for (const Case &c : cases) {
		EXPECT_EQ(c.v.max_axis_index(), c.max_axis);
		EXPECT_EQ(c.v.min_axis_index(), c.min_axis);
	}
	EXPECT_EQ(Vector4i(5, 5, 5, 5).max_axis_index(), 0);
	EXPECT_EQ(Vector4i(5, 5, 5, 5).min_axis_index(), 3);
	EXPECT_EQ(Vector4i(1, 9, 9, -2).max_axis_index(), 1);
	EXPECT_EQ(Vector4i(1, 9, 9, -2).min_axis_index(), 3);
}

TEST(Vector4, CubicInterpolation) {
	const Vector4 from(0, 1, 0, 2), to(1, 2, 1, 4), pre(0, 0, -1, 0), post(1, 3, 4, 8);
	const Vector4 r = from.cubic_interpolate(to, pre, post, 0.25f);
	for (int i = 0; i < 4; i++) {
		// The vector form must match the scalar function exactly in each component, so both have
		// to use the same order of operations.
		EXPECT_EQ(r[i], Math::cubic_interpolate(from[i], to[i], pre[i], post[i], 0.25f));
	}
	EXPECT_FLOAT_EQ(r.z, 0.203125f);
	EXPECT_TRUE(identical(from.cubic_interpolate(to, pre, post, 0), from));
	// Weight 0.25 of a span of 2 is time 0.5. For z the first blends are 0.5, 0.25 and -3.5, the
	// second 0.375 and -0.375, and mixing those at 0.25 gives 0.1875.
	const Vector4 t = from.cubic_interpolate_in_time(to, pre, post, 0.25f, 2, -1, 3);
	EXPECT_FLOAT_EQ(t.z, 0.1875f);
	// All times 0: the mean of pre and post.
	EXPECT_TRUE(identical(from.cubic_interpolate_in_time(to, pre, post, 0.7f, 0, 0, 0), (pre + post) * 0.5f));
	// The weight is not clamped: at 2 the result lies as far beyond the end as the end is from the
	// start, so w goes from 2 past 4 to 6.
	EXPECT_TRUE(identical(from.lerp(to, 2), Vector4(2, 3, 2, 6)));
}

TEST(Vector4i, ClampSnapAndConversions) {
	EXPECT_EQ(Vector4i(Vector4(1.9f, -1.9f, 0.5f, -0.5f)), Vector4i(1, -1, 0, 0));
	// NaN becomes 0, and values outside the 32-bit range, infinities included, stop at the nearest
	// limit.
	EXPECT_EQ(Vector4i(Vector4(NAN, INF, -INF, 3e9f)), Vector4i(0, INT32_MAX, INT32_MIN, INT32_MAX));
	EXPECT_TRUE(identical(Vector4(Vector4i(1, -2, 16777217, 0)), Vector4(1, -2, 16777216, 0)));
	EXPECT_EQ(Vector4i(5, -5, 0, 7).clamp(Vector4i(0, 0, 0, 0), Vector4i(3, 3, 3, 3)), Vector4i(3, 0, 0, 3));
	// With the bounds reversed, 0 and 3 are below 4 and give 4. The value 4 is not below the
	// minimum but is above 2, so it gives 2, as 9 does.
	EXPECT_EQ(Vector4i(0, 3, 9, 4).clampi(4, 2), Vector4i(4, 4, 2, 2));
	// A zero step leaves z unchanged, and in w the tie 3 / 2 + 0.5 is 2, giving 4.
	EXPECT_EQ(Vector4i(7, -7, 5, 3).snapped(Vector4i(5, 5, 0, 2)), Vector4i(5, -5, 5, 4));
	EXPECT_EQ(Vector4i(7, -7, 5, 3).snappedi(0), Vector4i(7, -7, 5, 3));
	EXPECT_EQ(Vector4i(-1, 0, 1, INT32_MIN).abs(), Vector4i(1, 0, 1, INT32_MIN));
	EXPECT_EQ(Vector4i(-7, 0, 7, 1).sign(), Vector4i(-1, 0, 1, 1));
	EXPECT_EQ(Vector4i(1, 9, -3, 4).mini(2), Vector4i(1, 2, -3, 2));
	EXPECT_EQ(Vector4i(1, 9, -3, 4).max(Vector4i(2, 2, 2, 2)), Vector4i(2, 9, 2, 4));
}

TEST(Vector4i, LengthsAndArithmetic) {
	EXPECT_EQ(Vector4i(1, 1, 1, 1).length_squared(), 4);
	EXPECT_DOUBLE_EQ(Vector4i(1, 1, 1, 1).length(), 2.0);
	EXPECT_EQ(Vector4i(0, 0, 0, 0).distance_squared_to(Vector4i(1, 2, 3, 4)), 30);
	EXPECT_DOUBLE_EQ(Vector4i(0, 0, 0, 0).distance_to(Vector4i(2, 2, 2, 2)), 4.0);
	// All four at -2^31: the squared length leaves 64 bits; the length is still right.
	EXPECT_DOUBLE_EQ(Vector4i(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN).length(), 4294967296.0);
	// Addition wraps in 32 bits: one past INT32_MAX is INT32_MIN.
	EXPECT_EQ(Vector4i(INT32_MAX, 0, 0, 0) + Vector4i(1, 0, 0, 0), Vector4i(INT32_MIN, 0, 0, 0));
	// Dividing by zero gives 0 for that component alone; the others are still divided normally.
	EXPECT_EQ(Vector4i(7, 8, 9, 10) / Vector4i(2, 0, 3, -1), Vector4i(3, 0, 3, -10));
	EXPECT_EQ(Vector4i(7, 8, 9, 10) % 4, Vector4i(3, 0, 1, 2));
	EXPECT_EQ(-Vector4i(INT32_MIN, 1, 0, -1), Vector4i(INT32_MIN, -1, 0, 1));
	// Components are compared from x to w and the first difference decides: w settles this pair,
	// while in the next one z decides and w is ignored.
	EXPECT_TRUE(Vector4i(0, 0, 0, -1) < Vector4i(0, 0, 0, 0));
	EXPECT_TRUE(Vector4i(0, 0, 1, -1) > Vector4i(0, 0, 0, 5));
}

TEST(Vector4, TextForms) {
	// Float components print with a decimal part even when whole, including zero; integer
	// components print without one.
	EXPECT_EQ(text(Vector4(1, 0.5f, -2, 0)), "(1.0, 0.5, -2.0, 0.0)");
	EXPECT_EQ(text(Vector4i(1, -2, 3, 0)), "(1, -2, 3, 0)");
}
