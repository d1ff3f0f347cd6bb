// The ".png" saver of image textures. Its constructor installs Image's hooks for saving an image
// as a PNG file or into a byte array.
#pragma once

#include "core/io/resource_saver.h"

class Image;

class ResourceSaverPNG : public ResourceFormatSaver {
public:
	Error save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags = 0) override;
	bool recognize(const Ref<Resource> &p_resource) const override;
	void get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const override;

	static Error save_image(const String &p_path, const Ref<Image> &p_img);
	// Empty (reported) when the image cannot be encoded.
	static Vector<uint8_t> save_image_to_buffer(const Ref<Image> &p_img);

	ResourceSaverPNG();
};
