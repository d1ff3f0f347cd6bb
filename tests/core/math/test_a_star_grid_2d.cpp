// Grid path finder: set-up and rebuild, solid flags and weights, error reports, plain A* paths in
// every diagonal mode, partial paths, and jump point search against plain search.
#include "core/math/a_star_grid_2d.h"

#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Empty fixture that adds no state, so each test builds its own grid and none depends on the
// settings another test left behind.
class AStarGrid2DTest : public ObjectLeakCheckTest {};

// A changed region leaves the grid dirty and queries are refused until update(), so both calls
// belong together here. Set solid flags and weights after this returns: a later update() with a
// new region throws them away. Diagonal mode and jumping can still be changed without another
// update.
Ref<AStarGrid2D> make_grid(const Rect2i &p_region) {
	Ref<AStarGrid2D> grid;
	grid.instantiate();
	grid->set_region(p_region);
	grid->update();
	return grid;
}

// Copies the untyped Array into a vector, so that tests can compare whole paths with == and use
// front() and back(). An empty path gives an empty vector, on which those two must not be called.
std::vector<Vector2i> ids(const Array &p_path) {
	std::vector<Vector2i> out;
	for (int i = 0; i < p_path.size(); i++) {
		out.push_back(p_path[i]);
	}
	return out;
}

// Sum of the Euclidean lengths of the links of a path.
double path_length(const std::vector<Vector2i> &p_path) {
	double total = 0;
	// Starting at 1 makes an empty path and a single cell both give 0. A link may span many cells,
	// so a jumped path measures the same as a stepped one: (0, 0) to (9, 9) in one jump equals
	// nine diagonal steps.
	for (size_t i = 1; i < p_path.size(); i++) {
		const double dx = p_path[i].x - p_path[i - 1].x;
		const double dy = p_path[i].y - p_path[i - 1].y;
		total += std::sqrt(dx * dx + dy * dy);
	}
	return total;
}

TEST_F(AStarGrid2DTest, BuiltInHeuristics) {
	EXPECT_FLOAT_EQ(AStarGrid2D::heuristic_euclidean(Vector2i(0, 0), Vector2i(3, 4)), 5.0f);
	// Chebyshev takes the longer axis, max(3, 7) = 7, and Manhattan adds both, 3 + 7 = 10. The
	// negative y checks that the differences are made absolute.
	EXPECT_EQ(AStarGrid2D::heuristic_chebyshev(Vector2i(0, 0), Vector2i(3, -7)), 7.0f);
	EXPECT_EQ(AStarGrid2D::heuristic_manhattan(Vector2i(0, 0), Vector2i(3, -7)), 10.0f);
	// Octile walks the shorter axis diagonally and the rest straight: for (3, 1) that is one
	// diagonal of 1.4142 plus two straight steps. The last case below has y as the longer axis, to
	// cover the other branch.
	EXPECT_EQ(AStarGrid2D::heuristic_octile(Vector2i(0, 0), Vector2i(3, 1)), 3.4142137f);
	EXPECT_EQ(AStarGrid2D::heuristic_octile(Vector2i(0, 0), Vector2i(2, 2)), 2.828427f);
	EXPECT_EQ(AStarGrid2D::heuristic_octile(Vector2i(5, 5), Vector2i(4, 8)), 0.41421357f + 3.0f);
}

TEST_F(AStarGrid2DTest, NewGridDefaultsAndEmptyRegion) {
	Ref<AStarGrid2D> grid;
	grid.instantiate();
	// A new grid is clean although update() has never run, because its empty region needs no
	// building. The failure below therefore comes from the bounds check and not from the dirty
	// check.
	EXPECT_FALSE(grid->is_dirty());
	EXPECT_EQ(grid->get_region(), Rect2i());
	EXPECT_EQ(grid->get_cell_size(), Vector2(1, 1));
	EXPECT_EQ(grid->get_diagonal_mode(), AStarGrid2D::DIAGONAL_MODE_ALWAYS);
	EXPECT_EQ(grid->get_default_compute_heuristic(), AStarGrid2D::HEURISTIC_EUCLIDEAN);
	EXPECT_EQ(grid->get_default_estimate_heuristic(), AStarGrid2D::HEURISTIC_EUCLIDEAN);
	EXPECT_FALSE(grid->is_jumping_enabled());
	grid->update();
	ErrorCapture capture;
	// A region of size 0 holds no cell, not even (0, 0). The zero vector returned could also be a
	// real position, so only the captured error shows that the query failed.
	EXPECT_EQ(grid->get_point_position(Vector2i(0, 0)), Vector2());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "AStarGrid2D::get_point_position");
	EXPECT_EQ(capture.errors[0].error, "Condition \"!is_in_boundsv(p_id)\" is true. Returning: Vector2()");
	EXPECT_EQ(capture.errors[0].message, "Can't get point's position. Point (0, 0) out of bounds [P: (0, 0), S: (0, 0)].");
}

