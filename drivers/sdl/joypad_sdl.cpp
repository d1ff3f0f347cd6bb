// Game controllers through SDL, translated into the input singleton's joypad calls.

#include "drivers/sdl/joypad_sdl.h"

#include "core/math/color.h"
#include "core/errors/error_macros.h"
#include "core/string/print_string.h"
#include "core/variant/variant.h"
#include "core/variant/dictionary.h"
#include "drivers/sdl/sdl_joystick_layer.h"

#include <cmath>

// Turns SDL joystick and game-controller events into calls on Input, and sends rumble, light and
// sensor settings back to the devices. initialize() has to run first: it starts SDL, adds the
// button mappings and makes one process_events() pass to pick up devices already connected. Each
// pass forwards new rumble requests, drains the event queue, then reads the motion sensors. Events
// name a device by its SDL instance id; instance_to_joy_id leads from that to the joy id, which is
// also the index into joypads. Adding and removing a device must keep those two in step.
float JoypadSDL::axis_value(int p_raw) {
	// Maps -32768 to -1 and 32767 to 1. The raw range has no exact middle, so 0 gives about
	// 0.000015 rather than 0.
	return ((float(p_raw) + 32768.0f) / 65535.0f - 0.5f) * 2.0f;
}

// For the raw range 0 to 32767: a released trigger gives exactly 0, a full pull 1.
float JoypadSDL::trigger_value(int p_raw) {
	return float(p_raw) / 32767.0f;
}

// Rounds to the nearest step and saturates: 0.5 gives 127.5, which becomes 128, and a channel
// above 1 stays at 255.
uint8_t JoypadSDL::light_channel(float p_channel) {
	const float value = std::round(p_channel * 255.0f);
	if (!(value > 0.0f)) {
		return 0; // also not-a-number
	}
	return value >= 255.0f ? 255 : uint8_t(value);
}

JoypadSDL::Rumble JoypadSDL::rumble_for(const Vector2 &p_strength, float p_duration) {
	Rumble rumble;
	// Strengths outside 0...1 are clamped so the conversion to 16 bits stays defined.
	const auto to_u16 = [](float p_value) {
		const float scaled = p_value * 65535.0f;
		return scaled >= 65535.0f ? uint16_t(65535) : (scaled > 0.0f ? uint16_t(scaled) : uint16_t(0));
	};
	// The y strength drives the low-frequency motor and x the high one. Fractions are cut off: a
	// strength of (0.5, 1) gives high 32767 and low 65535.
	rumble.low_frequency = to_u16(p_strength.y);
	rumble.high_frequency = to_u16(p_strength.x);
	// A duration of 0 is sent as 65535 ms, a little over 65 seconds.
	if (p_duration == 0.0f) {
		rumble.duration_ms = 0xFFFF;
	} else {
		const float ms = p_duration * 1000.0f;
		// Converting a float beyond the 32-bit range is undefined, hence the cap. Negative
		// durations must not get here; process_events() skips them.
		rumble.duration_ms = ms >= 4294967295.0f ? UINT32_MAX : uint32_t(ms);
	}
	return rumble;
}

// The joystick is looked up by instance id on each call, so the slot keeps no SDL pointer that
// could outlive the device.
bool JoypadSDL::Joypad::has_joy_light() const {
	return sdl_layer::has_led(SDL_JoystickFromInstanceID(sdl_layer::JoystickID(instance_id)));
}

void JoypadSDL::Joypad::set_joy_light(const Color &p_color) {
	SDL_JoystickSetLED(SDL_JoystickFromInstanceID(sdl_layer::JoystickID(instance_id)), light_channel(p_color.r), light_channel(p_color.g), light_channel(p_color.b));
}

