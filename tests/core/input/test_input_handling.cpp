// The handling of events by Input: held keys and buttons, touch and mouse emulation, gestures,
// the velocity track, and the per-action states with their queries across frames.
#include "core/input/input.h"

#include "core/config/engine.h"
#include "core/input/input_map.h"
#include "core/input/keyboard.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds events to Input and observes two outcomes: the state its queries report, and the events it
// passes on, which a callback collects in this list. The fixture builds a fresh engine, action map
// and input object for each test and empties the list afterwards. Events are handled at once by
// default; tests of buffering switch it on and must flush before they look. Action tests first
// bind events in the map, then parse matching events, and move the engine's frame counters by hand
// to see when the "just" queries expire.
std::vector<Ref<InputEvent>> dispatched;

// Keeps a reference, not a copy, so tests can compare pointers to tell the original event from an
// emulated one.
void record_dispatched(const Ref<InputEvent> &p_event) {
	dispatched.push_back(p_event);
}

// Sets neither a physical code nor a label, so a release built here affects only the keycode set.
Ref<InputEventKey> key(Key p_code, bool p_pressed, bool p_ctrl = false) {
	Ref<InputEventKey> event;
	event.instantiate();
	event->set_keycode(p_code);
	event->set_pressed(p_pressed);
	event->set_ctrl_pressed(p_ctrl);
	return event;
}

Ref<InputEventMouseButton> mouse(MouseButton p_button, bool p_pressed) {
	Ref<InputEventMouseButton> event;
	event.instantiate();
	event->set_button_index(p_button);
	event->set_pressed(p_pressed);
	return event;
}

// The fixed position (5, 6) is what MouseFromTouch expects to find in the emulated button event.
Ref<InputEventScreenTouch> touch(int p_index, bool p_pressed) {
	Ref<InputEventScreenTouch> event;
	event.instantiate();
	event->set_index(p_index);
	event->set_pressed(p_pressed);
	event->set_position(Vector2(5, 6));
	return event;
}

Ref<InputEventJoypadMotion> axis(int p_device, JoyAxis p_axis, float p_value) {
	Ref<InputEventJoypadMotion> event;
	event.instantiate();
	event->set_device(p_device);
	event->set_axis(p_axis);
	event->set_axis_value(p_value);
	return event;
}

// Owns the objects under test. Input reaches the action map through InputMap::get_singleton(), so
// the map has to exist while actions are queried.
class InputHandlingTest : public ObjectLeakCheckTest {
protected:
	Engine *engine = nullptr;
	InputMap *map = nullptr;
	Input *input = nullptr;

	void SetUp() override {
		// The base set-up runs before any object is made and the base tear-down after the last is
		// freed, so everything the test creates lies between the two.
		ObjectLeakCheckTest::SetUp();
		engine = new Engine;
		map = memnew(InputMap);
		input = memnew(Input);
		// With accumulation off, parse_input_event handles an event before it returns, which lets
		// most tests query the state on the next line.
		input->set_use_accumulated_input(false);
		input->set_event_dispatch_function(&record_dispatched);
	}
	void TearDown() override {
		// The list is global and would otherwise keep its events alive beyond the test, past the
		// base tear-down.
		dispatched.clear();
		// Objects go in the reverse order of their creation, so Input is gone before the map and
		// the engine.
		memdelete(input);
		memdelete(map);
		delete engine;
		ObjectLeakCheckTest::TearDown();
	}

	// One main-loop iteration boundary: the process frame ends.
	void next_process_frame() { engine->increment_process_frames(); }
};

} // namespace

