// Projection matrix operations: camera set-ups, fixed renderer matrices, queries, frustum
// planes and corners, the Gauss-Jordan inverse and the column-major product.

#include "core/math/projection.h"

#include "core/math/aabb.h"
#include "core/math/math_funcs.h"
#include "core/math/plane.h"
#include "core/math/rect2.h"
#include "core/math/transform_3d.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/templates/vector.h"
#include "core/string/ustring.h"

// The arguments become columns, so in an affine matrix p_w carries the translation.
Projection::Projection(const Vector4 &p_x, const Vector4 &p_y, const Vector4 &p_z, const Vector4 &p_w) {
	columns[0] = p_x;
	columns[1] = p_y;
	columns[2] = p_z;
	columns[3] = p_w;
}

// Basis keeps rows while this type keeps columns, hence the swapped indices. The bottom row
// becomes (0, 0, 0, 1), so w passes through unchanged.
Projection::Projection(const Transform3D &p_transform) {
	for (int k = 0; k < 3; k++) {
		columns[k] = Vector4(p_transform.basis.rows[0][k], p_transform.basis.rows[1][k], p_transform.basis.rows[2][k], 0);
	}
	columns[3] = Vector4(p_transform.origin.x, p_transform.origin.y, p_transform.origin.z, 1);
}

// Row 3 is dropped, so only an affine matrix survives the conversion; a perspective matrix loses
// the -1 that turns depth into w.
Projection::operator Transform3D() const {
	Transform3D tr;
	for (int k = 0; k < 3; k++) {
		for (int r = 0; r < 3; r++) {
			tr.basis.rows[r][k] = columns[k][r];
		}
	}
	tr.origin = Vector3(columns[3][0], columns[3][1], columns[3][2]);
	return tr;
}

// ---- Builders

Projection Projection::create_depth_correction(bool p_flip_y) {
	// Only the y flip is passed on; depth reversal and remapping take the default arguments
	// declared for set_depth_correction().
	Projection proj;
	proj.set_depth_correction(p_flip_y);
	return proj;
}

Projection Projection::create_light_atlas_rect(const Rect2 &p_rect) {
	Projection proj;
	proj.set_light_atlas_rect(p_rect);
	return proj;
}

// When set_perspective() rejects its input, the result is simply the default-constructed matrix.
Projection Projection::create_perspective(real_t p_fovy_degrees, real_t p_aspect, real_t p_z_near, real_t p_z_far, bool p_flip_fov) {
	Projection proj;
	proj.set_perspective(p_fovy_degrees, p_aspect, p_z_near, p_z_far, p_flip_fov);
	return proj;
}

Projection Projection::create_perspective_hmd(real_t p_fovy_degrees, real_t p_aspect, real_t p_z_near, real_t p_z_far, bool p_flip_fov, int p_eye, real_t p_intraocular_dist, real_t p_convergence_dist) {
	Projection proj;
	proj.set_perspective(p_fovy_degrees, p_aspect, p_z_near, p_z_far, p_flip_fov, p_eye, p_intraocular_dist, p_convergence_dist);
	return proj;
}

Projection Projection::create_for_hmd(int p_eye, real_t p_aspect, real_t p_intraocular_dist, real_t p_display_width, real_t p_display_to_lens, real_t p_oversample, real_t p_z_near, real_t p_z_far) {
	Projection proj;
	proj.set_for_hmd(p_eye, p_aspect, p_intraocular_dist, p_display_width, p_display_to_lens, p_oversample, p_z_near, p_z_far);
	return proj;
}

Projection Projection::create_orthogonal(real_t p_left, real_t p_right, real_t p_bottom, real_t p_top, real_t p_z_near, real_t p_z_far) {
	Projection proj;
	proj.set_orthogonal(p_left, p_right, p_bottom, p_top, p_z_near, p_z_far);
	return proj;
}

Projection Projection::create_orthogonal_aspect(real_t p_size, real_t p_aspect, real_t p_z_near, real_t p_z_far, bool p_flip_fov) {
	Projection proj;
	proj.set_orthogonal(p_size, p_aspect, p_z_near, p_z_far, p_flip_fov);
	return proj;
}