// SDL leaves controller sensors off by default, so process_events() gets no live readings until
// this turns them on.
void JoypadSDL::Joypad::set_joy_motion_sensors_enabled(bool p_enabled) {
	SDL_GameController *gamepad = SDL_GameControllerFromInstanceID(sdl_layer::JoystickID(instance_id));
	SDL_GameControllerSetSensorEnabled(gamepad, SDL_SENSOR_ACCEL, p_enabled ? SDL_TRUE : SDL_FALSE);
	SDL_GameControllerSetSensorEnabled(gamepad, SDL_SENSOR_GYRO, p_enabled ? SDL_TRUE : SDL_FALSE);
}

Error JoypadSDL::initialize() {
	// Hints have to be set before SDL_Init to affect it. The second keeps SDL from installing its
	// own SIGINT and SIGTERM handlers.
	SDL_SetHint("SDL_JOYSTICK_THREAD", "1");
	SDL_SetHint("SDL_NO_SIGNAL_HANDLERS", "1");
	// SDL 3 splits the gamepad flag off; SDL 2's game-controller flag is its equivalent.
	if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!SDL_Init(0x00000200u | 0x00002000u)\" is true. Returning: FAILED", SDL_GetError());
		return FAILED;
	}

	// The list ends with a null pointer. The mappings must be in place before the first
	// process_events(), since _device_added() asks SDL whether a device is a gamepad and opens it
	// accordingly.
	for (const char *const *row = Input::builtin_mapping_list(); *row; row++) {
		const CharString utf8 = String(*row).utf8();
		sdl_layer::add_gamepad_mappings(utf8.get_data(), utf8.length());
	}

	process_events();
	print_verbose("SDL: Init OK!");
	return OK;
}

void JoypadSDL::process_events() {
	Input *input = Input::get_singleton();

	for (int i = 0; i < Input::MAX_JOYPADS; i++) {
		Joypad &joypad = joypads[i];
		if (!joypad.attached || !joypad.has_rumble) {
			continue;
		}
		const uint64_t timestamp = input->get_joy_vibration_request_time(i);
		// Only a request newer than the last one handled goes on, so the same rumble is not
		// restarted on each pass.
		if (timestamp <= joypad.vibration_timestamp) {
			continue;
		}
		// Stored before the duration is checked, so a request with a negative duration is passed
		// over once and not looked at again.
		joypad.vibration_timestamp = timestamp;
		const float duration = input->get_joy_vibration_duration(i);
		if (duration < 0.0f) {
			continue;
		}
		const Rumble rumble = rumble_for(input->get_joy_vibration_strength(i), duration);
		SDL_JoystickRumble(SDL_JoystickFromInstanceID(sdl_layer::JoystickID(joypad.instance_id)), rumble.low_frequency, rumble.high_frequency, rumble.duration_ms);
	}

	sdl_layer::JoystickEvent event;
	while (sdl_layer::poll_event(event)) {
		// Handled before the lookup below, because a new device has no entry in the map yet.
		if (event.type == sdl_layer::EVENT_JOYSTICK_ADDED) {
			_device_added(uint32_t(event.which));
			continue;
		}
		if (event.type < sdl_layer::EVENT_JOYSTICK_FIRST || event.type > sdl_layer::EVENT_JOYSTICK_LAST) {
			continue;
		}
		const int *found = instance_to_joy_id.getptr(uint32_t(event.which));
		// A device that failed to open or found no free joy id has no entry, so its events are
		// dropped here.
		if (!found) {
			continue;
		}
		const int joy_id = *found;
		switch (event.type) {
			case sdl_layer::EVENT_JOYSTICK_AXIS_MOTION:
				// SDL sends raw joystick events for a mapped gamepad as well as gamepad events.
				// The raw axis, hat and button cases skip gamepads so that one movement is not
				// reported twice.
				if (!sdl_layer::is_gamepad(event.which)) {
					input->joy_axis(joy_id, JoyAxis(event.index), axis_value(event.value));
				}
				break;
			case sdl_layer::EVENT_JOYSTICK_HAT_MOTION:
				if (!sdl_layer::is_gamepad(event.which)) {
					input->joy_hat(joy_id, event.value);
				}
				break;
			case sdl_layer::EVENT_JOYSTICK_BUTTON_DOWN:
			case sdl_layer::EVENT_JOYSTICK_BUTTON_UP:
				if (!sdl_layer::is_gamepad(event.which) && event.index < 128) {
					input->joy_button(joy_id, JoyButton(event.index), event.value != 0);
				}
				break;
			case sdl_layer::EVENT_JOYSTICK_REMOVED:
				_device_removed(joy_id);
				break;
			case sdl_layer::EVENT_GAMEPAD_AXIS_MOTION: {
				// Axes 4 and 5 are the left and right triggers in SDL's controller layout. They
				// run from 0 upwards, while the sticks go both ways from the centre.
				const bool trigger = event.index == 4 || event.index == 5;
				input->joy_axis(joy_id, JoyAxis(event.index), trigger ? trigger_value(event.value) : axis_value(event.value));
			} break;
			case sdl_layer::EVENT_GAMEPAD_BUTTON_DOWN:
			case sdl_layer::EVENT_GAMEPAD_BUTTON_UP:
				input->joy_button(joy_id, JoyButton(event.index), event.value != 0);
				break;
			default:
				break;
		}
	}

	for (int i = 0; i < Input::MAX_JOYPADS; i++) {
		Joypad &joypad = joypads[i];
		if (!joypad.attached || !joypad.has_motion_sensors) {
			continue;
		}
		SDL_GameController *gamepad = SDL_GameControllerFromInstanceID(sdl_layer::JoystickID(joypad.instance_id));
		// Zeroed first, so a sensor the pad lacks is reported as zero; has_motion_sensors needs
		// only one of the two.
		float accel[3] = {};
		float gyro[3] = {};
		SDL_GameControllerGetSensorData(gamepad, SDL_SENSOR_ACCEL, accel, 3);
		SDL_GameControllerGetSensorData(gamepad, SDL_SENSOR_GYRO, gyro, 3);
		// SDL gives a resting pad an upward acceleration of about 9.8; with the sign flipped,
		// Input receives the direction of gravity instead. The gyroscope values pass through
		// unchanged.
		input->joy_motion_sensors(i, Vector3(-accel[0], -accel[1], -accel[2]), Vector3(gyro[0], gyro[1], gyro[2]));
	}
}

