// Input: mouse mode, pointer warping and cursors, forwarded to the display server through the
// hooks it installs; the default cursor shape, announced with a synthetic mouse motion.
#include "core/input/input.h"

#include "core/errors/error_macros.h"

// Routes requests about the mouse through static function pointers that start out null and take
// effect once something assigns them. Each forwarding method tests its own pointer before the
// call, so an uninstalled hook leads to an error and, in getters, a fixed fallback value. The mode
// and the current shape are not kept here, so those getters ask the hook each time. The default
// shape works the other way round: Input holds it, and no hook takes part in setting or reading
// it.
void (*Input::set_mouse_mode_hook)(MouseMode) = nullptr;
Input::MouseMode (*Input::get_mouse_mode_hook)() = nullptr;
void (*Input::set_mouse_mode_override_hook)(MouseMode) = nullptr;
Input::MouseMode (*Input::get_mouse_mode_override_hook)() = nullptr;
void (*Input::set_mouse_mode_override_enabled_hook)(bool) = nullptr;
bool (*Input::is_mouse_mode_override_enabled_hook)() = nullptr;
void (*Input::warp_mouse_hook)(const Vector2 &) = nullptr;
Input::CursorShape (*Input::get_current_cursor_shape_hook)() = nullptr;
void (*Input::set_custom_mouse_cursor_hook)(const Ref<Resource> &, CursorShape, const Vector2 &) = nullptr;

void Input::set_mouse_mode(MouseMode p_mode) {
	// The range is checked before the hook, so the hook only receives modes from 0 up to, but not
	// including, MOUSE_MODE_MAX.
	CHECK_INDEX(p_mode, MouseMode::MOUSE_MODE_MAX);
	CHECK_NULL_MSG(set_mouse_mode_hook, "No display server has installed the mouse hooks yet.");
	set_mouse_mode_hook(p_mode);
}

Input::MouseMode Input::get_mouse_mode() const {
	CHECK_NULL_V_MSG(get_mouse_mode_hook, MOUSE_MODE_VISIBLE, "No display server has installed the mouse hooks yet.");
	return get_mouse_mode_hook();
}

void Input::set_mouse_mode_override(MouseMode p_mode) {
	CHECK_NULL_MSG(set_mouse_mode_override_hook, "No display server has installed the mouse hooks yet.");
	set_mouse_mode_override_hook(p_mode);
}

Input::MouseMode Input::get_mouse_mode_override() const {
	CHECK_NULL_V_MSG(get_mouse_mode_override_hook, MOUSE_MODE_VISIBLE, "No display server has installed the mouse hooks yet.");
	return get_mouse_mode_override_hook();
}

void Input::set_mouse_mode_override_enabled(bool p_enabled) {
	CHECK_NULL_MSG(set_mouse_mode_override_enabled_hook, "No display server has installed the mouse hooks yet.");
	set_mouse_mode_override_enabled_hook(p_enabled);
}

bool Input::is_mouse_mode_override_enabled() const {
	CHECK_NULL_V_MSG(is_mouse_mode_override_enabled_hook, false, "No display server has installed the mouse hooks yet.");
	return is_mouse_mode_override_enabled_hook();
}

void Input::warp_mouse(const Vector2 &p_position) {
	CHECK_NULL_MSG(warp_mouse_hook, "No display server has installed the mouse hooks yet.");
	warp_mouse_hook(p_position);
}

Input::CursorShape Input::get_current_cursor_shape() const {
	CHECK_NULL_V_MSG(get_current_cursor_shape_hook, CURSOR_ARROW, "No display server has installed the mouse hooks yet.");
	return get_current_cursor_shape_hook();
}

void Input::set_custom_mouse_cursor(const Ref<Resource> &p_cursor, CursorShape p_shape, const Vector2 &p_hotspot) {
	CHECK_INDEX(p_shape, CursorShape::CURSOR_MAX);
	CHECK_NULL_MSG(set_custom_mouse_cursor_hook, "No display server has installed the mouse hooks yet.");
	set_custom_mouse_cursor_hook(p_cursor, p_shape, p_hotspot);
}

void Input::set_default_cursor_shape(CursorShape p_shape) {
	// Setting the same shape again sends no motion event.
	if (default_cursor_shape == p_shape) {
		return;
	}
	// The shape is stored before the event goes out, because code handling the motion may read
	// get_default_cursor_shape() and must see the new value.
	default_cursor_shape = p_shape;
	// A motion at the pointer's place makes the windows under it pick up the new shape.
	Ref<InputEventMouseMotion> motion;
	motion.instantiate();
	// Both positions repeat the stored pointer place, so the event reports where the pointer
	// already is and moves nothing.
	motion->set_position(mouse_position);
	motion->set_global_position(mouse_position);
	motion->set_device(-2);
	parse_input_event(motion);
}

Input::CursorShape Input::get_default_cursor_shape() const {
	return default_cursor_shape;
}
