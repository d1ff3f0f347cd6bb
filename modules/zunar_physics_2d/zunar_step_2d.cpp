// ZunarStep2D: the space step. The broad phase pairs what overlaps, the area pairs record who
// entered and left which area, forces become velocities, overlapping body shapes become contact
// pairs, the pairs are grouped into islands of touching dynamic bodies, each island is solved by
// sequential impulses, velocities become motion, and an island whose bodies all stay still for
// the time to sleep falls asleep together.

#include "modules/zunar_physics_2d/zunar_step_2d.h"

#include "core/object/worker_thread_pool.h"
#include "core/os/os.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_body_pair_2d.h"
#include "modules/zunar_physics_2d/zunar_constraint_2d.h"
#include "modules/zunar_physics_2d/zunar_joints_2d.h"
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

struct StepPairWork {
	std::vector<ZunarBodyPair2D *> pairs;
	std::vector<uint8_t> results;
	real_t delta = 0;
	static void setup_one(void *p_userdata, uint32_t p_index) {
		StepPairWork *work = static_cast<StepPairWork *>(p_userdata);
		work->results[p_index] = work->pairs[p_index]->setup(work->delta);
	}
};

struct StepAreaPairWork {
	std::vector<ZunarConstraint2D *> pairs;
	real_t delta = 0;
	static void setup_one(void *p_userdata, uint32_t p_index) {
		StepAreaPairWork *work = static_cast<StepAreaPairWork *>(p_userdata);
		work->pairs[p_index]->setup(work->delta);
	}
};

struct StepIsland {
	std::vector<ZunarBodyPair2D *> pairs;
	std::vector<ZunarJoint2D *> joints;
};

struct StepIslandWork {
	std::vector<StepIsland> islands;
	real_t delta = 0;
	int iterations = 0;
	static void solve_one(void *p_userdata, uint32_t p_index) {
		StepIslandWork *work = static_cast<StepIslandWork *>(p_userdata);
		const StepIsland &island = work->islands[p_index];
		for (int i = 0; i < work->iterations; i++) {
			for (ZunarJoint2D *joint : island.joints) {
				joint->solve(work->delta);
			}
			for (ZunarBodyPair2D *pair : island.pairs) {
				pair->solve(work->delta);
			}
		}
	}
};

// Runs p_func over p_elements on the worker pool, or here when there is no pool or one element.
void step_run_group(WorkerThreadPool::NativeGroupFunc p_func, void *p_userdata, int p_elements) {
	WorkerThreadPool *pool = WorkerThreadPool::get_singleton();
	if (p_elements <= 1 || !pool || pool->get_thread_count() <= 1) {
		for (int i = 0; i < p_elements; i++) {
			p_func(p_userdata, uint32_t(i));
		}
		return;
	}
	const WorkerThreadPool::GroupID group = pool->add_native_group_task(p_func, p_userdata, p_elements, -1, true, "ZunarPhysics2D step");
	pool->wait_for_group_task_completion(group);
}

} // namespace

