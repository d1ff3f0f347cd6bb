// Texture and Texture2D: the bases of the texture resources. They hold what the servers use of
// them so far: a 2D texture's pixels as an image, which a script or a native extension supplies
// through the overridable "_get_image". The concrete textures derive from them.
#pragma once

#include "core/io/image.h"
#include "core/io/resource.h"
#include "core/object/overridable_slot.h"

class Texture : public Resource {
	ZCLASS(Texture, Resource);
};

class Texture2D : public Texture {
	ZCLASS(Texture2D, Texture);

protected:
	static void _bind_methods();

public:
	ZN_OVERRIDABLE(get_image)

	// The texture's pixels; null when it has none (the base answers through "_get_image").
	virtual Ref<Image> get_image() const;
};
