// Polygon clipping for 2D geometry and navigation: boolean operations on sets of paths (closed
// polygons and open polylines), offsetting, simplification and signed area, all in doubles.
// Coordinates are kept to a fixed number of decimals and solved exactly on integers underneath.
#pragma once

#include "core/templates/local_vector.h"

#include <cstdint>

struct ClipPoint {
	double x = 0.0;
	double y = 0.0;

	constexpr ClipPoint() = default;
	constexpr ClipPoint(double p_x, double p_y) :
			x(p_x), y(p_y) {}
	bool operator==(const ClipPoint &p_other) const { return x == p_other.x && y == p_other.y; }
	bool operator!=(const ClipPoint &p_other) const { return !(*this == p_other); }
};

typedef LocalVector<ClipPoint> ClipPath;
typedef LocalVector<ClipPath> ClipPaths;

enum class ClipOperation {
	INTERSECTION,
	UNION,
	DIFFERENCE,
	XOR,
};

// Which regions count as inside, from the winding number of their boundary paths.
enum class ClipFillRule {
	EVEN_ODD,
	NON_ZERO,
	POSITIVE,
	NEGATIVE,
};

// How offset outlines turn around convex corners.
enum class ClipJoin {
	SQUARE,
	ROUND,
	MITER,
};

// POLYGON offsets a closed path on one side; JOINED offsets a closed path on both sides (an
// outline of the ring it draws); BUTT, SQUARE and ROUND offset an open path with that end cap.
enum class ClipEnd {
	POLYGON,
	JOINED,
	BUTT,
	SQUARE,
	ROUND,
};

// Decimals kept by the clipping calls: from -8 (whole hundreds of millions) to 8.
constexpr int CLIP_MIN_PRECISION = -8;
constexpr int CLIP_MAX_PRECISION = 8;

// Collects subject and clip paths, then solves one boolean operation between them. Results are
// rounded to the precision given at construction. Outer result polygons turn counter-clockwise
// (positive area), holes clockwise. A path with a non-finite coordinate, or one too large for the
// precision, makes the next execution fail with empty results.
class PolygonClipper {
	struct Input {
		ClipPath path;
		bool clip = false;
		bool open = false;
	};
	LocalVector<Input> inputs;
	double scale = 1.0;
	bool precision_ok = true;
	bool invalid_input = false;

	void _add(const ClipPath &p_path, bool p_clip, bool p_open);

public:
	explicit PolygonClipper(int p_precision = 2);

	void add_subject(const ClipPath &p_path);
	void add_subjects(const ClipPaths &p_paths);
	// Open subjects are polylines: they are cut by the clip regions, never filled.
	void add_open_subject(const ClipPath &p_path);
	void add_open_subjects(const ClipPaths &p_paths);
	// Clip paths are always closed.
	void add_clip(const ClipPath &p_path);
	void add_clips(const ClipPaths &p_paths);
	void clear();

	// Closed results only (open subjects are solved and dropped). False, with an empty result,
	// when the inputs cannot be solved.
	bool execute(ClipOperation p_operation, ClipFillRule p_fill_rule, ClipPaths &r_closed) const;
	// Closed results and the pieces of the open subjects that the operation keeps.
	bool execute(ClipOperation p_operation, ClipFillRule p_fill_rule, ClipPaths &r_closed, ClipPaths &r_open) const;
};

// Grows (positive delta) or shrinks (negative delta) closed paths, or outlines open paths at the
// distance |delta|. Miter joins are squared off beyond p_miter_limit times the delta; round joins
// and ends stay within p_arc_tolerance (in units of the last kept decimal) of the true arc. A
// delta of exactly zero returns the paths unchanged; bad input returns an empty list.
ClipPaths inflate_paths(const ClipPaths &p_paths, double p_delta, ClipJoin p_join, ClipEnd p_end,
		double p_miter_limit = 2.0, int p_precision = 2, double p_arc_tolerance = 0.0);

// Removes, one at a time and smallest first, the vertices that lie closer than p_epsilon to the
// line through their two neighbours. The ends of an open path always stay; paths of fewer than
// four points come back unchanged, and a closed path keeps at least three points.
ClipPath simplify_path(const ClipPath &p_path, double p_epsilon, bool p_is_closed = true);

// Signed area: positive for counter-clockwise paths (y up), negative for clockwise ones.
double path_area(const ClipPath &p_path);
