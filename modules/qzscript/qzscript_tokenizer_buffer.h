// The reader of QZScript binary token streams ("QZSC", version 101): a whole stream is decoded
// at once into identifier, constant, line and column tables and a list of tokens; `scan` then
// hands the tokens out and makes the "Newline", "Indent", "Dedent" and "End of file" tokens that
// the stream does not store, so the parser sees what the source text tokenizer would give it.
#pragma once

#include "core/string/string_name.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "modules/qzscript/qzscript_tokenizer.h"

#include <cstdint>

// What the reader needs from the value serializer and the compressor. Both are filled in by the
// code that owns them once it is registered; a stream that needs a missing one is refused with
// ERR_UNAVAILABLE instead of being misread.
struct QZScriptStreamServices {
	// Decodes one serialized value from at most p_len bytes with objects refused, and sets r_len
	// to the bytes it used. Its error is returned by the reader unchanged.
	Error (*decode_value)(Variant &r_value, const uint8_t *p_buffer, int p_len, int *r_len) = nullptr;
	// Zstandard: decompresses all of p_src into p_dst (p_dst_max bytes), returning the number of
	// bytes written or a negative number on failure.
	int64_t (*decompress_zstd)(uint8_t *p_dst, int64_t p_dst_max, const uint8_t *p_src, int64_t p_src_size) = nullptr;
};

class QZScriptTokenizerBuffer : public QZScriptTokenizer {
public:
	static constexpr uint32_t TOKENIZER_VERSION = 101;
	// Every byte of every identifier character is XOR-ed with this value in the stream.
	static constexpr uint8_t IDENTIFIER_MASK = 0xB6;
	// The largest content a compressed stream may announce; a script's token stream is far
	// smaller, and a bigger announcement is refused before anything is allocated.
	static constexpr uint32_t MAX_DECOMPRESSED_SIZE = 64 * 1024 * 1024;
	// Bit 7 of a record's first byte marks the 8-byte form that carries a table index.
	static constexpr uint8_t TOKEN_BYTE_MASK = 0x80;
	static constexpr int TOKEN_BITS = 8;

	static void set_stream_services(const QZScriptStreamServices &p_services);
	static const QZScriptStreamServices &get_stream_services();

	// The content size that a Zstandard frame header declares; ZSTD_SIZE_UNKNOWN for a frame that
	// does not declare it, ZSTD_NOT_A_FRAME when the data does not start with a frame header.
	static constexpr int64_t ZSTD_SIZE_UNKNOWN = -1;
	static constexpr int64_t ZSTD_NOT_A_FRAME = -2;
	static int64_t get_zstd_frame_content_size(const uint8_t *p_data, int64_t p_size);

private:
	// A token as the stream stores it; `scan` makes the full token from it once, when handing it out.
	struct StoredToken {
		Token::Type type = Token::TK_EMPTY;
		uint32_t index = 0; // Into the identifier or constant table, for the kinds that carry one.
		int line = 0;
	};
	// The first token of a source line: its line number and indentation column. Kept in token
	// order, so `scan`, which only moves forward, finds the next one with a cursor.
	struct LineStart {
		uint32_t token = 0;
		uint32_t line = 0;
		uint32_t column = 0;
	};

	Vector<StringName> identifiers;
	Vector<Variant> constants;
	LocalVector<LineStart> line_starts;
	uint32_t next_line_start = 0;
	LocalVector<StoredToken> tokens;
	uint32_t current = 0;
	uint32_t current_line = 1;
	bool multiline_mode = false;
	LocalVector<uint32_t> indent_stack;
	LocalVector<LocalVector<uint32_t>> indent_stack_stack;
	int pending_indents = 0;
	bool last_token_was_newline = false;

	// Decodes the record at p_buffer (at least 5 bytes, 8 when bit 7 of its first byte is set).
	static StoredToken _binary_to_token(const uint8_t *p_buffer);
	// The full token of a stored one; a table index out of range gives an error token.
	Token _make_stored_token(const StoredToken &p_stored) const;
	Token make_token(Token::Type p_type) const;

public:
	Error set_code_buffer(const Vector<uint8_t> &p_buffer);

	int get_cursor_line() const override { return 0; }
	int get_cursor_column() const override { return 0; }
	void set_cursor_position(int p_line, int p_column) override {
		(void)p_line;
		(void)p_column;
	}
	void set_multiline_mode(bool p_state) override { multiline_mode = p_state; }
	bool is_past_cursor() const override { return false; }
	void push_expression_indented_block() override;
	void pop_expression_indented_block() override;
	bool is_text() override { return false; }
	Token scan() override;
};
