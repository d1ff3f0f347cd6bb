// AStarGrid2D: grid set-up, solid flags and weights, the A* solver with its binary-heap open
// list, and jump point search. The solid frame around the region lets every neighbour test
// and scan look one cell past the edge without a bounds test of its own.
#include "core/math/a_star_grid_2d.h"

#include "core/math/a_star_open_list.h"

#include "core/object/class_db.h"
#include "core/string/ustring.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include <cmath>
#include <cstdlib>

// Turns a cell region, cell size and cell shape into rows of points plus a solid mask, then
// answers path queries over them. Setters that change the geometry just mark the grid dirty;
// update() must run before point accessors and path queries accept a call, and it drops earlier
// solid flags and weights. A query goes through _path_end to _solve, which takes cells from
// _get_neighbors, stretches each through _jump when jumping is on, and leaves the route as
// prev_point links for the query to walk back. Scores, links, end_point and last_closest_point
// belong to the grid, so one search must end before another begins.
static ZN_INLINE void _grid_deltas(const Vector2i &p_a, const Vector2i &p_b, float &r_dx, float &r_dy) {
	r_dx = (float)std::abs(p_b.x - p_a.x);
	r_dy = (float)std::abs(p_b.y - p_a.y);
}

float AStarGrid2D::heuristic_euclidean(const Vector2i &p_from, const Vector2i &p_to) {
	float dx, dy;
	_grid_deltas(p_from, p_to, dx, dy);
	return std::sqrt(dx * dx + dy * dy);
}

// Exact for straight steps only. As an estimate on a grid with diagonals it can exceed the real
// cost: one diagonal step counts 2 here but 1.41 by Euclidean cost, so the route found may not be
// the shortest.
float AStarGrid2D::heuristic_manhattan(const Vector2i &p_from, const Vector2i &p_to) {
	float dx, dy;
	_grid_deltas(p_from, p_to, dx, dy);
	return dx + dy;
}

// Length of a route that goes diagonally for the shorter delta and straight for the rest. Deltas 3
// and 4 give 0.414 * 3 + 4 = 5.24, the same as three diagonal steps of 1.414 plus one straight
// step.
float AStarGrid2D::heuristic_octile(const Vector2i &p_from, const Vector2i &p_to) {
	float dx, dy;
	_grid_deltas(p_from, p_to, dx, dy);
	const float f = (float)(std::sqrt(2.0) - 1.0);
	return (dy > dx) ? (f * dx + dy) : (f * dy + dx);
}

// Counts a diagonal step the same as a straight one, so deltas 3 and 4 give 4.
float AStarGrid2D::heuristic_chebyshev(const Vector2i &p_from, const Vector2i &p_to) {
	float dx, dy;
	_grid_deltas(p_from, p_to, dx, dy);
	return dx > dy ? dx : dy;
}

typedef float (*GridHeuristicFunc)(const Vector2i &, const Vector2i &);
// Indexed directly by the Heuristic value, so the entries must stand in enum order. The range
// checks in the two heuristic setters keep the index inside the table.
static const GridHeuristicFunc grid_heuristics[AStarGrid2D::HEURISTIC_MAX] = {
	AStarGrid2D::heuristic_euclidean,
	AStarGrid2D::heuristic_manhattan,
	AStarGrid2D::heuristic_octile,
	AStarGrid2D::heuristic_chebyshev,
};

// An override's answer is returned as it comes; the chosen heuristic is used only when no override
// answers.
float AStarGrid2D::_estimate_cost(const Vector2i &p_from_id, const Vector2i &p_end_id) {
	float cost = 0;
	if (astar_hook_override(this, AStarHook::grid_estimate_cost(), estimate_cost_override, p_from_id, p_end_id, cost)) {
		return cost;
	}
	return grid_heuristics[default_estimate_heuristic](p_from_id, p_end_id);
}

// The two cells need not be adjacent: with jumping on, _solve asks for the cost of a whole jump.
// By Euclidean cost, (2, 5) to (9, 5) gives 7, as much as seven single steps.
float AStarGrid2D::_compute_cost(const Vector2i &p_from_id, const Vector2i &p_to_id) {
	float cost = 0;
	if (astar_hook_override(this, AStarHook::grid_compute_cost(), compute_cost_override, p_from_id, p_to_id, cost)) {
		return cost;
	}
	return grid_heuristics[default_compute_heuristic](p_from_id, p_to_id);
}

// ---- Set-up

void AStarGrid2D::set_region(const Rect2i &p_region) {
	CHECK_FAIL(p_region.size.x < 0 || p_region.size.y < 0);
	// Setting the same region again leaves dirty alone, so a built grid keeps its solid flags and
	// weights.
	if (p_region.position == region.position && p_region.size == region.size) {
		return;
	}
	region = p_region;
	// From here on region describes cells that points and solid_mask don't hold yet. The dirty
	// checks in the accessors stop the new bounds from being used to index the old storage.
	dirty = true;
}

void AStarGrid2D::set_size(const Vector2i &p_size) {
	DEPRECATED_MSG(R"(The "size" property is deprecated, use "region" instead.)");
	CHECK_FAIL(p_size.x < 0 || p_size.y < 0);
	if (p_size == region.size) {
		return;
	}
	// The position stays, so the grid grows or shrinks at its right and bottom edges.
	region.size = p_size;
	dirty = true;
}

