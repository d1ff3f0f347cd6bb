// Fuzzes the QZScript binary token stream reader. A stream is either refused or read to
// "End of file" within a number of tokens bounded by its size, with the first byte after the
// header's magic also driving multiline mode and expression indented blocks while scanning.
// Constants are read by the engine's value decoder with objects refused, as the module registers
// it; compressed streams go through every header check and are then refused, as no decompressor
// is registered here.
#include "core/io/marshalls.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

namespace {

void teardown_tables() {
	Variant::unregister_builtin_tables();
}

} // namespace

// The value tables back the typed containers a constant may hold.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	std::atexit(teardown_tables);
	QZScriptStreamServices services;
	services.decode_value = [](Variant &r_value, const uint8_t *p_buffer, int p_len, int *r_len) {
		return decode_variant(r_value, p_buffer, p_len, r_len, false);
	};
	QZScriptTokenizerBuffer::set_stream_services(services);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (QZScriptTokenizerBuffer::get_stream_services().decode_value == nullptr) {
		LLVMFuzzerInitialize(nullptr, nullptr);
	}
	Vector<uint8_t> bytes;
	bytes.resize(int64_t(size));
	if (size > 0) {
		memcpy(bytes.ptrw(), data, size);
	}

	QZScriptTokenizerBuffer reader;
	if (reader.set_code_buffer(bytes) != OK) {
		return 0;
	}

	// Stored tokens are at most size / 5; each line start adds a newline and at most one indent,
	// and the end adds a newline, the open levels' dedents and "End of file"; each of the at most
	// 16 restorations of a saved indentation stack may owe its levels' dedents once more.
	const size_t limit = 20 * size + 16;
	int block_calls = 0;
	const uint8_t control = size > 16 ? data[16] : 0;
	const int period = 1 + (control & 0x07);
	int pushed = 0;
	bool multiline = false;
	size_t count = 0;
	// A stream may store "End of file" records, which are handed out like any stored token; the
	// reader's own end is the one that repeats.
	bool previous_was_end = false;
	while (true) {
		const QZScriptTokenizer::Token token = reader.scan();
		count++;
		FUZZ_ASSERT(count <= limit);
		FUZZ_ASSERT(token.type >= 0 && token.type < QZScriptTokenizer::Token::TK_MAX);
		if (token.type == QZScriptTokenizer::Token::TK_EOF) {
			if (previous_was_end) {
				break;
			}
			previous_was_end = true;
			continue;
		}
		previous_was_end = false;
		if (count % period == 0) {
			if (control & 0x08) {
				multiline = !multiline;
				reader.set_multiline_mode(multiline);
			}
			if ((control & 0x10) && block_calls < 16) {
				block_calls++;
				if (pushed > 0 && (count / period) % 2 == 0) {
					reader.pop_expression_indented_block();
					pushed--;
				} else if (pushed < 64) {
					reader.push_expression_indented_block();
					pushed++;
				}
			}
		}
	}
	FUZZ_ASSERT(reader.scan().type == QZScriptTokenizer::Token::TK_EOF);
	return 0;
}
