// CanvasLayer: the layer's canvas, its attachment to its own or a custom viewport, its transform
// with the component cache, stacking, following the viewport and the visibility of its children.

#include "scene/main/canvas_layer.h"

#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "scene/main/canvas_item.h"
#include "scene/main/node_internal.h"
#include "scene/main/viewport.h"
#include "scene/resources/world_2d.h"
#include "servers/rendering/rendering_server.h"

#include <cmath>

// Owns one server canvas from construction to destruction and connects it to a viewport while the
// layer is in the tree. Entering the tree picks the custom viewport or else the enclosing one,
// attaches the canvas and sends the transform; leaving detaches it, and set_custom_viewport does
// both in turn. Setters store their value first and address the server's viewport only while one
// is attached. The matrix is what the server receives, with offset, rotation and scale as a cache
// rebuilt on demand. Viewports are kept as object ids and looked up at each use, so a freed one
// reads as null.
CanvasLayer::CanvasLayer() {
	canvas = RenderingServer::get_singleton()->canvas_create();
}

CanvasLayer::~CanvasLayer() {
	RenderingServer *rs = RenderingServer::get_singleton();
	// Without a server there is nothing to free the canvas from, so the destructor stops here.
	CHECK_NULL(RenderingServer::get_singleton());
	rs->free_rid(canvas);
}

// ---- Transform.

RID CanvasLayer::_attached_viewport_rid() {
	// The attached viewport may have been freed (a custom viewport held only by id): the layer
	// then counts as detached, and its dead server viewport is never addressed.
	if (viewport_rid.is_valid() && !get_attached_viewport()) {
		// With the handle cleared, later calls fail the is_valid() test at once and no longer look
		// the object up.
		viewport_rid = RID();
	}
	return viewport_rid;
}

// While detached nothing is sent; the matrix stays in the member and goes out after the next
// _attach. The call in the condition also clears a dead handle, which is why viewport_rid can be
// used directly afterwards.
void CanvasLayer::_send_transform() {
	if (_attached_viewport_rid().is_valid()) {
		RenderingServer::get_singleton()->viewport_set_canvas_transform(viewport_rid, canvas, transform);
	}
}

// Overwrites the whole matrix from the three components, so they must be fresh: the setters call
// _fresh_components first. The axes built here are perpendicular, so a skew passed to
// set_transform does not survive the next component setter.
void CanvasLayer::_compose_transform() {
	transform = Transform2D(Vector2(std::cos(rotation) * scale.x, std::sin(rotation) * scale.x),
			Vector2(-std::sin(rotation) * scale.y, std::cos(rotation) * scale.y), offset);
	_send_transform();
}

// Const because getters reach it, which is why the components and the flag are mutable.
void CanvasLayer::_decompose_transform() const {
	offset = transform.get_origin();
	rotation = transform.get_rotation();
	scale = transform.get_scale();
	components_stale = false;
}

void CanvasLayer::set_transform(const Transform2D &p_transform) {
	transform = p_transform;
	// Decomposing waits until a component is read or set, so repeated matrix updates cost no
	// trigonometry here.
	components_stale = true;
	_send_transform();
}

void CanvasLayer::set_offset(const Vector2 &p_offset) {
	// Must come before the assignment. After set_transform with a rotation of 0.5, this loads the
	// 0.5 that _compose_transform needs; done later, it would overwrite the new offset with the
	// old one.
	_fresh_components();
	offset = p_offset;
	_compose_transform();
}

Vector2 CanvasLayer::get_offset() const {
	return _fresh_components().offset;
}

// The angle is kept as given: 7 radians reads back as 7. After set_transform it is taken from the
// matrix, which cannot tell 7 from 7 minus a full turn.
void CanvasLayer::set_rotation(real_t p_radians) {
	_fresh_components();
	rotation = p_radians;
	_compose_transform();
}

real_t CanvasLayer::get_rotation() const {
	return _fresh_components().rotation;
}

// A scale of zero flattens the matrix, but the rotation stays in the cache, so a later nonzero
// scale brings the rotated layer back.
void CanvasLayer::set_scale(const Vector2 &p_scale) {
	_fresh_components();
	scale = p_scale;
	_compose_transform();
}

Vector2 CanvasLayer::get_scale() const {
	return _fresh_components().scale;
}

