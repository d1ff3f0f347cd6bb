// The PNG driver: every colour type and bit depth of tools/gen_png_fixtures.py decoded against
// Pillow's reading, encoding checked by pngcheck and read back by Pillow, the packed lossless form,
// the refusals, and the texture saver's recognition.

#include "tests/core/io/resource_test_support.h"

#include "core/io/image.h"
#include "core/io/image_loader.h"
#include "drivers/png/image_loader_png.h"
#include "drivers/png/png_driver_common.h"
#include "drivers/png/resource_saver_png.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/error_capture.h"
#include "tests/temp_folder.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the PNG code in both directions: fixture files and encoded buffers are decoded into images,
// generated images are encoded, and the pixels are then compared as plain byte vectors. The
// helpers read fixtures, turn hex text into bytes and run shell commands, so some tests need
// pngcheck and a python3 with Pillow on the machine. Tests that provoke a refusal hold an
// ErrorCapture and compare the reported message or count the reports. The fixture's setup
// registers Image and the filesystem access class before the first test; later tests in the same
// process rely on that one registration.
class PNGDriverTest : public ResourceTestBase {
protected:
	void SetUp() override {
		ResourceTestBase::SetUp();
		static bool registered = false;
		// The flag is a function-local static, so it outlives the fixture object that gtest builds
		// for each test.
		if (!registered) {
			registered = true;
			ClassDB::register_class<Image>();
			FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		}
	}
};

const std::string png_data_dir = std::string(ZUNAR_TEST_DATA_DIR) + "/png/";

// The stream buffer iterators take bytes as they are, without skipping whitespace. A file that
// cannot be opened gives an empty vector, so the failure shows up only where the caller checks the
// bytes.
std::vector<uint8_t> png_read_file(const std::string &p_path) {
	std::ifstream in(p_path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads two digits per byte and drops an unpaired last character. That lets shell output be passed
// in with its newline: "0aff\n" has five characters, the loop stops at i = 4, and the result is
// 10, 255. A pair that does not start with a hex digit makes std::stoi throw.
std::vector<uint8_t> png_from_hex(const std::string &p_hex) {
	std::vector<uint8_t> out;
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		out.push_back(uint8_t(std::stoi(p_hex.substr(i, 2), nullptr, 16)));
	}
	return out;
}

std::vector<uint8_t> png_pixels(const Ref<Image> &p_image) {
	const Vector<uint8_t> data = p_image->get_data();
	return std::vector<uint8_t>(data.ptr(), data.ptr() + data.size());
}

// Any name other than the three tested maps to RGBA8, so a further format in cases.txt needs its
// own branch here.
Image::Format png_format_named(const std::string &p_name) {
	if (p_name == "L8") {
		return Image::FORMAT_L8;
	}
	if (p_name == "LA8") {
		return Image::FORMAT_LA8;
	}
	if (p_name == "RGB8") {
		return Image::FORMAT_RGB8;
	}
	return Image::FORMAT_RGBA8;
}

// Returns what the command wrote to standard output. The exit status is dropped, and a pipe that
// fails to open gives an empty string, so callers have to judge success by the text itself.
std::string png_shell(const std::string &p_command) {
	std::string text;
	FILE *pipe = popen(p_command.c_str(), "r");
	char buffer[256];
	size_t n;
	while (pipe && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
		text.append(buffer, n);
	}
	if (pipe) {
		pclose(pipe);
	}
	return text;
}

// Fills every byte of the image, mipmaps included, from its index: 7, 36, 65 and so on, wrapping
// at 256 (index 9 gives 268, stored as 12). Because 29 is odd, a value comes back only after 256
// bytes, so swapped channels or shifted rows change the comparison.
Ref<Image> png_gradient(Image::Format p_format, int p_w, int p_h, bool p_mipmaps = false) {
	Ref<Image> image = Image::create_empty(p_w, p_h, p_mipmaps, p_format);
	Vector<uint8_t> data = image->get_data();
	for (int64_t i = 0; i < data.size(); i++) {
		data.set(i, uint8_t((i * 29 + 7) & 0xFF));
	}
	image->set_data(p_w, p_h, p_mipmaps, p_format, data);
	return image;
}

} // namespace

