// Window: construction and destruction, the notification handler, entering and leaving the tree,
// visibility, the native window's creation and destruction on the display server, the transient
// and exclusive relations between windows, and the display-server-backed properties.

#include "scene/main/window.h"
#include "core/object/callable_method_pointer.h"

#include "core/input/input_event.h"
#include "core/object/class_db.h"
#include "scene/main/scene_tree.h"
#include "servers/display/accessibility_server.h"
#include "servers/display/display_server.h"
#include "servers/rendering/rendering_server.h"

// Shows a node as a window in one of two ways: inside an embedding viewport, or as a native window
// of the display server. Entering the tree and changing visibility both ask _find_embedder; a
// viewport it finds is kept in embedder while the window is shown, otherwise _make_window or the
// root branch of _enter_tree sets window_id. Many setters store a value and pass it to whichever
// is in place; _make_window hands the stored values to a new native window. transient_parent and
// transient_children are the two ends of one link and change together. focused_window is shared by
// all windows.
Window *Window::focused_window = nullptr;

namespace {

void window_set_update_mode(const RID &p_viewport, RSE::ViewportUpdateMode p_mode) {
	RenderingServer *rs = RenderingServer::get_singleton();
	if (rs && p_viewport.is_valid()) {
		rs->viewport_set_update_mode(p_viewport, p_mode);
	}
}

void window_set_active(const RID &p_viewport, bool p_active) {
	RenderingServer *rs = RenderingServer::get_singleton();
	if (rs && p_viewport.is_valid()) {
		rs->viewport_set_active(p_viewport, p_active);
	}
}

} // namespace

Window::Window() {
	// No renderer here reports a largest viewport size: (0, 0) means no maximum.
	window_set_update_mode(get_viewport_rid(), RSE::VIEWPORT_UPDATE_DISABLED);
}

Window::~Window() {
	if (focused_window == this) {
		focused_window = nullptr;
	}
}

// ---- Lookups.

int32_t Window::get_window_id() const {
	// An embedded window has no native window, so it answers with the id of the parent viewport,
	// which may itself climb further.
	if (embedder) {
		return parent ? parent->get_window_id() : DisplayServerEnums::INVALID_WINDOW_ID;
	}
	return window_id;
}

// Goes from the native id to the instance id attached to it and from there to the object, so a
// window that has been freed gives null and not a stale pointer.
Window *Window::get_from_id(int32_t p_window_id) {
	if (p_window_id == DisplayServerEnums::INVALID_WINDOW_ID) {
		return nullptr;
	}
	DisplayServer *ds = DisplayServer::get_singleton();
	return ds ? ObjectDB::get_instance<Window>(ds->window_get_attached_instance_id(p_window_id)) : nullptr;
}

Viewport *Window::get_section_root_viewport() const {
	if (embedder) {
		return embedder->get_section_root_viewport();
	}
	if (is_inside_tree()) {
		return get_tree()->get_root();
	}
	return const_cast<Window *>(this);
}

Viewport *Window::_find_embedder() const {
	DisplayServer *ds = DisplayServer::get_singleton();
	// force_native counts only if the display server can make sub-windows; otherwise the search
	// goes on and the window may be embedded after all.
	if (force_native && ds && ds->has_feature(DisplayServerEnums::FEATURE_SUBWINDOWS)) {
		return nullptr;
	}
	// Climbs from viewport to viewport, beginning above this window, so a window that embeds
	// others is never taken as its own embedder.
	const Node *current = this;
	while (current->get_parent()) {
		Viewport *vp = current->get_parent()->get_viewport();
		if (!vp) {
			return nullptr;
		}
		if (vp->is_embedding_subwindows()) {
			return vp;
		}
		current = vp;
	}
	return nullptr;
}

Window *Window::get_focused_window() const {
	return ObjectDB::get_instance<Window>(focused_embedded_window);
}

void Window::_set_focused_window(Window *p_window) {
	focused_embedded_window = p_window ? p_window->get_instance_id() : ObjectID();
}

