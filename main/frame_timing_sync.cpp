// The frame timing synchroniser: delta smoothing against an estimated refresh rate, then the
// physics step count kept consistent with the step history, then the clamps that keep the
// handed-out process time close to real time. Main thread only; no allocation.

#include "main/frame_timing_sync.h"

#include "core/config/engine.h"
#include "core/os/os.h"
#include "servers/display/display_server.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Sixty deltas make one batch for update_refresh_rate_estimate, so an estimate needs three
// agreeing batches, 180 frames, before it is ready and twenty, 1200 frames, before it is final.
constexpr int32_t ESTIMATE_BATCH_FRAMES = 60;
// The initial next_check_frame in the header must equal this value. Otherwise the first window
// would hold a different number of frames than its time sum is divided by.
constexpr int64_t SMOOTHING_CHECK_FRAMES = 64;

// Below the lower bound it becomes the lower bound; otherwise above the upper bound the upper.
double clamp_step(double p_value, double p_low, double p_high) {
	// The lower bound is tested first and so wins if the bounds ever cross, a case in which
	// std::clamp would be undefined.
	if (p_value < p_low) {
		return p_low;
	}
	if (p_value > p_high) {
		return p_high;
	}
	return p_value;
}

int32_t saturate(int64_t p_value) {
	return int32_t(std::clamp<int64_t>(p_value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

int32_t FrameTimingSync::floor_to_steps(double p_value) {
	if (std::isnan(p_value)) {
		return 0;
	}
	const double floored = std::floor(p_value);
	// Converting a double outside the int32_t range is undefined behaviour, so both ends are
	// caught before the cast.
	if (floored >= double(std::numeric_limits<int32_t>::max())) {
		return std::numeric_limits<int32_t>::max();
	}
	if (floored <= double(std::numeric_limits<int32_t>::min())) {
		return std::numeric_limits<int32_t>::min();
	}
	return int32_t(floored);
}

// Both ticks are set, so an advance without a new set_current_ticks call measures zero rather than
// the time since the clock's origin.
void FrameTimingSync::start_ticks(uint64_t p_ticks) {
	last_ticks_usec = int64_t(p_ticks);
	current_ticks_usec = int64_t(p_ticks);
}

void FrameTimingSync::set_current_ticks(uint64_t p_ticks) {
	current_ticks_usec = int64_t(p_ticks);
}

void FrameTimingSync::set_forced_fps(int32_t p_fps) {
	fixed_fps = p_fps;
}

FrameStepResult FrameTimingSync::advance(double p_physics_step, int32_t p_physics_ticks_per_second) {
	const OS *os = OS::get_singleton();
	const DisplayServer *display = DisplayServer::get_singleton();
	const Engine *engine = Engine::get_singleton();
	// The null tests come first in the chain, so the V-Sync query runs only when a display server
	// exists.
	const bool smoothing = os && os->is_delta_smoothing_enabled() && display &&
			display->window_get_vsync_mode(DisplayServer::MAIN_WINDOW_ID) == DisplayServer::VSYNC_ENABLED;
	return advance(p_physics_step, p_physics_ticks_per_second, smoothing, engine ? engine->get_physics_jitter_fix() : 0.5);
}

FrameStepResult FrameTimingSync::advance(double p_physics_step, int32_t p_physics_ticks_per_second, bool p_smoothing_wanted, double p_jitter_fix) {
	// A negative fix would cross the bounds of the jitter clamp in advance_checked. NaN fails the
	// comparison too and becomes 0.
	jitter_fix = p_jitter_fix > 0 ? p_jitter_fix : 0;
	// A clock that went backwards measured no time (as an unsigned count it would be a stall of
	// half a million years).
	int64_t delta = current_ticks_usec > last_ticks_usec ? current_ticks_usec - last_ticks_usec : 0;
	last_ticks_usec = current_ticks_usec;

	// A delta above one second is passed on unsmoothed and enters neither the check nor the
	// estimate, so one stall cannot spoil the averages.
	if (p_smoothing_wanted && delta <= 1000000) {
		check_time_sum_usec += delta;
		check_frame_count++;
		if (check_frame_count == next_check_frame) {
			if (estimate_ready) {
				// With an estimate of 60, an average of 16667 gives a ratio near 1.0 and smoothing
				// stays on. An average of 20000 gives 50 / 60 = 0.83 and turns it off at least
				// until the next check.
				const int64_t average = (check_time_sum_usec - last_check_time_sum_usec) / SMOOTHING_CHECK_FRAMES;
				if (average != 0) {
					const double ratio = (1000000.0 / double(average)) / double(refresh_rate_estimate);
					smoothing_allowed = ratio > 0.95 && ratio < 1.05;
				}
			}
			last_check_time_sum_usec = check_time_sum_usec;
			next_check_frame += SMOOTHING_CHECK_FRAMES;
		}
		if (smoothing_allowed && delta >= 1000) {
			update_refresh_rate_estimate(delta);
			if (estimate_ready) {
				// With an interval of 16666 and no leftover, a delta of 17000 gives one unit and
				// leaves 334. A following 34000 makes 34334, hence two units, 33332, and leaves
				// 1002. At least one interval is handed out, so the leftover may go negative and
				// is paid back by later frames.
				const int64_t available = smoothing_leftover_usec + delta;
				const int64_t units = available / refresh_interval_usec;
				const int64_t smoothed = units <= 1 ? refresh_interval_usec : units * refresh_interval_usec;
				smoothing_leftover_usec = available - smoothed;
				delta = smoothed;
			}
		}
	}
	return advance_checked(p_physics_step, p_physics_ticks_per_second, double(delta) / 1000000.0);
}

void FrameTimingSync::update_refresh_rate_estimate(int64_t p_delta_usec) {
	if (estimate_final) {
		return;
	}
	estimate_time_sum_usec += p_delta_usec;
	estimate_frame_count++;
	if (estimate_frame_count < ESTIMATE_BATCH_FRAMES) {
		return;
	}
	const int64_t average = estimate_time_sum_usec / ESTIMATE_BATCH_FRAMES;
	estimate_time_sum_usec = 0;
	estimate_frame_count = 0;
	if (average <= 0) {
		return;
	}
	const int32_t estimate = int32_t(std::lround(1000000.0 / double(average)));

	// Each change of the estimate clears the votes, so the new rate must earn three agreeing
	// batches before deltas are snapped to it.
	const auto reset = [this]() {
		estimate_ready = false;
		agree_count = 0;
		far_above_count = 0;
		far_below_count = 0;
		one_above_count = 0;
		one_below_count = 0;
	};

	if (refresh_rate_estimate == 0) {
		// A first batch below 50 is not taken as a starting rate; the next batch tries again. An
		// accepted one also counts as its own first agreement below.
		if (estimate < 50) {
			return;
		}
		refresh_rate_estimate = estimate;
	}
	if (estimate == refresh_rate_estimate) {
		agree_count++;
		if (estimate_ready) {
			if (agree_count == 20) {
				estimate_final = true;
			}
		} else if (agree_count >= 3) {
			estimate_ready = true;
			refresh_interval_usec = 1000000 / refresh_rate_estimate;
		}
	} else if (estimate < refresh_rate_estimate) {
		if (estimate == refresh_rate_estimate - 1) {
			one_below_count++;
			if (one_below_count > agree_count && one_below_count > 2) {
				refresh_rate_estimate--;
				reset();
			}
		} else {
			far_below_count++;
			if (estimate_ready && agree_count > 10) {
				// A settled estimate is not moved by a few slow batches.
			} else if (far_below_count / 8 > agree_count && far_below_count > 2) {
				refresh_rate_estimate--;
				reset();
			}
		}
	} else {
		if (estimate == refresh_rate_estimate + 1) {
			one_above_count++;
			if (one_above_count > agree_count && one_above_count > 1) {
				refresh_rate_estimate++;
				reset();
			}
		} else {
			far_above_count++;
			if (far_above_count > agree_count && far_above_count > 1) {
				// The rate moves half of the gap: from 60 towards 144 it first becomes 102, then
				// 123.
				refresh_rate_estimate += std::max((estimate - refresh_rate_estimate) / 2, 1);
				reset();
			}
		}
	}
}

// The step length and the tick rate must describe the same rate, since steps are counted with one
// and paid for with the other. The step must not be zero because the fraction is divided by it.
FrameStepResult FrameTimingSync::advance_checked(double p_physics_step, int32_t p_physics_ticks_per_second, double p_process_step) {
	// A forced rate below 1 would divide by zero: only a positive rate is forced.
	if (fixed_fps > 0) {
		p_process_step = 1.0 / fixed_fps;
	}
	const float min_output_step = std::max(float(p_process_step / 8), 1e-6f);
	const double compensated = p_process_step + carried_deficit;

	FrameStepResult result = advance_core(p_physics_step, p_physics_ticks_per_second, compensated);
	// This is the process step that would leave the accumulator at exactly zero after the physics
	// steps already chosen. The accumulator clamp below is built on it.
	const double process_minus_accum = result.process_step - accumulated_time;

	// Typical steps: the average step count the history allows, when it says enough.
	double min_avg = typical_step_sums[0];
	// Entry i limits the average of i + 1 frames to between sum / (i + 1) and (sum + 1) / (i + 1).
	// The initial sums 0 to 11 narrow this to 11/12 up to 1 physics step.
	double max_avg = min_avg + 1;
	int count = FRAME_HISTORY;
	for (int i = 1; i < FRAME_HISTORY; i++) {
		const double low = double(typical_step_sums[i]) / (i + 1);
		if (low > max_avg) {
			count = i;
			break;
		}
		min_avg = std::max(min_avg, low);
		const double high = (double(typical_step_sums[i]) + 1) / (i + 1);
		if (high < min_avg) {
			count = i;
			break;
		}
		max_avg = std::min(max_avg, high);
	}
	if (count > 3) {
		result.process_step = clamp_step(result.process_step, min_avg * p_physics_step, max_avg * p_physics_step);
	}
	// Jitter: never further from the time owed than the jitter fix allows.
	const double deviation = jitter_fix * p_physics_step;
	// The order of the clamps is their priority: a later one may override an earlier one.
	result.process_step = clamp_step(result.process_step, compensated - deviation, compensated + deviation);
	// Accumulator: what is left for physics stays within one physics step.
	result.process_step = clamp_step(result.process_step, process_minus_accum, process_minus_accum + p_physics_step);
	if (result.process_step < min_output_step) {
		result.process_step = min_output_step;
	}

	// The clamps changed the process step after advance_core had booked it, so the accumulator is
	// derived anew from the final value.
	accumulated_time = result.process_step - process_minus_accum;
	if (accumulated_time > p_physics_step) {
		const int32_t extra = floor_to_steps(accumulated_time * p_physics_ticks_per_second);
		accumulated_time -= extra * p_physics_step;
		result.physics_steps = saturate(int64_t(result.physics_steps) + extra);
	}
	// What the clamps withheld or added is carried into the next frame, so the handed-out time
	// does not drift from the measured time.
	carried_deficit = compensated - result.process_step;
	result.interpolation_fraction = accumulated_time / p_physics_step;
	return result;
}

FrameStepResult FrameTimingSync::advance_core(double p_physics_step, int32_t p_physics_ticks_per_second, double p_process_step) {
	FrameStepResult result;
	result.process_step = p_process_step;
	accumulated_time += p_process_step;
	const double owed_steps = accumulated_time * p_physics_ticks_per_second;
	int32_t steps = floor_to_steps(owed_steps);

	// The counts this frame may have so that each of the last 2..12 frames keeps its typical sum
	// (64-bit: the history saturates rather than wraps after a huge count).
	int64_t min_typical = typical_step_sums[0];
	int64_t max_typical = min_typical + 1;
	bool update_typical = false;
	for (int i = 0; i < FRAME_HISTORY - 1; i++) {
		// Each sum may be its typical value or one more. With the initial history every window
		// yields 1, which leaves exactly one step for the first frame.
		const int64_t left = int64_t(typical_step_sums[i + 1]) - recent_step_sums[i];
		if (left > max_typical || left + 1 < min_typical) {
			update_typical = true;
			break;
		}
		min_typical = std::max(min_typical, left);
		max_typical = std::min(max_typical, left + 1);
	}

	if (steps < min_typical) {
		// With a fix of 0.5 and a minimum of 1, 0.7 owed steps become floor(1.2) = 1 and keep the
		// rhythm. Only 0.4 owed gives 0, and the history is then adapted.
		const int32_t possible = floor_to_steps(owed_steps + jitter_fix);
		if (possible < min_typical) {
			steps = possible;
			update_typical = true;
		} else {
			steps = int32_t(min_typical);
		}
	} else if (steps > max_typical) {
		const int32_t possible = floor_to_steps(owed_steps - jitter_fix);
		if (possible > max_typical) {
			steps = possible;
			update_typical = true;
		} else {
			steps = int32_t(max_typical);
		}
	}
	if (steps < 0) {
		steps = 0;
	}
	result.physics_steps = steps;
	accumulated_time -= steps * p_physics_step;

	// Running downwards lets each entry read its neighbour's value from the previous frame, so
	// entry i becomes the sum of the last i + 1 frames.
	for (int i = FRAME_HISTORY - 1; i > 0; i--) {
		recent_step_sums[i] = saturate(int64_t(recent_step_sums[i - 1]) + steps);
	}
	recent_step_sums[0] = steps;
	if (update_typical) {
		for (int i = 0; i < FRAME_HISTORY; i++) {
			// Each typical sum is moved just far enough that the recent sum equals it or exceeds
			// it by one, the rule the range loop above relies on.
			if (typical_step_sums[i] > recent_step_sums[i]) {
				typical_step_sums[i] = recent_step_sums[i];
			} else if (int64_t(typical_step_sums[i]) < int64_t(recent_step_sums[i]) - 1) {
				typical_step_sums[i] = recent_step_sums[i] - 1;
			}
		}
	}
	return result;
}
