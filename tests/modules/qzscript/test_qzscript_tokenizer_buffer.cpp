// The QZScript binary token stream reader: the stream layout byte for byte, the tokens it hands
// out with the line structure it makes, compressed payloads written by the zstd program, the
// refusals of malformed streams (before large allocations), and agreement with the source text
// tokenizer on the same scripts.
#include "modules/qzscript/qzscript_tokenizer_buffer.h"

#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_test_support.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <iterator>

using namespace qzscript_test;

namespace {

int64_t decompress_with_libzstd(uint8_t *p_dst, int64_t p_dst_max, const uint8_t *p_src, int64_t p_src_size) {
	const size_t result = ZSTD_decompress(p_dst, size_t(p_dst_max), p_src, size_t(p_src_size));
	return ZSTD_isError(result) ? -1 : int64_t(result);
}

// Installs the engine's value decoder (objects refused) for the constant table and libzstd for
// Zstandard while a test runs.
class QZScriptTokenizerBufferTest : public testing::Test {
protected:
	QZScriptStreamServices saved;
	void SetUp() override {
		saved = QZScriptTokenizerBuffer::get_stream_services();
		QZScriptStreamServices services;
		services.decode_value = decode_test_constant;
		services.decompress_zstd = decompress_with_libzstd;
		QZScriptTokenizerBuffer::set_stream_services(services);
	}
	void TearDown() override {
		QZScriptTokenizerBuffer::set_stream_services(saved);
	}
};

std::vector<uint8_t> read_fixture(const char *p_name) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/qzscript/" + p_name, std::ios::binary);
	EXPECT_TRUE(file.good()) << p_name;
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Error load(QZScriptTokenizerBuffer &r_reader, const std::vector<uint8_t> &p_bytes) {
	return r_reader.set_code_buffer(to_vector(p_bytes));
}

std::string describe_stream(const std::vector<uint8_t> &p_bytes) {
	QZScriptTokenizerBuffer reader;
	const Error error = load(reader, p_bytes);
	EXPECT_EQ(error, OK);
	if (error != OK) {
		return "refused";
	}
	return describe_all(scan_all(reader));
}

// The 49-byte stream of a script holding "pass" on line 1.
const std::vector<uint8_t> pass_stream = {
	0x51, 0x5A, 0x53, 0x43, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // header
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // counts
	0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // line entry
	0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // column entry
	0x2F, 0x01, 0x00, 0x00, 0x00, // "pass" on line 1
};

std::vector<uint8_t> with_counts(uint32_t p_identifiers, uint32_t p_constants, uint32_t p_lines, uint32_t p_tokens) {
	std::vector<uint8_t> out = stream_header(0);
	put_u32(out, p_identifiers);
	put_u32(out, p_constants);
	put_u32(out, p_lines);
	put_u32(out, p_tokens);
	return out;
}

void put_line_start(std::vector<uint8_t> &r_out, const std::vector<std::pair<uint32_t, uint32_t>> &p_lines, const std::vector<std::pair<uint32_t, uint32_t>> &p_columns) {
	for (const auto &entry : p_lines) {
		put_u32(r_out, entry.first);
		put_u32(r_out, entry.second);
	}
	for (const auto &entry : p_columns) {
		put_u32(r_out, entry.first);
		put_u32(r_out, entry.second);
	}
}

void put_short(std::vector<uint8_t> &r_out, Token::Type p_type, uint32_t p_line) {
	r_out.push_back(uint8_t(p_type));
	put_u32(r_out, p_line);
}

void put_long(std::vector<uint8_t> &r_out, uint32_t p_type, uint32_t p_index, uint32_t p_line) {
	put_u32(r_out, p_type | 0x80u | (p_index << 8));
	put_u32(r_out, p_line);
}

const char *const fixture_scripts[] = {
	"pass\n",
	"extends Node\nclass_name Player\n\n@export var speed := 10.5\nsignal hit(damage: int)\n\n"
	"func _ready() -> void:\n\tfor i in range(3):\n\t\tif i % 2 == 0 and not done:\n"
	"\t\t\tprint(\"even\", &\"n\", ^\"a/b\", $Sprite, -1, 0x1F, PI, NAN)\n\t\telse:\n\t\t\tpass\n"
	"\tmatch x:\n\t\t[1, _]:\n\t\t\treturn null\n\t\tvar y when y > 2:\n\t\t\treturn true\n",
	"const A = [1, 2,\n    3]\nvar d = {\"a\": 1,\n        \"b\": 2.5}\nfunc f(a, b = 2):\n    return a + b ** 2 >> 1\n",
	"class Inner:\n    var x = 1\n    func g():\n        if x:\n            pass\n        elif not x:\n            x += 1\n        else:\n            x -= 1\n\nfunc h(): pass\n",
	"var s = \"\"\"multi\nline\"\"\"\nvar t = 'single' + r\"raw\\n\"\nassert(s != t)\nawait get_tree().process_frame\n",
};

} // namespace

