/*
 * Holds pixels as one byte array plus width, height, format and a mipmap flag, and edits,
 * converts, resamples, compresses, loads and saves them. The array length must match the other
 * four fields, so initialize_data and copy_internals_from replace them together. Levels lie one
 * after another, largest first, at offsets worked out by the size arithmetic. Single pixels pass
 * through a Color codec, while bulk work picks typed routines from tables indexed by enum order.
 * Edits that touch just level 0 drop the chain first and rebuild it with generate_mipmaps. File
 * formats and block codecs are reached through static hooks that stay null until something
 * registers them.
 */
#include "core/io/image.h"

#include "core/config/project_settings.h"
#include "core/io/image_loader.h"
#include "core/math/half_float.h"
#include "core/object/class_db.h"
#include "core/variant/variant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// A null hook means that the codec is not there. The load and save wrappers further down test for
// this before calling, so a new hook must start as nullptr too and its wrapper must choose an
// error for the null case.
Image::ImageMemLoadFunc Image::_png_mem_loader_func = nullptr;
Image::ImageMemLoadFunc Image::png_mem_unpacker = nullptr;
Image::ImageArrayLoadFunc Image::png_unpacker = nullptr;
Image::ImagePackFunc Image::png_packer = nullptr;
Image::ImageMemLoadFunc Image::_jpg_mem_loader_func = nullptr;
Image::ImageMemLoadFunc Image::_webp_mem_loader_func = nullptr;
Image::ImageMemLoadFunc Image::_tga_mem_loader_func = nullptr;
Image::ImageMemLoadFunc Image::_bmp_mem_loader_func = nullptr;
Image::ImageMemLoadFunc Image::_ktx_mem_loader_func = nullptr;
Image::ImageMemLoadFunc Image::_dds_mem_loader_func = nullptr;
Image::ImageMemLoadFunc Image::_exr_mem_loader_func = nullptr;
Image::ScalableImageMemLoadFunc Image::_svg_scalable_mem_loader_func = nullptr;
Image::SavePNGFunc Image::_png_save_func = nullptr;
Image::SavePNGBufferFunc Image::_png_buffer_save_func = nullptr;
Image::SaveJPGFunc Image::_jpg_save_func = nullptr;
Image::SaveJPGBufferFunc Image::_jpg_buffer_save_func = nullptr;
Image::SaveWebPFunc Image::_webp_save_func = nullptr;
Image::SaveWebPBufferFunc Image::_webp_buffer_save_func = nullptr;
Image::SaveEXRFunc Image::_exr_save_func = nullptr;
Image::SaveEXRBufferFunc Image::_exr_buffer_save_func = nullptr;
Image::SaveDDSFunc Image::_dds_save_func = nullptr;
Image::SaveDDSBufferFunc Image::_dds_buffer_save_func = nullptr;
// These hooks work in place on the Image they are given. The CPU ones return nothing, so
// decompress and _compress_from_channels answer OK once the hook has run.
void (*Image::_image_decompress_bc_func)(Image *) = nullptr;
void (*Image::_image_decompress_bptc_func)(Image *) = nullptr;
void (*Image::_image_decompress_etc1_func)(Image *) = nullptr;
void (*Image::_image_decompress_etc2_func)(Image *) = nullptr;
void (*Image::_image_decompress_astc_func)(Image *) = nullptr;
void (*Image::_image_compress_bc_func)(Image *, Image::UsedChannels) = nullptr;
void (*Image::_image_compress_etc1_func)(Image *) = nullptr;
void (*Image::_image_compress_etc2_func)(Image *, Image::UsedChannels) = nullptr;
void (*Image::_image_compress_bptc_func)(Image *, Image::UsedChannels, int) = nullptr;
void (*Image::_image_compress_astc_func)(Image *, Image::ASTCFormat) = nullptr;
// The GPU encoders return an Error, unlike the CPU hooks. That lets _compress_from_channels fall
// through to the CPU encoder when one of them does not answer OK.
Error (*Image::_image_compress_bc_gpu_func)(Image *, Image::UsedChannels) = nullptr;
Error (*Image::_image_compress_bptc_gpu_func)(Image *, Image::UsedChannels, int) = nullptr;

namespace {

// The bytes of a level are pixel_size * width * height >> rshift, with both sides first rounded up
// to block_size. For a compressed format pixel_size is 1 and rshift carries the ratio: an 8x8 DXT1
// level is 64 >> 1 = 32 bytes. The name is also the stored key that _get_data writes and _set_data
// searches for, so renaming an entry breaks saved images.
struct FormatInfo {
	const char *name;
	int pixel_size;
	int block_size;
	int rshift;
};

// Indexed by Image::Format.
const FormatInfo format_infos[Image::FORMAT_MAX] = {
	{ "Lum8", 1, 1, 0 },
	{ "LumAlpha8", 2, 1, 0 },
	{ "Red8", 1, 1, 0 },
	{ "RedGreen", 2, 1, 0 },
	{ "RGB8", 3, 1, 0 },
	{ "RGBA8", 4, 1, 0 },
	{ "RGBA4444", 2, 1, 0 },
	{ "RGBA5551", 2, 1, 0 }, // The stored name of FORMAT_RGB565: resource files depend on it.
	{ "RFloat", 4, 1, 0 },
	{ "RGFloat", 8, 1, 0 },
	{ "RGBFloat", 12, 1, 0 },
	{ "RGBAFloat", 16, 1, 0 },
	{ "RHalf", 2, 1, 0 },
	{ "RGHalf", 4, 1, 0 },
	{ "RGBHalf", 6, 1, 0 },
	{ "RGBAHalf", 8, 1, 0 },
	{ "RGBE9995", 4, 1, 0 },
	{ "DXT1 RGB8", 1, 4, 1 },
	{ "DXT3 RGBA8", 1, 4, 0 },
	{ "DXT5 RGBA8", 1, 4, 0 },
	{ "RGTC Red8", 1, 4, 1 },
	{ "RGTC RedGreen8", 1, 4, 0 },
	{ "BPTC_RGBA", 1, 4, 0 },
	{ "BPTC_RGBF", 1, 4, 0 },
	{ "BPTC_RGBFU", 1, 4, 0 },
	{ "ETC", 1, 4, 1 },
	{ "ETC2_R11", 1, 4, 1 },
	{ "ETC2_R11S", 1, 4, 1 },
	{ "ETC2_RG11", 1, 4, 0 },
	{ "ETC2_RG11S", 1, 4, 0 },
	{ "ETC2_RGB8", 1, 4, 1 },
	{ "ETC2_RGBA8", 1, 4, 0 },
	{ "ETC2_RGB8A1", 1, 4, 1 },
	{ "ETC2_RA_AS_RG", 1, 4, 0 },
	{ "FORMAT_DXT5_RA_AS_RG", 1, 4, 0 },
	{ "ASTC_4x4", 1, 4, 0 },
	{ "ASTC_4x4_HDR", 1, 4, 0 },
	{ "ASTC_8x8", 1, 8, 2 },
	{ "ASTC_8x8_HDR", 1, 8, 0 },
	{ "R16", 2, 1, 0 },
	{ "RG16", 4, 1, 0 },
	{ "RGB16", 6, 1, 0 },
	{ "RGBA16", 8, 1, 0 },
	{ "R16Int", 2, 1, 0 },
	{ "RG16Int", 4, 1, 0 },
	{ "RGB16Int", 6, 1, 0 },
	{ "RGBA16Int", 8, 1, 0 },
};

// FORMAT_MAX itself counts as out of range, since it is the length of the table and not an entry
// in it.
bool format_in_range(Image::Format p_format) {
	return p_format >= 0 && p_format < Image::FORMAT_MAX;
}

// trunc(clamp(c * max, 0, max)), the product formed in double precision. NaN stores 0.
uint32_t encode_unorm(float p_value, double p_max) {
	// Truncation means 0.5 at a maximum of 255 gives 127.5 and is stored as 127. Bytes still
	// survive a round trip: decode_unorm8 rounds v / 255 to a float that is not below the true
	// quotient, so multiplying by 255 gives v or slightly more, and truncating returns v.
	const double x = double(p_value) * p_max;
	// Written as a negated comparison because a comparison with NaN is false, so NaN takes this
	// branch too. Converting NaN or a negative number to an unsigned integer would be undefined.
	if (!(x > 0.0)) {
		return 0;
	}
	return uint32_t(x > p_max ? p_max : x);
}

// trunc(clamp(c, 0, 65535)) in single precision. NaN stores 0.
uint16_t encode_uint16(float p_value) {
	// The same negated test as in encode_unorm catches NaN. No scaling takes place here: 2.9 is
	// stored as 2, and 70000 is held at 65535.
	if (!(p_value > 0.0f)) {
		return 0;
	}
	return uint16_t(p_value > 65535.0f ? 65535.0f : p_value);
}

// The division is done in double and narrowed once, which gives the float nearest to p_byte / 255.
// The byte round trip described in encode_unorm depends on this.
float decode_unorm8(uint8_t p_byte) {
	return float(double(p_byte) / 255.0);
}

// Goes through memcpy because a byte pointer need not be aligned for a 16-bit load. The value is
// read in the byte order of the machine, and write_u16 stores it the same way.
uint16_t read_u16(const uint8_t *p_ptr) {
	uint16_t v;
	memcpy(&v, p_ptr, 2);
	return v;
}

void write_u16(uint8_t *p_ptr, uint16_t p_value) {
	memcpy(p_ptr, &p_value, 2);
}

// Replicates the first p_unit bytes over p_count units by doubling copies.
void replicate_by_doubling(uint8_t *p_dst, int64_t p_unit, int64_t p_count) {
	// The caller must have written the first unit already, and k counts the units filled so far.
	// With p_count = 5, k goes 1, 2, 4 and the tail copy adds the last one. Source and destination
	// of a copy never overlap, as the k units at the start are copied to just behind themselves,
	// so memcpy is enough.
	int64_t k = 1;
	while (2 * k <= p_count) {
		memcpy(p_dst + k * p_unit, p_dst, size_t(k * p_unit));
		k *= 2;
	}
	if (p_count > k) {
		memcpy(p_dst + k * p_unit, p_dst, size_t((p_count - k) * p_unit));
	}
}

} // namespace

// ---- Per format

int Image::get_format_pixel_size(Format p_format) {
	// Out-of-range formats get a size of 0 here and a block size of 1 in get_format_block_size.
	// The 1 matters because _level_size divides by the block size.
	return format_in_range(p_format) ? format_infos[p_format].pixel_size : 0;
}

int Image::get_format_pixel_rshift(Format p_format) {
	return format_in_range(p_format) ? format_infos[p_format].rshift : 0;
}

int Image::get_format_block_size(Format p_format) {
	return format_in_range(p_format) ? format_infos[p_format].block_size : 1;
}

// The smallest side for a format is one block, so uncompressed formats report 1x1.
void Image::get_format_min_pixel_size(Format p_format, int &r_w, int &r_h) {
	const int block = get_format_block_size(p_format);
	r_w = block;
	r_h = block;
}

bool Image::is_format_compressed(Format p_format) {
	// Relies on the compressed formats forming one unbroken run in the enum. The 16-bit formats
	// come after that run, so "past DXT1" alone would not be a correct test, and a new compressed
	// format has to be placed inside it.
	return p_format >= FORMAT_DXT1 && p_format <= FORMAT_ASTC_8x8_HDR;
}

String Image::get_format_name(Format p_format) {
	CHECK_INDEX_V(p_format, FORMAT_MAX, String());
	return String(format_infos[p_format].name);
}

// ---- Size arithmetic

int64_t Image::_level_size(int p_width, int p_height, Format p_format) {
	// Sides are rounded up to whole blocks before multiplying. A 5x3 DXT1 level becomes 8x4, so 32
	// >> 1 = 16 bytes, which is two blocks of 8. The arithmetic is in 64 bits because pixel counts
	// times 16 bytes can pass the int range.
	const int64_t block = get_format_block_size(p_format);
	int64_t w = p_width;
	int64_t h = p_height;
	if (w % block != 0) {
		w += block - w % block;
	}
	if (h % block != 0) {
		h += block - h % block;
	}
	return (int64_t(get_format_pixel_size(p_format)) * w * h) >> get_format_pixel_rshift(p_format);
}

// Walks the levels of a chain that halves down to 1x1 and sums the sizes of the first p_mipmaps
// levels (all of them when p_mipmaps is -1). r_mipmaps receives the index of the level reached and
// r_mm_width/r_mm_height its dimensions.
int64_t Image::_get_dst_image_size(int p_width, int p_height, Format p_format, int &r_mipmaps, int p_mipmaps, int *r_mm_width, int *r_mm_height) {
	int64_t size = 0;
	int w = p_width;
	int h = p_height;
	int mm = 0;
	// For a 4x2 RGBA8 image and p_mipmaps = -1 the sum is 32 + 8 + 4 = 44 bytes and the level
	// index ends at 2. With p_mipmaps = 1 it stops after 32 with 2x1 as the dimensions, so the sum
	// of the first n levels is also the offset of level n.
	while (p_mipmaps < 0 || mm < p_mipmaps) {
		size += _level_size(w, h, p_format);
		// Leaves before mm is raised, so a request beyond the end of the chain yields the whole
		// chain's size with the index and dimensions of the 1x1 level.
		if (w == 1 && h == 1) {
			break;
		}
		w = MAX(1, w >> 1);
		h = MAX(1, h >> 1);
		mm++;
	}
	r_mipmaps = mm;
	if (r_mm_width) {
		*r_mm_width = w;
	}
	if (r_mm_height) {
		*r_mm_height = h;
	}
	return size;
}

// With mipmaps the sum covers the full chain down to 1x1; a partly filled chain is not a valid
// image for this class.
int64_t Image::compute_data_size(int p_width, int p_height, Format p_format, bool p_mipmaps) {
	if (!p_mipmaps) {
		return _level_size(p_width, p_height, p_format);
	}
	int mm;
	return _get_dst_image_size(p_width, p_height, p_format, mm, -1);
}

int Image::count_mipmap_levels(int p_width, int p_height) {
	int w = p_width;
	int h = p_height;
	int count = 0;
	// Level 0 is not counted. An 8x2 image has 4x1, 2x1 and 1x1 below it and gives 3, while a 1x1
	// image gives 0. Loops over the whole chain therefore run over count + 1 levels.
	while (w > 1 || h > 1) {
		w = MAX(1, w >> 1);
		h = MAX(1, h >> 1);
		count++;
	}
	return count;
}

int64_t Image::get_image_mipmap_offset(int p_width, int p_height, Format p_format, int p_mipmap) {
	// Level 0 and negative indexes are both treated as the start of the data.
	if (p_mipmap <= 0) {
		return 0;
	}
	int mm;
	return _get_dst_image_size(p_width, p_height, p_format, mm, p_mipmap);
}

// Reports the true halved dimensions, down to 1x1 even for block formats. This differs from the
// member form get_mipmap_offset_size_and_dimensions, which does not go below one block; the byte
// offsets are the same.
int64_t Image::get_image_mipmap_offset_and_dimensions(int p_width, int p_height, Format p_format, int p_mipmap, int &r_w, int &r_h) {
	if (p_mipmap <= 0) {
		r_w = p_width;
		r_h = p_height;
		return 0;
	}
	int mm;
	return _get_dst_image_size(p_width, p_height, p_format, mm, p_mipmap, &r_w, &r_h);
}

int Image::get_mipmap_count() const {
	// Without the mipmap flag the answer is 0, whatever the dimensions would allow.
	return mipmaps ? count_mipmap_levels(width, height) : 0;
}

// Member offsets halve down to the block size, so a compressed level never reports dimensions
// below one block; sizes agree with the static form because levels round up to whole blocks.
static int64_t member_mipmap_offset(int p_width, int p_height, Image::Format p_format, int p_mipmap, int *r_w, int *r_h) {
	// For an 8x8 DXT1 image, level 1 starts at 32 and level 2 at 32 + 8 = 40 with reported
	// dimensions 4x4, where the static form says 2x2. Unlike _get_dst_image_size, this loop has no
	// stop at 1x1, and the size calculations below use that to ask for one level past the last.
	const int block = Image::get_format_block_size(p_format);
	int64_t ofs = 0;
	int w = p_width;
	int h = p_height;
	for (int i = 0; i < p_mipmap; i++) {
		ofs += Image::compute_data_size(w, h, p_format, false);
		w = MAX(block, w >> 1);
		h = MAX(block, h >> 1);
	}
	if (r_w) {
		*r_w = w;
	}
	if (r_h) {
		*r_h = h;
	}
	return ofs;
}

int64_t Image::get_mipmap_offset(int p_mipmap) const {
	// Valid indexes run from 0 to the mipmap count inclusive, because level 0 is not part of the
	// count. Others are reported and give -1.
	CHECK_INDEX_V(p_mipmap, get_mipmap_count() + 1, -1);
	return member_mipmap_offset(width, height, format, p_mipmap, nullptr, nullptr);
}

void Image::get_mipmap_offset_and_size(int p_mipmap, int64_t &r_offset, int64_t &r_size) const {
	// The size of a level is the distance to the next offset, which also works for the last level
	// because the helper keeps adding levels of one block. The index is not checked here, so
	// callers have to compare offset and size with the real data, as get_image_from_mipmap does.
	const int64_t ofs = member_mipmap_offset(width, height, format, p_mipmap, nullptr, nullptr);
	const int64_t next = member_mipmap_offset(width, height, format, p_mipmap + 1, nullptr, nullptr);
	r_offset = ofs;
	r_size = next - ofs;
}

void Image::get_mipmap_offset_size_and_dimensions(int p_mipmap, int64_t &r_offset, int64_t &r_size, int &r_w, int &r_h) const {
	// r_w and r_h come from the first call; the second is made only for the offset of the
	// following level.
	const int64_t ofs = member_mipmap_offset(width, height, format, p_mipmap, &r_w, &r_h);
	const int64_t next = member_mipmap_offset(width, height, format, p_mipmap + 1, nullptr, nullptr);
	r_offset = ofs;
	r_size = next - ofs;
}

// ---- Creation and data

#define IMAGE_CHECK_DIMENSIONS()                                                                                                                       \
	CHECK_FAIL_MSG(p_width <= 0, vformat("The Image width specified (%d pixels) must be greater than 0 pixels.", p_width));                         \
	CHECK_FAIL_MSG(p_height <= 0, vformat("The Image height specified (%d pixels) must be greater than 0 pixels.", p_height));                      \
	CHECK_FAIL_MSG(p_width > MAX_WIDTH, vformat("The Image width specified (%d pixels) cannot be greater than %d pixels.", p_width, MAX_WIDTH));     \
	CHECK_FAIL_MSG(p_height > MAX_HEIGHT, vformat("The Image height specified (%d pixels) cannot be greater than %d pixels.", p_height, MAX_HEIGHT)); \
	if (int64_t(p_width) * int64_t(p_height) > MAX_PIXELS) {                                                                                         \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"p_width * p_height > MAX_PIXELS\" is true.",                               \
				vformat("Too many pixels for Image. Maximum is %dx%d = %d pixels.", MAX_WIDTH, MAX_HEIGHT, MAX_PIXELS));                             \
		return;                                                                                                                                      \
	}                                                                                                                                                \
	CHECK_INDEX_MSG(p_format, FORMAT_MAX, vformat("The Image format specified (%d) is out of range. See Image's Format enum.", p_format))

void Image::initialize_data(int p_width, int p_height, bool p_use_mipmaps, Format p_format) {
	// The checks return before a member is written, so a refused call leaves the image as it was.
	// Callers that need to know whether it worked test is_empty on a fresh image.
	IMAGE_CHECK_DIMENSIONS();
	const int64_t size = compute_data_size(p_width, p_height, p_format, p_use_mipmaps);
	// Allocated into a local first: if the allocation fails, the old pixels and the fields that
	// describe them still belong together.
	Vector<uint8_t> new_data;
	CHECK_FAIL_MSG(new_data.resize(size) != OK, "Could not allocate the Image data.");
	// Zeroed so that areas nobody writes later have a defined value. crop_from_point and
	// get_region depend on this for the parts that lie outside their source.
	memset(new_data.ptrw(), 0, size_t(size));
	data = new_data;
	mipmaps = p_use_mipmaps;
	width = p_width;
	height = p_height;
	format = p_format;
}

// Supplies wording for the size mismatch message. A 2x2 image gives "with 1 mipmap" and a 4x4 one
// "with 2 mipmaps", level 0 not being counted.
String Image::_mipmap_description(int p_width, int p_height, bool p_mipmaps) const {
	(void)this;
	if (!p_mipmaps) {
		return "without mipmaps";
	}
	const int count = count_mipmap_levels(p_width, p_height);
	return count == 1 ? String("with 1 mipmap") : vformat("with %d mipmaps", count);
}

