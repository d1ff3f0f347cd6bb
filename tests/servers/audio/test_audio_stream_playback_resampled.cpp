// The resampling playback base: a source at the mix rate comes out two frames late and
// unchanged, a half-rate source lands on its frames every second output frame and on the
// Catmull-Rom curve between them, the end marker stops the count where described, and big steps
// refill block by block.

#include "servers/audio/audio_stream_playback_resampled.h"
#include "tests/servers/audio/audio_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Source frame n of the resampler tests.
AudioFrame resampled_source_frame(int64_t p_frame) {
	return AudioFrame(float(p_frame % 97) / 97.0f - 0.5f, float((p_frame * 7) % 31) / 31.0f - 0.5f);
}

class ResampledTestPlayback : public AudioStreamPlaybackResampled {
	ZCLASS(ResampledTestPlayback, AudioStreamPlaybackResampled);

public:
	float rate = 44100.0f;
	int64_t position = 0;
	int64_t length = -1;
	int refills = 0;

	int _mix_internal(AudioFrame *p_buffer, int p_frames) override {
		refills++;
		int produced = 0;
		for (; produced < p_frames && (length < 0 || position < length); produced++) {
			p_buffer[produced] = resampled_source_frame(position++);
		}
		for (int i = produced; i < p_frames; i++) {
			p_buffer[i] = AudioFrame(0, 0);
		}
		return produced;
	}
	float get_stream_sampling_rate() override { return rate; }
};

class AudioStreamPlaybackResampledTest : public AudioServerTest {
protected:
	Ref<ResampledTestPlayback> source;

	static void SetUpTestSuite() {
		AudioServerTest::SetUpTestSuite();
		if (!ClassDB::class_exists("ResampledTestPlayback")) {
			ClassDB::register_class<ResampledTestPlayback>();
		}
	}
	void SetUp() override {
		AudioServerTest::SetUp();
		source.instantiate();
	}
	void TearDown() override {
		source.unref();
		AudioServerTest::TearDown();
	}
};

TEST_F(AudioStreamPlaybackResampledTest, SameRateIsTheSourceTwoFramesLate) {
	source->begin_resample();
	std::vector<AudioFrame> out(300);
	ASSERT_EQ(source->mix(out.data(), 1.0f, 300), 300);
	EXPECT_EQ(out[0].left, 0.0f);
	EXPECT_EQ(out[1].right, 0.0f);
	for (int k = 2; k < 300; k++) {
		EXPECT_EQ(out[k].left, resampled_source_frame(k - 2).left) << k;
		EXPECT_EQ(out[k].right, resampled_source_frame(k - 2).right) << k;
	}
}

TEST_F(AudioStreamPlaybackResampledTest, HalfRateSourceLiesOnTheCatmullRomCurve) {
	source->rate = 22050.0f;
	source->begin_resample();
	std::vector<AudioFrame> out(600);
	ASSERT_EQ(source->mix(out.data(), 1.0f, 600), 600);
	auto at = [](int64_t n) { return n < 0 ? AudioFrame(0, 0) : resampled_source_frame(n); };
	for (int k = 4; k < 600; k++) {
		const int64_t n = k / 2 - 2;
		if (k % 2 == 0) {
			EXPECT_EQ(out[k].left, at(n).left) << k;
		} else {
			// The usual polynomial form at mu = 0.5: (-y0 + 9 y1 + 9 y2 - y3) / 16.
			const float expected = (-at(n - 1).left + 9.0f * at(n).left + 9.0f * at(n + 1).left - at(n + 2).left) / 16.0f;
			EXPECT_NEAR(out[k].left, expected, 1e-6f) << k;
		}
	}
}

TEST_F(AudioStreamPlaybackResampledTest, ShortRefillEndsTheCountWhereDescribed) {
	source->length = 128 + 72;
	source->begin_resample();
	std::vector<AudioFrame> out(512);
	// The refill after 128 output frames returns 72: output frame i reads p = i - 128 in the new
	// window, so the count stops at the first frame with p + 4 >= 72.
	EXPECT_EQ(source->mix(out.data(), 1.0f, 512), 128 + 68);
}

TEST_F(AudioStreamPlaybackResampledTest, ZeroRefillEndsAtTheNextFrame) {
	source->length = 128;
	source->begin_resample();
	std::vector<AudioFrame> out(256);
	EXPECT_EQ(source->mix(out.data(), 1.0f, 256), 128);
}

TEST_F(AudioStreamPlaybackResampledTest, StepOfThreeBlocksRefillsThreeTimes) {
	source->rate = 44100.0f * 3.0f * 128.0f;
	source->begin_resample();
	const int before = source->refills;
	AudioFrame out[2];
	source->mix(out, 1.0f, 1);
	EXPECT_EQ(source->refills - before, 3);
}

TEST_F(AudioStreamPlaybackResampledTest, ZeroAndNegativeFrameCounts) {
	source->begin_resample();
	const int before = source->refills;
	AudioFrame out[1] = { AudioFrame(7, 7) };
	EXPECT_EQ(source->mix(out, 1.0f, 0), 0);
	EXPECT_EQ(source->mix(out, 1.0f, -5), -1);
	EXPECT_EQ(out[0].left, 7.0f);
	EXPECT_EQ(source->refills, before);
}

TEST_F(AudioStreamPlaybackResampledTest, BadRatesStandStillInsteadOfLoopingForever) {
	source->begin_resample();
	const int before = source->refills;
	std::vector<AudioFrame> out(64);
	EXPECT_EQ(source->mix(out.data(), -1.0f, 64), 64);
	EXPECT_EQ(source->mix(out.data(), std::nanf(""), 64), 64);
	EXPECT_EQ(source->refills, before);
	// A rate of 0 repeats the same frame and refills nothing.
	source->rate = 0.0f;
	EXPECT_EQ(source->mix(out.data(), 1.0f, 64), 64);
	EXPECT_EQ(out[0].left, out[63].left);
}

} // namespace