TEST_F(AStarGrid2DTest, DirtyStateRefusesQueries) {
	Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 4, 4));
	// Writing the value a setting already has must not force a rebuild, since a rebuild would cost
	// the caller all solid flags and weights.
	grid->set_region(Rect2i(0, 0, 4, 4));
	EXPECT_FALSE(grid->is_dirty());
	// An offset only a millionth away from the default counts as unchanged, so this setter
	// compares approximately and not bit by bit.
	grid->set_offset(Vector2(0.000001f, 0));
	EXPECT_FALSE(grid->is_dirty());
	grid->set_cell_size(Vector2(1, 1));
	EXPECT_FALSE(grid->is_dirty());
	// Diagonal mode and jumping take effect at the next query without a rebuild, so they leave the
	// grid clean even when their value really changes.
	grid->set_diagonal_mode(AStarGrid2D::DIAGONAL_MODE_NEVER);
	grid->set_jumping_enabled(true);
	EXPECT_FALSE(grid->is_dirty());

	grid->set_region(Rect2i(0, 0, 5, 4));
	EXPECT_TRUE(grid->is_dirty());
	ErrorCapture capture;
	// Four refused queries, each returning the empty value of its own type and reporting one
	// error. The indices below follow this call order.
	EXPECT_FALSE(grid->is_point_solid(Vector2i(0, 0)));
	EXPECT_TRUE(grid->get_id_path(Vector2i(0, 0), Vector2i(1, 1)).is_empty());
	EXPECT_TRUE(grid->get_point_path(Vector2i(0, 0), Vector2i(1, 1)).is_empty());
	EXPECT_TRUE(grid->get_point_data_in_region(Rect2i(0, 0, 2, 2)).is_empty());
	ASSERT_EQ(capture.errors.size(), 4u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"dirty\" is true. Returning: false");
	EXPECT_EQ(capture.errors[1].error, "Condition \"dirty\" is true. Returning: TypedArray<Vector2i>()");
	EXPECT_EQ(capture.errors[1].function, "AStarGrid2D::get_id_path");
	EXPECT_EQ(capture.errors[2].error, "Condition \"dirty\" is true. Returning: Vector<Vector2>()");
	EXPECT_EQ(capture.errors[3].error, "Condition \"dirty\" is true. Returning: TypedArray<Dictionary>()");
	for (const CapturedError &e : capture.errors) {
		EXPECT_EQ(e.message, "Grid is not initialized. Call the update method.");
	}
	grid->update();
	EXPECT_FALSE(grid->is_dirty());
	// Jumping was left on: the straight row is one jump.
	EXPECT_EQ(grid->get_id_path(Vector2i(0, 0), Vector2i(4, 0)).size(), 2);
	// Switching jumping off needs no update either. The same row now lists all cells from x = 0 to
	// x = 4, five instead of the two ends.
	grid->set_jumping_enabled(false);
	EXPECT_EQ(grid->get_id_path(Vector2i(0, 0), Vector2i(4, 0)).size(), 5);
}

TEST_F(AStarGrid2DTest, SetterRangeErrors) {
	Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 2, 2));
	ErrorCapture capture;
	grid->set_region(Rect2i(0, 0, -1, 2));
	// 3 equals CELL_SHAPE_MAX, the first value past the end, and -1 is the first one before the
	// start, so both ends of the range are checked.
	grid->set_cell_shape(AStarGrid2D::CellShape(3));
	grid->set_cell_shape(AStarGrid2D::CellShape(-1));
	grid->set_diagonal_mode(AStarGrid2D::DiagonalMode(4));
	grid->set_default_compute_heuristic(AStarGrid2D::Heuristic(-2));
	ASSERT_EQ(capture.errors.size(), 5u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_region.size.x < 0 || p_region.size.y < 0\" is true.");
	EXPECT_EQ(capture.errors[1].error, "Index p_cell_shape = 3 is out of bounds (CellShape::CELL_SHAPE_MAX = 3).");
	EXPECT_EQ(capture.errors[2].error, "Index p_cell_shape = -1 is out of bounds (CellShape::CELL_SHAPE_MAX = 3).");
	EXPECT_EQ(capture.errors[3].error, "Index (int)p_diagonal_mode = 4 is out of bounds ((int)DIAGONAL_MODE_MAX = 4).");
	EXPECT_EQ(capture.errors[4].error, "Index (int)p_heuristic = -2 is out of bounds ((int)HEURISTIC_MAX = 4).");
	EXPECT_EQ(capture.errors[4].function, "AStarGrid2D::set_default_compute_heuristic");
	// A refused setter must leave the old value in place and the grid clean, so that a bad
	// argument cannot make a working grid refuse queries.
	EXPECT_EQ(grid->get_region(), Rect2i(0, 0, 2, 2));
	EXPECT_EQ(grid->get_cell_shape(), AStarGrid2D::CELL_SHAPE_SQUARE);
	EXPECT_EQ(grid->get_diagonal_mode(), AStarGrid2D::DIAGONAL_MODE_ALWAYS);
	EXPECT_EQ(grid->get_default_compute_heuristic(), AStarGrid2D::HEURISTIC_EUCLIDEAN);
	EXPECT_FALSE(grid->is_dirty());
}