TEST_F(QZScriptTokenizerBufferTest, PassStreamByteForByte) {
	EXPECT_EQ(pass_stream.size(), 49u);
	EXPECT_EQ(write_stream("pass\n"), pass_stream);

	QZScriptTokenizerBuffer reader;
	ASSERT_EQ(load(reader, pass_stream), OK);
	const std::vector<Token> tokens = scan_all(reader);
	EXPECT_EQ(describe_all(tokens), "Newline pass Newline End of file");
	for (const Token &token : tokens) {
		EXPECT_EQ(token.start_line, 1);
		EXPECT_EQ(token.start_column, 1);
		EXPECT_EQ(token.end_column, 1);
		EXPECT_TRUE(token.source.is_empty());
	}
	EXPECT_EQ(utf8(String(tokens[1].literal)), "pass");
	EXPECT_EQ(tokens[0].literal.get_type(), Variant::NIL);
	EXPECT_EQ(reader.scan().type, Token::TK_EOF);
	EXPECT_EQ(reader.scan().type, Token::TK_EOF);
	EXPECT_FALSE(reader.is_text());
	EXPECT_EQ(reader.get_cursor_line(), 0);
	EXPECT_FALSE(reader.is_past_cursor());
}

TEST_F(QZScriptTokenizerBufferTest, EmptyContent) {
	QZScriptTokenizerBuffer reader;
	ASSERT_EQ(load(reader, with_counts(0, 0, 0, 0)), OK);
	EXPECT_EQ(describe_all(scan_all(reader)), "Newline End of file");
	EXPECT_EQ(reader.scan().type, Token::TK_EOF);

	// The same in multiline mode: the reader still ends the stream with one "Newline".
	QZScriptTokenizerBuffer multiline;
	ASSERT_EQ(load(multiline, with_counts(0, 0, 0, 0)), OK);
	multiline.set_multiline_mode(true);
	EXPECT_EQ(describe_all(scan_all(multiline)), "Newline End of file");
}

TEST_F(QZScriptTokenizerBufferTest, LinesAndIndentation) {
	const std::vector<uint8_t> stream = read_fixture("if_pass_plain.qzc");
	QZScriptTokenizerBuffer reader;
	ASSERT_EQ(load(reader, stream), OK);
	const std::vector<Token> tokens = scan_all(reader);
	EXPECT_EQ(describe_all(tokens), "Newline if Identifier(a) : Newline Indent pass Newline Dedent End of file");
	for (size_t i = 0; i < tokens.size(); i++) {
		EXPECT_EQ(tokens[i].start_line, i < 4 ? 1 : 2) << i;
	}
	EXPECT_EQ(tokens[2].literal.get_type(), Variant::STRING_NAME);

	QZScriptTokenizerBuffer multiline;
	ASSERT_EQ(load(multiline, stream), OK);
	multiline.set_multiline_mode(true);
	EXPECT_EQ(describe_all(scan_all(multiline)), "if Identifier(a) : pass Newline End of file");
}

TEST_F(QZScriptTokenizerBufferTest, DedentToAWidthBetweenLevels) {
	// Line starts at columns 1, 5, 9, 7 and 1: the width 6 closes the level 8 and opens nothing.
	std::vector<uint8_t> stream = with_counts(0, 0, 5, 5);
	put_line_start(stream, { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 4, 5 } }, { { 0, 1 }, { 1, 5 }, { 2, 9 }, { 3, 7 }, { 4, 1 } });
	for (uint32_t line = 1; line <= 5; line++) {
		put_short(stream, Token::TK_PASS, line);
	}
	EXPECT_EQ(describe_stream(stream), "Newline pass Newline Indent pass Newline Indent pass Newline Dedent pass Newline Dedent pass Newline End of file");
}

