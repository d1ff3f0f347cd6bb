// Packed-array methods called by name and validated, beside the direct work they stand for:
// sort of 4096 ints against std::sort, bsearch against std::lower_bound, decode_u32 over a 4 KiB
// buffer against memcpy loads, and compress/decompress against direct zlib and zstd calls.

#include "bench/bench_support.h"

#include "core/io/compression.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Each group times one operation through the Variant layer and then through the library or plain
// C++ code that does the same work. Helpers build the input from fixed seeds or a fixed formula,
// so both sides of a group see identical data, and this happens before the timed loop. Calls by
// name go through callp with a method name, while validated calls use a function fetched once in
// advance. The count is a power of two because the search loops wrap their index with a mask.
constexpr int SORT_COUNT = 4096;

std::vector<int32_t> random_ints(int p_count) {
	std::mt19937 rng(23);
	std::vector<int32_t> values(p_count);
	for (int32_t &v : values) {
		// The generator yields unsigned 32-bit values; the cast turns the upper half into negative
		// numbers, so both signs get sorted.
		v = int32_t(rng());
	}
	return values;
}

PackedInt32Array packed_of(const std::vector<int32_t> &p_values) {
	PackedInt32Array array;
	array.resize(int64_t(p_values.size()));
	memcpy(array.ptrw(), p_values.data(), p_values.size() * 4);
	return array;
}

// ---- sort (each iteration sorts a fresh unsorted copy; the copy is timed on both sides).
void BM_Sort_ByName(benchmark::State &state) {
	const PackedInt32Array source = packed_of(random_ints(SORT_COUNT));
	const StringName method("sort");
	Variant ret;
	Callable::CallError error;
	for (auto _ : state) {
		PackedInt32Array copy = source;
		// Called only for its effect: a writable pointer needs storage that is not shared, so the
		// elements are copied here and source stays unsorted for the next iteration.
		copy.ptrw();
		Variant array = copy;
		array.callp(method, nullptr, 0, ret, error);
		benchmark::DoNotOptimize(array);
	}
}
BENCHMARK(BM_Sort_ByName);

void BM_Sort_StdSort(benchmark::State &state) {
	const std::vector<int32_t> source = random_ints(SORT_COUNT);
	for (auto _ : state) {
		std::vector<int32_t> copy = source;
		std::sort(copy.begin(), copy.end());
		benchmark::DoNotOptimize(copy.data());
	}
}
BENCHMARK(BM_Sort_StdSort);

