// AStar3D and AStar2D: point table and link bookkeeping, nearest-point queries, the A* route
// search shared by both classes (each consulting its own cost hooks), route assembly and the
// script-visible bindings.
#include "core/math/a_star.h"

#include "core/math/a_star_open_list.h"

#include "core/object/class_db.h"
#include "core/templates/local_vector.h"

// Open-list order: A ranks behind B when its f_score is higher or, with f_scores not ordered
// either way, its g_score is lower. The heap keeps the point that ranks first at its root.
struct AStarPointRanksBehind {
	ZN_INLINE bool operator()(const AStar3D::Point *p_a, const AStar3D::Point *p_b) const {
		if (p_a->f_score > p_b->f_score) {
			return true;
		}
		if (p_a->f_score < p_b->f_score) {
			return false;
		}
		return p_a->g_score < p_b->g_score;
	}
};

// The search of both classes; Owner supplies the cost and filter hooks.
struct AStarSearch {
	typedef AStarOpenList<AStar3D::Point, AStarPointRanksBehind> OpenList;

	template <typename Owner>
	static bool solve(AStar3D *p_graph, Owner *p_owner, AStar3D::Point *p_begin, AStar3D::Point *p_end, bool p_allow_partial_path) {
		p_graph->pass++;
		p_graph->last_closest_point = nullptr;

		if (!p_begin->enabled) {
			return false;
		}
		if (p_begin == p_end) {
			return true;
		}
		if (!p_end->enabled && !p_allow_partial_path) {
			return false;
		}

		const uint64_t pass = p_graph->pass;
		p_begin->g_score = 0;
		p_begin->f_score = p_owner->_estimate_cost(p_begin->id, p_end->id);
		p_begin->closest_g_score = 0;
		p_begin->closest_h_score = p_owner->_estimate_cost(p_begin->id, p_end->id);

		LocalVector<AStar3D::Point *> open_list;
		open_list.push_back(p_begin);

		while (!open_list.is_empty()) {
			AStar3D::Point *p = open_list[0];
			AStar3D::Point *closest = p_graph->last_closest_point;
			if (closest == nullptr || p->closest_h_score < closest->closest_h_score ||
					(p->closest_h_score == closest->closest_h_score && p->closest_g_score < closest->closest_g_score)) {
				p_graph->last_closest_point = p;
			}
			if (p == p_end) {
				return true;
			}

			OpenList::pop(open_list);
			p->closed_pass = pass;

			for (const KeyValue<int64_t, AStar3D::Point *> &kv : p->neighbors) {
				AStar3D::Point *e = kv.value;
				if (!e->enabled || e->closed_pass == pass) {
					continue;
				}
				if (p_graph->neighbor_filter_enabled && p_owner->_filter_neighbor_hook(p->id, e->id)) {
					continue;
				}

				const real_t tentative = p->g_score + p_owner->_compute_cost(p->id, e->id) * e->weight_scale;
				bool is_new = false;
				if (e->open_pass != pass) {
					e->open_pass = pass;
					open_list.push_back(e);
					is_new = true;
				} else if (tentative >= e->g_score) {
					continue;
				}

				e->g_score = tentative;
				e->prev_point = p;
				e->f_score = p_owner->_estimate_cost(e->id, p_end->id) + tentative;
				e->closest_g_score = tentative;
				e->closest_h_score = e->f_score - e->g_score;

				OpenList::rise(open_list, e, is_new);
			}
		}
		return false;
	}

	// Walks prev_point back from the route's last point; the route is start first.
	template <typename T, typename Getter>
	static Vector<T> assemble(AStar3D *p_graph, AStar3D::Point *p_from, AStar3D::Point *p_to, bool p_found, bool p_allow_partial_path, Getter p_get) {
		AStar3D::Point *last = p_to;
		if (!p_found) {
			if (!p_allow_partial_path || p_graph->last_closest_point == nullptr) {
				return Vector<T>();
			}
			last = p_graph->last_closest_point;
		}
		int64_t count = 1;
		for (AStar3D::Point *p = last; p != p_from; p = p->prev_point) {
			count++;
		}
		Vector<T> path;
		CHECK_FAIL_V(path.resize(count) != OK, Vector<T>());
		T *w = path.ptrw();
		int64_t idx = count - 1;
		for (AStar3D::Point *p = last; p != p_from; p = p->prev_point) {
			w[idx--] = p_get(p);
		}
		w[0] = p_get(p_from);
		return path;
	}
};

