// Tests of a viewport's 3D render-buffer set-up: the configuration record as scripts see it, the
// effective configuration for a table of requested settings (computed independently with numpy),
// the settings that reconfigure, the refusals per renderer and the guard against non-finite scales.
#include "servers/rendering/render_scene_buffers.h"
#include "servers/rendering/renderer_viewport.h"

#include "core/object/class_db.h"
#include "platform/linux/os_linux.h"
#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/servers/rendering/canvas_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace viewport_render_buffers_test {

namespace RSE = RenderingServerEnums;
using Viewport = RendererViewport::Viewport;

// Render buffers that keep every configuration they are given.
class RecordingSceneBuffers : public RenderSceneBuffers {
	ZCLASS(RecordingSceneBuffers, RenderSceneBuffers);

public:
	// A copy of the values of one configure call, so that a test can read them after the
	// configuration object is gone. The -1 defaults stay in place when there was no configuration
	// to copy from.
	struct Seen {
		bool null = true;
		RID render_target;
		Size2i internal_size;
		Size2i target_size;
		uint32_t view_count = 0;
		int mode = -1;
		int msaa = -1;
		int screen_space_aa = -1;
		int anisotropy = -1;
		float fsr_sharpness = 0;
		float bias = 0;
		bool taa = false;
		bool debanding = false;
	};
	// One entry per configure call, oldest first. It grows until a test clears it, so tests clear
	// it just before the call they want to measure.
	std::vector<Seen> seen;

	// A null configuration is recorded too, as an entry with null still true, so the length of
	// seen counts calls and not only usable configurations.
	void configure(const RenderSceneBuffersConfiguration *p_config) override {
		Seen s;
		if (p_config) {
			// The values are matched to the fields of Seen by position. Several neighbours are
			// plain ints, so reordering the fields without reordering this list would compile and
			// swap, for example, mode and msaa.
			s = { false, p_config->get_render_target(), p_config->get_internal_size(), p_config->get_target_size(), p_config->get_view_count(),
				int(p_config->get_scaling_3d_mode()), int(p_config->get_msaa_3d()), int(p_config->get_screen_space_aa()),
				int(p_config->get_anisotropic_filtering_level()), p_config->get_fsr_sharpness(), p_config->get_texture_mipmap_bias(),
				p_config->get_use_taa(), p_config->get_use_debanding() };
		}
		seen.push_back(s);
	}
};

// A viewport manager on a device with the MetalFX support a case asks for.
class DeviceViewports : public RendererViewport {
public:
	// Returned as it stands at the time of the query, so a case has to set it before it configures
	// the buffers.
	ScalingDeviceSupport support;
	ScalingDeviceSupport _get_scaling_device_support() const override { return support; }
};

// One row of the reference table: the requested settings and device support first, then the
// effective values expected from them. The rows are filled by position from the included file, so
// the field order here is also the column order there.
struct BufferCase {
	const char *method;
	int mode;
	float scale;
	int width;
	int height;
	bool upscaling_available;
	bool taa;
	int msaa;
	float user_bias;
	bool metalfx_spatial;
	bool metalfx_temporal;
	// The two temporal scale limits are whole millionths, which keeps the table free of rounded
	// decimals; 500000 stands for 0.5 once the test has divided it by 1000000.
	int64_t temporal_min;
	int64_t temporal_max;
	int expected_mode;
	int expected_width;
	int expected_height;
	uint32_t expected_jitter;
	float expected_bias;
	bool expected_taa;
	int expected_msaa;
};

const BufferCase buffer_cases[] = {
#include "tests/servers/rendering/viewport_3d_buffer_cases.inc"
};

// Holds a viewport manager and one recording buffer object that all viewports from make_viewport
// share. Calls for different viewports therefore land in the same seen list, with nothing in an
// entry to say which viewport it came from.
class ViewportRenderBuffersTest : public ::testing::Test {
protected:
	CanvasCullFixtureState state;
	OS_Linux os;
	DeviceViewports viewports;
	Ref<RecordingSceneBuffers> buffers;

