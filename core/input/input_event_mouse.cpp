// Mouse events: the held-button mask, button presses with their matching and texts, motions
// with their merging, and the move into another coordinate space.
#include "core/input/input_event.h"

#include "core/input/input_text.h"
#include "core/object/class_db.h"

namespace {

// Descriptions of the mouse buttons 1 to 9, at index - 1.
const char *const mouse_button_descriptions[] = {
	"Left Mouse Button",
	"Right Mouse Button",
	"Middle Mouse Button",
	"Mouse Wheel Up",
	"Mouse Wheel Down",
	"Mouse Wheel Left",
	"Mouse Wheel Right",
	"Mouse Thumb Button 1",
	"Mouse Thumb Button 2",
};

// Guards the index - 1 lookup into mouse_button_descriptions. The limit 9 must grow together with
// that table; 0 and negative indices are refused as well.
bool has_description(MouseButton p_index) {
	return int32_t(p_index) >= 1 && int32_t(p_index) <= 9;
}

} // namespace

// Turns a button index into its single mask bit: button 1 gives 1, button 2 gives 2, button 3
// gives 4. Indices 32 apart share a bit, so button 33 gives 1 again. NONE has no bit; it reports
// an error and gives the empty mask.
BitField<MouseButtonMask> mouse_button_to_mask(MouseButton p_button) {
	if (p_button == MouseButton::NONE) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"button == MouseButton::NONE\" is true. Returning: MouseButtonMask::NONE");
		return BitField<MouseButtonMask>();
	}
	// (button - 1) mod 32 taken into 0…31 also for negative indices; 64-bit arithmetic keeps the
	// subtraction itself defined for the lowest index.
	int64_t shift = (int64_t(p_button) - 1) % 32;
	// The remainder in C++ keeps the sign of the dividend, and a shift by a negative count is
	// undefined. Index -1 gives -2 here, which becomes bit 30.
	if (shift < 0) {
		shift += 32;
	}
	// A 32-bit signed value widened with its sign: bit 31 gives the negative 32-bit pattern.
	return BitField<MouseButtonMask>(int64_t(int32_t(uint32_t(1) << shift)));
}

// ---- InputEventMouse

InputEventMouse::InputEventMouse() {
	// Gives mouse events their own device id from the start. xformed_by overwrites it in the copy
	// with the id of the source event.
	set_device(DEVICE_ID_MOUSE);
}

// Announces the change, unlike the two position setters below, which only store their value.
void InputEventMouse::set_button_mask(BitField<MouseButtonMask> p_mask) {
	button_mask = p_mask;
	emit_changed();
}

BitField<MouseButtonMask> InputEventMouse::get_button_mask() const {
	return button_mask;
}

void InputEventMouse::set_position(const Vector2 &p_pos) {
	pos = p_pos;
}

Vector2 InputEventMouse::get_position() const {
	return pos;
}

void InputEventMouse::set_global_position(const Vector2 &p_global_pos) {
	global_pos = p_global_pos;
}

Vector2 InputEventMouse::get_global_position() const {
	return global_pos;
}

// Falls back to the display text; the button and motion classes replace this with a fuller debug
// text.
String InputEventMouse::_to_string() {
	return as_text();
}

// Binds the accessors before the properties that name them. The "suffix:px" hint only affects how
// an editor shows the value, not the stored number.
void InputEventMouse::_bind_methods() {
	ClassDB::bind_method("set_button_mask", &InputEventMouse::set_button_mask);
	ClassDB::bind_method("get_button_mask", &InputEventMouse::get_button_mask);
	ClassDB::bind_method("set_position", &InputEventMouse::set_position);
	ClassDB::bind_method("get_position", &InputEventMouse::get_position);
	ClassDB::bind_method("set_global_position", &InputEventMouse::set_global_position);
	ClassDB::bind_method("get_global_position", &InputEventMouse::get_global_position);

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "button_mask"), "set_button_mask", "get_button_mask");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "position", PROPERTY_HINT_NONE, "suffix:px"), "set_position", "get_position");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "global_position", PROPERTY_HINT_NONE, "suffix:px"), "set_global_position", "get_global_position");
}

// ---- InputEventMouseButton

void InputEventMouseButton::set_factor(float p_factor) {
	factor = p_factor;
}

float InputEventMouseButton::get_factor() const {
	return factor;
}

// The button index decides what the event matches and how it is described, so a new one is
// announced; the other setters of this class stay silent.
void InputEventMouseButton::set_button_index(MouseButton p_index) {
	button_index = p_index;
	emit_changed();
}

MouseButton InputEventMouseButton::get_button_index() const {
	return button_index;
}

void InputEventMouseButton::set_pressed(bool p_pressed) {
	pressed = p_pressed;
}

