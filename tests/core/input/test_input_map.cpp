// InputMap: action ids and order, duplicate bindings and the device rewrite, the status of key
// and action events, the missing-action message with its suggestion, descriptions, the refusals,
// loading from the project settings, and the action queries of InputEvent.
#include "core/input/input_map.h"

#include "core/input/keyboard.h"
#include "core/input/input_event_midi.h"
#include "core/object/callable_method_pointer.h"
#include "tests/core/config/project_settings_test_support.h"
#include "tests/error_capture.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests InputMap's table of named actions and how input events are matched against it. The fixture
// creates one InputMap on top of the project settings fixture. Tests bind events, mostly made by
// key(), and then query the map directly or through the InputEvent methods that consult it.
// Refused calls are checked by comparing the captured error texts, and a small listener counts the
// signal sent after loading from the settings.
class SignalCounter : public Object {
	ZCLASS(SignalCounter, Object);

public:
	int count = 0;
	void on_signal() { count++; }
};

// Sets only the keycode and the pressed state, so two calls with the same code give separate but
// equal events. Tests use this to show that lookups compare contents, not object identity.
Ref<InputEventKey> key(Key p_code, bool p_pressed = false) {
	Ref<InputEventKey> event;
	event.instantiate();
	event->set_keycode(p_code);
	event->set_pressed(p_pressed);
	return event;
}

class InputMapTest : public ProjectSettingsFixture {
protected:
	InputMap *map = nullptr;

	void SetUp() override {
		ProjectSettingsFixture::SetUp();
		map = memnew(InputMap);
	}
	void TearDown() override {
		memdelete(map);
		ProjectSettingsFixture::TearDown();
	}
};

} // namespace

TEST_F(InputMapTest, IdsGrowAndErasedActionsMoveToTheEnd) {
	EXPECT_EQ(InputMap::get_singleton(), map);
	map->add_action("first");
	map->add_action("second", 0.7f);
	const int first_id = map->get_action_table().get("first").id;
	EXPECT_EQ(map->get_action_table().get("second").id, first_id + 1);
	EXPECT_FLOAT_EQ(map->action_get_deadzone("first"), 0.2f);
	EXPECT_FLOAT_EQ(map->action_get_deadzone("second"), 0.7f);

	map->erase_action("first");
	map->add_action("first");
	// Ids are not reused: the two actions took first_id and first_id + 1, so adding "first" again
	// gives first_id + 2. It also loses its old place in the order.
	EXPECT_EQ(map->get_action_table().get("first").id, first_id + 2);
	const TypedArray<StringName> actions = map->get_actions();
	ASSERT_EQ(actions.size(), 2);
	EXPECT_EQ(StringName(actions[0]), StringName("second"));
	EXPECT_EQ(StringName(actions[1]), StringName("first"));
}

TEST_F(InputMapTest, SecondInstanceIsRefused) {
	ErrorCapture errors;
	// The constructor reports the conflict but still yields an object, which has to be deleted.
	// Neither creating nor deleting it may disturb the registered singleton.
	InputMap *other = memnew(InputMap);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"singleton\" is true.");
	EXPECT_EQ(errors.errors[0].message, "Singleton in InputMap already exists.");
	EXPECT_EQ(InputMap::get_singleton(), map);
	memdelete(other);
	EXPECT_EQ(InputMap::get_singleton(), map);
}

TEST_F(InputMapTest, AddingAnExistingActionKeepsIt) {
	map->add_action("jump", 0.3f);
	map->action_add_event("jump", key(Key::SPACE));
	ErrorCapture errors;
	// The second call is refused as a whole: neither the new deadzone of 0.9 nor an empty event
	// list replaces what is there.
	map->add_action("jump", 0.9f);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"input_map.has(p_action)\" is true.");
	EXPECT_EQ(errors.errors[0].message, "InputMap already has action \"jump\".");
	EXPECT_FLOAT_EQ(map->action_get_deadzone("jump"), 0.3f);
	EXPECT_EQ(map->action_get_events("jump")->size(), 1);
}

