// AStarGrid2D: shortest paths over a rectangular grid of cells, by plain A* or jump point search.
// Cells are addressed by their integer id; neighbours follow from the grid, the solid flags and
// the diagonal mode, so no edges are stored. Solid flags carry a one-cell solid frame. The step
// cost and the estimate can be replaced by a script or a native extension.
#pragma once

#include "core/math/a_star_hooks.h"
#include "core/math/rect2i.h"
#include "core/math/vector2.h"
#include "core/math/vector2i.h"
#include "core/object/ref_counted.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "core/variant/typed_array.h"

class AStarGrid2D : public RefCounted {
	ZCLASS(AStarGrid2D, RefCounted);

public:
	enum Heuristic : int32_t {
		HEURISTIC_EUCLIDEAN,
		HEURISTIC_MANHATTAN,
		HEURISTIC_OCTILE,
		HEURISTIC_CHEBYSHEV,
		HEURISTIC_MAX,
	};

	enum DiagonalMode : int32_t {
		DIAGONAL_MODE_ALWAYS,
		DIAGONAL_MODE_NEVER,
		DIAGONAL_MODE_AT_LEAST_ONE_WALKABLE,
		DIAGONAL_MODE_ONLY_IF_NO_OBSTACLES,
		DIAGONAL_MODE_MAX,
	};

	enum CellShape : int32_t {
		CELL_SHAPE_SQUARE,
		CELL_SHAPE_ISOMETRIC_RIGHT,
		CELL_SHAPE_ISOMETRIC_DOWN,
		CELL_SHAPE_MAX,
	};

	struct Point {
		Vector2i id;
		Vector2 position;
		float weight_scale = 1.0f;
		Point *prev_point = nullptr;
		float g_score = 0;
		float f_score = 0;
		uint64_t open_pass = 0;
		uint64_t closed_pass = 0;
		float closest_g_score = 0;
		float closest_h_score = 0;
	};

private:
	Rect2i region;
	Vector2 offset;
	Vector2 cell_size = Vector2(1, 1);
	bool dirty = false;
	CellShape cell_shape = CELL_SHAPE_SQUARE;
	bool jumping_enabled = false;
	DiagonalMode diagonal_mode = DIAGONAL_MODE_ALWAYS;
	Heuristic default_compute_heuristic = HEURISTIC_EUCLIDEAN;
	Heuristic default_estimate_heuristic = HEURISTIC_EUCLIDEAN;
	// Solid flag per cell of the region enlarged by one cell on every side; the frame is solid.
	LocalVector<bool> solid_mask;
	// One row per y of the region, one point per x.
	LocalVector<LocalVector<Point>> points;
	Point *end_point = nullptr;
	Point *last_closest_point = nullptr;
	uint64_t pass = 1;
	// The extension implementations of the cost functions, looked up on first use.
	AStarHookCache estimate_cost_override;
	AStarHookCache compute_cost_override;

	ZN_INLINE int64_t _mask_index(int32_t p_x, int32_t p_y) const {
		return (int64_t(p_y) - region.position.y + 1) * (int64_t(region.size.x) + 2) + (int64_t(p_x) - region.position.x + 1);
	}
	// Reads the mask; valid for every cell of the region and its frame.
	ZN_INLINE bool _is_solid_cell(int32_t p_x, int32_t p_y) const { return solid_mask[_mask_index(p_x, p_y)]; }
	ZN_INLINE bool _is_walkable(int32_t p_x, int32_t p_y) const { return !_is_solid_cell(p_x, p_y); }
	ZN_INLINE bool _is_solid_point(const Point *p_point) const { return _is_solid_cell(p_point->id.x, p_point->id.y); }
	ZN_INLINE Point *_get_point(int32_t p_x, int32_t p_y) { return &points[p_y - region.position.y][p_x - region.position.x]; }

	void _get_neighbors(Point *p_point, LocalVector<Point *> &r_nbors);
	Point *_jump_straight(int32_t p_x, int32_t p_y, int32_t p_dx, int32_t p_dy, bool p_start_ahead);
	Point *_jump(Point *p_from, Point *p_to);
	bool _solve(Point *p_begin, Point *p_end, bool p_allow_partial_path);
	// Walks prev_point back from the end of the last search; null when there is no path.
	Point *_path_end(const Vector2i &p_from_id, const Vector2i &p_to_id, bool p_allow_partial_path);

	TypedArray<Vector2i> _get_id_path_compat(const Vector2i &p_from_id, const Vector2i &p_to_id);
	Vector<Vector2> _get_point_path_compat(const Vector2i &p_from_id, const Vector2i &p_to_id);

protected:
	static void _bind_methods();
	static void _bind_compatibility_methods();

	virtual float _estimate_cost(const Vector2i &p_from_id, const Vector2i &p_end_id);
	virtual float _compute_cost(const Vector2i &p_from_id, const Vector2i &p_to_id);

public:
	static float heuristic_euclidean(const Vector2i &p_from, const Vector2i &p_to);
	static float heuristic_manhattan(const Vector2i &p_from, const Vector2i &p_to);
	static float heuristic_octile(const Vector2i &p_from, const Vector2i &p_to);
	static float heuristic_chebyshev(const Vector2i &p_from, const Vector2i &p_to);

	void set_region(const Rect2i &p_region);
	Rect2i get_region() const { return region; }
	void set_size(const Vector2i &p_size);
	Vector2i get_size() const { return region.size; }
	void set_offset(const Vector2 &p_offset);
	Vector2 get_offset() const { return offset; }
	void set_cell_size(const Vector2 &p_cell_size);
	Vector2 get_cell_size() const { return cell_size; }
	void set_cell_shape(CellShape p_cell_shape);
	CellShape get_cell_shape() const { return cell_shape; }

	bool is_in_bounds(int32_t p_x, int32_t p_y) const;
	bool is_in_boundsv(const Vector2i &p_id) const { return is_in_bounds(p_id.x, p_id.y); }
	bool is_dirty() const { return dirty; }
	void update();

	void set_jumping_enabled(bool p_enabled) { jumping_enabled = p_enabled; }
	bool is_jumping_enabled() const { return jumping_enabled; }
	void set_diagonal_mode(DiagonalMode p_diagonal_mode);
	DiagonalMode get_diagonal_mode() const { return diagonal_mode; }
	void set_default_compute_heuristic(Heuristic p_heuristic);
	Heuristic get_default_compute_heuristic() const { return default_compute_heuristic; }
	void set_default_estimate_heuristic(Heuristic p_heuristic);
	Heuristic get_default_estimate_heuristic() const { return default_estimate_heuristic; }

	void set_point_solid(const Vector2i &p_id, bool p_solid = true);
	bool is_point_solid(const Vector2i &p_id) const;
	void set_point_weight_scale(const Vector2i &p_id, float p_weight_scale);
	float get_point_weight_scale(const Vector2i &p_id) const;
	void fill_solid_region(const Rect2i &p_region, bool p_solid = true);
	void fill_weight_scale_region(const Rect2i &p_region, float p_weight_scale);
	Vector2 get_point_position(const Vector2i &p_id) const;
	// One Dictionary per cell: "id", "position", "solid", "weight_scale".
	TypedArray<Dictionary> get_point_data_in_region(const Rect2i &p_region) const;

	void clear();

	Vector<Vector2> get_point_path(const Vector2i &p_from_id, const Vector2i &p_to_id, bool p_allow_partial_path = false);
	// Cell ids from p_from_id to the end of the path.
	TypedArray<Vector2i> get_id_path(const Vector2i &p_from_id, const Vector2i &p_to_id, bool p_allow_partial_path = false);
};
