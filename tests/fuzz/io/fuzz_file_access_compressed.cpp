// Fuzzes the block-compressed file reader over an in-memory file: header parsing, the block
// table, every mode's decoder and sequential reads and seeks.
#include "core/io/file_access_compressed.h"
#include "core/io/file_access_memory.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <vector>

// The StringName table and the main-thread mark, before the first input: the class records that
// the first object of each class makes are then kept (and freed at exit) instead of dropped.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 4) {
		return 0;
	}
	std::vector<uint8_t> bytes(data, data + size);
	Ref<FileAccessMemory> mem;
	mem.instantiate();
	mem->open_buffer(bytes.data(), bytes.size());
	mem->seek(4); // past the magic
	Ref<FileAccessCompressed> f;
	f.instantiate();
	if (f->open_after_magic(mem) != OK) {
		return 0;
	}
	uint8_t chunk[1000];
	const uint64_t length = f->get_length();
	uint64_t total = 0;
	while (total <= length) {
		const uint64_t got = f->get_buffer(chunk, sizeof(chunk));
		total += got;
		if (got < sizeof(chunk)) {
			break;
		}
	}
	if (length > 0) {
		f->seek(length / 2);
		f->get_buffer(chunk, sizeof(chunk));
		f->seek(0);
		f->get_buffer(chunk, 10);
	}
	return 0;
}
