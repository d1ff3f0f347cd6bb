// PolygonTriangulator: ear clipping over a working order of corner indices kept in positive-area
// order, with a strict pass and one relaxed fallback pass.

#include "core/math/polygon_triangulator.h"

#include <cstdint>

namespace {

// Tolerance of the ear test on the doubled triangle area.
constexpr real_t EAR_EPSILON = real_t(1e-5);

} // namespace

real_t PolygonTriangulator::signed_area(const Vector<Vector2> &p_contour) {
	const int64_t n = p_contour.size();
	const Vector2 *points = p_contour.ptr();
	real_t area = 0;
	for (int64_t p = n - 1, q = 0; q < n; p = q++) {
		area += points[p].x * points[q].y - points[p].y * points[q].x;
	}
	return area * real_t(0.5);
}

bool PolygonTriangulator::is_inside_triangle(const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_c, const Vector2 &p_p, bool p_strict) {
	const real_t e1 = (p_c.x - p_b.x) * (p_p.y - p_b.y) - (p_c.y - p_b.y) * (p_p.x - p_b.x);
	const real_t e2 = (p_a.x - p_c.x) * (p_p.y - p_c.y) - (p_a.y - p_c.y) * (p_p.x - p_c.x);
	const real_t e3 = (p_b.x - p_a.x) * (p_p.y - p_a.y) - (p_b.y - p_a.y) * (p_p.x - p_a.x);
	if (p_strict) {
		return e1 > 0 && e2 > 0 && e3 > 0;
	}
	return e1 >= 0 && e2 >= 0 && e3 >= 0;
}

bool PolygonTriangulator::is_ear(const Vector<Vector2> &p_contour, int p_u, int p_v, int p_w, int p_n, const Vector<int> &p_order, bool p_relaxed) {
	const Vector2 *points = p_contour.ptr();
	const int *order = p_order.ptr();
	const Vector2 &a = points[order[p_u]];
	const Vector2 &b = points[order[p_v]];
	const Vector2 &c = points[order[p_w]];
	const real_t threshold = p_relaxed ? -EAR_EPSILON : EAR_EPSILON;
	if (threshold > (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) {
		return false; // Reflex, or (strict pass) flat.
	}
	for (int p = 0; p < p_n; p++) {
		if (p == p_u || p == p_v || p == p_w) {
			continue;
		}
		// Strict containment only once relaxed: then a corner on an edge no longer blocks.
		if (is_inside_triangle(a, b, c, points[order[p]], p_relaxed)) {
			return false;
		}
	}
	return true;
}

bool PolygonTriangulator::triangulate(const Vector<Vector2> &p_contour, Vector<int> &r_result) {
	const int64_t count64 = p_contour.size();
	// Indices are stored as 32-bit ints.
	if (count64 < 3 || count64 > INT32_MAX / 2) {
		return false;
	}
	const int n = int(count64);

	Vector<int> order;
	if (order.resize(n) != OK) {
		return false;
	}
	int *order_w = order.ptrw();
	if (signed_area(p_contour) > 0) {
		for (int i = 0; i < n; i++) {
			order_w[i] = i;
		}
	} else {
		for (int i = 0; i < n; i++) {
			order_w[i] = (n - 1) - i;
		}
	}

	bool relaxed = false;
	int nv = n;
	int budget = 2 * nv;
	int v = nv - 1;
	while (nv > 2) {
		if (budget > 0) {
			budget--;
		} else if (relaxed) {
			return false; // No ear even with flat ones allowed: not a simple polygon.
		} else {
			relaxed = true;
			budget = 2 * nv;
		}

		int u = v;
		if (u >= nv) {
			u = 0;
		}
		v = u + 1;
		if (v >= nv) {
			v = 0;
		}
		int w = v + 1;
		if (w >= nv) {
			w = 0;
		}

		if (is_ear(p_contour, u, v, w, nv, order, relaxed)) {
			const int *o = order.ptr();
			r_result.push_back(o[u]);
			r_result.push_back(o[v]);
			r_result.push_back(o[w]);
			order.remove_at(v);
			nv--;
			budget = 2 * nv;
		}
	}
	return true;
}
