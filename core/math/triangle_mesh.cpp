// Building the triangle mesh (vertex merging on a grid, hierarchy by median splits) and its
// stack-based ray and segment walks.

#include "core/math/triangle_mesh.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/templates/hash_map.h"
#include "core/templates/local_vector.h"
#include "core/variant/dictionary.h"

#include <cmath>
#include <utility>

namespace {

// Corners closer than this merge when they round to the same grid point.
constexpr float VERTEX_SNAP_STEP = 0.0001f;

// Rounds to the nearest multiple of the step, working in double so the division loses less
// precision: 0.00026 gives 2.6 + 0.5 = 3.1, floored to 3, so 0.0003. Corners on either side of a
// rounding boundary stay apart however close they are: 0.00014 goes to 0.0001 and 0.00016 to
// 0.0002.
float snap_coordinate(float p_value) {
	const double step = double(VERTEX_SNAP_STEP);
	return float(std::floor(double(p_value) / step + 0.5) * step);
}

// Walk word: node index in the low 29 bits, state in the top 3.
constexpr uint32_t NODE_INDEX_MASK = 0x1FFFFFFF;
// Must equal the number of bits in NODE_INDEX_MASK. The largest mesh has 2^29 - 1 nodes, so its
// highest index, 2^29 - 2, still fits.
constexpr uint32_t STATE_SHIFT = 29;
enum WalkState : uint32_t {
	WALK_TEST_AABB = 0,
	WALK_VISIT_LEFT = 1,
	WALK_VISIT_RIGHT = 2,
	WALK_DONE = 3,
};

// Orders leaves by their centre on one axis; NaN sorts after every number so the order stays a
// strict weak order whatever the input holds.
struct LeafAxisLess {
	const TriangleMesh::BVH *nodes;
	int axis;

	bool operator()(int32_t p_a, int32_t p_b) const {
		const real_t a = nodes[p_a].center[axis];
		const real_t b = nodes[p_b].center[axis];
		// A number precedes NaN, NaN never precedes a number, and two NaNs count as equal.
		return a < b || (!std::isnan(a) && std::isnan(b));
	}
};

// Reorders p_array[0, p_size) so that position p_nth holds the element a sort would put there,
// none before it greater and none after it smaller. Quickselect with median-of-three pivots and a
// three-way partition (runs of equal keys cost nothing extra); a bounded number of rounds, then a
// heap-based finish so the worst case stays n log n.
void select_nth(int32_t *p_array, int64_t p_size, int64_t p_nth, const LeafAxisLess &p_less) {
	// Throughout, p_nth stays inside [first, last), and everything outside that range is already
	// on its correct side.
	int64_t first = 0;
	int64_t last = p_size; // Exclusive.
	int rounds_left = 2 * 64;
	while (last - first > 1) {
		if (rounds_left-- == 0) {
			// Heap finish: a max-heap of the smallest (p_nth - first + 1) elements of the range.
			const int64_t count = p_nth - first + 1;
			int32_t *base = p_array + first;
			// Sinks an element below its larger child until neither child exceeds it, restoring
			// the max-heap under p_root.
			auto sift_down = [&](int64_t p_root, int64_t p_len) {
				while (true) {
					int64_t child = 2 * p_root + 1;
					if (child >= p_len) {
						return;
					}
					if (child + 1 < p_len && p_less(base[child], base[child + 1])) {
						child++;
					}
					if (!p_less(base[p_root], base[child])) {
						return;
					}
					std::swap(base[p_root], base[child]);
					p_root = child;
				}
			};
			for (int64_t i = count / 2; i-- > 0;) {
				sift_down(i, count);
			}
			// An element smaller than the heap top belongs among the smallest, so it replaces the
			// top. With first = 10 and p_nth = 12 the heap holds three elements, and its top
			// finally lands at base[2], which is position 12.
			for (int64_t i = count; i < last - first; i++) {
				if (p_less(base[i], base[0])) {
					std::swap(base[i], base[0]);
					sift_down(0, count);
				}
			}
			// The heap top is the largest of the smallest elements: it belongs at p_nth.
			std::swap(base[0], base[count - 1]);
			return;
		}

		// Median of three as the pivot value.
		const int64_t mid = first + (last - first) / 2;
		// These are copies, so sorting them leaves the array alone. Keys 5, 1, 3 become 1, 5, 3
		// and then 1, 3, 5, giving 3 as the pivot.
		int32_t a = p_array[first], b = p_array[mid], c = p_array[last - 1];
		if (p_less(b, a)) {
			std::swap(a, b);
		}
		if (p_less(c, b)) {
			std::swap(b, c);
			if (p_less(b, a)) {
				std::swap(a, b);
			}
		}
		// The pivot is a leaf index held by value, so the swaps below can't change it. As it comes
		// from the range, the equal run is never empty and each round shrinks the range.
		const int32_t pivot = b;

		// Three-way partition: [first, lt) < pivot, [lt, i) == pivot, (gt, last) > pivot.
		int64_t lt = first;
		int64_t i = first;
		int64_t gt = last - 1;
		while (i <= gt) {
			if (p_less(p_array[i], pivot)) {
				std::swap(p_array[lt++], p_array[i++]);
			} else if (p_less(pivot, p_array[i])) {
				// The element brought in from the far end hasn't been compared yet, so i must not
				// advance here.
				std::swap(p_array[i], p_array[gt--]);
			} else {
				i++;
			}
		}
		// Only the side holding p_nth is kept. Positions count from p_array, so p_nth needs no
		// adjusting when first moves.
		if (p_nth < lt) {
			last = lt;
		} else if (p_nth > gt) {
			first = gt + 1;
		} else {
			return; // p_nth lies among the keys equal to the pivot.
		}
	}
}

} // namespace