// Equal, or closer than 1e-5 relative to the current component (at least 1e-5 absolute).
static bool _grid_approx_equal(float p_current, float p_new) {
	// Exact equality goes first because subtracting two equal infinities gives NaN, which would
	// fail the comparison below.
	if (p_current == p_new) {
		return true;
	}
	// The tolerance scales with the current value: 200 allows a difference just under 0.002, while
	// 0.5 falls back to the floor of 1e-5.
	float tolerance = 1e-5f * std::abs(p_current);
	if (tolerance < 1e-5f) {
		tolerance = 1e-5f;
	}
	return std::abs(p_current - p_new) < tolerance;
}

void AStarGrid2D::set_offset(const Vector2 &p_offset) {
	// A change this small is dropped, not stored. Later calls compare with the stored offset, so a
	// slow drift still gets through once its sum passes the tolerance.
	if (_grid_approx_equal(offset.x, p_offset.x) && _grid_approx_equal(offset.y, p_offset.y)) {
		return;
	}
	offset = p_offset;
	// Ids don't depend on the offset, but each point stores its finished position, so the grid has
	// to be built again.
	dirty = true;
}

void AStarGrid2D::set_cell_size(const Vector2 &p_cell_size) {
	if (_grid_approx_equal(cell_size.x, p_cell_size.x) && _grid_approx_equal(cell_size.y, p_cell_size.y)) {
		return;
	}
	cell_size = p_cell_size;
	dirty = true;
}

void AStarGrid2D::set_cell_shape(CellShape p_cell_shape) {
	if (cell_shape == p_cell_shape) {
		return;
	}
	CHECK_INDEX(p_cell_shape, CellShape::CELL_SHAPE_MAX);
	cell_shape = p_cell_shape;
	dirty = true;
}

void AStarGrid2D::set_diagonal_mode(DiagonalMode p_diagonal_mode) {
	CHECK_INDEX((int)p_diagonal_mode, (int)DIAGONAL_MODE_MAX);
	// Read during the search and not built into the points, so a change takes effect on the next
	// query without update().
	diagonal_mode = p_diagonal_mode;
}

void AStarGrid2D::set_default_compute_heuristic(Heuristic p_heuristic) {
	CHECK_INDEX((int)p_heuristic, (int)HEURISTIC_MAX);
	default_compute_heuristic = p_heuristic;
}

void AStarGrid2D::set_default_estimate_heuristic(Heuristic p_heuristic) {
	CHECK_INDEX((int)p_heuristic, (int)HEURISTIC_MAX);
	default_estimate_heuristic = p_heuristic;
}

bool AStarGrid2D::is_in_bounds(int32_t p_x, int32_t p_y) const {
	// Half-open on both axes: position 2 with size 3 covers 2, 3 and 4. The sums are made in 64
	// bits so that a region near the top of the int32 range can't wrap. This tests the region as
	// currently set, even if update() hasn't run yet.
	return int64_t(p_x) >= region.position.x && int64_t(p_x) < int64_t(region.position.x) + region.size.x &&
			int64_t(p_y) >= region.position.y && int64_t(p_y) < int64_t(region.position.y) + region.size.y;
}

// Rebuilds every point and the mask from the current settings, with all cells open again. It does
// nothing on a grid that isn't dirty, so it can't be used to reset solid flags or weights.
void AStarGrid2D::update() {
	if (!dirty) {
		return;
	}
	// The framed mask and every index into it must fit in 32 bits.
	const int64_t framed = (int64_t(region.size.x) + 2) * (int64_t(region.size.y) + 2);
	// Both range checks come before anything is cleared. If one fails, the old storage stays and
	// dirty remains true, so queries go on being refused.
	CHECK_FAIL_MSG(framed > INT32_MAX, "Grid region is too large to build.");
	// Every id of the region and of its frame must be a valid 32-bit coordinate, so that the
	// scans can step one cell past the edge without overflowing.
	CHECK_FAIL_MSG(int64_t(region.position.x) - 1 < INT32_MIN || int64_t(region.position.y) - 1 < INT32_MIN ||
					int64_t(region.position.x) + region.size.x > INT32_MAX || int64_t(region.position.y) + region.size.y > INT32_MAX,
			"Grid region reaches past the range of cell ids.");

	points.clear();
	solid_mask.clear();
	solid_mask.reserve((uint32_t)framed);
	const Vector2 half = cell_size / 2;
	// The mask is filled strictly in row order: a solid top row, then for each grid row a solid
	// cell, its cells and another solid cell, then a solid bottom row. _mask_index relies on this
	// layout, so a push added or left out would shift every later cell.
	for (int32_t i = 0; i < region.size.x + 2; i++) {
		solid_mask.push_back(true);
	}
	points.reserve((uint32_t)region.size.y);
	for (int64_t y = region.position.y; y < int64_t(region.position.y) + region.size.y; y++) {
		LocalVector<Point> row;
		row.reserve((uint32_t)region.size.x);
		solid_mask.push_back(true);
		for (int64_t x = region.position.x; x < int64_t(region.position.x) + region.size.x; x++) {
			const float fx = (float)x;
			const float fy = (float)y;
			Vector2 position;
			switch (cell_shape) {
				case CELL_SHAPE_ISOMETRIC_RIGHT:
					// With cell size (64, 32) and no offset, cell (0, 0) lies at (32, 16), cell
					// (1, 0) at (64, 0) and cell (0, 1) at (64, 32), so both axes lead right and
					// differ in their vertical direction.
					position = Vector2(offset.x + half.x * (fx + fy) + half.x, offset.y + half.y * (fy - fx) + half.y);
					break;
				case CELL_SHAPE_ISOMETRIC_DOWN:
					// With the same cell size, cell (1, 0) lies at (64, 32) and cell (0, 1) at (0,
					// 32), so both axes lead towards larger y and differ in their horizontal
					// direction.
					position = Vector2(offset.x + half.x * (fx - fy) + half.x, offset.y + half.y * (fx + fy) + half.y);
					break;
				default:
					// No half cell is added here, unlike the isometric shapes: cell (0, 0) lies
					// exactly at the offset.
					position = Vector2(offset.x + fx * cell_size.x, offset.y + fy * cell_size.y);
					break;
			}
			Point point;
			// Ids are absolute. In a region starting at (5, 5) the first cell has id (5, 5) but is
			// stored at row 0, column 0, which is why lookups subtract region.position.
			point.id = Vector2i((int32_t)x, (int32_t)y);
			point.position = position;
			row.push_back(point);
			solid_mask.push_back(false);
		}
		solid_mask.push_back(true);
		points.push_back(std::move(row));
	}
	for (int32_t i = 0; i < region.size.x + 2; i++) {
		solid_mask.push_back(true);
	}
	// Both pointed into the rows that were just replaced and would dangle.
	end_point = nullptr;
	last_closest_point = nullptr;
	dirty = false;
}

