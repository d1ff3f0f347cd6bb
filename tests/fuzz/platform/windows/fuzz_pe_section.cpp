// Fuzzes the PE section walk that finds a pack stored in a Windows executable: any bytes as the
// file, with the section name taken from the input's first byte. The answer is 0 or an offset
// inside the file, and no header field is used before it is checked against the file's size.
#include "core/io/file_access_memory.h"
#include "platform/windows/pe_section_reader.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size == 0) {
		return 0;
	}
	static const char *const names[] = { "pck", ".text", ".rdata", "p", "pckpckp" };
	std::vector<uint8_t> bytes(data + 1, data + size);
	Ref<FileAccessMemory> file;
	file.instantiate();
	if (file->open_buffer(bytes.data(), bytes.size()) != OK) {
		return 0;
	}
	const uint64_t offset = find_pe_section_offset(file, names[data[0] % 5]);
	FUZZ_ASSERT(offset < bytes.size() || offset == 0);
	return 0;
}
