// Buses, effect chains and bus layouts of the audio server: naming, counting, adding, removing,
// moving, renaming, the scalar settings, the signals, the refusals with their texts, the effect
// instances per channel, and layouts applied and generated.

#include "tests/servers/audio/audio_test_support.h"

#include "core/object/callable_method_pointer.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives gtest a type it can compare and print. The string is copied before the temporary UTF-8
// buffer goes away at the end of the statement.
std::string bus_test_text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// Records the server's signals.
class AudioBusSignalRecorder : public Object {
	ZCLASS(AudioBusSignalRecorder, Object);

public:
	int layout_changes = 0;
	std::vector<std::string> renames;
	void on_layout_changed() { layout_changes++; }
	// Packs a rename into one text, such as 1:New Bus->Drums, so that a whole sequence can be
	// compared in one go.
	void on_renamed(int p_index, const StringName &p_old, const StringName &p_new) {
		renames.push_back(std::to_string(p_index) + ":" + bus_test_text(p_old) + "->" + bus_test_text(p_new));
	}
};

class AudioServerBuses : public AudioServerTest {
protected:
	AudioBusSignalRecorder *recorder = nullptr;

	void SetUp() override {
		AudioServerTest::SetUp();
		// Connected only after the base set-up, so changes made while the server came up are not
		// in the counts.
		recorder = memnew(AudioBusSignalRecorder);
		server->connect("bus_layout_changed", callable_mp(recorder, &AudioBusSignalRecorder::on_layout_changed));
		server->connect("bus_renamed", callable_mp(recorder, &AudioBusSignalRecorder::on_renamed));
	}
	void TearDown() override {
		// Goes first, while the server it is connected to still exists.
		memdelete(recorder);
		AudioServerTest::TearDown();
	}

	// Lists the names in bus order, so one comparison covers both the count and the positions.
	std::vector<std::string> names() const {
		std::vector<std::string> out;
		for (int i = 0; i < server->get_bus_count(); i++) {
			out.push_back(bus_test_text(server->get_bus_name(i)));
		}
		return out;
	}
};

TEST_F(AudioServerBuses, SetBusCountNamesNewBusesAndSendsThemToMaster) {
	// New names start without a number and then count from 2. The two buses added here give a
	// single signal, sent for the call and not per bus.
	server->set_bus_count(3);
	EXPECT_EQ(names(), (std::vector<std::string>{ "Master", "New Bus", "New Bus 2" }));
	EXPECT_EQ(server->get_bus_send(1), StringName("Master"));
	EXPECT_EQ(server->get_bus_send(2), StringName("Master"));
	EXPECT_EQ(recorder->layout_changes, 1);
	server->set_bus_count(3);
	EXPECT_EQ(recorder->layout_changes, 2) << "the same count still notifies";

	server->set_bus_volume_db(1, -3.0f);
	// Shrinking removes buses from the end, so bus 1 stays and keeps its volume.
	server->set_bus_count(2);
	EXPECT_EQ(names(), (std::vector<std::string>{ "Master", "New Bus" }));
	EXPECT_EQ(server->get_bus_volume_db(1), -3.0f);
	EXPECT_EQ(server->get_bus_index("New Bus 2"), -1);

	server->set_bus_count(255);
	EXPECT_EQ(server->get_bus_count(), 255);

	// A count of 0 would take the master away, and 256 is one past the highest count allowed.
	// Either way one error is logged and the buses stay as they were.
	const struct {
		int count;
		const char *error;
	} refused[] = {
		{ 0, "Condition \"p_count < 1\" is true." },
		{ 256, "Index p_count = 256 is out of bounds (256 = 256)." },
	};
	for (const auto &r : refused) {
		ErrorCapture capture;
		server->set_bus_count(r.count);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.last_error(), r.error);
		EXPECT_EQ(server->get_bus_count(), 255);
	}
}

