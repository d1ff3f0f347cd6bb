// The shared frame pacing: fixed delay, then sleep-then-spin (or sleep only in low-processor mode)
// to the target, then the target kept within one dynamic delay of the present.
#include "main/frame_pacer.h"

#include "core/os/os.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

inline void pause_hint() {
#if defined(__x86_64__) || defined(__i386__)
	_mm_pause();
#endif
}

} // namespace

void FramePacer::sleep_usec(const OS &p_os, uint64_t p_usec) {
	while (p_usec > 0) {
		const uint32_t step = p_usec > 1000000 ? 1000000 : uint32_t(p_usec);
		p_os.delay_usec(step);
		p_usec -= step;
	}
}

void FramePacer::add_frame_delay(const OS &p_os, const FramePacingInputs &p_inputs, InputWait p_input_wait) {
	if (p_inputs.wait_for_input) {
		if (p_inputs.frame_delay_usec == 0) {
			return;
		}
		const uint64_t timeout_msec = p_inputs.frame_delay_usec / 1000;
		if (p_input_wait && p_input_wait(uint32_t(std::min<uint64_t>(timeout_msec, UINT32_MAX)))) {
			return;
		}
	}
	if (p_inputs.fixed_delay_usec) {
		sleep_usec(p_os, p_inputs.fixed_delay_usec);
	}
	const uint64_t pacing_delay = p_inputs.pacing_delay_usec;
	if (pacing_delay == 0) {
		return;
	}
	frame_target_usec += pacing_delay;
	uint64_t now = p_os.get_ticks_usec();
	const uint64_t resolution = std::max<uint64_t>(sleep_resolution_usec, 1);
	if (!p_inputs.low_processor_mode) {
		// A sleep can overshoot by one resolution: sleep whole resolutions up to one before the
		// target, then spin.
		if (frame_target_usec > now + resolution) {
			const uint64_t sleep_time = (frame_target_usec - now - resolution) / resolution * resolution;
			if (sleep_time) {
				sleep_usec(p_os, sleep_time);
			}
		}
		while (p_os.get_ticks_usec() < frame_target_usec) {
			pause_hint();
		}
	} else if (now < frame_target_usec) {
		sleep_usec(p_os, frame_target_usec - now);
	}
	// Within one delay of the present: a late frame does not make later ones catch up, and a
	// target far ahead is pulled back. Early in the run the lower bound stops at zero.
	now = p_os.get_ticks_usec();
	const uint64_t lowest = now > pacing_delay ? now - pacing_delay : 0;
	frame_target_usec = std::min(std::max(frame_target_usec, lowest), now + pacing_delay);
}
