// Basis operations: products and inverses, Euler angles in all six orders, axis-angle and
// quaternion conversions, Gram-Schmidt, look-at, Jacobi diagonalisation and the rotation of
// second-order spherical harmonics. Degenerate input is never refused; only an unknown Euler
// order reports.

#include "core/math/basis.h"

#include "core/math/math_funcs.h"
#include "core/string/ustring.h"

namespace {

// pi / 2 as a float (1.5707964): the pitch of the gimbal-lock branches.
constexpr real_t HALF_PI = real_t(Math::PI / 2.0);

} // namespace

// ---- Products and arithmetic

Basis Basis::operator+(const Basis &p_matrix) const {
	Basis result = *this;
	result += p_matrix;
	return result;
}

void Basis::operator+=(const Basis &p_matrix) {
	rows[0] += p_matrix.rows[0];
	rows[1] += p_matrix.rows[1];
	rows[2] += p_matrix.rows[2];
}

Basis Basis::operator-(const Basis &p_matrix) const {
	Basis result = *this;
	result -= p_matrix;
	return result;
}

void Basis::operator-=(const Basis &p_matrix) {
	rows[0] -= p_matrix.rows[0];
	rows[1] -= p_matrix.rows[1];
	rows[2] -= p_matrix.rows[2];
}

Basis Basis::operator*(real_t p_val) const {
	Basis result = *this;
	result *= p_val;
	return result;
}

void Basis::operator*=(real_t p_val) {
	rows[0] *= p_val;
	rows[1] *= p_val;
	rows[2] *= p_val;
}

Basis Basis::operator/(real_t p_val) const {
	Basis result = *this;
	result /= p_val;
	return result;
}

void Basis::operator/=(real_t p_val) {
	rows[0] /= p_val;
	rows[1] /= p_val;
	rows[2] /= p_val;
}

// The comparison is exact, so a NaN element makes a basis unequal even to itself, while +0 and -0
// count as equal.
bool Basis::operator==(const Basis &p_matrix) const {
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			if (rows[i][j] != p_matrix.rows[i][j]) {
				return false;
			}
		}
	}
	return true;
}

// Cofactor expansion down the first column. The sign matters as much as the size: a negative value
// means the basis mirrors, which is what get_scale, get_rotation_euler and get_rotation_quaternion
// test for.
real_t Basis::determinant() const {
	return rows[0][0] * (rows[1][1] * rows[2][2] - rows[2][1] * rows[1][2]) -
			rows[1][0] * (rows[0][1] * rows[2][2] - rows[2][1] * rows[0][2]) +
			rows[2][0] * (rows[0][1] * rows[1][2] - rows[1][1] * rows[0][2]);
}

void Basis::invert() {
	// These three cofactors serve twice: weighted by the first row they sum to the determinant,
	// and scaled by its reciprocal they form the first column of the inverse. For a diagonal of 2,
	// 4, 5, co0 is 20, det is 40 and the first element becomes 20 / 40 = 0.5.
	const real_t co0 = rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1];
	const real_t co1 = rows[1][2] * rows[2][0] - rows[1][0] * rows[2][2];
	const real_t co2 = rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0];
	const real_t det = rows[0][0] * co0 + rows[0][1] * co1 + rows[0][2] * co2;
	// A singular basis is not refused: the result is non-finite.
	const real_t s = real_t(1) / det;
	*this = Basis(
			co0 * s, (rows[0][2] * rows[2][1] - rows[0][1] * rows[2][2]) * s, (rows[0][1] * rows[1][2] - rows[0][2] * rows[1][1]) * s,
			co1 * s, (rows[0][0] * rows[2][2] - rows[0][2] * rows[2][0]) * s, (rows[0][2] * rows[1][0] - rows[0][0] * rows[1][2]) * s,
			co2 * s, (rows[0][1] * rows[2][0] - rows[0][0] * rows[2][1]) * s, (rows[0][0] * rows[1][1] - rows[0][1] * rows[1][0]) * s);
}

Basis Basis::inverse() const {
	Basis b = *this;
	b.invert();
	return b;
}

// Swapping the three pairs across the diagonal is enough, as the diagonal stays put. For an
// orthonormal basis the result is also the inverse, at far less cost than invert.
void Basis::transpose() {
	std::swap(rows[0][1], rows[1][0]);
	std::swap(rows[0][2], rows[2][0]);
	std::swap(rows[1][2], rows[2][1]);
}

Basis Basis::transposed() const {
	Basis b = *this;
	b.transpose();
	return b;
}

// ---- Scale

Basis Basis::from_scale(const Vector3 &p_scale) {
	return Basis(p_scale.x, 0, 0, 0, p_scale.y, 0, 0, 0, p_scale.z);
}

// Same result as from_scale(p_scale) * *this: the scale acts after the basis, along the parent
// axes.
void Basis::scale(const Vector3 &p_scale) {
	rows[0] *= p_scale.x;
	rows[1] *= p_scale.y;
	rows[2] *= p_scale.z;
}

