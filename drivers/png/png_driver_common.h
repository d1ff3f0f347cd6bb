// Conversions between Image and PNG bytes over libpng's simplified API: decoding yields only
// 8-bit images (grey, grey+alpha, RGB, RGBA); encoding writes those four formats, converting others.
#pragma once

#include "core/errors/error_list.h"
#include "core/object/ref_counted.h"
#include "core/templates/vector.h"

#include <cstddef>
#include <cstdint>

class Image;

namespace PNGDriverCommon {

// Fills p_image from PNG bytes; on failure the image keeps its old data. Dimensions beyond the
// image limits are refused before any pixel memory is taken (ERR_INVALID_DATA).
Error png_to_image(const uint8_t *p_source, size_t p_size, bool p_force_linear, Ref<Image> p_image);
// Appends a PNG file to r_buffer after what it holds; p_image is not changed.
Error image_to_png(const Ref<Image> &p_image, Vector<uint8_t> &r_buffer);

} // namespace PNGDriverCommon
