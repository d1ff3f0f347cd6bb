// The compression service against the libraries called directly: each mode's compress and
// decompress against zlib's compress2/uncompress and zstd's one-shot calls, our FastLZ against
// LZ4 (the nearest fast LZ77 peer), and block-compressed file reads against zstd streaming
// decompression of the same data.
#include "bench/bench_support.h"

#include "core/io/compression.h"
#include "core/io/file_access_compressed.h"
#include "core/io/file_access_memory.h"

#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Text-like data with repeats and some noise, 1 MiB.
const std::vector<uint8_t> &sample() {
	// The lambda runs once, on the first call, and later calls return a reference to the same
	// vector. The fixed seed gives each run the same bytes, so the ratios and speeds of the
	// benchmarks describe one input. Callers fetch it before their timed loop, which keeps the
	// generation out of the measurements.
	static const std::vector<uint8_t> data = [] {
		std::mt19937 rng(3);
		const char *words[] = { "alpha ", "beta ", "gamma ", "delta ", "epsilon\n", "zeta ", "eta ", "theta " };
		std::vector<uint8_t> out;
		while (out.size() < (1u << 20)) {
			// One step in nine adds a single random byte and the others add a whole word. The
			// words average 5.75 bytes, so noise makes up about 1 byte in 47.
			if (rng() % 9 == 0) {
				out.push_back(uint8_t(rng()));
			} else {
				for (const char *c = words[rng() % 8]; *c; c++) {
					out.push_back(uint8_t(*c));
				}
			}
		}
		// The last word may overrun the target by up to 7 bytes ("epsilon\n" added at 2^20 - 1),
		// so the tail is cut to give exactly 1,048,576 bytes. The block count in
		// BM_CompressedFileRead follows from this size.
		out.resize(1u << 20);
		return out;
	}();
	return data;
}

void BM_ServiceCompress(benchmark::State &state) {
	const Compression::Mode mode = Compression::Mode(state.range(0));
	const std::vector<uint8_t> &src = sample();
	// The destination is sized once for the mode's worst case, so no pass pays for allocating it.
	std::vector<uint8_t> dst(size_t(Compression::get_max_compressed_buffer_size(int64_t(src.size()), mode)));
	int64_t n = 0;
	for (auto _ : state) {
		n = Compression::compress(dst.data(), src.data(), int64_t(src.size()), mode);
		benchmark::DoNotOptimize(n);
	}
	// Source size over packed size, taken from the last pass: a larger number means tighter
	// packing.
	state.counters["ratio"] = double(src.size()) / double(n);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_ServiceCompress)->Arg(Compression::MODE_FASTLZ)->Arg(Compression::MODE_DEFLATE)->Arg(Compression::MODE_ZSTD)->Arg(Compression::MODE_GZIP)->Unit(benchmark::kMicrosecond);

void BM_ServiceDecompress(benchmark::State &state) {
	const Compression::Mode mode = Compression::Mode(state.range(0));
	const std::vector<uint8_t> &src = sample();
	std::vector<uint8_t> packed(size_t(Compression::get_max_compressed_buffer_size(int64_t(src.size()), mode)));
	// The buffer is cut to the size compress returned, because packed.size() is later passed to
	// decompress as the input length.
	packed.resize(size_t(Compression::compress(packed.data(), src.data(), int64_t(src.size()), mode)));
	std::vector<uint8_t> out(src.size());
	for (auto _ : state) {
		benchmark::DoNotOptimize(Compression::decompress(out.data(), int64_t(out.size()), packed.data(), int64_t(packed.size()), mode));
	}
	// Throughput counts unpacked bytes here too, so compress and decompress speeds share one
	// scale.
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_ServiceDecompress)->Arg(Compression::MODE_FASTLZ)->Arg(Compression::MODE_DEFLATE)->Arg(Compression::MODE_ZSTD)->Arg(Compression::MODE_GZIP)->Unit(benchmark::kMicrosecond);