Basis Basis::scaled(const Vector3 &p_scale) const {
	Basis b = *this;
	b.scale(p_scale);
	return b;
}

// Same result as *this * from_scale(p_scale): the scale acts before the basis, along its own axes,
// so column lengths change and column directions stay (a negative factor reverses them).
void Basis::scale_local(const Vector3 &p_scale) {
	for (int i = 0; i < 3; i++) {
		rows[i][0] *= p_scale.x;
		rows[i][1] *= p_scale.y;
		rows[i][2] *= p_scale.z;
	}
}

Basis Basis::scaled_local(const Vector3 &p_scale) const {
	Basis b = *this;
	b.scale_local(p_scale);
	return b;
}

Vector3 Basis::get_column_lengths() const {
	return Vector3(get_column(0).length(), get_column(1).length(), get_column(2).length());
}

// The determinant cannot tell which axis was mirrored, so its sign goes onto all three lengths. A
// diagonal of -2, 3, 4 has determinant -24 and gives (-2, -3, -4); the half turn that makes up the
// difference appears in get_rotation_euler.
Vector3 Basis::get_scale() const {
	// Sign of the determinant: -1 for a mirrored basis, 0 for a singular (or NaN) one.
	return get_column_lengths() * Math::sign(determinant());
}

real_t Basis::get_mean_row_length() const {
	return (rows[0].length() + rows[1].length() + rows[2].length()) / real_t(3);
}

// ---- Orthonormalisation

void Basis::orthonormalize() {
	// The column order sets the priority: X keeps its direction, Y is bent to be perpendicular to
	// X, and Z gives way to both. Z is not rebuilt with a cross product, so a mirrored basis stays
	// mirrored.
	Vector3 x = get_column(0);
	Vector3 y = get_column(1);
	Vector3 z = get_column(2);

	x.normalize();
	// x * x.dot(y) is the part of y along x only while x has length 1, so x has to be normalized
	// first. With x = (2, 0, 0) and y = (1, 3, 0), x becomes (1, 0, 0), y becomes (0, 3, 0) and
	// then (0, 1, 0).
	y = y - x * x.dot(y);
	y.normalize();
	z = z - x * x.dot(z) - y * y.dot(z);
	z.normalize();

	set_columns(x, y, z);
}

Basis Basis::orthonormalized() const {
	Basis b = *this;
	b.orthonormalize();
	return b;
}

void Basis::orthogonalize_keeping_scale() {
	// The scale has to be read before orthonormalize, which discards the column lengths.
	const Vector3 s = get_scale();
	orthonormalize();
	scale_local(s);
}

// ---- Predicates

bool Basis::is_orthogonal() const {
	// The dot products are not divided by the column lengths, so the outcome depends on the scale
	// of the basis, and a zero column counts as perpendicular to the others.
	const Vector3 x = get_column(0);
	const Vector3 y = get_column(1);
	const Vector3 z = get_column(2);
	return Math::is_zero_approx(x.dot(y)) && Math::is_zero_approx(x.dot(z)) && Math::is_zero_approx(y.dot(z));
}

bool Basis::is_orthonormal() const {
	// Squared lengths are compared with 1, which saves the square roots. The determinant is not
	// looked at, so a mirrored basis such as a diagonal of -1, 1, 1 passes too.
	const Vector3 x = get_column(0);
	const Vector3 y = get_column(1);
	const Vector3 z = get_column(2);
	return Math::is_equal_approx(x.length_squared(), real_t(1)) && Math::is_equal_approx(y.length_squared(), real_t(1)) && Math::is_equal_approx(z.length_squared(), real_t(1)) &&
			Math::is_zero_approx(x.dot(y)) && Math::is_zero_approx(x.dot(z)) && Math::is_zero_approx(y.dot(z));
}

bool Basis::is_conformal() const {
	// Perpendicular columns of one common length: rotation and uniform scale, with mirroring
	// allowed. A diagonal of 2, 2, 2 passes here but fails is_orthonormal.
	const Vector3 x = get_column(0);
	const Vector3 y = get_column(1);
	const Vector3 z = get_column(2);
	const real_t x_len_sq = x.length_squared();
	return Math::is_equal_approx(x_len_sq, y.length_squared()) && Math::is_equal_approx(x_len_sq, z.length_squared()) &&
			Math::is_zero_approx(x.dot(y)) && Math::is_zero_approx(x.dot(z)) && Math::is_zero_approx(y.dot(z));
}

bool Basis::is_equal_approx(const Basis &p_basis) const {
	return rows[0].is_equal_approx(p_basis.rows[0]) && rows[1].is_equal_approx(p_basis.rows[1]) && rows[2].is_equal_approx(p_basis.rows[2]);
}

bool Basis::is_same(const Basis &p_basis) const {
	return rows[0].is_same(p_basis.rows[0]) && rows[1].is_same(p_basis.rows[1]) && rows[2].is_same(p_basis.rows[2]);
}

