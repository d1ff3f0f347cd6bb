// Device sample formats to and from the mix's left-aligned 32-bit samples.

#include "servers/audio/audio_sample_conversion.h"

#include "core/errors/error_macros.h"

#include <cstring>

void audio_write_sample(uint16_t p_format_tag, uint16_t p_bits, void *p_buffer, uint32_t p_index, int32_t p_sample) {
	if (p_format_tag == AUDIO_SAMPLE_TAG_PCM) {
		switch (p_bits) {
			case 8:
				static_cast<int8_t *>(p_buffer)[p_index] = int8_t(p_sample >> 24);
				break;
			case 16:
				static_cast<int16_t *>(p_buffer)[p_index] = int16_t(p_sample >> 16);
				break;
			case 24: {
				uint8_t *bytes = static_cast<uint8_t *>(p_buffer) + size_t(p_index) * 3;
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
		static_cast<float *>(p_buffer)[p_index] = float(p_sample >> 16) / 32768.0f;
	} else {
		ERROR_MSG("Unknown audio sample format tag.");
	}
}

int32_t audio_read_sample(uint16_t p_format_tag, uint16_t p_bits, const void *p_buffer, uint32_t p_index) {
	if (p_format_tag == AUDIO_SAMPLE_TAG_PCM) {
		switch (p_bits) {
			case 8:
				return int32_t(uint32_t(int32_t(static_cast<const int8_t *>(p_buffer)[p_index])) << 24);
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
