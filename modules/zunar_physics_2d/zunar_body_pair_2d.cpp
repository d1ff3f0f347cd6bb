// ZunarBodyPair2D: contact gathering, pruning and the impulse solver.

#include "modules/zunar_physics_2d/zunar_body_pair_2d.h"

#include "core/math/math_funcs.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_collision_solver_2d_sat.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include <cmath>

// Turns the touch between two shapes into impulses on their bodies. The order per step is setup,
// pre_solve, then solve: setup decides who can be pushed, refreshes offset_B, prunes stored points
// and runs the narrow phase, which feeds new points back through this static callback; pre_solve
// derives masses and bias and applies the carried impulses; solve corrects velocities and may be
// repeated. The methods share the contacts array and the flags collided, one_way_blocked,
// ccd_pending and report_only. Points are handled in a frame with the world's rotation and A's
// origin as zero, so world positions need A's origin added.
void ZunarBodyPair2D::_add_contact(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata) {
	static_cast<ZunarBodyPair2D *>(p_userdata)->_contact_added_callback(p_point_A, p_point_B);
}

// Stores a point that the narrow phase reports, trying in turn: a nearby stored point, a free
// slot, a stale slot, the shallowest slot. It relies on _prune_contacts having cleared the
// refreshed flags first, since a set flag here means "found in this step".
void ZunarBodyPair2D::_contact_added_callback(const Vector2 &p_point_A, const Vector2 &p_point_B) {
	// Both points are kept unrotated relative to their own body, so that later steps can rotate
	// them back and measure how far they have drifted apart.
	const Vector2 local_A = A->get_inv_transform().basis_xform(p_point_A);
	const Vector2 local_B = B->get_inv_transform().basis_xform(p_point_B - offset_B);

	Contact contact;
	// Points from A into B while the shapes overlap: with A's point at x = 1.2 and B's at x = 1.0
	// the normal is (1, 0) and the depth along it is 0.2. The signs of every impulse below depend
	// on this direction.
	contact.normal = (p_point_A - p_point_B).normalized();
	contact.local_A = local_A;
	contact.local_B = local_B;
	contact.refreshed = true;

	// A point found again near a stored one keeps its impulses, so the solver warm-starts.
	const real_t recycle_radius_2 = space->get_contact_recycle_radius() * space->get_contact_recycle_radius();
	for (int i = 0; i < contact_count; i++) {
		Contact &c = contacts[i];
		// Both local points must be near their stored partners; a point that slid along one body
		// only counts as new. The normal and positions are replaced, and just the two accumulated
		// impulses survive.
		if (c.local_A.distance_squared_to(local_A) < recycle_radius_2 && c.local_B.distance_squared_to(local_B) < recycle_radius_2) {
			contact.acc_normal_impulse = c.acc_normal_impulse;
			contact.acc_tangent_impulse = c.acc_tangent_impulse;
			c = contact;
			return;
		}
	}
	if (contact_count < MAX_CONTACTS) {
		contacts[contact_count++] = contact;
		return;
	}
	const auto depth_of = [this](const Contact &p_c) {
		const Vector2 global_A = A->get_transform().basis_xform(p_c.local_A);
		const Vector2 global_B = B->get_transform().basis_xform(p_c.local_B) + offset_B;
		return (global_A - global_B).dot(p_c.normal);
	};
	// Points kept from an earlier step that the narrow phase has not found again give way first,
	// the shallowest of them.
	int stale_index = -1;
	for (int i = 0; i < contact_count; i++) {
		if (!contacts[i].refreshed && (stale_index == -1 || depth_of(contacts[i]) < depth_of(contacts[stale_index]))) {
			stale_index = i;
		}
	}
	if (stale_index != -1) {
		contacts[stale_index] = contact;
		return;
	}
	// Full: the new point displaces the shallowest stored point if that one is shallower.
	real_t least = depth_of(contact);
	// With stored depths 0.1 and 0.3, a new point of depth 0.2 replaces the first. One of depth
	// 0.05 leaves the index at -1 and is dropped, as is one that merely ties with the shallowest.
	int least_index = -1;
	for (int i = 0; i < contact_count; i++) {
		const real_t d = depth_of(contacts[i]);
		if (d < least) {
			least = d;
			least_index = i;
		}
	}
	if (least_index != -1) {
		contacts[least_index] = contact;
	}
}

