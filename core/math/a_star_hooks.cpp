// The path finders' overridable hooks on the engine's overridable-virtual call. Each hook is a
// constant, optional virtual taking two ids; its signature is what an extension's implementation
// is matched by.
#include "core/math/a_star_hooks.h"

#include "core/object/overridable_call.h"

namespace {

// Builds the hook records and asks a script or extension override for its answer. A signature
// helper fixes the result and id types, the macro below turns each into a static record, and an
// astar_hook_override overload passes that record to overridable_call with the caller's object and
// cache. Costs cross that call as double and are narrowed to float afterwards.
template <typename Result, typename Id>
MethodInfo hook_signature(const char *p_name) {
	return overridable_signature<Result, Id, Id>(p_name, METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST);
}

MethodInfo point_filter_signature() {
	return hook_signature<bool, int64_t>("_filter_neighbor");
}
MethodInfo point_estimate_signature() {
	return hook_signature<double, int64_t>("_estimate_cost");
}
MethodInfo point_compute_signature() {
	return hook_signature<double, int64_t>("_compute_cost");
}
MethodInfo grid_estimate_signature() {
	return hook_signature<double, Vector2i>("_estimate_cost");
}
MethodInfo grid_compute_signature() {
	return hook_signature<double, Vector2i>("_compute_cost");
}

} // namespace

// Both statics are initialised on the first call and outlive every returned reference. The record
// comes first because the hook stores its address. For grid_estimate_cost the pasted literals give
// "_estimate_cost" and "AStarGrid2D::_qzvirtual__estimate_cost_call", so m_name goes in without
// its leading underscore.
#define ZN_ASTAR_HOOK(m_function, m_name, m_class, m_file, m_signature)                                                         \
	const AStarHook &AStarHook::m_function() {                                                                                 \
		static OverridableVirtual record("_" #m_name, m_class "::_qzvirtual__" #m_name "_call", m_file, __LINE__, false, &m_signature); \
		static const AStarHook hook{ &record };                                                                                \
		return hook;                                                                                                           \
	}

// The hook name is spelled here and again inside the signature function, so a rename has to change
// both.
ZN_ASTAR_HOOK(point_filter_neighbor, filter_neighbor, "AStar3D", "core/math/a_star.h", point_filter_signature)
ZN_ASTAR_HOOK(point_estimate_cost, estimate_cost, "AStar3D", "core/math/a_star.h", point_estimate_signature)
ZN_ASTAR_HOOK(point_compute_cost, compute_cost, "AStar3D", "core/math/a_star.h", point_compute_signature)
ZN_ASTAR_HOOK(grid_estimate_cost, estimate_cost, "AStarGrid2D", "core/math/a_star_grid_2d.h", grid_estimate_signature)
ZN_ASTAR_HOOK(grid_compute_cost, compute_cost, "AStarGrid2D", "core/math/a_star_grid_2d.h", grid_compute_signature)

bool astar_hook_override(const Object *p_object, const AStarHook &p_hook, const AStarHookCache &r_cache, int64_t p_a, int64_t p_b, float &r_cost) {
	// The cost signatures declare a double result, so the answer is received in a double rather
	// than through the caller's float.
	double cost = 0.0;
	// With no answer r_cost keeps its old value.
	if (!overridable_call(p_object, *p_hook.record, r_cache, &cost, p_a, p_b)) {
		return false;
	}
	r_cost = float(cost);
	return true;
}

// The filter signature already returns bool, so the answer goes straight into r_skip without a
// conversion step.
bool astar_hook_override(const Object *p_object, const AStarHook &p_hook, const AStarHookCache &r_cache, int64_t p_a, int64_t p_b, bool &r_skip) {
	return overridable_call(p_object, *p_hook.record, r_cache, &r_skip, p_a, p_b);
}

// Pair this overload only with the grid hooks, whose signatures take Vector2i ids; the int64_t
// overloads belong to the point hooks.
bool astar_hook_override(const Object *p_object, const AStarHook &p_hook, const AStarHookCache &r_cache, const Vector2i &p_a, const Vector2i &p_b, float &r_cost) {
	double cost = 0.0;
	if (!overridable_call(p_object, *p_hook.record, r_cache, &cost, p_a, p_b)) {
		return false;
	}
	r_cost = float(cost);
	return true;
}
