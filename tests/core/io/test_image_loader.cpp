// Image codec hooks and the image loader registry: module-missing reports, buffer loads through
// installed hooks, the save hooks and their checks, and loading by path through format readers.

#include "tests/core/io/resource_test_support.h"

#include "core/io/image.h"
#include "core/io/image_loader.h"
#include "drivers/unix/file_access_unix.h"

#include "tests/error_capture.h"
#include "tests/script_language_test_support.h"
#include "tests/temp_folder.h"

#include <cmath>
#include <fstream>
#include <string>

namespace {

// Runs Image's decode and save entry points against small fake codecs, and ImageLoader's search
// against fake readers that handle one-byte files. The codec hooks and the reader list are static
// state shared by the whole process, so each test installs what it needs and TearDown clears it
// again. A decode hook turns bytes into a new Image or a null reference, while a reader fills the
// Image it is given and answers with an Error. That Error decides whether the search goes on to
// the next reader. ErrorCapture objects collect the reports made while they are in scope, so the
// tests can check messages as well as return codes.
class ImageHookTest : public ResourceTestBase {
protected:
	void SetUp() override {
		ResourceTestBase::SetUp();
		register_unix_file_access();
		// SetUp runs before each test, but the class must enter ClassDB once per process, hence
		// the static flag.
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<Image>();
		}
	}
	void TearDown() override {
		// A hook left installed would break MissingModulesAreNamed, which relies on finding them
		// null whatever the test order. A test that installs another hook must add its reset here.
		Image::_png_mem_loader_func = nullptr;
		Image::_bmp_mem_loader_func = nullptr;
		Image::_svg_scalable_mem_loader_func = nullptr;
		Image::_webp_save_func = nullptr;
		Image::_webp_buffer_save_func = nullptr;
		Image::_png_buffer_save_func = nullptr;
		ImageLoader::cleanup();
		ResourceTestBase::TearDown();
	}
};

// Fake decoder: the first byte becomes the single L8 pixel. Empty input or a leading zero gives a
// null reference, which is how a hook signals that decoding failed.
Ref<Image> decode_first_byte(const uint8_t *p_data, int p_size) {
	if (p_size < 1 || p_data[0] == 0) {
		return Ref<Image>();
	}
	Vector<uint8_t> d;
	d.push_back(p_data[0]);
	return Image::create_from_data(1, 1, false, Image::FORMAT_L8, d);
}

// Makes the side length depend on both byte count and scale, so the resulting size proves that
// both arrived. A side that rounds to 0 gives a null reference.
Ref<Image> decode_svg(const uint8_t *p_data, int p_size, float p_scale) {
	(void)p_data;
	const int side = int(std::lround(p_size * p_scale));
	return side > 0 ? Image::create_empty(side, side, false, Image::FORMAT_RGBA8) : Ref<Image>();
}

Vector<uint8_t> buffer_of(std::initializer_list<uint8_t> p_bytes) {
	Vector<uint8_t> v;
	for (uint8_t b : p_bytes) {
		v.push_back(b);
	}
	return v;
}

TEST_F(ImageHookTest, MissingModulesAreNamed) {
	Ref<Image> img = Image::create_empty(2, 2, true, Image::FORMAT_RGBA8);
	// Pairs a loader, held as a member function pointer, with the module name its report must
	// contain.
	struct Case {
		Error (Image::*load)(const Vector<uint8_t> &);
		const char *word;
	};
	const Case cases[] = {
		{ &Image::load_tga_from_buffer, "TGA" },
		{ &Image::load_bmp_from_buffer, "BMP" },
		{ &Image::load_ktx_from_buffer, "KTX" },
		{ &Image::load_dds_from_buffer, "DDS" },
		{ &Image::load_exr_from_buffer, "TinyEXR" },
	};
	for (const Case &c : cases) {
		// A fresh capture per case keeps the count at one; the ASSERT stops the test before
		// errors[0] could be read from an empty list.
		ErrorCapture capture;
		EXPECT_EQ(((*img).*c.load)(buffer_of({ 1, 2 })), ERR_UNAVAILABLE);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_NE(capture.errors[0].message.find(std::string("The ") + c.word + " module isn't enabled."), std::string::npos);
	}
	ErrorCapture capture;
	EXPECT_EQ(img->load_svg_from_string("", 1.0), ERR_UNAVAILABLE);
	EXPECT_NE(capture.errors.back().error.find("_svg_scalable_mem_loader_func"), std::string::npos);
	// PNG, JPEG and WebP reach the buffer load and report the null loader there.
	EXPECT_EQ(img->load_png_from_buffer(Vector<uint8_t>()), ERR_INVALID_PARAMETER);
	// The buffer holds a byte, so the error code comes from the null loader and not from empty
	// input.
	EXPECT_EQ(img->load_jpg_from_buffer(buffer_of({ 1 })), ERR_INVALID_PARAMETER);
	EXPECT_EQ(capture.errors.back().error, "Parameter \"p_loader\" is null.");
	// The failed loads above must leave the image as created, both size and mipmaps.
	EXPECT_EQ(img->get_size(), Vector2i(2, 2));
	EXPECT_TRUE(img->has_mipmaps());
}

