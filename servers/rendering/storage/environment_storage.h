// RendererEnvironmentStorage: one plain record of scene-wide rendering settings per environment
// RID (background, ambient light, tone mapping, glow, fog, screen-space effects, adjustments),
// with a setter per group of settings and a getter per value. Values are stored unchanged except
// the brightness adjustment; the tone-mapping white point and curve constants are derived here.
#pragma once

#include "core/math/basis.h"
#include "core/math/color.h"
#include "core/templates/rid_owner.h"
#include "core/templates/vector.h"
#include "servers/rendering/rendering_server_enums.h"

// The environment's fields, in record order: F(type, name, default, value read from an invalid
// RID). Fields listed with N have no getter of their own.
#define ZN_ENVIRONMENT_FIELDS(F, N)                                                                                          \
	F(RenderingServerEnums::EnvironmentBG, background, RenderingServerEnums::ENV_BG_CLEAR_COLOR, RenderingServerEnums::ENV_BG_CLEAR_COLOR) \
	F(RID, sky, RID(), RID())                                                                                                \
	F(float, sky_custom_fov, 0.0f, 0.0f)                                                                                     \
	F(Basis, sky_orientation, Basis(), Basis())                                                                              \
	F(Color, bg_color, Color(0, 0, 0, 1), Color(0, 0, 0, 1))                                                                 \
	F(float, bg_energy_multiplier, 1.0f, 1.0f)                                                                               \
	F(float, bg_intensity, 1.0f, 1.0f)                                                                                       \
	F(int32_t, canvas_max_layer, 0, 0)                                                                                       \
	F(RenderingServerEnums::EnvironmentAmbientSource, ambient_source, RenderingServerEnums::ENV_AMBIENT_SOURCE_BG, RenderingServerEnums::ENV_AMBIENT_SOURCE_BG) \
	F(Color, ambient_light, Color(0, 0, 0, 1), Color(0, 0, 0, 1))                                                            \
	F(float, ambient_light_energy, 1.0f, 1.0f)                                                                               \
	F(float, ambient_sky_contribution, 1.0f, 1.0f)                                                                           \
	F(RenderingServerEnums::EnvironmentReflectionSource, reflection_source, RenderingServerEnums::ENV_REFLECTION_SOURCE_BG, RenderingServerEnums::ENV_REFLECTION_SOURCE_BG) \
	F(int32_t, camera_feed_id, 0, -1)                                                                                        \
	F(RenderingServerEnums::EnvironmentToneMapper, tone_mapper, RenderingServerEnums::ENV_TONE_MAPPER_LINEAR, RenderingServerEnums::ENV_TONE_MAPPER_LINEAR) \
	F(float, exposure, 1.0f, 1.0f)                                                                                           \
	N(float, white, 1.0f)                                                                                                    \
	N(float, tonemap_agx_contrast, 1.25f)                                                                                    \
	F(bool, fog_enabled, false, false)                                                                                       \
	F(RenderingServerEnums::EnvironmentFogMode, fog_mode, RenderingServerEnums::ENV_FOG_MODE_EXPONENTIAL, RenderingServerEnums::ENV_FOG_MODE_EXPONENTIAL) \
	F(Color, fog_light_color, Color(0.518f, 0.553f, 0.608f, 1.0f), Color(0.5f, 0.6f, 0.7f, 1.0f))                            \
	F(float, fog_light_energy, 1.0f, 1.0f)                                                                                   \
	F(float, fog_sun_scatter, 0.0f, 0.0f)                                                                                    \
	F(float, fog_density, 0.01f, 0.001f)                                                                                     \
	F(float, fog_sky_affect, 1.0f, 0.0f)                                                                                     \
	F(float, fog_height, 0.0f, 0.0f)                                                                                         \
	F(float, fog_height_density, 0.0f, 0.0f)                                                                                 \
	F(float, fog_aerial_perspective, 0.0f, 0.0f)                                                                             \
	F(float, fog_depth_curve, 1.0f, 0.0f)                                                                                    \
	F(float, fog_depth_begin, 10.0f, 0.0f)                                                                                   \
	F(float, fog_depth_end, 100.0f, 0.0f)                                                                                    \
	F(bool, volumetric_fog_enabled, false, false)                                                                            \
	F(float, volumetric_fog_density, 0.01f, 0.01f)                                                                           \
	F(Color, volumetric_fog_scattering, Color(1, 1, 1, 1), Color(1, 1, 1, 1))                                                \
	F(Color, volumetric_fog_emission, Color(0, 0, 0, 1), Color(0, 0, 0, 1))                                                  \
	F(float, volumetric_fog_emission_energy, 0.0f, 0.0f)                                                                     \
	F(float, volumetric_fog_anisotropy, 0.2f, 0.2f)                                                                          \
	F(float, volumetric_fog_length, 64.0f, 64.0f)                                                                            \
	F(float, volumetric_fog_detail_spread, 2.0f, 2.0f)                                                                       \
	F(float, volumetric_fog_gi_inject, 1.0f, 0.0f)                                                                           \
	F(float, volumetric_fog_ambient_inject, 0.0f, 0.0f)                                                                      \
	F(float, volumetric_fog_sky_affect, 1.0f, 0.0f)                                                                          \
	F(bool, volumetric_fog_temporal_reprojection, true, true)                                                                \
	F(float, volumetric_fog_temporal_reprojection_amount, 0.9f, 0.9f)                                                        \
	F(bool, glow_enabled, false, false)                                                                                      \
	F(Vector<float>, glow_levels, Vector<float>(), Vector<float>())                                                          \
	F(float, glow_intensity, 0.3f, 0.3f)                                                                                     \
	F(float, glow_strength, 1.0f, 1.0f)                                                                                      \
	F(float, glow_bloom, 0.0f, 0.0f)                                                                                         \
	F(float, glow_mix, 0.01f, 0.01f)                                                                                         \
	F(RenderingServerEnums::EnvironmentGlowBlendMode, glow_blend_mode, RenderingServerEnums::ENV_GLOW_BLEND_MODE_SCREEN, RenderingServerEnums::ENV_GLOW_BLEND_MODE_SCREEN) \
	F(float, glow_hdr_bleed_threshold, 1.0f, 1.0f)                                                                           \
	F(float, glow_hdr_luminance_cap, 12.0f, 12.0f)                                                                           \
	F(float, glow_hdr_bleed_scale, 2.0f, 2.0f)                                                                               \
	F(float, glow_map_strength, 0.0f, 0.0f)                                                                                  \
	F(RID, glow_map, RID(), RID())                                                                                           \
	F(bool, ssr_enabled, false, false)                                                                                       \
	F(int32_t, ssr_max_steps, 64, 64)                                                                                        \
	F(float, ssr_fade_in, 0.15f, 0.15f)                                                                                      \
	F(float, ssr_fade_out, 2.0f, 2.0f)                                                                                       \
	F(float, ssr_depth_tolerance, 0.5f, 0.5f)                                                                                \
	F(bool, ssao_enabled, false, false)                                                                                      \
	F(float, ssao_radius, 1.0f, 1.0f)                                                                                        \
	F(float, ssao_intensity, 2.0f, 2.0f)                                                                                     \
	F(float, ssao_power, 1.5f, 1.5f)                                                                                         \
	F(float, ssao_detail, 0.5f, 0.5f)                                                                                        \
	F(float, ssao_horizon, 0.06f, 0.06f)                                                                                     \
	F(float, ssao_sharpness, 0.98f, 0.98f)                                                                                   \
	F(float, ssao_direct_light_affect, 0.0f, 0.0f)                                                                           \
	F(float, ssao_ao_channel_affect, 0.0f, 0.0f)                                                                             \
	F(bool, ssil_enabled, false, false)                                                                                      \
	F(float, ssil_radius, 5.0f, 5.0f)                                                                                        \
	F(float, ssil_intensity, 1.0f, 1.0f)                                                                                     \
	F(float, ssil_sharpness, 0.98f, 0.98f)                                                                                   \
	F(float, ssil_normal_rejection, 1.0f, 1.0f)                                                                              \
	F(bool, sdfgi_enabled, false, false)                                                                                     \
	F(int32_t, sdfgi_cascades, 4, 4)                                                                                         \
	F(float, sdfgi_min_cell_size, 0.2f, 0.2f)                                                                                \
	F(bool, sdfgi_use_occlusion, false, false)                                                                               \
	F(float, sdfgi_bounce_feedback, 0.5f, 0.5f)                                                                              \
	F(bool, sdfgi_read_sky_light, true, true)                                                                                \
	F(float, sdfgi_energy, 1.0f, 1.0f)                                                                                       \
	F(float, sdfgi_normal_bias, 1.1f, 1.1f)                                                                                  \
	F(float, sdfgi_probe_bias, 1.1f, 1.1f)                                                                                   \
	F(RenderingServerEnums::EnvironmentSDFGIYScale, sdfgi_y_scale, RenderingServerEnums::ENV_SDFGI_Y_SCALE_75_PERCENT, RenderingServerEnums::ENV_SDFGI_Y_SCALE_75_PERCENT) \
	F(bool, adjustments_enabled, false, false)                                                                               \
	F(float, adjustments_brightness, 1.0f, 1.0f)                                                                             \
	F(float, adjustments_contrast, 1.0f, 1.0f)                                                                               \
	F(float, adjustments_saturation, 1.0f, 1.0f)                                                                             \
	F(bool, use_1d_color_correction, false, false)                                                                           \
	F(RID, color_correction, RID(), RID())

