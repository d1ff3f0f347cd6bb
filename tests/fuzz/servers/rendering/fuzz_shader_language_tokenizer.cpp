// Fuzzes the shading-language tokenizer over arbitrary text (include markers, the cursor
// character, numbers, strings, comments): every scan ends, each token but the last consumes text,
// a peek gives the token the following scan gives, and the file-position stack is never empty.
#include "servers/rendering/shader_language.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String text = fuzz_text(data, size);
	ShaderLanguage parser;
	parser.clear();
	parser.set_source_text(text);
	// Every token but the end and an error consumes at least one character.
	for (int64_t i = 0; i <= int64_t(text.length()) + 1; i++) {
		const ShaderLanguage::ShaderToken peeked = parser._peek_token();
		const ShaderLanguage::ScanPosition before = parser._save_scan_position();
		const ShaderLanguage::ShaderToken token = parser._scan_token();
		// Lines may differ: a peek that crossed an include marker has acted on it, the scan does not.
		// A marker error met by the peek is recorded then, and the scan passes the marker.
		FUZZ_ASSERT(peeked.kind != ShaderLanguage::TK_ERROR || parser.has_error());
		FUZZ_ASSERT(peeked.kind == ShaderLanguage::TK_ERROR || (token.kind == peeked.kind && token.text == peeked.text && (token.value == peeked.value || token.value != token.value)));
		FUZZ_ASSERT(!parser.get_include_positions().is_empty());
		FUZZ_ASSERT(!ShaderLanguage::get_token_text(token).is_empty());
		if (token.kind == ShaderLanguage::TK_EOF || token.kind == ShaderLanguage::TK_ERROR) {
			FUZZ_ASSERT(token.kind != ShaderLanguage::TK_ERROR || parser.has_error());
			break;
		}
		FUZZ_ASSERT(parser._save_scan_position().char_index > before.char_index);
		FUZZ_ASSERT(i <= int64_t(text.length()));
	}
	const String type = ShaderLanguage::get_shader_type(text);
	FUZZ_ASSERT(type.is_empty() || text.contains(type));
	return 0;
}
