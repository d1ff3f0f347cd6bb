// Tests of drawing one viewport through recording storages: the order of its steps (clear, render
// buffers, 3D scene, canvases and the environment's canvas background), the profile and
// render-time timestamps, the occlusion buffer's size, the debug view handed to the scene, and the
// scene culler's side (its default occlusion culler and the camera jitter sequence).
#include "servers/rendering/dummy/storage/texture_storage.h"
#include "servers/rendering/dummy/storage/utilities.h"
#include "servers/rendering/render_scene_buffers.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/renderer_scene_cull.h"
#include "servers/rendering/renderer_scene_occlusion_cull.h"
#include "servers/rendering/renderer_viewport.h"
#include "servers/rendering/rendering_method.h"
#include "servers/rendering/rendering_server_types.h"

#include "core/object/class_db.h"
#include "tests/error_capture.h"
#include "tests/servers/rendering/canvas_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace viewport_draw_test {

namespace RSE = RenderingServerEnums;
using Viewport = RendererViewport::Viewport;

// Every call the viewport makes into the recording parts, in order.
std::vector<std::string> draw_log;

// One string for the whole order of calls, so a single comparison covers missing, extra and
// misplaced steps.
std::string draw_log_joined() {
	std::string out;
	for (const std::string &entry : draw_log) {
		out += out.empty() ? entry : " | " + entry;
	}
	return out;
}

class DrawLogBuffers : public RenderSceneBuffers {
	// Class registration data, which instantiate() and the ClassDB calls in the fixture rely on.
	ZCLASS(DrawLogBuffers, RenderSceneBuffers);

public:
	Size2i internal_size;
	void configure(const RenderSceneBuffersConfiguration *p_config) override {
		// A null configuration gives an empty size. The size is kept so that a test can see what
		// the viewport worked out.
		internal_size = p_config ? p_config->get_internal_size() : Size2i();
		draw_log.push_back("configure");
	}
};

// Render targets that remember a requested clear; the rest of the dummy storage.
class DrawLogTextures : public RendererDummy::TextureStorage {
public:
	// Set by a request and reset only when the clear is carried out, so the log shows where a
	// pending clear is settled.
	bool clear_requested = false;
	bool needs_msaa_resolve = false;
	Color clear_color;
	std::set<uint64_t> used_targets;
	// Targets are numbered from 0x7700 upwards, so subtracting that base gives a small index in
	// creation order, which the blit entries print.
	uint64_t next_target = 0x7700;

	RID render_target_create() override { return RID::from_uint64(next_target++); }
	// Every light texture is 10 x 10 pixels.
	Size2 texture_size_with_proxy(RID p_texture) override { return p_texture.is_valid() ? Size2(10, 10) : Size2(); }
	// A test marks a target as used by inserting its id. The viewport takes the mark away through
	// render_target_set_as_unused below.
	bool render_target_was_used(RID p_target) const override { return used_targets.count(p_target.get_id()) == 1; }
	void render_target_set_as_unused(RID p_target) override { used_targets.erase(p_target.get_id()); }
	void render_target_request_clear(RID, const Color &p_color) override {
		clear_requested = true;
		clear_color = p_color;
		draw_log.push_back("request clear");
	}
	bool render_target_is_clear_requested(RID) override { return clear_requested; }
	void render_target_do_clear_request(RID) override {
		// The call itself is not logged, only a clear that was really pending. A viewport may ask
		// for it at the end of each draw without adding an entry.
		if (clear_requested) {
			draw_log.push_back("clear");
		}
		clear_requested = false;
	}
	bool render_target_get_msaa_needs_resolve(RID) const override { return needs_msaa_resolve; }
	void render_target_do_msaa_resolve(RID) override { draw_log.push_back("msaa resolve"); }
};

class DrawLogUtilities : public RendererDummy::Utilities {
public:
	// The prefix "ts " lets the tests pick timestamps out of the shared log.
	void capture_timestamp(const String &p_name) override { draw_log.push_back("ts " + std::string(p_name.utf8().get_data())); }
};

// A compositor with only the texture storage and the utilities.
class DrawLogCompositor : public RendererCompositor {
public:
	// The compositor owns its storages as members, so they live exactly as long as it does and the
	// getters can hand out their addresses.
	DrawLogTextures textures;
	DrawLogUtilities utilities;
	// Tests set this by hand to choose the phase of the camera jitter.
	uint64_t frame = 1;

	// Parts that these tests do without are null. Code that starts to use one of them needs a stub
	// here first.
	RendererCanvasRender *get_canvas() override { return nullptr; }
	RendererSceneRender *get_scene() override { return nullptr; }
	RendererFog *get_fog() override { return nullptr; }
	RendererGI *get_gi() override { return nullptr; }
	RendererLightStorage *get_light_storage() override { return nullptr; }
	RendererMaterialStorage *get_material_storage() override { return nullptr; }
	RendererMeshStorage *get_mesh_storage() override { return nullptr; }
	RendererParticlesStorage *get_particles_storage() override { return nullptr; }
	RendererTextureStorage *get_texture_storage() override { return &textures; }
	RendererUtilities *get_utilities() override { return &utilities; }
	void set_boot_image(const Ref<Image> &, const Color &, RSE::SplashStretchMode, bool) override {}
	void initialize() override {}
	void begin_frame(double) override {}
	void blit_render_targets_to_screen(int p_screen, const RenderingServerTypes::BlitToScreen *p_blits, int p_count) override {
		// One entry per call and window, as target@x,y,width,height. A target with id 0x7702 shown
		// at (5, 6) in 40 x 30 pixels reads "2@5,6,40,30".
		std::string entry = "blit " + std::to_string(p_screen) + ":";
		for (int i = 0; i < p_count; i++) {
			const Rect2i &r = p_blits[i].dst_rect;
			entry += " " + std::to_string(p_blits[i].render_target.get_id() - 0x7700) + "@" + std::to_string(r.position.x) + "," + std::to_string(r.position.y) + "," + std::to_string(r.size.x) + "," + std::to_string(r.size.y);
		}
		draw_log.push_back(entry);
	}
	bool is_opengl() override { return false; }
	void gl_end_frame(bool) override {}
	void end_frame(bool) override {}
	void finalize() override {}
	uint64_t get_frame_number() const override { return frame; }
	double get_frame_delta_time() const override { return 0.0; }
	double get_total_time() const override { return 0.0; }
	bool can_create_resources_async() const override { return false; }
};

