// Tests of Transform2D: construction, product and inverses, the decomposition into rotation,
// scale and skew, interpolation along the shorter arc, look-at, the parent- and local-space
// edits, the conformal test and the equality families.

#include "core/math/math_funcs.h"
#include "core/math/transform_2d.h"

#include "tests/core/math/transform_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace transform_test;

namespace {

const float PI_F = float(Math::PI);

Transform2D random_transform(Random &p_random) {
	// The y scale is negative, so these transforms are mirrored. Keeping both scales at least 0.5
	// from zero and the skew within 0.5 holds the determinant away from zero, which the inverse
	// tolerances rely on. C++ leaves the order of the argument calls open, so no test may depend
	// on which draw lands in which component.
	return Transform2D(p_random.real(-3, 3), Vector2(p_random.real(0.5f, 3), p_random.real(-3, -0.5f)), p_random.real(-0.5f, 0.5f), Vector2(p_random.real(-10, 10), p_random.real(-10, 10)));
}

} // namespace

TEST(Transform2D, Construction) {
	const Transform2D identity;
	EXPECT_EQ(identity, Transform2D(1, 0, 0, 1, 0, 0));
	EXPECT_EQ(identity.get_origin(), Vector2());

	const Transform2D quarter(PI_F / 2, Vector2(0, 0));
	EXPECT_TRUE(vectors_close(quarter.xform(Vector2(1, 0)), Vector2(0, 1), 1e-6f));

	const Transform2D t(0.3f, Vector2(2, 3), 0.4f, Vector2(5, 6));
	// The x axis is turned by the rotation alone and the y axis by rotation plus skew, each
	// stretched by its own scale. Skew 0 leaves them perpendicular.
	EXPECT_EQ(t.columns[0], Vector2(std::cos(0.3f) * 2, std::sin(0.3f) * 2));
	EXPECT_EQ(t.columns[1], Vector2(-std::sin(0.3f + 0.4f) * 3, std::cos(0.3f + 0.4f) * 3));
	EXPECT_EQ(t.columns[2], Vector2(5, 6));
	EXPECT_NEAR(t.get_rotation(), 0.3f, 1e-6f);
	EXPECT_NEAR(t.get_skew(), 0.4f, 1e-5f);
	EXPECT_TRUE(vectors_close(t.get_scale(), Vector2(2, 3), 1e-6f));
	// The determinant is the product of both scales and the cosine of the skew: 2 * 3 * cos(0.4),
	// about 5.53.
	EXPECT_NEAR(t.determinant(), 6 * std::cos(0.4f), 1e-5f);
}

TEST(Transform2D, ProductAppliesTheRightOperandFirst) {
	Random random(31);
	for (int n = 0; n < 200; n++) {
		const Transform2D a = random_transform(random);
		const Transform2D b = random_transform(random);
		const Vector2 p(random.real(-5, 5), random.real(-5, 5));
		EXPECT_TRUE(vectors_close((a * b).xform(p), a.xform(b.xform(p)), 1e-5f));
		Transform2D c = a;
		c *= b;
		// The in-place form must match exactly, while composing against chaining, checked above,
		// rounds differently and needs a tolerance.
		EXPECT_EQ(c, a * b);
		EXPECT_TRUE(vectors_close(a.affine_inverse().xform(a.xform(p)), p, 1e-4f));
		EXPECT_TRUE(vectors_close((a * a.affine_inverse()).xform(p), p, 1e-4f));
		Transform2D d = a;
		d.affine_invert();
		EXPECT_EQ(d, a.affine_inverse());

		// Built from rotation and origin only, so its axes are perpendicular unit vectors. That is
		// what inverse, xform_inv and basis_xform_inv require, because they use the transposed
		// axes instead of dividing by the determinant.
		const Transform2D rigid(random.real(-3, 3), Vector2(random.real(-10, 10), random.real(-10, 10)));
		EXPECT_TRUE(vectors_close(rigid.inverse().xform(rigid.xform(p)), p, 1e-5f));
		EXPECT_TRUE(vectors_close(rigid.xform_inv(rigid.xform(p)), p, 1e-5f));
		EXPECT_TRUE(vectors_close(rigid.basis_xform_inv(rigid.basis_xform(p)), p, 1e-5f));
	}
}