Window *Window::get_parent_visible_window() const {
	Viewport *vp = get_parent() ? get_parent()->get_viewport() : nullptr;
	Window *last = nullptr;
	while (vp) {
		Window *window = Object::down_cast<Window>(vp);
		// Overwritten at each step, so if no window above is visible the answer is the outermost
		// viewport, or null when that one is not a window.
		last = window;
		if (window && window->is_visible()) {
			return window;
		}
		vp = vp->get_parent() ? vp->get_parent()->get_viewport() : nullptr;
	}
	return last;
}

// ---- Display-server-backed properties.

void Window::set_title(const String &p_title) {
	title = p_title;
	_refresh_displayed_title();
	emit_signal(StringName("title_changed"));
}

void Window::_refresh_displayed_title() {
	displayed_title = can_auto_translate() ? String(tr(title)) : title;
	if (embedder) {
		embedder->_sub_window_redraw(this);
	} else if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		DisplayServer *ds = DisplayServer::get_singleton();
		if (ds) {
			ds->window_set_title(displayed_title, window_id);
			if (keep_title_visible) {
				const Size2i limit = _get_size_limit();
				const Size2i title_size = ds->window_get_title_size(displayed_title, window_id);
				// The window is sized again only if the title exceeds the limit in one direction:
				// a limit of (100, 50) and a title of (180, 30) do so by width.
				if (limit.x < title_size.x || limit.y < title_size.y) {
					_refresh_window_size();
				}
			}
		}
	}
	queue_accessibility_update();
}

void Window::set_mode(Mode p_mode) {
	mode = p_mode;
	if (embedder) {
		embedder->_sub_window_redraw(this);
	} else if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_set_mode(DisplayServerEnums::WindowMode(mode), window_id);
		}
	}
}

Window::Mode Window::get_mode() const {
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			// The user or the system can change a native window's mode, so the server's answer
			// replaces the stored one, even in this const getter.
			const_cast<Window *>(this)->mode = Mode(ds->window_get_mode(window_id));
		}
	}
	return mode;
}

void Window::set_flag(Flags p_flag, bool p_enabled) {
	ZN_CHECK_ENUM_RANGE(p_flag, FLAG_MAX);
	flags[p_flag] = p_enabled;
	if (p_flag == FLAG_TRANSPARENT) {
		set_transparent_background(p_enabled);
	}
	if (embedder) {
		embedder->_sub_window_redraw(this);
	} else if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_set_flag(DisplayServerEnums::WindowFlags(p_flag), p_enabled, window_id);
		}
	}
}

bool Window::get_flag(Flags p_flag) const {
	ZN_CHECK_ENUM_RANGE_V(p_flag, FLAG_MAX, false);
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			const_cast<Window *>(this)->flags[p_flag] = ds->window_get_flag(DisplayServerEnums::WindowFlags(p_flag), window_id);
		}
	}
	return flags[p_flag];
}

void Window::set_mouse_passthrough_polygon(const Vector<Vector2> &p_polygon) {
	mouse_passthrough_polygon = p_polygon;
	// Without a native window the polygon is only stored, and _make_window applies it later.
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_set_mouse_passthrough(mouse_passthrough_polygon, window_id);
		}
	}
}

void Window::set_keep_title_visible(bool p_enable) {
	if (keep_title_visible == p_enable) {
		return;
	}
	keep_title_visible = p_enable;
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		_refresh_window_size();
	}
}

void Window::_apply_hdr_to_viewport() {
	// A viewport that already uses HDR 2D is left alone; otherwise it follows the window's
	// request, on or off.
	if (!is_using_hdr_2d()) {
		RenderingServer *rs = RenderingServer::get_singleton();
		if (rs && get_viewport_rid().is_valid()) {
			rs->viewport_set_use_hdr_2d(get_viewport_rid(), hdr_output_requested);
		}
	}
}

void Window::set_hdr_output_requested(bool p_enable) {
	hdr_output_requested = p_enable;
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_request_hdr_output(p_enable, window_id);
		}
	}
	_apply_hdr_to_viewport();
}

bool Window::is_hdr_output_requested() const {
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			const_cast<Window *>(this)->hdr_output_requested = ds->window_is_hdr_output_requested(window_id);
		}
	}
	return hdr_output_requested;
}

