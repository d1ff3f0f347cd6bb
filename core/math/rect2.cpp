// The out-of-line tests of the float rectangle: distance to a point, segment entry, and overlap
// with a transformed rectangle.

#include "core/math/rect2.h"

#include "core/math/segment_clip.h"
#include "core/math/transform_2d.h"
#include "core/string/ustring.h"

// Answers queries on the rectangle without changing it. The distance test takes one edge at a
// time: the first edge the point lies beyond sets the gap and a later one can only lower it, so a
// point 3 left of and 4 above the rectangle yields 3. The segment test turns the shared clipper's
// entry parameter and axis into a point and a normal. The overlap test looks for a separating
// axis, this rectangle's first, then the other's.
real_t Rect2::distance_to(const Vector2 &p_point) const {
	real_t dist = 0.0f;
	bool inside = true;
	if (p_point.x < position.x) {
		dist = position.x - p_point.x;
		inside = false;
	}
	if (p_point.y < position.y) {
		const real_t d = position.y - p_point.y;
		dist = inside ? d : MIN(d, dist);
		inside = false;
	}
	if (p_point.x >= position.x + size.x) {
		const real_t d = p_point.x - (position.x + size.x);
		dist = inside ? d : MIN(d, dist);
		inside = false;
	}
	if (p_point.y >= position.y + size.y) {
		const real_t d = p_point.y - (position.y + size.y);
		dist = inside ? d : MIN(d, dist);
		inside = false;
	}
	return inside ? 0.0f : dist;
}

bool Rect2::intersects_segment(const Point2 &p_from, const Point2 &p_to, Point2 *r_position, Point2 *r_normal) const {
	real_t min = 0, sign = 0;
	int axis = -1;
	// On a miss the function returns before either output is written, so the caller's variables
	// keep their old values.
	if (!clip_segment_to_box<2>(p_from, p_to, position, position + size, min, axis, sign)) {
		return false;
	}
	if (r_normal) {
		// A segment that starts inside gets the zero normal.
		Vector2 normal;
		if (axis >= 0) {
			normal[axis] = sign;
		}
		*r_normal = normal;
	}
	// A segment from x = -2 to x = 6 that enters at x = 0 has min 0.25; a start inside leaves min
	// at 0 and yields p_from.
	if (r_position) {
		*r_position = p_from + (p_to - p_from) * min;
	}
	return true;
}

bool Rect2::intersects_transformed(const Transform2D &p_xform, const Rect2 &p_rect) const {
	// The corners of the other rectangle, placed by the transform.
	const Vector2 xf_points[4] = {
		p_xform.xform(p_rect.position),
		p_xform.xform(Vector2(p_rect.position.x + p_rect.size.x, p_rect.position.y)),
		p_xform.xform(Vector2(p_rect.position.x, p_rect.position.y + p_rect.size.y)),
		p_xform.xform(Vector2(p_rect.position.x + p_rect.size.x, p_rect.position.y + p_rect.size.y)),
	};

	// Separating axes of this rectangle: the world axes.
	bool found = false;
	// Each of these four loops needs one placed corner on the inner side of one edge; with none,
	// that edge's line separates the two.
	for (const Vector2 &p : xf_points) {
		found = found || p.y > position.y;
	}
	if (!found) {
		return false;
	}
	found = false;
	for (const Vector2 &p : xf_points) {
		found = found || p.y < position.y + size.y;
	}
	if (!found) {
		return false;
	}
	found = false;
	for (const Vector2 &p : xf_points) {
		found = found || p.x > position.x;
	}
	if (!found) {
		return false;
	}
	found = false;
	for (const Vector2 &p : xf_points) {
		found = found || p.x < position.x + size.x;
	}
	if (!found) {
		return false;
	}

	// Separating axes of the transformed rectangle: the transform's two (unnormalised) columns.
	const Vector2 corners[4] = {
		position,
		Vector2(position.x + size.x, position.y),
		Vector2(position.x, position.y + size.y),
		Vector2(position.x + size.x, position.y + size.y),
	};
	for (int axis_index = 0; axis_index < 2; axis_index++) {
		// No unit length is needed, as a longer column stretches both projection ranges alike. The
		// columns are edge normals of the placed rectangle when they are perpendicular to each
		// other.
		const Vector2 &axis = p_xform.columns[axis_index];
		real_t mina = corners[0].dot(axis);
		real_t maxa = mina;
		for (int i = 1; i < 4; i++) {
			const real_t dp = corners[i].dot(axis);
			mina = MIN(mina, dp);
			maxa = MAX(maxa, dp);
		}
		real_t minb = xf_points[0].dot(axis);
		real_t maxb = minb;
		for (int i = 1; i < 4; i++) {
			const real_t dp = xf_points[i].dot(axis);
			minb = MIN(minb, dp);
			maxb = MAX(maxb, dp);
		}
		if (mina > maxb || minb > maxa) {
			return false;
		}
	}
	return true;
}

Rect2::operator String() const {
	return "[P: " + String(position) + ", S: " + String(size) + "]";
}