TEST_F(PNGDriverTest, DecodesEveryColourTypeAndDepthAsPillowReadsThem) {
	std::ifstream cases(png_data_dir + "cases.txt");
	ASSERT_TRUE(cases.good());
	int count = 0;
	for (std::string line; std::getline(cases, line);) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::istringstream fields(line);
		std::string name, format, hex;
		int w, h;
		// A case line holds name, format, width, height and the expected pixels. The pixels must
		// be one unbroken run of hex, since >> stops at whitespace.
		fields >> name >> format >> w >> h >> hex;
		SCOPED_TRACE(name);
		const std::vector<uint8_t> file = png_read_file(png_data_dir + name + ".png");
		Ref<Image> image;
		image.instantiate();
		ASSERT_EQ(PNGDriverCommon::png_to_image(file.data(), file.size(), false, image), OK);
		EXPECT_EQ(image->get_format(), png_format_named(format));
		EXPECT_EQ(image->get_width(), w);
		EXPECT_EQ(image->get_height(), h);
		EXPECT_FALSE(image->has_mipmaps());
		const std::vector<uint8_t> expected = png_from_hex(hex);
		const std::vector<uint8_t> got = png_pixels(image);
		// The loop below indexes both vectors with one counter, so a size mismatch has to end the
		// test here.
		ASSERT_EQ(got.size(), expected.size());
		// 16-bit samples are reduced by libpng's own arithmetic: at most one step apart.
		const int tolerance = name.find("16") != std::string::npos ? 1 : 0;
		for (size_t i = 0; i < got.size(); i++) {
			ASSERT_LE(std::abs(int(got[i]) - int(expected[i])), tolerance) << "byte " << i;
		}
		count++;
	}
	// Without this count, a list holding nothing but comments and blank lines would pass.
	EXPECT_GE(count, 20);
}

// Decodes one file twice with only the force-linear argument changed, then compares plain and
// interlaced files under both settings.
TEST_F(PNGDriverTest, SixteenBitIsSRGBUnlessForcedLinear) {
	const std::vector<uint8_t> file = png_read_file(png_data_dir + "grey16.png");
	Ref<Image> srgb, linear;
	srgb.instantiate();
	linear.instantiate();
	ASSERT_EQ(PNGDriverCommon::png_to_image(file.data(), file.size(), false, srgb), OK);
	ASSERT_EQ(PNGDriverCommon::png_to_image(file.data(), file.size(), true, linear), OK);
	// Taken as linear, the values are encoded to sRGB on the way to 8 bits: mid-greys rise.
	EXPECT_NE(png_pixels(srgb), png_pixels(linear));

	// Interlacing changes nothing of the pixels, either way (libpng's own reduction of interlaced
	// 16-bit images is wrong, so the driver reduces those itself).
	for (const char *name : { "rgb16", "grey16" }) {
		const std::vector<uint8_t> plain_file = png_read_file(png_data_dir + name + ".png");
		const std::vector<uint8_t> interlaced_file = png_read_file(png_data_dir + name + "_interlaced.png");
		for (bool force_linear : { false, true }) {
			Ref<Image> plain, interlaced;
			plain.instantiate();
			interlaced.instantiate();
			ASSERT_EQ(PNGDriverCommon::png_to_image(plain_file.data(), plain_file.size(), force_linear, plain), OK);
			ASSERT_EQ(PNGDriverCommon::png_to_image(interlaced_file.data(), interlaced_file.size(), force_linear, interlaced), OK);
			const std::vector<uint8_t> a = png_pixels(plain), b = png_pixels(interlaced);
			ASSERT_EQ(a.size(), b.size());
			const int tolerance = 1; // libpng's own rounding
			for (size_t i = 0; i < a.size(); i++) {
				ASSERT_LE(std::abs(int(a[i]) - int(b[i])), tolerance) << name << " linear " << force_linear << " byte " << i;
			}
		}
	}
}

