// Viewport and SubViewport: their script interface (methods, properties, signals and enumerations),
// registered once from each class initialiser, parent class first.

#include "scene/main/viewport.h"

#include "core/input/input_event.h"
#include "core/object/class_db.h"
#include "scene/gui/control.h"
#include "scene/main/window.h"

// Viewport's bound methods, in registration order: script name, member.
#define ZN_VIEWPORT_METHODS(M)                                                                  \
	M(set_world_2d, set_world_2d)                                                               \
	M(get_world_2d, get_world_2d)                                                               \
	M(find_world_2d, find_world_2d)                                                             \
	M(set_canvas_transform, set_canvas_transform)                                               \
	M(get_canvas_transform, get_canvas_transform)                                               \
	M(set_global_canvas_transform, set_global_canvas_transform)                                 \
	M(get_global_canvas_transform, get_global_canvas_transform)                                 \
	M(get_stretch_transform, get_stretch_transform)                                             \
	M(get_final_transform, get_final_transform)                                                 \
	M(get_screen_transform, get_screen_transform)                                               \
	M(get_visible_rect, get_visible_rect)                                                       \
	M(set_transparent_background, set_transparent_background)                                   \
	M(has_transparent_background, has_transparent_background)                                   \
	M(set_use_hdr_2d, set_use_hdr_2d)                                                           \
	M(is_using_hdr_2d, is_using_hdr_2d)                                                         \
	M(set_msaa_2d, set_msaa_2d)                                                                 \
	M(get_msaa_2d, get_msaa_2d)                                                                 \
	M(set_msaa_3d, set_msaa_3d)                                                                 \
	M(get_msaa_3d, get_msaa_3d)                                                                 \
	M(set_screen_space_aa, set_screen_space_aa)                                                 \
	M(get_screen_space_aa, get_screen_space_aa)                                                 \
	M(set_use_taa, set_use_taa)                                                                 \
	M(is_using_taa, is_using_taa)                                                               \
	M(set_use_debanding, set_use_debanding)                                                     \
	M(is_using_debanding, is_using_debanding)                                                   \
	M(set_use_occlusion_culling, set_use_occlusion_culling)                                     \
	M(is_using_occlusion_culling, is_using_occlusion_culling)                                   \
	M(set_debug_draw, set_debug_draw)                                                           \
	M(get_debug_draw, get_debug_draw)                                                           \
	M(set_use_oversampling, set_use_oversampling)                                               \
	M(is_using_oversampling, is_using_oversampling)                                             \
	M(set_oversampling_override, set_oversampling_override)                                     \
	M(get_oversampling_override, get_oversampling_override)                                     \
	M(get_oversampling, get_oversampling)                                                       \
	M(get_render_info, get_render_info)                                                         \
	M(get_texture, get_texture)                                                                 \
	M(set_physics_object_picking, set_physics_object_picking)                                   \
	M(get_physics_object_picking, get_physics_object_picking)                                   \
	M(get_viewport_rid, get_viewport_rid)                                                       \
	M(push_text_input, push_text_input)                                                         \
	M(push_input, push_input)                                                                   \
	M(push_unhandled_input, push_unhandled_input)                                               \
	M(notify_mouse_entered, notify_mouse_entered)                                               \
	M(notify_mouse_exited, notify_mouse_exited)                                                 \
	M(get_mouse_position, get_mouse_position)                                                   \
	M(warp_mouse, warp_mouse)                                                                   \
	M(update_mouse_cursor_state, update_mouse_cursor_state)                                     \
	M(gui_get_focus_owner, gui_get_focus_owner)                                                 \
	M(set_disable_input, set_disable_input)                                                     \
	M(is_input_disabled, is_input_disabled)                                                     \
	M(is_input_handled, is_input_handled)                                                       \
	M(set_input_as_handled, set_input_as_handled)                                               \
	M(set_handle_input_locally, set_handle_input_locally)                                       \
	M(is_handling_input_locally, is_handling_input_locally)                                     \
	M(set_default_canvas_item_texture_filter, set_default_canvas_item_texture_filter)           \
	M(get_default_canvas_item_texture_filter, get_default_canvas_item_texture_filter)           \
	M(set_embedding_subwindows, set_embedding_subwindows)                                       \
	M(is_embedding_subwindows, is_embedding_subwindows)                                         \
	M(set_drag_threshold, set_drag_threshold)                                                   \
	M(get_drag_threshold, get_drag_threshold)                                                   \
	M(set_canvas_cull_mask, set_canvas_cull_mask)                                               \
	M(get_canvas_cull_mask, get_canvas_cull_mask)                                               \
	M(set_canvas_cull_mask_bit, set_canvas_cull_mask_bit)                                       \
	M(get_canvas_cull_mask_bit, get_canvas_cull_mask_bit)                                       \
	M(set_default_canvas_item_texture_repeat, set_default_canvas_item_texture_repeat)           \
	M(get_default_canvas_item_texture_repeat, get_default_canvas_item_texture_repeat)           \
	M(set_sdf_oversize, set_sdf_oversize)                                                       \
	M(get_sdf_oversize, get_sdf_oversize)                                                       \
	M(set_sdf_scale, set_sdf_scale)                                                             \
	M(get_sdf_scale, get_sdf_scale)                                                             \
	M(set_mesh_lod_threshold, set_mesh_lod_threshold)                                           \
	M(get_mesh_lod_threshold, get_mesh_lod_threshold)                                           \
	M(set_as_audio_listener_2d, set_as_audio_listener_2d)                                       \
	M(is_audio_listener_2d, is_audio_listener_2d)                                               \
	M(set_world_3d, set_world_3d)                                                               \
	M(get_world_3d, get_world_3d)                                                               \
	M(find_world_3d, find_world_3d)                                                             \
	M(set_use_own_world_3d, set_use_own_world_3d)                                               \
	M(is_using_own_world_3d, is_using_own_world_3d)                                             \
	M(set_as_audio_listener_3d, set_as_audio_listener_3d)                                       \
	M(is_audio_listener_3d, is_audio_listener_3d)                                               \
	M(set_disable_3d, set_disable_3d)                                                           \
	M(is_3d_disabled, is_3d_disabled)                                                           \
	M(set_use_xr, set_use_xr)                                                                   \
	M(is_using_xr, is_using_xr)                                                                 \
	M(set_scaling_3d_mode, set_scaling_3d_mode)                                                 \
	M(get_scaling_3d_mode, get_scaling_3d_mode)                                                 \
	M(set_scaling_3d_scale, set_scaling_3d_scale)                                               \
	M(get_scaling_3d_scale, get_scaling_3d_scale)                                               \
	M(set_fsr_sharpness, set_fsr_sharpness)                                                     \
	M(get_fsr_sharpness, get_fsr_sharpness)                                                     \
	M(set_texture_mipmap_bias, set_texture_mipmap_bias)                                         \
	M(get_texture_mipmap_bias, get_texture_mipmap_bias)                                         \
	M(set_anisotropic_filtering_level, set_anisotropic_filtering_level)                         \
	M(get_anisotropic_filtering_level, get_anisotropic_filtering_level)                         \
	M(set_vrs_mode, set_vrs_mode)                                                               \
	M(get_vrs_mode, get_vrs_mode)                                                               \
	M(set_vrs_update_mode, set_vrs_update_mode)                                                 \
	M(get_vrs_update_mode, get_vrs_update_mode)                                                 \
	M(set_vrs_texture, set_vrs_texture)                                                         \
	M(get_vrs_texture, get_vrs_texture)                                                         \
	M(set_positional_shadow_atlas_size, set_positional_shadow_atlas_size)                       \
	M(get_positional_shadow_atlas_size, get_positional_shadow_atlas_size)                       \
	M(set_positional_shadow_atlas_16_bits, set_positional_shadow_atlas_16_bits)                 \
	M(get_positional_shadow_atlas_16_bits, get_positional_shadow_atlas_16_bits)                 \
	M(set_snap_controls_to_pixels, set_snap_controls_to_pixels)                                 \
	M(is_snap_controls_to_pixels_enabled, is_snap_controls_to_pixels_enabled)                   \
	M(set_snap_2d_transforms_to_pixel, set_snap_2d_transforms_to_pixel)                         \
	M(is_snap_2d_transforms_to_pixel_enabled, is_snap_2d_transforms_to_pixel_enabled)           \
	M(set_snap_2d_vertices_to_pixel, set_snap_2d_vertices_to_pixel)                             \
	M(is_snap_2d_vertices_to_pixel_enabled, is_snap_2d_vertices_to_pixel_enabled)               \
	M(set_positional_shadow_atlas_quadrant_subdiv, set_positional_shadow_atlas_quadrant_subdiv) \
	M(get_positional_shadow_atlas_quadrant_subdiv, get_positional_shadow_atlas_quadrant_subdiv)

