// Stateless 2D geometry helpers: packing rectangles into a texture atlas, cutting polygons into
// convex pieces, and boolean operations, offsetting and merging of polygon outlines.
// Every helper works only on its arguments, so any thread may call them at the same time.
#pragma once

#include "core/math/vector2.h"
#include "core/math/vector2i.h"
#include "core/templates/vector.h"

class Geometry2D {
public:
	// Fixed to int so that any value a script passes is a valid one (unknown values fall back
	// to the first kind of each).
	enum PolyBooleanOperation : int {
		OPERATION_UNION = 0,
		OPERATION_DIFFERENCE = 1,
		OPERATION_INTERSECTION = 2,
		OPERATION_XOR = 3,
	};

	enum PolyJoinType : int {
		JOIN_SQUARE = 0,
		JOIN_ROUND = 1,
		JOIN_MITER = 2,
	};

	enum PolyEndType : int {
		END_POLYGON = 0,
		END_JOINED = 1,
		END_BUTT = 2,
		END_SQUARE = 3,
		END_ROUND = 4,
	};

	// One rectangle while packing: its size, where it went, and its place in the caller's list.
	// Orders widest first.
	struct _AtlasWorkRect {
		Vector2i size;
		Vector2i position;
		int32_t index = 0;

		bool operator<(const _AtlasWorkRect &p_other) const { return size.x > p_other.size.x; }
	};

	// One candidate packing: the placed work list and the extent it covers.
	struct _AtlasWorkRectResult {
		Vector<_AtlasWorkRect> rects;
		int32_t max_width = 0;
		int32_t max_height = 0;
	};

	// The widest strip tried when packing; a wider rectangle cannot be packed.
	static constexpr int32_t ATLAS_MAX_STRIP_WIDTH = 4096;

	// Packs the rectangles into strips of every power-of-two width from 1 to 4096 and keeps the
	// packing whose power-of-two bounds are closest to square (the narrowest on a tie). Fills one
	// position per rectangle, in the caller's order, and the true extent of the packing. Refuses
	// (leaving both outputs untouched) an empty list, a rectangle without area, a rectangle wider
	// than 4096, and rectangles too tall to stack within 32-bit coordinates.
	static void make_atlas(const Vector<Vector2i> &p_rects, Vector<Vector2i> &r_result, Vector2i &r_size);

	// ---- Point and segment queries.

	// Whether segments A and B cross, and where (written to r_result when given). Collinear and
	// parallel segments do not cross.
	static bool segment_intersects_segment(const Vector2 &p_from_a, const Vector2 &p_to_a, const Vector2 &p_from_b, const Vector2 &p_to_b, Vector2 *r_result = nullptr);
	// The point of the segment nearest to p_point, ends included; the start for a zero-length segment.
	static Vector2 get_closest_point_to_segment(const Vector2 &p_point, const Vector2 &p_from, const Vector2 &p_to);
	// True on the boundary; otherwise the even-odd rule. Fewer than three corners: false.
	static bool is_point_in_polygon(const Vector2 &p_point, const Vector<Vector2> &p_polygon);
	// The closed hull outline (first point repeated at the end), starting at the smallest x (then
	// y), along the lower side first; points on hull edges are left out.
	static Vector<Vector2> convex_hull(Vector<Vector2> p_points);

	// ---- Convex decomposition.

	// Cuts the polygons (any winding; turned counter-clockwise) with their holes (turned
	// clockwise and joined into the polygon around them) into convex pieces. Reports
	// "Convex decomposing failed!" and returns an empty list when the cut fails, for example for
	// a polygon of fewer than three points or a hole that cannot be joined.
	static Vector<Vector<Vector2>> decompose_many_polygons_in_convex(const Vector<Vector<Vector2>> &p_polygons, const Vector<Vector<Vector2>> &p_holes);
	static Vector<Vector<Vector2>> decompose_polygon_in_convex(const Vector<Vector2> &p_polygon);

	// Point indices, three per triangle, of an ear-clipping triangulation; empty when the
	// polygon cannot be triangulated.
	static Vector<int> triangulate_polygon(const Vector<Vector2> &p_polygon);

	// ---- Polygon outlines. Outer results turn counter-clockwise (y up), holes clockwise.

	// One boolean operation between path A (a closed polygon, or an open polyline) and the closed
	// polygon B, even-odd filled, at five decimals. An open A gives only the kept pieces of the
	// polyline. Returns an empty list when the operation cannot be done.
	static Vector<Vector<Vector2>> _boolean_operation(PolyBooleanOperation p_operation, const Vector<Vector2> &p_polypath_a, const Vector<Vector2> &p_polypath_b, bool p_is_a_open = false);
	// Grows (positive delta) or shrinks a closed path, or outlines an open one, at five decimals.
	static Vector<Vector<Vector2>> _offset_polypath(const Vector<Vector2> &p_polypath, real_t p_delta, PolyJoinType p_join_type, PolyEndType p_end_type);

	static Vector<Vector<Vector2>> merge_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b) {
		return _boolean_operation(OPERATION_UNION, p_polygon_a, p_polygon_b);
	}
	// A minus B.
	static Vector<Vector<Vector2>> clip_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b) {
		return _boolean_operation(OPERATION_DIFFERENCE, p_polygon_a, p_polygon_b);
	}
	static Vector<Vector<Vector2>> intersect_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b) {
		return _boolean_operation(OPERATION_INTERSECTION, p_polygon_a, p_polygon_b);
	}
	// What lies in exactly one of the two.
	static Vector<Vector<Vector2>> exclude_polygons(const Vector<Vector2> &p_polygon_a, const Vector<Vector2> &p_polygon_b) {
		return _boolean_operation(OPERATION_XOR, p_polygon_a, p_polygon_b);
	}
	// The pieces of the polyline outside the polygon.
	static Vector<Vector<Vector2>> clip_polyline_with_polygon(const Vector<Vector2> &p_polyline, const Vector<Vector2> &p_polygon) {
		return _boolean_operation(OPERATION_DIFFERENCE, p_polyline, p_polygon, true);
	}
	// The pieces of the polyline inside the polygon.
	static Vector<Vector<Vector2>> intersect_polyline_with_polygon(const Vector<Vector2> &p_polyline, const Vector<Vector2> &p_polygon) {
		return _boolean_operation(OPERATION_INTERSECTION, p_polyline, p_polygon, true);
	}
	static Vector<Vector<Vector2>> offset_polygon(const Vector<Vector2> &p_polygon, real_t p_delta, PolyJoinType p_join_type = JOIN_SQUARE) {
		return _offset_polypath(p_polygon, p_delta, p_join_type, END_POLYGON);
	}
	// Any end type but END_POLYGON, which is refused with an empty result.
	static Vector<Vector<Vector2>> offset_polyline(const Vector<Vector2> &p_polyline, real_t p_delta, PolyJoinType p_join_type = JOIN_SQUARE, PolyEndType p_end_type = END_SQUARE);

	// Unites all polygons (non-zero filled, two decimals), simplifies each resulting path, and
	// sorts the paths by the sign of their area: the counter-clockwise ones (and any of zero
	// area) into the outlines, the clockwise ones into the holes. Both outputs are replaced.
	static void merge_many_polygons(const Vector<Vector<Vector2>> &p_polygons, Vector<Vector<Vector2>> &r_outlines, Vector<Vector<Vector2>> &r_holes);
};
