// The driver base (process entry, timing, configured mix rate, capture ring, sample warnings) and
// the driver registry with its fall-back to the dummy driver.

#include "servers/audio/audio_driver.h"

#include "core/config/project_settings.h"
#include "core/os/os.h"
#include "servers/audio/audio_driver_dummy.h"
#include "servers/audio/audio_stream.h"

// Carries audio from a device's mixing thread into the audio server and keeps the table from which
// the current driver is picked. A back end calls server_process under its lock; that stamps the
// time and hands the buffer to the AudioServer, and the timing queries later read those stamps.
// Captured samples go the other way, through input_buffer_write into a ring that the server reads.
// The manager's table ends with the dummy, so initialize, which walks it in order, reaches the
// dummy after the real drivers.
AudioDriver *AudioDriver::singleton = nullptr;

void AudioDriver::server_process(int p_frames, int32_t *p_buffer, bool p_update_mix_time) {
	if (p_update_mix_time) {
		last_mix_frames.store(uint64_t(p_frames), std::memory_order_relaxed);
		if (OS::get_singleton()) {
			last_mix_time = OS::get_singleton()->get_ticks_usec();
		}
	}
	if (AudioServer *server = AudioServer::get_singleton()) {
		server->_driver_process(p_frames, p_buffer);
	}
}

int AudioDriver::_get_configured_mix_rate() {
	const StringName setting = "audio/driver/mix_rate";
	const int mix_rate = int(GLOBAL_GET(setting).operator int64_t());
	if (mix_rate <= 0) {
		WARN_MSG(vformat("Invalid mix rate of %d, consider reassigning setting '%s'. \nDefaulting mix rate to value %d.", mix_rate, String(setting), 44100));
		return 44100;
	}
	return mix_rate;
}

AudioServer::SpeakerMode AudioDriver::speaker_mode_for_channel_count(int p_channels) {
	switch (p_channels) {
		case 4:
			return AudioServer::SPEAKER_SURROUND_31;
		case 6:
			return AudioServer::SPEAKER_SURROUND_51;
		case 8:
			return AudioServer::SPEAKER_SURROUND_71;
		default:
			return AudioServer::SPEAKER_MODE_STEREO;
	}
}

PackedStringArray AudioDriver::get_output_device_list() {
	PackedStringArray list;
	list.push_back("Default");
	return list;
}

String AudioDriver::get_output_device() {
	return "Default";
}

PackedStringArray AudioDriver::get_input_device_list() {
	PackedStringArray list;
	list.push_back("Default");
	return list;
}

String AudioDriver::get_input_device() {
	return "Default";
}

void AudioDriver::start_sample_playback(const Ref<AudioSamplePlayback> &p_playback) {
	if (p_playback.is_null()) {
		WARN_MSG("Trying to play a null sample playback from a driver that don't support sample playback.");
	} else if (p_playback->stream.is_valid()) {
		WARN_MSG(vformat("Trying to play stream (%s) as a sample (%s), but the driver doesn't support sample playback.", String::num_uint64(uint64_t(p_playback->get_instance_id())), String::num_uint64(uint64_t(p_playback->stream->get_instance_id()))));
	} else {
		WARN_MSG(vformat("Trying to play stream (%s) as a null sample, but the driver doesn't support sample playback.", String::num_uint64(uint64_t(p_playback->get_instance_id()))));
	}
}

// last_mix_time is a plain field, so it is copied under the driver lock that the mixing thread
// holds while writing it. Before the first mix it is 0, and the result is then the whole tick
// count.
double AudioDriver::get_time_since_last_mix() {
	lock();
	const uint64_t mix_time = last_mix_time;
	unlock();
	return double(OS::get_singleton()->get_ticks_usec() - mix_time) / 1000000.0;
}

// The length of the last mixed chunk less the time already passed: 4096 frames at 44100 Hz last
// about 0.093 s, so 0.030 s after the mix about 0.063 s remain. The result turns negative when the
// next mix is late.
double AudioDriver::get_time_to_next_mix() {
	lock();
	const uint64_t mix_time = last_mix_time;
	const uint64_t mix_frames = last_mix_frames.load(std::memory_order_relaxed);
	unlock();
	const double since = double(OS::get_singleton()->get_ticks_usec() - mix_time) / 1000000.0;
	return double(mix_frames) / double(get_mix_rate()) - since;
}

