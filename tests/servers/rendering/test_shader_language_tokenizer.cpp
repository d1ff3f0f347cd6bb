// Tests of the shading-language tokenizer: operator and number token cases, strings, comments,
// identifiers and keywords, include markers and the file-position stack, the keyword table, the
// first-error record, the datatype comparison and the shader-type scan.
#include "servers/rendering/shader_language.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace shader_language_tokenizer_test {

using SL = ShaderLanguage;

// Scans p_text to its end (or first error) and returns the tokens, the last one included.
std::vector<SL::ShaderToken> scan_all(SL &p_parser, const String &p_text) {
	// Drops the error, position and include stack left by the previous text, so one parser can
	// serve many cases in a row. Errors are sticky: without this call the first failing case would
	// show its message in the ones after it.
	p_parser.clear();
	p_parser.set_source_text(p_text);
	std::vector<SL::ShaderToken> tokens;
	// The bound turns a scanner that stops advancing into a failed comparison instead of a hang. A
	// text of more than 1000 tokens would be cut off here without its EOF.
	for (int guard = 0; guard < 1000; guard++) {
		tokens.push_back(p_parser._scan_token());
		// The token is stored before this test, so the result holds at least one token. That is
		// why callers may use back() and [0] without looking at the size first.
		if (tokens.back().kind == SL::TK_EOF || tokens.back().kind == SL::TK_ERROR) {
			break;
		}
	}
	return tokens;
}

// Reduces tokens to their kinds so that whole sequences can be compared at once. The closing EOF
// or ERROR is kept, so an expected list has to contain it too.
std::vector<SL::TokenKind> kinds_of(const std::vector<SL::ShaderToken> &p_tokens) {
	std::vector<SL::TokenKind> kinds;
	for (const SL::ShaderToken &token : p_tokens) {
		kinds.push_back(token.kind);
	}
	return kinds;
}

struct KindCase {
	const char *text;
	std::vector<SL::TokenKind> kinds; // EOF is implied at the end
};

