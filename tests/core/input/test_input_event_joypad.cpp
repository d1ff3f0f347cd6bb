// Joypad and gesture events: axis range checks, the pressed flag of axis values, matching with
// direction and deadzone, texts, reference factories and gesture transformation.
#include "core/input/input_event.h"

#include "core/object/callable_method_pointer.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class InputEventJoypadTest : public ObjectLeakCheckTest {};

// Counts emissions of the changed signal. It is an Object so that callable_mp can bind its method,
// and it is not reference counted, so the test that creates it must memdelete it.
class JoypadChangeCounter : public Object {
	ZCLASS(JoypadChangeCounter, Object);

public:
	int count = 0;
	void on_changed() { count++; }
};

// Builds the bound side as well as the incoming side of a match. On the bound side the sign of
// p_value gives the direction.
Ref<InputEventJoypadMotion> axis_event(JoyAxis p_axis, float p_value) {
	Ref<InputEventJoypadMotion> event;
	event.instantiate();
	event->set_axis(p_axis);
	event->set_axis_value(p_value);
	return event;
}

} // namespace

TEST_F(InputEventJoypadTest, AxisRangeAndPressedFlag) {
	Ref<InputEventJoypadMotion> event;
	event.instantiate();
	// Both ends of the range, MAX (10) and INVALID (-1), are accepted by the setter; the text then
	// calls the axis unknown instead of failing.
	event->set_axis(JoyAxis::MAX);
	EXPECT_EQ(event->get_axis(), JoyAxis::MAX);
	EXPECT_EQ(std_string(event->as_text()), "Joypad Motion on Axis 10 (Unknown Joypad Axis) with Value 0.00");
	event->set_axis(JoyAxis::INVALID);
	EXPECT_EQ(std_string(event->as_text()), "Joypad Motion on Axis -1 (Unknown Joypad Axis) with Value 0.00");
	// 11 is one above MAX and -2 one below INVALID, the nearest values the setter refuses.
	for (int bad : { 11, -2 }) {
		ErrorCapture errors;
		event->set_axis(JoyAxis(bad));
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"p_axis < JoyAxis::INVALID || p_axis > JoyAxis::MAX\" is true.");
		// A refused value leaves the axis as it was, here the INVALID set before the loop.
		EXPECT_EQ(event->get_axis(), JoyAxis::INVALID);
	}
	// The flag follows the magnitude, not the sign, and the limit of 0.5 is inclusive: -0.5 counts
	// as pressed, 0.49 does not.
	event->set_axis_value(-0.5f);
	EXPECT_TRUE(event->is_pressed());
	event->set_axis_value(0.49f);
	EXPECT_FALSE(event->is_pressed());
}

TEST_F(InputEventJoypadTest, MotionMatching) {
	Ref<InputEventJoypadMotion> bound = axis_event(JoyAxis::LEFT_X, -1.0f);
	// Strength is the part of the value beyond the deadzone, rescaled to 0..1: for -0.75 with
	// deadzone 0.5 it is (0.75 - 0.5) / (1 - 0.5) = 0.5, while raw stays 0.75. A value in the
	// opposite direction still matches unless exact is asked for, but as not pressed and with both
	// strengths 0, so swinging the stick across releases the action. With deadzone 1.0 that
	// division would be by zero; full deflection must still give 1.0.
	const struct {
		float value;
		float deadzone;
		bool exact;
		bool match;
		bool pressed;
		float strength;
		float raw;
	} cases[] = {
		{ -0.75f, 0.5f, false, true, true, 0.5f, 0.75f },
		{ -0.3f, 0.5f, false, true, false, 0.0f, 0.3f },
		{ 0.8f, 0.5f, false, true, false, 0.0f, 0.0f },
		{ 0.8f, 0.5f, true, false, false, 0.0f, 0.0f },
		{ -1.0f, 1.0f, false, true, true, 1.0f, 1.0f },
		{ -0.99f, 1.0f, false, true, false, 0.0f, 0.99f },
		{ 0.0f, 0.0f, false, true, true, 0.0f, 0.0f },
		{ 0.0f, 0.2f, false, true, false, 0.0f, 0.0f },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.value << " deadzone " << c.deadzone << (c.exact ? " exact" : ""));
		// The outputs start with values the call should not produce, the opposite flag and -1, so
		// a result that was never written fails the checks.
		bool pressed = !c.pressed;
		float strength = -1.0f, raw = -1.0f;
		EXPECT_EQ(bound->match_for_action(axis_event(JoyAxis::LEFT_X, c.value), c.exact, c.deadzone, &pressed, &strength, &raw), c.match);
		if (c.match) {
			EXPECT_EQ(pressed, c.pressed);
			EXPECT_FLOAT_EQ(strength, c.strength);
			EXPECT_FLOAT_EQ(raw, c.raw);
		} else {
			// Without a match the output keeps its starting value.
			EXPECT_EQ(strength, -1.0f);
		}
	}
	// Equal value and direction do not help when the axis differs. The null pointers show that a
	// caller may leave out outputs it does not need.
	EXPECT_FALSE(bound->match_for_action(axis_event(JoyAxis::LEFT_Y, -1.0f), false, 0.5f, nullptr, nullptr, nullptr));
	// The bound direction is negative and this value positive: is_match looks at the direction
	// only when exact.
	EXPECT_TRUE(bound->is_match(axis_event(JoyAxis::LEFT_X, 0.5f), false));
	EXPECT_FALSE(bound->is_match(axis_event(JoyAxis::LEFT_X, 0.5f), true));
}