TEST_F(InputHandlingTest, KeysAreHeldAfterTheFlush) {
	input->set_use_accumulated_input(true);
	Ref<InputEventKey> press = key(Key::A, true);
	// A different physical key shows that the two codes are held in separate sets.
	press->set_physical_keycode(Key::Q);
	input->parse_input_event(press);
	// The event is only buffered so far; the state changes when the buffer is flushed.
	EXPECT_FALSE(input->is_key_pressed(Key::A));
	input->flush_buffered_events();
	EXPECT_TRUE(input->is_key_pressed(Key::A));
	EXPECT_TRUE(input->is_physical_key_pressed(Key::Q));
	// The press carried no label, and this must not make the NONE label count as held.
	EXPECT_FALSE(input->is_key_label_pressed(Key::NONE));
	EXPECT_TRUE(input->is_anything_pressed());

	Ref<InputEventKey> echo_release = key(Key::A, false);
	// Marked as an echo, even a release is ignored for the held state; the real release follows
	// below.
	echo_release->set_echo(true);
	input->parse_input_event(echo_release);
	input->flush_buffered_events();
	EXPECT_TRUE(input->is_key_pressed(Key::A)) << "an echo changes no held key";

	input->parse_input_event(key(Key::A, false));
	input->flush_buffered_events();
	EXPECT_FALSE(input->is_key_pressed(Key::A));
	EXPECT_TRUE(input->is_physical_key_pressed(Key::Q)) << "a release without a physical code leaves that set";
}

TEST_F(InputHandlingTest, MouseButtonsAndMotionsMerge) {
	input->parse_input_event(mouse(MouseButton::RIGHT, true));
	EXPECT_TRUE(input->is_mouse_button_pressed(MouseButton::RIGHT));
	// Button 2 owns bit 1, so the mask is 2.
	EXPECT_EQ(int64_t(input->get_mouse_button_mask()), 2);
	Ref<InputEventMouseButton> canceled = mouse(MouseButton::RIGHT, true);
	canceled->set_canceled(true);
	canceled->set_global_position(Vector2(7, 8));
	// A canceled press works like a release and clears the button, although its pressed flag is
	// set. The tracked mouse position comes from the event's global position.
	input->parse_input_event(canceled);
	EXPECT_FALSE(input->is_mouse_button_pressed(MouseButton::RIGHT));
	EXPECT_EQ(input->get_mouse_position(), Vector2(7, 8));
	{
		// The inner scope limits the capture to this one call. NONE has no bit, so it gives one
		// error and leaves the mask at 0.
		ErrorCapture errors;
		input->parse_input_event(mouse(MouseButton::NONE, true));
		EXPECT_EQ(errors.errors.size(), 1u);
	}
	EXPECT_EQ(int64_t(input->get_mouse_button_mask()), 0);

	// Accumulation keeps one of two mergeable motions; agile flushing keeps both.
	dispatched.clear();
	input->set_use_accumulated_input(true);
	Ref<InputEventMouseMotion> first;
	first.instantiate();
	Ref<InputEventMouseMotion> second;
	second.instantiate();
	input->parse_input_event(first);
	input->parse_input_event(second);
	input->flush_buffered_events();
	// Both motions have the same mask, window and modifiers, so the second is folded into the
	// first before dispatch.
	EXPECT_EQ(dispatched.size(), 1u);
	dispatched.clear();
	input->set_use_accumulated_input(false);
	input->set_agile_event_flushing(true);
	input->parse_input_event(first);
	input->parse_input_event(second);
	input->flush_buffered_events();
	EXPECT_EQ(dispatched.size(), 2u);
}

