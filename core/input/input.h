// Input: the singleton every input event passes through. Events arrive from any thread through
// parse_input_event; they are buffered (merged into the previous one where the kind allows) or
// handled at once. The handling keeps the held keys, mouse buttons, joypad buttons and touches,
// the mouse and touch velocities, emulates touch from the mouse and the mouse from touch, updates
// the per-action states, and hands the event to the dispatch function the display installs.
#pragma once

#include "core/input/input_event.h"
#include "core/input/joypad_motion_tracker.h"
#include "core/math/color.h"
#include "core/math/vector3.h"
#include "core/object/object.h"
#include "core/os/mutex.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/templates/hash_set.h"
#include "core/templates/rb_set.h"
#include "core/templates/vector.h"
#include "core/variant/dictionary.h"
#include "core/variant/typed_array.h"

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

	enum MouseMode : int {
		MOUSE_MODE_VISIBLE,
		MOUSE_MODE_HIDDEN,
		MOUSE_MODE_CAPTURED,
		MOUSE_MODE_CONFINED,
		MOUSE_MODE_CONFINED_HIDDEN,
		MOUSE_MODE_MAX,
	};

	enum CursorShape : int {
		CURSOR_ARROW,
		CURSOR_IBEAM,
		CURSOR_POINTING_HAND,
		CURSOR_CROSS,
		CURSOR_WAIT,
		CURSOR_BUSY,
		CURSOR_DRAG,
		CURSOR_CAN_DROP,
		CURSOR_FORBIDDEN,
		CURSOR_VSIZE,
		CURSOR_HSIZE,
		CURSOR_BDIAGSIZE,
		CURSOR_FDIAGSIZE,
		CURSOR_MOVE,
		CURSOR_VSPLIT,
		CURSOR_HSPLIT,
		CURSOR_HELP,
		CURSOR_MAX,
	};

	// Installed by the display server; empty before one exists.
	static void (*set_mouse_mode_hook)(MouseMode);
	static MouseMode (*get_mouse_mode_hook)();
	static void (*set_mouse_mode_override_hook)(MouseMode);
	static MouseMode (*get_mouse_mode_override_hook)();
	static void (*set_mouse_mode_override_enabled_hook)(bool);
	static bool (*is_mouse_mode_override_enabled_hook)();
	static void (*warp_mouse_hook)(const Vector2 &);
	static CursorShape (*get_current_cursor_shape_hook)();
	static void (*set_custom_mouse_cursor_hook)(const Ref<Resource> &, CursorShape, const Vector2 &);

	enum JoyAxisSpan {
		NEGATIVE_HALF = -1,
		FULL = 0,
		POSITIVE_HALF = 1,
	};

	enum JoyBindingKind {
		BINDING_BUTTON = 0,
		BINDING_AXIS = 1,
		BINDING_HAT = 2,
		BINDING_NONE = 3,
	};

	// One entry of a controller mapping: which raw input drives which mapped button or axis.
	struct JoyBinding {
		int input_kind = BINDING_BUTTON;
		int input_index = 0;
		// The raw axis span for an axis input; the hat bit for a hat input.
		int input_span_or_hat_mask = FULL;
		bool inverted = false;
		int output_kind = BINDING_BUTTON;
		int output_index = 0;
		int output_span = FULL;
	};

	struct JoyDeviceMapping {
		String guid;
		String name;
		Vector<JoyBinding> bindings;
	};

	// The per-device interface a joypad driver implements; owned by the driver.
	class JoypadFeatures {
	public:
		virtual ~JoypadFeatures() = default;
		virtual bool has_joy_vibration() const { return false; }
		virtual bool has_joy_light() const { return false; }
		virtual void set_joy_light(const Color &) {}
		virtual bool has_joy_motion_sensors() const { return false; }
		virtual void set_joy_motion_sensors_enabled(bool) {}
	};

	static constexpr int JOY_BUTTON_SLOTS = 128;
	static constexpr int JOY_AXIS_SLOTS = 10;
	static constexpr int MAX_JOYPADS = 16;

	// A mapped event from a raw report: kind BINDING_NONE when the mapping gives none.
	struct JoyMappedEvent {
		int kind = BINDING_NONE;
		int index = -1;
		float value = 0.0f;
	};

	enum HatDirection {
		HAT_UP = 0,
		HAT_RIGHT = 1,
		HAT_DOWN = 2,
		HAT_LEFT = 3,
		HAT_MAX = 4,
	};

	struct Joypad {
		StringName name;
		StringName guid;
		bool connected = false;
		bool known = false;
		bool button_states[JOY_BUTTON_SLOTS] = {};
		float axis_values[JOY_AXIS_SLOTS] = {};
		int mapping_index = -1;
		int hat_state = 0;
		Dictionary info;
		bool has_light = false;
		bool has_vibration = false;
		JoypadFeatures *features = nullptr;
	};

