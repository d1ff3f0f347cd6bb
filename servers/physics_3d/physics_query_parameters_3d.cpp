// The 3D query objects: bindings, properties and the accessors that do more than store a value.
#include "servers/physics_3d/physics_query_parameters_3d.h"

#include "servers/physics_2d/physics_exclusion_sets.h"
#include "servers/physics_2d/physics_query_bindings.h"

using namespace physics_query_bindings;

// ---- Ray.

Ref<PhysicsRayQueryParameters3D> PhysicsRayQueryParameters3D::create(const Vector3 &p_from, const Vector3 &p_to, uint32_t p_collision_mask, const TypedArray<RID> &p_exclude) {
	Ref<PhysicsRayQueryParameters3D> query;
	// A new Ref is null, so the object must be created before the setters below can be called
	// through it.
	query.instantiate();
	// Uses the public setters, so the exclusion array gets the same conversion as one assigned by
	// a script. Settings that are not parameters here, such as hit_from_inside, keep the values of
	// a new query.
	query->set_from(p_from);
	query->set_to(p_to);
	query->set_collision_mask(p_collision_mask);
	query->set_exclude(p_exclude);
	return query;
}

void PhysicsRayQueryParameters3D::set_exclude(const TypedArray<RID> &p_exclude) {
	physics_exclusion::set_rids(parameters.exclude, p_exclude);
}

// The filter is kept as a hash set and the array is built from it, so editing the returned array
// does not change the query. A script has to assign the edited array back through set_exclude.
TypedArray<RID> PhysicsRayQueryParameters3D::get_exclude() const {
	return physics_exclusion::get_rids(parameters.exclude);
}

void PhysicsRayQueryParameters3D::_bind_methods() {
	using T = PhysicsRayQueryParameters3D;
	// The two values are the defaults of the last two parameters, so scripts may call create with
	// only the end points. UINT32_MAX has all 32 bits set, which matches every layer, and the
	// empty array excludes nothing.
	ClassDB::bind_static_method(get_class_static(), "create", &T::create, UINT32_MAX, TypedArray<RID>());
	ClassDB::bind_method("set_from", &T::set_from);
	ClassDB::bind_method("get_from", &T::get_from);
	ClassDB::bind_method("set_to", &T::set_to);
	ClassDB::bind_method("get_to", &T::get_to);
	// The mask, exclusion, bodies and areas accessors are bound by templates shared by the query
	// classes, so each class must provide these members under the names the templates expect.
	bind_mask_and_exclude<T>();
	bind_bodies_and_areas<T>();
	ClassDB::bind_method("set_hit_from_inside", &T::set_hit_from_inside);
	ClassDB::bind_method("is_hit_from_inside_enabled", &T::is_hit_from_inside_enabled);
	ClassDB::bind_method("set_hit_back_faces", &T::set_hit_back_faces);
	ClassDB::bind_method("is_hit_back_faces_enabled", &T::is_hit_back_faces_enabled);

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "from"), "set_from", "get_from");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "to"), "set_to", "get_to");
	// The shared helper takes the layer hint as an argument, and the 3D queries must pass the 3D
	// one so that the mask is shown with the 3D layers.
	add_mask_and_exclude_properties<T>(PROPERTY_HINT_LAYERS_3D_PHYSICS);
	add_bodies_and_areas_properties<T>();
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "hit_from_inside"), "set_hit_from_inside", "is_hit_from_inside_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "hit_back_faces"), "set_hit_back_faces", "is_hit_back_faces_enabled");
}

// ---- Point.

void PhysicsPointQueryParameters3D::set_exclude(const TypedArray<RID> &p_exclude) {
	physics_exclusion::set_rids(parameters.exclude, p_exclude);
}

TypedArray<RID> PhysicsPointQueryParameters3D::get_exclude() const {
	return physics_exclusion::get_rids(parameters.exclude);
}

