// Image: an in-memory picture. A width, a height, a pixel format, an optional full mipmap chain,
// and one byte array holding every level (level 0 first, no padding). The renderers read the
// array level by level at the offsets computed here.
#pragma once

#include "core/io/resource.h"
#include "core/math/color.h"
#include "core/math/rect2i.h"
#include "core/math/vector2i.h"
#include "core/variant/dictionary.h"

// A picture is described by four small fields (format, width, height, mipmap flag) that together
// fix how long the byte array must be and where each level starts. The static size functions do
// that arithmetic without an instance, and the instance queries expose the same facts for the
// stored picture. Encoding, decoding and block compression are reached through static function
// pointers shared by the whole process, so what an image can load, save or compress depends on
// which modules have installed their hooks. Code that changes a dimension, the format or the flag
// has to change the bytes with it.
class Image : public Resource {
	ZCLASS(Image, Resource);

public:
	// The pixel limit is the tighter one for most shapes: 268435456 is 16384 x 16384, while two
	// sides of 1 << 24 would give 2^48 pixels. An image of the full width 16777216 can therefore
	// have at most 16 rows. Checking the sides alone is not enough.
	enum {
		MAX_WIDTH = (1 << 24),
		MAX_HEIGHT = (1 << 24),
		MAX_PIXELS = 268435456,
	};

	// Values are implicit, so the order is the numbering: FORMAT_L8 is 0 and FORMAT_MAX is 47, a
	// count and not a usable format. An entry inserted in the middle renumbers everything after
	// it, which breaks stored integers and tables indexed by format. A new format belongs just
	// before FORMAT_MAX.
	enum Format : int32_t {
		FORMAT_L8,
		FORMAT_LA8,
		FORMAT_R8,
		FORMAT_RG8,
		FORMAT_RGB8,
		FORMAT_RGBA8,
		// This format and FORMAT_RGB565 pack a whole pixel into 16 bits, so channels have to be
		// extracted with shifts and masks and cannot be addressed as separate bytes.
		FORMAT_RGBA4444,
		FORMAT_RGB565,
		FORMAT_RF,
		FORMAT_RGF,
		FORMAT_RGBF,
		FORMAT_RGBAF,
		FORMAT_RH,
		FORMAT_RGH,
		FORMAT_RGBH,
		FORMAT_RGBAH,
		// Three 9-bit mantissas share one 5-bit exponent in a 32-bit word, so changing one channel
		// can force the other two to be re-encoded.
		FORMAT_RGBE9995,
		// Block formats run from here (17) to FORMAT_ASTC_8x8_HDR (38). Uncompressed 16-bit
		// formats follow from 39 on, so a test for "FORMAT_DXT1 or above" needs an upper bound
		// too.
		FORMAT_DXT1,
		FORMAT_DXT3,
		FORMAT_DXT5,
		FORMAT_RGTC_R,
		FORMAT_RGTC_RG,
		FORMAT_BPTC_RGBA,
		FORMAT_BPTC_RGBF,
		FORMAT_BPTC_RGBFU,
		FORMAT_ETC,
		FORMAT_ETC2_R11,
		FORMAT_ETC2_R11S,
		FORMAT_ETC2_RG11,
		FORMAT_ETC2_RG11S,
		FORMAT_ETC2_RGB8,
		FORMAT_ETC2_RGBA8,
		FORMAT_ETC2_RGB8A1,
		FORMAT_ETC2_RA_AS_RG,
		FORMAT_DXT5_RA_AS_RG,
		FORMAT_ASTC_4x4,
		FORMAT_ASTC_4x4_HDR,
		FORMAT_ASTC_8x8,
		FORMAT_ASTC_8x8_HDR,
		FORMAT_R16,
		FORMAT_RG16,
		FORMAT_RGB16,
		FORMAT_RGBA16,
		FORMAT_R16I,
		FORMAT_RG16I,
		FORMAT_RGB16I,
		FORMAT_RGBA16I,
		FORMAT_MAX
	};

