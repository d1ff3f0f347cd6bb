// The audio server: the 512-frame mix and its conversion to the driver's samples, the playback
// list, buses, effect chains, layouts, callbacks, capture, sample bookkeeping and the script
// interface.

#include "servers/audio/audio_server.h"

#include "core/config/project_settings.h"
#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "servers/audio/audio_bus_layout.h"
#include "servers/audio/audio_driver.h"
#include "servers/audio/audio_effect.h"
#include "servers/audio/audio_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Mixes playing streams through a list of buses into the blocks a driver asks for, and gives the
// main thread the calls to control that. A driver calls _driver_process under its lock; this
// copies out of the current block and runs _mix_step when the block is used up. The bus list and
// effect chains change under the same lock, while playbacks, callbacks and routing records go
// through SafeList and atomics. Erased entries are freed later by update(), which must therefore
// be called regularly. Samples played by the platform bypass the mix and go to the driver.
AudioServer *AudioServer::singleton = nullptr;

namespace {

// The driver's sample of a mixed value: clamped, 20 significant bits at the top of the word. A
// value that is not a number (an infinite gain times silence) plays as silence.
inline int32_t audio_server_output_sample(float p_value) {
	// The comparisons are ordered so that a NaN fails all of them and ends as 0.
	const float clamped = p_value > 1.0f ? 1.0f : (p_value >= -1.0f ? p_value : (p_value < -1.0f ? -1.0f : 0.0f));
	// 1.0 becomes 1048575 and after the shift 2147481600, inside the 32-bit range; 0.5 becomes
	// 524287 and then 1073739776. Negative values are shifted as positive ones and negated again,
	// which makes the scale symmetric around 0.
	const int32_t value = int32_t(clamped * 1048575.0f);
	return value < 0 ? -((-value) << 11) : (value << 11);
}

void audio_server_delete_details(AudioServer::AudioStreamPlaybackBusDetails *p_details) {
	memdelete(p_details);
}

void audio_server_delete_callback(AudioServer::CallbackItem *p_item) {
	memdelete(p_item);
}

} // namespace

// ---- Mixing

void AudioServer::_driver_process(int p_frames, int32_t *p_buffer) {
	driver_request_count.fetch_add(1, std::memory_order_relaxed);
	const int channel_count = get_channel_count();
	// The driver can change its speaker mode while running. The buffers are resized here, on the
	// mixing thread under the driver lock, before anything indexes them by channel.
	if (channel_count != output_channels) {
		_setup_channel_buffers();
	}

	int todo = p_frames;
	if ((buses.is_empty() || block_size == 0) && todo > 0) {
		// Silence rather than whatever the driver's buffer held before.
		memset(p_buffer, 0, size_t(todo) * size_t(channel_count) * 2 * sizeof(int32_t));
	}
	CHECK_FAIL_MSG(buses.is_empty() && todo, "AudioServer bus count is less than 1.");
	if (block_size == 0) {
		return; // Not initialised: nothing can be mixed.
	}

	while (todo > 0) {
		// A request need not match the block size. 700 frames with 512-frame blocks take one whole
		// block and 188 frames of the next; frames_left is then 324, and the next call continues
		// at frame 512 - 324 = 188.
		if (frames_left == 0) {
			_mix_step();
		}
		const int to_copy = MIN(frames_left, todo);
		const int from = int(block_size) - frames_left;
		const int to = p_frames - todo;

		// Only bus 0 reaches the device; the other buses arrive here through their sends.
		const Bus *master = buses[0];
		const int cs = master->channels.size();
		for (int k = 0; k < cs; k++) {
			// Each output frame holds cs stereo pairs. In 5.1, with cs = 3, pair k = 1 of frame 10
			// starts at sample (10 * 3 + 1) * 2 = 62.
			int32_t *dst = p_buffer + (size_t(to) * cs + k) * 2;
			const Bus::Channel &channel = master->channels[k];
			if (channel.live) {
				const AudioFrame *src = channel.mix_buffer.ptr() + from;
				for (int j = 0; j < to_copy; j++) {
					dst[j * cs * 2 + 0] = audio_server_output_sample(src[j].left);
					dst[j * cs * 2 + 1] = audio_server_output_sample(src[j].right);
				}
			} else {
				// A channel that is not live may keep old data in its buffer, so zeros are written
				// instead of reading it.
				for (int j = 0; j < to_copy; j++) {
					dst[j * cs * 2 + 0] = 0;
					dst[j * cs * 2 + 1] = 0;
				}
			}
		}
		frames_left -= to_copy;
		todo -= to_copy;
	}
}

