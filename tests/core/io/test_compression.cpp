// The whole-buffer compression service: round trips in every mode, streams made by outside tools
// (Python zlib/gzip, the zstd and brotli programs) and our streams read back by gzip and zstd,
// dynamic decompression limits, and the FastLZ padding rules.
#include "core/io/compression.h"
#include "core/io/fastlz/fastlz.h"

#include "tests/core/io/codec_test_support.h"
#include "tests/error_capture.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <zstd.h>

#include <cstring>
#include <functional>

namespace {

using codec_test::read_fixture;
using codec_test::sample_data;

// Sizes the output by the bound for the mode, compresses, then cuts it to the length written. An
// empty result means that the call failed, which callers must check before they index into it.
std::vector<uint8_t> compress_vec(const std::vector<uint8_t> &p_src, Compression::Mode p_mode) {
	const int64_t bound = Compression::get_max_compressed_buffer_size(int64_t(p_src.size()), p_mode);
	// The bound is -1 for refused input; cast directly to size_t it would ask for an enormous
	// allocation.
	std::vector<uint8_t> out(size_t(bound > 0 ? bound : 0));
	const int64_t n = Compression::compress(out.data(), p_src.data(), int64_t(p_src.size()), p_mode);
	out.resize(n > 0 ? size_t(n) : 0);
	return out;
}

Vector<uint8_t> to_vector(const std::vector<uint8_t> &p_src) {
	Vector<uint8_t> v;
	v.resize(int64_t(p_src.size()));
	// An empty std::vector may hand out a null pointer, which memcpy must not be given even for
	// zero bytes.
	if (!p_src.empty()) {
		memcpy(v.ptrw(), p_src.data(), p_src.size());
	}
	return v;
}

std::vector<uint8_t> from_vector(const Vector<uint8_t> &p_src) {
	return std::vector<uint8_t>(p_src.ptr(), p_src.ptr() + p_src.size());
}

class CompressionRoundTrip : public testing::TestWithParam<std::tuple<Compression::Mode, size_t>> {};

TEST_P(CompressionRoundTrip, DecompressGivesTheSourceBack) {
	const auto [mode, size] = GetParam();
	// Size 70000 takes its bytes from random_data and the other sizes from sample_data, so the
	// bound check below runs on two kinds of input.
	const std::vector<uint8_t> src = size == 70000 ? codec_test::random_data(size) : sample_data(size);
	const std::vector<uint8_t> packed = compress_vec(src, mode);
	ASSERT_FALSE(packed.empty());
	ASSERT_LE(int64_t(packed.size()), Compression::get_max_compressed_buffer_size(int64_t(size), mode));
	// The spare byte keeps the buffer from being empty when size is 0. The capacity passed on is
	// still size, and the spare is cut off before the comparison.
	std::vector<uint8_t> back(size + 1);
	const int64_t n = Compression::decompress(back.data(), int64_t(size), packed.data(), int64_t(packed.size()), mode);
	ASSERT_EQ(n, int64_t(size));
	back.resize(size);
	EXPECT_EQ(back, src);
}

// Four modes times nine sizes give 36 cases. Sizes 15 and 16 lie on either side of the FastLZ
// padding limit, 65535 and 65536 on either side of its level switch.
INSTANTIATE_TEST_SUITE_P(Modes, CompressionRoundTrip,
		testing::Combine(testing::Values(Compression::MODE_FASTLZ, Compression::MODE_DEFLATE, Compression::MODE_ZSTD, Compression::MODE_GZIP),
				testing::Values(size_t(0), size_t(1), size_t(15), size_t(16), size_t(1000), size_t(65535), size_t(65536), size_t(70000), size_t(300000))));

TEST(CompressionFastLZ, ShortSourcesArePaddedToSixteenBytes) {
	for (size_t size = 0; size < 16; size++) {
		const std::vector<uint8_t> src = sample_data(size, uint32_t(size));
		const std::vector<uint8_t> packed = compress_vec(src, Compression::MODE_FASTLZ);
		ASSERT_FALSE(packed.empty());
		// The stream decodes to the source followed by zeros up to 16 bytes.
		uint8_t full[16];
		// Calls the raw decoder, which shows the padding that Compression::decompress hides: a
		// 3-byte source comes out here as its 3 bytes and 13 zeros.
		ASSERT_EQ(fastlz::decompress(packed.data(), int(packed.size()), full, 16), 16);
		for (size_t i = 0; i < 16; i++) {
			EXPECT_EQ(full[i], i < size ? src[i] : 0) << i;
		}
		std::vector<uint8_t> back(16, 0xAA);
		// The capacity is the source size, so the padded 16 bytes must be cut to it and the result
		// is size, not 16. The buffer has 16 bytes and size is at most 15, so the marker at
		// back[size] is in range.
		EXPECT_EQ(Compression::decompress(back.data(), int64_t(size), packed.data(), int64_t(packed.size()), Compression::MODE_FASTLZ), int64_t(size));
		EXPECT_TRUE(std::equal(src.begin(), src.end(), back.begin()));
		EXPECT_EQ(back[size], 0xAA); // nothing written past the capacity
	}
}

TEST(CompressionFastLZ, SmallCapacityRefusesDataThatIsNotSixteenBytes) {
	// The reader of a small block gets an error, not scratch bytes the decoder never wrote.
	const std::vector<uint8_t> src = sample_data(40);
	// This stream decodes to 40 bytes. A capacity below 16 implies a block padded to exactly 16,
	// so the mismatch must be reported as -1 and not as 8 bytes read.
	const std::vector<uint8_t> packed = compress_vec(src, Compression::MODE_FASTLZ);
	uint8_t back[8];
	ErrorCapture capture;
	EXPECT_EQ(Compression::decompress(back, 8, packed.data(), int64_t(packed.size()), Compression::MODE_FASTLZ), -1);
	// The top three bits of the first byte hold the level; 0xFF gives 7, which the decoder does
	// not know.
	const uint8_t garbage[3] = { 0xFF, 0xFF, 0xFF };
	EXPECT_EQ(Compression::decompress(back, 8, garbage, 3, Compression::MODE_FASTLZ), -1);
}

TEST(CompressionFastLZ, LevelFollowsTheInputSize) {
	const std::vector<uint8_t> small = sample_data(65535);
	const std::vector<uint8_t> large = sample_data(65536);
	// The level is in the top three bits of the first byte, stored as level minus one: 0 is level
	// 1, used up to 65535 bytes, and 1 is level 2, used from 65536 on. The lower five bits belong
	// to the first literal run and are shifted out.
	EXPECT_EQ(compress_vec(small, Compression::MODE_FASTLZ)[0] >> 5, 0);
	EXPECT_EQ(compress_vec(large, Compression::MODE_FASTLZ)[0] >> 5, 1);
}

TEST(CompressionFastLZ, DecoderRejectsBrokenStreamsWithZero) {
	const std::vector<uint8_t> src = sample_data(5000);
	const std::vector<uint8_t> packed = compress_vec(src, Compression::MODE_FASTLZ);
	std::vector<uint8_t> out(5000);
	// Cut short, output too small, match before the start of the output, unknown level.
	EXPECT_EQ(fastlz::decompress(packed.data(), int(packed.size()) - 1, out.data(), 5000) == 5000, false);
	// One byte too little room must give 0, not a partial count of 4999.
	EXPECT_EQ(fastlz::decompress(packed.data(), int(packed.size()), out.data(), 4999), 0);
	// 0x00 is level 1 with one literal, 'a'. 0x20 then starts a match of length 1 + 2 = 3, and
	// 0x05 puts it at distance 5 + 1 = 6, though just one byte has been written.
	const uint8_t back_ref[] = { 0x00, 'a', 0x20, 0x05 };
	EXPECT_EQ(fastlz::decompress(back_ref, 4, out.data(), 100), 0);
	// 0x40 >> 5 is 2, which would be a third level.
	const uint8_t level3[] = { 0x40, 'a' };
	EXPECT_EQ(fastlz::decompress(level3, 2, out.data(), 100), 0);
}

TEST(CompressionFastLZ, DecodesHandWrittenStreamsOfBothLevels) {
	// Level 1: literal "abc", match length 5 at distance 3 ("abcab"), literal "Z".
	const uint8_t l1[] = { 0x02, 'a', 'b', 'c', uint8_t((3 << 5) | 0), 0x02, 0x00, 'Z' };
	uint8_t out[64];
	// 0x02 is a run of 2 + 1 = 3 literals; 0x60 with 0x02 is a match of length 3 + 2 at distance 2
	// + 1; 0x00 is one more literal. That makes 3 + 5 + 1 = 9 bytes. The match is longer than its
	// distance, so it has to copy bytes that it has itself just written.
	ASSERT_EQ(fastlz::decompress(l1, sizeof(l1), out, 64), 9);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 9), "abcabcabZ");
	// Level 2: literal "x", run of 20 copies at distance 1 through the 255-terminated length,
	// then a far match (distance 8,192 + 1) is out of range here and rejected.
	const uint8_t l2[] = { 0x20, 'x', uint8_t(7 << 5), 11, 0x00 };
	// The length field 7 means 7 + 2 = 9 plus the following bytes up to the first that is not 255.
	// Here that is 11, so 20 copies follow the one literal and the total is 21.
	ASSERT_EQ(fastlz::decompress(l2, sizeof(l2), out, 64), 21);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 21), std::string(21, 'x'));
	// Offset bits 31 followed by 255 are the largest near offset, 31 * 256 + 255 = 8191, and
	// announce two more offset bytes, high byte first. They add 1, and with the usual plus one the
	// distance is 8193.
	const uint8_t far[] = { 0x20, 'x', uint8_t((1 << 5) | 31), 255, 0x00, 0x01 };
	EXPECT_EQ(fastlz::decompress(far, sizeof(far), out, 64), 0);
}