// A 3D scene of one scenario, one environment and one camera, which logs what it is asked to do.
class DrawLogScene : public RenderingMethod {
public:
	// Invented ids that differ from each other. The is_ checks below compare against them, so any
	// other RID counts as not alive.
	RID scenario = RID::from_uint64(0x5C00);
	RID environment = RID::from_uint64(0xE000);
	RID camera = RID::from_uint64(0xCA00);
	RSE::EnvironmentBG background = RSE::ENV_BG_CLEAR_COLOR;
	int32_t canvas_max_layer = 0;
	// When false, render_buffers_create() returns null, like a scene renderer that keeps no
	// buffers.
	bool make_buffers = true;
	RSE::ViewportDebugDraw debug_draw = RSE::VIEWPORT_DEBUG_DRAW_DISABLED;
	// The mode at the moment of each render. The current mode alone would not do, because it is
	// back to disabled when the frame ends.
	std::vector<RSE::ViewportDebugDraw> debug_draws_at_render;
	Size2 last_internal_size;
	// Holds the scenario of each call, not the viewport, in call order.
	std::vector<RID> removed_masks;

	void update() override {}
	void render_probes() override {}
	void update_visibility_notifiers() override {}
	bool free(RID) override { return false; }
	void set_scene_render(RendererSceneRender *) override {}
	bool is_scenario(RID p_rid) const override { return p_rid == scenario; }
	// Any scenario has the same environment, so a test steers the background through the two
	// fields alone.
	RID scenario_get_environment(RID) override { return environment; }
	void scenario_remove_viewport_visibility_mask(RID p_scenario, RID) override { removed_masks.push_back(p_scenario); }
	bool is_environment(RID p_rid) const override { return p_rid == environment; }
	RSE::EnvironmentBG environment_get_background(RID) const override { return background; }
	int32_t environment_get_canvas_max_layer(RID) const override { return canvas_max_layer; }
	bool is_camera(RID p_rid) const override { return p_rid == camera; }
	Ref<RenderSceneBuffers> render_buffers_create() override {
		// Logged before the choice below, so a request that yields nothing is visible too.
		draw_log.push_back("create buffers");
		Ref<DrawLogBuffers> buffers;
		if (make_buffers) {
			buffers.instantiate();
		}
		return buffers;
	}
	void set_debug_draw_mode(RSE::ViewportDebugDraw p_mode) override { debug_draw = p_mode; }
	void render_camera(const Ref<RenderSceneBuffers> &, RID, RID, RID, Size2 p_internal_size, uint32_t, float, RID, float, RenderInfo *r_info) override {
		draw_log.push_back("3D");
		last_internal_size = p_internal_size;
		debug_draws_at_render.push_back(debug_draw);
		// Each render adds 3 objects to what is there. A test can thus tell a counter that is
		// reset per draw (3) from one that keeps growing (6). r_info must not be null.
		r_info->info[RSE::VIEWPORT_RENDER_INFO_TYPE_VISIBLE][RSE::VIEWPORT_RENDER_INFO_OBJECTS_IN_FRAME] += 3;
	}
	void render_empty_scene(const Ref<RenderSceneBuffers> &, RID, RID, float) override { draw_log.push_back("environment"); }
};

// The recording canvas renderer, also naming each drawn canvas in the log by its modulate's red
// channel (the test gives every canvas its layer there).
class DrawLogCanvasRender : public RecordingCanvasRender {
public:
	void canvas_render_items(RID p_target, Item *p_items, const Color &p_modulate, Light *p_lights, Light *p_directional, const Transform2D &p_xform, RSE::CanvasItemTextureFilter p_filter, RSE::CanvasItemTextureRepeat p_repeat, bool p_snap, bool &r_sdf_used, RenderInfo *r_info) override {
		// The base records the draw first, so render.draws stays usable beside the log.
		RecordingCanvasRender::canvas_render_items(p_target, p_items, p_modulate, p_lights, p_directional, p_xform, p_filter, p_repeat, p_snap, r_sdf_used, r_info);
		// Reverses the colour chosen in add_canvas: layer -1 is stored as red 0.4, and round(0.4 ×
		// 10) - 5 = -1. Rounding is needed because 0.7f × 10 may land just below 7, which int()
		// would cut to 6.
		draw_log.push_back("canvas " + std::to_string(int(Math::round(p_modulate.r * 10.0f)) - 5));
	}
};

// The test only constructs this class and hands it to nobody; the viewport finds it through the
// singleton of the base. It keeps each size it is given, so repeated sizing is visible.
class OcclusionSizes : public RendererSceneOcclusionCull {
public:
	std::vector<Vector2i> sizes;
	void add_buffer(RID) override {}
	void remove_buffer(RID) override {}
	void buffer_set_scenario(RID, RID) override {}
	void buffer_set_size(RID, const Vector2i &p_size) override { sizes.push_back(p_size); }
};

class RendererViewportDrawTest : public ::testing::Test {
protected:
	// The members are built in this order and destroyed in reverse, so the compositor with its
	// storages and the canvas culler outlive the viewports that use them.
	DrawLogCompositor compositor;
	DrawLogCanvasRender render;
	RendererCanvasCull cull;
	DrawLogScene scene;
	RendererViewport viewports;

