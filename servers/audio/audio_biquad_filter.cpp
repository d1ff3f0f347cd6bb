// Coefficients of the biquad filter (the common second-order audio formulas with this engine's
// frequency limit, Q floor and stage roots) and the processor's coefficient glide.

#include "servers/audio/audio_biquad_filter.h"

#include <algorithm>
#include <cmath>

// Turns the stored parameters into one set of second-order coefficients, working in double
// precision throughout. Band limit derives its shape from two edge frequencies; the other modes
// share a clamped cutoff, Q and gain and differ in the terms they build from them. Both paths end
// in the same division by a0 and the same finiteness test. The processor calls this from
// update_coefficients, either adopting the result at once or spreading the change over a number of
// samples, so a changed parameter is not heard until that call.
void AudioBiquadFilter::compute_coefficients(Coefficients &r_coefficients) const {
	double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

	if (mode == MODE_BANDLIMIT) {
		// resonance is the lower band edge in Hz, cutoff the upper one.
		const double center = double(float(cutoff + resonance) / 2.0f);
		// Width in octaves from the lower edge to the centre, not to the upper edge: edges of 1000
		// and 3000 Hz give a centre of 2000 Hz and a width of 1.
		const double bandwidth = (std::log(center) - std::log(double(resonance))) / std::log(2.0);
		const double omega = 2.0 * M_PI * center / double(sampling_rate);
		const double alpha = std::sin(omega) * std::sinh(std::log(2.0) / 2.0 * bandwidth * omega / std::sin(omega));
		b0 = alpha;
		b1 = 0.0;
		b2 = -alpha;
		a0 = 1.0 + alpha;
		a1 = -2.0 * std::cos(omega);
		a2 = 1.0 - alpha;
	} else {
		// The cutoff is held between 1 Hz and a little above half the sampling rate: at 44100 the
		// limit is 22050 + 512 = 22562.
		const float limit = float(int(sampling_rate / 2.0f + 512.0f));
		const double frequency = double(std::max(1.0f, std::min(limit, cutoff)));
		const double omega = 2.0 * M_PI * frequency / double(sampling_rate);
		const double s = std::sin(omega);
		const double c = std::cos(omega);
		double q = resonance;
		// Q is a divisor in alpha and beta below, so it must stay above zero.
		if (q <= 0.0) {
			q = 0.0001;
		}
		if (mode == MODE_BANDPASS) {
			q *= 2.0;
		} else if (mode == MODE_PEAK) {
			q *= 3.0;
		}
		// The floor keeps the peak mode's alpha / a finite when the gain is zero or negative.
		double a = std::max(double(gain), 0.001);
		if (stages > 1) {
			// Q is spread over the stages by a root, so 4 with two stages becomes 2 each. Values
			// up to 1 are left alone, because a root would raise them: 0.25 would become 0.5.
			if (q > 1.0) {
				q = std::pow(q, 1.0 / stages);
			}
			// The gain's root is one degree higher than the stage count: with two stages a gain of
			// 8 becomes 2.
			a = std::pow(a, 1.0 / (stages + 1));
		}
		const double alpha = s / (2.0 * q);
		const double beta = std::sqrt(a) / std::sqrt(q);
		a0 = 1.0 + alpha;
		a1 = -2.0 * c;
		a2 = 1.0 - alpha;
		switch (mode) {
			case MODE_BANDPASS:
				b0 = std::sqrt(q + 1.0) * alpha;
				b1 = 0.0;
				b2 = -std::sqrt(q + 1.0) * alpha;
				break;
			case MODE_HIGHPASS:
				b0 = (1.0 + c) / 2.0;
				b1 = -(1.0 + c);
				b2 = (1.0 + c) / 2.0;
				break;
			case MODE_LOWPASS:
				b0 = (1.0 - c) / 2.0;
				b1 = 1.0 - c;
				b2 = (1.0 - c) / 2.0;
				break;
			case MODE_NOTCH:
				b0 = 1.0;
				b1 = -2.0 * c;
				b2 = 1.0;
				break;
			case MODE_PEAK:
				b0 = 1.0 + alpha * a;
				b1 = -2.0 * c;
				b2 = 1.0 - alpha * a;
				a0 = 1.0 + alpha / a;
				a2 = 1.0 - alpha / a;
				break;
			case MODE_LOWSHELF:
				b0 = a * ((a + 1.0) - (a - 1.0) * c + beta * s);
				b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c);
				b2 = a * ((a + 1.0) - (a - 1.0) * c - beta * s);
				a0 = (a + 1.0) + (a - 1.0) * c + beta * s;
				a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c);
				a2 = (a + 1.0) + (a - 1.0) * c - beta * s;
				break;
			case MODE_HIGHSHELF:
				b0 = a * ((a + 1.0) + (a - 1.0) * c + beta * s);
				b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c);
				b2 = a * ((a + 1.0) + (a - 1.0) * c - beta * s);
				a0 = (a + 1.0) - (a - 1.0) * c + beta * s;
				a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c);
				a2 = (a + 1.0) - (a - 1.0) * c - beta * s;
				break;
			default:
				// Never set by a caller: pass the signal through.
				b0 = 1.0;
				b1 = b2 = 0.0;
				a0 = 1.0;
				a1 = a2 = 0.0;
				break;
		}
	}

	Coefficients result;
	result.b0 = b0 / a0;
	result.b1 = b1 / a0;
	result.b2 = b2 / a0;
	result.a1 = -a1 / a0;
	result.a2 = -a2 / a0;
	// Testing the finished values catches a NaN or infinity from any step above. Once in the
	// processor's history, such a value would be fed back into every later sample.
	if (!std::isfinite(result.b0) || !std::isfinite(result.b1) || !std::isfinite(result.b2) || !std::isfinite(result.a1) || !std::isfinite(result.a2)) {
		// A band without a finite width (band limit with a resonance or centre at or below 0).
		result = Coefficients();
		result.b0 = 1.0;
	}
	r_coefficients = result;
}

// Only the pointer is stored, so the filter must outlive its use here, and the coefficients stay
// as they were until update_coefficients runs. Keeping the history lets a running signal continue
// across the change.
void AudioBiquadProcessor::set_filter(const AudioBiquadFilter *p_filter, bool p_clear_history) {
	filter = p_filter;
	if (p_clear_history) {
		history[0] = history[1] = history[2] = history[3] = 0.0f;
	}
}

void AudioBiquadProcessor::update_coefficients(int32_t p_interpolation_frames) {
	if (!filter) {
		return;
	}
	if (p_interpolation_frames == 0) {
		filter->compute_coefficients(coefficients);
		return;
	}
	// The current set stays in force and only the per-sample step is worked out: b0 going from 0.2
	// to 0.6 over 4 frames moves by 0.1 each. The caller must then run exactly that many
	// interpolated samples, since nothing stops the glide at the target.
	const AudioBiquadFilter::Coefficients old = coefficients;
	AudioBiquadFilter::Coefficients target;
	filter->compute_coefficients(target);
	const double n = double(p_interpolation_frames);
	increments.a1 = (target.a1 - old.a1) / n;
	increments.a2 = (target.a2 - old.a2) / n;
	increments.b0 = (target.b0 - old.b0) / n;
	increments.b1 = (target.b1 - old.b1) / n;
	increments.b2 = (target.b2 - old.b2) / n;
}
