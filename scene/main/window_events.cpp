// Window: what it does with what the display server or its embedder tells it (window events,
// input, text, dropped files), mouse tracking between windows, focus, moving and resizing by the
// user, the layout direction, and its part in the accessibility tree.

#include "scene/main/window.h"
#include "core/object/callable_method_pointer.h"

#include "core/config/project_settings.h"
#include "core/input/input.h"
#include "core/input/input_event.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "core/string/translation_server.h"
#include "scene/gui/control.h"
#include "scene/main/scene_tree.h"
#include "servers/display/accessibility_server.h"
#include "servers/display/display_server.h"
#include "servers/text/text_server.h"
#include "servers/text/text_server_manager.h"

namespace AS = AccessibilityServerEnums;

// p_node hears the notification before its children, and internal children are included because of
// the true argument. A child that is a Window is skipped with all its descendants, so an event of
// one window never reaches the nodes of a window nested in it. The child count is read again on
// each pass, since a handler may add or remove children.
void Window::_notify_window_tree(Node *p_node, int p_what) {
	p_node->notification(p_what);
	for (int i = 0; i < p_node->get_child_count(true); i++) {
		Node *child = p_node->get_child(i, true);
		if (!Object::down_cast<Window>(child)) {
			_notify_window_tree(child, p_what);
		}
	}
}

// ---- Window events.

void Window::_handle_window_event(int p_event) {
	switch (p_event) {
		case DisplayServerEnums::WINDOW_EVENT_MOUSE_ENTER: {
			if (!is_inside_tree()) {
				return;
			}
			Viewport *root = get_tree()->get_root();
			// The record lives in the root viewport and is shared by the windows of the tree, so
			// at most one native window is held as being under the mouse.
			Window *&over = root->gui.native_window_over;
			// Both conditions are needed: mouse_inside is kept per window, and the root's record
			// may meanwhile name another window. When both hold, a repeated enter sends no second
			// notification.
			if (mouse_inside && over == this) {
				return;
			}
			// The window entered before is closed off first, so its exit notification comes ahead
			// of the enter of this one, even if the display server reports the two the other way
			// round.
			if (over) {
				over->_handle_window_event(DisplayServerEnums::WINDOW_EVENT_MOUSE_EXIT);
			}
			_notify_window_tree(this, NOTIFICATION_WM_MOUSE_ENTER);
			root->gui.native_window_over = this;
			mouse_inside = true;
			DisplayServer *ds = DisplayServer::get_singleton();
			if (ds && ds->has_feature(DisplayServerEnums::FEATURE_CURSOR_SHAPE)) {
				ds->cursor_set_shape(DisplayServerEnums::CURSOR_ARROW);
			}
		} break;
		case DisplayServerEnums::WINDOW_EVENT_MOUSE_EXIT: {
			if (!is_inside_tree()) {
				return;
			}
			// Events still buffered belong to the time before the pointer left. Handling them now
			// keeps them from arriving after the exit notification.
			if (Input *input = Input::get_singleton()) {
				input->flush_buffered_events();
			}
			if (!is_inside_tree()) {
				return; // A flushed event's handler took the window out of the tree.
			}
			Viewport *root = get_tree()->get_root();
			Window *over = root->gui.native_window_over;
			// The record is cleared below, so a second exit with no enter in between finds nothing
			// here and sends no notification.
			if (over) {
				mouse_inside = false;
				over->_mouse_left_viewport();
				root->gui.native_window_over = nullptr;
				_notify_window_tree(this, NOTIFICATION_WM_MOUSE_EXIT);
			}
		} break;
		case DisplayServerEnums::WINDOW_EVENT_FOCUS_IN: {
			// Both the flag and the shared pointer are set before anyone is told, so a handler
			// that reads them already sees the new state.
			focused = true;
			focused_window = this;
			_notify_window_tree(this, NOTIFICATION_WM_WINDOW_FOCUS_IN);
			emit_signal(StringName("focus_entered"));
			SceneTree *tree = get_tree();
			// With accessibility on, focus is handed down the chain of exclusive children to its
			// end: if A has exclusive child B and B has C, focus on A makes C grab it.
			if (tree && tree->is_accessibility_enabled() && exclusive_child) {
				Window *last = exclusive_child;
				while (last->exclusive_child) {
					last = last->exclusive_child;
				}
				last->grab_focus();
			}
		} break;
		case DisplayServerEnums::WINDOW_EVENT_FOCUS_OUT: {
			focused = false;
			// Another window's focus-in may have come first. focused_window then names that window
			// already and must be left alone.
			if (focused_window == this) {
				focused_window = nullptr;
			}
			_notify_window_tree(this, NOTIFICATION_WM_WINDOW_FOCUS_OUT);
			emit_signal(StringName("focus_exited"));
		} break;
		case DisplayServerEnums::WINDOW_EVENT_CLOSE_REQUEST: {
			// A window blocked by an exclusive child drops the request without a word to its nodes
			// or listeners.
			if (exclusive_child) {
				return;
			}
			// Nothing is hidden or freed here: the notification and the signal leave the decision
			// to their handlers, unlike WINDOW_EVENT_FORCE_CLOSE, which hides the window itself.
			_notify_window_tree(this, NOTIFICATION_WM_CLOSE_REQUEST);
			emit_signal(StringName("close_requested"));
		} break;
		case DisplayServerEnums::WINDOW_EVENT_GO_BACK_REQUEST: {
			_notify_window_tree(this, NOTIFICATION_WM_GO_BACK_REQUEST);
			emit_signal(StringName("go_back_requested"));
		} break;
		case DisplayServerEnums::WINDOW_EVENT_DPI_CHANGE: {
			// The viewport is brought up to date before the notification, so handlers that measure
			// it get the new size.
			_refresh_viewport_size();
			_notify_window_tree(this, NOTIFICATION_WM_DPI_CHANGE);
			emit_signal(StringName("dpi_changed"));
		} break;
		case DisplayServerEnums::WINDOW_EVENT_TITLEBAR_CHANGE: {
			emit_signal(StringName("titlebar_changed"));
		} break;
		case DisplayServerEnums::WINDOW_EVENT_FORCE_CLOSE: {
			set_visible(false);
		} break;
		case DisplayServerEnums::WINDOW_EVENT_OUTPUT_MAX_LINEAR_VALUE_CHANGED: {
			_notify_window_tree(this, NOTIFICATION_WM_OUTPUT_MAX_LINEAR_VALUE_CHANGED);
			emit_signal(StringName("output_max_linear_value_changed"), get_output_max_linear_value());
		} break;
		default:
			break;
	}
}

