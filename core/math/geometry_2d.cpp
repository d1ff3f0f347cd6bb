// 2D geometry helpers: atlas packing by a strip search over power-of-two widths, convex
// decomposition through the polygon partition, and the polygon-outline operations, which cross
// into the polygon clipper once per call.

#include "core/math/geometry_2d.h"

#include "core/errors/error_macros.h"
#include "core/math/clipping/polygon_clipper.h"
#include "core/math/polygon_partition.h"
#include "core/math/polygon_triangulator.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/sort_array.h"

#include <cstdint>

namespace {

// Decimals kept by the two-path operations and offsets, and by merging.
constexpr int OUTLINE_PRECISION = 5;
constexpr int MERGE_PRECISION = 2;
constexpr double OFFSET_MITER_LIMIT = 2.0;
constexpr double OFFSET_ARC_TOLERANCE = 0.25;
// Equals one step of the merging precision: two decimals give a grid of 0.01.
constexpr double MERGE_SIMPLIFY_EPSILON = 0.01;

// Copies point by point in the same order, so the winding of the outline survives the conversion.
// An empty path stays empty.
ClipPath widen(const Vector<Vector2> &p_path) {
	ClipPath path;
	path.resize(uint32_t(p_path.size()));
	const Vector2 *src = p_path.ptr();
	for (int64_t i = 0; i < p_path.size(); i++) {
		path[uint32_t(i)] = ClipPoint(src[i].x, src[i].y);
	}
	return path;
}

// Casts each coordinate back to real_t, so the result can be coarser than what the clipper
// computed. The write pointer is taken only after the resize, which may move the storage.
Vector<Vector2> narrow(const ClipPath &p_path) {
	Vector<Vector2> path;
	path.resize(p_path.size());
	Vector2 *dst = path.ptrw();
	for (uint32_t i = 0; i < p_path.size(); i++) {
		dst[i] = Vector2(real_t(p_path[i].x), real_t(p_path[i].y));
	}
	return path;
}

Vector<Vector<Vector2>> narrow(const ClipPaths &p_paths) {
	Vector<Vector<Vector2>> paths;
	paths.resize(p_paths.size());
	Vector<Vector2> *dst = paths.ptrw();
	for (uint32_t i = 0; i < p_paths.size(); i++) {
		dst[i] = narrow(p_paths[i]);
	}
	return paths;
}

} // namespace

