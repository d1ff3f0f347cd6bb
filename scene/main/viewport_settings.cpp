// Viewport: the rendering settings it keeps and forwards to its server viewport (each stored on
// the node, checked against its enumeration's bound, sent with the matching server operation), the
// one routine that changes its size, and the transforms and rectangle that follow from the size.

#include "scene/main/viewport.h"

#include "core/input/input_event.h"
#include "core/object/class_db.h"
#include "scene/main/window.h"
#include "scene/resources/dpi_texture.h"
#include "servers/display/display_server.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/rendering_server.h"
#include "servers/rendering/storage/texture_storage.h"
#include "servers/text/text_server.h"
#include "servers/text/text_server_manager.h"
#include "servers/xr/xr_server.h"

namespace {

// The server that takes the viewport's settings, or null when the viewport has no server side.
RenderingServer *viewport_server(const RID &p_viewport) {
	// With null returned, the setters still store their value on the node and just skip the send.
	RenderingServer *rs = RenderingServer::get_singleton();
	return rs && p_viewport.is_valid() ? rs : nullptr;
}

// The VRS values the server knows (texture and XR) pass; every other value is sent as disabled.
int viewport_vrs_to_server(int p_value) {
	return p_value == 1 || p_value == 2 ? p_value : 0;
}

// Indexed by the subdivision enumeration: 0 switches the quadrant off, and from index 1 on each
// entry is four times the one before, so index 3 gives 16 shadows. The order must match the
// enumeration's.
constexpr int viewport_shadow_counts[Viewport::SHADOW_ATLAS_QUADRANT_SUBDIV_MAX] = { 0, 1, 4, 16, 64, 256, 1024 };

} // namespace

// The setters whose value goes to the server unchanged. Each row: member, argument type, server
// operation, server argument type, same-value rule.
#define ZN_VIEWPORT_SEND(m_member, m_operation, m_server_type)     \
	if (RenderingServer *rs = viewport_server(viewport)) {         \
		rs->m_operation(viewport, m_server_type(m_member));         \
	}

void Viewport::set_msaa_2d(MSAA p_msaa) {
	// The range check comes first, so a value outside the enumeration is neither stored nor sent.
	// The same-value test then saves a server call when nothing changes.
	ZN_CHECK_ENUM_RANGE(p_msaa, MSAA_MAX);
	if (msaa_2d == p_msaa) {
		return;
	}
	msaa_2d = p_msaa;
	ZN_VIEWPORT_SEND(msaa_2d, viewport_set_msaa_2d, RSE::ViewportMSAA)
}

void Viewport::set_msaa_3d(MSAA p_msaa) {
	ZN_CHECK_ENUM_RANGE(p_msaa, MSAA_MAX);
	if (msaa_3d == p_msaa) {
		return;
	}
	msaa_3d = p_msaa;
	ZN_VIEWPORT_SEND(msaa_3d, viewport_set_msaa_3d, RSE::ViewportMSAA)
}

void Viewport::set_screen_space_aa(ScreenSpaceAA p_screen_space_aa) {
	ZN_CHECK_ENUM_RANGE(p_screen_space_aa, SCREEN_SPACE_AA_MAX);
	if (screen_space_aa == p_screen_space_aa) {
		return;
	}
	screen_space_aa = p_screen_space_aa;
	ZN_VIEWPORT_SEND(screen_space_aa, viewport_set_screen_space_aa, RSE::ViewportScreenSpaceAA)
}

void Viewport::set_use_taa(bool p_use) {
	// The setters with this early return send changes alone. A value set before the server
	// viewport exists is stored but not sent, and setting it again later would return here.
	if (use_taa == p_use) {
		return;
	}
	use_taa = p_use;
	ZN_VIEWPORT_SEND(use_taa, viewport_set_use_taa, bool)
}