float Window::get_output_max_linear_value() const {
	DisplayServer *ds = DisplayServer::get_singleton();
	return ds && window_id != DisplayServerEnums::INVALID_WINDOW_ID ? ds->window_get_output_max_linear_value(window_id) : 1.0f;
}

bool Window::is_maximize_allowed() const {
	DisplayServer *ds = DisplayServer::get_singleton();
	return ds && window_id != DisplayServerEnums::INVALID_WINDOW_ID ? ds->window_is_maximize_allowed(window_id) : true;
}

void Window::request_attention() {
	DisplayServer *ds = DisplayServer::get_singleton();
	if (ds && window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		ds->window_request_attention(window_id);
	}
}

void Window::set_taskbar_progress_value(float p_value) {
	DisplayServer *ds = DisplayServer::get_singleton();
	if (ds && window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		ds->window_set_taskbar_progress_value(p_value, window_id);
	}
}

void Window::set_taskbar_progress_state(int p_state) {
	DisplayServer *ds = DisplayServer::get_singleton();
	if (ds && window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		ds->window_set_taskbar_progress_state(DisplayServerEnums::ProgressState(p_state), window_id);
	}
}

bool Window::can_draw() const {
	if (!is_inside_tree()) {
		return false;
	}
	// An embedded window has no native id and can draw whenever it is visible; for a native one
	// the server decides.
	if (window_id == DisplayServerEnums::INVALID_WINDOW_ID) {
		return visible;
	}
	DisplayServer *ds = DisplayServer::get_singleton();
	return ds && ds->window_can_draw(window_id);
}

void Window::set_initial_position(WindowInitialPosition p_position) {
	initial_position = p_position;
	notify_property_list_changed();
}

void Window::set_force_native(bool p_force) {
	if (force_native == p_force) {
		return;
	}
	if (window_id == DisplayServerEnums::MAIN_WINDOW_ID && !get_parent() && is_inside_tree()) {
		return; // The root window is always the main window.
	}
	// force_native decides what _find_embedder answers, and a shown window is already embedded or
	// native by the earlier answer, so it must be hidden first.
	CHECK_FAIL_MSG(visible && is_inside_tree(), "Can't change \"force_native\" while a window is displayed. Consider hiding window before changing this value.");
	force_native = p_force;
	if (is_inside_tree() && get_tree()->get_root()->is_embedding_subwindows()) {
		set_embedding_subwindows(force_native);
	}
}

// ---- Native window lifecycle.

void Window::_install_window_callbacks() {
	DisplayServer *ds = DisplayServer::get_singleton();
	if (!ds || window_id == DisplayServerEnums::INVALID_WINDOW_ID) {
		return;
	}
	ds->window_set_rect_changed_callback(callable_mp(this, &Window::_handle_rect_changed), window_id);
	ds->window_set_window_event_callback(callable_mp(this, &Window::_handle_window_event), window_id);
	ds->window_set_input_event_callback(callable_mp(this, &Window::_window_input), window_id);
	ds->window_set_input_text_callback(callable_mp(this, &Window::_window_text_input), window_id);
	ds->window_set_drop_files_callback(callable_mp(this, &Window::_window_files_dropped), window_id);
}

// Copies mode and flags from the native window into the node. _clear_window calls it just before
// deleting the window, so a window shown again comes back with the mode and flags it had.
void Window::_update_from_window() {
	CHECK_FAIL(window_id == DisplayServerEnums::INVALID_WINDOW_ID);
	DisplayServer *ds = DisplayServer::get_singleton();
	if (!ds) {
		return;
	}
	mode = Mode(ds->window_get_mode(window_id));
	for (int i = 0; i < FLAG_MAX; i++) {
		flags[i] = ds->window_get_flag(DisplayServerEnums::WindowFlags(i), window_id);
	}
}