// ---- Input.

void Window::_window_input(const Ref<InputEvent> &p_event) {
	CHECK_NULL(p_event);
	// An exclusive child blocks its parent's input. The exception is a parent that embeds its
	// subwindows: the child then lives inside this viewport and gets its events through it, so
	// they must go on.
	if (exclusive_child) {
		Ref<InputEventMouse> mouse = p_event;
		// A nonclient_area with zero width or height switches the signal off. Otherwise a mouse
		// event inside the area is still announced, although the exclusive child keeps the window
		// blocked.
		if (nonclient_area.size.x > 0 && nonclient_area.size.y > 0 && is_inside_tree() && mouse.is_valid() &&
				nonclient_area.has_point(Point2i(mouse->get_position()))) {
			emit_signal(StringName("nonclient_window_input"), p_event);
		}
		if (!is_embedding_subwindows()) {
			return;
		}
	}
	// The id is taken while the window surely exists. After a handler has run, only a lookup by id
	// can tell whether the object is still there, as touching a member would already be too late.
	const ObjectID self = get_instance_id();
	_input_from_window(p_event);
	// A handler of the signal may take the window out of the tree, free it or free other nodes:
	// the window and the tree are asked again before the event goes into the viewport.
	if (!ObjectDB::get_instance(self)) {
		return;
	}
	// Events carrying DEVICE_ID_ENGINE, the mark that update_mouse_cursor_state() puts on its own
	// motion, skip the window_input signal but still go into the viewport.
	if (p_event->get_device() != Viewport::DEVICE_ID_ENGINE) {
		if (!is_inside_tree()) {
			return;
		}
		emit_signal(StringName("window_input"), p_event);
		if (!ObjectDB::get_instance(self)) {
			return;
		}
	}
	if (is_inside_tree()) {
		// The false says that positions are not yet in the viewport's own coordinates, so
		// push_input() has to convert them.
		push_input(p_event, false);
	}
}

