// InputEvent: device id, pressed and canceled state, the default behaviour of the virtual
// operations, and the script interface shared by every event kind.
#include "core/input/input_event.h"

#include "core/input/input_map.h"
#include "core/input/keyboard.h"
#include "core/input/shortcut.h"
#include "core/object/class_db.h"
#include "core/input/input_text.h"

// Implements the base input event and its window, modifier, key, action and shortcut kinds.
// Questions about actions go from the event to the InputMap singleton, while match_for_action and
// is_match compare a stored event with an incoming one; the base versions refuse, and the key and
// action kinds override them. The pressed and canceled flags live in the base and are read through
// is_pressed() and is_released(). Modifier state is shared by building the mask and the text
// prefix in one class, which the key kind then combines with its codes.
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
	// A canceled event is neither pressed nor released. With pressed and canceled both true,
	// is_pressed() and is_released() both return false, so one is not the negation of the other.
	return pressed && !canceled;
}

bool InputEvent::is_released() const {
	return !pressed && !canceled;
}

bool InputEvent::is_echo() const {
	return false;
}

Ref<InputEvent> InputEvent::xformed_by(const Transform2D &, const Vector2 &) const {
	// Returns this same object, not a transformed copy, so changing the result changes the
	// original. The const_cast is there because the method is const while Ref holds a mutable
	// pointer.
	return Ref<InputEvent>(const_cast<InputEvent *>(this));
}

// The default for kinds that cannot trigger an action. The output pointers are left untouched, so
// a caller must not read them after a false result.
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

namespace {

// Looked up on each call and not cached, so the result can be null while no map exists. The
// callers below check for that first.
InputMap *map_of() {
	return InputMap::get_singleton();
}

} // namespace

bool InputEvent::is_action(const StringName &p_action, bool p_exact_match) const {
	CHECK_NULL_V(map_of(), false);
	return map_of()->event_is_action(Ref<InputEvent>(const_cast<InputEvent *>(this)), p_action, p_exact_match);
}

bool InputEvent::is_action_pressed(const StringName &p_action, bool p_allow_echo, bool p_exact_match) const {
	CHECK_NULL_V(map_of(), false);
	bool pressed_state = false;
	const bool valid = map_of()->event_get_action_status(Ref<InputEvent>(const_cast<InputEvent *>(this)), p_action, p_exact_match, &pressed_state);
	// The echo test matters only when p_allow_echo is false: a repeat from a held key then gives
	// false, though the action itself is pressed.
	return valid && pressed_state && (p_allow_echo || !is_echo());
}

bool InputEvent::is_action_released(const StringName &p_action, bool p_exact_match) const {
	CHECK_NULL_V(map_of(), false);
	bool pressed_state = false;
	const bool valid = map_of()->event_get_action_status(Ref<InputEvent>(const_cast<InputEvent *>(this)), p_action, p_exact_match, &pressed_state);
	// The valid flag has to be tested as well, since pressed_state also stays false for an event
	// that is not part of the action and would otherwise pass for a release.
	return valid && !pressed_state;
}

float InputEvent::get_action_strength(const StringName &p_action, bool p_exact_match) const {
	CHECK_NULL_V(map_of(), 0.0f);
	float strength = 0.0f;
	// The null argument skips the pressed state, which is not needed here. The raw variant below
	// passes one more null to reach the last output.
	const bool valid = map_of()->event_get_action_status(Ref<InputEvent>(const_cast<InputEvent *>(this)), p_action, p_exact_match, nullptr, &strength);
	return valid ? strength : 0.0f;
}

float InputEvent::get_action_raw_strength(const StringName &p_action, bool p_exact_match) const {
	CHECK_NULL_V(map_of(), 0.0f);
	float raw_strength = 0.0f;
	const bool valid = map_of()->event_get_action_status(Ref<InputEvent>(const_cast<InputEvent *>(this)), p_action, p_exact_match, nullptr, nullptr, &raw_strength);
	return valid ? raw_strength : 0.0f;
}

