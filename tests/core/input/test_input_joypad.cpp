// Joypad devices: parsing of controller mappings (signs, inversion, hats, skipped and malformed
// entries), connection and disconnection records, mapping choice by guid, adding and removing
// mappings, ignored devices from the environment, and the release of held input on focus loss.
#include "core/input/input.h"

#include "core/input/input_map.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"
#include "platform/linux/os_linux.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Tests how Input turns joypad reports into device records, pressed state, actions and outgoing
// events. The base fixture builds an Input on top of mapping rows and an ignore list taken from
// environment variables; tests then report connections or raw input and read the result back.
// Connection signals are deferred, so a test that checks them has to flush the message queue
// first. The raw fixture adds a dispatch function that stores outgoing events in a shared vector,
// which take() turns into short strings and empties. A stub feature object stands in for a
// device's rumble and light.
class ConnectionListener : public Object {
	ZCLASS(ConnectionListener, Object);

public:
	int calls = 0;
	int last_device = -1;
	bool last_connected = false;
	void on_changed(int p_device, bool p_connected) {
		calls++;
		last_device = p_device;
		last_connected = p_connected;
	}
};

class InputJoypadTest : public ObjectLeakCheckTest {
protected:
	// Created by SetUp in this order and deleted in reverse, so Input goes first and the objects
	// set up before it outlive it.
	OS_Linux *os = nullptr;
	MessageQueue *queue = nullptr;
	InputMap *map = nullptr;
	Input *input = nullptr;

	static void do_nothing() {}

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		// Both variables must be set before Input is created, because no test calls a separate
		// loading step. The mapping text holds one row per line, with a blank line between the two
		// to show that it adds no row.
		setenv("SDL_GAMECONTROLLERCONFIG", "abcd,Env Pad,a:b5\n\nabce,Env Pad 2,b:b1", 1);
		// Three entries: a full vendor/product pair, one without a slash, and one with an empty
		// product part.
		setenv("SDL_GAMECONTROLLER_IGNORE_DEVICES", "0x045e/0x028e,bad,0x1234/", 1);
		os = memnew(OS_Linux);
		queue = memnew(MessageQueue(1));
		queue->push_callable(static_function_callable(&do_nothing));
		queue->flush();
		map = memnew(InputMap);
		input = memnew(Input);
	}
	void TearDown() override {
		memdelete(input);
		memdelete(map);
		// Messages still waiting are dropped, not flushed: Input is already deleted here, and a
		// deferred call could be aimed at it.
		queue->clear();
		memdelete(queue);
		memdelete(os);
		// The environment belongs to the whole process, so values left behind would reach tests
		// that run later.
		unsetenv("SDL_GAMECONTROLLERCONFIG");
		unsetenv("SDL_GAMECONTROLLER_IGNORE_DEVICES");
		ObjectLeakCheckTest::TearDown();
	}

	// Finds the newest row from the current size, so call it after the parse_mapping() whose
	// result is wanted. The database must not be empty, or the index would be -1.
	const Input::JoyDeviceMapping &last_mapping() const {
		const Vector<Input::JoyDeviceMapping> &database = input->get_mapping_database();
		return database[database.size() - 1];
	}
};

} // namespace

TEST_F(InputJoypadTest, DatabaseHoldsBuiltinThenEnvironmentRows) {
	const Vector<Input::JoyDeviceMapping> &database = input->get_mapping_database();
	// Rows 0 to 5 are built in and rows 6 and 7 come from the environment. The order matters to
	// other tests here, which rely on these indices.
	ASSERT_EQ(database.size(), 8);
	EXPECT_EQ(std_string(database[0].name), "3 In 1 Conversion Box");
	EXPECT_EQ(std_string(database[5].guid), "__XINPUT_DEVICE__");
	EXPECT_EQ(std_string(database[6].name), "Env Pad");
	EXPECT_EQ(std_string(database[7].guid), "abce");
}