TEST(Transform2D, InversesOfAScaledTransform) {
	// This maps (1, -3) to (4, -8). The affine inverse undoes it, but the orthonormal one
	// multiplies by the axis lengths again: after removing the origin, (2, -12) becomes (4, -48).
	const Transform2D t(Vector2(2, 0), Vector2(0, 4), Vector2(2, 4));
	for (const Vector2 &p : { Vector2(0, 0), Vector2(1, -3), Vector2(7.5f, 2) }) {
		EXPECT_TRUE(vectors_close(t.affine_inverse().xform(t.xform(p)), p, 1e-6f));
	}
	// The orthonormal inverse assumes unit axes.
	EXPECT_FALSE(vectors_close(t.inverse().xform(t.xform(Vector2(1, -3))), Vector2(1, -3), 1e-2f));
	Transform2D i = t;
	i.invert();
	EXPECT_EQ(i, t.inverse());
	// A singular transform gives non-finite values without a report.
	EXPECT_FALSE(Transform2D(1, 2, 2, 4, 0, 0).affine_inverse().is_finite());
}

TEST(Transform2D, ScaleCarriesTheSignOfTheDeterminant) {
	const Transform2D t(Vector2(2, 0), Vector2(0, -3), Vector2());
	// The length of the y axis is 3, and the negative determinant, -6, puts the sign on the y
	// scale. The x scale stays positive, so a mirror in x reads back as a rotation with a negative
	// y scale.
	EXPECT_EQ(t.get_scale(), Vector2(2, -3));
	EXPECT_EQ(t.get_skew(), 0.0f);

	Transform2D s = Transform2D(0.5f, Vector2(1, 2));
	s.set_scale(Vector2(3, 4));
	EXPECT_TRUE(vectors_close(s.get_scale(), Vector2(3, 4), 1e-6f));
	EXPECT_NEAR(s.get_rotation(), 0.5f, 1e-6f);

	// A zero axis cannot be renormalised.
	Transform2D z;
	z.set_scale(Vector2(0, 0));
	z.set_scale(Vector2(1, 1));
	EXPECT_EQ(z.columns[0], Vector2());
	EXPECT_EQ(z.columns[1], Vector2());
}

TEST(Transform2D, SetRotationAndSkewKeepTheRest) {
	Transform2D t(0.3f, Vector2(2, 3), 0.4f, Vector2(5, 6));
	t.set_rotation(-1.0f);
	EXPECT_NEAR(t.get_rotation(), -1.0f, 1e-6f);
	EXPECT_TRUE(vectors_close(t.get_scale(), Vector2(2, 3), 1e-5f));
	// The skew of 0.4 is not kept: setting the rotation makes the axes perpendicular again. Only
	// scale and origin survive, so a caller that needs the skew must set it afterwards.
	EXPECT_NEAR(t.get_skew(), 0.0f, 1e-5f);
	EXPECT_EQ(t.get_origin(), Vector2(5, 6));

	// Only the y axis turns here. The rotation is read from the x axis, so it stays at -1.
	t.set_skew(0.25f);
	EXPECT_NEAR(t.get_skew(), 0.25f, 1e-5f);
	EXPECT_NEAR(t.get_rotation(), -1.0f, 1e-6f);
	EXPECT_TRUE(vectors_close(t.get_scale(), Vector2(2, 3), 1e-5f));

	// Mirrored: the skew is measured against the flipped axis.
	Transform2D m(0.3f, Vector2(2, -3), 0.2f, Vector2());
	EXPECT_NEAR(m.get_skew(), 0.2f, 1e-5f);
	m.set_skew(-0.1f);
	EXPECT_NEAR(m.get_skew(), -0.1f, 1e-5f);
	EXPECT_LT(m.determinant(), 0.0f);
}