void Window::_window_text_input(const String &p_text, bool p_flag) {
	_route_text_input(p_text, p_flag);
}

void Window::_window_files_dropped(const Vector<String> &p_files) {
	emit_signal(StringName("files_dropped"), p_files);
}

// ---- Mouse tracking.

void Window::_refresh_mouse_over(const Vector2 &p_position) {
	// An embedded window gets its enter from here: the first position passed in counts as the
	// entry. For a native window, WINDOW_EVENT_MOUSE_ENTER sets the flag.
	if (!mouse_inside && is_embedded()) {
		mouse_inside = true;
		_notify_window_tree(this, NOTIFICATION_WM_MOUSE_ENTER);
	}
	const bool inside = get_visible_rect().has_point(p_position);
	// Being in the window and being in its visible rect are tracked apart. Crossing the rect's
	// border sends the viewport's enter or leave once; moving within it only refreshes what is
	// under the mouse; staying outside does nothing.
	if (inside != _is_mouse_in_viewport()) {
		if (inside) {
			notification(NOTIFICATION_VP_MOUSE_ENTER);
			Viewport::_refresh_mouse_over(p_position);
		} else {
			// The base class version is called on purpose: this class's override would also clear
			// mouse_inside on an embedded window and announce that the mouse left the window.
			Viewport::_mouse_left_viewport();
		}
	} else if (inside) {
		Viewport::_refresh_mouse_over(p_position);
	}
}

// The counterpart of the embedded branch in _refresh_mouse_over(). A native window stops after the
// viewport part, because the WINDOW_EVENT_MOUSE_EXIT handler, which calls this method, clears the
// flag and notifies by itself.
void Window::_mouse_left_viewport() {
	Viewport::_mouse_left_viewport();
	if (is_embedded()) {
		mouse_inside = false;
		_notify_window_tree(this, NOTIFICATION_WM_MOUSE_EXIT);
	}
}

// Sends a motion event to the place where the mouse already is, so the viewport works out again
// what lies under it and which cursor applies, without the user moving the mouse.
void Window::update_mouse_cursor_state() {
	Ref<InputEventMouseMotion> motion;
	motion.instantiate();
	const Vector2 position = get_mouse_position();
	motion->set_position(position);
	motion->set_global_position(get_global_canvas_transform().affine_inverse().xform(position));
	motion->set_device(Viewport::DEVICE_ID_ENGINE);
	// get_mouse_position() is already in viewport coordinates; true keeps push_input() from
	// converting them a second time.
	push_input(motion, true);
}

// ---- Focus and user moves.

void Window::grab_focus() {
	// Without a native window there is nothing to bring forward, so the call has no effect on an
	// embedded window.
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_move_to_foreground(window_id);
		}
	}
}

bool Window::has_focus() const {
	DisplayServer *ds = DisplayServer::get_singleton();
	// For a native window the display server's answer wins over the focused flag, which changes
	// only once the focus event has been handled. The flag serves windows without a native one.
	if (ds && window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		return ds->window_is_focused(window_id);
	}
	return focused;
}

bool Window::has_focus_or_active_popup() const {
	DisplayServer *ds = DisplayServer::get_singleton();
	if (!ds || window_id == DisplayServerEnums::INVALID_WINDOW_ID) {
		return focused;
	}
	// A native window also counts when it is itself the display server's active popup, even if it
	// does not hold the focus.
	return ds->window_is_focused(window_id) || ds->window_get_active_popup() == window_id;
}