TEST_F(InputJoypadTest, BuiltinRowsParse) {
	const Vector<Input::JoyDeviceMapping> &database = input->get_mapping_database();
	// Looks a binding up by its output side and returns the first match, or null. The span is part
	// of the key because an output can be bound as a full axis or as one half, so "+rightx" is
	// found only under POSITIVE_HALF.
	const auto find = [](const Input::JoyDeviceMapping &p_mapping, int p_output_kind, int p_output_index, int p_output_span) -> const Input::JoyBinding * {
		for (const Input::JoyBinding &binding : p_mapping.bindings) {
			if (binding.output_kind == p_output_kind && binding.output_index == p_output_index && binding.output_span == p_output_span) {
				return &binding;
			}
		}
		return nullptr;
	};
	// "dpup:h0.1": hat 0, bit 1; the "platform" entry adds nothing.
	const Input::JoyBinding *dpup = find(database[0], Input::BINDING_BUTTON, int(JoyButton::DPAD_UP), Input::FULL);
	ASSERT_NE(dpup, nullptr);
	EXPECT_EQ(dpup->input_kind, Input::BINDING_HAT);
	EXPECT_EQ(dpup->input_index, 0);
	EXPECT_EQ(dpup->input_span_or_hat_mask, 1);
	EXPECT_EQ(database[0].bindings.size(), 20);
	// "dpup:-a2": the negative half of raw axis 2.
	const Input::JoyBinding *m30 = find(database[1], Input::BINDING_BUTTON, int(JoyButton::DPAD_UP), Input::FULL);
	ASSERT_NE(m30, nullptr);
	EXPECT_EQ(m30->input_kind, Input::BINDING_AXIS);
	EXPECT_EQ(m30->input_index, 2);
	EXPECT_EQ(m30->input_span_or_hat_mask, Input::NEGATIVE_HALF);
	// "+rightx:b9": raw button 9 drives the positive half of the right stick's x axis.
	const Input::JoyBinding *n64 = find(database[2], Input::BINDING_AXIS, int(JoyAxis::RIGHT_X), Input::POSITIVE_HALF);
	// The ASSERT form is needed for these lookups: the lines after it dereference the pointer, and
	// EXPECT would carry on with null.
	ASSERT_NE(n64, nullptr);
	EXPECT_EQ(n64->input_kind, Input::BINDING_BUTTON);
	EXPECT_EQ(n64->input_index, 9);
	// "righty:a3~": raw axis 3 inverted.
	const Input::JoyBinding *inverted = find(database[3], Input::BINDING_AXIS, int(JoyAxis::RIGHT_Y), Input::FULL);
	ASSERT_NE(inverted, nullptr);
	EXPECT_EQ(inverted->input_index, 3);
	EXPECT_TRUE(inverted->inverted);
}

