// ZunarPhysicsDirectBodyState2D: every operation forwards to the body; contact indices are checked.

#include "modules/zunar_physics_2d/zunar_physics_direct_body_state_2d.h"

#include "core/errors/error_macros.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_physics_direct_space_state_2d.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include <cmath>

// Lets code inspect and steer one body by passing calls on to `body`, which holds the values.
// Velocity, transform and sleep changes go through the body's set_state, while impulses, forces
// and torques call a method of the body and then wake_up, so that a sleeping body takes part in
// the motion again. The contact getters are generated by one macro that checks the index before
// reading. The step length and the query object come from the body's space, so those two calls
// need a body that is in one.
Vector2 ZunarPhysicsDirectBodyState2D::get_total_gravity() const {
	return body->get_total_gravity();
}

real_t ZunarPhysicsDirectBodyState2D::get_total_linear_damp() const {
	return body->get_total_linear_damp();
}

real_t ZunarPhysicsDirectBodyState2D::get_total_angular_damp() const {
	return body->get_total_angular_damp();
}

// The centre of mass is the body's origin.
Vector2 ZunarPhysicsDirectBodyState2D::get_center_of_mass() const {
	return Vector2();
}

Vector2 ZunarPhysicsDirectBodyState2D::get_center_of_mass_local() const {
	return Vector2();
}

real_t ZunarPhysicsDirectBodyState2D::get_inverse_mass() const {
	return body->get_inv_mass();
}

real_t ZunarPhysicsDirectBodyState2D::get_inverse_inertia() const {
	return body->get_inv_inertia();
}

// Goes through set_state, as do the angular velocity, the transform and the sleep state. There is
// no wake_up here, unlike with impulses and forces: any waking is left to set_state.
void ZunarPhysicsDirectBodyState2D::set_linear_velocity(const Vector2 &p_velocity) {
	body->set_state(PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, p_velocity);
}

Vector2 ZunarPhysicsDirectBodyState2D::get_linear_velocity() const {
	return body->get_linear_velocity();
}

void ZunarPhysicsDirectBodyState2D::set_angular_velocity(real_t p_velocity) {
	body->set_state(PhysicsServer2D::BODY_STATE_ANGULAR_VELOCITY, p_velocity);
}

real_t ZunarPhysicsDirectBodyState2D::get_angular_velocity() const {
	return body->get_angular_velocity();
}

void ZunarPhysicsDirectBodyState2D::set_transform(const Transform2D &p_transform) {
	body->set_state(PhysicsServer2D::BODY_STATE_TRANSFORM, p_transform);
}

Transform2D ZunarPhysicsDirectBodyState2D::get_transform() const {
	return body->get_transform();
}

// The turning part is added to the linear velocity: a spin of 3 at (0, 2) adds (-6, 0). The offset
// is not rotated by the body's transform, so it must be given from the origin along the axes of
// the linear velocity.
Vector2 ZunarPhysicsDirectBodyState2D::get_velocity_at_local_position(const Vector2 &p_position) const {
	const real_t w = body->get_angular_velocity();
	return body->get_linear_velocity() + Vector2(-w * p_position.y, w * p_position.x);
}

// Waking is a separate step here, because the joints call the same apply_impulse on the body while
// solving, without a wake_up of their own.
void ZunarPhysicsDirectBodyState2D::apply_central_impulse(const Vector2 &p_impulse) {
	body->apply_impulse(p_impulse);
	body->wake_up();
}

void ZunarPhysicsDirectBodyState2D::apply_torque_impulse(real_t p_torque) {
	body->apply_torque_impulse(p_torque);
	body->wake_up();
}

void ZunarPhysicsDirectBodyState2D::apply_impulse(const Vector2 &p_impulse, const Vector2 &p_position) {
	body->apply_impulse(p_impulse, p_position);
	body->wake_up();
}

void ZunarPhysicsDirectBodyState2D::apply_central_force(const Vector2 &p_force) {
	body->apply_force(p_force);
	body->wake_up();
}

void ZunarPhysicsDirectBodyState2D::apply_force(const Vector2 &p_force, const Vector2 &p_position) {
	body->apply_force(p_force, p_position);
	body->wake_up();
}

void ZunarPhysicsDirectBodyState2D::apply_torque(real_t p_torque) {
	// Tested before anything changes: a rejected torque neither reaches the body nor wakes it.
	CHECK_FAIL_MSG(!std::isfinite(p_torque), "A torque must be finite.");
	body->apply_torque(p_torque);
	body->wake_up();
}

void ZunarPhysicsDirectBodyState2D::add_constant_central_force(const Vector2 &p_force) {
	body->add_constant_force(p_force);
	body->wake_up();
}