Projection Projection::create_frustum(real_t p_left, real_t p_right, real_t p_bottom, real_t p_top, real_t p_z_near, real_t p_z_far) {
	Projection proj;
	proj.set_frustum(p_left, p_right, p_bottom, p_top, p_z_near, p_z_far);
	return proj;
}

Projection Projection::create_frustum_aspect(real_t p_size, real_t p_aspect, const Vector2 &p_offset, real_t p_z_near, real_t p_z_far, bool p_flip_fov) {
	Projection proj;
	proj.set_frustum(p_size, p_aspect, p_offset, p_z_near, p_z_far, p_flip_fov);
	return proj;
}

Projection Projection::create_fit_aabb(const AABB &p_aabb) {
	Projection proj;
	proj.scale_translate_to_fit(p_aabb);
	return proj;
}

// Converts a field of view across one axis to the other: tan(result / 2) = p_aspect * tan(p_fovx /
// 2). The ratio is wanted-axis size over given-axis size, which is why callers going from
// horizontal to vertical pass 1 / aspect. For 90 degrees and 0.5, atan(0.5) doubled gives about
// 53.13 degrees.
real_t Projection::get_fovy(real_t p_fovx, real_t p_aspect) {
	// The half angle is formed in double from the float radians.
	return real_t(Math::rad_to_deg(Math::atan(double(p_aspect) * Math::tan(double(Math::deg_to_rad(p_fovx)) * 0.5)) * 2.0));
}

// ---- Setters

void Projection::set_identity() {
	for (int i = 0; i < 4; i++) {
		for (int j = 0; j < 4; j++) {
			columns[i][j] = (i == j) ? 1 : 0;
		}
	}
}

void Projection::set_zero() {
	for (int i = 0; i < 4; i++) {
		columns[i] = Vector4();
	}
}

// Maps each axis from -1..1 to 0..1 by halving and adding 0.5. The offset sits in column 3, so it
// is scaled by the point's w and still comes out as 0.5 after the divide.
void Projection::set_light_bias() {
	columns[0] = Vector4(0.5, 0, 0, 0);
	columns[1] = Vector4(0, 0.5, 0, 0);
	columns[2] = Vector4(0, 0, 0.5, 0);
	columns[3] = Vector4(0.5, 0.5, 0.5, 1);
}

// Meant to be multiplied on the left of a projection, as it acts on clip coordinates. With remap
// and reverse both on, z' = -0.5 z + 0.5 w, so depth -1 becomes 1 and depth 1 becomes 0; with
// remap alone, -1 becomes 0 and 1 stays 1.
void Projection::set_depth_correction(bool p_flip_y, bool p_reverse_z, bool p_remap_z) {
	set_identity();
	columns[1][1] = p_flip_y ? -1 : 1;
	columns[2][2] = real_t(p_remap_z ? 0.5 : 1) * real_t(p_reverse_z ? -1 : 1);
	columns[3][2] = p_remap_z ? 0.5 : 0;
}

// Maps the unit square onto p_rect and leaves z alone. With position (0.5, 0) and size (0.5, 0.5),
// the corner (1, 1) lands on (1, 0.5).
void Projection::set_light_atlas_rect(const Rect2 &p_rect) {
	columns[0] = Vector4(p_rect.size.x, 0, 0, 0);
	columns[1] = Vector4(0, p_rect.size.y, 0, 0);
	columns[2] = Vector4(0, 0, 1, 0);
	columns[3] = Vector4(p_rect.position.x, p_rect.position.y, 0, 1);
}

void Projection::set_perspective(real_t p_fovy_degrees, real_t p_aspect, real_t p_z_near, real_t p_z_far, bool p_flip_fov) {
	// With the flag set the given angle is horizontal and has to become vertical first, because
	// everything below works from the vertical angle.
	if (p_flip_fov) {
		p_fovy_degrees = get_fovy(p_fovy_degrees, real_t(1) / p_aspect);
	}

	const real_t delta_z = p_z_far - p_z_near;
	const real_t radians = real_t(Math::deg_to_rad(double(p_fovy_degrees)) / 2.0);
	const real_t sine = Math::sin(radians);

	// Each of these would end up as a divisor. The return comes before the first write, so the
	// matrix keeps its previous contents.
	if ((delta_z == 0) || (sine == 0) || (p_aspect == 0)) {
		return;
	}
	const real_t cotangent = Math::cos(radians) / sine;

	// The entries not assigned below must be zero, columns[3][3] above all: w then depends on
	// depth alone.
	set_zero();
	columns[0][0] = cotangent / p_aspect;
	columns[1][1] = cotangent;
	// The two depth entries send z = -near to -1 and z = -far to 1 after the divide. With near 1
	// and far 3 they are -2 and -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3.
	columns[2][2] = -(p_z_far + p_z_near) / delta_z;
	// Makes w equal to -z, the distance in front of the camera, since the view looks down negative
	// z.
	columns[2][3] = -1;
	columns[3][2] = real_t(-2) * p_z_near * p_z_far / delta_z;
}