TEST_F(AStarGrid2DTest, DeprecatedSetSizeKeepsPosition) {
	Ref<AStarGrid2D> grid = make_grid(Rect2i(2, 3, 2, 2));
	ErrorCapture capture;
	// Both calls change the size, yet only the first can print the warning. The count below needs
	// set_size to stay uncalled by tests that run earlier in the same process.
	grid->set_size(Vector2i(5, 6));
	grid->set_size(Vector2i(5, 7));
	EXPECT_EQ(grid->get_region(), Rect2i(2, 3, 5, 7));
	EXPECT_TRUE(grid->is_dirty());
	// The deprecation warning is printed once per process.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].message, "The \"size\" property is deprecated, use \"region\" instead.");
}

// With cell size 2 the expected values fit offset + id * 2 for squares. The isometric shapes use
// half cells of 1: offset + (1, 1) + (x + y, y - x) for right and offset + (1, 1) + (x - y, x + y)
// for down. Down with (-1, 2) and offset 10 gives (11 - 3, 11 + 1) = (8, 12).
TEST_F(AStarGrid2DTest, PointPositionsPerCellShape) {
	struct Case {
		AStarGrid2D::CellShape shape;
		Vector2i id;
		Vector2 expected;
	};
	const Case cases[] = {
		{ AStarGrid2D::CELL_SHAPE_SQUARE, Vector2i(1, 0), Vector2(2, 0) },
		{ AStarGrid2D::CELL_SHAPE_ISOMETRIC_RIGHT, Vector2i(1, 0), Vector2(2, 0) },
		{ AStarGrid2D::CELL_SHAPE_ISOMETRIC_DOWN, Vector2i(1, 0), Vector2(2, 2) },
		{ AStarGrid2D::CELL_SHAPE_SQUARE, Vector2i(-1, 2), Vector2(8, 14) },
		{ AStarGrid2D::CELL_SHAPE_ISOMETRIC_RIGHT, Vector2i(-1, 2), Vector2(12, 14) },
		{ AStarGrid2D::CELL_SHAPE_ISOMETRIC_DOWN, Vector2i(-1, 2), Vector2(8, 12) },
	};
	for (const Case &c : cases) {
		Ref<AStarGrid2D> grid;
		grid.instantiate();
		// Covers ids from -2 to 2 on both axes, so the negative id of the last three cases is in
		// bounds.
		grid->set_region(Rect2i(-2, -2, 5, 5));
		grid->set_cell_size(Vector2(2, 2));
		// The cases with a negative id double as the offset cases; the others keep the default
		// offset of zero.
		if (c.id.x < 0) {
			grid->set_offset(Vector2(10, 10));
		}
		grid->set_cell_shape(c.shape);
		grid->update();
		EXPECT_EQ(grid->get_point_position(c.id), c.expected) << "shape " << c.shape;
	}
}

