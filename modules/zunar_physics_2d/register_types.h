// Switches the built-in 2D physics engine on: at the servers level it registers "ZunarPhysics2D"
// with the 2D physics server manager and makes it the default engine.
#pragma once

#include "modules/register_module_types.h"

class PhysicsServer2D;

void initialize_zunar_physics_2d_module(ModuleInitializationLevel p_level);
void uninitialize_zunar_physics_2d_module(ModuleInitializationLevel p_level);
// A new built-in server inside the threaded wrapper, threaded as "physics/2d/run_on_separate_thread" says.
PhysicsServer2D *create_zunar_physics_2d_server();