// The setters, one per group of settings: S(name, (parameters), (arguments)). The storage
// declares them and the scene renderer's facade forwards each.
#define ZN_ENVIRONMENT_SETTERS(S) \
	S(environment_set_background, (RID p_env, RenderingServerEnums::EnvironmentBG p_bg), (p_env, p_bg)) \
	S(environment_set_sky, (RID p_env, RID p_sky), (p_env, p_sky)) \
	S(environment_set_sky_custom_fov, (RID p_env, float p_scale), (p_env, p_scale)) \
	S(environment_set_sky_orientation, (RID p_env, const Basis &p_orientation), (p_env, p_orientation)) \
	S(environment_set_bg_color, (RID p_env, const Color &p_color), (p_env, p_color)) \
	S(environment_set_bg_energy, (RID p_env, float p_multiplier, float p_exposure_value), (p_env, p_multiplier, p_exposure_value)) \
	S(environment_set_canvas_max_layer, (RID p_env, int p_max_layer), (p_env, p_max_layer)) \
	S(environment_set_ambient_light, (RID p_env, const Color &p_color, RenderingServerEnums::EnvironmentAmbientSource p_ambient, float p_energy, float p_sky_contribution, RenderingServerEnums::EnvironmentReflectionSource p_reflection_source), (p_env, p_color, p_ambient, p_energy, p_sky_contribution, p_reflection_source)) \
	S(environment_set_camera_feed_id, (RID p_env, int p_camera_feed_id), (p_env, p_camera_feed_id)) \
	S(environment_set_glow, (RID p_env, bool p_enable, const Vector<float> &p_levels, float p_intensity, float p_strength, float p_mix, float p_bloom_threshold, RenderingServerEnums::EnvironmentGlowBlendMode p_blend_mode, float p_hdr_bleed_threshold, float p_hdr_bleed_scale, float p_hdr_luminance_cap, float p_glow_map_strength, RID p_glow_map), (p_env, p_enable, p_levels, p_intensity, p_strength, p_mix, p_bloom_threshold, p_blend_mode, p_hdr_bleed_threshold, p_hdr_bleed_scale, p_hdr_luminance_cap, p_glow_map_strength, p_glow_map)) \
	S(environment_set_tonemap, (RID p_env, RenderingServerEnums::EnvironmentToneMapper p_tone_mapper, float p_exposure, float p_white), (p_env, p_tone_mapper, p_exposure, p_white)) \
	S(environment_set_tonemap_agx_contrast, (RID p_env, float p_agx_contrast), (p_env, p_agx_contrast)) \
	S(environment_set_adjustment, (RID p_env, bool p_enable, float p_brightness, float p_contrast, float p_saturation, bool p_use_1d_color_correction, RID p_color_correction), (p_env, p_enable, p_brightness, p_contrast, p_saturation, p_use_1d_color_correction, p_color_correction)) \
	S(environment_set_ssr, (RID p_env, bool p_enable, int p_max_steps, float p_fade_int, float p_fade_out, float p_depth_tolerance), (p_env, p_enable, p_max_steps, p_fade_int, p_fade_out, p_depth_tolerance)) \
	S(environment_set_ssao, (RID p_env, bool p_enable, float p_radius, float p_intensity, float p_power, float p_detail, float p_horizon, float p_sharpness, float p_light_affect, float p_ao_channel_affect), (p_env, p_enable, p_radius, p_intensity, p_power, p_detail, p_horizon, p_sharpness, p_light_affect, p_ao_channel_affect)) \
	S(environment_set_ssil, (RID p_env, bool p_enable, float p_radius, float p_intensity, float p_sharpness, float p_normal_rejection), (p_env, p_enable, p_radius, p_intensity, p_sharpness, p_normal_rejection)) \
	S(environment_set_fog, (RID p_env, bool p_enable, const Color &p_light_color, float p_light_energy, float p_sun_scatter, float p_density, float p_height, float p_height_density, float p_aerial_perspective, float p_sky_affect, RenderingServerEnums::EnvironmentFogMode p_mode), (p_env, p_enable, p_light_color, p_light_energy, p_sun_scatter, p_density, p_height, p_height_density, p_aerial_perspective, p_sky_affect, p_mode)) \
	S(environment_set_fog_depth, (RID p_env, float p_curve, float p_begin, float p_end), (p_env, p_curve, p_begin, p_end)) \
	S(environment_set_sdfgi, (RID p_env, bool p_enable, int p_cascades, float p_min_cell_size, RenderingServerEnums::EnvironmentSDFGIYScale p_y_scale, bool p_use_occlusion, float p_bounce_feedback, bool p_read_sky, float p_energy, float p_normal_bias, float p_probe_bias), (p_env, p_enable, p_cascades, p_min_cell_size, p_y_scale, p_use_occlusion, p_bounce_feedback, p_read_sky, p_energy, p_normal_bias, p_probe_bias)) \
	S(environment_set_volumetric_fog, (RID p_env, bool p_enable, float p_density, const Color &p_albedo, const Color &p_emission, float p_emission_energy, float p_anisotropy, float p_length, float p_detail_spread, float p_gi_inject, bool p_temporal_reprojection, float p_temporal_reprojection_amount, float p_ambient_inject, float p_sky_affect), (p_env, p_enable, p_density, p_albedo, p_emission, p_emission_energy, p_anisotropy, p_length, p_detail_spread, p_gi_inject, p_temporal_reprojection, p_temporal_reprojection_amount, p_ambient_inject, p_sky_affect))