TEST_F(QZScriptTokenizerBufferTest, LineTablesInAnyOrderLaterEntriesWin) {
	// The tables list token indices out of order, and index 1 twice in each: the later entry
	// (line 2, column 5) replaces the earlier one (line 9, column 1).
	std::vector<uint8_t> stream = with_counts(0, 0, 4, 3);
	put_line_start(stream, { { 2, 3 }, { 1, 9 }, { 0, 1 }, { 1, 2 } }, { { 1, 1 }, { 2, 1 }, { 1, 5 }, { 0, 1 } });
	put_short(stream, Token::TK_PASS, 1);
	put_short(stream, Token::TK_PASS, 2);
	put_short(stream, Token::TK_PASS, 3);
	EXPECT_EQ(describe_stream(stream), "Newline pass Newline Indent pass Newline Dedent pass Newline End of file");

	QZScriptTokenizerBuffer reader;
	ASSERT_EQ(load(reader, stream), OK);
	std::vector<int> lines;
	for (Token token = reader.scan(); token.type != Token::TK_EOF; token = reader.scan()) {
		if (token.type == Token::TK_NEWLINE) {
			lines.push_back(token.start_line);
		}
	}
	EXPECT_EQ(lines, (std::vector<int>{ 1, 2, 3, 3 }));
}

TEST_F(QZScriptTokenizerBufferTest, ExpressionIndentedBlocks) {
	std::vector<uint8_t> stream = with_counts(0, 0, 3, 3);
	put_line_start(stream, { { 0, 1 }, { 1, 2 }, { 2, 3 } }, { { 0, 1 }, { 1, 5 }, { 2, 1 } });
	put_short(stream, Token::TK_PASS, 1);
	put_short(stream, Token::TK_PASS, 2);
	put_short(stream, Token::TK_PASS, 3);
	QZScriptTokenizerBuffer reader;
	ASSERT_EQ(load(reader, stream), OK);
	std::vector<std::string> kinds;
	kinds.push_back(describe(reader.scan())); // Newline
	kinds.push_back(describe(reader.scan())); // pass
	reader.push_expression_indented_block();
	for (int i = 0; i < 3; i++) {
		kinds.push_back(describe(reader.scan())); // Newline Indent pass
	}
	reader.pop_expression_indented_block();
	// The saved stack was empty: the last line closes nothing.
	for (int i = 0; i < 4; i++) {
		kinds.push_back(describe(reader.scan()));
	}
	EXPECT_EQ(join(kinds), "Newline pass Newline Indent pass Newline pass Newline End of file");

	ErrorCapture capture;
	reader.pop_expression_indented_block();
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"indent_stack_stack.is_empty()\" is true.");
	EXPECT_NE(capture.errors[0].function.find("QZScriptTokenizerBuffer::pop_expression_indented_block"), std::string::npos);
}

TEST_F(QZScriptTokenizerBufferTest, RecordLiterals) {
	std::vector<uint8_t> stream = with_counts(1, 1, 1, 7);
	put_u32(stream, 1);
	for (int k = 0; k < 4; k++) {
		stream.push_back(uint8_t(k == 0 ? 'n' : 0) ^ QZScriptTokenizerBuffer::IDENTIFIER_MASK);
	}
	put_constant(stream, 42);
	put_line_start(stream, { { 0, 1 } }, { { 0, 1 } });
	put_short(stream, Token::TK_CONST_NAN, 1);
	put_long(stream, Token::TK_WHILE, 0xABCD, 1); // the index of other kinds is ignored
	put_long(stream, Token::TK_IDENTIFIER, 0, 1);
	put_long(stream, Token::TK_LITERAL, 0, 1);
	put_long(stream, Token::TK_IDENTIFIER, 1, 3); // one past the identifier table
	put_long(stream, Token::TK_LITERAL, 1, 3); // one past the constant table
	put_short(stream, Token::TK_NEWLINE, 1); // stored: handed out besides the reader's own
	QZScriptTokenizerBuffer reader;
	ASSERT_EQ(load(reader, stream), OK);
	const std::vector<Token> tokens = scan_all(reader);
	EXPECT_EQ(describe_all(tokens), "Newline NaN while Identifier(n) Literal(int 42) Error(Identifier index out of bounds.) Error(Constant index out of bounds.) Newline Newline End of file");
	EXPECT_EQ(utf8(String(tokens[1].literal)), "NAN");
	EXPECT_EQ(utf8(String(tokens[2].literal)), "while");
	EXPECT_EQ(tokens[5].start_line, 1); // the record's line is dropped
	EXPECT_EQ(tokens[5].start_column, 1);
}

