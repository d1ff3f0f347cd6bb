// Fuzzes the readers of the OS layer's system text files (/proc/meminfo, /proc/cpuinfo,
// /etc/os-release, the user-dirs file): any text as the file's contents. Memory figures are never
// negative and are whole kibibytes, and a found value has no surrounding white space.
#include "drivers/unix/system_text_files.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String text = fuzz_text(data, size);
	for (const char *key : { "MemTotal", "MemAvailable", "CommitLimit" }) {
		const int64_t bytes = system_text_files::meminfo_bytes(text, key);
		FUZZ_ASSERT(bytes >= 0 && bytes % 1024 == 0);
	}
	const String model = system_text_files::find_keyed_line(text, "model name", ":");
	FUZZ_ASSERT(model == model.strip_edges());
	const String name = system_text_files::unquote(system_text_files::find_keyed_line(text, "NAME", "="));
	FUZZ_ASSERT(name.length() <= text.length());
	const String music = system_text_files::unquote(system_text_files::find_keyed_line(text, "XDG_MUSIC_DIR", "="));
	FUZZ_ASSERT(music.length() <= text.length());
	return 0;
}