void InputEvent::_bind_methods() {
	ClassDB::bind_method("set_device", &InputEvent::set_device);
	ClassDB::bind_method("get_device", &InputEvent::get_device);
	ClassDB::bind_method("is_action", &InputEvent::is_action, false);
	// The trailing values are script defaults for the last parameters, in order: here p_allow_echo
	// and p_exact_match are both false.
	ClassDB::bind_method("is_action_pressed", &InputEvent::is_action_pressed, false, false);
	ClassDB::bind_method("is_action_released", &InputEvent::is_action_released, false);
	ClassDB::bind_method("get_action_strength", &InputEvent::get_action_strength, false);
	ClassDB::bind_method("is_canceled", &InputEvent::is_canceled);
	ClassDB::bind_method("is_pressed", &InputEvent::is_pressed);
	ClassDB::bind_method("is_released", &InputEvent::is_released);
	ClassDB::bind_method("is_echo", &InputEvent::is_echo);
	ClassDB::bind_method("as_text", &InputEvent::as_text);
	// Exact matching is on by default here, while the action queries above default to loose
	// matching.
	ClassDB::bind_method("is_match", &InputEvent::is_match, true);
	ClassDB::bind_method("is_action_type", &InputEvent::is_action_type);
	ClassDB::bind_method("accumulate", &InputEvent::accumulate);
	ClassDB::bind_method("xformed_by", &InputEvent::xformed_by, Vector2());

	const StringName cls = get_class_static();
	// Properties find their accessors by name, so renaming a bound method means changing these
	// strings too.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "device"), "set_device", "get_device");

	ClassDB::bind_integer_constant(cls, StringName(), "DEVICE_ID_EMULATION", DEVICE_ID_EMULATION);
	ClassDB::bind_integer_constant(cls, StringName(), "DEVICE_ID_KEYBOARD", DEVICE_ID_KEYBOARD);
	ClassDB::bind_integer_constant(cls, StringName(), "DEVICE_ID_MOUSE", DEVICE_ID_MOUSE);
}

// ---- InputEventFromWindow

void InputEventFromWindow::set_window_id(int64_t p_id) {
	window_id = p_id;
	emit_changed();
}

int64_t InputEventFromWindow::get_window_id() const {
	return window_id;
}

void InputEventFromWindow::_bind_methods() {
	ClassDB::bind_method("set_window_id", &InputEventFromWindow::set_window_id);
	ClassDB::bind_method("get_window_id", &InputEventFromWindow::get_window_id);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "window_id"), "set_window_id", "get_window_id");
}

// ---- InputEventWithModifiers

void InputEventWithModifiers::set_command_or_control_autoremap(bool p_enabled) {
	// This return is more than a shortcut. Passing false to an event that is not remapped must
	// keep its Control and Meta flags, which the else branch below would clear.
	if (command_or_control_autoremap == p_enabled) {
		return;
	}
	command_or_control_autoremap = p_enabled;
	// Switching on replaces both flags with the platform's command key: where that is Meta, ctrl
	// becomes false and meta true, elsewhere the reverse. Switching off clears both, and the
	// values from before the remap are not restored.
	if (p_enabled) {
		ctrl_pressed = !command_key_is_meta();
		meta_pressed = command_key_is_meta();
	} else {
		ctrl_pressed = false;
		meta_pressed = false;
	}
	// The flag decides which properties _validate_property exposes, so the property list has to be
	// rebuilt as well.
	notify_property_list_changed();
	emit_changed();
}

bool InputEventWithModifiers::is_command_or_control_autoremap() const {
	return command_or_control_autoremap;
}

bool InputEventWithModifiers::is_command_or_control_pressed() const {
	// Reads the actual flag of the platform's command key, whether or not remapping is enabled.
	return command_key_is_meta() ? meta_pressed : ctrl_pressed;
}

void InputEventWithModifiers::set_shift_pressed(bool p_pressed) {
	shift_pressed = p_pressed;
	emit_changed();
}

bool InputEventWithModifiers::is_shift_pressed() const {
	return shift_pressed;
}

void InputEventWithModifiers::set_alt_pressed(bool p_pressed) {
	alt_pressed = p_pressed;
	emit_changed();
}