// ---- AStar3D: points.

int64_t AStar3D::get_available_point_id() const {
	if (!points.has(free_id_hint)) {
		return free_id_hint;
	}
	// Counting past the largest id would overflow: the search continues from 0 instead.
	int64_t cur_new_id = free_id_hint == INT64_MAX ? 0 : free_id_hint + 1;
	while (points.has(cur_new_id)) {
		cur_new_id = cur_new_id == INT64_MAX ? 0 : cur_new_id + 1;
	}
	free_id_hint = cur_new_id;
	return cur_new_id;
}

void AStar3D::add_point(int64_t p_id, const Vector3 &p_pos, real_t p_weight_scale) {
	CHECK_FAIL_MSG(p_id < 0, vformat("Can't add a point with negative id: %d.", p_id));
	CHECK_FAIL_MSG(p_weight_scale < 0.0, vformat("Can't add a point with weight scale less than 0.0: %f.", p_weight_scale));

	Point **existing = points.getptr(p_id);
	if (existing) {
		(*existing)->pos = p_pos;
		(*existing)->weight_scale = p_weight_scale;
		return;
	}
	Point *pt = memnew(Point);
	pt->id = p_id;
	pt->pos = p_pos;
	pt->weight_scale = p_weight_scale;
	pt->enabled = true;
	if (points.insert(p_id, pt) == points.end()) {
		memdelete(pt);
	}
}

Vector3 AStar3D::get_point_position(int64_t p_id) const {
	Point *const *point_entry = points.getptr(p_id);
	CHECK_FAIL_V_MSG(!point_entry, Vector3(), vformat("Can't get point's position. Point with id: %d doesn't exist.", p_id));
	return (*point_entry)->pos;
}

void AStar3D::set_point_position(int64_t p_id, const Vector3 &p_pos) {
	Point **point_entry = points.getptr(p_id);
	CHECK_FAIL_MSG(!point_entry, vformat("Can't set point's position. Point with id: %d doesn't exist.", p_id));
	(*point_entry)->pos = p_pos;
}

real_t AStar3D::get_point_weight_scale(int64_t p_id) const {
	Point *const *point_entry = points.getptr(p_id);
	CHECK_FAIL_V_MSG(!point_entry, 0, vformat("Can't get point's weight scale. Point with id: %d doesn't exist.", p_id));
	return (*point_entry)->weight_scale;
}

void AStar3D::set_point_weight_scale(int64_t p_id, real_t p_weight_scale) {
	Point **point_entry = points.getptr(p_id);
	CHECK_FAIL_MSG(!point_entry, vformat("Can't set point's weight scale. Point with id: %d doesn't exist.", p_id));
	CHECK_FAIL_MSG(p_weight_scale < 0.0, vformat("Can't set point's weight scale less than 0.0: %f.", p_weight_scale));
	(*point_entry)->weight_scale = p_weight_scale;
}

void AStar3D::remove_point(int64_t p_id) {
	Point **point_entry = points.getptr(p_id);
	CHECK_FAIL_MSG(!point_entry, vformat("Can't remove point. Point with id: %d doesn't exist.", p_id));
	Point *p = *point_entry;

	for (const KeyValue<int64_t, Point *> &kv : p->neighbors) {
		segments.erase(Segment(p_id, kv.key));
		kv.value->neighbors.erase(p->id);
		kv.value->back_links.erase(p->id);
	}
	for (const KeyValue<int64_t, Point *> &kv : p->back_links) {
		segments.erase(Segment(p_id, kv.key));
		kv.value->neighbors.erase(p->id);
		kv.value->back_links.erase(p->id);
	}

	memdelete(p);
	points.erase(p_id);
	free_id_hint = p_id;
}

bool AStar3D::has_point(int64_t p_id) const {
	return points.has(p_id);
}

