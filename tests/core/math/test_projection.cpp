// Tests of Projection: the camera set-ups against glm (perspective, orthographic, frustum),
// products, inverses, determinants and transforms of vectors against Eigen, the stereo and
// head-mounted eyes, the fixed matrices, the queries, frustum planes and corners, and the
// reports of refused frustums and singular inverses.

#include "core/math/aabb.h"
#include "core/math/math_funcs.h"
#include "core/math/plane.h"
#include "core/math/projection.h"
#include "core/math/rect2.h"
#include "core/math/transform_3d.h"
#include "core/templates/vector.h"

#include "tests/core/math/transform_test_support.h"
#include "tests/error_capture.h"

#include <Eigen/Dense>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace transform_test;

namespace {

::testing::AssertionResult matches(const Projection &p_actual, const glm::mat4 &p_expected, float p_tolerance) {
	// Both types are indexed column first, so the same [c][r] pair names the same element. The
	// first mismatch ends the comparison and its message gives the place and both values.
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 4; r++) {
			if (!close(p_actual.columns[c][r], p_expected[c][r], p_tolerance)) {
				return ::testing::AssertionFailure() << "column " << c << ", row " << r << ": " << p_actual.columns[c][r] << " vs " << p_expected[c][r];
			}
		}
	}
	return ::testing::AssertionSuccess();
}

// Eigen's m(r, c) takes the row first while Projection is indexed column first, so the indices
// swap here. Without the swap the products and inverses below would be compared with transposed
// matrices.
Eigen::Matrix4f to_eigen(const Projection &p_p) {
	Eigen::Matrix4f m;
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 4; r++) {
			m(r, c) = p_p.columns[c][r];
		}
	}
	return m;
}

::testing::AssertionResult matches(const Projection &p_actual, const Eigen::Matrix4f &p_expected, float p_tolerance) {
	// The tolerance grows with the largest expected entry but never drops below p_tolerance
	// itself. With a largest entry of 50 and 1e-5 the allowed error is 5e-4, so small elements
	// left over from cancelling large terms are not held to their own size.
	const float scale = std::max(1.0f, p_expected.cwiseAbs().maxCoeff());
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 4; r++) {
			if (std::fabs(p_actual.columns[c][r] - p_expected(r, c)) > p_tolerance * scale) {
				return ::testing::AssertionFailure() << "column " << c << ", row " << r << ": " << p_actual.columns[c][r] << " vs " << p_expected(r, c);
			}
		}
	}
	return ::testing::AssertionSuccess();
}

// Fills all 16 elements freely, so the results are general matrices and not just cameras or rigid
// moves. It draws again while the determinant is within 0.2 of zero, which keeps singular input
// away from the inverse checks.
Projection random_projection(Random &p_random) {
	Projection p;
	do {
		for (int c = 0; c < 4; c++) {
			p.columns[c] = Vector4(p_random.real(-2, 2), p_random.real(-2, 2), p_random.real(-2, 2), p_random.real(-2, 2));
		}
	} while (std::fabs(p.determinant()) < 0.2f);
	return p;
}

} // namespace

TEST(Projection, PerspectiveMatchesGlm) {
	// Columns are the vertical angle in degrees, the aspect as width over height, near and far.
	// glm wants radians, hence the conversion in the loop.
	const float cases[][4] = {
		{ 75, 16.0f / 9.0f, 0.05f, 4000 },
		{ 90, 1, 0.1f, 100 },
		{ 30, 0.5f, 1, 2 },
		{ 120, 2.35f, 0.01f, 50 },
	};
	for (const auto &c : cases) {
		const Projection p = Projection::create_perspective(c[0], c[1], c[2], c[3]);
		EXPECT_TRUE(matches(p, glm::perspective(glm::radians(c[0]), c[1], c[2], c[3]), 2e-6f)) << c[0];
		EXPECT_FALSE(p.is_orthogonal());
		EXPECT_NEAR(p.get_aspect(), c[1], 1e-5f);
	}
	// z near and far read back; far only to a few digits, as its difference from near cancels in
	// single precision at this ratio.
	const Projection p = Projection::create_perspective(75, 1.5f, 0.05f, 4000);
	EXPECT_TRUE(close(p.get_z_near(), 0.05f, 1e-4f)) << p.get_z_near();
	// The depth scale here is about 1.000025 in size and far depends on the excess over 1. Floats
	// just above 1 lie about 1.2e-7 apart, near 0.5 percent of that excess, so the check allows 20
	// units.
	EXPECT_NEAR(p.get_z_far(), 4000, 4000 * 0.005f);
}

