// Conversion between the mix's left-aligned 32-bit samples and a device's sample format (8, 16,
// 24 or 32-bit integer PCM, or 32-bit float), shared by the platform audio drivers. A format is a
// tag (AUDIO_SAMPLE_TAG_PCM or AUDIO_SAMPLE_TAG_FLOAT, the wave-format numbers) and a bit width.
#pragma once

#include <cstdint>

enum : uint16_t {
	AUDIO_SAMPLE_TAG_PCM = 1,
	AUDIO_SAMPLE_TAG_FLOAT = 3,
};

// Writes p_sample as sample p_index of a device buffer: 8-bit takes the top byte, 16-bit the top
// two bytes, 24-bit the top three (little-endian), 32-bit all of it; a float is the top 16 bits
// divided by 32768. An unknown tag reports and writes nothing; an unknown width writes nothing.
void audio_write_sample(uint16_t p_format_tag, uint16_t p_bits, void *p_buffer, uint32_t p_index, int32_t p_sample);
// Reads sample p_index of a captured device buffer as a left-aligned 32-bit sample. A float is
// scaled by 32768 and saturated to the 16-bit range first, so full scale never leaves the 32-bit
// range. An unknown tag reports and gives 0.
int32_t audio_read_sample(uint16_t p_format_tag, uint16_t p_bits, const void *p_buffer, uint32_t p_index);