// Leaves an empty region, so every id is out of bounds and the id-based calls refuse it even when
// dirty is false. Setting a new region marks the grid dirty, and the next update() builds points
// and mask afresh.
void AStarGrid2D::clear() {
	points.clear();
	end_point = nullptr;
	last_closest_point = nullptr;
	region = Rect2i();
}

// ---- Points

void AStarGrid2D::set_point_solid(const Vector2i &p_id, bool p_solid) {
	// Goes before the bounds test, because being inside the new region says nothing about the size
	// of a mask built for the old one.
	CHECK_FAIL_MSG(dirty, "Grid is not initialized. Call the update method.");
	CHECK_FAIL_MSG(!is_in_boundsv(p_id), vformat("Can't set if point is disabled. Point %s out of bounds %s.", p_id, region));
	// The bounds test above also guards the frame: opening one of its cells would let a jump scan
	// walk out of the grid.
	solid_mask[_mask_index(p_id.x, p_id.y)] = p_solid;
}

bool AStarGrid2D::is_point_solid(const Vector2i &p_id) const {
	CHECK_FAIL_V_MSG(dirty, false, "Grid is not initialized. Call the update method.");
	CHECK_FAIL_V_MSG(!is_in_boundsv(p_id), false, vformat("Can't get if point is disabled. Point %s out of bounds %s.", p_id, region));
	return solid_mask[_mask_index(p_id.x, p_id.y)];
}

void AStarGrid2D::set_point_weight_scale(const Vector2i &p_id, float p_weight_scale) {
	CHECK_FAIL_MSG(dirty, "Grid is not initialized. Call the update method.");
	CHECK_FAIL_MSG(!is_in_boundsv(p_id), vformat("Can't set point's weight scale. Point %s out of bounds %s.", p_id, region));
	// Zero is allowed and makes a cell free to enter. Weights below 1 can bring the real cost
	// under the estimate, and then the route found may not be the cheapest. With jumping on,
	// weights aren't used at all.
	CHECK_FAIL_MSG(p_weight_scale < 0.0, vformat("Can't set point's weight scale less than 0.0: %f.", p_weight_scale));
	points[p_id.y - region.position.y][p_id.x - region.position.x].weight_scale = p_weight_scale;
}

float AStarGrid2D::get_point_weight_scale(const Vector2i &p_id) const {
	CHECK_FAIL_V_MSG(dirty, 0, "Grid is not initialized. Call the update method.");
	CHECK_FAIL_V_MSG(!is_in_boundsv(p_id), 0, vformat("Can't get point's weight scale. Point %s out of bounds %s.", p_id, region));
	return points[p_id.y - region.position.y][p_id.x - region.position.x].weight_scale;
}

void AStarGrid2D::fill_solid_region(const Rect2i &p_region, bool p_solid) {
	CHECK_FAIL_MSG(dirty, "Grid is not initialized. Call the update method.");
	// Parts outside the grid are cut off without an error, which also keeps the fill away from the
	// solid frame. A rectangle that misses the grid changes nothing.
	const Rect2i safe = p_region.intersection(region);
	for (int32_t y = safe.position.y; y < safe.position.y + safe.size.y; y++) {
		for (int32_t x = safe.position.x; x < safe.position.x + safe.size.x; x++) {
			solid_mask[_mask_index(x, y)] = p_solid;
		}
	}
}

void AStarGrid2D::fill_weight_scale_region(const Rect2i &p_region, float p_weight_scale) {
	CHECK_FAIL_MSG(dirty, "Grid is not initialized. Call the update method.");
	CHECK_FAIL_MSG(p_weight_scale < 0.0, vformat("Can't set point's weight scale less than 0.0: %f.", p_weight_scale));
	const Rect2i safe = p_region.intersection(region);
	for (int32_t y = safe.position.y; y < safe.position.y + safe.size.y; y++) {
		for (int32_t x = safe.position.x; x < safe.position.x + safe.size.x; x++) {
			_get_point(x, y)->weight_scale = p_weight_scale;
		}
	}
}