TEST_F(QZScriptTokenizerBufferTest, RefusedStreams) {
	struct RefusalCase {
		const char *what;
		std::vector<uint8_t> bytes;
		Error error;
		bool reported_by_reader = true;
	};
	std::vector<RefusalCase> cases;
	cases.push_back({ "short header", { 'Q', 'Z', 'S', 'C', 0x65, 0, 0, 0 }, ERR_INVALID_DATA });
	cases.push_back({ "bad magic", { 'Q', 'Z', 'S', 'X', 0x65, 0, 0, 0, 0, 0, 0, 0 }, ERR_INVALID_DATA });
	cases.push_back({ "no counts", stream_header(0), ERR_INVALID_DATA });
	{
		std::vector<uint8_t> v = stream_header(0, 100);
		put_u32(v, 0), put_u32(v, 0), put_u32(v, 0), put_u32(v, 0);
		cases.push_back({ "version 100", v, ERR_INVALID_DATA });
		v[4] = 102;
		cases.push_back({ "version 102", v, ERR_INVALID_DATA });
	}
	{
		std::vector<uint8_t> v = pass_stream;
		v.push_back(0);
		cases.push_back({ "trailing byte", v, ERR_INVALID_DATA });
	}
	{
		std::vector<uint8_t> v = with_counts(0, 0, 0, 1);
		put_short(v, Token::Type(127), 1);
		cases.push_back({ "kind 127", v, ERR_INVALID_DATA });
	}
	{
		std::vector<uint8_t> v = with_counts(0, 0, 0, 2);
		put_short(v, Token::TK_PASS, 1);
		put_short(v, Token::TK_PASS, 1);
		v.pop_back();
		cases.push_back({ "record cut short", v, ERR_INVALID_DATA });
	}
	{
		// A line entry for token 0 and a column entry for token 1 only.
		std::vector<uint8_t> v = with_counts(0, 0, 1, 1);
		put_line_start(v, { { 0, 1 } }, { { 1, 1 } });
		put_short(v, Token::TK_PASS, 1);
		cases.push_back({ "line entry without column entry", v, ERR_INVALID_DATA });
	}
	{
		// The counts fit the content, but the constant takes every byte the record needed.
		std::vector<uint8_t> v = with_counts(0, 1, 0, 1);
		put_constant(v, int64_t(1) << 40); // 12 bytes
		cases.push_back({ "record missing after the constants", v, ERR_INVALID_DATA });
	}
	cases.push_back({ "counts beyond the content", with_counts(0xFFFFFFFFu, 0, 0, 0), ERR_INVALID_DATA });
	cases.push_back({ "token count beyond the content", with_counts(0, 0, 0, 0xFFFFFFFFu), ERR_INVALID_DATA });
	cases.push_back({ "line count beyond the content", with_counts(0, 0, 0x10000000u, 0), ERR_INVALID_DATA });
	{
		// One identifier whose length runs past the content.
		std::vector<uint8_t> v = with_counts(1, 0, 0, 0);
		put_u32(v, 0x40000001u);
		cases.push_back({ "identifier length", v, ERR_INVALID_DATA });
	}
	{
		// The value decoder makes its own reports; the reader returns its error unchanged.
		std::vector<uint8_t> v = with_counts(0, 1, 0, 0);
		put_u32(v, 99);
		cases.push_back({ "constant the decoder refuses", v, ERR_INVALID_DATA, false });
		cases.push_back({ "object constant", read_fixture("constant_full_object.qzc"), ERR_UNAUTHORIZED, false });
		// A byte array whose fill the content does not hold: the decoder counts it, the reader
		// refuses a constant longer than what is left.
		std::vector<uint8_t> w = with_counts(0, 1, 0, 0);
		put_u32(w, 29);
		put_u32(w, 1);
		w.push_back(7);
		cases.push_back({ "constant whose fill runs past the content", w, ERR_INVALID_DATA });
	}
	cases.push_back({ "12-byte file announcing 4 GiB", stream_header(0xFFFFFFFFu), ERR_INVALID_DATA });
	{
		std::vector<uint8_t> v = stream_header(100);
		v.insert(v.end(), { 1, 2, 3, 4, 5, 6, 7, 8 });
		cases.push_back({ "compressed payload that is no zstd frame", v, ERR_INVALID_DATA });
	}
	cases.push_back({ "declared frame size one more", read_fixture("if_pass_zstd_size_plus_one.qzc"), ERR_INVALID_DATA });
	cases.push_back({ "declared frame size one less", read_fixture("if_pass_zstd_size_minus_one.qzc"), ERR_INVALID_DATA });
	cases.push_back({ "streamed frame one byte short of the announced size", read_fixture("if_pass_zstd_streamed_size_plus_one.qzc"), ERR_INVALID_DATA });

	for (const RefusalCase &c : cases) {
		ErrorCapture capture;
		QZScriptTokenizerBuffer reader;
		EXPECT_EQ(load(reader, c.bytes), c.error) << c.what;
		if (c.reported_by_reader) {
			EXPECT_FALSE(capture.errors.empty()) << c.what;
		}
	}
}

