// Stateless 3D geometry queries shared by physics, picking and the script geometry API: where a
// ray or segment meets a triangle, and where a segment first enters a finite cylinder.
#pragma once

#include "core/math/vector3.h"

class Geometry3D {
public:
	// Moeller-Trumbore test; a hit needs t > 1e-5 along the ray (r_res = from + dir * t).
	static bool ray_intersects_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2, Vector3 *r_res = nullptr);
	// The same along to - from, hitting only for 1e-5 < t <= 1.
	static bool segment_intersects_triangle(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2, Vector3 *r_res = nullptr);

	// Entry of the segment into the solid cylinder centred on the origin along axis 0, 1 or 2,
	// spanning -height/2 to +height/2; the outputs are written only on a hit. A segment shorter
	// than 1e-5 misses silently; an axis outside 0 to 2 reports and misses.
	static bool segment_intersects_cylinder(const Vector3 &p_from, const Vector3 &p_to, real_t p_height, real_t p_radius,
			Vector3 *r_res = nullptr, Vector3 *r_norm = nullptr, int p_cylinder_axis = 2);
};
