// CanvasItem: the tree life cycle (joining the parent item or a canvas), visibility and its
// propagation, the deferred redraw, the global transform cache with its dirty walk, coordinates,
// ordering and the render settings sent to the rendering server.

#include "scene/main/canvas_item.h"

#include "core/input/input_event.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/overridable_call.h"
#include "core/object/script_language.h"
#include "core/string/translation_server.h"
#include "scene/main/canvas_layer.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/main/window.h"
#include "scene/resources/dpi_texture.h"
#include "scene/resources/material.h"
#include "scene/resources/world_2d.h"
#include "servers/display/accessibility_server.h"
#include "servers/rendering/rendering_server.h"

// Ties a node in the scene tree to one item in the rendering server, made in the constructor and
// freed in the destructor. Entering the tree links the item to its parent item or a canvas, then
// sends visibility and texture settings; leaving undoes the link. Render setters store a value and
// pass it on, while drawing waits for a deferred call that queue_redraw() schedules. Global
// transforms are cached behind a dirty flag, and a change walks down child_items to mark the items
// below. Visibility and inherited texture settings are pushed down the tree as well.
CanvasItem *CanvasItem::current_item_drawn = nullptr;
// Zero means that no item is drawing; _perform_redraw() sets the factor just before the draw
// callbacks and clears it after them.
double CanvasItem::current_drawing_oversampling = 0.0;

ZN_OVERRIDABLE_DEFINE(CanvasItem, draw, "scene/main/canvas_item.h", METHOD_FLAG_VIRTUAL, void)

namespace {

RenderingServer *canvas_rs() {
	return RenderingServer::get_singleton();
}

// Oversampling levels are counted by their users: the text server's glyph caches and the
// DPI-scaled textures keep their rasterisations of a level while it has users.
void oversampling_levels_reference(double p_level) {
	DPITexture::reference_oversampling_level(p_level);
}

void oversampling_levels_unreference(double p_level) {
	DPITexture::unreference_oversampling_level(p_level);
}

bool is_canvas_item(const Node *p_node) {
	return p_node && p_node->has_ancestor(Object::ANCESTOR_CANVAS_ITEM);
}

} // namespace

CanvasItem::CanvasItem() :
		transform_change_link(this) {
	_set_ancestor_flag(ANCESTOR_CANVAS_ITEM);
	canvas_item = canvas_rs()->canvas_item_create();
}

CanvasItem::~CanvasItem() {
	if (RenderingServer *rs = RenderingServer::get_singleton()) {
		rs->free_rid(canvas_item);
	} else {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Parameter \"RenderingServer::get_singleton()\" is null.");
	}
	// The link is a member of this item, so the tree's list must not keep it beyond the item's
	// life.
	if (transform_change_link.in_list()) {
		transform_change_link.remove_from_list();
	}
}

// ---- Life cycle.

void CanvasItem::_notification(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_ENTER_TREE: {
			_enter_tree();
		} break;
		case NOTIFICATION_EXIT_TREE: {
			_exit_tree();
		} break;
		case NOTIFICATION_PARENTED: {
			// The cached global transform was relative to the former parent.
			_mark_transform_dirty();
		} break;
		case NOTIFICATION_VISIBILITY_CHANGED: {
			emit_signal(SCENE_NAME("visibility_changed"));
		} break;
		case NOTIFICATION_WORLD_2D_CHANGED: {
			// The server parent and the canvas group both stem from the old world's canvas, so
			// they are dropped and worked out anew.
			_detach_from_canvas();
			_attach_to_canvas();
		} break;
		case NOTIFICATION_RESET_PHYSICS_INTERPOLATION: {
			if (is_visible_in_tree() && is_physics_interpolated_and_enabled()) {
				canvas_rs()->canvas_item_reset_physics_interpolation(canvas_item);
			}
		} break;
		case NOTIFICATION_ACCESSIBILITY_UPDATE: {
			const RID ae = get_accessibility_element();
			CHECK_FAIL(ae.is_null());
			if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
				// Reports the item's own flag only; an item hidden through an ancestor is not
				// flagged here.
				as->update_set_flag(ae, AccessibilityServerEnums::FLAG_HIDDEN, !visible);
			}
		} break;
	}
}

void CanvasItem::_enter_tree() {
	CHECK_FAIL(!is_inside_tree());
	Node *parent = get_parent();
	if (parent) {
		if (CanvasItem *parent_item = Object::down_cast<CanvasItem>(parent)) {
			// Parents enter the tree before their children, so the parent's visibility is already
			// settled.
			parent_chain_visible = parent_item->is_visible_in_tree();
			index_in_parent = parent_item->child_items.size();
			parent_item->child_items.push_back(this);
		} else {
			if (index_in_parent != INDEX_UNSET) {
				index_in_parent = INDEX_UNSET;
				err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "CanvasItem ENTER_TREE detected without EXIT_TREE, recovering.");
			}
			if (CanvasLayer *layer = Object::down_cast<CanvasLayer>(parent)) {
				parent_chain_visible = layer->is_visible();
			} else {
				Viewport *viewport = nullptr;
				// With neither an item nor a layer as parent, the nearest viewport decides. A
				// window can be hidden, so its signal is followed; any other viewport counts as
				// visible.
				for (Node *n = parent; n; n = n->get_parent()) {
					viewport = Object::down_cast<Viewport>(n);
					if (viewport) {
						break;
					}
				}
				CHECK_NULL(viewport);
				window = Object::down_cast<Window>(viewport);
				if (window) {
					window->connect(SCENE_NAME("visibility_changed"), callable_mp(this, &CanvasItem::_on_window_visibility_changed));
					parent_chain_visible = window->is_visible();
				} else {
					parent_chain_visible = true;
				}
			}
		}
	}

	// Set directly, without the dirty walk: children enter after their parent and each sets its
	// own flag here.
	global_transform_dirty = true;
	_attach_to_canvas();
	canvas_rs()->canvas_item_set_visible(canvas_item, visible && parent_chain_visible);
	if (is_visible_in_tree()) {
		notification(NOTIFICATION_VISIBILITY_CHANGED);
	}
	// No propagation is needed, since the children enter later and then read the value stored
	// here.
	_apply_texture_change(texture_filter_setting, false);
	_apply_texture_change(texture_repeat_setting, false);

	if (!transform_notify_blocked && !transform_change_link.in_list()) {
		get_tree()->get_transform_notify_list().add_last(&transform_change_link);
	}
	if (Viewport *viewport = get_viewport(); viewport && parent) {
		// Siblings make this same connection, so it is counted: the first one creates it and the
		// last disconnect in _exit_tree() removes it.
		parent->connect(SCENE_NAME("child_order_changed"), _parent_order_callable(viewport, parent), CONNECT_REFERENCE_COUNTED);
	}
	if (is_physics_interpolated_and_enabled()) {
		notification(NOTIFICATION_RESET_PHYSICS_INTERPOLATION);
	}
	_refresh_oversampling_scale(false);
}

