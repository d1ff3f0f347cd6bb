// CoreBind::Geometry2D: point, segment and triangle queries computed here in 32-bit floats, and
// the polygon operations, atlas packing and line rasterisation over the core 2D routines.
#include "core/core_bind/core_bind_geometry.h"

#include "core/math/delaunay_2d.h"
#include "core/math/geometry_2d.h"
#include "core/math/segment_closest_point.h"
#include "core/object/class_db.h"
#include "core/variant/dictionary.h"

#include <cmath>
#include <cstdlib>

namespace CoreBind {

namespace {

// A multi-path result: an Array typed to PackedVector2Array, one element per path, in order.
TypedArray<PackedVector2Array> to_path_array_2d(const Vector<Vector<Vector2>> &p_paths) {
	// No paths give an empty typed array rather than null, so scripts can loop over the result
	// without a check.
	TypedArray<PackedVector2Array> result;
	for (const Vector<Vector2> &path : p_paths) {
		result.push_back(path);
	}
	return result;
}

// Positive when p_b lies counter-clockwise from p_a with y up: (1, 0) and (0, 1) give 1, and
// swapping them gives -1. Parallel vectors give 0.
real_t cross_2d(const Vector2 &p_a, const Vector2 &p_b) {
	return p_a.x * p_b.y - p_a.y * p_b.x;
}

// A value that is not a number fails both comparisons and comes out as 1.
real_t clamp_unit_2d(real_t p_value) {
	return p_value < 0 ? real_t(0) : (p_value < 1 ? p_value : real_t(1));
}

} // namespace

Geometry2D *Geometry2D::singleton = nullptr;

Geometry2D::~Geometry2D() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

bool Geometry2D::is_point_in_circle(const Vector2 &p_point, const Vector2 &p_circle_pos, real_t p_circle_radius) {
	// Comparing squares avoids a root, and the edge counts as inside: (3, 4) against radius 5 at
	// the origin is 25 <= 25. The sign of the radius has no effect.
	return p_point.distance_squared_to(p_circle_pos) <= p_circle_radius * p_circle_radius;
}

// Solves a*t*t + b*t + c = 0 for the fractions t at which the line is one radius from the centre.
// From (-2, 0) to (2, 0) with radius 1 at the origin, a = 16, b = -16 and c = 3. The discriminant
// is 64, so the fractions are 0.25 and 0.75, and 0.25 is returned.
real_t Geometry2D::segment_intersects_circle(const Vector2 &p_from, const Vector2 &p_to, const Vector2 &p_circle_pos, real_t p_circle_radius) {
	const Vector2 line_vec = p_to - p_from;
	const Vector2 vec_to_line = p_from - p_circle_pos;
	const real_t a = line_vec.dot(line_vec);
	const real_t b = 2 * vec_to_line.dot(line_vec);
	const real_t c = vec_to_line.dot(vec_to_line) - p_circle_radius * p_circle_radius;
	const real_t discriminant = b * b - 4 * a * c;
	// The whole infinite line misses the circle, and the root below would not be a number.
	if (discriminant < 0) {
		return -1;
	}
	const real_t root = std::sqrt(discriminant);
	// A zero-length segment divides by zero: the fractions are not numbers and fail both tests.
	const real_t t1 = (-b - root) / (2 * a);
	const real_t t2 = (root - b) / (2 * a);
	// a is positive, so t1 is the smaller fraction and the crossing nearest p_from; it has to be
	// tested first.
	if (t1 >= 0 && t1 <= 1) {
		return t1;
	}
	// Reached when the segment starts inside and leaves: from (0, 0) to (2, 0) with radius 1, t1
	// is -0.5 and t2 is 0.5.
	if (t2 >= 0 && t2 <= 1) {
		return t2;
	}
	// The line meets the circle but the segment does not, which includes a segment lying wholly
	// inside.
	return -1;
}

Variant Geometry2D::segment_intersects_segment(const Vector2 &p_from_a, const Vector2 &p_to_a, const Vector2 &p_from_b, const Vector2 &p_to_b) {
	Vector2 result;
	if (::Geometry2D::segment_intersects_segment(p_from_a, p_to_a, p_from_b, p_to_b, &result)) {
		return result;
	}
	// Null keeps "no crossing" apart from a real crossing at (0, 0).
	return Variant();
}

Variant Geometry2D::line_intersects_line(const Vector2 &p_from_a, const Vector2 &p_dir_a, const Vector2 &p_from_b, const Vector2 &p_dir_b) {
	const real_t denominator = p_dir_a.x * p_dir_b.y - p_dir_a.y * p_dir_b.x;
	// The directions need not be unit vectors, but their lengths scale this product. A zero
	// direction and two coincident lines also end here.
	if (std::fabs(denominator) < real_t(1e-5)) {
		return Variant(); // Parallel.
	}
	// The lines are infinite, so t may be negative or above 1. With p_from_a (0, 0), p_dir_a (1,
	// 0), p_from_b (2, -1) and p_dir_b (0, 1), the denominator is 1 and t is 2, giving (2, 0).
	const real_t t = ((p_from_a.y - p_from_b.y) * p_dir_b.x - (p_from_a.x - p_from_b.x) * p_dir_b.y) / denominator;
	return p_from_a + p_dir_a * t;
}

// Finds fractions s and t along the two segments that bring the points closest, first on the
// infinite lines and then held to the ends. For (0, 0)-(4, 0) and (1, 1)-(1, 3), s is 0.25 and t
// is -0.5. t becomes 0, s is worked out again as 0.25, and the points are (1, 0) and (1, 1).
Vector<Vector2> Geometry2D::get_closest_points_between_segments(const Vector2 &p_p1, const Vector2 &p_q1, const Vector2 &p_p2, const Vector2 &p_q2) {
	const Vector2 d1 = p_q1 - p_p1;
	const Vector2 d2 = p_q2 - p_p2;
	const Vector2 r = p_p1 - p_p2;
	const real_t a = d1.dot(d1);
	const real_t e = d2.dot(d2);
	const real_t f = d2.dot(r);
	real_t s = 0;
	real_t t = 0;
	const real_t epsilon = real_t(1e-5);
	// a and e are squared lengths, so a segment shorter than about 0.003 counts as a point. This
	// keeps the divisions below away from zero.
	if (a <= epsilon && e <= epsilon) {
		// Both segments are points.
	} else if (a <= epsilon) {
		// The first segment is a point, so s stays 0 and p_p1 is projected onto the second.
		t = clamp_unit_2d(f / e);
	} else {
		const real_t c = d1.dot(r);
		if (e <= epsilon) {
			s = clamp_unit_2d(-c / a);
		} else {
			const real_t b = d1.dot(d2);
			const real_t denominator = a * e - b * b;
			// The denominator is zero for parallel segments, where many pairs are equally close; s
			// = 0 picks one and t follows from it.
			s = denominator != 0 ? clamp_unit_2d((b * f - c * e) / denominator) : real_t(0);
			t = (b * s + f) / e;
			// Once t is moved to an end, the old s no longer belongs to it, so s is recomputed as
			// the projection of that end onto the first segment.
			if (t < 0) {
				t = 0;
				s = clamp_unit_2d(-c / a);
			} else if (t > 1) {
				t = 1;
				s = clamp_unit_2d((b - c) / a);
			}
		}
	}
	Vector<Vector2> result;
	result.resize(2);
	result.write[0] = p_p1 + d1 * s;
	result.write[1] = p_p2 + d2 * t;
	return result;
}

Vector2 Geometry2D::get_closest_point_to_segment(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b) {
	return ::Geometry2D::get_closest_point_to_segment(p_point, p_a, p_b);
}

Vector2 Geometry2D::get_closest_point_to_segment_uncapped(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b) {
	return closest_point_on_segment(p_point, p_a, p_b, false);
}

bool Geometry2D::point_is_inside_triangle(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_c) const {
	const Vector2 an = p_a - p_point;
	const Vector2 bn = p_b - p_point;
	const Vector2 cn = p_c - p_point;
	// The point is inside when all three products agree in sign, so either winding works. Zero
	// counts as not positive: a point on an edge is inside a clockwise triangle (y up) and outside
	// a counter-clockwise one.
	const bool orientation = cross_2d(an, bn) > 0;
	if ((cross_2d(bn, cn) > 0) != orientation) {
		return false;
	}
	return (cross_2d(cn, an) > 0) == orientation;
}

// The sum is twice the signed area, positive for clockwise order with y up. The square (0, 0), (0,
// 1), (1, 1), (1, 0) sums to 2 and gives true; with y down the same order looks counter-clockwise.
// Zero area gives false.
bool Geometry2D::is_polygon_clockwise(const Vector<Vector2> &p_polygon) {
	const int count = p_polygon.size();
	if (count < 3) {
		return false;
	}
	const Vector2 *points = p_polygon.ptr();
	real_t sum = 0;
	for (int i = 0; i < count; i++) {
		const Vector2 &v1 = points[i];
		// The remainder joins the last point to the first, so the caller need not repeat the first
		// point.
		const Vector2 &v2 = points[(i + 1) % count];
		sum += (v2.x - v1.x) * (v2.y + v1.y);
	}
	return sum > 0;
}

bool Geometry2D::is_point_in_polygon(const Vector2 &p_point, const Vector<Vector2> &p_polygon) {
	return ::Geometry2D::is_point_in_polygon(p_point, p_polygon);
}

Vector<int> Geometry2D::triangulate_polygon(const Vector<Vector2> &p_polygon) {
	return ::Geometry2D::triangulate_polygon(p_polygon);
}

Vector<int> Geometry2D::triangulate_delaunay(const Vector<Vector2> &p_points) {
	const Vector<Delaunay2D::Triangle> triangles = Delaunay2D::triangulate(p_points);
	Vector<int> result;
	result.resize(3 * triangles.size());
	int *out = result.ptrw();
	for (int i = 0; i < triangles.size(); i++) {
		for (int k = 0; k < 3; k++) {
			// Triangle i fills slots 3 * i to 3 * i + 2, so triangle 2 fills 6, 7 and 8.
			out[3 * i + k] = triangles[i].points[k];
		}
	}
	return result;
}

Vector<Vector2> Geometry2D::convex_hull(const Vector<Vector2> &p_points) {
	return ::Geometry2D::convex_hull(p_points);
}

TypedArray<PackedVector2Array> Geometry2D::decompose_polygon_in_convex(const Vector<Vector2> &p_polygon) {
	return to_path_array_2d(::Geometry2D::decompose_polygon_in_convex(p_polygon));
}

TypedArray<PackedVector2Array> Geometry2D::merge_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b) {
	return to_path_array_2d(::Geometry2D::merge_polygons(p_polygon_a, p_polygon_b));
}