// Packs the rectangles once for each usable strip width and keeps the packing closest to square.
// Outputs are written only at the very end, so every early return leaves r_result and r_size
// untouched. Example: sizes 4x4, 2x2, 2x2. Strip 4 places them at (0,0), (0,4), (2,4), extent 4x6;
// strip 8 stacks both small ones at x = 4, extent 6x4. The two aspects are equal, so strip 4 is
// chosen.
void Geometry2D::make_atlas(const Vector<Vector2i> &p_rects, Vector<Vector2i> &r_result, Vector2i &r_size) {
	CHECK_FAIL(p_rects.is_empty());
	for (int64_t i = 0; i < p_rects.size(); i++) {
		// The checks name width and height; a Vector2i keeps them as x and y.
		if (ZN_UNLIKELY(p_rects[i].x <= 0)) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"p_rects[i].width <= 0\" is true.");
			return;
		}
		if (ZN_UNLIKELY(p_rects[i].y <= 0)) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"p_rects[i].height <= 0\" is true.");
			return;
		}
	}

	Vector<_AtlasWorkRect> wrects;
	wrects.resize(p_rects.size());
	{
		_AtlasWorkRect *w = wrects.ptrw();
		for (int64_t i = 0; i < p_rects.size(); i++) {
			w[i].size = p_rects[i];
			// Sorting shuffles the rectangles; the index remembers the input slot, so that
			// positions can be handed back in the caller's order.
			w[i].index = int32_t(i);
		}
		SortArray<_AtlasWorkRect> sorter;
		sorter.sort(w, wrects.size());
	}
	// Relies on the sort order putting the largest width first. Were a wider rectangle to follow,
	// the strip test below would let it run past the end of column_heights.
	const int32_t widest = wrects[0].size.x;
	// No strip is wide enough: there is no packing to give.
	if (ZN_UNLIKELY(widest > ATLAS_MAX_STRIP_WIDTH)) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"widest > ATLAS_MAX_STRIP_WIDTH\" is true.", "A rectangle is wider than the widest atlas strip (4096).");
		return;
	}

	LocalVector<_AtlasWorkRectResult> results;
	// Heights are summed in 64 bits: stacked rectangles can reach past the 32-bit range, and
	// such a candidate is dropped rather than wrapped.
	LocalVector<int64_t> column_heights;
	for (int32_t w = 1; w <= ATLAS_MAX_STRIP_WIDTH; w <<= 1) {
		// With w at least as large as the widest rectangle, any rectangle fits once ofs is back at
		// 0, which keeps ofs + j inside column_heights.
		if (w < widest) {
			continue;
		}
		column_heights.resize(uint32_t(w));
		// The array is reused from one strip width to the next, so the heights of the previous
		// pass have to be cleared.
		for (int64_t &h : column_heights) {
			h = 0;
		}
		int32_t ofs = 0;
		int64_t limit_height = 0;
		int64_t max_width = 0;
		int64_t max_height = 0;

		// Taken anew in each pass, because the previous pass stored wrects in a candidate; a
		// pointer kept from before that could write into the stored positions if the storage is
		// shared.
		_AtlasWorkRect *rects = wrects.ptrw();
		for (int64_t i = 0; i < wrects.size(); i++) {
			const int32_t width = rects[i].size.x;
			if (ofs + width > w) {
				ofs = 0;
			}
			int64_t from_y = 0;
			// The rectangle rests on the tallest column it spans; gaps above lower columns are
			// lost, since the whole span is then raised to top.
			for (int32_t j = 0; j < width; j++) {
				from_y = MAX(from_y, column_heights[uint32_t(ofs + j)]);
			}
			const int64_t top = from_y + rects[i].size.y;
			// The clamp only keeps the cast in range. Heights are positive, so a from_y at or
			// beyond the limit makes top exceed it, and the candidate is dropped after the loop.
			rects[i].position = Vector2i(ofs, int32_t(MIN<int64_t>(from_y, INT32_MAX)));
			for (int32_t j = 0; j < width; j++) {
				column_heights[uint32_t(ofs + j)] = top;
			}
			// A rectangle at offset 0 starts a row, and its top is the height that later stacks in
			// this row are measured against.
			if (ofs == 0) {
				limit_height = top;
			}
			max_height = MAX(max_height, top);
			max_width = MAX<int64_t>(max_width, ofs + width);
			// Stack on this rectangle while the stack stays within the row's first rectangle.
			if (ofs == 0 || top > limit_height) {
				// Moves on by the width of the latest rectangle, not of the stack's base. The next
				// one may therefore still overlap columns of that stack, and the from_y scan then
				// lifts it above them.
				ofs += width;
			}
		}
		if (max_height > INT32_MAX) {
			continue;
		}
		_AtlasWorkRectResult result;
		result.rects = wrects;
		result.max_width = int32_t(max_width);
		result.max_height = int32_t(max_height);
		results.push_back(result);
	}
	if (ZN_UNLIKELY(results.is_empty())) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"results.is_empty()\" is true.", "The rectangles stack higher than an atlas can reach.");
		return;
	}

	// Closest to square in power-of-two bounds; only a strictly better aspect replaces the
	// best, so the narrowest strip wins ties.
	uint32_t best = 0;
	// Larger than any reachable aspect, so the first candidate is always accepted.
	float best_aspect = 1e20f;
	for (uint32_t i = 0; i < results.size(); i++) {
		const float h = float(next_power_of_2(uint64_t(results[i].max_height)));
		const float v = float(next_power_of_2(uint64_t(results[i].max_width)));
		// Larger side over smaller, so tall and wide candidates compare alike and 1 is a perfect
		// square.
		const float aspect = h > v ? h / v : v / h;
		if (aspect < best_aspect) {
			best = i;
			best_aspect = aspect;
		}
	}

	r_result.resize(p_rects.size());
	Vector2i *positions = r_result.ptrw();
	const Vector<_AtlasWorkRect> &chosen = results[best].rects;
	for (const _AtlasWorkRect &rect : chosen) {
		positions[rect.index] = rect.position;
	}
	// The extent really used, neither the strip width nor its power-of-two bound.
	r_size = Vector2i(results[best].max_width, results[best].max_height);
}