// Viewport's stored properties: type, name, setter, getter.
#define ZN_VIEWPORT_PROPERTIES(P)                                                                \
	P(BOOL, disable_3d, set_disable_3d, is_3d_disabled)                                          \
	P(BOOL, use_xr, set_use_xr, is_using_xr)                                                     \
	P(BOOL, own_world_3d, set_use_own_world_3d, is_using_own_world_3d)                           \
	P(BOOL, transparent_bg, set_transparent_background, has_transparent_background)              \
	P(BOOL, handle_input_locally, set_handle_input_locally, is_handling_input_locally)           \
	P(BOOL, snap_2d_transforms_to_pixel, set_snap_2d_transforms_to_pixel, is_snap_2d_transforms_to_pixel_enabled) \
	P(BOOL, snap_2d_vertices_to_pixel, set_snap_2d_vertices_to_pixel, is_snap_2d_vertices_to_pixel_enabled) \
	P(INT, msaa_2d, set_msaa_2d, get_msaa_2d)                                                    \
	P(INT, msaa_3d, set_msaa_3d, get_msaa_3d)                                                    \
	P(INT, screen_space_aa, set_screen_space_aa, get_screen_space_aa)                            \
	P(BOOL, use_taa, set_use_taa, is_using_taa)                                                  \
	P(BOOL, use_debanding, set_use_debanding, is_using_debanding)                                \
	P(BOOL, use_occlusion_culling, set_use_occlusion_culling, is_using_occlusion_culling)        \
	P(FLOAT, mesh_lod_threshold, set_mesh_lod_threshold, get_mesh_lod_threshold)                 \
	P(INT, debug_draw, set_debug_draw, get_debug_draw)                                           \
	P(BOOL, use_hdr_2d, set_use_hdr_2d, is_using_hdr_2d)                                         \
	P(INT, scaling_3d_mode, set_scaling_3d_mode, get_scaling_3d_mode)                            \
	P(FLOAT, scaling_3d_scale, set_scaling_3d_scale, get_scaling_3d_scale)                       \
	P(FLOAT, texture_mipmap_bias, set_texture_mipmap_bias, get_texture_mipmap_bias)              \
	P(INT, anisotropic_filtering_level, set_anisotropic_filtering_level, get_anisotropic_filtering_level) \
	P(FLOAT, fsr_sharpness, set_fsr_sharpness, get_fsr_sharpness)                                \
	P(INT, vrs_mode, set_vrs_mode, get_vrs_mode)                                                 \
	P(INT, vrs_update_mode, set_vrs_update_mode, get_vrs_update_mode)                            \
	P(INT, canvas_item_default_texture_filter, set_default_canvas_item_texture_filter, get_default_canvas_item_texture_filter) \
	P(INT, canvas_item_default_texture_repeat, set_default_canvas_item_texture_repeat, get_default_canvas_item_texture_repeat) \
	P(BOOL, audio_listener_enable_2d, set_as_audio_listener_2d, is_audio_listener_2d)            \
	P(BOOL, audio_listener_enable_3d, set_as_audio_listener_3d, is_audio_listener_3d)            \
	P(BOOL, physics_object_picking, set_physics_object_picking, get_physics_object_picking)      \
	P(BOOL, gui_disable_input, set_disable_input, is_input_disabled)                             \
	P(BOOL, gui_snap_controls_to_pixels, set_snap_controls_to_pixels, is_snap_controls_to_pixels_enabled) \
	P(BOOL, gui_embed_subwindows, set_embedding_subwindows, is_embedding_subwindows)             \
	P(INT, gui_drag_threshold, set_drag_threshold, get_drag_threshold)                           \
	P(INT, sdf_oversize, set_sdf_oversize, get_sdf_oversize)                                     \
	P(INT, sdf_scale, set_sdf_scale, get_sdf_scale)                                              \
	P(INT, positional_shadow_atlas_size, set_positional_shadow_atlas_size, get_positional_shadow_atlas_size) \
	P(BOOL, positional_shadow_atlas_16_bits, set_positional_shadow_atlas_16_bits, get_positional_shadow_atlas_16_bits) \
	P(INT, canvas_cull_mask, set_canvas_cull_mask, get_canvas_cull_mask)                         \
	P(BOOL, oversampling, set_use_oversampling, is_using_oversampling)                           \
	P(FLOAT, oversampling_override, set_oversampling_override, get_oversampling_override)