// Keeps one settings record per environment RID and generates most of its own interface from two
// macro lists. The field list is expanded twice, once into the record's members and once into the
// getter declarations, so a field and its getter cannot drift apart in name or type. The setter
// list is expanded into one declaration per group of settings. Data enters through a group setter,
// rests in the record, and leaves through single-value getters. The white point and tone-mapping
// constants are the exception: they are computed on request from the record and the output's
// maximum value.
class RendererEnvironmentStorage {
public:
	// The record's members come from ZN_ENVIRONMENT_FIELDS, so a new setting is added in that list
	// and not here. The defaults describe an environment that exists but has not been configured,
	// which is not the same as what a getter reports for a RID that does not resolve. For example,
	// fog_density starts at 0.01 in a new record but reads as 0.001 from an invalid RID,
	// camera_feed_id starts at 0 but reads as -1, and fog_depth_end starts at 100 but reads as 0.
	struct Environment {
// Turns one F entry into a member with an initialiser: F(float, ssao_power, 1.5f, 1.5f) becomes
// float ssao_power = 1.5f. The fourth argument is accepted but unused here, because the macro must
// take as many arguments as the list passes. Defaults such as Color(0, 0, 0, 1) work because their
// commas are inside parentheses. A type with a bare comma between angle brackets would be split
// into two arguments, so it needs an alias before it can be listed.
#define ZN_ENV_FIELD(m_type, m_name, m_default, m_invalid) m_type m_name = m_default;
// N entries carry no value for an invalid RID, hence three arguments instead of four. They still
// become ordinary members: white starts at 1.0 and tonemap_agx_contrast at 1.25. They are hidden
// only in the sense that no plain getter is generated, so code outside the storage has no
// single-value getter for them.
#define ZN_ENV_HIDDEN(m_type, m_name, m_default) m_type m_name = m_default;
		// Expands to the full member list. Each entry supplies its own semicolon, so none follows
		// the call. Members are declared, and therefore initialised and laid out, in list order,
		// so moving an entry changes the layout of the record. Both helper macros are removed
		// straight afterwards, which keeps them from leaking into the files that include this
		// header and leaves the field list free to be expanded again with other helpers.
		ZN_ENVIRONMENT_FIELDS(ZN_ENV_FIELD, ZN_ENV_HIDDEN)
#undef ZN_ENV_FIELD
#undef ZN_ENV_HIDDEN
	};

