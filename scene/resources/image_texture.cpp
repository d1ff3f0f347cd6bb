// ImageTexture: creation from an image.

#include "scene/resources/image_texture.h"

#include "core/object/class_db.h"

Ref<ImageTexture> ImageTexture::create_from_image(const Ref<Image> &p_image) {
	CHECK_FAIL_V_MSG(p_image.is_null(), Ref<ImageTexture>(), "Invalid image: image is null.");
	CHECK_FAIL_V_MSG(p_image->is_empty(), Ref<ImageTexture>(), "Invalid image: image is empty.");
	Ref<ImageTexture> texture;
	texture.instantiate();
	texture->set_image(p_image);
	return texture;
}

void ImageTexture::set_image(const Ref<Image> &p_image) {
	image = p_image;
	emit_changed();
}

void ImageTexture::_bind_methods() {
	ClassDB::bind_static_method(get_class_static(), "create_from_image", &ImageTexture::create_from_image);
	ClassDB::bind_method("set_image", &ImageTexture::set_image);
}

void ImageTexture::_register_extra_class_data() {
	ClassDB::add_resource_base_extension(StringName("tex"), get_class_static());
}