// Viewport's enumerations: enum name, then its members.
#define ZN_VIEWPORT_ENUMS(E)                                                                                                                     \
	E(MSAA, MSAA_DISABLED, MSAA_2X, MSAA_4X, MSAA_8X, MSAA_MAX)                                                                                  \
	E(ScreenSpaceAA, SCREEN_SPACE_AA_DISABLED, SCREEN_SPACE_AA_FXAA, SCREEN_SPACE_AA_SMAA, SCREEN_SPACE_AA_MAX)                                 \
	E(Scaling3DMode, SCALING_3D_MODE_BILINEAR, SCALING_3D_MODE_FSR, SCALING_3D_MODE_FSR2, SCALING_3D_MODE_METALFX_SPATIAL,                      \
			SCALING_3D_MODE_METALFX_TEMPORAL, SCALING_3D_MODE_NEAREST, SCALING_3D_MODE_MAX)                                                      \
	E(AnisotropicFiltering, ANISOTROPY_DISABLED, ANISOTROPY_2X, ANISOTROPY_4X, ANISOTROPY_8X, ANISOTROPY_16X, ANISOTROPY_MAX)                  \
	E(PositionalShadowAtlasQuadrantSubdiv, SHADOW_ATLAS_QUADRANT_SUBDIV_DISABLED, SHADOW_ATLAS_QUADRANT_SUBDIV_1,                              \
			SHADOW_ATLAS_QUADRANT_SUBDIV_4, SHADOW_ATLAS_QUADRANT_SUBDIV_16, SHADOW_ATLAS_QUADRANT_SUBDIV_64, SHADOW_ATLAS_QUADRANT_SUBDIV_256, \
			SHADOW_ATLAS_QUADRANT_SUBDIV_1024, SHADOW_ATLAS_QUADRANT_SUBDIV_MAX)                                                                 \
	E(RenderInfo, RENDER_INFO_OBJECTS_IN_FRAME, RENDER_INFO_PRIMITIVES_IN_FRAME, RENDER_INFO_DRAW_CALLS_IN_FRAME, RENDER_INFO_MAX)             \
	E(RenderInfoType, RENDER_INFO_TYPE_VISIBLE, RENDER_INFO_TYPE_SHADOW, RENDER_INFO_TYPE_CANVAS, RENDER_INFO_TYPE_MAX)                        \
	E(DefaultCanvasItemTextureFilter, DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_NEAREST, DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_LINEAR,                    \
			DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_LINEAR_WITH_MIPMAPS, DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_NEAREST_WITH_MIPMAPS,                    \
			DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_PARENT_NODE, DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_MAX)                                            \
	E(DefaultCanvasItemTextureRepeat, DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_DISABLED, DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_ENABLED,                 \
			DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_MIRROR, DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_PARENT_NODE, DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_MAX)  \
	E(SDFOversize, SDF_OVERSIZE_100_PERCENT, SDF_OVERSIZE_120_PERCENT, SDF_OVERSIZE_150_PERCENT, SDF_OVERSIZE_200_PERCENT, SDF_OVERSIZE_MAX)   \
	E(SDFScale, SDF_SCALE_100_PERCENT, SDF_SCALE_50_PERCENT, SDF_SCALE_25_PERCENT, SDF_SCALE_MAX)                                              \
	E(VRSMode, VRS_DISABLED, VRS_TEXTURE, VRS_XR, VRS_MAX)                                                                                     \
	E(VRSUpdateMode, VRS_UPDATE_DISABLED, VRS_UPDATE_ONCE, VRS_UPDATE_ALWAYS, VRS_UPDATE_MAX)

