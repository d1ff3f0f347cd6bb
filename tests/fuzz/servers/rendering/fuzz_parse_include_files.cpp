// Fuzzes the expansion of built-in shader includes: the input is split at NUL bytes into
// include files named "0", "1", ... and the code to expand (what follows the last NUL). Files that include
// each other, themselves or many others must end in bounded time and size.
#include "servers/rendering/storage/shader_include_db.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	ShaderIncludeDB::clear_built_in_include_files();
	size_t start = 0;
	int file = 0;
	for (size_t i = 0; i <= size; i++) {
		if (i == size || data[i] == 0) {
			const String text = fuzz_text(data + start, i - start);
			if (i == size) {
				const String expanded = ShaderIncludeDB::parse_include_files(text);
				if (!text.contains("#include ")) {
					FUZZ_ASSERT(expanded == text);
				} else {
					FUZZ_ASSERT(expanded.ends_with("\n"));
				}
			} else if (file < 8) {
				ShaderIncludeDB::register_built_in_include_file(itos(file++), text);
			}
			start = i + 1;
		}
	}
	ShaderIncludeDB::clear_built_in_include_files();
	return 0;
}
