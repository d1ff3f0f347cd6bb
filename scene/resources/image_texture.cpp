// ImageTexture: creation and replacement of the rendering-server texture behind one RID, in-place
// updates, the size override, the queries and the drawing commands.
#include "scene/resources/image_texture.h"

#include "core/object/class_db.h"
#include "servers/rendering/rendering_server.h"

// Keeps a picture in a rendering-server texture behind one RID, or holds the image itself while
// there is no server. Setting an image records its size, format and mipmaps, which an in-place
// update must then match. Both routes drop the opacity mask, which the pixel test rebuilds on
// demand from the current image. Drawing queues rectangle commands that name the RID, and the
// destructor frees it.
Ref<ImageTexture> ImageTexture::create_from_image(const Ref<Image> &p_image) {
	CHECK_FAIL_V_MSG(p_image.is_null(), Ref<ImageTexture>(), "Invalid image: null");
	CHECK_FAIL_V_MSG(p_image->is_empty(), Ref<ImageTexture>(), "Invalid image: image is empty");
	Ref<ImageTexture> texture;
	texture.instantiate();
	texture->set_image(p_image);
	return texture;
}

void ImageTexture::set_image(const Ref<Image> &p_image) {
	if (p_image.is_null() || p_image->is_empty()) {
		// Loading a saved texture without image data lands here: a fresh texture stays silent.
		if (image_held) {
			FAIL_MSG("Invalid image");
		}
		return;
	}
	// This also ends any size override, because the override is stored in the same w and h.
	w = p_image->get_width();
	h = p_image->get_height();
	format = p_image->get_format();
	mipmaps = p_image->has_mipmaps();

	RenderingServer *rs = RenderingServer::get_singleton();
	if (rs) {
		// A placeholder made earlier by get_rid takes the replace branch too, so whoever fetched
		// the RID before the first image sees the picture arrive.
		if (texture.is_null()) {
			texture = rs->texture_2d_create(p_image);
		} else {
			// The RID others hold keeps working and shows the new image.
			rs->texture_replace(texture, rs->texture_2d_create(p_image));
		}
	} else {
		image_without_server = p_image;
	}
	notify_property_list_changed();
	emit_changed();
	_drop_alpha_cache();
	image_held = true;
}

void ImageTexture::update(const Ref<Image> &p_image) {
	CHECK_FAIL_MSG(p_image.is_null(), "Invalid image");
	RenderingServer *rs = RenderingServer::get_singleton();
	// Without a server there is no RID to test, so a held image is enough; with one, the RID must
	// exist.
	CHECK_FAIL_MSG(texture.is_null() && !(rs == nullptr && image_held), "Texture is not initialized.");
	CHECK_FAIL_MSG(p_image->get_width() != w || p_image->get_height() != h, "The new image dimensions must match the texture size.");
	CHECK_FAIL_MSG(p_image->get_format() != format, "The new image format must match the texture's image format.");
	CHECK_FAIL_MSG(mipmaps != p_image->has_mipmaps(), "The new image mipmaps configuration must match the texture's image mipmaps configuration");
	if (rs) {
		rs->texture_2d_update(texture, p_image, 0);
	} else {
		image_without_server = p_image;
	}
	notify_property_list_changed();
	emit_changed();
	_drop_alpha_cache();
	image_held = true;
}

// A zero component keeps the current value: (0, 128) on a 64x64 texture gives 64x128. Only the
// reported and drawn size changes; the pixels stay as they are.
void ImageTexture::set_size_override(const Size2i &p_size) {
	if (p_size.x != 0) {
		w = p_size.x;
	}
	if (p_size.y != 0) {
		h = p_size.y;
	}
	if (RenderingServer *rs = RenderingServer::get_singleton()) {
		rs->texture_set_size_override(texture, w, h);
	}
}

// The built flag is what makes the next is_pixel_opaque call rebuild the mask, so it must be
// cleared whenever the pixels change.
void ImageTexture::_drop_alpha_cache() {
	alpha_cache.clear();
	alpha_cache_size = Size2i();
	alpha_cache_built = false;
}

