// Test support of the audio scene tests: a running scene tree beside an audio server on the
// dummy driver in manual mode (44100 Hz, stereo), so that every mix happens on request, and the
// expected outputs that tools/gen_audio_wav_fixtures.py computed.
#pragma once

#include "core/object/class_db.h"
#include "servers/audio/audio_driver.h"
#include "servers/audio/audio_driver_dummy.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/register_audio_types.h"
#include "tests/scene/main/scene_main_test_environment.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Scenario name -> values, from tests/data/scene/audio/wav_model.txt.
inline const std::map<std::string, std::vector<double>> &audio_wav_model() {
	static const std::map<std::string, std::vector<double>> table = [] {
		std::map<std::string, std::vector<double>> result;
		std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/scene/audio/wav_model.txt");
		std::string line;
		while (std::getline(file, line)) {
			if (line.empty() || line[0] == '#') {
				continue;
			}
			std::istringstream in(line);
			std::string name;
			size_t count = 0;
			in >> name >> count;
			std::vector<double> values(count);
			for (size_t i = 0; i < count; i++) {
				in >> values[i];
			}
			result[name] = values;
		}
		return result;
	}();
	return table;
}

inline std::string audio_scene_data_path(const char *p_name) {
	return std::string(ZUNAR_TEST_DATA_DIR) + "/scene/audio/" + p_name;
}

class AudioSceneTest : public SceneTreeTestBase {
protected:
	AudioServer *server = nullptr;
	AudioDriverDummy *dummy = AudioDriverDummy::get_dummy_instance();

	void SetUp() override {
		if (!ClassDB::class_exists("AudioServer")) {
			register_audio_server_classes();
		}
		AudioDriverManager::reset();
		dummy->set_use_threads(false);
		dummy->set_mix_rate(44100);
		dummy->set_speaker_mode(AudioServer::SPEAKER_MODE_STEREO);
		AudioDriverManager::initialize(AudioDriverManager::find_driver("Dummy"));
		server = memnew(AudioServer);
		server->init();
		SceneTreeTestBase::SetUp();
	}

	void TearDown() override {
		SceneTreeTestBase::TearDown();
		server->finish();
		memdelete(server);
		AudioDriverManager::reset();
		dummy->set_use_threads(true);
		dummy->set_mix_rate(-1);
	}

	// Mixes p_frames frames through the dummy and returns the interleaved samples.
	std::vector<int32_t> mix(int p_frames) {
		std::vector<int32_t> out(size_t(p_frames) * dummy->get_channels(), 0);
		dummy->mix_audio(p_frames, out.data());
		return out;
	}
};
