// ZunarBody2D: mass properties, parameters and state, impulses and forces, and the integration
// steps the space runs on every active body.

#include "modules/zunar_physics_2d/zunar_body_2d.h"

#include "core/errors/error_macros.h"
#include "core/math/math_funcs.h"
#include "core/variant/variant.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"
#include "modules/zunar_physics_2d/zunar_area_2d.h"
#include "modules/zunar_physics_2d/zunar_joints_2d.h"
#include "modules/zunar_physics_2d/zunar_physics_direct_body_state_2d.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include <algorithm>
#include <cmath>

namespace {

bool body_value_is_finite(real_t p_value) {
	return std::isfinite(p_value);
}

bool body_value_is_finite(const Vector2 &p_value) {
	return std::isfinite(p_value.x) && std::isfinite(p_value.y);
}

} // namespace

// Joints are let go first, while the body is still whole and in its space. The direct state refers
// to this body and is owned by it, so it is deleted here too.
ZunarBody2D::~ZunarBody2D() {
	_release_joints();
	if (space) {
		space->remove_body(this);
	}
	if (direct_state) {
		memdelete(direct_state);
	}
}

// The state object is made on first use and kept until the body is destroyed, so later calls
// return the same pointer.
ZunarPhysicsDirectBodyState2D *ZunarBody2D::get_direct_state() {
	if (!direct_state) {
		direct_state = memnew(ZunarPhysicsDirectBodyState2D(this));
	}
	return direct_state;
}

void ZunarBody2D::set_max_contacts_reported(int p_size) {
	CHECK_FAIL_MSG(p_size < 0, "The number of reported contacts cannot be negative.");
	// The vector's size is the capacity, while contact_count says how many entries are in use.
	// Going from 8 to 4 with 6 recorded leaves the first 4; a size of 0 turns recording off.
	contacts.resize(p_size);
	contact_count = MIN(contact_count, p_size);
}

void ZunarBody2D::record_contact(const Contact &p_contact) {
	if (contacts.empty()) {
		return;
	}
	if (contact_count < int(contacts.size())) {
		contacts[contact_count++] = p_contact;
		return;
	}
	int least = 0;
	for (int i = 1; i < contact_count; i++) {
		if (contacts[i].depth < contacts[least].depth) {
			least = i;
		}
	}
	if (contacts[least].depth < p_contact.depth) {
		contacts[least] = p_contact;
	}
}

void ZunarBody2D::set_force_integration_callback(const Callable &p_callable, const Variant &p_userdata) {
	force_integration_callback = p_callable;
	force_integration_userdata = p_userdata;
}

void ZunarBody2D::call_queries() {
	// Copies: a callback may replace the callbacks (or free the body, which the server defers).
	const Callable force_callback = force_integration_callback;
	const Callable sync_callback = state_sync_callback;
	Variant state = get_direct_state();
	// The force callback runs before the state callback, so the latter sees what the former
	// changed through the shared state object.
	if (force_callback.is_valid()) {
		const Variant udata = force_integration_userdata;
		const Variant *args[2] = { &state, &udata };
		Variant ret;
		Callable::CallError ce;
		// Nil userdata is not passed on: the callback then gets the state as its only argument.
		force_callback.callp(args, udata.get_type() == Variant::NIL ? 1 : 2, ret, ce);
		CHECK_FAIL_MSG(ce.error != Callable::CallError::CALL_OK, "The force integration callback of a body failed.");
	}
	if (sync_callback.is_valid()) {
		const Variant *args[1] = { &state };
		Variant ret;
		Callable::CallError ce;
		sync_callback.callp(args, 1, ret, ce);
		CHECK_FAIL_MSG(ce.error != Callable::CallError::CALL_OK, "The state callback of a body failed.");
	}
}

