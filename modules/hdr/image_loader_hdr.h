// ImageLoaderHDR: reads Radiance RGBE pictures (".hdr"), flat or run-length scanlines, into
// FORMAT_RGBE9995 images.
#pragma once

#include "core/io/image_loader.h"

class ImageLoaderHDR : public ImageFormatLoader {
	ZCLASS(ImageLoaderHDR, ImageFormatLoader);

public:
	Error load_image(Ref<Image> p_image, Ref<FileAccess> f, BitField<ImageFormatLoader::LoaderFlags> p_flags, float p_scale) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
};