	RendererViewportDrawTest() {
		// The log is global, so entries of an earlier test would otherwise lead this one's.
		draw_log.clear();
		// The viewport manager reaches the 3D scene through this pointer. The scene is a member
		// declared earlier and outlives it.
		viewports.scene_method = &scene;
		// ClassDB is shared by the whole process while this constructor runs for each test, so
		// registration happens once. Base classes come before the class derived from them.
		if (!ClassDB::class_exists("DrawLogBuffers")) {
			ClassDB::register_class<RenderSceneBuffersConfiguration>();
			ClassDB::register_abstract_class<RenderSceneBuffers>();
			ClassDB::register_class<DrawLogBuffers>();
		}
	}
	~RendererViewportDrawTest() override {
		// Viewports go first, while the canvases attached to them still exist. The canvas culler
		// is emptied only afterwards.
		for (const RID &rid : viewports.viewport_owner.get_owned_list()) {
			viewports.free(rid);
		}
		// Tests leave their canvases and items behind, and whatever finalize() reports about them
		// should not clutter the output.
		ErrorCapture quiet;
		cull.finalize();
	}

	RID make_viewport(int p_width = 100, int p_height = 50) { return make_test_viewport(viewports, p_width, p_height); }
	Viewport *vp(RID p_rid) { return viewports.viewport_owner.get_or_null(p_rid); }

	// A canvas with one rectangle at stacking layer p_layer; its modulate names the layer.
	void add_canvas(RID p_viewport, int p_layer) {
		const RID canvas = cull.canvas_allocate();
		cull.canvas_initialize(canvas);
		// Layers -5 … 5 map to red 0 … 1 in steps of 0.1, which the recording canvas renderer
		// turns back into the layer for the log.
		cull.canvas_set_modulate(canvas, Color(float(p_layer + 5) / 10.0f, 0, 0, 1));
		const RID item = cull.canvas_item_allocate();
		cull.canvas_item_initialize(item);
		cull.canvas_item_set_parent(item, canvas);
		cull.canvas_item_add_rect(item, Rect2(0, 0, 10, 10), Color(1, 1, 1, 1));
		viewports.viewport_attach_canvas(p_viewport, canvas);
		// Stacking belongs to the pair of viewport and canvas, so it can only be set after the
		// attachment.
		viewports.viewport_set_canvas_stacking(p_viewport, canvas, p_layer, 0);
	}
};

} // namespace viewport_draw_test

using namespace viewport_draw_test;

TEST_F(RendererViewportDrawTest, StepsPlaceTheSceneAmongTheCanvases) {
	struct Case {
		const char *name;
		RSE::EnvironmentBG background;
		int32_t max_layer;
		bool camera;
		RSE::ViewportEnvironmentMode environment_mode;
		const char *expected;
	};
	// Canvases at layers -1, 0 and 2. A canvas background puts the scene after the first canvas
	// whose layer reaches the environment's maximum, before all when every layer is above it, after
	// all when none reaches it; without a camera the environment is drawn alone. An environment
	// the viewport disables draws the 3D scene first, after clearing.
	const Case cases[] = {
		{ "plain 3D", RSE::ENV_BG_CLEAR_COLOR, 0, true, RSE::VIEWPORT_ENVIRONMENT_INHERIT,
				"create buffers | configure | request clear | 3D | canvas -1 | canvas 0 | canvas 2 | clear" },
		{ "background at 0", RSE::ENV_BG_CANVAS, 0, true, RSE::VIEWPORT_ENVIRONMENT_INHERIT,
				"create buffers | configure | request clear | canvas -1 | canvas 0 | clear | 3D | canvas 2" },
		{ "background at 1", RSE::ENV_BG_CANVAS, 1, true, RSE::VIEWPORT_ENVIRONMENT_INHERIT,
				"create buffers | configure | request clear | canvas -1 | canvas 0 | canvas 2 | clear | 3D" },
		{ "background below all", RSE::ENV_BG_CANVAS, -2, true, RSE::VIEWPORT_ENVIRONMENT_INHERIT,
				"create buffers | configure | request clear | clear | 3D | canvas -1 | canvas 0 | canvas 2" },
		{ "background above all", RSE::ENV_BG_CANVAS, 7, true, RSE::VIEWPORT_ENVIRONMENT_INHERIT,
				"create buffers | configure | request clear | canvas -1 | canvas 0 | canvas 2 | clear | 3D" },
		{ "background without camera", RSE::ENV_BG_CANVAS, 0, false, RSE::VIEWPORT_ENVIRONMENT_INHERIT,
				"create buffers | configure | request clear | canvas -1 | canvas 0 | clear | environment | canvas 2" },
		{ "environment disabled", RSE::ENV_BG_CANVAS, 0, true, RSE::VIEWPORT_ENVIRONMENT_DISABLED,
				"create buffers | configure | request clear | clear | 3D | canvas -1 | canvas 0 | canvas 2" },
		{ "no camera, no background", RSE::ENV_BG_CLEAR_COLOR, 0, false, RSE::VIEWPORT_ENVIRONMENT_INHERIT,
				"request clear | canvas -1 | canvas 0 | canvas 2 | clear" },
	};
	// Each case gets a fresh viewport. That is why "create buffers | configure" appears in each
	// one that draws 3D or an environment, and not in the last, which needs no buffers.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const RID rid = make_viewport();
		// Added out of order, so the order in the log has to come from the stacking.
		for (int layer : { 2, -1, 0 }) {
			add_canvas(rid, layer);
		}
		viewports.viewport_set_scenario(rid, scene.scenario);
		// A null RID stands for no camera and is not a camera of the scene either.
		viewports.viewport_attach_camera(rid, c.camera ? scene.camera : RID());
		viewports.viewport_set_environment_mode(rid, c.environment_mode);
		scene.background = c.background;
		scene.canvas_max_layer = c.max_layer;
		// Setting up may log as well. Only the draw itself is compared.
		draw_log.clear();
		viewports._draw_viewport(vp(rid));
		// In these logs the canvases do not use up the clear request, so "clear" marks where the
		// viewport settles it itself: before a scene that follows canvases, or at the very end
		// when the scene came first.
		EXPECT_EQ(draw_log_joined(), c.expected);
		// Takes the viewport out before the next case. Its canvases stay in the culler until the
		// fixture finalizes it, but no later viewport refers to them.
		viewports.free(rid);
	}
}