// Applies the layer's transform first, then the follow scale, then the viewport's canvas
// transform. With a layer offset of (10, 0), a follow scale of 0.5 and a canvas moved by (-100,
// 0), the origin goes to 10, then 5, then -95. Outside the tree only the layer's transform and the
// scale count.
Transform2D CanvasLayer::get_final_transform() const {
	if (!follow_viewport) {
		return transform;
	}
	Transform2D follow;
	follow.scale(Vector2(follow_viewport_scale, follow_viewport_scale));
	if (is_inside_tree()) {
		if (Viewport *viewport = get_attached_viewport()) {
			follow = viewport->get_canvas_transform() * follow;
		}
	}
	return follow * transform;
}

// ---- Stacking and visibility.

int CanvasLayer::_stacking_sub_index() const {
	// Position among the siblings, internal children included. It orders layers that have the same
	// layer number.
	return get_index(true);
}

void CanvasLayer::set_layer(int p_layer) {
	layer = p_layer;
	if (_attached_viewport_rid().is_valid()) {
		RenderingServer::get_singleton()->viewport_set_canvas_stacking(viewport_rid, canvas, layer, _stacking_sub_index());
		// The lookup cannot give null here: _attached_viewport_rid() returns a valid handle only
		// if the viewport still exists.
		get_attached_viewport()->_gui_mark_roots_dirty();
	}
}

void CanvasLayer::update_canvas_stacking() {
	if (!is_inside_tree() || !_attached_viewport_rid().is_valid()) {
		return;
	}
	RenderingServer::get_singleton()->viewport_set_canvas_stacking(viewport_rid, canvas, layer, _stacking_sub_index());
}

// Updates direct CanvasItem children only; deeper items are reached through
// _set_parent_chain_visible. Other children, such as a nested CanvasLayer, are skipped.
void CanvasLayer::set_visible(bool p_visible) {
	if (visible == p_visible) {
		return;
	}
	visible = p_visible;
	// Emitted before the children are updated, so handlers already read the new value from
	// is_visible() while the children still have the old state on the server.
	emit_signal(SCENE_NAME("visibility_changed"));
	RenderingServer *rs = RenderingServer::get_singleton();
	for (int i = 0; i < get_child_count(true); i++) {
		CanvasItem *child = Object::down_cast<CanvasItem>(get_child(i, true));
		if (!child) {
			continue;
		}
		// The child's own flag is combined with the layer's, not changed, so a child hidden by
		// itself stays hidden when the layer is shown again.
		rs->canvas_item_set_visible(child->get_canvas_item(), p_visible && child->is_visible());
		child->_set_parent_chain_visible(p_visible);
	}
}

// ---- Following the viewport.

void CanvasLayer::set_follow_viewport(bool p_enable) {
	if (follow_viewport == p_enable) {
		return;
	}
	follow_viewport = p_enable;
	update_follow_viewport();
}

void CanvasLayer::set_follow_viewport_scale(real_t p_ratio) {
	follow_viewport_scale = p_ratio;
	update_follow_viewport();
}

