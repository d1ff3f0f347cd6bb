// The ALSA audio driver: device opening with ALSA's own period choice, the mixing thread with
// pacing, device switching and recovery, device lists, and ALSA's error texts routed to verbose
// output.

#include "drivers/alsa/audio_driver_alsa.h"

#include "core/config/engine.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "servers/audio/audio_sample_conversion.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

namespace {

// ALSA prints its own errors to standard error (a machine without a sound card shows several on
// every start): they go to verbose output instead.
void alsa_error_to_verbose(const char *p_file, int p_line, const char *p_function, int p_err, const char *p_format, ...) {
	char text[512];
	va_list args;
	va_start(args, p_format);
	vsnprintf(text, sizeof(text), p_format, args);
	va_end(args);
	print_verbose(vformat("ALSA: %s (%s:%d, %s, error %d)", String::parse_utf8(text), String::parse_utf8(p_file ? p_file : ""), p_line, String::parse_utf8(p_function ? p_function : ""), p_err));
}

// Re-opening a lost device is tried at most this often (passes of the thread).
constexpr int REOPEN_PASSES = 1000;

} // namespace

Error AudioDriverALSA::init_output_device() {
	finish_output_device();
	const CharString name = (device_name == "Default" ? String("default") : device_name).utf8();
	int status = snd_pcm_open(&pcm, name.get_data(), SND_PCM_STREAM_PLAYBACK, 0);
	if (status < 0) {
		pcm = nullptr;
		print_verbose(vformat("ALSA: cannot open the device \"%s\": %s", device_name, String::parse_utf8(snd_strerror(status))));
		return ERR_CANT_OPEN;
	}
	const Engine *engine = Engine::get_singleton();
	const int latency_ms = engine && engine->get_audio_output_latency() > 0 ? engine->get_audio_output_latency() : 15;
	status = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, device_channels, uint32_t(mix_rate), 1, uint32_t(latency_ms) * 1000u);
	snd_pcm_uframes_t buffer_size = 0;
	snd_pcm_uframes_t period_size = 0;
	if (status >= 0) {
		status = snd_pcm_get_params(pcm, &buffer_size, &period_size);
	}
	if (status < 0 || period_size == 0) {
		print_verbose(vformat("ALSA: cannot set up the device \"%s\": %s", device_name, String::parse_utf8(snd_strerror(status))));
		finish_output_device();
		return ERR_CANT_OPEN;
	}
	buffer_frames = uint32_t(period_size);
	output_latency = float(buffer_size) / float(mix_rate);
	mix_channels = device_channels;
	mix_buffer.resize(buffer_frames * mix_channels);
	device_buffer.resize(buffer_frames * device_channels);
	print_verbose(vformat("ALSA: \"%s\" open: %d Hz, period %d frames, buffer %d frames", device_name, mix_rate, int64_t(period_size), int64_t(buffer_size)));
	return OK;
}

void AudioDriverALSA::finish_output_device() {
	if (pcm) {
		snd_pcm_drain(pcm);
		snd_pcm_close(pcm);
		pcm = nullptr;
	}
}

AudioDriverALSA::AudioDriverALSA() {
	snd_lib_error_set_handler(&alsa_error_to_verbose);
}

Error AudioDriverALSA::init() {
	mix_rate = _get_configured_mix_rate();
	device_channels = 2;
	active.store(false);
	exit_requested.store(false);
	{
		MutexLock lock(mutex);
		device_name = requested_device;
		const Error err = init_output_device();
		if (err != OK) {
			return err;
		}
	}
	thread.start(&AudioDriverALSA::thread_func, this);
	return OK;
}

void AudioDriverALSA::start() {
	active.store(true);
}

AudioServer::SpeakerMode AudioDriverALSA::get_speaker_mode() const {
	return speaker_mode_for_channel_count(int(mix_channels));
}