bool InputEventWithModifiers::is_alt_pressed() const {
	return alt_pressed;
}

void InputEventWithModifiers::set_ctrl_pressed(bool p_pressed) {
	// While remapping is on, Control and Meta are derived from the platform, so a direct write is
	// refused and the old value stays.
	CHECK_FAIL_MSG(command_or_control_autoremap, "Command or Control autoremapping is enabled, cannot set Control directly!");
	ctrl_pressed = p_pressed;
	emit_changed();
}

bool InputEventWithModifiers::is_ctrl_pressed() const {
	return ctrl_pressed;
}

void InputEventWithModifiers::set_meta_pressed(bool p_pressed) {
	CHECK_FAIL_MSG(command_or_control_autoremap, "Command or Control autoremapping is enabled, cannot set Meta directly!");
	meta_pressed = p_pressed;
	emit_changed();
}

bool InputEventWithModifiers::is_meta_pressed() const {
	return meta_pressed;
}

// Copies through the setters, so their rules apply: if this event has remapping on, the Control
// and Meta calls are refused. The other event's remap flag is not copied, only the Control and
// Meta values it led to. Each accepted setter emits its own change signal.
void InputEventWithModifiers::copy_modifiers_from(const InputEventWithModifiers *p_other) {
	CHECK_NULL(p_other);
	set_alt_pressed(p_other->alt_pressed);
	set_shift_pressed(p_other->shift_pressed);
	set_ctrl_pressed(p_other->ctrl_pressed);
	set_meta_pressed(p_other->meta_pressed);
}

BitField<KeyModifierMask> InputEventWithModifiers::get_modifiers_mask() const {
	BitField<KeyModifierMask> mask;
	if (ctrl_pressed) {
		mask.set_flag(KeyModifierMask::CTRL);
	}
	if (shift_pressed) {
		mask.set_flag(KeyModifierMask::SHIFT);
	}
	if (alt_pressed) {
		mask.set_flag(KeyModifierMask::ALT);
	}
	if (meta_pressed) {
		mask.set_flag(KeyModifierMask::META);
	}
	// The remap is resolved to a real Control or Meta bit, so the mask never contains CMD_OR_CTRL.
	// Setting a bit that is already set changes nothing.
	if (command_or_control_autoremap) {
		mask.set_flag(command_key_is_meta() ? KeyModifierMask::META : KeyModifierMask::CTRL);
	}
	return mask;
}

// Joins the held modifiers in the fixed order Control, Alt, Shift, Meta. The separator is added
// only when text is already present, so Control with Shift gives two names and one plus sign, and
// no modifiers give an empty string, which callers test for.
String InputEventWithModifiers::as_text() const {
	String text;
	const auto add = [&text](Key p_key) {
		if (!text.is_empty()) {
			text += "+";
		}
		text += String(key_name(p_key));
	};
	if (ctrl_pressed) {
		add(Key::CTRL);
	}
	if (alt_pressed) {
		add(Key::ALT);
	}
	if (shift_pressed) {
		add(Key::SHIFT);
	}
	if (meta_pressed) {
		add(Key::META);
	}
	return text;
}

// Keeps saved and displayed properties consistent with the remap flag. With remapping on,
// ctrl_pressed and meta_pressed lose their default usage because they are derived; with it off,
// the remap flag itself is not stored. The ^= operator toggles bits, so it removes them only if
// they are set in the usage passed in.
void InputEventWithModifiers::_validate_property(PropertyInfo &r_property) const {
	if (command_or_control_autoremap) {
		if (r_property.name == "meta_pressed" || r_property.name == "ctrl_pressed") {
			r_property.usage ^= PROPERTY_USAGE_DEFAULT;
		}
	} else if (r_property.name == "command_or_control_autoremap") {
		r_property.usage ^= PROPERTY_USAGE_STORAGE;
	}
}

