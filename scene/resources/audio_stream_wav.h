// AudioStreamWAV: a whole sound held in memory (8-bit or 16-bit PCM, IMA-ADPCM or QOA, mono or
// stereo) with its rate, loop and tags; read from and written to RIFF/WAVE files. Its playback,
// AudioStreamPlaybackWAV, decodes the bytes at the stream's rate for the resampling base.
#pragma once

#include "core/variant/dictionary.h"
#include "servers/audio/audio_stream_playback_resampled.h"
#include "servers/audio/qoa/qoa_codec.h"

class AudioStreamWAV;

class AudioStreamPlaybackWAV : public AudioStreamPlaybackResampled {
	ZCLASS(AudioStreamPlaybackWAV, AudioStreamPlaybackResampled);
	friend class AudioStreamWAV;

public:
	struct ImaAdpcmState {
		int16_t step_index = 0;
		int32_t predictor = 0;
		int16_t loop_step_index = 0;
		int32_t loop_predictor = 0;
		int32_t nibble_index = -1;
		int32_t loop_nibble_index = 0x7fffffff;
	};

	struct QoaPlaybackState {
		QoaDescription description;
		// Byte offset of the frame held in `decoded`; 0 when none (no frame starts at 0).
		int64_t frame_offset = 0;
		uint32_t frame_size = 0;
		Vector<int16_t> decoded;
	};

private:
	ImaAdpcmState ima_adpcm[2];
	QoaPlaybackState qoa;
	int64_t frame_position = 0;
	int8_t direction = 1;
	bool active = false;
	Ref<AudioStreamWAV> stream;
	bool is_sample = false;
	Ref<AudioSamplePlayback> sample_playback;

	void decode_ima_code(ImaAdpcmState &p_state, const uint8_t *p_data, int64_t p_size, int p_channel, int p_channels);
	// Decodes p_count frames from frame_position on, stepping by direction.
	void decode_frames(AudioFrame *p_dst, int p_count, int64_t p_length);

public:
	void start(double p_from_position = 0.0) override;
	void stop() override;
	bool is_playing() const override;
	int get_loop_count() const override;
	double get_playback_position() const override;
	void seek(double p_time) override;
	void tag_used_streams() override;
	void set_is_sample(bool p_is_sample) override;
	bool get_is_sample() const override;
	Ref<AudioSamplePlayback> get_sample_playback() const override;
	void set_sample_playback(const Ref<AudioSamplePlayback> &p_playback) override;

	int _mix_internal(AudioFrame *p_buffer, int p_frames) override;
	float get_stream_sampling_rate() override;
};

class AudioStreamWAV : public AudioStream {
	ZCLASS(AudioStreamWAV, AudioStream);
	friend class AudioStreamPlaybackWAV;

public:
	enum Format : int {
		FORMAT_8_BITS,
		FORMAT_16_BITS,
		FORMAT_IMA_ADPCM,
		FORMAT_QOA,
	};

	enum LoopMode : int {
		LOOP_DISABLED,
		LOOP_FORWARD,
		LOOP_PINGPONG,
		LOOP_BACKWARD,
	};

private:
	Format format = FORMAT_8_BITS;
	LoopMode loop_mode = LOOP_DISABLED;
	bool stereo = false;
	int64_t loop_begin = 0;
	int64_t loop_end = 0;
	int mix_rate = 44100;
	// Read by the mixing thread; replaced only under the audio server's lock.
	Vector<uint8_t> data;
	uint32_t data_byte_count = 0;
	Dictionary tags;

	// Frames of `data` in the current format and channel layout.
	int64_t get_frame_count() const;

protected:
	static void _bind_methods();

public:
	static Ref<AudioStreamWAV> load_from_buffer(const Vector<uint8_t> &p_stream_data, const Dictionary &p_options = Dictionary());
	static Ref<AudioStreamWAV> load_from_file(const String &p_path, const Dictionary &p_options = Dictionary());

	void set_format(Format p_format) { format = p_format; }
	Format get_format() const { return format; }
	void set_loop_mode(LoopMode p_loop_mode) { loop_mode = p_loop_mode; }
	LoopMode get_loop_mode() const { return loop_mode; }
	void set_loop_begin(int p_frame) { loop_begin = p_frame; }
	int get_loop_begin() const { return int(loop_begin); }
	void set_loop_end(int p_frame) { loop_end = p_frame; }
	int get_loop_end() const { return int(loop_end); }
	void set_mix_rate(int p_hz);
	int get_mix_rate() const { return mix_rate; }
	void set_stereo(bool p_enable) { stereo = p_enable; }
	bool is_stereo() const { return stereo; }
	void set_tags(const Dictionary &p_tags) { tags = p_tags; }
	Dictionary get_tags() const override { return tags; }
	void set_data(const Vector<uint8_t> &p_data);
	Vector<uint8_t> get_data() const;
	Error save_to_wav(const String &p_path);

	Ref<AudioStreamPlayback> instantiate_playback() override;
	String get_stream_name() const override { return String(); }
	double get_length() const override;
	bool is_monophonic() const override { return false; }
	bool can_be_sampled() const override { return true; }
	Ref<AudioSample> generate_sample() const override;
};
