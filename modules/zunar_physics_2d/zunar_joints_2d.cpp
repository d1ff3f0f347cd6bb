// The joints: registration with their bodies, parameters, and the setup, warm start and
// iteration of each kind.

#include "modules/zunar_physics_2d/zunar_joints_2d.h"

#include "core/errors/error_macros.h"
#include "core/math/math_funcs.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include <cmath>

// ---- Base.

ZunarJoint2D::~ZunarJoint2D() {
	// The bodies keep this pointer from add_joint, so the joint takes itself off both lists first;
	// otherwise they would hold a dangling pointer. After body_removed both fields are null and
	// nothing is left to undo.
	if (A) {
		A->remove_joint(this);
	}
	if (B) {
		B->remove_joint(this);
	}
}

// Runs last in each constructor, once the anchors are stored. p_A is used without a test, so a
// joint needs a first body.
void ZunarJoint2D::_attach(ZunarBody2D *p_A, ZunarBody2D *p_B) {
	A = p_A;
	B = p_B;
	A->add_joint(this);
	if (B) {
		B->add_joint(this);
	}
}

// Unregisters from the other body only: p_body's own list is left to the caller. Clearing A then
// makes the setup of each kind return false, so no later step touches either body.
void ZunarJoint2D::body_removed(ZunarBody2D *p_body) {
	if (A && A != p_body) {
		A->remove_joint(this);
	}
	if (B && B != p_body) {
		B->remove_joint(this);
	}
	A = nullptr;
	B = nullptr;
}

// A bias of 0 means "not set", so it cannot be chosen as a value. The space is read without a
// test, which is why the setups that call this check it first.
real_t ZunarJoint2D::_bias_coefficient() const {
	return bias != 0 ? bias : A->get_space()->get_constraint_bias();
}

void ZunarJoint2D::_apply(const Vector2 &p_impulse, const Vector2 &p_arm_A, const Vector2 &p_arm_B) {
	// The flags date from the last setup, so setup must run before pre_solve and solve. A body
	// that is not dynamic takes no impulse, even though its partner still gets its share.
	if (dynamic_A) {
		A->apply_impulse(-p_impulse, p_arm_A);
	}
	if (B && dynamic_B) {
		B->apply_impulse(p_impulse, p_arm_B);
	}
}

Vector2 ZunarJoint2D::_relative_velocity(const Vector2 &p_arm_A, const Vector2 &p_arm_B) const {
	const auto velocity_at = [](const ZunarBody2D *p_body, const Vector2 &p_arm) {
		// A spin w moves the tip of arm (x, y) at (-w * y, w * x): w = 2 on arm (3, 0) adds (0,
		// 6).
		return p_body->get_linear_velocity() + Vector2(-p_body->get_angular_velocity() * p_arm.y, p_body->get_angular_velocity() * p_arm.x);
	};
	// Without B the anchor is a world point, which is at rest.
	const Vector2 vb = B ? velocity_at(B, p_arm_B) : Vector2();
	return vb - velocity_at(A, p_arm_A);
}

void ZunarJoint2D::set_param(PhysicsServer2D::JointParam p_param, real_t p_value) {
	// A NaN or infinity stored here would spread through the impulses into the bodies' velocities,
	// so the old value stays instead.
	CHECK_FAIL_MSG(!std::isfinite(p_value), "Joint parameters must be finite.");
	switch (p_param) {
		case PhysicsServer2D::JOINT_PARAM_BIAS:
			bias = p_value;
			break;
		case PhysicsServer2D::JOINT_PARAM_MAX_BIAS:
			max_bias = p_value;
			break;
		case PhysicsServer2D::JOINT_PARAM_MAX_FORCE:
			max_force = p_value;
			break;
	}
}

