// Touch events: defaults, texts, merging of drags by touch index, and transformation.
#include "core/input/input_event.h"

#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks screen touches and drags, which share an index that tells one finger from another. Drags
// with the same index merge into the earlier one, and transformation yields a new event in the
// target space while the source keeps its position. Several checks turn on the difference between
// the stored pressed flag and the effective state once an event is canceled.
class InputEventTouchTest : public ObjectLeakCheckTest {};

// Window, pressure and tilt stay at their defaults unless the test sets them.
Ref<InputEventScreenDrag> drag(int p_index, Vector2 p_position, Vector2 p_relative) {
	Ref<InputEventScreenDrag> event;
	event.instantiate();
	event->set_index(p_index);
	event->set_position(p_position);
	event->set_relative(p_relative);
	return event;
}

// Column 2 is the translation, so a point (x, y) ends up at (2x + 100, 2y), while a direction is
// only doubled.
Transform2D scale_two_move_hundred() {
	Transform2D xform;
	xform.columns[0] = Vector2(2, 0);
	xform.columns[1] = Vector2(0, 2);
	xform.columns[2] = Vector2(100, 0);
	return xform;
}

} // namespace

TEST_F(InputEventTouchTest, TouchDefaultsAndTexts) {
	Ref<InputEventScreenTouch> touch;
	touch.instantiate();
	EXPECT_EQ(touch->get_device(), 0);
	EXPECT_EQ(touch->get_index(), 0);
	EXPECT_FALSE(touch->is_pressed());
	EXPECT_FALSE(touch->is_action_type());
	// A touch does not match even itself, so it cannot act as a binding through is_match.
	EXPECT_FALSE(touch->is_match(touch));
	EXPECT_EQ(touch->get_event_kind(), KIND_SCREEN_TOUCH);
	// The number in this text is the touch index, here 0.
	EXPECT_EQ(std_string(touch->as_text()), "Screen released at ((0.0, 0.0)) with 0 touch points");
	EXPECT_EQ(std_string(touch->to_string()), "InputEventScreenTouch: index=0, pressed=false, canceled=false, position=((0.0, 0.0)), double_tap=false");
	touch->set_pressed(true);
	EXPECT_EQ(std_string(touch->as_text()), "Screen touched at ((0.0, 0.0)) with 0 touch points");
	touch->set_canceled(true);
	// Canceled takes precedence over pressed in the user-facing text, though both flags are set.
	EXPECT_EQ(std_string(touch->as_text()), "Screen canceled at ((0.0, 0.0)) with 0 touch points");
	// The touch prints its stored flag, so pressed=true appears next to canceled=true, while the
	// property read below gives the effective false. A mouse button prints the effective value
	// instead.
	EXPECT_EQ(std_string(touch->to_string()), "InputEventScreenTouch: index=0, pressed=true, canceled=true, position=((0.0, 0.0)), double_tap=false");
	EXPECT_FALSE(bool(touch->get("pressed")));
}

TEST_F(InputEventTouchTest, DragTexts) {
	Ref<InputEventScreenDrag> event = drag(2, Vector2(10, 20), Vector2(1, 2));
	// 0.375 is exact in binary, and the debug text shows it with two decimals as 0.38.
	event->set_pressure(0.375f);
	EXPECT_EQ(std_string(event->to_string()), "InputEventScreenDrag: index=2, position=((10.0, 20.0)), relative=((1.0, 2.0)), velocity=((0.0, 0.0)), pressure=0.38, tilt=((0.0, 0.0)), pen_inverted=(false)");
	EXPECT_EQ(std_string(event->as_text()), "Screen dragged with 2 touch points at position ((10.0, 20.0)) with velocity of ((0.0, 0.0))");
	EXPECT_EQ(event->get_event_kind(), KIND_SCREEN_DRAG);
	EXPECT_FALSE(event->is_match(event));
}

