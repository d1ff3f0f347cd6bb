// Test helpers for the polygon cutters: random simple polygons (random points untangled by
// reversing crossing edge pairs until none cross), and double-precision geometry checks.
#pragma once

#include "core/math/vector2.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace polygon_test {

inline double cross(const Vector2 &p_o, const Vector2 &p_a, const Vector2 &p_b) {
	return (double(p_a.x) - p_o.x) * (double(p_b.y) - p_o.y) - (double(p_a.y) - p_o.y) * (double(p_b.x) - p_o.x);
}

// The segments cross at one point interior to both (touching at an end does not count).
inline bool crosses(const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_c, const Vector2 &p_d) {
	const double d1 = cross(p_a, p_b, p_c);
	const double d2 = cross(p_a, p_b, p_d);
	const double d3 = cross(p_c, p_d, p_a);
	const double d4 = cross(p_c, p_d, p_b);
	return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

inline double area(const std::vector<Vector2> &p_points) {
	double sum = 0;
	for (size_t i = 0; i < p_points.size(); i++) {
		const Vector2 &p = p_points[i];
		const Vector2 &q = p_points[(i + 1) % p_points.size()];
		sum += double(p.x) * q.y - double(q.x) * p.y;
	}
	return sum * 0.5;
}

// Even-odd ray cast.
inline bool contains(const std::vector<Vector2> &p_polygon, double p_x, double p_y) {
	bool inside = false;
	for (size_t i = 0, j = p_polygon.size() - 1; i < p_polygon.size(); j = i++) {
		const double xi = p_polygon[i].x, yi = p_polygon[i].y, xj = p_polygon[j].x, yj = p_polygon[j].y;
		if ((yi > p_y) != (yj > p_y) && p_x < (xj - xi) * (p_y - yi) / (yj - yi) + xi) {
			inside = !inside;
		}
	}
	return inside;
}

// Whether any two non-adjacent edges cross or touch.
inline bool is_simple(const std::vector<Vector2> &p_polygon) {
	const size_t n = p_polygon.size();
	for (size_t i = 0; i < n; i++) {
		for (size_t j = i + 2; j < n; j++) {
			if (i == 0 && j == n - 1) {
				continue;
			}
			if (crosses(p_polygon[i], p_polygon[(i + 1) % n], p_polygon[j], p_polygon[(j + 1) % n])) {
				return false;
			}
		}
	}
	return true;
}

// A random simple polygon of p_count points in [0, 100)², counter-clockwise.
inline std::vector<Vector2> random_simple_polygon(std::mt19937 &r_rng, int p_count) {
	std::uniform_real_distribution<float> coord(0, 100);
	std::vector<Vector2> points;
	for (int i = 0; i < p_count; i++) {
		points.emplace_back(coord(r_rng), coord(r_rng));
	}
	const size_t n = points.size();
	bool changed = true;
	while (changed) {
		changed = false;
		for (size_t i = 0; i < n && !changed; i++) {
			for (size_t j = i + 2; j < n && !changed; j++) {
				if (i == 0 && j == n - 1) {
					continue;
				}
				if (crosses(points[i], points[i + 1], points[j], points[(j + 1) % n])) {
					// Reversing the run between the two edges uncrosses them and shortens the loop.
					std::reverse(points.begin() + i + 1, points.begin() + j + 1);
					changed = true;
				}
			}
		}
	}
	if (area(points) < 0) {
		std::reverse(points.begin(), points.end());
	}
	return points;
}

} // namespace polygon_test
