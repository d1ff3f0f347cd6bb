// AudioStreamPlayerInternal: playbacks are made here and handed to the server by the node; their
// end is found by polling the server once per frame, which emits the node's "finished".

#include "scene/audio/audio_stream_player_internal.h"

#include "core/object/callable_method_pointer.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"

namespace {
// Both values serve as case labels in handle_notification() beside those of Node and Object, so
// they must differ from all of the labels there.
constexpr int scene_tree_suspended_notification = 9003;
constexpr int scene_tree_unsuspended_notification = 9004;

// Calls the node's start with the position in seconds.
void call_start(const Callable &p_start, double p_seconds) {
	const Variant argument = p_seconds;
	// callp() takes pointers to the arguments, so the variant must live until the call returns.
	const Variant *arguments[1] = { &argument };
	Variant ret;
	Callable::CallError error;
	p_start.callp(arguments, 1, ret, error);
}
} // namespace

// Keeps the node's property list in step with the buses: a changed layout or a renamed bus makes
// the node announce its properties again. The handler takes no arguments, so unbind(3) drops the
// three that bus_renamed carries. Without an audio server nothing is connected.
AudioStreamPlayerInternal::AudioStreamPlayerInternal(Node *p_node, const Callable &p_start, const Callable &p_halt, bool p_uses_physics_step) :
		node(p_node), start_callback(p_start), halt_callback(p_halt), uses_physics_step(p_uses_physics_step) {
	bus = StringName("Master");
	if (AudioServer *server = AudioServer::get_singleton()) {
		const Callable refresh = callable_mp(this, &AudioStreamPlayerInternal::_refresh_node_properties);
		server->connect("bus_layout_changed", refresh);
		server->connect("bus_renamed", refresh.unbind(3));
	}
}

AudioStreamPlayerInternal::~AudioStreamPlayerInternal() {
	if (AudioServer *server = AudioServer::get_singleton()) {
		const Callable refresh = callable_mp(this, &AudioStreamPlayerInternal::_refresh_node_properties);
		if (server->is_connected("bus_layout_changed", refresh)) {
			server->disconnect("bus_layout_changed", refresh);
		}
		if (server->is_connected("bus_renamed", refresh.unbind(3))) {
			server->disconnect("bus_renamed", refresh.unbind(3));
		}
	}
	// The stream is reference counted and may outlive this object, so its signal must not keep
	// pointing here.
	if (stream.is_valid()) {
		const Callable update = callable_mp(this, &AudioStreamPlayerInternal::_update_stream_parameters);
		if (stream->is_connected("parameter_list_changed", update)) {
			stream->disconnect("parameter_list_changed", update);
		}
	}
}

void AudioStreamPlayerInternal::_refresh_node_properties() {
	node->notify_property_list_changed();
}

void AudioStreamPlayerInternal::_set_process(bool p_enabled) {
	if (uses_physics_step) {
		node->set_physics_process_internal(p_enabled);
	} else {
		node->set_process_internal(p_enabled);
	}
}

// An explicit sample type decides at once. The default type defers to the server's own default and
// counts as not sampled when there is no server.
bool AudioStreamPlayerInternal::_is_sample_mode() const {
	if (playback_type == AudioServer::PLAYBACK_TYPE_SAMPLE) {
		return true;
	}
	const AudioServer *server = AudioServer::get_singleton();
	return playback_type == AudioServer::PLAYBACK_TYPE_DEFAULT && server && server->get_default_playback_type() == AudioServer::PLAYBACK_TYPE_SAMPLE;
}

