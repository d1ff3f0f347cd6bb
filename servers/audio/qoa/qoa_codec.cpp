// qoa_codec: QOA decoding. Each slice holds a 4-bit scale factor and twenty 3-bit residuals; the
// sample is the LMS prediction plus the dequantised residual, and the LMS weights adapt by the
// sign of the history after every sample.

#include "servers/audio/qoa/qoa_codec.h"

#include <algorithm>
#include <cmath>

namespace {

// round(pow(s + 1, 2.75)) and the residuals' dequantisation, rounded half away from zero.
struct QoaDequantTable {
	int32_t values[16][8];
	QoaDequantTable() {
		static const double residuals[8] = { 0.75, -0.75, 2.5, -2.5, 4.5, -4.5, 7.0, -7.0 };
		for (int s = 0; s < 16; s++) {
			const double scalefactor = std::round(std::pow(double(s + 1), 2.75));
			for (int q = 0; q < 8; q++) {
				values[s][q] = int32_t(std::round(scalefactor * residuals[q]));
			}
		}
	}
};

const QoaDequantTable qoa_dequant;

uint64_t qoa_read_u64(const uint8_t *p_bytes) {
	uint64_t v = 0;
	for (int i = 0; i < 8; i++) {
		v = (v << 8) | p_bytes[i];
	}
	return v;
}

int32_t qoa_clamp_s16(int32_t p_value) {
	return std::clamp(p_value, -32768, 32767);
}

} // namespace

uint32_t qoa_decode_header(const uint8_t *p_bytes, uint64_t p_size, QoaDescription *p_qoa) {
	if (p_size < 16) {
		return 0;
	}
	const uint64_t file_header = qoa_read_u64(p_bytes);
	if ((file_header >> 32) != 0x716f6166u) { // "qoaf"
		return 0;
	}
	p_qoa->samples = uint32_t(file_header & 0xffffffffu);
	if (p_qoa->samples == 0) {
		return 0;
	}
	const uint64_t frame_header = qoa_read_u64(p_bytes + 8);
	p_qoa->channels = uint32_t((frame_header >> 56) & 0xff);
	p_qoa->samplerate = uint32_t((frame_header >> 32) & 0xffffff);
	if (p_qoa->channels == 0 || p_qoa->channels > QOA_MAX_CHANNELS || p_qoa->samplerate == 0) {
		return 0;
	}
	return 8;
}

uint32_t qoa_decode_frame(const uint8_t *p_bytes, uint64_t p_size, QoaDescription *p_qoa, int16_t *p_samples, uint64_t p_capacity, uint32_t *r_frame_len) {
	*r_frame_len = 0;
	const uint32_t channels = p_qoa->channels;
	if (p_size < 8 + QOA_LMS_LEN * 4 * uint64_t(channels) || channels == 0 || channels > QOA_MAX_CHANNELS) {
		return 0;
	}
	const uint64_t frame_header = qoa_read_u64(p_bytes);
	const uint32_t frame_channels = uint32_t((frame_header >> 56) & 0xff);
	const uint32_t samplerate = uint32_t((frame_header >> 32) & 0xffffff);
	const uint32_t samples = uint32_t((frame_header >> 16) & 0xffff);
	const uint32_t frame_size = uint32_t(frame_header & 0xffff);
	const uint32_t slices = (samples + QOA_SLICE_LEN - 1) / QOA_SLICE_LEN;
	// The frame must agree with the stream and fit the bytes and the caller's buffer.
	if (frame_channels != channels || samplerate != p_qoa->samplerate || samples > QOA_FRAME_LEN ||
			frame_size > p_size || frame_size < qoa_frame_size(channels, slices) ||
			uint64_t(samples) * channels > p_capacity) {
		return 0;
	}
	uint32_t p = 8;
	for (uint32_t c = 0; c < channels; c++) {
		uint64_t history = qoa_read_u64(p_bytes + p);
		uint64_t weights = qoa_read_u64(p_bytes + p + 8);
		p += 16;
		for (uint32_t i = 0; i < QOA_LMS_LEN; i++) {
			p_qoa->lms[c].history[i] = int16_t(uint16_t(history >> 48));
			history <<= 16;
			p_qoa->lms[c].weights[i] = int16_t(uint16_t(weights >> 48));
			weights <<= 16;
		}
	}
	for (uint32_t sample_index = 0; sample_index < samples; sample_index += QOA_SLICE_LEN) {
		for (uint32_t c = 0; c < channels; c++) {
			uint64_t slice = qoa_read_u64(p_bytes + p);
			p += 8;
			const int scalefactor = int((slice >> 60) & 0xf);
			slice <<= 4;
			const uint32_t slice_end = std::min(sample_index + QOA_SLICE_LEN, samples);
			QoaLms &lms = p_qoa->lms[c];
			for (uint32_t si = sample_index; si < slice_end; si++) {
				int64_t prediction = 0;
				for (uint32_t i = 0; i < QOA_LMS_LEN; i++) {
					prediction += int64_t(lms.weights[i]) * lms.history[i];
				}
				const int32_t predicted = int32_t(prediction >> 13);
				const int quantized = int((slice >> 61) & 0x7);
				const int32_t dequantized = qoa_dequant.values[scalefactor][quantized];
				const int32_t reconstructed = qoa_clamp_s16(predicted + dequantized);
				p_samples[si * channels + c] = int16_t(reconstructed);
				slice <<= 3;
				const int32_t delta = dequantized >> 4;
				for (uint32_t i = 0; i < QOA_LMS_LEN; i++) {
					lms.weights[i] += lms.history[i] < 0 ? -delta : delta;
				}
				for (uint32_t i = 0; i < QOA_LMS_LEN - 1; i++) {
					lms.history[i] = lms.history[i + 1];
				}
				lms.history[QOA_LMS_LEN - 1] = reconstructed;
			}
		}
	}
	*r_frame_len = samples;
	return p;
}
