// Device sample formats to and from the mix's left-aligned 32-bit samples, as the platform audio
// drivers write and read them.

#include "servers/audio/audio_sample_conversion.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(AudioSampleConversion, WritingEachFormat) {
	// Four different bytes, so a wrong shift or byte order shows up in the result.
	const int32_t sample = 0x12345678;
	uint8_t s8[2] = {};
	audio_write_sample(AUDIO_SAMPLE_TAG_PCM, 8, s8, 1, sample);
	// The top byte 0x12 is moved up by the unsigned midpoint: 0x12 + 0x80 = 0x92.
	EXPECT_EQ(s8[1], 0x92) << "8-bit samples are unsigned";
	audio_write_sample(AUDIO_SAMPLE_TAG_PCM, 8, s8, 0, 0);
	EXPECT_EQ(s8[0], 128) << "silence is 128";
	int16_t s16[2] = {};
	audio_write_sample(AUDIO_SAMPLE_TAG_PCM, 16, s16, 1, -0x12345678);
	// The shift rounds towards minus infinity, so the result is -0x1235 and not -0x1234.
	EXPECT_EQ(s16[1], int16_t(-0x12345678 >> 16));
	uint8_t s24[6] = {};
	audio_write_sample(AUDIO_SAMPLE_TAG_PCM, 24, s24, 1, sample);
	// Samples of 24 bits are packed without padding, so index 1 starts at byte 3. The low byte
	// comes first, and the lowest 8 bits of the mix sample, 0x78, are dropped.
	EXPECT_EQ(s24[3], 0x56);
	EXPECT_EQ(s24[4], 0x34);
	EXPECT_EQ(s24[5], 0x12);
	int32_t s32[1] = {};
	audio_write_sample(AUDIO_SAMPLE_TAG_PCM, 32, s32, 0, sample);
	EXPECT_EQ(s32[0], sample);
	float f[1] = {};
	audio_write_sample(AUDIO_SAMPLE_TAG_FLOAT, 32, f, 0, 32767 << 16);
	// Full scale for floats is 32768 in the upper 16 bits. This quotient is exact in a float, so
	// it can be compared with ==.
	EXPECT_EQ(f[0], 32767.0f / 32768.0f);
	ErrorCapture capture;
	// A tag that is neither PCM nor float is reported.
	audio_write_sample(2, 16, s16, 0, sample);
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST(AudioSampleConversion, ReadingEachFormat) {
	// Three packed samples: a plain value, the highest and the lowest. Read back they sit in the
	// upper 24 bits, with a zero byte below.
	const uint8_t s24[] = { 0x56, 0x34, 0x12, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80 };
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 24, s24, 0), 0x12345600);
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 24, s24, 1), 0x7FFFFF00);
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 24, s24, 2), std::numeric_limits<int32_t>::min());
	const uint8_t s8[] = { 126, 128 };
	// 126 lies 2 below the midpoint of 128, and the difference is moved to the top byte.
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 8, s8, 0), -2 * (1 << 24));
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 8, s8, 1), 0);
	const int16_t s16[] = { 16384 };
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 16, s16, 0), 1073741824);
	const float f[] = { 0.5f, 1.0f, -1.5f, std::numeric_limits<float>::quiet_NaN() };
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_FLOAT, 32, f, 0), 16384 << 16);
	// Full scale and beyond saturate instead of leaving the 32-bit range.
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_FLOAT, 32, f, 1), 32767 << 16);
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_FLOAT, 32, f, 2), std::numeric_limits<int32_t>::min());
	// Converting NaN to an integer is undefined in C++, so the reader has to turn it into silence
	// itself.
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_FLOAT, 32, f, 3), 0);
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 12, s16, 0), 0);
}

struct SampleFormatOfTable {
	uint16_t tag;
	uint16_t bits;
};

// Apart from float, a name is three characters followed by the width in bits, so pcm24 would give
// 24. A rest that is not a number makes std::stoi throw, which fails the test.
SampleFormatOfTable sample_format_named(const std::string &p_name) {
	if (p_name == "float") {
		return { AUDIO_SAMPLE_TAG_FLOAT, 32 };
	}
	return { AUDIO_SAMPLE_TAG_PCM, uint16_t(std::stoi(p_name.substr(3))) };
}

// Takes the digits in pairs, so 563412 gives 0x56, 0x34, 0x12. A single digit left over at the end
// is ignored.
std::vector<uint8_t> bytes_of_hex(const std::string &p_hex) {
	std::vector<uint8_t> out;
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		out.push_back(uint8_t(std::stoi(p_hex.substr(i, 2), nullptr, 16)));
	}
	return out;
}

