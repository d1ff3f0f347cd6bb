// Test helpers of the audio server's tests: an engine brought up far enough for the server (OS,
// project settings, the audio classes), the server on the dummy driver in manual mode so that
// every mix happens on request, and a playback that produces a fixed, computable signal.
#pragma once

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/object/class_db.h"
#include "platform/linux/os_linux.h"
#include "servers/audio/audio_bus_layout.h"
#include "servers/audio/audio_driver.h"
#include "servers/audio/audio_driver_dummy.h"
#include "servers/audio/audio_effect.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/audio_stream.h"

#include "tests/object_test_support.h"

#include <cmath>
#include <vector>

// Frame n of the test signal: two different saw-like waves in about -0.5 .. 0.5.
inline AudioFrame audio_test_signal(int64_t p_frame) {
	return AudioFrame(float((p_frame * 37) % 101) / 101.0f - 0.5f, float((p_frame * 53) % 89) / 89.0f - 0.45f);
}

// Plays audio_test_signal from frame 0 for `length` frames (or forever when length is -1).
class AudioTestPlayback : public AudioStreamPlayback {
	ZCLASS(AudioTestPlayback, AudioStreamPlayback);

public:
	int64_t length = -1;
	int64_t position = 0;
	bool playing = false;
	int mix_calls = 0;

	void start(double p_from_position) override {
		position = int64_t(p_from_position * 44100.0);
		playing = true;
	}
	void stop() override { playing = false; }
	bool is_playing() const override { return playing; }
	double get_playback_position() const override { return double(position) / 44100.0; }
	int mix(AudioFrame *p_buffer, float, int p_frames) override {
		mix_calls++;
		int produced = 0;
		for (; produced < p_frames; produced++) {
			if (length >= 0 && position >= length) {
				break;
			}
			p_buffer[produced] = audio_test_signal(position++);
		}
		// The rest of the block is silence.
		for (int i = produced; i < p_frames; i++) {
			p_buffer[i] = AudioFrame();
		}
		if (produced < p_frames) {
			playing = false;
		}
		return produced;
	}
};

// An effect whose instances multiply by a gain and count their calls.
class AudioTestGainEffectInstance;
class AudioTestGainEffect : public AudioEffect {
	ZCLASS(AudioTestGainEffect, AudioEffect);

public:
	float gain = 0.5f;
	bool wants_silence = false;
	int instances_made = 0;
	Ref<AudioEffectInstance> instantiate() override;
};

class AudioTestGainEffectInstance : public AudioEffectInstance {
	ZCLASS(AudioTestGainEffectInstance, AudioEffectInstance);

public:
	Ref<AudioTestGainEffect> effect;
	int process_calls = 0;
	void process(const AudioFrame *p_src, AudioFrame *p_dst, int p_frame_count) override {
		process_calls++;
		for (int i = 0; i < p_frame_count; i++) {
			p_dst[i] = p_src[i] * effect->gain;
		}
	}
	bool process_silence() const override { return effect->wants_silence; }
};

inline Ref<AudioEffectInstance> AudioTestGainEffect::instantiate() {
	Ref<AudioTestGainEffectInstance> instance;
	instance.instantiate();
	instance->effect = Ref<AudioTestGainEffect>(this);
	instances_made++;
	return instance;
}

// Four equal volume frames (one per possible channel pair).
inline Vector<AudioFrame> audio_test_volumes(float p_left, float p_right) {
	Vector<AudioFrame> volumes;
	for (int i = 0; i < AudioServer::MAX_CHANNELS_PER_BUS; i++) {
		volumes.push_back(AudioFrame(p_left, p_right));
	}
	return volumes;
}

// The server on the dummy driver in manual mode at 44100 Hz, stereo.
class AudioServerTest : public ObjectLeakCheckTest {
protected:
	OS_Linux *os = nullptr;
	Engine *engine = nullptr;
	ProjectSettings *settings = nullptr;
	AudioServer *server = nullptr;
	AudioDriverDummy *dummy = AudioDriverDummy::get_dummy_instance();

	static void SetUpTestSuite() {
		ClassDB::register_abstract_class<AudioServer>();
		ClassDB::register_class<AudioStream>();
		ClassDB::register_class<AudioStreamPlayback>();
		ClassDB::register_class<AudioEffect>();
		ClassDB::register_class<AudioEffectInstance>();
		ClassDB::register_class<AudioBusLayout>();
		ClassDB::register_class<AudioSample>();
		ClassDB::register_class<AudioSamplePlayback>();
		ClassDB::register_class<AudioTestPlayback>();
		ClassDB::register_class<AudioTestGainEffect>();
		ClassDB::register_class<AudioTestGainEffectInstance>();
	}

	// Override to change the driver before the server starts.
	virtual void configure_driver() {
		dummy->set_use_threads(false);
		dummy->set_mix_rate(44100);
		dummy->set_speaker_mode(AudioServer::SPEAKER_MODE_STEREO);
	}

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		os = new OS_Linux;
		engine = memnew(Engine);
		settings = memnew(ProjectSettings);
		AudioDriverManager::reset();
		configure_driver();
		AudioDriverManager::initialize(AudioDriverManager::find_driver("Dummy"));
		server = memnew(AudioServer);
		server->init();
	}

	void TearDown() override {
		server->finish();
		memdelete(server);
		AudioDriverManager::reset();
		dummy->set_use_threads(true);
		dummy->set_mix_rate(-1);
		dummy->set_speaker_mode(AudioServer::SPEAKER_MODE_STEREO);
		memdelete(settings);
		memdelete(engine);
		delete os;
		ObjectLeakCheckTest::TearDown();
	}

	// Mixes p_frames frames through the dummy and returns the interleaved samples.
	std::vector<int32_t> mix(int p_frames) {
		std::vector<int32_t> out(size_t(p_frames) * dummy->get_channels(), 0x5a5a5a5a);
		dummy->mix_audio(p_frames, out.data());
		return out;
	}
};