TEST_F(AudioServerBuses, AddBusPositionsAndNames) {
	// Position 0 belongs to the master, so a bus added there lands at 1.
	server->add_bus(0);
	EXPECT_EQ(names(), (std::vector<std::string>{ "Master", "New Bus" }));
	EXPECT_EQ(server->get_bus_send(1), StringName()) << "an added bus keeps an empty send";
	server->add_bus();
	// Again placed right behind the master, this time moving the two earlier buses up by one.
	server->add_bus(0);
	EXPECT_EQ(names(), (std::vector<std::string>{ "Master", "New Bus 3", "New Bus", "New Bus 2" }));
	// A position past the end appends.
	server->add_bus(7);
	EXPECT_EQ(names().back(), "New Bus 4");
	// Bus 2 is the one called New Bus at this point, so its name becomes free for the next add.
	server->remove_bus(2);
	server->add_bus();
	EXPECT_EQ(names().back(), "New Bus") << "the lowest free name is reused";
	// Five adds and one removal, with one signal apiece.
	EXPECT_EQ(recorder->layout_changes, 6);

	// Below -1: refused before a bus is named, so no name is left in the map.
	ErrorCapture capture;
	server->add_bus(-2);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.last_error(), "Condition \"p_at_pos < -1\" is true.");
	EXPECT_EQ(server->get_bus_count(), 5);
	// 0 is also the answer for a name the lookup does not know, so it means here that New Bus 5
	// was never entered.
	EXPECT_EQ(server->thread_find_bus("New Bus 5"), 0);
}

TEST_F(AudioServerBuses, RemoveAndMoveFollowTheirRules) {
	server->set_bus_count(4);
	server->set_bus_send(3, "New Bus");
	{
		ErrorCapture capture;
		server->remove_bus(0);
		server->remove_bus(4);
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_index == 0\" is true.");
		EXPECT_EQ(capture.errors[1].error, "Index p_index = 4 is out of bounds (buses.size() = 4).");
	}
	server->remove_bus(1);
	// Bus 3 has moved down to index 2 and still sends to the name of the bus just removed. Sends
	// are names, not references to a bus.
	EXPECT_EQ(server->get_bus_send(2), StringName("New Bus")) << "sends keep a removed name";
	server->set_bus_count(4);

	// The target is a position in the list as it is before the move. Going from 1 to 3, the bus
	// leaves a gap that shifts the rest down, so it lands at 2; going from 3 to 1 there is nothing
	// to shift. Both -1 and the bus count, 4, mean the end, which is index 3.
	const struct {
		int bus;
		int to;
		int lands_at;
	} moves[] = { { 1, 3, 2 }, { 3, 1, 1 }, { 1, -1, 3 }, { 1, 4, 3 } };
	for (const auto &m : moves) {
		// Followed by name, because each row starts from the order that the previous one left.
		const std::string moved = bus_test_text(server->get_bus_name(m.bus));
		server->move_bus(m.bus, m.to);
		EXPECT_EQ(bus_test_text(server->get_bus_name(m.lands_at)), moved) << m.bus << " to " << m.to;
	}
	const int changes = recorder->layout_changes;
	// A move to its own place returns without a signal.
	server->move_bus(2, 2);
	EXPECT_EQ(recorder->layout_changes, changes);
	ErrorCapture capture;
	// The master can neither be moved nor have another bus put before it.
	server->move_bus(0, 2);
	server->move_bus(1, 0);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_bus < 1 || p_bus >= buses.size()\" is true.");
	EXPECT_EQ(capture.errors[1].error, "Condition \"p_to_pos != -1 && (p_to_pos < 1 || p_to_pos > buses.size())\" is true.");
}

