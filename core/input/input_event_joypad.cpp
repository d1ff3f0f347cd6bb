// Joypad button and axis events with their matching against bindings (axis direction and
// deadzone), and the magnify and pan gestures.
#include "core/input/input_event.h"

#include "core/input/input_text.h"
#include "core/object/class_db.h"

#include <cmath>

namespace {

// Descriptions of the joypad buttons 0 to 20; the buttons after them have none.
const char *const joy_button_descriptions[] = {
	"Bottom Action, Sony Cross, Xbox A, Nintendo B",
	"Right Action, Sony Circle, Xbox B, Nintendo A",
	"Left Action, Sony Square, Xbox X, Nintendo Y",
	"Top Action, Sony Triangle, Xbox Y, Nintendo X",
	"Back, Sony Select, Xbox Back, Nintendo -",
	"Guide, Sony PS, Xbox Home",
	"Start, Xbox Menu, Nintendo +",
	"Left Stick, Sony L3, Xbox L/LS",
	"Right Stick, Sony R3, Xbox R/RS",
	"Left Shoulder, Sony L1, Xbox LB",
	"Right Shoulder, Sony R1, Xbox RB",
	"D-pad Up",
	"D-pad Down",
	"D-pad Left",
	"D-pad Right",
	"Xbox Share, PS5 Microphone, Nintendo Capture",
	"Xbox Paddle 1",
	"Xbox Paddle 2",
	"Xbox Paddle 3",
	"Xbox Paddle 4",
	"PS4/5 Touchpad",
};

// Ten entries, one for each of the axes 0 to 9. InputEventJoypadMotion::as_text checks the index
// against exactly this range, so its bound has to change together with the table.
const char *const joy_axis_descriptions[] = {
	"Left Stick X-Axis, Joystick 0 X-Axis",
	"Left Stick Y-Axis, Joystick 0 Y-Axis",
	"Right Stick X-Axis, Joystick 1 X-Axis",
	"Right Stick Y-Axis, Joystick 1 Y-Axis",
	"Joystick 2 X-Axis, Left Trigger, Sony L2, Xbox LT",
	"Joystick 2 Y-Axis, Right Trigger, Sony R2, Xbox RT",
	"Joystick 3 X-Axis",
	"Joystick 3 Y-Axis",
	"Joystick 4 X-Axis",
	"Joystick 4 Y-Axis",
};

} // namespace

// ---- InputEventJoypadButton

void InputEventJoypadButton::set_button_index(JoyButton p_index) {
	// Any index is stored unchecked, which is why as_text tests the range before it reads the
	// description table.
	button_index = p_index;
	emit_changed();
}

JoyButton InputEventJoypadButton::get_button_index() const {
	return button_index;
}

void InputEventJoypadButton::set_pressure(float p_pressure) {
	// Pressure is independent of the pressed flag: setting one leaves the other alone, and
	// matching reads only the pressed state. The value shows up only in the texts and the
	// property.
	pressure = p_pressure;
}

float InputEventJoypadButton::get_pressure() const {
	return pressure;
}

void InputEventJoypadButton::set_pressed(bool p_pressed) {
	pressed = p_pressed;
}

bool InputEventJoypadButton::match_for_action(const Ref<InputEvent> &p_event, bool, float, bool *r_pressed, float *r_strength, float *r_raw_strength) const {
	const Ref<InputEventJoypadButton> other = p_event;
	// The conversion to the joypad button type leaves other null when p_event is null or of
	// another kind, so this test must come before button_index is read. The device is not compared
	// here.
	if (other.is_null() || other->button_index != button_index) {
		return false;
	}
	// is_pressed() is false for a canceled event, so a canceled press is reported like a release.
	// A button has no partial strength: the result is 1 or 0, whatever its pressure.
	const bool event_pressed = other->is_pressed();
	const float strength = event_pressed ? 1.0f : 0.0f;
	if (r_pressed) {
		*r_pressed = event_pressed;
	}
	if (r_strength) {
		*r_strength = strength;
	}
	if (r_raw_strength) {
		*r_raw_strength = strength;
	}
	// A release matches too, with pressed false and strength 0. The return value tells whether the
	// event concerns this binding, not whether the button is down.
	return true;
}

// Compares the button index alone, so a press and a release of the same button match each other;
// the exact-match flag makes no difference.
bool InputEventJoypadButton::is_match(const Ref<InputEvent> &p_event, bool) const {
	const Ref<InputEventJoypadButton> other = p_event;
	return other.is_valid() && other->button_index == button_index;
}

String InputEventJoypadButton::as_text() const {
	const int32_t index = int32_t(button_index);
	String text = vformat(input_translate("Joypad Button %d"), index);
	// The table covers 0 to 20 only; a negative or higher index keeps the plain number and gets no
	// description.
	if (index >= 0 && index <= 20) {
		text += vformat(" (%s)", joy_button_descriptions[index]);
	}
	// A pressure of exactly 0, the default, is left out of the text.
	if (pressure != 0.0f) {
		text += ", " + input_translate("Pressure:") + " " + String(Variant(pressure));
	}
	return text;
}

