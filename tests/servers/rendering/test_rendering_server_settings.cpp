// RenderingServer::initialize: the rendering settings checked row by row against the expected
// table (default and its kind, property description, flags), their built-in order, a project's
// own values kept, and the feature overrides for "mobile" and "release".

#include "core/config/project_settings.h"
#include "core/object/class_db.h"
#include "core/object/property_info.h"
#include "servers/rendering/rendering_server.h"

#include "tests/core/config/project_settings_test_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One expected definition. `description` is "", or the declared type, the hint ("range" or
// "enum") and the hint string separated by the first two spaces; `flags` holds R (restart if
// changed), N (no value in the documentation) and B (basic).
struct ExpectedRenderingSetting {
	// The full path, used for an exact lookup. A feature override such as "…/size.mobile" is a key
	// of its own with its own row, so its default, description and flags are stated apart from
	// those of the base key.
	const char *key;
	// Carries the kind as well as the number, which is why integers are written int64_t(25) and
	// not 25.0 even where the description says float. The row test compares it with both the
	// current value and the initial value.
	Variant value;
	// Only the first two spaces separate parts, so the hint string may hold spaces itself, as in
	// "int enum Hard (Fastest),Soft Very Low (Faster)". An empty string demands that the key has
	// no property info at all.
	const char *description;
	// Letters are searched for one by one, so their order is free: "RB" means both. A letter that
	// is missing is a demand too, since a row without R fails if the setting asks for a restart.
	const char *flags;
};