// Must run before the narrow phase: at this moment collided still holds the previous step's
// result, and clearing refreshed here lets the callback tell new points from old ones.
void ZunarBodyPair2D::_prune_contacts() {
	const real_t max_separation = space->get_contact_max_separation();
	for (int i = 0; i < contact_count;) {
		Contact &c = contacts[i];
		bool keep = false;
		// While the shapes stay in contact, a point that the narrow phase no longer reports (a
		// slightly tilted box touches with one corner only) is kept as long as it stays close, with
		// its impulses: when the corner comes down again it warm-starts instead of starting from
		// zero, which would let a stack rock on alternating corners without ever coming to rest.
		if (c.refreshed || collided) {
			c.refreshed = false;
			const Vector2 global_A = A->get_transform().basis_xform(c.local_A);
			const Vector2 global_B = B->get_transform().basis_xform(c.local_B) + offset_B;
			const real_t depth = (global_A - global_B).dot(c.normal);
			// Two limits: the gap along the normal, and the sideways drift that is left once B's
			// point is shifted by the depth. With a limit of 1.5, a gap of 0.5 and a drift of 1 is
			// kept, while a drift of 2 is dropped (4 > 2.25).
			keep = depth >= -max_separation && (global_B + c.normal * depth - global_A).length_squared() <= max_separation * max_separation;
		}
		if (keep) {
			i++;
			continue;
		}
		// The last point fills the hole and i stays put, so the moved point is tested next. The
		// order of the points is not preserved.
		if (i != contact_count - 1) {
			contacts[i] = contacts[contact_count - 1];
		}
		contact_count--;
	}
}

// The shape's transform in the frame with the world's rotation and A's origin as zero.
Transform2D ZunarBodyPair2D::_shape_xform(const ZunarBody2D *p_body, int p_shape) const {
	Transform2D xform = p_body->get_transform();
	// Uses offset_B as setup left it, so setup must have refreshed it before this is called.
	xform.set_origin(p_body == A ? Vector2() : offset_B);
	return xform * p_body->get_shape_entry(p_shape)->xform;
}

// How far the body's shape is cast this step when it sweeps its shape.
Vector2 ZunarBodyPair2D::_cast_motion(const ZunarBody2D *p_body) {
	// Bodies in ray mode get no sweep here; pre_solve handles them through _cast_ray_ccd when the
	// shapes do not overlap.
	if (p_body->get_continuous_collision_detection_mode() != PhysicsServer2D::CCD_MODE_CAST_SHAPE) {
		return Vector2();
	}
	if (p_body->is_dynamic()) {
		return p_body->get_target_transform().get_origin() - p_body->get_transform().get_origin();
	}
	if (p_body->get_mode() == PhysicsServer2D::BODY_MODE_KINEMATIC) {
		return p_body->get_transform().get_origin() - p_body->get_target_transform().get_origin();
	}
	return Vector2();
}

