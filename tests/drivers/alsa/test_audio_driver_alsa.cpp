// The ALSA audio driver on the devices that libasound2 offers without a sound card: the "null"
// device (paced to real time) and the file plugin, whose WAV file, read back with Python's wave
// module, holds what the numpy model of the mix predicts (tests/data/servers/audio/mix_model.txt).

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/object/class_db.h"
#include "drivers/alsa/audio_driver_alsa.h"
#include "platform/linux/os_linux.h"
#include "servers/audio/audio_driver_dummy.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/audio_stream.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The test signal of the mix model: two saw-like waves.
class AlsaTestPlayback : public AudioStreamPlayback {
	ZCLASS(AlsaTestPlayback, AudioStreamPlayback);

public:
	int64_t position = 0;
	bool playing = false;
	void start(double) override { playing = true; }
	void stop() override { playing = false; }
	bool is_playing() const override { return playing; }
	double get_playback_position() const override { return double(position) / 44100.0; }
	int mix(AudioFrame *p_buffer, float, int p_frames) override {
		for (int i = 0; i < p_frames; i++, position++) {
			p_buffer[i] = AudioFrame(float((position * 37) % 101) / 101.0f - 0.5f, float((position * 53) % 89) / 89.0f - 0.45f);
		}
		return p_frames;
	}
};

std::vector<int64_t> alsa_model_samples(const std::string &p_scenario) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/servers/audio/mix_model.txt");
	std::string line;
	while (std::getline(file, line)) {
		std::istringstream in(line);
		std::string name;
		size_t count = 0;
		in >> name >> count;
		if (name != p_scenario) {
			continue;
		}
		std::vector<int64_t> samples(count);
		for (int64_t &s : samples) {
			in >> s;
		}
		return samples;
	}
	return {};
}

// Reads a WAV file with Python's wave module: channels, sample width, rate, then the 16-bit samples.
std::vector<long> alsa_read_wav(const std::string &p_path, std::vector<long> &r_header) {
	const std::string command = "/usr/bin/python3 -c \"import wave, array, sys\n"
								"w = wave.open(sys.argv[1])\n"
								"print(w.getnchannels(), w.getsampwidth(), w.getframerate())\n"
								"a = array.array('h', w.readframes(w.getnframes()))\n"
								"print(' '.join(map(str, a)))\" '" +
			p_path + "'";
	FILE *pipe = popen(command.c_str(), "r");
	std::vector<long> samples;
	if (!pipe) {
		return samples;
	}
	long value;
	for (int i = 0; i < 3 && fscanf(pipe, "%ld", &value) == 1; i++) {
		r_header.push_back(value);
	}
	while (fscanf(pipe, "%ld", &value) == 1) {
		samples.push_back(value);
	}
	pclose(pipe);
	return samples;
}

class AudioDriverAlsaTest : public ObjectLeakCheckTest {
protected:
	OS_Linux *os = nullptr;
	Engine *engine = nullptr;
	ProjectSettings *settings = nullptr;
	AudioServer *server = nullptr;

	static void SetUpTestSuite() {
		ClassDB::register_abstract_class<AudioServer>();
		ClassDB::register_class<AudioStreamPlayback>();
		ClassDB::register_class<AlsaTestPlayback>();
	}
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		AudioDriverManager::reset();
		os = new OS_Linux; // Registers "ALSA" in front of the dummy.
		engine = memnew(Engine);
		settings = memnew(ProjectSettings);
	}
	void TearDown() override {
		if (server) {
			server->finish();
			memdelete(server);
		}
		memdelete(settings);
		memdelete(engine);
		delete os;
		AudioDriverManager::reset();
		ObjectLeakCheckTest::TearDown();
	}

	AudioDriver *alsa() { return AudioDriverManager::get_driver(AudioDriverManager::find_driver("ALSA")); }

	// Starts the server on ALSA's device p_device; the caller holds the driver lock afterwards.
	void start_locked(const String &p_device) {
		alsa()->set_output_device(p_device);
		AudioDriverManager::initialize(AudioDriverManager::find_driver("ALSA"));
		ASSERT_EQ(std::string(AudioDriver::get_singleton()->get_name()), "ALSA");
		AudioDriver::get_singleton()->lock();
		server = memnew(AudioServer);
		server->init();
	}

	static void wait_usec(uint64_t p_usec) {
		const uint64_t start = OS::get_singleton()->get_ticks_usec();
		while (OS::get_singleton()->get_ticks_usec() - start < p_usec) {
			OS::get_singleton()->delay_usec(1000);
		}
	}
};

