// Feeds arbitrary bytes to the "uid_cache.bin" reader: it must never read past the end, never ask
// for more memory than the bytes could describe, and always answer OK or ERR_FILE_CORRUPT.
#include "core/io/resource_uid.h"
#include "core/string/print_string.h"
#include "core/string/string_name.h"

#include <cstdint>
#include <cstdlib>

namespace {

ResourceUID *uid_table() {
	static ResourceUID *table = [] {
		StringName::setup();
		print_line_enabled = false;
		return memnew(ResourceUID);
	}();
	return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	ResourceUID *table = uid_table();
	const Error err = table->load_from_buffer(data, size, true);
	if (err != OK && err != ERR_FILE_CORRUPT) {
		abort();
	}
	// Nothing an input made outlives it.
	table->clear();
	return 0;
}
