// The matrix, quaternion, projection and colour methods reached by name through the built-in
// method table, checked against outside references: Eigen for the matrix-type methods on tables
// of random well-conditioned inputs from a fixed seed, Python's colorsys for the HSV conversions
// (tests/data/core/variant/color_hsv_cases.tsv, written by tools/gen_color_hsv_cases.py), and
// tables of edge cases (singular matrices, identity rotations, greys, alpha extremes).

#include "core/variant/variant.h"

#include "tests/error_capture.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

class OracleMethodTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

const testing::Environment *const oracle_method_tables = testing::AddGlobalTestEnvironment(new OracleMethodTables);

// Calls a method by name through callp and, given a full argument list, again through the
// validated form; both must agree.
Variant call_both_forms(const Variant &p_base, const char *p_method, std::vector<Variant> p_args = {}) {
	std::vector<const Variant *> ptrs;
	for (const Variant &arg : p_args) {
		ptrs.push_back(&arg);
	}
	Variant base = p_base;
	Variant ret;
	Callable::CallError error;
	base.callp(StringName(p_method), ptrs.data(), int(ptrs.size()), ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;

	// The validated form takes every argument, each of its declared type (no defaults filled in).
	const Variant::Type type = p_base.get_type();
	bool exact = Variant::get_builtin_method_argument_count(type, StringName(p_method)) == int(p_args.size());
	for (int i = 0; exact && i < int(p_args.size()); i++) {
		const Variant::Type declared = Variant::get_builtin_method_argument_type(type, StringName(p_method), i);
		exact = declared == Variant::NIL || declared == p_args[i].get_type();
	}
	Variant::ValidatedBuiltInMethod validated = Variant::get_validated_builtin_method(type, StringName(p_method));
	EXPECT_NE(validated, nullptr) << p_method;
	if (validated && exact) {
		Variant vbase = p_base;
		Variant vret;
		validated(&vbase, ptrs.data(), int(ptrs.size()), &vret);
		// Compared by text so that two non-finite results of the same shape also agree.
		EXPECT_EQ(String(vret), String(ret)) << p_method << " (validated form)";
	}
	return ret;
}

Variant call_static(Variant::Type p_type, const char *p_method, std::vector<Variant> p_args) {
	std::vector<const Variant *> ptrs;
	for (const Variant &arg : p_args) {
		ptrs.push_back(&arg);
	}
	Variant ret;
	Callable::CallError error;
	Variant::call_static(p_type, StringName(p_method), ptrs.data(), int(ptrs.size()), ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
	return ret;
}

// Fixed-seed source of inputs; floats are made from the raw 32-bit draws, so the table is the same
// with every standard library.
class Inputs {
	std::mt19937 engine{ 24u };

public:
	float real(float p_from, float p_to) {
		return p_from + (p_to - p_from) * float(double(engine()) / 4294967296.0);
	}
};

const int ROWS = 40;

Eigen::Matrix3f to_eigen(const Basis &p_b) {
	Eigen::Matrix3f m;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			m(i, j) = p_b.rows[i][j];
		}
	}
	return m;
}

Basis from_eigen(const Eigen::Matrix3f &p_m) {
	Basis b;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			b.rows[i][j] = p_m(i, j);
		}
	}
	return b;
}

Eigen::Matrix4f to_eigen(const Transform3D &p_t) {
	Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
	m.topLeftCorner<3, 3>() = to_eigen(p_t.basis);
	m.topRightCorner<3, 1>() = Eigen::Vector3f(p_t.origin.x, p_t.origin.y, p_t.origin.z);
	return m;
}

Eigen::Matrix4f to_eigen(const Projection &p_p) {
	Eigen::Matrix4f m;
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 4; r++) {
			m(r, c) = p_p.columns[c][r];
		}
	}
	return m;
}

Eigen::Quaternionf to_eigen(const Quaternion &p_q) {
	return Eigen::Quaternionf(p_q.w, p_q.x, p_q.y, p_q.z);
}

// Element-wise closeness with the tolerance scaled by the largest expected element.
template <typename M>
testing::AssertionResult near(const M &p_actual, const M &p_expected, float p_tolerance) {
	const float scale = std::max(1.0f, p_expected.cwiseAbs().maxCoeff());
	for (int i = 0; i < p_expected.rows(); i++) {
		for (int j = 0; j < p_expected.cols(); j++) {
			if (!(std::fabs(p_actual(i, j) - p_expected(i, j)) <= p_tolerance * scale)) {
				return testing::AssertionFailure() << "at (" << i << ", " << j << "): " << p_actual(i, j) << " vs " << p_expected(i, j);
			}
		}
	}
	return testing::AssertionSuccess();
}