	// The tests start on Forward+, where TAA and the FSR modes are accepted; a test about another
	// renderer switches the method itself.
	ViewportRenderBuffersTest() {
		os.set_current_rendering_method("forward_plus");
		buffers.instantiate();
	}
	// The recording buffers are attached last, after the size is set, so the set-up itself leaves
	// no entry in seen. Attaching them earlier would let the size change add a configure call that
	// the tests do not expect.
	RID make_viewport(int p_width = 1920, int p_height = 1080) {
		const RID rid = viewports.viewport_allocate_rid();
		viewports.viewport_initialize_rid(rid);
		viewports.viewport_set_size(rid, p_width, p_height);
		vp(rid)->render_buffers = buffers;
		return rid;
	}
	// The pointer leads to the manager's own record, so writing through it skips the checks of the
	// setters. It must not be used after the viewport is freed.
	Viewport *vp(RID p_rid) { return viewports.viewport_owner.get_or_null(p_rid); }

	// Frees what a test left behind, also when a failed ASSERT ended it early. Viewports the test
	// freed itself are no longer owned and so are not freed twice.
	~ViewportRenderBuffersTest() override {
		for (const RID &rid : viewports.viewport_owner.get_owned_list()) {
			viewports.free(rid);
		}
	}
};

// Base classes come before the classes derived from them: Object, RefCounted, then
// RenderSceneBuffers and last the recording class. RenderSceneBuffers is registered as abstract,
// so scripts cannot create one directly.
void register_buffer_classes() {
	free_class_db_at_exit();
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<RenderSceneBuffersConfiguration>();
	ClassDB::register_abstract_class<RenderSceneBuffers>();
	ClassDB::register_class<RecordingSceneBuffers>();
}

} // namespace viewport_render_buffers_test

using namespace viewport_render_buffers_test;

TEST(RenderSceneBuffersConfigurationTest, NewRecordAndItsProperties) {
	register_buffer_classes();
	Ref<RenderSceneBuffersConfiguration> config;
	config.instantiate();
	EXPECT_EQ(config->get_view_count(), 1u);
	// 255 lies outside the modes 0 to 5 that the property's hint offers, so a new record does not
	// yet name any of them.
	EXPECT_EQ(int(config->get_scaling_3d_mode()), 255);
	EXPECT_EQ(config->get_anisotropic_filtering_level(), RSE::VIEWPORT_ANISOTROPY_4X);
	EXPECT_EQ(config->get_internal_size(), Size2i(0, 0));
	EXPECT_EQ(config->get_target_size(), Size2i(0, 0));
	EXPECT_EQ(config->get_msaa_3d(), RSE::VIEWPORT_MSAA_DISABLED);
	EXPECT_FALSE(config->get_use_taa());
	EXPECT_FALSE(config->get_use_debanding());

	// Setters store what they are given, unchecked.
	config->set("msaa_3d", 7);
	EXPECT_EQ(int(config->get("msaa_3d")), 7);
	config->set("fsr_sharpness", 0.5);
	// 0.5 has an exact binary form, so the value survives storage as a float and can be compared
	// without a tolerance.
	EXPECT_EQ(double(config->get("fsr_sharpness")), 0.5);
	config->set("internal_size", Vector2i(3, 4));
	EXPECT_EQ(config->get_internal_size(), Size2i(3, 4));

	List<PropertyInfo> properties;
	// The last argument leaves out inherited properties, so the expected list needs just the names
	// this class adds.
	ClassDB::get_property_list("RenderSceneBuffersConfiguration", &properties, true);
	std::vector<std::string> names;
	for (const PropertyInfo &info : properties) {
		names.push_back(info.name.utf8().get_data());
		if (info.name == "scaling_3d_mode") {
			EXPECT_EQ(info.hint, PROPERTY_HINT_ENUM);
			EXPECT_EQ(info.hint_string, "Nearest (Fastest):5,Bilinear (Fastest):0,FSR 1.0 (Fast):1,FSR 2.2 (Slow):2,MetalFX (Spatial - Fast):3,MetalFX (Temporal - Slow):4");
		}
	}
	// The order is part of the check, as the two vectors are compared element by element. TAA and
	// debanding are missing on purpose: they have C++ accessors but are not exposed as properties.
	const std::vector<std::string> expected = { "render_target", "internal_size", "target_size", "view_count", "scaling_3d_mode", "msaa_3d", "screen_space_aa", "fsr_sharpness", "texture_mipmap_bias", "anisotropic_filtering_level" };
	EXPECT_EQ(names, expected);
	EXPECT_FALSE(ClassDB::has_method("RenderSceneBuffersConfiguration", "set_use_taa"));
}

