// The area pairs: the overlap test of two shape entries through the separating-axis narrow phase,
// and the passing on of each change of overlap to the body and the areas.

#include "modules/zunar_physics_2d/zunar_area_pair_2d.h"

#include "modules/zunar_physics_2d/zunar_area_2d.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_collision_solver_2d_sat.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"

namespace {

// Whether entry p_shape_a of p_a and entry p_shape_b of p_b overlap where the objects are now.
// Only convex shapes have a narrow phase here; any other pair never overlaps.
bool area_pair_shapes_overlap(const ZunarCollisionObject2D *p_a, int p_shape_a, const ZunarCollisionObject2D *p_b, int p_shape_b) {
	// An index without an entry gives null here, and the pair then counts as not overlapping.
	const ZunarCollisionObject2D::Shape *a = p_a->get_shape_entry(p_shape_a);
	const ZunarCollisionObject2D::Shape *b = p_b->get_shape_entry(p_shape_b);
	if (!a || !b || !a->shape->is_separable() || !b->shape->is_separable()) {
		return false;
	}
	// Each shape is placed by its object's transform times the entry's own, and both motions are
	// zero, so the test covers only the present positions. The null arguments leave just the yes
	// or no answer.
	return sat_2d_calculate_penetration(a->shape, p_a->get_transform() * a->xform, Vector2(), b->shape, p_b->get_transform() * b->xform, Vector2(), nullptr, nullptr);
}

// Whether p_watcher's mask meets p_other's layer.
bool area_pair_reacts(const ZunarCollisionObject2D *p_watcher, const ZunarCollisionObject2D *p_other) {
	// The test is one-way: a watcher with mask 6 reacts to layer 4 (6 & 4 = 4), whatever the other
	// object's mask says.
	return (p_watcher->get_collision_mask() & p_other->get_collision_layer()) != 0;
}

} // namespace

// ---- Area and body.

ZunarAreaPair2D::ZunarAreaPair2D(ZunarBody2D *p_body, int p_body_shape, ZunarArea2D *p_area, int p_area_shape) :
		body(p_body), area(p_area), body_shape(p_body_shape), area_shape(p_area_shape) {
	if (body->get_mode() == PhysicsServer2D::BODY_MODE_KINEMATIC) {
		body->set_active(true);
	}
}

// Both the body and the area are used here, so they must outlive the pair.
ZunarAreaPair2D::~ZunarAreaPair2D() {
	if (!colliding) {
		return;
	}
	// The pair's own flag decides, not has_space_override, which every setup resets. The body
	// counts attachments per pair, so each attach needs exactly one detach.
	if (body_has_attached_area) {
		body_has_attached_area = false;
		body->detach_area(area);
	}
	if (area->has_monitor_callback()) {
		area->queue_body_exit(body, body_shape, area_shape);
	}
}

bool ZunarAreaPair2D::wants_setup(uint64_t p_step) const {
	// A fresh pair is set up even if nothing moves, so an overlap with a sleeping body is still
	// found.
	return fresh || body->is_active() || body->is_moved_in_step(p_step) || area->is_moved_in_step(p_step);
}

bool ZunarAreaPair2D::setup(real_t) {
	fresh = false;
	// The cheap mask test comes first and spares the narrow phase. Only the area's mask counts,
	// against the body's layer.
	const bool result = area_pair_reacts(area, body) && area_pair_shapes_overlap(body, body_shape, area, area_shape);
	has_space_override = false;
	process_collision = false;
	// Only a change goes further. For an overlap lasting three steps, the first setup may ask for
	// processing and the next two return false with the flags already cleared, so no second enter
	// is counted.
	if (result == colliding) {
		return false;
	}
	has_space_override = area->has_space_override();
	process_collision = has_space_override || area->has_monitor_callback();
	colliding = result;
	return process_collision;
}

bool ZunarAreaPair2D::pre_solve(real_t) {
	if (!process_collision) {
		return false;
	}
	if (colliding) {
		// The flag limits this pair to one attachment. Two body shapes in the area mean two pairs
		// and a count of two in the body.
		if (has_space_override && !body_has_attached_area) {
			body_has_attached_area = true;
			body->attach_area(area);
		}
		if (area->has_monitor_callback()) {
			area->queue_body_enter(body, body_shape, area_shape);
		}
	} else {
		if (body_has_attached_area) {
			body_has_attached_area = false;
			body->detach_area(area);
		}
		if (area->has_monitor_callback()) {
			area->queue_body_exit(body, body_shape, area_shape);
		}
	}
	return false;
}

// ---- Two areas.

ZunarArea2Pair2D::ZunarArea2Pair2D(ZunarArea2D *p_area_a, int p_shape_a, ZunarArea2D *p_area_b, int p_shape_b) :
		area_a(p_area_a), area_b(p_area_b), shape_a(p_shape_a), shape_b(p_shape_b) {}

ZunarArea2Pair2D::~ZunarArea2Pair2D() {
	if (colliding_a && area_a->has_area_monitor_callback()) {
		area_a->queue_area_exit(area_b, shape_b, shape_a);
	}
	if (colliding_b && area_b->has_area_monitor_callback()) {
		area_b->queue_area_exit(area_a, shape_a, shape_b);
	}
}

bool ZunarArea2Pair2D::wants_setup(uint64_t p_step) const {
	return fresh || area_a->is_moved_in_step(p_step) || area_b->is_moved_in_step(p_step);
}

bool ZunarArea2Pair2D::setup(real_t) {
	fresh = false;
	// The two directions are judged apart: if only area_b is monitorable, area_a may notice it
	// while area_b notices nothing.
	bool result_a = area_pair_reacts(area_a, area_b) && area_b->is_monitorable();
	bool result_b = area_pair_reacts(area_b, area_a) && area_a->is_monitorable();
	// One narrow-phase test serves both sides, and it is skipped when neither side could react.
	if ((result_a || result_b) && !area_pair_shapes_overlap(area_a, shape_a, area_b, shape_b)) {
		result_a = false;
		result_b = false;
	}
	process_collision_a = false;
	// The overlap state is updated even without a callback; the callback only decides whether
	// pre_solve has an event to count.
	if (result_a != colliding_a) {
		process_collision_a = area_a->has_area_monitor_callback();
		colliding_a = result_a;
	}
	process_collision_b = false;
	if (result_b != colliding_b) {
		process_collision_b = area_b->has_area_monitor_callback();
		colliding_b = result_b;
	}
	return process_collision_a || process_collision_b;
}

bool ZunarArea2Pair2D::pre_solve(real_t) {
	// setup has already stored the new state, so true means an enter and false an exit.
	if (process_collision_a) {
		if (colliding_a) {
			area_a->queue_area_enter(area_b, shape_b, shape_a);
		} else {
			area_a->queue_area_exit(area_b, shape_b, shape_a);
		}
	}
	if (process_collision_b) {
		if (colliding_b) {
			area_b->queue_area_enter(area_a, shape_a, shape_b);
		} else {
			area_b->queue_area_exit(area_a, shape_a, shape_b);
		}
	}
	return false;
}