TEST_F(AudioServerBuses, RenamingKeepsNamesUnique) {
	server->set_bus_count(4);
	recorder->renames.clear();
	// A bus's own current name counts as taken. On the third row bus 2 is already Drums 2 and asks
	// for Drums again, so it becomes Drums 3. An empty name is accepted as it is.
	const struct {
		int bus;
		const char *name;
		const char *result;
	} renames[] = {
		{ 1, "Drums", "Drums" },
		{ 2, "Drums", "Drums 2" },
		{ 2, "Drums", "Drums 3" },
		{ 3, "Master", "Master 2" },
		{ 3, "", "" },
	};
	for (const auto &r : renames) {
		server->set_bus_name(r.bus, r.name);
		EXPECT_EQ(bus_test_text(server->get_bus_name(r.bus)), r.result);
	}
	EXPECT_EQ(recorder->renames, (std::vector<std::string>{ "1:New Bus->Drums", "2:New Bus 2->Drums 2", "2:Drums 2->Drums 3", "3:New Bus 3->Master 2", "3:Master 2->" }));
	server->set_bus_name(1, "Drums");
	server->set_bus_name(0, "Main");
	EXPECT_EQ(recorder->renames.size(), 5u) << "no signal for the same name or a refused master name";
	EXPECT_EQ(server->get_bus_name(0), "Master");
	EXPECT_EQ(server->get_bus_index("Drums 3"), 2);
	EXPECT_EQ(server->thread_find_bus("Drums 3"), 0) << "mix indices are set by the mix";
}

TEST_F(AudioServerBuses, ScalarSettingsAndTheirIndexErrors) {
	server->set_bus_count(2);
	server->set_bus_volume_db(1, -6.0f);
	// -6 dB as a factor is 10^(-6/20), about 0.501.
	EXPECT_NEAR(server->get_bus_volume_linear(1), 0.501187f, 1e-5f);
	server->set_bus_volume_linear(1, 1.0f);
	EXPECT_EQ(server->get_bus_volume_db(1), 0.0f);
	server->set_bus_solo(1, true);
	server->set_bus_mute(1, true);
	server->set_bus_bypass_effects(1, true);
	EXPECT_TRUE(server->is_bus_solo(1));
	EXPECT_TRUE(server->is_bus_mute(1));
	EXPECT_TRUE(server->is_bus_bypassing_effects(1));
	// Nothing has been mixed yet, so the peak is at its floor of -200 dB.
	EXPECT_EQ(server->get_bus_peak_volume_left_db(1, 0), -200.0f);

	ErrorCapture capture;
	// A getter with a bad index logs one error and returns an empty or zero value. The fourth call
	// uses a valid bus but a bad channel: in stereo a bus has a single channel pair, index 0.
	EXPECT_EQ(server->get_bus_name(5), String());
	EXPECT_EQ(server->get_bus_channels(-1), 0);
	EXPECT_FALSE(server->is_bus_mute(2));
	EXPECT_EQ(server->get_bus_peak_volume_right_db(0, 1), 0.0f);
	server->set_bus_volume_db(9, 1.0f);
	ASSERT_EQ(capture.errors.size(), 5u);
	EXPECT_EQ(capture.errors[0].error, "Index p_bus = 5 is out of bounds (buses.size() = 2).");
	EXPECT_EQ(capture.errors[3].error, "Index p_channel = 1 is out of bounds (buses[p_bus]->channels.size() = 1).");
}

