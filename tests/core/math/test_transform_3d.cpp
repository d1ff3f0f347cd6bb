// Tests of Transform3D: product, point transform and inverses against Eigen's affine
// transforms; how the origin follows rotation, scaling and translation in parent and local
// space; interpolation; look-at; equality families.

#include "core/math/math_funcs.h"
#include "core/math/transform_3d.h"

#include "tests/core/math/transform_test_support.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace transform_test;

namespace {

// Both sides index by row and then column, so the basis is copied without a transpose. Starting
// from the identity fills the bottom row of Eigen's 4x4 matrix, which the writes below do not
// touch.
Eigen::Affine3f to_eigen(const Transform3D &p_t) {
	Eigen::Affine3f a = Eigen::Affine3f::Identity();
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			a.linear()(i, j) = p_t.basis.rows[i][j];
		}
	}
	a.translation() = Eigen::Vector3f(p_t.origin.x, p_t.origin.y, p_t.origin.z);
	return a;
}

::testing::AssertionResult matches(const Transform3D &p_actual, const Eigen::Affine3f &p_expected, float p_tolerance) {
	// The tolerance grows with the largest expected coefficient, since float rounding error does
	// too: with an entry of 10, 1e-5 allows 1e-4. The lower limit of 1 keeps it from shrinking for
	// small matrices.
	const float scale = std::max(1.0f, p_expected.matrix().cwiseAbs().maxCoeff());
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			if (std::fabs(p_actual.basis.rows[i][j] - p_expected.linear()(i, j)) > p_tolerance * scale) {
				return ::testing::AssertionFailure() << "basis (" << i << ", " << j << "): " << p_actual.basis.rows[i][j] << " vs " << p_expected.linear()(i, j);
			}
		}
		if (std::fabs(p_actual.origin[i] - p_expected.translation()(i)) > p_tolerance * scale) {
			return ::testing::AssertionFailure() << "origin " << i << ": " << p_actual.origin[i] << " vs " << p_expected.translation()(i);
		}
	}
	return ::testing::AssertionSuccess();
}

Transform3D random_transform_3d(Random &p_random) {
	return Transform3D(p_random.general_basis(), p_random.vector3(-10, 10));
}

} // namespace

TEST(Transform3D, ConstructorsAndIdentity) {
	const Transform3D identity;
	EXPECT_EQ(identity.basis, Basis());
	EXPECT_EQ(identity.origin, Vector3());
	const Transform3D t(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9), Vector3(10, 11, 12));
	EXPECT_EQ(t.basis.get_column(0), Vector3(1, 2, 3));
	EXPECT_EQ(t.origin, Vector3(10, 11, 12));
	// The vector constructor above takes columns, while this one takes the basis row by row. The
	// first row, 1, 4, 7, therefore gathers the x components of the three columns.
	EXPECT_EQ(Transform3D(1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 11, 12), t);
}

TEST(Transform3D, ProductAndInversesMatchEigen) {
	Random random(21);
	for (int n = 0; n < 300; n++) {
		const Transform3D a = random_transform_3d(random);
		const Transform3D b = random_transform_3d(random);
		EXPECT_TRUE(matches(a * b, to_eigen(a) * to_eigen(b), 1e-5f));
		Transform3D c = a;
		c *= b;
		EXPECT_EQ(c, a * b);

		const Vector3 p = random.vector3(-5, 5);
		const Eigen::Vector3f ep = to_eigen(a) * Eigen::Vector3f(p.x, p.y, p.z);
		EXPECT_TRUE(vectors_close(a.xform(p), Vector3(ep.x(), ep.y(), ep.z()), 1e-5f));

		// The mode tells Eigen to invert the linear part in full. The tolerance is looser than for
		// the product because dividing by a small determinant magnifies rounding errors.
		EXPECT_TRUE(matches(a.affine_inverse(), to_eigen(a).inverse(Eigen::Affine), 2e-4f));
		// Applying the inverse after the transform returns every point.
		EXPECT_TRUE(vectors_close(a.affine_inverse().xform(a.xform(p)), p, 1e-3f));
		Transform3D d = a;
		d.affine_invert();
		EXPECT_EQ(d, a.affine_inverse());

		// The orthonormal inverse agrees for rigid transforms.
		const Transform3D rigid(Basis(random.unit_quaternion()), random.vector3(-10, 10));
		// Under the isometry mode Eigen also uses the transpose, so both sides rest on the same
		// assumption. It holds because a unit quaternion gives an orthonormal basis.
		EXPECT_TRUE(matches(rigid.inverse(), to_eigen(rigid).inverse(Eigen::Isometry), 2e-5f));
		EXPECT_TRUE(vectors_close(rigid.xform_inv(rigid.xform(p)), p, 2e-5f));
	}
}