Vector2 AStarGrid2D::get_point_position(const Vector2i &p_id) const {
	CHECK_FAIL_V_MSG(dirty, Vector2(), "Grid is not initialized. Call the update method.");
	CHECK_FAIL_V_MSG(!is_in_boundsv(p_id), Vector2(), vformat("Can't get point's position. Point %s out of bounds %s.", p_id, region));
	return points[p_id.y - region.position.y][p_id.x - region.position.x].position;
}

// Lists the cells row by row, clipped to the grid. The values are copies, so editing a dictionary
// doesn't change the grid.
TypedArray<Dictionary> AStarGrid2D::get_point_data_in_region(const Rect2i &p_region) const {
	TypedArray<Dictionary> data;
	if (dirty) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"dirty\" is true. Returning: TypedArray<Dictionary>()", "Grid is not initialized. Call the update method.");
		return data;
	}
	const Rect2i safe = p_region.intersection(region);
	for (int32_t y = safe.position.y; y < safe.position.y + safe.size.y; y++) {
		for (int32_t x = safe.position.x; x < safe.position.x + safe.size.x; x++) {
			const Point &p = points[y - region.position.y][x - region.position.x];
			Dictionary dict;
			dict["id"] = p.id;
			dict["position"] = p.position;
			dict["solid"] = solid_mask[_mask_index(x, y)];
			dict["weight_scale"] = p.weight_scale;
			data.push_back(dict);
		}
	}
	return data;
}

// ---- Search

void AStarGrid2D::_get_neighbors(Point *p_point, LocalVector<Point *> &r_nbors) {
	// Appends to r_nbors without clearing it; _solve empties the list before each call. Straight
	// neighbours come first, from the top clockwise, because their results decide which diagonals
	// are allowed.
	const int32_t x = p_point->id.x;
	const int32_t y = p_point->id.y;
	// Widened so that stepping off either end of the int32 range can't wrap round to a coordinate
	// inside the region.
	const bool has_left = int64_t(x) - 1 >= region.position.x;
	const bool has_right = int64_t(x) + 1 < int64_t(region.position.x) + region.size.x;
	const bool has_top = int64_t(y) - 1 >= region.position.y;
	const bool has_bottom = int64_t(y) + 1 < int64_t(region.position.y) + region.size.y;

	bool t = false, r = false, b = false, l = false;
	if (has_top && !_is_solid_cell(x, y - 1)) {
		r_nbors.push_back(_get_point(x, y - 1));
		t = true;
	}
	if (has_right && !_is_solid_cell(x + 1, y)) {
		r_nbors.push_back(_get_point(x + 1, y));
		r = true;
	}
	if (has_bottom && !_is_solid_cell(x, y + 1)) {
		r_nbors.push_back(_get_point(x, y + 1));
		b = true;
	}
	if (has_left && !_is_solid_cell(x - 1, y)) {
		r_nbors.push_back(_get_point(x - 1, y));
		l = true;
	}

	bool tl = false, tr = false, br = false, bl = false;
	// The mode decides from the two straight cells beside each diagonal. With the top solid and
	// the left open, the top-left diagonal is allowed by ALWAYS and AT_LEAST_ONE_WALKABLE but not
	// by ONLY_IF_NO_OBSTACLES. NEVER reaches the default and leaves all four flags false.
	switch (diagonal_mode) {
		case DIAGONAL_MODE_ALWAYS:
			tl = tr = br = bl = true;
			break;
		case DIAGONAL_MODE_AT_LEAST_ONE_WALKABLE:
			tl = t || l;
			tr = t || r;
			br = r || b;
			bl = b || l;
			break;
		case DIAGONAL_MODE_ONLY_IF_NO_OBSTACLES:
			tl = t && l;
			tr = t && r;
			br = r && b;
			bl = b && l;
			break;
		default:
			break;
	}
	// The diagonal cell itself must be open in every mode, including ALWAYS.
	if (tl && has_top && has_left && !_is_solid_cell(x - 1, y - 1)) {
		r_nbors.push_back(_get_point(x - 1, y - 1));
	}
	if (tr && has_top && has_right && !_is_solid_cell(x + 1, y - 1)) {
		r_nbors.push_back(_get_point(x + 1, y - 1));
	}
	if (br && has_bottom && has_right && !_is_solid_cell(x + 1, y + 1)) {
		r_nbors.push_back(_get_point(x + 1, y + 1));
	}
	if (bl && has_bottom && has_left && !_is_solid_cell(x - 1, y + 1)) {
		r_nbors.push_back(_get_point(x - 1, y + 1));
	}
}

// Runs along one axis until it hits a solid cell (null), the goal, or a cell where a gap opens
// beside the lane just after a wall, which is where a route may have to turn. p_start_ahead moves
// the scan one cell on but leaves the side cells behind, so the turn is reported next to the gap
// instead of one cell before it.
AStarGrid2D::Point *AStarGrid2D::_jump_straight(int32_t p_x, int32_t p_y, int32_t p_dx, int32_t p_dy, bool p_start_ahead) {
	// Swapping the deltas gives the cells on either side of the lane: moving by (1, 0) from (4,
	// 4), they are (4, 3) and (4, 5).
	int32_t lx = p_x - p_dy, ly = p_y - p_dx;
	int32_t rx = p_x + p_dy, ry = p_y + p_dx;
	int32_t x = p_x, y = p_y;
	if (p_start_ahead) {
		x += p_dx;
		y += p_dy;
	}
	// Ends without a bounds test because the frame is solid, and the side cells go no further than
	// that frame.
	while (true) {
		// Tested before the goal, so a solid goal is never returned; a partial search towards one
		// runs on until no cell is left.
		if (_is_solid_cell(x, y)) {
			return nullptr;
		}
		if (end_point->id.x == x && end_point->id.y == y) {
			return end_point;
		}
		// Must be read before the side cells move on, since the test compares each side with its
		// state one cell earlier. Going right along y = 0 with a wall at (2, -1), the scan stops
		// at x = 2 normally and at x = 3 with p_start_ahead.
		const bool left_was_walkable = _is_walkable(lx, ly);
		const bool right_was_walkable = _is_walkable(rx, ry);
		lx += p_dx;
		ly += p_dy;
		rx += p_dx;
		ry += p_dy;
		if ((_is_walkable(lx, ly) && !left_was_walkable) || (_is_walkable(rx, ry) && !right_was_walkable)) {
			return _get_point(x, y);
		}
		x += p_dx;
		y += p_dy;
	}
}

