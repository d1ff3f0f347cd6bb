// The audio server's life on the dummy driver: initialisation (settings, block size, the master
// bus, the driver started), the forwarded driver queries, update and the shutdown.

#include "tests/servers/audio/audio_test_support.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

namespace {

// Exercises one server instance, prepared by the fixture, from its state after initialisation
// through idle mixing, its update and listener callbacks and the playback type setting. Frames are
// pulled by explicit calls to mix, so each test decides when blocks are produced and can compare
// frame counters exactly. The callback tests count calls in a static variable, because their
// lambdas are passed as plain functions and cannot capture a local one.
TEST_F(AudioServerTest, InitCreatesTheMasterBusOnTheDummyDriver) {
	EXPECT_EQ(AudioServer::get_singleton(), server);
	EXPECT_EQ(server->get_bus_count(), 1);
	EXPECT_EQ(server->get_bus_name(0), "Master");
	EXPECT_EQ(server->get_bus_send(0), StringName());
	EXPECT_EQ(server->get_driver_name(), "Dummy");
	EXPECT_EQ(server->thread_get_block_size(), 512u);
	EXPECT_EQ(server->get_mix_rate(), 44100.0f);
	EXPECT_EQ(server->get_speaker_mode(), AudioServer::SPEAKER_MODE_STEREO);
	// One channel here carries a left and right pair, as an AudioFrame does, so stereo needs a
	// single channel.
	EXPECT_EQ(server->get_bus_channels(0), 1);
	EXPECT_EQ(server->get_output_peak_db(), 0.0f);
	EXPECT_EQ(settings->get_setting_with_override("audio/buses/channel_disable_threshold_db").operator double(), -60.0);
	EXPECT_EQ(settings->get_setting_with_override("audio/buses/channel_disable_time").operator double(), 2.0);
	EXPECT_TRUE(settings->has_setting("audio/video/video_delay_compensation_ms"));
	EXPECT_TRUE(settings->has_setting("audio/driver/mix_rate"));
	EXPECT_TRUE(settings->has_setting("audio/driver/enable_input"));
}

TEST_F(AudioServerTest, AnIdleServerOutputsExactZeros) {
	const std::vector<int32_t> out = mix(1000);
	for (int32_t sample : out) {
		ASSERT_EQ(sample, 0);
	}
	EXPECT_EQ(server->get_driver_request_count(), 1u);
	// Two blocks for 1000 frames; 24 frames left for the next request.
	EXPECT_EQ(server->get_mixed_frame_count(), 1024u);
	// The second block left 1024 - 1000 = 24 frames over. They cover this request exactly, so no
	// new block may be mixed.
	mix(24);
	EXPECT_EQ(server->get_mixed_frame_count(), 1024u);
	// Nothing is left over now, so even one frame costs a whole block: 1024 + 512 = 1536.
	mix(1);
	EXPECT_EQ(server->get_mixed_frame_count(), 1536u);
}

TEST_F(AudioServerTest, UpdateCallsUpdateCallbacksAndFreesErasedEntries) {
	static int calls = 0;
	// Reset by hand, since a static keeps its value if the test is run again in the same process.
	calls = 0;
	auto count = [](void *) { calls++; };
	server->add_update_callback(count, nullptr);
	server->update();
	EXPECT_EQ(calls, 1);
	server->remove_update_callback(count, nullptr);
	server->update();
	EXPECT_EQ(calls, 1);
}

// Registering the same function and userdata twice gives two entries, hence two calls. One removal
// drops both, so the count stays at 2 afterwards.
TEST_F(AudioServerTest, ListenerCallbacksRegisteredTwiceRunTwiceAndGoTogether) {
	static int calls = 0;
	calls = 0;
	int marker = 0;
	auto count = [](void *) { calls++; };
	server->add_listener_changed_callback(count, &marker);
	server->add_listener_changed_callback(count, &marker);
	server->call_listener_changed_callbacks();
	EXPECT_EQ(calls, 2);
	server->remove_listener_changed_callback(count, &marker);
	server->call_listener_changed_callbacks();
	EXPECT_EQ(calls, 2);
}

// The setting is read again on each query, with no new initialisation in between. 0, 1 and 2 are
// in range and give no report; 3 and -1 lie just outside either end, are reported and fall back to
// streaming.
TEST_F(AudioServerTest, TheDefaultPlaybackTypeFollowsTheSetting) {
	const struct {
		int64_t value;
		AudioServer::PlaybackType expected;
		bool reported;
	} cases[] = {
		{ 0, AudioServer::PLAYBACK_TYPE_STREAM, false },
		{ 1, AudioServer::PLAYBACK_TYPE_SAMPLE, false },
		{ 2, AudioServer::PLAYBACK_TYPE_STREAM, false },
		{ 3, AudioServer::PLAYBACK_TYPE_STREAM, true },
		{ -1, AudioServer::PLAYBACK_TYPE_STREAM, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.value);
		settings->set_setting("audio/general/default_playback_type", c.value);
		// Created anew for each case, so an error from one value cannot be counted for the next.
		ErrorCapture capture;
		EXPECT_EQ(server->get_default_playback_type(), c.expected);
		ASSERT_EQ(capture.errors.size(), c.reported ? 1u : 0u);
		if (c.reported) {
			EXPECT_EQ(capture.errors[0].error, "Condition \"playback_type < 0 || playback_type >= PlaybackType::PLAYBACK_TYPE_MAX\" is true. Returning: PlaybackType::PLAYBACK_TYPE_STREAM");
			EXPECT_EQ(capture.errors[0].message, "Project settings value (" + std::to_string(c.value) + ") for \"audio/general/default_playback_type\" is not supported");
		}
	}
}

} // namespace