void Image::initialize_data(int p_width, int p_height, bool p_use_mipmaps, Format p_format, const Vector<uint8_t> &p_data) {
	IMAGE_CHECK_DIMENSIONS();
	const int64_t expected = compute_data_size(p_width, p_height, p_format, p_use_mipmaps);
	// The length must match exactly; extra bytes are refused as well as missing ones. A 2x2 RGBA8
	// image with mipmaps needs 16 + 4 = 20 bytes. Every later offset is computed from the
	// dimensions and trusts this equality.
	if (p_data.size() != expected) {
		const String shape = vformat("%dx%dx%d (%s)", p_width, p_height, get_format_pixel_size(p_format),
				get_format_name(p_format) + " " + _mipmap_description(p_width, p_height, p_use_mipmaps));
		FAIL_MSG(vformat("Expected Image data size of %s = %d bytes, got %d bytes instead.", shape, expected, int64_t(p_data.size())));
	}
	height = p_height;
	width = p_width;
	format = p_format;
	data = p_data;
	mipmaps = p_use_mipmaps;
}

#undef IMAGE_CHECK_DIMENSIONS

// A constructor cannot return an error, so after refused arguments the object simply stays without
// data. convert, crop_from_point and resize check is_empty on the image they made for this reason.
Image::Image(int p_width, int p_height, bool p_use_mipmaps, Format p_format) {
	initialize_data(p_width, p_height, p_use_mipmaps, p_format);
}

Image::Image(int p_width, int p_height, bool p_use_mipmaps, Format p_format, const Vector<uint8_t> &p_data) {
	initialize_data(p_width, p_height, p_use_mipmaps, p_format, p_data);
}

Image::Image(const uint8_t *p_buffer, int p_size) {
	// The buffer's type is not known, so the decoders are tried in this order until one leaves
	// pixels behind. Hooks that are null are skipped, and a decoder that returns a null image
	// changes nothing. If none succeeds the image stays empty.
	const ImageMemLoadFunc loaders[3] = { _png_mem_loader_func, _jpg_mem_loader_func, _webp_mem_loader_func };
	for (ImageMemLoadFunc loader : loaders) {
		if (!is_empty()) {
			break;
		}
		if (loader) {
			copy_internals_from(loader(p_buffer, p_size));
		}
	}
}

// The returned reference is set even when the arguments were refused; the image behind it is then
// empty. Test is_empty rather than is_null.
Ref<Image> Image::create_empty(int p_width, int p_height, bool p_use_mipmaps, Format p_format) {
	Ref<Image> image;
	image.instantiate();
	image->initialize_data(p_width, p_height, p_use_mipmaps, p_format);
	return image;
}

Ref<Image> Image::create_from_data(int p_width, int p_height, bool p_use_mipmaps, Format p_format, const Vector<uint8_t> &p_data) {
	Ref<Image> image;
	image.instantiate();
	image->initialize_data(p_width, p_height, p_use_mipmaps, p_format, p_data);
	return image;
}

void Image::set_data(int p_width, int p_height, bool p_use_mipmaps, Format p_format, const Vector<uint8_t> &p_data) {
	initialize_data(p_width, p_height, p_use_mipmaps, p_format, p_data);
}

// Takes over the five fields as a set, since the data only makes sense together with its format,
// dimensions and mipmap flag. Many operations build their result in a separate image and finish
// with this call, so a failure on the way leaves this image alone.
void Image::copy_internals_from(const Ref<Image> &p_image) {
	CHECK_FAIL_MSG(p_image.is_null(), "Cannot copy image internals: invalid Image object.");
	format = p_image->format;
	width = p_image->width;
	height = p_image->height;
	mipmaps = p_image->mipmaps;
	data = p_image->data;
}

void Image::clear_mipmaps() {
	if (!mipmaps || data.size() == 0) {
		return;
	}
	// Level 0 lies at the front of the array, so cutting off the tail is all that is needed and
	// its pixels do not move.
	data.resize(_level_size(width, height, format));
	mipmaps = false;
}

Ref<Image> Image::get_image_from_mipmap(int p_mipmap) const {
	int64_t ofs, size;
	int w, h;
	// For a compressed image the dimensions come back no smaller than one block, so they agree
	// with the bytes copied below.
	get_mipmap_offset_size_and_dimensions(p_mipmap, ofs, size, w, h);
	Ref<Image> image;
	image.instantiate();
	// Covers negative indexes, which give a size of 0, as well as levels past the end. A 4x4 RGBA8
	// image without mipmaps holds 64 bytes; its level 1 would span 64 to 80 and is refused.
	if (ofs < 0 || size <= 0 || ofs + size > data.size()) {
		return image; // a level this image does not hold: an empty image
	}
	Vector<uint8_t> level;
	level.resize(size);
	memcpy(level.ptrw(), data.ptr() + ofs, size_t(size));
	image->width = w;
	image->height = h;
	image->format = format;
	image->data = level;
	image->mipmaps = false;
	return image;
}

// The shared path of the loaders that take just a buffer. The image is replaced only after the
// decoder returned one, so a parse error keeps the old content.
Error Image::_load_from_buffer(const Vector<uint8_t> &p_buffer, ImageMemLoadFunc p_loader) {
	const int64_t buffer_size = p_buffer.size();
	CHECK_FAIL_V(buffer_size == 0, ERR_INVALID_PARAMETER);
	CHECK_NULL_V(p_loader, ERR_INVALID_PARAMETER);
	// Decoders take the length as an int, so a larger buffer is refused rather than having its
	// size cut down by the cast below.
	CHECK_FAIL_V(buffer_size > INT32_MAX, ERR_INVALID_PARAMETER);
	Ref<Image> image = p_loader(p_buffer.ptr(), int(buffer_size));
	CHECK_FAIL_V(image.is_null(), ERR_PARSE_ERROR);
	copy_internals_from(image);
	return OK;
}

// The format is stored by name and not by number, so saved images do not depend on the numeric
// order of the enum. _set_data reads the same five keys back.
Dictionary Image::_get_data() const {
	Dictionary d;
	d["width"] = width;
	d["height"] = height;
	d["format"] = get_format_name(format);
	d["mipmaps"] = mipmaps;
	d["data"] = data;
	return d;
}

void Image::_set_data(const Dictionary &p_data) {
	CHECK_FAIL(!p_data.has("width"));
	CHECK_FAIL(!p_data.has("height"));
	CHECK_FAIL(!p_data.has("format"));
	CHECK_FAIL(!p_data.has("mipmaps"));
	CHECK_FAIL(!p_data.has("data"));

	const int64_t dwidth = p_data["width"];
	const int64_t dheight = p_data["height"];
	const String dformat = p_data["format"];
	const bool dmipmaps = p_data["mipmaps"];
	const Vector<uint8_t> ddata = p_data["data"];
	// FORMAT_MAX stands for "not found" while the table is searched for the stored name.
	Format ddformat = FORMAT_MAX;
	for (int i = 0; i < FORMAT_MAX; i++) {
		if (dformat == get_format_name(Format(i))) {
			ddformat = Format(i);
			break;
		}
	}
	CHECK_FAIL(ddformat == FORMAT_MAX);
	// Stored sizes beyond the int range are refused by the width/height checks, not wrapped.
	const int w = int(CLAMP(dwidth, int64_t(INT32_MIN), int64_t(INT32_MAX)));
	const int h = int(CLAMP(dheight, int64_t(INT32_MIN), int64_t(INT32_MAX)));
	// The restored values go through the same dimension and length checks as other callers'
	// values, so a dictionary whose data does not fit its stated shape is refused.
	initialize_data(w, h, dmipmaps, ddformat, ddata);
}

Ref<Resource> Image::_duplicate(const DuplicateOptions &p_options) const {
	(void)p_options;
	// Copies the five image fields and pays no attention to the options. convert-style work on the
	// copy, as in resize, leaves this object's fields alone.
	Ref<Image> copy;
	copy.instantiate();
	copy->format = format;
	copy->width = width;
	copy->height = height;
	copy->mipmaps = mipmaps;
	copy->data = data;
	return copy;
}

// ---- Pixel codec

Color Image::_get_color_at_ofs(const uint8_t *p_ptr, uint32_t p_ofs) const {
	// p_ofs counts pixels, not bytes, from p_ptr. Callers working on a smaller level pass a
	// pointer to the start of that level. The product is formed in 64 bits so that large images of
	// 16-byte pixels do not wrap.
	const uint8_t *p = p_ptr + int64_t(p_ofs) * get_format_pixel_size(format);
	switch (format) {
		case FORMAT_L8: {
			const float l = decode_unorm8(p[0]);
			return Color(l, l, l, 1);
		}
		case FORMAT_LA8: {
			const float l = decode_unorm8(p[0]);
			return Color(l, l, l, decode_unorm8(p[1]));
		}
		case FORMAT_R8:
			return Color(decode_unorm8(p[0]), 0, 0, 1);
		case FORMAT_RG8:
			return Color(decode_unorm8(p[0]), decode_unorm8(p[1]), 0, 1);
		case FORMAT_RGB8:
			return Color(decode_unorm8(p[0]), decode_unorm8(p[1]), decode_unorm8(p[2]), 1);
		case FORMAT_RGBA8:
			return Color(decode_unorm8(p[0]), decode_unorm8(p[1]), decode_unorm8(p[2]), decode_unorm8(p[3]));
		// Red sits in the top four bits and alpha in the lowest. The word 0xF08F reads as red 1,
		// green 0, blue 8/15 and alpha 1.
		case FORMAT_RGBA4444: {
			const uint16_t u = read_u16(p);
			return Color(float(double((u >> 12) & 0xF) / 15.0), float(double((u >> 8) & 0xF) / 15.0),
					float(double((u >> 4) & 0xF) / 15.0), float(double(u & 0xF) / 15.0));
		}
		// Red has the top five bits, green the middle six and blue the low five, so green is
		// divided by 63 and the others by 31. 0xF800 is pure red.
		case FORMAT_RGB565: {
			const uint16_t u = read_u16(p);
			return Color(float(double((u >> 11) & 0x1F) / 31.0), float(double((u >> 5) & 0x3F) / 63.0),
					float(double(u & 0x1F) / 31.0), 1);
		}
		case FORMAT_RF:
		case FORMAT_RGF:
		case FORMAT_RGBF:
		case FORMAT_RGBAF: {
			// The defaults stand for the channels the format lacks. Only the stored bytes are
			// copied over them, so an RF pixel keeps green and blue at 0 and alpha at 1.
			float c[4] = { 0, 0, 0, 1 };
			memcpy(c, p, size_t(get_format_pixel_size(format)));
			return Color(c[0], c[1], c[2], c[3]);
		}
		case FORMAT_RH:
		case FORMAT_RGH:
		case FORMAT_RGBH:
		case FORMAT_RGBAH: {
			// Derived from enum order: the one, two, three and four channel formats of a family
			// must follow each other. FORMAT_RGBH lies two after FORMAT_RH and gives 3.
			const int channels = format - FORMAT_RH + 1;
			float c[4] = { 0, 0, 0, 1 };
			for (int i = 0; i < channels; i++) {
				c[i] = HalfFloat::half_to_float(read_u16(p + 2 * i));
			}
			return Color(c[0], c[1], c[2], c[3]);
		}
		case FORMAT_RGBE9995: {
			uint32_t word;
			memcpy(&word, p, 4);
			return Color::from_rgbe9995(word);
		}
		case FORMAT_R16:
		case FORMAT_RG16:
		case FORMAT_RGB16:
		case FORMAT_RGBA16: {
			const int channels = format - FORMAT_R16 + 1;
			float c[4] = { 0, 0, 0, 1 };
			for (int i = 0; i < channels; i++) {
				c[i] = float(read_u16(p + 2 * i)) / 65535.0f;
			}
			return Color(c[0], c[1], c[2], c[3]);
		}
		case FORMAT_R16I:
		case FORMAT_RG16I:
		case FORMAT_RGB16I:
		case FORMAT_RGBA16I: {
			const int channels = format - FORMAT_R16I + 1;
			float c[4] = { 0, 0, 0, 1 };
			for (int i = 0; i < channels; i++) {
				// The integer formats are not scaled to 0..1: a stored 1000 reads as 1000.0. In
				// the R16 family above, 65535 reads as 1.0.
				c[i] = float(read_u16(p + 2 * i));
			}
			return Color(c[0], c[1], c[2], c[3]);
		}
		// Block formats have no address for a single pixel, so they end up here.
		default:
			FAIL_V_MSG(Color(0, 0, 0, 1), "Can't get_pixel() on compressed image, sorry.");
	}
}

// The mirror of _get_color_at_ofs, with the same field layouts and the same meaning of p_ofs.
// Channels the format lacks are dropped, and values beyond the range of a fixed-point format are
// clamped.
void Image::_set_color_at_ofs(uint8_t *p_ptr, uint32_t p_ofs, const Color &p_color) {
	uint8_t *p = p_ptr + int64_t(p_ofs) * get_format_pixel_size(format);
	const float c[4] = { p_color.r, p_color.g, p_color.b, p_color.a };
	switch (format) {
		case FORMAT_L8:
			// Brightness here comes from Color::get_v, while convert between 8-bit formats uses
			// the weighted luminance8. The same colour can therefore end up as a different grey by
			// the two routes.
			p[0] = uint8_t(encode_unorm(p_color.get_v(), 255.0));
			break;
		case FORMAT_LA8:
			p[0] = uint8_t(encode_unorm(p_color.get_v(), 255.0));
			p[1] = uint8_t(encode_unorm(p_color.a, 255.0));
			break;
		case FORMAT_R8:
		case FORMAT_RG8:
		case FORMAT_RGB8:
		case FORMAT_RGBA8: {
			const int channels = format - FORMAT_R8 + 1;
			for (int i = 0; i < channels; i++) {
				p[i] = uint8_t(encode_unorm(c[i], 255.0));
			}
		} break;
		case FORMAT_RGBA4444: {
			// encode_unorm does not return more than its maximum, so each field fits its four bits
			// and cannot spill into its neighbour when the parts are joined.
			const uint16_t u = uint16_t(encode_unorm(c[0], 15.0) << 12 | encode_unorm(c[1], 15.0) << 8 |
					encode_unorm(c[2], 15.0) << 4 | encode_unorm(c[3], 15.0));
			write_u16(p, u);
		} break;
		case FORMAT_RGB565: {
			const uint16_t u = uint16_t(encode_unorm(c[0], 31.0) << 11 | encode_unorm(c[1], 63.0) << 5 | encode_unorm(c[2], 31.0));
			write_u16(p, u);
		} break;
		case FORMAT_RF:
		case FORMAT_RGF:
		case FORMAT_RGBF:
		case FORMAT_RGBAF:
			// Floats are stored as they are. Negative values and values above 1 survive, which
			// matters for HDR data.
			memcpy(p, c, size_t(get_format_pixel_size(format)));
			break;
		case FORMAT_RH:
		case FORMAT_RGH:
		case FORMAT_RGBH:
		case FORMAT_RGBAH: {
			const int channels = format - FORMAT_RH + 1;
			for (int i = 0; i < channels; i++) {
				write_u16(p + 2 * i, HalfFloat::float_to_half(c[i]));
			}
		} break;
		case FORMAT_RGBE9995: {
			// The format packs three colour channels into 32 bits, so alpha is not passed on.
			const uint32_t word = HalfFloat::encode_rgbe9995(c[0], c[1], c[2]);
			memcpy(p, &word, 4);
		} break;
		case FORMAT_R16:
		case FORMAT_RG16:
		case FORMAT_RGB16:
		case FORMAT_RGBA16: {
			const int channels = format - FORMAT_R16 + 1;
			for (int i = 0; i < channels; i++) {
				write_u16(p + 2 * i, uint16_t(encode_unorm(c[i], 65535.0)));
			}
		} break;
		case FORMAT_R16I:
		case FORMAT_RG16I:
		case FORMAT_RGB16I:
		case FORMAT_RGBA16I: {
			const int channels = format - FORMAT_R16I + 1;
			for (int i = 0; i < channels; i++) {
				// No scaling, matching the read side: a channel of 1000.0 is stored as 1000 and
				// fractions are cut off.
				write_u16(p + 2 * i, encode_uint16(c[i]));
			}
		} break;
		default:
			FAIL_MSG("Can't set_pixel() on compressed image, sorry.");
	}
}

Color Image::get_pixel(int p_x, int p_y) const {
	CHECK_INDEX_V(p_x, width, Color());
	CHECK_INDEX_V(p_y, height, Color());
	CHECK_FAIL_V_MSG(is_compressed(), Color(0, 0, 0, 1), "Can't get_pixel() on compressed image, sorry.");
	// Rows are stored top to bottom without padding, so the index is y * width + x. It refers to
	// level 0; smaller levels are read by taking them out with get_image_from_mipmap.
	return _get_color_at_ofs(data.ptr(), uint32_t(p_y) * uint32_t(width) + uint32_t(p_x));
}

void Image::set_pixel(int p_x, int p_y, const Color &p_color) {
	CHECK_INDEX(p_x, width);
	CHECK_INDEX(p_y, height);
	CHECK_FAIL_MSG(is_compressed(), "Can't set_pixel() on compressed image, sorry.");
	// Writes to level 0 only. If the image has mipmaps they keep their old pixels until
	// generate_mipmaps is called.
	_set_color_at_ofs(data.ptrw(), uint32_t(p_y) * uint32_t(width) + uint32_t(p_x), p_color);
}

void Image::fill(const Color &p_color) {
	if (data.size() == 0) {
		return;
	}
	CHECK_FAIL_MSG(is_compressed(), "Cannot fill in compressed image formats.");
	uint8_t *dst = data.ptrw();
	// The colour is encoded once and its bytes are then repeated over the whole array. Since
	// data.size() takes in the smaller levels, they are filled too and need no regeneration.
	_set_color_at_ofs(dst, 0, p_color);
	const int64_t pixel_size = get_format_pixel_size(format);
	replicate_by_doubling(dst, pixel_size, data.size() / pixel_size);
}

void Image::fill_rect(const Rect2i &p_rect, const Color &p_color) {
	if (data.size() == 0) {
		return;
	}
	CHECK_FAIL_MSG(is_compressed(), "Cannot fill rect in compressed image formats.");
	// Normalised and clipped in 64 bits: script rectangles near the int limits must not wrap.
	int64_t x0 = p_rect.position.x, y0 = p_rect.position.y;
	int64_t w = p_rect.size.x, h = p_rect.size.y;
	// A negative size means the rectangle extends the other way. Position 5 with width -3 becomes
	// position 2 with width 3.
	if (w < 0) {
		x0 += w;
		w = -w;
	}
	if (h < 0) {
		y0 += h;
		h = -h;
	}
	// The end is computed before the start is clamped. For position -2 and width 5 the end is 3
	// and the start becomes 0, so three columns are filled; in the other order it would be five.
	const int64_t x1 = MIN(x0 + w, int64_t(width));
	const int64_t y1 = MIN(y0 + h, int64_t(height));
	x0 = MAX(x0, int64_t(0));
	y0 = MAX(y0, int64_t(0));
	if (x1 <= x0 || y1 <= y0) {
		return;
	}
	const int64_t pixel_size = get_format_pixel_size(format);
	const int64_t row_bytes = int64_t(width) * pixel_size;
	uint8_t *dst = data.ptrw();
	uint8_t *first = dst + (y0 * width + x0) * pixel_size;
	_set_color_at_ofs(first, 0, p_color);
	// With full-width rows the area is one unbroken run of memory, so a single replicate covers
	// it.
	if (x1 - x0 == width) {
		replicate_by_doubling(first, pixel_size, width * (y1 - y0));
		return;
	}
	const int64_t run = x1 - x0;
	// The first row is built by doubling and then copied to the rows below. Those copies start a
	// whole image row apart, so they do not overlap.
	replicate_by_doubling(first, pixel_size, run);
	for (int64_t y = y0 + 1; y < y1; y++) {
		memcpy(first + (y - y0) * row_bytes, first, size_t(run * pixel_size));
	}
}

// ---- Conversion

