// The out-of-line operations of the axis-aligned box: overlap and containment, merging, ray and
// segment entry, the plane test, axis queries, edges and corners.

#include "core/math/aabb.h"

#include "core/math/segment_clip.h"
#include "core/string/ustring.h"

bool AABB::intersects(const AABB &p_aabb) const {
	const Vector3 end = position + size;
	const Vector3 other_end = p_aabb.position + p_aabb.size;
	for (int i = 0; i < 3; i++) {
		if (position[i] >= other_end[i] || p_aabb.position[i] >= end[i]) {
			return false;
		}
	}
	return true;
}

// Spans 0..2 and 2..4 do meet here, because only a real gap on some axis separates the boxes.
bool AABB::intersects_inclusive(const AABB &p_aabb) const {
	const Vector3 end = position + size;
	const Vector3 other_end = p_aabb.position + p_aabb.size;
	for (int i = 0; i < 3; i++) {
		if (position[i] > other_end[i] || p_aabb.position[i] > end[i]) {
			return false;
		}
	}
	return true;
}

// Shared faces are allowed, so a box encloses itself.
bool AABB::encloses(const AABB &p_aabb) const {
	const Vector3 src_min = position;
	const Vector3 src_max = position + size;
	const Vector3 dst_min = p_aabb.position;
	const Vector3 dst_max = p_aabb.position + p_aabb.size;
	return src_min.x <= dst_min.x && src_max.x >= dst_max.x &&
			src_min.y <= dst_min.y && src_max.y >= dst_max.y &&
			src_min.z <= dst_min.z && src_max.z >= dst_max.z;
}

bool AABB::has_point(const Vector3 &p_point) const {
	const Vector3 end = position + size;
	for (int i = 0; i < 3; i++) {
		if (position[i] > p_point[i] || p_point[i] > end[i]) {
			return false;
		}
	}
	return true;
}

// Both ends are read before position is overwritten, since size only has meaning relative to the
// old position. The result also covers any gap: spans 0..2 and 5..6 merge to position 0, size 6.
void AABB::merge_with(const AABB &p_aabb) {
	const Vector3 begin_1 = position;
	const Vector3 begin_2 = p_aabb.position;
	const Vector3 end_1 = size + begin_1;
	const Vector3 end_2 = p_aabb.size + begin_2;

	Vector3 min, max;
	for (int i = 0; i < 3; i++) {
		min[i] = begin_1[i] < begin_2[i] ? begin_1[i] : begin_2[i];
		max[i] = end_1[i] > end_2[i] ? end_1[i] : end_2[i];
	}
	position = min;
	size = max - min;
}

AABB AABB::merge(const AABB &p_aabb) const {
	AABB result = *this;
	result.merge_with(p_aabb);
	return result;
}

// Boxes that merely touch give a flat box rather than the default one: spans 0..2 and 2..4 yield
// position 2, size 0 on that axis, although intersects() is false for them. Only a gap returns
// AABB().
AABB AABB::intersection(const AABB &p_aabb) const {
	const Vector3 src_min = position;
	const Vector3 src_max = position + size;
	const Vector3 dst_min = p_aabb.position;
	const Vector3 dst_max = p_aabb.position + p_aabb.size;

	for (int i = 0; i < 3; i++) {
		if (src_min[i] > dst_max[i] || src_max[i] < dst_min[i]) {
			return AABB();
		}
	}
	Vector3 min, max;
	for (int i = 0; i < 3; i++) {
		min[i] = src_min[i] > dst_min[i] ? src_min[i] : dst_min[i];
		max[i] = src_max[i] < dst_max[i] ? src_max[i] : dst_max[i];
	}
	return AABB(min, max - min);
}

