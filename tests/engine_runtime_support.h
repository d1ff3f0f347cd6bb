// The engine state that tests and benchmarks of the scene and server layers stand on: the core
// types, the engine and project settings, a main message queue, the OS (which installs the worker
// threads' functions) and the worker pool; taken down in the opposite order. Callers register
// their layer's classes after `start` and unregister them before `finish`.
#pragma once

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/message_queue.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/thread.h"
#include "core/os/thread_safe_for_nodes.h"
#include "platform/linux/os_linux.h"

class EngineRuntime {
public:
	Engine *engine = nullptr;
	ProjectSettings *settings = nullptr;
	MessageQueue *queue = nullptr;
	OS_Linux *os = nullptr;

	void start(int p_worker_threads, uint32_t p_queue_megabytes, bool p_nodes_thread_safe) {
		Thread::make_main_thread();
		if (p_nodes_thread_safe) {
			set_thread_safe_for_nodes(true);
		}
		register_core_types();
		engine = memnew(Engine);
		settings = memnew(ProjectSettings);
		register_core_settings();
		queue = new MessageQueue(p_queue_megabytes);
		// The OS before the pool: it installs the thread functions the pool's threads use.
		os = new OS_Linux;
		WorkerThreadPool::get_singleton()->init(p_worker_threads);
	}

	// Stops the pool and frees the rest; the core types go last (the caller may watch their
	// leak report).
	void finish_before_core() {
		WorkerThreadPool::get_singleton()->finish();
		delete os;
		delete queue;
		memdelete(settings);
		memdelete(engine);
		os = nullptr;
		queue = nullptr;
		settings = nullptr;
		engine = nullptr;
	}

	void finish() {
		finish_before_core();
		unregister_core_types();
	}
};