TEST(Transform2D, InterpolationTakesTheShorterArc) {
	const Transform2D identity;
	EXPECT_NEAR(identity.interpolate_with(Transform2D(3, Vector2()), 0.5f).get_rotation(), 1.5f, 1e-5f);
	EXPECT_NEAR(identity.interpolate_with(Transform2D(-3, Vector2()), 0.5f).get_rotation(), -1.5f, 1e-5f);
	// From 3 to -3 the short way passes through pi, not 0.
	const float through = Transform2D(3, Vector2()).interpolate_with(Transform2D(-3, Vector2()), 0.5f).get_rotation();
	// The short gap is 2 * pi - 6, about 0.283, and half of it added to 3 lands on pi. Rounding
	// may return either pi or -pi, hence the absolute value.
	EXPECT_NEAR(std::fabs(through), PI_F, 1e-5f);

	const Transform2D a(0.2f, Vector2(1, 2), 0.1f, Vector2(0, 0));
	const Transform2D b(0.8f, Vector2(3, 4), 0.3f, Vector2(4, -8));
	// Rotation, skew, scale and origin are each blended on their own and then recomposed.
	// Averaging the columns directly would shorten the axes whenever the rotations differ.
	const Transform2D mid = a.interpolate_with(b, 0.5f);
	EXPECT_NEAR(mid.get_rotation(), 0.5f, 1e-5f);
	EXPECT_NEAR(mid.get_skew(), 0.2f, 1e-5f);
	EXPECT_TRUE(vectors_close(mid.get_scale(), Vector2(2, 3), 1e-5f));
	EXPECT_EQ(mid.get_origin(), Vector2(2, -4));

	// Mirrored to unmirrored passes through a zero y scale.
	const Transform2D mirrored(Vector2(1, 0), Vector2(0, -1), Vector2());
	// The y scale runs from -1 to 1, so halfway the transform is flat and cannot be inverted.
	EXPECT_NEAR(mirrored.interpolate_with(identity, 0.5f).get_scale().y, 0.0f, 1e-6f);
}

TEST(Transform2D, LookingAtGivesUnitScaleTowardsTheTarget) {
	const Transform2D t(0.4f, Vector2(2, 3), 0.0f, Vector2(1, 1));
	// The target lies (3, 4) from the origin, so the x axis becomes (0.6, 0.8). The old scale of
	// (2, 3) is dropped, not carried over.
	const Transform2D look = t.looking_at(Vector2(4, 5));
	EXPECT_EQ(look.get_origin(), Vector2(1, 1));
	EXPECT_TRUE(vectors_close(look.get_scale(), Vector2(1, 1), 1e-5f));
	EXPECT_NEAR(look.get_skew(), 0.0f, 1e-5f);
	EXPECT_TRUE(vectors_close(look.columns[0], Vector2(3, 4).normalized(), 1e-5f));
}

TEST(Transform2D, ParentAndLocalEdits) {
	const Transform2D t(0.5f, Vector2(2, 3), 0.0f, Vector2(1, 0));
	const float quarter = PI_F / 2;

	// Rotation in parent space turns the origin too.
	EXPECT_TRUE(vectors_close(t.rotated(quarter).get_origin(), Vector2(0, 1), 1e-6f));
	// A parent-space edit multiplies on the left and so acts on the origin too. A local edit
	// multiplies on the right, and since that factor has no origin of its own, the position stays.
	EXPECT_EQ(t.rotated(quarter), Transform2D(quarter, Vector2()) * t);
	EXPECT_EQ(t.rotated_local(quarter), t * Transform2D(quarter, Vector2()));
	EXPECT_EQ(t.rotated_local(quarter).get_origin(), t.get_origin());
	Transform2D r = t;
	r.rotate(quarter);
	EXPECT_EQ(r, t.rotated(quarter));

	// Parent-space scaling multiplies the components: the x of both columns and of the origin by
	// 2, the y by 3. This can skew a rotated basis. scale_basis does the same but spares the
	// origin, while scaled_local stretches each column as a whole and keeps its direction.
	const Transform2D s = t.scaled(Vector2(2, 3));
	EXPECT_EQ(s.columns[0], t.columns[0] * Vector2(2, 3));
	EXPECT_EQ(s.columns[1], t.columns[1] * Vector2(2, 3));
	EXPECT_EQ(s.get_origin(), Vector2(2, 0));
	Transform2D sb = t;
	sb.scale_basis(Vector2(2, 3));
	EXPECT_EQ(sb.columns[0], s.columns[0]);
	EXPECT_EQ(sb.get_origin(), t.get_origin());
	const Transform2D sl = t.scaled_local(Vector2(2, 3));
	EXPECT_EQ(sl.columns[0], t.columns[0] * 2.0f);
	EXPECT_EQ(sl.columns[1], t.columns[1] * 3.0f);
	EXPECT_EQ(sl.get_origin(), t.get_origin());

	EXPECT_EQ(t.translated(Vector2(1, 2)).get_origin(), Vector2(2, 2));
	// A local step of 1 follows the x axis and covers its length, here 2 parent units. The plain
	// translation adds its offset unrotated and unscaled.
	EXPECT_EQ(t.translated_local(Vector2(1, 0)).get_origin(), t.get_origin() + t.columns[0]);
	Transform2D tl = t;
	tl.translate_local(0, 1);
	EXPECT_EQ(tl.get_origin(), t.get_origin() + t.columns[1]);
	EXPECT_EQ(t.untranslated().get_origin(), Vector2());
	EXPECT_EQ(t.untranslated().columns[0], t.columns[0]);
}

