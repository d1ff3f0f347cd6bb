// InputEventMIDI and its InputEvent base: defaults, the pressed/released/canceled rules, the
// debug and user-facing texts, and the script surface registered with the class database.
#include "core/input/input_event_midi.h"

#include "core/object/class_db.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises a MIDI event in three ways: as a freshly created object, through the generic event
// operations it inherits, and by class and property name through ClassDB. Each test makes its own
// events and holds them in Ref, so field values set in one test do not reach another. The flag
// rules are checked on a small helper class instead, which can write the inherited flags directly.
// The last test has to register the class before it looks anything up by name.
class InputEventMIDITest : public ObjectLeakCheckTest {};

// An event whose pressed and canceled flags a test can set directly.
class PressableEvent : public InputEvent {
	ZCLASS(PressableEvent, InputEvent);

public:
	// Writes the inherited flags directly, so that every combination can be reached, including
	// pressed and canceled at once.
	void set_state(bool p_pressed, bool p_canceled) {
		pressed = p_pressed;
		canceled = p_canceled;
	}
	String as_text() const override { return "pressable"; }
};

} // namespace

// Fixes the state that instantiate() leaves behind, before any setter has run.
TEST_F(InputEventMIDITest, NewEventIsAllZeroAndReleased) {
	Ref<InputEventMIDI> event;
	event.instantiate();
	EXPECT_EQ(event->get_device(), 0);
	EXPECT_EQ(event->get_message(), MIDIMessage::NONE);
	// The braced list compiles only while all seven getters return the same type, because the loop
	// deduces a single element type from it.
	for (int value : { event->get_channel(), event->get_pitch(), event->get_velocity(), event->get_instrument(),
				 event->get_pressure(), event->get_controller_number(), event->get_controller_value() }) {
		EXPECT_EQ(value, 0);
	}
	// With neither flag set the event counts as released, not as being in some third, undecided
	// state.
	EXPECT_TRUE(event->is_released());
	EXPECT_FALSE(event->is_pressed());
	EXPECT_FALSE(event->is_canceled());
	EXPECT_FALSE(event->is_echo());
	EXPECT_FALSE(event->is_action_type());
	EXPECT_EQ(event->get_event_kind(), KIND_MIDI);
	// Message 0 has no wording of its own, so the text falls back to listing every field.
	EXPECT_EQ(std_string(event->to_string()), "InputEventMIDI: channel=0, message=0, pitch=0, velocity=0, pressure=0, controller_number=0, controller_value=0, instrument=0");
}

// Walks the whole truth table: is_pressed needs pressed without canceled, and is_released needs
// both flags clear.
TEST_F(InputEventMIDITest, PressedReleasedAndCanceledFollowTheFlags) {
	struct Case {
		bool pressed, canceled;
		bool is_pressed, is_released;
	};
	const Case cases[] = {
		{ false, false, false, true },
		{ true, false, true, false },
		{ true, true, false, false }, // canceled is neither pressed nor released
		{ false, true, false, false },
	};
	Ref<PressableEvent> event;
	event.instantiate();
	for (const Case &c : cases) {
		event->set_state(c.pressed, c.canceled);
		// The two streamed flags identify the failing row: pressed without canceled prints as
		// "truefalse".
		EXPECT_EQ(event->is_pressed(), c.is_pressed) << c.pressed << c.canceled;
		EXPECT_EQ(event->is_released(), c.is_released) << c.pressed << c.canceled;
		EXPECT_EQ(event->is_canceled(), c.canceled);
	}
}

// A MIDI event takes part in no matching or merging, and these checks pin down what callers get
// back in that case.
TEST_F(InputEventMIDITest, BaseBehaviourOfTheVirtualOperations) {
	Ref<InputEventMIDI> event;
	event.instantiate();
	Ref<InputEventMIDI> other;
	other.instantiate();

	// The default transformation hands back this very event.
	Ref<InputEvent> moved = event->xformed_by(Transform2D(0.5f, Vector2(3, 4)), Vector2(1, 1));
	// Both references hold one object, so the device set through moved must show up in event. A
	// caller cannot treat the result as a private copy.
	EXPECT_TRUE(moved == event);
	moved->set_device(7);
	EXPECT_EQ(event->get_device(), 7);

	// These start values differ from what a failed match might plausibly write, so the checks
	// below prove that all three outputs stay untouched.
	bool pressed = true;
	float strength = 2.0f;
	float raw = 3.0f;
	EXPECT_FALSE(event->match_for_action(other, false, 0.5f, &pressed, &strength, &raw));
	EXPECT_TRUE(pressed);
	EXPECT_EQ(strength, 2.0f);
	EXPECT_EQ(raw, 3.0f);
	EXPECT_FALSE(event->is_match(other));
	// Even the event itself is no match, so is_match cannot serve as an identity test here.
	EXPECT_FALSE(event->is_match(event));
	EXPECT_FALSE(event->accumulate(other));
}

