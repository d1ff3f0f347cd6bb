// Mouse mode and cursors: the range checks before the display hooks, the forwarding, the report
// (and neutral answers) before any display server has installed its hooks, and the default
// cursor shape announced once with a motion at the pointer.
#include "core/input/input.h"

#include "core/input/input_map.h"
#include "core/object/class_db.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The hooks are free functions with no context argument, so what they receive is kept in these
// file-level variables. TearDown empties the vectors between tests; warped_to keeps its last
// value, so a test has to warp before it reads it.
std::vector<int> modes_set;
Vector2 warped_to;
std::vector<int> cursor_shapes;
std::vector<Ref<InputEvent>> cursor_dispatched;

void hook_set_mode(Input::MouseMode p_mode) {
	modes_set.push_back(p_mode);
}
// The answer is fixed and differs from the modes the tests set, which shows that get_mouse_mode
// asks the hook instead of returning a remembered value.
Input::MouseMode hook_get_mode() {
	return Input::MOUSE_MODE_CAPTURED;
}
void hook_warp(const Vector2 &p_position) {
	warped_to = p_position;
}
Input::CursorShape hook_get_shape() {
	return Input::CURSOR_IBEAM;
}
void hook_set_cursor(const Ref<Resource> &, Input::CursorShape p_shape, const Vector2 &) {
	cursor_shapes.push_back(p_shape);
}
std::vector<int> override_modes_set;
std::vector<bool> override_switches;
void hook_set_override_mode(Input::MouseMode p_mode) {
	override_modes_set.push_back(p_mode);
}
Input::MouseMode hook_get_override_mode() {
	return Input::MOUSE_MODE_CONFINED;
}
void hook_set_override_enabled(bool p_enabled) {
	override_switches.push_back(p_enabled);
}
// Stays true even after the override was switched off, so the caller's answer can only have come
// from here.
bool hook_is_override_enabled() {
	return true;
}
// Storing the Ref keeps each event alive after its dispatch, so the vector must be emptied before
// the base class's TearDown, as the fixture does.
void record_cursor_event(const Ref<InputEvent> &p_event) {
	cursor_dispatched.push_back(p_event);
}

// Starts each test with no hooks installed; a test that needs a display server's side calls
// install_hooks first.
class InputCursorTest : public ObjectLeakCheckTest {
protected:
	Input *input = nullptr;
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		input = memnew(Input);
	}
	void TearDown() override {
		// The hooks are static members and outlive the Input instance. Left set, they would still
		// be installed in the next test, and the one that expects errors for missing hooks would
		// get none.
		Input::set_mouse_mode_hook = nullptr;
		Input::get_mouse_mode_hook = nullptr;
		Input::set_mouse_mode_override_hook = nullptr;
		Input::get_mouse_mode_override_hook = nullptr;
		Input::set_mouse_mode_override_enabled_hook = nullptr;
		Input::is_mouse_mode_override_enabled_hook = nullptr;
		override_modes_set.clear();
		override_switches.clear();
		Input::warp_mouse_hook = nullptr;
		Input::get_current_cursor_shape_hook = nullptr;
		Input::set_custom_mouse_cursor_hook = nullptr;
		modes_set.clear();
		cursor_shapes.clear();
		cursor_dispatched.clear();
		// Mirrors SetUp: the instance is created after the base class's SetUp and has to be gone
		// before its TearDown.
		memdelete(input);
		ObjectLeakCheckTest::TearDown();
	}
	void install_hooks() {
		Input::set_mouse_mode_hook = &hook_set_mode;
		Input::get_mouse_mode_hook = &hook_get_mode;
		Input::set_mouse_mode_override_hook = &hook_set_override_mode;
		Input::get_mouse_mode_override_hook = &hook_get_override_mode;
		Input::set_mouse_mode_override_enabled_hook = &hook_set_override_enabled;
		Input::is_mouse_mode_override_enabled_hook = &hook_is_override_enabled;
		Input::warp_mouse_hook = &hook_warp;
		Input::get_current_cursor_shape_hook = &hook_get_shape;
		Input::set_custom_mouse_cursor_hook = &hook_set_cursor;
	}
};

} // namespace

TEST_F(InputCursorTest, WithoutDisplayServerReportsAndAnswersNeutrally) {
	ErrorCapture errors;
	input->set_mouse_mode(Input::MOUSE_MODE_HIDDEN);
	EXPECT_EQ(input->get_mouse_mode(), Input::MOUSE_MODE_VISIBLE);
	input->warp_mouse(Vector2(1, 1));
	EXPECT_EQ(input->get_current_cursor_shape(), Input::CURSOR_ARROW);
	input->set_custom_mouse_cursor(Ref<Resource>(), Input::CURSOR_HELP);
	input->set_mouse_mode_override(Input::MOUSE_MODE_HIDDEN);
	EXPECT_EQ(input->get_mouse_mode_override(), Input::MOUSE_MODE_VISIBLE);
	input->set_mouse_mode_override_enabled(true);
	EXPECT_FALSE(input->is_mouse_mode_override_enabled());
	// One report for each of the nine calls above: the four getters report as well as the five
	// setters, in addition to returning their neutral answer.
	EXPECT_EQ(errors.errors.size(), 9u);
}

