// Device sample formats to and from the mix's left-aligned 32-bit samples.

#include "servers/audio/audio_sample_conversion.h"

#include "core/errors/error_macros.h"

#include <cstring>

// Converts samples between the server's left-aligned 32-bit form and the format of a sound device.
// The two sample functions handle one value by tag and width; the frame functions built on them
// map channel layouts and call them for each sample. Buffers are interleaved and indexed by
// sample, not by byte, and the caller must supply enough room because no length is passed.
// Narrower integer output drops the low bits without rounding or dithering.
void audio_write_sample(uint16_t p_format_tag, uint16_t p_bits, void *p_buffer, uint32_t p_index, int32_t p_sample) {
	if (p_format_tag == AUDIO_SAMPLE_TAG_PCM) {
		switch (p_bits) {
			case 8:
				// 8-bit wave data is unsigned: 128 is silence.
				static_cast<uint8_t *>(p_buffer)[p_index] = uint8_t((p_sample >> 24) + 128);
				break;
			case 16:
				static_cast<int16_t *>(p_buffer)[p_index] = int16_t(p_sample >> 16);
				break;
			case 24: {
				uint8_t *bytes = static_cast<uint8_t *>(p_buffer) + size_t(p_index) * 3;
				// The lowest byte is dropped: 0x12345678 is stored as 56, 34, 12 (hex).
				bytes[0] = uint8_t(uint32_t(p_sample) >> 8);
				bytes[1] = uint8_t(uint32_t(p_sample) >> 16);
				bytes[2] = uint8_t(uint32_t(p_sample) >> 24);
			} break;
			case 32:
				static_cast<int32_t *>(p_buffer)[p_index] = p_sample;
				break;
			default:
				break;
		}
	} else if (p_format_tag == AUDIO_SAMPLE_TAG_FLOAT) {
		// Only 16 bits of precision survive: 0x40000000 becomes 16384 and then 0.5, and the
		// largest result is 32767/32768, just under 1.
		static_cast<float *>(p_buffer)[p_index] = float(p_sample >> 16) / 32768.0f;
	} else {
		ERROR_MSG("Unknown audio sample format tag.");
	}
}

int32_t audio_read_sample(uint16_t p_format_tag, uint16_t p_bits, const void *p_buffer, uint32_t p_index) {
	if (p_format_tag == AUDIO_SAMPLE_TAG_PCM) {
		switch (p_bits) {
			case 8:
				// The shift is done on an unsigned value because the signed one can be negative:
				// byte 0 gives -128 and ends as the most negative sample.
				return int32_t(uint32_t(int32_t(static_cast<const uint8_t *>(p_buffer)[p_index]) - 128) << 24);
			case 16:
				return int32_t(uint32_t(int32_t(static_cast<const int16_t *>(p_buffer)[p_index])) << 16);
			case 24: {
				const uint8_t *bytes = static_cast<const uint8_t *>(p_buffer) + size_t(p_index) * 3;
				return int32_t((uint32_t(bytes[0]) << 8) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 24));
			}
			case 32: {
				int32_t value;
				memcpy(&value, static_cast<const int32_t *>(p_buffer) + p_index, sizeof(value));
				return value;
			}
			default:
				return 0;
		}
	}
	if (p_format_tag == AUDIO_SAMPLE_TAG_FLOAT) {
		// A value of 1.0 scales to 32768, which is saturated to 32767; -1.0 scales to -32768 and
		// passes unchanged.
		double scaled = double(static_cast<const float *>(p_buffer)[p_index]) * 32768.0;
		// Full scale and beyond (and not-a-number) would leave the 32-bit range once shifted.
		if (!(scaled < 32767.0)) {
			scaled = scaled != scaled ? 0.0 : 32767.0;
		} else if (scaled < -32768.0) {
			scaled = -32768.0;
		}
		return int32_t(uint32_t(int32_t(scaled)) << 16);
	}
	ERROR_MSG("Unknown audio sample format tag.");
	return 0;
}

uint32_t audio_write_frames(uint16_t p_format_tag, uint16_t p_bits, uint32_t p_device_channels, uint32_t p_mix_channels, const int32_t *p_mix, void *p_buffer, uint32_t p_frames) {
	const uint32_t device_channels = p_device_channels;
	const uint32_t mix_channels = p_mix_channels;
	uint32_t consumed = 0;
	if (mix_channels == device_channels) {
		// Both sides have the same layout, so frames need no separate handling and the sample
		// count is the number consumed.
		const uint32_t count = p_frames * device_channels;
		for (uint32_t i = 0; i < count; i++) {
			audio_write_sample(p_format_tag, p_bits, p_buffer, i, p_mix[i]);
		}
		return count;
	}
	if (device_channels >= 1 && mix_channels == device_channels + 1) {
		// An odd channel count: the last device channel carries the average of the last mix pair.
		for (uint32_t frame = 0; frame < p_frames; frame++) {
			const int32_t *in = p_mix + consumed;
			const uint32_t out = frame * device_channels;
			for (uint32_t c = 0; c + 1 < device_channels; c++) {
				audio_write_sample(p_format_tag, p_bits, p_buffer, out + c, in[c]);
			}
			// Summed in 64 bits, since two samples near full scale would overflow 32. With 2 mix
			// channels and a mono device, 1000 and 3000 give 2000.
			const int64_t pair = int64_t(in[mix_channels - 2]) + int64_t(in[mix_channels - 1]);
			audio_write_sample(p_format_tag, p_bits, p_buffer, out + device_channels - 1, int32_t(pair / 2));
			consumed += mix_channels;
		}
		return consumed;
	}
	// Any other device: the shared channels in order, silence on the device's extra channels.
	const uint32_t shared = mix_channels < device_channels ? mix_channels : device_channels;
	for (uint32_t frame = 0; frame < p_frames; frame++) {
		const uint32_t out = frame * device_channels;
		for (uint32_t c = 0; c < shared; c++) {
			audio_write_sample(p_format_tag, p_bits, p_buffer, out + c, p_mix[consumed + c]);
		}
		// A stereo mix on a 6-channel device leaves channels 2 to 5 to this loop. With at least as
		// many mix channels as device channels it does not run.
		for (uint32_t c = mix_channels; c < device_channels; c++) {
			audio_write_sample(p_format_tag, p_bits, p_buffer, out + c, 0);
		}
		consumed += shared;
	}
	return consumed;
}

bool audio_read_stereo_frame(uint16_t p_format_tag, uint16_t p_bits, uint32_t p_channels, const void *p_buffer, uint32_t p_frame, int32_t &r_left, int32_t &r_right) {
	switch (p_channels) {
		case 2:
			// The index counts samples: stereo frame 10 starts at sample 20.
			r_left = audio_read_sample(p_format_tag, p_bits, p_buffer, p_frame * 2);
			r_right = audio_read_sample(p_format_tag, p_bits, p_buffer, p_frame * 2 + 1);
			return true;
		case 1:
			r_left = audio_read_sample(p_format_tag, p_bits, p_buffer, p_frame);
			r_right = r_left;
			return true;
		default:
			r_left = 0;
			r_right = 0;
			return false;
	}
}