TypedArray<PackedVector2Array> Geometry2D::clip_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b) {
	return to_path_array_2d(::Geometry2D::clip_polygons(p_polygon_a, p_polygon_b));
}

TypedArray<PackedVector2Array> Geometry2D::intersect_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b) {
	return to_path_array_2d(::Geometry2D::intersect_polygons(p_polygon_a, p_polygon_b));
}

TypedArray<PackedVector2Array> Geometry2D::exclude_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b) {
	return to_path_array_2d(::Geometry2D::exclude_polygons(p_polygon_a, p_polygon_b));
}

TypedArray<PackedVector2Array> Geometry2D::clip_polyline_with_polygon(const Vector<Vector2> &p_polyline, const Vector<Vector2> &p_polygon) {
	return to_path_array_2d(::Geometry2D::clip_polyline_with_polygon(p_polyline, p_polygon));
}

TypedArray<PackedVector2Array> Geometry2D::intersect_polyline_with_polygon(const Vector<Vector2> &p_polyline, const Vector<Vector2> &p_polygon) {
	return to_path_array_2d(::Geometry2D::intersect_polyline_with_polygon(p_polyline, p_polygon));
}

TypedArray<PackedVector2Array> Geometry2D::offset_polygon(const Vector<Vector2> &p_polygon, real_t p_delta, PolyJoinType p_join_type) {
	// The cast keeps the number, not the name, so both enums must list their values in the same
	// order.
	return to_path_array_2d(::Geometry2D::offset_polygon(p_polygon, p_delta, ::Geometry2D::PolyJoinType(p_join_type)));
}

