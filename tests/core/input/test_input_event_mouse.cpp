// Mouse events: mouse_button_to_mask (also for indices outside 1…32), button and motion defaults,
// texts, matching, merging of motions and the move into another coordinate space.
#include "core/input/input_event.h"

#include "core/input/input_map.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks mouse events from the button bit mask up to the transformed copy. Two helpers build
// button and motion events with only a few fields set, and each test adds the fields it wants to
// compare. Matching is tried with a binding event against incoming events, while merging folds a
// later motion into an earlier one and changes the earlier one in place. Transformation instead
// returns a new event and leaves its source alone.
class InputEventMouseTest : public ObjectLeakCheckTest {};

// Fields not named by the parameters, such as the device and the factor, keep the defaults that
// ButtonDefaultsAndTexts checks.
Ref<InputEventMouseButton> button(MouseButton p_index, bool p_pressed, bool p_ctrl = false, bool p_shift = false) {
	Ref<InputEventMouseButton> event;
	event.instantiate();
	event->set_button_index(p_index);
	event->set_pressed(p_pressed);
	event->set_ctrl_pressed(p_ctrl);
	event->set_shift_pressed(p_shift);
	return event;
}

// Leaves button mask, window and modifiers at their defaults, so two motions built here can merge
// until a test changes one of these.
Ref<InputEventMouseMotion> motion(Vector2 p_position, Vector2 p_relative) {
	Ref<InputEventMouseMotion> event;
	event.instantiate();
	event->set_position(p_position);
	event->set_relative(p_relative);
	return event;
}

} // namespace

// The expected bit is (index - 1) modulo 32. For 33 that is 32 modulo 32 = 0, giving mask 1; for
// -1 it is -2 modulo 32 = 30, giving bit 30.
TEST_F(InputEventMouseTest, ButtonToMask) {
	const struct {
		int32_t button;
		int64_t mask;
	} cases[] = {
		{ 1, 1 }, { 2, 2 }, { 3, 4 }, { 4, 8 }, { 5, 16 }, { 6, 32 }, { 7, 64 }, { 8, 128 }, { 9, 256 },
		// Bit 31 is the sign bit of the 32-bit value, widened with its sign.
		{ 32, -2147483648LL },
		{ 33, 1 },
		// Negative indices wrap into 0…31 instead of shifting by a negative amount.
		{ -1, int64_t(1) << 30 },
		{ -31, 1 },
		{ -30, 2 },
		{ INT32_MIN, -2147483648LL },
	};
	for (const auto &c : cases) {
		// Widening to 64 bits makes the sign visible: button 32 must give a negative number, not
		// 2147483648.
		EXPECT_EQ(int64_t(mouse_button_to_mask(MouseButton(c.button))), c.mask) << c.button;
	}
	EXPECT_EQ(int64_t(MouseButtonMask::MB_XBUTTON2), int64_t(mouse_button_to_mask(MouseButton::XBUTTON2)));

	// Created after the loop, so the count below covers the NONE call alone. NONE has no bit, and
	// the function reports an error and returns an empty mask.
	ErrorCapture errors;
	EXPECT_EQ(int64_t(mouse_button_to_mask(MouseButton::NONE)), 0);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"button == MouseButton::NONE\" is true. Returning: MouseButtonMask::NONE");
}

TEST_F(InputEventMouseTest, ButtonDefaultsAndTexts) {
	Ref<InputEventMouseButton> event;
	event.instantiate();
	// Unlike a MIDI or touch event, which starts with device 0, a mouse event starts with the
	// mouse's own device id.
	EXPECT_EQ(event->get_device(), InputEvent::DEVICE_ID_MOUSE);
	EXPECT_EQ(event->get_factor(), 1.0f);
	EXPECT_EQ(event->get_button_index(), MouseButton::NONE);
	EXPECT_FALSE(event->is_pressed());
	EXPECT_EQ(event->get_event_kind(), KIND_MOUSE_BUTTON);
	// An index without a name is shown as a number, and the debug text then leaves out the
	// bracketed name.
	EXPECT_EQ(std_string(event->as_text()), "Button #0");
	EXPECT_EQ(std_string(event->to_string()), "InputEventMouseButton: button_index=0, mods=none, pressed=false, canceled=false, position=((0.0, 0.0)), button_mask=0, double_click=false");

	event->set_button_index(MouseButton::WHEEL_UP);
	EXPECT_EQ(std_string(event->as_text()), "Mouse Wheel Up");
	// Compares just the first 58 characters, the length of the expected text, which is enough to
	// see the name after the index.
	EXPECT_EQ(std_string(event->to_string()).substr(0, 58), "InputEventMouseButton: button_index=4 (Mouse Wheel Up), mo");
	event->set_button_index(MouseButton(10));
	EXPECT_EQ(std_string(event->as_text()), "Button #10");

	Ref<InputEventMouseButton> dbl = button(MouseButton::LEFT, true, true);
	dbl->set_double_click(true);
	// Modifiers are put in front of the button name and the double click is appended after it.
	EXPECT_EQ(std_string(dbl->as_text()), "Ctrl+Left Mouse Button (Double Click)");

	Ref<InputEventMouseButton> canceled = button(MouseButton::RIGHT, true);
	canceled->set_canceled(true);
	canceled->set_position(Vector2(10, 20));
	canceled->set_button_mask(MouseButtonMask::RIGHT);
	// The property read goes by the effective state: the flag was set to true, but a canceled
	// button reads as not pressed. The debug text below agrees.
	EXPECT_FALSE(bool(canceled->get("pressed")));
	EXPECT_EQ(std_string(canceled->to_string()), "InputEventMouseButton: button_index=2 (Right Mouse Button), mods=none, pressed=false, canceled=true, position=((10.0, 20.0)), button_mask=2, double_click=false");
	bool pressed = true;
	float strength = -1.0f;
	// A canceled event still matches its binding, but it reports not pressed and strength 0, so an
	// action receives it as a release. The null last argument shows that an unwanted output may be
	// left out.
	EXPECT_TRUE(button(MouseButton::RIGHT, false)->match_for_action(canceled, false, 0.5f, &pressed, &strength, nullptr));
	EXPECT_FALSE(pressed);
	EXPECT_EQ(strength, 0.0f);
}

