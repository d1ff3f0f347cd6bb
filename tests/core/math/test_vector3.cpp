// Tests of the 3D vectors: normalisation, approximate equality, axis-angle rotation, slerp,
// angles, octahedral encoding, the perpendicular search with its report, stepping, the integer
// vector's axis queries, lengths and defined arithmetic, and the text forms.

#include "core/math/vector3.h"
#include "core/math/vector3i.h"
#include "core/string/ustring.h"

#include "tests/core/math/math_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using math_test::text;
using math_test::near;

using math_test::INF;
using math_test::PI;

} // namespace

TEST(Vector3, Normalization) {
	struct Case {
		Vector3 v, expected;
	};
	const Case cases[] = {
		{ Vector3(0, 3, 4), Vector3(0, 0.6f, 0.8f) },
		{ Vector3(), Vector3() },
		{ Vector3(NAN, 0, 0), Vector3() },
		{ Vector3(1, INF, 0), Vector3() },
		{ Vector3(2, 2, 1), Vector3(2.0f / 3, 2.0f / 3, 1.0f / 3) },
	};
	// Zero and non-finite input gives the zero vector. In the last row the length is 3, so each
	// component is divided by 3.
	for (const Case &c : cases) {
		EXPECT_TRUE(near(c.v.normalized(), c.expected));
	}
	EXPECT_TRUE(Vector3(2, 2, 1).normalized().is_normalized());
	EXPECT_FALSE(Vector3(0, 0, 1.01f).is_normalized());
	EXPECT_TRUE(near(Vector3(1, 1, 1).direction_to(Vector3(1, 1, -4)), Vector3(0, 0, -1)));
	EXPECT_TRUE(Vector3(1, 1, 1).direction_to(Vector3(1, 1, 1)) == Vector3());
	EXPECT_TRUE(near(Vector3(0, 3, 4).limit_length(2.5f), Vector3(0, 1.5f, 2)));
	EXPECT_TRUE(near(Vector3(0, 3, 4).limit_length(), Vector3(0, 0.6f, 0.8f)));
	EXPECT_TRUE(near(Vector3(0, 3, 4).limit_length(6), Vector3(0, 3, 4)));
	// inverse() takes the reciprocal of each component, so a zero component becomes infinity.
	EXPECT_TRUE(near(Vector3(1, -2, 4).inverse(), Vector3(1, -0.5f, 0.25f)));
	EXPECT_EQ(Vector3(0, 0, 0).inverse().x, INF);
}

TEST(Vector3, ApproximateEqualityAndSameness) {
	EXPECT_TRUE(Vector3(1, 2, 3).is_equal_approx(Vector3(1.000009f, 2, 3)));
	// Near zero a difference of 0.00001 is already too large, so the tolerance is exclusive there.
	EXPECT_FALSE(Vector3(1, 2, 0).is_equal_approx(Vector3(1, 2, 0.00001f)));
	EXPECT_TRUE(Vector3(0.000001f, -0.000001f, 0).is_zero_approx());
	EXPECT_FALSE(Vector3(0, 0, -0.00001f).is_zero_approx());
	EXPECT_TRUE(Vector3(NAN, 1, 2).is_same(Vector3(NAN, 1, 2)));
	EXPECT_FALSE(Vector3(NAN, 1, 2) == Vector3(NAN, 1, 2));
	EXPECT_FALSE(Vector3(0, 0, -INF).is_finite());
}

TEST(Vector3, RotationAndAngles) {
	struct Case {
		Vector3 v, axis;
		float angle;
		Vector3 expected;
	};
	const Case cases[] = {
		{ Vector3(1, 0, 0), Vector3(0, 0, 1), PI / 2, Vector3(0, 1, 0) },
		{ Vector3(1, 0, 0), Vector3(0, 1, 0), PI / 2, Vector3(0, 0, -1) },
		{ Vector3(0, 1, 0), Vector3(1, 0, 0), PI / 2, Vector3(0, 0, 1) },
		{ Vector3(1, 2, 3), Vector3(0, 0, 1), PI, Vector3(-1, -2, 3) },
		{ Vector3(1, 0, 0), Vector3(1, 1, 1).normalized(), 2 * PI / 3, Vector3(0, 1, 0) },
	};
	// Positive angles are counter-clockwise when the axis points at the viewer, so x turns to y
	// about z. In the last row a third of a turn about the diagonal cycles the axes, taking x to
	// y; that axis is normalised first. Both the returning and the in-place form are checked.
	for (const Case &c : cases) {
		EXPECT_TRUE(near(c.v.rotated(c.axis, c.angle), c.expected));
		Vector3 in_place = c.v;
		in_place.rotate(c.axis, c.angle);
		EXPECT_TRUE(near(in_place, c.expected));
	}
	EXPECT_FLOAT_EQ(Vector3(1, 0, 0).angle_to(Vector3(0, 5, 0)), PI / 2);
	EXPECT_FLOAT_EQ(Vector3(1, 0, 0).angle_to(Vector3(-1, 0, 0)), PI);
	// angle_to() has no sign in three dimensions. Here the axis supplies one, so flipping the axis
	// on the next line flips the result.
	EXPECT_FLOAT_EQ(Vector3(1, 0, 0).signed_angle_to(Vector3(0, 1, 0), Vector3(0, 0, 1)), PI / 2);
	EXPECT_FLOAT_EQ(Vector3(1, 0, 0).signed_angle_to(Vector3(0, 1, 0), Vector3(0, 0, -1)), -PI / 2);
	EXPECT_TRUE(near(Vector3(1, 0, 0).cross(Vector3(0, 1, 0)), Vector3(0, 0, 1)));
	EXPECT_EQ(Vector3(1, 2, 3).dot(Vector3(4, 5, 6)), 32.0f);
}