TEST_F(InputHandlingTest, TouchFromMouse) {
	input->set_emulate_touch_from_mouse(true);
	Ref<InputEventMouseButton> left = mouse(MouseButton::LEFT, true);
	left->set_position(Vector2(3, 4));
	left->set_double_click(true);
	input->parse_input_event(left);
	// The emulated touch is dispatched first and the original button event second.
	ASSERT_EQ(dispatched.size(), 2u);
	// Assigning to a Ref of another event type leaves it empty when the types differ, so
	// is_valid() doubles as the type check.
	Ref<InputEventScreenTouch> emulated = dispatched[0];
	ASSERT_TRUE(emulated.is_valid());
	EXPECT_TRUE(emulated->is_pressed());
	EXPECT_TRUE(emulated->is_double_tap());
	EXPECT_EQ(emulated->get_position(), Vector2(3, 4));
	// The emulation id lets a receiver tell this touch from one made by a real screen.
	EXPECT_EQ(emulated->get_device(), InputEvent::DEVICE_ID_EMULATION);
	EXPECT_EQ(dispatched[1].ptr(), left.ptr());

	dispatched.clear();
	input->parse_input_event(mouse(MouseButton::RIGHT, true));
	// Only the original arrives, since the right button emulates no touch.
	EXPECT_EQ(dispatched.size(), 1u);

	dispatched.clear();
	Ref<InputEventMouseMotion> drag_motion;
	drag_motion.instantiate();
	// The held left button in the mask is what turns this motion into a drag.
	drag_motion->set_button_mask(MouseButtonMask::LEFT);
	drag_motion->set_relative(Vector2(1, 0));
	input->parse_input_event(drag_motion);
	ASSERT_EQ(dispatched.size(), 2u);
	EXPECT_TRUE(Ref<InputEventScreenDrag>(dispatched[0]).is_valid());
}

TEST_F(InputHandlingTest, MouseFromTouch) {
	input->set_emulate_mouse_from_touch(true);
	input->parse_input_event(touch(0, true));
	// As with the other direction, the emulated event comes before the original.
	ASSERT_EQ(dispatched.size(), 2u);
	Ref<InputEventMouseButton> emulated = dispatched[0];
	ASSERT_TRUE(emulated.is_valid());
	EXPECT_TRUE(emulated->is_pressed());
	EXPECT_EQ(emulated->get_button_index(), MouseButton::LEFT);
	EXPECT_EQ(emulated->get_global_position(), Vector2(5, 6));
	// The emulated press also updates the button state, so polling code sees it as well as event
	// handlers.
	EXPECT_TRUE(input->is_mouse_button_pressed(MouseButton::LEFT));

	dispatched.clear();
	// Finger 0 still holds the mouse, so the two events counted below are just the touches
	// themselves.
	input->parse_input_event(touch(1, true));
	input->parse_input_event(touch(1, false));
	EXPECT_EQ(dispatched.size(), 2u) << "the second finger drives no mouse";

	dispatched.clear();
	Ref<InputEventScreenDrag> drag;
	drag.instantiate();
	// Index 0 is the finger that pressed the emulated button, so its drag moves the mouse.
	drag->set_index(0);
	drag->set_relative(Vector2(2, 2));
	input->parse_input_event(drag);
	ASSERT_EQ(dispatched.size(), 2u);
	EXPECT_TRUE(Ref<InputEventMouseMotion>(dispatched[0]).is_valid());

	dispatched.clear();
	input->parse_input_event(touch(0, false));
	ASSERT_EQ(dispatched.size(), 2u);
	emulated = dispatched[0];
	ASSERT_TRUE(emulated.is_valid());
	EXPECT_FALSE(emulated->is_pressed());
	EXPECT_FALSE(input->is_mouse_button_pressed(MouseButton::LEFT));

	// release_emulated_touch_mouse releases the left button a touch point holds.
	input->parse_input_event(touch(2, true));
	// With finger 0 lifted, the next finger down takes over the mouse, whatever its index.
	EXPECT_TRUE(input->is_mouse_button_pressed(MouseButton::LEFT));
	// The button is let go without any touch release having been parsed.
	input->release_emulated_touch_mouse();
	EXPECT_FALSE(input->is_mouse_button_pressed(MouseButton::LEFT));
}

TEST_F(InputHandlingTest, GesturesAreDispatchedOnce) {
	Ref<InputEventPanGesture> pan;
	pan.instantiate();
	input->parse_input_event(pan);
	ASSERT_EQ(dispatched.size(), 1u);
	// One entry with the same pointer: the gesture is passed on as it is, without a copy or an
	// emulated companion.
	EXPECT_EQ(dispatched[0].ptr(), pan.ptr());
}

