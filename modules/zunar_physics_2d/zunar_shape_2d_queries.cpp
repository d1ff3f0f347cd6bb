// Point containment and segment crossings of the built-in 2D shapes, in their local frames: what
// the point and ray queries of a space ask of each candidate shape.

#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include "core/math/geometry_2d.h"

#include <cmath>

namespace {

// The entering crossing of a segment with a circle about the origin.
bool shape_query_circle_hit(real_t p_radius, const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) {
	const Vector2 v = p_end - p_begin;
	const real_t a = v.dot(v);
	const real_t b = 2 * p_begin.dot(v);
	const real_t c = p_begin.dot(p_begin) - p_radius * p_radius;
	const real_t disc = b * b - 4 * a * c;
	if (disc < 0 || a == 0) {
		return false;
	}
	const real_t t = (-b - std::sqrt(disc)) / (2 * a);
	if (t < 0 || double(t) > 1 + 1e-5) {
		return false;
	}
	r_point = p_begin + v * t;
	r_normal = r_point.normalized();
	return true;
}

// The entry into a rectangle: the start point itself (normal zero) when it starts inside.
bool shape_query_rect_hit(const Rect2 &p_rect, const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) {
	Vector2 point, normal;
	if (!p_rect.intersects_segment(p_begin, p_end, &point, &normal)) {
		return false;
	}
	r_point = point;
	r_normal = normal;
	return true;
}

} // namespace

// Segment and separation ray: lines have no inside.

bool ZunarSegmentShape2D::contains_point(const Vector2 &) const {
	return false;
}

bool ZunarSegmentShape2D::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	Vector2 point;
	if (!Geometry2D::segment_intersects_segment(p_begin, p_end, a, b, &point)) {
		return false;
	}
	r_point = point;
	r_normal = normal.dot(p_begin) > normal.dot(a) ? normal : -normal;
	return true;
}

bool ZunarSeparationRayShape2D::contains_point(const Vector2 &) const {
	return false;
}

bool ZunarSeparationRayShape2D::intersect_segment(const Vector2 &, const Vector2 &, Vector2 &, Vector2 &) const {
	return false;
}

// Circle.

bool ZunarCircleShape2D::contains_point(const Vector2 &p_point) const {
	return p_point.length_squared() < radius * radius;
}

bool ZunarCircleShape2D::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	return shape_query_circle_hit(radius, p_begin, p_end, r_point, r_normal);
}

// Rectangle: the lower edges belong to it, the upper edges do not.

bool ZunarRectangleShape2D::contains_point(const Vector2 &p_point) const {
	return p_point.x >= -half_extents.x && p_point.x < half_extents.x && p_point.y >= -half_extents.y && p_point.y < half_extents.y;
}

bool ZunarRectangleShape2D::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	return shape_query_rect_hit(Rect2(-half_extents, half_extents * 2), p_begin, p_end, r_point, r_normal);
}

// Capsule: the two cap circles and the middle rectangle; the crossing furthest back along the
// segment wins.

bool ZunarCapsuleShape2D::contains_point(const Vector2 &p_point) const {
	const Vector2 q(p_point.x, MAX(std::abs(p_point.y) - get_half_length(), real_t(0)));
	return q.length_squared() < radius * radius;
}

bool ZunarCapsuleShape2D::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	const real_t e = get_half_length();
	const Vector2 dir = (p_end - p_begin).normalized();
	real_t best = 1e10f;
	bool hit = false;
	for (const real_t cap_y : { e, -e }) {
		const Vector2 offset(0, cap_y);
		Vector2 point, normal;
		if (shape_query_circle_hit(radius, p_begin - offset, p_end - offset, point, normal)) {
			const Vector2 capsule_point = point + offset;
			if (dir.dot(capsule_point) < best) {
				best = dir.dot(capsule_point);
				r_point = capsule_point;
				r_normal = normal;
				hit = true;
			}
		}
	}
	Vector2 point, normal;
	if (shape_query_rect_hit(Rect2(-radius, radius - height * 0.5f, radius * 2, height - radius * 2), p_begin, p_end, point, normal) && dir.dot(point) < best) {
		r_point = point;
		r_normal = normal;
		hit = true;
	}
	return hit;
}

// Convex polygon: inside when the point lies on the inner side of every edge (or on the outer
// side of every edge, which is the inside of a polygon wound the other way).

bool ZunarConvexPolygonShape2D::contains_point(const Vector2 &p_point) const {
	if (points.empty()) {
		return false;
	}
	bool out = false;
	bool in = false;
	for (const Point &p : points) {
		const real_t d = p.normal.dot(p_point - p.position);
		if (d > 0) {
			out = true;
		} else if (d < 0) {
			in = true;
		}
	}
	return in != out || (!in && !out);
}

bool ZunarConvexPolygonShape2D::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	const Vector2 dir = (p_end - p_begin).normalized();
	real_t best = 1e10f;
	bool hit = false;
	for (size_t i = 0; i < points.size(); i++) {
		const Vector2 &a = points[i].position;
		const Vector2 &b = points[(i + 1) % points.size()].position;
		Vector2 point;
		if (!Geometry2D::segment_intersects_segment(p_begin, p_end, a, b, &point)) {
			continue;
		}
		const real_t d = dir.dot(point);
		if (d < best) {
			best = d;
			r_point = point;
			const Vector2 n = points[i].normal;
			r_normal = n.dot(p_begin - a) >= 0 ? n : -n;
			hit = true;
		}
	}
	return hit;
}

// World boundary: the solid side is normal·p < d; a crossing from either side counts.

bool ZunarWorldBoundaryShape2D::contains_point(const Vector2 &p_point) const {
	return normal.dot(p_point) < d;
}

bool ZunarWorldBoundaryShape2D::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	const Vector2 seg = p_begin - p_end;
	const real_t den = normal.dot(seg);
	if (std::abs(double(den)) <= 1e-5) {
		return false;
	}
	const real_t t = (normal.dot(p_begin) - d) / den;
	if (double(t) < -1e-5 || double(t) > 1 + 1e-5) {
		return false;
	}
	r_point = p_begin + seg * -t;
	r_normal = normal;
	return true;
}

// Concave polygon: an outline without an inside; the nearest crossed segment.

bool ZunarConcavePolygonShape2D::contains_point(const Vector2 &) const {
	return false;
}

bool ZunarConcavePolygonShape2D::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	const Vector2 dir = (p_end - p_begin).normalized();
	real_t best = 1e10f;
	bool hit = false;
	for (size_t i = 0; i + 1 < segment_points.size(); i += 2) {
		const Vector2 &a = segment_points[i];
		const Vector2 &b = segment_points[i + 1];
		Vector2 point;
		if (!Geometry2D::segment_intersects_segment(p_begin, p_end, a, b, &point)) {
			continue;
		}
		const real_t dist = dir.dot(point);
		if (dist < best) {
			best = dist;
			r_point = point;
			const Vector2 edge = (b - a).normalized();
			const Vector2 n(edge.y, -edge.x);
			r_normal = n.dot(p_begin - a) >= 0 ? n : -n;
			hit = true;
		}
	}
	return hit;
}