void CanvasItem::_exit_tree() {
	if (transform_change_link.in_list()) {
		transform_change_link.remove_from_list();
	}
	_detach_from_canvas();

	Node *parent = get_parent();
	if (CanvasItem *parent_item = Object::down_cast<CanvasItem>(parent)) {
		if (index_in_parent == INDEX_UNSET) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "CanvasItem index_in_parent unset at EXIT_TREE.");
		} else {
			LocalVector<CanvasItem *> &siblings = parent_item->child_items;
			// Unordered removal: the last item takes the freed slot and learns its new index.
			if (index_in_parent < siblings.size()) {
				siblings[index_in_parent] = siblings[siblings.size() - 1];
				siblings.resize(siblings.size() - 1);
				// With children A, B, C, D and B leaving, D moves to index 1 and must be told.
				// When the last item itself leaves, its slot is already gone and there is nobody
				// to update.
				if (index_in_parent < siblings.size()) {
					siblings[index_in_parent]->index_in_parent = index_in_parent;
				}
			}
		}
	}
	index_in_parent = INDEX_UNSET;

	if (window) {
		window->disconnect(SCENE_NAME("visibility_changed"), callable_mp(this, &CanvasItem::_on_window_visibility_changed));
		window = nullptr;
	}
	// Both values belong to the place just left; _enter_tree() sets them again for the new one.
	global_transform_dirty = true;
	parent_chain_visible = false;
	_release_oversampling_level();
	if (Viewport *viewport = get_viewport(); viewport && parent) {
		parent->disconnect(SCENE_NAME("child_order_changed"), _parent_order_callable(viewport, parent));
	}
}

// A disconnect finds its connection only through an equal callable, bound argument included, so
// entering and leaving both build theirs here.
Callable CanvasItem::_parent_order_callable(Viewport *p_viewport, Node *p_parent) {
	Array bound;
	bound.push_back(p_parent);
	return callable_mp(p_viewport, &Viewport::canvas_parent_mark_dirty).bindv(bound);
}

// Below a parent item this item shares its canvas layer and hangs under it in the server.
// Otherwise the nearest layer or viewport above supplies the canvas, and the item joins that
// canvas's group. While attached, canvas_group is therefore set just for items without a parent
// item, a rule update_draw_order() depends on.
void CanvasItem::_attach_to_canvas() {
	CanvasItem *parent_item = get_parent_item();
	RenderingServer *rs = canvas_rs();
	Viewport *viewport = get_viewport();
	if (Node *parent = get_parent(); parent && viewport) {
		viewport->canvas_parent_mark_dirty(parent);
	}

	if (parent_item) {
		canvas_layer = parent_item->canvas_layer;
		rs->canvas_item_set_parent(canvas_item, parent_item->canvas_item);
		rs->canvas_item_set_visibility_layer(canvas_item, visibility_layer);
	} else {
		canvas_layer = nullptr;
		Viewport *owner_viewport = nullptr;
		// Ends at whichever comes first, so a layer outside the enclosing viewport is not picked
		// up.
		for (Node *n = this; n; n = n->get_parent()) {
			if (CanvasLayer *layer = Object::down_cast<CanvasLayer>(n)) {
				canvas_layer = layer;
				break;
			}
			owner_viewport = Object::down_cast<Viewport>(n);
			if (owner_viewport) {
				break;
			}
		}
		RID canvas;
		if (canvas_layer) {
			canvas = canvas_layer->get_canvas();
		} else if (owner_viewport) {
			Ref<World2D> world = owner_viewport->find_world_2d();
			if (world.is_valid()) {
				canvas = world->get_canvas();
			}
		}
		rs->canvas_item_set_parent(canvas_item, canvas);
		rs->canvas_item_set_visibility_layer(canvas_item, visibility_layer);
		// One group per canvas: a canvas with the id 42 gives _root_canvas42.
		canvas_group = StringName("_root_canvas" + itos(canvas.get_id()));
		add_to_group(canvas_group);
		if (canvas_layer) {
			canvas_layer->reset_sort_index();
		} else if (viewport) {
			viewport->_gui_reset_canvas_sort_index();
		}
	}

	queue_redraw();
	notification(NOTIFICATION_ENTER_CANVAS);
}

void CanvasItem::_detach_from_canvas() {
	// Sent first, while the canvas layer and the server link still stand, so that handlers can use
	// them.
	notification(NOTIFICATION_EXIT_CANVAS, true);
	canvas_rs()->canvas_item_set_parent(canvas_item, RID());
	canvas_layer = nullptr;
	if (!canvas_group.is_empty()) {
		remove_from_group(canvas_group);
		canvas_group = StringName();
	}
}