testing::AssertionResult near(float p_actual, float p_expected, float p_tolerance) {
	if (std::fabs(p_actual - p_expected) <= p_tolerance * std::max(1.0f, std::fabs(p_expected))) {
		return testing::AssertionSuccess();
	}
	return testing::AssertionFailure() << p_actual << " vs " << p_expected;
}

Eigen::Vector3f to_eigen(const Vector3 &p_v) {
	return Eigen::Vector3f(p_v.x, p_v.y, p_v.z);
}

// A well-conditioned general basis: a rotation times positive scales, plus a small shear.
Basis random_basis(Inputs &p_in) {
	const Eigen::Matrix3f rotation = (Eigen::AngleAxisf(p_in.real(-3, 3), Eigen::Vector3f::UnitY()) * Eigen::AngleAxisf(p_in.real(-1.2f, 1.2f), Eigen::Vector3f::UnitX()) * Eigen::AngleAxisf(p_in.real(-3, 3), Eigen::Vector3f::UnitZ())).toRotationMatrix();
	Eigen::Matrix3f shear = Eigen::Matrix3f::Identity();
	shear(0, 1) = p_in.real(-0.3f, 0.3f);
	shear(1, 2) = p_in.real(-0.3f, 0.3f);
	const Eigen::Vector3f scale(p_in.real(0.5f, 2), p_in.real(0.5f, 2), p_in.real(0.5f, 2));
	return from_eigen(rotation * shear * scale.asDiagonal());
}

Quaternion random_unit_quaternion(Inputs &p_in) {
	Eigen::Quaternionf q(p_in.real(-1, 1), p_in.real(-1, 1), p_in.real(-1, 1), p_in.real(-1, 1));
	q.normalize();
	return Quaternion(q.x(), q.y(), q.z(), q.w());
}

bool is_finite(const Basis &p_b) {
	return to_eigen(p_b).allFinite();
}

} // namespace

TEST(VariantMathMethodOracleBasis, InverseTransposeDeterminantAgainstEigen) {
	Inputs in;
	for (int row = 0; row < ROWS; row++) {
		SCOPED_TRACE(row);
		const Basis b = random_basis(in);
		const Eigen::Matrix3f m = to_eigen(b);
		EXPECT_TRUE(near(Eigen::Matrix3f(to_eigen(Basis(call_both_forms(b, "inverse"))).eval()), Eigen::Matrix3f(m.inverse()), 1e-4f));
		EXPECT_TRUE(near(Eigen::Matrix3f(to_eigen(Basis(call_both_forms(b, "transposed"))).eval()), Eigen::Matrix3f(m.transpose()), 0.0f));
		EXPECT_TRUE(near(float(double(call_both_forms(b, "determinant"))), m.determinant(), 1e-5f));
	}
}

// Gram-Schmidt over the columns x, y, z is the Q of a QR factorisation with R's diagonal made positive.
TEST(VariantMathMethodOracleBasis, OrthonormalizedIsGramSchmidtOfTheColumns) {
	Inputs in;
	for (int row = 0; row < ROWS; row++) {
		SCOPED_TRACE(row);
		const Basis b = random_basis(in);
		const Eigen::HouseholderQR<Eigen::Matrix3f> qr(to_eigen(b));
		Eigen::Matrix3f q = qr.householderQ();
		const Eigen::Matrix3f r = qr.matrixQR().triangularView<Eigen::Upper>();
		for (int c = 0; c < 3; c++) {
			if (r(c, c) < 0) {
				q.col(c) = -q.col(c);
			}
		}
		const Basis result = call_both_forms(b, "orthonormalized");
		EXPECT_TRUE(near(to_eigen(result), q, 1e-4f));
		EXPECT_TRUE(bool(call_both_forms(result, "is_orthonormal")));
	}
}