TEST(RenderSceneBuffersConfigurationTest, ConfigureHandsOnlyConfigurationsToTheBuffers) {
	register_buffer_classes();
	Ref<RecordingSceneBuffers> buffers;
	buffers.instantiate();
	Ref<RenderSceneBuffersConfiguration> config;
	config.instantiate();
	// Differs from the default of 1, so the check on the first entry below can tell this record
	// from a freshly made one.
	config->set_view_count(2);
	Ref<RefCounted> other;
	other.instantiate();

	// A real configuration, an object of an unrelated class and nil go through the same scripted
	// call. The last two are not refused as call errors; they reach configure as a null pointer.
	for (const Variant &argument : { Variant(config), Variant(other), Variant() }) {
		const Variant *args[] = { &argument };
		Callable::CallError error;
		buffers->callp("configure", args, 1, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	}
	ASSERT_EQ(buffers->seen.size(), 3u);
	EXPECT_FALSE(buffers->seen[0].null);
	EXPECT_EQ(buffers->seen[0].view_count, 2u);
	EXPECT_TRUE(buffers->seen[1].null);
	EXPECT_TRUE(buffers->seen[2].null);
}

TEST_F(ViewportRenderBuffersTest, EffectiveConfigurationMatchesTheReferenceTable) {
	ErrorCapture quiet; // The fallbacks warn; their texts are checked elsewhere.
	for (const BufferCase &c : buffer_cases) {
		SCOPED_TRACE(std::string(c.method) + " mode " + std::to_string(c.mode) + " scale " + std::to_string(c.scale) + " " +
				std::to_string(c.width) + "x" + std::to_string(c.height));
		os.set_current_rendering_method(c.method);
		viewports.support = { c.metalfx_spatial, c.metalfx_temporal, double(c.temporal_min) / 1000000.0, double(c.temporal_max) / 1000000.0 };
		const RID rid = make_viewport(c.width, c.height);
		// The settings are written straight into the record because the setters could refuse or
		// clamp them, or configure the buffers on their own. That way the explicit call below is
		// the single one in seen.
		Viewport *record = vp(rid);
		record->scaling_3d_mode = RSE::ViewportScaling3DMode(c.mode);
		record->scaling_3d_scale = c.scale;
		record->upscaling_available = c.upscaling_available;
		record->use_taa = c.taa;
		record->msaa_3d = RSE::ViewportMSAA(c.msaa);
		record->texture_mipmap_bias = c.user_bias;
		record->fsr_sharpness = 0.75f;
		record->use_debanding = true;
		// The buffers outlive each case, so without this the second case would find the entry of
		// the first one as well.
		buffers->seen.clear();
		viewports._configure_3d_render_buffers(record);

		ASSERT_EQ(buffers->seen.size(), 1u);
		const RecordingSceneBuffers::Seen &s = buffers->seen[0];
		EXPECT_EQ(s.mode, c.expected_mode);
		EXPECT_EQ(s.internal_size, Size2i(c.expected_width, c.expected_height));
		// The computed size is also written back to the viewport's record, which has to agree with
		// what the buffers were told.
		EXPECT_EQ(record->internal_size, s.internal_size);
		EXPECT_EQ(record->jitter_phase_count, c.expected_jitter);
		EXPECT_FLOAT_EQ(s.bias, c.expected_bias);
		EXPECT_EQ(s.taa, c.expected_taa);
		EXPECT_EQ(s.msaa, c.expected_msaa);
		// Scaling changes the internal size only; the target keeps the viewport's full size.
		EXPECT_EQ(s.target_size, Size2i(c.width, c.height));
		EXPECT_EQ(s.view_count, 1u);
		EXPECT_FLOAT_EQ(s.fsr_sharpness, 0.75f);
		EXPECT_TRUE(s.debanding);
		// The viewport keeps what was asked for.
		EXPECT_EQ(int(record->scaling_3d_mode), c.mode);
		EXPECT_EQ(record->use_taa, c.taa);
		EXPECT_EQ(int(record->msaa_3d), c.msaa);
		// Releases the viewport but not the recording buffers, which the fixture still references
		// and hands to the next case.
		viewports.free(rid);
	}
}

TEST_F(ViewportRenderBuffersTest, AZeroSizedViewportDropsItsBuffers) {
	const RID rid = make_viewport();
	// One zero side is enough; the height of 10 does not keep the buffers.
	viewports.viewport_set_size(rid, 0, 10);
	EXPECT_TRUE(vp(rid)->render_buffers.is_null());
	EXPECT_TRUE(buffers->seen.empty());
	// Without buffers nothing is configured.
	viewports.viewport_set_fsr_sharpness(rid, 0.5f);
	EXPECT_TRUE(buffers->seen.empty());
	// The setting is stored even though there was nothing to configure.
	EXPECT_FLOAT_EQ(vp(rid)->fsr_sharpness, 0.5f);
}

// All steps act on one viewport in turn, so each builds on the state the earlier ones left, and an
// "unchanged" step relies on the "changed" step before it. The scale shows this: 5.0 is clamped to
// 2.0 and configures once, then 3.0 is clamped to the same 2.0 and configures nothing. Reordering
// or dropping steps changes the expected counts.
TEST_F(ViewportRenderBuffersTest, SettersReconfigureWhenTheirValueCounts) {
	const RID rid = make_viewport();
	struct Step {
		const char *what;
		std::function<void()> call;
		// The exact number of configure calls expected from this step alone, as seen is cleared
		// before it runs.
		size_t configures;
	};
	const std::vector<Step> steps = {
		{ "sharpness always", [&] { viewports.viewport_set_fsr_sharpness(rid, 0.2f); }, 1 },
		{ "sharpness again", [&] { viewports.viewport_set_fsr_sharpness(rid, 0.2f); }, 1 },
		{ "mipmap bias always", [&] { viewports.viewport_set_texture_mipmap_bias(rid, 0.0f); }, 1 },
		{ "anisotropy always", [&] { viewports.viewport_set_anisotropic_filtering_level(rid, RSE::VIEWPORT_ANISOTROPY_4X); }, 1 },
		{ "msaa unchanged", [&] { viewports.viewport_set_msaa_3d(rid, RSE::VIEWPORT_MSAA_DISABLED); }, 0 },
		{ "msaa changed", [&] { viewports.viewport_set_msaa_3d(rid, RSE::VIEWPORT_MSAA_4X); }, 1 },
		{ "scale changed", [&] { viewports.viewport_set_scaling_3d_scale(rid, 5.0f); }, 1 },
		{ "scale clamps to the stored one", [&] { viewports.viewport_set_scaling_3d_scale(rid, 3.0f); }, 0 },
		{ "debanding changed", [&] { viewports.viewport_set_use_debanding(rid, true); }, 1 },
		{ "debanding unchanged", [&] { viewports.viewport_set_use_debanding(rid, true); }, 0 },
		{ "screen-space AA changed", [&] { viewports.viewport_set_screen_space_aa(rid, RSE::VIEWPORT_SCREEN_SPACE_AA_FXAA); }, 1 },
		{ "HDR 2D changed", [&] { viewports.viewport_set_use_hdr_2d(rid, true); }, 1 },
		{ "size changed", [&] { viewports.viewport_set_size(rid, 800, 600); }, 1 },
		{ "size unchanged", [&] { viewports.viewport_set_size(rid, 800, 600); }, 0 },
		{ "XR on does not", [&] { viewports.viewport_set_use_xr(rid, true); }, 0 },
		{ "XR off does", [&] { viewports.viewport_set_use_xr(rid, false); }, 1 },
		{ "VRS mode always", [&] { viewports.viewport_set_vrs_mode(rid, RSE::ViewportVRSMode(0)); }, 1 },
		{ "VRS update mode never", [&] { viewports.viewport_set_vrs_update_mode(rid, RSE::ViewportVRSUpdateMode(0)); }, 0 },
		{ "mode changed", [&] { viewports.viewport_set_scaling_3d_mode(rid, RSE::VIEWPORT_SCALING_3D_MODE_NEAREST); }, 1 },
		{ "mode unchanged", [&] { viewports.viewport_set_scaling_3d_mode(rid, RSE::VIEWPORT_SCALING_3D_MODE_NEAREST); }, 0 },
		{ "TAA changed", [&] { viewports.viewport_set_use_taa(rid, true); }, 1 },
		{ "motion vectors forced", [&] { viewports.viewport_set_force_motion_vectors(rid, true); }, 1 },
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.what);
		buffers->seen.clear();
		step.call();
		EXPECT_EQ(buffers->seen.size(), step.configures);
	}
	const Viewport *record = vp(rid);
	EXPECT_EQ(record->msaa_3d, RSE::VIEWPORT_MSAA_4X);
	// 2.0 is the upper limit to which both 5.0 and 3.0 were clamped.
	EXPECT_EQ(record->scaling_3d_scale, 2.0f);
	EXPECT_EQ(record->screen_space_aa, RSE::VIEWPORT_SCREEN_SPACE_AA_FXAA);
	EXPECT_TRUE(record->use_debanding);
	// Guards the back() calls below, which are undefined on an empty vector. The entry comes from
	// the last step, since the earlier ones were cleared away.
	ASSERT_FALSE(buffers->seen.empty());
	// The last step touched neither MSAA nor size, so finding both here shows that a configuration
	// carries the whole current state and not just the setting that changed.
	EXPECT_EQ(buffers->seen.back().msaa, int(RSE::VIEWPORT_MSAA_4X));
	EXPECT_EQ(buffers->seen.back().target_size, Size2i(800, 600));
}