void Window::_make_window() {
	CHECK_FAIL(window_id != DisplayServerEnums::INVALID_WINDOW_ID);
	DisplayServer *ds = DisplayServer::get_singleton();
	CHECK_NULL(ds);
	// The parent has to be known before create_sub_window, which takes its id. window_id is still
	// invalid here, so _attach_transient_parent only sets the pointers and makes no server call
	// for the link.
	if (transient && transient_to_focused) {
		_attach_transient_parent();
	}
	uint32_t mask = 0;
	for (int i = 0; i < FLAG_MAX; i++) {
		if (flags[i]) {
			// Flag i becomes bit i: flags 0 and 3 give 1 + 8 = 9.
			mask |= 1u << i;
		}
	}
	const DisplayServerEnums::VSyncMode vsync = ds->window_get_vsync_mode(DisplayServerEnums::MAIN_WINDOW_ID);
	Rect2i rect(position, size);
	if (initial_position != WINDOW_INITIAL_POSITION_ABSOLUTE) {
		// Indexed by initial_position, so its entries have to keep the order of that enum; the
		// absolute position and the other-screen case do not read it.
		static const int screens[6] = { 0, DisplayServerEnums::SCREEN_PRIMARY, DisplayServerEnums::SCREEN_OF_MAIN_WINDOW, 0,
			DisplayServerEnums::SCREEN_WITH_MOUSE_FOCUS, DisplayServerEnums::SCREEN_WITH_KEYBOARD_FOCUS };
		const int screen = initial_position == WINDOW_INITIAL_POSITION_CENTER_OTHER_SCREEN ? current_screen : screens[initial_position];
		// Centres the window on the screen: a screen at (1920, 0) of 1920 x 1080 and a window of
		// 800 x 600 give (1920 + 560, 0 + 240) = (2480, 240).
		rect.position = ds->screen_get_position(screen) + (ds->screen_get_size(screen) - size) / 2;
	}
	const int32_t parent_id = transient_parent ? transient_parent->window_id : DisplayServerEnums::INVALID_WINDOW_ID;
	const int32_t new_id = ds->create_sub_window(DisplayServerEnums::WindowMode(mode), vsync, mask, rect, exclusive, parent_id);
	CHECK_FAIL(new_id == DisplayServerEnums::INVALID_WINDOW_ID);
	// A server that cannot make sub-windows answers with the main window's id; taking it would
	// steal the root window's callbacks, so it counts as a refusal.
	CHECK_FAIL_MSG(new_id == DisplayServerEnums::MAIN_WINDOW_ID, "The display server gave the main window's id to a new sub-window.");
	window_id = new_id;
	ds->window_set_max_size(Size2i(), window_id);
	ds->window_set_min_size(Size2i(), window_id);
	ds->window_set_mouse_passthrough(mouse_passthrough_polygon, window_id);
	ds->window_set_title(displayed_title, window_id);
	// This id is what get_from_id and _attach_transient_parent use to get from a native window
	// back to its node.
	ds->window_attach_instance_id(get_instance_id(), window_id);
	ds->window_request_hdr_output(hdr_output_requested, window_id);
	if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
		as->set_window_callbacks(window_id, callable_mp(this, &Window::_accessibility_activate), callable_mp(this, &Window::_accessibility_deactivate));
	}
	_refresh_window_size();
	// Transient children that already have native windows are linked to this new native window:
	// they are transient to this window, not to its transient parent.
	for (Window *child : transient_children) {
		if (child->window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
			ds->window_set_transient(child->window_id, window_id);
		}
	}
	_install_window_callbacks();
	window_set_update_mode(get_viewport_rid(), RSE::VIEWPORT_UPDATE_WHEN_VISIBLE);
	ds->show_window(window_id);
}

