// Test support for the default rendering server: the engine as start-up leaves it for rendering
// (core types, engine and project settings, the OS, a main message queue, a running worker pool,
// the server types), once per program, and a fixture that brings up the headless display server
// (which registers the dummy renderer) around each test.
#pragma once

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/message_queue.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/thread.h"
#include "platform/linux/os_linux.h"
#include "servers/display/display_server_headless.h"
#include "servers/register_server_types.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/renderer_components.h"
#include "servers/rendering/rendering_server_default.h"
#include "tests/engine_runtime_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <functional>

class DefaultServerTestEnvironment : public testing::Environment {
public:
	static inline EngineRuntime runtime;

	void SetUp() override {
		runtime.start(12, 4, false);
		register_server_types();
	}

	void TearDown() override {
		unregister_server_types();
		runtime.finish_before_core();
		ErrorCapture capture;
		unregister_core_types();
		EXPECT_TRUE(capture.errors.empty()) << "no leaked objects are reported";
		EXPECT_EQ(ObjectDB::get_object_count(), 0u);
	}
};

namespace default_server_test_detail {
inline testing::Environment *const registered = testing::AddGlobalTestEnvironment(new DefaultServerTestEnvironment);
} // namespace default_server_test_detail

// The headless display server (it registers the dummy renderer) and one rendering server. The
// fixtures of the two thread models derive from it; a test written once as a function of the
// fixture runs in both.
class DefaultServerFixture : public testing::Test {
public:
	virtual bool render_thread() const = 0;

	DisplayServer *display = nullptr;
	RenderingServerDefault *server = nullptr;

	void SetUp() override {
		Error error = FAILED;
		display = DisplayServerHeadless::create_func("", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED,
				0, nullptr, Vector2i(), 0, 0, 0, error);
		ASSERT_EQ(error, OK);
		server = memnew(RenderingServerDefault(render_thread()));
	}
	void TearDown() override {
		if (server) {
			memdelete(server);
		}
		if (display) {
			memdelete(display);
		}
		RendererCompositor::set_create_function(nullptr);
		// Frame-drawn calls deferred by a render thread land here.
		MessageQueue::get_singleton()->flush();
	}
	// The frames of the main loop: the queue run (or waited for), then the frame.
	void run_frames(int p_count) {
		for (int i = 0; i < p_count; i++) {
			server->force_sync();
			server->draw(true, 1.0 / 60.0);
			MessageQueue::get_singleton()->flush();
		}
		server->force_sync();
		MessageQueue::get_singleton()->flush();
	}
	void start() { server->init(); }
	void stop() {
		server->force_sync();
		server->finish();
		MessageQueue::get_singleton()->flush();
	}
};

// Declares the two fixtures of a suite: <suite>MainThread and <suite>RenderThread.
#define ZN_DEFAULT_SERVER_FIXTURES(m_suite) \
	class m_suite##MainThread : public DefaultServerFixture { \
	public: \
		bool render_thread() const override { return false; } \
	}; \
	class m_suite##RenderThread : public DefaultServerFixture { \
	public: \
		bool render_thread() const override { return true; } \
	};
