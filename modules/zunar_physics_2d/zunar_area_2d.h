// ZunarArea2D: a region of a space that collides with nothing but notices the bodies and areas
// that enter and leave it, and may change the gravity and damping of the bodies inside it. Each
// space has a default area (priority -1) that carries the space's own gravity and damping. The
// overlaps themselves are found by the area pairs of the space's broad phase, which count them
// here as events for the next query flush.
#pragma once

#include "core/variant/callable.h"
#include "core/variant/variant.h"
#include "modules/zunar_physics_2d/zunar_collision_object_2d.h"
#include "servers/physics_2d/physics_server_2d.h"

#include <atomic>
#include <unordered_map>
#include <utility>
#include <vector>

class ZunarBody2D;

class ZunarArea2D : public ZunarCollisionObject2D {
public:
	// One overlap of another object's shape with one of this area's shapes.
	struct BodyKey {
		RID rid;
		ObjectID instance_id;
		int other_shape = 0;
		int self_shape = 0;
		bool operator==(const BodyKey &p_other) const {
			return rid == p_other.rid && instance_id == p_other.instance_id && other_shape == p_other.other_shape && self_shape == p_other.self_shape;
		}
	};
	struct BodyKeyHash {
		size_t operator()(const BodyKey &p_key) const;
	};
	// Enters (+1) and exits (-1) per key since the last delivery, in the order the keys first came.
	struct EventCounts {
		std::vector<std::pair<BodyKey, int>> entries;
		std::unordered_map<BodyKey, size_t, BodyKeyHash> index;
		void add(const BodyKey &p_key, int p_delta);
		bool empty() const { return entries.empty(); }
		void clear() {
			entries.clear();
			index.clear();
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
	EventCounts monitored_bodies;
	EventCounts monitored_areas;
	// Raised whenever the pending events are thrown away, so that a delivery under way stops.
	uint64_t events_generation = 0;
	// The area is in its space's monitor-query list.
	bool monitor_queued = false;

	void _forget_events();
	void _queue_monitor_update();
	void _shapes_changed() override;
	// Delivers a copy of p_events; false when a callback threw the pending events away.
	bool _deliver(EventCounts &r_events, Callable &r_callback, std::atomic<bool> &r_failure_reported);

public:
	void set_space(ZunarSpace2D *p_space) override;
	// Stores the transform and has the next step re-test the area's overlaps.
	void set_transform(const Transform2D &p_transform);

	// Values of the wrong kind, non-finite or out of range are reported and ignored.
	void set_param(PhysicsServer2D::AreaParameter p_param, const Variant &p_value);
	Variant get_param(PhysicsServer2D::AreaParameter p_param) const;
	PhysicsServer2D::AreaSpaceOverrideMode get_gravity_override_mode() const { return gravity_override_mode; }
	PhysicsServer2D::AreaSpaceOverrideMode get_linear_damp_override_mode() const { return linear_damp_override_mode; }
	PhysicsServer2D::AreaSpaceOverrideMode get_angular_damp_override_mode() const { return angular_damp_override_mode; }
	// Whether the area changes the gravity or damping of the bodies inside it.
	bool has_space_override() const;
	real_t get_linear_damp() const { return linear_damp; }
	real_t get_angular_damp() const { return angular_damp; }
	int get_priority() const { return priority; }
	void set_priority(int p_priority) { priority = p_priority; }
	Vector2 compute_gravity_at(const Vector2 &p_position) const;

	// A monitorable area is a non-static broad-phase element, so that static areas see it.
	void set_monitorable(bool p_monitorable);
	bool is_monitorable() const { return monitorable; }
	// A new callback forgets the pending events and ends the area's pairs: the pairs made afresh
	// report every current overlap as an enter to the new callback.
	void set_monitor_callback(const Callable &p_callback);
	void set_area_monitor_callback(const Callable &p_callback);
	bool has_monitor_callback() const { return monitor_callback.is_valid(); }
	bool has_area_monitor_callback() const { return area_monitor_callback.is_valid(); }

	// Counted by the area pairs; an exit is queued for delivery only while the area is in a space.
	void queue_body_enter(const ZunarBody2D *p_body, int p_body_shape, int p_area_shape);
	void queue_body_exit(const ZunarBody2D *p_body, int p_body_shape, int p_area_shape);
	void queue_area_enter(const ZunarArea2D *p_other, int p_other_shape, int p_area_shape);
	void queue_area_exit(const ZunarArea2D *p_other, int p_other_shape, int p_area_shape);
	bool has_pending_events() const { return !monitored_bodies.empty() || !monitored_areas.empty(); }
	bool is_monitor_queued() const { return monitor_queued; }
	void set_monitor_queued(bool p_queued) { monitor_queued = p_queued; }
	// Delivers the pending events, bodies first, walking copies: every event has left the area's
	// counts before the first callback runs, so a callback may change or free the area.
	void call_queries();

	ZunarArea2D() :
			ZunarCollisionObject2D(TYPE_AREA) {}
	~ZunarArea2D() override;
};