void Window::_clear_window() {
	CHECK_FAIL(window_id == DisplayServerEnums::INVALID_WINDOW_ID);
	DisplayServer *ds = DisplayServer::get_singleton();
	CHECK_NULL(ds);
	// Asked now, because the window can no longer be queried after it is deleted.
	const bool had_focus = ds->window_is_focused(window_id);
	// The stored rect is divided by the screen scale and sent through the handler for rect
	// changes: at scale 2, position (200, 100) and size (800, 600) become (100, 50) and (400,
	// 300). A scale of 0 would divide by zero and is skipped.
	if (ds->has_feature(DisplayServerEnums::FEATURE_SELF_FITTING_WINDOWS)) {
		const float scale = ds->screen_get_scale(ds->window_get_current_screen(window_id));
		if (scale > 0.0f) {
			_handle_rect_changed(Rect2i(int(position.x / scale), int(position.y / scale), int(size.x / scale), int(size.y / scale)));
		}
	}
	if (transient_parent && transient_parent->window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		ds->window_set_transient(window_id, DisplayServerEnums::INVALID_WINDOW_ID);
	}
	// Cut on the server only: transient_children keeps its entries, so _make_window can link the
	// children again when this window is shown.
	for (Window *child : transient_children) {
		if (child->window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
			ds->window_set_transient(child->window_id, DisplayServerEnums::INVALID_WINDOW_ID);
		}
	}
	_update_from_window();
	ds->delete_sub_window(window_id);
	window_id = DisplayServerEnums::INVALID_WINDOW_ID;
	// Has to come before the detach at the end, which clears transient_parent.
	if (had_focus && transient_parent) {
		transient_parent->grab_focus();
	}
	_refresh_viewport_size();
	window_set_update_mode(get_viewport_rid(), RSE::VIEWPORT_UPDATE_DISABLED);
	// Counterpart of the attach in _make_window. window_id is already invalid, so only the
	// pointers change.
	if (transient && transient_to_focused) {
		_detach_transient_parent();
	}
}

// ---- Transient and exclusive windows.

void Window::_attach_transient_parent() {
	if (!get_parent()) {
		return;
	}
	Window *found = nullptr;
	// First choice for a window that follows the focus is the native window the server names as
	// focused; if there is none, or it has no node, the nearest window above in the tree is taken.
	if (!is_embedded() && transient_to_focused) {
		DisplayServer *ds = DisplayServer::get_singleton();
		const int32_t last = ds ? ds->get_focused_window() : DisplayServerEnums::INVALID_WINDOW_ID;
		if (last != DisplayServerEnums::INVALID_WINDOW_ID) {
			found = ObjectDB::get_instance<Window>(ds->window_get_attached_instance_id(last));
		}
	}
	if (!found) {
		Viewport *vp = get_parent()->get_viewport();
		while (vp && !found) {
			found = Object::down_cast<Window>(vp);
			if (!found) {
				vp = vp->get_parent() ? vp->get_parent()->get_viewport() : nullptr;
			}
		}
	}
	if (!found) {
		return;
	}
	transient_parent = found;
	found->transient_children.insert(this);
	_set_transient_exclusive_child(false);
	// The server link needs two native windows. If one is still missing, _make_window makes the
	// link when it is created: for a child through parent_id, for a parent through the loop over
	// transient_children.
	if (found->window_id != DisplayServerEnums::INVALID_WINDOW_ID && window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_set_transient(window_id, found->window_id);
		}
	}
}

void Window::_detach_transient_parent() {
	if (!transient_parent) {
		return;
	}
	if (transient_parent->window_id != DisplayServerEnums::INVALID_WINDOW_ID && window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_set_transient(window_id, DisplayServerEnums::INVALID_WINDOW_ID);
		}
	}
	transient_parent->transient_children.erase(this);
	// The slot is emptied only if this window holds it, since another child may have taken it
	// over.
	if (transient_parent->exclusive_child == this) {
		transient_parent->exclusive_child = nullptr;
	}
	transient_parent = nullptr;
}

// Claims the parent's exclusive slot if this window is exclusive, visible and in the tree.
// Otherwise the slot is given up only with p_clear and only if this window holds it, so attaching,
// which passes false, never empties it.
void Window::_set_transient_exclusive_child(bool p_clear) {
	if (!transient_parent) {
		return;
	}
	if (exclusive && visible && is_inside_tree()) {
		Window *current = transient_parent->exclusive_child;
		if (current && current != this) {
			ERROR_MSG(vformat("Attempting to make child window exclusive, but the parent window already has another exclusive child. This window: %s, parent window: %s, current exclusive child window: %s",
					_describe_node(false), transient_parent->_describe_node(false), current->_describe_node(false)));
		}
		// A different exclusive child is reported above and then replaced, so the last window to
		// claim the slot holds it.
		transient_parent->exclusive_child = this;
	} else if (p_clear && transient_parent->exclusive_child == this) {
		transient_parent->exclusive_child = nullptr;
	}
}

