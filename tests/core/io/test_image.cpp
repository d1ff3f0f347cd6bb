// Image: the format table, size and offset arithmetic, creation and its checks, the stored
// dictionary form, duplication, the pixel codec of every uncompressed format and the fills.
// Expected sizes and codec values come from tools/gen_image_tables.py (a Python/numpy model).

#include "tests/core/io/resource_test_support.h"

#include "core/io/image.h"
#include "core/math/half_float.h"

#include "tests/error_capture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One row of the size table. level0_size is the byte count without mipmaps and full_size the count
// with the whole chain. levels leaves out level 0, so a 5x3 image has 2. The mid_ fields pin down
// one chosen level: where it starts in the buffer and its own width and height.
struct ImageSizeCase {
	int format, width, height;
	int64_t level0_size, full_size;
	int levels;
	int mid_level;
	int64_t mid_offset;
	int mid_width, mid_height;
};

// One row of the codec table: the colour written, the bytes it must leave in the buffer and the
// colour read back. bytes has room for the widest pixel, 16 bytes in RGBAF. A narrower format uses
// the front of the array, and the comparison stops at its pixel size.
struct ImageCodecCase {
	int format;
	float in[4];
	uint8_t bytes[16];
	float out[4];
};

// One row of the conversion table, holding a 2x2 image before and after. The 64 bytes are four
// pixels at 16 bytes each, the widest case. For narrower formats the tail is not read.
struct ImageConvertCase {
	int src, dst;
	uint8_t src_bytes[64];
	uint8_t dst_bytes[64];
};

#include "tests/core/io/image_test_tables.inc"

// Fixture for the tests that need Image known to ClassDB. The size and codec tests that call
// static functions alone use plain TEST instead.
class ImageTest : public ResourceTestBase {
protected:
	void SetUp() override {
		ResourceTestBase::SetUp();
		// The flag is a function-local static, so it outlives the fixture object that is built
		// anew for each test. Image is therefore registered once per process, however many tests
		// run.
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<Image>();
		}
	}
};

// Equality for codec results. A plain == fails for two NaNs, so a pair of NaNs counts as equal
// whatever their payload, and a NaN against a number does not. Zero and negative zero compare
// equal.
bool same_float(float a, float b) {
	if (std::isnan(a) || std::isnan(b)) {
		return std::isnan(a) && std::isnan(b);
	}
	return a == b;
}

// Builds a byte pattern that gives away misplaced data. The bytes step by 7 modulo 256, and since
// 7 is odd, 256 bytes pass before the pattern repeats. A shorter result with the same seed is a
// prefix of a longer one, which lets a test compare a truncated buffer with bytes_of(shorter
// count).
Vector<uint8_t> bytes_of(int64_t p_count, uint8_t p_seed = 1) {
	Vector<uint8_t> v;
	v.resize(p_count);
	for (int64_t i = 0; i < p_count; i++) {
		v.ptrw()[i] = uint8_t(p_seed + i * 7);
	}
	return v;
}

// ---- Format table and size arithmetic

