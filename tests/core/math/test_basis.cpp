// Tests of Basis: products, inverses and determinants against Eigen; Euler angles in all six
// orders (composition against Eigen's axis rotations, extraction by round trip, the
// gimbal-lock branches and the invalid-order reports); quaternion and axis-angle conversions;
// scale, orthonormalisation, look-at, slerp, Jacobi diagonalisation and spherical harmonics.

#include "core/math/basis.h"
#include "core/math/math_funcs.h"

#include "tests/core/math/transform_test_support.h"
#include "tests/error_capture.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace transform_test;

namespace {

// Narrowed to float because the gimbal tests compare it with EXPECT_EQ against the angles
// get_euler returns; a value kept in higher precision could differ in the last bits.
const float HALF_PI = float(Math::PI / 2);

// Copies through (row, column) access on both sides, so Eigen's own storage order, column-major by
// default, does not matter.
Eigen::Matrix3f to_eigen(const Basis &p_b) {
	Eigen::Matrix3f m;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			m(i, j) = p_b.rows[i][j];
		}
	}
	return m;
}

// Inverse of to_eigen. It does no arithmetic, which is why results built from it can be compared
// with EXPECT_EQ, as the transpose check does.
Basis from_eigen(const Eigen::Matrix3f &p_m) {
	Basis b;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			b.rows[i][j] = p_m(i, j);
		}
	}
	return b;
}

// Tolerance scaled by the largest element of the expected matrix.
::testing::AssertionResult matches(const Basis &p_actual, const Eigen::Matrix3f &p_expected, float p_tolerance) {
	// The floor of 1 keeps the tolerance absolute for matrices of small elements. With a largest
	// element of 20, a tolerance of 1e-5 allows a difference of 2e-4 per element.
	const float scale = std::max(1.0f, p_expected.cwiseAbs().maxCoeff());
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			// The comparison is strict, so a tolerance of 0, as ScaleAndLengths passes, still
			// accepts elements that are exactly equal.
			if (std::fabs(p_actual.rows[i][j] - p_expected(i, j)) > p_tolerance * scale) {
				return ::testing::AssertionFailure() << describe(p_actual) << " vs " << describe(from_eigen(p_expected)) << " at (" << i << ", " << j << ")";
			}
		}
	}
	return ::testing::AssertionSuccess();
}

// Takes 0 for X and 1 for Y; other values give Z. The numbers match the entries of ORDER_AXES and
// the component indices of Vector3.
Eigen::Matrix3f axis_rotation(int p_axis, float p_angle) {
	return Eigen::AngleAxisf(p_angle, p_axis == 0 ? Eigen::Vector3f::UnitX() : (p_axis == 1 ? Eigen::Vector3f::UnitY() : Eigen::Vector3f::UnitZ())).toRotationMatrix();
}

// The axis letters of each order, applied as written (XYZ = Rx · Ry · Rz).
const int ORDER_AXES[6][3] = {
	{ 0, 1, 2 }, // XYZ
	{ 0, 2, 1 }, // XZY
	{ 1, 0, 2 }, // YXZ
	{ 1, 2, 0 }, // YZX
	{ 2, 0, 1 }, // ZXY
	{ 2, 1, 0 }, // ZYX
};

// The pivot element each order reads for its gimbal test.
float euler_pivot(const Basis &p_b, int p_order) {
	// The pivot sits in the row of the order's first axis and the column of its last: YXZ reads
	// rows[1][2]. There the product of the three rotations leaves plus or minus the sine of the
	// middle angle alone, so a magnitude near 1 means a middle angle near a quarter turn.
	switch (p_order) {
		case EULER_ORDER_XYZ:
			return p_b.rows[0][2];
		case EULER_ORDER_XZY:
			return p_b.rows[0][1];
		case EULER_ORDER_YXZ:
			return p_b.rows[1][2];
		case EULER_ORDER_YZX:
			return p_b.rows[1][0];
		case EULER_ORDER_ZXY:
			return p_b.rows[2][1];
		// Stands for ZYX, the one order left over. Callers loop over 0 to 5, so an invalid order
		// does not get here.
		default:
			return p_b.rows[2][0];
	}
}

// Relies on the quaternion constructor, which QuaternionConversionsMatchEigen checks separately.
// If that test fails too, look there first.
Basis random_rotation(Random &p_random) {
	return Basis(p_random.unit_quaternion());
}

} // namespace

// The nine values differ, so a mix-up of rows and columns shows: row 1 is (4, 5, 6) while column 2
// is (3, 6, 9).
TEST(Basis, DefaultIsIdentityAndConstructorsFillRows) {
	const Basis identity;
	EXPECT_EQ(identity, Basis(1, 0, 0, 0, 1, 0, 0, 0, 1));
	const Basis b(1, 2, 3, 4, 5, 6, 7, 8, 9);
	EXPECT_EQ(b.rows[1], Vector3(4, 5, 6));
	EXPECT_EQ(b.get_column(2), Vector3(3, 6, 9));
	EXPECT_EQ(Basis::from_columns(Vector3(1, 4, 7), Vector3(2, 5, 8), Vector3(3, 6, 9)), b);
	EXPECT_EQ(b.get_main_diagonal(), Vector3(1, 5, 9));
}

