// The joints of the built-in 2D physics engine: a pin holding an anchor of one body to an anchor
// of another (or to a world point), a groove letting one body's anchor slide along a segment of
// another, and a damped spring between two anchors. Each is solved with the contact pairs of its
// island; pin and groove warm-start from the impulses of the last step.
#pragma once

#include "core/math/transform_2d.h"
#include "core/templates/rid.h"
#include "servers/physics_2d/physics_server_2d.h"

class ZunarBody2D;

class ZunarJoint2D {
	RID self;
	real_t bias = 0;
	real_t max_bias = 3.40282e+38f;
	real_t max_force = 3.40282e+38f;
	bool disabled_collisions_between_bodies = true;

protected:
	ZunarBody2D *A = nullptr;
	ZunarBody2D *B = nullptr;
	bool dynamic_A = false;
	bool dynamic_B = false;

	// Registers the joint with its bodies (B may be null).
	void _attach(ZunarBody2D *p_A, ZunarBody2D *p_B);
	// The bias coefficient: the joint's own, else the space's default.
	real_t _bias_coefficient() const;
	// Applies an impulse at an arm to each body that the joint moves: -p_impulse to A, +p_impulse to B.
	void _apply(const Vector2 &p_impulse, const Vector2 &p_arm_A, const Vector2 &p_arm_B);
	// The velocity of B's anchor relative to A's.
	Vector2 _relative_velocity(const Vector2 &p_arm_A, const Vector2 &p_arm_B) const;

public:
	void set_self(const RID &p_self) { self = p_self; }
	const RID &get_self() const { return self; }
	void set_param(PhysicsServer2D::JointParam p_param, real_t p_value);
	real_t get_param(PhysicsServer2D::JointParam p_param) const;
	void set_disabled_collisions_between_bodies(bool p_disabled) { disabled_collisions_between_bodies = p_disabled; }
	bool is_disabled_collisions_between_bodies() const { return disabled_collisions_between_bodies; }
	void copy_settings_from(const ZunarJoint2D *p_other);

	ZunarBody2D *get_body_A() const { return A; }
	ZunarBody2D *get_body_B() const { return B; }
	// A body of the joint was freed or left its space: the joint lets go of both and acts no more.
	void body_removed(ZunarBody2D *p_body);

	virtual PhysicsServer2D::JointType get_type() const { return PhysicsServer2D::JOINT_TYPE_MAX; }
	// False when the joint needs no solving this step.
	virtual bool setup(real_t) { return false; }
	virtual bool pre_solve(real_t) { return false; }
	virtual void solve(real_t) {}
	virtual ~ZunarJoint2D();
};

class ZunarPinJoint2D final : public ZunarJoint2D {
	Vector2 anchor_A, anchor_B; // local (anchor_B is a world point without B)
	Vector2 r_A, r_B;
	Transform2D effective_mass; // the inverse of the 2x2 mass matrix (zero origin)
	Vector2 position_bias;
	Vector2 accumulated_impulse;
	real_t softness = 0;
	real_t initial_angle = 0;
	real_t angular_limit_lower = 0;
	real_t angular_limit_upper = 0;
	real_t motor_target_velocity = 0;
	bool angular_limit_enabled = false;
	bool motor_enabled = false;
	real_t angular_mass = 0;
	real_t angular_bias_velocity = 0;
	real_t angular_impulse = 0;
	real_t max_angular_impulse = 0;
	bool at_angular_limit = false;

public:
	void set_pin_param(PhysicsServer2D::PinJointParam p_param, real_t p_value);
	real_t get_pin_param(PhysicsServer2D::PinJointParam p_param) const;
	void set_flag(PhysicsServer2D::PinJointFlag p_flag, bool p_enabled);
	bool get_flag(PhysicsServer2D::PinJointFlag p_flag) const;

	PhysicsServer2D::JointType get_type() const override { return PhysicsServer2D::JOINT_TYPE_PIN; }
	bool setup(real_t p_step) override;
	bool pre_solve(real_t p_step) override;
	void solve(real_t p_step) override;
	ZunarPinJoint2D(const Vector2 &p_pos, ZunarBody2D *p_A, ZunarBody2D *p_B);
};

class ZunarGrooveJoint2D final : public ZunarJoint2D {
	Vector2 groove_A1, groove_A2, anchor_B; // local to A, A, B
	Vector2 r_A, r_B;
	Vector2 groove_normal;
	Vector2 k1, k2;
	Vector2 position_bias;
	Vector2 accumulated_impulse;
	real_t max_impulse = 0;
	int clamp_side = 0;

public:
	PhysicsServer2D::JointType get_type() const override { return PhysicsServer2D::JOINT_TYPE_GROOVE; }
	bool setup(real_t p_step) override;
	bool pre_solve(real_t p_step) override;
	void solve(real_t p_step) override;
	ZunarGrooveJoint2D(const Vector2 &p_a_groove1, const Vector2 &p_a_groove2, const Vector2 &p_b_anchor, ZunarBody2D *p_A, ZunarBody2D *p_B);
};

class ZunarDampedSpringJoint2D final : public ZunarJoint2D {
	Vector2 anchor_A, anchor_B;
	Vector2 r_A, r_B;
	Vector2 direction;
	Vector2 spring_impulse;
	real_t rest_length = 0;
	real_t stiffness = 20;
	real_t damping = 1.5f;
	real_t normal_mass = 0;
	real_t target_velocity = 0;
	real_t velocity_coefficient = 0;

public:
	void set_spring_param(PhysicsServer2D::DampedSpringParam p_param, real_t p_value);
	real_t get_spring_param(PhysicsServer2D::DampedSpringParam p_param) const;

	PhysicsServer2D::JointType get_type() const override { return PhysicsServer2D::JOINT_TYPE_DAMPED_SPRING; }
	bool setup(real_t p_step) override;
	bool pre_solve(real_t p_step) override;
	void solve(real_t p_step) override;
	ZunarDampedSpringJoint2D(const Vector2 &p_anchor_a, const Vector2 &p_anchor_b, ZunarBody2D *p_A, ZunarBody2D *p_B);
};