TEST(Projection, PerspectiveWithAHorizontalAngle) {
	// The final true makes 90 the horizontal angle. get_fov() reports the horizontal angle too, so
	// it reads back unchanged.
	const Projection p = Projection::create_perspective(90, 2, 0.1f, 10, true);
	EXPECT_NEAR(p.get_fov(), 90, 1e-4f);
	// get_fovy() takes the horizontal angle and height over width, the inverse of the aspect: 2 *
	// atan(tan(45°) * 0.5) is about 53.13 degrees. That angle given to glm as the vertical one
	// must yield the same matrix.
	const float fovy = Projection::get_fovy(90, 0.5f);
	EXPECT_NEAR(fovy, 2 * std::atan(0.5) * 180 / Math::PI, 1e-4f);
	EXPECT_TRUE(matches(p, glm::perspective(glm::radians(fovy), 2.0f, 0.1f, 10.0f), 2e-6f));
	// Without the flag 60 is the vertical angle, so get_fov() returns the wider horizontal one: 2
	// * atan(1.5 * tan(30°)), about 81.8 degrees.
	EXPECT_NEAR(Projection::create_perspective(60, 1.5f, 0.1f, 10).get_fov(), 2 * std::atan(1.5 * std::tan(Math::PI / 6)) * 180 / Math::PI, 1e-4f);
}

// An empty depth range, a zero angle and a zero aspect would each lead to a division by zero.
// These cases return the identity silently, unlike the refused frustums, which report an error.
TEST(Projection, DegeneratePerspectiveLeavesTheIdentity) {
	ErrorCapture capture;
	EXPECT_EQ(Projection::create_perspective(60, 1, 5, 5), Projection());
	EXPECT_EQ(Projection::create_perspective(0, 1, 1, 5), Projection());
	EXPECT_EQ(Projection::create_perspective(60, 0, 1, 5), Projection());
	EXPECT_TRUE(capture.errors.empty());
}

TEST(Projection, FrustumAndOrthogonalMatchGlm) {
	// Columns are left, right, bottom, top, near and far. The last two rows are off centre, the
	// third wholly to one side of the view axis, so the terms that vanish for a symmetric view are
	// tested too.
	const float cases[][6] = {
		{ -1, 1, -1, 1, 0.1f, 100 },
		{ -0.3f, 0.7f, -0.2f, 0.4f, 0.5f, 20 },
		{ 2, 5, -7, -1, 1, 3 },
	};
	for (const auto &c : cases) {
		EXPECT_TRUE(matches(Projection::create_frustum(c[0], c[1], c[2], c[3], c[4], c[5]), glm::frustum(c[0], c[1], c[2], c[3], c[4], c[5]), 2e-6f));
		const Projection o = Projection::create_orthogonal(c[0], c[1], c[2], c[3], c[4], c[5]);
		EXPECT_TRUE(matches(o, glm::ortho(c[0], c[1], c[2], c[3], c[4], c[5]), 2e-6f));
		EXPECT_TRUE(o.is_orthogonal());
	}

	// The size forms: size is the height, times the aspect unless flip_fov makes it the width.
	EXPECT_TRUE(matches(Projection::create_orthogonal_aspect(4, 2, 1, 10), glm::ortho(-4.0f, 4.0f, -2.0f, 2.0f, 1.0f, 10.0f), 1e-6f));
	// With the flag, 4 is the width and the height is 4 / 2 = 2, giving half sizes of 2 and 1.
	EXPECT_TRUE(matches(Projection::create_orthogonal_aspect(4, 2, 1, 10, true), glm::ortho(-2.0f, 2.0f, -1.0f, 1.0f, 1.0f, 10.0f), 1e-6f));
	// Height 1 and aspect 2 give a width of 2. The offset then moves the window: x runs from -1 +
	// 0.25 to 1 + 0.25, and y from -0.5 - 0.5 to 0.5 - 0.5.
	EXPECT_TRUE(matches(Projection::create_frustum_aspect(1, 2, Vector2(0.25f, -0.5f), 1, 10), glm::frustum(-0.75f, 1.25f, -1.0f, 0.0f, 1.0f, 10.0f), 1e-6f));
	EXPECT_TRUE(matches(Projection::create_frustum_aspect(1, 2, Vector2(), 1, 10, true), glm::frustum(-0.5f, 0.5f, -0.25f, 0.25f, 1.0f, 10.0f), 1e-6f));
}

