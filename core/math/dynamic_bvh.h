// DynamicBVH: a binary tree of axis-aligned boxes over moving objects. Leaves carry an opaque user
// pointer; internal nodes enclose their two children. Balance comes from a cheap incremental
// reshuffle that the owner drives each frame instead of rotations at insert time.
#pragma once

#include "core/math/aabb.h"
#include "core/math/plane.h"
#include "core/math/vector3.h"
#include "core/templates/local_vector.h"
#include "core/templates/paged_allocator.h"
#include "core/typedefs.h"

#include <cstdint>
#include <cstring>

class DynamicBVH {
public:
	// A node's box as two corners.
	struct Volume {
		Vector3 min;
		Vector3 max;

		static Volume from_aabb(const AABB &p_box) {
			Volume volume;
			volume.min = p_box.position;
			volume.max = p_box.position + p_box.size;
			return volume;
		}

		ZN_INLINE Volume merge(const Volume &p_other) const {
			Volume volume;
			volume.min = min.min(p_other.min);
			volume.max = max.max(p_other.max);
			return volume;
		}

		// Every corner of p_other lies within this box (faces may coincide).
		ZN_INLINE bool contains(const Volume &p_other) const {
			return min.x <= p_other.min.x && min.y <= p_other.min.y && min.z <= p_other.min.z &&
					max.x >= p_other.max.x && max.y >= p_other.max.y && max.z >= p_other.max.z;
		}

		// City-block distance between the doubled centres (no halving needed to compare).
		ZN_INLINE real_t proximity(const Volume &p_other) const {
			const Vector3 d = (min + max) - (p_other.min + p_other.max);
			return Math::abs(d.x) + Math::abs(d.y) + Math::abs(d.z);
		}

		// Overlap with borders: touching boxes count.
		ZN_INLINE bool touches(const Volume &p_other) const {
			return min.x <= p_other.max.x && max.x >= p_other.min.x &&
					min.y <= p_other.max.y && max.y >= p_other.min.y &&
					min.z <= p_other.max.z && max.z >= p_other.min.z;
		}

		ZN_INLINE bool is_same(const Volume &p_other) const {
			return min.x == p_other.min.x && min.y == p_other.min.y && min.z == p_other.min.z &&
					max.x == p_other.max.x && max.y == p_other.max.y && max.z == p_other.max.z;
		}
	};

	struct Node {
		Volume volume;
		Node *parent = nullptr;
		// A leaf keeps its user pointer where an internal node keeps its first child; a node is a
		// leaf exactly when its second child is null.
		union {
			Node *children[2] = { nullptr, nullptr };
			void *data;
		};

		ZN_INLINE bool is_leaf() const { return children[1] == nullptr; }
		ZN_INLINE bool is_internal() const { return children[1] != nullptr; }
		// 1 when this node is its parent's second child, else 0.
		int get_index_in_parent() const;
	};

	// Handle of one leaf, returned by insert; usable until remove or clear.
	class ID {
		friend class DynamicBVH;
		Node *node = nullptr;

	public:
		ZN_INLINE bool is_valid() const { return node != nullptr; }
	};

private:
	// Nodes come from pages of 4096 without locking: one tree is used by one thread at a time.
	PagedAllocator<Node, false, 4096> node_allocator;
	Node *bvh_root = nullptr;
	int32_t total_leaves = 0;
	// Advanced once per optimisation pass; its bits choose the path walked by the next pass.
	uint32_t opath = 0;
	uint32_t index = 0;

	// Query stack: this many entries live on the caller's stack before the walk moves to the heap.
	static constexpr uint32_t QUERY_STACK_SIZE = 128;

	Node *_create_node(Node *p_parent, void *p_data);
	void _delete_node(Node *p_node);
	void _insert_leaf(Node *p_leaf);
	void _remove_leaf(Node *p_leaf);
	Node *_node_sort(Node *p_node, Node *&r_root);

	// Depth-first walk reporting the leaves whose boxes pass p_test; stops when the receiver
	// returns true.
	template <typename NodeTest, typename QueryResult>
	void _walk(const NodeTest &p_test, QueryResult &r_result) const;

public:
	ID insert(const AABB &p_box, void *p_userdata);
	bool update(const ID &p_id, const AABB &p_box);
	void remove(const ID &p_id);
	void optimize_incremental(int p_passes);
	void clear();
	bool is_empty() const { return bvh_root == nullptr; }

	// A tag the owner keeps in the tree; the tree never reads it. Settable only while empty.
	void set_index(uint32_t p_index);
	uint32_t get_index() const { return index; }

	int32_t get_leaf_count() const { return total_leaves; }
	// The root, for tests and debugging tools (null when empty).
	const Node *get_root() const { return bvh_root; }

	// The receiver is any callable taking the leaf's user pointer and returning true to stop.
	template <typename QueryResult>
	void aabb_query(const AABB &p_box, QueryResult &&r_result) const;
	template <typename QueryResult>
	void convex_query(const Plane *p_planes, int p_plane_count, const Vector3 *p_points, int p_point_count, QueryResult &&r_result) const;
	template <typename QueryResult>
	void ray_query(const Vector3 &p_from, const Vector3 &p_to, QueryResult &&r_result) const;

	DynamicBVH() = default;
	DynamicBVH(const DynamicBVH &) = delete;
	DynamicBVH &operator=(const DynamicBVH &) = delete;
	~DynamicBVH();
};