TEST(Transform2D, OrthonormalisationAndConformalTest) {
	const Transform2D t(Vector2(2, 0.5f), Vector2(1, 3), Vector2(4, 5));
	// The x axis keeps its direction and is only normalised; the y axis gives way to become
	// perpendicular to it. Taking them in the other order would give a different basis.
	const Transform2D o = t.orthonormalized();
	EXPECT_NEAR(o.columns[0].length(), 1.0f, 1e-6f);
	EXPECT_NEAR(o.columns[1].length(), 1.0f, 1e-6f);
	EXPECT_NEAR(o.columns[0].dot(o.columns[1]), 0.0f, 1e-6f);
	EXPECT_TRUE(vectors_close(o.columns[0], t.columns[0].normalized()));
	EXPECT_EQ(o.get_origin(), t.get_origin());

	EXPECT_TRUE(Transform2D(0.7f, Vector2(2, 2), 0, Vector2(3, 3)).is_conformal());
	// Conformal means perpendicular axes of equal length, whatever the sign of the determinant,
	// which is -4 here. The next two cases each break one condition: unequal scales, then skew.
	EXPECT_TRUE(Transform2D(Vector2(0, 2), Vector2(2, 0), Vector2()).is_conformal()); // Flipped.
	EXPECT_FALSE(Transform2D(0.7f, Vector2(2, 3), 0, Vector2()).is_conformal());
	EXPECT_FALSE(Transform2D(0.7f, Vector2(2, 2), 0.3f, Vector2()).is_conformal());
}

TEST(Transform2D, EqualityFamilies) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Transform2D n(Vector2(nan, 0), Vector2(0, 1), Vector2());
	// NaN is unequal to itself, so even an object compared with itself fails here. is_same counts
	// two NaN values as equal, which suits change detection.
	EXPECT_FALSE(n == n);
	EXPECT_TRUE(n.is_same(n));
	EXPECT_FALSE(n.is_finite());
	EXPECT_TRUE(Transform2D().is_finite());
	EXPECT_TRUE(Transform2D().is_equal_approx(Transform2D(1.000009f, 0, 0, 1, 0, 0)));
	// The tolerance around these values is 0.00001 and exclusive: a difference of 0.000009 passes,
	// one of 0.00001 does not.
	EXPECT_FALSE(Transform2D().is_equal_approx(Transform2D(1, 0, 0, 1, 0.00001f, 0)));
	EXPECT_TRUE(Transform2D(-0.0f, 0, 0, 1, 0, 0) == Transform2D(0.0f, 0, 0, 1, 0, 0));
}

TEST(Transform2D, TextForm) {
	EXPECT_EQ(text(String(Transform2D())), "[X: (1.0, 0.0), Y: (0.0, 1.0), O: (0.0, 0.0)]");
	// The constructor takes the x axis, the y axis and the origin in that order, and the text
	// prints the columns in the same order.
	EXPECT_EQ(text(String(Transform2D(2, 0.5f, -1, 3, 4, -5.25f))), "[X: (2.0, 0.5), Y: (-1.0, 3.0), O: (4.0, -5.25)]");
}
