// CanvasLayer: a node that gives the 2D content below it a canvas of its own, drawn into a viewport
// at a stacking layer with its own transform (optionally following the viewport's canvas
// transform), and that shows or hides its canvas-item children.
#pragma once

#include "core/math/transform_2d.h"
#include "scene/main/node.h"

class Viewport;

class CanvasLayer : public Node {
	ZCLASS(CanvasLayer, Node);

	mutable bool components_stale = false;
	mutable Vector2 offset;
	mutable Vector2 scale = Vector2(1, 1);
	mutable real_t rotation = 0;
	int32_t layer = 1;
	Transform2D transform;
	RID canvas;
	// The custom viewport is held by id: it is not owned, and a freed one must never be touched.
	ObjectID custom_viewport_id;
	ObjectID attached_viewport_id;
	RID viewport_rid;
	int sort_index = 0;
	bool visible = true;
	bool follow_viewport = false;
	real_t follow_viewport_scale = 1.0;

	RID _attached_viewport_rid();
	void _send_transform();
	void _compose_transform();
	void _decompose_transform() const;
	// The components, decomposed from the matrix first when they are stale.
	const CanvasLayer &_fresh_components() const {
		if (components_stale) {
			_decompose_transform();
		}
		return *this;
	}
	int _stacking_sub_index() const;
	Callable _parent_order_callable(Viewport *p_viewport) const;
	void _attach(Viewport *p_viewport);
	void _detach();

protected:
	void _notification(int p_notification);
	static void _bind_methods();

public:
	void set_layer(int p_layer);
	int get_layer() const { return layer; }
	void set_visible(bool p_visible);
	bool is_visible() const { return visible; }
	void show() { set_visible(true); }
	void hide() { set_visible(false); }
	void set_transform(const Transform2D &p_transform);
	Transform2D get_transform() const { return transform; }
	Transform2D get_final_transform() const;
	void set_offset(const Vector2 &p_offset);
	Vector2 get_offset() const;
	void set_rotation(real_t p_radians);
	real_t get_rotation() const;
	void set_scale(const Vector2 &p_scale);
	Vector2 get_scale() const;
	void set_follow_viewport(bool p_enable);
	bool is_following_viewport() const { return follow_viewport; }
	void set_follow_viewport_scale(real_t p_ratio);
	real_t get_follow_viewport_scale() const { return follow_viewport_scale; }
	void set_custom_viewport(Node *p_viewport);
	Node *get_custom_viewport() const;
	RID get_canvas() const { return canvas; }

	// Running draw index handed to the root canvas items of this layer.
	int get_sort_index() { return sort_index++; }
	void reset_sort_index() { sort_index = 0; }
	RID get_viewport_rid() const { return viewport_rid; }
	// The viewport the canvas is attached to while the layer is in the tree, else null.
	Viewport *get_attached_viewport() const;
	Vector2 get_viewport_size() const;
	void update_canvas_stacking();
	// The viewport's name for the stacking update after its children were reordered.
	void update_layer_orders() { update_canvas_stacking(); }
	void update_follow_viewport();

	CanvasLayer();
	~CanvasLayer() override;
};
