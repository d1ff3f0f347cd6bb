// InputMap: actions, their bound events, matching an incoming event against an action, the
// missing-action message with its suggestion, and loading actions from the project settings.
#include "core/input/input_map.h"

#include "core/config/project_settings.h"
#include "core/input/input.h"
#include "core/object/class_db.h"
#include "core/input/input_text.h"
#include "core/variant/dictionary.h"

// Keeps a table from action name to a deadzone and an ordered list of bound input events, and
// decides whether an incoming event triggers an action. Settings or callers first create an action
// with add_action and then attach events to it, since the binding methods reject unknown names.
// Matching goes through event_get_action_status, which answers action events directly and hands
// other events to _find_event. Adding, testing and erasing bindings use that same search in exact
// mode, so they agree on which event counts as already bound. Removing bindings also releases the
// action in Input if it is held.
InputMap *InputMap::singleton = nullptr;
// Shared by all instances and only ever incremented, so an id is not reused after erase_action or
// a reload; the first action gets 1.
int InputMap::next_action_id = 1;

namespace {

void report_required_null() {
	err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_event\" is null.");
}

} // namespace

InputMap *InputMap::get_singleton() {
	return singleton;
}

InputMap::InputMap() {
	// The condition names the failure case. A second instance leaves the pointer on the first one.
	CHECK_FAIL_MSG(singleton, "Singleton in InputMap already exists.");
	singleton = this;
}

InputMap::~InputMap() {
	// The comparison keeps a rejected second instance from clearing the pointer to the registered
	// one when it is destroyed.
	if (singleton == this) {
		singleton = nullptr;
	}
}

// Scores each known name against the requested one and adds the best as a suggestion if it is
// close enough. With an empty map the score stays 0 and only the first sentence is returned.
String InputMap::describe_missing_action(const StringName &p_action) const {
	const String requested = p_action;
	float best = 0.0f;
	StringName candidate;
	for (const KeyValue<StringName, Action> &entry : input_map) {
		const float similarity = String(entry.key).similarity(requested);
		// Strictly greater, so on a tie the name met first in the map wins, and a name scoring 0
		// never becomes the candidate.
		if (similarity > best) {
			best = similarity;
			candidate = entry.key;
		}
	}
	String message = vformat("The InputMap action \"%s\" doesn't exist.", requested);
	// The comparison is made in double: a float score of 0.4 widens to about 0.400000006 and
	// passes, while 0.39 gives no suggestion.
	if (double(best) >= 0.4) {
		message += vformat(" Did you mean \"%s\"?", String(candidate));
	}
	return message;
}

bool InputMap::has_action(const StringName &p_action) const {
	return input_map.has(p_action);
}

TypedArray<StringName> InputMap::get_actions() {
	TypedArray<StringName> actions;
	for (const KeyValue<StringName, Action> &entry : input_map) {
		actions.push_back(entry.key);
	}
	return actions;
}

void InputMap::add_action(const StringName &p_action, float p_deadzone) {
	// A duplicate name keeps its existing id, deadzone and events.
	CHECK_FAIL_MSG(input_map.has(p_action), vformat("InputMap already has action \"%s\".", String(p_action)));
	Action action;
	action.id = next_action_id++;
	action.deadzone = p_deadzone;
	input_map.insert(p_action, action);
}

void InputMap::_add_action_compat(const StringName &p_action, float p_deadzone) {
	add_action(p_action, p_deadzone);
}

void InputMap::erase_action(const StringName &p_action) {
	CHECK_FAIL_MSG(!input_map.has(p_action), describe_missing_action(p_action));
	input_map.erase(p_action);
}

float InputMap::action_get_deadzone(const StringName &p_action) {
	// The 0 returned for an unknown action looks the same as a real deadzone of 0, so call
	// has_action first if the difference matters.
	CHECK_FAIL_V_MSG(!input_map.has(p_action), 0.0f, describe_missing_action(p_action));
	return input_map[p_action].deadzone;
}