// A top-level item has no parent item even if its parent node is one, which makes it a root for
// transforms, canvas and z order. child_items still contains it, because _enter_tree() goes by the
// parent node, so walks over that list have to test top_level.
CanvasItem *CanvasItem::get_parent_item() const {
	if (top_level) {
		return nullptr;
	}
	Node *parent = get_parent();
	// The flag is set by the CanvasItem constructor, so it proves the type and the static_cast is
	// valid.
	return is_canvas_item(parent) ? static_cast<CanvasItem *>(parent) : nullptr;
}

int CanvasItem::get_canvas_layer_number() const {
	return canvas_layer ? canvas_layer->get_layer() : 0;
}

ObjectID CanvasItem::get_canvas_layer_object_id() const {
	return canvas_layer ? canvas_layer->get_instance_id() : ObjectID();
}

// ---- Visibility.

void CanvasItem::set_visible(bool p_visible) {
	if (visible == p_visible) {
		return;
	}
	visible = p_visible;
	// The item is already unseen because of what is above it, so nothing changes on screen: the
	// server and the children are not told and "hidden" is not emitted.
	if (!parent_chain_visible) {
		notification(NOTIFICATION_VISIBILITY_CHANGED);
		return;
	}
	_apply_visibility(p_visible);
}

// Carries a new state to the server, the handlers and the subtree. Recursion stops at a child that
// is hidden itself, since nothing below it changes: showing a parent with a visible child A and a
// hidden child B reaches the children of A but not those of B.
void CanvasItem::_apply_visibility(bool p_visible_in_tree) {
	canvas_rs()->canvas_item_set_visible(canvas_item, p_visible_in_tree);
	notification(NOTIFICATION_VISIBILITY_CHANGED);
	if (p_visible_in_tree) {
		queue_redraw();
	} else {
		emit_signal(SCENE_NAME("hidden"));
	}
	// The count is read again each step: a handler may change the children.
	for (int i = 0; i < get_child_count(true); i++) {
		CanvasItem *child = Object::down_cast<CanvasItem>(get_child(i, true));
		if (!child || !is_canvas_item(child)) {
			continue;
		}
		// Recorded for hidden children too, because set_visible() on the child consults it later.
		child->parent_chain_visible = p_visible_in_tree;
		if (child->visible) {
			child->_apply_visibility(p_visible_in_tree);
		}
	}
}

void CanvasItem::_set_parent_chain_visible(bool p_visible) {
	parent_chain_visible = p_visible;
	if (visible) {
		_apply_visibility(p_visible);
	}
}

void CanvasItem::_on_window_visibility_changed() {
	// Without a window the item counts as hidden.
	parent_chain_visible = window && window->is_visible();
	if (visible) {
		_apply_visibility(parent_chain_visible);
	}
}

// ---- The redraw cycle.

void CanvasItem::queue_redraw() {
	// Further requests merge into the one already queued. The flag stays set until
	// _perform_redraw() is done, so a request made by a draw handler is dropped and cannot cause a
	// redraw every time.
	if (!is_inside_tree() || redraw_queued) {
		return;
	}
	redraw_queued = true;
	callable_mp(this, &CanvasItem::_perform_redraw).call_deferred();
}

void CanvasItem::_perform_redraw() {
	if (!is_inside_tree()) {
		redraw_queued = false;
		return;
	}
	RenderingServer *rs = canvas_rs();
	// Done before the visibility test, so an item that has been hidden also loses its old drawing.
	// The flag is raised again only after a real draw.
	if (clear_on_next_redraw) {
		rs->canvas_item_clear(canvas_item);
		clear_on_next_redraw = false;
	}
	if (!is_visible_in_tree()) {
		redraw_queued = false;
		return;
	}
	// Takes in the current global scale before drawing. A queue_redraw() from in there does
	// nothing, as redraw_queued is still set.
	_refresh_oversampling_scale(false);
	drawing = true;

	Viewport *viewport = get_viewport();
	const double viewport_oversampling = viewport ? double(viewport->get_oversampling()) : 1.0;
	double oversampling = viewport_oversampling;
	if (oversampling_scale > 0 && _oversampling_with_scale_enabled(this)) {
		// The viewport's factor times the item's scale: a factor of 2 and a global scale of (1.5,
		// 0.5) give level 3. The item holds a reference to one level and swaps it only when the
		// product changes.
		const double level = viewport_oversampling * oversampling_scale;
		if (level != oversampling_level) {
			oversampling_levels_reference(level);
			if (oversampling_level > 0) {
				oversampling_levels_unreference(oversampling_level);
			}
			oversampling_level = level;
		}
		oversampling = oversampling_level;
	}

	current_drawing_oversampling = oversampling;
	current_item_drawn = this;
	// All three callbacks add to the same drawing, in this order: notification, signal,
	// overridable method.
	notification(NOTIFICATION_DRAW);
	emit_signal(SCENE_NAME("draw"));
	ZN_OVERRIDABLE_CALL_VOID(draw);

	current_drawing_oversampling = 0;
	current_item_drawn = nullptr;
	drawing = false;
	redraw_queued = false;
	clear_on_next_redraw = true;
}

void CanvasItem::notify_item_rect_changed(bool p_size_changed) {
	if (p_size_changed) {
		queue_redraw();
	}
	emit_signal(SCENE_NAME("item_rect_changed"));
}

// ---- Transforms.

