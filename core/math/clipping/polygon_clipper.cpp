// Polygon clipping over the integer Clipper library: doubles are scaled by 10^precision, rounded
// to 64-bit integers, solved exactly there and scaled back. The library reports trouble by
// throwing; every call into it is wrapped so that a failure becomes an empty result.

#include "core/math/clipping/polygon_clipper.h"

#include "core/math/math_funcs.h"
#include "core/typedefs.h"

#include <polyclipping/clipper.hpp>

#include <cmath>
#include <utility>

namespace {

// Largest scaled coordinate accepted: a quarter of the 64-bit range, which leaves the library's
// own products and sums room to stay exact.
constexpr double MAX_SCALED_COORD = 2305843009213693952.0; // 2^61

// Round joins need at most this many vertices per full turn, however large the delta: a finer
// tolerance is raised to match (otherwise a huge delta could ask for billions of points).
constexpr double MAX_ARC_STEPS_PER_TURN = 50000.0;

// Default arc tolerance when none is given: a fraction of the delta, so arcs look alike at any size.
constexpr double DEFAULT_ARC_TOLERANCE_FRACTION = 0.002;

bool precision_valid(int p_precision) {
	return p_precision >= CLIP_MIN_PRECISION && p_precision <= CLIP_MAX_PRECISION;
}

// Checks that every scaled coordinate is finite and in range; also gives the largest magnitude.
bool path_fits(const ClipPath &p_path, double p_scale, double &r_max_abs) {
	for (const ClipPoint &p : p_path) {
		const double x = std::fabs(p.x * p_scale);
		const double y = std::fabs(p.y * p_scale);
		// Written so that NaN fails too.
		if (!(x <= MAX_SCALED_COORD && y <= MAX_SCALED_COORD)) {
			return false;
		}
		r_max_abs = MAX(r_max_abs, MAX(x, y));
	}
	return true;
}

// Only called on paths that passed path_fits.
ClipperLib::Path to_integer(const ClipPath &p_path, double p_scale) {
	ClipperLib::Path path;
	path.reserve(p_path.size());
	for (const ClipPoint &p : p_path) {
		path.emplace_back(ClipperLib::cInt(std::llround(p.x * p_scale)), ClipperLib::cInt(std::llround(p.y * p_scale)));
	}
	return path;
}

void append_from_integer(const ClipperLib::Paths &p_paths, double p_scale, ClipPaths &r_paths) {
	const double inverse = 1.0 / p_scale;
	for (const ClipperLib::Path &path : p_paths) {
		ClipPath out;
		out.resize(uint32_t(path.size()));
		for (size_t i = 0; i < path.size(); i++) {
			out[uint32_t(i)] = ClipPoint(double(path[i].X) * inverse, double(path[i].Y) * inverse);
		}
		r_paths.push_back(std::move(out));
	}
}

ClipperLib::ClipType to_library(ClipOperation p_operation) {
	switch (p_operation) {
		case ClipOperation::INTERSECTION:
			return ClipperLib::ctIntersection;
		case ClipOperation::DIFFERENCE:
			return ClipperLib::ctDifference;
		case ClipOperation::XOR:
			return ClipperLib::ctXor;
		case ClipOperation::UNION:
		default:
			return ClipperLib::ctUnion;
	}
}

ClipperLib::PolyFillType to_library(ClipFillRule p_fill_rule) {
	switch (p_fill_rule) {
		case ClipFillRule::NON_ZERO:
			return ClipperLib::pftNonZero;
		case ClipFillRule::POSITIVE:
			return ClipperLib::pftPositive;
		case ClipFillRule::NEGATIVE:
			return ClipperLib::pftNegative;
		case ClipFillRule::EVEN_ODD:
		default:
			return ClipperLib::pftEvenOdd;
	}
}

ClipperLib::JoinType to_library(ClipJoin p_join) {
	switch (p_join) {
		case ClipJoin::ROUND:
			return ClipperLib::jtRound;
		case ClipJoin::MITER:
			return ClipperLib::jtMiter;
		case ClipJoin::SQUARE:
		default:
			return ClipperLib::jtSquare;
	}
}

ClipperLib::EndType to_library(ClipEnd p_end) {
	switch (p_end) {
		case ClipEnd::JOINED:
			return ClipperLib::etClosedLine;
		case ClipEnd::BUTT:
			return ClipperLib::etOpenButt;
		case ClipEnd::SQUARE:
			return ClipperLib::etOpenSquare;
		case ClipEnd::ROUND:
			return ClipperLib::etOpenRound;
		case ClipEnd::POLYGON:
		default:
			return ClipperLib::etClosedPolygon;
	}
}

// Squared distance from p to the line through a and b (to a itself when a and b coincide).
double distance_to_line_squared(const ClipPoint &p_point, const ClipPoint &p_a, const ClipPoint &p_b) {
	const double abx = p_b.x - p_a.x;
	const double aby = p_b.y - p_a.y;
	const double apx = p_point.x - p_a.x;
	const double apy = p_point.y - p_a.y;
	const double length_squared = abx * abx + aby * aby;
	if (length_squared == 0.0) {
		return apx * apx + apy * apy;
	}
	const double cross = apx * aby - apy * abx;
	return cross * cross / length_squared;
}

} // namespace