// Builds the subtree over p_leaves[p_from, p_from + p_size) and returns its node index. A single
// leaf is its own subtree and uses no new node, so n leaves add n - 1 internal nodes: 5 triangles
// give 9 nodes, with depth 4.
int32_t TriangleMesh::_create_bvh(BVH *p_bvh, int32_t *p_leaves, int64_t p_from, int64_t p_size, int32_t p_depth, int32_t &r_max_alloc) {
	if (p_depth > max_depth) {
		max_depth = p_depth;
	}
	if (p_size == 1) {
		return p_leaves[p_from];
	} else if (p_size == 0) {
		return -1;
	}

	// The box is merged from the leaf boxes, not their centres, so it encloses every triangle in
	// the range.
	AABB aabb = p_bvh[p_leaves[p_from]].aabb;
	for (int64_t i = 1; i < p_size; i++) {
		aabb.merge_with(p_bvh[p_leaves[p_from + i]].aabb);
	}

	// Longest side; y only when strictly longer than x, z only when strictly longer than both.
	int axis = 0;
	if (aabb.size.y > aabb.size.x) {
		axis = 1;
	}
	if (aabb.size.z > aabb.size.x && aabb.size.z > aabb.size.y) {
		axis = 2;
	}

	// Splitting by count, not by position, leaves both halves non-empty even when all centres
	// coincide, so the recursion ends and the depth stays logarithmic.
	const int64_t half = p_size / 2;
	select_nth(p_leaves + p_from, p_size, half, LeafAxisLess{ p_bvh, axis });

	const int32_t left = _create_bvh(p_bvh, p_leaves, p_from, half, p_depth + 1, r_max_alloc);
	const int32_t right = _create_bvh(p_bvh, p_leaves, p_from + half, p_size - half, p_depth + 1, r_max_alloc);

	// The index is taken after both children are built, so a parent always follows its internal
	// children and the root comes last. _intersect relies on this to find the root.
	const int32_t index = r_max_alloc++;
	BVH &node = p_bvh[index];
	node.aabb = aabb;
	node.center = aabb.position + aabb.size * 0.5f;
	node.face_index = -1;
	node.left = left;
	node.right = right;
	return index;
}

