// AudioStreamPolyphonic: voice identifiers, the fixed pool and its reuse, stopping before and
// after the start, the one-block fades and volume ramps, pitch passed to the voice, zero-frame
// mixes and restarting the whole playback, with a voice stream of constant frames.

#include "scene/audio/audio_stream_player.h"
#include "scene/main/window.h"
#include "scene/resources/audio_stream_polyphonic.h"
#include "tests/error_capture.h"
#include "tests/scene/audio/audio_scene_test_support.h"

#include <cmath>

namespace {

// Plays `length` frames of (1, 0.5) (forever when -1) and records how it was driven.
class PolyVoicePlayback : public AudioStreamPlayback {
	ZCLASS(PolyVoicePlayback, AudioStreamPlayback);

public:
	// Frames left to give before the voice ends; negative means endless.
	int64_t length = -1;
	// Runs on across blocks, and start() does not reset it, so a voice started twice would carry
	// on where it was.
	int64_t position = 0;
	int starts = 0;
	float last_rate_scale = 0.0f;
	bool playing = false;

	void start(double) override {
		starts++;
		playing = true;
	}
	void stop() override { playing = false; }
	bool is_playing() const override { return playing; }
	double get_playback_position() const override { return 0.0; }
	// Gives constant frames until `length` is used up, fills the rest with silence and returns the
	// count of real frames. With length 100 and a block of 512 it writes 100 frames, then 412
	// zeros, and returns 100. `playing` stays true, so that short count is the one sign that the
	// voice has run out.
	int mix(AudioFrame *p_buffer, float p_rate_scale, int p_frames) override {
		last_rate_scale = p_rate_scale;
		int n = 0;
		for (; n < p_frames && (length < 0 || position < length); n++, position++) {
			p_buffer[n] = AudioFrame(1.0f, 0.5f);
		}
		for (int i = n; i < p_frames; i++) {
			p_buffer[i] = AudioFrame(0, 0);
		}
		return n;
	}
};

class PolyVoiceStream : public AudioStream {
	ZCLASS(PolyVoiceStream, AudioStream);

public:
	int64_t length = -1;
	// The voice created last; earlier ones can no longer be reached from here.
	Ref<PolyVoicePlayback> last;
	Ref<AudioStreamPlayback> instantiate_playback() override {
		last.instantiate();
		// Copied at creation, so changing the stream's `length` affects later voices and leaves
		// running ones alone.
		last->length = length;
		return last;
	}
};

class AudioStreamPolyphonicTest : public AudioSceneTest {
protected:
	Ref<AudioStreamPolyphonic> stream;
	Ref<AudioStreamPlaybackPolyphonic> playback;
	Ref<PolyVoiceStream> voice;

