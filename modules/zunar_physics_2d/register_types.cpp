/*
 * Offers the 2D physics engine to the server manager as a factory, so registering it builds no
 * server.
 */
#include "modules/zunar_physics_2d/register_types.h"

#include "core/config/project_settings.h"
#include "core/object/callable_method_pointer.h"
#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"
#include "servers/physics_2d/physics_server_2d_manager.h"
#include "servers/physics_2d/physics_server_2d_wrap_mt.h"

PhysicsServer2D *create_zunar_physics_2d_server() {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	// Without project settings the server runs unthreaded. Engine and wrapper are given the same
	// flag so that they agree on threading.
	const bool using_threads = settings && bool(settings->get_setting_with_override("physics/2d/run_on_separate_thread"));
	PhysicsServer2D *server = memnew(ZunarPhysicsServer2D(using_threads));
	return memnew(PhysicsServer2DWrapMT(server, using_threads));
}

void initialize_zunar_physics_2d_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_SERVERS) {
		return;
	}
	PhysicsServer2DManager *manager = PhysicsServer2DManager::get_singleton();
	CHECK_NULL(manager);
	manager->register_server("ZunarPhysics2D", static_function_callable(&create_zunar_physics_2d_server, "create_zunar_physics_2d_server"));
	// The name must match the one registered just above.
	manager->set_default_server("ZunarPhysics2D", 0);
}

void uninitialize_zunar_physics_2d_module(ModuleInitializationLevel) {
}
