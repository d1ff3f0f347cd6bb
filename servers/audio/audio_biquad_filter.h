// The software biquad filter: AudioBiquadFilter turns mode, cutoff, resonance, gain, sampling rate
// and stage count into normalised coefficients; AudioBiquadProcessor runs one mono channel through
// them, optionally gliding the coefficients from an old set to a new one across one mix block.
// Plain value types: nothing here allocates or touches the object model.
#pragma once

#include <cstdint>

class AudioBiquadProcessor;

class AudioBiquadFilter {
public:
	// The numbering is fixed: the filter effects and the audio server store these numbers.
	enum Mode {
		MODE_BANDPASS = 0,
		MODE_HIGHPASS = 1,
		MODE_LOWPASS = 2,
		MODE_NOTCH = 3,
		MODE_PEAK = 4,
		MODE_BANDLIMIT = 5,
		MODE_LOWSHELF = 6,
		MODE_HIGHSHELF = 7,
	};

	// Normalised by the leading denominator term; the feedback terms are stored negated, so
	// y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] + a1·y[n−1] + a2·y[n−2].
	struct Coefficients {
		double a1 = 0.0;
		double a2 = 0.0;
		double b0 = 0.0;
		double b1 = 0.0;
		double b2 = 0.0;
	};

	// The running state of one channel, under the name the audio server's mix uses.
	using ChannelState = AudioBiquadProcessor;

private:
	float cutoff = 5000.0f;
	float resonance = 0.5f;
	float gain = 1.0f;
	float sampling_rate = 44100.0f;
	int32_t stages = 1;
	Mode mode = MODE_LOWPASS;

public:
	// The setters store values unchanged; limits apply when coefficients are computed.
	void set_cutoff(float p_cutoff) { cutoff = p_cutoff; }
	void set_resonance(float p_resonance) { resonance = p_resonance; }
	void set_gain(float p_gain) { gain = p_gain; }
	void set_sampling_rate(float p_rate) { sampling_rate = p_rate; }
	void set_stages(int32_t p_stages) { stages = p_stages; }
	void set_mode(Mode p_mode) { mode = p_mode; }

	float get_cutoff() const { return cutoff; }
	float get_resonance() const { return resonance; }
	float get_gain() const { return gain; }
	float get_sampling_rate() const { return sampling_rate; }
	int32_t get_stages() const { return stages; }
	Mode get_mode() const { return mode; }

	// Writes the coefficients of the current parameters. Never produces a non-finite value: a
	// band limit without a finite bandwidth, and a mode outside the table, give a pass-through.
	void compute_coefficients(Coefficients &r_coefficients) const;
};

class AudioBiquadProcessor {
	const AudioBiquadFilter *filter = nullptr; // Not owned.
	AudioBiquadFilter::Coefficients coefficients;
	// y[n−1], y[n−2], x[n−1], x[n−2].
	float history[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
	AudioBiquadFilter::Coefficients increments;

	float step(float p_x) {
		const double y = coefficients.b0 * p_x + coefficients.b1 * history[2] + coefficients.b2 * history[3] + coefficients.a1 * history[0] + coefficients.a2 * history[1];
		history[1] = history[0];
		history[3] = history[2];
		history[2] = p_x;
		history[0] = float(y);
		return history[0];
	}

public:
	void set_filter(const AudioBiquadFilter *p_filter, bool p_clear_history);
	// 0: the new coefficients at once (increments kept); n: the current ones stay and glide to the
	// new ones over n interpolated samples. Nothing without a filter.
	void update_coefficients(int32_t p_interpolation_frames);

	float process_sample(float p_x) { return step(p_x); }
	float process_sample_interpolated(float p_x) {
		const float y = step(p_x);
		coefficients.a1 += increments.a1;
		coefficients.a2 += increments.a2;
		coefficients.b0 += increments.b0;
		coefficients.b1 += increments.b1;
		coefficients.b2 += increments.b2;
		return y;
	}

	const AudioBiquadFilter *get_filter() const { return filter; }
	const AudioBiquadFilter::Coefficients &get_coefficients() const { return coefficients; }
	const AudioBiquadFilter::Coefficients &get_increments() const { return increments; }
};
