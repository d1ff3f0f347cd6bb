// Checks of the WASAPI driver's audio thread under wine, with the audio server mixing a known
// signal. First over stand-in endpoints (wasapi_fake_endpoints.h): a device that vanishes and comes
// back, a new default device, a selected device, one that vanishes while selected, failed device
// calls, and captured float and 8-bit packets on a selected and on a new default device. Then,
// given "tone", through wine's own WASAPI into ALSA: a 1 kHz sine on the default device and then
// on a second device (wasapi_tone_check.sh reads the files back).
//   wasapi_checks [tone]

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/object/class_db.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "drivers/wasapi/audio_driver_wasapi.h"
#include "platform/windows/os_windows.h"
#include "servers/audio/audio_driver.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/audio_stream.h"
#include "tests/drivers/windows/wine/wasapi_fake_endpoints.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

int wasapi_failures = 0;

void check(bool p_ok, const std::string &p_what) {
	if (!p_ok) {
		wasapi_failures++;
	}
	fprintf(stdout, "%s: %s\n", p_ok ? "ok" : "FAILED", p_what.c_str());
	fflush(stdout);
}

std::string to_std(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

// Gathers the error reports (not the warnings) and the warning texts made while it lives.
struct WasapiReports {
	ErrorHandlerRecord record;
	std::mutex mutex;
	std::vector<std::string> errors;
	std::vector<std::string> warnings;
	bool was_ready = false;
	static void handler(void *p_userdata, const char *, const char *, int, const char *p_error, const char *p_message, bool, ErrorType p_type) {
		WasapiReports *self = static_cast<WasapiReports *>(p_userdata);
		std::lock_guard<std::mutex> lock(self->mutex);
		const std::string text = std::string(p_error ? p_error : "") + " " + (p_message ? p_message : "");
		(p_type == ERROR_TYPE_WARNING ? self->warnings : self->errors).push_back(text);
	}
	WasapiReports() {
		was_ready = printing_ready.exchange(true);
		record.callback = handler;
		record.userdata = this;
		add_error_handler(&record);
	}
	~WasapiReports() {
		remove_error_handler(&record);
		printing_ready = was_ready;
	}
	// Error reports, leaving out those containing one of p_expected.
	size_t error_count(std::initializer_list<const char *> p_expected = {}) {
		std::lock_guard<std::mutex> lock(mutex);
		size_t count = 0;
		for (const std::string &e : errors) {
			bool expected = false;
			for (const char *text : p_expected) {
				expected = expected || e.find(text) != std::string::npos;
			}
			count += !expected;
		}
		return count;
	}
	size_t errors_containing(const std::string &p_text) { return count_containing(errors, p_text); }
	size_t warnings_containing(const std::string &p_text) { return count_containing(warnings, p_text); }
	size_t count_containing(const std::vector<std::string> &p_reports, const std::string &p_text) {
		std::lock_guard<std::mutex> lock(mutex);
		size_t count = 0;
		for (const std::string &r : p_reports) {
			count += r.find(p_text) != std::string::npos;
		}
		return count;
	}
	std::string all_errors() {
		std::lock_guard<std::mutex> lock(mutex);
		std::string text;
		for (const std::string &e : errors) {
			text += "\n    " + e;
		}
		return text;
	}
};

// A constant stereo signal (the fake checks) or a sine on both channels (the tone).
class WasapiCheckPlayback : public AudioStreamPlayback {
	ZCLASS(WasapiCheckPlayback, AudioStreamPlayback);

public:
	float left = 0.5f;
	float right = -0.25f;
	double sine_hz = 0.0; // 0: the constant pair
	double sine_amplitude = 0.5;
	int64_t position = 0;
	bool playing = false;

	void start(double) override { playing = true; }
	void stop() override { playing = false; }
	bool is_playing() const override { return playing; }
	double get_playback_position() const override { return 0.0; }
	int mix(AudioFrame *p_buffer, float, int p_frames) override {
		const double rate = AudioServer::get_singleton()->get_mix_rate();
		for (int i = 0; i < p_frames; i++, position++) {
			if (sine_hz > 0.0) {
				const float v = float(sine_amplitude * std::sin(2.0 * M_PI * sine_hz * double(position) / rate));
				p_buffer[i] = AudioFrame(v, v);
			} else {
				p_buffer[i] = AudioFrame(left, right);
			}
		}
		return p_frames;
	}
};

// Generous limits: a loaded machine slows wine's one-millisecond sleeps, and the thread retries a
// missing device only every 1000 passes.
bool wait_until(const std::function<bool()> &p_done, DWORD p_timeout_ms = 15000) {
	const DWORD start = GetTickCount();
	while (!p_done()) {
		if (GetTickCount() - start > p_timeout_ms) {
			return false;
		}
		Sleep(5);
	}
	return true;
}

// The server running on the WASAPI driver, with one playback of the check signal on the master
// bus at full volume.
struct WasapiServerRun {
	AudioDriver *driver = nullptr;
	AudioServer *server = nullptr;
	Ref<WasapiCheckPlayback> playback;
	bool playing = false;

	bool start(double p_sine_hz) {
		const int index = AudioDriverManager::find_driver("WASAPI");
		AudioDriverManager::initialize(index);
		driver = AudioDriver::get_singleton();
		if (!driver || std::string(driver->get_name()) != "WASAPI") {
			return false;
		}
		driver->lock();
		server = memnew(AudioServer);
		server->init();
		playback.instantiate();
		playback->sine_hz = p_sine_hz;
		server->start_playback_stream(playback, "Master", Vector<AudioFrame>({ AudioFrame(1, 1), AudioFrame(1, 1), AudioFrame(1, 1), AudioFrame(1, 1) }));
		playing = true;
		driver->unlock();
		return true;
	}
	void stop_signal() {
		if (playing) {
			server->stop_playback_stream(playback);
			playing = false;
		}
	}
	void stop() {
		if (server) {
			stop_signal();
			server->finish();
			memdelete(server);
			server = nullptr;
		}
		playback.unref();
	}
	~WasapiServerRun() { stop(); }
};

// A float of the check signal as the mix holds it: the server's 21-bit scaling (1048575 steps,
// shifted left by 11 into the top bits of 32).
int32_t wasapi_mix_value(float p_value) {
	const int32_t steps = int32_t(p_value * 1048575.0f);
	return steps < 0 ? -((-steps) << 11) : (steps << 11);
}

// The top 16 bits of the mixed value, which a float or 16-bit device keeps.
int32_t wasapi_mix_top16(float p_value) {
	return wasapi_mix_value(p_value) >> 16;
}

float frame_float(const std::vector<uint8_t> &p_frame, int p_channel) {
	float value = 0.0f;
	memcpy(&value, p_frame.data() + p_channel * 4, 4);
	return value;
}

int16_t frame_int16(const std::vector<uint8_t> &p_frame, int p_channel) {
	int16_t value = 0;
	memcpy(&value, p_frame.data() + p_channel * 2, 2);
	return value;
}

// Waits until p_device received p_frames more frames than it had, then the newest frames hold
// the steady signal (the playback's fade-in is over by then).
bool wait_for_frames(WasapiFakeDevice *p_device, size_t p_frames, DWORD p_timeout_ms = 15000) {
	WasapiFakeSystem &system = WasapiFakeSystem::get();
	const size_t from = system.rendered_frames(p_device);
	return wait_until([&] { return system.rendered_frames(p_device) >= from + p_frames; }, p_timeout_ms);
}

// True when p_device receives nothing for p_ms milliseconds.
bool receives_nothing_for(WasapiFakeDevice *p_device, DWORD p_ms) {
	WasapiFakeSystem &system = WasapiFakeSystem::get();
	const size_t from = system.rendered_frames(p_device);
	Sleep(p_ms);
	return system.rendered_frames(p_device) == from;
}

void check_float_signal(WasapiFakeDevice *p_device, const std::string &p_what) {
	const std::vector<uint8_t> frame = WasapiFakeSystem::get().frame_from_end(p_device, 0);
	if (frame.size() != 8) {
		check(false, p_what + ": no frame");
		return;
	}
	// The float format holds the top 16 bits of the mix ÷ 32768.
	const float want_left = float(wasapi_mix_top16(0.5f)) / 32768.0f;
	const float want_right = float(wasapi_mix_top16(-0.25f)) / 32768.0f;
	check(frame_float(frame, 0) == want_left && frame_float(frame, 1) == want_right,
			p_what + ": " + std::to_string(frame_float(frame, 0)) + ", " + std::to_string(frame_float(frame, 1)));
}

void check_fake_output(WasapiServerRun &p_run, WasapiReports &p_reports) {
	WasapiFakeSystem &system = WasapiFakeSystem::get();
	WasapiFakeDevice *speakers = system.find(L"Speakers");
	WasapiFakeDevice *headphones = system.find(L"Headphones");
	WasapiFakeDevice *mono = system.find(L"Mono Speaker");
	AudioDriver *driver = p_run.driver;

	// The default device, opened through the ordinary client at the configured rate (its own is
	// 48000 Hz, so the rate is adjusted).
	check(wait_for_frames(speakers, 4410), "the default device receives the mix");
	check_float_signal(speakers, "float device holds the mixed pair");
	{
		std::lock_guard<std::recursive_mutex> lock(system.mutex);
		check(speakers->last_open_rate == 44100 && (speakers->last_stream_flags & AUDCLNT_STREAMFLAGS_RATEADJUST), "opened at the mix rate with rate adjustment");
	}
	check(to_std(driver->get_output_device()) == "Default", "the device in use is \"Default\"");

	// Device loss: the default device vanishes and no other is the default. Nothing is written,
	// and the failed reopening attempts are not reported.
	system.set_present(speakers, false);
	check(wait_until([&] { return p_reports.warnings_containing("WASAPI: Current output_device invalidated, closing output_device") == 1; }), "the loss is warned about once");
	check(receives_nothing_for(speakers, 300), "nothing reaches a vanished device");
	check(p_reports.error_count() == 0, "reopening a missing device reports nothing" + p_reports.all_errors());
	const uint64_t mixed_while_gone = p_run.server->get_mixed_frame_count();

	// It comes back: the thread reopens it (within 1000 idle passes) and mixing goes on.
	system.set_present(speakers, true);
	const DWORD returned_at = GetTickCount();
	check(wait_until([&] { return system.opens(speakers) == 2; }, 60000), "the device is reopened when it comes back");
	fprintf(stdout, "reopened %lu ms after the device came back\n", GetTickCount() - returned_at);
	check(wait_for_frames(speakers, 4410), "the reopened device receives the mix");
	check(p_run.server->get_mixed_frame_count() > mixed_while_gone, "the server keeps mixing");
	check_float_signal(speakers, "the reopened device holds the mixed pair");

	// A new default device: the thread follows it. The mono 8-bit device gets the average of the
	// pair, as unsigned bytes around 128.
	system.make_default(mono);
	check(wait_for_frames(mono, 4410), "the new default device receives the mix");
	check(receives_nothing_for(speakers, 100), "the old default device no longer does");
	{
		const std::vector<uint8_t> frame = system.frame_from_end(mono, 0);
		// The pair's average in 64 bits, its top byte, plus 128.
		const int want = 128 + int((int64_t(wasapi_mix_value(0.5f)) + wasapi_mix_value(-0.25f)) / 2 >> 24);
		check(frame.size() == 1 && int(frame[0]) == want, "8-bit mono byte " + std::to_string(frame.empty() ? -1 : frame[0]) + " (" + std::to_string(want) + " wanted)");
	}

	// A selected device: the setter takes effect at the thread's next pass.
	driver->lock();
	driver->set_output_device("Headphones");
	check(to_std(driver->get_output_device()) == "Default", "the device in use stays until the thread switches");
	driver->unlock();
	check(wait_until([&] { return to_std(driver->get_output_device()) == "Headphones"; }), "the thread switches to the selected device");
	check(wait_for_frames(headphones, 4410), "the selected device receives the mix");
	check(receives_nothing_for(mono, 100), "the previous device no longer does");
	{
		const std::vector<uint8_t> frame = system.frame_from_end(headphones, 0);
		check(frame.size() == 4 && frame_int16(frame, 0) == wasapi_mix_top16(0.5f) && frame_int16(frame, 1) == wasapi_mix_top16(-0.25f), "16-bit device holds the top 16 bits of the pair");
		std::lock_guard<std::recursive_mutex> lock(system.mutex);
		check(headphones->last_stream_flags == 0, "a device at the mix rate is opened without rate adjustment");
	}

	// A default change while a device is selected changes nothing.
	const int headphone_opens = system.opens(headphones);
	system.make_default(speakers);
	Sleep(200);
	check(system.opens(headphones) == headphone_opens && receives_nothing_for(speakers, 100), "a new default is ignored while a device is selected");

	// The selected device vanishes: the thread falls back to the default endpoint and keeps the
	// selection's name.
	system.set_present(headphones, false);
	check(wait_for_frames(speakers, 4410), "a vanished selected device falls back to the default one");
	check(to_std(driver->get_output_device()) == "Headphones", "the selection's name is kept");
	check(p_reports.error_count() == 0, "the fall-back reports nothing" + p_reports.all_errors());
	system.set_present(headphones, true);

	// Silence on an 8-bit device is 128, not 0.
	system.make_default(mono);
	driver->set_output_device("Default");
	check(wait_for_frames(mono, 4410), "back on the default device");
	p_run.stop_signal();
	check(wait_until([&] {
		const std::vector<uint8_t> frame = system.frame_from_end(mono, 0);
		return frame.size() == 1 && frame[0] == 128;
	}),
			"8-bit silence is the byte 128");

	// A failed query of the queued frames is reported and the passes go on: output resumes once
	// the query works again.
	system.set_failures(mono, E_FAIL, S_OK);
	check(wait_until([&] { return p_reports.errors_containing("WASAPI: GetCurrentPadding error") >= 1; }), "a failed queued-frames query is reported");
	system.set_failures(mono, S_OK, S_OK);
	check(wait_for_frames(mono, 4410), "output goes on after the query works again");

	// Any other failure to get the device buffer ends the thread: nothing more is written, even
	// once the device would give buffers again.
	system.set_failures(mono, S_OK, E_FAIL);
	check(wait_until([&] { return p_reports.errors_containing("WASAPI: Get buffer error") == 1; }), "a failed buffer request is reported");
	system.set_failures(mono, S_OK, S_OK);
	check(receives_nothing_for(mono, 300) && p_reports.errors_containing("WASAPI: Get buffer error") == 1, "the thread ended after it");
}

void append_float(std::vector<uint8_t> &r_bytes, float p_value) {
	uint32_t bits = 0;
	memcpy(&bits, &p_value, 4);
	for (int i = 0; i < 4; i++) {
		r_bytes.push_back(uint8_t(bits >> (8 * i))); // little-endian, as the device delivers
	}
}

// The capture ring's first p_count samples, under the driver lock.
std::vector<int32_t> ring_samples(AudioDriver *p_driver, int p_count) {
	p_driver->lock();
	const Vector<int32_t> ring = p_driver->get_input_buffer();
	const int filled = int(p_driver->get_input_size());
	p_driver->unlock();
	std::vector<int32_t> samples;
	for (int i = 0; i < p_count && i < filled && i < ring.size(); i++) {
		samples.push_back(ring[i]);
	}
	return samples;
}

void check_fake_capture(WasapiServerRun &p_run, WasapiReports &p_reports) {
	WasapiFakeSystem &system = WasapiFakeSystem::get();
	WasapiFakeDevice *microphone = system.find(L"Microphone");
	WasapiFakeDevice *line_in = system.find(L"Line In");
	AudioDriver *driver = p_run.driver;

	// Float stereo: full scale and beyond saturate at the 16-bit limits instead of leaving the
	// 32-bit range; a packet flagged silent gives zeros whatever it holds.
	std::vector<uint8_t> floats;
	for (float v : { 1.5f, -2.0f, 0.5f, -0.25f, 1.0f, -1.0f, 0.999f, -0.999f }) {
		append_float(floats, v);
	}
	system.queue_packet(microphone, floats);
	std::vector<uint8_t> noise;
	for (float v : { 0.75f, 0.75f, -0.75f, -0.75f }) {
		append_float(noise, v);
	}
	system.queue_packet(microphone, noise, AUDCLNT_BUFFERFLAGS_SILENT);
	check(driver->input_start() == OK, "capture starts on the default capture device");
	const std::vector<int32_t> want_float = {
		32767 << 16, -32768 * 65536, 16384 << 16, -8192 * 65536, 32767 << 16, -32768 * 65536,
		32735 << 16, -32735 * 65536, // 0.999 × 32768 = 32735.2, truncated
		0, 0, 0, 0
	};
	check(wait_until([&] { return ring_samples(driver, 12).size() == 12; }), "the float packets reach the capture ring");
	check(ring_samples(driver, 12) == want_float, "float capture: saturated at full scale, silent packet as zeros");

	// 8-bit mono: unsigned bytes with 128 as silence, copied to both sides.
	system.queue_packet(line_in, { 0x80, 0xFF, 0x00, 0x01, 0x7F });
	driver->set_input_device("Line In");
	check(wait_until([&] { return to_std(driver->get_input_device()) == "Line In" && ring_samples(driver, 10).size() == 10; }), "capture switches to the selected device");
	const std::vector<int32_t> want_bytes = { 0, 0, 127 << 24, 127 << 24, -128 * (1 << 24), -128 * (1 << 24), -127 * (1 << 24), -127 * (1 << 24), -(1 << 24), -(1 << 24) };
	check(ring_samples(driver, 10) == want_bytes, "8-bit capture: the byte less 128, on both sides");

	// Back on the default capture device; when another device becomes the default, capture
	// follows it (the ring starts afresh with the new device).
	driver->set_input_device("Default");
	check(wait_until([&] { return to_std(driver->get_input_device()) == "Default"; }), "capture returns to the default device");
	system.queue_packet(line_in, { 0x90, 0x70 });
	system.make_default(line_in);
	const std::vector<int32_t> want_default = { 16 << 24, 16 << 24, -16 * (1 << 24), -16 * (1 << 24) };
	check(wait_until([&] { return ring_samples(driver, 4) == want_default; }), "capture follows a new default device");
	check(driver->input_stop() == OK, "capture stops");
	check(p_reports.error_count() == 0, "capture reports nothing" + p_reports.all_errors());
}

void check_fake_endpoints() {
	WasapiFakeSystem &system = WasapiFakeSystem::get();
	system.add(L"{render-1}", L"Speakers", eRender, WAVE_FORMAT_IEEE_FLOAT, true, 2, 32, 48000);
	system.add(L"{render-2}", L"Headphones", eRender, WAVE_FORMAT_PCM, false, 2, 16, 44100);
	system.add(L"{render-3}", L"Mono Speaker", eRender, WAVE_FORMAT_PCM, false, 1, 8, 44100);
	system.add(L"{capture-1}", L"Microphone", eCapture, WAVE_FORMAT_IEEE_FLOAT, true, 2, 32, 48000);
	system.add(L"{capture-2}", L"Line In", eCapture, WAVE_FORMAT_PCM, false, 1, 8, 44100);
	system.default_render = system.find(L"Speakers");
	system.default_capture = system.find(L"Microphone");

	AudioDriverWASAPI::enumerator_factory = WasapiFakeSystem::create_enumerator;
	{
		WasapiReports reports;
		WasapiServerRun run;
		check(run.start(0.0), "the server runs on WASAPI over the stand-in endpoints");
		if (run.server) {
			const PackedStringArray devices = run.driver->get_output_device_list();
			check(devices.size() == 4 && devices[0] == "Default" && devices[1] == "Speakers" && devices[3] == "Mono Speaker", "the output list: Default, then the active devices");
			check_fake_capture(run, reports);
			check_fake_output(run, reports);
		}
		run.stop();
		check(reports.error_count({ "WASAPI: GetCurrentPadding error", "WASAPI: Get buffer error" }) == 0, "no other error reports");
	}
	AudioDriverWASAPI::enumerator_factory = nullptr;
}

// Wine's audio back end and an extra ALSA device for it, set before anything loads wine's audio:
// the ALSA back end alone, and the ALSA device "zunar_second" listed beside ALSA's default one.
void use_wine_alsa() {
	HKEY key;
	if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
		const wchar_t alsa[] = L"alsa";
		RegSetValueExW(key, L"Audio", 0, REG_SZ, reinterpret_cast<const BYTE *>(alsa), sizeof(alsa));
		RegCloseKey(key);
	}
	if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers\\winealsa.drv", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
		const wchar_t devices[] = L"zunar_second\0"; // a multi-string: the name, then an empty one
		RegSetValueExW(key, L"ALSAOutputDevices", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(devices), sizeof(devices));
		RegCloseKey(key);
	}
}

