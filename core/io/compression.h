// Compression: the engine's one-shot whole-buffer compression service. This holds its modes and the
// process-wide tuning values (levels, zstd window) that the project settings fill at start-up and
// that later compression calls use.
#pragma once

#include <cstdint>

class Compression {
public:
	// The value is stored in compressed files and passed by scripts.
	enum Mode {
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
};