TEST_F(InputJoypadTest, MalformedEntriesAreReportedAndSkipped) {
	// Text without a comma leaves the database size unchanged, whereas guid and name alone still
	// make a row, just one with no bindings.
	const int before = input->get_mapping_database().size();
	input->parse_mapping("no comma at all");
	EXPECT_EQ(input->get_mapping_database().size(), before);
	input->parse_mapping("g,Two Fields");
	EXPECT_EQ(last_mapping().bindings.size(), 0);

	// Capturing starts only now, so the four errors counted below come from the next row alone.
	ErrorCapture errors;
	// Four entries raise errors: "+:b1", "dpup:h0.12", "dpup:h012" and "x:q1". Another four add
	// neither an error nor a binding: "hint:x", "platform:Linux", "nothing:b2" and "y:b". That
	// leaves three bindings, from a, leftx and b, in the order written.
	input->parse_mapping("g2,Bad, a : b 3 :extra ,hint:x,platform:Linux,+:b1,dpup:h0.12,dpup:h012,x:q1,nothing:b2,y:b,leftx:-a1~,b:+b4~");
	ASSERT_EQ(errors.errors.size(), 4u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"output.length() < 2\" is true. Continuing.");
	EXPECT_EQ(errors.errors[0].message.substr(0, 22), "Invalid output entry \"");
	EXPECT_EQ(errors.errors[1].error, "Condition \"input.length() != 4 || input[2] != '.'\" is true. Continuing.");
	// The message quotes the whole row as it was passed in, spaces included, even though spaces
	// are removed before an entry is read.
	EXPECT_EQ(errors.errors[1].message, "Invalid had input \"h0.12\" in mapping:\ng2,Bad, a : b 3 :extra ,hint:x,platform:Linux,+:b1,dpup:h0.12,dpup:h012,x:q1,nothing:b2,y:b,leftx:-a1~,b:+b4~");
	// The same condition fails for two different reasons: "h0.12" is five characters long, while
	// "h012" has the right length but a "1" where the dot belongs.
	EXPECT_EQ(errors.errors[2].error, "Condition \"input.length() != 4 || input[2] != '.'\" is true. Continuing.");
	EXPECT_EQ(errors.errors[3].error, "Condition \"true\" is true. Continuing.");
	EXPECT_EQ(errors.errors[3].message.substr(0, 30), "Unrecognized input string \"q1\"");

	const Input::JoyDeviceMapping &mapping = last_mapping();
	ASSERT_EQ(mapping.bindings.size(), 3);
	// Spaces removed, text after a second colon ignored.
	EXPECT_EQ(mapping.bindings[0].output_index, int(JoyButton::A));
	EXPECT_EQ(mapping.bindings[0].input_index, 3);
	EXPECT_EQ(mapping.bindings[1].output_kind, Input::BINDING_AXIS);
	// From "leftx:-a1~": the sign on the input picks the half that is read, and "~" is kept
	// separately as the inverted flag.
	EXPECT_EQ(mapping.bindings[1].input_span_or_hat_mask, Input::NEGATIVE_HALF);
	EXPECT_TRUE(mapping.bindings[1].inverted);
	// A sign or "~" on a button input has no effect on what it reads.
	EXPECT_EQ(mapping.bindings[2].input_kind, Input::BINDING_BUTTON);
	EXPECT_EQ(mapping.bindings[2].input_index, 4);
}

