// RenderingServer::initialize: the rendering project settings, defined once at start-up from one
// table in definition order (the order gives each key its built-in order number). Renderers,
// importers and the shader language read them later through the settings store.
#include "servers/rendering/rendering_server.h"

#include "core/config/project_settings.h"
#include "core/object/property_info.h"

namespace {

// Defines the renderer's project settings from a constant table whose rows hold a key, a default,
// an optional property description and flag bits. initialize first builds the two hint strings
// that the 3D scaling mode rows share, then walks the table once from top to bottom. For a row it
// turns the stored number or text into a typed default and picks one of two ProjectSettings calls,
// depending on whether the row carries a description. The loop keeps no state between rows, so a
// new setting is one more row, placed where it belongs in the order.
enum RenderingSettingFlags : uint8_t {
	// Each value is one bit, so a row joins flags with |: RESTART | BASIC is 1 + 4 = 5, and
	// initialize tests the bits one by one. The underlying type has eight bits; 32, 64 and 128 are
	// still free, and a larger value would not compile.
	RESTART = 1, // Changing the setting needs a restart.
	// Set on the two platform rows of the scaling mode, mode.ios and mode.macos. It does not
	// affect the default: those rows still define the value 0.
	NO_DOC_VALUE = 2, // The documentation shows no value for it.
	// Passed on as the basic argument of the define calls. Godot's project settings dialog shows
	// basic settings without its advanced switch, so a row without this bit is harder to find
	// there.
	BASIC = 4,
	// The hint string is the list of 3D scaling modes, with the two MetalFX modes where asked.
	SCALING_MODES = 8,
	// Has an effect together with SCALING_MODES and not alone, since initialize tests it inside
	// that branch. mode.macos has 2 + 8 + 16 = 26: no documentation value, a shared list, and the
	// longer of the two.
	SCALING_MODES_METALFX = 16,
};

// One definition. The default is of type `kind`: a bool, int or float held in `number` (every
// value of the table is exact in a double) or the text. A `declared_type` of NIL means the
// setting is defined without a property description.
struct RenderingSettingRow {
	// Serves as the setting's name and, for described rows, also as the name in its PropertyInfo.
	// A suffix such as .mobile or .release makes a row of its own, with its own default and flags,
	// and the table copies nothing from the plain key: texture_array_reflections is true and has
	// RESTART, its .mobile row is false and has no flag.
	const char *key;
	// Decides the type of the Variant that is stored as the default. BOOL, INT and STRING have
	// their own conversion in rendering_setting_default; a different kind comes out as a float,
	// which is what the FLOAT rows rely on.
	Variant::Type kind;
	// One field carries three types, so a bool is written as 0.0 or 1.0. Whole numbers stay exact
	// in a double up to 2^53, far above the largest default here, 65536; an integer default beyond
	// that could be rounded.
	double number;
	// Read when kind is STRING and otherwise nullptr. The vendor list of disable_for_vendors is
	// the one row that uses it, and its number, 0.0, is ignored.
	const char *text;
	// May differ from kind. lossless_compression_factor has the INT default 25 but is described as
	// FLOAT, so the property is declared as a float while the default handed over is an integer.
	Variant::Type declared_type;
	// Tells how hint_string is read. For RANGE it is minimum, maximum, then step, with extras such
	// as or_greater. For ENUM without explicit values, labels count from 0: the decal filter
	// default 3 is "Linear Mipmap (Fast)". Inserting a label in the middle therefore shifts the
	// meaning of numbers already saved in projects.
	PropertyHint hint;
	// Is nullptr in rows without a description and in the SCALING_MODES rows, whose text is built
	// at run time. A described row without that flag needs a string here, because initialize
	// parses it.
	const char *hint_string; // UTF-8.
	uint8_t flags;
};

// clang-format off
const RenderingSettingRow rendering_settings[] = {
	{ "rendering/textures/vram_compression/import_s3tc_bptc", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART },
	{ "rendering/textures/vram_compression/import_etc2_astc", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART },
	{ "rendering/textures/vram_compression/compress_with_gpu", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/textures/vram_compression/cache_gpu_compressor", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/textures/lossless_compression/force_png", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/textures/webp_compression/compression_method", Variant::INT, 2, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "0,6,1", 0 },
	{ "rendering/textures/webp_compression/lossless_compression_factor", Variant::INT, 25, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0,100,1", 0 },
	{ "rendering/limits/time/time_rollover_secs", Variant::INT, 3600, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "1,10000,1,or_greater,suffix:s", 0 },
	{ "rendering/lights_and_shadows/use_physical_light_units", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART },
	{ "rendering/lights_and_shadows/directional_shadow/size", Variant::INT, 4096, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "256,16384", 0 },
	{ "rendering/lights_and_shadows/directional_shadow/size.mobile", Variant::INT, 2048, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/lights_and_shadows/directional_shadow/soft_shadow_filter_quality", Variant::INT, 2, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Hard (Fastest),Soft Very Low (Faster),Soft Low (Fast),Soft Medium (Average),Soft High (Slow),Soft Ultra (Slowest)", 0 },
	{ "rendering/lights_and_shadows/directional_shadow/soft_shadow_filter_quality.mobile", Variant::INT, 0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/lights_and_shadows/directional_shadow/16_bits", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/lights_and_shadows/positional_shadow/soft_shadow_filter_quality", Variant::INT, 2, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Hard (Fastest),Soft Very Low (Faster),Soft Low (Fast),Soft Medium (Average),Soft High (Slow),Soft Ultra (Slowest)", 0 },
	{ "rendering/lights_and_shadows/positional_shadow/soft_shadow_filter_quality.mobile", Variant::INT, 0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/lights_and_shadows/positional_shadow/atlas_16_bits", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/2d/shadow_atlas/size", Variant::INT, 2048, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "128,16384", 0 },
	{ "rendering/2d/batching/item_buffer_size", Variant::INT, 16384, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "128,1048576,1", RESTART },
	{ "rendering/2d/batching/uniform_set_cache_size", Variant::INT, 4096, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "256,1048576,1", RESTART },
	{ "rendering/gl_compatibility/item_buffer_size", Variant::INT, 16384, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "128,1048576,1", RESTART },
	{ "rendering/shader_compiler/shader_cache/enabled", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/shader_compiler/shader_cache/compress", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/shader_compiler/shader_cache/use_zstd_compression", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/shader_compiler/shader_cache/strip_debug", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/shader_compiler/shader_cache/strip_debug.release", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/reflections/sky_reflections/roughness_layers", Variant::INT, 8, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "1,32,1", RESTART },
	{ "rendering/reflections/sky_reflections/texture_array_reflections", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART },
	{ "rendering/reflections/sky_reflections/texture_array_reflections.mobile", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/reflections/sky_reflections/ggx_samples", Variant::INT, 32, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "0,256,1", RESTART },
	{ "rendering/reflections/sky_reflections/ggx_samples.mobile", Variant::INT, 16, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "0,128,1", 0 },
	{ "rendering/reflections/sky_reflections/fast_filter_high_quality", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/reflections/reflection_atlas/reflection_size", Variant::INT, 256, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "4,4096,1", RESTART },
	{ "rendering/reflections/reflection_atlas/reflection_size.mobile", Variant::INT, 128, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "4,2048,1", 0 },
	{ "rendering/reflections/reflection_atlas/reflection_count", Variant::INT, 64, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "1,256,1", 0 },
	{ "rendering/reflections/specular_occlusion/enabled", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART },
	{ "rendering/global_illumination/gi/use_half_resolution", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/global_illumination/voxel_gi/quality", Variant::INT, 0, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Low (4 Cones - Fast),High (6 Cones - Slow)", 0 },
	{ "rendering/shading/overrides/force_vertex_shading", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART },
	{ "rendering/shading/overrides/force_lambert_over_burley", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/shading/overrides/force_lambert_over_burley.mobile", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/driver/depth_prepass/enable", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART },
	{ "rendering/driver/depth_prepass/disable_for_vendors", Variant::STRING, 0.0, "PowerVR,Mali,Adreno,Apple", Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART },
	{ "rendering/textures/default_filters/use_nearest_mipmap_filter", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART },
	{ "rendering/textures/default_filters/anisotropic_filtering_level", Variant::INT, 2, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Disabled (Fastest),2\u00D7 (Faster),4\u00D7 (Fast),8\u00D7 (Average),16\u00D7 (Slow)", 0 },
	{ "rendering/camera/depth_of_field/depth_of_field_bokeh_shape", Variant::INT, 1, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Box (Fast),Hexagon (Average),Circle (Slowest)", 0 },
	{ "rendering/camera/depth_of_field/depth_of_field_bokeh_quality", Variant::INT, 1, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Very Low (Fastest),Low (Fast),Medium (Average),High (Slow)", 0 },
	{ "rendering/camera/depth_of_field/depth_of_field_use_jitter", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/environment/ssao/quality", Variant::INT, 2, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Very Low (Fast),Low (Fast),Medium (Average),High (Slow),Ultra (Custom)", 0 },
	{ "rendering/environment/ssao/half_size", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/environment/ssao/adaptive_target", Variant::FLOAT, 0.5, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.0,1.0,0.01", 0 },
	{ "rendering/environment/ssao/blur_passes", Variant::INT, 2, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "0,6", 0 },
	{ "rendering/environment/ssao/fadeout_from", Variant::FLOAT, 50.0, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.0,512,0.1,or_greater", 0 },
	{ "rendering/environment/ssao/fadeout_to", Variant::FLOAT, 300.0, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "64,65536,0.1,or_greater", 0 },
	{ "rendering/environment/ssil/quality", Variant::INT, 2, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Very Low (Fast),Low (Fast),Medium (Average),High (Slow),Ultra (Custom)", 0 },
	{ "rendering/environment/ssil/half_size", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/environment/ssil/adaptive_target", Variant::FLOAT, 0.5, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.0,1.0,0.01", 0 },
	{ "rendering/environment/ssil/blur_passes", Variant::INT, 4, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "0,6", 0 },
	{ "rendering/environment/ssil/fadeout_from", Variant::FLOAT, 50.0, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.0,512,0.1,or_greater", 0 },
	{ "rendering/environment/ssil/fadeout_to", Variant::FLOAT, 300.0, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "64,65536,0.1,or_greater", 0 },
	{ "rendering/viewport/hdr_2d", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, BASIC },
	{ "rendering/anti_aliasing/quality/msaa_2d", Variant::INT, 0, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Disabled (Fastest),2\u00D7 (Average),4\u00D7 (Slow),8\u00D7 (Slowest)", BASIC },
	{ "rendering/anti_aliasing/quality/msaa_3d", Variant::INT, 0, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Disabled (Fastest),2\u00D7 (Average),4\u00D7 (Slow),8\u00D7 (Slowest)", BASIC },
	{ "rendering/anti_aliasing/screen_space_roughness_limiter/enabled", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/anti_aliasing/screen_space_roughness_limiter/amount", Variant::FLOAT, 0.25, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.01,4.0,0.01", 0 },
	{ "rendering/anti_aliasing/screen_space_roughness_limiter/limit", Variant::FLOAT, 0.18, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.01,1.0,0.01", 0 },
	{ "rendering/anti_aliasing/quality/smaa_edge_detection_threshold", Variant::FLOAT, 0.05, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.01,0.2,0.01", RESTART },
	{ "rendering/anti_aliasing/quality/use_debanding", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/scaling_3d/mode", Variant::INT, 0, nullptr, Variant::INT, PROPERTY_HINT_ENUM, nullptr, SCALING_MODES },
	{ "rendering/scaling_3d/mode.ios", Variant::INT, 0, nullptr, Variant::INT, PROPERTY_HINT_ENUM, nullptr, NO_DOC_VALUE | SCALING_MODES | SCALING_MODES_METALFX },
	{ "rendering/scaling_3d/mode.macos", Variant::INT, 0, nullptr, Variant::INT, PROPERTY_HINT_ENUM, nullptr, NO_DOC_VALUE | SCALING_MODES | SCALING_MODES_METALFX },
	{ "rendering/scaling_3d/scale", Variant::FLOAT, 1.0, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.1,2.0,0.0001", 0 },
	{ "rendering/scaling_3d/fsr_sharpness", Variant::FLOAT, double(0.2f), nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0,2,0.01", 0 },
	{ "rendering/textures/default_filters/texture_mipmap_bias", Variant::FLOAT, 0.0, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "-2,2,0.001", 0 },
	{ "rendering/textures/decals/filter", Variant::INT, 3, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Nearest (Fast),Linear (Fast),Nearest Mipmap (Fast),Linear Mipmap (Fast),Nearest Mipmap Anisotropic (Average),Linear Mipmap Anisotropic (Average)", 0 },
	{ "rendering/textures/light_projectors/filter", Variant::INT, 3, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Nearest (Fast),Linear (Fast),Nearest Mipmap (Fast),Linear Mipmap (Fast),Nearest Mipmap Anisotropic (Average),Linear Mipmap Anisotropic (Average)", 0 },
	{ "rendering/occlusion_culling/occlusion_rays_per_thread", Variant::INT, 512, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "1,2048,1,or_greater", RESTART },
	{ "rendering/environment/glow/upscale_mode", Variant::INT, 1, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Linear (Fast),Bicubic (Slow)", 0 },
	{ "rendering/environment/glow/upscale_mode.mobile", Variant::INT, 0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/environment/screen_space_reflection/half_size", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/environment/subsurface_scattering/subsurface_scattering_quality", Variant::INT, 1, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "Disabled (Fastest),Low (Fast),Medium (Average),High (Slow)", 0 },
	{ "rendering/environment/subsurface_scattering/subsurface_scattering_scale", Variant::FLOAT, 0.05, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.001,1,0.001", 0 },
	{ "rendering/environment/subsurface_scattering/subsurface_scattering_depth_scale", Variant::FLOAT, 0.01, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.001,1,0.001", 0 },
	{ "rendering/limits/global_shader_variables/buffer_size", Variant::INT, 65536, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "16,1048576,1", 0 },
	{ "rendering/lightmapping/probe_capture/update_speed", Variant::INT, 15, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.001,256,0.001", 0 },
	{ "rendering/lightmapping/primitive_meshes/texel_size", Variant::FLOAT, 0.2, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "0.001,100,0.001", 0 },
	{ "rendering/lightmapping/lightmap_gi/use_bicubic_filter", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "rendering/global_illumination/sdfgi/probe_ray_count", Variant::INT, 1, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "8 (Fastest),16,32,64,96,128 (Slowest)", 0 },
	{ "rendering/global_illumination/sdfgi/frames_to_converge", Variant::INT, 5, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "5 (Less Latency but Lower Quality),10,15,20,25,30 (More Latency but Higher Quality)", 0 },
	{ "rendering/global_illumination/sdfgi/frames_to_update_lights", Variant::INT, 2, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "1 (Slower),2,4,8,16 (Faster)", 0 },
	{ "rendering/environment/fog/use_legacy_blending", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART },
	{ "rendering/environment/volumetric_fog/volume_size", Variant::INT, 64, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "16,512,1", 0 },
	{ "rendering/environment/volumetric_fog/volume_depth", Variant::INT, 64, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "16,512,1", 0 },
	{ "rendering/environment/volumetric_fog/use_filter", Variant::INT, 1, nullptr, Variant::INT, PROPERTY_HINT_ENUM, "No (Faster),Yes (Higher Quality)", 0 },
	{ "rendering/limits/spatial_indexer/update_iterations_per_frame", Variant::INT, 10, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "0,1024,1", RESTART },
	{ "rendering/limits/spatial_indexer/threaded_cull_minimum_instances", Variant::INT, 1000, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "32,65536,1", RESTART },
	{ "rendering/limits/cluster_builder/max_clustered_elements", Variant::INT, 512, nullptr, Variant::FLOAT, PROPERTY_HINT_RANGE, "32,8192,1", 0 },
	{ "rendering/limits/opengl/max_renderable_elements", Variant::INT, 65536, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "1024,65536,1", RESTART },
	{ "rendering/limits/opengl/max_renderable_lights", Variant::INT, 32, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "2,256,1", RESTART },
	{ "rendering/limits/opengl/max_lights_per_object", Variant::INT, 8, nullptr, Variant::INT, PROPERTY_HINT_RANGE, "2,1024,1", RESTART },
	{ "xr/shaders/enabled", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, RESTART | BASIC },
	{ "debug/shader_language/warnings/enable", Variant::BOOL, 1.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
	{ "debug/shader_language/warnings/treat_warnings_as_errors", Variant::BOOL, 0.0, nullptr, Variant::NIL, PROPERTY_HINT_NONE, nullptr, 0 },
};
// clang-format on

Variant rendering_setting_default(const RenderingSettingRow &p_row) {
	// The result has to carry the right Variant type, not just the right number: returning the
	// double for a bool or int row would define that setting with a float default.
	switch (p_row.kind) {
		case Variant::BOOL:
			return p_row.number != 0.0;
		case Variant::INT:
			// The cast drops a fraction, so an INT row must hold a whole number: 4096 stays 4096,
			// while 2.5 would become 2.
			return int64_t(p_row.number);
		case Variant::STRING:
			return String::parse_utf8(p_row.text);
		default:
			return p_row.number;
	}
}

} // namespace

// Builds the hint strings once before the loop, because three rows share them: mode takes the
// short list, mode.ios and mode.macos the full one. The loop then makes one define call per row.
void RenderingServer::initialize() {
	// The 3D scaling modes: each label carries its value after the colon.
	Vector<String> scaling_modes;
	// The order of the labels is not their numeric order: Nearest comes first but is 5. Without
	// the explicit number a label would get its position as its value, so the default 0 would mean
	// Nearest in place of Bilinear.
	scaling_modes.push_back("Nearest (Fastest):5");
	scaling_modes.push_back("Bilinear (Fastest):0");
	scaling_modes.push_back("FSR 1.0 (Fast):1");
	scaling_modes.push_back("FSR 2.2 (Slow):2");
	// Joined before the MetalFX labels are appended, so this string ends at "FSR 2.2 (Slow):2".
	// Moving the line below the next two would offer the MetalFX modes for the plain mode setting
	// as well.
	const String scaling_modes_short = String(",").join(scaling_modes);
	// Appended to the same vector, so the full list begins with the same four labels and numbers
	// as the short one, and a saved value of 0, 1, 2 or 5 means the same mode in both.
	scaling_modes.push_back("MetalFX (Spatial - Fast):3");
	scaling_modes.push_back("MetalFX (Temporal - Slow):4");
	const String scaling_modes_full = String(",").join(scaling_modes);

	for (const RenderingSettingRow &row : rendering_settings) {
		const Variant value = rendering_setting_default(row);
		// Each test turns one bit into a bool. For mode.ios, with flags 26, restart is false,
		// no_doc_value is true and basic is false.
		const bool restart = (row.flags & RESTART) != 0;
		const bool no_doc_value = (row.flags & NO_DOC_VALUE) != 0;
		const bool basic = (row.flags & BASIC) != 0;
		// NIL marks a row without a description; it is not the type of the value. Such a row, for
		// example compress_with_gpu, gets its name and default defined, and its hint fields are
		// not read.
		if (row.declared_type == Variant::NIL) {
			ProjectSettings::define_global(row.key, value, restart, no_doc_value, basic, false);
			// Skips the hint code, which would otherwise run with a null hint_string.
			continue;
		}
		String hint_string;
		// Tested before hint_string is touched, because the rows with this flag leave it nullptr.
		if (row.flags & SCALING_MODES) {
			hint_string = (row.flags & SCALING_MODES_METALFX) ? scaling_modes_full : scaling_modes_short;
		} else {
			// Some hints contain the multiplication sign U+00D7, which takes two bytes in UTF-8;
			// reading the bytes as Latin-1 would show two wrong characters in the anti-aliasing
			// and anisotropy labels.
			hint_string = String::parse_utf8(row.hint_string);
		}
		// The declared type goes into the PropertyInfo while the default travels separately, which
		// is how an INT default can sit under a FLOAT description: time_rollover_secs passes the
		// integer 3600 with a FLOAT property and a range from 1 to 10000 or greater.
		ProjectSettings::define_global_with_info(PropertyInfo(row.declared_type, row.key, row.hint, hint_string, PROPERTY_USAGE_DEFAULT),
				value, restart, no_doc_value, basic, false);
	}
}