// Checks that the longest operator wins and where one token ends and the next begins. A sign is an
// operator of its own, so "x=-1" has four tokens. In "1e+5+3" the first plus belongs to the
// exponent and the second ends the number. "1.5.3" splits into 1.5 and .3, because a point may
// start a number. Keywords are case-sensitive, so "Float" is an identifier, and a block comment
// left open runs to the end of the text without an error.
TEST(ShaderLanguageTokenizer, OperatorSequences) {
	const KindCase cases[] = {
		{ "a>>=b", { SL::TK_IDENTIFIER, SL::TK_OP_ASSIGN_SHIFT_RIGHT, SL::TK_IDENTIFIER } },
		{ "a>>b", { SL::TK_IDENTIFIER, SL::TK_OP_SHIFT_RIGHT, SL::TK_IDENTIFIER } },
		{ "a<<=b<<c<=d<e", { SL::TK_IDENTIFIER, SL::TK_OP_ASSIGN_SHIFT_LEFT, SL::TK_IDENTIFIER, SL::TK_OP_SHIFT_LEFT, SL::TK_IDENTIFIER, SL::TK_OP_LESS_EQUAL, SL::TK_IDENTIFIER, SL::TK_OP_LESS, SL::TK_IDENTIFIER } },
		{ "a&&b", { SL::TK_IDENTIFIER, SL::TK_OP_AND, SL::TK_IDENTIFIER } },
		{ "a&b", { SL::TK_IDENTIFIER, SL::TK_OP_BIT_AND, SL::TK_IDENTIFIER } },
		{ "a&=b", { SL::TK_IDENTIFIER, SL::TK_OP_ASSIGN_BIT_AND, SL::TK_IDENTIFIER } },
		{ "|| | |= ^ ^= ~ ! != == = >= >", { SL::TK_OP_OR, SL::TK_OP_BIT_OR, SL::TK_OP_ASSIGN_BIT_OR, SL::TK_OP_BIT_XOR, SL::TK_OP_ASSIGN_BIT_XOR, SL::TK_OP_BIT_INVERT, SL::TK_OP_NOT, SL::TK_OP_NOT_EQUAL, SL::TK_OP_EQUAL, SL::TK_OP_ASSIGN, SL::TK_OP_GREATER_EQUAL, SL::TK_OP_GREATER } },
		{ "+ ++ += - -- -= * *= / /= % %=", { SL::TK_OP_ADD, SL::TK_OP_INCREMENT, SL::TK_OP_ASSIGN_ADD, SL::TK_OP_SUB, SL::TK_OP_DECREMENT, SL::TK_OP_ASSIGN_SUB, SL::TK_OP_MUL, SL::TK_OP_ASSIGN_MUL, SL::TK_OP_DIV, SL::TK_OP_ASSIGN_DIV, SL::TK_OP_MOD, SL::TK_OP_ASSIGN_MOD } },
		{ "{}[](),;?:.", { SL::TK_CURLY_BRACKET_OPEN, SL::TK_CURLY_BRACKET_CLOSE, SL::TK_BRACKET_OPEN, SL::TK_BRACKET_CLOSE, SL::TK_PARENTHESIS_OPEN, SL::TK_PARENTHESIS_CLOSE, SL::TK_COMMA, SL::TK_SEMICOLON, SL::TK_QUESTION, SL::TK_COLON, SL::TK_PERIOD } },
		{ "x=-1", { SL::TK_IDENTIFIER, SL::TK_OP_ASSIGN, SL::TK_OP_SUB, SL::TK_INT_CONSTANT } },
		{ "1e+5+3", { SL::TK_FLOAT_CONSTANT, SL::TK_OP_ADD, SL::TK_INT_CONSTANT } },
		{ "1.5.3", { SL::TK_FLOAT_CONSTANT, SL::TK_FLOAT_CONSTANT } },
		{ "v.xy", { SL::TK_IDENTIFIER, SL::TK_PERIOD, SL::TK_IDENTIFIER } },
		{ "Float float stencil_mode", { SL::TK_IDENTIFIER, SL::TK_TYPE_FLOAT, SL::TK_STENCIL_MODE } },
		{ "a // comment to the end", { SL::TK_IDENTIFIER } },
		{ "a /* never closed\n b", { SL::TK_IDENTIFIER } },
		{ "a /* c */ b", { SL::TK_IDENTIFIER, SL::TK_IDENTIFIER } },
		{ "a\t\r\n b", { SL::TK_IDENTIFIER, SL::TK_IDENTIFIER } },
		{ "", {} },
	};
	SL parser;
	for (const KindCase &c : cases) {
		// The table rows leave out EOF, so it is added to a copy; the empty text then expects a
		// single EOF.
		std::vector<SL::TokenKind> expected = c.kinds;
		expected.push_back(SL::TK_EOF);
		EXPECT_EQ(kinds_of(scan_all(parser, c.text)), expected) << c.text;
		// The kinds already exclude an ERROR token; this also catches an error that was recorded
		// on the parser while the scan went on.
		EXPECT_FALSE(parser.has_error()) << c.text;
	}
}

// The value is a double for integers as well, which holds both 4294967295 and 4294967296 exactly.
struct NumberCase {
	const char *text;
	SL::TokenKind kind;
	double value;
};

// Covers the accepted spellings and the values they give. "2e+2f" is 2 times 10 squared, so 200.
// "0xFFFFFFFF" stays positive at 4294967295 instead of wrapping to -1, and the decimal 4294967296
// shows that an integer constant may pass 32 bits.
TEST(ShaderLanguageTokenizer, NumberLiterals) {
	const NumberCase cases[] = {
		{ "1.", SL::TK_FLOAT_CONSTANT, 1.0 },
		{ ".5", SL::TK_FLOAT_CONSTANT, 0.5 },
		{ "1.5f", SL::TK_FLOAT_CONSTANT, 1.5 },
		{ "1e5", SL::TK_FLOAT_CONSTANT, 1e5 },
		{ "1.5e-3", SL::TK_FLOAT_CONSTANT, 1.5e-3 },
		{ "2e+2f", SL::TK_FLOAT_CONSTANT, 200.0 },
		{ "5u", SL::TK_UINT_CONSTANT, 5.0 },
		{ "0xFF", SL::TK_INT_CONSTANT, 255.0 },
		{ "0Xff", SL::TK_INT_CONSTANT, 255.0 },
		{ "0xffu", SL::TK_UINT_CONSTANT, 255.0 },
		{ "0xFFFFFFFF", SL::TK_INT_CONSTANT, 4294967295.0 },
		{ "4294967296", SL::TK_INT_CONSTANT, 4294967296.0 },
		{ "42", SL::TK_INT_CONSTANT, 42.0 },
	};
	SL parser;
	for (const NumberCase &c : cases) {
		const std::vector<SL::ShaderToken> tokens = scan_all(parser, c.text);
		// Two tokens means the number and EOF, so the whole literal went into one token, suffix
		// included. The assertion also stops the test before an index past the end.
		ASSERT_EQ(tokens.size(), 2u) << c.text;
		EXPECT_EQ(tokens[0].kind, c.kind) << c.text;
		// Allows a difference of a few units in the last place, since decimal fractions such as
		// 1.5e-3 have no exact binary form.
		EXPECT_DOUBLE_EQ(tokens[0].value, c.value) << c.text;
		EXPECT_EQ(tokens[1].kind, SL::TK_EOF) << c.text;
	}
}

