// Viewport: the routing of one input event through its stages (hover, embedded windows, the input
// group, the GUI, the shortcut, unhandled-key and unhandled groups, the picking queue), the
// handled mark they share, text input, and the mouse position, warping and wrapping.

#include "scene/main/viewport.h"

#include "core/input/input.h"
#include "core/input/input_event.h"
#include "scene/gui/control.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"
#include "servers/display/display_server.h"

// ---- The handled mark.

Viewport *Viewport::_handled_state_holder() {
	// A viewport that handles input locally keeps its own mark; the others share the mark of their
	// base window, so a handler in one of them stops the event for all that share it. Outside the
	// tree there is no window to ask, hence null.
	if (handle_input_locally) {
		return this;
	}
	if (!is_inside_tree()) {
		return nullptr;
	}
	Window *window = get_base_window();
	return window ? static_cast<Viewport *>(window) : this;
}

const Viewport *Viewport::_handled_state_holder() const {
	// Casting away const is harmless here because the lookup changes no member.
	return const_cast<Viewport *>(this)->_handled_state_holder();
}

void Viewport::set_input_as_handled() {
	// The tree is needed just to find a shared holder, so a viewport with local handling can be
	// marked even outside it.
	if (!handle_input_locally) {
		CHECK_FAIL(!is_inside_tree());
	}
	if (Viewport *holder = _handled_state_holder()) {
		holder->local_input_handled = true;
	}
}

bool Viewport::is_input_handled() const {
	if (!handle_input_locally) {
		// A viewport that relies on the shared mark reports false outside the tree, after the
		// check has raised its error.
		CHECK_FAIL_V(!is_inside_tree(), false);
	}
	const Viewport *holder = _handled_state_holder();
	return holder && holder->local_input_handled;
}

// ---- Routing.

Ref<InputEvent> Viewport::_localize_input_event(const Ref<InputEvent> &p_event) {
	if (p_event.is_null()) {
		return Ref<InputEvent>();
	}
	// The inverse of the final transform takes the event from the embedder's coordinates to the
	// viewport's own. With a final transform that scales by 2, a mouse at (200, 100) arrives as
	// (100, 50).
	Ref<InputEvent> local = p_event->xformed_by(get_final_transform().affine_inverse(), Vector2());
	Ref<InputEventMouse> mouse = local;
	if (mouse.is_valid()) {
		// Both references point to the same event, so this write shows in the returned one. The
		// global position is made equal to the local one, since the viewport's own space is the
		// global space for the nodes inside it.
		mouse->set_global_position(mouse->get_position());
	}
	return local;
}

void Viewport::_route_mouse_hover(const Ref<InputEvent> &p_event) {
	Ref<InputEventMouse> mouse = p_event;
	// The event must be a mouse event, because the reference is used below without a null test;
	// push_input() tests the type before calling.
	if (is_attached_in_viewport()) {
		return;
	}
	SceneTree *tree = get_tree();
	Window *root = tree ? tree->get_root() : nullptr;
	// When windows are embedded in the root, or this is a sub-viewport, the event's position
	// already applies to this viewport and no native window has to be found.
	if ((root && root->is_embedding_subwindows()) || is_sub_viewport()) {
		_refresh_mouse_over(mouse->get_position());
		return;
	}
	Window *over = root ? static_cast<Viewport *>(root)->gui.native_window_over : nullptr;
	if (!over) {
		return;
	}
	// The event came from the window under the pointer, so its position can be used directly.
	// Otherwise, as when a drag began in another window, the position is rebuilt from the screen.
	if (over->get_window_id() == mouse->get_window_id()) {
		over->_refresh_mouse_over(mouse->get_position());
		return;
	}
	DisplayServer *ds = DisplayServer::get_singleton();
	const Vector2 screen = ds ? Vector2(ds->mouse_get_position()) : Vector2();
	// Subtracting the window's position gives an offset inside the window, and the inverse
	// transform then removes its scaling. With the pointer at (500, 300), the window at (400, 200)
	// and a scale of 2, the offset (100, 100) becomes (50, 50).
	over->_refresh_mouse_over(over->get_final_transform().affine_inverse().xform(screen - Vector2(over->get_position())));
}

