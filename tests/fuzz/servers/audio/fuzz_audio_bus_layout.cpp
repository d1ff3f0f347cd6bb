// Fuzzes bus layouts as files and scripts hand them over: "key=value" lines set on an
// AudioBusLayout (values read as integers, floats, booleans, "effect", "null" or text), the
// layout applied with set_bus_layout, and a few blocks mixed from a playback routed to the
// layout's buses. Nothing may crash, grow without bound or put a non-finite sample out.

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "platform/linux/os_linux.h"
#include "servers/audio/audio_bus_layout.h"
#include "servers/audio/audio_driver.h"
#include "servers/audio/audio_driver_dummy.h"
#include "servers/audio/audio_effect.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/audio_stream.h"
#include "servers/audio/register_audio_types.h"

#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <vector>

namespace {

// Halves every sample, so a bus that runs the effect gives output that differs from its input but
// stays finite when the input is.
class FuzzLayoutGainInstance : public AudioEffectInstance {
	ZCLASS(FuzzLayoutGainInstance, AudioEffectInstance);

public:
	void process(const AudioFrame *p_src, AudioFrame *p_dst, int p_frame_count) override {
		for (int i = 0; i < p_frame_count; i++) {
			p_dst[i] = p_src[i] * 0.5f;
		}
	}
};

class FuzzLayoutGainEffect : public AudioEffect {
	ZCLASS(FuzzLayoutGainEffect, AudioEffect);

public:
	// Gives a new instance on every call, so two users of one effect share no instance.
	Ref<AudioEffectInstance> instantiate() override {
		Ref<FuzzLayoutGainInstance> instance;
		instance.instantiate();
		return instance;
	}
};

class FuzzLayoutPlayback : public AudioStreamPlayback {
	ZCLASS(FuzzLayoutPlayback, AudioStreamPlayback);

public:
	// Counts frames across mix calls, so the waveform carries on from one block to the next
	// instead of restarting.
	int64_t position = 0;
	void start(double) override {}
	void stop() override {}
	// Always true and mix always fills the whole request, so the playback never ends by itself:
	// the test has to stop it.
	bool is_playing() const override { return true; }
	double get_playback_position() const override { return 0.0; }
	int mix(AudioFrame *p_buffer, float, int p_frames) override {
		for (int i = 0; i < p_frames; i++, position++) {
			// Two ramps within -0.5 and 0.5 with different periods, so left and right differ.
			// Position 96 gives about 0.49 on the left; position 97 wraps it to -0.5 while the
			// right is at 8/89 - 0.5, about -0.41.
			p_buffer[i] = AudioFrame(float(position % 97) / 97.0f - 0.5f, float(position % 89) / 89.0f - 0.5f);
		}
		return p_frames;
	}
};

OS_Linux *fuzz_os = nullptr;
Engine *fuzz_engine = nullptr;
ProjectSettings *fuzz_settings = nullptr;
AudioServer *fuzz_server = nullptr;

// Undoes the setup in reverse: the server is finished and freed while the drivers, settings,
// engine and OS object still exist. The OS object came from plain new, so it goes with delete; the
// others came from memnew and need memdelete.
void fuzz_audio_teardown() {
	fuzz_server->finish();
	memdelete(fuzz_server);
	AudioDriverManager::reset();
	memdelete(fuzz_settings);
	memdelete(fuzz_engine);
	delete fuzz_os;
}

// The order of the tests picks the type: the fixed words come first, then integer before float, so
// "3" becomes an integer and "3.5" a float. What matches nothing stays text.
Variant fuzz_layout_value(const String &p_text) {
	if (p_text == "effect") {
		Ref<FuzzLayoutGainEffect> effect;
		effect.instantiate();
		return effect;
	}
	if (p_text == "null") {
		return Variant();
	}
	if (p_text == "true" || p_text == "false") {
		return p_text == "true";
	}
	if (p_text.is_valid_int()) {
		return p_text.to_int();
	}
	if (p_text.is_valid_float()) {
		return p_text.to_float();
	}
	return p_text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	register_audio_server_classes();
	ClassDB::register_class<FuzzLayoutGainEffect>();
	ClassDB::register_class<FuzzLayoutGainInstance>();
	ClassDB::register_class<FuzzLayoutPlayback>();
	fuzz_os = new OS_Linux;
	fuzz_engine = memnew(Engine);
	fuzz_settings = memnew(ProjectSettings);
	AudioDriverManager::reset();
	// With threads off, mixing happens when the test calls mix_audio, which keeps a run
	// repeatable. This is set before the driver is initialized.
	AudioDriverDummy::get_dummy_instance()->set_use_threads(false);
	AudioDriverDummy::get_dummy_instance()->set_mix_rate(44100);
	AudioDriverManager::initialize(AudioDriverManager::find_driver("Dummy"));
	fuzz_server = memnew(AudioServer);
	fuzz_server->init();
	// Registered last, when all four globals that the handler uses exist.
	std::atexit(fuzz_audio_teardown);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const Vector<String> lines = fuzz_text(data, size).split("\n");
	Ref<AudioBusLayout> layout;
	layout.instantiate();
	for (const String &line : lines) {
		// Splits at the first equals sign, so "a=b=c" sets "a" to "b=c". A line without one is
		// skipped, while "=x" is still tried with an empty name.
		const int equals = line.find("=");
		if (equals < 0) {
			continue;
		}
		layout->set(line.substr(0, equals), fuzz_layout_value(line.substr(equals + 1)));
	}
	FUZZ_ASSERT(layout->buses.size() <= AudioBusLayout::MAX_BUSES);
	for (const AudioBusLayout::Bus &bus : layout->buses) {
		FUZZ_ASSERT(bus.effects.size() <= AudioBusLayout::MAX_EFFECTS_PER_BUS);
	}
	fuzz_server->set_bus_layout(layout);
	// Together with the name check below, this requires at least one bus even when the input sets
	// nothing.
	FUZZ_ASSERT(fuzz_server->get_bus_count() == layout->buses.size());
	FUZZ_ASSERT(fuzz_server->get_bus_name(0) == "Master");

	// A playback routed to the first buses of the layout, by name.
	Ref<FuzzLayoutPlayback> playback;
	playback.instantiate();
	HashMap<StringName, Vector<AudioFrame>> routing;
	// The map is keyed by bus name, so a repeated name would replace its entry, and the limit
	// counts distinct names.
	for (int i = 0; i < fuzz_server->get_bus_count() && routing.size() < AudioServer::MAX_BUSES_PER_PLAYBACK; i++) {
		Vector<AudioFrame> volumes;
		volumes.resize(AudioServer::MAX_CHANNELS_PER_BUS);
		volumes.fill(AudioFrame(1.0f, 0.5f));
		routing[fuzz_server->get_bus_name(i)] = volumes;
	}
	fuzz_server->start_playback_stream(playback, routing);
	// Two values for each of the 1300 frames.
	std::vector<int32_t> out(2 * 1300);
	AudioDriverDummy::get_dummy_instance()->mix_audio(1300, out.data());
	fuzz_server->stop_playback_stream(playback);
	// Mixes on after the stop request, overwriting the first 1024 values. The loop below therefore
	// checks 512 frames from after the stop and the remaining 788 from the first mix.
	AudioDriverDummy::get_dummy_instance()->mix_audio(512, out.data());
	for (int32_t sample : out) {
		FUZZ_ASSERT(sample >= -2147481600 && sample <= 2147481600);
	}
	fuzz_server->update();
	fuzz_server->update();
	// Back to the single master bus, so every input starts from the same server.
	fuzz_server->set_bus_count(1);
	fuzz_server->update();
	return 0;
}