	// The script-facing enumerations have a fixed type: scripts may pass any int, which the methods
	// then check and refuse.
	enum Interpolation : int {
		INTERPOLATE_NEAREST,
		INTERPOLATE_BILINEAR,
		INTERPOLATE_CUBIC,
		INTERPOLATE_TRILINEAR,
		INTERPOLATE_LANCZOS,
	};

	enum AlphaMode : int {
		ALPHA_NONE,
		ALPHA_BIT,
		ALPHA_BLEND
	};

	enum CompressMode : int {
		COMPRESS_S3TC,
		COMPRESS_ETC,
		COMPRESS_ETC2,
		COMPRESS_BPTC,
		COMPRESS_ASTC,
		COMPRESS_MAX
	};

	enum UsedChannels : int {
		USED_CHANNELS_L,
		USED_CHANNELS_LA,
		USED_CHANNELS_R,
		USED_CHANNELS_RG,
		USED_CHANNELS_RGB,
		USED_CHANNELS_RGBA,
	};

	enum CompressSource : int {
		COMPRESS_SOURCE_GENERIC,
		COMPRESS_SOURCE_SRGB,
		COMPRESS_SOURCE_NORMAL,
	};

	// An ASTC block takes 16 bytes whatever area it covers: 4x4 costs 8 bits per pixel and 8x8
	// costs 2, so the larger block trades quality for a quarter of the size.
	enum ASTCFormat : int {
		ASTC_FORMAT_4x4,
		ASTC_FORMAT_8x8,
	};

	// Codec hooks, installed by the format modules when they start (null until then).
	typedef Ref<Image> (*ImageMemLoadFunc)(const uint8_t *p_data, int p_size);
	// The extra scale exists because vector artwork has no pixel size of its own; it also means
	// this hook does not fit where an ImageMemLoadFunc is expected.
	typedef Ref<Image> (*ScalableImageMemLoadFunc)(const uint8_t *p_data, int p_size, float p_scale);
	typedef Error (*SavePNGFunc)(const String &p_path, const Ref<Image> &p_img);
	// The buffer form returns only bytes, with no Error beside them, unlike the path form above.
	typedef Vector<uint8_t> (*SavePNGBufferFunc)(const Ref<Image> &p_img);
	typedef Error (*SaveJPGFunc)(const String &p_path, const Ref<Image> &p_img, float p_quality);
	typedef Vector<uint8_t> (*SaveJPGBufferFunc)(const Ref<Image> &p_img, float p_quality);
	typedef Error (*SaveWebPFunc)(const String &p_path, const Ref<Image> &p_img, bool p_lossy, float p_quality);
	typedef Vector<uint8_t> (*SaveWebPBufferFunc)(const Ref<Image> &p_img, bool p_lossy, float p_quality);
	typedef Error (*SaveEXRFunc)(const String &p_path, const Ref<Image> &p_img, bool p_grayscale, bool p_clamp_negatives, float p_max_value);
	typedef Vector<uint8_t> (*SaveEXRBufferFunc)(const Ref<Image> &p_img, bool p_grayscale, bool p_clamp_negatives, float p_max_value);
	typedef Error (*SaveDDSFunc)(const String &p_path, const Ref<Image> &p_img);
	typedef Vector<uint8_t> (*SaveDDSBufferFunc)(const Ref<Image> &p_img);