// ---- PolygonClipper

PolygonClipper::PolygonClipper(int p_precision) {
	precision_ok = precision_valid(p_precision);
	if (precision_ok) {
		scale = std::pow(10.0, p_precision);
	}
	invalid_input = !precision_ok;
}

void PolygonClipper::_add(const ClipPath &p_path, bool p_clip, bool p_open) {
	double max_abs = 0.0;
	if (!path_fits(p_path, scale, max_abs)) {
		invalid_input = true;
		return;
	}
	Input input;
	input.path = p_path;
	input.clip = p_clip;
	input.open = p_open;
	inputs.push_back(std::move(input));
}

void PolygonClipper::add_subject(const ClipPath &p_path) {
	_add(p_path, false, false);
}

void PolygonClipper::add_subjects(const ClipPaths &p_paths) {
	for (const ClipPath &path : p_paths) {
		_add(path, false, false);
	}
}

void PolygonClipper::add_open_subject(const ClipPath &p_path) {
	_add(p_path, false, true);
}

void PolygonClipper::add_open_subjects(const ClipPaths &p_paths) {
	for (const ClipPath &path : p_paths) {
		_add(path, false, true);
	}
}

void PolygonClipper::add_clip(const ClipPath &p_path) {
	_add(p_path, true, false);
}

void PolygonClipper::add_clips(const ClipPaths &p_paths) {
	for (const ClipPath &path : p_paths) {
		_add(path, true, false);
	}
}

void PolygonClipper::clear() {
	inputs.clear();
	// A bad precision stays bad; bad paths are gone with the rest.
	invalid_input = !precision_ok;
}

bool PolygonClipper::execute(ClipOperation p_operation, ClipFillRule p_fill_rule, ClipPaths &r_closed) const {
	ClipPaths open;
	return execute(p_operation, p_fill_rule, r_closed, open);
}

bool PolygonClipper::execute(ClipOperation p_operation, ClipFillRule p_fill_rule, ClipPaths &r_closed, ClipPaths &r_open) const {
	r_closed.clear();
	r_open.clear();
	if (invalid_input) {
		return false;
	}
	const ClipperLib::PolyFillType fill = to_library(p_fill_rule);
	try {
		ClipperLib::Clipper clipper;
		// Keep the straight-line vertices the caller gave, as the clipper's other users expect.
		clipper.PreserveCollinear(true);
		bool has_open = false;
		bool any_added = false;
		for (const Input &input : inputs) {
			// Degenerate paths (closed with fewer than three distinct points, open with fewer than
			// two) are refused by the library and simply take no part.
			if (clipper.AddPath(to_integer(input.path, scale), input.clip ? ClipperLib::ptClip : ClipperLib::ptSubject, !input.open)) {
				any_added = true;
				has_open = has_open || input.open;
			}
		}
		// Nothing to solve is a success with nothing in it (the library calls it a failure).
		if (!any_added) {
			return true;
		}
		ClipperLib::Paths closed;
		ClipperLib::Paths open;
		if (has_open) {
			// Open results are only available through the polygon tree.
			ClipperLib::PolyTree tree;
			if (!clipper.Execute(to_library(p_operation), tree, fill, fill)) {
				return false;
			}
			ClipperLib::ClosedPathsFromPolyTree(tree, closed);
			ClipperLib::OpenPathsFromPolyTree(tree, open);
		} else if (!clipper.Execute(to_library(p_operation), closed, fill, fill)) {
			return false;
		}
		append_from_integer(closed, scale, r_closed);
		append_from_integer(open, scale, r_open);
	} catch (...) {
		r_closed.clear();
		r_open.clear();
		return false;
	}
	return true;
}

// ---- Free functions

ClipPaths inflate_paths(const ClipPaths &p_paths, double p_delta, ClipJoin p_join, ClipEnd p_end,
		double p_miter_limit, int p_precision, double p_arc_tolerance) {
	if (!precision_valid(p_precision) || !std::isfinite(p_delta)) {
		return ClipPaths();
	}
	if (p_delta == 0.0) {
		return p_paths;
	}
	const double scale = std::pow(10.0, p_precision);
	double delta = p_delta * scale;
	// Only closed polygons have an inside to shrink into; everything else is outlined at |delta|.
	if (p_end != ClipEnd::POLYGON) {
		delta = std::fabs(delta);
	}
	const double abs_delta = std::fabs(delta);
	const double miter_limit = std::isfinite(p_miter_limit) ? MAX(p_miter_limit, 1.0) : 2.0;

	double max_abs = 0.0;
	for (const ClipPath &path : p_paths) {
		if (!path_fits(path, scale, max_abs)) {
			return ClipPaths();
		}
	}
	// The farthest an offset point can land: a miter tip, a square corner or an arc, all within
	// MAX(miter limit, 2) deltas of its vertex.
	if (!(max_abs + abs_delta * (MAX(miter_limit, 2.0) + 1.0) <= MAX_SCALED_COORD)) {
		return ClipPaths();
	}

	double arc_tolerance = (p_arc_tolerance > 0.0 && std::isfinite(p_arc_tolerance)) ? MIN(p_arc_tolerance, abs_delta) : abs_delta * DEFAULT_ARC_TOLERANCE_FRACTION;
	arc_tolerance = MAX(arc_tolerance, abs_delta * (1.0 - std::cos(Math::PI / MAX_ARC_STEPS_PER_TURN)));

	ClipPaths result;
	try {
		ClipperLib::ClipperOffset offset(miter_limit, arc_tolerance);
		ClipperLib::Paths paths;
		paths.reserve(p_paths.size());
		for (const ClipPath &path : p_paths) {
			paths.push_back(to_integer(path, scale));
		}
		offset.AddPaths(paths, to_library(p_join), to_library(p_end));
		ClipperLib::Paths solution;
		offset.Execute(solution, delta);
		append_from_integer(solution, scale, result);
	} catch (...) {
		return ClipPaths();
	}
	return result;
}