Vector<int64_t> AStar3D::get_point_connections(int64_t p_id) {
	Point **p_entry = points.getptr(p_id);
	CHECK_FAIL_V_MSG(!p_entry, Vector<int64_t>(), vformat("Can't get point's connections. Point with id: %d doesn't exist.", p_id));
	Vector<int64_t> result;
	for (const KeyValue<int64_t, Point *> &kv : (*p_entry)->neighbors) {
		result.push_back(kv.key);
	}
	return result;
}

Vector<int64_t> AStar3D::get_point_ids() {
	Vector<int64_t> result;
	CHECK_FAIL_V(result.resize(points.size()) != OK, Vector<int64_t>());
	int64_t *w = result.ptrw();
	int64_t i = 0;
	for (const KeyValue<int64_t, Point *> &kv : points) {
		w[i++] = kv.key;
	}
	return result;
}

void AStar3D::set_point_disabled(int64_t p_id, bool p_disabled) {
	Point **p_entry = points.getptr(p_id);
	CHECK_FAIL_MSG(!p_entry, vformat("Can't set if point is disabled. Point with id: %d doesn't exist.", p_id));
	(*p_entry)->enabled = !p_disabled;
}

bool AStar3D::is_point_disabled(int64_t p_id) const {
	Point *const *p_entry = points.getptr(p_id);
	CHECK_FAIL_V_MSG(!p_entry, false, vformat("Can't get if point is disabled. Point with id: %d doesn't exist.", p_id));
	return !(*p_entry)->enabled;
}

void AStar3D::set_neighbor_filter_enabled(bool p_enabled) {
	neighbor_filter_enabled = p_enabled;
}

bool AStar3D::is_neighbor_filter_enabled() const {
	return neighbor_filter_enabled;
}

// ---- AStar3D: links.

void AStar3D::connect_points(int64_t p_id, int64_t p_with_id, bool p_bidirectional) {
	CHECK_FAIL_MSG(p_id == p_with_id, vformat("Can't connect point with id: %d to itself.", p_id));
	Point **a_entry = points.getptr(p_id);
	CHECK_FAIL_MSG(!a_entry, vformat("Can't connect points. Point with id: %d doesn't exist.", p_id));
	Point **b_entry = points.getptr(p_with_id);
	CHECK_FAIL_MSG(!b_entry, vformat("Can't connect points. Point with id: %d doesn't exist.", p_with_id));
	Point *a = *a_entry;
	Point *b = *b_entry;

	a->neighbors.insert(b->id, b);
	if (p_bidirectional) {
		b->neighbors.insert(a->id, a);
	} else {
		b->back_links.insert(a->id, a);
	}

	Segment s(p_id, p_with_id);
	if (p_bidirectional) {
		s.direction = Segment::BIDIRECTIONAL;
	}
	HashSet<Segment, Segment>::Iterator element = segments.find(s);
	if (element != segments.end()) {
		s.direction |= element->direction;
		if (s.direction == Segment::BIDIRECTIONAL) {
			// Both links exist now: neither point is a back link of the other.
			a->back_links.erase(b->id);
			b->back_links.erase(a->id);
		}
		segments.erase(s);
	}
	segments.insert(s);
}

void AStar3D::disconnect_points(int64_t p_id, int64_t p_with_id, bool p_bidirectional) {
	Point **a_entry = points.getptr(p_id);
	CHECK_FAIL_MSG(!a_entry, vformat("Can't disconnect points. Point with id: %d doesn't exist.", p_id));
	Point **b_entry = points.getptr(p_with_id);
	CHECK_FAIL_MSG(!b_entry, vformat("Can't disconnect points. Point with id: %d doesn't exist.", p_with_id));
	Point *a = *a_entry;
	Point *b = *b_entry;

	Segment s(p_id, p_with_id);
	const int remove_direction = p_bidirectional ? int(Segment::BIDIRECTIONAL) : int(s.direction);

	HashSet<Segment, Segment>::Iterator element = segments.find(s);
	if (element == segments.end()) {
		return;
	}
	const int stored_direction = element->direction;
	s.direction = uint8_t(stored_direction & ~remove_direction);

	a->neighbors.erase(b->id);
	if (p_bidirectional) {
		b->neighbors.erase(a->id);
		if (stored_direction != Segment::BIDIRECTIONAL) {
			a->back_links.erase(b->id);
			b->back_links.erase(a->id);
		}
	} else {
		if (s.direction == Segment::NONE) {
			b->back_links.erase(a->id);
		} else {
			a->back_links.insert(b->id, b);
		}
	}

	segments.erase(s);
	if (s.direction != Segment::NONE) {
		segments.insert(s);
	}
}

