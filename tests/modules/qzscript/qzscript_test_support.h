// Test helpers for the QZScript front end: reading every token of a tokenizer, describing tokens
// as short texts for table comparisons, and a writer of binary token streams fed by the text
// tokenizer (nothing in the engine writes streams; the reader needs a writer to be tested).
#pragma once

#include "core/string/node_path.h"
#include "core/string/string_name.h"
#include "modules/qzscript/qzscript_tokenizer.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"
#include "tests/object_test_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qzscript_test {

using Token = QZScriptTokenizer::Token;

inline std::string utf8(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

// "Kind" or "Kind(value)": identifiers and annotations by name, literals by type and value,
// errors by message.
inline std::string describe(const Token &p_token) {
	const std::string name = p_token.type >= 0 && p_token.type < Token::TK_MAX ? Token::get_name_of(p_token.type) : "?";
	switch (p_token.type) {
		case Token::TK_IDENTIFIER:
		case Token::TK_ANNOTATION:
		case Token::TK_ERROR:
			return name + "(" + utf8(String(p_token.literal)) + ")";
		case Token::TK_LITERAL: {
			const Variant &v = p_token.literal;
			switch (v.get_type()) {
				case Variant::NIL:
					return "Literal(null)";
				case Variant::BOOL:
					return std::string("Literal(") + (bool(v) ? "true" : "false") + ")";
				case Variant::INT:
					return "Literal(int " + std::to_string((long long)v) + ")";
				case Variant::FLOAT: {
					char text[64];
					snprintf(text, sizeof(text), "%.17g", double(v));
					return std::string("Literal(float ") + text + ")";
				}
				case Variant::STRING:
					return "Literal(string " + utf8(String(v)) + ")";
				case Variant::STRING_NAME:
					return "Literal(name " + utf8(String(StringName(v))) + ")";
				case Variant::NODE_PATH:
					return "Literal(path " + utf8(String(NodePath(v))) + ")";
				default:
					return "Literal(other)";
			}
		}
		default:
			return name;
	}
}

inline std::string join(const std::vector<std::string> &p_parts) {
	std::string text;
	for (size_t i = 0; i < p_parts.size(); i++) {
		if (i) {
			text += " ";
		}
		text += p_parts[i];
	}
	return text;
}

// Every token up to and including "End of file" (bounded, so a looping tokenizer fails the test).
inline std::vector<Token> scan_all(QZScriptTokenizer &p_tokenizer, size_t p_limit = 100000) {
	std::vector<Token> tokens;
	while (tokens.size() < p_limit) {
		tokens.push_back(p_tokenizer.scan());
		if (tokens.back().type == Token::TK_EOF) {
			break;
		}
	}
	return tokens;
}

inline std::vector<Token> scan_text(const String &p_source) {
	QZScriptTokenizerText tokenizer;
	tokenizer.set_source_code(p_source);
	return scan_all(tokenizer);
}

inline std::string describe_all(const std::vector<Token> &p_tokens) {
	std::vector<std::string> parts;
	for (const Token &token : p_tokens) {
		parts.push_back(describe(token));
	}
	return join(parts);
}

inline std::string describe_text(const String &p_source) {
	return describe_all(scan_text(p_source));
}

// ---- Writing streams

inline void put_u32(std::vector<uint8_t> &r_out, uint32_t p_value) {
	for (int i = 0; i < 4; i++) {
		r_out.push_back(uint8_t(p_value >> (8 * i)));
	}
}

// A constant in the form the test value codec reads: a 4-byte type word (0 nil, 1 bool, 2 int,
// 3 float, 4 string, 5 string name, 6 node path) and its payload. It stands in for the engine's
// value serializer, which the reader reaches through QZScriptStreamServices.
inline void put_constant(std::vector<uint8_t> &r_out, const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::NIL:
			put_u32(r_out, 0);
			break;
		case Variant::BOOL:
			put_u32(r_out, 1);
			put_u32(r_out, bool(p_value) ? 1 : 0);
			break;
		case Variant::INT: {
			put_u32(r_out, 2);
			const uint64_t bits = uint64_t((long long)p_value);
			put_u32(r_out, uint32_t(bits));
			put_u32(r_out, uint32_t(bits >> 32));
		} break;
		case Variant::FLOAT: {
			put_u32(r_out, 3);
			const double d = double(p_value);
			uint64_t bits;
			memcpy(&bits, &d, 8);
			put_u32(r_out, uint32_t(bits));
			put_u32(r_out, uint32_t(bits >> 32));
		} break;
		default: {
			const Variant::Type type = p_value.get_type();
			put_u32(r_out, type == Variant::STRING_NAME ? 5 : (type == Variant::NODE_PATH ? 6 : 4));
			const std::string text = utf8(type == Variant::NODE_PATH ? String(NodePath(p_value)) : String(p_value));
			put_u32(r_out, uint32_t(text.size()));
			r_out.insert(r_out.end(), text.begin(), text.end());
		} break;
	}
}