TEST(ImageFormatTable, NamesSizesBlocksAndShifts) {
	// These strings are also the format entries of the stored dictionary form, so a changed name
	// stops previously stored images from loading. The exact spelling matters, even where it
	// differs from the enumerator.
	EXPECT_EQ(Image::get_format_name(Image::FORMAT_RGB565), "RGBA5551");
	EXPECT_EQ(Image::get_format_name(Image::FORMAT_DXT5_RA_AS_RG), "FORMAT_DXT5_RA_AS_RG");
	EXPECT_EQ(Image::get_format_name(Image::FORMAT_L8), "Lum8");
	EXPECT_EQ(Image::get_format_name(Image::FORMAT_RGBA16I), "RGBA16Int");
	{
		// FORMAT_MAX is one past the last format. Asking for its name gives an empty string and
		// exactly one report, while the size and block queries below return neutral values: 0
		// bytes and a block of 1.
		ErrorCapture capture;
		EXPECT_EQ(Image::get_format_name(Image::FORMAT_MAX), "");
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	EXPECT_EQ(Image::get_format_pixel_size(Image::FORMAT_RGBAF), 16);
	EXPECT_EQ(Image::get_format_pixel_size(Image::FORMAT_MAX), 0);
	EXPECT_EQ(Image::get_format_block_size(Image::FORMAT_MAX), 1);
	EXPECT_EQ(Image::get_format_pixel_rshift(Image::FORMAT_ASTC_8x8), 2);
	EXPECT_EQ(Image::get_format_pixel_rshift(Image::FORMAT_ASTC_8x8_HDR), 0);
	int w = 0, h = 0;
	Image::get_format_min_pixel_size(Image::FORMAT_ASTC_8x8, w, h);
	EXPECT_EQ(w, 8);
	EXPECT_EQ(h, 8);
	Image::get_format_min_pixel_size(Image::FORMAT_ETC, w, h);
	EXPECT_EQ(w, 4);
	Image::get_format_min_pixel_size(Image::FORMAT_RGBA16, w, h);
	EXPECT_EQ(w, 1);
	// The compressed formats form one unbroken run, 17 to 38. A format added or moved inside the
	// enumeration shifts this range and the numbers used by the generated tables.
	for (int f = 0; f < Image::FORMAT_MAX; f++) {
		EXPECT_EQ(Image::is_format_compressed(Image::Format(f)), f >= 17 && f <= 38) << f;
	}
}

TEST(ImageSizeArithmetic, AllFormatsAtOddSizesMatchModel) {
	for (const ImageSizeCase &c : image_size_cases) {
		const Image::Format f = Image::Format(c.format);
		SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
		EXPECT_EQ(Image::compute_data_size(c.width, c.height, f, false), c.level0_size);
		EXPECT_EQ(Image::compute_data_size(c.width, c.height, f, true), c.full_size);
		EXPECT_EQ(Image::count_mipmap_levels(c.width, c.height), c.levels);
		// The static offset function returns the level's start and writes its dimensions through w
		// and h, so one call checks three values. The shorter variant without dimensions must
		// agree with it.
		int w = 0, h = 0;
		EXPECT_EQ(Image::get_image_mipmap_offset_and_dimensions(c.width, c.height, f, c.mid_level, w, h), c.mid_offset);
		EXPECT_EQ(w, c.mid_width);
		EXPECT_EQ(h, c.mid_height);
		EXPECT_EQ(Image::get_image_mipmap_offset(c.width, c.height, f, c.mid_level), c.mid_offset);
		// One past the last level is accepted here and gives the end of the chain, which equals
		// the full size. That lets a caller find a level's size by subtracting two neighbouring
		// offsets.
		EXPECT_EQ(Image::get_image_mipmap_offset(c.width, c.height, f, c.levels + 1), c.full_size);
	}
}

TEST(ImageSizeArithmetic, WorkedExamples) {
	EXPECT_EQ(Image::compute_data_size(1, 1, Image::FORMAT_RGBA8, true), 4);
	// The chain is 64 bytes for 4x4, 16 for 2x2 and 4 for 1x1, 84 in all.
	EXPECT_EQ(Image::compute_data_size(4, 4, Image::FORMAT_RGBA8, true), 84);
	// DXT1 stores 8 bytes per 4x4 block. The levels take 128, 32, 8, 8 and 8 bytes, because 2x2
	// and 1x1 still occupy a whole block; the sum is 184.
	EXPECT_EQ(Image::compute_data_size(16, 16, Image::FORMAT_DXT1, true), 184);
	// Both sides round up to a multiple of 4, so 5x5 is stored as 8x8: four blocks of 8 bytes.
	EXPECT_EQ(Image::compute_data_size(5, 5, Image::FORMAT_DXT1, false), 32);
	EXPECT_EQ(Image::compute_data_size(2, 2, Image::FORMAT_ASTC_8x8, false), 16);
	EXPECT_EQ(Image::compute_data_size(2, 2, Image::FORMAT_ASTC_8x8_HDR, false), 64);
	// Each side halves rounding down and stops at 1: 5x3, 2x1, 1x1. That is two levels below the
	// base image.
	EXPECT_EQ(Image::count_mipmap_levels(5, 3), 2);
	// The longer side decides the count. The height reaches 1 at 4x1, and the width needs two more
	// halvings, giving eight levels.
	EXPECT_EQ(Image::count_mipmap_levels(256, 64), 8);
	EXPECT_EQ(Image::count_mipmap_levels(2, 1), 1);
	// The largest accepted image: the size needs 64 bits for the wide formats.
	EXPECT_EQ(Image::compute_data_size(16777216, 16, Image::FORMAT_RGBAF, false), int64_t(268435456) * 16);
}

// Contrasts two ways of describing the same level. The member call reports what is stored, so a
// level smaller than a block has the block's dimensions. The static call reports the level's own
// dimensions. Both agree on the offset.
TEST_F(ImageTest, MemberOffsetsKeepCompressedLevelsAtBlockSize) {
	Ref<Image> img = Image::create_empty(16, 16, true, Image::FORMAT_DXT5);
	int64_t ofs = 0, size = 0;
	int w = 0, h = 0;
	img->get_mipmap_offset_size_and_dimensions(3, ofs, size, w, h);
	// The earlier levels of this DXT5 image take 256, 64 and 16 bytes, so level 3 starts at 336.
	// It is 2x2 pixels but fills one 16-byte block.
	EXPECT_EQ(ofs, 336);
	EXPECT_EQ(size, 16);
	EXPECT_EQ(w, 4);
	EXPECT_EQ(h, 4);
	EXPECT_EQ(Image::get_image_mipmap_offset_and_dimensions(16, 16, Image::FORMAT_DXT5, 3, w, h), 336);
	EXPECT_EQ(w, 2);
	EXPECT_EQ(h, 2);

	EXPECT_EQ(img->get_mipmap_count(), 4);
	// Level 4 is the last one, so its offset is accepted: 336 plus the 16 bytes of level 3. Level
	// 5 gives -1 and one report.
	EXPECT_EQ(img->get_mipmap_offset(4), 352);
	ErrorCapture capture;
	EXPECT_EQ(img->get_mipmap_offset(5), -1);
	EXPECT_EQ(capture.errors.size(), 1u);
	Ref<Image> flat = Image::create_empty(8, 8, false, Image::FORMAT_RGBA8);
	EXPECT_EQ(flat->get_mipmap_offset(0), 0);
	// Without mipmaps, level 0 is the single valid level, although an 8x8 image could have three
	// more.
	EXPECT_EQ(flat->get_mipmap_offset(1), -1);
}

TEST_F(ImageTest, NewImageIsEmpty) {
	Ref<Image> img;
	img.instantiate();
	EXPECT_TRUE(img->is_empty());
	EXPECT_EQ(img->get_size(), Vector2i(0, 0));
	EXPECT_EQ(img->get_mipmap_count(), 0);
	EXPECT_EQ(img->get_data_size(), 0);
	// The format of an empty image is L8, not an invalid value. Code that tests the format to find
	// out whether an image was created would be misled; is_empty is the question to ask.
	EXPECT_EQ(img->get_format(), Image::FORMAT_L8);
}

// ---- Creation

TEST_F(ImageTest, CreateEmptyRefusesBadShapes) {
	struct Case {
		int w, h;
		int format;
		// Text expected inside the reported condition. An empty string means that just the number
		// of reports is checked, as for the format values outside the enumeration.
		const char *condition;
	};
	const Case cases[] = {
		{ 0, 5, Image::FORMAT_RGBA8, "p_width <= 0" },
		{ 5, -1, Image::FORMAT_RGBA8, "p_height <= 0" },
		{ 16777217, 1, Image::FORMAT_L8, "p_width > MAX_WIDTH" },
		{ 1, 16777217, Image::FORMAT_L8, "p_height > MAX_HEIGHT" },
		{ 16777216, 17, Image::FORMAT_L8, "p_width * p_height > MAX_PIXELS" },
		{ 65536, 65536, Image::FORMAT_L8, "p_width * p_height > MAX_PIXELS" },
		{ 4, 4, Image::FORMAT_MAX, "" },
		{ 4, 4, -1, "" },
	};
	// A refused creation still hands back a valid reference, to an empty image, so callers have to
	// test is_empty and not the reference. One report per case shows that the first failed check
	// ends the call. The 65536x65536 row needs a 64-bit product: 2^32 would become 0 in 32 bits
	// and slip under the limit.
	for (const Case &c : cases) {
		ErrorCapture capture;
		Ref<Image> img = Image::create_empty(c.w, c.h, false, Image::Format(c.format));
		ASSERT_TRUE(img.is_valid());
		EXPECT_TRUE(img->is_empty()) << c.w << "x" << c.h;
		ASSERT_EQ(capture.errors.size(), 1u);
		if (c.condition[0]) {
			EXPECT_NE(capture.errors[0].error.find(c.condition), std::string::npos) << capture.errors[0].error;
		}
	}
	// This capture outlives both calls, so their reports pile up in order: index 0 is the zero
	// width, index 1 the pixel count. 16777216 times 17 is 285212672, above the limit of
	// 268435456.
	ErrorCapture capture;
	Ref<Image> first = Image::create_empty(0, 5, false, Image::FORMAT_RGBA8);
	EXPECT_EQ(capture.errors[0].message, "The Image width specified (0 pixels) must be greater than 0 pixels.");
	Ref<Image> many = Image::create_empty(16777216, 17, false, Image::FORMAT_L8);
	EXPECT_EQ(capture.errors[1].message, "Too many pixels for Image. Maximum is 16777216x16777216 = 268435456 pixels.");
}

TEST_F(ImageTest, CreateEmptyAtPixelLimitIsZeroFilled) {
	// Exactly at the limit, 16777216 times 16 is 268435456 pixels, and this is accepted because
	// the check refuses only larger counts. The test needs 256 MiB for its pixels.
	Ref<Image> img = Image::create_empty(16777216, 16, false, Image::FORMAT_L8);
	ASSERT_EQ(img->get_data_size(), 268435456);
	const Vector<uint8_t> d = img->get_data();
	EXPECT_EQ(d[0], 0);
	// Reading the last byte shows that the buffer was sized and cleared right to its end.
	EXPECT_EQ(d[268435455], 0);
}

TEST_F(ImageTest, CreateFromDataChecksTheByteCount) {
	// With mipmaps a 2x2 RGBA8 image needs 16 bytes plus 4 for the 1x1 level, so 20 is the one
	// accepted count.
	Ref<Image> ok = Image::create_from_data(2, 2, true, Image::FORMAT_RGBA8, bytes_of(20));
	EXPECT_EQ(ok->get_data_size(), 20);
	EXPECT_TRUE(ok->has_mipmaps());

	struct Case {
		int w, h;
		bool mipmaps;
		int64_t given;
		const char *message;
	};
	// The byte count must match exactly, and the mipmap flag changes what is expected: 64 bytes
	// suit a flat 4x4 image but are 20 short once the chain is asked for. The message also
	// switches between "1 mipmap" and "2 mipmaps".
	const Case cases[] = {
		{ 2, 2, true, 16, "Expected Image data size of 2x2x4 (RGBA8 with 1 mipmap) = 20 bytes, got 16 bytes instead." },
		{ 4, 4, false, 60, "Expected Image data size of 4x4x4 (RGBA8 without mipmaps) = 64 bytes, got 60 bytes instead." },
		{ 4, 4, true, 64, "Expected Image data size of 4x4x4 (RGBA8 with 2 mipmaps) = 84 bytes, got 64 bytes instead." },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		Ref<Image> img = Image::create_from_data(c.w, c.h, c.mipmaps, Image::FORMAT_RGBA8, bytes_of(c.given));
		EXPECT_TRUE(img->is_empty());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Method/function failed.");
		EXPECT_EQ(capture.errors[0].message, c.message);
	}
	// A refused set_data leaves the image as it was.
	ErrorCapture capture;
	// A flat 2x2 RGBA8 image needs 16 bytes, not 3. The size, the data and the mipmap flag must
	// all be checked before the first one is changed, or the flag here would already have turned
	// false.
	ok->set_data(2, 2, false, Image::FORMAT_RGBA8, bytes_of(3));
	EXPECT_EQ(ok->get_data_size(), 20);
	EXPECT_TRUE(ok->has_mipmaps());
}

// Both operations rest on the levels lying one after another in a single buffer, largest first.
// Clearing cuts the tail off, and extraction copies one slice out.
TEST_F(ImageTest, ClearMipmapsAndLevelExtraction) {
	Ref<Image> dxt = Image::create_from_data(16, 16, true, Image::FORMAT_DXT1, bytes_of(184));
	dxt->clear_mipmaps();
	EXPECT_EQ(dxt->get_data_size(), 128);
	EXPECT_FALSE(dxt->has_mipmaps());
	// The first 128 of the 184 bytes are level 0: sixteen blocks of 8 bytes. They must come
	// through unchanged, and a second call finds nothing left to cut.
	EXPECT_EQ(dxt->get_data(), bytes_of(128));
	dxt->clear_mipmaps();
	EXPECT_EQ(dxt->get_data_size(), 128);

	// The level sizes in RGB8 are 24 bytes for 4x2, 6 for 2x1 and 3 for 1x1. The slices below
	// follow from these: level 1 is bytes 24 to 29 and level 2 is bytes 30 to 32.
	Ref<Image> img = Image::create_from_data(4, 2, true, Image::FORMAT_RGB8, bytes_of(24 + 6 + 3));
	Ref<Image> level1 = img->get_image_from_mipmap(1);
	EXPECT_EQ(level1->get_size(), Vector2i(2, 1));
	EXPECT_FALSE(level1->has_mipmaps());
	const Vector<uint8_t> all = bytes_of(33);
	EXPECT_EQ(level1->get_data(), all.slice(24, 30));
	Ref<Image> level2 = img->get_image_from_mipmap(2);
	EXPECT_EQ(level2->get_data(), all.slice(30, 33));
}

TEST_F(ImageTest, DictionaryFormRoundTripsEveryFormat) {
	for (int f = 0; f < Image::FORMAT_MAX; f++) {
		// 9x5 is a multiple of neither 4 nor 8, so block formats have to pad. Seeding the bytes
		// with the format number gives each format its own data.
		const int64_t size = Image::compute_data_size(9, 5, Image::Format(f), true);
		Ref<Image> src = Image::create_from_data(9, 5, true, Image::Format(f), bytes_of(size, uint8_t(f)));
		const Dictionary d = src->_get_data();
		// The five entries are width, height, format, mipmaps and data. The format travels as its
		// name, so the round trip also shows that no two formats share one.
		ASSERT_EQ(d.size(), 5);
		EXPECT_EQ(String(d["format"]), Image::get_format_name(Image::Format(f)));
		Ref<Image> dst;
		dst.instantiate();
		dst->_set_data(d);
		EXPECT_EQ(dst->get_format(), Image::Format(f));
		EXPECT_EQ(dst->get_size(), Vector2i(9, 5));
		EXPECT_TRUE(dst->has_mipmaps());
		EXPECT_EQ(dst->get_data(), src->get_data());
	}
}

TEST_F(ImageTest, DictionaryFormRefusesBadEntries) {
	Dictionary d;
	d["width"] = 1;
	d["height"] = 1;
	// The stored name is looked up among the strings of get_format_name. The enumerator's spelling
	// is not one of them, so the search ends at FORMAT_MAX and the image stays empty.
	d["format"] = "RGB565";
	d["mipmaps"] = false;
	d["data"] = bytes_of(2);
	Ref<Image> img;
	img.instantiate();
	{
		ErrorCapture capture;
		img->_set_data(d);
		EXPECT_TRUE(img->is_empty());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_NE(capture.errors[0].error.find("ddformat == FORMAT_MAX"), std::string::npos);
	}
	d["format"] = "RGBA5551";
	img->_set_data(d);
	EXPECT_EQ(img->get_format(), Image::FORMAT_RGB565);

	// The working dictionary is duplicated first, since erasing the entry from a shared one would
	// spoil the later case that is also built from d.
	Dictionary missing = d.duplicate();
	missing.erase("format");
	Ref<Image> other;
	other.instantiate();
	{
		ErrorCapture capture;
		other->_set_data(missing);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_NE(capture.errors[0].error.find("!p_data.has(\"format\")"), std::string::npos);
	}
	// Sizes beyond the int range are refused, not wrapped into a small valid size.
	Dictionary huge = d.duplicate();
	// The value is 2^32 + 1. Cut to 32 bits it would be 1, which fits the two data bytes
	// perfectly, so the range has to be checked before the value is narrowed.
	huge["width"] = int64_t(1) << 32 | 1;
	{
		ErrorCapture capture;
		other->_set_data(huge);
		EXPECT_TRUE(other->is_empty());
		EXPECT_EQ(capture.errors.size(), 1u);
	}
}

TEST_F(ImageTest, CopiesShareBytesUntilWritten) {
	Ref<Image> a = Image::create_empty(2, 2, false, Image::FORMAT_RGBA8);
	Ref<Image> b;
	b.instantiate();
	b->copy_from(a);
	// Equal pointers prove that copy_from shares the buffer and does not copy the pixels.
	EXPECT_EQ(b->get_data().ptr(), a->get_data().ptr());
	// The first write to b must detach it. If it wrote through the shared buffer, the red pixel
	// would show up in a. The next write goes the other way, from a, and must not reach b.
	b->set_pixel(0, 0, Color(1, 0, 0, 1));
	EXPECT_EQ(a->get_pixel(0, 0), Color(0, 0, 0, 0));
	a->set_pixel(1, 1, Color(0, 1, 0, 1));
	EXPECT_EQ(b->get_pixel(1, 1), Color(0, 0, 0, 0));

	Ref<Image> dup = a->duplicate();
	ASSERT_TRUE(dup.is_valid());
	EXPECT_EQ(dup->get_data(), a->get_data());
	EXPECT_EQ(dup->get_format(), a->get_format());
	dup->set_pixel(0, 1, Color(1, 1, 1, 1));
	EXPECT_EQ(a->get_pixel(0, 1), Color(0, 0, 0, 0));

	// A null source is refused with one report and the target keeps its contents, so the check
	// comes before any field is overwritten.
	ErrorCapture capture;
	a->copy_from(Ref<Image>());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Cannot copy image internals: invalid Image object.");
	EXPECT_EQ(a->get_size(), Vector2i(2, 2));
}

// A small decoder with the signature of the image loader hooks. It accepts data that starts with
// 'O' and uses the second byte as the seed of a 2x1 image. A null reference is how it signals
// failure; the length is tested first so that neither byte is read from a shorter buffer.
Ref<Image> decode_two_by_one(const uint8_t *p_data, int p_size) {
	if (p_size < 2 || p_data[0] != 'O') {
		return Ref<Image>();
	}
	return Image::create_from_data(2, 1, false, Image::FORMAT_L8, bytes_of(2, p_data[1]));
}

TEST_F(ImageTest, LoadFromBufferThroughAHook) {
	Ref<Image> img;
	img.instantiate();
	Vector<uint8_t> buf;
	ErrorCapture capture;
	// The three failures differ: an empty buffer and a missing hook are bad parameters, while a
	// hook that returns null is a parse error. None of them changes the image.
	EXPECT_EQ(img->_load_from_buffer(buf, decode_two_by_one), ERR_INVALID_PARAMETER);
	buf.push_back('X');
	buf.push_back(9);
	EXPECT_EQ(img->_load_from_buffer(buf, nullptr), ERR_INVALID_PARAMETER);
	EXPECT_EQ(img->_load_from_buffer(buf, decode_two_by_one), ERR_PARSE_ERROR);
	EXPECT_TRUE(img->is_empty());
	// Changing the marker byte is enough to make the same buffer decode. Its second byte, 9, then
	// turns up as the first pixel.
	buf.write[0] = 'O';
	EXPECT_EQ(img->_load_from_buffer(buf, decode_two_by_one), OK);
	EXPECT_EQ(img->get_size(), Vector2i(2, 1));
	EXPECT_EQ(img->get_data()[0], 9);

	// The buffer constructor tries the hooks in turn; a failing one reports and the next runs.
	Image::_png_mem_loader_func = decode_two_by_one;
	// The earlier failures were captured too, so the list is emptied to count what the constructor
	// alone reports.
	capture.errors.clear();
	const uint8_t bad[2] = { 'X', 1 };
	{
		Image from_bad(bad, 2);
		EXPECT_TRUE(from_bad.is_empty());
	}
	EXPECT_EQ(capture.errors.size(), 1u);
	const uint8_t good[2] = { 'O', 5 };
	{
		Image from_good(good, 2);
		EXPECT_EQ(from_good.get_data()[0], 5);
	}
	// The hook is a static pointer shared by the whole process. It has to be put back to null
	// here, or later tests would find a loader that accepts their data.
	Image::_png_mem_loader_func = nullptr;
}

// ---- Pixel codec

TEST(ImageHalfFloat, EveryHalfDecodesAsNumpy) {
	std::ifstream in(std::string(ZUNAR_TEST_DATA_DIR) + "/image/half_to_float.bin", std::ios::binary);
	ASSERT_TRUE(in.good());
	std::vector<float> expected(65536);
	in.read(reinterpret_cast<char *>(expected.data()), 65536 * 4);
	// A file shorter than 65536 floats sets the stream's fail state, so this stops the test before
	// it compares against values that were not read.
	ASSERT_TRUE(in.good());
	for (uint32_t h = 0; h < 65536; h++) {
		const float got = HalfFloat::half_to_float(uint16_t(h));
		uint32_t got_bits, want_bits;
		// Bit patterns are compared instead of values. A float comparison would fail on every NaN
		// and would not tell 0 from -0.
		memcpy(&got_bits, &got, 4);
		memcpy(&want_bits, &expected[h], 4);
		ASSERT_EQ(got_bits, want_bits) << "half 0x" << std::hex << h;
	}
}

TEST(ImageHalfFloat, EncodingTruncates) {
	// The smallest normal half is 2^-14, about 6.1e-5. Anything smaller becomes 0, and its sign is
	// dropped as well.
	EXPECT_EQ(HalfFloat::float_to_half(-1e-6f), 0);
	// From 65536 upwards a value has no finite half and becomes infinity with its sign kept.
	// Values between 65504, the largest half, and 65536 are truncated to 65504, so 65535 gives
	// 0x7BFF.
	EXPECT_EQ(HalfFloat::float_to_half(70000.0f), 0x7C00);
	EXPECT_EQ(HalfFloat::float_to_half(-70000.0f), 0xFC00);
	// Halves just above 1 lie 2^-10 apart. Half a step more than 1 is cut off, so the result is
	// exactly 1.
	EXPECT_EQ(HalfFloat::float_to_half(1.0f + std::ldexp(1.0f, -11)), 0x3C00);
	EXPECT_EQ(HalfFloat::float_to_half(65504.0f), 0x7BFF);
	EXPECT_EQ(HalfFloat::float_to_half(65535.0f), 0x7BFF);
	EXPECT_EQ(HalfFloat::float_to_half(INFINITY), 0x7C00);
	EXPECT_EQ(HalfFloat::float_to_half(NAN), 0x7FFF);
	EXPECT_EQ(HalfFloat::float_to_half(-NAN), 0xFFFF);
	// Every normal half survives the round trip; subnormal halves flush to +0.
	for (uint32_t h = 0; h < 65536; h++) {
		// The exponent field sorts the halves: 1 to 30 are normal numbers, 0 covers zero and the
		// subnormals. Field 31, infinities and NaNs, is left out because NaNs collapse to one
		// payload and could not return unchanged.
		const uint32_t exponent = (h >> 10) & 0x1F;
		const uint16_t back = HalfFloat::float_to_half(HalfFloat::half_to_float(uint16_t(h)));
		if (exponent >= 1 && exponent <= 30) {
			ASSERT_EQ(back, h);
		} else if (exponent == 0) {
			ASSERT_EQ(back, 0);
		}
	}
}

TEST(ImageRGBE9995, WorkedExamples) {
	const uint32_t one = HalfFloat::encode_rgbe9995(1, 0, 0);
	// The shared exponent sits in the top 5 bits and red in the lowest 9. A channel is its
	// mantissa times 2^(exponent - 24), so 256 with exponent 16 is 256 / 256 = 1.
	EXPECT_EQ(one >> 27, 16u);
	EXPECT_EQ(one & 0x1FF, 256u);
	// The largest value is mantissa 511 with exponent 31, or 511 * 128 = 65408. Larger input is
	// clamped to it.
	EXPECT_EQ(Color::from_rgbe9995(HalfFloat::encode_rgbe9995(100000, 0, 0)).r, 65408.0f);
	EXPECT_EQ(HalfFloat::encode_rgbe9995(0, 0, 0), 0u);
	// NaN and negative channels count as 0, so neither can disturb the exponent that all three
	// channels share.
	EXPECT_EQ(HalfFloat::encode_rgbe9995(NAN, -5, 0), 0u);
	// Ties go to the even mantissa: 1 + 2^-9 sits halfway between mantissas 256 and 257 of e = 0
	// (256.5), and 1 + 3 * 2^-9 between 257 and 258 (257.5).
	EXPECT_EQ(HalfFloat::encode_rgbe9995(1.0f + std::ldexp(1.0f, -9), 0, 0) & 0x1FF, 256u);
	EXPECT_EQ(HalfFloat::encode_rgbe9995(1.0f + 3 * std::ldexp(1.0f, -9), 0, 0) & 0x1FF, 258u);
	// A maximum that rounds up to the next power of two takes the larger exponent.
	const uint32_t up = HalfFloat::encode_rgbe9995(2.0f - std::ldexp(1.0f, -10), 0, 0);
	// With exponent 16 the mantissa would be 511.75, which rounds to 512 and no longer fits 9
	// bits. Exponent 17 with mantissa 256 gives the same 2.0. Choosing the exponent before
	// rounding would overflow into the neighbouring channel.
	EXPECT_EQ(up >> 27, 17u);
	EXPECT_EQ(up & 0x1FF, 256u);
}

TEST_F(ImageTest, CodecMatchesModelForEveryUncompressedFormat) {
	for (const ImageCodecCase &c : image_codec_cases) {
		const Image::Format f = Image::Format(c.format);
		const int ps = Image::get_format_pixel_size(f);
		SCOPED_TRACE(testing::Message() << Image::get_format_name(f).utf8().get_data() << " (" << c.in[0] << ", " << c.in[1] << ", " << c.in[2] << ", " << c.in[3] << ")");
		// A 3x2 image with the pixel at (1, 1) puts the target at index 1 * 3 + 1 = 4, with
		// neighbours on both sides. The bytes checked are therefore 4 * ps up to 5 * ps.
		Ref<Image> img = Image::create_empty(3, 2, false, f);
		img->set_pixel(1, 1, Color(c.in[0], c.in[1], c.in[2], c.in[3]));
		const Vector<uint8_t> d = img->get_data();
		EXPECT_EQ(0, memcmp(d.ptr() + 4 * ps, c.bytes, size_t(ps)));
		// The image starts zeroed, so a nonzero byte outside that span means the writer used a
		// wrong offset or wrote more than one pixel.
		for (int i = 0; i < 6 * ps; i++) {
			if (i < 4 * ps || i >= 5 * ps) {
				ASSERT_EQ(d[i], 0) << "byte " << i << " outside the pixel written";
			}
		}
		const Color got = img->get_pixel(1, 1);
		// The read-back colour is compared with the model's out, not with in, because storing may
		// round, clamp or drop channels.
		EXPECT_TRUE(same_float(got.r, c.out[0]) && same_float(got.g, c.out[1]) && same_float(got.b, c.out[2]) && same_float(got.a, c.out[3]))
				<< got.r << " " << got.g << " " << got.b << " " << got.a;
	}
}

TEST_F(ImageTest, CodecRoundTripsStoredValues) {
	// In these formats a stored value survives being read as a float and written again. Each byte
	// value is tried, and the offset of 31 per channel keeps the channels different so that a swap
	// would show.
	const Image::Format exact[] = { Image::FORMAT_L8, Image::FORMAT_RGBA8, Image::FORMAT_RGBA4444 };
	for (Image::Format f : exact) {
		const int ps = Image::get_format_pixel_size(f);
		for (int v = 0; v < 256; v++) {
			Vector<uint8_t> d;
			d.resize(ps);
			for (int i = 0; i < ps; i++) {
				d.write[i] = uint8_t(v + 31 * i);
			}
			Ref<Image> img = Image::create_from_data(1, 1, false, f, d);
			img->set_pixel(0, 0, img->get_pixel(0, 0));
			ASSERT_EQ(img->get_data(), d) << Image::get_format_name(f).utf8().get_data() << " " << v;
		}
	}
	// 16-bit normalized: 1 reads as 1/65535 and truncates back to 0.
	Vector<uint8_t> one;
	// The two bytes are the 16-bit value 1, low byte first.
	one.push_back(1);
	one.push_back(0);
	Ref<Image> r16 = Image::create_from_data(1, 1, false, Image::FORMAT_R16, one);
	r16->set_pixel(0, 0, r16->get_pixel(0, 0));
	EXPECT_EQ(r16->get_data()[0], 0);
}

TEST_F(ImageTest, PixelAccessRefusesCompressedAndOutside) {
	Ref<Image> dxt = Image::create_empty(4, 4, false, Image::FORMAT_DXT1);
	ErrorCapture capture;
	// Reading a compressed image returns opaque black, not transparent black, along with one
	// report. Writing leaves the image alone.
	EXPECT_EQ(dxt->get_pixel(0, 0), Color(0, 0, 0, 1));
	dxt->set_pixel(0, 0, Color(1, 1, 1, 1));
	EXPECT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].message, "Can't get_pixel() on compressed image, sorry.");
	EXPECT_EQ(capture.errors[1].message, "Can't set_pixel() on compressed image, sorry.");
	Ref<Image> img = Image::create_empty(2, 2, false, Image::FORMAT_RGBA8);
	img->set_pixel(2, 0, Color(1, 1, 1, 1));
	img->set_pixel(0, -1, Color(1, 1, 1, 1));
	img->get_pixel(-1, 0);
	// Two reports came from the compressed image. The next three are x equal to the width, a
	// negative y and a negative x: valid coordinates run from 0 to the size minus 1.
	EXPECT_EQ(capture.errors.size(), 5u);
	EXPECT_EQ(img->get_data(), Image::create_empty(2, 2, false, Image::FORMAT_RGBA8)->get_data());
}

