// AudioStream and AudioStreamPlayback: each overridable operation asks the script, then the native
// extension, then falls back to the base answer (required ones report their absence once per run).

#include "servers/audio/audio_stream.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "servers/audio/audio_server.h"

using AudioFrameAddress = NativeAddress<AudioFrameAddressTag>;

// ---- AudioStream

ZN_OVERRIDABLE_DEFINE(AudioStream, instantiate_playback, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, Ref<AudioStreamPlayback>)
ZN_OVERRIDABLE_DEFINE(AudioStream, get_stream_name, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, String)
ZN_OVERRIDABLE_DEFINE(AudioStream, get_bpm, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, double)
ZN_OVERRIDABLE_DEFINE(AudioStream, has_loop, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, bool)
ZN_OVERRIDABLE_DEFINE(AudioStream, get_bar_beats, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, int)
ZN_OVERRIDABLE_DEFINE(AudioStream, get_beat_count, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, int)
ZN_OVERRIDABLE_DEFINE(AudioStream, get_tags, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, Dictionary)
ZN_OVERRIDABLE_DEFINE(AudioStream, get_length, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, double)
ZN_OVERRIDABLE_DEFINE(AudioStream, is_monophonic, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, bool)
ZN_OVERRIDABLE_DEFINE(AudioStream, get_parameter_list, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, TypedArray<Dictionary>)

Ref<AudioStreamPlayback> AudioStream::instantiate_playback() {
	// A null Ref is the answer when neither a script nor an extension overrides the slot, so a
	// caller has to test the result before starting it.
	Ref<AudioStreamPlayback> ret;
	ZN_OVERRIDABLE_CALL(instantiate_playback, &ret);
	return ret;
}

String AudioStream::get_stream_name() const {
	// An empty string is the base answer, so a stream without an override simply has no name to
	// show.
	String ret;
	ZN_OVERRIDABLE_CALL(get_stream_name, &ret);
	return ret;
}

double AudioStream::get_bpm() const {
	// Zero stands for "no tempo given" as far as this base can tell. An override that returns 0.0
	// looks the same to the caller as no override, which also holds for get_bar_beats and
	// get_beat_count.
	double ret = 0.0;
	ZN_OVERRIDABLE_CALL(get_bpm, &ret);
	return ret;
}

bool AudioStream::has_loop() const {
	// ret is set before the call because the override machinery gets its address and may leave it
	// untouched; without the initial value a stream lacking an override would return an
	// indeterminate bool.
	bool ret = false;
	ZN_OVERRIDABLE_CALL(has_loop, &ret);
	return ret;
}

int AudioStream::get_bar_beats() const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(get_bar_beats, &ret);
	return ret;
}

int AudioStream::get_beat_count() const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(get_beat_count, &ret);
	return ret;
}

Dictionary AudioStream::get_tags() const {
	// The base answer is an empty Dictionary, so callers can look up a tag without a separate test
	// for streams that carry none.
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(get_tags, &ret);
	return ret;
}

double AudioStream::get_length() const {
	// A length of 0.0 comes back both from a stream that overrides nothing and from one that
	// reports zero, so it cannot be read as proof that the stream is empty.
	double ret = 0.0;
	ZN_OVERRIDABLE_CALL(get_length, &ret);
	return ret;
}

bool AudioStream::is_monophonic() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(is_monophonic, &ret);
	return ret;
}

void AudioStream::get_parameter_list(List<Parameter> *r_parameters) {
	// Overrides answer with an array of dictionaries, which is turned into Parameter entries here.
	// With no override the array is empty, the loop does not run and the caller's list stays as it
	// was.
	TypedArray<Dictionary> ret;
	ZN_OVERRIDABLE_CALL(get_parameter_list, &ret);
	for (int i = 0; i < ret.size(); i++) {
		const Dictionary d = ret[i];
		// An entry without "default_value" is skipped and the ones after it are still read. The
		// key has to be tested first because the line below takes the value straight from the
		// dictionary: of three entries with the second lacking it, the first and third are
		// appended.
		CHECK_CONTINUE(!d.has("default_value"));
		r_parameters->push_back(Parameter(PropertyInfo::from_dict(d), d["default_value"]));
	}
}

Ref<AudioSample> AudioStream::generate_sample() const {
	// can_be_sampled() is false in this base, so a plain AudioStream gives null here. A derived
	// stream has to override can_be_sampled() before this method yields a sample.
	CHECK_FAIL_V_MSG(!can_be_sampled(), nullptr, "Cannot generate a sample for a stream that cannot be sampled.");
	Ref<AudioSample> sample;
	sample.instantiate();
	// The sample holds a counted reference, which keeps the stream alive as long as the sample.
	// The cast is needed because this method is const while the reference is to a mutable stream.
	// Just the stream is filled in: data stays empty, and channels, rate and loop mode keep the
	// defaults of 1, 44100 and disabled.
	sample->stream = Ref<AudioStream>(const_cast<AudioStream *>(this));
	return sample;
}

