// AStar3D and AStar2D: graphs of caller-numbered points with one-way or two-way links, searched
// for shortest routes with A*. Step costs and the estimate can be replaced by a script or a native
// extension; a third hook lets them veto neighbours. AStar2D keeps an AStar3D inside and runs its
// own search.
#pragma once

#include "core/math/a_star_hooks.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/object/ref_counted.h"
#include "core/templates/a_hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/hashfuncs.h"
#include "core/variant/variant.h"

// Stores a graph as Point records looked up by id, each linked to its neighbours by direct
// pointers, beside a set holding one Segment per linked pair with the directions that link allows.
// Search scores and route links sit inside the points, so a path query writes to the graph it
// reads, and one search has to finish before the next starts. AStar2D gets at the private points
// and segments through friendship, but keeps its own solver and hook caches, so overrides on a 2D
// object stay apart from those of the graph inside it.
class AStar3D : public RefCounted {
	ZCLASS(AStar3D, RefCounted);
	friend class AStar2D;
	friend struct AStarSearch;

public:
	// One node of the graph: id, position, weight and on/off state first, then its links, then
	// working values that have meaning only for the search that last wrote them.
	struct Point {
		Point() :
				neighbors(4u), back_links(4u) {}

		int64_t id = 0;
		Vector3 pos;
		// A bare Point is disabled and has weight 0, while add_point defaults to weight 1, so
		// whoever creates the record has to fill in both.
		real_t weight_scale = 0;
		bool enabled = false;

		// Raw pointers keyed by the other point's id. A point that goes away must first leave the
		// maps of the points linked with it, or their entries dangle.
		AHashMap<int64_t, Point *> neighbors;
		AHashMap<int64_t, Point *> back_links;

		Point *prev_point = nullptr;
		real_t g_score = 0;
		real_t f_score = 0;
		// Stamps to compare with the graph's pass number. They start at 0 and pass starts at 1, so
		// a new point carries no mark of a current search and nothing has to be reset for it.
		uint64_t open_pass = 0;
		uint64_t closed_pass = 0;
		real_t closest_g_score = 0;
		real_t closest_h_score = 0;
	};

	// A link between two points, keyed by the unordered pair of ids. Segment(3, 7) and Segment(7,
	// 3) both get low_id 3 and high_id 7; the first is FORWARD, the second BACKWARD.
	struct Segment {
		enum {
			NONE = 0,
			FORWARD = 1,
			BACKWARD = 2,
			// The directions are bits, so 1 | 2 = 3 means both, and one direction can be added or
			// taken away without touching the other.
			BIDIRECTIONAL = FORWARD | BACKWARD,
		};

		int64_t low_id = 0;
		int64_t high_id = 0;
		uint8_t direction = NONE;

		static uint32_t hash(const Segment &p_seg) {
			// Each id is hashed to 32 bits and given its own half of the word, which is then
			// hashed again. The direction stays out, because segments that compare equal must hash
			// equal.
			const uint64_t word = (uint64_t(hash_one_uint64(uint64_t(p_seg.low_id))) << 32) | uint64_t(hash_one_uint64(uint64_t(p_seg.high_id)));
			return hash_one_uint64(word);
		}
		// Direction is ignored here too, so a lookup finds the pair whichever way it was asked
		// for; the caller still has to compare the direction bits.
		bool operator==(const Segment &p_s) const { return low_id == p_s.low_id && high_id == p_s.high_id; }

		Segment() {}
		Segment(int64_t p_from, int64_t p_to) {
			// Two equal ids fall into the else branch and come out as BACKWARD.
			if (p_from < p_to) {
				low_id = p_from;
				high_id = p_to;
				direction = FORWARD;
			} else {
				low_id = p_to;
				high_id = p_from;
				direction = BACKWARD;
			}
		}
	};

private:
	// Advanced by get_available_point_id, which callers see as a query.
	mutable int64_t free_id_hint = 0;
	uint64_t pass = 1;
	AHashMap<int64_t, Point *> points;
	// Segment is also passed as the hasher, which is why it has a static hash().
	HashSet<Segment, Segment> segments;
	// Borrowed from points, so it's good only while that point exists.
	Point *last_closest_point = nullptr;
	bool neighbor_filter_enabled = false;
	// The extension implementations of the hooks, looked up on first use (the filter is asked
	// from const code).
	mutable AStarHookCache filter_neighbor_override;
	AStarHookCache estimate_cost_override;
	AStarHookCache compute_cost_override;

	bool _solve(Point *p_begin, Point *p_end, bool p_allow_partial_path);

protected:
	static void _bind_methods();

	// Compatibility forms without the partial-path flag.
	Vector<int64_t> _get_id_path_compat(int64_t p_from_id, int64_t p_to_id);
	Vector<Vector3> _get_point_path_compat(int64_t p_from_id, int64_t p_to_id);

public:
	// Asks a script's or an extension's "_filter_neighbor"; false when no override answers.
	bool _filter_neighbor_hook(int64_t p_from_id, int64_t p_neighbor_id) const;

