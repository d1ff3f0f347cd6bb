// Bowyer–Watson in 3D: points are inserted one by one into a tetrahedralization that starts as one
// large tetrahedron enclosing them; every tetrahedron whose circumsphere holds the new point is
// removed and the cavity is filled with tetrahedra from its boundary faces to the point. The
// enclosing corners and flat tetrahedra are dropped at the end. Tests run in double precision on
// the normalised, snapped points, so that near-coincident inputs behave alike on every machine.
#include "core/math/delaunay_3d.h"

#include "core/templates/hash_map.h"
#include "core/templates/local_vector.h"

#include <algorithm>
#include <cmath>

// Named, not anonymous: unity builds put this file together with others.
namespace delaunay_3d_internal {

using OutputSimplex = Delaunay3D::OutputSimplex;

struct Point {
	double v[3] = {};
};

struct Tetra {
	uint32_t p[4] = {};
	// Circumsphere centre and squared radius.
	double centre[3] = {};
	double radius_sq = 0;
	bool bad = false;
};

struct Face {
	uint32_t p[3] = {};
};

double dot3(const double *p_a, const double *p_b) {
	return p_a[0] * p_b[0] + p_a[1] * p_b[1] + p_a[2] * p_b[2];
}

void cross3(const double *p_a, const double *p_b, double *r_out) {
	r_out[0] = p_a[1] * p_b[2] - p_a[2] * p_b[1];
	r_out[1] = p_a[2] * p_b[0] - p_a[0] * p_b[2];
	r_out[2] = p_a[0] * p_b[1] - p_a[1] * p_b[0];
}

// Fills the circumsphere; a flat tetrahedron gets an infinite one (it is removed by any point).
void circumsphere(const LocalVector<Point> &p_points, Tetra &r_tetra) {
	const double *a = p_points[r_tetra.p[0]].v;
	double b[3], c[3], d[3];
	for (int k = 0; k < 3; k++) {
		b[k] = p_points[r_tetra.p[1]].v[k] - a[k];
		c[k] = p_points[r_tetra.p[2]].v[k] - a[k];
		d[k] = p_points[r_tetra.p[3]].v[k] - a[k];
	}
	double cd[3], db[3], bc[3];
	cross3(c, d, cd);
	cross3(d, b, db);
	cross3(b, c, bc);
	const double det = 2.0 * dot3(b, cd);
	if (det == 0) {
		r_tetra.radius_sq = INFINITY;
		return;
	}
	const double bb = dot3(b, b), cc = dot3(c, c), dd = dot3(d, d);
	double offset[3];
	for (int k = 0; k < 3; k++) {
		offset[k] = (bb * cd[k] + cc * db[k] + dd * bc[k]) / det;
		r_tetra.centre[k] = a[k] + offset[k];
	}
	r_tetra.radius_sq = dot3(offset, offset);
}

bool in_circumsphere(const Tetra &p_tetra, const Point &p_point) {
	if (std::isinf(p_tetra.radius_sq)) {
		return true;
	}
	double delta[3];
	for (int k = 0; k < 3; k++) {
		delta[k] = p_point.v[k] - p_tetra.centre[k];
	}
	return dot3(delta, delta) < p_tetra.radius_sq;
}

// A key for a face that does not depend on the order of its corners.
uint64_t face_key(uint32_t p_a, uint32_t p_b, uint32_t p_c) {
	uint32_t s[3] = { p_a, p_b, p_c };
	std::sort(s, s + 3);
	// Indices stay below 2^21 (the Array size bound of the callers is far lower in practice).
	return (uint64_t(s[0]) << 42) | (uint64_t(s[1]) << 21) | uint64_t(s[2]);
}

// Whether some corner lies within 0.001 of the plane through the other three (or those three
// are collinear).
bool is_flat(const Vector<Vector3> &p_points, const uint32_t *p_corners) {
	for (int i = 0; i < 4; i++) {
		const Vector3 &p = p_points[p_corners[i]];
		const Vector3 &a = p_points[p_corners[(i + 1) % 4]];
		const Vector3 &b = p_points[p_corners[(i + 2) % 4]];
		const Vector3 &c = p_points[p_corners[(i + 3) % 4]];
		const Vector3 normal = (b - a).cross(c - a);
		const real_t length = normal.length();
		if (length == 0) {
			return true;
		}
		if (std::fabs((normal / length).dot(p - a)) < real_t(0.001)) {
			return true;
		}
	}
	return false;
}


Vector<Delaunay3D::OutputSimplex> tetrahedralize_points(const Vector<Vector3> &p_points) {
	Vector<OutputSimplex> result;
	const uint32_t count = uint32_t(p_points.size());
	// Face keys pack indices in 21 bits each.
	if (count < 4 || count + 4 >= (1u << 21)) {
		return result;
	}
	Vector3 min = p_points[0];
	Vector3 max = p_points[0];
	for (uint32_t i = 1; i < count; i++) {
		min = min.min(p_points[i]);
		max = max.max(p_points[i]);
	}
	const Vector3 size = max - min;
	real_t longest = std::max({ size.x, size.y, size.z });
	if (!(longest > 0)) {
		return result; // All points coincide (or are not numbers).
	}

	LocalVector<Point> points;
	points.resize(count + 4);
	for (uint32_t i = 0; i < count; i++) {
		const Vector3 unit = (p_points[i] - min) / longest;
		for (int k = 0; k < 3; k++) {
			points[i].v[k] = std::floor(double(unit[k]) * 65536.0) / 65536.0;
		}
	}
	// The enclosing tetrahedron around the unit cube.
	const double far = 1e4;
	points[count + 0].v[0] = -far, points[count + 0].v[1] = -far, points[count + 0].v[2] = -far;
	points[count + 1].v[0] = 3 * far, points[count + 1].v[1] = -far, points[count + 1].v[2] = -far;
	points[count + 2].v[0] = -far, points[count + 2].v[1] = 3 * far, points[count + 2].v[2] = -far;
	points[count + 3].v[0] = -far, points[count + 3].v[1] = -far, points[count + 3].v[2] = 3 * far;

	LocalVector<Tetra> tetras;
	{
		Tetra root;
		for (uint32_t k = 0; k < 4; k++) {
			root.p[k] = count + k;
		}
		circumsphere(points, root);
		tetras.push_back(root);
	}
	HashMap<uint64_t, int> face_uses;
	LocalVector<Face> faces;
	for (uint32_t i = 0; i < count; i++) {
		face_uses.clear();
		faces.clear();
		for (Tetra &t : tetras) {
			if (!in_circumsphere(t, points[i])) {
				continue;
			}
			t.bad = true;
			static constexpr int face_corners[4][3] = { { 0, 1, 2 }, { 0, 1, 3 }, { 0, 2, 3 }, { 1, 2, 3 } };
			for (const auto &fc : face_corners) {
				Face f;
				f.p[0] = t.p[fc[0]];
				f.p[1] = t.p[fc[1]];
				f.p[2] = t.p[fc[2]];
				const uint64_t key = face_key(f.p[0], f.p[1], f.p[2]);
				int *uses = face_uses.getptr(key);
				if (uses) {
					(*uses)++;
				} else {
					face_uses.insert(key, 1);
					faces.push_back(f);
				}
			}
		}
		for (uint32_t j = 0; j < tetras.size();) {
			if (tetras[j].bad) {
				tetras.remove_at_unordered(j);
			} else {
				j++;
			}
		}
		// The cavity's boundary: faces of exactly one removed tetrahedron.
		for (const Face &f : faces) {
			if (face_uses[face_key(f.p[0], f.p[1], f.p[2])] != 1) {
				continue;
			}
			Tetra t;
			t.p[0] = f.p[0];
			t.p[1] = f.p[1];
			t.p[2] = f.p[2];
			t.p[3] = i;
			circumsphere(points, t);
			tetras.push_back(t);
		}
	}
	for (const Tetra &t : tetras) {
		if (t.p[0] >= count || t.p[1] >= count || t.p[2] >= count || t.p[3] >= count) {
			continue;
		}
		if (is_flat(p_points, t.p)) {
			continue;
		}
		OutputSimplex out;
		for (int k = 0; k < 4; k++) {
			out.points[k] = t.p[k];
		}
		result.push_back(out);
	}
	return result;
}

} // namespace delaunay_3d_internal

Vector<Delaunay3D::OutputSimplex> Delaunay3D::tetrahedralize(const Vector<Vector3> &p_points) {
	return delaunay_3d_internal::tetrahedralize_points(p_points);
}
