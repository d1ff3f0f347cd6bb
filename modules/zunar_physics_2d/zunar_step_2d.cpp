// ZunarStep2D: the space step.

#include "modules/zunar_physics_2d/zunar_step_2d.h"

#include "modules/zunar_physics_2d/zunar_space_2d.h"

void ZunarStep2D::step(ZunarSpace2D *p_space, real_t p_delta) {
	p_space->lock();
	p_space->set_last_step(p_delta);
	p_space->reset_debug_contacts();
	p_space->set_island_count(0);
	p_space->set_active_objects(0);
	p_space->set_collision_pairs(0);
	for (int i = 0; i < ZunarSpace2D::ELAPSED_TIME_MAX; i++) {
		p_space->set_elapsed_time(ZunarSpace2D::ElapsedTime(i), 0);
	}
	p_space->unlock();
	step_count++;
}
