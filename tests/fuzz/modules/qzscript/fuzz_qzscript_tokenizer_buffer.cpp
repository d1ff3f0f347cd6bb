// Fuzzes the QZScript binary token stream reader. A stream is either refused or read to
// "End of file" within a number of tokens bounded by its size, with the first byte after the
// header's magic also driving multiline mode and expression indented blocks while scanning.
// Constants are read by a small stand-in value codec (objects refused); compressed streams go
// through every header check and are then refused, as no decompressor is registered here.
#include "modules/qzscript/qzscript_tokenizer_buffer.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

namespace {

uint32_t read_le32(const uint8_t *p_data) {
	return uint32_t(p_data[0]) | (uint32_t(p_data[1]) << 8) | (uint32_t(p_data[2]) << 16) | (uint32_t(p_data[3]) << 24);
}

// A 4-byte type word: 0 nil, 2 int (8 bytes), 4 string (4-byte length and UTF-8); 7 stands for
// an object, which a stream may not hold.
Error decode_fuzz_constant(Variant &r_value, const uint8_t *p_buffer, int p_len, int *r_len) {
	if (p_len < 4) {
		return ERR_INVALID_DATA;
	}
	switch (read_le32(p_buffer)) {
		case 0:
			r_value = Variant();
			*r_len = 4;
			return OK;
		case 2: {
			if (p_len < 12) {
				return ERR_INVALID_DATA;
			}
			r_value = int64_t(uint64_t(read_le32(p_buffer + 4)) | (uint64_t(read_le32(p_buffer + 8)) << 32));
			*r_len = 12;
			return OK;
		}
		case 4: {
			if (p_len < 8) {
				return ERR_INVALID_DATA;
			}
			const uint32_t length = read_le32(p_buffer + 4);
			if (length > uint32_t(p_len - 8)) {
				return ERR_INVALID_DATA;
			}
			r_value = String::parse_utf8(reinterpret_cast<const char *>(p_buffer + 8), int(length));
			*r_len = int(8 + length);
			return OK;
		}
		case 7:
			return ERR_UNAUTHORIZED;
		default:
			return ERR_INVALID_DATA;
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	QZScriptStreamServices services;
	services.decode_value = decode_fuzz_constant;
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