// ---- Fills

TEST_F(ImageTest, FillWritesEveryLevel) {
	Ref<Image> img = Image::create_empty(4, 4, true, Image::FORMAT_RGB8);
	// The fill stores 0.5 as 127, since 0.5 * 255 = 127.5 is truncated. The 63 bytes are 48, 12
	// and 3 for the levels 4x4, 2x2 and 1x1, and the loop walks them as one run of pixels.
	img->fill(Color(1, 0.5, 0, 1));
	const Vector<uint8_t> d = img->get_data();
	ASSERT_EQ(d.size(), 63);
	for (int i = 0; i < 63; i += 3) {
		EXPECT_EQ(d[i], 255);
		EXPECT_EQ(d[i + 1], 127);
		EXPECT_EQ(d[i + 2], 0);
	}
	Ref<Image> empty;
	empty.instantiate();
	empty->fill(Color(1, 1, 1, 1));
	EXPECT_TRUE(empty->is_empty());
	Ref<Image> dxt = Image::create_empty(4, 4, false, Image::FORMAT_DXT1);
	// Both fills refuse compressed formats before writing. The final comparison with a fresh image
	// shows that no block was changed.
	ErrorCapture capture;
	dxt->fill(Color(1, 1, 1, 1));
	dxt->fill_rect(Rect2i(0, 0, 1, 1), Color(1, 1, 1, 1));
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].message, "Cannot fill in compressed image formats.");
	EXPECT_EQ(capture.errors[1].message, "Cannot fill rect in compressed image formats.");
	EXPECT_EQ(dxt->get_data(), Image::create_empty(4, 4, false, Image::FORMAT_DXT1)->get_data());
}

// Which pixels of a 5x4 L8 image a fill_rect sets, as rows of '#' and '.'.
std::string filled_pattern(const Rect2i &p_rect) {
	// Mipmaps are requested on purpose: the levels behind the first 20 bytes act as a guard zone
	// that fill_rect must leave alone.
	Ref<Image> img = Image::create_empty(5, 4, true, Image::FORMAT_L8);
	img->fill_rect(p_rect, Color(1, 1, 1, 1));
	const Vector<uint8_t> d = img->get_data();
	std::string out;
	for (int y = 0; y < 4; y++) {
		for (int x = 0; x < 5; x++) {
			out += d[y * 5 + x] == 255 ? '#' : '.';
		}
		out += '/';
	}
	// Byte 20 is where level 1 begins, after 5 * 4 pixels of one byte. Any change there adds text
	// to the result, so the comparison fails with a readable reason.
	for (int64_t i = 20; i < d.size(); i++) {
		if (d[i] != 0) {
			out += "mipmap touched";
		}
	}
	return out;
}

TEST_F(ImageTest, FillRectNormalisesAndClips) {
	struct Case {
		Rect2i rect;
		const char *pattern;
	};
	// A negative size extends left and up from the position, so (3, 3, -2, -2) is the same area as
	// (1, 1, 2, 2). After that the area is cut to the image: (-3, 2, 5, 9) covers x from -3 to 1
	// and keeps columns 0 and 1. The lowest int is written as -2147483647 - 1 because 2147483648
	// does not fit an int, even before the minus sign is applied.
	const Case cases[] = {
		{ Rect2i(3, 3, -2, -2), "...../.##../.##../...../" },
		{ Rect2i(1, 1, 2, 2), "...../.##../.##../...../" },
		{ Rect2i(10, 10, 2, 2), "...../...../...../...../" },
		{ Rect2i(-3, 2, 5, 9), "...../...../##.../##.../" },
		{ Rect2i(-1, 1, 100, 2), "...../#####/#####/...../" },
		{ Rect2i(0, 0, 0, 3), "...../...../...../...../" },
		// Rectangles near the int limits clip in 64 bits instead of wrapping.
		{ Rect2i(2147483647, 0, 2147483647, 4), "...../...../...../...../" },
		{ Rect2i(2, 1, 2147483647, 1), "...../..###/...../...../" },
		{ Rect2i(-2147483647 - 1, 0, -2147483647 - 1, 2), "...../...../...../...../" },
		{ Rect2i(-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647), "...../...../...../...../" },
		{ Rect2i(4, 3, -2147483647 - 1, -2147483647 - 1), "####./####./####./...../" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(filled_pattern(c.rect), c.pattern) << c.rect.position.x << "," << c.rect.position.y << " " << c.rect.size.x << "x" << c.rect.size.y;
	}
}

} // namespace

namespace {

TEST_F(ImageTest, ConvertEveryUncompressedPairMatchesModel) {
	for (const ImageConvertCase &c : image_convert_cases) {
		const Image::Format src = Image::Format(c.src), dst = Image::Format(c.dst);
		const int ss = Image::get_format_pixel_size(src), ds = Image::get_format_pixel_size(dst);
		Vector<uint8_t> d;
		d.resize(4 * ss);
		memcpy(d.ptrw(), c.src_bytes, size_t(4 * ss));
		Ref<Image> img = Image::create_from_data(2, 2, false, src, d);
		Ref<Image> earlier;
		earlier.instantiate();
		// The copy shares the image's buffer at this point. Converting must therefore build a new
		// buffer, not rewrite the shared one in place; the last check of the loop depends on it.
		earlier->copy_from(img);
		img->convert(dst);
		ASSERT_EQ(img->get_format(), dst);
		ASSERT_EQ(img->get_data_size(), 4 * ds);
		EXPECT_EQ(0, memcmp(img->ptr(), c.dst_bytes, size_t(4 * ds)))
				<< Image::get_format_name(src).utf8().get_data() << " -> " << Image::get_format_name(dst).utf8().get_data();
		EXPECT_EQ(earlier->get_data(), d) << "a copy made before keeps its bytes";
	}
}

TEST_F(ImageTest, ConvertWorkedExamples) {
	// Converts a single pixel and returns its bytes as a std::vector, which compares directly with
	// the brace lists below.
	auto convert_bytes = [](Image::Format p_src, std::vector<uint8_t> p_bytes, Image::Format p_dst) {
		Vector<uint8_t> d;
		for (uint8_t b : p_bytes) {
			d.push_back(b);
		}
		Ref<Image> img = Image::create_from_data(1, 1, false, p_src, d);
		img->convert(p_dst);
		const Vector<uint8_t> out = img->get_data();
		return std::vector<uint8_t>(out.ptr(), out.ptr() + out.size());
	};
	// The expected greys fit luminance weights of about 0.2126, 0.7152 and 0.0722, rounded to the
	// nearest value: full green is 182.4 and gives 182, full blue is 18.4 and gives 18. R8 counts
	// as red with the other channels at 0, so 200 gives 42.5 and becomes 43.
	EXPECT_EQ(convert_bytes(Image::FORMAT_RGB8, { 0, 255, 0 }, Image::FORMAT_L8), std::vector<uint8_t>{ 182 });
	EXPECT_EQ(convert_bytes(Image::FORMAT_RGB8, { 0, 0, 255 }, Image::FORMAT_L8), std::vector<uint8_t>{ 18 });
	EXPECT_EQ(convert_bytes(Image::FORMAT_R8, { 200 }, Image::FORMAT_L8), std::vector<uint8_t>{ 43 });
	EXPECT_EQ(convert_bytes(Image::FORMAT_LA8, { 77, 10 }, Image::FORMAT_RGBA8), (std::vector<uint8_t>{ 77, 77, 77, 10 }));
	// The grey is 2.13 + 14.30 + 2.17 = 18.6, stored as 19. The alpha byte is carried over as it
	// is.
	EXPECT_EQ(convert_bytes(Image::FORMAT_RGBA8, { 10, 20, 30, 40 }, Image::FORMAT_LA8), (std::vector<uint8_t>{ 19, 40 }));
	// Grey-to-grey keeps every luminance byte.
	for (int v = 0; v < 256; v++) {
		ASSERT_EQ(convert_bytes(Image::FORMAT_RGB8, { uint8_t(v), uint8_t(v), uint8_t(v) }, Image::FORMAT_L8), std::vector<uint8_t>{ uint8_t(v) });
	}
	// A NaN payload of a half survives the channel copy.
	EXPECT_EQ(convert_bytes(Image::FORMAT_RGBAH, { 0x01, 0x7E, 0, 0, 0, 0, 0, 0x3C }, Image::FORMAT_RH), (std::vector<uint8_t>{ 0x01, 0x7E }));

	// Every level converts from its own level.
	Vector<uint8_t> chain;
	// The 21 pixels are the levels 4x4, 2x2 and 1x1, each pixel a different grey. The first pixel
	// of level 1 is 160, whereas averaging level 0 again would give 25, so rebuilding the chain
	// instead of converting it would be caught.
	for (int i = 0; i < 21; i++) {
		chain.push_back(uint8_t(i * 10));
		chain.push_back(uint8_t(i * 10));
		chain.push_back(uint8_t(i * 10));
	}
	Ref<Image> img = Image::create_from_data(4, 4, true, Image::FORMAT_RGB8, chain);
	img->convert(Image::FORMAT_L8);
	ASSERT_EQ(img->get_data_size(), 21);
	for (int i = 0; i < 21; i++) {
		EXPECT_EQ(img->get_data()[i], i * 10);
	}
}

TEST_F(ImageTest, ConvertRefusals) {
	ErrorCapture capture;
	Ref<Image> empty;
	empty.instantiate();
	empty->convert(Image::FORMAT_RGBA8); // empty L8 image: nothing, no report
	EXPECT_EQ(capture.errors.size(), 0u);
	Ref<Image> dxt = Image::create_empty(4, 4, false, Image::FORMAT_DXT1);
	dxt->convert(Image::FORMAT_RGBA8);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Cannot convert to (or from) compressed formats. Use compress() and decompress() instead.");
	Ref<Image> img = Image::create_empty(2, 2, false, Image::FORMAT_RGBA8);
	// Three refusals in a row: one past the last format, a negative value and a compressed target.
	// Each adds one report to the one already there, and the image keeps its format.
	img->convert(Image::FORMAT_MAX);
	img->convert(Image::Format(-3));
	img->convert(Image::FORMAT_ETC);
	EXPECT_EQ(capture.errors.size(), 4u);
	EXPECT_EQ(capture.errors[1].message, "The Image format specified (47) is out of range. See Image's Format enum.");
	EXPECT_EQ(img->get_format(), Image::FORMAT_RGBA8);
	// Converting to the format an image already has must not touch the buffer. The copy and the
	// image still point to the same bytes afterwards, so no detach took place.
	Ref<Image> same;
	same.instantiate();
	same->copy_from(img);
	img->convert(Image::FORMAT_RGBA8);
	EXPECT_EQ(same->get_data().ptr(), img->get_data().ptr());

	Vector<uint8_t> texel;
	texel.push_back(10);
	texel.push_back(20);
	texel.push_back(30);
	texel.push_back(40);
	Ref<Image> ra = Image::create_from_data(1, 1, false, Image::FORMAT_RGBA8, texel);
	ra->convert_ra_rgba8_to_rg();
	// Red stays in red and the alpha value 40 moves to green. Blue and alpha read as 0 and 1, the
	// values for channels that the two-channel result lacks.
	EXPECT_EQ(ra->get_pixel(0, 0), Color(10 / 255.0f, 40 / 255.0f, 0, 1));
	Ref<Image> l8 = Image::create_empty(1, 1, false, Image::FORMAT_L8);
	l8->convert_ra_rgba8_to_rg();
	EXPECT_EQ(capture.errors.size(), 5u);
}

} // namespace