bool ZunarBodyPair2D::setup(real_t) {
	ccd_pending = false;
	if (!A->collides_with(B) || A->is_excepted_with(B)) {
		collided = false;
		return false;
	}
	// Each side is judged by its own mask. If A's mask contains B's layer but B's mask lacks A's,
	// A is pushed and B acts as if it had infinite mass.
	affects_A = A->is_dynamic() && (A->get_collision_mask() & B->get_collision_layer());
	affects_B = B->is_dynamic() && (A->get_collision_layer() & B->get_collision_mask());
	report_only = false;
	if (!affects_A && !affects_B) {
		// Neither body is pushed: the points still reach bodies that report contacts.
		if (!A->can_report_contacts() && !B->can_report_contacts()) {
			collided = false;
			return false;
		}
		report_only = true;
	}
	const ZunarCollisionObject2D::Shape *entry_A = A->get_shape_entry(shape_A);
	const ZunarCollisionObject2D::Shape *entry_B = B->get_shape_entry(shape_B);
	if (!entry_A || !entry_B || entry_A->disabled || entry_B->disabled) {
		collided = false;
		return false;
	}
	// Pruning, the shape transforms and the contact callback all read this offset, so it has to be
	// set before any of them.
	offset_B = B->get_transform().get_origin() - A->get_transform().get_origin();
	_prune_contacts();

	const Transform2D xform_A = _shape_xform(A, shape_A);
	const Transform2D xform_B = _shape_xform(B, shape_B);
	// Saved because the next line overwrites collided, and the one-way test below applies only
	// when an overlap begins.
	const bool prev_collided = collided;
	collided = sat_2d_calculate_penetration(entry_A->shape, xform_A, _cast_motion(A), entry_B->shape, xform_B, _cast_motion(B), _add_contact, this);
	if (!collided) {
		one_way_blocked = false;
		if ((A->get_continuous_collision_detection_mode() == PhysicsServer2D::CCD_MODE_CAST_RAY && affects_A) ||
				(B->get_continuous_collision_detection_mode() == PhysicsServer2D::CCD_MODE_CAST_RAY && affects_B)) {
			// Returning true without an overlap keeps the pair in the step, so that pre_solve can
			// cast the ray.
			ccd_pending = true;
			return true;
		}
		return false;
	}
	// On later steps of a blocked overlap collided is true again, which is why pre_solve and solve
	// test this flag as well.
	if (one_way_blocked) {
		return false;
	}
	// One-way shapes are judged when the overlap begins: the other body must come against the
	// shape's direction, as told by a stored normal (pointing from A into B).
	if (!prev_collided) {
		if (entry_B->shape->allows_one_way_collision() && entry_A->one_way_collision) {
			const Vector2 direction = xform_A.basis_xform(entry_A->one_way_collision_direction).normalized();
			bool valid = false;
			for (int i = 0; i < contact_count; i++) {
				// With A's direction (0, 1), a body B on the side of negative y gives the normal
				// (0, -1) and a dot product of -1, so it is stopped. From the other side the
				// product is 1 and B passes.
				valid = valid || contacts[i].normal.dot(direction) <= -0.00001f;
			}
			if (!valid) {
				collided = false;
				one_way_blocked = true;
				return false;
			}
		}
		if (entry_A->shape->allows_one_way_collision() && entry_B->one_way_collision) {
			const Vector2 direction = xform_B.basis_xform(entry_B->one_way_collision_direction).normalized();
			bool valid = false;
			for (int i = 0; i < contact_count; i++) {
				// The sign is the reverse of the test above because the normal points into B,
				// which is now the one-way side.
				valid = valid || contacts[i].normal.dot(direction) >= 0.00001f;
			}
			if (!valid) {
				collided = false;
				one_way_blocked = true;
				return false;
			}
		}
	}
	return true;
}

// Tests the mover's leading point against the target moved to its place after the step, and on a
// hit lowers the mover's linear velocity itself. The pair still has no contact this step; the
// velocity is chosen so that the shapes can meet in the next one.
void ZunarBodyPair2D::_cast_ray_ccd(real_t p_step, ZunarBody2D *p_mover, int p_mover_shape, const Transform2D &p_mover_xform, ZunarBody2D *p_target, int p_target_shape, const Transform2D &p_target_xform) {
	const Vector2 motion = p_mover->get_linear_velocity() * p_step;
	const real_t length = motion.length();
	// Also protects the division by length below.
	if (length < 0.00001f) {
		return;
	}
	const Vector2 m = motion / length;
	const ZunarShape2D *mover_shape = p_mover->get_shape_entry(p_mover_shape)->shape;
	real_t min, max;
	mover_shape->project_rangev(m, p_mover_xform, min, max);
	// A body that moves less than a third of its extent per step cannot tunnel.
	if (length <= (max - min) * 0.3f) {
		return;
	}
	Transform2D target_moved = p_target_xform;
	target_moved.columns[2] += p_target->get_linear_velocity() * p_step;
	const Transform2D inv = target_moved.affine_inverse();

	Vector2 supports[2];
	int amount = 0;
	// The motion direction is turned into the shape's own space to find its foremost point. One
	// point stands for the whole shape, so a hit by another part of it is not noticed.
	mover_shape->get_supports(p_mover_xform.basis_xform_inv(m).normalized(), supports, amount);
	const Vector2 from = p_mover_xform.xform(amount > 0 ? supports[0] : Vector2());
	const Vector2 to = from + motion;
	// The ray starts a tenth of the motion behind the support point.
	const Vector2 local_from = inv.xform(from - motion * 0.1f);
	const Vector2 local_to = inv.xform(to);
	Vector2 point, normal;
	const ZunarCollisionObject2D::Shape *target_entry = p_target->get_shape_entry(p_target_shape);
	if (!target_entry->shape->intersect_segment(local_from, local_to, point, normal)) {
		return;
	}
	if (mover_shape->allows_one_way_collision() && target_entry->one_way_collision) {
		const Vector2 direction = target_moved.basis_xform(target_entry->one_way_collision_direction).normalized();
		// A mover that travels against the one-way direction, or across it, passes through. The
		// flag lasts until a later setup finds no overlap.
		if (direction.dot(m) < 0.00001f) {
			collided = false;
			one_way_blocked = true;
			return;
		}
	}
	// Shorten the step so the support point ends 1 % of the extent past the hit.
	const Vector2 hit = target_moved.xform(point);
	// With an extent of 10 and a hit 4 away, the new length is 4.1; at a step of 0.02 that is a
	// speed of 205.
	const real_t new_length = hit.distance_to(from) + (max - min) * 0.01f;
	p_mover->set_linear_velocity(m * (new_length / p_step));
}

