// ZunarSpace2D: one independent world of the built-in 2D physics engine. It holds its bodies and
// areas, the broad phase over their shapes with the contact and area pairs it makes, the solver
// and sleep parameters that its objects read, the locked flag that keeps direct queries out during
// a step, the counters of its last step and the debug-contact buffer.
#pragma once

#include "core/math/vector2.h"
#include "core/templates/rid.h"
#include "core/templates/vector.h"
#include "servers/physics_2d/physics_server_2d.h"

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

class ZunarArea2D;
class ZunarBody2D;
class ZunarCollisionObject2D;
class ZunarBodyPair2D;
class ZunarBroadPhase2D;
class ZunarConstraint2D;
class ZunarPhysicsDirectSpaceState2D;

class ZunarSpace2D {
public:
	// The deepest contact found by a rest search (the contact on the other object).
	struct RestContactData {
		const ZunarCollisionObject2D *object = nullptr;
		int shape = 0;
		int local_shape = 0;
		const ZunarCollisionObject2D *best_object = nullptr;
		int best_shape = 0;
		int best_local_shape = 0;
		real_t best_len = 0;
		Vector2 best_contact;
		Vector2 best_normal;
		real_t min_allowed_depth = 0;
		// For a one-way shape: its direction and the deepest contact it accepts.
		Vector2 valid_dir;
		real_t valid_depth = 0;
	};
	// The narrow phase's callback for a rest search (point on the searching shape, then the other).
	static void rest_contact_callback(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata);
	// The velocity of the object's material at a world point: a body's linear velocity plus its
	// turn about its origin; zero for an area.
	static Vector2 velocity_at(const ZunarCollisionObject2D *p_object, const Vector2 &p_point);

	// Candidates one cull reports at most; the excess is never seen.
	static constexpr int query_max = 2048;

	// The five timed phases of a step, in the order the profiler reports them.
	enum ElapsedTime {
		ELAPSED_TIME_INTEGRATE_FORCES,
		ELAPSED_TIME_GENERATE_ISLANDS,
		ELAPSED_TIME_SETUP_CONSTRAINTS,
		ELAPSED_TIME_SOLVE_CONSTRAINTS,
		ELAPSED_TIME_INTEGRATE_VELOCITIES,
		ELAPSED_TIME_MAX
	};

private:
	RID self;
	bool locked = false;
	real_t last_step = 0.001f;

	real_t contact_recycle_radius = 1.0f;
	real_t contact_max_separation = 1.5f;
	real_t contact_max_allowed_penetration = 0.3f;
	real_t contact_bias = 0.8f;
	real_t constraint_bias = 0.2f;
	real_t body_linear_velocity_sleep_threshold = 2.0f;
	real_t body_angular_velocity_sleep_threshold = 0.13962634f;
	real_t body_time_to_sleep = 0.5f;
	int solver_iterations = 16;

	int island_count = 0;
	int active_objects = 0;
	int collision_pairs = 0;
	uint64_t elapsed_time[ELAPSED_TIME_MAX] = {};

	Vector<Vector2> debug_contacts;
	int debug_contact_count = 0;

	// The area whose gravity and damping act on every body of the space (not owned).
	ZunarArea2D *default_area = nullptr;
	std::vector<ZunarArea2D *> areas;
	std::vector<ZunarArea2D *> monitor_query_areas; // areas with events for the next flush
	// Numbers the steps; an object marked moved in the current number has its area pairs re-tested.
	uint64_t step_serial = 0;

	ZunarPhysicsDirectSpaceState2D *direct_state = nullptr;
	std::vector<ZunarBody2D *> bodies;
	std::vector<ZunarBody2D *> state_query_bodies; // moved in the last step, with callbacks
	using PairKey = std::tuple<ZunarBody2D *, int, ZunarBody2D *, int>;
	// The contact pairs of shapes whose bounds overlap, made and dropped by the broad phase.
	std::map<PairKey, std::unique_ptr<ZunarBodyPair2D>> pairs;
	// Creation order of the pairs: the order in which a step solves them, the same on every run.
	std::map<ZunarBodyPair2D *, uint64_t> pair_serials;
	uint64_t next_pair_serial = 0;
	// The pairs of an area with a body or another area, by creation order, and their serials.
	std::map<uint64_t, std::unique_ptr<ZunarConstraint2D>> area_pairs;
	std::unordered_map<ZunarConstraint2D *, uint64_t> area_pair_serials;
	uint64_t next_area_pair_serial = 0;
	// The broad phase and each object's entries in it, by shape index (0: the shape has none).
	ZunarBroadPhase2D *broad_phase = nullptr;
	std::map<ZunarCollisionObject2D *, std::vector<uint32_t>> broad_phase_ids;
	// What the last cull found: (object, shape index) pairs, shared by every query of the space.
	ZunarCollisionObject2D *query_results[query_max] = {};
	int query_shape_indices[query_max] = {};

	void _sync_object(ZunarCollisionObject2D *p_object, bool p_static);
	static void *_broad_phase_pair(ZunarCollisionObject2D *p_A, int p_shape_A, ZunarCollisionObject2D *p_B, int p_shape_B, void *p_self);
	static void _broad_phase_unpair(ZunarCollisionObject2D *p_A, int p_shape_A, ZunarCollisionObject2D *p_B, int p_shape_B, void *p_data, void *p_self);

public:
	void set_self(const RID &p_self) { self = p_self; }
	const RID &get_self() const { return self; }