TEST(Basis, ProductInverseDeterminantAndTransposeMatchEigen) {
	Random random(1);
	for (int n = 0; n < 300; n++) {
		const Basis a = random.general_basis();
		const Basis b = random.general_basis();
		const Eigen::Matrix3f ea = to_eigen(a);
		const Eigen::Matrix3f eb = to_eigen(b);

		EXPECT_TRUE(matches(a * b, ea * eb, 1e-5f));
		Basis c = a;
		c *= b;
		// Exact equality: the in-place product has to round the same way as operator*, and must
		// not read elements of c that it has already overwritten.
		EXPECT_EQ(c, a * b);

		// The tolerance is ten times looser than for the product, because dividing by a small
		// determinant enlarges rounding errors.
		EXPECT_TRUE(matches(a.inverse(), ea.inverse(), 1e-4f));
		EXPECT_TRUE(bases_close(a * a.inverse(), Basis(), 1e-4f));
		EXPECT_TRUE(close(a.determinant(), ea.determinant(), 1e-5f * 8)) << a.determinant() << " vs " << ea.determinant();
		EXPECT_EQ(a.transposed(), from_eigen(ea.transpose()));

		const Vector3 v = random.vector3(-3, 3);
		const Eigen::Vector3f ev = ea * Eigen::Vector3f(v.x, v.y, v.z);
		EXPECT_TRUE(vectors_close(a.xform(v), Vector3(ev.x(), ev.y(), ev.z()), 1e-5f));
		// xform_inv multiplies by the transpose, not by the true inverse. The two agree for
		// orthonormal bases, but these bases are general, so code that calls xform_inv on a scaled
		// basis does not get the inverse transform.
		const Eigen::Vector3f evt = ea.transpose() * Eigen::Vector3f(v.x, v.y, v.z);
		EXPECT_TRUE(vectors_close(a.xform_inv(v), Vector3(evt.x(), evt.y(), evt.z()), 1e-5f));
	}
}

TEST(Basis, SingularInverseIsNotRefused) {
	ErrorCapture capture;
	// The second row is twice the first, and with these small integers the determinant cancels
	// exactly: 1 · 4 - 2 · 2 + 3 · 0 = 0. The inverse then holds non-finite values and no error is
	// reported, so a caller that may meet singular input has to check for itself.
	const Basis singular(1, 2, 3, 2, 4, 6, 0, 0, 1);
	EXPECT_EQ(singular.determinant(), 0.0f);
	EXPECT_FALSE(singular.inverse().is_finite());
	EXPECT_TRUE(capture.errors.empty());
}

TEST(Basis, EulerCompositionMatchesEigenForEveryOrder) {
	Random random(2);
	for (int order = 0; order < 6; order++) {
		for (int n = 0; n < 50; n++) {
			// Composition has no restricted range, so the angles run to nearly half a turn both
			// ways, including middle angles beyond pi/2 that extraction would describe by another
			// triple.
			const Vector3 angles = random.vector3(-3.1f, 3.1f);
			Eigen::Matrix3f expected = Eigen::Matrix3f::Identity();
			for (int k = 0; k < 3; k++) {
				const int axis = ORDER_AXES[order][k];
				// Multiplying on the right makes the last axis of the order act on a vector first.
				// The angle is picked by axis, not by position in the order: YXZ gives
				// Ry(angles.y) · Rx(angles.x) · Rz(angles.z).
				expected = expected * axis_rotation(axis, angles[axis]);
			}
			EXPECT_TRUE(matches(Basis::from_euler(angles, EulerOrder(order)), expected, 2e-6f)) << "order " << order;
		}
	}
}

TEST(Basis, EulerExtractionRoundTripsForEveryOrder) {
	Random random(3);
	for (int order = 0; order < 6; order++) {
		for (int n = 0; n < 200; n++) {
			const Basis rotation = random_rotation(random);
			// Beyond 0.999 the middle angle is within about 2.6 degrees of the lock, where the
			// other two angles come from tiny elements and rounding dominates. The lock itself is
			// covered by EulerGimbalBranches.
			if (std::fabs(euler_pivot(rotation, order)) > 0.999f) {
				continue;
			}
			const Vector3 angles = rotation.get_euler(EulerOrder(order));
			// Compares the rebuilt matrices rather than the angles, since several triples describe
			// the same rotation.
			EXPECT_TRUE(bases_close(Basis::from_euler(angles, EulerOrder(order)), rotation, 2e-5f)) << "order " << order;
		}
	}

	// Here the angles themselves can be compared: they are small and the middle one, x = 0.3, lies
	// well inside ±pi/2, so the same triple comes back.
	const Basis b = Basis::from_euler(Vector3(0.3f, 0.2f, 0.1f), EULER_ORDER_YXZ);
	EXPECT_TRUE(vectors_close(b.get_euler(EULER_ORDER_YXZ), Vector3(0.3f, 0.2f, 0.1f), 1e-6f));
	// The default order of both directions is YXZ.
	Basis d;
	d.set_euler(Vector3(0.3f, 0.2f, 0.1f));
	EXPECT_EQ(d, b);
	EXPECT_EQ(d.get_euler(), b.get_euler(EULER_ORDER_YXZ));
}

