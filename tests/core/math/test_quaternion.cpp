// Tests of Quaternion: the Hamilton product, axis-angle and Euler construction and vector
// rotation against Eigen; slerp against Eigen and its sign flip; slerpni; axis, angle,
// exponential and logarithm; the spherical cubic interpolations; equality families.

#include "core/math/basis.h"
#include "core/math/math_funcs.h"
#include "core/math/quaternion.h"

#include "tests/core/math/transform_test_support.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace transform_test;

namespace {

Eigen::Quaternionf to_eigen(const Quaternion &p_q) {
	return Eigen::Quaternionf(p_q.w, p_q.x, p_q.y, p_q.z);
}

Quaternion from_eigen(const Eigen::Quaternionf &p_q) {
	return Quaternion(p_q.x(), p_q.y(), p_q.z(), p_q.w());
}

} // namespace

TEST(Quaternion, DefaultIsIdentityAndComponentsIndex) {
	const Quaternion q;
	EXPECT_EQ(q, Quaternion(0, 0, 0, 1));
	const Quaternion p(1, 2, 3, 4);
	EXPECT_EQ(p[0], 1.0f);
	EXPECT_EQ(p[1], 2.0f);
	EXPECT_EQ(p[2], 3.0f);
	EXPECT_EQ(p[3], 4.0f);
	EXPECT_EQ(p.inverse(), Quaternion(-1, -2, -3, 4));
	EXPECT_EQ(p.length_squared(), 30.0f);
	EXPECT_EQ(p.dot(Quaternion(1, 1, 1, 1)), 10.0f);
}

TEST(Quaternion, ProductMatchesEigen) {
	Random random(11);
	for (int n = 0; n < 300; n++) {
		// Not only unit quaternions: the product is plain algebra.
		const Quaternion a = random.unit_quaternion() * random.real(0.5f, 2);
		const Quaternion b = random.unit_quaternion() * random.real(0.5f, 2);
		EXPECT_TRUE(quaternions_close(a * b, from_eigen(to_eigen(a) * to_eigen(b)), 1e-6f));
		EXPECT_EQ(a.inverse(), from_eigen(to_eigen(a).conjugate()));
		// For a unit quaternion the conjugate is the inverse rotation.
		const Quaternion u = a.normalized();
		EXPECT_TRUE(quaternions_close(u.inverse(), from_eigen(to_eigen(u).inverse()), 1e-6f));
		EXPECT_TRUE(quaternions_close(u * u.inverse(), Quaternion(), 1e-6f));
		Quaternion c = a;
		c *= b;
		EXPECT_EQ(c, a * b);
	}
	// (a * b) applies b first.
	const Quaternion about_x(Vector3(1, 0, 0), 0.5f);
	const Quaternion about_y(Vector3(0, 1, 0), 0.5f);
	EXPECT_TRUE(bases_close(Basis(about_x * about_y), Basis(about_x) * Basis(about_y), 1e-6f));
}

TEST(Quaternion, AxisAngleConstructorMatchesEigen) {
	Random random(12);
	for (int n = 0; n < 200; n++) {
		const Vector3 axis = random.unit_vector3();
		const float angle = random.real(-6, 6);
		const Eigen::Quaternionf expected(Eigen::AngleAxisf(angle, Eigen::Vector3f(axis.x, axis.y, axis.z)));
		EXPECT_TRUE(quaternions_close(Quaternion(axis, angle), from_eigen(expected), 1e-6f));
	}
	// A zero axis gives the zero quaternion, not the identity.
	EXPECT_EQ(Quaternion(Vector3(0, 0, 0), 1), Quaternion(0, 0, 0, 0));
	// The axis need not be unit length.
	const Quaternion q(Vector3(0, 0, 2), float(Math::PI));
	EXPECT_EQ(q.x, 0.0f);
	EXPECT_EQ(q.y, 0.0f);
	EXPECT_NEAR(q.z, 1.0f, 1e-7f);
	EXPECT_NEAR(q.w, std::cos(float(Math::PI) * 0.5f), 1e-7f);
}

TEST(Quaternion, EulerConstructionIsYXZ) {
	Random random(13);
	for (int n = 0; n < 200; n++) {
		const Vector3 e = random.vector3(-3, 3);
		const Quaternion q = Quaternion::from_euler(e);
		const Eigen::Quaternionf expected = Eigen::AngleAxisf(e.y, Eigen::Vector3f::UnitY()) * Eigen::AngleAxisf(e.x, Eigen::Vector3f::UnitX()) * Eigen::AngleAxisf(e.z, Eigen::Vector3f::UnitZ());
		EXPECT_TRUE(quaternions_close(q, from_eigen(expected), 1e-6f));
		EXPECT_TRUE(bases_close(Basis(q), Basis::from_euler(e, EULER_ORDER_YXZ), 2e-6f));
		for (int order = 0; order < 6; order++) {
			EXPECT_EQ(q.get_euler(EulerOrder(order)), Basis(q).get_euler(EulerOrder(order)));
		}
	}
	EXPECT_TRUE(quaternions_close(Quaternion::from_euler(Vector3(0, 0.5f, 0)), Quaternion(Vector3(0, 1, 0), 0.5f), 1e-7f));
}

