// InputEventAction, InputEventShortcut and Shortcut: defaults, clamping, matching through the
// input map, texts, and the refusal of shortcut events inside a shortcut.
#include "core/input/shortcut.h"

#include "core/input/input_map.h"
#include "core/input/keyboard.h"
#include "core/object/callable_method_pointer.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts change signals from a shortcut. It is a plain Object, not reference-counted, so the test
// that creates it must free it.
class ShortcutChangeCounter : public Object {
	ZCLASS(ShortcutChangeCounter, Object);

public:
	int count = 0;
	void on_changed() { count++; }
};

// Builds an action event in one call. The strength goes through set_strength, which clamps it to
// 0..1.
Ref<InputEventAction> action_event(const StringName &p_action, bool p_pressed, float p_strength = 1.0f) {
	Ref<InputEventAction> event;
	event.instantiate();
	event->set_action(p_action);
	event->set_pressed(p_pressed);
	event->set_strength(p_strength);
	return event;
}

class ShortcutTest : public ObjectLeakCheckTest {
protected:
	// No test hands this map to an event or shortcut; they find it themselves when they match or
	// make their text, so it has to exist before either happens.
	InputMap *map = nullptr;
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		map = memnew(InputMap);
	}
	void TearDown() override {
		// Freed before the base's TearDown, the reverse of SetUp, so the map's whole life lies
		// inside the base fixture's.
		memdelete(map);
		ObjectLeakCheckTest::TearDown();
	}
};

} // namespace

TEST_F(ShortcutTest, ActionEventFields) {
	Ref<InputEventAction> event;
	event.instantiate();
	EXPECT_FALSE(event->is_pressed());
	EXPECT_EQ(event->get_strength(), 1.0f);
	EXPECT_EQ(event->get_event_index(), -1);
	EXPECT_EQ(event->get_event_kind(), KIND_ACTION);
	// Out-of-range strengths are clamped, not refused: 2.0 is stored as 1.0 and -0.5 as 0.0.
	event->set_strength(2.0f);
	EXPECT_EQ(event->get_strength(), 1.0f);
	event->set_strength(-0.5f);
	EXPECT_EQ(event->get_strength(), 0.0f);
	event->set_event_index(40);
	EXPECT_EQ(event->get_event_index(), 40);

	Ref<InputEventShortcut> shortcut_event;
	shortcut_event.instantiate();
	// Unlike an action event, a new shortcut event starts out pressed.
	EXPECT_TRUE(shortcut_event->is_pressed());
	EXPECT_EQ(shortcut_event->get_event_kind(), KIND_SHORTCUT);
}

TEST_F(ShortcutTest, ActionEventMatchingAndTexts) {
	Ref<InputEventAction> bound = action_event("ui_accept", false);
	Ref<InputEventAction> incoming = action_event("ui_accept", true, 0.3f);
	bool pressed = false;
	float strength = 0.0f, raw = 0.0f;
	// Actions match by name, not by pressed state: bound is released and incoming is pressed. The
	// results report full strength for a pressed event, so incoming's 0.3 neither shows up in them
	// nor fails against the 0.5 passed in.
	EXPECT_TRUE(bound->match_for_action(incoming, true, 0.5f, &pressed, &strength, &raw));
	EXPECT_TRUE(pressed);
	EXPECT_EQ(strength, 1.0f);
	EXPECT_EQ(raw, 1.0f);
	EXPECT_FALSE(bound->match_for_action(action_event("other", true), false, 0.5f, nullptr, nullptr, nullptr));
	EXPECT_TRUE(bound->is_action_name("ui_accept"));

	EXPECT_EQ(std_string(incoming->to_string()), "InputEventAction: action=\"ui_accept\", pressed=true");
	EXPECT_EQ(std_string(incoming->as_text()), "") << "the action is not in the map";
	map->add_action("ui_accept");
	// An action that exists but has no events still has an empty text; the text comes from the
	// bound events, hence "Enter" once the key is added.
	EXPECT_EQ(std_string(incoming->as_text()), "");
	map->action_add_event("ui_accept", InputEventKey::create_reference(Key::ENTER));
	EXPECT_EQ(std_string(incoming->as_text()), "Enter");
	// In the map, the pressed event reports its own strength.
	EXPECT_FLOAT_EQ(incoming->get_action_strength("ui_accept"), 0.3f);

	// is_match asks the map whether the event is bound to this action.
	Ref<InputEventKey> enter = InputEventKey::create_reference(Key::ENTER);
	EXPECT_TRUE(bound->is_match(enter));
	EXPECT_FALSE(bound->is_match(InputEventKey::create_reference(Key::A)));
	// A null event is no match, not an error.
	EXPECT_FALSE(bound->is_match(Ref<InputEvent>()));
}

