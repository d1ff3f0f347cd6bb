// Compression: whole-buffer compression over FastLZ (our own codec), zlib, zstd and the brotli
// decoder. zstd decompression shares one context, guarded by a process-wide recursive mutex, so
// block-by-block readers do not build a large decoder per block.
#include "core/io/compression.h"

#include "core/errors/error_macros.h"
#include "core/io/fastlz/fastlz.h"
#include "core/os/memory.h"
#include "core/os/mutex.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

// Each entry switches on the mode, checks sizes before they are narrowed to the integer types of
// the codec, and reports failure as a negative number. A caller sizes its buffer with
// get_max_compressed_buffer_size, compresses into it, and keeps the original length to hand to
// decompress; decompress_dynamic serves data whose length was not kept. The tuning values are read
// on each call, so a change applies from the next one. Only zstd decompression keeps state between
// calls.
int Compression::zlib_level = -1;
int Compression::gzip_level = -1;
int Compression::zstd_level = 3;
bool Compression::zstd_long_distance_matching = false;
int Compression::zstd_window_log_size = 27;

namespace {

constexpr int64_t TWO_GIB = 2147483648ll;

#define FASTLZ_COMPRESS_LIMIT_MSG "Cannot compress a FastLZ/LZ77 file 2 GiB or larger. LZ77 supports larger files, but FastLZ's implementation uses C++ `int` so is limited to 2 GiB. Consider using Zstd instead."
#define FASTLZ_DECOMPRESS_LIMIT_MSG "Cannot decompress a FastLZ/LZ77 file 2 GiB or larger. LZ77 supports larger files, but FastLZ's implementation uses C++ `int` so is limited to 2 GiB. Consider using Zstd instead."
#define DEFLATE_COMPRESS_LIMIT_MSG "Cannot compress a Deflate or GZip file 2 GiB or larger. Deflate and GZip are both limited to 4 GiB, and ZLib's implementation uses C++ `int` so is limited to 2 GiB. Consider using Zstd instead."
#define DEFLATE_DECOMPRESS_LIMIT_MSG "Cannot decompress a Deflate or GZip file 2 GiB or larger. Deflate and GZip are both limited to 4 GiB, and ZLib's implementation uses C++ `int` so is limited to 2 GiB. Consider using Zstd instead."

// Both factors are widened before the multiplication, so with a 64-bit size_t the product of two
// 32-bit counts cannot wrap. Memory from here must go back through zlib_free, as both use the
// engine's allocator.
voidpf zlib_alloc(voidpf, uInt p_items, uInt p_size) {
	return Memory::alloc_static(size_t(p_items) * size_t(p_size));
}

void zlib_free(voidpf, voidpf p_address) {
	Memory::free_static(p_address);
}

// The shared zstd decoder and the settings it was set up with.
Mutex zstd_mutex;
// Null until the first zstd decompression. Read and replace it only while holding zstd_mutex.
ZSTD_DCtx *zstd_dctx = nullptr;
bool zstd_dctx_ldm = false;
int zstd_dctx_window_log = 0;

// Frees the shared decoder when static objects are destroyed at program exit.
struct ZstdContextRelease {
	~ZstdContextRelease() {
		if (zstd_dctx) {
			ZSTD_freeDCtx(zstd_dctx);
			zstd_dctx = nullptr;
		}
	}
} zstd_context_release;

} // namespace