TEST_F(InputEventTouchTest, DragsOfOneIndexMerge) {
	Ref<InputEventScreenDrag> first = drag(1, Vector2(1, 1), Vector2(1, 2));
	first->set_pressure(0.3f);
	first->set_tilt(Vector2(0.1, 0.2));
	Ref<InputEventScreenDrag> second = drag(1, Vector2(9, 9), Vector2(3, 4));
	second->set_velocity(Vector2(5, 5));
	second->set_screen_velocity(Vector2(6, 6));
	second->set_pressure(0.9f);
	second->set_window_id(7);
	// The index alone decides for drags; mouse motions from different windows are refused.
	EXPECT_TRUE(first->accumulate(second)) << "another window with the same index merges";
	// Movement adds up, (1, 2) + (3, 4) = (4, 6), while position and both velocities come from the
	// later drag.
	EXPECT_EQ(first->get_relative(), Vector2(4, 6));
	EXPECT_EQ(first->get_position(), Vector2(9, 9));
	EXPECT_EQ(first->get_velocity(), Vector2(5, 5));
	EXPECT_EQ(first->get_screen_velocity(), Vector2(6, 6));
	// Pressure and tilt remain those of the first drag, so 0.9 is dropped.
	EXPECT_EQ(first->get_pressure(), 0.3f);
	EXPECT_EQ(first->get_tilt(), Vector2(0.1, 0.2));
	EXPECT_FALSE(first->accumulate(drag(2, Vector2(), Vector2(1, 1))));
	Ref<InputEventScreenTouch> touch;
	touch.instantiate();
	// The index is made equal on purpose, so that only the event type can be the reason for the
	// refusal.
	touch->set_index(1);
	EXPECT_FALSE(first->accumulate(touch));
	EXPECT_EQ(first->get_relative(), Vector2(4, 6));
}

TEST_F(InputEventTouchTest, Transformed) {
	Ref<InputEventScreenDrag> event = drag(3, Vector2(10, 20), Vector2(1, 2));
	event->set_velocity(Vector2(5, 6));
	event->set_screen_relative(Vector2(7, 8));
	event->set_screen_velocity(Vector2(9, 10));
	event->set_tilt(Vector2(0.5, 0.5));
	event->set_pressure(0.75f);
	Ref<InputEventScreenDrag> moved = event->xformed_by(scale_two_move_hundred(), Vector2(1, 1));
	// Offset first, then scale and translation: (10 + 1) * 2 + 100 = 122 and (20 + 1) * 2 + 0 =
	// 42.
	EXPECT_EQ(moved->get_position(), Vector2(122, 42));
	EXPECT_EQ(moved->get_relative(), Vector2(2, 4));
	EXPECT_EQ(moved->get_velocity(), Vector2(10, 12));
	EXPECT_EQ(moved->get_screen_relative(), Vector2(7, 8));
	EXPECT_EQ(moved->get_screen_velocity(), Vector2(9, 10));
	// Tilt and pressure describe the contact rather than a place, so the transform does not touch
	// them.
	EXPECT_EQ(moved->get_tilt(), Vector2(0.5, 0.5));
	EXPECT_EQ(moved->get_pressure(), 0.75f);
	EXPECT_EQ(moved->get_index(), 3);
	EXPECT_EQ(event->get_position(), Vector2(10, 20));

	Ref<InputEventScreenTouch> touch;
	touch.instantiate();
	touch->set_index(4);
	touch->set_position(Vector2(10, 20));
	touch->set_pressed(true);
	touch->set_canceled(true);
	touch->set_double_tap(true);
	touch->set_window_id(9);
	Ref<InputEventScreenTouch> moved_touch = touch->xformed_by(scale_two_move_hundred(), Vector2(1, 1));
	EXPECT_EQ(moved_touch->get_position(), Vector2(122, 42));
	EXPECT_EQ(moved_touch->get_index(), 4);
	EXPECT_TRUE(moved_touch->is_canceled());
	EXPECT_TRUE(moved_touch->is_double_tap());
	EXPECT_EQ(moved_touch->get_window_id(), 9);
	// The stored flag is read from the debug text because is_pressed() answers false for a
	// canceled touch and could not show that the flag was copied.
	EXPECT_NE(std_string(moved_touch->to_string()).find("pressed=true, canceled=true"), std::string::npos);
}