void Viewport::set_use_debanding(bool p_use) {
	if (use_debanding == p_use) {
		return;
	}
	use_debanding = p_use;
	ZN_VIEWPORT_SEND(use_debanding, viewport_set_use_debanding, bool)
}

void Viewport::set_use_occlusion_culling(bool p_use) {
	if (use_occlusion_culling == p_use) {
		return;
	}
	use_occlusion_culling = p_use;
	ZN_VIEWPORT_SEND(use_occlusion_culling, viewport_set_use_occlusion_culling, bool)
	notify_property_list_changed();
}

void Viewport::set_mesh_lod_threshold(float p_threshold) {
	// The server takes no level-of-detail threshold yet: the value is kept for the 3D renderer.
	mesh_lod_threshold = p_threshold;
}

void Viewport::set_debug_draw(DebugDraw p_debug_draw) {
	// Has no same-value test, so a repeated call sends the value again.
	debug_draw = p_debug_draw;
	ZN_VIEWPORT_SEND(debug_draw, viewport_set_debug_draw, RSE::ViewportDebugDraw)
}

void Viewport::set_use_hdr_2d(bool p_enable) {
	use_hdr_2d = p_enable;
	ZN_VIEWPORT_SEND(use_hdr_2d, viewport_set_use_hdr_2d, bool)
}

void Viewport::set_transparent_background(bool p_enable) {
	transparent_bg = p_enable;
	ZN_VIEWPORT_SEND(transparent_bg, viewport_set_transparent_background, bool)
}

void Viewport::set_snap_2d_transforms_to_pixel(bool p_enable) {
	snap_2d_transforms_to_pixel = p_enable;
	ZN_VIEWPORT_SEND(snap_2d_transforms_to_pixel, viewport_set_snap_2d_transforms_to_pixel, bool)
}

void Viewport::set_snap_2d_vertices_to_pixel(bool p_enable) {
	snap_2d_vertices_to_pixel = p_enable;
	ZN_VIEWPORT_SEND(snap_2d_vertices_to_pixel, viewport_set_snap_2d_vertices_to_pixel, bool)
}

void Viewport::set_scaling_3d_mode(Scaling3DMode p_mode) {
	if (scaling_3d_mode == p_mode) {
		return;
	}
	scaling_3d_mode = p_mode;
	ZN_VIEWPORT_SEND(scaling_3d_mode, viewport_set_scaling_3d_mode, RSE::ViewportScaling3DMode)
}

void Viewport::set_scaling_3d_scale(float p_scale) {
	// The clamped value is both stored and sent: a request for 3.0 is kept as 2.0, and 0.0 as 0.1.
	scaling_3d_scale = CLAMP(p_scale, 0.1f, 2.0f);
	ZN_VIEWPORT_SEND(scaling_3d_scale, viewport_set_scaling_3d_scale, float)
}

void Viewport::set_fsr_sharpness(float p_sharpness) {
	// The same-value test compares the argument before the clamp: a repeated negative value sends.
	if (fsr_sharpness == p_sharpness) {
		return;
	}
	// Negative sharpness is raised to zero; there is no upper limit here.
	fsr_sharpness = p_sharpness < 0.0f ? 0.0f : p_sharpness;
	ZN_VIEWPORT_SEND(fsr_sharpness, viewport_set_fsr_sharpness, float)
}

void Viewport::set_texture_mipmap_bias(float p_bias) {
	if (texture_mipmap_bias == p_bias) {
		return;
	}
	texture_mipmap_bias = p_bias;
	ZN_VIEWPORT_SEND(texture_mipmap_bias, viewport_set_texture_mipmap_bias, float)
}

void Viewport::set_anisotropic_filtering_level(AnisotropicFiltering p_level) {
	if (anisotropic_filtering_level == p_level) {
		return;
	}
	anisotropic_filtering_level = p_level;
	ZN_VIEWPORT_SEND(anisotropic_filtering_level, viewport_set_anisotropic_filtering_level, RSE::ViewportAnisotropicFiltering)
}