TEST_F(AStarGrid2DTest, SolidFlagsWeightsAndRebuild) {
	Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 4, 4));
	grid->set_point_solid(Vector2i(1, 1));
	EXPECT_TRUE(grid->is_point_solid(Vector2i(1, 1)));
	// Zero is the lowest weight accepted; only values below it are refused.
	grid->set_point_weight_scale(Vector2i(2, 2), 0.0f);
	EXPECT_EQ(grid->get_point_weight_scale(Vector2i(2, 2)), 0.0f);
	{
		// The inner scope ends this capture before the next one starts, so the three expected
		// errors do not count against the later check for no errors.
		ErrorCapture capture;
		grid->set_point_weight_scale(Vector2i(2, 2), -1.0f);
		grid->fill_weight_scale_region(Rect2i(0, 0, 4, 4), -0.5f);
		// x = 4 is the first column past a region of width 4.
		grid->set_point_solid(Vector2i(4, 0));
		ASSERT_EQ(capture.errors.size(), 3u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_weight_scale < 0.0\" is true.");
		EXPECT_EQ(capture.errors[0].message, "Can't set point's weight scale less than 0.0: -1.000000.");
		EXPECT_EQ(capture.errors[2].error, "Condition \"!is_in_boundsv(p_id)\" is true.");
		EXPECT_EQ(capture.errors[2].message, "Can't set if point is disabled. Point (4, 0) out of bounds [P: (0, 0), S: (4, 4)].");
	}
	// Still zero: neither the refused single write nor the refused fill over the whole grid
	// touched the cell. The sweep below relies on this value as well.
	EXPECT_EQ(grid->get_point_weight_scale(Vector2i(2, 2)), 0.0f);

	// Clipped to the region, no report.
	ErrorCapture capture;
	// Covers x 2 to 11 and y -3 to 1, which clips to x 2 to 3 and y 0 to 1. The weight fill covers
	// x -5 to 1 and y 3 to 9, which clips to x 0 to 1 in row 3.
	grid->fill_solid_region(Rect2i(2, -3, 10, 5));
	grid->fill_weight_scale_region(Rect2i(-5, 3, 7, 7), 3.0f);
	EXPECT_TRUE(capture.errors.empty());
	for (int y = 0; y < 4; y++) {
		for (int x = 0; x < 4; x++) {
			// The clipped rectangle plus the single cell (1, 1) set at the start, which the fill
			// must not clear.
			const bool solid = (x >= 2 && y <= 1) || (x == 1 && y == 1);
			EXPECT_EQ(grid->is_point_solid(Vector2i(x, y)), solid) << x << "," << y;
			const float weight = (y == 3 && x < 2) ? 3.0f : (x == 2 && y == 2 ? 0.0f : 1.0f);
			EXPECT_EQ(grid->get_point_weight_scale(Vector2i(x, y)), weight) << x << "," << y;
		}
	}

	// A rebuild discards every flag and weight, also of cells in both regions.
	grid->set_region(Rect2i(0, 0, 5, 5));
	grid->update();
	for (int y = 0; y < 5; y++) {
		for (int x = 0; x < 5; x++) {
			EXPECT_FALSE(grid->is_point_solid(Vector2i(x, y)));
			EXPECT_EQ(grid->get_point_weight_scale(Vector2i(x, y)), 1.0f);
		}
	}
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(AStarGrid2DTest, PointDataInRegion) {
	Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 3, 3));
	grid->set_point_solid(Vector2i(2, 1));
	grid->set_point_weight_scale(Vector2i(1, 2), 2.5f);
	// The 5x5 request clips to x 1 to 2 and y 1 to 2, so four cells come back instead of an error.
	// They are listed row by row, with x running fastest.
	const Array data = grid->get_point_data_in_region(Rect2i(1, 1, 5, 5));
	ASSERT_EQ(data.size(), 4);
	const Vector2i order[] = { Vector2i(1, 1), Vector2i(2, 1), Vector2i(1, 2), Vector2i(2, 2) };
	for (int i = 0; i < 4; i++) {
		const Dictionary d = data[i];
		// Dictionary keys keep their insertion order, so this pins the order in which the entries
		// are written as well as their names.
		const Array keys = d.keys();
		ASSERT_EQ(keys.size(), 4);
		EXPECT_EQ(String(keys[0]), "id");
		EXPECT_EQ(String(keys[1]), "position");
		EXPECT_EQ(String(keys[2]), "solid");
		EXPECT_EQ(String(keys[3]), "weight_scale");
		EXPECT_EQ(Vector2i(d["id"]), order[i]);
		// Cell size 1 and no offset make the position equal to the id.
		EXPECT_EQ(Vector2(d["position"]), Vector2(order[i]));
		EXPECT_EQ(bool(d["solid"]), i == 1);
		EXPECT_EQ(float(d["weight_scale"]), i == 2 ? 2.5f : 1.0f);
	}
	// A region wholly outside the grid and one of zero width both clip to nothing and give an
	// empty list.
	EXPECT_TRUE(grid->get_point_data_in_region(Rect2i(5, 5, 2, 2)).is_empty());
	EXPECT_TRUE(grid->get_point_data_in_region(Rect2i(0, 0, 0, 3)).is_empty());
}

TEST_F(AStarGrid2DTest, PathQueryBasics) {
	Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 5, 5));
	grid->set_cell_size(Vector2(2, 2));
	// make_grid already built the grid, so the new cell size needs a second update before paths
	// can be asked for.
	grid->update();
	// Start equal to goal is a path of one cell, not an empty one; empty is kept for failure.
	EXPECT_EQ(ids(grid->get_id_path(Vector2i(2, 2), Vector2i(2, 2))), std::vector<Vector2i>{ Vector2i(2, 2) });
	EXPECT_EQ(ids(grid->get_id_path(Vector2i(0, 0), Vector2i(3, 3))),
			(std::vector<Vector2i>{ Vector2i(0, 0), Vector2i(1, 1), Vector2i(2, 2), Vector2i(3, 3) }));
	// The point path holds positions, not ids: cell (2, 0) comes out as (4, 0) with cell size 2.
	const Vector<Vector2> points = grid->get_point_path(Vector2i(0, 0), Vector2i(2, 0));
	ASSERT_EQ(points.size(), 3);
	EXPECT_EQ(points[0], Vector2(0, 0));
	EXPECT_EQ(points[1], Vector2(2, 0));
	EXPECT_EQ(points[2], Vector2(4, 0));

	ErrorCapture capture;
	EXPECT_TRUE(grid->get_id_path(Vector2i(-1, 0), Vector2i(2, 2)).is_empty());
	// The start is in bounds here, so the error comes from the goal check; y = 5 is the first row
	// past the region. Both queries share the same message wording, and the function field tells
	// them apart.
	EXPECT_TRUE(grid->get_point_path(Vector2i(0, 0), Vector2i(2, 5)).is_empty());
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!is_in_boundsv(p_from_id)\" is true. Returning: TypedArray<Vector2i>()");
	EXPECT_EQ(capture.errors[0].message, "Can't get id path. Point (-1, 0) out of bounds [P: (0, 0), S: (5, 5)].");
	EXPECT_EQ(capture.errors[1].error, "Condition \"!is_in_boundsv(p_to_id)\" is true. Returning: Vector<Vector2>()");
	EXPECT_EQ(capture.errors[1].function, "AStarGrid2D::get_point_path");
	EXPECT_EQ(capture.errors[1].message, "Can't get id path. Point (2, 5) out of bounds [P: (0, 0), S: (5, 5)].");

	// A solid start gives nothing, partial or not.
	grid->set_point_solid(Vector2i(0, 0));
	EXPECT_TRUE(grid->get_id_path(Vector2i(0, 0), Vector2i(3, 3), true).is_empty());
	// Start equal to goal gave one cell above, but a solid start takes precedence over that rule.
	EXPECT_TRUE(grid->get_id_path(Vector2i(0, 0), Vector2i(0, 0), true).is_empty());
}

