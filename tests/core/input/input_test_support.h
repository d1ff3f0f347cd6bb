// Test helpers shared by the input tests: a key event built in one call, the form in which the
// map, the handling and the event tests feed keys.
#pragma once

#include "core/input/input_event.h"
#include "core/input/keyboard.h"

#include <cstdint>

// A key event for p_keycode, pressed or released, with the modifiers of the KeyModifierMask bits
// in p_mods held.
inline Ref<InputEventKey> key_event(Key p_keycode, bool p_pressed = false, int32_t p_mods = 0) {
	Ref<InputEventKey> event;
	event.instantiate();
	event->set_keycode(p_keycode);
	event->set_pressed(p_pressed);
	event->set_ctrl_pressed(p_mods & int32_t(KeyModifierMask::CTRL));
	event->set_shift_pressed(p_mods & int32_t(KeyModifierMask::SHIFT));
	event->set_alt_pressed(p_mods & int32_t(KeyModifierMask::ALT));
	event->set_meta_pressed(p_mods & int32_t(KeyModifierMask::META));
	return event;
}