// Produces one block of block_size frames, ending in bus 0. The order of the steps matters:
// indices and solo paths are fixed first, callbacks run before the playbacks so that what they
// change can still affect this block, playbacks add into bus buffers, and the buses are then
// processed from last to first so that each has received its input before its own effects and
// volume are applied. Runs on the thread that called _driver_process, with the driver lock held.
void AudioServer::_mix_step() {
	// 1. Solo pass.
	bool solo_mode = false;
	for (int i = 0; i < buses.size(); i++) {
		Bus *bus = buses[i];
		// Cached for the rest of the step: thread_find_bus and the send rules read this index
		// instead of searching the list.
		bus->mix_index = i;
		for (int k = 0; k < bus->channels.size(); k++) {
			// Clearing written makes the first writer of this step zero the buffer in
			// thread_get_channel_mix_buffer.
			bus->channels.write[k].written = false;
		}
		if (bus->solo) {
			solo_mode = true;
			bus->solo_path = true;
			const Bus *current = bus;
			// Follows the sends down to the master and marks each bus on the way, so that a soloed
			// bus is not silenced by the buses it passes through. Each hop goes to a lower
			// mix_index or straight to bus 0, so the walk ends even when sends form a circle.
			while (current != buses[0]) {
				Bus **target = buses_by_name.getptr(current->send);
				// A send to an unknown bus, or to one that does not come earlier in the list, goes
				// to the master. With buses Master, A, B, a send from B to A holds, but one from A
				// to B is replaced.
				Bus *next = (target && (*target)->mix_index < current->mix_index) ? *target : buses[0];
				next->solo_path = true;
				current = next;
			}
		} else {
			// A later soloed bus may set this again when its walk passes here, which is why
			// clearing and marking can share one pass.
			bus->solo_path = false;
		}
	}

	// 2. Mix callbacks.
	{
		SafeList<CallbackItem *>::Walk walk(&mix_callbacks);
		for (; walk.valid(); walk.advance()) {
			walk.value()->callback(walk.value()->userdata);
		}
	}

	// 3. Playbacks.
	AudioFrame *source = source_buffer.ptrw();
	{
		SafeList<AudioStreamPlaybackListNode *>::Walk walk(&playbacks);
		for (; walk.valid(); walk.advance()) {
			AudioStreamPlaybackListNode *node = walk.value();
			const int state = node->fade_state.load(std::memory_order_acquire);
			if (state == PAUSED || node->playback->get_is_sample()) {
				continue;
			}
			const bool fading = state == STOPPING || state == PAUSING;

			// The block starts with the frames held back from the last one, and new frames are
			// placed after them. The stream therefore runs CARRY_FRAMES ahead of what is heard,
			// which leaves real sound to fade when it ends early.
			memcpy(source, node->carry_frames, sizeof(AudioFrame) * CARRY_FRAMES);
			const int mixed = node->playback->mix(source + CARRY_FRAMES, node->pitch_scale.load(std::memory_order_relaxed), int(block_size));
			if (tagging_enabled && node->playback->is_playing()) {
				node->playback->tag_used_streams();
			}
			if (mixed == int(block_size)) {
				memcpy(node->carry_frames, source + block_size, sizeof(AudioFrame) * CARRY_FRAMES);
			} else {
				// A short result means that the stream has ended. From index mixed on, each frame
				// is scaled by a further 0.94, so the gain is 0.94, 0.884, 0.831 and about 0.02
				// after 64 frames; the carried frames supply the sound that fades instead of a
				// hard cut.
				float coefficient = 1.0f;
				for (uint32_t i = uint32_t(MAX(mixed, 0)); i < block_size; i++) {
					coefficient *= 0.94f;
					source[i] *= coefficient;
				}
				node->fade_state.store(FINISHED, std::memory_order_release);
			}

			AudioStreamPlaybackBusDetails *bus_details_ptr = node->details.load(std::memory_order_acquire);
			if (!bus_details_ptr) {
				ERROR_MSG("Parameter \"bus_details_ptr\" is null.");
				break;
			}
			// Worked on as a copy: the fade below sets volumes to zero, and the record itself must
			// keep the levels the caller chose for a later resume.
			AudioStreamPlaybackBusDetails bus_details = *bus_details_ptr;
			const AudioStreamPlaybackBusDetails *previous = node->previous_details;
			const float cutoff = node->attenuation_filter_cutoff_hz.load(std::memory_order_relaxed);
			const float shelf_gain = node->shelf_gain.load(std::memory_order_relaxed);

			for (int s = 0; s < MAX_BUSES_PER_PLAYBACK; s++) {
				if (!bus_details.slot_used[s]) {
					continue;
				}
				const int bus_index = thread_find_bus(bus_details.bus_names[s]);
				// Finds the slot the same bus had in the last block, as a routing change can place
				// it in another slot.
				int previous_slot = -1;
				for (int t = 0; t < MAX_BUSES_PER_PLAYBACK; t++) {
					if (previous->slot_used[t] && previous->bus_names[t].hash() == bus_details.bus_names[s].hash()) {
						previous_slot = t;
						break;
					}
				}
				for (int c = 0; c < output_channels; c++) {
					AudioFrame *out = thread_get_channel_mix_buffer(bus_index, c);
					if (fading) {
						// Ends the block at silence. The zeros are also saved in previous_details,
						// so a resumed playback ramps up from 0 over its first block.
						bus_details.volumes[s][c] = AudioFrame(0, 0);
					}
					const AudioFrame final_volume = bus_details.volumes[s][c];
					// A bus that was routed before ramps from its last volume, which avoids a
					// click. A bus new to the routing starts at its full volume, so a sound just
					// started keeps its attack.
					const AudioFrame start_volume = previous_slot >= 0 ? previous->volumes[previous_slot][c] : final_volume;
					if (out) {
						_mix_step_for_channel(out, source, start_volume, final_volume, cutoff, shelf_gain, &node->shelf_filters[c * 2], &node->shelf_filters[c * 2 + 1]);
					}
				}
			}

			// Buses dropped from the routing fade out over this block.
			for (int t = 0; t < MAX_BUSES_PER_PLAYBACK; t++) {
				if (!previous->slot_used[t]) {
					continue;
				}
				bool kept = false;
				for (int s = 0; s < MAX_BUSES_PER_PLAYBACK && !kept; s++) {
					kept = bus_details.bus_names[s] == previous->bus_names[t];
				}
				if (kept) {
					continue;
				}
				const int bus_index = thread_find_bus(previous->bus_names[t]);
				for (int c = 0; c < output_channels; c++) {
					AudioFrame *out = thread_get_channel_mix_buffer(bus_index, c);
					if (out) {
						_mix_step_for_channel(out, source, previous->volumes[t][c], AudioFrame(0, 0), cutoff, shelf_gain, &node->shelf_filters[c * 2], &node->shelf_filters[c * 2 + 1]);
					}
				}
			}

			*node->previous_details = bus_details;

			// Read again, as the main thread may have changed the state during this block. The
			// exchange moves to PAUSED only while the state is still PAUSING, so a resume that
			// comes in between is not lost.
			int new_state = node->fade_state.load(std::memory_order_acquire);
			if (new_state == PAUSING) {
				node->fade_state.compare_exchange_strong(new_state, PAUSED, std::memory_order_acq_rel);
			} else if (new_state == STOPPING || new_state == FINISHED) {
				// The walk still stands on this entry, so it is only erased here and freed later
				// by _cleanup_lists.
				_delete_stream_playback_list_node(node);
			}
		}
	}

	// 4. Buses, last to first.
	const float disable_threshold = audio_db_to_linear(disable_threshold_db);
	const uint64_t mixed_now = mixed_frames.load(std::memory_order_relaxed);
	// A send can only lead to a lower index, so going from last to first means that a bus has its
	// complete input when its turn comes.
	for (int i = buses.size() - 1; i >= 0; i--) {
		Bus *bus = buses[i];
		const int channel_count = bus->channels.size();

		for (int k = 0; k < channel_count; k++) {
			Bus::Channel &channel = bus->channels.write[k];
			// Nothing arrived in this step, but the buffer still holds the last block. It is
			// cleared so that effects such as an echo can go on producing their tail from silence.
			if (channel.live && !channel.written) {
				std::fill_n(channel.mix_buffer.ptrw(), block_size, AudioFrame());
			}
		}

		if (!bus->bypass_fx) {
			for (int j = 0; j < bus->effects.size(); j++) {
				if (!bus->effects[j].enabled) {
					continue;
				}
				// Remembers which swap buffers hold new output. A channel that was skipped has
				// stale data there and must keep its own buffer.
				bool processed[MAX_CHANNELS_PER_BUS] = {};
				for (int k = 0; k < channel_count && k < MAX_CHANNELS_PER_BUS; k++) {
					Bus::Channel &channel = bus->channels.write[k];
					if (j >= channel.instances.size()) {
						continue;
					}
					const Ref<AudioEffectInstance> &instance = channel.instances[j];
					// An effect that made no instance is skipped on this channel.
					if (instance.is_null() || !(channel.live || instance->process_silence())) {
						continue;
					}
					// Effects write into a separate buffer and the two are swapped afterwards, so
					// no frames are copied and the output of one effect is the input of the next.
					instance->process(channel.mix_buffer.ptr(), swap_buffers.write[k].ptrw(), int(block_size));
					processed[k] = true;
				}
				for (int k = 0; k < channel_count && k < MAX_CHANNELS_PER_BUS; k++) {
					if (processed[k]) {
						std::swap(bus->channels.write[k].mix_buffer, swap_buffers.write[k]);
					}
				}
			}
		}

		int send_index = -1;
		// The same rule as in the solo pass, so the marked path and the actual signal path agree.
		// Bus 0 keeps -1 and sends nowhere.
		if (i > 0) {
			Bus **target = buses_by_name.getptr(bus->send);
			send_index = (target && (*target)->mix_index < bus->mix_index) ? (*target)->mix_index : 0;
		}

		for (int k = 0; k < channel_count; k++) {
			Bus::Channel &channel = bus->channels.write[k];
			if (!channel.live) {
				channel.peak_left.store(-200.0f, std::memory_order_relaxed);
				channel.peak_right.store(-200.0f, std::memory_order_relaxed);
				continue;
			}
			float gain = audio_db_to_linear(bus->volume_db);
			// While any bus is soloed, mute is ignored: a muted bus on a solo path is heard, and
			// buses off the path are silent.
			if (solo_mode) {
				if (!bus->solo_path) {
					gain = 0.0f;
				}
			} else if (bus->mute) {
				gain = 0.0f;
			}
			AudioFrame *buffer = channel.mix_buffer.ptrw();
			float peak_left = 0.0f;
			float peak_right = 0.0f;
			// Peaks are taken after the gain, so the meters show what the bus passes on, and a
			// muted bus reads as silent.
			for (uint32_t f = 0; f < block_size; f++) {
				buffer[f] *= gain;
				peak_left = MAX(peak_left, std::fabs(buffer[f].left));
				peak_right = MAX(peak_right, std::fabs(buffer[f].right));
			}
			// The small addition keeps the logarithm finite: a peak of 0 gives about -200 dB, the
			// same reading as a channel that is not live.
			channel.peak_left.store(audio_linear_to_db(peak_left + 1e-10f), std::memory_order_relaxed);
			channel.peak_right.store(audio_linear_to_db(peak_right + 1e-10f), std::memory_order_relaxed);

			// Only channels without new input can be switched off. They stay live while an
			// effect's tail is above the threshold (the default of -60 dB is 0.001 linear) and for
			// disable_frames after it. At 44100 Hz and 2 s that is 88200 frames, so with 512-frame
			// blocks the channel goes off 173 blocks (88576 frames) after the last audible one.
			if (!channel.written) {
				if (MAX(peak_left, peak_right) > disable_threshold) {
					channel.last_audible_frame = mixed_now;
				} else if (mixed_now - channel.last_audible_frame > disable_frames) {
					channel.live = false;
					continue;
				}
			}

			if (send_index >= 0) {
				// The first send of this step clears the target's buffer and later ones add to it.
				AudioFrame *target = thread_get_channel_mix_buffer(send_index, k);
				if (target) {
					for (uint32_t f = 0; f < block_size; f++) {
						target[f] += buffer[f];
					}
				}
			}
		}
	}

	// 5. The block is ready.
	mixed_frames.store(mixed_now + block_size, std::memory_order_relaxed);
	frames_left = int(block_size);
}

// Adds p_source_buf to p_out_buf with a volume that moves in a straight line over the block. At
// frame 256 of 512 it is half way; the last frame is one step short of p_vol_final, which the next
// block then starts with, so the joint is smooth. A shelf gain of 0 means no filter at all.
void AudioServer::_mix_step_for_channel(AudioFrame *p_out_buf, AudioFrame *p_source_buf, AudioFrame p_vol_start, AudioFrame p_vol_final, float p_attenuation_filter_cutoff_hz, float p_highshelf_gain, AudioBiquadFilter::ChannelState *p_processor_l, AudioBiquadFilter::ChannelState *p_processor_r) {
	const float block = float(block_size);
	if (p_highshelf_gain == 0.0f) {
		for (uint32_t i = 0; i < block_size; i++) {
			const float lerp = float(i) / block;
			const AudioFrame volume = p_vol_start * (1.0f - lerp) + p_vol_final * lerp;
			p_out_buf[i] += p_source_buf[i] * volume;
		}
		return;
	}
	CHECK_NULL(p_processor_l);
	CHECK_NULL(p_processor_r);

	// Built anew for each block, since the main thread can change the cutoff and the gain between
	// blocks.
	AudioBiquadFilter filter;
	filter.set_mode(AudioBiquadFilter::MODE_HIGHSHELF);
	filter.set_sampling_rate(get_mix_rate());
	filter.set_cutoff(p_attenuation_filter_cutoff_hz);
	filter.set_resonance(1.0f);
	filter.set_stages(1);
	filter.set_gain(p_highshelf_gain);

	// After silence the old history belongs to sound that is no longer connected and would leak
	// into the new one, so it is dropped.
	const bool clear_history = p_vol_start.left == 0.0f && p_vol_start.right == 0.0f;
	p_processor_l->set_filter(&filter, clear_history);
	p_processor_l->update_coefficients(int32_t(block_size));
	p_processor_r->set_filter(&filter, clear_history);
	p_processor_r->update_coefficients(int32_t(block_size));

	for (uint32_t i = 0; i < block_size; i++) {
		const float lerp = float(i) / block;
		const AudioFrame volume = p_vol_start * (1.0f - lerp) + p_vol_final * lerp;
		p_out_buf[i].left += p_processor_l->process_sample_interpolated(p_source_buf[i].left * volume.left);
		p_out_buf[i].right += p_processor_r->process_sample_interpolated(p_source_buf[i].right * volume.right);
	}
	// The description lives on this stack frame only; the histories stay.
	p_processor_l->set_filter(nullptr, false);
	p_processor_r->set_filter(nullptr, false);
}