void Window::start_drag() {
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_start_drag(window_id);
		}
	}
}

void Window::start_resize(int p_edge) {
	// The flag stops a resize by dragging; set_size() does not look at it.
	if (flags[FLAG_RESIZE_DISABLED]) {
		return;
	}
	// p_edge is a plain int, so the range is checked before the cast makes an enum value of it.
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID && p_edge >= 0 && p_edge <= DisplayServerEnums::WINDOW_EDGE_BOTTOM_RIGHT) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_start_resize(DisplayServerEnums::WindowResizeEdge(p_edge), window_id);
		}
	}
}

void Window::set_ime_active(bool p_active) {
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_set_ime_active(p_active, window_id);
		}
	}
}

void Window::set_ime_position(const Point2i &p_position) {
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_set_ime_position(p_position, window_id);
		}
	}
}

// ---- Layout direction and translation.

void Window::set_layout_direction(LayoutDirection p_direction) {
	ZN_CHECK_ENUM_RANGE(p_direction, LAYOUT_DIRECTION_MAX);
	layout_direction = p_direction;
	// Sent even when the value is unchanged, and through the whole subtree, since nodes below may
	// inherit their direction from this window.
	propagate_notification(NOTIFICATION_LAYOUT_DIRECTION_CHANGED);
}

namespace {

// With no text server the answer is false, so the layout falls back to left to right.
bool window_locale_rtl(const String &p_locale) {
	TextServerManager *manager = TextServerManager::get_singleton();
	Ref<TextServer> text_server = manager ? manager->get_primary_interface() : Ref<TextServer>();
	return text_server.is_valid() && text_server->is_locale_right_to_left(p_locale);
}

bool window_forced_rtl() {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	const char *key = "internationalization/rendering/force_right_to_left_layout_direction";
	return settings && settings->has_setting(key) && bool(settings->get_setting_with_override(StringName(key)));
}

int window_root_layout_direction() {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	const char *key = "internationalization/rendering/root_node_layout_direction";
	// A missing setting gives 0, which the switch in is_layout_rtl() treats like any other
	// unlisted value: the application's locale decides.
	return settings && settings->has_setting(key) ? int(settings->get_setting_with_override(StringName(key))) : 0;
}

String window_node_locale() {
	TranslationServer *translations = TranslationServer::get_singleton();
	return translations ? translations->get_locale() : String();
}

String window_system_locale() {
	OS *os = OS::get_singleton();
	return os ? os->get_locale() : String();
}

} // namespace

bool Window::is_layout_rtl() const {
	switch (layout_direction) {
		case LAYOUT_DIRECTION_INHERITED: {
			// Forcing comes before the ancestors are asked, so a parent with an explicit
			// left-to-right direction cannot override it for an inheriting window.
			if (window_forced_rtl()) {
				return true;
			}
			// The nearest Window or Control above decides and, if it inherits too, asks further up
			// in its turn. The climb ends at the first ancestor with another translation domain,
			// or at the top, and the project setting below then applies.
			for (Node *node = get_parent(); node && node->get_translation_domain() == get_translation_domain(); node = node->get_parent()) {
				if (const Window *window = Object::down_cast<Window>(node)) {
					return window->is_layout_rtl();
				}
				if (Object::down_cast<Control>(node) && node->has_method(StringName("is_layout_rtl"))) {
					return bool(viewport_call_by_name(node, "is_layout_rtl"));
				}
			}
			// The root setting picks a fixed direction or a locale: 1 is left to right, 2 is right
			// to left, 3 follows the system locale, and other values follow the application's
			// locale.
			switch (window_root_layout_direction()) {
				case 1:
					return false;
				case 2:
					return true;
				case 3:
					return window_locale_rtl(window_system_locale());
				default:
					return window_locale_rtl(window_node_locale());
			}
		}
		case LAYOUT_DIRECTION_APPLICATION_LOCALE:
			return window_forced_rtl() || window_locale_rtl(window_node_locale());
		case LAYOUT_DIRECTION_SYSTEM_LOCALE:
			return window_forced_rtl() || window_locale_rtl(window_system_locale());
		case LAYOUT_DIRECTION_RTL:
			return true;
		// Left to right holds here even if the project forces right to left, because the force
		// setting is read only in the inherited and the two locale cases.
		default:
			return false;
	}
}

