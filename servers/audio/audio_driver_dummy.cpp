// The dummy driver: a fixed-period mixing thread (or mixing on request) into a private buffer.

#include "servers/audio/audio_driver_dummy.h"

#include "core/os/os.h"

#include <cstring>

// Stands in for a sound device: it asks the server for blocks and discards them, or hands them to
// the caller of mix_audio. init sizes the buffer and, in threaded mode, starts the thread, which
// mixes nothing until start sets active; finish ends the thread and frees the buffer. The mutex
// guards the buffer and its channel count.
AudioDriverDummy AudioDriverDummy::instance;

AudioDriverDummy::AudioDriverDummy() {}

AudioDriverDummy::~AudioDriverDummy() {
	// The static object outlives start-up; make sure no thread runs into a destroyed object.
	quit_requested.store(true);
	if (thread.is_started()) {
		thread.wait_to_finish();
	}
}

uint32_t AudioDriverDummy::get_channels() const {
	static const uint32_t channels_per_mode[4] = { 2, 4, 6, 8 };
	const int mode = int(speaker_mode);
	return mode >= 0 && mode < 4 ? channels_per_mode[mode] : 2;
}

void AudioDriverDummy::_allocate_mix_samples() {
	channels = int(get_channels());
	mix_samples.resize(block_frames * uint32_t(channels));
	memset(mix_samples.ptr(), 0, mix_samples.size() * sizeof(int32_t));
}

Error AudioDriverDummy::init() {
	active.store(false);
	quit_requested.store(false);
	// -1 means that no rate was set, so a value from set_mix_rate wins over the project setting.
	if (mix_rate == -1) {
		mix_rate = _get_configured_mix_rate();
	}
	{
		MutexLock lock(mutex);
		_allocate_mix_samples();
	}
	if (use_threads && !thread.is_started()) {
		thread.start(&AudioDriverDummy::thread_func, this);
	}
	return OK;
}

void AudioDriverDummy::set_speaker_mode(AudioServer::SpeakerMode p_mode) {
	MutexLock lock(mutex);
	speaker_mode = p_mode;
	if (!mix_samples.is_empty()) {
		_allocate_mix_samples();
	}
}

void AudioDriverDummy::thread_func(void *p_userdata) {
	AudioDriverDummy *ad = static_cast<AudioDriverDummy *>(p_userdata);
	// One block's duration: 4096 frames at 44100 Hz give about 92,880 microseconds. It is computed
	// once, when the thread starts.
	const uint32_t period_usec = uint32_t(float(ad->block_frames) / float(ad->mix_rate) * 1000000.0f);
	while (!ad->quit_requested.load()) {
		if (ad->active.load()) {
			ad->lock();
			ad->server_process(int(ad->block_frames), ad->mix_samples.ptr());
			ad->unlock();
		}
		OS::get_singleton()->delay_usec(period_usec);
	}
}

void AudioDriverDummy::start() {
	active.store(true);
}

void AudioDriverDummy::mix_audio(int p_frames, int32_t *p_buffer) {
	CHECK_FAIL(!active.load());
	CHECK_FAIL(use_threads == true);
	int todo = p_frames;
	while (todo > 0) {
		// Requests larger than the buffer are split: 10000 frames become 4096, 4096 and 1808.
		const int chunk = MIN(int(block_frames), todo);
		lock();
		server_process(chunk, mix_samples.ptr());
		const int samples = chunk * channels;
		memcpy(p_buffer, mix_samples.ptr(), size_t(samples) * sizeof(int32_t));
		unlock();
		p_buffer += samples;
		todo -= chunk;
	}
}

void AudioDriverDummy::finish() {
	if (use_threads) {
		quit_requested.store(true);
		if (thread.is_started()) {
			thread.wait_to_finish();
		}
	}
	// Taken only after the thread has ended: thread_func needs the same mutex, so waiting for it
	// with the lock held could hang.
	MutexLock lock(mutex);
	active.store(false);
	mix_samples.reset();
}