// Hands out the buffer of one bus channel for adding into. The first call in a mix step zeroes it
// and marks the channel as written and live; later calls return it with the sum so far, so callers
// must add and not assign. Gives null for an index out of range. Meant for the mixing thread,
// since it relies on the written flags that _mix_step resets.
AudioFrame *AudioServer::thread_get_channel_mix_buffer(int p_bus, int p_buffer) {
	CHECK_INDEX_V(p_bus, buses.size(), nullptr);
	CHECK_INDEX_V(p_buffer, buses[p_bus]->channels.size(), nullptr);
	Bus::Channel &channel = buses.write[p_bus]->channels.write[p_buffer];
	AudioFrame *data = channel.mix_buffer.ptrw();
	if (!channel.written) {
		channel.written = true;
		channel.live = true;
		// Incoming sound restarts the countdown to switching the channel off, whatever its level.
		channel.last_audible_frame = mixed_frames.load(std::memory_order_relaxed);
		std::fill_n(data, block_size, AudioFrame());
	}
	return data;
}

int AudioServer::thread_find_bus(const StringName &p_name) {
	Bus *const *bus = buses_by_name.getptr(p_name);
	// An unknown name plays on the master, so a playback whose bus was removed stays audible. The
	// index is the one stored at the start of the mix step.
	return bus ? (*bus)->mix_index : 0;
}

// Counts stereo pairs and not speakers: 5.1 has 6 device channels and gives 3.
int AudioServer::get_channel_count() const {
	switch (get_speaker_mode()) {
		case SPEAKER_MODE_STEREO:
			return 1;
		case SPEAKER_SURROUND_31:
			return 2;
		case SPEAKER_SURROUND_51:
			return 3;
		case SPEAKER_SURROUND_71:
			return 4;
	}
	FAIL_V(1);
}

// Brings all buffers in line with the driver's speaker mode and block_size. Effect instances are
// made anew for each bus, so their running state, such as a delay line, starts over. During init
// there are no buses yet; the call then only sets output_channels and the shared buffers that
// _create_bus and the mix rely on.
void AudioServer::_setup_channel_buffers() {
	output_channels = get_channel_count();
	swap_buffers.resize(output_channels);
	for (int i = 0; i < output_channels; i++) {
		swap_buffers.write[i].resize(block_size);
	}
	source_buffer.resize(block_size + CARRY_FRAMES);
	for (int i = 0; i < buses.size(); i++) {
		Bus *bus = buses[i];
		bus->channels.resize(output_channels);
		for (int k = 0; k < output_channels; k++) {
			bus->channels.write[k].mix_buffer.resize(block_size);
		}
		_rebuild_effect_instances(i);
	}
}

// ---- Life cycle

void AudioServer::init() {
	disable_threshold_db = float(ProjectSettings::define_global_with_info(PropertyInfo(Variant::FLOAT, "audio/buses/channel_disable_threshold_db", PROPERTY_HINT_RANGE, "-80,0,0.1,suffix:dB"), -60.0, true, false, false, false).operator double());
	const double disable_time = ProjectSettings::define_global_with_info(PropertyInfo(Variant::FLOAT, "audio/buses/channel_disable_time", PROPERTY_HINT_RANGE, "0,5,0.01,or_greater"), 2.0, true, false, false, false).operator double();
	// Uses the driver's rate, so AudioDriverManager::initialize has to come first; without a
	// driver the rate is 0. 2 s at 44100 Hz give 88200 frames.
	disable_frames = uint32_t(disable_time * double(get_mix_rate()));
	// Set before the buffers are sized. Until then _driver_process sees 0 and delivers silence.
	block_size = 512;
	_setup_channel_buffers();
	set_bus_count(1);
	// The bus comes out of set_bus_count as "New Bus"; further buses send to "Master", so bus 0
	// must carry that name.
	set_bus_name(0, "Master");
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		// Started last, when a master bus and all buffers exist, as the driver may ask for a mix
		// at once.
		driver->start();
		driver->set_platform_bus_count(1);
	}
	ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "audio/video/video_delay_compensation_ms", PROPERTY_HINT_RANGE, "-1000,1000,1,suffix:ms"), int64_t(0), true, false, false, false);
}

void AudioServer::finish() {
	// Drivers stop before the buses go, since a mixing thread would otherwise read freed buses.
	// All registered drivers are finished, not just the current one.
	for (int i = 0; i < AudioDriverManager::get_driver_count(); i++) {
		AudioDriverManager::get_driver(i)->finish();
	}
	for (int i = 0; i < buses.size(); i++) {
		_delete_bus(buses[i]);
	}
	buses.clear();
	buses_by_name.clear();
}

void AudioServer::update() {
	{
		SafeList<CallbackItem *>::Walk walk(&update_callbacks);
		for (; walk.valid(); walk.advance()) {
			walk.value()->callback(walk.value()->userdata);
		}
	}
	// Runs after the callbacks, so entries they remove can be cleaned up in the same turn.
	_cleanup_lists();
}

void AudioServer::apply_default_bus_layout() {
	const String layout_path = GLOBAL_GET("audio/buses/default_bus_layout");
	if (!ResourceLoader::exists(layout_path)) {
		return;
	}
	const Ref<AudioBusLayout> layout = ResourceLoader::load(layout_path, "", ResourceLoader::CACHE_MODE_REUSE);
	if (layout.is_valid()) {
		set_bus_layout(layout);
	}
}

// Shuts out the mixing thread while held, because drivers hold the same lock around
// server_process. Calls must be paired; without a driver both do nothing.
void AudioServer::lock() {
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->lock();
	}
}

void AudioServer::unlock() {
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->unlock();
	}
}

AudioServer::SpeakerMode AudioServer::get_speaker_mode() const {
	const AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? driver->get_speaker_mode() : SPEAKER_MODE_STEREO;
}

float AudioServer::get_mix_rate() const {
	const AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? float(driver->get_mix_rate()) : 0.0f;
}

float AudioServer::get_input_mix_rate() const {
	const AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? float(driver->get_input_mix_rate()) : 0.0f;
}

double AudioServer::get_output_latency() const {
	AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? double(driver->get_latency()) : 0.0;
}

double AudioServer::get_time_to_next_mix() const {
	AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? driver->get_time_to_next_mix() : 0.0;
}

double AudioServer::get_time_since_last_mix() const {
	AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? driver->get_time_since_last_mix() : 0.0;
}

namespace {

void audio_server_add_callback(SafeList<AudioServer::CallbackItem *> &p_list, AudioServer::AudioCallback p_callback, void *p_userdata) {
	AudioServer::CallbackItem *item = memnew(AudioServer::CallbackItem);
	item->callback = p_callback;
	item->userdata = p_userdata;
	// The list owns the item from here on. Adding the same pair twice makes two entries, so the
	// callback runs twice.
	p_list.insert_front(item);
}

// Erases all entries with this function and user data, since the walk goes on after a match. A
// pair that was not added is ignored.
void audio_server_remove_callback(SafeList<AudioServer::CallbackItem *> &p_list, AudioServer::AudioCallback p_callback, void *p_userdata) {
	SafeList<AudioServer::CallbackItem *>::Walk walk(&p_list);
	for (; walk.valid(); walk.advance()) {
		if (walk.value()->callback == p_callback && walk.value()->userdata == p_userdata) {
			p_list.erase(walk.node(), &audio_server_delete_callback);
		}
	}
}

} // namespace

void AudioServer::add_update_callback(AudioCallback p_callback, void *p_userdata) {
	audio_server_add_callback(update_callbacks, p_callback, p_userdata);
}

void AudioServer::remove_update_callback(AudioCallback p_callback, void *p_userdata) {
	audio_server_remove_callback(update_callbacks, p_callback, p_userdata);
}

void AudioServer::add_mix_callback(AudioCallback p_callback, void *p_userdata) {
	audio_server_add_callback(mix_callbacks, p_callback, p_userdata);
}

void AudioServer::remove_mix_callback(AudioCallback p_callback, void *p_userdata) {
	// Under the driver lock no mix step is running, and none started later sees the entry: once
	// this returns the callback is never called again, so its owner may be freed.
	lock();
	audio_server_remove_callback(mix_callbacks, p_callback, p_userdata);
	unlock();
}

void AudioServer::add_listener_changed_callback(AudioCallback p_callback, void *p_userdata) {
	audio_server_add_callback(listener_callbacks, p_callback, p_userdata);
}

void AudioServer::remove_listener_changed_callback(AudioCallback p_callback, void *p_userdata) {
	audio_server_remove_callback(listener_callbacks, p_callback, p_userdata);
}

void AudioServer::call_listener_changed_callbacks() {
	SafeList<CallbackItem *>::Walk walk(&listener_callbacks);
	for (; walk.valid(); walk.advance()) {
		walk.value()->callback(walk.value()->userdata);
	}
}

// A value outside the enumeration is reported and gives streams. Of the accepted values only 1
// selects samples; the others mean streams.
AudioServer::PlaybackType AudioServer::get_default_playback_type() const {
	const int64_t playback_type = GLOBAL_GET_CACHED(int64_t, "audio/general/default_playback_type");
	CHECK_FAIL_V_MSG(playback_type < 0 || playback_type >= PlaybackType::PLAYBACK_TYPE_MAX, PlaybackType::PLAYBACK_TYPE_STREAM, vformat("Project settings value (%s) for \"audio/general/default_playback_type\" is not supported", playback_type));
	return playback_type == 1 ? PLAYBACK_TYPE_SAMPLE : PLAYBACK_TYPE_STREAM;
}

// ---- Buses

AudioServer::Bus *AudioServer::_create_bus(const StringName &p_name) {
	// Gives the bus full-size buffers at once, so that it can be mixed as soon as it is in the
	// list. The caller adds it to buses and buses_by_name; it then lives until _delete_bus.
	Bus *bus = memnew(Bus);
	bus->channels.resize(output_channels);
	for (int k = 0; k < output_channels; k++) {
		bus->channels.write[k].mix_buffer.resize(block_size);
	}
	bus->name = p_name;
	return bus;
}

