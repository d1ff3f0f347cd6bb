// Node2D: the canvas item with a transform of its own (position, rotation, scale, skew). The matrix
// is authoritative; the components are a cache rebuilt from it only when one is read or changed
// after the matrix was set whole.
#pragma once

#include "core/object/required_object.h"
#include "scene/main/canvas_item.h"

class Node2D : public CanvasItem {
	ZCLASS(Node2D, CanvasItem);

	mutable bool components_stale = false;
	mutable Vector2 position;
	mutable real_t rotation = 0;
	mutable Vector2 scale = Vector2(1, 1);
	mutable real_t skew = 0;
	Transform2D transform;

	void _compose_transform();
	void _decompose_transform() const;
	// The components, decomposed from the matrix first when they are stale.
	const Node2D &_fresh_components() const {
		if (components_stale) {
			_decompose_transform();
		}
		return *this;
	}
	// Brings the components up to date, lets p_edit change them, and composes the matrix.
	template <typename F>
	void _edit_components(F &&p_edit) {
		_fresh_components();
		p_edit();
		_compose_transform();
	}
	void _move_along_axis(int p_axis, real_t p_delta, bool p_scaled);
	// The viewport's GUI-roots mark, connected to the parent's "child_order_changed".
	static Callable _roots_order_callable(Viewport *p_viewport);
	// Applies one global component through the parent item: p_change edits the global matrix.
	template <typename F>
	Transform2D _local_from_global_edit(F &&p_change) const;

protected:
	void _notification(int p_notification);
	static void _bind_methods();
	Transform2D _get_relative_transform_to_parent_bind(RequiredParam<Node> p_parent) const { return get_relative_transform_to_parent(p_parent.ptr()); }

public:
	// Scale components whose magnitude is below this become this (a zero scale cannot be undone).
	static constexpr real_t MIN_SCALE = 0.00001f;

	void set_position(const Vector2 &p_position);
	void set_rotation(real_t p_radians);
	void set_rotation_degrees(real_t p_degrees);
	void set_skew(real_t p_radians);
	void set_scale(const Vector2 &p_scale);
	Vector2 get_position() const;
	real_t get_rotation() const;
	real_t get_rotation_degrees() const;
	real_t get_skew() const;
	Vector2 get_scale() const;

	void rotate(real_t p_radians);
	void move_local_x(real_t p_delta, bool p_scaled = false);
	void move_local_y(real_t p_delta, bool p_scaled = false);
	void translate(const Vector2 &p_amount);
	void global_translate(const Vector2 &p_amount);
	void apply_scale(const Vector2 &p_amount);

	void set_global_position(const Vector2 &p_position);
	Vector2 get_global_position() const;
	void set_global_rotation(real_t p_radians);
	void set_global_rotation_degrees(real_t p_degrees);
	real_t get_global_rotation() const;
	real_t get_global_rotation_degrees() const;
	void set_global_skew(real_t p_radians);
	real_t get_global_skew() const;
	void set_global_scale(const Vector2 &p_scale);
	Vector2 get_global_scale() const;
	void set_transform(const Transform2D &p_transform);
	void set_global_transform(const Transform2D &p_transform);
	Transform2D get_transform() const override { return transform; }
	// Moves the node under p_parent; by default it keeps its global transform there.
	void reparent(Node *p_parent, bool p_keep_global_transform = true) override;

	void look_at(const Vector2 &p_pos);
	real_t get_angle_to(const Vector2 &p_pos) const;
	Vector2 to_local(Vector2 p_global) const;
	Vector2 to_global(Vector2 p_local) const;
	Transform2D get_relative_transform_to_parent(const Node *p_parent) const;

	Node2D();
};
