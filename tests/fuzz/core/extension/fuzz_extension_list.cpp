// The project's extension list over the input. Every line names a configuration file; none exists
// except the one valid fixture written beside the list, so no library may be opened except for
// lines naming that fixture, and every other non-empty line is reported and skipped.
#include "tests/fuzz/core/extension/extension_fuzz_support.h"

#include "core/extension/qzextension.h"
#include "core/extension/qzextension_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	CountingOS *os = extension_fuzz_os();
	static const char fixture[] = "[configuration]\nentry_symbol = \"entry\"\ncompatibility_minimum = \"4.1\"\n[libraries]\nlinux.x86_64 = \"missing.so\"\n";
	extension_fuzz_write(extension_fuzz_root() + "/valid.qzextension", reinterpret_cast<const uint8_t *>(fixture), sizeof(fixture) - 1);
	extension_fuzz_write(extension_fuzz_root() + "/.zunar/extension_list.cfg", data, size);

	// The lines that name the fixture, as the manager reads them.
	int expected = 0;
	{
		Ref<FileAccess> f = FileAccess::open(QZExtension::get_extension_list_config_file(), FileAccess::READ);
		FUZZ_ASSERT(f.is_valid());
		while (!f->eof_reached()) {
			const String line = f->get_line().strip_edges();
			if (line.is_empty()) {
				continue;
			}
			Ref<QZExtensionLibraryLoader> reader;
			reader.instantiate();
			if (reader->parse_qzextension_file_with(line, &extension_fuzz_has_feature) == OK) {
				expected++;
			}
		}
	}

	QZExtensionManager *manager = memnew(QZExtensionManager);
	const int before = os->opens;
	manager->load_extensions();
	FUZZ_ASSERT(os->opens - before == expected);
	FUZZ_ASSERT(manager->get_loaded_extensions().is_empty());
	memdelete(manager);
	return 0;
}