bool AStar3D::are_points_connected(int64_t p_id, int64_t p_with_id, bool p_bidirectional) const {
	const Segment s(p_id, p_with_id);
	const HashSet<Segment, Segment>::Iterator element = segments.find(s);
	return element != segments.end() &&
			(p_bidirectional || (element->direction & s.direction) == s.direction);
}

// ---- AStar3D: table size.

int64_t AStar3D::get_point_count() const {
	return points.size();
}

int64_t AStar3D::get_point_capacity() const {
	return points.get_capacity();
}

void AStar3D::reserve_space(int64_t p_num_nodes) {
	CHECK_FAIL_MSG(p_num_nodes <= 0, vformat("New capacity must be greater than 0, new was: %d.", p_num_nodes));
	// Requests beyond the table's largest capacity are refused by the table itself.
	points.reserve(p_num_nodes > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(p_num_nodes));
}

void AStar3D::clear() {
	last_closest_point = nullptr;
	for (KeyValue<int64_t, Point *> &kv : points) {
		memdelete(kv.value);
	}
	segments.clear();
	points.clear();
	free_id_hint = 0;
}

AStar3D::~AStar3D() {
	clear();
}

// ---- AStar3D: nearest queries.

int64_t AStar3D::get_closest_point(const Vector3 &p_point, bool p_include_disabled) const {
	int64_t closest_id = -1;
	real_t closest_dist = 1e20;
	for (const KeyValue<int64_t, Point *> &kv : points) {
		if (!p_include_disabled && !kv.value->enabled) {
			continue;
		}
		const real_t d = p_point.distance_squared_to(kv.value->pos);
		// Equal distances keep the lowest id, so the answer does not depend on table order.
		if (d > closest_dist || Math::is_nan(d)) {
			continue;
		}
		if (d == closest_dist && kv.key > closest_id) {
			continue;
		}
		closest_dist = d;
		closest_id = kv.key;
	}
	return closest_id;
}

Vector3 AStar3D::get_closest_position_in_segment(const Vector3 &p_point) const {
	real_t closest_dist = 1e20;
	Vector3 closest_point;
	for (const Segment &seg : segments) {
		Point *const *from_entry = points.getptr(seg.low_id);
		Point *const *to_entry = points.getptr(seg.high_id);
		if (!from_entry || !to_entry) {
			continue;
		}
		const Point *from_point = *from_entry;
		const Point *to_point = *to_entry;
		if (!(from_point->enabled && to_point->enabled)) {
			continue;
		}
		const Vector3 s = from_point->pos;
		const Vector3 n = to_point->pos - s;
		const real_t l = n.dot(n);
		Vector3 p;
		if (l < real_t(1e-20)) {
			p = s;
		} else {
			const real_t t = n.dot(p_point - s) / l;
			if (t <= 0) {
				p = s;
			} else if (t >= 1) {
				p = to_point->pos;
			} else {
				p = s + n * t;
			}
		}
		const real_t d = p_point.distance_squared_to(p);
		if (d < closest_dist) {
			closest_point = p;
			closest_dist = d;
		}
	}
	return closest_point;
}

// ---- AStar3D: hooks and routes.

bool AStar3D::_filter_neighbor_hook(int64_t p_from_id, int64_t p_neighbor_id) const {
	// No override answering keeps the neighbour.
	bool skip = false;
	return astar_hook_override(this, AStarHook::point_filter_neighbor(), filter_neighbor_override, p_from_id, p_neighbor_id, skip) && skip;
}