TEST_F(ShortcutTest, ShortcutEvents) {
	Ref<Shortcut> shortcut;
	shortcut.instantiate();
	EXPECT_FALSE(shortcut->has_valid_event());
	EXPECT_EQ(std_string(shortcut->get_as_text()), "None");
	EXPECT_FALSE(shortcut->matches_event(InputEventKey::create_reference(Key::A)));
	EXPECT_FALSE(shortcut->matches_event(Ref<InputEvent>()));

	Ref<InputEventShortcut> carrier;
	carrier.instantiate();
	{
		ErrorCapture errors;
		EXPECT_EQ(std_string(carrier->to_string()), "None");
		EXPECT_EQ(std_string(carrier->as_text()), "None");
		// Each of the two text calls reports the missing shortcut once and falls back to "None".
		ASSERT_EQ(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"shortcut.is_null()\" is true. Returning: \"None\"");
	}
	carrier->set_shortcut(shortcut);
	// The shortcut still has no events, so this match can only come from the carrier holding this
	// very shortcut. The twin below shows the other side: equal events in another object don't
	// match.
	EXPECT_TRUE(shortcut->matches_event(carrier));

	Array events;
	// A null entry is allowed in the array and skipped: the shortcut still counts as valid, and
	// its text comes from the key after it.
	events.push_back(Variant());
	events.push_back(InputEventKey::create_reference(Key::S | KeyModifierMask::CTRL));
	shortcut->set_events(events);
	EXPECT_TRUE(shortcut->has_valid_event());
	EXPECT_EQ(std_string(shortcut->get_as_text()), "Ctrl+S");
	EXPECT_EQ(std_string(carrier->to_string()), "InputEventShortcut: shortcut=Ctrl+S");
	EXPECT_EQ(std_string(carrier->as_text()), "Input Event with Shortcut=Ctrl+S");

	Ref<InputEventKey> press = InputEventKey::create_reference(Key::S | KeyModifierMask::CTRL);
	press->set_pressed(true);
	EXPECT_TRUE(shortcut->matches_event(press));
	// Modifiers must agree: S without Ctrl doesn't match Ctrl+S.
	EXPECT_FALSE(shortcut->matches_event(InputEventKey::create_reference(Key::S)));

	// Another shortcut with the same events does not stand for this one.
	Ref<Shortcut> twin;
	twin.instantiate();
	twin->set_events(events);
	Ref<InputEventShortcut> twin_carrier;
	twin_carrier.instantiate();
	twin_carrier->set_shortcut(twin);
	EXPECT_FALSE(shortcut->matches_event(twin_carrier));

	// The array is shared.
	events.push_back(InputEventKey::create_reference(Key::Q));
	// The null entry, Ctrl+S and the Q pushed after set_events: the shortcut sees the addition
	// without another call.
	EXPECT_EQ(shortcut->get_events().size(), 3);
}

TEST_F(ShortcutTest, ShortcutEventInsideIsRefused) {
	Ref<Shortcut> shortcut;
	shortcut.instantiate();
	Array first;
	first.push_back(InputEventKey::create_reference(Key::A));
	shortcut->set_events(first);
	ShortcutChangeCounter *counter = memnew(ShortcutChangeCounter);
	// Connected after the first set_events, so the count covers the refused call alone.
	shortcut->connect_changed(callable_mp(counter, &ShortcutChangeCounter::on_changed));

	Array bad;
	bad.push_back(InputEventKey::create_reference(Key::B));
	Ref<InputEventShortcut> inner;
	inner.instantiate();
	// The forbidden entry comes second, after a valid key, to show that one bad entry refuses the
	// whole array: the text stays "A" and no change is signalled.
	bad.push_back(inner);
	ErrorCapture errors;
	shortcut->set_events(bad);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"ies.is_valid()\" is true.");
	EXPECT_EQ(errors.errors[0].message, "Cannot set a shortcut event to an instance of InputEventShortcut.");
	EXPECT_EQ(std_string(shortcut->get_as_text()), "A");
	EXPECT_EQ(counter->count, 0);
	memdelete(counter);
}

TEST_F(ShortcutTest, ShortcutForAction) {
	map->add_action("open");
	map->action_add_event("open", InputEventKey::create_reference(Key::O | KeyModifierMask::CTRL));
	Ref<Shortcut> shortcut = Shortcut::create_for_action("open");
	ASSERT_EQ(shortcut->get_events().size(), 1);
	// The shortcut holds an action event that names "open", not a copy of the key. The Ref would
	// be null for another type of event, which the next check catches.
	Ref<InputEventAction> stored = shortcut->get_events()[0];
	ASSERT_TRUE(stored.is_valid());
	EXPECT_FALSE(stored->is_pressed());
	EXPECT_EQ(stored->get_strength(), 1.0f);
	// The stored event carries only the action's name, so this text is looked up in the map.
	EXPECT_EQ(std_string(shortcut->get_as_text()), "Ctrl+O");
	Ref<InputEventKey> press = InputEventKey::create_reference(Key::O | KeyModifierMask::CTRL);
	press->set_pressed(true);
	// Matching takes the same way: the stored action event asks the map whether Ctrl+O is bound to
	// "open". The stored event is released and the key pressed, which doesn't prevent the match.
	EXPECT_TRUE(shortcut->matches_event(press));
}
