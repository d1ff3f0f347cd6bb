// AudioStreamPlayer: computes the per-pair channel volumes, starts each playback in the audio
// server with them and keeps running playbacks' volumes and bus current.

#include "scene/audio/audio_stream_player.h"

#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "scene/audio/audio_stream_player_internal.h"
#include "servers/display/accessibility_server.h"

#include <cmath>

// The core is handed callables to this node's play() and stop(), so starts it triggers go through
// the volume setup here. The node owns the core and frees it in its destructor.
AudioStreamPlayer::AudioStreamPlayer() {
	core = memnew(AudioStreamPlayerInternal(this, callable_mp(this, &AudioStreamPlayer::play), callable_mp(this, &AudioStreamPlayer::stop), false));
}

AudioStreamPlayer::~AudioStreamPlayer() {
	memdelete(core);
}

// Returns four stereo pairs of linear gains, computed from the current volume, speaker mode and
// mix target. play(), set_volume_db() and set_bus() each call it afresh, so a change of speaker
// mode reaches running playbacks only with the next such call.
Vector<AudioFrame> AudioStreamPlayer::_get_volume_vector() const {
	Vector<AudioFrame> volumes;
	volumes.resize(4);
	for (int i = 0; i < 4; i++) {
		// All pairs start silent, so the branches below write only the pairs that should sound.
		volumes.ptrw()[i] = AudioFrame(0, 0);
	}
	// The factor is ln(10) / 20, which turns decibels into linear gain: 0 dB gives 1, -20 dB gives
	// 0.1 and +6 dB gives about 2.
	const float v = std::exp(core->volume_db * 0.115129255f);
	const AudioServer *server = AudioServer::get_singleton();
	// With no audio server the layout is taken to be stereo, so the function still returns usable
	// volumes.
	const bool stereo_output = !server || server->get_speaker_mode() == AudioServer::SPEAKER_MODE_STEREO;
	AudioFrame *w = volumes.ptrw();
	// On stereo output the mix target has no effect: the whole signal goes to the first pair even
	// when surround or center was chosen.
	if (stereo_output || mix_target == MIX_TARGET_STEREO) {
		w[0] = AudioFrame(v, v);
	} else if (mix_target == MIX_TARGET_SURROUND) {
		w[0] = AudioFrame(v, v);
		w[1] = AudioFrame(v, 1.0f);
		w[2] = AudioFrame(v, v);
		w[3] = AudioFrame(v, v);
	} else if (mix_target == MIX_TARGET_CENTER) {
		// The first pair stays silent here, so a centered sound is not also heard from the front
		// left and right.
		w[1] = AudioFrame(v, 1.0f);
	}
	return volumes;
}

void AudioStreamPlayer::_notification(int p_what) {
	if (p_what == NOTIFICATION_ACCESSIBILITY_UPDATE) {
		const RID ae = get_accessibility_element();
		CHECK_FAIL(ae.is_null());
		if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
			as->update_set_role(ae, AccessibilityServerEnums::ROLE_AUDIO);
		}
		// The accessibility update is fully handled here and does not reach the core; other
		// notifications are passed on to it.
		return;
	}
	core->handle_notification(p_what);
}

// Stream parameters appear as dynamic properties managed by the core. The returned bool tells the
// object system whether the name was one of them.
bool AudioStreamPlayer::_set(const StringName &p_name, const Variant &p_value) {
	return core->set_parameter_property(p_name, p_value);
}

bool AudioStreamPlayer::_get(const StringName &p_name, Variant &r_ret) const {
	return core->get_parameter_property(p_name, r_ret);
}

void AudioStreamPlayer::_get_property_list(List<PropertyInfo> *p_list) const {
	core->list_parameter_properties(p_list);
}

void AudioStreamPlayer::set_stream(const Ref<AudioStream> &p_stream) {
	core->set_stream(p_stream);
}

Ref<AudioStream> AudioStreamPlayer::get_stream() const {
	return core->stream;
}

void AudioStreamPlayer::set_volume_db(float p_volume) {
	// A NaN would spread through exp() into the gains of each running playback, so it is refused
	// and the old volume stays.
	CHECK_FAIL_MSG(std::isnan(p_volume), "Volume can't be set to NaN.");
	// Must be stored before the volumes are computed, because _get_volume_vector() reads it from
	// the core.
	core->volume_db = p_volume;
	const Vector<AudioFrame> volumes = _get_volume_vector();
	if (AudioServer *server = AudioServer::get_singleton()) {
		// Playbacks already running are updated one by one with the same volumes; later ones pick
		// up the new value in play(). Without a server only the stored volume changes.
		for (const Ref<AudioStreamPlayback> &playback : core->stream_playbacks) {
			server->set_playback_all_bus_volumes_linear(playback, volumes);
		}
	}
}

