// The extension configuration reader over the input as a ".qzextension" file. Bad files are refused
// with an error; the library loader asks the OS to open a library exactly when reading succeeded,
// and then with a library path.
#include "tests/fuzz/core/extension/extension_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	CountingOS *os = extension_fuzz_os();
	const std::string path = extension_fuzz_root() + "/input.qzextension";
	extension_fuzz_write(path, data, size);
	const String file = String::parse_utf8(path.c_str());

	Ref<QZExtensionLibraryLoader> reader;
	reader.instantiate();
	const Error parsed = reader->parse_qzextension_file_with(file, &extension_fuzz_has_feature);
	if (parsed == OK) {
		FUZZ_ASSERT(!reader->get_library_path().is_empty());
	}

	Ref<QZExtensionLibraryLoader> loader;
	loader.instantiate();
	const int before = os->opens;
	const Error opened = loader->open_library(file);
	FUZZ_ASSERT(os->opens - before == (parsed == OK ? 1 : 0));
	FUZZ_ASSERT(opened != OK);
	FUZZ_ASSERT(!loader->is_library_open());
	return 0;
}
