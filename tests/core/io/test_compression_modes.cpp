// Compression modes that name no compressor: any 32-bit value can come from a script or a file,
// and every entry refuses it with its failure value instead of reading an invalid enumeration.
// Opening a compressed file with such a mode fails at once.
#include "core/io/compression.h"
#include "core/io/file_access.h"
#include "drivers/unix/file_access_unix.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

const int32_t unsupported_modes[] = { -1, 5, 6, 7, 100, INT32_MIN, INT32_MAX };

TEST(CompressionModes, UnsupportedModesAreRefused) {
	const uint8_t source[32] = { 1, 2, 3, 4 };
	uint8_t out[256];
	Vector<uint8_t> dynamic;
	for (const int32_t value : unsupported_modes) {
		SCOPED_TRACE(value);
		EXPECT_FALSE(Compression::is_valid_mode(value));
		const Compression::Mode mode = Compression::Mode(value);
		ErrorCapture capture;
		EXPECT_EQ(Compression::get_max_compressed_buffer_size(32, mode), -1);
		EXPECT_EQ(Compression::compress(out, source, 32, mode), -1);
		EXPECT_EQ(Compression::decompress(out, sizeof(out), source, 32, mode), -1);
		EXPECT_EQ(Compression::decompress_dynamic(&dynamic, -1, source, 32, mode), -1);
		EXPECT_EQ(capture.errors.size(), 4u);
	}
	for (const int32_t value : { 0, 1, 2, 3, 4 }) {
		EXPECT_TRUE(Compression::is_valid_mode(value)) << value;
	}
}

class CompressionModesFiles : public ObjectLeakCheckTest {
protected:
	TempFolder folder;
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		ASSERT_FALSE(folder.get().empty());
	}
};

TEST_F(CompressionModesFiles, OpeningWithAnUnsupportedModeFails) {
	const String path = String::parse_utf8(folder.join("data.bin").c_str());
	for (const int32_t value : unsupported_modes) {
		SCOPED_TRACE(value);
		ErrorCapture capture;
		EXPECT_TRUE(FileAccess::open_compressed(path, FileAccess::WRITE, FileAccess::CompressionMode(value)).is_null());
		EXPECT_EQ(FileAccess::get_open_error(), ERR_INVALID_PARAMETER);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Unsupported compression mode: " + std::to_string(value) + ".");
		EXPECT_FALSE(FileAccess::exists(path));
	}
	// A supported mode still opens.
	Ref<FileAccess> f = FileAccess::open_compressed(path, FileAccess::WRITE, FileAccess::COMPRESSION_ZSTD);
	ASSERT_TRUE(f.is_valid());
	EXPECT_TRUE(f->store_string("packed"));
	f->close();
	f = FileAccess::open_compressed(path, FileAccess::READ, FileAccess::COMPRESSION_ZSTD);
	ASSERT_TRUE(f.is_valid());
	EXPECT_EQ(f->get_as_text(), "packed");
}

} // namespace
