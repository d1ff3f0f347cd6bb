// Basis: the 3x3 float matrix carrying rotation, scale and shear in 3D (the linear part of a
// Transform3D), with Euler angles in all six orders, quaternion and axis-angle conversions,
// Gram-Schmidt, Jacobi diagonalisation and spherical-harmonic rotation.
#pragma once

#include "core/math/math_defs.h"
#include "core/math/quaternion.h"
#include "core/math/vector3.h"
#include "core/typedefs.h"

class String;

struct Basis {
	// rows[i][j] is row i, column j; column j is the image of local axis j.
	Vector3 rows[3] = {
		Vector3(1, 0, 0),
		Vector3(0, 1, 0),
		Vector3(0, 0, 1),
	};

	ZN_INLINE const Vector3 &operator[](int p_row) const { return rows[p_row]; }
	ZN_INLINE Vector3 &operator[](int p_row) { return rows[p_row]; }

	ZN_INLINE Vector3 get_column(int p_index) const { return Vector3(rows[0][p_index], rows[1][p_index], rows[2][p_index]); }
	ZN_INLINE void set_column(int p_index, const Vector3 &p_value) {
		rows[0][p_index] = p_value.x;
		rows[1][p_index] = p_value.y;
		rows[2][p_index] = p_value.z;
	}
	ZN_INLINE void set_columns(const Vector3 &p_x, const Vector3 &p_y, const Vector3 &p_z) {
		set_column(0, p_x);
		set_column(1, p_y);
		set_column(2, p_z);
	}
	ZN_INLINE Vector3 get_main_diagonal() const { return Vector3(rows[0][0], rows[1][1], rows[2][2]); }
	ZN_INLINE void set_zero() {
		rows[0] = Vector3();
		rows[1] = Vector3();
		rows[2] = Vector3();
	}

	void invert();
	void transpose();
	Basis inverse() const;
	Basis transposed() const;

	real_t determinant() const;
	// Dot products of the columns with p_v.
	ZN_INLINE real_t tdotx(const Vector3 &p_v) const { return rows[0][0] * p_v.x + rows[1][0] * p_v.y + rows[2][0] * p_v.z; }
	ZN_INLINE real_t tdoty(const Vector3 &p_v) const { return rows[0][1] * p_v.x + rows[1][1] * p_v.y + rows[2][1] * p_v.z; }
	ZN_INLINE real_t tdotz(const Vector3 &p_v) const { return rows[0][2] * p_v.x + rows[1][2] * p_v.y + rows[2][2] * p_v.z; }

	// Euler angles (radians; x about X, y about Y, z about Z) in the given rotation order.
	void set_euler(const Vector3 &p_euler, EulerOrder p_order = EULER_ORDER_YXZ);
	Vector3 get_euler(EulerOrder p_order = EULER_ORDER_YXZ) const;
	static Basis from_euler(const Vector3 &p_euler, EulerOrder p_order = EULER_ORDER_YXZ);
	// Euler angles of the rotation part of a scaled (or mirrored) basis.
	Vector3 get_rotation_euler(EulerOrder p_order = EULER_ORDER_YXZ) const;
	void set_euler_and_scale(const Vector3 &p_euler, const Vector3 &p_scale, EulerOrder p_order = EULER_ORDER_YXZ);
	Basis rotated_euler(const Vector3 &p_euler, EulerOrder p_order = EULER_ORDER_YXZ) const;

	// Rotation about a unit axis (the axis is used as given).
	void set_axis_angle(const Vector3 &p_axis, real_t p_angle);
	void get_axis_angle(Vector3 &r_axis, real_t &r_angle) const;
	void rotate(const Vector3 &p_axis, real_t p_angle);
	Basis rotated(const Vector3 &p_axis, real_t p_angle) const;
	void rotate_local(const Vector3 &p_axis, real_t p_angle);
	// Prepends the smallest rotation taking the unit vector p_start to the unit vector p_end.
	void rotate_from_to(const Vector3 &p_start, const Vector3 &p_end);

	// The quaternion of an orthonormal basis (trace method, no checks).
	Quaternion get_quaternion() const;
	// The quaternion of the rotation part of a scaled (or mirrored) basis.
	Quaternion get_rotation_quaternion() const;
	// Diagonal scale, then rotated by the quaternion from the left.
	void set_rotation_and_scale(const Quaternion &p_quaternion, const Vector3 &p_scale);

	// Rows multiplied by the scale (scaling in parent space).
	void scale(const Vector3 &p_scale);
	Basis scaled(const Vector3 &p_scale) const;
	// Columns multiplied by the scale (scaling in local space).
	void scale_local(const Vector3 &p_scale);
	Basis scaled_local(const Vector3 &p_scale) const;
	static Basis from_scale(const Vector3 &p_scale);

	// Column lengths signed by the determinant: a mirrored basis gives three negative lengths,
	// a singular one zero.
	Vector3 get_scale() const;
	Vector3 get_column_lengths() const;
	real_t get_mean_row_length() const;

	// Gram-Schmidt on the columns; degenerate columns become zero.
	void orthonormalize();
	Basis orthonormalized() const;
	void orthogonalize_keeping_scale();

	// Rotation whose -Z axis (+Z with p_use_model_front) points along p_target.
	static Basis looking_at(const Vector3 &p_target, const Vector3 &p_up = Vector3(0, 1, 0), bool p_use_model_front = false);