// clang-format off
const ExpectedRenderingSetting expected_rendering_settings[] = {
	{ "rendering/textures/vram_compression/import_s3tc_bptc", Variant(false), "", "R" },
	{ "rendering/textures/vram_compression/import_etc2_astc", Variant(false), "", "R" },
	{ "rendering/textures/vram_compression/compress_with_gpu", Variant(true), "", "" },
	{ "rendering/textures/vram_compression/cache_gpu_compressor", Variant(true), "", "" },
	{ "rendering/textures/lossless_compression/force_png", Variant(false), "", "" },
	{ "rendering/textures/webp_compression/compression_method", Variant(int64_t(2)), "int range 0,6,1", "" },
	{ "rendering/textures/webp_compression/lossless_compression_factor", Variant(int64_t(25)), "float range 0,100,1", "" },
	{ "rendering/limits/time/time_rollover_secs", Variant(int64_t(3600)), "float range 1,10000,1,or_greater,suffix:s", "" },
	{ "rendering/lights_and_shadows/use_physical_light_units", Variant(false), "", "R" },
	{ "rendering/lights_and_shadows/directional_shadow/size", Variant(int64_t(4096)), "int range 256,16384", "" },
	{ "rendering/lights_and_shadows/directional_shadow/size.mobile", Variant(int64_t(2048)), "", "" },
	{ "rendering/lights_and_shadows/directional_shadow/soft_shadow_filter_quality", Variant(int64_t(2)), "int enum Hard (Fastest),Soft Very Low (Faster),Soft Low (Fast),Soft Medium (Average),Soft High (Slow),Soft Ultra (Slowest)", "" },
	{ "rendering/lights_and_shadows/directional_shadow/soft_shadow_filter_quality.mobile", Variant(int64_t(0)), "", "" },
	{ "rendering/lights_and_shadows/directional_shadow/16_bits", Variant(true), "", "" },
	{ "rendering/lights_and_shadows/positional_shadow/soft_shadow_filter_quality", Variant(int64_t(2)), "int enum Hard (Fastest),Soft Very Low (Faster),Soft Low (Fast),Soft Medium (Average),Soft High (Slow),Soft Ultra (Slowest)", "" },
	{ "rendering/lights_and_shadows/positional_shadow/soft_shadow_filter_quality.mobile", Variant(int64_t(0)), "", "" },
	{ "rendering/lights_and_shadows/positional_shadow/atlas_16_bits", Variant(true), "", "" },
	{ "rendering/2d/shadow_atlas/size", Variant(int64_t(2048)), "int range 128,16384", "" },
	{ "rendering/2d/batching/item_buffer_size", Variant(int64_t(16384)), "int range 128,1048576,1", "R" },
	{ "rendering/2d/batching/uniform_set_cache_size", Variant(int64_t(4096)), "int range 256,1048576,1", "R" },
	{ "rendering/gl_compatibility/item_buffer_size", Variant(int64_t(16384)), "int range 128,1048576,1", "R" },
	{ "rendering/shader_compiler/shader_cache/enabled", Variant(true), "", "" },
	{ "rendering/shader_compiler/shader_cache/compress", Variant(true), "", "" },
	{ "rendering/shader_compiler/shader_cache/use_zstd_compression", Variant(true), "", "" },
	{ "rendering/shader_compiler/shader_cache/strip_debug", Variant(false), "", "" },
	{ "rendering/shader_compiler/shader_cache/strip_debug.release", Variant(true), "", "" },
	{ "rendering/reflections/sky_reflections/roughness_layers", Variant(int64_t(8)), "int range 1,32,1", "R" },
	{ "rendering/reflections/sky_reflections/texture_array_reflections", Variant(true), "", "R" },
	{ "rendering/reflections/sky_reflections/texture_array_reflections.mobile", Variant(false), "", "" },
	{ "rendering/reflections/sky_reflections/ggx_samples", Variant(int64_t(32)), "int range 0,256,1", "R" },
	{ "rendering/reflections/sky_reflections/ggx_samples.mobile", Variant(int64_t(16)), "int range 0,128,1", "" },
	{ "rendering/reflections/sky_reflections/fast_filter_high_quality", Variant(false), "", "" },
	{ "rendering/reflections/reflection_atlas/reflection_size", Variant(int64_t(256)), "int range 4,4096,1", "R" },
	{ "rendering/reflections/reflection_atlas/reflection_size.mobile", Variant(int64_t(128)), "int range 4,2048,1", "" },
	{ "rendering/reflections/reflection_atlas/reflection_count", Variant(int64_t(64)), "int range 1,256,1", "" },
	{ "rendering/reflections/specular_occlusion/enabled", Variant(true), "", "R" },
	{ "rendering/global_illumination/gi/use_half_resolution", Variant(false), "", "" },
	{ "rendering/global_illumination/voxel_gi/quality", Variant(int64_t(0)), "int enum Low (4 Cones - Fast),High (6 Cones - Slow)", "" },
	{ "rendering/shading/overrides/force_vertex_shading", Variant(false), "", "R" },
	{ "rendering/shading/overrides/force_lambert_over_burley", Variant(false), "", "" },
	{ "rendering/shading/overrides/force_lambert_over_burley.mobile", Variant(true), "", "" },
	{ "rendering/driver/depth_prepass/enable", Variant(true), "", "R" },
	{ "rendering/driver/depth_prepass/disable_for_vendors", Variant(String("PowerVR,Mali,Adreno,Apple")), "", "R" },
	{ "rendering/textures/default_filters/use_nearest_mipmap_filter", Variant(false), "", "R" },
	{ "rendering/textures/default_filters/anisotropic_filtering_level", Variant(int64_t(2)), "int enum Disabled (Fastest),2\u00D7 (Faster),4\u00D7 (Fast),8\u00D7 (Average),16\u00D7 (Slow)", "" },
	{ "rendering/camera/depth_of_field/depth_of_field_bokeh_shape", Variant(int64_t(1)), "int enum Box (Fast),Hexagon (Average),Circle (Slowest)", "" },
	{ "rendering/camera/depth_of_field/depth_of_field_bokeh_quality", Variant(int64_t(1)), "int enum Very Low (Fastest),Low (Fast),Medium (Average),High (Slow)", "" },
	{ "rendering/camera/depth_of_field/depth_of_field_use_jitter", Variant(false), "", "" },
	{ "rendering/environment/ssao/quality", Variant(int64_t(2)), "int enum Very Low (Fast),Low (Fast),Medium (Average),High (Slow),Ultra (Custom)", "" },
	{ "rendering/environment/ssao/half_size", Variant(true), "", "" },
	{ "rendering/environment/ssao/adaptive_target", Variant(0.5), "float range 0.0,1.0,0.01", "" },
	{ "rendering/environment/ssao/blur_passes", Variant(int64_t(2)), "int range 0,6", "" },
	{ "rendering/environment/ssao/fadeout_from", Variant(50.0), "float range 0.0,512,0.1,or_greater", "" },
	{ "rendering/environment/ssao/fadeout_to", Variant(300.0), "float range 64,65536,0.1,or_greater", "" },
	{ "rendering/environment/ssil/quality", Variant(int64_t(2)), "int enum Very Low (Fast),Low (Fast),Medium (Average),High (Slow),Ultra (Custom)", "" },
	{ "rendering/environment/ssil/half_size", Variant(true), "", "" },
	{ "rendering/environment/ssil/adaptive_target", Variant(0.5), "float range 0.0,1.0,0.01", "" },
	{ "rendering/environment/ssil/blur_passes", Variant(int64_t(4)), "int range 0,6", "" },
	{ "rendering/environment/ssil/fadeout_from", Variant(50.0), "float range 0.0,512,0.1,or_greater", "" },
	{ "rendering/environment/ssil/fadeout_to", Variant(300.0), "float range 64,65536,0.1,or_greater", "" },
	{ "rendering/viewport/hdr_2d", Variant(false), "", "B" },
	{ "rendering/anti_aliasing/quality/msaa_2d", Variant(int64_t(0)), "int enum Disabled (Fastest),2\u00D7 (Average),4\u00D7 (Slow),8\u00D7 (Slowest)", "B" },
	{ "rendering/anti_aliasing/quality/msaa_3d", Variant(int64_t(0)), "int enum Disabled (Fastest),2\u00D7 (Average),4\u00D7 (Slow),8\u00D7 (Slowest)", "B" },
	{ "rendering/anti_aliasing/screen_space_roughness_limiter/enabled", Variant(true), "", "" },
	{ "rendering/anti_aliasing/screen_space_roughness_limiter/amount", Variant(0.25), "float range 0.01,4.0,0.01", "" },
	{ "rendering/anti_aliasing/screen_space_roughness_limiter/limit", Variant(0.18), "float range 0.01,1.0,0.01", "" },
	{ "rendering/anti_aliasing/quality/smaa_edge_detection_threshold", Variant(0.05), "float range 0.01,0.2,0.01", "R" },
	{ "rendering/anti_aliasing/quality/use_debanding", Variant(false), "", "" },
	{ "rendering/scaling_3d/mode", Variant(int64_t(0)), "int enum Nearest (Fastest):5,Bilinear (Fastest):0,FSR 1.0 (Fast):1,FSR 2.2 (Slow):2", "" },
	{ "rendering/scaling_3d/mode.ios", Variant(int64_t(0)), "int enum Nearest (Fastest):5,Bilinear (Fastest):0,FSR 1.0 (Fast):1,FSR 2.2 (Slow):2,MetalFX (Spatial - Fast):3,MetalFX (Temporal - Slow):4", "N" },
	{ "rendering/scaling_3d/mode.macos", Variant(int64_t(0)), "int enum Nearest (Fastest):5,Bilinear (Fastest):0,FSR 1.0 (Fast):1,FSR 2.2 (Slow):2,MetalFX (Spatial - Fast):3,MetalFX (Temporal - Slow):4", "N" },
	{ "rendering/scaling_3d/scale", Variant(1.0), "float range 0.1,2.0,0.0001", "" },
	{ "rendering/scaling_3d/fsr_sharpness", Variant(0.20000000298023224), "float range 0,2,0.01", "" },
	{ "rendering/textures/default_filters/texture_mipmap_bias", Variant(0.0), "float range -2,2,0.001", "" },
	{ "rendering/textures/decals/filter", Variant(int64_t(3)), "int enum Nearest (Fast),Linear (Fast),Nearest Mipmap (Fast),Linear Mipmap (Fast),Nearest Mipmap Anisotropic (Average),Linear Mipmap Anisotropic (Average)", "" },
	{ "rendering/textures/light_projectors/filter", Variant(int64_t(3)), "int enum Nearest (Fast),Linear (Fast),Nearest Mipmap (Fast),Linear Mipmap (Fast),Nearest Mipmap Anisotropic (Average),Linear Mipmap Anisotropic (Average)", "" },
	{ "rendering/occlusion_culling/occlusion_rays_per_thread", Variant(int64_t(512)), "int range 1,2048,1,or_greater", "R" },
	{ "rendering/environment/glow/upscale_mode", Variant(int64_t(1)), "int enum Linear (Fast),Bicubic (Slow)", "" },
	{ "rendering/environment/glow/upscale_mode.mobile", Variant(int64_t(0)), "", "" },
	{ "rendering/environment/screen_space_reflection/half_size", Variant(true), "", "" },
	{ "rendering/environment/subsurface_scattering/subsurface_scattering_quality", Variant(int64_t(1)), "int enum Disabled (Fastest),Low (Fast),Medium (Average),High (Slow)", "" },
	{ "rendering/environment/subsurface_scattering/subsurface_scattering_scale", Variant(0.05), "float range 0.001,1,0.001", "" },
	{ "rendering/environment/subsurface_scattering/subsurface_scattering_depth_scale", Variant(0.01), "float range 0.001,1,0.001", "" },
	{ "rendering/limits/global_shader_variables/buffer_size", Variant(int64_t(65536)), "int range 16,1048576,1", "" },
	{ "rendering/lightmapping/probe_capture/update_speed", Variant(int64_t(15)), "float range 0.001,256,0.001", "" },
	{ "rendering/lightmapping/primitive_meshes/texel_size", Variant(0.2), "float range 0.001,100,0.001", "" },
	{ "rendering/lightmapping/lightmap_gi/use_bicubic_filter", Variant(true), "", "" },
	{ "rendering/global_illumination/sdfgi/probe_ray_count", Variant(int64_t(1)), "int enum 8 (Fastest),16,32,64,96,128 (Slowest)", "" },
	{ "rendering/global_illumination/sdfgi/frames_to_converge", Variant(int64_t(5)), "int enum 5 (Less Latency but Lower Quality),10,15,20,25,30 (More Latency but Higher Quality)", "" },
	{ "rendering/global_illumination/sdfgi/frames_to_update_lights", Variant(int64_t(2)), "int enum 1 (Slower),2,4,8,16 (Faster)", "" },
	{ "rendering/environment/fog/use_legacy_blending", Variant(false), "", "R" },
	{ "rendering/environment/volumetric_fog/volume_size", Variant(int64_t(64)), "int range 16,512,1", "" },
	{ "rendering/environment/volumetric_fog/volume_depth", Variant(int64_t(64)), "int range 16,512,1", "" },
	{ "rendering/environment/volumetric_fog/use_filter", Variant(int64_t(1)), "int enum No (Faster),Yes (Higher Quality)", "" },
	{ "rendering/limits/spatial_indexer/update_iterations_per_frame", Variant(int64_t(10)), "int range 0,1024,1", "R" },
	{ "rendering/limits/spatial_indexer/threaded_cull_minimum_instances", Variant(int64_t(1000)), "int range 32,65536,1", "R" },
	{ "rendering/limits/cluster_builder/max_clustered_elements", Variant(int64_t(512)), "float range 32,8192,1", "" },
	{ "rendering/limits/opengl/max_renderable_elements", Variant(int64_t(65536)), "int range 1024,65536,1", "R" },
	{ "rendering/limits/opengl/max_renderable_lights", Variant(int64_t(32)), "int range 2,256,1", "R" },
	{ "rendering/limits/opengl/max_lights_per_object", Variant(int64_t(8)), "int range 2,1024,1", "R" },
	{ "xr/shaders/enabled", Variant(false), "", "RB" },
	{ "debug/shader_language/warnings/enable", Variant(true), "", "" },
	{ "debug/shader_language/warnings/treat_warnings_as_errors", Variant(false), "", "" },
};
// clang-format on