void TriangleMesh::create(const Vector<Vector3> &p_faces, const Vector<int32_t> &p_surface_indices) {
	// Cleared first and set only at the very end, so a build that stops early leaves a mesh that
	// queries treat as empty.
	valid = false;

	CHECK_FAIL(p_surface_indices.size() && p_surface_indices.size() != p_faces.size());
	const int64_t fc = p_faces.size();
	CHECK_FAIL(!fc || ((fc % 3) != 0));
	const int64_t n = fc / 3;
	// This check comes before the narrowing to int32_t below; even with no corners merged, 3 ·
	// 2^28 vertex indices fit.
	CHECK_FAIL_MSG(n > MAX_TRIANGLES, "Too many triangles: node indices of the hierarchy would not fit in 29 bits.");

	// Room for 3n nodes covers the 2n - 1 needed, so the array never grows during the build and
	// the raw node pointer stays usable.
	if (triangles.resize(n) != OK || bvh.resize(n * 3) != OK) {
		ERROR_MSG("Out of memory building the triangle mesh.");
		return;
	}

	HashMap<Vector3, int32_t> vertex_map;
	const Vector3 *corners = p_faces.ptr();
	const int32_t *surfaces = p_surface_indices.ptr();
	Triangle *tris = triangles.ptrw();
	BVH *nodes = bvh.ptrw();

	for (int64_t i = 0; i < n; i++) {
		Triangle &tri = tris[i];
		BVH &leaf = nodes[i];
		for (int j = 0; j < 3; j++) {
			const Vector3 &corner = corners[i * 3 + j];
			const Vector3 snapped(snap_coordinate(corner.x), snap_coordinate(corner.y), snap_coordinate(corner.z));

			int32_t vertex_index;
			const int32_t *found = vertex_map.getptr(snapped);
			if (found) {
				vertex_index = *found;
			} else {
				// The map's size before the insertion is the next free number, so vertex indices
				// run from 0 without gaps, in order of first appearance.
				vertex_index = int32_t(vertex_map.size());
				vertex_map.insert(snapped, vertex_index);
			}
			tri.indices[j] = vertex_index;

			if (j == 0) {
				// The box is grown from the snapped corners because the queries test the merged
				// triangle, which must lie inside it.
				leaf.aabb = AABB(snapped, Vector3());
			} else {
				leaf.aabb.expand_to(snapped);
			}
		}

		// The queries don't read this normal; they compute one from the merged vertices, so the
		// two can differ slightly.
		tri.normal = Face3(corners[i * 3 + 0], corners[i * 3 + 1], corners[i * 3 + 2]).get_plane(CLOCKWISE).normal;
		tri.surface_index = surfaces ? surfaces[i] : 0;
		leaf.left = -1;
		leaf.right = -1;
		// Leaf i sits at node i and stands for triangle i, which keeps reported face indices in
		// the order of the input.
		leaf.face_index = int32_t(i);
		leaf.center = leaf.aabb.position + leaf.aabb.size * 0.5f;
	}

	if (vertices.resize(vertex_map.size()) != OK) {
		ERROR_MSG("Out of memory building the triangle mesh.");
		return;
	}
	Vector3 *verts = vertices.ptrw();
	// Map order doesn't matter: each entry carries its own slot, and the slots are dense.
	for (const KeyValue<Vector3, int32_t> &E : vertex_map) {
		verts[E.value] = E.key;
	}

	LocalVector<int32_t> leaves;
	leaves.resize(uint32_t(n));
	for (int64_t i = 0; i < n; i++) {
		// Splitting reorders this list of indices, while the leaf nodes themselves stay in place.
		leaves[uint32_t(i)] = int32_t(i);
	}

	max_depth = 0;
	// Internal nodes start right after the n leaves. With one triangle none is added, and leaf 0
	// is also the root.
	int32_t max_alloc = int32_t(n);
	_create_bvh(nodes, leaves.ptr(), 0, n, 1, max_alloc);

	bvh.resize(max_alloc); // Shrinks to 2n - 1 nodes.
	valid = true;
}

bool TriangleMesh::create_from_faces(const Vector<Vector3> &p_faces) {
	create(p_faces);
	return valid;
}