int64_t Compression::compress(uint8_t *p_dst, const uint8_t *p_src, int64_t p_src_size, Mode p_mode) {
	switch (p_mode) {
		case MODE_FASTLZ: {
			CHECK_FAIL_V_MSG(p_src_size > 2147483647, -1, FASTLZ_COMPRESS_LIMIT_MSG);
			CHECK_FAIL_V(p_src_size < 0, -1);
			if (p_src_size < 16) {
				// FastLZ needs at least 16 bytes: pad with zeros; decompress cuts them off again.
				uint8_t src[16] = {};
				// An empty source skips the copy, so p_src is not read and 16 zero bytes are
				// compressed.
				if (p_src_size > 0) {
					memcpy(src, p_src, size_t(p_src_size));
				}
				// The true length is not recorded in the stream: 5 bytes are compressed as 16, and
				// decompress must be told 5 to cut the padding off.
				return fastlz::compress(src, 16, p_dst);
			}
			return fastlz::compress(p_src, int(p_src_size), p_dst);
		}
		case MODE_DEFLATE:
		case MODE_GZIP: {
			CHECK_FAIL_V_MSG(p_src_size > 2147483647, -1, DEFLATE_COMPRESS_LIMIT_MSG);
			CHECK_FAIL_V(p_src_size < 0, -1);
			// 15 asks zlib for a 32 KiB window with the zlib wrapper; adding 16 selects the gzip
			// wrapper instead. Both directions must use the same value for a mode.
			const int window_bits = p_mode == MODE_DEFLATE ? 15 : 15 + 16;
			const int level = p_mode == MODE_DEFLATE ? zlib_level : gzip_level;
			z_stream strm = {};
			strm.zalloc = zlib_alloc;
			strm.zfree = zlib_free;
			strm.opaque = Z_NULL;
			if (deflateInit2(&strm, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
				return -1;
			}
			// p_dst comes without a size, so this bound is taken as its capacity. A smaller buffer
			// would be overrun.
			const uLong capacity = deflateBound(&strm, uLong(p_src_size));
			strm.avail_in = uInt(p_src_size);
			strm.next_in = const_cast<Bytef *>(p_src);
			strm.avail_out = uInt(capacity);
			strm.next_out = p_dst;
			// All input and the worst-case output space are supplied at once, so a single call
			// must reach the end of the stream; any other result is a failure.
			const int err = deflate(&strm, Z_FINISH);
			const int64_t written = int64_t(capacity) - int64_t(strm.avail_out);
			deflateEnd(&strm);
			return err == Z_STREAM_END ? written : -1;
		}
		case MODE_ZSTD: {
			CHECK_FAIL_V(p_src_size < 0, -1);
			// Compression makes a context for each call, so unlike decompression it needs no lock.
			ZSTD_CCtx *cctx = ZSTD_createCCtx();
			CHECK_NULL_V(cctx, -1);
			ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, zstd_level);
			// The window setting is applied only together with long-distance matching; otherwise
			// zstd picks the window from the level.
			if (zstd_long_distance_matching) {
				ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
				ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, zstd_window_log_size);
			}
			const size_t bound = ZSTD_compressBound(size_t(p_src_size));
			const size_t ret = ZSTD_compress2(cctx, p_dst, bound, p_src, size_t(p_src_size));
			ZSTD_freeCCtx(cctx);
			// A zstd error code reads as a negative number.
			return int64_t(ret);
		}
		case MODE_BROTLI: {
			FAIL_V_MSG(-1, "Only brotli decompression is supported.");
		}
	}
	// Reached only by a value that names no mode, since every case above returns.
	FAIL_V(-1);
}

int64_t Compression::get_max_compressed_buffer_size(int64_t p_src_size, Mode p_mode) {
	switch (p_mode) {
		case MODE_FASTLZ: {
			CHECK_FAIL_V_MSG(p_src_size > 2147483647, -1, FASTLZ_COMPRESS_LIMIT_MSG);
			CHECK_FAIL_V(p_src_size < 0, -1);
			// Allows 6 percent growth with a floor of 66 bytes: 1000 gives 1060, while 50 gives 53
			// and is raised to 66. The floor also covers short sources that compress pads to 16
			// bytes. Multiplying before dividing keeps the percentage from rounding to zero.
			const int64_t bound = p_src_size + p_src_size * 6 / 100;
			return bound < 66 ? 66 : bound;
		}
		case MODE_DEFLATE:
		case MODE_GZIP: {
			CHECK_FAIL_V_MSG(p_src_size > 2147483647, -1, DEFLATE_COMPRESS_LIMIT_MSG);
			CHECK_FAIL_V(p_src_size < 0, -1);
			const int window_bits = p_mode == MODE_DEFLATE ? 15 : 15 + 16;
			// A temporary stream is set up only because the bound depends on the wrapper and
			// window; nothing is compressed with it.
			z_stream strm = {};
			if (deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
				return -1;
			}
			const int64_t bound = int64_t(deflateBound(&strm, uLong(p_src_size)));
			deflateEnd(&strm);
			return bound;
		}
		case MODE_ZSTD: {
			CHECK_FAIL_V(p_src_size < 0, -1);
			return int64_t(ZSTD_compressBound(size_t(p_src_size)));
		}
		case MODE_BROTLI: {
			FAIL_V_MSG(-1, "Only brotli decompression is supported.");
		}
	}
	FAIL_V(-1);
}