TEST_F(InputJoypadTest, ConnectionRecords) {
	ConnectionListener *listener = memnew(ConnectionListener);
	input->connect("joy_connection_changed", callable_mp(listener, &ConnectionListener::on_changed));

	input->joy_connection_changed(0, true, "Some Pad", "03000000c82d00005106000000000000");
	EXPECT_EQ(listener->calls, 0) << "the signal is deferred";
	queue->flush();
	EXPECT_EQ(listener->calls, 1);
	EXPECT_TRUE(listener->last_connected);
	// The guid matches built-in row 1, so that row's name replaces the reported "Some Pad".
	EXPECT_EQ(std_string(input->get_joy_name(0)), "8BitDo M30");
	EXPECT_TRUE(input->is_joy_known(0));
	EXPECT_EQ(input->get_joypad(0)->mapping_index, 1);

	// Guid from the name's first 16 characters.
	input->joy_connection_changed(1, true, "Pad", "");
	// An empty guid is replaced by the name's bytes in hexadecimal: P, a and d are 50, 61 and 64.
	// No row has that guid, so the device stays unknown.
	EXPECT_EQ(std_string(input->get_joy_guid(1)), "506164");
	EXPECT_FALSE(input->is_joy_known(1));
	input->joy_connection_changed(2, true, "ABCDEFGHIJKLMNOPQRS", "");
	// The name has 19 characters but only 16 are used, at two hexadecimal digits each, which gives
	// 32.
	EXPECT_EQ(std_string(input->get_joy_guid(2)).size(), 32u);

	Dictionary info;
	// This key marks a device whose mapping is done elsewhere. It counts as known without a row,
	// even though its guid "abcd" has one at index 6. The key itself is taken out of the stored
	// info and the other entries stay.
	info["mapping_handled"] = true;
	info["vendor_id"] = 7;
	input->joy_connection_changed(3, true, "Handled", "abcd", info);
	EXPECT_TRUE(input->is_joy_known(3));
	EXPECT_EQ(input->get_joypad(3)->mapping_index, -1);
	EXPECT_FALSE(input->get_joy_info(3).has("mapping_handled"));
	EXPECT_EQ(int(input->get_joy_info(3)["vendor_id"]), 7);

	// XInput devices keep the driver's name.
	input->joy_connection_changed(4, true, "Driver Name", "__XINPUT_DEVICE__");
	EXPECT_EQ(std_string(input->get_joy_name(4)), "Driver Name");

	EXPECT_EQ(input->get_connected_joypads().size(), 5);
	input->joy_connection_changed(1, false, "", "");
	// Id 0 is still connected, so the id just freed is the lowest one available.
	EXPECT_EQ(input->find_free_joy_id(), 1);
	EXPECT_EQ(std_string(input->get_joy_guid(1)), "");
	EXPECT_EQ(input->get_connected_joypads().size(), 4);
	// The queue still holds the connections of devices 1 to 4, followed by the disconnection of
	// device 1. They are delivered in that order, so the listener ends on the disconnection.
	queue->flush();
	EXPECT_FALSE(listener->last_connected);
	EXPECT_EQ(listener->last_device, 1);

	// A never-seen id: empty name, a record made, not connected; guid and info report without one.
	{
		ErrorCapture errors;
		// The guid and info queries have to run before get_joy_name(9), because the name query
		// creates the record whose absence they report.
		EXPECT_EQ(std_string(input->get_joy_guid(9)), "");
		EXPECT_TRUE(input->get_joy_info(9).is_empty());
		ASSERT_EQ(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"!joy_names.has(p_device)\" is true. Returning: \"\"");
		EXPECT_EQ(errors.errors[1].error, "Condition \"!joy_names.has(p_device)\" is true. Returning: Dictionary()");
	}
	EXPECT_EQ(std_string(input->get_joy_name(9)), "");
	{
		ErrorCapture errors;
		// The same query as before is now silent, since the name query has left an empty record
		// for id 9.
		EXPECT_EQ(std_string(input->get_joy_guid(9)), "");
		EXPECT_TRUE(errors.errors.empty());
	}
	EXPECT_EQ(input->get_connected_joypads().size(), 4);
	// No connection change is reported after the last flush, so no such signal is still queued for
	// the listener when it is deleted.
	memdelete(listener);
}

TEST_F(InputJoypadTest, DisconnectionClearsJoypadState) {
	map->add_action("fire");
	// Device -1 binds the button for every device, so the press from device 0 below triggers the
	// action.
	map->action_add_event("fire", InputEventJoypadButton::create_for_button(JoyButton::A, -1));
	// With accumulation off, a parsed event takes effect at once and the state can be checked on
	// the next line without a flush.
	input->set_use_accumulated_input(false);
	input->joy_connection_changed(0, true, "Pad", "xinput");
	Ref<InputEventJoypadButton> press = InputEventJoypadButton::create_for_button(JoyButton::A, 0);
	press->set_pressed(true);
	input->parse_input_event(press);
	Ref<InputEventJoypadMotion> motion = InputEventJoypadMotion::create_for_axis(JoyAxis::LEFT_X, 0.7f, 0);
	input->parse_input_event(motion);
	EXPECT_TRUE(input->is_joy_button_pressed(0, JoyButton::A));
	EXPECT_TRUE(input->is_action_pressed("fire"));
	input->joy_connection_changed(0, false, "", "");
	EXPECT_FALSE(input->is_joy_button_pressed(0, JoyButton::A));
	EXPECT_EQ(input->get_joy_axis(0, JoyAxis::LEFT_X), 0.0f);
	// The action was held only by the lost device's button, so it has to be released too, or it
	// would stay pressed with nothing left to release it.
	EXPECT_FALSE(input->is_action_pressed("fire"));
	queue->flush();
}