TEST(Vector3, Interpolation) {
	// Slerp rotates about the common normal and blends the lengths.
	EXPECT_TRUE(near(Vector3(1, 0, 0).slerp(Vector3(0, 0, 3), 0.5f), Vector3(std::sqrt(0.5f), 0, std::sqrt(0.5f)) * 2));
	// Zero length or parallel vectors: plain lerp.
	EXPECT_TRUE(near(Vector3().slerp(Vector3(4, 0, 0), 0.25f), Vector3(1, 0, 0)));
	// Opposite vectors have a zero cross product and so no rotation axis. The fallback lerp passes
	// through the origin, and halfway it gives the zero vector.
	EXPECT_TRUE(near(Vector3(1, 0, 0).slerp(Vector3(-1, 0, 0), 0.5f), Vector3(0, 0, 0)));
	EXPECT_TRUE(near(Vector3(1, 2, 3).lerp(Vector3(3, 2, 1), 0.5f), Vector3(2, 2, 2)));
	EXPECT_TRUE(near(Vector3(0, 0, 0).cubic_interpolate(Vector3(1, 1, 1), Vector3(0, 0, 0), Vector3(1, 1, 1), 0.5f), Vector3(0.5f, 0.5f, 0.5f)));
	// Times -1, 0, 1 and 2 are evenly spaced. The first blends give 0.25, 0.25 and -1.25, the
	// second 0.25 and 0.0625, and mixing those at 0.25 gives 0.203125.
	EXPECT_TRUE(near(Vector3(0, 0, 0).cubic_interpolate_in_time(Vector3(1, 1, 1), Vector3(-1, -1, -1), Vector3(4, 4, 4), 0.25f, 1, -1, 2),
			Vector3(0.203125f, 0.203125f, 0.203125f)));
	EXPECT_TRUE(near(Vector3().bezier_interpolate(Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0), 0.5f), Vector3(1.5f, 0, 0)));
	EXPECT_TRUE(near(Vector3().bezier_derivative(Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0), 0.5f), Vector3(3, 0, 0)));
	// Stepping.
	EXPECT_TRUE(near(Vector3().move_toward(Vector3(0, 0, 10), 4), Vector3(0, 0, 4)));
	// The target is only 0.000005 away, so it is returned exactly even though a negative step
	// would otherwise move away from it.
	EXPECT_TRUE(Vector3().move_toward(Vector3(0, 0.000005f, 0), -3) == Vector3(0, 0.000005f, 0));
	EXPECT_TRUE(Vector3().move_toward(Vector3(0, 0, 10), 11) == Vector3(0, 0, 10));
}

