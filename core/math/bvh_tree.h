// BVH_Tree: the bounding-volume hierarchy of the 2D broad phase. Two trees share one structure
// (the broad phase keeps static shapes in tree 0, the others in tree 1); internal nodes have two
// children, leaves hold up to 128 item boxes. Node boxes carry a margin so that small moves leave
// the tree alone, moved items store a box enlarged by a margin that shrinks as their pairs grow,
// leaves whose extreme item left are refitted in a batch, and each update reinserts one item.
// The tree takes no lock: its one user serialises the calls.
#pragma once

#include "core/errors/error_macros.h"
#include "core/math/bvh_structs.h"
#include "core/math/vector2.h"
#include "core/templates/pooled_list.h"

#include <algorithm>
#include <climits>
#include <cstdint>

// The explicit stack of a tree walk: a fixed array on the call stack, moved to the heap only when
// a walk goes deeper than it holds.
template <typename E>
class BVHWalkStack {
	static constexpr uint32_t FIXED = 128;
	E fixed[FIXED];
	LocalVector<E> overflow;
	uint32_t count = 0;

public:
	bool is_empty() const { return count == 0; }
	void push(const E &p_entry) {
		if (count < FIXED) {
			fixed[count] = p_entry;
		} else {
			if (overflow.size() <= count - FIXED) {
				overflow.resize(count - FIXED + 1);
			}
			overflow[count - FIXED] = p_entry;
		}
		count++;
	}
	E pop() {
		count--;
		return count < FIXED ? fixed[count] : overflow[count - FIXED];
	}
};

template <typename T>
class BVH_Tree {
public:
	using TBox = bvh_2d::TBox;
	using TNode = bvh_2d::TNode;
	using TLeaf = bvh_2d::TLeaf;
	using ItemRef = bvh_2d::ItemRef;
	using ItemExtra = bvh_2d::ItemExtra<T>;
	using ItemPairs = bvh_2d::ItemPairs;
	static constexpr uint32_t INVALID = bvh_2d::INVALID;
	static constexpr int NUM_TREES = bvh_2d::NUM_TREES;
	static constexpr int MAX_ITEMS = bvh_2d::MAX_ITEMS;

	// What a cull looks for and where its results go.
	struct CullParams {
		int result_count_overall = 0;
		int result_max = 0;
		T **result_array = nullptr;
		int *subindex_array = nullptr;
		uint32_t tree_collision_mask = UINT32_MAX;
		TBox abb;
		Vector2 segment_from;
		Vector2 segment_to;
	};

	PooledList<ItemRef, uint32_t> _refs;
	PooledList<ItemExtra, uint32_t> _extra;
	PooledList<ItemPairs, uint32_t> _pairs;
	PooledList<TNode, uint32_t> _nodes;
	PooledList<TLeaf, uint32_t> _leaves;
	LocalVector<uint32_t> _active_refs; // every live handle; an item's active_index points here
	uint32_t _current_active_ref = 0; // the next item to reinsert
	LocalVector<uint32_t> _cull_hits;
	uint32_t _root_node_id[NUM_TREES] = { INVALID, INVALID };

	real_t _node_expansion = 0.5f;
	real_t _pairing_expansion = 0.1f;
	real_t _auto_pairing_expansion_shrink_threshold = 0.1f * 2 * 2.0f * 1.1f; // 0.44

	BVH_Tree() {
		// Leaf 0 is never used, so that a leaf id is positive and its negation marks a leaf node.
		uint32_t dummy;
		_leaves.request(dummy);
	}

	// ---- Items.

	BVHHandle insert_item(T *p_object, const Rect2 &p_box, int32_t p_subindex, uint32_t p_tree_id, uint32_t p_tree_mask) {
		const TBox box = TBox::from_rect(p_box);
		uint32_t h;
		uint32_t id;
		_refs.request(h);
		_extra.request(id);
		_pairs.request(id);
		ItemPairs &pairs = _pairs[h];
		pairs.pair_count = 0;
		pairs.links.reset();
		pairs.pair_box = Rect2();
		ItemExtra &extra = _extra[h];
		extra.subindex = p_subindex;
		extra.object = p_object;
		extra.last_mark = 0;
		extra.active_index = _active_refs.size();
		_active_refs.push_back(h);
		extra.tree_id = p_tree_id;
		extra.tree_mask = p_tree_mask;
		_insert_into_tree(h, p_tree_id, box);
		return h;
	}

