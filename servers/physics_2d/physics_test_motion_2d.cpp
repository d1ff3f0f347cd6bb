// The 2D motion-test objects: bindings, properties and the exclusion lists.
#include "servers/physics_2d/physics_test_motion_2d.h"

#include "core/object/class_db.h"
#include "servers/physics_2d/physics_exclusion_sets.h"

// The script array and the record's own field are converted by physics_exclusion in both
// directions, so this getter and set_exclude_bodies must keep using the matching pair of helpers
// on the same field.
TypedArray<RID> PhysicsTestMotionParameters2D::get_exclude_bodies() const {
	return physics_exclusion::get_rids(parameters.exclude_bodies);
}

void PhysicsTestMotionParameters2D::set_exclude_bodies(const TypedArray<RID> &p_exclude) {
	physics_exclusion::set_rids(parameters.exclude_bodies, p_exclude);
}

// Excluded objects reach scripts as 64-bit ids and not as object references, so an entry does not
// keep its object alive.
TypedArray<uint64_t> PhysicsTestMotionParameters2D::get_exclude_objects() const {
	return physics_exclusion::get_object_ids(parameters.exclude_objects);
}

void PhysicsTestMotionParameters2D::set_exclude_objects(const TypedArray<uint64_t> &p_exclude) {
	physics_exclusion::set_object_ids(parameters.exclude_objects, p_exclude);
}

// Methods are bound first and the properties then name them by string. The compiler checks the
// member pointers but not those strings, so renaming an accessor means changing its bound name and
// its property line together.
void PhysicsTestMotionParameters2D::_bind_methods() {
	using T = PhysicsTestMotionParameters2D;
	ClassDB::bind_method("get_from", &T::get_from);
	ClassDB::bind_method("set_from", &T::set_from);
	ClassDB::bind_method("get_motion", &T::get_motion);
	ClassDB::bind_method("set_motion", &T::set_motion);
	ClassDB::bind_method("get_margin", &T::get_margin);
	ClassDB::bind_method("set_margin", &T::set_margin);
	ClassDB::bind_method("is_collide_separation_ray_enabled", &T::is_collide_separation_ray_enabled);
	ClassDB::bind_method("set_collide_separation_ray_enabled", &T::set_collide_separation_ray_enabled);
	ClassDB::bind_method("get_exclude_bodies", &T::get_exclude_bodies);
	ClassDB::bind_method("set_exclude_bodies", &T::set_exclude_bodies);
	ClassDB::bind_method("get_exclude_objects", &T::get_exclude_objects);
	ClassDB::bind_method("set_exclude_objects", &T::set_exclude_objects);
	ClassDB::bind_method("is_recovery_as_collision_enabled", &T::is_recovery_as_collision_enabled);
	ClassDB::bind_method("set_recovery_as_collision_enabled", &T::set_recovery_as_collision_enabled);

	// Each add_property call takes the setter name before the getter name, the reverse of the
	// order in which the pairs are bound above.
	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::TRANSFORM2D, "from"), "set_from", "get_from");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "motion"), "set_motion", "get_motion");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "margin"), "set_margin", "get_margin");
	// The property name drops the "_enabled" ending that both accessors carry, so the accessor
	// names cannot be derived from the property name by adding a plain get or set prefix.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "collide_separation_ray"), "set_collide_separation_ray_enabled", "is_collide_separation_ray_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "exclude_bodies", PROPERTY_HINT_ARRAY_TYPE, "RID"), "set_exclude_bodies", "get_exclude_bodies");
	// Unlike exclude_bodies, this property carries no element-type hint. The element type appears
	// only in the accessors' signatures, as TypedArray<uint64_t>.
	ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "exclude_objects"), "set_exclude_objects", "get_exclude_objects");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "recovery_as_collision"), "set_recovery_as_collision_enabled", "is_recovery_as_collision_enabled");
}

// The pointer is looked up from the stored id on each call and never cached. A collider freed
// after the test therefore gives null instead of a dangling pointer, and callers must check for
// that.
Object *PhysicsTestMotionResult2D::get_collider() const {
	return ObjectDB::get_instance(result.collider_id);
}

// Only getters are bound, with no setters and no properties, so scripts can read a result but not
// alter it. The writing side is get_result_ptr, which is left out of the bindings because it hands
// out a raw pointer to native code.
void PhysicsTestMotionResult2D::_bind_methods() {
	using T = PhysicsTestMotionResult2D;
	ClassDB::bind_method("get_travel", &T::get_travel);
	ClassDB::bind_method("get_remainder", &T::get_remainder);
	ClassDB::bind_method("get_collision_point", &T::get_collision_point);
	ClassDB::bind_method("get_collision_normal", &T::get_collision_normal);
	ClassDB::bind_method("get_collider_velocity", &T::get_collider_velocity);
	ClassDB::bind_method("get_collider_id", &T::get_collider_id);
	ClassDB::bind_method("get_collider_rid", &T::get_collider_rid);
	ClassDB::bind_method("get_collider", &T::get_collider);
	ClassDB::bind_method("get_collider_shape", &T::get_collider_shape);
	ClassDB::bind_method("get_collision_local_shape", &T::get_collision_local_shape);
	ClassDB::bind_method("get_collision_depth", &T::get_collision_depth);
	ClassDB::bind_method("get_collision_safe_fraction", &T::get_collision_safe_fraction);
	ClassDB::bind_method("get_collision_unsafe_fraction", &T::get_collision_unsafe_fraction);
}
