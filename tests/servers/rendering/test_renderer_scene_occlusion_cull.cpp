// Tests of the occlusion-culling interface without a culler (buffer calls warn once, nothing is
// occluded), of the depth pyramid's sizing and release, and of how viewports create, move and
// remove their occlusion buffers.
#include "servers/rendering/renderer_scene_occlusion_cull.h"
#include "servers/rendering/renderer_viewport.h"

#include "core/math/projection.h"
#include "core/math/transform_3d.h"
#include "tests/error_capture.h"
#include "tests/servers/rendering/canvas_test_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace scene_occlusion_cull_test {

namespace RSE = RenderingServerEnums;

// A pyramid whose debug texture a test can set.
class TestHZBuffer : public RendererSceneOcclusionCull::HZBuffer {
public:
	// Reaches the debug texture handle inherited from the pyramid, so a test can plant an id and
	// see whether clearing releases it.
	void set_debug_texture(RID p_texture) { debug_texture = p_texture; }
	RID get_debug_texture_rid() const { return debug_texture; }
};

// An occlusion culler that records the buffer calls it receives.
class RecordingOcclusionCull : public RendererSceneOcclusionCull {
public:
	// One line of text per recorded call, in call order, such as "scenario 5 900" for buffer 5 and
	// scenario 900. Keeping a single list lets a test check the order across different kinds of
	// call.
	std::vector<std::string> calls;
	// A fixed handle returned for whichever buffer is asked about, so receiving it proves that the
	// request reached the culler.
	RID debug_texture = RID::from_uint64(77);

	static std::string id(RID p_rid) { return std::to_string(p_rid.get_id()); }
	void add_buffer(RID p_buffer) override { calls.push_back("add " + id(p_buffer)); }
	void remove_buffer(RID p_buffer) override { calls.push_back("remove " + id(p_buffer)); }
	void buffer_set_scenario(RID p_buffer, RID p_scenario) override { calls.push_back("scenario " + id(p_buffer) + " " + id(p_scenario)); }
	// Not recorded, so debug texture queries leave no entry in the call list.
	RID buffer_get_debug_texture(RID) override { return debug_texture; }
	void set_build_quality(RSE::ViewportOcclusionCullingBuildQuality p_quality) override { calls.push_back("quality " + std::to_string(int(p_quality))); }
};

int count_text(const ErrorCapture &p_capture, const std::string &p_text) {
	int count = 0;
	for (const CapturedError &e : p_capture.errors) {
		count += (e.error == p_text || e.message == p_text) ? 1 : 0;
	}
	return count;
}

} // namespace scene_occlusion_cull_test

using namespace scene_occlusion_cull_test;

// First in the file (each test file runs in its own process): the warning's one showing.
TEST(RendererSceneOcclusionCullTest, WithoutACullerBufferCallsWarnOnceAndNothingIsOccluded) {
	// The base class is used directly, which stands for a build without an occlusion culler.
	RendererSceneOcclusionCull culler;
	ErrorCapture capture;
	const RID rid = RID::from_uint64(5);
	culler.add_buffer(rid);
	culler.buffer_set_scenario(rid, RID::from_uint64(6));
	culler.buffer_set_size(rid, Vector2i(64, 32));
	EXPECT_EQ(culler.buffer_get_debug_texture(rid), RID());
	culler.remove_buffer(rid);
	culler.free_occluder(rid);
	culler.scenario_remove_instance(rid, rid);
	// Seven calls above leave a single entry, because the warning is shown once and not once per
	// call.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Occlusion culling is disabled at build-time.");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);

	// The silent defaults.
	culler.set_build_quality(RSE::VIEWPORT_OCCLUSION_BUILD_QUALITY_HIGH);
	culler.buffer_update(rid, Transform3D(), Projection(), false);
	culler.add_scenario(rid);
	culler.remove_scenario(rid);
	culler.occluder_initialize(rid);
	EXPECT_FALSE(culler.is_occluder(rid));
	EXPECT_EQ(culler.occluder_allocate(), RID());
	EXPECT_EQ(culler.buffer_get_ptr(rid), nullptr);
	EXPECT_EQ(capture.errors.size(), 1u);
}