namespace {

// Builds an image from a literal byte list. The count must suit the size, format and mipmap flag:
// a wrong one yields an empty image, not a failed reference, and later checks then fail on its
// contents.
Ref<Image> image_from(int p_w, int p_h, Image::Format p_format, std::vector<uint8_t> p_bytes, bool p_mipmaps = false) {
	Vector<uint8_t> d;
	for (uint8_t b : p_bytes) {
		d.push_back(b);
	}
	return Image::create_from_data(p_w, p_h, p_mipmaps, p_format, d);
}

// Copies the whole buffer, mipmaps included, into a std::vector. Tests that use a position past
// level 0 count on the later levels being there.
std::vector<uint8_t> bytes(const Ref<Image> &p_image) {
	const Vector<uint8_t> d = p_image->get_data();
	return std::vector<uint8_t>(d.ptr(), d.ptr() + d.size());
}

// ---- Mipmaps

TEST_F(ImageTest, MipmapsWorkedExamples) {
	Ref<Image> one = Image::create_empty(1, 1, false, Image::FORMAT_RGBA8);
	// A 1x1 image has no smaller level, so the call succeeds and sets the flag while the size
	// stays at 4 bytes.
	EXPECT_EQ(one->generate_mipmaps(), OK);
	EXPECT_TRUE(one->has_mipmaps());
	EXPECT_EQ(one->get_data_size(), 4);

	Ref<Image> l8 = image_from(3, 1, Image::FORMAT_L8, { 10, 20, 30 });
	ASSERT_EQ(l8->generate_mipmaps(), OK);
	// A 3x1 image shrinks to 1x1 and uses the first two pixels: (10 + 20) / 2 = 15. The odd third
	// column takes no part.
	EXPECT_EQ(bytes(l8), (std::vector<uint8_t>{ 10, 20, 30, 15 }));

	Ref<Image> ties = image_from(2, 2, Image::FORMAT_L8, { 0, 1, 0, 1 });
	ties->generate_mipmaps();
	// The average is 2 / 4 = 0.5 and rounds up to 1. In the next image it is 0.25 and rounds to 0.
	EXPECT_EQ(bytes(ties)[4], 1);
	Ref<Image> low = image_from(2, 2, Image::FORMAT_L8, { 0, 0, 0, 1 });
	low->generate_mipmaps();
	EXPECT_EQ(bytes(low)[4], 0);

	// RGBA4444 top fields 15, 15, 15, 14: average 0.98333 * 15 = 14.75, truncated to 14.
	Ref<Image> packed = image_from(2, 2, Image::FORMAT_RGBA4444, { 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xE0 });
	packed->generate_mipmaps();
	// Level 0 fills bytes 0 to 7, so byte 9 is the high byte of the single pixel in level 1. Its
	// upper four bits are the field worked out above.
	EXPECT_EQ(bytes(packed)[9] >> 4, 14);

	// Red alternates between 255 and 0, and green and blue stay at 128. The red average of 127.5
	// rounds up, so the plain level is 128, 128, 128.
	const std::vector<uint8_t> normals = { 255, 128, 128, 0, 128, 128, 255, 128, 128, 0, 128, 128 };
	Ref<Image> plain = image_from(2, 2, Image::FORMAT_RGB8, normals);
	plain->generate_mipmaps(false);
	const std::vector<uint8_t> plain_bytes = bytes(plain);
	EXPECT_EQ(std::vector<uint8_t>(plain_bytes.begin() + 12, plain_bytes.end()), (std::vector<uint8_t>{ 128, 128, 128 }));
	Ref<Image> renorm = image_from(2, 2, Image::FORMAT_RGB8, normals);
	renorm->generate_mipmaps(true);
	const std::vector<uint8_t> renorm_bytes = bytes(renorm);
	// After averaging, all three components are equal and slightly above zero. Scaled to unit
	// length each is 1 / sqrt(3) = 0.577, stored as (0.577 / 2 + 0.5) * 255 = 201.
	EXPECT_EQ(std::vector<uint8_t>(renorm_bytes.begin() + 12, renorm_bytes.end()), (std::vector<uint8_t>{ 201, 201, 201 }));

	// Rebuilding ignores old levels.
	Ref<Image> again = image_from(2, 2, Image::FORMAT_L8, { 4, 8, 12, 16, 99 }, true);
	again->generate_mipmaps();
	// The stale level held 99. The new one is (4 + 8 + 12 + 16) / 4 = 10, taken from level 0.
	EXPECT_EQ(bytes(again)[4], 10);

	Ref<Image> rgbe = image_from(2, 2, Image::FORMAT_RGBE9995, std::vector<uint8_t>(16, 0));
	rgbe->generate_mipmaps();
	const std::vector<uint8_t> rgbe_bytes = bytes(rgbe);
	EXPECT_EQ(std::vector<uint8_t>(rgbe_bytes.begin() + 16, rgbe_bytes.end()), std::vector<uint8_t>(4, 0));

	ErrorCapture capture;
	Ref<Image> dxt = Image::create_empty(4, 4, false, Image::FORMAT_DXT1);
	// The error codes tell the two refusals apart: a compressed format is unavailable, an empty
	// image is unconfigured.
	EXPECT_EQ(dxt->generate_mipmaps(), ERR_UNAVAILABLE);
	Ref<Image> empty;
	empty.instantiate();
	EXPECT_EQ(empty->generate_mipmaps(), ERR_UNCONFIGURED);
}

TEST_F(ImageTest, MipmapsEveryFormatHasAChainOfTheRightSize) {
	for (int f = 0; f < Image::FORMAT_MAX; f++) {
		if (Image::is_format_compressed(Image::Format(f))) {
			continue;
		}
		// 7x3 has odd sides on both axes, which exercises the halving that rounds down: 3x1, then
		// 1x1.
		Ref<Image> img = Image::create_empty(7, 3, false, Image::Format(f));
		img->fill(Color(0.25, 0.5, 0.75, 1));
		ASSERT_EQ(img->generate_mipmaps(), OK);
		EXPECT_EQ(img->get_data_size(), Image::compute_data_size(7, 3, Image::Format(f), true));
		if (f == Image::FORMAT_RGB565) {
			continue; // its truncating 5-bit fields may lose one step per level
		}
		// A uniform image keeps its colour on every level.
		Ref<Image> last = img->get_image_from_mipmap(img->get_mipmap_count());
		// The last level is compared with what level 0 reads back, not with the fill colour,
		// because storing the colour may already have changed it.
		EXPECT_EQ(last->get_pixel(0, 0), img->get_pixel(0, 0)) << Image::get_format_name(Image::Format(f)).utf8().get_data();
	}
}

// The shared-exponent encoder as the mipmap reduction describes it, with bit operations.
uint32_t rgbe_by_bits(float r, float g, float b) {
	// Clamps to 0 through 65408. Both comparisons are false for a NaN, so it falls through to 0.
	auto cl = [](float c) { return c > 65408.0f ? 65408.0f : (c > 0.0f ? c : 0.0f); };
	r = cl(r);
	g = cl(g);
	b = cl(b);
	// The floor of 2^-16 keeps the exponent from going below its smallest value when all the
	// channels are tiny or zero.
	const float m = std::max(std::max(r, g), std::max(b, std::ldexp(1.0f, -16)));
	uint32_t mb;
	memcpy(&mb, &m, 4);
	// Adding 0x07800000 raises the float's exponent by 15. The extra 0x4000 is half a step of the
	// 9-bit mantissa, so a maximum about to round up carries into the exponent. The mask then
	// leaves a pure power of two: for a maximum of 1 this is 2^15 = 32768.
	const uint32_t sb = (mb + 0x07804000u) & 0x7F800000u;
	float s;
	memcpy(&s, &sb, 4);
	auto mant = [s](float c) {
		// Adding the large power of two pushes the channel down so that the float's lowest 9 bits
		// become its mantissa, rounded to even by the addition itself. For a channel of 1 the sum
		// is 32769, whose low bits are 256.
		const float sum = s + c;
		uint32_t bits;
		memcpy(&bits, &sum, 4);
		return bits & 0x1FFu;
	};
	// Multiplying by 16 moves the float exponent from bit 23 to bit 27 and lets its high bits
	// overflow away; the constant adds 2. For a maximum of 1 the exponent is 142, which leaves 14
	// and becomes 16.
	return (sb * 16u + 0x10000000u) | mant(b) << 18 | mant(g) << 9 | mant(r);
}

TEST(ImageRGBE9995, BothDescriptionsAgree) {
	// A fixed start value makes the sequence the same on each run, so a failing triple can be
	// reproduced.
	uint32_t state = 12345;
	auto next = [&state]() {
		state = state * 1664525u + 1013904223u;
		return state;
	};
	for (int i = 0; i < 200000; i++) {
		// Random magnitudes across the whole range, including beyond the clamp.
		const float r = std::ldexp(float(next() % 100000) / 100000.0f, int(next() % 40) - 20);
		const float g = std::ldexp(float(next() % 100000) / 100000.0f, int(next() % 40) - 20);
		// Each channel is a fraction times 2^-20 up to 2^19, so the three often differ widely in
		// size. That matters because the largest one sets the exponent for all. Every seventh blue
		// is exactly 0.
		const float b = i % 7 == 0 ? 0.0f : std::ldexp(float(next() % 100000) / 100000.0f, int(next() % 40) - 20);
		ASSERT_EQ(HalfFloat::encode_rgbe9995(r, g, b), rgbe_by_bits(r, g, b)) << r << " " << g << " " << b;
	}
}

// ---- Rectangles

TEST_F(ImageTest, BlitRectClipsAtBothImages) {
	std::vector<uint8_t> src_bytes(16);
	for (int i = 0; i < 16; i++) {
		src_bytes[i] = uint8_t(i + 1);
	}
	Ref<Image> src = image_from(4, 4, Image::FORMAT_L8, src_bytes);
	Ref<Image> dst = Image::create_empty(4, 4, false, Image::FORMAT_L8);
	// Cutting two columns off the left of the source also moves the target by two. Source columns
	// 0 and 1 land in columns 2 and 3, and not at the left edge.
	dst->blit_rect(src, Rect2i(-2, 0, 4, 4), Vector2i(0, 0));
	EXPECT_EQ(bytes(dst), (std::vector<uint8_t>{ 0, 0, 1, 2, 0, 0, 5, 6, 0, 0, 9, 10, 0, 0, 13, 14 }));
	Ref<Image> dst2 = Image::create_empty(4, 4, false, Image::FORMAT_L8);
	// A negative target drops the first row and column of the source, so the copy starts with
	// pixel (1, 1), whose value is 6.
	dst2->blit_rect(src, Rect2i(0, 0, 4, 4), Vector2i(-1, -1));
	EXPECT_EQ(bytes(dst2), (std::vector<uint8_t>{ 6, 7, 8, 0, 10, 11, 12, 0, 14, 15, 16, 0, 0, 0, 0, 0 }));

	// Extreme script rectangles clip in 64 bits and copy nothing.
	Ref<Image> dst3 = Image::create_empty(4, 4, false, Image::FORMAT_L8);
	dst3->blit_rect(src, Rect2i(2147483647, 0, 2147483647, 4), Vector2i(0, 0));
	dst3->blit_rect(src, Rect2i(-2147483647 - 1, 0, 2147483647, 4), Vector2i(2147483647, 0));
	dst3->blit_rect(src, Rect2i(0, 0, 4, 4), Vector2i(-2147483647 - 1, -2147483647 - 1));
	EXPECT_EQ(bytes(dst3), std::vector<uint8_t>(16, 0));

	ErrorCapture capture;
	Ref<Image> rgba = Image::create_empty(4, 4, false, Image::FORMAT_RGBA8);
	// Each call breaks a different rule: formats that differ, an empty target, a null source. The
	// empty target is L8 like the source, so the format check lets it through and the size check
	// reports it.
	rgba->blit_rect(src, Rect2i(0, 0, 4, 4), Vector2i(0, 0));
	Ref<Image> empty;
	empty.instantiate();
	empty->blit_rect(src, Rect2i(0, 0, 4, 4), Vector2i(0, 0));
	rgba->blit_rect(Ref<Image>(), Rect2i(0, 0, 4, 4), Vector2i(0, 0));
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_NE(capture.errors[0].error.find("format != p_src->format"), std::string::npos);
	EXPECT_NE(capture.errors[1].error.find("dsize == 0"), std::string::npos);
	EXPECT_EQ(capture.errors[2].message, "Cannot blit_rect an image: invalid source Image object.");
	EXPECT_EQ(bytes(rgba), std::vector<uint8_t>(64, 0));
}

TEST_F(ImageTest, BlitRectOntoItselfMovesOverlappingRows) {
	std::vector<uint8_t> b(25);
	for (int i = 0; i < 25; i++) {
		b[i] = uint8_t(i);
	}
	// Down and right by one: every row copied from the original, as from a snapshot.
	Ref<Image> img = image_from(5, 5, Image::FORMAT_L8, b);
	// Source and target share 3x3 pixels. Copying rows from the top down would read rows that have
	// already been overwritten, so the order of the rows has to follow the direction of the move,
	// or a copy be taken first.
	img->blit_rect(img, Rect2i(0, 0, 4, 4), Vector2i(1, 1));
	std::vector<uint8_t> want = b;
	for (int y = 0; y < 4; y++) {
		for (int x = 0; x < 4; x++) {
			want[(y + 1) * 5 + x + 1] = b[y * 5 + x];
		}
	}
	EXPECT_EQ(bytes(img), want);
	// Up and left by one, and within one row.
	Ref<Image> up = image_from(5, 5, Image::FORMAT_L8, b);
	// The opposite direction, where the lower rows must still be intact when they are read. An
	// order that works for one direction alone fails one of the two cases.
	up->blit_rect(up, Rect2i(1, 1, 4, 4), Vector2i(0, 0));
	want = b;
	for (int y = 0; y < 4; y++) {
		for (int x = 0; x < 4; x++) {
			want[y * 5 + x] = b[(y + 1) * 5 + x + 1];
		}
	}
	EXPECT_EQ(bytes(up), want);
	Ref<Image> row = image_from(5, 1, Image::FORMAT_L8, { 1, 2, 3, 4, 5 });
	// Here the overlap lies within one row. A plain forward byte copy would repeat the first pixel
	// and give 1, 1, 1, 1, 1.
	row->blit_rect(row, Rect2i(0, 0, 4, 1), Vector2i(1, 0));
	EXPECT_EQ(bytes(row), (std::vector<uint8_t>{ 1, 1, 2, 3, 4 }));
}

TEST_F(ImageTest, BlitRectMaskCopiesWhereMaskIsOpaque) {
	Ref<Image> src = image_from(2, 2, Image::FORMAT_L8, { 10, 20, 30, 40 });
	// The mask is LA8, so its alpha values are the second bytes: 255, 0, 0 and 1. Any alpha above
	// 0 copies the pixel whole, without blending, which is why the last pixel arrives as 40.
	Ref<Image> mask = image_from(2, 2, Image::FORMAT_LA8, { 0, 255, 0, 0, 0, 0, 0, 1 });
	Ref<Image> dst = Image::create_empty(2, 2, false, Image::FORMAT_L8);
	dst->blit_rect_mask(src, mask, Rect2i(0, 0, 2, 2), Vector2i(0, 0));
	EXPECT_EQ(bytes(dst), (std::vector<uint8_t>{ 10, 0, 0, 40 }));
	Ref<Image> clear = Image::create_empty(2, 2, false, Image::FORMAT_LA8);
	Ref<Image> dst2 = Image::create_empty(2, 2, false, Image::FORMAT_L8);
	dst2->blit_rect_mask(src, clear, Rect2i(0, 0, 2, 2), Vector2i(0, 0));
	EXPECT_EQ(bytes(dst2), std::vector<uint8_t>(4, 0));
	ErrorCapture capture;
	// The mask has to match the source in size. The height agrees here, so the width check is the
	// one that reports.
	Ref<Image> narrow = Image::create_empty(1, 2, false, Image::FORMAT_LA8);
	dst2->blit_rect_mask(src, narrow, Rect2i(0, 0, 2, 2), Vector2i(0, 0));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Source image width is different from mask width.");
}

TEST_F(ImageTest, BlendRectIsStraightAlphaOver) {
	// Float pixels are used so that rounding to 8 bits does not blur the expected blends.
	Ref<Image> src = Image::create_empty(3, 1, false, Image::FORMAT_RGBAF);
	src->set_pixel(0, 0, Color(1, 0, 0, 0.5));
	src->set_pixel(1, 0, Color(1, 0, 0, 0.5));
	src->set_pixel(2, 0, Color(1, 1, 1, 0));
	Ref<Image> dst = Image::create_empty(3, 1, false, Image::FORMAT_RGBAF);
	dst->set_pixel(0, 0, Color(0, 0, 1, 1));
	dst->set_pixel(1, 0, Color(0, 0, 1, 0));
	dst->set_pixel(2, 0, Color(0.3, 0.3, 0.3, 0.3));
	dst->blend_rect(src, Rect2i(0, 0, 3, 1), Vector2i(0, 0));
	// Half-transparent red over opaque blue mixes evenly. Over a fully transparent pixel the
	// colour stays pure red with alpha 0.5, since the result is divided by the combined alpha. A
	// source alpha of 0 leaves the third pixel alone.
	EXPECT_EQ(dst->get_pixel(0, 0), Color(0.5, 0, 0.5, 1));
	EXPECT_EQ(dst->get_pixel(1, 0), Color(1, 0, 0, 0.5));
	EXPECT_EQ(dst->get_pixel(2, 0), Color(0.3, 0.3, 0.3, 0.3));

	// A compressed image is refused once, not once per pixel.
	Ref<Image> a = Image::create_empty(8, 8, false, Image::FORMAT_DXT5);
	// Both images are DXT5, so their formats match and the refusal comes from the compression. A
	// check inside the pixel loop would report 64 times.
	Ref<Image> b = Image::create_from_data(8, 8, false, Image::FORMAT_DXT5, bytes_of(64));
	ErrorCapture capture;
	a->blend_rect(b, Rect2i(0, 0, 8, 8), Vector2i(0, 0));
	EXPECT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(bytes(a), std::vector<uint8_t>(64, 0));
}

TEST_F(ImageTest, GetRegionAndCrop) {
	std::vector<uint8_t> b(16);
	for (int i = 0; i < 16; i++) {
		b[i] = uint8_t(i + 1);
	}
	Ref<Image> img = image_from(4, 4, Image::FORMAT_L8, b);
	img->generate_mipmaps();
	Ref<Image> region = img->get_region(Rect2i(1, 1, 2, 2));
	EXPECT_EQ(region->get_size(), Vector2i(2, 2));
	EXPECT_TRUE(region->has_mipmaps());
	// The first four bytes are the 2x2 area starting at value 6. The fifth belongs to the region's
	// 1x1 level, which is present but holds 0 and not the average of the four.
	EXPECT_EQ(bytes(region), (std::vector<uint8_t>{ 6, 7, 10, 11, 0 }));

	Ref<Image> crop = image_from(4, 4, Image::FORMAT_L8, b);
	// The crop reaches two pixels past the right and bottom edges. The part inside is copied and
	// the rest is filled with zeros.
	crop->crop_from_point(2, 2, 4, 4);
	EXPECT_EQ(bytes(crop), (std::vector<uint8_t>{ 11, 12, 0, 0, 15, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
	Ref<Image> same = image_from(4, 4, Image::FORMAT_L8, b);
	same->crop(4, 4);
	EXPECT_EQ(bytes(same), b);

	ErrorCapture capture;
	// In order: too many pixels, a start and width whose sum exceeds an int, an end one past the
	// limit, and a negative start. The second needs a 64-bit sum, which would otherwise wrap to a
	// negative number and pass.
	same->crop(16777216, 17);
	same->crop_from_point(2147483647, 0, 2147483647, 1);
	same->crop_from_point(1, 0, 16777216, 1);
	same->crop_from_point(-1, 0, 1, 1);
	ASSERT_EQ(capture.errors.size(), 4u);
	EXPECT_NE(capture.errors[1].error.find("p_x + p_width > MAX_WIDTH"), std::string::npos);
	EXPECT_EQ(capture.errors[2].message, "End x position cannot be greater than 16777216.");
	EXPECT_EQ(bytes(same), b);
}

TEST_F(ImageTest, FlipsAndTheirChains) {
	Ref<Image> x = image_from(3, 1, Image::FORMAT_RGB8, { 1, 2, 3, 4, 5, 6, 7, 8, 9 });
	// Whole pixels change places. Reversing single bytes would also swap red and blue and give 9,
	// 8, 7 at the start.
	x->flip_x();
	EXPECT_EQ(bytes(x), (std::vector<uint8_t>{ 7, 8, 9, 4, 5, 6, 1, 2, 3 }));
	Ref<Image> y = image_from(2, 3, Image::FORMAT_L8, { 1, 2, 3, 4, 5, 6 });
	y->flip_y();
	EXPECT_EQ(bytes(y), (std::vector<uint8_t>{ 5, 6, 3, 4, 1, 2 }));
	// The given level holds 77, which does not match the pixels. Flipping rebuilds the chain from
	// the flipped level 0, giving (100 + 0 + 100 + 0) / 4 = 50.
	Ref<Image> mm = image_from(2, 2, Image::FORMAT_L8, { 0, 100, 0, 100, 77 }, true);
	mm->flip_x();
	EXPECT_EQ(bytes(mm), (std::vector<uint8_t>{ 100, 0, 100, 0, 50 }));
}

TEST_F(ImageTest, FixAlphaEdgesTakesTheNearestOpaqueColour) {
	Ref<Image> img = Image::create_empty(10, 10, false, Image::FORMAT_RGBA8);
	img->set_pixel(1, 0, Color(1, 0, 0, 1)); // distance 1 from (1, 1)
	img->set_pixel(0, 0, Color(0, 1, 0, 1)); // distance sqrt(2)
	// Transparent pixels take the colour of the closest opaque pixel and keep an alpha of 0. Both
	// candidates lie near (1, 1), so the result depends on comparing distances, not on which one a
	// scan meets first.
	img->fix_alpha_edges();
	const Color c = img->get_pixel(1, 1);
	EXPECT_EQ(c, Color(1, 0, 0, 0));
	// The far corner is more than 12 pixels from the nearest opaque one. It is out of reach and
	// keeps its black.
	EXPECT_EQ(img->get_pixel(9, 9), Color(0, 0, 0, 0));
}

TEST_F(ImageTest, BumpMapOfAConstantHeightIsFlat) {
	Ref<Image> img = Image::create_empty(3, 2, true, Image::FORMAT_L8);
	img->fill(Color(0.5, 0.5, 0.5, 1));
	// The call changes the image in place: the format becomes RGBA8 and the mipmaps are dropped.
	img->bump_map_to_normal_map();
	EXPECT_EQ(img->get_format(), Image::FORMAT_RGBA8);
	EXPECT_FALSE(img->has_mipmaps());
	std::vector<uint8_t> want;
	for (int i = 0; i < 6; i++) {
		// A flat surface has the normal (0, 0, 1). Zero maps to 127.5 and is truncated to 127, and
		// 1 maps to 255.
		want.insert(want.end(), { 127, 127, 255, 255 });
	}
	EXPECT_EQ(bytes(img), want);
}

} // namespace

namespace {

// ---- Colour space, channels and orientation

TEST_F(ImageTest, GammaTablesMatchExactDecimalValues) {
	// A 256x1 ramp sends each byte value through the conversion in a single image.
	std::vector<uint8_t> all(256 * 3);
	for (int i = 0; i < 256; i++) {
		all[i * 3] = all[i * 3 + 1] = all[i * 3 + 2] = uint8_t(i);
	}
	Ref<Image> to_srgb = image_from(256, 1, Image::FORMAT_RGB8, all);
	to_srgb->linear_to_srgb();
	Ref<Image> to_linear = image_from(256, 1, Image::FORMAT_RGB8, all);
	to_linear->srgb_to_linear();
	for (int i = 0; i < 256; i++) {
		// Green is read for one direction and blue for the other, so the later channels of a pixel
		// are shown to be converted as well as the first.
		ASSERT_EQ(bytes(to_srgb)[i * 3 + 1], expected_linear_to_srgb[i]) << i;
		ASSERT_EQ(bytes(to_linear)[i * 3 + 2], expected_srgb_to_linear[i]) << i;
	}
	EXPECT_EQ(expected_linear_to_srgb[255], 255);

	Ref<Image> rgba = image_from(1, 1, Image::FORMAT_RGBA8, { 1, 128, 255, 7 }, false);
	rgba->linear_to_srgb();
	// Alpha is not a colour and keeps its 7 in both directions.
	EXPECT_EQ(bytes(rgba), (std::vector<uint8_t>{ 12, 187, 255, 7 }));
	Ref<Image> lin = image_from(1, 1, Image::FORMAT_RGBA8, { 12, 128, 255, 7 });
	lin->srgb_to_linear();
	EXPECT_EQ(bytes(lin), (std::vector<uint8_t>{ 0, 55, 255, 7 }));
	// Level 0 of this 2x1 image takes 8 bytes, so byte 8 is the first of level 1. It holds 1 where
	// level 0 holds 0, and its result of 12 shows that each level is converted and not rebuilt.
	Ref<Image> chain = image_from(2, 1, Image::FORMAT_RGBA8, { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1 }, true);
	chain->linear_to_srgb();
	EXPECT_EQ(bytes(chain)[8], 12);
	ErrorCapture capture;
	Ref<Image> l8 = Image::create_empty(1, 1, false, Image::FORMAT_L8);
	l8->srgb_to_linear();
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST_F(ImageTest, RgbeToSrgbAndPremultiply) {
	Ref<Image> hdr = Image::create_empty(2, 1, true, Image::FORMAT_RGBE9995);
	hdr->set_pixel(0, 0, Color(1, 1, 1));
	hdr->set_pixel(1, 0, Color(0, 0, 0));
	Ref<Image> srgb = hdr->rgbe_to_srgb();
	ASSERT_TRUE(srgb.is_valid());
	EXPECT_EQ(srgb->get_format(), Image::FORMAT_RGB8);
	EXPECT_TRUE(srgb->has_mipmaps());
	const std::vector<uint8_t> srgb_bytes = bytes(srgb);
	// The buffer continues with the 1x1 level, so just the first two RGB8 pixels, 6 bytes, are
	// compared.
	EXPECT_EQ(std::vector<uint8_t>(srgb_bytes.begin(), srgb_bytes.begin() + 6), (std::vector<uint8_t>{ 255, 255, 255, 0, 0, 0 }));

	Ref<Image> pm = image_from(4, 1, Image::FORMAT_RGBA8, { 255, 128, 1, 128, 0, 255, 9, 255, 200, 100, 50, 0, 0, 0, 0, 0 });
	pm->premultiply_alpha();
	// The results fit (colour * alpha + 255) >> 8. For 255 at alpha 128 that is 32895 >> 8 = 128,
	// and a colour of 1 stays 1. The added 255 keeps a colour unchanged at full alpha; at alpha 0
	// the result is 0.
	EXPECT_EQ(bytes(pm), (std::vector<uint8_t>{ 128, 64, 1, 128, 0, 255, 9, 255, 0, 0, 0, 0, 0, 0, 0, 0 }));
}

TEST_F(ImageTest, NormalMapToXyAndAdjustBcs) {
	Ref<Image> n = image_from(1, 1, Image::FORMAT_RGB8, { 10, 200, 30 });
	n->normal_map_to_xy();
	EXPECT_EQ(n->get_format(), Image::FORMAT_LA8);
	// Green, the y of the normal, becomes the luminance and red, the x, becomes the alpha. Blue is
	// dropped.
	EXPECT_EQ(bytes(n), (std::vector<uint8_t>{ 200, 10 }));
	ErrorCapture capture;
	Ref<Image> dxt = Image::create_from_data(4, 4, false, Image::FORMAT_DXT1, bytes_of(8));
	dxt->normal_map_to_xy();
	EXPECT_EQ(dxt->get_data(), bytes_of(8));
	EXPECT_EQ(dxt->get_format(), Image::FORMAT_DXT1);

	// Brightness, contrast and saturation, followed by one RGBA8 pixel before and after. Alpha is
	// expected unchanged in each case.
	struct Case {
		float b, c, s;
		std::vector<uint8_t> in, out;
	};
	// Saturation 0 replaces a colour by the plain mean of its channels, so pure red gives 255 / 3
	// = 85. Results are truncated: a mean of 20 comes out as 19. Even with all three factors at 1
	// the float arithmetic runs, so 1 becomes 0 and 63 becomes 62, while 64 and 200 survive.
	const Case cases[] = {
		{ 2, 1, 1, { 100, 100, 100, 50 }, { 200, 200, 200, 50 } },
		{ 1, 1, 0, { 10, 20, 30, 255 }, { 19, 19, 19, 255 } },
		{ 1, 1, 0, { 255, 0, 0, 255 }, { 85, 85, 85, 255 } },
		{ 1, 1, 1, { 1, 63, 64, 0 }, { 0, 62, 64, 0 } },
		{ 1, 1, 1, { 0, 200, 255, 9 }, { 0, 200, 255, 9 } },
	};
	for (const Case &c : cases) {
		Ref<Image> img = image_from(1, 1, Image::FORMAT_RGBA8, c.in);
		img->adjust_bcs(c.b, c.c, c.s);
		EXPECT_EQ(bytes(img), c.out);
	}
	// normal_map_to_xy was called on a compressed image under the same capture, so the list is
	// emptied before the next count.
	capture.errors.clear();
	dxt->adjust_bcs(1, 2, 3);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Cannot adjust_bcs in compressed image formats.");
}

TEST_F(ImageTest, ShrinkX2) {
	std::vector<uint8_t> b(15);
	for (int i = 0; i < 15; i++) {
		b[i] = uint8_t(i * 4);
	}
	Ref<Image> odd = image_from(5, 3, Image::FORMAT_L8, b);
	odd->shrink_x2();
	EXPECT_EQ(odd->get_size(), Vector2i(2, 1));
	// Each output pixel averages a 2x2 group. The first is (0 + 4 + 20 + 24) / 4 = 12 and the
	// second (8 + 12 + 28 + 32) / 4 = 20. The odd last column and row are left out.
	EXPECT_EQ(bytes(odd), (std::vector<uint8_t>{ 12, 20 }));

	Ref<Image> chain = image_from(4, 4, Image::FORMAT_L8, std::vector<uint8_t>(21, 0), true);
	chain->fill(Color(0.5, 0.5, 0.5));
	std::vector<uint8_t> before = bytes(chain);
	chain->shrink_x2();
	EXPECT_EQ(chain->get_size(), Vector2i(2, 2));
	EXPECT_TRUE(chain->has_mipmaps());
	// With mipmaps nothing is averaged. Level 0, 16 bytes, is cut off and level 1 becomes the new
	// base.
	EXPECT_EQ(bytes(chain), std::vector<uint8_t>(before.begin() + 16, before.end()));

	ErrorCapture capture;
	// Three images that cannot shrink: a side that would reach 0, a chain with no level below the
	// first, and a compressed image without mipmaps. Each one reports and keeps its size.
	Ref<Image> thin = Image::create_empty(1, 4, false, Image::FORMAT_L8);
	thin->shrink_x2();
	EXPECT_EQ(thin->get_size(), Vector2i(1, 4));
	Ref<Image> tiny = Image::create_empty(1, 1, true, Image::FORMAT_RGBA8);
	tiny->shrink_x2();
	EXPECT_EQ(tiny->get_size(), Vector2i(1, 1));
	EXPECT_EQ(tiny->get_data_size(), 4);
	Ref<Image> dxt = Image::create_empty(8, 8, false, Image::FORMAT_DXT1);
	dxt->shrink_x2();
	EXPECT_EQ(dxt->get_size(), Vector2i(8, 8));
	EXPECT_EQ(capture.errors.size(), 3u);
	// A compressed image can shrink when it has a chain, because dropping the first 32 bytes needs
	// no decoding. The new base is the 4x4 level.
	Ref<Image> dxt_chain = Image::create_from_data(8, 8, true, Image::FORMAT_DXT1, bytes_of(32 + 8 + 8 + 8));
	dxt_chain->shrink_x2();
	EXPECT_EQ(dxt_chain->get_size(), Vector2i(4, 4));
	EXPECT_EQ(dxt_chain->get_data(), bytes_of(56).slice(32));
}

// Prints level 0 of an L8 image as text, one character per pixel and a slash after each row, so a
// rotation can be read directly from the expected string.
std::string rows_of(const Ref<Image> &p_image) {
	std::string out;
	const std::vector<uint8_t> b = bytes(p_image);
	for (int y = 0; y < p_image->get_height(); y++) {
		for (int x = 0; x < p_image->get_width(); x++) {
			out += char(b[y * p_image->get_width() + x]);
		}
		out += '/';
	}
	return out;
}

TEST_F(ImageTest, Rotations) {
	Ref<Image> img = image_from(3, 2, Image::FORMAT_L8, { 'a', 'b', 'c', 'd', 'e', 'f' });
	img->rotate_90(CLOCKWISE);
	// Turned clockwise, the left column read from the bottom up becomes the first row. The 3x2
	// image is now 2 wide and 3 high.
	EXPECT_EQ(rows_of(img), "da/eb/fc/");
	Ref<Image> ccw = image_from(3, 2, Image::FORMAT_L8, { 'a', 'b', 'c', 'd', 'e', 'f' });
	ccw->rotate_90(COUNTERCLOCKWISE);
	EXPECT_EQ(rows_of(ccw), "cf/be/ad/");
	Ref<Image> r180 = image_from(2, 1, Image::FORMAT_L8, { 'a', 'b' });
	r180->rotate_180();
	EXPECT_EQ(rows_of(r180), "ba/");
	Ref<Image> one = image_from(1, 1, Image::FORMAT_RGBAF, std::vector<uint8_t>(16, 3));
	one->rotate_180();
	one->rotate_90(CLOCKWISE);
	EXPECT_EQ(bytes(one), std::vector<uint8_t>(16, 3));

	// Against numpy.rot90 (counterclockwise for k = 1) on shapes square and not, for several
	// pixel sizes: a reference computed here by index arithmetic of rot90's definition.
	const int shapes[][2] = { { 1, 5 }, { 5, 1 }, { 4, 4 }, { 5, 5 }, { 7, 3 }, { 6, 10 }, { 13, 8 } };
	const Image::Format formats[] = { Image::FORMAT_L8, Image::FORMAT_RGB8, Image::FORMAT_RGBAF };
	for (const auto &shape : shapes) {
		for (Image::Format f : formats) {
			const int w = shape[0], h = shape[1];
			const int ps = Image::get_format_pixel_size(f);
			std::vector<uint8_t> src(size_t(w * h * ps));
			for (size_t i = 0; i < src.size(); i++) {
				src[i] = uint8_t(i * 13 + 5);
			}
			// The direction is cast from an int: 0 is clockwise and 1 counterclockwise, matching
			// the two branches of the index formula below.
			for (int dir = 0; dir < 2; dir++) {
				Ref<Image> r = image_from(w, h, f, src);
				r->rotate_90(ClockDirection(dir));
				ASSERT_EQ(r->get_size(), Vector2i(h, w));
				const std::vector<uint8_t> got = bytes(r);
				// w and h still name the source, so the rotated image has w rows of h pixels. That
				// is why y2 runs to w and a row is h pixels long.
				for (int y2 = 0; y2 < w; y2++) {
					for (int x2 = 0; x2 < h; x2++) {
						// rot90(a, k=1)[i][j] = a[j][W-1-i] (counterclockwise); clockwise is k=-1: a[H-1-j][i].
						const int sx = dir == 0 ? y2 : w - 1 - y2;
						// For the clockwise case of the 3x2 letters, the target (0, 0) reads
						// source column 0 and row 2 - 1 - 0 = 1, which is 'd'.
						const int sy = dir == 0 ? h - 1 - x2 : x2;
						ASSERT_EQ(0, memcmp(&got[size_t((y2 * h + x2) * ps)], &src[size_t((sy * w + sx) * ps)], size_t(ps)))
								<< w << "x" << h << " dir " << dir;
					}
				}
			}
			// Four quarter turns must give the start back, including for shapes that are not
			// square, where the width and height swap each time.
			Ref<Image> four = image_from(w, h, f, src);
			for (int k = 0; k < 4; k++) {
				four->rotate_90(CLOCKWISE);
			}
			EXPECT_EQ(bytes(four), src);
		}
	}
	Ref<Image> mm = image_from(2, 1, Image::FORMAT_L8, { 10, 30, 77 }, true);
	mm->rotate_90(CLOCKWISE);
	// The level handed in was 77. After the turn it is rebuilt as (10 + 30) / 2 = 20.
	EXPECT_EQ(bytes(mm), (std::vector<uint8_t>{ 10, 30, 20 }));
	ErrorCapture capture;
	Ref<Image> dxt = Image::create_empty(4, 4, false, Image::FORMAT_DXT1);
	dxt->rotate_180();
	Ref<Image> empty;
	empty.instantiate();
	// The empty image fails at the dimension check with the same wording that creation uses, while
	// the compressed one is refused for its format.
	empty->rotate_90(CLOCKWISE);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].message, "Cannot rotate in compressed image formats.");
	EXPECT_EQ(capture.errors[1].message, "The Image width specified (0 pixels) must be greater than 0 pixels.");
}

} // namespace

namespace {

// ---- Resampling and resize

Ref<Image> resample_pattern() {
	// A fresh copy on each call, because resize works in place. The 13x9 size shares no simple
	// ratio with the targets, so sample positions fall between pixels.
	return image_from(13, 9, Image::FORMAT_RGB8, std::vector<uint8_t>(std::begin(resample_source), std::end(resample_source)));
}

TEST_F(ImageTest, ResizeNearestAndBilinearMatchModel) {
	struct Case {
		Image::Interpolation mode;
		int w, h;
		const uint8_t *expected;
	};
	const Case cases[] = {
		{ Image::INTERPOLATE_NEAREST, 6, 4, resample_nearest_6x4 },
		{ Image::INTERPOLATE_NEAREST, 31, 23, resample_nearest_31x23 },
		{ Image::INTERPOLATE_BILINEAR, 6, 4, resample_bilinear_6x4 },
		{ Image::INTERPOLATE_BILINEAR, 31, 23, resample_bilinear_31x23 },
	};
	for (const Case &c : cases) {
		Ref<Image> img = resample_pattern();
		img->resize(c.w, c.h, c.mode);
		ASSERT_EQ(img->get_size(), Vector2i(c.w, c.h));
		// The bytes must match exactly here, with no tolerance as in the cubic and Lanczos tests.
		// c.w * c.h * 3 is the RGB8 byte count of the target.
		EXPECT_EQ(bytes(img), std::vector<uint8_t>(c.expected, c.expected + c.w * c.h * 3)) << int(c.mode) << " " << c.w;
	}
	// Same size through a kernel is exact: checked on the model's identity case.
	EXPECT_EQ(std::vector<uint8_t>(std::begin(resample_bilinear_13x9), std::end(resample_bilinear_13x9)), bytes(resample_pattern()));
	EXPECT_EQ(std::vector<uint8_t>(std::begin(resample_nearest_13x9), std::end(resample_nearest_13x9)), bytes(resample_pattern()));
}

TEST_F(ImageTest, ResizeCubicAndLanczosAgreeWithPillowInside) {
	struct Case {
		Image::Interpolation mode;
		int w, h;
		const uint8_t *expected;
	};
	const Case cases[] = {
		{ Image::INTERPOLATE_LANCZOS, 6, 4, resample_lanczos_down },
		{ Image::INTERPOLATE_CUBIC, 31, 23, resample_cubic_up },
	};
	for (const Case &c : cases) {
		Ref<Image> img = resample_pattern();
		img->resize(c.w, c.h, c.mode);
		const std::vector<uint8_t> got = bytes(img);
		// Interior texels: away from the edges, where the clamping of the taps differs.
		const int margin = c.w > 13 ? 5 : 1;
		// Counts the samples compared, so that a margin too large for the target cannot make the
		// test pass by skipping all of them. With a margin of 1, the 6x4 case leaves 4 * 2 * 3 =
		// 24.
		int compared = 0;
		for (int y = margin; y < c.h - margin; y++) {
			for (int x = margin; x < c.w - margin; x++) {
				for (int ch = 0; ch < 3; ch++) {
					const int i = (y * c.w + x) * 3 + ch;
					// One step of difference is allowed for rounding between the two
					// implementations.
					ASSERT_LE(std::abs(int(got[i]) - int(c.expected[i])), 1) << "mode " << int(c.mode) << " at " << x << "," << y;
					compared++;
				}
			}
		}
		EXPECT_GT(compared, 0);
	}
}

TEST_F(ImageTest, ResizeLanczosEnlargingMatchesModel) {
	// Enlarging, the tap window trunc(center) - half + 1 .. trunc(center) + half leaves out one
	// small left tap that Pillow takes, so this case is checked against the Python model.
	Ref<Image> img = resample_pattern();
	img->resize(31, 23, Image::INTERPOLATE_LANCZOS);
	const std::vector<uint8_t> got = bytes(img);
	for (size_t i = 0; i < got.size(); i++) {
		ASSERT_LE(std::abs(int(got[i]) - int(resample_lanczos_up_model[i])), 1) << i;
	}
}

TEST_F(ImageTest, ResizeKernelEdgeCases) {
	// A 1x1 image enlarged is uniform with every kernel.
	for (int mode = 0; mode <= 4; mode++) {
		if (mode == Image::INTERPOLATE_CUBIC) {
			continue; // its sixteen weights are not normalised at the edges
		}
		Ref<Image> one = image_from(1, 1, Image::FORMAT_RGBA8, { 9, 99, 199, 255 });
		one->resize(5, 3, Image::Interpolation(mode));
		for (int i = 0; i < 15; i++) {
			// Green of each of the 15 pixels must stay 99. Weights that do not add up to 1 would
			// darken or brighten it.
			ASSERT_EQ(bytes(one)[i * 4 + 1], 99) << mode;
		}
	}
	// Bilinear halving rounds the 2x2 average down, unlike the mipmap reduction.
	Ref<Image> half = image_from(2, 2, Image::FORMAT_L8, { 0, 1, 0, 1 });
	// The average is 0.5 and becomes 0. The mipmap reduction turns the same four pixels into 1, so
	// the two paths cannot replace each other.
	half->resize(1, 1, Image::INTERPOLATE_BILINEAR);
	EXPECT_EQ(bytes(half)[0], 0);
	// Float and half results of cubic keep their overshoot; 8-bit results are clamped.
	Ref<Image> edge = Image::create_empty(4, 1, false, Image::FORMAT_RF);
	// Two black pixels, then two of value 1: a hard step, which makes the negative weights of the
	// cubic kernel visible.
	edge->set_pixel(2, 0, Color(1, 0, 0));
	edge->set_pixel(3, 0, Color(1, 0, 0));
	// The half copy is taken before the resize, so both versions start from the same pixels.
	Ref<Image> edge_h = edge->duplicate();
	edge_h->convert(Image::FORMAT_RH);
	edge->resize(16, 1, Image::INTERPOLATE_CUBIC);
	edge_h->resize(16, 1, Image::INTERPOLATE_CUBIC);
	float lowest = 0;
	for (int x = 0; x < 16; x++) {
		lowest = std::min(lowest, edge->get_pixel(x, 0).r);
		// The half result equals the float result after encoding. The weighted sum is thus formed
		// in full precision and reduced once at the end.
		EXPECT_EQ(edge_h->get_pixel(x, 0).r, HalfFloat::half_to_float(HalfFloat::float_to_half(edge->get_pixel(x, 0).r)));
	}
	EXPECT_LT(lowest, 0.0f);
}

TEST_F(ImageTest, ResizeChecksAndRefusals) {
	struct Case {
		int w, h;
		const char *message;
	};
	const Case cases[] = {
		{ 0, 10, "Image width must be greater than 0." },
		{ 10, -1, "Image height must be greater than 0." },
		{ 16777217, 1, "Image width cannot be greater than 16777216 pixels." },
		{ 16384, 16385, "Too many pixels for image, maximum is 268435456 pixels." },
		{ 65536, 65536, "Too many pixels for image, maximum is 268435456 pixels." },
	};
	Ref<Image> img = image_from(2, 1, Image::FORMAT_L8, { 5, 6 });
	for (const Case &c : cases) {
		// The capture sits inside the loop, so each case starts with an empty list and index 0 is
		// its own message. Two rows test the product: 16384 * 16385 is just over the limit, and
		// 65536 * 65536 would wrap to 0 in 32 bits.
		ErrorCapture capture;
		img->resize(c.w, c.h);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, c.message);
		EXPECT_EQ(bytes(img), (std::vector<uint8_t>{ 5, 6 }));
	}
	// An interpolation outside the enumeration is refused; the image keeps its pixels.
	for (int mode : { -1, 5 }) {
		ErrorCapture capture;
		// The target size is fine, so the mode is the sole reason for refusing. The check has to
		// come before the image is resized for the pixels to survive.
		img->resize(4, 4, Image::Interpolation(mode));
		EXPECT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(img->get_size(), Vector2i(2, 1));
		EXPECT_EQ(bytes(img), (std::vector<uint8_t>{ 5, 6 }));
	}
	ErrorCapture capture;
	Ref<Image> empty;
	empty.instantiate();
	// resize reports an empty image, while resize_to_po2 further down returns silently for the
	// same image.
	empty->resize(4, 4);
	Ref<Image> dxt = Image::create_empty(4, 4, false, Image::FORMAT_DXT1);
	dxt->resize(8, 8);
	dxt->resize_to_po2();
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].message, "Cannot resize image before creating it, use set_data() first.");
	EXPECT_EQ(capture.errors[2].message, "Cannot resize in compressed image formats.");
	capture.errors.clear();
	empty->resize_to_po2();
	EXPECT_EQ(capture.errors.size(), 0u);
}