	// True when the item's stored box changed.
	bool move_item(BVHHandle p_handle, const Rect2 &p_box) {
		ItemRef &ref = _refs[p_handle];
		if (!ref.is_active()) {
			return false;
		}
		const TBox box = TBox::from_rect(p_box);
		const double ratio = double(_pairs[p_handle].pair_count) * (1.0 / 9.0);
		const real_t margin = _pairing_expansion * (1.0f - real_t(MIN(ratio, 1.0)));
		TBox expanded = box;
		expanded.grow(margin);

		const uint32_t tree_id = _extra[p_handle].tree_id;
		if (!_nodes[ref.node_id].box.encloses(expanded)) {
			_node_remove_item(p_handle, tree_id, nullptr);
			const uint32_t node = _logic_choose_item_add_node(_root_node_id[tree_id], expanded);
			_refs[p_handle].node_id = node;
			if (_add_item_to_node(node, p_handle, expanded) && _nodes[node].parent != INVALID) {
				_refit_to_root(_nodes[node].parent);
			}
			return true;
		}
		TBox &stored = _leaves[_nodes[ref.node_id].get_leaf_id()].item_boxes[ref.slot];
		if (stored.encloses(box) && (stored.width() + stored.height()) - (box.width() + box.height()) < _auto_pairing_expansion_shrink_threshold) {
			return false;
		}
		stored = expanded;
		return true;
	}

	void erase_item(BVHHandle p_handle) {
		ItemExtra &extra = _extra[p_handle];
		const uint32_t last = _active_refs[_active_refs.size() - 1];
		_active_refs[extra.active_index] = last;
		_extra[last].active_index = extra.active_index;
		_active_refs.resize(_active_refs.size() - 1);
		if (_refs[p_handle].is_active()) {
			_node_remove_item(p_handle, extra.tree_id, nullptr);
		}
		_refs.free(p_handle);
		_extra.free(p_handle);
		_pairs.free(p_handle);
	}

	// Moves the item to tree p_tree_id with pairing mask p_tree_mask.
	void change_tree(BVHHandle p_handle, uint32_t p_tree_id, uint32_t p_tree_mask) {
		ItemExtra &extra = _extra[p_handle];
		if (!_refs[p_handle].is_active() || (extra.tree_id == p_tree_id && extra.tree_mask == p_tree_mask)) {
			extra.tree_id = p_tree_id;
			extra.tree_mask = p_tree_mask;
			return;
		}
		const TBox box = _stored_tbox(p_handle);
		_node_remove_item(p_handle, extra.tree_id, nullptr);
		extra.tree_id = p_tree_id;
		extra.tree_mask = p_tree_mask;
		_insert_into_tree(p_handle, p_tree_id, box);
	}

	Rect2 stored_item_box(BVHHandle p_handle) const { return _stored_tbox(p_handle).to_rect(); }

	// ---- Maintenance.

	// Refits, from their leaf up, the nodes whose leaves lost an extreme item.
	void refit_branch(uint32_t p_root) {
		BVHWalkStack<uint32_t> stack;
		stack.push(p_root);
		while (!stack.is_empty()) {
			const uint32_t n = stack.pop();
			const TNode &node = _nodes[n];
			if (node.is_leaf()) {
				TLeaf &leaf = _leaves[node.get_leaf_id()];
				if (leaf.dirty) {
					leaf.dirty = 0;
					_refit_to_root(n);
				}
				continue;
			}
			for (int c = 0; c < node.child_count; c++) {
				stack.push(node.children[c]);
			}
		}
	}

	// Takes the next item of the active list out of the tree and puts it back where it fits best.
	void reinsert_next_item() {
		if (_current_active_ref >= _active_refs.size()) {
			_current_active_ref = 0;
		}
		if (_active_refs.is_empty()) {
			return;
		}
		const uint32_t h = _active_refs[_current_active_ref++];
		const ItemRef &ref = _refs[h];
		if (!ref.is_active() || ref.slot == INVALID) {
			return;
		}
		const uint32_t tree_id = _extra[h].tree_id;
		TBox box;
		_node_remove_item(h, tree_id, &box);
		const uint32_t node = _logic_choose_item_add_node(_root_node_id[tree_id], box);
		_refs[h].node_id = node;
		_add_item_to_node(node, h, box);
		_refit_and_balance_to_root(node, tree_id);
	}

	// ---- Culls.