Transform2D CanvasItem::get_global_transform() const {
	// Resolving an item resolves its parent items first, so below a dirty item the inheriting
	// items are dirty too. _propagate_transform_dirty() relies on that when it stops early. A
	// parent moved by (100, 0) and a local offset of (30, 10) put the item at (130, 10).
	if (global_transform_dirty) {
		const CanvasItem *parent_item = get_parent_item();
		global_transform = parent_item ? parent_item->get_global_transform() * get_transform() : get_transform();
		global_transform_dirty = false;
	}
	return global_transform;
}

Transform2D CanvasItem::peek_global_transform() const {
	if (global_transform_dirty) {
		const CanvasItem *parent_item = get_parent_item();
		// The flag stays set, unlike in get_global_transform(). Peeking therefore computes the
		// value anew each time and does not make the dirty walk enter this item again.
		global_transform = parent_item ? parent_item->peek_global_transform() * get_transform() : get_transform();
	}
	return global_transform;
}

Transform2D CanvasItem::get_global_transform_with_canvas() const {
	if (canvas_layer) {
		return canvas_layer->get_final_transform() * get_global_transform();
	}
	if (is_inside_tree() && get_viewport()) {
		return get_viewport()->get_canvas_transform() * get_global_transform();
	}
	return get_global_transform();
}

Transform2D CanvasItem::get_screen_transform() const {
	CHECK_FAIL_V(!is_inside_tree(), Transform2D());
	// Applied from right to left: from the item to the viewport first, then the popup base.
	return get_viewport()->get_popup_base_transform() * get_global_transform_with_canvas();
}

// Marks an item and those that inherit its transform, and lists the ones that want a notification.
// An item already dirty ends its branch, so ten moves in a row walk the subtree once, unless a
// transform in it is read in between.
void CanvasItem::_propagate_transform_dirty(CanvasItem *p_item) {
	if (p_item->global_transform_dirty) {
		return;
	}
	p_item->global_transform_dirty = true;
	// An item whose text follows its global scale redraws with the new scale (the redraw
	// refreshes the factor).
	if (p_item->oversampling_scale_active) {
		p_item->queue_redraw();
	}
	if (p_item->notify_transform && !p_item->transform_change_link.in_list() && !p_item->transform_notify_blocked && p_item->is_inside_tree()) {
		// Another thread must not touch the tree's list, so the listing is deferred.
		// _list_transform_change_deferred() tests again, because by then the item may have left
		// the tree or been listed.
		if (is_accessible_from_caller_thread()) {
			p_item->get_tree()->get_transform_notify_list().add_last(&p_item->transform_change_link);
		} else {
			callable_mp(p_item, &CanvasItem::_list_transform_change_deferred).call_deferred();
		}
	}
	for (CanvasItem *child : p_item->child_items) {
		// A top-level child does not inherit the transform, though the list contains it.
		if (!child->top_level) {
			_propagate_transform_dirty(child);
		}
	}
}

void CanvasItem::_list_transform_change_deferred() {
	if (is_inside_tree() && notify_transform && !transform_change_link.in_list()) {
		get_tree()->get_transform_notify_list().add_last(&transform_change_link);
	}
}

void CanvasItem::_mark_transform_dirty() {
	_propagate_transform_dirty(this);
	// Sent for each local change, even when the walk above stopped at once because the item was
	// already dirty.
	if (is_inside_tree() && !transform_notify_blocked && notify_local_transform) {
		notification(NOTIFICATION_LOCAL_TRANSFORM_CHANGED);
	}
}

void CanvasItem::set_notify_transform(bool p_enable) {
	if (notify_transform == p_enable) {
		return;
	}
	notify_transform = p_enable;
	if (p_enable && is_inside_tree()) {
		// Resolve a dirty cache so the next change walks into this item and lists it.
		(void)get_global_transform();
	}
}

void CanvasItem::force_update_transform() {
	CHECK_FAIL(!is_inside_tree());
	if (!transform_change_link.in_list()) {
		return;
	}
	// Taken off the list before the notification, so the pending change is not reported a second
	// time and a handler that moves the item can have it listed again.
	transform_change_link.remove_from_list();
	notification(NOTIFICATION_TRANSFORM_CHANGED);
}

void CanvasItem::set_as_top_level(bool p_top_level) {
	if (top_level == p_top_level) {
		return;
	}
	if (!is_inside_tree()) {
		top_level = p_top_level;
		_mark_transform_dirty();
		return;
	}
	// top_level decides in _attach_to_canvas() whether the item hangs under its parent item or
	// becomes a root of the canvas. The old link and group are therefore dropped before the flag
	// changes, and the new ones made after it.
	_detach_from_canvas();
	top_level = p_top_level;
	_on_top_level_changed();
	_attach_to_canvas();
	_mark_transform_dirty();
	reset_physics_interpolation();
}

void CanvasItem::_on_top_level_changed() {
	for (int i = 0; i < get_child_count(true); i++) {
		// Passed down through item children only; a child of another kind ends its branch.
		if (CanvasItem *child = Object::down_cast<CanvasItem>(get_child(i, true))) {
			child->_on_parent_top_level_changed();
		}
	}
}

void CanvasItem::_on_parent_top_level_changed() {
	_on_top_level_changed();
}

// While enabled, the server is given the identity in place of the local transform;
// get_global_transform() still computes with the real one.
void CanvasItem::set_identity_server_transform(bool p_enable) {
	_set_use_identity_transform(p_enable);
	RenderingServer *rs = canvas_rs();
	rs->canvas_item_set_use_identity_transform(canvas_item, p_enable);
	if (is_inside_tree()) {
		rs->canvas_item_set_transform(canvas_item, p_enable ? Transform2D() : get_transform());
	}
}

// ---- Coordinates and canvas.

