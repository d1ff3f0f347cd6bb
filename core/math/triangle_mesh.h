// A static triangle set prepared for picking: corners merged on a 0.0001 grid, and an array-based
// binary bounding-volume hierarchy (median splits on the longest axis) walked without recursion
// to find the nearest triangle along a ray or a segment.
#pragma once

#include "core/math/aabb.h"
#include "core/math/face3.h"
#include "core/math/vector3.h"
#include "core/object/ref_counted.h"
#include "core/templates/vector.h"

class Dictionary;

// Reference-counted so that scripts and engine code share one built mesh through Ref<TriangleMesh>.
class TriangleMesh : public RefCounted {
	ZCLASS(TriangleMesh, RefCounted);

public:
	struct Triangle {
		Vector3 normal; // Clockwise unit normal of the corners as supplied (before merging).
		int32_t indices[3] = { 0, 0, 0 };
		int32_t surface_index = 0;
	};

	struct BVH {
		AABB aabb;
		Vector3 center; // aabb.position + aabb.size / 2.
		int32_t left = -1; // -1 on a leaf.
		int32_t right = -1;
		int32_t face_index = -1; // -1 on an internal node.
	};

	// Node indices share a 32-bit walk word with a 3-bit state, so they must fit in 29 bits; with
	// 2n - 1 nodes that caps a mesh at 2^28 triangles.
	static constexpr int64_t MAX_TRIANGLES = int64_t(1) << 28;
	// Median splits keep the depth at 1 + ceil(log2(n)), at most 29 for MAX_TRIANGLES.
	static constexpr int MAX_WALK_DEPTH = 32;

private:
	Vector<Triangle> triangles;
	Vector<Vector3> vertices;
	Vector<BVH> bvh;
	int32_t max_depth = 0;
	bool valid = false;

	int32_t _create_bvh(BVH *p_bvh, int32_t *p_leaves, int64_t p_from, int64_t p_size, int32_t p_depth, int32_t &r_max_alloc);
	// The script forms: corners flattened, and hits as {"position", "normal", "face_index"}
	// dictionaries (empty when nothing is hit).
	Vector<Vector3> _get_faces_script() const { return get_faces_as_vertices(); }
	Dictionary _intersect_ray_script(const Vector3 &p_begin, const Vector3 &p_dir) const;
	Dictionary _intersect_segment_script(const Vector3 &p_begin, const Vector3 &p_end) const;

	template <bool IS_SEGMENT>
	bool _intersect(const Vector3 &p_begin, const Vector3 &p_end_or_dir, Vector3 &r_point, Vector3 &r_normal, int32_t *r_surf_index, int32_t *r_face_index) const;

protected:
	static void _bind_methods();

public:
	// Builds from three corners per triangle; p_surface_indices is empty or as long as p_faces
	// (triangle i takes entry i). is_valid() tells whether the build succeeded.
	void create(const Vector<Vector3> &p_faces, const Vector<int32_t> &p_surface_indices = Vector<int32_t>());
	// create() without surface numbers, then is_valid().
	bool create_from_faces(const Vector<Vector3> &p_faces);

	// Nearest hit in front of p_begin along p_dir (not normalised). The normal faces against the
	// query. False (outputs untouched) when invalid or nothing is hit.
	bool intersect_ray(const Vector3 &p_begin, const Vector3 &p_dir, Vector3 &r_point, Vector3 &r_normal, int32_t *r_surf_index = nullptr, int32_t *r_face_index = nullptr) const;
	// Nearest hit between p_begin (excluded) and p_end (included).
	bool intersect_segment(const Vector3 &p_begin, const Vector3 &p_end, Vector3 &r_point, Vector3 &r_normal, int32_t *r_surf_index = nullptr, int32_t *r_face_index = nullptr) const;

	// One Face3 per triangle from the merged vertices; empty when not valid.
	Vector<Face3> get_faces() const;
	// The same corners, three per triangle; empty when not valid.
	Vector<Vector3> get_faces_as_vertices() const;

	bool is_valid() const { return valid; }
	const Vector<Triangle> &get_triangles() const { return triangles; }
	const Vector<Vector3> &get_vertices() const { return vertices; }
	const Vector<BVH> &get_bvh() const { return bvh; }
	int32_t get_max_depth() const { return max_depth; }
};
