// Transform2D: the 2D affine transform of every 2D node, canvas item, body and camera: a 2x2
// linear part (rotation, scale, skew) held as two axis columns, and an origin column.
// Singular transforms are not refused: their inverses are simply non-finite.
#pragma once

#include "core/math/math_defs.h"
#include "core/math/vector2.h"
#include "core/typedefs.h"

class String;

struct Transform2D {
	// columns[0]: image of the local X axis; columns[1]: local Y; columns[2]: the origin.
	Vector2 columns[3] = {
		Vector2(1, 0),
		Vector2(0, 1),
		Vector2(0, 0),
	};

	ZN_INLINE const Vector2 &operator[](int p_idx) const { return columns[p_idx]; }
	ZN_INLINE Vector2 &operator[](int p_idx) { return columns[p_idx]; }

	ZN_INLINE const Vector2 &get_origin() const { return columns[2]; }
	ZN_INLINE void set_origin(const Vector2 &p_origin) { columns[2] = p_origin; }

	// c0 · v.x + c1 · v.y: the linear part applied to v.
	ZN_INLINE Vector2 basis_xform(const Vector2 &p_v) const {
		return Vector2(columns[0].x * p_v.x + columns[1].x * p_v.y, columns[0].y * p_v.x + columns[1].y * p_v.y);
	}
	// The transposed linear part applied to v (the inverse for an orthonormal linear part).
	ZN_INLINE Vector2 basis_xform_inv(const Vector2 &p_v) const {
		return Vector2(columns[0].dot(p_v), columns[1].dot(p_v));
	}
	ZN_INLINE Vector2 xform(const Vector2 &p_v) const { return basis_xform(p_v) + columns[2]; }
	ZN_INLINE Vector2 xform_inv(const Vector2 &p_v) const { return basis_xform_inv(p_v - columns[2]); }

	// General inverse; copy and in place.
	void affine_invert();
	Transform2D affine_inverse() const;
	// Inverse assuming an orthonormal linear part; copy and in place.
	void invert();
	Transform2D inverse() const;

	real_t determinant() const;

	real_t get_rotation() const;
	void set_rotation(real_t p_rotation);
	// (|c0|, sign(determinant) · |c1|).
	Vector2 get_scale() const;
	void set_scale(const Vector2 &p_scale);
	real_t get_skew() const;
	void set_skew(real_t p_skew);

	Transform2D interpolate_with(const Transform2D &p_transform, real_t p_weight) const;
	// Keeps the origin; unit scale, no skew, X axis towards the target.
	Transform2D looking_at(const Vector2 &p_target) const;

	// Gram-Schmidt on the two axes; the origin is kept.
	void orthonormalize();
	Transform2D orthonormalized() const;

	// Rotation about the parent origin (the origin turns too).
	void rotate(real_t p_angle);
	Transform2D rotated(real_t p_angle) const;
	Transform2D rotated_local(real_t p_angle) const;

	// Scaling in parent space: axes and origin, component-wise.
	void scale(const Vector2 &p_scale);
	Transform2D scaled(const Vector2 &p_scale) const;
	// The axes only.
	void scale_basis(const Vector2 &p_scale);
	// Local axes scaled (c0 by x, c1 by y); origin unchanged.
	Transform2D scaled_local(const Vector2 &p_scale) const;

	void translate_local(real_t p_tx, real_t p_ty);
	void translate_local(const Vector2 &p_translation);
	Transform2D translated(const Vector2 &p_offset) const;
	Transform2D translated_local(const Vector2 &p_offset) const;
	Transform2D untranslated() const;

	bool is_conformal() const;
	bool is_equal_approx(const Transform2D &p_transform) const;
	bool is_finite() const;
	bool is_same(const Transform2D &p_transform) const;

	// This applied after p_transform.
	void operator*=(const Transform2D &p_transform);
	Transform2D operator*(const Transform2D &p_transform) const;

	ZN_INLINE bool operator==(const Transform2D &p_transform) const {
		return columns[0] == p_transform.columns[0] && columns[1] == p_transform.columns[1] && columns[2] == p_transform.columns[2];
	}
	ZN_INLINE bool operator!=(const Transform2D &p_transform) const { return !(*this == p_transform); }

	// "[X: c0, Y: c1, O: origin]".
	operator String() const;

	constexpr Transform2D() = default;
	// Columns from their components: x axis (xx, xy), y axis (yx, yy), origin (ox, oy).
	constexpr Transform2D(real_t p_xx, real_t p_xy, real_t p_yx, real_t p_yy, real_t p_ox, real_t p_oy) :
			columns{ Vector2(p_xx, p_xy), Vector2(p_yx, p_yy), Vector2(p_ox, p_oy) } {}
	constexpr Transform2D(const Vector2 &p_x, const Vector2 &p_y, const Vector2 &p_origin) :
			columns{ p_x, p_y, p_origin } {}
	Transform2D(real_t p_rotation, const Vector2 &p_position);
	Transform2D(real_t p_rotation, const Vector2 &p_scale, real_t p_skew, const Vector2 &p_position);
};