// Walks the hierarchy depth first with one stack word per level, holding a node and what to do
// with it next. Both children of a box that is hit get visited, with no near-to-far order, so the
// nearest hit is known only once the root is done.
template <bool IS_SEGMENT>
bool TriangleMesh::_intersect(const Vector3 &p_begin, const Vector3 &p_end_or_dir, Vector3 &r_point, Vector3 &r_normal, int32_t *r_surf_index, int32_t *r_face_index) const {
	if (!valid) {
		return false;
	}

	// Hits are ranked by their projection on the query direction.
	Vector3 rank_dir;
	// The starting value is also a limit: a hit whose projection reaches it is not accepted.
	real_t best = 0;
	if constexpr (IS_SEGMENT) {
		rank_dir = (p_end_or_dir - p_begin).normalized();
		best = 1e10f;
	} else {
		rank_dir = p_end_or_dir;
		best = 1e20f;
	}

	const BVH *nodes = bvh.ptr();
	const Triangle *tris = triangles.ptr();
	const Vector3 *verts = vertices.ptr();

	uint32_t stack[MAX_WALK_DEPTH];
	int level = 0;
	stack[0] = uint32_t(bvh.size() - 1) | (uint32_t(WALK_TEST_AABB) << STATE_SHIFT);
	bool hit = false;

	while (true) {
		const uint32_t node_index = stack[level] & NODE_INDEX_MASK;
		const uint32_t state = stack[level] >> STATE_SHIFT;
		const BVH &node = nodes[node_index];

		switch (state) {
			case WALK_TEST_AABB: {
				bool box_hit;
				if constexpr (IS_SEGMENT) {
					box_hit = node.aabb.intersects_segment(p_begin, p_end_or_dir);
				} else {
					bool inside = false;
					box_hit = node.aabb.find_intersects_ray(p_begin, p_end_or_dir, inside);
				}
				if (!box_hit) {
					// A missed box skips its whole subtree.
					stack[level] = node_index | (uint32_t(WALK_DONE) << STATE_SHIFT);
				} else if (node.face_index >= 0) {
					const Triangle &tri = tris[node.face_index];
					const Face3 face(verts[tri.indices[0]], verts[tri.indices[1]], verts[tri.indices[2]]);
					Vector3 point;
					bool face_hit;
					if constexpr (IS_SEGMENT) {
						face_hit = face.intersects_segment(p_begin, p_end_or_dir, &point);
					} else {
						face_hit = face.intersects_ray(p_begin, p_end_or_dir, &point);
					}
					if (face_hit) {
						// The projection is not measured from p_begin, but that shifts all ranks
						// equally. From z = 5 along (0, 0, -1), hits at z = 3 and z = 1 rank -3
						// and -1, so z = 3 wins. On a tie the first hit found stays.
						const real_t rank = rank_dir.dot(point);
						if (rank < best) {
							best = rank;
							r_point = point;
							r_normal = face.get_plane(CLOCKWISE).normal;
							if (r_surf_index) {
								*r_surf_index = tri.surface_index;
							}
							if (r_face_index) {
								*r_face_index = node.face_index;
							}
							hit = true;
						}
					}
					stack[level] = node_index | (uint32_t(WALK_DONE) << STATE_SHIFT);
				} else {
					stack[level] = node_index | (uint32_t(WALK_VISIT_LEFT) << STATE_SHIFT);
				}
			} break;
			case WALK_VISIT_LEFT: {
				// The parent's next state must be stored before level moves on, since the walk
				// resumes from it when the child is popped.
				stack[level] = node_index | (uint32_t(WALK_VISIT_RIGHT) << STATE_SHIFT);
				level++;
				stack[level] = uint32_t(node.left) | (uint32_t(WALK_TEST_AABB) << STATE_SHIFT);
			} break;
			case WALK_VISIT_RIGHT: {
				stack[level] = node_index | (uint32_t(WALK_DONE) << STATE_SHIFT);
				level++;
				stack[level] = uint32_t(node.right) | (uint32_t(WALK_TEST_AABB) << STATE_SHIFT);
			} break;
			default: { // WALK_DONE
				if (level == 0) {
					// Flipped once, after the final hit is known. For direction (0, 0, -1), a
					// normal of (0, 0, -1) has dot product 1 and becomes (0, 0, 1). Without a hit
					// r_normal must stay untouched.
					if (hit && rank_dir.dot(r_normal) > 0) {
						r_normal = -r_normal;
					}
					return hit;
				}
				level--;
			} break;
		}
	}
}