float AudioStreamPlayer::get_volume_db() const {
	return core->volume_db;
}

void AudioStreamPlayer::set_volume_linear(float p_volume) {
	set_volume_db(std::log(p_volume) * 8.685889f);
}

float AudioStreamPlayer::get_volume_linear() const {
	return std::exp(core->volume_db * 0.115129255f);
}

void AudioStreamPlayer::set_pitch_scale(float p_pitch_scale) {
	core->set_pitch_scale(p_pitch_scale);
}

float AudioStreamPlayer::get_pitch_scale() const {
	return core->pitch_scale;
}

// Starts one more playback from p_from_pos seconds. The core creates it, the server receives it
// with the bus, volumes and pitch of this moment, and then the polyphony limit is applied.
// Playbacks already running are not restarted by this function itself.
void AudioStreamPlayer::play(float p_from_pos) {
	Ref<AudioStreamPlayback> playback = core->play_basic();
	// The core yields no playback when it cannot start one, and the call then ends without
	// touching the server.
	if (playback.is_null()) {
		return;
	}
	AudioServer *server = AudioServer::get_singleton();
	const Vector<AudioFrame> volumes = _get_volume_vector();
	server->start_playback_stream(playback, core->bus, volumes, p_from_pos, core->pitch_scale);
	core->enforce_polyphony();
	// A playback in sample mode needs a second start, through its sample object. Both tests are
	// needed, since the mode can be set while no sample object is attached.
	if (playback->get_is_sample() && playback->get_sample_playback().is_valid()) {
		Ref<AudioSamplePlayback> sample_playback = playback->get_sample_playback();
		// Offset, volumes and bus are filled in before the sample is handed to the server, so that
		// it starts with them.
		sample_playback->offset = p_from_pos;
		sample_playback->volume_vector = volumes;
		sample_playback->bus = core->get_bus();
		server->start_sample_playback(sample_playback);
	}
}

void AudioStreamPlayer::seek(float p_seconds) {
	core->seek(p_seconds);
}

void AudioStreamPlayer::stop() {
	core->stop_all_playbacks();
}

bool AudioStreamPlayer::is_playing() const {
	return core->is_playing();
}

// Not const, unlike the plain getters, because it forwards to a call on the core that may need to
// change state.
float AudioStreamPlayer::get_playback_position() {
	return core->get_playback_position();
}

// The name is stored for later play() calls, and running playbacks are moved to the new bus at
// once. The volumes do not depend on the bus, but the server call takes both together, so they are
// computed again and passed along.
void AudioStreamPlayer::set_bus(const StringName &p_bus) {
	core->bus = p_bus;
	const Vector<AudioFrame> volumes = _get_volume_vector();
	if (AudioServer *server = AudioServer::get_singleton()) {
		for (const Ref<AudioStreamPlayback> &playback : core->stream_playbacks) {
			server->set_playback_bus_exclusive(playback, p_bus, volumes);
		}
	}
}

StringName AudioStreamPlayer::get_bus() const {
	return core->get_bus();
}

// Only records the flag; changing it neither starts nor stops a sound by itself.
void AudioStreamPlayer::set_autoplay(bool p_enable) {
	core->autoplay = p_enable;
}

bool AudioStreamPlayer::is_autoplay_enabled() const {
	return core->autoplay;
}

void AudioStreamPlayer::set_playing(bool p_enable) {
	core->set_playing(p_enable);
}

void AudioStreamPlayer::set_stream_paused(bool p_pause) {
	core->set_stream_paused(p_pause);
}

bool AudioStreamPlayer::get_stream_paused() const {
	return core->get_stream_paused();
}

void AudioStreamPlayer::set_max_polyphony(int p_max_polyphony) {
	core->set_max_polyphony(p_max_polyphony);
}

int AudioStreamPlayer::get_max_polyphony() const {
	return core->max_polyphony;
}

bool AudioStreamPlayer::has_stream_playback() {
	return core->has_stream_playback();
}

Ref<AudioStreamPlayback> AudioStreamPlayer::get_stream_playback() {
	return core->get_stream_playback();
}

void AudioStreamPlayer::set_playback_type(AudioServer::PlaybackType p_type) {
	core->set_playback_type(p_type);
}

AudioServer::PlaybackType AudioStreamPlayer::get_playback_type() const {
	return core->get_playback_type();
}

