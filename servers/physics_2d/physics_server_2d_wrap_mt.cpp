// PhysicsServer2DWrapMT: the call table expanded from the operation list, and the life cycle,
// the query flush and the process figures written by hand.
#include "servers/physics_2d/physics_server_2d_wrap_mt.h"

#include "core/object/callable_method_pointer.h"
#include "servers/physics_2d/physics_direct_body_state_2d.h"
#include "servers/physics_2d/physics_direct_space_state_2d.h"
#include "servers/physics_2d/physics_wrap_mt_routes.h"

// Puts an engine behind a command queue so that its steps can run on a pump thread. Expanding the
// operation list gives the listed operations their forwarding bodies, while the life cycle goes
// through the pump. After init, sync opens a window in which the engine belongs to the main
// thread, flush_queries uses it, and end_sync must close it before finish. The process figures and
// the flushing flag are atomics, so reading them never waits for the queue.
#define ZN_PHYSICS_WRAP_SOURCE "servers/physics_2d/physics_server_2d_wrap_mt.cpp"

#define ZN_PHYSICS_MAIN_RETURN_shape_collide false
#define ZN_PHYSICS_MAIN_RETURN_space_get_direct_state nullptr
#define ZN_PHYSICS_MAIN_RETURN_space_get_contacts Vector<Vector2>()
#define ZN_PHYSICS_MAIN_RETURN_space_get_contact_count 0
#define ZN_PHYSICS_MAIN_RETURN_body_collide_shape false
#define ZN_PHYSICS_MAIN_RETURN_body_get_direct_state nullptr
#define ZN_PHYSICS_MAIN_RETURN_body_test_motion false

// Both kinds of list entry get the same definition, picked by the route; the trailing binding
// arguments are dropped here.
#define ZN_PS2D_METHOD(m_route, m_result, m_name, m_constness, m_params, ...) \
	ZN_PHYSICS_WRAP_DEFINE(m_route, PhysicsServer2DWrapMT, PhysicsServer2D, m_result, m_name, m_constness, m_params)
#define ZN_PS2D_OPERATION(m_route, m_result, m_name, m_constness, m_params) \
	ZN_PHYSICS_WRAP_DEFINE(m_route, PhysicsServer2DWrapMT, PhysicsServer2D, m_result, m_name, m_constness, m_params)
#include "servers/physics_2d/physics_server_2d_api.inc"
// These names belong to this file's expansion only: the unity build puts both wrappers in
// one translation unit.
#undef ZN_PHYSICS_WRAP_SOURCE
#undef ZN_PHYSICS_MAIN_RETURN_shape_collide
#undef ZN_PHYSICS_MAIN_RETURN_space_get_direct_state
#undef ZN_PHYSICS_MAIN_RETURN_space_get_contacts
#undef ZN_PHYSICS_MAIN_RETURN_space_get_contact_count
#undef ZN_PHYSICS_MAIN_RETURN_body_collide_shape
#undef ZN_PHYSICS_MAIN_RETURN_body_get_direct_state
#undef ZN_PHYSICS_MAIN_RETURN_body_test_motion

void PhysicsServer2DWrapMT::init() {
	// The pump task calls back into this object, so the wrapper must outlive it; finish waits for
	// the task to end.
	pump.init(wrapped_server, callable_mp(this, &PhysicsServer2DWrapMT::pump_loop), "Physics server 2D pump task");
}

void PhysicsServer2DWrapMT::_step_and_record(real_t p_step) {
	wrapped_server->step(p_step);
	// The 3 matches the ProcessInfo values 0 to 2 and the bound in get_process_info; a new figure
	// has to change both.
	for (int i = 0; i < 3; i++) {
		// Relaxed order is enough because each figure stands alone, though a reader may see
		// figures from two different steps.
		process_info[i].store(wrapped_server->get_process_info(ProcessInfo(i)), std::memory_order_relaxed);
	}
}

void PhysicsServer2DWrapMT::step(real_t p_step) {
	if (pump.is_separate_thread()) {
		// Returns before the step has run. The next sync waits behind it in the queue, so the
		// step's outcome is settled once that sync succeeds.
		pump.queue().enqueue_command(this, &PhysicsServer2DWrapMT::_step_and_record, p_step);
	} else {
		_step_and_record(p_step);
	}
}

void PhysicsServer2DWrapMT::sync() {
	pump.sync(wrapped_server);
}

void PhysicsServer2DWrapMT::flush_queries() {
	// The engine is called directly, not through the queue, so with a separate thread this belongs
	// between sync and end_sync. The flag is up just for the call, so callbacks made during it see
	// is_flushing_queries give true.
	flushing_queries.store(true, std::memory_order_release);
	wrapped_server->flush_queries();
	flushing_queries.store(false, std::memory_order_release);
}

void PhysicsServer2DWrapMT::end_sync() {
	pump.end_sync(wrapped_server);
}

void PhysicsServer2DWrapMT::finish() {
	pump.finish(wrapped_server);
}

bool PhysicsServer2DWrapMT::is_flushing_queries() const {
	return flushing_queries.load(std::memory_order_acquire);
}

int PhysicsServer2DWrapMT::get_process_info(ProcessInfo p_info) {
	// ProcessInfo can carry any integer, so a value such as 3 is reported and gives 0 instead of
	// reading past the array.
	CHECK_INDEX_V(int(p_info), 3, 0);
	return process_info[p_info].load(std::memory_order_relaxed);
}

// Takes ownership of p_server, which the destructor deletes.
PhysicsServer2DWrapMT::PhysicsServer2DWrapMT(PhysicsServer2D *p_server, bool p_separate_thread) :
		wrapped_server(p_server), pump(p_separate_thread) {
}

PhysicsServer2DWrapMT::~PhysicsServer2DWrapMT() {
	// Run finish first: until the pump task has ended, it may still use the engine.
	memdelete<Object>(wrapped_server);
}
