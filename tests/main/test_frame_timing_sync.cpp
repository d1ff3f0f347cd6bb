// The frame timing synchroniser: its documented edge cases as a table, the refresh-rate estimator
// and delta smoothing, the saturated step count after a huge stall, and invariants over long
// synthetic runs (handed-out time within the jitter fix of real time, steps never negative).

#include "main/frame_timing_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

struct TimingRun {
	FrameTimingSync sync;
	uint64_t now = 1000000;
	int32_t ticks_per_second = 60;
	double jitter_fix = 0.5;
	bool smoothing = false;

	explicit TimingRun(int32_t p_ticks = 60, double p_jitter = 0.5) :
			ticks_per_second(p_ticks), jitter_fix(p_jitter) {
		sync.set_forced_fps(-1);
		sync.start_ticks(now);
	}
	FrameStepResult frame(uint64_t p_delta_usec) {
		now += p_delta_usec;
		sync.set_current_ticks(now);
		return sync.advance(1.0 / ticks_per_second, ticks_per_second, smoothing, jitter_fix);
	}
};

} // namespace

TEST(FrameTimingSync, SteadyFrameRunsOneStepAndFillsTheRecentHistory) {
	TimingRun run;
	for (int i = 0; i < 12; i++) {
		const FrameStepResult result = run.frame(16667);
		EXPECT_EQ(result.physics_steps, 1) << "frame " << i;
		// Within the typical-step bounds, a frame of one step is handed exactly one step.
		EXPECT_NEAR(result.process_step, 1.0 / 60, 1e-12);
	}
	for (int i = 0; i < FrameTimingSync::FRAME_HISTORY; i++) {
		EXPECT_EQ(run.sync.recent_step_sums[i], i + 1);
		EXPECT_EQ(run.sync.typical_step_sums[i], i); // never updated
	}
}

TEST(FrameTimingSync, ForcedRateIgnoresMeasuredTime) {
	// 30 frames per second forced at 60 ticks: every frame is 1/30 s, typically two steps,
	// whatever time passed (here 1 ms, then 900 ms).
	TimingRun run;
	run.sync.set_forced_fps(30);
	int total_steps = 0;
	for (int i = 0; i < 60; i++) {
		const FrameStepResult result = run.frame(i % 2 ? 1000 : 900000);
		EXPECT_NEAR(result.process_step, 1.0 / 30, 0.5 / 60 + 1e-12);
		EXPECT_GE(result.physics_steps, 1);
		EXPECT_LE(result.physics_steps, 3);
		total_steps += result.physics_steps;
	}
	EXPECT_NEAR(total_steps, 120, 1);
}

TEST(FrameTimingSync, NonPositiveForcedRateIsNoForcedRate) {
	TimingRun run;
	run.sync.set_forced_fps(0);
	const FrameStepResult result = run.frame(16667);
	EXPECT_TRUE(std::isfinite(result.process_step));
	EXPECT_NEAR(result.process_step, 1.0 / 60, 1e-12);
}

TEST(FrameTimingSync, ZeroJitterFixPinsTheStepToTheTimeOwed) {
	TimingRun run(60, 0.0);
	for (uint64_t delta : { 16667u, 17000u, 16000u, 16667u, 20000u, 13333u, 16667u, 16667u }) {
		const FrameStepResult result = run.frame(delta);
		EXPECT_NEAR(result.process_step, delta / 1e6, 1e-12);
		EXPECT_NEAR(run.sync.carried_deficit, 0, 1e-12);
	}
}

TEST(FrameTimingSync, LongFrameAfterSingleStepsRunsFiveStepsThenTwo) {
	TimingRun run(60, 0.5);
	for (int i = 0; i < 30; i++) {
		ASSERT_EQ(run.frame(16667).physics_steps, 1);
	}
	const int32_t typical_before = run.sync.typical_step_sums[11];
	const FrameStepResult long_frame = run.frame(100000);
	EXPECT_EQ(long_frame.physics_steps, 5);
	EXPECT_GT(long_frame.interpolation_fraction, 0.9);
	EXPECT_LE(long_frame.interpolation_fraction, 1.0 + 1e-9);
	EXPECT_NE(run.sync.typical_step_sums[11], typical_before);
	EXPECT_EQ(run.frame(16667).physics_steps, 2);
}

TEST(FrameTimingSync, EstimatorTableOfBatches) {
	// Each row feeds whole 60-frame batches of a constant delta and checks the estimator state.
	struct Row {
		const char *what;
		std::vector<int64_t> batch_deltas;
		int32_t estimate;
		bool ready;
		bool final;
		int64_t interval;
	};
	const Row rows[] = {
		{ "45 Hz is ignored", { 22222 }, 0, false, false, 16666 },
		{ "45 Hz then 60 Hz starts at 60", { 22222, 16667 }, 60, false, false, 16666 },
		{ "three agreeing 144 Hz batches are ready", { 6944, 6944, 6944 }, 144, true, false, 6944 },
		{ "two agreeing batches are not", { 6944, 6944 }, 144, false, false, 16666 },
		{ "the twentieth agreeing batch while ready is final", std::vector<int64_t>(20, 16667), 60, true, true, 16666 },
		{ "nineteen agreeing batches are not final", std::vector<int64_t>(19, 16667), 60, true, false, 16666 },
		{ "one Hz above twice moves up", { 16667, 16393, 16393 }, 61, false, false, 16666 },
	};
	for (const Row &row : rows) {
		FrameTimingSync sync;
		for (int64_t delta : row.batch_deltas) {
			for (int i = 0; i < 60; i++) {
				sync.update_refresh_rate_estimate(delta);
			}
		}
		EXPECT_EQ(sync.refresh_rate_estimate, row.estimate) << row.what;
		EXPECT_EQ(sync.estimate_ready, row.ready) << row.what;
		EXPECT_EQ(sync.estimate_final, row.final) << row.what;
		EXPECT_EQ(sync.refresh_interval_usec, row.interval) << row.what;
	}
}