namespace {

// Grey from 8-bit r, g, b with fixed-point Rec. 709 weights summing to 65536, so grey stays grey.
inline uint8_t luminance8(uint32_t p_r, uint32_t p_g, uint32_t p_b) {
	// The sum 13938 + 46869 + 4729 is 65536, and adding 32768 rounds to nearest. White gives 255
	// and pure red gives 54. The largest sum stays far inside 32 bits.
	return uint8_t((13938u * p_r + 46869u * p_g + 4729u * p_b + 32768u) >> 16);
}

// 8-bit family: formats L8, LA8, R8, RG8, RGB8, RGBA8 as template arguments 0..5.
template <int SRC, int DST>
void convert_8bit(const uint8_t *p_src, uint8_t *p_dst, int64_t p_width, int64_t p_height) {
	// The index is the position in the enum: 0 L8, 1 LA8, 2 R8, 3 RG8, 4 RGB8, 5 RGBA8. Because
	// the choices below are made with if constexpr, every format pair gets its own loop without
	// tests per pixel.
	constexpr int src_size[6] = { 1, 2, 1, 2, 3, 4 };
	constexpr int dst_size[6] = { 1, 2, 1, 2, 3, 4 };
	for (int64_t y = 0; y < p_height; y++) {
		for (int64_t x = 0; x < p_width; x++) {
			const uint8_t *s = p_src + (y * p_width + x) * src_size[SRC];
			uint8_t *d = p_dst + (y * p_width + x) * dst_size[DST];
			uint8_t r, g, b, a = 255;
			if constexpr (SRC == 0 || SRC == 1) {
				// Grey spreads to three equal channels. An R8 source is different: its byte is red
				// with green and blue at 0, so 255 in R8 turns into 54 in L8.
				r = g = b = s[0];
				if constexpr (SRC == 1) {
					a = s[1];
				}
			} else {
				r = s[0];
				g = 0;
				b = 0;
				if constexpr (SRC >= 3) {
					g = s[1];
				}
				if constexpr (SRC >= 4) {
					b = s[2];
				}
				if constexpr (SRC == 5) {
					a = s[3];
				}
			}
			if constexpr (DST == 0 || DST == 1) {
				// Grey sources come through unchanged, because the luminance weights add up to
				// exactly one.
				d[0] = luminance8(r, g, b);
				if constexpr (DST == 1) {
					d[1] = a;
				}
			} else {
				d[0] = r;
				if constexpr (DST >= 3) {
					d[1] = g;
				}
				if constexpr (DST >= 4) {
					d[2] = b;
				}
				if constexpr (DST == 5) {
					d[3] = a;
				}
			}
		}
	}
}

typedef void (*Convert8Func)(const uint8_t *, uint8_t *, int64_t, int64_t);

// Expands to one assignment per destination format. The order of the integer sequence is the order
// of the formats in the enum, so the row can be indexed by format minus FORMAT_L8.
template <int SRC, int... DST>
constexpr void fill_convert8_row(Convert8Func (&r_row)[6], std::integer_sequence<int, DST...>) {
	((r_row[DST] = &convert_8bit<SRC, DST>), ...);
}

template <int... SRC>
constexpr void fill_convert8_table(Convert8Func (&r_table)[6][6], std::integer_sequence<int, SRC...>) {
	(fill_convert8_row<SRC>(r_table[SRC], std::make_integer_sequence<int, 6>()), ...);
}

// Float, half and 16-bit families: channels copied bit for bit, a missing colour channel written
// as zero, a missing alpha as the family's one.
template <typename T, int SRC_CH, int DST_CH>
void convert_channels(const uint8_t *p_src, uint8_t *p_dst, int64_t p_count, T p_one) {
	// Going from one to four channels turns 0.25 into 0.25, 0, 0, one. Going down, the trailing
	// channels are dropped. The value for one is passed in because it differs between halves,
	// 16-bit fractions and 16-bit integers although all three use uint16_t.
	const T *s = reinterpret_cast<const T *>(p_src);
	T *d = reinterpret_cast<T *>(p_dst);
	for (int64_t i = 0; i < p_count; i++) {
		for (int c = 0; c < DST_CH; c++) {
			d[c] = c < SRC_CH ? s[c] : (c == 3 ? p_one : T(0));
		}
		s += SRC_CH;
		d += DST_CH;
	}
}

template <typename T>
using ChannelFunc = void (*)(const uint8_t *, uint8_t *, int64_t, T);

// The sequences start at 0 while channel counts start at 1, hence the + 1 on both template
// arguments. Entry [0][3] converts one channel to four.
template <typename T, int SRC, int... DST>
constexpr void fill_channel_row(ChannelFunc<T> (&r_row)[4], std::integer_sequence<int, DST...>) {
	((r_row[DST] = &convert_channels<T, SRC + 1, DST + 1>), ...);
}

template <typename T, int... SRC>
constexpr void fill_channel_table(ChannelFunc<T> (&r_table)[4][4], std::integer_sequence<int, SRC...>) {
	(fill_channel_row<T, SRC>(r_table[SRC], std::make_integer_sequence<int, 4>()), ...);
}

struct Convert8Table {
	Convert8Func funcs[6][6] = {};
};
template <typename T>
struct ChannelTable {
	ChannelFunc<T> funcs[4][4] = {};
};

// Filled when the global is initialised and only read afterwards. The two tables below serve the
// float formats and the three families that store 16-bit words.
const Convert8Table convert8_table = [] {
	Convert8Table t;
	fill_convert8_table(t.funcs, std::make_integer_sequence<int, 6>());
	return t;
}();
const ChannelTable<float> float_channel_table = [] {
	ChannelTable<float> t;
	fill_channel_table<float>(t.funcs, std::make_integer_sequence<int, 4>());
	return t;
}();
const ChannelTable<uint16_t> u16_channel_table = [] {
	ChannelTable<uint16_t> t;
	fill_channel_table<uint16_t>(t.funcs, std::make_integer_sequence<int, 4>());
	return t;
}();

// First format of the family holding p_format, or -1 for the packed formats.
int conversion_family(Image::Format p_format) {
	// The returned value is also the base for table indexes: FORMAT_RGB8 belongs to the family
	// starting at FORMAT_L8, so its index is 4. RGBA4444, RGB565 and RGBE9995 fall through to -1.
	if (p_format <= Image::FORMAT_RGBA8) {
		return Image::FORMAT_L8;
	}
	if (p_format >= Image::FORMAT_RF && p_format <= Image::FORMAT_RGBAF) {
		return Image::FORMAT_RF;
	}
	if (p_format >= Image::FORMAT_RH && p_format <= Image::FORMAT_RGBAH) {
		return Image::FORMAT_RH;
	}
	if (p_format >= Image::FORMAT_R16 && p_format <= Image::FORMAT_RGBA16) {
		return Image::FORMAT_R16;
	}
	if (p_format >= Image::FORMAT_R16I && p_format <= Image::FORMAT_RGBA16I) {
		return Image::FORMAT_R16I;
	}
	return -1;
}

} // namespace

void Image::convert(Format p_new_format) {
	CHECK_INDEX_MSG(p_new_format, FORMAT_MAX, vformat("The Image format specified (%d) is out of range. See Image's Format enum.", p_new_format));
	// Block formats have no single pixels to convert, so both the present and the requested format
	// are checked.
	CHECK_FAIL_MSG(is_format_compressed(format) || is_format_compressed(p_new_format), "Cannot convert to (or from) compressed formats. Use compress() and decompress() instead.");
	if (data.size() == 0 || p_new_format == format) {
		return;
	}
	const int levels = get_mipmap_count() + 1;
	// The target gets the same mipmap flag and so the same set of levels. Its offsets differ when
	// the pixel sizes differ, which is why the loop below asks each image for its own.
	Ref<Image> target = memnew(Image(width, height, mipmaps, p_new_format));
	CHECK_FAIL_MSG(target->is_empty(), "Could not allocate the converted Image data.");
	const uint8_t *src = data.ptr();
	uint8_t *dst = target->data.ptrw();
	const int family = conversion_family(format);
	// Packed formats all answer -1, so comparing the families alone would take RGB565 and RGBA4444
	// for relatives and index the tables with nonsense. The first test prevents that.
	const bool same_family = family >= 0 && family == conversion_family(p_new_format);

	for (int m = 0; m < levels; m++) {
		int64_t src_ofs, src_size;
		int w, h;
		get_mipmap_offset_size_and_dimensions(m, src_ofs, src_size, w, h);
		const int64_t dst_ofs = target->get_mipmap_offset(m);
		const uint8_t *s = src + src_ofs;
		uint8_t *d = dst + dst_ofs;
		const int64_t count = int64_t(w) * h;
		if (same_family) {
			const int si = format - family;
			const int di = p_new_format - family;
			switch (family) {
				case FORMAT_L8:
					convert8_table.funcs[si][di](s, d, w, h);
					break;
				case FORMAT_RF:
					float_channel_table.funcs[si][di](s, d, count, 1.0f);
					break;
				default: {
					// The value that means full alpha: 0x3C00 is 1.0 as a half float, 65535 is 1.0
					// in the scaled 16-bit formats, and the integer formats use a plain 1. This
					// matches the alpha of 1 that _get_color_at_ofs returns for missing channels.
					const uint16_t one = family == FORMAT_RH ? 0x3C00 : (family == FORMAT_R16 ? 65535 : 1);
					u16_channel_table.funcs[si][di](s, d, count, one);
				} break;
			}
		} else {
			// Different families meet in Color. This is slower than the tables, and values above 1
			// are clamped if the target holds fixed-point fractions.
			for (int64_t i = 0; i < count; i++) {
				target->_set_color_at_ofs(d, uint32_t(i), _get_color_at_ofs(s, uint32_t(i)));
			}
		}
	}
	// This object changes only after all levels are converted, so the early returns above leave
	// format and data consistent.
	format = p_new_format;
	data = target->data;
}

void Image::convert_ra_rgba8_to_rg() {
	CHECK_FAIL(format != FORMAT_RGBA8);
	CHECK_FAIL(!data.size());
	uint8_t *p = data.ptrw();
	// Runs over the whole array, so smaller levels are repacked along with level 0.
	const int64_t count = data.size() / 4;
	for (int64_t i = 0; i < count; i++) {
		// Alpha has to move into green before it is overwritten two lines down. A pixel of 10, 20,
		// 30, 40 becomes 10, 40, 0, 255.
		p[i * 4 + 1] = p[i * 4 + 3];
		p[i * 4 + 2] = 0;
		p[i * 4 + 3] = 255;
	}
}

// ---- Mipmaps

namespace {

// Component rules of the 2x2 box reduction.
struct Unorm8Component {
	typedef uint8_t T;
	// Adding 2 before the shift rounds to nearest: 0, 0, 0, 2 gives 1 where a plain shift would
	// give 0. The sum is formed in 32 bits because four bytes do not fit in one.
	static T average(T a, T b, T c, T d) { return T((uint32_t(a) + b + c + d + 2) >> 2); }
	static float to_unit(T v) { return float(double(v) / 255.0); }
	static T from_unit(float n) {
		// Rounds to nearest, unlike encode_unorm, which truncates. A value of 0.5 becomes 127.5
		// and is stored as 128.
		const float x = std::round(n * 255.0f);
		return T(x < 0.0f ? 0.0f : (x > 255.0f ? 255.0f : x));
	}
};

struct Unorm16Component {
	typedef uint16_t T;
	static T average(T a, T b, T c, T d) { return T((uint32_t(a) + b + c + d + 2) >> 2); }
	static float to_unit(T v) { return float(double(v) / 65535.0); }
	static T from_unit(float n) {
		const float x = std::round(n * 65535.0f);
		return T(x < 0.0f ? 0.0f : (x > 65535.0f ? 65535.0f : x));
	}
};

// Float data is neither rounded nor clamped, so HDR values keep their range in the smaller levels.
struct FloatComponent {
	typedef float T;
	static T average(T a, T b, T c, T d) { return ((a + b) + c + d) * 0.25f; }
	static float to_unit(T v) { return v; }
	static T from_unit(float n) { return n; }
};

struct HalfComponent {
	typedef uint16_t T;
	static T average(T a, T b, T c, T d) {
		// The bit patterns of halves cannot be added as integers, so the four values are widened,
		// averaged and packed again.
		const float sum = (HalfFloat::half_to_float(a) + HalfFloat::half_to_float(b)) + HalfFloat::half_to_float(c) + HalfFloat::half_to_float(d);
		return HalfFloat::float_to_half(sum * 0.25f);
	}
	static float to_unit(T v) { return HalfFloat::half_to_float(v); }
	static T from_unit(float n) { return HalfFloat::float_to_half(n); }
};

// Rewrites the first three channels of a texel as a unit normal (or the zero vector's code).
template <typename C>
void renormalize_normal(typename C::T *p_texel) {
	float v[3];
	for (int i = 0; i < 3; i++) {
		// Stored channels run from 0 to 1 while a normal's parts run from -1 to 1. Averaging four
		// unit normals that point different ways gives a shorter vector, and this function
		// restores its length.
		v[i] = C::to_unit(p_texel[i]) * 2.0f - 1.0f;
	}
	const float len2 = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
	// A vector without a direction would be divided by zero, and NaN or infinity would spread into
	// the level. Both become the zero vector, which is stored as 0.5 per channel, or 128 in a
	// byte.
	if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]) || len2 == 0.0f) {
		v[0] = v[1] = v[2] = 0.0f;
	} else {
		const float len = std::sqrt(len2);
		for (int i = 0; i < 3; i++) {
			v[i] /= len;
		}
	}
	for (int i = 0; i < 3; i++) {
		p_texel[i] = C::from_unit((v[i] + 1.0f) * 0.5f);
	}
}

// Source texel coordinates of a 2x2 block; a one-texel dimension reads its texel twice.
inline void block_coords(uint32_t p_x, uint32_t p_y, uint32_t p_w, uint32_t p_h, uint32_t r_idx[4]) {
	// In a row of 5 texels the targets 0 and 1 read columns 0-1 and 2-3, and column 4 is left out.
	// When a side is 1 long there is no second texel, so the same one is used twice and the
	// average still has four terms.
	const uint32_t x0 = p_x * 2, y0 = p_y * 2;
	const uint32_t x1 = p_w > 1 ? x0 + 1 : x0;
	const uint32_t y1 = p_h > 1 ? y0 + 1 : y0;
	r_idx[0] = y0 * p_w + x0;
	r_idx[1] = y0 * p_w + x1;
	r_idx[2] = y1 * p_w + x0;
	r_idx[3] = y1 * p_w + x1;
}

template <typename C, int CH, bool RENORMALIZE>
void downsample_2x2(const uint8_t *p_src, uint8_t *p_dst, uint32_t p_width, uint32_t p_height) {
	typedef typename C::T T;
	const T *src = reinterpret_cast<const T *>(p_src);
	T *dst = reinterpret_cast<T *>(p_dst);
	const uint32_t dw = MAX(1u, p_width >> 1), dh = MAX(1u, p_height >> 1);
	for (uint32_t y = 0; y < dh; y++) {
		for (uint32_t x = 0; x < dw; x++) {
			uint32_t idx[4];
			block_coords(x, y, p_width, p_height, idx);
			// Each channel is averaged separately. Normals are corrected after all channels of the
			// texel are written, since the length depends on three of them together.
			T *out = dst + (size_t(y) * dw + x) * CH;
			for (int c = 0; c < CH; c++) {
				out[c] = C::average(src[size_t(idx[0]) * CH + c], src[size_t(idx[1]) * CH + c], src[size_t(idx[2]) * CH + c], src[size_t(idx[3]) * CH + c]);
			}
			// Formats with one or two channels do not hold a full vector, so they skip this step.
			// A fourth channel keeps its plain average.
			if constexpr (RENORMALIZE && CH >= 3) {
				renormalize_normal<C>(out);
			}
		}
	}
}

// Packed 16-bit words: each field averaged as a unit value and truncated back.
template <int S0, int B0, int S1, int B1, int S2, int B2, int S3, int B3>
void downsample_packed16(const uint8_t *p_src, uint8_t *p_dst, uint32_t p_width, uint32_t p_height) {
	// Each field is described by its shift and its bit count. RGB565 has no fourth field and
	// passes 0 bits for it, which the loop skips; otherwise the mask would be 0 and become a
	// divisor.
	const int shifts[4] = { S0, S1, S2, S3 };
	const int bits[4] = { B0, B1, B2, B3 };
	const uint32_t dw = MAX(1u, p_width >> 1), dh = MAX(1u, p_height >> 1);
	for (uint32_t y = 0; y < dh; y++) {
		for (uint32_t x = 0; x < dw; x++) {
			uint32_t idx[4];
			block_coords(x, y, p_width, p_height, idx);
			uint16_t words[4];
			for (int i = 0; i < 4; i++) {
				words[i] = read_u16(p_src + size_t(idx[i]) * 2);
			}
			uint16_t out = 0;
			for (int f = 0; f < 4; f++) {
				if (!bits[f]) {
					continue;
				}
				const uint32_t mask = (1u << bits[f]) - 1;
				const double maxv = double(mask);
				float sum = 0.0f;
				for (int i = 0; i < 4; i++) {
					// Four 4-bit fields of 15, 15, 15 and 14 average to 0.9833, which times 15 is
					// 14.75 and is stored as 14.
					sum += float(double((words[i] >> shifts[f]) & mask) / maxv);
				}
				out |= uint16_t(encode_unorm(sum * 0.25f, maxv) << shifts[f]);
			}
			write_u16(p_dst + (size_t(y) * dw + x) * 2, out);
		}
	}
}

void downsample_rgbe9995(const uint8_t *p_src, uint8_t *p_dst, uint32_t p_width, uint32_t p_height) {
	const uint32_t dw = MAX(1u, p_width >> 1), dh = MAX(1u, p_height >> 1);
	for (uint32_t y = 0; y < dh; y++) {
		for (uint32_t x = 0; x < dw; x++) {
			uint32_t idx[4];
			block_coords(x, y, p_width, p_height, idx);
			Color c[4];
			// The three channels share one exponent, so the packed words have to be expanded to
			// real colours before averaging and packed again afterwards.
			for (int i = 0; i < 4; i++) {
				uint32_t w;
				memcpy(&w, p_src + size_t(idx[i]) * 4, 4);
				c[i] = Color::from_rgbe9995(w);
			}
			const float r = (c[0].r + c[1].r + c[2].r + c[3].r) * 0.25f;
			const float g = (c[0].g + c[1].g + c[2].g + c[3].g) * 0.25f;
			const float b = (c[0].b + c[1].b + c[2].b + c[3].b) * 0.25f;
			const uint32_t w = HalfFloat::encode_rgbe9995(r, g, b);
			memcpy(p_dst + (size_t(y) * dw + x) * 4, &w, 4);
		}
	}
}

typedef void (*Downsample2x2Func)(const uint8_t *, uint8_t *, uint32_t, uint32_t);

// Turns the run-time channel count into a template instance. The renormalise wish is ignored for
// one and two channels.
template <typename C>
Downsample2x2Func downsample_for_channels(int p_channels, bool p_renormalize) {
	switch (p_channels) {
		case 1:
			return &downsample_2x2<C, 1, false>;
		case 2:
			return &downsample_2x2<C, 2, false>;
		case 3:
			return p_renormalize ? &downsample_2x2<C, 3, true> : &downsample_2x2<C, 3, false>;
		default:
			return p_renormalize ? &downsample_2x2<C, 4, true> : &downsample_2x2<C, 4, false>;
	}
}

// The reduction member for a format (null for the compressed ones).
Downsample2x2Func downsample_func(Image::Format p_format, bool p_renormalize) {
	// The packed and single-word formats have reductions of their own; the rest differ in
	// component type and channel count. Callers have to refuse compressed formats before calling
	// the result, as generate_mipmaps and shrink_x2 do.
	switch (p_format) {
		case Image::FORMAT_L8:
		case Image::FORMAT_R8:
			return downsample_for_channels<Unorm8Component>(1, false);
		case Image::FORMAT_LA8:
		case Image::FORMAT_RG8:
			return downsample_for_channels<Unorm8Component>(2, false);
		case Image::FORMAT_RGB8:
			return downsample_for_channels<Unorm8Component>(3, p_renormalize);
		case Image::FORMAT_RGBA8:
			return downsample_for_channels<Unorm8Component>(4, p_renormalize);
		case Image::FORMAT_RGBA4444:
			return &downsample_packed16<12, 4, 8, 4, 4, 4, 0, 4>;
		case Image::FORMAT_RGB565:
			return &downsample_packed16<11, 5, 5, 6, 0, 5, 0, 0>;
		case Image::FORMAT_RF:
		case Image::FORMAT_RGF:
		case Image::FORMAT_RGBF:
		case Image::FORMAT_RGBAF:
			return downsample_for_channels<FloatComponent>(p_format - Image::FORMAT_RF + 1, p_renormalize);
		case Image::FORMAT_RH:
		case Image::FORMAT_RGH:
		case Image::FORMAT_RGBH:
		case Image::FORMAT_RGBAH:
			return downsample_for_channels<HalfComponent>(p_format - Image::FORMAT_RH + 1, p_renormalize);
		case Image::FORMAT_RGBE9995:
			return &downsample_rgbe9995;
		case Image::FORMAT_R16:
		case Image::FORMAT_RG16:
		case Image::FORMAT_RGB16:
		case Image::FORMAT_RGBA16:
			return downsample_for_channels<Unorm16Component>(p_format - Image::FORMAT_R16 + 1, p_renormalize);
		case Image::FORMAT_R16I:
		case Image::FORMAT_RG16I:
		case Image::FORMAT_RGB16I:
		case Image::FORMAT_RGBA16I:
			return downsample_for_channels<Unorm16Component>(p_format - Image::FORMAT_R16I + 1, p_renormalize);
		default:
			return nullptr;
	}
}

} // namespace