TEST_F(AStarGrid2DTest, PartialPathToWalledOffCell) {
	// Column x = 3 is a wall; the goal (4, 0) lies beyond it.
	Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 5, 3));
	grid->fill_solid_region(Rect2i(3, 0, 1, 3));
	EXPECT_TRUE(grid->get_id_path(Vector2i(0, 1), Vector2i(4, 0)).is_empty());
	const std::vector<Vector2i> partial = ids(grid->get_id_path(Vector2i(0, 1), Vector2i(4, 0), true));
	ASSERT_FALSE(partial.empty());
	EXPECT_EQ(partial.front(), Vector2i(0, 1));
	// A partial path ends at the reachable cell nearest the goal. From (4, 0), cell (2, 0) is 2
	// away while (2, 1) is about 2.24 away.
	EXPECT_EQ(partial.back(), Vector2i(2, 0));
	// A solid goal without partial paths: nothing; with them, the nearest reached cell.
	grid->set_point_solid(Vector2i(4, 0), true);
	EXPECT_TRUE(grid->get_id_path(Vector2i(0, 1), Vector2i(4, 0)).is_empty());
	EXPECT_EQ(ids(grid->get_id_path(Vector2i(0, 1), Vector2i(4, 0), true)).back(), Vector2i(2, 0));
}

TEST_F(AStarGrid2DTest, DiagonalModesAndCorners) {
	// (1, 1) is reachable from the corners only diagonally between two solid cells.
	struct Case {
		AStarGrid2D::DiagonalMode mode;
		int length; // cells on the path from (0, 0) to (2, 2)
	};
	const Case cases[] = {
		{ AStarGrid2D::DIAGONAL_MODE_ALWAYS, 3 }, // squeezes between (1, 0) and (0, 1)
		{ AStarGrid2D::DIAGONAL_MODE_NEVER, 0 }, // walled off
		{ AStarGrid2D::DIAGONAL_MODE_AT_LEAST_ONE_WALKABLE, 0 },
		{ AStarGrid2D::DIAGONAL_MODE_ONLY_IF_NO_OBSTACLES, 0 },
	};
	// The four solid cells leave only the corners and the centre open. In the always mode the path
	// has three cells with jumping too: an open diagonal would list just its ends, but the solid
	// cells beside (1, 1) make it a jump point.
	for (const Case &c : cases) {
		for (bool jumping : { false, true }) {
			Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 3, 3));
			grid->set_diagonal_mode(c.mode);
			grid->set_jumping_enabled(jumping);
			grid->set_point_solid(Vector2i(1, 0));
			grid->set_point_solid(Vector2i(0, 1));
			grid->set_point_solid(Vector2i(2, 1));
			grid->set_point_solid(Vector2i(1, 2));
			const std::vector<Vector2i> path = ids(grid->get_id_path(Vector2i(0, 0), Vector2i(2, 2)));
			EXPECT_EQ((int)path.size(), c.length) << "mode " << c.mode << " jumping " << jumping;
		}
	}
	// One solid corner: at-least-one-walkable passes it, only-if-no-obstacles goes around.
	for (bool jumping : { false, true }) {
		Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 3, 3));
		grid->set_jumping_enabled(jumping);
		grid->set_point_solid(Vector2i(1, 0));
		grid->set_diagonal_mode(AStarGrid2D::DIAGONAL_MODE_AT_LEAST_ONE_WALKABLE);
		// Lengths are compared and not cell counts, because jumping may list fewer cells for the
		// same route. The diagonal to (1, 1) has (1, 0) solid but (0, 1) free, so it is allowed,
		// and one straight step follows.
		EXPECT_EQ(path_length(ids(grid->get_id_path(Vector2i(0, 0), Vector2i(2, 1)))), 1 + std::sqrt(2.0)) << jumping;
		grid->set_diagonal_mode(AStarGrid2D::DIAGONAL_MODE_ONLY_IF_NO_OBSTACLES);
		// (0, 0) -> (1, 1) would cut the solid corner, so three straight steps.
		EXPECT_EQ(path_length(ids(grid->get_id_path(Vector2i(0, 0), Vector2i(2, 1)))), 3.0) << jumping;
	}
}

TEST_F(AStarGrid2DTest, WeightScalesSteerPlainSearch) {
	Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 5, 3));
	grid->set_diagonal_mode(AStarGrid2D::DIAGONAL_MODE_NEVER);
	// Entering x = 1 to 3 along the top row costs 10 each, so the straight route costs 31. Going
	// down, four across and up again is six steps of cost 1, hence seven cells.
	grid->fill_weight_scale_region(Rect2i(1, 0, 3, 1), 10.0f);
	const std::vector<Vector2i> path = ids(grid->get_id_path(Vector2i(0, 0), Vector2i(4, 0)));
	ASSERT_EQ(path.size(), 7u);
	EXPECT_EQ(path[1], Vector2i(0, 1));
	// With jumping, weights have no effect: the straight row is taken.
	grid->set_jumping_enabled(true);
	EXPECT_EQ(ids(grid->get_id_path(Vector2i(0, 0), Vector2i(4, 0))),
			(std::vector<Vector2i>{ Vector2i(0, 0), Vector2i(4, 0) }));
}

