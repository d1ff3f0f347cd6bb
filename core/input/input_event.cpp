// InputEvent: device id, pressed and canceled state, the default behaviour of the virtual
// operations, and the script interface shared by every event kind.
#include "core/input/input_event.h"

#include "core/object/class_db.h"

void InputEvent::set_device(int p_device) {
	device = p_device;
	emit_changed();
}

int InputEvent::get_device() const {
	return device;
}

bool InputEvent::is_canceled() const {
	return canceled;
}

bool InputEvent::is_pressed() const {
	return pressed && !canceled;
}

bool InputEvent::is_released() const {
	return !pressed && !canceled;
}

bool InputEvent::is_echo() const {
	return false;
}

Ref<InputEvent> InputEvent::xformed_by(const Transform2D &, const Vector2 &) const {
	return Ref<InputEvent>(const_cast<InputEvent *>(this));
}

bool InputEvent::match_for_action(const Ref<InputEvent> &, bool, float, bool *, float *, float *) const {
	return false;
}

bool InputEvent::is_match(const Ref<InputEvent> &, bool) const {
	return false;
}

bool InputEvent::is_action_type() const {
	return false;
}

bool InputEvent::accumulate(const Ref<InputEvent> &) {
	return false;
}

InputEventKind InputEvent::get_event_kind() const {
	return KIND_INVALID;
}

void InputEvent::_bind_methods() {
	ClassDB::bind_method("set_device", &InputEvent::set_device);
	ClassDB::bind_method("get_device", &InputEvent::get_device);
	ClassDB::bind_method("is_canceled", &InputEvent::is_canceled);
	ClassDB::bind_method("is_pressed", &InputEvent::is_pressed);
	ClassDB::bind_method("is_released", &InputEvent::is_released);
	ClassDB::bind_method("is_echo", &InputEvent::is_echo);
	ClassDB::bind_method("as_text", &InputEvent::as_text);
	ClassDB::bind_method("is_match", &InputEvent::is_match, true);
	ClassDB::bind_method("is_action_type", &InputEvent::is_action_type);
	ClassDB::bind_method("accumulate", &InputEvent::accumulate);
	ClassDB::bind_method("xformed_by", &InputEvent::xformed_by, Vector2());

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "device"), "set_device", "get_device");

	ClassDB::bind_integer_constant(cls, StringName(), "DEVICE_ID_EMULATION", DEVICE_ID_EMULATION);
	ClassDB::bind_integer_constant(cls, StringName(), "DEVICE_ID_KEYBOARD", DEVICE_ID_KEYBOARD);
	ClassDB::bind_integer_constant(cls, StringName(), "DEVICE_ID_MOUSE", DEVICE_ID_MOUSE);
}