void InputEventMouseButton::set_canceled(bool p_canceled) {
	canceled = p_canceled;
}

void InputEventMouseButton::set_double_click(bool p_double_click) {
	double_click = p_double_click;
}

bool InputEventMouseButton::is_double_click() const {
	return double_click;
}

// Builds a new event and leaves this one untouched, so the same source can be moved into several
// coordinate spaces. Every field has to be carried over by hand: a field added to the class but
// not here would fall back to its default in the copy.
Ref<InputEvent> InputEventMouseButton::xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs) const {
	Ref<InputEventMouseButton> event;
	event.instantiate();
	event->set_device(get_device());
	event->set_window_id(get_window_id());
	event->copy_modifiers_from(this);
	// The offset is added before the transform, so it is measured in the source space. Position
	// (10, 20) with offset (5, 0) under a scale of 2 becomes (30, 40).
	event->set_position(p_xform.xform(get_position() + p_local_ofs));
	// The global position does not belong to the local space and is copied without the transform.
	event->set_global_position(get_global_position());
	event->set_button_mask(get_button_mask());
	event->pressed = pressed;
	event->canceled = canceled;
	event->double_click = double_click;
	event->factor = factor;
	event->set_button_index(button_index);
	event->merge_metadata_from(this);
	return event;
}

// Compares an incoming event with this one, which stands for the binding of an action. The button
// must be equal, then the modifiers are tested, and only a match writes the results. The unnamed
// float plays no part, since a button is either fully down or fully up.
bool InputEventMouseButton::match_for_action(const Ref<InputEvent> &p_event, bool p_exact_match, float, bool *r_pressed, float *r_strength, float *r_raw_strength) const {
	const Ref<InputEventMouseButton> other = p_event;
	// The conversion to the button type leaves other null when p_event is empty or of another
	// type, so this test must come before any access to it.
	if (other.is_null() || other->button_index != button_index) {
		return false;
	}
	const int32_t action_mask = int32_t(int64_t(get_modifiers_mask()));
	const int32_t event_mask = int32_t(int64_t(other->get_modifiers_mask()));
	const bool event_pressed = other->is_pressed();
	// A press needs at least the modifiers of the binding; extra ones are allowed. For a Ctrl +
	// left binding, Ctrl + Shift + left passes and plain left fails. A release skips the test, so
	// letting go of Ctrl before the button still ends the action.
	if (event_pressed && (action_mask & event_mask) != action_mask) {
		return false;
	}
	// Exact matching wants identical modifiers and, unlike the test above, applies to releases
	// too.
	if (p_exact_match && action_mask != event_mask) {
		return false;
	}
	const float strength = event_pressed ? 1.0f : 0.0f;
	// Each output pointer is optional. On a false return none of them has been written, so the
	// caller's old values remain.
	if (r_pressed) {
		*r_pressed = event_pressed;
	}
	if (r_strength) {
		*r_strength = strength;
	}
	if (r_raw_strength) {
		*r_raw_strength = strength;
	}
	return true;
}

// Asks whether two events mean the same button, whatever their pressed state. Modifiers count only
// in an exact comparison.
bool InputEventMouseButton::is_match(const Ref<InputEvent> &p_event, bool p_exact_match) const {
	const Ref<InputEventMouseButton> other = p_event;
	if (other.is_null() || other->button_index != button_index) {
		return false;
	}
	return !p_exact_match || int32_t(int64_t(get_modifiers_mask())) == int32_t(int64_t(other->get_modifiers_mask()));
}

// Builds the display text from modifiers, button and double click, in that order. The button names
// and the double click note pass through input_translate, whereas _to_string keeps its button
// names untranslated.
String InputEventMouseButton::as_text() const {
	String text = InputEventWithModifiers::as_text();
	// The separator is added only after a modifier, so a bare button does not begin with "+".
	if (!text.is_empty()) {
		text += "+";
	}
	if (has_description(button_index)) {
		text += input_translate(mouse_button_descriptions[int32_t(button_index) - 1]);
	} else {
		// A button without a description is shown by number: index 12 gives "Button #12" when
		// nothing is translated.
		text += input_translate("Button") + " #" + itos(int64_t(button_index));
	}
	if (double_click) {
		text += " (" + input_translate("Double Click") + ")";
	}
	return text;
}

// Gives the debug text with number and name together, such as "1 (Left Mouse Button)"; an index
// outside the table shows the number alone.
String InputEventMouseButton::_to_string() {
	String button_text = itos(int64_t(button_index));
	if (has_description(button_index)) {
		button_text += vformat(" (%s)", mouse_button_descriptions[int32_t(button_index) - 1]);
	}
	String mods = InputEventWithModifiers::as_text();
	if (mods.is_empty()) {
		mods = "none";
	}
	// The text is put together in two steps: this part is inserted into the larger format below as
	// one string.
	const String inner = vformat("button_index=%s, mods=%s", button_text, mods);
	return vformat("InputEventMouseButton: %s, pressed=%s, canceled=%s, position=(%s), button_mask=%d, double_click=%s", inner,
			is_pressed() ? "true" : "false", canceled ? "true" : "false", get_position(), int64_t(get_button_mask()), double_click ? "true" : "false");
}

