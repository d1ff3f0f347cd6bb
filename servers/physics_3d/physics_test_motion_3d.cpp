// The 3D motion-test objects: bindings, properties and the exclusion lists.
#include "servers/physics_3d/physics_test_motion_3d.h"

#include "core/object/class_db.h"
#include "servers/physics_2d/physics_exclusion_sets.h"

// The parameter object's list accessors translate between script arrays and the exclusion
// containers inside its MotionParameters record, using the physics_exclusion helpers for RIDs and
// for object ids. The result object's indexed getters check the index against the record's
// collision_count and then read one field of that entry in the collisions array. Both
// _bind_methods make these accessors callable from scripts, and only the parameter object gets
// properties as well. Nothing here runs a motion test; the code only moves data in and out of the
// two records.
TypedArray<RID> PhysicsTestMotionParameters3D::get_exclude_bodies() const {
	return physics_exclusion::get_rids(parameters.exclude_bodies);
}

void PhysicsTestMotionParameters3D::set_exclude_bodies(const TypedArray<RID> &p_exclude) {
	physics_exclusion::set_rids(parameters.exclude_bodies, p_exclude);
}

TypedArray<uint64_t> PhysicsTestMotionParameters3D::get_exclude_objects() const {
	return physics_exclusion::get_object_ids(parameters.exclude_objects);
}

void PhysicsTestMotionParameters3D::set_exclude_objects(const TypedArray<uint64_t> &p_exclude) {
	physics_exclusion::set_object_ids(parameters.exclude_objects, p_exclude);
}

// Binds each accessor first, then builds the properties on top of them. A property names its
// setter and getter as strings, so each of those strings has to match a name bound here, and
// renaming an accessor means changing both places.
void PhysicsTestMotionParameters3D::_bind_methods() {
	using T = PhysicsTestMotionParameters3D;
	ClassDB::bind_method("get_from", &T::get_from);
	ClassDB::bind_method("set_from", &T::set_from);
	ClassDB::bind_method("get_motion", &T::get_motion);
	ClassDB::bind_method("set_motion", &T::set_motion);
	ClassDB::bind_method("get_margin", &T::get_margin);
	ClassDB::bind_method("set_margin", &T::set_margin);
	ClassDB::bind_method("get_max_collisions", &T::get_max_collisions);
	ClassDB::bind_method("set_max_collisions", &T::set_max_collisions);
	ClassDB::bind_method("is_collide_separation_ray_enabled", &T::is_collide_separation_ray_enabled);
	ClassDB::bind_method("set_collide_separation_ray_enabled", &T::set_collide_separation_ray_enabled);
	ClassDB::bind_method("get_exclude_bodies", &T::get_exclude_bodies);
	ClassDB::bind_method("set_exclude_bodies", &T::set_exclude_bodies);
	ClassDB::bind_method("get_exclude_objects", &T::get_exclude_objects);
	ClassDB::bind_method("set_exclude_objects", &T::set_exclude_objects);
	ClassDB::bind_method("is_recovery_as_collision_enabled", &T::is_recovery_as_collision_enabled);
	ClassDB::bind_method("set_recovery_as_collision_enabled", &T::set_recovery_as_collision_enabled);

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::TRANSFORM3D, "from"), "set_from", "get_from");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "motion"), "set_motion", "get_motion");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "margin"), "set_margin", "get_margin");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "max_collisions"), "set_max_collisions", "get_max_collisions");
	// The property name is shorter than its accessors: scripts see collide_separation_ray, while
	// the bound methods carry the _enabled ending. recovery_as_collision below follows the same
	// pattern.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "collide_separation_ray"), "set_collide_separation_ray_enabled", "is_collide_separation_ray_enabled");
	// The hint tells the editor and scripts that the elements are RIDs. The exclude_objects
	// property below carries no element hint, although its C++ accessors take a typed array of
	// uint64_t.
	ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "exclude_bodies", PROPERTY_HINT_ARRAY_TYPE, "RID"), "set_exclude_bodies", "get_exclude_bodies");
	ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "exclude_objects"), "set_exclude_objects", "get_exclude_objects");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "recovery_as_collision"), "set_recovery_as_collision_enabled", "is_recovery_as_collision_enabled");
}