TEST(Projection, RefusedFrustumsReportAndLeaveTheMatrix) {
	ErrorCapture capture;
	// Each of the three calls breaks one condition, so the reports arrive one per call and in this
	// order. Equal bounds are refused as well as reversed ones.
	EXPECT_EQ(Projection::create_frustum(1, 1, -1, 1, 1, 10), Projection());
	EXPECT_EQ(Projection::create_frustum(-1, 1, 1, -1, 1, 10), Projection());
	EXPECT_EQ(Projection::create_frustum(-1, 1, -1, 1, 10, 10), Projection());
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_right <= p_left\" is true.");
	EXPECT_EQ(capture.errors[1].error, "Condition \"p_top <= p_bottom\" is true.");
	EXPECT_EQ(capture.errors[2].error, "Condition \"p_far <= p_near\" is true.");
	// The reports name set_frustum, not the static create_frustum called here, because the check
	// sits in the member that does the work.
	for (const CapturedError &e : capture.errors) {
		EXPECT_EQ(e.function, "Projection::set_frustum");
	}
}

TEST(Projection, ProductInverseDeterminantAndVectorsMatchEigen) {
	Random random(41);
	for (int n = 0; n < 300; n++) {
		const Projection a = random_projection(random);
		const Projection b = random_projection(random);
		const Eigen::Matrix4f ea = to_eigen(a);
		EXPECT_TRUE(matches(a * b, ea * to_eigen(b), 1e-5f));
		EXPECT_TRUE(close(a.determinant(), ea.determinant(), 1e-4f)) << a.determinant() << " vs " << ea.determinant();
		// Dividing by a determinant that may be as small as 0.2 magnifies rounding, so the inverse
		// gets a wider tolerance than the product.
		EXPECT_TRUE(matches(a.inverse(), ea.inverse(), 1e-3f));
		// Eigen's Identity() returns an expression object, so it is built into a Matrix4f to fit
		// the parameter of the Eigen overload.
		EXPECT_TRUE(matches(a * a.inverse(), Eigen::Matrix4f(Eigen::Matrix4f::Identity()), 1e-3f));

		const Vector4 v(random.real(-3, 3), random.real(-3, 3), random.real(-3, 3), random.real(-3, 3));
		const Eigen::Vector4f ev(v.x, v.y, v.z, v.w);
		const Eigen::Vector4f mv = ea * ev;
		const Eigen::Vector4f mtv = ea.transpose() * ev;
		EXPECT_TRUE(vectors_close(a.xform(v), Vector4(mv.x(), mv.y(), mv.z(), mv.w()), 1e-5f));
		// xform_inv() multiplies by the transpose, not by the inverse. It therefore undoes xform()
		// only when the matrix is orthogonal, which these random ones in general are not.
		EXPECT_TRUE(vectors_close(a.xform_inv(v), Vector4(mtv.x(), mtv.y(), mtv.z(), mtv.w()), 1e-5f));
	}
	// Camera set-ups invert too.
	const Projection p = Projection::create_perspective(70, 1.3f, 0.1f, 100);
	// A perspective matrix has 0 as its last diagonal element, a case the random matrices hardly
	// reach, so the last pivot has to come out of the elimination.
	EXPECT_TRUE(matches(p.inverse(), to_eigen(p).inverse(), 1e-5f));
}

