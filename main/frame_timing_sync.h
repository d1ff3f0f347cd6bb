// FrameTimingSync: turns the measured length of each frame into the fixed physics steps to run,
// the variable process step and the physics interpolation fraction. It keeps the physics step
// count of the last twelve frames regular, keeps the handed-out time within the jitter fix of real
// time, and with V-Sync snaps deltas to whole refresh intervals it estimates by itself.
#pragma once

#include <cstdint>

struct FrameStepResult {
	double process_step = 0; // seconds
	int32_t physics_steps = 0; // never negative
	double interpolation_fraction = 0; // accumulated time / physics step, 0 to 1 as a rule
};

class FrameTimingSync {
public:
	// The number of frames the step history covers; bounds every loop.
	static constexpr int FRAME_HISTORY = 12;

	// Fields in the order and with the initial values of the synchroniser's state.
	int64_t refresh_interval_usec = 16666;
	int64_t smoothing_leftover_usec = 0;
	int64_t check_time_sum_usec = 0;
	int64_t check_frame_count = 0;
	int64_t next_check_frame = 64;
	int64_t last_check_time_sum_usec = 0;
	bool smoothing_allowed = true;
	int32_t refresh_rate_estimate = 0;
	int32_t agree_count = 0;
	int32_t far_above_count = 0;
	int32_t far_below_count = 0;
	int32_t one_above_count = 0;
	int32_t one_below_count = 0;
	bool estimate_ready = false;
	bool estimate_final = false;
	int64_t estimate_time_sum_usec = 0;
	int32_t estimate_frame_count = 0;
	int64_t last_ticks_usec = 0;
	int64_t current_ticks_usec = 0;
	double accumulated_time = 0;
	double carried_deficit = 0;
	int32_t recent_step_sums[FRAME_HISTORY] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
	int32_t typical_step_sums[FRAME_HISTORY] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
	// The forced frame rate, -1 (or any value below 1) for none.
	int32_t fixed_fps = 0;
	// The physics jitter fix the last advance used (never negative).
	double jitter_fix = 0.5;

	// The first frame measures from p_ticks rather than from the clock's origin.
	void start_ticks(uint64_t p_ticks);
	void set_current_ticks(uint64_t p_ticks);
	void set_forced_fps(int32_t p_fps);

	// Once per frame. Reads the delta-smoothing switch (OS), the main window's V-Sync mode (display
	// server) and the jitter fix (Engine); the overload takes them as given.
	FrameStepResult advance(double p_physics_step, int32_t p_physics_ticks_per_second);
	FrameStepResult advance(double p_physics_step, int32_t p_physics_ticks_per_second, bool p_smoothing_wanted, double p_jitter_fix);

	// The inner stages, public for their own tests.
	FrameStepResult advance_checked(double p_physics_step, int32_t p_physics_ticks_per_second, double p_process_step);
	FrameStepResult advance_core(double p_physics_step, int32_t p_physics_ticks_per_second, double p_process_step);
	void update_refresh_rate_estimate(int64_t p_delta_usec);

	// floor(p_value) as a 32-bit count, saturated at the type's ends (a stall of weeks, or of
	// hours at a high tick rate, would otherwise overflow it); NaN counts as 0.
	static int32_t floor_to_steps(double p_value);
};