// The constructor registers the object as the singleton, and the destructor must withdraw only its
// own registration.
TEST(RendererSceneOcclusionCullTest, TheNewestCullerIsTheSingleton) {
	// Holds only if no culler is alive yet; the one in the previous test was a local and is
	// already destroyed.
	EXPECT_EQ(RendererSceneOcclusionCull::get_singleton(), nullptr);
	auto *first = new RendererSceneOcclusionCull;
	EXPECT_EQ(RendererSceneOcclusionCull::get_singleton(), first);
	auto *second = new RecordingOcclusionCull;
	EXPECT_EQ(RendererSceneOcclusionCull::get_singleton(), second);
	// Deleting the older culler must not clear the pointer, since it now refers to the newer one.
	delete first;
	EXPECT_EQ(RendererSceneOcclusionCull::get_singleton(), second);
	delete second;
	EXPECT_EQ(RendererSceneOcclusionCull::get_singleton(), nullptr);
}

TEST(RendererSceneOcclusionCullTest, PyramidLevelsHalveDownToOneByOne) {
	struct Case {
		Size2i size;
		std::vector<Size2i> levels;
	};
	// Each side is halved with rounding down and kept at 1 or more: 5x3 gives 2x1, then 1x1. The
	// 1x1 case still expects two levels, so a halved level follows the base even when it cannot
	// get smaller.
	const Case cases[] = {
		{ Size2i(8, 8), { Size2i(8, 8), Size2i(4, 4), Size2i(2, 2), Size2i(1, 1) } },
		{ Size2i(5, 3), { Size2i(5, 3), Size2i(2, 1), Size2i(1, 1) } },
		{ Size2i(1, 1), { Size2i(1, 1), Size2i(1, 1) } },
		{ Size2i(7, 1), { Size2i(7, 1), Size2i(3, 1), Size2i(1, 1) } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.size.x) + "x" + std::to_string(c.size.y));
		TestHZBuffer buffer;
		buffer.set_size(c.size);
		ASSERT_EQ(buffer.get_level_count(), c.levels.size());
		// Running sum of the cells in the levels passed so far, which is also the offset of the
		// next level. For 8x8 the levels start at 0, 64, 80 and 84, and the total is 85.
		uint32_t total = 0;
		for (uint32_t i = 0; i < c.levels.size(); i++) {
			EXPECT_EQ(buffer.get_level_size(i), c.levels[i]);
			// Levels lie one after the other in the one array.
			EXPECT_EQ(buffer.get_level(i), buffer.get_level(0) + total);
			total += uint32_t(c.levels[i].x * c.levels[i].y);
		}
		EXPECT_EQ(buffer.get_depth_count(), total);
		// Reading through the pointer of level 0 covers all levels, as they share one array. Each
		// depth must start at FLT_MAX, the largest finite float.
		for (uint32_t i = 0; i < total; i++) {
			EXPECT_EQ(buffer.get_level(0)[i], FLT_MAX);
		}
	}
}

TEST(RendererSceneOcclusionCullTest, ClearFreesTheLevelsAndTheDebugTexture) {
	// Constructing the recording server makes it the rendering server singleton, through which the
	// pyramid releases its debug texture.
	RecordingRenderingServer *server = memnew(RecordingRenderingServer);
	TestHZBuffer buffer;
	ErrorCapture capture;
	// An empty buffer is left alone.
	buffer.clear();
	EXPECT_EQ(server->count_calls("free_rid"), 0);

	buffer.set_size(Size2i(16, 4));
	buffer.set_debug_texture(RID::from_uint64(41));
	buffer.clear();
	EXPECT_TRUE(buffer.is_empty());
	EXPECT_EQ(buffer.get_depth_count(), 0u);
	// The requested size outlives clear, unlike the levels and their depths.
	EXPECT_EQ(buffer.get_requested_size(), Size2i(16, 4));
	ASSERT_EQ(server->count_calls("free_rid"), 1);
	EXPECT_EQ(RID(server->last_call_of("free_rid")->args[0]), RID::from_uint64(41));
	EXPECT_EQ(buffer.get_debug_texture_rid(), RID());

	// A new size frees a debug texture made for the old one; the size (0, 0) clears.
	buffer.set_size(Size2i(2, 2));
	buffer.set_debug_texture(RID::from_uint64(42));
	buffer.set_size(Size2i(3, 2));
	// The count is cumulative: texture 41 from the first clear and texture 42 from this resize.
	EXPECT_EQ(server->count_calls("free_rid"), 2);
	EXPECT_EQ(buffer.get_level_size(0), Size2i(3, 2));
	buffer.set_size(Size2i());
	EXPECT_TRUE(buffer.is_empty());
	EXPECT_TRUE(capture.errors.empty());
	// The server goes before the next step so that the singleton is null there. Until this point
	// no error may have been captured.
	memdelete(server);

	// Without a rendering server the levels still go; the texture handle stays.
	buffer.set_size(Size2i(4, 4));
	buffer.set_debug_texture(RID::from_uint64(43));
	buffer.clear();
	EXPECT_TRUE(buffer.is_empty());
	EXPECT_EQ(buffer.get_debug_texture_rid(), RID::from_uint64(43));
	// The missing server is reported as an error, yet the levels are already gone and the handle
	// keeps its value because nothing could release it.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"RenderingServer::get_singleton()\" is null.");

	// A negative size is refused and leaves the buffer as it was.
	buffer.set_size(Size2i(-1, 4));
	EXPECT_TRUE(buffer.is_empty());
	// The requested size is still the 4x4 set before the last clear, which shows that the refused
	// call stored nothing. The refusal adds the second captured error.
	EXPECT_EQ(buffer.get_requested_size(), Size2i(4, 4));
	EXPECT_EQ(capture.errors.size(), 2u);
}