// The count rises once per overlapping shape pair, so the area keeps acting until the last of the
// body's shapes has left it.
void ZunarBody2D::attach_area(ZunarArea2D *p_area) {
	for (AreaCMP &entry : areas) {
		if (entry.area == p_area) {
			entry.ref_count++;
			return;
		}
	}
	// After every area of equal or lower priority.
	const auto at = std::find_if(areas.begin(), areas.end(), [&](const AreaCMP &p_entry) { return p_entry.area->get_priority() > p_area->get_priority(); });
	areas.insert(at, AreaCMP{ p_area, 1 });
}

void ZunarBody2D::detach_area(ZunarArea2D *p_area) {
	for (auto it = areas.begin(); it != areas.end(); ++it) {
		if (it->area == p_area) {
			if (--it->ref_count < 1) {
				areas.erase(it);
			}
			// Returning at once matters, because the erase has invalidated the iterator. An area
			// that is not in the list is ignored.
			return;
		}
	}
}

void ZunarBody2D::_release_joints() {
	while (!joints.empty()) {
		ZunarJoint2D *joint = joints.back();
		// The joint leaves the list before it is told, so the loop shortens the list each round
		// and a call back into remove_joint finds nothing to erase.
		joints.pop_back();
		joint->body_removed(this);
	}
}

void ZunarBody2D::remove_joint(ZunarJoint2D *p_joint) {
	joints.erase(std::remove(joints.begin(), joints.end(), p_joint), joints.end());
}

// Null takes the body out of its space without entering another. Joints are released before the
// old space is left, so none keeps linking the body across two spaces.
void ZunarBody2D::set_space(ZunarSpace2D *p_space) {
	if (space == p_space) {
		return;
	}
	if (space) {
		_release_joints();
		space->remove_body(this);
	}
	space = p_space;
	if (space) {
		space->add_body(this);
		mark_moved();
	}
}

// Must run after each change of mode, mass, inertia or shapes. Zero inverses make a body that is
// not dynamic behave as infinitely heavy: impulses multiply by them and change nothing.
void ZunarBody2D::_update_inverse_mass() {
	if (!is_dynamic()) {
		inverse_mass = 0;
		inverse_inertia = 0;
		return;
	}
	inverse_mass = 1.0f / mass;
	// With a zero inverse inertia no torque or off-centre impulse can turn the body, though its
	// mass still counts.
	if (mode == PhysicsServer2D::BODY_MODE_RIGID_LINEAR) {
		inverse_inertia = 0;
		return;
	}
	real_t total_inertia = inertia;
	// A positive inertia was set by hand and wins; zero asks for one derived from the shapes.
	if (total_inertia <= 0) {
		// The mass spreads over the enabled shapes by the area of their bounds; each shape adds
		// its own moment and the moment of its share at its offset from the body's origin.
		real_t total_area = 0;
		int enabled = 0;
		for (const Shape &s : shapes) {
			if (!s.disabled) {
				total_area += s.aabb_cache.size.x * s.aabb_cache.size.y;
				enabled++;
			}
		}
		total_inertia = 0;
		for (const Shape &s : shapes) {
			if (s.disabled) {
				continue;
			}
			const real_t area = s.aabb_cache.size.x * s.aabb_cache.size.y;
			// Mass 3 over bounds of area 1 and 2 gives shares of 1 and 2. If all the bounds have
			// zero area the mass is split evenly; enabled is at least 1 here, since this very
			// shape was counted.
			const real_t share = total_area > 0 ? mass * area / total_area : mass / enabled;
			// This is the parallel axis rule: a share of 2 at offset (3, 4) adds 2 * 25 = 50 to
			// the shape's own moment.
			total_inertia += s.shape->get_moment_of_inertia(share, s.xform.get_scale()) + share * s.xform.get_origin().length_squared();
		}
	}
	// A body without enabled shapes ends with no inertia, and the zero inverse then keeps it from
	// being turned by torques.
	inverse_inertia = total_inertia > 0 ? 1.0f / total_inertia : 0;
}