// Makes a playback and records it as the newest, but does not start it in the server. The result
// is an empty reference when there is no stream, the node is outside the tree or the stream yields
// no playback; in these cases the list gains no entry and processing is not switched on.
Ref<AudioStreamPlayback> AudioStreamPlayerInternal::play_basic() {
	Ref<AudioStreamPlayback> playback;
	if (stream.is_null()) {
		return playback;
	}
	CHECK_FAIL_V_MSG(!node->is_inside_tree(), playback, "Playback can only happen when a node is inside the scene tree");
	// A monophonic stream allows one playback at a time, so the running one is halted before the
	// next is made.
	if (stream->is_monophonic() && is_playing()) {
		halt_callback.call();
	}
	playback = stream->instantiate_playback();
	CHECK_FAIL_V_MSG(playback.is_null(), playback, "Failed to instantiate playback.");
	// A new playback starts without the values set on the player, so they are copied in before the
	// caller gets it.
	for (const KeyValue<StringName, ParameterData> &entry : parameter_values) {
		playback->set_parameter(entry.value.parameter_name, entry.value.current_value);
	}
	if (_is_sample_mode()) {
		if (stream->can_be_sampled()) {
			playback->set_is_sample(true);
			if (playback->get_is_sample() && playback->get_sample_playback().is_null()) {
				AudioServer *server = AudioServer::get_singleton();
				// Registration belongs to the stream, not to the playback: a second play of the
				// same stream finds it done.
				if (!server->is_stream_registered_as_sample(stream)) {
					server->register_stream_as_sample(stream);
				}
				Ref<AudioSamplePlayback> sample_playback;
				sample_playback.instantiate();
				sample_playback->stream = stream;
				sample_playback->pitch_scale = pitch_scale;
				playback->set_sample_playback(sample_playback);
			}
		} else if (!stream->is_meta_stream()) {
			WARN_MSG(vformat("%s is trying to play a sample from a stream that cannot be sampled.", String(node->get_path())));
		}
	}
	// New playbacks go to the back, so the list runs from oldest to newest. enforce_polyphony()
	// relies on this when it drops from the front, and the position and playback getters when they
	// read the back.
	stream_playbacks.push_back(playback);
	running = true;
	_set_process(true);
	return playback;
}

// Stops everything at once without emitting "finished"; that signal comes only from
// reap_finished_playbacks(), which finds nothing left to report after this.
void AudioStreamPlayerInternal::stop_all_playbacks() {
	if (AudioServer *server = AudioServer::get_singleton()) {
		for (const Ref<AudioStreamPlayback> &playback : stream_playbacks) {
			server->stop_playback_stream(playback);
		}
	}
	stream_playbacks.clear();
	running = false;
	_set_process(false);
}

// Seeking is a halt followed by one new start at the wanted second, so several overlapping
// playbacks are not moved one by one. An idle player ignores the call.
void AudioStreamPlayerInternal::seek(float p_seconds) {
	if (is_playing()) {
		halt_callback.call();
		call_start(start_callback, p_seconds);
	}
}

void AudioStreamPlayerInternal::set_playing(bool p_enable) {
	if (p_enable) {
		call_start(start_callback, 0.0);
	} else {
		halt_callback.call();
	}
}

// Asks the server instead of reading running, which stays true after a stream ends until the next
// reap_finished_playbacks().
bool AudioStreamPlayerInternal::is_playing() const {
	AudioServer *server = AudioServer::get_singleton();
	if (!server) {
		return false;
	}
	for (const Ref<AudioStreamPlayback> &playback : stream_playbacks) {
		if (server->is_playback_active(playback)) {
			return true;
		}
	}
	return false;
}

float AudioStreamPlayerInternal::get_playback_position() {
	AudioServer *server = AudioServer::get_singleton();
	if (stream_playbacks.is_empty() || !server) {
		return 0.0f;
	}
	return float(server->get_playback_position(stream_playbacks[stream_playbacks.size() - 1]));
}

bool AudioStreamPlayerInternal::has_stream_playback() {
	return !stream_playbacks.is_empty();
}

// A playback that has ended is still returned until it has been reaped.
Ref<AudioStreamPlayback> AudioStreamPlayerInternal::get_stream_playback() {
	CHECK_FAIL_V_MSG(stream_playbacks.is_empty(), Ref<AudioStreamPlayback>(), "Player is inactive. Call play() before requesting get_stream_playback().");
	return stream_playbacks[stream_playbacks.size() - 1];
}

