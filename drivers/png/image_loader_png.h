// The ".png" image loader. Its constructor installs Image's PNG decoding hook; its statics also
// read and write the lossless packed form: "PNG " followed by one complete PNG file.
#pragma once

#include "core/io/image_loader.h"

class ImageLoaderPNG : public ImageFormatLoader {
public:
	Error load_image(Ref<Image> p_image, Ref<FileAccess> p_fileaccess, BitField<ImageFormatLoader::LoaderFlags> p_flags, float p_scale) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;

	// PNG bytes to a new image; null (reported) on failure.
	static Ref<Image> load_mem_png(const uint8_t *p_png, int p_size);
	// The packed form to a new image; null (reported) when it is short, foreign or corrupt.
	static Ref<Image> unpack_mem_png(const uint8_t *p_png, int p_size);
	// The packed form of an image; empty (reported) on failure.
	static Vector<uint8_t> lossless_pack_png(const Ref<Image> &p_image);

	ImageLoaderPNG();
};