TEST_F(InputMapTest, DuplicatesAndDeviceRewrite) {
	map->add_action("a");
	Ref<InputEventKey> event = key(Key::A);
	EXPECT_EQ(event->get_device(), InputEvent::DEVICE_ID_KEYBOARD);
	// A key event starts with the keyboard's device id. Setting it to 0 here lets the next step
	// show that binding the event changes it back.
	event->set_device(0);
	map->action_add_event("a", event);
	EXPECT_EQ(event->get_device(), InputEvent::DEVICE_ID_KEYBOARD) << "rewritten on the passed object";
	map->action_add_event("a", event);
	// Both the same object and a separate equal event count as duplicates, and the list stays at
	// one entry.
	map->action_add_event("a", key(Key::A));
	EXPECT_EQ(map->action_get_events("a")->size(), 1);
	EXPECT_TRUE(map->action_has_event("a", key(Key::A)));

	Ref<InputEventMIDI> midi;
	midi.instantiate();
	map->action_add_event("a", midi);
	// The device rewrite does not touch MIDI events, which keep device 0.
	EXPECT_EQ(midi->get_device(), 0);
	EXPECT_EQ(map->action_get_events("a")->size(), 2);

	map->action_erase_event("a", key(Key::A));
	EXPECT_EQ(map->action_get_events("a")->size(), 1);
	// Clearing the events leaves the action itself in place, unlike erase_action().
	map->action_erase_events("a");
	EXPECT_EQ(map->action_get_events("a")->size(), 0);
	EXPECT_TRUE(map->has_action("a"));
}

TEST_F(InputMapTest, StatusOfKeyEvents) {
	map->add_action("accept");
	map->action_add_event("accept", key(Key::ENTER));
	map->action_add_event("accept", key(Key::SPACE));
	// The outputs start at values that the expected result does not contain, so a call that failed
	// to write one would be noticed.
	bool pressed = false;
	float strength = -1.0f, raw = -1.0f;
	int index = -7;
	EXPECT_TRUE(map->event_get_action_status(key(Key::SPACE, true), "accept", false, &pressed, &strength, &raw, &index));
	EXPECT_TRUE(pressed);
	EXPECT_EQ(strength, 1.0f);
	EXPECT_EQ(raw, 1.0f);
	// The index is the position in binding order: ENTER is 0 and SPACE is 1. An event that matches
	// nothing gives -1.
	EXPECT_EQ(index, 1);
	EXPECT_EQ(map->event_get_match_index(key(Key::ENTER), "accept"), 0);
	EXPECT_EQ(map->event_get_match_index(key(Key::A), "accept"), -1);

	// A bound event of another device does not take part; device -1 matches all.
	Ref<InputEventKey> other_device = key(Key::SPACE, true);
	other_device->set_device(3);
	EXPECT_FALSE(map->event_is_action(other_device, "accept"));
	// The device is changed afterwards on the bound event itself, reached through the list that
	// the map returns.
	map->action_add_event("accept", key(Key::TAB));
	(*map->action_get_events("accept")).back()->get()->set_device(InputEvent::DEVICE_ID_EMULATION);
	Ref<InputEventKey> tab = key(Key::TAB, true);
	tab->set_device(3);
	EXPECT_TRUE(map->event_is_action(tab, "accept"));
}

TEST_F(InputMapTest, StatusOfActionEvents) {
	map->add_action("ui_accept");
	map->action_add_event("ui_accept", key(Key::ENTER));
	map->action_add_event("ui_accept", key(Key::SPACE));
	Ref<InputEventAction> action;
	action.instantiate();
	action->set_action("ui_accept");
	action->set_pressed(true);
	action->set_strength(0.7f);
	bool pressed = false;
	float strength = 0.0f, raw = 0.0f;
	int index = -5;
	EXPECT_TRUE(map->event_get_action_status(action, "ui_accept", true, &pressed, &strength, &raw, &index));
	EXPECT_TRUE(pressed);
	EXPECT_FLOAT_EQ(strength, 0.7f);
	EXPECT_FLOAT_EQ(raw, 0.7f);
	// An action event matches by name, not through a bound event. With no event index of its own,
	// it reports the number of bound events, here 2, which is one past the last valid position.
	EXPECT_EQ(index, 2);
	action->set_event_index(0);
	action->set_pressed(false);
	EXPECT_TRUE(map->event_get_action_status(action, "ui_accept", false, &pressed, &strength, &raw, &index));
	EXPECT_FALSE(pressed);
	// The event still carries a strength of 0.7, but a released action reports 0 for both
	// strengths.
	EXPECT_EQ(strength, 0.0f);
	EXPECT_EQ(raw, 0.0f);
	EXPECT_EQ(index, 0);
	map->add_action("other");
	EXPECT_FALSE(map->event_get_action_status(action, "other"));
}