void AudioStream::mark_used(float p_position) {
	// Positions are grouped by the server's mixed-frame count, so calls made while that count
	// stands still belong together. Without a server the count is taken as 0, which is also the
	// initial value of tag_mix_frame, so positions then gather in one group.
	const AudioServer *server = AudioServer::get_singleton();
	const uint64_t mix_frame = server ? server->get_mixed_frame_count() : 0;
	if (mix_frame != tag_mix_frame) {
		// Resetting the count is enough to start a new group; old values stay in tag_positions. A
		// reader therefore has to compare get_tagged_frame() with the current step and stop at
		// get_tagged_count(). If two positions were marked at count 4096, the first call at 4608
		// restarts at slot 0, and slot 1 still holds the older value.
		tag_count = 0;
		tag_mix_frame = mix_frame;
	}
	// This test keeps the write inside the eight-element array. The first eight positions of a
	// step are kept and a ninth is dropped.
	if (tag_count < 8) {
		tag_positions[tag_count++] = p_position;
	}
}

void AudioStream::_bind_methods() {
	// Two registrations follow. bind_method makes a method callable by name, while
	// add_virtual_method announces a slot that may be overridden. Both lists must be kept in step
	// with the class: the ten slots defined above are announced below, but get_stream_name,
	// get_bpm and the other descriptive getters are not bound for calling here.
	const StringName cls = get_class_static();
	ClassDB::bind_method("get_length", &AudioStream::get_length);
	ClassDB::bind_method("is_monophonic", &AudioStream::is_monophonic);
	ClassDB::bind_method("instantiate_playback", &AudioStream::instantiate_playback);
	ClassDB::bind_method("can_be_sampled", &AudioStream::can_be_sampled);
	ClassDB::bind_method("generate_sample", &AudioStream::generate_sample);
	ClassDB::bind_method("is_meta_stream", &AudioStream::is_meta_stream);

	ClassDB::add_virtual_method(cls, _qzvirtual__instantiate_playback_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_stream_name_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_length_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__is_monophonic_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_bpm_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__has_loop_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_bar_beats_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_beat_count_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_tags_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_parameter_list_method_info(), true);

	// The signal is declared here and emitted by no method of this class, so a stream whose
	// parameters change has to emit it itself.
	ClassDB::add_signal(cls, MethodInfo("parameter_list_changed"));
}

// ---- AudioStreamPlayback

ZN_OVERRIDABLE_DEFINE(AudioStreamPlayback, start, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, void, double)
ZN_OVERRIDABLE_DEFINE(AudioStreamPlayback, stop, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, void)
ZN_OVERRIDABLE_DEFINE(AudioStreamPlayback, is_playing, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST | METHOD_FLAG_VIRTUAL_REQUIRED, bool)
ZN_OVERRIDABLE_DEFINE(AudioStreamPlayback, get_loop_count, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, int)
ZN_OVERRIDABLE_DEFINE(AudioStreamPlayback, get_playback_position, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST | METHOD_FLAG_VIRTUAL_REQUIRED, double)
ZN_OVERRIDABLE_DEFINE(AudioStreamPlayback, seek, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL, void, double)
ZN_OVERRIDABLE_DEFINE(AudioStreamPlayback, tag_used_streams, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL, void)
ZN_OVERRIDABLE_DEFINE(AudioStreamPlayback, set_parameter, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL, void, StringName, Variant)
ZN_OVERRIDABLE_DEFINE(AudioStreamPlayback, get_parameter, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, Variant, StringName)
ZN_OVERRIDABLE_DEFINE(AudioStreamPlayback, mix, "servers/audio/audio_stream.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, int, AudioFrameAddress, float, int)

void AudioStreamPlayback::start(double p_from_position) {
	// The base stores neither the position nor a playing flag. What start() does, and whether
	// is_playing() then turns true, is wholly up to the override.
	ZN_OVERRIDABLE_CALL_VOID(start, p_from_position);
}

void AudioStreamPlayback::stop() {
	ZN_OVERRIDABLE_CALL_VOID(stop);
}

bool AudioStreamPlayback::is_playing() const {
	// Without an override the playback counts as not playing, even after start() was called.
	bool ret = false;
	ZN_OVERRIDABLE_CALL(is_playing, &ret);
	return ret;
}

int AudioStreamPlayback::get_loop_count() const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(get_loop_count, &ret);
	return ret;
}