void CanvasLayer::update_follow_viewport() {
	if (!is_inside_tree()) {
		return;
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	Viewport *vp = get_attached_viewport();
	if (follow_viewport && vp) {
		// The server draws the layer's canvas as a child of the viewport's own world canvas,
		// following its canvas transform at the chosen scale.
		rs->canvas_set_parent(canvas, vp->get_world_2d()->get_canvas(), follow_viewport_scale);
	} else {
		// An empty parent and a scale of 1 undo an earlier link, so turning following off needs no
		// separate path.
		rs->canvas_set_parent(canvas, RID(), 1.0);
	}
}

// ---- Viewports.

Viewport *CanvasLayer::get_attached_viewport() const {
	return ObjectDB::get_instance<Viewport>(attached_viewport_id);
}

Node *CanvasLayer::get_custom_viewport() const {
	return ObjectDB::get_instance<Viewport>(custom_viewport_id);
}

// Falls back to (1, 1), not zero, outside the tree or without a viewport, so a caller that divides
// by the size still gets a defined result.
Vector2 CanvasLayer::get_viewport_size() const {
	if (!is_inside_tree()) {
		return Vector2(1, 1);
	}
	Viewport *vp = get_attached_viewport();
	CHECK_NULL_V_MSG(vp, Vector2(1, 1), "Viewport is not initialized.");
	return vp->get_visible_rect().size;
}

// Built anew for each connect and disconnect. Both must use the same viewport and the same parent,
// or the disconnect would not match the connection made earlier.
Callable CanvasLayer::_parent_order_callable(Viewport *p_viewport) const {
	Array bound;
	bound.push_back(get_parent());
	return callable_mp(p_viewport, &Viewport::canvas_parent_mark_dirty).bindv(bound);
}

// Sends neither transform nor stacking; the callers do that next, once viewport_rid is set.
void CanvasLayer::_attach(Viewport *p_viewport) {
	RenderingServer *rs = RenderingServer::get_singleton();
	attached_viewport_id = p_viewport->get_instance_id();
	p_viewport->_canvas_layer_add(this);
	viewport_rid = p_viewport->get_viewport_rid();
	rs->viewport_attach_canvas(viewport_rid, canvas);
}

void CanvasLayer::_detach() {
	// A viewport freed meanwhile is not touched: the server dropped its canvases with it.
	Viewport *vp = get_attached_viewport();
	if (vp) {
		if (Node *parent = get_parent()) {
			parent->disconnect(SCENE_NAME("child_order_changed"), _parent_order_callable(vp));
		}
		vp->_canvas_layer_remove(this);
		RenderingServer::get_singleton()->viewport_remove_canvas(viewport_rid, canvas);
	}
	// Cleared even when the viewport was already gone, so later setters find the layer detached.
	// It must follow viewport_remove_canvas, which still needs the handle.
	viewport_rid = RID();
}

void CanvasLayer::set_custom_viewport(Node *p_viewport) {
	CHECK_NULL_MSG(p_viewport, "Cannot set viewport to nullptr.");
	if (is_inside_tree()) {
		// Must run before _attach replaces attached_viewport_id, since it finds the old viewport
		// through that id.
		_detach();
	}
	Viewport *custom = Object::down_cast<Viewport>(p_viewport);
	// A node that is not a Viewport clears the custom choice, and the layer then uses the
	// enclosing viewport. Outside the tree only the id is stored, for use on entering.
	custom_viewport_id = custom ? custom->get_instance_id() : ObjectID();
	if (!is_inside_tree()) {
		return;
	}
	Viewport *vp = custom ? custom : get_viewport();
	CHECK_NULL_MSG(vp, "Viewport is not initialized.");
	_attach(vp);
	RenderingServer *rs = RenderingServer::get_singleton();
	// Layer order and transform are set per viewport and canvas, so the new viewport has to be
	// given both.
	rs->viewport_set_canvas_stacking(viewport_rid, canvas, layer, _stacking_sub_index());
	rs->viewport_set_canvas_transform(viewport_rid, canvas, transform);
	if (Node *parent = get_parent()) {
		parent->connect(SCENE_NAME("child_order_changed"), _parent_order_callable(vp), CONNECT_REFERENCE_COUNTED);
	}
}

void CanvasLayer::_notification(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_ENTER_TREE: {
			Viewport *vp = ObjectDB::get_instance<Viewport>(custom_viewport_id);
			// Covers both a custom viewport that was never set and one that has been freed since.
			if (!vp) {
				vp = get_viewport();
			}
			// Stored before the check so that a failed entry leaves an empty id, which the exit
			// case tests.
			attached_viewport_id = vp ? vp->get_instance_id() : ObjectID();
			CHECK_NULL_MSG(vp, "Viewport is not initialized.");
			_attach(vp);
			RenderingServer::get_singleton()->viewport_set_canvas_transform(viewport_rid, canvas, transform);
			update_follow_viewport();
			if (Node *parent = get_parent()) {
				// Sibling layers in the same viewport make the same connection. Reference counting
				// lets each one connect and disconnect, and the link lasts until the final one
				// leaves.
				parent->connect(SCENE_NAME("child_order_changed"), _parent_order_callable(vp), CONNECT_REFERENCE_COUNTED);
				vp->canvas_parent_mark_dirty(parent);
			}
		} break;
		case NOTIFICATION_EXIT_TREE: {
			// An empty id means that entering failed and nothing was attached. A viewport freed in
			// the meantime still has a valid id and goes on to _detach, which handles it.
			if (!attached_viewport_id.is_valid()) {
				err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Parameter \"vp\" is null.", "Viewport is not initialized.");
				return;
			}
			_detach();
			update_follow_viewport();
		} break;
	}
}