void AudioServer::_delete_bus(Bus *p_bus) {
	memdelete(p_bus);
}

// Tries "New Bus", then "New Bus 2", "New Bus 3" and so on, and starts the comparison over after
// each clash. Only the first p_scan_count buses are looked at, because set_bus_count calls this
// while the later entries are not filled yet.
String AudioServer::_unique_new_bus_name(int p_scan_count) const {
	const String base = "New Bus";
	String candidate = base;
	int counter = 1;
	bool taken = true;
	while (taken) {
		taken = false;
		for (int i = 0; i < p_scan_count && i < buses.size(); i++) {
			if (String(buses[i]->name) == candidate) {
				counter++;
				candidate = base + " " + itos(counter);
				taken = true;
				break;
			}
		}
	}
	return candidate;
}

void AudioServer::set_bus_count(int p_count) {
	CHECK_FAIL(p_count < 1);
	// With the check above this limits the count to 1 through 255.
	CHECK_INDEX(p_count, 256);

	lock();
	const int current = buses.size();
	for (int i = p_count; i < current; i++) {
		// The name map holds plain pointers, so the entry goes before its bus is deleted.
		buses_by_name.erase(buses[i]->name);
		_delete_bus(buses[i]);
	}
	buses.resize(p_count);
	for (int i = current; i < p_count; i++) {
		Bus *bus = _create_bus(_unique_new_bus_name(i));
		if (i > 0) {
			bus->send = "Master";
		}
		buses_by_name.insert(bus->name, bus);
		buses.write[i] = bus;
	}
	unlock();

	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->set_platform_bus_count(p_count);
	}
	emit_signal("bus_layout_changed");
}

void AudioServer::add_bus(int p_at_pos) {
	// Refused before a bus is made and named, so no record is left behind in the name map.
	CHECK_FAIL(p_at_pos < -1);
	// A position past the end means append. Position 0 belongs to the master, so it becomes 1, or
	// append when the master is the only bus.
	if (p_at_pos >= buses.size()) {
		p_at_pos = -1;
	} else if (p_at_pos == 0) {
		p_at_pos = buses.size() > 1 ? 1 : -1;
	}
	Bus *bus = _create_bus(_unique_new_bus_name(buses.size()));

	lock();
	buses_by_name.insert(bus->name, bus);
	if (p_at_pos == -1) {
		buses.push_back(bus);
	} else {
		buses.insert(p_at_pos, bus);
	}
	unlock();

	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->add_platform_bus(p_at_pos);
	}
	emit_signal("bus_layout_changed");
}

void AudioServer::remove_bus(int p_index) {
	CHECK_INDEX(p_index, buses.size());
	// The master cannot be removed: the mix ends in it and bad sends fall back to it.
	CHECK_FAIL(p_index == 0);

	lock();
	buses_by_name.erase(buses[p_index]->name);
	_delete_bus(buses[p_index]);
	buses.remove_at(p_index);
	unlock();

	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->remove_platform_bus(p_index);
	}
	emit_signal("bus_layout_changed");
}

// p_to_pos counts positions in the list before the bus is taken out, and -1 or the bus count means
// the end. With Master, A, B, C, moving bus 1 to 3 removes A and inserts it at 2, which gives
// Master, B, A, C. The master cannot be moved or displaced. The new order also decides which sends
// hold, as a send must lead to an earlier bus.
void AudioServer::move_bus(int p_bus, int p_to_pos) {
	CHECK_FAIL(p_bus < 1 || p_bus >= buses.size());
	CHECK_FAIL(p_to_pos != -1 && (p_to_pos < 1 || p_to_pos > buses.size()));
	if (p_bus == p_to_pos) {
		return;
	}

	lock();
	Bus *bus = buses[p_bus];
	buses.remove_at(p_bus);
	if (p_to_pos == -1) {
		buses.push_back(bus);
	} else if (p_to_pos < p_bus) {
		buses.insert(p_to_pos, bus);
	} else {
		buses.insert(p_to_pos - 1, bus);
	}
	unlock();

	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->move_platform_bus(p_bus, p_to_pos);
	}
	emit_signal("bus_layout_changed");
}

void AudioServer::set_bus_name(int p_bus, const String &p_name) {
	CHECK_INDEX(p_bus, buses.size());
	// Only "Master" is accepted for bus 0, since new buses send to that name.
	if (p_bus == 0 && p_name != "Master") {
		return;
	}

	lock();
	Bus *bus = buses[p_bus];
	// Checked first, because the search below would find the bus's own name and add a number to
	// it.
	if (String(bus->name) == p_name) {
		unlock();
		return;
	}
	String candidate = p_name;
	int counter = 1;
	bool taken = true;
	// Each clash raises the number and restarts the scan: with "Music" and "Music 2" present,
	// "Music" becomes "Music 3".
	while (taken) {
		taken = false;
		for (int i = 0; i < buses.size(); i++) {
			if (String(buses[i]->name) == candidate) {
				counter++;
				candidate = p_name + " " + itos(counter);
				taken = true;
				break;
			}
		}
	}
	const StringName old_name = bus->name;
	// The map is keyed by name, so the bus is taken out under the old name and put back under the
	// new one. Sends of other buses are stored as names and are not changed, so those that used
	// the old name fall back to the master.
	buses_by_name.erase(old_name);
	bus->name = candidate;
	buses_by_name.insert(bus->name, bus);
	unlock();

	// Carries the name that was actually given, which can differ from p_name. It goes out after
	// the unlock, so handlers do not run with the mix held up.
	emit_signal("bus_renamed", p_bus, old_name, candidate);
}

String AudioServer::get_bus_name(int p_bus) const {
	CHECK_INDEX_V(p_bus, buses.size(), String());
	return buses[p_bus]->name;
}

// Searches the list and not the name map, because the map leads to mix_index, which is only
// brought up to date by a mix step.
int AudioServer::get_bus_index(const StringName &p_bus_name) const {
	for (int i = 0; i < buses.size(); i++) {
		if (buses[i]->name == p_bus_name) {
			return i;
		}
	}
	return -1;
}

int AudioServer::get_bus_channels(int p_bus) const {
	CHECK_INDEX_V(p_bus, buses.size(), 0);
	return buses[p_bus]->channels.size();
}

void AudioServer::set_bus_volume_db(int p_bus, float p_volume_db) {
	CHECK_INDEX(p_bus, buses.size());
	buses[p_bus]->volume_db = p_volume_db;
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->set_platform_bus_volume_db(p_bus, p_volume_db);
	}
}

float AudioServer::get_bus_volume_db(int p_bus) const {
	CHECK_INDEX_V(p_bus, buses.size(), 0);
	return buses[p_bus]->volume_db;
}

void AudioServer::set_bus_volume_linear(int p_bus, float p_volume_linear) {
	// 0.5 becomes about -6.02 dB. 0 becomes negative infinity, which the mix turns back into a
	// gain of 0.
	set_bus_volume_db(p_bus, audio_linear_to_db(p_volume_linear));
}

float AudioServer::get_bus_volume_linear(int p_bus) const {
	return audio_db_to_linear(get_bus_volume_db(p_bus));
}

void AudioServer::set_bus_send(int p_bus, const StringName &p_send) {
	CHECK_INDEX(p_bus, buses.size());
	lock();
	// Stored as a name and looked up in each mix step, so the target may be created, renamed or
	// moved later. A name that does not fit at that time leads to the master.
	buses[p_bus]->send = p_send;
	unlock();
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->set_platform_bus_send(p_bus, p_send);
	}
}

StringName AudioServer::get_bus_send(int p_bus) const {
	CHECK_INDEX_V(p_bus, buses.size(), StringName());
	return buses[p_bus]->send;
}

void AudioServer::set_bus_solo(int p_bus, bool p_enable) {
	CHECK_INDEX(p_bus, buses.size());
	// Only the flag is set; the next mix step works out the solo paths from it.
	buses[p_bus]->solo = p_enable;
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->set_platform_bus_solo(p_bus, p_enable);
	}
}

bool AudioServer::is_bus_solo(int p_bus) const {
	CHECK_INDEX_V(p_bus, buses.size(), false);
	return buses[p_bus]->solo;
}

void AudioServer::set_bus_mute(int p_bus, bool p_enable) {
	CHECK_INDEX(p_bus, buses.size());
	buses[p_bus]->mute = p_enable;
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->set_platform_bus_mute(p_bus, p_enable);
	}
}

bool AudioServer::is_bus_mute(int p_bus) const {
	CHECK_INDEX_V(p_bus, buses.size(), false);
	return buses[p_bus]->mute;
}

void AudioServer::set_bus_bypass_effects(int p_bus, bool p_enable) {
	CHECK_INDEX(p_bus, buses.size());
	buses[p_bus]->bypass_fx = p_enable;
}

bool AudioServer::is_bus_bypassing_effects(int p_bus) const {
	CHECK_INDEX_V(p_bus, buses.size(), false);
	return buses[p_bus]->bypass_fx;
}

// The peak of the last mixed block after the bus volume, in dB. The level is read atomically, so a
// meter can poll it without stopping the mix.
float AudioServer::get_bus_peak_volume_left_db(int p_bus, int p_channel) const {
	CHECK_INDEX_V(p_bus, buses.size(), 0);
	CHECK_INDEX_V(p_channel, buses[p_bus]->channels.size(), 0);
	return buses[p_bus]->channels[p_channel].peak_left.load(std::memory_order_relaxed);
}

float AudioServer::get_bus_peak_volume_right_db(int p_bus, int p_channel) const {
	CHECK_INDEX_V(p_bus, buses.size(), 0);
	CHECK_INDEX_V(p_channel, buses[p_bus]->channels.size(), 0);
	return buses[p_bus]->channels[p_channel].peak_right.load(std::memory_order_relaxed);
}