void JoypadSDL::_device_added(uint32_t p_instance) {
	Input *input = Input::get_singleton();
	const int joy_id = input->find_free_joy_id();
	if (joy_id == -1) {
		print_error("A new joypad was attached but couldn't allocate a new id for it because joypad limit was reached.");
		return;
	}
	const sdl_layer::JoystickID which = sdl_layer::JoystickID(p_instance);

	SDL_GameController *gamepad = nullptr;
	SDL_Joystick *joy = nullptr;
	String name;
	const bool mapped = sdl_layer::is_gamepad(which);
	if (mapped) {
		gamepad = sdl_layer::open_gamepad(which);
		if (!gamepad) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!gamepad\" is true. Continuing.", vformat("Error opening gamepad at index %d: %s", int(which), SDL_GetError()));
			return;
		}
		const char *gamepad_name = SDL_GameControllerName(gamepad);
		name.append_latin1(gamepad_name ? gamepad_name : "");
		// This joystick belongs to the gamepad and is not opened separately, so _close_device()
		// closes only the gamepad.
		joy = SDL_GameControllerGetJoystick(gamepad);
		print_verbose(vformat("SDL: Gamepad %s connected", name));
	} else {
		joy = sdl_layer::open_joystick(which);
		if (!joy) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!joy\" is true. Continuing.", vformat("Error opening joystick at index %d: %s", int(which), SDL_GetError()));
			return;
		}
		const char *joystick_name = SDL_JoystickName(joy);
		name.append_latin1(joystick_name ? joystick_name : "");
		print_verbose(vformat("SDL: Joystick %s connected", name));
	}

	const SDL_JoystickGUID sdl_guid = SDL_JoystickGetGUID(joy);
	char guid_text[64] = {};
	SDL_JoystickGetGUIDString(sdl_guid, guid_text, sizeof(guid_text));
	const uint8_t guid_byte_14 = sdl_guid.data[14];

	// Reached only once the device is open; the early returns above leave the slot and the map
	// untouched.
	Joypad &joypad = joypads[joy_id];
	joypad.instance_id = p_instance;
	joypad.attached = true;
	joypad.has_rumble = sdl_layer::has_rumble(joy);
	joypad.guid = StringName(guid_text);
	// A plain joystick has no gamepad handle, so it never counts as having motion sensors.
	joypad.has_motion_sensors = gamepad && (SDL_GameControllerHasSensor(gamepad, SDL_SENSOR_ACCEL) || SDL_GameControllerHasSensor(gamepad, SDL_SENSOR_GYRO));
	instance_to_joy_id[p_instance] = joy_id;

	Dictionary info;
	info["mapping_handled"] = mapped;
	const char *raw_name = SDL_JoystickName(joy);
	info["raw_name"] = String::parse_utf8(raw_name ? raw_name : "");
	info["vendor_id"] = itos(SDL_JoystickGetVendor(joy));
	info["product_id"] = itos(SDL_JoystickGetProduct(joy));
	const char *serial = SDL_JoystickGetSerial(joy);
	if (serial && serial[0]) {
		info["serial_number"] = String::parse_utf8(serial);
	}
	const uint64_t steam_handle = sdl_layer::gamepad_steam_handle(gamepad);
	if (steam_handle != 0) {
		info["steam_input_index"] = uitos(steam_handle);
	}
	const int player_index = SDL_JoystickGetPlayerIndex(joy);
	// SDL marks the driver in byte 14 of the GUID, with 'x' for XInput. Only for those devices is
	// the player index passed on as an XInput index.
	if (player_index >= 0 && guid_byte_14 == 'x') {
		info["xinput_index"] = itos(player_index);
	}

	input->joy_connection_changed(joy_id, true, name, String(joypad.guid), info);
	input->set_joy_features(joy_id, &joypad);
	if (joypad.has_motion_sensors) {
		input->set_joy_motion_sensors_rate(joy_id, SDL_GameControllerGetSensorDataRate(gamepad, SDL_SENSOR_ACCEL));
	}
}

