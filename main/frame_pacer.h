// FramePacer: the end-of-frame wait every platform's run loop shares. It applies the fixed frame
// delay, then waits until the frame's target time: in precise pacing it sleeps whole multiples of
// the platform's sleep resolution and spins the rest; in low-processor mode it only sleeps. The
// platform supplies its input wait (if it has one) and its sleep resolution.
#pragma once

#include <cstdint>

class OS;

struct FramePacingInputs {
	// Accessibility support asks to wake for input instead of pacing.
	bool wait_for_input = false;
	// The whole frame delay (fixed plus dynamic), the input wait's time-out.
	uint64_t frame_delay_usec = 0;
	// The fixed delay slept every frame, whatever the frame took.
	uint64_t fixed_delay_usec = 0;
	// The dynamic delay: the low-processor sleep and the frame-rate cap, 0 for none.
	uint64_t pacing_delay_usec = 0;
	bool low_processor_mode = false;
};

class FramePacer {
public:
	// When the current frame should end (microseconds of the OS clock); re-anchored every frame.
	uint64_t frame_target_usec = 0;
	// The shortest sleep the platform honours; sleeps are whole multiples of it.
	uint64_t sleep_resolution_usec = 1000;

	// The platform's wait for input of at most p_timeout_msec; false when it has none, and the
	// pacing then goes on as without the wait.
	typedef bool (*InputWait)(uint32_t p_timeout_msec);

	void add_frame_delay(const OS &p_os, const FramePacingInputs &p_inputs, InputWait p_input_wait = nullptr);

	// Sleeps p_usec in steps the 32-bit sleep can take.
	static void sleep_usec(const OS &p_os, uint64_t p_usec);
};