bool AudioServer::is_bus_channel_active(int p_bus, int p_channel) const {
	CHECK_INDEX_V(p_bus, buses.size(), false);
	CHECK_INDEX_V(p_channel, buses[p_bus]->channels.size(), false);
	return buses[p_bus]->channels[p_channel].live;
}

// ---- Effect chains

void AudioServer::_rebuild_effect_instances(int p_bus) {
	// Fills instances so that instances[j] of a channel belongs to effects[j]; 3 effects on a 5.1
	// bus give 3 * 3 = 9 instances. All of them are requested anew, so changing one effect also
	// replaces the instances of its neighbours. The caller must keep the mix away, as the mixing
	// thread reads these arrays.
	Bus *bus = buses[p_bus];
	for (int i = 0; i < bus->channels.size(); i++) {
		Bus::Channel &channel = bus->channels.write[i];
		channel.instances.resize(bus->effects.size());
		for (int j = 0; j < bus->effects.size(); j++) {
			channel.instances.write[j] = bus->effects[j].effect->instantiate();
		}
	}
}

void AudioServer::add_bus_effect(int p_bus, const Ref<AudioEffect> &p_effect, int p_at_pos) {
	CHECK_FAIL(p_effect.is_null());
	CHECK_INDEX(p_bus, buses.size());

	lock();
	Bus::Effect entry;
	entry.effect = p_effect;
	entry.enabled = true;
	Vector<Bus::Effect> &effects = buses[p_bus]->effects;
	// A position below 0 or past the last effect appends; position 0 puts the effect first in the
	// chain.
	if (p_at_pos < 0 || p_at_pos >= effects.size()) {
		effects.push_back(entry);
	} else {
		effects.insert(p_at_pos, entry);
	}
	_rebuild_effect_instances(p_bus);
	unlock();
}

void AudioServer::remove_bus_effect(int p_bus, int p_effect) {
	CHECK_INDEX(p_bus, buses.size());

	lock();
	buses[p_bus]->effects.remove_at(p_effect);
	_rebuild_effect_instances(p_bus);
	unlock();
}

void AudioServer::swap_bus_effects(int p_bus, int p_effect, int p_by_effect) {
	CHECK_INDEX(p_bus, buses.size());
	CHECK_INDEX(p_effect, buses[p_bus]->effects.size());
	CHECK_INDEX(p_by_effect, buses[p_bus]->effects.size());

	lock();
	Vector<Bus::Effect> &effects = buses[p_bus]->effects;
	// The enabled flags move along with the effects, as whole entries are swapped.
	std::swap(effects.write[p_effect], effects.write[p_by_effect]);
	_rebuild_effect_instances(p_bus);
	unlock();
}

int AudioServer::get_bus_effect_count(int p_bus) {
	CHECK_INDEX_V(p_bus, buses.size(), 0);
	return buses[p_bus]->effects.size();
}

Ref<AudioEffect> AudioServer::get_bus_effect(int p_bus, int p_effect) {
	CHECK_INDEX_V(p_bus, buses.size(), Ref<AudioEffect>());
	CHECK_INDEX_V(p_effect, buses[p_bus]->effects.size(), Ref<AudioEffect>());
	return buses[p_bus]->effects[p_effect].effect;
}

Ref<AudioEffectInstance> AudioServer::get_bus_effect_instance(int p_bus, int p_effect, int p_channel) {
	CHECK_INDEX_V(p_bus, buses.size(), Ref<AudioEffectInstance>());
	CHECK_INDEX_V(p_effect, buses[p_bus]->effects.size(), Ref<AudioEffectInstance>());
	CHECK_INDEX_V(p_channel, buses[p_bus]->channels.size(), Ref<AudioEffectInstance>());
	// Instances are replaced when the chain changes, so a caller that holds on to one may have an
	// instance that is no longer mixed.
	return buses[p_bus]->channels[p_channel].instances[p_effect];
}

void AudioServer::set_bus_effect_enabled(int p_bus, int p_effect, bool p_enabled) {
	CHECK_INDEX(p_bus, buses.size());
	CHECK_INDEX(p_effect, buses[p_bus]->effects.size());
	buses[p_bus]->effects.write[p_effect].enabled = p_enabled;
}

bool AudioServer::is_bus_effect_enabled(int p_bus, int p_effect) const {
	CHECK_INDEX_V(p_bus, buses.size(), false);
	CHECK_INDEX_V(p_effect, buses[p_bus]->effects.size(), false);
	return buses[p_bus]->effects[p_effect].enabled;
}

// ---- Layouts

void AudioServer::set_bus_layout(const Ref<AudioBusLayout> &p_bus_layout) {
	// An empty layout is refused, because the server needs at least the master.
	CHECK_FAIL(p_bus_layout.is_null() || p_bus_layout->buses.is_empty());

	// Held until the new list is complete, since the mix would otherwise meet deleted buses or
	// empty entries.
	lock();
	for (int i = 0; i < buses.size(); i++) {
		_delete_bus(buses[i]);
	}
	const int count = p_bus_layout->buses.size();
	buses.resize(count);
	buses_by_name.clear();
	AudioDriver *driver = AudioDriver::get_singleton();
	if (driver) {
		driver->set_platform_bus_count(count);
	}
	for (int i = 0; i < count; i++) {
		const AudioBusLayout::Bus &record = p_bus_layout->buses[i];
		Bus *bus = memnew(Bus);
		// The first record becomes the master whatever name or send it holds.
		if (i == 0) {
			bus->name = "Master";
		} else {
			bus->name = record.name;
			bus->send = record.send;
			if (driver) {
				driver->set_platform_bus_send(i, bus->send);
			}
		}
		bus->solo = record.solo;
		bus->mute = record.mute;
		bus->bypass_fx = record.bypass_fx;
		bus->volume_db = record.volume_db;
		if (driver) {
			driver->set_platform_bus_solo(i, bus->solo);
			driver->set_platform_bus_mute(i, bus->mute);
			driver->set_platform_bus_volume_db(i, bus->volume_db);
		}
		for (const AudioBusLayout::Bus::Effect &effect : record.effects) {
			// Records without an effect are left out, because _rebuild_effect_instances calls each
			// entry's effect without a check.
			if (effect.effect.is_valid()) {
				Bus::Effect entry;
				entry.effect = effect.effect;
				entry.enabled = effect.enabled;
				bus->effects.push_back(entry);
			}
		}
		buses_by_name[bus->name] = bus;
		buses.write[i] = bus;
		bus->channels.resize(output_channels);
		for (int k = 0; k < output_channels; k++) {
			bus->channels.write[k].mix_buffer.resize(block_size);
		}
		_rebuild_effect_instances(i);
	}
	unlock();
}

// The counterpart of set_bus_layout. The layout refers to the same effect objects as the running
// buses, so later edits to an effect show in both.
Ref<AudioBusLayout> AudioServer::generate_bus_layout() const {
	Ref<AudioBusLayout> layout;
	layout.instantiate();
	layout->buses.resize(buses.size());
	for (int i = 0; i < buses.size(); i++) {
		AudioBusLayout::Bus &record = layout->buses.write[i];
		const Bus *bus = buses[i];
		record.name = bus->name;
		record.send = bus->send;
		record.mute = bus->mute;
		record.solo = bus->solo;
		record.bypass_fx = bus->bypass_fx;
		record.volume_db = bus->volume_db;
		for (const Bus::Effect &entry : bus->effects) {
			AudioBusLayout::Bus::Effect effect;
			effect.effect = entry.effect;
			effect.enabled = entry.enabled;
			record.effects.push_back(effect);
		}
	}
	return layout;
}

// ---- Playbacks

AudioServer::AudioStreamPlaybackBusDetails *AudioServer::_make_bus_details(const HashMap<StringName, Vector<AudioFrame>> &p_bus_volumes) {
	// Packs the map into fixed slots. Each volume list must have exactly MAX_CHANNELS_PER_BUS
	// entries, also in stereo, or the result is null. The map may hold at most
	// MAX_BUSES_PER_PLAYBACK buses; both callers check that first, since slot has no bound here.
	// The caller owns the record.
	AudioStreamPlaybackBusDetails *details = memnew(AudioStreamPlaybackBusDetails);
	int slot = 0;
	for (const KeyValue<StringName, Vector<AudioFrame>> &entry : p_bus_volumes) {
		if (entry.value.size() != MAX_CHANNELS_PER_BUS) {
			memdelete(details);
			return nullptr;
		}
		details->slot_used[slot] = true;
		details->bus_names[slot] = entry.key;
		for (int c = 0; c < MAX_CHANNELS_PER_BUS; c++) {
			details->volumes[slot][c] = entry.value[c];
		}
		slot++;
	}
	return details;
}

// Plays on a single bus. The volumes go into the map as they are and the mix multiplies samples by
// them, so they act as linear gains.
void AudioServer::start_playback_stream(const Ref<AudioStreamPlayback> &p_playback, const StringName &p_bus, Vector<AudioFrame> p_volume_db_vector, float p_start_time, float p_pitch_scale) {
	CHECK_FAIL(p_playback.is_null());
	HashMap<StringName, Vector<AudioFrame>> map;
	map[p_bus] = p_volume_db_vector;
	start_playback_stream(p_playback, map, p_start_time, p_pitch_scale);
}