// Entry indices may have moved: the space forgets this body's pairs and finds them again.
void ZunarBody2D::_shapes_changed() {
	_update_inverse_mass();
	_reregister_in_broad_phase();
}

void ZunarBody2D::set_mode(PhysicsServer2D::BodyMode p_mode) {
	CHECK_FAIL_MSG(p_mode < PhysicsServer2D::BODY_MODE_STATIC || p_mode > PhysicsServer2D::BODY_MODE_RIGID_LINEAR, "Unknown body mode.");
	// The mode is stored first because the inverse masses and set_active below depend on it.
	mode = p_mode;
	if (!is_dynamic()) {
		linear_velocity = Vector2();
		angular_velocity = 0;
		// A kinematic body heads for its target, so an old target would make it jump on the next
		// step.
		target_transform = transform;
	}
	_update_inverse_mass();
	set_active(mode != PhysicsServer2D::BODY_MODE_STATIC);
	mark_moved();
}

void ZunarBody2D::set_param(PhysicsServer2D::BodyParameter p_param, const Variant &p_value) {
	// The damping modes are integers and are handled before the value is read as a real number
	// below.
	if (p_param == PhysicsServer2D::BODY_PARAM_LINEAR_DAMP_MODE || p_param == PhysicsServer2D::BODY_PARAM_ANGULAR_DAMP_MODE) {
		const int m = p_value;
		CHECK_FAIL_MSG(m < 0 || m > 1, "Unknown damping mode.");
		(p_param == PhysicsServer2D::BODY_PARAM_LINEAR_DAMP_MODE ? linear_damp_mode : angular_damp_mode) = PhysicsServer2D::BodyDampMode(m);
		return;
	}
	if (p_param == PhysicsServer2D::BODY_PARAM_CENTER_OF_MASS) {
		FAIL_MSG("The centre of mass is the body's origin.");
	}
	const real_t v = p_value;
	CHECK_FAIL_MSG(!body_value_is_finite(v), "Body parameters must be finite.");
	switch (p_param) {
		case PhysicsServer2D::BODY_PARAM_BOUNCE:
			bounce = v;
			break;
		case PhysicsServer2D::BODY_PARAM_FRICTION:
			friction = v;
			break;
		case PhysicsServer2D::BODY_PARAM_MASS:
			CHECK_FAIL_MSG(v <= 0, "A body's mass must be positive.");
			mass = v;
			_update_inverse_mass();
			break;
		case PhysicsServer2D::BODY_PARAM_INERTIA:
			CHECK_FAIL_MSG(v < 0, "A body's inertia cannot be negative.");
			inertia = v;
			_update_inverse_mass();
			break;
		case PhysicsServer2D::BODY_PARAM_GRAVITY_SCALE:
			// This tests the old scale: a body without gravity may have fallen asleep in mid-air,
			// and it has to wake for the new scale to act.
			if (Math::is_zero_approx(gravity_scale)) {
				wake_up();
			}
			gravity_scale = v;
			break;
		case PhysicsServer2D::BODY_PARAM_LINEAR_DAMP:
			linear_damp = v;
			break;
		case PhysicsServer2D::BODY_PARAM_ANGULAR_DAMP:
			angular_damp = v;
			break;
		default:
			break;
	}
}

