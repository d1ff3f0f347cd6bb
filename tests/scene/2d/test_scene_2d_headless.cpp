// A 2D scene run headless on the default rendering server over the dummy renderer: a world of
// items, a canvas layer with its own items and a current camera that follows a moving node. The
// items' server records (parent, visibility, recorded commands) and the viewport's view are read
// back from the canvas culler after each frame.

#include "tests/scene/2d/canvas_2d_test_support.h"

#include "scene/2d/camera_2d.h"
#include "servers/display/display_server_headless.h"
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/renderer_components.h"
#include "servers/rendering/rendering_server_default.h"

namespace {

class Scene2DHeadlessTest : public testing::Test {
protected:
	DisplayServer *display = nullptr;
	RenderingServerDefault *server = nullptr;
	SceneTree *tree = nullptr;

	void SetUp() override {
		register_canvas_test_classes();
		Error error = FAILED;
		display = DisplayServerHeadless::create_func("", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED,
				0, nullptr, Vector2i(), 0, 0, 0, error);
		ASSERT_EQ(error, OK);
		server = memnew(RenderingServerDefault(false));
		server->init();
		tree = memnew(SceneTree);
		tree->initialize();
	}
	void TearDown() override {
		if (tree) {
			tree->finalize();
			memdelete(tree);
		}
		MessageQueue::get_singleton()->flush();
		if (server) {
			server->force_sync();
			server->finish();
			memdelete(server);
		}
		if (display) {
			memdelete(display);
		}
		RendererCompositor::set_create_function(nullptr);
		MessageQueue::get_singleton()->flush();
	}

	// One main-loop frame: the scene's process step, then the server's sync and draw.
	void frame(double p_delta) {
		tree->process(p_delta);
		MessageQueue::get_singleton()->flush();
		server->force_sync();
		server->draw(true, p_delta);
		MessageQueue::get_singleton()->flush();
	}