TEST(Basis, EulerPureRotationShortcuts) {
	// A rotation about X built from the axis has exact zeros around r00 = 1.
	Basis about_x;
	about_x.set_axis_angle(Vector3(1, 0, 0), 0.5f);
	// These are assertions because the exact checks below mean something only if the matrix really
	// has these zeros and this one; a tiny residue could lead to the general formula instead.
	ASSERT_EQ(about_x.rows[0][1], 0.0f);
	ASSERT_EQ(about_x.rows[1][0], 0.0f);
	ASSERT_EQ(about_x.rows[0][2], 0.0f);
	ASSERT_EQ(about_x.rows[2][0], 0.0f);
	ASSERT_EQ(about_x.rows[0][0], 1.0f);
	const Vector3 e = about_x.get_euler(EULER_ORDER_YXZ);
	EXPECT_EQ(e.y, 0.0f);
	EXPECT_EQ(e.z, 0.0f);
	// For a turn about X, r12 is -sin(x) and r11 is cos(x), so atan2(-r12, r11) gives back 0.5.
	// The exact comparison fixes which elements are read.
	EXPECT_EQ(e.x, std::atan2(-about_x.rows[1][2], about_x.rows[1][1]));
	EXPECT_NEAR(e.x, 0.5f, 1e-6f);

	// The counterpart for Y in XYZ order, with a negative angle to show that the sign survives.
	Basis about_y;
	about_y.set_axis_angle(Vector3(0, 1, 0), -0.7f);
	const Vector3 f = about_y.get_euler(EULER_ORDER_XYZ);
	EXPECT_EQ(f.x, 0.0f);
	EXPECT_EQ(f.z, 0.0f);
	EXPECT_NEAR(f.y, -0.7f, 1e-6f);
}

TEST(Basis, EulerGimbalBranches) {
	// r02 = 1: +pi/2 about Y in XYZ.
	Basis b = Basis::from_euler(Vector3(0, HALF_PI, 0), EULER_ORDER_XYZ);
	// Writing the pivot by hand makes the branch independent of how the sine of the rounded pi/2
	// comes out.
	b.rows[0][2] = 1.0f;
	Vector3 e = b.get_euler(EULER_ORDER_XYZ);
	EXPECT_EQ(e.y, HALF_PI);
	// At the lock x and z turn about the same line, so only their combination is determined. The
	// convention is to set z to 0 and let x carry the whole turn.
	EXPECT_EQ(e.z, 0.0f);
	EXPECT_EQ(e.x, std::atan2(b.rows[2][1], b.rows[1][1]));

	// Anything from 1 - 2.5e-7 up takes the same branch.
	b.rows[0][2] = 0.9999999f;
	EXPECT_EQ(b.get_euler(EULER_ORDER_XYZ).y, HALF_PI);
	// A NaN fails every ordered comparison, so it ends up in whichever branch is left when the
	// range tests do not hold. This fixes that branch as the +pi/2 one; reordering the conditions
	// in get_euler could change it.
	b.rows[0][2] = std::numeric_limits<float>::quiet_NaN();
	EXPECT_EQ(b.get_euler(EULER_ORDER_XYZ).y, HALF_PI);
	b.rows[0][2] = -1.0f;
	EXPECT_EQ(b.get_euler(EULER_ORDER_XYZ).y, -HALF_PI);

	// +pi/2 about X gives r12 = -1 in YXZ: the low branch.
	const Basis x_quarter = Basis::from_euler(Vector3(HALF_PI, 0.4f, 0), EULER_ORDER_YXZ);
	Basis low = x_quarter;
	// In YXZ the pivot is -sin(x), so the signs are swapped compared with XYZ: a pivot of -1 means
	// x = +pi/2.
	low.rows[1][2] = -1.0f;
	e = low.get_euler(EULER_ORDER_YXZ);
	EXPECT_EQ(e.x, HALF_PI);
	EXPECT_EQ(e.z, 0.0f);
	// With x = pi/2 and z = 0 the first row is (cos y, sin y, 0), so atan2(r01, r00) recovers the
	// 0.4 put in above.
	EXPECT_EQ(e.y, std::atan2(low.rows[0][1], low.rows[0][0]));

	// A locked rotation still composes back to itself in every order.
	for (int order = 0; order < 6; order++) {
		Vector3 angles(0.3f, 0.2f, -0.4f);
		const int middle = ORDER_AXES[order][1];
		// It is the middle axis of an order that causes the lock, so its angle is replaced
		// whatever component it is: y for XYZ, x for YXZ, z for XZY.
		angles[middle] = HALF_PI;
		const Basis locked = Basis::from_euler(angles, EulerOrder(order));
		const Vector3 back = locked.get_euler(EulerOrder(order));
		// The matrices are compared, not the angles: the locked branches return 0 for one angle
		// and move its share into another, so the triple put in does not come back.
		EXPECT_TRUE(bases_close(Basis::from_euler(back, EulerOrder(order)), locked, 1e-5f)) << "order " << order;
	}
}