	// These pointers are static, so installing one affects every image at once. Any of them can
	// still be null, and calling a null function pointer is undefined, so test before each call.
	static ImageMemLoadFunc _png_mem_loader_func;
	// The engine's lossless packed form ("PNG " and a PNG stream), as the PNG driver installs it:
	// unpacking from bytes or from a byte array, and packing an image.
	typedef Ref<Image> (*ImageArrayLoadFunc)(const Vector<uint8_t> &p_data);
	typedef Vector<uint8_t> (*ImagePackFunc)(const Ref<Image> &p_img);
	static ImageMemLoadFunc png_mem_unpacker;
	static ImageArrayLoadFunc png_unpacker;
	static ImagePackFunc png_packer;
	static ImageMemLoadFunc _jpg_mem_loader_func;
	static ImageMemLoadFunc _webp_mem_loader_func;
	static ImageMemLoadFunc _tga_mem_loader_func;
	static ImageMemLoadFunc _bmp_mem_loader_func;
	static ImageMemLoadFunc _ktx_mem_loader_func;
	static ImageMemLoadFunc _dds_mem_loader_func;
	static ImageMemLoadFunc _exr_mem_loader_func;
	static ScalableImageMemLoadFunc _svg_scalable_mem_loader_func;
	static SavePNGFunc _png_save_func;
	static SavePNGBufferFunc _png_buffer_save_func;
	static SaveJPGFunc _jpg_save_func;
	static SaveJPGBufferFunc _jpg_buffer_save_func;
	static SaveWebPFunc _webp_save_func;
	static SaveWebPBufferFunc _webp_buffer_save_func;
	static SaveEXRFunc _exr_save_func;
	static SaveEXRBufferFunc _exr_buffer_save_func;
	static SaveDDSFunc _dds_save_func;
	static SaveDDSBufferFunc _dds_buffer_save_func;

	// Block decoders (in place) and encoders, installed by codec modules.
	static void (*_image_decompress_bc_func)(Image *);
	// The hooks take a plain pointer and hold no reference, so they must not keep it after
	// returning. They also return nothing: a caller learns whether decoding worked only from the
	// image afterwards, for instance from is_compressed().
	static void (*_image_decompress_bptc_func)(Image *);
	static void (*_image_decompress_etc1_func)(Image *);
	static void (*_image_decompress_etc2_func)(Image *);
	static void (*_image_decompress_astc_func)(Image *);
	static void (*_image_compress_bc_func)(Image *, UsedChannels);
	static void (*_image_compress_etc1_func)(Image *);
	static void (*_image_compress_etc2_func)(Image *, UsedChannels);
	static void (*_image_compress_bptc_func)(Image *, UsedChannels, int);
	static void (*_image_compress_astc_func)(Image *, ASTCFormat);
	// The GPU encoders take the same arguments as their CPU counterparts but return an Error, so a
	// caller can notice a failure and still run the CPU hook.
	static Error (*_image_compress_bc_gpu_func)(Image *, UsedChannels);
	static Error (*_image_compress_bptc_gpu_func)(Image *, UsedChannels, int);

	// VALIDATE_3D_OK is 0 and everything else is a failure, so keep it first.
	enum Image3DValidateError : int {
		VALIDATE_3D_OK,
		VALIDATE_3D_ERR_IMAGE_EMPTY,
		VALIDATE_3D_ERR_MISSING_IMAGES,
		VALIDATE_3D_ERR_EXTRA_IMAGES,
		VALIDATE_3D_ERR_IMAGE_SIZE_MISMATCH,
		VALIDATE_3D_ERR_IMAGE_FORMAT_MISMATCH,
		VALIDATE_3D_ERR_IMAGE_HAS_MIPMAPS,
	};

private:
	// The defaults describe a consistent empty image: 0 x 0, no bytes, no mipmaps. The format
	// remains a valid value even then, so it says nothing about whether there is a picture.
	Format format = FORMAT_L8;
	Vector<uint8_t> data;
	int width = 0;
	int height = 0;
	// Only a flag is stored, not a level count; the count is derived from the width and height. A
	// partial chain therefore cannot be represented.
	bool mipmaps = false;

	static int64_t _level_size(int p_width, int p_height, Format p_format);
	// r_mipmaps must be supplied, but the two pointer outputs default to null, so the body has to
	// test them before writing.
	static int64_t _get_dst_image_size(int p_width, int p_height, Format p_format, int &r_mipmaps, int p_mipmaps = -1, int *r_mm_width = nullptr, int *r_mm_height = nullptr);
	String _mipmap_description(int p_width, int p_height, bool p_mipmaps) const;