TEST(Projection, SingularInverseReportsAndKeepsTheMatrix) {
	ErrorCapture capture;
	Projection zero;
	zero.set_zero();
	EXPECT_EQ(zero.inverse(), zero);
	ASSERT_EQ(capture.errors.size(), 1u);
	// The expected text is the condition as written in invert(), so renaming its row variables
	// breaks these checks. Here the very first pivot is zero.
	EXPECT_EQ(capture.errors[0].error, "Condition \"0.0 == r0[0]\" is true.");
	EXPECT_EQ(capture.errors[0].function, "Projection::invert");

	// A zero third column: the pivot of column 2 is the one that fails.
	Projection flat;
	flat.columns[2] = Vector4();
	Projection copy = flat;
	copy.invert();
	// A failed invert() must leave the old values in place, not a half-eliminated matrix.
	EXPECT_EQ(copy, flat);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].error, "Condition \"0.0 == r2[2]\" is true.");

	Projection last;
	// The last column now equals the first, so the matrix is singular although no column is zero.
	// The first three pivots are 1 and the failure shows only at the fourth.
	last.columns[3] = Vector4(1, 0, 0, 0);
	last.invert();
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[2].error, "Condition \"0.0 == r3[3]\" is true.");
}

TEST(Projection, StereoEyesMirrorEachOther) {
	// Eye 0 is the centre view: the eye distance 0.065 and the convergence distance 2 have no
	// effect, and the result is the plain perspective.
	const Projection centre = Projection::create_perspective_hmd(80, 1.2f, 0.1f, 100, false, 0, 0.065f, 2);
	EXPECT_TRUE(matches(centre, glm::perspective(glm::radians(80.0f), 1.2f, 0.1f, 100.0f), 1e-5f));

	const Projection left = Projection::create_perspective_hmd(80, 1.2f, 0.1f, 100, false, 1, 0.065f, 2);
	const Projection right = Projection::create_perspective_hmd(80, 1.2f, 0.1f, 100, false, 2, 0.065f, 2);
	EXPECT_NE(left, right);
	// Two elements tell the eyes apart: [2][0] skews the frustum sideways and [3][0] shifts the
	// scene. Both change sign between the eyes, while the x and y scales stay equal.
	EXPECT_NEAR(left.columns[2][0], -right.columns[2][0], 1e-6f);
	EXPECT_NEAR(left.columns[3][0], -right.columns[3][0], 1e-6f);
	EXPECT_GT(left.columns[3][0], 0.0f);
	EXPECT_EQ(left.columns[0][0], right.columns[0][0]);
	EXPECT_EQ(left.columns[1][1], right.columns[1][1]);
}

TEST(Projection, HeadMountedEyes) {
	// Eye 0 is no centre view here, in contrast to create_perspective_hmd(): it leaves the
	// identity.
	EXPECT_EQ(Projection::create_for_hmd(0, 1.1f, 0.065f, 0.14f, 0.04f, 1.5f, 0.1f, 100), Projection());
	const Projection left = Projection::create_for_hmd(1, 1.1f, 0.065f, 0.14f, 0.04f, 1.5f, 0.1f, 100);
	const Projection right = Projection::create_for_hmd(2, 1.1f, 0.065f, 0.14f, 0.04f, 1.5f, 0.1f, 100);
	EXPECT_FALSE(left.is_orthogonal());
	EXPECT_NEAR(left.columns[2][0], -right.columns[2][0], 1e-6f);
	EXPECT_EQ(left.columns[0][0], right.columns[0][0]);
	EXPECT_EQ(left.columns[1][1], right.columns[1][1]);
	EXPECT_EQ(left.columns[2][2], right.columns[2][2]);

	// The frustum of eye 1 from the lens geometry.
	const float f1 = (0.065f * 0.5f) / 0.04f;
	const float f2 = ((0.14f - 0.065f) * 0.5f) / 0.04f;
	// The factor 1.5 widens the view by half, split evenly over both sides. f1 is 0.8125 and f2 is
	// 0.9375, so add is 1.75 * 0.5 / 2 = 0.4375 and the total becomes 2.625, which is 1.75 * 1.5.
	const float add = ((f1 + f2) * (1.5f - 1)) / 2;
	const float f3 = (0.14f / 4) / 0.04f * 1.5f / 1.1f;
	// The f values are extents at distance 1, so multiplying by the near distance 0.1 gives the
	// window on the near plane: x from -0.1375 to 0.125 and y about 0.119 either way.
	EXPECT_TRUE(matches(left, glm::frustum(-(f2 + add) * 0.1f, (f1 + add) * 0.1f, -f3 * 0.1f, f3 * 0.1f, 0.1f, 100.0f), 1e-5f));
}