TEST(Transform3D, OrthonormalInverseNeedsAnOrthonormalBasis) {
	const Transform3D scaled(Basis(Vector3(0, 1, 0), 0.3f).scaled(Vector3(2, 3, 4)), Vector3(1, 2, 3));
	const Vector3 p(0.5f, -1, 2);
	EXPECT_TRUE(vectors_close(scaled.affine_inverse().xform(scaled.xform(p)), p, 1e-5f));
	// Transposing a scaled basis applies the scale a second time instead of dividing it out, so
	// the point does not come back.
	EXPECT_FALSE(vectors_close(scaled.inverse().xform(scaled.xform(p)), p, 1e-2f));
	// A singular basis is not refused.
	const Transform3D singular(Basis(1, 2, 3, 2, 4, 6, 0, 0, 1), Vector3(1, 1, 1));
	// The second row is twice the first, so the determinant is 0 and dividing by it gives
	// infinities or NaN. A caller that may meet such a basis has to check the result with
	// is_finite.
	EXPECT_FALSE(singular.affine_inverse().is_finite());
}

TEST(Transform3D, RotationInParentAndLocalSpace) {
	const Transform3D t(Basis(), Vector3(1, 0, 0));
	const float quarter = float(Math::PI / 2);
	const Transform3D parent = t.rotated(Vector3(0, 1, 0), quarter);
	// A positive quarter turn about y carries +x to -z, so the origin (1, 0, 0) swings to (0, 0,
	// -1). The local rotation below turns only the basis.
	EXPECT_TRUE(vectors_close(parent.origin, Vector3(0, 0, -1), 1e-6f));
	EXPECT_TRUE(bases_close(parent.basis, Basis(Vector3(0, 1, 0), quarter)));
	const Transform3D local = t.rotated_local(Vector3(0, 1, 0), quarter);
	EXPECT_EQ(local.origin, Vector3(1, 0, 0));
	EXPECT_TRUE(bases_close(local.basis, Basis(Vector3(0, 1, 0), quarter)));
	Transform3D in_place = t;
	in_place.rotate(Vector3(0, 1, 0), quarter);
	EXPECT_EQ(in_place, parent);

	// With a non-trivial basis the two differ by the side of the product.
	const Transform3D b(Basis::from_euler(Vector3(0.2f, 0.4f, 0.6f)), Vector3(1, 2, 3));
	const Basis r(Vector3(1, 0, 0), 0.5f);
	// The parent-space rotation goes on the left of the basis and the local one on the right.
	// Matrix products do not commute, so the two results differ once the basis is not the
	// identity.
	EXPECT_EQ(b.rotated(Vector3(1, 0, 0), 0.5f).basis, r * b.basis);
	EXPECT_EQ(b.rotated_local(Vector3(1, 0, 0), 0.5f).basis, b.basis * r);
}