TEST(CompressionBounds, FastLZBoundsFollowTheTable) {
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(0, Compression::MODE_FASTLZ), 66);
	// Sources below 16 bytes are padded, and the bound does not drop under 66, so 0 and 10 give
	// the same answer.
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(10, Compression::MODE_FASTLZ), 66);
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(1000, Compression::MODE_FASTLZ), 1060);
	// Six percent on top of the source, as with 1000 and 1060. This result is above the 32-bit
	// signed maximum of 2147483647, so the arithmetic has to be done in 64 bits.
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(2100000000, Compression::MODE_FASTLZ), 2226000000);
	ErrorCapture capture;
	// 2147483648 is 2^31, one more than a signed 32-bit length can hold.
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(2147483648ll, Compression::MODE_FASTLZ), -1);
	EXPECT_NE(capture.errors.back().message.find("Cannot compress a FastLZ/LZ77 file 2 GiB or larger."), std::string::npos);
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(1000, Compression::MODE_ZSTD), int64_t(ZSTD_compressBound(1000)));
}

TEST(CompressionBrotli, CompressIsRefusedDecompressWorks) {
	ErrorCapture capture;
	uint8_t dst[100];
	const uint8_t src[4] = { 1, 2, 3, 4 };
	EXPECT_EQ(Compression::compress(dst, src, 4, Compression::MODE_BROTLI), -1);
	EXPECT_EQ(capture.errors.back().message, "Only brotli decompression is supported.");
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(4, Compression::MODE_BROTLI), -1);
	// A number outside the known modes is refused with the same -1 as Brotli.
	EXPECT_EQ(Compression::compress(dst, src, 4, Compression::Mode(9)), -1);

	const std::vector<uint8_t> plain = read_fixture("compression/plain.bin");
	const std::vector<uint8_t> br = read_fixture("compression/plain.br");
	std::vector<uint8_t> out(plain.size());
	EXPECT_EQ(Compression::decompress(out.data(), int64_t(out.size()), br.data(), int64_t(br.size()), Compression::MODE_BROTLI), int64_t(plain.size()));
	EXPECT_EQ(out, plain);
}