TEST_F(ViewportRenderBuffersTest, NonFiniteScalesNeverReachTheBuffers) {
	const RID rid = make_viewport(1920, 1080);
	// A valid scale other than the default, so that a refused value can be told from one that was
	// replaced by 1.0.
	viewports.viewport_set_scaling_3d_scale(rid, 0.5f);
	buffers->seen.clear();
	ErrorCapture capture;
	// NaN compares unequal to every number, so a plain check for a changed value would let it
	// through; each of these three calls has to be refused with an error of its own.
	for (float scale : { NAN, INFINITY, -INFINITY }) {
		viewports.viewport_set_scaling_3d_scale(rid, scale);
	}
	EXPECT_EQ(capture.errors.size(), 3u);
	EXPECT_TRUE(buffers->seen.empty());
	EXPECT_EQ(vp(rid)->scaling_3d_scale, 0.5f);

	// A NaN written into the record by other means still yields finite sizes and bias.
	vp(rid)->scaling_3d_scale = NAN;
	viewports._configure_3d_render_buffers(vp(rid));
	ASSERT_EQ(buffers->seen.size(), 1u);
	// The full viewport size, the same result as a scale of 1.0, and not the 0.5 that was stored
	// before.
	EXPECT_EQ(buffers->seen[0].internal_size, Size2i(1920, 1080));
	EXPECT_TRUE(std::isfinite(buffers->seen[0].bias));
}

