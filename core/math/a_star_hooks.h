// The overridable hooks of the path finders (AStar3D, AStar2D, AStarGrid2D): _estimate_cost,
// _compute_cost and _filter_neighbor. They go through the engine's one overridable-virtual call:
// the object's script answers first, then its native extension's implementation, else the caller
// applies its own default (the hooks are optional, so nothing is reported).
#pragma once

#include "core/math/vector2i.h"
#include "core/object/overridable_slot.h"

class Object;

// One hook: the process-wide record of the virtual.
struct AStarHook {
	OverridableVirtual *record = nullptr;

	// Hooks of the point graphs take two int ids; those of the grid two Vector2i cell ids.
	static const AStarHook &point_filter_neighbor();
	static const AStarHook &point_estimate_cost();
	static const AStarHook &point_compute_cost();
	static const AStarHook &grid_estimate_cost();
	static const AStarHook &grid_compute_cost();
};

// What one object remembers of its extension's implementation of one hook: filled on the first
// call that reaches the extension step and kept for the object's life.
using AStarHookCache = OverridableSlot;

// Asks the overrides of p_hook on p_object with the two ids. True with the answer stored when
// a script or an extension answered; false when the caller's default applies. A script answer
// is converted as a Variant converts (cost: to float; filter: truth value); an extension
// answers a double for a cost and a byte for the filter.
bool astar_hook_override(const Object *p_object, const AStarHook &p_hook, const AStarHookCache &r_cache, int64_t p_a, int64_t p_b, float &r_cost);
bool astar_hook_override(const Object *p_object, const AStarHook &p_hook, const AStarHookCache &r_cache, int64_t p_a, int64_t p_b, bool &r_skip);
bool astar_hook_override(const Object *p_object, const AStarHook &p_hook, const AStarHookCache &r_cache, const Vector2i &p_a, const Vector2i &p_b, float &r_cost);