TEST_F(InputJoypadTest, AddingAndRemovingMappings) {
	input->joy_connection_changed(0, true, "A", "abcd");
	EXPECT_EQ(input->get_joypad(0)->mapping_index, 6);
	EXPECT_EQ(std_string(input->get_joy_name(0)), "Env Pad");
	// The new row is appended at index 8 and does not overwrite row 6, which has the same guid.
	// Passing true moves devices that are already connected over to the new row, name included.
	input->add_joy_mapping("abcd,Newer Pad,a:b0", true);
	EXPECT_EQ(input->get_joypad(0)->mapping_index, 8);
	EXPECT_EQ(std_string(input->get_joy_name(0)), "Newer Pad");
	input->joy_connection_changed(1, true, "B", "abce");
	EXPECT_EQ(input->get_joypad(1)->mapping_index, 7);

	// Entries 6 and 8 go; device 0 used 8 (removed), device 1 used 7 (shifts to 6).
	input->remove_joy_mapping("abcd");
	// Nine rows less the two with guid "abcd" leave seven.
	EXPECT_EQ(input->get_mapping_database().size(), 7);
	EXPECT_EQ(input->get_joypad(0)->mapping_index, -1);
	// Losing the mapping resets only the index; the name taken from the removed row stays.
	EXPECT_EQ(std_string(input->get_joy_name(0)), "Newer Pad");
	EXPECT_EQ(input->get_joypad(1)->mapping_index, 6);
	EXPECT_EQ(std_string(input->get_mapping_database()[6].guid), "abce");
	queue->flush();
}

TEST_F(InputJoypadTest, IgnoredDevicesFromTheEnvironment) {
	// The ids are compared with their bytes swapped: 0x045e in the list matches 0x5e04 here, and
	// 0x028e matches 0x8e02. The unswapped pair is therefore not ignored.
	EXPECT_TRUE(input->should_ignore_device(0x5e04, 0x8e02));
	EXPECT_FALSE(input->should_ignore_device(0x045e, 0x028e));
	// The entry "0x1234/" has no product part, which is read as product 0.
	EXPECT_TRUE(input->should_ignore_device(0x3412, 0));
}

TEST_F(InputJoypadTest, FocusLossReleasesHeldInput) {
	map->add_action("key_action");
	map->action_add_event("key_action", InputEventKey::create_reference(Key::K));
	map->add_action("pad_action");
	map->action_add_event("pad_action", InputEventJoypadButton::create_for_button(JoyButton::B, -1));
	input->set_use_accumulated_input(false);
	Ref<InputEventKey> key;
	key.instantiate();
	key->set_keycode(Key::K);
	key->set_pressed(true);
	input->parse_input_event(key);
	Ref<InputEventJoypadButton> button = InputEventJoypadButton::create_for_button(JoyButton::B, 0);
	button->set_pressed(true);
	input->parse_input_event(button);

	// Releasing is tried twice. The first call, made while the application still has focus, must
	// change nothing; the second follows the loss of focus.
	input->release_held_input();
	EXPECT_TRUE(input->is_key_pressed(Key::K)) << "nothing happens while focused";
	input->set_application_focused(false);
	input->release_held_input();
	EXPECT_FALSE(input->is_key_pressed(Key::K));
	EXPECT_FALSE(input->is_action_pressed("key_action"));
	EXPECT_TRUE(input->is_action_pressed("pad_action")) << "held by joypad input only";
	EXPECT_TRUE(input->is_joy_button_pressed(0, JoyButton::B));
	EXPECT_TRUE(input->is_joypad_input_accepted());

	// Turning this on while already unfocused releases the joypad state at once, without another
	// call to release_held_input().
	input->set_ignore_joypad_on_unfocused_application(true);
	EXPECT_FALSE(input->is_action_pressed("pad_action"));
	EXPECT_FALSE(input->is_joy_button_pressed(0, JoyButton::B));
	EXPECT_FALSE(input->is_joypad_input_accepted());
}