TEST_F(AStarGrid2DTest, JumpingListsJumpPointsOnly) {
	Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 10, 10));
	grid->set_jumping_enabled(true);
	EXPECT_EQ(ids(grid->get_id_path(Vector2i(0, 0), Vector2i(9, 9))),
			(std::vector<Vector2i>{ Vector2i(0, 0), Vector2i(9, 9) }));
	const std::vector<Vector2i> path = ids(grid->get_id_path(Vector2i(0, 0), Vector2i(9, 3)));
	// No single allowed direction joins (0, 0) to (9, 3), so at least one turning point must stand
	// between the two ends. The cheapest mix is three diagonal and six straight steps.
	ASSERT_GE(path.size(), 3u);
	EXPECT_FLOAT_EQ(path_length(path), 6 + 3 * std::sqrt(2.0));
}

// Deterministic pseudo-random maps: jump point search finds paths exactly as short as plain A*,
// and both agree on reachability, in every diagonal mode.
TEST_F(AStarGrid2DTest, JumpingMatchesPlainSearchOnRandomMaps) {
	uint32_t state = 12345;
	// Unsigned arithmetic wraps, so the generator gives the same numbers on each run. The shift
	// drops the low bits, which repeat quickly in a generator of this kind. All maps draw from one
	// state, so an extra draw anywhere changes every later map.
	auto next = [&state]() {
		state = state * 1664525u + 1013904223u;
		return state >> 8;
	};
	for (int mode = 0; mode < AStarGrid2D::DIAGONAL_MODE_MAX; mode++) {
		for (int map = 0; map < 25; map++) {
			// The origin (-3, 2) is away from zero, so a mix-up between cell ids and storage
			// positions would show. The loops below must keep matching this region: x -3 to 8, y 2
			// to 10.
			Ref<AStarGrid2D> grid = make_grid(Rect2i(-3, 2, 12, 9));
			grid->set_diagonal_mode(AStarGrid2D::DiagonalMode(mode));
			if (mode == AStarGrid2D::DIAGONAL_MODE_NEVER) {
				// Without diagonals a step moves along one axis, where Manhattan and Euclidean
				// lengths agree, so plain step costs stay the same.
				grid->set_default_compute_heuristic(AStarGrid2D::HEURISTIC_MANHATTAN);
			}
			for (int y = 2; y < 11; y++) {
				for (int x = -3; x < 9; x++) {
					if (next() % 100 < 25) {
						grid->set_point_solid(Vector2i(x, y));
					}
				}
			}
			const Vector2i from(-3 + int(next() % 12), 2 + int(next() % 9));
			const Vector2i to(-3 + int(next() % 12), 2 + int(next() % 9));
			// Opened after the random fill, since a solid start or goal would give an empty path
			// and test nothing about the search.
			grid->set_point_solid(from, false);
			grid->set_point_solid(to, false);
			const std::vector<Vector2i> plain = ids(grid->get_id_path(from, to));
			// Only the search method changes between the two queries. An update() here would wipe
			// the map and spoil the comparison.
			grid->set_jumping_enabled(true);
			const std::vector<Vector2i> jumped = ids(grid->get_id_path(from, to));
			// Must be an ASSERT: once plain is known not to be empty, the calls to front() and
			// back() below need jumped to have cells too.
			ASSERT_EQ(plain.empty(), jumped.empty()) << "mode " << mode << " map " << map;
			if (plain.empty()) {
				continue;
			}
			EXPECT_EQ(jumped.front(), from);
			EXPECT_EQ(jumped.back(), to);
			EXPECT_LE(jumped.size(), plain.size());
			// Equally short routes may differ in their cells, so only the total lengths are
			// compared, with room for rounding.
			EXPECT_NEAR(path_length(jumped), path_length(plain), 1e-4) << "mode " << mode << " map " << map;
		}
	}
}

