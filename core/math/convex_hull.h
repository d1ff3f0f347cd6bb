// The 3D convex hull of a point cloud, built exactly on an integer grid, and its conversion into a
// polygon mesh. Physics convex shapes, convex decomposition and navigation geometry use it to turn
// arbitrary points into a clean convex polyhedron.
#pragma once

#include "core/errors/error_list.h"
#include "core/math/geometry_3d.h"
#include "core/math/vector3.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"

class ConvexHullComputer {
public:
	// One half of a hull edge. Halves come in adjacent pairs (the first at an even position), and
	// all links are offsets in records relative to this one.
	class Edge {
		friend class ConvexHullComputer;

		int32_t next = 0; // To the next edge leaving the same source vertex.

	public:
		int32_t reverse = 0; // To the twin: +1 for the first record of a pair, -1 for the second.
		int32_t target_vertex = 0;

		int32_t get_next_relative() const { return next; }
		int32_t get_source_vertex() const { return (this + reverse)->target_vertex; }
		int32_t get_target_vertex() const { return target_vertex; }
		// The next edge around the face this edge bounds.
		const Edge *get_next_edge_of_face() const { return this + reverse + (this + reverse)->next; }
		const Edge *get_reverse_edge() const { return this + reverse; }
	};

	// The hull vertices in output order, the half-edges, and one starting record per face.
	LocalVector<Vector3> vertices;
	LocalVector<Edge> edges;
	LocalVector<int32_t> faces;

	// Replaces the three lists with the hull of the p_count points (nothing for p_count < 1).
	void compute(const Vector3 *p_coords, int32_t p_count);

	// The hull of the points as a polygon mesh: merged coplanar faces with outward planes, each
	// edge once with both its faces. FAILED (and an empty mesh) for an empty point list.
	static Error convex_hull(const Vector<Vector3> &p_points, Geometry3D::MeshData &r_mesh);
};
