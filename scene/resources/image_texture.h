// ImageTexture: the 2D texture made at run time from an image in memory. It owns one
// rendering-server texture, whose RID never changes (new contents are swapped in behind it), and
// keeps only the format, the mipmap flag and the size on this side; the pixels live on the server.
#pragma once

#include "core/templates/local_vector.h"
#include "scene/resources/texture.h"

class ImageTexture : public Texture2D {
	ZCLASS(ImageTexture, Texture2D);

public:
	// Records "tex" as the base file extension of image textures.
	static void _register_extra_class_data();

private:
	mutable RID texture;
	Image::Format format = Image::FORMAT_L8;
	bool mipmaps = false;
	int w = 0;
	int h = 0;
	bool image_held = false;
	// The opacity mask: one byte per pixel of the image (alpha above 0.1), built on the first
	// opacity test and dropped whenever the pixels change.
	mutable LocalVector<uint8_t> alpha_cache;
	mutable Size2i alpha_cache_size;
	mutable bool alpha_cache_built = false;
	void _drop_alpha_cache();
	// Only while no rendering server exists (tools and headless tests): the image itself.
	Ref<Image> image_without_server;

protected:
	static void _bind_methods();

public:
	// A new texture holding the image; null with an error for a null or empty image.
	static Ref<ImageTexture> create_from_image(const Ref<Image> &p_image);
	// Replaces the contents (any size or format) behind the same RID. A null or empty image is
	// refused (silently while the texture holds nothing yet).
	void set_image(const Ref<Image> &p_image);
	// Overwrites the pixels in place: the image must match the size, format and mipmap flag.
	void update(const Ref<Image> &p_image);
	// Changes the reported and drawn size (a zero component keeps the current value).
	void set_size_override(const Size2i &p_size);

	Image::Format get_format() const override { return format; }
	int get_width() const override { return w; }
	int get_height() const override { return h; }
	// From the opacity mask, the coordinates scaled from the reported size to the image's; true
	// without an image.
	bool is_pixel_opaque(int p_x, int p_y) const override;
	// True for LA8 and RGBA8 contents.
	bool has_alpha() const override;
	// The rendering-server texture; a placeholder is made for a texture that holds nothing yet.
	RID get_rid() const override;
	// The image as the rendering server holds it; null before an image was set.
	Ref<Image> get_image() const override;
	// Each draws nothing while the texture is 0 x 0.
	void draw(RID p_canvas_item, const Point2 &p_pos, const Color &p_modulate = Color(1, 1, 1), bool p_transpose = false) const override;
	void draw_rect(RID p_canvas_item, const Rect2 &p_rect, bool p_tile = false, const Color &p_modulate = Color(1, 1, 1), bool p_transpose = false) const override;
	void draw_rect_region(RID p_canvas_item, const Rect2 &p_rect, const Rect2 &p_src_rect, const Color &p_modulate = Color(1, 1, 1), bool p_transpose = false,
			bool p_clip_uv = true) const override;

	ImageTexture() {}
	~ImageTexture() override;
};