TEST(Quaternion, RotatesVectorsLikeEigenAndTheBasis) {
	Random random(14);
	for (int n = 0; n < 200; n++) {
		const Quaternion q = random.unit_quaternion();
		const Vector3 v = random.vector3(-5, 5);
		const Eigen::Vector3f expected = to_eigen(q) * Eigen::Vector3f(v.x, v.y, v.z);
		EXPECT_TRUE(vectors_close(q.xform(v), Vector3(expected.x(), expected.y(), expected.z()), 2e-6f));
		EXPECT_TRUE(vectors_close(q.xform(v), Basis(q).xform(v), 2e-6f));
		EXPECT_TRUE(vectors_close(q.xform_inv(q.xform(v)), v, 2e-6f));
	}
}

TEST(Quaternion, SlerpMatchesEigen) {
	Random random(15);
	for (int n = 0; n < 300; n++) {
		const Quaternion a = random.unit_quaternion();
		const Quaternion b = random.unit_quaternion();
		const float w = random.real(0, 1);
		// Eigen also takes the shorter arc.
		EXPECT_TRUE(quaternions_close(a.slerp(b, w), from_eigen(to_eigen(a).slerp(w, to_eigen(b))), 2e-6f)) << w;
	}
	const Quaternion a(Vector3(0, 0, 1), 0.2f);
	const Quaternion b(Vector3(0, 0, 1), 1.0f);
	EXPECT_TRUE(quaternions_close(a.slerp(b, 0.5f), Quaternion(Vector3(0, 0, 1), 0.6f), 1e-6f));
	EXPECT_EQ(a.slerp(b, 0.0f), a);
}

TEST(Quaternion, SlerpTowardsTheNegationStays) {
	Random random(16);
	for (int n = 0; n < 20; n++) {
		const Quaternion q = random.unit_quaternion();
		for (float w : { 0.0f, 0.25f, 0.5f, 1.0f }) {
			// The flip makes the rotations equal: the linear branch blends q with itself.
			EXPECT_TRUE(quaternions_close(q.slerp(-q, w), q, 1e-6f));
			EXPECT_TRUE(quaternions_close(q.slerpni(-q, w), q, 0));
		}
	}
	// Non-unit input is not renormalised.
	const Quaternion twice = Quaternion(0, 0, 0, 2);
	EXPECT_EQ(twice.slerp(twice, 0.5f), twice);
}

TEST(Quaternion, SlerpniDoesNotFlip) {
	const Quaternion a(Vector3(0, 0, 1), 0.2f);
	const Quaternion b(Vector3(0, 0, 1), 1.0f);
	EXPECT_TRUE(quaternions_close(a.slerpni(b, 0.5f), Quaternion(Vector3(0, 0, 1), 0.6f), 1e-6f));
	// Towards a quaternion on the other hemisphere the long way is kept: the result at 0.5 is
	// the normalised sum, not the short-arc midpoint.
	const Quaternion far = -Quaternion(Vector3(0, 0, 1), 1.0f);
	const Quaternion mid = a.slerpni(far, 0.5f);
	EXPECT_TRUE(quaternions_close(mid, (a + far).normalized(), 1e-5f));
	EXPECT_FALSE(same_rotation(mid, a.slerp(far, 0.5f), 1e-3f));
}

TEST(Quaternion, AxisAngleAndDistance) {
	EXPECT_EQ(Quaternion().get_axis(), Vector3(0, 0, 0));
	EXPECT_EQ(Quaternion().get_angle(), 0.0f);
	EXPECT_EQ(Quaternion(0, 0, 0, -1).get_angle(), float(2 * Math::PI));
	// |w| beyond 1 is clamped, not NaN.
	EXPECT_EQ(Quaternion(0, 0, 0, 1.5f).get_angle(), 0.0f);
	EXPECT_EQ(Quaternion(0, 0, 0, -1.5f).get_angle(), float(2 * Math::PI));

	Random random(17);
	for (int n = 0; n < 100; n++) {
		const Vector3 axis = random.unit_vector3();
		const float angle = random.real(0.1f, 3.0f);
		const Quaternion q(axis, angle);
		EXPECT_TRUE(vectors_close(q.get_axis(), axis, 1e-4f));
		EXPECT_NEAR(q.get_angle(), angle, 1e-4f);

		const Quaternion p = random.unit_quaternion();
		EXPECT_NEAR(q.angle_to(p), to_eigen(q).angularDistance(to_eigen(p)), 1e-3f);
	}
}

TEST(Quaternion, ExponentialAndLogarithm) {
	EXPECT_EQ(Quaternion(0, 0, 0, 0).exp(), Quaternion());
	EXPECT_EQ(Quaternion().log(), Quaternion(0, 0, 0, 0));
	Random random(18);
	for (int n = 0; n < 100; n++) {
		const Quaternion q = random.unit_quaternion();
		const Quaternion l = q.log();
		EXPECT_EQ(l.w, 0.0f);
		EXPECT_TRUE(quaternions_close(l.exp(), q, 1e-4f)) << describe(q);
	}
	// Below 1e-5 the exponential is the identity.
	EXPECT_EQ(Quaternion(0.000001f, 0, 0, 0).exp(), Quaternion());
}