	// Appends to the hits every item of the subtree whose box overlaps the query box; false when
	// it stopped at the capacity.
	bool _cull_aabb_iterative(uint32_t p_root, const CullParams &p_params, bool p_fully_within = false) {
		struct Entry {
			uint32_t node;
			bool fully_within;
		};
		BVHWalkStack<Entry> stack;
		stack.push({ p_root, p_fully_within });
		while (!stack.is_empty()) {
			const Entry entry = stack.pop();
			const TNode &node = _nodes[entry.node];
			if (node.is_leaf()) {
				if (int64_t(_cull_hits.size()) >= p_params.result_max) {
					return false;
				}
				const TLeaf &leaf = _leaves[node.get_leaf_id()];
				for (int i = 0; i < leaf.item_count; i++) {
					if (entry.fully_within || leaf.item_boxes[i].intersects(p_params.abb)) {
						_cull_hits.push_back(leaf.item_refs[i]);
					}
				}
				continue;
			}
			for (int c = 0; c < node.child_count; c++) {
				const uint32_t child = node.children[c];
				if (entry.fully_within) {
					stack.push({ child, true });
				} else if (_nodes[child].box.intersects(p_params.abb)) {
					stack.push({ child, p_params.abb.encloses(_nodes[child].box) });
				}
			}
		}
		return true;
	}

	// The same walk for the items whose boxes the segment crosses.
	bool _cull_segment_iterative(uint32_t p_root, const CullParams &p_params) {
		BVHWalkStack<uint32_t> stack;
		stack.push(p_root);
		while (!stack.is_empty()) {
			const uint32_t n = stack.pop();
			const TNode &node = _nodes[n];
			if (node.is_leaf()) {
				if (int64_t(_cull_hits.size()) >= p_params.result_max) {
					return false;
				}
				const TLeaf &leaf = _leaves[node.get_leaf_id()];
				for (int i = 0; i < leaf.item_count; i++) {
					if (leaf.item_boxes[i].to_rect().intersects_segment(p_params.segment_from, p_params.segment_to)) {
						_cull_hits.push_back(leaf.item_refs[i]);
					}
				}
				continue;
			}
			for (int c = 0; c < node.child_count; c++) {
				const uint32_t child = node.children[c];
				if (_nodes[child].box.to_rect().intersects_segment(p_params.segment_from, p_params.segment_to)) {
					stack.push(child);
				}
			}
		}
		return true;
	}

	// Hands the hits to the caller's arrays, never past the capacity.
	void copy_hits(CullParams &r_params) {
		const int room = r_params.result_max - r_params.result_count_overall;
		const int k = MIN(room, int(_cull_hits.size()));
		for (int j = 0; j < k; j++) {
			const ItemExtra &extra = _extra[_cull_hits[j]];
			r_params.result_array[r_params.result_count_overall + j] = extra.object;
			if (r_params.subindex_array) {
				r_params.subindex_array[r_params.result_count_overall + j] = extra.subindex;
			}
		}
		r_params.result_count_overall += MAX(k, 0);
	}

	// ---- Nodes.

	TBox _stored_tbox(BVHHandle p_handle) const {
		const ItemRef &ref = _refs[p_handle];
		return _leaves[_nodes[ref.node_id].get_leaf_id()].item_boxes[ref.slot];
	}

	uint32_t _create_leaf_node(uint32_t p_parent) {
		uint32_t n;
		TNode *node = _nodes.request(n);
		*node = TNode();
		node->parent = p_parent;
		node->box.set_to_empty();
		uint32_t leaf_id;
		TLeaf *leaf = _leaves.request(leaf_id);
		leaf->item_count = 0;
		leaf->dirty = 0;
		_nodes[n].set_leaf_id(leaf_id);
		return n;
	}

	// Places a detached item in the best leaf of the tree and rebalances above it when it grew.
	void _insert_into_tree(BVHHandle p_handle, uint32_t p_tree_id, const TBox &p_box) {
		_ensure_root(p_tree_id);
		const uint32_t node = _logic_choose_item_add_node(_root_node_id[p_tree_id], p_box);
		_refs[p_handle].node_id = node;
		if (_add_item_to_node(node, p_handle, p_box) && _nodes[node].parent != INVALID) {
			_refit_and_balance_to_root(_nodes[node].parent, p_tree_id);
		}
	}