real_t AStar3D::_estimate_cost(int64_t p_from_id, int64_t p_end_id) {
	float cost = 0;
	if (astar_hook_override(this, AStarHook::point_estimate_cost(), estimate_cost_override, p_from_id, p_end_id, cost)) {
		return cost;
	}
	Point **from_entry = points.getptr(p_from_id);
	CHECK_FAIL_V_MSG(!from_entry, 0, vformat("Can't estimate cost. Point with id: %d doesn't exist.", p_from_id));
	Point **end_entry = points.getptr(p_end_id);
	CHECK_FAIL_V_MSG(!end_entry, 0, vformat("Can't estimate cost. Point with id: %d doesn't exist.", p_end_id));
	return (*from_entry)->pos.distance_to((*end_entry)->pos);
}

real_t AStar3D::_compute_cost(int64_t p_from_id, int64_t p_to_id) {
	float cost = 0;
	if (astar_hook_override(this, AStarHook::point_compute_cost(), compute_cost_override, p_from_id, p_to_id, cost)) {
		return cost;
	}
	Point **from_entry = points.getptr(p_from_id);
	CHECK_FAIL_V_MSG(!from_entry, 0, vformat("Can't compute cost. Point with id: %d doesn't exist.", p_from_id));
	Point **to_entry = points.getptr(p_to_id);
	CHECK_FAIL_V_MSG(!to_entry, 0, vformat("Can't compute cost. Point with id: %d doesn't exist.", p_to_id));
	return (*from_entry)->pos.distance_to((*to_entry)->pos);
}

bool AStar3D::_solve(Point *p_begin, Point *p_end, bool p_allow_partial_path) {
	return AStarSearch::solve(this, this, p_begin, p_end, p_allow_partial_path);
}

Vector<Vector3> AStar3D::get_point_path(int64_t p_from_id, int64_t p_to_id, bool p_allow_partial_path) {
	Point **a_entry = points.getptr(p_from_id);
	CHECK_FAIL_V_MSG(!a_entry, Vector<Vector3>(), vformat("Can't get point path. Point with id: %d doesn't exist.", p_from_id));
	Point **b_entry = points.getptr(p_to_id);
	CHECK_FAIL_V_MSG(!b_entry, Vector<Vector3>(), vformat("Can't get point path. Point with id: %d doesn't exist.", p_to_id));
	Point *a = *a_entry;
	Point *b = *b_entry;
	const bool found = _solve(a, b, p_allow_partial_path);
	return AStarSearch::assemble<Vector3>(this, a, b, found, p_allow_partial_path, [](const Point *p_p) { return p_p->pos; });
}

Vector<int64_t> AStar3D::get_id_path(int64_t p_from_id, int64_t p_to_id, bool p_allow_partial_path) {
	Point **a_entry = points.getptr(p_from_id);
	CHECK_FAIL_V_MSG(!a_entry, Vector<int64_t>(), vformat("Can't get id path. Point with id: %d doesn't exist.", p_from_id));
	Point **b_entry = points.getptr(p_to_id);
	CHECK_FAIL_V_MSG(!b_entry, Vector<int64_t>(), vformat("Can't get id path. Point with id: %d doesn't exist.", p_to_id));
	Point *a = *a_entry;
	Point *b = *b_entry;
	const bool found = _solve(a, b, p_allow_partial_path);
	return AStarSearch::assemble<int64_t>(this, a, b, found, p_allow_partial_path, [](const Point *p_p) { return p_p->id; });
}

Vector<int64_t> AStar3D::_get_id_path_compat(int64_t p_from_id, int64_t p_to_id) {
	return get_id_path(p_from_id, p_to_id, false);
}

Vector<Vector3> AStar3D::_get_point_path_compat(int64_t p_from_id, int64_t p_to_id) {
	return get_point_path(p_from_id, p_to_id, false);
}