TEST(Basis, InvalidEulerOrdersReport) {
	ErrorCapture capture;
	const Basis b = Basis::from_euler(Vector3(0.1f, 0.2f, 0.3f), EULER_ORDER_XYZ);
	// 6 is one past the last valid order. Reading with it reports an error and returns a zero
	// vector.
	EXPECT_EQ(b.get_euler(EulerOrder(6)), Vector3());
	// Has to be an assertion, since the lines below index the list and would read past its end if
	// nothing had been captured.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: Vector3()");
	EXPECT_EQ(capture.errors[0].message, "Invalid parameter for get_euler(order)");
	EXPECT_EQ(capture.errors[0].function, "Basis::get_euler");

	Basis c = b;
	// Writing with an invalid order leaves the basis as it was. The capture keeps the earlier
	// report, so this one is found at index 1.
	c.set_euler(Vector3(1, 1, 1), EulerOrder(6));
	EXPECT_EQ(c, b);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].error, "Method/function failed.");
	EXPECT_EQ(capture.errors[1].message, "Invalid Euler order parameter.");
	EXPECT_EQ(capture.errors[1].function, "Basis::set_euler");
}

TEST(Basis, RotationEulerOfScaledAndMirroredBases) {
	const Vector3 angles(0.2f, -0.5f, 0.9f);
	Basis scaled;
	scaled.set_euler_and_scale(angles, Vector3(2, 3, 4), EULER_ORDER_XYZ);
	EXPECT_TRUE(vectors_close(scaled.get_rotation_euler(EULER_ORDER_XYZ), angles, 1e-5f));
	EXPECT_TRUE(vectors_close(scaled.get_scale(), Vector3(2, 3, 4), 1e-5f));

	// A mirrored basis reports all three lengths negative and its rotation is the negated
	// orthonormal part.
	Basis mirrored = Basis::from_euler(angles) * Basis::from_scale(Vector3(-2, -3, -4));
	EXPECT_LT(mirrored.determinant(), 0.0f);
	EXPECT_TRUE(vectors_close(mirrored.get_scale(), Vector3(-2, -3, -4), 1e-5f));
	EXPECT_TRUE(vectors_close(mirrored.get_rotation_euler(), angles, 1e-5f));

	// Starting from the identity, this checks the angles and the order but not on which side the
	// rotation is applied.
	EXPECT_TRUE(bases_close(Basis().rotated_euler(angles, EULER_ORDER_ZXY), Basis::from_euler(angles, EULER_ORDER_ZXY)));
}

TEST(Basis, QuaternionConversionsMatchEigen) {
	Random random(4);
	for (int n = 0; n < 200; n++) {
		const Quaternion q = random.unit_quaternion();
		// Eigen's constructor takes w first while Quaternion takes it last, hence the reordering
		// here and in the opposite direction below.
		const Eigen::Quaternionf eq(q.w, q.x, q.y, q.z);
		EXPECT_TRUE(matches(Basis(q), eq.toRotationMatrix(), 2e-6f));
		// Any length gives the same rotation.
		EXPECT_TRUE(matches(Basis(q * 3.0f), eq.toRotationMatrix(), 2e-6f));

		// Built from Eigen's matrix, so that get_quaternion is tested without depending on the
		// Basis constructor checked above.
		const Basis rotation = from_eigen(eq.toRotationMatrix());
		const Eigen::Quaternionf back(to_eigen(rotation));
		// A quaternion and its negative describe the same rotation, and the two libraries may pick
		// different signs, so the components are not compared directly.
		EXPECT_TRUE(same_rotation(rotation.get_quaternion(), Quaternion(back.x(), back.y(), back.z(), back.w()), 2e-6f));
		EXPECT_TRUE(same_rotation(rotation.get_quaternion(), q, 2e-6f));

		// The rotation part of a scaled basis.
		const Basis scaled = rotation * Basis::from_scale(Vector3(0.5f, 2, 7));
		EXPECT_TRUE(same_rotation(scaled.get_rotation_quaternion(), q, 1e-5f));
	}
	// A zero quaternion has no length to divide out. It is not replaced by the identity: the
	// result holds non-finite values.
	EXPECT_FALSE(Basis(Quaternion(0, 0, 0, 0)).is_finite());

	Basis composed;
	composed.set_rotation_and_scale(Quaternion(Vector3(0, 0, 1), 0.5f), Vector3(2, 3, 4));
	// Fixes the order of the combined setter as rotation times scale, so the scale acts along the
	// local axes.
	EXPECT_TRUE(bases_close(composed, Basis(Vector3(0, 0, 1), 0.5f) * Basis::from_scale(Vector3(2, 3, 4))));
	EXPECT_TRUE(bases_close(Basis(Quaternion(Vector3(0, 0, 1), 0.5f), Vector3(2, 3, 4)), composed));
}