// The message follows the kind the literal had taken on when it broke: "5uf" is already unsigned
// at the u, while "2f" counts as a float that lacks the point or exponent its suffix needs.
// "1e5-3" fails because a sign may follow the e but not the exponent's digits when no sign came
// first; compare "1e+5+3", which scans as three tokens. "0x1FFFFFFFF" needs 33 bits and is refused
// as hexadecimal.
TEST(ShaderLanguageTokenizer, InvalidNumbersGiveTheirKindsMessage) {
	const char *const float_message = "Invalid (float) numeric constant";
	const char *const int_message = "Invalid (integer) numeric constant";
	const char *const uint_message = "Invalid (unsigned integer) numeric constant";
	const char *const hex_message = "Invalid (hexadecimal) numeric constant";
	const std::pair<const char *, const char *> cases[] = {
		{ "2f", float_message },
		{ "1e", float_message },
		{ "1e+", float_message },
		{ "1.5u", float_message },
		{ "1e5-3", float_message },
		{ "2e2+1", float_message },
		{ "5.x", float_message },
		{ "5uf", uint_message },
		{ "5u1", uint_message },
		{ "0x1FFFFFFFF", hex_message },
		{ "0x", hex_message },
		{ "0x1g", hex_message },
		{ "12ab", int_message },
		{ "1_000", int_message },
	};
	SL parser;
	for (const auto &[text, message] : cases) {
		const std::vector<SL::ShaderToken> tokens = scan_all(parser, text);
		// Looks at the last token because valid tokens may come before the error.
		EXPECT_EQ(tokens.back().kind, SL::TK_ERROR) << text;
		EXPECT_EQ(String(tokens.back().text), String(message)) << text;
		// The message lives in two places, the error token's text and the parser's own record, and
		// both have to agree.
		EXPECT_EQ(parser.get_error_text(), String(message)) << text;
		EXPECT_EQ(parser.get_error_line(), 1) << text;
	}
}

// In an identifier "dus_" becomes "_", wherever it stands: "my_dus_var" turns into "my__var" and
// "dus_x" into "_x". A leading underscore and digits after the first character are left as they
// are.
TEST(ShaderLanguageTokenizer, IdentifiersKeepOrRewriteTheirText) {
	SL parser;
	const std::vector<SL::ShaderToken> tokens = scan_all(parser, "my_dus_var dus_x _plain9");
	// Three identifiers and EOF; the indexing below relies on this size.
	ASSERT_EQ(tokens.size(), 4u);
	EXPECT_EQ(String(tokens[0].text), "my__var");
	EXPECT_EQ(String(tokens[1].text), "_x");
	EXPECT_EQ(String(tokens[2].text), "_plain9");
	// Keywords carry no text.
	EXPECT_EQ(String(scan_all(parser, "uniform")[0].text), "");
}

TEST(ShaderLanguageTokenizer, StringLiterals) {
	SL parser;
	// Once C++ has read its own escapes, the shader text is "a\"b" followed by "c\\d". The
	// tokenizer then takes away its escapes in turn, leaving a bare quote in the first token and a
	// single backslash in the second.
	const std::vector<SL::ShaderToken> ok = scan_all(parser, "\"a\\\"b\" \"c\\\\d\"");
	ASSERT_EQ(ok.size(), 3u);
	EXPECT_EQ(ok[0].kind, SL::TK_STRING_CONSTANT);
	EXPECT_EQ(String(ok[0].text), "a\"b");
	EXPECT_EQ(String(ok[1].text), "c\\d");

	// The first text holds a backslash and the letter n, an escape the language lacks. The second
	// holds a real line break, which may not occur inside a string. The third ends before its
	// closing quote. Each has its own message.
	const std::pair<const char *, const char *> errors[] = {
		{ "\"a\\nb\"", "Only \" and \\ escape characters supported." },
		{ "\"ab\ncd\"", "Unexpected end of string." },
		{ "\"abc", "EOF reached before string termination." },
	};
	for (const auto &[text, message] : errors) {
		const std::vector<SL::ShaderToken> tokens = scan_all(parser, text);
		EXPECT_EQ(tokens.back().kind, SL::TK_ERROR) << text;
		EXPECT_EQ(parser.get_error_text(), String(message)) << text;
	}
}

