// The HDR reader against stb_image: files written by stbi_write_hdr (run-length scanlines for
// widths 8 and more, flat ones below) decode to the values stbi_loadf gives, wherever the
// exponents stay in 113..143.

#include "tests/core/io/resource_test_support.h"

#include "core/io/image.h"
#include "drivers/unix/file_access_unix.h"
#include "modules/hdr/image_loader_hdr.h"

#include "tests/temp_folder.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class ImageLoaderHDRStbTest : public ResourceTestBase {
protected:
	void SetUp() override {
		ResourceTestBase::SetUp();
		register_unix_file_access();
	}
};

TEST_F(ImageLoaderHDRStbTest, DecodesAsStbImage) {
	TempFolder dir;
	const int sizes[][2] = { { 5, 3 }, { 37, 9 }, { 300, 4 } };
	uint32_t state = 99;
	for (const auto &size : sizes) {
		const int w = size[0], h = size[1];
		std::vector<float> pixels(size_t(w) * h * 3);
		for (size_t i = 0; i < pixels.size(); i++) {
			state = state * 1664525u + 1013904223u;
			// Magnitudes from 2^-15 to 2^7 keep the shared exponent in 113..143; runs of equal
			// values make the writer use run packets.
			const int exponent = int(state >> 27) % 22 - 15;
			pixels[i] = (i / 3) % 7 < 3 ? 1.5f : std::ldexp(float((state >> 8) & 0xFFFF) / 65536.0f + 0.5f, exponent);
		}
		const std::string path = dir.join("s" + std::to_string(w) + ".hdr");
		ASSERT_TRUE(stbi_write_hdr(path.c_str(), w, h, 3, pixels.data()));
		int sw, sh, sn;
		float *expected = stbi_loadf(path.c_str(), &sw, &sh, &sn, 3);
		ASSERT_NE(expected, nullptr);

		Ref<Image> img;
		img.instantiate();
		Ref<ImageLoaderHDR> loader = memnew(ImageLoaderHDR);
		Ref<FileAccess> f = FileAccess::open(String(path.c_str()), FileAccess::READ);
		ASSERT_EQ(loader->load_image(img, f, ImageFormatLoader::FLAG_NONE, 1.0f), OK);
		ASSERT_EQ(img->get_size(), Vector2i(w, h));
		for (int y = 0; y < h; y++) {
			for (int x = 0; x < w; x++) {
				const Color c = img->get_pixel(x, y);
				const float *e = expected + (size_t(y) * w + x) * 3;
				ASSERT_EQ(c.r, e[0]) << w << ": " << x << "," << y;
				ASSERT_EQ(c.g, e[1]) << w << ": " << x << "," << y;
				ASSERT_EQ(c.b, e[2]) << w << ": " << x << "," << y;
			}
		}
		stbi_image_free(expected);
	}
}

} // namespace