void AudioDriver::init_input_buffer(int p_frames) {
	// Eight samples per requested frame hold four stereo frames: 512 gives 4096 samples, or 2048
	// stereo frames. Zero or less empties the ring, and input_buffer_write then only warns.
	input_buffer.resize(p_frames > 0 ? p_frames * 8 : 0);
	input_position = 0;
	input_size = 0;
}

void AudioDriver::input_buffer_write(int32_t p_sample) {
	const int64_t length = input_buffer.size();
	if (int64_t(int32_t(input_position)) < length && int32_t(input_position) >= 0) {
		input_buffer.write[input_position++] = p_sample;
		// The write position wraps to the start, so new samples replace the oldest; input_size
		// stops growing at the ring's length.
		if (int64_t(input_position) >= length) {
			input_position = 0;
		}
		if (int64_t(input_size) < length) {
			input_size++;
		}
	} else {
		WARN_MSG("input_buffer_write: Invalid input_position=" + itos(input_position) + " input_buffer.size()=" + itos(length));
	}
}

// ---- AudioDriverManager

// Constant initialisation: the dummy is registered before any code runs.
AudioDriver *AudioDriverManager::drivers[MAX_DRIVERS] = { &AudioDriverDummy::instance };
int AudioDriverManager::driver_count = 1;

void AudioDriverManager::add_driver(AudioDriver *p_driver) {
	// One slot stays with the dummy, so nine other drivers fit. From [dummy], adding A gives [A,
	// dummy] and adding B gives [A, B, dummy].
	CHECK_FAIL(driver_count >= MAX_DRIVERS);
	drivers[driver_count - 1] = p_driver;
	drivers[driver_count] = &AudioDriverDummy::instance;
	driver_count++;
}

void AudioDriverManager::remove_driver(AudioDriver *p_driver) {
	// The last slot is left out of the search, so the dummy cannot be removed.
	for (int i = 0; i < driver_count - 1; i++) {
		if (drivers[i] != p_driver) {
			continue;
		}
		for (int j = i; j < driver_count - 1; j++) {
			drivers[j] = drivers[j + 1];
		}
		driver_count--;
		drivers[driver_count] = nullptr;
		break;
	}
	// Done even when the driver was not in the table, so the current pointer cannot outlive it.
	if (AudioDriver::singleton == p_driver) {
		AudioDriver::singleton = nullptr;
	}
}

AudioDriver *AudioDriverManager::get_driver(int p_driver) {
	CHECK_INDEX_V(p_driver, driver_count, nullptr);
	return drivers[p_driver];
}

int AudioDriverManager::find_driver(const String &p_name) {
	for (int i = 0; i < driver_count; i++) {
		if (p_name == drivers[i]->get_name()) {
			return i;
		}
	}
	return -1;
}

void AudioDriverManager::initialize(int p_driver) {
	ProjectSettings::define_global("audio/driver/enable_input", false, true, false, false, false);
	// Defined before any init call below, because a driver's init may read the mix rate through
	// _get_configured_mix_rate.
	ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "audio/driver/mix_rate", PROPERTY_HINT_RANGE, "11025,192000,1,or_greater,suffix:Hz"), int64_t(44100), true, false, false, false);
	ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "audio/driver/mix_rate.web", PROPERTY_HINT_RANGE, "0,192000,1,or_greater,suffix:Hz"), int64_t(0), true, false, false, false);

	// Remembered so that the loop does not try the preferred driver a second time.
	int failed_driver = -1;
	if (p_driver >= 0 && p_driver < driver_count) {
		if (drivers[p_driver]->init() == OK) {
			AudioDriver::singleton = drivers[p_driver];
			return;
		}
		failed_driver = p_driver;
	}
	for (int i = 0; i < driver_count; i++) {
		if (i == failed_driver) {
			continue;
		}
		if (drivers[i]->init() == OK) {
			AudioDriver::singleton = drivers[i];
			break;
		}
	}
	// A dummy asked for by index has already returned above, so the warning is left for the case
	// where the registered real drivers did not start.
	if (driver_count > 1 && AudioDriver::singleton && String(AudioDriver::singleton->get_name()) == "Dummy") {
		WARN_MSG("All audio drivers failed, falling back to the dummy driver.");
	}
}

void AudioDriverManager::reset() {
	for (int i = 0; i < MAX_DRIVERS; i++) {
		drivers[i] = nullptr;
	}
	drivers[0] = &AudioDriverDummy::instance;
	driver_count = 1;
	AudioDriver::singleton = nullptr;
}
