// Viewports and windows on the recording rendering server and the headless display server: the
// content-scale table of the numpy generator, the root window on the main window, the settings'
// checks, same-value rule and server calls, sizing, the input stages and their shared handled
// mark, and the faults mended (zero window axes, the main window's id for a sub-window).

#include "tests/scene/main/viewport_test_support.h"

#include <cmath>

namespace {

// One row of the generated table, filled by position from the included text, so the field order
// must match the order in which the generator writes its values. Fields up to factor are the
// inputs of compute_content_scale(); the rest are what it must return.
struct ContentScaleRow {
	Size2i window;
	Size2i content;
	int mode, aspect, stretch;
	float factor;
	Size2i final_size;
	Size2 override_size;
	int attach[4];
	float xform[6];
	float factor_used;
};

const ContentScaleRow content_scale_rows[] = {
#include "tests/scene/main/content_scale_table.inc"
};

} // namespace

TEST(ViewportContentScale, MatchesTheGeneratedTable) {
	for (const ContentScaleRow &row : content_scale_rows) {
		const Window::ContentScale scale = Window::compute_content_scale(row.window, row.content, Window::ContentScaleMode(row.mode),
				Window::ContentScaleAspect(row.aspect), Window::ContentScaleStretch(row.stretch), row.factor);
		SCOPED_TRACE(testing::Message() << row.window.x << "x" << row.window.y << " " << row.content.x << "x" << row.content.y << " mode " << row.mode
									 << " aspect " << row.aspect << " stretch " << row.stretch << " factor " << row.factor);
		EXPECT_EQ(scale.final_size, row.final_size);
		EXPECT_FLOAT_EQ(scale.size_2d_override.x, row.override_size.x);
		EXPECT_FLOAT_EQ(scale.size_2d_override.y, row.override_size.y);
		EXPECT_EQ(scale.attach_rect, Rect2i(row.attach[0], row.attach[1], row.attach[2], row.attach[3]));
		const Transform2D &t = scale.stretch_transform;
		const float got[6] = { float(t.columns[0].x), float(t.columns[0].y), float(t.columns[1].x), float(t.columns[1].y), float(t.columns[2].x), float(t.columns[2].y) };
		for (int i = 0; i < 6; i++) {
			EXPECT_FLOAT_EQ(got[i], row.xform[i]);
			// EXPECT_FLOAT_EQ accepts infinity against infinity, so an infinite value in the table
			// would pass it; isfinite() rejects that case.
			EXPECT_TRUE(std::isfinite(got[i]));
		}
		EXPECT_FLOAT_EQ(scale.factor, row.factor_used);
		EXPECT_GE(scale.final_size.x, 0);
		EXPECT_GE(scale.final_size.y, 0);
	}
}

TEST(ViewportContentScale, WorkedExamplesOfTheSizingRules) {
	// 1920 x 1080 with 1152 x 648, canvas items, keep: equal aspects, no margins.
	Window::ContentScale a = Window::compute_content_scale(Size2i(1920, 1080), Size2i(1152, 648), Window::CONTENT_SCALE_MODE_CANVAS_ITEMS,
			Window::CONTENT_SCALE_ASPECT_KEEP, Window::CONTENT_SCALE_STRETCH_FRACTIONAL, 1.0f);
	// Both axes scale by 1.667 (1920 / 1152 and 1080 / 648). Canvas-items mode keeps the final
	// size at the window's and puts the content size in the 2D override.
	EXPECT_EQ(a.final_size, Size2i(1920, 1080));
	EXPECT_EQ(a.size_2d_override, Size2(1152, 648));
	EXPECT_EQ(a.attach_rect, Rect2i(0, 0, 1920, 1080));
	// The same at 1920 x 1200: letterboxed by 60 pixels.
	a = Window::compute_content_scale(Size2i(1920, 1200), Size2i(1152, 648), Window::CONTENT_SCALE_MODE_CANVAS_ITEMS, Window::CONTENT_SCALE_ASPECT_KEEP,
			Window::CONTENT_SCALE_STRETCH_FRACTIONAL, 1.0f);
	// The axes ask for 1.667 and 1.852. Keep takes the smaller, so the height shown is 648 * 1.667
	// = 1080, and the 120 pixels left over are split evenly.
	EXPECT_EQ(a.attach_rect, Rect2i(0, 60, 1920, 1080));
	// Integer stretch, ignore, 640 x 360 in 2000 x 1080: k = 3, margin (40, 0).
	a = Window::compute_content_scale(Size2i(2000, 1080), Size2i(640, 360), Window::CONTENT_SCALE_MODE_CANVAS_ITEMS, Window::CONTENT_SCALE_ASPECT_IGNORE,
			Window::CONTENT_SCALE_STRETCH_INTEGER, 1.7f);
	// The ratios are 2000 / 640 = 3.125 and 1080 / 360 = 3; rounding the smaller down gives k. The
	// width is 640 * 3 = 1920, which leaves 80 pixels, 40 on a side.
	EXPECT_EQ(a.attach_rect, Rect2i(40, 0, 1920, 1080));
	EXPECT_EQ(a.factor, 1.0f);
	// Viewport mode, factor 2, 640 x 360 in 1280 x 720: final (320, 180), stretch scale 4.
	a = Window::compute_content_scale(Size2i(1280, 720), Size2i(640, 360), Window::CONTENT_SCALE_MODE_VIEWPORT, Window::CONTENT_SCALE_ASPECT_IGNORE,
			Window::CONTENT_SCALE_STRETCH_FRACTIONAL, 2.0f);
	EXPECT_EQ(a.final_size, Size2i(320, 180));
	EXPECT_EQ(a.stretch_transform.get_scale(), Vector2(4, 4));
}

