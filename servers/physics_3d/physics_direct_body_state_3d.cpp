// PhysicsDirectBodyState3D: the script bindings and properties, and the two default operations.
#include "servers/physics_3d/physics_direct_body_state_3d.h"

#include "core/object/class_db.h"
#include "servers/physics_3d/physics_direct_space_state_3d.h"

// The bindings come from the same operation list that declares the members in the header, so an
// operation added to the list is declared and bound together. The kind given in each entry selects
// the binding macro.
void PhysicsDirectBodyState3D::_bind_methods() {
// Arguments after the name are handed on to bind_method, and __VA_OPT__ adds the comma only when
// there are some. For example, a name get_step with nothing after it becomes
// bind_method("get_step", &PhysicsDirectBodyState3D::get_step).
#define ZN_PDBS3D_BIND_PURE(m_name, ...) ClassDB::bind_method(#m_name, &PhysicsDirectBodyState3D::m_name __VA_OPT__(, ) __VA_ARGS__);
#define ZN_PDBS3D_BIND_BODY ZN_PDBS3D_BIND_PURE
// The script name stays that of the list entry, but the call goes to the wrapper, so scripts get
// the required-result type while native callers keep the plain virtual.
#define ZN_PDBS3D_BIND_SPACE(m_name) ClassDB::bind_method(#m_name, &PhysicsDirectBodyState3D::_get_space_state_required);
#define ZN_PDBS3D(m_kind, m_result, m_name, m_constness, m_params, ...) ZN_PDBS3D_BIND_##m_kind(m_name __VA_OPT__(, ) __VA_ARGS__)
#include "servers/physics_3d/physics_direct_body_state_3d_api.inc"

	const StringName cls = get_class_static();
	// An empty setter name makes a property read-only. This holds for the entries down to
	// principal_inertia_axes; those from angular_velocity on can be written.
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "step"), "", "get_step");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "inverse_mass"), "", "get_inverse_mass");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "total_angular_damp"), "", "get_total_angular_damp");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "total_linear_damp"), "", "get_total_linear_damp");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "inverse_inertia"), "", "get_inverse_inertia");
	ClassDB::add_property(cls, PropertyInfo(Variant::BASIS, "inverse_inertia_tensor"), "", "get_inverse_inertia_tensor");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "total_gravity"), "", "get_total_gravity");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "center_of_mass"), "", "get_center_of_mass");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "center_of_mass_local"), "", "get_center_of_mass_local");
	ClassDB::add_property(cls, PropertyInfo(Variant::BASIS, "principal_inertia_axes"), "", "get_principal_inertia_axes");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "angular_velocity"), "set_angular_velocity", "get_angular_velocity");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "linear_velocity"), "set_linear_velocity", "get_linear_velocity");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "sleeping"), "set_sleep_state", "is_sleeping");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "collision_layer"), "set_collision_layer", "get_collision_layer");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "collision_mask"), "set_collision_mask", "get_collision_mask");
	ClassDB::add_property(cls, PropertyInfo(Variant::TRANSFORM3D, "transform"), "set_transform", "get_transform");
}

RequiredResult<PhysicsDirectSpaceState3D> PhysicsDirectBodyState3D::_get_space_state_required() {
	return get_space_state();
}

// Goes through the contact's object id, so a collider that has since been freed gives null.
Object *PhysicsDirectBodyState3D::get_contact_collider_object(int p_contact_idx) const {
	return ObjectDB::get_instance(get_contact_collider_id(p_contact_idx));
}

void PhysicsDirectBodyState3D::integrate_forces() {
	const real_t step = get_step();
	Vector3 linear_velocity = get_linear_velocity();
	linear_velocity += get_total_gravity() * step;
	Vector3 angular_velocity = get_angular_velocity();
	// The product in single precision, the difference in double, then back to single.
	real_t linear_factor = real_t(1.0 - double(step * get_total_linear_damp()));
	// A large damp or a long step would make the factor negative and reverse the motion. With step
	// 0.1 and damp 20 it would be -1; held at 0, the body stops instead.
	if (linear_factor < 0) {
		linear_factor = 0;
	}
	real_t angular_factor = real_t(1.0 - double(step * get_total_angular_damp()));
	if (angular_factor < 0) {
		angular_factor = 0;
	}
	linear_velocity *= linear_factor;
	angular_velocity *= angular_factor;
	// All the work is done on local copies, so each setter runs once, with the final value.
	set_linear_velocity(linear_velocity);
	set_angular_velocity(angular_velocity);
}