TEST(ShaderLanguageTokenizer, UnknownCharactersAndCursor) {
	SL parser;
	// Character 12 is a form feed, which the tokenizer does not skip as it does tab, carriage
	// return, newline and space. Its message gives the code alone.
	std::vector<SL::ShaderToken> tokens = scan_all(parser, String("a") + String::chr(12));
	EXPECT_EQ(tokens.back().kind, SL::TK_ERROR);
	EXPECT_EQ(parser.get_error_text(), "Tokenizer: Unknown character #12");

	// For character 233 the message adds the character itself in quotes after the code.
	tokens = scan_all(parser, String::chr(233));
	EXPECT_EQ(parser.get_error_text(), String("Tokenizer: Unknown character #233: '") + String::chr(233) + "'");

	// The character 0xFFFF is a token of its own and also a separator: "a" and "b" come out as two
	// identifiers, not one.
	tokens = scan_all(parser, String("a") + String::chr(0xFFFF) + "b");
	EXPECT_EQ(kinds_of(tokens), (std::vector<SL::TokenKind>{ SL::TK_IDENTIFIER, SL::TK_CURSOR, SL::TK_IDENTIFIER, SL::TK_EOF }));

	// A NUL inside the text ends it; the end keeps answering EOF.
	parser.clear();
	String with_nul = "a_b";
	// The NUL is written into the finished string because a C string literal would already end
	// there. The length stays 3, so the "b" after the NUL is still in the buffer and must not come
	// out.
	with_nul.ptrw()[1] = 0;
	parser.set_source_text(with_nul);
	EXPECT_EQ(parser._scan_token().kind, SL::TK_IDENTIFIER);
	EXPECT_EQ(parser._scan_token().kind, SL::TK_EOF);
	// Scanning once more after EOF checks that the position did not step over the NUL and on to
	// the "b".
	EXPECT_EQ(parser._scan_token().kind, SL::TK_EOF);
}

TEST(ShaderLanguageTokenizer, LinesAreCounted) {
	SL parser;
	const std::vector<SL::ShaderToken> tokens = scan_all(parser, "a\n/* x\n y */ b // c\nd");
	ASSERT_EQ(tokens.size(), 4u);
	EXPECT_EQ(tokens[0].line, 1);
	EXPECT_EQ(tokens[1].line, 3);
	EXPECT_EQ(tokens[2].line, 4);
}

// An enter marker pushes a file entry and restarts the line count; the exit marker pops the entry
// and returns to the outer count. The text is scanned token by token because the stack has to be
// read between the two markers.
TEST(ShaderLanguageTokenizer, IncludeMarkersKeepTheFileStack) {
	SL parser;
	parser.clear();
	parser.set_source_text("@@>inc\nx\n@@<inc\ny");
	const SL::ShaderToken x = parser._scan_token();
	EXPECT_EQ(x.kind, SL::TK_IDENTIFIER);
	EXPECT_EQ(x.line, 1);
	Vector<SL::FilePosition> stack = parser.get_include_positions();
	// Index 0 is the outer file and the last entry the innermost include. The outer entry keeps
	// the line of its marker, 1 here.
	ASSERT_EQ(stack.size(), 2);
	EXPECT_EQ(stack[1].file, "inc");
	EXPECT_EQ(stack[0].line, 1);

	// Restoring a position before the acted-on enter marker neither pushes again nor resets lines.
	const SL::ShaderToken y = parser._scan_token();
	EXPECT_EQ(String(y.text), "y");
	EXPECT_EQ(y.line, 1);
	EXPECT_EQ(parser.get_include_positions().size(), 1);

	parser.clear();
	parser.set_source_text("@@>inc\nx\n@@<inc\ny");
	// Taken before the first scan, so the saved position lies ahead of the enter marker.
	const SL::ScanPosition start = parser._save_scan_position();
	parser._scan_token();
	// Goes back in the text and in the line count but does not undo the push. The marker is
	// therefore passed a second time with its entry still on the stack; acting on it again would
	// make the size 3. The line returns to 1 and the break after the marker makes it 2.
	parser._restore_scan_position(start);
	EXPECT_EQ(parser._scan_token().line, 2); // the marker was not acted on again: lines count on
	EXPECT_EQ(parser.get_include_positions().size(), 2);

	// An error inside the include names both positions.
	parser.clear();
	parser.set_source_text("a\n@@>lib\nb\n$\n@@<lib\n");
	std::vector<SL::ShaderToken> tokens;
	// The loop has no body: it only drives the scanner to the "$", since the checks below read the
	// parser's record and not the tokens.
	for (SL::ShaderToken t = parser._scan_token(); t.kind != SL::TK_EOF && t.kind != SL::TK_ERROR; t = parser._scan_token()) {
	}
	EXPECT_EQ(parser.get_error_line(), 2);
	stack = parser.get_include_positions();
	ASSERT_EQ(stack.size(), 2);
	EXPECT_EQ(stack[0].file, "");
	EXPECT_EQ(stack[0].line, 2);
	EXPECT_EQ(stack[1].file, "lib");
	EXPECT_EQ(stack[1].line, 2);
}

