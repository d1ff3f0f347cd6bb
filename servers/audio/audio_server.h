// AudioServer: the engine's audio singleton. It mixes every listed playback, block by block, into
// named buses with effect chains and converts the master bus into the current driver's integer
// samples (the mix runs on the driver's thread, under the driver's lock). Player nodes start,
// pause, re-route and stop playbacks lock-free through the playback list; memory the mixer may
// still see is freed only on the main thread, in update.
#pragma once

#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/templates/hash_map.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"
#include "servers/audio/audio_biquad_filter.h"
#include "servers/audio/audio_effect.h"
#include "servers/audio/audio_frame.h"
#include "servers/audio/safe_list.h"

#include <atomic>

class AudioBusLayout;
class AudioSample;
class AudioSamplePlayback;
class AudioStream;
class AudioStreamPlayback;

// A value the main thread stores and the mixing thread reads at its next step, without the lock
// (relaxed: only the value itself matters). Copyable, so records holding it can live in vectors.
template <typename T>
class AudioRelaxed {
	// std::atomic can be neither copied nor assigned, so the wrapper supplies both by loading from
	// one object and storing into the other. Relaxed order publishes nothing else: seeing a new
	// value here does not mean that other data written before it is visible too.
	std::atomic<T> value;

public:
	AudioRelaxed(T p_value = T()) :
			value(p_value) {}
	AudioRelaxed(const AudioRelaxed &p_other) :
			value(p_other.value.load(std::memory_order_relaxed)) {}
	// The load and the store are two separate steps, so a value written to the source between them
	// is missed.
	AudioRelaxed &operator=(const AudioRelaxed &p_other) {
		value.store(p_other.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
		return *this;
	}
	AudioRelaxed &operator=(T p_value) {
		value.store(p_value, std::memory_order_relaxed);
		return *this;
	}
	// Implicit, so the wrapper reads like a plain T, but a second read may return a different
	// value. Code that needs one consistent value through a step should copy it to a local first.
	operator T() const { return value.load(std::memory_order_relaxed); }
};

class AudioServer : public Object {
	ZCLASS(AudioServer, Object);

public:
	enum SpeakerMode {
		SPEAKER_MODE_STEREO,
		SPEAKER_SURROUND_31,
		SPEAKER_SURROUND_51,
		SPEAKER_SURROUND_71,
	};

	// PLAYBACK_TYPE_MAX is the number of entries before it, 3, and serves as a bound rather than
	// as a type to play.
	enum PlaybackType : int {
		PLAYBACK_TYPE_DEFAULT,
		PLAYBACK_TYPE_STREAM,
		PLAYBACK_TYPE_SAMPLE,
		PLAYBACK_TYPE_MAX,
	};

	typedef void (*AudioCallback)(void *p_userdata);

	// A channel here is a stereo pair, so 4 channels carry 8 speakers, as many as 7.1 needs. The 8
	// shelf filters in the list node are sized by hand to match, two per channel, so both must
	// change together.
	static constexpr int MAX_CHANNELS_PER_BUS = 4;
	// Fixes the size of a routing record at 6 x 4 = 24 volume frames, which lets it be one
	// allocation without vectors inside.
	static constexpr int MAX_BUSES_PER_PLAYBACK = 6;
	static constexpr int CARRY_FRAMES = 64;

	// The AudioRelaxed settings may change while a mix runs. The names and vectors have no such
	// protection, so changing them on a live bus requires keeping the mixer out with lock().
	struct Bus {
		StringName name;
		AudioRelaxed<bool> solo = false;
		AudioRelaxed<bool> mute = false;
		AudioRelaxed<bool> bypass_fx = false;
		bool solo_path = false; // Written by the mix only.

		struct Channel {
			bool written = false;
			bool live = false;
			// Written by the mixing thread, read by peak queries on others.
			std::atomic<float> peak_left{ -200.0f };
			// Peaks start at -200 dB, a factor of 10^(-200/20) = 1e-10, so a channel that has not
			// been mixed yet reads as silent; 0 dB would read as full scale.
			std::atomic<float> peak_right{ -200.0f };
			Vector<AudioFrame> mix_buffer;
			// Instances belong to the channel, not to the bus, so an effect that keeps history,
			// such as a delay, does not blend one speaker pair into another.
			Vector<Ref<AudioEffectInstance>> instances;
			uint64_t last_audible_frame = 0;

