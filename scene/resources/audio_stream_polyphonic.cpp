// AudioStreamPolyphonic and its voice pool: voices are handed to the mixing thread by the order
// of their flag stores, started there, mixed through a fixed chunk buffer with a per-block volume
// ramp, and freed when they run out, are stopped, or the whole playback stops.

#include "scene/resources/audio_stream_polyphonic.h"

#include "core/object/class_db.h"

#include <cmath>

namespace {
float polyphonic_db_to_linear(float p_db) {
	// The factor is ln(10) / 20, so 0 dB gives a gain of 1, -20 dB about 0.1 and +6 dB about 2.
	return std::exp(p_db * 0.115129255f);
}
} // namespace

// ---- AudioStreamPolyphonic

void AudioStreamPolyphonic::set_polyphony(int p_voices) {
	// Zero is accepted and gives a pool without voices, in which play_stream returns INVALID_ID.
	CHECK_FAIL(p_voices < 0 || p_voices > 128);
	polyphony = p_voices;
}

Ref<AudioStreamPlayback> AudioStreamPolyphonic::instantiate_playback() {
	Ref<AudioStreamPlaybackPolyphonic> playback;
	playback.instantiate();
	// The pool is sized once, so a later set_polyphony does not reach a playback already made.
	// Voice identifiers hold slot numbers, so voices must keep their places while the playback
	// lives.
	playback->voices.resize(polyphony);
	return playback;
}

void AudioStreamPolyphonic::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_polyphony", &AudioStreamPolyphonic::set_polyphony);
	ClassDB::bind_method("get_polyphony", &AudioStreamPolyphonic::get_polyphony);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "polyphony", PROPERTY_HINT_RANGE, "1,128,1"), "set_polyphony", "get_polyphony");
}

// ---- AudioStreamPlaybackPolyphonic

AudioStreamPlaybackPolyphonic::AudioStreamPlaybackPolyphonic() {
	for (AudioFrame &frame : chunk_buffer) {
		frame = AudioFrame(0, 0);
	}
}

AudioStreamPlaybackPolyphonic::Stream *AudioStreamPlaybackPolyphonic::_find_stream(int64_t p_id) {
	// Slot 2 with serial 7 is 2 * 2^32 + 7. INVALID_ID (-1) gives slot 0xffffffff, which the
	// bounds check turns away.
	const uint32_t slot = uint32_t(uint64_t(p_id) >> 32);
	if (slot >= voices.size()) {
		return nullptr;
	}
	Stream &voice = voices[slot];
	// The serial tells a reused slot from the voice the caller started: the identifier of a
	// finished voice finds nothing, even when another stream now plays in its slot.
	if (!voice.active.load(std::memory_order_acquire) || voice.serial != uint32_t(uint64_t(p_id) & 0xffffffffu)) {
		return nullptr;
	}
	return &voice;
}

const AudioStreamPlaybackPolyphonic::Stream *AudioStreamPlaybackPolyphonic::_find_stream(int64_t p_id) const {
	return const_cast<AudioStreamPlaybackPolyphonic *>(this)->_find_stream(p_id);
}

