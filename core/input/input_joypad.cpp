// Input: joypad device records, the controller-mapping database in the SDL game-controller text
// format, connections and disconnections, ignored devices, and the release of held input when the
// application loses focus.
#include "core/input/input.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/input/input_map.h"
#include "core/os/os.h"
#include "core/string/print_string.h"

#include <algorithm>
#include <cmath>

// Each use reports its message once per process, with a flag of its own.
#define JOY_MAPPING_ERROR_ONCE(m_msg) \
	do {                               \
		static bool reported = false;  \
		if (!reported) {               \
			reported = true;           \
			ERROR_MSG(m_msg);          \
		}                              \
	} while (0)

namespace {

// Mapping rows built into the engine, in the mapping text format.
const char *const builtin_mappings[] = {
	"03000000300f00000a01000000000000,3 In 1 Conversion Box,a:b2,b:b1,back:b9,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,leftshoulder:b6,leftstick:b10,lefttrigger:b4,leftx:a0,lefty:a1,rightshoulder:b7,rightstick:b11,righttrigger:b5,rightx:a3,righty:a2,start:b8,x:b3,y:b0,platform:Windows,",
	"03000000c82d00005106000000000000,8BitDo M30,a:b0,b:b1,back:b10,dpdown:+a2,dpleft:-a0,dpright:+a0,dpup:-a2,guide:b2,leftshoulder:b8,lefttrigger:b9,rightshoulder:b6,righttrigger:b7,start:b11,x:b3,y:b4,platform:Windows,",
	"03000000c82d00000290000000000000,8BitDo N64,+rightx:b9,+righty:b3,-rightx:b4,-righty:b8,a:b0,b:b1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,leftshoulder:b6,lefttrigger:b10,leftx:a0,lefty:a1,rightshoulder:b7,start:b11,platform:Windows,",
	"03000000260900008888000000000000,Cyber Gadget GameCube Controller,a:b0,b:b1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,lefttrigger:a5,leftx:a0,lefty:a1,rightshoulder:b6,righttrigger:a4,rightx:a2,righty:a3~,start:b7,x:b2,y:b3,platform:Windows,",
	"xinput,XInput Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,guide:b10,leftshoulder:b4,leftstick:b8,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b9,righttrigger:a5,rightx:a3,righty:a4,start:b7,x:b2,y:b3,platform:Windows,",
	"__XINPUT_DEVICE__,XInput Gamepad,a:b12,b:b13,x:b14,y:b15,start:b4,guide:b10,back:b5,leftstick:b6,rightstick:b7,leftshoulder:b8,rightshoulder:b9,dpup:b0,dpdown:b1,dpleft:b2,dpright:b3,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,platform:Windows,",
	nullptr,
};

// The position in this table is the button index stored in a binding and later cast to JoyButton,
// so the order must follow that enum: "a" is 0 and "dpup" is 11. Inserting a name in the middle
// would shift all later buttons.
const char *const button_names[] = {
	"a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder", "rightshoulder",
	"dpup", "dpdown", "dpleft", "dpright", "misc1", "paddle1", "paddle2", "paddle3", "paddle4", "touchpad",
	"misc2", "misc3", "misc4", "misc5", "misc6",
};

// Works like the button table, with the position cast to JoyAxis. joy_axis depends on the last two
// being the trigger axes.
const char *const axis_names[] = { "leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger" };

// Exact, case-sensitive comparison; -1 means that the name is not in the table.
int find_name(const String &p_text, const char *const *p_names, int p_count) {
	for (int i = 0; i < p_count; i++) {
		if (p_text == p_names[i]) {
			return i;
		}
	}
	return -1;
}

bool verbose() {
	const OS *os = OS::get_singleton();
	return os && os->is_stdout_verbose();
}

} // namespace

// The list ends with a null pointer and has no count, so a caller must stop at the null entry.
const char *const *Input::builtin_mapping_list() {
	return builtin_mappings;
}