void Window::set_transient(bool p_transient) {
	if (transient == p_transient) {
		return;
	}
	transient = p_transient;
	if (!is_inside_tree()) {
		return;
	}
	if (!transient) {
		_detach_transient_parent();
	} else if (!transient_to_focused) {
		// A window that follows the focus is not attached here, since _make_window picks its
		// parent each time it is shown natively.
		_attach_transient_parent();
	}
}

void Window::set_transient_to_focused(bool p_enable) {
	if (transient_to_focused == p_enable) {
		return;
	}
	transient_to_focused = p_enable;
}

void Window::set_exclusive(bool p_exclusive) {
	if (exclusive == p_exclusive) {
		return;
	}
	exclusive = p_exclusive;
	if (!embedder && window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_set_exclusive(window_id, exclusive);
		}
	}
	if (transient_parent) {
		// True lets a window that is no longer exclusive give the slot back.
		_set_transient_exclusive_child(true);
	}
}

// ---- Visibility.

void Window::set_visible(bool p_visible) {
	if (visible == p_visible) {
		return;
	}
	if (!is_inside_tree()) {
		// Outside the tree the wish is only stored; _enter_tree acts on it.
		visible = p_visible;
		return;
	}
	CHECK_NULL_MSG(get_parent(), "Can't change visibility of main window.");

	visible = p_visible;
	child_controls_update_pending = false;
	Viewport *found = _find_embedder();
	if (!found) {
		if (visible && window_id == DisplayServerEnums::INVALID_WINDOW_ID) {
			_make_window();
		} else if (!visible && window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
			_clear_window();
		}
	} else {
		if (visible) {
			embedder = found;
			if (initial_position != WINDOW_INITIAL_POSITION_ABSOLUTE) {
				// Centred in the embedder: a visible area of 1000 x 600 and a window of 300 x 200
				// give (350, 200).
				position = Point2i((embedder->get_visible_rect().size - Size2(size)) / 2);
			}
			embedder->_sub_window_register(this);
			window_set_update_mode(get_viewport_rid(), RSE::VIEWPORT_UPDATE_WHEN_PARENT_VISIBLE);
			if (Window *host = embedder->get_window()) {
				// An embedded window has no output of its own, so it takes over the HDR request of
				// the window that hosts it.
				hdr_output_requested = host->is_hdr_output_requested();
				_apply_hdr_to_viewport();
			}
		} else {
			found->_sub_window_remove(this);
			embedder = nullptr;
			window_set_update_mode(get_viewport_rid(), RSE::VIEWPORT_UPDATE_DISABLED);
		}
		_refresh_window_size();
	}

	if (get_tree()->is_accessibility_supported()) {
		if (visible) {
			_accessibility_walk(this, true);
			if (!found) {
				if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
					as->window_activation_completed(get_window_id());
				}
			}
		} else {
			_accessibility_walk(this, false);
			if (!found) {
				if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
					as->window_deactivation_completed(get_window_id());
				}
			}
		}
	}
	if (!visible) {
		focused = false;
		if (focused_window == this) {
			focused_window = nullptr;
		}
	}

	// Has to precede the notification: with unparent_when_invisible its handler removes this
	// window from the parent, and get_parent() would then be null.
	get_parent()->queue_accessibility_update();
	if (embedder) {
		embedder->queue_accessibility_update();
	}
	notification(NOTIFICATION_VISIBILITY_CHANGED);
	emit_signal(StringName("visibility_changed"));
	window_set_active(get_viewport_rid(), visible);

	// Tested only now, since the notification may have taken the window out of the tree and
	// detached its transient parent.
	if (transient_parent) {
		_set_transient_exclusive_child(true);
	}
}

// ---- Tree.