private:
	static Input *singleton;

	struct VibrationInfo {
		float weak_magnitude = 0.0f;
		float strong_magnitude = 0.0f;
		float duration = 0.0f;
		uint64_t request_time = 0;
	};
	HashMap<int, VibrationInfo> joy_vibrations;

	HashMap<int, Joypad> joy_names;

	// Motion state of a joypad whose driver reported an accelerometer or a gyroscope.
	struct MotionInfo {
		bool sensors_enabled : 1 = false;
		bool calibrating : 1 = false;
		bool calibrated : 1 = false;
		float rate = 0.0f;
		// OS millisecond tick of the last accepted sample, or of the tracker's creation or reset.
		uint64_t last_sample_msec = 0;
		// Owned; destroyed with the record.
		JoypadMotionTracker *tracker = nullptr;
	};
	HashMap<int, MotionInfo> joy_motion;
	void _update_joy_features(int p_device);
	void _erase_joy_motion(int p_device);
	Vector<JoyDeviceMapping> mapping_database;
	HashSet<uint32_t> ignored_device_set;
	bool ignore_joypad_on_unfocused_application = false;
	bool application_focused = true;

	void _assign_joypad_mapping(Joypad &r_joypad, int p_index);
	void _send_joy_button_event(int p_device, int p_button, bool p_pressed);
	void _send_joy_motion_event(int p_device, int p_axis, float p_value);
	TypedArray<int> _get_connected_joypads_array();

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
	CursorShape default_cursor_shape = CURSOR_ARROW;

	// The machine's own motion sensors, as a platform layer or a script stored them.
	Vector3 gravity;
	Vector3 accelerometer;
	Vector3 magnetometer;
	Vector3 gyroscope;
	// Which of them a platform layer should switch on (project settings).
	bool enable_accelerometer = false;
	bool enable_gravity = false;
	bool enable_gyroscope = false;
	bool enable_magnetometer = false;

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

	// Mouse mode and cursors, through the display server's hooks. Before a display server has
	// installed them, the calls report it and do nothing (the getters answer visible and arrow).
	void set_mouse_mode(MouseMode p_mode);
	MouseMode get_mouse_mode() const;
	// A second mouse-mode request that wins over the first while it is enabled.
	void set_mouse_mode_override(MouseMode p_mode);
	MouseMode get_mouse_mode_override() const;
	void set_mouse_mode_override_enabled(bool p_enabled);
	bool is_mouse_mode_override_enabled() const;
	void warp_mouse(const Vector2 &p_position);
	CursorShape get_current_cursor_shape() const;
	void set_custom_mouse_cursor(const Ref<Resource> &p_cursor, CursorShape p_shape = CURSOR_ARROW, const Vector2 &p_hotspot = Vector2());
	// Announces the shape with a mouse motion at the pointer (device -2) when it changes.
	void set_default_cursor_shape(CursorShape p_shape = CURSOR_ARROW);
	CursorShape get_default_cursor_shape() const;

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

	// ---- Joypad devices and the controller-mapping database.
	// The built-in mapping rows, ending with a null entry.
	static const char *const *builtin_mapping_list();
	void parse_mapping(const String &p_mapping);
	void add_joy_mapping(const String &p_mapping, bool p_update_existing = false);
	void remove_joy_mapping(const String &p_guid);
	void joy_connection_changed(int p_device, bool p_connected, const String &p_name, const String &p_guid = String(), const Dictionary &p_info = Dictionary());
	int find_free_joy_id();
	String get_joy_name(int p_device);
	String get_joy_guid(int p_device) const;
	Dictionary get_joy_info(int p_device) const;
	Vector<int> get_connected_joypads();
	bool is_joy_known(int p_device);
	bool should_ignore_device(int p_vendor_id, int p_product_id) const;
	void set_ignore_joypad_on_unfocused_application(bool p_ignore);
	bool is_ignoring_joypad_on_unfocused_application() const;
	void set_application_focused(bool p_focused);
	bool is_application_focused() const;
	// Whether raw joypad input, vibration and light changes are accepted now.
	bool is_joypad_input_accepted() const;
	void release_held_input();
	const Vector<JoyDeviceMapping> &get_mapping_database() const;

	// ---- Vibration and light. The driver polls the vibration requests once per frame.
	void start_joy_vibration(int p_device, float p_weak_magnitude, float p_strong_magnitude, float p_duration = 0.0f);
	void stop_joy_vibration(int p_device);
	Vector2 get_joy_vibration_strength(int p_device) const;
	float get_joy_vibration_duration(int p_device) const;
	uint64_t get_joy_vibration_request_time(int p_device) const;
	float get_joy_vibration_remaining_duration(int p_device) const;
	bool is_joy_vibrating(int p_device) const;
	bool has_joy_vibration(int p_device) const;
	bool has_joy_light(int p_device) const;
	// The colour in sRGB; the feature object receives it in linear light.
	void set_joy_light(int p_device, const Color &p_color);
	// The driver hands over a connected device's feature object; its answers set the feature flags.
	void set_joy_features(int p_device, JoypadFeatures *p_features);

	// ---- The machine's motion sensors.
	Vector3 get_gravity() const;
	Vector3 get_accelerometer() const;
	Vector3 get_magnetometer() const;
	Vector3 get_gyroscope() const;
	void set_gravity(const Vector3 &p_gravity);
	void set_accelerometer(const Vector3 &p_accel);
	void set_magnetometer(const Vector3 &p_magnetometer);
	void set_gyroscope(const Vector3 &p_gyroscope);
	bool is_accelerometer_enabled() const { return enable_accelerometer; }
	bool is_gravity_enabled() const { return enable_gravity; }
	bool is_gyroscope_enabled() const { return enable_gyroscope; }
	bool is_magnetometer_enabled() const { return enable_magnetometer; }

	// ---- Joypad motion sensors.
	bool has_joy_motion_sensors(int p_device) const;
	bool is_joy_motion_sensors_enabled(int p_device) const;
	void set_joy_motion_sensors_enabled(int p_device, bool p_enable);
	float get_joy_motion_sensors_rate(int p_device) const;
	// Accelerometer and gravity in m/s^2, gyroscope in rad/s.
	Vector3 get_joy_accelerometer(int p_device) const;
	Vector3 get_joy_gravity(int p_device) const;
	Vector3 get_joy_gyroscope(int p_device) const;
	void start_joy_motion_sensors_calibration(int p_device);
	void stop_joy_motion_sensors_calibration(int p_device);
	void clear_joy_motion_sensors_calibration(int p_device);
	Dictionary get_joy_motion_sensors_calibration(int p_device) const;
	void set_joy_motion_sensors_calibration(int p_device, const Dictionary &p_calibration);
	bool is_joy_motion_sensors_calibrated(int p_device) const;
	bool is_joy_motion_sensors_calibrating(int p_device) const;
	// Driver entry points: the accelerometer's report rate, and one sample (m/s^2 with gravity
	// included, rad/s), both in the controller's frame.
	void set_joy_motion_sensors_rate(int p_device, float p_rate);
	void joy_motion_sensors(int p_device, const Vector3 &p_accelerometer, const Vector3 &p_gyroscope);
	// Forwards to the OS; takes no lock.
	void vibrate_handheld(int p_duration_ms = 500, float p_amplitude = -1.0f);
	void _vibrate_handheld_compat(int p_duration_ms = 500);

	// Raw reports of the joypad driver, turned into mapped events.
	void joy_button(int p_device, JoyButton p_button, bool p_pressed);
	void joy_axis(int p_device, JoyAxis p_axis, float p_value);
	void joy_hat(int p_device, int p_hat_mask);
	static JoyMappedEvent _get_mapped_button_event(const JoyDeviceMapping &p_mapping, int p_button);
	static JoyMappedEvent _get_mapped_axis_event(const JoyDeviceMapping &p_mapping, int p_axis, float p_value, int &r_output_span);
	static void _get_mapped_hat_events(const JoyDeviceMapping &p_mapping, int p_hat, JoyMappedEvent r_events[HAT_MAX]);
	// The record of a device, or null when the id was never seen.
	const Joypad *get_joypad(int p_device) const;

	Input();
	~Input() override;
};
