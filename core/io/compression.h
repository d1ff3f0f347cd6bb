// Compression: the engine's one-shot whole-buffer compression service in five modes (FastLZ,
// deflate, zstd, gzip, brotli decode only), with the process-wide tuning values (levels, zstd
// window) that the project settings fill at start-up and that later calls use.
#pragma once

#include "core/templates/vector.h"

#include <cstdint>

class Compression {
public:
	// The value is stored in compressed files and passed by scripts, so any 32-bit value can
	// arrive: with a fixed underlying type it is a valid Mode, which every entry refuses (-1)
	// when it is none of these.
	enum Mode : int32_t {
		MODE_FASTLZ,
		MODE_DEFLATE,
		MODE_ZSTD,
		MODE_GZIP,
		MODE_BROTLI,
	};

	// Tuning values; these initial values are the defaults of the matching project settings.
	static int zlib_level; // Deflate level of MODE_DEFLATE; -1 is zlib's default level.
	static int gzip_level; // Deflate level of MODE_GZIP.
	static int zstd_level;
	static bool zstd_long_distance_matching;
	static int zstd_window_log_size; // Base-2 logarithm of the window, used with long-distance matching.

	// Growth step of decompress_dynamic.
	static constexpr int DYNAMIC_GROWTH_STEP = 16384;

	// Compresses into p_dst, which must hold get_max_compressed_buffer_size(p_src_size, p_mode)
	// bytes. The compressed size, or a negative value on failure.
	static int64_t compress(uint8_t *p_dst, const uint8_t *p_src, int64_t p_src_size, Mode p_mode = MODE_ZSTD);
	// Decompresses into at most p_dst_max_size bytes. The decompressed size, or a negative value
	// on failure (zstd passes its own error codes on; FastLZ gives 0 for data it rejects).
	static int64_t decompress(uint8_t *p_dst, int64_t p_dst_max_size, const uint8_t *p_src, int64_t p_src_size, Mode p_mode = MODE_ZSTD);
	// Decompresses an output of unknown size (deflate, gzip, brotli) into r_dst, growing it in
	// steps. 0 on success; -1 unsupported mode or decoder set-up failure; -3 bad data; -5 output
	// over p_max_dst_size (negative: no maximum) or input cut short; other negative zlib codes.
	// After any failure past the size check r_dst is empty.
	static int decompress_dynamic(Vector<uint8_t> *r_dst, int64_t p_max_dst_size, const uint8_t *p_src, int64_t p_src_size, Mode p_mode);
	// Worst-case compressed size for the mode, or -1.
	static int64_t get_max_compressed_buffer_size(int64_t p_src_size, Mode p_mode = MODE_ZSTD);
	// Whether the value names one of the modes above.
	static bool is_valid_mode(int64_t p_mode) { return p_mode >= MODE_FASTLZ && p_mode <= MODE_BROTLI; }
};
