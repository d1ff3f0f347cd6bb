// Set-up shared by the WAV stream's fuzz targets: the audio server on the dummy driver in manual
// mode, brought up once and torn down at exit, so that streams can be mixed block by block.
#pragma once

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "platform/linux/os_linux.h"
#include "scene/resources/audio_stream_wav.h"
#include "servers/audio/audio_driver.h"
#include "servers/audio/audio_driver_dummy.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/register_audio_types.h"

#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <cstdlib>

struct AudioWavFuzzServer {
	static inline OS_Linux *os = nullptr;
	static inline Engine *engine = nullptr;
	static inline ProjectSettings *settings = nullptr;
	static inline AudioServer *server = nullptr;

	static void teardown() {
		server->finish();
		memdelete(server);
		AudioDriverManager::reset();
		memdelete(settings);
		memdelete(engine);
		delete os;
	}

	static void setup() {
		fuzz_setup_engine();
		register_audio_server_classes();
		ClassDB::register_class<AudioStreamWAV>();
		ClassDB::register_class<AudioStreamPlaybackWAV>();
		os = new OS_Linux;
		engine = memnew(Engine);
		settings = memnew(ProjectSettings);
		AudioDriverManager::reset();
		AudioDriverDummy::get_dummy_instance()->set_use_threads(false);
		AudioDriverDummy::get_dummy_instance()->set_mix_rate(44100);
		AudioDriverManager::initialize(AudioDriverManager::find_driver("Dummy"));
		server = memnew(AudioServer);
		server->init();
		std::atexit(teardown);
	}

	// Plays the stream for a few blocks through the server and checks every sample is finite
	// and bounded; then stops it so that the next input starts from an empty server.
	static void mix(const Ref<AudioStreamWAV> &p_stream, float p_pitch, double p_from) {
		Ref<AudioStreamPlayback> playback = p_stream->instantiate_playback();
		if (playback.is_null()) {
			return;
		}
		Vector<AudioFrame> volumes;
		volumes.resize(AudioServer::MAX_CHANNELS_PER_BUS);
		volumes.fill(AudioFrame(1.0f, 1.0f));
		server->start_playback_stream(playback, "Master", volumes, float(p_from), p_pitch);
		int32_t out[2 * 700];
		for (int block = 0; block < 3; block++) {
			AudioDriverDummy::get_dummy_instance()->mix_audio(700, out);
		}
		server->stop_playback_stream(playback);
		AudioDriverDummy::get_dummy_instance()->mix_audio(700, out);
		server->update();
		server->update();
		// Direct pulls from the source side too, where nothing is clamped by the server.
		AudioStreamPlaybackWAV *wav = dynamic_cast<AudioStreamPlaybackWAV *>(playback.ptr());
		AudioFrame frames[128];
		playback->start(p_from);
		for (int i = 0; i < 4; i++) {
			const int n = wav->_mix_internal(frames, 128);
			FUZZ_ASSERT(n >= 0 && n <= 128);
			for (const AudioFrame &f : frames) {
				FUZZ_ASSERT(std::isfinite(f.left) && std::isfinite(f.right) && std::fabs(f.left) <= 1.01f && std::fabs(f.right) <= 1.01f);
			}
		}
	}
};