TEST_F(InputMapTest, MissingActionMessage) {
	map->add_action("ui_accept");
	map->add_action("ui_cancel");
	// A close name is offered as a suggestion; when nothing is similar enough, as with "zzzz", the
	// sentence is left out.
	EXPECT_EQ(std_string(map->describe_missing_action("ui_acept")), "The InputMap action \"ui_acept\" doesn't exist. Did you mean \"ui_accept\"?");
	EXPECT_EQ(std_string(map->describe_missing_action("zzzz")), "The InputMap action \"zzzz\" doesn't exist.");

	// Each name selects a call in the loop below. The error texts differ in condition and return
	// value, while the message is the same for all five.
	const struct {
		const char *name;
		std::string error;
	} cases[] = {
		{ "erase_action", "Condition \"!input_map.has(p_action)\" is true." },
		{ "action_get_deadzone", "Condition \"!input_map.has(p_action)\" is true. Returning: 0.0f" },
		{ "action_has_event", "Condition \"!input_map.has(p_action)\" is true. Returning: false" },
		{ "get_action_description", "Condition \"!input_map.has(p_action)\" is true. Returning: String()" },
		{ "event_is_action", "Condition \"!E\" is true. Returning: false" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// A new capture in each round lets the test require exactly one error per call.
		ErrorCapture errors;
		const std::string call = c.name;
		if (call == "erase_action") {
			map->erase_action("ui_acept");
		} else if (call == "action_get_deadzone") {
			EXPECT_EQ(map->action_get_deadzone("ui_acept"), 0.0f);
		} else if (call == "action_has_event") {
			EXPECT_FALSE(map->action_has_event("ui_acept", key(Key::A)));
		} else if (call == "get_action_description") {
			EXPECT_EQ(std_string(map->get_action_description("ui_acept")), "");
		} else {
			EXPECT_FALSE(map->event_is_action(key(Key::A), "ui_acept"));
		}
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, c.error);
		EXPECT_EQ(errors.errors[0].message, "The InputMap action \"ui_acept\" doesn't exist. Did you mean \"ui_accept\"?");
	}

	// Quiet queries.
	ErrorCapture errors;
	EXPECT_FALSE(map->has_action("missing"));
	EXPECT_EQ(map->action_get_events("missing"), nullptr);
	EXPECT_TRUE(errors.errors.empty());
}

TEST_F(InputMapTest, NullEventsAreRefused) {
	map->add_action("a");
	ErrorCapture errors;
	map->action_add_event("a", Ref<InputEvent>());
	EXPECT_FALSE(map->action_has_event("a", Ref<InputEvent>()));
	EXPECT_FALSE(map->event_is_action(Ref<InputEvent>(), "a"));
	EXPECT_FALSE(map->event_get_action_status(Ref<InputEvent>(), "a"));
	// One error for each of the four calls, in call order, so index 3 belongs to
	// event_get_action_status().
	ASSERT_EQ(errors.errors.size(), 4u);
	EXPECT_EQ(errors.errors[0].error, "Required object \"rp_event\" is null.");
	EXPECT_EQ(errors.errors[0].message, "It's not a reference to a valid InputEvent object.");
	EXPECT_EQ(errors.errors[1].error, "Required object \"rp_event\" is null.");
	EXPECT_EQ(errors.errors[3].error, "Condition \"p_event.is_null()\" is true. Returning: nullptr");
	EXPECT_EQ(map->action_get_events("a")->size(), 0);
}