// Distances are measured in multiples of p_dir, which therefore need not be normalised. From x =
// -1 with direction 2, the span 0..4 gives t1 = 0.5 and t2 = 2.5. The two optional outputs are
// written only on a hit.
bool AABB::find_intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, bool &r_inside, Vector3 *r_intersection_point, Vector3 *r_normal) const {
	r_inside = false;
	const Vector3 end = position + size;
	// Slab method: narrow [tmin, tmax] axis by axis, remembering which axis set the entry.
	real_t tmin = -1e20f;
	real_t tmax = 1e20f;
	int axis = 0;

	for (int i = 0; i < 3; i++) {
		// Dividing by a zero component would give infinities or NaN, so a parallel axis is only
		// tested for containment and leaves the interval alone.
		if (p_dir[i] == 0) {
			if (p_from[i] < position[i] || p_from[i] > end[i]) {
				return false; // Parallel to this slab and outside it.
			}
			continue;
		}
		real_t t1 = (position[i] - p_from[i]) / p_dir[i];
		real_t t2 = (end[i] - p_from[i]) / p_dir[i];
		// With a negative direction the ray meets the end face first; the swap keeps t1 as entry
		// and t2 as exit.
		if (t1 > t2) {
			const real_t swap = t1;
			t1 = t2;
			t2 = swap;
		}
		// On a tie the later axis wins, so a ray entering exactly through an edge or corner
		// reports the face of the highest axis involved.
		if (t1 >= tmin) {
			tmin = t1;
			axis = i;
		}
		if (t2 < tmax) {
			if (t2 < 0) {
				return false; // The box lies behind the origin.
			}
			tmax = t2;
		}
		// The ray leaves one slab before it enters another, so no point lies in all of them.
		if (tmin > tmax) {
			return false;
		}
	}

	// A negative entry means the origin is already past the entered face. The point reported below
	// then lies behind the origin, on the face the ray's line came in through. An origin exactly
	// on the entered face has tmin 0 and does not count as inside.
	r_inside = tmin < 0;
	if (r_intersection_point) {
		Vector3 point = p_from + p_dir * tmin;
		// Snap the entry exactly onto the entered face.
		point[axis] = p_dir[axis] >= 0 ? position[axis] : end[axis];
		*r_intersection_point = point;
	}
	if (r_normal) {
		Vector3 normal;
		// The normal points against the ray's travel on the entered axis.
		normal[axis] = p_dir[axis] >= 0 ? -1.0f : 1.0f;
		*r_normal = normal;
	}
	return true;
}

// min is a fraction of the way from p_from to p_to, as its use for the intersection point shows.
// On a miss neither optional output is written.
bool AABB::intersects_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 *r_intersection_point, Vector3 *r_normal) const {
	real_t min = 0, sign = 0;
	int axis = -1;
	if (!clip_segment_to_box<3>(p_from, p_to, position, position + size, min, axis, sign)) {
		return false;
	}
	if (r_normal) {
		// A segment that starts inside gets the zero normal.
		Vector3 normal;
		if (axis >= 0) {
			normal[axis] = sign;
		}
		*r_normal = normal;
	}
	if (r_intersection_point) {
		*r_intersection_point = p_from + (p_to - p_from) * min;
	}
	return true;
}

// The plane cuts the box when corners fall on both sides. A corner at distance 0 counts as under,
// so a box resting on the plane from above intersects it, while one touching it from below does
// not.
bool AABB::intersects_plane(const Plane &p_plane) const {
	bool over = false;
	bool under = false;
	for (int i = 0; i < 8; i++) {
		if (p_plane.distance_to(get_endpoint(i)) > 0) {
			over = true;
		} else {
			under = true;
		}
	}
	return under && over;
}

// The strict comparisons give ties to the lower axis: sizes 2, 3, 3 return 1, and a cube returns
// 0.
int AABB::get_longest_axis_index() const {
	int axis = 0;
	real_t max_size = size.x;
	if (size.y > max_size) {
		axis = 1;
		max_size = size.y;
	}
	if (size.z > max_size) {
		axis = 2;
	}
	return axis;
}

Vector3 AABB::get_longest_axis() const {
	Vector3 axis;
	axis[get_longest_axis_index()] = 1;
	return axis;
}

real_t AABB::get_longest_axis_size() const {
	real_t max_size = size.x;
	if (size.y > max_size) {
		max_size = size.y;
	}
	if (size.z > max_size) {
		max_size = size.z;
	}
	return max_size;
}

// Ties go to the lower axis here too, so a cube has the same longest and shortest axis.
int AABB::get_shortest_axis_index() const {
	int axis = 0;
	real_t min_size = size.x;
	if (size.y < min_size) {
		axis = 1;
		min_size = size.y;
	}
	if (size.z < min_size) {
		axis = 2;
	}
	return axis;
}

Vector3 AABB::get_shortest_axis() const {
	Vector3 axis;
	axis[get_shortest_axis_index()] = 1;
	return axis;
}

real_t AABB::get_shortest_axis_size() const {
	real_t min_size = size.x;
	if (size.y < min_size) {
		min_size = size.y;
	}
	if (size.z < min_size) {
		min_size = size.z;
	}
	return min_size;
}

AABB AABB::grow(real_t p_by) const {
	AABB result = *this;
	result.grow_by(p_by);
	return result;
}

