// AudioStreamPlaybackResampled: the playback base of sources that produce frames at their own rate.
// A derived class fills 128-frame blocks at the source rate; this base turns them into frames at
// the server's mix rate (with the pitch and the global speed applied) by cubic interpolation.
#pragma once

#include "servers/audio/audio_stream.h"

class AudioStreamPlaybackResampled : public AudioStreamPlayback {
	ZCLASS(AudioStreamPlaybackResampled, AudioStreamPlayback);

public:
	static constexpr int BLOCK_FRAMES = 128;
	static constexpr int HISTORY_FRAMES = 4;
	static constexpr int POSITION_BITS = 16;
	static constexpr uint64_t POSITION_ONE = 1u << POSITION_BITS;

private:
	ZN_OVERRIDABLE(mix_resampled)
	ZN_OVERRIDABLE(get_stream_sampling_rate)

	// Frames 0..3: the end of the previous block; frames 4..131: the block being read.
	AudioFrame resample_window[HISTORY_FRAMES + BLOCK_FRAMES];
	// Count returned by the last refill, or -1 when it was a full block.
	int32_t window_end = -1;
	// Fixed-point window position; below BLOCK_FRAMES << POSITION_BITS between calls.
	uint64_t read_position = 0;

	void refill();

protected:
	static void _bind_methods();

public:
	// Writes the next 128 source frames at p_buffer and returns how many are content.
	virtual int _mix_internal(AudioFrame *p_buffer, int p_frames);
	virtual float get_stream_sampling_rate();

	void begin_resample();
	int mix(AudioFrame *p_buffer, float p_rate_scale, int p_frames) override;

	AudioStreamPlaybackResampled();
};