			Channel() {}
			// Written by hand because the atomic peaks remove the implicit copy that
			// Vector<Channel> needs. A new field must be added here and in operator=, or it
			// silently falls back to its default when the vector copies its elements.
			Channel(const Channel &p_other) :
					written(p_other.written), live(p_other.live), peak_left(p_other.peak_left.load()), peak_right(p_other.peak_right.load()), mix_buffer(p_other.mix_buffer), instances(p_other.instances), last_audible_frame(p_other.last_audible_frame) {}
			Channel &operator=(const Channel &p_other) {
				written = p_other.written;
				live = p_other.live;
				peak_left.store(p_other.peak_left.load());
				peak_right.store(p_other.peak_right.load());
				mix_buffer = p_other.mix_buffer;
				instances = p_other.instances;
				last_audible_frame = p_other.last_audible_frame;
				return *this;
			}
		};
		Vector<Channel> channels;

		struct Effect {
			Ref<AudioEffect> effect;
			// Starts false, so code that builds a chain has to enable the effect explicitly.
			AudioRelaxed<bool> enabled = false;
		};
		Vector<Effect> effects;

		// In decibels: 0 is a gain of 1, and -6 is about 0.5.
		AudioRelaxed<float> volume_db = 0.0f;
		// The target is kept by name, not by index or pointer, so moving or deleting buses cannot
		// leave it dangling; it has to be looked up again when used.
		StringName send;
		int mix_index = 0; // Written by the mix only.
	};

	// Three parallel arrays: slot i counts only if slot_used[i] is set, and volumes[i][c] is then
	// the gain of channel c into bus_names[i]. Nothing in the struct keeps used slots together, so
	// with slots 0 and 2 in use a reader that stops at the first free slot would miss one.
	struct AudioStreamPlaybackBusDetails {
		bool slot_used[MAX_BUSES_PER_PLAYBACK] = {};
		StringName bus_names[MAX_BUSES_PER_PLAYBACK];
		AudioFrame volumes[MAX_BUSES_PER_PLAYBACK][MAX_CHANNELS_PER_BUS];
	};

	// PAUSING and STOPPING are separate from PAUSED and FINISHED so that a request can be recorded
	// before the mixing thread has carried it out.
	enum PlaybackState {
		PAUSED = 0,
		PLAYING = 1,
		PAUSING = 2,
		STOPPING = 3,
		FINISHED = 4,
	};

	// The state of one listed playback. Fields that cross threads are atomic; the filter history
	// and carried frames are plain and belong to the mixing side. The atomics make a node
	// uncopyable, which is why the list stores pointers.
	struct AudioStreamPlaybackListNode {
		std::atomic<float> pitch_scale{ 1.0f };
		std::atomic<float> shelf_gain{ 0.0f };
		std::atomic<float> attenuation_filter_cutoff_hz{ 0.0f };
		// Left and right of each of the 4 possible channels: 2c and 2c + 1 serve channel c.
		AudioBiquadFilter::ChannelState shelf_filters[8];
		// Holds a reference, so the playback outlives a player that drops its own while the node
		// is still listed.
		Ref<AudioStreamPlayback> playback;
		// Starts as FINISHED, so a node must be given its real state before it can count as
		// playing.
		std::atomic<int> fade_state{ FINISHED };
		// A whole record cannot be written atomically, so a routing change fills a new one and
		// exchanges this pointer. The mixer then sees either the old routing or the new one, not
		// half of each.
		std::atomic<AudioStreamPlaybackBusDetails *> details{ nullptr };
		AudioStreamPlaybackBusDetails *previous_details = nullptr; // Mixing thread only.
		AudioFrame carry_frames[CARRY_FRAMES];
	};

	// The function and its userdata together identify an entry: one function registered with two
	// userdata pointers makes two entries, and removal needs the same pair.
	struct CallbackItem {
		AudioCallback callback = nullptr;
		void *userdata = nullptr;
	};

private:
	static AudioServer *singleton;