// Properties refer to their accessors by name, so renaming a bound method means changing the
// matching add_property call too.
void CanvasLayer::_bind_methods() {
	ClassDB::bind_method("set_layer", &CanvasLayer::set_layer);
	ClassDB::bind_method("get_layer", &CanvasLayer::get_layer);
	ClassDB::bind_method("set_visible", &CanvasLayer::set_visible);
	ClassDB::bind_method("is_visible", &CanvasLayer::is_visible);
	ClassDB::bind_method("show", &CanvasLayer::show);
	ClassDB::bind_method("hide", &CanvasLayer::hide);
	ClassDB::bind_method("set_transform", &CanvasLayer::set_transform);
	ClassDB::bind_method("get_transform", &CanvasLayer::get_transform);
	ClassDB::bind_method("get_final_transform", &CanvasLayer::get_final_transform);
	ClassDB::bind_method("set_offset", &CanvasLayer::set_offset);
	ClassDB::bind_method("get_offset", &CanvasLayer::get_offset);
	ClassDB::bind_method("set_rotation", &CanvasLayer::set_rotation);
	ClassDB::bind_method("get_rotation", &CanvasLayer::get_rotation);
	ClassDB::bind_method("set_scale", &CanvasLayer::set_scale);
	ClassDB::bind_method("get_scale", &CanvasLayer::get_scale);
	ClassDB::bind_method("set_follow_viewport", &CanvasLayer::set_follow_viewport);
	ClassDB::bind_method("is_following_viewport", &CanvasLayer::is_following_viewport);
	ClassDB::bind_method("set_follow_viewport_scale", &CanvasLayer::set_follow_viewport_scale);
	ClassDB::bind_method("get_follow_viewport_scale", &CanvasLayer::get_follow_viewport_scale);
	ClassDB::bind_method("set_custom_viewport", &CanvasLayer::set_custom_viewport);
	ClassDB::bind_method("get_custom_viewport", &CanvasLayer::get_custom_viewport);
	ClassDB::bind_method("get_canvas", &CanvasLayer::get_canvas);

	const StringName cls = get_class_static();
	ClassDB::add_signal(cls, MethodInfo("visibility_changed"));
	ClassDB::add_property_group(cls, "Layer", "");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "layer", PROPERTY_HINT_RANGE, itos(INT32_MIN) + "," + itos(INT32_MAX) + ",1"), "set_layer", "get_layer");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "visible"), "set_visible", "is_visible");
	ClassDB::add_property_group(cls, "Transform", "");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "offset", PROPERTY_HINT_NONE, "suffix:px"), "set_offset", "get_offset");
	// The range is in degrees, three turns either way, while the stored value and both accessors
	// use radians.
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "rotation", PROPERTY_HINT_RANGE, "-1080,1080,0.1,or_less,or_greater,radians_as_degrees"), "set_rotation", "get_rotation");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "scale", PROPERTY_HINT_LINK), "set_scale", "get_scale");
	ClassDB::add_property(cls, PropertyInfo(Variant::TRANSFORM2D, "transform", PROPERTY_HINT_NONE, "suffix:px"), "set_transform", "get_transform");
	ClassDB::add_property_group(cls, "", "");
	// PROPERTY_USAGE_NONE keeps the viewport out of saved scenes and the inspector; scripts can
	// still set it.
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "custom_viewport", PROPERTY_HINT_RESOURCE_TYPE, "Viewport", PROPERTY_USAGE_NONE), "set_custom_viewport", "get_custom_viewport");
	ClassDB::add_property_group(cls, "Follow Viewport", "follow_viewport");
	// The group hint makes this flag the checkbox of the whole group.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "follow_viewport_enabled", PROPERTY_HINT_GROUP_ENABLE), "set_follow_viewport", "is_following_viewport");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "follow_viewport_scale", PROPERTY_HINT_RANGE, "0.001,1000,0.001,or_greater,or_less"), "set_follow_viewport_scale", "get_follow_viewport_scale");
}