namespace {

// Registers the members of one enumeration: their names come from the stringified member list
// (comma-separated), their values from the same list evaluated.
void viewport_bind_enum(const StringName &p_class, const char *p_enum, const char *p_names, std::initializer_list<int64_t> p_values) {
	// The preprocessor stringifies the member list with each newline and indent reduced to one
	// space, so MSAA's list arrives as "MSAA_DISABLED, MSAA_2X, MSAA_4X, MSAA_8X, MSAA_MAX" and
	// splits into five pieces, the later ones with a leading space. The split cuts at every comma,
	// so each entry has to be a plain enumerator name: an expression that itself contains a comma
	// would yield more names than values and shift every pairing after it.
	const Vector<String> names = String(p_names).split(",");
	// Runs in step with the loop over the values, because an initializer_list iterator carries no
	// position. It advances once per value, inside the call that uses it.
	int i = 0;
	// Names and values come from the same macro arguments, so piece n of the string belongs to
	// value n. A caller that passed the two lists by hand would have to keep them the same length:
	// with fewer names than values, the index would run off the end of the vector, which the
	// engine treats as a fatal error.
	for (const int64_t value : p_values) {
		// strip_edges() removes the space left after each comma; without it the second MSAA member
		// would be registered as " MSAA_2X" and scripts could not find it by its real name.
		// Constants share one table per class whatever enumeration they belong to, so a name may
		// appear once in a class, even across two enumerations.
		ClassDB::bind_integer_constant(p_class, StringName(p_enum), StringName(names[i++].strip_edges()), value);
	}
}

} // namespace