Error Image::generate_mipmaps(bool p_renormalize) {
	CHECK_FAIL_V_MSG(is_compressed(), ERR_UNAVAILABLE, "Cannot generate mipmaps from compressed image formats.");
	CHECK_FAIL_V_MSG(width == 0 || height == 0, ERR_UNCONFIGURED, "Cannot generate mipmaps with width or height equal to 0.");
	const int64_t size = compute_data_size(width, height, format, true);
	// Grows the array in place. Level 0 stays at the front, and an existing chain has the same
	// length and is written over. The write pointer is taken only after this call because resizing
	// may move the storage.
	CHECK_FAIL_V_MSG(data.resize(size) != OK, ERR_OUT_OF_MEMORY, "Could not allocate the mipmap chain.");
	uint8_t *wp = data.ptrw();
	const Downsample2x2Func reduce = downsample_func(format, p_renormalize);
	const int count = count_mipmap_levels(width, height);
	int64_t prev_ofs = 0;
	int w = width, h = height;
	// Each level is reduced from the one above it, not from level 0, so w, h and prev_ofs always
	// describe the level just written. An 8x8 image takes three steps: 4x4, 2x2 and 1x1. A 1x1
	// image takes none and just gets the flag.
	for (int i = 1; i <= count; i++) {
		int lw, lh;
		const int64_t ofs = get_image_mipmap_offset_and_dimensions(width, height, format, i, lw, lh);
		reduce(wp + prev_ofs, wp + ofs, uint32_t(w), uint32_t(h));
		prev_ofs = ofs;
		w = lw;
		h = lh;
	}
	mipmaps = true;
	return OK;
}

// ---- Rectangles and geometric edits

namespace {

// Clips a source rectangle against both images in 64 bits. False when nothing is left.
bool clip_blit(const Rect2i &p_src_rect, const Vector2i &p_dest, int p_src_w, int p_src_h, int p_dst_w, int p_dst_h,
		int64_t &r_sx, int64_t &r_sy, int64_t &r_dx, int64_t &r_dy, int64_t &r_w, int64_t &r_h) {
	int64_t sx = p_src_rect.position.x, sy = p_src_rect.position.y;
	int64_t sw = p_src_rect.size.x, sh = p_src_rect.size.y;
	int64_t dx = p_dest.x, dy = p_dest.y;
	// A start left of the source moves the target by the same distance and shortens the run.
	// Source x -2 with width 5 and target 0 becomes source 0, target 2, width 3.
	if (sx < 0) {
		dx -= sx;
		sw += sx;
		sx = 0;
	}
	// Comes after the source step because that step may already have moved dx. Here the source
	// start advances instead: a target of -1 skips the first source column.
	if (dx < 0) {
		sx -= dx;
		sw += dx;
		dx = 0;
	}
	if (sy < 0) {
		dy -= sy;
		sh += sy;
		sy = 0;
	}
	if (dy < 0) {
		sy -= dy;
		sh += dy;
		dy = 0;
	}
	// After both starts are non-negative the run is cut to what remains in either image. A start
	// beyond the edge gives a negative size, and the function then returns false.
	r_w = MIN(sw, MIN(int64_t(p_src_w) - sx, int64_t(p_dst_w) - dx));
	r_h = MIN(sh, MIN(int64_t(p_src_h) - sy, int64_t(p_dst_h) - dy));
	r_sx = sx;
	r_sy = sy;
	r_dx = dx;
	r_dy = dy;
	return r_w > 0 && r_h > 0;
}

Color blend_over(const Color &p_dst, const Color &p_src) {
	// The usual "over" rule for colours not multiplied by alpha. White at alpha 0.5 over opaque
	// black gives k = 0.5, alpha 1 and a channel value of 0.5.
	const float k = 1.0f - p_src.a;
	Color out;
	out.a = p_dst.a * k + p_src.a;
	// Two fully transparent pixels would make the divisions below 0 / 0.
	if (out.a == 0.0f) {
		return Color(0, 0, 0, 0);
	}
	out.r = (p_dst.r * p_dst.a * k + p_src.r * p_src.a) / out.a;
	out.g = (p_dst.g * p_dst.a * k + p_src.g * p_src.a) / out.a;
	out.b = (p_dst.b * p_dst.a * k + p_src.b * p_src.a) / out.a;
	return out;
}

} // namespace

void Image::blit_rect(const Ref<Image> &p_src, const Rect2i &p_src_rect, const Vector2i &p_dest) {
	CHECK_FAIL_MSG(p_src.is_null(), "Cannot blit_rect an image: invalid source Image object.");
	const int64_t dsize = data.size();
	const int64_t srcdsize = p_src->data.size();
	CHECK_FAIL(dsize == 0);
	CHECK_FAIL(srcdsize == 0);
	// Pixels are moved as raw bytes, so both images must share a format. Callers convert one of
	// them first.
	CHECK_FAIL(format != p_src->format);
	CHECK_FAIL_MSG(is_compressed(), "Cannot blit_rect in compressed image formats.");
	int64_t sx, sy, dx, dy, w, h;
	// A rectangle that misses either image is not an error; nothing is drawn and nothing is
	// reported.
	if (!clip_blit(p_src_rect, p_dest, p_src->width, p_src->height, width, height, sx, sy, dx, dy, w, h)) {
		return;
	}
	// Read the source after making this array unique: when the source is this image, both
	// pointers then address the same array, and rows may overlap, so rows move with memmove.
	uint8_t *dst = data.ptrw();
	const uint8_t *src = p_src.ptr() == this ? dst : p_src->data.ptr();
	const int64_t ps = get_format_pixel_size(format);
	const int64_t src_w = p_src->width;
	// When the run covers complete rows in both images, the rows are adjacent in memory and one
	// move does the job. memmove also handles the overlap when an image is copied onto itself.
	if (w == src_w && w == width && sx == 0 && dx == 0) {
		memmove(dst + dy * width * ps, src + sy * src_w * ps, size_t(w * h * ps));
		return;
	}
	// Rows overlapping downwards are copied from the bottom so no source row is overwritten first.
	const bool bottom_up = src == dst && dy > sy;
	for (int64_t jj = 0; jj < h; jj++) {
		const int64_t j = bottom_up ? h - 1 - jj : jj;
		memmove(dst + ((dy + j) * width + dx) * ps, src + ((sy + j) * src_w + sx) * ps, size_t(w * ps));
	}
}

void Image::blit_rect_mask(const Ref<Image> &p_src, const Ref<Image> &p_mask, const Rect2i &p_src_rect, const Vector2i &p_dest) {
	CHECK_FAIL_MSG(p_src.is_null(), "Cannot blit_rect_mask an image: invalid source Image object.");
	CHECK_FAIL_MSG(p_mask.is_null(), "Cannot blit_rect_mask an image: invalid mask Image object.");
	const int64_t dsize = data.size();
	const int64_t srcdsize = p_src->data.size();
	const int64_t maskdsize = p_mask->data.size();
	CHECK_FAIL(dsize == 0);
	CHECK_FAIL(srcdsize == 0);
	CHECK_FAIL(maskdsize == 0);
	// The mask is looked up with source coordinates, not target ones, so it must have the same
	// size as the source. Its format may differ.
	CHECK_FAIL_MSG(p_src->width != p_mask->width, "Source image width is different from mask width.");
	CHECK_FAIL_MSG(p_src->height != p_mask->height, "Source image height is different from mask height.");
	CHECK_FAIL(format != p_src->format);
	CHECK_FAIL(is_compressed());
	CHECK_FAIL(p_mask->is_compressed());
	int64_t sx, sy, dx, dy, w, h;
	if (!clip_blit(p_src_rect, p_dest, p_src->width, p_src->height, width, height, sx, sy, dx, dy, w, h)) {
		return;
	}
	// Sources are read from snapshots so that this image may also be the source or the mask.
	const Vector<uint8_t> src_data = p_src->data;
	const Vector<uint8_t> mask_data = p_mask->data;
	uint8_t *dst = data.ptrw();
	const int64_t ps = get_format_pixel_size(format);
	for (int64_t j = 0; j < h; j++) {
		for (int64_t i = 0; i < w; i++) {
			const int64_t src_index = (sy + j) * p_src->width + sx + i;
			// The mask is a yes or no switch: alpha 0 keeps the target pixel, and other values
			// copy the source pixel whole, without blending. A mask format without alpha reads as
			// 1 and lets everything through.
			if (p_mask->_get_color_at_ofs(mask_data.ptr(), uint32_t(src_index)).a == 0.0f) {
				continue;
			}
			memcpy(dst + ((dy + j) * width + dx + i) * ps, src_data.ptr() + src_index * ps, size_t(ps));
		}
	}
}

void Image::blend_rect(const Ref<Image> &p_src, const Rect2i &p_src_rect, const Vector2i &p_dest) {
	CHECK_FAIL_MSG(p_src.is_null(), "Cannot blend_rect an image: invalid source Image object.");
	const int64_t dsize = data.size();
	const int64_t srcdsize = p_src->data.size();
	CHECK_FAIL(dsize == 0);
	CHECK_FAIL(srcdsize == 0);
	CHECK_FAIL(format != p_src->format);
	// Refused once here rather than once per pixel by the codec; the image stays unchanged.
	CHECK_FAIL_MSG(is_compressed(), "Cannot blend_rect in compressed image formats.");
	int64_t sx, sy, dx, dy, w, h;
	if (!clip_blit(p_src_rect, p_dest, p_src->width, p_src->height, width, height, sx, sy, dx, dy, w, h)) {
		return;
	}
	const Vector<uint8_t> src_data = p_src->data;
	uint8_t *dst = data.ptrw();
	for (int64_t j = 0; j < h; j++) {
		for (int64_t i = 0; i < w; i++) {
			const Color s = p_src->_get_color_at_ofs(src_data.ptr(), uint32_t((sy + j) * p_src->width + sx + i));
			// A fully transparent source pixel would not change the colour, so the target bytes
			// are left as they are instead of being decoded and encoded again.
			if (s.a == 0.0f) {
				continue;
			}
			const uint32_t dst_index = uint32_t((dy + j) * width + dx + i);
			// The target is read in its current state, blended and written back in its own format.
			// For formats without alpha the source reads as opaque, so the result is the source
			// colour.
			_set_color_at_ofs(dst, dst_index, blend_over(_get_color_at_ofs(dst, dst_index), s));
		}
	}
}

void Image::blend_rect_mask(const Ref<Image> &p_src, const Ref<Image> &p_mask, const Rect2i &p_src_rect, const Vector2i &p_dest) {
	CHECK_FAIL_MSG(p_src.is_null(), "Cannot blend_rect_mask an image: invalid source Image object.");
	CHECK_FAIL_MSG(p_mask.is_null(), "Cannot blend_rect_mask an image: invalid mask Image object.");
	const int64_t dsize = data.size();
	const int64_t srcdsize = p_src->data.size();
	const int64_t maskdsize = p_mask->data.size();
	CHECK_FAIL(dsize == 0);
	CHECK_FAIL(srcdsize == 0);
	CHECK_FAIL(maskdsize == 0);
	CHECK_FAIL_MSG(p_src->width != p_mask->width, "Source image width is different from mask width.");
	CHECK_FAIL_MSG(p_src->height != p_mask->height, "Source image height is different from mask height.");
	CHECK_FAIL(format != p_src->format);
	CHECK_FAIL_MSG(is_compressed(), "Cannot blend_rect_mask in compressed image formats.");
	CHECK_FAIL(p_mask->is_compressed());
	int64_t sx, sy, dx, dy, w, h;
	if (!clip_blit(p_src_rect, p_dest, p_src->width, p_src->height, width, height, sx, sy, dx, dy, w, h)) {
		return;
	}
	// Both arrays are held as snapshots, as in blit_rect_mask, because this image may be passed as
	// its own source or mask.
	const Vector<uint8_t> src_data = p_src->data;
	const Vector<uint8_t> mask_data = p_mask->data;
	uint8_t *dst = data.ptrw();
	for (int64_t j = 0; j < h; j++) {
		for (int64_t i = 0; i < w; i++) {
			const uint32_t src_index = uint32_t((sy + j) * p_src->width + sx + i);
			// The mask is tested before the source is decoded. Its alpha decides only whether the
			// pixel takes part; the strength of the blend comes from the source alpha alone.
			if (p_mask->_get_color_at_ofs(mask_data.ptr(), src_index).a == 0.0f) {
				continue;
			}
			const Color s = p_src->_get_color_at_ofs(src_data.ptr(), src_index);
			if (s.a == 0.0f) {
				continue;
			}
			const uint32_t dst_index = uint32_t((dy + j) * width + dx + i);
			_set_color_at_ofs(dst, dst_index, blend_over(_get_color_at_ofs(dst, dst_index), s));
		}
	}
}

Ref<Image> Image::get_region(const Rect2i &p_region) const {
	// The constructor checks the requested size, and a refused one gives an empty image. Where the
	// region reaches beyond this image the result keeps the zeros it was created with.
	Ref<Image> img = memnew(Image(p_region.size.x, p_region.size.y, mipmaps, format));
	// A shallow copy as the source (the bytes are shared), so no reference to this image is taken.
	Ref<Image> self = _duplicate(DuplicateOptions());
	img->blit_rect(self, p_region, Vector2i(0, 0));
	return img;
}

void Image::crop_from_point(int p_x, int p_y, int p_width, int p_height) {
	CHECK_FAIL_MSG(is_compressed(), "Cannot crop in compressed image formats.");
	CHECK_FAIL_MSG(p_x < 0, "Start x position cannot be smaller than 0.");
	CHECK_FAIL_MSG(p_y < 0, "Start y position cannot be smaller than 0.");
	CHECK_FAIL_MSG(p_width <= 0, "Width of image must be greater than 0.");
	CHECK_FAIL_MSG(p_height <= 0, "Height of image must be greater than 0.");
	// The end positions are summed in 64 bits so that large scripted values cannot wrap past the check.
	if (int64_t(p_x) + p_width > MAX_WIDTH) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"p_x + p_width > MAX_WIDTH\" is true.", vformat("End x position cannot be greater than %d.", MAX_WIDTH));
		return;
	}
	if (int64_t(p_y) + p_height > MAX_HEIGHT) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"p_y + p_height > MAX_HEIGHT\" is true.", vformat("End y position cannot be greater than %d.", MAX_HEIGHT));
		return;
	}
	if (p_x == 0 && p_y == 0 && p_width == width && p_height == height) {
		return;
	}
	// Made without mipmaps because the old smaller levels do not fit the new area; they are
	// rebuilt from the cropped pixels below.
	Ref<Image> target = memnew(Image(p_width, p_height, false, format));
	if (target->is_empty()) {
		return; // its initialisation reported why
	}
	const int64_t ps = get_format_pixel_size(format);
	const uint8_t *src = data.ptr();
	uint8_t *dst = target->data.ptrw();
	// How many columns really exist from p_x on. With a width of 10, p_x = 8 and p_width = 5, two
	// are copied and the other three stay zero, so the method can also enlarge. The lower limit of
	// 0 covers a start beyond the edge.
	const int64_t copy_w = MAX(int64_t(0), MIN(int64_t(p_width), int64_t(width) - p_x));
	const int64_t copy_h = MAX(int64_t(0), MIN(int64_t(p_height), int64_t(height) - p_y));
	if (src) {
		for (int64_t ty = 0; ty < copy_h; ty++) {
			memcpy(dst + ty * p_width * ps, src + ((p_y + ty) * int64_t(width) + p_x) * ps, size_t(copy_w * ps));
		}
	}
	if (mipmaps) {
		target->generate_mipmaps();
	}
	copy_internals_from(target);
}

void Image::flip_x() {
	CHECK_FAIL_MSG(is_compressed(), "Cannot flip_x in compressed image formats.");
	// Remembered first because clear_mipmaps resets the flag. The swap below handles level 0, and
	// the chain is rebuilt from the result.
	const bool had_mipmaps = mipmaps;
	if (had_mipmaps) {
		clear_mipmaps();
	}
	if (data.size()) {
		uint8_t *p = data.ptrw();
		const int64_t ps = get_format_pixel_size(format);
		// 16 bytes is the largest pixel in format_infos (RGBAFloat). A larger format would need a
		// larger buffer here and in the rotations.
		uint8_t tmp[16];
		for (int64_t y = 0; y < height; y++) {
			uint8_t *row = p + y * width * ps;
			// Going to half the width swaps each pair once; going further would swap them back.
			// The middle column of an odd width stays in place.
			for (int64_t x = 0; x < width / 2; x++) {
				memcpy(tmp, row + x * ps, size_t(ps));
				memcpy(row + x * ps, row + (width - 1 - x) * ps, size_t(ps));
				memcpy(row + (width - 1 - x) * ps, tmp, size_t(ps));
			}
		}
	}
	if (had_mipmaps) {
		generate_mipmaps();
	}
}

void Image::flip_y() {
	CHECK_FAIL_MSG(is_compressed(), "Cannot flip_y in compressed image formats.");
	const bool had_mipmaps = mipmaps;
	if (had_mipmaps) {
		clear_mipmaps();
	}
	if (data.size()) {
		uint8_t *p = data.ptrw();
		const int64_t row_bytes = int64_t(width) * get_format_pixel_size(format);
		for (int64_t y = 0; y < height / 2; y++) {
			// Exchanges row y with its counterpart from the bottom. The middle row of an odd
			// height is not touched.
			std::swap_ranges(p + y * row_bytes, p + (y + 1) * row_bytes, p + (height - 1 - y) * row_bytes);
		}
	}
	if (had_mipmaps) {
		generate_mipmaps();
	}
}

// Gives nearly transparent pixels the colour of a close visible one, so that filtering across an
// edge does not mix in whatever colour was hidden there. Alpha is left alone, and formats other
// than RGBA8 return without a report.
void Image::fix_alpha_edges() {
	if (data.size() == 0 || format != FORMAT_RGBA8) {
		return;
	}
	const Vector<uint8_t> copy = data;
	const uint8_t *src = copy.ptr();
	uint8_t *dst = data.ptrw();
	const int radius = 4;
	const uint8_t alpha_threshold = 20;
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			const int64_t index = (int64_t(y) * width + x) * 4;
			if (src[index + 3] >= alpha_threshold) {
				continue;
			}
			int64_t best = -1;
			int best_dist = INT32_MAX;
			// Searches a square of 9x9 pixels, cut off at the image borders. Corners at a squared
			// distance of 32 still count.
			for (int cy = MAX(0, y - radius); cy <= MIN(height - 1, y + radius); cy++) {
				for (int cx = MAX(0, x - radius); cx <= MIN(width - 1, x + radius); cx++) {
					const int64_t ci = (int64_t(cy) * width + cx) * 4;
					if (src[ci + 3] < alpha_threshold) {
						continue;
					}
					const int dist = (x - cx) * (x - cx) + (y - cy) * (y - cy);
					// The strict comparison keeps the first of several equally near pixels, in row
					// order, so the result does not depend on anything but the image.
					if (dist < best_dist) {
						best_dist = dist;
						best = ci;
					}
				}
			}
			// With no visible pixel in reach the old colour stays.
			if (best >= 0) {
				dst[index] = src[best];
				dst[index + 1] = src[best + 1];
				dst[index + 2] = src[best + 2];
			}
		}
	}
}

void Image::bump_map_to_normal_map(float p_bump_scale) {
	CHECK_FAIL(is_compressed());
	// The chain is dropped and the heights become one float per pixel, so the loop can index them
	// directly. Both steps change this image before the result is known.
	clear_mipmaps();
	convert(FORMAT_RF);
	const float *rp = data.size() ? reinterpret_cast<const float *>(data.ptr()) : nullptr;
	CHECK_NULL(rp);
	Vector<uint8_t> result;
	// Written to a separate buffer because each output pixel needs the heights of its right and
	// lower neighbours.
	result.resize(int64_t(width) * height * 4);
	uint8_t *wp = result.ptrw();
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			const float here = rp[int64_t(y) * width + x];
			// The modulo wraps to the opposite edge, so a height map that tiles gives a normal map
			// that tiles.
			const float right = rp[int64_t(y) * width + (x + 1) % width];
			const float below = rp[int64_t((y + 1) % height) * width + x];
			// With a height of 0.5 here, 0.25 to the right, 0.5 below and a scale of 1, the vector
			// is 0.25, 0, 1. Normalised it is about 0.243, 0, 0.970 and is stored as 158, 127,
			// 251.
			float n[3] = { (here - right) * p_bump_scale, (below - here) * p_bump_scale, 1.0f };
			const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
			if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(len2) || len2 == 0.0f) {
				n[0] = n[1] = n[2] = 0.0f;
			} else {
				const float len = std::sqrt(len2);
				for (float &c : n) {
					c /= len;
				}
			}
			uint8_t *out = wp + (int64_t(y) * width + x) * 4;
			for (int i = 0; i < 3; i++) {
				// Maps -1..1 to 0..255 and truncates, so 0 becomes 127.
				out[i] = uint8_t(double(n[i]) * 127.5 + 127.5);
			}
			out[3] = 255;
		}
	}
	// The three fields change together; width and height are the same as before.
	format = FORMAT_RGBA8;
	data = result;
	mipmaps = false;
}

