// ZunarSpace2D: one independent world of the built-in 2D physics engine. It holds the solver and
// sleep parameters that its objects read, the locked flag that keeps direct queries out during a
// step, the counters of its last step and the debug-contact buffer.
#pragma once

#include "core/math/vector2.h"
#include "core/templates/rid.h"
#include "core/templates/vector.h"
#include "servers/physics_2d/physics_server_2d.h"

class ZunarSpace2D {
public:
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

	// The parameters start from the project's "physics/2d/..." settings when they exist.
	ZunarSpace2D();
};
