// CoreBind::Geometry3D: plane builders, closest points, barycentric weights, ray and segment
// tests, polygon clipping and tetrahedralization, converting between script arrays and the core
// 3D routines.
#include "core/core_bind/core_bind_geometry.h"

#include "core/math/delaunay_3d.h"
#include "core/math/geometry_3d.h"
#include "core/math/segment_closest_point.h"
#include "core/object/class_db.h"
#include "core/templates/local_vector.h"

#include <cmath>

namespace CoreBind {

namespace {

// Serves script geometry queries: arguments arrive as script values, most are passed to the global
// ::Geometry3D, the segment helpers or Delaunay3D, and the results are repacked for the script.
// Barycentric weights, the segment test against a convex shape and polygon clipping are computed
// here instead. Plane lists cross through one helper for each direction, and vector pairs leave as
// two-element arrays. A missed intersection comes back as an empty array, or as a nil Variant from
// the two triangle tests. The plane arithmetic here takes normal.dot(point) - d as the signed
// distance, positive outside.
TypedArray<Plane> to_plane_array_3d(const Vector<Plane> &p_planes) {
	TypedArray<Plane> result;
	CHECK_FAIL_V(result.resize(p_planes.size()) != OK, TypedArray<Plane>());
	for (int i = 0; i < p_planes.size(); i++) {
		result[i] = p_planes[i];
	}
	return result;
}

// An element that is not a Plane becomes the zero plane, which every test ignores.
Vector<Plane> from_plane_array_3d(const TypedArray<Plane> &p_planes) {
	Vector<Plane> planes;
	planes.resize(p_planes.size());
	Plane *out = planes.ptrw();
	for (int i = 0; i < p_planes.size(); i++) {
		const Variant &element = p_planes[i];
		out[i] = element.get_type() == Variant::PLANE ? Plane(element) : Plane();
	}
	return planes;
}

// The order is fixed, since scripts read the pair by index. Intersection tests put the hit point
// first and the surface normal second; the closest-points query uses the same packing for two
// points.
Vector<Vector3> point_pair_3d(const Vector3 &p_point, const Vector3 &p_normal) {
	Vector<Vector3> result;
	result.resize(2);
	result.write[0] = p_point;
	result.write[1] = p_normal;
	return result;
}

} // namespace

Geometry3D *Geometry3D::singleton = nullptr;

Geometry3D::~Geometry3D() {
	// Destroying another instance must not clear a pointer that already refers to a newer one.
	if (singleton == this) {
		singleton = nullptr;
	}
}

Vector<Vector3> Geometry3D::compute_convex_mesh_points(const TypedArray<Plane> &p_planes) {
	const Vector<Plane> planes = from_plane_array_3d(p_planes);
	return ::Geometry3D::compute_convex_mesh_points(planes.ptr(), planes.size());
}

TypedArray<Plane> Geometry3D::build_box_planes(const Vector3 &p_extents) {
	return to_plane_array_3d(::Geometry3D::build_box_planes(p_extents));
}

TypedArray<Plane> Geometry3D::build_cylinder_planes(real_t p_radius, real_t p_height, int p_sides, Vector3::Axis p_axis) {
	// The count is taken in 64 bits: sides + 2 overflows an int for the largest side counts.
	const int64_t count = (p_sides > 0 ? int64_t(p_sides) : 0) + 2;
	// Checked before the planes are built, so an impossible size costs no work. With 2147483647
	// sides the count is 2147483649, which an int could not hold. A negative side count is counted
	// as zero sides here, but reaches the core routine unchanged.
	CHECK_FAIL_V_MSG(count > MAX_PLANES, TypedArray<Plane>(), vformat("A cylinder of %d sides has too many planes for an Array.", p_sides));
	return to_plane_array_3d(::Geometry3D::build_cylinder_planes(p_radius, p_height, p_sides, p_axis));
}

TypedArray<Plane> Geometry3D::build_capsule_planes(real_t p_radius, real_t p_height, int p_sides, int p_lats, Vector3::Axis p_axis) {
	// sides * (1 + 2 * lats) needs up to 64 bits.
	const int64_t sides = p_sides > 0 ? p_sides : 0;
	const int64_t lats = p_lats > 0 ? p_lats : 0;
	// For 8 sides and 4 latitudes this gives 8 * (1 + 8) = 72 planes. Even with both arguments at
	// the int maximum the product stays just below the int64_t limit, so the check that follows
	// compares a true count.
	const int64_t count = sides * (1 + 2 * lats);
	CHECK_FAIL_V_MSG(count > MAX_PLANES, TypedArray<Plane>(), vformat("A capsule of %d sides and %d latitudes has too many planes for an Array.", p_sides, p_lats));
	return to_plane_array_3d(::Geometry3D::build_capsule_planes(p_radius, p_height, p_sides, p_lats, p_axis));
}

Vector<Vector3> Geometry3D::get_closest_points_between_segments(const Vector3 &p1, const Vector3 &p2, const Vector3 &q1, const Vector3 &q2) {
	Vector3 r1, r2;
	::Geometry3D::get_closest_points_between_segments(p1, p2, q1, q2, r1, r2);
	return point_pair_3d(r1, r2);
}

Vector3 Geometry3D::get_closest_point_to_segment(const Vector3 &p_point, const Vector3 &p_a, const Vector3 &p_b) {
	// The final flag is all that separates this from the uncapped variant: true keeps the result
	// between the two ends, false lets it lie anywhere on the line through them.
	return closest_point_on_segment(p_point, p_a, p_b, true);
}

Vector3 Geometry3D::get_closest_point_to_segment_uncapped(const Vector3 &p_point, const Vector3 &p_a, const Vector3 &p_b) {
	return closest_point_on_segment(p_point, p_a, p_b, false);
}

// Solves p = v * b + w * c through dot products, so a point off the triangle's plane gets the
// weights of its projection. With vertices (0,0,0), (1,0,0), (0,1,0) and point (0.25,0.5,7), v is
// 0.25 and w is 0.5, giving (0.25,0.25,0.5). Weights are not clamped: a negative one means the
// point lies outside.
Vector3 Geometry3D::get_triangle_barycentric_coords(const Vector3 &p_point, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2) {
	const Vector3 b = p_v1 - p_v0;
	const Vector3 c = p_v2 - p_v0;
	const Vector3 p = p_point - p_v0;
	const real_t bb = b.dot(b);
	const real_t bc = b.dot(c);
	const real_t cc = c.dot(c);
	const real_t pb = p.dot(b);
	const real_t pc = p.dot(c);
	const real_t denominator = bb * cc - bc * bc;
	// This is the squared length of the cross product of b and c, which vanishes when the vertices
	// are collinear or coincide. The zero vector returned then sums to 0, while real weights sum
	// to 1.
	if (denominator == 0) {
		return Vector3(); // A degenerate triangle.
	}
	const real_t v = (cc * pb - bc * pc) / denominator;
	const real_t w = (bb * pc - bc * pb) / denominator;
	return Vector3(1 - v - w, v, w);
}

Variant Geometry3D::ray_intersects_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2) {
	Vector3 result;
	// The hit is returned as a Variant so that a miss can be nil; a plain vector could not tell a
	// miss from a hit at the origin.
	if (::Geometry3D::ray_intersects_triangle(p_from, p_dir, p_v0, p_v1, p_v2, &result)) {
		return result;
	}
	return Variant();
}

