// The default force integration of the direct body states (2D and 3D): gravity and damping for
// one step, made only through the state's own operations.
#pragma once

// p_state: a PhysicsDirectBodyState2D or PhysicsDirectBodyState3D.
template <typename S>
void physics_integrate_forces(S *p_state) {
	const real_t step = p_state->get_step();
	auto linear_velocity = p_state->get_linear_velocity();
	linear_velocity += p_state->get_total_gravity() * step;
	auto angular_velocity = p_state->get_angular_velocity();
	// The product in single precision, the difference in double, then back to single; a factor
	// above 1 (negative damping) is kept, one below 0 becomes 0 so that velocities never reverse.
	real_t linear_factor = real_t(1.0 - double(step * p_state->get_total_linear_damp()));
	if (linear_factor < 0) {
		linear_factor = 0;
	}
	real_t angular_factor = real_t(1.0 - double(step * p_state->get_total_angular_damp()));
	if (angular_factor < 0) {
		angular_factor = 0;
	}
	linear_velocity *= linear_factor;
	angular_velocity *= angular_factor;
	p_state->set_linear_velocity(linear_velocity);
	p_state->set_angular_velocity(angular_velocity);
}