	// The four curve constants of a tone-mapping pass.
	struct TonemapParameters {
		// All four values are zero until assigned, so a default-constructed TonemapParameters
		// never holds indeterminate numbers.
		float p0 = 0.0f;
		float p1 = 0.0f;
		float p2 = 0.0f;
		float p3 = 0.0f;
	};

private:
	// Static, so there is one pointer for the whole class however many storages are built, and
	// get_singleton needs no object to call it on.
	static RendererEnvironmentStorage *singleton;
	// Maps each environment RID to its record and owns that record's memory. It is mutable because
	// the getters are const yet have to look records up through it. The second template argument
	// selects the owner's thread-safe mode, which covers handing out and resolving RIDs; it does
	// not make a group of field writes atomic, so a reader on another thread could still see a
	// record that is partly updated.
	mutable RID_Owner<Environment, true> environment_owner;

public:
	// Returns the bare pointer without a check, so callers must run while a storage exists.
	static RendererEnvironmentStorage *get_singleton() { return singleton; }

	// sRGB-encoded brightness to linear, as environment_set_adjustment stores it.
	static float brightness_to_linear(float p_brightness);

	// First half of creation: reserves a RID without setting up a record. Splitting the two steps
	// allows the handle to be given out before the record is built. Until environment_initialize
	// has run for it, the RID must not be passed to the setters or getters.
	RID environment_allocate();
	// Second half of creation, for a RID that came from environment_allocate. A fresh record
	// carries the defaults from the field list: a clear-colour background, a linear tone mapper,
	// and fog, glow, SSR, SSAO, SSIL, SDFGI and adjustments all disabled.
	void environment_initialize(RID p_rid);
	// Ends the life of the RID. The record refers to the sky, glow map and colour correction by
	// RID only, so those resources have lifetimes of their own.
	void environment_free(RID p_rid);
	// Tells whether a RID belongs to this storage, which lets a caller holding a RID of unknown
	// kind find out before treating it as an environment.
	bool is_environment(RID p_rid) const;

// The parameter list arrives as one macro argument with its own parentheses, so pasting it after
// the name gives a complete declaration. The environment_set_fog_depth entry becomes void
// environment_set_fog_depth(RID p_env, float p_curve, float p_begin, float p_end). The third
// argument, the same names without types, is ignored here; it serves expansions that forward a
// call. An entry's parameters and arguments must therefore be edited together and kept in the same
// order.
#define ZN_ENV_DECLARE_SETTER(m_name, m_params, m_args) void m_name m_params;
	// Each setter takes its whole group, so a caller changing one value has to supply the others
	// too. Parameter order does not always follow field order: glow takes p_mix before
	// p_bloom_threshold while the record has glow_bloom before glow_mix, and it takes the bleed
	// scale before the luminance cap while the record has them the other way round. These are all
	// floats, so the compiler would not notice a swap. Brightness is converted when stored, so
	// passing the value read from its getter back to environment_set_adjustment would convert it a
	// second time.
	ZN_ENVIRONMENT_SETTERS(ZN_ENV_DECLARE_SETTER)
#undef ZN_ENV_DECLARE_SETTER

