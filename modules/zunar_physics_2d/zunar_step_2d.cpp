// ZunarStep2D: the space step. Forces become velocities, overlapping shapes become contact
// pairs, the pairs are grouped into islands of touching dynamic bodies, each island is solved by
// sequential impulses, velocities become motion, and an island whose bodies all stay still for
// the time to sleep falls asleep together.

#include "modules/zunar_physics_2d/zunar_step_2d.h"

#include "core/os/os.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_body_pair_2d.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include <numeric>
#include <unordered_map>
#include <vector>

namespace {

uint64_t step_ticks() {
	return OS::get_singleton() ? OS::get_singleton()->get_ticks_usec() : 0;
}

// Union-find over the dynamic bodies of one step.
struct StepIslandSets {
	std::vector<int> parent;
	int find(int p_i) {
		while (parent[p_i] != p_i) {
			parent[p_i] = parent[parent[p_i]];
			p_i = parent[p_i];
		}
		return p_i;
	}
	void join(int p_a, int p_b) { parent[find(p_a)] = find(p_b); }
};

} // namespace

void ZunarStep2D::step(ZunarSpace2D *p_space, real_t p_delta) {
	p_space->lock();
	p_space->set_last_step(p_delta);
	p_space->reset_debug_contacts();

	uint64_t t = step_ticks();
	const std::vector<ZunarBody2D *> bodies = p_space->get_bodies();
	int active_objects = 0;
	for (ZunarBody2D *body : bodies) {
		if (body->is_active()) {
			body->integrate_forces(p_delta);
			active_objects++;
		}
	}
	uint64_t now = step_ticks();
	p_space->set_elapsed_time(ZunarSpace2D::ELAPSED_TIME_INTEGRATE_FORCES, now - t);
	t = now;

	// Pairs, then the islands they join (static and kinematic bodies join no island).
	p_space->update_pairs();
	std::vector<ZunarBodyPair2D *> colliding;
	for (auto &entry : p_space->get_pairs()) {
		if (entry.second->setup(p_delta)) {
			colliding.push_back(entry.second.get());
		}
	}
	now = step_ticks();
	p_space->set_elapsed_time(ZunarSpace2D::ELAPSED_TIME_SETUP_CONSTRAINTS, now - t);
	t = now;

	std::unordered_map<ZunarBody2D *, int> index;
	for (ZunarBody2D *body : bodies) {
		if (body->is_dynamic()) {
			index.emplace(body, int(index.size()));
		}
	}
	StepIslandSets sets;
	sets.parent.resize(index.size());
	std::iota(sets.parent.begin(), sets.parent.end(), 0);
	for (ZunarBodyPair2D *pair : colliding) {
		ZunarBody2D *a = pair->get_body_A();
		ZunarBody2D *b = pair->get_body_B();
		// Touching an awake body wakes a sleeping one.
		if (a->is_dynamic() && b->is_dynamic()) {
			if (a->is_active() != b->is_active()) {
				a->wake_up();
				b->wake_up();
			}
			sets.join(index[a], index[b]);
		}
	}
	std::unordered_map<int, std::vector<ZunarBody2D *>> islands;
	for (ZunarBody2D *body : bodies) {
		if (body->is_dynamic() && body->is_active()) {
			islands[sets.find(index[body])].push_back(body);
		}
	}
	now = step_ticks();
	p_space->set_elapsed_time(ZunarSpace2D::ELAPSED_TIME_GENERATE_ISLANDS, now - t);
	t = now;

	std::vector<ZunarBodyPair2D *> solving;
	for (ZunarBodyPair2D *pair : colliding) {
		if (pair->pre_solve(p_delta)) {
			solving.push_back(pair);
		}
	}
	const int iterations = p_space->get_solver_iterations();
	for (int i = 0; i < iterations; i++) {
		for (ZunarBodyPair2D *pair : solving) {
			pair->solve(p_delta);
		}
	}
	now = step_ticks();
	p_space->set_elapsed_time(ZunarSpace2D::ELAPSED_TIME_SOLVE_CONSTRAINTS, now - t);
	t = now;

	for (ZunarBody2D *body : bodies) {
		if (body->is_active()) {
			body->integrate_velocities(p_delta);
		}
	}
	for (auto &island : islands) {
		bool all_still = true;
		for (ZunarBody2D *body : island.second) {
			all_still = body->sleep_test(p_delta) && all_still;
		}
		if (all_still) {
			for (ZunarBody2D *body : island.second) {
				body->set_active(false);
			}
		}
	}
	now = step_ticks();
	p_space->set_elapsed_time(ZunarSpace2D::ELAPSED_TIME_INTEGRATE_VELOCITIES, now - t);

	p_space->set_island_count(int(islands.size()));
	p_space->set_active_objects(active_objects);
	p_space->set_collision_pairs(int(p_space->get_pairs().size()));
	p_space->unlock();
	step_count++;
}