int64_t Compression::decompress(uint8_t *p_dst, int64_t p_dst_max_size, const uint8_t *p_src, int64_t p_src_size, Mode p_mode) {
	CHECK_FAIL_V(p_src_size < 0 || p_dst_max_size < 0, -1);
	switch (p_mode) {
		case MODE_FASTLZ: {
			CHECK_FAIL_V_MSG(p_dst_max_size > 2147483647, -1, FASTLZ_DECOMPRESS_LIMIT_MSG);
			if (p_dst_max_size < 16) {
				// Matches the zero padding of compress. Only a stream that really decodes to the
				// 16 padded bytes gives data: anything else would hand out scratch bytes.
				uint8_t dst[16];
				const int ret = fastlz::decompress(p_src, int(p_src_size > 2147483647 ? 2147483647 : p_src_size), dst, 16);
				CHECK_FAIL_V_MSG(ret != 16, -1, "FastLZ data does not decode to its 16 padded bytes.");
				if (p_dst_max_size > 0) {
					memcpy(p_dst, dst, size_t(p_dst_max_size));
				}
				// The requested size is returned because the stream only knows about 16 bytes. For
				// a source of 5 bytes the caller passes 5 and gets the first 5 of the decoded 16.
				return p_dst_max_size;
			}
			return fastlz::decompress(p_src, int(p_src_size > 2147483647 ? 2147483647 : p_src_size), p_dst, int(p_dst_max_size));
		}
		case MODE_DEFLATE:
		case MODE_GZIP: {
			CHECK_FAIL_V_MSG(p_dst_max_size > 2147483647, -1, DEFLATE_DECOMPRESS_LIMIT_MSG);
			// zlib counts input in a 32-bit field, so a larger size would be cut by the cast
			// below.
			CHECK_FAIL_V(p_src_size > 0xffffffffll, -1);
			const int window_bits = p_mode == MODE_DEFLATE ? 15 : 15 + 16;
			z_stream strm = {};
			strm.zalloc = zlib_alloc;
			strm.zfree = zlib_free;
			strm.opaque = Z_NULL;
			// zlib wants the input fields and allocators set before inflateInit2; zero and null
			// say that no input is offered yet.
			strm.avail_in = 0;
			strm.next_in = Z_NULL;
			int err = inflateInit2(&strm, window_bits);
			CHECK_FAIL_V(err != Z_OK, -1);
			strm.avail_in = uInt(p_src_size);
			strm.next_in = const_cast<Bytef *>(p_src);
			strm.avail_out = uInt(p_dst_max_size);
			strm.next_out = p_dst;
			// The output must fit in this one call. A destination that is too small does not reach
			// Z_STREAM_END, so it gives an error and not a shortened result.
			err = inflate(&strm, Z_FINISH);
			const int64_t total = int64_t(strm.total_out);
			// The stream is ended before the result is checked, so a failed decode releases its
			// memory too.
			inflateEnd(&strm);
			// Reported with zlib's value of the end-of-stream code.
			CHECK_FAIL_V_AS(err != Z_STREAM_END, "err != 1", -1);
			return total;
		}
		case MODE_ZSTD: {
			// Held until the decode below has returned, because the context carries the working
			// state of the decode and not just its settings.
			MutexLock lock(zstd_mutex);
			// A changed setting builds a new context instead of adjusting the old one. Parameters
			// stay on a context, so a fresh one is what brings back zstd's default window limit
			// when long-distance matching is switched off.
			if (!zstd_dctx || zstd_dctx_ldm != zstd_long_distance_matching || zstd_dctx_window_log != zstd_window_log_size) {
				if (zstd_dctx) {
					ZSTD_freeDCtx(zstd_dctx);
				}
				zstd_dctx = ZSTD_createDCtx();
				// On failure the pointer is null, so the next call tries to create the context
				// again.
				CHECK_NULL_V(zstd_dctx, -1);
				if (zstd_long_distance_matching) {
					ZSTD_DCtx_setParameter(zstd_dctx, ZSTD_d_windowLogMax, zstd_window_log_size);
				}
				zstd_dctx_ldm = zstd_long_distance_matching;
				zstd_dctx_window_log = zstd_window_log_size;
			}
			// A zstd error code reads as a negative number.
			return int64_t(ZSTD_decompressDCtx(zstd_dctx, p_dst, size_t(p_dst_max_size), p_src, size_t(p_src_size)));
		}
		case MODE_BROTLI: {
			size_t decoded = size_t(p_dst_max_size);
			// decoded goes in as the capacity of p_dst and comes out as the number of bytes
			// written.
			const BrotliDecoderResult res = BrotliDecoderDecompress(size_t(p_src_size), p_src, &decoded, p_dst);
			CHECK_FAIL_V(res != BROTLI_DECODER_RESULT_SUCCESS, -1);
			return int64_t(decoded);
		}
	}
	FAIL_V(-1);
}