TEST(FrameTimingSync, SmoothingSnapsToTheRefreshInterval) {
	TimingRun run;
	run.smoothing = true;
	for (int i = 0; i < 180; i++) {
		run.frame(6944);
	}
	ASSERT_TRUE(run.sync.estimate_ready);
	ASSERT_EQ(run.sync.refresh_interval_usec, 6944);
	run.sync.smoothing_leftover_usec = 0;
	const double deficit_before = run.sync.carried_deficit;
	const FrameStepResult result = run.frame(7100);
	EXPECT_EQ(run.sync.smoothing_leftover_usec, 156);
	// The time owed this frame is the snapped interval, not the measured 7100 us.
	EXPECT_NEAR(result.process_step + run.sync.carried_deficit, 0.006944 + deficit_before, 1e-12);
}

TEST(FrameTimingSync, WithoutSmoothingTheEstimatorNeverRuns) {
	TimingRun run;
	for (int i = 0; i < 300; i++) {
		run.frame(16667);
	}
	EXPECT_EQ(run.sync.refresh_rate_estimate, 0);
	EXPECT_EQ(run.sync.check_frame_count, 0);
}

TEST(FrameTimingSync, HugeStallSaturatesInsteadOfOverflowing) {
	// 40 days at 1000 ticks per second owe 3.5e9 steps: more than a 32-bit count holds.
	TimingRun run(1000, 0.5);
	for (int i = 0; i < 20; i++) {
		run.frame(1000);
	}
	const FrameStepResult stalled = run.frame(uint64_t(40) * 86400 * 1000000);
	EXPECT_EQ(stalled.physics_steps, std::numeric_limits<int32_t>::max());
	EXPECT_TRUE(std::isfinite(stalled.process_step));
	EXPECT_TRUE(std::isfinite(stalled.interpolation_fraction));
	for (int i = 0; i < 50; i++) {
		const FrameStepResult result = run.frame(1000);
		EXPECT_GE(result.physics_steps, 0);
		EXPECT_TRUE(std::isfinite(result.interpolation_fraction));
	}
	EXPECT_EQ(FrameTimingSync::floor_to_steps(1e300), std::numeric_limits<int32_t>::max());
	EXPECT_EQ(FrameTimingSync::floor_to_steps(-1e300), std::numeric_limits<int32_t>::min());
	EXPECT_EQ(FrameTimingSync::floor_to_steps(std::nan("")), 0);
	EXPECT_EQ(FrameTimingSync::floor_to_steps(-0.5), -1);
	EXPECT_EQ(FrameTimingSync::floor_to_steps(2.999), 2);
}

TEST(FrameTimingSync, ClockGoingBackwardsMeasuresNoTime) {
	TimingRun run;
	run.frame(16667);
	run.now -= 500000;
	run.sync.set_current_ticks(run.now);
	const FrameStepResult result = run.sync.advance(1.0 / 60, 60, false, 0.5);
	EXPECT_GE(result.physics_steps, 0);
	EXPECT_LT(result.process_step, 0.1);
}

TEST(FrameTimingSync, LongRunsKeepHandedOutTimeNearRealTime) {
	// Random frame times around several rates: the process time handed out never drifts from
	// the real time by more than the jitter fix plus one physics step, and the physics steps
	// simulate the handed-out time to within one step.
	std::mt19937 random(12345);
	for (int32_t ticks : { 30, 60, 120, 1000 }) {
		for (double jitter : { 0.0, 0.5, 2.0 }) {
			for (int64_t mean : { 4000, 16667, 33333 }) {
				TimingRun run(ticks, jitter);
				std::uniform_int_distribution<int64_t> spread(mean / 2, mean * 3 / 2);
				const double physics_step = 1.0 / ticks;
				double real = 0;
				double handed = 0;
				int64_t steps = 0;
				for (int i = 0; i < 3000; i++) {
					const int64_t delta = spread(random);
					const FrameStepResult result = run.frame(uint64_t(delta));
					real += delta / 1e6;
					handed += result.process_step;
					steps += result.physics_steps;
					ASSERT_GE(result.physics_steps, 0);
					ASSERT_GT(result.process_step, 0);
					ASSERT_GE(result.interpolation_fraction, -1e-6);
					ASSERT_LE(result.interpolation_fraction, 1 + 1e-6);
					ASSERT_LE(std::abs(real - handed), (jitter + 1) * physics_step + 1e-9)
							<< ticks << " ticks, jitter " << jitter << ", mean " << mean << ", frame " << i;
				}
				EXPECT_NEAR(steps * physics_step, handed, physics_step + 1e-6);
			}
		}
	}
}
