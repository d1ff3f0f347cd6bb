// Test support for the 2D canvas nodes: a running scene tree over the recording rendering server,
// a canvas item that logs its notifications and runs a drawing function while it redraws, and
// helpers that read the server calls made for one canvas item.
#pragma once

#include "tests/scene/main/scene_main_test_environment.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include "scene/2d/node_2d.h"
#include "scene/main/canvas_layer.h"
#include "scene/main/viewport.h"
#include "scene/main/window.h"
#include "scene/resources/world_2d.h"

#include <functional>
#include <string>
#include <vector>

// A Node2D that records its canvas notifications and signals and draws through a function.
class LoggedCanvasNode : public Node2D {
	ZCLASS(LoggedCanvasNode, Node2D);

public:
	std::vector<std::string> *log = nullptr;
	std::function<void(LoggedCanvasNode *)> on_draw;
	int draws = 0;
	int draw_signals = 0;
	int hidden_signals = 0;
	int visibility_signals = 0;
	int transform_notifications = 0;
	int local_transform_notifications = 0;
	Transform2D last_global_transform;

	void _notification(int p_what) {
		const char *name = nullptr;
		switch (p_what) {
			case NOTIFICATION_DRAW:
				draws++;
				if (on_draw) {
					on_draw(this);
				}
				name = "DRAW";
				break;
			case NOTIFICATION_VISIBILITY_CHANGED:
				name = "VISIBILITY_CHANGED";
				break;
			case NOTIFICATION_ENTER_CANVAS:
				name = "ENTER_CANVAS";
				break;
			case NOTIFICATION_EXIT_CANVAS:
				name = "EXIT_CANVAS";
				break;
			case NOTIFICATION_TRANSFORM_CHANGED:
				transform_notifications++;
				// As a real listener does: reading the new transform clears the dirty mark, so the
				// next change walks into this item again.
				last_global_transform = get_global_transform();
				name = "TRANSFORM_CHANGED";
				break;
			case NOTIFICATION_LOCAL_TRANSFORM_CHANGED:
				local_transform_notifications++;
				name = "LOCAL_TRANSFORM_CHANGED";
				break;
		}
		if (name && log) {
			log->push_back(std::string(String(get_name()).utf8().get_data()) + ":" + name);
		}
	}

	void count_draw_signal() { draw_signals++; }
	void count_hidden() { hidden_signals++; }
	void count_visibility() { visibility_signals++; }

	LoggedCanvasNode() {
		connect("draw", callable_mp(this, &LoggedCanvasNode::count_draw_signal));
		connect("hidden", callable_mp(this, &LoggedCanvasNode::count_hidden));
		connect("visibility_changed", callable_mp(this, &LoggedCanvasNode::count_visibility));
	}
};

// Registers the test node classes once per program, whichever fixture comes first.
inline void register_canvas_test_classes() {
	static bool registered = false;
	if (!registered) {
		registered = true;
		ClassDB::register_class<LoggedCanvasNode>();
	}
}

// A running tree whose root draws on the recording rendering server.
class CanvasTestBase : public testing::Test {
protected:
	RecordingRenderingServer *rs = nullptr;
	bool own_server = false;
	SceneTree *tree = nullptr;

	void SetUp() override {
		register_canvas_test_classes();
		if (RenderingServer::get_singleton()) {
			rs = dynamic_cast<RecordingRenderingServer *>(RenderingServer::get_singleton());
			ASSERT_NE(rs, nullptr) << "the canvas tests read the recording server";
		} else {
			rs = memnew(RecordingRenderingServer);
			own_server = true;
		}
		tree = memnew(SceneTree);
		tree->initialize();
	}
	void TearDown() override {
		flush();
		tree->finalize();
		memdelete(tree);
		MessageQueue::get_singleton()->flush();
		if (own_server) {
			memdelete(rs);
		}
	}

	Window *root() const { return tree->get_root(); }

	// Runs the deferred calls (redraws, draw-order passes) and the transform notifications.
	void flush() {
		MessageQueue::get_singleton()->flush();
		tree->process(0.0);
		MessageQueue::get_singleton()->flush();
	}

	template <typename T>
	T *add(Node *p_parent, const char *p_name) {
		T *node = memnew(T);
		node->set_name(p_name);
		p_parent->add_child(node);
		return node;
	}

	void clear_calls() { rs->calls.clear(); }

	// The calls of one operation whose first argument is p_rid, in order.
	std::vector<Array> calls_for(const char *p_operation, const RID &p_rid) const {
		std::vector<Array> found;
		const StringName operation(p_operation);
		for (const RecordingRenderingServer::Call &call : rs->calls) {
			if (call.name == operation && call.args.size() > 0 && RID(call.args[0]) == p_rid) {
				found.push_back(call.args);
			}
		}
		return found;
	}
	// The names of the canvas_item_add_ and canvas_item_clear calls made for one item, in order.
	std::vector<std::string> commands_for(const RID &p_item) const {
		std::vector<std::string> found;
		for (const RecordingRenderingServer::Call &call : rs->calls) {
			const String name = call.name;
			if ((name.begins_with("canvas_item_add_") || name == "canvas_item_clear") && call.args.size() > 0 && RID(call.args[0]) == p_item) {
				found.push_back(name.utf8().get_data());
			}
		}
		return found;
	}

	RID world_canvas() const { return root()->find_world_2d()->get_canvas(); }
};

inline std::string canvas_test_text(const Variant &p_value) {
	return String(p_value).utf8().get_data();
}

// Float comparisons against single-precision references: a few units in the last place, with an
// absolute floor for values near zero.
inline bool canvas_near(real_t p_a, real_t p_b, real_t p_tolerance = 1e-5f) {
	if (std::isnan(p_a) || std::isnan(p_b)) {
		return std::isnan(p_a) && std::isnan(p_b);
	}
	return std::abs(p_a - p_b) <= p_tolerance * std::max<real_t>(1.0f, std::max(std::abs(p_a), std::abs(p_b)));
}

inline testing::AssertionResult canvas_vectors_near(const Vector2 &p_a, const Vector2 &p_b, real_t p_tolerance = 1e-5f) {
	if (canvas_near(p_a.x, p_b.x, p_tolerance) && canvas_near(p_a.y, p_b.y, p_tolerance)) {
		return testing::AssertionSuccess();
	}
	return testing::AssertionFailure() << canvas_test_text(p_a) << " vs " << canvas_test_text(p_b);
}

inline testing::AssertionResult canvas_transforms_near(const Transform2D &p_a, const Transform2D &p_b, real_t p_tolerance = 1e-5f) {
	for (int i = 0; i < 3; i++) {
		if (!canvas_near(p_a[i].x, p_b[i].x, p_tolerance) || !canvas_near(p_a[i].y, p_b[i].y, p_tolerance)) {
			return testing::AssertionFailure() << canvas_test_text(p_a) << " vs " << canvas_test_text(p_b);
		}
	}
	return testing::AssertionSuccess();
}
