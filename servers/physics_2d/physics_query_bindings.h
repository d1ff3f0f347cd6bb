// The bindings that the 2D and 3D query objects share: the collision-mask, exclusion and
// body/area methods, bound in that order, and their properties.
#pragma once

#include "core/object/class_db.h"

namespace physics_query_bindings {

// Registers the script members common to the query classes, with T as the query class. The
// accessors are found by name, so T must have each one under exactly that spelling. Properties
// refer to their accessors by the strings the bind functions register, so bind before adding
// properties.
template <typename T>
void add_mask_and_exclude_properties(PropertyHint p_layers_hint) {
	const StringName cls = T::get_class_static();
	// The hint is the caller's choice because 2D and 3D physics layers are named separately.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "collision_mask", p_layers_hint), "set_collision_mask", "get_collision_mask");
	// The "RID" hint string gives the array's element type and has to agree with the
	// TypedArray<RID> of the accessors.
	ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "exclude", PROPERTY_HINT_ARRAY_TYPE, "RID"), "set_exclude", "get_exclude");
}

template <typename T>
void bind_mask_and_exclude() {
	ClassDB::bind_method("set_collision_mask", &T::set_collision_mask);
	ClassDB::bind_method("get_collision_mask", &T::get_collision_mask);
	ClassDB::bind_method("set_exclude", &T::set_exclude);
	ClassDB::bind_method("get_exclude", &T::get_exclude);
}

template <typename T>
void bind_bodies_and_areas() {
	ClassDB::bind_method("set_collide_with_bodies", &T::set_collide_with_bodies);
	ClassDB::bind_method("is_collide_with_bodies_enabled", &T::is_collide_with_bodies_enabled);
	ClassDB::bind_method("set_collide_with_areas", &T::set_collide_with_areas);
	ClassDB::bind_method("is_collide_with_areas_enabled", &T::is_collide_with_areas_enabled);
}

template <typename T>
void add_bodies_and_areas_properties() {
	// The class is passed by name because these calls, unlike bind_method, receive no member
	// pointer that depends on T.
	const StringName cls = T::get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "collide_with_bodies"), "set_collide_with_bodies", "is_collide_with_bodies_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "collide_with_areas"), "set_collide_with_areas", "is_collide_with_areas_enabled");
}

} // namespace physics_query_bindings
