// Compression: the process-wide tuning values of the compression service, with the values they
// have at start (the project settings use them as their defaults).
#include "core/io/compression.h"

int Compression::zlib_level = -1;
int Compression::gzip_level = -1;
int Compression::zstd_level = 3;
bool Compression::zstd_long_distance_matching = false;
int Compression::zstd_window_log_size = 27;
