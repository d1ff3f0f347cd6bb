// Geometry2D's point and segment queries: segment crossing, closest point on a segment, point in
// polygon, and the convex hull by the monotone chain.
#include "core/math/geometry_2d.h"
#include "core/math/segment_closest_point.h"

#include <algorithm>
#include <cmath>

// Names unique to this file: unity builds compile it together with others.
namespace {

bool queries_roughly_equal(real_t p_a, real_t p_b) {
	if (p_a == p_b) {
		return true;
	}
	const real_t tolerance = std::max(real_t(1e-5), real_t(1e-5) * std::fabs(p_a));
	return std::fabs(p_a - p_b) < tolerance;
}

real_t hull_turn(const Vector2 &p_o, const Vector2 &p_a, const Vector2 &p_b) {
	return (p_a.x - p_o.x) * (p_b.y - p_o.y) - (p_a.y - p_o.y) * (p_b.x - p_o.x);
}

} // namespace

bool Geometry2D::segment_intersects_segment(const Vector2 &p_from_a, const Vector2 &p_to_a, const Vector2 &p_from_b, const Vector2 &p_to_b, Vector2 *r_result) {
	const Vector2 b = p_to_a - p_from_a;
	Vector2 c = p_from_b - p_from_a;
	Vector2 d = p_to_b - p_from_a;
	const real_t length_sq = b.dot(b);
	if (length_sq <= 0) {
		return false;
	}
	// Into A's frame: A runs along x from 0 to 1.
	const Vector2 bn = b / length_sq;
	c = Vector2(c.x * bn.x + c.y * bn.y, c.y * bn.x - c.x * bn.y);
	d = Vector2(d.x * bn.x + d.y * bn.y, d.y * bn.x - d.x * bn.y);
	if ((c.y < real_t(-1e-5) && d.y < real_t(-1e-5)) || (c.y > real_t(1e-5) && d.y > real_t(1e-5))) {
		return false; // B lies wholly on one side of A's line.
	}
	if (queries_roughly_equal(c.y, d.y)) {
		return false; // Parallel.
	}
	const real_t position = d.x + (c.x - d.x) * d.y / (d.y - c.y);
	if (position < 0 || position > 1) {
		return false;
	}
	if (r_result) {
		*r_result = p_from_a + b * position;
	}
	return true;
}

Vector2 Geometry2D::get_closest_point_to_segment(const Vector2 &p_point, const Vector2 &p_from, const Vector2 &p_to) {
	return closest_point_on_segment(p_point, p_from, p_to, true);
}

bool Geometry2D::is_point_in_polygon(const Vector2 &p_point, const Vector<Vector2> &p_polygon) {
	const int count = p_polygon.size();
	if (count < 3) {
		return false;
	}
	const Vector2 *points = p_polygon.ptr();
	Vector2 min(1e20f, 1e20f);
	Vector2 max(-1e20f, -1e20f);
	for (int i = 0; i < count; i++) {
		min.x = std::min(min.x, points[i].x);
		min.y = std::min(min.y, points[i].y);
		max.x = std::max(max.x, points[i].x);
		max.y = std::max(max.y, points[i].y);
	}
	// A ray end outside the polygon, off any grid the corners are likely to sit on.
	const Vector2 far = max + (max - min) * Vector2(1.221313f, 1.512312f);
	int crossings = 0;
	for (int i = 0; i < count; i++) {
		const Vector2 &a = points[i];
		const Vector2 &b = points[(i + 1) % count];
		Vector2 hit;
		if (segment_intersects_segment(a, b, p_point, far, &hit)) {
			if (queries_roughly_equal(hit.x, p_point.x) && queries_roughly_equal(hit.y, p_point.y)) {
				return true; // On the boundary.
			}
			crossings++;
		}
	}
	return (crossings & 1) == 1;
}

Vector<Vector2> Geometry2D::convex_hull(Vector<Vector2> p_points) {
	const int count = p_points.size();
	if (count <= 1) {
		return p_points;
	}
	Vector2 *points = p_points.ptrw();
	std::sort(points, points + count, [](const Vector2 &p_a, const Vector2 &p_b) {
		return p_a.x < p_b.x || (p_a.x == p_b.x && p_a.y < p_b.y);
	});
	Vector<Vector2> hull;
	hull.resize(2 * count);
	Vector2 *out = hull.ptrw();
	int k = 0;
	for (int i = 0; i < count; i++) { // Lower chain.
		while (k >= 2 && hull_turn(out[k - 2], out[k - 1], points[i]) <= 0) {
			k--;
		}
		out[k++] = points[i];
	}
	for (int i = count - 2, lower = k + 1; i >= 0; i--) { // Upper chain.
		while (k >= lower && hull_turn(out[k - 2], out[k - 1], points[i]) <= 0) {
			k--;
		}
		out[k++] = points[i];
	}
	hull.resize(k);
	return hull;
}