TypedArray<PackedVector2Array> Geometry2D::offset_polyline(const Vector<Vector2> &p_polyline, real_t p_delta, PolyJoinType p_join_type, PolyEndType p_end_type) {
	return to_path_array_2d(::Geometry2D::offset_polyline(p_polyline, p_delta, ::Geometry2D::PolyJoinType(p_join_type), ::Geometry2D::PolyEndType(p_end_type)));
}

Dictionary Geometry2D::make_atlas(const Vector<Vector2> &p_rects) {
	Vector<Vector2i> rects;
	rects.resize(p_rects.size());
	// The packer works on whole numbers: a 12.9 by 7.2 rectangle is packed as 12 by 7. Callers
	// that need the full size must round up first.
	for (int i = 0; i < p_rects.size(); i++) {
		rects.write[i] = Vector2i(int32_t(p_rects[i].x), int32_t(p_rects[i].y)); // Toward zero.
	}
	Vector<Vector2i> positions;
	Vector2i size;
	::Geometry2D::make_atlas(rects, positions, size);
	Vector<Vector2> points;
	points.resize(positions.size());
	for (int i = 0; i < positions.size(); i++) {
		points.write[i] = Vector2(positions[i]);
	}
	Dictionary result;
	result["points"] = points;
	// Stays a Vector2i, while the points are converted to a packed array of Vector2.
	result["size"] = size;
	return result;
}

