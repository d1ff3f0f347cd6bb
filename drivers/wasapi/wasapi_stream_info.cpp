// Stream information, period choice and mix channels of the WASAPI driver, as plain code.

#include "drivers/wasapi/wasapi_stream_info.h"

#include <cstring>

namespace {

// The fixed part of a wave-format block, then the extensible form's valid-bits word, channel
// mask and sub-format identifier.
constexpr size_t WAVE_FORMAT_FIXED_SIZE = 18;
constexpr size_t EXTENSIBLE_EXTRA_SIZE = 22;
constexpr size_t SUB_FORMAT_OFFSET = 24;

// The sub-format identifiers differ from each other only in their first four bytes, which hold
// the plain tag; the remaining twelve are the common media-subtype suffix.
constexpr uint8_t SUB_FORMAT_SUFFIX[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

uint16_t read_u16(const uint8_t *p_at) {
	return uint16_t(p_at[0] | (p_at[1] << 8));
}

uint32_t read_u32(const uint8_t *p_at) {
	return uint32_t(p_at[0]) | (uint32_t(p_at[1]) << 8) | (uint32_t(p_at[2]) << 16) | (uint32_t(p_at[3]) << 24);
}

} // namespace

bool wasapi_read_stream_info(const uint8_t *p_data, size_t p_size, WASAPIStreamInfo &r_info) {
	r_info = WASAPIStreamInfo();
	if (!p_data || p_size < WAVE_FORMAT_FIXED_SIZE) {
		return false;
	}
	r_info.format_tag = read_u16(p_data);
	r_info.channels = read_u16(p_data + 2);
	r_info.samples_per_sec = read_u32(p_data + 4);
	r_info.avg_bytes_per_sec = read_u32(p_data + 8);
	r_info.block_align = read_u16(p_data + 12);
	r_info.bits_per_sample = read_u16(p_data + 14);
	r_info.extra_size = read_u16(p_data + 16);
	if (r_info.extra_size > p_size - WAVE_FORMAT_FIXED_SIZE) {
		return false;
	}
	switch (r_info.format_tag) {
		case WASAPI_TAG_PCM:
		case WASAPI_TAG_IEEE_FLOAT:
			r_info.sample_tag = r_info.format_tag;
			break;
		case WASAPI_TAG_EXTENSIBLE: {
			if (r_info.extra_size < EXTENSIBLE_EXTRA_SIZE) {
				return false;
			}
			const uint8_t *sub_format = p_data + SUB_FORMAT_OFFSET;
			const uint32_t first = read_u32(sub_format);
			if (memcmp(sub_format + 4, SUB_FORMAT_SUFFIX, sizeof(SUB_FORMAT_SUFFIX)) == 0 && (first == WASAPI_TAG_PCM || first == WASAPI_TAG_IEEE_FLOAT)) {
				r_info.sample_tag = uint16_t(first);
			}
		} break;
		default:
			break;
	}
	return true;
}

bool wasapi_choose_period(int64_t p_target_latency_ms, int64_t p_mix_rate, uint32_t p_fundamental, uint32_t p_min, uint32_t p_max, uint32_t &r_period) {
	if (p_fundamental == 0) {
		return false;
	}
	// Latency and rate are 32-bit values, so their product fits in 64 bits.
	int64_t desired = p_target_latency_ms * p_mix_rate / 1000;
	if (desired < 0) {
		desired = 0;
	} else if (desired > int64_t(UINT32_MAX)) {
		desired = int64_t(UINT32_MAX);
	}
	const int64_t lower = (desired / p_fundamental) * p_fundamental;
	const int64_t upper = lower + p_fundamental;
	int64_t period = (desired - lower <= upper - desired) ? lower : upper;
	if (period < int64_t(p_min)) {
		period = p_min;
	} else if (period > int64_t(p_max)) {
		period = p_max;
	}
	r_period = uint32_t(period);
	return true;
}

uint32_t wasapi_mix_channels(uint32_t p_device_channels, bool &r_supported) {
	r_supported = p_device_channels >= 1 && p_device_channels <= 8;
	if (!r_supported) {
		return 2;
	}
	return (p_device_channels + 1) / 2 * 2;
}
