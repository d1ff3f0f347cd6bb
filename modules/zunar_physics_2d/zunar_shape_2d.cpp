// Projection ranges and support points of the built-in 2D collision shapes.

#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include "core/errors/error_macros.h"

#include <cmath>

// Sine of the angle whose cosine is 0.99998, about 0.0063. A cast within roughly 0.36 degrees of
// perpendicular to the support direction therefore counts as running along the feature.
const double ZunarShape2D::parallel_support_threshold_low = std::sqrt(1.0 - 0.99998 * 0.99998);

void ZunarShape2D::project_range_castv(const Vector2 &p_cast, const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
	// Passing the base type keeps project_rangev a virtual call here, so this works for whatever
	// shape the object really is.
	zunar_shape_cast_range(*this, p_cast, p_normal, p_transform, r_min, r_max);
}

Vector2 ZunarShape2D::get_support(const Vector2 &p_normal) const {
	// Two slots are required even though one point is returned, because get_supports writes both
	// ends when a whole face matches. The first end is then the answer.
	Vector2 res[2];
	int amount = 0;
	get_supports(p_normal, res, amount);
	return res[0];
}

void ZunarShape2D::cast_supports(const Vector2 &p_cast, const Vector2 &p_normal, const Transform2D &p_transform, Vector2 *r_supports, int &r_amount) const {
	// The direction is normalized again after entering local space, since a scaled transform
	// changes its length and get_supports compares dot products with a cosine threshold.
	// r_supports needs room for two points.
	get_supports(p_transform.basis_xform_inv(p_normal).normalized(), r_supports, r_amount);
	for (int i = 0; i < r_amount; i++) {
		r_supports[i] = p_transform.xform(r_supports[i]);
	}
	const bool parallel = std::abs(double(p_normal.dot(p_cast.normalized()))) < parallel_support_threshold_low;
	if (r_amount == 1) {
		if (parallel) {
			r_amount = 2;
			// A point swept sideways traces an edge, so both ends count: support (0, 1) with cast
			// (5, 0) and normal (0, 1) gives (0, 1) and (5, 1).
			r_supports[1] = r_supports[0] + p_cast;
		} else if (p_cast.dot(p_normal) > 0) {
			// Moving along the normal makes the end of the sweep the farthest place. Moving
			// against it leaves the start position as the support.
			r_supports[0] += p_cast;
		}
	} else if (r_amount == 2) {
		if (parallel) {
			// Only the leading end moves, which lengthens the face: (0, 1) and (2, 1) under cast
			// (5, 0) become (0, 1) and (7, 1).
			if ((r_supports[1] - r_supports[0]).dot(p_cast) > 0) {
				r_supports[1] += p_cast;
			} else {
				r_supports[0] += p_cast;
			}
		} else if (p_cast.dot(p_normal) > 0) {
			r_supports[0] += p_cast;
			r_supports[1] += p_cast;
		}
	}
}

// Segment.

void ZunarSegmentShape2D::set_points(const Vector2 &p_a, const Vector2 &p_b) {
	a = p_a;
	b = p_b;
	const Vector2 d = (b - a).normalized();
	// The edge direction turned a quarter: ends (0, 0) and (1, 0) give (0, -1). It must be
	// recomputed with the ends, as get_supports relies on it.
	normal = Vector2(d.y, -d.x);
}

void ZunarSegmentShape2D::project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
	r_max = p_normal.dot(p_transform.xform(a));
	r_min = p_normal.dot(p_transform.xform(b));
	if (r_max < r_min) {
		std::swap(r_min, r_max);
	}
}

void ZunarSegmentShape2D::get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
	// The absolute value lets either side of the segment count as its face.
	if (std::abs(double(p_normal.dot(normal))) > parallel_support_threshold) {
		r_supports[0] = a;
		r_supports[1] = b;
		r_amount = 2;
		return;
	}
	r_supports[0] = p_normal.dot(b - a) > 0 ? b : a;
	r_amount = 1;
}

// Circle.

void ZunarCircleShape2D::project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
	const real_t c = p_normal.dot(p_transform.get_origin());
	// Measures how the transform's scale stretches the radius along this axis; without scale and
	// with a unit normal it is 1. Radius 2 centred at 5 on the axis then gives 3 to 7.
	const real_t k = p_transform.basis_xform_inv(p_normal).length();
	r_min = c - radius * k;
	r_max = c + radius * k;
}

void ZunarCircleShape2D::get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
	r_supports[0] = p_normal * radius;
	r_amount = 1;
}

// Rectangle.

void ZunarRectangleShape2D::project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
	r_min = 1e20f;
	r_max = -1e20f;
	static const real_t signs[4][2] = { { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } };
	// All four corners are projected because the transform may turn any of them into the extreme
	// one.
	for (const auto &s : signs) {
		const real_t d = p_normal.dot(p_transform.xform(Vector2(s[0] * half_extents.x, s[1] * half_extents.y)));
		r_min = MIN(r_min, d);
		r_max = MAX(r_max, d);
	}
}