// Order YXZ (the default, 2): the basis is Ry · Rx · Rz; the angles come back while |x| < π/2.
TEST(VariantMathMethodOracleBasis, EulerYXZAgainstEigenAxisRotations) {
	Inputs in;
	for (int row = 0; row < ROWS; row++) {
		SCOPED_TRACE(row);
		const Vector3 angles(in.real(-1.4f, 1.4f), in.real(-3.1f, 3.1f), in.real(-3.1f, 3.1f));
		const Eigen::Matrix3f expected = (Eigen::AngleAxisf(angles.y, Eigen::Vector3f::UnitY()) * Eigen::AngleAxisf(angles.x, Eigen::Vector3f::UnitX()) * Eigen::AngleAxisf(angles.z, Eigen::Vector3f::UnitZ())).toRotationMatrix();

		const Basis b = call_static(Variant::BASIS, "from_euler", { angles, int64_t(2) });
		EXPECT_TRUE(near(to_eigen(b), expected, 1e-5f));
		EXPECT_EQ(Variant(b), call_static(Variant::BASIS, "from_euler", { angles })) << "default order";

		const Vector3 back = call_both_forms(b, "get_euler", { int64_t(2) });
		EXPECT_TRUE(near(to_eigen(back), to_eigen(angles), 1e-3f));
		EXPECT_EQ(Variant(back), call_both_forms(b, "get_euler")) << "default order";
	}
}

TEST(VariantMathMethodOracleBasis, RotationQuaternionAgainstEigen) {
	Inputs in;
	for (int row = 0; row < ROWS; row++) {
		SCOPED_TRACE(row);
		const Quaternion source = random_unit_quaternion(in);
		const Eigen::Matrix3f rotation = to_eigen(source).toRotationMatrix();
		// A positive scale along each column leaves the rotation part unchanged.
		const Eigen::Vector3f scale(in.real(0.5f, 3), in.real(0.5f, 3), in.real(0.5f, 3));
		const Basis b = from_eigen(rotation * scale.asDiagonal());

		const Eigen::Quaternionf expected(rotation);
		const Quaternion q = call_both_forms(b, "get_rotation_quaternion");
		// q and -q are one rotation.
		const float sign = to_eigen(q).dot(expected) < 0 ? -1.0f : 1.0f;
		EXPECT_TRUE(near(Eigen::Vector4f(sign * to_eigen(q).coeffs()), Eigen::Vector4f(expected.coeffs()), 1e-4f));
	}
}

// Between two rotations, Basis.slerp is the rotation of the quaternion slerp.
TEST(VariantMathMethodOracleBasis, SlerpOfRotationsAgainstEigen) {
	Inputs in;
	for (int row = 0; row < ROWS; row++) {
		SCOPED_TRACE(row);
		const Eigen::Quaternionf a = to_eigen(random_unit_quaternion(in));
		const Eigen::Quaternionf b = to_eigen(random_unit_quaternion(in));
		const float weight = in.real(0, 1);
		const Basis from = from_eigen(a.toRotationMatrix());
		const Basis to = from_eigen(b.toRotationMatrix());
		const Basis result = call_both_forms(from, "slerp", { to, weight });
		EXPECT_TRUE(near(to_eigen(result), Eigen::Matrix3f(a.slerp(weight, b).toRotationMatrix()), 1e-4f));
	}
}

TEST(VariantMathMethodOracleTransform3D, InversesAgainstEigen) {
	Inputs in;
	for (int row = 0; row < ROWS; row++) {
		SCOPED_TRACE(row);
		const Vector3 origin(in.real(-10, 10), in.real(-10, 10), in.real(-10, 10));
		const Transform3D general(random_basis(in), origin);
		EXPECT_TRUE(near(to_eigen(Transform3D(call_both_forms(general, "affine_inverse"))), Eigen::Matrix4f(to_eigen(general).inverse()), 1e-4f));

		// inverse() is for rotations and translations only: it transposes the basis.
		const Transform3D rigid(from_eigen(to_eigen(random_unit_quaternion(in)).toRotationMatrix()), origin);
		EXPECT_TRUE(near(to_eigen(Transform3D(call_both_forms(rigid, "inverse"))), Eigen::Matrix4f(to_eigen(rigid).inverse()), 1e-4f));
	}
}

