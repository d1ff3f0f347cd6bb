// The PNG driver against libspng and stb_image: decoding the same PNG bytes to RGBA8 pixels, and
// encoding the same RGBA8 pixels to PNG bytes in memory, at 256², 1024² and 4096². Each side
// produces what a caller has to hold afterwards (an Image, a malloc'd pixel block, a byte array),
// and frees it inside the loop.

#include "bench/bench_support.h"
#include "core/io/image.h"
#include "drivers/png/png_driver_common.h"

#include <spng.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace {

// A photo-like RGBA8 image: smooth gradients with some noise, so it compresses neither trivially
// nor not at all.
std::vector<uint8_t> bench_pixels(int p_side) {
	// The size_t cast makes the whole product 64-bit on common desktop targets; a side of 4096
	// needs 67,108,864 bytes.
	std::vector<uint8_t> pixels(size_t(p_side) * p_side * 4);
	// The fixed seed gives the same pixels on each call for a given side, so the encoders get
	// equal input and the decoders' PNG is reproducible.
	uint32_t state = 12345;
	for (int y = 0; y < p_side; y++) {
		for (int x = 0; x < p_side; x++) {
			// One step of a linear congruential generator; unsigned overflow supplies the modulus
			// 2^32. It advances once per pixel in row order, so changing the loop order changes
			// the image.
			state = state * 1664525u + 1013904223u;
			// Keeps the top four bits, a value from 0 to 15; the low bits of such a generator
			// repeat with short periods.
			const int noise = int(state >> 28);
			uint8_t *px = &pixels[(size_t(y) * p_side + x) * 4];
			// The mask wraps bright values instead of clamping them: at side 256 and x = 255 the
			// gradient is 254, and with noise 15 the sum 269 becomes 13.
			px[0] = uint8_t((x * 255 / p_side + noise) & 0xFF);
			px[1] = uint8_t((y * 255 / p_side + noise) & 0xFF);
			// Blue carries no noise and stays below 254, so the mask never changes it: at side 256
			// the last pixel gives 510 * 127 / 256 = 253.
			px[2] = uint8_t(((x + y) * 127 / p_side) & 0xFF);
			px[3] = 255;
		}
	}
	return pixels;
}

Ref<Image> bench_image(int p_side) {
	const std::vector<uint8_t> pixels = bench_pixels(p_side);
	Vector<uint8_t> data;
	data.resize(int64_t(pixels.size()));
	memcpy(data.ptrw(), pixels.data(), pixels.size());
	return Image::create_from_data(p_side, p_side, false, Image::FORMAT_RGBA8, data);
}

// The PNG every decoder reads: written once by libspng at its defaults.
const std::vector<uint8_t> &bench_png_bytes(int p_side) {
	// Lives across benchmark runs, since the library may call a benchmark function several times
	// while it settles the iteration count. Map elements stay in place when other sides are added,
	// so references returned earlier remain valid.
	static std::map<int, std::vector<uint8_t>> cache;
	std::vector<uint8_t> &bytes = cache[p_side];
	if (bytes.empty()) {
		const std::vector<uint8_t> pixels = bench_pixels(p_side);
		spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
		// Has to be set before encoding: it makes libspng collect the output in its own buffer,
		// which spng_get_png_buffer hands over afterwards.
		spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
		// Zeroing leaves the compression, filter and interlace methods at 0, which means no
		// interlacing.
		spng_ihdr ihdr = {};
		ihdr.width = uint32_t(p_side);
		ihdr.height = uint32_t(p_side);
		ihdr.bit_depth = 8;
		ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
		spng_set_ihdr(ctx, &ihdr);
		// SPNG_FMT_PNG says the pixels already have the header's layout, so their length must be
		// side * side * 4. Finalizing writes the end chunk that completes the file.
		spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
		size_t size = 0;
		int error = 0;
		uint8_t *out = static_cast<uint8_t *>(spng_get_png_buffer(ctx, &size, &error));
		bytes.assign(out, out + size);
		// Fetching the buffer passes its ownership to the caller, so freeing the context would not
		// release it.
		free(out);
		spng_ctx_free(ctx);
	}
	return bytes;
}