// Parses one row "guid,name,output:input,..." and appends it to mapping_database. A row with fewer
// than two fields is dropped; otherwise a bad field costs only that field and the row is stored
// with the bindings that remain, possibly none. A guid that is already present is not replaced, so
// duplicates can exist.
void Input::parse_mapping(const String &p_mapping) {
	MutexLock lock(mutex);
	const Vector<String> fields = p_mapping.split(",", true);
	if (fields.size() < 2) {
		return;
	}
	JoyDeviceMapping mapping;
	mapping.guid = fields[0];
	mapping.name = fields[1];

	for (int i = 2; i < fields.size(); i++) {
		const String &field = fields[i];
		// Rows usually end with a comma, and the split keeps empty pieces, so the last field is
		// normally empty.
		if (field.is_empty()) {
			continue;
		}
		const Vector<String> parts = field.split(":", true);
		String output = parts[0].replace(" ", "");
		String input = parts.size() > 1 ? parts[1].replace(" ", "") : String();
		// The shortest usable input is a letter and a digit, such as "b0". A field without a colon
		// has an empty input and also ends here.
		if (output.is_empty() || input.length() < 2) {
			continue;
		}
		// These fields describe the row and bind nothing. The platform is not compared with the
		// running one, so rows for other platforms are stored as well.
		if (output == "platform" || output == "hint") {
			continue;
		}

		// The marks are peeled off before the names are looked up: a sign in front of the output,
		// then a sign in front of the input, then "~" at its end. "+rightx:b9" leaves "rightx"
		// with POSITIVE_HALF and "b9" with FULL.
		JoyAxisSpan output_span = FULL;
		if (output[0] == '+' || output[0] == '-') {
			CHECK_CONTINUE_MSG(output.length() < 2, vformat("Invalid output entry \"%s\" in mapping:\n%s", field, p_mapping));
			output_span = output[0] == '+' ? POSITIVE_HALF : NEGATIVE_HALF;
			output = output.substr(1);
		}
		JoyAxisSpan input_span = FULL;
		if (input[0] == '+') {
			input_span = POSITIVE_HALF;
			input = input.substr(1);
		} else if (input[0] == '-') {
			input_span = NEGATIVE_HALF;
			input = input.substr(1);
		}
		bool inverted = false;
		// A trailing "~" reverses the axis: "a3~" becomes axis 3 with inverted set.
		if (!input.is_empty() && input[input.length() - 1] == '~') {
			inverted = true;
			input = input.substr(0, input.length() - 1);
		}

		JoyBinding binding;
		const int button = find_name(output, button_names, int(sizeof(button_names) / sizeof(button_names[0])));
		// Searched only when no button has the name, so at most one of button and axis differs
		// from -1.
		const int axis = button == -1 ? find_name(output, axis_names, int(sizeof(axis_names) / sizeof(axis_names[0]))) : -1;
		if (button != -1) {
			// The output span is not stored for a button; a sign in front of a button name has no
			// effect.
			binding.output_kind = BINDING_BUTTON;
			binding.output_index = button;
		} else if (axis != -1) {
			binding.output_kind = BINDING_AXIS;
			binding.output_index = axis;
			binding.output_span = output_span;
		} else {
			// An unknown output name is skipped with a message in verbose mode only, so rows
			// naming controls that the tables lack stay usable without filling the log.
			if (verbose()) {
				print_line(vformat("Unrecognized output string \"%s\" in mapping:\n%s", output, p_mapping));
			}
			continue;
		}

		// Peeling can use up the whole input, as with "+~", and the switch below needs a first
		// character.
		if (input.is_empty()) {
			CHECK_CONTINUE_MSG(true, vformat("Unrecognized input string \"%s\" in mapping:\n%s", input, p_mapping));
		}
		switch (input[0]) {
			case 'b':
				binding.input_kind = BINDING_BUTTON;
				binding.input_index = int(input.substr(1).to_int());
				break;
			case 'a':
				binding.input_kind = BINDING_AXIS;
				binding.input_index = int(input.substr(1).to_int());
				// One field serves two kinds of input: the axis span here, the direction mask for
				// a hat below. Readers must check input_kind before using it.
				binding.input_span_or_hat_mask = input_span;
				binding.inverted = inverted;
				break;
			case 'h':
				// Only the form "h0.4" is accepted, with one digit for the hat and one for the
				// mask: hat 0, mask 4, which is down.
				CHECK_CONTINUE_MSG(input.length() != 4 || input[2] != '.', vformat("Invalid had input \"%s\" in mapping:\n%s", input, p_mapping));
				binding.input_kind = BINDING_HAT;
				binding.input_index = int(input.substr(1, 1).to_int());
				binding.input_span_or_hat_mask = int(input.substr(3).to_int());
				break;
			default:
				CHECK_CONTINUE_MSG(true, vformat("Unrecognized input string \"%s\" in mapping:\n%s", input, p_mapping));
		}
		mapping.bindings.push_back(binding);
	}
	mapping_database.push_back(mapping);
}

// Adds the row and, if asked, moves joypads already on record over to it. Without
// p_update_existing they keep the mapping they have.
void Input::add_joy_mapping(const String &p_mapping, bool p_update_existing) {
	parse_mapping(p_mapping);
	if (!p_update_existing) {
		return;
	}
	const String guid = p_mapping.get_slice(",", 0);
	for (KeyValue<int, Joypad> &entry : joy_names) {
		// The guid is the first field of the row, the same text that parse_mapping stores. A row
		// that it accepts is the last one in the database, hence size() - 1.
		if (String(entry.value.guid) == guid) {
			_assign_joypad_mapping(entry.value, mapping_database.size() - 1);
		}
	}
}

