// The playback list as the main thread sees it (states, routing changes, refusals, cleanup), the
// faults mended around it (silence without buses, mix callbacks removed while mixing), capture
// through the server, and the bookkeeping of samples played by the driver.

#include "tests/servers/audio/audio_test_support.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives a single test playback through the server and checks what the calling thread sees before
// and after blocks are mixed. Requests such as pause, stop and re-routing are made between calls
// to mix, and the tests depend on that order: a state may still be withdrawn before the next block
// and is settled after it. Refused calls are compared with the list of captured errors. The later
// tests leave the playback aside and check mix callbacks, audio capture and the list of sample
// playbacks.
class AudioServerPlaybacks : public AudioServerPlaybackTest {};

TEST_F(AudioServerPlaybacks, StatesSeenFromTheMainThread) {
	EXPECT_FALSE(server->is_playback_active(playback));
	server->start_playback_stream(playback, "Master", audio_test_volumes(1.0f, 1.0f), 0.5f);
	EXPECT_TRUE(playback->is_playing()) << "started on the calling thread";
	EXPECT_TRUE(server->is_playback_active(playback));
	EXPECT_FLOAT_EQ(server->get_playback_position(playback), 0.5f);

	// No block is mixed between these two calls, so the resume has to cancel the pause before the
	// mixer has acted on it.
	server->set_playback_paused(playback, true);
	server->set_playback_paused(playback, false);
	EXPECT_TRUE(server->is_playback_active(playback)) << "pause and resume within one block";
	// Pausing twice must not toggle: the second request leaves the playback paused.
	server->set_playback_paused(playback, true);
	server->set_playback_paused(playback, true);
	EXPECT_TRUE(server->is_playback_paused(playback));
	mix(512);
	EXPECT_TRUE(server->is_playback_paused(playback));
	// Read after a block has passed since the pause, so that any mixing done for the transition is
	// not held against the paused stream.
	const int calls = playback->mix_calls;
	mix(512);
	EXPECT_EQ(playback->mix_calls, calls) << "a paused stream does not advance";

	server->stop_playback_stream(playback);
	// The stop has not been mixed yet, so the resume brings the playback back. Only the second
	// stop, followed by a block, removes it from the list.
	server->set_playback_paused(playback, false);
	EXPECT_TRUE(server->is_playback_active(playback)) << "resuming before the mixer reaches a stop";
	server->stop_playback_stream(playback);
	mix(512);
	EXPECT_FALSE(server->is_playback_active(playback));
	EXPECT_EQ(server->get_playback_position(playback), 0.0f);
	server->set_playback_pitch_scale(playback, 2.0f); // Ignored once erased.
	server->update();
}

TEST_F(AudioServerPlaybacks, RoutingRefusalsChangeNothing) {
	// Seven buses are more than one playback may be routed to, although each entry is well formed.
	HashMap<StringName, Vector<AudioFrame>> seven;
	for (int i = 0; i < 7; i++) {
		seven["Bus " + itos(i)] = audio_test_volumes(1, 1);
	}
	// A volume vector must hold exactly MAX_CHANNELS_PER_BUS frames. Two are too few, whether
	// passed directly or inside a routing map.
	Vector<AudioFrame> two;
	two.push_back(AudioFrame(1, 1));
	two.push_back(AudioFrame(1, 1));
	HashMap<StringName, Vector<AudioFrame>> short_entry;
	short_entry["Master"] = two;

	// One capture spans the whole sequence, so the order of the calls below is the order of the
	// expected list. A call added or moved here shifts the entries, including the indices 1 and 6
	// used further down.
	ErrorCapture capture;
	server->start_playback_stream(playback, seven);
	EXPECT_FALSE(server->is_playback_active(playback));
	server->start_playback_stream(playback, short_entry);
	EXPECT_FALSE(server->is_playback_active(playback));
	server->start_playback_stream(Ref<AudioStreamPlayback>(), "Master", audio_test_volumes(1, 1));
	// The one valid start. It reports nothing and gives the refusals after it an active playback
	// whose routing they must leave alone.
	server->start_playback_stream(playback, "Master", audio_test_volumes(1, 1));
	server->set_playback_bus_exclusive(playback, "Master", two);
	server->set_playback_all_bus_volumes_linear(playback, two);
	server->set_playback_bus_volumes_linear(playback, seven);
	server->set_playback_bus_volumes_linear(playback, short_entry);
	server->set_playback_speed_scale(0.0f);
	server->set_playback_speed_scale(-1.0f);
	EXPECT_EQ(server->get_playback_speed_scale(), 1.0f);
	EXPECT_FALSE(server->is_playback_active(Ref<AudioStreamPlayback>()));

	const char *expected[] = {
		"Condition \"p_bus_volumes.size() > MAX_BUSES_PER_PLAYBACK\" is true.",
		"Method/function failed.",
		"Condition \"p_playback.is_null()\" is true.",
		"Condition \"p_volumes.size() != MAX_CHANNELS_PER_BUS\" is true.",
		"Condition \"p_volumes.size() != MAX_CHANNELS_PER_BUS\" is true.",
		"Condition \"p_bus_volumes.size() > MAX_BUSES_PER_PLAYBACK\" is true.",
		"Method/function failed.",
		"Condition \"p_scale <= 0\" is true.",
		"Condition \"p_scale <= 0\" is true.",
		"Condition \"p_playback.is_null()\" is true. Returning: false",
	};
	// Fatal on purpose: with fewer errors than expected, the loop would read past the end of the
	// captured list.
	ASSERT_EQ(capture.errors.size(), std::size(expected));
	for (size_t i = 0; i < std::size(expected); i++) {
		EXPECT_EQ(capture.errors[i].error, expected[i]) << i;
	}
	// Errors 1 and 6 have the same text, so the function name is what tells the refused start from
	// the refused volume change.
	EXPECT_EQ(capture.errors[1].function, "AudioServer::start_playback_stream");
	EXPECT_EQ(capture.errors[6].function, "AudioServer::set_playback_bus_volumes_linear");
	EXPECT_TRUE(server->is_playback_active(playback)) << "the routing stays as it was";
	server->set_playback_speed_scale(1.5f);
	EXPECT_EQ(server->get_playback_speed_scale(), 1.5f);
}

