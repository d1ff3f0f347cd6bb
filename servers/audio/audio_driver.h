// AudioDriver: the base of every audio back end (it opens a device, runs a thread and on it asks
// the audio server to mix through server_process), with its capture ring and the hooks of
// platform-played samples and buses. AudioDriverManager: the static registry that chooses the
// current driver, with the dummy driver always registered last.
#pragma once

#include "core/templates/hash_map.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"
#include "servers/audio/audio_server.h"

#include <atomic>

class AudioSamplePlayback;
class AudioSample;
class AudioStream;

class AudioDriver {
	static AudioDriver *singleton;
	friend class AudioDriverManager;

	uint64_t last_mix_time = 0;
	// Written by the mixing thread under the driver lock; read for statistics without it.
	std::atomic<uint64_t> last_mix_frames = 0;

	// The capture ring: interleaved stereo samples, left-aligned 32-bit.
	Vector<int32_t> input_buffer;
	uint32_t input_position = 0;
	uint32_t input_size = 0;

protected:
	// The process entry: records the timing (when asked) and lets the server fill p_buffer.
	// Called on the driver's thread with its lock held.
	void server_process(int p_frames, int32_t *p_buffer, bool p_update_mix_time = true);
	void init_input_buffer(int p_frames);
	void input_buffer_write(int32_t p_sample);
	// The mix rate to open a device with: "audio/driver/mix_rate", or 44100 (with a warning)
	// when the setting is 0 or negative.
	int _get_configured_mix_rate();

public:
	static AudioDriver *get_singleton() { return singleton; }

	// 4 channels: 3.1, 6: 5.1, 8: 7.1, anything else stereo.
	static AudioServer::SpeakerMode speaker_mode_for_channel_count(int p_channels);

	virtual const char *get_name() const = 0;
	virtual Error init() = 0;
	virtual void start() = 0;
	virtual int get_mix_rate() const = 0;
	virtual int get_input_mix_rate() const { return get_mix_rate(); }
	virtual AudioServer::SpeakerMode get_speaker_mode() const = 0;
	virtual float get_latency() { return 0.0f; }
	virtual void lock() = 0;
	virtual void unlock() = 0;
	virtual void finish() = 0;

	virtual PackedStringArray get_output_device_list();
	virtual String get_output_device();
	virtual void set_output_device(const String &/*p_name*/) {}
	virtual Error input_start() { return FAILED; }
	virtual Error input_stop() { return FAILED; }
	virtual PackedStringArray get_input_device_list();
	virtual String get_input_device();
	virtual void set_input_device(const String &/*p_name*/) {}

	// Samples played by the platform: this system's drivers keep these defaults.
	virtual bool is_stream_registered_as_sample(const Ref<AudioStream> &/*p_stream*/) const { return false; }
	virtual void register_sample(const Ref<AudioSample> &/*p_sample*/) {}
	virtual void unregister_sample(const Ref<AudioSample> &/*p_sample*/) {}
	virtual void start_sample_playback(const Ref<AudioSamplePlayback> &p_playback);
	virtual void stop_sample_playback(const Ref<AudioSamplePlayback> &/*p_playback*/) {}
	virtual void set_sample_playback_pause(const Ref<AudioSamplePlayback> &/*p_playback*/, bool /*p_paused*/) {}
	virtual bool is_sample_playback_active(const Ref<AudioSamplePlayback> &/*p_playback*/) { return false; }
	virtual double get_sample_playback_position(const Ref<AudioSamplePlayback> &/*p_playback*/) { return 0.0; }
	virtual void update_sample_playback_pitch_scale(const Ref<AudioSamplePlayback> &/*p_playback*/, float /*p_pitch_scale*/ = 0.0f) {}
	virtual void set_sample_playback_bus_volumes_linear(const Ref<AudioSamplePlayback> &/*p_playback*/, const HashMap<StringName, Vector<AudioFrame>> &/*p_volumes*/) {}

	// Bus notices for drivers that mirror the bus layout: ignored by this system's drivers.
	virtual void set_platform_bus_count(int /*p_count*/) {}
	virtual void remove_platform_bus(int /*p_index*/) {}
	virtual void add_platform_bus(int /*p_at_pos*/ = -1) {}
	virtual void move_platform_bus(int /*p_bus*/, int /*p_to_pos*/) {}
	virtual void set_platform_bus_send(int /*p_bus*/, const StringName &/*p_send*/) {}
	virtual void set_platform_bus_volume_db(int /*p_bus*/, float /*p_volume_db*/) {}
	virtual void set_platform_bus_solo(int /*p_bus*/, bool /*p_enable*/) {}
	virtual void set_platform_bus_mute(int /*p_bus*/, bool /*p_enable*/) {}

	double get_time_since_last_mix();
	double get_time_to_next_mix();
	uint64_t get_last_mix_frames() const { return last_mix_frames.load(std::memory_order_relaxed); }

	// Capture ring, read under the driver lock.
	Vector<int32_t> get_input_buffer() const { return input_buffer; }
	uint32_t get_input_position() const { return input_position; }
	uint32_t get_input_size() const { return input_size; }

	AudioDriver() {}
	virtual ~AudioDriver() {}
};

class AudioDriverDummy;

class AudioDriverManager {
public:
	static constexpr int MAX_DRIVERS = 10;

private:
	static AudioDriver *drivers[MAX_DRIVERS];
	static int driver_count;

public:
	// Registers in front of the dummy; refused (reported) beyond MAX_DRIVERS.
	static void add_driver(AudioDriver *p_driver);
	// Takes a driver that is going away out of the table (its owner's destructor calls it), so
	// the table never points to a destroyed driver; it stops being current if it was.
	static void remove_driver(AudioDriver *p_driver);
	// Defines the driver settings, initialises the driver at p_driver (any index outside the table
	// means no preference), else the first that initialises, and makes it current.
	static void initialize(int p_driver);
	static int get_driver_count() { return driver_count; }
	static AudioDriver *get_driver(int p_driver);
	// The index of the registered driver of that name, or -1.
	static int find_driver(const String &p_name);
	// Back to the dummy alone, with no current driver (after shutdown; tests).
	static void reset();
};
