// ZunarBody2D: a static, kinematic or rigid body of the built-in 2D physics engine: its mass
// properties, velocities, forces, damping and sleep state, with the semi-implicit step that the
// space runs on it (forces into velocities, then velocities into the transform).
#pragma once

#include "core/variant/callable.h"
#include "core/variant/variant.h"
#include "modules/zunar_physics_2d/zunar_collision_object_2d.h"
#include "servers/physics_2d/physics_server_2d.h"

#include <vector>

class ZunarArea2D;
class ZunarJoint2D;
class ZunarPhysicsDirectBodyState2D;

class ZunarBody2D : public ZunarCollisionObject2D {
public:
	// One contact as the body reports it to its scripts (positions in world space).
	struct Contact {
		Vector2 local_position;
		Vector2 local_normal;
		Vector2 local_velocity_at_position;
		real_t depth = 0;
		int local_shape = 0;
		Vector2 collider_position;
		int collider_shape = 0;
		ObjectID collider_instance_id;
		RID collider;
		Vector2 collider_velocity_at_position;
		Vector2 impulse;
	};

	// An area acting on the body, with the number of shape pairs that put it there.
	struct AreaCMP {
		ZunarArea2D *area = nullptr;
		int ref_count = 0;
	};

private:
	PhysicsServer2D::BodyMode mode = PhysicsServer2D::BODY_MODE_RIGID;

	real_t bounce = 0;
	real_t friction = 1;
	real_t mass = 1;
	real_t inertia = 0; // 0: computed from the shapes
	real_t inverse_mass = 1;
	real_t inverse_inertia = 0;
	real_t gravity_scale = 1;
	PhysicsServer2D::BodyDampMode linear_damp_mode = PhysicsServer2D::BODY_DAMP_MODE_COMBINE;
	PhysicsServer2D::BodyDampMode angular_damp_mode = PhysicsServer2D::BODY_DAMP_MODE_COMBINE;
	real_t linear_damp = 0;
	real_t angular_damp = 0;

	Vector2 linear_velocity;
	real_t angular_velocity = 0;
	Vector2 prev_linear_velocity;
	real_t prev_angular_velocity = 0;
	Vector2 biased_linear_velocity;
	real_t biased_angular_velocity = 0;
	Vector2 applied_force;
	real_t applied_torque = 0;
	Vector2 constant_force;
	real_t constant_torque = 0;
	Transform2D target_transform; // kinematic bodies move here in the next step

	PhysicsServer2D::CCDMode ccd_mode = PhysicsServer2D::CCD_MODE_DISABLED;
	// Bodies this body never collides with, sorted by the RID's value, without duplicates.
	std::vector<RID> collision_exceptions;

	bool active = true;
	bool can_sleep = true;
	bool omit_force_integration = false;
	real_t still_time = 0;

	std::vector<Contact> contacts; // sized by set_max_contacts_reported
	int contact_count = 0;
	Callable state_sync_callback;
	Callable force_integration_callback;
	Variant force_integration_userdata;
	ZunarPhysicsDirectBodyState2D *direct_state = nullptr;
	std::vector<ZunarJoint2D *> joints;
	// The areas with a gravity or damping override that the body overlaps, by rising priority.
	std::vector<AreaCMP> areas;

	// The body's joints let go of it (it was freed or left its space).
	void _release_joints();
	Vector2 total_gravity;
	real_t total_linear_damp = 0;
	real_t total_angular_damp = 0;

	void _update_inverse_mass();
	void _gather_area_effects();
	void _shapes_changed() override;

public:
	void set_space(ZunarSpace2D *p_space) override;

	void set_mode(PhysicsServer2D::BodyMode p_mode);
	PhysicsServer2D::BodyMode get_mode() const { return mode; }
	bool is_dynamic() const { return mode == PhysicsServer2D::BODY_MODE_RIGID || mode == PhysicsServer2D::BODY_MODE_RIGID_LINEAR; }

	// Non-finite or out-of-range values are reported and ignored.
	void set_param(PhysicsServer2D::BodyParameter p_param, const Variant &p_value);
	Variant get_param(PhysicsServer2D::BodyParameter p_param) const;
	void set_state(PhysicsServer2D::BodyState p_state, const Variant &p_value);
	Variant get_state(PhysicsServer2D::BodyState p_state) const;

	real_t get_bounce() const { return bounce; }
	real_t get_friction() const { return friction; }
	real_t get_inv_mass() const { return inverse_mass; }
	real_t get_inv_inertia() const { return inverse_inertia; }
	bool is_omitting_force_integration() const { return omit_force_integration; }
	void set_omit_force_integration(bool p_omit) { omit_force_integration = p_omit; }