void ZunarBodyPair2D::_report_contact(const Contact &p_contact, const Vector2 &p_global_A, const Vector2 &p_global_B, const Vector2 &p_impulse) {
	const auto velocity_at = [](const ZunarBody2D *p_body, const Vector2 &p_arm) {
		// Adds the turning speed at the arm: an angular velocity of 2 at the arm (3, 0) gives (0,
		// 6).
		return p_body->get_linear_velocity() + Vector2(-p_body->get_angular_velocity() * p_arm.y, p_body->get_angular_velocity() * p_arm.x);
	};
	const Vector2 origin = A->get_transform().get_origin();
	const Vector2 v_A = velocity_at(A, p_contact.rA);
	const Vector2 v_B = velocity_at(B, p_contact.rB);
	ZunarBody2D::Contact on_A;
	on_A.local_position = p_global_A + origin;
	// Each body receives the normal that points from the other body towards itself, and the
	// impulse that acts on itself.
	on_A.local_normal = -p_contact.normal;
	on_A.local_velocity_at_position = v_A;
	on_A.depth = p_contact.depth;
	on_A.local_shape = shape_A;
	on_A.collider_position = p_global_B + origin;
	on_A.collider_shape = shape_B;
	on_A.collider_instance_id = B->get_instance_id();
	on_A.collider = B->get_self();
	on_A.collider_velocity_at_position = v_B;
	on_A.impulse = -p_impulse;
	A->record_contact(on_A);
	ZunarBody2D::Contact on_B;
	on_B.local_position = p_global_B + origin;
	on_B.local_normal = p_contact.normal;
	on_B.local_velocity_at_position = v_B;
	on_B.depth = p_contact.depth;
	on_B.local_shape = shape_B;
	on_B.collider_position = p_global_A + origin;
	on_B.collider_shape = shape_A;
	on_B.collider_instance_id = A->get_instance_id();
	on_B.collider = A->get_self();
	on_B.collider_velocity_at_position = v_A;
	on_B.impulse = p_impulse;
	B->record_contact(on_B);
}