Variant Geometry3D::segment_intersects_triangle(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2) {
	Vector3 result;
	if (::Geometry3D::segment_intersects_triangle(p_from, p_to, p_v0, p_v1, p_v2, &result)) {
		return result;
	}
	return Variant();
}

Vector<Vector3> Geometry3D::segment_intersects_sphere(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_sphere_pos, real_t p_sphere_radius) {
	Vector3 point, normal;
	if (::Geometry3D::segment_intersects_sphere(p_from, p_to, p_sphere_pos, p_sphere_radius, &point, &normal)) {
		return point_pair_3d(point, normal);
	}
	return Vector<Vector3>();
}

Vector<Vector3> Geometry3D::segment_intersects_cylinder(const Vector3 &p_from, const Vector3 &p_to, real_t p_height, real_t p_radius) {
	Vector3 point, normal;
	if (::Geometry3D::segment_intersects_cylinder(p_from, p_to, p_height, p_radius, &point, &normal, 2)) {
		return point_pair_3d(point, normal);
	}
	return Vector<Vector3>();
}

// Narrows the interval [enter, leave] of distances along the line that lie behind every face. From
// (-3,0,0) to (3,0,0) against faces x = 1 and x = -1, the first face sets leave to 4 and the
// second sets enter to 2, so the hit is (-1,0,0) with normal (-1,0,0).
Vector<Vector3> Geometry3D::segment_intersects_convex(const Vector3 &p_from, const Vector3 &p_to, const TypedArray<Plane> &p_planes) {
	const Vector<Plane> planes = from_plane_array_3d(p_planes);
	const Vector3 rel = p_to - p_from;
	const real_t length = rel.length();
	// A segment this short has no dependable direction, and a zero length would divide by zero
	// below.
	if (length < real_t(1e-5)) {
		return Vector<Vector3>();
	}
	// The unit length makes each t a distance from p_from, which is why enter can be compared with
	// length at the end.
	const Vector3 dir = rel / length;
	real_t enter = -1e20f;
	real_t leave = 1e20f;
	int entry_plane = -1;
	for (int i = 0; i < planes.size(); i++) {
		const Plane &p = planes[i];
		const real_t den = p.normal.dot(dir);
		const real_t dist = p.normal.dot(p_from) - p.d;
		// A line parallel to the face never crosses it, so dividing by den is avoided. Starting on
		// or behind the face adds no limit. The zero plane gives den 0 and dist 0 and is therefore
		// skipped here.
		if (std::fabs(den) <= real_t(1e-5)) {
			if (dist > 0) {
				return Vector<Vector3>(); // Parallel and outside this face.
			}
			continue;
		}
		// Solves dist + t * den = 0. A positive den means moving out through the face, so the
		// nearest exit counts; a negative one means moving in, so the farthest entry counts.
		const real_t t = -dist / den;
		if (den > 0) {
			leave = t < leave ? t : leave;
		} else if (t > enter) {
			enter = t;
			entry_plane = i;
		}
	}
	// Rejects an empty or single-point interval, a start already inside, a shape behind the start
	// or beyond the end, and a plane list with no face to enter through, such as an empty one. A
	// start exactly on the entry face, with enter at 0, still hits.
	if (enter >= leave || enter < 0 || enter > length || entry_plane < 0) {
		return Vector<Vector3>();
	}
	return point_pair_3d(p_from + dir * enter, planes[entry_plane].normal);
}