real_t ZunarJoint2D::get_param(PhysicsServer2D::JointParam p_param) const {
	switch (p_param) {
		case PhysicsServer2D::JOINT_PARAM_BIAS:
			return bias;
		case PhysicsServer2D::JOINT_PARAM_MAX_BIAS:
			return max_bias;
		case PhysicsServer2D::JOINT_PARAM_MAX_FORCE:
			return max_force;
	}
	return 0;
}

// Takes over the identity and the settings common to all kinds. The bodies, the anchors and the
// parameters of a particular kind are not copied.
void ZunarJoint2D::copy_settings_from(const ZunarJoint2D *p_other) {
	self = p_other->self;
	max_force = p_other->max_force;
	bias = p_other->bias;
	max_bias = p_other->max_bias;
	disabled_collisions_between_bodies = p_other->disabled_collisions_between_bodies;
}

// ---- Pin.

ZunarPinJoint2D::ZunarPinJoint2D(const Vector2 &p_pos, ZunarBody2D *p_A, ZunarBody2D *p_B) {
	// Both anchors come from the same world point, so the joint starts without a position error.
	// Stored in local coordinates, they follow their bodies.
	anchor_A = p_A->get_inv_transform().xform(p_pos);
	anchor_B = p_B ? p_B->get_inv_transform().xform(p_pos) : p_pos;
	if (p_B) {
		// The direction from A's origin to B's at creation becomes the zero angle for the limits.
		const Vector2 d = p_B->get_transform().get_origin() - p_A->get_transform().get_origin();
		initial_angle = std::atan2(d.y, d.x);
	}
	_attach(p_A, p_B);
}

void ZunarPinJoint2D::set_pin_param(PhysicsServer2D::PinJointParam p_param, real_t p_value) {
	CHECK_FAIL_MSG(!std::isfinite(p_value), "Joint parameters must be finite.");
	switch (p_param) {
		case PhysicsServer2D::PIN_JOINT_SOFTNESS:
			// Softness is added to the diagonal of the mass matrix in setup; a negative value
			// could make that matrix singular.
			CHECK_FAIL_MSG(p_value < 0, "A pin's softness cannot be negative.");
			softness = p_value;
			break;
		case PhysicsServer2D::PIN_JOINT_LIMIT_UPPER:
			angular_limit_upper = p_value;
			break;
		case PhysicsServer2D::PIN_JOINT_LIMIT_LOWER:
			angular_limit_lower = p_value;
			break;
		case PhysicsServer2D::PIN_JOINT_MOTOR_TARGET_VELOCITY:
			motor_target_velocity = p_value;
			break;
	}
}

real_t ZunarPinJoint2D::get_pin_param(PhysicsServer2D::PinJointParam p_param) const {
	switch (p_param) {
		case PhysicsServer2D::PIN_JOINT_SOFTNESS:
			return softness;
		case PhysicsServer2D::PIN_JOINT_LIMIT_UPPER:
			return angular_limit_upper;
		case PhysicsServer2D::PIN_JOINT_LIMIT_LOWER:
			return angular_limit_lower;
		case PhysicsServer2D::PIN_JOINT_MOTOR_TARGET_VELOCITY:
			return motor_target_velocity;
	}
	return 0;
}

void ZunarPinJoint2D::set_flag(PhysicsServer2D::PinJointFlag p_flag, bool p_enabled) {
	if (p_flag == PhysicsServer2D::PIN_JOINT_FLAG_ANGULAR_LIMIT_ENABLED) {
		angular_limit_enabled = p_enabled;
	} else if (p_flag == PhysicsServer2D::PIN_JOINT_FLAG_MOTOR_ENABLED) {
		motor_enabled = p_enabled;
	}
}

bool ZunarPinJoint2D::get_flag(PhysicsServer2D::PinJointFlag p_flag) const {
	if (p_flag == PhysicsServer2D::PIN_JOINT_FLAG_ANGULAR_LIMIT_ENABLED) {
		return angular_limit_enabled;
	}
	if (p_flag == PhysicsServer2D::PIN_JOINT_FLAG_MOTOR_ENABLED) {
		return motor_enabled;
	}
	return false;
}