TEST_F(InputEventMIDITest, TextsChosenByMessage) {
	struct Case {
		MIDIMessage message;
		const char *debug;
	};
	// The first five messages print only the fields that matter to them. The last two have no
	// wording of their own and print the complete list, with the message as a number.
	const Case cases[] = {
		{ MIDIMessage::NOTE_OFF, "Note Off: channel=1, pitch=60, velocity=100" },
		{ MIDIMessage::NOTE_ON, "Note On: channel=1, pitch=60, velocity=100" },
		{ MIDIMessage::CONTROL_CHANGE, "Control Change: channel=1, controller_number=7, controller_value=99" },
		{ MIDIMessage::CHANNEL_PRESSURE, "Channel Pressure: channel=1, pressure=5" },
		{ MIDIMessage::PITCH_BEND, "Pitch Bend: channel=1, pitch=60" },
		{ MIDIMessage::PROGRAM_CHANGE, "channel=1, message=12, pitch=60, velocity=100, pressure=5, controller_number=7, controller_value=99, instrument=42" },
		{ MIDIMessage::TIMING_CLOCK, "channel=1, message=248, pitch=60, velocity=100, pressure=5, controller_number=7, controller_value=99, instrument=42" },
	};
	Ref<InputEventMIDI> event;
	event.instantiate();
	// Apart from the pitch-like values being ordinary numbers, what counts is that every field
	// differs from the others, so a text that picks the wrong field fails.
	event->set_channel(1);
	event->set_pitch(60);
	event->set_velocity(100);
	event->set_pressure(5);
	event->set_controller_number(7);
	event->set_controller_value(99);
	event->set_instrument(42);
	for (const Case &c : cases) {
		event->set_message(c.message);
		EXPECT_EQ(std_string(event->to_string()), std::string("InputEventMIDI: ") + c.debug);
		// The user-facing text depends on channel and message alone; TIMING_CLOCK gives "MIDI
		// Input on Channel=1 Message=248".
		EXPECT_EQ(std_string(event->as_text()), "MIDI Input on Channel=1 Message=" + std::to_string(int(c.message)));
	}
}

TEST_F(InputEventMIDITest, ScriptSurface) {
	// Registration comes first because every later lookup in this test goes by class name.
	InputEventMIDI::initialize_class();
	ClassDB::register_class<InputEventMIDI>();
	EXPECT_TRUE(ClassDB::is_parent_class("InputEventMIDI", "InputEvent"));
	EXPECT_TRUE(ClassDB::is_parent_class("InputEvent", "RefCounted"));

	for (const char *field : { "channel", "message", "pitch", "velocity", "instrument", "pressure", "controller_number", "controller_value" }) {
		SCOPED_TRACE(field);
		EXPECT_TRUE(ClassDB::has_property("InputEventMIDI", field, true));
		// Accessor names are derived from the property name, so "pitch" must be bound to set_pitch
		// and get_pitch. Renaming one of them breaks this loop.
		EXPECT_EQ(ClassDB::get_property_setter("InputEventMIDI", field), StringName(String("set_") + field));
		EXPECT_EQ(ClassDB::get_property_getter("InputEventMIDI", field), StringName(String("get_") + field));
	}
	EXPECT_TRUE(ClassDB::has_property("InputEvent", "device", true));
	EXPECT_EQ(ClassDB::get_integer_constant("InputEvent", "DEVICE_ID_EMULATION"), -1);
	EXPECT_EQ(ClassDB::get_integer_constant("InputEvent", "DEVICE_ID_KEYBOARD"), 16);
	EXPECT_EQ(ClassDB::get_integer_constant("InputEvent", "DEVICE_ID_MOUSE"), 32);

	// The message is an integer filed under its enumeration.
	MethodInfo info;
	// The lookup fills info, so the test stops here if it fails instead of reading an unfilled
	// record.
	ASSERT_TRUE(ClassDB::get_method_info("InputEventMIDI", "get_message", &info));
	EXPECT_EQ(info.return_val.type, Variant::INT);
	EXPECT_EQ(info.return_val.class_name, StringName("MIDIMessage"));

	Object *made = ClassDB::instantiate("InputEventMIDI");
	ASSERT_NE(made, nullptr);
	// The raw pointer goes straight into a Ref, which owns the object until the test ends.
	Ref<InputEventMIDI> event(Object::down_cast<InputEventMIDI>(made));
	EXPECT_TRUE(ClassDB::set_property(event.ptr(), "pitch", 64));
	// A plain integer is accepted for the enumeration: 9 reads back as NOTE_ON.
	EXPECT_TRUE(ClassDB::set_property(event.ptr(), "message", 9));
	// The device property belongs to InputEvent, so this write shows that inherited properties are
	// reached through the derived object.
	EXPECT_TRUE(ClassDB::set_property(event.ptr(), "device", 4));
	EXPECT_EQ(event->get_pitch(), 64);
	EXPECT_EQ(event->get_message(), MIDIMessage::NOTE_ON);
	EXPECT_EQ(event->get_device(), 4);

	Callable::CallError error;
	const Variant text = event->callp("as_text", nullptr, 0, error);
	// The result is meaningful only if the call succeeded, so the error is checked before the
	// text. Channel was never set, hence the 0.
	ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(std_string(String(text)), "MIDI Input on Channel=0 Message=9");
}
