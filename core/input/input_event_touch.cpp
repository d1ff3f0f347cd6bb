// Touch events: touches and drags, their texts, merging of drags and the move into another
// coordinate space. They carry no modifiers and never match an action.
#include "core/input/input_event.h"

#include "core/input/input_text.h"
#include "core/object/class_db.h"

// ---- InputEventScreenTouch

void InputEventScreenTouch::set_index(int p_index) {
	// Only stored, with no range check and no change notification; the other setters of the touch
	// class work the same way.
	index = p_index;
}

int InputEventScreenTouch::get_index() const {
	return index;
}

void InputEventScreenTouch::set_position(const Vector2 &p_pos) {
	pos = p_pos;
}

Vector2 InputEventScreenTouch::get_position() const {
	return pos;
}

void InputEventScreenTouch::set_pressed(bool p_pressed) {
	pressed = p_pressed;
}

// Independent of pressed: setting one flag never alters the other, and as_text decides which of
// them is shown.
void InputEventScreenTouch::set_canceled(bool p_canceled) {
	canceled = p_canceled;
}

void InputEventScreenTouch::set_double_tap(bool p_double_tap) {
	double_tap = p_double_tap;
}

bool InputEventScreenTouch::is_double_tap() const {
	return double_tap;
}

// Returns a moved copy and leaves this event as it is. Unlike the mouse events there are no
// modifiers to copy, and only one position exists, so nothing is kept in the old coordinate space.
// A field added to the class must be copied here too, or the moved event loses it.
Ref<InputEvent> InputEventScreenTouch::xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs) const {
	Ref<InputEventScreenTouch> event;
	event.instantiate();
	event->set_device(get_device());
	event->set_window_id(get_window_id());
	event->index = index;
	// The offset belongs to the source space and is therefore added first. Position (4, 6) with
	// offset (1, 0) under a scale of 10 gives (50, 60).
	event->pos = p_xform.xform(pos + p_local_ofs);
	event->pressed = pressed;
	event->canceled = canceled;
	event->double_tap = double_tap;
	// Metadata set on the source travels with the copy, so a receiver of the moved event can still
	// read it.
	event->merge_metadata_from(this);
	return event;
}

String InputEventScreenTouch::as_text() const {
	// Canceled outranks pressed: a touch with both flags set is described as canceled. Each word
	// is translated on its own and then inserted into the translated sentence.
	const String status = canceled ? input_translate("canceled") : (pressed ? input_translate("touched") : input_translate("released"));
	return vformat(input_translate("Screen %s at (%s) with %s touch points"), status, pos, itos(index));
}

// Prints pressed and canceled separately, so the case that as_text folds into one word can be told
// apart here. The text is not translated.
String InputEventScreenTouch::_to_string() {
	return vformat("InputEventScreenTouch: index=%d, pressed=%s, canceled=%s, position=(%s), double_tap=%s", index,
			pressed ? "true" : "false", canceled ? "true" : "false", pos, double_tap ? "true" : "false");
}

// Accessors are bound first, since the properties below refer to them by name.
void InputEventScreenTouch::_bind_methods() {
	ClassDB::bind_method("set_index", &InputEventScreenTouch::set_index);
	ClassDB::bind_method("get_index", &InputEventScreenTouch::get_index);
	ClassDB::bind_method("set_position", &InputEventScreenTouch::set_position);
	ClassDB::bind_method("get_position", &InputEventScreenTouch::get_position);
	ClassDB::bind_method("set_pressed", &InputEventScreenTouch::set_pressed);
	ClassDB::bind_method("set_canceled", &InputEventScreenTouch::set_canceled);
	ClassDB::bind_method("set_double_tap", &InputEventScreenTouch::set_double_tap);
	ClassDB::bind_method("is_double_tap", &InputEventScreenTouch::is_double_tap);

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "index"), "set_index", "get_index");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "position", PROPERTY_HINT_NONE, "suffix:px"), "set_position", "get_position");
	// The setters of canceled and pressed are bound above, but their getters is_canceled and
	// is_pressed are not bound in this method.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "canceled"), "set_canceled", "is_canceled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pressed"), "set_pressed", "is_pressed");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "double_tap"), "set_double_tap", "is_double_tap");
}

