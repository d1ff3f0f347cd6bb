// The shared frame pacing on a simulated clock: sleep in whole resolutions then spin to the
// target, sleep only in low-processor mode, the fixed delay, the re-anchoring after a late frame,
// the input wait; and the frames-per-second line's millisecond text.

#include "main/frame_pacer.h"
#include "main/main_state.h"
#include "platform/linux/os_linux.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A clock that moves only when slept on (by the sleep plus a fixed overshoot) or read (by one
// microsecond, so a spin ends).
class PacerClockOS : public OS_Linux {
public:
	mutable uint64_t now = 1000000;
	mutable std::vector<uint32_t> sleeps;
	mutable uint64_t reads = 0;
	uint64_t overshoot = 0;
	uint64_t get_ticks_usec() const override {
		reads++;
		return now++;
	}
	void delay_usec(uint32_t p_usec) const override {
		sleeps.push_back(p_usec);
		now += p_usec + overshoot;
	}
};

FramePacingInputs pacing(uint64_t p_pacing_delay, bool p_low_processor = false) {
	FramePacingInputs inputs;
	inputs.pacing_delay_usec = p_pacing_delay;
	inputs.frame_delay_usec = p_pacing_delay;
	inputs.low_processor_mode = p_low_processor;
	return inputs;
}

} // namespace

TEST(FramePacer, PrecisePacingSleepsWholeResolutionsThenSpins) {
	// 60 frames per second, 1 ms resolution, 4 ms of work per frame.
	PacerClockOS os;
	FramePacer pacer;
	// The first frames anchor the target one delay behind the clock, then catch up to it.
	for (int frame = 0; frame < 4; frame++) {
		os.now += 4000;
		pacer.add_frame_delay(os, pacing(16666));
	}
	for (int frame = 0; frame < 5; frame++) {
		const uint64_t target = pacer.frame_target_usec + 16666;
		os.now += 4000;
		os.sleeps.clear();
		pacer.add_frame_delay(os, pacing(16666));
		ASSERT_EQ(os.sleeps.size(), 1u);
		EXPECT_EQ(os.sleeps[0] % 1000, 0u);
		EXPECT_GE(os.sleeps[0], 10000u);
		EXPECT_LE(os.sleeps[0], 12000u);
		// The spin ends at the target, not past it.
		EXPECT_GE(os.now, target);
		EXPECT_LE(os.now, target + 3);
	}
}

TEST(FramePacer, LowProcessorModeOnlySleeps) {
	PacerClockOS os;
	FramePacer pacer;
	for (int frame = 0; frame < 2; frame++) {
		os.now += 1000;
		pacer.add_frame_delay(os, pacing(6900, true));
	}
	os.now += 1000;
	os.sleeps.clear();
	const uint64_t reads_before = os.reads;
	pacer.add_frame_delay(os, pacing(6900, true));
	ASSERT_EQ(os.sleeps.size(), 1u);
	EXPECT_GT(os.sleeps[0], 4000u);
	EXPECT_EQ(os.reads - reads_before, 2u); // once before the sleep, once to re-anchor: no spin
}

TEST(FramePacer, NoDelayWithoutCapOrFixedDelay) {
	PacerClockOS os;
	FramePacer pacer;
	pacer.add_frame_delay(os, pacing(0));
	EXPECT_TRUE(os.sleeps.empty());
	EXPECT_EQ(os.reads, 0u);
}

TEST(FramePacer, FixedDelayIsSleptInChunksWhateverTheFrameTook) {
	PacerClockOS os;
	FramePacer pacer;
	FramePacingInputs inputs = pacing(0);
	inputs.fixed_delay_usec = uint64_t(5000) * 1000000; // 5000 s: more than one 32-bit sleep
	pacer.add_frame_delay(os, inputs);
	uint64_t total = 0;
	for (uint32_t sleep : os.sleeps) {
		EXPECT_LE(sleep, 1000000u);
		total += sleep;
	}
	EXPECT_EQ(total, inputs.fixed_delay_usec);
}

TEST(FramePacer, LateFrameReanchorsWithoutCatchingUp) {
	PacerClockOS os;
	FramePacer pacer;
	pacer.add_frame_delay(os, pacing(16666));
	os.now += 2000000; // a frame of two seconds
	os.sleeps.clear();
	pacer.add_frame_delay(os, pacing(16666));
	EXPECT_TRUE(os.sleeps.empty());
	EXPECT_EQ(pacer.frame_target_usec, os.now - 1 - 16666);
}

TEST(FramePacer, InputWaitEndsTheFramesPacing) {
	PacerClockOS os;
	FramePacer pacer;
	static uint32_t waited_msec;
	waited_msec = 12345;
	FramePacingInputs inputs = pacing(16666);
	inputs.wait_for_input = true;
	pacer.add_frame_delay(os, inputs, [](uint32_t p_msec) {
		waited_msec = p_msec;
		return true;
	});
	EXPECT_EQ(waited_msec, 16u);
	EXPECT_TRUE(os.sleeps.empty());
	// Without a platform wait the frame is paced as usual.
	pacer.add_frame_delay(os, inputs);
	EXPECT_EQ(pacer.frame_target_usec > 0, true);
	// A zero delay with the wait asked for ends at once.
	inputs.frame_delay_usec = 0;
	const uint64_t reads = os.reads;
	pacer.add_frame_delay(os, inputs);
	EXPECT_EQ(os.reads, reads);
}

TEST(FramePacer, FramesPerSecondLineCutsToTwoDigits) {
	struct Row {
		uint32_t frames;
		const char *line;
	};
	const Row rows[] = {
		{ 60, "Project FPS: 60 (16.66 mspf)" },
		{ 1, "Project FPS: 1 (1000.00 mspf)" },
		{ 3, "Project FPS: 3 (333.33 mspf)" },
		{ 7, "Project FPS: 7 (142.85 mspf)" },
		{ 144, "Project FPS: 144 (6.94 mspf)" },
		{ 400, "Project FPS: 400 (2.50 mspf)" },
	};
	for (const Row &row : rows) {
		EXPECT_EQ(main_state::frames_per_second_line(row.frames), String(row.line)) << row.frames;
	}
}