void InputMap::action_set_deadzone(const StringName &p_action, float p_deadzone) {
	CHECK_FAIL_MSG(!input_map.has(p_action), describe_missing_action(p_action));
	input_map[p_action].deadzone = p_deadzone;
}

// Returns the address of the first matching list entry, not of a copy, which lets
// action_erase_event identify that entry later. List order therefore decides which binding is
// reported. If the third of three events matches, r_event_index receives 2; without a match it is
// left unwritten.
const Ref<InputEvent> *InputMap::_find_event(const Action &p_action, const Ref<InputEvent> &p_event, bool p_exact_match, bool *r_pressed, float *r_strength, float *r_raw_strength, int *r_event_index) const {
	CHECK_FAIL_V(p_event.is_null(), nullptr);
	int index = 0;
	for (const Ref<InputEvent> &bound : p_action.events) {
		const int device = bound->get_device();
		// The device test comes first, so match_for_action, which receives the output pointers, is
		// not called for a binding on another device.
		if ((device == InputEvent::DEVICE_ID_EMULATION || device == p_event->get_device()) &&
				bound->match_for_action(p_event, p_exact_match, p_action.deadzone, r_pressed, r_strength, r_raw_strength)) {
			if (r_event_index) {
				*r_event_index = index;
			}
			return &bound;
		}
		index++;
	}
	return nullptr;
}

void InputMap::action_add_event(const StringName &p_action, const Ref<InputEvent> &rp_event) {
	if (rp_event.is_null()) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_event\" is null.", "It's not a reference to a valid InputEvent object.");
		return;
	}
	CHECK_FAIL_MSG(!input_map.has(p_action), describe_missing_action(p_action));
	Action &action = input_map[p_action];
	// An event that already matches exactly is dropped silently, without an error.
	if (_find_event(action, rp_event, true, nullptr, nullptr, nullptr, nullptr)) {
		return;
	}
	// Key and mouse events on device 0 move to their own device ids; other kinds keep 0. The Ref
	// is shared, so the caller's event object changes too.
	if (rp_event->get_device() == 0) {
		switch (rp_event->get_event_kind()) {
			case KIND_KEY:
				rp_event->set_device(InputEvent::DEVICE_ID_KEYBOARD);
				break;
			case KIND_MOUSE_BUTTON:
			case KIND_MOUSE_MOTION:
				rp_event->set_device(InputEvent::DEVICE_ID_MOUSE);
				break;
			default:
				break;
		}
	}
	action.events.push_back(rp_event);
}

// Without its binding, a held action might get no matching release event and stay pressed, so the
// release is forced here. Does nothing when there is no Input singleton.
void InputMap::_release_if_pressed(const StringName &p_action) {
	Input *input = Input::get_singleton();
	if (input && input->is_action_pressed(p_action, false)) {
		input->action_release(p_action);
	}
}

bool InputMap::action_has_event(const StringName &p_action, const Ref<InputEvent> &rp_event) {
	if (rp_event.is_null()) {
		report_required_null();
		return false;
	}
	CHECK_FAIL_V_MSG(!input_map.has(p_action), false, describe_missing_action(p_action));
	return _find_event(input_map[p_action], rp_event, true, nullptr, nullptr, nullptr, nullptr) != nullptr;
}

void InputMap::action_erase_event(const StringName &p_action, const Ref<InputEvent> &rp_event) {
	if (rp_event.is_null()) {
		report_required_null();
		return;
	}
	CHECK_FAIL_MSG(!input_map.has(p_action), describe_missing_action(p_action));
	Action &action = input_map[p_action];
	const Ref<InputEvent> *found = _find_event(action, rp_event, true, nullptr, nullptr, nullptr, nullptr);
	if (!found) {
		return;
	}
	// The list erases by element, so this walk turns the found address back into its element.
	// Comparing addresses removes exactly the entry that matched.
	for (List<Ref<InputEvent>>::Element *element = action.events.front(); element; element = element->next()) {
		if (&element->get() == found) {
			action.events.erase(element);
			// The erased element must not be advanced, and found no longer points to a live entry
			// from here on.
			break;
		}
	}
	// Runs even when other events remain bound, so erasing one binding releases an action held
	// through another.
	_release_if_pressed(p_action);
}