Variant ZunarBody2D::get_param(PhysicsServer2D::BodyParameter p_param) const {
	switch (p_param) {
		case PhysicsServer2D::BODY_PARAM_BOUNCE:
			return bounce;
		case PhysicsServer2D::BODY_PARAM_FRICTION:
			return friction;
		case PhysicsServer2D::BODY_PARAM_MASS:
			return mass;
		case PhysicsServer2D::BODY_PARAM_INERTIA:
			// This reports the inertia in effect: when the stored value is 0 and the shapes give
			// 50, the answer is 50. Without a positive inverse, the stored value is returned.
			return inverse_inertia > 0 ? 1.0f / inverse_inertia : inertia;
		case PhysicsServer2D::BODY_PARAM_CENTER_OF_MASS:
			return Vector2();
		case PhysicsServer2D::BODY_PARAM_GRAVITY_SCALE:
			return gravity_scale;
		case PhysicsServer2D::BODY_PARAM_LINEAR_DAMP_MODE:
			return int(linear_damp_mode);
		case PhysicsServer2D::BODY_PARAM_ANGULAR_DAMP_MODE:
			return int(angular_damp_mode);
		case PhysicsServer2D::BODY_PARAM_LINEAR_DAMP:
			return linear_damp;
		case PhysicsServer2D::BODY_PARAM_ANGULAR_DAMP:
			return angular_damp;
		default:
			return 0;
	}
}

void ZunarBody2D::set_state(PhysicsServer2D::BodyState p_state, const Variant &p_value) {
	switch (p_state) {
		case PhysicsServer2D::BODY_STATE_TRANSFORM: {
			const Transform2D t = p_value;
			CHECK_FAIL_MSG(!body_value_is_finite(t.columns[0]) || !body_value_is_finite(t.columns[1]) || !body_value_is_finite(t.columns[2]), "A body transform must be finite.");
			// A kinematic body only notes its goal. integrate_forces derives the velocity that
			// leads there and integrate_velocities makes the move, so contacts see a moving body
			// instead of a jump. Other bodies move at once and keep the target equal to the
			// transform.
			if (mode == PhysicsServer2D::BODY_MODE_KINEMATIC) {
				target_transform = t;
			} else {
				set_transform(t);
				target_transform = t;
			}
			wake_up();
			mark_moved();
		} break;
		case PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY: {
			const Vector2 v = p_value;
			CHECK_FAIL_MSG(!body_value_is_finite(v), "A body velocity must be finite.");
			linear_velocity = v;
			wake_up();
		} break;
		case PhysicsServer2D::BODY_STATE_ANGULAR_VELOCITY: {
			const real_t w = p_value;
			CHECK_FAIL_MSG(!body_value_is_finite(w), "A body velocity must be finite.");
			angular_velocity = w;
			wake_up();
		} break;
		case PhysicsServer2D::BODY_STATE_SLEEPING:
			// Only dynamic bodies can be put to sleep or woken this way. The velocities are
			// cleared so that a later waking does not resume the old motion.
			if (is_dynamic()) {
				const bool sleeping = p_value;
				if (sleeping) {
					linear_velocity = Vector2();
					angular_velocity = 0;
				}
				set_active(!sleeping);
			}
			break;
		case PhysicsServer2D::BODY_STATE_CAN_SLEEP:
			can_sleep = p_value;
			// sleep_test refuses sleep from now on, but a body already asleep has to be woken
			// here.
			if (is_dynamic() && !can_sleep) {
				set_active(true);
			}
			break;
	}
}

Variant ZunarBody2D::get_state(PhysicsServer2D::BodyState p_state) const {
	switch (p_state) {
		case PhysicsServer2D::BODY_STATE_TRANSFORM:
			return transform;
		case PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY:
			return linear_velocity;
		case PhysicsServer2D::BODY_STATE_ANGULAR_VELOCITY:
			return angular_velocity;
		case PhysicsServer2D::BODY_STATE_SLEEPING:
			// A kinematic body that has come to rest is inactive too, so it also reads as
			// sleeping.
			return !active;
		case PhysicsServer2D::BODY_STATE_CAN_SLEEP:
			return can_sleep;
	}
	return Variant();
}

// Every activation restarts the stillness clock, even on an active body, so it gets the full time
// before it may sleep. A static body stays inactive whatever is asked.
void ZunarBody2D::set_active(bool p_active) {
	if (p_active) {
		still_time = 0;
	}
	active = p_active && mode != PhysicsServer2D::BODY_MODE_STATIC;
}