TEST_F(InputHandlingTest, VelocityTrack) {
	Input::VelocityTrack track;
	// Times are given in microseconds, so the track starts at one second and the next update comes
	// 50 ms later.
	track.reset_at(1000000);
	track.update_at(Vector2(10, 0), Vector2(20, 0), 1050000);
	EXPECT_EQ(track.velocity, Vector2()) << "less than 0.1 s sampled";
	track.update_at(Vector2(10, 0), Vector2(20, 0), 1100000);
	// The two updates cover 0.1 s together: 10 + 10 = 20 units give 200 per second, and 20 + 20 =
	// 40 screen units give 400.
	EXPECT_NEAR(track.velocity.x, 200.0, 1e-3);
	EXPECT_NEAR(track.screen_velocity.x, 400.0, 1e-3);

	// A pause of 72 minutes and 50 ms is a long gap, not a 50 ms step.
	const uint64_t later = 1100000 + (uint64_t(1) << 32) + 50000;
	track.update_at(Vector2(1, 0), Vector2(1, 0), later);
	// After a long gap the old samples are dropped: velocity is zero, and the sum restarts with
	// this movement and no elapsed time.
	EXPECT_EQ(track.velocity, Vector2());
	EXPECT_EQ(track.accumulated_delta, Vector2(1, 0));
	EXPECT_EQ(track.accumulated_time, 0.0f);

	// A drag gets the velocity of its touch point's track written into it.
	Ref<InputEventScreenDrag> drag;
	drag.instantiate();
	drag->set_index(9);
	// The preset velocity is there to be overwritten; the track of touch 9 has too little sampled
	// time, so zero replaces it.
	drag->set_velocity(Vector2(99, 99));
	input->parse_input_event(drag);
	EXPECT_EQ(drag->get_velocity(), Vector2());
}

TEST_F(InputHandlingTest, ActionHeldByTwoDevicesAndTwoKeys) {
	// The dead zone of 0.2 decides the joypad strength checked further down.
	map->add_action("move", 0.2f);
	map->action_add_event("move", InputEventKey::create_reference(Key::D));
	map->action_add_event("move", InputEventKey::create_reference(Key::RIGHT));
	map->action_add_event("move", InputEventJoypadMotion::create_for_axis(JoyAxis::LEFT_X, 1.0f, -1));

	input->parse_input_event(key(Key::D, true));
	input->parse_input_event(key(Key::RIGHT, true));
	input->parse_input_event(axis(0, JoyAxis::LEFT_X, 0.6f));
	EXPECT_TRUE(input->is_action_pressed("move"));
	// The strongest source wins: the keys give 1.0 and the joypad 0.5.
	EXPECT_FLOAT_EQ(input->get_action_strength("move"), 1.0f);
	// The sources are released one at a time, because the action must stay pressed until the last
	// one lets go.
	input->parse_input_event(key(Key::D, false));
	EXPECT_TRUE(input->is_action_pressed("move")) << "the other key still holds it";
	input->parse_input_event(key(Key::RIGHT, false));
	EXPECT_TRUE(input->is_action_pressed("move")) << "the joypad still holds it";
	// Strength is rescaled from the dead zone up to 1: (0.6 - 0.2) / (1 - 0.2) = 0.5. The raw
	// strength below skips that step and stays 0.6.
	EXPECT_FLOAT_EQ(input->get_action_strength("move"), 0.5f);
	EXPECT_FLOAT_EQ(input->get_action_raw_strength("move"), 0.6f);
	EXPECT_FLOAT_EQ(input->get_joy_axis(0, JoyAxis::LEFT_X), 0.6f);
	// A value of 0 lies below the dead zone and so counts as the joypad's release.
	input->parse_input_event(axis(0, JoyAxis::LEFT_X, 0.0f));
	EXPECT_FALSE(input->is_action_pressed("move"));
}

