// Fuzzes the Delaunay triangulation (2D), tetrahedralization (3D) and the 2D convex hull with point
// sets that scripts could pass: duplicates, collinear and coplanar runs, huge and tiny spreads.
// Every index stays within the input, no triangle is flat or clockwise, every hull is closed.
#include "core/math/delaunay_2d.h"
#include "core/math/delaunay_3d.h"
#include "core/math/geometry_2d.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <cstring>

namespace {

// Coordinates from 16-bit values on a coarse grid (so degenerate sets are common), scaled by the
// first byte's power of two.
float coordinate(const uint8_t *p_data, int p_scale) {
	int16_t raw;
	std::memcpy(&raw, p_data, 2);
	return std::ldexp(float(raw) / 16.0f, p_scale);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1) {
		return 0;
	}
	const int scale = int(data[0] % 64) - 32;
	data++;
	size--;
	// At most 48 points: the algorithms are quadratic and the target should stay fast.
	Vector<Vector2> points_2d;
	for (size_t i = 0; i + 4 <= size && points_2d.size() < 48; i += 4) {
		points_2d.push_back(Vector2(coordinate(data + i, scale), coordinate(data + i + 2, scale)));
	}
	const Vector<Delaunay2D::Triangle> triangles = Delaunay2D::triangulate(points_2d);
	for (const Delaunay2D::Triangle &t : triangles) {
		for (int k = 0; k < 3; k++) {
			FUZZ_ASSERT(t.points[k] >= 0 && t.points[k] < points_2d.size());
		}
		const Vector2 a = points_2d[t.points[0]], b = points_2d[t.points[1]], c = points_2d[t.points[2]];
		const double turn = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
		FUZZ_ASSERT(turn > 0);
	}

	const Vector<Vector2> hull = Geometry2D::convex_hull(points_2d);
	if (points_2d.size() >= 2) {
		FUZZ_ASSERT(hull.size() >= 2 && hull[0] == hull[hull.size() - 1]);
	}

	Vector<Vector3> points_3d;
	for (size_t i = 0; i + 6 <= size && points_3d.size() < 40; i += 6) {
		points_3d.push_back(Vector3(coordinate(data + i, scale), coordinate(data + i + 2, scale), coordinate(data + i + 4, scale)));
	}
	const Vector<Delaunay3D::OutputSimplex> tetrahedra = Delaunay3D::tetrahedralize(points_3d);
	for (const Delaunay3D::OutputSimplex &t : tetrahedra) {
		for (int k = 0; k < 4; k++) {
			FUZZ_ASSERT(t.points[k] < uint32_t(points_3d.size()));
		}
	}
	return 0;
}