void Window::_enter_tree() {
	SceneTree *tree = get_tree();
	// The root is left out, as it has no parent. If the root embeds its sub-windows, a window
	// forced to be native embeds its own and any other does not.
	if (get_parent() && tree && tree->get_root()->is_embedding_subwindows()) {
		set_embedding_subwindows(force_native);
	}
	embedder = _find_embedder();
	DisplayServer *ds = DisplayServer::get_singleton();
	if (embedder) {
		if (!visible) {
			// embedder stays null while the window is hidden; set_visible searches for it again.
			embedder = nullptr;
		} else {
			if (initial_position != WINDOW_INITIAL_POSITION_ABSOLUTE) {
				position = Point2i((embedder->get_visible_rect().size - Size2(size)) / 2);
			}
			embedder->_sub_window_register(this);
			window_set_update_mode(get_viewport_rid(), RSE::VIEWPORT_UPDATE_WHEN_PARENT_VISIBLE);
			_refresh_window_size();
		}
	} else if (!get_parent()) {
		// The root window: the display server's main window.
		window_id = DisplayServerEnums::MAIN_WINDOW_ID;
		visible = true;
		focused_window = this;
		if (ds) {
			ds->window_attach_instance_id(get_instance_id(), window_id);
			if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
				as->set_window_callbacks(window_id, callable_mp(this, &Window::_accessibility_activate), callable_mp(this, &Window::_accessibility_deactivate));
			}
			// The main window exists already, so its state is read into the node, where a
			// sub-window would get its state from the node.
			_update_from_window();
			position = ds->window_get_position(window_id);
			size = ds->window_get_size(window_id);
			focused = ds->window_is_focused(window_id);
			hdr_output_requested = ds->window_is_hdr_output_requested(window_id);
		}
		_apply_hdr_to_viewport();
		_refresh_window_size();
		_refresh_viewport_size();
		_install_window_callbacks();
		// The mouse may have entered the window before the callbacks were installed, so the enter
		// event is raised by hand.
		if (ds && !mouse_inside) {
			const Point2i mouse = ds->mouse_get_position();
			if (Rect2i(position, size).has_point(mouse)) {
				_handle_window_event(DisplayServerEnums::WINDOW_EVENT_MOUSE_ENTER);
			}
		}
		window_set_update_mode(get_viewport_rid(), RSE::VIEWPORT_UPDATE_WHEN_VISIBLE);
		// The flag may have been set on the main window without set_flag, so the viewport
		// background is matched here.
		if (ds && ds->window_get_flag(DisplayServerEnums::WINDOW_FLAG_TRANSPARENT, window_id)) {
			set_transparent_background(true);
		}
	} else if (visible) {
		if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
			ERROR_MSG("Condition \"window_id != DisplayServerEnums::INVALID_WINDOW_ID\" is true.");
		} else {
			_make_window();
		}
	}

	// Done after the native window exists, so that both ids can be known and the server link is
	// made at once. Native windows that follow the focus were attached in _make_window.
	if (transient && !transient_to_focused) {
		_attach_transient_parent();
	}

	if (visible) {
		if (window_id != DisplayServerEnums::MAIN_WINDOW_ID && tree && tree->is_accessibility_supported()) {
			_accessibility_walk(this, true);
			if (!embedder) {
				if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
					as->window_activation_completed(get_window_id());
				}
			}
		}
		notification(NOTIFICATION_VISIBILITY_CHANGED);
		emit_signal(StringName("visibility_changed"));
		window_set_active(get_viewport_rid(), true);
		if (get_parent()) {
			get_parent()->queue_accessibility_update();
		}
		if (embedder) {
			embedder->queue_accessibility_update();
		}
	}
}