// Reads the bodies and writes only the joint's own fields; impulses wait for pre_solve. Returns
// false when the joint was released, neither body is dynamic or A has no space.
bool ZunarPinJoint2D::setup(real_t p_step) {
	if (!A) {
		return false;
	}
	dynamic_A = A->is_dynamic();
	dynamic_B = B && B->is_dynamic();
	if (!dynamic_A && !dynamic_B) {
		return false;
	}
	CHECK_NULL_V(A->get_space(), false);
	const real_t c = _bias_coefficient();
	// basis_xform leaves out the translation, giving the arm from the body's origin to the anchor
	// along world axes.
	r_A = A->get_transform().basis_xform(anchor_A);
	r_B = B ? B->get_transform().basis_xform(anchor_B) : anchor_B;
	const real_t m = A->get_inv_mass() + (B ? B->get_inv_mass() : 0);
	// K maps an impulse at the anchors to the change in their relative velocity. With A alone,
	// inverse mass 1, inverse inertia 1 and arm (0, 2), K is diagonal with 5 and 1: an impulse (1,
	// 0) also turns the body and so changes the anchor's velocity by 5.
	Transform2D K(m + A->get_inv_inertia() * r_A.y * r_A.y, -A->get_inv_inertia() * r_A.x * r_A.y,
			-A->get_inv_inertia() * r_A.x * r_A.y, m + A->get_inv_inertia() * r_A.x * r_A.x, 0, 0);
	if (B) {
		K.columns[0] += Vector2(B->get_inv_inertia() * r_B.y * r_B.y, -B->get_inv_inertia() * r_B.x * r_B.y);
		K.columns[1] += Vector2(-B->get_inv_inertia() * r_B.x * r_B.y, B->get_inv_inertia() * r_B.x * r_B.x);
	}
	// Belongs with the softness term in solve: both are needed for the pin to yield in proportion
	// to the impulse it carries.
	K.columns[0].x += softness;
	K.columns[1].y += softness;
	effective_mass = K.affine_inverse();
	const Vector2 g_a = r_A + A->get_transform().get_origin();
	const Vector2 g_b = B ? r_B + B->get_transform().get_origin() : r_B;
	// The velocity that closes part of the gap within this step. A gap of (3, 0) with c = 0.2 and
	// a step of 1/60 gives (-36, 0).
	position_bias = (g_b - g_a) * -c * real_t(1.0 / double(p_step));
	max_angular_impulse = get_param(PhysicsServer2D::JOINT_PARAM_MAX_FORCE) * p_step;
	return true;
}

bool ZunarPinJoint2D::pre_solve(real_t p_step) {
	// Warm start: the impulse gathered so far is applied along the new arms, so the iterations
	// begin near the answer.
	_apply(accumulated_impulse, r_A, r_B);
	// Neither body turning leaves the angular part without mass: it applies nothing then.
	const double inertia_sum = double(A->get_inv_inertia()) + (B ? double(B->get_inv_inertia()) : 0.0);
	angular_mass = inertia_sum > 0 ? real_t(1.0 / inertia_sum) : 0;
	if (angular_limit_enabled && B) {
		// This is the turn of the line between the origins since creation, not the rotation of
		// either body. If B lay to the right of A and now lies along +y, the angle is about 1.57;
		// an upper limit of 1 leaves an error of 0.57.
		const Vector2 diff = (B->get_transform().get_origin() - A->get_transform().get_origin()).rotated(-initial_angle);
		const real_t angle = std::atan2(diff.y, diff.x);
		real_t error = 0;
		if (angle > angular_limit_upper) {
			error = angle - angular_limit_upper;
		} else if (angle < angular_limit_lower) {
			error = angle - angular_limit_lower;
		}
		const real_t b = real_t(std::pow(1.0 - 0.15, 60.0));
		const double t = (-1.0 - double(std::pow(b, p_step))) * double(error) / double(p_step);
		const real_t max_bias_value = get_param(PhysicsServer2D::JOINT_PARAM_MAX_BIAS);
		angular_bias_velocity = -CLAMP(real_t(t), -max_bias_value, max_bias_value);
		// A correction this close to zero counts as being within the limits, and the stored
		// angular impulse is dropped.
		if (angular_bias_velocity >= -1e-5f && angular_bias_velocity <= 1e-5f) {
			angular_impulse = 0;
			at_angular_limit = false;
		} else {
			at_angular_limit = true;
		}
	} else {
		angular_bias_velocity = 0;
	}
	return true;
}

