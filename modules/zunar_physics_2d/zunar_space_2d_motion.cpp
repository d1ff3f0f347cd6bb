// ZunarSpace2D's motion test: where a body moved from a transform along a motion would stop. First
// the body is pushed out of what it overlaps (up to four passes), then each of its shapes is cast
// along the motion by bisection, then the contact at the stopping point is found.

#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_collision_solver_2d_sat.h"
#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include <cmath>

namespace {

// Works through one motion query in three passes that share one candidate filter. Recovery shifts
// a working copy of the start transform and notes the pairs that one-way shapes turned away. The
// cast skips those pairs and narrows the motion to a safe and an unsafe fraction. The contact pass
// then places the shapes at the unsafe fraction, where a callback keeps the deepest contact. The
// body's own transform is not written: the outcome leaves through the return value and the
// optional result.
constexpr int motion_max_pairs = 32;

// Calls p_visit(other body, its shape index, the shape's world transform) for every shape of the
// other bodies that a box cull of the space finds, that meets p_bounds and that the moving body
// collides with.
template <typename F>
void motion_candidates(ZunarSpace2D *p_space, const ZunarBody2D *p_body, const PhysicsServer2D::MotionParameters &p_parameters, const Rect2 &p_bounds, F &&p_visit) {
	// The hits are read back from the space by index, so p_visit must not start another cull on
	// the same space while this loop runs.
	const int count = p_space->cull_aabb(p_bounds);
	for (int c = 0; c < count; c++) {
		// Areas never stop a motion.
		if (p_space->get_query_result(c)->get_type() != ZunarCollisionObject2D::TYPE_BODY) {
			continue;
		}
		ZunarBody2D *other = static_cast<ZunarBody2D *>(p_space->get_query_result(c));
		// The layer test is one-sided: the moving body's mask must meet the other's layer, and the
		// other's mask plays no part.
		if (other == p_body || !(p_body->get_collision_mask() & other->get_collision_layer()) || p_body->is_excepted_with(other)) {
			continue;
		}
		if (p_parameters.exclude_bodies.has(other->get_self()) || p_parameters.exclude_objects.has(other->get_instance_id())) {
			continue;
		}
		const int i = p_space->get_query_shape_index(c);
		const ZunarCollisionObject2D::Shape *entry = other->get_shape_entry(i);
		// With true, boxes that only share an edge still count as meeting, so a neighbour lying
		// exactly on the bounds is tested.
		if (!entry->disabled && entry->shape->is_separable() && entry->aabb_cache.intersects(p_bounds, true)) {
			p_visit(other, i, other->get_transform() * entry->xform);
		}
	}
}

// The one-way direction of another body's shape in the world, or (0, 0) when that shape does not
// act as one-way against p_shape.
Vector2 motion_one_way_direction(const ZunarShape2D *p_shape, const ZunarBody2D *p_other, int p_other_shape, const Transform2D &p_other_xform) {
	const ZunarCollisionObject2D::Shape *entry = p_other->get_shape_entry(p_other_shape);
	if (!p_shape->allows_one_way_collision() || !entry->one_way_collision) {
		return Vector2();
	}
	// basis_xform leaves out the translation, and normalizing removes any scale, so later dot
	// products depend on the angle alone.
	return p_other_xform.basis_xform(entry->one_way_collision_direction).normalized();
}

// The depth a one-way shape accepts: its margin (at least the test's), deepened by the distance a
// moving platform travelled toward the body in the last step.
real_t motion_one_way_depth(const ZunarBody2D *p_other, int p_other_shape, const Vector2 &p_direction, real_t p_margin, real_t p_last_step) {
	real_t depth = MAX(p_other->get_shape_entry(p_other_shape)->one_way_collision_margin, p_margin);
	const PhysicsServer2D::BodyMode mode = p_other->get_mode();
	if (mode == PhysicsServer2D::BODY_MODE_KINEMATIC || mode == PhysicsServer2D::BODY_MODE_RIGID) {
		// Only the part of the platform's step that opposes p_direction counts. At 120 units per
		// second straight against it and a step of 1/60, the depth grows by 2; moving sideways or
		// along it adds 0.
		const Vector2 m = p_other->get_linear_velocity() * p_last_step;
		depth += real_t(double(m.length()) * MAX(double(m.normalized().dot(-p_direction)), 0.0));
	}
	return depth;
}

// A shape pair that a one-way shape turned away during recovery: left out of the later phases.
struct MotionExclusion {
	const ZunarShape2D *shape;
	const ZunarBody2D *other;
	int other_shape;
};

// Sweeps p_a along p_motion while p_b stays put. Without a callback it only answers whether they
// meet; the cast relies on that with a margin of 0, while recovery and the final contact pass the
// real margin.
bool motion_collide(const ZunarShape2D *p_a, const Transform2D &p_xa, const Vector2 &p_motion, const ZunarShape2D *p_b, const Transform2D &p_xb, ZunarCollisionCallback2D p_callback = nullptr, void *p_userdata = nullptr, Vector2 *r_sep = nullptr, real_t p_margin = 0) {
	return sat_2d_calculate_penetration(p_a, p_xa, p_motion, p_b, p_xb, Vector2(), p_callback, p_userdata, false, r_sep, p_margin, 0);
}

} // namespace

