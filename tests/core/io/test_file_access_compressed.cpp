// FileAccessCompressed: the block layout byte by byte, round trips in every writable mode, a file
// built by Python's zlib, seeking and end-of-file rules, and refusal of bad headers and blocks.
#include "core/io/file_access_compressed.h"

#include "core/io/file_access_memory.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/core/io/codec_test_support.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Writes the low byte first, the same order in which le32 reads the header back, so 0x12345678
// becomes 78 56 34 12. It overwrites in place and does not grow the string, so p_offset + 4 must
// lie within r_data.
void put32(std::string &r_data, size_t p_offset, uint32_t p_value) {
	for (int i = 0; i < 4; i++) {
		r_data[p_offset + size_t(i)] = char((p_value >> (8 * i)) & 0xFF);
	}
}

class FileAccessCompressedTest : public ObjectLeakCheckTest {
protected:
	TempFolder folder;

	// The base setup comes first. A failed ASSERT in SetUp makes gtest skip the test body, so no
	// test runs with an empty folder path.
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		ASSERT_FALSE(folder.get().empty());
	}
	String path(const char *p_name) const { return to_string(folder.join(p_name)); }

	// The ASSERTs here return from this helper but do not stop the calling test, which then fails
	// again at its own read. The file is closed before returning because callers open the same
	// path straight away.
	void write_file(const String &p_path, const std::vector<uint8_t> &p_data, FileAccess::CompressionMode p_mode) {
		Ref<FileAccess> f = FileAccess::open_compressed(p_path, FileAccess::WRITE, p_mode);
		ASSERT_TRUE(f.is_valid());
		ASSERT_TRUE(f->store_buffer(p_data.data(), p_data.size()));
		f->close();
	}
	// Collects the file in pieces of p_chunk bytes until a read comes back short. With 8192 bytes
	// and a chunk of 4096 there are two full reads, and a third that returns 0 ends the loop.
	// p_chunk must be above zero, or a read of 0 bytes would not count as short and the loop would
	// not end.
	std::vector<uint8_t> read_all(const String &p_path, uint64_t p_chunk = 1000) {
		std::vector<uint8_t> out;
		Ref<FileAccess> f = FileAccess::open_compressed(p_path, FileAccess::READ);
		EXPECT_TRUE(f.is_valid());
		// EXPECT_TRUE above records the failure but carries on, so this return keeps the null
		// reference from being used.
		if (f.is_null()) {
			return out;
		}
		std::vector<uint8_t> chunk(p_chunk);
		while (true) {
			const uint64_t n = f->get_buffer(chunk.data(), p_chunk);
			// Appended before the length check, so the bytes of the final short read are kept.
			out.insert(out.end(), chunk.begin(), chunk.begin() + int64_t(n));
			if (n < p_chunk) {
				break;
			}
		}
		// End of file is a normal state after a short read, so corruption is the one error refused
		// here.
		EXPECT_EQ(f->get_error() == ERR_FILE_CORRUPT, false);
		return out;
	}
};

class FileAccessCompressedModes : public FileAccessCompressedTest, public testing::WithParamInterface<std::tuple<FileAccess::CompressionMode, size_t>> {};

TEST_P(FileAccessCompressedModes, WrittenFilesReadBackByteForByte) {
	const auto [mode, size] = GetParam();
	const std::vector<uint8_t> data = codec_test::sample_data(size, uint32_t(size));
	write_file(path("f.bin"), data, mode);
	const std::string raw = read_raw(folder.join("f.bin"));
	// 24 bytes is the smallest layout: a 16-byte header, one 4-byte table entry and the 4-byte
	// closing magic. Stopping here keeps the offsets used below inside the string.
	ASSERT_GE(raw.size(), 24u);
	// A size that is an exact multiple of 4096 gets an extra empty block. Sizes 0 and 4095 give 1
	// block, 4096 gives 2, 8192 gives 3 and 20000 gives 5.
	const uint32_t count = uint32_t(size / 4096 + 1);
	EXPECT_EQ(raw.substr(0, 4), "ZCPF");
	EXPECT_EQ(le32(raw, 4), uint32_t(mode));
	EXPECT_EQ(le32(raw, 8), 4096u);
	EXPECT_EQ(le32(raw, 12), uint32_t(size));
	uint64_t sum = 0;
	for (uint32_t i = 0; i < count; i++) {
		// The table starts at byte 16 and holds the packed size of each block, so the sum is the
		// length of the block area.
		sum += le32(raw, 16 + 4 * i);
	}
	// Header, table, blocks and closing magic must account for the whole file; a stray or lost
	// byte anywhere shows here.
	EXPECT_EQ(raw.size(), 16 + 4 * count + sum + 4);
	EXPECT_EQ(raw.substr(raw.size() - 4), "ZCPF");
	// Chunks of 1000 bytes cross block borders (the fifth covers bytes 4000 to 4999), while the
	// second read with 4096 ends exactly on them.
	EXPECT_EQ(read_all(path("f.bin")), data);
	EXPECT_EQ(read_all(path("f.bin"), 4096), data);
}

