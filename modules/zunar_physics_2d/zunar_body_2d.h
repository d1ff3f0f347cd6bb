// ZunarBody2D: a static, kinematic or rigid body of the built-in 2D physics engine: its mass
// properties, velocities, forces, damping and sleep state, with the semi-implicit step that the
// space runs on it (forces into velocities, then velocities into the transform).
#pragma once

#include "modules/zunar_physics_2d/zunar_collision_object_2d.h"
#include "servers/physics_2d/physics_server_2d.h"

class ZunarBody2D : public ZunarCollisionObject2D {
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

	bool active = true;
	bool can_sleep = true;
	bool omit_force_integration = false;
	real_t still_time = 0;

	void _update_inverse_mass();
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

	~ZunarBody2D() override;
};