// A zero axis endangers the ratios: as floats 1280 / 0 is infinite and 0 / 0 is NaN, and either
// could spread into the override size. The loops cross three such windows with five aspects and
// modes 1 and 2; mode 0 is not run.
TEST(ViewportContentScale, ZeroWindowAxesStayFiniteForEveryAspect) {
	for (const Size2i window : { Size2i(0, 0), Size2i(0, 720), Size2i(1280, 0) }) {
		for (int aspect = 0; aspect < 5; aspect++) {
			for (int mode = 1; mode < 3; mode++) {
				const Window::ContentScale s = Window::compute_content_scale(window, Size2i(1152, 648), Window::ContentScaleMode(mode),
						Window::ContentScaleAspect(aspect), Window::CONTENT_SCALE_STRETCH_FRACTIONAL, 1.0f);
				EXPECT_TRUE(std::isfinite(s.size_2d_override.x) && std::isfinite(s.size_2d_override.y));
				EXPECT_GE(s.final_size.x, 0);
				EXPECT_GE(s.final_size.y, 0);
				EXPECT_GE(s.attach_rect.size.x, 0);
				EXPECT_GE(s.attach_rect.size.y, 0);
			}
		}
	}
}

class ViewportWindowTest : public ViewportTestBase {};

TEST_F(ViewportWindowTest, RootWindowIsTheHeadlessMainWindowWithTheProjectContentScale) {
	Window *root = tree->get_root();
	EXPECT_EQ(root->get_window_id(), DisplayServerEnums::MAIN_WINDOW_ID);
	EXPECT_EQ(Window::get_focused_native_window(), root);
	// The headless server reports a 0 x 0 window: the minimum size (64 x 64) stands.
	EXPECT_EQ(root->get_size(), Size2i(64, 64));
	EXPECT_TRUE(root->get_viewport_rid().is_valid());
	rs->calls.clear();
	root->set_content_scale_mode(Window::CONTENT_SCALE_MODE_CANVAS_ITEMS);
	root->set_content_scale_aspect(Window::CONTENT_SCALE_ASPECT_KEEP);
	root->set_content_scale_size(Size2i(1152, 648));
	// 64 x 64 holding 1152 x 648 with keep: 64 x 36 shown, 14 pixels above and below.
	const std::vector<Array> attaches = calls_of("viewport_attach_to_screen");
	// Stops the test if nothing was attached, because back() on an empty vector is undefined. The
	// last call is the one to read: one made by an earlier setter would not reflect the three
	// settings together.
	ASSERT_FALSE(attaches.empty());
	EXPECT_EQ(Rect2(attaches.back()[1]), Rect2(0, 14, 64, 36));
	EXPECT_EQ(int(attaches.back()[2]), 0);
	EXPECT_EQ(root->_get_size_2d_override(), Size2(1152, 648));
	EXPECT_EQ(root->get_visible_rect().size, Size2(1152, 648));
	// A size change reported by the platform (even a zero one) keeps everything finite.
	root->_handle_rect_changed(Rect2i(0, 0, 0, 0));
	EXPECT_EQ(root->_get_size(), Size2i(2, 2));
	EXPECT_TRUE(std::isfinite(root->_get_size_2d_override().x));
}

// Zero is also the main window's id, so accepting it would give two Window objects one native
// window. The child must end with the invalid id and an error, and the root must still hold the
// main window after the child is deleted.
TEST_F(ViewportWindowTest, SubWindowGivenTheMainWindowsIdIsRefused) {
	// The headless server answers 0 to every request for a sub-window.
	Window *child = memnew(Window);
	ErrorCapture capture;
	tree->get_root()->add_child(child);
	EXPECT_EQ(child->_get_native_window_id(), DisplayServerEnums::INVALID_WINDOW_ID);
	EXPECT_FALSE(capture.errors.empty());
	memdelete(child);
	EXPECT_EQ(tree->get_root()->get_window_id(), DisplayServerEnums::MAIN_WINDOW_ID);
}