template <typename NodeTest, typename QueryResult>
void DynamicBVH::_walk(const NodeTest &p_test, QueryResult &r_result) const {
	if (!bvh_root) {
		return;
	}
	const Node *fixed_stack[QUERY_STACK_SIZE];
	LocalVector<const Node *> grown_stack;
	const Node **stack = fixed_stack;
	// Two entries are pushed per internal node, so the room left must stay above two.
	uint32_t threshold = QUERY_STACK_SIZE - 2;
	uint32_t depth = 1;
	stack[0] = bvh_root;
	do {
		depth--;
		const Node *node = stack[depth];
		if (!p_test(node->volume)) {
			continue;
		}
		if (node->is_internal()) {
			if (depth > threshold) {
				if (grown_stack.is_empty()) {
					grown_stack.resize(QUERY_STACK_SIZE * 2);
					memcpy(grown_stack.ptr(), fixed_stack, sizeof(fixed_stack));
				} else {
					grown_stack.resize(grown_stack.size() * 2);
				}
				stack = grown_stack.ptr();
				threshold = grown_stack.size() - 2;
			}
			stack[depth++] = node->children[0];
			stack[depth++] = node->children[1];
		} else if (r_result(node->data)) {
			return;
		}
	} while (depth > 0);
}

template <typename QueryResult>
void DynamicBVH::aabb_query(const AABB &p_box, QueryResult &&r_result) const {
	const Volume box = Volume::from_aabb(p_box);
	_walk([&box](const Volume &p_volume) { return p_volume.touches(box); }, r_result);
}

template <typename QueryResult>
void DynamicBVH::convex_query(const Plane *p_planes, int p_plane_count, const Vector3 *p_points, int p_point_count, QueryResult &&r_result) const {
	if (p_plane_count < 0) {
		p_plane_count = 0;
	}
	if (p_point_count < 0) {
		p_point_count = 0;
	}
	CHECK_FAIL(p_plane_count > 0 && p_planes == nullptr);
	CHECK_FAIL(p_point_count > 0 && p_points == nullptr);
	// Without points only the planes can reject a node.
	Volume bounds;
	if (p_point_count > 0) {
		bounds.min = p_points[0];
		bounds.max = p_points[0];
		for (int i = 1; i < p_point_count; i++) {
			bounds.min = bounds.min.min(p_points[i]);
			bounds.max = bounds.max.max(p_points[i]);
		}
	}
	auto test = [&](const Volume &p_volume) {
		if (p_point_count > 0 && !p_volume.touches(bounds)) {
			return false;
		}
		const Vector3 center = (p_volume.min + p_volume.max) * real_t(0.5);
		const Vector3 half = (p_volume.max - p_volume.min) * real_t(0.5);
		for (int i = 0; i < p_plane_count; i++) {
			const Vector3 &n = p_planes[i].normal;
			// The corner lying furthest against the normal: if even that one is outside, all are.
			const Vector3 corner(center.x + (n.x > 0 ? -half.x : half.x), center.y + (n.y > 0 ? -half.y : half.y), center.z + (n.z > 0 ? -half.z : half.z));
			if (n.dot(corner) - p_planes[i].d > 0) {
				return false;
			}
		}
		for (int axis = 0; axis < 3 && p_point_count > 0; axis++) {
			int above = 0;
			int below = 0;
			for (int i = 0; i < p_point_count; i++) {
				if (p_points[i][axis] > p_volume.max[axis]) {
					above++;
				}
				if (p_points[i][axis] < p_volume.min[axis]) {
					below++;
				}
			}
			if (above == p_point_count || below == p_point_count) {
				return false;
			}
		}
		return true;
	};
	_walk(test, r_result);
}

template <typename QueryResult>
void DynamicBVH::ray_query(const Vector3 &p_from, const Vector3 &p_to, QueryResult &&r_result) const {
	const Vector3 segment = p_to - p_from;
	const Vector3 direction = segment.normalized();
	const Vector3 inv_dir(direction.x == 0 ? real_t(1e20) : real_t(1) / direction.x,
			direction.y == 0 ? real_t(1e20) : real_t(1) / direction.y,
			direction.z == 0 ? real_t(1e20) : real_t(1) / direction.z);
	const int sign[3] = { inv_dir.x < 0 ? 1 : 0, inv_dir.y < 0 ? 1 : 0, inv_dir.z < 0 ? 1 : 0 };
	const real_t length = direction.dot(segment);
	auto test = [&](const Volume &p_volume) {
		const Vector3 bounds[2] = { p_volume.min, p_volume.max };
		real_t tmin = (bounds[sign[0]].x - p_from.x) * inv_dir.x;
		real_t tmax = (bounds[1 - sign[0]].x - p_from.x) * inv_dir.x;
		const real_t tymin = (bounds[sign[1]].y - p_from.y) * inv_dir.y;
		const real_t tymax = (bounds[1 - sign[1]].y - p_from.y) * inv_dir.y;
		if (tmin > tymax || tymin > tmax) {
			return false;
		}
		if (tymin > tmin) {
			tmin = tymin;
		}
		if (tymax < tmax) {
			tmax = tymax;
		}
		const real_t tzmin = (bounds[sign[2]].z - p_from.z) * inv_dir.z;
		const real_t tzmax = (bounds[1 - sign[2]].z - p_from.z) * inv_dir.z;
		if (tmin > tzmax || tzmin > tmax) {
			return false;
		}
		if (tzmin > tmin) {
			tmin = tzmin;
		}
		if (tzmax < tmax) {
			tmax = tzmax;
		}
		return tmin < length && tmax > 0;
	};
	_walk(test, r_result);
}
