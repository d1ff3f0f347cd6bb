// The Radiance HDR reader: flat and run-length files against the values stb_image gives, the
// header rules, the fast and float roads of the pixel conversion, and refusals of bad files.

#include "tests/core/io/resource_test_support.h"

#include "core/io/image.h"
#include "core/io/image_loader.h"
#include "drivers/unix/file_access_unix.h"
#include "modules/hdr/image_loader_hdr.h"
#include "modules/hdr/register_types.h"

#include "tests/error_capture.h"
#include "tests/temp_folder.h"

#include <cstring>
#include <fstream>
#include <string>

namespace {

#include "tests/modules/hdr/hdr_expected.inc"

// Offers two ways to the reader: `loader` is called directly with bytes written to a temporary
// file, while the registry test goes through Image and the module's registration instead.
class ImageLoaderHDRTest : public ResourceTestBase {
protected:
	TempFolder dir;
	Ref<ImageLoaderHDR> loader;

	void SetUp() override {
		ResourceTestBase::SetUp();
		register_unix_file_access();
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<Image>();
		}
		loader.instantiate();
	}
	void TearDown() override {
		loader.unref();
		// TearDown also runs when an ASSERT ends a test before it has uninitialized the module, so
		// the registry is cleaned up here for the next test.
		ImageLoader::cleanup();
		ResourceTestBase::TearDown();
	}

	// Loads the given bytes as a file; the image starts as a 1x1 L8 marker.
	Error load_bytes(const std::string &p_bytes, Ref<Image> &r_image, int p_flags = 0) {
		const std::string path = dir.join("t.hdr");
		// The unnamed stream is destroyed at the end of this statement, which flushes and closes
		// the file before it is opened for reading below. Binary mode keeps the bytes unchanged.
		std::ofstream(path, std::ios::binary) << p_bytes;
		r_image = Image::create_empty(1, 1, false, Image::FORMAT_L8);
		Ref<FileAccess> f = FileAccess::open(String(path.c_str()), FileAccess::READ);
		return loader->load_image(r_image, f, BitField<ImageFormatLoader::LoaderFlags>(p_flags), 1.0f);
	}
};

// The resolution line puts the height first: header(4, 2) ends in "-Y 2 +X 4". The numbers are
// written unchecked, so tests can also ask for zero or negative sizes.
std::string header(int p_w, int p_h) {
	return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(p_h) + " +X " + std::to_string(p_w) + "\n";
}

// Reads one packed pixel; p_index counts pixels of 4 bytes. memcpy avoids an unaligned or wrongly
// typed read.
uint32_t word_at(const Ref<Image> &p_image, int p_index) {
	uint32_t w;
	memcpy(&w, p_image->get_data().ptr() + p_index * 4, 4);
	return w;
}

// Compares exactly, with the expected rows stored one after another from the top. An ASSERT in
// here leaves this helper, not the test that called it.
void expect_pixels(const Ref<Image> &p_image, const float (*p_expected)[3], int p_w, int p_h) {
	ASSERT_EQ(p_image->get_format(), Image::FORMAT_RGBE9995);
	ASSERT_EQ(p_image->get_size(), Vector2i(p_w, p_h));
	EXPECT_FALSE(p_image->has_mipmaps());
	for (int y = 0; y < p_h; y++) {
		for (int x = 0; x < p_w; x++) {
			const Color c = p_image->get_pixel(x, y);
			const float *e = p_expected[y * p_w + x];
			ASSERT_EQ(c.r, e[0]) << x << "," << y;
			ASSERT_EQ(c.g, e[1]) << x << "," << y;
			ASSERT_EQ(c.b, e[2]) << x << "," << y;
		}
	}
}

