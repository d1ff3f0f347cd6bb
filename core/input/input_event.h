// InputEvent: the base of every input event that travels through the Input singleton: the id of
// the device that made it, its pressed and canceled state, and the virtual interface each event
// kind overrides (text, transformation, matching, accumulation, kind).
#pragma once

#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/input/input_enums.h"
#include "core/io/resource.h"
#include "core/variant/type_info.h"

// The kind number of each concrete event class; the input map and the action states use it.
enum InputEventKind : int32_t {
	KIND_INVALID = -1,
	KIND_KEY = 0,
	KIND_MOUSE_BUTTON = 1,
	KIND_MOUSE_MOTION = 2,
	KIND_JOY_MOTION = 3,
	KIND_JOY_BUTTON = 4,
	KIND_SCREEN_TOUCH = 5,
	KIND_SCREEN_DRAG = 6,
	KIND_MAGNIFY_GESTURE = 7,
	KIND_PAN_GESTURE = 8,
	KIND_MIDI = 9,
	KIND_SHORTCUT = 10,
	KIND_ACTION = 11,
};

// A resource, so events can be stored in files; set_device announces itself through "changed".
class InputEvent : public Resource {
	ZCLASS(InputEvent, Resource);

	int32_t device = 0;

protected:
	bool canceled = false;
	bool pressed = false;

	static void _bind_methods();

public:
	// Events made by the Input singleton's own emulation (touch from mouse and back).
	static constexpr int DEVICE_ID_EMULATION = -1;
	static constexpr int DEVICE_ID_KEYBOARD = 16;
	static constexpr int DEVICE_ID_MOUSE = 32;

	void set_device(int p_device);
	int get_device() const;

	bool is_canceled() const;
	// Pressed and not canceled.
	bool is_pressed() const;
	// Neither pressed nor canceled.
	bool is_released() const;

	virtual bool is_echo() const;
	// User-facing text; every concrete event kind provides one.
	virtual String as_text() const = 0;
	// The event seen in another coordinate space; by default this very event, not a copy.
	virtual Ref<InputEvent> xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs = Vector2()) const;
	// Whether this event, bound to an action, matches p_event; writes the outputs it is given only
	// on a match. By default nothing matches.
	virtual bool match_for_action(const Ref<InputEvent> &p_event, bool p_exact_match, float p_deadzone, bool *r_pressed, float *r_strength, float *r_raw_strength) const;
	virtual bool is_match(const Ref<InputEvent> &p_event, bool p_exact_match = true) const;
	virtual bool is_action_type() const;
	// Merges a following event of the same kind into this one; false when it did not.
	virtual bool accumulate(const Ref<InputEvent> &p_event);
	virtual InputEventKind get_event_kind() const;

	// Action queries: the input map matches this event against the action.
	bool is_action(const StringName &p_action, bool p_exact_match = false) const;
	bool is_action_pressed(const StringName &p_action, bool p_allow_echo = false, bool p_exact_match = false) const;
	bool is_action_released(const StringName &p_action, bool p_exact_match = false) const;
	float get_action_strength(const StringName &p_action, bool p_exact_match = false) const;
	float get_action_raw_strength(const StringName &p_action, bool p_exact_match = false) const;

	InputEvent() = default;
};

// An event that belongs to one window.
class InputEventFromWindow : public InputEvent {
	ZCLASS(InputEventFromWindow, InputEvent);

	int64_t window_id = 0;

protected:
	static void _bind_methods();

public:
	void set_window_id(int64_t p_id);
	int64_t get_window_id() const;
};

// An event that carries the Shift, Alt, Ctrl and Meta flags. With command-or-control autoremapping
// on, the platform's command modifier (Control here) is tracked and the raw Ctrl and Meta flags
// cannot be set directly.
class InputEventWithModifiers : public InputEventFromWindow {
	ZCLASS(InputEventWithModifiers, InputEventFromWindow);

	bool command_or_control_autoremap = false;
	bool shift_pressed = false;
	bool alt_pressed = false;
	bool meta_pressed = false;
	bool ctrl_pressed = false;

protected:
	static void _bind_methods();
	void _validate_property(PropertyInfo &r_property) const;

public:
	void set_command_or_control_autoremap(bool p_enabled);
	bool is_command_or_control_autoremap() const;
	bool is_command_or_control_pressed() const;

	void set_shift_pressed(bool p_pressed);
	bool is_shift_pressed() const;
	void set_alt_pressed(bool p_pressed);
	bool is_alt_pressed() const;
	void set_ctrl_pressed(bool p_pressed);
	bool is_ctrl_pressed() const;
	void set_meta_pressed(bool p_pressed);
	bool is_meta_pressed() const;