namespace {

void append_partition_input(const Vector<Vector2> &p_points, TPPLOrientation p_orientation, bool p_hole, List<TPPLPoly> &r_list) {
	TPPLPoly poly;
	poly.init(int32_t(p_points.size()));
	// init leaves a polygon it cannot hold empty; the partition then refuses it.
	for (int32_t i = 0; i < poly.get_point_count(); i++) {
		poly[i] = p_points[i];
	}
	poly.set_orientation(p_orientation);
	poly.set_hole(p_hole);
	r_list.push_back(poly);
}

} // namespace

// Outlines and holes go into one list, told apart by the hole flag and by opposite orientations. A
// failed partition gives an empty result, never a partial one.
Vector<Vector<Vector2>> Geometry2D::decompose_many_polygons_in_convex(const Vector<Vector<Vector2>> &p_polygons, const Vector<Vector<Vector2>> &p_holes) {
	List<TPPLPoly> in_polys;
	for (const Vector<Vector2> &polygon : p_polygons) {
		append_partition_input(polygon, POLY_CCW, false, in_polys);
	}
	for (const Vector<Vector2> &hole : p_holes) {
		append_partition_input(hole, POLY_CW, true, in_polys);
	}

	List<TPPLPoly> out_polys;
	TPPLPartition partition;
	if (!partition.convex_partition(in_polys, out_polys)) {
		ERROR_MSG("Convex decomposing failed!");
		return Vector<Vector<Vector2>>();
	}

	Vector<Vector<Vector2>> decomp;
	for (const List<TPPLPoly>::Element *e = out_polys.front(); e; e = e->get_next()) {
		const TPPLPoly &part = e->get();
		Vector<Vector2> points;
		points.resize(part.get_point_count());
		Vector2 *dst = points.ptrw();
		for (int32_t i = 0; i < part.get_point_count(); i++) {
			dst[i] = part[i];
		}
		decomp.push_back(points);
	}
	return decomp;
}

Vector<Vector<Vector2>> Geometry2D::decompose_polygon_in_convex(const Vector<Vector2> &p_polygon) {
	Vector<Vector<Vector2>> polygons;
	polygons.push_back(p_polygon);
	return decompose_many_polygons_in_convex(polygons, Vector<Vector<Vector2>>());
}

// Path b is always a closed clip area; only a may be open. An unknown operation falls back to
// union, and a failed clip returns an empty result.
Vector<Vector<Vector2>> Geometry2D::_boolean_operation(PolyBooleanOperation p_operation, const Vector<Vector2> &p_polypath_a, const Vector<Vector2> &p_polypath_b, bool p_is_a_open) {
	ClipOperation operation;
	switch (p_operation) {
		case OPERATION_DIFFERENCE:
			operation = ClipOperation::DIFFERENCE;
			break;
		case OPERATION_INTERSECTION:
			operation = ClipOperation::INTERSECTION;
			break;
		case OPERATION_XOR:
			operation = ClipOperation::XOR;
			break;
		case OPERATION_UNION:
		default:
			operation = ClipOperation::UNION;
			break;
	}

	PolygonClipper clipper(OUTLINE_PRECISION);
	if (p_is_a_open) {
		clipper.add_open_subject(widen(p_polypath_a));
	} else {
		clipper.add_subject(widen(p_polypath_a));
	}
	clipper.add_clip(widen(p_polypath_b));

	ClipPaths closed;
	ClipPaths open;
	// Under the even-odd rule the winding direction of the inputs does not matter, and a region
	// that one path covers twice counts as outside.
	if (!clipper.execute(operation, ClipFillRule::EVEN_ODD, closed, open)) {
		return Vector<Vector<Vector2>>();
	}
	// For an open subject only the open pieces are returned; closed paths are dropped.
	return narrow(p_is_a_open ? open : closed);
}