// Deletes every row with the guid. Joypads refer to rows by index, so each deletion shifts the
// rows behind it and the stored indices must be corrected, or a joypad would silently use another
// device's mapping.
void Input::remove_joy_mapping(const String &p_guid) {
	// Removed indices, highest first.
	Vector<int> removed;
	// Runs from the end so that a deletion does not move the rows still to be checked. This also
	// makes removed descend, which the correction below depends on.
	for (int i = mapping_database.size() - 1; i >= 0; i--) {
		if (mapping_database[i].guid == p_guid) {
			mapping_database.remove_at(i);
			removed.push_back(i);
		}
	}
	if (removed.is_empty()) {
		return;
	}
	const int count = removed.size();
	const int lowest = removed[count - 1];
	const int highest = removed[0];
	for (KeyValue<int, Joypad> &entry : joy_names) {
		const int index = entry.value.mapping_index;
		// Rows before the first deletion did not move. The value -1 for no mapping falls in here
		// too, since lowest is at least 0.
		if (index < lowest) {
			continue;
		}
		// Behind all deletions the index drops by their full count: with rows 2 and 5 removed, 7
		// becomes 5.
		if (index > highest) {
			_assign_joypad_mapping(entry.value, index - count);
			continue;
		}
		for (int j = 0; j < count; j++) {
			if (removed[j] == index) {
				// The joypad's own row is gone. With -1 its later reports are sent on without
				// mapping; the name is left as it was.
				entry.value.mapping_index = -1;
				break;
			}
			if (removed[j] < index) {
				// The first j removed rows lie above this index, so only count - j lie below it.
				// With rows 5 and 2 removed and index 3, j is 1 and the new index is 3 + 1 - 2 =
				// 2.
				_assign_joypad_mapping(entry.value, index + j - count);
				break;
			}
		}
	}
}

// Sets the row index and takes over the row's name when the index is valid. The
// "__XINPUT_DEVICE__" guid keeps the name reported by the driver, and an index of -1 leaves the
// name alone.
void Input::_assign_joypad_mapping(Joypad &r_joypad, int p_index) {
	if (p_index >= 0 && p_index < mapping_database.size() && String(r_joypad.guid) != "__XINPUT_DEVICE__") {
		r_joypad.name = mapping_database[p_index].name;
	}
	r_joypad.mapping_index = p_index;
}

// Handles both directions of a connection change. A connection builds a record and looks for a
// mapping; a disconnection removes what the device still holds, from actions, buttons and axes.
// Either way a new record replaces the old one and the signal goes out.
void Input::joy_connection_changed(int p_device, bool p_connected, const String &p_name, const String &p_guid, const Dictionary &p_info) {
	MutexLock lock(mutex);
	if (!p_connected) {
		for (KeyValue<StringName, ActionState> &entry : action_states) {
			// A vanished device can send no more releases, so its share in each action is dropped
			// here and the cached result is recomputed for the actions it took part in.
			if (entry.value.device_states.erase(p_device)) {
				_update_action_cache(entry.key, entry.value);
			}
		}
	}

	// Starting from a new record means that button, axis and hat states of an earlier device with
	// this id are not carried over.
	Joypad joypad;
	if (p_connected) {
		joypad.name = p_name;
		joypad.info = p_info;
		String guid = p_guid;
		// Without a guid one is made from the low byte of up to 16 characters of the name, two hex
		// digits each: "Pad" gives "506164". The padding keeps small values at two digits.
		if (guid.is_empty()) {
			const int length = MIN(p_name.length(), 16);
			for (int i = 0; i < length; i++) {
				guid += String::num_int64(int64_t(p_name[i] & 0xFF), 16).lpad(2, "0");
			}
		}
		joypad.guid = guid;
		joypad.connected = true;
		int mapping = -1;
		// The driver has already mapped its reports, so the index stays at -1 and they pass
		// through unchanged; a second mapping would scramble them.
		if (bool(joypad.info.get("mapping_handled", false))) {
			joypad.known = true;
		} else {
			for (int i = 0; i < mapping_database.size(); i++) {
				if (mapping_database[i].guid == guid) {
					mapping = i;
					joypad.known = true;
					break;
				}
			}
		}
		// The flag is used up here, so get_joy_info does not show it to callers.
		joypad.info.erase("mapping_handled");
		_assign_joypad_mapping(joypad, mapping);
	} else {
		for (int i = 0; i < JOY_BUTTON_SLOTS; i++) {
			// The key holds the button in the low 20 bits and the device above: button 3 of device
			// 1 is 1048579. joy_axis builds its keys the same way.
			pressed_joy_buttons.erase(i | (p_device << 20));
		}
		for (int i = 0; i < JOY_AXIS_SLOTS; i++) {
			store_joy_axis_value(p_device, JoyAxis(i), 0.0f);
		}
		_erase_joy_motion(p_device);
	}
	// The record is written on a disconnection too, so the id stays in joy_names.
	joy_names[p_device] = joypad;
	// Deferred, so the handlers run later and not while the mutex is held here.
	call_deferred("emit_signal", "joy_connection_changed", p_device, p_connected);
}