bool TriangleMesh::intersect_ray(const Vector3 &p_begin, const Vector3 &p_dir, Vector3 &r_point, Vector3 &r_normal, int32_t *r_surf_index, int32_t *r_face_index) const {
	return _intersect<false>(p_begin, p_dir, r_point, r_normal, r_surf_index, r_face_index);
}

bool TriangleMesh::intersect_segment(const Vector3 &p_begin, const Vector3 &p_end, Vector3 &r_point, Vector3 &r_normal, int32_t *r_surf_index, int32_t *r_face_index) const {
	return _intersect<true>(p_begin, p_end, r_point, r_normal, r_surf_index, r_face_index);
}

// Faces follow the input order, but their corners are the snapped ones. A failed allocation also
// returns an empty vector.
Vector<Face3> TriangleMesh::get_faces() const {
	Vector<Face3> faces;
	if (!valid) {
		return faces;
	}
	const int64_t n = triangles.size();
	if (faces.resize(n) != OK) {
		return Vector<Face3>();
	}
	Face3 *w = faces.ptrw();
	const Triangle *tris = triangles.ptr();
	const Vector3 *verts = vertices.ptr();
	for (int64_t i = 0; i < n; i++) {
		for (int j = 0; j < 3; j++) {
			w[i].vertex[j] = verts[tris[i].indices[j]];
		}
	}
	return faces;
}

// Triangle i fills entries 3i to 3i + 2, the layout create() takes.
Vector<Vector3> TriangleMesh::get_faces_as_vertices() const {
	Vector<Vector3> corners;
	if (!valid) {
		return corners;
	}
	const int64_t n = triangles.size();
	if (corners.resize(n * 3) != OK) {
		return Vector<Vector3>();
	}
	Vector3 *w = corners.ptrw();
	const Triangle *tris = triangles.ptr();
	const Vector3 *verts = vertices.ptr();
	for (int64_t i = 0; i < n; i++) {
		for (int j = 0; j < 3; j++) {
			w[i * 3 + j] = verts[tris[i].indices[j]];
		}
	}
	return corners;
}

// ---- Script surface

namespace {

// A miss gives an empty dictionary, which is how a script tells it from a hit.
Dictionary hit_dictionary(bool p_hit, const Vector3 &p_point, const Vector3 &p_normal, int32_t p_face_index) {
	Dictionary result;
	if (p_hit) {
		result[Variant("position")] = Variant(p_point);
		result[Variant("normal")] = Variant(p_normal);
		result[Variant("face_index")] = Variant(p_face_index);
	}
	return result;
}

} // namespace

Dictionary TriangleMesh::_intersect_ray_script(const Vector3 &p_begin, const Vector3 &p_dir) const {
	Vector3 point;
	Vector3 normal;
	int32_t face_index = -1;
	// The surface index isn't requested, so scripts receive only the face index.
	const bool hit = intersect_ray(p_begin, p_dir, point, normal, nullptr, &face_index);
	return hit_dictionary(hit, point, normal, face_index);
}

Dictionary TriangleMesh::_intersect_segment_script(const Vector3 &p_begin, const Vector3 &p_end) const {
	Vector3 point;
	Vector3 normal;
	int32_t face_index = -1;
	const bool hit = intersect_segment(p_begin, p_end, point, normal, nullptr, &face_index);
	return hit_dictionary(hit, point, normal, face_index);
}

void TriangleMesh::_bind_methods() {
	ClassDB::bind_method("create_from_faces", &TriangleMesh::create_from_faces);
	// Scripts get the flattened corners under this name, not the Face3 form that C++ callers see.
	ClassDB::bind_method("get_faces", &TriangleMesh::_get_faces_script);
	ClassDB::bind_method("intersect_segment", &TriangleMesh::_intersect_segment_script);
	ClassDB::bind_method("intersect_ray", &TriangleMesh::_intersect_ray_script);
}