void AudioStreamPlayerInternal::set_stream(const Ref<AudioStream> &p_stream) {
	const Callable update = callable_mp(this, &AudioStreamPlayerInternal::_update_stream_parameters);
	// Disconnecting first also covers setting the same stream twice, which would otherwise connect
	// the same callable again.
	if (stream.is_valid() && stream->is_connected("parameter_list_changed", update)) {
		stream->disconnect("parameter_list_changed", update);
	}
	// Halted while the old stream is still set, so no playback of it runs on beside the new one.
	halt_callback.call();
	stream = p_stream;
	_update_stream_parameters();
	if (stream.is_valid()) {
		stream->connect("parameter_list_changed", update);
	}
	node->notify_property_list_changed();
}

void AudioStreamPlayerInternal::set_stream_paused(bool p_pause) {
	AudioServer *server = AudioServer::get_singleton();
	if (!server) {
		return;
	}
	// A sampled playback is paused in two places, since its sample playback has a pause state of
	// its own.
	const bool sample_mode = _is_sample_mode();
	for (const Ref<AudioStreamPlayback> &playback : stream_playbacks) {
		server->set_playback_paused(playback, p_pause);
		if (sample_mode && playback->get_sample_playback().is_valid()) {
			server->set_sample_playback_pause(playback->get_sample_playback(), p_pause);
		}
	}
}

bool AudioStreamPlayerInternal::get_stream_paused() const {
	AudioServer *server = AudioServer::get_singleton();
	if (stream_playbacks.is_empty() || !server) {
		return false;
	}
	// set_stream_paused() treats all playbacks alike, and the oldest is asked for the answer.
	return server->is_playback_paused(stream_playbacks[0]);
}

void AudioStreamPlayerInternal::set_pitch_scale(float p_pitch_scale) {
	// Zero and negative scales are refused and the old one stays in force.
	CHECK_FAIL(p_pitch_scale <= 0.0);
	pitch_scale = p_pitch_scale;
	if (AudioServer *server = AudioServer::get_singleton()) {
		for (const Ref<AudioStreamPlayback> &playback : stream_playbacks) {
			server->set_playback_pitch_scale(playback, pitch_scale);
		}
	}
}

// Values below 1 are ignored, so enforce_polyphony() can always keep the newest playback. Lowering
// the limit stops nothing until that method runs.
void AudioStreamPlayerInternal::set_max_polyphony(int p_max_polyphony) {
	if (p_max_polyphony > 0) {
		max_polyphony = p_max_polyphony;
	}
}

// Falls back to Master while no bus has the stored name. The member itself is kept, so the chosen
// bus is reported again once the layout contains it.
StringName AudioStreamPlayerInternal::get_bus() const {
	const AudioServer *server = AudioServer::get_singleton();
	if (server) {
		const String name = bus;
		for (int i = 0; i < server->get_bus_count(); i++) {
			if (server->get_bus_name(i) == name) {
				return bus;
			}
		}
	}
	return StringName("Master");
}

void AudioStreamPlayerInternal::enforce_polyphony() {
	AudioServer *server = AudioServer::get_singleton();
	// Drops the oldest first: with a limit of 2 and playbacks A, B, C, A is stopped and B and C
	// remain.
	while (stream_playbacks.size() > max_polyphony) {
		if (server) {
			server->stop_playback_stream(stream_playbacks[0]);
		}
		stream_playbacks.remove_at(0);
	}
}

void AudioStreamPlayerInternal::reap_finished_playbacks() {
	AudioServer *server = AudioServer::get_singleton();
	if (!server) {
		return;
	}
	Vector<Ref<AudioStreamPlayback>> finished;
	for (const Ref<AudioStreamPlayback> &playback : stream_playbacks) {
		// A paused playback is not active either, so it must be excluded or pausing would count as
		// the end.
		if (playback.is_valid() && !server->is_playback_active(playback) && !server->is_playback_paused(playback)) {
			finished.push_back(playback);
		}
	}
	// Removal waits for a second pass, as the first one is still iterating over the list.
	for (const Ref<AudioStreamPlayback> &playback : finished) {
		const int64_t at = stream_playbacks.find(playback);
		if (at >= 0) {
			stream_playbacks.remove_at(at);
		}
	}
	if (!finished.is_empty()) {
		if (stream_playbacks.is_empty()) {
			running = false;
			_set_process(false);
		}
		// Emitted once per poll, however many playbacks ended, and last: a handler that starts a
		// new playback turns processing on, and switching it off after that would leave the new
		// one unwatched.
		node->emit_signal(StringName("finished"));
	}
}