// Returns the lowest id that is unused or disconnected, so ids are reused. With MAX_JOYPADS
// devices connected the result is -1.
int Input::find_free_joy_id() {
	for (int i = 0; i < MAX_JOYPADS; i++) {
		const Joypad *joypad = joy_names.getptr(i);
		if (!joypad || !joypad->connected) {
			return i;
		}
	}
	return -1;
}

String Input::get_joy_name(int p_device) {
	MutexLock lock(mutex);
	// Indexing the map creates an empty record for an unknown id, which is why this getter is not
	// const.
	return joy_names[p_device].name;
}

String Input::get_joy_guid(int p_device) const {
	// An unknown id is reported as an error and gives an empty text, without adding a record.
	CHECK_FAIL_V(!joy_names.has(p_device), "");
	return joy_names.get(p_device).guid;
}

Dictionary Input::get_joy_info(int p_device) const {
	CHECK_FAIL_V(!joy_names.has(p_device), Dictionary());
	return joy_names.get(p_device).info;
}

Vector<int> Input::get_connected_joypads() {
	Vector<int> ids;
	for (const KeyValue<int, Joypad> &entry : joy_names) {
		if (entry.value.connected) {
			ids.push_back(entry.key);
		}
	}
	return ids;
}

TypedArray<int> Input::_get_connected_joypads_array() {
	TypedArray<int> ids;
	for (int id : get_connected_joypads()) {
		ids.push_back(id);
	}
	return ids;
}

// True once a mapping was found or the driver handles the mapping itself; an unknown id is simply
// false.
bool Input::is_joy_known(int p_device) {
	const Joypad *joypad = joy_names.getptr(p_device);
	return joypad && joypad->known;
}

bool Input::should_ignore_device(int p_vendor_id, int p_product_id) const {
	// Packs both ids into one key, vendor in the upper 16 bits: vendor 1 and product 2 give 65538.
	// The mask keeps a larger product number from spilling into the vendor part.
	const uint32_t key = (uint32_t(p_vendor_id) << 16) | (uint32_t(p_product_id) & 0xFFFF);
	return ignored_device_set.has(key);
}

void Input::set_ignore_joypad_on_unfocused_application(bool p_ignore) {
	ignore_joypad_on_unfocused_application = p_ignore;
	// Switching the option on while the application is already in the background must release at
	// once, because no further focus change would trigger it.
	if (p_ignore && !application_focused) {
		release_held_input();
	}
}

bool Input::is_ignoring_joypad_on_unfocused_application() const {
	return ignore_joypad_on_unfocused_application;
}

void Input::set_application_focused(bool p_focused) {
	// Only stores the state. release_held_input does nothing while this is true, so the flag has
	// to be cleared before that call.
	application_focused = p_focused;
}

bool Input::is_application_focused() const {
	return application_focused;
}

// The gate for button, axis and hat reports and for starting vibration or setting a light.
// stop_joy_vibration does not ask it, so a motor can still be stopped in the background.
bool Input::is_joypad_input_accepted() const {
	return !ignore_joypad_on_unfocused_application || application_focused;
}