std::string settings_text(const Variant &p_value) {
	// Goes through UTF-8 into a std::string so that gtest prints a readable value when a
	// comparison fails. The temporary buffer behind get_data() lives until the end of this
	// statement, and the std::string has copied it by then.
	return std::string(p_value.stringify().utf8().get_data());
}

// Gives each test fresh settings from the base fixture and an own server that has not been
// initialized. The tests call initialize() themselves, because some have to store a project's
// values before the defaults are defined.
class RenderingSettingsTest : public ProjectSettingsFixture {
protected:
	RecordingRenderingServer *server = nullptr;

	// gtest calls this once, before the first test of the suite and before any SetUp, so the class
	// is registered by the time a server is created. Registration belongs to the whole suite and
	// is not repeated for each test.
	static void SetUpTestSuite() {
		ClassDB::register_abstract_class<RenderingServer>();
	}
	// The base part runs first, so the settings are in place before the server exists.
	// initialize() is left out on purpose: calling it here would define the defaults before a test
	// could set project values.
	void SetUp() override {
		ProjectSettingsFixture::SetUp();
		server = memnew(RecordingRenderingServer);
	}
	// Takes things down in the reverse order of SetUp: the server goes while the settings fixture
	// is still up. The server came from memnew, so it has to be released with memdelete and not
	// with plain delete.
	void TearDown() override {
		memdelete(server);
		ProjectSettingsFixture::TearDown();
	}