TEST_F(AudioServerPlaybacks, AllBusVolumesKeepTheRoutedBuses) {
	server->set_bus_count(3);
	HashMap<StringName, Vector<AudioFrame>> routing;
	routing["Master"] = audio_test_volumes(1, 1);
	routing["New Bus"] = audio_test_volumes(1, 1);
	routing["New Bus 2"] = audio_test_volumes(1, 1);
	server->start_playback_stream(playback, routing);
	mix(512);
	// Takes one set of volumes and no bus names, so the three buses of the existing routing must
	// be kept. Replacing the routing with a single bus would leave the others without sound.
	server->set_playback_all_bus_volumes_linear(playback, audio_test_volumes(0.5f, 0.5f));
	mix(512);
	mix(512);
	for (int bus = 0; bus < 3; bus++) {
		EXPECT_TRUE(server->is_bus_channel_active(bus, 0)) << bus;
		// A channel that is not live reads -200 dB, so a higher value shows that the bus really
		// received sound.
		EXPECT_GT(server->get_bus_peak_volume_left_db(bus, 0), -200.0f);
	}
}

TEST_F(AudioServerPlaybacks, ReplacedRoutingsAreFreedAfterTwoUpdates) {
	server->start_playback_stream(playback, "Master", audio_test_volumes(1, 1));
	// Each exclusive routing replaces the one before it, so two records are already out of use
	// before the first block is mixed.
	server->set_playback_bus_exclusive(playback, "Master", audio_test_volumes(0.5f, 0.5f));
	server->set_playback_bus_exclusive(playback, "Master", audio_test_volumes(0.25f, 0.25f));
	// The records wait in the lists; a leak would be reported by the allocator checks at exit,
	// a premature free by the sanitizers. Here the updates must simply go through.
	server->update();
	// The mixer runs between the updates, so records are released both before and after it has
	// picked up the newest routing.
	mix(512);
	server->update();
	server->update();
	EXPECT_TRUE(server->is_playback_active(playback));
}

TEST_F(AudioServerPlaybacks, WithoutBusesTheDriverGetsSilenceAndAReport) {
	server->start_playback_stream(playback, "Master", audio_test_volumes(1, 1));
	mix(512);
	server->finish(); // Deletes the buses; the dummy is finished too, so mix by hand.
	// Room for 32 stereo frames. The nonzero fill makes any sample the driver callback fails to
	// write show up in the check for zeros.
	std::vector<int32_t> out(64, 0x7777);
	ErrorCapture capture;
	server->_driver_process(32, out.data());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"buses.is_empty() && todo\" is true.");
	EXPECT_EQ(capture.errors[0].message, "AudioServer bus count is less than 1.");
	for (int32_t sample : out) {
		ASSERT_EQ(sample, 0);
	}
	// TearDown finishes again: harmless.
	dummy->set_use_threads(false);
	// The driver is running again and a bus exists before the teardown starts, since both were
	// taken away by the finish above.
	dummy->init();
	dummy->start();
	server->set_bus_count(1);
}

TEST_F(AudioServerPlaybacks, AChannelIsSwitchedOffAfterTheDisableTime) {
	// The stream ends after 100 frames, inside the first block, so each later block brings no new
	// sound to the bus.
	playback->length = 100;
	server->start_playback_stream(playback, "Master", audio_test_volumes(1, 1));
	mix(512);
	EXPECT_TRUE(server->is_bus_channel_active(0, 0));
	// 2 s at 44100 Hz: more than 88200 frames of silence.
	int blocks = 1;
	// The limit of 400 ends the loop if the channel is never switched off, and the test then fails
	// on the block count instead of hanging.
	while (server->is_bus_channel_active(0, 0) && blocks < 400) {
		mix(512);
		blocks++;
	}
	// The first block holds the last write. 172 blocks later only 172 * 512 = 88064 frames have
	// passed, which is not enough; 173 later it is 88576, more than 88200. With the first block
	// counted, that makes 174.
	EXPECT_EQ(blocks, 174) << "switched off at the first step more than 88200 frames after the last write";
	mix(512);
	EXPECT_EQ(server->get_bus_peak_volume_left_db(0, 0), -200.0f) << "a channel that is not live reads -200 dB";
}