double AudioStreamPlayback::get_playback_position() const {
	double ret = 0.0;
	ZN_OVERRIDABLE_CALL(get_playback_position, &ret);
	return ret;
}

void AudioStreamPlayback::seek(double p_time) {
	// Unlike start and stop, this slot is not marked as required, so a source that cannot seek may
	// leave it out and the call then changes nothing.
	ZN_OVERRIDABLE_CALL_VOID(seek, p_time);
}

void AudioStreamPlayback::tag_used_streams() {
	// The base holds no reference to the stream it came from, so it cannot call
	// AudioStream::mark_used itself; recording heard positions is left to the override.
	ZN_OVERRIDABLE_CALL_VOID(tag_used_streams);
}

void AudioStreamPlayback::set_parameter(const StringName &p_name, const Variant &p_value) {
	ZN_OVERRIDABLE_CALL_VOID(set_parameter, p_name, p_value);
}

Variant AudioStreamPlayback::get_parameter(const StringName &p_name) const {
	// A nil Variant is returned when nothing answers, so a caller cannot tell an unsupported
	// parameter from one whose value is nil.
	Variant ret;
	ZN_OVERRIDABLE_CALL(get_parameter, &ret, p_name);
	return ret;
}

int AudioStreamPlayback::mix(AudioFrame *p_buffer, float p_rate_scale, int p_frames) {
	// Starting from 0 makes a playback without an override report that it has ended. The buffer is
	// handed over as a typed address, and the answer is then held to the range 0 to p_frames:
	// asked for 512 frames, a reply of 600 becomes 512 and a reply of -1 becomes 0. A C++ class
	// that overrides mix() directly bypasses this and must keep the range itself.
	int ret = 0;
	ZN_OVERRIDABLE_CALL(mix, &ret, AudioFrameAddress(static_cast<const void *>(p_buffer)), p_rate_scale, p_frames);
	// An implementation never reports more frames than it was given room for.
	return ret < 0 ? 0 : (ret > p_frames ? p_frames : ret);
}

Ref<AudioSamplePlayback> AudioStreamPlayback::get_sample_playback() const {
	// set_sample_playback() in this base discards its argument, so the getter gives null even
	// after a set. A derived class that supports samples has to override both.
	return Ref<AudioSamplePlayback>();
}

PackedVector2Array AudioStreamPlayback::_mix_audio(float p_rate_scale, int p_frames) {
	PackedVector2Array result;
	// Zero and negative requests end here with an empty array, before the count is used as a size
	// or passed to mix().
	if (p_frames <= 0) {
		return result;
	}
	// mix() writes through a raw pointer, so a temporary buffer with room for the full request has
	// to exist before the call.
	Vector<AudioFrame> frames;
	frames.resize(p_frames);
	const int mixed = mix(frames.ptrw(), p_rate_scale, p_frames);
	// The result is sized by what was mixed, not by what was asked. A request for 512 frames that
	// yields 100 returns 100 entries, which tells the caller that the stream ended.
	result.resize(mixed);
	for (int i = 0; i < mixed; i++) {
		result.set(i, Vector2(frames[i].left, frames[i].right));
	}
	return result;
}

void AudioStreamPlayback::_bind_methods() {
	// "mix_audio" is bound to the wrapper that returns an array, whereas the "mix" slot announced
	// below is the one that fills a buffer by address. The trailing 0.0 on "start" and "seek" is
	// the default for callers by name; in C++ seek() has no default.
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_sample_playback", &AudioStreamPlayback::set_sample_playback);
	ClassDB::bind_method("get_sample_playback", &AudioStreamPlayback::get_sample_playback);
	ClassDB::bind_method("mix_audio", &AudioStreamPlayback::_mix_audio);
	ClassDB::bind_method("start", &AudioStreamPlayback::start, 0.0);
	ClassDB::bind_method("seek", &AudioStreamPlayback::seek, 0.0);
	ClassDB::bind_method("stop", &AudioStreamPlayback::stop);
	ClassDB::bind_method("get_loop_count", &AudioStreamPlayback::get_loop_count);
	ClassDB::bind_method("get_playback_position", &AudioStreamPlayback::get_playback_position);
	ClassDB::bind_method("is_playing", &AudioStreamPlayback::is_playing);

	// The names given to overridable_named go with the arguments by position, so they must follow
	// the order in which the slot's argument types are defined above.
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__start_method_info(), { "from_pos" }), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__stop_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__is_playing_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_loop_count_method_info(), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_playback_position_method_info(), true);
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__seek_method_info(), { "position" }), true);
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__mix_method_info(), { "buffer", "rate_scale", "frames" }), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__tag_used_streams_method_info(), true);
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__set_parameter_method_info(), { "name", "value" }), true);
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_parameter_method_info(), { "name" }), true);
}
