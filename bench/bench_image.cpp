// Image resize, mipmap chains and the HDR reader, against stb_image_resize and stb_image:
// - BM_Resize{Down,Up}/<mode>: RGBA8 2048x2048 -> 1024x1024 and 512x512 -> 2048x2048 with
//   Image::resize (1 bilinear, 2 cubic, 4 Lanczos); BM_Stb{Down,Up}/<filter> the same sizes with
//   stbir_resize_uint8_generic (2 triangle, 4 Catmull-Rom, 5 Mitchell; stb has no Lanczos), the
//   four channels filtered independently as the engine does; BM_Stb{Down,Up}AlphaWeighted the
//   earlier rows, where stb also weights colour by alpha.
// - BM_Mipmaps: the full chain of a 2048x2048 RGBA8 image; BM_StbMipmaps: the same chain by
//   repeated stb box-filter halving.
// - BM_HdrLoad: a 4096x2048 run-length Radiance file written by stbi_write_hdr, read by the HDR
//   reader; BM_StbHdrLoad: the same file through stbi_loadf.
#include "bench/bench_support.h"

#include "core/io/file_access.h"
#include "core/io/image.h"
#include "core/core_registration/register_core_types.h"
#include "drivers/unix/file_access_unix.h"
#include "modules/hdr/image_loader_hdr.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint8_t> pattern(int p_w, int p_h) {
	std::vector<uint8_t> out(size_t(p_w) * p_h * 4);
	uint32_t state = 1;
	for (size_t i = 0; i < out.size(); i++) {
		state = state * 1664525u + 1013904223u;
		out[i] = uint8_t((i / 4 % 251) + (state >> 29));
	}
	return out;
}

Ref<Image> image_of(int p_w, int p_h) {
	const std::vector<uint8_t> p = pattern(p_w, p_h);
	Vector<uint8_t> d;
	d.resize(int64_t(p.size()));
	memcpy(d.ptrw(), p.data(), p.size());
	return Image::create_from_data(p_w, p_h, false, Image::FORMAT_RGBA8, d);
}

void run_resize(benchmark::State &state, int p_sw, int p_dw) {
	Ref<Image> source = image_of(p_sw, p_sw);
	const Image::Interpolation mode = Image::Interpolation(state.range(0));
	for (auto _ : state) {
		Ref<Image> img = memnew(Image);
		img->copy_from(source);
		img->resize(p_dw, p_dw, mode);
		benchmark::DoNotOptimize(img->get_data().ptr());
	}
}

void BM_ResizeDown(benchmark::State &state) {
	run_resize(state, 2048, 1024);
}
BENCHMARK(BM_ResizeDown)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ResizeUp(benchmark::State &state) {
	run_resize(state, 512, 2048);
}
BENCHMARK(BM_ResizeUp)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// p_alpha_channel: STBIR_ALPHA_CHANNEL_NONE filters the four channels independently, as
// Image::resize does (the like-for-like row); 3 makes stb weight colour by alpha (extra work the
// engine does not do: the earlier form of the row).
void run_stb(benchmark::State &state, int p_sw, int p_dw, int p_alpha_channel = STBIR_ALPHA_CHANNEL_NONE) {
	const std::vector<uint8_t> source = pattern(p_sw, p_sw);
	std::vector<uint8_t> out(size_t(p_dw) * p_dw * 4);
	const stbir_filter filter = stbir_filter(state.range(0));
	for (auto _ : state) {
		stbir_resize_uint8_generic(source.data(), p_sw, p_sw, 0, out.data(), p_dw, p_dw, 0, 4, p_alpha_channel, 0, STBIR_EDGE_CLAMP, filter, STBIR_COLORSPACE_LINEAR, nullptr);
		benchmark::DoNotOptimize(out.data());
	}
}

void BM_StbDown(benchmark::State &state) {
	run_stb(state, 2048, 1024);
}
BENCHMARK(BM_StbDown)->Arg(STBIR_FILTER_TRIANGLE)->Arg(STBIR_FILTER_CATMULLROM)->Arg(STBIR_FILTER_MITCHELL)->Unit(benchmark::kMillisecond);

