// CoreBind::Geometry2D and CoreBind::Geometry3D: the 2D and 3D geometry routines as scripts see
// them (the singletons "Geometry2D" and "Geometry3D"). Stateless wrappers: they convert script
// values, call the core routines or compute the answer themselves, and shape the results into
// packed arrays, typed arrays, dictionaries or null.
#pragma once

#include "core/math/plane.h"
#include "core/math/vector2.h"
#include "core/math/vector2i.h"
#include "core/math/vector3.h"
#include "core/object/object.h"
#include "core/variant/typed_array.h"

namespace CoreBind {

// Both classes turn script calls into geometry results and keep no data between calls apart from a
// pointer to the current instance. In the 2D class a query that may have no answer returns a
// Variant, null meaning none, or a number outside the valid range. Operations that can yield
// several paths return a typed array with one packed array per path. Index results are flat lists
// that refer to the caller's points. The enums are passed by scripts as integers, so their numeric
// values are part of the interface.
class Geometry2D : public Object {
	ZCLASS(Geometry2D, Object);

	// Set by the constructor and cleared by the destructor if it still points at the object being
	// destroyed.
	static Geometry2D *singleton;

protected:
	static void _bind_methods();

public:
	// No method here takes this enum: each operation has its own method, such as merge_polygons or
	// exclude_polygons. The values are still bound as script constants.
	enum PolyBooleanOperation : int {
		OPERATION_UNION,
		OPERATION_DIFFERENCE,
		OPERATION_INTERSECTION,
		OPERATION_XOR,
	};

	// offset_polygon and offset_polyline cast this by value to the core enum of the same name, so
	// the order must match the core's. Inserting a value in the middle would silently select
	// another join.
	enum PolyJoinType : int {
		JOIN_SQUARE,
		JOIN_ROUND,
		JOIN_MITER,
	};

	// Cast by value to the core enum as well, so the same ordering rule holds. It is used by
	// offset_polyline; offset_polygon takes no end type.
	enum PolyEndType : int {
		END_POLYGON,
		END_JOINED,
		END_BUTT,
		END_SQUARE,
		END_ROUND,
	};

	// The most points a rasterised line may hold: the index range of an Array.
	static constexpr int64_t MAX_LINE_POINTS = INT32_MAX;

	static Geometry2D *get_singleton() { return singleton; }

	bool is_point_in_circle(const Vector2 &p_point, const Vector2 &p_circle_pos, real_t p_circle_radius);
	// Returns a fraction of the way from p_from to p_to, between 0 and 1, or -1 when the outline
	// is not crossed. The hit point is p_from + (p_to - p_from) * fraction.
	real_t segment_intersects_circle(const Vector2 &p_from, const Vector2 &p_to, const Vector2 &p_circle_pos, real_t p_circle_radius);
	Variant segment_intersects_segment(const Vector2 &p_from_a, const Vector2 &p_to_a, const Vector2 &p_from_b, const Vector2 &p_to_b);
	Variant line_intersects_line(const Vector2 &p_from_a, const Vector2 &p_dir_a, const Vector2 &p_from_b, const Vector2 &p_dir_b);
	// Returns exactly two points: the first lies on the segment p_p1 to p_q1, the second on p_p2
	// to p_q2.
	Vector<Vector2> get_closest_points_between_segments(const Vector2 &p_p1, const Vector2 &p_q1, const Vector2 &p_p2, const Vector2 &p_q2);
	Vector2 get_closest_point_to_segment(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b);
	Vector2 get_closest_point_to_segment_uncapped(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b);
	bool point_is_inside_triangle(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_c) const;
	bool is_polygon_clockwise(const Vector<Vector2> &p_polygon);
	bool is_point_in_polygon(const Vector2 &p_point, const Vector<Vector2> &p_polygon);

