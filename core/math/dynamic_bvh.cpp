// DynamicBVH: insertion by proximity descent, removal with upward refit, moving leaves, the
// incremental path-walking optimiser and clearing. The queries are templates in the header.

#include "core/math/dynamic_bvh.h"

#include "core/errors/error_macros.h"

#include <utility>

int DynamicBVH::Node::get_index_in_parent() const {
	CHECK_NULL_V(parent, 0);
	return (parent->children[1] == this) ? 1 : 0;
}

DynamicBVH::Node *DynamicBVH::_create_node(Node *p_parent, void *p_data) {
	Node *node = node_allocator.alloc();
	if (!node) {
		return nullptr;
	}
	node->parent = p_parent;
	node->data = p_data;
	return node;
}

void DynamicBVH::_delete_node(Node *p_node) {
	node_allocator.free(p_node);
}

// Places a detached leaf (its volume set) into the tree. Needs one new internal node unless the
// tree is empty; callers that have just removed a leaf have given one back to the pool, so only
// a fresh insert can run out of memory, and it checks the pool first.
void DynamicBVH::_insert_leaf(Node *p_leaf) {
	if (!bvh_root) {
		bvh_root = p_leaf;
		p_leaf->parent = nullptr;
		return;
	}
	Node *sibling = bvh_root;
	while (sibling->is_internal()) {
		// Ties go to the second child.
		sibling = p_leaf->volume.proximity(sibling->children[0]->volume) < p_leaf->volume.proximity(sibling->children[1]->volume) ? sibling->children[0] : sibling->children[1];
	}
	Node *prev = sibling->parent;
	Node *node = _create_node(prev, nullptr);
	FATAL_IF_MSG(!node, "Out of memory for a bounding-volume tree node.");
	node->volume = p_leaf->volume.merge(sibling->volume);
	if (prev) {
		prev->children[sibling->get_index_in_parent()] = node;
	} else {
		bvh_root = node;
	}
	node->children[0] = sibling;
	sibling->parent = node;
	node->children[1] = p_leaf;
	p_leaf->parent = node;
	// Grow the ancestors until one already holds the new box.
	while (prev) {
		if (prev->volume.contains(node->volume)) {
			break;
		}
		prev->volume = prev->children[0]->volume.merge(prev->children[1]->volume);
		node = prev;
		prev = node->parent;
	}
}

void DynamicBVH::_remove_leaf(Node *p_leaf) {
	if (p_leaf == bvh_root) {
		bvh_root = nullptr;
		return;
	}
	Node *parent = p_leaf->parent;
	Node *prev = parent->parent;
	Node *sibling = parent->children[1 - p_leaf->get_index_in_parent()];
	if (prev) {
		prev->children[parent->get_index_in_parent()] = sibling;
		sibling->parent = prev;
		_delete_node(parent);
		// Shrink the ancestors until a box stops changing.
		while (prev) {
			const Volume old_volume = prev->volume;
			prev->volume = prev->children[0]->volume.merge(prev->children[1]->volume);
			if (old_volume.is_same(prev->volume)) {
				break;
			}
			prev = prev->parent;
		}
	} else {
		bvh_root = sibling;
		sibling->parent = nullptr;
		_delete_node(parent);
	}
}

// Swaps an internal node with its parent when the parent sits at a higher address, so that
// repeated passes drift the upper levels of the tree towards the start of the pool.
DynamicBVH::Node *DynamicBVH::_node_sort(Node *n, Node *&r_root) {
	CHECK_FAIL_V(!n->is_internal(), nullptr);
	Node *p = n->parent;
	if (p && reinterpret_cast<uintptr_t>(p) > reinterpret_cast<uintptr_t>(n)) {
		const int i = n->get_index_in_parent();
		const int j = 1 - i;
		Node *s = p->children[j];
		Node *q = p->parent;
		CHECK_FAIL_V(n != p->children[i], nullptr);
		if (q) {
			q->children[p->get_index_in_parent()] = n;
		} else {
			r_root = n;
		}
		s->parent = n;
		p->parent = n;
		n->parent = q;
		p->children[0] = n->children[0];
		p->children[1] = n->children[1];
		n->children[0]->parent = p;
		n->children[1]->parent = p;
		n->children[i] = p;
		n->children[j] = s;
		std::swap(p->volume, n->volume);
		return p;
	}
	return n;
}

DynamicBVH::ID DynamicBVH::insert(const AABB &p_box, void *p_userdata) {
	ID id;
	Node *leaf = _create_node(nullptr, p_userdata);
	if (!leaf) {
		return id;
	}
	leaf->volume = Volume::from_aabb(p_box);
	if (bvh_root) {
		// Placing the leaf takes one more node: make sure the pool can give it.
		Node *spare = node_allocator.alloc();
		if (!spare) {
			_delete_node(leaf);
			return id;
		}
		_delete_node(spare);
	}
	_insert_leaf(leaf);
	total_leaves++;
	id.node = leaf;
	return id;
}

bool DynamicBVH::update(const ID &p_id, const AABB &p_box) {
	CHECK_FAIL_V(!p_id.is_valid(), false);
	Node *leaf = p_id.node;
	const Volume volume = Volume::from_aabb(p_box);
	if (leaf->volume.min.is_equal_approx(volume.min) && leaf->volume.max.is_equal_approx(volume.max)) {
		return false;
	}
	_remove_leaf(leaf);
	leaf->volume = volume;
	_insert_leaf(leaf);
	return true;
}

void DynamicBVH::remove(const ID &p_id) {
	CHECK_FAIL(!p_id.is_valid());
	_remove_leaf(p_id.node);
	_delete_node(p_id.node);
	total_leaves--;
}

void DynamicBVH::optimize_incremental(int p_passes) {
	if (p_passes < 0) {
		p_passes = total_leaves;
	}
	for (; p_passes > 0; p_passes--) {
		if (!bvh_root) {
			return;
		}
		Node *node = bvh_root;
		uint32_t bit = 0;
		while (node->is_internal()) {
			node = _node_sort(node, bvh_root);
			if (!node) {
				// The tree is inconsistent (already reported): walking on would follow bad links.
				return;
			}
			node = node->children[(opath >> bit) & 1];
			bit = (bit + 1) & 31;
		}
		_remove_leaf(node);
		_insert_leaf(node);
		opath++;
	}
}

void DynamicBVH::clear() {
	// Post-order without recursion (a degenerate tree can be as deep as it has leaves): descend to
	// the first remaining child, free a node once both its child slots are empty, and empty its
	// slot in the parent.
	Node *node = bvh_root;
	while (node) {
		if (node->children[1]) {
			node = node->children[0] ? node->children[0] : node->children[1];
			continue;
		}
		Node *parent = node->parent;
		if (parent) {
			parent->children[parent->children[0] == node ? 0 : 1] = nullptr;
		}
		_delete_node(node);
		node = parent;
	}
	bvh_root = nullptr;
	total_leaves = 0;
	opath = 0;
}

void DynamicBVH::set_index(uint32_t p_index) {
	CHECK_FAIL(bvh_root != nullptr);
	index = p_index;
}

DynamicBVH::~DynamicBVH() {
	clear();
}
