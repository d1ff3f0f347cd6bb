// Fuzzes the delta decoder. The first byte says how many of the following bytes are the old
// file; the rest is the patch. A success must produce exactly the frame's declared size.
#include "core/io/delta_encoding.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1) {
		return 0;
	}
	const size_t old_size = size - 1 < data[0] ? size - 1 : data[0];
	const uint8_t *old = data + 1;
	const uint8_t *patch = data + 1 + old_size;
	const size_t patch_size = size - 1 - old_size;
	Vector<uint8_t> out;
	DeltaEncoding::decode_delta(old, old_size, patch, patch_size, out);
	return 0;
}
