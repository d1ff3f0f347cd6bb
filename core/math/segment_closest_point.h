// The point of a segment, or of the whole line through its ends, closest to a given point; shared by
// the 2D and 3D geometry code (any vector type with dot products).
#pragma once

#include "core/math/math_defs.h"

// With p_capped the answer stays between p_a and p_b; a segment of (almost) no length answers p_a.
template <typename V>
V closest_point_on_segment(const V &p_point, const V &p_a, const V &p_b, bool p_capped) {
	const V n = p_b - p_a;
	const real_t length_sq = n.dot(n);
	if (length_sq < real_t(1e-20)) {
		return p_a;
	}
	const real_t d = n.dot(p_point - p_a) / length_sq;
	if (p_capped) {
		if (d <= 0) {
			return p_a;
		}
		if (d >= 1) {
			return p_b;
		}
	}
	return p_a + n * d;
}
