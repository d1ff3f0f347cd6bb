// The block mix against an independent numpy model (tools/gen_audio_mix_model.py, its output in
// tests/data/servers/audio/mix_model.txt): each scenario plays the test playback through the dummy
// driver, one 512-frame block per request, with the same actions before the same blocks, and the
// driver's samples must be those the model computed.

#include "tests/servers/audio/audio_test_support.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

// Reads the model's output once, on first use, and hands the same table to later calls. A line
// holds a scenario name, a sample count and that many integers; empty lines and lines starting
// with # are skipped. A missing file is not reported here: the table is then empty, and check()
// fails for lack of the scenario.
const std::map<std::string, std::vector<int64_t>> &mix_model_expectations() {
	static const std::map<std::string, std::vector<int64_t>> table = [] {
		std::map<std::string, std::vector<int64_t>> result;
		std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/servers/audio/mix_model.txt");
		std::string line;
		while (std::getline(file, line)) {
			if (line.empty() || line[0] == '#') {
				continue;
			}
			std::istringstream in(line);
			std::string name;
			size_t count = 0;
			in >> name >> count;
			std::vector<int64_t> samples(count);
			for (size_t i = 0; i < count; i++) {
				in >> samples[i];
			}
			result[name] = samples;
		}
		return result;
	}();
	return table;
}

using MixActions = std::map<int, std::function<void()>>;

// Shares one playback between a scenario's actions and the tear-down. A test describes its
// scenario as actions keyed by block number, and check() plays them against the model.
class AudioMixModel : public AudioServerTest {
protected:
	Ref<AudioTestPlayback> playback;

	void SetUp() override {
		AudioServerTest::SetUp();
		playback.instantiate();
	}
	void TearDown() override {
		// Runs even when the scenario has already ended or stopped the playback. The extra block
		// lets the fade play out and update() releases the stream, all before the reference is
		// dropped and the server goes down.
		server->stop_playback_stream(playback);
		mix(512);
		server->update();
		playback.unref();
		AudioServerTest::TearDown();
	}

	// Shelf gain and cutoff are zero unless given, for the scenarios that do not involve the
	// filter.
	void start(const HashMap<StringName, Vector<AudioFrame>> &p_routing, float p_shelf_gain = 0.0f, float p_cutoff = 0.0f) {
		server->start_playback_stream(playback, p_routing, 0.0f, 1.0f, p_shelf_gain, p_cutoff);
	}

	// Mixes the blocks, running the actions before theirs, and compares with the model.
	void check(const char *p_scenario, int p_blocks, const MixActions &p_actions) {
		const auto found = mix_model_expectations().find(p_scenario);
		// A failed assertion leaves check() but not the calling test, whose own expectations still
		// run afterwards.
		ASSERT_NE(found, mix_model_expectations().end()) << "no model output for " << p_scenario;
		const std::vector<int64_t> &expected = found->second;
		std::vector<int32_t> produced;
		for (int b = 0; b < p_blocks; b++) {
			// Blocks count from 0, so an action keyed 2 is first heard in the third block, from
			// frame 1024 on.
			const auto action = p_actions.find(b);
			if (action != p_actions.end()) {
				action->second();
			}
			const std::vector<int32_t> block = mix(512);
			produced.insert(produced.end(), block.begin(), block.end());
			// Called after every block, so the next action meets a server that has already dealt
			// with what this block finished.
			server->update();
		}
		// Equal sizes are required before the loop indexes both lists. In stereo, 4 blocks give 4
		// * 512 * 2 = 4096 samples.
		ASSERT_EQ(produced.size(), expected.size());
		int mismatches = 0;
		// The comparison is exact, with no tolerance, and it stops at the fifth mismatch so that
		// one early difference does not flood the log.
		for (size_t i = 0; i < produced.size() && mismatches < 5; i++) {
			if (int64_t(produced[i]) != expected[i]) {
				// The frame number makes a mismatch easier to place: in stereo, sample 129 belongs
				// to frame 64, the first one after the silent lead.
				ADD_FAILURE() << p_scenario << ": sample " << i << " (frame " << i / dummy->get_channels() << ") is " << produced[i] << ", the model says " << expected[i];
				mismatches++;
			}
		}
	}
};

// Lets a test write a routing inline. A bus named twice keeps its last volumes.
HashMap<StringName, Vector<AudioFrame>> audio_mix_routing(std::initializer_list<std::pair<const char *, Vector<AudioFrame>>> p_entries) {
	HashMap<StringName, Vector<AudioFrame>> routing;
	for (const auto &entry : p_entries) {
		routing[entry.first] = entry.second;
	}
	return routing;
}

TEST_F(AudioMixModel, APlaybackStartsAtItsVolumeAfterSixtyFourSilentFrames) {
	// The silent lead is 64 frames, so in stereo the first 128 samples are zero and the signal
	// begins at sample 128.
	check("plain", 4, { { 0, [&] { start(audio_mix_routing({ { "Master", audio_test_volumes(0.5f, 0.25f) } })); } } });
}

TEST_F(AudioMixModel, AVolumeChangeIsReachedOverOneBlock) {
	// Two blocks at full volume come first, block 2 carries the ramp and block 3 shows that the
	// new volumes hold.
	check("ramp", 4, { { 0, [&] { start(audio_mix_routing({ { "Master", audio_test_volumes(1.0f, 1.0f) } })); } }, { 2, [&] { server->set_playback_bus_volumes_linear(playback, audio_mix_routing({ { "Master", audio_test_volumes(0.25f, 0.5f) } })); } } });
}

