// AudioStreamPlayer: the scene node that plays a stream without position, on one bus at the
// player's volume, spread over the output's channel pairs by its mix target. Nearly everything is
// forwarded to its stream player core.
#pragma once

#include "scene/main/node.h"
#include "servers/audio/audio_server.h"

// Presents one player node whose stream, bus, pitch, volume and polyphony calls lead to a separate
// core object, known here by name only and reached through a raw pointer. The node itself keeps
// just that pointer and the mix target. A start takes a position in seconds, and the volume is
// handed on as a vector of audio frames, worked out by a const method that leaves the player
// unchanged.
class AudioStream;
class AudioStreamPlayback;
class AudioStreamPlayerInternal;

class AudioStreamPlayer : public Node {
	ZCLASS(AudioStreamPlayer, Node);

public:
	enum MixTarget : int {
		MIX_TARGET_STEREO,
		MIX_TARGET_SURROUND,
		MIX_TARGET_CENTER,
	};

private:
	AudioStreamPlayerInternal *core = nullptr;
	// Kept in the node because the core, which other player kinds share, has no mix target.
	MixTarget mix_target = MIX_TARGET_STEREO;

	Vector<AudioFrame> _get_volume_vector() const;
	// Gives the same answer as is_autoplay_enabled(), to which it only forwards.
	bool _is_autoplay_enabled_compat() { return is_autoplay_enabled(); }

protected:
	void _notification(int p_what);
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;
	static void _bind_methods();

public:
	void set_stream(const Ref<AudioStream> &p_stream);
	Ref<AudioStream> get_stream() const;
	void set_volume_db(float p_volume);
	float get_volume_db() const;
	void set_volume_linear(float p_volume);
	float get_volume_linear() const;
	void set_pitch_scale(float p_pitch_scale);
	float get_pitch_scale() const;
	void play(float p_from_pos = 0.0);
	void seek(float p_seconds);
	void stop();
	bool is_playing() const;
	float get_playback_position();
	void set_bus(const StringName &p_bus);
	StringName get_bus() const;
	void set_autoplay(bool p_enable);
	bool is_autoplay_enabled() const;
	// Only stores the target; this setter itself sends nothing to the server.
	void set_mix_target(MixTarget p_target) { mix_target = p_target; }
	MixTarget get_mix_target() const { return mix_target; }
	void set_playing(bool p_enable);
	void set_stream_paused(bool p_pause);
	bool get_stream_paused() const;
	void set_max_polyphony(int p_max_polyphony);
	int get_max_polyphony() const;
	bool has_stream_playback();
	Ref<AudioStreamPlayback> get_stream_playback();
	void set_playback_type(AudioServer::PlaybackType p_type);
	AudioServer::PlaybackType get_playback_type() const;

	AudioStreamPlayer();
	~AudioStreamPlayer() override;
};