void Projection::set_perspective(real_t p_fovy_degrees, real_t p_aspect, real_t p_z_near, real_t p_z_far, bool p_flip_fov, int p_eye, real_t p_intraocular_dist, real_t p_convergence_dist) {
	if (p_flip_fov) {
		p_fovy_degrees = get_fovy(p_fovy_degrees, real_t(1) / p_aspect);
	}

	const real_t ymax = p_z_near * Math::tan(Math::deg_to_rad(p_fovy_degrees / real_t(2)));
	const real_t xmax = ymax * p_aspect;
	// Half the eye distance, scaled from the convergence distance back to the near plane by
	// similar triangles. Together with the sideways move at the end it makes both eyes see the
	// point (0, 0, -p_convergence_dist) at the centre of the image.
	const real_t frustum_shift = (p_intraocular_dist / real_t(2)) * p_z_near / p_convergence_dist;

	real_t left;
	real_t right;
	real_t model_translation;
	switch (p_eye) {
		case 1: { // Left eye.
			left = frustum_shift - xmax;
			right = xmax + frustum_shift;
			model_translation = p_intraocular_dist / real_t(2);
		} break;
		case 2: { // Right eye.
			left = -xmax - frustum_shift;
			right = xmax - frustum_shift;
			model_translation = -p_intraocular_dist / real_t(2);
		} break;
		default: { // Centred.
			left = -xmax;
			right = xmax;
			model_translation = 0;
		} break;
	}

	// The window is lopsided but keeps the width 2 * xmax for either eye, so both images have the
	// same scale.
	set_frustum(left, right, -ymax, ymax, p_z_near, p_z_far);

	// Moves the eye sideways by the model translation.
	Projection eye_offset;
	// Only this entry is set, so the product relies on a default-constructed Projection being the
	// identity. The offset is the right-hand factor and therefore moves points in view space
	// before the frustum applies.
	eye_offset.columns[3][0] = model_translation;
	*this = *this * eye_offset;
}

void Projection::set_for_hmd(int p_eye, real_t p_aspect, real_t p_intraocular_dist, real_t p_display_width, real_t p_display_to_lens, real_t p_oversample, real_t p_z_near, real_t p_z_far) {
	// Frustum extents at unit distance, from the lens geometry.
	real_t f1 = (p_intraocular_dist * real_t(0.5)) / p_display_to_lens;
	// f1 is the side towards the nose and f2 the outer side. For an eye distance of 6, a display
	// width of 14 and a lens distance of 4, f1 = 0.75, f2 = 1 and f3 = 0.875, half of f1 + f2.
	real_t f2 = ((p_display_width - p_intraocular_dist) * real_t(0.5)) / p_display_to_lens;
	real_t f3 = (p_display_width / real_t(4)) / p_display_to_lens;

	// Oversampling widens every side alike.
	const real_t add = ((f1 + f2) * (p_oversample - real_t(1))) / real_t(2);
	// The shared addition multiplies f1 + f2 by p_oversample. Continuing the numbers with 1.5, add
	// is 0.4375 and the sum grows from 1.75 to 2.625, keeping f3 at half the sum until the aspect
	// is applied.
	f1 += add;
	f2 += add;
	f3 *= p_oversample;
	// The height follows the aspect; the width stays.
	f3 /= p_aspect;

	// The extents hold at distance 1, so multiplying by p_z_near brings them to the near plane.
	// The eyes mirror each other, with f2 on the outside. Unlike the eye-aware set_perspective(),
	// no sideways move is added, and another p_eye value leaves the matrix as it was.
	switch (p_eye) {
		case 1: { // Left eye.
			set_frustum(-f2 * p_z_near, f1 * p_z_near, -f3 * p_z_near, f3 * p_z_near, p_z_near, p_z_far);
		} break;
		case 2: { // Right eye.
			set_frustum(-f1 * p_z_near, f2 * p_z_near, -f3 * p_z_near, f3 * p_z_near, p_z_near, p_z_far);
		} break;
		default:
			break;
	}
}

