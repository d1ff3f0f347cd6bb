// qoa_codec: our own codec for the QOA ("Quite OK Audio") stream format, which no Debian package
// carries: reading the file header and decoding one frame (with its LMS predictor state), as the
// WAV stream's playback needs, and writing the header and one frame, as its import needs. Every
// read is bounded by the byte count the caller gives.
#pragma once

#include <cstdint>

constexpr uint32_t QOA_MAX_CHANNELS = 8;
constexpr uint32_t QOA_SLICE_LEN = 20;
constexpr uint32_t QOA_SLICES_PER_FRAME = 256;
constexpr uint32_t QOA_FRAME_LEN = QOA_SLICES_PER_FRAME * QOA_SLICE_LEN;
constexpr uint32_t QOA_LMS_LEN = 4;

struct QoaLms {
	int32_t history[QOA_LMS_LEN] = {};
	int32_t weights[QOA_LMS_LEN] = {};
};

struct QoaDescription {
	uint32_t channels = 0;
	uint32_t samplerate = 0;
	uint32_t samples = 0;
	QoaLms lms[QOA_MAX_CHANNELS];
};

// Byte size of a frame holding p_slices slices per channel.
constexpr uint32_t qoa_frame_size(uint32_t p_channels, uint32_t p_slices) {
	return 8 + QOA_LMS_LEN * 4 * p_channels + 8 * p_slices * p_channels;
}

// Reads the 8-byte file header and the first frame header into p_qoa (channels and rate).
// Returns 8, or 0 when the bytes do not start a valid QOA stream.
uint32_t qoa_decode_header(const uint8_t *p_bytes, uint64_t p_size, QoaDescription *p_qoa);

// Decodes the frame at p_bytes into p_samples (channels interleaved, room for p_capacity
// values). The frame's channel count and rate must match p_qoa. Returns the bytes used (0 on a
// frame that does not fit or does not match) and sets *r_frame_len to its samples per channel.
uint32_t qoa_decode_frame(const uint8_t *p_bytes, uint64_t p_size, QoaDescription *p_qoa, int16_t *p_samples, uint64_t p_capacity, uint32_t *r_frame_len);

// Writes the 8-byte file header ("qoaf", samples per channel). Returns 8.
uint32_t qoa_encode_header(const QoaDescription *p_qoa, uint8_t *p_bytes);

// Encodes p_frame_len samples per channel (channels interleaved) as one frame at p_bytes, which
// must hold qoa_frame_size(channels, slices) bytes; updates the LMS state. Returns the bytes
// written.
uint32_t qoa_encode_frame(const int16_t *p_samples, QoaDescription *p_qoa, uint32_t p_frame_len, uint8_t *p_bytes);
