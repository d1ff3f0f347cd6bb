// AudioStreamPlayer in a running tree: a WAV file loaded from disk plays on the master bus, the
// dummy driver's samples match the numpy model of the resampler inside the server's mix model,
// and "finished" comes once after the end; the player's volumes, polyphony and errors.

#include "scene/audio/audio_stream_player.h"
#include "scene/main/window.h"
#include "scene/resources/audio_stream_wav.h"
#include "tests/error_capture.h"
#include "tests/scene/audio/audio_scene_test_support.h"

#include <cmath>

namespace {

// The tests push audio through by hand: a block is mixed on request, the server's update follows,
// then a tree frame, and only after such a round is the player's state examined. Since the driver
// runs no thread of its own, results depend on the number of blocks and not on time. This object
// counts the player's "finished" signals, so a test can tell one emission from none or several.
struct PlayerFinishedLog : public Object {
	ZCLASS(PlayerFinishedLog, Object);

public:
	int count = 0;
	void on_finished() { count++; }
};

class AudioStreamPlayerTest : public AudioSceneTest {
protected:
	PlayerFinishedLog *finished = nullptr;

	void SetUp() override {
		AudioSceneTest::SetUp();
		finished = memnew(PlayerFinishedLog);
	}
	void TearDown() override {
		memdelete(finished);
		AudioSceneTest::TearDown();
	}

	// The player is owned by the tree's root afterwards, so callers do not delete it. It is not
	// started here.
	AudioStreamPlayer *add_player(const Ref<AudioStreamWAV> &p_stream) {
		AudioStreamPlayer *player = memnew(AudioStreamPlayer);
		player->set_stream(p_stream);
		player->connect("finished", callable_mp(finished, &PlayerFinishedLog::on_finished));
		tree->get_root()->add_child(player);
		return player;
	}