	void copy_modifiers_from(const InputEventWithModifiers *p_other);
	// The held modifiers as KeyModifierMask bits; never the command-or-control bit.
	BitField<KeyModifierMask> get_modifiers_mask() const;
	// The held modifiers' names joined with "+", e.g. "Ctrl+Shift".
	String as_text() const override;
};

// A key press, release or repeat.
class InputEventKey : public InputEventWithModifiers {
	ZCLASS(InputEventKey, InputEventWithModifiers);

	Key keycode = Key::NONE;
	Key physical_keycode = Key::NONE;
	Key key_label = Key::NONE;
	uint32_t unicode = 0;
	KeyLocation location = KeyLocation::UNSPECIFIED;
	bool echo = false;

	// Whether p_event names the same key as this binding (keycode, then physical key with its
	// location, then key label).
	bool _same_key(const InputEventKey *p_event) const;
	String _key_text(Key p_code) const;
	String _with_modifiers(const String &p_key_text) const;

protected:
	static void _bind_methods();

public:
	void set_pressed(bool p_pressed);

	void set_keycode(Key p_keycode);
	Key get_keycode() const;
	void set_physical_keycode(Key p_keycode);
	Key get_physical_keycode() const;
	void set_key_label(Key p_key_label);
	Key get_key_label() const;
	void set_unicode(char32_t p_unicode);
	char32_t get_unicode() const;
	void set_location(KeyLocation p_location);
	KeyLocation get_location() const;
	void set_echo(bool p_enable);
	bool is_echo() const override;

	Key get_keycode_with_modifiers() const;
	Key get_physical_keycode_with_modifiers() const;
	Key get_key_label_with_modifiers() const;

	virtual String as_text_physical_keycode() const;
	virtual String as_text_keycode() const;
	virtual String as_text_key_label() const;
	virtual String as_text_location() const;

	String as_text() const override;
	String _to_string() override;

	bool match_for_action(const Ref<InputEvent> &p_event, bool p_exact_match, float p_deadzone, bool *r_pressed, float *r_strength, float *r_raw_strength) const override;
	bool is_match(const Ref<InputEvent> &p_event, bool p_exact_match = true) const override;
	bool is_action_type() const override { return true; }
	InputEventKind get_event_kind() const override { return KIND_KEY; }

	// A key event for a binding: p_code is a key code with modifier bits; p_physical stores it as
	// the physical key code.
	static Ref<InputEventKey> create_reference(Key p_code, bool p_physical = false);

	InputEventKey();
};

class Shortcut;

// Names an action directly: pressing or releasing it as if its bound input had arrived.
class InputEventAction : public InputEvent {
	ZCLASS(InputEventAction, InputEvent);

	StringName action;
	float strength = 1.0f;
	int event_index = -1;

protected:
	static void _bind_methods();

public:
	void set_action(const StringName &p_action);
	StringName get_action() const;
	void set_pressed(bool p_pressed);
	// Clamped to 0…1.
	void set_strength(float p_strength);
	float get_strength() const;
	void set_event_index(int p_index);
	int get_event_index() const;

	virtual bool is_action_name(const StringName &p_action) const;

	String as_text() const override;
	String _to_string() override;
	bool match_for_action(const Ref<InputEvent> &p_event, bool p_exact_match, float p_deadzone, bool *r_pressed, float *r_strength, float *r_raw_strength) const override;
	bool is_match(const Ref<InputEvent> &p_event, bool p_exact_match = true) const override;
	bool is_action_type() const override { return true; }
	InputEventKind get_event_kind() const override { return KIND_ACTION; }
};

// Stands for the triggering of a shortcut; new ones are pressed.
class InputEventShortcut : public InputEvent {
	ZCLASS(InputEventShortcut, InputEvent);

	Ref<Shortcut> shortcut;

protected:
	static void _bind_methods();

public:
	void set_shortcut(const Ref<Shortcut> &p_shortcut);
	Ref<Shortcut> get_shortcut();

	String as_text() const override;
	String _to_string() override;
	InputEventKind get_event_kind() const override { return KIND_SHORTCUT; }

	InputEventShortcut();
	~InputEventShortcut() override;
};

// The held-button bit of a mouse button: bit (button - 1), the index reduced to 0…31 first so
// that any script-given index gives a defined shift.
BitField<MouseButtonMask> mouse_button_to_mask(MouseButton p_button);

