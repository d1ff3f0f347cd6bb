// ZunarArea2D: a region of a space that collides with nothing but notices the bodies and areas
// that enter and leave it, and may change the gravity and damping of the bodies inside it. Each
// space has a default area (priority -1) that carries the space's own gravity and damping.
#pragma once

#include "core/variant/callable.h"
#include "core/variant/variant.h"
#include "modules/zunar_physics_2d/zunar_collision_object_2d.h"
#include "servers/physics_2d/physics_server_2d.h"

#include <vector>

class ZunarArea2D : public ZunarCollisionObject2D {
public:
	// One overlap of another object's shape with one of this area's shapes.
	struct MonitorKey {
		RID rid;
		ObjectID instance_id;
		int other_shape = 0;
		int self_shape = 0;
		bool operator==(const MonitorKey &p_other) const {
			return rid == p_other.rid && other_shape == p_other.other_shape && self_shape == p_other.self_shape;
		}
	};

private:
	PhysicsServer2D::AreaSpaceOverrideMode gravity_override_mode = PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED;
	PhysicsServer2D::AreaSpaceOverrideMode linear_damp_override_mode = PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED;
	PhysicsServer2D::AreaSpaceOverrideMode angular_damp_override_mode = PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED;
	real_t gravity = 9.80665f;
	Vector2 gravity_vector = Vector2(0, -1);
	bool gravity_is_point = false;
	real_t gravity_point_unit_distance = 0;
	real_t linear_damp = 0.1f;
	real_t angular_damp = 1.0f;
	int priority = 0;
	bool monitorable = false;
	Callable monitor_callback;
	Callable area_monitor_callback;
	// Enters (+1) and exits (-1) per key since the last delivery, in the order keys first came.
	std::vector<std::pair<MonitorKey, int>> monitored_bodies;
	std::vector<std::pair<MonitorKey, int>> monitored_areas;

	static void _count(std::vector<std::pair<MonitorKey, int>> &r_events, const MonitorKey &p_key, int p_delta);
	static void _deliver(std::vector<std::pair<MonitorKey, int>> &r_events, Callable &r_callback);

public:
	void set_space(ZunarSpace2D *p_space) override;

	// Values of the wrong kind, non-finite or out of range are reported and ignored.
	void set_param(PhysicsServer2D::AreaParameter p_param, const Variant &p_value);
	Variant get_param(PhysicsServer2D::AreaParameter p_param) const;
	PhysicsServer2D::AreaSpaceOverrideMode get_gravity_override_mode() const { return gravity_override_mode; }
	PhysicsServer2D::AreaSpaceOverrideMode get_linear_damp_override_mode() const { return linear_damp_override_mode; }
	PhysicsServer2D::AreaSpaceOverrideMode get_angular_damp_override_mode() const { return angular_damp_override_mode; }
	real_t get_linear_damp() const { return linear_damp; }
	real_t get_angular_damp() const { return angular_damp; }
	int get_priority() const { return priority; }
	void set_priority(int p_priority) { priority = p_priority; }
	Vector2 compute_gravity_at(const Vector2 &p_position) const;

	void set_monitorable(bool p_monitorable) { monitorable = p_monitorable; }
	bool is_monitorable() const { return monitorable; }
	// A new callback forgets the pending events; the space reports current overlaps afresh.
	void set_monitor_callback(const Callable &p_callback);
	void set_area_monitor_callback(const Callable &p_callback);
	bool has_monitor_callback() const { return monitor_callback.is_valid(); }
	bool has_area_monitor_callback() const { return area_monitor_callback.is_valid(); }

	void queue_body_event(const MonitorKey &p_key, int p_delta);
	void queue_area_event(const MonitorKey &p_key, int p_delta);
	bool has_pending_events() const { return !monitored_bodies.empty() || !monitored_areas.empty(); }
	// Delivers the pending events, bodies first; each leaves the list before its callback runs.
	void call_queries();

	~ZunarArea2D() override;
};