RID CanvasItem::get_canvas() const {
	CHECK_FAIL_V(!is_inside_tree(), RID());
	if (canvas_layer) {
		return canvas_layer->get_canvas();
	}
	Ref<World2D> world = get_viewport()->find_world_2d();
	return world.is_valid() ? world->get_canvas() : RID();
}

Transform2D CanvasItem::get_canvas_transform() const {
	CHECK_FAIL_V(!is_inside_tree(), Transform2D());
	if (canvas_layer) {
		return canvas_layer->get_final_transform();
	}
	if (const CanvasItem *parent = Object::down_cast<CanvasItem>(get_parent())) {
		return parent->get_canvas_transform();
	}
	return get_viewport()->get_canvas_transform();
}

Transform2D CanvasItem::get_viewport_transform() const {
	CHECK_FAIL_V(!is_inside_tree(), Transform2D());
	Viewport *viewport = get_viewport();
	return viewport->get_final_transform() * (canvas_layer ? canvas_layer->get_final_transform() : viewport->get_canvas_transform());
}

Rect2 CanvasItem::get_viewport_rect() const {
	CHECK_FAIL_V(!is_inside_tree(), Rect2());
	return get_viewport()->get_visible_rect();
}

RID CanvasItem::get_viewport_rid() const {
	CHECK_FAIL_V(!is_inside_tree(), RID());
	return get_viewport()->get_viewport_rid();
}

Ref<World2D> CanvasItem::get_world_2d() const {
	CHECK_FAIL_V(!is_inside_tree(), Ref<World2D>());
	const CanvasItem *item = this;
	while (const CanvasItem *parent = item->get_parent_item()) {
		item = parent;
	}
	Viewport *viewport = item->get_viewport();
	return viewport ? viewport->find_world_2d() : Ref<World2D>();
}

Vector2 CanvasItem::get_global_mouse_position() const {
	CHECK_NULL_V(get_viewport(), Vector2());
	// Undoes the canvas transform: if that shifts by (100, 0), a mouse at (150, 20) in the
	// viewport is at (50, 20) on the canvas.
	return get_canvas_transform().affine_inverse().xform(get_viewport()->get_mouse_position());
}

Vector2 CanvasItem::get_local_mouse_position() const {
	CHECK_NULL_V(get_viewport(), Vector2());
	// Then undoes the item's own placement: for an item at (30, 10), the canvas point (50, 20)
	// becomes (20, 10).
	return get_global_transform().affine_inverse().xform(get_global_mouse_position());
}

Vector2 CanvasItem::make_canvas_position_local(const Vector2 &screen_point) const {
	CHECK_FAIL_V(!is_inside_tree(), screen_point);
	// Undoes both transforms in one step, so with the same shift and item the point (150, 20)
	// gives (20, 10).
	return (get_canvas_transform() * get_global_transform()).affine_inverse().xform(screen_point);
}

Ref<InputEvent> CanvasItem::make_input_local(const Ref<InputEvent> &p_event) const {
	const RequiredParam<InputEvent> rp_event(p_event);
	CHECK_REQUIRED_V(rp_event, Ref<InputEvent>());
	CHECK_FAIL_V(!is_inside_tree(), p_event);
	return p_event->xformed_by((get_canvas_transform() * get_global_transform()).affine_inverse(), Vector2());
}

// ---- Ordering.

void CanvasItem::set_z_index(int p_z) {
	if (p_z < Z_MIN || p_z > Z_MAX) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"p_z < RenderingServerEnums::CANVAS_ITEM_Z_MIN || p_z > RenderingServerEnums::CANVAS_ITEM_Z_MAX\" is true.",
				vformat("Tried to set Z index to an invalid value: %d. Z index must be between %d and %d.", p_z, Z_MIN, Z_MAX));
		// A value out of range is refused rather than clamped, and the former index stays.
		return;
	}
	z_index = p_z;
	canvas_rs()->canvas_item_set_z_index(canvas_item, z_index);
}

void CanvasItem::set_z_as_relative(bool p_relative) {
	if (z_as_relative == p_relative) {
		return;
	}
	z_as_relative = p_relative;
	canvas_rs()->canvas_item_set_z_as_relative_to_parent(canvas_item, p_relative);
}

// Adds up the indices along the relative chain, including that of the first ancestor that is not
// relative, where it stops. An item at 2 under a relative parent at 3 under an absolute one at 10
// gives 15. The sum is not clamped to the range set_z_index() enforces.
int CanvasItem::get_absolute_z_index() const {
	int z = z_index;
	const CanvasItem *item = this;
	// The chain is walked iteratively: deep trees must not exhaust the stack.
	while (item->z_as_relative) {
		const CanvasItem *parent = item->get_parent_item();
		if (!parent) {
			break;
		}
		z += parent->z_index;
		item = parent;
	}
	return z;
}

void CanvasItem::set_y_sort_enabled(bool p_enabled) {
	y_sort_enabled = p_enabled;
	canvas_rs()->canvas_item_set_sort_children_by_y(canvas_item, p_enabled);
}

void CanvasItem::move_to_front() {
	if (Node *parent = get_parent()) {
		parent->move_child(this, -1);
	}
}

void CanvasItem::update_draw_order() {
	if (!is_inside_tree()) {
		return;
	}
	if (!canvas_group.is_empty()) {
		// Deferred and unique, so several moves before the flush lead to one round of
		// _top_level_raise_self() over the group.
		get_tree()->call_group_flags(SceneTree::GROUP_CALL_DEFERRED | SceneTree::GROUP_CALL_UNIQUE, canvas_group, SCENE_NAME("_top_level_raise_self"));
		return;
	}
	CHECK_NULL_MSG(get_parent_item(), "Moved child is in incorrect state (no canvas group, no canvas item parent).");
	// An item under a parent item needs no group: its place among the parent's children, internal
	// ones included, is its draw index.
	canvas_rs()->canvas_item_set_draw_index(canvas_item, get_index(true));
}