// Mouse input: held buttons and the pointer position.
class InputEventMouse : public InputEventWithModifiers {
	ZCLASS(InputEventMouse, InputEventWithModifiers);

	BitField<MouseButtonMask> button_mask;
	Vector2 pos;
	Vector2 global_pos;

protected:
	static void _bind_methods();

public:
	void set_button_mask(BitField<MouseButtonMask> p_mask);
	BitField<MouseButtonMask> get_button_mask() const;
	void set_position(const Vector2 &p_pos);
	Vector2 get_position() const;
	void set_global_position(const Vector2 &p_global_pos);
	Vector2 get_global_position() const;

	String _to_string() override;

	InputEventMouse();
};

class InputEventMouseButton : public InputEventMouse {
	ZCLASS(InputEventMouseButton, InputEventMouse);

	float factor = 1.0f;
	MouseButton button_index = MouseButton::NONE;
	bool double_click = false;

protected:
	static void _bind_methods();

public:
	void set_factor(float p_factor);
	float get_factor() const;
	void set_button_index(MouseButton p_index);
	MouseButton get_button_index() const;
	void set_pressed(bool p_pressed);
	void set_canceled(bool p_canceled);
	void set_double_click(bool p_double_click);
	bool is_double_click() const;

	Ref<InputEvent> xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs = Vector2()) const override;
	bool match_for_action(const Ref<InputEvent> &p_event, bool p_exact_match, float p_deadzone, bool *r_pressed, float *r_strength, float *r_raw_strength) const override;
	bool is_match(const Ref<InputEvent> &p_event, bool p_exact_match = true) const override;
	bool is_action_type() const override { return true; }
	String as_text() const override;
	String _to_string() override;
	InputEventKind get_event_kind() const override { return KIND_MOUSE_BUTTON; }
};

class InputEventMouseMotion : public InputEventMouse {
	ZCLASS(InputEventMouseMotion, InputEventMouse);

	Vector2 tilt;
	float pressure = 0.0f;
	Vector2 relative;
	Vector2 screen_relative;
	Vector2 velocity;
	Vector2 screen_velocity;
	bool pen_inverted = false;

protected:
	static void _bind_methods();

public:
	void set_tilt(const Vector2 &p_tilt);
	Vector2 get_tilt() const;
	void set_pressure(float p_pressure);
	float get_pressure() const;
	void set_pen_inverted(bool p_inverted);
	bool get_pen_inverted() const;
	void set_relative(const Vector2 &p_relative);
	Vector2 get_relative() const;
	void set_screen_relative(const Vector2 &p_relative);
	Vector2 get_screen_relative() const;
	void set_velocity(const Vector2 &p_velocity);
	Vector2 get_velocity() const;
	void set_screen_velocity(const Vector2 &p_velocity);
	Vector2 get_screen_velocity() const;

	Ref<InputEvent> xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs = Vector2()) const override;
	String as_text() const override;
	String _to_string() override;
	// Merges a following motion of the same window, buttons and modifiers into this one.
	bool accumulate(const Ref<InputEvent> &p_event) override;
	InputEventKind get_event_kind() const override { return KIND_MOUSE_MOTION; }
};

// A touch point touching or leaving the screen.
class InputEventScreenTouch : public InputEventFromWindow {
	ZCLASS(InputEventScreenTouch, InputEventFromWindow);

	int index = 0;
	Vector2 pos;
	bool double_tap = false;

protected:
	static void _bind_methods();

public:
	void set_index(int p_index);
	int get_index() const;
	void set_position(const Vector2 &p_pos);
	Vector2 get_position() const;
	void set_pressed(bool p_pressed);
	void set_canceled(bool p_canceled);
	void set_double_tap(bool p_double_tap);
	bool is_double_tap() const;

	Ref<InputEvent> xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs = Vector2()) const override;
	String as_text() const override;
	String _to_string() override;
	InputEventKind get_event_kind() const override { return KIND_SCREEN_TOUCH; }
};

// A touch point moving while it touches.
class InputEventScreenDrag : public InputEventFromWindow {
	ZCLASS(InputEventScreenDrag, InputEventFromWindow);