// Follows the step from p_from to its neighbour p_to until a cell where the route may need to
// turn, and returns that cell, the goal, or null at a dead end. _solve then opens just this cell
// and skips those passed over. Each diagonal mode has its own stopping rules, because what counts
// as a forced turn depends on which diagonal steps are legal.
AStarGrid2D::Point *AStarGrid2D::_jump(Point *p_from, Point *p_to) {
	const int32_t dx = p_to->id.x - p_from->id.x;
	const int32_t dy = p_to->id.y - p_from->id.y;
	int32_t x = p_to->id.x;
	int32_t y = p_to->id.y;

	if (diagonal_mode == DIAGONAL_MODE_ALWAYS || diagonal_mode == DIAGONAL_MODE_AT_LEAST_ONE_WALKABLE) {
		if (dx == 0 || dy == 0) {
			return _jump_straight(x, y, dx, dy, false);
		}
		while (true) {
			if (_is_solid_cell(x, y)) {
				return nullptr;
			}
			// These are the two cells that flank the diagonal step just made. With both solid,
			// this mode doesn't allow squeezing between them.
			if (diagonal_mode == DIAGONAL_MODE_AT_LEAST_ONE_WALKABLE && _is_solid_cell(x, y - dy) && _is_solid_cell(x - dx, y)) {
				return nullptr;
			}
			if (end_point->id.x == x && end_point->id.y == y) {
				return end_point;
			}
			// A wall beside the run with an open cell behind it must be rounded from here. Moving
			// by (1, 1) at (5, 5), that is (4, 5) solid and (4, 6) open; the next test is its
			// mirror image.
			if (_is_walkable(x - dx, y + dy) && _is_solid_cell(x - dx, y)) {
				return _get_point(x, y);
			}
			if (_is_walkable(x + dx, y - dy) && _is_solid_cell(x, y - dy)) {
				return _get_point(x, y);
			}
			// Looks along both axes before going on. A hit means the route could leave the
			// diagonal here, so this cell has to be a stop; the result is tested only for null.
			if (_jump_straight(x + dx, y, dx, 0, false) || _jump_straight(x, y + dy, 0, dy, false)) {
				return _get_point(x, y);
			}
			x += dx;
			y += dy;
		}
	} else if (diagonal_mode == DIAGONAL_MODE_ONLY_IF_NO_OBSTACLES) {
		if (dx == 0 || dy == 0) {
			// Starts from p_from so that the side cells of p_from are compared with those of p_to.
			// Starting at p_to would miss a gap that opens on the very first step.
			return _jump_straight(p_from->id.x, p_from->id.y, dx, dy, true);
		}
		while (true) {
			// One solid flank is enough to end the run, as this mode may not cut corners.
			if (_is_solid_cell(x, y) || _is_solid_cell(x, y - dy) || _is_solid_cell(x - dx, y)) {
				return nullptr;
			}
			if (end_point->id.x == x && end_point->id.y == y) {
				return end_point;
			}
			// Looks at the flanks of the next diagonal step. Where a solid one would bar that
			// step, the route has to turn while it's still on this cell.
			if ((_is_walkable(x + dx, y + dy) && _is_solid_cell(x, y + dy)) || _is_solid_cell(x + dx, y)) {
				return _get_point(x, y);
			}
			if (_jump_straight(x, y, dx, 0, false) || _jump_straight(x, y, 0, dy, false)) {
				return _get_point(x, y);
			}
			x += dx;
			y += dy;
		}
	} else {
		// Without diagonals only vertical runs look sideways. A horizontal run just scans its row,
		// while a vertical one checks each row it crosses for a reason to turn.
		if (dy == 0) {
			return _jump_straight(p_from->id.x, p_from->id.y, dx, 0, true);
		}
		while (true) {
			if (_is_solid_cell(x, y)) {
				return nullptr;
			}
			if (end_point->id.x == x && end_point->id.y == y) {
				return end_point;
			}
			// The cell to the left is open but the one before it was solid, so this is the first
			// row where the route can turn that way; the next test does the same on the right.
			if (_is_walkable(x - 1, y) && _is_solid_cell(x - 1, y - dy)) {
				return _get_point(x, y);
			}
			if (_is_walkable(x + 1, y) && _is_solid_cell(x + 1, y - dy)) {
				return _get_point(x, y);
			}
			// Begins one cell to each side, so the vertical lane itself isn't tested again.
			if (_jump_straight(x, y, 1, 0, true) || _jump_straight(x, y, -1, 0, true)) {
				return _get_point(x, y);
			}
			y += dy;
		}
	}
}