void InputEventMouseButton::_bind_methods() {
	ClassDB::bind_method("set_factor", &InputEventMouseButton::set_factor);
	ClassDB::bind_method("get_factor", &InputEventMouseButton::get_factor);
	ClassDB::bind_method("set_button_index", &InputEventMouseButton::set_button_index);
	ClassDB::bind_method("get_button_index", &InputEventMouseButton::get_button_index);
	ClassDB::bind_method("set_pressed", &InputEventMouseButton::set_pressed);
	ClassDB::bind_method("set_canceled", &InputEventMouseButton::set_canceled);
	ClassDB::bind_method("set_double_click", &InputEventMouseButton::set_double_click);
	ClassDB::bind_method("is_double_click", &InputEventMouseButton::is_double_click);

	// The getters is_canceled and is_pressed named below are not bound in this method; the class
	// itself adds only their setters.
	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "factor"), "set_factor", "get_factor");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "button_index"), "set_button_index", "get_button_index");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "canceled"), "set_canceled", "is_canceled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pressed"), "set_pressed", "is_pressed");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "double_click"), "set_double_click", "is_double_click");
}

// ---- InputEventMouseMotion

void InputEventMouseMotion::set_tilt(const Vector2 &p_tilt) {
	tilt = p_tilt;
}

Vector2 InputEventMouseMotion::get_tilt() const {
	return tilt;
}

void InputEventMouseMotion::set_pressure(float p_pressure) {
	pressure = p_pressure;
}

float InputEventMouseMotion::get_pressure() const {
	return pressure;
}

void InputEventMouseMotion::set_pen_inverted(bool p_inverted) {
	pen_inverted = p_inverted;
}

bool InputEventMouseMotion::get_pen_inverted() const {
	return pen_inverted;
}

void InputEventMouseMotion::set_relative(const Vector2 &p_relative) {
	relative = p_relative;
}

Vector2 InputEventMouseMotion::get_relative() const {
	return relative;
}

void InputEventMouseMotion::set_screen_relative(const Vector2 &p_relative) {
	screen_relative = p_relative;
}

Vector2 InputEventMouseMotion::get_screen_relative() const {
	return screen_relative;
}

void InputEventMouseMotion::set_velocity(const Vector2 &p_velocity) {
	velocity = p_velocity;
}

Vector2 InputEventMouseMotion::get_velocity() const {
	return velocity;
}

void InputEventMouseMotion::set_screen_velocity(const Vector2 &p_velocity) {
	screen_velocity = p_velocity;
}

Vector2 InputEventMouseMotion::get_screen_velocity() const {
	return screen_velocity;
}

// Copies the motion into another coordinate space. Position, relative and velocity follow the
// transform; the global position and the screen_ values are copied as they are, so they stay
// independent of the scale or rotation of the target.
Ref<InputEvent> InputEventMouseMotion::xformed_by(const Transform2D &p_xform, const Vector2 &p_local_ofs) const {
	Ref<InputEventMouseMotion> event;
	event.instantiate();
	event->set_device(get_device());
	event->set_window_id(get_window_id());
	event->copy_modifiers_from(this);
	event->set_position(p_xform.xform(get_position() + p_local_ofs));
	event->pressure = pressure;
	event->pen_inverted = pen_inverted;
	event->tilt = tilt;
	event->set_global_position(get_global_position());
	event->set_button_mask(get_button_mask());
	// A movement is a difference between two points, so only the basis applies. With a scale of 2
	// and a shift of (100, 0), a relative of (3, 0) becomes (6, 0); xform would wrongly add the
	// shift and give (106, 0).
	event->relative = p_xform.basis_xform(relative);
	event->screen_relative = screen_relative;
	event->velocity = p_xform.basis_xform(velocity);
	event->screen_velocity = screen_velocity;
	event->merge_metadata_from(this);
	return event;
}

String InputEventMouseMotion::as_text() const {
	return vformat(input_translate("Mouse motion at position (%s) with velocity (%s)"), get_position(), velocity);
}