int64_t AudioStreamPlaybackPolyphonic::play_stream(const Ref<AudioStream> &p_stream, float p_from_offset, float p_volume_db, float p_pitch_scale, AudioServer::PlaybackType p_playback_type, const StringName &p_bus) {
	CHECK_FAIL_V(p_stream.is_null(), INVALID_ID);
	AudioServer *server = AudioServer::get_singleton();
	if (p_playback_type == AudioServer::PLAYBACK_TYPE_DEFAULT && server) {
		p_playback_type = server->get_default_playback_type();
	}
	for (uint32_t slot = 0; slot < voices.size(); slot++) {
		Stream &voice = voices[slot];
		// mix skips sample voices and so cannot notice that one has run out. Their slots are
		// reclaimed here, once the server no longer plays the sample.
		if (voice.active.load(std::memory_order_acquire) && voice.playback.is_valid() && voice.playback->get_is_sample()) {
			const Ref<AudioSamplePlayback> sample = voice.playback->get_sample_playback();
			if (!(sample.is_valid() && server && server->is_sample_playback_active(sample))) {
				voice.active.store(false, std::memory_order_release);
			}
		}
		// The flag is loaded again so that a slot freed just above can be taken in the same pass.
		if (voice.active.load(std::memory_order_acquire)) {
			continue;
		}
		// When a voice runs out, mix only clears its flag. The references it still holds are
		// dropped by these two assignments, on the calling thread.
		voice.stream = p_stream;
		voice.playback = p_stream->instantiate_playback();
		voice.start_offset = p_from_offset;
		voice.volume_db = p_volume_db;
		// With both levels equal, the first block has a flat gain and does not ramp from the level
		// of the slot's previous voice.
		voice.last_volume_db = p_volume_db;
		voice.pitch_scale = p_pitch_scale;
		voice.serial = next_serial++;
		voice.stop_requested.store(false, std::memory_order_relaxed);
		// The playback is not started here: mix does that just before it mixes the voice's first
		// chunk.
		voice.start_pending.store(true, std::memory_order_relaxed);
		voice.active.store(true, std::memory_order_release);

		// If one of these conditions fails, the voice stays an ordinary one that mix renders.
		// Without a server, a default playback type also ends up there.
		if (p_playback_type == AudioServer::PLAYBACK_TYPE_SAMPLE && p_stream->can_be_sampled() && voice.playback.is_valid() && server) {
			voice.playback->set_is_sample(true);
			if (!server->is_stream_registered_as_sample(p_stream)) {
				server->register_stream_as_sample(p_stream);
			}
			const float gain = polyphonic_db_to_linear(p_volume_db);
			Ref<AudioSamplePlayback> sample;
			sample.instantiate();
			sample->stream = p_stream;
			sample->offset = p_from_offset;
			sample->volume_vector = { AudioFrame(gain, gain), AudioFrame(gain, 1.0f), AudioFrame(gain, gain), AudioFrame(gain, gain) };
			sample->bus = p_bus;
			if (voice.playback->get_sample_playback().is_valid()) {
				server->stop_playback_stream(voice.playback);
			}
			voice.playback->set_sample_playback(sample);
			server->start_sample_playback(sample);
		}
		// set_polyphony keeps slots below 128, so the identifier is never negative and cannot
		// equal INVALID_ID.
		return (int64_t(slot) << 32) | int64_t(voice.serial);
	}
	// With every slot taken the new stream is refused; no running voice is cut off for it.
	return INVALID_ID;
}

int64_t AudioStreamPlaybackPolyphonic::_play_stream_compat(const Ref<AudioStream> &p_stream, float p_from_offset, float p_volume_db, float p_pitch_scale) {
	return play_stream(p_stream, p_from_offset, p_volume_db, p_pitch_scale, AudioServer::PLAYBACK_TYPE_DEFAULT, "Master");
}

void AudioStreamPlaybackPolyphonic::set_stream_volume(int64_t p_stream_id, float p_volume_db) {
	if (Stream *voice = _find_stream(p_stream_id)) {
		voice->volume_db = p_volume_db;
	}
}

void AudioStreamPlaybackPolyphonic::set_stream_pitch_scale(int64_t p_stream_id, float p_pitch_scale) {
	if (Stream *voice = _find_stream(p_stream_id)) {
		voice->pitch_scale = p_pitch_scale;
	}
}

bool AudioStreamPlaybackPolyphonic::is_stream_playing(int64_t p_stream_id) const {
	return _find_stream(p_stream_id) != nullptr;
}

void AudioStreamPlaybackPolyphonic::stop_stream(int64_t p_stream_id) {
	if (Stream *voice = _find_stream(p_stream_id)) {
		// This is only a request. is_stream_playing stays true until mix has handled it.
		voice->stop_requested = true;
	}
}

void AudioStreamPlaybackPolyphonic::start(double /*p_from_position*/) {
	// A restart frees all voices, so identifiers handed out earlier stop working. The start
	// position is ignored because each voice has its own offset.
	if (active) {
		stop();
	}
	active = true;
}

void AudioStreamPlaybackPolyphonic::stop() {
	if (!active) {
		return;
	}
	AudioServer *server = AudioServer::get_singleton();
	bool locked = false;
	for (Stream &voice : voices) {
		// The lock is taken at the first active voice and kept until the references of all later
		// voices are dropped. A pool without active voices never locks.
		if (voice.active.load(std::memory_order_acquire) && !locked && server) {
			server->lock();
			locked = true;
		}
		voice.active = false;
		voice.stop_requested = false;
		voice.playback.unref();
		voice.stream.unref();
	}
	if (locked) {
		server->unlock();
	}
	active = false;
}