// Lets go of what was held when the focus went away. Key states are always cleared. If joypads are
// ignored in the background, their states and all pressed actions go too; otherwise an action is
// released only if something other than a joypad holds it.
void Input::release_held_input() {
	if (application_focused) {
		return;
	}
	// Events still waiting must take effect before the clearing, or they would press keys again
	// afterwards.
	flush_buffered_events();
	{
		MutexLock lock(mutex);
		pressed_keys.clear();
		pressed_physical_keys.clear();
		pressed_key_labels.clear();
	}
	// Names are collected first and released after the loops, so action_release never runs while
	// action_states is being walked.
	Vector<StringName> to_release;
	if (ignore_joypad_on_unfocused_application) {
		{
			MutexLock lock(mutex);
			pressed_joy_buttons.clear();
			joy_axis_values.clear();
		}
		for (const KeyValue<StringName, ActionState> &entry : action_states) {
			if (entry.value.cached_pressed) {
				to_release.push_back(entry.key);
			}
		}
		for (int id : get_connected_joypads()) {
			stop_joy_vibration(id);
		}
	} else {
		InputMap *map = InputMap::get_singleton();
		for (const KeyValue<StringName, ActionState> &entry : action_states) {
			if (!entry.value.cached_pressed) {
				continue;
			}
			// An action no longer in the map counts as having no bound events.
			const List<Ref<InputEvent>> *events = map ? map->action_get_events(entry.key) : nullptr;
			// An action with 3 bound events has 4 slots to look at, and one without events has 1;
			// MAX_EVENT caps the count at the size of the arrays.
			const int slots = MIN((events ? events->size() : 0) + 1, int(MAX_EVENT));
			bool held_by_other_input = false;
			for (const KeyValue<int, ActionState::DeviceState> &device : entry.value.device_states) {
				for (int i = 0; i < slots && !held_by_other_input; i++) {
					const InputEventKind kind = device.value.event_kind[i];
					// Counts a slot only if it has some strength and comes from neither kind of
					// joypad event. Once this is true the loop condition stops further checks, so
					// the result cannot be reset.
					held_by_other_input = kind != KIND_JOY_MOTION && kind != KIND_JOY_BUTTON && device.value.strength[i] > 0.0f;
				}
			}
			if (held_by_other_input) {
				to_release.push_back(entry.key);
			}
		}
	}
	for (const StringName &action : to_release) {
		// Actions that have left the InputMap since they were pressed are passed over.
		if (InputMap::get_singleton() && InputMap::get_singleton()->has_action(action)) {
			action_release(action);
		}
	}
}

const Vector<Input::JoyDeviceMapping> &Input::get_mapping_database() const {
	return mapping_database;
}

const Input::Joypad *Input::get_joypad(int p_device) const {
	// Null for an unknown id. The pointer refers to the map's own record and should not be kept
	// across connection changes.
	return joy_names.getptr(p_device);
}

// ---- Raw joypad reports

void Input::_send_joy_button_event(int p_device, int p_button, bool p_pressed) {
	Ref<InputEventJoypadButton> event;
	event.instantiate();
	event->set_device(p_device);
	event->set_button_index(JoyButton(p_button));
	event->set_pressed(p_pressed);
	parse_input_event(event);
}

void Input::_send_joy_motion_event(int p_device, int p_axis, float p_value) {
	Ref<InputEventJoypadMotion> event;
	event.instantiate();
	event->set_device(p_device);
	event->set_axis(JoyAxis(p_axis));
	event->set_axis_value(p_value);
	parse_input_event(event);
}

// Turns a raw button report into an event: refused, dropped as a repeat, passed on unmapped, or
// translated by the joypad's mapping. A mapped button without a binding still has its state
// recorded but sends nothing.
void Input::joy_button(int p_device, JoyButton p_button, bool p_pressed) {
	MutexLock lock(mutex);
	if (!is_joypad_input_accepted()) {
		return;
	}
	Joypad &joypad = joy_names[p_device];
	CHECK_INDEX((int)p_button, (int)JoyButton::MAX);
	if (joypad.button_states[int(p_button)] == p_pressed) {
		return;
	}
	joypad.button_states[int(p_button)] = p_pressed;
	if (joypad.mapping_index == -1) {
		_send_joy_button_event(p_device, int(p_button), p_pressed);
		return;
	}
	const JoyMappedEvent event = _get_mapped_button_event(mapping_database[joypad.mapping_index], int(p_button));
	if (event.kind == BINDING_BUTTON) {
		_send_joy_button_event(p_device, event.index, p_pressed);
	} else if (event.kind == BINDING_AXIS) {
		// A button that stands for an axis pushes it to the mapped end while held and back to 0 on
		// release.
		_send_joy_motion_event(p_device, event.index, p_pressed ? event.value : 0.0f);
	}
}