void InputMap::action_erase_events(const StringName &p_action) {
	CHECK_FAIL_MSG(!input_map.has(p_action), describe_missing_action(p_action));
	_release_if_pressed(p_action);
	input_map[p_action].events.clear();
}

// Returns a pointer into the live map, or null for an unknown action without reporting an error.
// Do not keep it across erase_action or load_from_project_settings, which destroy the list.
const List<Ref<InputEvent>> *InputMap::action_get_events(const StringName &p_action) {
	Action *action = input_map.getptr(p_action);
	return action ? &action->events : nullptr;
}

// Script-facing form of action_get_events. An unknown action and one without events both give an
// empty array. The elements refer to the bound event objects themselves.
TypedArray<InputEvent> InputMap::_action_get_events(const StringName &p_action) {
	TypedArray<InputEvent> events;
	if (const List<Ref<InputEvent>> *list = action_get_events(p_action)) {
		for (const Ref<InputEvent> &event : *list) {
			events.push_back(event);
		}
	}
	return events;
}

bool InputMap::event_is_action(const Ref<InputEvent> &rp_event, const StringName &p_action, bool p_exact_match) const {
	if (rp_event.is_null()) {
		report_required_null();
		return false;
	}
	return event_get_action_status(rp_event, p_action, p_exact_match);
}

int InputMap::event_get_match_index(const Ref<InputEvent> &p_event, const StringName &p_action, bool p_exact_match) const {
	int index = -1;
	// The index counts only on a match, because an action event fills it even when its name
	// differs. A null event ends up as -1.
	return event_get_action_status(p_event, p_action, p_exact_match, nullptr, nullptr, nullptr, &index) ? index : -1;
}

bool InputMap::event_get_action_status(const Ref<InputEvent> &p_event, const StringName &p_action, bool p_exact_match, bool *r_pressed, float *r_strength, float *r_raw_strength, int *r_event_index) const {
	const Action *E = input_map.getptr(p_action);
	CHECK_FAIL_V_MSG(!E, false, describe_missing_action(p_action));

	const Ref<InputEventAction> action_event = p_event;
	// An action event already carries its state, so bindings, deadzone and p_exact_match play no
	// part. The outputs are written before the name is compared, so callers must check the return
	// value before using them.
	if (action_event.is_valid()) {
		const bool pressed = action_event->is_pressed();
		// A released action reports strength 0 whatever the event stores, and the raw strength
		// gets the same value.
		const float strength = pressed ? action_event->get_strength() : 0.0f;
		if (r_pressed) {
			*r_pressed = pressed;
		}
		if (r_strength) {
			*r_strength = strength;
		}
		if (r_raw_strength) {
			*r_raw_strength = strength;
		}
		// A negative index on the event is replaced by the number of bindings, one past the last
		// valid position: with 3 bound events the result is 3.
		if (r_event_index) {
			const int index = action_event->get_event_index();
			*r_event_index = index >= 0 ? index : int(E->events.size());
		}
		return action_event->get_action() == p_action;
	}
	return _find_event(*E, p_event, p_exact_match, r_pressed, r_strength, r_raw_strength, r_event_index) != nullptr;
}

const HashMap<StringName, InputMap::Action> &InputMap::get_action_table() const {
	return input_map;
}