TEST(ShaderLanguageTokenizer, MalformedIncludeMarkers) {
	SL parser;
	// The returned tokens are dropped because only the recorded message matters. Only the outer
	// entry is on the stack at this point, and an exit marker may not pop it.
	scan_all(parser, "@@<inc\nx");
	EXPECT_EQ(parser.get_error_text(), "Invalid include exit hint @@< without matching enter hint.");
	scan_all(parser, "@x");
	EXPECT_EQ(parser.get_error_text(), "Invalid include enter/exit hint token (@@> and @@<)");
	// A marker path running to the end of the text stops there.
	const std::vector<SL::ShaderToken> tokens = scan_all(parser, "@@>never_ends");
	EXPECT_EQ(tokens.back().kind, SL::TK_EOF);
}

// A peek has to put back both the character index and the line. If the line were left at 3, the
// next scan would pass the two line breaks again and report 5.
TEST(ShaderLanguageTokenizer, PeekEqualsScanAndKeepsTheLine) {
	SL parser;
	parser.clear();
	parser.set_source_text("\n\n  value");
	const SL::ShaderToken peeked = parser._peek_token();
	EXPECT_EQ(parser._save_scan_position().line, 1);
	EXPECT_EQ(parser._save_scan_position().char_index, 0);
	const SL::ShaderToken scanned = parser._scan_token();
	// The peeked token has to equal the scanned one as a whole, its line included.
	EXPECT_TRUE(peeked == scanned);
	EXPECT_EQ(scanned.line, 3);
}

// The line break inside the string is the first error. A later message must change neither its
// text nor its line, so that the user sees the cause and not what followed from it.
TEST(ShaderLanguageTokenizer, FirstErrorWins) {
	SL parser;
	parser.clear();
	parser.set_source_text("\"a\n$");
	EXPECT_EQ(parser._scan_token().kind, SL::TK_ERROR);
	parser._set_expected_error("x");
	EXPECT_EQ(parser.get_error_text(), "Unexpected end of string.");
	EXPECT_EQ(parser.get_error_line(), 1);

	parser.clear();
	EXPECT_FALSE(parser.has_error());
	// Each message helper is called after a clear(), because with an error already recorded its
	// message would be ignored and the old one compared.
	parser._set_expected_after_error(";", "break");
	EXPECT_EQ(parser.get_error_text(), "Expected a ';' after 'break'.");
	parser.clear();
	parser._set_expected_either_error(",", ";");
	EXPECT_EQ(parser.get_error_text(), "Expected a ',' or ';'.");
	parser.clear();
	parser._set_redefinition_error("foo");
	EXPECT_EQ(parser.get_error_text(), "Redefinition of 'foo'.");
	parser.clear();
	parser._set_parser_bug_error();
	EXPECT_EQ(parser.get_error_text(), "Parser bug.");
	EXPECT_EQ(parser.get_include_positions().size(), 1);
	EXPECT_EQ(parser.get_include_positions()[0].line, 1);
}

// The keyword table as listed for the language: text, token value and context flags.
struct KeywordRow {
	const char *text;
	// A plain number and not the enumerator, so that a value inserted into the enum, which shifts
	// the ones after it, fails the test.
	int token;
	uint32_t flags;
};