// Only the position is particular to this query. The remaining bindings come from the shared
// templates, so a change there reaches the ray and shape queries too.
void PhysicsPointQueryParameters3D::_bind_methods() {
	using T = PhysicsPointQueryParameters3D;
	ClassDB::bind_method("set_position", &T::set_position);
	ClassDB::bind_method("get_position", &T::get_position);
	bind_mask_and_exclude<T>();
	bind_bodies_and_areas<T>();

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "position"), "set_position", "get_position");
	add_mask_and_exclude_properties<T>(PROPERTY_HINT_LAYERS_3D_PHYSICS);
	add_bodies_and_areas_properties<T>();
}

// ---- Shape.

void PhysicsShapeQueryParameters3D::set_shape(const Ref<Resource> &p_shape_ref) {
	// Checked before anything is assigned, because the RID is read through the reference below. A
	// refused null leaves the earlier shape and RID in place, so this setter cannot be used to
	// clear the shape.
	CHECK_FAIL(p_shape_ref.is_null());
	// Keeping the reference stops the resource, and with it the shape behind the RID, from being
	// freed while the query still uses it.
	shape_ref = p_shape_ref;
	parameters.shape_rid = p_shape_ref->get_rid();
}

// Keeps shape_ref and the RID in agreement. After set_shape with a shape whose RID is A, passing A
// again changes nothing and the resource stays held; passing B drops the resource and stores B
// alone. From then on the query holds no reference, so the caller must keep B's shape alive.
void PhysicsShapeQueryParameters3D::set_shape_rid(const RID &p_shape) {
	if (parameters.shape_rid != p_shape) {
		shape_ref = Ref<Resource>();
		parameters.shape_rid = p_shape;
	}
}

void PhysicsShapeQueryParameters3D::set_exclude(const TypedArray<RID> &p_exclude) {
	physics_exclusion::set_rids(parameters.exclude, p_exclude);
}

TypedArray<RID> PhysicsShapeQueryParameters3D::get_exclude() const {
	return physics_exclusion::get_rids(parameters.exclude);
}

void PhysicsShapeQueryParameters3D::_bind_methods() {
	using T = PhysicsShapeQueryParameters3D;
	ClassDB::bind_method("set_shape", &T::set_shape);
	ClassDB::bind_method("get_shape", &T::get_shape);
	ClassDB::bind_method("set_shape_rid", &T::set_shape_rid);
	ClassDB::bind_method("get_shape_rid", &T::get_shape_rid);
	ClassDB::bind_method("set_transform", &T::set_transform);
	ClassDB::bind_method("get_transform", &T::get_transform);
	ClassDB::bind_method("set_motion", &T::set_motion);
	ClassDB::bind_method("get_motion", &T::get_motion);
	ClassDB::bind_method("set_margin", &T::set_margin);
	ClassDB::bind_method("get_margin", &T::get_margin);
	bind_mask_and_exclude<T>();
	bind_bodies_and_areas<T>();

	const StringName cls = get_class_static();
	add_mask_and_exclude_properties<T>(PROPERTY_HINT_LAYERS_3D_PHYSICS);
	// The range is a hint for editing the property and does not itself clamp a value that a script
	// assigns.
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "margin", PROPERTY_HINT_RANGE, "0,100,0.01"), "set_margin", "get_margin");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR3, "motion"), "set_motion", "get_motion");
	// shape and shape_rid both set the one RID that the query uses, so the later assignment wins.
	// Copying both from a query that holds a resource works in either order, since assigning the
	// matching RID keeps the resource.
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "shape", PROPERTY_HINT_RESOURCE_TYPE, "Shape3D"), "set_shape", "get_shape");
	ClassDB::add_property(cls, PropertyInfo(Variant::RID, "shape_rid"), "set_shape_rid", "get_shape_rid");
	ClassDB::add_property(cls, PropertyInfo(Variant::TRANSFORM3D, "transform"), "set_transform", "get_transform");
	add_bodies_and_areas_properties<T>();
}
