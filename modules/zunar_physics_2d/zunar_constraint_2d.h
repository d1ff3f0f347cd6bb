// ZunarConstraint2D: what the space step asks of a pair constraint it set up: set up (is there
// anything to do this step), pre-solve (apply it; true when there is something to solve) and solve.
// The area pairs derive from it; the space owns them through this base.
#pragma once

#include "core/math/math_defs.h"

#include <cstdint>

class ZunarConstraint2D {
public:
	// Whether the step numbered p_step must set the constraint up: a constraint whose objects
	// all rest keeps its state.
	virtual bool wants_setup(uint64_t p_step) const = 0;
	// Runs on worker tasks, side by side with other constraints: reads the objects, writes only
	// the constraint's own fields.
	virtual bool setup(real_t p_step) = 0;
	// Runs on the stepping thread alone.
	virtual bool pre_solve(real_t p_step) = 0;
	virtual void solve(real_t) {}
	virtual ~ZunarConstraint2D() = default;
};
