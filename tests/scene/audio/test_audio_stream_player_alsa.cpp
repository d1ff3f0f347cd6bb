// End to end through a real output driver: an AudioStreamPlayer in a running tree plays a WAV
// file on the master bus while the ALSA driver's thread mixes into the file plugin; the WAV file
// it leaves, read back with Python's wave module, holds what the numpy model predicts.

#include "drivers/alsa/audio_driver_alsa.h"
#include "scene/audio/audio_stream_player.h"
#include "scene/main/window.h"
#include "scene/resources/audio_stream_wav.h"
#include "tests/scene/audio/audio_scene_test_support.h"
#include "tests/temp_folder.h"

#include <cstdio>

namespace {

// The 16-bit samples of a WAV file as Python's wave module reads them, after its channel count,
// sample width and rate.
std::vector<long> player_alsa_read_wav(const std::string &p_path, std::vector<long> &r_header) {
	const std::string command = "/usr/bin/python3 -c \"import wave, array, sys\n"
								"w = wave.open(sys.argv[1])\n"
								"print(w.getnchannels(), w.getsampwidth(), w.getframerate())\n"
								"a = array.array('h', w.readframes(w.getnframes()))\n"
								"print(' '.join(map(str, a)))\" '" +
			p_path + "'";
	std::vector<long> samples;
	FILE *pipe = popen(command.c_str(), "r");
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

struct PlayerAlsaFinishedLog : public Object {
	ZCLASS(PlayerAlsaFinishedLog, Object);

public:
	int count = 0;
	void on_finished() { count++; }
};

class AudioStreamPlayerAlsaTest : public SceneTreeTestBase {};

TEST_F(AudioStreamPlayerAlsaTest, PlayerOutputLeavesTheFilePluginAsTheModelPredicts) {
	if (!ClassDB::class_exists("AudioServer")) {
		register_audio_server_classes();
	}
	TempFolder folder;
	ASSERT_FALSE(folder.get().empty());
	const std::string path = folder.get() + "/player.wav";
	AudioDriverALSA *alsa = memnew(AudioDriverALSA);
	AudioDriverManager::reset();
	AudioDriverManager::add_driver(alsa);
	alsa->set_output_device(String::parse_utf8(("file:'" + path + "',wav").c_str()));
	AudioDriverManager::initialize(AudioDriverManager::find_driver("ALSA"));
	ASSERT_EQ(std::string(AudioDriver::get_singleton()->get_name()), "ALSA");
	AudioDriver::get_singleton()->lock();
	AudioServer *server = memnew(AudioServer);
	server->init();

	PlayerAlsaFinishedLog *finished = memnew(PlayerAlsaFinishedLog);
	Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_file(audio_scene_data_path("player_mono16.wav").c_str());
	ASSERT_TRUE(stream.is_valid());
	AudioStreamPlayer *player = memnew(AudioStreamPlayer);
	player->set_stream(stream);
	player->connect("finished", callable_mp(finished, &PlayerAlsaFinishedLog::on_finished));
	tree->get_root()->add_child(player);
	player->play();
	AudioDriver::get_singleton()->unlock();
	// Frames of the tree while the driver's thread mixes in real time.
	for (int i = 0; i < 25; i++) {
		OS::get_singleton()->delay_usec(10000);
		server->update();
		tree->process(0.01);
	}
	EXPECT_EQ(finished->count, 1);
	EXPECT_FALSE(player->is_playing());
	memdelete(player);
	memdelete(finished);
	stream.unref();
	server->finish(); // Closes the device: the file is complete.
	memdelete(server);
	AudioDriverManager::reset();
	memdelete(alsa);

	std::vector<long> header;
	const std::vector<long> samples = player_alsa_read_wav(path, header);
	ASSERT_EQ(header, (std::vector<long>{ 2, 2, 44100 }));
	// The recording and the model line up at their first sound.
	const std::vector<double> &model = audio_wav_model().at("player_mono16");
	size_t first = 0;
	while (first < samples.size() && samples[first] == 0) {
		first++;
	}
	size_t model_first = 0;
	while (model_first < model.size() && model[model_first] == 0) {
		model_first++;
	}
	ASSERT_LT(model_first, model.size());
	ASSERT_GE(samples.size(), first + (model.size() - model_first));
	for (size_t i = model_first; i < model.size(); i++) {
		ASSERT_EQ(samples[first + i - model_first], long(int64_t(model[i]) >> 16)) << "sample " << i;
	}
}

} // namespace