// Keeps the part on the negative side of the plane by walking the edges in order. Clipping the
// square (0,0), (2,0), (2,2), (0,2) at x = 1 yields (0,0), (1,0), (1,2), (0,2).
Vector<Vector3> Geometry3D::clip_polygon(const Vector<Vector3> &p_points, const Plane &p_plane) {
	enum Side : uint8_t {
		INSIDE,
		OUTSIDE,
		ON_PLANE,
	};
	const int count = p_points.size();
	if (count == 0) {
		return p_points;
	}
	// One class per vertex: on the stack for ordinary polygons, on the heap for large ones, since
	// the vertex count comes from the caller.
	static constexpr int STACK_SIDES = 256;
	Side stack_sides[STACK_SIDES];
	LocalVector<Side> heap_sides;
	Side *sides = stack_sides;
	if (count > STACK_SIDES) {
		heap_sides.resize(uint32_t(count));
		sides = heap_sides.ptr();
	}
	const Vector3 *points = p_points.ptr();
	int inside = 0;
	int outside = 0;
	for (int i = 0; i < count; i++) {
		const real_t distance = p_plane.normal.dot(points[i]) - p_plane.d;
		if (distance < real_t(-1e-5)) {
			sides[i] = INSIDE;
			inside++;
		} else if (distance > real_t(1e-5)) {
			sides[i] = OUTSIDE;
			outside++;
		} else {
			sides[i] = ON_PLANE;
		}
	}
	// Must come before the inside test: a polygon lying wholly in the plane has both counts at
	// zero and is returned whole, while one that merely touches the plane from outside is dropped.
	if (outside == 0) {
		return p_points; // Shared, not copied.
	}
	if (inside == 0) {
		return Vector<Vector3>();
	}
	Vector<Vector3> clipped;
	// Starting from the last vertex makes the first pass handle the closing edge.
	int previous = count - 1;
	for (int i = 0; i < count; i++) {
		const Vector3 &v = points[i];
		if (sides[i] == OUTSIDE) {
			// A previous vertex on the plane was already emitted as itself, so adding a crossing
			// here would duplicate it.
			if (sides[previous] == INSIDE) {
				const Vector3 &q = points[previous];
				const Vector3 seg = q - v;
				clipped.push_back(q + seg * (-(p_plane.normal.dot(q) - p_plane.d) / p_plane.normal.dot(seg)));
			}
		} else {
			if (sides[i] == INSIDE && sides[previous] == OUTSIDE) {
				// As in the other branch, the crossing is measured from the inside vertex, so two
				// polygons walking a shared edge in opposite directions compute the same point.
				// The divisor cannot be zero, because the ends lie on opposite sides beyond the
				// tolerance.
				const Vector3 seg = v - points[previous];
				clipped.push_back(v + seg * (-(p_plane.normal.dot(v) - p_plane.d) / p_plane.normal.dot(seg)));
			}
			clipped.push_back(v);
		}
		previous = i;
	}
	return clipped;
}

