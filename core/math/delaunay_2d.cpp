// Bowyer–Watson: points are inserted one by one into a triangulation that starts as one large
// triangle enclosing them all; every triangle whose circumcircle holds the new point is removed and
// the hole is fanned from the point. Triangles touching the enclosing corners are dropped at the
// end. Circumcircles are tested in double precision.
#include "core/math/delaunay_2d.h"

#include "core/templates/local_vector.h"

#include <algorithm>
#include <cmath>

// Named, not anonymous: unity builds put this file together with others.
namespace delaunay_2d_internal {

using Triangle = Delaunay2D::Triangle;

struct Point {
	double x = 0;
	double y = 0;
};

struct Edge {
	int32_t a = 0;
	int32_t b = 0;
	bool bad = false;
};

bool same_edge(const Edge &p_a, const Edge &p_b) {
	return (p_a.a == p_b.a && p_a.b == p_b.b) || (p_a.a == p_b.b && p_a.b == p_b.a);
}

// Whether p lies strictly inside the circumcircle of the counter-clockwise triangle a, b, c.
bool in_circumcircle(const Point &p_a, const Point &p_b, const Point &p_c, const Point &p_p) {
	const double ax = p_a.x - p_p.x, ay = p_a.y - p_p.y;
	const double bx = p_b.x - p_p.x, by = p_b.y - p_p.y;
	const double cx = p_c.x - p_p.x, cy = p_c.y - p_p.y;
	const double det = (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) + (cx * cx + cy * cy) * (ax * by - bx * ay);
	return det > 0;
}

double orientation(const Point &p_a, const Point &p_b, const Point &p_c) {
	return (p_b.x - p_a.x) * (p_c.y - p_a.y) - (p_b.y - p_a.y) * (p_c.x - p_a.x);
}


Vector<Delaunay2D::Triangle> triangulate_points(const Vector<Vector2> &p_points) {
	Vector<Triangle> result;
	const int32_t count = p_points.size();
	if (count <= 2) {
		return result;
	}
	LocalVector<Point> points;
	points.resize(uint32_t(count) + 3);
	double min_x = p_points[0].x, min_y = p_points[0].y, max_x = min_x, max_y = min_y;
	for (int32_t i = 0; i < count; i++) {
		points[i] = { p_points[i].x, p_points[i].y };
		min_x = std::min(min_x, points[i].x);
		min_y = std::min(min_y, points[i].y);
		max_x = std::max(max_x, points[i].x);
		max_y = std::max(max_y, points[i].y);
	}
	// The enclosing triangle, far enough out that its corners do not bend the hull.
	const double extent = std::max({ max_x - min_x, max_y - min_y, 1.0 });
	const double mid_x = (min_x + max_x) * 0.5, mid_y = (min_y + max_y) * 0.5;
	points[count] = { mid_x - 1e4 * extent, mid_y - 1e4 * extent };
	points[count + 1] = { mid_x + 1e4 * extent, mid_y - 1e4 * extent };
	points[count + 2] = { mid_x, mid_y + 1e4 * extent };

	LocalVector<Triangle> triangles;
	triangles.push_back(Triangle(count, count + 1, count + 2));
	LocalVector<Edge> polygon;
	for (int32_t i = 0; i < count; i++) {
		polygon.clear();
		for (Triangle &t : triangles) {
			if (in_circumcircle(points[t.points[0]], points[t.points[1]], points[t.points[2]], points[i])) {
				t.bad = true;
				polygon.push_back({ t.points[0], t.points[1] });
				polygon.push_back({ t.points[1], t.points[2] });
				polygon.push_back({ t.points[2], t.points[0] });
			}
		}
		// The hole's boundary: edges shared by two removed triangles are inside it.
		for (uint32_t j = 0; j < polygon.size(); j++) {
			for (uint32_t k = j + 1; k < polygon.size(); k++) {
				if (same_edge(polygon[j], polygon[k])) {
					polygon[j].bad = true;
					polygon[k].bad = true;
				}
			}
		}
		for (uint32_t j = 0; j < triangles.size();) {
			if (triangles[j].bad) {
				triangles.remove_at_unordered(j);
			} else {
				j++;
			}
		}
		for (const Edge &e : polygon) {
			if (e.bad) {
				continue;
			}
			// Kept counter-clockwise: the hole is star-shaped from the new point.
			Triangle t(e.a, e.b, i);
			if (orientation(points[e.a], points[e.b], points[i]) < 0) {
				std::swap(t.points[0], t.points[1]);
			}
			triangles.push_back(t);
		}
	}
	for (const Triangle &t : triangles) {
		// Only triangles of input points; a flat one (collinear corners) covers nothing.
		if (t.points[0] < count && t.points[1] < count && t.points[2] < count && orientation(points[t.points[0]], points[t.points[1]], points[t.points[2]]) != 0) {
			result.push_back(t);
		}
	}
	return result;
}

} // namespace delaunay_2d_internal

Vector<Delaunay2D::Triangle> Delaunay2D::triangulate(const Vector<Vector2> &p_points) {
	return delaunay_2d_internal::triangulate_points(p_points);
}