String InputEventJoypadButton::_to_string() {
	return vformat("InputEventJoypadButton: button_index=%d, pressed=%s, pressure=%.2f", int32_t(button_index), is_pressed() ? "true" : "false", pressure);
}

Ref<InputEventJoypadButton> InputEventJoypadButton::create_for_button(JoyButton p_button, int p_device) {
	Ref<InputEventJoypadButton> event;
	event.instantiate();
	// Pressed and pressure stay at their defaults, since a binding is compared by its button index
	// and the state is taken from the incoming event.
	event->set_button_index(p_button);
	event->set_device(p_device);
	return event;
}

void InputEventJoypadButton::_bind_methods() {
	ClassDB::bind_method("set_button_index", &InputEventJoypadButton::set_button_index);
	ClassDB::bind_method("get_button_index", &InputEventJoypadButton::get_button_index);
	ClassDB::bind_method("set_pressure", &InputEventJoypadButton::set_pressure);
	ClassDB::bind_method("get_pressure", &InputEventJoypadButton::get_pressure);
	ClassDB::bind_method("set_pressed", &InputEventJoypadButton::set_pressed);

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "button_index"), "set_button_index", "get_button_index");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "pressure"), "set_pressure", "get_pressure");
	// The getter is inherited from InputEvent, so only the setter is bound in this method.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pressed"), "set_pressed", "is_pressed");
}

// ---- InputEventJoypadMotion

void InputEventJoypadMotion::set_axis(JoyAxis p_axis) {
	// The two end values pass the check although they name no described axis; as_text has a
	// fallback text for them.
	CHECK_FAIL(p_axis < JoyAxis::INVALID || p_axis > JoyAxis::MAX);
	axis = p_axis;
	emit_changed();
}

JoyAxis InputEventJoypadMotion::get_axis() const {
	return axis;
}

void InputEventJoypadMotion::set_axis_value(float p_value) {
	axis_value = p_value;
	// This fixed threshold ignores sign and is separate from the deadzone given to
	// match_for_action. With a value of 0.4 and a deadzone of 0.2, is_pressed() is false while the
	// match reports the action as pressed.
	pressed = std::fabs(axis_value) >= 0.5f;
	emit_changed();
}

float InputEventJoypadMotion::get_axis_value() const {
	return axis_value;
}

bool InputEventJoypadMotion::match_for_action(const Ref<InputEvent> &p_event, bool p_exact_match, float p_deadzone, bool *r_pressed, float *r_strength, float *r_raw_strength) const {
	const Ref<InputEventJoypadMotion> other = p_event;
	if (other.is_null() || other->axis != axis) {
		return false;
	}
	// An exact match needs the same direction, and 0 counts as positive here. Without it, an
	// opposite value goes on and is reported below as not pressed, so pushing a stick from right
	// to left releases an action bound to the right.
	if (p_exact_match && ((axis_value < 0) != (other->axis_value < 0))) {
		return false;
	}
	const float value = other->axis_value;
	const float magnitude = std::fabs(value);
	// A centered axis belongs to both directions, so 0 passes this test for a negative binding as
	// well.
	const bool same_direction = ((value < 0) == (axis_value < 0)) || value == 0.0f;
	// The deadzone bound is inclusive: a magnitude equal to it is pressed, with strength 0 unless
	// the deadzone is 1.
	const bool event_pressed = same_direction && magnitude >= p_deadzone;
	float strength = 0.0f;
	if (event_pressed) {
		// A deadzone of 1 would make the divisor below zero, so reaching it gives full strength
		// directly.
		if (p_deadzone == 1.0f) {
			strength = 1.0f;
		} else {
			// Rescales the range from deadzone to 1 onto 0 to 1, so strength grows from 0 without
			// a jump. With a deadzone of 0.2, a magnitude of 0.6 gives 0.4 / 0.8 = 0.5.
			strength = (magnitude - p_deadzone) / (1.0f - p_deadzone);
			// Axis values are not limited by their setter: a magnitude of 1.2 with a deadzone of
			// 0.2 gives 1.25, which is cut to 1.
			strength = strength < 0.0f ? 0.0f : (strength > 1.0f ? 1.0f : strength);
		}
	}
	if (r_pressed) {
		*r_pressed = event_pressed;
	}
	if (r_strength) {
		*r_strength = strength;
	}
	// Raw strength skips the deadzone: a value of 0.1 with a deadzone of 0.2 gives raw 0.1 but
	// strength 0. Movement in the opposite direction gives 0.
	if (r_raw_strength) {
		*r_raw_strength = same_direction ? magnitude : 0.0f;
	}
	return true;
}

bool InputEventJoypadMotion::is_match(const Ref<InputEvent> &p_event, bool p_exact_match) const {
	const Ref<InputEventJoypadMotion> other = p_event;
	if (other.is_null() || other->axis != axis) {
		return false;
	}
	// Without exact matching the axis alone decides; with it the signs must agree too, 0 counting
	// as positive. The size of the value never matters.
	return !p_exact_match || (axis_value < 0) == (other->axis_value < 0);
}