TEST(Vector3, ReflectionProjectionAndRounding) {
	const Vector3 n(0, 1, 0);
	// The dot product with n is -1. slide() removes it, giving (1, 0, 2); reflect() gives 2 * -1 *
	// n - v, which is (-1, -1, -2); bounce() is the negation of that.
	EXPECT_TRUE(near(Vector3(1, -1, 2).slide(n), Vector3(1, 0, 2)));
	EXPECT_TRUE(near(Vector3(1, -1, 2).reflect(n), Vector3(-1, -1, -2)));
	EXPECT_TRUE(near(Vector3(1, -1, 2).bounce(n), Vector3(1, 1, 2)));
	EXPECT_TRUE(near(Vector3(2, 2, 2).project(Vector3(0, 0, 5)), Vector3(0, 0, 2)));
	EXPECT_TRUE(Vector3(2.5f, -2.5f, -0.4f).round() == Vector3(3, -3, -0.0f));
	// == treats -0 and +0 as equal, so the sign of the zero needs its own check.
	EXPECT_TRUE(std::signbit(Vector3(2.5f, -2.5f, -0.4f).round().z));
	EXPECT_TRUE(Vector3(-1.5f, 0, NAN).sign() == Vector3(-1, 0, 0));
	EXPECT_TRUE(Vector3(-1.5f, 3, 7).posmod(2) == Vector3(0.5f, 1, 1));
	// The remainder of -4 by 2 is -0 under fmod rules; posmod() must return +0.
	EXPECT_FALSE(std::signbit(Vector3(-4, 0, 0).posmod(2).x));
	EXPECT_TRUE(Vector3(7.5f, 7, 2).snappedf(5) == Vector3(10, 5, 0));
	// A zero step leaves x alone, while 7 / 2 + 0.5 is exactly 4 and gives 8, so the tie goes
	// upward.
	EXPECT_TRUE(Vector3(7, 7, 7).snapped(Vector3(0, 5, 2)) == Vector3(7, 5, 8));
	EXPECT_TRUE(Vector3(-5, 5, 0.5f).clamp(Vector3(0, 0, 0), Vector3(1, 1, 1)) == Vector3(0, 1, 0.5f));
	EXPECT_TRUE(Vector3(-5, 5, 2).clampf(3, 1) == Vector3(3, 1, 3)); // min > max: below min gives min.
	// Comparing 3 with NaN is false, so the argument's NaN is taken. is_same() is needed because
	// == would fail on the NaN.
	EXPECT_TRUE(Vector3(1, 5, 3).min(Vector3(2, 3, NAN)).is_same(Vector3(1, 3, NAN)));
}

TEST(Vector3, AxisIndices) {
	struct Case {
		Vector3 v;
		int max_axis, min_axis;
	};
	const Case cases[] = {
		{ Vector3(1, 1, 1), 0, 2 },
		{ Vector3(1, 2, 3), 2, 0 },
		{ Vector3(3, 2, 1), 0, 2 },
		{ Vector3(1, 3, 2), 1, 0 },
		{ Vector3(2, 1, 2), 0, 1 },
	};
	// On ties the largest axis is the lowest index and the smallest axis the highest, as (1, 1, 1)
	// shows with 0 and 2. The components are whole numbers, so the integer copy keeps their order
	// and must follow the same rule.
	for (const Case &c : cases) {
		EXPECT_EQ(c.v.max_axis_index(), c.max_axis);
		EXPECT_EQ(c.v.min_axis_index(), c.min_axis);
		const Vector3i vi(int32_t(c.v.x), int32_t(c.v.y), int32_t(c.v.z));
		EXPECT_EQ(vi.max_axis_index(), c.max_axis);
		EXPECT_EQ(vi.min_axis_index(), c.min_axis);
	}
}

TEST(Vector3, OctahedralEncoding) {
	const Vector3 directions[] = {
		Vector3(0, 0, 1), Vector3(0, 0, -1), Vector3(1, 0, 0), Vector3(0, -1, 0),
		Vector3(1, 2, 3).normalized(), Vector3(-1, 2, -3).normalized(), Vector3(3, -1, -2).normalized(), Vector3(-1, -1, -1).normalized(),
	};
	// The directions cover both signs of z, since the two halves of the sphere share one square.
	// The encoded coordinates must stay within 0 to 1.
	for (const Vector3 &d : directions) {
		SCOPED_TRACE(testing::Message() << d.x << ", " << d.y << ", " << d.z);
		const Vector2 uv = d.octahedron_encode();
		EXPECT_GE(uv.x, 0.0f);
		EXPECT_LE(uv.x, 1.0f);
		EXPECT_GE(uv.y, 0.0f);
		EXPECT_LE(uv.y, 1.0f);
		EXPECT_TRUE(near(Vector3::octahedron_decode(uv), d, 1e-5f));

		for (float sign : { 1.0f, -1.0f }) {
			// Starting at 0, which is neither tested sign, makes the check fail if the decoder
			// leaves the output unwritten.
			float decoded_sign = 0;
			const Vector2 tangent = d.octahedron_tangent_encode(sign);
			const Vector3 back = Vector3::octahedron_tangent_decode(tangent, &decoded_sign);
			EXPECT_EQ(decoded_sign, sign);
			// The tangent form carries a sign in the same two numbers, and its round trip is
			// allowed a looser 1e-3 than the plain form's 1e-5.
			EXPECT_TRUE(near(back, d, 1e-3f));
		}
	}
	// The up direction maps to the centre of the square.
	EXPECT_TRUE(Vector3(0, 0, 1).octahedron_encode() == Vector2(0.5f, 0.5f));
	EXPECT_TRUE(Vector3::octahedron_decode(Vector2(0.5f, 0.5f)) == Vector3(0, 0, 1));
}

