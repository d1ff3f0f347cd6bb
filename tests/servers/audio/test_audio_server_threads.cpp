// The audio server under its real threading: the dummy driver's thread mixes while the main
// thread starts, pauses, re-routes and stops playbacks, changes buses under the lock, adds and
// removes mix callbacks and reads peaks. Meant for ThreadSanitizer as much as for the results.

#include "tests/servers/audio/audio_test_support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class AudioServerThreads : public AudioServerTest {
protected:
	void configure_driver() override {
		dummy->set_use_threads(true);
		dummy->set_mix_rate(1024000); // 4096-frame blocks every 4 ms: many mixes in little time.
		dummy->set_speaker_mode(AudioServer::SPEAKER_MODE_STEREO);
	}
};

std::atomic<int> audio_thread_callback_calls{ 0 };

void audio_thread_count_callback(void *p_userdata) {
	audio_thread_callback_calls.fetch_add(1);
	AudioServer *s = static_cast<AudioServer *>(p_userdata);
	AudioFrame *buffer = s->thread_get_channel_mix_buffer(0, 0);
	buffer[0] += AudioFrame(0.1f, 0.1f);
}

TEST_F(AudioServerThreads, PlaybacksBusesAndCallbacksChangeWhileTheDriverMixes) {
	server->set_bus_count(3);
	Ref<AudioTestGainEffect> effect;
	effect.instantiate();
	std::vector<Ref<AudioTestPlayback>> playbacks;
	const uint64_t start_requests = server->get_driver_request_count();
	for (int round = 0; round < 60; round++) {
		Ref<AudioTestPlayback> playback;
		playback.instantiate();
		playback->length = (round % 3 == 0) ? 3000 : -1;
		HashMap<StringName, Vector<AudioFrame>> routing;
		routing["Master"] = audio_test_volumes(0.2f, 0.2f);
		routing[round % 2 ? "New Bus" : "New Bus 2"] = audio_test_volumes(0.1f, 0.3f);
		server->start_playback_stream(playback, routing, 0.0f, 1.0f, round % 4 == 0 ? 0.5f : 0.0f, 4000.0f);
		playbacks.push_back(playback);

		server->set_playback_paused(playbacks[round / 2], round % 2 == 0);
		server->set_playback_bus_exclusive(playbacks[round / 3], "New Bus", audio_test_volumes(0.5f, 0.5f));
		server->set_playback_pitch_scale(playbacks[round / 4], 1.5f);
		if (round % 5 == 4) {
			server->stop_playback_stream(playbacks[round - 2]);
		}

		server->lock();
		if (round % 2) {
			server->add_bus_effect(1, effect);
		} else if (server->get_bus_effect_count(1) > 0) {
			server->remove_bus_effect(1, 0);
		}
		server->set_bus_send(2, round % 2 ? "New Bus" : "Master");
		server->unlock();
		server->set_bus_volume_db(2, float(round % 7) - 3.0f);

		server->add_mix_callback(&audio_thread_count_callback, server);
		if (round % 2) {
			server->remove_mix_callback(&audio_thread_count_callback, server);
		}
		(void)server->get_bus_peak_volume_left_db(0, 0);
		(void)server->is_playback_active(playbacks[round / 2]);

		OS::get_singleton()->delay_usec(2000);
		server->update();
	}
	server->remove_mix_callback(&audio_thread_count_callback, server);

	// One callback held until the driver has called it; once removed it is never called again.
	server->add_mix_callback(&audio_thread_count_callback, server);
	const uint64_t wait_start = OS::get_singleton()->get_ticks_usec();
	while (audio_thread_callback_calls.load() == 0 && OS::get_singleton()->get_ticks_usec() - wait_start < 5000000) {
		OS::get_singleton()->delay_usec(1000);
	}
	server->remove_mix_callback(&audio_thread_count_callback, server);
	const int calls_at_removal = audio_thread_callback_calls.load();
	const uint64_t requests_at_removal = server->get_driver_request_count();
	while (server->get_driver_request_count() < requests_at_removal + 2) {
		OS::get_singleton()->delay_usec(1000);
	}
	EXPECT_EQ(audio_thread_callback_calls.load(), calls_at_removal);

	for (const Ref<AudioTestPlayback> &playback : playbacks) {
		server->stop_playback_stream(playback);
	}
	// Let the driver mix the fades out, then free everything on this thread.
	const uint64_t requests = server->get_driver_request_count();
	while (server->get_driver_request_count() < requests + 2) {
		OS::get_singleton()->delay_usec(1000);
	}
	server->update();
	server->update();
	EXPECT_GT(server->get_driver_request_count(), start_requests + 10);
	EXPECT_GT(audio_thread_callback_calls.load(), 0);
	for (const Ref<AudioTestPlayback> &playback : playbacks) {
		EXPECT_FALSE(server->is_playback_active(playback));
	}
}

} // namespace