void BM_DecodeDriver(benchmark::State &state) {
	// Fetched before the loop, so building the PNG is not timed.
	const std::vector<uint8_t> &png = bench_png_bytes(int(state.range(0)));
	for (auto _ : state) {
		Ref<Image> image;
		image.instantiate();
		if (PNGDriverCommon::png_to_image(png.data(), png.size(), false, image) != OK) {
			state.SkipWithError("decode failed");
		}
		benchmark::DoNotOptimize(image->get_data().ptr());
	}
}

void BM_DecodeLibspng(benchmark::State &state) {
	const std::vector<uint8_t> &png = bench_png_bytes(int(state.range(0)));
	for (auto _ : state) {
		spng_ctx *ctx = spng_ctx_new(0);
		spng_set_png_buffer(ctx, png.data(), png.size());
		size_t size = 0;
		// The size follows from the header and the output format: 262,144 bytes at side 256.
		spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
		uint8_t *pixels = static_cast<uint8_t *>(malloc(size));
		if (spng_decode_image(ctx, pixels, size, SPNG_FMT_RGBA8, 0) != 0) {
			state.SkipWithError("decode failed");
		}
		benchmark::DoNotOptimize(pixels);
		free(pixels);
		spng_ctx_free(ctx);
	}
}

void BM_DecodeStb(benchmark::State &state) {
	const std::vector<uint8_t> &png = bench_png_bytes(int(state.range(0)));
	for (auto _ : state) {
		int w, h, n;
		// The last argument forces four channels out, while n receives the count stored in the
		// file.
		stbi_uc *pixels = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
		if (!pixels) {
			state.SkipWithError("decode failed");
		}
		benchmark::DoNotOptimize(pixels);
		stbi_image_free(pixels);
	}
}

void BM_EncodeDriver(benchmark::State &state) {
	const Ref<Image> image = bench_image(int(state.range(0)));
	// Keeps the size from the last iteration, reported beside the time because encoders trade
	// speed against compression.
	size_t bytes = 0;
	for (auto _ : state) {
		Vector<uint8_t> out;
		if (PNGDriverCommon::image_to_png(image, out) != OK) {
			state.SkipWithError("encode failed");
		}
		bytes = size_t(out.size());
		benchmark::DoNotOptimize(out.ptr());
	}
	state.counters["png_bytes"] = double(bytes);
}

void BM_EncodeLibspng(benchmark::State &state) {
	const int side = int(state.range(0));
	const std::vector<uint8_t> pixels = bench_pixels(side);
	size_t bytes = 0;
	for (auto _ : state) {
		spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
		spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
		spng_ihdr ihdr = {};
		ihdr.width = uint32_t(side);
		ihdr.height = uint32_t(side);
		ihdr.bit_depth = 8;
		ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
		spng_set_ihdr(ctx, &ihdr);
		if (spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
			state.SkipWithError("encode failed");
		}
		int error = 0;
		void *out = spng_get_png_buffer(ctx, &bytes, &error);
		benchmark::DoNotOptimize(out);
		free(out);
		spng_ctx_free(ctx);
	}
	state.counters["png_bytes"] = double(bytes);
}

void BM_EncodeStb(benchmark::State &state) {
	const int side = int(state.range(0));
	const std::vector<uint8_t> pixels = bench_pixels(side);
	int bytes = 0;
	for (auto _ : state) {
		// The second argument is the row stride in bytes, four per pixel with no padding.
		unsigned char *out = stbi_write_png_to_mem(pixels.data(), side * 4, side, side, 4, &bytes);
		if (!out) {
			state.SkipWithError("encode failed");
		}
		benchmark::DoNotOptimize(out);
		STBIW_FREE(out);
	}
	state.counters["png_bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_DecodeDriver)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibspng)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStb)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeDriver)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLibspng)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeStb)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

int main(int p_argc, char **p_argv) {
	return run_benchmarks(
			p_argc, p_argv,
			[] {
				// The runtime starts before the registrations, which then go from base to derived
				// class.
				start_object_runtime();
				ClassDB::register_class<Object>();
				ClassDB::register_class<RefCounted>();
				ClassDB::register_class<Resource>();
				ClassDB::register_class<Image>();
			},
			finish_object_runtime);
}