// Turns a raw axis report into an event. The value is compared with the last raw one, so only
// changes go further, and a mapping may turn the axis into a button.
void Input::joy_axis(int p_device, JoyAxis p_axis, float p_value) {
	MutexLock lock(mutex);
	if (!is_joypad_input_accepted()) {
		return;
	}
	CHECK_INDEX((int)p_axis, (int)JoyAxis::MAX);
	Joypad &joypad = joy_names[p_device];
	if (joypad.axis_values[int(p_axis)] == p_value) {
		return;
	}
	joypad.axis_values[int(p_axis)] = p_value;
	if (joypad.mapping_index == -1) {
		_send_joy_motion_event(p_device, int(p_axis), p_value);
		return;
	}
	int output_span = FULL;
	const JoyMappedEvent event = _get_mapped_axis_event(mapping_database[joypad.mapping_index], int(p_axis), p_value, output_span);
	if (event.kind == BINDING_BUTTON) {
		// The axis counts as pressed strictly above 0.5: 0.5 is still up, 0.6 is down. An event is
		// sent only when this differs from the recorded state, not for every small movement.
		const bool pressed = double(event.value) > 0.5;
		if (pressed != pressed_joy_buttons.has(event.index | (p_device << 20))) {
			_send_joy_button_event(p_device, event.index, pressed);
		}
		// One axis can drive two d-pad directions, as in "dpleft:-a0,dpright:+a0". If it jumps
		// from -1 to 1, only the binding for dpright matches the new value, so nothing else would
		// release dpleft.
		int opposite = -1;
		switch (JoyButton(event.index)) {
			case JoyButton::DPAD_UP:
				opposite = int(JoyButton::DPAD_DOWN);
				break;
			case JoyButton::DPAD_DOWN:
				opposite = int(JoyButton::DPAD_UP);
				break;
			case JoyButton::DPAD_LEFT:
				opposite = int(JoyButton::DPAD_RIGHT);
				break;
			case JoyButton::DPAD_RIGHT:
				opposite = int(JoyButton::DPAD_LEFT);
				break;
			default:
				break;
		}
		if (opposite != -1 && pressed_joy_buttons.has(opposite | (p_device << 20))) {
			_send_joy_button_event(p_device, opposite, false);
		}
	} else if (event.kind == BINDING_AXIS) {
		float value = event.value;
		// Triggers run from 0 to 1, while a full axis runs from -1 to 1: -1 becomes 0, 0 becomes
		// 0.5 and 1 stays 1. A half output span is already in its final range and is not rescaled.
		if (output_span == FULL && (event.index == int(JoyAxis::TRIGGER_LEFT) || event.index == int(JoyAxis::TRIGGER_RIGHT))) {
			value = value / 2.0f + 0.5f;
		}
		_send_joy_motion_event(p_device, event.index, value);
	}
}

// Splits a hat report into its four directions and sends an event for each one that changed.
// Directions that the mapping does not name keep their d-pad default.
void Input::joy_hat(int p_device, int p_hat_mask) {
	MutexLock lock(mutex);
	if (!is_joypad_input_accepted()) {
		return;
	}
	Joypad &joypad = joy_names[p_device];
	JoyMappedEvent events[HAT_MAX];
	// The order up, right, down, left must agree with the bits below and with the HAT_ indices
	// that _get_mapped_hat_events writes to.
	const int defaults[HAT_MAX] = { int(JoyButton::DPAD_UP), int(JoyButton::DPAD_RIGHT), int(JoyButton::DPAD_DOWN), int(JoyButton::DPAD_LEFT) };
	for (int i = 0; i < HAT_MAX; i++) {
		events[i].kind = BINDING_BUTTON;
		events[i].index = defaults[i];
		events[i].value = 0.0f;
	}
	if (joypad.mapping_index != -1) {
		_get_mapped_hat_events(mapping_database[joypad.mapping_index], 0, events);
	}
	const int bits[HAT_MAX] = { 1, 2, 4, 8 };
	const int old_mask = joypad.hat_state;
	for (int i = 0; i < HAT_MAX; i++) {
		// The exclusive or leaves only changed bits: from 1 (up) to 3 (up and right) leaves 2, so
		// only right sends an event.
		if (((p_hat_mask ^ old_mask) & bits[i]) == 0) {
			continue;
		}
		const bool set = (p_hat_mask & bits[i]) != 0;
		if (events[i].kind == BINDING_BUTTON) {
			_send_joy_button_event(p_device, events[i].index, set);
		} else if (events[i].kind == BINDING_AXIS) {
			_send_joy_motion_event(p_device, events[i].index, set ? events[i].value : 0.0f);
		}
	}
	// The record may have moved while events were handled; look it up again.
	joy_names[p_device].hat_state = p_hat_mask;
}

// Uses the first binding for the button in row order. Without one the default event is returned,
// and joy_button acts only on the button and axis kinds.
Input::JoyMappedEvent Input::_get_mapped_button_event(const JoyDeviceMapping &p_mapping, int p_button) {
	JoyMappedEvent event;
	for (const JoyBinding &binding : p_mapping.bindings) {
		if (binding.input_kind != BINDING_BUTTON || binding.input_index != p_button) {
			continue;
		}
		if (binding.output_kind == BINDING_BUTTON) {
			event.kind = BINDING_BUTTON;
			event.index = binding.output_index;
			return event;
		}
		if (binding.output_kind == BINDING_AXIS) {
			event.kind = BINDING_AXIS;
			event.index = binding.output_index;
			// A button pushes to 1 unless the output is marked negative: "-rightx:b4" gives -1,
			// while "+rightx:b9" and an output without a sign give 1.
			event.value = binding.output_span == NEGATIVE_HALF ? -1.0f : 1.0f;
			return event;
		}
		JOY_MAPPING_ERROR_ONCE("Joypad button mapping error.");
	}
	return event;
}

