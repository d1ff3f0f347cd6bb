// ZunarBroadPhase2DBVH: entries, culls and the pairing passes over the bounding-volume tree.
// Ids handed out are the tree handle + 1, so that 0 is never a valid id.

#include "modules/zunar_physics_2d/zunar_broad_phase_2d_bvh.h"

#include "core/errors/error_macros.h"
#include "core/os/memory.h"
#include "modules/zunar_physics_2d/zunar_collision_object_2d.h"

// Keeps collision shapes in a bounding-volume tree, answers box and segment queries, and reports
// through callbacks when two shapes' boxes start or stop overlapping. Creating, moving or
// re-treeing an entry refreshes its pairing box and puts it on a list; a pairing pass then works
// through the list, first breaking outdated links and then culling for new ones. Creation and
// removal ask for a full pass at once, while moves wait for a later one. Each pair is stored as a
// link on both entries, with the same callback data in both, so the two sides must be added and
// removed together.
ZunarBroadPhase2D::CreateFunction ZunarBroadPhase2D::factory = nullptr;

namespace {

// Static entries sit in tree 0 and pair only with tree 1; the others sit in tree 1 and pair with both.
constexpr uint32_t broad_phase_tree_of(bool p_static) {
	return p_static ? 0 : 1;
}
constexpr uint32_t broad_phase_mask_of(bool p_static) {
	// Bit t of the mask admits tree t: 2 is binary 10, tree 1 only, and 3 is binary 11, both
	// trees.
	return p_static ? 2 : 3;
}

} // namespace

ZunarBroadPhase2D *ZunarBroadPhase2DBVH::create_broad_phase_bvh() {
	return memnew(ZunarBroadPhase2DBVH);
}

ZunarBroadPhase2D::ID ZunarBroadPhase2DBVH::create(ZunarCollisionObject2D *p_object, int p_subindex, const Rect2 &p_aabb, bool p_static) {
	Locker locker(this);
	const BVHHandle handle = tree.insert_item(p_object, p_aabb, p_subindex, broad_phase_tree_of(p_static), broad_phase_mask_of(p_static));
	_mark_changed(handle);
	// The pass covers the whole changed list, so entries moved earlier are paired here too, and
	// pair callbacks can run before the new id has been returned.
	_pair_changed_items(true);
	return handle + 1;
}

void ZunarBroadPhase2DBVH::move(ID p_id, const Rect2 &p_aabb) {
	CHECK_FAIL(!p_id);
	Locker locker(this);
	// The pairs of a moved entry change at the next pass, normally the next update.
	if (tree.move_item(p_id - 1, p_aabb)) {
		_mark_changed(p_id - 1);
	}
}

void ZunarBroadPhase2DBVH::set_static(ID p_id, bool p_static) {
	CHECK_FAIL(!p_id);
	Locker locker(this);
	const BVHHandle handle = p_id - 1;
	const Tree::ItemExtra &extra = tree._extra[handle];
	if (extra.tree_id == broad_phase_tree_of(p_static) && extra.tree_mask == broad_phase_mask_of(p_static)) {
		return;
	}
	tree.change_tree(handle, broad_phase_tree_of(p_static), broad_phase_mask_of(p_static));
	if (tree._refs[handle].is_active()) {
		_mark_changed(handle);
		// The pass is full because links between two static entries must break even though their
		// boxes still overlap.
		_pair_changed_items(true);
	}
}

void ZunarBroadPhase2DBVH::remove(ID p_id) {
	CHECK_FAIL(!p_id);
	Locker locker(this);
	const BVHHandle handle = p_id - 1;
	// Pairs end before the item is erased, because the unpair callback is given the object and
	// subindex read from the entry. This also takes the handle off the changed list, so the pass
	// below cannot visit an erased entry.
	_drop_all_pairs(handle);
	tree.erase_item(handle);
	_pair_changed_items(true);
}

ZunarCollisionObject2D *ZunarBroadPhase2DBVH::get_object(ID p_id) const {
	CHECK_FAIL_V(!p_id, nullptr);
	ZunarCollisionObject2D *it = tree._extra[p_id - 1].object;
	CHECK_NULL_V(it, nullptr);
	return it;
}

bool ZunarBroadPhase2DBVH::is_static(ID p_id) const {
	CHECK_FAIL_V(!p_id, false);
	return tree._extra[p_id - 1].tree_id == 0;
}

int ZunarBroadPhase2DBVH::get_subindex(ID p_id) const {
	CHECK_FAIL_V(!p_id, 0);
	return tree._extra[p_id - 1].subindex;
}