TEST_F(ViewportWindowTest, SettingsCheckStoreAndSend) {
	SubViewport *vp = memnew(SubViewport);
	rs->calls.clear();
	{
		ErrorCapture capture;
		// 4 equals MSAA_MAX, the first value past the range, and -1 is below it. Both are refused
		// with an error and the stored value stays.
		vp->set_msaa_2d(Viewport::MSAA(4));
		vp->set_msaa_2d(Viewport::MSAA(-1));
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].error, "Index p_msaa = 4 is out of bounds (MSAA_MAX = 4).");
	}
	EXPECT_EQ(vp->get_msaa_2d(), Viewport::MSAA_DISABLED);
	vp->set_msaa_2d(Viewport::MSAA_DISABLED); // Same value: no call.
	EXPECT_EQ(rs->calls.size(), 0u);
	vp->set_scaling_3d_scale(5.0f);
	// The repeat is sent again: the value is clamped to 2.0, and the raw 5.0 does not match that,
	// so the same-value rule does not catch it. The sharpness below behaves likewise with -1.0 and
	// 0.0.
	vp->set_scaling_3d_scale(5.0f);
	EXPECT_EQ(calls_of("viewport_set_scaling_3d_scale").size(), 2u);
	EXPECT_FLOAT_EQ(float(calls_of("viewport_set_scaling_3d_scale")[0][1]), 2.0f);
	vp->set_fsr_sharpness(-1.0f);
	vp->set_fsr_sharpness(-1.0f);
	EXPECT_EQ(calls_of("viewport_set_fsr_sharpness").size(), 2u);
	EXPECT_EQ(vp->get_fsr_sharpness(), 0.0f);
	vp->set_vrs_mode(7);
	EXPECT_EQ(vp->get_vrs_mode(), 7);
	EXPECT_EQ(int(calls_of("viewport_set_vrs_mode").back()[1]), 0);
	vp->set_positional_shadow_atlas_quadrant_subdiv(1, Viewport::SHADOW_ATLAS_QUADRANT_SUBDIV_256);
	EXPECT_EQ(int(calls_of("viewport_set_positional_shadow_atlas_quadrant_subdivision").back()[2]), 256);
	vp->set_canvas_cull_mask_bit(31, false);
	// Clearing bit 31 of a mask with its 32 bits set leaves 0x7FFFFFFF. Read as int64_t, a mask
	// that still had bit 31 would show as a larger positive number.
	EXPECT_EQ(int64_t(calls_of("viewport_set_canvas_cull_mask").back()[1]), 0x7FFFFFFF);
	memdelete(vp);
}

TEST_F(ViewportWindowTest, SetSizeClampsStretchesAndSendsOnce) {
	SubViewport *vp = memnew(SubViewport);
	rs->calls.clear();
	EXPECT_TRUE(vp->_set_size(Size2i(1, 1), 1, Size2(), false));
	EXPECT_EQ(vp->get_size(), Size2i(2, 2));
	ASSERT_EQ(calls_of("viewport_set_size").size(), 1u);
	// The last argument of _set_size() was false, so the size is stored but the server is told a
	// width of 0.
	EXPECT_EQ(int(calls_of("viewport_set_size")[0][1]), 0);
	// Compared after clamping: 1 x 1 becomes the stored 2 x 2 again, so nothing is sent, unlike
	// the scaling and sharpness setters above.
	EXPECT_FALSE(vp->_set_size(Size2i(1, 1), 1, Size2(), false));
	EXPECT_EQ(calls_of("viewport_set_size").size(), 1u);

	vp->set_size_2d_override_stretch(true);
	EXPECT_TRUE(vp->_set_size(Size2i(1280, 720), 1, Size2(640, 360), true));
	// With the override stretched, the scale is 1280 / 640 = 720 / 360 = 2, and oversampling
	// follows it until an override is set.
	EXPECT_EQ(vp->get_stretch_transform().get_scale(), Vector2(2, 2));
	EXPECT_FLOAT_EQ(vp->get_oversampling(), 2.0f);
	vp->set_oversampling_override(1.5f);
	EXPECT_FLOAT_EQ(vp->get_oversampling(), 1.5f);
	vp->set_use_oversampling(false);
	EXPECT_FLOAT_EQ(vp->get_oversampling(), 1.0f);
	EXPECT_EQ(vp->get_texture()->get_size(), Size2(1280, 720));
	memdelete(vp);
}

