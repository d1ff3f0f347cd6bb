// PolygonTriangulator: cuts a simple 2D polygon into triangles by ear clipping. A strict pass
// refuses flat ears; only when it gets stuck does one relaxed pass accept flat and nearly flat
// ears, so that polygons with collinear points still triangulate.
#pragma once

#include "core/math/vector2.h"
#include "core/templates/vector.h"

class PolygonTriangulator {
public:
	// Appends the triangles of p_contour to r_result as index triples and returns true, or
	// returns false (fewer than three points, or no ear left: a polygon that is not simple). On
	// false r_result may already hold the triangles cut before the failure.
	static bool triangulate(const Vector<Vector2> &p_contour, Vector<int> &r_result);

	// Half the sum of the edge cross products, in single precision: positive for a
	// counter-clockwise polygon in a y-up frame. The contour must not be empty.
	static real_t signed_area(const Vector<Vector2> &p_contour);

	// Whether the corner at working position p_v (between p_u and p_w) can be cut: convex (in
	// the strict pass by more than the tolerance) and no other remaining corner in its triangle.
	static bool is_ear(const Vector<Vector2> &p_contour, int p_u, int p_v, int p_w, int p_n, const Vector<int> &p_order, bool p_relaxed);

	// Whether p lies inside triangle a, b, c (counter-clockwise): strictly inside when p_strict,
	// else on an edge counts too.
	static bool is_inside_triangle(const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_c, const Vector2 &p_p, bool p_strict);
};