	// Older two-argument signatures of the EXR savers, kept for callers built against them.
	Error _save_exr_compat(const String &p_path, bool p_grayscale) const { return save_exr(p_path, p_grayscale, false, -1.0f); }
	// Both wrappers spell out false and -1.0f (no clamping of negatives, no upper limit) instead
	// of relying on the defaults, so old callers keep this behaviour even if the defaults change.
	Vector<uint8_t> _save_exr_to_buffer_compat(bool p_grayscale) const { return save_exr_to_buffer(p_grayscale, false, -1.0f); }

protected:
	static void _bind_methods();
	static void _bind_compatibility_methods();

public:
	// ---- Per format
	static int get_format_pixel_size(Format p_format);
	// Some block formats use less than a byte per pixel, which a whole-number pixel size cannot
	// express. DXT1 stores 16 pixels in 8 bytes, that is 16 x 1 >> 1.
	static int get_format_pixel_rshift(Format p_format);
	static int get_format_block_size(Format p_format);
	// A block cannot be split, so small levels are rounded up to one: a 1x1 DXT1 level still takes
	// a full 4x4 block of 8 bytes.
	static void get_format_min_pixel_size(Format p_format, int &r_w, int &r_h);
	static bool is_format_compressed(Format p_format);
	static String get_format_name(Format p_format);

	// ---- Size arithmetic (bytes, 64-bit)
	static int64_t compute_data_size(int p_width, int p_height, Format p_format, bool p_mipmaps);
	// No format is passed, so the result depends on size alone. Sides halve and stop at 1, so the
	// longer one decides: 8x2, 4x1, 2x1, 1x1.
	static int count_mipmap_levels(int p_width, int p_height);
	// Levels are packed back to back, so an offset is the sum of the earlier level sizes. For 8x8
	// RGBA8, level 1 starts at 256, level 2 at 256 + 64 = 320 and level 3 at 336, with 340 bytes
	// in total. 64 bits are needed because RGBAF at MAX_PIXELS takes 268435456 x 16 = 4294967296
	// bytes.
	static int64_t get_image_mipmap_offset(int p_width, int p_height, Format p_format, int p_mipmap);
	static int64_t get_image_mipmap_offset_and_dimensions(int p_width, int p_height, Format p_format, int p_mipmap, int &r_w, int &r_h);

	// ---- Queries
	int get_width() const { return width; }
	int get_height() const { return height; }
	Vector2i get_size() const { return Vector2i(width, height); }
	Format get_format() const { return format; }
	bool has_mipmaps() const { return mipmaps; }
	// Returned by value: edits to the result do not reach this image and have to be handed back
	// through set_data.
	Vector<uint8_t> get_data() const { return data; }
	int64_t get_data_size() const { return data.size(); }
	// Emptiness is judged by the bytes, not by the width or height.
	bool is_empty() const { return data.size() == 0; }
	bool is_compressed() const { return is_format_compressed(format); }
	int get_mipmap_count() const;
	int64_t get_mipmap_offset(int p_mipmap) const;
	void get_mipmap_offset_and_size(int p_mipmap, int64_t &r_offset, int64_t &r_size) const;
	void get_mipmap_offset_size_and_dimensions(int p_mipmap, int64_t &r_offset, int64_t &r_size, int &r_w, int &r_h) const;