	uint32_t block_size = 0;
	// Counted by the mixing thread, read by others for statistics.
	std::atomic<uint64_t> driver_request_count = 0;
	// 64 bits keep the count from wrapping: at 48000 Hz, 32 bits would overflow after about 25
	// hours.
	std::atomic<uint64_t> mixed_frames{ 0 };
	float disable_threshold_db = 0.0f;
	uint32_t disable_frames = 0;
	int output_channels = 0;
	// Kept between driver calls because a request need not end on a block edge. With blocks of
	// 512, a request for 700 frames uses one block and 188 frames of the next, leaving 324 for the
	// following call.
	int frames_left = 0;
	std::atomic<float> playback_speed_scale{ 1.0f };
	AudioRelaxed<bool> tagging_enabled = false;
	bool input_device_active = false;
	int input_read_position = 0;

	SafeList<AudioStreamPlaybackListNode *> playbacks;
	// Replaced routing records wait here instead of being freed at once, since a mix step may have
	// loaded the pointer just before the exchange. The second list keeps older records apart from
	// newly retired ones.
	SafeList<AudioStreamPlaybackBusDetails *> retired_details;
	SafeList<AudioStreamPlaybackBusDetails *> retired_details_old;

	Vector<Vector<AudioFrame>> swap_buffers;
	Vector<AudioFrame> source_buffer;
	// Holds pointers so that reordering leaves each Bus at its address and the entries in
	// buses_by_name stay valid. Adding, removing or renaming a bus must update both containers.
	Vector<Bus *> buses;
	HashMap<StringName, Bus *> buses_by_name;

	SafeList<CallbackItem *> update_callbacks;
	SafeList<CallbackItem *> mix_callbacks;
	SafeList<CallbackItem *> listener_callbacks;
	// Raised while a mix step runs its callbacks: remove_mix_callback waits for it to drop, so a
	// removed callback is never called once its removal has returned.
	std::atomic<uint32_t> mix_callbacks_running{ 0 };

	Vector<Ref<AudioSamplePlayback>> sample_playback_list;

	void _mix_step();
	// Volume moves from p_vol_start to p_vol_final across the buffer, because a sudden jump is
	// heard as a click: going from 1 to 0 over 512 frames changes about 0.002 per frame. The
	// filter states must persist from step to step; channel 1 uses shelf_filters 2 and 3.
	void _mix_step_for_channel(AudioFrame *p_out_buf, AudioFrame *p_source_buf, AudioFrame p_vol_start, AudioFrame p_vol_final, float p_attenuation_filter_cutoff_hz, float p_highshelf_gain, AudioBiquadFilter::ChannelState *p_processor_l, AudioBiquadFilter::ChannelState *p_processor_r);
	void _setup_channel_buffers();
	Bus *_create_bus(const StringName &p_name);
	static void _delete_bus(Bus *p_bus);
	void _rebuild_effect_instances(int p_bus);
	String _unique_new_bus_name(int p_scan_count) const;

	// Callers hold a playback, but pitch, state and routing live in its node, so this lookup comes
	// first. A playback that has already ended may have no node left.
	AudioStreamPlaybackListNode *_find_list_node(const Ref<AudioStreamPlayback> &p_playback);
	void _delete_stream_playback(const Ref<AudioStreamPlayback> &p_playback);
	// Unlinking is separate from _free_list_node because the mixer may still be standing on the
	// node when it leaves the list.
	void _delete_stream_playback_list_node(AudioStreamPlaybackListNode *p_node);
	static void _free_list_node(AudioStreamPlaybackListNode *p_node);
	// Builds a routing record from a bus map; null when a volume vector has not exactly
	// MAX_CHANNELS_PER_BUS frames (the caller reports it).
	static AudioStreamPlaybackBusDetails *_make_bus_details(const HashMap<StringName, Vector<AudioFrame>> &p_bus_volumes);
	void _cleanup_lists();

	PackedStringArray _get_output_device_list();
	PackedStringArray _get_input_device_list();
	String _get_output_device();
	String _get_input_device();

protected:
	static void _bind_methods();

public:
	static AudioServer *get_singleton() { return singleton; }