	void _ensure_root(uint32_t p_tree_id) {
		if (_root_node_id[p_tree_id] == INVALID) {
			_root_node_id[p_tree_id] = _create_leaf_node(INVALID);
		}
	}

	uint32_t _logic_choose_item_add_node(uint32_t p_node, const TBox &p_box) {
		uint32_t n = p_node;
		while (true) {
			const TNode &node = _nodes[n];
			if (node.is_leaf()) {
				if (_leaves[node.get_leaf_id()].is_full()) {
					return _split_full_leaf(n, p_box);
				}
				return n;
			}
			if (node.child_count == 1) {
				WARN_ONCE_MSG("BVH::recursive_choose_item_add_node, node with 1 child, recovering");
				n = node.children[0];
				continue;
			}
			const real_t d0 = p_box.center_proximity(_nodes[node.children[0]].box);
			const real_t d1 = p_box.center_proximity(_nodes[node.children[1]].box);
			n = d0 < d1 ? node.children[0] : node.children[1];
		}
	}

	// Puts the item's box into the node's leaf; true when the node's box grew.
	bool _add_item_to_node(uint32_t p_node, BVHHandle p_handle, const TBox &p_box) {
		_refs[p_handle].node_id = p_node;
		TNode &node = _nodes[p_node];
		TLeaf &leaf = _leaves[node.get_leaf_id()];
		TBox expanded = p_box;
		expanded.grow(_node_expansion);
		bool grew = false;
		if (leaf.item_count == 0) {
			node.box = expanded;
			grew = true;
		} else if (!node.box.encloses(expanded)) {
			node.box.merge(expanded);
			grew = true;
		}
		CHECK_FAIL_V_MSG(leaf.is_full(), grew, "BVH request_item error.");
		const uint32_t slot = leaf.item_count++;
		_refs[p_handle].slot = slot;
		leaf.item_boxes[slot] = p_box;
		leaf.item_refs[slot] = p_handle;
		return grew;
	}

	// Divides candidate indices into two groups along the longer axis of p_box, falling back on
	// the other axis when that balances better; neither group ends up empty.
	void _partition_for_split(const TBox *p_boxes, int p_count, const TBox &p_box, LocalVector<int> &r_a, LocalVector<int> &r_b) const {
		r_a.clear();
		r_b.clear();
		for (int i = 0; i < p_count; i++) {
			r_a.push_back(i);
		}
		const real_t center[2] = { p_box.min_x + (-p_box.neg_max_x - p_box.min_x) * 0.5f, p_box.min_y + (-p_box.neg_max_y - p_box.min_y) * 0.5f };
		const auto min_on = [&](int p_index, int p_axis) { return p_axis == 0 ? p_boxes[p_index].min_x : p_boxes[p_index].min_y; };
		const auto split_on = [&](int p_axis) {
			for (uint32_t i = 0; i < r_a.size();) {
				if (min_on(r_a[i], p_axis) > center[p_axis]) {
					r_b.push_back(r_a[i]);
					r_a[i] = r_a[r_a.size() - 1];
					r_a.resize(r_a.size() - 1);
				} else {
					i++;
				}
			}
		};
		const int split_axis = p_box.height() > p_box.width() ? 1 : 0;
		split_on(split_axis);
		const int smaller = int(MIN(r_a.size(), r_b.size()));
		if (smaller < 32) {
			for (uint32_t i = 0; i < r_b.size(); i++) {
				r_a.push_back(r_b[i]);
			}
			r_b.clear();
			const int other_axis = 1 - split_axis;
			int k = 0;
			for (int i = 0; i < p_count; i++) {
				if (min_on(i, other_axis) > center[other_axis]) {
					k++;
				}
			}
			const int other_smaller = MIN(k, p_count - k);
			const int axis = other_smaller > smaller ? other_axis : split_axis;
			if (MAX(other_smaller, smaller) > 0) {
				split_on(axis);
			}
		}
		if (r_b.is_empty()) {
			r_b.push_back(r_a[0]);
			r_a[0] = r_a[r_a.size() - 1];
			r_a.resize(r_a.size() - 1);
		}
		if (r_a.is_empty()) {
			r_a.push_back(r_b[0]);
			r_b[0] = r_b[r_b.size() - 1];
			r_b.resize(r_b.size() - 1);
		}
	}

