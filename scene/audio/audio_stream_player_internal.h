// AudioStreamPlayerInternal: the state every audio player node shares (stream, live playbacks with
// their polyphony limit, volume, pitch, bus, autoplay, stream parameters) and its reaction to the
// node's life-cycle, pause and process notifications. Starting playbacks in the server is the node's.
#pragma once

#include "core/object/object.h"
#include "core/templates/hash_map.h"
#include "core/variant/callable.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/audio_stream.h"

// Holds live playbacks in one list, oldest first, on which starting, stopping, pausing and polling
// all work. The owner passes in two callables, and seeking, autoplay and a stream change run its
// start and halt code through them. play_basic() adds a playback and turns the owner's processing
// on; reap_finished_playbacks() removes the ended ones and turns it off when none is left. The
// owner has to forward its notifications to handle_notification().
class Node;

class AudioStreamPlayerInternal : public Object {
	ZCLASS(AudioStreamPlayerInternal, Object);

	struct ParameterData {
		// The bare name the playback knows; the map key carries the prefix parameters/ in front of
		// it.
		StringName parameter_name;
		Variant current_value;
	};

	// Not owned: used throughout without a null test, so it must outlive the calls made here.
	Node *node = nullptr;
	Callable start_callback;
	Callable halt_callback;
	// Chooses which of the node's two internal processing steps _set_process() switches.
	bool uses_physics_step = false;
	HashMap<StringName, ParameterData> parameter_values;

	void _update_stream_parameters();
	void _set_process(bool p_enabled);
	bool _is_sample_mode() const;
	void _refresh_node_properties();

public:
	AudioServer::PlaybackType playback_type = AudioServer::PLAYBACK_TYPE_DEFAULT;
	Vector<Ref<AudioStreamPlayback>> stream_playbacks;
	Ref<AudioStream> stream;
	// True from play_basic() until the list has been emptied by a stop or a reap.
	bool running = false;
	float pitch_scale = 1.0f;
	float volume_db = 0.0f;
	bool autoplay = false;
	StringName bus;
	int max_polyphony = 1;

	Ref<AudioStreamPlayback> play_basic();
	void stop_all_playbacks();
	void seek(float p_seconds);
	void set_playing(bool p_enable);
	bool is_playing() const;
	float get_playback_position();
	bool has_stream_playback();
	Ref<AudioStreamPlayback> get_stream_playback();
	void set_stream(const Ref<AudioStream> &p_stream);
	void set_stream_paused(bool p_pause);
	bool get_stream_paused() const;
	void set_pitch_scale(float p_pitch_scale);
	void set_max_polyphony(int p_max_polyphony);
	StringName get_bus() const;
	void set_playback_type(AudioServer::PlaybackType p_type) { playback_type = p_type; }
	AudioServer::PlaybackType get_playback_type() const { return playback_type; }
	void enforce_polyphony();
	void reap_finished_playbacks();
	void handle_notification(int p_what);

	bool set_parameter_property(const StringName &p_name, const Variant &p_value);
	bool get_parameter_property(const StringName &p_name, Variant &r_ret) const;
	void list_parameter_properties(List<PropertyInfo> *r_list) const;

	AudioStreamPlayerInternal(Node *p_node, const Callable &p_start, const Callable &p_halt, bool p_uses_physics_step);
	~AudioStreamPlayerInternal() override;
};