void CanvasItem::_top_level_raise_self() {
	if (!is_inside_tree()) {
		return;
	}
	// Root items of one canvas take their numbers from a shared source, the layer or else the
	// viewport, so the order in which the group is called becomes their draw order.
	int index = 0;
	if (canvas_layer) {
		index = canvas_layer->get_sort_index();
	} else if (Viewport *viewport = get_viewport()) {
		index = viewport->_gui_next_canvas_sort_index();
	}
	canvas_rs()->canvas_item_set_draw_index(canvas_item, index);
}

// ---- Modulate, masks and flags.

void CanvasItem::set_modulate(const Color &p_modulate) {
	if (modulate == p_modulate) {
		return;
	}
	modulate = p_modulate;
	canvas_rs()->canvas_item_set_modulate(canvas_item, modulate);
}

void CanvasItem::set_self_modulate(const Color &p_modulate) {
	if (self_modulate == p_modulate) {
		return;
	}
	self_modulate = p_modulate;
	canvas_rs()->canvas_item_set_self_modulate(canvas_item, self_modulate);
}

void CanvasItem::set_light_mask(int p_mask) {
	if (light_mask == p_mask) {
		return;
	}
	light_mask = p_mask;
	canvas_rs()->canvas_item_set_light_mask(canvas_item, p_mask);
}

void CanvasItem::set_visibility_layer(uint32_t p_layer) {
	visibility_layer = p_layer;
	canvas_rs()->canvas_item_set_visibility_layer(canvas_item, p_layer);
}

void CanvasItem::set_visibility_layer_bit(uint32_t p_visibility_layer, bool p_enable) {
	// Shifting a 32-bit value by 32 or more is undefined in C++, hence the check. Bit 3 is the
	// mask 8: enabling it on a layer value of 1 gives 9, and disabling it gives 1 again.
	CHECK_UNSIGNED_INDEX_V_AS(p_visibility_layer, 32u, "p_visibility_layer", "32", );
	if (p_enable) {
		visibility_layer |= 1u << p_visibility_layer;
	} else {
		visibility_layer &= ~(1u << p_visibility_layer);
	}
	canvas_rs()->canvas_item_set_visibility_layer(canvas_item, visibility_layer);
}

bool CanvasItem::get_visibility_layer_bit(uint32_t p_visibility_layer) const {
	CHECK_UNSIGNED_INDEX_V_AS(p_visibility_layer, 32u, "p_visibility_layer", "32", false);
	return (visibility_layer & (1u << p_visibility_layer)) != 0;
}

void CanvasItem::set_draw_behind_parent(bool p_enable) {
	if (show_behind_parent == p_enable) {
		return;
	}
	show_behind_parent = p_enable;
	canvas_rs()->canvas_item_set_draw_behind_parent(canvas_item, p_enable);
}

void CanvasItem::set_clip_children_mode(ClipChildrenMode p_clip_mode) {
	CHECK_FAIL(p_clip_mode >= CLIP_CHILDREN_MAX);
	if (clip_children_mode == p_clip_mode) {
		return;
	}
	clip_children_mode = p_clip_mode;
	// For a CanvasGroup the mode is only stored, since the call below would replace the group mode
	// the server holds for the item.
	if (is_class("CanvasGroup")) {
		return;
	}
	canvas_rs()->canvas_item_set_canvas_group_mode(canvas_item, RenderingServerEnums::CanvasGroupMode(clip_children_mode), 5.0, false, 0.0, false);
}

PackedStringArray CanvasItem::collect_configuration_warnings() const {
	PackedStringArray warnings = Node::collect_configuration_warnings();
	if (clip_children_mode == CLIP_CHILDREN_DISABLED || !is_inside_tree()) {
		return warnings;
	}
	bool warned_clip = false;
	bool warned_group = false;
	// Each kind of warning is given once, for the nearest ancestor it applies to. One ancestor can
	// cause both, and the walk ends when both are given.
	for (Node *n = get_parent(); n && !(warned_clip && warned_group); n = n->get_parent()) {
		const CanvasItem *ancestor = Object::down_cast<CanvasItem>(n);
		if (!warned_clip && ancestor && ancestor->clip_children_mode != CLIP_CHILDREN_DISABLED) {
			warnings.push_back(vformat(TranslationServer::translate_text("Ancestor \"%s\" clips its children, so this node will not be able to clip its children."), n->get_name()));
			warned_clip = true;
		}
		if (!warned_group && n->is_class("CanvasGroup")) {
			warnings.push_back(vformat(TranslationServer::translate_text("Ancestor \"%s\" is a CanvasGroup, so this node will not be able to clip its children."), n->get_name()));
			warned_group = true;
		}
	}
	return warnings;
}

void CanvasItem::_validate_property(PropertyInfo &p_property) const {
	if (hide_clip_children && p_property.name == "clip_children") {
		p_property.usage = PROPERTY_USAGE_NONE;
	}
}

// ---- Material and instance shader parameters.

void CanvasItem::set_material(const Ref<Material> &p_material) {
	material = p_material;
	canvas_rs()->canvas_item_set_material(canvas_item, material.is_valid() ? material->get_rid() : RID());
	// The shader parameters that _get_property_list() asks the server for can change with the
	// material.
	notify_property_list_changed();
}

Ref<Material> CanvasItem::get_material() const {
	return material;
}

void CanvasItem::set_use_parent_material(bool p_use) {
	use_parent_material = p_use;
	canvas_rs()->canvas_item_set_use_parent_material(canvas_item, p_use);
}