// ---- InputEventScreenDrag

void InputEventScreenDrag::set_index(int p_index) {
	// The index also decides which drags may be merged: accumulate refuses an event with a
	// different one.
	index = p_index;
}

int InputEventScreenDrag::get_index() const {
	return index;
}

void InputEventScreenDrag::set_tilt(const Vector2 &p_tilt) {
	tilt = p_tilt;
}

Vector2 InputEventScreenDrag::get_tilt() const {
	return tilt;
}

void InputEventScreenDrag::set_pressure(float p_pressure) {
	pressure = p_pressure;
}

float InputEventScreenDrag::get_pressure() const {
	return pressure;
}

void InputEventScreenDrag::set_pen_inverted(bool p_inverted) {
	pen_inverted = p_inverted;
}

bool InputEventScreenDrag::get_pen_inverted() const {
	return pen_inverted;
}

void InputEventScreenDrag::set_position(const Vector2 &p_pos) {
	pos = p_pos;
}

Vector2 InputEventScreenDrag::get_position() const {
	return pos;
}

// Movement since the previous event, in the same space as the position. It is rescaled by
// xformed_by and summed by accumulate, so it must be a difference and not a point.
void InputEventScreenDrag::set_relative(const Vector2 &p_relative) {
	relative = p_relative;
}

Vector2 InputEventScreenDrag::get_relative() const {
	return relative;
}

// The counterpart of relative that xformed_by leaves alone, so it keeps its size whatever scale
// the receiver has.
void InputEventScreenDrag::set_screen_relative(const Vector2 &p_relative) {
	screen_relative = p_relative;
}

Vector2 InputEventScreenDrag::get_screen_relative() const {
	return screen_relative;
}

void InputEventScreenDrag::set_velocity(const Vector2 &p_velocity) {
	velocity = p_velocity;
}

Vector2 InputEventScreenDrag::get_velocity() const {
	return velocity;
}

void InputEventScreenDrag::set_screen_velocity(const Vector2 &p_velocity) {
	screen_velocity = p_velocity;
}

Vector2 InputEventScreenDrag::get_screen_velocity() const {
	return screen_velocity;
}

// Creates a moved copy in which each quantity follows its own rule: the position takes the offset
// and the whole transform, relative and velocity take the basis only, and the screen_ values take
// nothing. Index, pressure, pen_inverted and tilt do not depend on the coordinate space.
Ref<InputEvent> InputEventScreenDrag::xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs) const {
	Ref<InputEventScreenDrag> event;
	event.instantiate();
	event->set_device(get_device());
	event->set_window_id(get_window_id());
	event->index = index;
	event->pressure = pressure;
	event->pen_inverted = pen_inverted;
	event->tilt = tilt;
	event->pos = p_xform.xform(pos + p_local_ofs);
	// Using xform here would add the origin of the transform to a distance. With a scale of 0.5
	// and an origin of (20, 20), a drag of (8, 4) must become (4, 2), not (24, 22).
	event->relative = p_xform.basis_xform(relative);
	event->screen_relative = screen_relative;
	event->velocity = p_xform.basis_xform(velocity);
	event->screen_velocity = screen_velocity;
	event->merge_metadata_from(this);
	return event;
}

// The velocity shown is the one in the event's own space, so a moved copy can give another text
// than its source.
String InputEventScreenDrag::as_text() const {
	return vformat(input_translate("Screen dragged with %s touch points at position (%s) with velocity of (%s)"), itos(index), pos, velocity);
}