bool Basis::is_finite() const {
	return rows[0].is_finite() && rows[1].is_finite() && rows[2].is_finite();
}

// ---- Euler angles

void Basis::set_euler(const Vector3 &p_euler, EulerOrder p_order) {
	real_t c = Math::cos(p_euler.x);
	real_t s = Math::sin(p_euler.x);
	// Positive angles turn counter-clockwise seen from the tip of the axis: with x = pi / 2 this
	// matrix takes (0, 1, 0) to (0, 0, 1). The sines sit the other way round in ymat because Y
	// turns Z towards X.
	const Basis xmat(1, 0, 0, 0, c, -s, 0, s, c);

	c = Math::cos(p_euler.y);
	s = Math::sin(p_euler.y);
	const Basis ymat(c, 0, s, 0, 1, 0, -s, 0, c);

	c = Math::cos(p_euler.z);
	s = Math::sin(p_euler.z);
	const Basis zmat(c, -s, 0, s, c, 0, 0, 0, 1);

	// The full products (with their zero and unit terms) let non-finite angles propagate alike
	// in every order.
	switch (p_order) {
		// In each case the factors stand in the order of the letters, so the last letter acts on a
		// vector first: for XYZ the turn about Z comes first and the one about X last. get_euler
		// depends on exactly these products.
		case EULER_ORDER_XYZ:
			*this = xmat * (ymat * zmat);
			break;
		case EULER_ORDER_XZY:
			*this = xmat * zmat * ymat;
			break;
		case EULER_ORDER_YXZ:
			*this = ymat * xmat * zmat;
			break;
		case EULER_ORDER_YZX:
			*this = ymat * zmat * xmat;
			break;
		case EULER_ORDER_ZXY:
			*this = zmat * xmat * ymat;
			break;
		case EULER_ORDER_ZYX:
			*this = zmat * ymat * xmat;
			break;
		// The basis is not written in this case, so it keeps its previous value, and from_euler
		// hands back the identity.
		default:
			FAIL_MSG("Invalid Euler order parameter.");
	}
}

Basis Basis::from_euler(const Vector3 &p_euler, EulerOrder p_order) {
	Basis b;
	b.set_euler(p_euler, p_order);
	return b;
}

