// PhysicsTestMotionParameters2D and PhysicsTestMotionResult2D: the script objects of the 2D
// motion test, each owning one record of PhysicsServer2D that the server's motion test reads or
// writes in place.
#pragma once

#include "core/object/ref_counted.h"
#include "core/variant/typed_array.h"
#include "servers/physics_2d/physics_server_2d.h"

// Setters write straight into the held record, so a motion test sees the latest values with no
// separate commit step. The flags, vectors and margin are stored unchecked, while the two
// exclusion lists go through conversions in the source file.
class PhysicsTestMotionParameters2D : public RefCounted {
	ZCLASS(PhysicsTestMotionParameters2D, RefCounted);

	// Held by value, so the record lives exactly as long as this object.
	PhysicsServer2D::MotionParameters parameters;

protected:
	static void _bind_methods();

public:
	// Returns a reference and not a copy: it must not outlive this object, and a setter called
	// later shows through it.
	const PhysicsServer2D::MotionParameters &get_parameters() const { return parameters; }

	Transform2D get_from() const { return parameters.from; }
	void set_from(const Transform2D &p_from) { parameters.from = p_from; }
	Vector2 get_motion() const { return parameters.motion; }
	void set_motion(const Vector2 &p_motion) { parameters.motion = p_motion; }
	real_t get_margin() const { return parameters.margin; }
	void set_margin(real_t p_margin) { parameters.margin = p_margin; }
	bool is_collide_separation_ray_enabled() const { return parameters.collide_separation_ray; }
	void set_collide_separation_ray_enabled(bool p_enabled) { parameters.collide_separation_ray = p_enabled; }
	TypedArray<RID> get_exclude_bodies() const;
	void set_exclude_bodies(const TypedArray<RID> &p_exclude);
	TypedArray<uint64_t> get_exclude_objects() const;
	void set_exclude_objects(const TypedArray<uint64_t> &p_exclude);
	bool is_recovery_as_collision_enabled() const { return parameters.recovery_as_collision; }
	void set_recovery_as_collision_enabled(bool p_enabled) { parameters.recovery_as_collision = p_enabled; }
};

// Nothing in this class clears the record, so the getters return whatever was last written through
// get_result_ptr, or the initial values if no test has run.
class PhysicsTestMotionResult2D : public RefCounted {
	ZCLASS(PhysicsTestMotionResult2D, RefCounted);

	PhysicsServer2D::MotionResult result;

protected:
	static void _bind_methods();

public:
	// The pointer leads into this object, so whoever passes it to the server must keep a reference
	// to the object until the writing is done. Reusing one object for a second test writes over
	// the first result.
	PhysicsServer2D::MotionResult *get_result_ptr() { return &result; }

	Vector2 get_travel() const { return result.travel; }
	Vector2 get_remainder() const { return result.remainder; }
	Vector2 get_collision_point() const { return result.collision_point; }
	Vector2 get_collision_normal() const { return result.collision_normal; }
	Vector2 get_collider_velocity() const { return result.collider_velocity; }
	ObjectID get_collider_id() const { return result.collider_id; }
	// The record's `collider` field is the RID of the physics object, while the scene object is
	// reached through `collider_id`. The two getters named after the collider therefore read
	// different fields.
	RID get_collider_rid() const { return result.collider; }
	Object *get_collider() const;
	int get_collider_shape() const { return result.collider_shape; }
	int get_collision_local_shape() const { return result.collision_local_shape; }
	real_t get_collision_depth() const { return result.collision_depth; }
	real_t get_collision_safe_fraction() const { return result.collision_safe_fraction; }
	real_t get_collision_unsafe_fraction() const { return result.collision_unsafe_fraction; }
};