void Window::set_auto_translate(bool p_enable) {
	// Both values are explicit modes, so after this call the window no longer inherits the mode
	// from its parent.
	set_auto_translate_mode(p_enable ? AUTO_TRANSLATE_MODE_ALWAYS : AUTO_TRANSLATE_MODE_DISABLED);
}

// ---- Accessibility.

void Window::set_accessibility_name(const String &p_name) {
	if (accessibility_name == p_name) {
		return;
	}
	accessibility_name = p_name;
	queue_accessibility_update();
}

String Window::get_accessibility_name() const {
	// The name is stored untranslated and translated at each read, so a change of language needs
	// no new call to the setter.
	return tr(accessibility_name);
}

void Window::set_accessibility_description(const String &p_description) {
	if (accessibility_description == p_description) {
		return;
	}
	accessibility_description = p_description;
	queue_accessibility_update();
}

String Window::get_accessibility_description() const {
	return tr(accessibility_description);
}

// Unlike the name and the description, an equal text is not filtered out: announcing the same
// words twice queues an update both times.
void Window::_set_accessibility_announcement(const String &p_text) {
	accessibility_announcement = p_text;
	queue_accessibility_update();
}

void Window::_accessibility_walk(Node *p_node, bool p_activate) {
	if (p_activate) {
		p_node->queue_accessibility_update();
	} else {
		p_node->notification(NOTIFICATION_ACCESSIBILITY_INVALIDATE);
	}
	for (int i = 0; i < p_node->get_child_count(true); i++) {
		Node *child = p_node->get_child(i, true);
		// A nested window is marked itself but not entered; its own activation or deactivation
		// walks its nodes. That differs from _notify_window_tree(), which passes nested windows
		// over entirely.
		if (Object::down_cast<Window>(child)) {
			if (p_activate) {
				child->queue_accessibility_update();
			} else {
				child->notification(NOTIFICATION_ACCESSIBILITY_INVALIDATE);
			}
		} else {
			_accessibility_walk(child, p_activate);
		}
	}
}

void Window::_accessibility_activate() {
	// The nodes are queued before the server is told that activation is complete. An embedded
	// window reports nothing, as it has no server window of its own.
	_accessibility_walk(this, true);
	if (!is_embedded()) {
		if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
			as->window_activation_completed(get_window_id());
		}
	}
}

void Window::_accessibility_deactivate() {
	_accessibility_walk(this, false);
	if (!is_embedded()) {
		if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
			as->window_deactivation_completed(get_window_id());
		}
	}
}

RID Window::get_accessibility_element() const {
	if (!visible) {
		return RID();
	}
	// An embedded window or an overlay is an ordinary element within its host's tree, while a
	// native window is the root of its own. A hidden window has no element, hence the null RID
	// above.
	if (is_embedded() || _is_overlay()) {
		return Node::get_accessibility_element();
	}
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		AccessibilityServer *as = AccessibilityServer::get_singleton();
		return as ? as->get_window_root(window_id) : RID();
	}
	return RID();
}

Transform2D Window::_get_accessibility_transform() const {
	if (!is_inside_tree() || !get_parent()) {
		return Transform2D();
	}
	const Transform2D parent_xform = get_parent()->get_accessibility_container_transform();
	Vector2 offset;
	// Without a native window the position is already relative to the embedder and is used as it
	// stands.
	if (window_id == DisplayServerEnums::INVALID_WINDOW_ID) {
		offset = Vector2(position);
	} else {
		const Window *host = this;
		// Overlays may be nested, so the climb goes on to the first window that is not one. Both
		// positions are on the screen, so their difference is the place inside the host: an
		// overlay at (500, 300) over a host at (400, 100) gets (100, 200). A window that is no
		// overlay is its own host and gets zero.
		while (host && host->_is_overlay()) {
			host = host->get_parent_visible_window();
		}
		offset = host ? Vector2(position - host->position) : Vector2();
	}
	Transform2D own;
	own.columns[0] = Vector2(content_scale_factor, 0);
	own.columns[1] = Vector2(0, content_scale_factor);
	own.set_origin(offset);
	// The inverse takes out the parent's container transform, which leaves the window's placement
	// relative to that container.
	return parent_xform.affine_inverse() * own;
}