String InputEventMouseMotion::_to_string() {
	// Starts with the raw mask number, so held buttons without an entry in the table below, such
	// as the wheel, remain visible in it.
	const int64_t mask = int64_t(get_button_mask());
	String mask_text = itos(mask);
	const struct {
		MouseButtonMask bit;
		const char *description;
	} bits[] = {
		{ MouseButtonMask::LEFT, "Left Mouse Button" },
		{ MouseButtonMask::MIDDLE, "Middle Mouse Button" },
		{ MouseButtonMask::RIGHT, "Right Mouse Button" },
		{ MouseButtonMask::MB_XBUTTON1, "Mouse Thumb Button 1" },
		{ MouseButtonMask::MB_XBUTTON2, "Mouse Thumb Button 2" },
	};
	// Appends one name for each held button, in table order. Mask 3, left and right, gives "3
	// (Left Mouse Button) (Right Mouse Button)".
	for (const auto &bit : bits) {
		if (mask & int64_t(bit.bit)) {
			mask_text += vformat(" (%s)", bit.description);
		}
	}
	const String inner = vformat("button_mask=%s, position=(%s), relative=(%s)", mask_text, get_position(), relative);
	return vformat("InputEventMouseMotion: %s, velocity=(%s), pressure=%.2f, tilt=(%s), pen_inverted=(%s)", inner, velocity, pressure, tilt, pen_inverted);
}

// Merges a later motion into this one, so several small steps can be delivered as one event. On
// false nothing has been changed and the caller has to keep p_event as an event of its own.
bool InputEventMouseMotion::accumulate(const Ref<InputEvent> &p_event) {
	const Ref<InputEventMouseMotion> next = p_event;
	if (next.is_null()) {
		return false;
	}
	// Two motions may merge only if window, canceled and pressed state, held buttons and modifiers
	// all agree; otherwise a change in the middle of a movement would be lost.
	if (get_window_id() != next->get_window_id() || canceled != next->canceled || is_pressed() != next->is_pressed() ||
			int64_t(get_button_mask()) != int64_t(next->get_button_mask()) || is_shift_pressed() != next->is_shift_pressed() ||
			is_ctrl_pressed() != next->is_ctrl_pressed() || is_alt_pressed() != next->is_alt_pressed() || is_meta_pressed() != next->is_meta_pressed()) {
		return false;
	}
	// Positions and velocities describe a moment, so the later event replaces them. Pressure, tilt
	// and pen_inverted keep the values of this event.
	set_position(next->get_position());
	set_global_position(next->get_global_position());
	velocity = next->velocity;
	screen_velocity = next->screen_velocity;
	// Movements add up, so the total path is kept: (3, 0) followed by (2, 1) gives (5, 1).
	// Replacing them would drop the first step.
	relative += next->relative;
	screen_relative += next->screen_relative;
	return true;
}

void InputEventMouseMotion::_bind_methods() {
	ClassDB::bind_method("set_tilt", &InputEventMouseMotion::set_tilt);
	ClassDB::bind_method("get_tilt", &InputEventMouseMotion::get_tilt);
	ClassDB::bind_method("set_pressure", &InputEventMouseMotion::set_pressure);
	ClassDB::bind_method("get_pressure", &InputEventMouseMotion::get_pressure);
	ClassDB::bind_method("set_pen_inverted", &InputEventMouseMotion::set_pen_inverted);
	ClassDB::bind_method("get_pen_inverted", &InputEventMouseMotion::get_pen_inverted);
	ClassDB::bind_method("set_relative", &InputEventMouseMotion::set_relative);
	ClassDB::bind_method("get_relative", &InputEventMouseMotion::get_relative);
	ClassDB::bind_method("set_screen_relative", &InputEventMouseMotion::set_screen_relative);
	ClassDB::bind_method("get_screen_relative", &InputEventMouseMotion::get_screen_relative);
	ClassDB::bind_method("set_velocity", &InputEventMouseMotion::set_velocity);
	ClassDB::bind_method("get_velocity", &InputEventMouseMotion::get_velocity);
	ClassDB::bind_method("set_screen_velocity", &InputEventMouseMotion::set_screen_velocity);
	ClassDB::bind_method("get_screen_velocity", &InputEventMouseMotion::get_screen_velocity);

	// The hints separate the units: movements are shown in px and velocities in px/s, while tilt
	// and pressure carry no unit.
	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "tilt"), "set_tilt", "get_tilt");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "pressure"), "set_pressure", "get_pressure");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pen_inverted"), "set_pen_inverted", "get_pen_inverted");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "relative", PROPERTY_HINT_NONE, "suffix:px"), "set_relative", "get_relative");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "screen_relative", PROPERTY_HINT_NONE, "suffix:px"), "set_screen_relative", "get_screen_relative");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "velocity", PROPERTY_HINT_NONE, "suffix:px/s"), "set_velocity", "get_velocity");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "screen_velocity", PROPERTY_HINT_NONE, "suffix:px/s"), "set_screen_velocity", "get_screen_velocity");
}