TEST_F(ImageHookTest, InstalledHooksFillTheImage) {
	Image::_bmp_mem_loader_func = decode_first_byte;
	Image::_svg_scalable_mem_loader_func = decode_svg;
	Ref<Image> img = Image::create_empty(2, 2, true, Image::FORMAT_RGBA8);
	{
		ErrorCapture capture;
		// The zero byte reaches the hook, whose null result becomes ERR_PARSE_ERROR. The empty
		// inputs on the next two calls give ERR_INVALID_PARAMETER instead, so they are told apart
		// from a failed decode.
		EXPECT_EQ(img->load_bmp_from_buffer(buffer_of({ 0 })), ERR_PARSE_ERROR);
		EXPECT_EQ(img->load_bmp_from_buffer(Vector<uint8_t>()), ERR_INVALID_PARAMETER);
		EXPECT_EQ(img->load_svg_from_string("", 2.0), ERR_INVALID_PARAMETER);
		EXPECT_EQ(capture.errors.size(), 3u);
	}
	EXPECT_EQ(img->get_format(), Image::FORMAT_RGBA8);
	EXPECT_TRUE(img->has_mipmaps());
	EXPECT_EQ(img->load_bmp_from_buffer(buffer_of({ 42 })), OK);
	EXPECT_EQ(img->get_format(), Image::FORMAT_L8);
	EXPECT_EQ(img->get_data()[0], 42);
	// "<svg/>" is 6 bytes, and 6 * 2.0 gives a side of 12; a counted string terminator would give
	// 14.
	EXPECT_EQ(img->load_svg_from_string("<svg/>", 2.0), OK);
	EXPECT_EQ(img->get_size(), Vector2i(12, 12));
}

struct SaveLog {
	int calls = 0;
	bool lossy = false;
	float quality = 0;
};
// The save hooks are free functions with no object to write to, so they record their calls here.
// Reset it before counting, since it outlives a single test.
SaveLog save_log;

Error save_webp_hook(const String &, const Ref<Image> &, bool p_lossy, float p_quality) {
	save_log.calls++;
	save_log.lossy = p_lossy;
	save_log.quality = p_quality;
	return OK;
}

Vector<uint8_t> save_webp_buffer_hook(const Ref<Image> &, bool, float) {
	save_log.calls++;
	return buffer_of({ 'W' });
}

TEST_F(ImageHookTest, SaveHooksAndTheWebPQuality) {
	Ref<Image> img = Image::create_empty(1, 1, false, Image::FORMAT_RGBA8);
	{
		ErrorCapture capture;
		EXPECT_EQ(img->save_png("x.png"), ERR_UNAVAILABLE);
		EXPECT_TRUE(img->save_png_to_buffer().is_empty());
		// Quality 7 is out of range, yet the missing hook decides the result. Missing save hooks
		// are also silent: the capture stays empty.
		EXPECT_EQ(img->save_webp("x.webp", true, 7), ERR_UNAVAILABLE);
		EXPECT_EQ(img->save_exr("x.exr"), ERR_UNAVAILABLE);
		EXPECT_EQ(capture.errors.size(), 0u);
	}
	Image::_webp_save_func = save_webp_hook;
	Image::_webp_buffer_save_func = save_webp_buffer_hook;
	save_log = SaveLog();
	ErrorCapture capture;
	EXPECT_EQ(img->save_webp("x.webp", true, 1.5), ERR_INVALID_PARAMETER);
	// NaN compares false with both bounds, so a check written as "below 0 or above 1" would let it
	// through.
	EXPECT_EQ(img->save_webp("x.webp", true, NAN), ERR_INVALID_PARAMETER);
	EXPECT_TRUE(img->save_webp_to_buffer(true, -0.1f).is_empty());
	EXPECT_EQ(capture.errors.size(), 3u);
	EXPECT_NE(capture.errors[0].message.find("The WebP lossy quality was set to 1.5"), std::string::npos);
	// The three bad qualities were refused before either hook ran.
	EXPECT_EQ(save_log.calls, 0);
	// The same 1.5 passes when lossy is false, and reaches the hook unchanged: the range applies
	// to lossy saves.
	EXPECT_EQ(img->save_webp("x.webp", false, 1.5), OK);
	EXPECT_EQ(save_log.calls, 1);
	EXPECT_FALSE(save_log.lossy);
	EXPECT_EQ(save_log.quality, 1.5f);
	// 1.0 is the inclusive upper bound; the single byte is the hook's 'W'.
	EXPECT_EQ(img->save_webp_to_buffer(true, 1.0f).size(), 1);
}