TEST_F(AudioServerBuses, EffectChainsGetFreshInstancesPerChannel) {
	server->set_bus_count(2);
	Ref<AudioTestGainEffect> effect;
	effect.instantiate();
	// The same effect may stand in a chain more than once. Its places get separate instances, as
	// the comparison below shows.
	for (int i = 0; i < 3; i++) {
		server->add_bus_effect(1, effect);
	}
	EXPECT_EQ(server->get_bus_effect_count(1), 3);
	EXPECT_TRUE(server->is_bus_effect_enabled(1, 2));
	Ref<AudioEffectInstance> first = server->get_bus_effect_instance(1, 0);
	EXPECT_NE(first, server->get_bus_effect_instance(1, 1));

	server->set_bus_effect_enabled(1, 0, false);
	server->set_bus_effect_enabled(1, 0, true);
	EXPECT_EQ(first, server->get_bus_effect_instance(1, 0)) << "enabling keeps instances";

	Ref<AudioTestGainEffect> other;
	other.instantiate();
	// Inserted at 1, which moves the second and third effects up by one and makes the chain four
	// long.
	server->add_bus_effect(1, other, 1);
	EXPECT_EQ(server->get_bus_effect(1, 1), other);
	EXPECT_NE(first, server->get_bus_effect_instance(1, 0)) << "any change rebuilds every instance";

	// Marks the effect at 0 before the swap, so that the flag can be followed to index 1.
	server->set_bus_effect_enabled(1, 0, false);
	server->swap_bus_effects(1, 0, 1);
	EXPECT_EQ(server->get_bus_effect(1, 0), other);
	EXPECT_FALSE(server->is_bus_effect_enabled(1, 1)) << "the flag travels with its effect";

	{
		ErrorCapture capture;
		const Ref<AudioEffectInstance> before = server->get_bus_effect_instance(1, 0);
		server->remove_bus_effect(1, 9);
		EXPECT_EQ(server->get_bus_effect_count(1), 4);
		EXPECT_NE(before, server->get_bus_effect_instance(1, 0)) << "a refused removal still rebuilds";
		// Bus 0 has no effects, so this logs an error and gives a null reference.
		EXPECT_EQ(server->get_bus_effect_instance(0, 0), Ref<AudioEffectInstance>());
		server->add_bus_effect(1, Ref<AudioEffect>());
		ASSERT_EQ(capture.errors.size(), 3u);
		EXPECT_EQ(capture.errors[1].error, "Index p_effect = 0 is out of bounds (buses[p_bus]->effects.size() = 0).");
		EXPECT_EQ(capture.errors[2].error, "Condition \"p_effect.is_null()\" is true.");
	}
	server->remove_bus_effect(1, 0);
	EXPECT_EQ(server->get_bus_effect_count(1), 3);
}

TEST_F(AudioServerBuses, EffectsProcessLiveChannelsAndThoseThatAskForSilence) {
	Ref<AudioTestGainEffect> effect;
	effect.instantiate();
	effect->gain = 0.5f;
	server->add_bus_effect(0, effect);
	Ref<AudioTestPlayback> playback;
	playback.instantiate();
	server->start_playback_stream(playback, "Master", audio_test_volumes(1.0f, 1.0f));
	const std::vector<int32_t> out = mix(512);
	// Frame 64 carries signal frame 0, halved by the effect.
	const AudioFrame expected = audio_test_signal(0) * 0.5f;
	// Sample 128 is the left side of frame 64. The value is scaled to 20 bits, cut to an integer
	// and then shifted up by 11 bits, so 1.0 would become 1048575 * 2048 = 2147481600.
	EXPECT_EQ(out[128], int32_t(expected.left * 1048575.0f) * 2048);
	Ref<AudioTestGainEffectInstance> instance = server->get_bus_effect_instance(0, 0);
	EXPECT_EQ(instance->process_calls, 1);

	// The instance stays in place during a bypass but is no longer called, so its counter stands
	// still.
	server->set_bus_bypass_effects(0, true);
	mix(512);
	EXPECT_EQ(instance->process_calls, 1);
	server->stop_playback_stream(playback);
	mix(512);
	server->update();
}

// A plain AudioEffect creates no instance. It keeps its place in the chain with a null instance,
// which the mix has to step over.
TEST_F(AudioServerBuses, AnEffectWithoutInstanceIsSkipped) {
	Ref<AudioEffect> bare;
	bare.instantiate();
	ErrorCapture capture;
	server->add_bus_effect(0, bare);
	EXPECT_EQ(server->get_bus_effect_instance(0, 0), Ref<AudioEffectInstance>());
	Ref<AudioTestPlayback> playback;
	playback.instantiate();
	server->start_playback_stream(playback, "Master", audio_test_volumes(1.0f, 1.0f));
	const std::vector<int32_t> out = mix(512);
	EXPECT_EQ(out[128], int32_t(audio_test_signal(0).left * 1048575.0f) * 2048) << "the block passes unchanged";
	server->stop_playback_stream(playback);
	mix(512);
	server->update();
}

