// The configuration record's accessors and properties as scripts see them, and the one bound
// method of the render buffers.
#include "servers/rendering/render_scene_buffers.h"

#include "core/object/class_db.h"

// The script-visible members, in property order: name, property type, hint, hint text.
#define ZN_SCENE_BUFFERS_CONFIGURATION_PROPERTIES(P)                                                                                                                                                     \
	P(render_target, Variant::RID, PROPERTY_HINT_NONE, "")                                                                                                                                               \
	P(internal_size, Variant::VECTOR2I, PROPERTY_HINT_NONE, "")                                                                                                                                          \
	P(target_size, Variant::VECTOR2I, PROPERTY_HINT_NONE, "")                                                                                                                                            \
	P(view_count, Variant::INT, PROPERTY_HINT_NONE, "")                                                                                                                                                  \
	P(scaling_3d_mode, Variant::INT, PROPERTY_HINT_ENUM, "Nearest (Fastest):5,Bilinear (Fastest):0,FSR 1.0 (Fast):1,FSR 2.2 (Slow):2,MetalFX (Spatial - Fast):3,MetalFX (Temporal - Slow):4") \
	P(msaa_3d, Variant::INT, PROPERTY_HINT_ENUM, "Disabled,2x,4x,8x")                                                                                                                                    \
	P(screen_space_aa, Variant::INT, PROPERTY_HINT_ENUM, "Disabled,FXAA,SMAA")                                                                                                                          \
	P(fsr_sharpness, Variant::FLOAT, PROPERTY_HINT_NONE, "")                                                                                                                                             \
	P(texture_mipmap_bias, Variant::FLOAT, PROPERTY_HINT_NONE, "")                                                                                                                                       \
	P(anisotropic_filtering_level, Variant::INT, PROPERTY_HINT_NONE, "")

// Exposes the buffer configuration and the configure call to scripts. One macro list names each
// property once, and expanding it registers a getter, a setter and the property that joins them.
// Scripts fill a configuration object through these properties and hand it to configure, which
// reaches the native method through a small wrapper.
void RenderSceneBuffersConfiguration::_bind_methods() {
	using T = RenderSceneBuffersConfiguration;
	// Taken once, before the expansion, because every generated add_property call needs the class
	// it belongs to.
	const StringName cls = get_class_static();
// The accessors are bound before add_property refers to them by name. For view_count this binds
// get_view_count and set_view_count, then adds "view_count" using both, so each listed name needs
// accessors spelled that way.
#define ZN_BIND_CONFIGURATION_PROPERTY(m_name, m_type, m_hint, m_hint_text)                            \
	ClassDB::bind_method("get_" #m_name, &T::get_##m_name);                                            \
	ClassDB::bind_method("set_" #m_name, &T::set_##m_name);                                            \
	ClassDB::add_property(cls, PropertyInfo(m_type, #m_name, m_hint, m_hint_text), "set_" #m_name, "get_" #m_name);
	// Enum hints without numbers count from 0, so "4x" in msaa_3d stores 2. Those of
	// scaling_3d_mode carry their own numbers, so "Nearest (Fastest)" is shown first but stores 5.
	ZN_SCENE_BUFFERS_CONFIGURATION_PROPERTIES(ZN_BIND_CONFIGURATION_PROPERTY)
#undef ZN_BIND_CONFIGURATION_PROPERTY
}

void RenderSceneBuffers::_configure_bound(const Ref<RenderSceneBuffersConfiguration> &p_config) {
	// Scripts pass a reference-counted object while configure takes a plain pointer. The reference
	// keeps the object alive during the call only, and an empty one arrives as null.
	configure(p_config.ptr());
}

void RenderSceneBuffers::_bind_methods() {
	// Bound under the public name, so scripts call configure and never see the wrapper.
	ClassDB::bind_method("configure", &RenderSceneBuffers::_configure_bound);
}