inline Error decode_test_constant(Variant &r_value, const uint8_t *p_buffer, int p_len, int *r_len) {
	auto u32 = [&](int p_at) {
		return uint32_t(p_buffer[p_at]) | (uint32_t(p_buffer[p_at + 1]) << 8) | (uint32_t(p_buffer[p_at + 2]) << 16) | (uint32_t(p_buffer[p_at + 3]) << 24);
	};
	if (p_len < 4) {
		return ERR_INVALID_DATA;
	}
	const uint32_t type = u32(0);
	switch (type) {
		case 0:
			r_value = Variant();
			*r_len = 4;
			return OK;
		case 1:
			if (p_len < 8) {
				return ERR_INVALID_DATA;
			}
			r_value = u32(4) != 0;
			*r_len = 8;
			return OK;
		case 2:
		case 3: {
			if (p_len < 12) {
				return ERR_INVALID_DATA;
			}
			const uint64_t bits = uint64_t(u32(4)) | (uint64_t(u32(8)) << 32);
			if (type == 2) {
				r_value = int64_t(bits);
			} else {
				double d;
				memcpy(&d, &bits, 8);
				r_value = d;
			}
			*r_len = 12;
			return OK;
		}
		case 4:
		case 5:
		case 6: {
			if (p_len < 8) {
				return ERR_INVALID_DATA;
			}
			const uint32_t size = u32(4);
			if (size > uint32_t(p_len - 8)) {
				return ERR_INVALID_DATA;
			}
			String text;
			text.append_utf8((const char *)p_buffer + 8, size);
			if (type == 4) {
				r_value = text;
			} else if (type == 5) {
				r_value = StringName(text);
			} else {
				r_value = NodePath(text);
			}
			*r_len = int(8 + size);
			return OK;
		}
		case 7:
			// Stands for an object value, which streams may never hold.
			return ERR_UNAUTHORIZED;
		default:
			return ERR_INVALID_DATA;
	}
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

// ---- The parser's core, reached from the tests

#include "modules/qzscript/qzscript_parser.h"

// A tokenizer that hands out a fixed list of tokens (then "End of file") and records the
// multiline modes it is given.
class QZScriptListTokenizer : public QZScriptTokenizer {
public:
	std::vector<Token> tokens;
	size_t next = 0;
	std::vector<bool> modes;
	bool multiline = false;

	int get_cursor_line() const override { return 7; }
	int get_cursor_column() const override { return 3; }
	void set_cursor_position(int, int) override {}
	void set_multiline_mode(bool p_state) override {
		multiline = p_state;
		modes.push_back(p_state);
	}
	bool is_past_cursor() const override { return false; }
	void push_expression_indented_block() override {}
	void pop_expression_indented_block() override {}
	bool is_text() override { return false; }
	Token scan() override {
		if (next < tokens.size()) {
			return tokens[next++];
		}
		return Token(Token::TK_EOF);
	}
};

// Opens the parser's private core to the tests: the cursor, the stacks, node allocation and the
// record's fields.
class QZScriptParserTestAccess {
public:
	QZScriptParser &parser;
	explicit QZScriptParserTestAccess(QZScriptParser &p_parser) :
			parser(p_parser) {}

	// Starts reading as a parse does: the first token becomes current; errors at the very start
	// are recorded and leading newlines skipped.
	void start(QZScriptTokenizer *p_tokenizer) {
		parser.tokenizer = p_tokenizer;
		parser.current = p_tokenizer->scan();
		while (parser.current.type == QZScriptTokenizer::Token::TK_ERROR || parser.current.type == QZScriptTokenizer::Token::TK_NEWLINE) {
			if (parser.current.type == QZScriptTokenizer::Token::TK_ERROR) {
				parser.push_error(String(parser.current.literal));
			}
			parser.current = p_tokenizer->scan();
		}
	}
	void stop() { parser.tokenizer = nullptr; }

	QZScriptTokenizer::Token advance() { return parser.advance(); }
	bool match(QZScriptTokenizer::Token::Type p_type) { return parser.match(p_type); }
	bool consume(QZScriptTokenizer::Token::Type p_type, const String &p_message) { return parser.consume(p_type, p_message); }
	void end_statement(const String &p_context) { parser.end_statement(p_context); }
	void synchronize() { parser.synchronize(); }
	void push_multiline(bool p_state) { parser.push_multiline(p_state); }
	void pop_multiline() { parser.pop_multiline(); }
	void push_completion_call(QZScriptParser::Node *p_call) { parser.push_completion_call(p_call); }
	void pop_completion_call() { parser.pop_completion_call(); }
	void set_last_completion_call_arg(int p_argument) { parser.set_last_completion_call_arg(p_argument); }
	void make_completion_context(int32_t p_kind, QZScriptParser::Node *p_node, int p_argument, bool p_force) { parser.make_completion_context(p_kind, p_node, p_argument, p_force); }
	void replace_completion_context(const QZScriptParser::Node *p_for, int32_t p_kind, QZScriptParser::Node *p_node, int p_argument) { parser.replace_completion_context(p_for, p_kind, p_node, p_argument); }
	void clear_unused_annotations() { parser.clear_unused_annotations(); }
	void complete_extents(QZScriptParser::Node *p_node) { parser.complete_extents(p_node); }
	template <typename T>
	T *alloc_node() { return parser.alloc_node<T>(); }
	template <typename T>
	T *alloc_bare_node() { return parser.alloc_bare_node<T>(); }

	bool &panic_mode() { return parser.panic_mode; }
	bool &for_completion() { return parser.for_completion; }
	bool &in_lambda() { return parser.in_lambda; }
	bool &lambda_ended() { return parser.lambda_ended; }
	bool parse_body() const { return parser.parse_body; }
	bool can_break() const { return parser.can_break; }
	String &script_path() { return parser.script_path; }
	QZScriptParser::ClassNode *&head() { return parser.head; }
	const QZScriptTokenizer::Token &previous() const { return parser.previous; }
	const QZScriptTokenizer::Token &current() const { return parser.current; }
	int nodes_in_progress() const { return parser.nodes_in_progress.size(); }
	int multiline_depth() const { return parser.multiline_stack.size(); }
	int completion_calls() const { return parser.completion_call_stack.size(); }
	List<QZScriptParser::AnnotationNode *> &annotation_stack() { return parser.annotation_stack; }
	bool tool_annotation() { return parser.tool_annotation(nullptr, nullptr, nullptr); }
};