TEST_F(ImageTest, ResizeKeepsFormatAndChain) {
	// Same size: nothing at all happens, not even a conversion round trip.
	Ref<Image> packed = Image::create_from_data(2, 2, true, Image::FORMAT_RGBE9995, bytes_of(20));
	// bytes_of gives bit patterns that decoding and encoding need not return unchanged, so equal
	// bytes show that the call ended before any conversion.
	packed->resize(2, 2, Image::INTERPOLATE_TRILINEAR);
	EXPECT_EQ(packed->get_data(), bytes_of(20));

	Ref<Image> a4 = Image::create_empty(4, 4, true, Image::FORMAT_RGBA4444);
	a4->fill(Color(1, 0, 0, 1));
	a4->resize(8, 2);
	EXPECT_EQ(a4->get_format(), Image::FORMAT_RGBA4444);
	EXPECT_TRUE(a4->has_mipmaps());
	// The chain is rebuilt for the new size, here 8x2, 4x1, 2x1 and 1x1. The size alone would not
	// show that the format returned to RGBA4444, so both are checked.
	EXPECT_EQ(a4->get_data_size(), Image::compute_data_size(8, 2, Image::FORMAT_RGBA4444, true));
	EXPECT_EQ(a4->get_pixel(7, 1), Color(1, 0, 0, 1));

	// Trilinear: without mipmaps, or when enlarging, it is bilinear.
	Ref<Image> p1 = resample_pattern();
	p1->resize(6, 4, Image::INTERPOLATE_TRILINEAR);
	EXPECT_EQ(bytes(p1), std::vector<uint8_t>(resample_bilinear_6x4, resample_bilinear_6x4 + 72));
	// Trilinear sampling must not leave mipmaps behind on an image that had none.
	EXPECT_FALSE(p1->has_mipmaps());

	// Halving a mipmapped 256x256 image picks level 1 alone.
	Ref<Image> big = Image::create_empty(256, 256, false, Image::FORMAT_L8);
	for (int y = 0; y < 256; y++) {
		for (int x = 0; x < 256; x++) {
			big->set_pixel(x, y, Color((x * 7 + y * 3) % 256 / 255.0f, 0, 0));
		}
	}
	big->generate_mipmaps();
	Ref<Image> level1 = big->get_image_from_mipmap(1);
	big->resize(128, 128, Image::INTERPOLATE_TRILINEAR);
	// The result still has a chain, so its level 0 is taken out for the comparison with the former
	// level 1.
	EXPECT_EQ(big->get_image_from_mipmap(0)->get_data(), level1->get_data());

	// 300x300 to 100x100 blends levels 1 and 2 with weight 106/256 on level 1.
	Ref<Image> flat = Image::create_empty(300, 300, false, Image::FORMAT_L8);
	flat->fill(Color(1, 1, 1));
	flat->generate_mipmaps();
	// Level 1 white, level 2 black: the blend shows the weight.
	int64_t ofs2, size2;
	flat->get_mipmap_offset_and_size(2, ofs2, size2);
	// Clears level 2 and everything behind it, up to the end of the buffer. Level 1 stays white,
	// so the output brightness equals its weight in the blend.
	memset(flat->ptrw() + ofs2, 0, size_t(flat->get_data_size() - ofs2));
	flat->resize(100, 100, Image::INTERPOLATE_TRILINEAR);
	// The factor is 300 / 100 = 3 and log2(3) is 1.585, so level 1 gets 1 - 0.585 = 0.415 of the
	// blend, or 106 of 256. White then comes out as 27030 >> 8 = 105.
	EXPECT_EQ(flat->get_data()[0], (106 * 255) >> 8);

	Ref<Image> po2 = Image::create_empty(300, 200, false, Image::FORMAT_RGB8);
	po2->resize_to_po2();
	// Each side goes up to the next power of two by itself. With the square option both sides take
	// the larger one, 512.
	EXPECT_EQ(po2->get_size(), Vector2i(512, 256));
	po2 = Image::create_empty(300, 200, false, Image::FORMAT_RGB8);
	po2->resize_to_po2(true);
	EXPECT_EQ(po2->get_size(), Vector2i(512, 512));
}

} // namespace