TypedArray<Vector2i> Geometry2D::bresenham_line(const Vector2i &p_from, const Vector2i &p_to) {
	// In 64 bits: the distance between two 32-bit coordinates needs 33.
	const int64_t delta_x = int64_t(p_to.x) - int64_t(p_from.x);
	const int64_t delta_y = int64_t(p_to.y) - int64_t(p_from.y);
	const int64_t dx = delta_x < 0 ? -delta_x : delta_x;
	const int64_t dy = delta_y < 0 ? -delta_y : delta_y;
	const int64_t sx = delta_x > 0 ? 1 : (delta_x < 0 ? -1 : 0);
	const int64_t sy = delta_y > 0 ? 1 : (delta_y < 0 ? -1 : 0);
	// One point for each step along the longer axis, plus the starting point.
	const int64_t count = (dx > dy ? dx : dy) + 1;
	TypedArray<Vector2i> points;
	// Checked before the count is narrowed to int below. From the lowest to the highest 32-bit x
	// the count is 4294967296, which is refused, and the array returned is still empty.
	CHECK_FAIL_V_MSG(count > MAX_LINE_POINTS, points, vformat("The line from %s to %s has too many points (%d) for an Array.", p_from, p_to, count));
	CHECK_FAIL_V_MSG(points.resize(int(count)) != OK, TypedArray<Vector2i>(), "Could not allocate the points of the line.");

	int64_t x = p_from.x;
	int64_t y = p_from.y;
	int64_t index = 0;
	// Steps along the longer axis so that no column or row is skipped. Equal lengths take the
	// other branch, where each step moves both axes.
	if (2 * dx > 2 * dy) {
		// Starts at half of the 2 * dx that one row is worth, so y moves at the midpoint. From (0,
		// 0) to (4, 2) the points are (0, 0), (1, 0), (2, 1), (3, 1) and (4, 2).
		int64_t err = dx;
		while (x != p_to.x) {
			points[index++] = Vector2i(int32_t(x), int32_t(y));
			err -= 2 * dy;
			if (err < 0) {
				y += sy;
				err += 2 * dx;
			}
			x += sx;
		}
	} else {
		int64_t err = dy;
		while (y != p_to.y) {
			points[index++] = Vector2i(int32_t(x), int32_t(y));
			err -= 2 * dx;
			if (err < 0) {
				x += sx;
				err += 2 * dy;
			}
			y += sy;
		}
	}
	// Both loops stop before the end point, so it is written here into the last slot. When the
	// ends are equal it is the sole point.
	points[index] = Vector2i(int32_t(x), int32_t(y));
	return points;
}