// Open-list order: a is worse than b when its f_score is greater, or equal with a smaller g_score.
static ZN_INLINE bool _grid_point_worse(const AStarGrid2D::Point *p_a, const AStarGrid2D::Point *p_b) {
	if (p_a->f_score > p_b->f_score) {
		return true;
	}
	// On equal totals the point with more cost behind it has less estimated ahead, so it goes
	// first: with f 10, g 7 is taken before g 4.
	return p_a->f_score == p_b->f_score && p_a->g_score < p_b->g_score;
}

struct GridPointRanksBehind {
	ZN_INLINE bool operator()(const AStarGrid2D::Point *p_a, const AStarGrid2D::Point *p_b) const { return _grid_point_worse(p_a, p_b); }
};
typedef AStarOpenList<AStarGrid2D::Point, GridPointRanksBehind> GridOpenList;

// Returns true once p_end is reached, with prev_point leading from it back to p_begin. On false,
// last_closest_point is the visited cell estimated nearest to the goal, or null if the search
// never began.
bool AStarGrid2D::_solve(Point *p_begin, Point *p_end, bool p_allow_partial_path) {
	// A new number makes all open and closed stamps of earlier searches stale at once, so the grid
	// needn't be cleaned between queries.
	pass++;
	// Reset before the early returns, so that a search refused at once can't hand out the closest
	// point of the previous one.
	last_closest_point = nullptr;

	// A solid start fails even when partial paths are allowed, and also when start and end are the
	// same cell.
	if (_is_solid_point(p_begin)) {
		return false;
	}
	if (p_begin == p_end) {
		return true;
	}
	// A solid end can't be entered, so the search is worth running only for the nearest reachable
	// cell. It then visits everything reachable before giving up.
	if (_is_solid_point(p_end) && !p_allow_partial_path) {
		return false;
	}

	// The start isn't stamped as open, which does no harm: the first round closes it before
	// looking at any neighbour.
	p_begin->g_score = 0;
	p_begin->f_score = _estimate_cost(p_begin->id, p_end->id);
	p_begin->closest_g_score = 0;
	p_begin->closest_h_score = _estimate_cost(p_begin->id, p_end->id);

	LocalVector<Point *> open_list;
	open_list.reserve(2);
	open_list.push_back(p_begin);
	// _jump and _jump_straight read the goal from this member, so it must be set before the first
	// expansion.
	end_point = p_end;
	LocalVector<Point *> nbors;

	while (open_list.size() > 0) {
		Point *p = open_list[0];
		// The lower estimate wins, and on a tie the cheaper route: h 3 with g 9 beats h 4 with g
		// 2, but loses to h 3 with g 7. Only cells taken from the list are considered.
		if (!last_closest_point || last_closest_point->closest_h_score > p->closest_h_score ||
				(last_closest_point->closest_h_score == p->closest_h_score && last_closest_point->closest_g_score > p->closest_g_score)) {
			last_closest_point = p;
		}
		// Tested when the cell is taken out, not when it's first seen, because a cheaper way to it
		// may turn up while it waits in the list.
		if (p == p_end) {
			return true;
		}
		GridOpenList::pop(open_list);
		// Closed cells aren't opened again, even for a cheaper route, so a cost or estimate
		// override that makes the estimate too high can lead to a longer path.
		p->closed_pass = pass;

		nbors.clear();
		_get_neighbors(p, nbors);
		for (uint32_t i = 0; i < nbors.size(); i++) {
			Point *e = nbors[i];
			float weight;
			if (jumping_enabled) {
				// The neighbour only gives the direction; what gets opened is the cell where the
				// jump ends.
				e = _jump(p, e);
				if (!e || e->closed_pass == pass) {
					continue;
				}
				// The cells passed over aren't looked at one by one, so their weights can't be
				// counted.
				weight = 1.0f;
			} else {
				if (_is_solid_point(e) || e->closed_pass == pass) {
					continue;
				}
				weight = e->weight_scale;
			}
			// Only the weight of the cell being entered counts. With g 3, a diagonal Euclidean
			// step into a cell of weight 2 gives 1.414 * 2 + 3 = 5.83.
			const float tentative_g_score = _compute_cost(p->id, e->id) * weight + p->g_score;
			bool new_point = false;
			if (e->open_pass != pass) {
				e->open_pass = pass;
				open_list.push_back(e);
				new_point = true;
			} else if (tentative_g_score >= e->g_score) {
				continue;
			}
			// The scores must be written before rise() is called, because the heap orders by them;
			// until then a freshly appended cell may be out of place.
			e->g_score = tentative_g_score;
			e->prev_point = p;
			const float estimate = _estimate_cost(e->id, p_end->id);
			e->closest_g_score = tentative_g_score;
			e->f_score = estimate + e->g_score;
			// Taken back out of the sum, so it can differ from the estimate by float rounding.
			e->closest_h_score = e->f_score - e->g_score;

			GridOpenList::rise(open_list, e, new_point);
		}
	}
	return false;
}

// ---- Path queries

AStarGrid2D::Point *AStarGrid2D::_path_end(const Vector2i &p_from_id, const Vector2i &p_to_id, bool p_allow_partial_path) {
	// Both ids must already be known to lie in the grid; the two path queries check this first.
	Point *a = _get_point(p_from_id.x, p_from_id.y);
	Point *b = _get_point(p_to_id.x, p_to_id.y);
	if (_solve(a, b, p_allow_partial_path)) {
		return b;
	}
	if (p_allow_partial_path && last_closest_point) {
		// May be the start itself when nothing nearer was reached, and the path then has a single
		// point.
		return last_closest_point;
	}
	return nullptr;
}