	// Looks up exactly this key, without applying feature overrides, and returns the container
	// itself. That gives access to initial_value, order and the flags, which get_setting() does
	// not return. The result is null for an undefined key, so callers that walk the table assert
	// on it before reading.
	const ProjectSettings::VariantContainer *find(const char *p_key) const {
		const RBMap<StringName, ProjectSettings::VariantContainer>::Element *E = settings->get_props().find(StringName(p_key));
		return E ? &E->value() : nullptr;
	}
};

// Runs initialize() on settings without project values for these keys, then holds each table row
// against two places: the setting's container for value and flags, and the custom property info
// for type and hint. A new rendering setting needs a row here at the position where it is defined.
TEST_F(RenderingSettingsTest, EveryRowHasItsDefaultDescriptionAndFlags) {
	// Pins the number of rows, so that a row lost from the table fails here instead of quietly
	// reducing what the loop checks. Change it together with the table.
	ASSERT_EQ(std::size(expected_rendering_settings), 103u);
	server->initialize();
	const HashMap<StringName, PropertyInfo> &infos = settings->get_custom_property_info();
	for (const ExpectedRenderingSetting &row : expected_rendering_settings) {
		// Adds the key to failure messages raised in this turn of the loop; without it a failed
		// comparison would not tell which row it belongs to.
		SCOPED_TRACE(row.key);
		const ProjectSettings::VariantContainer *setting = find(row.key);
		// An assertion and not an expectation, because it leaves the test at once: the lines below
		// read through the pointer.
		ASSERT_NE(setting, nullptr);
		// Same kind and same value: an int default stays an int even where a float is declared.
		EXPECT_EQ(setting->value.get_type(), row.value.get_type());
		EXPECT_EQ(settings_text(setting->value), settings_text(row.value));
		EXPECT_TRUE(setting->value == row.value);
		// With no project value set, the current value and the initial value both have to be the
		// default. The case where they differ is covered by
		// ProjectValuesStayAndDefaultsBecomeInitialValues.
		EXPECT_TRUE(setting->initial_value == row.value);
		const std::string flags = row.flags;
		// Compares two booleans, so both directions are checked: a restart flag that is set
		// without an R in the row fails just as a missing one does.
		EXPECT_EQ(setting->restart_if_changed, flags.find('R') != std::string::npos);
		EXPECT_EQ(setting->basic, flags.find('B') != std::string::npos);
		EXPECT_FALSE(setting->internal);

		const std::string description = row.description;
		const HashMap<StringName, PropertyInfo>::ConstIterator info = infos.find(StringName(row.key));
		// A key without a description must not appear in the map. The continue is needed as well,
		// since an empty text has no spaces to split at and no type to compare.
		if (description.empty()) {
			EXPECT_TRUE(info == infos.end());
			continue;
		}
		ASSERT_TRUE(info != infos.end());
		// For "int range 0,6,1" the first space is at 3 and the second at 9. That gives the type
		// "int", the hint from position 4 with length 9 - 3 - 1 = 5, "range", and the hint string
		// from position 10, "0,6,1".
		const size_t first = description.find(' ');
		const size_t second = description.find(' ', first + 1);
		const std::string type = description.substr(0, first);
		const std::string hint = description.substr(first + 1, second - first - 1);
		// Describes the declared type, which may differ from the kind of the default:
		// lossless_compression_factor is declared float while its default is the integer 25.
		// Anything but "int" counts as float here, so a third type would need its own branch.
		EXPECT_EQ(info->value.type, type == "int" ? Variant::INT : Variant::FLOAT);
		// The info repeats the whole key, including the tag of an override such as ".mobile".
		EXPECT_EQ(std::string(String(info->value.name).utf8().get_data()), row.key);
		// As with the type, there are two choices: any word other than "range" is taken as an
		// enum.
		EXPECT_EQ(info->value.hint, hint == "range" ? PROPERTY_HINT_RANGE : PROPERTY_HINT_ENUM);
		EXPECT_EQ(std::string(info->value.hint_string.utf8().get_data()), description.substr(second + 1));
		EXPECT_EQ(info->value.usage, 6u);
		EXPECT_TRUE(info->value.class_name == StringName());
	}
}