Vector3 Basis::get_euler(EulerOrder p_order) const {
	// The general branch needs the pivot strictly inside (-limit, limit); a NaN pivot falls into
	// the high branch.
	const real_t epsilon = real_t(0.00000025);
	// Near a pivot of +1 or -1 the cosine of the middle angle vanishes, and the two outer angles
	// turn about the same line. They can no longer be told apart, so the outer branches set one of
	// them to 0 and let the other carry the combined turn.
	const real_t limit = real_t(1) - epsilon;
	auto e = [this](int i, int j) { return rows[i][j]; };

	Vector3 euler;
	switch (p_order) {
		case EULER_ORDER_XYZ: {
			// For X * Y * Z this element is sin(y), so y comes from asin.
			const real_t p = e(0, 2);
			if (p < limit && p > -limit) {
				// asin alone covers just -pi/2 to pi/2. A turn of 120 degrees about Y has e(0, 2)
				// = 0.866 and e(0, 0) = -0.5; this branch returns y = 120 degrees, where the
				// general one would give y = 60 degrees with half turns in x and z. The exact
				// comparisons confine it to matrices whose other elements are untouched by
				// rounding.
				if (e(1, 0) == 0 && e(0, 1) == 0 && e(1, 2) == 0 && e(2, 1) == 0 && e(1, 1) == 1) {
					// A pure rotation about Y.
					euler = Vector3(0, Math::atan2(e(0, 2), e(0, 0)), 0);
				} else {
					// Both atan2 calls take a sine and a cosine that share the factor cos(y). It
					// is positive in this branch, so it cancels without changing the quadrant.
					euler = Vector3(Math::atan2(-e(1, 2), e(2, 2)), Math::asin(p), Math::atan2(-e(0, 1), e(0, 0)));
				}
			} else if (p <= -limit) {
				euler = Vector3(Math::atan2(e(2, 1), e(1, 1)), -HALF_PI, 0);
			} else {
				euler = Vector3(Math::atan2(e(2, 1), e(1, 1)), HALF_PI, 0);
			}
		} break;
		case EULER_ORDER_XZY: {
			// This element is -sin(z), so a pivot near -1 means z = +pi/2; the signs in the two
			// lock branches are therefore opposite to those of XYZ.
			const real_t p = e(0, 1);
			if (p < limit && p > -limit) {
				euler = Vector3(Math::atan2(e(2, 1), e(1, 1)), Math::atan2(e(0, 2), e(0, 0)), Math::asin(-p));
			} else if (p <= -limit) {
				euler = Vector3(-Math::atan2(e(1, 2), e(2, 2)), 0, HALF_PI);
			} else {
				euler = Vector3(-Math::atan2(e(1, 2), e(2, 2)), 0, -HALF_PI);
			}
		} break;
		case EULER_ORDER_YXZ: {
			// This element is -sin(x), so a pivot near -1 means x = +pi/2. With z set to 0 the top
			// row is then (cos y, sin y, 0); at x = -pi/2 the sine changes sign, hence the negated
			// atan2 in the last branch.
			const real_t p = e(1, 2);
			if (p < limit && p > -limit) {
				// Serves the same purpose as the Y case in XYZ: a turn of 120 degrees about X
				// stays (120, 0, 0) degrees instead of becoming 60 with half turns in y and z.
				if (e(1, 0) == 0 && e(0, 1) == 0 && e(0, 2) == 0 && e(2, 0) == 0 && e(0, 0) == 1) {
					// A pure rotation about X.
					euler = Vector3(Math::atan2(-p, e(1, 1)), 0, 0);
				} else {
					euler = Vector3(Math::asin(-p), Math::atan2(e(0, 2), e(2, 2)), Math::atan2(e(1, 0), e(1, 1)));
				}
			} else if (p <= -limit) {
				euler = Vector3(HALF_PI, Math::atan2(e(0, 1), e(0, 0)), 0);
			} else {
				euler = Vector3(-HALF_PI, -Math::atan2(e(0, 1), e(0, 0)), 0);
			}
		} break;
		case EULER_ORDER_YZX: {
			// This element is sin(z). Under lock it is y, the first factor, that is set to 0: the
			// bottom row of Z * X is the bottom row of X alone, so x is read there with the same
			// formula at both ends.
			const real_t p = e(1, 0);
			if (p < limit && p > -limit) {
				euler = Vector3(Math::atan2(-e(1, 2), e(1, 1)), Math::atan2(-e(2, 0), e(0, 0)), Math::asin(p));
			} else if (p <= -limit) {
				euler = Vector3(Math::atan2(e(2, 1), e(2, 2)), 0, -HALF_PI);
			} else {
				euler = Vector3(Math::atan2(e(2, 1), e(2, 2)), 0, HALF_PI);
			}
		} break;
		case EULER_ORDER_ZXY: {
			// This element is sin(x). Under lock z, the first factor, is set to 0, and the top row
			// of X * Y is that of Y alone, which gives y at both ends.
			const real_t p = e(2, 1);
			if (p < limit && p > -limit) {
				euler = Vector3(Math::asin(p), Math::atan2(-e(2, 0), e(2, 2)), Math::atan2(-e(0, 1), e(1, 1)));
			} else if (p <= -limit) {
				euler = Vector3(-HALF_PI, Math::atan2(e(0, 2), e(0, 0)), 0);
			} else {
				euler = Vector3(HALF_PI, Math::atan2(e(0, 2), e(0, 0)), 0);
			}
		} break;
		case EULER_ORDER_ZYX: {
			// This element is -sin(y), so a pivot near -1 means y = +pi/2. Under lock x is set to
			// 0 and z is read from the middle column.
			const real_t p = e(2, 0);
			if (p < limit && p > -limit) {
				euler = Vector3(Math::atan2(e(2, 1), e(2, 2)), Math::asin(-p), Math::atan2(e(1, 0), e(0, 0)));
			} else if (p <= -limit) {
				euler = Vector3(0, HALF_PI, -Math::atan2(e(0, 1), e(1, 1)));
			} else {
				euler = Vector3(0, -HALF_PI, -Math::atan2(e(0, 1), e(1, 1)));
			}
		} break;
		default:
			FAIL_V_MSG(Vector3(), "Invalid parameter for get_euler(order)");
	}
	return euler;
}

Vector3 Basis::get_rotation_euler(EulerOrder p_order) const {
	Basis m = orthonormalized();
	if (m.determinant() < 0) {
		// Negating a 3x3 matrix flips the sign of its determinant, which turns a mirrored basis
		// into a rotation that get_euler can read. It pairs with the three negative lengths of
		// get_scale: a diagonal of -2, 3, 4 becomes 1, -1, -1 here, and multiplied by (-2, -3, -4)
		// that restores the original.
		m *= real_t(-1);
	}
	return m.get_euler(p_order);
}

// The scale stands on the right, so it stretches along the local axes before the rotation and the
// columns stay perpendicular.
void Basis::set_euler_and_scale(const Vector3 &p_euler, const Vector3 &p_scale, EulerOrder p_order) {
	*this = from_euler(p_euler, p_order) * from_scale(p_scale);
}

// The new rotation stands on the left, so it turns the basis about the parent axes.
Basis Basis::rotated_euler(const Vector3 &p_euler, EulerOrder p_order) const {
	return from_euler(p_euler, p_order) * *this;
}

// ---- Axis and angle

