// The scene tree's calls into its neighbours: the rendering server's physics-interpolation
// switch, tick and pre-draw step in their places of the frame, and the input singleton dropping
// held input when the application loses the focus.

#include "tests/scene/2d/canvas_2d_test_support.h"

#include "core/input/input.h"
#include "core/input/input_event.h"

namespace {

class SceneTreeInterpolationTest : public CanvasTestBase {
protected:
	void TearDown() override {
		tree->set_physics_interpolation_enabled(false); // The switch is shared by every tree.
		CanvasTestBase::TearDown();
	}

	// The names of the interpolation calls, in order.
	std::vector<std::string> interpolation_calls() const {
		std::vector<std::string> names;
		for (const RecordingRenderingServer::Call &call : rs->calls) {
			const String name = call.name;
			if (name == "set_physics_interpolation_enabled" || name == "interpolation_tick" || name == "interpolation_pre_draw") {
				names.push_back(name.utf8().get_data());
			}
		}
		return names;
	}

	// One main-loop iteration as the host runs it: a physics step between its two hooks, then a frame.
	void iterate() {
		tree->iteration_prepare();
		tree->physics_process(1.0 / 60.0);
		tree->iteration_end();
		tree->process(1.0 / 60.0);
	}
};

TEST_F(SceneTreeInterpolationTest, TheServerHearsTheSwitchOnlyWhenItChanges) {
	clear_calls();
	tree->set_physics_interpolation_enabled(true);
	tree->set_physics_interpolation_enabled(true);
	tree->set_physics_interpolation_enabled(false);
	tree->set_physics_interpolation_enabled(false);
	ASSERT_EQ(interpolation_calls(), (std::vector<std::string>{ "set_physics_interpolation_enabled", "set_physics_interpolation_enabled" }));
	const std::vector<Array> switches = [this] {
		std::vector<Array> found;
		for (const RecordingRenderingServer::Call &call : rs->calls) {
			if (call.name == StringName("set_physics_interpolation_enabled")) {
				found.push_back(call.args);
			}
		}
		return found;
	}();
	EXPECT_TRUE(bool(switches[0][0]));
	EXPECT_FALSE(bool(switches[1][0]));
}

TEST_F(SceneTreeInterpolationTest, TicksComeBeforeEachPhysicsStepAndThePreDrawEndsTheFrame) {
	clear_calls();
	iterate();
	EXPECT_TRUE(interpolation_calls().empty()) << "nothing while interpolation is off";

	tree->set_physics_interpolation_enabled(true);
	LoggedCanvasNode *mover = add<LoggedCanvasNode>(root(), "Mover");
	flush();
	clear_calls();
	tree->iteration_prepare();
	const size_t tick_at = rs->calls.size();
	ASSERT_EQ(interpolation_calls(), (std::vector<std::string>{ "interpolation_tick" }));
	tree->physics_process(1.0 / 60.0);
	mover->set_position(Vector2(5, 0)); // A transform sent inside the step comes after the tick.
	EXPECT_GT(calls_for("canvas_item_set_transform", mover->get_canvas_item()).size(), 0u);
	EXPECT_EQ(rs->calls[tick_at - 1].name, StringName("interpolation_tick"));
	tree->iteration_end();
	tree->process(1.0 / 60.0);
	EXPECT_EQ(interpolation_calls(), (std::vector<std::string>{ "interpolation_tick", "interpolation_pre_draw" }));
	const RecordingRenderingServer::Call *last = rs->last_call();
	ASSERT_NE(last, nullptr);
	EXPECT_EQ(last->name, StringName("interpolation_pre_draw")) << "the last call of the frame";
	EXPECT_TRUE(bool(last->args[0]));

	// Two physics steps in one iteration make two ticks and still one pre-draw.
	clear_calls();
	tree->iteration_prepare();
	tree->physics_process(1.0 / 60.0);
	tree->iteration_end();
	iterate();
	EXPECT_EQ(interpolation_calls(), (std::vector<std::string>{ "interpolation_tick", "interpolation_tick", "interpolation_pre_draw" }));
}

class SceneTreeFocusInputTest : public SceneTreeTestBase {
protected:
	Input *input = nullptr;

	void SetUp() override {
		input = memnew(Input);
		input->set_use_accumulated_input(false);
		SceneTreeTestBase::SetUp();
	}
	void TearDown() override {
		SceneTreeTestBase::TearDown();
		memdelete(input);
	}

	void press(Key p_key) {
		Ref<InputEventKey> key;
		key.instantiate();
		key->set_keycode(p_key);
		key->set_pressed(true);
		input->parse_input_event(key);
	}
};

TEST_F(SceneTreeFocusInputTest, LosingTheApplicationFocusDropsHeldKeys) {
	press(Key::K);
	ASSERT_TRUE(input->is_key_pressed(Key::K));
	tree->notification(MainLoop::NOTIFICATION_APPLICATION_FOCUS_IN);
	EXPECT_TRUE(input->is_application_focused());
	EXPECT_TRUE(input->is_key_pressed(Key::K)) << "held input stays while focused";

	tree->notification(MainLoop::NOTIFICATION_APPLICATION_FOCUS_OUT);
	EXPECT_FALSE(input->is_application_focused());
	EXPECT_FALSE(input->is_key_pressed(Key::K));

	tree->notification(MainLoop::NOTIFICATION_APPLICATION_FOCUS_IN);
	press(Key::J);
	EXPECT_TRUE(input->is_key_pressed(Key::J));
}

} // namespace