TEST_F(PNGDriverTest, EncodesPngcheckCleanFilesThatPillowReadsBack) {
	TempFolder folder;
	const Image::Format formats[] = { Image::FORMAT_L8, Image::FORMAT_LA8, Image::FORMAT_RGB8, Image::FORMAT_RGBA8 };
	const char *const modes[] = { "L", "LA", "RGB", "RGBA" };
	// The two arrays run in parallel: entry i of modes is the name Pillow prints for entry i of
	// formats.
	for (int i = 0; i < 4; i++) {
		const Ref<Image> image = png_gradient(formats[i], 13, 9);
		Vector<uint8_t> buffer;
		ASSERT_EQ(PNGDriverCommon::image_to_png(image, buffer), OK);
		const std::string path = folder.join(std::string(modes[i]) + ".png");
		// The unnamed stream is destroyed at the end of this statement, which flushes and closes
		// the file before pngcheck and Pillow open it.
		std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(buffer.ptr()), buffer.size());
		// The result is 0 only if the shell could run pngcheck and it accepted the file, so a
		// machine without the tool fails here too.
		EXPECT_EQ(std::system(("pngcheck -q '" + path + "' >/dev/null").c_str()), 0) << modes[i];
		// Pillow's mode and pixels of the written file.
		const std::string pillow = png_shell("/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" + path + "'); print(im.mode, im.tobytes().hex())\"");
		std::ostringstream hex;
		for (uint8_t b : png_pixels(image)) {
			char two[3];
			snprintf(two, sizeof(two), "%02x", b);
			hex << two;
		}
		// Mirrors Python's print: the mode, one space, the hex run and a newline.
		EXPECT_EQ(pillow, std::string(modes[i]) + " " + hex.str() + "\n");
	}
}

TEST_F(PNGDriverTest, EncodingConvertsOtherFormatsAndKeepsTheCallersImage) {
	// R8 becomes RGB, not grey; other formats RGB or RGBA as Image's alpha detection says.
	struct Case {
		Image::Format format;
		float alpha;
	};
	const Case cases[] = {
		{ Image::FORMAT_R8, 1.0f },
		{ Image::FORMAT_RGBAF, 1.0f },
		{ Image::FORMAT_RGBAF, 0.5f },
		{ Image::FORMAT_RGBA4444, 0.0f },
	};
	for (const Case &c : cases) {
		Ref<Image> image = Image::create_empty(4, 3, false, c.format);
		image->fill(Color(0.2f, 0.4f, 0.6f, c.alpha));
		// Kept to show that any conversion happens on a copy: the caller's format and bytes must
		// be the same after encoding.
		const Vector<uint8_t> before = image->get_data();
		Vector<uint8_t> buffer;
		ASSERT_EQ(PNGDriverCommon::image_to_png(image, buffer), OK);
		EXPECT_EQ(image->get_format(), c.format);
		EXPECT_EQ(image->get_data(), before);
		Ref<Image> decoded;
		decoded.instantiate();
		ASSERT_EQ(PNGDriverCommon::png_to_image(buffer.ptr(), size_t(buffer.size()), false, decoded), OK);
		// The expected format comes from the source image's own alpha detection, so the test
		// follows Image's rule and not the alpha value in the table.
		const bool alpha = image->detect_alpha() != Image::ALPHA_NONE;
		EXPECT_EQ(decoded->get_format(), alpha ? Image::FORMAT_RGBA8 : Image::FORMAT_RGB8) << c.format;
		// Pins R8 to RGB8 whatever alpha detection reports for it.
		if (c.format == Image::FORMAT_R8) {
			EXPECT_EQ(decoded->get_format(), Image::FORMAT_RGB8);
		}
	}
}

TEST_F(PNGDriverTest, AppendsAfterExistingBytesAndWritesOnlyTheTopLevel) {
	const Ref<Image> image = png_gradient(Image::FORMAT_RGBA8, 8, 8, true);
	Vector<uint8_t> buffer;
	buffer.push_back(0xAB);
	buffer.push_back(0xCD);
	ASSERT_EQ(PNGDriverCommon::image_to_png(image, buffer), OK);
	EXPECT_EQ(buffer[0], 0xAB);
	EXPECT_EQ(buffer[1], 0xCD);
	Ref<Image> decoded;
	decoded.instantiate();
	// Decoding starts behind the two bytes that were already in the buffer, where the PNG stream
	// must begin.
	ASSERT_EQ(PNGDriverCommon::png_to_image(buffer.ptr() + 2, size_t(buffer.size() - 2), false, decoded), OK);
	EXPECT_EQ(decoded->get_width(), 8);
	EXPECT_FALSE(decoded->has_mipmaps());
	const Vector<uint8_t> top = image->get_data();
	// The source data starts with the largest level, 8 * 8 pixels of 4 bytes, or 256 bytes. The
	// smaller mipmaps behind it are left out of the comparison.
	EXPECT_EQ(png_pixels(decoded), std::vector<uint8_t>(top.ptr(), top.ptr() + 8 * 8 * 4));
}

