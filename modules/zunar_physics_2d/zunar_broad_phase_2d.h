// ZunarBroadPhase2D: what a space asks of its broad phase. One box per shape of every collision
// object; box and segment culls; and the pairing of overlapping boxes, reported through the pair
// and unpair callbacks. Spaces make theirs through the process-wide factory the server sets.
#pragma once

#include "core/math/rect2.h"
#include "core/math/vector2.h"

#include <cstdint>

class ZunarCollisionObject2D;

class ZunarBroadPhase2D {
public:
	using ID = uint32_t;
	// (object A, subindex A, object B, subindex B, user data) → the pair's data, may be null.
	using PairCallback = void *(*)(ZunarCollisionObject2D *, int, ZunarCollisionObject2D *, int, void *);
	// (object A, subindex A, object B, subindex B, the pair's data, user data).
	using UnpairCallback = void (*)(ZunarCollisionObject2D *, int, ZunarCollisionObject2D *, int, void *, void *);
	using CreateFunction = ZunarBroadPhase2D *(*)();

	static CreateFunction factory;

	virtual ID create(ZunarCollisionObject2D *p_object, int p_subindex, const Rect2 &p_aabb, bool p_static) = 0;
	virtual void move(ID p_id, const Rect2 &p_aabb) = 0;
	virtual void set_static(ID p_id, bool p_static) = 0;
	virtual void remove(ID p_id) = 0;

	virtual ZunarCollisionObject2D *get_object(ID p_id) const = 0;
	virtual bool is_static(ID p_id) const = 0;
	virtual int get_subindex(ID p_id) const = 0;

	virtual int cull_segment(const Vector2 &p_from, const Vector2 &p_to, ZunarCollisionObject2D **p_results, int p_max_results, int *p_result_indices = nullptr) = 0;
	virtual int cull_aabb(const Rect2 &p_aabb, ZunarCollisionObject2D **p_results, int p_max_results, int *p_result_indices = nullptr) = 0;

	virtual void set_pair_callback(PairCallback p_pair_callback, void *p_userdata) = 0;
	virtual void set_unpair_callback(UnpairCallback p_unpair_callback, void *p_userdata) = 0;

	// Refits, improves the tree a little and pairs what moved since the last update.
	virtual void update() = 0;

	virtual ~ZunarBroadPhase2D() = default;
};
