// PhysicsServer3DWrapMT: the PhysicsServer3D in front of the engine's real 3D server, which makes
// every operation callable from any thread. Each call either reaches the engine at once or is
// queued for the thread that owns the engine: the main thread, or with "run on separate thread"
// a worker-pool pump task that also steps the engine. The call table comes from the operation
// list (physics_server_3d_api.inc); the mechanism is PhysicsServerPump.
#pragma once

#include "servers/physics_3d/physics_server_3d.h"
#include "servers/physics_2d/physics_server_pump.h"

#include <atomic>

class PhysicsServer3DWrapMT : public PhysicsServer3D {
	PhysicsServer3D *wrapped_server;
	mutable PhysicsServerPump pump;

	// What the two queries read from any thread: the query flush in progress, and the process
	// figures of the last completed step.
	std::atomic<bool> flushing_queries{ false };
	std::atomic<int> process_info[3] = { 0, 0, 0 };

	// Steps the engine and keeps its process figures (on the thread that owns the engine).
	void _step_and_record(real_t p_step);

public:
	// The wrapper is not a class of its own to scripts; only the class test knows it.
	static void *get_class_ptr_static() {
		static int class_marker;
		return &class_marker;
	}
	bool is_class_ptr(void *p_ptr) const override { return p_ptr == get_class_ptr_static() || PhysicsServer3D::is_class_ptr(p_ptr); }

	PhysicsServer3D *get_wrapped_server() const { return wrapped_server; }

	// The pump task's body.
	void pump_loop() { pump.run_loop(); }

#define ZN_PS3D_METHOD(m_route, m_result, m_name, m_constness, m_params, ...) m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override;
#define ZN_PS3D_OPERATION(m_route, m_result, m_name, m_constness, m_params) m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override;
#include "servers/physics_3d/physics_server_3d_api.inc"

	// Takes ownership of p_server.
	PhysicsServer3DWrapMT(PhysicsServer3D *p_server, bool p_separate_thread);
	~PhysicsServer3DWrapMT() override;
};