TEST_F(AudioMixModel, AStreamThatEndsShortIsFadedAndRemoved) {
	// 700 frames reach past the first block of 512 but not to the end of the second, so the stream
	// runs dry in the middle of block 1. The remaining blocks show the fade and then silence.
	playback->length = 700;
	check("short", 4, { { 0, [&] { start(audio_mix_routing({ { "Master", audio_test_volumes(1.0f, 1.0f) } })); } } });
	EXPECT_FALSE(server->is_playback_active(playback));
	// Once the server has let go of the playback, its position reads as 0.
	EXPECT_EQ(server->get_playback_position(playback), 0.0f);
}

TEST_F(AudioMixModel, PausingFadesOutAndResumingRampsUp) {
	check("pause", 5, { { 0, [&] { start(audio_mix_routing({ { "Master", audio_test_volumes(0.8f, 0.8f) } })); } }, { 1, [&] {
						   // The paused state is visible at once, before the block that carries
						   // the fade has been mixed. Block 2 passes with the playback fully
						   // paused, and the resume comes before block 3.
						   server->set_playback_paused(playback, true);
						   EXPECT_TRUE(server->is_playback_paused(playback));
					   } },
							  { 3, [&] {
								   EXPECT_TRUE(server->is_playback_paused(playback));
								   server->set_playback_paused(playback, false);
								   EXPECT_TRUE(server->is_playback_active(playback));
							   } } });
}

TEST_F(AudioMixModel, StoppingFadesOutOverOneBlock) {
	check("stop", 4, { { 0, [&] { start(audio_mix_routing({ { "Master", audio_test_volumes(0.8f, 0.6f) } })); } }, { 2, [&] {
						  server->stop_playback_stream(playback);
						  // A second stop before the fade has been mixed must not change the
						  // output.
						  server->stop_playback_stream(playback);
					  } } });
	EXPECT_FALSE(server->is_playback_active(playback));
}

TEST_F(AudioMixModel, BusesApplyFadersMuteSoloAndSends) {
	server->set_bus_count(3);
	// Chains the buses: New Bus 2 sends to New Bus, which sends to Master. The faders add up along
	// the way, +3 dB and -6 dB giving -3 dB, a factor of about 0.708.
	server->set_bus_send(2, "New Bus");
	server->set_bus_volume_db(1, -6.0f);
	server->set_bus_volume_db(2, 3.0f);
	// The playback also goes straight to Master at 0.25, so the mute of bus 1 in block 2 cuts only
	// the chained share. In block 3 a solo on bus 2 meets the mute that is still set on the bus it
	// sends to.
	check("buses", 5, { { 0, [&] { start(audio_mix_routing({ { "New Bus 2", audio_test_volumes(0.5f, 0.5f) }, { "Master", audio_test_volumes(0.25f, 0.25f) } })); } }, { 2, [&] { server->set_bus_mute(1, true); } }, { 3, [&] { server->set_bus_solo(2, true); } }, { 4, [&] {
							   server->set_bus_solo(2, false);
							   server->set_bus_mute(1, false);
							   // No bus has this name. The server's lookup gives index 0, the
							   // master, for unknown names.
							   server->set_bus_send(2, "Nope");
						   } } });
}

TEST_F(AudioMixModel, ABusDroppedFromTheRoutingFadesOut) {
	server->set_bus_count(2);
	// Master keeps its volume across the change, so what fades in block 2 is the share of New Bus
	// alone.
	check("dropped", 4, { { 0, [&] { start(audio_mix_routing({ { "Master", audio_test_volumes(1.0f, 1.0f) }, { "New Bus", audio_test_volumes(0.5f, 0.5f) } })); } }, { 2, [&] { server->set_playback_bus_exclusive(playback, "Master", audio_test_volumes(1.0f, 1.0f)); } } });
}

TEST_F(AudioMixModel, TheHighShelfGlidesBetweenBlocks) {
	// Block 2 moves both gain and cutoff. Block 3 then changes the volume while the filter is
	// still on, so the two have to work together.
	check("shelf", 4, { { 0, [&] { start(audio_mix_routing({ { "Master", audio_test_volumes(1.0f, 1.0f) } }), 0.25f, 3000.0f); } }, { 2, [&] { server->set_playback_highshelf_params(playback, 0.5f, 8000.0f); } }, { 3, [&] { server->set_playback_all_bus_volumes_linear(playback, audio_test_volumes(0.5f, 0.5f)); } } });
}

TEST_F(AudioMixModel, OutputIsClampedToTwentyBitsAtTheTopOfTheWord) {
	// Gains of 4 and -4 drive left and right past full scale with opposite signs, to reach both
	// ends of the range.
	check("clip", 2, { { 0, [&] { start(audio_mix_routing({ { "Master", audio_test_volumes(4.0f, -4.0f) } })); } } });
}

// Runs scenarios with four output channels, which the buses hold as two stereo pairs.
class AudioMixModelSurround : public AudioMixModel {
protected:
	void configure_driver() override {
		AudioMixModel::configure_driver();
		dummy->set_speaker_mode(AudioServer::SPEAKER_SURROUND_31);
	}
};

TEST_F(AudioMixModelSurround, EachChannelPairTakesItsOwnVolume) {
	ASSERT_EQ(server->get_bus_channels(0), 2);
	Vector<AudioFrame> volumes;
	volumes.push_back(AudioFrame(1.0f, 0.5f));
	volumes.push_back(AudioFrame(0.25f, 0.75f));
	// The last two entries belong to pairs that this speaker mode does not have. Their volume of 9
	// would stand out in the output if they were mixed in.
	volumes.push_back(AudioFrame(9.0f, 9.0f));
	volumes.push_back(AudioFrame(9.0f, 9.0f));
	check("surround", 2, { { 0, [&] { start(audio_mix_routing({ { "Master", volumes } })); } } });
}

} // namespace