	// Rotation slerped, row lengths lerped.
	Basis slerp(const Basis &p_to, real_t p_weight) const;
	// Element-wise linear interpolation.
	Basis lerp(const Basis &p_to, real_t p_weight) const;

	// Diagonalises a symmetric basis in place; returns the accumulated rotation.
	Basis jacobi_diagonalize();
	// Rotates nine band 0-2 spherical-harmonic coefficients in place by this rotation.
	void rotate_spherical_harmonics(float *r_coefficients) const;

	bool is_equal_approx(const Basis &p_basis) const;
	bool is_same(const Basis &p_basis) const;
	bool is_finite() const;
	bool is_orthogonal() const;
	bool is_orthonormal() const;
	bool is_conformal() const;

	// (row0 · v, row1 · v, row2 · v).
	ZN_INLINE Vector3 xform(const Vector3 &p_v) const {
		return Vector3(rows[0].dot(p_v), rows[1].dot(p_v), rows[2].dot(p_v));
	}
	// The transpose applied to v (the inverse for an orthonormal basis).
	ZN_INLINE Vector3 xform_inv(const Vector3 &p_v) const {
		return Vector3(
				(rows[0][0] * p_v.x) + (rows[1][0] * p_v.y) + (rows[2][0] * p_v.z),
				(rows[0][1] * p_v.x) + (rows[1][1] * p_v.y) + (rows[2][1] * p_v.z),
				(rows[0][2] * p_v.x) + (rows[1][2] * p_v.y) + (rows[2][2] * p_v.z));
	}

	// (A · B)_ij = B_0j·A_i0 + B_1j·A_i1 + B_2j·A_i2, summed left to right. Inline: it is the
	// hot path of every transform chain.
	ZN_INLINE Basis operator*(const Basis &p_matrix) const {
		return Basis(
				p_matrix.rows[0].x * rows[0].x + p_matrix.rows[1].x * rows[0].y + p_matrix.rows[2].x * rows[0].z,
				p_matrix.rows[0].y * rows[0].x + p_matrix.rows[1].y * rows[0].y + p_matrix.rows[2].y * rows[0].z,
				p_matrix.rows[0].z * rows[0].x + p_matrix.rows[1].z * rows[0].y + p_matrix.rows[2].z * rows[0].z,
				p_matrix.rows[0].x * rows[1].x + p_matrix.rows[1].x * rows[1].y + p_matrix.rows[2].x * rows[1].z,
				p_matrix.rows[0].y * rows[1].x + p_matrix.rows[1].y * rows[1].y + p_matrix.rows[2].y * rows[1].z,
				p_matrix.rows[0].z * rows[1].x + p_matrix.rows[1].z * rows[1].y + p_matrix.rows[2].z * rows[1].z,
				p_matrix.rows[0].x * rows[2].x + p_matrix.rows[1].x * rows[2].y + p_matrix.rows[2].x * rows[2].z,
				p_matrix.rows[0].y * rows[2].x + p_matrix.rows[1].y * rows[2].y + p_matrix.rows[2].y * rows[2].z,
				p_matrix.rows[0].z * rows[2].x + p_matrix.rows[1].z * rows[2].y + p_matrix.rows[2].z * rows[2].z);
	}
	ZN_INLINE void operator*=(const Basis &p_matrix) { *this = *this * p_matrix; }
	Basis operator+(const Basis &p_matrix) const;
	void operator+=(const Basis &p_matrix);
	Basis operator-(const Basis &p_matrix) const;
	void operator-=(const Basis &p_matrix);
	Basis operator*(real_t p_val) const;
	void operator*=(real_t p_val);
	Basis operator/(real_t p_val) const;
	void operator/=(real_t p_val);

	// Exact nine-float equality in row order.
	bool operator==(const Basis &p_matrix) const;
	ZN_INLINE bool operator!=(const Basis &p_matrix) const { return !(*this == p_matrix); }

	// "[X: column 0, Y: column 1, Z: column 2]".
	operator String() const;

	constexpr Basis() = default;
	constexpr Basis(real_t p_xx, real_t p_xy, real_t p_xz, real_t p_yx, real_t p_yy, real_t p_yz, real_t p_zx, real_t p_zy, real_t p_zz) :
			rows{ Vector3(p_xx, p_xy, p_xz), Vector3(p_yx, p_yy, p_yz), Vector3(p_zx, p_zy, p_zz) } {}
	// From three rows.
	constexpr Basis(const Vector3 &p_row0, const Vector3 &p_row1, const Vector3 &p_row2) :
			rows{ p_row0, p_row1, p_row2 } {}
	// The rotation matrix of a quaternion of any non-zero length.
	explicit Basis(const Quaternion &p_quaternion);
	Basis(const Quaternion &p_quaternion, const Vector3 &p_scale) { set_rotation_and_scale(p_quaternion, p_scale); }
	Basis(const Vector3 &p_axis, real_t p_angle) { set_axis_angle(p_axis, p_angle); }

	// Three columns, for readability where callers think in axes.
	static ZN_INLINE Basis from_columns(const Vector3 &p_x, const Vector3 &p_y, const Vector3 &p_z) {
		Basis b;
		b.set_columns(p_x, p_y, p_z);
		return b;
	}
};

ZN_INLINE Basis operator*(real_t p_val, const Basis &p_matrix) {
	return p_matrix * p_val;
}