void Viewport::set_vrs_mode(int p_mode) {
	// The node keeps the number as given, while the server gets the mapped one: a mode of 7 is
	// stored as 7 but sent as 0, disabled.
	vrs_mode = p_mode;
	ZN_VIEWPORT_SEND(viewport_vrs_to_server(vrs_mode), viewport_set_vrs_mode, RSE::ViewportVRSMode)
	notify_property_list_changed();
}

void Viewport::set_vrs_update_mode(int p_mode) {
	vrs_update_mode = p_mode;
	ZN_VIEWPORT_SEND(viewport_vrs_to_server(vrs_update_mode), viewport_set_vrs_update_mode, RSE::ViewportVRSUpdateMode)
}

void Viewport::set_vrs_texture(const Ref<Texture2D> &p_texture) {
	vrs_texture = p_texture;
	// A null texture is sent as an empty RID, which detaches the one set before.
	ZN_VIEWPORT_SEND(vrs_texture.is_valid() ? vrs_texture->get_rid() : RID(), viewport_set_vrs_texture, RID)
}

void Viewport::set_positional_shadow_atlas_size(int p_size) {
	// The server takes size and depth in one operation, so this setter and the 16-bit one both
	// send the pair; sending one alone would lose the other.
	positional_shadow_atlas_size = p_size;
	if (RenderingServer *rs = viewport_server(viewport)) {
		rs->viewport_set_positional_shadow_atlas_size(viewport, positional_shadow_atlas_size, positional_shadow_atlas_16_bits);
	}
}

void Viewport::set_positional_shadow_atlas_16_bits(bool p_16_bits) {
	if (positional_shadow_atlas_16_bits == p_16_bits) {
		return;
	}
	positional_shadow_atlas_16_bits = p_16_bits;
	if (RenderingServer *rs = viewport_server(viewport)) {
		rs->viewport_set_positional_shadow_atlas_size(viewport, positional_shadow_atlas_size, positional_shadow_atlas_16_bits);
	}
}

void Viewport::set_positional_shadow_atlas_quadrant_subdiv(int p_quadrant, PositionalShadowAtlasQuadrantSubdiv p_subdiv) {
	// Both values are used as array indices below, so they are checked before the first access.
	// Valid quadrants are 0 to 3.
	ZN_CHECK_ENUM_RANGE(p_quadrant, 4);
	ZN_CHECK_ENUM_RANGE(p_subdiv, SHADOW_ATLAS_QUADRANT_SUBDIV_MAX);
	if (positional_shadow_atlas_quadrant_subdiv[p_quadrant] == p_subdiv) {
		return;
	}
	positional_shadow_atlas_quadrant_subdiv[p_quadrant] = p_subdiv;
	if (RenderingServer *rs = viewport_server(viewport)) {
		// The server expects the number of shadows in the quadrant, not the enumeration value,
		// hence the table.
		rs->viewport_set_positional_shadow_atlas_quadrant_subdivision(viewport, p_quadrant, viewport_shadow_counts[p_subdiv]);
	}
}

Viewport::PositionalShadowAtlasQuadrantSubdiv Viewport::get_positional_shadow_atlas_quadrant_subdiv(int p_quadrant) const {
	// A bad quadrant reads as disabled instead of reaching past the array.
	ZN_CHECK_ENUM_RANGE_V(p_quadrant, 4, SHADOW_ATLAS_QUADRANT_SUBDIV_DISABLED);
	return positional_shadow_atlas_quadrant_subdiv[p_quadrant];
}

void Viewport::set_sdf_oversize(SDFOversize p_sdf_oversize) {
	ZN_CHECK_ENUM_RANGE(p_sdf_oversize, SDF_OVERSIZE_MAX);
	// Oversize and scale also share one server operation, so either setter sends its new value
	// together with the stored partner.
	sdf_oversize = p_sdf_oversize;
	if (RenderingServer *rs = viewport_server(viewport)) {
		rs->viewport_set_sdf_oversize_and_scale(viewport, RSE::ViewportSDFOversize(sdf_oversize), RSE::ViewportSDFScale(sdf_scale));
	}
}

