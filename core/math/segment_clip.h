// Clipping of a segment against an axis-aligned box, one slab per axis: the shared core of the
// segment tests of boxes, rectangles and the cylinder (whose cross-section is a rectangle).
#pragma once

#include "core/math/math_defs.h"

// Narrows the parameter range [0, 1] of the segment p_from -> p_to to the part inside the box
// [p_begin, p_end], axis by axis in order. False when the segment misses. On a hit r_min is the
// entry parameter, r_axis the axis whose slab raised it last (-1 when the segment starts inside)
// and r_sign -1 when the segment entered through that slab's begin side, +1 through its end side
// (0 when it starts inside).
template <int N, typename V>
bool clip_segment_to_box(const V &p_from, const V &p_to, const V &p_begin, const V &p_end, real_t &r_min, int &r_axis, real_t &r_sign) {
	real_t min = 0, max = 1;
	int axis = -1;
	real_t sign = 0;

	for (int i = 0; i < N; i++) {
		const real_t seg_from = p_from[i];
		const real_t seg_to = p_to[i];
		const real_t box_begin = p_begin[i];
		const real_t box_end = p_end[i];
		real_t cmin, cmax, csign;

		if (seg_from < seg_to) {
			if (seg_from > box_end || seg_to < box_begin) {
				return false;
			}
			const real_t length = seg_to - seg_from;
			cmin = seg_from < box_begin ? (box_begin - seg_from) / length : 0;
			cmax = seg_to > box_end ? (box_end - seg_from) / length : 1;
			csign = -1.0;
		} else {
			// Also the segment that does not move on this axis: it lies inside the slab here, so
			// neither division below can happen.
			if (seg_to > box_end || seg_from < box_begin) {
				return false;
			}
			const real_t length = seg_to - seg_from;
			cmin = seg_from > box_end ? (box_end - seg_from) / length : 0;
			cmax = seg_to < box_begin ? (box_begin - seg_from) / length : 1;
			csign = 1.0;
		}

		if (cmin > min) {
			min = cmin;
			axis = i;
			sign = csign;
		}
		if (cmax < max) {
			max = cmax;
		}
		if (max < min) {
			return false;
		}
	}

	r_min = min;
	r_axis = axis;
	r_sign = sign;
	return true;
}