	void set_continuous_collision_detection_mode(PhysicsServer2D::CCDMode p_mode) { ccd_mode = p_mode; }
	PhysicsServer2D::CCDMode get_continuous_collision_detection_mode() const { return ccd_mode; }
	const Transform2D &get_target_transform() const { return target_transform; }

	void add_exception(const RID &p_exception);
	void remove_exception(const RID &p_exception);
	bool has_exception(const RID &p_exception) const;
	const std::vector<RID> &get_exceptions() const { return collision_exceptions; }
	// Whether either body lists the other among its exceptions.
	bool is_excepted_with(const ZunarBody2D *p_other) const { return has_exception(p_other->get_self()) || p_other->has_exception(get_self()); }

	const Vector2 &get_linear_velocity() const { return linear_velocity; }
	real_t get_angular_velocity() const { return angular_velocity; }
	void set_linear_velocity(const Vector2 &p_velocity) { linear_velocity = p_velocity; }
	const Vector2 &get_prev_linear_velocity() const { return prev_linear_velocity; }
	real_t get_prev_angular_velocity() const { return prev_angular_velocity; }
	const Vector2 &get_biased_linear_velocity() const { return biased_linear_velocity; }
	real_t get_biased_angular_velocity() const { return biased_angular_velocity; }

	// Impulses at an arm from the centre of mass; the bias form feeds only the position fix.
	void apply_impulse(const Vector2 &p_impulse, const Vector2 &p_position = Vector2());
	void apply_torque_impulse(real_t p_torque);
	// The angular change is capped to p_max_delta in both senses when p_max_delta is not 0.
	void apply_bias_impulse(const Vector2 &p_impulse, const Vector2 &p_position, real_t p_max_delta);
	void apply_bias_linear(const Vector2 &p_delta) { biased_linear_velocity += p_delta; }
	void apply_force(const Vector2 &p_force, const Vector2 &p_position = Vector2());
	void apply_torque(real_t p_torque) { applied_torque += p_torque; }
	void add_constant_force(const Vector2 &p_force, const Vector2 &p_position = Vector2());
	void add_constant_torque(real_t p_torque) { constant_torque += p_torque; }
	void set_constant_force(const Vector2 &p_force) { constant_force = p_force; }
	const Vector2 &get_constant_force() const { return constant_force; }
	void set_constant_torque(real_t p_torque) { constant_torque = p_torque; }
	real_t get_constant_torque() const { return constant_torque; }

	bool is_active() const { return active; }
	void set_active(bool p_active);
	void wake_up() { set_active(true); }

	void integrate_forces(real_t p_step);
	void integrate_velocities(real_t p_step);
	// True when the body has stayed below the space's sleep thresholds for its time to sleep.
	bool sleep_test(real_t p_step);

	const Vector2 &get_total_gravity() const { return total_gravity; }
	real_t get_total_linear_damp() const { return total_linear_damp; }
	real_t get_total_angular_damp() const { return total_angular_damp; }
	void set_angular_velocity(real_t p_velocity) { angular_velocity = p_velocity; }

	// Contact reporting: a negative count is refused; a full buffer keeps the deepest contacts.
	void set_max_contacts_reported(int p_size);
	int get_max_contacts_reported() const { return int(contacts.size()); }
	bool can_report_contacts() const { return !contacts.empty(); }
	void record_contact(const Contact &p_contact);
	int get_contact_count() const { return contact_count; }
	const Contact &get_contact(int p_index) const { return contacts[p_index]; }

	void set_state_sync_callback(const Callable &p_callable) { state_sync_callback = p_callable; }
	void set_force_integration_callback(const Callable &p_callable, const Variant &p_userdata);
	bool has_query_callbacks() const { return state_sync_callback.is_valid() || force_integration_callback.is_valid(); }
	// Runs the force integration callback, then the state callback, with the direct state.
	void call_queries();
	ZunarPhysicsDirectBodyState2D *get_direct_state();

	// Called by the area pairs: one attach per overlapping shape pair, one detach when it ends.
	void attach_area(ZunarArea2D *p_area);
	void detach_area(ZunarArea2D *p_area);
	const std::vector<AreaCMP> &get_areas() const { return areas; }

	void add_joint(ZunarJoint2D *p_joint) { joints.push_back(p_joint); }
	void remove_joint(ZunarJoint2D *p_joint);
	const std::vector<ZunarJoint2D *> &get_joints() const { return joints; }

	~ZunarBody2D() override;
};