TEST_F(InputHandlingTest, JustPressedAcrossFrames) {
	map->add_action("jump");
	map->action_add_event("jump", InputEventKey::create_reference(Key::SPACE));
	Ref<InputEventKey> press = key(Key::SPACE, true);
	input->parse_input_event(press);
	// The process step of this iteration.
	EXPECT_TRUE(input->is_action_just_pressed("jump"));
	// The event is compared by identity, so the equal-looking key event on the next line does not
	// count.
	EXPECT_TRUE(input->is_action_just_pressed_by_event("jump", press));
	EXPECT_FALSE(input->is_action_just_pressed_by_event("jump", key(Key::SPACE, true)));
	// The next physics step.
	engine->increment_physics_frames();
	engine->set_in_physics_frame(true);
	EXPECT_TRUE(input->is_action_just_pressed("jump"));
	engine->increment_physics_frames();
	EXPECT_FALSE(input->is_action_just_pressed("jump"));
	engine->set_in_physics_frame(false);
	// The process side has a counter of its own, and the press stops being new there once that
	// moves on. The action stays held throughout.
	next_process_frame();
	EXPECT_FALSE(input->is_action_just_pressed("jump"));
	EXPECT_TRUE(input->is_action_pressed("jump"));

	// Pressed and released between two frames: both "just" queries hold, the action is not held.
	map->add_action("tap");
	map->action_add_event("tap", InputEventKey::create_reference(Key::T));
	// No frame counter moves between press and release, so a poll once per frame would miss the
	// tap without the "just" queries.
	input->parse_input_event(key(Key::T, true));
	input->parse_input_event(key(Key::T, false));
	EXPECT_TRUE(input->is_action_just_pressed("tap"));
	EXPECT_TRUE(input->is_action_just_released("tap"));
	EXPECT_FALSE(input->is_action_pressed("tap"));
}

TEST_F(InputHandlingTest, PressAndReleaseByCall) {
	map->add_action("use");
	// Strength is limited to 0…1, so 2.0 is stored as 1.0.
	input->action_press("use", 2.0f);
	EXPECT_FLOAT_EQ(input->get_action_strength("use"), 1.0f);
	EXPECT_TRUE(input->is_action_just_pressed("use"));
	// The first press has to expire here; otherwise the check after the second press could not
	// tell which of them it saw.
	next_process_frame();
	// Clamped to 0, yet the action still counts as pressed: the call decides that, not the
	// strength.
	input->action_press("use", -1.0f);
	EXPECT_TRUE(input->is_action_pressed("use"));
	EXPECT_FLOAT_EQ(input->get_action_strength("use"), 0.0f);
	EXPECT_FALSE(input->is_action_just_pressed("use")) << "the second press stamps nothing";
	input->action_release("use");
	EXPECT_FALSE(input->is_action_pressed("use"));
	EXPECT_TRUE(input->is_action_just_released("use"));

	map->add_action("idle");
	// Releasing an action that was never pressed is still recorded as a release in this frame.
	input->action_release("idle");
	EXPECT_TRUE(input->is_action_just_released("idle"));

	ErrorCapture errors;
	// Each of the three calls on an unknown action reports one error and returns its neutral
	// value, in the order checked below.
	input->action_press("missing");
	EXPECT_FALSE(input->is_action_pressed("missing"));
	EXPECT_EQ(input->get_action_strength("missing"), 0.0f);
	ASSERT_EQ(errors.errors.size(), 3u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"!InputMap::get_singleton()->has_action(p_action)\" is true.");
	EXPECT_EQ(errors.errors[1].error, "Condition \"!InputMap::get_singleton()->has_action(p_action)\" is true. Returning: false");
	EXPECT_EQ(errors.errors[2].error, "Condition \"!InputMap::get_singleton()->has_action(p_action)\" is true. Returning: 0.0");
	EXPECT_EQ(errors.errors[0].message, "The InputMap action \"missing\" doesn't exist.");
}