void BM_StbUp(benchmark::State &state) {
	run_stb(state, 512, 2048);
}
BENCHMARK(BM_StbUp)->Arg(STBIR_FILTER_TRIANGLE)->Arg(STBIR_FILTER_CATMULLROM)->Arg(STBIR_FILTER_MITCHELL)->Unit(benchmark::kMillisecond);

void BM_StbDownAlphaWeighted(benchmark::State &state) {
	run_stb(state, 2048, 1024, 3);
}
BENCHMARK(BM_StbDownAlphaWeighted)->Arg(STBIR_FILTER_TRIANGLE)->Arg(STBIR_FILTER_CATMULLROM)->Arg(STBIR_FILTER_MITCHELL)->Unit(benchmark::kMillisecond);

void BM_StbUpAlphaWeighted(benchmark::State &state) {
	run_stb(state, 512, 2048, 3);
}
BENCHMARK(BM_StbUpAlphaWeighted)->Arg(STBIR_FILTER_TRIANGLE)->Arg(STBIR_FILTER_CATMULLROM)->Arg(STBIR_FILTER_MITCHELL)->Unit(benchmark::kMillisecond);

void BM_Mipmaps(benchmark::State &state) {
	Ref<Image> source = image_of(2048, 2048);
	for (auto _ : state) {
		Ref<Image> img = memnew(Image);
		img->copy_from(source);
		img->generate_mipmaps();
		benchmark::DoNotOptimize(img->get_data().ptr());
	}
}
BENCHMARK(BM_Mipmaps)->Unit(benchmark::kMillisecond);

void BM_StbMipmaps(benchmark::State &state) {
	const std::vector<uint8_t> source = pattern(2048, 2048);
	std::vector<uint8_t> chain(size_t(Image::compute_data_size(2048, 2048, Image::FORMAT_RGBA8, true)));
	for (auto _ : state) {
		memcpy(chain.data(), source.data(), source.size());
		size_t ofs = 0;
		int w = 2048, h = 2048;
		while (w > 1 || h > 1) {
			const int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
			const size_t next = ofs + size_t(w) * h * 4;
			stbir_resize_uint8_generic(chain.data() + ofs, w, h, 0, chain.data() + next, nw, nh, 0, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
			ofs = next;
			w = nw;
			h = nh;
		}
		benchmark::DoNotOptimize(chain.data());
	}
}
BENCHMARK(BM_StbMipmaps)->Unit(benchmark::kMillisecond);

std::string hdr_path;

void write_hdr() {
	const int w = 4096, h = 2048;
	std::vector<float> pixels(size_t(w) * h * 3);
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++) {
			float *p = &pixels[(size_t(y) * w + x) * 3];
			p[0] = float((x / 64) % 8) * 0.25f;
			p[1] = float(y % 256) / 64.0f;
			p[2] = (x ^ y) & 1 ? 3.0f : 0.5f;
		}
	}
	hdr_path = "/tmp/zunar_bench_image_" + std::to_string(getpid()) + ".hdr";
	stbi_write_hdr(hdr_path.c_str(), w, h, 3, pixels.data());
}

void BM_HdrLoad(benchmark::State &state) {
	Ref<ImageLoaderHDR> loader = memnew(ImageLoaderHDR);
	for (auto _ : state) {
		Ref<Image> img = memnew(Image);
		Ref<FileAccess> f = FileAccess::open(String(hdr_path.c_str()), FileAccess::READ);
		const Error err = loader->load_image(img, f, ImageFormatLoader::FLAG_NONE, 1.0f);
		if (err != OK || img->get_width() != 4096) {
			state.SkipWithError("HDR load failed");
			break;
		}
	}
}
BENCHMARK(BM_HdrLoad)->Unit(benchmark::kMillisecond);

void BM_StbHdrLoad(benchmark::State &state) {
	for (auto _ : state) {
		int w, h, n;
		float *data = stbi_loadf(hdr_path.c_str(), &w, &h, &n, 3);
		benchmark::DoNotOptimize(data);
		stbi_image_free(data);
	}
}
BENCHMARK(BM_StbHdrLoad)->Unit(benchmark::kMillisecond);

} // namespace

int main(int p_argc, char **p_argv) {
	return run_benchmarks(
			p_argc, p_argv,
			[] {
				Thread::make_main_thread();
				register_core_types();
				register_unix_file_access();
				write_hdr();
			},
			[] {
				unlink(hdr_path.c_str());
				unregister_core_types();
			});
}
