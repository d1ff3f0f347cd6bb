// The audio server's mix against SDL2's SDL_MixAudioFormat: 64 voices, each a looping one-second
// stereo buffer of 32-bit float samples at its own volume, mixed into 10 s of 44.1 kHz stereo
// output. The server runs its whole mix through the dummy driver in manual mode (playback list,
// 64-frame carry, volume ramps, master bus fader and peak, conversion to the driver's 32-bit
// samples); SDL mixes the same samples, 512 frames at a time, into a float buffer.

#include "bench/bench_support.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "platform/linux/os_linux.h"
#include "servers/audio/audio_driver.h"
#include "servers/audio/audio_driver_dummy.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/audio_stream.h"
#include "servers/audio/register_audio_types.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace {

constexpr int VOICES = 64;
constexpr int RATE = 44100;
constexpr int OUTPUT_FRAMES = RATE * 10;
constexpr int BLOCK = 512;

// The voices' samples: interleaved stereo floats, one second each, from a fixed generator.
const std::vector<std::vector<float>> &voice_samples() {
	static const std::vector<std::vector<float>> samples = [] {
		std::vector<std::vector<float>> all(VOICES);
		uint32_t state = 12345;
		for (std::vector<float> &voice : all) {
			voice.resize(size_t(RATE) * 2);
			for (float &s : voice) {
				state = state * 1664525u + 1013904223u;
				s = float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23) * 0.5f;
			}
		}
		return all;
	}();
	return samples;
}

float voice_volume(int p_voice) {
	return 0.5f / float(VOICES) * float(1 + p_voice % 4);
}

class BenchLoopPlayback : public AudioStreamPlayback {
	ZCLASS(BenchLoopPlayback, AudioStreamPlayback);

public:
	const float *samples = nullptr;
	int position = 0;
	void start(double) override {}
	void stop() override {}
	bool is_playing() const override { return true; }
	double get_playback_position() const override { return 0.0; }
	int mix(AudioFrame *p_buffer, float, int p_frames) override {
		for (int i = 0; i < p_frames; i++) {
			p_buffer[i] = AudioFrame(samples[position * 2], samples[position * 2 + 1]);
			position = position + 1 == RATE ? 0 : position + 1;
		}
		return p_frames;
	}
};

void BM_AudioServerMix64Voices(benchmark::State &state) {
	Engine *engine = memnew(Engine);
	ProjectSettings *settings = memnew(ProjectSettings);
	AudioDriverManager::reset();
	AudioDriverDummy *dummy = AudioDriverDummy::get_dummy_instance();
	dummy->set_use_threads(false);
	dummy->set_mix_rate(RATE);
	AudioDriverManager::initialize(AudioDriverManager::find_driver("Dummy"));
	AudioServer *server = memnew(AudioServer);
	server->init();
	std::vector<Ref<BenchLoopPlayback>> playbacks(VOICES);
	for (int v = 0; v < VOICES; v++) {
		playbacks[v].instantiate();
		playbacks[v]->samples = voice_samples()[v].data();
		Vector<AudioFrame> volumes;
		volumes.resize(AudioServer::MAX_CHANNELS_PER_BUS);
		volumes.fill(AudioFrame(voice_volume(v), voice_volume(v)));
		server->start_playback_stream(playbacks[v], "Master", volumes);
	}
	std::vector<int32_t> out(size_t(OUTPUT_FRAMES) * 2);
	for (auto _ : state) {
		dummy->mix_audio(OUTPUT_FRAMES, out.data());
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * OUTPUT_FRAMES);
	for (const Ref<BenchLoopPlayback> &playback : playbacks) {
		server->stop_playback_stream(playback);
	}
	dummy->mix_audio(BLOCK, out.data());
	server->update();
	server->update();
	playbacks.clear();
	server->finish();
	memdelete(server);
	AudioDriverManager::reset();
	memdelete(settings);
	memdelete(engine);
}
BENCHMARK(BM_AudioServerMix64Voices)->Unit(benchmark::kMillisecond);

void BM_SDLMixAudioFormat64Voices(benchmark::State &state) {
	std::vector<float> out(size_t(OUTPUT_FRAMES) * 2);
	std::vector<int> positions(VOICES, 0);
	// SDL's volume is 0..128 for unit gain; the same gains as the server's voices.
	std::vector<int> volumes(VOICES);
	for (int v = 0; v < VOICES; v++) {
		volumes[v] = int(voice_volume(v) * SDL_MIX_MAXVOLUME + 0.5f);
	}
	for (auto _ : state) {
		for (int done = 0; done < OUTPUT_FRAMES; done += BLOCK) {
			const int frames = OUTPUT_FRAMES - done < BLOCK ? OUTPUT_FRAMES - done : BLOCK;
			float *dst = out.data() + size_t(done) * 2;
			memset(dst, 0, size_t(frames) * 2 * sizeof(float));
			for (int v = 0; v < VOICES; v++) {
				const float *src = voice_samples()[v].data();
				// A voice that wraps inside a block is mixed in two calls.
				const int first = RATE - positions[v] < frames ? RATE - positions[v] : frames;
				SDL_MixAudioFormat(reinterpret_cast<Uint8 *>(dst), reinterpret_cast<const Uint8 *>(src + positions[v] * 2), AUDIO_F32SYS, Uint32(first * 2 * sizeof(float)), volumes[v]);
				if (first < frames) {
					SDL_MixAudioFormat(reinterpret_cast<Uint8 *>(dst + first * 2), reinterpret_cast<const Uint8 *>(src), AUDIO_F32SYS, Uint32((frames - first) * 2 * sizeof(float)), volumes[v]);
				}
				positions[v] = (positions[v] + frames) % RATE;
			}
		}
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * OUTPUT_FRAMES);
}
BENCHMARK(BM_SDLMixAudioFormat64Voices)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	OS_Linux *os = nullptr;
	return run_benchmarks(
			argc, argv,
			[&] {
				start_object_runtime();
				os = new OS_Linux;
				register_audio_server_classes();
				ClassDB::register_class<BenchLoopPlayback>();
				voice_samples();
			},
			[&] {
				delete os;
				finish_object_runtime();
			});
}