	void SetUp() override {
		AudioSceneTest::SetUp();
		// Registration outlives a single test while SetUp runs before each one, so the guard keeps
		// later tests from registering the classes again.
		if (!ClassDB::class_exists("PolyVoiceStream")) {
			ClassDB::register_class<PolyVoicePlayback>();
			ClassDB::register_class<PolyVoiceStream>();
		}
		stream.instantiate();
		voice.instantiate();
	}
	void TearDown() override {
		playback.unref();
		voice.unref();
		stream.unref();
		AudioSceneTest::TearDown();
	}
	void make(int p_polyphony) {
		// The pool size is set first so that the playback is created with it.
		stream->set_polyphony(p_polyphony);
		playback = stream->instantiate_playback();
		playback->start(0.0);
	}
	std::vector<AudioFrame> mix_block(int p_frames, float p_rate = 1.0f) {
		// Frames of 9 show up wherever mix leaves the buffer unwritten. At least one element keeps
		// data() usable for a block of 0 frames.
		std::vector<AudioFrame> out(std::max(p_frames, 1), AudioFrame(9, 9));
		EXPECT_EQ(playback->mix(out.data(), p_rate, p_frames), p_frames);
		return out;
	}
};

TEST_F(AudioStreamPolyphonicTest, StreamDefaultsAndPolyphonyLimits) {
	EXPECT_EQ(stream->get_polyphony(), 32);
	EXPECT_EQ(stream->get_stream_name(), String("AudioStreamPolyphonic"));
	EXPECT_TRUE(stream->is_monophonic());
	EXPECT_TRUE(stream->is_meta_stream());
	EXPECT_FALSE(stream->can_be_sampled());
	{
		ErrorCapture capture;
		stream->set_polyphony(129);
		EXPECT_EQ(capture.last_error(), "Condition \"p_voices < 0 || p_voices > 128\" is true.");
	}
	EXPECT_EQ(stream->get_polyphony(), 32);
	// Zero is inside the accepted range and gives a pool without slots, so even a valid stream is
	// turned away.
	make(0);
	EXPECT_EQ(playback->play_stream(voice), AudioStreamPlaybackPolyphonic::INVALID_ID);
	{
		ErrorCapture capture;
		EXPECT_EQ(playback->play_stream(Ref<AudioStream>()), AudioStreamPlaybackPolyphonic::INVALID_ID);
		EXPECT_EQ(capture.last_error(), "Condition \"p_stream.is_null()\" is true. Returning: INVALID_ID");
	}
	// A stopped playback mixes nothing.
	playback->stop();
	AudioFrame out[4];
	EXPECT_EQ(playback->mix(out, 1.0f, 4), 0);
}

TEST_F(AudioStreamPolyphonicTest, IdentifiersFullPoolAndReuse) {
	make(2);
	const int64_t first = playback->play_stream(voice);
	// An identifier holds the slot in its upper 32 bits and a running number in the lower 32: slot
	// 0 with number 1 is 1, slot 1 with number 2 is 4294967298.
	EXPECT_EQ(first, 1);
	voice->length = 100;
	const int64_t second = playback->play_stream(voice);
	EXPECT_EQ(second, 4294967298LL);
	// Both slots are taken. The refused call uses up no number, as the next voice gets 3.
	EXPECT_EQ(playback->play_stream(voice), AudioStreamPlaybackPolyphonic::INVALID_ID);
	EXPECT_TRUE(playback->is_stream_playing(first));
	EXPECT_TRUE(playback->is_stream_playing(second));
	// The second voice runs out inside the first block: its slot is free again.
	mix_block(512);
	EXPECT_TRUE(playback->is_stream_playing(first));
	EXPECT_FALSE(playback->is_stream_playing(second));
	const int64_t third = playback->play_stream(voice);
	EXPECT_EQ(third, (int64_t(1) << 32) | 3);
	// The old identifier names the same slot but carries number 2 where the slot now has 3, so it
	// cannot be mistaken for the new voice.
	EXPECT_FALSE(playback->is_stream_playing(second));
	EXPECT_FALSE(playback->is_stream_playing(AudioStreamPlaybackPolyphonic::INVALID_ID));
	// Slot 7 lies outside a pool of two and must be answered without an index past its end.
	EXPECT_FALSE(playback->is_stream_playing(int64_t(7) << 32 | 1));
}

TEST_F(AudioStreamPolyphonicTest, StopBeforeTheFirstMixNeverStarts) {
	make(4);
	const int64_t id = playback->play_stream(voice);
	playback->stop_stream(id);
	const std::vector<AudioFrame> out = mix_block(256);
	// play_stream has already created the voice, so `last` is set, but its start waits for the
	// first mix and the stop came before that.
	EXPECT_EQ(voice->last->starts, 0);
	for (const AudioFrame &f : out) {
		EXPECT_EQ(f.left, 0.0f);
	}
	EXPECT_FALSE(playback->is_stream_playing(id));
}

TEST_F(AudioStreamPolyphonicTest, StopFadesAcrossOneBlockAndVolumeRamps) {
	make(4);
	const int64_t id = playback->play_stream(voice, 0.0f, 0.0f);
	std::vector<AudioFrame> out = mix_block(256);
	EXPECT_EQ(voice->last->starts, 1);
	// The first block begins at full gain: a new voice has no fade-in.
	EXPECT_EQ(out[0].left, 1.0f);
	EXPECT_EQ(out[255].right, 0.5f);
	// -6.0206 dB is a gain of one half: a linear ramp from 1 to 0.5 across the next block.
	playback->set_stream_volume(id, -6.0206f);
	out = mix_block(256);
	// 0.115129255 is ln(10) / 20, which turns decibels into an exponent: exp(-0.6931) is about
	// 0.5.
	const float half = std::exp(-6.0206f * 0.115129255f);
	// Steps of 51 reach frame 255, the last one. Its gain is still about 0.502, as the ramp
	// divides by the block size and arrives at the target with the next block.
	for (int i = 0; i < 256; i += 51) {
		EXPECT_NEAR(out[i].left, 1.0f + (half - 1.0f) * float(i) / 256.0f, 1e-5f) << i;
	}
	out = mix_block(256);
	EXPECT_NEAR(out[100].left, half, 1e-6f);
	playback->stop_stream(id);
	out = mix_block(200);
	// The fade spans whatever block follows the stop, here 200 frames: frame 160 has 0.5 * (1 -
	// 0.8) = 0.1.
	for (int i = 0; i < 200; i += 40) {
		EXPECT_NEAR(out[i].left, half * (1.0f - float(i) / 200.0f), 1e-5f) << i;
	}
	EXPECT_FALSE(playback->is_stream_playing(id));
	out = mix_block(64);
	EXPECT_EQ(out[10].left, 0.0f);
}

TEST_F(AudioStreamPolyphonicTest, PitchZeroFramesAndRestart) {
	make(4);
	const int64_t id = playback->play_stream(voice, 0.0f, 0.0f, 1.5f);
	mix_block(128, 2.0f);
	// The voice gets its own pitch times the rate of the mix: 1.5 * 2.0 = 3.0.
	EXPECT_FLOAT_EQ(voice->last->last_rate_scale, 3.0f);
	playback->set_stream_pitch_scale(id, 2.0f);
	mix_block(128, 1.0f);
	EXPECT_FLOAT_EQ(voice->last->last_rate_scale, 2.0f);
	// A mix of zero frames frees a stopping voice and mixes nothing.
	playback->stop_stream(id);
	AudioFrame untouched[1] = { AudioFrame(3, 3) };
	EXPECT_EQ(playback->mix(untouched, 1.0f, 0), 0);
	EXPECT_FALSE(playback->is_stream_playing(id));
	// Restarting a started playback frees every voice.
	const int64_t again = playback->play_stream(voice);
	EXPECT_TRUE(playback->is_stream_playing(again));
	playback->start(0.0);
	EXPECT_FALSE(playback->is_stream_playing(again));
	EXPECT_TRUE(playback->is_playing());
}

TEST_F(AudioStreamPolyphonicTest, PlaysThroughAPlayerNodeOnTheServer) {
	make(4);
	// The player makes its own playback from the stream; only the polyphony set by make() is still
	// needed.
	playback.unref();
	AudioStreamPlayer *player = memnew(AudioStreamPlayer);
	player->set_stream(stream);
	tree->get_root()->add_child(player);
	player->play();
	Ref<AudioStreamPlaybackPolyphonic> poly = player->get_stream_playback();
	ASSERT_TRUE(poly.is_valid());
	// Set before play_stream, which copies it; 2000 frames outlast the 1024 mixed below.
	voice->length = 2000;
	const int64_t id = poly->play_stream(voice);
	EXPECT_NE(id, AudioStreamPlaybackPolyphonic::INVALID_ID);
	const std::vector<int32_t> out = mix(1024);
	bool heard = false;
	for (const int32_t s : out) {
		heard |= s != 0;
	}
	EXPECT_TRUE(heard);
	player->stop();
}

} // namespace
