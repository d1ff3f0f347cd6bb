// A writer of QZScript binary token streams fed by the source text tokenizer, with its constants
// in the engine's binary value encoding (the tests and benchmarks register the matching decoder
// with the stream reader). Nothing in the engine writes streams; the reader needs a writer to be
// tested and measured. Free of test-framework includes, so benchmarks can use it too.
#pragma once

#include "core/io/marshalls.h"
#include "core/string/node_path.h"
#include "core/string/string_name.h"
#include "modules/qzscript/qzscript_tokenizer.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qzscript_test {

using Token = QZScriptTokenizer::Token;

inline std::string utf8(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

// ---- Writing streams

inline void put_u32(std::vector<uint8_t> &r_out, uint32_t p_value) {
	for (int i = 0; i < 4; i++) {
		r_out.push_back(uint8_t(p_value >> (8 * i)));
	}
}

// A constant in the engine's binary value encoding, as the stream's constant table holds it.
inline void put_constant(std::vector<uint8_t> &r_out, const Variant &p_value) {
	Vector<uint8_t> bytes;
	if (encode_variant_to_bytes(p_value, bytes) != OK) {
		return;
	}
	r_out.insert(r_out.end(), bytes.ptr(), bytes.ptr() + bytes.size());
}

// The value decoder the module registers with the stream reader: the binary value decoder with
// objects refused. Tests and benchmarks register it themselves, as they do not start the module.
inline Error decode_test_constant(Variant &r_value, const uint8_t *p_buffer, int p_len, int *r_len) {
	return decode_variant(r_value, p_buffer, p_len, r_len, false);
}

// Writes the stream of a script from the text tokenizer's tokens: identifiers and annotation
// names in one table, literal values and error messages in another, a line and a column entry
// for the first token of each line, and every token except the ones the reader makes itself.
inline std::vector<uint8_t> write_stream_content(const String &p_source) {
	QZScriptTokenizerText tokenizer;
	tokenizer.set_source_code(p_source);

	std::vector<String> identifiers;
	std::vector<Variant> constants;
	std::vector<std::pair<uint32_t, uint32_t>> lines;
	std::vector<std::pair<uint32_t, uint32_t>> columns;
	std::vector<uint8_t> records;
	uint32_t token_count = 0;
	bool line_start = true;
	while (true) {
		const Token token = tokenizer.scan();
		if (token.type == Token::TK_EOF) {
			break;
		}
		if (token.type == Token::TK_NEWLINE) {
			line_start = true;
			continue;
		}
		if (token.type == Token::TK_INDENT || token.type == Token::TK_DEDENT) {
			// The reader derives these from the column entries.
			continue;
		}
		uint32_t index = 0;
		if (token.type == Token::TK_IDENTIFIER || token.type == Token::TK_ANNOTATION) {
			const String name = String(StringName(token.literal));
			size_t i = 0;
			while (i < identifiers.size() && identifiers[i] != name) {
				i++;
			}
			if (i == identifiers.size()) {
				identifiers.push_back(name);
			}
			index = uint32_t(i);
		} else if (token.type == Token::TK_LITERAL || token.type == Token::TK_ERROR) {
			index = uint32_t(constants.size());
			constants.push_back(token.literal);
		}
		if (line_start) {
			// The column of a line's first token is its indentation plus 1 (a tab counts one
			// character here, which keeps the levels of files indented with one character).
			lines.push_back({ token_count, uint32_t(token.start_line) });
			columns.push_back({ token_count, uint32_t(token.start_column) });
			line_start = false;
		}
		const bool long_form = token.type == Token::TK_IDENTIFIER || token.type == Token::TK_ANNOTATION || token.type == Token::TK_LITERAL || token.type == Token::TK_ERROR;
		if (long_form) {
			put_u32(records, uint32_t(token.type) | 0x80u | (index << 8));
		} else {
			records.push_back(uint8_t(token.type));
		}
		put_u32(records, uint32_t(token.start_line));
		token_count++;
	}

	std::vector<uint8_t> content;
	put_u32(content, uint32_t(identifiers.size()));
	put_u32(content, uint32_t(constants.size()));
	put_u32(content, uint32_t(lines.size()));
	put_u32(content, token_count);
	for (const String &name : identifiers) {
		put_u32(content, uint32_t(name.length()));
		for (int i = 0; i < name.length(); i++) {
			const uint32_t c = uint32_t(name[i]);
			for (int k = 0; k < 4; k++) {
				content.push_back(uint8_t(c >> (8 * k)) ^ QZScriptTokenizerBuffer::IDENTIFIER_MASK);
			}
		}
	}
	for (const Variant &value : constants) {
		put_constant(content, value);
	}
	for (const auto &entry : lines) {
		put_u32(content, entry.first);
		put_u32(content, entry.second);
	}
	for (const auto &entry : columns) {
		put_u32(content, entry.first);
		put_u32(content, entry.second);
	}
	content.insert(content.end(), records.begin(), records.end());
	return content;
}

inline std::vector<uint8_t> stream_header(uint32_t p_decompressed_size, uint32_t p_version = 101) {
	std::vector<uint8_t> out = { 'Q', 'Z', 'S', 'C' };
	put_u32(out, p_version);
	put_u32(out, p_decompressed_size);
	return out;
}

inline std::vector<uint8_t> write_stream(const String &p_source) {
	std::vector<uint8_t> out = stream_header(0);
	const std::vector<uint8_t> content = write_stream_content(p_source);
	out.insert(out.end(), content.begin(), content.end());
	return out;
}

inline Vector<uint8_t> to_vector(const std::vector<uint8_t> &p_bytes) {
	Vector<uint8_t> out;
	out.resize(int64_t(p_bytes.size()));
	if (!p_bytes.empty()) {
		memcpy(out.ptrw(), p_bytes.data(), p_bytes.size());
	}
	return out;
}

} // namespace qzscript_test