TEST_F(QZScriptTokenizerBufferTest, RefusalMessages) {
	{
		ErrorCapture capture;
		QZScriptTokenizerBuffer reader;
		std::vector<uint8_t> v = stream_header(0, 100);
		load(reader, v);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"version != TOKENIZER_VERSION\" is true. Returning: ERR_INVALID_DATA");
		EXPECT_EQ(capture.errors[0].message, "Binary QZScript is not compatible with this engine version.");
	}
	{
		ErrorCapture capture;
		QZScriptTokenizerBuffer reader;
		std::vector<uint8_t> v = pass_stream;
		v.push_back(0);
		load(reader, v);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"total_len > 0\" is true. Returning: ERR_INVALID_DATA");
	}
	{
		ErrorCapture capture;
		QZScriptTokenizerBuffer reader;
		std::vector<uint8_t> v = with_counts(0, 0, 0, 1);
		put_short(v, Token::Type(100), 1);
		load(reader, v);
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].message, "Using token type out of the enum.");
		EXPECT_NE(capture.errors[1].error.find("token.type"), std::string::npos);
	}
	{
		ErrorCapture capture;
		QZScriptTokenizerBuffer reader;
		load(reader, read_fixture("if_pass_zstd_size_plus_one.qzc"));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Error decompressing QZScript tokenizer buffer.");
	}
}

TEST_F(QZScriptTokenizerBufferTest, CompressedStreams) {
	const std::string plain = describe_stream(read_fixture("if_pass_plain.qzc"));
	EXPECT_EQ(describe_stream(read_fixture("if_pass_zstd.qzc")), plain);
	EXPECT_EQ(describe_stream(read_fixture("if_pass_zstd_streamed.qzc")), plain);

	// Without a registered decompressor a compressed stream is refused, not misread.
	QZScriptTokenizerBuffer::set_stream_services(QZScriptStreamServices());
	ErrorCapture capture;
	QZScriptTokenizerBuffer reader;
	EXPECT_EQ(load(reader, read_fixture("if_pass_zstd.qzc")), ERR_UNAVAILABLE);
	QZScriptTokenizerBuffer constants;
	std::vector<uint8_t> v = with_counts(0, 1, 0, 0);
	put_constant(v, 1);
	EXPECT_EQ(load(constants, v), ERR_UNAVAILABLE);
}

// Streams whose constants were written by the independent Python encoder of the value encoding
// (tools/make_qzscript_stream_fixtures.py through tools/variant_encoder.py).
TEST_F(QZScriptTokenizerBufferTest, ConstantsInTheValueEncoding) {
	const std::string expected = "Newline Identifier(x) = [ Literal(int -7) , Literal(float 2.5) , Literal(float 0.10000000000000001) , "
								 "Literal(string text) , Literal(name name) , Literal(path a/b:c) , Literal(null) , Literal(int 5000000000) ] Newline End of file";
	EXPECT_EQ(describe_stream(read_fixture("constants_plain.qzc")), expected);
	EXPECT_EQ(describe_stream(read_fixture("constants_zstd.qzc")), expected);

	// The writer of these tests gives the same bytes as the Python encoder.
	const std::vector<uint8_t> fixture = read_fixture("constants_plain.qzc");
	std::vector<uint8_t> written;
	for (const Variant &value : { Variant(-7), Variant(2.5), Variant(0.1), Variant("text"), Variant(StringName("name")), Variant(NodePath("a/b:c")), Variant(), Variant(int64_t(5000000000)) }) {
		put_constant(written, value);
	}
	const std::vector<uint8_t> table(fixture.begin() + 12 + 16 + 8, fixture.begin() + 12 + 16 + 8 + long(written.size()));
	EXPECT_EQ(table, written);

	// Every truncation of the constant table is refused or read without passing the end.
	for (size_t cut = 28; cut < fixture.size(); cut++) {
		ErrorCapture capture;
		QZScriptTokenizerBuffer reader;
		EXPECT_NE(load(reader, std::vector<uint8_t>(fixture.begin(), fixture.begin() + long(cut))), OK) << cut;
	}
}