TEST_F(ViewportRenderBuffersTest, RenderersRefuseWhatTheyCannotDo) {
	const RID rid = make_viewport();
	ErrorCapture capture;
	os.set_current_rendering_method("mobile");
	// The second round repeats the same refused requests, to show that they do not warn again.
	for (int round = 0; round < 2; round++) {
		viewports.viewport_set_scaling_3d_mode(rid, RSE::VIEWPORT_SCALING_3D_MODE_FSR);
		viewports.viewport_set_scaling_3d_mode(rid, RSE::VIEWPORT_SCALING_3D_MODE_FSR2);
		viewports.viewport_set_scaling_3d_mode(rid, RSE::VIEWPORT_SCALING_3D_MODE_METALFX_TEMPORAL);
		viewports.viewport_set_use_taa(rid, true);
	}
	// The one MetalFX mode that Mobile accepts, so here the record does change.
	viewports.viewport_set_scaling_3d_mode(rid, RSE::VIEWPORT_SCALING_3D_MODE_METALFX_SPATIAL);
	EXPECT_EQ(vp(rid)->scaling_3d_mode, RSE::VIEWPORT_SCALING_3D_MODE_METALFX_SPATIAL);
	os.set_current_rendering_method("gl_compatibility");
	viewports.viewport_set_scaling_3d_mode(rid, RSE::VIEWPORT_SCALING_3D_MODE_METALFX_SPATIAL);
	viewports.viewport_set_screen_space_aa(rid, RSE::VIEWPORT_SCREEN_SPACE_AA_SMAA);
	// Bilinear is accepted on every renderer used here. It replaces the MetalFX mode that was
	// stored under Mobile, so the mode checked below comes from this call.
	viewports.viewport_set_scaling_3d_mode(rid, RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR);

	const Viewport *record = vp(rid);
	EXPECT_EQ(record->scaling_3d_mode, RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR);
	EXPECT_FALSE(record->use_taa);
	EXPECT_EQ(record->screen_space_aa, RSE::VIEWPORT_SCREEN_SPACE_AA_DISABLED);
	// The refused FSR2, MetalFX Temporal and TAA requests must not leave the viewport counted as
	// one that needs motion vectors.
	EXPECT_EQ(viewports.get_num_viewports_with_motion_vectors(), 0);

	// Each refusal warns at most once per run, to the editor too.
	const std::vector<std::string> texts = {
		"FSR1 3D scaling is only available when using the Forward+ renderer.",
		"FSR2 3D scaling is only available when using the Forward+ renderer.",
		"MetalFX Temporal 3D scaling is only available when using the Forward+ renderer.",
		"TAA is only available when using the Forward+ renderer.",
		"MetalFX Spatial 3D scaling is only available when using the Forward+ or Mobile renderer.",
		"Screen-space AA is only available when using the Forward+ or Mobile renderer.",
	};
	std::vector<int> counts(texts.size(), 0);
	for (const CapturedError &e : capture.errors) {
		EXPECT_TRUE(e.editor_notify);
		EXPECT_EQ(e.type, ERROR_TYPE_WARNING);
		bool known = false;
		for (size_t i = 0; i < texts.size(); i++) {
			if (e.error == texts[i]) {
				counts[i]++;
				known = true;
			}
		}
		// A warning with any other text fails the test, so a reworded message has to be changed in
		// the list above too.
		EXPECT_TRUE(known) << e.error;
	}
	for (int count : counts) {
		// Zero is accepted as well, because a warning given by an earlier test in the same process
		// is not repeated here.
		EXPECT_LE(count, 1);
	}
}