TEST(Projection, FixedMatrices) {
	const Projection depth = Projection::create_depth_correction(true);
	EXPECT_EQ(depth.columns[1][1], -1.0f);
	// Together with the 0.5 in column 3 this maps depth z to 0.5 - 0.5 * z: -1 becomes 1 and 1
	// becomes 0, a reversed range from 0 to 1.
	EXPECT_EQ(depth.columns[2][2], -0.5f);
	EXPECT_EQ(depth.columns[3][2], 0.5f);
	EXPECT_EQ(depth.columns[0], Vector4(1, 0, 0, 0));
	EXPECT_EQ(depth.columns[3][3], 1.0f);
	Projection plain;
	plain.set_depth_correction(false, false, false);
	EXPECT_EQ(plain, Projection());

	Projection bias;
	bias.set_light_bias();
	// The bias maps -1..1 to 0..1 on x, y and z. Halving and adding 0.5 is exact for these values,
	// so the tolerance can be 0.
	EXPECT_TRUE(vectors_close(bias.xform(Vector4(-1, 1, -1, 1)), Vector4(0, 1, 0, 1), 0));

	const Projection atlas = Projection::create_light_atlas_rect(Rect2(0.25f, 0.5f, 0.5f, 0.25f));
	// The rectangle scales by its size and then adds its position: 1 * 0.5 + 0.25 and 1 * 0.25 +
	// 0.5 both give 0.75. Depth passes through unchanged.
	EXPECT_EQ(atlas.xform(Vector4(1, 1, 0.3f, 1)), Vector4(0.75f, 0.75f, 0.3f, 1));

	const Projection fit = Projection::create_fit_aabb(AABB(Vector3(-1, 2, 3), Vector3(4, 2, 8)));
	// The box's lowest corner goes to -1 on all axes and the opposite one, (-1, 2, 3) + (4, 2, 8)
	// = (3, 4, 11), goes to 1.
	EXPECT_TRUE(vectors_close(fit.xform(Vector4(-1, 2, 3, 1)), Vector4(-1, -1, -1, 1), 1e-6f));
	EXPECT_TRUE(vectors_close(fit.xform(Vector4(3, 4, 11, 1)), Vector4(1, 1, 1, 1), 1e-6f));
}

TEST(Projection, Queries) {
	const Projection p = Projection::create_perspective(90, 2, 1, 100);
	EXPECT_TRUE(vectors_close(p.get_viewport_half_extents(), Vector2(2, 1), 1e-5f));
	EXPECT_TRUE(vectors_close(p.get_far_plane_half_extents(), Vector2(200, 100), 1e-5f));
	// At 90 degrees, aspect 2 and near 1, the near plane is 4 units wide, so 1024 pixels give 256
	// per unit.
	EXPECT_EQ(p.get_pixels_per_meter(1024), 256);
	EXPECT_NEAR(p.get_lod_multiplier(), 4, 1e-5f);

	const Projection o = Projection::create_orthogonal(-3, 3, -1, 1, 0.5f, 10);
	EXPECT_TRUE(vectors_close(o.get_viewport_half_extents(), Vector2(3, 1), 1e-6f));
	EXPECT_NEAR(o.get_z_near(), 0.5f, 1e-6f);
	EXPECT_NEAR(o.get_z_far(), 10, 1e-5f);

	// A degenerate matrix gives 0 pixels rather than an undefined conversion.
	Projection zero;
	zero.set_zero();
	EXPECT_EQ(zero.get_pixels_per_meter(1024), 0);

	// Off-centre frustum: the angle between the side planes.
	const Projection off = Projection::create_frustum(-1, 3, -1, 1, 1, 10);
	// At distance 1 the sides lie 3 to the right and 1 to the left, so the angle is about 71.57 +
	// 45 = 116.57 degrees.
	EXPECT_NEAR(off.get_fov(), (std::atan(3.0) + std::atan(1.0)) * 180 / Math::PI, 1e-4f);
}