void Viewport::_gui_cleanup_internal_state(const Ref<InputEvent> &p_event) {
	CHECK_FAIL(p_event.is_null());
	Ref<InputEventMouseButton> button = p_event;
	// Runs in place of the GUI stage when an earlier handler took the event. The release still has
	// to clear its button from the mask, or the GUI would go on treating that button as held. NONE
	// has no bit to clear.
	if (button.is_valid() && !button->is_pressed() && button->get_button_index() != MouseButton::NONE) {
		gui.mouse_focus_mask &= ~uint64_t(int64_t(mouse_button_to_mask(button->get_button_index())));
	}
}

void Viewport::push_input(const Ref<InputEvent> &p_event, bool p_local_coords) {
	CHECK_FAIL(!is_inside_tree());
	CHECK_NULL(p_event);
	if (disable_input) {
		return;
	}
	// The mark left by the previous event must go before routing starts, or the stages below would
	// skip this one. A viewport without local handling reads the holder's mark, so that one is
	// reset too.
	local_input_handled = false;
	if (!handle_input_locally) {
		if (Viewport *holder = _handled_state_holder()) {
			holder->local_input_handled = false;
		}
	}

	const Ref<InputEvent> ev = p_local_coords ? p_event : _localize_input_event(p_event);
	// Hover is updated before the handlers run, so they already see the new mouse position even if
	// one of them consumes the event.
	if (Ref<InputEventMouse>(ev).is_valid()) {
		_route_mouse_hover(ev);
	}

	// A handler may remove the viewport, free nodes or turn input off at any stage: each stage that
	// needs the tree checks it again. A handler that frees the viewport itself ends the route: it is
	// looked up by id after every stage that runs handlers.
	const ObjectID self = get_instance_id();
	// The id is captured by value, so the test never reads a member of a viewport that may have
	// been freed.
	auto gone = [self]() { return ObjectDB::get_instance(self) == nullptr; };
	// Embedded windows lie on top and get the event first. One that takes it ends the route here,
	// and the mark tells the outer code that the event was used.
	if (gui.embed_subwindows_hint && _sub_windows_forward_input(ev)) {
		if (!gone()) {
			set_input_as_handled();
		}
		return;
	}
	if (!_accepts_input_events()) {
		return;
	}
	CHECK_FAIL(!is_inside_tree());
	if (!is_input_handled()) {
		get_tree()->_dispatch_group_input(input_group, SceneTree::GROUP_INPUT, ev, this);
		if (gone()) {
			return;
		}
	}
	CHECK_FAIL(!is_inside_tree());
	// A handled event does not reach the controls, yet a button release must still update the
	// GUI's button mask.
	if (is_input_handled()) {
		_gui_cleanup_internal_state(ev);
	} else {
		_gui_input_event(ev);
		if (gone()) {
			return;
		}
	}
	_push_shortcut_input_internal(ev);
	// The order matters: the shortcut stage may have freed the viewport, so that is tested before
	// a member function is called on it.
	if (gone() || !_push_unhandled_input_internal(ev)) {
		return;
	}
	_push_picking_queue(ev);
}

void Viewport::_push_shortcut_input_internal(const Ref<InputEvent> &p_event) {
	CHECK_FAIL(!is_inside_tree());
	if (is_input_handled()) {
		return;
	}
	// Mouse, touch and motion events do not count as shortcuts and pass this stage without a
	// dispatch.
	if (Ref<InputEventKey>(p_event).is_valid() || Ref<InputEventShortcut>(p_event).is_valid() || Ref<InputEventJoypadButton>(p_event).is_valid()) {
		get_tree()->_dispatch_group_input(shortcut_input_group, SceneTree::GROUP_SHORTCUT_INPUT, p_event, this);
	}
}