TEST_F(QZScriptTokenizerBufferTest, ZstdFrameContentSize) {
	const std::vector<uint8_t> declared = read_fixture("if_pass_zstd.qzc");
	const std::vector<uint8_t> streamed = read_fixture("if_pass_zstd_streamed.qzc");
	EXPECT_EQ(QZScriptTokenizerBuffer::get_zstd_frame_content_size(declared.data() + 12, int64_t(declared.size()) - 12), 79);
	EXPECT_EQ(QZScriptTokenizerBuffer::get_zstd_frame_content_size(streamed.data() + 12, int64_t(streamed.size()) - 12), QZScriptTokenizerBuffer::ZSTD_SIZE_UNKNOWN);
	EXPECT_EQ(QZScriptTokenizerBuffer::get_zstd_frame_content_size(declared.data(), 4), QZScriptTokenizerBuffer::ZSTD_NOT_A_FRAME);
	// Larger contents, compressed here by the library, agree with its own reading of the header.
	for (size_t size : { size_t(0), size_t(200), size_t(70000), size_t(5000000) }) {
		std::vector<uint8_t> data(size, 'x');
		std::vector<uint8_t> packed(ZSTD_compressBound(size));
		packed.resize(ZSTD_compress(packed.data(), packed.size(), data.data(), size, 3));
		EXPECT_EQ(QZScriptTokenizerBuffer::get_zstd_frame_content_size(packed.data(), int64_t(packed.size())), int64_t(ZSTD_getFrameContentSize(packed.data(), packed.size()))) << size;
	}
}

TEST_F(QZScriptTokenizerBufferTest, TruncatedAndFlippedStreams) {
	const std::vector<uint8_t> stream = write_stream(fixture_scripts[1]);
	for (size_t length = 0; length < stream.size(); length++) {
		ErrorCapture capture;
		QZScriptTokenizerBuffer reader;
		EXPECT_NE(load(reader, std::vector<uint8_t>(stream.begin(), stream.begin() + length)), OK) << length;
	}
	for (size_t bit = 0; bit < stream.size() * 8; bit += 3) {
		std::vector<uint8_t> flipped = stream;
		flipped[bit / 8] ^= uint8_t(1u << (bit % 8));
		ErrorCapture capture;
		QZScriptTokenizerBuffer reader;
		if (load(reader, flipped) == OK) {
			const std::vector<Token> tokens = scan_all(reader, stream.size() * 4);
			EXPECT_EQ(tokens.back().type, Token::TK_EOF) << bit;
		}
	}
}

TEST_F(QZScriptTokenizerBufferTest, AgreesWithTheTextTokenizer) {
	for (const char *script : fixture_scripts) {
		const std::vector<Token> text = scan_text(script);
		QZScriptTokenizerBuffer reader;
		ASSERT_EQ(load(reader, write_stream(script)), OK) << script;
		const std::vector<Token> stream = scan_all(reader);

		// The text tokenizer yields no "Newline" before the first line; the reader does.
		ASSERT_FALSE(stream.empty());
		EXPECT_EQ(stream[0].type, Token::TK_NEWLINE);
		ASSERT_EQ(stream.size() - 1, text.size()) << script << describe_all(text) << "\n" << describe_all(stream);
		for (size_t i = 0; i < text.size(); i++) {
			const Token &a = text[i];
			const Token &b = stream[i + 1];
			ASSERT_EQ(describe(a), describe(b)) << script << " token " << i;
			const bool made_by_reader = b.type == Token::TK_NEWLINE || b.type == Token::TK_INDENT || b.type == Token::TK_DEDENT || b.type == Token::TK_EOF;
			if (!made_by_reader) {
				EXPECT_EQ(a.start_line, b.start_line) << script << " token " << i;
				if (a.type == Token::TK_IDENTIFIER || a.type == Token::TK_LITERAL || a.type == Token::TK_ANNOTATION || (a.type >= Token::TK_IF && a.type <= Token::TK_YIELD)) {
					EXPECT_EQ(a.literal.get_type(), b.literal.get_type()) << script << " token " << i;
					EXPECT_EQ(utf8(a.literal.stringify()), utf8(b.literal.stringify())) << script << " token " << i;
				}
			}
		}
	}
}
