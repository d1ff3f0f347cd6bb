// Geometry3D's segment-against-sphere test.
#include "core/math/geometry_3d.h"

#include <cmath>

// Finds the entry by projecting the centre onto the segment's line and stepping back half a chord
// from that foot point.
bool Geometry3D::segment_intersects_sphere(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_sphere_pos, real_t p_sphere_radius, Vector3 *r_res, Vector3 *r_norm) {
	const Vector3 sphere_pos = p_sphere_pos - p_from;
	const Vector3 rel = p_to - p_from;
	const real_t length = rel.length();
	if (length < real_t(1e-5)) {
		return false;
	}
	const Vector3 normal = rel / length;
	const real_t along = normal.dot(sphere_pos);
	// Distance of the centre from the segment's line.
	const real_t distance = (sphere_pos - normal * along).length();
	if (distance >= p_sphere_radius) {
		return false;
	}
	real_t s = along;
	const real_t inside = p_sphere_radius * p_sphere_radius - distance * distance;
	// Near a tangent the foot point itself serves as the entry.
	if (inside >= real_t(1e-5)) {
		s -= std::sqrt(inside);
	}
	// Radius 1 at the origin, segment x from -3 to 3: along 3, inside 1, so s is 2 and the hit x =
	// -1.
	if (s < 0 || s > length) {
		return false;
	}
	const Vector3 result = p_from + normal * s;
	if (r_res) {
		*r_res = result;
	}
	if (r_norm) {
		Vector3 n = result - p_sphere_pos;
		// A zero or non-finite length gives a zero normal, not NaN.
		const real_t n_length = n.length();
		*r_norm = (std::isfinite(n_length) && n_length > 0) ? n / n_length : Vector3();
	}
	return true;
}