void AudioStreamPlayerInternal::handle_notification(int p_what) {
	switch (p_what) {
		// Stops the playbacks directly because stop_all_playbacks() would also change the
		// processing of a node that is being deleted.
		case Object::NOTIFICATION_PREDELETE: {
			if (AudioServer *server = AudioServer::get_singleton()) {
				for (const Ref<AudioStreamPlayback> &playback : stream_playbacks) {
					server->stop_playback_stream(playback);
				}
			}
			stream_playbacks.clear();
		} break;
		case Node::NOTIFICATION_ENTER_TREE: {
			if (autoplay) {
				call_start(start_callback, 0.0);
			}
			// Runs after autoplay so that a playback just started is paused too if the node may
			// not process. It also resumes what leaving the tree had paused.
			set_stream_paused(!node->can_process());
		} break;
		case Node::NOTIFICATION_EXIT_TREE: {
			set_stream_paused(true);
		} break;
		case Node::NOTIFICATION_PAUSED:
		case scene_tree_suspended_notification: {
			// Outside a tree the node counts as not paused.
			if (node->is_inside_tree() && !node->can_process()) {
				set_stream_paused(true);
			}
		} break;
		case Node::NOTIFICATION_UNPAUSED: {
			set_stream_paused(false);
		} break;
		case scene_tree_unsuspended_notification: {
			// The end of a suspension does not lift an ordinary pause, so the playbacks stay
			// paused while the tree is.
			if (node->is_inside_tree() && node->get_tree()->is_paused()) {
				break;
			}
			set_stream_paused(false);
		} break;
		case Node::NOTIFICATION_INTERNAL_PROCESS: {
			reap_finished_playbacks();
		} break;
		default:
			break;
	}
}

// Adds only the parameters not yet known, with their defaults. Values already set survive a
// changed list or another stream that has a parameter of the same name. A parameter called speed
// is stored under parameters/speed.
void AudioStreamPlayerInternal::_update_stream_parameters() {
	if (stream.is_null()) {
		return;
	}
	List<AudioStream::Parameter> parameters;
	stream->get_parameter_list(&parameters);
	for (const AudioStream::Parameter &parameter : parameters) {
		const StringName key = StringName("parameters/" + parameter.property.name);
		if (!parameter_values.has(key)) {
			ParameterData data;
			data.parameter_name = parameter.property.name;
			data.current_value = parameter.default_value;
			parameter_values.insert(key, data);
		}
	}
}

// Stores the value for later playbacks and passes it to the live ones at once. False means that
// the name is not a known parameter.
bool AudioStreamPlayerInternal::set_parameter_property(const StringName &p_name, const Variant &p_value) {
	HashMap<StringName, ParameterData>::Iterator entry = parameter_values.find(p_name);
	if (!entry) {
		return false;
	}
	entry->value.current_value = p_value;
	for (const Ref<AudioStreamPlayback> &playback : stream_playbacks) {
		playback->set_parameter(entry->value.parameter_name, p_value);
	}
	return true;
}

bool AudioStreamPlayerInternal::get_parameter_property(const StringName &p_name, Variant &r_ret) const {
	const ParameterData *entry = parameter_values.getptr(p_name);
	if (!entry) {
		return false;
	}
	r_ret = entry->current_value;
	return true;
}

void AudioStreamPlayerInternal::list_parameter_properties(List<PropertyInfo> *r_list) const {
	if (stream.is_null()) {
		return;
	}
	List<AudioStream::Parameter> parameters;
	stream->get_parameter_list(&parameters);
	for (const AudioStream::Parameter &parameter : parameters) {
		PropertyInfo info = parameter.property;
		info.name = "parameters/" + info.name;
		const ParameterData *entry = parameter_values.getptr(StringName(info.name));
		// A value equal to the default loses its storage flag, so it is listed but not saved.
		if (entry && entry->current_value == parameter.default_value) {
			info.usage &= ~PROPERTY_USAGE_STORAGE;
		}
		r_list->push_back(info);
	}
}