TEST_F(RendererViewportDrawTest, RenderBuffersAreMadeOnceAndConfigured) {
	const RID rid = make_viewport(400, 200);
	viewports.viewport_set_scenario(rid, scene.scenario);
	viewports.viewport_attach_camera(rid, scene.camera);
	// Changes the 3D size only. The viewport itself stays 400 x 200.
	viewports.viewport_set_scaling_3d_scale(rid, 0.5f);
	viewports._draw_viewport(vp(rid));
	viewports._draw_viewport(vp(rid));
	// Creation and configuration lead the first draw only, and the second starts at the clear
	// request. An unchanged size must not rebuild the buffers.
	EXPECT_EQ(draw_log_joined(), "create buffers | configure | request clear | 3D | clear | request clear | 3D | clear");
	Ref<DrawLogBuffers> buffers = vp(rid)->render_buffers;
	// The buffers are read below, so an empty reference has to end the test here.
	ASSERT_TRUE(buffers.is_valid());
	// Bilinear at half scale: half the size each way, handed to the scene as the 3D size.
	EXPECT_EQ(buffers->internal_size, Size2i(200, 100));
	// The scene gets the same size that the buffers were configured with: 400 × 0.5 by 200 × 0.5.
	EXPECT_EQ(scene.last_internal_size, Size2(200, 100));
	// Two draws added 3 each, yet the count is 3, so the numbers start again with each draw.
	EXPECT_EQ(vp(rid)->render_info.info[RSE::VIEWPORT_RENDER_INFO_TYPE_VISIBLE][RSE::VIEWPORT_RENDER_INFO_OBJECTS_IN_FRAME], 3);

	// A scene renderer that keeps no buffers is asked again each frame; nothing else changes.
	const RID other = make_viewport();
	// Takes effect for the second viewport only, since the first already holds its buffers.
	scene.make_buffers = false;
	viewports.viewport_attach_camera(other, scene.camera);
	draw_log.clear();
	viewports._draw_viewport(vp(other));
	viewports._draw_viewport(vp(other));
	// No "configure" here, because there is nothing to configure. The null reference is also why
	// creation is tried again in the second draw.
	EXPECT_EQ(draw_log_joined(), "create buffers | request clear | 3D | clear | create buffers | request clear | 3D | clear");
	EXPECT_TRUE(vp(other)->render_buffers.is_null());
}

TEST_F(RendererViewportDrawTest, ClearModesColoursAndMsaaResolve) {
	const RID rid = make_viewport();
	// The default colour belongs to the texture storage and is used by a viewport that is not
	// transparent.
	compositor.textures.default_clear_color = Color(0.25, 0.5, 0.75, 1);
	viewports._draw_viewport(vp(rid));
	EXPECT_EQ(compositor.textures.clear_color, Color(0.25, 0.5, 0.75, 1));
	viewports.viewport_set_transparent_background(rid, true);
	// Allows one more clear and then turns into "never", as the check after the draw confirms.
	viewports.viewport_set_clear_mode(rid, RSE::VIEWPORT_CLEAR_ONLY_NEXT_FRAME);
	draw_log.clear();
	viewports._draw_viewport(vp(rid));
	// Transparency replaces the default colour with zero in all four channels, alpha included.
	EXPECT_EQ(compositor.textures.clear_color, Color(0, 0, 0, 0));
	EXPECT_EQ(vp(rid)->clear_mode, RSE::VIEWPORT_CLEAR_NEVER);
	compositor.textures.needs_msaa_resolve = true;
	// Set up before the first draw that can warn. The warning comes once, so a later capture would
	// miss it.
	ErrorCapture capture;
	viewports._draw_viewport(vp(rid));
	viewports._draw_viewport(vp(rid));
	// The first pair comes from the draw that still cleared. The other two draws request nothing,
	// so their clear step logs nothing and only the resolve is left.
	EXPECT_EQ(draw_log_joined(), "request clear | clear | msaa resolve | msaa resolve");
	// Two draws without 2D content give a single warning, while the resolve itself still runs both
	// times.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "2D MSAA is enabled while there is no 2D content. Disable 2D MSAA for better performance.");
}