TEST_F(InputMapTest, Description) {
	map->add_action("midi_only");
	Ref<InputEventMIDI> midi;
	midi.instantiate();
	map->action_add_event("midi_only", midi);
	// MIDI events have no text in the description, so an action bound only to them reads as having
	// no inputs.
	EXPECT_EQ(std_string(map->get_action_description("midi_only")), "Action has no bound inputs");
	map->add_action("keys");
	map->action_add_event("keys", key(Key::ENTER));
	map->action_add_event("keys", midi);
	map->action_add_event("keys", InputEventKey::create_reference(Key::A | KeyModifierMask::CTRL));
	// The MIDI event sits between the two keys and is skipped without leaving an extra " or "
	// behind.
	EXPECT_EQ(std_string(map->get_action_description("keys")), "Enter or Ctrl+A");
}

TEST_F(InputMapTest, LoadFromProjectSettings) {
	Array events;
	events.push_back(key(Key::W));
	// The number and the empty Variant are not input events and are skipped, so two of the four
	// entries are bound.
	events.push_back(42);
	events.push_back(Variant());
	events.push_back(key(Key::UP));
	Dictionary up;
	up["events"] = events;
	settings->set_setting("input/up", up);
	Dictionary dead;
	dead["deadzone"] = 0.35;
	// An empty event list is enough to create the action. What matters is that the "events" key
	// exists, which is why "none" below is not created.
	dead["events"] = Array();
	settings->set_setting("input/dead", dead);
	Dictionary no_events;
	no_events["deadzone"] = 0.1;
	settings->set_setting("input/none", no_events);
	settings->set_setting("input/not_a_dictionary", 7);

	// Loading replaces the whole table, so an action added by hand beforehand must be gone
	// afterwards.
	map->add_action("stale");
	SignalCounter *counter = memnew(SignalCounter);
	map->connect("project_settings_loaded", callable_mp(counter, &SignalCounter::on_signal));
	map->load_from_project_settings();
	// The count is checked without flushing a queue, so the signal has to arrive during the load
	// itself.
	EXPECT_EQ(counter->count, 1);
	EXPECT_FALSE(map->has_action("stale"));
	EXPECT_FALSE(map->has_action("none"));
	EXPECT_FALSE(map->has_action("not_a_dictionary"));
	ASSERT_TRUE(map->has_action("up"));
	// The "up" entry has no "deadzone" key and gets the default of 0.2.
	EXPECT_FLOAT_EQ(map->action_get_deadzone("up"), 0.2f);
	EXPECT_EQ(map->action_get_events("up")->size(), 2);
	ASSERT_TRUE(map->has_action("dead"));
	EXPECT_FLOAT_EQ(map->action_get_deadzone("dead"), 0.35f);
	memdelete(counter);
}

TEST_F(InputMapTest, EventActionQueries) {
	map->add_action("fire");
	map->action_add_event("fire", InputEventKey::create_reference(Key::F | KeyModifierMask::CTRL));
	Ref<InputEventKey> press = key(Key::F, true);
	press->set_ctrl_pressed(true);
	EXPECT_TRUE(press->is_action("fire"));
	EXPECT_TRUE(press->is_action_pressed("fire"));
	EXPECT_FALSE(press->is_action_released("fire"));
	EXPECT_EQ(press->get_action_strength("fire"), 1.0f);
	EXPECT_EQ(press->get_action_raw_strength("fire"), 1.0f);
	// An echo is a key repeat. It does not count as a press unless the second argument allows it.
	press->set_echo(true);
	EXPECT_FALSE(press->is_action_pressed("fire"));
	EXPECT_TRUE(press->is_action_pressed("fire", true));

	// A released key matches whatever modifiers are still held.
	Ref<InputEventKey> release = key(Key::F, false);
	release->set_echo(true);
	EXPECT_TRUE(release->is_action_released("fire"));
	EXPECT_EQ(release->get_action_strength("fire"), 0.0f);

	ErrorCapture errors;
	EXPECT_FALSE(press->is_action("missing"));
	EXPECT_EQ(press->get_action_strength("missing"), 0.0f);
	// Both queries still return a plain false or 0, but each reports the missing action once.
	EXPECT_EQ(errors.errors.size(), 2u);
}
