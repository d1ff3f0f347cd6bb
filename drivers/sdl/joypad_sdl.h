// Game controllers through SDL: device arrival and removal, axes, hats and buttons become the
// input singleton's joypad calls; vibration, lights and motion sensors go back to SDL. Polled on
// the main thread by the display server.
#pragma once

#include "core/errors/error_list.h"
#include "core/input/input.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"

#include <cstdint>

class JoypadSDL {
public:
	class Joypad : public Input::JoypadFeatures {
	public:
		bool attached = false;
		StringName guid;
		uint32_t instance_id = 0;
		bool has_rumble = false;
		bool has_motion_sensors = false;
		uint64_t vibration_timestamp = 0;

		bool has_joy_vibration() const override { return has_rumble; }
		bool has_joy_light() const override;
		void set_joy_light(const Color &p_color) override;
		bool has_joy_motion_sensors() const override { return has_motion_sensors; }
		void set_joy_motion_sensors_enabled(bool p_enabled) override;
	};

	// What one vibration request sends to SDL.
	struct Rumble {
		uint16_t low_frequency = 0;
		uint16_t high_frequency = 0;
		uint32_t duration_ms = 0;
	};

private:
	Joypad joypads[Input::MAX_JOYPADS];
	HashMap<uint32_t, int> instance_to_joy_id;

	void _device_added(uint32_t p_instance);
	void _device_removed(int p_joy_id);
	void _close_device(uint32_t p_instance);

public:
	// A joystick axis (and a gamepad stick) from its signed 16-bit raw value to -1...1.
	static float axis_value(int p_raw);
	// A gamepad trigger from 0...32767 to 0...1.
	static float trigger_value(int p_raw);
	// A light channel to 0...255: rounded half away from zero, then clamped.
	static uint8_t light_channel(float p_channel);
	// Strength x weak, y strong; duration in seconds, 0 meaning as long as SDL allows.
	static Rumble rumble_for(const Vector2 &p_strength, float p_duration);

	Error initialize();
	void process_events();

	const Joypad &get_joypad(int p_joy_id) const { return joypads[p_joy_id]; }

	JoypadSDL() = default;
	~JoypadSDL();
	JoypadSDL(const JoypadSDL &) = delete;
	JoypadSDL &operator=(const JoypadSDL &) = delete;
};