TEST(Vector3, AnyPerpendicular) {
	const Vector3 vectors[] = { Vector3(1, 0, 0), Vector3(0, 0, 5), Vector3(1, 2, 3), Vector3(-3, 0.1f, 0.1f) };
	for (const Vector3 &v : vectors) {
		const Vector3 p = v.get_any_perpendicular();
		EXPECT_NEAR(p.dot(v), 0.0f, 1e-5f);
		EXPECT_TRUE(p.is_normalized());
	}
	// The capture begins after the loop, so the count of one below concerns the near-zero call
	// alone.
	ErrorCapture capture;
	EXPECT_TRUE(Vector3(0.000001f, 0, 0).get_any_perpendicular() == Vector3());
	ASSERT_EQ(capture.errors.size(), 1u);
	// The expected text quotes the condition as written in the source, so rewording that condition
	// or renaming the method requires changing these strings.
	EXPECT_EQ(capture.errors[0].error, "Condition \"is_zero_approx()\" is true. Returning: Vector3(0, 0, 0)");
	EXPECT_EQ(capture.errors[0].message, "The Vector3 must not be zero.");
	EXPECT_EQ(capture.errors[0].function, "Vector3::get_any_perpendicular");
}

TEST(Vector3, Ordering) {
	EXPECT_TRUE(Vector3(1, 2, 3) < Vector3(1, 2, 4));
	EXPECT_TRUE(Vector3(1, 2, 3) <= Vector3(1, 2, 3));
	EXPECT_FALSE(Vector3(1, 2, 3) < Vector3(1, 2, 3));
	EXPECT_TRUE(Vector3(1, 3, 0) > Vector3(1, 2, 9));
	// x is equal and y decides, but a comparison with NaN is false in either direction, so < and
	// >= both fail.
	EXPECT_FALSE(Vector3(1, NAN, 0) < Vector3(1, 2, 0));
	EXPECT_FALSE(Vector3(1, NAN, 0) >= Vector3(1, 2, 0));
}

TEST(Vector3i, LengthsArithmeticAndConversions) {
	EXPECT_EQ(Vector3i(1, 2, 2).length_squared(), 9);
	EXPECT_DOUBLE_EQ(Vector3i(1, 2, 2).length(), 3.0);
	EXPECT_EQ(Vector3i(46341, 46341, 46341).length_squared(), 3 * int64_t(46341) * 46341);
	// The true squared length is 3 * 2^62, beyond the signed 64-bit range, yet the length must
	// still come out right.
	EXPECT_DOUBLE_EQ(Vector3i(INT32_MIN, INT32_MIN, INT32_MIN).length(), std::sqrt(3.0 * 4611686018427387904.0));
	EXPECT_EQ(Vector3i(0, 0, 0).distance_squared_to(Vector3i(1, 2, 2)), 9);
	EXPECT_EQ(Vector3i(-1, 0, 0) < Vector3i(0, 0, 0), true);
	EXPECT_EQ(Vector3i(5, 6, 7) % 4, Vector3i(1, 2, 3));
	EXPECT_EQ(Vector3i(1, 2, 3) / Vector3i(1, 0, 1), Vector3i(1, 0, 3)); // Zero divisor defined, no trap.
	EXPECT_EQ(Vector3i(1, 2, 3) % Vector3i(1, 0, 1), Vector3i(0, 0, 0));
	// Doubling INT32_MAX gives 2^32 - 2, which wraps to -2.
	EXPECT_EQ(Vector3i(INT32_MAX, 0, 0) * 2, Vector3i(-2, 0, 0));
	EXPECT_EQ(Vector3i(5, -5, 0).clamp(Vector3i(0, 0, 0), Vector3i(3, 3, 3)), Vector3i(3, 0, 0));
	EXPECT_EQ(Vector3i(0, 3, 9).clampi(4, 2), Vector3i(4, 4, 2));
	EXPECT_EQ(Vector3i(7, -7, 5).snapped(Vector3i(5, 5, 0)), Vector3i(5, -5, 5));
	// Ties go upward for integers too: 7 gives 8, -7 gives -6 and 5 gives 6.
	EXPECT_EQ(Vector3i(7, -7, 5).snappedi(2), Vector3i(8, -6, 6));
	EXPECT_EQ(Vector3i(-3, 0, 3).sign(), Vector3i(-1, 0, 1));
	EXPECT_EQ(Vector3i(Vector3(1.9f, -1.9f, NAN)), Vector3i(1, -1, 0));
	EXPECT_EQ(Vector3i(Vector3(-INF, 1e20f, 0)), Vector3i(INT32_MIN, INT32_MAX, 0));
	EXPECT_TRUE(Vector3(Vector3i(1, -2, 3)) == Vector3(1, -2, 3));
}

TEST(Vector3, TextForms) {
	EXPECT_EQ(text(Vector3(1, 0.5f, -3)), "(1.0, 0.5, -3.0)");
	EXPECT_EQ(text(Vector3i(-1, 0, 7)), "(-1, 0, 7)");
}
