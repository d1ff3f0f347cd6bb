// The 3D render buffers of a viewport and the record that tells them how to set themselves up:
// the viewport fills a RenderSceneBuffersConfiguration with the effective sizes and settings and
// hands it to its buffers' configure; scripts and extensions may do the same.
#pragma once

#include "core/math/vector2i.h"
#include "core/object/ref_counted.h"
#include "core/templates/rid.h"
#include "servers/rendering/rendering_server_enums.h"

class RenderSceneBuffersConfiguration : public RefCounted {
	ZCLASS(RenderSceneBuffersConfiguration, RefCounted);

	RID render_target;
	Size2i internal_size;
	Size2i target_size;
	uint32_t view_count = 1;
	// 255 asks for no scaling at all; the named modes are 0 to 5.
	RenderingServerEnums::ViewportScaling3DMode scaling_3d_mode = RenderingServerEnums::ViewportScaling3DMode(255);
	RenderingServerEnums::ViewportMSAA msaa_3d = RenderingServerEnums::VIEWPORT_MSAA_DISABLED;
	RenderingServerEnums::ViewportScreenSpaceAA screen_space_aa = RenderingServerEnums::VIEWPORT_SCREEN_SPACE_AA_DISABLED;
	RenderingServerEnums::ViewportAnisotropicFiltering anisotropic_filtering_level = RenderingServerEnums::VIEWPORT_ANISOTROPY_4X;
	float fsr_sharpness = 0.0f;
	float texture_mipmap_bias = 0.0f;
	bool use_taa = false;
	bool use_debanding = false;

protected:
	static void _bind_methods();

public:
	// The setters store what they are given: the buffers decide what they can honour.
	RID get_render_target() const { return render_target; }
	void set_render_target(RID p_render_target) { render_target = p_render_target; }
	Size2i get_internal_size() const { return internal_size; }
	void set_internal_size(const Size2i &p_size) { internal_size = p_size; }
	Size2i get_target_size() const { return target_size; }
	void set_target_size(const Size2i &p_size) { target_size = p_size; }
	uint32_t get_view_count() const { return view_count; }
	void set_view_count(uint32_t p_view_count) { view_count = p_view_count; }
	RenderingServerEnums::ViewportScaling3DMode get_scaling_3d_mode() const { return scaling_3d_mode; }
	void set_scaling_3d_mode(RenderingServerEnums::ViewportScaling3DMode p_mode) { scaling_3d_mode = p_mode; }
	RenderingServerEnums::ViewportMSAA get_msaa_3d() const { return msaa_3d; }
	void set_msaa_3d(RenderingServerEnums::ViewportMSAA p_msaa) { msaa_3d = p_msaa; }
	RenderingServerEnums::ViewportScreenSpaceAA get_screen_space_aa() const { return screen_space_aa; }
	void set_screen_space_aa(RenderingServerEnums::ViewportScreenSpaceAA p_mode) { screen_space_aa = p_mode; }
	RenderingServerEnums::ViewportAnisotropicFiltering get_anisotropic_filtering_level() const { return anisotropic_filtering_level; }
	void set_anisotropic_filtering_level(RenderingServerEnums::ViewportAnisotropicFiltering p_level) { anisotropic_filtering_level = p_level; }
	float get_fsr_sharpness() const { return fsr_sharpness; }
	void set_fsr_sharpness(float p_sharpness) { fsr_sharpness = p_sharpness; }
	float get_texture_mipmap_bias() const { return texture_mipmap_bias; }
	void set_texture_mipmap_bias(float p_bias) { texture_mipmap_bias = p_bias; }
	// Set by native code only (the viewport copies its own flags here).
	bool get_use_taa() const { return use_taa; }
	void set_use_taa(bool p_use_taa) { use_taa = p_use_taa; }
	bool get_use_debanding() const { return use_debanding; }
	void set_use_debanding(bool p_use_debanding) { use_debanding = p_use_debanding; }
};

// The render-buffer set of one viewport; each renderer supplies its own.
class RenderSceneBuffers : public RefCounted {
	ZCLASS(RenderSceneBuffers, RefCounted);

	// The script entry: anything but a configuration arrives as null.
	void _configure_bound(const Ref<RenderSceneBuffersConfiguration> &p_config);

protected:
	static void _bind_methods();

public:
	// Reallocates the buffers for the sizes and settings of p_config (null when a script passed
	// something that is not a configuration).
	virtual void configure(const RenderSceneBuffersConfiguration *p_config) = 0;
};