// A reader of ".tst" files: one byte, the L8 pixel; a first byte 'U' is not its format.
class TestImageReader : public ImageFormatLoader {
public:
	int calls = 0;
	String extension = "tst";
	Error load_image(Ref<Image> p_image, Ref<FileAccess> p_file, BitField<LoaderFlags>, float) override {
		// Counted before the read, so refused files count as attempts too.
		calls++;
		const uint8_t first = p_file->get_8();
		if (first == 'U') {
			return ERR_FILE_UNRECOGNIZED;
		}
		// Stands for a file of the right format with bad content, an error that must end the
		// search. Both refusals return before set_data, leaving the image untouched.
		if (first == 'C') {
			return ERR_FILE_CORRUPT;
		}
		Vector<uint8_t> d;
		d.push_back(first);
		p_image->set_data(1, 1, false, Image::FORMAT_L8, d);
		return OK;
	}
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back(extension); }
};

std::string write_file(const TempFolder &p_dir, const std::string &p_name, const std::string &p_bytes) {
	const std::string path = p_dir.join(p_name);
	// The temporary stream is destroyed at the end of this statement, which flushes and closes the
	// file before the path is handed back for reading.
	std::ofstream(path, std::ios::binary) << p_bytes;
	return path;
}

TEST_F(ImageHookTest, LoadByPathGoesThroughTheRegistry) {
	TempFolder dir;
	Ref<TestImageReader> first = memnew(TestImageReader);
	Ref<TestImageReader> second = memnew(TestImageReader);
	// Differs from the first reader in case alone, so the mixed-case "u.TsT" below reaches both
	// readers only if extensions are matched without regard to case.
	second->extension = "TST";
	ImageLoader::add_image_format_loader(first);
	ImageLoader::add_image_format_loader(second);

	Ref<Image> img;
	img.instantiate();
	EXPECT_EQ(img->load(String(write_file(dir, "a.tst", "A").c_str())), OK);
	EXPECT_EQ(img->get_data()[0], 'A');
	EXPECT_EQ(first->calls, 1);
	EXPECT_EQ(second->calls, 0);

	// Unrecognised by both: each tries from the start of the file, then the load fails.
	{
		ErrorCapture capture;
		// The second reader must see 'U' again to answer ERR_FILE_UNRECOGNIZED; if the file were
		// not rewound after the first reader's get_8, it would read past the single byte.
		EXPECT_EQ(img->load(String(write_file(dir, "u.TsT", "U").c_str())), ERR_FILE_UNRECOGNIZED);
		EXPECT_EQ(second->calls, 1);
		EXPECT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].error, "Error loading image: '" + dir.join("u.TsT") + "'.");
		// Any other failure stops at the first reader.
		EXPECT_EQ(img->load(String(write_file(dir, "c.tst", "C").c_str())), ERR_FILE_CORRUPT);
		EXPECT_EQ(second->calls, 1);
		EXPECT_EQ(img->get_data()[0], 'A');
	}
	{
		ErrorCapture capture;
		EXPECT_TRUE(Image::load_from_file(String(write_file(dir, "x.png", "A").c_str())).is_null());
		// 15 is the numeric value of ERR_FILE_UNRECOGNIZED: no registered reader lists "png".
		EXPECT_EQ(capture.errors.back().message, "Failed to load image. Error 15");
		EXPECT_TRUE(Image::load_from_file(String(dir.join("missing.tst").c_str())).is_null());
		// The open failure is the last report but one, because load_from_file adds its own after
		// it.
		EXPECT_NE(capture.errors[capture.errors.size() - 2].message.find("Error opening file"), std::string::npos);
	}
	Ref<Image> loaded = Image::load_from_file(String(dir.join("a.tst").c_str()));
	ASSERT_TRUE(loaded.is_valid());
	EXPECT_EQ(loaded->get_data()[0], 'A');

	ImageLoader::remove_image_format_loader(first);
	ImageLoader::remove_image_format_loader(first); // not listed any more: nothing happens
	EXPECT_EQ(ImageLoader::get_loader_count(), 1);
	List<String> extensions;
	ImageLoader::get_recognized_extensions(&extensions);
	ASSERT_EQ(extensions.size(), 1);
	// The extension comes back as the reader spelled it, not lowercased.
	EXPECT_EQ(extensions.front()->get(), "TST");
}

