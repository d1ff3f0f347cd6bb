// Shortcut: storing, matching and showing its events.
#include "core/input/shortcut.h"

#include "core/object/class_db.h"

// Matching runs on an array that set_events checks once and then stores. The query methods walk
// that array on each call and convert every element to Ref<InputEvent>, so an element that is null
// or no input event is skipped instead of failing. create_for_action builds a shortcut holding one
// action event and passes it through the same check.
void Shortcut::set_events(const Array &p_events) {
	for (int i = 0; i < p_events.size(); i++) {
		const Ref<InputEventShortcut> ies = p_events[i];
		// The whole array is checked before it is stored, so a refused array leaves the old events
		// in place and emits no change.
		CHECK_FAIL_MSG(ies.is_valid(), "Cannot set a shortcut event to an instance of InputEventShortcut.");
	}
	events = p_events;
	emit_changed();
}

Array Shortcut::get_events() const {
	return events;
}

bool Shortcut::has_valid_event() const {
	for (int i = 0; i < events.size(); i++) {
		const Ref<InputEvent> event = events[i];
		if (event.is_valid()) {
			return true;
		}
	}
	return false;
}

bool Shortcut::matches_event(const Ref<InputEvent> &p_event) const {
	const Ref<InputEventShortcut> shortcut_event = p_event;
	// A shortcut event that carries this very object matches by identity, even when events is
	// empty.
	if (shortcut_event.is_valid() && shortcut_event->get_shortcut().ptr() == this) {
		return true;
	}
	// A null event also fails the cast above and ends here, so is_match is not called with null.
	if (p_event.is_null()) {
		return false;
	}
	for (int i = 0; i < events.size(); i++) {
		const Ref<InputEvent> event = events[i];
		if (event.is_valid() && event->is_match(p_event, true)) {
			return true;
		}
	}
	return false;
}

String Shortcut::get_as_text() const {
	for (int i = 0; i < events.size(); i++) {
		const Ref<InputEvent> event = events[i];
		if (event.is_valid()) {
			return event->as_text();
		}
	}
	return "None";
}

Ref<Shortcut> Shortcut::create_for_action(const StringName &p_action) {
	Ref<InputEventAction> event;
	event.instantiate();
	event->set_action(p_action);
	Array events;
	events.push_back(event);
	Ref<Shortcut> shortcut;
	shortcut.instantiate();
	shortcut->set_events(events);
	return shortcut;
}

void Shortcut::_bind_methods() {
	ClassDB::bind_method("set_events", &Shortcut::set_events);
	ClassDB::bind_method("get_events", &Shortcut::get_events);
	ClassDB::bind_method("has_valid_event", &Shortcut::has_valid_event);
	ClassDB::bind_method("matches_event", &Shortcut::matches_event);
	ClassDB::bind_method("get_as_text", &Shortcut::get_as_text);
	ClassDB::add_property(get_class_static(),
			PropertyInfo(Variant::ARRAY, "events", PROPERTY_HINT_ARRAY_TYPE, vformat("%s/%s:%s", int(Variant::OBJECT), int(PROPERTY_HINT_RESOURCE_TYPE), "InputEvent")),
			"set_events", "get_events");
}