TEST_F(RendererViewportDrawTest, TimestampsFollowTheCaptureAndRenderTimeSwitches) {
	const RID rid = make_viewport();
	add_canvas(rid, 0);
	viewports.viewport_attach_camera(rid, scene.camera);
	// Drawing all viewports passes over one without a target, so this one needs a valid id.
	vp(rid)->render_target = RID::from_uint64(0x7700);
	viewports.viewport_set_update_mode(rid, RSE::VIEWPORT_UPDATE_ALWAYS);
	viewports.viewport_set_active(rid, true);
	// The viewport's own timestamps carry its RID as a number, which is how a time read back later
	// finds its viewport.
	const std::string id = std::to_string(rid.get_id());

	// Neither switch: no timestamp at all.
	viewports.draw_all_viewports(false);
	for (const std::string &entry : draw_log) {
		// rfind with position 0 can only match at the start, so this means "does not begin with
		// ts".
		EXPECT_NE(entry.rfind("ts ", 0), 0u) << entry;
	}

	// Render time alone: the viewport's own pair, whether or not the profile is captured.
	viewports.viewport_set_measure_render_time(rid, true);
	draw_log.clear();
	viewports.draw_all_viewports(false);
	// The other entries are filtered out, so this check does not depend on the drawing steps
	// between the two stamps.
	std::vector<std::string> stamps;
	for (const std::string &entry : draw_log) {
		if (entry.rfind("ts ", 0) == 0) {
			stamps.push_back(entry);
		}
	}
	EXPECT_EQ(stamps, (std::vector<std::string>{ "ts vp_begin_" + id, "ts vp_end_" + id }));

	// Both: the profile's nesting around them (the buffers were made by the first draw).
	compositor.utilities.capturing_timestamps = true;
	draw_log.clear();
	viewports.draw_all_viewports(false);
	// The viewport's pair lies inside the profile's "Render Viewport 0" and encloses all its
	// drawing, final clear included. A ">" entry opens a section and the "<" entry of the same
	// name closes it, so each pair must stay balanced.
	EXPECT_EQ(draw_log_joined(), "ts > Render Viewports | ts > Render Viewport 0 | ts vp_begin_" + id +
					" | request clear | ts > Render 3D Scene | 3D | ts < Render 3D Scene"
					" | ts > Render Canvas 0 | canvas 0 | ts < Render Canvas 0 | clear | ts vp_end_" + id +
					" | ts < Render Viewport 0 | ts < Render Viewports");
	// Switched off again so that nothing after this point is measured.
	compositor.utilities.capturing_timestamps = false;

	// The times read back land in the viewport named by the frame's timestamps; others are dropped.
	viewports.handle_captured_timestamp(String("vp_begin_") + itos(int64_t(rid.get_id())), 1000, 5000000);
	viewports.handle_captured_timestamp(String("vp_end_") + itos(int64_t(rid.get_id())), 3500, 9000000);
	// No viewport has this id. If it were matched carelessly, the end times of the real one would
	// be overwritten and both results below would be wrong.
	viewports.handle_captured_timestamp("vp_end_999", 90000, 0);
	// The second argument is the CPU time: (3500 - 1000) / 1000 = 2.5.
	EXPECT_DOUBLE_EQ(viewports.viewport_get_measured_render_time_cpu(rid), 2.5);
	// The third argument is the GPU time, which has a finer unit: (9000000 - 5000000) / 1000000 =
	// 4.
	EXPECT_DOUBLE_EQ(viewports.viewport_get_measured_render_time_gpu(rid), 4.0);
	// The target was put in by hand, so it is removed before the fixture frees the viewport.
	vp(rid)->render_target = RID();
}

TEST_F(RendererViewportDrawTest, DebugViewIsHandedToTheScenePerViewport) {
	const RID plain = make_viewport();
	const RID debug = make_viewport();
	for (const RID &rid : { plain, debug }) {
		// The RID's id is added so that the two viewports do not share a target.
		vp(rid)->render_target = RID::from_uint64(0x7700 + rid.get_id());
		viewports.viewport_attach_camera(rid, scene.camera);
		viewports.viewport_set_update_mode(rid, RSE::VIEWPORT_UPDATE_ALWAYS);
		viewports.viewport_set_active(rid, true);
	}
	viewports.viewport_set_debug_draw(debug, RSE::VIEWPORT_DEBUG_DRAW_OCCLUDERS);
	viewports.draw_all_viewports(false);
	// The plain viewport is drawn first and must not see the other's mode. The list holds what was
	// set when each one rendered.
	EXPECT_EQ(scene.debug_draws_at_render, (std::vector<RSE::ViewportDebugDraw>{ RSE::VIEWPORT_DEBUG_DRAW_DISABLED, RSE::VIEWPORT_DEBUG_DRAW_OCCLUDERS }));
	// The mode is put back after the viewport that changed it, so nothing that renders later
	// inherits it.
	EXPECT_EQ(scene.debug_draw, RSE::VIEWPORT_DEBUG_DRAW_DISABLED);
	// Two viewports with 3 objects each, added up over the frame.
	EXPECT_EQ(viewports.get_total_objects_drawn(), 6);
	for (const RID &rid : { plain, debug }) {
		vp(rid)->render_target = RID();
	}
}

TEST_F(RendererViewportDrawTest, OcclusionBufferIsSizedOnceFromTheRayBudget) {
	// Lives on the stack for this test only, and the viewports below are freed before it goes.
	OcclusionSizes occlusion;
	struct Case {
		int width;
		int height;
		// A budget per thread. With a single worker it is also the total before clamping.
		int rays;
		Vector2i expected;
	};
	// One worker (no pool): the rays are clamped to 1/1024 … 1/4 of the pixels, then spread in the
	// viewport's aspect (values worked out by hand from that rule).
	const Case cases[] = {
		{ 1920, 1080, 512, Vector2i(60, 33) }, // 2025 pixels: the lower bound.
		{ 400, 100, 2000, Vector2i(89, 22) }, // 2000 pixels.
		{ 64, 64, 5000, Vector2i(32, 32) }, // 1024 pixels: the upper bound.
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
		// The recorder serves all cases, so sizes of the previous viewport have to go first.
		occlusion.sizes.clear();
		const RID rid = make_viewport(c.width, c.height);
		viewports.viewport_attach_camera(rid, scene.camera);
		// Set before the first draw, so the buffer is sized from this budget and not resized
		// later.
		viewports.viewport_set_occlusion_rays_per_thread(c.rays);
		viewports.viewport_set_use_occlusion_culling(rid, true);
		viewports._draw_viewport(vp(rid));
		viewports._draw_viewport(vp(rid));
		// Two draws and one size: the buffer is only sized again when something it depends on has
		// changed.
		ASSERT_EQ(occlusion.sizes.size(), 1u);
		// First case: 1920 × 1080 / 1024 = 2025 rays, sqrt(2025 × 16 / 9) = 60 wide and 33.75
		// high, cut to 33. Second: 2000 rays at 4:1 give 89.4 by 22.4, cut to 89 by 22.
		EXPECT_EQ(occlusion.sizes[0], c.expected);
		viewports.free(rid);
	}
}