void Viewport::set_sdf_scale(SDFScale p_sdf_scale) {
	ZN_CHECK_ENUM_RANGE(p_sdf_scale, SDF_SCALE_MAX);
	sdf_scale = p_sdf_scale;
	if (RenderingServer *rs = viewport_server(viewport)) {
		rs->viewport_set_sdf_oversize_and_scale(viewport, RSE::ViewportSDFOversize(sdf_oversize), RSE::ViewportSDFScale(sdf_scale));
	}
}

void Viewport::set_canvas_cull_mask(uint32_t p_mask) {
	canvas_cull_mask = p_mask;
	ZN_VIEWPORT_SEND(canvas_cull_mask, viewport_set_canvas_cull_mask, uint32_t)
}

void Viewport::set_canvas_cull_mask_bit(uint32_t p_layer, bool p_enable) {
	// The mask has 32 bits, and shifting by 32 or more is undefined in C++, so the layer is
	// checked first. Layers count from 0: layer 3 toggles the value 8.
	ZN_CHECK_ENUM_RANGE(p_layer, 32);
	if (p_enable) {
		// The unsigned literal keeps the shift well defined for layer 31, the top bit.
		canvas_cull_mask |= (1u << p_layer);
	} else {
		canvas_cull_mask &= ~(1u << p_layer);
	}
	ZN_VIEWPORT_SEND(canvas_cull_mask, viewport_set_canvas_cull_mask, uint32_t)
}

bool Viewport::get_canvas_cull_mask_bit(uint32_t p_layer) const {
	ZN_CHECK_ENUM_RANGE_V(p_layer, 32, false);
	return (canvas_cull_mask & (1u << p_layer)) != 0;
}

void Viewport::set_default_canvas_item_texture_filter(DefaultCanvasItemTextureFilter p_filter) {
	ZN_CHECK_ENUM_RANGE(p_filter, DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_MAX);
	if (default_canvas_item_texture_filter == p_filter) {
		return;
	}
	default_canvas_item_texture_filter = p_filter;
	// The setting may mean inherit, so it is not sent as it stands: the propagation resolves it to
	// a concrete filter, sends that, and refreshes the children that depend on it.
	_propagate_default_texture_filter(true);
}

void Viewport::set_default_canvas_item_texture_repeat(DefaultCanvasItemTextureRepeat p_repeat) {
	ZN_CHECK_ENUM_RANGE(p_repeat, DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_MAX);
	if (default_canvas_item_texture_repeat == p_repeat) {
		return;
	}
	default_canvas_item_texture_repeat = p_repeat;
	// As with the filter, the resolved mode is what reaches the server, and inheriting children
	// follow.
	_propagate_default_texture_repeat(true);
}

void Viewport::set_disable_3d(bool p_disable) {
	disable_3d = p_disable;
	ZN_VIEWPORT_SEND(disable_3d, viewport_set_disable_3d, bool)
}

void Viewport::set_physics_object_picking(bool p_enable) {
	physics_object_picking = p_enable;
	// Events still waiting are dropped, so that they are not picked with old positions when
	// picking is turned on again.
	if (!physics_object_picking) {
		physics_picking_events.clear();
	}
}

#undef ZN_VIEWPORT_SEND

// ---- XR.