bool Viewport::_push_unhandled_input_internal(const Ref<InputEvent> &p_event) {
	// False when routing must stop: the viewport left the tree, or a handler freed it.
	const ObjectID self = get_instance_id();
	CHECK_FAIL_V(!is_inside_tree(), false);
	// Key events get their own group first, then the general unhandled group if still unhandled.
	// Other events go straight to the general one.
	if (!is_input_handled() && Ref<InputEventKey>(p_event).is_valid()) {
		get_tree()->_dispatch_group_input(unhandled_key_input_group, SceneTree::GROUP_UNHANDLED_KEY_INPUT, p_event, this);
		// The lookup by id has to come before the tree check that follows, since that check reads
		// the viewport itself.
		if (!ObjectDB::get_instance(self)) {
			return false;
		}
	}
	CHECK_FAIL_V(!is_inside_tree(), false);
	if (!is_input_handled()) {
		get_tree()->_dispatch_group_input(unhandled_input_group, SceneTree::GROUP_UNHANDLED_INPUT, p_event, this);
		if (!ObjectDB::get_instance(self)) {
			return false;
		}
	}
	CHECK_FAIL_V(!is_inside_tree(), false);
	return true;
}

void Viewport::_push_picking_queue(const Ref<InputEvent> &p_event) {
	if (!physics_object_picking || is_input_handled()) {
		return;
	}
	Input *input = Input::get_singleton();
	// A captured mouse has no meaningful position on the screen, so there is nothing to pick under
	// it.
	if (input && input->get_mouse_mode() == Input::MOUSE_MODE_CAPTURED) {
		return;
	}
	if (Ref<InputEventMouse>(p_event).is_valid() || Ref<InputEventScreenDrag>(p_event).is_valid() || Ref<InputEventScreenTouch>(p_event).is_valid()) {
		// Pointer events are queued rather than resolved here, and the mark shows that picking has
		// claimed them. Turning picking off with set_physics_object_picking() empties the queue.
		physics_picking_events.push_back(p_event);
		set_input_as_handled();
	}
}

void Viewport::push_unhandled_input(const Ref<InputEvent> &p_event, bool p_local_coords) {
	WARN_ONCE_MSG("The \"push_unhandled_input()\" method is deprecated, use \"push_input()\" instead.");
	CHECK_FAIL(!is_inside_tree());
	CHECK_NULL(p_event);
	local_input_handled = false;
	if (disable_input || !_accepts_input_events()) {
		return;
	}
	const Ref<InputEvent> ev = p_local_coords ? p_event : _localize_input_event(p_event);
	const ObjectID self = get_instance_id();
	// Starts at the shortcut stage: hover, embedded windows, the input group and the GUI are
	// passed over. The checks between stages follow push_input().
	_push_shortcut_input_internal(ev);
	if (!ObjectDB::get_instance(self) || !_push_unhandled_input_internal(ev)) {
		return;
	}
	_push_picking_queue(ev);
}

// ---- Text.

void Viewport::push_text_input(const String &p_text) {
	_route_text_input(p_text, false);
}

void Viewport::_route_text_input(const String &p_text, bool p_flag) {
	// The focused embedded window is the GUI's to track; without one the focused control gets the
	// text when it takes text.
	if (Control *focus = gui_get_focus_owner()) {
		// The method is looked up by name, so a focused control that takes no text is left alone.
		// Without a focused control the text is dropped.
		if (focus->has_method(StringName("_set_text"))) {
			viewport_call_by_name(focus, "_set_text", p_text, p_flag);
		}
	}
}

// ---- Mouse enter, leave and hover.

void Viewport::_refresh_mouse_over(const Vector2 &p_position) {
	// This stored position is what get_mouse_position() returns for viewports outside the root
	// window's section.
	gui.last_mouse_pos = p_position;
}

void Viewport::_mouse_left_viewport() {
	if (!is_inside_tree() || disable_input) {
		return;
	}
	// An embedded window under the pointer is told first, and may pass it on to its own, so the
	// exits run from the innermost window outwards. Clearing the pointer prevents a second exit
	// for the same window.
	if (gui.subwindow_over) {
		gui.subwindow_over->_mouse_left_viewport();
		gui.subwindow_over = nullptr;
	}
	notification(NOTIFICATION_VP_MOUSE_EXIT);
}