// Maps the box to -1..1 on each axis, with z = -p_znear going to -1 and z = -p_zfar to 1. Opposite
// bounds must differ, as each difference is a divisor. Row 3 stays (0, 0, 0, 1), which is what
// is_orthogonal() looks for.
void Projection::set_orthogonal(real_t p_left, real_t p_right, real_t p_bottom, real_t p_top, real_t p_znear, real_t p_zfar) {
	set_identity();
	columns[0][0] = real_t(2) / (p_right - p_left);
	columns[3][0] = -((p_right + p_left) / (p_right - p_left));
	columns[1][1] = real_t(2) / (p_top - p_bottom);
	columns[3][1] = -((p_top + p_bottom) / (p_top - p_bottom));
	columns[2][2] = real_t(-2) / (p_zfar - p_znear);
	columns[3][2] = -((p_zfar + p_znear) / (p_zfar - p_znear));
	columns[3][3] = 1;
}

void Projection::set_orthogonal(real_t p_size, real_t p_aspect, real_t p_znear, real_t p_zfar, bool p_flip_fov) {
	// p_size is the height unless p_flip_fov makes it the width; from here on it is the width.
	// Size 10 with aspect 2 gives 20 by 10, or 10 by 5 when flipped.
	if (!p_flip_fov) {
		p_size *= p_aspect;
	}
	set_orthogonal(-p_size / 2, +p_size / 2, -p_size / p_aspect / 2, +p_size / p_aspect / 2, p_znear, p_zfar);
}

void Projection::set_frustum(real_t p_left, real_t p_right, real_t p_bottom, real_t p_top, real_t p_near, real_t p_far) {
	// Strictly increasing ranges keep the divisors below above zero; they are checked before any
	// column is written.
	CHECK_FAIL(p_right <= p_left);
	CHECK_FAIL(p_top <= p_bottom);
	CHECK_FAIL(p_far <= p_near);

	const real_t x = 2 * p_near / (p_right - p_left);
	const real_t y = 2 * p_near / (p_top - p_bottom);
	// a and b recentre an off-axis window. They go into the z column so that the shift grows with
	// distance and survives the divide by -z. For left -1, right 3 and near 1, x and a are both
	// 0.5, and the near-plane point x = 3 gives 1.5 - 0.5 = 1.
	const real_t a = (p_right + p_left) / (p_right - p_left);
	const real_t b = (p_top + p_bottom) / (p_top - p_bottom);
	const real_t c = -(p_far + p_near) / (p_far - p_near);
	const real_t d = -2 * p_far * p_near / (p_far - p_near);

	columns[0] = Vector4(x, 0, 0, 0);
	columns[1] = Vector4(0, y, 0, 0);
	columns[2] = Vector4(a, b, c, -1);
	columns[3] = Vector4(0, 0, d, 0);
}

void Projection::set_frustum(real_t p_size, real_t p_aspect, const Vector2 &p_offset, real_t p_near, real_t p_far, bool p_flip_fov) {
	// The size rule is that of the orthogonal overload, measured on the near plane; p_offset
	// shifts the window there in the same units.
	if (!p_flip_fov) {
		p_size *= p_aspect;
	}
	set_frustum(-p_size / 2 + p_offset.x, +p_size / 2 + p_offset.x, -p_size / p_aspect / 2 + p_offset.y, +p_size / p_aspect / 2 + p_offset.y, p_near, p_far);
}

void Projection::scale_translate_to_fit(const AABB &p_aabb) {
	const Vector3 min = p_aabb.position;
	const Vector3 max = p_aabb.position + p_aabb.size;
	set_identity();
	// Each axis of the box must have a nonzero size. For an axis from 2 to 6 the scale is 0.5 and
	// the offset -2, so the ends become -1 and 1. Unlike set_orthogonal(), z keeps its direction.
	for (int i = 0; i < 3; i++) {
		columns[i][i] = real_t(2) / (max[i] - min[i]);
		columns[3][i] = -(max[i] + min[i]) / (max[i] - min[i]);
	}
}