// Finds the first binding whose input span contains the value and converts the value to the
// output's range. r_output_span is written only for an axis result, so the caller must set it
// beforehand.
Input::JoyMappedEvent Input::_get_mapped_axis_event(const JoyDeviceMapping &p_mapping, int p_axis, float p_value, int &r_output_span) {
	JoyMappedEvent event;
	for (const JoyBinding &binding : p_mapping.bindings) {
		if (binding.input_kind != BINDING_AXIS || binding.input_index != p_axis) {
			continue;
		}
		// Inverted before the span test, so the halves refer to the reversed direction.
		const float value = binding.inverted ? -p_value : p_value;
		const int span = binding.input_span_or_hat_mask;
		// Exactly 0 belongs to the positive half, so with two half bindings a value matches just
		// one of them.
		if (!(span == FULL || (span == POSITIVE_HALF && value >= 0.0f) || (span == NEGATIVE_HALF && value < 0.0f))) {
			continue;
		}
		// An intermediate form from 0 to 1 across the input span. In the negative half -0.25
		// becomes 0.75, on a full axis 0 becomes 0.5, and a positive half is already in that form.
		float shifted;
		if (span == NEGATIVE_HALF) {
			shifted = value + 1.0f;
		} else if (span == FULL) {
			shifted = (value + 1.0f) / 2.0f;
		} else {
			shifted = value;
		}
		if (binding.output_kind == BINDING_BUTTON) {
			event.kind = BINDING_BUTTON;
			event.index = binding.output_index;
			if (span == NEGATIVE_HALF) {
				// Undoes the shift and gives the size of the push: -0.25 was shifted to 0.75 and
				// ends as 0.25, so a full push to the negative end yields 1.
				event.value = 1.0f - shifted;
			} else if (span == POSITIVE_HALF) {
				event.value = shifted;
			} else {
				// Returns to the original value, so a full axis presses its button only on the
				// positive side.
				event.value = shifted * 2.0f - 1.0f;
			}
			return event;
		}
		if (binding.output_kind == BINDING_AXIS) {
			event.kind = BINDING_AXIS;
			event.index = binding.output_index;
			event.value = value;
			r_output_span = binding.output_span;
			// Equal spans pass the value through. Otherwise it is stretched or squeezed: a full
			// axis at 0 gives 0.5 on a positive half and -0.5 on a negative one, and a positive
			// half at 0.25 gives -0.5 on a full axis.
			if (binding.output_span != span) {
				if (binding.output_span == POSITIVE_HALF) {
					event.value = shifted;
				} else if (binding.output_span == NEGATIVE_HALF) {
					event.value = shifted - 1.0f;
				} else {
					event.value = shifted * 2.0f - 1.0f;
				}
			}
			return event;
		}
		JOY_MAPPING_ERROR_ONCE("Joypad axis mapping error.");
	}
	return event;
}

// Overwrites the entries of r_events for which the row has a binding, so the caller must fill in
// the defaults first. The search does not stop at a match; of two bindings for one direction the
// later one wins.
void Input::_get_mapped_hat_events(const JoyDeviceMapping &p_mapping, int p_hat, JoyMappedEvent r_events[HAT_MAX]) {
	for (const JoyBinding &binding : p_mapping.bindings) {
		if (binding.input_kind != BINDING_HAT || binding.input_index != p_hat) {
			continue;
		}
		int direction;
		switch (binding.input_span_or_hat_mask) {
			case 1:
				direction = HAT_UP;
				break;
			case 2:
				direction = HAT_RIGHT;
				break;
			case 4:
				direction = HAT_DOWN;
				break;
			case 8:
				direction = HAT_LEFT;
				break;
			// Only single directions can be bound. A combined mask such as 3 is reported once and
			// skipped.
			default:
				JOY_MAPPING_ERROR_ONCE("Joypad button mapping error.");
				continue;
		}
		r_events[direction].kind = binding.output_kind;
		if (binding.output_kind == BINDING_BUTTON) {
			r_events[direction].index = binding.output_index;
		} else if (binding.output_kind == BINDING_AXIS) {
			r_events[direction].index = binding.output_index;
			r_events[direction].value = binding.output_span == NEGATIVE_HALF ? -1.0f : 1.0f;
		} else {
			JOY_MAPPING_ERROR_ONCE("Joypad button mapping error.");
		}
	}
}

// ---- Vibration and light

namespace {

uint64_t joy_ticks_usec() {
	const OS *os = OS::get_singleton();
	// Without an OS object the time is 0, so vibration requests can still be stored.
	return os ? os->get_ticks_usec() : 0;
}

// Applies the sRGB curve to one channel: a straight line near black and a power curve above it. An
// input of 0.5 gives about 0.214.
float srgb_to_linear(float p_channel) {
	if (p_channel < 0.04045f) {
		return p_channel * (1.0f / 12.92f);
	}
	return std::pow(float((double(p_channel) + 0.055) * (1.0 / 1.055)), 2.4f);
}

} // namespace