void Viewport::notify_mouse_entered() {
	// A repeated entry is refused with a warning, so enter and exit notifications stay paired.
	if (gui.mouse_in_viewport) {
		WARN_MSG("The Viewport was previously notified that the mouse is in its area. There is no need to notify it at this time.");
		return;
	}
	notification(NOTIFICATION_VP_MOUSE_ENTER);
}

void Viewport::notify_mouse_exited() {
	if (!gui.mouse_in_viewport) {
		WARN_MSG("The Viewport was previously notified that the mouse has left its area. There is no need to notify it at this time.");
		return;
	}
	_mouse_left_viewport();
}

void Viewport::set_disable_input(bool p_disable) {
	if (p_disable == disable_input) {
		return;
	}
	// The exit must be sent before the flag is set, because _mouse_left_viewport() returns at once
	// when input is disabled. The button mask is cleared because push_input() will no longer let
	// the releases through.
	if (p_disable) {
		gui.mouse_focus_mask = 0;
		_mouse_left_viewport();
	}
	disable_input = p_disable;
}

// ---- Mouse position.

Vector2 Viewport::get_mouse_position() const {
	const SceneTree *tree = is_inside_tree() ? get_tree() : nullptr;
	// Outside the tree, or in a section whose root viewport is not the tree's root, the last hover
	// position is the answer.
	if (!tree || get_section_root_viewport() != static_cast<const Viewport *>(tree->get_root())) {
		return gui.last_mouse_pos;
	}
	DisplayServer *ds = DisplayServer::get_singleton();
	if (ds && ds->has_feature(DisplayServerEnums::FEATURE_MOUSE)) {
		const Transform2D xform = get_screen_transform_internal(true);
		// A transform with a zero scale on an axis has no inverse, so the origin is returned
		// instead of dividing by zero.
		if (xform.determinant() == 0) {
			return Vector2();
		}
		return xform.affine_inverse().xform(Vector2(ds->mouse_get_position()));
	}
	const Input *input = Input::get_singleton();
	const Vector2 position = input ? input->get_mouse_position() : Vector2();
	return get_screen_transform_internal(false).affine_inverse().xform(position);
}

void Viewport::warp_mouse(const Vector2 &p_position) {
	// Goes the opposite way to get_mouse_position(), from viewport to screen transform space: with
	// a scale of 2, (50, 50) is sent as (100, 100).
	const Vector2 target = get_screen_transform_internal(false).xform(p_position);
	if (Input *input = Input::get_singleton()) {
		input->warp_mouse(target);
	}
}

Vector2 Viewport::wrap_mouse_motion(const Vector2 &p_relative, const Rect2 &p_rect) {
	// The motion folded per axis into a span one rectangle wide around zero.
	auto fold = [](real_t p_motion, real_t p_span) {
		// The half span is added on the side of the motion's sign because fmod keeps that sign.
		// With a span of 100, a motion of 90 gives fmod(140, 100) - 50 = -10, the short way round,
		// while 30 gives 80 - 50 = 30 and is unchanged.
		const real_t sign = p_motion >= 0 ? 1 : -1;
		const real_t half = p_span * 0.5f;
		return real_t(std::fmod(p_motion + sign * half, p_span) - sign * half);
	};
	const Vector2 folded(fold(p_relative.x, p_rect.size.x), fold(p_relative.y, p_rect.size.y));
	const Vector2 mouse = get_mouse_position();
	// fposmod yields a result from 0 up to the width for positions on either side. For a rectangle
	// at x 10 with width 100, a mouse at 115 has offset 105, wraps to 5 and is warped to 15. The
	// width and height must not be zero, as they are divisors.
	const real_t lx = Math::fposmod(mouse.x - p_rect.position.x, p_rect.size.x);
	const real_t ly = Math::fposmod(mouse.y - p_rect.position.y, p_rect.size.y);
	// The warp is skipped while the mouse is inside the rectangle, so ordinary motion does not
	// move the pointer.
	if (lx != mouse.x - p_rect.position.x || ly != mouse.y - p_rect.position.y) {
		warp_mouse(Vector2(p_rect.position.x + lx, p_rect.position.y + ly));
	}
	return folded;
}
