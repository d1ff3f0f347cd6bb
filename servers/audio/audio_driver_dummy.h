// AudioDriverDummy: the driver that is always available and plays nothing. Threaded mode mixes one
// block per period on its own thread and discards it; manual mode (movie writing) mixes exactly
// what mix_audio asks for on the caller's thread.
#pragma once

#include "core/os/mutex.h"
#include "core/os/thread.h"
#include "core/templates/local_vector.h"
#include "servers/audio/audio_driver.h"

#include <atomic>

class AudioDriverDummy : public AudioDriver {
	friend class AudioDriverManager;

	Thread thread;
	Mutex mutex;

	// The block buffer: block_frames × channels samples; empty until init.
	LocalVector<int32_t> mix_samples;
	uint32_t block_frames = 4096;
	int mix_rate = -1;
	AudioServer::SpeakerMode speaker_mode = AudioServer::SPEAKER_MODE_STEREO;
	int channels = 2;
	std::atomic<bool> active{ false };
	std::atomic<bool> quit_requested{ false };
	bool use_threads = true;

	static void thread_func(void *p_userdata);
	// Sizes mix_samples for the current speaker mode; the caller holds the lock.
	void _allocate_mix_samples();

public:
	// The one dummy driver, registered last in the driver table from program start.
	static AudioDriverDummy instance;
	static AudioDriverDummy *get_dummy_instance() { return &instance; }

	const char *get_name() const override { return "Dummy"; }
	Error init() override;
	void start() override;
	int get_mix_rate() const override { return mix_rate; }
	AudioServer::SpeakerMode get_speaker_mode() const override { return speaker_mode; }
	void lock() override { mutex.lock(); }
	void unlock() override { mutex.unlock(); }
	void finish() override;

	void set_use_threads(bool p_use_threads) { use_threads = p_use_threads; }
	void set_mix_rate(int p_rate) { mix_rate = p_rate; }
	// Takes effect at once, also after init: the block buffer follows the new channel count
	// under the lock, so no mix step writes past it.
	void set_speaker_mode(AudioServer::SpeakerMode p_mode);
	// Samples per frame of the current speaker mode: 2, 4, 6 or 8.
	uint32_t get_channels() const;
	// Manual mode: mixes p_frames frames into p_buffer (room for p_frames × get_channels()).
	void mix_audio(int p_frames, int32_t *p_buffer);

	AudioDriverDummy();
	~AudioDriverDummy() override;
};