// ---- bsearch over 4096 sorted ints, one probe per iteration.
void BM_Bsearch_ByName(benchmark::State &state) {
	std::vector<int32_t> values = random_ints(SORT_COUNT);
	std::sort(values.begin(), values.end());
	Variant array = packed_of(values);
	const StringName method("bsearch");
	Variant probe = int64_t(0);
	const Variant *args[1] = { &probe };
	Variant ret;
	Callable::CallError error;
	size_t i = 0;
	for (auto _ : state) {
		// The mask wraps the index: 4095 is the last element and 4096 starts again at 0. The
		// probes therefore climb through the sorted values, and every one is present.
		probe = int64_t(values[i++ & (SORT_COUNT - 1)]);
		array.callp(method, args, 1, ret, error);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Bsearch_ByName);

void BM_Bsearch_Validated(benchmark::State &state) {
	std::vector<int32_t> values = random_ints(SORT_COUNT);
	std::sort(values.begin(), values.end());
	Variant array = packed_of(values);
	// Fetched once outside the loop, so the name look-up is not part of the measured call.
	const Variant::ValidatedBuiltInMethod call = Variant::get_validated_builtin_method(Variant::PACKED_INT32_ARRAY, StringName("bsearch"));
	Variant probe = int64_t(0);
	// The validated call takes the full argument list, so the flag that the by-name benchmark
	// leaves out is given here. The result likewise starts as an int to match what is written into
	// it.
	Variant before = true;
	const Variant *args[2] = { &probe, &before };
	Variant ret = int64_t(0);
	size_t i = 0;
	for (auto _ : state) {
		probe = int64_t(values[i++ & (SORT_COUNT - 1)]);
		call(&array, args, 2, &ret);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Bsearch_Validated);

void BM_Bsearch_StdLowerBound(benchmark::State &state) {
	std::vector<int32_t> values = random_ints(SORT_COUNT);
	std::sort(values.begin(), values.end());
	size_t i = 0;
	for (auto _ : state) {
		const int32_t probe = values[i++ & (SORT_COUNT - 1)];
		// Gives the first position whose value is not less than the probe; subtracting begin()
		// turns the iterator into an index like the one bsearch returns.
		benchmark::DoNotOptimize(std::lower_bound(values.begin(), values.end(), probe) - values.begin());
	}
}
BENCHMARK(BM_Bsearch_StdLowerBound);

// ---- decode_u32 over 4 KiB: 1024 reads per iteration.
PackedByteArray random_bytes(int p_count) {
	std::mt19937 rng(5);
	PackedByteArray bytes;
	bytes.resize(p_count);
	for (int i = 0; i < p_count; i++) {
		bytes.ptrw()[i] = uint8_t(rng());
	}
	return bytes;
}

void BM_DecodeU32_ByName(benchmark::State &state) {
	Variant array = random_bytes(4096);
	const StringName method("decode_u32");
	Variant offset = int64_t(0);
	const Variant *args[1] = { &offset };
	Variant ret;
	Callable::CallError error;
	for (auto _ : state) {
		int64_t sum = 0;
		// Offsets run from 0 to 4092 in steps of four, so the 1024 reads cover the buffer without
		// overlapping.
		for (int64_t o = 0; o < 4096; o += 4) {
			offset = o;
			array.callp(method, args, 1, ret, error);
			sum += int64_t(ret);
		}
		benchmark::DoNotOptimize(sum);
	}
}
BENCHMARK(BM_DecodeU32_ByName);

void BM_DecodeU32_Validated(benchmark::State &state) {
	Variant array = random_bytes(4096);
	const Variant::ValidatedBuiltInMethod call = Variant::get_validated_builtin_method(Variant::PACKED_BYTE_ARRAY, StringName("decode_u32"));
	Variant offset = int64_t(0);
	const Variant *args[1] = { &offset };
	Variant ret = int64_t(0);
	for (auto _ : state) {
		int64_t sum = 0;
		// The loop body writes the integer straight into the Variant's storage, skipping type
		// handling. This is valid only because offset already holds an int; ret was set to one for
		// the same reason.
		for (int64_t o = 0; o < 4096; o += 4) {
			*VariantInternalAccess::get_int(&offset) = o;
			call(&array, args, 1, &ret);
			sum += *VariantInternalAccess::get_int(&ret);
		}
		benchmark::DoNotOptimize(sum);
	}
}
BENCHMARK(BM_DecodeU32_Validated);

void BM_DecodeU32_Memcpy(benchmark::State &state) {
	const PackedByteArray bytes = random_bytes(4096);
	for (auto _ : state) {
		int64_t sum = 0;
		const uint8_t *p = bytes.ptr();
		for (int64_t o = 0; o < 4096; o += 4) {
			uint32_t v;
			// memcpy loads four bytes without requiring alignment or breaking aliasing rules.
			// Compilers commonly reduce it to a single load, which makes it the baseline.
			memcpy(&v, p + o, 4);
			sum += v;
		}
		benchmark::DoNotOptimize(sum);
	}
}
BENCHMARK(BM_DecodeU32_Memcpy);

// ---- compress / decompress of 64 KiB of text-like bytes.
PackedByteArray text_bytes() {
	std::string text;
	for (int i = 0; text.size() < 65536; i++) {
		// The multiplication comes before the remainder, so the first number jumps about while the
		// second counts up: i = 2 gives 15838 % 1000, hence "entry 838 value 2". The text is
		// repetitive but not constant.
		text += "entry " + std::to_string(i * 7919 % 1000) + " value " + std::to_string(i) + "\n";
	}
	// The last line usually runs past the limit, so the text is cut to exactly 64 KiB, the size
	// the other benchmarks here assume.
	text.resize(65536);
	PackedByteArray bytes;
	bytes.resize(65536);
	memcpy(bytes.ptrw(), text.data(), 65536);
	return bytes;
}

void compress_by_name(benchmark::State &state, int64_t p_mode) {
	Variant array = text_bytes();
	Variant mode = p_mode;
	const Variant *args[1] = { &mode };
	Variant ret;
	Callable::CallError error;
	for (auto _ : state) {
		// The StringName is built inside the loop, so its cost is included, unlike in the sort and
		// search benchmarks.
		array.callp(StringName("compress"), args, 1, ret, error);
		benchmark::DoNotOptimize(ret);
	}
}

void BM_CompressDeflate_ByName(benchmark::State &state) { compress_by_name(state, Compression::MODE_DEFLATE); }
BENCHMARK(BM_CompressDeflate_ByName);

void BM_CompressDeflate_Zlib(benchmark::State &state) {
	const PackedByteArray source = text_bytes();
	std::vector<uint8_t> out(compressBound(65536));
	for (auto _ : state) {
		z_stream strm = {};
		// 15 window bits select the zlib format with its header and checksum. Setting up and
		// ending the stream are timed, as a one-shot call has to do both.
		deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
		strm.next_in = const_cast<uint8_t *>(source.ptr());
		strm.avail_in = 65536;
		strm.next_out = out.data();
		strm.avail_out = uInt(out.size());
		// Z_FINISH can complete in one call because all the input is supplied and the output
		// buffer has the size from compressBound.
		deflate(&strm, Z_FINISH);
		deflateEnd(&strm);
		benchmark::DoNotOptimize(strm.total_out);
	}
}
BENCHMARK(BM_CompressDeflate_Zlib);

void BM_CompressZstd_ByName(benchmark::State &state) { compress_by_name(state, Compression::MODE_ZSTD); }
BENCHMARK(BM_CompressZstd_ByName);

void BM_CompressZstd_Direct(benchmark::State &state) {
	const PackedByteArray source = text_bytes();
	std::vector<uint8_t> out(ZSTD_compressBound(65536));
	for (auto _ : state) {
		// Uses the level held by Compression, so the direct call follows the same setting as the
		// engine's.
		benchmark::DoNotOptimize(ZSTD_compress(out.data(), out.size(), source.ptr(), 65536, Compression::zstd_level));
	}
}
BENCHMARK(BM_CompressZstd_Direct);

void decompress_by_name(benchmark::State &state, int64_t p_mode) {
	Variant source = text_bytes();
	Variant mode = p_mode;
	const Variant *cargs[1] = { &mode };
	Variant compressed;
	Callable::CallError error;
	// Compression happens once, before timing. The same mode Variant is used again for
	// decompression, since the data must be read in the format it was written in.
	source.callp(StringName("compress"), cargs, 1, compressed, error);
	// The caller states the unpacked size, which here is the known length of the source text.
	Variant size = int64_t(65536);
	const Variant *args[2] = { &size, &mode };
	Variant ret;
	for (auto _ : state) {
		compressed.callp(StringName("decompress"), args, 2, ret, error);
		benchmark::DoNotOptimize(ret);
	}
}

void BM_DecompressDeflate_ByName(benchmark::State &state) { decompress_by_name(state, Compression::MODE_DEFLATE); }
BENCHMARK(BM_DecompressDeflate_ByName);

void BM_DecompressDeflate_Zlib(benchmark::State &state) {
	const PackedByteArray source = text_bytes();
	std::vector<uint8_t> compressed(compressBound(65536));
	uLongf compressed_size = uLongf(compressed.size());
	// compressed_size goes in as the buffer's capacity and comes out as the number of bytes
	// written, which uncompress() needs below.
	compress(compressed.data(), &compressed_size, source.ptr(), 65536);
	std::vector<uint8_t> out(65536);
	for (auto _ : state) {
		// uncompress() overwrites this with the length produced, so the capacity is set again for
		// each call.
		uLongf out_size = 65536;
		uncompress(out.data(), &out_size, compressed.data(), compressed_size);
		benchmark::DoNotOptimize(out.data());
	}
}
BENCHMARK(BM_DecompressDeflate_Zlib);

void BM_DecompressZstd_ByName(benchmark::State &state) { decompress_by_name(state, Compression::MODE_ZSTD); }
BENCHMARK(BM_DecompressZstd_ByName);

void BM_DecompressZstd_Direct(benchmark::State &state) {
	const PackedByteArray source = text_bytes();
	std::vector<uint8_t> compressed(ZSTD_compressBound(65536));
	// The buffer has worst-case size, so the returned length is kept and only that many bytes are
	// handed to the decompressor.
	const size_t compressed_size = ZSTD_compress(compressed.data(), compressed.size(), source.ptr(), 65536, Compression::zstd_level);
	std::vector<uint8_t> out(65536);
	for (auto _ : state) {
		benchmark::DoNotOptimize(ZSTD_decompress(out.data(), out.size(), compressed.data(), compressed_size));
	}
}
BENCHMARK(BM_DecompressZstd_Direct);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv, []() {
				start_object_runtime();
				Variant::register_builtin_tables(); },
			[]() {
				// Teardown mirrors the start: the tables were registered after the runtime came up
				// and go before it is shut down.
				Variant::unregister_builtin_tables();
				finish_object_runtime();
			});
}
