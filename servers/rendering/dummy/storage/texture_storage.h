// The dummy renderer's texture storage: keeps each texture's image so that headless runs can
// read textures back; every other texture operation does nothing.
#pragma once

#include "core/templates/rid_owner.h"
#include "servers/rendering/storage/texture_storage.h"

namespace RendererDummy {

class TextureStorage : public RendererTextureStorage {
	static TextureStorage *singleton;

	struct DummyTexture {
		Ref<Image> image;
	};
	mutable RID_PtrOwner<DummyTexture> texture_owner;

public:
	static TextureStorage *get_singleton() { return singleton; }

	bool owns_texture(RID p_rid) const override { return texture_owner.owns(p_rid); }
	RID texture_allocate() override;
	void texture_free(RID p_rid) override;

	void texture_2d_initialize(RID p_texture, const Ref<Image> &p_image) override;
	void texture_2d_layered_initialize(RID, const Vector<Ref<Image>> &, RenderingServerEnums::TextureLayeredType) override {}
	void texture_3d_initialize(RID, Image::Format, int, int, int, bool, const Vector<Ref<Image>> &) override {}
	void texture_proxy_initialize(RID, RID) override {}
	void texture_2d_placeholder_initialize(RID) override {}
	void texture_2d_layered_placeholder_initialize(RID, RenderingServerEnums::TextureLayeredType) override {}
	void texture_3d_placeholder_initialize(RID) override {}

	void texture_2d_update(RID, const Ref<Image> &, int) override {}
	void texture_3d_update(RID, const Vector<Ref<Image>> &) override {}
	void texture_proxy_update(RID, RID) override {}

	Ref<Image> texture_2d_get(RID p_texture) const override;
	Ref<Image> texture_2d_layer_get(RID, int) const override { return Ref<Image>(); }
	Vector<Ref<Image>> texture_3d_get(RID) const override { return Vector<Ref<Image>>(); }

	void texture_replace(RID p_texture, RID p_by_texture) override;
	void texture_set_size_override(RID, int, int) override {}
	void texture_set_path(RID, const String &) override {}
	String texture_get_path(RID) const override { return String(); }
	Image::Format texture_get_format(RID) const override { return Image::FORMAT_MAX; }
	void texture_set_force_redraw_if_visible(RID, bool) override {}
	Size2 texture_size_with_proxy(RID) override { return Size2(); }
	RID texture_get_rd_texture(RID, bool) const override { return RID(); }
	uint64_t texture_get_native_handle(RID, bool) const override { return 0; }

	TextureStorage();
	~TextureStorage() override;
};

} // namespace RendererDummy