TEST_F(InputEventMouseTest, ButtonMatching) {
	// The binding is itself unpressed, yet presses match it below, so its own pressed state plays
	// no part.
	Ref<InputEventMouseButton> binding = button(MouseButton::LEFT, false, true);
	// Without exact, a press needs at least the binding's modifiers: Ctrl+Shift contains Ctrl and
	// matches, Shift alone does not. A release matches without any, so letting go of Ctrl before
	// the button still ends the action. With exact, an additional Shift is enough to fail.
	const struct {
		const char *name;
		Ref<InputEventMouseButton> event;
		bool exact;
		bool match;
	} cases[] = {
		{ "Ctrl+Shift press", button(MouseButton::LEFT, true, true, true), false, true },
		{ "Shift press", button(MouseButton::LEFT, true, false, true), false, false },
		{ "plain release", button(MouseButton::LEFT, false), false, true },
		{ "Ctrl+Shift press, exact", button(MouseButton::LEFT, true, true, true), true, false },
		{ "other button", button(MouseButton::RIGHT, true, true), false, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// The value -1 is neither of the expected results, so a match that never writes the
		// strength is noticed.
		float strength = -1.0f;
		EXPECT_EQ(binding->match_for_action(c.event, c.exact, 0.5f, nullptr, &strength, nullptr), c.match);
		if (c.match) {
			EXPECT_EQ(strength, c.event->is_pressed() ? 1.0f : 0.0f);
		}
	}
	// The second argument decides whether modifiers count: Shift against Ctrl passes when it is
	// false and fails when it is true.
	EXPECT_TRUE(binding->is_match(button(MouseButton::LEFT, true, false, true), false));
	EXPECT_FALSE(binding->is_match(button(MouseButton::LEFT, true, false, true), true));
	EXPECT_FALSE(binding->is_match(motion(Vector2(), Vector2())));
	// An empty reference is a plain mismatch, and all three outputs may be null.
	EXPECT_FALSE(binding->match_for_action(Ref<InputEvent>(), false, 0.5f, nullptr, nullptr, nullptr));
}

TEST_F(InputEventMouseTest, MotionAccumulates) {
	Ref<InputEventMouseMotion> first = motion(Vector2(1, 1), Vector2(1, 2));
	first->set_tilt(Vector2(0.5, 0.5));
	first->set_pressure(0.25f);
	Ref<InputEventMouseMotion> second = motion(Vector2(5, 6), Vector2(3, 4));
	second->set_velocity(Vector2(7, 8));
	second->set_screen_relative(Vector2(1, 1));
	second->set_pressure(0.9f);
	EXPECT_TRUE(first->accumulate(second));
	// The relative movement is summed, (1, 2) + (3, 4) = (4, 6), while position and velocity are
	// taken from the later event.
	EXPECT_EQ(first->get_relative(), Vector2(4, 6));
	EXPECT_EQ(first->get_position(), Vector2(5, 6));
	EXPECT_EQ(first->get_velocity(), Vector2(7, 8));
	EXPECT_EQ(first->get_screen_relative(), Vector2(1, 1));
	// Tilt and pressure stay those of the earlier event: 0.25 remains although the later motion
	// carries 0.9.
	EXPECT_EQ(first->get_tilt(), Vector2(0.5, 0.5));
	EXPECT_EQ(first->get_pressure(), 0.25f);

	// Each refused motion differs from the first in one respect: button mask, window or modifier.
	Ref<InputEventMouseMotion> held = motion(Vector2(), Vector2());
	held->set_button_mask(MouseButtonMask::LEFT);
	EXPECT_FALSE(first->accumulate(held));
	Ref<InputEventMouseMotion> other_window = motion(Vector2(), Vector2());
	other_window->set_window_id(2);
	EXPECT_FALSE(first->accumulate(other_window));
	Ref<InputEventMouseMotion> with_alt = motion(Vector2(), Vector2());
	with_alt->set_alt_pressed(true);
	EXPECT_FALSE(first->accumulate(with_alt));
	EXPECT_FALSE(first->accumulate(button(MouseButton::LEFT, true)));
	// Button events never merge, even when equal, so no click is lost.
	EXPECT_FALSE(button(MouseButton::LEFT, true)->accumulate(button(MouseButton::LEFT, true)));
	// The refused calls must not have added anything to the sum.
	EXPECT_EQ(first->get_relative(), Vector2(4, 6));
}

TEST_F(InputEventMouseTest, MotionTexts) {
	Ref<InputEventMouseMotion> event = motion(Vector2(10, 20), Vector2(1, 2));
	// 5 is 1 + 4, the masks of buttons 1 and 3, so the text names the left and the middle button.
	event->set_button_mask(BitField<MouseButtonMask>(5));
	event->set_pressure(0.5f);
	EXPECT_EQ(std_string(event->to_string()), "InputEventMouseMotion: button_mask=5 (Left Mouse Button) (Middle Mouse Button), position=((10.0, 20.0)), relative=((1.0, 2.0)), velocity=((0.0, 0.0)), pressure=0.50, tilt=((0.0, 0.0)), pen_inverted=(false)");
	EXPECT_EQ(std_string(event->as_text()), "Mouse motion at position ((10.0, 20.0)) with velocity ((0.0, 0.0))");
}

TEST_F(InputEventMouseTest, Transformed) {
	// The constructor supplies the translation (100, 0); the two column assignments then replace
	// its rotation part with a scale of 2.
	Transform2D xform(0.0, Vector2(100, 0));
	xform.columns[0] = Vector2(2, 0);
	xform.columns[1] = Vector2(0, 2);

	Ref<InputEventMouseMotion> event = motion(Vector2(10, 20), Vector2(1, 2));
	event->set_global_position(Vector2(3, 4));
	event->set_velocity(Vector2(5, 6));
	event->set_screen_relative(Vector2(7, 8));
	event->set_screen_velocity(Vector2(9, 10));
	event->set_shift_pressed(true);
	event->set_meta("tag", 3);
	// Converting to the motion type leaves the reference empty if the result is another kind of
	// event, which the assertion below catches.
	Ref<InputEventMouseMotion> moved = event->xformed_by(xform, Vector2(1, 1));
	ASSERT_TRUE(moved.is_valid());
	EXPECT_NE(moved.ptr(), event.ptr());
	// The local offset is added before the transform: (10 + 1) * 2 + 100 = 122 and (20 + 1) * 2 =
	// 42.
	EXPECT_EQ(moved->get_position(), Vector2(122, 42));
	// Relative movement and velocity are directions, so they are scaled but get neither the offset
	// nor the translation.
	EXPECT_EQ(moved->get_relative(), Vector2(2, 4));
	EXPECT_EQ(moved->get_velocity(), Vector2(10, 12));
	// Global and screen values are not in the local space and must come through unchanged.
	EXPECT_EQ(moved->get_global_position(), Vector2(3, 4));
	EXPECT_EQ(moved->get_screen_relative(), Vector2(7, 8));
	EXPECT_EQ(moved->get_screen_velocity(), Vector2(9, 10));
	EXPECT_TRUE(moved->is_shift_pressed());
	EXPECT_EQ(int(moved->get_meta("tag")), 3);
	EXPECT_EQ(event->get_position(), Vector2(10, 20));

	Ref<InputEventMouseButton> press = button(MouseButton::MIDDLE, true);
	press->set_position(Vector2(10, 20));
	// Factor and device are set away from their defaults, so a copy that forgets them cannot pass.
	press->set_factor(0.5f);
	press->set_double_click(true);
	press->set_device(5);
	Ref<InputEventMouseButton> moved_press = press->xformed_by(xform, Vector2(1, 1));
	EXPECT_EQ(moved_press->get_position(), Vector2(122, 42));
	EXPECT_EQ(moved_press->get_button_index(), MouseButton::MIDDLE);
	EXPECT_TRUE(moved_press->is_pressed());
	EXPECT_TRUE(moved_press->is_double_click());
	EXPECT_EQ(moved_press->get_factor(), 0.5f);
	EXPECT_EQ(moved_press->get_device(), 5);
}
