// Fuzzes the QZScript source text tokenizer. The first byte drives the calls a parser makes
// between tokens (multiline mode on and off, expression indented blocks pushed and popped); the
// rest is the script as UTF-8. Scanning must end with "End of file" within a number of tokens
// bounded by the input size, and every token must sit at a line and column of at least 1.
#include "modules/qzscript/qzscript_tokenizer.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const uint8_t control = size > 0 ? data[0] : 0;
	const String source = size > 0 ? fuzz_text(data + 1, size - 1) : String();

	QZScriptTokenizerText tokenizer;
	tokenizer.set_source_code(source);
	if (control & 0x80) {
		tokenizer.set_cursor_position(1 + (control & 0x07), 1 + ((control >> 3) & 0x07));
	}

	// Each character yields a bounded number of tokens (itself, queued errors, a line's newline
	// and indentation changes), plus the closing dedents and "End of file"; each of the at most
	// 16 restorations of a saved indentation stack may owe its levels' dedents once more.
	const size_t limit = 24 * (size_t(source.length()) + 4);
	int block_calls = 0;
	const int period = 1 + (control & 0x0F);
	int pushed = 0;
	bool multiline = false;
	size_t count = 0;
	while (true) {
		const QZScriptTokenizer::Token token = tokenizer.scan();
		count++;
		FUZZ_ASSERT(count <= limit);
		FUZZ_ASSERT(token.type >= 0 && token.type < QZScriptTokenizer::Token::TK_MAX);
		FUZZ_ASSERT(token.start_line >= 1 && token.end_line >= token.start_line);
		FUZZ_ASSERT(token.start_column >= 1 && token.end_column >= 1);
		if (token.type == QZScriptTokenizer::Token::TK_EOF) {
			break;
		}
		if (count % period == 0) {
			if (control & 0x10) {
				multiline = !multiline;
				tokenizer.set_multiline_mode(multiline);
			}
			if ((control & 0x20) && block_calls < 16) {
				block_calls++;
				if (pushed > 0 && (count / period) % 2 == 0) {
					tokenizer.pop_expression_indented_block();
					pushed--;
				} else if (pushed < 64) {
					tokenizer.push_expression_indented_block();
					pushed++;
				}
			}
		}
	}
	// After the end, the tokenizer keeps answering "End of file".
	FUZZ_ASSERT(tokenizer.scan().type == QZScriptTokenizer::Token::TK_EOF);
	return 0;
}