	// Plays the scenario's blocks, one tree frame after each, and checks the samples against the
	// model; returns the block after which "finished" came (-1 when it did not).
	int play_and_check(const char *p_scenario, int p_blocks, AudioStreamPlayer *p_player) {
		const auto found = audio_wav_model().find(p_scenario);
		EXPECT_NE(found, audio_wav_model().end());
		// EXPECT_NE does not stop the function, and the ASSERT macros need a void return, so this
		// return keeps the end iterator from being dereferenced.
		if (found == audio_wav_model().end()) {
			return -1;
		}
		std::vector<int32_t> produced;
		int finished_after = -1;
		p_player->play();
		for (int b = 0; b < p_blocks; b++) {
			// 512 stereo frames, which makes 1024 interleaved values per block. The mix comes
			// first so that the update and the tree frame after it can act on a playback that
			// ended in this block.
			const std::vector<int32_t> block = mix(512);
			produced.insert(produced.end(), block.begin(), block.end());
			server->update();
			tree->process(0.01);
			// Keeps only the first block that showed the signal; the count itself goes on, so
			// callers can still detect a second emission.
			if (finished->count > 0 && finished_after < 0) {
				finished_after = b;
			}
		}
		const std::vector<double> &expected = found->second;
		EXPECT_EQ(produced.size(), expected.size());
		int mismatches = 0;
		// Bounded by the shorter of the two, so a length mismatch is reported above without
		// reading past either end.
		for (size_t i = 0; i < std::min(produced.size(), expected.size()); i++) {
			// The counter rises only on a mismatch, and only the first five are printed. A 32-bit
			// sample fits a double exactly, so no tolerance is needed.
			if (double(produced[i]) != expected[i] && mismatches++ < 5) {
				ADD_FAILURE() << p_scenario << " sample " << i << ": " << produced[i] << " != " << expected[i];
			}
		}
		return finished_after;
	}
};

TEST_F(AudioStreamPlayerTest, WavFilePlaysOnTheMasterBusAsTheModelPredictsAndFinishesOnce) {
	Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_file(audio_scene_data_path("player_mono16.wav").c_str());
	ASSERT_TRUE(stream.is_valid());
	EXPECT_EQ(stream->get_format(), AudioStreamWAV::FORMAT_16_BITS);
	AudioStreamPlayer *player = add_player(stream);
	const int finished_after = play_and_check("player_mono16", 4, player);
	// 700 frames end inside the second block; the server drops the playback after its fade.
	EXPECT_GE(finished_after, 1);
	// The blocks are numbered from 0, and 700 - 512 = 188 places the end in block 1. The later
	// blocks must not raise the count again.
	EXPECT_EQ(finished->count, 1);
	EXPECT_FALSE(player->is_playing());
	EXPECT_FALSE(player->has_stream_playback());
}

TEST_F(AudioStreamPlayerTest, HalfRateStreamIsResampledToTheMixRate) {
	Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_file(audio_scene_data_path("player_mono16.wav").c_str());
	ASSERT_TRUE(stream.is_valid());
	// Half the server's rate: 700 source frames become about 1400 mixed ones, which end in the
	// third block of 512, so five blocks cover the end.
	stream->set_mix_rate(22050);
	AudioStreamPlayer *player = add_player(stream);
	play_and_check("player_mono16_22050", 5, player);
	EXPECT_EQ(finished->count, 1);
}

TEST_F(AudioStreamPlayerTest, PolyphonyKeepsTheNewestPlaybacks) {
	Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_file(audio_scene_data_path("player_mono16.wav").c_str());
	ASSERT_TRUE(stream.is_valid());
	AudioStreamPlayer *player = add_player(stream);
	player->play();
	const Ref<AudioStreamPlayback> first = player->get_stream_playback();
	// The polyphony is still 1, so this second play pushes out the first playback at once, before
	// any mix.
	player->play();
	const Ref<AudioStreamPlayback> second = player->get_stream_playback();
	EXPECT_NE(first, second);
	EXPECT_FALSE(server->is_playback_active(first));
	EXPECT_TRUE(server->is_playback_active(second));
	player->set_max_polyphony(3);
	// Zero is refused and the 3 stays. The two plays below then join the second playback, filling
	// the limit, and one stop ends them all.
	player->set_max_polyphony(0);
	EXPECT_EQ(player->get_max_polyphony(), 3);
	player->play();
	player->play();
	EXPECT_TRUE(player->is_playing());
	player->stop();
	EXPECT_FALSE(player->is_playing());
	EXPECT_FALSE(player->has_stream_playback());
}

TEST_F(AudioStreamPlayerTest, VolumeAndBusRules) {
	AudioStreamPlayer *player = memnew(AudioStreamPlayer);
	EXPECT_EQ(player->get_bus(), StringName("Master"));
	EXPECT_EQ(player->get_max_polyphony(), 1);
	EXPECT_FLOAT_EQ(player->get_pitch_scale(), 1.0f);
	{
		ErrorCapture capture;
		// A negative linear value has no logarithm and would give NaN decibels, so the volume
		// stays at 0 dB. Linear 0 is accepted below and becomes minus infinity.
		player->set_volume_linear(-1.0f);
		EXPECT_EQ(player->get_volume_db(), 0.0f);
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors[0].message, "Volume can't be set to NaN.");
	}
	player->set_volume_linear(0.0f);
	EXPECT_TRUE(std::isinf(player->get_volume_db()) && player->get_volume_db() < 0);
	{
		ErrorCapture capture;
		player->set_pitch_scale(0.0f);
		EXPECT_FLOAT_EQ(player->get_pitch_scale(), 1.0f);
		EXPECT_FALSE(capture.errors.empty());
	}
	player->set_bus("Nowhere");
	// No bus has that name, so the getter answers with the master bus, and so does the property
	// read by name.
	EXPECT_EQ(player->get_bus(), StringName("Master"));
	EXPECT_EQ(player->get("bus"), Variant(StringName("Master")));
	memdelete(player);
}

TEST_F(AudioStreamPlayerTest, PlayOutsideTheTreeStartsNothing) {
	Ref<AudioStreamWAV> stream;
	stream.instantiate();
	AudioStreamPlayer *player = memnew(AudioStreamPlayer);
	player->set_stream(stream);
	{
		ErrorCapture capture;
		player->play();
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors[0].message, "Playback can only happen when a node is inside the scene tree");
	}
	EXPECT_FALSE(player->has_stream_playback());
	// Outside a tree the pause notification counts as not paused: nothing is paused.
	player->notification(Node::NOTIFICATION_PAUSED);
	EXPECT_FALSE(player->get_stream_paused());
	// It never entered a tree, so the test has to free it.
	memdelete(player);
}

TEST_F(AudioStreamPlayerTest, PausedTreePausesThePlaybackAndKeepsIt) {
	Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_file(audio_scene_data_path("player_mono16.wav").c_str());
	AudioStreamPlayer *player = add_player(stream);
	player->play();
	tree->set_pause(true);
	EXPECT_TRUE(player->get_stream_paused());
	// Six blocks are 3072 frames, over four times the file's 700, so an unpaused playback would
	// have finished within them.
	for (int i = 0; i < 6; i++) {
		mix(512);
		server->update();
		tree->process(0.01);
	}
	EXPECT_TRUE(player->has_stream_playback());
	EXPECT_EQ(finished->count, 0);
	tree->set_pause(false);
	EXPECT_FALSE(player->get_stream_paused());
	player->stop();
}

} // namespace