// ---- Colour space, channels and orientation

namespace {

// 8-bit sRGB transfer functions, floor(255 * f(i / 255)) evaluated exactly
// (generated by tools/gen_srgb_tables.py).
const uint8_t linear_to_srgb_table[256] = {
	0, 12, 21, 28, 33, 38, 42, 46, 49, 52, 55, 58, 61, 63, 66, 68,
	70, 73, 75, 77, 79, 81, 82, 84, 86, 88, 89, 91, 93, 94, 96, 97,
	99, 100, 102, 103, 104, 106, 107, 109, 110, 111, 112, 114, 115, 116, 117, 118,
	120, 121, 122, 123, 124, 125, 126, 127, 129, 130, 131, 132, 133, 134, 135, 136,
	137, 138, 139, 140, 141, 142, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151,
	151, 152, 153, 154, 155, 156, 157, 157, 158, 159, 160, 161, 161, 162, 163, 164,
	165, 165, 166, 167, 168, 168, 169, 170, 171, 171, 172, 173, 174, 174, 175, 176,
	176, 177, 178, 179, 179, 180, 181, 181, 182, 183, 183, 184, 185, 185, 186, 187,
	187, 188, 189, 189, 190, 191, 191, 192, 193, 193, 194, 194, 195, 196, 196, 197,
	197, 198, 199, 199, 200, 201, 201, 202, 202, 203, 204, 204, 205, 205, 206, 206,
	207, 208, 208, 209, 209, 210, 210, 211, 212, 212, 213, 213, 214, 214, 215, 215,
	216, 217, 217, 218, 218, 219, 219, 220, 220, 221, 221, 222, 222, 223, 223, 224,
	224, 225, 226, 226, 227, 227, 228, 228, 229, 229, 230, 230, 231, 231, 232, 232,
	233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 237, 238, 238, 239, 239, 240,
	240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 245, 246, 246, 247, 247,
	248, 248, 249, 249, 250, 250, 251, 251, 251, 252, 252, 253, 253, 254, 254, 255,
};
const uint8_t srgb_to_linear_table[256] = {
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
	1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3,
	3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7,
	7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12,
	13, 13, 13, 14, 14, 15, 15, 16, 16, 16, 17, 17, 18, 18, 19, 19,
	20, 20, 21, 22, 22, 23, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29,
	29, 30, 31, 31, 32, 33, 33, 34, 35, 36, 36, 37, 38, 38, 39, 40,
	41, 42, 42, 43, 44, 45, 46, 47, 47, 48, 49, 50, 51, 52, 53, 54,
	55, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 70,
	71, 72, 73, 74, 75, 76, 77, 78, 80, 81, 82, 83, 84, 85, 87, 88,
	89, 90, 92, 93, 94, 95, 97, 98, 99, 101, 102, 103, 105, 106, 107, 109,
	110, 112, 113, 114, 116, 117, 119, 120, 122, 123, 125, 126, 128, 129, 131, 132,
	134, 135, 137, 139, 140, 142, 144, 145, 147, 148, 150, 152, 153, 155, 157, 159,
	160, 162, 164, 166, 167, 169, 171, 173, 175, 176, 178, 180, 182, 184, 186, 188,
	190, 192, 193, 195, 197, 199, 201, 203, 205, 207, 209, 211, 213, 215, 218, 220,
	222, 224, 226, 228, 230, 232, 235, 237, 239, 241, 243, 245, 248, 250, 252, 255,
};

// The first three bytes of each group are looked up and a fourth is left alone, since alpha is not
// gamma coded. Callers pass the size of the whole array, so smaller levels are converted too.
void apply_byte_table(uint8_t *p_data, int64_t p_size, int p_group, const uint8_t *p_table) {
	const int64_t groups = p_size / p_group;
	for (int64_t i = 0; i < groups; i++) {
		uint8_t *t = p_data + i * p_group;
		t[0] = p_table[t[0]];
		t[1] = p_table[t[1]];
		t[2] = p_table[t[2]];
	}
}

} // namespace

// Accepts 8-bit RGB and RGBA only, because the table has one entry per byte value. An empty image
// returns before the format check and reports nothing.
void Image::srgb_to_linear() {
	if (data.size() == 0) {
		return;
	}
	CHECK_FAIL(format != FORMAT_RGB8 && format != FORMAT_RGBA8);
	apply_byte_table(data.ptrw(), data.size(), format == FORMAT_RGB8 ? 3 : 4, srgb_to_linear_table);
}

void Image::linear_to_srgb() {
	if (data.size() == 0) {
		return;
	}
	CHECK_FAIL(format != FORMAT_RGB8 && format != FORMAT_RGBA8);
	apply_byte_table(data.ptrw(), data.size(), format == FORMAT_RGB8 ? 3 : 4, linear_to_srgb_table);
}

Ref<Image> Image::rgbe_to_srgb() {
	if (data.size() == 0) {
		return Ref<Image>();
	}
	CHECK_FAIL_V(format != FORMAT_RGBE9995, Ref<Image>());
	// The result is a new image and this one keeps its HDR data.
	Ref<Image> result = create_empty(width, height, false, FORMAT_RGB8);
	const float exponent = 1.0f / 2.4f;
	auto to_srgb = [exponent](float v) {
		// The sRGB curve has a straight part near black and a power curve above it. An input of
		// 0.5 gives about 0.7354, which set_pixel stores as 187. Results above 1 are clamped
		// there, so highlights end at 255.
		if (v < 0.0031308f) {
			return v * 12.92f;
		}
		return float(1.055 * double(powf(v, exponent)) - 0.055);
	};
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			Color c = get_pixel(x, y);
			c.r = to_srgb(c.r);
			c.g = to_srgb(c.g);
			c.b = to_srgb(c.b);
			result->set_pixel(x, y, c);
		}
	}
	// The smaller levels are averaged from the converted pixels; the HDR chain of this image is
	// not used.
	if (mipmaps) {
		result->generate_mipmaps(false);
	}
	return result;
}

void Image::premultiply_alpha() {
	if (data.size() == 0 || format != FORMAT_RGBA8) {
		return;
	}
	uint8_t *p = data.ptrw();
	const int64_t count = int64_t(width) * height;
	for (int64_t i = 0; i < count; i++) {
		uint8_t *t = p + i * 4;
		const uint32_t a = t[3];
		// Adding 255 and shifting by 8 replaces a division by 255 and is exact at both ends: alpha
		// 255 returns the channel unchanged and alpha 0 returns 0. In between, 200 with alpha 128
		// gives 25855 >> 8 = 100.
		t[0] = uint8_t((t[0] * a + 255) >> 8);
		t[1] = uint8_t((t[1] * a + 255) >> 8);
		t[2] = uint8_t((t[2] * a + 255) >> 8);
	}
}

void Image::normal_map_to_xy() {
	// Compressed data is refused by the conversion and must not be repacked.
	CHECK_FAIL_MSG(is_compressed(), "Cannot convert to (or from) compressed formats. Use compress() and decompress() instead.");
	convert(FORMAT_RGBA8);
	if (data.size()) {
		uint8_t *p = data.ptrw();
		const int64_t count = data.size() / 4;
		for (int64_t i = 0; i < count; i++) {
			uint8_t *t = p + i * 4;
			const uint8_t r = t[0], g = t[1];
			// Green goes into all three colour channels so that the conversion to LA8 below, which
			// takes a weighted grey, returns it exactly. Red travels in alpha. A normal of 10,
			// 200, 50 ends as L = 200 and A = 10.
			t[0] = g;
			t[1] = g;
			t[2] = g;
			t[3] = r;
		}
	}
	convert(FORMAT_LA8);
}

void Image::adjust_bcs(float p_brightness, float p_contrast, float p_saturation) {
	CHECK_FAIL_MSG(is_compressed(), "Cannot adjust_bcs in compressed image formats.");
	const int64_t ps = get_format_pixel_size(format);
	// Counts the pixels of all levels, so the smaller ones get the same adjustment and are not
	// regenerated.
	const int64_t n = data.size() / ps;
	if (n == 0) {
		return;
	}
	uint8_t *p = data.ptrw();
	for (int64_t i = 0; i < n; i++) {
		Color c = _get_color_at_ofs(p, uint32_t(i));
		float *rgb[3] = { &c.r, &c.g, &c.b };
		// Brightness scales first and contrast then stretches around 0.5. A channel of 0.5 with
		// brightness 1.2 and contrast 2 gives (0.6 - 0.5) * 2 + 0.5 = 0.7.
		for (float *v : rgb) {
			*v = (*v * p_brightness - 0.5f) * p_contrast + 0.5f;
		}
		// Saturation moves the channels away from or towards their mean: 0 makes them equal and 1
		// changes nothing. The mean is taken after brightness and contrast, so the order of these
		// steps matters.
		const float center = float(double(c.r + c.g + c.b) / 3.0);
		for (float *v : rgb) {
			*v = (*v - center) * p_saturation + center;
		}
		_set_color_at_ofs(p, uint32_t(i), c);
	}
}

void Image::shrink_x2() {
	CHECK_FAIL(data.size() == 0);
	if (mipmaps) {
		// A chain without a level 1 (a 1x1 image) has nothing to shrink to.
		CHECK_FAIL(get_mipmap_count() < 1);
		// Level 1 and what follows it already form a valid chain for the halved size, so dropping
		// level 0 is enough. This also works on compressed data. For 8x8 RGBA8, 340 bytes less 256
		// leaves 84, the chain of a 4x4 image.
		const int64_t ofs = get_mipmap_offset(1);
		const int64_t new_size = data.size() - ofs;
		CHECK_FAIL(new_size <= 0);
		Vector<uint8_t> new_data;
		new_data.resize(new_size);
		memcpy(new_data.ptrw(), data.ptr() + ofs, size_t(new_size));
		data = new_data;
	} else {
		CHECK_FAIL(is_compressed());
		const int64_t ps = get_format_pixel_size(format);
		// Halving rounds down, so a side of 1 makes the size 0 and the next check refuses the
		// call.
		const int64_t new_size = int64_t(height / 2) * ps * (width / 2);
		CHECK_FAIL(new_size == 0);
		Vector<uint8_t> new_data;
		new_data.resize(new_size);
		// Reduces with the same box filter as generate_mipmaps. The function is not null here
		// because compressed formats were turned away above.
		downsample_func(format, false)(data.ptr(), new_data.ptrw(), uint32_t(width), uint32_t(height));
		data = new_data;
	}
	width = MAX(1, width / 2);
	height = MAX(1, height / 2);
}

void Image::rotate_180() {
	CHECK_FAIL_MSG(is_compressed(), "Cannot rotate in compressed image formats.");
	CHECK_FAIL_MSG(width <= 0, vformat("The Image width specified (%d pixels) must be greater than 0 pixels.", width));
	CHECK_FAIL_MSG(height <= 0, vformat("The Image height specified (%d pixels) must be greater than 0 pixels.", height));
	const bool had_mipmaps = mipmaps;
	if (had_mipmaps) {
		clear_mipmaps();
	}
	uint8_t *p = data.ptrw();
	const int64_t ps = get_format_pixel_size(format);
	uint8_t tmp[16];
	int64_t front = 0, back = int64_t(width) * height - 1;
	// Turning by 180 degrees is the same as reversing the order of the pixels, so two indexes walk
	// towards each other and swap. The middle pixel of an odd count stays.
	while (front < back) {
		memcpy(tmp, p + front * ps, size_t(ps));
		memcpy(p + front * ps, p + back * ps, size_t(ps));
		memcpy(p + back * ps, tmp, size_t(ps));
		front++;
		back--;
	}
	if (had_mipmaps) {
		generate_mipmaps(false);
	}
}

void Image::rotate_90(ClockDirection p_direction) {
	CHECK_FAIL_MSG(is_compressed(), "Cannot rotate in compressed image formats.");
	CHECK_FAIL_MSG(width <= 0, vformat("The Image width specified (%d pixels) must be greater than 0 pixels.", width));
	CHECK_FAIL_MSG(height <= 0, vformat("The Image height specified (%d pixels) must be greater than 0 pixels.", height));
	const bool had_mipmaps = mipmaps;
	if (had_mipmaps) {
		clear_mipmaps();
	}
	uint8_t *p = data.ptrw();
	const int64_t ps = get_format_pixel_size(format);
	const int64_t w = width, h = height;
	const bool clockwise = p_direction == CLOCKWISE;
	// Source index, before the rotation, of pixel i of the result (h wide, w tall).
	auto source_of = [w, h, clockwise](int64_t i) -> int64_t {
		// For a 3x2 image turned clockwise, result pixel 0 comes from index 3, the left pixel of
		// the bottom row. Turned the other way it comes from index 2, the right end of the top
		// row.
		return clockwise ? (h - 1 - i % h) * w + i / h : (i % h + 1) * w - i / h - 1;
	};
	auto move = [p, ps](int64_t to, int64_t from) { memcpy(p + to * ps, p + from * ps, size_t(ps)); };
	uint8_t tmp[16];
	if (w == h) {
		// In a square each pixel belongs to a ring of four that trade places, so a quarter of the
		// area is enough to start them all. For 3x3 that is one row of two pixels: two rings make
		// eight pixels, and the centre stays.
		for (int64_t y = 0; y < h / 2; y++) {
			for (int64_t x = 0; x < (w + 1) / 2; x++) {
				int64_t current = y * w + x;
				memcpy(tmp, p + current * ps, size_t(ps));
				// One pixel is saved, three are pulled into place, and the saved one fills the gap
				// that is left.
				for (int k = 0; k < 3; k++) {
					const int64_t prev = source_of(current);
					move(current, prev);
					current = prev;
				}
				memcpy(p + current * ps, tmp, size_t(ps));
			}
		}
	} else {
		const int64_t total = w * h;
		int64_t count = 0;
		// When the sides differ the rings vary in length. They are followed in place, so no second
		// image is needed, and count ends the scan once all pixels have moved. For 3x2 clockwise
		// the rings are 0, 3, 1 and 2, 4, 5, and the loop stops after index 2.
		for (int64_t i = 0; i < total && count < total; i++) {
			int64_t prev = source_of(i);
			if (prev == i) {
				count++;
				continue;
			}
			// Follows the ring from i until it reaches an index not above i. Coming back to i
			// itself means that i is the smallest of its ring and the ring has not been moved yet.
			while (prev > i) {
				prev = source_of(prev);
			}
			if (prev < i) {
				continue; // this cycle was moved from its smallest index already
			}
			memcpy(tmp, p + i * ps, size_t(ps));
			int64_t current = i;
			prev = source_of(current);
			while (prev != i) {
				move(current, prev);
				count++;
				current = prev;
				prev = source_of(current);
			}
			memcpy(p + current * ps, tmp, size_t(ps));
			count++;
		}
	}
	// Swapped only now: the loops above and the lambda use the old sides, which they hold in w and
	// h. generate_mipmaps then needs the new ones.
	width = int(h);
	height = int(w);
	if (had_mipmaps) {
		generate_mipmaps(false);
	}
}

// ---- Resampling kernels