// Returns positions from start to end, or an empty list when there's no route. With jumping on,
// these are only the cells where jumps ended, not those between them. Equal start and end give one
// point.
Vector<Vector2> AStarGrid2D::get_point_path(const Vector2i &p_from_id, const Vector2i &p_to_id, bool p_allow_partial_path) {
	CHECK_FAIL_V_MSG(dirty, Vector<Vector2>(), "Grid is not initialized. Call the update method.");
	CHECK_FAIL_V_MSG(!is_in_boundsv(p_from_id), Vector<Vector2>(), vformat("Can't get id path. Point %s out of bounds %s.", p_from_id, region));
	CHECK_FAIL_V_MSG(!is_in_boundsv(p_to_id), Vector<Vector2>(), vformat("Can't get id path. Point %s out of bounds %s.", p_to_id, region));

	Vector<Vector2> path;
	Point *end = _path_end(p_from_id, p_to_id, p_allow_partial_path);
	if (!end) {
		return path;
	}
	const Point *begin = _get_point(p_from_id.x, p_from_id.y);
	int64_t count = 1;
	// The links lead backwards, so they are walked once to count and once to fill from the last
	// slot. For end, middle, start the count is 3, and they land in slots 2, 1 and 0.
	for (const Point *p = end; p != begin; p = p->prev_point) {
		count++;
	}
	path.resize(count);
	Vector2 *w = path.ptrw();
	int64_t idx = count - 1;
	// Stops by index and not by pointer: the start's prev_point may still hold a link from an
	// earlier search and must not be followed.
	for (const Point *p = end; idx >= 0; p = p->prev_point) {
		w[idx--] = p->position;
	}
	return path;
}

// Same walk as get_point_path, but it returns cell ids; with jumping on, neighbouring entries can
// be several cells apart.
TypedArray<Vector2i> AStarGrid2D::get_id_path(const Vector2i &p_from_id, const Vector2i &p_to_id, bool p_allow_partial_path) {
	TypedArray<Vector2i> path;
	const char *not_ready = "Grid is not initialized. Call the update method.";
	if (dirty) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"dirty\" is true. Returning: TypedArray<Vector2i>()", not_ready);
		return path;
	}
	if (!is_in_boundsv(p_from_id)) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!is_in_boundsv(p_from_id)\" is true. Returning: TypedArray<Vector2i>()", vformat("Can't get id path. Point %s out of bounds %s.", p_from_id, region));
		return path;
	}
	if (!is_in_boundsv(p_to_id)) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!is_in_boundsv(p_to_id)\" is true. Returning: TypedArray<Vector2i>()", vformat("Can't get id path. Point %s out of bounds %s.", p_to_id, region));
		return path;
	}

	Point *end = _path_end(p_from_id, p_to_id, p_allow_partial_path);
	if (!end) {
		return path;
	}
	const Point *begin = _get_point(p_from_id.x, p_from_id.y);
	int count = 1;
	for (const Point *p = end; p != begin; p = p->prev_point) {
		count++;
	}
	path.resize(count);
	int idx = count - 1;
	// The index ends the walk here as well, before the start's leftover link could be used.
	for (const Point *p = end; idx >= 0; p = p->prev_point) {
		path.set(idx--, p->id);
	}
	return path;
}

TypedArray<Vector2i> AStarGrid2D::_get_id_path_compat(const Vector2i &p_from_id, const Vector2i &p_to_id) {
	return get_id_path(p_from_id, p_to_id, false);
}

Vector<Vector2> AStarGrid2D::_get_point_path_compat(const Vector2i &p_from_id, const Vector2i &p_to_id) {
	return get_point_path(p_from_id, p_to_id, false);
}

// ---- Script surface

