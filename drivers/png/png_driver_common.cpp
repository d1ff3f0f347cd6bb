// The PNG codec of the engine. libpng's simplified API does the work; this layer chooses the
// 8-bit formats, sizes the buffers without overflow and reports libpng's own messages.

#include "drivers/png/png_driver_common.h"

#include "core/errors/error_macros.h"
#include "core/io/image.h"

#include <png.h>

#include <cmath>
#include <cstring>

namespace PNGDriverCommon {

namespace {

// libpng's message as a warning when its error bit is set; the result is judged by the caller.
void check_error(const png_image &p_image) {
	if (p_image.warning_or_error & PNG_IMAGE_ERROR) {
		WARN_MSG(String::parse_utf8(p_image.message));
	}
}

// 16-bit samples (alpha last, colour premultiplied by it as libpng's linear output is) to 8 bits:
// colour scaled as sRGB-encoded values, or, when the samples are linear, encoded with the power
// 1/2.2 that libpng itself uses for sRGB output (its non-interlaced reading does the same).
void reduce_linear_16(const uint16_t *p_src, uint8_t *r_dst, uint64_t p_pixels, int p_channels, bool p_has_alpha, bool p_force_linear) {
	const int colours = p_has_alpha ? p_channels - 1 : p_channels;
	for (uint64_t i = 0; i < p_pixels; i++) {
		const uint16_t *px = p_src + i * p_channels;
		uint8_t *out = r_dst + i * p_channels;
		const uint32_t alpha = p_has_alpha ? px[colours] : 65535;
		for (int c = 0; c < colours; c++) {
			const double v = alpha ? MIN(1.0, double(px[c]) / double(alpha)) : 0.0;
			const double encoded = !p_force_linear ? v : std::pow(v, 1.0 / 2.2);
			out[c] = uint8_t(std::lround(encoded * 255.0));
		}
		if (p_has_alpha) {
			out[colours] = uint8_t((alpha * 255 + 32767) / 65535);
		}
	}
}

} // namespace

Error png_to_image(const uint8_t *p_source, size_t p_size, bool p_force_linear, Ref<Image> p_image) {
	CHECK_NULL_V(p_image.ptr(), ERR_INVALID_PARAMETER);
	png_image png_img;
	memset(&png_img, 0, sizeof(png_img));
	png_img.version = PNG_IMAGE_VERSION;

	bool success = png_image_begin_read_from_memory(&png_img, p_source, p_size);
	check_error(png_img);
	CHECK_FAIL_V(!success, ERR_FILE_CORRUPT);

	// libpng's simplified reader reduces interlaced 16-bit images to 8 bits wrongly: those are read
	// as 16-bit linear samples, which it delivers unchanged, and reduced here. IHDR is the first
	// chunk (libpng has checked it): bit depth at byte 24, interlace method at byte 28.
	const bool interlaced_16 = (png_img.format & PNG_FORMAT_FLAG_LINEAR) && p_size > 28 && p_source[24] == 16 && p_source[28] == 1;
	// 8-bit, non-palette, R-G-B(-A) order: only the alpha and colour bits remain.
	png_img.format &= ~(PNG_FORMAT_FLAG_LINEAR | PNG_FORMAT_FLAG_COLORMAP | PNG_FORMAT_FLAG_BGR | PNG_FORMAT_FLAG_AFIRST);
	Image::Format dest_format;
	switch (png_img.format) {
		case PNG_FORMAT_GRAY:
			dest_format = Image::FORMAT_L8;
			break;
		case PNG_FORMAT_GA:
			dest_format = Image::FORMAT_LA8;
			break;
		case PNG_FORMAT_RGB:
			dest_format = Image::FORMAT_RGB8;
			break;
		case PNG_FORMAT_RGBA:
			dest_format = Image::FORMAT_RGBA8;
			break;
		default:
			png_image_free(&png_img);
			FAIL_V_MSG(ERR_UNAVAILABLE, "Unsupported png format.");
	}
	// Refused before the pixel buffer is sized: an image of these dimensions could not exist.
	if (png_img.width == 0 || png_img.height == 0 || png_img.width > uint32_t(Image::MAX_WIDTH) || png_img.height > uint32_t(Image::MAX_HEIGHT) ||
			uint64_t(png_img.width) * png_img.height > uint64_t(Image::MAX_PIXELS)) {
		const uint32_t w = png_img.width, h = png_img.height;
		png_image_free(&png_img);
		FAIL_V_MSG(ERR_INVALID_DATA, vformat("PNG dimensions %dx%d are beyond the image limits.", int64_t(w), int64_t(h)));
	}
	if (!p_force_linear && !interlaced_16) {
		// A 16-bit source without colour-space information is sRGB-encoded.
		png_img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
	}

	const uint64_t channels = (png_img.format & 3) + 1;
	const uint64_t stride = channels * png_img.width; // at most 4 * 2^24: fits 32 bits
	const uint64_t size = stride * png_img.height; // at most 4 * MAX_PIXELS
	Vector<uint8_t> buffer;
	const Error err = buffer.resize(int64_t(size));
	if (err != OK) {
		png_image_free(&png_img);
		return err;
	}
	if (interlaced_16) {
		Vector<uint16_t> wide;
		const Error wide_err = wide.resize(int64_t(size));
		if (wide_err != OK) {
			png_image_free(&png_img);
			return wide_err;
		}
		png_img.format |= PNG_FORMAT_FLAG_LINEAR;
		success = png_image_finish_read(&png_img, nullptr, wide.ptrw(), png_int_32(stride), nullptr);
		check_error(png_img);
		CHECK_FAIL_V(!success, ERR_FILE_CORRUPT);
		reduce_linear_16(wide.ptr(), buffer.ptrw(), uint64_t(png_img.width) * png_img.height, int(channels), (png_img.format & PNG_FORMAT_FLAG_ALPHA) != 0, p_force_linear);
	} else {
		success = png_image_finish_read(&png_img, nullptr, buffer.ptrw(), png_int_32(stride), nullptr);
		check_error(png_img);
		CHECK_FAIL_V(!success, ERR_FILE_CORRUPT);
	}

	p_image->set_data(int(png_img.width), int(png_img.height), false, dest_format, buffer);
	return OK;
}

Error image_to_png(const Ref<Image> &p_image, Vector<uint8_t> &r_buffer) {
	CHECK_NULL_V(p_image.ptr(), FAILED);
	Ref<Image> source_image = p_image->duplicate();
	if (source_image->is_compressed()) {
		source_image->decompress();
	}
	CHECK_FAIL_V(source_image->is_compressed(), FAILED);

	png_image png_img;
	memset(&png_img, 0, sizeof(png_img));
	png_img.version = PNG_IMAGE_VERSION;
	png_img.width = uint32_t(source_image->get_width());
	png_img.height = uint32_t(source_image->get_height());
	png_img.flags = 0;
	switch (source_image->get_format()) {
		case Image::FORMAT_L8:
			png_img.format = PNG_FORMAT_GRAY;
			break;
		case Image::FORMAT_LA8:
			png_img.format = PNG_FORMAT_GA;
			break;
		case Image::FORMAT_RGB8:
			png_img.format = PNG_FORMAT_RGB;
			break;
		case Image::FORMAT_RGBA8:
			png_img.format = PNG_FORMAT_RGBA;
			break;
		default:
			if (source_image->detect_alpha() != Image::ALPHA_NONE) {
				source_image->convert(Image::FORMAT_RGBA8);
				png_img.format = PNG_FORMAT_RGBA;
			} else {
				source_image->convert(Image::FORMAT_RGB8);
				png_img.format = PNG_FORMAT_RGB;
			}
	}
	// The top level only: its pixels come first in the data, rows packed.
	const Vector<uint8_t> image_data = source_image->get_data();
	const uint8_t *reader = image_data.ptr();

	const int64_t offset = r_buffer.size();
	const size_t png_size_estimate = PNG_IMAGE_PNG_SIZE_MAX(png_img);
	Error err = r_buffer.resize(offset + int64_t(png_size_estimate));
	CHECK_FAIL_V(err, err);

	size_t compressed_size = png_size_estimate;
	bool success = png_image_write_to_memory(&png_img, r_buffer.ptrw() + offset, &compressed_size, 0, reader, 0, nullptr);
	check_error(png_img);
	if (!success) {
		if (compressed_size <= png_size_estimate) {
			r_buffer.resize(offset);
		}
		CHECK_FAIL_V(compressed_size <= png_size_estimate, FAILED);
		// libpng asked for more room than its own estimate: once more with that size.
		err = r_buffer.resize(offset + int64_t(compressed_size));
		CHECK_FAIL_V(err, err);
		success = png_image_write_to_memory(&png_img, r_buffer.ptrw() + offset, &compressed_size, 0, reader, 0, nullptr);
		check_error(png_img);
		if (!success) {
			r_buffer.resize(offset);
		}
		CHECK_FAIL_V(!success, FAILED);
	}
	err = r_buffer.resize(offset + int64_t(compressed_size));
	CHECK_FAIL_V(err, err);
	return OK;
}

} // namespace PNGDriverCommon