	// One getter per field (white and the AgX contrast excepted).
#define ZN_ENV_GETTER(m_type, m_name, m_default, m_invalid) m_type environment_get_##m_name(RID p_env) const;
#define ZN_ENV_NO_GETTER(m_type, m_name, m_default)
	ZN_ENVIRONMENT_FIELDS(ZN_ENV_GETTER, ZN_ENV_NO_GETTER)
#undef ZN_ENV_GETTER
#undef ZN_ENV_NO_GETTER

	// The white point of the environment's tone-mapping curve for an output maximum.
	float environment_get_white(RID p_env, bool p_limit_agx_white, float p_output_max_value) const;
	// Takes the same two output arguments as environment_get_white, and a caller should pass both
	// functions the same values so that the white point and the constants describe one curve. The
	// output maximum is an argument and not a field, so one environment can serve outputs with
	// different ranges. The result is returned by value and goes stale once the tone-mapping
	// settings or the output maximum change, so it has to be requested again then.
	TonemapParameters environment_get_tonemap_parameters(RID p_env, bool p_limit_agx_white, float p_output_max_value) const;

	RendererEnvironmentStorage();
	// Virtual, so deleting a derived storage through a pointer to this class also runs the derived
	// destructor.
	virtual ~RendererEnvironmentStorage();
};