void ZunarPinJoint2D::solve(real_t) {
	const Vector2 rel = _relative_velocity(r_A, r_B);
	if ((angular_limit_enabled || motor_enabled) && B && angular_mass > 0) {
		real_t w = B->get_angular_velocity() - A->get_angular_velocity();
		if (motor_enabled) {
			w -= motor_target_velocity;
		}
		const real_t j = -(angular_bias_velocity + w) * angular_mass;
		const real_t candidate = angular_impulse + j;
		real_t lower = -max_angular_impulse;
		real_t upper = max_angular_impulse;
		if (angular_limit_enabled && at_angular_limit) {
			// At a limit the total may only push back toward the allowed range. Above the upper
			// limit the bias velocity is positive, so the total stays at or below 0 and can only
			// slow B's spin relative to A.
			if (angular_bias_velocity < 0) {
				lower = 0;
			} else {
				upper = 0;
			}
		}
		// The total is clamped, not the single change, so an iteration can take back what an
		// earlier one gave. With a total of 4, j = 3 and an upper bound of 5, the total becomes 5
		// and only 1 is applied.
		const real_t new_impulse = CLAMP(candidate, lower, upper);
		const real_t delta = new_impulse - angular_impulse;
		angular_impulse = new_impulse;
		// Only bodies this joint moves turn: static bodies may be shared by parallel islands.
		if (dynamic_A) {
			A->set_angular_velocity(A->get_angular_velocity() - delta * A->get_inv_inertia());
		}
		if (dynamic_B) {
			B->set_angular_velocity(B->get_angular_velocity() + delta * B->get_inv_inertia());
		}
	}
	// Solves for the impulse that brings the anchors' relative velocity to the bias velocity, less
	// what softness gives away.
	const Vector2 impulse = effective_mass.basis_xform(position_bias - rel - accumulated_impulse * softness);
	_apply(impulse, r_A, r_B);
	accumulated_impulse += impulse;
}

// ---- Groove.

ZunarGrooveJoint2D::ZunarGrooveJoint2D(const Vector2 &p_a_groove1, const Vector2 &p_a_groove2, const Vector2 &p_b_anchor, ZunarBody2D *p_A, ZunarBody2D *p_B) {
	// The groove moves with A and the sliding anchor with B. Both bodies are used without a test,
	// so this kind cannot hold to a world point.
	groove_A1 = p_A->get_inv_transform().xform(p_a_groove1);
	groove_A2 = p_A->get_inv_transform().xform(p_a_groove2);
	anchor_B = p_B->get_inv_transform().xform(p_b_anchor);
	_attach(p_A, p_B);
}