// The count is of viewports and not of reasons. With FSR2 and TAA both on it stays 1, it is still
// 1 when TAA alone remains, and it falls to 0 once the last reason is gone.
TEST_F(ViewportRenderBuffersTest, MotionVectorCountFollowsTemporalSettings) {
	const RID rid = make_viewport();
	viewports.viewport_set_scaling_3d_mode(rid, RSE::VIEWPORT_SCALING_3D_MODE_FSR2);
	EXPECT_EQ(viewports.get_num_viewports_with_motion_vectors(), 1);
	viewports.viewport_set_use_taa(rid, true);
	EXPECT_EQ(viewports.get_num_viewports_with_motion_vectors(), 1);
	viewports.viewport_set_scaling_3d_mode(rid, RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR);
	EXPECT_EQ(viewports.get_num_viewports_with_motion_vectors(), 1);
	viewports.viewport_set_use_taa(rid, false);
	EXPECT_EQ(viewports.get_num_viewports_with_motion_vectors(), 0);
	// Forcing motion vectors counts by itself, with bilinear scaling and TAA off.
	viewports.viewport_set_force_motion_vectors(rid, true);
	EXPECT_EQ(viewports.get_num_viewports_with_motion_vectors(), 1);
	// Freeing a viewport that is still counted has to take it out of the count, or the number
	// would stay too high for the rest of the manager's life.
	viewports.free(rid);
	EXPECT_EQ(viewports.get_num_viewports_with_motion_vectors(), 0);
}
