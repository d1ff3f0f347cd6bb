// Fuzzes the walk over a file's stream-information block (as the file system would fill it, or
// any bytes at all): the walk stays inside the block, ends, and lists only non-empty names.
#include "drivers/windows/windows_path_rules.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	// An exact-size copy, so reading one byte too far is caught.
	const std::vector<uint8_t> block(data, data + size);
	const Vector<String> names = windows_named_data_streams(block.empty() ? nullptr : block.data(), block.size());
	// Every entry takes at least 24 bytes.
	FUZZ_ASSERT(size_t(names.size()) * 24 <= size);
	for (const String &name : names) {
		FUZZ_ASSERT(!name.is_empty());
	}
	// The same bytes as a dropped item's name: the check never fails, and a safe name joined to
	// a folder stays a safe target.
	const String name = fuzz_text(data, size);
	if (windows_drop_name_is_safe(name)) {
		FUZZ_ASSERT(windows_drop_target_is_safe("C:\\drop\\" + name));
	}
	windows_is_reserved_name(name);
	return 0;
}