bool ZunarBodyPair2D::pre_solve(real_t p_step) {
	if (one_way_blocked) {
		return false;
	}
	if (!collided) {
		if (ccd_pending) {
			const Transform2D xform_A = _shape_xform(A, shape_A);
			const Transform2D xform_B = _shape_xform(B, shape_B);
			if (A->get_continuous_collision_detection_mode() == PhysicsServer2D::CCD_MODE_CAST_RAY && affects_A) {
				_cast_ray_ccd(p_step, A, shape_A, xform_A, B, shape_B, xform_B);
			}
			if (B->get_continuous_collision_detection_mode() == PhysicsServer2D::CCD_MODE_CAST_RAY && affects_B) {
				_cast_ray_ccd(p_step, B, shape_B, xform_B, A, shape_A, xform_A);
			}
		}
		return false;
	}
	const real_t max_penetration = space->get_contact_max_allowed_penetration();
	const real_t bias_A = A->get_shape_entry(shape_A)->shape->get_custom_solver_bias();
	const real_t bias_B = B->get_shape_entry(shape_B)->shape->get_custom_solver_bias();
	real_t bias = space->get_contact_bias();
	// Zero means the shape has no bias of its own. Values of 0.2 and 0.6 give 0.4, a single
	// non-zero value is used as it is, and two zeros leave the space's bias.
	if (bias_A != 0 || bias_B != 0) {
		bias = bias_A == 0 ? bias_B : (bias_B == 0 ? bias_A : (bias_A + bias_B) * 0.5f);
	}
	// A zero inverse mass and inertia make the unaffected body immovable in the formulas below.
	const real_t inv_mass_A = affects_A ? A->get_inv_mass() : 0;
	const real_t inv_mass_B = affects_B ? B->get_inv_mass() : 0;
	const real_t inv_inertia_A = affects_A ? A->get_inv_inertia() : 0;
	const real_t inv_inertia_B = affects_B ? B->get_inv_inertia() : 0;

	bool do_process = false;
	for (int i = 0; i < contact_count; i++) {
		Contact &c = contacts[i];
		c.active = false;
		const Vector2 global_A = A->get_transform().basis_xform(c.local_A);
		const Vector2 global_B = B->get_transform().basis_xform(c.local_B) + offset_B;
		const real_t depth = (global_A - global_B).dot(c.normal);
		// A point that was kept although it has separated takes no part in this step, but its
		// accumulated impulses stay for when it closes again.
		if (depth <= 0) {
			continue;
		}
		c.rA = global_A;
		c.rB = global_B - offset_B;
		const Vector2 n = c.normal;
		const Vector2 t = n.orthogonal();
		const auto effective_mass = [&](const Vector2 &p_dir) {
			const real_t rnA = c.rA.dot(p_dir);
			const real_t rnB = c.rB.dot(p_dir);
			// The brackets give the squared lever arm across the direction, which must have unit
			// length: an arm of (3, 4) against (0, 1) gives 25 - 16 = 9. When nothing can move, k
			// is 0 and so is the resulting impulse.
			const real_t k = inv_mass_A + inv_mass_B + inv_inertia_A * (c.rA.dot(c.rA) - rnA * rnA) + inv_inertia_B * (c.rB.dot(c.rB) - rnB * rnB);
			return k > 0 ? 1.0f / k : 0.0f;
		};
		c.mass_normal = effective_mass(n);
		c.mass_tangent = effective_mass(t);
		c.depth = depth;
		// The speed at which to separate. A depth of 0.5 with 0.3 allowed, a bias of 0.8 and a
		// step of 0.02 gives 40 * 0.2 = 8; within the allowed depth it is 0, so resting shapes
		// keep a slight overlap.
		c.bias = -(bias / p_step) * MIN(real_t(0), max_penetration - depth);
		// The bias impulses act only on the biased velocities, which start from zero each step:
		// their sums restart too, so that the clamp at zero never lets a bias impulse pull.
		c.acc_bias_impulse = 0;
		c.acc_bias_impulse_center_of_mass = 0;

		// Warm start with the impulses carried over from the last step.
		const Vector2 P = n * c.acc_normal_impulse + t * c.acc_tangent_impulse;
		if (A->can_report_contacts() || B->can_report_contacts()) {
			// The reported impulse is the one carried over from earlier solving, so a brand-new
			// point reports zero.
			_report_contact(c, global_A, global_B, P);
		}
		if (report_only) {
			// Clearing collided makes solve return at once for a pair that only reports.
			collided = false;
			continue;
		}
		// The stored sums must really be applied here, because solve applies only the changes to
		// them.
		if (affects_A) {
			A->apply_impulse(-P, c.rA);
		}
		if (affects_B) {
			B->apply_impulse(P, c.rB);
		}
		c.bounce = CLAMP(A->get_bounce() + B->get_bounce(), real_t(0), real_t(1));
		if (c.bounce != 0) {
			const Vector2 crA(-A->get_prev_angular_velocity() * c.rA.y, A->get_prev_angular_velocity() * c.rA.x);
			const Vector2 crB(-B->get_prev_angular_velocity() * c.rB.y, B->get_prev_angular_velocity() * c.rB.x);
			// The previous velocities are used because the warm start above has already altered
			// the current ones.
			const Vector2 dv = B->get_prev_linear_velocity() + crB - A->get_prev_linear_velocity() - crA;
			// From here on bounce is a speed, not a factor: a factor of 0.5 and an approach of -10
			// give -5, and solve then aims for a separating speed of 5.
			c.bounce = c.bounce * dv.dot(n);
		}
		c.active = true;
		do_process = true;
	}
	return do_process;
}

