// qoa_codec: QOA decoding. Each slice holds a 4-bit scale factor and twenty 3-bit residuals; the
// sample is the LMS prediction plus the dequantised residual, and the LMS weights adapt by the
// sign of the history after every sample.

#include "servers/audio/qoa/qoa_codec.h"

#include <algorithm>
#include <cmath>

namespace {

// round(pow(s + 1, 2.75)) and the residuals' dequantisation, rounded half away from zero.
struct QoaDequantTable {
	// Indexed by scale factor, then by 3-bit code. Even codes are positive and odd ones negative.
	// Scale factor index 1 gives round(2^2.75) = 7, so its row is 5, -5, 18, -18, 32, -32, 49,
	// -49.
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

// Built during static initialisation and read-only from then on. Encoder and decoder share it, so
// both reconstruct the same values.
const QoaDequantTable qoa_dequant;

uint64_t qoa_read_u64(const uint8_t *p_bytes) {
	uint64_t v = 0;
	for (int i = 0; i < 8; i++) {
		// The first byte ends up highest, so the stream is read as big-endian whatever the byte
		// order of the machine.
		v = (v << 8) | p_bytes[i];
	}
	return v;
}

int32_t qoa_clamp_s16(int32_t p_value) {
	// Sums of prediction and residual can leave the 16-bit range; holding them here also keeps the
	// history values small enough to be stored as 16 bits in a frame.
	return std::clamp(p_value, -32768, 32767);
}

// The prediction wraps to 32 bits before the shift, as the format's reference arithmetic does.
int32_t qoa_lms_predict(const QoaLms &p_lms) {
	// The shift by 13 makes a weight of 8192 count as 1.0. With weights 0, 0, -8192, 16384 and a
	// history ending in 1000, 2000, the prediction is 3000, a straight continuation of the slope.
	int64_t prediction = 0;
	for (uint32_t i = 0; i < QOA_LMS_LEN; i++) {
		prediction += int64_t(p_lms.weights[i]) * p_lms.history[i];
	}
	return int32_t(uint32_t(uint64_t(prediction))) >> 13;
}

void qoa_lms_update(QoaLms &p_lms, int32_t p_sample, int32_t p_residual) {
	// The shift rounds downwards, so a residual of 15 leaves the weights alone while -1 still
	// moves them by 1. A history value of zero counts as positive.
	const int32_t delta = p_residual >> 4;
	for (uint32_t i = 0; i < QOA_LMS_LEN; i++) {
		p_lms.weights[i] += p_lms.history[i] < 0 ? -delta : delta;
	}
	// The history shifts after the weights have been adapted, since they must follow the signs of
	// the samples that made the prediction. The newest sample sits in the last place.
	for (uint32_t i = 0; i < QOA_LMS_LEN - 1; i++) {
		p_lms.history[i] = p_lms.history[i + 1];
	}
	p_lms.history[QOA_LMS_LEN - 1] = p_sample;
}

void qoa_write_u64(uint64_t p_value, uint8_t *p_bytes) {
	for (int i = 7; i >= 0; i--) {
		p_bytes[i] = uint8_t(p_value & 0xff);
		p_value >>= 8;
	}
}

// The same rounded powers that QoaDequantTable computes, kept as integers for the division below.
// The two must agree, or the encoder would choose codes for a different step size than the one
// used to reconstruct.
const int32_t qoa_scalefactors[16] = { 1, 7, 21, 45, 84, 138, 211, 304, 421, 562, 731, 928, 1157, 1419, 1715, 2048 };
// Maps a scaled residual of -8 to 8, offset by 8, to its 3-bit code. For instance 3 becomes index
// 11 and code 2, which stands for +2.5, and -1 becomes index 7 and code 1, for -0.75.
const int qoa_quant_tab[17] = { 7, 7, 7, 5, 5, 3, 3, 1, 0, 0, 2, 2, 4, 4, 6, 6, 6 };

// The residual divided by the scale factor through its 16.16 reciprocal, rounded away from 0.
int32_t qoa_div(int32_t p_value, int p_scalefactor) {
	// With scale factor 7 the reciprocal is 9363. A value of 10 gives 1 and is left so, while a
	// value of 3 first gives 0 and is then moved to 1 by the sign correction, so a nonzero value
	// that rounds to zero keeps its sign.
	const int64_t reciprocal = ((int64_t(1) << 16) + qoa_scalefactors[p_scalefactor] - 1) / qoa_scalefactors[p_scalefactor];
	int32_t n = int32_t(uint32_t(uint64_t(int64_t(p_value) * reciprocal + (1 << 15)))) >> 16;
	n = n + ((p_value > 0) - (p_value < 0)) - ((n > 0) - (n < 0));
	return n;
}

} // namespace

uint32_t qoa_decode_header(const uint8_t *p_bytes, uint64_t p_size, QoaDescription *p_qoa) {
	// Sixteen bytes are needed because the channel count and rate come from the first frame
	// header, not from the file header.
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
	// Just the file header counts as consumed, so the caller's next read starts at the first
	// frame, whose header qoa_decode_frame reads again.
	return 8;
}

uint32_t qoa_decode_frame(const uint8_t *p_bytes, uint64_t p_size, QoaDescription *p_qoa, int16_t *p_samples, uint64_t p_capacity, uint32_t *r_frame_len) {
	*r_frame_len = 0;
	const uint32_t channels = p_qoa->channels;
	// The header and the predictor state of all channels must be present before anything is read.
	// The channel limit also protects the fixed lms array.
	if (p_size < 8 + QOA_LMS_LEN * 4 * uint64_t(channels) || channels == 0 || channels > QOA_MAX_CHANNELS) {
		return 0;
	}
	const uint64_t frame_header = qoa_read_u64(p_bytes);
	const uint32_t frame_channels = uint32_t((frame_header >> 56) & 0xff);
	const uint32_t samplerate = uint32_t((frame_header >> 32) & 0xffffff);
	const uint32_t samples = uint32_t((frame_header >> 16) & 0xffff);
	const uint32_t frame_size = uint32_t(frame_header & 0xffff);
	// Rounded up, because a partly filled last slice still takes 8 bytes: 50 samples need 3
	// slices. A full stereo frame has 256 slices per channel and takes 8 + 32 + 4096 = 4136 bytes.
	// The size check below relies on this count, and the slice loop has no bounds test of its own.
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
			// The top 16 bits are the oldest entry. Going through int16_t restores the sign before
			// widening to 32 bits.
			p_qoa->lms[c].history[i] = int16_t(uint16_t(history >> 48));
			history <<= 16;
			p_qoa->lms[c].weights[i] = int16_t(uint16_t(weights >> 48));
			weights <<= 16;
		}
	}
	// Slices alternate between channels, so both loops must keep this nesting for p to stay on the
	// right slice.
	for (uint32_t sample_index = 0; sample_index < samples; sample_index += QOA_SLICE_LEN) {
		for (uint32_t c = 0; c < channels; c++) {
			uint64_t slice = qoa_read_u64(p_bytes + p);
			p += 8;
			const int scalefactor = int((slice >> 60) & 0xf);
			slice <<= 4;
			// The last slice may cover fewer than 20 samples; its remaining bits are ignored,
			// although its 8 bytes have been consumed.
			const uint32_t slice_end = std::min(sample_index + QOA_SLICE_LEN, samples);
			QoaLms &lms = p_qoa->lms[c];
			for (uint32_t si = sample_index; si < slice_end; si++) {
				// Prediction has to come before the update, and the update takes the clamped
				// sample and the dequantised residual. The encoder does the same, which keeps both
				// predictors identical.
				const int32_t predicted = qoa_lms_predict(lms);
				const int quantized = int((slice >> 61) & 0x7);
				const int32_t dequantized = qoa_dequant.values[scalefactor][quantized];
				const int32_t reconstructed = qoa_clamp_s16(predicted + dequantized);
				p_samples[si * channels + c] = int16_t(reconstructed);
				slice <<= 3;
				qoa_lms_update(lms, reconstructed, dequantized);
			}
		}
	}
	*r_frame_len = samples;
	return p;
}

