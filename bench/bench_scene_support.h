// What the scene benchmarks stand on: the core types, the engine and project settings, a main
// message queue, the OS (which installs the worker threads' functions) and the worker pool, then
// the scene classes; taken down in the opposite order.
#pragma once

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/message_queue.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/thread.h"
#include "core/os/thread_safe_for_nodes.h"
#include "platform/linux/os_linux.h"
#include "scene/register_scene_types.h"

class BenchSceneRuntime {
	Engine *engine = nullptr;
	ProjectSettings *settings = nullptr;
	MessageQueue *queue = nullptr;
	OS_Linux *os = nullptr;

public:
	void start(int p_worker_threads, uint32_t p_queue_megabytes) {
		Thread::make_main_thread();
		set_thread_safe_for_nodes(true);
		register_core_types();
		engine = memnew(Engine);
		settings = memnew(ProjectSettings);
		register_core_settings();
		queue = new MessageQueue(p_queue_megabytes);
		os = new OS_Linux;
		WorkerThreadPool::get_singleton()->init(p_worker_threads);
		register_scene_types();
	}

	void finish() {
		unregister_scene_types();
		WorkerThreadPool::get_singleton()->finish();
		delete os;
		delete queue;
		memdelete(settings);
		memdelete(engine);
		unregister_core_types();
	}
};
