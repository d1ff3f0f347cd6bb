// AudioDriverALSA: the audio output of the Linux build, over an ALSA PCM device ("Default" is
// ALSA's "default"; any other name is an ALSA PCM name such as "null" or a file plugin). Its
// thread has the audio server mix a block under the driver lock, converts it to the device format
// and writes it, pacing itself when the device takes data faster than it plays it.
#pragma once

#include "core/os/mutex.h"
#include "core/os/thread.h"
#include "core/templates/local_vector.h"
#include "servers/audio/audio_driver.h"

#include <atomic>

typedef struct _snd_pcm snd_pcm_t;

class AudioDriverALSA : public AudioDriver {
	Thread thread;
	Mutex mutex;

	snd_pcm_t *pcm = nullptr;
	LocalVector<int32_t> mix_buffer; // buffer_frames × mix_channels samples from the server.
	LocalVector<int16_t> device_buffer; // The same block in the device's 16-bit format.
	uint32_t mix_channels = 2;
	uint32_t device_channels = 2;
	int mix_rate = 44100;
	uint32_t buffer_frames = 0; // Frames mixed per block: the device's period.
	float output_latency = 0.0f;

	String device_name = "Default"; // The device open now.
	String requested_device = "Default"; // The one to open at the next pass.

	std::atomic<bool> active{ false };
	std::atomic<bool> exit_requested{ false };

	// Opens the device named by device_name; the caller holds the lock.
	Error init_output_device();
	void finish_output_device();
	static void thread_func(void *p_userdata);

public:
	const char *get_name() const override { return "ALSA"; }
	Error init() override;
	void start() override;
	int get_mix_rate() const override { return mix_rate; }
	AudioServer::SpeakerMode get_speaker_mode() const override;
	float get_latency() override { return output_latency; }
	void lock() override { mutex.lock(); }
	void unlock() override { mutex.unlock(); }
	void finish() override;

	PackedStringArray get_output_device_list() override;
	String get_output_device() override;
	// Takes effect at the thread's next pass (before init: the device init opens).
	void set_output_device(const String &p_name) override;

	// Routes ALSA's own error texts to verbose output from the start.
	AudioDriverALSA();
	~AudioDriverALSA() override;
};