	// The cost hooks get ids, not Point records, and aren't const, which is one reason the path
	// queries aren't const either.
	virtual real_t _estimate_cost(int64_t p_from_id, int64_t p_end_id);
	virtual real_t _compute_cost(int64_t p_from_id, int64_t p_to_id);

	int64_t get_available_point_id() const;

	void add_point(int64_t p_id, const Vector3 &p_pos, real_t p_weight_scale = 1);
	Vector3 get_point_position(int64_t p_id) const;
	void set_point_position(int64_t p_id, const Vector3 &p_pos);
	real_t get_point_weight_scale(int64_t p_id) const;
	void set_point_weight_scale(int64_t p_id, real_t p_weight_scale);
	void remove_point(int64_t p_id);
	bool has_point(int64_t p_id) const;
	Vector<int64_t> get_point_connections(int64_t p_id);
	Vector<int64_t> get_point_ids();

	void set_point_disabled(int64_t p_id, bool p_disabled = true);
	bool is_point_disabled(int64_t p_id) const;

	void set_neighbor_filter_enabled(bool p_enabled);
	bool is_neighbor_filter_enabled() const;

	// Links go both ways unless p_bidirectional is false; a one-way link runs from p_id to
	// p_with_id.
	void connect_points(int64_t p_id, int64_t p_with_id, bool p_bidirectional = true);
	void disconnect_points(int64_t p_id, int64_t p_with_id, bool p_bidirectional = true);
	bool are_points_connected(int64_t p_id, int64_t p_with_id, bool p_bidirectional = true) const;

	int64_t get_point_count() const;
	int64_t get_point_capacity() const;
	void reserve_space(int64_t p_num_nodes);
	void clear();

	int64_t get_closest_point(const Vector3 &p_point, bool p_include_disabled = false) const;
	Vector3 get_closest_position_in_segment(const Vector3 &p_point) const;

	Vector<Vector3> get_point_path(int64_t p_from_id, int64_t p_to_id, bool p_allow_partial_path = false);
	Vector<int64_t> get_id_path(int64_t p_from_id, int64_t p_to_id, bool p_allow_partial_path = false);

	AStar3D() {}
	~AStar3D();
};

// Built around an AStar3D instead of deriving from it, so a 2D object can't be passed where an
// AStar3D is expected.
class AStar2D : public RefCounted {
	ZCLASS(AStar2D, RefCounted);
	friend struct AStarSearch;

	// Null until the constructor sets it, and the point storage lives behind it, so it must be
	// there before a point is touched.
	AStar3D *graph = nullptr;
	mutable AStarHookCache filter_neighbor_override;
	AStarHookCache estimate_cost_override;
	AStarHookCache compute_cost_override;

	// Works on the inner graph's Point records, so the scores and route links of a 2D search are
	// left in that graph.
	bool _solve(AStar3D::Point *p_begin, AStar3D::Point *p_end, bool p_allow_partial_path);

protected:
	static void _bind_methods();

	Vector<int64_t> _get_id_path_compat(int64_t p_from_id, int64_t p_to_id);
	Vector<Vector2> _get_point_path_compat(int64_t p_from_id, int64_t p_to_id);

public:
	bool _filter_neighbor_hook(int64_t p_from_id, int64_t p_neighbor_id) const;

	virtual real_t _estimate_cost(int64_t p_from_id, int64_t p_end_id);
	virtual real_t _compute_cost(int64_t p_from_id, int64_t p_to_id);

	int64_t get_available_point_id() const;

	void add_point(int64_t p_id, const Vector2 &p_pos, real_t p_weight_scale = 1);
	Vector2 get_point_position(int64_t p_id) const;
	void set_point_position(int64_t p_id, const Vector2 &p_pos);
	real_t get_point_weight_scale(int64_t p_id) const;
	void set_point_weight_scale(int64_t p_id, real_t p_weight_scale);
	void remove_point(int64_t p_id);
	bool has_point(int64_t p_id) const;
	Vector<int64_t> get_point_connections(int64_t p_id);
	Vector<int64_t> get_point_ids();

	void set_neighbor_filter_enabled(bool p_enabled);
	bool is_neighbor_filter_enabled() const;

	void set_point_disabled(int64_t p_id, bool p_disabled = true);
	bool is_point_disabled(int64_t p_id) const;

	void connect_points(int64_t p_id, int64_t p_with_id, bool p_bidirectional = true);
	void disconnect_points(int64_t p_id, int64_t p_with_id, bool p_bidirectional = true);
	bool are_points_connected(int64_t p_id, int64_t p_with_id, bool p_bidirectional = true) const;

	int64_t get_point_count() const;
	int64_t get_point_capacity() const;
	void reserve_space(int64_t p_num_nodes);
	void clear();

	int64_t get_closest_point(const Vector2 &p_point, bool p_include_disabled = false) const;
	Vector2 get_closest_position_in_segment(const Vector2 &p_point) const;

	Vector<Vector2> get_point_path(int64_t p_from_id, int64_t p_to_id, bool p_allow_partial_path = false);
	Vector<int64_t> get_id_path(int64_t p_from_id, int64_t p_to_id, bool p_allow_partial_path = false);

	AStar2D();
	~AStar2D();
};
