// Stateless 3D geometry queries shared by physics, picking and the script geometry API: where a
// ray or segment meets a triangle, and where a segment first enters a finite cylinder; plus the
// convex volumes bounded by plane sets (box, cylinder and capsule planes, their corners and meshes).
#pragma once

#include "core/math/plane.h"
#include "core/math/vector3.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"

class Geometry3D {
public:
	// A convex polyhedron: faces (outward plane and the vertex indices of the polygon), every
	// edge once with the faces on its two sides, and the vertex positions.
	struct MeshData {
		struct Face {
			Plane plane;
			LocalVector<int> indices;
		};
		struct Edge {
			int vertex_a = 0;
			int vertex_b = 0;
			int face_a = 0;
			int face_b = 0;
		};
		LocalVector<Face> faces;
		LocalVector<Edge> edges;
		LocalVector<Vector3> vertices;
	};

	// ---- Convex volumes from plane sets (normals point out of the volume).

	// The most planes the cylinder and capsule builders make (256 MiB of planes, far beyond any
	// useful convex shape): larger counts, which a script can ask for, are refused before
	// anything is allocated.
	static constexpr int64_t MAX_PLANE_COUNT = int64_t(1) << 24;

	// The six planes of the box centred on the origin with these half extents: +x, -x, +y, -y, +z, -z.
	static Vector<Plane> build_box_planes(const Vector3 &p_extents);
	// The side planes (a ring around the axis) and then the two cap planes of a cylinder.
	static Vector<Plane> build_cylinder_planes(real_t p_radius, real_t p_height, int p_sides, Vector3::Axis p_axis = Vector3::AXIS_Z);
	// Per side: the side plane, then each latitude plane of the upper cap followed by its mirror.
	static Vector<Plane> build_capsule_planes(real_t p_radius, real_t p_height, int p_sides, int p_lats, Vector3::Axis p_axis = Vector3::AXIS_Z);
	// The polygons that the planes cut from each other (each plane clipped by all the others).
	static MeshData build_convex_mesh(const Vector<Plane> &p_planes);
	// Every point where three planes meet inside all the others (not merged).
	static Vector<Vector3> compute_convex_mesh_points(const Plane *p_planes, int p_plane_count);
	// The closest point of each segment to the other one.
	static void get_closest_points_between_segments(const Vector3 &p_p0, const Vector3 &p_p1, const Vector3 &p_q0, const Vector3 &p_q1, Vector3 &r_ps, Vector3 &r_qt);

	// ---- Intersection queries.

	// Moeller-Trumbore test; a hit needs t > 1e-5 along the ray (r_res = from + dir * t).
	static bool ray_intersects_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2, Vector3 *r_res = nullptr);
	// The same along to - from, hitting only for 1e-5 < t <= 1.
	static bool segment_intersects_triangle(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2, Vector3 *r_res = nullptr);

	// Where the segment enters the sphere: the outputs are written only on a hit. A segment that
	// starts inside, or is shorter than 1e-5, misses.
	static bool segment_intersects_sphere(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_sphere_pos, real_t p_sphere_radius, Vector3 *r_res = nullptr, Vector3 *r_norm = nullptr);

	// Entry of the segment into the solid cylinder centred on the origin along axis 0, 1 or 2,
	// spanning -height/2 to +height/2; the outputs are written only on a hit. A segment shorter
	// than 1e-5 misses silently; an axis outside 0 to 2 reports and misses.
	static bool segment_intersects_cylinder(const Vector3 &p_from, const Vector3 &p_to, real_t p_height, real_t p_radius,
			Vector3 *r_res = nullptr, Vector3 *r_norm = nullptr, int p_cylinder_axis = 2);
};