namespace {

// The dispatch function receives only the event and has no fixture to write to, so the events are
// collected at file level.
std::vector<Ref<InputEvent>> joy_events;

void record_joy_event(const Ref<InputEvent> &p_event) {
	joy_events.push_back(p_event);
}

class InputJoypadRawTest : public InputJoypadTest {
protected:
	void SetUp() override {
		InputJoypadTest::SetUp();
		input->set_use_accumulated_input(false);
		input->set_event_dispatch_function(&record_joy_event);
	}
	void TearDown() override {
		// Drops the references to the recorded events before the base fixture deletes the engine
		// objects, and keeps them out of the next test.
		joy_events.clear();
		InputJoypadTest::TearDown();
	}

	// The dispatched events since the last call, as "B<index>:<0|1>" and "A<index>:<value>".
	std::vector<std::string> take() {
		std::vector<std::string> out;
		for (const Ref<InputEvent> &event : joy_events) {
			// Assigning to a Ref of another event class gives a null Ref when the type does not
			// fit, so at most one of the two is valid. Events of other kinds are left out of the
			// result.
			const Ref<InputEventJoypadButton> button = event;
			const Ref<InputEventJoypadMotion> motion = event;
			if (button.is_valid()) {
				out.push_back("B" + std::to_string(int(button->get_button_index())) + ":" + (button->is_pressed() ? "1" : "0"));
			} else if (motion.is_valid()) {
				out.push_back("A" + std::to_string(int(motion->get_axis())) + ":" + std_string(String::num(motion->get_axis_value(), 4)));
			}
		}
		joy_events.clear();
		return out;
	}
};

using Events = std::vector<std::string>;

} // namespace

TEST_F(InputJoypadRawTest, PassThroughWithoutMapping) {
	input->joy_button(0, JoyButton(20), true);
	input->joy_button(0, JoyButton(20), true);
	input->joy_axis(0, JoyAxis(7), 0.25f);
	input->joy_axis(0, JoyAxis(7), 0.25f);
	// Without a mapping the raw index goes out unchanged, and repeating the same value sends no
	// second event.
	EXPECT_EQ(take(), (Events{ "B20:1", "A7:0.25" }));
	EXPECT_TRUE(input->is_joy_button_pressed(0, JoyButton(20)));
	EXPECT_FLOAT_EQ(input->get_joy_axis(0, JoyAxis(7)), 0.25f);
	EXPECT_EQ(input->get_joy_axis(0, JoyAxis(3)), 0.0f);

	ErrorCapture errors;
	input->joy_button(5, JoyButton(128), true);
	input->joy_axis(6, JoyAxis(10), 1.0f);
	ASSERT_EQ(errors.errors.size(), 2u);
	EXPECT_NE(input->get_joypad(5), nullptr) << "the button report made the record";
	EXPECT_EQ(input->get_joypad(6), nullptr) << "the axis report made none";
	EXPECT_TRUE(take().empty());
}

TEST_F(InputJoypadRawTest, HalfAxisDpad) {
	input->joy_connection_changed(0, true, "M30", "03000000c82d00005106000000000000");
	input->joy_axis(0, JoyAxis(2), -1.0f);
	EXPECT_EQ(take(), (Events{ "B11:1" }));
	input->joy_axis(0, JoyAxis(2), 1.0f);
	// Going straight from -1.0 to 1.0 leaves one half and enters the other in a single report. The
	// new direction is pressed before the old one is released.
	EXPECT_EQ(take(), (Events{ "B12:1", "B11:0" }));
	input->joy_axis(0, JoyAxis(2), 0.0f);
	EXPECT_EQ(take(), (Events{ "B12:0" }));
	queue->flush();
}