// Orders are compared relative to the first row, so it does not matter how many settings were
// registered before. The row at index 10, directional_shadow/size.mobile, must have the first
// order plus 10. Moving a definition without moving its row breaks the sequence from that point
// on.
TEST_F(RenderingSettingsTest, KeysTakeConsecutiveBuiltInOrdersInRowOrder) {
	server->initialize();
	const ProjectSettings::VariantContainer *first = find(expected_rendering_settings[0].key);
	ASSERT_NE(first, nullptr);
	for (size_t i = 0; i < std::size(expected_rendering_settings); i++) {
		const ProjectSettings::VariantContainer *setting = find(expected_rendering_settings[i].key);
		ASSERT_NE(setting, nullptr);
		EXPECT_EQ(setting->order, first->order + int(i)) << expected_rendering_settings[i].key;
	}
}

// Values stored before initialize() stand for what a project file has set. Defining the defaults
// must leave them alone and only record the default as the initial value. The order of the steps
// matters: storing after initialize() would merely overwrite a default and prove nothing.
TEST_F(RenderingSettingsTest, ProjectValuesStayAndDefaultsBecomeInitialValues) {
	settings->set_setting("rendering/environment/ssao/quality", int64_t(4));
	// A value of another kind than the default is neither checked nor converted.
	settings->set_setting("xr/shaders/enabled", String("yes"));
	server->initialize();
	EXPECT_EQ(settings->get_setting("rendering/environment/ssao/quality"), Variant(int64_t(4)));
	// The value stays 4 while the initial value is 2, so the two fields are shown to be set
	// independently.
	EXPECT_EQ(find("rendering/environment/ssao/quality")->initial_value, Variant(int64_t(2)));
	EXPECT_EQ(settings->get_setting("xr/shaders/enabled"), Variant(String("yes")));
	// The initial value is the boolean default even though the current value is a string.
	EXPECT_EQ(find("xr/shaders/enabled")->initial_value, Variant(false));
}