	Vector<int> triangulate_polygon(const Vector<Vector2> &p_polygon);
	// Three indices into p_points for each triangle, so the size is a multiple of three.
	Vector<int> triangulate_delaunay(const Vector<Vector2> &p_points);
	Vector<Vector2> convex_hull(const Vector<Vector2> &p_points);
	TypedArray<PackedVector2Array> decompose_polygon_in_convex(const Vector<Vector2> &p_polygon);
	TypedArray<PackedVector2Array> merge_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b);
	TypedArray<PackedVector2Array> clip_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b);
	TypedArray<PackedVector2Array> intersect_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b);
	TypedArray<PackedVector2Array> exclude_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b);
	TypedArray<PackedVector2Array> clip_polyline_with_polygon(const Vector<Vector2> &p_polyline, const Vector<Vector2> &p_polygon);
	TypedArray<PackedVector2Array> intersect_polyline_with_polygon(const Vector<Vector2> &p_polyline, const Vector<Vector2> &p_polygon);
	TypedArray<PackedVector2Array> offset_polygon(const Vector<Vector2> &p_polygon, real_t p_delta, PolyJoinType p_join_type = JOIN_SQUARE);
	// The defaults are repeated by hand where the method is bound in _bind_methods; change both
	// together.
	TypedArray<PackedVector2Array> offset_polyline(const Vector<Vector2> &p_polyline, real_t p_delta, PolyJoinType p_join_type = JOIN_SQUARE, PolyEndType p_end_type = END_SQUARE);
	Dictionary make_atlas(const Vector<Vector2> &p_rects);
	// Both end points are included, so equal ends give one point. A line with more than
	// MAX_LINE_POINTS points gives an empty array and an error.
	TypedArray<Vector2i> bresenham_line(const Vector2i &p_from, const Vector2i &p_to);

	Geometry2D() { singleton = this; }
	~Geometry2D() override;
};

class Geometry3D : public Object {
	ZCLASS(Geometry3D, Object);

	// Separate from the 2D pointer: each class tracks its own current instance.
	static Geometry3D *singleton;

protected:
	static void _bind_methods();

public:
	// The most planes a plane builder returns: the index range of an Array.
	static constexpr int64_t MAX_PLANES = INT32_MAX;

	static Geometry3D *get_singleton() { return singleton; }

	Vector<Vector3> compute_convex_mesh_points(const TypedArray<Plane> &p_planes);
	TypedArray<Plane> build_box_planes(const Vector3 &p_extents);
	TypedArray<Plane> build_cylinder_planes(real_t p_radius, real_t p_height, int p_sides, Vector3::Axis p_axis = Vector3::AXIS_Z);
	TypedArray<Plane> build_capsule_planes(real_t p_radius, real_t p_height, int p_sides, int p_lats, Vector3::Axis p_axis = Vector3::AXIS_Z);
	Vector<Vector3> get_closest_points_between_segments(const Vector3 &p1, const Vector3 &p2, const Vector3 &q1, const Vector3 &q2);
	Vector3 get_closest_point_to_segment(const Vector3 &p_point, const Vector3 &p_a, const Vector3 &p_b);
	Vector3 get_closest_point_to_segment_uncapped(const Vector3 &p_point, const Vector3 &p_a, const Vector3 &p_b);
	Vector3 get_triangle_barycentric_coords(const Vector3 &p_point, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2);
	Variant ray_intersects_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2);
	Variant segment_intersects_triangle(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2);
	Vector<Vector3> segment_intersects_sphere(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_sphere_pos, real_t p_sphere_radius);
	// No position or axis is passed, so the segment must be given in the cylinder's own space.
	// segment_intersects_sphere, by contrast, takes the centre.
	Vector<Vector3> segment_intersects_cylinder(const Vector3 &p_from, const Vector3 &p_to, real_t p_height, real_t p_radius);
	Vector<Vector3> segment_intersects_convex(const Vector3 &p_from, const Vector3 &p_to, const TypedArray<Plane> &p_planes);
	Vector<Vector3> clip_polygon(const Vector<Vector3> &p_points, const Plane &p_plane);
	Vector<int> tetrahedralize_delaunay(const Vector<Vector3> &p_points);

	// A later instance replaces an earlier one as the singleton.
	Geometry3D() { singleton = this; }
	~Geometry3D() override;
};

} // namespace CoreBind
