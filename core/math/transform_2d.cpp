// Transform2D operations: products and inverses, decomposition into rotation, scale and skew,
// interpolation, look-at and the in-place and copying edits. All arithmetic is 32-bit float.

#include "core/math/transform_2d.h"

#include "core/math/math_funcs.h"
#include "core/string/ustring.h"

// Builds, combines and takes apart 2D transforms whose columns are the images of the local axes
// and the origin. Rotation, scale and skew are not stored: the getters derive them from the
// columns and the setters rebuild columns from them, so changing one part means reading the others
// before overwriting. A mirrored transform is expressed as a negative Y scale. Factors multiplied
// on the left act in parent space and move the origin; factors on the right act in local space.
Transform2D::Transform2D(real_t p_rotation, const Vector2 &p_position) {
	const real_t cr = Math::cos(p_rotation);
	const real_t sr = Math::sin(p_rotation);
	columns[0] = Vector2(cr, sr);
	columns[1] = Vector2(-sr, cr);
	columns[2] = p_position;
}

// X points along p_rotation; Y points a quarter turn plus p_skew further on, so zero skew keeps
// them perpendicular.
Transform2D::Transform2D(real_t p_rotation, const Vector2 &p_scale, real_t p_skew, const Vector2 &p_position) {
	columns[0] = Vector2(Math::cos(p_rotation) * p_scale.x, Math::sin(p_rotation) * p_scale.x);
	columns[1] = Vector2(-Math::sin(p_rotation + p_skew) * p_scale.y, Math::cos(p_rotation + p_skew) * p_scale.y);
	columns[2] = p_position;
}

real_t Transform2D::determinant() const {
	return columns[0].x * columns[1].y - columns[1].x * columns[0].y;
}

void Transform2D::affine_invert() {
	const real_t det = determinant();
	// A zero determinant is not refused: the result is non-finite.
	const real_t idet = real_t(1) / det;
	// Both columns are copied because the second assignment still needs c0.x after columns[0] has
	// been replaced.
	const Vector2 c0 = columns[0];
	const Vector2 c1 = columns[1];
	columns[0] = Vector2(idet * c1.y, -idet * c0.y);
	columns[1] = Vector2(-idet * c1.x, idet * c0.x);
	// Must come after the linear part is inverted, since basis_xform reads the new columns. With
	// axes (2, 0) and (0, 4) and origin (6, 8), the new origin is (-3, -2).
	columns[2] = basis_xform(-columns[2]);
}

Transform2D Transform2D::affine_inverse() const {
	Transform2D t = *this;
	t.affine_invert();
	return t;
}

void Transform2D::invert() {
	// Transposing the linear part inverts it when it is orthonormal.
	std::swap(columns[0].y, columns[1].x);
	// Uses the columns just transposed; with scale or skew present they are not the inverse, and
	// affine_invert is needed.
	columns[2] = basis_xform(-columns[2]);
}

Transform2D Transform2D::inverse() const {
	Transform2D t = *this;
	t.invert();
	return t;
}

real_t Transform2D::get_rotation() const {
	return Math::atan2(columns[0].y, columns[0].x);
}

void Transform2D::set_rotation(real_t p_rotation) {
	// Read before the columns are overwritten. Y is then rebuilt perpendicular to X, so length and
	// mirroring survive but skew does not.
	const Vector2 s = get_scale();
	const real_t cr = Math::cos(p_rotation);
	const real_t sr = Math::sin(p_rotation);
	columns[0] = Vector2(cr, sr);
	columns[1] = Vector2(-sr, cr);
	set_scale(s);
}

Vector2 Transform2D::get_scale() const {
	// A mirror is always reported on Y: axes (-1, 0) and (0, 1) read as scale (1, -1) with a
	// rotation of half a turn.
	const real_t det_sign = Math::sign(determinant());
	return Vector2(columns[0].length(), det_sign * columns[1].length());
}

// The factors apply to the current directions, so a negative one reverses its axis: Y = (0, -2)
// with factor -3 becomes (0, 3).
void Transform2D::set_scale(const Vector2 &p_scale) {
	columns[0].normalize();
	columns[1].normalize();
	columns[0] *= p_scale.x;
	columns[1] *= p_scale.y;
}

real_t Transform2D::get_skew() const {
	const real_t det = determinant();
	// The sign undoes a mirror before the angle between the axes is measured. Axes 120 degrees
	// apart give d = -0.5 and a skew of 30 degrees.
	const real_t d = columns[0].normalized().dot(columns[1].normalized() * Math::sign(det));
	return Math::acos(d) - real_t(Math::PI) * real_t(0.5);
}

void Transform2D::set_skew(real_t p_skew) {
	const real_t det = determinant();
	// Only Y changes: its direction is derived from X, while its old length and the mirroring are
	// carried over.
	columns[1] = columns[0].rotated(real_t(Math::PI) * real_t(0.5) + p_skew).normalized() * Math::sign(det) * columns[1].length();
}