	// Turns a full leaf node into an internal node with two new leaves sharing its items and the
	// new box; returns the child that should take the new item.
	uint32_t _split_full_leaf(uint32_t p_node, const TBox &p_box) {
		const uint32_t c0 = _create_leaf_node(p_node);
		const uint32_t c1 = _create_leaf_node(p_node);
		const uint32_t old_leaf_id = _nodes[p_node].get_leaf_id();
		_nodes[p_node].child_count = 2;
		_nodes[p_node].children[0] = c0;
		_nodes[p_node].children[1] = c1;

		TBox boxes[MAX_ITEMS + 1];
		uint32_t handles[MAX_ITEMS];
		{
			const TLeaf &old_leaf = _leaves[old_leaf_id];
			for (int i = 0; i < MAX_ITEMS; i++) {
				boxes[i] = old_leaf.item_boxes[i];
				handles[i] = old_leaf.item_refs[i];
			}
		}
		boxes[MAX_ITEMS] = p_box;
		LocalVector<int> group_a;
		LocalVector<int> group_b;
		_partition_for_split(boxes, MAX_ITEMS + 1, _nodes[p_node].box, group_a, group_b);

		uint32_t answer = c0;
		const auto fill = [&](const LocalVector<int> &p_group, uint32_t p_child) {
			for (uint32_t g = 0; g < p_group.size(); g++) {
				const int i = p_group[g];
				if (i == MAX_ITEMS) {
					answer = p_child;
					continue;
				}
				TNode &child = _nodes[p_child];
				TLeaf &leaf = _leaves[child.get_leaf_id()];
				TBox expanded = boxes[i];
				expanded.grow(_node_expansion);
				if (leaf.item_count == 0) {
					child.box = expanded;
				} else {
					child.box.merge(expanded);
				}
				_refs[handles[i]].node_id = p_child;
				leaf.item_boxes[leaf.item_count] = boxes[i];
				leaf.item_refs[leaf.item_count] = handles[i];
				leaf.item_count++;
			}
		};
		fill(group_a, c0);
		fill(group_b, c1);
		_leaves.free(old_leaf_id);
		for (const uint32_t child : { c0, c1 }) {
			const TLeaf &leaf = _leaves[_nodes[child].get_leaf_id()];
			for (int slot = 0; slot < leaf.item_count; slot++) {
				_refs[leaf.item_refs[slot]].node_id = child;
				_refs[leaf.item_refs[slot]].slot = slot;
			}
		}
		_refit_to_root(p_node);
		return answer;
	}

	void _node_remove_item(BVHHandle p_handle, uint32_t p_tree_id, TBox *r_old_box) {
		ItemRef &ref = _refs[p_handle];
		const uint32_t n = ref.node_id;
		if (n == INVALID) {
			return;
		}
		FATAL_IF(!_nodes[n].is_leaf());
		TLeaf &leaf = _leaves[_nodes[n].get_leaf_id()];
		const TBox item = leaf.item_boxes[ref.slot];
		const TBox &nb = _nodes[n].box;
		const real_t e = _node_expansion + 0.001f;
		const bool at_edge = item.min_x < nb.min_x + e || item.min_y < nb.min_y + e || -item.neg_max_x > -nb.neg_max_x - e || -item.neg_max_y > -nb.neg_max_y - e;
		if (r_old_box) {
			*r_old_box = item;
		}
		const uint32_t slot = ref.slot;
		leaf.item_count--;
		if (slot != leaf.item_count) {
			leaf.item_boxes[slot] = leaf.item_boxes[leaf.item_count];
			leaf.item_refs[slot] = leaf.item_refs[leaf.item_count];
		}
		if (leaf.item_count) {
			_refs[leaf.item_refs[slot]].slot = slot;
			if (at_edge) {
				leaf.dirty = 1;
			}
		} else if (_nodes[n].parent != INVALID) {
			const uint32_t grandparent = _nodes[_nodes[n].parent].parent;
			_detach_child(_nodes[n].parent, n, p_tree_id);
			if (grandparent != INVALID) {
				_refit_to_root(grandparent);
			}
			_free_node(n);
		}
		_refs[p_handle].node_id = INVALID;
		_refs[p_handle].slot = INVALID;
	}