bool ZunarGrooveJoint2D::setup(real_t p_step) {
	if (!A || !B) {
		return false;
	}
	dynamic_A = A->is_dynamic();
	dynamic_B = B->is_dynamic();
	if (!dynamic_A && !dynamic_B) {
		return false;
	}
	CHECK_NULL_V(A->get_space(), false);
	const real_t c = _bias_coefficient();
	const Vector2 ta = A->get_transform().xform(groove_A1);
	const Vector2 tb = A->get_transform().xform(groove_A2);
	const Vector2 edge = tb - ta;
	// A unit vector across the groove. For a groove from (0, 0) to (10, 0) it is (0, 1).
	groove_normal = -Vector2(edge.y, -edge.x).normalized();
	const real_t d = ta.dot(groove_normal);
	r_B = B->get_transform().basis_xform(anchor_B);
	// The cross product with the normal measures the position along the groove. In that example an
	// anchor at (4, 3) gives 4.
	const real_t td = (B->get_transform().get_origin() + r_B).cross(groove_normal);
	const Vector2 origin_A = A->get_transform().get_origin();
	// Past the first end the anchor is held at that end. The sign kept in clamp_side tells solve
	// which way along the groove it may push.
	if (td <= ta.cross(groove_normal)) {
		clamp_side = 1;
		r_A = ta - origin_A;
	} else if (td >= tb.cross(groove_normal)) {
		clamp_side = -1;
		r_A = tb - origin_A;
	} else {
		clamp_side = 0;
		// Between the ends, A's arm reaches the point of the groove nearest to B's anchor: (4, 0)
		// in the example, leaving (0, 3) to correct.
		r_A = (groove_normal * d + Vector2(groove_normal.y, -groove_normal.x) * td) - origin_A;
	}
	const real_t m = A->get_inv_mass() + B->get_inv_mass();
	const real_t k11 = m + A->get_inv_inertia() * r_A.y * r_A.y + B->get_inv_inertia() * r_B.y * r_B.y;
	const real_t k22 = m + A->get_inv_inertia() * r_A.x * r_A.x + B->get_inv_inertia() * r_B.x * r_B.x;
	const real_t k12 = -A->get_inv_inertia() * r_A.x * r_A.y - B->get_inv_inertia() * r_B.x * r_B.y;
	const real_t determinant = k11 * k22 - k12 * k12;
	// The matrix is about to be inverted by dividing by this determinant, so with 0 the joint is
	// left out of the step.
	CHECK_FAIL_V(double(determinant) == 0.0, false);
	// k1 and k2 are the rows of the inverse matrix; solve multiplies by it with two dot products.
	k1 = Vector2(k22 / determinant, -k12 / determinant);
	k2 = Vector2(-k12 / determinant, k11 / determinant);
	max_impulse = get_param(PhysicsServer2D::JOINT_PARAM_MAX_FORCE) * p_step;
	const Vector2 delta = (B->get_transform().get_origin() + r_B) - (origin_A + r_A);
	position_bias = (delta * -c * real_t(1.0 / double(p_step))).limit_length(get_param(PhysicsServer2D::JOINT_PARAM_MAX_BIAS));
	return true;
}

bool ZunarGrooveJoint2D::pre_solve(real_t) {
	_apply(accumulated_impulse, r_A, r_B);
	return true;
}

void ZunarGrooveJoint2D::solve(real_t) {
	const Vector2 u = position_bias - _relative_velocity(r_A, r_B);
	Vector2 j = Vector2(u.dot(k1), u.dot(k2)) + accumulated_impulse;
	// Between the ends clamp_side is 0, so only the part across the groove remains and B slides
	// freely. At an end the full impulse is kept if it pushes B back inside; one that would hold B
	// from returning is projected too.
	if (!(real_t(clamp_side) * j.cross(groove_normal) > 0)) {
		j = groove_normal * (j.dot(groove_normal) / groove_normal.dot(groove_normal));
	}
	const Vector2 old = accumulated_impulse;
	// Limits the whole impulse of the step, then applies just the difference from what the bodies
	// already received.
	accumulated_impulse = j.limit_length(max_impulse);
	_apply(accumulated_impulse - old, r_A, r_B);
}

// ---- Damped spring.

