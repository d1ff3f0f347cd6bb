// Camera2D: the view over frames (drag margins, offsets, limits, smoothing, rotation, zoom) against
// the numpy reference, the current-camera hand over between the cameras of a viewport, a freed or
// changed custom viewport, and the setters' checks.

#include "tests/scene/2d/canvas_2d_reference.h"
#include "tests/scene/2d/canvas_2d_test_support.h"

#include "scene/2d/camera_2d.h"

namespace {

// Runs Camera2D nodes inside viewports of a live scene tree and checks the view they produce,
// which camera a viewport records as current, and how bad values are refused. Tests put a camera
// under a viewport, change its settings or node, advance the tree with process, then read the
// canvas transform and the screen centre back. A smoothed view depends on the frames before it, so
// the order and delta of the process calls are part of each expected number. Refusals are checked
// by the exact text of the engine's error condition, so rewording a condition there breaks the
// test here.
class Camera2DTest : public CanvasTestBase {
protected:
	// The view joins the tree before it is returned, so a camera added to it enters the tree at
	// once. The size is cut to whole pixels, so 99.9 becomes 99.
	SubViewport *make_view(const Vector2 &p_size, const char *p_name = "View") {
		SubViewport *view = memnew(SubViewport);
		view->set_name(p_name);
		view->set_size(Size2i(int(p_size.x), int(p_size.y)));
		root()->add_child(view);
		return view;
	}
};

TEST_F(Camera2DTest, TheViewFollowsTheReferenceFrameByFrame) {
	for (const Camera2DCase &c : camera_2d_cases) {
		SCOPED_TRACE(c.label);
		SubViewport *view = make_view(c.screen);
		// The computations made while entering use the last frame's delta: start from none.
		tree->process(0.0);
		Camera2D *camera = memnew(Camera2D);
		camera->set_zoom(c.zoom);
		camera->set_anchor_mode(Camera2D::AnchorMode(c.anchor));
		camera->set_drag_horizontal_enabled(c.drag_h);
		camera->set_drag_vertical_enabled(c.drag_v);
		// The case tables store margins and limits by side number, so entry i must belong to the
		// side whose enum value is i.
		for (int side = 0; side < 4; side++) {
			camera->set_drag_margin(Side(side), c.margins[side]);
			camera->set_limit(Side(side), c.limits[side]);
		}
		camera->set_drag_horizontal_offset(c.drag_h_offset);
		camera->set_drag_vertical_offset(c.drag_v_offset);
		camera->set_limit_enabled(c.limit_enabled);
		camera->set_limit_smoothing_enabled(c.limit_smoothing);
		camera->set_position_smoothing_enabled(c.position_smoothing);
		camera->set_position_smoothing_speed(c.speed);
		camera->set_ignore_rotation(c.ignore_rotation);
		camera->set_rotation_smoothing_enabled(c.rotation_smoothing);
		camera->set_rotation_smoothing_speed(c.rotation_speed);
		camera->set_offset(c.offset);
		camera->set_position(c.entry_position);
		camera->set_rotation(c.entry_rotation);
		// The camera enters only after it is fully configured, so its first view is computed from
		// the case's settings and entry position rather than from defaults.
		view->add_child(camera);
		ASSERT_TRUE(camera->is_current());

		// Cases share one step array, each owning a slice: first_step 10 with step_count 5 runs
		// entries 10 to 14, reported as steps 0 to 4. The same camera runs through the whole
		// slice, so an early error in smoothing can show up in later steps too.
		for (int i = c.first_step; i < c.first_step + c.step_count; i++) {
			const Camera2DStep &step = camera_2d_steps[i];
			// Setting only values that differ leaves a resting node untouched, so in such a frame
			// the view moves through process alone.
			if (camera->get_position() != step.position) {
				camera->set_position(step.position);
			}
			if (camera->get_rotation() != step.rotation) {
				camera->set_rotation(step.rotation);
			}
			tree->process(step.delta);
			// The tolerance scales with the larger value, with a floor of 1: at 500 a difference
			// of 0.05 passes, near zero only 0.0001.
			EXPECT_TRUE(canvas_transforms_near(view->get_canvas_transform(), step.canvas_transform, 1e-4f)) << "step " << i - c.first_step;
			EXPECT_TRUE(canvas_vectors_near(camera->get_screen_center_position(), step.screen_center, 1e-4f)) << "step " << i - c.first_step;
		}
		// Each case gets a fresh viewport and camera. Taking the view out first detaches it from
		// the root before it is freed.
		root()->remove_child(view);
		memdelete(view);
	}
}

TEST_F(Camera2DTest, TheCurrentRolePassesBetweenTheCamerasOfAViewport) {
	SubViewport *view = make_view(Vector2(100, 100));
	Camera2D *first = add<Camera2D>(view, "First");
	Camera2D *second = add<Camera2D>(view, "Second");
	EXPECT_TRUE(first->is_current());
	EXPECT_FALSE(second->is_current());
	EXPECT_EQ(view->get_camera_2d(), first);
	EXPECT_TRUE(first->is_in_group(StringName("__cameras_" + itos(view->get_viewport_rid().get_id()))));

	second->make_current();
	EXPECT_TRUE(second->is_current());
	EXPECT_FALSE(first->is_current());

	// Disabling the current camera hands the role to the first enabled camera in tree order.
	Camera2D *third = add<Camera2D>(view, "Third");
	second->set_enabled(false);
	EXPECT_TRUE(first->is_current());
	// Removing it hands the role on too, never back to the removed camera.
	view->remove_child(first);
	EXPECT_TRUE(third->is_current());
	EXPECT_FALSE(first->is_current());

	// Enabling while another camera is current takes nothing over.
	second->set_enabled(true);
	EXPECT_TRUE(third->is_current());
	// The first camera is outside the tree by now, so the second, enabled again above, is the one
	// left to take the role.
	third->set_enabled(false);
	EXPECT_TRUE(second->is_current());
	second->set_enabled(false);
	EXPECT_EQ(view->get_camera_2d(), nullptr);
	EXPECT_EQ(view->get_canvas_transform(), Transform2D()) << "no camera left: the identity view";

	ErrorCapture capture;
	// The camera is still in the tree, so it is the disabled half of the condition that refuses
	// the call.
	second->make_current();
	EXPECT_EQ(capture.last_error(), "Condition \"!enabled || !is_inside_tree()\" is true.");
	EXPECT_EQ(view->get_camera_2d(), nullptr);
	// Enabling a camera in a viewport without a current camera makes it current at once.
	second->set_enabled(true);
	EXPECT_TRUE(second->is_current());
	// Removed from the view earlier, this camera has no parent to free it, so the test must.
	memdelete(first);
}

TEST_F(Camera2DTest, MovingACurrentCameraToACustomViewportReleasesTheOldRecord) {
	SubViewport *old_view = make_view(Vector2(100, 100), "Old");
	SubViewport *new_view = make_view(Vector2(200, 200), "New");
	Camera2D *camera = add<Camera2D>(old_view, "Camera");
	Camera2D *other = add<Camera2D>(old_view, "Other");
	ASSERT_EQ(old_view->get_camera_2d(), camera);

	// The camera stays a child of the old view; only the viewport it serves changes. The old view
	// then has to pick its other camera.
	camera->set_custom_viewport(new_view);
	EXPECT_EQ(old_view->get_camera_2d(), other) << "the old viewport no longer records the moved camera";
	EXPECT_TRUE(camera->is_in_group(StringName("__cameras_" + itos(new_view->get_viewport_rid().get_id()))));
	EXPECT_FALSE(camera->is_current()) << "it becomes current there only when asked";
	camera->make_current();
	EXPECT_EQ(new_view->get_camera_2d(), camera);
	EXPECT_EQ(old_view->get_camera_2d(), other);

	// A non-viewport node clears the custom viewport; null is refused.
	ErrorCapture capture;
	camera->set_custom_viewport(nullptr);
	EXPECT_EQ(capture.last_error(), "Parameter \"p_viewport\" is null.");
	// Any node that is not a viewport will do here. The camera returns to the group of the old
	// view, which is still its parent's viewport.
	camera->set_custom_viewport(other);
	EXPECT_EQ(camera->get_custom_viewport(), nullptr);
	EXPECT_TRUE(camera->is_in_group(StringName("__cameras_" + itos(old_view->get_viewport_rid().get_id()))));
	EXPECT_NE(new_view->get_camera_2d(), camera) << "the custom viewport's record went with the move";
}

TEST_F(Camera2DTest, AFreedCustomViewportIsNeverUsed) {
	SubViewport *custom = make_view(Vector2(300, 300), "Custom");
	Camera2D *camera = add<Camera2D>(root(), "Camera");
	camera->set_custom_viewport(custom);
	camera->make_current();
	ASSERT_EQ(custom->get_camera_2d(), camera);

	root()->remove_child(custom);
	// The camera still refers to this viewport when it is freed. The calls below must notice that
	// through the stored object id.
	memdelete(custom);
	ErrorCapture capture;
	EXPECT_EQ(camera->get_custom_viewport(), nullptr);
	EXPECT_FALSE(camera->is_current());
	EXPECT_EQ(camera->get_camera_transform(), Transform2D());
	EXPECT_EQ(capture.last_error(), "Condition \"custom_viewport && !ObjectDB::get_instance(custom_viewport_id)\" is true. Returning: Transform2D()");
	// Nothing is asserted on these two calls: they take the camera through an alignment and a
	// frame while its custom viewport is gone, and must simply survive.
	camera->align();
	tree->process(0.1);
	root()->remove_child(camera);
	root()->add_child(camera);
	EXPECT_TRUE(camera->is_current()) << "entering again falls back to its own viewport";
	EXPECT_EQ(root()->get_camera_2d(), camera);
}

TEST_F(Camera2DTest, SettersCheckTheirValues) {
	Camera2D *camera = add<Camera2D>(root(), "Camera");
	ErrorCapture capture;
	// One near-zero axis is enough for refusal, and the zoom keeps its earlier value of (1, 1). A
	// negative axis is accepted below.
	camera->set_zoom(Vector2(0.000001f, 1));
	EXPECT_EQ(capture.last_error(), "Condition \"Math::is_zero_approx(p_zoom.x) || Math::is_zero_approx(p_zoom.y)\" is true.");
	EXPECT_EQ(capture.errors.back().message, "Zoom level must be different from 0 (can be negative).");
	EXPECT_EQ(camera->get_zoom(), Vector2(1, 1));
	camera->set_zoom(Vector2(-1, 1));
	EXPECT_EQ(camera->get_zoom(), Vector2(-1, 1));

	camera->set_position_smoothing_speed(-3);
	EXPECT_EQ(camera->get_position_smoothing_speed(), 0);
	camera->set_rotation_smoothing_speed(-3);
	EXPECT_EQ(camera->get_rotation_smoothing_speed(), 0);

	// The far sides are position plus size: right is 10 + 300 = 310 and bottom is 20 + 200 = 220.
	camera->_set_limit_rect(Rect2i(10, 20, 300, 200));
	EXPECT_EQ(camera->get_limit(SIDE_LEFT), 10);
	EXPECT_EQ(camera->get_limit(SIDE_TOP), 20);
	EXPECT_EQ(camera->get_limit(SIDE_RIGHT), 310);
	EXPECT_EQ(camera->get_limit(SIDE_BOTTOM), 220);

	// Emptying the list makes the count below cover just the three out-of-range calls: one setter
	// and two getters, which return 0.
	capture.errors.clear();
	camera->set_limit(Side(4), 5);
	EXPECT_EQ(camera->get_limit(Side(4)), 0);
	EXPECT_EQ(camera->get_drag_margin(Side(-1)), 0.0f);
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Index (int)p_side = 4 is out of bounds (4 = 4).");
}

TEST_F(Camera2DTest, PropertyChangesKeepTheSmoothedPosition) {
	SubViewport *view = make_view(Vector2(1000, 600));
	Camera2D *camera = memnew(Camera2D);
	camera->set_position_smoothing_enabled(true);
	view->add_child(camera);
	camera->set_position(Vector2(100, 0));
	tree->process(0.1);
	EXPECT_TRUE(canvas_vectors_near(camera->get_screen_center_position(), Vector2(50, 0), 1e-4f)) << "halfway with speed 5 and delta 0.1";
	// Property changes recompute the view but leave the smoothed position where it was, so the
	// next frame goes on from 50, not from where three extra steps would have taken it.
	camera->set_offset(Vector2(0, 10));
	camera->set_limit(SIDE_TOP, -5000);
	camera->set_zoom(Vector2(1, 1));
	tree->process(0.1);
	// Half of the remaining 50 is covered, 50 + 25 = 75, while the offset's 10 arrives in full
	// because it is not smoothed.
	EXPECT_TRUE(canvas_vectors_near(camera->get_screen_center_position(), Vector2(75, 10), 1e-4f));

	// reset_smoothing shows the target at the next update.
	camera->reset_smoothing();
	// Without the reset this frame would reach only 87.5.
	tree->process(0.1);
	EXPECT_TRUE(canvas_vectors_near(camera->get_screen_center_position(), Vector2(100, 10), 1e-4f));
}

TEST_F(Camera2DTest, WithPhysicsInterpolationTheViewBlendsTheLastTwoPhysicsFrames) {
	SubViewport *view = make_view(Vector2(1000, 600));
	tree->set_physics_interpolation_enabled(true);
	Camera2D *camera = add<Camera2D>(view, "Camera");
	ASSERT_TRUE(camera->is_physics_interpolated_and_enabled());
	ASSERT_TRUE(camera->is_current());
	Engine *engine = Engine::get_singleton();

	// One physics frame with the camera moved to x 100.
	camera->set_position(Vector2(100, 0));
	// The counter and the flag are set before the physics step and the flag is cleared after it,
	// so the process calls below run as drawn frames.
	engine->increment_physics_frames();
	engine->set_in_physics_frame(true);
	tree->physics_process(1.0 / 60.0);
	engine->set_in_physics_frame(false);

	// Drawn frames between the physics frames show the blend by the interpolation fraction.
	for (const double fraction : { 0.25, 0.5, 1.0 }) {
		engine->set_physics_interpolation_fraction(fraction);
		tree->process(1.0 / 240.0);
		// The blend runs from x 0 to x 100, and half the 1000 by 600 screen is (500, 300). At
		// fraction 0.25 the centre is at x 25 and the canvas origin at 500 - 25 = 475.
		EXPECT_TRUE(canvas_transforms_near(view->get_canvas_transform(), Transform2D(0.0f, Vector2(500 - 100 * real_t(fraction), 300)), 1e-4f)) << fraction;
		EXPECT_TRUE(canvas_vectors_near(camera->get_screen_center_position(), Vector2(100 * real_t(fraction), 0), 1e-4f)) << fraction;
	}
	// The engine singleton outlives this test's tree, so the fraction is put back for the tests
	// that follow.
	engine->set_physics_interpolation_fraction(0.0);
	tree->set_physics_interpolation_enabled(false);
}

} // namespace