TEST_F(ImageHookTest, ScriptReadersRegisterThemselves) {
	static bool registered = false;
	if (!registered) {
		registered = true;
		// The abstract base is registered before the class derived from it.
		ClassDB::register_abstract_class<ImageFormatLoader>();
		ClassDB::register_class<ImageFormatLoaderExtension>();
	}
	TempFolder dir;
	const String path = String(write_file(dir, "a.scr", "Q").c_str());

	Ref<ImageFormatLoaderExtension> reader;
	reader.instantiate();
	ScriptedInstance *script = memnew(ScriptedInstance);
	PackedStringArray extensions;
	extensions.push_back("scr");
	script->answer("_get_recognized_extensions", extensions);
	reader->set_script_instance(script);
	// Called by name, as a script would do it. The reader is listed ahead of "after", so it is
	// asked first.
	reader->callv("add_format_loader", Array());
	// Claims the same extension, so its call count shows whether the search went past the script
	// reader.
	Ref<TestImageReader> after = memnew(TestImageReader);
	after->extension = "scr";
	ImageLoader::add_image_format_loader(after);
	ASSERT_EQ(ImageLoader::get_loader_count(), 2);

	// Without "_load_image" the reader answers ERR_UNAVAILABLE, and the search stops there.
	Ref<Image> img;
	img.instantiate();
	{
		ErrorCapture capture;
		EXPECT_EQ(ImageLoader::load_image(path, img), ERR_UNAVAILABLE);
		EXPECT_EQ(after->calls, 0);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Error loading image: '" + dir.join("a.scr") + "'.");
	}

	// With it, the script reads the file into the image and receives the flags and the scale.
	int64_t flags = -1;
	double scale = 0;
	// The callback takes image, file, flags and scale in that order. It captures flags and scale
	// by reference, so it must not be called once this test body has ended.
	script->define("_load_image", 4, [&](const Variant **p_args) {
		Image *image = Object::down_cast<Image>(p_args[0]->get_validated_object());
		FileAccess *file = Object::down_cast<FileAccess>(p_args[1]->get_validated_object());
		flags = p_args[2]->operator int64_t();
		scale = p_args[3]->operator double();
		if (!image || !file) {
			return Variant(int64_t(ERR_INVALID_PARAMETER));
		}
		Vector<uint8_t> data;
		data.push_back(file->get_8());
		image->set_data(1, 1, false, Image::FORMAT_L8, data);
		return Variant(int64_t(OK));
	});
	// The null file reference makes load_image open the path itself; the 'Q' pixel shows that the
	// script received an open file.
	EXPECT_EQ(ImageLoader::load_image(path, img, Ref<FileAccess>(), ImageFormatLoader::FLAG_CONVERT_COLORS, 0.5f), OK);
	EXPECT_EQ(img->get_data()[0], 'Q');
	EXPECT_EQ(flags, int64_t(ImageFormatLoader::FLAG_CONVERT_COLORS));
	// 0.5 is exact in binary, so it survives the change from float to double and can be compared
	// with EXPECT_EQ.
	EXPECT_EQ(scale, 0.5);
	EXPECT_EQ(after->calls, 0);

	reader->callv("remove_format_loader", Array());
	EXPECT_EQ(ImageLoader::get_loader_count(), 1);
	List<String> listed;
	// Removal takes the reader off the list but leaves its script attached, so it still answers
	// for its extensions.
	reader->get_recognized_extensions(&listed);
	ASSERT_EQ(listed.size(), 1);
	EXPECT_EQ(listed.front()->get(), "scr");
}

} // namespace