void AudioServer::start_playback_stream(const Ref<AudioStreamPlayback> &p_playback, const HashMap<StringName, Vector<AudioFrame>> &p_bus_volumes, float p_start_time, float p_pitch_scale, float p_highshelf_gain, float p_attenuation_cutoff_hz) {
	CHECK_FAIL(p_playback.is_null());
	CHECK_FAIL(p_bus_volumes.size() > MAX_BUSES_PER_PLAYBACK);

	AudioStreamPlaybackListNode *node = memnew(AudioStreamPlaybackListNode);
	node->playback = p_playback;
	node->playback->start(p_start_time);

	AudioStreamPlaybackBusDetails *details = _make_bus_details(p_bus_volumes);
	if (!details) {
		memdelete(node);
		FAIL_RETURN();
	}
	node->details.store(details, std::memory_order_release);
	// An empty previous record means no earlier routing, so the first block starts at full volume
	// instead of ramping up.
	node->previous_details = memnew(AudioStreamPlaybackBusDetails);
	node->pitch_scale.store(p_pitch_scale, std::memory_order_relaxed);
	node->shelf_gain.store(p_highshelf_gain, std::memory_order_relaxed);
	node->attenuation_filter_cutoff_hz.store(p_attenuation_cutoff_hz, std::memory_order_relaxed);
	node->fade_state.store(PLAYING, std::memory_order_release);
	// Inserted last: from here on the mixing thread can see the node, so all its fields must be
	// set.
	playbacks.insert_front(node);
}

void AudioServer::stop_playback_stream(const Ref<AudioStreamPlayback> &p_playback) {
	CHECK_FAIL(p_playback.is_null());

	// Samples are stopped by the driver. For a listed sample, stop_sample_playback detaches the
	// sample object and calls back here; if the playback still counts as a sample, it then has no
	// sample object, and its list node is erased without a fade.
	if (p_playback->get_is_sample()) {
		const Ref<AudioSamplePlayback> sample_playback = p_playback->get_sample_playback();
		if (sample_playback.is_valid()) {
			stop_sample_playback(sample_playback);
		} else {
			_delete_stream_playback(p_playback);
		}
		return;
	}

	if (!p_playback->is_playing()) {
		p_playback->stop();
	}
	AudioStreamPlaybackListNode *node = _find_list_node(p_playback);
	if (!node) {
		return;
	}
	int state = node->fade_state.load(std::memory_order_acquire);
	// Asks the mix to fade out over one block and then erase the node. The loop repeats when
	// another thread changes the state in between; a failed exchange loads the new value into
	// state, and FINISHED ends it because the mix is already removing the node.
	while (state != FINISHED && !node->fade_state.compare_exchange_weak(state, STOPPING, std::memory_order_acq_rel)) {
	}
}

void AudioServer::set_playback_bus_exclusive(const Ref<AudioStreamPlayback> &p_playback, const StringName &p_bus, Vector<AudioFrame> p_volumes) {
	CHECK_FAIL(p_volumes.size() != MAX_CHANNELS_PER_BUS);
	HashMap<StringName, Vector<AudioFrame>> map;
	// One entry replaces the whole routing, so other buses used until now fade out over the next
	// block.
	map[p_bus] = p_volumes;
	set_playback_bus_volumes_linear(p_playback, map);
}

void AudioServer::set_playback_bus_volumes_linear(const Ref<AudioStreamPlayback> &p_playback, const HashMap<StringName, Vector<AudioFrame>> &p_bus_volumes) {
	CHECK_FAIL(p_bus_volumes.size() > MAX_BUSES_PER_PLAYBACK);
	CHECK_FAIL(p_playback.is_null());

	if (p_playback->get_is_sample()) {
		const Ref<AudioSamplePlayback> sample_playback = p_playback->get_sample_playback();
		if (sample_playback.is_valid()) {
			if (AudioDriver *driver = AudioDriver::get_singleton()) {
				driver->set_sample_playback_bus_volumes_linear(sample_playback, p_bus_volumes);
			}
			return;
		}
	}

	AudioStreamPlaybackListNode *node = _find_list_node(p_playback);
	if (!node) {
		return;
	}
	AudioStreamPlaybackBusDetails *details = _make_bus_details(p_bus_volumes);
	if (!details) {
		FAIL_RETURN();
	}
	// The new record is complete before it is swapped in. The mixing thread may still be copying
	// the old one, so that is put aside in retired_details and freed by a later _cleanup_lists.
	AudioStreamPlaybackBusDetails *old = node->details.exchange(details, std::memory_order_acq_rel);
	retired_details.insert_front(old);
}

void AudioServer::set_playback_all_bus_volumes_linear(const Ref<AudioStreamPlayback> &p_playback, Vector<AudioFrame> p_volumes) {
	CHECK_FAIL(p_playback.is_null());
	CHECK_FAIL(p_volumes.size() != MAX_CHANNELS_PER_BUS);

	AudioStreamPlaybackListNode *node = _find_list_node(p_playback);
	if (!node) {
		return;
	}
	HashMap<StringName, Vector<AudioFrame>> map;
	const AudioStreamPlaybackBusDetails *details = node->details.load(std::memory_order_acquire);
	// Rebuilds the current routing with the same buses and the new volumes, then takes the normal
	// path so that the change is ramped.
	for (int s = 0; s < MAX_BUSES_PER_PLAYBACK; s++) {
		if (details->slot_used[s]) {
			map[details->bus_names[s]] = p_volumes;
		}
	}
	set_playback_bus_volumes_linear(p_playback, map);
}

void AudioServer::set_playback_pitch_scale(const Ref<AudioStreamPlayback> &p_playback, float p_pitch_scale) {
	CHECK_FAIL(p_playback.is_null());

	if (p_playback->get_is_sample()) {
		const Ref<AudioSamplePlayback> sample_playback = p_playback->get_sample_playback();
		if (sample_playback.is_valid()) {
			update_sample_playback_pitch_scale(sample_playback, p_pitch_scale);
			return;
		}
	}
	if (AudioStreamPlaybackListNode *node = _find_list_node(p_playback)) {
		// Picked up when the next block is mixed; the value does not depend on other fields, so
		// relaxed order is enough.
		node->pitch_scale.store(p_pitch_scale, std::memory_order_relaxed);
	}
}

void AudioServer::set_playback_paused(const Ref<AudioStreamPlayback> &p_playback, bool p_paused) {
	CHECK_FAIL(p_playback.is_null());

	AudioStreamPlaybackListNode *node = _find_list_node(p_playback);
	if (!node) {
		return;
	}
	int state = node->fade_state.load(std::memory_order_acquire);
	if (p_paused) {
		// Requests a fade to silence over one block, after which the mix sets PAUSED. A playback
		// already pausing or paused is left alone. A weak exchange may fail without cause, hence
		// the loop.
		while (state != PAUSED && state != PAUSING && !node->fade_state.compare_exchange_weak(state, PAUSING, std::memory_order_acq_rel)) {
		}
	} else {
		while (state != PLAYING && !node->fade_state.compare_exchange_weak(state, PLAYING, std::memory_order_acq_rel)) {
		}
	}
}

void AudioServer::set_playback_highshelf_params(const Ref<AudioStreamPlayback> &p_playback, float p_gain, float p_attenuation_cutoff_hz) {
	CHECK_FAIL(p_playback.is_null());
	if (AudioStreamPlaybackListNode *node = _find_list_node(p_playback)) {
		node->shelf_gain.store(p_gain, std::memory_order_relaxed);
		node->attenuation_filter_cutoff_hz.store(p_attenuation_cutoff_hz, std::memory_order_relaxed);
	}
}

bool AudioServer::is_playback_active(const Ref<AudioStreamPlayback> &p_playback) {
	CHECK_FAIL_V(p_playback.is_null(), false);

	if (p_playback->get_is_sample()) {
		const Ref<AudioSamplePlayback> sample_playback = p_playback->get_sample_playback();
		return sample_playback.is_valid() && sample_playback_list.has(sample_playback);
	}
	const AudioStreamPlaybackListNode *node = _find_list_node(p_playback);
	// Only PLAYING counts, so a playback that is paused or fading out is reported as inactive.
	return node && node->fade_state.load(std::memory_order_acquire) == PLAYING;
}

float AudioServer::get_playback_position(const Ref<AudioStreamPlayback> &p_playback) {
	CHECK_FAIL_V(p_playback.is_null(), 0);

	if (p_playback->get_is_sample()) {
		const Ref<AudioSamplePlayback> sample_playback = p_playback->get_sample_playback();
		if (sample_playback.is_valid()) {
			return float(get_sample_playback_position(sample_playback));
		}
	}
	const AudioStreamPlaybackListNode *node = _find_list_node(p_playback);
	return node ? float(node->playback->get_playback_position()) : 0.0f;
}

bool AudioServer::is_playback_paused(const Ref<AudioStreamPlayback> &p_playback) {
	CHECK_FAIL_V(p_playback.is_null(), false);
	const AudioStreamPlaybackListNode *node = _find_list_node(p_playback);
	if (!node) {
		return false;
	}
	const int state = node->fade_state.load(std::memory_order_acquire);
	// Counts as paused from the request on, before the fade has finished.
	return state == PAUSED || state == PAUSING;
}

void AudioServer::set_playback_speed_scale(float p_scale) {
	CHECK_FAIL(p_scale <= 0);
	playback_speed_scale.store(p_scale, std::memory_order_relaxed);
}

// Compares the playback objects one by one, so the cost grows with the number of playbacks. Null
// is an ordinary result, for example when the sound has ended and the mix has erased its node; the
// setters then do nothing.
AudioServer::AudioStreamPlaybackListNode *AudioServer::_find_list_node(const Ref<AudioStreamPlayback> &p_playback) {
	SafeList<AudioStreamPlaybackListNode *>::Walk walk(&playbacks);
	for (; walk.valid(); walk.advance()) {
		if (walk.value()->playback == p_playback) {
			return walk.value();
		}
	}
	return nullptr;
}