// Each face moves by p_amount, so size changes by twice that and the centre stays put: position 0,
// size 4 grown by 1 becomes position -1, size 6. A negative amount shrinks the box, and size drops
// below zero once it exceeds half the extent.
void AABB::grow_by(real_t p_amount) {
	position.x -= p_amount;
	position.y -= p_amount;
	position.z -= p_amount;
	size.x += p_amount * 2;
	size.y += p_amount * 2;
	size.z += p_amount * 2;
}

// Direction matters to callers that chain edges. The top edges follow each other in index order, 4
// to 7, each starting where the previous one ends; the bottom ones link up as 0, 3, 2, 1. Edges 8
// to 11 all run upwards in y.
void AABB::get_edge(int p_edge, Vector3 &r_from, Vector3 &r_to) const {
	CHECK_INDEX(p_edge, 12);
	const Vector3 &p = position;
	const Vector3 e = position + size;
	// Edges 0-3 run around the bottom face, 4-7 around the top face, 8-11 join the two.
	switch (p_edge) {
		case 0:
			r_from = Vector3(e.x, p.y, p.z);
			r_to = Vector3(p.x, p.y, p.z);
			break;
		case 1:
			r_from = Vector3(e.x, p.y, e.z);
			r_to = Vector3(e.x, p.y, p.z);
			break;
		case 2:
			r_from = Vector3(p.x, p.y, e.z);
			r_to = Vector3(e.x, p.y, e.z);
			break;
		case 3:
			r_from = Vector3(p.x, p.y, p.z);
			r_to = Vector3(p.x, p.y, e.z);
			break;
		case 4:
			r_from = Vector3(p.x, e.y, p.z);
			r_to = Vector3(e.x, e.y, p.z);
			break;
		case 5:
			r_from = Vector3(e.x, e.y, p.z);
			r_to = Vector3(e.x, e.y, e.z);
			break;
		case 6:
			r_from = Vector3(e.x, e.y, e.z);
			r_to = Vector3(p.x, e.y, e.z);
			break;
		case 7:
			r_from = Vector3(p.x, e.y, e.z);
			r_to = Vector3(p.x, e.y, p.z);
			break;
		case 8:
			r_from = Vector3(p.x, p.y, e.z);
			r_to = Vector3(p.x, e.y, e.z);
			break;
		case 9:
			r_from = Vector3(p.x, p.y, p.z);
			r_to = Vector3(p.x, e.y, p.z);
			break;
		case 10:
			r_from = Vector3(e.x, p.y, p.z);
			r_to = Vector3(e.x, e.y, p.z);
			break;
		case 11:
			r_from = Vector3(e.x, p.y, e.z);
			r_to = Vector3(e.x, e.y, e.z);
			break;
	}
}

Vector3 AABB::get_endpoint(int p_point) const {
	if (ZN_UNLIKELY(p_point < 0 || p_point > 7)) {
		FAIL_V(Vector3());
	}
	const Vector3 end = position + size;
	// Each bit of the index picks the far side of one axis: 4 for x, 2 for y, 1 for z. Index 5 is
	// (end.x, position.y, end.z).
	return Vector3((p_point & 4) ? end.x : position.x, (p_point & 2) ? end.y : position.y, (p_point & 1) ? end.z : position.z);
}

// Finds the corner farthest along p_direction, choosing each axis separately. A zero component
// keeps the lower side, so direction (1, 0, -1) gives the corner with only x at its far end.
Vector3 AABB::get_support(const Vector3 &p_direction) const {
	Vector3 support = position;
	if (p_direction.x > 0.0f) {
		support.x += size.x;
	}
	if (p_direction.y > 0.0f) {
		support.y += size.y;
	}
	if (p_direction.z > 0.0f) {
		support.z += size.z;
	}
	return support;
}

// Moves only the faces the point lies beyond, so a point inside changes nothing. Span 0..2 becomes
// 0..5 for 5 and -1..2 for -1.
void AABB::expand_to(const Vector3 &p_vector) {
	Vector3 begin = position;
	Vector3 end = position + size;
	for (int i = 0; i < 3; i++) {
		if (p_vector[i] < begin[i]) {
			begin[i] = p_vector[i];
		}
		if (p_vector[i] > end[i]) {
			end[i] = p_vector[i];
		}
	}
	position = begin;
	size = end - begin;
}

AABB AABB::expand(const Vector3 &p_vector) const {
	AABB result = *this;
	result.expand_to(p_vector);
	return result;
}

// Describes the same region with sizes that are not negative: position 4, size -3 becomes position
// 1, size 3.
AABB AABB::abs() const {
	// min(size, 0) is 0 for a NaN size component.
	return AABB(position + size.minf(0), size.abs());
}

AABB::operator String() const {
	return "[P: " + String(position) + ", S: " + String(size) + "]";
}
