// Viewports end to end on the default rendering server over the dummy renderer and the headless
// display server: a scene tree's root window and a sub-viewport with its texture
// go through frames without an error.

#include "tests/scene/main/scene_main_test_environment.h"

#include "core/input/input.h"
#include "scene/main/window.h"
#include "servers/display/display_server_headless.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/rendering_server_default.h"

namespace {

// Builds its own servers and does not use the shared scene tree fixture, since the point is to run
// the real rendering server and not a recording one.
class ViewportDefaultServerTest : public testing::Test {
protected:
	DisplayServer *display = nullptr;
	RenderingServerDefault *server = nullptr;
	Input *input = nullptr;

	static void SetUpTestSuite() {
		// The class registry lasts for the whole process, so each class is registered only if no
		// earlier suite has done it, and the base class before the one derived from it.
		if (!ClassDB::class_exists("RenderingServer")) {
			ClassDB::register_abstract_class<RenderingServer>();
		}
		if (!ClassDB::class_exists("RenderingServerDefault")) {
			ClassDB::register_abstract_class<RenderingServerDefault>();
		}
	}
	void SetUp() override {
		input = memnew(Input);
		// Starts as FAILED so that OK can only come from the display server's creation.
		Error error = FAILED;
		display = DisplayServerHeadless::create_func("", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED, 0, nullptr,
				Vector2i(), 0, 0, 0, error);
		ASSERT_EQ(error, OK);
		// Made after the display server and destroyed before it; TearDown() frees the three
		// objects in the reverse order of their creation.
		server = memnew(RenderingServerDefault(false));
		server->init();
	}
	void TearDown() override {
		server->force_sync();
		server->finish();
		// Deferred calls still queued may refer to the objects deleted below, so they run while
		// those objects exist.
		MessageQueue::get_singleton()->flush();
		memdelete(server);
		memdelete(display);
		memdelete(input);
		// The create function is static and would otherwise stay set for the tests that follow.
		RendererCompositor::set_create_function(nullptr);
		MessageQueue::get_singleton()->flush();
	}
	void run_frames(int p_count) {
		for (int i = 0; i < p_count; i++) {
			// Deferred calls run first, so what they change on the nodes reaches the server before
			// the frame is drawn.
			MessageQueue::get_singleton()->flush();
			server->force_sync();
			server->draw(true, 1.0 / 60.0);
		}
		// Finishes the last frame and runs what it has queued, so the caller sees a settled state.
		server->force_sync();
		MessageQueue::get_singleton()->flush();
	}
};

} // namespace

TEST_F(ViewportDefaultServerTest, RootSubViewportAndTextureRunFramesWithoutErrors) {
	// Opened before the tree exists and read after it is gone, so errors from start-up and
	// shutdown count as well.
	ErrorCapture capture;
	SceneTree *tree = memnew(SceneTree);
	tree->initialize();
	Window *root = tree->get_root();
	root->set_content_scale_mode(Window::CONTENT_SCALE_MODE_CANVAS_ITEMS);
	root->set_content_scale_aspect(Window::CONTENT_SCALE_ASPECT_KEEP);
	root->set_content_scale_size(Size2i(1152, 648));
	// With the aspect kept, the visible area is the content size itself, independent of the size
	// of the window.
	EXPECT_EQ(root->get_visible_rect().size, Size2(1152, 648));

	SubViewport *sub = memnew(SubViewport);
	sub->set_size(Size2i(64, 32));
	// Drawn in every frame; nothing displays this viewport, so a mode that depends on visibility
	// could leave it out.
	sub->set_update_mode(SubViewport::UPDATE_ALWAYS);
	root->add_child(sub);
	Ref<ViewportTexture> texture = sub->get_texture();
	EXPECT_TRUE(texture->get_rid().is_valid());
	EXPECT_EQ(texture->get_size(), Size2(64, 32));

	run_frames(5);
	// Resized between frames while the texture is held: the same texture object must report the
	// new width.
	sub->set_size(Size2i(16, 16));
	sub->set_use_own_world_3d(true);
	run_frames(2);
	EXPECT_EQ(texture->get_width(), 16);

	// The texture outlives its viewport on purpose. It must then report no viewport and must not
	// keep a pointer to the freed one.
	memdelete(sub);
	EXPECT_EQ(texture->_get_viewport(), nullptr);
	texture.unref();
	tree->finalize();
	memdelete(tree);
	// One more frame after the tree is gone, so that the server also works through what the
	// deletions have sent.
	run_frames(1);
	// The renderer warns about the 3D operations it does not offer yet; nothing may fail.
	for (const CapturedError &error : capture.errors) {
		if (error.type == ERROR_TYPE_WARNING) {
			continue;
		}
		// Records a failure and goes on, so that one run lists all the errors found.
		ADD_FAILURE() << error.function << ": " << error.error << " " << error.message;
	}
}