TEST(Basis, AxisAngleMatchesEigen) {
	Random random(5);
	for (int n = 0; n < 200; n++) {
		const Vector3 axis = random.unit_vector3();
		// The range keeps clear of 0, where the axis is undefined, and of pi, where the axis and
		// its negative are equally right. Inside it the extracted pair has to match the input
		// directly.
		const float angle = random.real(0.05f, 3.0f);
		const Eigen::AngleAxisf reference(angle, Eigen::Vector3f(axis.x, axis.y, axis.z));
		const Basis b(axis, angle);
		EXPECT_TRUE(matches(b, reference.toRotationMatrix(), 2e-6f));

		Vector3 r_axis;
		float r_angle;
		b.get_axis_angle(r_axis, r_angle);
		EXPECT_NEAR(r_angle, angle, 1e-4f);
		EXPECT_TRUE(vectors_close(r_axis, axis, 2e-4f));

		// Rotating a vector by the matrix or by Vector3::rotated agrees.
		const Vector3 v = random.vector3();
		EXPECT_TRUE(vectors_close(v.rotated(axis, angle), b.xform(v), 1e-6f));
	}
}

TEST(Basis, AxisAngleOfSymmetricMatrices) {
	Vector3 axis;
	// Starts at a value that no check below expects, so a call that left the angle unwritten would
	// be noticed.
	float angle = -1;
	Basis().get_axis_angle(axis, angle);
	// Without a rotation every axis is equally right; the test fixes Y as the one returned.
	EXPECT_EQ(axis, Vector3(0, 1, 0));
	EXPECT_EQ(angle, 0.0f);

	// A half turn gives a symmetric matrix, so the differences of mirrored elements, which
	// normally yield the axis, vanish and the axis has to come from the diagonal.
	Basis(Vector3(0, 0, 1), float(Math::PI)).get_axis_angle(axis, angle);
	EXPECT_TRUE(vectors_close(axis, Vector3(0, 0, 1), 1e-6f));
	EXPECT_EQ(angle, float(Math::PI));

	const Vector3 diagonal = Vector3(1, 1, 0).normalized();
	Basis(diagonal, float(Math::PI)).get_axis_angle(axis, angle);
	// Both signs of the axis describe the same half turn, so either is accepted.
	EXPECT_TRUE(vectors_close(axis, diagonal, 1e-5f) || vectors_close(axis, -diagonal, 1e-5f)) << describe(axis);
	EXPECT_EQ(angle, float(Math::PI));

	// The exact half turn about X: xx is the largest square.
	Basis(1, 0, 0, 0, -1, 0, 0, 0, -1).get_axis_angle(axis, angle);
	// For a half turn the squared axis components are (diagonal + 1) / 2, here (1, 0, 0).
	EXPECT_EQ(axis, Vector3(1, 0, 0));
	EXPECT_EQ(angle, float(Math::PI));
}

TEST(Basis, RotateVariantsComposeOnTheRightSide) {
	// The start turns about all three axes, so r * start and start * r differ and the two variants
	// cannot be confused.
	const Basis start = Basis::from_euler(Vector3(0.1f, 0.2f, 0.3f));
	const Basis r(Vector3(0, 1, 0), 0.7f);
	Basis b = start;
	b.rotate(Vector3(0, 1, 0), 0.7f);
	// rotate puts the new rotation on the left, turning about the parent's axis; rotate_local puts
	// it on the right, turning about the basis's own.
	EXPECT_EQ(b, r * start);
	EXPECT_EQ(start.rotated(Vector3(0, 1, 0), 0.7f), r * start);
	b = start;
	b.rotate_local(Vector3(0, 1, 0), 0.7f);
	EXPECT_EQ(b, start * r);
}

