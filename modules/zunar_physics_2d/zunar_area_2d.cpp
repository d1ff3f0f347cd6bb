// ZunarArea2D: parameters, gravity at a point, and the counting and delivery of overlap events.

#include "modules/zunar_physics_2d/zunar_area_2d.h"

#include "core/errors/error_macros.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include <atomic>
#include <cmath>

// Mixes all four fields of the key, so pairs of shapes that differ only in one index usually land
// in different buckets.
size_t ZunarArea2D::BodyKeyHash::operator()(const BodyKey &p_key) const {
	uint64_t h = p_key.rid.get_id() * 0x9E3779B97F4A7C15ull;
	h ^= uint64_t(p_key.instance_id) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
	// Packs both shape indices into one number: other shape 2 and own shape 3 give 0x200000003.
	// The casts to 32 bits keep a negative index from spreading its sign into the other half.
	h ^= (uint64_t(uint32_t(p_key.other_shape)) << 32 | uint32_t(p_key.self_shape)) + (h << 6) + (h >> 2);
	return size_t(h);
}

// Sums the changes per key and keeps the entries in the order in which the keys first came up. An
// enter and an exit of the same pair before delivery add up to 0, and _deliver skips such an
// entry.
void ZunarArea2D::EventCounts::add(const BodyKey &p_key, int p_delta) {
	const auto found = index.find(p_key);
	if (found != index.end()) {
		entries[found->second].second += p_delta;
		return;
	}
	// Has to run before the entry is appended, while the size is still the position the new entry
	// will get.
	index.emplace(p_key, entries.size());
	entries.emplace_back(p_key, p_delta);
}

ZunarArea2D::~ZunarArea2D() {
	if (space) {
		// The space must not be left holding a pointer to a destroyed area.
		space->remove_area(this);
	}
}

void ZunarArea2D::_forget_events() {
	monitored_bodies.clear();
	monitored_areas.clear();
	// Tells a _deliver that is running right now that the events it took out are stale.
	events_generation++;
}

// Leaving ends the area's pairs: the areas watching it see it go; its own exits are dropped with
// its other pending events.
void ZunarArea2D::set_space(ZunarSpace2D *p_space) {
	if (space == p_space) {
		return;
	}
	if (space) {
		space->remove_area(this);
	}
	// Has to follow remove_area: exits queued while the pairs end would otherwise survive into the
	// new space.
	_forget_events();
	space = p_space;
	if (space) {
		space->add_area(this);
		mark_moved();
	}
}

void ZunarArea2D::set_transform(const Transform2D &p_transform) {
	ZunarCollisionObject2D::set_transform(p_transform);
	mark_moved();
}

// Entry indices may have moved: the area's entries are registered again.
void ZunarArea2D::_shapes_changed() {
	_reregister_in_broad_phase();
}

// One active mode out of the three is enough. set_param compares this before and after a change.
bool ZunarArea2D::has_space_override() const {
	return gravity_override_mode != PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED || linear_damp_override_mode != PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED || angular_damp_override_mode != PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED;
}