void Basis::set_axis_angle(const Vector3 &p_axis, real_t p_angle) {
	// Axis-angle rotation formula. The diagonal blends from 1 at angle 0 towards the squared axis
	// component. The formula relies on the squares adding up to 1; with another axis length the
	// result is no rotation.
	const Vector3 axis_sq(p_axis.x * p_axis.x, p_axis.y * p_axis.y, p_axis.z * p_axis.z);
	const real_t cosine = Math::cos(p_angle);
	rows[0][0] = axis_sq.x + cosine * (real_t(1) - axis_sq.x);
	rows[1][1] = axis_sq.y + cosine * (real_t(1) - axis_sq.y);
	rows[2][2] = axis_sq.z + cosine * (real_t(1) - axis_sq.z);

	const real_t sine = Math::sin(p_angle);
	const real_t t = real_t(1) - cosine;

	// Each off-diagonal pair shares a symmetric part and differs in the sign of the sine part. For
	// axis (0, 0, 1) and 90 degrees, xyzt is 0 and zyxs is 1, giving -1 at [0][1] and +1 at
	// [1][0]. get_axis_angle recovers the axis from these differences.
	real_t xyzt = p_axis.x * p_axis.y * t;
	real_t zyxs = p_axis.z * sine;
	rows[0][1] = xyzt - zyxs;
	rows[1][0] = xyzt + zyxs;

	xyzt = p_axis.x * p_axis.z * t;
	zyxs = p_axis.y * sine;
	rows[0][2] = xyzt + zyxs;
	rows[2][0] = xyzt - zyxs;

	xyzt = p_axis.y * p_axis.z * t;
	zyxs = p_axis.x * sine;
	rows[1][2] = xyzt - zyxs;
	rows[2][1] = xyzt + zyxs;
}

void Basis::get_axis_angle(Vector3 &r_axis, real_t &r_angle) const {
	const real_t epsilon = APPROX_EPSILON;
	auto e = [this](int i, int j) { return rows[i][j]; };

	// The differences across the diagonal equal 2 * sin(angle) times the axis, so they fade out at
	// both 0 and pi and the axis has to be found another way.
	if (Math::abs(e(0, 1) - e(1, 0)) < epsilon && Math::abs(e(0, 2) - e(2, 0)) < epsilon && Math::abs(e(1, 2) - e(2, 1)) < epsilon) {
		// Symmetric: the angle is 0 or pi.
		const real_t trace = e(0, 0) + e(1, 1) + e(2, 2);
		// Small off-diagonal elements alone do not prove the identity: a half turn about X is
		// diagonal as well, with trace -1 instead of 3. With no turn the axis is arbitrary, and Y
		// is returned.
		if (Math::abs(e(0, 1)) < epsilon && Math::abs(e(1, 0)) < epsilon && Math::abs(e(0, 2)) < epsilon &&
				Math::abs(e(2, 0)) < epsilon && Math::abs(e(1, 2)) < epsilon && Math::abs(e(2, 1)) < epsilon &&
				Math::abs(double(trace - real_t(3))) < 3 * 0.00001) {
			r_axis = Vector3(0, 1, 0);
			r_angle = 0;
			return;
		}
		// At a half turn the matrix is twice the outer product of the axis with itself, minus the
		// identity. Hence (diagonal + 1) / 2 gives the squared components and the sum of a
		// mirrored pair / 4 gives their products.
		const real_t xx = (e(0, 0) + 1) / 2;
		const real_t yy = (e(1, 1) + 1) / 2;
		const real_t zz = (e(2, 2) + 1) / 2;
		const real_t xy = (e(0, 1) + e(1, 0)) / 4;
		const real_t xz = (e(0, 2) + e(2, 0)) / 4;
		const real_t yz = (e(1, 2) + e(2, 1)) / 4;
		const real_t half_sqrt2 = real_t(Math::SQRT12);
		real_t x;
		real_t y;
		real_t z;
		// The largest component is taken from its square root and the others are divided by it,
		// which keeps the divisor away from zero and the relative signs right. For a diagonal of
		// 1, -1, -1, xx is 1 and the axis is (1, 0, 0). The squares of a true rotation add up to
		// 1, so the largest is at least 1/3 and the small-value fallbacks serve other matrices.
		if ((xx > yy) && (xx > zz)) {
			if (xx < 0.00001) {
				x = 0;
				y = half_sqrt2;
				z = half_sqrt2;
			} else {
				x = Math::sqrt(xx);
				y = xy / x;
				z = xz / x;
			}
		} else if (yy > zz) {
			if (yy < 0.00001) {
				x = half_sqrt2;
				y = 0;
				z = half_sqrt2;
			} else {
				y = Math::sqrt(yy);
				x = xy / y;
				z = yz / y;
			}
		} else {
			if (zz < 0.00001) {
				x = half_sqrt2;
				y = half_sqrt2;
				z = 0;
			} else {
				z = Math::sqrt(zz);
				x = xz / z;
				y = yz / z;
			}
		}
		r_axis = Vector3(x, y, z);
		r_angle = real_t(Math::PI);
		return;
	}

	// The root of this sum is 2 * sin(angle), so dividing by it gives a unit axis. The root is not
	// negative, so the direction of the turn goes into the axis: -90 degrees about Z comes back as
	// +90 degrees about -Z.
	const real_t sum_sq = (e(2, 1) - e(1, 2)) * (e(2, 1) - e(1, 2)) + (e(0, 2) - e(2, 0)) * (e(0, 2) - e(2, 0)) + (e(1, 0) - e(0, 1)) * (e(1, 0) - e(0, 1));
	double s = double(Math::sqrt(sum_sq));
	if (Math::abs(s) < 0.00001) {
		s = 1;
	}
	r_axis = Vector3(real_t((e(2, 1) - e(1, 2)) / s), real_t((e(0, 2) - e(2, 0)) / s), real_t((e(1, 0) - e(0, 1)) / s));
	// The trace of a rotation is 1 + 2 * cos(angle).
	r_angle = Math::acos((e(0, 0) + e(1, 1) + e(2, 2) - 1) / 2);
}