// The list stays sorted and free of duplicates; has_exception relies on that order for its binary
// search.
void ZunarBody2D::add_exception(const RID &p_exception) {
	const auto at = std::lower_bound(collision_exceptions.begin(), collision_exceptions.end(), p_exception);
	if (at == collision_exceptions.end() || *at != p_exception) {
		collision_exceptions.insert(at, p_exception);
	}
}

void ZunarBody2D::remove_exception(const RID &p_exception) {
	const auto at = std::lower_bound(collision_exceptions.begin(), collision_exceptions.end(), p_exception);
	if (at != collision_exceptions.end() && *at == p_exception) {
		collision_exceptions.erase(at);
	}
}

bool ZunarBody2D::has_exception(const RID &p_exception) const {
	return std::binary_search(collision_exceptions.begin(), collision_exceptions.end(), p_exception);
}

// The position is the lever arm from the body's origin. An impulse of (0, 2) at (3, 0) has a cross
// product of 6, so an inverse inertia of 0.5 adds 3 to the angular velocity.
void ZunarBody2D::apply_impulse(const Vector2 &p_impulse, const Vector2 &p_position) {
	CHECK_FAIL_MSG(!body_value_is_finite(p_impulse) || !body_value_is_finite(p_position), "An impulse must be finite.");
	linear_velocity += p_impulse * inverse_mass;
	angular_velocity += inverse_inertia * p_position.cross(p_impulse);
}

void ZunarBody2D::apply_torque_impulse(real_t p_torque) {
	CHECK_FAIL_MSG(!body_value_is_finite(p_torque), "An impulse must be finite.");
	angular_velocity += inverse_inertia * p_torque;
}

// Bias velocities shift the body in integrate_velocities but never enter its real velocity, so
// pushing overlapping shapes apart adds no lasting motion. The turn is limited per call: a delta
// of 0.8 with a limit of 0.5 adds 0.5, and a limit of 0 means no turn at all.
void ZunarBody2D::apply_bias_impulse(const Vector2 &p_impulse, const Vector2 &p_position, real_t p_max_delta) {
	biased_linear_velocity += p_impulse * inverse_mass;
	if (p_max_delta != 0) {
		const real_t delta = inverse_inertia * p_position.cross(p_impulse);
		biased_angular_velocity += CLAMP(delta, -p_max_delta, p_max_delta);
	}
}

// Forces add up until the next integrate_forces, which uses and then clears them. Those of
// add_constant_force stay and act in every step.
void ZunarBody2D::apply_force(const Vector2 &p_force, const Vector2 &p_position) {
	CHECK_FAIL_MSG(!body_value_is_finite(p_force) || !body_value_is_finite(p_position), "A force must be finite.");
	applied_force += p_force;
	applied_torque += p_position.cross(p_force);
}

void ZunarBody2D::add_constant_force(const Vector2 &p_force, const Vector2 &p_position) {
	CHECK_FAIL_MSG(!body_value_is_finite(p_force) || !body_value_is_finite(p_position), "A force must be finite.");
	constant_force += p_force;
	constant_torque += p_position.cross(p_force);
}

