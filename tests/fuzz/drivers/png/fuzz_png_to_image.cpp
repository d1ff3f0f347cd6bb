// Fuzzes PNG decoding: the input is decoded both ways (sRGB and forced linear). A success must give
// an 8-bit image whose data size matches its dimensions; a failure must leave the image as it was.
#include "drivers/png/png_driver_common.h"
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
	for (bool force_linear : { false, true }) {
		Ref<Image> image = Image::create_empty(1, 1, false, Image::FORMAT_L8);
		const Error err = PNGDriverCommon::png_to_image(data, size, force_linear, image);
		if (err == OK) {
			const Image::Format format = image->get_format();
			FUZZ_ASSERT(format == Image::FORMAT_L8 || format == Image::FORMAT_LA8 || format == Image::FORMAT_RGB8 || format == Image::FORMAT_RGBA8);
			const int channels = format == Image::FORMAT_L8 ? 1 : (format == Image::FORMAT_LA8 ? 2 : (format == Image::FORMAT_RGB8 ? 3 : 4));
			FUZZ_ASSERT(image->get_data().size() == int64_t(image->get_width()) * image->get_height() * channels);
			// What was read encodes again.
			Vector<uint8_t> again;
			FUZZ_ASSERT(PNGDriverCommon::image_to_png(image, again) == OK);
		} else {
			FUZZ_ASSERT(image->get_width() == 1 && image->get_format() == Image::FORMAT_L8);
		}
	}
	return 0;
}