// Every row of the table Python's struct module wrote (tools/gen_audio_sample_table.py), as a
// sample at index 1 of a device buffer so the offsets are exercised too.
TEST(AudioSampleConversion, AgreesWithStructTable) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/servers/audio/sample_conversion_table.txt");
	ASSERT_TRUE(file.is_open());
	std::string line;
	int rows = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		SCOPED_TRACE(line);
		std::istringstream in(line);
		std::string kind, format;
		in >> kind >> format;
		const SampleFormatOfTable f = sample_format_named(format);
		const size_t width = f.bits / 8;
		// Rows marked W give a sample and the bytes it must produce. The others give bytes and the
		// sample they must read as.
		if (kind == "W") {
			int64_t sample;
			std::string hex;
			in >> sample >> hex;
			// Two samples of the widest format, 4 bytes each, fit exactly.
			uint8_t buffer[8] = {};
			audio_write_sample(f.tag, f.bits, buffer, 1, int32_t(sample));
			EXPECT_EQ(std::vector<uint8_t>(buffer + width, buffer + 2 * width), bytes_of_hex(hex));
		} else {
			std::string hex;
			int64_t expected;
			in >> hex >> expected;
			const std::vector<uint8_t> bytes = bytes_of_hex(hex);
			// Aligned so that the wider formats can be read as whole 16-bit or 32-bit values at
			// index 1.
			alignas(4) uint8_t buffer[8] = {};
			memcpy(buffer + width, bytes.data(), width);
			EXPECT_EQ(audio_read_sample(f.tag, f.bits, buffer, 1), int32_t(expected));
		}
		rows++;
	}
	// Keeps an empty or cut-off table from passing without having tested anything.
	EXPECT_GT(rows, 500);
}

TEST(AudioSampleConversion, ChannelLayouts) {
	// Equal counts: one for one.
	const int32_t stereo[] = { 1 << 16, 2 << 16, 3 << 16, 4 << 16 };
	int16_t out2[4] = {};
	// The return value counts the mix samples consumed, not the device samples written. The mono
	// case below returns 4 for 2 written, the ten-channel one 2 for 10.
	EXPECT_EQ(audio_write_frames(AUDIO_SAMPLE_TAG_PCM, 16, 2, 2, stereo, out2, 2), 4u);
	EXPECT_EQ(std::vector<int16_t>(out2, out2 + 4), (std::vector<int16_t>{ 1, 2, 3, 4 }));

	// A mono device receives the average of the pair, summed without overflow.
	const int32_t loud[] = { std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), -3 << 16, 0 };
	int32_t mono[2] = {};
	EXPECT_EQ(audio_write_frames(AUDIO_SAMPLE_TAG_PCM, 32, 1, 2, loud, mono, 2), 4u);
	// The sum of two maximum values does not fit in 32 bits, yet their average must come out as
	// the maximum again.
	EXPECT_EQ(mono[0], std::numeric_limits<int32_t>::max());
	EXPECT_EQ(mono[1], (-3 << 16) / 2);

	// Five device channels from a six-channel mix: four copied, the last pair averaged.
	const int32_t six[] = { 10, 20, 30, 40, 50, 71 };
	int32_t five[5] = {};
	EXPECT_EQ(audio_write_frames(AUDIO_SAMPLE_TAG_PCM, 32, 5, 6, six, five, 1), 6u);
	// The last pair gives (50 + 71) / 2 = 60.5, cut to 60.
	EXPECT_EQ(std::vector<int32_t>(five, five + 5), (std::vector<int32_t>{ 10, 20, 30, 40, 60 }));

	// Ten device channels mixed as stereo: the pair, then eight silent channels (128 at 8 bits).
	const int32_t pair[] = { 0x10 << 24, -(0x10 << 24) };
	uint8_t ten[10] = {};
	EXPECT_EQ(audio_write_frames(AUDIO_SAMPLE_TAG_PCM, 8, 10, 2, pair, ten, 1), 2u);
	// 0x10 and -0x10 around the midpoint of 0x80 give 0x90 and 0x70.
	EXPECT_EQ(std::vector<uint8_t>(ten, ten + 10), (std::vector<uint8_t>{ 0x90, 0x70, 128, 128, 128, 128, 128, 128, 128, 128 }));
}

TEST(AudioSampleConversion, CapturedFramesAsStereo) {
	const int16_t two[] = { 1, 2, 3, 4 };
	int32_t left = -1, right = -1;
	// Frame 1 of two channels starts at sample 2, so it holds 3 and 4.
	EXPECT_TRUE(audio_read_stereo_frame(AUDIO_SAMPLE_TAG_PCM, 16, 2, two, 1, left, right));
	EXPECT_EQ(left, 3 << 16);
	EXPECT_EQ(right, 4 << 16);
	// With one channel a frame is a single sample, which goes to both sides.
	EXPECT_TRUE(audio_read_stereo_frame(AUDIO_SAMPLE_TAG_PCM, 16, 1, two, 3, left, right));
	EXPECT_EQ(left, 4 << 16);
	EXPECT_EQ(right, 4 << 16);
	// Four capture channels are refused. Both outputs still held 4 << 16 from the call before, so
	// the zeros show that a refusal clears them.
	EXPECT_FALSE(audio_read_stereo_frame(AUDIO_SAMPLE_TAG_PCM, 16, 4, two, 0, left, right));
	EXPECT_EQ(left, 0);
	EXPECT_EQ(right, 0);
}

} // namespace