// Used as the deleter of a list entry and frees both routing records the node owns. Records
// replaced earlier are not among them: they went to retired_details and are freed from there.
void AudioServer::_free_list_node(AudioStreamPlaybackListNode *p_node) {
	if (p_node->previous_details) {
		memdelete(p_node->previous_details);
	}
	if (AudioStreamPlaybackBusDetails *details = p_node->details.load(std::memory_order_acquire)) {
		memdelete(details);
	}
	p_node->playback.unref();
	memdelete(p_node);
}

void AudioServer::_delete_stream_playback_list_node(AudioStreamPlaybackListNode *p_node) {
	// The walk below only finds the list entry; its node is erased (freed later, on the main thread).
	SafeList<AudioStreamPlaybackListNode *>::Node *found = nullptr;
	{
		SafeList<AudioStreamPlaybackListNode *>::Walk walk(&playbacks);
		for (; walk.valid(); walk.advance()) {
			if (walk.value() == p_node) {
				found = walk.node();
				break;
			}
		}
	}
	if (found) {
		playbacks.erase(found, &AudioServer::_free_list_node);
	}
}

void AudioServer::_delete_stream_playback(const Ref<AudioStreamPlayback> &p_playback) {
	CHECK_FAIL(p_playback.is_null());
	if (AudioStreamPlaybackListNode *node = _find_list_node(p_playback)) {
		_delete_stream_playback_list_node(node);
	}
}

// Frees what was erased, with two stages for routing records. A record moves from retired_details
// to retired_details_old in one call and is freed in the next, so a mixing thread that loaded its
// pointer just before the swap has the time between two calls to finish its copy.
void AudioServer::_cleanup_lists() {
	mix_callbacks.cleanup_erased();
	update_callbacks.cleanup_erased();
	listener_callbacks.cleanup_erased();
	playbacks.cleanup_erased();
	{
		// The older list is emptied first; the other way round, a record would pass both lists in
		// a single call.
		SafeList<AudioStreamPlaybackBusDetails *>::Walk walk(&retired_details_old);
		for (; walk.valid(); walk.advance()) {
			retired_details_old.erase(walk.node(), &audio_server_delete_details);
		}
	}
	{
		SafeList<AudioStreamPlaybackBusDetails *>::Walk walk(&retired_details);
		for (; walk.valid(); walk.advance()) {
			retired_details_old.insert_front(walk.value());
			// Erased without a deleter, since the record now belongs to the other list.
			retired_details.erase(walk.node());
		}
	}
	retired_details.cleanup_erased();
	retired_details_old.cleanup_erased();
}

// ---- Capture

Error AudioServer::set_input_device_active(bool p_is_active) {
	// Asking for the current state does nothing, so the read position of a running capture is
	// kept.
	if (input_device_active == p_is_active) {
		return OK;
	}
	AudioDriver *driver = AudioDriver::get_singleton();
	if (!p_is_active) {
		input_device_active = false;
		return driver ? driver->input_stop() : FAILED;
	}
	if (!GLOBAL_GET("audio/driver/enable_input").operator bool()) {
		WARN_MSG("You must enable the project setting \"audio/driver/enable_input\" to use audio capture.");
		return FAILED;
	}
	// Starts reading at sample 0, matching init_input_buffer, which puts the write position there.
	input_read_position = 0;
	input_device_active = true;
	return driver ? driver->input_start() : FAILED;
}

int AudioServer::get_input_frames_available() {
	AudioDriver *driver = AudioDriver::get_singleton();
	CHECK_NULL_V(driver, 0);
	driver->lock();
	const int length = int(driver->get_input_buffer().size());
	int position = int(driver->get_input_position());
	// The write position has wrapped past the end of the ring. With a length of 1000, a read
	// position of 900 and a write position of 100, it counts as 1100; the 200 samples between are
	// 100 stereo frames. Equal positions count as no frames.
	if (position < input_read_position) {
		position += length;
	}
	driver->unlock();
	return (position - input_read_position) / 2;
}

int AudioServer::get_input_buffer_length_frames() {
	AudioDriver *driver = AudioDriver::get_singleton();
	CHECK_NULL_V(driver, 0);
	driver->lock();
	const int length = int(driver->get_input_buffer().size()) / 2;
	driver->unlock();
	return length;
}

PackedVector2Array AudioServer::get_input_frames(int p_frames) {
	PackedVector2Array result;
	AudioDriver *driver = AudioDriver::get_singleton();
	CHECK_NULL_V(driver, result);
	driver->lock();
	const Vector<int32_t> ring = driver->get_input_buffer();
	const int length = ring.size();
	int position = int(driver->get_input_position());
	if (position < input_read_position) {
		position += length;
	}
	// All or nothing: with fewer frames than asked for, the result is empty and the read position
	// stays. The product is formed in 64 bits, so a huge p_frames cannot overflow.
	if (p_frames >= 0 && int64_t(position) - input_read_position >= int64_t(p_frames) * 2 && length > 0) {
		result.resize(p_frames);
		for (int i = 0; i < p_frames; i++) {
			// Brings the left-aligned sample to the range from -1 to just under 1; 0x40000000
			// gives 0.5.
			const float left = float(ring[input_read_position] >> 16) / 32768.0f;
			if (++input_read_position >= length) {
				input_read_position = 0;
			}
			const float right = float(ring[input_read_position] >> 16) / 32768.0f;
			if (++input_read_position >= length) {
				input_read_position = 0;
			}
			result.set(i, Vector2(left, right));
		}
	}
	driver->unlock();
	return result;
}

// ---- Devices

String AudioServer::get_driver_name() const {
	const AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? String(driver->get_name()) : String();
}

PackedStringArray AudioServer::get_output_device_list() {
	AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? driver->get_output_device_list() : PackedStringArray();
}

String AudioServer::get_output_device() {
	AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? driver->get_output_device() : String();
}

void AudioServer::set_output_device(const String &p_name) {
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->set_output_device(p_name);
	}
}

PackedStringArray AudioServer::get_input_device_list() {
	AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? driver->get_input_device_list() : PackedStringArray();
}

String AudioServer::get_input_device() {
	AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? driver->get_input_device() : String("Default");
}

void AudioServer::set_input_device(const String &p_name) {
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->set_input_device(p_name);
	}
}

// ---- Samples played by the driver

bool AudioServer::is_stream_registered_as_sample(const Ref<AudioStream> &p_stream) {
	CHECK_FAIL_V_MSG(p_stream.is_null(), false, "Parameter p_stream is null.");
	AudioDriver *driver = AudioDriver::get_singleton();
	return driver && driver->is_stream_registered_as_sample(p_stream);
}

void AudioServer::register_stream_as_sample(const Ref<AudioStream> &p_stream) {
	CHECK_FAIL_MSG(p_stream.is_null(), "Parameter p_stream is null.");
	// A stream that cannot be sampled is refused before generate_sample is called.
	CHECK_FAIL_MSG(!(p_stream->can_be_sampled()), "Parameter p_stream cannot be sampled.");
	register_sample(p_stream->generate_sample());
}

void AudioServer::unregister_stream_as_sample(const Ref<AudioStream> &p_stream) {
	CHECK_FAIL_MSG(p_stream.is_null(), "Parameter p_stream is null.");
	CHECK_FAIL_MSG(!(p_stream->can_be_sampled()), "Parameter p_stream cannot be sampled.");
	unregister_sample(p_stream->generate_sample());
}

void AudioServer::register_sample(const Ref<AudioSample> &p_sample) {
	CHECK_FAIL_MSG(p_sample.is_null(), "Parameter p_sample is null.");
	CHECK_FAIL_MSG(p_sample->stream.is_null(), "Parameter p_sample->stream is null.");
	CHECK_FAIL_MSG(!(p_sample->stream->can_be_sampled()), "Parameter p_stream cannot be sampled.");
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->register_sample(p_sample);
	}
}

void AudioServer::unregister_sample(const Ref<AudioSample> &p_sample) {
	CHECK_FAIL_MSG(p_sample.is_null(), "Parameter p_sample is null.");
	CHECK_FAIL_MSG(p_sample->stream.is_null(), "Parameter p_sample->stream is null.");
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->unregister_sample(p_sample);
	}
}

void AudioServer::start_sample_playback(const Ref<AudioSamplePlayback> &p_playback) {
	CHECK_FAIL_MSG(p_playback.is_null(), "Parameter p_playback is null.");
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->start_sample_playback(p_playback);
	}
	// Kept in ascending order of the objects' addresses.
	int at = 0;
	// Equal addresses are passed over, so a playback started twice is listed twice, next to each
	// other.
	while (at < sample_playback_list.size() && sample_playback_list[at].ptr() <= p_playback.ptr()) {
		at++;
	}
	sample_playback_list.insert(at, p_playback);
}

void AudioServer::stop_sample_playback(const Ref<AudioSamplePlayback> &p_playback) {
	CHECK_FAIL_MSG(p_playback.is_null(), "Parameter p_playback is null.");
	const int64_t index = sample_playback_list.find(p_playback);
	if (index < 0) {
		return;
	}
	// Unlisted before the driver and the stream are told, so with a single entry the sample
	// already counts as inactive while they run.
	sample_playback_list.remove_at(index);
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->stop_sample_playback(p_playback);
	}
	const Ref<AudioStreamPlayback> stream_playback = p_playback->stream_playback;
	if (stream_playback.is_valid()) {
		// Detached first, so that stop_playback_stream finds no sample object and deals with the
		// list node instead of calling this method again.
		stream_playback->set_sample_playback(Ref<AudioSamplePlayback>());
		stop_playback_stream(stream_playback);
	}
}

void AudioServer::set_sample_playback_pause(const Ref<AudioSamplePlayback> &p_playback, bool p_paused) {
	CHECK_FAIL_MSG(p_playback.is_null(), "Parameter p_playback is null.");
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->set_sample_playback_pause(p_playback, p_paused);
	}
}