	// ---- Mixing (driver thread)
	void _driver_process(int p_frames, int32_t *p_buffer);
	// The raw pointer goes stale once the channel buffers are set up again, so use it within the
	// current mix step and do not store it.
	AudioFrame *thread_get_channel_mix_buffer(int p_bus, int p_buffer);
	int thread_find_bus(const StringName &p_name);
	uint32_t thread_get_block_size() const { return block_size; }
	uint64_t get_driver_request_count() const { return driver_request_count.load(std::memory_order_relaxed); }
	uint64_t get_mixed_frame_count() const { return mixed_frames.load(std::memory_order_relaxed); }
	int get_channel_count() const;

	// ---- Life cycle
	virtual void init();
	virtual void finish();
	// Must keep being called on the main thread; without it, retired nodes and routing records
	// pile up.
	virtual void update();
	virtual void apply_default_bus_layout();
	// The mix waits while this is held, so keep the locked section short or the output will drop
	// out.
	virtual void lock();
	virtual void unlock();
	virtual SpeakerMode get_speaker_mode() const;
	virtual float get_mix_rate() const;
	virtual float get_input_mix_rate() const;
	// The base class measures nothing and reports a constant 0 dB; a real reading needs an
	// override.
	virtual float get_output_peak_db() const { return 0.0f; }
	virtual double get_output_latency() const;
	virtual double get_time_to_next_mix() const;
	virtual double get_time_since_last_mix() const;

	void add_update_callback(AudioCallback p_callback, void *p_userdata);
	void remove_update_callback(AudioCallback p_callback, void *p_userdata);
	void add_mix_callback(AudioCallback p_callback, void *p_userdata);
	// Waits until running callbacks are done, after which the userdata may be freed. Calling it
	// from inside a mix callback would make it wait for itself.
	void remove_mix_callback(AudioCallback p_callback, void *p_userdata);
	void add_listener_changed_callback(AudioCallback p_callback, void *p_userdata);
	void remove_listener_changed_callback(AudioCallback p_callback, void *p_userdata);
	void call_listener_changed_callbacks();
	PlaybackType get_default_playback_type() const;

	// ---- Buses
	void set_bus_count(int p_count);
	int get_bus_count() const { return buses.size(); }
	// Later buses move down by one: after removing bus 1 of 4, the former 2 and 3 become 1 and 2.
	// Stored indices go stale, names do not.
	void remove_bus(int p_index);
	void add_bus(int p_at_pos = -1);
	void move_bus(int p_bus, int p_to_pos);
	void set_bus_name(int p_bus, const String &p_name);
	String get_bus_name(int p_bus) const;
	int get_bus_index(const StringName &p_bus_name) const;
	int get_bus_channels(int p_bus) const;
	void set_bus_volume_db(int p_bus, float p_volume_db);
	float get_bus_volume_db(int p_bus) const;
	// Linear 0.5 is about -6 dB, while 0 has no finite value in decibels.
	void set_bus_volume_linear(int p_bus, float p_volume_linear);
	float get_bus_volume_linear(int p_bus) const;
	void set_bus_send(int p_bus, const StringName &p_send);
	StringName get_bus_send(int p_bus) const;
	void set_bus_solo(int p_bus, bool p_enable);
	bool is_bus_solo(int p_bus) const;
	void set_bus_mute(int p_bus, bool p_enable);
	bool is_bus_mute(int p_bus) const;
	void set_bus_bypass_effects(int p_bus, bool p_enable);
	bool is_bus_bypassing_effects(int p_bus) const;
	float get_bus_peak_volume_left_db(int p_bus, int p_channel) const;
	float get_bus_peak_volume_right_db(int p_bus, int p_channel) const;
	bool is_bus_channel_active(int p_bus, int p_channel) const;

	// ---- Effect chains
	void add_bus_effect(int p_bus, const Ref<AudioEffect> &p_effect, int p_at_pos = -1);
	void remove_bus_effect(int p_bus, int p_effect);
	void swap_bus_effects(int p_bus, int p_effect, int p_by_effect);
	int get_bus_effect_count(int p_bus);
	Ref<AudioEffect> get_bus_effect(int p_bus, int p_effect);
	Ref<AudioEffectInstance> get_bus_effect_instance(int p_bus, int p_effect, int p_channel = 0);
	void set_bus_effect_enabled(int p_bus, int p_effect, bool p_enabled);
	bool is_bus_effect_enabled(int p_bus, int p_effect) const;

