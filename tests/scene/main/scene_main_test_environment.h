// Test support for the scene tree: brings up what a running tree needs (core types, the worker
// pool, the engine and project settings, a main message queue, the OS for exit codes, the scene
// classes) once per program, and helpers that record the order of node events.
#pragma once

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/thread.h"
#include "core/os/thread_safe_for_nodes.h"
#include "platform/linux/os_linux.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/property_list_helper.h"
#include "scene/register_scene_types.h"
#include "tests/engine_runtime_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class SceneMainTestEnvironment : public testing::Environment {
public:
	static inline EngineRuntime runtime;

	void SetUp() override {
		runtime.start(4, 4, true);
		register_scene_types();
	}

	void TearDown() override {
		// As at shutdown: the base helpers of indexed properties free their method binds first.
		PropertyListHelper::release_base_helpers();
		unregister_scene_types();
		runtime.finish_before_core();
		ErrorCapture capture;
		unregister_core_types();
		EXPECT_TRUE(capture.errors.empty()) << "no leaked objects are reported";
		EXPECT_EQ(ObjectDB::get_object_count(), 0u);
	}
};

namespace scene_main_test_detail {
inline testing::Environment *const registered_environment = testing::AddGlobalTestEnvironment(new SceneMainTestEnvironment);
} // namespace scene_main_test_detail

// A fixture with a running tree: made and initialised before each test, finalised and freed
// after it.
class SceneTreeTestBase : public testing::Test {
protected:
	SceneTree *tree = nullptr;

	void SetUp() override {
		tree = memnew(SceneTree);
		tree->initialize();
	}
	void TearDown() override {
		tree->finalize();
		memdelete(tree);
	}
};

// A record of node events in the order they happened, shared by the nodes of one test.
struct SceneEventLog {
	std::vector<std::string> events;
	void add(const Node *p_node, const char *p_event) { events.push_back(std::string(String(p_node->get_name()).utf8().get_data()) + ":" + p_event); }
	// The events of one kind, as the node names in order.
	std::vector<std::string> only(const std::string &p_event) const {
		std::vector<std::string> names;
		for (const std::string &event : events) {
			const size_t colon = event.find(':');
			if (event.substr(colon + 1) == p_event) {
				names.push_back(event.substr(0, colon));
			}
		}
		return names;
	}
};

// A node that writes its notifications and its tree signals into a log.
class LoggedNode : public Node {
	ZCLASS(LoggedNode, Node);

public:
	SceneEventLog *log = nullptr;

	void _notification(int p_what) {
		if (!log) {
			return;
		}
		switch (p_what) {
			case NOTIFICATION_ENTER_TREE:
				log->add(this, "ENTER_TREE");
				break;
			case NOTIFICATION_EXIT_TREE:
				log->add(this, "EXIT_TREE");
				break;
			case NOTIFICATION_READY:
				log->add(this, "READY");
				break;
			case NOTIFICATION_POST_ENTER_TREE:
				log->add(this, "POST_ENTER_TREE");
				break;
			case NOTIFICATION_PROCESS:
				log->add(this, "PROCESS");
				break;
			case NOTIFICATION_PHYSICS_PROCESS:
				log->add(this, "PHYSICS_PROCESS");
				break;
			case NOTIFICATION_INTERNAL_PROCESS:
				log->add(this, "INTERNAL_PROCESS");
				break;
			case NOTIFICATION_PAUSED:
				log->add(this, "PAUSED");
				break;
			case NOTIFICATION_UNPAUSED:
				log->add(this, "UNPAUSED");
				break;
			case NOTIFICATION_DISABLED:
				log->add(this, "DISABLED");
				break;
			case NOTIFICATION_ENABLED:
				log->add(this, "ENABLED");
				break;
			case NOTIFICATION_PREDELETE:
				log->add(this, "PREDELETE");
				break;
			default:
				break;
		}
	}

	void log_signal(const String &p_signal) {
		if (log) {
			log->add(this, String(p_signal).utf8().get_data());
		}
	}

	// Makes a named node that logs its notifications and its tree signals.
	static LoggedNode *make(const char *p_name, SceneEventLog *p_log) {
		LoggedNode *node = memnew(LoggedNode);
		node->set_name(p_name);
		node->log = p_log;
		for (const char *signal : { "tree_entered", "ready", "tree_exiting", "tree_exited" }) {
			Array bound;
			bound.push_back(String(signal));
			node->connect(signal, callable_mp(node, &LoggedNode::log_signal).bindv(bound));
		}
		return node;
	}
};