void AStar3D::_bind_methods() {
	ClassDB::bind_method("get_available_point_id", &AStar3D::get_available_point_id);
	ClassDB::bind_method("add_point", &AStar3D::add_point, 1.0);
	ClassDB::bind_method("get_point_position", &AStar3D::get_point_position);
	ClassDB::bind_method("set_point_position", &AStar3D::set_point_position);
	ClassDB::bind_method("get_point_weight_scale", &AStar3D::get_point_weight_scale);
	ClassDB::bind_method("set_point_weight_scale", &AStar3D::set_point_weight_scale);
	ClassDB::bind_method("remove_point", &AStar3D::remove_point);
	ClassDB::bind_method("has_point", &AStar3D::has_point);
	ClassDB::bind_method("get_point_connections", &AStar3D::get_point_connections);
	ClassDB::bind_method("get_point_ids", &AStar3D::get_point_ids);

	ClassDB::bind_method("set_point_disabled", &AStar3D::set_point_disabled, true);
	ClassDB::bind_method("is_point_disabled", &AStar3D::is_point_disabled);

	ClassDB::bind_method("set_neighbor_filter_enabled", &AStar3D::set_neighbor_filter_enabled);
	ClassDB::bind_method("is_neighbor_filter_enabled", &AStar3D::is_neighbor_filter_enabled);

	ClassDB::bind_method("connect_points", &AStar3D::connect_points, true);
	ClassDB::bind_method("disconnect_points", &AStar3D::disconnect_points, true);
	ClassDB::bind_method("are_points_connected", &AStar3D::are_points_connected, true);

	ClassDB::bind_method("get_point_count", &AStar3D::get_point_count);
	ClassDB::bind_method("get_point_capacity", &AStar3D::get_point_capacity);
	ClassDB::bind_method("reserve_space", &AStar3D::reserve_space);
	ClassDB::bind_method("clear", &AStar3D::clear);

	ClassDB::bind_method("get_closest_point", &AStar3D::get_closest_point, false);
	ClassDB::bind_method("get_closest_position_in_segment", &AStar3D::get_closest_position_in_segment);

	ClassDB::bind_method("get_point_path", &AStar3D::get_point_path, false);
	ClassDB::bind_method("get_id_path", &AStar3D::get_id_path, false);

	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::BOOL, "neighbor_filter_enabled"), "set_neighbor_filter_enabled", "is_neighbor_filter_enabled");

	ClassDB::bind_compatibility_method("get_id_path", &AStar3D::_get_id_path_compat);
	ClassDB::bind_compatibility_method("get_point_path", &AStar3D::_get_point_path_compat);
}

// ---- AStar2D.

AStar2D::AStar2D() {
	graph = memnew(AStar3D);
}

AStar2D::~AStar2D() {
	memdelete(graph);
}

int64_t AStar2D::get_available_point_id() const {
	return graph->get_available_point_id();
}

void AStar2D::add_point(int64_t p_id, const Vector2 &p_pos, real_t p_weight_scale) {
	graph->add_point(p_id, Vector3(p_pos.x, p_pos.y, 0), p_weight_scale);
}

Vector2 AStar2D::get_point_position(int64_t p_id) const {
	const Vector3 p = graph->get_point_position(p_id);
	return Vector2(p.x, p.y);
}

void AStar2D::set_point_position(int64_t p_id, const Vector2 &p_pos) {
	graph->set_point_position(p_id, Vector3(p_pos.x, p_pos.y, 0));
}

real_t AStar2D::get_point_weight_scale(int64_t p_id) const {
	return graph->get_point_weight_scale(p_id);
}

void AStar2D::set_point_weight_scale(int64_t p_id, real_t p_weight_scale) {
	graph->set_point_weight_scale(p_id, p_weight_scale);
}

void AStar2D::remove_point(int64_t p_id) {
	graph->remove_point(p_id);
}

bool AStar2D::has_point(int64_t p_id) const {
	return graph->has_point(p_id);
}

Vector<int64_t> AStar2D::get_point_connections(int64_t p_id) {
	return graph->get_point_connections(p_id);
}

Vector<int64_t> AStar2D::get_point_ids() {
	return graph->get_point_ids();
}

void AStar2D::set_neighbor_filter_enabled(bool p_enabled) {
	graph->set_neighbor_filter_enabled(p_enabled);
}

bool AStar2D::is_neighbor_filter_enabled() const {
	return graph->is_neighbor_filter_enabled();
}

void AStar2D::set_point_disabled(int64_t p_id, bool p_disabled) {
	graph->set_point_disabled(p_id, p_disabled);
}

bool AStar2D::is_point_disabled(int64_t p_id) const {
	return graph->is_point_disabled(p_id);
}

void AStar2D::connect_points(int64_t p_id, int64_t p_with_id, bool p_bidirectional) {
	graph->connect_points(p_id, p_with_id, p_bidirectional);
}