void AudioDriverALSA::thread_func(void *p_userdata) {
	AudioDriverALSA *ad = static_cast<AudioDriverALSA *>(p_userdata);
	OS *os = OS::get_singleton();
	uint64_t pace_start = os->get_ticks_usec();
	uint64_t frames_out = 0;
	int reopen_countdown = 0;

	while (!ad->exit_requested.load()) {
		ad->lock();
		// A device chosen by the user is opened at a block boundary.
		if (ad->device_name != ad->requested_device) {
			ad->device_name = ad->requested_device;
			ad->finish_output_device();
			reopen_countdown = 0;
		}
		if (!ad->pcm) {
			if (reopen_countdown > 0) {
				reopen_countdown--;
			} else if (ad->init_output_device() != OK) {
				reopen_countdown = REOPEN_PASSES;
			}
			pace_start = os->get_ticks_usec();
			frames_out = 0;
		}
		snd_pcm_t *pcm = ad->pcm;
		const uint32_t frames = ad->buffer_frames;
		if (pcm) {
			if (ad->active.load()) {
				ad->server_process(int(frames), ad->mix_buffer.ptr());
			} else {
				memset(ad->mix_buffer.ptr(), 0, ad->mix_buffer.size() * sizeof(int32_t));
			}
			for (uint32_t i = 0; i < frames * ad->device_channels; i++) {
				audio_write_sample(AUDIO_SAMPLE_TAG_PCM, 16, ad->device_buffer.ptr(), i, ad->mix_buffer[i]);
			}
		}
		ad->unlock();

		if (!pcm) {
			os->delay_usec(1000);
			continue;
		}

		// Written outside the lock: a blocking write must not hold up the main thread.
		const int16_t *data = ad->device_buffer.ptr();
		snd_pcm_uframes_t left = frames;
		while (left > 0 && !ad->exit_requested.load()) {
			snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, left);
			if (written < 0) {
				written = snd_pcm_recover(pcm, int(written), 1);
				if (written < 0) {
					print_verbose(vformat("ALSA: write failed: %s; the device is reopened", String::parse_utf8(snd_strerror(int(written)))));
					ad->lock();
					ad->finish_output_device();
					ad->unlock();
					break;
				}
				continue;
			}
			data += size_t(written) * ad->device_channels;
			left -= snd_pcm_uframes_t(written);
			frames_out += uint64_t(written);
		}

		// A device that does not block (the null device, files) would take audio far faster than
		// it plays: keep to real time, at most one device buffer ahead.
		const uint64_t played_usec = frames_out * 1000000u / uint64_t(ad->mix_rate);
		const uint64_t elapsed_usec = os->get_ticks_usec() - pace_start;
		const uint64_t allowance_usec = uint64_t(double(ad->output_latency) * 1000000.0);
		if (played_usec > elapsed_usec + allowance_usec) {
			os->delay_usec(uint32_t(MIN<uint64_t>(played_usec - elapsed_usec - allowance_usec, 1000000u)));
		}
	}
}

void AudioDriverALSA::finish() {
	exit_requested.store(true);
	if (thread.is_started()) {
		thread.wait_to_finish();
	}
	MutexLock lock(mutex);
	active.store(false);
	finish_output_device();
}

PackedStringArray AudioDriverALSA::get_output_device_list() {
	PackedStringArray list;
	list.push_back("Default");
	void **hints = nullptr;
	if (snd_device_name_hint(-1, "pcm", &hints) < 0) {
		return list;
	}
	for (void **hint = hints; *hint; hint++) {
		char *name = snd_device_name_get_hint(*hint, "NAME");
		char *direction = snd_device_name_get_hint(*hint, "IOID");
		// No direction means both.
		if (name && (!direction || String::parse_utf8(direction) == "Output")) {
			list.push_back(String::parse_utf8(name));
		}
		free(name);
		free(direction);
	}
	snd_device_name_free_hint(hints);
	return list;
}

String AudioDriverALSA::get_output_device() {
	MutexLock lock(mutex);
	return device_name;
}

void AudioDriverALSA::set_output_device(const String &p_name) {
	MutexLock lock(mutex);
	requested_device = p_name;
}

AudioDriverALSA::~AudioDriverALSA() {
	finish();
}