TEST_F(RendererViewportDrawTest, LeavingAScenarioDropsTheVisibilityMask) {
	const RID rid = make_viewport();
	viewports.viewport_set_scenario(rid, scene.scenario);
	// The viewport had no scenario before, so there was no mask to drop.
	EXPECT_TRUE(scene.removed_masks.empty());
	viewports.viewport_set_scenario(rid, RID::from_uint64(77));
	viewports.viewport_set_scenario(rid, RID());
	// Each change drops the mask in the scenario being left. 77 is not a live scenario, yet its
	// mask is dropped too: a change does not ask, unlike freeing.
	EXPECT_EQ(scene.removed_masks, (std::vector<RID>{ scene.scenario, RID::from_uint64(77) }));

	// Freeing the viewport leaves its live scenario too (a scenario already gone is passed over).
	viewports.viewport_set_scenario(rid, scene.scenario);
	const RID stale = make_viewport();
	// is_scenario() denies 78, so to the viewport it looks like a scenario that was freed earlier.
	viewports.viewport_set_scenario(stale, RID::from_uint64(78));
	scene.removed_masks.clear();
	viewports.free(rid);
	viewports.free(stale);
	// Only the live scenario appears. The call for 78 is left out when its viewport is freed.
	EXPECT_EQ(scene.removed_masks, (std::vector<RID>{ scene.scenario }));
}

TEST(RendererSceneCullRenderTest, TheCullerBringsTheDefaultOcclusionCuller) {
	// Depends on earlier tests having taken their culler down, because the singleton is shared by
	// the process.
	EXPECT_EQ(RendererSceneOcclusionCull::get_singleton(), nullptr);
	{
		RendererSceneCull scene;
		RendererSceneOcclusionCull *occlusion = RendererSceneOcclusionCull::get_singleton();
		// The calls below go through this pointer, so null must stop the test.
		ASSERT_NE(occlusion, nullptr);
		// The plain culler: nothing occluded, buffer calls warn once.
		ErrorCapture capture;
		occlusion->add_buffer(RID::from_uint64(3));
		occlusion->buffer_set_size(RID::from_uint64(3), Vector2i(8, 8));
		EXPECT_EQ(occlusion->buffer_get_ptr(RID::from_uint64(3)), nullptr);
		// Adding a buffer and sizing it both lead to the warning, which is given a single time.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Occlusion culling is disabled at build-time.");
	}
	// The scene culler takes its default occlusion culler with it, so no dangling singleton is
	// left for the next user.
	EXPECT_EQ(RendererSceneOcclusionCull::get_singleton(), nullptr);
}

TEST(RendererSceneCullRenderTest, CameraJitterFollowsTheHaltonSequence) {
	// Needed for its frame number, which picks the jitter phase. It is declared before the scene
	// so that it outlives it.
	DrawLogCompositor compositor;
	RendererSceneCull scene;
	const RID camera = scene.camera_allocate();
	scene.camera_initialize(camera);

	// Phase count 0: no jitter, the table untouched.
	scene.render_camera(Ref<RenderSceneBuffers>(), camera, RID(), RID(), Size2(200, 100), 0, 1.0f, RID(), 1.0f, nullptr);
	// An empty table shows that the sequence is not even prepared while jitter is off.
	EXPECT_TRUE(scene.get_camera_jitter_array().is_empty());
	EXPECT_EQ(scene.get_last_camera_data().taa_jitter, Vector2());

	// Four phases: the bases 2 and 3 sequence mapped to -1 … 1; at frame 6 the phase is 2.
	compositor.frame = 6;
	scene.render_camera(Ref<RenderSceneBuffers>(), camera, RID(), RID(), Size2(200, 100), 4, 1.0f, RID(), 1.0f, nullptr);
	// A reference to the scene's own table, so the size checks further down see each later change
	// without asking again.
	const LocalVector<Vector2> &table = scene.get_camera_jitter_array();
	ASSERT_EQ(table.size(), 4u);
	// Entry i is 2h - 1 for the sequence value h at index i. Index 3 is 11 in base 2, giving 1/2 +
	// 1/4 = 3/4 and so 0.5; in base 3 it is 10, giving 1/9 and so -7/9. Index 0 gives -1 twice.
	const Vector2 expected[4] = { Vector2(-1, -1), Vector2(0, -1.0f / 3.0f), Vector2(-0.5f, 1.0f / 3.0f), Vector2(0.5f, -7.0f / 9.0f) };
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(table[i].x, expected[i].x, 1e-6);
		EXPECT_NEAR(table[i].y, expected[i].y, 1e-6);
	}
	// Frame 6 modulo 4 phases is 2, so entry 2 is used. Its x of -0.5 is divided by the width of
	// 200 and its y of 1/3 by the height of 100.
	EXPECT_NEAR(scene.get_last_camera_data().taa_jitter.x, -0.5f / 200.0f, 1e-7);
	EXPECT_NEAR(scene.get_last_camera_data().taa_jitter.y, (1.0f / 3.0f) / 100.0f, 1e-7);
	// The frame count passed on is the phase, 2, and not the running frame number, 6.
	EXPECT_EQ(scene.get_last_camera_data().taa_frame_count, 2.0f);

	// Growing appends, shrinking drops the tail: entries never change.
	scene.render_camera(Ref<RenderSceneBuffers>(), camera, RID(), RID(), Size2(200, 100), 8, 1.0f, RID(), 1.0f, nullptr);
	ASSERT_EQ(table.size(), 8u);
	// Index 7 is 111 in base 2: 1/2 + 1/4 + 1/8 = 0.875, mapped to 0.75.
	EXPECT_NEAR(table[7].x, 2.0f * 0.875f - 1.0f, 1e-6);
	// In base 3 the index is 21, and the digits are mirrored: 1/3 + 2/9 = 5/9, mapped to 1/9.
	EXPECT_NEAR(table[7].y, 2.0f * (1.0f / 3.0f + 2.0f / 9.0f) - 1.0f, 1e-6);
	scene.render_camera(Ref<RenderSceneBuffers>(), camera, RID(), RID(), Size2(200, 100), 4, 1.0f, RID(), 1.0f, nullptr);
	ASSERT_EQ(table.size(), 4u);
	// The last entry kept has its old value, so changing the phase count does not disturb the
	// sequence.
	EXPECT_NEAR(table[3].y, -7.0f / 9.0f, 1e-6);

	// An orthogonal camera gives an orthogonal view; a frustum camera does not.
	scene.camera_set_orthogonal(camera, 10.0f, 0.1f, 100.0f);
	scene.render_camera(Ref<RenderSceneBuffers>(), camera, RID(), RID(), Size2(200, 100), 0, 1.0f, RID(), 1.0f, nullptr);
	// The kind of projection set last on the camera decides. Jitter is off here, as it plays no
	// part in this check.
	EXPECT_TRUE(scene.get_last_camera_data().is_orthogonal);
	scene.camera_set_frustum(camera, 10.0f, Vector2(), 0.1f, 100.0f);
	scene.render_camera(Ref<RenderSceneBuffers>(), camera, RID(), RID(), Size2(200, 100), 0, 1.0f, RID(), 1.0f, nullptr);
	EXPECT_FALSE(scene.get_last_camera_data().is_orthogonal);

	// A RID that names no camera is reported and nothing is rendered.
	ErrorCapture capture;
	scene.render_camera(Ref<RenderSceneBuffers>(), RID::from_uint64(12345), RID(), RID(), Size2(200, 100), 0, 1.0f, RID(), 1.0f, nullptr);
	// One error only: the call returns at the missing camera and does not run on into further
	// failures.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"camera\" is null.");
	scene.free(camera);
}