namespace {

// Component types the kernels work on: conversion to single precision and the result rules.
struct Resample8 {
	typedef uint8_t T;
	// Sends bytes through the integer branch of resample_bilinear. The other component types take
	// the float branch and finish with store_bilinear.
	static constexpr bool integer_bilinear = true;
	static float load(T v) { return float(v); }
	static T store_bilinear(float v) { return T(v); }
	static T store_rounded(float v) {
		const float r = std::nearbyint(v); // ties to even in the default rounding mode
		// Cubic and Lanczos weights can be negative, so a sum may land below 0 or above 255 near
		// sharp edges. It must be clamped before the cast.
		return T(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
	}
};

struct Resample16 {
	typedef uint16_t T;
	static constexpr bool integer_bilinear = false;
	static float load(T v) { return float(v); }
	static T store_bilinear(float v) { // truncated toward zero
		return T(v < 0.0f ? 0.0f : (v > 65535.0f ? 65535.0f : v));
	}
	static T store_rounded(float v) {
		const float r = std::nearbyint(v);
		return T(r < 0.0f ? 0.0f : (r > 65535.0f ? 65535.0f : r));
	}
};

// Shares the storage type of Resample16, but the words are half floats and have to be decoded.
// Results are not clamped, so overshoot stays in HDR images.
struct ResampleHalf {
	typedef uint16_t T;
	static constexpr bool integer_bilinear = false;
	static float load(T v) { return HalfFloat::half_to_float(v); }
	static T store_bilinear(float v) { return HalfFloat::float_to_half(v); }
	static T store_rounded(float v) { return HalfFloat::float_to_half(v); }
};

struct ResampleFloat {
	typedef float T;
	static constexpr bool integer_bilinear = false;
	static float load(T v) { return v; }
	static T store_bilinear(float v) { return v; }
	static T store_rounded(float v) { return v; }
};

template <typename T, int CH>
void resample_nearest(const uint8_t *p_src, uint8_t *p_dst, uint32_t p_sw, uint32_t p_sh, uint32_t p_dw, uint32_t p_dh) {
	const T *src = reinterpret_cast<const T *>(p_src);
	T *dst = reinterpret_cast<T *>(p_dst);
	for (uint32_t i = 0; i < p_dh; i++) {
		// Looks up the source pixel under the centre of the target pixel. Going from 4 to 2
		// pixels, the targets read sources 1 and 3. The 0.5 keeps the position below the source
		// length, so no clamp is needed.
		const uint32_t sy = uint32_t(((i + 0.5) * p_sh) / p_dh);
		for (uint32_t j = 0; j < p_dw; j++) {
			const uint32_t sx = uint32_t(((j + 0.5) * p_sw) / p_dw);
			const T *s = src + (size_t(sy) * p_sw + sx) * CH;
			T *d = dst + (size_t(i) * p_dw + j) * CH;
			for (int c = 0; c < CH; c++) {
				d[c] = s[c];
			}
		}
	}
}

// Fixed-point source position with 8 fraction bits: the two rows (columns) and the weight.
inline void bilinear_position(uint32_t p_i, uint32_t p_src, uint32_t p_dst, uint32_t &r_lo, uint32_t &r_hi, uint32_t &r_weight) {
	// f is the centre of the target pixel in 1/256ths of a source pixel, and 128 is half a pixel.
	// Going from 2 to 4, target 1 has f = 192, which gives source pixels 0 and 1 with a weight of
	// 64, a quarter of the way to the second.
	const uint32_t f = uint32_t((((p_i + 0.5) * p_src) * 256.0) / p_dst);
	// The first target pixels can lie left of the first source centre; the unsigned subtraction
	// would wrap, so they are pinned to 0. Both neighbours are then the same pixel and the weight
	// has no effect.
	r_lo = f < 128 ? 0 : (f - 128) >> 8;
	r_hi = (f + 128) >> 8;
	if (r_hi >= p_src) {
		r_hi = p_src - 1;
	}
	r_weight = (f + 128) & 255;
}

template <typename K, int CH>
void resample_bilinear(const uint8_t *p_src, uint8_t *p_dst, uint32_t p_sw, uint32_t p_sh, uint32_t p_dw, uint32_t p_dh) {
	typedef typename K::T T;
	const T *src = reinterpret_cast<const T *>(p_src);
	T *dst = reinterpret_cast<T *>(p_dst);
	for (uint32_t i = 0; i < p_dh; i++) {
		uint32_t y0, y1, wy;
		bilinear_position(i, p_sh, p_dh, y0, y1, wy);
		for (uint32_t j = 0; j < p_dw; j++) {
			uint32_t x0, x1, wx;
			bilinear_position(j, p_sw, p_dw, x0, x1, wx);
			const T *a = src + (size_t(y0) * p_sw + x0) * CH;
			const T *b = src + (size_t(y0) * p_sw + x1) * CH;
			const T *c = src + (size_t(y1) * p_sw + x0) * CH;
			const T *d = src + (size_t(y1) * p_sw + x1) * CH;
			T *out = dst + (size_t(i) * p_dw + j) * CH;
			for (int ch = 0; ch < CH; ch++) {
				if constexpr (K::integer_bilinear) {
					// The values carry 8 fraction bits until the last shift. With a = 100, b = 200
					// and wx = 64, top is 25600 + 6400 = 32000, and if the lower row is equal the
					// result is 32000 >> 8 = 125. Signed integers are needed because the
					// differences can be negative.
					const int32_t top = int32_t(a[ch]) * 256 + (int32_t(b[ch]) - int32_t(a[ch])) * int32_t(wx);
					const int32_t bottom = int32_t(c[ch]) * 256 + (int32_t(d[ch]) - int32_t(c[ch])) * int32_t(wx);
					out[ch] = T((top + (((bottom - top) * int32_t(wy)) >> 8)) >> 8);
				} else {
					const float tx = float(wx) / 256.0f, ty = float(wy) / 256.0f;
					const float fa = K::load(a[ch]), fb = K::load(b[ch]), fc = K::load(c[ch]), fd = K::load(d[ch]);
					const float top = (fb - fa) * tx + fa;
					const float bottom = (fd - fc) * tx + fc;
					out[ch] = K::store_bilinear((bottom - top) * ty + top);
				}
			}
		}
	}
}

// The Catmull-Rom cubic: 1 at distance 0, 0 at distances 1 and 2, and slightly negative in
// between. Halfway between two pixels the four weights are -0.0625, 0.5625, 0.5625 and -0.0625,
// which add up to 1.
double cubic_weight(double p_d) {
	const double t = std::fabs(p_d);
	if (t <= 1.0) {
		return ((1.5 * t - 2.5) * t) * t + 1.0;
	}
	if (t < 2.0) {
		return ((2.5 - 0.5 * t) * t - 4.0) * t + 2.0;
	}
	return 0.0;
}

template <typename K, int CH>
void resample_cubic(const uint8_t *p_src, uint8_t *p_dst, uint32_t p_sw, uint32_t p_sh, uint32_t p_dw, uint32_t p_dh) {
	typedef typename K::T T;
	const T *src = reinterpret_cast<const T *>(p_src);
	T *dst = reinterpret_cast<T *>(p_dst);
	const double ry = double(p_sh) / p_dh;
	const double rx = double(p_sw) / p_dw;
	for (uint32_t i = 0; i < p_dh; i++) {
		const double y = (i + 0.5) * ry - 0.5;
		const int64_t iy = int64_t(y);
		const double fy = y - double(iy);
		for (uint32_t j = 0; j < p_dw; j++) {
			const double x = (j + 0.5) * rx - 0.5;
			const int64_t ix = int64_t(x);
			const double fx = x - double(ix);
			double sum[CH] = {};
			for (int m = -1; m <= 2; m++) {
				// Positions outside the image repeat the border pixel, so the 4x4 neighbourhood
				// always has 16 samples. It keeps that size when shrinking too, whereas the
				// Lanczos kernel widens.
				const int64_t sy = CLAMP(iy + m, int64_t(0), int64_t(p_sh) - 1);
				for (int n = -1; n <= 2; n++) {
					const double weight = cubic_weight(n - fx) * cubic_weight(fy - m);
					const int64_t sx = CLAMP(ix + n, int64_t(0), int64_t(p_sw) - 1);
					const T *s = src + (size_t(sy) * p_sw + size_t(sx)) * CH;
					for (int c = 0; c < CH; c++) {
						sum[c] += double(K::load(s[c])) * weight;
					}
				}
			}
			T *out = dst + (size_t(i) * p_dw + j) * CH;
			for (int c = 0; c < CH; c++) {
				// The sum is kept in double and rounded and clamped once at the end, according to
				// the component type.
				out[c] = K::store_rounded(float(sum[c]));
			}
		}
	}
}

float lanczos_weight(float p_d) {
	// The window covers three lobes on each side, and beyond it the weight is zero.
	if (std::fabs(p_d) >= 3.0f) {
		return 0.0f;
	}
	const float pi = 3.1415927f;
	// At 0 the quotient would be 0 / 0, so its limit of 1 is returned directly.
	auto sinc = [](float t) { return t == 0.0f ? 1.0f : std::sin(t) / t; };
	return sinc(pi * p_d) * sinc((p_d / 3.0f) * pi);
}

// One separable Lanczos pass along a line of p_src_len samples into p_dst_len samples. The weight
// table is built once per output position.
struct LanczosTaps {
	float scale, support;
	int64_t half;
};

inline LanczosTaps lanczos_taps(uint32_t p_src_len, uint32_t p_dst_len) {
	LanczosTaps t;
	// Scale is the number of source samples per output sample. When shrinking, the kernel is
	// stretched by the same factor so that no source sample is passed over: 8 to 4 gives scale 2
	// and half = 6. When enlarging it stays at 3.
	t.scale = float(p_src_len) / float(p_dst_len);
	t.support = MAX(t.scale, 1.0f);
	t.half = int64_t(3.0f * t.support);
	return t;
}

template <typename K, int CH>
void resample_lanczos(const uint8_t *p_src, uint8_t *p_dst, uint32_t p_sw, uint32_t p_sh, uint32_t p_dw, uint32_t p_dh) {
	typedef typename K::T T;
	const T *src = reinterpret_cast<const T *>(p_src);
	T *dst = reinterpret_cast<T *>(p_dst);
	const LanczosTaps hx = lanczos_taps(p_sw, p_dw);
	const LanczosTaps hy = lanczos_taps(p_sh, p_dh);
	// Holds the image after the horizontal pass, with the target width and the source height. Kept
	// as floats so that nothing is rounded or clamped between the passes.
	float *buffer = memnew_arr_template<float>(size_t(p_dw) * p_sh * CH);
	if (!buffer) {
		return; // reported by the allocator; nothing is written
	}
	// At most 2 * half weights are used per output position. The larger of the two directions sets
	// the size because both passes share the array.
	float *kernel = memnew_arr_template<float>(size_t(2 * MAX(hx.half, hy.half) + 2));
	if (!kernel) {
		memdelete_arr(buffer);
		return;
	}
	// Horizontal pass into the intermediate (p_dw x p_sh).
	for (uint32_t j = 0; j < p_dw; j++) {
		const float center = (j + 0.5f) * hx.scale;
		// The range is cut at the image borders, so positions near an edge use fewer samples. The
		// weights are the same for the whole column and are therefore computed before the loop
		// over rows.
		const int64_t first = MAX(int64_t(0), int64_t(center) - hx.half + 1);
		const int64_t last = MIN(int64_t(p_sw) - 1, int64_t(center) + hx.half);
		for (int64_t k = first; k <= last; k++) {
			kernel[k - first] = lanczos_weight((k + 0.5f - center) / hx.support);
		}
		for (uint32_t y = 0; y < p_sh; y++) {
			for (int c = 0; c < CH; c++) {
				float sum = 0.0f, weights = 0.0f;
				for (int64_t k = first; k <= last; k++) {
					const float w = kernel[k - first];
					sum += K::load(src[(size_t(y) * p_sw + size_t(k)) * CH + c]) * w;
					weights += w;
				}
				// Dividing by the sum of the weights makes up for samples cut off at the border
				// and for weights that do not add up to exactly 1. A flat area stays flat.
				buffer[(size_t(y) * p_dw + j) * CH + c] = sum / weights;
			}
		}
	}
	// Vertical pass from the intermediate.
	for (uint32_t i = 0; i < p_dh; i++) {
		const float center = (i + 0.5f) * hy.scale;
		// The same steps as in the horizontal pass, now along the rows of the buffer. Conversion
		// to the component type happens here for the first time.
		const int64_t first = MAX(int64_t(0), int64_t(center) - hy.half + 1);
		const int64_t last = MIN(int64_t(p_sh) - 1, int64_t(center) + hy.half);
		for (int64_t k = first; k <= last; k++) {
			kernel[k - first] = lanczos_weight((k + 0.5f - center) / hy.support);
		}
		for (uint32_t x = 0; x < p_dw; x++) {
			for (int c = 0; c < CH; c++) {
				float sum = 0.0f, weights = 0.0f;
				for (int64_t k = first; k <= last; k++) {
					const float w = kernel[k - first];
					sum += buffer[(size_t(k) * p_dw + x) * CH + c] * w;
					weights += w;
				}
				dst[(size_t(i) * p_dw + x) * CH + c] = K::store_rounded(sum / weights);
			}
		}
	}
	memdelete_arr(kernel);
	memdelete_arr(buffer);
}

typedef void (*ResampleFunc)(const uint8_t *, uint8_t *, uint32_t, uint32_t, uint32_t, uint32_t);

enum ResampleComponent {
	RESAMPLE_8,
	RESAMPLE_HALF,
	RESAMPLE_16,
	RESAMPLE_FLOAT,
};

template <typename K>
ResampleFunc pick_kernel(Image::Interpolation p_mode, int p_channels) {
	typedef typename K::T T;
	// Rows are channel counts from 1 to 4 and columns are methods. The nearest kernel needs only
	// the storage type because it copies without calculating.
	static const ResampleFunc table[4][4] = {
		{ &resample_nearest<T, 1>, &resample_bilinear<K, 1>, &resample_cubic<K, 1>, &resample_lanczos<K, 1> },
		{ &resample_nearest<T, 2>, &resample_bilinear<K, 2>, &resample_cubic<K, 2>, &resample_lanczos<K, 2> },
		{ &resample_nearest<T, 3>, &resample_bilinear<K, 3>, &resample_cubic<K, 3>, &resample_lanczos<K, 3> },
		{ &resample_nearest<T, 4>, &resample_bilinear<K, 4>, &resample_cubic<K, 4>, &resample_lanczos<K, 4> },
	};
	int column;
	switch (p_mode) {
		case Image::INTERPOLATE_NEAREST:
			column = 0;
			break;
		case Image::INTERPOLATE_BILINEAR:
		// Trilinear uses the bilinear kernel. Choosing the two levels and blending them is left to
		// resize.
		case Image::INTERPOLATE_TRILINEAR:
			column = 1;
			break;
		case Image::INTERPOLATE_CUBIC:
			column = 2;
			break;
		default:
			column = 3;
			break;
	}
	return table[p_channels - 1][column];
}

// Component type and channel count of a (working) format; false for formats no kernel reads.
bool resample_layout(Image::Format p_format, ResampleComponent &r_component, int &r_channels) {
	switch (p_format) {
		case Image::FORMAT_L8:
		case Image::FORMAT_R8:
			r_component = RESAMPLE_8;
			r_channels = 1;
			return true;
		case Image::FORMAT_LA8:
		case Image::FORMAT_RG8:
			r_component = RESAMPLE_8;
			r_channels = 2;
			return true;
		case Image::FORMAT_RGB8:
			r_component = RESAMPLE_8;
			r_channels = 3;
			return true;
		case Image::FORMAT_RGBA8:
			r_component = RESAMPLE_8;
			r_channels = 4;
			return true;
		default:
			break;
	}
	if (p_format >= Image::FORMAT_RF && p_format <= Image::FORMAT_RGBAF) {
		r_component = RESAMPLE_FLOAT;
		r_channels = p_format - Image::FORMAT_RF + 1;
		return true;
	}
	if (p_format >= Image::FORMAT_RH && p_format <= Image::FORMAT_RGBAH) {
		r_component = RESAMPLE_HALF;
		r_channels = p_format - Image::FORMAT_RH + 1;
		return true;
	}
	// The R16 and R16I families are eight consecutive formats. The remainder by 4 gives the
	// position within a family: FORMAT_RG16I is at offset 5, and 5 % 4 + 1 = 2 channels.
	if (p_format >= Image::FORMAT_R16 && p_format <= Image::FORMAT_RGBA16I) {
		r_component = RESAMPLE_16;
		r_channels = (p_format - Image::FORMAT_R16) % 4 + 1;
		return true;
	}
	return false;
}

ResampleFunc resample_func(Image::Format p_format, Image::Interpolation p_mode) {
	ResampleComponent component;
	int channels;
	// The packed 16-bit formats and RGBE9995 end here with null. resize converts them to a
	// readable format before it asks for a kernel.
	if (!resample_layout(p_format, component, channels)) {
		return nullptr;
	}
	switch (component) {
		case RESAMPLE_8:
			return pick_kernel<Resample8>(p_mode, channels);
		case RESAMPLE_HALF:
			// Nearest copies bits: halves share the 16-bit routines.
			return p_mode == Image::INTERPOLATE_NEAREST ? pick_kernel<Resample16>(p_mode, channels) : pick_kernel<ResampleHalf>(p_mode, channels);
		case RESAMPLE_16:
			return pick_kernel<Resample16>(p_mode, channels);
		default:
			return pick_kernel<ResampleFloat>(p_mode, channels);
	}
}

// Blends two levels of one size into p_second: p_weight weighs the first (finer) level.
void blend_levels(const uint8_t *p_first, uint8_t *p_second, float p_weight, int64_t p_count, Image::Format p_format) {
	// Weight in 256ths, where 256 means the first image alone. With 0.75 the factor is 192, and
	// values of 100 and 200 give (19200 + 12800) >> 8 = 125.
	const uint32_t w = MIN(uint32_t(p_weight * 256.0f), 256u);
	ResampleComponent component;
	int channels;
	// The format must be one that resample_layout knows; component and channels are not set
	// otherwise. resize passes its working format, for which a kernel has already been found.
	resample_layout(p_format, component, channels);
	const int64_t n = p_count * channels;
	const float wf = float(w) / 256.0f, ws = float(256 - w) / 256.0f;
	switch (component) {
		case RESAMPLE_8:
			for (int64_t i = 0; i < n; i++) {
				p_second[i] = uint8_t((w * p_first[i] + (256 - w) * p_second[i]) >> 8);
			}
			break;
		case RESAMPLE_HALF: {
			const uint16_t *a = reinterpret_cast<const uint16_t *>(p_first);
			uint16_t *b = reinterpret_cast<uint16_t *>(p_second);
			for (int64_t i = 0; i < n; i++) {
				b[i] = HalfFloat::float_to_half(HalfFloat::half_to_float(a[i]) * wf + HalfFloat::half_to_float(b[i]) * ws);
			}
		} break;
		case RESAMPLE_16: {
			const uint16_t *a = reinterpret_cast<const uint16_t *>(p_first);
			uint16_t *b = reinterpret_cast<uint16_t *>(p_second);
			for (int64_t i = 0; i < n; i++) {
				b[i] = uint16_t((w * uint32_t(a[i]) + (256 - w) * uint32_t(b[i])) >> 8);
			}
		} break;
		default: {
			const float *a = reinterpret_cast<const float *>(p_first);
			float *b = reinterpret_cast<float *>(p_second);
			for (int64_t i = 0; i < n; i++) {
				b[i] = a[i] * wf + b[i] * ws;
			}
		} break;
	}
}

} // namespace

void Image::resize(int p_width, int p_height, Interpolation p_interpolation) {
	CHECK_FAIL_MSG(data.size() == 0, "Cannot resize image before creating it, use set_data() first.");
	CHECK_FAIL_MSG(is_compressed(), "Cannot resize in compressed image formats.");
	CHECK_FAIL_MSG(p_width <= 0, "Image width must be greater than 0.");
	CHECK_FAIL_MSG(p_height <= 0, "Image height must be greater than 0.");
	CHECK_FAIL_MSG(p_width > MAX_WIDTH, vformat("Image width cannot be greater than %d pixels.", MAX_WIDTH));
	CHECK_FAIL_MSG(p_height > MAX_HEIGHT, vformat("Image height cannot be greater than %d pixels.", MAX_HEIGHT));
	if (int64_t(p_width) * int64_t(p_height) > MAX_PIXELS) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"p_width * p_height > MAX_PIXELS\" is true.", vformat("Too many pixels for image, maximum is %d pixels.", MAX_PIXELS));
		return;
	}
	// An unknown interpolation would leave the image as zeros: refused with the image unchanged.
	CHECK_INDEX_MSG(int(p_interpolation), INTERPOLATE_LANCZOS + 1, "Unknown interpolation mode for resize.");
	if (p_width == width && p_height == height) {
		return;
	}

	// The working copy: packed formats are resampled in a format the kernels read.
	Ref<Image> source = _duplicate(DuplicateOptions());
	// Kept because the packed formats are resampled as something else: RGBA4444 and RGB565 as
	// RGBA8, RGBE9995 as RGBH. The image returns to this format at the end.
	const Format original_format = format;
	if (format == FORMAT_RGBA4444 || format == FORMAT_RGB565) {
		source->convert(FORMAT_RGBA8);
	} else if (format == FORMAT_RGBE9995) {
		source->convert(FORMAT_RGBH);
	}
	const Format work_format = source->format;
	Ref<Image> dst = memnew(Image(p_width, p_height, false, work_format));
	CHECK_FAIL_MSG(dst->is_empty(), "Could not allocate the resized Image data.");
	const bool had_mipmaps = mipmaps;

	const uint8_t *src_ptr = source->data.ptr();
	Interpolation mode = p_interpolation;
	int lo = 0, hi = 0;
	float weight = 1.0f;
	if (mode == INTERPOLATE_TRILINEAR) {
		// The average of the two side ratios decides the level. When the image does not shrink on
		// average, smaller levels are of no use and plain bilinear takes over.
		const float scale = (float(p_width) / float(width) + float(p_height) / float(height)) * 0.5f;
		if (scale >= 1.0f) {
			mode = INTERPOLATE_BILINEAR;
		} else {
			// The number of halvings between the old and the new size. A ratio of 0.25 gives 2, so
			// level 2 is used alone. A ratio of 0.3 gives about 1.74, so levels 1 and 2 are mixed
			// with a weight of about 0.26 for level 1.
			const float lod = std::log(1.0f / scale) / std::log(2.0f);
			const int count = source->get_mipmap_count();
			// Clamped to the levels that exist. Without mipmaps both become 0 and the result is
			// the bilinear one.
			lo = CLAMP(int(std::floor(lod)), 0, count);
			hi = CLAMP(int(std::ceil(lod)), 0, count);
			weight = 1.0f - (lod - float(lo));
		}
	}
	const ResampleFunc kernel = resample_func(work_format, mode);
	CHECK_NULL(kernel);
	if (mode == INTERPOLATE_TRILINEAR) {
		int lw, lh;
		// The offset is computed for the working format, since source was converted and its levels
		// may lie elsewhere than in this image.
		int64_t lofs = get_image_mipmap_offset_and_dimensions(width, height, work_format, lo, lw, lh);
		kernel(src_ptr + lofs, dst->data.ptrw(), uint32_t(lw), uint32_t(lh), uint32_t(p_width), uint32_t(p_height));
		if (lo != hi) {
			Ref<Image> second = memnew(Image(p_width, p_height, false, work_format));
			CHECK_FAIL_MSG(second->is_empty(), "Could not allocate the resized Image data.");
			lofs = get_image_mipmap_offset_and_dimensions(width, height, work_format, hi, lw, lh);
			kernel(src_ptr + lofs, second->data.ptrw(), uint32_t(lw), uint32_t(lh), uint32_t(p_width), uint32_t(p_height));
			// The finer level is in dst and the coarser one in second, which receives the mix and
			// then becomes the result.
			blend_levels(dst->data.ptr(), second->data.ptrw(), weight, int64_t(p_width) * p_height, work_format);
			dst = second;
		}
	} else {
		kernel(src_ptr, dst->data.ptrw(), uint32_t(width), uint32_t(height), uint32_t(p_width), uint32_t(p_height));
	}
	// The chain is rebuilt in the working format, before a possible conversion back, so the
	// averaging does not run on packed pixels.
	if (had_mipmaps) {
		dst->generate_mipmaps(false);
	}
	// From here on this image has the new size. The members were untouched until now, so an
	// earlier return leaves the image unchanged.
	copy_internals_from(dst);
	if (format != original_format) {
		convert(original_format);
	}
}

void Image::resize_to_po2(bool p_square, Interpolation p_interpolation) {
	CHECK_FAIL_MSG(is_compressed(), "Cannot resize in compressed image formats.");
	auto next_po2 = [](uint32_t v) -> uint32_t {
		if (v == 0) {
			return 0;
		}
		// Copies the highest set bit into all lower ones and adds 1. 5 becomes 4, then 7, then 8.
		// Subtracting first keeps 8 at 8 instead of doubling it.
		v--;
		v |= v >> 1;
		v |= v >> 2;
		v |= v >> 4;
		v |= v >> 8;
		v |= v >> 16;
		return v + 1;
	};
	int w = int(next_po2(uint32_t(width)));
	int h = int(next_po2(uint32_t(height)));
	// An image of 300x100 becomes 512x128, or 512x512 when a square is asked for.
	if (p_square) {
		w = h = MAX(w, h);
	}
	if (w == width && h == height) {
		return;
	}
	resize(w, h, p_interpolation);
}

// ---- Loading and saving through the codec hooks

#define IMAGE_MODULE_MESSAGE(m_word, m_option) "The " m_word " module isn't enabled. Recompile the Zunar editor or export template binary with the `" m_option "` build option."