	// Takes p_child from p_parent; the remaining child takes the parent's place.
	void _detach_child(uint32_t p_parent, uint32_t p_child, uint32_t p_tree_id) {
		TNode &parent = _nodes[p_parent];
		for (int c = 0; c < parent.child_count; c++) {
			if (parent.children[c] == p_child) {
				parent.children[c] = parent.children[parent.child_count - 1];
				parent.child_count--;
				break;
			}
		}
		const uint32_t remaining = parent.children[0];
		const uint32_t grandparent = parent.parent;
		if (grandparent == INVALID) {
			_root_node_id[p_tree_id] = remaining;
		} else {
			TNode &gp = _nodes[grandparent];
			for (int c = 0; c < gp.child_count; c++) {
				if (gp.children[c] == p_parent) {
					gp.children[c] = remaining;
					break;
				}
			}
		}
		_nodes[remaining].parent = grandparent;
		_free_node(p_parent);
	}

	void _free_node(uint32_t p_node) {
		if (_nodes[p_node].is_leaf()) {
			_leaves.free(_nodes[p_node].get_leaf_id());
		}
		_nodes.free(p_node);
	}

	void _refit_node(uint32_t p_node) {
		TNode &node = _nodes[p_node];
		node.box.set_to_empty();
		node.height = 0;
		if (node.is_leaf()) {
			const TLeaf &leaf = _leaves[node.get_leaf_id()];
			for (int i = 0; i < leaf.item_count; i++) {
				node.box.merge(leaf.item_boxes[i]);
			}
			node.box.grow(_node_expansion);
			return;
		}
		for (int c = 0; c < node.child_count; c++) {
			const TNode &child = _nodes[node.children[c]];
			node.box.merge(child.box);
			node.height = MAX(node.height, child.height + 1);
		}
	}

	void _refit_to_root(uint32_t p_node) {
		for (uint32_t n = p_node; n != INVALID; n = _nodes[n].parent) {
			_refit_node(n);
		}
	}

	void _refit_and_balance_to_root(uint32_t p_node, uint32_t p_tree_id) {
		uint32_t n = p_node;
		while (n != INVALID) {
			n = _logic_balance(n, p_tree_id);
			_refit_node(n);
			n = _nodes[n].parent;
		}
	}

	// One rotation when the children's heights differ by two or more; the node now in p_a's place.
	uint32_t _logic_balance(uint32_t p_a, uint32_t p_tree_id) {
		TNode *a = &_nodes[p_a];
		if (a->is_leaf() || a->height == 1) {
			return p_a;
		}
		FATAL_IF_MSG(a->child_count != 2, "Condition \"A->num_children != 2\" is true.");
		const uint32_t ib = a->children[0];
		const uint32_t ic = a->children[1];
		const int32_t d = _nodes[ic].height - _nodes[ib].height;
		if (d >= -1 && d <= 1) {
			return p_a;
		}
		// The promoted child takes p_a's place under p_a's parent.
		const bool promote_c = d > 1;
		const uint32_t promoted = promote_c ? ic : ib;
		const uint32_t kept = promote_c ? ib : ic;
		const uint32_t old_parent = a->parent;
		if (old_parent == INVALID) {
			_root_node_id[p_tree_id] = promoted;
		} else {
			TNode &parent = _nodes[old_parent];
			for (int c = 0; c < parent.child_count; c++) {
				if (parent.children[c] == p_a) {
					parent.children[c] = promoted;
					break;
				}
			}
		}
		TNode &p = _nodes[promoted];
		p.parent = old_parent;
		a->parent = promoted;
		const uint32_t f = p.children[0];
		const uint32_t g = p.children[1];
		uint32_t stayed;
		uint32_t moved;
		if (promote_c) {
			// The taller grandchild stays as the promoted node's child 1 (g on a tie).
			stayed = _nodes[f].height > _nodes[g].height ? f : g;
			moved = stayed == f ? g : f;
			p.children[0] = p_a;
			p.children[1] = stayed;
			a->children[1] = moved;
		} else {
			// The taller grandchild stays as child 0 (the old child 1 on a tie).
			stayed = _nodes[f].height > _nodes[g].height ? f : g;
			moved = stayed == f ? g : f;
			p.children[0] = stayed;
			p.children[1] = p_a;
			a->children[0] = moved;
		}
		_nodes[moved].parent = p_a;
		a->box = _nodes[kept].box;
		a->box.merge(_nodes[moved].box);
		a->height = 1 + MAX(_nodes[kept].height, _nodes[moved].height);
		p.box = a->box;
		p.box.merge(_nodes[stayed].box);
		p.height = 1 + MAX(a->height, _nodes[stayed].height);
		return promoted;
	}

	// For tests and the broad phase: the number of items held.
	uint32_t item_count() const { return _active_refs.size(); }
};