ZunarDampedSpringJoint2D::ZunarDampedSpringJoint2D(const Vector2 &p_anchor_a, const Vector2 &p_anchor_b, ZunarBody2D *p_A, ZunarBody2D *p_B) {
	anchor_A = p_A->get_inv_transform().xform(p_anchor_a);
	anchor_B = p_B->get_inv_transform().xform(p_anchor_b);
	// The spring starts relaxed: its rest length is the distance between the anchors at creation,
	// until set_spring_param changes it.
	rest_length = p_anchor_a.distance_to(p_anchor_b);
	_attach(p_A, p_B);
}

void ZunarDampedSpringJoint2D::set_spring_param(PhysicsServer2D::DampedSpringParam p_param, real_t p_value) {
	CHECK_FAIL_MSG(!std::isfinite(p_value), "Joint parameters must be finite.");
	switch (p_param) {
		case PhysicsServer2D::DAMPED_SPRING_REST_LENGTH:
			rest_length = p_value;
			break;
		case PhysicsServer2D::DAMPED_SPRING_STIFFNESS:
			stiffness = p_value;
			break;
		case PhysicsServer2D::DAMPED_SPRING_DAMPING:
			damping = p_value;
			break;
	}
}

real_t ZunarDampedSpringJoint2D::get_spring_param(PhysicsServer2D::DampedSpringParam p_param) const {
	switch (p_param) {
		case PhysicsServer2D::DAMPED_SPRING_REST_LENGTH:
			return rest_length;
		case PhysicsServer2D::DAMPED_SPRING_STIFFNESS:
			return stiffness;
		case PhysicsServer2D::DAMPED_SPRING_DAMPING:
			return damping;
	}
	return 0;
}

bool ZunarDampedSpringJoint2D::setup(real_t p_step) {
	if (!A || !B) {
		return false;
	}
	dynamic_A = A->is_dynamic();
	dynamic_B = B->is_dynamic();
	if (!dynamic_A && !dynamic_B) {
		return false;
	}
	r_A = A->get_transform().basis_xform(anchor_A);
	r_B = B->get_transform().basis_xform(anchor_B);
	const Vector2 delta = (B->get_transform().get_origin() + r_B) - (A->get_transform().get_origin() + r_A);
	const real_t dist = delta.length();
	// Coinciding anchors have no direction. The zero vector makes the spring and damping impulses
	// zero and avoids a division by zero.
	direction = dist != 0 ? delta / dist : Vector2();
	const real_t ca = r_A.cross(direction);
	const real_t cb = r_B.cross(direction);
	const real_t k = A->get_inv_mass() + A->get_inv_inertia() * ca * ca + B->get_inv_mass() + B->get_inv_inertia() * cb * cb;
	normal_mass = k > 0 ? 1.0f / k : 0;
	target_velocity = 0;
	// The share of the relative speed removed by damping. With damping 1.5, a step of 1/60 and k =
	// 2 it is 1 - exp(-0.05), about 0.049. For damping of 0 or more it stays from 0 to 1, however
	// long the step.
	velocity_coefficient = 1.0f - std::exp(-damping * p_step * k);
	// Positive pushes the anchors apart, negative pulls them together. Rest length 10, distance
	// 12, stiffness 20 and a step of 0.05 give -2 along the direction, pulling B toward A.
	spring_impulse = direction * ((rest_length - dist) * stiffness) * p_step;
	return true;
}

bool ZunarDampedSpringJoint2D::pre_solve(real_t) {
	// The spring force is applied once per step, from the lengths found in setup; the iterations
	// only add damping. Nothing is carried over from the last step.
	_apply(spring_impulse, r_A, r_B);
	return true;
}

void ZunarDampedSpringJoint2D::solve(real_t) {
	const real_t v = _relative_velocity(r_A, r_B).dot(direction) - target_velocity;
	// In the first iteration the target is 0: anchors parting at 10 with a coefficient of 0.1 give
	// -1, and normal_mass turns that speed change into an impulse.
	const real_t damp = -v * velocity_coefficient;
	target_velocity = v + damp;
	_apply(direction * (damp * normal_mass), r_A, r_B);
}
