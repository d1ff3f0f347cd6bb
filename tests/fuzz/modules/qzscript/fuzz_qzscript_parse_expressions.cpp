// Fuzzes the QZScript expression parser: the input (after a first control byte) is read as
// source text and parsed expression after expression until its end, with assignment allowed or
// not and with completion on or off as the control byte says. Every parse must end, leave the
// parser's stacks balanced and record its errors at lines and columns of at least 1; the nesting
// limit keeps the recursion bounded whatever the input nests.
#include "modules/qzscript/qzscript_parser.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/modules/qzscript/qzscript_parser_access.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const uint8_t control = size > 0 ? data[0] : 0;
	const String source = size > 0 ? fuzz_text(data + 1, size - 1) : String();

	QZScriptParser parser;
	QZScriptParserTestAccess access(parser);
	QZScriptTokenizerText tokenizer;
	tokenizer.set_source_code(source);
	if (control & 0x01) {
		access.for_completion() = true;
		tokenizer.set_cursor_position(1 + ((control >> 4) & 0x03), 1 + ((control >> 6) & 0x03));
	}
	access.start(&tokenizer);
	access.push_multiline(false);

	// Every round consumes at least one token.
	const size_t limit = 64 * (size_t(source.length()) + 4);
	size_t rounds = 0;
	while (access.current().type != QZScriptTokenizer::Token::TK_EOF) {
		FUZZ_ASSERT(++rounds <= limit);
		const QZScriptTokenizer::Token before = access.current();
		const QZScriptParser::ExpressionNode *expression = access.parse_expression((control & 0x02) != 0);
		FUZZ_ASSERT(access.nodes_in_progress() == 0);
		FUZZ_ASSERT(access.multiline_depth() == 1);
		FUZZ_ASSERT(access.completion_calls() == 0);
		if (expression == nullptr && access.current().type != QZScriptTokenizer::Token::TK_EOF) {
			access.advance();
		}
		(void)before;
	}
	for (const QZScriptParser::ParserError &error : parser.get_errors()) {
		FUZZ_ASSERT(error.start_line >= 1 && error.start_column >= 1);
	}
	access.pop_multiline();
	access.stop();
	return 0;
}