PackedStringArray Window::get_accessibility_configuration_warnings() const {
	PackedStringArray warnings;
	// Edges are stripped first, so a name made only of spaces counts as empty.
	const String name = _get_accessibility_display_name().strip_edges();
	if (name.is_empty()) {
		warnings.push_back("Accessibility Name must not be empty, or contain only spaces.");
	}
	if (name.contains(String(get_class()))) {
		warnings.push_back("Accessibility Name must not include Node class name.");
	}
	for (int i = 0; i < name.length(); i++) {
		const char32_t c = name[i];
		// Covers the ASCII control codes, delete and the range 128 to 159. One warning is enough,
		// so the loop stops at the first hit.
		if (c < 32 || (c >= 127 && c < 160)) {
			warnings.push_back("Accessibility Name must not include control character.");
			break;
		}
	}
	return warnings;
}

void Window::_accessibility_update() {
	const RID ae = get_accessibility_element();
	// The null element of a hidden window ends the update here, before the server is handed an
	// invalid id.
	CHECK_FAIL(ae.is_null());
	AccessibilityServer *as = AccessibilityServer::get_singleton();
	if (!as) {
		return;
	}
	as->update_set_role(ae, AS::ROLE_WINDOW);
	as->update_set_name(ae, _get_accessibility_display_name());
	as->update_set_description(ae, accessibility_description);
	as->update_set_flag(ae, AS::FLAG_MODAL, exclusive);
	as->update_add_action(ae, AS::ACTION_FOCUS, callable_mp(this, &Window::grab_focus));
	as->update_set_flag(ae, AS::FLAG_HIDDEN, !visible);
	if (is_embedded() || _is_overlay()) {
		as->update_set_transform(ae, _get_accessibility_transform());
		// Bounds are in the window's own units, because the transform above scales them by the
		// factor: 800 pixels at factor 2 give bounds of 400, which the transform turns back into
		// 800.
		as->update_set_bounds(ae, Rect2(Vector2(), Vector2(size) / content_scale_factor));
		// The sub-element is created once and kept; later updates only rewrite its name and
		// bounds.
		if (accessibility_title_element.is_null()) {
			accessibility_title_element = as->create_sub_element(ae, AS::ROLE_TITLE_BAR, -1);
		}
		// The title bar's height is a theme constant of the window's decorations (none yet).
		as->update_set_name(accessibility_title_element, displayed_title);
		as->update_set_bounds(accessibility_title_element, Rect2(0, 0, size.x, 0));
	} else {
		as->update_set_transform(ae, get_final_transform());
		const Size2 override_size = _get_size_2d_override();
		// The final transform starts from 2D units, so the bounds use the 2D override size when
		// one is set and the pixel size otherwise.
		as->update_set_bounds(ae, Rect2(Vector2(), override_size != Size2() ? override_size : Size2(_get_size())));
		if (accessibility_announcement_element.is_null()) {
			accessibility_announcement_element = as->create_sub_element(ae, AS::ROLE_STATIC_TEXT, -1);
		}
		// An assertive live region makes a screen reader speak the text at once. With an empty
		// announcement the element stays, with its last name, but is no longer live.
		if (!accessibility_announcement.is_empty()) {
			as->update_set_name(accessibility_announcement_element, accessibility_announcement);
			as->update_set_live(accessibility_announcement_element, AS::LIVE_ASSERTIVE);
		} else {
			as->update_set_live(accessibility_announcement_element, AS::LIVE_OFF);
		}
	}
}
