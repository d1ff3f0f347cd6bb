// The reference-counted query objects of 2D space queries: each wraps one parameter record of
// PhysicsDirectSpaceState2D and exposes its fields to scripts; the space state reads the record
// in place, so an object can be filled once and reused.
#pragma once

#include "core/io/resource.h"
#include "core/object/ref_counted.h"
#include "servers/physics_2d/physics_direct_space_state_2d.h"

// Holds ray, point and shape questions as plain records that scripts fill field by field and the
// engine reads whole through get_parameters. The three classes have no common query base: each
// repeats the mask, exclusion and body/area accessors under the same names, which lets the shared
// binding templates serve them all. The inline setters store what they are given without checking
// it. Only the shape query keeps state beside its record, a resource reference that has to agree
// with the record's RID.
class PhysicsRayQueryParameters2D : public RefCounted {
	ZCLASS(PhysicsRayQueryParameters2D, RefCounted);

	PhysicsDirectSpaceState2D::RayParameters parameters;

protected:
	static void _bind_methods();

public:
	// Refers to the member itself: the reference is valid only while this object lives, and later
	// setter calls show through it. Copy the record to keep a fixed question.
	const PhysicsDirectSpaceState2D::RayParameters &get_parameters() const { return parameters; }

	// The body, area and inside-hit switches have no argument here; change them through the
	// setters of the returned object.
	static Ref<PhysicsRayQueryParameters2D> create(const Vector2 &p_from, const Vector2 &p_to, uint32_t p_collision_mask, const TypedArray<RID> &p_exclude);

	void set_from(const Vector2 &p_from) { parameters.from = p_from; }
	Vector2 get_from() const { return parameters.from; }
	void set_to(const Vector2 &p_to) { parameters.to = p_to; }
	Vector2 get_to() const { return parameters.to; }
	// One bit per layer: the first and third layers together give 1 + 4 = 5.
	void set_collision_mask(uint32_t p_mask) { parameters.collision_mask = p_mask; }
	uint32_t get_collision_mask() const { return parameters.collision_mask; }
	void set_exclude(const TypedArray<RID> &p_exclude);
	TypedArray<RID> get_exclude() const;
	void set_collide_with_bodies(bool p_enable) { parameters.collide_with_bodies = p_enable; }
	bool is_collide_with_bodies_enabled() const { return parameters.collide_with_bodies; }
	void set_collide_with_areas(bool p_enable) { parameters.collide_with_areas = p_enable; }
	bool is_collide_with_areas_enabled() const { return parameters.collide_with_areas; }
	// Only the ray query has this switch, and the shared binding templates do not cover it, so
	// this class has to bind it itself.
	void set_hit_from_inside(bool p_enable) { parameters.hit_from_inside = p_enable; }
	bool is_hit_from_inside_enabled() const { return parameters.hit_from_inside; }
};

// Follows the pattern of the ray query, with one position in place of two end points.
class PhysicsPointQueryParameters2D : public RefCounted {
	ZCLASS(PhysicsPointQueryParameters2D, RefCounted);

	PhysicsDirectSpaceState2D::PointParameters parameters;

protected:
	static void _bind_methods();

public:
	const PhysicsDirectSpaceState2D::PointParameters &get_parameters() const { return parameters; }

	void set_position(const Vector2 &p_position) { parameters.position = p_position; }
	Vector2 get_position() const { return parameters.position; }
	// The canvas is held by id, not by reference, so the query neither keeps it alive nor notices
	// when it is freed.
	void set_canvas_instance_id(ObjectID p_id) { parameters.canvas_instance_id = p_id; }
	ObjectID get_canvas_instance_id() const { return parameters.canvas_instance_id; }
	void set_collision_mask(uint32_t p_mask) { parameters.collision_mask = p_mask; }
	uint32_t get_collision_mask() const { return parameters.collision_mask; }
	void set_exclude(const TypedArray<RID> &p_exclude);
	TypedArray<RID> get_exclude() const;
	void set_collide_with_bodies(bool p_enable) { parameters.collide_with_bodies = p_enable; }
	bool is_collide_with_bodies_enabled() const { return parameters.collide_with_bodies; }
	void set_collide_with_areas(bool p_enable) { parameters.collide_with_areas = p_enable; }
	bool is_collide_with_areas_enabled() const { return parameters.collide_with_areas; }
};

// The shape can be given as a resource or as a bare RID. Either way the query itself sees only the
// RID in the record; the resource reference is there to keep the resource alive and to answer
// get_shape.
class PhysicsShapeQueryParameters2D : public RefCounted {
	ZCLASS(PhysicsShapeQueryParameters2D, RefCounted);

	PhysicsDirectSpaceState2D::ShapeParameters parameters;
	// The shape resource last given to set_shape, kept while its RID is the record's shape.
	Ref<Resource> shape_ref;

protected:
	static void _bind_methods();

public:
	const PhysicsDirectSpaceState2D::ShapeParameters &get_parameters() const { return parameters; }

	// Has to change the reference and the record's RID together, since get_shape reads one and the
	// space state the other.
	void set_shape(const Ref<Resource> &p_shape_ref);
	// Null when no resource stands behind the RID, so a null answer does not mean that no shape is
	// set; get_shape_rid tells that.
	Ref<Resource> get_shape() const { return shape_ref; }
	// A RID other than the held resource's must drop the reference, or get_shape would report a
	// shape the query no longer uses. A RID keeps nothing alive, so the caller has to keep the
	// shape alive.
	void set_shape_rid(const RID &p_shape);
	RID get_shape_rid() const { return parameters.shape_rid; }
	void set_transform(const Transform2D &p_transform) { parameters.transform = p_transform; }
	Transform2D get_transform() const { return parameters.transform; }
	void set_motion(const Vector2 &p_motion) { parameters.motion = p_motion; }
	Vector2 get_motion() const { return parameters.motion; }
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