// Follows one viewport through its settings and checks the exact sequence of calls its occlusion
// buffer causes.
TEST(RendererSceneOcclusionCullTest, ViewportsCreateMoveAndRemoveTheirBuffers) {
	CanvasCullFixtureState state;
	RendererViewport viewports;
	// Becomes the singleton on construction, so the viewport's buffer calls arrive here. As the
	// last of these three locals it is destroyed first, which is why the viewport is freed
	// explicitly before the test ends.
	RecordingOcclusionCull culler;
	const RID rid = viewports.viewport_allocate_rid();
	viewports.viewport_initialize_rid(rid);
	RendererViewport::Viewport *record = viewports.viewport_owner.get_or_null(rid);
	ASSERT_NE(record, nullptr);
	const std::string id = std::to_string(rid.get_id());
	const RID scenario = RID::from_uint64(900);

	viewports.viewport_set_scenario(rid, scenario);
	EXPECT_TRUE(culler.calls.empty()); // No buffer yet.
	// Reset by hand so that the check after enabling shows that the enabling itself set the flag.
	record->occlusion_buffer_dirty = false;
	viewports.viewport_set_use_occlusion_culling(rid, true);
	// The repeated call must change nothing: the expected list has a single "add" for this pair.
	// Scenario 900, set before a buffer existed, is sent right after that "add".
	viewports.viewport_set_use_occlusion_culling(rid, true);
	EXPECT_TRUE(record->occlusion_buffer_dirty);
	// With a buffer in place, a new scenario is forwarded at once.
	viewports.viewport_set_scenario(rid, RID::from_uint64(901));
	viewports.viewport_set_occlusion_culling_build_quality(RSE::VIEWPORT_OCCLUSION_BUILD_QUALITY_LOW);

	// The debug texture only while drawing occluders.
	EXPECT_EQ(viewports.viewport_get_occluder_debug_texture(rid), RID());
	viewports.viewport_set_debug_draw(rid, RSE::VIEWPORT_DEBUG_DRAW_OCCLUDERS);
	EXPECT_EQ(viewports.viewport_get_occluder_debug_texture(rid), culler.debug_texture);

	// Disabling removes the buffer, and the debug texture query returns an empty handle even
	// though the debug drawing mode is still set.
	viewports.viewport_set_use_occlusion_culling(rid, false);
	EXPECT_EQ(viewports.viewport_get_occluder_debug_texture(rid), RID());
	// Enabling again creates the buffer anew and sends the remembered scenario 901. The build
	// quality is not sent a second time.
	viewports.viewport_set_use_occlusion_culling(rid, true);

	// Rays per thread mark every active viewport's buffer for resizing.
	viewports.viewport_set_active(rid, true);
	// Cleared after activation, so that only the two calls below can account for the flag. Setting
	// the current value must leave it alone, and a value one higher must set it.
	record->occlusion_buffer_dirty = false;
	viewports.viewport_set_occlusion_rays_per_thread(viewports.occlusion_rays_per_thread);
	EXPECT_FALSE(record->occlusion_buffer_dirty);
	viewports.viewport_set_occlusion_rays_per_thread(viewports.occlusion_rays_per_thread + 1);
	EXPECT_TRUE(record->occlusion_buffer_dirty);

	// Freeing a viewport whose culling is still on must also remove its buffer, which is the final
	// "remove" in the list.
	viewports.free(rid);
	const std::vector<std::string> expected = {
		"add " + id, "scenario " + id + " 900", "scenario " + id + " 901", "quality 0",
		"remove " + id, "add " + id, "scenario " + id + " 901", "remove " + id
	};
	// Comparing whole lists also catches extra calls and a changed order, for example a scenario
	// sent before its buffer was added.
	EXPECT_EQ(culler.calls, expected);
}