void Basis::rotate(const Vector3 &p_axis, real_t p_angle) {
	*this = rotated(p_axis, p_angle);
}

// The rotation is applied from the left, about an axis given in parent space; rotate_local
// multiplies from the right, so there the axis is in the basis's own space.
Basis Basis::rotated(const Vector3 &p_axis, real_t p_angle) const {
	return Basis(p_axis, p_angle) * *this;
}

void Basis::rotate_local(const Vector3 &p_axis, real_t p_angle) {
	*this = *this * Basis(p_axis, p_angle);
}

void Basis::rotate_from_to(const Vector3 &p_start, const Vector3 &p_end) {
	const Vector3 axis = p_start.cross(p_end).normalized();
	if (axis.length_squared() == 0) {
		return;
	}
	// Rounding can carry the dot product of two unit vectors slightly past 1 or -1, outside the
	// domain of acos, hence the clamp. The lengths are not divided out, so the angle is right only
	// for unit inputs.
	real_t d = p_start.dot(p_end);
	if (d < -1) {
		d = -1;
	} else if (d > 1) {
		d = 1;
	}
	*this = Basis(axis, Math::acos(d)) * *this;
}

// ---- Quaternions

Basis::Basis(const Quaternion &p_quaternion) {
	// Dividing by the squared length normalizes the quaternion without a square root. For (0, 0,
	// 2, 2), d is 8 and s is 0.25, so zz and wz are both 1 and the first row is (0, -1, 0), a
	// quarter turn about Z. A zero quaternion yields NaN elements.
	const real_t d = p_quaternion.length_squared();
	const real_t s = real_t(2) / d;
	const real_t xs = p_quaternion.x * s, ys = p_quaternion.y * s, zs = p_quaternion.z * s;
	const real_t wx = p_quaternion.w * xs, wy = p_quaternion.w * ys, wz = p_quaternion.w * zs;
	const real_t xx = p_quaternion.x * xs, xy = p_quaternion.x * ys, xz = p_quaternion.x * zs;
	const real_t yy = p_quaternion.y * ys, yz = p_quaternion.y * zs, zz = p_quaternion.z * zs;
	rows[0] = Vector3(real_t(1) - (yy + zz), xy - wz, xz + wy);
	rows[1] = Vector3(xy + wz, real_t(1) - (xx + zz), yz - wx);
	rows[2] = Vector3(xz - wy, yz + wx, real_t(1) - (xx + yy));
}

void Basis::set_rotation_and_scale(const Quaternion &p_quaternion, const Vector3 &p_scale) {
	*this = Basis(p_quaternion) * from_scale(p_scale);
}

Quaternion Basis::get_quaternion() const {
	auto e = [this](int i, int j) { return rows[i][j]; };
	const real_t trace = e(1, 1) + e(0, 0) + e(2, 2);
	real_t temp[4];
	// For a rotation the trace is 4 * w * w - 1, so a positive trace means |w| is above 0.5 and is
	// large enough to divide by. The root s is 2 * w.
	if (trace > 0) {
		real_t s = Math::sqrt(trace + real_t(1));
		temp[3] = s * real_t(0.5);
		s = real_t(0.5) / s;
		temp[0] = (e(2, 1) - e(1, 2)) * s;
		temp[1] = (e(0, 2) - e(2, 0)) * s;
		temp[2] = (e(1, 0) - e(0, 1)) * s;
	} else {
		// With w small, the largest diagonal element marks the largest of x, y and z, which
		// becomes the divisor instead; j and k follow it cyclically so the signs hold. For a half
		// turn about X the diagonal is 1, -1, -1: i is 0, s is 2, and the result is (1, 0, 0, 0).
		const int i = e(1, 1) > e(0, 0) ? (e(2, 2) > e(1, 1) ? 2 : 1) : (e(2, 2) > e(0, 0) ? 2 : 0);
		const int j = (i + 1) % 3;
		const int k = (i + 2) % 3;
		real_t s = Math::sqrt(e(i, i) - e(j, j) - e(k, k) + real_t(1));
		temp[i] = s * real_t(0.5);
		s = real_t(0.5) / s;
		temp[3] = (e(k, j) - e(j, k)) * s;
		temp[j] = (e(j, i) + e(i, j)) * s;
		temp[k] = (e(k, i) + e(i, k)) * s;
	}
	return Quaternion(temp[0], temp[1], temp[2], temp[3]);
}

