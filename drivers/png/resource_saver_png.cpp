// Saving image textures and images as PNG files. Textures are reached by class name and their
// script-facing methods, so any class registered as "ImageTexture" (or derived from it) serves.

#include "drivers/png/resource_saver_png.h"

#include "core/errors/error_macros.h"
#include "core/io/file_access.h"
#include "core/io/image.h"
#include "core/object/class_db.h"
#include "drivers/png/png_driver_common.h"

namespace {

// A method of the texture without arguments, by name; null when the call fails.
Variant call_texture(const Ref<Resource> &p_texture, const char *p_method) {
	Callable::CallError call_error;
	const Variant result = p_texture->callp(StringName(p_method), nullptr, 0, call_error);
	// The null result needs no separate handling in save(): as a width it reads as 0 and is
	// refused as an empty texture, and as an image it is a null reference that image_to_png
	// rejects.
	return call_error.error == Callable::CallError::CALL_OK ? result : Variant();
}

} // namespace

Error ResourceSaverPNG::save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags) {
	(void)p_flags;
	// A null resource and one of another class both become a null reference here, so the single
	// check below reports either.
	const Ref<Resource> texture = recognize(p_resource) ? p_resource : Ref<Resource>();
	CHECK_FAIL_V_MSG(texture.is_null(), ERR_INVALID_PARAMETER, "Can't save invalid texture as PNG.");
	CHECK_FAIL_V_MSG(!int(call_texture(texture, "get_width")), ERR_INVALID_PARAMETER, "Can't save empty texture as PNG.");
	const Ref<Image> image = call_texture(texture, "get_image");
	return save_image(p_path, image);
}

Error ResourceSaverPNG::save_image(const String &p_path, const Ref<Image> &p_img) {
	Vector<uint8_t> buffer;
	// Encoding comes before the file is opened, so an image that cannot be converted leaves
	// whatever is at p_path untouched.
	Error err = PNGDriverCommon::image_to_png(p_img, buffer);
	CHECK_FAIL_V_MSG(err, err, "Can't convert image to PNG.");
	Ref<FileAccess> file = FileAccess::open(p_path, FileAccess::WRITE, &err);
	CHECK_FAIL_V_MSG(err, err, vformat("Can't save PNG at path: '%s'.", p_path));
	file->store_buffer(buffer.ptr(), uint64_t(buffer.size()));
	// An end-of-file state does not count as a failed write. Other errors come back as
	// ERR_CANT_CREATE, whatever their cause.
	if (file->get_error() != OK && file->get_error() != ERR_FILE_EOF) {
		return ERR_CANT_CREATE;
	}
	return OK;
}

Vector<uint8_t> ResourceSaverPNG::save_image_to_buffer(const Ref<Image> &p_img) {
	Vector<uint8_t> buffer;
	const Error err = PNGDriverCommon::image_to_png(p_img, buffer);
	CHECK_FAIL_V_MSG(err, Vector<uint8_t>(), "Can't convert image to PNG.");
	return buffer;
}

// Null gives false, so callers may pass an empty reference. save() and get_recognized_extensions()
// both decide through this test.
bool ResourceSaverPNG::recognize(const Ref<Resource> &p_resource) const {
	return p_resource.is_valid() && p_resource->is_class("ImageTexture");
}

void ResourceSaverPNG::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const {
	if (recognize(p_resource)) {
		p_extensions->push_back("png");
	}
}

ResourceSaverPNG::ResourceSaverPNG() {
	// Both targets are static, so Image can call them without a saver object.
	Image::_png_save_func = &save_image;
	Image::_png_buffer_save_func = &save_image_to_buffer;
}