// Leaves the two screen_ values out; pressure is rounded to two decimals, so 0.456 reads as 0.46.
String InputEventScreenDrag::_to_string() {
	return vformat("InputEventScreenDrag: index=%d, position=(%s), relative=(%s), velocity=(%s), pressure=%.2f, tilt=(%s), pen_inverted=(%s)",
			index, pos, relative, velocity, pressure, tilt, pen_inverted);
}

// Folds a later drag into this event. A false return leaves the event untouched, so the caller can
// still deliver both separately.
bool InputEventScreenDrag::accumulate(const Ref<InputEvent> &p_event) {
	const Ref<InputEventScreenDrag> next = p_event;
	// The null test must come first: the conversion gives null for an empty reference or for
	// another kind of event. Drags with different indices belong to different touches, and adding
	// their movements would mix two paths.
	if (next.is_null() || next->index != index) {
		return false;
	}
	// The latest position and velocities replace the old ones, while pressure, tilt and
	// pen_inverted remain those of this event.
	pos = next->pos;
	velocity = next->velocity;
	screen_velocity = next->screen_velocity;
	// Summing keeps the whole distance: (5, 0) and then (-2, 3) give (3, 3), which fits the
	// position taken over above.
	relative += next->relative;
	screen_relative += next->screen_relative;
	return true;
}

void InputEventScreenDrag::_bind_methods() {
	ClassDB::bind_method("set_index", &InputEventScreenDrag::set_index);
	ClassDB::bind_method("get_index", &InputEventScreenDrag::get_index);
	ClassDB::bind_method("set_tilt", &InputEventScreenDrag::set_tilt);
	ClassDB::bind_method("get_tilt", &InputEventScreenDrag::get_tilt);
	ClassDB::bind_method("set_pressure", &InputEventScreenDrag::set_pressure);
	ClassDB::bind_method("get_pressure", &InputEventScreenDrag::get_pressure);
	ClassDB::bind_method("set_pen_inverted", &InputEventScreenDrag::set_pen_inverted);
	ClassDB::bind_method("get_pen_inverted", &InputEventScreenDrag::get_pen_inverted);
	ClassDB::bind_method("set_position", &InputEventScreenDrag::set_position);
	ClassDB::bind_method("get_position", &InputEventScreenDrag::get_position);
	ClassDB::bind_method("set_relative", &InputEventScreenDrag::set_relative);
	ClassDB::bind_method("get_relative", &InputEventScreenDrag::get_relative);
	ClassDB::bind_method("set_screen_relative", &InputEventScreenDrag::set_screen_relative);
	ClassDB::bind_method("get_screen_relative", &InputEventScreenDrag::get_screen_relative);
	ClassDB::bind_method("set_velocity", &InputEventScreenDrag::set_velocity);
	ClassDB::bind_method("get_velocity", &InputEventScreenDrag::get_velocity);
	ClassDB::bind_method("set_screen_velocity", &InputEventScreenDrag::set_screen_velocity);
	ClassDB::bind_method("get_screen_velocity", &InputEventScreenDrag::get_screen_velocity);

	// The two pairs of plain and screen_ properties share their units: px for the movements and
	// px/s for the velocities.
	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "index"), "set_index", "get_index");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "tilt"), "set_tilt", "get_tilt");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "pressure"), "set_pressure", "get_pressure");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pen_inverted"), "set_pen_inverted", "get_pen_inverted");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "position", PROPERTY_HINT_NONE, "suffix:px"), "set_position", "get_position");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "relative", PROPERTY_HINT_NONE, "suffix:px"), "set_relative", "get_relative");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "screen_relative", PROPERTY_HINT_NONE, "suffix:px"), "set_screen_relative", "get_screen_relative");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "velocity", PROPERTY_HINT_NONE, "suffix:px/s"), "set_velocity", "get_velocity");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "screen_velocity", PROPERTY_HINT_NONE, "suffix:px/s"), "set_screen_velocity", "get_screen_velocity");
}