Quaternion Basis::get_rotation_quaternion() const {
	Basis m = orthonormalized();
	// Same negation as in get_rotation_euler, because the trace method assumes a rotation with
	// determinant +1.
	if (m.determinant() < 0) {
		m *= real_t(-1);
	}
	return m.get_quaternion();
}

// ---- Interpolation

Basis Basis::slerp(const Basis &p_to, real_t p_weight) const {
	const Quaternion from = get_quaternion();
	const Quaternion to = p_to.get_quaternion();
	// The rows built from the quaternion have length 1, so the factors below become the row
	// lengths themselves: lengths 2 and 4 at weight 0.5 give 3.
	Basis b(from.slerp(to, p_weight));
	b.rows[0] *= Math::lerp(rows[0].length(), p_to.rows[0].length(), p_weight);
	b.rows[1] *= Math::lerp(rows[1].length(), p_to.rows[1].length(), p_weight);
	b.rows[2] *= Math::lerp(rows[2].length(), p_to.rows[2].length(), p_weight);
	return b;
}

// The result is generally no rotation even between two rotations: halfway from the identity to a
// half turn about Z, the diagonal is 0, 0, 1. slerp interpolates the rotation instead.
Basis Basis::lerp(const Basis &p_to, real_t p_weight) const {
	Basis b;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			b.rows[i][j] = Math::lerp(rows[i][j], p_to.rows[i][j], p_weight);
		}
	}
	return b;
}

// ---- Look-at

Basis Basis::looking_at(const Vector3 &p_target, const Vector3 &p_up, bool p_use_model_front) {
	// The target is a direction, not a point, and its length does not matter. v_z becomes the +Z
	// column, hence the negation when -Z has to face the target.
	Vector3 v_z = p_target.normalized();
	if (!p_use_model_front) {
		v_z = -v_z;
	}
	// Crossing in this order keeps the basis right-handed. Target (0, 0, -1) with up (0, 1, 0)
	// gives v_z = (0, 0, 1), v_x = (1, 0, 0) and v_y = (0, 1, 0), the identity.
	Vector3 v_x = p_up.cross(v_z);
	if (v_x.is_zero_approx()) {
		WARN_MSG("Target and up vectors are colinear. This is not advised as it may cause unwanted rotation around local Z axis.");
		v_x = p_up.get_any_perpendicular();
	}
	v_x.normalize();
	// v_z and v_x are perpendicular unit vectors by now, so the cross product needs no
	// normalizing.
	const Vector3 v_y = v_z.cross(v_x);
	return from_columns(v_x, v_y, v_z);
}

// ---- Jacobi diagonalisation

Basis Basis::jacobi_diagonalize() {
	const int max_iterations = 1024;
	const real_t limit = APPROX_EPSILON_SQUARED;
	Basis acc;
	// The upper triangle alone is read, so the basis has to be symmetric. Turning one element to
	// zero lowers this sum by exactly its square, which is why the loop can subtract instead of
	// summing again. A NaN sum fails the loop test, and the identity is returned.
	real_t off = rows[0][1] * rows[0][1] + rows[0][2] * rows[0][2] + rows[1][2] * rows[1][2];
	int iterations = 0;
	while (off > limit && iterations < max_iterations) {
		iterations++;
		// Pivot on the largest off-diagonal element.
		const real_t a = rows[0][1] * rows[0][1];
		const real_t b = rows[0][2] * rows[0][2];
		const real_t c = rows[1][2] * rows[1][2];
		int i;
		int j;
		if (a > b) {
			if (c > a) {
				i = 1;
				j = 2;
			} else {
				i = 0;
				j = 1;
			}
		} else {
			if (c > b) {
				i = 1;
				j = 2;
			} else {
				i = 0;
				j = 2;
			}
		}

		real_t angle;
		// Equal diagonal elements would make the division below blow up; 45 degrees is the angle
		// the formula tends to. For the block 2, 1 / 1, 2 it leaves 1 and 3 on the diagonal.
		if (Math::is_equal_approx(rows[j][j], rows[i][i])) {
			angle = real_t(Math::PI / 4);
		} else {
			angle = real_t(0.5) * Math::atan(real_t(2) * rows[i][j] / (rows[j][j] - rows[i][i]));
		}

		Basis rot;
		rot.rows[i][i] = rot.rows[j][j] = Math::cos(angle);
		rot.rows[i][j] = -(rot.rows[j][i] = Math::sin(angle));

		// Only this decrement tracks the off-diagonal mass; it is not recomputed.
		off -= rows[i][j] * rows[i][j];

		*this = rot * *this * rot.transposed();
		// Multiplying from the left matches the update of the basis, so the start matrix equals
		// acc transposed * result * acc, and the rows of acc are the eigenvectors.
		acc = rot * acc;
	}
	return acc;
}

