// Fuzzes the frame timing synchroniser: a header picks the tick rate (1-1000), the jitter fix
// (0-2), delta smoothing and a forced rate (none, or 1-1000); then each 9-byte record is one frame:
// a 64-bit tick step (any value, so the clock may stall for years or run backwards) and a byte
// that may change the forced rate. Every frame must give a step count that is not negative and
// finite, positive process steps and interpolation fractions.
#include "main/frame_timing_sync.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 6 || size > 9 * 4096) {
		return 0;
	}
	const int32_t ticks = 1 + int32_t((uint32_t(data[0]) << 8 | data[1]) % 1000);
	const double jitter = (data[2] % 201) / 100.0;
	const bool smoothing = data[3] & 1;
	int32_t forced = data[4] == 0 ? -1 : 1 + int32_t((uint32_t(data[4]) << 8 | data[5]) % 1000);
	data += 6;
	size -= 6;

	FrameTimingSync sync;
	uint64_t now = 0;
	sync.start_ticks(now);
	const double physics_step = 1.0 / ticks;
	for (; size >= 9; data += 9, size -= 9) {
		uint64_t step;
		memcpy(&step, data, sizeof(step));
		now += step;
		if (data[8] & 0x80) {
			forced = (data[8] & 0x7f) == 0 ? -1 : (data[8] & 0x7f);
		}
		sync.set_current_ticks(now);
		sync.set_forced_fps(forced);
		const FrameStepResult result = sync.advance(physics_step, ticks, smoothing, jitter);
		FUZZ_ASSERT(result.physics_steps >= 0);
		FUZZ_ASSERT(std::isfinite(result.process_step) && result.process_step > 0);
		FUZZ_ASSERT(std::isfinite(result.interpolation_fraction));
		FUZZ_ASSERT(std::isfinite(sync.accumulated_time) && std::isfinite(sync.carried_deficit));
	}
	return 0;
}
