// ZunarBroadPhase2DBVH: the broad phase over the two-tree bounding-volume hierarchy. Static shapes
// live in tree 0 and pair only with tree 1; the others live in tree 1 and pair with both. Moved
// entries wait on a changed list until the next pairing pass, which breaks the pairs whose boxes
// parted and reports the new ones.
#pragma once

#include "core/math/bvh_tree.h"
#include "modules/zunar_physics_2d/zunar_broad_phase_2d.h"

#include <mutex>

class ZunarBroadPhase2DBVH : public ZunarBroadPhase2D {
	using Tree = BVH_Tree<ZunarCollisionObject2D>;

	Tree tree;
	LocalVector<BVHHandle> changed_list;
	uint32_t pass_counter = 1;
	std::recursive_mutex tree_lock;
	bool thread_safe = true;

	PairCallback pair_callback = nullptr;
	void *pair_userdata = nullptr;
	UnpairCallback unpair_callback = nullptr;
	void *unpair_userdata = nullptr;

	void _mark_changed(BVHHandle p_handle);
	// A full pass also re-tests the trees and layers of existing pairs; a quick one only their boxes.
	void _pair_changed_items(bool p_full);
	void _break_pair(BVHHandle p_a, BVHHandle p_b);
	void _drop_all_pairs(BVHHandle p_handle);
	bool _pair_test(BVHHandle p_a, BVHHandle p_b) const;
	void *_forward_pair(BVHHandle p_lo, BVHHandle p_hi);
	void _forward_unpair(BVHHandle p_lo, BVHHandle p_hi, void *p_data);

	// Holds the tree lock for its scope when the broad phase is thread-safe.
	struct Locker {
		ZunarBroadPhase2DBVH *owner;
		explicit Locker(ZunarBroadPhase2DBVH *p_owner) :
				owner(p_owner) {
			if (owner->thread_safe) {
				owner->tree_lock.lock();
			}
		}
		~Locker() {
			if (owner->thread_safe) {
				owner->tree_lock.unlock();
			}
		}
	};

public:
	ID create(ZunarCollisionObject2D *p_object, int p_subindex, const Rect2 &p_aabb, bool p_static) override;
	void move(ID p_id, const Rect2 &p_aabb) override;
	void set_static(ID p_id, bool p_static) override;
	void remove(ID p_id) override;

	ZunarCollisionObject2D *get_object(ID p_id) const override;
	bool is_static(ID p_id) const override;
	int get_subindex(ID p_id) const override;

	int cull_segment(const Vector2 &p_from, const Vector2 &p_to, ZunarCollisionObject2D **p_results, int p_max_results, int *p_result_indices = nullptr) override;
	int cull_aabb(const Rect2 &p_aabb, ZunarCollisionObject2D **p_results, int p_max_results, int *p_result_indices = nullptr) override;

	void set_pair_callback(PairCallback p_pair_callback, void *p_userdata) override;
	void set_unpair_callback(UnpairCallback p_unpair_callback, void *p_userdata) override;

	void update() override;

	// Number of pairs the entry belongs to (for tests and statistics).
	int get_pair_count(ID p_id) const;

	static ZunarBroadPhase2D *create_broad_phase_bvh();
};
