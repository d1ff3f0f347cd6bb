// InputEvent: the base of every input event that travels through the Input singleton: the id of
// the device that made it, its pressed and canceled state, and the virtual interface each event
// kind overrides (text, transformation, matching, accumulation, kind).
#pragma once

#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/io/resource.h"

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

	InputEvent() = default;
};