void CanvasItem::set_instance_shader_parameter(const StringName &p_name, const Variant &p_value) {
	RenderingServer *rs = canvas_rs();
	// Nil means reset: the server gets the default back and the override is forgotten, so the
	// parameter is no longer marked for storage.
	if (p_value.get_type() == Variant::NIL) {
		const Variant default_value = rs->canvas_item_get_instance_shader_parameter_default_value(canvas_item, p_name);
		rs->canvas_item_set_instance_shader_parameter(canvas_item, p_name, default_value);
		instance_shader_parameters.erase(p_name);
		return;
	}
	instance_shader_parameters[p_name] = p_value;
	if (p_value.get_type() == Variant::OBJECT) {
		// The server gets the resource's RID, while the map keeps the object itself and so holds a
		// reference to a counted one.
		rs->canvas_item_set_instance_shader_parameter(canvas_item, p_name, RID(p_value));
	} else {
		rs->canvas_item_set_instance_shader_parameter(canvas_item, p_name, p_value);
	}
}

Variant CanvasItem::get_instance_shader_parameter(const StringName &p_name) const {
	return canvas_rs()->canvas_item_get_instance_shader_parameter(canvas_item, p_name);
}

// Turns a property name into the bare parameter name, for example instance_shader_parameters/glow
// into glow. A match is remembered, so the next lookup of that name needs no string work. False
// tells _set() and _get() that the name is not theirs.
bool CanvasItem::_remap_instance_parameter_name(const StringName &p_name, StringName &r_parameter) const {
	if (const StringName *known = instance_parameter_remap.getptr(p_name)) {
		r_parameter = *known;
		return true;
	}
	const String text = p_name;
	static const String prefix = "instance_shader_parameters/";
	if (!text.begins_with(prefix)) {
		return false;
	}
	r_parameter = StringName(text.substr(prefix.length()));
	instance_parameter_remap[p_name] = r_parameter;
	return true;
}

bool CanvasItem::_set(const StringName &p_name, const Variant &p_value) {
	StringName parameter;
	if (!_remap_instance_parameter_name(p_name, parameter)) {
		return false;
	}
	set_instance_shader_parameter(parameter, p_value);
	return true;
}

bool CanvasItem::_get(const StringName &p_name, Variant &r_ret) const {
	StringName parameter;
	if (!_remap_instance_parameter_name(p_name, parameter)) {
		return false;
	}
	r_ret = canvas_rs()->canvas_item_get_instance_shader_parameter(canvas_item, parameter);
	return true;
}

void CanvasItem::_get_property_list(List<PropertyInfo> *p_list) const {
	RenderingServer *rs = canvas_rs();
	List<PropertyInfo> parameters;
	rs->canvas_item_get_instance_shader_parameter_list(canvas_item, &parameters);
	// Taken by copy because the entry is rewritten. The lookups need the bare name, so the prefix
	// is added last.
	for (PropertyInfo info : parameters) {
		const bool has_default = rs->canvas_item_get_instance_shader_parameter_default_value(canvas_item, info.name).get_type() != Variant::NIL;
		// Only an overridden parameter is stored; one at its default is merely shown in the
		// editor. The check box needs a default to return to, and is ticked while an override
		// exists.
		if (instance_shader_parameters.has(info.name)) {
			info.usage = PROPERTY_USAGE_EDITOR | PROPERTY_USAGE_STORAGE | (has_default ? uint32_t(PROPERTY_USAGE_CHECKABLE | PROPERTY_USAGE_CHECKED) : 0u);
		} else {
			info.usage = PROPERTY_USAGE_EDITOR | (has_default ? uint32_t(PROPERTY_USAGE_CHECKABLE) : 0u);
		}
		info.name = "instance_shader_parameters/" + String(info.name);
		p_list->push_back(info);
	}
}

// ---- Texture filter and repeat inheritance.

// The two inherited texture settings, filter and repeat, differ only in their members, their send
// step and the viewport's default: one description each, one code path for both.
struct CanvasItem::TextureSetting {
	int (*own)(const CanvasItem *); // The item's own setting; 0 inherits from the parent.
	// The resolved value, which inheriting children read from their parent.
	int CanvasItem::*effective;
	void (CanvasItem::*send)(int);
	// True if the viewport takes its default from the node above it, so that a change has to
	// continue into it.
	bool (*viewport_inherits)(const Viewport *);
	void (Viewport::*propagate)(bool);
};

const CanvasItem::TextureSetting CanvasItem::texture_filter_setting = {
	[](const CanvasItem *p_item) { return int(p_item->texture_filter); },
	&CanvasItem::effective_texture_filter,
	&CanvasItem::_send_texture_filter,
	[](const Viewport *p_viewport) { return p_viewport->get_default_canvas_item_texture_filter() == Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_PARENT_NODE; },
	&Viewport::_propagate_default_texture_filter,
};

const CanvasItem::TextureSetting CanvasItem::texture_repeat_setting = {
	[](const CanvasItem *p_item) { return int(p_item->texture_repeat); },
	&CanvasItem::effective_texture_repeat,
	&CanvasItem::_send_texture_repeat,
	[](const Viewport *p_viewport) { return p_viewport->get_default_canvas_item_texture_repeat() == Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_PARENT_NODE; },
	&Viewport::_propagate_default_texture_repeat,
};

// Looks up one level only, so the parent's stored value must already be right;
// _apply_texture_change() ensures this by going from parent to child. An own setting of 0 under a
// parent resolved to 3 gives 3, while an own 2 stays 2.
void CanvasItem::_refresh_effective_texture(const TextureSetting &p_setting) {
	if (!is_inside_tree()) {
		return;
	}
	const int own = p_setting.own(this);
	if (own != 0) {
		this->*p_setting.effective = own;
		return;
	}
	// The parent's stored value; without a parent item the server's 0: the viewport's default.
	const CanvasItem *parent_item = get_parent_item();
	this->*p_setting.effective = parent_item ? parent_item->*p_setting.effective : 0;
}

