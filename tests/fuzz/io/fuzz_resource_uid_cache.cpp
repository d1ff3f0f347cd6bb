// Feeds arbitrary bytes to the "uid_cache.bin" reader: it must never read past the end, never ask
// for more memory than the bytes could describe, and always answer OK or ERR_FILE_CORRUPT.
#include "core/io/resource_uid.h"
#include "core/string/print_string.h"
#include "core/string/string_name.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>

namespace {

ResourceUID *table = nullptr;

void free_table() {
	memdelete(table);
	table = nullptr;
}

} // namespace

// The table (and the class records its first object makes) exists before the first input, so
// nothing an input allocates is taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	print_line_enabled = false;
	table = memnew(ResourceUID);
	std::atexit(free_table);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const Error err = table->load_from_buffer(data, size, true);
	if (err != OK && err != ERR_FILE_CORRUPT) {
		abort();
	}
	// Nothing an input made outlives it.
	table->clear();
	return 0;
}