int Compression::decompress_dynamic(Vector<uint8_t> *r_dst, int64_t p_max_dst_size, const uint8_t *p_src, int64_t p_src_size, Mode p_mode) {
	CHECK_FAIL_V(p_src_size <= 0, (-3));
	CHECK_NULL_V(r_dst, -1);

	if (p_mode == MODE_BROTLI) {
		BrotliDecoderState *state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
		CHECK_NULL_V(state, -3);
		r_dst->clear();
		size_t available_in = size_t(p_src_size);
		const uint8_t *next_in = p_src;
		size_t total_out = 0;
		while (true) {
			// Each pass offers the decoder everything past what it has written so far.
			if (r_dst->resize(r_dst->size() + DYNAMIC_GROWTH_STEP) != OK) {
				BrotliDecoderDestroyInstance(state);
				r_dst->clear();
				return -4;
			}
			// Recomputed on each pass because resize may move the buffer. After a full first step
			// total_out is 16384, so the second pass writes from there into the 16384 bytes just
			// added.
			uint8_t *next_out = r_dst->ptrw() + total_out;
			size_t available_out = size_t(r_dst->size()) - total_out;
			const BrotliDecoderResult res = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, &total_out);
			if (res == BROTLI_DECODER_RESULT_ERROR) {
				WARN_MSG(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state)));
				BrotliDecoderDestroyInstance(state);
				r_dst->clear();
				return -3;
			}
			// Tested after each pass, so the buffer may grow past the maximum by part of a step
			// before the output is refused. It comes before the success test so that a finished
			// stream is held to the limit as well.
			if (p_max_dst_size >= 0 && int64_t(total_out) > p_max_dst_size) {
				BrotliDecoderDestroyInstance(state);
				r_dst->clear();
				return -5;
			}
			if (res == BROTLI_DECODER_RESULT_SUCCESS) {
				// Cuts off the unused end of the last step: 20000 bytes of output leave a buffer
				// of 32768, trimmed to 20000.
				if (r_dst->size() > int64_t(total_out)) {
					r_dst->resize(int64_t(total_out));
				}
				BrotliDecoderDestroyInstance(state);
				return 0;
			}
			// The only result left after this test is a need for more output, which goes round for
			// another step.
			if (res == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
				// The whole source was handed over: the stream is cut short.
				BrotliDecoderDestroyInstance(state);
				r_dst->clear();
				return -5;
			}
		}
	}

	CHECK_FAIL_V_MSG(p_mode != MODE_DEFLATE && p_mode != MODE_GZIP, (-1), "Dynamic decompression is only supported with gzip, DEFLATE, and Brotli compression methods.");
	// Calls refused up to here return before r_dst is cleared, so its contents stay.
	CHECK_FAIL_V(p_src_size > 0xffffffffll, -1);

	const int window_bits = p_mode == MODE_DEFLATE ? 15 : 15 + 16;
	z_stream strm = {};
	// The zeroed stream has no allocators set, so zlib uses its own here, and no input until the
	// fields below are filled.
	int ret = inflateInit2(&strm, window_bits);
	CHECK_FAIL_V(ret != Z_OK, -1);

	strm.avail_in = uInt(p_src_size);
	strm.next_in = const_cast<Bytef *>(p_src);
	r_dst->clear();
	while (true) {
		if (r_dst->resize(r_dst->size() + DYNAMIC_GROWTH_STEP) != OK) {
			inflateEnd(&strm);
			r_dst->clear();
			return Z_MEM_ERROR;
		}
		strm.next_out = r_dst->ptrw() + strm.total_out;
		strm.avail_out = uInt(r_dst->size() - int64_t(strm.total_out));
		do {
			ret = inflate(&strm, Z_SYNC_FLUSH);
			// No dictionary can be supplied, so this is bad data. Z_NEED_DICT is positive, and the
			// change also keeps failure codes negative.
			if (ret == Z_NEED_DICT) {
				ret = Z_DATA_ERROR;
			}
			// Z_BUF_ERROR is how cut-short input ends. The inner loop stops when the input runs
			// out, the outer loop adds space, and inflate then reports that it can make no
			// progress. Without this test the buffer would grow on and on.
			if (ret == Z_STREAM_ERROR || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_BUF_ERROR) {
				if (strm.msg) {
					WARN_MSG(strm.msg);
				}
				inflateEnd(&strm);
				r_dst->clear();
				return ret;
			}
		} while (ret != Z_STREAM_END && strm.avail_out > 0 && strm.avail_in > 0);

		if (p_max_dst_size >= 0 && int64_t(strm.total_out) > p_max_dst_size) {
			inflateEnd(&strm);
			r_dst->clear();
			return Z_BUF_ERROR;
		}
		if (ret == Z_STREAM_END) {
			if (r_dst->size() > int64_t(strm.total_out)) {
				r_dst->resize(int64_t(strm.total_out));
			}
			inflateEnd(&strm);
			return 0;
		}
	}
}