TEST_F(AudioServerPlaybacks, ARemovedMixCallbackIsNeverCalledAgain) {
	static int calls = 0;
	calls = 0;
	// A static member of a local struct serves as a plain function pointer, and the server reaches
	// it through the userdata.
	struct Writer {
		static void write(void *p_userdata) {
			calls++;
			AudioServer *s = static_cast<AudioServer *>(p_userdata);
			AudioFrame *buffer = s->thread_get_channel_mix_buffer(0, 0);
			for (uint32_t i = 0; i < s->thread_get_block_size(); i++) {
				buffer[i] += AudioFrame(0.25f, -0.25f);
			}
		}
	};
	server->add_mix_callback(&Writer::write, server);
	const std::vector<int32_t> out = mix(512);
	EXPECT_EQ(calls, 1);
	// 0.25 * 1048575 = 262143.75 is cut to 262143, then multiplied by 2048 to give 536868864. The
	// cut goes toward zero, so the right sample is the exact negative of the left.
	EXPECT_EQ(out[0], int32_t(0.25f * 1048575.0f) * 2048);
	EXPECT_EQ(out[1], -(int32_t(0.25f * 1048575.0f) * 2048));
	// Function and userdata are the same pair as at registration. The very next block must already
	// leave the callback out.
	server->remove_mix_callback(&Writer::write, server);
	mix(512);
	EXPECT_EQ(calls, 1);
	server->update();
}

TEST_F(AudioServerPlaybacks, CaptureNeedsTheSettingAndADriverThatCaptures) {
	{
		// Limited to this block, so that only the refusal caused by the disabled setting is
		// counted.
		ErrorCapture capture;
		EXPECT_EQ(server->set_input_device_active(true), FAILED);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "You must enable the project setting \"audio/driver/enable_input\" to use audio capture.");
	}
	EXPECT_EQ(server->set_input_device_active(false), OK);
	settings->set_setting("audio/driver/enable_input", true);
	// The results depend on the order of the calls: the first activation fails, the same call
	// repeated returns OK, and switching off at the end fails again.
	EXPECT_EQ(server->set_input_device_active(true), FAILED) << "the dummy does not capture";
	EXPECT_EQ(server->set_input_device_active(true), OK);
	EXPECT_EQ(server->get_input_frames_available(), 0);
	EXPECT_EQ(server->get_input_buffer_length_frames(), 0);
	// A request for zero frames or a negative number gives an empty array.
	EXPECT_EQ(server->get_input_frames(0).size(), 0);
	EXPECT_EQ(server->get_input_frames(-1).size(), 0);
	EXPECT_EQ(server->get_input_device(), "Default");
	EXPECT_EQ(server->set_input_device_active(false), FAILED);
}

TEST_F(AudioServerPlaybacks, SamplePlaybacksAreKeptInTheListUntilStopped) {
	Ref<AudioStream> stream;
	stream.instantiate();
	Ref<AudioSamplePlayback> sample;
	sample.instantiate();
	sample->stream = stream;
	{
		ErrorCapture capture;
		// The driver cannot play samples, so each start is reported, yet each one still adds an
		// entry to the list.
		server->start_sample_playback(sample);
		server->start_sample_playback(sample);
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].error, "Trying to play stream (" + std::to_string(uint64_t(sample->get_instance_id())) + ") as a sample (" + std::to_string(uint64_t(stream->get_instance_id())) + "), but the driver doesn't support sample playback.");
	}
	EXPECT_TRUE(server->is_sample_playback_active(sample));
	// Two starts need two stops: the first leaves one entry, so the sample still counts as active,
	// and the second removes it. A third stop finds nothing and must do no harm.
	server->stop_sample_playback(sample);
	EXPECT_TRUE(server->is_sample_playback_active(sample));
	server->stop_sample_playback(sample);
	EXPECT_FALSE(server->is_sample_playback_active(sample));
	server->stop_sample_playback(sample);

	ErrorCapture capture;
	// A plain stream without a script says it cannot be sampled, so registering it is refused. The
	// null query after it supplies the second error.
	server->register_stream_as_sample(stream);
	EXPECT_FALSE(server->is_sample_playback_active(Ref<AudioSamplePlayback>()));
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].message, "Parameter p_stream cannot be sampled.");
	EXPECT_EQ(capture.errors[1].message, "Parameter p_playback is null.");
}

} // namespace