namespace {

// A node whose input hooks log the stage that reached it and may mark the event handled.
class ViewportStageProbe : public Node {
	ZCLASS(ViewportStageProbe, Node);

public:
	// Belongs to the test. It must be set before an event arrives, as note() uses it without a
	// null check.
	std::vector<std::string> *log = nullptr;
	const char *handle_in = nullptr;

	void note(const char *p_stage) {
		// Logged before the mark is set, so the stage that handles an event still appears in the
		// log.
		log->push_back(p_stage);
		if (handle_in && std::string(handle_in) == p_stage) {
			get_viewport()->set_input_as_handled();
		}
	}
	void on_input(const Ref<InputEvent> &) override { note("input"); }
	void on_shortcut_input(const Ref<InputEvent> &) override { note("shortcut"); }
	void on_unhandled_key_input(const Ref<InputEvent> &) override { note("unhandled_key"); }
	void on_unhandled_input(const Ref<InputEvent> &) override { note("unhandled"); }
};

} // namespace

TEST_F(ViewportWindowTest, StagesFollowTheEventKind) {
	ClassDB::register_class<ViewportStageProbe>();
	std::vector<std::string> log;
	ViewportStageProbe *probe = memnew(ViewportStageProbe);
	probe->log = &log;
	tree->get_root()->add_child(probe);
	probe->set_process_input(true);
	probe->set_process_shortcut_input(true);
	probe->set_process_unhandled_key_input(true);
	probe->set_process_unhandled_input(true);

	Ref<InputEventKey> key;
	key.instantiate();
	tree->get_root()->push_input(key);
	EXPECT_EQ(log, (std::vector<std::string>{ "input", "shortcut", "unhandled_key", "unhandled" }));
	log.clear();
	Ref<InputEventMouseMotion> motion;
	motion.instantiate();
	tree->get_root()->push_input(motion);
	// Motion skips both middle stages; the joypad button below gets the shortcut stage but not the
	// key stage, which is for keys.
	EXPECT_EQ(log, (std::vector<std::string>{ "input", "unhandled" }));
	log.clear();
	Ref<InputEventJoypadButton> joy;
	joy.instantiate();
	tree->get_root()->push_input(joy);
	EXPECT_EQ(log, (std::vector<std::string>{ "input", "shortcut", "unhandled" }));
	log.clear();
	probe->handle_in = "shortcut";
	tree->get_root()->push_input(key);
	EXPECT_EQ(log, (std::vector<std::string>{ "input", "shortcut" }));
	EXPECT_TRUE(tree->get_root()->is_input_handled());

	// Disabled input leaves the handled mark as it was.
	log.clear();
	// The mark is still true from the push before. Disabled input makes push_input() return
	// without clearing it, so both the empty log and the old mark are checked.
	tree->get_root()->set_disable_input(true);
	tree->get_root()->push_input(key);
	EXPECT_TRUE(log.empty());
	EXPECT_TRUE(tree->get_root()->is_input_handled());
	tree->get_root()->set_disable_input(false);
	memdelete(probe);
}

TEST_F(ViewportWindowTest, HeadlessEventsReachANodesInput) {
	ClassDB::register_class<ViewportStageProbe>();
	std::vector<std::string> log;
	ViewportStageProbe *probe = memnew(ViewportStageProbe);
	probe->log = &log;
	tree->get_root()->add_child(probe);
	// Just this stage is switched on, so a key that could reach four hooks leaves a single entry
	// in the log.
	probe->set_process_input(true);
	Ref<InputEventKey> key;
	key.instantiate();
	key->set_pressed(true);
	input->parse_input_event(key);
	ds->process_events();
	EXPECT_EQ(log, (std::vector<std::string>{ "input" }));
	memdelete(probe);
}

TEST_F(ViewportWindowTest, WrapMouseMotionFoldsIntoTheRectangle) {
	Viewport *root = tree->get_root();
	const Rect2 rect(0, 0, 100, 100);
	// Half the rectangle's width, 50, is the limit. Motion within it stays as it is; a larger one
	// is taken as a jump across the edge and shifted by the full width: 75 - 100 = -25 and -75 +
	// 100 = 25.
	EXPECT_FLOAT_EQ(root->wrap_mouse_motion(Vector2(30, 0), rect).x, 30.0f);
	EXPECT_FLOAT_EQ(root->wrap_mouse_motion(Vector2(75, 0), rect).x, -25.0f);
	EXPECT_FLOAT_EQ(root->wrap_mouse_motion(Vector2(-75, 0), rect).x, 25.0f);
}