TEST(VariantMathMethodOracleProjection, InverseAndDeterminantAgainstEigen) {
	Inputs in;
	int rows = 0;
	while (rows < ROWS) {
		Projection p;
		for (int c = 0; c < 4; c++) {
			p.columns[c] = Vector4(in.real(-2, 2), in.real(-2, 2), in.real(-2, 2), in.real(-2, 2));
		}
		const Eigen::Matrix4f m = to_eigen(p);
		Eigen::JacobiSVD<Eigen::Matrix4f> svd(m);
		const Eigen::Vector4f singular = svd.singularValues();
		if (singular(0) / singular(3) > 50) {
			continue; // Only well-conditioned rows.
		}
		SCOPED_TRACE(rows);
		rows++;
		EXPECT_TRUE(near(float(double(call_both_forms(p, "determinant"))), m.determinant(), 1e-4f));
		EXPECT_TRUE(near(to_eigen(Projection(call_both_forms(p, "inverse"))), Eigen::Matrix4f(m.inverse()), 1e-3f));
	}
}

TEST(VariantMathMethodOracleQuaternion, SlerpInverseAxisAngleAgainstEigen) {
	Inputs in;
	for (int row = 0; row < ROWS; row++) {
		SCOPED_TRACE(row);
		Quaternion a = random_unit_quaternion(in);
		const Quaternion b = random_unit_quaternion(in);
		const float weight = in.real(0, 1);

		const Quaternion s = call_both_forms(a, "slerp", { b, weight });
		const Eigen::Quaternionf expected = to_eigen(a).slerp(weight, to_eigen(b));
		EXPECT_TRUE(near(Eigen::Vector4f(to_eigen(s).coeffs()), Eigen::Vector4f(expected.coeffs()), 1e-4f));

		const Quaternion inv = call_both_forms(a, "inverse");
		EXPECT_TRUE(near(Eigen::Vector4f(to_eigen(inv).coeffs()), Eigen::Vector4f(to_eigen(a).inverse().coeffs()), 1e-5f));

		// Eigen gives the angle in [0, π]: compare on the half with w ≥ 0, where the two agree.
		if (a.w < 0) {
			a = Quaternion(-a.x, -a.y, -a.z, -a.w);
		}
		const Eigen::AngleAxisf axis_angle(to_eigen(a));
		EXPECT_TRUE(near(to_eigen(Vector3(call_both_forms(a, "get_axis"))), axis_angle.axis(), 1e-3f));
		EXPECT_TRUE(near(float(double(call_both_forms(a, "get_angle"))), axis_angle.angle(), 1e-4f));
	}
}

// Edge rows of the matrix-type methods.
TEST(VariantMathMethodOracleEdges, SingularMatrices) {
	struct Row {
		const char *name;
		Basis basis;
	};
	const Row rows[] = {
		{ "zero", Basis(0, 0, 0, 0, 0, 0, 0, 0, 0) },
		{ "repeated row", Basis(1, 2, 3, 1, 2, 3, 0, 1, 0) },
		{ "flattened axis", Basis(1, 0, 0, 0, 1, 0, 0, 0, 0) },
		{ "dependent columns", Basis(1, 2, 3, 2, 4, 6, 3, 6, 9) },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(double(call_both_forms(row.basis, "determinant")), 0.0);
		EXPECT_FLOAT_EQ(to_eigen(row.basis).determinant(), 0.0f);
		// Not refused, not a crash: the inverse of a singular basis is not finite.
		const Basis inverse = call_both_forms(row.basis, "inverse");
		EXPECT_FALSE(is_finite(inverse));
		EXPECT_FALSE(bool(call_both_forms(inverse, "is_finite")));
	}

	// A singular projection reports the failed pivot and answers the matrix unchanged.
	ErrorCapture capture;
	Projection flat;
	flat.columns[2] = Vector4(0, 0, 0, 0);
	EXPECT_EQ(double(call_both_forms(flat, "determinant")), 0.0);
	EXPECT_EQ(call_both_forms(flat, "inverse"), Variant(flat));
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_NE(capture.last_error().find("r2[2]"), std::string::npos) << capture.last_error();
}

