// The 3D geometry queries: ray and segment against a triangle, segment against a cylinder, the
// closest points of two segments, and the plane sets of convex volumes with their corners and meshes.

#include "core/math/geometry_3d.h"

#include "core/math/segment_clip.h"
#include "core/string/ustring.h"

namespace {

// Where the line p_from + p_dir·t crosses the triangle, by barycentric solve: false when the line
// runs parallel to the triangle's plane or passes outside it, else the line parameter in r_t.
bool line_crosses_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2, real_t *r_t) {
	const Vector3 e1 = p_v1 - p_v0;
	const Vector3 e2 = p_v2 - p_v0;
	const Vector3 h = p_dir.cross(e2);
	const real_t det = e1.dot(h);
	if (Math::is_zero_approx(det)) {
		return false; // The line is parallel to the triangle's plane.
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
	*r_t = inv_det * e2.dot(q);
	return true;
}

} // namespace

bool Geometry3D::ray_intersects_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2, Vector3 *r_res) {
	real_t t = 0.0f;
	if (!line_crosses_triangle(p_from, p_dir, p_v0, p_v1, p_v2, &t) || !(t > APPROX_EPSILON)) {
		return false; // Missed, or the triangle lies behind the start.
	}
	if (r_res) {
		*r_res = p_from + p_dir * t;
	}
	return true;
}

