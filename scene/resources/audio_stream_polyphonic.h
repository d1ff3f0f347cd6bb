// AudioStreamPolyphonic: a stream without audio of its own whose playback is a fixed pool of
// voices. Scripts start other streams in it with play_stream and address each by a 64-bit voice
// identifier (slot index above, serial below); the mixing thread mixes every active voice.
#pragma once

#include "core/templates/local_vector.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/audio_stream.h"

#include <atomic>

class AudioStreamPolyphonic : public AudioStream {
	ZCLASS(AudioStreamPolyphonic, AudioStream);

	int polyphony = 32;

protected:
	static void _bind_methods();

public:
	void set_polyphony(int p_voices);
	int get_polyphony() const { return polyphony; }

	Ref<AudioStreamPlayback> instantiate_playback() override;
	String get_stream_name() const override { return "AudioStreamPolyphonic"; }
	bool is_monophonic() const override { return true; }
	bool is_meta_stream() const override { return true; }
};

class AudioStreamPlaybackPolyphonic : public AudioStreamPlayback {
	ZCLASS(AudioStreamPlaybackPolyphonic, AudioStreamPlayback);
	friend class AudioStreamPolyphonic;

public:
	static constexpr int64_t INVALID_ID = -1;

private:
	static constexpr int CHUNK_FRAMES = 128;

	// One voice. The main thread writes a voice only while `active` is clear and sets `active`
	// last (release); the mixer reads it after seeing `active` set (acquire).
	struct Stream {
		std::atomic<bool> active{ false };
		std::atomic<bool> start_pending{ false };
		std::atomic<bool> stop_requested{ false };
		float start_offset = 0.0f;
		std::atomic<float> pitch_scale{ 1.0f };
		Ref<AudioStream> stream;
		Ref<AudioStreamPlayback> playback;
		float last_volume_db = 0.0f;
		std::atomic<float> volume_db{ 0.0f };
		uint32_t serial = 0;
	};

	LocalVector<Stream> voices;
	AudioFrame chunk_buffer[CHUNK_FRAMES];
	bool active = false;
	uint32_t next_serial = 1;
	bool is_sample = false;
	Ref<AudioSamplePlayback> sample_playback;

	Stream *_find_stream(int64_t p_id);
	const Stream *_find_stream(int64_t p_id) const;
	int64_t _play_stream_compat(const Ref<AudioStream> &p_stream, float p_from_offset, float p_volume_db, float p_pitch_scale);

protected:
	static void _bind_methods();

public:
	int64_t play_stream(const Ref<AudioStream> &p_stream, float p_from_offset = 0, float p_volume_db = 0, float p_pitch_scale = 1.0, AudioServer::PlaybackType p_playback_type = AudioServer::PLAYBACK_TYPE_DEFAULT, const StringName &p_bus = "Master");
	void set_stream_volume(int64_t p_stream_id, float p_volume_db);
	void set_stream_pitch_scale(int64_t p_stream_id, float p_pitch_scale);
	bool is_stream_playing(int64_t p_stream_id) const;
	void stop_stream(int64_t p_stream_id);

	void start(double p_from_position = 0.0) override;
	void stop() override;
	bool is_playing() const override { return active; }
	void tag_used_streams() override;
	int mix(AudioFrame *p_buffer, float p_rate_scale, int p_frames) override;
	void set_is_sample(bool p_is_sample) override { is_sample = p_is_sample; }
	bool get_is_sample() const override { return is_sample; }
	Ref<AudioSamplePlayback> get_sample_playback() const override { return sample_playback; }
	void set_sample_playback(const Ref<AudioSamplePlayback> &p_playback) override;

	AudioStreamPlaybackPolyphonic();
};