uint32_t qoa_encode_header(const QoaDescription *p_qoa, uint8_t *p_bytes) {
	qoa_write_u64((uint64_t(0x716f6166u) << 32) | p_qoa->samples, p_bytes);
	return 8;
}

// The channel count must be within QOA_MAX_CHANNELS, which sizes the lms array, and p_frame_len
// within QOA_FRAME_LEN, since qoa_decode_frame refuses longer frames. State left in p_qoa carries
// over, so frames of one stream must be encoded in order.
uint32_t qoa_encode_frame(const int16_t *p_samples, QoaDescription *p_qoa, uint32_t p_frame_len, uint8_t *p_bytes) {
	const uint32_t channels = p_qoa->channels;
	const uint32_t slices = (p_frame_len + QOA_SLICE_LEN - 1) / QOA_SLICE_LEN;
	const uint32_t frame_size = qoa_frame_size(channels, slices);
	uint32_t p = 0;
	qoa_write_u64(uint64_t(channels) << 56 | uint64_t(p_qoa->samplerate) << 32 | uint64_t(p_frame_len) << 16 | frame_size, p_bytes + p);
	p += 8;
	for (uint32_t c = 0; c < channels; c++) {
		QoaLms &lms = p_qoa->lms[c];
		// Weights grown too large are reset, so that a frame starts from a sane predictor.
		int64_t weights_sum = 0;
		for (uint32_t i = 0; i < QOA_LMS_LEN; i++) {
			weights_sum += int64_t(lms.weights[i]) * lms.weights[i];
		}
		// The limit also bounds each weight to a magnitude of 28377, so the 16-bit casts below
		// lose nothing. The reset happens before the state is written, so the decoder starts from
		// the same weights.
		if (weights_sum > 0x2fffffff) {
			for (int32_t &w : lms.weights) {
				w = 0;
			}
		}
		uint64_t history = 0;
		uint64_t weights = 0;
		for (uint32_t i = 0; i < QOA_LMS_LEN; i++) {
			history = (history << 16) | uint16_t(int16_t(lms.history[i]));
			weights = (weights << 16) | uint16_t(int16_t(lms.weights[i]));
		}
		qoa_write_u64(history, p_bytes + p);
		qoa_write_u64(weights, p_bytes + p + 8);
		p += 16;
	}
	for (uint32_t sample_index = 0; sample_index < p_frame_len; sample_index += QOA_SLICE_LEN) {
		for (uint32_t c = 0; c < channels; c++) {
			const uint32_t slice_len = std::min(QOA_SLICE_LEN, p_frame_len - sample_index);
			// Every scale factor is tried; the one with the least squared error wins.
			uint64_t best_error = UINT64_MAX;
			uint64_t best_slice = 0;
			QoaLms best_lms = p_qoa->lms[c];
			for (int scalefactor = 0; scalefactor < 16; scalefactor++) {
				// Each trial works on its own copy of the predictor, because the samples it
				// reconstructs, and so its later predictions, depend on the scale factor.
				QoaLms lms = p_qoa->lms[c];
				uint64_t slice = uint64_t(scalefactor);
				uint64_t error_sum = 0;
				uint32_t done = 0;
				for (; done < slice_len; done++) {
					const int32_t sample = p_samples[(sample_index + done) * channels + c];
					const int32_t predicted = qoa_lms_predict(lms);
					const int32_t residual = sample - predicted;
					const int32_t clamped = std::clamp(qoa_div(residual, scalefactor), -8, 8);
					const int quantized = qoa_quant_tab[clamped + 8];
					const int32_t dequantized = qoa_dequant.values[scalefactor][quantized];
					const int32_t reconstructed = qoa_clamp_s16(predicted + dequantized);
					// The error is measured against the reconstructed sample, clamping included,
					// which is what the decoder will output.
					const int64_t error = int64_t(sample) - reconstructed;
					error_sum += uint64_t(error * error);
					// A trial that is already worse than the best cannot recover, as the sum does
					// not shrink. Leaving early cannot store a partial slice, because the
					// comparison after the loop then fails.
					if (error_sum > best_error) {
						break;
					}
					qoa_lms_update(lms, reconstructed, dequantized);
					slice = (slice << 3) | uint64_t(quantized);
				}
				// On a tie the smaller scale factor stays, as it was tried first.
				if (error_sum < best_error) {
					best_error = error_sum;
					// Moves a short slice to the top bits, where the decoder looks for the scale
					// factor. With 10 samples, 4 + 30 bits are in use and the shift is 30; a full
					// slice fills 64 bits and is not shifted.
					best_slice = slice << ((QOA_SLICE_LEN - done) * 3);
					best_lms = lms;
				}
			}
			// The winner's predictor becomes the starting point for this channel's next slice,
			// just as the decoder's state will stand after reading the slice.
			p_qoa->lms[c] = best_lms;
			qoa_write_u64(best_slice, p_bytes + p);
			p += 8;
		}
	}
	return p;
}