	// ---- Creation and data
	void initialize_data(int p_width, int p_height, bool p_use_mipmaps, Format p_format);
	// The bytes must match the other arguments exactly: 4x4 RGB8 needs 48 without mipmaps and 48 +
	// 12 + 3 = 63 with them.
	void initialize_data(int p_width, int p_height, bool p_use_mipmaps, Format p_format, const Vector<uint8_t> &p_data);
	static Ref<Image> create_empty(int p_width, int p_height, bool p_use_mipmaps, Format p_format);
	static Ref<Image> create_from_data(int p_width, int p_height, bool p_use_mipmaps, Format p_format, const Vector<uint8_t> &p_data);
	void set_data(int p_width, int p_height, bool p_use_mipmaps, Format p_format, const Vector<uint8_t> &p_data);
	void copy_internals_from(const Ref<Image> &p_image);
	using Resource::copy_from;
	// Declaring this overload alone would hide the base class's copy_from, hence the using line
	// above. A Ref<Image> argument matches this one exactly.
	void copy_from(const Ref<Image> &p_src) { copy_internals_from(p_src); }
	// Level 0 sits at the front, so its bytes and offset stay valid without the chain; 8x8 RGBA8
	// goes from 340 bytes to 256.
	void clear_mipmaps();
	Ref<Image> get_image_from_mipmap(int p_mipmap) const;
	// The hook is an argument, so one body serves any loader of this signature. It may be null if
	// its module has not installed it.
	Error _load_from_buffer(const Vector<uint8_t> &p_buffer, ImageMemLoadFunc p_loader);
	Dictionary _get_data() const;
	void _set_data(const Dictionary &p_data);

	Ref<Resource> _duplicate(const DuplicateOptions &p_options) const override;

	// ---- Pixels
	Color _get_color_at_ofs(const uint8_t *p_ptr, uint32_t p_ofs) const;
	// No format is passed, so the pointer must address pixels in this image's own format.
	void _set_color_at_ofs(uint8_t *p_ptr, uint32_t p_ofs, const Color &p_color);
	Color get_pixel(int p_x, int p_y) const;
	Color get_pixelv(const Vector2i &p_point) const { return get_pixel(p_point.x, p_point.y); }
	void set_pixel(int p_x, int p_y, const Color &p_color);
	void set_pixelv(const Vector2i &p_point, const Color &p_color) { set_pixel(p_point.x, p_point.y, p_color); }
	void fill(const Color &p_color);
	void fill_rect(const Rect2i &p_rect, const Color &p_color);

	// ---- Resize
	void resize(int p_width, int p_height, Interpolation p_interpolation = INTERPOLATE_BILINEAR);
	void resize_to_po2(bool p_square = false, Interpolation p_interpolation = INTERPOLATE_BILINEAR);

	// ---- Mipmaps
	Error generate_mipmaps(bool p_renormalize = false);

	// ---- Rectangles and geometric edits
	void blit_rect(const Ref<Image> &p_src, const Rect2i &p_src_rect, const Vector2i &p_dest);
	void blit_rect_mask(const Ref<Image> &p_src, const Ref<Image> &p_mask, const Rect2i &p_src_rect, const Vector2i &p_dest);
	void blend_rect(const Ref<Image> &p_src, const Rect2i &p_src_rect, const Vector2i &p_dest);
	void blend_rect_mask(const Ref<Image> &p_src, const Ref<Image> &p_mask, const Rect2i &p_src_rect, const Vector2i &p_dest);
	Ref<Image> get_region(const Rect2i &p_region) const;
	void crop_from_point(int p_x, int p_y, int p_width, int p_height);
	// Anchored at the top-left corner: cropping 10x10 to 4x4 keeps columns and rows 0 to 3.
	void crop(int p_width, int p_height) { crop_from_point(0, 0, p_width, p_height); }
	void flip_x();
	void flip_y();
	void fix_alpha_edges();
	void bump_map_to_normal_map(float p_bump_scale = 1.0);

	// ---- Colour space, channels and orientation
	void srgb_to_linear();
	void linear_to_srgb();
	// The result comes back as a Ref, so callers must use the return value, unlike with the void
	// conversions around it.
	Ref<Image> rgbe_to_srgb();
	void premultiply_alpha();
	void normal_map_to_xy();
	void adjust_bcs(float p_brightness, float p_contrast, float p_saturation);
	void shrink_x2();
	// A quarter turn swaps the sides, 640x480 becoming 480x640, so a width, height or level offset
	// read earlier is stale afterwards.
	void rotate_90(ClockDirection p_direction);
	void rotate_180();