TEST_F(InputEventJoypadTest, ButtonMatchingAndTexts) {
	Ref<InputEventJoypadButton> bound = InputEventJoypadButton::create_for_button(JoyButton::A, -1);
	EXPECT_EQ(bound->get_device(), -1);
	Ref<InputEventJoypadButton> press;
	press.instantiate();
	press->set_button_index(JoyButton::A);
	press->set_pressed(true);
	// A light pressure, below the deadzone passed to the match, must not weaken a button: its
	// strength is 1.0 as soon as it is pressed.
	press->set_pressure(0.2f);
	float strength = 0.0f;
	EXPECT_TRUE(bound->match_for_action(press, true, 0.5f, nullptr, &strength, nullptr));
	EXPECT_EQ(strength, 1.0f);
	EXPECT_TRUE(bound->is_match(press));
	EXPECT_FALSE(bound->is_match(axis_event(JoyAxis::LEFT_X, 1.0f)));

	EXPECT_EQ(std_string(bound->as_text()), "Joypad Button 0 (Bottom Action, Sony Cross, Xbox A, Nintendo B)");
	// The pressure enters the text only once it is not zero; the check before this one has none.
	bound->set_pressure(0.5f);
	EXPECT_EQ(std_string(bound->as_text()), "Joypad Button 0 (Bottom Action, Sony Cross, Xbox A, Nintendo B), Pressure: 0.5");
	// An index without a known name is accepted, and the text then leaves out the bracketed part.
	Ref<InputEventJoypadButton> far = InputEventJoypadButton::create_for_button(JoyButton(30), 0);
	EXPECT_EQ(std_string(far->as_text()), "Joypad Button 30");
	EXPECT_EQ(std_string(press->to_string()), "InputEventJoypadButton: button_index=0, pressed=true, pressure=0.20");
	EXPECT_EQ(std_string(axis_event(JoyAxis::TRIGGER_LEFT, 0.25f)->to_string()), "InputEventJoypadMotion: axis=4, axis_value=0.25");
	EXPECT_EQ(std_string(axis_event(JoyAxis::LEFT_Y, -0.5f)->as_text()), "Joypad Motion on Axis 1 (Left Stick Y-Axis, Joystick 0 Y-Axis) with Value -0.50");

	Ref<InputEventJoypadMotion> reference = InputEventJoypadMotion::create_for_axis(JoyAxis::RIGHT_X, -1.0f, -1);
	EXPECT_EQ(reference->get_axis(), JoyAxis::RIGHT_X);
	EXPECT_TRUE(reference->is_pressed());
	EXPECT_EQ(reference->get_device(), -1);

	// A canceled press counts as not pressed.
	Ref<InputEventJoypadButton> canceled;
	canceled.instantiate();
	// Starts as true, so that the false checked below must have been written by the call.
	bool pressed = true;
	EXPECT_TRUE(bound->match_for_action(canceled, false, 0.5f, &pressed, nullptr, nullptr));
	EXPECT_FALSE(pressed);
}