TEST_F(ImageLoaderHDRTest, FlatAndRunLengthFilesThroughTheRegistry) {
	// The module registers its loader at the SCENE level; the CORE call must leave the registry
	// empty.
	initialize_hdr_module(MODULE_INITIALIZATION_LEVEL_CORE);
	EXPECT_EQ(ImageLoader::get_loader_count(), 0);
	initialize_hdr_module(MODULE_INITIALIZATION_LEVEL_SCENE);
	ASSERT_EQ(ImageLoader::get_loader_count(), 1);
	for (const char *name : { "flat.hdr", "rle.hdr" }) {
		Ref<Image> img;
		img.instantiate();
		ASSERT_EQ(img->load(String(ZUNAR_TEST_DATA_DIR) + "/image/" + name), OK) << name;
		// Both files hold the same picture, one flat and one run-length coded, so one table serves
		// for both.
		expect_pixels(img, expected_20x3, 20, 3);
	}
	Ref<Image> small = Image::load_from_file(String(ZUNAR_TEST_DATA_DIR) + "/image/small.hdr");
	ASSERT_TRUE(small.is_valid());
	expect_pixels(small, expected_4x2, 4, 2);
	uninitialize_hdr_module(MODULE_INITIALIZATION_LEVEL_SCENE);
	EXPECT_EQ(ImageLoader::get_loader_count(), 0);
}

TEST_F(ImageLoaderHDRTest, HeaderRules) {
	const std::string pixel("\x80\x40\x20\x81", 4);
	struct Case {
		std::string text;
		Error expected;
		int warnings;
	};
	// A FORMAT line may be missing, but one naming another format is refused. EXPOSURE costs a
	// warning and the file still loads. A bad signature, or a header that ends too early, counts
	// as unrecognized; a resolution line with other axis directions counts as corrupt.
	const Case cases[] = {
		{ "#?RGBE\n\n-Y 1 +X 1\n" + pixel, OK, 0 },
		{ "#?RADIANCE\nEXPOSURE=2.0\n# comment\n\n-Y 1 +X 1\n" + pixel, OK, 1 },
		{ "#?RADIANCEX\n\n-Y 1 +X 1\n" + pixel, ERR_FILE_UNRECOGNIZED, 0 },
		{ "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n" + pixel, ERR_FILE_UNRECOGNIZED, 0 },
		{ "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", ERR_FILE_UNRECOGNIZED, 0 },
		{ "#?RADIANCE\n\n+Y 1 +X 1\n" + pixel, ERR_FILE_CORRUPT, 0 },
		{ "#?RADIANCE\n\n-Y 1 -X 1\n" + pixel, ERR_FILE_CORRUPT, 0 },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		Ref<Image> img;
		EXPECT_EQ(load_bytes(c.text, img), c.expected) << c.text;
		int warnings = 0;
		for (const CapturedError &e : capture.errors) {
			// The comparison adds 1 for a warning and 0 for another type.
			warnings += e.type == ERROR_TYPE_WARNING;
		}
		EXPECT_EQ(warnings, c.warnings);
		if (c.expected != OK) {
			EXPECT_EQ(img->get_format(), Image::FORMAT_L8) << "a refused file leaves the image as it was";
			EXPECT_EQ(img->get_size(), Vector2i(1, 1));
		}
	}
}

TEST_F(ImageLoaderHDRTest, PixelRoads) {
	Ref<Image> img;
	ASSERT_EQ(load_bytes(header(1, 1) + std::string("\x80\x40\x20\x81", 4), img), OK);
	// The bytes 128, 64, 32 with exponent 129 stand for 1, 0.5 and 0.25. Packing doubles the
	// mantissas to 9 bits and lowers the exponent by 113: 256, 128, 64 and 16. Check for red: 256
	// * 2^(16 - 24) = 1.
	EXPECT_EQ(word_at(img, 0), (16u << 27) | (64u << 18) | (128u << 9) | 256u);
	EXPECT_EQ(img->get_pixel(0, 0), Color(1, 0.5, 0.25, 1));

	ASSERT_EQ(load_bytes(header(1, 1) + std::string("\x80\x40\x20\x81", 4), img, ImageFormatLoader::FLAG_FORCE_LINEAR), OK);
	// 128 * 2 / 255 = 1.0039 goes through the sRGB decoding: about 1.0092.
	EXPECT_NEAR(img->get_pixel(0, 0).r, 1.0092f, 0.004f);
	// 64 * 2 / 255 = 0.502 decodes to about 0.216; without the decoding it would stay above 0.5.
	EXPECT_LT(img->get_pixel(0, 0).g, 0.5f);

	// The explicit length 8 is needed because the bytes contain zeros. The second pixel has
	// exponent 255, far beyond the target format, so red and blue stop at its largest value, 511 *
	// 128 = 65408, while the zero in green stays 0.
	ASSERT_EQ(load_bytes(header(2, 1) + std::string("\0\0\0\0\x05\0\x07\xff", 8), img), OK);
	EXPECT_EQ(word_at(img, 0), 0u);
	const Color saturated = img->get_pixel(1, 0);
	EXPECT_EQ(saturated.r, 65408.0f);
	EXPECT_EQ(saturated.g, 0.0f);
	EXPECT_EQ(saturated.b, 65408.0f);
}