// A fixture path, as read_fixture takes it, and the mode that must decode it. Every stream is
// compared with the same plain.bin.
struct OutsideStream {
	const char *file;
	Compression::Mode mode;
};

class CompressionOutsideStreams : public testing::TestWithParam<OutsideStream> {};

TEST_P(CompressionOutsideStreams, DecompressAndDecompressDynamicReadThem) {
	const std::vector<uint8_t> plain = read_fixture("compression/plain.bin");
	const std::vector<uint8_t> packed = read_fixture(GetParam().file);
	ASSERT_FALSE(plain.empty());
	ASSERT_FALSE(packed.empty());
	std::vector<uint8_t> out(plain.size());
	EXPECT_EQ(Compression::decompress(out.data(), int64_t(out.size()), packed.data(), int64_t(packed.size()), GetParam().mode), int64_t(plain.size()));
	EXPECT_EQ(out, plain);
	// Dynamic decompression does not take zstd, which CompressionDynamic checks on its own.
	if (GetParam().mode != Compression::MODE_ZSTD) {
		Vector<uint8_t> dynamic;
		// A maximum of -1 means no limit; the vector grows to whatever the stream holds.
		EXPECT_EQ(Compression::decompress_dynamic(&dynamic, -1, packed.data(), int64_t(packed.size()), GetParam().mode), 0);
		EXPECT_EQ(from_vector(dynamic), plain);
		// A maximum equal to the output size passes; one byte less fails and empties the vector.
		EXPECT_EQ(Compression::decompress_dynamic(&dynamic, int64_t(plain.size()), packed.data(), int64_t(packed.size()), GetParam().mode), 0);
		// -5 is the number of zlib's Z_BUF_ERROR, and the Brotli fixture has to give the same
		// code.
		EXPECT_EQ(Compression::decompress_dynamic(&dynamic, int64_t(plain.size()) - 1, packed.data(), int64_t(packed.size()), GetParam().mode), -5);
		EXPECT_EQ(dynamic.size(), 0);
		// A stream cut short fails and leaves the vector empty.
		dynamic = to_vector(plain);
		// The vector was refilled just above because the previous failure had left it empty;
		// otherwise the size check below would pass without proving anything.
		EXPECT_EQ(Compression::decompress_dynamic(&dynamic, -1, packed.data(), int64_t(packed.size()) - 10, GetParam().mode), -5);
		EXPECT_EQ(dynamic.size(), 0);
	}
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CompressionOutsideStreams,
		testing::Values(OutsideStream{ "compression/plain.zlib", Compression::MODE_DEFLATE }, OutsideStream{ "compression/plain.gz", Compression::MODE_GZIP },
				OutsideStream{ "compression/plain.zst", Compression::MODE_ZSTD }, OutsideStream{ "compression/plain.br", Compression::MODE_BROTLI }));

