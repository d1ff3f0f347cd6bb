// Decoding of QZScript binary token streams and the hand-out of their tokens. The reader trusts
// nothing in the stream: counts are checked against the content before any table is sized, a
// compressed stream must announce a bounded size that its Zstandard frame confirms, and every
// token that starts a line must carry both its line and its indentation column.
#include "modules/qzscript/qzscript_tokenizer_buffer.h"

#include "core/errors/error_macros.h"

#include <algorithm>
#include <cstring>

namespace {

QZScriptStreamServices stream_services;

// The display names as Strings, built once: every stored keyword or operator token shares one.
struct TokenNameStrings {
	String names[QZScriptTokenizer::Token::TK_MAX];
	String nan_name = "NAN";
	TokenNameStrings() {
		for (int i = 0; i < QZScriptTokenizer::Token::TK_MAX; i++) {
			names[i] = QZScriptTokenizer::Token::get_name_of(QZScriptTokenizer::Token::Type(i));
		}
	}
};

const TokenNameStrings &token_name_strings() {
	static const TokenNameStrings strings;
	return strings;
}

uint32_t read_u32(const uint8_t *p_data) {
	return uint32_t(p_data[0]) | (uint32_t(p_data[1]) << 8) | (uint32_t(p_data[2]) << 16) | (uint32_t(p_data[3]) << 24);
}

// One entry of the line or column table: the value that a token index maps to.
struct TokenIndexValue {
	uint32_t token = 0;
	uint32_t value = 0;
};

// Reads p_count (token index, value) pairs into r_table in token order, keeping only the last
// entry read for an index, as a later entry replaces an earlier one.
Error read_token_index_table(const uint8_t *&r_buffer, int64_t &r_remaining, uint32_t p_count, LocalVector<TokenIndexValue> &r_table) {
	struct Entry {
		TokenIndexValue pair;
		uint32_t order = 0;
	};
	// The count was checked against the content, so this reservation is bounded by it.
	LocalVector<Entry> entries;
	entries.reserve(p_count);
	for (uint32_t i = 0; i < p_count; i++) {
		CHECK_FAIL_V(r_remaining < 8, ERR_INVALID_DATA);
		entries.push_back({ { read_u32(r_buffer), read_u32(r_buffer + 4) }, i });
		r_buffer += 8;
		r_remaining -= 8;
	}
	std::sort(entries.ptr(), entries.ptr() + entries.size(), [](const Entry &a, const Entry &b) {
		return a.pair.token != b.pair.token ? a.pair.token < b.pair.token : a.order < b.order;
	});
	r_table.clear();
	r_table.reserve(entries.size());
	for (uint32_t i = 0; i < entries.size(); i++) {
		if (i + 1 < entries.size() && entries[i + 1].pair.token == entries[i].pair.token) {
			continue;
		}
		r_table.push_back(entries[i].pair);
	}
	return OK;
}

} // namespace

void QZScriptTokenizerBuffer::set_stream_services(const QZScriptStreamServices &p_services) {
	stream_services = p_services;
}

const QZScriptStreamServices &QZScriptTokenizerBuffer::get_stream_services() {
	return stream_services;
}

