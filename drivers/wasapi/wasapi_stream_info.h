// The plain computations of the WASAPI driver, kept free of Windows headers so they build and are
// tested on every host: reading a device's stream information (a wave-format block with its
// extension), the period choice of the low-latency client and the mix channel count.
#pragma once

#include <cstddef>
#include <cstdint>

struct WASAPIStreamInfo {
	uint16_t format_tag = 0;
	uint16_t channels = 0;
	uint32_t samples_per_sec = 0;
	uint32_t avg_bytes_per_sec = 0;
	uint16_t block_align = 0;
	uint16_t bits_per_sample = 0;
	uint16_t extra_size = 0;
	// 1 (integer PCM) or 3 (float) after resolving the extensible form's sub-format; 0 when the
	// encoding is neither.
	uint16_t sample_tag = 0;
};

enum : uint16_t {
	WASAPI_TAG_PCM = 1,
	WASAPI_TAG_IEEE_FLOAT = 3,
	WASAPI_TAG_EXTENSIBLE = 0xFFFE,
};

// Reads the little-endian wave-format block of p_size bytes. False when the block is shorter
// than its fixed part, when its extension size claims bytes beyond p_size, or when an
// extensible block is too short to hold its sub-format; nothing past p_size is read.
bool wasapi_read_stream_info(const uint8_t *p_data, size_t p_size, WASAPIStreamInfo &r_info);

// The period of the low-latency client: the multiple of p_fundamental nearest to the target
// latency in frames (a tie takes the lower one), clamped to p_min...p_max. Computed in 64 bits
// so a large latency cannot wrap; false when p_fundamental is 0, where the caller falls back to
// the ordinary client.
bool wasapi_choose_period(int64_t p_target_latency_ms, int64_t p_mix_rate, uint32_t p_fundamental, uint32_t p_min, uint32_t p_max, uint32_t &r_period);

// The channel count the audio server mixes for a device: 1-2 → 2, 3-4 → 4, 5-6 → 6, 7-8 → 8;
// any other count mixes 2 and r_supported becomes false.
uint32_t wasapi_mix_channels(uint32_t p_device_channels, bool &r_supported);