TEST(CompressionOutsideStreams, OurStreamsReadBackWithGzipAndZstdPrograms) {
	TempFolder tmp;
	const std::vector<uint8_t> src = sample_data(50000);
	const std::string path = tmp.join("stream");
	EXPECT_EQ(codec_test::run_program("gzip -dc < " + path, path, compress_vec(src, Compression::MODE_GZIP)), src);
	EXPECT_EQ(codec_test::run_program("zstd -qdc < " + path, path, compress_vec(src, Compression::MODE_ZSTD)), src);
	// zlib.decompress expects the zlib header and checksum by default, so this also shows that
	// MODE_DEFLATE does not write a bare deflate stream.
	EXPECT_EQ(codec_test::run_program("python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],\"rb\").read()))' " + path, path, compress_vec(src, Compression::MODE_DEFLATE)), src);
}

TEST(CompressionHeaders, DeflateHasZlibHeaderGzipHasMagic) {
	const std::vector<uint8_t> src = sample_data(100);
	const std::vector<uint8_t> deflate = compress_vec(src, Compression::MODE_DEFLATE);
	const std::vector<uint8_t> gzip = compress_vec(src, Compression::MODE_GZIP);
	EXPECT_EQ(deflate[0] & 0x0F, 8); // CM = deflate
	// The zlib header read as one big-endian number must be a multiple of 31: 0x78 0x9C, for
	// example, is 30876 = 31 * 996.
	EXPECT_EQ(((deflate[0] << 8) | deflate[1]) % 31, 0);
	EXPECT_EQ(gzip[0], 0x1F);
	EXPECT_EQ(gzip[1], 0x8B);
}

TEST(CompressionDynamic, RefusesEmptySourcesAndOtherModes) {
	ErrorCapture capture;
	Vector<uint8_t> out;
	const uint8_t src[4] = { 1, 2, 3, 4 };
	// The mode is a supported one, so the -3 comes from the empty source and differs from the -1
	// for a refused mode.
	EXPECT_EQ(Compression::decompress_dynamic(&out, -1, src, 0, Compression::MODE_GZIP), -3);
	EXPECT_EQ(Compression::decompress_dynamic(&out, -1, src, 4, Compression::MODE_FASTLZ), -1);
	EXPECT_EQ(capture.errors.back().message, "Dynamic decompression is only supported with gzip, DEFLATE, and Brotli compression methods.");
	EXPECT_EQ(Compression::decompress_dynamic(&out, -1, src, 4, Compression::MODE_ZSTD), -1);
}