void AStar2D::disconnect_points(int64_t p_id, int64_t p_with_id, bool p_bidirectional) {
	graph->disconnect_points(p_id, p_with_id, p_bidirectional);
}

bool AStar2D::are_points_connected(int64_t p_id, int64_t p_with_id, bool p_bidirectional) const {
	return graph->are_points_connected(p_id, p_with_id, p_bidirectional);
}

int64_t AStar2D::get_point_count() const {
	return graph->get_point_count();
}

int64_t AStar2D::get_point_capacity() const {
	return graph->get_point_capacity();
}

void AStar2D::reserve_space(int64_t p_num_nodes) {
	graph->reserve_space(p_num_nodes);
}

void AStar2D::clear() {
	graph->clear();
}

int64_t AStar2D::get_closest_point(const Vector2 &p_point, bool p_include_disabled) const {
	return graph->get_closest_point(Vector3(p_point.x, p_point.y, 0), p_include_disabled);
}

Vector2 AStar2D::get_closest_position_in_segment(const Vector2 &p_point) const {
	const Vector3 p = graph->get_closest_position_in_segment(Vector3(p_point.x, p_point.y, 0));
	return Vector2(p.x, p.y);
}

bool AStar2D::_filter_neighbor_hook(int64_t p_from_id, int64_t p_neighbor_id) const {
	// No override answering keeps the neighbour.
	bool skip = false;
	return astar_hook_override(this, AStarHook::point_filter_neighbor(), filter_neighbor_override, p_from_id, p_neighbor_id, skip) && skip;
}

real_t AStar2D::_estimate_cost(int64_t p_from_id, int64_t p_end_id) {
	float cost = 0;
	if (astar_hook_override(this, AStarHook::point_estimate_cost(), estimate_cost_override, p_from_id, p_end_id, cost)) {
		return cost;
	}
	AStar3D::Point **from_entry = graph->points.getptr(p_from_id);
	CHECK_FAIL_V_MSG(!from_entry, 0, vformat("Can't estimate cost. Point with id: %d doesn't exist.", p_from_id));
	AStar3D::Point **end_entry = graph->points.getptr(p_end_id);
	CHECK_FAIL_V_MSG(!end_entry, 0, vformat("Can't estimate cost. Point with id: %d doesn't exist.", p_end_id));
	return (*from_entry)->pos.distance_to((*end_entry)->pos);
}

real_t AStar2D::_compute_cost(int64_t p_from_id, int64_t p_to_id) {
	float cost = 0;
	if (astar_hook_override(this, AStarHook::point_compute_cost(), compute_cost_override, p_from_id, p_to_id, cost)) {
		return cost;
	}
	AStar3D::Point **from_entry = graph->points.getptr(p_from_id);
	CHECK_FAIL_V_MSG(!from_entry, 0, vformat("Can't compute cost. Point with id: %d doesn't exist.", p_from_id));
	AStar3D::Point **to_entry = graph->points.getptr(p_to_id);
	CHECK_FAIL_V_MSG(!to_entry, 0, vformat("Can't compute cost. Point with id: %d doesn't exist.", p_to_id));
	return (*from_entry)->pos.distance_to((*to_entry)->pos);
}

bool AStar2D::_solve(AStar3D::Point *p_begin, AStar3D::Point *p_end, bool p_allow_partial_path) {
	return AStarSearch::solve(graph, this, p_begin, p_end, p_allow_partial_path);
}

Vector<Vector2> AStar2D::get_point_path(int64_t p_from_id, int64_t p_to_id, bool p_allow_partial_path) {
	AStar3D::Point **a_entry = graph->points.getptr(p_from_id);
	CHECK_FAIL_V_MSG(!a_entry, Vector<Vector2>(), vformat("Can't get point path. Point with id: %d doesn't exist.", p_from_id));
	AStar3D::Point **b_entry = graph->points.getptr(p_to_id);
	CHECK_FAIL_V_MSG(!b_entry, Vector<Vector2>(), vformat("Can't get point path. Point with id: %d doesn't exist.", p_to_id));
	AStar3D::Point *a = *a_entry;
	AStar3D::Point *b = *b_entry;
	const bool found = _solve(a, b, p_allow_partial_path);
	return AStarSearch::assemble<Vector2>(graph, a, b, found, p_allow_partial_path, [](const AStar3D::Point *p_p) { return Vector2(p_p->pos.x, p_p->pos.y); });
}