TEST(Basis, ScaleAndLengths) {
	const Basis b(1, 2, 3, 4, 5, 6, 7, 8, 10);
	const Eigen::Matrix3f eb = to_eigen(b);
	const Eigen::Matrix3f s = Eigen::Vector3f(2, 3, 4).asDiagonal();
	// Zero tolerance works because products of small integers are exact in float. scaled stretches
	// rows, so (1, 2, 3) becomes (2, 4, 6); scaled_local stretches columns, so (1, 4, 7) becomes
	// (2, 8, 14).
	EXPECT_TRUE(matches(b.scaled(Vector3(2, 3, 4)), s * eb, 0));
	EXPECT_TRUE(matches(b.scaled_local(Vector3(2, 3, 4)), eb * s, 0));
	Basis c = b;
	c.scale(Vector3(2, 3, 4));
	EXPECT_EQ(c, b.scaled(Vector3(2, 3, 4)));
	c = b;
	c.scale_local(Vector3(2, 3, 4));
	EXPECT_EQ(c, b.scaled_local(Vector3(2, 3, 4)));

	EXPECT_TRUE(vectors_close(b.get_column_lengths(), Vector3(eb.col(0).norm(), eb.col(1).norm(), eb.col(2).norm())));
	EXPECT_NEAR(b.get_mean_row_length(), (eb.row(0).norm() + eb.row(1).norm() + eb.row(2).norm()) / 3, 1e-5f);

	// Singular: zero scale.
	EXPECT_EQ(Basis(1, 2, 3, 2, 4, 6, 1, 1, 1).get_scale(), Vector3());
	EXPECT_EQ(Basis::from_scale(Vector3(2, 3, 4)), Basis(2, 0, 0, 0, 3, 0, 0, 0, 4));
}

TEST(Basis, OrthonormalizationAndPredicates) {
	Random random(6);
	for (int n = 0; n < 100; n++) {
		const Basis b = random.general_basis();
		const Basis o = b.orthonormalized();
		EXPECT_TRUE(o.is_orthonormal()) << describe(o);
		EXPECT_TRUE(o.is_orthogonal());
		EXPECT_TRUE(o.is_conformal());
		// Gram-Schmidt keeps the direction of the first column.
		EXPECT_TRUE(vectors_close(o.get_column(0), b.get_column(0).normalized()));

		Basis kept = b;
		kept.orthogonalize_keeping_scale();
		// The orthonormal part with each column scaled back by the signed scale.
		EXPECT_TRUE(bases_close(kept, o.scaled_local(b.get_scale()), 1e-6f));
		// get_scale reports negative values for a mirrored basis while lengths are positive, hence
		// the abs().
		EXPECT_TRUE(vectors_close(kept.get_column_lengths(), b.get_scale().abs(), 1e-4f));
		// For a mirrored basis the orthonormal part has determinant -1 and the scale three
		// negative factors, so their product has a positive determinant. The scale read back is
		// then positive and no longer equals that of b.
		if (b.determinant() > 0) {
			EXPECT_TRUE(vectors_close(kept.get_scale(), b.get_scale(), 1e-4f));
		}
	}

	// A zero column stays zero rather than dividing by zero.
	const Basis degenerate = Basis::from_columns(Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 2)).orthonormalized();
	EXPECT_EQ(degenerate.get_column(1), Vector3());
	EXPECT_EQ(degenerate.get_column(2), Vector3(0, 0, 1));
	EXPECT_TRUE(degenerate.is_finite());

	EXPECT_TRUE(Basis::from_scale(Vector3(2, 2, 2)).is_conformal());
	EXPECT_FALSE(Basis::from_scale(Vector3(2, 2, 2)).is_orthonormal());
	EXPECT_TRUE(Basis::from_scale(Vector3(2, 3, 2)).is_orthogonal());
	EXPECT_FALSE(Basis::from_scale(Vector3(2, 3, 2)).is_conformal());
	// A shear: the first two columns are (1, 0, 0) and (0.1, 1, 0), whose dot product is 0.1.
	EXPECT_FALSE(Basis(1, 0.1f, 0, 0, 1, 0, 0, 0, 1).is_orthogonal());
}

TEST(Basis, EqualityFamilies) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Basis a(nan, 0, 0, 0, 1, 0, 0, 0, 1);
	EXPECT_FALSE(a == a);
	// is_same treats NaN as equal to NaN, unlike operator==, so a basis that holds one can still
	// be recognised as unchanged.
	EXPECT_TRUE(a.is_same(a));
	EXPECT_FALSE(a.is_finite());
	EXPECT_TRUE(Basis(-0.0f, 0, 0, 0, 1, 0, 0, 0, 1) == Basis(0.0f, 0, 0, 0, 1, 0, 0, 0, 1));
	EXPECT_TRUE(Basis().is_equal_approx(Basis(1.000009f, 0, 0, 0, 1, 0, 0, 0, 1)));
	// Near 0 and 1 a difference has to stay below 1e-5: 0.000009 passes above, while 0.00001
	// itself is already refused.
	EXPECT_FALSE(Basis().is_equal_approx(Basis(1, 0.00001f, 0, 0, 1, 0, 0, 0, 1)));
}

TEST(Basis, LookingAt) {
	const Basis b = Basis::looking_at(Vector3(1, 0, -1), Vector3(0, 1, 0));
	EXPECT_TRUE(b.is_orthonormal());
	// By default the local -Z axis points at the target; with the last argument true it is +Z.
	EXPECT_TRUE(vectors_close(-b.get_column(2), Vector3(1, 0, -1).normalized()));
	EXPECT_TRUE(vectors_close(b.get_column(1), Vector3(0, 1, 0)));
	const Basis front = Basis::looking_at(Vector3(1, 0, -1), Vector3(0, 1, 0), true);
	EXPECT_TRUE(vectors_close(front.get_column(2), Vector3(1, 0, -1).normalized()));
	EXPECT_GT(b.determinant(), 0.0f);
	// Both forms stay proper rotations: turning Z round must not mirror the basis, so another axis
	// has to turn with it.
	EXPECT_GT(front.determinant(), 0.0f);
}

