// ZunarCollisionObject2D: what bodies and areas share: the space they live in, their transform,
// their shape entries with world bounds, collision layers and the ids of the scene objects they
// stand for. Shape entries register the object as an owner of their shape.
#pragma once

#include "core/math/rect2.h"
#include "core/math/transform_2d.h"
#include "core/object/object_id.h"
#include "core/templates/rid.h"

#include <cstdint>
#include <vector>

class ZunarShape2D;
class ZunarSpace2D;

class ZunarCollisionObject2D {
public:
	// The space's pair callback orders the two objects of a pair by this value.
	enum Type {
		TYPE_AREA,
		TYPE_BODY,
	};

	struct Shape {
		ZunarShape2D *shape = nullptr;
		Transform2D xform;
		Transform2D xform_inv;
		Rect2 aabb_cache; // world bounds, refreshed with the transform
		bool disabled = false;
		// A one-way shape stops only what comes against its direction (given in the shape's frame).
		bool one_way_collision = false;
		real_t one_way_collision_margin = 0;
		Vector2 one_way_collision_direction = Vector2(0, 1);
	};

private:
	Type type;
	RID self;
	ObjectID instance_id;
	ObjectID canvas_instance_id;
	uint32_t collision_layer = 1;
	uint32_t collision_mask = 1;
	real_t collision_priority = 1.0f;
	// The step of the space in which the object was last moved or changed by hand (see mark_moved).
	uint64_t moved_step = UINT64_MAX;

protected:
	ZunarSpace2D *space = nullptr;
	Transform2D transform;
	Transform2D inv_transform;
	std::vector<Shape> shapes;

	// A change of the shapes (added, removed, moved, resized) that the subclass must account for.
	virtual void _shapes_changed() {}
	void _update_shape_bounds();
	// Takes the object's entries out of the space's broad phase, which ends their pairs; the next
	// update registers them afresh, so new pairs test the object's current state. A change that
	// renumbers the entries or replaces a shape calls it before the change: an element's index
	// always names the entry, with the shape, it was registered for.
	void _reregister_in_broad_phase();

public:
	// The world rectangle around a local rectangle placed by a transform.
	static Rect2 xform_rect(const Transform2D &p_xform, const Rect2 &p_rect);

	void set_self(const RID &p_self) { self = p_self; }
	const RID &get_self() const { return self; }
	void set_instance_id(ObjectID p_id) { instance_id = p_id; }
	ObjectID get_instance_id() const { return instance_id; }
	void set_canvas_instance_id(ObjectID p_id) { canvas_instance_id = p_id; }
	ObjectID get_canvas_instance_id() const { return canvas_instance_id; }
	Type get_type() const { return type; }
	// A new layer or mask re-registers the entries: the broad phase tests layers when it pairs.
	void set_collision_layer(uint32_t p_layer);
	uint32_t get_collision_layer() const { return collision_layer; }
	void set_collision_mask(uint32_t p_mask);
	uint32_t get_collision_mask() const { return collision_mask; }
	void set_collision_priority(real_t p_priority) { collision_priority = p_priority; }
	real_t get_collision_priority() const { return collision_priority; }
	// Whether either object's mask meets the other's layer.
	bool collides_with(const ZunarCollisionObject2D *p_other) const {
		return (collision_mask & p_other->collision_layer) || (collision_layer & p_other->collision_mask);
	}

	ZunarSpace2D *get_space() const { return space; }
	virtual void set_space(ZunarSpace2D *p_space) = 0;
	// The next step re-tests the overlaps of this object with the areas around it, even when it
	// is not an active body (a static body or an area placed by hand).
	void mark_moved();
	bool is_moved_in_step(uint64_t p_step) const { return moved_step == p_step; }

	const Transform2D &get_transform() const { return transform; }
	const Transform2D &get_inv_transform() const { return inv_transform; }
	void set_transform(const Transform2D &p_transform);

	// Shape entries; indices are checked and reported.
	void add_shape(ZunarShape2D *p_shape, const Transform2D &p_xform, bool p_disabled);
	void set_shape(int p_index, ZunarShape2D *p_shape);
	void set_shape_transform(int p_index, const Transform2D &p_xform);
	void set_shape_disabled(int p_index, bool p_disabled);
	// Removes entry p_index, or every entry using p_shape.
	void remove_shape(int p_index);
	void remove_shape(ZunarShape2D *p_shape);
	int get_shape_count() const { return int(shapes.size()); }
	const Shape *get_shape_entry(int p_index) const;
	// Stores the entry's three one-way fields; the index is checked and reported.
	void set_shape_as_one_way_collision(int p_index, bool p_enable, real_t p_margin, const Vector2 &p_direction);
	// Called by a shape whose geometry changed.
	void shape_changed() { _update_shape_bounds(); }
	// Widens every entry's world bounds by the sweep along p_motion, so that the broad phase pairs
	// what a fast body will pass through during the step.
	void update_shape_bounds_swept(const Vector2 &p_motion);

	explicit ZunarCollisionObject2D(Type p_type = TYPE_BODY) :
			type(p_type) {}
	virtual ~ZunarCollisionObject2D();
};