void ZunarPhysicsDirectBodyState2D::add_constant_force(const Vector2 &p_force, const Vector2 &p_position) {
	body->add_constant_force(p_force, p_position);
	body->wake_up();
}

void ZunarPhysicsDirectBodyState2D::add_constant_torque(real_t p_torque) {
	CHECK_FAIL_MSG(!std::isfinite(p_torque), "A torque must be finite.");
	body->add_constant_torque(p_torque);
	body->wake_up();
}

void ZunarPhysicsDirectBodyState2D::set_constant_force(const Vector2 &p_force) {
	// One bad component rejects the whole vector, so the earlier constant force stays and the body
	// is not woken.
	CHECK_FAIL_MSG(!std::isfinite(p_force.x) || !std::isfinite(p_force.y), "A force must be finite.");
	body->set_constant_force(p_force);
	body->wake_up();
}

Vector2 ZunarPhysicsDirectBodyState2D::get_constant_force() const {
	return body->get_constant_force();
}

void ZunarPhysicsDirectBodyState2D::set_constant_torque(real_t p_torque) {
	CHECK_FAIL_MSG(!std::isfinite(p_torque), "A torque must be finite.");
	body->set_constant_torque(p_torque);
	body->wake_up();
}

real_t ZunarPhysicsDirectBodyState2D::get_constant_torque() const {
	return body->get_constant_torque();
}

void ZunarPhysicsDirectBodyState2D::set_sleep_state(bool p_sleep) {
	body->set_state(PhysicsServer2D::BODY_STATE_SLEEPING, p_sleep);
}

bool ZunarPhysicsDirectBodyState2D::is_sleeping() const {
	// Sleeping is read as the opposite of active, whatever made the body inactive.
	return !body->is_active();
}

// Layer and mask changes are handed on without a wake_up here.
void ZunarPhysicsDirectBodyState2D::set_collision_layer(uint32_t p_layer) {
	body->set_collision_layer(p_layer);
}

uint32_t ZunarPhysicsDirectBodyState2D::get_collision_layer() const {
	return body->get_collision_layer();
}

void ZunarPhysicsDirectBodyState2D::set_collision_mask(uint32_t p_mask) {
	body->set_collision_mask(p_mask);
}

uint32_t ZunarPhysicsDirectBodyState2D::get_collision_mask() const {
	return body->get_collision_mask();
}

int ZunarPhysicsDirectBodyState2D::get_contact_count() const {
	return body->get_contact_count();
}

// Defines one getter for a field of a contact. The index is checked first, so get_contact is not
// called with one outside the current count; the caller then gets the empty value of the result
// type. For the int getters that is 0, which can also be a real shape index, so compare with
// get_contact_count beforehand.
#define ZN_ZDBS2D_CONTACT(m_result, m_name, m_field)                              \
	m_result ZunarPhysicsDirectBodyState2D::m_name(int p_contact_idx) const {     \
		CHECK_INDEX_V(p_contact_idx, body->get_contact_count(), m_result());     \
		return body->get_contact(p_contact_idx).m_field;                         \
	}
// Each line expands to a complete method, hence no semicolon. The last argument must be the name
// of a field in the body's contact record, of a type that converts to the first.
ZN_ZDBS2D_CONTACT(Vector2, get_contact_local_position, local_position)
ZN_ZDBS2D_CONTACT(Vector2, get_contact_local_normal, local_normal)
ZN_ZDBS2D_CONTACT(int, get_contact_local_shape, local_shape)
ZN_ZDBS2D_CONTACT(Vector2, get_contact_local_velocity_at_position, local_velocity_at_position)
ZN_ZDBS2D_CONTACT(RID, get_contact_collider, collider)
ZN_ZDBS2D_CONTACT(Vector2, get_contact_collider_position, collider_position)
ZN_ZDBS2D_CONTACT(ObjectID, get_contact_collider_id, collider_instance_id)
ZN_ZDBS2D_CONTACT(int, get_contact_collider_shape, collider_shape)
ZN_ZDBS2D_CONTACT(Vector2, get_contact_collider_velocity_at_position, collider_velocity_at_position)
ZN_ZDBS2D_CONTACT(Vector2, get_contact_impulse, impulse)
#undef ZN_ZDBS2D_CONTACT

// A body outside any space has no step: reported, 0.
real_t ZunarPhysicsDirectBodyState2D::get_step() const {
	CHECK_NULL_V(body->get_space(), 0);
	// The length of the space's latest step, not a value kept by the body.
	return body->get_space()->get_last_step();
}

// A body outside any space has no space to query: reported, null.
PhysicsDirectSpaceState2D *ZunarPhysicsDirectBodyState2D::get_space_state() {
	CHECK_NULL_V(body->get_space(), nullptr);
	// The query object is the space's own, so bodies in the same space go through the same call.
	return body->get_space()->get_direct_state();
}
