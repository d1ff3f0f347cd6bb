// InputEventFromWindow, InputEventWithModifiers and InputEventKey: defaults, the autoremapping
// rules and their refusals, the modifier mask and text, key matching, texts, and create_reference.
#include "core/input/input_event.h"
#include "core/input/keyboard.h"

#include "core/object/class_db.h"
#include "core/object/callable_method_pointer.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class InputEventKeyTest : public ObjectLeakCheckTest {};

// Counts emissions of the changed signal through a bound method. The test that creates it owns it
// and must memdelete it.
class ChangeCounter : public Object {
	ZCLASS(ChangeCounter, Object);

public:
	int count = 0;
	void on_changed() { count++; }
};

// Each modifier goes through its own setter, true when its bit is present in p_mods. This works
// because a new event has autoremapping off; with it on, the Ctrl and Meta setters refuse.
Ref<InputEventKey> key_event(Key p_keycode, bool p_pressed, int32_t p_mods = 0) {
	Ref<InputEventKey> event;
	event.instantiate();
	event->set_keycode(p_keycode);
	event->set_pressed(p_pressed);
	event->set_ctrl_pressed(p_mods & int32_t(KeyModifierMask::CTRL));
	event->set_shift_pressed(p_mods & int32_t(KeyModifierMask::SHIFT));
	event->set_alt_pressed(p_mods & int32_t(KeyModifierMask::ALT));
	event->set_meta_pressed(p_mods & int32_t(KeyModifierMask::META));
	return event;
}

constexpr int32_t CTRL = int32_t(KeyModifierMask::CTRL);

} // namespace

TEST_F(InputEventKeyTest, DefaultsAndDevice) {
	Ref<InputEventKey> event;
	event.instantiate();
	// A key event belongs to the keyboard device without anyone setting it.
	EXPECT_EQ(event->get_device(), InputEvent::DEVICE_ID_KEYBOARD);
	EXPECT_EQ(event->get_window_id(), 0);
	EXPECT_EQ(int64_t(event->get_modifiers_mask()), 0);
	EXPECT_FALSE(event->is_pressed());
	EXPECT_TRUE(event->is_released());
	EXPECT_EQ(event->get_event_kind(), KIND_KEY);
	EXPECT_TRUE(event->is_action_type());
	// The default transformation hands back this very event.
	Ref<InputEvent> same = event->xformed_by(Transform2D());
	// No copy is made here, so a change to the result is a change to the original event.
	EXPECT_EQ(same.ptr(), event.ptr());
}

TEST_F(InputEventKeyTest, AutoremapSetsControlAndRefusesDirectChanges) {
	Ref<InputEventKey> event;
	event.instantiate();
	ChangeCounter *counter = memnew(ChangeCounter);
	event->connect_changed(callable_mp(counter, &ChangeCounter::on_changed));

	// Meta is set first, so that switching autoremapping on has something to clear. That call may
	// emit as well, hence the counter is put back to 0.
	event->set_meta_pressed(true);
	counter->count = 0;
	event->set_command_or_control_autoremap(true);
	EXPECT_TRUE(event->is_ctrl_pressed());
	EXPECT_FALSE(event->is_meta_pressed());
	EXPECT_TRUE(event->is_command_or_control_pressed());
	// The switch changes both Ctrl and Meta but is announced once, not once per flag.
	EXPECT_EQ(counter->count, 1);
	event->set_command_or_control_autoremap(true);
	EXPECT_EQ(counter->count, 1) << "an unchanged value emits nothing";

	// The mask reports the modifier that autoremapping resolved to, Ctrl on the platform these
	// tests expect.
	EXPECT_EQ(int64_t(event->get_modifiers_mask()), CTRL);
	{
		ErrorCapture errors;
		// While autoremapping owns the two flags, the direct setters report an error and return
		// before they change or emit anything; the checks after the block find the same flags and
		// the same count.
		event->set_ctrl_pressed(false);
		event->set_meta_pressed(true);
		ASSERT_EQ(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"command_or_control_autoremap\" is true.");
		EXPECT_EQ(errors.errors[0].message, "Command or Control autoremapping is enabled, cannot set Control directly!");
		EXPECT_EQ(errors.errors[1].message, "Command or Control autoremapping is enabled, cannot set Meta directly!");
	}
	EXPECT_TRUE(event->is_ctrl_pressed());
	EXPECT_FALSE(event->is_meta_pressed());
	EXPECT_EQ(counter->count, 1);

	// Switching it off clears both flags. The Meta state from before autoremapping is not brought
	// back.
	event->set_command_or_control_autoremap(false);
	EXPECT_FALSE(event->is_ctrl_pressed());
	EXPECT_FALSE(event->is_meta_pressed());
	memdelete(counter);
}