// Joins the texts of the bound keys, so keys reading A and B give "A or B" before translation.
// Other event kinds are skipped, and an action bound only to those gets the fallback text.
String InputMap::get_action_description(const StringName &p_action) const {
	CHECK_FAIL_V_MSG(!input_map.has(p_action), String(), describe_missing_action(p_action));
	String text;
	for (const Ref<InputEvent> &event : input_map.get(p_action).events) {
		const Ref<InputEventKey> key = event;
		if (key.is_null()) {
			continue;
		}
		if (!text.is_empty()) {
			text += input_translate(" or ");
		}
		text += key->as_text();
	}
	if (text.is_empty()) {
		return input_translate("Action has no bound inputs");
	}
	return text;
}

void InputMap::load_from_project_settings() {
	// Clearing comes first because add_action refuses existing names. Actions added at run time
	// are lost too, and reloaded ones get new ids.
	input_map.clear();
	ProjectSettings *settings = ProjectSettings::get_singleton();
	if (settings) {
		List<PropertyInfo> properties;
		settings->get_property_list(&properties);
		for (const PropertyInfo &property : properties) {
			const String name = property.name;
			if (!name.begins_with("input/")) {
				continue;
			}
			// For "input/jump" the slash is at 5, so the name starts at 6 and is "jump".
			const String action_name = name.substr(name.find_char('/') + 1);
			// A feature variant of an existing setting is read through its base's override lookup.
			const int dot = name.rfind(".");
			// With "input/jump" present, "input/jump.web" is skipped. A dotted name without such a
			// base, like "input/move.left", loads as the action "move.left".
			if (dot != -1 && settings->has_setting(name.substr(0, dot))) {
				continue;
			}
			const Variant value = settings->get_setting_with_override(property.name);
			// A value of another type becomes an empty dictionary, which the next check then
			// skips.
			const Dictionary action = value.get_type() == Variant::DICTIONARY ? Dictionary(value) : Dictionary();
			if (!action.has("events")) {
				continue;
			}
			const float deadzone = action.has("deadzone") ? float(action["deadzone"]) : DEFAULT_DEADZONE;
			// The action must exist before its events are added, since action_add_event rejects
			// unknown names.
			add_action(action_name, deadzone);
			const Array events = action["events"];
			for (int i = 0; i < events.size(); i++) {
				const Ref<InputEvent> event = events[i];
				// Array entries that are not input events convert to a null Ref and are passed
				// over.
				if (event.is_valid()) {
					action_add_event(action_name, event);
				}
			}
		}
	}
	// Emitted even when there are no project settings, in which case listeners find an empty map.
	emit_signal("project_settings_loaded");
}

void InputMap::_bind_methods() {
	ClassDB::bind_method("has_action", &InputMap::has_action);
	ClassDB::bind_method("get_actions", &InputMap::get_actions);
	ClassDB::bind_method("add_action", &InputMap::add_action, DEFAULT_DEADZONE);
	ClassDB::bind_method("erase_action", &InputMap::erase_action);
	ClassDB::bind_method("get_action_description", &InputMap::get_action_description);
	ClassDB::bind_method("action_set_deadzone", &InputMap::action_set_deadzone);
	ClassDB::bind_method("action_get_deadzone", &InputMap::action_get_deadzone);
	ClassDB::bind_method("action_add_event", &InputMap::action_add_event);
	ClassDB::bind_method("action_has_event", &InputMap::action_has_event);
	ClassDB::bind_method("action_erase_event", &InputMap::action_erase_event);
	ClassDB::bind_method("action_erase_events", &InputMap::action_erase_events);
	ClassDB::bind_method("action_get_events", &InputMap::_action_get_events);
	ClassDB::bind_method("event_is_action", &InputMap::event_is_action, false);
	ClassDB::bind_method("load_from_project_settings", &InputMap::load_from_project_settings);
	// Both add_action bindings end in the same code but differ in the default: omitting the
	// deadzone gives DEFAULT_TOGGLE_DEADZONE here and DEFAULT_DEADZONE in the regular one.
	ClassDB::bind_compatibility_method("add_action", &InputMap::_add_action_compat, DEFAULT_TOGGLE_DEADZONE);

	ClassDB::add_signal(get_class_static(), MethodInfo("project_settings_loaded"));
}