void ZunarArea2D::set_param(PhysicsServer2D::AreaParameter p_param, const Variant &p_value) {
	switch (p_param) {
		case PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE:
		case PhysicsServer2D::AREA_PARAM_LINEAR_DAMP_OVERRIDE_MODE:
		case PhysicsServer2D::AREA_PARAM_ANGULAR_DAMP_OVERRIDE_MODE: {
			// Checked as a plain number before it becomes an enum value; a refused mode leaves the
			// old one in place.
			const int mode = p_value;
			CHECK_FAIL_MSG(mode < PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED || mode > PhysicsServer2D::AREA_SPACE_OVERRIDE_REPLACE_COMBINE, "Unknown area override mode.");
			const PhysicsServer2D::AreaSpaceOverrideMode m = PhysicsServer2D::AreaSpaceOverrideMode(mode);
			// Switching overriding on or off ends the area's pairs; the pairs made afresh decide
			// again whether the area acts on the bodies inside it.
			const bool had_override = has_space_override();
			if (p_param == PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE) {
				gravity_override_mode = m;
			} else if (p_param == PhysicsServer2D::AREA_PARAM_LINEAR_DAMP_OVERRIDE_MODE) {
				linear_damp_override_mode = m;
			} else {
				angular_damp_override_mode = m;
			}
			// With both damping modes disabled, enabling gravity override turns the answer from
			// false to true and the pairs are remade. If linear damping already overrides, the
			// answer stays true and the pairs are kept.
			if (had_override != has_space_override()) {
				_reregister_in_broad_phase();
			}
		} break;
		case PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR: {
			const Vector2 v = p_value;
			CHECK_FAIL_MSG(!std::isfinite(v.x) || !std::isfinite(v.y), "Area parameters must be finite.");
			gravity_vector = v;
		} break;
		case PhysicsServer2D::AREA_PARAM_GRAVITY_IS_POINT:
			gravity_is_point = p_value;
			break;
		case PhysicsServer2D::AREA_PARAM_PRIORITY:
			priority = p_value;
			break;
		case PhysicsServer2D::AREA_PARAM_GRAVITY:
		case PhysicsServer2D::AREA_PARAM_GRAVITY_POINT_UNIT_DISTANCE:
		case PhysicsServer2D::AREA_PARAM_LINEAR_DAMP:
		case PhysicsServer2D::AREA_PARAM_ANGULAR_DAMP: {
			// These four share one check: NaN or infinity is refused and the parameter keeps its
			// former value.
			const real_t v = p_value;
			CHECK_FAIL_MSG(!std::isfinite(v), "Area parameters must be finite.");
			if (p_param == PhysicsServer2D::AREA_PARAM_GRAVITY) {
				gravity = v;
			} else if (p_param == PhysicsServer2D::AREA_PARAM_GRAVITY_POINT_UNIT_DISTANCE) {
				gravity_point_unit_distance = v;
			} else if (p_param == PhysicsServer2D::AREA_PARAM_LINEAR_DAMP) {
				linear_damp = v;
			} else {
				angular_damp = v;
			}
		} break;
	}
}

Variant ZunarArea2D::get_param(PhysicsServer2D::AreaParameter p_param) const {
	switch (p_param) {
		case PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE:
			return int(gravity_override_mode);
		case PhysicsServer2D::AREA_PARAM_GRAVITY:
			return gravity;
		case PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR:
			return gravity_vector;
		case PhysicsServer2D::AREA_PARAM_GRAVITY_IS_POINT:
			return gravity_is_point;
		case PhysicsServer2D::AREA_PARAM_GRAVITY_POINT_UNIT_DISTANCE:
			return gravity_point_unit_distance;
		case PhysicsServer2D::AREA_PARAM_LINEAR_DAMP_OVERRIDE_MODE:
			return int(linear_damp_override_mode);
		case PhysicsServer2D::AREA_PARAM_LINEAR_DAMP:
			return linear_damp;
		case PhysicsServer2D::AREA_PARAM_ANGULAR_DAMP_OVERRIDE_MODE:
			return int(angular_damp_override_mode);
		case PhysicsServer2D::AREA_PARAM_ANGULAR_DAMP:
			return angular_damp;
		case PhysicsServer2D::AREA_PARAM_PRIORITY:
			return priority;
	}
	return Variant();
}

Vector2 ZunarArea2D::compute_gravity_at(const Vector2 &p_position) const {
	// Directional gravity is the same everywhere and ignores the area's transform. For point
	// gravity the vector is instead a position local to the area, which the transform carries into
	// the space of p_position.
	if (!gravity_is_point) {
		return gravity_vector * gravity;
	}
	const Vector2 d = transform.xform(gravity_vector) - p_position;
	if (gravity_point_unit_distance > 0) {
		const real_t l = d.length_squared();
		// At the centre itself there is no direction, and the division below would be by zero.
		if (l <= 0) {
			return Vector2();
		}
		// Falls with the square of the distance and equals the set gravity at the unit distance.
		// With gravity 980 and unit distance 100, a point 200 away gets 980 * 100 * 100 / 40000 =
		// 245.
		return d.normalized() * (gravity * gravity_point_unit_distance * gravity_point_unit_distance / l);
	}
	// Without a unit distance the pull has the same strength at any distance.
	return d.normalized() * gravity;
}

void ZunarArea2D::set_monitorable(bool p_monitorable) {
	if (monitorable == p_monitorable) {
		return;
	}
	monitorable = p_monitorable;
	// The space makes the entries static or not at its next update; the pairs of the area are
	// re-tested in the next step, and the areas watching it see it appear or go.
	mark_moved();
}

void ZunarArea2D::set_monitor_callback(const Callable &p_callback) {
	_reregister_in_broad_phase();
	monitor_callback = p_callback;
	// Comes last so that nothing queued for the old callback reaches the new one. It drops pending
	// events of bodies and areas alike, and the pairs made afresh report again what overlaps.
	_forget_events();
}