int64_t QZScriptTokenizerBuffer::get_zstd_frame_content_size(const uint8_t *p_data, int64_t p_size) {
	// Frame: magic number, frame header descriptor, [window descriptor], [dictionary id], [content size].
	if (p_size < 5 || read_u32(p_data) != 0xFD2FB528u) {
		return ZSTD_NOT_A_FRAME;
	}
	const uint8_t descriptor = p_data[4];
	if (descriptor & 0x08) {
		return ZSTD_NOT_A_FRAME; // Reserved bit.
	}
	const int size_flag = descriptor >> 6;
	const bool single_segment = (descriptor & 0x20) != 0;
	static const int dictionary_id_sizes[4] = { 0, 1, 2, 4 };
	const int64_t offset = 5 + (single_segment ? 0 : 1) + dictionary_id_sizes[descriptor & 0x03];
	const int field_size = size_flag == 0 ? (single_segment ? 1 : 0) : (1 << size_flag);
	if (offset + field_size > p_size) {
		return ZSTD_NOT_A_FRAME;
	}
	if (field_size == 0) {
		return ZSTD_SIZE_UNKNOWN;
	}
	uint64_t content_size = 0;
	for (int i = field_size - 1; i >= 0; i--) {
		content_size = (content_size << 8) | p_data[offset + i];
	}
	if (field_size == 2) {
		content_size += 256;
	}
	if (content_size > uint64_t(INT64_MAX)) {
		return ZSTD_NOT_A_FRAME;
	}
	return int64_t(content_size);
}

QZScriptTokenizer::Token QZScriptTokenizerBuffer::make_token(Token::Type p_type) const {
	Token token(p_type);
	token.start_line = int(current_line);
	token.end_line = int(current_line);
	return token;
}

QZScriptTokenizerBuffer::StoredToken QZScriptTokenizerBuffer::_binary_to_token(const uint8_t *p_buffer) {
	const uint32_t word = read_u32(p_buffer);
	const bool long_form = (word & TOKEN_BYTE_MASK) != 0;
	StoredToken stored;
	stored.type = Token::Type(word & 0x7F);
	stored.index = word >> TOKEN_BITS;
	stored.line = int(read_u32(p_buffer + (long_form ? 4 : 1)));
	return stored;
}

QZScriptTokenizer::Token QZScriptTokenizerBuffer::_make_stored_token(const StoredToken &p_stored) const {
	Token token(p_stored.type);
	token.start_line = p_stored.line;
	token.end_line = p_stored.line;
	switch (p_stored.type) {
		case Token::TK_ANNOTATION:
		case Token::TK_IDENTIFIER:
			if (p_stored.index >= uint32_t(identifiers.size())) {
				Token error(Token::TK_ERROR);
				error.literal = String("Identifier index out of bounds.");
				return error;
			}
			token.literal = identifiers[p_stored.index];
			break;
		case Token::TK_ERROR:
		case Token::TK_LITERAL:
			if (p_stored.index >= uint32_t(constants.size())) {
				Token error(Token::TK_ERROR);
				error.literal = String("Constant index out of bounds.");
				return error;
			}
			token.literal = constants[p_stored.index];
			break;
		case Token::TK_CONST_NAN:
			token.literal = token_name_strings().nan_name;
			break;
		default:
			// Kinds are checked against the table when the stream is read.
			token.literal = token_name_strings().names[p_stored.type];
			break;
	}
	return token;
}

