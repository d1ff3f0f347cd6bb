/*
 * Turns a Radiance picture into an RGBE9995 image: load_image() checks the signature and header
 * lines, reads the sizes, fills one buffer with four bytes per pixel and then repacks that buffer
 * in place. The reads follow each other through the file, so each step relies on the one before
 * having stopped at the exact byte. Scanlines come flat or as four component streams, which
 * read_component() spreads over the interleaved pixels. A header, size or data error returns
 * before the image is touched.
 */
#include "modules/hdr/image_loader_hdr.h"

#include "core/math/half_float.h"

#include <cmath>

namespace {

// Smallest byte count a scanline of this width can take in the file: a flat one, or the 4-byte
// run-length header and four component streams of 2-byte runs of at most 127 bytes each.
int64_t min_scanline_bytes(int64_t p_width) {
	if (p_width < 8 || p_width > 0x7FFF) {
		return p_width * 4;
	}
	// Rounds up to whole runs. A width of 1024 needs 9 runs per component, so 4 + 4 * 2 * 9 = 76
	// bytes against 4096 flat.
	const int64_t runs = (p_width + 126) / 127;
	return MIN(p_width * 4, 4 + 4 * 2 * runs);
}

// The sRGB curve: a straight line near black, a 2.4 power above it. 0.5 gives about 0.214; values
// above 1 follow the same power and are not clamped.
float srgb_to_linear_channel(float p_v) {
	if (p_v < 0.04045f) {
		return float(double(p_v) * double(1.0f / 12.92f));
	}
	const float base = float((double(p_v) + 0.055) * double(1.0f / 1.055f));
	return powf(base, 2.4f);
}

// Reads one run-length component stream of a scanline; false when the data is cut or a packet
// would leave the scanline or make no progress.
bool read_component(const Ref<FileAccess> &f, uint8_t *p_scanline, int p_width, int p_component, uint8_t *p_scratch) {
	int p = 0;
	while (p < p_width) {
		const uint8_t code = f->get_8();
		if (f->eof_reached()) {
			return false;
		}
		// Codes 129 to 255 repeat one byte 1 to 127 times. Codes 1 to 128 announce that many
		// literal bytes, which is why the scratch buffer holds 128.
		if (code > 128) {
			const int count = code - 128;
			const uint8_t value = f->get_8();
			if (f->eof_reached() || count > p_width - p) {
				return false;
			}
			for (int i = 0; i < count; i++) {
				p_scanline[(p + i) * 4 + p_component] = value;
			}
			p += count;
		} else {
			if (code == 0 || code > p_width - p) {
				return false;
			}
			if (f->get_buffer(p_scratch, code) != code) {
				return false;
			}
			for (int i = 0; i < code; i++) {
				p_scanline[(p + i) * 4 + p_component] = p_scratch[i];
			}
			p += code;
		}
	}
	return true;
}

} // namespace