void AudioStreamPlayer::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_stream", &AudioStreamPlayer::set_stream);
	ClassDB::bind_method("get_stream", &AudioStreamPlayer::get_stream);
	ClassDB::bind_method("set_volume_db", &AudioStreamPlayer::set_volume_db);
	ClassDB::bind_method("get_volume_db", &AudioStreamPlayer::get_volume_db);
	ClassDB::bind_method("set_volume_linear", &AudioStreamPlayer::set_volume_linear);
	ClassDB::bind_method("get_volume_linear", &AudioStreamPlayer::get_volume_linear);
	ClassDB::bind_method("set_pitch_scale", &AudioStreamPlayer::set_pitch_scale);
	ClassDB::bind_method("get_pitch_scale", &AudioStreamPlayer::get_pitch_scale);
	// The bound default lets scripts call play() with no argument to start from the beginning.
	ClassDB::bind_method("play", &AudioStreamPlayer::play, 0.0);
	ClassDB::bind_method("seek", &AudioStreamPlayer::seek);
	ClassDB::bind_method("stop", &AudioStreamPlayer::stop);
	ClassDB::bind_method("is_playing", &AudioStreamPlayer::is_playing);
	ClassDB::bind_method("get_playback_position", &AudioStreamPlayer::get_playback_position);
	ClassDB::bind_method("set_bus", &AudioStreamPlayer::set_bus);
	ClassDB::bind_method("get_bus", &AudioStreamPlayer::get_bus);
	ClassDB::bind_method("set_autoplay", &AudioStreamPlayer::set_autoplay);
	ClassDB::bind_method("is_autoplay_enabled", &AudioStreamPlayer::is_autoplay_enabled);
	// Keeps an additional binding under the same name, so callers built against the earlier
	// signature still resolve.
	ClassDB::bind_compatibility_method("is_autoplay_enabled", &AudioStreamPlayer::_is_autoplay_enabled_compat);
	ClassDB::bind_method("set_mix_target", &AudioStreamPlayer::set_mix_target);
	ClassDB::bind_method("get_mix_target", &AudioStreamPlayer::get_mix_target);
	ClassDB::bind_method("set_playing", &AudioStreamPlayer::set_playing);
	ClassDB::bind_method("set_stream_paused", &AudioStreamPlayer::set_stream_paused);
	ClassDB::bind_method("get_stream_paused", &AudioStreamPlayer::get_stream_paused);
	ClassDB::bind_method("set_max_polyphony", &AudioStreamPlayer::set_max_polyphony);
	ClassDB::bind_method("get_max_polyphony", &AudioStreamPlayer::get_max_polyphony);
	ClassDB::bind_method("has_stream_playback", &AudioStreamPlayer::has_stream_playback);
	ClassDB::bind_method("get_stream_playback", &AudioStreamPlayer::get_stream_playback);
	ClassDB::bind_method("set_playback_type", &AudioStreamPlayer::set_playback_type);
	ClassDB::bind_method("get_playback_type", &AudioStreamPlayer::get_playback_type);

	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "stream", PROPERTY_HINT_RESOURCE_TYPE, "AudioStream"), "set_stream", "get_stream");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "volume_db", PROPERTY_HINT_RANGE, "-80,24,suffix:dB"), "set_volume_db", "get_volume_db");
	// Another view of volume_db. With usage NONE it is not saved, so a scene stores the volume
	// only once, in decibels.
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "volume_linear", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_volume_linear", "get_volume_linear");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "pitch_scale", PROPERTY_HINT_RANGE, "0.01,4,0.01,or_greater"), "set_pitch_scale", "get_pitch_scale");
	// Shown in the editor but not saved, because it is a momentary state; autoplay is the stored
	// setting.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "playing", PROPERTY_HINT_ONESHOT, "", PROPERTY_USAGE_EDITOR), "set_playing", "is_playing");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "autoplay"), "set_autoplay", "is_autoplay_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "stream_paused"), "set_stream_paused", "get_stream_paused");
	// The enum hint maps names to values by position, starting at 0, so its order has to follow
	// the MixTarget constants. The same holds for playback_type and its enum.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "mix_target", PROPERTY_HINT_ENUM, "Stereo,Surround,Center"), "set_mix_target", "get_mix_target");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "max_polyphony"), "set_max_polyphony", "get_max_polyphony");
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING_NAME, "bus", PROPERTY_HINT_ENUM, ""), "set_bus", "get_bus");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "playback_type", PROPERTY_HINT_ENUM, "Default,Stream,Sample"), "set_playback_type", "get_playback_type");

	// The signal carries no arguments, so handlers are connected without parameters.
	ClassDB::add_signal(cls, MethodInfo("finished"));

	ClassDB::bind_integer_constant(cls, "MixTarget", "MIX_TARGET_STEREO", MIX_TARGET_STEREO);
	ClassDB::bind_integer_constant(cls, "MixTarget", "MIX_TARGET_SURROUND", MIX_TARGET_SURROUND);
	ClassDB::bind_integer_constant(cls, "MixTarget", "MIX_TARGET_CENTER", MIX_TARGET_CENTER);
}