void JoypadSDL::_close_device(uint32_t p_instance) {
	const sdl_layer::JoystickID which = sdl_layer::JoystickID(p_instance);
	// The controller lookup finds only devices opened as gamepads. Closing a controller also
	// releases its joystick, so exactly one of the two branches must run.
	if (SDL_GameController *gamepad = SDL_GameControllerFromInstanceID(which)) {
		SDL_GameControllerClose(gamepad);
	} else {
		SDL_JoystickClose(SDL_JoystickFromInstanceID(which));
	}
}

void JoypadSDL::_device_removed(int p_joy_id) {
	Joypad &joypad = joypads[p_joy_id];
	Input::get_singleton()->joy_connection_changed(p_joy_id, false, String(), String(), Dictionary());
	// Only this flag is cleared, and the slot's other fields keep their old values. Code that
	// walks joypads therefore has to test attached first.
	joypad.attached = false;
	instance_to_joy_id.erase(joypad.instance_id);
	_close_device(joypad.instance_id);
}

JoypadSDL::~JoypadSDL() {
	// process_events() uses the Input singleton, so the last pass runs only while that still
	// exists. The loop below closes devices without notifying Input.
	if (Input::get_singleton()) {
		process_events();
	}
	for (int i = 0; i < Input::MAX_JOYPADS; i++) {
		Joypad &joypad = joypads[i];
		if (!joypad.attached) {
			continue;
		}
		joypad.attached = false;
		instance_to_joy_id.erase(joypad.instance_id);
		_close_device(joypad.instance_id);
	}
	// Comes last, because closing the devices above still looks them up through SDL.
	SDL_Quit();
}