// Regions that cannot be built are refused by update; the grid stays dirty and refuses queries.
TEST_F(AStarGrid2DTest, UnbuildableRegionsAreRefused) {
	// The frame is a border one cell wide. 70002 * 70002 is about 4.9 billion, above the 32-bit
	// limit of about 4.29 billion. The second region already ends at INT32_MAX and the third
	// starts at INT32_MIN, so a border cell would overflow.
	const Rect2i regions[] = {
		Rect2i(0, 0, 70000, 70000), // framed cell count past 32 bits
		Rect2i(INT32_MAX - 3, 0, 4, 4), // the frame would lie past the largest id
		Rect2i(0, INT32_MIN, 4, 4), // the frame would lie before the smallest id
	};
	for (const Rect2i &r : regions) {
		Ref<AStarGrid2D> grid;
		grid.instantiate();
		// set_region accepts these sizes; the capture starts afterwards so that only the report
		// from update() is counted.
		grid->set_region(r);
		ErrorCapture capture;
		grid->update();
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "AStarGrid2D::update");
		EXPECT_TRUE(grid->is_dirty());
		// The queried cell lies inside the region that was set, so it is the dirty state that
		// refuses it.
		EXPECT_TRUE(grid->get_id_path(r.position, r.position).is_empty());
	}
	// At the edge of the id range, but with room for the frame: paths work.
	Ref<AStarGrid2D> grid = make_grid(Rect2i(INT32_MAX - 4, INT32_MIN + 1, 3, 3));
	// The region spans x up to INT32_MAX - 2 and y from INT32_MIN + 1, which leaves one cell for
	// the frame on the tight sides. Jumping lists only the two ends of the diagonal, plain search
	// all three cells.
	grid->set_jumping_enabled(true);
	EXPECT_EQ(ids(grid->get_id_path(Vector2i(INT32_MAX - 4, INT32_MIN + 1), Vector2i(INT32_MAX - 2, INT32_MIN + 3))).size(), 2u);
	grid->set_jumping_enabled(false);
	EXPECT_EQ(ids(grid->get_id_path(Vector2i(INT32_MAX - 4, INT32_MIN + 1), Vector2i(INT32_MAX - 2, INT32_MIN + 3))).size(), 3u);
}

TEST_F(AStarGrid2DTest, ClearEmptiesTheGrid) {
	Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 3, 3));
	grid->clear();
	EXPECT_EQ(grid->get_region(), Rect2i());
	ErrorCapture capture;
	EXPECT_TRUE(grid->get_id_path(Vector2i(0, 0), Vector2i(1, 1)).is_empty());
	EXPECT_EQ(capture.errors.size(), 1u);
	// The same region as before clear(), but clear() reset it to empty, so this counts as a change
	// and makes the grid dirty.
	grid->set_region(Rect2i(0, 0, 3, 3));
	EXPECT_TRUE(grid->is_dirty());
	grid->update();
	EXPECT_EQ(grid->get_id_path(Vector2i(0, 0), Vector2i(2, 2)).size(), 3);
}

// A script whose cost functions are answered by the test; one without a handler is "not defined".
class CostScriptInstance : public InertScriptInstance {
public:
	// The handlers can be swapped between queries. An empty one stands for a script that does not
	// define that method.
	std::function<Variant(Vector2i, Vector2i)> estimate;
	std::function<Variant(Vector2i, Vector2i)> compute;

