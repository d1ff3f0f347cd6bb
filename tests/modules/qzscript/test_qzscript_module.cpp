// The module's start-up hands the token-stream reader the engine's Zstandard decompressor.
#include "modules/qzscript/register_types.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"

#include "core/io/compression.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <vector>

TEST(QZScriptModuleStart, StreamReaderDecompressesThroughTheEngine) {
	const QZScriptStreamServices before = QZScriptTokenizerBuffer::get_stream_services();
	initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	const QZScriptStreamServices &services = QZScriptTokenizerBuffer::get_stream_services();
	ASSERT_NE(services.decompress_zstd, nullptr);

	std::vector<uint8_t> text(5000);
	for (size_t i = 0; i < text.size(); i++) {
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
	EXPECT_LT(services.decompress_zstd(out.data(), int64_t(out.size()), packed.data(), packed_size), 0);

	uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	QZScriptTokenizerBuffer::set_stream_services(before);
}