void InputEventWithModifiers::_bind_methods() {
	ClassDB::bind_method("set_command_or_control_autoremap", &InputEventWithModifiers::set_command_or_control_autoremap);
	ClassDB::bind_method("is_command_or_control_autoremap", &InputEventWithModifiers::is_command_or_control_autoremap);
	ClassDB::bind_method("is_command_or_control_pressed", &InputEventWithModifiers::is_command_or_control_pressed);
	ClassDB::bind_method("set_alt_pressed", &InputEventWithModifiers::set_alt_pressed);
	ClassDB::bind_method("is_alt_pressed", &InputEventWithModifiers::is_alt_pressed);
	ClassDB::bind_method("set_shift_pressed", &InputEventWithModifiers::set_shift_pressed);
	ClassDB::bind_method("is_shift_pressed", &InputEventWithModifiers::is_shift_pressed);
	ClassDB::bind_method("set_ctrl_pressed", &InputEventWithModifiers::set_ctrl_pressed);
	ClassDB::bind_method("is_ctrl_pressed", &InputEventWithModifiers::is_ctrl_pressed);
	ClassDB::bind_method("set_meta_pressed", &InputEventWithModifiers::set_meta_pressed);
	ClassDB::bind_method("is_meta_pressed", &InputEventWithModifiers::is_meta_pressed);
	ClassDB::bind_method("get_modifiers_mask", &InputEventWithModifiers::get_modifiers_mask);

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "command_or_control_autoremap"), "set_command_or_control_autoremap", "is_command_or_control_autoremap");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "alt_pressed"), "set_alt_pressed", "is_alt_pressed");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "shift_pressed"), "set_shift_pressed", "is_shift_pressed");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "ctrl_pressed"), "set_ctrl_pressed", "is_ctrl_pressed");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "meta_pressed"), "set_meta_pressed", "is_meta_pressed");
}

// ---- InputEventKey

namespace {

String unset_text() {
	return "(" + input_translate("unset") + ")";
}

// Accepts code points that can stand alone as a character. The gap from 0xD800 to 0xDFFF holds the
// UTF-16 surrogates: 0x41 passes, 0xD800 and 0x110000 do not. The signed parameter lets negative
// codes be refused too, while zero is accepted.
bool is_unicode_scalar(int32_t p_code) {
	return (p_code >= 0 && p_code <= 0xD7FF) || (p_code >= 0xE000 && p_code <= 0x10FFFF);
}

} // namespace

InputEventKey::InputEventKey() {
	// New key events begin with the keyboard's device id, and set_device can still replace it
	// later.
	set_device(DEVICE_ID_KEYBOARD);
}

void InputEventKey::set_pressed(bool p_pressed) {
	// Leaves the canceled flag alone, so is_pressed() stays false on a canceled event even after
	// this is set to true.
	pressed = p_pressed;
	emit_changed();
}

void InputEventKey::set_keycode(Key p_keycode) {
	keycode = p_keycode;
	emit_changed();
}

Key InputEventKey::get_keycode() const {
	return keycode;
}

void InputEventKey::set_physical_keycode(Key p_keycode) {
	physical_keycode = p_keycode;
	emit_changed();
}

Key InputEventKey::get_physical_keycode() const {
	return physical_keycode;
}

void InputEventKey::set_key_label(Key p_key_label) {
	key_label = p_key_label;
	emit_changed();
}

Key InputEventKey::get_key_label() const {
	return key_label;
}

void InputEventKey::set_unicode(char32_t p_unicode) {
	unicode = p_unicode;
	emit_changed();
}

char32_t InputEventKey::get_unicode() const {
	return unicode;
}

void InputEventKey::set_location(KeyLocation p_location) {
	location = p_location;
	emit_changed();
}

KeyLocation InputEventKey::get_location() const {
	return location;
}

void InputEventKey::set_echo(bool p_enable) {
	echo = p_enable;
	emit_changed();
}

// Overrides the base's constant false. InputEvent::is_action_pressed relies on this to filter out
// repeats.
bool InputEventKey::is_echo() const {
	return echo;
}

Key InputEventKey::get_keycode_with_modifiers() const {
	// The code and the modifiers occupy separate bits, so an OR packs both into one Key, and
	// create_reference can split them again. A remapped event contributes its resolved Control or
	// Meta bit, so the remap itself does not survive that round trip.
	return Key(int32_t(keycode) | int32_t(int64_t(get_modifiers_mask())));
}