void ZunarStep2D::step(ZunarSpace2D *p_space, real_t p_delta) {
	p_space->lock();
	p_space->set_last_step(p_delta);
	p_space->reset_debug_contacts();

	uint64_t t = step_ticks();
	// The broad phase pairs what overlaps where the objects are now. The area pairs of active
	// bodies, of objects moved by hand and new ones test their shapes (in parallel: each writes
	// only its own fields), then record the changes in turn: events for the next flush, and the
	// areas acting on each body, which the force integration below reads.
	p_space->update_pairs();
	StepAreaPairWork area_work;
	area_work.delta = p_delta;
	for (ZunarConstraint2D *pair : p_space->get_area_pairs_in_order()) {
		if (pair->wants_setup(p_space->get_step_serial())) {
			area_work.pairs.push_back(pair);
		}
	}
	step_run_group(&StepAreaPairWork::setup_one, &area_work, int(area_work.pairs.size()));
	for (ZunarConstraint2D *pair : area_work.pairs) {
		pair->pre_solve(p_delta);
	}
	p_space->advance_step_serial();

	const std::vector<ZunarBody2D *> bodies = p_space->get_bodies();
	int active_objects = 0;
	bool swept = false;
	for (ZunarBody2D *body : bodies) {
		if (body->is_active()) {
			body->integrate_forces(p_delta);
			active_objects++;
			swept = swept || (body->is_dynamic() && body->get_continuous_collision_detection_mode() != PhysicsServer2D::CCD_MODE_DISABLED);
		}
	}
	uint64_t now = step_ticks();
	p_space->set_elapsed_time(ZunarSpace2D::ELAPSED_TIME_INTEGRATE_FORCES, now - t);
	t = now;

	// Bodies with continuous collision detection widened their bounds along their motion: the
	// broad phase pairs what they will sweep through.
	if (swept) {
		p_space->update_pairs();
	}
	// Contact pairs, then the islands they join (static and kinematic bodies join no island).
	StepPairWork setup_work;
	setup_work.delta = p_delta;
	for (ZunarBodyPair2D *pair : p_space->get_pairs_in_order()) {
		// A pair of sleeping, static or kinematic bodies has nothing to solve.
		const ZunarBody2D *a = pair->get_body_A();
		const ZunarBody2D *b = pair->get_body_B();
		if ((a->is_dynamic() && a->is_active()) || (b->is_dynamic() && b->is_active())) {
			setup_work.pairs.push_back(pair);
		}
	}
	setup_work.results.assign(setup_work.pairs.size(), 0);
	// The narrow phase writes only each pair's own fields: the pairs set up in parallel.
	step_run_group(&StepPairWork::setup_one, &setup_work, int(setup_work.pairs.size()));
	std::vector<ZunarBodyPair2D *> colliding;
	for (size_t i = 0; i < setup_work.pairs.size(); i++) {
		if (setup_work.results[i]) {
			colliding.push_back(setup_work.pairs[i]);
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
	// Joints of this space's bodies: set up once each, joining their bodies' islands.
	std::vector<ZunarJoint2D *> joints;
	for (ZunarBody2D *body : bodies) {
		for (ZunarJoint2D *joint : body->get_joints()) {
			if (joint->get_body_A() == body && (!joint->get_body_B() || joint->get_body_B()->get_space() == p_space) && joint->setup(p_delta)) {
				joints.push_back(joint);
			}
		}
	}
	for (ZunarJoint2D *joint : joints) {
		ZunarBody2D *a = joint->get_body_A();
		ZunarBody2D *b = joint->get_body_B();
		if (b && a->is_dynamic() && b->is_dynamic()) {
			if (a->is_active() != b->is_active()) {
				a->wake_up();
				b->wake_up();
			}
			sets.join(index[a], index[b]);
		}
	}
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

	// Each island's pairs are solved by one task: islands share no dynamic body, and a pair writes
	// only the dynamic bodies it affects.
	std::unordered_map<int, int> island_of_root;
	StepIslandWork solve_work;
	solve_work.delta = p_delta;
	solve_work.iterations = p_space->get_solver_iterations();
	const auto island_for = [&](ZunarBody2D *p_a, ZunarBody2D *p_b) -> StepIsland & {
		ZunarBody2D *dynamic = p_a->is_dynamic() ? p_a : p_b;
		const int root = sets.find(index[dynamic]);
		const auto inserted = island_of_root.emplace(root, int(solve_work.islands.size()));
		if (inserted.second) {
			solve_work.islands.emplace_back();
		}
		return solve_work.islands[inserted.first->second];
	};
	for (ZunarJoint2D *joint : joints) {
		if (joint->pre_solve(p_delta)) {
			island_for(joint->get_body_A(), joint->get_body_B()).joints.push_back(joint);
		}
	}
	for (ZunarBodyPair2D *pair : colliding) {
		if (pair->pre_solve(p_delta)) {
			island_for(pair->get_body_A(), pair->get_body_B()).pairs.push_back(pair);
		}
	}
	step_run_group(&StepIslandWork::solve_one, &solve_work, int(solve_work.islands.size()));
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
	p_space->set_collision_pairs(int(p_space->get_pairs().size()) + p_space->get_area_pair_count());
	p_space->unlock();
	step_count++;
}