Transform2D Transform2D::interpolate_with(const Transform2D &p_transform, real_t p_weight) const {
	// Blending the parts keeps lengths intact; averaging the columns of a 0 and a 90 degree
	// rotation would shrink X to (0.5, 0.5), about 0.71 long.
	return Transform2D(
			Math::lerp_angle(get_rotation(), p_transform.get_rotation(), p_weight),
			get_scale().lerp(p_transform.get_scale(), p_weight),
			Math::lerp_angle(get_skew(), p_transform.get_skew(), p_weight),
			get_origin().lerp(p_transform.get_origin(), p_weight));
}

Transform2D Transform2D::looking_at(const Vector2 &p_target) const {
	const real_t rotation = get_rotation();
	Transform2D result(rotation, get_origin());
	const Vector2 target_position = affine_inverse().xform(p_target);
	// Multiplying by the scale undoes the inverse's division, which would bend the angle. With
	// scale (2, 1) at the origin, target (2, 2) is locally (1, 2) and becomes (2, 2) again, 45
	// degrees.
	result.set_rotation(rotation + (target_position * get_scale()).angle());
	return result;
}

void Transform2D::orthonormalize() {
	Vector2 x = columns[0];
	Vector2 y = columns[1];
	x.normalize();
	// Removes the part of y along x; this holds only because x already has unit length. From (2,
	// 0) and (1, 3), y becomes (0, 3) before normalizing.
	y = y - x * x.dot(y);
	y.normalize();
	columns[0] = x;
	columns[1] = y;
}

Transform2D Transform2D::orthonormalized() const {
	Transform2D t = *this;
	t.orthonormalize();
	return t;
}

void Transform2D::rotate(real_t p_angle) {
	*this = Transform2D(p_angle, Vector2()) * (*this);
}

Transform2D Transform2D::rotated(real_t p_angle) const {
	return Transform2D(p_angle, Vector2()) * (*this);
}

// As the right-hand factor the rotation acts first, about the local origin, so columns[2] stays
// put.
Transform2D Transform2D::rotated_local(real_t p_angle) const {
	return (*this) * Transform2D(p_angle, Vector2());
}

void Transform2D::scale(const Vector2 &p_scale) {
	scale_basis(p_scale);
	columns[2] *= p_scale;
}

Transform2D Transform2D::scaled(const Vector2 &p_scale) const {
	Transform2D t = *this;
	t.scale(p_scale);
	return t;
}

// Works along the parent's axes, so a rotated transform can gain skew. X = (0, 1) scaled by (2, 3)
// becomes (0, 3), whereas scaled_local gives (0, 2).
void Transform2D::scale_basis(const Vector2 &p_scale) {
	columns[0] *= p_scale;
	columns[1] *= p_scale;
}

Transform2D Transform2D::scaled_local(const Vector2 &p_scale) const {
	return Transform2D(columns[0] * p_scale.x, columns[1] * p_scale.y, columns[2]);
}

void Transform2D::translate_local(real_t p_tx, real_t p_ty) {
	translate_local(Vector2(p_tx, p_ty));
}

void Transform2D::translate_local(const Vector2 &p_translation) {
	columns[2] += basis_xform(p_translation);
}

Transform2D Transform2D::translated(const Vector2 &p_offset) const {
	return Transform2D(columns[0], columns[1], columns[2] + p_offset);
}

Transform2D Transform2D::translated_local(const Vector2 &p_offset) const {
	return Transform2D(columns[0], columns[1], columns[2] + basis_xform(p_offset));
}

Transform2D Transform2D::untranslated() const {
	return Transform2D(columns[0], columns[1], Vector2());
}

bool Transform2D::is_conformal() const {
	// Not flipped: [[a, -b], [b, a]].
	if (Math::is_equal_approx(columns[0].x, columns[1].y) && Math::is_equal_approx(columns[0].y, -columns[1].x)) {
		return true;
	}
	// Flipped: [[a, b], [b, -a]].
	return Math::is_equal_approx(columns[0].x, -columns[1].y) && Math::is_equal_approx(columns[0].y, columns[1].x);
}

bool Transform2D::is_equal_approx(const Transform2D &p_transform) const {
	return columns[0].is_equal_approx(p_transform.columns[0]) && columns[1].is_equal_approx(p_transform.columns[1]) && columns[2].is_equal_approx(p_transform.columns[2]);
}

bool Transform2D::is_finite() const {
	return columns[0].is_finite() && columns[1].is_finite() && columns[2].is_finite();
}

bool Transform2D::is_same(const Transform2D &p_transform) const {
	return columns[0].is_same(p_transform.columns[0]) && columns[1].is_same(p_transform.columns[1]) && columns[2].is_same(p_transform.columns[2]);
}

void Transform2D::operator*=(const Transform2D &p_transform) {
	*this = *this * p_transform;
}

// p_transform's origin passes through this whole transform: with scale 2 and origin (10, 0), an
// origin of (3, 0) lands on (16, 0).
Transform2D Transform2D::operator*(const Transform2D &p_transform) const {
	return Transform2D(
			basis_xform(p_transform.columns[0]),
			basis_xform(p_transform.columns[1]),
			columns[2] + basis_xform(p_transform.columns[2]));
}

Transform2D::operator String() const {
	return "[X: " + String(columns[0]) + ", Y: " + String(columns[1]) + ", O: " + String(columns[2]) + "]";
}