Key InputEventKey::get_physical_keycode_with_modifiers() const {
	return Key(int32_t(physical_keycode) | int32_t(int64_t(get_modifiers_mask())));
}

Key InputEventKey::get_key_label_with_modifiers() const {
	return Key(int32_t(key_label) | int32_t(int64_t(get_modifiers_mask())));
}

String InputEventKey::_key_text(Key p_code) const {
	return p_code != Key::NONE ? keycode_to_text(p_code) : unset_text();
}

String InputEventKey::_with_modifiers(const String &p_key_text) const {
	// An empty key text stays empty, so the result never ends in a dangling plus sign.
	if (p_key_text.is_empty()) {
		return p_key_text;
	}
	// The class name in the call is essential. as_text() is virtual and overridden below, and that
	// override calls _with_modifiers, so an unqualified call would recurse without end.
	const String mods = InputEventWithModifiers::as_text();
	return mods.is_empty() ? p_key_text : mods + "+" + p_key_text;
}

String InputEventKey::as_text_physical_keycode() const {
	return _with_modifiers(_key_text(physical_keycode));
}

String InputEventKey::as_text_keycode() const {
	return _with_modifiers(_key_text(keycode));
}

String InputEventKey::as_text_key_label() const {
	return _with_modifiers(_key_text(key_label));
}

String InputEventKey::as_text_location() const {
	switch (location) {
		case KeyLocation::LEFT:
			return "left";
		case KeyLocation::RIGHT:
			return "right";
		default:
			// Empty means no particular side. _to_string turns it into "unspecified".
			return String();
	}
}

String InputEventKey::as_text() const {
	String key_text;
	// The first code that is set wins, in the order keycode, physical keycode, key label.
	// _same_key uses the same order, so the text shows the code that matching goes by.
	if (keycode != Key::NONE) {
		key_text = keycode_to_text(keycode);
	} else if (physical_keycode != Key::NONE) {
		key_text = keycode_to_text(physical_keycode);
		// Only physical codes without the SPECIAL bit get the suffix. The cast is there because
		// has_bits tests against the modifier mask type.
		if (!has_bits(physical_keycode, KeyModifierMask(Key::SPECIAL))) {
			key_text += " - " + input_translate("Physical");
		}
	} else if (key_label != Key::NONE) {
		key_text = keycode_to_text(key_label) + " - Unicode";
	} else {
		key_text = unset_text();
	}
	// Modifiers are put in front of the placeholder as well, so an event with Control but no code
	// reads as Control, a plus sign and the unset text.
	return _with_modifiers(key_text);
}

String InputEventKey::_to_string() {
	String physical = "false";
	String key_text;
	// Unlike as_text, this falls back to the typed character and not to the key label when neither
	// keycode is set.
	if (keycode != Key::NONE) {
		key_text = String::num_int64(int64_t(keycode)) + " (" + keycode_to_text(keycode) + ")";
	} else if (physical_keycode != Key::NONE) {
		key_text = String::num_int64(int64_t(physical_keycode)) + " (" + keycode_to_text(physical_keycode) + ")";
		// Reports which code supplied the text, not whether a physical code exists: an event with
		// both codes prints the keycode and physical=false.
		physical = "true";
	} else if (unicode != 0) {
		// The number is hexadecimal without padding, so character 65 prints as "U+41 (A)".
		key_text = "U+" + String::num_int64(int64_t(unicode), 16) + " (" + (String() + char32_t(unicode)) + ")";
	} else {
		key_text = unset_text();
	}
	String mods = InputEventWithModifiers::as_text();
	if (mods.is_empty()) {
		mods = "none";
	}
	String loc = as_text_location();
	if (loc.is_empty()) {
		loc = "unspecified";
	}
	return vformat("InputEventKey: keycode=%s, mods=%s, physical=%s, location=%s, pressed=%s, echo=%s", key_text, mods, physical, loc,
			is_pressed() ? "true" : "false", is_echo() ? "true" : "false");
}