Vector<int> Geometry3D::tetrahedralize_delaunay(const Vector<Vector3> &p_points) {
	const Vector<Delaunay3D::OutputSimplex> tetrahedra = Delaunay3D::tetrahedralize(p_points);
	Vector<int> result;
	// Flattened to four indices for each tetrahedron: number i occupies entries 4 * i to 4 * i +
	// 3.
	result.resize(4 * tetrahedra.size());
	int *out = result.ptrw();
	for (int i = 0; i < tetrahedra.size(); i++) {
		for (int k = 0; k < 4; k++) {
			out[4 * i + k] = int(tetrahedra[i].points[k]);
		}
	}
	return result;
}

void Geometry3D::_bind_methods() {
	ClassDB::bind_method("compute_convex_mesh_points", &Geometry3D::compute_convex_mesh_points);
	ClassDB::bind_method("build_box_planes", &Geometry3D::build_box_planes);
	// The value after the method pointer is the default for the last parameter, so a script may
	// leave out the axis and get Z.
	ClassDB::bind_method("build_cylinder_planes", &Geometry3D::build_cylinder_planes, int64_t(Vector3::AXIS_Z));
	ClassDB::bind_method("build_capsule_planes", &Geometry3D::build_capsule_planes, int64_t(Vector3::AXIS_Z));
	ClassDB::bind_method("get_closest_points_between_segments", &Geometry3D::get_closest_points_between_segments);
	ClassDB::bind_method("get_closest_point_to_segment", &Geometry3D::get_closest_point_to_segment);
	ClassDB::bind_method("get_closest_point_to_segment_uncapped", &Geometry3D::get_closest_point_to_segment_uncapped);
	ClassDB::bind_method("get_triangle_barycentric_coords", &Geometry3D::get_triangle_barycentric_coords);
	ClassDB::bind_method("ray_intersects_triangle", &Geometry3D::ray_intersects_triangle);
	ClassDB::bind_method("segment_intersects_triangle", &Geometry3D::segment_intersects_triangle);
	ClassDB::bind_method("segment_intersects_sphere", &Geometry3D::segment_intersects_sphere);
	ClassDB::bind_method("segment_intersects_cylinder", &Geometry3D::segment_intersects_cylinder);
	ClassDB::bind_method("segment_intersects_convex", &Geometry3D::segment_intersects_convex);
	ClassDB::bind_method("clip_polygon", &Geometry3D::clip_polygon);
	ClassDB::bind_method("tetrahedralize_delaunay", &Geometry3D::tetrahedralize_delaunay);
}

} // namespace CoreBind