// Records a vibration request together with its start time; nothing is sent to a device here. A
// magnitude outside 0 to 1 drops the whole request and leaves the previous one in force.
void Input::start_joy_vibration(int p_device, float p_weak_magnitude, float p_strong_magnitude, float p_duration) {
	MutexLock lock(mutex);
	if (!is_joypad_input_accepted()) {
		return;
	}
	if (p_weak_magnitude < 0.0f || p_weak_magnitude > 1.0f || p_strong_magnitude < 0.0f || p_strong_magnitude > 1.0f) {
		return;
	}
	VibrationInfo &info = joy_vibrations[p_device];
	info.weak_magnitude = p_weak_magnitude;
	info.strong_magnitude = p_strong_magnitude;
	info.duration = p_duration;
	info.request_time = joy_ticks_usec();
}

// Stores a request with zero strength instead of deleting the entry, so the stop carries a request
// time of its own.
void Input::stop_joy_vibration(int p_device) {
	MutexLock lock(mutex);
	VibrationInfo &info = joy_vibrations[p_device];
	info.weak_magnitude = 0.0f;
	info.strong_magnitude = 0.0f;
	info.duration = 0.0f;
	info.request_time = joy_ticks_usec();
}

Vector2 Input::get_joy_vibration_strength(int p_device) const {
	const VibrationInfo *info = joy_vibrations.getptr(p_device);
	// Weak magnitude in x, strong in y; a device without a request gives zero for both.
	return info ? Vector2(info->weak_magnitude, info->strong_magnitude) : Vector2();
}

float Input::get_joy_vibration_duration(int p_device) const {
	const VibrationInfo *info = joy_vibrations.getptr(p_device);
	return info ? info->duration : 0.0f;
}

uint64_t Input::get_joy_vibration_request_time(int p_device) const {
	const VibrationInfo *info = joy_vibrations.getptr(p_device);
	return info ? info->request_time : 0;
}

// Computes the seconds left from the stored request and the clock. The result is 0 for an unknown
// joypad, one without vibration, or one that never had a request.
float Input::get_joy_vibration_remaining_duration(int p_device) const {
	MutexLock lock(mutex);
	const Joypad *joypad = joy_names.getptr(p_device);
	const VibrationInfo *info = joy_vibrations.getptr(p_device);
	if (!joypad || !joypad->has_vibration || !info) {
		return 0.0f;
	}
	// Zero strength must be tested before the duration: stop_joy_vibration stores a duration of 0,
	// which would otherwise count as the longest rumble below.
	if ((info->weak_magnitude == 0.0f && info->strong_magnitude == 0.0f) || info->duration < 0.0f) {
		return 0.0f;
	}
	// The longest rumble a device plays is 65535 ms; 0 asks for that.
	constexpr float MAX_DURATION = 65535.0f / 1000.0f;
	const float duration = (info->duration > MAX_DURATION || info->duration == 0.0f) ? MAX_DURATION : info->duration;
	// The clock counts microseconds. For a duration of 2 s requested 500000 ticks ago, 0.5 s have
	// passed and 1.5 s remain.
	const double elapsed = double(joy_ticks_usec() - info->request_time) / 1000000.0;
	// Once the time is up the difference turns negative and is held at 0, which is_joy_vibrating
	// reads as finished.
	return float(std::max(double(duration) - elapsed, 0.0));
}

bool Input::is_joy_vibrating(int p_device) const {
	return get_joy_vibration_remaining_duration(p_device) > 0.0f;
}

bool Input::has_joy_vibration(int p_device) const {
	MutexLock lock(mutex);
	const Joypad *joypad = joy_names.getptr(p_device);
	return joypad && joypad->has_vibration;
}

bool Input::has_joy_light(int p_device) const {
	const Joypad *joypad = joy_names.getptr(p_device);
	return joypad && joypad->has_light;
}

// Passes a colour straight to the device's features object. Without a record, a light or that
// object the call has no effect, and the colour is not remembered.
void Input::set_joy_light(int p_device, const Color &p_color) {
	MutexLock lock(mutex);
	if (!is_joypad_input_accepted()) {
		return;
	}
	Joypad *joypad = joy_names.getptr(p_device);
	if (!joypad || !joypad->has_light || !joypad->features) {
		return;
	}
	// The colour channels are converted to linear values; alpha is not a colour channel and passes
	// unchanged.
	joypad->features->set_joy_light(Color(srgb_to_linear(p_color.r), srgb_to_linear(p_color.g), srgb_to_linear(p_color.b), p_color.a));
}

