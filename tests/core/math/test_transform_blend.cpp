// Tests of the transform blending for physics interpolation: the basis classification, the
// choice between slerp, scaled slerp and the guarded element-wise blend, the 2D handedness
// flip, and the helpers.

#include "core/math/math_funcs.h"
#include "core/math/transform_blend.h"

#include "tests/core/math/transform_test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace transform_test;

// Builds bases and transforms from known axes, angles and scales, blends them, and compares the
// results with hand-worked values or with direct calls to the helpers. In 3D, test_basis sorts a
// basis into a blend method and hands out its rotation as a quaternion, and blend_transform_3d
// picks its path from those classes. In 2D the choice depends on whether both inputs have the same
// handedness. Exact comparisons pin which path ran, while tolerances absorb rounding from
// trigonometry and normalising. Each test sets up its own inputs, so their order does not matter.
TEST(TransformBlend, ClassifiesBases) {
	Quaternion q;
	const Basis rotation = Basis::from_euler(Vector3(0.3f, -0.2f, 1.1f));
	EXPECT_EQ(TransformBlend::test_basis(rotation, q), TransformBlend::BLEND_SLERP);
	EXPECT_EQ(q, rotation.get_quaternion());

	// The scale goes on the right so that it stretches the columns by 2, 3 and 0.5 and leaves them
	// perpendicular. On the left it would shear the basis, which selects the lerp.
	const Basis scaled = rotation * Basis::from_scale(Vector3(2, 3, 0.5f));
	EXPECT_EQ(TransformBlend::test_basis(scaled, q), TransformBlend::BLEND_SCALED_SLERP);
	// The quaternion has to describe the rotation alone, with the scale divided out. That division
	// rounds, hence a tolerance here and an exact match above.
	EXPECT_TRUE(same_rotation(q, rotation.get_quaternion(), 1e-6f));

	// A column shorter than sqrt(1e-5).
	EXPECT_EQ(TransformBlend::test_basis(Basis::from_scale(Vector3(1, 0.003f, 1)), q), TransformBlend::BLEND_LERP);
	// Mirrored: the determinant of the normalised basis is -1.
	EXPECT_EQ(TransformBlend::test_basis(Basis::from_scale(Vector3(1, 1, -1)), q), TransformBlend::BLEND_LERP);
	// Sheared: not orthogonal.
	EXPECT_EQ(TransformBlend::test_basis(Basis(1, 0.2f, 0, 0, 1, 0, 0, 0, 1), q), TransformBlend::BLEND_LERP);
	// Small drift within the tolerances still slerps.
	EXPECT_EQ(TransformBlend::test_basis(Basis(1.0004f, 0.001f, 0, 0, 1, 0, 0, 0, 1), q), TransformBlend::BLEND_SLERP);
}

TEST(TransformBlend, OrthogonalityWithinATolerance) {
	EXPECT_TRUE(TransformBlend::basis_is_orthogonal(Basis(), 0.01f));
	// 1.004 squared is about 1.008 and the off-diagonal product about 0.005, both within 0.01 of
	// the identity.
	EXPECT_TRUE(TransformBlend::basis_is_orthogonal(Basis(1.004f, 0.005f, 0, 0, 1, 0, 0, 0, 1), 0.01f));
	EXPECT_FALSE(TransformBlend::basis_is_orthogonal(Basis(1, 0.2f, 0, 0, 1, 0, 0, 0, 1), 0.01f));
	// Perpendicular axes are not enough: the columns must also have unit length, and 2 fails.
	EXPECT_FALSE(TransformBlend::basis_is_orthogonal(Basis::from_scale(Vector3(2, 1, 1)), 0.01f));
}

TEST(TransformBlend, OrthonormalizeWithLengths) {
	Basis b = Basis(Vector3(0, 0, 1), 0.4f) * Basis::from_scale(Vector3(2, 3, 4));
	// Works in place: b keeps only the rotation, and the removed column lengths are the return
	// value.
	const Vector3 lengths = TransformBlend::orthonormalize_with_lengths(b);
	EXPECT_TRUE(vectors_close(lengths, Vector3(2, 3, 4), 1e-6f));
	EXPECT_TRUE(bases_close(b, Basis(Vector3(0, 0, 1), 0.4f), 1e-6f));

	// A zero column cannot be normalised. It must stay zero and report length 0, without spreading
	// NaN or stopping the third column from being normalised.
	Basis degenerate = Basis::from_columns(Vector3(2, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 5));
	EXPECT_EQ(TransformBlend::orthonormalize_with_lengths(degenerate), Vector3(2, 0, 5));
	EXPECT_EQ(degenerate.get_column(1), Vector3());
	EXPECT_EQ(degenerate.get_column(2), Vector3(0, 0, 1));
}