TEST(VariantMathMethodOracleEdges, RotationsAtTheirLimits) {
	// The identity rotation: angle 0, and an axis that is the zero vector rather than NaN.
	const Quaternion identity;
	EXPECT_EQ(double(call_both_forms(identity, "get_angle")), 0.0);
	EXPECT_EQ(call_both_forms(identity, "get_axis"), Variant(Vector3(0, 0, 0)));
	EXPECT_EQ(call_both_forms(identity, "inverse"), Variant(identity));

	// Slerp between one rotation and itself, and at the ends.
	const Quaternion q = Quaternion(Vector3(0, 1, 0), 1.0f);
	EXPECT_TRUE(Quaternion(call_both_forms(q, "slerp", { q, 0.5 })).is_equal_approx(q));
	EXPECT_TRUE(Quaternion(call_both_forms(identity, "slerp", { q, 0.0 })).is_equal_approx(identity));
	EXPECT_TRUE(Quaternion(call_both_forms(identity, "slerp", { q, 1.0 })).is_equal_approx(q));
	// q and -q: the shorter way, so the result is q's rotation.
	const Quaternion negated(-q.x, -q.y, -q.z, -q.w);
	const Eigen::Quaternionf mid = to_eigen(identity).slerp(0.5f, to_eigen(negated));
	const Quaternion s = call_both_forms(identity, "slerp", { negated, 0.5 });
	EXPECT_TRUE(near(Eigen::Vector4f(to_eigen(s).coeffs()), Eigen::Vector4f(mid.coeffs()), 1e-5f));

	// A half turn: angle π, axis the rotation axis.
	const Quaternion half_turn(1, 0, 0, 0);
	EXPECT_TRUE(near(float(double(call_both_forms(half_turn, "get_angle"))), float(M_PI), 1e-6f));
	EXPECT_EQ(call_both_forms(half_turn, "get_axis"), Variant(Vector3(1, 0, 0)));

	// Euler YXZ at the gimbal lock (x = ±π/2) still rebuilds the same basis.
	for (const float pitch : { float(M_PI / 2), float(-M_PI / 2) }) {
		SCOPED_TRACE(pitch);
		const Basis locked = call_static(Variant::BASIS, "from_euler", { Vector3(pitch, 0.7f, 0.2f), int64_t(2) });
		const Vector3 angles = call_both_forms(locked, "get_euler", { int64_t(2) });
		const Basis rebuilt = call_static(Variant::BASIS, "from_euler", { angles, int64_t(2) });
		EXPECT_TRUE(near(to_eigen(rebuilt), to_eigen(locked), 1e-4f));
	}

	// The identity transform is its own inverse in both forms.
	EXPECT_EQ(call_both_forms(Transform3D(), "affine_inverse"), Variant(Transform3D()));
	EXPECT_EQ(call_both_forms(Transform3D(), "inverse"), Variant(Transform3D()));
}

// HSV conversions against colorsys: from_hsv by name (static), and the h, s, v members read back.
TEST(VariantMathMethodOracleColor, HsvAgainstColorsys) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/core/variant/color_hsv_cases.tsv");
	ASSERT_TRUE(file.is_open());
	std::string line;
	int rows = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::istringstream fields(line);
		std::string kind;
		float in[3];
		float alpha;
		float out[3];
		fields >> kind >> in[0] >> in[1] >> in[2] >> alpha >> out[0] >> out[1] >> out[2];
		ASSERT_FALSE(fields.fail()) << line;
		SCOPED_TRACE(line);
		rows++;

		if (kind == "from_hsv") {
			const Color c = call_static(Variant::COLOR, "from_hsv", { in[0], in[1], in[2], alpha });
			EXPECT_TRUE(near(c.r, out[0], 1e-5f));
			EXPECT_TRUE(near(c.g, out[1], 1e-5f));
			EXPECT_TRUE(near(c.b, out[2], 1e-5f));
			EXPECT_EQ(c.a, alpha);
			if (alpha == 1.0f) {
				EXPECT_EQ(Variant(c), call_static(Variant::COLOR, "from_hsv", { in[0], in[1], in[2] })) << "default alpha";
			}
		} else {
			ASSERT_EQ(kind, "to_hsv");
			const Variant c = Color(in[0], in[1], in[2], alpha);
			bool valid = false;
			const char *names[3] = { "h", "s", "v" };
			float hsv[3];
			for (int i = 0; i < 3; i++) {
				hsv[i] = float(double(c.get_named(StringName(names[i]), valid)));
				EXPECT_TRUE(valid) << names[i];
				EXPECT_TRUE(near(hsv[i], out[i], 1e-5f)) << names[i];
			}
			// Round trip: the colour rebuilt from its own h, s, v and alpha.
			const Color back = call_static(Variant::COLOR, "from_hsv", { hsv[0], hsv[1], hsv[2], alpha });
			EXPECT_TRUE(near(back.r, in[0], 1e-5f));
			EXPECT_TRUE(near(back.g, in[1], 1e-5f));
			EXPECT_TRUE(near(back.b, in[2], 1e-5f));
			EXPECT_EQ(back.a, alpha);
		}
	}
	EXPECT_GT(rows, 0);
}

