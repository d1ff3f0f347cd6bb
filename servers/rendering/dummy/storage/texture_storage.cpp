// The dummy texture storage: image records behind RIDs, and the replacement that hands one
// texture's image to another.
#include "servers/rendering/dummy/storage/texture_storage.h"

#include "core/errors/error_macros.h"

namespace RendererDummy {

TextureStorage *TextureStorage::singleton = nullptr;

TextureStorage::TextureStorage() {
	texture_owner.set_description("DummyTexture");
	singleton = this;
}

TextureStorage::~TextureStorage() {
	if (singleton == this) {
		singleton = nullptr;
	}
	// Textures never freed are released here (the owner reports them); the owner keeps pointers only.
	for (const RID &rid : texture_owner.get_owned_list()) {
		DummyTexture *texture = texture_owner.get_or_null(rid);
		if (texture) {
			memdelete(texture);
		}
	}
}

RID TextureStorage::texture_allocate() {
	DummyTexture *texture = memnew(DummyTexture);
	CHECK_NULL_V(texture, RID());
	const RID rid = texture_owner.make_rid(texture);
	if (rid.is_null()) {
		memdelete(texture);
	}
	return rid;
}

void TextureStorage::texture_free(RID p_rid) {
	DummyTexture *texture = texture_owner.get_or_null(p_rid);
	CHECK_NULL(texture);
	texture_owner.free(p_rid);
	memdelete(texture);
}

void TextureStorage::texture_2d_initialize(RID p_texture, const Ref<Image> &p_image) {
	DummyTexture *t = texture_owner.get_or_null(p_texture);
	CHECK_NULL(t);
	t->image = p_image;
}

Ref<Image> TextureStorage::texture_2d_get(RID p_texture) const {
	DummyTexture *t = texture_owner.get_or_null(p_texture);
	CHECK_NULL_V(t, Ref<Image>());
	return t->image;
}

void TextureStorage::texture_replace(RID p_texture, RID p_by_texture) {
	// p_texture takes p_by_texture's image (what the interface promises), then p_by_texture goes.
	if (p_texture == p_by_texture) {
		return; // Replacing a texture by itself changes nothing and must not free it.
	}
	DummyTexture *t = texture_owner.get_or_null(p_texture);
	CHECK_NULL(t);
	DummyTexture *by = texture_owner.get_or_null(p_by_texture);
	CHECK_NULL(by);
	t->image = by->image;
	texture_free(p_by_texture);
}

} // namespace RendererDummy
