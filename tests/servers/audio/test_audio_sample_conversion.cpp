// Device sample formats to and from the mix's left-aligned 32-bit samples, as the platform audio
// drivers write and read them.

#include "servers/audio/audio_sample_conversion.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

TEST(AudioSampleConversion, WritingEachFormat) {
	const int32_t sample = 0x12345678;
	int8_t s8[2] = {};
	audio_write_sample(AUDIO_SAMPLE_TAG_PCM, 8, s8, 1, sample);
	EXPECT_EQ(s8[1], 0x12);
	int16_t s16[2] = {};
	audio_write_sample(AUDIO_SAMPLE_TAG_PCM, 16, s16, 1, -0x12345678);
	EXPECT_EQ(s16[1], int16_t(-0x12345678 >> 16));
	uint8_t s24[6] = {};
	audio_write_sample(AUDIO_SAMPLE_TAG_PCM, 24, s24, 1, sample);
	EXPECT_EQ(s24[3], 0x56);
	EXPECT_EQ(s24[4], 0x34);
	EXPECT_EQ(s24[5], 0x12);
	int32_t s32[1] = {};
	audio_write_sample(AUDIO_SAMPLE_TAG_PCM, 32, s32, 0, sample);
	EXPECT_EQ(s32[0], sample);
	float f[1] = {};
	audio_write_sample(AUDIO_SAMPLE_TAG_FLOAT, 32, f, 0, 32767 << 16);
	EXPECT_EQ(f[0], 32767.0f / 32768.0f);
	ErrorCapture capture;
	audio_write_sample(2, 16, s16, 0, sample);
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST(AudioSampleConversion, ReadingEachFormat) {
	const uint8_t s24[] = { 0x56, 0x34, 0x12, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80 };
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 24, s24, 0), 0x12345600);
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 24, s24, 1), 0x7FFFFF00);
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 24, s24, 2), std::numeric_limits<int32_t>::min());
	const int8_t s8[] = { -2 };
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 8, s8, 0), -2 * (1 << 24));
	const int16_t s16[] = { 16384 };
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 16, s16, 0), 1073741824);
	const float f[] = { 0.5f, 1.0f, -1.5f, std::numeric_limits<float>::quiet_NaN() };
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_FLOAT, 32, f, 0), 16384 << 16);
	// Full scale and beyond saturate instead of leaving the 32-bit range.
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_FLOAT, 32, f, 1), 32767 << 16);
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_FLOAT, 32, f, 2), std::numeric_limits<int32_t>::min());
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_FLOAT, 32, f, 3), 0);
	EXPECT_EQ(audio_read_sample(AUDIO_SAMPLE_TAG_PCM, 12, s16, 0), 0);
}

} // namespace