Error ImageLoaderHDR::load_image(Ref<Image> p_image, Ref<FileAccess> f, BitField<ImageFormatLoader::LoaderFlags> p_flags, float p_scale) {
	(void)p_scale;
	CHECK_FAIL_V(p_image.is_null() || f.is_null(), ERR_INVALID_PARAMETER);
	const String header = f->get_token();
	CHECK_FAIL_V_MSG(header != "#?RADIANCE" && header != "#?RGBE", ERR_FILE_UNRECOGNIZED, "Unsupported header information in HDR: " + header + ".");

	while (true) {
		const String line = f->get_line();
		CHECK_FAIL_V(f->eof_reached(), ERR_FILE_UNRECOGNIZED);
		if (line.is_empty()) {
			break;
		}
		if (line.begins_with("FORMAT=")) {
			CHECK_FAIL_V_MSG(line != "FORMAT=32-bit_rle_rgbe", ERR_FILE_UNRECOGNIZED, "Only 32-bit_rle_rgbe is supported for HDR files.");
		} else if (!line.begins_with("#")) {
			WARN_MSG("Ignoring unsupported header information in HDR: " + line + ".");
		}
	}

	// Only the "-Y height +X width" order is accepted. The width is read with get_line() so that
	// the line end is consumed and the next byte is the first of the pixel data.
	CHECK_FAIL_V(f->get_token() != "-Y", ERR_FILE_CORRUPT);
	const int64_t height = f->get_token().to_int();
	CHECK_FAIL_V(f->get_token() != "+X", ERR_FILE_CORRUPT);
	const int64_t width = f->get_line().to_int();

	// Sizes are checked before anything is allocated, and the file must be long enough to hold
	// that many scanlines, so memory stays bounded by the file.
	CHECK_FAIL_V_MSG(width <= 0 || height <= 0 || width > Image::MAX_WIDTH || height > Image::MAX_HEIGHT || width * height > Image::MAX_PIXELS,
			ERR_FILE_CORRUPT, vformat("Invalid HDR image size %dx%d.", width, height));
	const uint64_t remaining = f->get_length() > f->get_position() ? f->get_length() - f->get_position() : 0;
	CHECK_FAIL_V_MSG(uint64_t(min_scanline_bytes(width) * height) > remaining, ERR_FILE_CORRUPT, "HDR pixel data is shorter than its size requires, corrupt HDR.");

	Vector<uint8_t> imgdata;
	CHECK_FAIL_V(imgdata.resize(width * height * 4) != OK, ERR_OUT_OF_MEMORY);
	uint8_t *ptr = imgdata.ptrw();
	uint8_t scratch[128];

	if (width < 8 || width >= 0x8000) {
		CHECK_FAIL_V_MSG(f->get_buffer(ptr, uint64_t(width * height * 4)) != uint64_t(width * height * 4), ERR_FILE_CORRUPT, "HDR pixel data is cut short, corrupt HDR.");
	} else {
		for (int64_t j = 0; j < height; j++) {
			uint8_t *scanline = ptr + j * width * 4;
			const uint8_t c1 = f->get_8();
			const uint8_t c2 = f->get_8();
			const uint8_t c3 = f->get_8();
			CHECK_FAIL_V_MSG(f->eof_reached(), ERR_FILE_CORRUPT, "HDR pixel data is cut short, corrupt HDR.");
			// A run-length scanline opens with 2, 2 and a length byte whose top bit is clear.
			// Anything else is a flat scanline, whose first pixel has already been partly read
			// into c1 to c3, so they are stored before the rest.
			if (c1 != 2 || c2 != 2 || (c3 & 0x80)) {
				scanline[0] = c1;
				scanline[1] = c2;
				scanline[2] = c3;
				scanline[3] = f->get_8();
				const uint64_t rest = uint64_t(width * 4 - 4);
				CHECK_FAIL_V_MSG(f->eof_reached() || f->get_buffer(scanline + 4, rest) != rest, ERR_FILE_CORRUPT, "HDR pixel data is cut short, corrupt HDR.");
				continue;
			}
			// The length is stored high byte first: 7 and 128 give 1920.
			const int len = (int(c3) << 8) | f->get_8();
			CHECK_FAIL_V_MSG(len != width, ERR_FILE_CORRUPT, "Invalid decoded scanline length, corrupt HDR.");
			for (int k = 0; k < 4; k++) {
				CHECK_FAIL_V_MSG(!read_component(f, scanline, int(width), k, scratch), ERR_FILE_CORRUPT, "Invalid run-length data, corrupt HDR.");
			}
		}
	}

	const bool force_linear = p_flags.has_flag(ImageFormatLoader::FLAG_FORCE_LINEAR);
	const int64_t count = width * height;
	for (int64_t i = 0; i < count; i++) {
		uint8_t *px = ptr + i * 4;
		const uint32_t r = px[0], g = px[1], b = px[2], e = px[3];
		uint32_t word;
		// Here the packing is exact: doubling fits an 8-bit mantissa into nine bits, and
		// subtracting 113 moves the exponent from bias 128 to bias 15. With r = 128 and e = 128
		// the fields are 256 and 15, which is 0.5. Other exponents, and pixels needing the sRGB
		// conversion, go through floats.
		if (!force_linear && e >= 113 && e <= 143) {
			word = ((e - 113) << 27) | ((2 * b) << 18) | ((2 * g) << 9) | (2 * r);
		} else {
			const float s = float(std::ldexp(1.0, int(e) - 128));
			float c[3];
			const uint32_t m[3] = { r, g, b };
			for (int k = 0; k < 3; k++) {
				c[k] = float(double(float(m[k]) * s) / 255.0);
				if (force_linear) {
					c[k] = srgb_to_linear_channel(c[k]);
				}
			}
			word = HalfFloat::encode_rgbe9995(c[0], c[1], c[2]);
		}
		memcpy(px, &word, 4);
	}

	p_image->set_data(int(width), int(height), false, Image::FORMAT_RGBE9995, imgdata);
	return OK;
}

void ImageLoaderHDR::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("hdr");
}