	// ---- Layouts
	void set_bus_layout(const Ref<AudioBusLayout> &p_bus_layout);
	Ref<AudioBusLayout> generate_bus_layout() const;

	// ---- Playbacks (main thread)
	void start_playback_stream(const Ref<AudioStreamPlayback> &p_playback, const StringName &p_bus, Vector<AudioFrame> p_volume_db_vector, float p_start_time = 0, float p_pitch_scale = 1);
	// Each volume vector needs exactly MAX_CHANNELS_PER_BUS frames, even for stereo output, where
	// the frames of the unused channels still have to be present.
	void start_playback_stream(const Ref<AudioStreamPlayback> &p_playback, const HashMap<StringName, Vector<AudioFrame>> &p_bus_volumes, float p_start_time = 0, float p_pitch_scale = 1, float p_highshelf_gain = 0, float p_attenuation_cutoff_hz = 0);
	void stop_playback_stream(const Ref<AudioStreamPlayback> &p_playback);
	void set_playback_bus_exclusive(const Ref<AudioStreamPlayback> &p_playback, const StringName &p_bus, Vector<AudioFrame> p_volumes);
	void set_playback_bus_volumes_linear(const Ref<AudioStreamPlayback> &p_playback, const HashMap<StringName, Vector<AudioFrame>> &p_bus_volumes);
	void set_playback_all_bus_volumes_linear(const Ref<AudioStreamPlayback> &p_playback, Vector<AudioFrame> p_volumes);
	void set_playback_pitch_scale(const Ref<AudioStreamPlayback> &p_playback, float p_pitch_scale);
	void set_playback_paused(const Ref<AudioStreamPlayback> &p_playback, bool p_paused);
	void set_playback_highshelf_params(const Ref<AudioStreamPlayback> &p_playback, float p_gain, float p_attenuation_cutoff_hz);
	bool is_playback_active(const Ref<AudioStreamPlayback> &p_playback);
	float get_playback_position(const Ref<AudioStreamPlayback> &p_playback);
	bool is_playback_paused(const Ref<AudioStreamPlayback> &p_playback);
	void set_playback_speed_scale(float p_scale);
	float get_playback_speed_scale() const { return playback_speed_scale.load(std::memory_order_relaxed); }
	void set_enable_tagging_used_audio_streams(bool p_enable) { tagging_enabled = p_enable; }

	// ---- Capture
	Error set_input_device_active(bool p_is_active);
	int get_input_frames_available();
	int get_input_buffer_length_frames();
	PackedVector2Array get_input_frames(int p_frames);

	// ---- Devices
	String get_driver_name() const;
	PackedStringArray get_output_device_list();
	String get_output_device();
	void set_output_device(const String &p_name);
	PackedStringArray get_input_device_list();
	String get_input_device();
	void set_input_device(const String &p_name);

	// ---- Samples played by the driver
	bool is_stream_registered_as_sample(const Ref<AudioStream> &p_stream);
	void register_stream_as_sample(const Ref<AudioStream> &p_stream);
	void unregister_stream_as_sample(const Ref<AudioStream> &p_stream);
	void register_sample(const Ref<AudioSample> &p_sample);
	void unregister_sample(const Ref<AudioSample> &p_sample);
	// Sample playbacks are a different type, kept in sample_playback_list and not in the mixer's
	// list, so the stream playback setters above do not reach them.
	void start_sample_playback(const Ref<AudioSamplePlayback> &p_playback);
	void stop_sample_playback(const Ref<AudioSamplePlayback> &p_playback);
	void set_sample_playback_pause(const Ref<AudioSamplePlayback> &p_playback, bool p_paused);
	bool is_sample_playback_active(const Ref<AudioSamplePlayback> &p_playback);
	double get_sample_playback_position(const Ref<AudioSamplePlayback> &p_playback);
	void update_sample_playback_pitch_scale(const Ref<AudioSamplePlayback> &p_playback, float p_pitch_scale = 0.0f);

	AudioServer();
	~AudioServer() override;
};
