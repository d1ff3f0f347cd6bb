// Delaunay2D: the Delaunay triangulation of a 2D point set (Bowyer–Watson), as corner indices into
// the set. Used by the script geometry API and by tools that mesh scattered points.
#pragma once

#include "core/math/vector2.h"
#include "core/templates/vector.h"

class Delaunay2D {
public:
	struct Triangle {
		int32_t points[3] = {};
		bool bad = false;

		Triangle() {}
		Triangle(int32_t p_a, int32_t p_b, int32_t p_c) {
			points[0] = p_a;
			points[1] = p_b;
			points[2] = p_c;
		}
	};

	// Two or fewer points give no triangles; triangles are counter-clockwise (y up).
	static Vector<Triangle> triangulate(const Vector<Vector2> &p_points);
};
