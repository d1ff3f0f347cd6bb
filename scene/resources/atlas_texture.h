// AtlasTexture: a texture that shows one region of a larger atlas texture. Here are the atlas and
// the region that drawing maps texture coordinates through; the texture queries of the region
// come with the texture work.
#pragma once

#include "core/math/rect2.h"
#include "scene/resources/texture.h"

class AtlasTexture : public Texture2D {
	ZCLASS(AtlasTexture, Texture2D);

	Ref<Texture2D> atlas;
	Rect2 region;

protected:
	static void _bind_methods();

public:
	void set_atlas(const Ref<Texture2D> &p_atlas);
	Ref<Texture2D> get_atlas() const { return atlas; }
	void set_region(const Rect2 &p_region);
	Rect2 get_region() const { return region; }
};