void ZunarSpace2D::rest_contact_callback(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata) {
	RestContactData &rd = *static_cast<RestContactData *>(p_userdata);
	const Vector2 contact_rel = p_point_B - p_point_A;
	const real_t len = contact_rel.length();
	// On equal depth the earlier contact stays. With best_len at 0 or more, a contact of zero
	// length is also turned away here, which keeps the divisions by len below valid.
	if (len < rd.min_allowed_depth || len <= rd.best_len) {
		return;
	}
	// A one-way shape counts only contacts within its depth whose normal opposes its direction.
	if (rd.valid_dir != Vector2() && (len > rd.valid_depth || double(rd.valid_dir.dot(contact_rel / len)) > -1e-5)) {
		return;
	}
	rd.best_len = len;
	rd.best_contact = p_point_B;
	rd.best_normal = contact_rel / len;
	rd.best_object = rd.object;
	rd.best_shape = rd.shape;
	rd.best_local_shape = rd.local_shape;
}

Vector2 ZunarSpace2D::velocity_at(const ZunarCollisionObject2D *p_object, const Vector2 &p_point) {
	if (p_object->get_type() != ZunarCollisionObject2D::TYPE_BODY) {
		return Vector2();
	}
	const ZunarBody2D *body = static_cast<const ZunarBody2D *>(p_object);
	// The spin adds a velocity at right angles to the arm from the body's origin: with w = 2 and r
	// = (3, 0) it adds (0, 6).
	const Vector2 r = p_point - body->get_transform().get_origin();
	const real_t w = body->get_angular_velocity();
	return body->get_linear_velocity() + Vector2(-w * r.y, w * r.x);
}

