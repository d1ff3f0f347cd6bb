// Delaunay3D: the Delaunay tetrahedralization of a 3D point set (Bowyer–Watson), as corner indices
// into the set. Used by the script geometry API and by tools that fill volumes from points.
#pragma once

#include "core/math/vector3.h"
#include "core/templates/vector.h"

class Delaunay3D {
public:
	struct OutputSimplex {
		uint32_t points[4] = {};
	};

	// The points are normalised into the unit cube and snapped to multiples of 1/65536 first;
	// tetrahedra that are flat on the input points (a corner within 0.001 of the plane through the
	// other three) are left out. Fewer than four points give nothing.
	static Vector<OutputSimplex> tetrahedralize(const Vector<Vector3> &p_points);
};