// Compares the table entry by entry, so the order of the rows is part of the check. The type
// keywords have consecutive token values and are built in loops: 9 to 20 for bool to uvec4, 21 to
// 27 for float to mat4, and 28 to 39 for the samplers.
TEST(ShaderLanguageKeywords, TableMatchesTheLanguage) {
	std::vector<KeywordRow> rows = { { "true", 2, 0x19 }, { "false", 3, 0x19 }, { "void", 8, 0x20 } };
	const char *const value_types[] = { "bool", "bvec2", "bvec3", "bvec4", "int", "ivec2", "ivec3", "ivec4", "uint", "uvec2", "uvec3", "uvec4" };
	for (int i = 0; i < 12; i++) {
		rows.push_back({ value_types[i], 9 + i, 0xE5 });
	}
	const char *const float_types[] = { "float", "vec2", "vec3", "vec4", "mat2", "mat3", "mat4" };
	for (int i = 0; i < 7; i++) {
		// The flags are those of the types above with one more bit: 0x1E5 is 0xE5 plus 0x100.
		rows.push_back({ float_types[i], 21 + i, 0x1E5 });
	}
	const char *const samplers[] = { "sampler2D", "isampler2D", "usampler2D", "sampler2DArray", "isampler2DArray", "usampler2DArray", "sampler3D", "isampler3D", "usampler3D", "samplerCube", "samplerCubeArray", "samplerExternalOES" };
	for (int i = 0; i < 12; i++) {
		rows.push_back({ samplers[i], 28 + i, 0x84 });
	}
	const std::vector<KeywordRow> rest = {
		{ "flat", 40, 0x400 }, { "smooth", 41, 0x400 }, { "lowp", 44, 0x201 }, { "mediump", 45, 0x201 }, { "highp", 46, 0x201 },
		{ "uniform", 103, 0x820 }, { "group_uniforms", 104, 0x20 }, { "varying", 107, 0x20 }, { "const", 42, 0x1021 },
		{ "struct", 43, 0x20 }, { "shader_type", 144, 0x4000 }, { "render_mode", 111, 0x20 }, { "stencil_mode", 112, 0x20 },
		{ "instance", 105, 0x2020 }, { "global", 106, 0x2020 }, { "if", 80, 1 }, { "else", 81, 1 }, { "for", 82, 1 },
		{ "while", 83, 1 }, { "do", 84, 1 }, { "switch", 85, 1 }, { "case", 86, 1 }, { "default", 87, 1 }, { "break", 88, 1 },
		{ "continue", 89, 1 }, { "return", 90, 1 }, { "discard", 91, 1 }, { "in", 108, 2 }, { "out", 109, 2 }, { "inout", 110, 2 },
		{ "source_color", 124, 0 }, { "color_conversion_disabled", 125, 0 }, { "hint_range", 126, 0 }, { "hint_enum", 127, 0 },
		{ "instance_index", 128, 0 }, { "hint_normal", 116, 0 }, { "hint_default_white", 113, 0 }, { "hint_default_black", 114, 0 },
		{ "hint_default_transparent", 115, 0 }, { "hint_anisotropy", 123, 0 }, { "hint_roughness_r", 118, 0 },
		{ "hint_roughness_g", 119, 0 }, { "hint_roughness_b", 120, 0 }, { "hint_roughness_a", 121, 0 },
		{ "hint_roughness_normal", 117, 0 }, { "hint_roughness_gray", 122, 0 }, { "hint_screen_texture", 129, 0 },
		{ "hint_normal_roughness_texture", 130, 0 }, { "hint_depth_texture", 131, 0 }, { "hint_blit_source0", 132, 0 },
		{ "hint_blit_source1", 133, 0 }, { "hint_blit_source2", 134, 0 }, { "hint_blit_source3", 135, 0 },
		{ "filter_nearest", 136, 0 }, { "filter_linear", 137, 0 }, { "filter_nearest_mipmap", 138, 0 },
		{ "filter_linear_mipmap", 139, 0 }, { "filter_nearest_mipmap_anisotropic", 140, 0 },
		{ "filter_linear_mipmap_anisotropic", 141, 0 }, { "repeat_enable", 142, 0 }, { "repeat_disable", 143, 0 },
	};
	rows.insert(rows.end(), rest.begin(), rest.end());
	// 3 + 12 + 7 + 12 rows from above and 61 from the last list. A row forgotten here would
	// otherwise shift the comparison by one from that place on.
	ASSERT_EQ(rows.size(), 95u);

	SL parser;
	for (size_t i = 0; i < rows.size(); i++) {
		const SL::KeywordEntry &entry = SL::keyword_table[i];
		// A null text marks the end of the table, so a table that is too short stops the test here
		// before the loop reads past its end.
		ASSERT_NE(entry.text, nullptr) << i;
		EXPECT_STREQ(entry.text, rows[i].text) << i;
		EXPECT_EQ(int(entry.token), rows[i].token) << rows[i].text;
		EXPECT_EQ(entry.flags, rows[i].flags) << rows[i].text;
		// The tokenizer turns each text into its token.
		const std::vector<SL::ShaderToken> tokens = scan_all(parser, rows[i].text);
		EXPECT_EQ(int(tokens[0].kind), rows[i].token) << rows[i].text;
	}
	// The entry after the 95 keywords ends the table. Loops that stop at a null text, like the one
	// in the next test, depend on it.
	EXPECT_EQ(SL::keyword_table[95].text, nullptr);
	EXPECT_EQ(SL::keyword_table[95].token, SL::TK_ERROR);

	List<String> keywords;
	SL::get_keyword_list(&keywords);
	// The 95 keywords and the 108 built-in function names that are not type keywords, each once.
	EXPECT_EQ(keywords.size(), 95 + 108);
	// A function name with several signatures, as texture has in GLSL, could be listed once for
	// each of them. The list must hold it exactly once.
	int textures = 0;
	for (const String &keyword : keywords) {
		textures += keyword == "texture" ? 1 : 0;
	}
	EXPECT_EQ(textures, 1);
}

