// Transform3D: the 3D affine transform of every 3D node, body, camera and rendering instance:
// a Basis for rotation, scale and shear, then an origin. Most work is the basis's; what lives
// here is how the origin follows each operation.
#pragma once

#include "core/math/basis.h"
#include "core/math/math_defs.h"
#include "core/math/vector3.h"
#include "core/typedefs.h"

class String;

struct Transform3D {
	Basis basis;
	Vector3 origin;

	// basis · v + origin.
	ZN_INLINE Vector3 xform(const Vector3 &p_v) const { return basis.xform(p_v) + origin; }
	// The transposed basis applied to (v - origin): the inverse for an orthonormal basis.
	ZN_INLINE Vector3 xform_inv(const Vector3 &p_v) const { return basis.xform_inv(p_v - origin); }

	// General inverse; copy and in place.
	void affine_invert();
	Transform3D affine_inverse() const;
	// Inverse assuming an orthonormal basis.
	void invert();
	Transform3D inverse() const;

	// Rotation, scale and origin interpolated separately; shear is not kept.
	Transform3D interpolate_with(const Transform3D &p_transform, real_t p_weight) const;

	// Same origin, basis looking from the origin at the target.
	Transform3D looking_at(const Vector3 &p_target, const Vector3 &p_up = Vector3(0, 1, 0), bool p_use_model_front = false) const;
	void set_look_at(const Vector3 &p_eye, const Vector3 &p_target, const Vector3 &p_up = Vector3(0, 1, 0), bool p_use_model_front = false);

	void orthonormalize();
	Transform3D orthonormalized() const;
	void orthogonalize();

	// Rotation about the parent origin: the origin turns too.
	void rotate(const Vector3 &p_axis, real_t p_angle);
	Transform3D rotated(const Vector3 &p_axis, real_t p_angle) const;
	// Rotation in local space: the origin stays.
	Transform3D rotated_local(const Vector3 &p_axis, real_t p_angle) const;

	// Scaling in parent space: basis rows and origin.
	void scale(const Vector3 &p_scale);
	Transform3D scaled(const Vector3 &p_scale) const;
	// Scaling in local space: basis columns only.
	Transform3D scaled_local(const Vector3 &p_scale) const;

	void translate_local(real_t p_tx, real_t p_ty, real_t p_tz);
	void translate_local(const Vector3 &p_translation);
	Transform3D translated(const Vector3 &p_translation) const;
	Transform3D translated_local(const Vector3 &p_translation) const;

	bool is_equal_approx(const Transform3D &p_transform) const;
	bool is_finite() const;
	bool is_same(const Transform3D &p_transform) const;

	// This applied after p_transform: the origin first, with the basis as it was.
	ZN_INLINE void operator*=(const Transform3D &p_transform) {
		origin = xform(p_transform.origin);
		basis *= p_transform.basis;
	}
	ZN_INLINE Transform3D operator*(const Transform3D &p_transform) const {
		return Transform3D(basis * p_transform.basis, xform(p_transform.origin));
	}

	ZN_INLINE bool operator==(const Transform3D &p_transform) const { return basis == p_transform.basis && origin == p_transform.origin; }
	ZN_INLINE bool operator!=(const Transform3D &p_transform) const { return !(*this == p_transform); }

	// "[X: column 0, Y: column 1, Z: column 2, O: origin]".
	operator String() const;

	Transform3D() = default;
	Transform3D(const Basis &p_basis, const Vector3 &p_origin = Vector3()) :
			basis(p_basis), origin(p_origin) {}
	// Basis columns x, y, z, then the origin.
	Transform3D(const Vector3 &p_x, const Vector3 &p_y, const Vector3 &p_z, const Vector3 &p_origin) :
			basis(Basis::from_columns(p_x, p_y, p_z)), origin(p_origin) {}
	// Basis rows element by element, then the origin.
	Transform3D(real_t p_xx, real_t p_xy, real_t p_xz, real_t p_yx, real_t p_yy, real_t p_yz, real_t p_zx, real_t p_zy, real_t p_zz, real_t p_ox, real_t p_oy, real_t p_oz) :
			basis(p_xx, p_xy, p_xz, p_yx, p_yy, p_yz, p_zx, p_zy, p_zz), origin(p_ox, p_oy, p_oz) {}
};
