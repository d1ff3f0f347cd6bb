// Test support for viewports and windows: a scene tree whose servers are the recording rendering
// server and the headless display server, with the input singleton, made before each test and
// torn down after it.
#pragma once

#include "core/input/input.h"
#include "core/input/input_event.h"
#include "scene/main/window.h"
#include "servers/display/display_server_headless.h"
#include "servers/rendering/renderer_compositor.h"
#include "tests/scene/main/scene_main_test_environment.h"
#include "tests/servers/rendering/recording_rendering_server.h"

class ViewportTestBase : public testing::Test {
protected:
	RecordingRenderingServer *rs = nullptr;
	DisplayServer *ds = nullptr;
	Input *input = nullptr;
	SceneTree *tree = nullptr;

	static void SetUpTestSuite() {
		if (!ClassDB::class_exists("RenderingServer")) {
			ClassDB::register_abstract_class<RenderingServer>();
		}
	}
	void SetUp() override {
		rs = memnew(RecordingRenderingServer);
		input = memnew(Input);
		Error error = FAILED;
		ds = DisplayServerHeadless::create_func("", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED, 0, nullptr,
				Vector2i(), 0, 0, 0, error);
		RendererCompositor::set_create_function(nullptr);
		tree = memnew(SceneTree);
		tree->initialize();
	}
	void TearDown() override {
		tree->finalize();
		memdelete(tree);
		memdelete(ds);
		memdelete(input);
		memdelete(rs);
	}
	// The calls of one operation made since the last clear, as their argument arrays.
	std::vector<Array> calls_of(const char *p_name) const {
		std::vector<Array> found;
		for (const RecordingRenderingServer::Call &call : rs->calls) {
			if (call.name == StringName(p_name)) {
				found.push_back(call.args);
			}
		}
		return found;
	}
};