int ZunarBroadPhase2DBVH::get_pair_count(ID p_id) const {
	CHECK_FAIL_V(!p_id, 0);
	return tree._pairs[p_id - 1].pair_count;
}

int ZunarBroadPhase2DBVH::cull_aabb(const Rect2 &p_aabb, ZunarCollisionObject2D **p_results, int p_max_results, int *p_result_indices) {
	Locker locker(this);
	Tree::CullParams params;
	params.result_max = p_max_results;
	params.result_array = p_results;
	params.subindex_array = p_result_indices;
	params.abb = bvh_2d::TBox::from_rect(p_aabb);
	// Hits from the trees gather in one shared list, so it is emptied once before the loop and not
	// per tree.
	tree._cull_hits.clear();
	for (int t = 0; t < Tree::NUM_TREES; t++) {
		if (tree._root_node_id[t] != Tree::INVALID) {
			tree._cull_aabb_iterative(tree._root_node_id[t], params);
		}
	}
	tree.copy_hits(params);
	return params.result_count_overall;
}

int ZunarBroadPhase2DBVH::cull_segment(const Vector2 &p_from, const Vector2 &p_to, ZunarCollisionObject2D **p_results, int p_max_results, int *p_result_indices) {
	Locker locker(this);
	Tree::CullParams params;
	params.result_max = p_max_results;
	params.result_array = p_results;
	params.subindex_array = p_result_indices;
	params.segment_from = p_from;
	params.segment_to = p_to;
	tree._cull_hits.clear();
	for (int t = 0; t < Tree::NUM_TREES; t++) {
		if (tree._root_node_id[t] != Tree::INVALID) {
			tree._cull_segment_iterative(tree._root_node_id[t], params);
		}
	}
	tree.copy_hits(params);
	return params.result_count_overall;
}

void ZunarBroadPhase2DBVH::set_pair_callback(PairCallback p_pair_callback, void *p_userdata) {
	pair_callback = p_pair_callback;
	pair_userdata = p_userdata;
}

void ZunarBroadPhase2DBVH::set_unpair_callback(UnpairCallback p_unpair_callback, void *p_userdata) {
	unpair_callback = p_unpair_callback;
	unpair_userdata = p_userdata;
}

void ZunarBroadPhase2DBVH::update() {
	Locker locker(this);
	for (int t = 0; t < Tree::NUM_TREES; t++) {
		if (tree._root_node_id[t] != Tree::INVALID) {
			tree.refit_branch(tree._root_node_id[t]);
		}
	}
	tree.reinsert_next_item();
	_pair_changed_items(false);
}

void ZunarBroadPhase2DBVH::_mark_changed(BVHHandle p_handle) {
	// The box is refreshed even when the entry is already listed, so several moves before one pass
	// are paired by the last position.
	tree._pairs[p_handle].pair_box = tree.stored_item_box(p_handle);
	Tree::ItemExtra &extra = tree._extra[p_handle];
	if (extra.last_mark == pass_counter) {
		return;
	}
	extra.last_mark = pass_counter;
	changed_list.push_back(p_handle);
}

bool ZunarBroadPhase2DBVH::_pair_test(BVHHandle p_a, BVHHandle p_b) const {
	const ZunarCollisionObject2D *a = tree._extra[p_a].object;
	const ZunarCollisionObject2D *b = tree._extra[p_b].object;
	return a && b && a->collides_with(b);
}