TEST(Transform3D, ScalingAndTranslationInParentAndLocalSpace) {
	const Transform3D t(Basis::from_euler(Vector3(0.2f, 0.4f, 0.6f)), Vector3(1, 2, 3));
	const Transform3D s = t.scaled(Vector3(2, 2, 2));
	EXPECT_EQ(s.origin, Vector3(2, 4, 6));
	EXPECT_EQ(s.basis, t.basis.scaled(Vector3(2, 2, 2)));
	// The origin is not scaled, because it is expressed in parent space and local scaling changes
	// only the axes.
	const Transform3D sl = t.scaled_local(Vector3(2, 3, 4));
	EXPECT_EQ(sl.origin, t.origin);
	EXPECT_EQ(sl.basis, t.basis.scaled_local(Vector3(2, 3, 4)));
	Transform3D in_place = t;
	in_place.scale(Vector3(2, 2, 2));
	EXPECT_EQ(in_place, s);

	EXPECT_EQ(t.translated(Vector3(1, 1, 1)).origin, Vector3(2, 3, 4));
	// A local offset passes through the basis first, so one unit along x moves the origin by
	// column 0.
	EXPECT_EQ(t.translated_local(Vector3(1, 0, 0)).origin, t.origin + t.basis.get_column(0));
	// The copy still holds the scaled transform, so it is reset before the next in-place edit.
	in_place = t;
	in_place.translate_local(1, 0, 0);
	EXPECT_EQ(in_place.origin, t.origin + t.basis.get_column(0));
	EXPECT_EQ(in_place.basis, t.basis);
}

TEST(Transform3D, InterpolationRecomposesRotationScaleAndOrigin) {
	const Quaternion qa(Vector3(0, 1, 0), 0.2f);
	const Quaternion qb(Vector3(1, 0, 0), 1.3f);
	Transform3D a;
	a.basis.set_rotation_and_scale(qa, Vector3(1, 2, 3));
	a.origin = Vector3(1, 2, 3);
	Transform3D b;
	b.basis.set_rotation_and_scale(qb, Vector3(3, 2, 1));
	b.origin = Vector3(-1, 0, 5);

	// At weight 0.25 the scale goes from (1, 2, 3) a quarter of the way to (3, 2, 1), giving (1.5,
	// 2, 2.5), and the origin reaches (0.5, 1.5, 3.5). The rotation follows the spherical path,
	// which Eigen's slerp supplies independently.
	const Transform3D mid = a.interpolate_with(b, 0.25f);
	// Eigen's constructor takes w first, while Quaternion takes it last. Mixing up the two orders
	// would still build a quaternion, but of another rotation.
	const Eigen::Quaternionf eq = Eigen::Quaternionf(qa.w, qa.x, qa.y, qa.z).slerp(0.25f, Eigen::Quaternionf(qb.w, qb.x, qb.y, qb.z));
	Basis expected;
	expected.set_rotation_and_scale(Quaternion(eq.x(), eq.y(), eq.z(), eq.w()), Vector3(1.5f, 2, 2.5f));
	EXPECT_TRUE(bases_close(mid.basis, expected, 2e-5f));
	EXPECT_TRUE(vectors_close(mid.origin, Vector3(0.5f, 1.5f, 3.5f), 1e-6f));

	// Even at the end weights the basis is split into rotation and scale and rebuilt, so it
	// matches only within a tolerance. The origin is blended directly and is exact at weight 1.
	EXPECT_TRUE(bases_close(a.interpolate_with(b, 0).basis, a.basis, 2e-5f));
	EXPECT_TRUE(bases_close(a.interpolate_with(b, 1).basis, b.basis, 2e-5f));
	EXPECT_EQ(a.interpolate_with(b, 1).origin, b.origin);

	// Shear is lost: weight 0 gives the rotation and scale recomposed.
	const Transform3D sheared(Basis(1, 0.5f, 0, 0, 1, 0, 0, 0, 1), Vector3());
	const Transform3D start = sheared.interpolate_with(Transform3D(), 0);
	EXPECT_FALSE(bases_close(start.basis, sheared.basis, 1e-2f));
	EXPECT_TRUE(start.basis.is_orthogonal());

	// Two mirrored transforms stay mirrored.
	const Transform3D m1(Basis::from_scale(Vector3(-1, -1, -1)), Vector3());
	// Negating all three axes gives determinants of -1 and -8. A quaternion can hold only a proper
	// rotation, so the mirroring has to travel in the sign of the scale.
	const Transform3D m2(Basis(Vector3(0, 0, 1), 0.5f) * Basis::from_scale(Vector3(-2, -2, -2)), Vector3());
	EXPECT_LT(m1.interpolate_with(m2, 0.5f).basis.determinant(), 0.0f);
}

