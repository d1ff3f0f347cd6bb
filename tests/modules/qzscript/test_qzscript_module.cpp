// The module's start-up hands the token-stream reader the engine's Zstandard decompressor and its
// value decoder, with objects refused.
#include "modules/qzscript/register_types.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"

#include "core/io/compression.h"
#include "core/io/marshalls.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

// The set-up order matters: the services in force are copied first, then the module starts and its
// services are read, and at the end the module stops and the copy goes back. The decompressor is
// judged by a round trip through the engine's own compressor, with the returned length and the
// bytes both compared.
TEST(QZScriptModuleStart, StreamReaderDecompressesThroughTheEngine) {
	const QZScriptStreamServices before = QZScriptTokenizerBuffer::get_stream_services();
	initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	const QZScriptStreamServices &services = QZScriptTokenizerBuffer::get_stream_services();
	ASSERT_NE(services.decompress_zstd, nullptr);

	std::vector<uint8_t> text(5000);
	for (size_t i = 0; i < text.size(); i++) {
		// The text is 21 characters long, so the modulo never reaches the terminating zero. 5000
		// bytes hold 238 whole repeats and end on "fu".
		text[i] = uint8_t("func _ready():\n\tpass\n"[i % 21]);
	}
	std::vector<uint8_t> packed(size_t(Compression::get_max_compressed_buffer_size(int64_t(text.size()), Compression::MODE_ZSTD)));
	const int64_t packed_size = Compression::compress(packed.data(), text.data(), int64_t(text.size()), Compression::MODE_ZSTD);
	ASSERT_GT(packed_size, 0);
	std::vector<uint8_t> out(text.size());
	EXPECT_EQ(services.decompress_zstd(out.data(), int64_t(out.size()), packed.data(), packed_size), int64_t(text.size()));
	EXPECT_EQ(out, text);
	// A frame that is not Zstandard at all is refused.
	packed[0] ^= 0xff;
	// Inverting the first byte spoils the magic number a Zstandard frame begins with. Failure
	// comes back as a negative length.
	EXPECT_LT(services.decompress_zstd(out.data(), int64_t(out.size()), packed.data(), packed_size), 0);

	uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	QZScriptTokenizerBuffer::set_stream_services(before);
}

TEST(QZScriptModuleStart, StreamReaderDecodesConstantsThroughTheEngine) {
	const QZScriptStreamServices before = QZScriptTokenizerBuffer::get_stream_services();
	initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	const QZScriptStreamServices &services = QZScriptTokenizerBuffer::get_stream_services();
	ASSERT_NE(services.decode_value, nullptr);

	Vector<uint8_t> bytes;
	ASSERT_EQ(encode_variant_to_bytes(String("text"), bytes), OK);
	Variant value;
	int used = 0;
	ASSERT_EQ(services.decode_value(value, bytes.ptr(), int(bytes.size()), &used), OK);
	EXPECT_EQ(String(value), "text");
	// Four characters of text plus eight bytes of framing: the count covers the whole encoded
	// value.
	EXPECT_EQ(used, 12);

	// A stream written by the Python encoder, constants and all.
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/qzscript/constants_plain.qzc", std::ios::binary);
	// The extra parentheses around the first iterator keep this from being read as a function
	// declaration.
	const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	Vector<uint8_t> code;
	for (uint8_t b : stream) {
		code.push_back(b);
	}
	{
		QZScriptTokenizerBuffer reader;
		ASSERT_EQ(reader.set_code_buffer(code), OK);
	}

	// An object sent in full is refused: a stream never makes objects.
	std::ifstream object_file(std::string(ZUNAR_TEST_DATA_DIR) + "/qzscript/constant_full_object.qzc", std::ios::binary);
	const std::vector<uint8_t> object_stream((std::istreambuf_iterator<char>(object_file)), std::istreambuf_iterator<char>());
	// The buffer is reused, so without this the second stream would follow the first one's bytes.
	code.clear();
	for (uint8_t b : object_stream) {
		code.push_back(b);
	}
	{
		ErrorCapture capture;
		QZScriptTokenizerBuffer reader;
		EXPECT_EQ(reader.set_code_buffer(code), ERR_UNAUTHORIZED);
		ASSERT_FALSE(capture.errors.empty());
		// The condition's text shows that the decoder was called with objects disallowed.
		EXPECT_EQ(capture.errors[0].error, "Condition \"!p_allow_objects\" is true. Returning: ERR_UNAUTHORIZED");
	}

	uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	QZScriptTokenizerBuffer::set_stream_services(before);
}