	static RendererCanvasCull::Item *record(const CanvasItem *p_item) {
		return RendererComponents::canvas_cull->canvas_item_owner.get_or_null(p_item->get_canvas_item());
	}
	static int command_count(const CanvasItem *p_item) {
		int count = 0;
		for (const RendererCanvasRender::Item::Command *c = record(p_item)->commands; c; c = c->next) {
			count++;
		}
		return count;
	}
};

TEST_F(Scene2DHeadlessTest, LayersAndACurrentCameraRunOnTheDummyRenderer) {
	SubViewport *view = memnew(SubViewport);
	view->set_size(Size2i(640, 360));
	tree->get_root()->add_child(view);

	LoggedCanvasNode *world = memnew(LoggedCanvasNode);
	world->set_name("World");
	world->on_draw = [](LoggedCanvasNode *p_self) { p_self->draw_rect(Rect2(0, 0, 2000, 2000), Color(0.2f, 0.3f, 0.2f)); };
	view->add_child(world);
	LoggedCanvasNode *player = memnew(LoggedCanvasNode);
	player->set_name("Player");
	player->on_draw = [](LoggedCanvasNode *p_self) {
		p_self->draw_circle(Vector2(), 8, Color(1, 1, 1));
		p_self->draw_line(Vector2(), Vector2(16, 0), Color(1, 0, 0), 2.0f);
	};
	world->add_child(player);
	Camera2D *camera = memnew(Camera2D);
	player->add_child(camera);

	CanvasLayer *hud = memnew(CanvasLayer);
	hud->set_layer(10);
	view->add_child(hud);
	LoggedCanvasNode *label = memnew(LoggedCanvasNode);
	label->set_name("Label");
	label->on_draw = [](LoggedCanvasNode *p_self) { p_self->draw_rect(Rect2(4, 4, 100, 20), Color(0, 0, 0), false); };
	hud->add_child(label);

	frame(1.0 / 60.0);
	ASSERT_TRUE(camera->is_current());
	EXPECT_EQ(record(world)->parent, view->find_world_2d()->get_canvas());
	EXPECT_EQ(record(player)->parent, world->get_canvas_item());
	EXPECT_EQ(record(label)->parent, hud->get_canvas());
	EXPECT_EQ(command_count(world), 1);
	EXPECT_EQ(command_count(player), 2);
	EXPECT_EQ(command_count(label), 1);
	EXPECT_EQ(view->get_canvas_transform(), Transform2D(0.0f, Vector2(320, 180))) << "centred on the player at the origin";

	// The player moves: the camera follows, the layer's view stays put, nothing is redrawn.
	const int player_draws = player->draws;
	for (int i = 1; i <= 3; i++) {
		player->set_position(Vector2(100.0f * i, 50.0f * i));
		frame(1.0 / 60.0);
		EXPECT_TRUE(canvas_transforms_near(view->get_canvas_transform(), Transform2D(0.0f, Vector2(320 - 100.0f * i, 180 - 50.0f * i))));
		EXPECT_EQ(record(player)->xform_curr.get_origin(), Vector2(100.0f * i, 50.0f * i));
	}
	EXPECT_EQ(player->draws, player_draws);
	EXPECT_EQ(label->get_canvas_transform(), hud->get_final_transform());

	// Hiding the layer hides its items on the server; showing redraws nothing that was kept.
	hud->hide();
	frame(1.0 / 60.0);
	EXPECT_FALSE(record(label)->visible);
	EXPECT_EQ(command_count(label), 1) << "hidden items keep their commands until redrawn";
	hud->show();
	frame(1.0 / 60.0);
	EXPECT_TRUE(record(label)->visible);
	EXPECT_EQ(command_count(label), 1);

	// A redraw replaces the commands of the last pass.
	player->on_draw = [](LoggedCanvasNode *p_self) { p_self->draw_rect(Rect2(-4, -4, 8, 8), Color(0, 0, 1)); };
	player->queue_redraw();
	frame(1.0 / 60.0);
	EXPECT_EQ(command_count(player), 1);
	EXPECT_EQ(record(player)->commands->type, uint32_t(RendererCanvasRender::Item::Command::TYPE_RECT));
}

TEST_F(Scene2DHeadlessTest, PhysicsStepsMoveANodesPreviousAndCurrentServerTransforms) {
	tree->set_physics_interpolation_enabled(true);
	EXPECT_TRUE(RendererComponents::canvas_cull->interpolation_enabled);
	Node2D *mover = memnew(Node2D);
	tree->get_root()->add_child(mover); // The root interpolates: its children inherit it.
	ASSERT_TRUE(mover->is_physics_interpolated_and_enabled());
	frame(1.0 / 60.0);
	ASSERT_TRUE(record(mover)->interpolated);

	// One iteration of the host: the tick, a physics step that moves the node, the frame.
	const auto iterate = [this, mover](const Vector2 &p_position) {
		tree->iteration_prepare();
		mover->set_position(p_position);
		tree->physics_process(1.0 / 60.0);
		tree->iteration_end();
		frame(1.0 / 60.0);
	};
	iterate(Vector2(1, 0));
	iterate(Vector2(3, 0));
	EXPECT_EQ(record(mover)->xform_prev.get_origin(), Vector2(1, 0)) << "the transform of the tick before";
	EXPECT_EQ(record(mover)->xform_curr.get_origin(), Vector2(3, 0));
	iterate(Vector2(3, 0));
	EXPECT_EQ(record(mover)->xform_prev.get_origin(), Vector2(3, 0));

	tree->set_physics_interpolation_enabled(false);
	EXPECT_FALSE(RendererComponents::canvas_cull->interpolation_enabled);
}

TEST_F(Scene2DHeadlessTest, AFollowingLayersCanvasIsAChildOfTheWorldCanvas) {
	CanvasLayer *layer = memnew(CanvasLayer);
	layer->set_follow_viewport(true);
	layer->set_follow_viewport_scale(0.25f);
	tree->get_root()->add_child(layer);
	frame(1.0 / 60.0);
	const RendererCanvasCull::Canvas *canvas = RendererComponents::canvas_cull->canvas_owner.get_or_null(layer->get_canvas());
	ASSERT_NE(canvas, nullptr);
	EXPECT_EQ(canvas->parent, tree->get_root()->get_world_2d()->get_canvas());
	EXPECT_EQ(canvas->parent_scale, 0.25f);
	layer->set_follow_viewport(false);
	frame(1.0 / 60.0);
	EXPECT_FALSE(canvas->parent.is_valid());
	EXPECT_EQ(canvas->parent_scale, 1.0f);
}

} // namespace