ClipPath simplify_path(const ClipPath &p_path, double p_epsilon, bool p_is_closed) {
	const uint32_t count = p_path.size();
	// A NaN or non-positive epsilon finds nothing closer than itself.
	if (count < 4 || !(p_epsilon > 0.0)) {
		return p_path;
	}
	const double epsilon_squared = p_epsilon * p_epsilon;
	const uint32_t min_remaining = p_is_closed ? 3 : 2;

	LocalVector<uint32_t> prev;
	LocalVector<uint32_t> next;
	LocalVector<double> distance;
	LocalVector<uint8_t> removed;
	prev.resize(count);
	next.resize(count);
	distance.resize(count);
	removed.resize(count);
	for (uint32_t i = 0; i < count; i++) {
		prev[i] = i == 0 ? count - 1 : i - 1;
		next[i] = i + 1 == count ? 0 : i + 1;
		removed[i] = 0;
	}
	auto is_fixed = [&](uint32_t p_index) {
		return !p_is_closed && (p_index == 0 || p_index == count - 1);
	};
	auto measure = [&](uint32_t p_index) {
		return is_fixed(p_index) ? INFINITY : distance_to_line_squared(p_path[p_index], p_path[prev[p_index]], p_path[next[p_index]]);
	};

	// Min-heap of candidates (distance, index); entries go stale when a neighbour is removed and
	// are skipped when their distance no longer matches. Ties go to the lower index.
	struct Candidate {
		double distance;
		uint32_t index;
		bool operator<(const Candidate &p_other) const {
			return distance < p_other.distance || (distance == p_other.distance && index < p_other.index);
		}
	};
	LocalVector<Candidate> heap;
	auto heap_push = [&](Candidate p_candidate) {
		uint32_t hole = heap.size();
		heap.push_back(p_candidate);
		while (hole > 0) {
			const uint32_t parent = (hole - 1) / 2;
			if (!(heap[hole] < heap[parent])) {
				break;
			}
			std::swap(heap[hole], heap[parent]);
			hole = parent;
		}
	};
	auto heap_pop = [&]() {
		const Candidate top = heap[0];
		heap[0] = heap[heap.size() - 1];
		heap.resize(heap.size() - 1);
		uint32_t hole = 0;
		for (;;) {
			const uint32_t left = hole * 2 + 1;
			const uint32_t right = left + 1;
			uint32_t smallest = hole;
			if (left < heap.size() && heap[left] < heap[smallest]) {
				smallest = left;
			}
			if (right < heap.size() && heap[right] < heap[smallest]) {
				smallest = right;
			}
			if (smallest == hole) {
				break;
			}
			std::swap(heap[hole], heap[smallest]);
			hole = smallest;
		}
		return top;
	};

	for (uint32_t i = 0; i < count; i++) {
		distance[i] = measure(i);
		if (distance[i] < epsilon_squared) {
			heap_push({ distance[i], i });
		}
	}
	uint32_t remaining = count;
	while (!heap.is_empty() && remaining > min_remaining) {
		const Candidate candidate = heap_pop();
		if (removed[candidate.index] || candidate.distance != distance[candidate.index]) {
			continue;
		}
		const uint32_t before = prev[candidate.index];
		const uint32_t after = next[candidate.index];
		removed[candidate.index] = 1;
		next[before] = after;
		prev[after] = before;
		remaining--;
		for (uint32_t neighbour : { before, after }) {
			distance[neighbour] = measure(neighbour);
			if (distance[neighbour] < epsilon_squared) {
				heap_push({ distance[neighbour], neighbour });
			}
		}
	}

	ClipPath result;
	result.reserve(remaining);
	for (uint32_t i = 0; i < count; i++) {
		if (!removed[i]) {
			result.push_back(p_path[i]);
		}
	}
	return result;
}

double path_area(const ClipPath &p_path) {
	const uint32_t count = p_path.size();
	if (count < 3) {
		return 0.0;
	}
	double twice_area = 0.0;
	const ClipPoint *previous = &p_path[count - 1];
	for (const ClipPoint &point : p_path) {
		twice_area += (previous->x - point.x) * (previous->y + point.y);
		previous = &point;
	}
	return twice_area * 0.5;
}