void Projection::add_jitter_offset(const Vector2 &p_offset) {
	// Column 3 is multiplied by the point's w component, so for ordinary points with w = 1 the
	// offset is added in clip space, before the perspective divide.
	columns[3][0] += p_offset.x;
	columns[3][1] += p_offset.y;
}

void Projection::adjust_perspective_znear(real_t p_new_znear) {
	// The far distance must be read first, because it is derived from the two entries overwritten
	// below. Those formulas are the perspective ones, so the matrix has to be a perspective
	// matrix.
	const real_t zfar = get_z_far();
	const real_t znear = p_new_znear;
	const real_t delta_z = zfar - znear;
	columns[2][2] = -(zfar + znear) / delta_z;
	columns[3][2] = real_t(-2) * znear * zfar / delta_z;
}

// ---- Queries

real_t Projection::get_z_far() const {
	// Solves clip z = clip w for the view distance, so it works for both perspective and
	// orthogonal matrices whose depth runs from -1 to 1. With near 1 and far 3, (0 + 3) / (-1 + 2)
	// = 3.
	return (columns[3][3] - columns[3][2]) / (columns[2][3] - columns[2][2]);
}

real_t Projection::get_z_near() const {
	// The same with clip z = -w: for near 1 and far 3, (0 - 3) / (-1 - 2) = 1.
	return (columns[3][3] + columns[3][2]) / (columns[2][3] + columns[2][2]);
}

real_t Projection::get_aspect() const {
	return columns[1][1] / columns[0][0];
}

real_t Projection::get_fov() const {
	// Single-precision 180 / pi.
	const real_t to_degrees = real_t(57.295776);
	// This is the horizontal angle. A zero here means the window is centred, where both halves are
	// equal and one arctangent is enough.
	if (columns[2][0] == 0) {
		return Math::atan2(real_t(1), columns[0][0]) * real_t(2) * to_degrees;
	}
	// Off-centre frustum: the angle between the two side planes.
	return (Math::atan2(columns[2][0] + 1, columns[0][0]) - Math::atan2(columns[2][0] - 1, columns[0][0])) * to_degrees;
}

bool Projection::is_orthogonal() const {
	// When z does not feed into w there is no perspective divide by depth.
	return columns[2][3] == 0;
}

Vector2 Projection::get_viewport_half_extents() const {
	// This is clip w on the near plane: the near distance for a perspective matrix, 1 for an
	// orthogonal one. Dividing by the axis scales undoes the projection. The result is half the
	// window's size, so an off-centre shift does not show in it.
	const real_t w = -get_z_near() * columns[2][3] + columns[3][3];
	return Vector2(w / columns[0][0], w / columns[1][1]);
}

Vector2 Projection::get_far_plane_half_extents() const {
	const real_t w = -get_z_far() * columns[2][3] + columns[3][3];
	return Vector2(w / columns[0][0], w / columns[1][1]);
}

int Projection::get_pixels_per_meter(int p_for_pixel_width) const {
	// Measured across the near plane: 1000 pixels over a width of 0.1 give 10000.
	const real_t width = get_viewport_half_extents().x * 2;
	// Truncated; a degenerate matrix gives 0 (NaN) or the int limits (infinities).
	return Math::truncate_to_int32(double(real_t(p_for_pixel_width) / width));
}

real_t Projection::get_lod_multiplier() const {
	// The full view width at distance 1 for a perspective matrix, or the whole width for an
	// orthogonal one.
	return real_t(2) / columns[0][0];
}