// Compares by the first code set on this event, which acts as the pattern, so the test is not
// symmetric. If this event has a keycode, a differing physical code in the other is ignored.
// Location counts only for physical codes: a pattern set to LEFT refuses RIGHT and UNSPECIFIED,
// while an UNSPECIFIED pattern accepts all locations. A pattern without codes matches nothing, not
// even itself.
bool InputEventKey::_same_key(const InputEventKey *p_event) const {
	if (keycode != Key::NONE) {
		return p_event->keycode == keycode;
	}
	if (physical_keycode != Key::NONE) {
		return p_event->physical_keycode == physical_keycode && (location == KeyLocation::UNSPECIFIED || p_event->location == location);
	}
	if (key_label != Key::NONE) {
		return p_event->key_label == key_label;
	}
	return false;
}

bool InputEventKey::match_for_action(const Ref<InputEvent> &p_event, bool p_exact_match, float, bool *r_pressed, float *r_strength, float *r_raw_strength) const {
	// Assigning to a Ref of another class gives null when the object is not of that class, so
	// other event kinds leave at the test below.
	const Ref<InputEventKey> key = p_event;
	if (key.is_null() || !_same_key(key.ptr())) {
		return false;
	}
	const int64_t action_mask = get_modifiers_mask();
	const int64_t event_mask = key->get_modifiers_mask();
	const bool event_pressed = key->is_pressed();
	// A press must hold at least the pattern's modifiers. For Control+S, a press with Control and
	// Shift passes and one with Shift alone fails. Releases skip this test, so letting go of
	// Control before S can still end the action.
	if (event_pressed && (action_mask & event_mask) != action_mask) {
		return false;
	}
	// Exact matching applies to releases too: for Control+S, releasing S after Control has gone up
	// does not match in this mode.
	if (p_exact_match && action_mask != event_mask) {
		return false;
	}
	// A key has no travel to measure, so strength and raw strength are both 1 or 0 and the
	// deadzone argument is ignored.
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
	// True means that the event belongs to the pattern, for releases as well as presses; r_pressed
	// tells which of the two it was. The outputs are written only on this path.
	return true;
}

bool InputEventKey::is_match(const Ref<InputEvent> &p_event, bool p_exact_match) const {
	const Ref<InputEventKey> key = p_event;
	if (key.is_null() || !_same_key(key.ptr())) {
		return false;
	}
	// Pressed state plays no part here. Without exact matching the modifiers are ignored
	// altogether, so S matches Control+S, whereas match_for_action would refuse that press.
	return !p_exact_match || int64_t(get_modifiers_mask()) == int64_t(key->get_modifiers_mask());
}

Ref<InputEventKey> InputEventKey::create_reference(Key p_code, bool p_physical) {
	Ref<InputEventKey> event;
	event.instantiate();
	// Strips the modifier bits so that only the bare key is stored. S combined with SHIFT becomes
	// keycode S, and the shift flag is set separately below.
	const Key key = p_code & KeyModifierMask::CODE_MASK;
	if (p_physical) {
		event->set_physical_keycode(key);
	} else {
		event->set_keycode(key);
	}
	// Codes outside the Unicode range, or in the surrogate gap, leave the unicode field at its
	// default.
	if (is_unicode_scalar(int32_t(key))) {
		event->set_unicode(char32_t(key));
	}
	if (has_bits(p_code, KeyModifierMask::SHIFT)) {
		event->set_shift_pressed(true);
	}
	if (has_bits(p_code, KeyModifierMask::ALT)) {
		event->set_alt_pressed(true);
	}
	// Remapping and explicit Control or Meta exclude each other. Once remapping is on, those
	// setters refuse to write, so the plain bits are handled only in the else branch and here just
	// cause a warning.
	if (has_bits(p_code, KeyModifierMask::CMD_OR_CTRL)) {
		event->set_command_or_control_autoremap(true);
		if (has_bits(p_code, KeyModifierMask::CTRL) || has_bits(p_code, KeyModifierMask::META)) {
			WARN_MSG("Invalid Key Modifiers: Command or Control autoremapping is enabled, Meta and Control values are ignored!");
		}
	} else {
		if (has_bits(p_code, KeyModifierMask::CTRL)) {
			event->set_ctrl_pressed(true);
		}
		if (has_bits(p_code, KeyModifierMask::META)) {
			event->set_meta_pressed(true);
		}
	}
	return event;
}