// Setting one of h, s, v by name keeps the other two and the alpha; alpha extremes pass through.
TEST(VariantMathMethodOracleColor, HsvMembersSetByName) {
	struct Row {
		const char *member;
		float value;
		float h, s, v, a;
	};
	const Row rows[] = {
		{ "h", 0.5f, 0.1f, 0.8f, 0.6f, 0.0f },
		{ "s", 0.25f, 0.3f, 0.9f, 0.7f, 1.0f },
		{ "v", 0.2f, 0.7f, 0.5f, 0.9f, 0.5f },
		{ "v", 0.0f, 0.7f, 0.5f, 0.9f, 1.0f }, // Black: h and s are lost, as colorsys says (0, 0, 0).
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.member);
		Variant c = Color::from_hsv(row.h, row.s, row.v, row.a);
		bool valid = false;
		c.set_named(StringName(row.member), row.value, valid);
		ASSERT_TRUE(valid);
		const std::string member = row.member;
		const float h = member == "h" ? row.value : row.h;
		const float s = member == "s" ? row.value : row.s;
		const float v = member == "v" ? row.value : row.v;
		const Color expected = call_static(Variant::COLOR, "from_hsv", { h, s, v, row.a });
		const Color got = c;
		EXPECT_TRUE(near(got.r, expected.r, 1e-5f));
		EXPECT_TRUE(near(got.g, expected.g, 1e-5f));
		EXPECT_TRUE(near(got.b, expected.b, 1e-5f));
		EXPECT_EQ(got.a, row.a);
	}
}

// Alpha extremes and out-of-range channels through the colour methods.
TEST(VariantMathMethodOracleColor, AlphaAndRangeEdges) {
	struct Row {
		Color color;
		Color inverted;
		Color clamped;
	};
	const Row rows[] = {
		{ Color(0.2f, 0.4f, 0.6f, 0.0f), Color(0.8f, 0.6f, 0.4f, 0.0f), Color(0.2f, 0.4f, 0.6f, 0.0f) },
		{ Color(0.2f, 0.4f, 0.6f, 1.0f), Color(0.8f, 0.6f, 0.4f, 1.0f), Color(0.2f, 0.4f, 0.6f, 1.0f) },
		{ Color(1.5f, -0.5f, 0.5f, 2.0f), Color(-0.5f, 1.5f, 0.5f, 2.0f), Color(1.0f, 0.0f, 0.5f, 1.0f) },
		{ Color(0, 0, 0, -1.0f), Color(1, 1, 1, -1.0f), Color(0, 0, 0, 0) },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(String(Variant(row.color)).utf8().get_data());
		const Color inverted = call_both_forms(row.color, "inverted");
		EXPECT_TRUE(near(inverted.r, row.inverted.r, 1e-6f));
		EXPECT_TRUE(near(inverted.g, row.inverted.g, 1e-6f));
		EXPECT_TRUE(near(inverted.b, row.inverted.b, 1e-6f));
		EXPECT_EQ(inverted.a, row.inverted.a) << "alpha is not inverted";
		EXPECT_EQ(call_both_forms(row.color, "clamp"), Variant(row.clamped));
		// from_hsv keeps any alpha as given.
		EXPECT_EQ(Color(call_static(Variant::COLOR, "from_hsv", { 0.3, 0.5, 0.5, row.color.a })).a, row.color.a);
	}
	// Blending onto a fully transparent colour gives the other colour; an opaque top colour wins.
	const Color top(0.9f, 0.1f, 0.3f, 1.0f);
	EXPECT_EQ(call_both_forms(Color(0.2f, 0.4f, 0.6f, 0.0f), "blend", { top }), Variant(top));
	const Color under(0.2f, 0.4f, 0.6f, 0.7f);
	EXPECT_TRUE(Color(call_both_forms(under, "blend", { Color(0.9f, 0.1f, 0.3f, 0.0f) })).is_equal_approx(under));
}