INSTANTIATE_TEST_SUITE_P(Modes, FileAccessCompressedModes,
		testing::Combine(testing::Values(FileAccess::COMPRESSION_FASTLZ, FileAccess::COMPRESSION_DEFLATE, FileAccess::COMPRESSION_ZSTD, FileAccess::COMPRESSION_GZIP),
				testing::Values(size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(8192), size_t(20000))));

TEST_F(FileAccessCompressedTest, ReadsAFileBuiltByPythonZlibOverMemory) {
	const std::vector<uint8_t> plain = codec_test::read_fixture("compression/plain.bin");
	std::vector<uint8_t> packed = codec_test::read_fixture("compression/plain.zcpf");
	ASSERT_GT(packed.size(), 20u);
	Ref<FileAccessMemory> mem;
	mem.instantiate();
	// The memory access works directly on packed, so that vector has to stay alive and unresized
	// while f is in use.
	mem->open_buffer(packed.data(), packed.size());
	uint8_t magic[4];
	// open_after_magic expects the four magic bytes to be consumed already, so they are read by
	// hand first.
	ASSERT_EQ(mem->get_buffer(magic, 4), 4u);
	Ref<FileAccessCompressed> f;
	f.instantiate();
	ASSERT_EQ(f->open_after_magic(mem), OK);
	EXPECT_EQ(f->get_length(), plain.size());
	std::vector<uint8_t> out(plain.size());
	EXPECT_EQ(f->get_buffer(out.data(), out.size()), plain.size());
	EXPECT_EQ(out, plain);
	// Random access: a seek decompresses only the target block.
	f->seek(10000);
	EXPECT_EQ(f->get_8(), plain[10000]);
	// Going backwards after the read at 10000 shows that an earlier block can be loaded again. One
	// byte read at 5 leaves the position at 6.
	f->seek(5);
	EXPECT_EQ(f->get_8(), plain[5]);
	EXPECT_EQ(f->get_position(), 6u);
}

TEST_F(FileAccessCompressedTest, EndOfFileRulesAtBlockBoundaries) {
	// 8192 bytes make two full blocks of 4096 and an empty third, which is what the rules below
	// depend on.
	const std::vector<uint8_t> data = codec_test::sample_data(8192);
	write_file(path("f.bin"), data, FileAccess::COMPRESSION_ZSTD);
	Ref<FileAccess> f = FileAccess::open_compressed(path("f.bin"), FileAccess::READ);
	ASSERT_TRUE(f.is_valid());
	std::vector<uint8_t> out(8192);
	EXPECT_EQ(f->get_buffer(out.data(), 8192), 8192u);
	uint8_t b;
	// Passing through the empty third block: no end of file yet, the next read sets it.
	EXPECT_EQ(f->get_buffer(&b, 1), 0u);
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_buffer(&b, 1), 0u);
	EXPECT_TRUE(f->eof_reached());
	EXPECT_EQ(f->get_error(), ERR_FILE_EOF);

	ErrorCapture capture;
	// The length itself is a legal position and one past it is refused, so 8193 reports an error
	// and 8192 does not.
	f->seek(8193);
	EXPECT_EQ(capture.last_error(), "Condition \"p_position > read_total\" is true.");
	f->seek(8192);
	// After a seek to the end, a single one-byte read is enough to set end of file, unlike the two
	// needed above.
	EXPECT_EQ(f->get_buffer(&b, 1), 0u);
	EXPECT_TRUE(f->eof_reached());
	// A successful seek clears the end-of-file state.
	f->seek(100);
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_8(), data[100]);
	f->seek_end(-1);
	EXPECT_EQ(f->get_8(), data[8191]);

	// An empty file: a one-byte read does not set end of file, a two-byte read does.
	write_file(path("empty.bin"), {}, FileAccess::COMPRESSION_DEFLATE);
	Ref<FileAccess> e = FileAccess::open_compressed(path("empty.bin"), FileAccess::READ);
	ASSERT_TRUE(e.is_valid());
	EXPECT_EQ(e->get_length(), 0u);
	EXPECT_EQ(e->get_buffer(out.data(), 2), 0u);
	EXPECT_TRUE(e->eof_reached());
}

TEST_F(FileAccessCompressedTest, WritingSeeksAndOverwrites) {
	Ref<FileAccess> f = FileAccess::open_compressed(path("f.bin"), FileAccess::WRITE_READ, FileAccess::COMPRESSION_FASTLZ);
	ASSERT_TRUE(f.is_valid());
	std::vector<uint8_t> data = codec_test::sample_data(1000);
	f->store_buffer(data.data(), data.size());
	f->seek(10);
	// Replaces bytes 10 to 13 inside the data already stored, so the length stays 1000 and the
	// position becomes 14.
	f->store_32(0xDEADBEEF);
	EXPECT_EQ(f->get_length(), 1000u);
	ErrorCapture capture;
	// Writers may not seek past their length either: the call is refused and the position stays at
	// 14.
	f->seek(1001);
	EXPECT_EQ(f->get_position(), 14u);
	f->close();
	// The four bytes are in little-endian order, as store_32 writes them.
	memcpy(data.data() + 10, "\xEF\xBE\xAD\xDE", 4);
	EXPECT_EQ(read_all(path("f.bin")), data);
}

