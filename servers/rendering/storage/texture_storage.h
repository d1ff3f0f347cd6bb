// RendererTextureStorage: the interface of the texture storage every renderer implements.
// Textures are created in two steps: allocate (any thread) and one of the initialise forms.
#pragma once

#include "core/io/image.h"
#include "core/math/color.h"
#include "core/math/rect2i.h"
#include "core/templates/rid.h"
#include "core/templates/vector.h"
#include "servers/rendering/rendering_server_enums.h"

// An abstract surface through which textures, canvas textures and render targets are handled by
// RID; the concrete work belongs to the implementing renderer, and the only state kept here is
// `default_clear_color`. A texture starts as a bare RID from `texture_allocate` and takes its kind
// from the initialise form called on it, after which updates, reads and settings refer to that
// RID. Canvas textures follow the same allocate, initialise, free sequence, whereas
// `render_target_create` needs no second step. Clearing and MSAA resolving are split into separate
// calls that ask whether work is pending and carry it out.
class RendererTextureStorage {
public:
	// Virtual so that deleting a storage through a pointer to this interface runs the
	// implementation's destructor.
	virtual ~RendererTextureStorage() = default;

	// Lets a caller that holds a RID of unknown kind find out whether this storage is the one to
	// pass it to.
	virtual bool owns_texture(RID p_rid) const = 0;
	virtual RID texture_allocate() = 0;
	virtual void texture_free(RID p_rid) = 0;

	virtual void texture_2d_initialize(RID p_texture, const Ref<Image> &p_image) = 0;
	virtual void texture_2d_layered_initialize(RID p_texture, const Vector<Ref<Image>> &p_layers, RenderingServerEnums::TextureLayeredType p_layered_type) = 0;
	// Format, size, depth and the mipmap flag are passed explicitly because a flat list of images
	// does not by itself say where one mipmap level ends and the next begins.
	virtual void texture_3d_initialize(RID p_texture, Image::Format p_format, int p_width, int p_height, int p_depth, bool p_mipmaps, const Vector<Ref<Image>> &p_data) = 0;
	// Takes another texture's RID instead of image data; `texture_proxy_update` points the proxy
	// at a different base later.
	virtual void texture_proxy_initialize(RID p_texture, RID p_base) = 0;
	// The placeholder forms take no image, so an allocated RID can be initialised when there is no
	// content to give it.
	virtual void texture_2d_placeholder_initialize(RID p_texture) = 0;
	virtual void texture_2d_layered_placeholder_initialize(RID p_texture, RenderingServerEnums::TextureLayeredType p_layered_type) = 0;
	virtual void texture_3d_placeholder_initialize(RID p_texture) = 0;

	// `p_layer` defaults to 0, so callers with a plain 2D texture can leave it out.
	virtual void texture_2d_update(RID p_texture, const Ref<Image> &p_image, int p_layer = 0) = 0;
	virtual void texture_3d_update(RID p_texture, const Vector<Ref<Image>> &p_data) = 0;
	virtual void texture_proxy_update(RID p_proxy, RID p_base) = 0;

	virtual Ref<Image> texture_2d_get(RID p_texture) const = 0;
	virtual Ref<Image> texture_2d_layer_get(RID p_texture, int p_layer) const = 0;
	virtual Vector<Ref<Image>> texture_3d_get(RID p_texture) const = 0;

	// Gives p_texture the contents of p_by_texture and frees p_by_texture.
	virtual void texture_replace(RID p_texture, RID p_by_texture) = 0;
	virtual void texture_set_size_override(RID p_texture, int p_width, int p_height) = 0;
	virtual void texture_set_path(RID p_texture, const String &p_path) = 0;
	virtual String texture_get_path(RID p_texture) const = 0;
	virtual Image::Format texture_get_format(RID p_texture) const = 0;
	virtual void texture_set_force_redraw_if_visible(RID p_texture, bool p_enable) = 0;
	virtual Size2 texture_size_with_proxy(RID p_proxy) = 0;
	virtual RID texture_get_rd_texture(RID p_texture, bool p_srgb = false) const = 0;
	virtual uint64_t texture_get_native_handle(RID p_texture, bool p_srgb = false) const = 0;
	// ---- Canvas textures (the canvas culler forwards these unchanged).
	virtual RID canvas_texture_allocate() = 0;
	virtual void canvas_texture_initialize(RID p_rid) = 0;
	virtual void canvas_texture_free(RID p_rid) = 0;
	virtual void canvas_texture_set_channel(RID p_canvas_texture, RenderingServerEnums::CanvasTextureChannel p_channel, RID p_texture) = 0;
	virtual void canvas_texture_set_shading_parameters(RID p_canvas_texture, const Color &p_base_color, float p_shininess) = 0;
	virtual void canvas_texture_set_texture_filter(RID p_canvas_texture, RenderingServerEnums::CanvasItemTextureFilter p_filter) = 0;
	virtual void canvas_texture_set_texture_repeat(RID p_canvas_texture, RenderingServerEnums::CanvasItemTextureRepeat p_repeat) = 0;