void InputEventKey::_bind_methods() {
	ClassDB::bind_method("set_pressed", &InputEventKey::set_pressed);
	ClassDB::bind_method("set_keycode", &InputEventKey::set_keycode);
	ClassDB::bind_method("get_keycode", &InputEventKey::get_keycode);
	ClassDB::bind_method("set_physical_keycode", &InputEventKey::set_physical_keycode);
	ClassDB::bind_method("get_physical_keycode", &InputEventKey::get_physical_keycode);
	ClassDB::bind_method("set_key_label", &InputEventKey::set_key_label);
	ClassDB::bind_method("get_key_label", &InputEventKey::get_key_label);
	ClassDB::bind_method("set_unicode", &InputEventKey::set_unicode);
	ClassDB::bind_method("get_unicode", &InputEventKey::get_unicode);
	ClassDB::bind_method("set_location", &InputEventKey::set_location);
	ClassDB::bind_method("get_location", &InputEventKey::get_location);
	ClassDB::bind_method("set_echo", &InputEventKey::set_echo);
	ClassDB::bind_method("get_keycode_with_modifiers", &InputEventKey::get_keycode_with_modifiers);
	ClassDB::bind_method("get_physical_keycode_with_modifiers", &InputEventKey::get_physical_keycode_with_modifiers);
	ClassDB::bind_method("get_key_label_with_modifiers", &InputEventKey::get_key_label_with_modifiers);
	ClassDB::bind_method("as_text_keycode", &InputEventKey::as_text_keycode);
	ClassDB::bind_method("as_text_physical_keycode", &InputEventKey::as_text_physical_keycode);
	ClassDB::bind_method("as_text_key_label", &InputEventKey::as_text_key_label);
	ClassDB::bind_method("as_text_location", &InputEventKey::as_text_location);

	const StringName cls = get_class_static();
	// The getters is_pressed and is_echo are bound in InputEvent, which is why only their setters
	// are bound in this class.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pressed"), "set_pressed", "is_pressed");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "keycode"), "set_keycode", "get_keycode");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "physical_keycode"), "set_physical_keycode", "get_physical_keycode");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "key_label"), "set_key_label", "get_key_label");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "unicode"), "set_unicode", "get_unicode");
	// The labels are matched to values by position, starting at 0, so they must follow the order
	// of KeyLocation.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "location", PROPERTY_HINT_ENUM, "Unspecified,Left,Right"), "set_location", "get_location");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "echo"), "set_echo", "is_echo");
}

// ---- InputEventAction

void InputEventAction::set_action(const StringName &p_action) {
	// Stored without emit_changed, as in the other setters of this kind.
	action = p_action;
}

StringName InputEventAction::get_action() const {
	return action;
}

void InputEventAction::set_pressed(bool p_pressed) {
	pressed = p_pressed;
}

void InputEventAction::set_strength(float p_strength) {
	// Clamps to the range 0 to 1: -0.5 becomes 0 and 1.7 becomes 1.
	strength = p_strength < 0.0f ? 0.0f : (p_strength > 1.0f ? 1.0f : p_strength);
}

float InputEventAction::get_strength() const {
	return strength;
}

void InputEventAction::set_event_index(int p_index) {
	event_index = p_index;
}

int InputEventAction::get_event_index() const {
	return event_index;
}

bool InputEventAction::is_action_name(const StringName &p_action) const {
	return action == p_action;
}

String InputEventAction::as_text() const {
	InputMap *map = InputMap::get_singleton();
	// A missing map and a null event list both end up as null here, and either way the text is
	// empty.
	const List<Ref<InputEvent>> *events = map ? map->action_get_events(action) : nullptr;
	if (!events) {
		return String();
	}
	for (const Ref<InputEvent> &event : *events) {
		if (event.is_valid()) {
			// The first valid event in the list stands for the whole action. Null entries are
			// skipped, and later events do not appear in the text.
			return event->as_text();
		}
	}
	return String();
}