void Geometry2D::_bind_methods() {
	ClassDB::bind_method("is_point_in_circle", &Geometry2D::is_point_in_circle);
	ClassDB::bind_method("segment_intersects_circle", &Geometry2D::segment_intersects_circle);
	ClassDB::bind_method("segment_intersects_segment", &Geometry2D::segment_intersects_segment);
	ClassDB::bind_method("line_intersects_line", &Geometry2D::line_intersects_line);
	ClassDB::bind_method("get_closest_points_between_segments", &Geometry2D::get_closest_points_between_segments);
	ClassDB::bind_method("get_closest_point_to_segment", &Geometry2D::get_closest_point_to_segment);
	ClassDB::bind_method("get_closest_point_to_segment_uncapped", &Geometry2D::get_closest_point_to_segment_uncapped);
	ClassDB::bind_method("point_is_inside_triangle", &Geometry2D::point_is_inside_triangle);
	ClassDB::bind_method("is_polygon_clockwise", &Geometry2D::is_polygon_clockwise);
	ClassDB::bind_method("is_point_in_polygon", &Geometry2D::is_point_in_polygon);
	ClassDB::bind_method("triangulate_polygon", &Geometry2D::triangulate_polygon);
	ClassDB::bind_method("triangulate_delaunay", &Geometry2D::triangulate_delaunay);
	ClassDB::bind_method("convex_hull", &Geometry2D::convex_hull);
	ClassDB::bind_method("decompose_polygon_in_convex", &Geometry2D::decompose_polygon_in_convex);
	ClassDB::bind_method("merge_polygons", &Geometry2D::merge_polygons);
	ClassDB::bind_method("clip_polygons", &Geometry2D::clip_polygons);
	ClassDB::bind_method("intersect_polygons", &Geometry2D::intersect_polygons);
	ClassDB::bind_method("exclude_polygons", &Geometry2D::exclude_polygons);
	ClassDB::bind_method("clip_polyline_with_polygon", &Geometry2D::clip_polyline_with_polygon);
	ClassDB::bind_method("intersect_polyline_with_polygon", &Geometry2D::intersect_polyline_with_polygon);
	ClassDB::bind_method("offset_polygon", &Geometry2D::offset_polygon, int64_t(JOIN_SQUARE));
	// Defaults for scripts, stored as integers; they must match those in the class declaration.
	ClassDB::bind_method("offset_polyline", &Geometry2D::offset_polyline, int64_t(JOIN_SQUARE), int64_t(END_SQUARE));
	ClassDB::bind_method("make_atlas", &Geometry2D::make_atlas);
	ClassDB::bind_method("bresenham_line", &Geometry2D::bresenham_line);

	const StringName cls = get_class_static();
	const struct {
		const char *enumeration;
		const char *name;
		int64_t value;
	} constants[] = {
		{ "PolyBooleanOperation", "OPERATION_UNION", OPERATION_UNION },
		{ "PolyBooleanOperation", "OPERATION_DIFFERENCE", OPERATION_DIFFERENCE },
		{ "PolyBooleanOperation", "OPERATION_INTERSECTION", OPERATION_INTERSECTION },
		{ "PolyBooleanOperation", "OPERATION_XOR", OPERATION_XOR },
		{ "PolyJoinType", "JOIN_SQUARE", JOIN_SQUARE },
		{ "PolyJoinType", "JOIN_ROUND", JOIN_ROUND },
		{ "PolyJoinType", "JOIN_MITER", JOIN_MITER },
		{ "PolyEndType", "END_POLYGON", END_POLYGON },
		{ "PolyEndType", "END_JOINED", END_JOINED },
		{ "PolyEndType", "END_BUTT", END_BUTT },
		{ "PolyEndType", "END_SQUARE", END_SQUARE },
		{ "PolyEndType", "END_ROUND", END_ROUND },
	};
	// A new enum value needs its own row in the table above, or scripts will not see it.
	for (const auto &c : constants) {
		ClassDB::bind_integer_constant(cls, c.enumeration, c.name, c.value);
	}
}

} // namespace CoreBind