bool ImageTexture::is_pixel_opaque(int p_x, int p_y) const {
	if (!alpha_cache_built) {
		Ref<Image> image = get_image();
		if (image.is_null() || image->is_empty()) {
			return true; // No mask without an image; the next test tries again.
		}
		// Decompression works in place, and without a server get_image returns the held image
		// itself, so a copy is unpacked instead.
		if (image->is_compressed()) {
			image = Ref<Image>(Object::down_cast<Image>(image->duplicate().ptr()));
			image->decompress();
		}
		alpha_cache_size = Size2i(image->get_width(), image->get_height());
		alpha_cache.resize(uint32_t(alpha_cache_size.x) * uint32_t(alpha_cache_size.y));
		for (int y = 0; y < alpha_cache_size.y; y++) {
			for (int x = 0; x < alpha_cache_size.x; x++) {
				// With 8-bit alpha, 26 (about 0.102) counts as opaque and 25 (about 0.098) does
				// not.
				alpha_cache[uint32_t(y) * uint32_t(alpha_cache_size.x) + uint32_t(x)] = image->get_pixel(x, y).a > 0.1f ? 1 : 0;
			}
		}
		alpha_cache_built = true;
	}
	// Guards the divisions below and keeps the clamp ranges from being empty.
	if (alpha_cache_size.x == 0 || alpha_cache_size.y == 0 || w == 0 || h == 0) {
		return true;
	}
	// Texture coordinates in the reported size, scaled to the image's own pixels.
	const int x = CLAMP(int(int64_t(p_x) * alpha_cache_size.x / w), 0, alpha_cache_size.x - 1);
	// With a mask 64 high and h overridden to 128, p_y 100 reads row 50, while p_y 200 gives 100
	// and is clamped to row 63. The 64-bit product cannot overflow.
	const int y = CLAMP(int(int64_t(p_y) * alpha_cache_size.y / h), 0, alpha_cache_size.y - 1);
	return alpha_cache[uint32_t(y) * uint32_t(alpha_cache_size.x) + uint32_t(x)] != 0;
}

// Judged from the recorded format alone, so an RGBA8 image with no transparent pixel still counts.
bool ImageTexture::has_alpha() const {
	return format == Image::FORMAT_LA8 || format == Image::FORMAT_RGBA8;
}

// Creates a placeholder on first request so that callers can keep the RID before an image is set;
// without a server the result is a null RID.
RID ImageTexture::get_rid() const {
	if (texture.is_null()) {
		if (RenderingServer *rs = RenderingServer::get_singleton()) {
			texture = rs->texture_2d_placeholder_create();
		}
	}
	return texture;
}

Ref<Image> ImageTexture::get_image() const {
	// Keeps a placeholder's content from being returned as if it were the picture.
	if (!image_held) {
		return Ref<Image>();
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	return rs ? rs->texture_2d_get(texture) : image_without_server;
}

void ImageTexture::draw(RID p_canvas_item, const Point2 &p_pos, const Color &p_modulate, bool p_transpose) const {
	RenderingServer *rs = RenderingServer::get_singleton();
	// The bitwise or is zero only when both sides are zero.
	if ((w | h) == 0 || !rs) {
		return;
	}
	rs->canvas_item_add_texture_rect(p_canvas_item, Rect2(p_pos, Size2(w, h)), texture, false, p_modulate, p_transpose);
}

void ImageTexture::draw_rect(RID p_canvas_item, const Rect2 &p_rect, bool p_tile, const Color &p_modulate, bool p_transpose) const {
	RenderingServer *rs = RenderingServer::get_singleton();
	if ((w | h) == 0 || !rs) {
		return;
	}
	rs->canvas_item_add_texture_rect(p_canvas_item, p_rect, texture, p_tile, p_modulate, p_transpose);
}

void ImageTexture::draw_rect_region(RID p_canvas_item, const Rect2 &p_rect, const Rect2 &p_src_rect, const Color &p_modulate, bool p_transpose, bool p_clip_uv) const {
	RenderingServer *rs = RenderingServer::get_singleton();
	if ((w | h) == 0 || !rs) {
		return;
	}
	rs->canvas_item_add_texture_rect_region(p_canvas_item, p_rect, texture, p_src_rect, p_modulate, p_transpose, p_clip_uv);
}

// A placeholder is freed here as well. The server has to outlive every texture that owns a RID;
// otherwise the check reports an error and nothing is freed.
ImageTexture::~ImageTexture() {
	if (texture.is_valid()) {
		CHECK_NULL(RenderingServer::get_singleton());
		RenderingServer::get_singleton()->free_rid(texture);
	}
}

void ImageTexture::_bind_methods() {
	ClassDB::bind_static_method(get_class_static(), "create_from_image", &ImageTexture::create_from_image);
	ClassDB::bind_method("set_image", &ImageTexture::set_image);
	ClassDB::bind_method("update", &ImageTexture::update);
	ClassDB::bind_method("set_size_override", &ImageTexture::set_size_override);
	ClassDB::bind_method("_set_image", &ImageTexture::set_image);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::OBJECT, "image", PROPERTY_HINT_RESOURCE_TYPE, "Image", 0x80000a), "_set_image", "get_image");
}

void ImageTexture::_register_extra_class_data() {
	ClassDB::add_resource_base_extension(StringName("tex"), get_class_static());
}
