// The bases of every sound source: AudioStream (a resource that makes playbacks and describes
// itself) and AudioStreamPlayback (one playing instance that the audio server pulls frames from),
// with the sample descriptions (AudioSample, AudioSamplePlayback) that a driver may play itself.
// Scripts and native extensions write new streams and playbacks by overriding the "_" virtuals.
#pragma once

#include "core/io/resource.h"
#include "core/object/overridable_slot.h"
#include "core/templates/list.h"
#include "core/variant/typed_array.h"
#include "servers/audio/audio_frame.h"

class AudioStreamPlayback;
class AudioSamplePlayback;
class AudioSample;

class AudioStream : public Resource {
	ZCLASS(AudioStream, Resource);

	// Positions heard during the mix step numbered tag_mix_frame (the server's mixed-frame count).
	uint64_t tag_mix_frame = 0;
	uint64_t tag_count = 0;
	float tag_positions[8] = {};

	ZN_OVERRIDABLE(instantiate_playback)
	ZN_OVERRIDABLE(get_stream_name)
	ZN_OVERRIDABLE(get_bpm)
	ZN_OVERRIDABLE(has_loop)
	ZN_OVERRIDABLE(get_bar_beats)
	ZN_OVERRIDABLE(get_beat_count)
	ZN_OVERRIDABLE(get_tags)
	ZN_OVERRIDABLE(get_length)
	ZN_OVERRIDABLE(is_monophonic)
	ZN_OVERRIDABLE(get_parameter_list)

protected:
	static void _bind_methods();

public:
	struct Parameter {
		PropertyInfo property;
		Variant default_value;
		Parameter() {}
		Parameter(const PropertyInfo &p_property, const Variant &p_default) :
				property(p_property), default_value(p_default) {}
	};

	virtual Ref<AudioStreamPlayback> instantiate_playback();
	virtual String get_stream_name() const;
	virtual double get_bpm() const;
	virtual bool has_loop() const;
	virtual int get_bar_beats() const;
	virtual int get_beat_count() const;
	virtual Dictionary get_tags() const;
	virtual double get_length() const;
	virtual bool is_monophonic() const;
	// Appends to the caller's list; never clears it.
	virtual void get_parameter_list(List<Parameter> *r_parameters);
	virtual bool can_be_sampled() const { return false; }
	virtual Ref<AudioSample> generate_sample() const;
	virtual bool is_meta_stream() const { return false; }

	// Records a heard position for the current mix step (at most 8 per step). Mixing thread only.
	void mark_used(float p_position);
	uint64_t get_tagged_frame() const { return tag_mix_frame; }
	uint64_t get_tagged_count() const { return tag_count; }
	float get_tagged_position(uint32_t p_index) const { return p_index < 8 ? tag_positions[p_index] : 0.0f; }
};

// The address of the first frame of a buffer, as scripts and extensions receive it.
struct AudioFrameAddressTag {
	static constexpr const char *name = "AudioFrame";
};
struct ConstAudioFrameAddressTag {
	static constexpr const char *name = "const AudioFrame";
};

class AudioStreamPlayback : public RefCounted {
	ZCLASS(AudioStreamPlayback, RefCounted);

	ZN_OVERRIDABLE(start)
	ZN_OVERRIDABLE(stop)
	ZN_OVERRIDABLE(is_playing)
	ZN_OVERRIDABLE(get_loop_count)
	ZN_OVERRIDABLE(get_playback_position)
	ZN_OVERRIDABLE(seek)
	ZN_OVERRIDABLE(tag_used_streams)
	ZN_OVERRIDABLE(set_parameter)
	ZN_OVERRIDABLE(get_parameter)
	ZN_OVERRIDABLE(mix)

	PackedVector2Array _mix_audio(float p_rate_scale, int p_frames);

protected:
	static void _bind_methods();

public:
	virtual void start(double p_from_position = 0.0);
	virtual void stop();
	virtual bool is_playing() const;
	virtual int get_loop_count() const;
	virtual double get_playback_position() const;
	virtual void seek(double p_time);
	virtual void tag_used_streams();
	virtual void set_parameter(const StringName &p_name, const Variant &p_value);
	virtual Variant get_parameter(const StringName &p_name) const;
	// Writes up to p_frames frames; fewer than asked means the stream has ended.
	virtual int mix(AudioFrame *p_buffer, float p_rate_scale, int p_frames);
	virtual void set_is_sample(bool /*p_is_sample*/) {}
	virtual bool get_is_sample() const { return false; }
	virtual Ref<AudioSamplePlayback> get_sample_playback() const;
	virtual void set_sample_playback(const Ref<AudioSamplePlayback> &/*p_playback*/) {}
};

// A stream described to a driver that plays it itself.
class AudioSample : public RefCounted {
	ZCLASS(AudioSample, RefCounted);

public:
	enum LoopMode {
		LOOP_DISABLED = 0,
		LOOP_FORWARD = 1,
		LOOP_PINGPONG = 2,
		LOOP_BACKWARD = 3,
	};

	Ref<AudioStream> stream;
	Vector<AudioFrame> data;
	int num_channels = 1;
	int sample_rate = 44100;
	LoopMode loop_mode = LOOP_DISABLED;
	int loop_begin = 0;
	int loop_end = 0;
};

// One sound started from a sample on the driver.
class AudioSamplePlayback : public RefCounted {
	ZCLASS(AudioSamplePlayback, RefCounted);

public:
	Ref<AudioStream> stream;
	Ref<AudioStreamPlayback> stream_playback;
	float offset = 0.0f;
	float pitch_scale = 1.0f;
	Vector<AudioFrame> volume_vector;
	StringName bus;
};