// A missing decoder is noticed in _load_from_buffer and answered with ERR_INVALID_PARAMETER. The
// same holds for JPG and WebP below.
Error Image::load_png_from_buffer(const Vector<uint8_t> &p_array) {
	return _load_from_buffer(p_array, _png_mem_loader_func);
}

Error Image::load_jpg_from_buffer(const Vector<uint8_t> &p_array) {
	return _load_from_buffer(p_array, _jpg_mem_loader_func);
}

Error Image::load_webp_from_buffer(const Vector<uint8_t> &p_array) {
	return _load_from_buffer(p_array, _webp_mem_loader_func);
}

Error Image::load_tga_from_buffer(const Vector<uint8_t> &p_array) {
	// Checked before the shared path so that a missing module gives ERR_UNAVAILABLE and a message
	// naming the build option. The loaders from here down to SVG all do this.
	CHECK_NULL_V_MSG(_tga_mem_loader_func, ERR_UNAVAILABLE, IMAGE_MODULE_MESSAGE("TGA", "module_tga_enabled=yes"));
	return _load_from_buffer(p_array, _tga_mem_loader_func);
}

Error Image::load_bmp_from_buffer(const Vector<uint8_t> &p_array) {
	CHECK_NULL_V_MSG(_bmp_mem_loader_func, ERR_UNAVAILABLE, IMAGE_MODULE_MESSAGE("BMP", "module_bmp_enabled=yes"));
	return _load_from_buffer(p_array, _bmp_mem_loader_func);
}

Error Image::load_ktx_from_buffer(const Vector<uint8_t> &p_array) {
	CHECK_NULL_V_MSG(_ktx_mem_loader_func, ERR_UNAVAILABLE, IMAGE_MODULE_MESSAGE("KTX", "module_ktx_enabled=yes"));
	return _load_from_buffer(p_array, _ktx_mem_loader_func);
}

Error Image::load_dds_from_buffer(const Vector<uint8_t> &p_array) {
	CHECK_NULL_V_MSG(_dds_mem_loader_func, ERR_UNAVAILABLE, IMAGE_MODULE_MESSAGE("DDS", "module_dds_enabled=yes"));
	return _load_from_buffer(p_array, _dds_mem_loader_func);
}

Error Image::load_exr_from_buffer(const Vector<uint8_t> &p_array) {
	CHECK_NULL_V_MSG(_exr_mem_loader_func, ERR_UNAVAILABLE, IMAGE_MODULE_MESSAGE("TinyEXR", "tinyexr_export_templates=yes"));
	return _load_from_buffer(p_array, _exr_mem_loader_func);
}

// Does not use _load_from_buffer because the SVG decoder takes a scale as a third argument. The
// same checks are repeated here and must be kept in step.
Error Image::load_svg_from_buffer(const Vector<uint8_t> &p_array, float p_scale) {
	CHECK_NULL_V_MSG(_svg_scalable_mem_loader_func, ERR_UNAVAILABLE, IMAGE_MODULE_MESSAGE("SVG", "module_svg_enabled=yes"));
	const int64_t buffer_size = p_array.size();
	CHECK_FAIL_V(buffer_size == 0, ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(buffer_size > INT32_MAX, ERR_INVALID_PARAMETER);
	Ref<Image> image = _svg_scalable_mem_loader_func(p_array.ptr(), int(buffer_size), p_scale);
	CHECK_FAIL_V(image.is_null(), ERR_PARSE_ERROR);
	copy_internals_from(image);
	return OK;
}

Error Image::load_svg_from_string(const String &p_svg_str, float p_scale) {
	// The decoder reads bytes, so the text is handed over as UTF-8.
	return load_svg_from_buffer(p_svg_str.to_utf8_buffer(), p_scale);
}

#undef IMAGE_MODULE_MESSAGE

Error Image::load(const String &p_path) {
	// Passes this object as the target, so the loader fills it in place. load_from_file does the
	// same with a new image.
	return ImageLoader::load_image(p_path, Ref<Image>(this), Ref<FileAccess>(), ImageFormatLoader::FLAG_NONE, 1.0);
}

Ref<Image> Image::load_from_file(const String &p_path) {
	Ref<Image> image;
	image.instantiate();
	const Error err = ImageLoader::load_image(p_path, image, Ref<FileAccess>(), ImageFormatLoader::FLAG_NONE, 1.0);
	if (err != OK) {
		// Unlike create_empty, a failure returns a null reference, so callers test is_null here.
		FAIL_V_MSG(Ref<Image>(), vformat("Failed to load image. Error %d", int(err)));
	}
	return image;
}

Error Image::save_png(const String &p_path) const {
	// A missing encoder is answered silently with ERR_UNAVAILABLE; the versions that write to a
	// buffer return an empty one. The other save methods follow the same pattern.
	if (!_png_save_func) {
		return ERR_UNAVAILABLE;
	}
	// The hook takes a Ref to a non-const Image, so const has to be cast away to call it from a
	// const method.
	return _png_save_func(p_path, Ref<Image>(const_cast<Image *>(this)));
}

Vector<uint8_t> Image::save_png_to_buffer() const {
	if (!_png_buffer_save_func) {
		return Vector<uint8_t>();
	}
	return _png_buffer_save_func(Ref<Image>(const_cast<Image *>(this)));
}

Error Image::save_jpg(const String &p_path, float p_quality) const {
	if (!_jpg_save_func) {
		return ERR_UNAVAILABLE;
	}
	return _jpg_save_func(p_path, Ref<Image>(const_cast<Image *>(this)), p_quality);
}

Vector<uint8_t> Image::save_jpg_to_buffer(float p_quality) const {
	if (!_jpg_buffer_save_func) {
		return Vector<uint8_t>();
	}
	return _jpg_buffer_save_func(Ref<Image>(const_cast<Image *>(this)), p_quality);
}

Error Image::save_webp(const String &p_path, bool p_lossy, float p_quality) const {
	if (!_webp_save_func) {
		return ERR_UNAVAILABLE;
	}
	// The quality is checked for lossy output only. The negated form also refuses NaN, which would
	// pass a test for "below 0 or above 1".
	CHECK_FAIL_V_MSG(p_lossy && !(0.0f <= p_quality && p_quality <= 1.0f), ERR_INVALID_PARAMETER,
			vformat("The WebP lossy quality was set to %f, which is not valid. WebP lossy quality must be between 0.0 and 1.0 (inclusive).", p_quality));
	return _webp_save_func(p_path, Ref<Image>(const_cast<Image *>(this)), p_lossy, p_quality);
}

Vector<uint8_t> Image::save_webp_to_buffer(bool p_lossy, float p_quality) const {
	if (!_webp_buffer_save_func) {
		return Vector<uint8_t>();
	}
	CHECK_FAIL_V_MSG(p_lossy && !(0.0f <= p_quality && p_quality <= 1.0f), Vector<uint8_t>(),
			vformat("The WebP lossy quality was set to %f, which is not valid. WebP lossy quality must be between 0.0 and 1.0 (inclusive).", p_quality));
	return _webp_buffer_save_func(Ref<Image>(const_cast<Image *>(this)), p_lossy, p_quality);
}

Error Image::save_exr(const String &p_path, bool p_grayscale, bool p_clamp_negatives, float p_max_value) const {
	if (!_exr_save_func) {
		return ERR_UNAVAILABLE;
	}
	// The options are passed on as they come, without a check here.
	return _exr_save_func(p_path, Ref<Image>(const_cast<Image *>(this)), p_grayscale, p_clamp_negatives, p_max_value);
}

Vector<uint8_t> Image::save_exr_to_buffer(bool p_grayscale, bool p_clamp_negatives, float p_max_value) const {
	if (!_exr_buffer_save_func) {
		return Vector<uint8_t>();
	}
	return _exr_buffer_save_func(Ref<Image>(const_cast<Image *>(this)), p_grayscale, p_clamp_negatives, p_max_value);
}

Error Image::save_dds(const String &p_path) const {
	if (!_dds_save_func) {
		return ERR_UNAVAILABLE;
	}
	return _dds_save_func(p_path, Ref<Image>(const_cast<Image *>(this)));
}

Vector<uint8_t> Image::save_dds_to_buffer() const {
	if (!_dds_buffer_save_func) {
		return Vector<uint8_t>();
	}
	return _dds_buffer_save_func(Ref<Image>(const_cast<Image *>(this)));
}

// ---- Analysis, compression and metrics

Image::AlphaMode Image::detect_alpha() const {
	if (data.size() == 0) {
		return ALPHA_NONE;
	}
	// These two formats store alpha in blocks that are not decoded here, so they are taken to be
	// blended. Formats other than LA8 and RGBA8 that are not caught here count as having no alpha.
	if (format == FORMAT_DXT3 || format == FORMAT_DXT5) {
		return ALPHA_BLEND;
	}
	if (format != FORMAT_LA8 && format != FORMAT_RGBA8) {
		return ALPHA_NONE;
	}
	const int64_t ps = get_format_pixel_size(format);
	const int64_t count = int64_t(width) * height;
	const uint8_t *p = data.ptr();
	bool bit = false;
	for (int64_t i = 0; i < count; i++) {
		// Alpha is the last byte of the pixel in both formats, hence ps - 1. Values 0 and 1 count
		// as cut out, 254 and 255 as solid, and one value in between settles the answer as
		// blended.
		const uint8_t a = p[i * ps + ps - 1];
		if (a < 2) {
			bit = true;
		} else if (a < 254) {
			return ALPHA_BLEND;
		}
	}
	return bit ? ALPHA_BIT : ALPHA_NONE;
}

Image::UsedChannels Image::detect_used_channels(CompressSource p_source) const {
	CHECK_FAIL_V(data.is_empty(), USED_CHANNELS_RGBA);
	CHECK_FAIL_V(is_compressed(), USED_CHANNELS_RGBA);
	// A normal map is answered without looking at the pixels: two channels are enough because the
	// third part of a unit vector follows from the other two.
	if (p_source == COMPRESS_SOURCE_NORMAL) {
		return USED_CHANNELS_RG;
	}
	if (format == FORMAT_L8) {
		return USED_CHANNELS_L;
	}
	if (format == FORMAT_R8 || format == FORMAT_RF || format == FORMAT_RH || format == FORMAT_R16 || format == FORMAT_R16I) {
		return USED_CHANNELS_R;
	}
	// LA8 is not listed, which does no harm: its three colour channels are equal, so color stays
	// false, the early exit below is not taken, and alpha is examined over the whole image.
	const bool has_alpha_format = format == FORMAT_RGBA8 || format == FORMAT_RGBA4444 || format == FORMAT_RGBAF || format == FORMAT_RGBAH || format == FORMAT_RGBA16 || format == FORMAT_RGBA16I;
	bool r = false, g = false, b = false, a = false, color = false;
	const int64_t count = int64_t(width) * height;
	const uint8_t *p = data.ptr();
	for (int64_t i = 0; i < count; i++) {
		const Color c = _get_color_at_ofs(p, uint32_t(i));
		r = r || c.r > 0.001f;
		g = g || c.g > 0.001f;
		b = b || c.b > 0.001f;
		a = a || c.a < 0.999f;
		color = color || c.r != c.g || c.g != c.b;
		// Stops only when more pixels cannot change the answer. A format with alpha has to go on
		// until a pixel that is not opaque has been seen.
		if (r && g && b && color && (!has_alpha_format || a)) {
			break;
		}
	}
	UsedChannels used;
	// With colour present the highest channel in use decides, so red and green without blue give
	// RG. Equal channels mean grey, and a black image counts as L.
	if (color) {
		used = a ? USED_CHANNELS_RGBA : (b ? USED_CHANNELS_RGB : (g ? USED_CHANNELS_RG : USED_CHANNELS_R));
	} else {
		used = a ? USED_CHANNELS_LA : USED_CHANNELS_L;
	}
	// sRGB sources are not given one or two channel results: red alone, for example, is widened to
	// RGB. L and LA stay as they are.
	if (p_source == COMPRESS_SOURCE_SRGB && (used == USED_CHANNELS_R || used == USED_CHANNELS_RG)) {
		used = USED_CHANNELS_RGB;
	}
	return used;
}

bool Image::is_invisible() const {
	if (_level_size(width, height, format) == 0 || data.size() == 0) {
		return true;
	}
	const int64_t count = int64_t(width) * height;
	const uint8_t *p = data.ptr();
	switch (format) {
		case FORMAT_LA8:
		case FORMAT_RGBA8: {
			const int64_t ps = get_format_pixel_size(format);
			for (int64_t i = 0; i < count; i++) {
				if (p[i * ps + ps - 1] != 0) {
					return false;
				}
			}
			return true;
		}
		case FORMAT_RGBA4444:
			for (int64_t i = 0; i < count; i++) {
				// Alpha is the low nibble of the word, the same layout as in _get_color_at_ofs.
				if (read_u16(p + i * 2) & 0xF) {
					return false;
				}
			}
			return true;
		case FORMAT_RGBAF:
			for (int64_t i = 0; i < count; i++) {
				uint32_t bits;
				memcpy(&bits, p + i * 16 + 12, 4);
				// Masks off the sign bit so that -0.0 counts as zero. Reading the bits through
				// memcpy avoids a float comparison; the half float case below does the same with
				// 0x7FFF.
				if (bits & 0x7FFFFFFFu) {
					return false;
				}
			}
			return true;
		case FORMAT_RGBAH:
			for (int64_t i = 0; i < count; i++) {
				if (read_u16(p + i * 8 + 6) & 0x7FFF) {
					return false;
				}
			}
			return true;
		case FORMAT_RGBA16:
		case FORMAT_RGBA16I:
			for (int64_t i = 0; i < count; i++) {
				if (read_u16(p + i * 8 + 6) != 0) {
					return false;
				}
			}
			return true;
		// Formats without alpha cannot be invisible, and compressed ones are not examined.
		default:
			return false;
	}
}

Rect2i Image::get_used_rect() const {
	// Formats outside this list are not examined and report their full area.
	if (format != FORMAT_LA8 && format != FORMAT_RGBA8 && format != FORMAT_RGBA4444 && format != FORMAT_RGB565 && format != FORMAT_RGBAF && format != FORMAT_RGBAH) {
		return Rect2i(0, 0, width, height);
	}
	if (data.size() == 0) {
		return Rect2i();
	}
	int minx = INT32_MAX, miny = INT32_MAX, maxx = -1, maxy = -1;
	const uint8_t *p = data.ptr();
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			// The negated comparison leaves out pixels whose alpha is NaN as well as those at or
			// below zero.
			if (!(_get_color_at_ofs(p, uint32_t(y) * uint32_t(width) + uint32_t(x)).a > 0.0f)) {
				continue;
			}
			minx = MIN(minx, x);
			miny = MIN(miny, y);
			maxx = MAX(maxx, x);
			maxy = MAX(maxy, y);
		}
	}
	// maxx is still -1 when no visible pixel was found, and the result is an empty rectangle. One
	// visible pixel at 3, 4 gives position 3, 4 and size 1, 1, because both ends belong to the
	// area.
	if (maxx < 0) {
		return Rect2i();
	}
	return Rect2i(minx, miny, maxx - minx + 1, maxy - miny + 1);
}

Error Image::compress(CompressMode p_mode, CompressSource p_source, ASTCFormat p_astc_format) {
	// The values may come from scripts as plain integers, so both are checked before the pixels
	// are scanned for their channels.
	CHECK_INDEX_V_MSG(p_mode, COMPRESS_MAX, ERR_INVALID_PARAMETER, "Invalid compress mode.");
	const int COMPRESS_SOURCE_MAX = 3;
	CHECK_INDEX_V_MSG(p_source, COMPRESS_SOURCE_MAX, ERR_INVALID_PARAMETER, "Invalid compress source.");
	return _compress_from_channels(p_mode, detect_used_channels(p_source), p_astc_format, 0);
}

Error Image::compress_from_channels(CompressMode p_mode, UsedChannels p_channels, ASTCFormat p_astc_format) {
	// For callers who already know the channels. An invalid mode is refused by the switch at the
	// end of the shared function.
	return _compress_from_channels(p_mode, p_channels, p_astc_format, 0);
}

namespace {

// The GPU encoders are preferred unless the project turns them off (on when the setting is absent).
bool compress_with_gpu() {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	const char *name = "rendering/textures/vram_compression/compress_with_gpu";
	// Also covers the time when no settings object exists yet.
	if (!settings || !settings->has_setting(name)) {
		return true;
	}
	return bool(settings->get_setting_with_override(StringName(name)));
}

} // namespace

Error Image::_compress_from_channels(CompressMode p_mode, UsedChannels p_channels, ASTCFormat p_astc_format, int p_option) {
	CHECK_FAIL_V(data.size() == 0, ERR_INVALID_DATA);
	// The GPU is tried for S3TC, and for BPTC only when the source is a float, half or RGBE9995
	// format. If the hook is missing or does not answer OK, control goes on to the CPU encoder
	// below.
	if (compress_with_gpu()) {
		if (p_mode == COMPRESS_S3TC && _image_compress_bc_gpu_func) {
			if (_image_compress_bc_gpu_func(this, p_channels) == OK) {
				return OK;
			}
		} else if (p_mode == COMPRESS_BPTC && format >= FORMAT_RF && format <= FORMAT_RGBE9995 && _image_compress_bptc_gpu_func) {
			if (_image_compress_bptc_gpu_func(this, p_channels, p_option) == OK) {
				return OK;
			}
		}
	}
	// Each mode needs its CPU hook; without one the answer is ERR_UNAVAILABLE and the image is
	// unchanged. ETC takes no channel argument and ASTC takes a block format instead.
	switch (p_mode) {
		case COMPRESS_S3TC:
			CHECK_NULL_V(_image_compress_bc_func, ERR_UNAVAILABLE);
			_image_compress_bc_func(this, p_channels);
			return OK;
		case COMPRESS_ETC:
			CHECK_NULL_V(_image_compress_etc1_func, ERR_UNAVAILABLE);
			_image_compress_etc1_func(this);
			return OK;
		case COMPRESS_ETC2:
			CHECK_NULL_V(_image_compress_etc2_func, ERR_UNAVAILABLE);
			_image_compress_etc2_func(this, p_channels);
			return OK;
		case COMPRESS_BPTC:
			CHECK_NULL_V(_image_compress_bptc_func, ERR_UNAVAILABLE);
			_image_compress_bptc_func(this, p_channels, p_option);
			return OK;
		case COMPRESS_ASTC:
			CHECK_NULL_V(_image_compress_astc_func, ERR_UNAVAILABLE);
			_image_compress_astc_func(this, p_astc_format);
			return OK;
		default:
			FAIL_V_MSG(ERR_INVALID_PARAMETER, "Invalid compress mode.");
	}
}

Error Image::decompress() {
	void (*hook)(Image *) = nullptr;
	// The ranges follow enum order. DXT5_RA_AS_RG is tested by itself because it sits after the
	// ETC2 formats although the BC decoder handles it.
	if ((format >= FORMAT_DXT1 && format <= FORMAT_RGTC_RG) || format == FORMAT_DXT5_RA_AS_RG) {
		hook = _image_decompress_bc_func;
	} else if (format >= FORMAT_BPTC_RGBA && format <= FORMAT_BPTC_RGBFU) {
		hook = _image_decompress_bptc_func;
	} else if (format == FORMAT_ETC) {
		hook = _image_decompress_etc1_func;
	} else if (format >= FORMAT_ETC2_R11 && format <= FORMAT_ETC2_RA_AS_RG) {
		hook = _image_decompress_etc2_func;
	} else if (format >= FORMAT_ASTC_4x4 && format <= FORMAT_ASTC_8x8_HDR) {
		hook = _image_decompress_astc_func;
	}
	// Null has two causes: the decoder is not registered, or the image is not compressed. Callers
	// should test is_compressed first, as compute_image_metrics does.
	if (!hook) {
		return ERR_UNAVAILABLE;
	}
	hook(this);
	return OK;
}

// Tells from a tag whether the matching decoder hook is set. Unknown tags answer false.
bool Image::can_decompress(const String &p_format_tag) {
	if (p_format_tag == "astc") {
		return _image_decompress_astc_func != nullptr;
	}
	if (p_format_tag == "bptc") {
		return _image_decompress_bptc_func != nullptr;
	}
	if (p_format_tag == "etc2") {
		return _image_decompress_etc2_func != nullptr;
	}
	if (p_format_tag == "s3tc") {
		return _image_decompress_bc_func != nullptr;
	}
	return false;
}