TEST(TransformBlend, EqualRotationsUseTheLerp) {
	const Transform3D t(Basis::from_euler(Vector3(0.5f, 0.1f, -0.3f)), Vector3(1, 2, 3));
	Transform3D result;
	TransformBlend::blend_transform_3d(t, t, result, 0.37f);
	// 1 - |dot| is 0, so the element-wise blend runs and returns the basis exactly.
	EXPECT_EQ(result.basis, t.basis);
	EXPECT_EQ(result.origin, t.origin);
}

TEST(TransformBlend, TwoRotationsSlerp) {
	const Quaternion qa(Vector3(0, 1, 0), 0.2f);
	const Quaternion qb(Vector3(0, 1, 0), 1.4f);
	const Transform3D a(Basis(qa), Vector3(0, 0, 0));
	const Transform3D b(Basis(qb), Vector3(4, 8, -4));
	Transform3D result;
	TransformBlend::blend_transform_3d(a, b, result, 0.25f);
	// Both turns share an axis, so the angles blend linearly: 0.2 + 0.25 * (1.4 - 0.2) = 0.5.
	EXPECT_TRUE(bases_close(result.basis, Basis(Vector3(0, 1, 0), 0.5f), 2e-6f));
	EXPECT_EQ(result.origin, Vector3(1, 2, -1));
	EXPECT_TRUE(bases_close(TransformBlend::basis_slerp_unchecked(a.basis, b.basis, 0.25f), Basis(qa.slerp(qb, 0.25f)), 2e-6f));
}

TEST(TransformBlend, TwoScaledRotationsSlerpAndLerpTheLengths) {
	const Quaternion qa(Vector3(1, 0, 0), 0.2f);
	const Quaternion qb(Vector3(1, 0, 0), 1.0f);
	const Transform3D a(Basis(qa) * Basis::from_scale(Vector3(2, 3, 4)), Vector3());
	const Transform3D b(Basis(qb) * Basis::from_scale(Vector3(4, 3, 2)), Vector3());
	Transform3D result;
	TransformBlend::blend_transform_3d(a, b, result, 0.5f);
	// Halfway, the angle is (0.2 + 1.0) / 2 = 0.6, and the lengths (2, 3, 4) and (4, 3, 2) average
	// to 3 on each axis.
	const Basis expected = Basis(Vector3(1, 0, 0), 0.6f) * Basis::from_scale(Vector3(3, 3, 3));
	EXPECT_TRUE(bases_close(result.basis, expected, 2e-6f));
}

TEST(TransformBlend, TheSecondTestDecidesTheMethod) {
	// prev scaled, curr a pure rotation: the plain slerp runs on the unnormalised prev basis.
	const Basis prev = Basis(Vector3(0, 0, 1), 0.3f) * Basis::from_scale(Vector3(2, 2, 2));
	const Basis curr(Vector3(0, 0, 1), 0.9f);
	Quaternion q;
	// These asserts hold the premise: the two inputs must classify differently, or the comparison
	// at the end would not show which one decides.
	ASSERT_EQ(TransformBlend::test_basis(prev, q), TransformBlend::BLEND_SCALED_SLERP);
	ASSERT_EQ(TransformBlend::test_basis(curr, q), TransformBlend::BLEND_SLERP);
	Transform3D result;
	TransformBlend::blend_transform_3d(Transform3D(prev), Transform3D(curr), result, 0.5f);
	EXPECT_EQ(result.basis, TransformBlend::basis_slerp_unchecked(prev, curr, 0.5f));
}

