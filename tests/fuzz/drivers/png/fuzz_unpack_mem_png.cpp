// Fuzzes the packed lossless image form ("PNG " and a PNG file): unpacking gives null or a valid
// image, and a valid image packs and unpacks to the same pixels.
#include "drivers/png/image_loader_png.h"
#include "tests/fuzz/drivers/png/png_fuzz_setup.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	png_fuzz_setup();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > (1u << 20)) {
		return 0;
	}
	const Ref<Image> image = ImageLoaderPNG::unpack_mem_png(data, int(size));
	if (image.is_valid()) {
		const Vector<uint8_t> packed = ImageLoaderPNG::lossless_pack_png(image);
		FUZZ_ASSERT(packed.size() > 4);
		const Ref<Image> again = ImageLoaderPNG::unpack_mem_png(packed.ptr(), int(packed.size()));
		FUZZ_ASSERT(again.is_valid());
		FUZZ_ASSERT(again->get_format() == image->get_format());
		FUZZ_ASSERT(again->get_data() == image->get_data());
	}
	return 0;
}
