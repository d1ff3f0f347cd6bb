// AudioDriverWASAPI: audio output and capture on Windows through shared-mode WASAPI endpoints.
// Its thread has the audio server mix a block when the last one is used up, hands the device as
// much of it as fits, drains captured packets into the capture ring and follows device loss,
// default-device changes and the user's device selection, reopening endpoints as needed.
#pragma once

#include "core/os/mutex.h"
#include "core/os/thread.h"
#include "core/templates/local_vector.h"
#include "servers/audio/audio_driver.h"

#include <atomic>

struct IAudioClient;
struct IAudioRenderClient;
struct IAudioCaptureClient;
struct IMMDeviceEnumerator;

// One opened (or closed) endpoint; it owns one reference to each client that is not null.
class AudioEndpointWASAPI {
public:
	IAudioClient *audio_client = nullptr;
	IAudioRenderClient *render_client = nullptr;
	IAudioCaptureClient *capture_client = nullptr;
	bool active = false;
	uint16_t format_tag = 0; // 1 integer PCM or 3 float, after resolving the extensible form
	uint16_t bits_per_sample = 0;
	uint32_t channels = 0;
	String device_name = "Default"; // the device in use
	String requested_device = "Default"; // the one asked for; the thread switches when they differ
};

class AudioDriverWASAPI : public AudioDriver {
	AudioEndpointWASAPI audio_input;
	AudioEndpointWASAPI audio_output;
	Mutex mutex;
	Thread thread;
	LocalVector<int32_t> mix_buffer; // buffer_frames × mix_channels samples
	uint32_t mix_channels = 0;
	int mix_rate = 0;
	int buffer_frames = 0;
	int target_latency_ms = 0;
	float output_latency = 0.0f;
	bool use_audio_client_3 = false;
	std::atomic<bool> exit_requested{ false };

	Error audio_device_init(AudioEndpointWASAPI &r_endpoint, bool p_input, bool p_reinit, bool p_no_client3 = false);
	PackedStringArray audio_device_get_list(bool p_input);
	Error init_output_device(bool p_reinit = false);
	Error init_input_device(bool p_reinit = false);
	Error finish_output_device();
	Error finish_input_device();
	static void release_endpoint(AudioEndpointWASAPI &r_endpoint);
	// Releases the endpoint when the default device it follows changed or another device was
	// selected, and reopens a released one (held back for some passes after a failure). True
	// when the endpoint had no client this pass.
	bool follow_endpoint(bool p_input);
	static void thread_func(void *p_userdata);

public:
	// Where the driver gets its device enumerator: when null (the default) the system's, created
	// through COM. A test sets its own function before init to give the driver endpoints it
	// controls (devices that vanish, come back or become the default). The result is an HRESULT.
	using EnumeratorFactory = long (*)(IMMDeviceEnumerator **r_enumerator);
	static EnumeratorFactory enumerator_factory;

	const char *get_name() const override { return "WASAPI"; }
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
	void set_output_device(const String &p_name) override;
	Error input_start() override;
	Error input_stop() override;
	PackedStringArray get_input_device_list() override;
	String get_input_device() override;
	void set_input_device(const String &p_name) override;

	AudioDriverWASAPI() {}
	~AudioDriverWASAPI() override;
};
