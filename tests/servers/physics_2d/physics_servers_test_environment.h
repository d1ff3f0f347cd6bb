// Test helper: the engine as start-up leaves it for the physics servers, once per test program:
// the core types, the engine and project settings, a running worker pool, both physics managers
// and the registered server types. Torn down in the reverse order at the end of the run, after
// which no object may be left.
#pragma once

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/thread.h"
#include "servers/physics_2d/physics_server_2d_manager.h"
#include "servers/physics_3d/physics_server_3d_manager.h"
#include "servers/register_server_types.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

class PhysicsServersTestEnvironment : public testing::Environment {
public:
	static inline Engine *engine = nullptr;
	static inline ProjectSettings *settings = nullptr;
	static inline PhysicsServer2DManager *manager_2d = nullptr;
	static inline PhysicsServer3DManager *manager_3d = nullptr;

	void SetUp() override {
		Thread::make_main_thread();
		register_core_types();
		WorkerThreadPool::get_singleton()->init(4);
		engine = memnew(Engine);
		settings = memnew(ProjectSettings);
		register_core_settings();
		manager_3d = memnew(PhysicsServer3DManager);
		manager_2d = memnew(PhysicsServer2DManager);
		register_server_types();
	}

	void TearDown() override {
		unregister_server_types();
		memdelete(manager_3d);
		memdelete(manager_2d);
		memdelete(settings);
		memdelete(engine);
		WorkerThreadPool::get_singleton()->finish();
		ErrorCapture capture;
		unregister_core_types();
		EXPECT_TRUE(capture.errors.empty()) << "no leaked objects are reported";
		EXPECT_EQ(ObjectDB::get_object_count(), 0u);
	}
};

namespace physics_servers_test_environment_detail {
inline testing::Environment *const registered = testing::AddGlobalTestEnvironment(new PhysicsServersTestEnvironment);
} // namespace physics_servers_test_environment_detail