TEST_F(AudioDriverAlsaTest, TheOSObjectRegistersALSABeforeTheDummy) {
	ASSERT_EQ(AudioDriverManager::get_driver_count(), 2);
	EXPECT_EQ(std::string(AudioDriverManager::get_driver(0)->get_name()), "ALSA");
	EXPECT_EQ(std::string(AudioDriverManager::get_driver(1)->get_name()), "Dummy");
	const PackedStringArray devices = alsa()->get_output_device_list();
	ASSERT_GE(devices.size(), 1);
	EXPECT_EQ(devices[0], "Default");
	EXPECT_EQ(alsa()->get_output_device(), "Default");
}

TEST_F(AudioDriverAlsaTest, AMissingDeviceFailsInitAndTheDummyTakesOver) {
	alsa()->set_output_device("no_such_pcm_device");
	ErrorCapture capture;
	AudioDriverManager::initialize(0);
	EXPECT_EQ(std::string(AudioDriver::get_singleton()->get_name()), "Dummy");
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().error, "All audio drivers failed, falling back to the dummy driver.");
	AudioDriverDummy::get_dummy_instance()->finish();
}

TEST_F(AudioDriverAlsaTest, TheNullDeviceIsPacedToRealTime) {
	start_locked("null");
	AudioDriver::get_singleton()->unlock();
	EXPECT_EQ(server->get_driver_name(), "ALSA");
	EXPECT_EQ(server->get_mix_rate(), 44100.0f);
	EXPECT_EQ(server->get_speaker_mode(), AudioServer::SPEAKER_MODE_STEREO);
	EXPECT_GT(server->get_output_latency(), 0.0);
	wait_usec(300000);
	const uint64_t mixed = server->get_mixed_frame_count();
	// 0.3 s is 13230 frames; the null device alone would take seconds of audio in that time.
	EXPECT_GT(mixed, 2000u);
	EXPECT_LT(mixed, 44100u) << "about real time, at most a device buffer ahead";
}

TEST_F(AudioDriverAlsaTest, TheFilePluginRecordsWhatTheModelPredicts) {
	TempFolder folder;
	ASSERT_FALSE(folder.get().empty());
	const std::string path = folder.get() + "/out.wav";
	start_locked(String::parse_utf8(("file:'" + path + "',wav").c_str()));
	Ref<AlsaTestPlayback> playback;
	playback.instantiate();
	server->start_playback_stream(playback, "Master", Vector<AudioFrame>({ AudioFrame(0.5f, 0.25f), AudioFrame(0.5f, 0.25f), AudioFrame(0.5f, 0.25f), AudioFrame(0.5f, 0.25f) }));
	AudioDriver::get_singleton()->unlock();
	wait_usec(250000);
	server->stop_playback_stream(playback);
	server->finish(); // Closes the device: the file is complete.
	memdelete(server);
	server = nullptr;
	playback.unref();

	std::vector<long> header;
	const std::vector<long> samples = alsa_read_wav(path, header);
	ASSERT_EQ(header, (std::vector<long>{ 2, 2, 44100 }));
	// Blocks of silence may come first (mixed before the server started the driver); the mix then
	// begins at a block start with 64 frames of carry, so the first signal frame is model frame 64.
	size_t first = 0;
	while (first < samples.size() && samples[first] == 0) {
		first++;
	}
	const std::vector<int64_t> model = alsa_model_samples("plain");
	ASSERT_EQ(model.size(), 4096u);
	ASSERT_GE(samples.size(), first + (2048 - 64) * 2) << "at least the modelled frames were written";
	ASSERT_EQ(first % 2, 0u);
	for (size_t i = 64 * 2; i < model.size(); i++) {
		ASSERT_EQ(samples[first + i - 64 * 2], long(model[i] >> 16)) << "sample " << i;
	}
}

} // namespace
