// Fuzzes both project settings readers over the same input, served from memory: the binary form
// ("project.binary") and the text form ("project.zunar").
#include "core/config/project_settings.h"
#include "core/io/file_access_memory.h"
#include "core/variant/variant.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One settings object serves every input: the first input makes it, both readers load into it in
// turn, and it is freed at exit.
ProjectSettings *settings = nullptr;

void free_settings() {
	memdelete(settings);
	settings = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	FileAccess::make_default<FileAccessMemory>(FileAccess::ACCESS_FILESYSTEM);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (!settings) {
		settings = memnew(ProjectSettings);
		// Exit handlers run in reverse order, so this one runs before any that engine setup
		// registered.
		std::atexit(free_settings);
	}
	Vector<uint8_t> bytes;
	bytes.resize(int64_t(size));
	// An empty input may come with a null pointer, which memcpy must not get even for zero bytes.
	if (size) {
		memcpy(bytes.ptrw(), data, size);
	}
	FileAccessMemory::register_file("/project.binary", bytes);
	FileAccessMemory::register_file("/project.zunar", bytes);
	// The result is ignored, so the text reader runs even when this one refuses the bytes.
	settings->_load_settings_binary("/project.binary");
	settings->_load_settings_text("/project.zunar");
	FileAccessMemory::clear_registered_files();
	return 0;
}