	// ---- Render targets (what the viewports draw into). A renderer without them answers with
	// the null RID from render_target_create.
	virtual RID render_target_create() = 0;
	virtual void render_target_free(RID p_rid) = 0;
	virtual void render_target_set_position(RID p_render_target, int p_x, int p_y) = 0;
	virtual void render_target_set_size(RID p_render_target, int p_width, int p_height, uint32_t p_view_count) = 0;
	virtual void render_target_set_transparent(RID p_render_target, bool p_is_transparent) = 0;
	virtual void render_target_set_direct_to_screen(RID p_render_target, bool p_direct_to_screen) = 0;
	virtual void render_target_set_msaa(RID p_render_target, RenderingServerEnums::ViewportMSAA p_msaa) = 0;
	virtual void render_target_set_use_hdr(RID p_render_target, bool p_use_hdr) = 0;
	virtual void render_target_set_use_debanding(RID p_render_target, bool p_use_debanding) = 0;
	// Works as a pair with `render_target_set_as_unused`, which resets what this query reports.
	virtual bool render_target_was_used(RID p_render_target) const = 0;
	virtual void render_target_set_as_unused(RID p_render_target) = 0;
	// The request carries the colour but `render_target_do_clear_request` takes none, so an
	// implementation has to keep the colour with the target until the clear is carried out.
	virtual void render_target_request_clear(RID p_render_target, const Color &p_clear_color) = 0;
	virtual bool render_target_is_clear_requested(RID p_render_target) = 0;
	virtual void render_target_do_clear_request(RID p_render_target) = 0;
	// The query is separate from the resolve, so a caller can skip `render_target_do_msaa_resolve`
	// when nothing is pending.
	virtual bool render_target_get_msaa_needs_resolve(RID p_render_target) const = 0;
	virtual void render_target_do_msaa_resolve(RID p_render_target) = 0;
	virtual void render_target_set_sdf_size_and_scale(RID p_render_target, RenderingServerEnums::ViewportSDFOversize p_size, RenderingServerEnums::ViewportSDFScale p_scale) = 0;
	virtual Rect2i render_target_get_sdf_rect(RID p_render_target) const = 0;
	virtual void render_target_mark_sdf_enabled(RID p_render_target, bool p_enabled) = 0;
	virtual void render_target_set_vrs_mode(RID p_render_target, RenderingServerEnums::ViewportVRSMode p_mode) = 0;
	virtual void render_target_set_vrs_update_mode(RID p_render_target, RenderingServerEnums::ViewportVRSUpdateMode p_mode) = 0;
	virtual void render_target_set_vrs_texture(RID p_render_target, RID p_texture) = 0;
	// The four textures are set together in one call, and the interface has no separate call that
	// lifts the override.
	virtual void render_target_set_override(RID p_render_target, RID p_color_texture, RID p_depth_texture, RID p_velocity_texture, RID p_velocity_depth_texture) = 0;
	virtual void render_target_set_velocity_target_size(RID p_render_target, const Size2i &p_target_size) = 0;
	virtual void render_target_set_render_region(RID p_render_target, const Rect2i &p_render_region) = 0;
	// Not const, unlike `texture_get_rd_texture`, so an implementation may change its state while
	// answering.
	virtual RID render_target_get_texture(RID p_render_target) = 0;

	// The colour render targets are cleared with unless a viewport asks otherwise.
	Color default_clear_color = Color(0, 0, 0, 1);
};
