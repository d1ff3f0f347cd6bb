// Fuzzes every decompression mode. The first byte picks the mode, the next two the output
// capacity; the rest is the compressed stream. Dynamic decompression runs for the modes that
// have it, with and without a maximum.
#include "core/io/compression.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 3) {
		return 0;
	}
	const Compression::Mode mode = Compression::Mode(data[0] % 5);
	const int64_t capacity = int64_t(data[1]) | (int64_t(data[2]) << 8);
	const uint8_t *src = data + 3;
	const int64_t src_size = int64_t(size - 3);
	std::vector<uint8_t> out(size_t(capacity) + 1);
	Compression::decompress(out.data(), capacity, src, src_size, mode);
	if (mode == Compression::MODE_DEFLATE || mode == Compression::MODE_GZIP || mode == Compression::MODE_BROTLI) {
		Vector<uint8_t> dynamic;
		Compression::decompress_dynamic(&dynamic, 1 << 20, src, src_size, mode);
		Compression::decompress_dynamic(&dynamic, capacity, src, src_size, mode);
	}
	return 0;
}