TEST(Basis, LookingAtColinearUpWarnsAndStaysOrthonormal) {
	ErrorCapture capture;
	const Basis b = Basis::looking_at(Vector3(0, 1, 0), Vector3(0, 1, 0));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].error, "Target and up vectors are colinear. This is not advised as it may cause unwanted rotation around local Z axis.");
	EXPECT_EQ(capture.errors[0].function, "Basis::looking_at");
	EXPECT_TRUE(b.is_orthonormal()) << describe(b);
	EXPECT_TRUE(vectors_close(b.get_column(2), Vector3(0, -1, 0)));

	// A zero target is not refused: it gives zero columns.
	capture.errors.clear();
	const Basis zero = Basis::looking_at(Vector3(), Vector3(0, 1, 0));
	EXPECT_EQ(zero.get_column(2), Vector3());
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST(Basis, SlerpMatchesEigenAndLerpIsElementWise) {
	Random random(7);
	for (int n = 0; n < 100; n++) {
		const Quaternion qa = random.unit_quaternion();
		const Quaternion qb = random.unit_quaternion();
		const float w = random.real(0, 1);
		const Eigen::Quaternionf ea(qa.w, qa.x, qa.y, qa.z);
		const Eigen::Quaternionf eb(qb.w, qb.x, qb.y, qb.z);
		// Eigen's slerp takes the weight first. Both sides need to go the short way round for this
		// to hold with random pairs.
		EXPECT_TRUE(matches(Basis(qa).slerp(Basis(qb), w), ea.slerp(w, eb).toRotationMatrix(), 2e-5f));

		const Basis a = random.general_basis();
		const Basis b = random.general_basis();
		const Basis l = a.lerp(b, w);
		for (int i = 0; i < 3; i++) {
			for (int j = 0; j < 3; j++) {
				// Exact equality ties lerp to this form of the formula; a · (1 - w) + b · w could
				// round differently.
				EXPECT_EQ(l.rows[i][j], a.rows[i][j] + (b.rows[i][j] - a.rows[i][j]) * w);
			}
		}
	}
	// Uniformly scaled rotations: the row lengths are lerped.
	const Basis a = Basis(Vector3(0, 1, 0), 0.2f).scaled(Vector3(2, 2, 2));
	const Basis b = Basis(Vector3(0, 1, 0), 0.6f).scaled(Vector3(4, 4, 4));
	const Basis mid = Basis(Vector3(0, 1, 0), 0.2f).slerp(Basis(Vector3(0, 1, 0), 0.6f), 0.5f);
	EXPECT_TRUE(bases_close(mid, Basis(Vector3(0, 1, 0), 0.4f), 1e-6f));
	// The row lengths are 2 and 4, so halfway between them is 3.
	EXPECT_NEAR(a.slerp(b, 0.5f).get_mean_row_length(), 3.0f, 1e-5f);
}

TEST(Basis, JacobiDiagonalizationMatchesEigenvalues) {
	Random random(8);
	for (int n = 0; n < 100; n++) {
		const Basis m = random.general_basis();
		// A matrix times its own transpose is symmetric, which the diagonalisation and Eigen's
		// self-adjoint solver both need.
		const Basis symmetric = m * m.transposed();
		Basis d = symmetric;
		// Turns d into the diagonal matrix in place and returns the accumulated rotation, so the
		// untouched copy in symmetric is needed for the check acc · symmetric · acc^T = d.
		const Basis acc = d.jacobi_diagonalize();

		EXPECT_NEAR(d.rows[0][1], 0.0f, 1e-3f);
		EXPECT_NEAR(d.rows[0][2], 0.0f, 1e-3f);
		EXPECT_NEAR(d.rows[1][2], 0.0f, 1e-3f);
		EXPECT_TRUE(bases_close(acc * symmetric * acc.transposed(), d, 1e-4f));
		EXPECT_TRUE(acc.is_orthonormal());

		Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f> solver(to_eigen(symmetric));
		float diagonal[3] = { d.rows[0][0], d.rows[1][1], d.rows[2][2] };
		// Jacobi leaves the eigenvalues in no set order while Eigen's solver returns them
		// ascending, so they are sorted before comparing.
		std::sort(diagonal, diagonal + 3);
		for (int i = 0; i < 3; i++) {
			EXPECT_TRUE(close(diagonal[i], solver.eigenvalues()(i), 1e-4f)) << diagonal[i] << " vs " << solver.eigenvalues()(i);
		}
	}

	// Already diagonal: no iteration runs.
	Basis diagonal = Basis::from_scale(Vector3(3, 1, 2));
	// With no rotation applied the accumulated matrix stays the identity, and the unsorted
	// diagonal (3, 1, 2) is left in its order.
	EXPECT_EQ(diagonal.jacobi_diagonalize(), Basis());
	EXPECT_EQ(diagonal, Basis::from_scale(Vector3(3, 1, 2)));
}