Error QZScriptTokenizerBuffer::set_code_buffer(const Vector<uint8_t> &p_buffer) {
	const uint8_t *buf = p_buffer.ptr();
	CHECK_FAIL_V(p_buffer.size() < 12 || buf[0] != 'Q' || buf[1] != 'Z' || buf[2] != 'S' || buf[3] != 'C', ERR_INVALID_DATA);

	const uint32_t version = read_u32(buf + 4);
	CHECK_FAIL_V_MSG(version != TOKENIZER_VERSION, ERR_INVALID_DATA, "Binary QZScript is not compatible with this engine version.");

	const uint32_t decompressed_size = read_u32(buf + 8);
	Vector<uint8_t> contents;
	if (decompressed_size == 0) {
		contents = p_buffer.slice(12);
	} else {
		// Everything the header claims is checked before the content buffer is allocated.
		CHECK_FAIL_V_MSG(decompressed_size > MAX_DECOMPRESSED_SIZE, ERR_INVALID_DATA, "Compressed QZScript token stream announces more content than a script may hold.");
		// A frame that declares its content size must declare the announced one; a frame written
		// from a stream declares none, and the cap above bounds what it may produce.
		const int64_t frame_content_size = get_zstd_frame_content_size(buf + 12, p_buffer.size() - 12);
		CHECK_FAIL_V_MSG(frame_content_size == ZSTD_NOT_A_FRAME || (frame_content_size != ZSTD_SIZE_UNKNOWN && frame_content_size != int64_t(decompressed_size)), ERR_INVALID_DATA, "Error decompressing QZScript tokenizer buffer.");
		CHECK_NULL_V_MSG(stream_services.decompress_zstd, ERR_UNAVAILABLE, "Compressed QZScript token streams cannot be read: no Zstandard decompressor is registered.");
		CHECK_FAIL_V(contents.resize(decompressed_size) != OK, ERR_OUT_OF_MEMORY);
		const int64_t result = stream_services.decompress_zstd(contents.ptrw(), decompressed_size, buf + 12, p_buffer.size() - 12);
		CHECK_FAIL_V_MSG(result != decompressed_size, ERR_INVALID_DATA, "Error decompressing QZScript tokenizer buffer.");
	}

	const uint8_t *content = contents.ptr();
	CHECK_FAIL_V_MSG(contents.size() < 16, ERR_INVALID_DATA, "QZScript token stream is too short to hold its counts.");

	const uint32_t identifier_count = read_u32(content);
	const uint32_t constant_count = read_u32(content + 4);
	const uint32_t token_line_count = read_u32(content + 8);
	const uint32_t token_count = read_u32(content + 12);
	int64_t total_len = contents.size() - 16;
	const uint8_t *b = content + 16;

	// The smallest size each announced entry takes: tables are sized from the counts only when
	// the content can hold them.
	const uint64_t minimum_size = uint64_t(identifier_count) * 4 + uint64_t(constant_count) * 4 + uint64_t(token_line_count) * 16 + uint64_t(token_count) * 5;
	CHECK_FAIL_V_MSG(minimum_size > uint64_t(total_len), ERR_INVALID_DATA, "QZScript token stream counts announce more entries than its content holds.");

	identifiers.resize(identifier_count);
	LocalVector<char32_t> characters;
	for (uint32_t i = 0; i < identifier_count; i++) {
		uint64_t len = 0;
		if (total_len >= 4) {
			len = read_u32(b);
			b += 4;
			total_len -= 4;
		} else {
			len = UINT32_MAX;
		}
		CHECK_FAIL_V((len * 4u) > (uint32_t)total_len, ERR_INVALID_DATA);
		characters.resize(uint32_t(len));
		for (uint64_t j = 0; j < len; j++) {
			uint8_t bytes[4];
			for (int k = 0; k < 4; k++) {
				bytes[k] = b[j * 4 + k] ^ IDENTIFIER_MASK;
			}
			characters[uint32_t(j)] = char32_t(read_u32(bytes));
		}
		String text;
		text.append_utf32(characters.ptr(), int64_t(len));
		identifiers.write[i] = StringName(text);
		b += len * 4;
		total_len -= int64_t(len * 4);
	}

	if (constant_count > 0) {
		CHECK_NULL_V_MSG(stream_services.decode_value, ERR_UNAVAILABLE, "QZScript token stream constants cannot be read: no value decoder is registered.");
	}
	constants.resize(constant_count);
	for (uint32_t i = 0; i < constant_count; i++) {
		Variant value;
		int value_len = 0;
		const Error error = stream_services.decode_value(value, b, int(total_len), &value_len);
		if (error != OK) {
			return error;
		}
		CHECK_FAIL_V_MSG(value_len <= 0 || value_len > total_len, ERR_INVALID_DATA, "QZScript token stream constant has an impossible length.");
		b += value_len;
		total_len -= value_len;
		constants.write[i] = value;
	}

	// The line and column tables map a token index to a value; a later entry for the same index
	// replaces an earlier one. Both are brought into token order, keeping the last entry of each
	// index, and joined: every line start needs its indentation column.
	LocalVector<TokenIndexValue> lines;
	LocalVector<TokenIndexValue> columns;
	Error table_error = read_token_index_table(b, total_len, token_line_count, lines);
	if (table_error == OK) {
		table_error = read_token_index_table(b, total_len, token_line_count, columns);
	}
	if (table_error != OK) {
		return table_error;
	}
	line_starts.clear();
	line_starts.reserve(lines.size());
	uint32_t column_at = 0;
	for (const TokenIndexValue &entry : lines) {
		while (column_at < columns.size() && columns[column_at].token < entry.token) {
			column_at++;
		}
		CHECK_FAIL_V_MSG(column_at >= columns.size() || columns[column_at].token != entry.token, ERR_INVALID_DATA, "QZScript token stream has a line entry without a column entry.");
		line_starts.push_back({ entry.token, entry.value, columns[column_at].value });
	}
	next_line_start = 0;

	tokens.resize(token_count);
	StoredToken *stored = tokens.ptr();
	for (uint32_t i = 0; i < token_count; i++) {
		// The form byte is read only when there is one to read.
		const int64_t token_len = (total_len > 0 && (b[0] & TOKEN_BYTE_MASK)) ? 8 : 5;
		CHECK_FAIL_V(total_len < token_len, ERR_INVALID_DATA);
		const StoredToken token = _binary_to_token(b);
		if (token.type >= Token::TK_MAX) {
			(void)Token::get_name_of(token.type); // Reports the kind out of range.
		}
		CHECK_INDEX_V(token.type, Token::TK_MAX, ERR_INVALID_DATA);
		stored[i] = token;
		b += token_len;
		total_len -= token_len;
	}
	current = 0;

	CHECK_FAIL_V(total_len > 0, ERR_INVALID_DATA);
	return OK;
}

