// The ".png" image loader and the lossless packed form over the PNG codec.

#include "drivers/png/image_loader_png.h"

#include "core/errors/error_macros.h"
#include "core/io/file_access.h"
#include "core/io/image.h"
#include "drivers/png/png_driver_common.h"

// Reads PNG data from files or memory into Image and writes Image's lossless packed form, leaving
// decoding and encoding to PNGDriverCommon. A file is read whole into a buffer before it is
// decoded. Packed data has its four-byte tag checked and cut off, then takes the same path as
// plain PNG bytes. The constructor places the static functions in Image's hooks, so they need no
// loader object.
Error ImageLoaderPNG::load_image(Ref<Image> p_image, Ref<FileAccess> p_fileaccess, BitField<ImageFormatLoader::LoaderFlags> p_flags, float p_scale) {
	(void)p_scale;
	CHECK_NULL_V(p_fileaccess.ptr(), ERR_INVALID_PARAMETER);
	const uint64_t length = p_fileaccess->get_length();
	Vector<uint8_t> file_buffer;
	const Error err = file_buffer.resize(int64_t(length));
	if (err != OK) {
		return err;
	}
	// An empty file skips the read; the decoder then fails on zero bytes.
	if (length) {
		p_fileaccess->get_buffer(file_buffer.ptrw(), length);
	}
	const bool force_linear = p_flags.has_flag(FLAG_FORCE_LINEAR);
	return PNGDriverCommon::png_to_image(file_buffer.ptr(), size_t(length), force_linear, p_image);
}

void ImageLoaderPNG::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("png");
}

Ref<Image> ImageLoaderPNG::load_mem_png(const uint8_t *p_png, int p_size) {
	// A negative size has to stop here, because the cast to size_t below would turn it into a huge
	// length.
	CHECK_FAIL_V(p_size < 0 || (p_size > 0 && !p_png), Ref<Image>());
	Ref<Image> img;
	img.instantiate();
	const Error err = PNGDriverCommon::png_to_image(p_png, size_t(p_size), false, img);
	CHECK_FAIL_V(err, Ref<Image>());
	return img;
}

Ref<Image> ImageLoaderPNG::unpack_mem_png(const uint8_t *p_png, int p_size) {
	CHECK_FAIL_V(p_size < 4, Ref<Image>());
	// Reads bytes 0 to 3, so the size check has to come first. Input of exactly four bytes passes
	// both checks and fails in the decoder.
	CHECK_FAIL_V(p_png[0] != 'P' || p_png[1] != 'N' || p_png[2] != 'G' || p_png[3] != ' ', Ref<Image>());
	return load_mem_png(&p_png[4], p_size - 4);
}

Vector<uint8_t> ImageLoaderPNG::lossless_pack_png(const Ref<Image> &p_image) {
	Vector<uint8_t> out_buffer;
	// image_to_png appends to what the buffer holds, so the tag goes in first and the PNG starts
	// at offset 4. That call resizes the buffer, so writer must not be used after it.
	CHECK_FAIL_V(out_buffer.resize(4) != OK, Vector<uint8_t>());
	uint8_t *writer = out_buffer.ptrw();
	writer[0] = 'P';
	writer[1] = 'N';
	writer[2] = 'G';
	writer[3] = ' ';
	CHECK_FAIL_V(PNGDriverCommon::image_to_png(p_image, out_buffer) != OK, Vector<uint8_t>());
	return out_buffer;
}

// The byte-array form of the unpacker hook.
static Ref<Image> _unpack_png_array(const Vector<uint8_t> &p_data) {
	// The size is narrowed to int below, so larger arrays are refused first.
	CHECK_FAIL_V(p_data.size() > INT32_MAX, Ref<Image>());
	return ImageLoaderPNG::unpack_mem_png(p_data.ptr(), int(p_data.size()));
}

ImageLoaderPNG::ImageLoaderPNG() {
	Image::_png_mem_loader_func = load_mem_png;
	Image::png_mem_unpacker = unpack_mem_png;
	Image::png_unpacker = _unpack_png_array;
	Image::png_packer = lossless_pack_png;
}
