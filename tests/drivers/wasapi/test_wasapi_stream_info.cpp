// The WASAPI driver's plain computations: wave-format blocks as Windows lays them out (plain and
// extensible, with the integer and float sub-formats), blocks cut short or claiming more than they
// hold, the period choice with its worked examples and very large latencies, and the mix channels.
#include "drivers/wasapi/wasapi_stream_info.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void put_u16(std::vector<uint8_t> &r_out, uint16_t p_value) {
	r_out.push_back(uint8_t(p_value));
	r_out.push_back(uint8_t(p_value >> 8));
}

void put_u32(std::vector<uint8_t> &r_out, uint32_t p_value) {
	put_u16(r_out, uint16_t(p_value));
	put_u16(r_out, uint16_t(p_value >> 16));
}

// A wave-format block; an extensible one carries p_sub_tag in its sub-format identifier.
std::vector<uint8_t> wave_format(uint16_t p_tag, uint16_t p_channels, uint32_t p_rate, uint16_t p_bits, uint16_t p_extra, uint32_t p_sub_tag = 0) {
	std::vector<uint8_t> out;
	put_u16(out, p_tag);
	put_u16(out, p_channels);
	put_u32(out, p_rate);
	put_u32(out, p_rate * p_channels * (p_bits / 8));
	put_u16(out, uint16_t(p_channels * (p_bits / 8)));
	put_u16(out, p_bits);
	put_u16(out, p_extra);
	if (p_extra >= 22) {
		put_u16(out, p_bits);
		put_u32(out, 0x3);
		// {0000000X-0000-0010-8000-00AA00389B71}: the media-subtype identifiers of the encodings.
		put_u32(out, p_sub_tag);
		put_u16(out, 0x0000);
		put_u16(out, 0x0010);
		const uint8_t tail[8] = { 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
		out.insert(out.end(), tail, tail + 8);
		out.resize(18 + p_extra);
	}
	return out;
}

} // namespace

TEST(WASAPIStreamInfo, ReadsPlainAndExtensibleBlocks) {
	WASAPIStreamInfo info;
	std::vector<uint8_t> block = wave_format(WASAPI_TAG_EXTENSIBLE, 2, 48000, 32, 22, WASAPI_TAG_IEEE_FLOAT);
	ASSERT_TRUE(wasapi_read_stream_info(block.data(), block.size(), info));
	EXPECT_EQ(info.format_tag, WASAPI_TAG_EXTENSIBLE);
	EXPECT_EQ(info.channels, 2);
	EXPECT_EQ(info.samples_per_sec, 48000u);
	EXPECT_EQ(info.avg_bytes_per_sec, 384000u);
	EXPECT_EQ(info.block_align, 8);
	EXPECT_EQ(info.bits_per_sample, 32);
	EXPECT_EQ(info.extra_size, 22);
	EXPECT_EQ(info.sample_tag, WASAPI_TAG_IEEE_FLOAT);

	block = wave_format(WASAPI_TAG_EXTENSIBLE, 6, 44100, 24, 22, WASAPI_TAG_PCM);
	ASSERT_TRUE(wasapi_read_stream_info(block.data(), block.size(), info));
	EXPECT_EQ(info.sample_tag, WASAPI_TAG_PCM);
	EXPECT_EQ(info.channels, 6);

	const struct {
		uint16_t tag;
		uint32_t sub_tag;
		uint16_t expected;
	} tags[] = {
		{ WASAPI_TAG_PCM, 0, WASAPI_TAG_PCM },
		{ WASAPI_TAG_IEEE_FLOAT, 0, WASAPI_TAG_IEEE_FLOAT },
		{ 2, 0, 0 }, // ADPCM
		{ WASAPI_TAG_EXTENSIBLE, 2, 0 },
		{ WASAPI_TAG_EXTENSIBLE, 0x92, 0 }, // compressed pass-through
	};
	for (const auto &row : tags) {
		block = wave_format(row.tag, 2, 44100, 16, row.tag == WASAPI_TAG_EXTENSIBLE ? 22 : 0, row.sub_tag);
		ASSERT_TRUE(wasapi_read_stream_info(block.data(), block.size(), info)) << row.tag;
		EXPECT_EQ(info.sample_tag, row.expected) << row.tag << " " << row.sub_tag;
	}
}

TEST(WASAPIStreamInfo, RefusesBlocksThatDoNotHoldWhatTheyClaim) {
	WASAPIStreamInfo info;
	const std::vector<uint8_t> full = wave_format(WASAPI_TAG_EXTENSIBLE, 2, 48000, 32, 22, WASAPI_TAG_PCM);
	// Every cut of the extensible block is refused: the fixed part or the extension is missing.
	for (size_t size = 0; size < full.size(); size++) {
		EXPECT_FALSE(wasapi_read_stream_info(full.data(), size, info)) << size;
	}
	EXPECT_FALSE(wasapi_read_stream_info(nullptr, 40, info));
	// An extensible block whose extension is too short for the sub-format.
	std::vector<uint8_t> short_extension = wave_format(WASAPI_TAG_EXTENSIBLE, 2, 48000, 16, 6);
	short_extension.resize(24);
	EXPECT_FALSE(wasapi_read_stream_info(short_extension.data(), short_extension.size(), info));
	// A plain block with extra bytes beyond what it claims is fine.
	std::vector<uint8_t> plain = wave_format(WASAPI_TAG_PCM, 1, 8000, 8, 0);
	plain.push_back(0xEE);
	EXPECT_TRUE(wasapi_read_stream_info(plain.data(), plain.size(), info));
	EXPECT_EQ(info.bits_per_sample, 8);
}

TEST(WASAPIStreamInfo, PeriodChoice) {
	const struct {
		int64_t latency_ms, rate;
		uint32_t fundamental, min, max, expected;
	} rows[] = {
		{ 15, 48000, 480, 128, 48000, 480 }, // 720 is 240 from both 480 and 960: the lower wins
		{ 15, 48000, 128, 128, 48000, 768 }, // 640 or 768: 768 is nearer
		{ 1, 44100, 32, 256, 4096, 256 }, // below the minimum
		{ 500, 48000, 480, 128, 4800, 4800 }, // above the maximum
		// 100000 ms at 48000 Hz is 4.8e9 in 32 bits: the product must not wrap to a small period.
		{ 100000, 48000, 480, 128, 1u << 31, 4800000 },
		{ 2147483647, 192000, 480, 128, UINT32_MAX, UINT32_MAX },
	};
	for (const auto &row : rows) {
		uint32_t period = 0;
		ASSERT_TRUE(wasapi_choose_period(row.latency_ms, row.rate, row.fundamental, row.min, row.max, period));
		EXPECT_EQ(period, row.expected) << row.latency_ms << " ms, fundamental " << row.fundamental;
	}
	uint32_t period = 77;
	EXPECT_FALSE(wasapi_choose_period(15, 48000, 0, 128, 4800, period)) << "no fundamental period";
	EXPECT_EQ(period, 77u);
}

TEST(WASAPIStreamInfo, MixChannels) {
	const uint32_t expected[] = { 2, 2, 2, 4, 4, 6, 6, 8, 8, 2, 2 };
	for (uint32_t channels = 0; channels <= 10; channels++) {
		bool supported = false;
		EXPECT_EQ(wasapi_mix_channels(channels, supported), expected[channels]) << channels;
		EXPECT_EQ(supported, channels >= 1 && channels <= 8) << channels;
	}
}