// Unknown join types fall back to square and unknown end types to polygon.
Vector<Vector<Vector2>> Geometry2D::_offset_polypath(const Vector<Vector2> &p_polypath, real_t p_delta, PolyJoinType p_join_type, PolyEndType p_end_type) {
	ClipJoin join;
	switch (p_join_type) {
		case JOIN_ROUND:
			join = ClipJoin::ROUND;
			break;
		case JOIN_MITER:
			join = ClipJoin::MITER;
			break;
		case JOIN_SQUARE:
		default:
			join = ClipJoin::SQUARE;
			break;
	}
	ClipEnd end;
	switch (p_end_type) {
		case END_JOINED:
			end = ClipEnd::JOINED;
			break;
		case END_BUTT:
			end = ClipEnd::BUTT;
			break;
		case END_SQUARE:
			end = ClipEnd::SQUARE;
			break;
		case END_ROUND:
			end = ClipEnd::ROUND;
			break;
		case END_POLYGON:
		default:
			end = ClipEnd::POLYGON;
			break;
	}

	ClipPaths paths;
	paths.push_back(widen(p_polypath));
	return narrow(inflate_paths(paths, double(p_delta), join, end, OFFSET_MITER_LIMIT, OUTLINE_PRECISION, OFFSET_ARC_TOLERANCE));
}

Vector<Vector<Vector2>> Geometry2D::offset_polyline(const Vector<Vector2> &p_polyline, real_t p_delta, PolyJoinType p_join_type, PolyEndType p_end_type) {
	// END_POLYGON would make the shared helper treat the line as a closed outline, so it is
	// refused with an empty result.
	CHECK_FAIL_V_MSG(p_end_type == END_POLYGON, Vector<Vector<Point2>>(), "Attempt to offset a polyline like a polygon (use offset_polygon instead).");
	return _offset_polypath(p_polyline, p_delta, p_join_type, p_end_type);
}

void Geometry2D::merge_many_polygons(const Vector<Vector<Vector2>> &p_polygons, Vector<Vector<Vector2>> &r_outlines, Vector<Vector<Vector2>> &r_holes) {
	PolygonClipper clipper(MERGE_PRECISION);
	for (const Vector<Vector2> &polygon : p_polygons) {
		clipper.add_subject(widen(polygon));
	}
	ClipPaths merged;
	// Non-zero filling fuses overlapping polygons of equal winding. One of opposite winding
	// cancels instead: inside a counter-clockwise outline, a clockwise polygon gives 1 - 1 = 0 and
	// leaves a hole.
	clipper.execute(ClipOperation::UNION, ClipFillRule::NON_ZERO, merged);

	// Cleared only after the input has been read, so an output may be the same vector as
	// p_polygons.
	r_outlines.clear();
	r_holes.clear();
	for (const ClipPath &path : merged) {
		const ClipPath simplified = simplify_path(path, MERGE_SIMPLIFY_EPSILON, true);
		// The sign of the area separates outlines from holes. It is measured after simplification,
		// and a path reduced to zero area counts as an outline.
		if (path_area(simplified) >= 0.0) {
			r_outlines.push_back(narrow(simplified));
		} else {
			r_holes.push_back(narrow(simplified));
		}
	}
}

Vector<int> Geometry2D::triangulate_polygon(const Vector<Vector2> &p_polygon) {
	Vector<int> triangles;
	if (!PolygonTriangulator::triangulate(p_polygon, triangles)) {
		// Returns a fresh vector, so triangles gathered before a failure never reach the caller.
		return Vector<int>();
	}
	return triangles;
}