// Gravity and damping from the areas the body is inside, by falling priority, then from the
// space's default area for whatever no area settled; then the body's own damping.
void ZunarBody2D::_gather_area_effects() {
	total_gravity = Vector2();
	total_linear_damp = 0;
	total_angular_damp = 0;
	bool gravity_done = false;
	bool linear_done = false;
	bool angular_done = false;
	// One rule serves gravity and both dampings. The COMBINE modes add to the total and the
	// REPLACE modes overwrite it, discarding what higher priorities gave; COMBINE_REPLACE and
	// REPLACE also close the quantity to everything that follows.
	const auto apply = [](PhysicsServer2D::AreaSpaceOverrideMode p_mode, const auto &p_value, auto &r_total, bool &r_done) {
		switch (p_mode) {
			case PhysicsServer2D::AREA_SPACE_OVERRIDE_COMBINE:
				r_total += p_value;
				break;
			case PhysicsServer2D::AREA_SPACE_OVERRIDE_COMBINE_REPLACE:
				r_total += p_value;
				r_done = true;
				break;
			case PhysicsServer2D::AREA_SPACE_OVERRIDE_REPLACE:
				r_total = p_value;
				r_done = true;
				break;
			case PhysicsServer2D::AREA_SPACE_OVERRIDE_REPLACE_COMBINE:
				r_total = p_value;
				break;
			default:
				break;
		}
	};
	const Vector2 origin = transform.get_origin();
	// Priorities may have changed since the areas were attached; equal ones keep their order.
	std::stable_sort(areas.begin(), areas.end(), [](const AreaCMP &p_a, const AreaCMP &p_b) { return p_a.area->get_priority() < p_b.area->get_priority(); });
	// The list rises in priority, so it is walked backwards. Gravity (0, 10) combined at priority
	// 5, then (0, 3) with REPLACE at priority 1, ends as (0, 3), and the default area adds no
	// gravity.
	for (auto it = areas.rbegin(); it != areas.rend() && !(gravity_done && linear_done && angular_done); ++it) {
		const ZunarArea2D *area = it->area;
		if (!gravity_done && area->get_gravity_override_mode() != PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED) {
			apply(area->get_gravity_override_mode(), area->compute_gravity_at(origin), total_gravity, gravity_done);
		}
		if (!linear_done) {
			apply(area->get_linear_damp_override_mode(), area->get_linear_damp(), total_linear_damp, linear_done);
		}
		if (!angular_done) {
			apply(area->get_angular_damp_override_mode(), area->get_angular_damp(), total_angular_damp, angular_done);
		}
	}
	// The default area's own override modes are not looked at; it simply adds. A damping of 0.5
	// set by REPLACE_COMBINE becomes 0.6 with a default of 0.1.
	const ZunarArea2D *default_area = space->get_default_area();
	if (default_area) {
		if (!gravity_done) {
			total_gravity += default_area->compute_gravity_at(origin);
		}
		if (!linear_done) {
			total_linear_damp += default_area->get_linear_damp();
		}
		if (!angular_done) {
			total_angular_damp += default_area->get_angular_damp();
		}
	}
	// With 0.1 gathered and 0.3 of its own, the body ends at 0.4 when combining and at 0.3 when
	// replacing.
	if (linear_damp_mode == PhysicsServer2D::BODY_DAMP_MODE_COMBINE) {
		total_linear_damp += linear_damp;
	} else if (linear_damp_mode == PhysicsServer2D::BODY_DAMP_MODE_REPLACE) {
		total_linear_damp = linear_damp;
	}
	if (angular_damp_mode == PhysicsServer2D::BODY_DAMP_MODE_COMBINE) {
		total_angular_damp += angular_damp;
	} else if (angular_damp_mode == PhysicsServer2D::BODY_DAMP_MODE_REPLACE) {
		total_angular_damp = angular_damp;
	}
	// Scaling comes last, so it covers the gravity of every area, and a negative scale turns it
	// round.
	total_gravity *= gravity_scale;
}