void ZunarArea2D::set_area_monitor_callback(const Callable &p_callback) {
	_reregister_in_broad_phase();
	area_monitor_callback = p_callback;
	_forget_events();
}

void ZunarArea2D::_queue_monitor_update() {
	CHECK_NULL(get_space());
	// However many events arrive, the area needs to be in the space's list only once.
	if (!monitor_queued) {
		space->add_monitor_query_area(this);
	}
}

void ZunarArea2D::queue_body_enter(const ZunarBody2D *p_body, int p_body_shape, int p_area_shape) {
	// The key holds identifiers and shape indices instead of a pointer, so the event can outlive
	// the body. Each pair of shapes is counted on its own.
	monitored_bodies.add({ p_body->get_self(), p_body->get_instance_id(), p_body_shape, p_area_shape }, 1);
	_queue_monitor_update();
}

void ZunarArea2D::queue_body_exit(const ZunarBody2D *p_body, int p_body_shape, int p_area_shape) {
	monitored_bodies.add({ p_body->get_self(), p_body->get_instance_id(), p_body_shape, p_area_shape }, -1);
	// An exit may arrive when the area has no space any more; it is counted, but there is no space
	// to queue the area with.
	if (space) {
		_queue_monitor_update();
	}
}

void ZunarArea2D::queue_area_enter(const ZunarArea2D *p_other, int p_other_shape, int p_area_shape) {
	monitored_areas.add({ p_other->get_self(), p_other->get_instance_id(), p_other_shape, p_area_shape }, 1);
	_queue_monitor_update();
}

void ZunarArea2D::queue_area_exit(const ZunarArea2D *p_other, int p_other_shape, int p_area_shape) {
	monitored_areas.add({ p_other->get_self(), p_other->get_instance_id(), p_other_shape, p_area_shape }, -1);
	if (space) {
		_queue_monitor_update();
	}
}

// Returns false when the events went stale during delivery, which tells call_queries to stop.
bool ZunarArea2D::_deliver(EventCounts &r_events, Callable &r_callback, std::atomic<bool> &r_failure_reported) {
	if (r_callback.is_null() || r_events.empty()) {
		return true;
	}
	if (!r_callback.is_valid()) {
		// Its object is gone: the callback and its events are dropped without a word.
		r_events.clear();
		r_callback = Callable();
		return true;
	}
	// Taken out before any call, because a callback may queue new events or clear the containers
	// while the loop runs. The clear that follows also empties the index, whose positions no
	// longer lead anywhere.
	const std::vector<std::pair<BodyKey, int>> events = std::move(r_events.entries);
	r_events.clear();
	const uint64_t generation = events_generation;
	for (const std::pair<BodyKey, int> &entry : events) {
		if (events_generation != generation) {
			return false; // a callback replaced a callback or moved the area: the rest is stale
		}
		if (entry.second == 0) {
			continue;
		}
		// Only the sign counts: a sum of 2 still makes a single call with the added status.
		const Variant status = int(entry.second > 0 ? PhysicsServer2D::AREA_BODY_ADDED : PhysicsServer2D::AREA_BODY_REMOVED);
		const Variant rid = entry.first.rid;
		const Variant id = entry.first.instance_id;
		const Variant other_shape = entry.first.other_shape;
		const Variant self_shape = entry.first.self_shape;
		const Variant *args[5] = { &status, &rid, &id, &other_shape, &self_shape };
		// A copy, since the called method may replace the area's own callback while it runs.
		const Callable callback = r_callback;
		Variant ret;
		Callable::CallError ce;
		callback.callp(args, 5, ret, ce);
		// Reported once in the life of the program, for bodies and for areas each, as a fault of
		// the delivery.
		if (ce.error != Callable::CallError::CALL_OK && !r_failure_reported.exchange(true)) {
			err_print_error("ZunarArea2D::call_queries", __FILE__, __LINE__, String("Error calling event callback method ") + Variant::get_callable_error_text(callback, args, 5, ce));
		}
	}
	// The check in the loop runs before each event, so a change made by the last callback is
	// noticed only here.
	return events_generation == generation;
}

void ZunarArea2D::call_queries() {
	// Both flags are shared by all areas, and being atomic they let only one caller report a
	// failure.
	static std::atomic<bool> body_failure_reported(false);
	static std::atomic<bool> area_failure_reported(false);
	// Bodies go first. If one of their callbacks made the events stale, the area events are left
	// alone in this round.
	if (_deliver(monitored_bodies, monitor_callback, body_failure_reported)) {
		_deliver(monitored_areas, area_monitor_callback, area_failure_reported);
	}
}