void BM_ZlibDirectCompress(benchmark::State &state) {
	const std::vector<uint8_t> &src = sample();
	std::vector<uint8_t> dst(compressBound(uLong(src.size())));
	for (auto _ : state) {
		// compress2 reads len as the capacity and overwrites it with the packed size, so it is set
		// again on each pass to offer the full buffer.
		uLongf len = uLongf(dst.size());
		benchmark::DoNotOptimize(compress2(dst.data(), &len, src.data(), uLong(src.size()), Z_DEFAULT_COMPRESSION));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_ZlibDirectCompress)->Unit(benchmark::kMicrosecond);

void BM_ZlibDirectDecompress(benchmark::State &state) {
	const std::vector<uint8_t> &src = sample();
	std::vector<uint8_t> packed(compressBound(uLong(src.size())));
	uLongf plen = uLongf(packed.size());
	// plen goes in as the capacity and comes out as the packed length. The vector itself keeps its
	// worst-case size, so uncompress below must be given plen and not packed.size().
	compress2(packed.data(), &plen, src.data(), uLong(src.size()), Z_DEFAULT_COMPRESSION);
	std::vector<uint8_t> out(src.size());
	for (auto _ : state) {
		uLongf len = uLongf(out.size());
		benchmark::DoNotOptimize(uncompress(out.data(), &len, packed.data(), plen));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_ZlibDirectDecompress)->Unit(benchmark::kMicrosecond);

void BM_ZstdDirectCompress(benchmark::State &state) {
	const std::vector<uint8_t> &src = sample();
	std::vector<uint8_t> dst(ZSTD_compressBound(src.size()));
	for (auto _ : state) {
		// Compression::zstd_level is the service's own setting, so the direct call follows any
		// change to it.
		benchmark::DoNotOptimize(ZSTD_compress(dst.data(), dst.size(), src.data(), src.size(), Compression::zstd_level));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_ZstdDirectCompress)->Unit(benchmark::kMicrosecond);

void BM_ZstdDirectDecompress(benchmark::State &state) {
	const std::vector<uint8_t> &src = sample();
	std::vector<uint8_t> packed(ZSTD_compressBound(src.size()));
	packed.resize(ZSTD_compress(packed.data(), packed.size(), src.data(), src.size(), Compression::zstd_level));
	std::vector<uint8_t> out(src.size());
	// One context serves all passes, so creating and freeing it stays outside the timing.
	ZSTD_DCtx *dctx = ZSTD_createDCtx();
	for (auto _ : state) {
		benchmark::DoNotOptimize(ZSTD_decompressDCtx(dctx, out.data(), out.size(), packed.data(), packed.size()));
	}
	ZSTD_freeDCtx(dctx);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_ZstdDirectDecompress)->Unit(benchmark::kMicrosecond);

void BM_LZ4Compress(benchmark::State &state) {
	const std::vector<uint8_t> &src = sample();
	// LZ4 takes int sizes; the 1 MiB sample fits easily, but a sample beyond the int range would
	// break these casts.
	std::vector<uint8_t> dst(size_t(LZ4_compressBound(int(src.size()))));
	int n = 0;
	for (auto _ : state) {
		n = LZ4_compress_default(reinterpret_cast<const char *>(src.data()), reinterpret_cast<char *>(dst.data()), int(src.size()), int(dst.size()));
		benchmark::DoNotOptimize(n);
	}
	state.counters["ratio"] = double(src.size()) / double(n);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_LZ4Compress)->Unit(benchmark::kMicrosecond);

void BM_LZ4Decompress(benchmark::State &state) {
	const std::vector<uint8_t> &src = sample();
	std::vector<uint8_t> packed(size_t(LZ4_compressBound(int(src.size()))));
	// LZ4_decompress_safe needs the exact packed length, so the slack left by the bound is cut off
	// here.
	packed.resize(size_t(LZ4_compress_default(reinterpret_cast<const char *>(src.data()), reinterpret_cast<char *>(packed.data()), int(src.size()), int(packed.size()))));
	std::vector<uint8_t> out(src.size());
	for (auto _ : state) {
		benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char *>(packed.data()), reinterpret_cast<char *>(out.data()), int(packed.size()), int(out.size())));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_LZ4Decompress)->Unit(benchmark::kMicrosecond);

// A zstd block-compressed file (4,096-byte blocks) in memory, read through in 64 KiB pieces.
void BM_CompressedFileRead(benchmark::State &state) {
	const std::vector<uint8_t> &src = sample();
	static std::vector<uint8_t> file;
	// The benchmark library may call this function several times while it settles the iteration
	// count; the static buffer is built only the first time.
	if (file.empty()) {
		// Header, sizes, blocks, magic: written by hand with the service so no disk is involved.
		const uint32_t block = 4096;
		// 1,048,576 / 4,096 + 1 gives 257 blocks. The division is exact, so the last block has
		// length 1,048,576 % 4,096 = 0 and is packed from empty input, yet it still gets its own
		// entry in the size table.
		const uint32_t count = uint32_t(src.size() / block + 1);
		std::vector<std::vector<uint8_t>> blocks;
		for (uint32_t i = 0; i < count; i++) {
			const size_t len = i + 1 < count ? block : src.size() % block;
			std::vector<uint8_t> b(size_t(Compression::get_max_compressed_buffer_size(int64_t(len), Compression::MODE_ZSTD)));
			b.resize(size_t(Compression::compress(b.data(), src.data() + size_t(i) * block, int64_t(len), Compression::MODE_ZSTD)));
			blocks.push_back(b);
		}
		// Writes the lowest byte first: 4,096 (0x1000) becomes 00 10 00 00.
		auto put32 = [](std::vector<uint8_t> &r_out, uint32_t v) {
			for (int k = 0; k < 4; k++) {
				r_out.push_back(uint8_t(v >> (8 * k)));
			}
		};
		file.insert(file.end(), { 'Z', 'C', 'M', 'P' });
		put32(file, Compression::MODE_ZSTD);
		put32(file, block);
		put32(file, uint32_t(src.size()));
		// The packed sizes all come before the data, in block order, so a block's offset is the
		// sum of the sizes before it. With 4 bytes of magic, 12 of header and 257 * 4 of sizes,
		// the first block starts at byte 1,044.
		for (const auto &b : blocks) {
			put32(file, uint32_t(b.size()));
		}
		for (const auto &b : blocks) {
			file.insert(file.end(), b.begin(), b.end());
		}
		file.insert(file.end(), { 'Z', 'C', 'M', 'P' });
	}
	std::vector<uint8_t> out(65536);
	for (auto _ : state) {
		Ref<FileAccessMemory> mem;
		mem.instantiate();
		mem->open_buffer(file.data(), file.size());
		// Steps over the four magic bytes, leaving the stream at the mode field for
		// open_after_magic. Creating and opening both file objects is part of the timed work.
		mem->seek(4);
		Ref<FileAccessCompressed> f;
		f.instantiate();
		f->open_after_magic(mem);
		// The loop ends at the first short read: 16 full pieces of 65,536 bytes cover the data,
		// and the 17th call finds nothing left. Each piece overwrites the last.
		while (f->get_buffer(out.data(), out.size()) == out.size()) {
		}
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_CompressedFileRead)->Unit(benchmark::kMicrosecond);

// The peer: zstd streaming decompression of one frame of the same data, in 64 KiB output pieces.
void BM_ZstdStreamingRead(benchmark::State &state) {
	const std::vector<uint8_t> &src = sample();
	std::vector<uint8_t> packed(ZSTD_compressBound(src.size()));
	packed.resize(ZSTD_compress(packed.data(), packed.size(), src.data(), src.size(), Compression::zstd_level));
	std::vector<uint8_t> out(65536);
	ZSTD_DStream *stream = ZSTD_createDStream();
	for (auto _ : state) {
		// Starts a new frame on the reused stream, so each pass decodes from the beginning without
		// allocating a new stream object.
		ZSTD_initDStream(stream);
		ZSTD_inBuffer in = { packed.data(), packed.size(), 0 };
		// Any non-zero value enters the loop; ZSTD_decompressStream returns 0 once the frame is
		// fully decoded and flushed.
		size_t ret = 1;
		while (ret != 0) {
			// A fresh descriptor with position 0 makes each call refill the same 64 KiB, while in
			// keeps its position between calls.
			ZSTD_outBuffer o = { out.data(), out.size(), 0 };
			ret = ZSTD_decompressStream(stream, &o, &in);
			// Error codes are non-zero as well, so without this break a failed decode would keep
			// the loop running.
			if (ZSTD_isError(ret)) {
				break;
			}
		}
	}
	ZSTD_freeDStream(stream);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_ZstdStreamingRead)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
	// The object runtime serves BM_CompressedFileRead, which instantiates Ref-held file objects;
	// the direct library benchmarks do not use it.
	return run_benchmarks(argc, argv, start_object_runtime, finish_object_runtime);
}