// Each base key is read twice, once with its tag and once with no tags. The tags are passed in by
// the test, so the expected values are written down for both situations instead of following from
// the machine that runs it.
TEST_F(RenderingSettingsTest, FeatureOverridesFollowTheirTags) {
	struct OverrideCase {
		const char *key;
		const char *tag;
		// The default of the key with the tag appended: 2048 for directional_shadow/size with
		// "mobile", from the row "size.mobile".
		Variant with_tag;
		// The default of the base key, 4096 in the same example.
		Variant without_tag;
	};
	const OverrideCase cases[] = {
		{ "rendering/lights_and_shadows/directional_shadow/size", "mobile", int64_t(2048), int64_t(4096) },
		{ "rendering/reflections/sky_reflections/ggx_samples", "mobile", int64_t(16), int64_t(32) },
		{ "rendering/shading/overrides/force_lambert_over_burley", "mobile", true, false },
		{ "rendering/environment/glow/upscale_mode", "mobile", int64_t(0), int64_t(1) },
		{ "rendering/shader_compiler/shader_cache/strip_debug", "release", true, false },
	};
	server->initialize();
	for (const OverrideCase &c : cases) {
		SCOPED_TRACE(c.key);
		Vector<String> tags;
		tags.push_back(c.tag);
		EXPECT_EQ(settings->get_setting_with_override_and_custom_features(c.key, tags), c.with_tag);
		// An empty list matches no tag, so the lookup falls back to the base key although the
		// override is defined.
		EXPECT_EQ(settings->get_setting_with_override_and_custom_features(c.key, Vector<String>()), c.without_tag);
	}
}