QZScriptTokenizer::Token QZScriptTokenizerBuffer::scan() {
	while (true) {
		if (current >= tokens.size() && !last_token_was_newline) {
			last_token_was_newline = true;
			return make_token(Token::TK_NEWLINE);
		}
		if (pending_indents > 0) {
			pending_indents--;
			return make_token(Token::TK_INDENT);
		}
		if (pending_indents < 0) {
			pending_indents++;
			return make_token(Token::TK_DEDENT);
		}
		if (current >= tokens.size()) {
			if (!indent_stack.is_empty()) {
				pending_indents = -int(indent_stack.size());
				indent_stack.clear();
				continue;
			}
			return make_token(Token::TK_EOF);
		}
		break;
	}

	if (!last_token_was_newline) {
		while (next_line_start < line_starts.size() && line_starts[next_line_start].token < current) {
			next_line_start++;
		}
		if (next_line_start < line_starts.size() && line_starts[next_line_start].token == current) {
			const LineStart &start = line_starts[next_line_start];
			current_line = start.line;
			if (!multiline_mode) {
				const uint32_t width = start.column - 1;
				const uint32_t top = indent_stack.is_empty() ? 0 : indent_stack[indent_stack.size() - 1];
				if (width > top) {
					pending_indents++;
					indent_stack.push_back(width);
				} else if (width < top) {
					do {
						pending_indents--;
						indent_stack.resize(indent_stack.size() - 1);
					} while (!indent_stack.is_empty() && width < indent_stack[indent_stack.size() - 1]);
				}
				last_token_was_newline = true;
				return make_token(Token::TK_NEWLINE);
			}
		}
	}

	last_token_was_newline = false;
	return _make_stored_token(tokens[current++]);
}

void QZScriptTokenizerBuffer::push_expression_indented_block() {
	indent_stack_stack.push_back(indent_stack);
}

void QZScriptTokenizerBuffer::pop_expression_indented_block() {
	CHECK_FAIL(indent_stack_stack.is_empty());
	indent_stack = indent_stack_stack[indent_stack_stack.size() - 1];
	indent_stack_stack.resize(indent_stack_stack.size() - 1);
}