// The bound is collision_count, not the size of the collisions array, so entries past the count
// are never handed out. With a count of 2, indices 0 and 1 are read, while 2 and -1 give the zero
// vector. With a count of 0 even the default index 0 is refused.
Vector3 PhysicsTestMotionResult3D::get_collision_point(int p_collision_index) const {
	CHECK_INDEX_V(p_collision_index, result.collision_count, Vector3());
	return result.collisions[p_collision_index].position;
}

Vector3 PhysicsTestMotionResult3D::get_collision_normal(int p_collision_index) const {
	CHECK_INDEX_V(p_collision_index, result.collision_count, Vector3());
	return result.collisions[p_collision_index].normal;
}

Vector3 PhysicsTestMotionResult3D::get_collider_velocity(int p_collision_index) const {
	CHECK_INDEX_V(p_collision_index, result.collision_count, Vector3());
	return result.collisions[p_collision_index].collider_velocity;
}

ObjectID PhysicsTestMotionResult3D::get_collider_id(int p_collision_index) const {
	CHECK_INDEX_V(p_collision_index, result.collision_count, ObjectID());
	return result.collisions[p_collision_index].collider_id;
}

RID PhysicsTestMotionResult3D::get_collider_rid(int p_collision_index) const {
	CHECK_INDEX_V(p_collision_index, result.collision_count, RID());
	return result.collisions[p_collision_index].collider;
}

// Resolves the stored object id at the time of the call instead of keeping a pointer. A collider
// freed after the motion test therefore gives null, while get_collider_id still returns its old
// id. Null can thus mean either a refused index or an object that no longer exists.
Object *PhysicsTestMotionResult3D::get_collider(int p_collision_index) const {
	CHECK_INDEX_V(p_collision_index, result.collision_count, nullptr);
	return ObjectDB::get_instance(result.collisions[p_collision_index].collider_id);
}

int PhysicsTestMotionResult3D::get_collider_shape(int p_collision_index) const {
	// The fallback 0 is also a valid shape index, so a caller cannot tell the two apart from the
	// return value and should compare the index with get_collision_count first. The same holds for
	// get_collision_local_shape.
	CHECK_INDEX_V(p_collision_index, result.collision_count, 0);
	return result.collisions[p_collision_index].collider_shape;
}

int PhysicsTestMotionResult3D::get_collision_local_shape(int p_collision_index) const {
	CHECK_INDEX_V(p_collision_index, result.collision_count, 0);
	return result.collisions[p_collision_index].local_shape;
}

real_t PhysicsTestMotionResult3D::get_collision_depth(int p_collision_index) const {
	CHECK_INDEX_V(p_collision_index, result.collision_count, 0.0);
	return result.collisions[p_collision_index].depth;
}

// Binds getters only and adds no properties, so scripts can read a result but not change it.
void PhysicsTestMotionResult3D::_bind_methods() {
	using T = PhysicsTestMotionResult3D;
	ClassDB::bind_method("get_travel", &T::get_travel);
	ClassDB::bind_method("get_remainder", &T::get_remainder);
	ClassDB::bind_method("get_collision_safe_fraction", &T::get_collision_safe_fraction);
	ClassDB::bind_method("get_collision_unsafe_fraction", &T::get_collision_unsafe_fraction);
	ClassDB::bind_method("get_collision_count", &T::get_collision_count);
	// The trailing 0 is the default for p_collision_index, which lets scripts leave out the
	// argument to read the first collision. It repeats the default in the header and has to stay
	// equal to it, as in the bindings below.
	ClassDB::bind_method("get_collision_point", &T::get_collision_point, 0);
	ClassDB::bind_method("get_collision_normal", &T::get_collision_normal, 0);
	ClassDB::bind_method("get_collider_velocity", &T::get_collider_velocity, 0);
	ClassDB::bind_method("get_collider_id", &T::get_collider_id, 0);
	ClassDB::bind_method("get_collider_rid", &T::get_collider_rid, 0);
	ClassDB::bind_method("get_collider", &T::get_collider, 0);
	ClassDB::bind_method("get_collider_shape", &T::get_collider_shape, 0);
	ClassDB::bind_method("get_collision_local_shape", &T::get_collision_local_shape, 0);
	ClassDB::bind_method("get_collision_depth", &T::get_collision_depth, 0);
}
