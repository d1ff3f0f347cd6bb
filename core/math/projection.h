// Projection: the 4x4 float matrix of cameras (perspective, orthographic, off-centre frustum,
// stereo and head-mounted-display eyes), of the renderers' fixed depth-correction and light
// matrices, and the frustum planes and corners derived from it for culling.
#pragma once

#include "core/math/math_defs.h"
#include "core/math/vector4.h"
#include "core/typedefs.h"

class String;
struct AABB;
struct Plane;
struct Rect2;
struct Transform3D;
struct Vector2;
struct Vector3;
template <typename T>
class Vector;

struct Projection {
	enum Planes : int {
		PLANE_NEAR,
		PLANE_FAR,
		PLANE_LEFT,
		PLANE_TOP,
		PLANE_RIGHT,
		PLANE_BOTTOM,
	};

	// Four columns; columns[k][r] is the element of column k in row r. The matrix acts on column
	// vectors, and camera space looks down -z.
	Vector4 columns[4] = {
		Vector4(1, 0, 0, 0),
		Vector4(0, 1, 0, 0),
		Vector4(0, 0, 1, 0),
		Vector4(0, 0, 0, 1),
	};

	ZN_INLINE const Vector4 &operator[](int p_axis) const { return columns[p_axis]; }
	ZN_INLINE Vector4 &operator[](int p_axis) { return columns[p_axis]; }

	// ---- Builders: each starts from the identity and applies the setter of the same name.
	static Projection create_depth_correction(bool p_flip_y);
	static Projection create_light_atlas_rect(const Rect2 &p_rect);
	static Projection create_perspective(real_t p_fovy_degrees, real_t p_aspect, real_t p_z_near, real_t p_z_far, bool p_flip_fov = false);
	static Projection create_perspective_hmd(real_t p_fovy_degrees, real_t p_aspect, real_t p_z_near, real_t p_z_far, bool p_flip_fov, int p_eye, real_t p_intraocular_dist, real_t p_convergence_dist);
	static Projection create_for_hmd(int p_eye, real_t p_aspect, real_t p_intraocular_dist, real_t p_display_width, real_t p_display_to_lens, real_t p_oversample, real_t p_z_near, real_t p_z_far);
	static Projection create_orthogonal(real_t p_left, real_t p_right, real_t p_bottom, real_t p_top, real_t p_z_near, real_t p_z_far);
	static Projection create_orthogonal_aspect(real_t p_size, real_t p_aspect, real_t p_z_near, real_t p_z_far, bool p_flip_fov = false);
	static Projection create_frustum(real_t p_left, real_t p_right, real_t p_bottom, real_t p_top, real_t p_z_near, real_t p_z_far);
	static Projection create_frustum_aspect(real_t p_size, real_t p_aspect, const Vector2 &p_offset, real_t p_z_near, real_t p_z_far, bool p_flip_fov = false);
	static Projection create_fit_aabb(const AABB &p_aabb);

	// Vertical field of view (degrees) from a horizontal one and an aspect.
	static real_t get_fovy(real_t p_fovx, real_t p_aspect);

	// ---- Setters (in place).
	void set_identity();
	void set_zero();
	void set_light_bias();
	void set_depth_correction(bool p_flip_y = true, bool p_reverse_z = true, bool p_remap_z = true);
	void set_light_atlas_rect(const Rect2 &p_rect);
	// A degenerate request (equal near and far, zero angle or zero aspect) leaves the matrix.
	void set_perspective(real_t p_fovy_degrees, real_t p_aspect, real_t p_z_near, real_t p_z_far, bool p_flip_fov = false);
	// Stereo eye: 1 left, 2 right, anything else centred.
	void set_perspective(real_t p_fovy_degrees, real_t p_aspect, real_t p_z_near, real_t p_z_far, bool p_flip_fov, int p_eye, real_t p_intraocular_dist, real_t p_convergence_dist);
	// Head-mounted display eye 1 or 2; any other eye leaves the matrix.
	void set_for_hmd(int p_eye, real_t p_aspect, real_t p_intraocular_dist, real_t p_display_width, real_t p_display_to_lens, real_t p_oversample, real_t p_z_near, real_t p_z_far);
	void set_orthogonal(real_t p_left, real_t p_right, real_t p_bottom, real_t p_top, real_t p_znear, real_t p_zfar);
	void set_orthogonal(real_t p_size, real_t p_aspect, real_t p_znear, real_t p_zfar, bool p_flip_fov = false);
	// Refuses (and leaves the matrix) when right <= left, top <= bottom or far <= near.
	void set_frustum(real_t p_left, real_t p_right, real_t p_bottom, real_t p_top, real_t p_near, real_t p_far);
	void set_frustum(real_t p_size, real_t p_aspect, const Vector2 &p_offset, real_t p_near, real_t p_far, bool p_flip_fov = false);
	// Maps the box onto the cube from -1 to 1.
	void scale_translate_to_fit(const AABB &p_aabb);
	void add_jitter_offset(const Vector2 &p_offset);
	void adjust_perspective_znear(real_t p_new_znear);

	// ---- Queries.
	real_t get_z_far() const;
	real_t get_z_near() const;
	real_t get_aspect() const;
	// Horizontal field of view in degrees.
	real_t get_fov() const;
	bool is_orthogonal() const;
	Vector2 get_viewport_half_extents() const;
	Vector2 get_far_plane_half_extents() const;
	int get_pixels_per_meter(int p_for_pixel_width) const;
	real_t get_lod_multiplier() const;

	// Normals point out of the frustum; an unknown plane gives the all-zero plane.
	Plane get_projection_plane(Planes p_plane) const;
	// The six planes in Planes order, moved by the transform.
	Vector<Plane> get_projection_planes(const Transform3D &p_transform) const;
	// Far-left-top, far-left-bottom, far-right-top, far-right-bottom, then the near four, moved
	// by the transform. Reports and returns false when three planes have no common point.
	bool get_endpoints(const Transform3D &p_transform, Vector3 *p_8points) const;

	real_t determinant() const;
	// Gauss-Jordan with row pivoting; a singular matrix reports and stays unchanged.
	void invert();
	Projection inverse() const;

	Projection flipped_y() const;
	Projection jitter_offseted(const Vector2 &p_offset) const;
	Projection perspective_znear_adjusted(real_t p_new_znear) const;

	// M · v and Mᵀ · v.
	Vector4 xform(const Vector4 &p_vec4) const;
	Vector4 xform_inv(const Vector4 &p_vec4) const;

	Projection operator*(const Projection &p_matrix) const;
	bool operator==(const Projection &p_cam) const;
	ZN_INLINE bool operator!=(const Projection &p_cam) const { return !(*this == p_cam); }
	// Every element equal, NaN equal to NaN.
	bool is_same(const Projection &p_cam) const;

	// The upper 3x4 part as an affine transform (row 3 is ignored).
	explicit operator Transform3D() const;
	// "[X: c0, Y: c1, Z: c2, W: c3]".
	operator String() const;

	Projection() = default;
	Projection(const Vector4 &p_x, const Vector4 &p_y, const Vector4 &p_z, const Vector4 &p_w);
	explicit Projection(const Transform3D &p_transform);
};
