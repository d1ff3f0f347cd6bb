// ImageTexture: a 2D texture made from an image held in memory. Here is what the scene tree needs
// (a texture created from an image, e.g. the root's shading-rate texture); uploading to the
// rendering server comes with the texture work.
#pragma once

#include "scene/resources/texture.h"

class ImageTexture : public Texture2D {
	ZCLASS(ImageTexture, Texture2D);

public:
	// Records "tex" as the base file extension of image textures.
	static void _register_extra_class_data();

private:
	Ref<Image> image;

protected:
	static void _bind_methods();

public:
	// A new texture holding the image; null with an error for a null or empty image.
	static Ref<ImageTexture> create_from_image(const Ref<Image> &p_image);
	void set_image(const Ref<Image> &p_image);
	Ref<Image> get_image() const override { return image; }

	ImageTexture() {}
};
