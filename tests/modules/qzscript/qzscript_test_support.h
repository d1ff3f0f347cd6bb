// Test helpers for the QZScript front end: reading every token of a tokenizer, describing tokens
// as short texts for table comparisons, the parser's error messages, and a writer of binary token
// streams fed by the text tokenizer (nothing in the engine writes streams; the reader needs a
// writer to be tested).
#pragma once

#include "core/string/node_path.h"
#include "core/string/string_name.h"
#include "modules/qzscript/qzscript_tokenizer.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"
#include "tests/modules/qzscript/qzscript_stream_writer.h"
#include "tests/object_test_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qzscript_test {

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

} // namespace qzscript_test

#include "tests/modules/qzscript/qzscript_parser_access.h"

namespace qzscript_test {

// The messages of the parser's errors, in order.
inline std::vector<std::string> messages(const QZScriptParser &p_parser) {
	std::vector<std::string> result;
	for (const QZScriptParser::ParserError &error : p_parser.get_errors()) {
		result.push_back(utf8(error.message));
	}
	return result;
}

// The parser's errors as "line:column message", in order.
inline std::vector<std::string> located_errors(const QZScriptParser &p_parser) {
	std::vector<std::string> result;
	for (const QZScriptParser::ParserError &error : p_parser.get_errors()) {
		result.push_back(std::to_string(error.start_line) + ":" + std::to_string(error.start_column) + " " + utf8(error.message));
	}
	return result;
}

} // namespace qzscript_test
