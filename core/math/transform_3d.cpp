// Transform3D operations: product and inverses, interpolation, look-at and the edits, each
// delegating the linear part to Basis and moving the origin along.

#include "core/math/transform_3d.h"

#include "core/math/math_funcs.h"
#include "core/string/ustring.h"

// Edits and combines 3D transforms made of a basis and an origin. Parent-space edits such as
// rotated and scaled change both members, while their local counterparts leave the origin alone;
// local translation sends its offset through the basis first. The in-place inverses replace the
// basis before the origin, because the new origin is computed with the inverted basis. Most
// copying forms edit a copy or build a new value, so the source stays unchanged.
void Transform3D::affine_invert() {
	basis.invert();
	origin = basis.xform(-origin);
}

Transform3D Transform3D::affine_inverse() const {
	Transform3D t = *this;
	t.affine_invert();
	return t;
}

// The transpose equals the inverse only for an orthonormal basis; a scaled or sheared one needs
// affine_invert.
void Transform3D::invert() {
	basis.transpose();
	origin = basis.xform(-origin);
}

Transform3D Transform3D::inverse() const {
	Transform3D t = *this;
	t.invert();
	return t;
}

Transform3D Transform3D::interpolate_with(const Transform3D &p_transform, real_t p_weight) const {
	const Vector3 src_scale = basis.get_scale();
	const Quaternion src_rotation = basis.get_rotation_quaternion();
	const Vector3 dst_scale = p_transform.basis.get_scale();
	const Quaternion dst_rotation = p_transform.basis.get_rotation_quaternion();

	Transform3D result;
	// Rotation and scale are blended apart so that turning does not shrink the axes. The result is
	// rebuilt from these two alone, so shear in either input is not carried over, even at weight
	// 0.
	result.basis.set_rotation_and_scale(src_rotation.slerp(dst_rotation, p_weight).normalized(), src_scale.lerp(dst_scale, p_weight));
	result.origin = origin.lerp(p_transform.origin, p_weight);
	return result;
}

Transform3D Transform3D::looking_at(const Vector3 &p_target, const Vector3 &p_up, bool p_use_model_front) const {
	Transform3D t = *this;
	// The target is given in the same space as origin. The old basis is not consulted, so its
	// rotation and scale are lost.
	t.basis = Basis::looking_at(p_target - origin, p_up, p_use_model_front);
	return t;
}

void Transform3D::set_look_at(const Vector3 &p_eye, const Vector3 &p_target, const Vector3 &p_up, bool p_use_model_front) {
	// The direction starts at p_eye, not at the old origin, so nothing of the previous transform
	// remains.
	basis = Basis::looking_at(p_target - p_eye, p_up, p_use_model_front);
	origin = p_eye;
}

void Transform3D::orthonormalize() {
	basis.orthonormalize();
}

Transform3D Transform3D::orthonormalized() const {
	Transform3D t = *this;
	t.orthonormalize();
	return t;
}

void Transform3D::orthogonalize() {
	basis.orthogonalize_keeping_scale();
}

void Transform3D::rotate(const Vector3 &p_axis, real_t p_angle) {
	*this = rotated(p_axis, p_angle);
}

Transform3D Transform3D::rotated(const Vector3 &p_axis, real_t p_angle) const {
	const Basis r(p_axis, p_angle);
	// With r on the left the origin swings too: a half turn about Z takes origin (1, 0, 0) to (-1,
	// 0, 0). In rotated_local it stays.
	return Transform3D(r * basis, r.xform(origin));
}

Transform3D Transform3D::rotated_local(const Vector3 &p_axis, real_t p_angle) const {
	const Basis r(p_axis, p_angle);
	return Transform3D(basis * r, origin);
}

void Transform3D::scale(const Vector3 &p_scale) {
	basis.scale(p_scale);
	origin *= p_scale;
}

Transform3D Transform3D::scaled(const Vector3 &p_scale) const {
	Transform3D t = *this;
	t.scale(p_scale);
	return t;
}

Transform3D Transform3D::scaled_local(const Vector3 &p_scale) const {
	return Transform3D(basis.scaled_local(p_scale), origin);
}

void Transform3D::translate_local(real_t p_tx, real_t p_ty, real_t p_tz) {
	translate_local(Vector3(p_tx, p_ty, p_tz));
}

void Transform3D::translate_local(const Vector3 &p_translation) {
	// The offset is measured along the local axes: if the basis doubles lengths, (1, 0, 0) moves
	// the origin by 2, while translated moves it by 1.
	origin += basis.xform(p_translation);
}

Transform3D Transform3D::translated(const Vector3 &p_translation) const {
	return Transform3D(basis, origin + p_translation);
}

Transform3D Transform3D::translated_local(const Vector3 &p_translation) const {
	return Transform3D(basis, origin + basis.xform(p_translation));
}

bool Transform3D::is_equal_approx(const Transform3D &p_transform) const {
	return basis.is_equal_approx(p_transform.basis) && origin.is_equal_approx(p_transform.origin);
}

bool Transform3D::is_finite() const {
	return basis.is_finite() && origin.is_finite();
}

bool Transform3D::is_same(const Transform3D &p_transform) const {
	return basis.is_same(p_transform.basis) && origin.is_same(p_transform.origin);
}

Transform3D::operator String() const {
	return "[X: " + String(basis.get_column(0)) + ", Y: " + String(basis.get_column(1)) + ", Z: " + String(basis.get_column(2)) + ", O: " + String(origin) + "]";
}