namespace {

// ---- Analysis, compression dispatch, metrics and 3D sets

TEST_F(ImageTest, DetectAlphaAndUsedChannels) {
	// Alphas of 0, 1, 254 and 255 still count as on or off, so values one step from either end do
	// not force blending. The 128 in the next image does.
	EXPECT_EQ(image_from(2, 2, Image::FORMAT_RGBA8, { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 254, 0, 0, 0, 255 })->detect_alpha(), Image::ALPHA_BIT);
	EXPECT_EQ(image_from(2, 1, Image::FORMAT_RGBA8, { 0, 0, 0, 255, 0, 0, 0, 128 })->detect_alpha(), Image::ALPHA_BLEND);
	EXPECT_EQ(image_from(1, 1, Image::FORMAT_RGBA4444, { 0, 0 })->detect_alpha(), Image::ALPHA_NONE);
	// The blocks are all zero, so this answer comes from the format and not from the pixels.
	EXPECT_EQ(Image::create_empty(4, 4, false, Image::FORMAT_DXT5)->detect_alpha(), Image::ALPHA_BLEND);

	// Equal red, green and blue mean luminance alone. One alpha below 255 is enough to add the
	// alpha channel.
	EXPECT_EQ(image_from(2, 1, Image::FORMAT_RGBA8, { 9, 9, 9, 255, 80, 80, 80, 255 })->detect_used_channels(), Image::USED_CHANNELS_L);
	EXPECT_EQ(image_from(2, 1, Image::FORMAT_RGBA8, { 9, 9, 9, 255, 80, 80, 80, 200 })->detect_used_channels(), Image::USED_CHANNELS_LA);
	Ref<Image> red = image_from(2, 1, Image::FORMAT_RGB8, { 200, 0, 0, 10, 0, 0 });
	// The same pixels give three answers. By themselves they need just red, an sRGB source asks
	// for all three colours and a normal map for two channels.
	EXPECT_EQ(red->detect_used_channels(), Image::USED_CHANNELS_R);
	EXPECT_EQ(red->detect_used_channels(Image::COMPRESS_SOURCE_SRGB), Image::USED_CHANNELS_RGB);
	EXPECT_EQ(red->detect_used_channels(Image::COMPRESS_SOURCE_NORMAL), Image::USED_CHANNELS_RG);
	EXPECT_EQ(image_from(1, 1, Image::FORMAT_R8, { 3 })->detect_used_channels(Image::COMPRESS_SOURCE_SRGB), Image::USED_CHANNELS_R);
	ErrorCapture capture;
	Ref<Image> empty;
	empty.instantiate();
	EXPECT_EQ(empty->detect_used_channels(), Image::USED_CHANNELS_RGBA);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.last_error(), "Condition \"data.is_empty()\" is true. Returning: USED_CHANNELS_RGBA");
}

