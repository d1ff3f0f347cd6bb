// Fuzzes whole-script parsing. The first byte chooses the entry: source text as it stands,
// source text with a completion marker (U+FFFF) put at a place the byte picks, the token stream
// the test writer makes of the text, or the remaining bytes taken as a raw token stream. Every
// parse must end, leave the parser's stacks balanced, record its errors at lines and columns of
// at least 1, and give a reusable parser; the node chain is freed with the parser (the leak
// checker sees any node left behind).
#include "modules/qzscript/qzscript_parser.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/modules/qzscript/qzscript_parser_access.h"
#include "tests/modules/qzscript/qzscript_stream_writer.h"

namespace {

void check_parse(QZScriptParser &p_parser, Error p_err, bool p_stream) {
	QZScriptParserTestAccess access(p_parser);
	FUZZ_ASSERT(access.multiline_depth() == 0);
	FUZZ_ASSERT(access.completion_calls() == 0);
	if (p_err == OK || p_err == ERR_PARSE_ERROR) {
		FUZZ_ASSERT(p_parser.get_tree() != nullptr);
		FUZZ_ASSERT((p_err == OK) == p_parser.get_errors().is_empty());
	} else {
		// Only a refused stream returns another error, and it records nothing.
		FUZZ_ASSERT(p_stream);
		FUZZ_ASSERT(p_parser.get_errors().is_empty());
	}
	for (const QZScriptParser::ParserError &error : p_parser.get_errors()) {
		FUZZ_ASSERT(error.start_line >= 1 && error.start_column >= 1);
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	QZScriptStreamServices services;
	services.decode_value = qzscript_test::decode_test_constant;
	QZScriptTokenizerBuffer::set_stream_services(services);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (QZScriptTokenizerBuffer::get_stream_services().decode_value == nullptr) {
		LLVMFuzzerInitialize(nullptr, nullptr);
	}
	const uint8_t control = size > 0 ? data[0] : 0;
	const uint8_t *body = size > 0 ? data + 1 : data;
	const size_t body_size = size > 0 ? size - 1 : 0;

	QZScriptParser parser;
	switch (control & 0x03) {
		case 0: {
			const String source = fuzz_text(body, body_size);
			check_parse(parser, parser.parse(source, "res://fuzz.qz", false, (control & 0x04) == 0), false);
		} break;
		case 1: {
			String source = fuzz_text(body, body_size);
			const int at = source.is_empty() ? 0 : int(control >> 2) % (source.length() + 1);
			source = source.substr(0, at) + String::parse_utf8("\xEF\xBF\xBF") + source.substr(at);
			check_parse(parser, parser.parse(source, "res://fuzz.qz", true), false);
		} break;
		case 2: {
			const String source = fuzz_text(body, body_size);
			const Error err = parser.parse_binary(qzscript_test::to_vector(qzscript_test::write_stream(source)), "res://fuzz.qzc");
			check_parse(parser, err, true);
		} break;
		case 3: {
			Vector<uint8_t> bytes;
			bytes.resize(int64_t(body_size));
			if (body_size > 0) {
				memcpy(bytes.ptrw(), body, body_size);
			}
			check_parse(parser, parser.parse_binary(bytes, "res://fuzz.qzc"), true);
		} break;
	}
	// The parser is reusable: a second parse starts from nothing.
	FUZZ_ASSERT(parser.parse("var a\n", "res://again.qz", false) == OK);
	FUZZ_ASSERT(parser.get_tree()->members.size() == 1);
	return 0;
}