// Passes the argument list twice, once as text through # and once as code in braces, so a name and
// its value cannot drift apart. The # operator takes the arguments unexpanded, which keeps the
// enumerator's spelling as the script name. The values are looked up in the scope where the macro
// is used, so it belongs inside a member function of the class that owns the enumeration, and it
// also needs a local variable called cls there. It ends in its own semicolon, which lets the list
// macro above put entries side by side with no separator.
#define ZN_BIND_ENUM(m_enum, ...) viewport_bind_enum(cls, #m_enum, #__VA_ARGS__, { __VA_ARGS__ });

// Works in a fixed order: methods, then the properties that refer to them by name, then signals
// and enumeration constants. add_property looks up its setter and getter among the methods already
// bound, so moving a property block above the method block would make those lookups fail. To add a
// property, first put its accessors in the method list, then add the property row using the script
// names from that list.
void Viewport::_bind_methods() {
	// The calls that do not receive a member pointer need the class name spelled out, and this is
	// where they get it. The variable has to keep the name cls, since the property macro and
	// ZN_BIND_ENUM both refer to it directly.
	const StringName cls = get_class_static();
// No class name is passed because bind_method deduces the class from the type of the member
// pointer. That has two consequences for the list: an entry must be declared by Viewport itself,
// as a pointer to an inherited member has the base class's type, and it must not be overloaded, as
// the plain &Viewport::name form could not choose between overloads. The first column is what
// scripts and the property rows use, the second is the C++ member, so the C++ side can be renamed
// without changing the script interface.
#define ZN_BIND_VIEWPORT_METHOD(m_name, m_member) ClassDB::bind_method(#m_name, &Viewport::m_member);
	// Each row becomes one statement; M(set_msaa_2d, set_msaa_2d), for example, turns into
	// ClassDB::bind_method("set_msaa_2d", &Viewport::set_msaa_2d). The helper macro is undefined
	// right after use so that it does not leak into the rest of the source.
	ZN_VIEWPORT_METHODS(ZN_BIND_VIEWPORT_METHOD)
#undef ZN_BIND_VIEWPORT_METHOD
#define ZN_ADD_VIEWPORT_PROPERTY(m_type, m_name, m_setter, m_getter) \
	ClassDB::add_property(cls, PropertyInfo(Variant::m_type, #m_name), #m_setter, #m_getter);
	ZN_VIEWPORT_PROPERTIES(ZN_ADD_VIEWPORT_PROPERTY)
#undef ZN_ADD_VIEWPORT_PROPERTY
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "world_2d", PROPERTY_HINT_RESOURCE_TYPE, "World2D", PROPERTY_USAGE_NONE), "set_world_2d", "get_world_2d");
	// Written out rather than listed in the table because it needs a hint: the resource type
	// restricts what the inspector offers for the slot to World3D and its subclasses. With no
	// usage argument it gets the default usage, so it is saved with the scene and shown in the
	// inspector, unlike world_2d just above, which is registered with PROPERTY_USAGE_NONE.
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "world_3d", PROPERTY_HINT_RESOURCE_TYPE, "World3D"), "set_world_3d", "get_world_3d");
	// PROPERTY_USAGE_NONE keeps the property reachable from scripts but leaves it out of saved
	// scenes and out of the inspector. Dropping that argument would start writing the transform
	// into scene files. The hint and the empty hint string are there just to reach the usage
	// parameter, which comes after them.
	ClassDB::add_property(cls, PropertyInfo(Variant::TRANSFORM2D, "canvas_transform", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_canvas_transform", "get_canvas_transform");
	// Has the same script-only usage as canvas_transform, but goes through its own accessor pair,
	// so the two transforms are set independently from a script's point of view.
	ClassDB::add_property(cls, PropertyInfo(Variant::TRANSFORM2D, "global_canvas_transform", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_global_canvas_transform", "get_global_canvas_transform");
	// Uses the default usage, so the texture reference is saved with the scene. The Texture2D hint
	// also admits classes derived from it.
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "vrs_texture", PROPERTY_HINT_RESOURCE_TYPE, "Texture2D"), "set_vrs_texture", "get_vrs_texture");
	// The four quadrants share one setter and one getter, which take the quadrant as an argument,
	// so a loop can register a separate property for each without four pairs of methods.
	for (int i = 0; i < 4; i++) {
		// The trailing i is the property index. When a property has one, the engine passes it as
		// the first argument of both accessors: assigning 3 to positional_shadow_atlas_quad_2
		// calls set_positional_shadow_atlas_quadrant_subdiv(2, 3), and reading it calls the getter
		// with 2. Index 0 counts as a real index, since the default that means "no index" is -1.
		// The names run from positional_shadow_atlas_quad_0 to positional_shadow_atlas_quad_3 and
		// are the keys in saved scenes, so changing the prefix would make stored values go
		// unrecognised.
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "positional_shadow_atlas_quad_" + itos(i)), "set_positional_shadow_atlas_quadrant_subdiv", "get_positional_shadow_atlas_quadrant_subdiv", i);
	}
	// Carries no arguments, so a handler that needs the new size has to ask the viewport for it,
	// for instance through get_visible_rect.
	ClassDB::add_signal(cls, MethodInfo("size_changed"));
	// The argument is declared as an object with Control as its class, which gives script tools
	// and generated handler stubs a typed parameter in place of a bare Object. This registers the
	// signature; it does not emit anything.
	ClassDB::add_signal(cls, MethodInfo("gui_focus_changed", PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_RESOURCE_TYPE, "Control")));
	// Expands to one viewport_bind_enum call per E(...) entry. Since the values are the
	// enumerators themselves, reordering or renumbering an enumeration in the header carries over
	// here by itself, while a newly added member stays invisible to scripts until it is also added
	// to the list. Removing one from the header stops the build here.
	ZN_VIEWPORT_ENUMS(ZN_BIND_ENUM)
	const StringName debug_draw_enum("DebugDraw");
	// Here the position in the array is the value that gets registered, so the order matters and
	// the compiler does not check it against the enumeration. Counting from 0,
	// DEBUG_DRAW_WIREFRAME at the start of the second row is 4, DEBUG_DRAW_SSAO is 12, and the
	// last entry, DEBUG_DRAW_AREA_LIGHT_ATLAS, is 28. Inserting a name in the middle raises the
	// value of every later one, which changes what saved debug_draw numbers mean; a new name has
	// to sit at the index equal to its enumerator.
	static const char *const debug_draw_names[] = { "DEBUG_DRAW_DISABLED", "DEBUG_DRAW_UNSHADED", "DEBUG_DRAW_LIGHTING", "DEBUG_DRAW_OVERDRAW",
		"DEBUG_DRAW_WIREFRAME", "DEBUG_DRAW_NORMAL_BUFFER", "DEBUG_DRAW_VOXEL_GI_ALBEDO", "DEBUG_DRAW_VOXEL_GI_LIGHTING",
		"DEBUG_DRAW_VOXEL_GI_EMISSION", "DEBUG_DRAW_SHADOW_ATLAS", "DEBUG_DRAW_DIRECTIONAL_SHADOW_ATLAS", "DEBUG_DRAW_SCENE_LUMINANCE",
		"DEBUG_DRAW_SSAO", "DEBUG_DRAW_SSIL", "DEBUG_DRAW_PSSM_SPLITS", "DEBUG_DRAW_DECAL_ATLAS", "DEBUG_DRAW_SDFGI", "DEBUG_DRAW_SDFGI_PROBES",
		"DEBUG_DRAW_GI_BUFFER", "DEBUG_DRAW_DISABLE_LOD", "DEBUG_DRAW_CLUSTER_OMNI_LIGHTS", "DEBUG_DRAW_CLUSTER_SPOT_LIGHTS",
		"DEBUG_DRAW_CLUSTER_DECALS", "DEBUG_DRAW_CLUSTER_REFLECTION_PROBES", "DEBUG_DRAW_OCCLUDERS", "DEBUG_DRAW_MOTION_VECTORS",
		"DEBUG_DRAW_INTERNAL_BUFFER", "DEBUG_DRAW_CLUSTER_AREA_LIGHTS", "DEBUG_DRAW_AREA_LIGHT_ATLAS" };
	// The bound follows the array, so appending a name needs no change here. The cast turns the
	// unsigned result of std::size into an int and keeps the comparison between signed values.
	for (int i = 0; i < int(std::size(debug_draw_names)); i++) {
		// Goes straight to ClassDB instead of through viewport_bind_enum, since there is no
		// comma-separated text to split: each name is already a separate string, and i supplies
		// its value.
		ClassDB::bind_integer_constant(cls, debug_draw_enum, debug_draw_names[i], i);
	}
}