// Builds the start of a run-length scanline: two bytes of 2, then the width with its high byte
// first. 16000 becomes 0x3E 0x80. The streams are appended as given, so they may be wrong or cut.
std::string rle_scanline(int p_width, const std::string &p_streams) {
	return std::string("\x02\x02", 2) + char(p_width >> 8) + char(p_width & 255) + p_streams;
}

TEST_F(ImageLoaderHDRTest, CorruptPixelDataIsRefused) {
	// A count byte above 128 means a run: 144 repeats the next byte 144 - 128 = 16 times. A
	// scanline needs four such streams, one for each component.
	const std::string run16 = std::string(1, char(128 + 16)) + "\x10";
	const std::string good_streams = run16 + run16 + run16 + run16;
	struct Case {
		const char *what;
		std::string text;
		Error expected;
	};
	// The first row is valid, and the broken scanlines are variations of it. Sizes are also held
	// against the bytes present: a flat 4x2 picture needs 32 and gets 20, and 4x16000000 would
	// need 256000000 but has 64.
	const Case cases[] = {
		{ "good", header(16, 1) + rle_scanline(16, good_streams), OK },
		{ "declared length 15", header(16, 1) + rle_scanline(15, good_streams), ERR_FILE_CORRUPT },
		{ "run past the scanline", header(16, 1) + rle_scanline(16, std::string(1, char(128 + 17)) + "\x10" + run16 + run16 + run16), ERR_FILE_CORRUPT },
		{ "literal past the scanline", header(16, 1) + rle_scanline(16, std::string(1, char(20)) + std::string(20, 'a') + run16 + run16 + run16), ERR_FILE_CORRUPT },
		{ "zero-length literal", header(16, 1) + rle_scanline(16, std::string(64, '\0')), ERR_FILE_CORRUPT },
		{ "cut inside a stream", header(16, 1) + rle_scanline(16, run16 + run16 + std::string(1, char(10)) + "abc"), ERR_FILE_CORRUPT },
		{ "cut flat scanline", header(16, 2) + std::string(64, '\x30') + std::string(10, '\x30'), ERR_FILE_CORRUPT },
		{ "cut small file", header(4, 2) + std::string(20, '\x30'), ERR_FILE_CORRUPT },
		{ "zero width", header(0, 1), ERR_FILE_CORRUPT },
		{ "negative height", header(4, -3) + std::string(16, 'a'), ERR_FILE_CORRUPT },
		{ "beyond the pixel limit", header(16777216, 16777216), ERR_FILE_CORRUPT },
		{ "larger than the file", header(16000, 16000) + rle_scanline(16000, ""), ERR_FILE_CORRUPT },
		{ "flat, larger than the file", header(4, 16000000) + std::string(64, 'a'), ERR_FILE_CORRUPT },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		Ref<Image> img;
		EXPECT_EQ(load_bytes(c.text, img), c.expected) << c.what;
		if (c.expected != OK) {
			// The marker image is untouched, so a refusal never leaves a half-filled picture
			// behind.
			EXPECT_EQ(img->get_format(), Image::FORMAT_L8) << c.what;
			EXPECT_FALSE(capture.errors.empty()) << c.what;
		} else {
			EXPECT_EQ(img->get_size(), Vector2i(16, 1));
		}
	}
	// A scanline whose third byte has its top bit set is flat, even among run-length ones.
	Ref<Image> img;
	// The first four bytes are one pixel and the 60 others make 15 more, 16 in all.
	std::string flat_line = std::string("\x02\x02\x80\x81", 4) + std::string(60, '\x81');
	ASSERT_EQ(load_bytes(header(16, 1) + flat_line, img), OK);
	// The would-be marker bytes are read as colour: 2, 2, 128 with exponent 129 pack to 4, 4, 256
	// and 16.
	EXPECT_EQ(word_at(img, 0), (16u << 27) | (256u << 18) | (4u << 9) | 4u);
}

} // namespace