TEST_F(InputJoypadRawTest, AxesButtonsAndHats) {
	// The row is added before the device connects, so there is no connected device to update and
	// false is enough.
	input->add_joy_mapping("t,Test,lefttrigger:a2,+lefty:+a4,righty:a3~,+righty:b3,-rightx:b8,a:a5,dpup:h0.1", false);
	input->joy_connection_changed(0, true, "T", "t");
	input->joy_axis(0, JoyAxis(2), -1.0f);
	input->joy_axis(0, JoyAxis(2), 0.0f);
	input->joy_axis(0, JoyAxis(2), 1.0f);
	// A trigger runs from 0 to 1 while the raw axis runs from -1 to 1, so the value becomes (v +
	// 1) / 2: -1 gives 0, 0 gives 0.5 and 1 gives 1. The first report is sent even though its
	// result is 0.
	EXPECT_EQ(take(), (Events{ "A4:0.0", "A4:0.5", "A4:1.0" }));
	input->joy_axis(0, JoyAxis(4), 0.75f);
	input->joy_axis(0, JoyAxis(4), -0.5f);
	EXPECT_EQ(take(), (Events{ "A1:0.75" })) << "the positive half does not take negative values";
	input->joy_axis(0, JoyAxis(3), 0.5f);
	EXPECT_EQ(take(), (Events{ "A3:-0.5" }));
	input->joy_button(0, JoyButton(3), true);
	input->joy_button(0, JoyButton(3), false);
	input->joy_button(0, JoyButton(8), true);
	// A button bound to half an axis gives the full value of that half, so "+righty" goes to 1.0
	// and "-rightx" to -1.0. Releasing the button returns the axis to 0.
	EXPECT_EQ(take(), (Events{ "A3:1.0", "A3:0.0", "A2:-1.0" }));
	// An axis driving a button: exactly 0.5 is released, above is pressed once.
	input->joy_axis(0, JoyAxis(5), 0.5f);
	input->joy_axis(0, JoyAxis(5), 0.5001f);
	input->joy_axis(0, JoyAxis(5), 0.9f);
	EXPECT_EQ(take(), (Events{ "B0:1" }));
	EXPECT_TRUE(input->is_joy_button_pressed(0, JoyButton::A));

	// Hat: 1 -> 3 presses right only; 3 -> 0 releases up then right. Unbound directions keep
	// the default D-pad buttons.
	input->joy_hat(0, 1);
	// 3 is bits 1 and 2 together. Up was already held, so only the change in bit 2 produces an
	// event.
	input->joy_hat(0, 3);
	EXPECT_EQ(take(), (Events{ "B11:1", "B14:1" }));
	input->joy_hat(0, 0);
	EXPECT_EQ(take(), (Events{ "B11:0", "B14:0" }));
	queue->flush();
}

TEST_F(InputJoypadRawTest, UnfocusedInputIsDropped) {
	input->set_application_focused(false);
	input->set_ignore_joypad_on_unfocused_application(true);
	input->joy_button(0, JoyButton::A, true);
	input->joy_axis(0, JoyAxis::LEFT_X, 1.0f);
	input->joy_hat(0, 1);
	EXPECT_TRUE(take().empty());
	// The reports are dropped before a record is made for the device, not just before the event is
	// sent.
	EXPECT_EQ(input->get_joypad(0), nullptr);
}

namespace {

// Answers the capability queries from its two flags and records what set_joy_light() receives, so
// tests can see the colour after Input has converted it.
class RumbleLightFeatures : public Input::JoypadFeatures {
public:
	bool vibration = true;
	bool light = true;
	Color last_color;
	int light_calls = 0;
	bool has_joy_vibration() const override { return vibration; }
	bool has_joy_light() const override { return light; }
	void set_joy_light(const Color &p_color) override {
		last_color = p_color;
		light_calls++;
	}
};

} // namespace