TEST_F(ImageTest, InvisibleAndUsedRect) {
	Ref<Image> empty;
	empty.instantiate();
	EXPECT_TRUE(empty->is_invisible());
	EXPECT_FALSE(Image::create_empty(2, 2, false, Image::FORMAT_RGB8)->is_invisible());
	Ref<Image> neg = Image::create_empty(2, 1, false, Image::FORMAT_RGBAF);
	// Negative zero has a sign bit but is still no opacity, so the alpha must be compared as a
	// number and not by its bits. The 1e-30 below is tiny and does count as visible.
	neg->fill(Color(1, 1, 1, -0.0f));
	EXPECT_TRUE(neg->is_invisible());
	neg->set_pixel(1, 0, Color(0, 0, 0, 1e-30f));
	EXPECT_FALSE(neg->is_invisible());

	Ref<Image> img = Image::create_empty(10, 10, false, Image::FORMAT_RGBA8);
	EXPECT_EQ(img->get_used_rect(), Rect2i());
	img->set_pixel(3, 7, Color(1, 1, 1, 1));
	EXPECT_EQ(img->get_used_rect(), Rect2i(3, 7, 1, 1));
	img->set_pixel(5, 2, Color(1, 1, 1, 0.5));
	// The rectangle grows to hold both pixels: x from 3 to 5 and y from 2 to 7. Both ends are
	// included, which gives 3 by 6.
	EXPECT_EQ(img->get_used_rect(), Rect2i(3, 2, 3, 6));
	EXPECT_EQ(Image::create_empty(10, 10, false, Image::FORMAT_RGBA16)->get_used_rect(), Rect2i(0, 0, 10, 10));
}

// Counts the calls of the hooks below. The hooks are plain function pointers with no user data, so
// they report through one global object that a test has to reset before use.
struct HookLog {
	int cpu_bc = 0, gpu_bc = 0, gpu_bptc = 0, astc = 0, decoded = 0;
	Image::ASTCFormat astc_format = Image::ASTC_FORMAT_4x4;
};
HookLog hook_log;

void cpu_bc(Image *, Image::UsedChannels) {
	hook_log.cpu_bc++;
}
// Fails on purpose, so that the dispatcher must go on to the CPU encoder.
Error gpu_bc_fails(Image *, Image::UsedChannels) {
	hook_log.gpu_bc++;
	return ERR_UNAVAILABLE;
}
Error gpu_bptc(Image *, Image::UsedChannels, int) {
	hook_log.gpu_bptc++;
	return OK;
}
void astc(Image *, Image::ASTCFormat p_format) {
	hook_log.astc++;
	hook_log.astc_format = p_format;
}
// Replaces the image with a black, transparent RGBA8 one of the same size and without mipmaps.
// Changing the format is the part that matters: an image is considered decompressed when its
// format is no longer compressed.
void decode_to_rgba8(Image *p_image) {
	hook_log.decoded++;
	p_image->set_data(p_image->get_width(), p_image->get_height(), false, Image::FORMAT_RGBA8, Image::create_empty(p_image->get_width(), p_image->get_height(), false, Image::FORMAT_RGBA8)->get_data());
}