TEST_F(AudioServerBuses, LayoutsReplaceAllBusesAndGenerateBack) {
	Ref<AudioTestGainEffect> reverb;
	reverb.instantiate();
	Ref<AudioTestGainEffect> delay;
	delay.instantiate();
	Ref<AudioBusLayout> layout;
	layout.instantiate();
	// Neither this name nor the send below survives: bus 0 becomes Master with an empty send.
	layout->set("bus/0/name", "Main");
	layout->set("bus/0/send", "Elsewhere");
	layout->set("bus/1/name", "Music");
	layout->set("bus/1/send", "Master");
	layout->set("bus/1/volume_db", -4.5);
	layout->set("bus/1/mute", true);
	layout->set("bus/1/effect/0/effect", reverb);
	layout->set("bus/1/effect/0/enabled", true);
	// Slot 1 is left out. Applying the layout closes the gap, so this effect ends up at index 1 of
	// a chain of two.
	layout->set("bus/1/effect/2/effect", delay);
	layout->set("bus/1/effect/2/enabled", false);
	// A layout may repeat a name, even the master's, where set_bus_name() would have added a
	// number.
	layout->set("bus/2/name", "Master");
	const int changes = recorder->layout_changes;

	server->set_bus_layout(layout);
	EXPECT_EQ(recorder->layout_changes, changes) << "no signal";
	EXPECT_EQ(names(), (std::vector<std::string>{ "Master", "Music", "Master" }));
	EXPECT_EQ(server->get_bus_send(0), StringName());
	EXPECT_EQ(server->get_bus_volume_db(1), -4.5f);
	EXPECT_TRUE(server->is_bus_mute(1));
	ASSERT_EQ(server->get_bus_effect_count(1), 2);
	EXPECT_EQ(server->get_bus_effect(1, 0), reverb);
	EXPECT_EQ(server->get_bus_effect(1, 1), delay);
	EXPECT_FALSE(server->is_bus_effect_enabled(1, 1));
	// The name lookup knows the new indices only after a block has been mixed.
	mix(512);
	EXPECT_EQ(server->thread_find_bus("Master"), 2) << "a later name replaces an earlier one in the map";

	const Ref<AudioBusLayout> generated = server->generate_bus_layout();
	// Clears the buses away first, so that what is compared afterwards can only come from the
	// generated layout.
	server->set_bus_count(1);
	server->set_bus_layout(generated);
	EXPECT_EQ(names(), (std::vector<std::string>{ "Master", "Music", "Master" }));
	EXPECT_EQ(server->get_bus_effect(1, 1), delay);
	EXPECT_EQ(server->get_bus_send(1), StringName("Master"));

	ErrorCapture capture;
	// A null layout is refused before anything is replaced, so the three buses stay.
	server->set_bus_layout(Ref<AudioBusLayout>());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.last_error(), "Condition \"p_bus_layout.is_null() || p_bus_layout->buses.is_empty()\" is true.");
	EXPECT_EQ(server->get_bus_count(), 3);
}

TEST_F(AudioServerBuses, ALayoutOfThreeHundredBusesIsAccepted) {
	Ref<AudioBusLayout> layout;
	layout.instantiate();
	// Setting one property of bus 299 makes the layout 300 buses long. The limit of 255 in
	// set_bus_count() does not apply to layouts.
	layout->set("bus/299/name", "Last");
	server->set_bus_layout(layout);
	EXPECT_EQ(server->get_bus_count(), 300);
	EXPECT_EQ(server->get_bus_name(299), "Last");
}

TEST_F(AudioServerBuses, ADefaultLayoutThatDoesNotExistKeepsTheMasterBus) {
	// A path without a resource behind it leaves the buses untouched, so the server still has its
	// master to mix into.
	settings->set_setting("audio/buses/default_bus_layout", "res://no_such_layout.zres");
	server->apply_default_bus_layout();
	EXPECT_EQ(names(), (std::vector<std::string>{ "Master" }));
}

} // namespace