TEST_F(InputEventKeyTest, ModifierMaskAndText) {
	Ref<InputEventKey> event = key_event(Key::NONE, false, CTRL | int32_t(KeyModifierMask::SHIFT) | int32_t(KeyModifierMask::ALT) | int32_t(KeyModifierMask::META));
	// The four modifiers occupy the adjacent bits 25 to 28, which together give 0x1E000000.
	EXPECT_EQ(int64_t(event->get_modifiers_mask()), 0x1E000000);
	// The qualified call bypasses the override in InputEventKey and gets the modifier part alone,
	// without a key name. The order of the names is fixed by the code: Alt comes before Shift, and
	// Meta, last, carries the platform's name for it.
	EXPECT_EQ(std_string(event->InputEventWithModifiers::as_text()), "Ctrl+Alt+Shift+Windows");
	Ref<InputEventKey> two = key_event(Key::NONE, false, CTRL | int32_t(KeyModifierMask::SHIFT));
	EXPECT_EQ(std_string(two->InputEventWithModifiers::as_text()), "Ctrl+Shift");
}

TEST_F(InputEventKeyTest, StoredPropertiesFollowAutoremap) {
	Ref<InputEventKey> event;
	event.instantiate();
	// Gives the usage flags a property currently has, or -1 when it is not listed, so that a
	// listed property with usage 0 can be told from a missing one.
	const auto usage_of = [&event](const char *p_name) {
		List<PropertyInfo> list;
		event->get_property_list(&list);
		for (const PropertyInfo &info : list) {
			if (info.name == p_name) {
				return int(info.usage);
			}
		}
		return -1;
	};
	// Only one form of the modifiers is stored at a time. With autoremapping off, Ctrl is stored
	// and the switch is merely shown in the editor; with it on, the switch is stored and Ctrl and
	// Meta drop to usage 0. Storing both would let loading call the Ctrl and Meta setters while
	// they refuse.
	EXPECT_EQ(usage_of("command_or_control_autoremap"), int(PROPERTY_USAGE_EDITOR));
	EXPECT_EQ(usage_of("ctrl_pressed"), int(PROPERTY_USAGE_DEFAULT));
	event->set_command_or_control_autoremap(true);
	EXPECT_EQ(usage_of("command_or_control_autoremap"), int(PROPERTY_USAGE_DEFAULT));
	EXPECT_EQ(usage_of("ctrl_pressed"), 0);
	EXPECT_EQ(usage_of("meta_pressed"), 0);
}

TEST_F(InputEventKeyTest, MatchForAction) {
	const int32_t shift = int32_t(KeyModifierMask::SHIFT);
	// A press needs at least the modifiers of the binding, and exact allows no others. A release
	// matches even without them: for a Ctrl+A binding, letting go of Ctrl first makes the release
	// of A arrive with no modifiers, and if that did not match, the action would stay pressed.
	// Exact matching gives up this leniency.
	const struct {
		const char *name;
		int32_t binding_mods;
		int32_t event_mods;
		bool event_pressed;
		bool exact;
		bool match;
		float strength;
	} cases[] = {
		{ "plain binding, extra held modifier", 0, CTRL, true, false, true, 1.0f },
		{ "plain binding, extra modifier, exact", 0, CTRL, true, true, false, 0.0f },
		{ "Ctrl binding, plain press", CTRL, 0, true, false, false, 0.0f },
		{ "Ctrl binding, plain release", CTRL, 0, false, false, true, 0.0f },
		{ "Ctrl binding, plain release, exact", CTRL, 0, false, true, false, 0.0f },
		{ "Ctrl binding, Ctrl+Shift press", CTRL, CTRL | shift, true, false, true, 1.0f },
		{ "same modifiers, exact", CTRL, CTRL, true, true, true, 1.0f },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Ref<InputEventKey> binding = key_event(Key::A, false, c.binding_mods);
		Ref<InputEventKey> incoming = key_event(Key::A, c.event_pressed, c.event_mods);
		// Starting from the opposite flag and from -1 proves that the outputs were written by the
		// call and not left over.
		bool pressed = !c.event_pressed;
		float strength = -1.0f, raw = -1.0f;
		EXPECT_EQ(binding->match_for_action(incoming, c.exact, 0.5f, &pressed, &strength, &raw), c.match);
		if (c.match) {
			EXPECT_EQ(pressed, c.event_pressed);
			EXPECT_EQ(strength, c.strength);
			// A key is either up or down, so raw and strength are the same and the deadzone passed
			// in has no effect.
			EXPECT_EQ(raw, c.strength);
		} else {
			EXPECT_EQ(strength, -1.0f) << "no output written without a match";
		}
	}
}