TEST(ShaderLanguageKeywords, ExclusionsAndDisplayNames) {
	// Copies a null-terminated list into strings, so that the comparison is by text and not by
	// address. The list pointer itself is read at once, so a keyword without exclusions needs an
	// empty list, not a null pointer.
	auto names = [](const char *const *p_list) {
		std::vector<std::string> out;
		for (; *p_list; p_list++) {
			out.push_back(*p_list);
		}
		return out;
	};
	const std::vector<std::string> restricted_types = { "particles", "sky", "fog" };
	for (const SL::KeywordEntry *entry = SL::keyword_table; entry->text; entry++) {
		const std::string text = entry->text;
		if (text == "varying" || text == "discard") {
			EXPECT_EQ(names(entry->excluded_shader_types), restricted_types) << text;
		} else {
			EXPECT_TRUE(names(entry->excluded_shader_types).empty()) << text;
		}
		// "varying" is limited by shader type only, while "discard" is also kept out of the vertex
		// function. The other keywords have two empty lists.
		EXPECT_EQ(names(entry->excluded_functions), text == "discard" ? std::vector<std::string>{ "vertex" } : std::vector<std::string>{}) << text;
	}
	// The names are looked up by token value. One missing name would shift those after it, so
	// entries far apart are checked, up to EOF at 147.
	EXPECT_STREQ(SL::token_display_names[SL::TK_EMPTY], "EMPTY");
	EXPECT_STREQ(SL::token_display_names[SL::TK_TYPE_SAMPLEREXT], "TYPE_SAMPLEREXT");
	EXPECT_STREQ(SL::token_display_names[SL::TK_HINT_BLIT_SOURCE3], "HINT_BLIT_SOURCE3");
	EXPECT_STREQ(SL::token_display_names[SL::TK_EOF], "EOF");
	EXPECT_EQ(int(SL::TK_EOF), 147);
	EXPECT_EQ(SL::get_datatype_name(SL::get_token_datatype(SL::TK_TYPE_SAMPLEREXT)), "samplerExternalOES");
}

