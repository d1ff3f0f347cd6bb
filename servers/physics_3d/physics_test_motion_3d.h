// PhysicsTestMotionParameters3D and PhysicsTestMotionResult3D: the script objects of the 3D
// motion test, each owning one record of PhysicsServer3D that the server's motion test reads or
// writes in place.
#pragma once

#include "core/object/ref_counted.h"
#include "core/variant/typed_array.h"
#include "servers/physics_3d/physics_server_3d.h"

// Scripts set up a motion test through the parameter object and read its outcome from the result
// object. Each wraps a plain PhysicsServer3D record: native code reads the parameters through a
// const reference and fills the result through a writable pointer, so no copy is made between the
// script object and the record. The simple accessors are inline, and those that convert lists or
// check an index are defined in the source file.
class PhysicsTestMotionParameters3D : public RefCounted {
	ZCLASS(PhysicsTestMotionParameters3D, RefCounted);

	PhysicsServer3D::MotionParameters parameters;

protected:
	static void _bind_methods();

public:
	// The reference points into this object, so it is valid only while the object lives, and later
	// setter calls show through it.
	const PhysicsServer3D::MotionParameters &get_parameters() const { return parameters; }

	Transform3D get_from() const { return parameters.from; }
	void set_from(const Transform3D &p_from) { parameters.from = p_from; }
	Vector3 get_motion() const { return parameters.motion; }
	void set_motion(const Vector3 &p_motion) { parameters.motion = p_motion; }
	real_t get_margin() const { return parameters.margin; }
	void set_margin(real_t p_margin) { parameters.margin = p_margin; }
	int get_max_collisions() const { return parameters.max_collisions; }
	void set_max_collisions(int p_max_collisions) { parameters.max_collisions = p_max_collisions; }
	bool is_collide_separation_ray_enabled() const { return parameters.collide_separation_ray; }
	void set_collide_separation_ray_enabled(bool p_enabled) { parameters.collide_separation_ray = p_enabled; }
	TypedArray<RID> get_exclude_bodies() const;
	void set_exclude_bodies(const TypedArray<RID> &p_exclude);
	TypedArray<uint64_t> get_exclude_objects() const;
	void set_exclude_objects(const TypedArray<uint64_t> &p_exclude);
	bool is_recovery_as_collision_enabled() const { return parameters.recovery_as_collision; }
	void set_recovery_as_collision_enabled(bool p_enabled) { parameters.recovery_as_collision = p_enabled; }
};

// Has no setters: its contents change only through the pointer from get_result_ptr.
class PhysicsTestMotionResult3D : public RefCounted {
	ZCLASS(PhysicsTestMotionResult3D, RefCounted);

	PhysicsServer3D::MotionResult result;

protected:
	static void _bind_methods();

public:
	// The pointer stays owned by this object, so the caller must hold a reference to the object
	// for as long as something may write through it. What is written is visible to the getters at
	// once.
	PhysicsServer3D::MotionResult *get_result_ptr() { return &result; }

	Vector3 get_travel() const { return result.travel; }
	Vector3 get_remainder() const { return result.remainder; }
	real_t get_collision_safe_fraction() const { return result.collision_safe_fraction; }
	real_t get_collision_unsafe_fraction() const { return result.collision_unsafe_fraction; }
	// This is the bound that the indexed getters below check against; loop from 0 up to, but not
	// including, this value.
	int get_collision_count() const { return result.collision_count; }

	// Per collision: an index outside 0 to collision_count - 1 is reported and gives the neutral
	// value.
	Vector3 get_collision_point(int p_collision_index = 0) const;
	Vector3 get_collision_normal(int p_collision_index = 0) const;
	Vector3 get_collider_velocity(int p_collision_index = 0) const;
	ObjectID get_collider_id(int p_collision_index = 0) const;
	RID get_collider_rid(int p_collision_index = 0) const;
	Object *get_collider(int p_collision_index = 0) const;
	int get_collider_shape(int p_collision_index = 0) const;
	int get_collision_local_shape(int p_collision_index = 0) const;
	real_t get_collision_depth(int p_collision_index = 0) const;
};
