// Input: the singleton every input event passes through. Events arrive from any thread through
// parse_input_event; they are buffered (merged into the previous one where the kind allows) or
// handled at once. The handling keeps the held keys, mouse buttons, joypad buttons and touches,
// the mouse and touch velocities, emulates touch from the mouse and the mouse from touch, updates
// the per-action states, and hands the event to the dispatch function the display installs.
#pragma once

#include "core/input/input_event.h"
#include "core/object/object.h"
#include "core/os/mutex.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/templates/rb_set.h"

class Input : public Object {
	ZCLASS(Input, Object);

public:
	typedef void (*EventDispatchFunc)(const Ref<InputEvent> &p_event);

	// Event slots per action and device: an action can have at most this many bound events.
	static constexpr int MAX_EVENT = 32;

	// Estimates a velocity from a stream of motion deltas.
	struct VelocityTrack {
		uint64_t last_tick_usec = 0;
		Vector2 velocity;
		Vector2 screen_velocity;
		Vector2 accumulated_delta;
		Vector2 accumulated_screen_delta;
		float accumulated_time = 0.0f;
		float min_sample_time = 0.1f;
		float max_gap_time = 3.0f;

		void reset();
		void update(const Vector2 &p_delta, const Vector2 &p_screen_delta);
		// The same at a given tick, in microseconds.
		void update_at(const Vector2 &p_delta, const Vector2 &p_screen_delta, uint64_t p_tick_usec);
		void reset_at(uint64_t p_tick_usec);

		VelocityTrack();
	};

	struct ActionState {
		uint64_t press_physics_frame = UINT64_MAX;
		uint64_t press_process_frame = UINT64_MAX;
		uint64_t release_physics_frame = UINT64_MAX;
		uint64_t release_process_frame = UINT64_MAX;
		ObjectID press_event_id;
		ObjectID release_event_id;
		bool exact = true;
		bool pressed_by_call = false;
		float strength_by_call = 0.0f;

		struct DeviceState {
			bool pressed[MAX_EVENT] = {};
			float strength[MAX_EVENT] = {};
			float raw_strength[MAX_EVENT] = {};
			InputEventKind event_kind[MAX_EVENT] = {};
		};
		HashMap<int, DeviceState> device_states;

		bool cached_pressed = false;
		float cached_strength = 0.0f;
		float cached_raw_strength = 0.0f;
	};

private:
	static Input *singleton;

	// Recursive: the handling re-enters for emulated events, and dispatch functions may call back.
	mutable Mutex mutex;
	// Events waiting for flush_buffered_events, oldest first.
	List<Ref<InputEvent>> buffered_events;
	bool use_accumulated_input = true;
	bool agile_event_flushing = false;
	bool emulate_touch_from_mouse = false;
	bool emulate_mouse_from_touch = false;
	int mouse_from_touch_index = -1;
	bool legacy_just_pressed_behavior = false;

	BitField<MouseButtonMask> mouse_button_mask;
	RBSet<Key> pressed_keys;
	RBSet<Key> pressed_physical_keys;
	RBSet<Key> pressed_key_labels;
	// Button index OR device id << 20.
	RBSet<int> pressed_joy_buttons;
	// Axis value by axis index OR device id << 20.
	HashMap<int, float> joy_axis_values;
	Vector2 mouse_position;
	VelocityTrack mouse_velocity_track;
	HashMap<int, VelocityTrack> touch_velocity_tracks;
	HashMap<StringName, ActionState> action_states;
	EventDispatchFunc event_dispatch_function = nullptr;

	// Runs the dispatch function with the lock released.
	void _dispatch(const Ref<InputEvent> &p_event);
	// False when an event slot beyond MAX_EVENT was met: the event must not be dispatched.
	bool _update_action_states(const Ref<InputEvent> &p_event);
	void _update_action_cache(const StringName &p_action, ActionState &r_state);
	// Whether the query may read the state of p_action (shared start of every action query).
	const ActionState *_query_state(const StringName &p_action, bool p_exact_match) const;

protected:
	static void _bind_methods();

public:
	static Input *get_singleton();

	// Entry point for every event, from any thread. A null event is reported and ignored.
	void parse_input_event(const Ref<InputEvent> &p_event);
	// Handles every buffered event, oldest first, including those added while it runs.
	void flush_buffered_events();
	// Handles one event; the caller holds the lock. The dispatch function runs with it released.
	void _parse_input_event_impl(const Ref<InputEvent> &p_event, bool p_is_emulated);

	void set_use_accumulated_input(bool p_enable);
	bool is_using_accumulated_input();
	void set_agile_event_flushing(bool p_enable);
	bool is_agile_event_flushing();
	void set_emulate_touch_from_mouse(bool p_emulate);
	bool is_emulating_touch_from_mouse() const;
	void set_emulate_mouse_from_touch(bool p_emulate);
	bool is_emulating_mouse_from_touch() const;
	void set_event_dispatch_function(EventDispatchFunc p_function);

	Vector2 get_mouse_position() const;
	void set_mouse_position(const Vector2 &p_position);
	BitField<MouseButtonMask> get_mouse_button_mask() const;
	Vector2 get_last_mouse_velocity();
	Vector2 get_last_mouse_screen_velocity();
	void release_emulated_touch_mouse();

	bool is_key_pressed(Key p_keycode) const;
	bool is_physical_key_pressed(Key p_keycode) const;
	bool is_key_label_pressed(Key p_keycode) const;
	bool is_mouse_button_pressed(MouseButton p_button) const;
	bool is_joy_button_pressed(int p_device, JoyButton p_button) const;
	bool is_anything_pressed() const;

	// The last value of a joypad axis; 0 when none was stored.
	float get_joy_axis(int p_device, JoyAxis p_axis) const;
	void store_joy_axis_value(int p_device, JoyAxis p_axis, float p_value);

	void action_press(const StringName &p_action, float p_strength = 1.0f);
	void action_release(const StringName &p_action);
	bool is_action_pressed(const StringName &p_action, bool p_exact_match = false) const;
	bool is_action_just_pressed(const StringName &p_action, bool p_exact_match = false) const;
	bool is_action_just_released(const StringName &p_action, bool p_exact_match = false) const;
	bool is_action_just_pressed_by_event(const StringName &p_action, const Ref<InputEvent> &rp_event, bool p_exact_match = false) const;
	bool is_action_just_released_by_event(const StringName &p_action, const Ref<InputEvent> &rp_event, bool p_exact_match = false) const;
	float get_action_strength(const StringName &p_action, bool p_exact_match = false) const;
	float get_action_raw_strength(const StringName &p_action, bool p_exact_match = false) const;
	float get_axis(const StringName &p_negative_action, const StringName &p_positive_action) const;
	Vector2 get_vector(const StringName &p_negative_x, const StringName &p_positive_x, const StringName &p_negative_y, const StringName &p_positive_y, float p_deadzone = -1.0f) const;

	Input();
	~Input() override;
};