// In the message the second type is the source and the first the target, so sizes 3 and 2 read
// 'float[2]' to 'float[3]'. Size 0 means no array. In the fourth case a struct named "vec3"
// matches the built-in vec3, because the names given for both sides agree.
TEST(ShaderLanguageDataModel, DatatypeMatch) {
	struct Case {
		SL::DataType type_a;
		const char *name_a;
		int size_a;
		SL::DataType type_b;
		const char *name_b;
		int size_b;
		const char *message; // null when the types match
	};
	const Case cases[] = {
		{ SL::TYPE_FLOAT, "", 3, SL::TYPE_FLOAT, "", 2, "Invalid assignment of 'float[2]' to 'float[3]'." },
		{ SL::TYPE_STRUCT, "S", 0, SL::TYPE_STRUCT, "T", 0, "Invalid assignment of 'T' to 'S'." },
		{ SL::TYPE_STRUCT, "S", 2, SL::TYPE_STRUCT, "S", 2, nullptr },
		{ SL::TYPE_STRUCT, "vec3", 0, SL::TYPE_VEC3, "vec3", 0, nullptr },
		{ SL::TYPE_VEC3, "", 0, SL::TYPE_VEC4, "", 0, "Invalid assignment of 'vec4' to 'vec3'." },
	};
	SL parser;
	for (const Case &c : cases) {
		// The first error is kept, so without this the second case would still show the first
		// one's message.
		parser.clear();
		EXPECT_EQ(parser._check_datatype_match(c.type_a, c.name_a, c.size_a, c.type_b, c.name_b, c.size_b), c.message == nullptr);
		// A match must also leave the error text empty, not just return true.
		EXPECT_EQ(parser.get_error_text(), String(c.message ? c.message : ""));
	}
}

TEST(ShaderLanguageDataModel, NodeOverridesAndClear) {
	SL parser;
	SL::MemberNode *member = parser.new_node<SL::MemberNode>();
	member->datatype = SL::TYPE_FLOAT;
	member->array_size = 4;
	EXPECT_EQ(member->get_array_size(), 4);
	SL::OperatorNode *call = parser.new_node<SL::OperatorNode>();
	call->op = SL::OP_CALL;
	call->return_cache = SL::TYPE_INT;
	// From here the call decides the result: the declared float[4] gives way to the call's int
	// without a size, and the member counts as indexed.
	member->call_expression = call;
	EXPECT_EQ(member->get_datatype(), SL::TYPE_INT);
	EXPECT_EQ(member->get_array_size(), 0);
	EXPECT_TRUE(member->is_indexed());

	SL::ArrayNode *array = parser.new_node<SL::ArrayNode>();
	array->array_size = 3;
	// Picking one element of a three-element array leaves a value that is no array, hence size 0.
	array->index_expression = parser.new_node<SL::ConstantNode>();
	EXPECT_EQ(array->get_array_size(), 0);
	EXPECT_TRUE(array->is_indexed());
	// The default of -1 lies outside the values a shader can give, since a minus sign is a token
	// of its own, so an unset reference can be told apart.
	EXPECT_EQ(parser.new_node<SL::ShaderNode>()->stencil_reference, -1);
	EXPECT_EQ(SL::qualifier_text(SL::ARGUMENT_QUALIFIER_INOUT), "inout");
	EXPECT_EQ(SL::qualifier_text(SL::ArgumentQualifier(7)), "");
	EXPECT_EQ(SL::get_operator_text(SL::OP_ASSIGN_SHIFT_RIGHT), ">>=");
	EXPECT_EQ(SL::get_datatype_name(SL::TYPE_MAX), "invalid");
	EXPECT_EQ(SL::get_cardinality(SL::TYPE_MAT3), 9);
	// The parser owns the nodes it creates, so member, call and array must not be used after this
	// line.
	parser.clear();
	parser.clear(); // a second clear of an empty pool does nothing
	// The pool is freed by clear and by the destructor; the leak report at exit checks both.
	parser.new_node<SL::BlockNode>();
}

// The function needs no parser object. It skips white space and comments and looks only at the
// start of the text: a render_mode placed first gives an empty result even though a shader_type
// follows. A missing name or an unclosed comment also gives the empty string, and what comes after
// the type name does not matter.
TEST(ShaderLanguageShaderType, ScanOfTheDeclaration) {
	const std::pair<const char *, const char *> cases[] = {
		{ "shader_type spatial;", "spatial" },
		{ "  // note\n/* block */\tshader_type canvas_item ;\nvoid f(){}", "canvas_item" },
		{ "shader_type\nsky", "sky" },
		{ "render_mode unshaded; shader_type spatial;", "" },
		{ "shader_type;", "" },
		{ "/* never closed shader_type spatial;", "" },
		{ "", "" },
	};
	for (const auto &[text, type] : cases) {
		EXPECT_EQ(SL::get_shader_type(text), String(type)) << text;
	}
}

} // namespace shader_language_tokenizer_test