TEST(Quaternion, NormalisationAndPredicates) {
	const Quaternion q(1, 2, 3, 4);
	EXPECT_NEAR(q.length(), std::sqrt(30.0f), 1e-6f);
	EXPECT_TRUE(q.normalized().is_normalized());
	EXPECT_FALSE(q.is_normalized());
	Quaternion r = q;
	r.normalize();
	EXPECT_EQ(r, q.normalized());
	// A zero quaternion is not guarded.
	EXPECT_FALSE(Quaternion(0, 0, 0, 0).normalized().is_finite());

	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Quaternion n(nan, 0, 0, 1);
	EXPECT_FALSE(n == n);
	EXPECT_TRUE(n.is_same(n));
	EXPECT_FALSE(n.is_finite());
	EXPECT_TRUE(Quaternion(-0.0f, 0, 0, 1) == Quaternion(0.0f, 0, 0, 1));
	EXPECT_TRUE(Quaternion().is_equal_approx(Quaternion(0, 0, 0.000009f, 1)));
	EXPECT_FALSE(Quaternion().is_equal_approx(Quaternion(0, 0, 0.00001f, 1)));

	EXPECT_EQ(Quaternion(1, 2, 3, 4) + Quaternion(1, 1, 1, 1), Quaternion(2, 3, 4, 5));
	EXPECT_EQ(Quaternion(1, 2, 3, 4) - Quaternion(1, 1, 1, 1), Quaternion(0, 1, 2, 3));
	EXPECT_EQ(-Quaternion(1, 2, 3, 4), Quaternion(-1, -2, -3, -4));
	EXPECT_EQ(Quaternion(1, 2, 3, 4) * 2.0f, Quaternion(2, 4, 6, 8));
	EXPECT_EQ(2.0f * Quaternion(1, 2, 3, 4), Quaternion(2, 4, 6, 8));
	EXPECT_EQ(Quaternion(2, 4, 6, 8) / 2.0f, Quaternion(1, 2, 3, 4));
}

TEST(Quaternion, SphericalCubicInterpolation) {
	const Vector3 axis = Vector3(1, 2, 3).normalized();
	const Quaternion pre(axis, 0.0f);
	const Quaternion from(axis, 0.2f);
	const Quaternion to(axis, 0.4f);
	const Quaternion post(axis, 0.6f);

	// The end points are the rotation parts of the two keys.
	EXPECT_TRUE(same_rotation(from.spherical_cubic_interpolate(to, pre, post, 0), from, 1e-6f));
	EXPECT_TRUE(same_rotation(from.spherical_cubic_interpolate(to, pre, post, 1), to, 1e-6f));
	// Evenly spaced keys on one axis: the curve is the uniform turn.
	EXPECT_TRUE(same_rotation(from.spherical_cubic_interpolate(to, pre, post, 0.5f), Quaternion(axis, 0.3f), 1e-5f));
	EXPECT_TRUE(same_rotation(from.spherical_cubic_interpolate_in_time(to, pre, post, 0.5f, 1, -1, 2), Quaternion(axis, 0.3f), 1e-5f));

	// Keys of either sign give the same rotations.
	EXPECT_TRUE(same_rotation(from.spherical_cubic_interpolate(-to, -pre, post, 0.5f), Quaternion(axis, 0.3f), 1e-5f));

	// Unnormalised keys are normalised first.
	EXPECT_TRUE(same_rotation((from * 3.0f).spherical_cubic_interpolate(to * 0.5f, pre, post, 0.25f), from.spherical_cubic_interpolate(to, pre, post, 0.25f), 1e-5f));

	// Uneven times bend the curve towards the closer key, but the end points hold.
	Random random(19);
	for (int n = 0; n < 50; n++) {
		const Quaternion a = random.unit_quaternion();
		const Quaternion b = random.unit_quaternion();
		const Quaternion p = random.unit_quaternion();
		const Quaternion q = random.unit_quaternion();
		EXPECT_TRUE(same_rotation(a.spherical_cubic_interpolate_in_time(b, p, q, 0, 1.5f, -0.5f, 4), a, 1e-5f));
		EXPECT_TRUE(same_rotation(a.spherical_cubic_interpolate_in_time(b, p, q, 1, 1.5f, -0.5f, 4), b, 1e-5f));
		EXPECT_TRUE(a.spherical_cubic_interpolate(b, p, q, random.real(0, 1)).is_normalized());
	}
}

TEST(Quaternion, TextForm) {
	// Integral components print without ".0", unlike the vectors.
	EXPECT_EQ(text(String(Quaternion())), "(0, 0, 0, 1)");
	EXPECT_EQ(text(String(Quaternion(0.5f, 0, 0, 1))), "(0.5, 0, 0, 1)");
	EXPECT_EQ(text(String(Quaternion(-0.25f, 1.5f, 123.456f, -2))), "(-0.25, 1.5, 123.456, -2)");
}