Plane Projection::get_projection_plane(Planes p_plane) const {
	// Row k of the matrix.
	auto row = [this](int p_k) { return Vector4(columns[0][p_k], columns[1][p_k], columns[2][p_k], columns[3][p_k]); };
	const Vector4 r3 = row(3);
	Vector4 q;
	// A visible point satisfies -w <= x, y, z <= w in clip space, so each bound becomes row 3 plus
	// or minus one other row. With near 1 and far 3 the near case gives q = (0, 0, -3, -3), which
	// ends up as normal (0, 0, 1) and distance -1: the plane z = -1, facing the camera.
	switch (p_plane) {
		case PLANE_NEAR:
			q = r3 + row(2);
			break;
		case PLANE_FAR:
			q = r3 - row(2);
			break;
		case PLANE_LEFT:
			q = r3 + row(0);
			break;
		case PLANE_TOP:
			q = r3 - row(1);
			break;
		case PLANE_RIGHT:
			q = r3 - row(0);
			break;
		case PLANE_BOTTOM:
			q = r3 + row(1);
			break;
		default:
			return Plane(0, 0, 0, 0);
	}
	// The combined row q bounds q · (p, 1) >= 0; the plane with normal -q.xyz and distance q.w
	// makes the inside the side of non-positive signed distance, so normals point outwards.
	const Plane plane(-Vector3(q.x, q.y, q.z), q.w);
	// Unit length matters to transformed_planes(), which takes normal * d as a point on the plane.
	return plane.normalized();
}

namespace {

// The six frustum planes moved by a transform: points as points, normals by the inverse
// transpose of the basis.
void transformed_planes(const Projection &p_projection, const Transform3D &p_transform, Plane *r_planes) {
	// Under uneven scaling a normal moved like a point would tilt off its plane. Doubling x turns
	// the direction (1, -1) into (2, -1), and the normal (1, 1) must become (0.5, 1) to stay
	// perpendicular. The basis must be invertible.
	Basis normal_basis = p_transform.basis.inverse();
	normal_basis.transpose();
	for (int i = 0; i < 6; i++) {
		// The cast needs the plane enumerators to be numbered 0 to 5; get_endpoints() relies on
		// the same numbering when it indexes this array by enumerator.
		const Plane plane = p_projection.get_projection_plane(Projection::Planes(i));
		const Vector3 point = p_transform.xform(plane.normal * plane.d);
		const Vector3 normal = normal_basis.xform(plane.normal).normalized();
		// The distance is rebuilt from the moved point, since translation and scale both change
		// it.
		r_planes[i] = Plane(normal, normal.dot(point));
	}
}

} // namespace

Vector<Plane> Projection::get_projection_planes(const Transform3D &p_transform) const {
	Plane planes[6];
	transformed_planes(*this, p_transform, planes);
	Vector<Plane> result;
	result.resize(6);
	Plane *w = result.ptrw();
	// A null write pointer skips the copy. Entries are ordered by their Planes value.
	if (w) {
		for (int i = 0; i < 6; i++) {
			w[i] = planes[i];
		}
	}
	return result;
}

// p_8points must have room for eight points. A false return means three planes had no common
// point; corners found before that have already been written.
bool Projection::get_endpoints(const Transform3D &p_transform, Vector3 *p_8points) const {
	Plane planes[6];
	// The corners are found in the projection's own space and moved afterwards, so p_transform's
	// basis never has to be inverted.
	transformed_planes(*this, Transform3D(), planes);

	// The row order is the output order: far corners before near ones, left before right, top
	// before bottom. Each row takes one plane from each opposing pair.
	static const Planes intersections[8][3] = {
		{ PLANE_FAR, PLANE_LEFT, PLANE_TOP },
		{ PLANE_FAR, PLANE_LEFT, PLANE_BOTTOM },
		{ PLANE_FAR, PLANE_RIGHT, PLANE_TOP },
		{ PLANE_FAR, PLANE_RIGHT, PLANE_BOTTOM },
		{ PLANE_NEAR, PLANE_LEFT, PLANE_TOP },
		{ PLANE_NEAR, PLANE_LEFT, PLANE_BOTTOM },
		{ PLANE_NEAR, PLANE_RIGHT, PLANE_TOP },
		{ PLANE_NEAR, PLANE_RIGHT, PLANE_BOTTOM },
	};

	for (int i = 0; i < 8; i++) {
		Vector3 point;
		const bool res = planes[intersections[i][0]].intersect_3(planes[intersections[i][1]], planes[intersections[i][2]], &point);
		CHECK_FAIL_V(!res, false);
		p_8points[i] = p_transform.xform(point);
	}
	return true;
}