TEST(TransformBlend, BlendThroughZeroScaleIsGuarded) {
	const Basis r = Basis::from_euler(Vector3(0.2f, 0.7f, -0.4f));
	Transform3D result;
	// Negating a rotation mirrors it, which selects the lerp. At 0.5 every element cancels to 0,
	// and the guard puts 0.0001 on the diagonal so the basis does not collapse.
	TransformBlend::blend_transform_3d(Transform3D(r), Transform3D(r * -1.0f), result, 0.5f);
	EXPECT_EQ(result.basis, Basis::from_scale(Vector3(0.0001f, 0.0001f, 0.0001f)));

	// A short row elsewhere keeps its other elements.
	Basis out;
	// The method is passed in, so nothing is classified. The first row blends 1 and 3 to 2, and
	// only the empty middle row has its diagonal raised.
	TransformBlend::blend_basis(Basis::from_scale(Vector3(1, 0, 1)), Basis::from_scale(Vector3(3, 0, 1)), out, 0.5f, TransformBlend::BLEND_LERP);
	EXPECT_EQ(out, Basis::from_scale(Vector3(2, 0.0001f, 1)));
}

TEST(TransformBlend, ShortColumnsSelectTheLerp) {
	// 0.001 is below the column limit of sqrt(1e-5), about 0.0032.
	const Basis flat = Basis::from_scale(Vector3(1, 0.001f, 1));
	const Basis full;
	Transform3D result;
	TransformBlend::blend_transform_3d(Transform3D(flat), Transform3D(full), result, 0.5f);
	// The blended middle row is about 0.5 long, so the guard leaves it alone and the plain lerp
	// matches exactly.
	EXPECT_EQ(result.basis, flat.lerp(full, 0.5f));
}

TEST(TransformBlend, ResultMayAliasAnInput) {
	const Transform3D a(Basis(Vector3(0, 1, 0), 0.2f), Vector3(0, 0, 0));
	const Transform3D b(Basis(Vector3(0, 1, 0), 1.0f), Vector3(2, 0, 0));
	Transform3D expected;
	TransformBlend::blend_transform_3d(a, b, expected, 0.5f);
	Transform3D aliased = a;
	// The output is also the first input, so writing any part of it before that part of the input
	// has been read for the last time would change the result.
	TransformBlend::blend_transform_3d(aliased, b, aliased, 0.5f);
	EXPECT_EQ(aliased, expected);

	Transform2D a2(0.1f, Vector2(1, 1));
	const Transform2D b2(0.5f, Vector2(3, 3));
	Transform2D expected2;
	// The reference result has to be computed first, because the next call overwrites a2.
	TransformBlend::blend_transform_2d(a2, b2, expected2, 0.5f);
	TransformBlend::blend_transform_2d(a2, b2, a2, 0.5f);
	EXPECT_EQ(a2, expected2);
}

TEST(TransformBlend, Blend2D) {
	// Same handedness: the decomposed interpolation.
	const Transform2D a(0.2f, Vector2(1, 2), 0.1f, Vector2(0, 0));
	const Transform2D b(0.8f, Vector2(3, 4), 0.3f, Vector2(4, -8));
	Transform2D result;
	TransformBlend::blend_transform_2d(a, b, result, 0.5f);
	EXPECT_EQ(result, a.interpolate_with(b, 0.5f));

	// The handedness flips: the axes are taken from curr, only the origin is blended.
	const Transform2D mirrored(Vector2(-1, 0), Vector2(0, 1), Vector2(2, 2));
	const Transform2D identity(Vector2(1, 0), Vector2(0, 1), Vector2(4, 6));
	// The determinants are -1 and 1, so the handedness differs. The origin still blends: 2 + 0.25
	// * 2 = 2.5 and 2 + 0.25 * 4 = 3.
	TransformBlend::blend_transform_2d(mirrored, identity, result, 0.25f);
	EXPECT_EQ(result.columns[0], identity.columns[0]);
	EXPECT_EQ(result.columns[1], identity.columns[1]);
	EXPECT_EQ(result.get_origin(), Vector2(2.5f, 3));

	// A NaN determinant counts as negative.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Transform2D broken(Vector2(nan, 0), Vector2(0, 1), Vector2());
	TransformBlend::blend_transform_2d(broken, identity, result, 0.5f);
	// Against the positive determinant of identity this counts as a flip, so the axes come from
	// curr and the NaN does not reach the result.
	EXPECT_EQ(result.columns[0], identity.columns[0]);
}