void ZunarBroadPhase2DBVH::_pair_changed_items(bool p_full) {
	if (changed_list.is_empty()) {
		return;
	}
	for (uint32_t c = 0; c < changed_list.size(); c++) {
		const BVHHandle h = changed_list[c];
		const Rect2 box = tree._pairs[h].pair_box;
		const bvh_2d::TBox tbox = bvh_2d::TBox::from_rect(box);

		// Existing pairs whose boxes parted (or, in a full pass, that may no longer pair) break.
		for (uint32_t i = 0; i < tree._pairs[h].links.size();) {
			const BVHHandle o = tree._pairs[h].links[i].other;
			bool broken = !tbox.intersects(bvh_2d::TBox::from_rect(tree.stored_item_box(o)));
			if (!broken && p_full) {
				const Tree::ItemExtra &eh = tree._extra[h];
				const Tree::ItemExtra &eo = tree._extra[o];
				// A link survives if either side's mask admits the other's tree. Two static
				// entries fail, since 2 >> 0 has its low bit clear on both sides; a static and a
				// non-static one pass, since 2 >> 1 is 1.
				broken = !((eh.tree_mask >> eo.tree_id) & 1) && !((eo.tree_mask >> eh.tree_id) & 1);
				broken = broken || !_pair_test(h, o);
			}
			if (broken) {
				// The index stays put, because the removal shrinks the list and another link may
				// take this slot.
				_break_pair(h, o);
			} else {
				i++;
			}
		}

		// New pairs: everything in the trees this entry pairs with that its box meets.
		Tree::CullParams params;
		params.result_max = INT32_MAX;
		params.abb = tbox;
		tree._cull_hits.clear();
		const uint32_t mask = tree._extra[h].tree_mask;
		for (int t = 0; t < Tree::NUM_TREES; t++) {
			if (tree._root_node_id[t] != Tree::INVALID && ((mask >> t) & 1)) {
				tree._cull_aabb_iterative(tree._root_node_id[t], params);
			}
		}
		// The pair callback may cull again: walk a copy of the hits.
		LocalVector<uint32_t> hits = tree._cull_hits;
		for (uint32_t k = 0; k < hits.size(); k++) {
			const BVHHandle o = hits[k];
			if (o == h) {
				continue;
			}
			// Handles are ordered so that a pair is the same whichever side changed, and the
			// callbacks see the lower handle's object first both when the pair starts and when it
			// ends.
			const BVHHandle lo = MIN(h, o);
			const BVHHandle hi = MAX(h, o);
			if (!_pair_test(lo, hi)) {
				continue;
			}
			if (tree._extra[lo].object && tree._extra[lo].object == tree._extra[hi].object) {
				continue; // two shapes of one object never pair
			}
			// Both sides hold the link, so searching the shorter list is enough. The check also
			// catches a pair found twice because both entries were listed.
			const bool lo_shorter = tree._pairs[lo].pair_count <= tree._pairs[hi].pair_count;
			if (lo_shorter ? tree._pairs[lo].contains_pair_to(hi) : tree._pairs[hi].contains_pair_to(lo)) {
				continue;
			}
			void *data = _forward_pair(lo, hi);
			tree._pairs[lo].links.push_back({ hi, data });
			tree._pairs[lo].pair_count++;
			tree._pairs[hi].links.push_back({ lo, data });
			tree._pairs[hi].pair_count++;
		}
	}
	changed_list.clear();
	// Advancing the number outdates the stamps of this pass at once, so its entries can be listed
	// again without a visit to each.
	pass_counter++;
}

void ZunarBroadPhase2DBVH::_break_pair(BVHHandle p_a, BVHHandle p_b) {
	const BVHHandle lo = MIN(p_a, p_b);
	const BVHHandle hi = MAX(p_a, p_b);
	if (tree._extra[lo].object && tree._extra[lo].object == tree._extra[hi].object) {
		return;
	}
	void *data = tree._pairs[lo].remove_pair_to(hi);
	tree._pairs[hi].remove_pair_to(lo);
	_forward_unpair(lo, hi, data);
}

void ZunarBroadPhase2DBVH::_drop_all_pairs(BVHHandle p_handle) {
	while (tree._pairs[p_handle].links.size()) {
		_break_pair(p_handle, tree._pairs[p_handle].links[0].other);
	}
	for (uint32_t i = 0; i < changed_list.size();) {
		if (changed_list[i] == p_handle) {
			// Order in the list does not matter here, so the last handle fills the gap, and the
			// index stays to examine it.
			changed_list[i] = changed_list[changed_list.size() - 1];
			changed_list.resize(changed_list.size() - 1);
		} else {
			i++;
		}
	}
	// Pass numbers start at 1, so a stamp of 0 lets the handle be listed again within the current
	// pass.
	tree._extra[p_handle].last_mark = 0;
}

void *ZunarBroadPhase2DBVH::_forward_pair(BVHHandle p_lo, BVHHandle p_hi) {
	if (!pair_callback) {
		return nullptr;
	}
	const Tree::ItemExtra &a = tree._extra[p_lo];
	const Tree::ItemExtra &b = tree._extra[p_hi];
	return pair_callback(a.object, a.subindex, b.object, b.subindex, pair_userdata);
}

void ZunarBroadPhase2DBVH::_forward_unpair(BVHHandle p_lo, BVHHandle p_hi, void *p_data) {
	if (!unpair_callback) {
		return;
	}
	const Tree::ItemExtra &a = tree._extra[p_lo];
	const Tree::ItemExtra &b = tree._extra[p_hi];
	unpair_callback(a.object, a.subindex, b.object, b.subindex, p_data, unpair_userdata);
}