// ---- Spherical harmonics

void Basis::rotate_spherical_harmonics(float *r_coefficients) const {
	// Constants of the band-2 rotation; only their single-precision values matter.
	struct ShConstants {
		float c4_over_c3;
		float c4_over_c3_x2;
		float rc2;
		float dst2;
		float dst4;
	};
	static constexpr ShConstants k_sh = []() {
		const float c3 = 0.94617469575f;
		const float c4 = -0.31539156525f;
		const float c5 = 0.54627421529f;
		const float k = 0.91529123286551084f;
		const float scale = float(1.0 / double(k));
		ShConstants r{};
		r.c4_over_c3 = c4 / c3;
		r.c4_over_c3_x2 = float(2.0 * double(r.c4_over_c3));
		r.rc2 = float(double(scale) * 1.5853309190550713);
		r.dst2 = k * c3;
		r.dst4 = k * c5;
		return r;
	}();

	float *a = r_coefficients;
	// The inputs are copied because the coefficients are overwritten while later terms still need
	// the old ones. a[0] is left alone: band 0 is the same in all directions.
	float s[9];
	for (int i = 0; i < 9; i++) {
		s[i] = a[i];
	}
	auto m = [this](int i, int j) { return float(rows[i][j]); };

	// Band 1 turns like a vector (in the y, z, x order of its coefficients).
	a[1] = m(1, 1) * s[1] - m(1, 2) * s[2] + m(1, 0) * s[3];
	// The signs follow from the coefficients standing for the vector (-s[3], -s[1], s[2]), which
	// is multiplied by the matrix and stored back the same way.
	a[2] = -m(2, 1) * s[1] + m(2, 2) * s[2] - m(2, 0) * s[3];
	a[3] = m(0, 1) * s[1] - m(0, 2) * s[2] + m(0, 0) * s[3];

	// Band 2: five weighted rotated directions.
	const float sh[5] = {
		s[7] + s[8] + s[8] - s[5],
		s[4] + k_sh.rc2 * s[6] + s[7] + s[8],
		s[4],
		-s[7],
		-s[5],
	};
	// The entries are the rotated X, Z, X + Y, X + Z and Y + Z axes, that is, matrix columns and
	// sums of two columns.
	const float dirs[5][3] = {
		{ m(0, 0), m(1, 0), m(2, 0) },
		{ m(0, 2), m(1, 2), m(2, 2) },
		{ m(0, 0) + m(0, 1), m(1, 0) + m(1, 1), m(2, 0) + m(2, 1) },
		{ m(0, 0) + m(0, 2), m(1, 0) + m(1, 2), m(2, 0) + m(2, 2) },
		{ m(0, 1) + m(0, 2), m(1, 1) + m(1, 2), m(2, 1) + m(2, 2) },
	};
	// The offset grows with the squared length of the direction: 1 for a single column, 2 for a
	// sum of two, hence the doubled constant. This holds for an orthonormal basis.
	const float q[5] = { k_sh.c4_over_c3, k_sh.c4_over_c3, k_sh.c4_over_c3_x2, k_sh.c4_over_c3_x2, k_sh.c4_over_c3_x2 };

	// The sums collect the xy, yz, z squared, xz and x squared minus y squared terms. With the
	// identity, d0 gets a contribution from X + Y alone, weighted by s[4], so a[4] is unchanged;
	// d1 ends as -s[5], which the negation below turns back into s[5].
	float d0 = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0;
	for (int n = 0; n < 5; n++) {
		const float h = sh[n];
		const float da = dirs[n][0];
		const float db = dirs[n][1];
		const float dc = dirs[n][2];
		d0 += h * da * db;
		d1 += h * db * dc;
		d2 += h * (dc * dc + q[n]);
		d3 += h * da * dc;
		d4 += h * da * da - h * db * db;
	}
	a[4] = d0;
	a[5] = -d1;
	a[6] = d2 * k_sh.dst2;
	a[7] = -d3;
	a[8] = d4 * k_sh.dst4;
}


// Declared with Vector3, defined here where Basis is complete.
Basis Vector3::outer(const Vector3 &p_with) const {
	// Element [i][j] is component i of this vector times component j of p_with, so the order of
	// the operands matters: swapping them transposes the result.
	return Basis(
			x * p_with.x, x * p_with.y, x * p_with.z,
			y * p_with.x, y * p_with.y, y * p_with.z,
			z * p_with.x, z * p_with.y, z * p_with.z);
}

// Columns, not rows.
Basis::operator String() const {
	return "[X: " + String(get_column(0)) + ", Y: " + String(get_column(1)) + ", Z: " + String(get_column(2)) + "]";
}
