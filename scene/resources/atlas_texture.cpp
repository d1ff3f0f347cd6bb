// AtlasTexture: the atlas and its region.

#include "scene/resources/atlas_texture.h"

#include "core/object/class_db.h"

// Keeps a source texture and a rectangle, and announces a change through emit_changed only when a
// new value differs from the stored one, after storing it so that listeners read the new state.
void AtlasTexture::set_atlas(const Ref<Texture2D> &p_atlas) {
	// An atlas showing itself would recurse through every size query.
	CHECK_FAIL(p_atlas.ptr() == this);
	if (atlas == p_atlas) {
		return;
	}
	atlas = p_atlas;
	emit_changed();
}

void AtlasTexture::set_region(const Rect2 &p_region) {
	if (region == p_region) {
		return;
	}
	region = p_region;
	emit_changed();
}

void AtlasTexture::_bind_methods() {
	ClassDB::bind_method("set_atlas", &AtlasTexture::set_atlas);
	ClassDB::bind_method("get_atlas", &AtlasTexture::get_atlas);
	ClassDB::bind_method("set_region", &AtlasTexture::set_region);
	ClassDB::bind_method("get_region", &AtlasTexture::get_region);
	const StringName cls = get_class_static();
	// The accessors are given by name, so these strings must match the methods bound above.
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "atlas", PROPERTY_HINT_RESOURCE_TYPE, "Texture2D"), "set_atlas", "get_atlas");
	ClassDB::add_property(cls, PropertyInfo(Variant::RECT2, "region", PROPERTY_HINT_NONE, "suffix:px"), "set_region", "get_region");
}