bool ZunarSpace2D::test_body_motion(ZunarBody2D *p_body, const PhysicsServer2D::MotionParameters &p_parameters, PhysicsServer2D::MotionResult *r_result) {
	if (r_result) {
		r_result->collider_id = ObjectID();
		r_result->collider_shape = 0;
	}
	Rect2 body_aabb;
	bool shapes_found = false;
	for (int i = 0; i < p_body->get_shape_count(); i++) {
		const ZunarCollisionObject2D::Shape *entry = p_body->get_shape_entry(i);
		if (entry->disabled) {
			continue;
		}
		// The first enabled shape replaces the empty box instead of merging with it, since a merge
		// would stretch the bounds to the world origin.
		body_aabb = shapes_found ? body_aabb.merge(entry->aabb_cache) : entry->aabb_cache;
		shapes_found = true;
	}
	if (!shapes_found) {
		if (r_result) {
			*r_result = PhysicsServer2D::MotionResult();
			r_result->travel = p_parameters.motion;
		}
		return false;
	}
	const real_t margin = MAX(p_parameters.margin, real_t(0.0001f));
	// The cached boxes belong to the body's current transform, but the test may start elsewhere:
	// they go back to local space, then to p_parameters.from, and grow by the margin so that near
	// neighbours are culled too.
	body_aabb = ZunarCollisionObject2D::xform_rect(p_parameters.from, ZunarCollisionObject2D::xform_rect(p_body->get_inv_transform(), body_aabb)).grow(margin);
	// Recovery leaves this much overlap on purpose, so that resting contacts can still be found
	// afterwards. A margin of 0.08 gives 0.004.
	const real_t min_contact_depth = margin * 0.05f;
	const real_t motion_length = p_parameters.motion.length();
	const Vector2 motion_normal = p_parameters.motion / motion_length;
	Transform2D body_transform = p_parameters.from;

	// Recovery: push the body out of what it overlaps, weighted by the others' priorities.
	bool recovered = false;
	MotionExclusion exclusions[motion_max_pairs];
	int exclusion_count = 0;
	const auto excluded = [&](const ZunarShape2D *p_shape, const ZunarBody2D *p_other, int p_other_shape) {
		for (int i = 0; i < exclusion_count; i++) {
			if (exclusions[i].shape == p_shape && exclusions[i].other == p_other && exclusions[i].other_shape == p_other_shape) {
				return true;
			}
		}
		return false;
	};
	// Each pass collects contacts at the current position and applies one combined push. A lone
	// contact loses 0.4 of its excess depth per pass, so about 0.13 of it is left after four.
	for (int iteration = 0; iteration < 4; iteration++) {
		Vector2 pairs[motion_max_pairs * 2];
		real_t priorities[motion_max_pairs];
		int priorities_filled = 0;
		ZunarPhysicsServer2D::ContactCollection cc;
		cc.capacity = motion_max_pairs;
		cc.results = pairs;
		bool collided = false;
		for (int j = 0; j < p_body->get_shape_count(); j++) {
			const ZunarCollisionObject2D::Shape *entry = p_body->get_shape_entry(j);
			if (entry->disabled || !entry->shape->is_separable()) {
				continue;
			}
			const Transform2D shape_xform = body_transform * entry->xform;
			motion_candidates(this, p_body, p_parameters, body_aabb, [&](ZunarBody2D *p_other, int p_other_shape, const Transform2D &p_other_xform) {
				cc.valid_direction = motion_one_way_direction(entry->shape, p_other, p_other_shape, p_other_xform);
				cc.valid_depth = cc.valid_direction == Vector2() ? 0 : motion_one_way_depth(p_other, p_other_shape, cc.valid_direction, margin, last_step);
				cc.rejected_by_direction = 0;
				const int accepted = cc.accepted;
				const bool hit = motion_collide(entry->shape, shape_xform, Vector2(), p_other->get_shape_entry(p_other_shape)->shape, p_other_xform, &ZunarPhysicsServer2D::collect_contact_pair, &cc, nullptr, margin);
				// Gives the contacts just added the priority of the body they came from, keeping
				// priorities[i] in step with the point pair at pairs[i * 2].
				while (priorities_filled < cc.count) {
					priorities[priorities_filled++] = p_other->get_collision_priority();
				}
				// A hit alone is not enough: the shapes may overlap while the one-way filter
				// refuses each contact. Such a pair is remembered, otherwise the cast would find
				// the same overlap and report the body as stuck.
				const bool did_collide = hit && cc.accepted > accepted;
				if (!did_collide && cc.rejected_by_direction > 0 && exclusion_count < motion_max_pairs) {
					exclusions[exclusion_count++] = { entry->shape, p_other, p_other_shape };
				}
				collided = collided || did_collide;
			});
		}
		if (!collided) {
			break;
		}
		real_t priority_sum = 0;
		for (int i = 0; i < cc.count; i++) {
			priority_sum += priorities[i];
		}
		// Scales the priorities so that they average 1: priorities 1 and 3 give a weight of 0.5
		// and factors of 0.5 and 1.5. A sum near zero would blow up the division, so it falls back
		// to 1.
		const real_t weight = std::abs(priority_sum) < 1e-5f ? 1.0f : real_t(cc.count) / priority_sum;
		// Set before the depths are looked at, so contacts too shallow to cause a push still count
		// for recovery_as_collision.
		recovered = true;
		Vector2 recover_motion;
		for (int i = 0; i < cc.count; i++) {
			const Vector2 a = pairs[i * 2 + 0];
			const Vector2 b = pairs[i * 2 + 1];
			const Vector2 n = (a - b).normalized();
			// Measures the depth left after the pushes already summed, so contacts with the same
			// normal don't each push in full. With two of depth 1, equal priorities and a minimum
			// of 0.004, the first pushes 0.3984 and the second, seeing 0.6016, pushes 0.23904.
			const real_t depth = n.dot(a + recover_motion) - n.dot(b);
			if (double(depth) > double(min_contact_depth) + 1e-5) {
				recover_motion -= n * (depth - min_contact_depth) * 0.4f * priorities[i] * weight;
			}
		}
		if (recover_motion == Vector2()) {
			break;
		}
		body_transform.columns[2] += recover_motion;
		// The bounds must follow the transform, since the next pass and the cast cull with them.
		body_aabb.position += recover_motion;
	}

	// Cast: each shape by bisection along the motion; the earliest stop wins.
	real_t safe = 1;
	real_t unsafe = 1;
	int best_shape = -1;
	// Covers both the start and the end box, and so everything the body can sweep through between
	// them.
	const Rect2 motion_aabb = body_aabb.merge(Rect2(body_aabb.position + p_parameters.motion, body_aabb.size));
	for (int j = 0; j < p_body->get_shape_count(); j++) {
		const ZunarCollisionObject2D::Shape *entry = p_body->get_shape_entry(j);
		if (entry->disabled || !entry->shape->is_separable()) {
			continue;
		}
		const Transform2D shape_xform = body_transform * entry->xform;
		bool stuck = false;
		real_t best_safe = 1;
		real_t best_unsafe = 1;
		motion_candidates(this, p_body, p_parameters, motion_aabb, [&](ZunarBody2D *p_other, int p_other_shape, const Transform2D &p_other_xform) {
			if (stuck || excluded(entry->shape, p_other, p_other_shape)) {
				return;
			}
			const ZunarShape2D *other = p_other->get_shape_entry(p_other_shape)->shape;
			// The full sweep comes first: a miss rules the pair out, and a hit makes 1 a valid
			// upper end for the bisection.
			if (!motion_collide(entry->shape, shape_xform, p_parameters.motion, other, p_other_xform)) {
				return;
			}
			const Vector2 one_way = motion_one_way_direction(entry->shape, p_other, p_other_shape, p_other_xform);
			if (motion_collide(entry->shape, shape_xform, Vector2(), other, p_other_xform)) {
				// Already overlapping: a one-way shape lets through what moves against its direction.
				if (one_way != Vector2() && motion_normal.dot(one_way) < 0) {
					return;
				}
				// An overlap that recovery could not clear blocks the whole motion, so the
				// remaining candidates and shapes are skipped and both fractions become 0.
				stuck = true;
				return;
			}
			real_t low = 0;
			real_t hi = 1;
			real_t fraction_coeff = 0.5f;
			// Throughout, the sweep up to low is clear and the sweep up to hi hits. While only one
			// end has moved, the split leans toward the other: hits from the start try 0.5, 0.25,
			// then 0.0625, closing in faster on a stop near either end.
			for (int k = 0; k < 8; k++) {
				const real_t fraction = low + (hi - low) * fraction_coeff;
				Vector2 sep = motion_normal;
				if (motion_collide(entry->shape, shape_xform, p_parameters.motion * fraction, other, p_other_xform, nullptr, nullptr, &sep)) {
					hi = fraction;
					fraction_coeff = (k == 0 || low > 0) ? 0.5f : 0.25f;
				} else {
					low = fraction;
					fraction_coeff = (k == 0 || hi < 1) ? 0.5f : 0.75f;
				}
			}
			if (one_way != Vector2()) {
				// Only a contact against the one-way direction stops the body.
				Vector2 probe[2];
				ZunarPhysicsServer2D::ContactCollection cc;
				cc.capacity = 1;
				cc.results = probe;
				cc.valid_direction = one_way;
				// So large that depth never decides here; only the contact's direction does.
				cc.valid_depth = 1e21f;
				Vector2 sep = motion_normal;
				const bool hit = motion_collide(entry->shape, shape_xform, p_parameters.motion * (hi + contact_max_allowed_penetration), other, p_other_xform, &ZunarPhysicsServer2D::collect_contact_pair, &cc, &sep);
				if (!hit || cc.count == 0) {
					return;
				}
			}
			// low and hi are kept together from the same pair, so the unsafe fraction belongs to
			// the obstacle that stops the body first.
			if (low < best_safe) {
				best_safe = low;
				best_unsafe = hi;
			}
		});
		if (stuck) {
			safe = 0;
			unsafe = 0;
			best_shape = j;
			break;
		}
		if (best_safe < safe) {
			safe = best_safe;
			unsafe = best_unsafe;
			best_shape = j;
		}
	}

	// The contact where the body stops.
	bool collided = false;
	if ((p_parameters.recovery_as_collision && recovered) || safe < 1) {
		if (safe >= 1) {
			best_shape = -1;
		}
		Transform2D contact_xform = body_transform;
		// Uses the unsafe fraction because at the safe one the cast found no overlap to take a
		// contact from. After recovery alone it is 1, the end of the full motion.
		contact_xform.columns[2] += p_parameters.motion * unsafe;
		RestContactData rd;
		// A motion shorter than the usual minimum lowers the threshold, so that tiny moves can
		// still report their contact.
		rd.min_allowed_depth = MIN(motion_length, min_contact_depth);
		const Rect2 contact_aabb(body_aabb.position + p_parameters.motion * unsafe, body_aabb.size);
		// Looks only at the shape that stopped the cast, or at all shapes when recovery alone led
		// here.
		for (int j = best_shape == -1 ? 0 : best_shape; j < (best_shape == -1 ? p_body->get_shape_count() : best_shape + 1); j++) {
			const ZunarCollisionObject2D::Shape *entry = p_body->get_shape_entry(j);
			if (entry->disabled || !entry->shape->is_separable()) {
				continue;
			}
			const Transform2D shape_xform = contact_xform * entry->xform;
			motion_candidates(this, p_body, p_parameters, contact_aabb, [&](ZunarBody2D *p_other, int p_other_shape, const Transform2D &p_other_xform) {
				if (excluded(entry->shape, p_other, p_other_shape)) {
					return;
				}
				// The callback copies these fields when it accepts a contact, so they must
				// describe the current pair before the shapes are tested.
				rd.valid_dir = motion_one_way_direction(entry->shape, p_other, p_other_shape, p_other_xform);
				rd.valid_depth = rd.valid_dir == Vector2() ? 0 : motion_one_way_depth(p_other, p_other_shape, rd.valid_dir, margin, last_step);
				rd.object = p_other;
				rd.shape = p_other_shape;
				rd.local_shape = j;
				motion_collide(entry->shape, shape_xform, Vector2(), p_other->get_shape_entry(p_other_shape)->shape, p_other_xform, rest_contact_callback, &rd, nullptr, margin);
			});
		}
		// When no contact passes the callback's filters, the test returns false and reports the
		// full motion, even if the cast ended below 1.
		if (rd.best_len != 0 && rd.best_object) {
			if (r_result) {
				r_result->collider = rd.best_object->get_self();
				r_result->collider_id = rd.best_object->get_instance_id();
				r_result->collider_shape = rd.best_shape;
				r_result->collision_local_shape = rd.best_local_shape;
				r_result->collision_normal = rd.best_normal;
				r_result->collision_point = rd.best_contact;
				r_result->collision_depth = rd.best_len;
				r_result->collision_safe_fraction = safe;
				r_result->collision_unsafe_fraction = unsafe;
				r_result->collider_velocity = velocity_at(rd.best_object, rd.best_contact);
				// travel includes the recovery push, remainder does not: for a motion of (10, 0),
				// a safe fraction of 0.75 and a push of (0, -1), travel is (7.5, -1) and remainder
				// (2.5, 0).
				r_result->travel = p_parameters.motion * safe + (body_transform.get_origin() - p_parameters.from.get_origin());
				r_result->remainder = p_parameters.motion - p_parameters.motion * safe;
			}
			collided = true;
		}
	}
	if (!collided && r_result) {
		r_result->travel = p_parameters.motion + (body_transform.get_origin() - p_parameters.from.get_origin());
		r_result->remainder = Vector2();
	}
	return collided;
}
