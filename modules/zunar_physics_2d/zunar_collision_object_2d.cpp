// ZunarCollisionObject2D: shape entries and their world bounds.

#include "modules/zunar_physics_2d/zunar_collision_object_2d.h"

#include "core/errors/error_macros.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"

Rect2 ZunarCollisionObject2D::xform_rect(const Transform2D &p_xform, const Rect2 &p_rect) {
	const Vector2 corners[4] = { p_rect.position, p_rect.position + Vector2(p_rect.size.x, 0), p_rect.position + Vector2(0, p_rect.size.y), p_rect.position + p_rect.size };
	Rect2 r(p_xform.xform(corners[0]), Vector2());
	for (int i = 1; i < 4; i++) {
		r.expand_to(p_xform.xform(corners[i]));
	}
	return r;
}

ZunarCollisionObject2D::~ZunarCollisionObject2D() {
	for (const Shape &s : shapes) {
		s.shape->remove_owner(this);
	}
}

void ZunarCollisionObject2D::mark_moved() {
	if (space) {
		moved_step = space->get_step_serial();
	}
}

void ZunarCollisionObject2D::_reregister_in_broad_phase() {
	if (space) {
		space->remove_pairs_of(this);
		mark_moved();
	}
}

void ZunarCollisionObject2D::set_collision_layer(uint32_t p_layer) {
	if (collision_layer != p_layer) {
		collision_layer = p_layer;
		_reregister_in_broad_phase();
	}
}

void ZunarCollisionObject2D::set_collision_mask(uint32_t p_mask) {
	if (collision_mask != p_mask) {
		collision_mask = p_mask;
		_reregister_in_broad_phase();
	}
}

void ZunarCollisionObject2D::_update_shape_bounds() {
	for (Shape &s : shapes) {
		s.aabb_cache = xform_rect(transform * s.xform, s.shape->get_aabb());
	}
	_shapes_changed();
}

void ZunarCollisionObject2D::update_shape_bounds_swept(const Vector2 &p_motion) {
	for (Shape &s : shapes) {
		const Rect2 bounds = xform_rect(transform * s.xform, s.shape->get_aabb());
		s.aabb_cache = bounds.merge(Rect2(bounds.position + p_motion, bounds.size));
	}
}

void ZunarCollisionObject2D::set_shape_as_one_way_collision(int p_index, bool p_enable, real_t p_margin, const Vector2 &p_direction) {
	CHECK_INDEX(p_index, int(shapes.size()));
	Shape &s = shapes[p_index];
	s.one_way_collision = p_enable;
	s.one_way_collision_margin = p_margin;
	s.one_way_collision_direction = p_direction;
}

void ZunarCollisionObject2D::set_transform(const Transform2D &p_transform) {
	transform = p_transform;
	inv_transform = p_transform.affine_inverse();
	for (Shape &s : shapes) {
		s.aabb_cache = xform_rect(transform * s.xform, s.shape->get_aabb());
	}
}

void ZunarCollisionObject2D::add_shape(ZunarShape2D *p_shape, const Transform2D &p_xform, bool p_disabled) {
	Shape s;
	s.shape = p_shape;
	s.xform = p_xform;
	s.xform_inv = p_xform.affine_inverse();
	s.disabled = p_disabled;
	shapes.push_back(s);
	p_shape->add_owner(this);
	_update_shape_bounds();
}

void ZunarCollisionObject2D::set_shape(int p_index, ZunarShape2D *p_shape) {
	CHECK_INDEX(p_index, int(shapes.size()));
	// The elements leave while the entry still holds the shape they were made with (see
	// remove_shape): a pairing pass run by their removal would otherwise pair the new shape under
	// the old one's bounds.
	_reregister_in_broad_phase();
	shapes[p_index].shape->remove_owner(this);
	shapes[p_index].shape = p_shape;
	p_shape->add_owner(this);
	_update_shape_bounds();
}

void ZunarCollisionObject2D::set_shape_transform(int p_index, const Transform2D &p_xform) {
	CHECK_INDEX(p_index, int(shapes.size()));
	shapes[p_index].xform = p_xform;
	shapes[p_index].xform_inv = p_xform.affine_inverse();
	_update_shape_bounds();
}

void ZunarCollisionObject2D::set_shape_disabled(int p_index, bool p_disabled) {
	CHECK_INDEX(p_index, int(shapes.size()));
	shapes[p_index].disabled = p_disabled;
	_shapes_changed();
}

void ZunarCollisionObject2D::remove_shape(int p_index) {
	CHECK_INDEX(p_index, int(shapes.size()));
	// Every element of the object leaves the broad phase before the entries move down. Removing
	// an element runs a pairing pass over whatever moved since the last one, the object's other
	// elements included: after the erase, the element of entry i + 1 would be paired as entry i
	// and the last one as an entry that no longer exists.
	_reregister_in_broad_phase();
	shapes[p_index].shape->remove_owner(this);
	shapes.erase(shapes.begin() + p_index);
	_update_shape_bounds();
}

void ZunarCollisionObject2D::remove_shape(ZunarShape2D *p_shape) {
	for (int i = int(shapes.size()) - 1; i >= 0; i--) {
		if (shapes[i].shape == p_shape) {
			remove_shape(i);
		}
	}
}

const ZunarCollisionObject2D::Shape *ZunarCollisionObject2D::get_shape_entry(int p_index) const {
	CHECK_INDEX_V(p_index, int(shapes.size()), nullptr);
	return &shapes[p_index];
}