void AudioStreamPlaybackPolyphonic::tag_used_streams() {
	for (Stream &voice : voices) {
		if (voice.active.load(std::memory_order_acquire) && voice.playback.is_valid()) {
			voice.playback->tag_used_streams();
		}
	}
}

void AudioStreamPlaybackPolyphonic::set_sample_playback(const Ref<AudioSamplePlayback> &p_playback) {
	sample_playback = p_playback;
	if (sample_playback.is_valid()) {
		sample_playback->stream_playback = Ref<AudioStreamPlayback>(this);
	}
}

int AudioStreamPlaybackPolyphonic::mix(AudioFrame *p_buffer, float p_rate_scale, int p_frames) {
	if (!active) {
		return 0;
	}
	// Voices are added into the buffer, so it has to begin as silence.
	for (int i = 0; i < p_frames; i++) {
		p_buffer[i] = AudioFrame(0, 0);
	}
	for (Stream &voice : voices) {
		if (!voice.active.load(std::memory_order_acquire)) {
			continue;
		}
		if (voice.playback.is_null()) {
			// A stream that made no playback has nothing to play.
			voice.active.store(false, std::memory_order_release);
			continue;
		}
		if (voice.playback->get_is_sample()) {
			if (voice.stop_requested) {
				voice.active.store(false, std::memory_order_release);
				if (AudioServer *server = AudioServer::get_singleton()) {
					server->stop_sample_playback(voice.playback->get_sample_playback());
				}
			}
			continue;
		}
		// The level is loaded once, so the end of this ramp and the start of the next agree even
		// if set_stream_volume runs in between.
		const float volume_db = voice.volume_db;
		const float start_gain = polyphonic_db_to_linear(voice.last_volume_db);
		float target_gain = polyphonic_db_to_linear(volume_db);
		voice.last_volume_db = volume_db;
		if (voice.stop_requested) {
			// A voice stopped before its first block is freed without ever being started.
			if (voice.start_pending) {
				voice.active.store(false, std::memory_order_release);
				continue;
			}
			// The voice fades to zero over this block, which avoids a click.
			target_gain = 0.0f;
		}
		if (voice.start_pending) {
			voice.playback->start(voice.start_offset);
			voice.start_pending = false;
		}
		// An empty block would divide by zero below. A pending start has been carried out by now,
		// and a stop needs no fade.
		if (p_frames <= 0) {
			if (voice.stop_requested) {
				voice.active.store(false, std::memory_order_release);
			}
			continue;
		}
		const float step = (target_gain - start_gain) / float(p_frames);
		float gain = start_gain;
		int offset = 0;
		while (offset < p_frames) {
			// A block of 300 frames is mixed as 128, 128 and 44, with the gain ramp running on
			// across the chunks.
			const int todo = std::min(CHUNK_FRAMES, p_frames - offset);
			const int mixed = voice.playback->mix(chunk_buffer, p_rate_scale * voice.pitch_scale, todo);
			// All requested frames are added even if fewer were mixed, so a playback must fill the
			// rest of the chunk with silence.
			for (int i = 0; i < todo; i++) {
				p_buffer[offset + i] += chunk_buffer[i] * gain;
				gain += step;
			}
			if (mixed < todo) {
				voice.active.store(false, std::memory_order_release);
				break;
			}
			offset += todo;
			if (offset >= p_frames && voice.stop_requested) {
				voice.active.store(false, std::memory_order_release);
			}
		}
	}
	// The full count is returned even when no voice plays, so the playback goes on as silence and
	// can take new voices.
	return p_frames;
}

void AudioStreamPlaybackPolyphonic::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("play_stream", &AudioStreamPlaybackPolyphonic::play_stream, 0.0f, 0.0f, 1.0f, AudioServer::PLAYBACK_TYPE_DEFAULT, StringName("Master"));
	ClassDB::bind_method("set_stream_volume", &AudioStreamPlaybackPolyphonic::set_stream_volume);
	ClassDB::bind_method("set_stream_pitch_scale", &AudioStreamPlaybackPolyphonic::set_stream_pitch_scale);
	ClassDB::bind_method("is_stream_playing", &AudioStreamPlaybackPolyphonic::is_stream_playing);
	ClassDB::bind_method("stop_stream", &AudioStreamPlaybackPolyphonic::stop_stream);
	ClassDB::bind_compatibility_method("play_stream", &AudioStreamPlaybackPolyphonic::_play_stream_compat, 0.0f, 0.0f, 1.0f);
	ClassDB::bind_integer_constant(cls, "", "INVALID_ID", INVALID_ID);
}