TEST_F(InputEventJoypadTest, ChangeSignals) {
	Ref<InputEventJoypadButton> button;
	button.instantiate();
	Ref<InputEventJoypadMotion> motion;
	motion.instantiate();
	Ref<InputEventPanGesture> pan;
	pan.instantiate();
	JoypadChangeCounter *counter = memnew(JoypadChangeCounter);
	button->connect_changed(callable_mp(counter, &JoypadChangeCounter::on_changed));
	motion->connect_changed(callable_mp(counter, &JoypadChangeCounter::on_changed));
	pan->connect_changed(callable_mp(counter, &JoypadChangeCounter::on_changed));
	// These four setters change the momentary state of an event, not what it is bound to, and emit
	// nothing.
	button->set_pressure(0.5f);
	button->set_pressed(true);
	pan->set_delta(Vector2(1, 1));
	pan->set_position(Vector2(1, 1));
	EXPECT_EQ(counter->count, 0);
	// Three changes, three signals: the button index, the axis, and also the axis value, since its
	// sign is part of a binding.
	button->set_button_index(JoyButton::B);
	motion->set_axis(JoyAxis::LEFT_Y);
	motion->set_axis_value(0.1f);
	EXPECT_EQ(counter->count, 3);
	memdelete(counter);
}

TEST_F(InputEventJoypadTest, Gestures) {
	Ref<InputEventMagnifyGesture> magnify;
	magnify.instantiate();
	EXPECT_EQ(magnify->get_factor(), 1.0f);
	EXPECT_EQ(magnify->get_event_kind(), KIND_MAGNIFY_GESTURE);
	magnify->set_position(Vector2(10, 20));
	magnify->set_factor(1.5f);
	magnify->set_device(4);
	magnify->set_window_id(2);
	magnify->set_alt_pressed(true);
	magnify->set_meta("note", "kept");
	EXPECT_EQ(std_string(magnify->to_string()), "InputEventMagnifyGesture: factor=1.50, position=((10.0, 20.0))");
	EXPECT_EQ(std_string(magnify->as_text()), "Magnify Gesture at ((10.0, 20.0)) with factor 1.5");
	// With an identity transform only the local offset acts: (10, 20) + (5, 5) = (15, 25). The
	// result is a new event, and the source keeps its position.
	Ref<InputEventMagnifyGesture> moved = magnify->xformed_by(Transform2D(), Vector2(5, 5));
	EXPECT_NE(moved.ptr(), magnify.ptr());
	EXPECT_EQ(moved->get_position(), Vector2(15, 25));
	EXPECT_EQ(moved->get_factor(), 1.5f);
	// The copy has to carry over device, window, modifiers and metadata; a field forgotten in
	// xformed_by would fall back to its default here.
	EXPECT_EQ(moved->get_device(), 4);
	EXPECT_EQ(moved->get_window_id(), 2);
	EXPECT_TRUE(moved->is_alt_pressed());
	EXPECT_EQ(std_string(String(moved->get_meta("note"))), "kept");
	EXPECT_EQ(magnify->get_position(), Vector2(10, 20));

	Ref<InputEventPanGesture> pan;
	pan.instantiate();
	pan->set_position(Vector2(10, 20));
	pan->set_delta(Vector2(1, 2));
	EXPECT_EQ(std_string(pan->to_string()), "InputEventPanGesture: delta=((1.0, 2.0)), position=((10.0, 20.0))");
	EXPECT_EQ(std_string(pan->as_text()), "Pan Gesture at ((10.0, 20.0)) with delta ((1.0, 2.0))");
	// Scaling by 2 shows the order of the steps: the offset is added first, (10 + 5) * 2 = 30 and
	// (20 + 5) * 2 = 50. Scaling first would give (25, 45).
	Transform2D scale;
	scale.columns[0] = Vector2(2, 0);
	scale.columns[1] = Vector2(0, 2);
	Ref<InputEventPanGesture> moved_pan = pan->xformed_by(scale, Vector2(5, 5));
	EXPECT_EQ(moved_pan->get_position(), Vector2(30, 50));
	EXPECT_EQ(moved_pan->get_delta(), Vector2(1, 2)) << "the delta is not transformed";
	// A pan gesture does not match even itself.
	EXPECT_FALSE(pan->is_match(pan));
	EXPECT_FALSE(pan->is_action_type());
}