void AStarGrid2D::_bind_methods() {
	ClassDB::bind_method("set_region", &AStarGrid2D::set_region);
	ClassDB::bind_method("get_region", &AStarGrid2D::get_region);
	ClassDB::bind_method("set_size", &AStarGrid2D::set_size);
	ClassDB::bind_method("get_size", &AStarGrid2D::get_size);
	ClassDB::bind_method("set_offset", &AStarGrid2D::set_offset);
	ClassDB::bind_method("get_offset", &AStarGrid2D::get_offset);
	ClassDB::bind_method("set_cell_size", &AStarGrid2D::set_cell_size);
	ClassDB::bind_method("get_cell_size", &AStarGrid2D::get_cell_size);
	ClassDB::bind_method("set_cell_shape", &AStarGrid2D::set_cell_shape);
	ClassDB::bind_method("get_cell_shape", &AStarGrid2D::get_cell_shape);
	ClassDB::bind_method("is_in_bounds", &AStarGrid2D::is_in_bounds);
	ClassDB::bind_method("is_in_boundsv", &AStarGrid2D::is_in_boundsv);
	ClassDB::bind_method("is_dirty", &AStarGrid2D::is_dirty);
	ClassDB::bind_method("update", &AStarGrid2D::update);
	ClassDB::bind_method("set_jumping_enabled", &AStarGrid2D::set_jumping_enabled);
	ClassDB::bind_method("is_jumping_enabled", &AStarGrid2D::is_jumping_enabled);
	ClassDB::bind_method("set_diagonal_mode", &AStarGrid2D::set_diagonal_mode);
	ClassDB::bind_method("get_diagonal_mode", &AStarGrid2D::get_diagonal_mode);
	ClassDB::bind_method("set_default_compute_heuristic", &AStarGrid2D::set_default_compute_heuristic);
	ClassDB::bind_method("get_default_compute_heuristic", &AStarGrid2D::get_default_compute_heuristic);
	ClassDB::bind_method("set_default_estimate_heuristic", &AStarGrid2D::set_default_estimate_heuristic);
	ClassDB::bind_method("get_default_estimate_heuristic", &AStarGrid2D::get_default_estimate_heuristic);
	// The trailing value is the default of the last parameter, so scripts may leave out p_solid
	// here and in fill_solid_region, and p_allow_partial_path in the path queries below.
	ClassDB::bind_method("set_point_solid", &AStarGrid2D::set_point_solid, true);
	ClassDB::bind_method("is_point_solid", &AStarGrid2D::is_point_solid);
	ClassDB::bind_method("set_point_weight_scale", &AStarGrid2D::set_point_weight_scale);
	ClassDB::bind_method("get_point_weight_scale", &AStarGrid2D::get_point_weight_scale);
	ClassDB::bind_method("fill_solid_region", &AStarGrid2D::fill_solid_region, true);
	ClassDB::bind_method("fill_weight_scale_region", &AStarGrid2D::fill_weight_scale_region);
	ClassDB::bind_method("clear", &AStarGrid2D::clear);
	ClassDB::bind_method("get_point_position", &AStarGrid2D::get_point_position);
	ClassDB::bind_method("get_point_data_in_region", &AStarGrid2D::get_point_data_in_region);
	ClassDB::bind_method("get_point_path", &AStarGrid2D::get_point_path, false);
	ClassDB::bind_method("get_id_path", &AStarGrid2D::get_id_path, false);

	const StringName cls = get_class_static();
	// The editor maps each name to its position in the list, so the order must match the Heuristic
	// values. The shape and diagonal lists below depend on their enums in the same way.
	const char *heuristics = "Euclidean,Manhattan,Octile,Chebyshev";
	ClassDB::add_property(cls, PropertyInfo(Variant::RECT2I, "region"), "set_region", "get_region");
	// Goes through the deprecated setter, so assigning this property prints the deprecation
	// message.
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2I, "size"), "set_size", "get_size");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "offset"), "set_offset", "get_offset");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "cell_size"), "set_cell_size", "get_cell_size");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "cell_shape", PROPERTY_HINT_ENUM, "Square,IsometricRight,IsometricDown"), "set_cell_shape", "get_cell_shape");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "jumping_enabled"), "set_jumping_enabled", "is_jumping_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "default_compute_heuristic", PROPERTY_HINT_ENUM, heuristics), "set_default_compute_heuristic", "get_default_compute_heuristic");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "default_estimate_heuristic", PROPERTY_HINT_ENUM, heuristics), "set_default_estimate_heuristic", "get_default_estimate_heuristic");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "diagonal_mode", PROPERTY_HINT_ENUM, "Always,Never,At Least One Walkable,Only If No Obstacles"), "set_diagonal_mode", "get_diagonal_mode");

	const struct {
		const char *enum_name;
		const char *name;
		int64_t value;
	} constants[] = {
		{ "Heuristic", "HEURISTIC_EUCLIDEAN", HEURISTIC_EUCLIDEAN },
		{ "Heuristic", "HEURISTIC_MANHATTAN", HEURISTIC_MANHATTAN },
		{ "Heuristic", "HEURISTIC_OCTILE", HEURISTIC_OCTILE },
		{ "Heuristic", "HEURISTIC_CHEBYSHEV", HEURISTIC_CHEBYSHEV },
		{ "Heuristic", "HEURISTIC_MAX", HEURISTIC_MAX },
		{ "DiagonalMode", "DIAGONAL_MODE_ALWAYS", DIAGONAL_MODE_ALWAYS },
		{ "DiagonalMode", "DIAGONAL_MODE_NEVER", DIAGONAL_MODE_NEVER },
		{ "DiagonalMode", "DIAGONAL_MODE_AT_LEAST_ONE_WALKABLE", DIAGONAL_MODE_AT_LEAST_ONE_WALKABLE },
		{ "DiagonalMode", "DIAGONAL_MODE_ONLY_IF_NO_OBSTACLES", DIAGONAL_MODE_ONLY_IF_NO_OBSTACLES },
		{ "DiagonalMode", "DIAGONAL_MODE_MAX", DIAGONAL_MODE_MAX },
		{ "CellShape", "CELL_SHAPE_SQUARE", CELL_SHAPE_SQUARE },
		{ "CellShape", "CELL_SHAPE_ISOMETRIC_RIGHT", CELL_SHAPE_ISOMETRIC_RIGHT },
		{ "CellShape", "CELL_SHAPE_ISOMETRIC_DOWN", CELL_SHAPE_ISOMETRIC_DOWN },
		{ "CellShape", "CELL_SHAPE_MAX", CELL_SHAPE_MAX },
	};
	// Each constant is registered under its enum's name, so a new enum value needs a row in the
	// table as well as its name in the hint string above.
	for (const auto &c : constants) {
		ClassDB::bind_integer_constant(cls, StringName(c.enum_name), StringName(c.name), c.value);
	}
}

// Registers the two-argument forms under the same names as the current methods, so callers built
// for that signature still find one that fits; these never return a partial path.
void AStarGrid2D::_bind_compatibility_methods() {
	ClassDB::bind_compatibility_method("get_id_path", &AStarGrid2D::_get_id_path_compat);
	ClassDB::bind_compatibility_method("get_point_path", &AStarGrid2D::_get_point_path_compat);
}
