// Fuzzes the encrypted file reader over an in-memory file, with and without the magic: the
// length and bounds checks, decryption and the digest comparison.
#include "core/io/file_access_encrypted.h"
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
	std::vector<uint8_t> bytes(data, data + size);
	Vector<uint8_t> key;
	for (int i = 0; i < 32; i++) {
		key.push_back(uint8_t(i));
	}
	for (bool with_magic : { true, false }) {
		Ref<FileAccessMemory> mem;
		mem.instantiate();
		mem->open_buffer(bytes.empty() ? nullptr : bytes.data(), bytes.size());
		if (bytes.empty()) {
			uint8_t none = 0;
			mem->open_buffer(&none, 0);
		}
		Ref<FileAccessEncrypted> f;
		f.instantiate();
		if (f->open_and_parse(mem, key, FileAccessEncrypted::MODE_READ, with_magic) == OK) {
			uint8_t chunk[256];
			while (f->get_buffer(chunk, sizeof(chunk)) == sizeof(chunk)) {
			}
		}
	}
	return 0;
}