TEST_F(RendererViewportDrawTest, UpdateModesChooseWhatIsDrawnAndBlitsGoPerWindow) {
	// Viewports: a root shown in window 0, its child drawn while it is, a child drawn when its
	// target was used, one drawn once, one disabled, and one attached to window 2 at a rectangle.
	const RID root = make_viewport(64, 32);
	// The default size and mode are of no interest here; small targets are enough because only the
	// selection and the blits are checked.
	const RID follower = make_viewport(16, 16);
	const RID on_use = make_viewport(16, 16);
	const RID once = make_viewport(16, 16);
	const RID disabled = make_viewport(16, 16);
	const RID second_window = make_viewport(20, 10);
	viewports.viewport_attach_to_screen(root, Rect2(0, 0, 64, 32), 0);
	viewports.viewport_attach_to_screen(second_window, Rect2(5, 6, 40, 30), 2);
	// Children come before their parents in the drawing order, but whether this child is drawn
	// depends on its parent.
	viewports.viewport_set_parent_viewport(follower, root);
	viewports.viewport_set_update_mode(follower, RSE::VIEWPORT_UPDATE_WHEN_PARENT_VISIBLE);
	// on_use gets no mode of its own: it keeps the default, "when visible", which without a window
	// depends on the use of its target.
	viewports.viewport_set_update_mode(once, RSE::VIEWPORT_UPDATE_ONCE);
	viewports.viewport_set_update_mode(disabled, RSE::VIEWPORT_UPDATE_DISABLED);
	for (const RID &rid : { root, follower, on_use, once, disabled, second_window }) {
		viewports.viewport_set_active(rid, true);
	}
	auto drawn = [&]() {
		std::vector<RID> out;
		for (const RID &rid : { root, follower, on_use, once, disabled, second_window }) {
			// A viewport drawn in the latest frame carries the current pass number. The list
			// follows the fixed order of the loop, so it says what was drawn and not in which
			// order.
			if (vp(rid)->last_pass == viewports.draw_pass) {
				out.push_back(rid);
			}
		}
		return out;
	};
	// The same index that the blit entries print, so the expected text does not depend on how many
	// targets were created before.
	auto target = [&](RID p_rid) { return std::to_string(vp(p_rid)->render_target.get_id() - 0x7700); };

	// Stands for someone having sampled the texture since the last draw.
	compositor.textures.used_targets.insert(vp(on_use)->render_target.get_id());
	draw_log.clear();
	viewports.draw_all_viewports(true);
	// Only the disabled viewport is missing, although it is active like the others.
	EXPECT_EQ(drawn(), (std::vector<RID>{ root, follower, on_use, once, second_window }));
	// Windows present in the order their lists were first made; the drawing mark was reset.
	std::vector<std::string> blits;
	for (const std::string &entry : draw_log) {
		if (entry.rfind("blit", 0) == 0) {
			blits.push_back(entry);
		}
	}
	// Only the two viewports attached to a window are presented, each at the rectangle given when
	// it was attached.
	EXPECT_EQ(blits, (std::vector<std::string>{ "blit 0: " + target(root) + "@0,0,64,32", "blit 2: " + target(second_window) + "@5,6,40,30" }));
	// The mark must be taken away, or a target used once would keep its viewport drawing for good.
	EXPECT_FALSE(compositor.textures.render_target_was_used(vp(on_use)->render_target));

	// Next frame: the one-time viewport has become disabled and the unused one is skipped; without
	// swapping nothing is presented.
	draw_log.clear();
	viewports.draw_all_viewports(false);
	// The change was made by the first frame, so the second already skips the viewport.
	EXPECT_EQ(vp(once)->update_mode, RSE::VIEWPORT_UPDATE_DISABLED);
	EXPECT_EQ(drawn(), (std::vector<RID>{ root, follower, second_window }));
	for (const std::string &entry : draw_log) {
		EXPECT_NE(entry.rfind("blit", 0), 0u) << entry;
	}

	// A root that is not drawn takes its follower with it.
	viewports.viewport_attach_to_screen(root, Rect2(), -1);
	// Screen -1 detaches the root. Its target was not used either, so nothing makes it visible any
	// more.
	viewports.draw_all_viewports(false);
	EXPECT_EQ(drawn(), (std::vector<RID>{ second_window }));
}