void ZunarRectangleShape2D::get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
	for (int i = 0; i < 2; i++) {
		const real_t n = i == 0 ? p_normal.x : p_normal.y;
		if (std::abs(double(n)) > parallel_support_threshold) {
			const real_t sgn = n > 0 ? 1 : -1;
			const real_t hi = i == 0 ? half_extents.x : half_extents.y;
			// hi reaches the matching face and hj spans it. Half extents (2, 3) with normal (1, 0)
			// give (2, 3) and (2, -3).
			const real_t hj = i == 0 ? half_extents.y : half_extents.x;
			r_supports[0] = i == 0 ? Vector2(sgn * hi, hj) : Vector2(hj, sgn * hi);
			r_supports[1] = i == 0 ? Vector2(sgn * hi, -hj) : Vector2(-hj, sgn * hi);
			r_amount = 2;
			return;
		}
	}
	r_supports[0] = Vector2(p_normal.x < 0 ? -half_extents.x : half_extents.x, p_normal.y < 0 ? -half_extents.y : half_extents.y);
	r_amount = 1;
}

// Capsule.

void ZunarCapsuleShape2D::project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
	const real_t e = get_half_length();
	Vector2 v = p_transform.basis_xform_inv(p_normal).normalized() * radius;
	// Shifts the point on the round end to that end's circle centre. Radius 1 and height 4 with
	// local direction (0, 1) give (0, 1), then (0, 2). The capsule is symmetric about its centre,
	// so -v supplies the other extreme.
	v.y += v.y > 0 ? e : -e;
	r_max = p_normal.dot(p_transform.xform(v));
	r_min = p_normal.dot(p_transform.xform(-v));
	if (r_max < r_min) {
		std::swap(r_min, r_max);
	}
}

void ZunarCapsuleShape2D::get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
	const real_t e = get_half_length();
	// Only the straight sides, facing local x, can yield two points. Without a positive half
	// length they have no extent, so a single point is returned.
	if (e > 0 && std::abs(double(p_normal.x)) > parallel_support_threshold) {
		const real_t x = p_normal.x > 0 ? radius : -radius;
		r_supports[0] = Vector2(x, e);
		r_supports[1] = Vector2(x, -e);
		r_amount = 2;
		return;
	}
	Vector2 v = p_normal * radius;
	v.y += v.y > 0 ? e : -e;
	r_supports[0] = v;
	r_amount = 1;
}

// Convex polygon.

bool ZunarConvexPolygonShape2D::set_points(const std::vector<Vector2> &p_points) {
	CHECK_FAIL_V_MSG(p_points.empty(), false, "A convex polygon needs at least one vertex.");
	for (const Vector2 &p : p_points) {
		CHECK_FAIL_V_MSG(!std::isfinite(p.x) || !std::isfinite(p.y), false, "Convex polygon vertices must be finite.");
	}
	std::vector<Point> fresh(p_points.size());
	for (size_t i = 0; i < p_points.size(); i++) {
		// The modulo closes the outline from the last vertex to the first. Edge (0, 0) to (2, 0)
		// gives normal (0, -1), outward when the polygon lies towards positive y.
		const Vector2 v = p_points[(i + 1) % p_points.size()] - p_points[i];
		fresh[i].position = p_points[i];
		fresh[i].normal = Vector2(v.y, -v.x).normalized();
	}
	// Replaced only after validation and building are complete, so a refused list leaves the old
	// polygon whole.
	points = std::move(fresh);
	return true;
}

void ZunarConvexPolygonShape2D::project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
	// A polygon that has not received vertices gives a zero range instead of reading points[0].
	if (points.empty()) {
		r_min = r_max = 0;
		return;
	}
	r_min = r_max = p_normal.dot(p_transform.xform(points[0].position));
	for (size_t i = 1; i < points.size(); i++) {
		const real_t d = p_normal.dot(p_transform.xform(points[i].position));
		r_min = MIN(r_min, d);
		r_max = MAX(r_max, d);
	}
}

void ZunarConvexPolygonShape2D::get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
	// Set first so that the failed check below leaves the caller with no supports.
	r_amount = 0;
	int support_idx = -1;
	real_t best = -1e10f;
	for (size_t i = 0; i < points.size(); i++) {
		const real_t d = p_normal.dot(points[i].position);
		if (d > best) {
			best = d;
			support_idx = int(i);
		}
		// No absolute value here, unlike the segment: only an edge facing the direction qualifies.
		// A match returns at once, whatever vertex was best so far.
		if (double(points[i].normal.dot(p_normal)) > parallel_support_threshold) {
			r_supports[0] = points[i].position;
			r_supports[1] = points[(i + 1) % points.size()].position;
			r_amount = 2;
			return;
		}
	}
	CHECK_FAIL_MSG(support_idx == -1, "Convex polygon shape support not found.");
	r_supports[0] = points[support_idx].position;
	r_amount = 1;
}

bool ZunarConvexPolygonShape2D::set_points_and_normals(const std::vector<Vector2> &p_points, const std::vector<Vector2> &p_normals) {
	// Equal sizes must be established before the loops, which index both lists together.
	CHECK_FAIL_V_MSG(p_points.empty() || p_points.size() != p_normals.size(), false, "A convex polygon needs one normal per vertex.");
	for (size_t i = 0; i < p_points.size(); i++) {
		CHECK_FAIL_V_MSG(!std::isfinite(p_points[i].x) || !std::isfinite(p_points[i].y) || !std::isfinite(p_normals[i].x) || !std::isfinite(p_normals[i].y), false, "Convex polygon vertices and normals must be finite.");
	}
	std::vector<Point> fresh(p_points.size());
	for (size_t i = 0; i < p_points.size(); i++) {
		fresh[i].position = p_points[i];
		// Normals are stored as given, so the caller must supply unit outward ones for the cosine
		// test in get_supports to hold.
		fresh[i].normal = p_normals[i];
	}
	points = std::move(fresh);
	return true;
}