TEST_F(PNGDriverTest, PackedLosslessForm) {
	const Ref<Image> image = png_gradient(Image::FORMAT_RGB8, 5, 4);
	const Vector<uint8_t> packed = ImageLoaderPNG::lossless_pack_png(image);
	ASSERT_GT(packed.size(), 12);
	// These four bytes are the ASCII text "PNG ", the tag that unpack_mem_png tests for below.
	EXPECT_EQ(packed[0], 0x50);
	EXPECT_EQ(packed[1], 0x4E);
	EXPECT_EQ(packed[2], 0x47);
	EXPECT_EQ(packed[3], 0x20);
	EXPECT_EQ(packed[4], 0x89); // the PNG signature follows at once
	const Ref<Image> unpacked = ImageLoaderPNG::unpack_mem_png(packed.ptr(), int(packed.size()));
	ASSERT_TRUE(unpacked.is_valid());
	EXPECT_EQ(png_pixels(unpacked), png_pixels(image));

	ErrorCapture capture;
	// Three bytes cannot hold the tag, so the size check has to refuse before any byte of it is
	// compared.
	EXPECT_TRUE(ImageLoaderPNG::unpack_mem_png(packed.ptr(), 3).is_null());
	EXPECT_EQ(capture.last_error(), "Condition \"p_size < 4\" is true. Returning: Ref<Image>()");
	Vector<uint8_t> foreign = packed;
	// Changes only the last tag byte and leaves the PNG stream intact, so the refusal must come
	// from the tag check.
	foreign.set(3, 'X');
	EXPECT_TRUE(ImageLoaderPNG::unpack_mem_png(foreign.ptr(), int(foreign.size())).is_null());
	EXPECT_EQ(capture.last_error(), "Condition \"p_png[0] != 'P' || p_png[1] != 'N' || p_png[2] != 'G' || p_png[3] != ' '\" is true. Returning: Ref<Image>()");
}

TEST_F(PNGDriverTest, LoaderInstallsThePackedFormHooksOfImage) {
	Ref<ImageLoaderPNG> loader;
	loader.instantiate();
	// The hooks are static function pointers of Image. ASSERT stops the test here, before a null
	// one would be called below.
	ASSERT_NE(Image::png_packer, nullptr);
	ASSERT_NE(Image::png_unpacker, nullptr);
	ASSERT_NE(Image::png_mem_unpacker, nullptr);

	// Packing through the hook gives the "PNG " form; both unpackers read it back.
	const Ref<Image> image = png_gradient(Image::FORMAT_RGBA8, 6, 3);
	const Vector<uint8_t> packed = Image::png_packer(image);
	ASSERT_GT(packed.size(), 8);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(packed.ptr()), 4), "PNG ");
	const Ref<Image> from_array = Image::png_unpacker(packed);
	ASSERT_TRUE(from_array.is_valid());
	EXPECT_EQ(png_pixels(from_array), png_pixels(image));
	const Ref<Image> from_bytes = Image::png_mem_unpacker(packed.ptr(), int(packed.size()));
	ASSERT_TRUE(from_bytes.is_valid());
	EXPECT_EQ(png_pixels(from_bytes), png_pixels(image));

	// A plain PNG stream is not the packed form; an empty array neither.
	ErrorCapture capture;
	// Dropping the four tag bytes leaves a complete PNG stream, which the unpacker must still
	// refuse.
	const Vector<uint8_t> plain = packed.slice(4);
	EXPECT_TRUE(Image::png_unpacker(plain).is_null());
	EXPECT_TRUE(Image::png_unpacker(Vector<uint8_t>()).is_null());
	// Both calls have to report an error, not just return null.
	EXPECT_GE(capture.errors.size(), 2u);
}