	// ---- Loading and saving through the codec hooks
	Error load_png_from_buffer(const Vector<uint8_t> &p_array);
	Error load_jpg_from_buffer(const Vector<uint8_t> &p_array);
	Error load_webp_from_buffer(const Vector<uint8_t> &p_array);
	Error load_tga_from_buffer(const Vector<uint8_t> &p_array);
	Error load_bmp_from_buffer(const Vector<uint8_t> &p_array);
	Error load_ktx_from_buffer(const Vector<uint8_t> &p_array);
	Error load_dds_from_buffer(const Vector<uint8_t> &p_array);
	Error load_exr_from_buffer(const Vector<uint8_t> &p_array);
	Error load_svg_from_buffer(const Vector<uint8_t> &p_array, float p_scale = 1.0);
	Error load_svg_from_string(const String &p_svg_str, float p_scale = 1.0);
	Error load(const String &p_path);
	// There is no Error here, unlike load(), so callers have to check the returned Ref.
	static Ref<Image> load_from_file(const String &p_path);
	Error save_png(const String &p_path) const;
	Vector<uint8_t> save_png_to_buffer() const;
	Error save_jpg(const String &p_path, float p_quality = 0.75) const;
	Vector<uint8_t> save_jpg_to_buffer(float p_quality = 0.75) const;
	Error save_webp(const String &p_path, bool p_lossy = false, float p_quality = 0.75) const;
	Vector<uint8_t> save_webp_to_buffer(bool p_lossy = false, float p_quality = 0.75) const;
	// A negative maximum value means no upper clamp.
	Error save_exr(const String &p_path, bool p_grayscale = false, bool p_clamp_negatives = false, float p_max_value = -1.0f) const;
	Vector<uint8_t> save_exr_to_buffer(bool p_grayscale = false, bool p_clamp_negatives = false, float p_max_value = -1.0f) const;
	Error save_dds(const String &p_path) const;
	Vector<uint8_t> save_dds_to_buffer() const;

	// ---- Analysis, compression and metrics
	AlphaMode detect_alpha() const;
	UsedChannels detect_used_channels(CompressSource p_source = COMPRESS_SOURCE_GENERIC) const;
	bool is_invisible() const;
	Rect2i get_used_rect() const;
	Error compress(CompressMode p_mode, CompressSource p_source = COMPRESS_SOURCE_GENERIC, ASTCFormat p_astc_format = ASTC_FORMAT_4x4);
	// For callers that already know the channels; compress() takes a CompressSource instead, the
	// same kind of hint detect_used_channels() accepts.
	Error compress_from_channels(CompressMode p_mode, UsedChannels p_channels, ASTCFormat p_astc_format = ASTC_FORMAT_4x4);
	Error _compress_from_channels(CompressMode p_mode, UsedChannels p_channels, ASTCFormat p_astc_format, int p_option);
	Error decompress();
	static bool can_decompress(const String &p_format_tag);
	Dictionary compute_image_metrics(const Ref<Image> p_compared_image, bool p_luma_metric);

	// ---- 3D image sets
	static Image3DValidateError check_3d_image_set(Format p_format, int p_width, int p_height, int p_depth, bool p_mipmaps, const Vector<Ref<Image>> &p_images);
	static String get_3d_image_set_error_text(Image3DValidateError p_error);

	// ---- Conversion
	void convert(Format p_new_format);
	void convert_ra_rgba8_to_rg();
	// Writable bytes of all levels (the array is made unique first); null for an empty image.
	uint8_t *ptrw() { return data.size() ? data.ptrw() : nullptr; }
	// Reading through this does not detach shared bytes as ptrw() does. The pointer is only good
	// until the array is next resized, replaced or made unique.
	const uint8_t *ptr() const { return data.size() ? data.ptr() : nullptr; }

	Image() = default;
	Image(int p_width, int p_height, bool p_use_mipmaps, Format p_format);
	Image(int p_width, int p_height, bool p_use_mipmaps, Format p_format, const Vector<uint8_t> &p_data);
	// With no dimensions or format given, they must come from the encoded bytes themselves. A
	// constructor cannot return an Error, so check is_empty() afterwards.
	Image(const uint8_t *p_buffer, int p_size);
};

