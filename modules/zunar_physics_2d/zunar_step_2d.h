// ZunarStep2D: advances one space by one step. The server creates it in init and deletes it in
// finish; stepping a space locks it against direct queries and records the step's counters.
#pragma once

#include "core/math/math_defs.h"

#include <cstdint>

class ZunarSpace2D;

class ZunarStep2D {
	uint64_t step_count = 1;

public:
	uint64_t get_step_count() const { return step_count; }
	void step(ZunarSpace2D *p_space, real_t p_delta);
};