real_t Projection::determinant() const {
	// Expansion by 2x2 minors of the first two and last two columns.
	auto m = [this](int p_row, int p_col) { return columns[p_col][p_row]; };
	// The s minors use rows 0 and 1, the c minors rows 2 and 3. Each product pairs complementary
	// columns: s0 covers columns 0 and 1, so it goes with c5 over columns 2 and 3.
	const real_t s0 = m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1);
	const real_t s1 = m(0, 0) * m(1, 2) - m(1, 0) * m(0, 2);
	const real_t s2 = m(0, 0) * m(1, 3) - m(1, 0) * m(0, 3);
	const real_t s3 = m(0, 1) * m(1, 2) - m(1, 1) * m(0, 2);
	const real_t s4 = m(0, 1) * m(1, 3) - m(1, 1) * m(0, 3);
	const real_t s5 = m(0, 2) * m(1, 3) - m(1, 2) * m(0, 3);
	const real_t c5 = m(2, 2) * m(3, 3) - m(3, 2) * m(2, 3);
	const real_t c4 = m(2, 1) * m(3, 3) - m(3, 1) * m(2, 3);
	const real_t c3 = m(2, 1) * m(3, 2) - m(3, 1) * m(2, 2);
	const real_t c2 = m(2, 0) * m(3, 3) - m(3, 0) * m(2, 3);
	const real_t c1 = m(2, 0) * m(3, 2) - m(3, 0) * m(2, 2);
	const real_t c0 = m(2, 0) * m(3, 1) - m(3, 0) * m(2, 1);
	return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

// Gauss-Jordan elimination with row pivoting on a separate array. The columns are written only at
// the very end, so a singular matrix is left unchanged.
void Projection::invert() {
	// Rows of the matrix, each followed by the matching row of the identity.
	real_t augmented[4][8];
	for (int r = 0; r < 4; r++) {
		for (int c = 0; c < 4; c++) {
			augmented[r][c] = columns[c][r];
			augmented[r][c + 4] = (r == c) ? 1 : 0;
		}
	}
	// Swapping these pointers reorders rows without moving any numbers.
	real_t *r0 = augmented[0];
	real_t *r1 = augmented[1];
	real_t *r2 = augmented[2];
	real_t *r3 = augmented[3];

	// Subtracts multiples of the pivot row from a row below it, right of column k.
	auto eliminate = [](const real_t *p_pivot_row, real_t *r_row, int p_k) {
		// Column p_k of the lower row keeps its old value instead of being set to zero; nothing
		// reads it afterwards. The pivot must already be known to be nonzero.
		const real_t factor = r_row[p_k] / p_pivot_row[p_k];
		for (int c = p_k + 1; c < 8; c++) {
			r_row[c] -= factor * p_pivot_row[c];
		}
	};

	// Column 0: the largest magnitude rises to row 0, ties keeping the upper row.
	if (Math::abs(r3[0]) > Math::abs(r2[0])) {
		std::swap(r3, r2);
	}
	if (Math::abs(r2[0]) > Math::abs(r1[0])) {
		std::swap(r2, r1);
	}
	if (Math::abs(r1[0]) > Math::abs(r0[0])) {
		std::swap(r1, r0);
	}
	// The largest magnitude is now on top, so a zero means the whole column is zero and no inverse
	// exists.
	CHECK_FAIL(0.0 == r0[0]);
	eliminate(r0, r1, 0);
	eliminate(r0, r2, 0);
	eliminate(r0, r3, 0);

	// Column 1.
	if (Math::abs(r3[1]) > Math::abs(r2[1])) {
		std::swap(r3, r2);
	}
	if (Math::abs(r2[1]) > Math::abs(r1[1])) {
		std::swap(r2, r1);
	}
	// Row 0 is settled and takes no part in this choice; zero means that rows 1 to 3 have nothing
	// left in column 1.
	CHECK_FAIL(0.0 == r1[1]);
	eliminate(r1, r2, 1);
	eliminate(r1, r3, 1);

	// Column 2.
	if (Math::abs(r3[2]) > Math::abs(r2[2])) {
		std::swap(r3, r2);
	}
	CHECK_FAIL(0.0 == r2[2]);
	eliminate(r2, r3, 2);

	// Column 3.
	CHECK_FAIL(0.0 == r3[3]);

	// Back substitution, bottom row first; each reciprocal is formed in double precision.
	real_t *rows[4] = { r0, r1, r2, r3 };
	// Rows below k already hold finished results, which is why k must run downwards. For the depth
	// rows (-2, -3) and (-1, 0), elimination leaves 1.5 as the last pivot; the bottom row solves
	// to (-1/3, 2/3), and the row above then to (0, -1).
	for (int k = 3; k >= 0; k--) {
		real_t *row = rows[k];
		const real_t s = real_t(1.0 / double(row[k]));
		for (int c = 4; c < 8; c++) {
			real_t v = row[c];
			for (int l = 3; l > k; l--) {
				v -= rows[l][c] * row[l];
			}
			row[c] = v * s;
		}
	}

	// The identity half was swapped along with the rows, so reading them in pivot order needs no
	// reordering.
	for (int r = 0; r < 4; r++) {
		for (int c = 0; c < 4; c++) {
			columns[c][r] = rows[r][c + 4];
		}
	}
}