TEST_F(InputCursorTest, MouseModeOverrideGoesThroughItsHooks) {
	install_hooks();
	input->set_mouse_mode_override(Input::MOUSE_MODE_CAPTURED);
	// The hook stores the mode as an int; 2 is MOUSE_MODE_CAPTURED.
	EXPECT_EQ(override_modes_set, std::vector<int>{ 2 });
	EXPECT_EQ(input->get_mouse_mode_override(), Input::MOUSE_MODE_CONFINED);
	input->set_mouse_mode_override_enabled(true);
	input->set_mouse_mode_override_enabled(false);
	EXPECT_EQ(override_switches, (std::vector<bool>{ true, false }));
	EXPECT_TRUE(input->is_mouse_mode_override_enabled());
	// The override has hooks of its own, and setting it must not reach the hook for the ordinary
	// mouse mode.
	EXPECT_TRUE(modes_set.empty());
}

TEST_F(InputCursorTest, HooksAndRangeChecks) {
	install_hooks();
	{
		ErrorCapture errors;
		// Values just outside the range: 5 follows MOUSE_MODE_CONFINED_HIDDEN (4), -1 lies below
		// the first mode, and 17 follows CURSOR_HELP (16).
		input->set_mouse_mode(Input::MouseMode(5));
		input->set_mouse_mode(Input::MouseMode(-1));
		input->set_custom_mouse_cursor(Ref<Resource>(), Input::CursorShape(17));
		ASSERT_EQ(errors.errors.size(), 3u);
		EXPECT_NE(errors.errors[0].error.find("p_mode"), std::string::npos);
		EXPECT_NE(errors.errors[0].error.find("MouseMode::MOUSE_MODE_MAX"), std::string::npos);
		EXPECT_NE(errors.errors[2].error.find("CursorShape::CURSOR_MAX"), std::string::npos);
	}
	// The range check comes before the hook call, so a rejected value never arrives at the display
	// side.
	EXPECT_TRUE(modes_set.empty());
	EXPECT_TRUE(cursor_shapes.empty());
	input->set_mouse_mode(Input::MOUSE_MODE_CONFINED_HIDDEN);
	EXPECT_EQ(modes_set, std::vector<int>{ 4 });
	// Mode 4 was set just before, yet the answer is the hook's CAPTURED: Input keeps no copy of
	// its own that could disagree with the display.
	EXPECT_EQ(input->get_mouse_mode(), Input::MOUSE_MODE_CAPTURED);
	input->set_custom_mouse_cursor(Ref<Resource>(), Input::CURSOR_HELP);
	EXPECT_EQ(cursor_shapes, std::vector<int>{ 16 });
	// A fractional and a negative coordinate show that the position is forwarded without rounding
	// or clamping.
	input->warp_mouse(Vector2(10.9, -3.7));
	EXPECT_EQ(warped_to, Vector2(10.9, -3.7));
	EXPECT_EQ(input->get_current_cursor_shape(), Input::CURSOR_IBEAM);
}

TEST_F(InputCursorTest, DefaultShapeAnnouncedOnce) {
	// With accumulation off, and agile flushing off by default, parse_input_event dispatches at
	// once. Otherwise the events would wait for a flush and the checks below would find an empty
	// vector.
	input->set_use_accumulated_input(false);
	input->set_event_dispatch_function(&record_cursor_event);
	Ref<InputEventMouseMotion> move;
	move.instantiate();
	move->set_global_position(Vector2(40, 50));
	// Parsing this motion is what tells Input where the pointer is; the announcement below reuses
	// that position.
	input->parse_input_event(move);
	// Drops the motion just dispatched, so that only announcements of a shape are counted from
	// here on.
	cursor_dispatched.clear();

	input->set_default_cursor_shape(Input::CURSOR_ARROW);
	EXPECT_TRUE(cursor_dispatched.empty()) << "unchanged shape";
	input->set_default_cursor_shape(Input::CURSOR_WAIT);
	input->set_default_cursor_shape(Input::CURSOR_WAIT);
	// Two calls with CURSOR_WAIT give one event: the first changes the shape from CURSOR_ARROW,
	// the second finds it unchanged.
	ASSERT_EQ(cursor_dispatched.size(), 1u);
	const Ref<InputEventMouseMotion> motion = cursor_dispatched[0];
	ASSERT_TRUE(motion.is_valid());
	EXPECT_EQ(motion->get_device(), -2);
	// Both positions are (40, 50), although the parsed motion had only its global position set:
	// the announcement fills both from the remembered pointer position.
	EXPECT_EQ(motion->get_position(), Vector2(40, 50));
	EXPECT_EQ(motion->get_global_position(), Vector2(40, 50));
	EXPECT_EQ(input->get_default_cursor_shape(), Input::CURSOR_WAIT);
}

TEST_F(InputCursorTest, ScriptSurface) {
	for (const char *method : { "is_anything_pressed", "get_vector", "add_joy_mapping", "get_connected_joypads", "start_joy_vibration",
				 "set_joy_light", "set_mouse_mode", "set_custom_mouse_cursor", "parse_input_event", "is_emulating_touch_from_mouse" }) {
		EXPECT_TRUE(ClassDB::has_method("Input", method)) << method;
	}
	EXPECT_TRUE(ClassDB::has_signal("Input", "joy_connection_changed"));
	EXPECT_EQ(ClassDB::get_integer_constant("Input", "MOUSE_MODE_CONFINED_HIDDEN"), 4);
	EXPECT_EQ(ClassDB::get_integer_constant("Input", "CURSOR_HELP"), 16);
	// CURSOR_MAX serves as the limit in the C++ range check and is not exposed to scripts as if it
	// were a shape.
	EXPECT_FALSE(ClassDB::has_integer_constant("Input", "CURSOR_MAX"));
	InputMap *map = memnew(InputMap);
	EXPECT_TRUE(ClassDB::has_method("InputMap", "load_from_project_settings"));
	EXPECT_TRUE(ClassDB::has_signal("InputMap", "project_settings_loaded"));
	memdelete(map);
}