TEST_F(FileAccessCompressedTest, RefusesWhatItCannotWrite) {
	ErrorCapture capture;
	Error err = OK;
	EXPECT_TRUE(FileAccess::open_compressed(path("b.bin"), FileAccess::READ_WRITE).is_null());
	EXPECT_EQ(FileAccess::get_open_error(), ERR_UNAVAILABLE);
	// Brotli cannot compress: refused before anything is written.
	EXPECT_TRUE(FileAccess::open_compressed(path("b.bin"), FileAccess::WRITE, FileAccess::COMPRESSION_BROTLI).is_null());
	EXPECT_FALSE(FileAccess::exists(path("b.bin")));
	(void)err;
	// The header records 32-bit sizes: 4 GiB or more is refused before any copy.
	Ref<FileAccess> f = FileAccess::open_compressed(path("big.bin"), FileAccess::WRITE);
	ASSERT_TRUE(f.is_valid());
	uint8_t byte = 1;
	// 0x100000000 is one more than a 32-bit field can hold. There is a single valid byte behind
	// the pointer, so the size has to be refused before the source is touched.
	EXPECT_FALSE(f->store_buffer(&byte, 0x100000000ull));
	EXPECT_EQ(f->get_length(), 0u);
}

TEST_F(FileAccessCompressedTest, ConfigurePadsAndCutsTheMagic) {
	Ref<FileAccessCompressed> f;
	f.instantiate();
	f->configure("AB", Compression::MODE_DEFLATE, 64);
	ASSERT_EQ(f->open_internal(path("m.bin"), FileAccess::WRITE), OK);
	f->store_8(5);
	f->close();
	EXPECT_EQ(read_raw(folder.join("m.bin")).substr(0, 4), "AB  ");
	// The same object is configured and opened again after close. The magic takes exactly four
	// bytes: shorter ones are filled with spaces, longer ones lose their tail.
	f->configure("SIXCHR", Compression::MODE_DEFLATE, 64);
	ASSERT_EQ(f->open_internal(path("m.bin"), FileAccess::WRITE), OK);
	f->close();
	EXPECT_EQ(read_raw(folder.join("m.bin")).substr(0, 4), "SIXC");
	// Reading with another magic is unrecognised.
	f->configure("ZCMP");
	EXPECT_EQ(f->open_internal(path("m.bin"), FileAccess::READ), ERR_FILE_UNRECOGNIZED);
}

TEST_F(FileAccessCompressedTest, BadHeadersAndBlocksAreCorrupt) {
	// 10000 / 4096 + 1 gives 3 blocks, so the table fills bytes 16 to 27 and the first block
	// starts at byte 28.
	const std::vector<uint8_t> data = codec_test::sample_data(10000);
	write_file(path("f.bin"), data, FileAccess::COMPRESSION_ZSTD);
	const std::string good = read_raw(folder.join("f.bin"));
	ErrorCapture capture;

	struct Case {
		const char *name;
		size_t offset;
		uint32_t value;
		Error open_error; // OK: the damage shows when its block is read
	};
	// Offsets follow the header: mode at 4, block size at 8, total size at 12, table from 16. A
	// total of 0xFFFFFFFF would need 1048576 table entries, or 4 MiB. Damage to the first block
	// already fails the open, while damage to the second shows during reading.
	const Case cases[] = {
		{ "block size 0", 8, 0, ERR_FILE_CORRUPT },
		{ "table larger than the file", 12, 0xFFFFFFFF, ERR_FILE_CORRUPT },
		{ "block past the end", 16, 0x7FFFFFFF, ERR_FILE_CORRUPT },
		{ "unknown mode", 4, 77, ERR_FILE_CORRUPT },
		{ "block size beyond the accepted", 8, 0xFFFFFFF0, ERR_FILE_CORRUPT },
		{ "first block damaged", 16 + 12 + 6, 0x12345678, ERR_FILE_CORRUPT },
		{ "second block shortened", 20, 0, OK },
	};
	for (const Case &c : cases) {
		// Each case damages a fresh copy, so faults do not add up.
		std::string bad = good;
		put32(bad, c.offset, c.value);
		write_raw(folder.join("bad.bin"), bad);
		Ref<FileAccess> f = FileAccess::open_compressed(path("bad.bin"), FileAccess::READ);
		EXPECT_EQ(FileAccess::get_open_error(), c.open_error) << c.name;
		if (c.open_error != OK) {
			EXPECT_TRUE(f.is_null()) << c.name;
			continue;
		}
		ASSERT_TRUE(f.is_valid()) << c.name;
		std::vector<uint8_t> out(10000);
		// A corrupt block stops the read; its stale bytes are never served.
		EXPECT_EQ(f->get_buffer(out.data(), 10000), 4096u) << c.name;
		EXPECT_EQ(f->get_error(), ERR_FILE_CORRUPT) << c.name;
		EXPECT_EQ(capture.errors.back().message, "Compressed file is corrupt.");
	}
}

} // namespace