Dictionary Image::compute_image_metrics(const Ref<Image> p_compared_image, bool p_luma_metric) {
	Dictionary result;
	// The worst possible values are filled in first, so the early exits that return this
	// dictionary report infinite error and not a match.
	result["max"] = INFINITY;
	result["mean"] = INFINITY;
	result["mean_squared"] = INFINITY;
	result["root_mean_squared"] = INFINITY;
	result["peak_snr"] = 0.0f;
	CHECK_FAIL_V(p_compared_image.is_null(), result);

	// Both images are duplicated so that unpacking them does not alter the originals.
	Ref<Image> compared_this = duplicate();
	if (compared_this->is_compressed()) {
		const Error err = compared_this->decompress();
		CHECK_FAIL_V(err != OK, result);
	}
	Ref<Image> compared_other = p_compared_image->duplicate();
	if (compared_other->is_compressed()) {
		const Error err = compared_other->decompress();
		CHECK_FAIL_V(err != OK, result);
	}
	CHECK_FAIL_V_MSG(compared_this->format >= FORMAT_RH && compared_this->format <= FORMAT_RGBE9995, result, "Metrics on HDR images are not supported.");
	CHECK_FAIL_V_MSG(compared_other->format >= FORMAT_RH && compared_other->format <= FORMAT_RGBE9995, result, "Metrics on HDR images are not supported.");
	// An empty image has no pixels to compare: the pre-filled result, with a report, rather than
	// a division by zero.
	CHECK_FAIL_V_MSG(compared_this->is_empty() || compared_other->is_empty(), result, "Cannot compute metrics of an empty image.");

	// Images of different sizes are compared over the area they share at the top left.
	const int w = MIN(compared_this->width, compared_other->width);
	const int h = MIN(compared_this->height, compared_other->height);
	double histogram[256] = {};
	// Rounds to the 0..255 scale and clamps, so the difference of two values is a valid index into
	// the histogram.
	auto q = [](float c) { return uint32_t(CLAMP(std::round(c * 255.0f), 0.0f, 255.0f)); };
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++) {
			const Color color_a = compared_this->get_pixel(x, y);
			const Color color_b = compared_other->get_pixel(x, y);
			if (!p_luma_metric) {
				// Float images pass the format check above and are tested pixel by pixel here. A
				// value above 1 ends the comparison with an empty dictionary, not with the
				// pre-filled one.
				CHECK_FAIL_V_MSG(color_a.r > 1.0f, Dictionary(), "Can't compare HDR colors.");
				CHECK_FAIL_V_MSG(color_b.r > 1.0f, Dictionary(), "Can't compare HDR colors.");
				CHECK_FAIL_V_MSG(color_a.g > 1.0f, Dictionary(), "Can't compare HDR colors.");
				CHECK_FAIL_V_MSG(color_b.g > 1.0f, Dictionary(), "Can't compare HDR colors.");
				CHECK_FAIL_V_MSG(color_a.b > 1.0f, Dictionary(), "Can't compare HDR colors.");
				CHECK_FAIL_V_MSG(color_b.b > 1.0f, Dictionary(), "Can't compare HDR colors.");
				CHECK_FAIL_V_MSG(color_a.a > 1.0f, Dictionary(), "Can't compare HDR colors.");
				CHECK_FAIL_V_MSG(color_b.a > 1.0f, Dictionary(), "Can't compare HDR colors.");
				const float ca[4] = { color_a.r, color_a.g, color_a.b, color_a.a };
				const float cb[4] = { color_b.r, color_b.g, color_b.b, color_b.a };
				for (int i = 0; i < 4; i++) {
					histogram[std::abs(int(q(ca[i])) - int(q(cb[i])))] += 1.0;
				}
			} else {
				CHECK_FAIL_V_MSG(color_a.r > 1.0f, Dictionary(), "Can't compare HDR colors.");
				CHECK_FAIL_V_MSG(color_b.r > 1.0f, Dictionary(), "Can't compare HDR colors.");
				// The same weights as luminance8, applied to the rounded channels.
				const uint32_t luma_a = (13938u * q(color_a.r) + 46869u * q(color_a.g) + 4729u * q(color_a.b) + 32768u) >> 16;
				const uint32_t luma_b = (13938u * q(color_b.r) + 46869u * q(color_b.g) + 4729u * q(color_b.b) + 32768u) >> 16;
				histogram[std::abs(int(luma_a) - int(luma_b))] += 1.0;
			}
		}
	}
	// Four counts per pixel in both modes; the luma mode adds only one per pixel.
	const double total = double(w) * h * 4;
	double sum = 0, sum2 = 0;
	int max_error = 0;
	// All figures come from the histogram. If one pixel differs by 10 in red only, there is one
	// count at 10 and three at 0, so the mean is 2.5, the mean square 25 and the root 5.
	for (int i = 0; i < 256; i++) {
		sum += i * histogram[i];
		sum2 += double(i) * i * histogram[i];
		if (histogram[i] != 0.0) {
			max_error = i;
		}
	}
	const double mean = CLAMP(sum / total, 0.0, 255.0);
	const double mean_squared = CLAMP(sum2 / total, 0.0, 65025.0);
	const double rms = std::sqrt(mean_squared);
	// Equal images would divide by zero, so a fixed 1e10 is returned for them. Otherwise the value
	// is in decibels and limited to 500: a root of 5 gives about 34.15.
	const double peak_snr = rms == 0.0 ? 1e10 : CLAMP(20.0 * std::log10(255.0 / rms), 0.0, 500.0);
	result["max"] = double(max_error);
	result["mean"] = mean;
	result["mean_squared"] = mean_squared;
	result["root_mean_squared"] = rms;
	result["peak_snr"] = peak_snr;
	return result;
}

// ---- 3D image sets

Image::Image3DValidateError Image::check_3d_image_set(Format p_format, int p_width, int p_height, int p_depth, bool p_mipmaps, const Vector<Ref<Image>> &p_images) {
	// The images are expected in one flat list: first all depth slices of the largest level, then
	// those of the next, and so on. A 4x4x4 set with mipmaps has 4 + 2 + 1 = 7 images.
	int w = p_width, h = p_height, d = p_depth;
	int64_t arr_ofs = 0;
	while (true) {
		for (int i = 0; i < d; i++) {
			const int64_t idx = arr_ofs + i;
			// Tested before the list is read, so a short list gives an error and not an access
			// past its end. The first problem found is the one returned.
			if (idx >= p_images.size()) {
				return VALIDATE_3D_ERR_MISSING_IMAGES;
			}
			const Ref<Image> &img = p_images[idx];
			if (img.is_null() || img->is_empty()) {
				return VALIDATE_3D_ERR_IMAGE_EMPTY;
			}
			if (img->get_format() != p_format) {
				return VALIDATE_3D_ERR_IMAGE_FORMAT_MISMATCH;
			}
			if (img->get_width() != w || img->get_height() != h) {
				return VALIDATE_3D_ERR_IMAGE_SIZE_MISMATCH;
			}
			// The smaller levels have to come as separate images in the list, so an image with a
			// chain of its own is refused.
			if (img->has_mipmaps()) {
				return VALIDATE_3D_ERR_IMAGE_HAS_MIPMAPS;
			}
		}
		arr_ofs += MAX(d, 0);
		if (!p_mipmaps || (w == 1 && h == 1 && d == 1)) {
			break;
		}
		// Depth halves along with width and height, and the three stop at 1 independently. The
		// walk ends when all of them have reached it.
		w = MAX(1, w >> 1);
		h = MAX(1, h >> 1);
		d = MAX(1, d >> 1);
	}
	// Images left over after the last expected level make the set invalid as well.
	return arr_ofs == p_images.size() ? VALIDATE_3D_OK : VALIDATE_3D_ERR_EXTRA_IMAGES;
}

String Image::get_3d_image_set_error_text(Image3DValidateError p_error) {
	switch (p_error) {
		case VALIDATE_3D_OK:
			return "Ok";
		case VALIDATE_3D_ERR_IMAGE_EMPTY:
			return "Empty Image found";
		case VALIDATE_3D_ERR_MISSING_IMAGES:
			return "Missing Images";
		case VALIDATE_3D_ERR_EXTRA_IMAGES:
			return "Too many Images";
		case VALIDATE_3D_ERR_IMAGE_SIZE_MISMATCH:
			return "Image size mismatch";
		case VALIDATE_3D_ERR_IMAGE_FORMAT_MISMATCH:
			return "Image format mismatch";
		case VALIDATE_3D_ERR_IMAGE_HAS_MIPMAPS:
			return "Image has included mipmaps";
		// Values outside the enum give an empty string.
		default:
			return "";
	}
}

// ---- Script interface

void Image::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("get_width", &Image::get_width);
	ClassDB::bind_method("get_height", &Image::get_height);
	ClassDB::bind_method("get_size", &Image::get_size);
	ClassDB::bind_method("has_mipmaps", &Image::has_mipmaps);
	ClassDB::bind_method("get_format", &Image::get_format);
	ClassDB::bind_method("get_data", &Image::get_data);
	ClassDB::bind_method("get_data_size", &Image::get_data_size);
	ClassDB::bind_method("convert", &Image::convert);
	ClassDB::bind_method("get_mipmap_count", &Image::get_mipmap_count);
	ClassDB::bind_method("get_mipmap_offset", &Image::get_mipmap_offset);
	// The values after the method pointer are the defaults of the last parameters: here p_square
	// is false and the interpolation is bilinear. Changing their number or order changes what
	// scripts get when they leave arguments out.
	ClassDB::bind_method("resize_to_po2", &Image::resize_to_po2, false, int(INTERPOLATE_BILINEAR));
	ClassDB::bind_method("resize", &Image::resize, int(INTERPOLATE_BILINEAR));
	ClassDB::bind_method("shrink_x2", &Image::shrink_x2);
	ClassDB::bind_method("crop", &Image::crop);
	ClassDB::bind_method("flip_x", &Image::flip_x);
	ClassDB::bind_method("flip_y", &Image::flip_y);
	ClassDB::bind_method("generate_mipmaps", &Image::generate_mipmaps, false);
	ClassDB::bind_method("clear_mipmaps", &Image::clear_mipmaps);
	// Two script names lead to the same function, so a change to create_empty shows up under both.
	ClassDB::bind_static_method(cls, "create", &Image::create_empty);
	ClassDB::bind_static_method(cls, "create_empty", &Image::create_empty);
	ClassDB::bind_static_method(cls, "create_from_data", &Image::create_from_data);
	ClassDB::bind_method("set_data", &Image::set_data);
	ClassDB::bind_method("is_empty", &Image::is_empty);
	ClassDB::bind_method("load", &Image::load);
	ClassDB::bind_static_method(cls, "load_from_file", &Image::load_from_file);
	ClassDB::bind_method("save_png", &Image::save_png);
	ClassDB::bind_method("save_png_to_buffer", &Image::save_png_to_buffer);
	ClassDB::bind_method("save_jpg", &Image::save_jpg, 0.75);
	ClassDB::bind_method("save_jpg_to_buffer", &Image::save_jpg_to_buffer, 0.75);
	ClassDB::bind_method("save_exr", &Image::save_exr, false, false, -1.0);
	ClassDB::bind_method("save_exr_to_buffer", &Image::save_exr_to_buffer, false, false, -1.0);
	ClassDB::bind_method("save_dds", &Image::save_dds);
	ClassDB::bind_method("save_dds_to_buffer", &Image::save_dds_to_buffer);
	ClassDB::bind_method("save_webp", &Image::save_webp, false, 0.75);
	ClassDB::bind_method("save_webp_to_buffer", &Image::save_webp_to_buffer, false, 0.75);
	ClassDB::bind_method("detect_alpha", &Image::detect_alpha);
	ClassDB::bind_method("is_invisible", &Image::is_invisible);
	ClassDB::bind_method("detect_used_channels", &Image::detect_used_channels, int(COMPRESS_SOURCE_GENERIC));
	ClassDB::bind_method("compress", &Image::compress, int(COMPRESS_SOURCE_GENERIC), int(ASTC_FORMAT_4x4));
	ClassDB::bind_method("compress_from_channels", &Image::compress_from_channels, int(ASTC_FORMAT_4x4));
	ClassDB::bind_method("decompress", &Image::decompress);
	ClassDB::bind_method("is_compressed", &Image::is_compressed);
	ClassDB::bind_method("rotate_90", &Image::rotate_90);
	ClassDB::bind_method("rotate_180", &Image::rotate_180);
	ClassDB::bind_method("fix_alpha_edges", &Image::fix_alpha_edges);
	ClassDB::bind_method("premultiply_alpha", &Image::premultiply_alpha);
	ClassDB::bind_method("srgb_to_linear", &Image::srgb_to_linear);
	ClassDB::bind_method("linear_to_srgb", &Image::linear_to_srgb);
	ClassDB::bind_method("normal_map_to_xy", &Image::normal_map_to_xy);
	ClassDB::bind_method("rgbe_to_srgb", &Image::rgbe_to_srgb);
	ClassDB::bind_method("bump_map_to_normal_map", &Image::bump_map_to_normal_map, 1.0);
	ClassDB::bind_method("compute_image_metrics", &Image::compute_image_metrics);
	ClassDB::bind_method("blit_rect", &Image::blit_rect);
	ClassDB::bind_method("blit_rect_mask", &Image::blit_rect_mask);
	ClassDB::bind_method("blend_rect", &Image::blend_rect);
	ClassDB::bind_method("blend_rect_mask", &Image::blend_rect_mask);
	ClassDB::bind_method("fill", &Image::fill);
	ClassDB::bind_method("fill_rect", &Image::fill_rect);
	ClassDB::bind_method("get_used_rect", &Image::get_used_rect);
	ClassDB::bind_method("get_region", &Image::get_region);
	// copy_from is overloaded, so the cast picks the version that takes a reference.
	ClassDB::bind_method("copy_from", static_cast<void (Image::*)(const Ref<Image> &)>(&Image::copy_from));
	ClassDB::bind_method("_set_data", &Image::_set_data);
	ClassDB::bind_method("_get_data", &Image::_get_data);
	ClassDB::bind_method("get_pixelv", &Image::get_pixelv);
	ClassDB::bind_method("get_pixel", &Image::get_pixel);
	ClassDB::bind_method("set_pixelv", &Image::set_pixelv);
	ClassDB::bind_method("set_pixel", &Image::set_pixel);
	ClassDB::bind_method("adjust_bcs", &Image::adjust_bcs);
	ClassDB::bind_method("load_png_from_buffer", &Image::load_png_from_buffer);
	ClassDB::bind_method("load_jpg_from_buffer", &Image::load_jpg_from_buffer);
	ClassDB::bind_method("load_webp_from_buffer", &Image::load_webp_from_buffer);
	ClassDB::bind_method("load_tga_from_buffer", &Image::load_tga_from_buffer);
	ClassDB::bind_method("load_bmp_from_buffer", &Image::load_bmp_from_buffer);
	ClassDB::bind_method("load_ktx_from_buffer", &Image::load_ktx_from_buffer);
	ClassDB::bind_method("load_dds_from_buffer", &Image::load_dds_from_buffer);
	ClassDB::bind_method("load_exr_from_buffer", &Image::load_exr_from_buffer);
	ClassDB::bind_method("load_svg_from_buffer", &Image::load_svg_from_buffer, 1.0);
	ClassDB::bind_method("load_svg_from_string", &Image::load_svg_from_string, 1.0);

	// Storage usage means the property is there for saving. A resource file thereby keeps the
	// dictionary from _get_data and restores it through _set_data.
	ClassDB::add_property(cls, PropertyInfo(Variant::DICTIONARY, "data", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE), "_set_data", "_get_data");

	ClassDB::bind_integer_constant(cls, StringName(), "MAX_WIDTH", MAX_WIDTH);
	ClassDB::bind_integer_constant(cls, StringName(), "MAX_HEIGHT", MAX_HEIGHT);
	// The position in this list is the value a script sees, so the order must match the Format
	// enum and format_infos. A new format needs an entry in all three places.
	static const char *const format_names[FORMAT_MAX + 1] = {
		"FORMAT_L8", "FORMAT_LA8", "FORMAT_R8", "FORMAT_RG8", "FORMAT_RGB8", "FORMAT_RGBA8", "FORMAT_RGBA4444",
		"FORMAT_RGB565", "FORMAT_RF", "FORMAT_RGF", "FORMAT_RGBF", "FORMAT_RGBAF", "FORMAT_RH", "FORMAT_RGH",
		"FORMAT_RGBH", "FORMAT_RGBAH", "FORMAT_RGBE9995", "FORMAT_DXT1", "FORMAT_DXT3", "FORMAT_DXT5",
		"FORMAT_RGTC_R", "FORMAT_RGTC_RG", "FORMAT_BPTC_RGBA", "FORMAT_BPTC_RGBF", "FORMAT_BPTC_RGBFU", "FORMAT_ETC",
		"FORMAT_ETC2_R11", "FORMAT_ETC2_R11S", "FORMAT_ETC2_RG11", "FORMAT_ETC2_RG11S", "FORMAT_ETC2_RGB8",
		"FORMAT_ETC2_RGBA8", "FORMAT_ETC2_RGB8A1", "FORMAT_ETC2_RA_AS_RG", "FORMAT_DXT5_RA_AS_RG", "FORMAT_ASTC_4x4",
		"FORMAT_ASTC_4x4_HDR", "FORMAT_ASTC_8x8", "FORMAT_ASTC_8x8_HDR", "FORMAT_R16", "FORMAT_RG16", "FORMAT_RGB16",
		"FORMAT_RGBA16", "FORMAT_R16I", "FORMAT_RG16I", "FORMAT_RGB16I", "FORMAT_RGBA16I", "FORMAT_MAX"
	};
	// Runs up to and including FORMAT_MAX, which is published as a constant too; this is why the
	// array has one more entry than there are formats.
	for (int i = 0; i <= FORMAT_MAX; i++) {
		ClassDB::bind_integer_constant(cls, "Format", format_names[i], i);
	}
	const struct {
		const char *enum_name;
		const char *name;
		int64_t value;
	} constants[] = {
		{ "Interpolation", "INTERPOLATE_NEAREST", INTERPOLATE_NEAREST },
		{ "Interpolation", "INTERPOLATE_BILINEAR", INTERPOLATE_BILINEAR },
		{ "Interpolation", "INTERPOLATE_CUBIC", INTERPOLATE_CUBIC },
		{ "Interpolation", "INTERPOLATE_TRILINEAR", INTERPOLATE_TRILINEAR },
		{ "Interpolation", "INTERPOLATE_LANCZOS", INTERPOLATE_LANCZOS },
		{ "AlphaMode", "ALPHA_NONE", ALPHA_NONE },
		{ "AlphaMode", "ALPHA_BIT", ALPHA_BIT },
		{ "AlphaMode", "ALPHA_BLEND", ALPHA_BLEND },
		{ "CompressMode", "COMPRESS_S3TC", COMPRESS_S3TC },
		{ "CompressMode", "COMPRESS_ETC", COMPRESS_ETC },
		{ "CompressMode", "COMPRESS_ETC2", COMPRESS_ETC2 },
		{ "CompressMode", "COMPRESS_BPTC", COMPRESS_BPTC },
		{ "CompressMode", "COMPRESS_ASTC", COMPRESS_ASTC },
		{ "CompressMode", "COMPRESS_MAX", COMPRESS_MAX },
		{ "UsedChannels", "USED_CHANNELS_L", USED_CHANNELS_L },
		{ "UsedChannels", "USED_CHANNELS_LA", USED_CHANNELS_LA },
		{ "UsedChannels", "USED_CHANNELS_R", USED_CHANNELS_R },
		{ "UsedChannels", "USED_CHANNELS_RG", USED_CHANNELS_RG },
		{ "UsedChannels", "USED_CHANNELS_RGB", USED_CHANNELS_RGB },
		{ "UsedChannels", "USED_CHANNELS_RGBA", USED_CHANNELS_RGBA },
		{ "CompressSource", "COMPRESS_SOURCE_GENERIC", COMPRESS_SOURCE_GENERIC },
		{ "CompressSource", "COMPRESS_SOURCE_SRGB", COMPRESS_SOURCE_SRGB },
		{ "CompressSource", "COMPRESS_SOURCE_NORMAL", COMPRESS_SOURCE_NORMAL },
		{ "ASTCFormat", "ASTC_FORMAT_4x4", ASTC_FORMAT_4x4 },
		{ "ASTCFormat", "ASTC_FORMAT_8x8", ASTC_FORMAT_8x8 },
	};
	// Unlike the format names above, these entries carry their own values, so their order is free.
	for (const auto &c : constants) {
		ClassDB::bind_integer_constant(cls, StringName(c.enum_name), StringName(c.name), c.value);
	}
}

void Image::_bind_compatibility_methods() {
	// Registers separate functions under the names of the two EXR savers, with one default
	// argument where the main bindings have three.
	ClassDB::bind_compatibility_method("save_exr", &Image::_save_exr_compat, false);
	ClassDB::bind_compatibility_method("save_exr_to_buffer", &Image::_save_exr_to_buffer_compat, false);
}