// A 1 kHz sine at half scale, 0.8 s on the default device, then 0.8 s on the second one.
void play_tone() {
	WasapiReports reports;
	WasapiServerRun run;
	if (!run.start(1000.0)) {
		check(false, "the server runs on wine's WASAPI");
		return;
	}
	const PackedStringArray devices = run.driver->get_output_device_list();
	String second;
	for (const String &name : devices) {
		if (name.contains("zunar_second")) {
			second = name;
		}
	}
	fprintf(stdout, "tone: mix rate %d, %d devices, second \"%s\"\n", run.driver->get_mix_rate(), int(devices.size()), to_std(second).c_str());
	check(!second.is_empty(), "wine lists the second ALSA device");
	Sleep(800);
	run.driver->set_output_device(second);
	check(wait_until([&] { return run.driver->get_output_device() == second; }), "the thread switches to the second device");
	Sleep(800);
	run.stop();
	check(reports.error_count() == 0, "the tone reports nothing" + reports.all_errors());
}

} // namespace

int main(int argc, char **argv) {
	const bool tone = argc > 1 && strcmp(argv[1], "tone") == 0;
	if (tone) {
		use_wine_alsa();
	}
	StringName::setup();
	Thread::make_main_thread();
	ClassDB::register_abstract_class<AudioServer>();
	ClassDB::register_class<AudioStreamPlayback>();
	ClassDB::register_class<WasapiCheckPlayback>();
	{
		OS_Windows os(nullptr); // Registers the WASAPI driver.
		os.initialize();
		Engine *engine = memnew(Engine);
		ProjectSettings *settings = memnew(ProjectSettings);
		check_fake_endpoints();
		if (tone) {
			play_tone();
		}
		memdelete(settings);
		memdelete(engine);
		os.finalize();
		os.finalize_core();
	}
	ClassDB::cleanup();
	StringName::cleanup();
	fprintf(stdout, "%d failed\n", wasapi_failures);
	return wasapi_failures == 0 ? 0 : 1;
}