void ZunarBodyPair2D::solve(real_t p_step) {
	if (!collided || one_way_blocked) {
		return;
	}
	// Limits the turn from one bias impulse to an eighth of pi, 22.5 degrees, over the step.
	const real_t max_bias_av = real_t((Math::PI / 8.0) / double(p_step));
	const real_t inv_mass_A = affects_A ? A->get_inv_mass() : 0;
	const real_t inv_mass_B = affects_B ? B->get_inv_mass() : 0;
	const auto velocity_at = [](const Vector2 &p_linear, real_t p_angular, const Vector2 &p_arm) {
		return p_linear + Vector2(-p_angular * p_arm.y, p_angular * p_arm.x);
	};
	for (int i = 0; i < contact_count; i++) {
		Contact &c = contacts[i];
		if (!c.active) {
			continue;
		}
		const Vector2 n = c.normal;
		const Vector2 t = n.orthogonal();
		// Velocity of B relative to A at the point, negative along the normal while they approach.
		// It is read anew for each contact, so the second one sees what the first has changed.
		const Vector2 dv = velocity_at(B->get_linear_velocity(), B->get_angular_velocity(), c.rB) - velocity_at(A->get_linear_velocity(), A->get_angular_velocity(), c.rA);
		Vector2 dbv = velocity_at(B->get_biased_linear_velocity(), B->get_biased_angular_velocity(), c.rB) - velocity_at(A->get_biased_linear_velocity(), A->get_biased_angular_velocity(), c.rA);
		const real_t vn = dv.dot(n);
		const real_t vt = dv.dot(t);
		real_t vbn = dbv.dot(n);

		// Position fix through the biased velocities only.
		const real_t jbn = (c.bias - vbn) * c.mass_normal;
		const real_t jbn_old = c.acc_bias_impulse;
		// The running sum is clamped, not the single change: with a sum of 3 and a change of -5
		// the sum becomes 0 and -3 is applied. An earlier excess can thus be taken back without
		// the total ever pulling.
		c.acc_bias_impulse = MAX(jbn_old + jbn, real_t(0));
		const Vector2 jb = n * (c.acc_bias_impulse - jbn_old);
		if (affects_A) {
			A->apply_bias_impulse(-jb, c.rA, max_bias_av);
		}
		if (affects_B) {
			B->apply_bias_impulse(jb, c.rB, max_bias_av);
		}
		dbv = velocity_at(B->get_biased_linear_velocity(), B->get_biased_angular_velocity(), c.rB) - velocity_at(A->get_biased_linear_velocity(), A->get_biased_angular_velocity(), c.rA);
		vbn = dbv.dot(n);
		// Whatever separation speed is still missing, for instance because the angular cap cut the
		// turn short, is made up by a purely linear push. The mass test prevents a division by
		// zero.
		if (std::abs(c.bias - vbn) > 0.001f && inv_mass_A + inv_mass_B > 0) {
			const real_t jbn_com = (c.bias - vbn) / (inv_mass_A + inv_mass_B);
			const real_t jbn_com_old = c.acc_bias_impulse_center_of_mass;
			c.acc_bias_impulse_center_of_mass = MAX(jbn_com_old + jbn_com, real_t(0));
			const Vector2 jb_com = n * (c.acc_bias_impulse_center_of_mass - jbn_com_old);
			if (affects_A) {
				A->apply_bias_linear(-jb_com * inv_mass_A);
			}
			if (affects_B) {
				B->apply_bias_linear(jb_com * inv_mass_B);
			}
		}

		const real_t jn = -(c.bounce + vn) * c.mass_normal;
		const real_t jn_old = c.acc_normal_impulse;
		c.acc_normal_impulse = MAX(jn_old + jn, real_t(0));

		const real_t friction = std::abs(MIN(A->get_friction(), B->get_friction()));
		// Needs the normal impulse just updated. With a friction of 0.5 and a normal sum of 8 the
		// limit is 4: a tangent sum of 3 asked to grow by 3 stops at 4, and just 1 is applied.
		const real_t jt_max = friction * c.acc_normal_impulse;
		const real_t jt = -vt * c.mass_tangent;
		const real_t jt_old = c.acc_tangent_impulse;
		c.acc_tangent_impulse = CLAMP(jt_old + jt, -jt_max, jt_max);

		const Vector2 j = n * (c.acc_normal_impulse - jn_old) + t * (c.acc_tangent_impulse - jt_old);
		if (affects_A) {
			A->apply_impulse(-j, c.rA);
		}
		if (affects_B) {
			B->apply_impulse(j, c.rB);
		}
	}
}