Vector<int64_t> AStar2D::get_id_path(int64_t p_from_id, int64_t p_to_id, bool p_allow_partial_path) {
	AStar3D::Point **a_entry = graph->points.getptr(p_from_id);
	CHECK_FAIL_V_MSG(!a_entry, Vector<int64_t>(), vformat("Can't get id path. Point with id: %d doesn't exist.", p_from_id));
	AStar3D::Point **to_entry = graph->points.getptr(p_to_id);
	CHECK_FAIL_V_MSG(!to_entry, Vector<int64_t>(), vformat("Can't get id path. Point with id: %d doesn't exist.", p_to_id));
	AStar3D::Point *a = *a_entry;
	AStar3D::Point *b = *to_entry;
	const bool found = _solve(a, b, p_allow_partial_path);
	return AStarSearch::assemble<int64_t>(graph, a, b, found, p_allow_partial_path, [](const AStar3D::Point *p_p) { return p_p->id; });
}

Vector<int64_t> AStar2D::_get_id_path_compat(int64_t p_from_id, int64_t p_to_id) {
	return get_id_path(p_from_id, p_to_id, false);
}

Vector<Vector2> AStar2D::_get_point_path_compat(int64_t p_from_id, int64_t p_to_id) {
	return get_point_path(p_from_id, p_to_id, false);
}

void AStar2D::_bind_methods() {
	ClassDB::bind_method("get_available_point_id", &AStar2D::get_available_point_id);
	ClassDB::bind_method("add_point", &AStar2D::add_point, 1.0);
	ClassDB::bind_method("get_point_position", &AStar2D::get_point_position);
	ClassDB::bind_method("set_point_position", &AStar2D::set_point_position);
	ClassDB::bind_method("get_point_weight_scale", &AStar2D::get_point_weight_scale);
	ClassDB::bind_method("set_point_weight_scale", &AStar2D::set_point_weight_scale);
	ClassDB::bind_method("remove_point", &AStar2D::remove_point);
	ClassDB::bind_method("has_point", &AStar2D::has_point);
	ClassDB::bind_method("get_point_connections", &AStar2D::get_point_connections);
	ClassDB::bind_method("get_point_ids", &AStar2D::get_point_ids);

	ClassDB::bind_method("set_neighbor_filter_enabled", &AStar2D::set_neighbor_filter_enabled);
	ClassDB::bind_method("is_neighbor_filter_enabled", &AStar2D::is_neighbor_filter_enabled);

	ClassDB::bind_method("set_point_disabled", &AStar2D::set_point_disabled, true);
	ClassDB::bind_method("is_point_disabled", &AStar2D::is_point_disabled);

	ClassDB::bind_method("connect_points", &AStar2D::connect_points, true);
	ClassDB::bind_method("disconnect_points", &AStar2D::disconnect_points, true);
	ClassDB::bind_method("are_points_connected", &AStar2D::are_points_connected, true);

	ClassDB::bind_method("get_point_count", &AStar2D::get_point_count);
	ClassDB::bind_method("get_point_capacity", &AStar2D::get_point_capacity);
	ClassDB::bind_method("reserve_space", &AStar2D::reserve_space);
	ClassDB::bind_method("clear", &AStar2D::clear);

	ClassDB::bind_method("get_closest_point", &AStar2D::get_closest_point, false);
	ClassDB::bind_method("get_closest_position_in_segment", &AStar2D::get_closest_position_in_segment);

	ClassDB::bind_method("get_point_path", &AStar2D::get_point_path, false);
	ClassDB::bind_method("get_id_path", &AStar2D::get_id_path, false);

	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::BOOL, "neighbor_filter_enabled"), "set_neighbor_filter_enabled", "is_neighbor_filter_enabled");

	ClassDB::bind_compatibility_method("get_id_path", &AStar2D::_get_id_path_compat);
	ClassDB::bind_compatibility_method("get_point_path", &AStar2D::_get_point_path_compat);
}