TEST_F(ImageTest, CompressionDispatchAndDecompression) {
	hook_log = HookLog();
	Ref<Image> img = Image::create_empty(4, 4, false, Image::FORMAT_RGBA8);
	{
		ErrorCapture capture;
		// No encoder is installed for this mode, and the report names the missing hook. The modes
		// below it fail earlier, in the parameter check, with a different code.
		EXPECT_EQ(img->compress(Image::COMPRESS_ETC2), ERR_UNAVAILABLE);
		EXPECT_EQ(capture.errors.back().error, "Parameter \"_image_compress_etc2_func\" is null.");
		EXPECT_EQ(img->compress(Image::CompressMode(5)), ERR_INVALID_PARAMETER);
		EXPECT_EQ(capture.errors.back().message, "Invalid compress mode.");
		EXPECT_EQ(img->compress_from_channels(Image::COMPRESS_MAX, Image::USED_CHANNELS_RGBA), ERR_INVALID_PARAMETER);
		Ref<Image> empty;
		empty.instantiate();
		EXPECT_EQ(empty->compress_from_channels(Image::COMPRESS_S3TC, Image::USED_CHANNELS_RGBA), ERR_INVALID_DATA);
	}
	// These static hooks affect the whole process. They are set back to null after use, as is the
	// decoder at the end.
	Image::_image_compress_bc_func = cpu_bc;
	Image::_image_compress_bc_gpu_func = gpu_bc_fails;
	Image::_image_compress_bptc_gpu_func = gpu_bptc;
	Image::_image_compress_astc_func = astc;
	// The GPU encoder is tried first. It fails, the CPU encoder runs and the call counts as a
	// success, so both counters are 1. The hook does not alter the image, which stays RGBA8 for
	// the next calls.
	EXPECT_EQ(img->compress(Image::COMPRESS_S3TC), OK);
	EXPECT_EQ(hook_log.gpu_bc, 1);
	EXPECT_EQ(hook_log.cpu_bc, 1);
	{
		ErrorCapture capture;
		EXPECT_EQ(img->compress(Image::COMPRESS_BPTC), ERR_UNAVAILABLE); // RGBA8 never tries the GPU encoder
		EXPECT_EQ(hook_log.gpu_bptc, 0);
	}
	Ref<Image> half = Image::create_empty(4, 4, false, Image::FORMAT_RGBAH);
	// A half-float image does go to the GPU encoder. It succeeds, so the missing CPU encoder is no
	// obstacle.
	EXPECT_EQ(half->compress(Image::COMPRESS_BPTC), OK);
	EXPECT_EQ(hook_log.gpu_bptc, 1);
	EXPECT_EQ(img->compress_from_channels(Image::COMPRESS_ASTC, Image::USED_CHANNELS_R, Image::ASTC_FORMAT_8x8), OK);
	EXPECT_EQ(hook_log.astc_format, Image::ASTC_FORMAT_8x8);
	Image::_image_compress_bc_func = nullptr;
	Image::_image_compress_bc_gpu_func = nullptr;
	Image::_image_compress_bptc_gpu_func = nullptr;
	Image::_image_compress_astc_func = nullptr;

	// Decompressing needs both a compressed format and a decoder. The first call lacks the format
	// and the second lacks the decoder; both give the same code.
	EXPECT_EQ(img->decompress(), ERR_UNAVAILABLE);
	Ref<Image> dxt = Image::create_empty(4, 4, false, Image::FORMAT_DXT1);
	EXPECT_EQ(dxt->decompress(), ERR_UNAVAILABLE);
	EXPECT_FALSE(Image::can_decompress("s3tc"));
	Image::_image_decompress_bc_func = decode_to_rgba8;
	// The answer depends on whether a decoder is installed at that moment, and the name is
	// compared with its case.
	EXPECT_TRUE(Image::can_decompress("s3tc"));
	EXPECT_FALSE(Image::can_decompress("S3TC"));
	EXPECT_EQ(dxt->decompress(), OK);
	EXPECT_EQ(dxt->get_format(), Image::FORMAT_RGBA8);
	Image::_image_decompress_bc_func = nullptr;
}

TEST_F(ImageTest, ImageMetrics) {
	Ref<Image> black = Image::create_empty(2, 2, false, Image::FORMAT_RGB8);
	Ref<Image> white = Image::create_empty(2, 2, false, Image::FORMAT_RGB8);
	white->fill(Color(1, 1, 1));
	Dictionary same = black->compute_image_metrics(black, false);
	EXPECT_EQ(double(same["max"]), 0.0);
	EXPECT_EQ(double(same["mean"]), 0.0);
	// Without any error the signal-to-noise ratio would be a division by zero, so a fixed 1e10 is
	// returned.
	EXPECT_EQ(double(same["peak_snr"]), 1e10);
	Dictionary diff = black->compute_image_metrics(white, false);
	EXPECT_EQ(double(diff["max"]), 255.0);
	// The mean runs over four channels. Red, green and blue differ by 255 and alpha by nothing:
	// 765 / 4 = 191.25. The squares give 3 * 65025 / 4 = 48768.75.
	EXPECT_EQ(double(diff["mean"]), 191.25);
	EXPECT_EQ(double(diff["mean_squared"]), 48768.75);
	EXPECT_NEAR(double(diff["root_mean_squared"]), 220.836, 0.001);
	// The ratio is 10 * log10(65025 / 48768.75), or 10 * log10(4 / 3) = 1.249.
	EXPECT_NEAR(double(diff["peak_snr"]), 1.2494, 0.001);

	ErrorCapture capture;
	Ref<Image> empty;
	empty.instantiate();
	Dictionary none = empty->compute_image_metrics(white, false);
	// An empty image or a null argument still yields a filled dictionary, with infinite errors and
	// a ratio of 0, the worst possible match.
	EXPECT_TRUE(std::isinf(double(none["mean"])));
	EXPECT_EQ(double(none["peak_snr"]), 0.0);
	Dictionary null = white->compute_image_metrics(Ref<Image>(), true);
	EXPECT_TRUE(std::isinf(double(null["max"])));
	Ref<Image> hdr = Image::create_empty(2, 2, false, Image::FORMAT_RGBAF);
	hdr->fill(Color(2, 0, 0, 1));
	EXPECT_EQ(hdr->compute_image_metrics(white, false).size(), 0);
	Ref<Image> rgbe = Image::create_empty(2, 2, false, Image::FORMAT_RGBE9995);
	EXPECT_EQ(rgbe->compute_image_metrics(white, false).size(), 5);
	EXPECT_EQ(capture.errors.size(), 4u);
}

TEST(Image3DSet, ChecksLevelsInOrder) {
	// Builds a list of images from their sizes, in the order the check expects: all slices of
	// level 0, then those of level 1, and so on.
	auto slices = [](std::vector<Vector2i> p_sizes, Image::Format p_format = Image::FORMAT_RGBA8) {
		Vector<Ref<Image>> out;
		for (const Vector2i &s : p_sizes) {
			out.push_back(Image::create_empty(s.x, s.y, false, p_format));
		}
		return out;
	};
	const Image::Format f = Image::FORMAT_RGBA8;
	// Depth halves along with width and height. Two 4x4 slices are followed by one 2x2 and one
	// 1x1, four images in all; three are too few and five too many.
	EXPECT_EQ(Image::check_3d_image_set(f, 4, 4, 2, true, slices({ { 4, 4 }, { 4, 4 }, { 2, 2 }, { 1, 1 } })), Image::VALIDATE_3D_OK);
	EXPECT_EQ(Image::check_3d_image_set(f, 4, 4, 2, true, slices({ { 4, 4 }, { 4, 4 }, { 2, 2 } })), Image::VALIDATE_3D_ERR_MISSING_IMAGES);
	EXPECT_EQ(Image::check_3d_image_set(f, 4, 4, 2, true, slices({ { 4, 4 }, { 4, 4 }, { 2, 2 }, { 1, 1 }, { 1, 1 } })), Image::VALIDATE_3D_ERR_EXTRA_IMAGES);
	// The depth is already 1 and stays there, so the levels follow the longer side: 8x2, 4x1, 2x1,
	// 1x1.
	EXPECT_EQ(Image::check_3d_image_set(f, 8, 2, 1, true, slices({ { 8, 2 }, { 4, 1 }, { 2, 1 }, { 1, 1 } })), Image::VALIDATE_3D_OK);
	EXPECT_EQ(Image::check_3d_image_set(f, 1, 1, 1, true, slices({ { 1, 1 } })), Image::VALIDATE_3D_OK);
	Vector<Ref<Image>> with_null = slices({ { 4, 4 }, { 3, 3 } });
	// The null image goes in front of the 3x3 one, which has the wrong size. The answer names the
	// null, so slices are judged in order and the first fault decides.
	with_null.insert(1, Ref<Image>());
	EXPECT_EQ(Image::check_3d_image_set(f, 4, 4, 3, false, with_null), Image::VALIDATE_3D_ERR_IMAGE_EMPTY);
	EXPECT_EQ(Image::check_3d_image_set(f, 4, 4, 1, false, slices({ { 3, 3 } })), Image::VALIDATE_3D_ERR_IMAGE_SIZE_MISMATCH);
	// This image has both a wrong size and a wrong format, and the format is what gets reported.
	// Swapping the two checks would change the answer.
	EXPECT_EQ(Image::check_3d_image_set(f, 4, 4, 1, false, slices({ { 3, 3 } }, Image::FORMAT_L8)), Image::VALIDATE_3D_ERR_IMAGE_FORMAT_MISMATCH);
	Vector<Ref<Image>> mm;
	mm.push_back(Image::create_empty(4, 4, true, f));
	EXPECT_EQ(Image::check_3d_image_set(f, 4, 4, 1, false, mm), Image::VALIDATE_3D_ERR_IMAGE_HAS_MIPMAPS);
	EXPECT_EQ(Image::get_3d_image_set_error_text(Image::VALIDATE_3D_ERR_EXTRA_IMAGES), "Too many Images");
	EXPECT_EQ(Image::get_3d_image_set_error_text(Image::Image3DValidateError(9)), "");
}

} // namespace

namespace {

// ---- Script interface

Variant call_image(const Ref<Image> &p_image, const char *p_method, std::vector<Variant> p_args, Callable::CallError &r_error) {
	// The call takes an array of pointers, so the arguments have to stay in place until it
	// returns. They do: p_args belongs to this function and is not resized after the pointers are
	// collected.
	std::vector<const Variant *> ptrs;
	for (const Variant &v : p_args) {
		ptrs.push_back(&v);
	}
	return p_image->callp(StringName(p_method), ptrs.data(), int(ptrs.size()), r_error);
}

TEST_F(ImageTest, ScriptSurface) {
	const StringName cls("Image");
	EXPECT_EQ(ClassDB::get_integer_constant(cls, "MAX_WIDTH"), 16777216);
	EXPECT_EQ(ClassDB::get_integer_constant(cls, "MAX_HEIGHT"), 16777216);
	EXPECT_EQ(ClassDB::get_integer_constant(cls, "FORMAT_MAX"), 47);
	EXPECT_EQ(ClassDB::get_integer_constant(cls, "FORMAT_RGBA16I"), 46);
	EXPECT_EQ(ClassDB::get_integer_constant(cls, "COMPRESS_MAX"), 5);
	EXPECT_EQ(ClassDB::get_integer_constant(cls, "ASTC_FORMAT_8x8"), 1);
	EXPECT_EQ(ClassDB::get_integer_constant_enum(cls, "INTERPOLATE_LANCZOS"), StringName("Interpolation"));
	// A constant outside any enumeration gives an empty name, which is different from being
	// unknown: its value was read above.
	EXPECT_EQ(ClassDB::get_integer_constant_enum(cls, "MAX_WIDTH"), StringName());
	for (const char *e : { "Format", "Interpolation", "AlphaMode", "CompressMode", "UsedChannels", "CompressSource", "ASTCFormat" }) {
		EXPECT_FALSE(ClassDB::is_enum_bitfield(cls, e)) << e;
	}
	const char *methods[] = { "get_width", "get_height", "get_size", "has_mipmaps", "get_format", "get_data", "get_data_size", "convert",
		"get_mipmap_count", "get_mipmap_offset", "resize_to_po2", "resize", "shrink_x2", "crop", "flip_x", "flip_y", "generate_mipmaps",
		"clear_mipmaps", "create", "create_empty", "create_from_data", "set_data", "is_empty", "load", "load_from_file", "save_png",
		"save_png_to_buffer", "save_jpg", "save_jpg_to_buffer", "save_exr", "save_exr_to_buffer", "save_dds", "save_dds_to_buffer",
		"save_webp", "save_webp_to_buffer", "detect_alpha", "is_invisible", "detect_used_channels", "compress", "compress_from_channels",
		"decompress", "is_compressed", "rotate_90", "rotate_180", "fix_alpha_edges", "premultiply_alpha", "srgb_to_linear",
		"linear_to_srgb", "normal_map_to_xy", "rgbe_to_srgb", "bump_map_to_normal_map", "compute_image_metrics", "blit_rect",
		"blit_rect_mask", "blend_rect", "blend_rect_mask", "fill", "fill_rect", "get_used_rect", "get_region", "copy_from", "_set_data",
		"_get_data", "get_pixelv", "get_pixel", "set_pixelv", "set_pixel", "adjust_bcs", "load_png_from_buffer", "load_jpg_from_buffer",
		"load_webp_from_buffer", "load_tga_from_buffer", "load_bmp_from_buffer", "load_ktx_from_buffer", "load_dds_from_buffer",
		"load_exr_from_buffer", "load_svg_from_buffer", "load_svg_from_string" };
	// Guards the list itself. A name removed by accident would otherwise shorten the loop without
	// a failure.
	EXPECT_EQ(std::size(methods), 78u);
	for (const char *m : methods) {
		EXPECT_TRUE(ClassDB::has_method(cls, m, true)) << m;
	}
	EXPECT_TRUE(ClassDB::get_method(cls, "create")->is_static());
	EXPECT_TRUE(ClassDB::get_method(cls, "get_region")->is_const());
	EXPECT_EQ(ClassDB::get_method(cls, "save_exr")->get_default_argument_count(), 3);
	EXPECT_EQ(ClassDB::get_method(cls, "compute_image_metrics")->get_default_argument_count(), 0);

	Ref<Image> img = Image::create_empty(3, 2, true, Image::FORMAT_RGBA8);
	Callable::CallError ce;
	// Two arguments are given and the interpolation is filled in from its default, so the call
	// succeeds.
	call_image(img, "resize", { 6, 4 }, ce);
	EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(img->get_size(), Vector2i(6, 4));
	EXPECT_TRUE(img->has_mipmaps());
	call_image(img, "resize_to_po2", {}, ce);
	EXPECT_EQ(img->get_size(), Vector2i(8, 4));
	// create is static, yet it can be called through an instance. It returns a new image and
	// leaves img as it was.
	const Variant made = call_image(img, "create", { 8, 8, false, int(Image::FORMAT_RGBA8) }, ce);
	Ref<Image> created = made;
	ASSERT_TRUE(created.is_valid());
	EXPECT_EQ(created->get_data(), Image::create_empty(8, 8, false, Image::FORMAT_RGBA8)->get_data());
	// The method has no default arguments, so leaving out the second one must make the call fail
	// and not run with a guess.
	call_image(img, "compute_image_metrics", { Variant(created) }, ce);
	EXPECT_NE(ce.error, Callable::CallError::CALL_OK);

	List<PropertyInfo> props;
	img->get_property_list(&props);
	bool found = false;
	for (const PropertyInfo &p : props) {
		if (p.name == StringName("data")) {
			found = true;
			// The usage is storage alone: the property is saved with the object but carries no
			// editor flag.
			EXPECT_EQ(p.usage, uint32_t(PROPERTY_USAGE_STORAGE));
			EXPECT_EQ(p.type, Variant::DICTIONARY);
		}
	}
	EXPECT_TRUE(found);
	Ref<Image> other;
	other.instantiate();
	// Setting the property passes the dictionary to a fresh image, so a save and load through the
	// property system restores size and format.
	other->set("data", created->get("data"));
	EXPECT_EQ(other->get_size(), Vector2i(8, 8));
	EXPECT_EQ(other->get_format(), Image::FORMAT_RGBA8);
}

} // namespace