void Window::_exit_tree() {
	SceneTree *tree = get_tree();
	// Runs first, while embedder and window_id still tell whether the window is embedded and which
	// id to report.
	if (visible && window_id != DisplayServerEnums::MAIN_WINDOW_ID && tree && tree->is_accessibility_supported()) {
		_accessibility_walk(this, false);
		if (!embedder) {
			if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
				as->window_deactivation_completed(get_window_id());
			}
		}
		if (get_parent()) {
			get_parent()->queue_accessibility_update();
		}
		if (embedder) {
			embedder->queue_accessibility_update();
		}
	}
	accessibility_title_element = RID();
	accessibility_announcement_element = RID();
	if (transient) {
		// Detached while window_id is still valid, so the server link is cut too. _clear_window
		// then finds no transient parent and hands the focus to nobody.
		_detach_transient_parent();
	}
	// A hidden window also comes here: it has no native window and no embedder, so only its
	// viewport size is refreshed.
	if (_find_embedder() || window_id == DisplayServerEnums::INVALID_WINDOW_ID) {
		if (embedder) {
			embedder->_sub_window_remove(this);
			embedder = nullptr;
			window_set_update_mode(get_viewport_rid(), RSE::VIEWPORT_UPDATE_DISABLED);
		}
		_refresh_viewport_size();
	} else if (window_id == DisplayServerEnums::MAIN_WINDOW_ID) {
		// The main window is not deleted like a sub-window; its viewport just stops updating.
		window_set_update_mode(get_viewport_rid(), RSE::VIEWPORT_UPDATE_DISABLED);
		_install_window_callbacks();
	} else {
		_clear_window();
	}
	window_set_active(get_viewport_rid(), false);
}

void Window::_update_theme_item_cache() {
	// A window that wraps its controls may need a new size; any other needs only a redraw in its
	// embedder. The pending flag folds several changes before the deferred call into one redraw.
	if (wrap_controls) {
		child_controls_changed();
	} else if (!embedded_update_pending) {
		embedded_update_pending = true;
		callable_mp(this, &Window::_deferred_embedded_update).call_deferred();
	}
}

void Window::_deferred_embedded_update() {
	if (!embedded_update_pending) {
		return;
	}
	// The window may have left its embedder between the request and this call.
	if (embedder) {
		embedder->_sub_window_redraw(this);
	}
	embedded_update_pending = false;
}

void Window::_child_added(Node *) {
	if (is_inside_tree() && wrap_controls) {
		child_controls_changed();
	}
}

void Window::_child_removed(Node *) {
	if (is_inside_tree() && wrap_controls) {
		child_controls_changed();
	}
}

void Window::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_POSTINITIALIZE: {
			initialized = true;
			_update_theme_item_cache();
		} break;
		case NOTIFICATION_ENTER_TREE: {
			_enter_tree();
		} break;
		case NOTIFICATION_EXIT_TREE: {
			_exit_tree();
		} break;
		case NOTIFICATION_READY: {
			// Size changes asked for before the window was ready are carried out here in one go.
			if (wrap_controls && child_controls_update_pending) {
				_refresh_window_size();
				child_controls_update_pending = false;
			}
		} break;
		case NOTIFICATION_VISIBILITY_CHANGED: {
			if (unparent_when_invisible && !visible && get_parent()) {
				// Taking the window out runs _exit_tree from within this notification, so
				// set_visible continues with a window outside the tree.
				get_parent()->remove_child(this);
			}
		} break;
		case NOTIFICATION_THEME_CHANGED: {
			emit_signal(StringName("theme_changed"));
			_update_theme_item_cache();
		} break;
		case NOTIFICATION_VP_MOUSE_ENTER: {
			emit_signal(StringName("mouse_entered"));
		} break;
		case NOTIFICATION_VP_MOUSE_EXIT: {
			emit_signal(StringName("mouse_exited"));
		} break;
		case NOTIFICATION_TRANSLATION_CHANGED: {
			_update_theme_item_cache();
			_refresh_displayed_title();
		} break;
		case NOTIFICATION_ACCESSIBILITY_UPDATE: {
			_accessibility_update();
		} break;
		case NOTIFICATION_ACCESSIBILITY_INVALIDATE: {
			if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
				if (accessibility_title_element.is_valid()) {
					as->free_element(accessibility_title_element);
				}
				if (accessibility_announcement_element.is_valid()) {
					as->free_element(accessibility_announcement_element);
				}
			}
			// Cleared even without a server, so that no later update uses elements that have been
			// freed.
			accessibility_title_element = RID();
			accessibility_announcement_element = RID();
		} break;
		default:
			break;
	}
}