String InputEventAction::_to_string() {
	return vformat("InputEventAction: action=\"%s\", pressed=%s", String(action), is_pressed() ? "true" : "false");
}

bool InputEventAction::match_for_action(const Ref<InputEvent> &p_event, bool, float, bool *r_pressed, float *r_strength, float *r_raw_strength) const {
	const Ref<InputEventAction> other = p_event;
	if (other.is_null() || other->action != action) {
		return false;
	}
	const bool event_pressed = other->is_pressed();
	// Derived from the pressed state alone. The strength field of either event is not consulted,
	// so a pressed action event with strength 0.3 still reports 1.
	const float value = event_pressed ? 1.0f : 0.0f;
	if (r_pressed) {
		*r_pressed = event_pressed;
	}
	if (r_strength) {
		*r_strength = value;
	}
	if (r_raw_strength) {
		*r_raw_strength = value;
	}
	return true;
}

bool InputEventAction::is_match(const Ref<InputEvent> &p_event, bool p_exact_match) const {
	if (p_event.is_null()) {
		return false;
	}
	InputMap *map = InputMap::get_singleton();
	// Accepts an event of any kind and asks the map whether it belongs to this action.
	// match_for_action above differs in that it takes only another action event with the same
	// name.
	return map && map->event_is_action(p_event, action, p_exact_match);
}

void InputEventAction::_bind_methods() {
	ClassDB::bind_method("set_action", &InputEventAction::set_action);
	ClassDB::bind_method("get_action", &InputEventAction::get_action);
	ClassDB::bind_method("set_pressed", &InputEventAction::set_pressed);
	ClassDB::bind_method("set_strength", &InputEventAction::set_strength);
	ClassDB::bind_method("get_strength", &InputEventAction::get_strength);
	ClassDB::bind_method("set_event_index", &InputEventAction::set_event_index);
	ClassDB::bind_method("get_event_index", &InputEventAction::get_event_index);

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING_NAME, "action", PROPERTY_HINT_INPUT_NAME, "show_builtin,loose_mode"), "set_action", "get_action");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pressed"), "set_pressed", "is_pressed");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "strength", PROPERTY_HINT_RANGE, "0,1,0.01"), "set_strength", "get_strength");
	// The range is a hint for editing only; set_event_index stores its argument without clamping.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "event_index", PROPERTY_HINT_RANGE, "-1,31,1"), "set_event_index", "get_event_index");
}

// ---- InputEventShortcut

InputEventShortcut::InputEventShortcut() {
	// This class has no setter for the pressed state, so a shortcut event counts as pressed from
	// its creation unless it is canceled.
	pressed = true;
}

// Defined in this source file, where shortcut.h is included, because destroying a Ref<Shortcut>
// needs the complete type.
InputEventShortcut::~InputEventShortcut() = default;

void InputEventShortcut::set_shortcut(const Ref<Shortcut> &p_shortcut) {
	shortcut = p_shortcut;
	emit_changed();
}

Ref<Shortcut> InputEventShortcut::get_shortcut() {
	return shortcut;
}

String InputEventShortcut::as_text() const {
	// Without a shortcut there is nothing to describe, so the check reports an error and returns
	// "None" before the pointer is used.
	CHECK_FAIL_V(shortcut.is_null(), "None");
	return vformat(input_translate("Input Event with Shortcut=%s"), shortcut->get_as_text());
}

String InputEventShortcut::_to_string() {
	CHECK_FAIL_V(shortcut.is_null(), "None");
	// The wording here is fixed, whereas as_text passes its format through translation before
	// filling it in.
	return vformat("InputEventShortcut: shortcut=%s", shortcut->get_as_text());
}

void InputEventShortcut::_bind_methods() {
	ClassDB::bind_method("set_shortcut", &InputEventShortcut::set_shortcut);
	ClassDB::bind_method("get_shortcut", &InputEventShortcut::get_shortcut);
	// The resource type hint limits what the editor offers for this property to Shortcut
	// resources.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::OBJECT, "shortcut", PROPERTY_HINT_RESOURCE_TYPE, "Shortcut"), "set_shortcut", "get_shortcut");
}