void Viewport::set_use_xr(bool p_use) {
	if (use_xr == p_use) {
		return;
	}
	use_xr = p_use;
	RenderingServer *rs = viewport_server(viewport);
	if (rs) {
		rs->viewport_set_use_xr(viewport, use_xr);
	}
	if (use_xr) {
		// Internal processing is switched on along with XR and off again with it, so a viewport
		// without XR does not pay for it.
		_update_xr_size();
		set_process_internal(true);
	} else {
		set_process_internal(false);
		RendererCompositor *compositor = RendererCompositor::get_singleton();
		if (rs && compositor && compositor->get_texture_storage()) {
			// Four empty RIDs remove the override textures, so the render target goes back to its
			// own. This needs both the server and a compositor with texture storage, and is
			// skipped if either is absent.
			compositor->get_texture_storage()->render_target_set_override(rs->viewport_get_render_target(viewport), RID(), RID(), RID(), RID());
		}
	}
	notify_property_list_changed();
}

void Viewport::_update_xr_size() {
	// Does nothing unless XR is in use and its server exists, so the viewport's size is then kept.
	if (!use_xr || !XRServer::get_singleton()) {
		return;
	}
	// No XR interface exists in this build, so there is never an initialised primary interface:
	// the server viewport is left without a size.
	_set_size(Size2i(), 0, Size2(), false);
}

// ---- Size.

void Viewport::set_use_oversampling(bool p_use) {
	if (use_oversampling == p_use) {
		return;
	}
	use_oversampling = p_use;
	// The size is passed through unchanged; calling the common routine recomputes the oversampling
	// from the new flag. If the result is equal to the old one, it returns without a signal.
	_set_size(size, view_count, size_2d_override, size_allocated);
}

void Viewport::set_oversampling_override(float p_override) {
	if (oversampling_override == p_override) {
		return;
	}
	// The override is stored first because _set_size() reads it from the member. Zero or a
	// negative value means that the level is derived from the stretch.
	oversampling_override = p_override;
	_set_size(size, view_count, size_2d_override, size_allocated);
}

bool Viewport::_set_size(const Size2i &p_size, int p_view_count, const Size2 &p_size_2d_override, bool p_allocated) {
	Transform2D new_stretch;
	float new_oversampling = 1.0f;
	// Stretching needs an override that is positive on both axes, which also keeps the division
	// below from dividing by zero. Otherwise the stretch stays the identity.
	if (is_size_2d_override_stretch_enabled() && p_size_2d_override.x > 0 && p_size_2d_override.y > 0) {
		const Size2 scale = Size2(p_size) / p_size_2d_override;
		new_stretch.scale(scale);
		if (!use_oversampling) {
			new_oversampling = 1.0f;
		} else if (oversampling_override > 0.0f) {
			new_oversampling = oversampling_override;
		} else {
			// The larger axis decides, so glyphs are sharp enough in both directions. A size of
			// 1280 by 720 over an override of 640 by 480 scales by (2, 1.5) and gives a level of
			// 2.
			new_oversampling = MAX(scale.x, scale.y);
		}
	} else if (use_oversampling && oversampling_override > 0.0f) {
		new_oversampling = oversampling_override;
	}

	// Each axis is raised to at least 2, so a request for 0 by 0 is stored as 2 by 2.
	const Size2i new_size(p_size.x > 2 ? p_size.x : 2, p_size.y > 2 ? p_size.y : 2);
	// The derived stretch and oversampling are compared as well as the arguments, since a changed
	// flag can alter them while the size stays the same. False tells the caller that nothing
	// changed and nobody was notified.
	if (new_size == size && p_view_count == view_count && p_allocated == size_allocated && new_stretch == stretch_transform &&
			p_size_2d_override == size_2d_override && new_oversampling == oversampling) {
		return false;
	}

	if (new_oversampling != oversampling) {
		// The new level is referenced before the old one is dropped, so a shared level never
		// falls to no users in between.
		TextServerManager *manager = TextServerManager::get_singleton();
		Ref<TextServer> text_server = manager ? manager->get_primary_interface() : Ref<TextServer>();
		if (text_server.is_valid()) {
			text_server->reference_oversampling_level(new_oversampling);
			text_server->unreference_oversampling_level(oversampling);
		}
		DPITexture::reference_oversampling_level(new_oversampling);
		DPITexture::unreference_oversampling_level(oversampling);
	}

	// The members are all updated before the server, the textures and the signal are reached, so
	// code that runs in response reads the new state throughout.
	size = new_size;
	view_count = p_view_count;
	size_allocated = p_allocated;
	stretch_transform = new_stretch;
	size_2d_override = p_size_2d_override;
	oversampling = new_oversampling;

	if (RenderingServer *rs = viewport_server(viewport)) {
		// An unallocated viewport gets zero size and zero views on the server, though the node
		// itself keeps its size of at least 2 by 2.
		if (size_allocated) {
			rs->viewport_set_size(viewport, size.x, size.y, view_count);
		} else {
			rs->viewport_set_size(viewport, 0, 0, 0);
		}
	}
	_update_global_transform();

	// Users of the viewport's textures re-read their size.
	LocalVector<ViewportTexture *> textures;
	// Copied first, because a handler of the changed signal may add or remove viewport textures,
	// which would upset a loop over the original set.
	for (ViewportTexture *texture : viewport_textures) {
		textures.push_back(texture);
	}
	for (ViewportTexture *texture : textures) {
		texture->emit_changed();
	}
	emit_signal(StringName("size_changed"));

	// The embedded windows are kept inside the visible rectangle.
	const Rect2 visible = get_visible_rect();
	const Rect2i parent_rect(Point2i(visible.position), Size2i(visible.size));
	// A copy again, as moving a window may change the list during the loop.
	const LocalVector<Window *> sub_windows = gui.sub_windows;
	for (Window *window : sub_windows) {
		const Rect2i current(window->get_position(), window->get_size());
		const Rect2i clamped = window->_clamp_rect_to_embedder(current, parent_rect);
		// Windows that already fit are left alone, so they get no needless move or resize.
		if (clamped != current) {
			window->set_position(clamped.position);
			window->set_size(clamped.size);
		}
	}
	return true;
}