// The reports name the conditions by their documented texts (zlib's end-of-stream code is 1).
TEST(CompressionDynamic, FailuresReportTheirConditionTexts) {
	const std::vector<uint8_t> deflated = compress_vec(sample_data(3000), Compression::MODE_DEFLATE);
	const uint8_t src[4] = { 1, 2, 3, 4 };
	// Room for 100 of the 3000 bytes, so inflate stops before the end of the stream and the first
	// case gets its error.
	std::vector<uint8_t> out(100);
	Vector<uint8_t> dynamic;
	const struct {
		const char *name;
		// Results are widened to one type so that both decompression calls fit the same table. The
		// lambdas refer to the locals above, which outlive the loop.
		std::function<int64_t()> run;
		int64_t result;
		const char *text;
	} cases[] = {
		{ "inflate stops short of the end", [&] { return Compression::decompress(out.data(), 100, deflated.data(), int64_t(deflated.size()), Compression::MODE_DEFLATE); },
				-1, "Condition \"err != 1\" is true. Returning: -1" },
		{ "empty dynamic source", [&] { return int64_t(Compression::decompress_dynamic(&dynamic, -1, src, 0, Compression::MODE_GZIP)); },
				-3, "Condition \"p_src_size <= 0\" is true. Returning: (-3)" },
		{ "dynamic mode without streaming", [&] { return int64_t(Compression::decompress_dynamic(&dynamic, -1, src, 4, Compression::MODE_FASTLZ)); },
				-1, "Condition \"p_mode != MODE_DEFLATE && p_mode != MODE_GZIP\" is true. Returning: (-1)" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// A fresh capture for each case, so the count of one covers that case alone.
		ErrorCapture capture;
		EXPECT_EQ(c.run(), c.result);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.text);
	}
}

TEST(CompressionDynamic, CorruptDataGivesDataErrorAndWarning) {
	ErrorCapture capture;
	std::vector<uint8_t> packed = compress_vec(sample_data(3000), Compression::MODE_DEFLATE);
	// 0x78 0x9C is a valid zlib header, which makes sure that decoding gets past it and fails on
	// the block data that follows.
	packed[0] = 0x78;
	packed[1] = 0x9C;
	packed[2] = 0xFF; // reserved block type
	packed[3] = 0xFF;
	Vector<uint8_t> out;
	// -3 is the number of zlib's Z_DATA_ERROR, distinct from the -5 for output over the limit or a
	// stream cut short.
	EXPECT_EQ(Compression::decompress_dynamic(&out, -1, packed.data(), int64_t(packed.size()), Compression::MODE_DEFLATE), -3);
	EXPECT_EQ(out.size(), 0);
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().type, ERROR_TYPE_WARNING);
	// Brotli garbage too.
	EXPECT_EQ(Compression::decompress_dynamic(&out, -1, packed.data(), int64_t(packed.size()), Compression::MODE_BROTLI), -3);
}

TEST(CompressionZstd, CorruptDataIsANegativeResult) {
	std::vector<uint8_t> packed = compress_vec(sample_data(3000), Compression::MODE_ZSTD);
	// The middle is found from the full length, so the bits are flipped before the end is cut.
	// With three bytes missing the frame is incomplete whatever the flipped byte does, and any
	// negative result is accepted.
	packed[packed.size() / 2] ^= 0x55;
	packed.resize(packed.size() - 3);
	std::vector<uint8_t> out(3000);
	EXPECT_LT(Compression::decompress(out.data(), 3000, packed.data(), int64_t(packed.size()), Compression::MODE_ZSTD), 0);
}

TEST(CompressionZstd, LongDistanceSettingsRoundTrip) {
	const bool old_ldm = Compression::zstd_long_distance_matching;
	// The setting is shared by the whole process, so the old value is put back at the end. The
	// checks in between are EXPECT and not ASSERT, because an early return would leave it switched
	// on for later tests.
	Compression::zstd_long_distance_matching = true;
	const std::vector<uint8_t> src = sample_data(200000);
	const std::vector<uint8_t> packed = compress_vec(src, Compression::MODE_ZSTD);
	std::vector<uint8_t> out(src.size());
	EXPECT_EQ(Compression::decompress(out.data(), int64_t(out.size()), packed.data(), int64_t(packed.size()), Compression::MODE_ZSTD), int64_t(src.size()));
	EXPECT_EQ(out, src);
	Compression::zstd_long_distance_matching = old_ldm;
}

} // namespace