void CanvasItem::_apply_texture_change(const TextureSetting &p_setting, bool p_propagate) {
	if (!is_inside_tree()) {
		return;
	}
	_refresh_effective_texture(p_setting);
	(this->*p_setting.send)(this->*p_setting.effective);
	if (!p_propagate) {
		return;
	}
	for (int i = 0; i < get_child_count(true); i++) {
		Node *child = get_child(i, true);
		if (CanvasItem *item = Object::down_cast<CanvasItem>(child)) {
			// A child with its own setting is not affected, and neither is what inherits from it.
			if (p_setting.own(item) == 0) {
				item->_apply_texture_change(p_setting, true);
			}
		} else if (Viewport *viewport = Object::down_cast<Viewport>(child)) {
			if (p_setting.viewport_inherits(viewport)) {
				(viewport->*p_setting.propagate)(true);
			}
		}
	}
}

void CanvasItem::_send_texture_filter(int p_filter) {
	canvas_rs()->canvas_item_set_default_texture_filter(canvas_item, RenderingServerEnums::CanvasItemTextureFilter(p_filter));
	queue_redraw();
}

void CanvasItem::_send_texture_repeat(int p_repeat) {
	canvas_rs()->canvas_item_set_default_texture_repeat(canvas_item, RenderingServerEnums::CanvasItemTextureRepeat(p_repeat));
	queue_redraw();
}

void CanvasItem::set_texture_filter(TextureFilter p_texture_filter) {
	// Through the cast to unsigned, a negative value fails the range check as well.
	CHECK_UNSIGNED_INDEX_V_AS(uint32_t(p_texture_filter), uint32_t(TEXTURE_FILTER_MAX), "p_texture_filter", "TEXTURE_FILTER_MAX", );
	if (texture_filter == p_texture_filter) {
		return;
	}
	texture_filter = p_texture_filter;
	_apply_texture_change(texture_filter_setting, true);
	notify_property_list_changed();
}

void CanvasItem::set_texture_repeat(TextureRepeat p_texture_repeat) {
	CHECK_UNSIGNED_INDEX_V_AS(uint32_t(p_texture_repeat), uint32_t(TEXTURE_REPEAT_MAX), "p_texture_repeat", "TEXTURE_REPEAT_MAX", );
	if (texture_repeat == p_texture_repeat) {
		return;
	}
	texture_repeat = p_texture_repeat;
	_apply_texture_change(texture_repeat_setting, true);
	notify_property_list_changed();
}

// Resolves the value again before returning it; outside the tree the last one found is returned.
int CanvasItem::get_effective_texture_filter() {
	_refresh_effective_texture(texture_filter_setting);
	return effective_texture_filter;
}

int CanvasItem::get_effective_texture_repeat() {
	_refresh_effective_texture(texture_repeat_setting);
	return effective_texture_repeat;
}

// ---- Oversampling with scale.

bool CanvasItem::_oversampling_with_scale_enabled(const CanvasItem *p_item) {
	const CanvasItem *item = p_item;
	// Climbs to the first item that decides for itself. If a top-level item or a parent of another
	// kind ends the climb with the setting still inherited, the answer is disabled.
	while (item->oversampling_with_scale == OVERSAMPLING_WITH_SCALE_PARENT_NODE && !item->top_level) {
		const CanvasItem *parent = Object::down_cast<CanvasItem>(item->get_parent());
		if (!parent) {
			break;
		}
		item = parent;
	}
	return item->oversampling_with_scale == OVERSAMPLING_WITH_SCALE_ENABLED;
}

void CanvasItem::_refresh_oversampling_scale(bool p_propagate) {
	if (p_propagate) {
		for (CanvasItem *child : child_items) {
			// The search for the setting stops at a top-level item, so this change cannot reach
			// one that inherits.
			if (!child->top_level && child->oversampling_with_scale == OVERSAMPLING_WITH_SCALE_PARENT_NODE) {
				child->_refresh_oversampling_scale(true);
			}
		}
	}
	// A hidden item can wait, as _perform_redraw() refreshes the factor before it draws.
	if (!parent_chain_visible) {
		return;
	}
	const bool active = _oversampling_with_scale_enabled(this);
	if (active) {
		// Reading the transform also clears the dirty flag. Without that, the dirty walk would
		// stop at this item on the next change and not queue its redraw. The larger axis counts,
		// so a scale of (3, 1) gives 3.
		const Vector2 scale = get_global_transform().get_scale();
		const double s = double(MAX(scale.x, scale.y));
		if (s != oversampling_scale) {
			oversampling_scale = s;
			queue_redraw();
		}
	} else {
		// A negative factor keeps _perform_redraw() on the viewport's own oversampling.
		oversampling_scale = -1.0;
	}
	if (active != oversampling_scale_active) {
		// This flag makes the dirty walk queue a redraw when the transform changes.
		oversampling_scale_active = active;
		queue_redraw();
	}
}

void CanvasItem::set_oversampling_with_scale(OversamplingWithScale p_mode) {
	if (oversampling_with_scale == p_mode) {
		return;
	}
	oversampling_with_scale = p_mode;
	_refresh_oversampling_scale(true);
}

void CanvasItem::_release_oversampling_level() {
	// A level of -1 stands for no reference held, so a repeated call does not release one twice.
	if (oversampling_level > 0) {
		oversampling_levels_unreference(oversampling_level);
		oversampling_level = -1.0;
	}
}

// ---- Physics interpolation.

void CanvasItem::_on_physics_interpolated_changed() {
	canvas_rs()->canvas_item_set_interpolated(canvas_item, is_physics_interpolated());
}
