// ZunarArea2D: parameters, gravity at a point, and the counting and delivery of overlap events.

#include "modules/zunar_physics_2d/zunar_area_2d.h"

#include "core/errors/error_macros.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include <cmath>

ZunarArea2D::~ZunarArea2D() {
	if (space) {
		space->remove_area(this);
	}
}

void ZunarArea2D::set_space(ZunarSpace2D *p_space) {
	if (space == p_space) {
		return;
	}
	if (space) {
		space->remove_area(this);
	}
	monitored_bodies.clear();
	monitored_areas.clear();
	space = p_space;
	if (space) {
		space->add_area(this);
	}
}

void ZunarArea2D::set_param(PhysicsServer2D::AreaParameter p_param, const Variant &p_value) {
	switch (p_param) {
		case PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE:
		case PhysicsServer2D::AREA_PARAM_LINEAR_DAMP_OVERRIDE_MODE:
		case PhysicsServer2D::AREA_PARAM_ANGULAR_DAMP_OVERRIDE_MODE: {
			const int mode = p_value;
			CHECK_FAIL_MSG(mode < PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED || mode > PhysicsServer2D::AREA_SPACE_OVERRIDE_REPLACE_COMBINE, "Unknown area override mode.");
			const PhysicsServer2D::AreaSpaceOverrideMode m = PhysicsServer2D::AreaSpaceOverrideMode(mode);
			if (p_param == PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE) {
				gravity_override_mode = m;
			} else if (p_param == PhysicsServer2D::AREA_PARAM_LINEAR_DAMP_OVERRIDE_MODE) {
				linear_damp_override_mode = m;
			} else {
				angular_damp_override_mode = m;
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
	if (!gravity_is_point) {
		return gravity_vector * gravity;
	}
	const Vector2 d = transform.xform(gravity_vector) - p_position;
	if (gravity_point_unit_distance > 0) {
		const real_t l = d.length_squared();
		if (l <= 0) {
			return Vector2();
		}
		return d.normalized() * (gravity * gravity_point_unit_distance * gravity_point_unit_distance / l);
	}
	return d.normalized() * gravity;
}

void ZunarArea2D::set_monitor_callback(const Callable &p_callback) {
	monitor_callback = p_callback;
	monitored_bodies.clear();
	if (space) {
		space->forget_area_overlaps(this);
	}
}

void ZunarArea2D::set_area_monitor_callback(const Callable &p_callback) {
	area_monitor_callback = p_callback;
	monitored_areas.clear();
	if (space) {
		space->forget_area_overlaps(this);
	}
}

void ZunarArea2D::_count(std::vector<std::pair<MonitorKey, int>> &r_events, const MonitorKey &p_key, int p_delta) {
	for (std::pair<MonitorKey, int> &entry : r_events) {
		if (entry.first == p_key) {
			entry.second += p_delta;
			return;
		}
	}
	r_events.emplace_back(p_key, p_delta);
}

void ZunarArea2D::queue_body_event(const MonitorKey &p_key, int p_delta) {
	_count(monitored_bodies, p_key, p_delta);
	if (space) {
		space->add_monitor_query_area(this);
	}
}

void ZunarArea2D::queue_area_event(const MonitorKey &p_key, int p_delta) {
	_count(monitored_areas, p_key, p_delta);
	if (space) {
		space->add_monitor_query_area(this);
	}
}

// Each event leaves the list before its callback runs, so a callback may change the area.
void ZunarArea2D::_deliver(std::vector<std::pair<MonitorKey, int>> &r_events, Callable &r_callback) {
	if (r_callback.is_null() || r_events.empty()) {
		return;
	}
	if (!r_callback.is_valid()) {
		r_events.clear();
		r_callback = Callable();
		return;
	}
	while (!r_events.empty()) {
		const std::pair<MonitorKey, int> entry = r_events.front();
		r_events.erase(r_events.begin());
		if (entry.second == 0) {
			continue;
		}
		const Variant status = int(entry.second > 0 ? PhysicsServer2D::AREA_BODY_ADDED : PhysicsServer2D::AREA_BODY_REMOVED);
		const Variant rid = entry.first.rid;
		const Variant id = entry.first.instance_id;
		const Variant other_shape = entry.first.other_shape;
		const Variant self_shape = entry.first.self_shape;
		const Variant *args[5] = { &status, &rid, &id, &other_shape, &self_shape };
		const Callable callback = r_callback;
		Variant ret;
		Callable::CallError ce;
		callback.callp(args, 5, ret, ce);
		CHECK_FAIL_MSG(ce.error != Callable::CallError::CALL_OK, "The monitor callback of an area failed.");
	}
}

void ZunarArea2D::call_queries() {
	_deliver(monitored_bodies, monitor_callback);
	_deliver(monitored_areas, area_monitor_callback);
}
