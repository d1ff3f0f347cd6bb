// The 3D geometry queries: ray and segment against a triangle, segment against a cylinder.

#include "core/math/geometry_3d.h"

#include "core/math/segment_clip.h"
bool Geometry3D::ray_intersects_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2, Vector3 *r_res) {
	const Vector3 e1 = p_v1 - p_v0;
	const Vector3 e2 = p_v2 - p_v0;
	const Vector3 h = p_dir.cross(e2);
	const real_t det = e1.dot(h);
	if (Math::is_zero_approx(det)) {
		return false; // The ray is parallel to the triangle's plane.
	}
	const real_t inv_det = 1.0f / det;
	const Vector3 s = p_from - p_v0;
	const real_t u = inv_det * s.dot(h);
	if (u < 0.0f || u > 1.0f) {
		return false;
	}
	const Vector3 q = s.cross(e1);
	const real_t v = inv_det * p_dir.dot(q);
	if (v < 0.0f || u + v > 1.0f) {
		return false;
	}
	const real_t t = inv_det * e2.dot(q);
	if (t > APPROX_EPSILON) {
		if (r_res) {
			*r_res = p_from + p_dir * t;
		}
		return true;
	}
	return false; // The triangle lies behind the start.
}

bool Geometry3D::segment_intersects_triangle(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2, Vector3 *r_res) {
	const Vector3 rel = p_to - p_from;
	const Vector3 e1 = p_v1 - p_v0;
	const Vector3 e2 = p_v2 - p_v0;
	const Vector3 h = rel.cross(e2);
	const real_t det = e1.dot(h);
	if (Math::is_zero_approx(det)) {
		return false;
	}
	const real_t inv_det = 1.0f / det;
	const Vector3 s = p_from - p_v0;
	const real_t u = inv_det * s.dot(h);
	if (u < 0.0f || u > 1.0f) {
		return false;
	}
	const Vector3 q = s.cross(e1);
	const real_t v = inv_det * rel.dot(q);
	if (v < 0.0f || u + v > 1.0f) {
		return false;
	}
	const real_t t = inv_det * e2.dot(q);
	if (t > APPROX_EPSILON && t <= 1.0f) {
		if (r_res) {
			*r_res = p_from + rel * t;
		}
		return true;
	}
	return false;
}

bool Geometry3D::segment_intersects_cylinder(const Vector3 &p_from, const Vector3 &p_to, real_t p_height, real_t p_radius,
		Vector3 *r_res, Vector3 *r_norm, int p_cylinder_axis) {
	const Vector3 rel = p_to - p_from;
	const real_t rel_l = rel.length();
	if (rel_l < APPROX_EPSILON) {
		return false; // A point, not a segment.
	}
	CHECK_FAIL_V(p_cylinder_axis < 0, false);
	CHECK_FAIL_V(p_cylinder_axis > 2, false);

	Vector3 cylinder_axis;
	cylinder_axis[p_cylinder_axis] = 1.0f;

	// The probe direction: perpendicular to both the segment and the axis, or any axis
	// perpendicular to the cylinder's when the segment runs along it.
	const Vector3 crs = (rel / rel_l).cross(cylinder_axis);
	const real_t crs_l = crs.length();
	Vector3 axis_dir;
	if (crs_l < APPROX_EPSILON) {
		axis_dir[(p_cylinder_axis + 1) % 3] = 1.0f;
	} else {
		axis_dir = crs / crs_l;
	}

	// Distance of the segment's supporting line from the cylinder axis.
	const real_t dist = axis_dir.dot(p_from);
	if (dist >= p_radius) {
		return false;
	}
	const real_t w2 = p_radius * p_radius - dist * dist;
	if (w2 < APPROX_EPSILON) {
		return false; // Grazing the side.
	}

	// In the plane through the segment the cylinder's cross-section is a rectangle.
	const Vector2 size(std::sqrt(w2), p_height * 0.5f);
	const Vector3 side_dir = axis_dir.cross(cylinder_axis).normalized();
	const Vector2 from2D(side_dir.dot(p_from), p_from[p_cylinder_axis]);
	const Vector2 to2D(side_dir.dot(p_to), p_to[p_cylinder_axis]);

	real_t min = 0, sign = 0;
	int axis = -1;
	if (!clip_segment_to_box<2>(from2D, to2D, -size, size, min, axis, sign)) {
		return false;
	}

	const Vector3 result = p_from + rel * min;
	Vector3 res_normal = result;
	if (axis == 0) {
		// Entered through the curved side: the normal points away from the axis.
		res_normal[p_cylinder_axis] = 0;
	} else {
		// Entered through a cap (or started inside): the normal runs along the axis.
		const int axis_h = (p_cylinder_axis + 1) % 3;
		const int axis_v = (p_cylinder_axis + 2) % 3;
		res_normal[axis_h] = 0;
		res_normal[axis_v] = 0;
	}
	res_normal.normalize();

	if (r_res) {
		*r_res = result;
	}
	if (r_norm) {
		*r_norm = res_normal;
	}
	return true;
}