TEST_F(InputEventKeyTest, KeyIdentityRules) {
	Ref<InputEventKey> physical_left;
	physical_left.instantiate();
	physical_left->set_physical_keycode(Key::SHIFT);
	physical_left->set_location(KeyLocation::LEFT);
	Ref<InputEventKey> right;
	right.instantiate();
	right->set_physical_keycode(Key::SHIFT);
	right->set_location(KeyLocation::RIGHT);
	right->set_pressed(true);
	// A location set on the binding must agree with that of the event: left Shift does not answer
	// to right Shift.
	EXPECT_FALSE(physical_left->match_for_action(right, false, 0.5f, nullptr, nullptr, nullptr));
	EXPECT_FALSE(physical_left->is_match(right));
	// An unspecified location on the binding accepts either side, although the event still says
	// RIGHT.
	physical_left->set_location(KeyLocation::UNSPECIFIED);
	EXPECT_TRUE(physical_left->match_for_action(right, false, 0.5f, nullptr, nullptr, nullptr));
	EXPECT_TRUE(physical_left->is_match(right));

	// A binding by keycode ignores physical code and label.
	Ref<InputEventKey> by_code = key_event(Key::A, false);
	// The binding has only a keycode, so the keycode A decides; the differing physical code and
	// label on this event are extra information.
	Ref<InputEventKey> other = key_event(Key::A, true);
	other->set_physical_keycode(Key::Q);
	other->set_key_label(Key::Z);
	EXPECT_TRUE(by_code->is_match(other));

	// Nothing set: matches nothing.
	Ref<InputEventKey> empty;
	empty.instantiate();
	Ref<InputEventKey> empty_too;
	empty_too.instantiate();
	// Two empty events have equal codes, all Key::NONE, but equality of unset codes must not count
	// as a match, or an unconfigured binding would react to such events.
	EXPECT_FALSE(empty->is_match(empty_too));
	EXPECT_FALSE(empty->match_for_action(empty_too, false, 0.5f, nullptr, nullptr, nullptr));

	// Another class or null: no match.
	Ref<InputEvent> none;
	EXPECT_FALSE(by_code->is_match(none));
	EXPECT_FALSE(by_code->match_for_action(none, false, 0.5f, nullptr, nullptr, nullptr));

	// is_match compares modifiers only when exact.
	Ref<InputEventKey> with_ctrl = key_event(Key::A, true, CTRL);
	EXPECT_TRUE(by_code->is_match(with_ctrl, false));
	EXPECT_FALSE(by_code->is_match(with_ctrl, true));
}

TEST_F(InputEventKeyTest, Texts) {
	Ref<InputEventKey> event;
	event.instantiate();
	EXPECT_EQ(std_string(event->as_text()), "(unset)");
	// The modifiers are still written in front when no key is set, so the text does not hide them.
	event->set_ctrl_pressed(true);
	EXPECT_EQ(std_string(event->as_text()), "Ctrl+(unset)");
	EXPECT_EQ(std_string(event->as_text_keycode()), "Ctrl+(unset)");
	event->set_ctrl_pressed(false);

	// A physical key is marked with a suffix in the case of A but not of Enter. The narrower
	// as_text_physical_keycode leaves the suffix out, as its name already tells the reader which
	// code it shows.
	event->set_physical_keycode(Key::ENTER);
	EXPECT_EQ(std_string(event->as_text()), "Enter");
	event->set_physical_keycode(Key::A);
	EXPECT_EQ(std_string(event->as_text()), "A - Physical");
	EXPECT_EQ(std_string(event->as_text_physical_keycode()), "A");

	Ref<InputEventKey> label;
	label.instantiate();
	// With neither a keycode nor a physical code set, the text falls back to the label and marks
	// it as Unicode.
	label->set_key_label(Key::A);
	label->set_shift_pressed(true);
	EXPECT_EQ(std_string(label->as_text()), "Shift+A - Unicode");
	EXPECT_EQ(std_string(label->as_text_key_label()), "Shift+A");

	// KeyLocation(3) is outside the named values and gives the same empty text as UNSPECIFIED.
	const struct {
		KeyLocation location;
		const char *text;
	} locations[] = { { KeyLocation::LEFT, "left" }, { KeyLocation::RIGHT, "right" }, { KeyLocation::UNSPECIFIED, "" }, { KeyLocation(3), "" } };
	for (const auto &c : locations) {
		label->set_location(c.location);
		EXPECT_EQ(std_string(label->as_text_location()), c.text);
	}
}

