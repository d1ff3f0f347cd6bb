// The reference-counted query objects of 3D space queries: each wraps one parameter record of
// PhysicsDirectSpaceState3D and exposes its fields to scripts; the space state reads the record
// in place, so an object can be filled once and reused.
#pragma once

#include "core/io/resource.h"
#include "core/object/ref_counted.h"
#include "servers/physics_3d/physics_direct_space_state_3d.h"

// Gathers the inputs of a ray, point or shape query by plain assignment: the inline setters write
// straight into a record held by value and check nothing, so whatever a caller sets is what the
// query later sees. The exclusion list crosses the script boundary as a typed array of RIDs
// through its own setter and getter. A setting stays in force until it is set again, so a reused
// object carries every earlier choice into the next query. The shape form also keeps a resource
// reference beside its record.
class PhysicsRayQueryParameters3D : public RefCounted {
	ZCLASS(PhysicsRayQueryParameters3D, RefCounted);

	// No constructor here touches the record, so a field that was never set holds the default that
	// RayParameters gives it.
	PhysicsDirectSpaceState3D::RayParameters parameters;

protected:
	static void _bind_methods();

public:
	// Returns a reference to the member, not a copy: it is valid only while this object lives, and
	// a later setter call changes what the holder of the reference reads.
	const PhysicsDirectSpaceState3D::RayParameters &get_parameters() const { return parameters; }

	// Takes only the end points, the mask and the exclusions. The four switches for bodies, areas,
	// inside hits and back faces are not arguments and have to be changed through their setters
	// afterwards.
	static Ref<PhysicsRayQueryParameters3D> create(const Vector3 &p_from, const Vector3 &p_to, uint32_t p_collision_mask, const TypedArray<RID> &p_exclude);

	// The two ends are independent, so moving a ray takes both setters. With a ray from (0, 0, 0)
	// to (0, -10, 0), set_from((5, 0, 0)) alone leaves a slanted ray that still ends at (0, -10,
	// 0).
	void set_from(const Vector3 &p_from) { parameters.from = p_from; }
	Vector3 get_from() const { return parameters.from; }
	void set_to(const Vector3 &p_to) { parameters.to = p_to; }
	Vector3 get_to() const { return parameters.to; }
	// All 32 bits are stored as given, zero included; a mask of 5 has bits 0 and 2 set.
	void set_collision_mask(uint32_t p_mask) { parameters.collision_mask = p_mask; }
	uint32_t get_collision_mask() const { return parameters.collision_mask; }
	void set_exclude(const TypedArray<RID> &p_exclude);
	TypedArray<RID> get_exclude() const;
	// Independent of the area switch: turning one on does not turn the other off, and both may be
	// off.
	void set_collide_with_bodies(bool p_enable) { parameters.collide_with_bodies = p_enable; }
	bool is_collide_with_bodies_enabled() const { return parameters.collide_with_bodies; }
	void set_collide_with_areas(bool p_enable) { parameters.collide_with_areas = p_enable; }
	bool is_collide_with_areas_enabled() const { return parameters.collide_with_areas; }
	void set_hit_from_inside(bool p_enable) { parameters.hit_from_inside = p_enable; }
	bool is_hit_from_inside_enabled() const { return parameters.hit_from_inside; }
	void set_hit_back_faces(bool p_enable) { parameters.hit_back_faces = p_enable; }
	bool is_hit_back_faces_enabled() const { return parameters.hit_back_faces; }
};

class PhysicsPointQueryParameters3D : public RefCounted {
	ZCLASS(PhysicsPointQueryParameters3D, RefCounted);

	PhysicsDirectSpaceState3D::PointParameters parameters;

protected:
	static void _bind_methods();

public:
	const PhysicsDirectSpaceState3D::PointParameters &get_parameters() const { return parameters; }

	void set_position(const Vector3 &p_position) { parameters.position = p_position; }
	Vector3 get_position() const { return parameters.position; }
	void set_collision_mask(uint32_t p_mask) { parameters.collision_mask = p_mask; }
	uint32_t get_collision_mask() const { return parameters.collision_mask; }
	void set_exclude(const TypedArray<RID> &p_exclude);
	TypedArray<RID> get_exclude() const;
	void set_collide_with_bodies(bool p_enable) { parameters.collide_with_bodies = p_enable; }
	bool is_collide_with_bodies_enabled() const { return parameters.collide_with_bodies; }
	void set_collide_with_areas(bool p_enable) { parameters.collide_with_areas = p_enable; }
	bool is_collide_with_areas_enabled() const { return parameters.collide_with_areas; }
};

// A shape can be given as a resource or as a bare RID, but the record carries only shape_rid, so
// both setters have to keep that field and shape_ref in step.
class PhysicsShapeQueryParameters3D : public RefCounted {
	ZCLASS(PhysicsShapeQueryParameters3D, RefCounted);

	PhysicsDirectSpaceState3D::ShapeParameters parameters;
	// The shape resource last given to set_shape, kept while its RID is the record's shape.
	Ref<Resource> shape_ref;

protected:
	static void _bind_methods();

public:
	const PhysicsDirectSpaceState3D::ShapeParameters &get_parameters() const { return parameters; }

	void set_shape(const Ref<Resource> &p_shape_ref);
	// Reads the reference, not the record, so it can be null while get_shape_rid names a shape
	// that was given by RID alone.
	Ref<Resource> get_shape() const { return shape_ref; }
	// A RID holds no reference to what it names, so the caller must keep the shape alive for as
	// long as queries use this object.
	void set_shape_rid(const RID &p_shape);
	RID get_shape_rid() const { return parameters.shape_rid; }
	void set_transform(const Transform3D &p_transform) { parameters.transform = p_transform; }
	Transform3D get_transform() const { return parameters.transform; }
	// Kept apart from the transform: set_transform leaves the motion of an earlier query in place.
	void set_motion(const Vector3 &p_motion) { parameters.motion = p_motion; }
	Vector3 get_motion() const { return parameters.motion; }
	void set_margin(real_t p_margin) { parameters.margin = p_margin; }
	real_t get_margin() const { return parameters.margin; }
	void set_collision_mask(uint32_t p_mask) { parameters.collision_mask = p_mask; }
	uint32_t get_collision_mask() const { return parameters.collision_mask; }
	void set_exclude(const TypedArray<RID> &p_exclude);
	TypedArray<RID> get_exclude() const;
	void set_collide_with_bodies(bool p_enable) { parameters.collide_with_bodies = p_enable; }
	bool is_collide_with_bodies_enabled() const { return parameters.collide_with_bodies; }
	void set_collide_with_areas(bool p_enable) { parameters.collide_with_areas = p_enable; }
	bool is_collide_with_areas_enabled() const { return parameters.collide_with_areas; }
};