TEST_F(InputJoypadTest, Vibration) {
	RumbleLightFeatures features;
	input->joy_connection_changed(0, true, "Pad", "xinput");
	input->set_joy_features(0, &features);
	EXPECT_TRUE(input->has_joy_vibration(0));

	input->start_joy_vibration(0, 0.5f, 1.0f);
	EXPECT_EQ(input->get_joy_vibration_strength(0), Vector2(0.5, 1.0));
	// No duration was given, and the time remaining starts at 65.535 seconds. The tolerance covers
	// the time that passes between the two calls.
	EXPECT_NEAR(input->get_joy_vibration_remaining_duration(0), 65.535, 0.05);
	EXPECT_TRUE(input->is_joy_vibrating(0));
	const uint64_t first_time = input->get_joy_vibration_request_time(0);
	// Strengths must lie between 0 and 1. One value on each side of the range is tried, and the
	// unchanged request time shows that neither replaced the running request.
	input->start_joy_vibration(0, 1.2f, 0.5f);
	input->start_joy_vibration(0, -0.1f, 0.5f);
	EXPECT_EQ(input->get_joy_vibration_strength(0), Vector2(0.5, 1.0)) << "out of range: ignored";
	EXPECT_EQ(input->get_joy_vibration_request_time(0), first_time);

	input->start_joy_vibration(0, 0.2f, 0.2f, 100.0f);
	// The requested 100 seconds are stored as given, but the time remaining is capped at 65.535.
	EXPECT_NEAR(input->get_joy_vibration_remaining_duration(0), 65.535, 0.05);
	EXPECT_EQ(input->get_joy_vibration_duration(0), 100.0f);
	input->start_joy_vibration(0, 0.2f, 0.2f, -1.0f);
	EXPECT_EQ(input->get_joy_vibration_remaining_duration(0), 0.0f);
	input->stop_joy_vibration(0);
	EXPECT_FALSE(input->is_joy_vibrating(0));
	EXPECT_EQ(input->get_joy_vibration_strength(0), Vector2());

	// Without rumble support the request is recorded but nothing remains.
	input->start_joy_vibration(3, 1.0f, 1.0f);
	EXPECT_EQ(input->get_joy_vibration_strength(3), Vector2(1, 1));
	EXPECT_EQ(input->get_joy_vibration_remaining_duration(3), 0.0f);

	// Unfocused with joypads ignored: start dropped, stop recorded.
	input->start_joy_vibration(0, 0.3f, 0.3f);
	input->set_application_focused(false);
	input->set_ignore_joypad_on_unfocused_application(true);
	EXPECT_EQ(input->get_joy_vibration_strength(0), Vector2()) << "stopped by the release of held input";
	input->start_joy_vibration(0, 0.9f, 0.9f);
	EXPECT_EQ(input->get_joy_vibration_strength(0), Vector2());
	queue->flush();
}

TEST_F(InputJoypadTest, LightInLinearLight) {
	RumbleLightFeatures features;
	input->set_joy_light(0, Color(1, 1, 1));
	input->joy_connection_changed(0, true, "Pad", "xinput");
	input->set_joy_light(0, Color(1, 1, 1));
	EXPECT_EQ(features.light_calls, 0) << "no feature object yet";
	input->set_joy_features(0, &features);
	EXPECT_TRUE(input->has_joy_light(0));
	input->set_joy_light(0, Color(1, 0.5, 0, 0.3));
	ASSERT_EQ(features.light_calls, 1);
	EXPECT_FLOAT_EQ(features.last_color.r, 1.0f);
	// Red, green and blue are converted from sRGB to linear light: ((0.5 + 0.055) / 1.055) ^ 2.4
	// is about 0.214041. Alpha is passed on unchanged.
	EXPECT_NEAR(features.last_color.g, 0.214041, 1e-6);
	EXPECT_EQ(features.last_color.b, 0.0f);
	EXPECT_FLOAT_EQ(features.last_color.a, 0.3f);
	input->set_joy_light(0, Color(0.04, 0.04, 0.04));
	// 0.04 lies below the sRGB threshold of 0.04045, where the curve is a straight line and the
	// value is divided by 12.92.
	EXPECT_NEAR(features.last_color.r, 0.04 / 12.92, 1e-7);
	// The feature object lives on this test's stack while Input lasts until TearDown, so the
	// pointer is taken back first.
	input->set_joy_features(0, nullptr);
	queue->flush();
}
