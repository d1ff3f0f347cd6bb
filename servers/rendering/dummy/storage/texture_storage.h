// The dummy renderer's texture storage: keeps each texture's image so that headless runs can
// read textures back; every other texture operation does nothing.
#pragma once

#include "core/templates/rid_owner.h"
#include "servers/rendering/storage/texture_storage.h"

namespace RendererDummy {

// Stores one image per texture and gives it back on request, so that code reading textures works
// without a GPU. texture_allocate creates the record and its RID, texture_2d_initialize attaches
// the image, and texture_2d_get returns it. texture_replace moves an image between two records and
// frees the source, and texture_free ends a record. Layered, 3D, proxy and placeholder textures
// get an RID the same way, but their image stays empty because their initializers do nothing.
// Canvas textures and render targets are never created, so their RIDs are null.
class TextureStorage : public RendererTextureStorage {
	// Set by the constructor to the newest storage; the destructor clears it only if it still
	// points to the storage being destroyed.
	static TextureStorage *singleton;

	// Allocated with memnew and released with memdelete by the storage itself, because the RID
	// owner holds just the pointer.
	struct DummyTexture {
		// A shared reference, not a copy: changes made later to the same Image object are visible
		// through texture_2d_get. Null until the texture is initialized or takes another's image.
		Ref<Image> image;
	};
	// Thread-safe: the rendering server allocates RIDs on the calling thread, whatever it is.
	mutable RID_PtrOwner<DummyTexture, true> texture_owner;

public:
	static TextureStorage *get_singleton() { return singleton; }

	bool owns_texture(RID p_rid) const override { return texture_owner.owns(p_rid); }
	// Returns a null RID when no RID could be made, after deleting the record so that it does not
	// leak.
	RID texture_allocate() override;
	// Takes the RID out of the owner before deleting the record, so no lookup can reach a deleted
	// pointer. An RID it does not know is reported and left alone.
	void texture_free(RID p_rid) override;

	void texture_2d_initialize(RID p_texture, const Ref<Image> &p_image) override;
	void texture_2d_layered_initialize(RID, const Vector<Ref<Image>> &, RenderingServerEnums::TextureLayeredType) override {}
	void texture_3d_initialize(RID, Image::Format, int, int, int, bool, const Vector<Ref<Image>> &) override {}
	void texture_proxy_initialize(RID, RID) override {}
	void texture_2d_placeholder_initialize(RID) override {}
	void texture_2d_layered_placeholder_initialize(RID, RenderingServerEnums::TextureLayeredType) override {}
	void texture_3d_placeholder_initialize(RID) override {}

	// Dropped, so texture_2d_get keeps returning the image given at initialization or by
	// texture_replace.
	void texture_2d_update(RID, const Ref<Image> &, int) override {}
	void texture_3d_update(RID, const Vector<Ref<Image>> &) override {}
	void texture_proxy_update(RID, RID) override {}

	Ref<Image> texture_2d_get(RID p_texture) const override;
	Ref<Image> texture_2d_layer_get(RID, int) const override { return Ref<Image>(); }
	Vector<Ref<Image>> texture_3d_get(RID) const override { return Vector<Ref<Image>>(); }

	// On success p_by_texture is no longer valid, so the caller must not free it again. Equal RIDs
	// return early, since otherwise the texture would free itself.
	void texture_replace(RID p_texture, RID p_by_texture) override;
	void texture_set_size_override(RID, int, int) override {}
	void texture_set_path(RID, const String &) override {}
	String texture_get_path(RID) const override { return String(); }
	// FORMAT_MAX is the count of formats and not a format, so it cannot be mistaken for a real
	// one, even when an image is held.
	Image::Format texture_get_format(RID) const override { return Image::FORMAT_MAX; }
	void texture_set_force_redraw_if_visible(RID, bool) override {}
	// Zero for every texture; the real dimensions can be had only from the image that
	// texture_2d_get returns.
	Size2 texture_size_with_proxy(RID) override { return Size2(); }
	RID texture_get_rd_texture(RID, bool) const override { return RID(); }
	uint64_t texture_get_native_handle(RID, bool) const override { return 0; }

	RID canvas_texture_allocate() override { return RID(); }
	void canvas_texture_initialize(RID) override {}
	void canvas_texture_free(RID) override {}
	void canvas_texture_set_channel(RID, RenderingServerEnums::CanvasTextureChannel, RID) override {}
	void canvas_texture_set_shading_parameters(RID, const Color &, float) override {}
	void canvas_texture_set_texture_filter(RID, RenderingServerEnums::CanvasItemTextureFilter) override {}
	void canvas_texture_set_texture_repeat(RID, RenderingServerEnums::CanvasItemTextureRepeat) override {}

	// No render targets: headless viewports draw nothing.
	RID render_target_create() override { return RID(); }
	void render_target_free(RID) override {}
	void render_target_set_position(RID, int, int) override {}
	void render_target_set_size(RID, int, int, uint32_t) override {}
	void render_target_set_transparent(RID, bool) override {}
	void render_target_set_direct_to_screen(RID, bool) override {}
	void render_target_set_msaa(RID, RenderingServerEnums::ViewportMSAA) override {}
	void render_target_set_use_hdr(RID, bool) override {}
	void render_target_set_use_debanding(RID, bool) override {}
	// The queries answer false, so callers find no pending clear or resolve to carry out.
	bool render_target_was_used(RID) const override { return false; }
	void render_target_set_as_unused(RID) override {}
	void render_target_request_clear(RID, const Color &) override {}
	bool render_target_is_clear_requested(RID) override { return false; }
	void render_target_do_clear_request(RID) override {}
	bool render_target_get_msaa_needs_resolve(RID) const override { return false; }
	void render_target_do_msaa_resolve(RID) override {}
	void render_target_set_sdf_size_and_scale(RID, RenderingServerEnums::ViewportSDFOversize, RenderingServerEnums::ViewportSDFScale) override {}
	Rect2i render_target_get_sdf_rect(RID) const override { return Rect2i(); }
	void render_target_mark_sdf_enabled(RID, bool) override {}
	void render_target_set_vrs_mode(RID, RenderingServerEnums::ViewportVRSMode) override {}
	void render_target_set_vrs_update_mode(RID, RenderingServerEnums::ViewportVRSUpdateMode) override {}
	void render_target_set_vrs_texture(RID, RID) override {}
	void render_target_set_override(RID, RID, RID, RID, RID) override {}
	void render_target_set_velocity_target_size(RID, const Size2i &) override {}
	void render_target_set_render_region(RID, const Rect2i &) override {}
	RID render_target_get_texture(RID) override { return RID(); }

	TextureStorage();
	~TextureStorage() override;
};

} // namespace RendererDummy
