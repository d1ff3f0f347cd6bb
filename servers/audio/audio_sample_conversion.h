// Conversion between the mix's left-aligned 32-bit samples and a device's sample format (8, 16,
// 24 or 32-bit integer PCM, or 32-bit float), shared by the platform audio drivers. A format is a
// tag (AUDIO_SAMPLE_TAG_PCM or AUDIO_SAMPLE_TAG_FLOAT, the wave-format numbers) and a bit width.
#pragma once

#include <cstdint>

enum : uint16_t {
	AUDIO_SAMPLE_TAG_PCM = 1,
	AUDIO_SAMPLE_TAG_FLOAT = 3,
};

// Writes p_sample as sample p_index of a device buffer: 8-bit takes the top byte offset by 128
// (8-bit wave data is unsigned, 128 being silence), 16-bit the top
// two bytes, 24-bit the top three (little-endian), 32-bit all of it; a float is the top 16 bits
// divided by 32768. An unknown tag reports and writes nothing; an unknown width writes nothing.
void audio_write_sample(uint16_t p_format_tag, uint16_t p_bits, void *p_buffer, uint32_t p_index, int32_t p_sample);
// Reads sample p_index of a captured device buffer as a left-aligned 32-bit sample (an 8-bit byte
// less 128 in the top byte). A float is
// scaled by 32768 and saturated to the 16-bit range first, so full scale never leaves the 32-bit
// range. An unknown tag reports and gives 0.
int32_t audio_read_sample(uint16_t p_format_tag, uint16_t p_bits, const void *p_buffer, uint32_t p_index);

// Converts p_frames frames of the interleaved mix at p_mix (p_mix_channels a frame) into a device
// buffer of p_device_channels a frame, and returns the mix samples consumed. Equal counts copy
// one for one; a device with one channel fewer (1, 3, 5 or 7) gets the average of the last mix
// pair on its last channel; any other device gets the shared channels and silence on the rest.
uint32_t audio_write_frames(uint16_t p_format_tag, uint16_t p_bits, uint32_t p_device_channels, uint32_t p_mix_channels, const int32_t *p_mix, void *p_buffer, uint32_t p_frames);
// Reads captured frame p_frame as a stereo pair: two channels as they are, one channel on both
// sides. Any other channel count gives silence and false.
bool audio_read_stereo_frame(uint16_t p_format_tag, uint16_t p_bits, uint32_t p_channels, const void *p_buffer, uint32_t p_frame, int32_t &r_left, int32_t &r_right);