	// Ids outside the enumeration are ignored by the setter and read as 0.
	void set_param(PhysicsServer2D::SpaceParameter p_param, real_t p_value);
	real_t get_param(PhysicsServer2D::SpaceParameter p_param) const;

	real_t get_contact_recycle_radius() const { return contact_recycle_radius; }
	real_t get_contact_max_separation() const { return contact_max_separation; }
	real_t get_contact_max_allowed_penetration() const { return contact_max_allowed_penetration; }
	real_t get_contact_bias() const { return contact_bias; }
	real_t get_constraint_bias() const { return constraint_bias; }
	int get_solver_iterations() const { return solver_iterations; }
	real_t get_body_linear_velocity_sleep_threshold() const { return body_linear_velocity_sleep_threshold; }
	real_t get_body_angular_velocity_sleep_threshold() const { return body_angular_velocity_sleep_threshold; }
	real_t get_body_time_to_sleep() const { return body_time_to_sleep; }

	void lock() { locked = true; }
	void unlock() { locked = false; }
	bool is_locked() const { return locked; }
	void set_last_step(real_t p_step) { last_step = p_step; }
	real_t get_last_step() const { return last_step; }

	void set_island_count(int p_count) { island_count = p_count; }
	int get_island_count() const { return island_count; }
	void set_active_objects(int p_count) { active_objects = p_count; }
	int get_active_objects() const { return active_objects; }
	void set_collision_pairs(int p_count) { collision_pairs = p_count; }
	int get_collision_pairs() const { return collision_pairs; }
	void set_elapsed_time(ElapsedTime p_phase, uint64_t p_usec) { elapsed_time[p_phase] = p_usec; }
	uint64_t get_elapsed_time(ElapsedTime p_phase) const { return elapsed_time[p_phase]; }

	// A negative count is refused: the buffer keeps its size.
	void set_debug_contacts(int p_max_contacts);
	const Vector<Vector2> &get_debug_contacts() const { return debug_contacts; }
	int get_debug_contact_count() const { return debug_contact_count; }
	void add_debug_contact(const Vector2 &p_contact);
	void reset_debug_contacts() { debug_contact_count = 0; }

	void set_default_area(ZunarArea2D *p_area) { default_area = p_area; }
	ZunarArea2D *get_default_area() const { return default_area; }
	// Areas enter and leave through their set_space; leaving ends the area's pairs, so the areas
	// watching it see it go.
	void add_area(ZunarArea2D *p_area);
	void remove_area(ZunarArea2D *p_area);
	const std::vector<ZunarArea2D *> &get_areas() const { return areas; }
	// Areas whose monitor callbacks the next query flush runs, once each.
	void add_monitor_query_area(ZunarArea2D *p_area);
	uint64_t get_step_serial() const { return step_serial; }
	void advance_step_serial() { step_serial++; }
	// The area pairs in the order they were made.
	std::vector<ZunarConstraint2D *> get_area_pairs_in_order() const;
	int get_area_pair_count() const { return int(area_pairs.size()); }

	// The motion test of a body: recovery out of overlaps, the cast along the motion, and the
	// contact where it stops.
	bool test_body_motion(ZunarBody2D *p_body, const PhysicsServer2D::MotionParameters &p_parameters, PhysicsServer2D::MotionResult *r_result);

	ZunarPhysicsDirectSpaceState2D *get_direct_state() const { return direct_state; }

	// Bodies enter and leave through their set_space; leaving drops the body's pairs.
	void add_body(ZunarBody2D *p_body);
	void remove_body(ZunarBody2D *p_body);
	const std::vector<ZunarBody2D *> &get_bodies() const { return bodies; }
	// Bodies whose callbacks the next query flush runs, once each.
	void add_state_query_body(ZunarBody2D *p_body);
	// Runs the queued bodies' callbacks, then the queued areas' (each on a copy of its queue), and
	// empties the queues.
	void call_queries();

	// Takes the object's shapes out of the broad phase, which drops their pairs (its shape entries
	// changed, so their indices may have); the next update puts them back.
	void remove_pairs_of(ZunarCollisionObject2D *p_object);
	// Brings every shape's broad-phase entry up to date (bounds, static flag, enabled) and lets the
	// broad phase pair what now overlaps and drop what no longer does.
	void update_pairs();
	// Brings every shape's broad-phase entry up to date without the pairing pass, so that a query
	// between steps sees the objects where they are now.
	void sync_broad_phase();
	// Culls the broad phase by a box or a segment into the query arrays; returns the count.
	int cull_aabb(const Rect2 &p_aabb);
	int cull_segment(const Vector2 &p_from, const Vector2 &p_to);
	ZunarCollisionObject2D *get_query_result(int p_index) const { return query_results[p_index]; }
	int get_query_shape_index(int p_index) const { return query_shape_indices[p_index]; }
	ZunarBroadPhase2D *get_broad_phase() const { return broad_phase; }
	std::map<PairKey, std::unique_ptr<ZunarBodyPair2D>> &get_pairs() { return pairs; }
	// The pairs in the order they were made.
	std::vector<ZunarBodyPair2D *> get_pairs_in_order() const;

	// The parameters start from the project's "physics/2d/..." settings when they exist.
	ZunarSpace2D();
	~ZunarSpace2D();
};