TEST(Transform3D, LookingAt) {
	const Transform3D t(Basis(), Vector3(1, 1, 1));
	const Transform3D back = t.looking_at(Vector3(1, 1, -4));
	EXPECT_EQ(back.origin, t.origin);
	// By default the negative z axis faces the target. The target is 5 units away along -z, so
	// column 2 stays at +z.
	EXPECT_TRUE(vectors_close(-back.basis.get_column(2), Vector3(0, 0, -1)));
	// The last argument makes the positive z axis face the target instead, here along +x from (1,
	// 1, 1) to (4, 1, 1).
	const Transform3D front = t.looking_at(Vector3(4, 1, 1), Vector3(0, 1, 0), true);
	EXPECT_TRUE(vectors_close(front.basis.get_column(2), Vector3(1, 0, 0)));

	Transform3D eye;
	// The arguments are the eye position and then the target. Looking from (0, 0, 5) to the centre
	// is already the -z direction, so the basis stays the identity while the origin moves.
	eye.set_look_at(Vector3(0, 0, 5), Vector3(0, 0, 0));
	EXPECT_EQ(eye.origin, Vector3(0, 0, 5));
	EXPECT_TRUE(bases_close(eye.basis, Basis()));
}

TEST(Transform3D, OrthonormalisationKeepsTheOrigin) {
	const Transform3D t(Basis(1, 0.3f, 0, 0, 2, 0, 0.1f, 0, 3), Vector3(4, 5, 6));
	const Transform3D o = t.orthonormalized();
	EXPECT_TRUE(o.basis.is_orthonormal());
	EXPECT_EQ(o.origin, t.origin);
	Transform3D g = t;
	g.orthogonalize();
	// Unlike orthonormalized, this makes the axes perpendicular but gives them back their scale,
	// so their lengths must equal the scale measured before the edit.
	EXPECT_TRUE(vectors_close(g.basis.get_column_lengths(), t.basis.get_scale(), 1e-5f));
	EXPECT_EQ(g.origin, t.origin);
}

TEST(Transform3D, EqualityFamilies) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Transform3D n(Basis(), Vector3(nan, 0, 0));
	// Only the origin holds a NaN here, so these checks fail if a comparison looks at the basis
	// alone.
	EXPECT_FALSE(n == n);
	EXPECT_TRUE(n.is_same(n));
	EXPECT_FALSE(n.is_finite());
	EXPECT_TRUE(Transform3D().is_finite());
	EXPECT_TRUE(Transform3D().is_equal_approx(Transform3D(Basis(), Vector3(0.000009f, 0, 0))));
	// The limit of 0.00001 is exclusive, so a difference of exactly that size already counts as
	// unequal.
	EXPECT_FALSE(Transform3D().is_equal_approx(Transform3D(Basis(), Vector3(0.00001f, 0, 0))));
	EXPECT_NE(Transform3D(), Transform3D(Basis(), Vector3(1, 0, 0)));
}

TEST(Transform3D, TextForm) {
	EXPECT_EQ(text(String(Transform3D())), "[X: (1.0, 0.0, 0.0), Y: (0.0, 1.0, 0.0), Z: (0.0, 0.0, 1.0), O: (0.0, 0.0, 0.0)]");
	EXPECT_EQ(text(String(Transform3D(Basis::from_scale(Vector3(2, 3, 4)), Vector3(0.5f, -1, 7)))), "[X: (2.0, 0.0, 0.0), Y: (0.0, 3.0, 0.0), Z: (0.0, 0.0, 4.0), O: (0.5, -1.0, 7.0)]");
}