// A project that sets only the base key still gets the built-in override on a tagged platform:
// 8192 without tags, but 2048 with "mobile". The override key was not set by the project, so
// initialize() gives it its default, and the tagged key wins. To change the mobile size a project
// has to set the ".mobile" key.
TEST_F(RenderingSettingsTest, ABaseKeySetByTheProjectYieldsToTheDefinedOverride) {
	settings->set_setting("rendering/lights_and_shadows/directional_shadow/size", int64_t(8192));
	server->initialize();
	Vector<String> mobile;
	mobile.push_back("mobile");
	const char *key = "rendering/lights_and_shadows/directional_shadow/size";
	EXPECT_EQ(settings->get_setting_with_override_and_custom_features(key, Vector<String>()), Variant(int64_t(8192)));
	EXPECT_EQ(settings->get_setting_with_override_and_custom_features(key, mobile), Variant(int64_t(2048)));
}

// 0.2 as a float and then widened to double is 0.20000000298023224, which differs from the double
// 0.2. The sharpness default has the first value and the texel size the second. The comparison is
// exact for this reason; a tolerance would accept either value for both.
TEST_F(RenderingSettingsTest, SharpnessIsTheSinglePrecisionFifth) {
	server->initialize();
	// The conversion operator is named outright to pick double among the conversions that Variant
	// offers.
	EXPECT_EQ(settings->get_setting("rendering/scaling_3d/fsr_sharpness").operator double(), 0.20000000298023224);
	EXPECT_EQ(settings->get_setting("rendering/lightmapping/primitive_meshes/texel_size").operator double(), 0.2);
}

} // namespace
