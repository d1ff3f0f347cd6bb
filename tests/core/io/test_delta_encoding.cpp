// The delta decoder against patches made by `zstd --patch-from` (tools/make_pack_fixtures.py),
// whose results `zstd -d --patch-from` reproduces: a good patch, each refused header, a frame
// without its content size, and frames whose declared size is a lie.
#include "core/io/delta_encoding.h"

#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Joins the name to packs/ under ZUNAR_TEST_DATA_DIR, a macro that has to be a string literal or
// convertible to std::string.
Vector<uint8_t> fixture(const char *p_name) {
	return bytes_of(read_raw(std::string(ZUNAR_TEST_DATA_DIR) + "/packs/" + p_name));
}

TEST(DeltaEncoding, ChainedPatchesRebuildEachVersion) {
	Vector<uint8_t> v2;
	ASSERT_EQ(DeltaEncoding::decode_delta(fixture("delta_v1.txt"), fixture("delta_v1_v2.qzdl"), v2), OK);
	EXPECT_EQ(v2, fixture("delta_v2.txt"));
	Vector<uint8_t> v3;
	// Decodes against the v2 just rebuilt, not its fixture, so the chain works only if the first
	// output is exact.
	ASSERT_EQ(DeltaEncoding::decode_delta(v2, fixture("delta_v2_v3.qzdl"), v3), OK);
	EXPECT_EQ(v3, fixture("delta_v3.txt"));
}

TEST(DeltaEncoding, RefusedPatches) {
	Vector<uint8_t> wrong_version = fixture("delta_v1_v2.qzdl");
	// Byte 4 follows the four letters of the magic and holds the version.
	wrong_version.write[4] = 2;
	Vector<uint8_t> wrong_magic = fixture("delta_v1_v2.qzdl");
	wrong_magic.write[0] = 'X';
	Vector<uint8_t> cut = fixture("delta_v1_v2.qzdl");
	// Only the tail goes, so magic and version still pass and the failure comes from the frame.
	cut.resize(cut.size() - 3);
	// A null message leaves the text unchecked. Four bytes are too small, while five, a bare
	// header, get past that check and fail for want of a frame.
	const struct {
		const char *name;
		Vector<uint8_t> patch;
		Error error;
		const char *message;
	} cases[] = {
		{ "four bytes", bytes_of("QZDL"), ERR_INVALID_DATA, "Failed to decode delta. File size (4) is too small." },
		{ "empty", Vector<uint8_t>(), ERR_INVALID_DATA, "Failed to decode delta. File size (0) is too small." },
		{ "magic", wrong_magic, ERR_FILE_CORRUPT, "Failed to decode delta. Header is invalid." },
		{ "version", wrong_version, ERR_FILE_UNRECOGNIZED, "Failed to decode delta. Expected version 1 but found 2." },
		{ "no content size", fixture("delta_no_size.qzdl"), FAILED, nullptr },
		{ "header only", bytes_of(std::string("QZDL\x01", 5)), FAILED, nullptr },
		{ "cut frame", cut, FAILED, nullptr },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ErrorCapture capture;
		// Filled beforehand to show that a refused patch leaves the caller's output alone.
		Vector<uint8_t> out = bytes_of("untouched");
		EXPECT_EQ(DeltaEncoding::decode_delta(fixture("delta_v1.txt"), c.patch, out), c.error);
		EXPECT_EQ(out, bytes_of("untouched"));
		ASSERT_FALSE(capture.errors.empty());
		if (c.message) {
			EXPECT_EQ(capture.errors.back().message, c.message);
		}
	}
}

TEST(DeltaEncoding, NoSizeMessageQuotesZstd) {
	ErrorCapture capture;
	Vector<uint8_t> out;
	EXPECT_EQ(DeltaEncoding::decode_delta(fixture("delta_v1.txt"), fixture("delta_no_size.qzdl"), out), FAILED);
	ASSERT_FALSE(capture.errors.empty());
	// rfind from position 0 can match only at the start, so this is a prefix test that leaves the
	// code number open.
	EXPECT_EQ(capture.errors.back().message.rfind("Failed to decode delta. Unable to find decompressed size. Zstandard reported error code ", 0), 0u);
}

// The size field is little-endian: 0x40 in its eighth byte is 64 * 2^56 = 2^62. The strings are
// built with explicit lengths because a plain literal would end at its first zero byte.
TEST(DeltaEncoding, DeclaredSizeBeyondWhatTheFrameCanHoldIsRefusedBeforeAllocating) {
	// A single-segment frame header claiming 2^62 bytes, then one empty last raw block.
	const std::string frame = std::string("\x28\xB5\x2F\xFD", 4) + std::string("\xE0", 1) + std::string("\0\0\0\0\0\0\0\x40", 8) + std::string("\x01\0\0", 3);
	ErrorCapture capture;
	Vector<uint8_t> out;
	EXPECT_EQ(DeltaEncoding::decode_delta(Vector<uint8_t>(), bytes_of(std::string("QZDL\x01", 5) + frame), out), ERR_FILE_CORRUPT);
	EXPECT_TRUE(out.is_empty());
}

} // namespace
