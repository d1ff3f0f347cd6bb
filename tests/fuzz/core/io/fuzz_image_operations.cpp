// Fuzzes the Image operations: the input builds a small image (format, size, mipmaps, bytes) and
// then chooses operations and their arguments. After each operation the image must hold exactly
// compute_data_size bytes for its shape (or be empty), whatever the operation refused.
#include "core/io/image.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

namespace {

// Turns one fuzz input into two small images and a run of at most 64 operations on them. A single
// Reader cursor feeds everything in order: the first image, the second image, then an opcode byte
// and its arguments for each step, so a change in how many bytes one draw takes shifts the meaning
// of all later input. Most operations act on the first image, with the second as source or mask,
// and one opcode swaps the two. Both images are checked after each step, so a failure points at
// the operation just run.
struct Reader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;
	bool done() const { return pos >= size; }
	// Past the end this yields 0 without advancing, so a step cut short still gets complete
	// arguments.
	uint8_t byte() { return pos < size ? data[pos++] : 0; }
	int32_t i32() {
		uint32_t v = 0;
		for (int i = 0; i < 4; i++) {
			// Most significant byte first: 00 00 01 02 gives 258.
			v = v << 8 | byte();
		}
		return int32_t(v);
	}
	// Rectangle coordinates: small values and the int limits.
	int32_t coordinate() {
		const uint8_t b = byte();
		switch (b & 7) {
			case 0:
				return INT32_MAX;
			case 1:
				return INT32_MIN;
			case 2:
				return i32();
			default:
				// The top five bits give -8 to 23, which falls before, inside and beyond a small
				// image. For example, 91 has low bits 3 and gives 11 - 8 = 3.
				return int32_t(b >> 3) - 8;
		}
	}
	// Sizes of new images: small, or values the checks refuse.
	int32_t size_arg() {
		const uint8_t b = byte();
		switch (b & 7) {
			case 0:
				return -1;
			case 1:
				return Image::MAX_WIDTH + 1;
			case 2:
				return INT32_MAX;
			default:
				// Gives 0 to 31, so a zero size is also tried.
				return int32_t(b >> 3);
		}
	}
	float value() {
		// Reuses the raw bits as a float, so NaN, infinities and denormals can all occur.
		const int32_t v = i32();
		float f;
		memcpy(&f, &v, 4);
		return f;
	}
};

void check(const Ref<Image> &p_image) {
	if (p_image.is_null()) {
		return;
	}
	if (p_image->is_empty()) {
		return;
	}
	FUZZ_ASSERT(p_image->get_data_size() == Image::compute_data_size(p_image->get_width(), p_image->get_height(), p_image->get_format(), p_image->has_mipmaps()));
}

Ref<Image> make_image(Reader &r) {
	const Image::Format format = Image::Format(r.byte() % Image::FORMAT_MAX);
	const int w = 1 + r.byte() % 12;
	const int h = 1 + r.byte() % 12;
	const bool mipmaps = r.byte() & 1;
	Vector<uint8_t> bytes;
	// Sized to fit the shape exactly, leaving no length mismatch at creation.
	bytes.resize(Image::compute_data_size(w, h, format, mipmaps));
	for (int64_t i = 0; i < bytes.size(); i++) {
		// Once the input runs out, a wrapping pattern fills the rest: index 9 gives 279, stored as
		// 23.
		bytes.write[i] = r.done() ? uint8_t(i * 31) : r.byte();
	}
	return Image::create_from_data(w, h, mipmaps, format, bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Ref<Image> warm = memnew(Image);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Reader r{ data, size };
	Ref<Image> img = make_image(r);
	Ref<Image> other = make_image(r);
	check(img);
	for (int step = 0; step < 64 && !r.done(); step++) {
		const uint8_t op = r.byte();
		switch (op % 24) {
			case 0:
				// Ranges from -1 to 254, so values on both sides of the valid formats are passed.
				img->convert(Image::Format(int(r.byte()) - 1));
				break;
			case 1:
				img->fill_rect(Rect2i(r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate()), Color(r.value(), r.value(), r.value(), r.value()));
				break;
			case 2:
				// An odd byte makes the image its own source, so the source and target areas may
				// overlap.
				img->blit_rect(r.byte() & 1 ? img : other, Rect2i(r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate()), Vector2i(r.coordinate(), r.coordinate()));
				break;
			case 3:
				img->blend_rect(r.byte() & 1 ? img : other, Rect2i(r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate()), Vector2i(r.coordinate(), r.coordinate()));
				break;
			case 4:
				img->blit_rect_mask(other, other, Rect2i(r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate()), Vector2i(r.coordinate(), r.coordinate()));
				break;
			case 5:
				img->crop_from_point(r.coordinate(), r.coordinate(), r.size_arg(), r.size_arg());
				break;
			case 6:
				img->resize(r.size_arg(), r.size_arg(), Image::Interpolation(int(r.byte() % 7) - 1));
				break;
			case 7:
				img->generate_mipmaps(r.byte() & 1);
				break;
			case 8:
				img->clear_mipmaps();
				break;
			case 9:
				img->flip_x();
				break;
			case 10:
				img->flip_y();
				break;
			case 11:
				img->rotate_90(ClockDirection(r.byte() & 1));
				break;
			case 12:
				img->rotate_180();
				break;
			case 13:
				img->shrink_x2();
				break;
			case 14:
				img->adjust_bcs(r.value(), r.value(), r.value());
				break;
			case 15:
				img->normal_map_to_xy();
				break;
			case 16:
				img->srgb_to_linear();
				img->linear_to_srgb();
				img->premultiply_alpha();
				img->fix_alpha_edges();
				break;
			case 17:
				check(img->get_region(Rect2i(r.coordinate(), r.coordinate(), r.size_arg(), r.size_arg())));
				break;
			case 18:
				img->set_pixel(r.coordinate(), r.coordinate(), Color(r.value(), r.value(), r.value(), r.value()));
				(void)img->get_pixel(r.coordinate(), r.coordinate());
				break;
			case 19:
				img->resize_to_po2(r.byte() & 1, Image::Interpolation(r.byte() % 5));
				break;
			case 20:
				img->bump_map_to_normal_map(r.value());
				break;
			case 21:
				check(img->rgbe_to_srgb());
				break;
			case 22: {
				Dictionary d = img->_get_data();
				other->_set_data(d);
			} break;
			default:
				std::swap(img, other);
				break;
		}
		// The second image needs its own check because opcode 22 writes to it.
		check(img);
		check(other);
		if (!img->is_empty() && img->get_mipmap_count() > 0) {
			check(img->get_image_from_mipmap(img->get_mipmap_count()));
		}
	}
	return 0;
}
