// The handful of joystick and gamepad calls the SDL joypad driver makes, in the shape SDL 3 gives
// them (devices named by instance id, capabilities as properties), implemented over SDL 2. Only
// joypad_sdl.cpp includes this file; swapping in SDL 3 means rewriting these bodies alone.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

namespace sdl_layer {

using JoystickID = SDL_JoystickID;

// Event numbers: SDL 2 and SDL 3 share them for every event the driver handles.
enum : uint32_t {
	EVENT_JOYSTICK_FIRST = 0x600,
	EVENT_JOYSTICK_LAST = 0x6FF,
	EVENT_JOYSTICK_AXIS_MOTION = 0x600,
	EVENT_JOYSTICK_HAT_MOTION = 0x602,
	EVENT_JOYSTICK_BUTTON_DOWN = 0x603,
	EVENT_JOYSTICK_BUTTON_UP = 0x604,
	EVENT_JOYSTICK_ADDED = 0x605,
	EVENT_JOYSTICK_REMOVED = 0x606,
	EVENT_GAMEPAD_AXIS_MOTION = 0x650,
	EVENT_GAMEPAD_BUTTON_DOWN = 0x651,
	EVENT_GAMEPAD_BUTTON_UP = 0x652,
};

enum SensorType {
	SENSOR_ACCEL = SDL_SENSOR_ACCEL,
	SENSOR_GYRO = SDL_SENSOR_GYRO,
};

// One joystick-range event with the instance id already resolved (SDL 2 names an added device
// by its device index instead).
struct JoystickEvent {
	uint32_t type = 0;
	JoystickID which = -1;
	int index = 0; // axis, hat or button number
	int value = 0; // raw axis value, hat bits or pressed flag
};

// The device index of an attached device, or -1.
inline int device_index(JoystickID p_id) {
	const int count = SDL_NumJoysticks();
	for (int i = 0; i < count; i++) {
		if (SDL_JoystickGetDeviceInstanceID(i) == p_id) {
			return i;
		}
	}
	return -1;
}

// Takes the next pending event; false when none is left. Events outside the joystick range
// come back with their type only.
inline bool poll_event(JoystickEvent &r_event) {
	SDL_Event event;
	if (!SDL_PollEvent(&event)) {
		return false;
	}
	r_event = JoystickEvent();
	r_event.type = event.type;
	switch (event.type) {
		case SDL_JOYAXISMOTION:
			r_event.which = event.jaxis.which;
			r_event.index = event.jaxis.axis;
			r_event.value = event.jaxis.value;
			break;
		case SDL_JOYHATMOTION:
			r_event.which = event.jhat.which;
			r_event.index = event.jhat.hat;
			r_event.value = event.jhat.value;
			break;
		case SDL_JOYBUTTONDOWN:
		case SDL_JOYBUTTONUP:
			r_event.which = event.jbutton.which;
			r_event.index = event.jbutton.button;
			r_event.value = event.jbutton.state == SDL_PRESSED;
			break;
		case SDL_JOYDEVICEADDED:
			r_event.which = SDL_JoystickGetDeviceInstanceID(event.jdevice.which);
			break;
		case SDL_JOYDEVICEREMOVED:
			r_event.which = event.jdevice.which;
			break;
		case SDL_CONTROLLERAXISMOTION:
			r_event.which = event.caxis.which;
			r_event.index = event.caxis.axis;
			r_event.value = event.caxis.value;
			break;
		case SDL_CONTROLLERBUTTONDOWN:
		case SDL_CONTROLLERBUTTONUP:
			r_event.which = event.cbutton.which;
			r_event.index = event.cbutton.button;
			r_event.value = event.cbutton.state == SDL_PRESSED;
			break;
		default:
			break;
	}
	return true;
}

// A device opened as a gamepad stays one; an unopened one is asked by its device index.
inline bool is_gamepad(JoystickID p_id) {
	if (SDL_GameControllerFromInstanceID(p_id)) {
		return true;
	}
	const int index = device_index(p_id);
	return index >= 0 && SDL_IsGameController(index);
}

// Opens a device by instance id with SDL 2's opener by device index; null with SDL's error set
// when no attached device has that id.
template <typename T>
T *open_by_id(JoystickID p_id, T *(*p_open)(int)) {
	const int index = device_index(p_id);
	if (index < 0) {
		SDL_SetError("No joystick with instance id %d", int(p_id));
		return nullptr;
	}
	return p_open(index);
}

inline SDL_GameController *open_gamepad(JoystickID p_id) {
	return open_by_id(p_id, SDL_GameControllerOpen);
}

inline SDL_Joystick *open_joystick(JoystickID p_id) {
	return open_by_id(p_id, SDL_JoystickOpen);
}

// Each capability property of SDL 3 ("SDL.joystick.cap.rumble", "...rgb_led", "...mono_led")
// is a capability query in SDL 2, which does not tell the two kinds of light apart.
inline bool has_rumble(SDL_Joystick *p_joystick) {
	return p_joystick && SDL_JoystickHasRumble(p_joystick);
}
inline bool has_led(SDL_Joystick *p_joystick) {
	return p_joystick && SDL_JoystickHasLED(p_joystick);
}

// SDL 2 gives no Steam handle for a gamepad; 0 means none.
inline uint64_t gamepad_steam_handle(SDL_GameController *) {
	return 0;
}

inline void add_gamepad_mappings(const char *p_utf8, int p_length) {
	SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(p_utf8, p_length), 1);
}

} // namespace sdl_layer