TEST(Projection, EditedCopies) {
	const Projection p = Projection::create_perspective(60, 1.5f, 0.1f, 50);
	// Moving the near plane from 0.1 to 2 must change the depth terms alone, so far and the x
	// scale stay as they were.
	const Projection adjusted = p.perspective_znear_adjusted(2);
	EXPECT_NEAR(adjusted.get_z_near(), 2, 1e-4f);
	EXPECT_NEAR(adjusted.get_z_far(), 50, 1e-2f);
	EXPECT_EQ(adjusted.columns[0], p.columns[0]);

	const Projection flipped = p.flipped_y();
	EXPECT_EQ(flipped.columns[1], -p.columns[1]);
	EXPECT_EQ(flipped.columns[0], p.columns[0]);

	const Projection jittered = p.jitter_offseted(Vector2(0.01f, -0.02f));
	// The offset is added to the constant part of clip x and y, before the division by w. Under
	// perspective its effect on screen therefore shrinks with depth.
	EXPECT_EQ(jittered.columns[3][0], p.columns[3][0] + 0.01f);
	EXPECT_EQ(jittered.columns[3][1], p.columns[3][1] - 0.02f);
	EXPECT_EQ(jittered.columns[2], p.columns[2]);
}

TEST(Projection, FrustumPlanesPointOutwards) {
	const Projection p = Projection::create_perspective(90, 1, 1, 100);
	const Plane near = p.get_projection_plane(Projection::PLANE_NEAR);
	EXPECT_TRUE(vectors_close(near.normal, Vector3(0, 0, 1), 1e-6f));
	// A plane holds the points where normal · point equals d. The camera looks along -z, so near
	// at distance 1 is z = -1 with the normal facing back towards the eye.
	EXPECT_NEAR(near.d, -1, 1e-5f);
	const Plane far = p.get_projection_plane(Projection::PLANE_FAR);
	EXPECT_TRUE(vectors_close(far.normal, Vector3(0, 0, -1), 1e-6f));
	EXPECT_NEAR(far.d, 100, 1e-3f);
	// At 90 degrees and aspect 1 the side planes lean 45 degrees, so their unit normals have two
	// components of size sqrt(0.5).
	const float h = std::sqrt(0.5f);
	EXPECT_TRUE(vectors_close(p.get_projection_plane(Projection::PLANE_LEFT).normal, Vector3(-h, 0, h), 1e-6f));
	EXPECT_TRUE(vectors_close(p.get_projection_plane(Projection::PLANE_RIGHT).normal, Vector3(h, 0, h), 1e-6f));
	EXPECT_TRUE(vectors_close(p.get_projection_plane(Projection::PLANE_TOP).normal, Vector3(0, h, h), 1e-6f));
	EXPECT_TRUE(vectors_close(p.get_projection_plane(Projection::PLANE_BOTTOM).normal, Vector3(0, -h, h), 1e-6f));
	// 6 is one past the last plane index; the answer is an empty plane with a zero normal.
	const Plane none = p.get_projection_plane(Projection::Planes(6));
	EXPECT_EQ(none.normal, Vector3());
	EXPECT_EQ(none.d, 0.0f);

	// A point inside has every signed distance at most 0.
	const Vector<Plane> planes = p.get_projection_planes(Transform3D());
	ASSERT_EQ(planes.size(), 6);
	for (int i = 0; i < 6; i++) {
		EXPECT_LT(planes[i].distance_to(Vector3(0.1f, -0.2f, -5)), 0.0f) << i;
	}
	// The eye itself lies outside, one unit in front of the near plane: 0 - (-1) = 1.
	EXPECT_GT(planes[Projection::PLANE_NEAR].distance_to(Vector3(0, 0, 0)), 0.0f);

	// Moved planes bound the moved frustum.
	const Transform3D camera(Basis(Vector3(0, 1, 0), 0.7f).scaled(Vector3(1, 2, 1)), Vector3(3, 4, 5));
	const Vector<Plane> moved = p.get_projection_planes(camera);
	const Vector3 inside = camera.xform(Vector3(0.1f, -0.2f, -5));
	const Vector3 behind = camera.xform(Vector3(0, 0, 2));
	for (int i = 0; i < 6; i++) {
		EXPECT_LT(moved[i].distance_to(inside), 0.0f) << i;
		// The camera scales y by 2, which would stretch the normals, so they have to be unit
		// length again for distance_to() to measure real distances.
		EXPECT_NEAR(moved[i].normal.length(), 1.0f, 1e-6f);
	}
	EXPECT_GT(moved[Projection::PLANE_NEAR].distance_to(behind), 0.0f);
}