TEST(Basis, SphericalHarmonicRotation) {
	// Nine coefficients for bands 0 to 2, which hold 1 + 3 + 5 values. They are distinct and not
	// zero, so a swapped or dropped term shows.
	const float start[9] = { 0.9f, -0.3f, 0.5f, 0.2f, 0.7f, -0.4f, 0.25f, 0.6f, -0.8f };

	// The identity keeps every coefficient.
	float sh[9];
	std::copy(start, start + 9, sh);
	Basis().rotate_spherical_harmonics(sh);
	for (int i = 0; i < 9; i++) {
		EXPECT_NEAR(sh[i], start[i], 2e-6f) << i;
	}

	Random random(9);
	for (int n = 0; n < 50; n++) {
		const Basis r1 = random_rotation(random);
		const Basis r2 = random_rotation(random);

		// Band 1 turns like the vector (x, y, z) = (a3, a1, -a2); band 0 never changes.
		std::copy(start, start + 9, sh);
		r1.rotate_spherical_harmonics(sh);
		const Vector3 turned = r1.xform(Vector3(start[3], start[1], -start[2]));
		EXPECT_TRUE(vectors_close(Vector3(sh[3], sh[1], -sh[2]), turned, 1e-5f));
		EXPECT_EQ(sh[0], start[0]);

		// Rotating back restores the coefficients.
		r1.transposed().rotate_spherical_harmonics(sh);
		for (int i = 0; i < 9; i++) {
			EXPECT_NEAR(sh[i], start[i], 2e-5f) << i;
		}

		// Two rotations in turn equal their product.
		float twice[9];
		float once[9];
		std::copy(start, start + 9, twice);
		std::copy(start, start + 9, once);
		r1.rotate_spherical_harmonics(twice);
		// Applying r1 and then r2 matches the product r2 * r1, with the later rotation on the
		// left, as for vectors.
		r2.rotate_spherical_harmonics(twice);
		(r2 * r1).rotate_spherical_harmonics(once);
		for (int i = 0; i < 9; i++) {
			EXPECT_NEAR(twice[i], once[i], 2e-5f) << i;
		}
	}
}

TEST(Basis, RotateFromTo) {
	Basis b;
	b.rotate_from_to(Vector3(1, 0, 0), Vector3(0, 1, 0));
	EXPECT_TRUE(vectors_close(b.xform(Vector3(1, 0, 0)), Vector3(0, 1, 0), 1e-6f));
	EXPECT_TRUE(b.is_orthonormal());

	Random random(10);
	for (int n = 0; n < 50; n++) {
		const Vector3 from = random.unit_vector3();
		const Vector3 to = random.unit_vector3();
		const Basis start = random_rotation(random);
		Basis r = start;
		r.rotate_from_to(from, to);
		// xform_inv finds the local vector that start maps onto from. Since the new rotation is
		// applied on the left, after start, the same local vector must now land on to.
		EXPECT_TRUE(vectors_close(r.xform(start.xform_inv(from)), to, 1e-5f));
	}

	// Parallel vectors give no axis: nothing happens.
	Basis unchanged = Basis::from_euler(Vector3(0.1f, 0.2f, 0.3f));
	const Basis copy = unchanged;
	// The cross product of parallel vectors is zero and cannot be normalised, so the basis has to
	// stay exactly as it was.
	unchanged.rotate_from_to(Vector3(0, 0, 1), Vector3(0, 0, 1));
	EXPECT_EQ(unchanged, copy);
}

TEST(Basis, OuterProductOfVectors) {
	// Element (i, j) is a[i] · b[j], so row 1 is 2 · (4, 5, 6) = (8, 10, 12).
	EXPECT_EQ(Vector3(1, 2, 3).outer(Vector3(4, 5, 6)), Basis(4, 5, 6, 8, 10, 12, 12, 15, 18));
}

TEST(Basis, TextFormPrintsColumns) {
	EXPECT_EQ(text(String(Basis())), "[X: (1.0, 0.0, 0.0), Y: (0.0, 1.0, 0.0), Z: (0.0, 0.0, 1.0)]");
	EXPECT_EQ(text(String(Basis::from_scale(Vector3(2, 3, 4)))), "[X: (2.0, 0.0, 0.0), Y: (0.0, 3.0, 0.0), Z: (0.0, 0.0, 4.0)]");
	// The basis is stored by rows but printed by columns, so Y shows (2, 5, 8) and not (4, 5, 6).
	EXPECT_EQ(text(String(Basis(1, 2, 3, 4, 5, 6, 7, 8, 9.5f))), "[X: (1.0, 4.0, 7.0), Y: (2.0, 5.0, 8.0), Z: (3.0, 6.0, 9.5)]");
}