// For a singular matrix the result is a plain copy of this one.
Projection Projection::inverse() const {
	Projection cm = *this;
	cm.invert();
	return cm;
}

Projection Projection::flipped_y() const {
	Projection proj = *this;
	// Negates the incoming y, as if multiplied on the right by a y flip. The flip in
	// set_depth_correction() acts on the outgoing y when that matrix is on the left.
	proj.columns[1] = -proj.columns[1];
	return proj;
}

Projection Projection::jitter_offseted(const Vector2 &p_offset) const {
	Projection proj = *this;
	proj.add_jitter_offset(p_offset);
	return proj;
}

Projection Projection::perspective_znear_adjusted(real_t p_new_znear) const {
	Projection proj = *this;
	proj.adjust_perspective_znear(p_new_znear);
	return proj;
}

// The result stays in homogeneous form; dividing by w is left to the caller.
Vector4 Projection::xform(const Vector4 &p_vec4) const {
	return Vector4(
			columns[0][0] * p_vec4.x + columns[1][0] * p_vec4.y + columns[2][0] * p_vec4.z + columns[3][0] * p_vec4.w,
			columns[0][1] * p_vec4.x + columns[1][1] * p_vec4.y + columns[2][1] * p_vec4.z + columns[3][1] * p_vec4.w,
			columns[0][2] * p_vec4.x + columns[1][2] * p_vec4.y + columns[2][2] * p_vec4.z + columns[3][2] * p_vec4.w,
			columns[0][3] * p_vec4.x + columns[1][3] * p_vec4.y + columns[2][3] * p_vec4.z + columns[3][3] * p_vec4.w);
}

// Multiplies by the transpose. That equals the inverse only when the four columns are orthonormal.
Vector4 Projection::xform_inv(const Vector4 &p_vec4) const {
	return Vector4(
			columns[0][0] * p_vec4.x + columns[0][1] * p_vec4.y + columns[0][2] * p_vec4.z + columns[0][3] * p_vec4.w,
			columns[1][0] * p_vec4.x + columns[1][1] * p_vec4.y + columns[1][2] * p_vec4.z + columns[1][3] * p_vec4.w,
			columns[2][0] * p_vec4.x + columns[2][1] * p_vec4.y + columns[2][2] * p_vec4.z + columns[2][3] * p_vec4.w,
			columns[3][0] * p_vec4.x + columns[3][1] * p_vec4.y + columns[3][2] * p_vec4.z + columns[3][3] * p_vec4.w);
}

Projection Projection::operator*(const Projection &p_matrix) const {
	Projection result;
	for (int i = 0; i < 4; i++) {
		// Each result column is this matrix applied to the matching column of p_matrix, so
		// p_matrix acts first on a vector. Building into a separate result lets callers assign the
		// product back to an operand.
		result.columns[i] = xform(p_matrix.columns[i]);
	}
	return result;
}

bool Projection::operator==(const Projection &p_cam) const {
	for (int i = 0; i < 4; i++) {
		if (columns[i] != p_cam.columns[i]) {
			return false;
		}
	}
	return true;
}

bool Projection::is_same(const Projection &p_cam) const {
	return columns[0].is_same(p_cam.columns[0]) && columns[1].is_same(p_cam.columns[1]) && columns[2].is_same(p_cam.columns[2]) && columns[3].is_same(p_cam.columns[3]);
}

Projection::operator String() const {
	// The labels name columns, so a translation is printed under W.
	return "[X: " + String(columns[0]) + ", Y: " + String(columns[1]) + ", Z: " + String(columns[2]) + ", W: " + String(columns[3]) + "]";
}