TEST(Projection, EndpointsComeFarThenNear) {
	const Projection p = Projection::create_perspective(90, 2, 1, 10);
	Vector3 points[8];
	ASSERT_TRUE(p.get_endpoints(Transform3D(), points));
	// The four far corners come first, then the four near ones. Both groups run left top, left
	// bottom, right top, right bottom. The half size is 2 by 1 at depth 1 and ten times that at
	// depth 10.
	const Vector3 expected[8] = {
		Vector3(-20, 10, -10), Vector3(-20, -10, -10), Vector3(20, 10, -10), Vector3(20, -10, -10),
		Vector3(-2, 1, -1), Vector3(-2, -1, -1), Vector3(2, 1, -1), Vector3(2, -1, -1)
	};
	for (int i = 0; i < 8; i++) {
		EXPECT_TRUE(vectors_close(points[i], expected[i], 1e-4f)) << i;
	}

	const Transform3D moved(Basis(), Vector3(1, 2, 3));
	Vector3 shifted[8];
	ASSERT_TRUE(p.get_endpoints(moved, shifted));
	for (int i = 0; i < 8; i++) {
		EXPECT_TRUE(vectors_close(shifted[i], expected[i] + Vector3(1, 2, 3), 1e-4f)) << i;
	}
}

TEST(Projection, EndpointsOfADegenerateMatrixReport) {
	ErrorCapture capture;
	Projection zero;
	zero.set_zero();
	Vector3 points[8];
	EXPECT_FALSE(zero.get_endpoints(Transform3D(), points));
	// Further reports may follow from the same call, so the test requires at least one and checks
	// the first.
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors[0].error, "Condition \"!res\" is true. Returning: false");
	EXPECT_EQ(capture.errors[0].function, "Projection::get_endpoints");
}

TEST(Projection, TransformConversionAndEquality) {
	const Transform3D t(Basis::from_euler(Vector3(0.1f, 0.2f, 0.3f)).scaled(Vector3(1, 2, 3)), Vector3(4, 5, 6));
	const Projection p(t);
	// Basis stores rows, so a column is gathered across them. Axis columns end in 0 and the origin
	// column in 1, which is why the origin moves points but not directions.
	EXPECT_EQ(p.columns[0], Vector4(t.basis.rows[0][0], t.basis.rows[1][0], t.basis.rows[2][0], 0));
	EXPECT_EQ(p.columns[3], Vector4(4, 5, 6, 1));
	EXPECT_EQ(Transform3D(p), t);
	const Vector3 v(1, -2, 3);
	const Vector4 pv = p.xform(Vector4(v.x, v.y, v.z, 1));
	EXPECT_TRUE(vectors_close(Vector3(pv.x, pv.y, pv.z), t.xform(v), 1e-6f));

	const float nan = std::numeric_limits<float>::quiet_NaN();
	Projection n;
	n.columns[1][2] = nan;
	EXPECT_FALSE(n == n);
	// is_same() counts NaN as equal to NaN where == does not, yet it still tells this matrix from
	// the identity.
	EXPECT_TRUE(n.is_same(n));
	EXPECT_FALSE(n.is_same(Projection()));
	EXPECT_TRUE(Projection() == Projection(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1)));
}

TEST(Projection, TextForm) {
	EXPECT_EQ(text(String(Projection())), "[X: (1.0, 0.0, 0.0, 0.0), Y: (0.0, 1.0, 0.0, 0.0), Z: (0.0, 0.0, 1.0, 0.0), W: (0.0, 0.0, 0.0, 1.0)]");
	// The letters label columns, not rows, so the depth offset 0.5 appears as the third number of
	// W.
	EXPECT_EQ(text(String(Projection::create_depth_correction(true))), "[X: (1.0, 0.0, 0.0, 0.0), Y: (0.0, -1.0, 0.0, 0.0), Z: (0.0, 0.0, -0.5, 0.0), W: (0.0, 0.0, 0.5, 1.0)]");
}