	int index = 0;
	Vector2 pos;
	Vector2 relative;
	Vector2 screen_relative;
	Vector2 velocity;
	Vector2 screen_velocity;
	Vector2 tilt;
	float pressure = 0.0f;
	bool pen_inverted = false;

protected:
	static void _bind_methods();

public:
	void set_index(int p_index);
	int get_index() const;
	void set_tilt(const Vector2 &p_tilt);
	Vector2 get_tilt() const;
	void set_pressure(float p_pressure);
	float get_pressure() const;
	void set_pen_inverted(bool p_inverted);
	bool get_pen_inverted() const;
	void set_position(const Vector2 &p_pos);
	Vector2 get_position() const;
	void set_relative(const Vector2 &p_relative);
	Vector2 get_relative() const;
	void set_screen_relative(const Vector2 &p_relative);
	Vector2 get_screen_relative() const;
	void set_velocity(const Vector2 &p_velocity);
	Vector2 get_velocity() const;
	void set_screen_velocity(const Vector2 &p_velocity);
	Vector2 get_screen_velocity() const;

	Ref<InputEvent> xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs = Vector2()) const override;
	String as_text() const override;
	String _to_string() override;
	// Merges a following drag of the same touch point into this one.
	bool accumulate(const Ref<InputEvent> &p_event) override;
	InputEventKind get_event_kind() const override { return KIND_SCREEN_DRAG; }
};

class InputEventJoypadButton : public InputEvent {
	ZCLASS(InputEventJoypadButton, InputEvent);

	JoyButton button_index = JoyButton(0);
	float pressure = 0.0f;

protected:
	static void _bind_methods();

public:
	void set_button_index(JoyButton p_index);
	JoyButton get_button_index() const;
	void set_pressure(float p_pressure);
	float get_pressure() const;
	void set_pressed(bool p_pressed);

	bool match_for_action(const Ref<InputEvent> &p_event, bool p_exact_match, float p_deadzone, bool *r_pressed, float *r_strength, float *r_raw_strength) const override;
	bool is_match(const Ref<InputEvent> &p_event, bool p_exact_match = true) const override;
	bool is_action_type() const override { return true; }
	String as_text() const override;
	String _to_string() override;
	InputEventKind get_event_kind() const override { return KIND_JOY_BUTTON; }

	// A reference event for a binding; device -1 stands for every device.
	static Ref<InputEventJoypadButton> create_for_button(JoyButton p_button, int p_device);
};

class InputEventJoypadMotion : public InputEvent {
	ZCLASS(InputEventJoypadMotion, InputEvent);

	JoyAxis axis = JoyAxis(0);
	float axis_value = 0.0f;

protected:
	static void _bind_methods();

public:
	// Accepts INVALID (-1) to MAX (10).
	void set_axis(JoyAxis p_axis);
	JoyAxis get_axis() const;
	// Also sets the pressed flag to |value| >= 0.5.
	void set_axis_value(float p_value);
	float get_axis_value() const;

	bool match_for_action(const Ref<InputEvent> &p_event, bool p_exact_match, float p_deadzone, bool *r_pressed, float *r_strength, float *r_raw_strength) const override;
	bool is_match(const Ref<InputEvent> &p_event, bool p_exact_match = true) const override;
	bool is_action_type() const override { return true; }
	String as_text() const override;
	String _to_string() override;
	InputEventKind get_event_kind() const override { return KIND_JOY_MOTION; }

	// A reference event for a binding: the sign of p_value is the bound direction.
	static Ref<InputEventJoypadMotion> create_for_axis(JoyAxis p_axis, float p_value, int p_device);
};

// A gesture at a position; the concrete gestures add their amount.
class InputEventGesture : public InputEventWithModifiers {
	ZCLASS(InputEventGesture, InputEventWithModifiers);

	Vector2 pos;

protected:
	static void _bind_methods();

public:
	void set_position(const Vector2 &p_pos);
	Vector2 get_position() const;
};

class InputEventMagnifyGesture : public InputEventGesture {
	ZCLASS(InputEventMagnifyGesture, InputEventGesture);

	float factor = 1.0f;

protected:
	static void _bind_methods();

public:
	void set_factor(float p_factor);
	float get_factor() const;

	Ref<InputEvent> xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs = Vector2()) const override;
	String as_text() const override;
	String _to_string() override;
	InputEventKind get_event_kind() const override { return KIND_MAGNIFY_GESTURE; }
};

class InputEventPanGesture : public InputEventGesture {
	ZCLASS(InputEventPanGesture, InputEventGesture);

	Vector2 delta;

protected:
	static void _bind_methods();

public:
	void set_delta(const Vector2 &p_delta);
	Vector2 get_delta() const;

	Ref<InputEvent> xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs = Vector2()) const override;
	String as_text() const override;
	String _to_string() override;
	InputEventKind get_event_kind() const override { return KIND_PAN_GESTURE; }
};
