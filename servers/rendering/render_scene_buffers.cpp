// The configuration record's accessors and properties as scripts see them, and the one bound
// method of the render buffers.
#include "servers/rendering/render_scene_buffers.h"

#include "core/object/class_db.h"

void RenderSceneBuffersConfiguration::_bind_methods() {
	using T = RenderSceneBuffersConfiguration;
	const StringName cls = get_class_static();

	ClassDB::bind_method("get_render_target", &T::get_render_target);
	ClassDB::bind_method("set_render_target", &T::set_render_target);
	ClassDB::add_property(cls, PropertyInfo(Variant::RID, "render_target"), "set_render_target", "get_render_target");

	ClassDB::bind_method("get_internal_size", &T::get_internal_size);
	ClassDB::bind_method("set_internal_size", &T::set_internal_size);
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2I, "internal_size"), "set_internal_size", "get_internal_size");

	ClassDB::bind_method("get_target_size", &T::get_target_size);
	ClassDB::bind_method("set_target_size", &T::set_target_size);
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2I, "target_size"), "set_target_size", "get_target_size");

	ClassDB::bind_method("get_view_count", &T::get_view_count);
	ClassDB::bind_method("set_view_count", &T::set_view_count);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "view_count"), "set_view_count", "get_view_count");

	ClassDB::bind_method("get_scaling_3d_mode", &T::get_scaling_3d_mode);
	ClassDB::bind_method("set_scaling_3d_mode", &T::set_scaling_3d_mode);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "scaling_3d_mode", PROPERTY_HINT_ENUM, "Nearest (Fastest):5,Bilinear (Fastest):0,FSR 1.0 (Fast):1,FSR 2.2 (Slow):2,MetalFX (Spatial - Fast):3,MetalFX (Temporal - Slow):4"), "set_scaling_3d_mode", "get_scaling_3d_mode");

	ClassDB::bind_method("get_msaa_3d", &T::get_msaa_3d);
	ClassDB::bind_method("set_msaa_3d", &T::set_msaa_3d);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "msaa_3d", PROPERTY_HINT_ENUM, "Disabled,2x,4x,8x"), "set_msaa_3d", "get_msaa_3d");

	ClassDB::bind_method("get_screen_space_aa", &T::get_screen_space_aa);
	ClassDB::bind_method("set_screen_space_aa", &T::set_screen_space_aa);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "screen_space_aa", PROPERTY_HINT_ENUM, "Disabled,FXAA,SMAA"), "set_screen_space_aa", "get_screen_space_aa");

	ClassDB::bind_method("get_fsr_sharpness", &T::get_fsr_sharpness);
	ClassDB::bind_method("set_fsr_sharpness", &T::set_fsr_sharpness);
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "fsr_sharpness"), "set_fsr_sharpness", "get_fsr_sharpness");

	ClassDB::bind_method("get_texture_mipmap_bias", &T::get_texture_mipmap_bias);
	ClassDB::bind_method("set_texture_mipmap_bias", &T::set_texture_mipmap_bias);
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "texture_mipmap_bias"), "set_texture_mipmap_bias", "get_texture_mipmap_bias");

	ClassDB::bind_method("get_anisotropic_filtering_level", &T::get_anisotropic_filtering_level);
	ClassDB::bind_method("set_anisotropic_filtering_level", &T::set_anisotropic_filtering_level);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "anisotropic_filtering_level"), "set_anisotropic_filtering_level", "get_anisotropic_filtering_level");
}

void RenderSceneBuffers::_configure_bound(const Ref<RenderSceneBuffersConfiguration> &p_config) {
	configure(p_config.ptr());
}

void RenderSceneBuffers::_bind_methods() {
	ClassDB::bind_method("configure", &RenderSceneBuffers::_configure_bound);
}
