// The records of the 2D bounding-volume tree: its box form (minimum corner and negated maximum
// corner, so that merging is one componentwise minimum and growing one subtraction), the per-item
// records, the nodes and the leaves of up to 128 items each.
#pragma once

#include "core/math/rect2.h"
#include "core/templates/local_vector.h"

#include <cfloat>
#include <cstdint>

using BVHHandle = uint32_t;

namespace bvh_2d {

constexpr uint32_t INVALID = UINT32_MAX;
// In an item's node id: the item is known but held by no tree.
constexpr uint32_t INACTIVE = INVALID - 1;
constexpr int NUM_TREES = 2;
constexpr int MAX_CHILDREN = 2;
constexpr int MAX_ITEMS = 128;

// A box as (min.x, min.y, -max.x, -max.y).
struct TBox {
	real_t min_x = FLT_MAX;
	real_t min_y = FLT_MAX;
	real_t neg_max_x = FLT_MAX;
	real_t neg_max_y = FLT_MAX;

	static TBox from_rect(const Rect2 &p_rect) {
		TBox box;
		box.min_x = p_rect.position.x;
		box.min_y = p_rect.position.y;
		box.neg_max_x = -(p_rect.position.x + p_rect.size.x);
		box.neg_max_y = -(p_rect.position.y + p_rect.size.y);
		return box;
	}
	Rect2 to_rect() const { return Rect2(min_x, min_y, -neg_max_x - min_x, -neg_max_y - min_y); }

	// The empty box: merging anything into it gives that thing.
	void set_to_empty() { *this = TBox(); }
	void merge(const TBox &p_other) {
		min_x = MIN(min_x, p_other.min_x);
		min_y = MIN(min_y, p_other.min_y);
		neg_max_x = MIN(neg_max_x, p_other.neg_max_x);
		neg_max_y = MIN(neg_max_y, p_other.neg_max_y);
	}
	void grow(real_t p_margin) {
		min_x -= p_margin;
		min_y -= p_margin;
		neg_max_x -= p_margin;
		neg_max_y -= p_margin;
	}
	// Touching counts as overlapping.
	bool intersects(const TBox &p_other) const {
		return min_x <= -p_other.neg_max_x && p_other.min_x <= -neg_max_x && min_y <= -p_other.neg_max_y && p_other.min_y <= -neg_max_y;
	}
	// p_other lies within this box, both corners inclusive.
	bool encloses(const TBox &p_other) const {
		return min_x <= p_other.min_x && min_y <= p_other.min_y && neg_max_x <= p_other.neg_max_x && neg_max_y <= p_other.neg_max_y;
	}
	real_t width() const { return -neg_max_x - min_x; }
	real_t height() const { return -neg_max_y - min_y; }
	// Twice the Manhattan distance between the centres.
	real_t center_proximity(const TBox &p_other) const {
		const real_t dx = (min_x - neg_max_x) - (p_other.min_x - p_other.neg_max_x);
		const real_t dy = (min_y - neg_max_y) - (p_other.min_y - p_other.neg_max_y);
		return std::abs(dx) + std::abs(dy);
	}
};

struct ItemRef {
	uint32_t node_id = INVALID;
	uint32_t slot = INVALID;
	bool is_active() const { return node_id != INACTIVE; }
};

template <typename T>
struct ItemExtra {
	uint32_t tree_id = 0;
	uint32_t tree_mask = 0;
	uint32_t last_mark = 0; // pairing pass that last listed the item as changed; 0 = never
	int32_t subindex = 0;
	T *object = nullptr;
	uint32_t active_index = 0;
};

struct ItemPairs {
	struct Link {
		uint32_t other = 0;
		void *pair_data = nullptr;
	};
	Rect2 pair_box;
	int32_t pair_count = 0;
	LocalVector<Link> links;

	// Removes the first link to p_other (the last link takes its place); its data, or null.
	void *remove_pair_to(uint32_t p_other) {
		for (uint32_t i = 0; i < links.size(); i++) {
			if (links[i].other == p_other) {
				void *data = links[i].pair_data;
				links[i] = links[links.size() - 1];
				links.resize(links.size() - 1);
				pair_count--;
				return data;
			}
		}
		return nullptr;
	}
	bool contains_pair_to(uint32_t p_other) const {
		for (uint32_t i = 0; i < links.size(); i++) {
			if (links[i].other == p_other) {
				return true;
			}
		}
		return false;
	}
};

struct TNode {
	TBox box;
	// Children of an internal node; minus the leaf id for a leaf node.
	int32_t child_count = 0;
	uint32_t parent = INVALID;
	// 32-bit ids: a tree of more than 65536 nodes stays addressable.
	uint32_t children[MAX_CHILDREN] = { INVALID, INVALID };
	int32_t height = 0;

	bool is_leaf() const { return child_count < 0; }
	uint32_t get_leaf_id() const { return uint32_t(-child_count); }
	void set_leaf_id(uint32_t p_id) { child_count = -int32_t(p_id); }
};

struct TLeaf {
	uint16_t item_count = 0;
	uint16_t dirty = 0; // the node's box may be larger than its items need
	uint32_t item_refs[MAX_ITEMS];
	TBox item_boxes[MAX_ITEMS];

	bool is_full() const { return item_count >= MAX_ITEMS; }
};

} // namespace bvh_2d
