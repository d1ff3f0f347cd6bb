// AudioFrame: one stereo sample of two 32-bit floats, the unit of every audio buffer, peak level
// and per-channel volume of the audio server, its streams and its effects.
#pragma once

#include <cmath>

struct AudioFrame {
	float left = 0.0f;
	float right = 0.0f;

	AudioFrame() {}
	AudioFrame(float p_left, float p_right) :
			left(p_left), right(p_right) {}

	AudioFrame operator+(const AudioFrame &p_other) const { return AudioFrame(left + p_other.left, right + p_other.right); }
	AudioFrame operator-(const AudioFrame &p_other) const { return AudioFrame(left - p_other.left, right - p_other.right); }
	AudioFrame operator*(const AudioFrame &p_other) const { return AudioFrame(left * p_other.left, right * p_other.right); }
	AudioFrame operator*(float p_scale) const { return AudioFrame(left * p_scale, right * p_scale); }
	AudioFrame &operator+=(const AudioFrame &p_other) {
		left += p_other.left;
		right += p_other.right;
		return *this;
	}
	AudioFrame &operator*=(float p_scale) {
		left *= p_scale;
		right *= p_scale;
		return *this;
	}
	bool operator==(const AudioFrame &p_other) const { return left == p_other.left && right == p_other.right; }
	bool operator!=(const AudioFrame &p_other) const { return !(*this == p_other); }
};

// Decibels and linear gain, in 32-bit floats (the factors are ln(10)/20 and 20/ln(10)).
inline float audio_db_to_linear(float p_db) {
	return std::exp(p_db * 0.115129255f);
}
inline float audio_linear_to_db(float p_linear) {
	return std::log(p_linear) * 8.685889f;
}