TEST_F(InputEventKeyTest, DebugText) {
	Ref<InputEventKey> event = key_event(Key::A, true);
	EXPECT_EQ(std_string(event->to_string()), "InputEventKey: keycode=65 (A), mods=none, physical=false, location=unspecified, pressed=true, echo=false");

	Ref<InputEventKey> unicode;
	unicode.instantiate();
	// With only a character set, the debug text shows its code point in place of a keycode,
	// followed by the character itself; C3 A9 is U+00E9 in UTF-8.
	unicode->set_unicode(0xE9);
	unicode->set_location(KeyLocation(3));
	EXPECT_EQ(std_string(unicode->to_string()), "InputEventKey: keycode=U+e9 (\xC3\xA9), mods=none, physical=false, location=unspecified, pressed=false, echo=false");

	Ref<InputEventKey> physical;
	physical.instantiate();
	// Without a keycode the physical code is printed and marked physical=true. Escape reads
	// 4194305, which is 0x400000 + 1, well outside the range of characters.
	physical->set_physical_keycode(Key::ESCAPE);
	physical->set_location(KeyLocation::LEFT);
	physical->set_shift_pressed(true);
	physical->set_echo(true);
	physical->set_pressed(true);
	EXPECT_EQ(std_string(physical->to_string()), "InputEventKey: keycode=4194305 (Escape), mods=Shift, physical=true, location=left, pressed=true, echo=true");
}

TEST_F(InputEventKeyTest, CreateReference) {
	// CMD_OR_CTRL is not kept as a modifier of its own: it switches autoremapping on, which in
	// turn sets Ctrl and leaves Meta clear.
	Ref<InputEventKey> event = InputEventKey::create_reference(Key::A | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::SHIFT);
	EXPECT_EQ(event->get_keycode(), Key::A);
	EXPECT_EQ(event->get_physical_keycode(), Key::NONE);
	// The character is derived from the key: A is 0x41 in both numberings.
	EXPECT_EQ(event->get_unicode(), char32_t(0x41));
	EXPECT_TRUE(event->is_shift_pressed());
	EXPECT_TRUE(event->is_command_or_control_autoremap());
	EXPECT_TRUE(event->is_ctrl_pressed());
	EXPECT_FALSE(event->is_meta_pressed());
	// Puts the pieces together again: Ctrl 0x10000000, Shift 0x02000000 and the key 0x41 add up to
	// 0x12000041.
	EXPECT_EQ(int32_t(event->get_keycode_with_modifiers()), 0x12000041);

	// The second argument stores the key as a physical code and leaves the keycode at NONE. The
	// KPAD bit is stripped from the stored code, and Escape yields no character.
	Ref<InputEventKey> escape = InputEventKey::create_reference(Key::ESCAPE | KeyModifierMask::KPAD, true);
	EXPECT_EQ(escape->get_physical_keycode(), Key::ESCAPE);
	EXPECT_EQ(escape->get_keycode(), Key::NONE);
	EXPECT_EQ(escape->get_unicode(), 0u);

	// Named directly, Ctrl and Meta can be held together; only CMD_OR_CTRL brings in
	// autoremapping.
	Ref<InputEventKey> plain = InputEventKey::create_reference(Key::B | KeyModifierMask::CTRL | KeyModifierMask::META | KeyModifierMask::ALT);
	EXPECT_TRUE(plain->is_ctrl_pressed());
	EXPECT_TRUE(plain->is_meta_pressed());
	EXPECT_TRUE(plain->is_alt_pressed());
	EXPECT_FALSE(plain->is_command_or_control_autoremap());

	ErrorCapture errors;
	// Asking for Meta next to CMD_OR_CTRL gives a warning, not a failure: the event is still
	// returned, with autoremapping on and Meta dropped. The setter is not called for it, since
	// there is exactly one report.
	Ref<InputEventKey> mixed = InputEventKey::create_reference(Key::C | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::META);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(errors.errors[0].error, "Invalid Key Modifiers: Command or Control autoremapping is enabled, Meta and Control values are ignored!");
	EXPECT_TRUE(mixed->is_command_or_control_autoremap());
	EXPECT_FALSE(mixed->is_meta_pressed());
}

TEST_F(InputEventKeyTest, ScriptSurface) {
	Ref<InputEventKey> event;
	event.instantiate();
	EXPECT_TRUE(ClassDB::is_parent_class("InputEventKey", "InputEventWithModifiers"));
	EXPECT_TRUE(ClassDB::is_parent_class("InputEventWithModifiers", "InputEventFromWindow"));
	// Properties are set by name with 64-bit integers, the form in which Variant holds them, and
	// must arrive in the typed getters. window_id also shows that a property of
	// InputEventFromWindow is reachable through two levels of inheritance.
	event->set("keycode", int64_t(Key::A));
	event->set("pressed", true);
	event->set("window_id", int64_t(5));
	EXPECT_EQ(event->get_keycode(), Key::A);
	EXPECT_TRUE(event->is_pressed());
	EXPECT_EQ(event->get_window_id(), 5);
	Callable::CallError error;
	const Variant result = event->callp("get_keycode_with_modifiers", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// No modifier is set, so the combined value is the bare keycode of A.
	EXPECT_EQ(int64_t(result), 0x41);
}