void Viewport::_update_global_transform() {
	if (RenderingServer *rs = viewport_server(viewport)) {
		// The global canvas transform applies to a point first and the stretch after it; swapping
		// the factors would stretch in the wrong space. get_final_transform() uses the same
		// product, so input and drawing agree.
		rs->viewport_set_global_canvas_transform(viewport, stretch_transform * global_canvas_transform);
	}
}

Transform2D Viewport::get_final_transform() const {
	return stretch_transform * global_canvas_transform;
}

Transform2D Viewport::get_screen_transform_internal(bool) const {
	// The argument is unnamed and has no effect: both values give the final transform.
	return get_final_transform();
}

Rect2 Viewport::get_visible_rect() const {
	Rect2 rect{ Point2(), Size2(size) };
	// _set_size() stores at least 2 on each axis, so a zero size cannot come from it; the main
	// window's size then stands in.
	if (size == Size2i()) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			rect.size = Size2(ds->window_get_size(DisplayServerEnums::MAIN_WINDOW_ID));
		}
	}
	// Applied last, so a 2D override wins over the size and over the window's size alike. The
	// rectangle is thus in canvas units: 640 by 480 for a 1280 by 720 viewport with that override.
	if (size_2d_override != Size2()) {
		rect.size = size_2d_override;
	}
	return rect;
}

int Viewport::get_render_info(RenderInfoType p_type, RenderInfo p_info) {
	RenderingServer *rs = viewport_server(viewport);
	// Without a server viewport there are no statistics, and zero is returned.
	return rs ? rs->viewport_get_render_info(viewport, RSE::ViewportRenderInfoType(p_type), RSE::ViewportRenderInfo(p_info)) : 0;
}

PackedStringArray Viewport::get_configuration_warnings() const {
	PackedStringArray warnings;
	// One axis below 2 is enough for the warning.
	if (size.x <= 1 || size.y <= 1) {
		warnings.push_back(tr("The Viewport size must be greater than or equal to 2 pixels on both dimensions to render anything."));
	}
	return warnings;
}