// The first half of a step: it settles the velocities that integrate_velocities later turns into
// motion. p_step must not be zero, as the kinematic branch divides by it.
void ZunarBody2D::integrate_forces(real_t p_step) {
	if (mode == PhysicsServer2D::BODY_MODE_STATIC) {
		return;
	}
	CHECK_NULL(get_space());
	prev_linear_velocity = linear_velocity;
	prev_angular_velocity = angular_velocity;
	if (mode == PhysicsServer2D::BODY_MODE_KINEMATIC) {
		const Vector2 motion = target_transform.get_origin() - transform.get_origin();
		linear_velocity = motion / p_step;
		const double turn = double(target_transform.get_rotation()) - double(transform.get_rotation());
		// The remainder picks the shorter way round: from 170 to -170 degrees the difference is
		// -340, which becomes a turn of +20.
		angular_velocity = real_t(std::remainder(turn, Math::TAU) / p_step);
	} else if (!omit_force_integration) {
		_gather_area_effects();
		// Gravity is an acceleration, so it is multiplied by the mass here and the inverse mass
		// below cancels it: heavy and light bodies fall alike.
		const Vector2 force = total_gravity * mass + applied_force + constant_force;
		const real_t torque = applied_torque + constant_torque;
		// The floor at zero keeps strong damping from reversing the motion: a damping of 100 with
		// a step of 0.02 would give a factor of -1.
		const real_t linear_factor = MAX(real_t(0), 1 - p_step * total_linear_damp);
		const real_t angular_factor = MAX(real_t(0), 1 - p_step * total_angular_damp);
		linear_velocity = linear_velocity * linear_factor + force * inverse_mass * p_step;
		angular_velocity = angular_velocity * angular_factor + torque * inverse_inertia * p_step;
	}
	// A body with continuous collision detection sweeps its bounds along this step's motion.
	if (mode != PhysicsServer2D::BODY_MODE_KINEMATIC && ccd_mode != PhysicsServer2D::CCD_MODE_DISABLED) {
		// This needs the velocity just computed, so that the swept bounds cover the path about to
		// be travelled.
		update_shape_bounds_swept(linear_velocity * p_step);
	}
	// What was gathered for this step has been used. Bias velocities and contacts start empty for
	// the solving that follows, and forces applied from now on count for the next step.
	applied_force = Vector2();
	applied_torque = 0;
	biased_linear_velocity = Vector2();
	biased_angular_velocity = 0;
	contact_count = 0;
}

void ZunarBody2D::integrate_velocities(real_t p_step) {
	if (mode == PhysicsServer2D::BODY_MODE_STATIC) {
		return;
	}
	CHECK_NULL(get_space());
	if (has_query_callbacks()) {
		// The body is queued before the kinematic return below, so kinematic bodies have their
		// callbacks run too.
		space->add_state_query_body(this);
	}
	if (mode == PhysicsServer2D::BODY_MODE_KINEMATIC) {
		// The target is taken over exactly instead of integrating the velocity, so rounding cannot
		// make the body drift from it.
		set_transform(target_transform);
		// Both are exactly zero when the target equals the transform, so a kinematic body goes
		// inactive after one step without a new target.
		if (linear_velocity == Vector2() && angular_velocity == 0) {
			active = false;
		}
		return;
	}
	// The bias joins only the motion of this step; the stored velocities stay as the solver left
	// them.
	const real_t w = angular_velocity + biased_angular_velocity;
	const Vector2 v = linear_velocity + biased_linear_velocity;
	const real_t angle = transform.get_rotation() + w * p_step;
	const Vector2 position = transform.get_origin() + v * p_step;
	set_transform(Transform2D(angle, position));
	target_transform = transform;
}

// This only answers whether the body may sleep and does not put it to sleep. Bodies that are not
// dynamic agree at once, so they hold nobody awake.
bool ZunarBody2D::sleep_test(real_t p_step) {
	if (!is_dynamic()) {
		return true;
	}
	if (!can_sleep) {
		return false;
	}
	CHECK_NULL_V(get_space(), true);
	const real_t lin = space->get_body_linear_velocity_sleep_threshold();
	// Both speeds must be under their thresholds; the linear one is compared squared, which saves
	// a square root. With a time to sleep of 0.5 and steps of 0.25, the third still step is the
	// first to pass, since the limit must be exceeded.
	if (std::abs(angular_velocity) < space->get_body_angular_velocity_sleep_threshold() && linear_velocity.length_squared() < lin * lin) {
		still_time += p_step;
		return still_time > space->get_body_time_to_sleep();
	}
	// A single step of faster motion discards the stillness gathered so far.
	still_time = 0;
	return false;
}
