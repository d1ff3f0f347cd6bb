// Fuzzes the shading-language parsers and checks over arbitrary text: declarations, expressions,
// statements, calls, include markers, the cursor character and deep nesting. A compile either
// succeeds or fails with a message; the first byte picks a shader or an include text, and the
// parser is reused for a second compile, as a shader compiler reuses it.
#include "servers/rendering/shader_language.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/servers/rendering/shader_language_test_stages.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size == 0) {
		return 0;
	}
	const bool as_include = data[0] & 1;
	const String text = fuzz_text(data + 1, size - 1);
	ShaderLanguage::ShaderCompileInfo info = shader_language_test_stages::stage_info();
	info.is_include = as_include;
	ShaderLanguage parser;
	for (int round = 0; round < 2; round++) {
		const Error result = parser.compile(text, info);
		FUZZ_ASSERT(result == OK || result == ERR_PARSE_ERROR || result == ERR_BUG);
		FUZZ_ASSERT(!parser.get_include_positions().is_empty());
		if (result == OK) {
			FUZZ_ASSERT(!parser.has_error());
			FUZZ_ASSERT(parser.get_shader() != nullptr);
		} else {
			// Every refusal says why.
			FUZZ_ASSERT(parser.has_error());
			FUZZ_ASSERT(!parser.get_error_text().is_empty());
		}
	}
	parser.clear();
	FUZZ_ASSERT(parser.get_shader() == nullptr);
	return 0;
}