	// Chooses the handler by method name and runs it on the two cell ids.
	// CALL_ERROR_INVALID_METHOD is the answer for a method that is not defined, and with it the
	// grid falls back to its built-in heuristic.
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override {
		std::function<Variant(Vector2i, Vector2i)> *handler = nullptr;
		if (p_method == StringName("_estimate_cost")) {
			handler = &estimate;
		} else if (p_method == StringName("_compute_cost")) {
			handler = &compute;
		}
		// The order matters: the pointer is tested before it is dereferenced, and the argument
		// count is checked before two arguments are read below.
		if (handler == nullptr || !*handler || p_argcount != 2) {
			r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		r_error.error = Callable::CallError::CALL_OK;
		return (*handler)(Vector2i(*p_args[0]), Vector2i(*p_args[1]));
	}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() override { return nullptr; }
};

TEST_F(AStarGrid2DTest, ScriptCostFunctionsOverrideTheHeuristics) {
	Ref<AStarGrid2D> grid = make_grid(Rect2i(0, 0, 3, 3));
	grid->set_diagonal_mode(AStarGrid2D::DIAGONAL_MODE_NEVER);
	// The raw pointer is kept so the handlers can be replaced while the grid uses the instance. Do
	// not use it after the script instance is reset at the end.
	CostScriptInstance *script = memnew(CostScriptInstance);
	int compute_calls = 0;
	// Row y = 0 is made expensive by the script, so the path detours through y = 1.
	script->compute = [&compute_calls](Vector2i p_from, Vector2i p_to) -> Variant {
		compute_calls++;
		// The straight row costs 10 + 10 = 20, while the four steps through y = 1 cost 4, so the
		// path has five cells.
		return (p_from.y == 0 && p_to.y == 0) ? 10.0 : 1.0;
	};
	// Only compute has a handler; estimate stays empty, so the built-in estimate remains in use.
	grid->set_script_instance(script);
	std::vector<Vector2i> path = ids(grid->get_id_path(Vector2i(0, 0), Vector2i(2, 0)));
	EXPECT_GT(compute_calls, 0);
	ASSERT_EQ(path.size(), 5u);
	EXPECT_EQ(path[1], Vector2i(0, 1));

	// A non-numeric result counts as its float conversion (null gives 0): every step is free.
	script->compute = [](Vector2i, Vector2i) -> Variant { return Variant(); };
	path = ids(grid->get_id_path(Vector2i(0, 0), Vector2i(2, 0)));
	// With every step free all routes tie, so only the two ends of the path can be checked.
	EXPECT_EQ(path.front(), Vector2i(0, 0));
	EXPECT_EQ(path.back(), Vector2i(2, 0));

	// Without the method the built-in heuristic is back in force.
	script->compute = nullptr;
	// Assigning nullptr empties the std::function, so callp reports the method as not defined. The
	// straight row of three cells is shortest again.
	EXPECT_EQ(grid->get_id_path(Vector2i(0, 0), Vector2i(2, 0)).size(), 3);
	grid->set_script_instance(nullptr);
}

TEST_F(AStarGrid2DTest, ScriptSurface) {
	// The methods, properties and constants looked up by name below exist only once the class is
	// registered.
	ClassDB::register_class<AStarGrid2D>();
	for (const char *m : { "set_region", "get_region", "set_size", "get_size", "set_offset", "get_offset",
				 "set_cell_size", "get_cell_size", "set_cell_shape", "get_cell_shape", "is_in_bounds",
				 "is_in_boundsv", "is_dirty", "update", "set_jumping_enabled", "is_jumping_enabled",
				 "set_diagonal_mode", "get_diagonal_mode", "set_default_compute_heuristic",
				 "get_default_compute_heuristic", "set_default_estimate_heuristic",
				 "get_default_estimate_heuristic", "set_point_solid", "is_point_solid",
				 "set_point_weight_scale", "get_point_weight_scale", "fill_solid_region",
				 "fill_weight_scale_region", "clear", "get_point_position", "get_point_data_in_region",
				 "get_point_path", "get_id_path" }) {
		EXPECT_TRUE(ClassDB::has_method("AStarGrid2D", m)) << m;
	}

	List<PropertyInfo> props;
	// The last argument leaves out inherited properties, so the list compared below holds only the
	// class's own, in their registration order.
	ClassDB::get_property_list("AStarGrid2D", &props, true);
	std::vector<std::string> names;
	for (const PropertyInfo &pi : props) {
		names.push_back(pi.name.utf8().get_data());
		if (pi.name == "diagonal_mode") {
			EXPECT_EQ(pi.hint, PROPERTY_HINT_ENUM);
			EXPECT_EQ(pi.hint_string, "Always,Never,At Least One Walkable,Only If No Obstacles");
		}
	}
	EXPECT_EQ(names, (std::vector<std::string>{ "region", "size", "offset", "cell_size", "cell_shape", "jumping_enabled",
							 "default_compute_heuristic", "default_estimate_heuristic", "diagonal_mode" }));

	bool found = false;
	EXPECT_EQ(ClassDB::get_integer_constant("AStarGrid2D", "DIAGONAL_MODE_ONLY_IF_NO_OBSTACLES", &found), 3);
	// Checked separately, because the returned number alone does not show whether the name was
	// found.
	EXPECT_TRUE(found);
	EXPECT_EQ(ClassDB::get_integer_constant_enum("AStarGrid2D", "CELL_SHAPE_ISOMETRIC_DOWN"), StringName("CellShape"));
	EXPECT_EQ(ClassDB::get_integer_constant_enum("AStarGrid2D", "HEURISTIC_MAX"), StringName("Heuristic"));

	Ref<AStarGrid2D> grid;
	grid.instantiate();
	bool valid = false;
	// Goes through the property name, as a script would; valid tells whether the name was
	// accepted.
	grid->set("region", Rect2i(0, 0, 3, 3), &valid);
	EXPECT_TRUE(valid);
	grid->set("diagonal_mode", int64_t(AStarGrid2D::DIAGONAL_MODE_NEVER), &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(grid->get_diagonal_mode(), AStarGrid2D::DIAGONAL_MODE_NEVER);
	// The deprecated size property still reads the size of the region set above.
	EXPECT_EQ(Vector2i(grid->get("size")), Vector2i(3, 3));
	grid->update();

	// Omitted arguments take their defaults: solid = true, allow partial = false.
	Callable::CallError ce;
	const Variant cell = Vector2i(1, 0);
	// callp takes an array of pointers to Variants, so the arguments are named locals that live
	// until the call returns.
	const Variant *one[1] = { &cell };
	grid->callp("set_point_solid", one, 1, ce);
	ASSERT_EQ(ce.error, Callable::CallError::CALL_OK);
	EXPECT_TRUE(grid->is_point_solid(Vector2i(1, 0)));
	// Makes the whole column x = 1 solid, which cuts (2, 0) off. Without the third argument the
	// result is then empty.
	grid->fill_solid_region(Rect2i(1, 0, 1, 3));
	const Variant from = Vector2i(0, 0);
	const Variant to = Vector2i(2, 0);
	const Variant *two[2] = { &from, &to };
	const Variant path = grid->callp("get_id_path", two, 2, ce);
	ASSERT_EQ(ce.error, Callable::CallError::CALL_OK);
	EXPECT_TRUE(Array(path).is_empty());
	const Variant yes = true;
	const Variant *three[3] = { &from, &to, &yes };
	const Variant partial = grid->callp("get_id_path", three, 3, ce);
	ASSERT_EQ(ce.error, Callable::CallError::CALL_OK);
	// Only the column x = 0 can be reached, and its cell nearest to (2, 0) is the start itself, so
	// the partial path is that one cell.
	EXPECT_EQ(Array(partial).size(), 1);
}

} // namespace