String InputEventJoypadMotion::as_text() const {
	const int32_t index = int32_t(axis);
	// The axis may be INVALID (-1) or MAX (10), both outside the table, so the index is checked
	// before the lookup.
	const String description = (index >= 0 && index <= 9) ? String(joy_axis_descriptions[index]) : input_translate("Unknown Joypad Axis");
	return vformat(input_translate("Joypad Motion on Axis %d (%s) with Value %.2f"), index, description, axis_value);
}

String InputEventJoypadMotion::_to_string() {
	return vformat("InputEventJoypadMotion: axis=%d, axis_value=%.2f", int32_t(axis), axis_value);
}

Ref<InputEventJoypadMotion> InputEventJoypadMotion::create_for_axis(JoyAxis p_axis, float p_value, int p_device) {
	Ref<InputEventJoypadMotion> event;
	event.instantiate();
	event->set_axis(p_axis);
	// Only the sign matters for matching, but the setter also derives the pressed flag, so a
	// binding made with -1 reads as pressed itself.
	event->set_axis_value(p_value);
	event->set_device(p_device);
	return event;
}

void InputEventJoypadMotion::_bind_methods() {
	ClassDB::bind_method("set_axis", &InputEventJoypadMotion::set_axis);
	ClassDB::bind_method("get_axis", &InputEventJoypadMotion::get_axis);
	ClassDB::bind_method("set_axis_value", &InputEventJoypadMotion::set_axis_value);
	ClassDB::bind_method("get_axis_value", &InputEventJoypadMotion::get_axis_value);

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "axis"), "set_axis", "get_axis");
	// No pressed property is added here, because that flag follows from axis_value through its
	// setter.
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "axis_value"), "set_axis_value", "get_axis_value");
}

// ---- Gestures

void InputEventGesture::set_position(const Vector2 &p_pos) {
	pos = p_pos;
}

Vector2 InputEventGesture::get_position() const {
	return pos;
}

void InputEventGesture::_bind_methods() {
	ClassDB::bind_method("set_position", &InputEventGesture::set_position);
	ClassDB::bind_method("get_position", &InputEventGesture::get_position);
	// Registered once on the base class, so the magnify and pan gestures add only their own
	// amount.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::VECTOR2, "position", PROPERTY_HINT_NONE, "suffix:px"), "set_position", "get_position");
}

void InputEventMagnifyGesture::set_factor(float p_factor) {
	factor = p_factor;
}

float InputEventMagnifyGesture::get_factor() const {
	return factor;
}

// Builds a new event and leaves this one unchanged. Every field has to be carried over by hand, so
// a field added to the class must be copied here too.
Ref<InputEvent> InputEventMagnifyGesture::xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs) const {
	Ref<InputEventMagnifyGesture> event;
	event.instantiate();
	event->set_device(get_device());
	event->set_window_id(get_window_id());
	event->copy_modifiers_from(this);
	// The offset is added before the transform and is therefore scaled with the position: (10, 5)
	// with offset (1, 1) under a scale of 2 becomes (22, 12).
	event->set_position(p_xform.xform(get_position() + p_local_ofs));
	// The factor is copied as it is; the transform affects only the position.
	event->factor = factor;
	event->merge_metadata_from(this);
	return event;
}

String InputEventMagnifyGesture::as_text() const {
	return vformat(input_translate("Magnify Gesture at (%s) with factor %s"), get_position(), rtos(factor));
}

String InputEventMagnifyGesture::_to_string() {
	return vformat("InputEventMagnifyGesture: factor=%.2f, position=(%s)", factor, get_position());
}

void InputEventMagnifyGesture::_bind_methods() {
	ClassDB::bind_method("set_factor", &InputEventMagnifyGesture::set_factor);
	ClassDB::bind_method("get_factor", &InputEventMagnifyGesture::get_factor);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::FLOAT, "factor"), "set_factor", "get_factor");
}

void InputEventPanGesture::set_delta(const Vector2 &p_delta) {
	delta = p_delta;
}

Vector2 InputEventPanGesture::get_delta() const {
	return delta;
}

Ref<InputEvent> InputEventPanGesture::xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs) const {
	Ref<InputEventPanGesture> event;
	event.instantiate();
	event->set_device(get_device());
	event->set_window_id(get_window_id());
	event->copy_modifiers_from(this);
	event->set_position(p_xform.xform(get_position() + p_local_ofs));
	// Unlike the position, delta is not transformed: under a scale of 2 the position doubles while
	// delta keeps its value.
	event->delta = delta;
	event->merge_metadata_from(this);
	return event;
}

String InputEventPanGesture::as_text() const {
	return vformat(input_translate("Pan Gesture at (%s) with delta (%s)"), get_position(), delta);
}

String InputEventPanGesture::_to_string() {
	return vformat("InputEventPanGesture: delta=(%s), position=(%s)", delta, get_position());
}

void InputEventPanGesture::_bind_methods() {
	ClassDB::bind_method("set_delta", &InputEventPanGesture::set_delta);
	ClassDB::bind_method("get_delta", &InputEventPanGesture::get_delta);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::VECTOR2, "delta"), "set_delta", "get_delta");
}