TEST_F(InputHandlingTest, ExactStateAndErasingEvents) {
	map->add_action("save");
	map->action_add_event("save", InputEventKey::create_reference(Key::S));
	// Ctrl is held but the binding has none: the action is pressed in the loose sense, while the
	// exact query on the next line but one refuses it.
	input->parse_input_event(key(Key::S, true, true));
	EXPECT_TRUE(input->is_action_pressed("save"));
	EXPECT_FALSE(input->is_action_pressed("save", true));
	// Removing the bindings of a held action releases it, since no later key event could do so any
	// more. It therefore also counts as just released.
	map->action_erase_events("save");
	EXPECT_FALSE(input->is_action_pressed("save"));
	EXPECT_TRUE(input->is_action_just_released("save"));

	// Erasing the action itself does not release it.
	map->add_action("hold");
	map->action_add_event("hold", InputEventKey::create_reference(Key::H));
	input->parse_input_event(key(Key::H, true));
	map->erase_action("hold");
	map->add_action("hold");
	// The pressed state is kept under the action's name, so the newly added action takes over the
	// old one's state.
	EXPECT_TRUE(input->is_action_pressed("hold"));
}

TEST_F(InputHandlingTest, AxisAndVector) {
	for (const char *name : { "left", "right", "up", "down" }) {
		// A dead zone of 0 for each action leaves the shaping to the one passed to get_vector.
		map->add_action(name, 0.0f);
	}
	EXPECT_EQ(input->get_vector("left", "right", "up", "down"), Vector2());
	input->action_press("right");
	EXPECT_EQ(input->get_vector("left", "right", "up", "down", 0.0f), Vector2(1, 0));
	input->action_press("down");
	const Vector2 diagonal = input->get_vector("left", "right", "up", "down", 0.0f);
	// Right and down alone would give (1, 1) with length 1.414, so the vector is cut to length 1
	// and each part becomes about 0.707.
	EXPECT_NEAR(diagonal.length(), 1.0, 1e-6);
	EXPECT_NEAR(diagonal.x, diagonal.y, 1e-6);
	input->action_press("left");
	// The axis is the positive minus the negative strength, 1 - 1 = 0.
	EXPECT_EQ(input->get_axis("left", "right"), 0.0f);

	// Length remapped from deadzone…1 to 0…1.
	input->action_release("left");
	input->action_release("down");
	input->action_press("right", 0.6f);
	const Vector2 remapped = input->get_vector("left", "right", "up", "down", 0.2f);
	// (0.6 - 0.2) / (1 - 0.2) = 0.5.
	EXPECT_NEAR(remapped.x, 0.5, 1e-6);
	// A length equal to the dead zone still counts as inside it and gives zero.
	EXPECT_EQ(input->get_vector("left", "right", "up", "down", 0.6f), Vector2());
}

TEST_F(InputHandlingTest, ThirtyTwoBoundEventsStayInsideTheSlots) {
	map->add_action("many");
	// Fills slots 0 to 31 with the keys from 0x41 to 0x60, one binding each.
	for (int i = 0; i < Input::MAX_EVENT; i++) {
		map->action_add_event("many", InputEventKey::create_reference(Key(0x41 + i)));
	}
	// The last slot; the cache must not read a slot past the arrays for the 33rd (N + 1).
	input->parse_input_event(key(Key(0x41 + Input::MAX_EVENT - 1), true));
	EXPECT_TRUE(input->is_action_pressed("many"));
	// The release must find the same last slot, or the action would stay held.
	input->parse_input_event(key(Key(0x41 + Input::MAX_EVENT - 1), false));
	EXPECT_FALSE(input->is_action_pressed("many"));

	// A 33rd binding is reported when it is met, and the event is not dispatched.
	map->action_add_event("many", InputEventKey::create_reference(Key::KEY_0));
	dispatched.clear();
	// Started after the valid presses, so the single error belongs to the 33rd binding.
	ErrorCapture errors;
	input->parse_input_event(key(Key::KEY_0, true));
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"event_index >= (int)MAX_EVENT\" is true.");
	EXPECT_EQ(errors.errors[0].message, "Input singleton does not support more than 32 events assigned to an action.");
	// Handling stops at the error before the dispatch step, so the callback never sees the event
	// and the action stays unpressed.
	EXPECT_TRUE(dispatched.empty());
	EXPECT_FALSE(input->is_action_pressed("many"));
}