// Adds just what SubViewport brings on top of Viewport; the inherited methods, properties, signals
// and constants reach scripts through the class hierarchy, so repeating them here is unnecessary.
// The order is the same as for the parent: accessors first, then the properties that name them,
// then the enumerations. With this few entries the calls are written out instead of being
// generated from a list.
void SubViewport::_bind_methods() {
	// Resolves to SubViewport's own get_class_static, so the properties and constants below are
	// attached to SubViewport and do not appear on other kinds of Viewport. ZN_BIND_ENUM picks
	// this variable up by name.
	const StringName cls = get_class_static();
	// The string is the name scripts call and also the one the size property refers to further
	// down; changing it in one place without the other would leave the property without its
	// setter.
	ClassDB::bind_method("set_size", &SubViewport::set_size);
	ClassDB::bind_method("get_size", &SubViewport::get_size);
	ClassDB::bind_method("set_size_2d_override", &SubViewport::set_size_2d_override);
	ClassDB::bind_method("get_size_2d_override", &SubViewport::get_size_2d_override);
	ClassDB::bind_method("set_size_2d_override_stretch", &SubViewport::set_size_2d_override_stretch);
	ClassDB::bind_method("is_size_2d_override_stretch_enabled", &SubViewport::is_size_2d_override_stretch_enabled);
	// The view count is exposed through this pair of methods alone. No property is registered for
	// it, so it has no inspector entry and is not written to scene files by way of a property.
	ClassDB::bind_method("set_view_count", &SubViewport::set_view_count);
	ClassDB::bind_method("get_view_count", &SubViewport::get_view_count);
	// The method names are shorter than the property names they serve: set_update_mode backs
	// render_target_update_mode, and set_clear_mode backs render_target_clear_mode. Scripts may
	// use either form, but scene files store the property name.
	ClassDB::bind_method("set_update_mode", &SubViewport::set_update_mode);
	ClassDB::bind_method("get_update_mode", &SubViewport::get_update_mode);
	ClassDB::bind_method("set_clear_mode", &SubViewport::set_clear_mode);
	ClassDB::bind_method("get_clear_mode", &SubViewport::get_clear_mode);
	// The "suffix:px" hint string makes the inspector print the unit after each number. It is
	// display text and has no effect on the value passed to set_size.
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2I, "size", PROPERTY_HINT_NONE, "suffix:px"), "set_size", "get_size");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2I, "size_2d_override", PROPERTY_HINT_NONE, "suffix:px"), "set_size_2d_override", "get_size_2d_override");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "size_2d_override_stretch"), "set_size_2d_override_stretch", "is_size_2d_override_stretch_enabled");
	// An enum hint without explicit numbers assigns 0, 1, 2 from left to right, so the labels have
	// to stay in the order of the ClearMode values. Choosing "Next Frame", the third label, stores
	// 2 and calls set_clear_mode(2); its counterpart in the list bound below is the third member,
	// CLEAR_MODE_ONCE, though the wording differs.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "render_target_clear_mode", PROPERTY_HINT_ENUM, "Always,Never,Next Frame"), "set_clear_mode", "get_clear_mode");
	// Labels are matched by position here too, from "Disabled" as 0 to "Always" as 4, in the same
	// order as the UpdateMode members bound at the end. A label inserted in the middle would make
	// scenes saved earlier show and select a different mode.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "render_target_update_mode", PROPERTY_HINT_ENUM, "Disabled,Once,When Visible,When Parent Visible,Always"), "set_update_mode", "get_update_mode");
	// The enumerators are found without a class prefix because this is a SubViewport member
	// function. The macro supplies its own semicolon, which is why none follows the calls.
	ZN_BIND_ENUM(ClearMode, CLEAR_MODE_ALWAYS, CLEAR_MODE_NEVER, CLEAR_MODE_ONCE)
	ZN_BIND_ENUM(UpdateMode, UPDATE_DISABLED, UPDATE_ONCE, UPDATE_WHEN_VISIBLE, UPDATE_WHEN_PARENT_VISIBLE, UPDATE_ALWAYS)
}

#undef ZN_BIND_ENUM