TEST_F(PNGDriverTest, RefusesCorruptAndOversizedDataWithoutTouchingTheImage) {
	const Ref<Image> original = png_gradient(Image::FORMAT_L8, 2, 2);
	// A separate copy, so that original stays a reference for what target must still contain after
	// each refused decode.
	Ref<Image> target = original->duplicate();
	ErrorCapture capture;
	const uint8_t junk[] = { 1, 2, 3, 4, 5 };
	EXPECT_EQ(PNGDriverCommon::png_to_image(junk, sizeof(junk), false, target), ERR_FILE_CORRUPT);
	EXPECT_EQ(capture.last_error(), "Condition \"!success\" is true. Returning: ERR_FILE_CORRUPT");

	// A file cut after its header: the pixel read fails, the target keeps its data.
	const std::vector<uint8_t> file = png_read_file(png_data_dir + "rgba8.png");
	EXPECT_EQ(PNGDriverCommon::png_to_image(file.data(), file.size() / 2, false, target), ERR_FILE_CORRUPT);
	EXPECT_EQ(png_pixels(target), png_pixels(original));

	// A header that claims a million by a million pixels (within libpng's own limits, beyond the
	// image pixel limit): refused before any pixel memory is taken.
	std::vector<uint8_t> huge = png_read_file(png_data_dir + "grey8.png");
	const uint32_t side = 1000000;
	// In a PNG file the 8-byte signature, the chunk length and the chunk type take 16 bytes, so
	// the width starts at 16 and the height at 20. Both are big-endian: 1000000 is stored as 00 0F
	// 42 40.
	for (int at : { 16, 20 }) {
		huge[at] = uint8_t(side >> 24);
		huge[at + 1] = uint8_t(side >> 16);
		huge[at + 2] = uint8_t(side >> 8);
		huge[at + 3] = uint8_t(side);
	}
	// The header's checksum must match for libpng to read the dimensions.
	const std::string crc_hex = png_shell("/usr/bin/python3 -c \"import zlib,sys; print('%08x' % zlib.crc32(bytes.fromhex('" +
			[&] {
				// The checksum covers the chunk type and its 13 data bytes, offsets 12 to 28, but
				// not the length in front. Those 17 bytes go into the Python command as hex text.
				std::ostringstream h;
				for (int i = 12; i < 29; i++) {
					char two[3];
					snprintf(two, sizeof(two), "%02x", huge[i]);
					h << two;
				}
				return h.str();
			}() +
			"')))\"");
	const std::vector<uint8_t> crc = png_from_hex(crc_hex);
	// Eight hex digits make four bytes, and the newline is dropped by png_from_hex. If Python did
	// not run, the vector is empty and the test stops before patching.
	ASSERT_EQ(crc.size(), 4u);
	// The stored checksum follows the chunk data directly, at offsets 29 to 32.
	std::copy(crc.begin(), crc.end(), huge.begin() + 29);
	EXPECT_EQ(PNGDriverCommon::png_to_image(huge.data(), huge.size(), false, target), ERR_INVALID_DATA);
	EXPECT_EQ(png_pixels(target), png_pixels(original));
	// This entry point has no error code to return, so the refusal shows as a null image.
	EXPECT_EQ(ImageLoaderPNG::load_mem_png(huge.data(), int(huge.size())).is_null(), true);
}

TEST_F(PNGDriverTest, LoaderAndSaverRecognition) {
	Ref<ImageLoaderPNG> loader;
	loader.instantiate();
	List<String> extensions;
	loader->get_recognized_extensions(&extensions);
	ASSERT_EQ(extensions.size(), 1);
	EXPECT_EQ(extensions.front()->get(), String("png"));
	EXPECT_EQ(Image::_png_mem_loader_func, &ImageLoaderPNG::load_mem_png);

	Ref<ResourceSaverPNG> saver;
	saver.instantiate();
	// A plain Resource stands for anything that is not a texture: it must get no extension, no
	// recognition and an error on saving.
	Ref<Resource> not_texture;
	not_texture.instantiate();
	List<String> saver_extensions;
	saver->get_recognized_extensions(not_texture, &saver_extensions);
	EXPECT_TRUE(saver_extensions.is_empty());
	EXPECT_FALSE(saver->recognize(not_texture));
	ErrorCapture capture;
	EXPECT_EQ(saver->save(not_texture, "/tmp/never.png"), ERR_INVALID_PARAMETER);
	// Needed before back(), which is undefined on an empty vector.
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Can't save invalid texture as PNG.");

	// The Image hooks the saver installs: save to a file and to a buffer.
	TempFolder folder;
	const Ref<Image> image = png_gradient(Image::FORMAT_RGBA8, 3, 3);
	EXPECT_EQ(ResourceSaverPNG::save_image(String::parse_utf8(folder.join("a.png").c_str()), image), OK);
	EXPECT_EQ(std::system(("pngcheck -q '" + folder.join("a.png") + "' >/dev/null").c_str()), 0);
	const Vector<uint8_t> buffer = ResourceSaverPNG::save_image_to_buffer(image);
	// Both ways of saving must give the same bytes, not merely the same pixels.
	EXPECT_EQ(png_read_file(folder.join("a.png")), std::vector<uint8_t>(buffer.ptr(), buffer.ptr() + buffer.size()));
	// The folder does not exist, so opening the file fails; any error code is accepted.
	EXPECT_NE(ResourceSaverPNG::save_image("/nonexistent-folder/a.png", image), OK);
}