TEST_F(RendererViewportDrawTest, PointLightsNeedATextureAndShareOneOccluderCull) {
	const RID rid = make_viewport(100, 50);
	const RID canvas = cull.canvas_allocate();
	cull.canvas_initialize(canvas);
	viewports.viewport_attach_canvas(rid, canvas);
	// Any valid id will do, since the texture storage reports 10 x 10 pixels for each one.
	const RID texture = RID::from_uint64(0x7E);
	// Each light casts shadows, so the number of recorded shadows tells how many lights were
	// accepted.
	auto make_light = [&](const Vector2 &p_origin, bool p_textured, RSE::CanvasLightMode p_mode) {
		const RID light = cull.canvas_light_allocate();
		cull.canvas_light_initialize(light);
		cull.canvas_light_set_mode(light, p_mode);
		if (p_textured) {
			cull.canvas_light_set_texture(light, texture);
		}
		cull.canvas_light_set_transform(light, Transform2D(0, p_origin));
		cull.canvas_light_set_shadow_enabled(light, true);
		cull.canvas_light_attach_to_canvas(light, canvas);
		// The record's address, to be compared with the pointers that the canvas renderer
		// receives.
		return cull.canvas_light_owner.get_or_null(light);
	};
	// Lights covering (0, 0, 10, 10) and (20, 20, 10, 10); one without a texture; one whose
	// rectangle only shares the viewport's right edge.
	RendererCanvasRender::Light *first = make_light(Vector2(5, 5), true, RSE::CANVAS_LIGHT_MODE_POINT);
	RendererCanvasRender::Light *second = make_light(Vector2(25, 25), true, RSE::CANVAS_LIGHT_MODE_POINT);
	// Lies inside the viewport, so the missing texture is the only reason to leave it out.
	make_light(Vector2(50, 25), false, RSE::CANVAS_LIGHT_MODE_POINT);
	// Its rectangle is (100, 0, 10, 10) and begins exactly where the 100 wide viewport ends.
	// Touching an edge does not count as overlap.
	make_light(Vector2(105, 5), true, RSE::CANVAS_LIGHT_MODE_POINT);
	// Directional lights need no texture, unlike point lights, and have no rectangle that could
	// miss the viewport.
	make_light(Vector2(), false, RSE::CANVAS_LIGHT_MODE_DIRECTIONAL);
	make_light(Vector2(), false, RSE::CANVAS_LIGHT_MODE_DIRECTIONAL);

	const RID shape = cull.canvas_occluder_polygon_allocate();
	cull.canvas_occluder_polygon_initialize(shape);
	// A closed square of 2 x 2 around its origin, small enough to fit in the gap between the two
	// lights.
	cull.canvas_occluder_polygon_set_shape(shape, Vector<Vector2>{ Vector2(-1, -1), Vector2(1, -1), Vector2(1, 1), Vector2(-1, 1) }, true);
	std::vector<RendererCanvasRender::LightOccluderInstance *> occluders;
	// Inside the union of the two shadow rectangles (but in neither), then outside it.
	for (const Vector2 &origin : { Vector2(15, 15), Vector2(40, 40) }) {
		// The union of the lights' rectangles runs from (0, 0) to (30, 30). The first square
		// covers 14 … 16 and is kept; the second covers 39 … 41 and is dropped.
		const RID occluder = cull.canvas_light_occluder_allocate();
		cull.canvas_light_occluder_initialize(occluder);
		cull.canvas_light_occluder_set_polygon(occluder, shape);
		cull.canvas_light_occluder_set_transform(occluder, Transform2D(0, origin));
		cull.canvas_light_occluder_attach_to_canvas(occluder, canvas);
		occluders.push_back(cull.canvas_light_occluder_owner.get_or_null(occluder));
	}
	const RID item = cull.canvas_item_allocate();
	cull.canvas_item_initialize(item);
	cull.canvas_item_set_parent(item, canvas);
	cull.canvas_item_add_rect(item, Rect2(0, 0, 10, 10), Color(1, 1, 1, 1));

	viewports._draw_viewport(vp(rid));
	// The texture is centred on the light, so the origin (5, 5) with 10 x 10 pixels gives a
	// rectangle that starts at (0, 0).
	EXPECT_EQ(first->cached_rect, Rect2(0, 0, 10, 10));
	EXPECT_EQ(second->cached_rect, Rect2(20, 20, 10, 10));
	ASSERT_EQ(render.draws.size(), 1u);
	// Compared as a set, because the order in which the lights are linked is not part of what is
	// promised.
	const std::set<RendererCanvasRender::Light *> lit(render.draws[0].lights.begin(), render.draws[0].lights.end());
	EXPECT_EQ(lit, (std::set<RendererCanvasRender::Light *>{ first, second }));

	// Point lights first, then the directional ones: indices 0 … 3 in one run.
	ASSERT_EQ(render.shadows.size(), 4u);
	// The length of the light's rectangle, sqrt(200) ≈ 14.14. It sets both planes: near ≈ 0.0141
	// and far ≈ 15.56.
	const float radius = Vector2(10, 10).length();
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(render.shadows[i].index, i);
		EXPECT_EQ(render.shadows[i].directional, i >= 2);
		if (i < 2) {
			EXPECT_FLOAT_EQ(render.shadows[i].near_plane, float(double(radius) / 1000.0));
			EXPECT_FLOAT_EQ(render.shadows[i].far_plane, float(double(radius) * 1.1));
			// Both lights receive the same list, even though the occluder meets neither rectangle:
			// occluders are culled once against the union and not per light.
			EXPECT_EQ(render.shadows[i].occluders, (std::vector<RendererCanvasRender::LightOccluderInstance *>{ occluders[0] }));
		}
	}
}