bool AudioServer::is_sample_playback_active(const Ref<AudioSamplePlayback> &p_playback) {
	CHECK_FAIL_V_MSG(p_playback.is_null(), false, "Parameter p_playback is null.");
	// Asks the server's own list and not the driver, so a listed playback counts as active until
	// stop_sample_playback removes it.
	return sample_playback_list.has(p_playback);
}

double AudioServer::get_sample_playback_position(const Ref<AudioSamplePlayback> &p_playback) {
	CHECK_FAIL_V_MSG(p_playback.is_null(), 0, "Parameter p_playback is null.");
	AudioDriver *driver = AudioDriver::get_singleton();
	return driver ? driver->get_sample_playback_position(p_playback) : 0.0;
}

void AudioServer::update_sample_playback_pitch_scale(const Ref<AudioSamplePlayback> &p_playback, float p_pitch_scale) {
	CHECK_FAIL_MSG(p_playback.is_null(), "Parameter p_playback is null.");
	if (AudioDriver *driver = AudioDriver::get_singleton()) {
		driver->update_sample_playback_pitch_scale(p_playback, p_pitch_scale);
	}
}

// ---- Construction

AudioServer::AudioServer() {
	singleton = this;
}

AudioServer::~AudioServer() {
	_cleanup_lists();
	// Cleared before the remaining lists are emptied; server_process looks the server up through
	// it and then skips the mix.
	singleton = nullptr;
	sample_playback_list.clear();
	// Whatever is still listed is released with everything erased, so nothing leaks at exit.
	{
		SafeList<AudioStreamPlaybackListNode *>::Walk walk(&playbacks);
		for (; walk.valid(); walk.advance()) {
			playbacks.erase(walk.node(), &AudioServer::_free_list_node);
		}
	}
	SafeList<CallbackItem *> *callback_lists[3] = { &update_callbacks, &mix_callbacks, &listener_callbacks };
	for (SafeList<CallbackItem *> *list : callback_lists) {
		SafeList<CallbackItem *>::Walk walk(list);
		for (; walk.valid(); walk.advance()) {
			list->erase(walk.node(), &audio_server_delete_callback);
		}
	}
	// Two calls are needed: the first moves retired routing records to the older list, the second
	// frees them.
	_cleanup_lists();
	_cleanup_lists();
	// Finds nothing after finish(), which has already emptied the list; buses remain only when
	// that was not called.
	for (int i = 0; i < buses.size(); i++) {
		_delete_bus(buses[i]);
	}
	buses.clear();
	buses_by_name.clear();
}

// ---- Script interface

void AudioServer::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_bus_count", &AudioServer::set_bus_count);
	ClassDB::bind_method("get_bus_count", &AudioServer::get_bus_count);
	ClassDB::bind_method("remove_bus", &AudioServer::remove_bus);
	// The trailing value is the default of the last argument: a script that calls add_bus()
	// appends.
	ClassDB::bind_method("add_bus", &AudioServer::add_bus, -1);
	ClassDB::bind_method("move_bus", &AudioServer::move_bus);
	ClassDB::bind_method("set_bus_name", &AudioServer::set_bus_name);
	ClassDB::bind_method("get_bus_name", &AudioServer::get_bus_name);
	ClassDB::bind_method("get_bus_index", &AudioServer::get_bus_index);
	ClassDB::bind_method("get_bus_channels", &AudioServer::get_bus_channels);
	ClassDB::bind_method("set_bus_volume_db", &AudioServer::set_bus_volume_db);
	ClassDB::bind_method("get_bus_volume_db", &AudioServer::get_bus_volume_db);
	ClassDB::bind_method("set_bus_volume_linear", &AudioServer::set_bus_volume_linear);
	ClassDB::bind_method("get_bus_volume_linear", &AudioServer::get_bus_volume_linear);
	ClassDB::bind_method("set_bus_send", &AudioServer::set_bus_send);
	ClassDB::bind_method("get_bus_send", &AudioServer::get_bus_send);
	ClassDB::bind_method("set_bus_solo", &AudioServer::set_bus_solo);
	ClassDB::bind_method("is_bus_solo", &AudioServer::is_bus_solo);
	ClassDB::bind_method("set_bus_mute", &AudioServer::set_bus_mute);
	ClassDB::bind_method("is_bus_mute", &AudioServer::is_bus_mute);
	ClassDB::bind_method("set_bus_bypass_effects", &AudioServer::set_bus_bypass_effects);
	ClassDB::bind_method("is_bus_bypassing_effects", &AudioServer::is_bus_bypassing_effects);
	ClassDB::bind_method("add_bus_effect", &AudioServer::add_bus_effect, -1);
	ClassDB::bind_method("remove_bus_effect", &AudioServer::remove_bus_effect);
	ClassDB::bind_method("get_bus_effect_count", &AudioServer::get_bus_effect_count);
	ClassDB::bind_method("get_bus_effect", &AudioServer::get_bus_effect);
	ClassDB::bind_method("get_bus_effect_instance", &AudioServer::get_bus_effect_instance, 0);
	ClassDB::bind_method("swap_bus_effects", &AudioServer::swap_bus_effects);
	ClassDB::bind_method("set_bus_effect_enabled", &AudioServer::set_bus_effect_enabled);
	ClassDB::bind_method("is_bus_effect_enabled", &AudioServer::is_bus_effect_enabled);
	ClassDB::bind_method("get_bus_peak_volume_left_db", &AudioServer::get_bus_peak_volume_left_db);
	ClassDB::bind_method("get_bus_peak_volume_right_db", &AudioServer::get_bus_peak_volume_right_db);
	ClassDB::bind_method("set_playback_speed_scale", &AudioServer::set_playback_speed_scale);
	ClassDB::bind_method("get_playback_speed_scale", &AudioServer::get_playback_speed_scale);
	ClassDB::bind_method("lock", &AudioServer::lock);
	ClassDB::bind_method("unlock", &AudioServer::unlock);
	ClassDB::bind_method("get_speaker_mode", &AudioServer::get_speaker_mode);
	ClassDB::bind_method("get_mix_rate", &AudioServer::get_mix_rate);
	ClassDB::bind_method("get_input_mix_rate", &AudioServer::get_input_mix_rate);
	ClassDB::bind_method("get_driver_name", &AudioServer::get_driver_name);
	ClassDB::bind_method("get_output_device_list", &AudioServer::get_output_device_list);
	ClassDB::bind_method("get_output_device", &AudioServer::get_output_device);
	ClassDB::bind_method("set_output_device", &AudioServer::set_output_device);
	ClassDB::bind_method("get_time_to_next_mix", &AudioServer::get_time_to_next_mix);
	ClassDB::bind_method("get_time_since_last_mix", &AudioServer::get_time_since_last_mix);
	ClassDB::bind_method("get_output_latency", &AudioServer::get_output_latency);
	ClassDB::bind_method("get_input_device_list", &AudioServer::get_input_device_list);
	ClassDB::bind_method("get_input_device", &AudioServer::get_input_device);
	ClassDB::bind_method("set_input_device", &AudioServer::set_input_device);
	ClassDB::bind_method("set_input_device_active", &AudioServer::set_input_device_active);
	ClassDB::bind_method("get_input_frames_available", &AudioServer::get_input_frames_available);
	ClassDB::bind_method("get_input_buffer_length_frames", &AudioServer::get_input_buffer_length_frames);
	ClassDB::bind_method("get_input_frames", &AudioServer::get_input_frames);
	ClassDB::bind_method("set_bus_layout", &AudioServer::set_bus_layout);
	ClassDB::bind_method("generate_bus_layout", &AudioServer::generate_bus_layout);
	ClassDB::bind_method("set_enable_tagging_used_audio_streams", &AudioServer::set_enable_tagging_used_audio_streams);
	ClassDB::bind_method("is_stream_registered_as_sample", &AudioServer::is_stream_registered_as_sample);
	ClassDB::bind_method("register_stream_as_sample", &AudioServer::register_stream_as_sample);

	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "bus_count"), "set_bus_count", "get_bus_count");
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "output_device"), "set_output_device", "get_output_device");
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "input_device"), "set_input_device", "get_input_device");
	ClassDB::set_default_value(cls, "input_device", "Default");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "playback_speed_scale"), "set_playback_speed_scale", "get_playback_speed_scale");

	ClassDB::add_signal(cls, MethodInfo("bus_layout_changed"));
	// The arguments must match the emit_signal call in set_bus_name in number and order.
	ClassDB::add_signal(cls, MethodInfo("bus_renamed", PropertyInfo(Variant::INT, "bus_index"), PropertyInfo(Variant::STRING_NAME, "old_name"), PropertyInfo(Variant::STRING_NAME, "new_name")));

	const struct {
		const char *enumeration;
		const char *name;
		int value;
	} constants[] = {
		{ "SpeakerMode", "SPEAKER_MODE_STEREO", SPEAKER_MODE_STEREO },
		{ "SpeakerMode", "SPEAKER_SURROUND_31", SPEAKER_SURROUND_31 },
		{ "SpeakerMode", "SPEAKER_SURROUND_51", SPEAKER_SURROUND_51 },
		{ "SpeakerMode", "SPEAKER_SURROUND_71", SPEAKER_SURROUND_71 },
		{ "PlaybackType", "PLAYBACK_TYPE_DEFAULT", PLAYBACK_TYPE_DEFAULT },
		{ "PlaybackType", "PLAYBACK_TYPE_STREAM", PLAYBACK_TYPE_STREAM },
		{ "PlaybackType", "PLAYBACK_TYPE_SAMPLE", PLAYBACK_TYPE_SAMPLE },
		{ "PlaybackType", "PLAYBACK_TYPE_MAX", PLAYBACK_TYPE_MAX },
	};
	// Scripts see these values by enumeration and name, so an entry added to either enumeration
	// needs a row in the table as well.
	for (const auto &constant : constants) {
		ClassDB::bind_integer_constant(cls, constant.enumeration, constant.name, constant.value);
	}
}