bool Geometry3D::segment_intersects_triangle(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2, Vector3 *r_res) {
	const Vector3 rel = p_to - p_from;
	real_t t = 0.0f;
	if (!line_crosses_triangle(p_from, rel, p_v0, p_v1, p_v2, &t) || !(t > APPROX_EPSILON && t <= 1.0f)) {
		return false;
	}
	if (r_res) {
		*r_res = p_from + rel * t;
	}
	return true;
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

// ---- Convex volumes from plane sets.

Vector<Plane> Geometry3D::build_box_planes(const Vector3 &p_extents) {
	return Vector<Plane>({
			Plane(Vector3(1, 0, 0), p_extents.x),
			Plane(Vector3(-1, 0, 0), p_extents.x),
			Plane(Vector3(0, 1, 0), p_extents.y),
			Plane(Vector3(0, -1, 0), p_extents.y),
			Plane(Vector3(0, 0, 1), p_extents.z),
			Plane(Vector3(0, 0, -1), p_extents.z),
	});
}

// The outward normal of side i of a ring of p_sides around the axis, in the plane of the two
// other axes (the angle is taken in double precision).
static Vector3 side_ring_normal(int p_side, int p_sides, int p_axis) {
	const double angle = double(p_side) * (Math::TAU / double(p_sides));
	Vector3 normal;
	normal[(p_axis + 1) % 3] = real_t(std::cos(angle));
	normal[(p_axis + 2) % 3] = real_t(std::sin(angle));
	return normal;
}

Vector<Plane> Geometry3D::build_cylinder_planes(real_t p_radius, real_t p_height, int p_sides, Vector3::Axis p_axis) {
	CHECK_INDEX_V(p_axis, 3, Vector<Plane>());
	// Counted in 64 bits: sides + 2 overflows an int for the largest side counts.
	const int64_t sides = p_sides > 0 ? p_sides : 0;
	const int64_t count = sides + 2;
	CHECK_FAIL_V_MSG(count > MAX_PLANE_COUNT, Vector<Plane>(), "A cylinder of " + itos(p_sides) + " sides needs " + itos(count) + " planes, more than the limit of " + itos(MAX_PLANE_COUNT) + ".");
	Vector<Plane> planes;
	CHECK_FAIL_V(planes.resize(count) != OK, Vector<Plane>());
	Plane *out = planes.ptrw();
	for (int i = 0; i < p_sides; i++) {
		*out++ = Plane(side_ring_normal(i, p_sides, p_axis), p_radius);
	}
	Vector3 axis;
	axis[p_axis] = 1.0f;
	*out++ = Plane(axis, p_height * 0.5f);
	*out = Plane(-axis, p_height * 0.5f);
	return planes;
}

Vector<Plane> Geometry3D::build_capsule_planes(real_t p_radius, real_t p_height, int p_sides, int p_lats, Vector3::Axis p_axis) {
	CHECK_INDEX_V(p_axis, 3, Vector<Plane>());
	// sides * (1 + 2 * lats) needs up to 64 bits; each factor is checked first so that the
	// product itself cannot overflow.
	const int64_t sides = p_sides > 0 ? p_sides : 0;
	const int64_t lats = p_lats > 0 ? p_lats : 0;
	const bool too_many = 1 + 2 * lats > MAX_PLANE_COUNT || sides * (1 + 2 * lats) > MAX_PLANE_COUNT;
	CHECK_FAIL_V_MSG(too_many, Vector<Plane>(), "A capsule of " + itos(p_sides) + " sides and " + itos(p_lats) + " latitudes needs more planes than the limit of " + itos(MAX_PLANE_COUNT) + ".");
	Vector<Plane> planes;
	CHECK_FAIL_V(planes.resize(sides * (1 + 2 * lats)) != OK, Vector<Plane>());
	Plane *out = planes.ptrw();
	Vector3 axis;
	axis[p_axis] = 1.0f;
	// Mirrors a point or normal of the upper cap into the lower one.
	Vector3 mirror(1, 1, 1);
	mirror[p_axis] = -1.0f;
	for (int i = 0; i < p_sides; i++) {
		const Vector3 side = side_ring_normal(i, p_sides, p_axis);
		*out++ = Plane(side, p_radius);
		for (int j = 1; j <= p_lats; j++) {
			const real_t t = real_t(j) / real_t(p_lats);
			const Vector3 normal = (side + (axis - side) * t).normalized();
			const Vector3 point = axis * p_height * 0.5f + normal * p_radius;
			*out++ = Plane(normal, point);
			*out++ = Plane(normal * mirror, point * mirror);
		}
	}
	return planes;
}

Geometry3D::MeshData Geometry3D::build_convex_mesh(const Vector<Plane> &p_planes) {
	MeshData mesh;
	const int plane_count = p_planes.size();
	for (int i = 0; i < plane_count; i++) {
		const Plane &p = p_planes[i];
		const Vector3 ref = std::fabs(p.normal.dot(Vector3(0, 1, 0))) > 0.95f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
		const Vector3 right = p.normal.cross(ref).normalized();
		const Vector3 up = p.normal.cross(right).normalized();
		const Vector3 center = p.normal * p.d;

		// A large quad on the plane, cut down by every other plane.
		LocalVector<Vector3> polygon;
		polygon.push_back(center - up * 1024.0f + right * 1024.0f);
		polygon.push_back(center - up * 1024.0f - right * 1024.0f);
		polygon.push_back(center + up * 1024.0f - right * 1024.0f);
		polygon.push_back(center + up * 1024.0f + right * 1024.0f);

		for (int j = 0; j < plane_count; j++) {
			if (j == i) {
				continue;
			}
			const Plane &clip = p_planes[j];
			if (clip.normal.dot(p.normal) > 0.95f) {
				continue; // Nearly the same direction: it would cut the polygon away entirely.
			}
			if (polygon.size() < 3) {
				break;
			}
			LocalVector<Vector3> clipped;
			const uint32_t count = polygon.size();
			for (uint32_t k = 0; k < count; k++) {
				const Vector3 &a = polygon[k];
				const Vector3 &b = polygon[(k + 1) % count];
				const real_t d0 = clip.distance_to(a);
				const real_t d1 = clip.distance_to(b);
				if (d0 <= 0) {
					clipped.push_back(a);
				}
				if (d0 * d1 < 0) {
					const Vector3 rel = b - a;
					const real_t den = clip.normal.dot(rel);
					if (std::fabs(den) < 0.00001f) {
						continue;
					}
					const real_t dist = -(clip.normal.dot(a) - clip.d) / den;
					clipped.push_back(a + rel * dist);
				}
			}
			polygon = clipped;
		}

		if (polygon.size() < 3) {
			continue;
		}

		MeshData::Face face;
		face.plane = p;
		for (const Vector3 &corner : polygon) {
			int index = -1;
			for (uint32_t k = 0; k < mesh.vertices.size(); k++) {
				if (mesh.vertices[k].distance_to(corner) < 0.001f) {
					index = int(k);
					break;
				}
			}
			if (index == -1) {
				index = int(mesh.vertices.size());
				mesh.vertices.push_back(corner);
			}
			face.indices.push_back(index);
		}
		const int face_index = int(mesh.faces.size());
		mesh.faces.push_back(face);

		const uint32_t index_count = face.indices.size();
		for (uint32_t k = 0; k < index_count; k++) {
			const int a = face.indices[k];
			const int b = face.indices[(k + 1) % index_count];
			bool found = false;
			for (MeshData::Edge &edge : mesh.edges) {
				if ((edge.vertex_a == a && edge.vertex_b == b) || (edge.vertex_a == b && edge.vertex_b == a)) {
					edge.face_b = face_index;
					found = true;
					break;
				}
			}
			if (!found) {
				MeshData::Edge edge;
				edge.vertex_a = a;
				edge.vertex_b = b;
				edge.face_a = face_index;
				edge.face_b = -1;
				mesh.edges.push_back(edge);
			}
		}
	}
	return mesh;
}

Vector<Vector3> Geometry3D::compute_convex_mesh_points(const Plane *p_planes, int p_plane_count) {
	Vector<Vector3> points;
	for (int i = p_plane_count - 1; i >= 0; i--) {
		for (int j = i - 1; j >= 0; j--) {
			for (int k = j - 1; k >= 0; k--) {
				Vector3 point;
				if (!p_planes[i].intersect_3(p_planes[j], p_planes[k], &point)) {
					continue;
				}
				bool inside = true;
				for (int n = 0; n < p_plane_count; n++) {
					if (n != i && n != j && n != k && p_planes[n].distance_to(point) > 0.00001f) {
						inside = false;
						break;
					}
				}
				if (inside) {
					points.push_back(point);
				}
			}
		}
	}
	return points;
}

void Geometry3D::get_closest_points_between_segments(const Vector3 &p_p0, const Vector3 &p_p1, const Vector3 &p_q0, const Vector3 &p_q1, Vector3 &r_ps, Vector3 &r_qt) {
	const Vector3 p = p_p1 - p_p0;
	const Vector3 q = p_q1 - p_q0;
	const Vector3 r = p_p0 - p_q0;
	const real_t a = p.dot(p);
	const real_t b = p.dot(q);
	const real_t c = q.dot(q);
	const real_t d = p.dot(r);
	const real_t e = q.dot(r);

	// The parameter along the first segment of the point nearest to q0 (s0) or to q1 (s1).
	const auto clamped = [a](real_t p_num) -> real_t {
		if (p_num <= 0) {
			return 0;
		}
		if (p_num >= a) {
			return 1;
		}
		return p_num / a;
	};
	const real_t s0 = clamped(-d);
	const real_t s1 = clamped(b - d);

	real_t s = 0;
	real_t t = 0;
	const real_t det = a * c - b * b;
	if (det > 0.00001f) {
		if (b * e <= c * d) {
			if (e <= 0) {
				s = s0;
				t = 0;
			} else if (e < c) {
				s = 0;
				t = e / c;
			} else {
				s = s1;
				t = 1;
			}
		} else {
			const real_t sn = b * e - c * d;
			if (sn >= det) {
				if (b + e <= 0) {
					s = s0;
					t = 0;
				} else if (b + e < c) {
					s = 1;
					t = (b + e) / c;
				} else {
					s = s1;
					t = 1;
				}
			} else if (a * e <= b * d) {
				s = s0;
				t = 0;
			} else {
				const real_t tn = a * e - b * d;
				if (tn >= det) {
					s = s1;
					t = 1;
				} else {
					s = sn / det;
					t = tn / det;
				}
			}
		}
	} else {
		// Parallel segments: slide along the second one.
		if (e <= 0) {
			s = s0;
			t = 0;
		} else if (e >= c) {
			s = s1;
			t = 1;
		} else {
			s = 0;
			t = e / c;
		}
	}
	r_ps = (1 - s) * p_p0 + s * p_p1;
	r_qt = (1 - t) * p_q0 + t * p_q1;
}
