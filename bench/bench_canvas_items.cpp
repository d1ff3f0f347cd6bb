// Cost of the 2D canvas nodes' two hot paths. (1) Refreshing the cached global transforms of 10^5
// Node2D after their root moved, in a deep tree (chains of 1000) and a wide one (one parent of
// all), against the same products computed by glm (libglm-dev) over a flat array in parent-first
// order. (2) One redraw pass of 10^4 canvas items that each record a line, a rectangle and a
// circle on the default rendering server over the dummy renderer, against filling a plain vector
// with the same three commands per item. Results: bench_canvas_items.results.md.

#include "bench/bench_support.h"
#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"
#include "core/object/worker_thread_pool.h"
#include "platform/linux/os_linux.h"
#include "scene/2d/node_2d.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"
#include "scene/register_scene_types.h"
#include "servers/display/display_server_headless.h"
#include "servers/register_server_types.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/rendering_server_default.h"

#include <glm/glm.hpp>

#include <cmath>
#include <vector>

namespace {

constexpr int NODE_COUNT = 100000;
constexpr int CHAIN_LENGTH = 1000;
constexpr int ITEM_COUNT = 10000;

struct Engine2D {
	Engine *engine = nullptr;
	ProjectSettings *settings = nullptr;
	MessageQueue *queue = nullptr;
	OS_Linux *os = nullptr;
	DisplayServer *display = nullptr;
	RenderingServerDefault *server = nullptr;
	SceneTree *tree = nullptr;

	void start() {
		Thread::make_main_thread();
		register_core_types();
		engine = memnew(Engine);
		settings = memnew(ProjectSettings);
		register_core_settings();
		queue = new MessageQueue(64);
		os = new OS_Linux;
		WorkerThreadPool::get_singleton()->init(4);
		register_server_types();
		register_scene_types();
		Error error = FAILED;
		display = DisplayServerHeadless::create_func("", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED,
				0, nullptr, Vector2i(), 0, 0, 0, error);
		server = memnew(RenderingServerDefault(false));
		server->init();
		tree = memnew(SceneTree);
		tree->initialize();
	}
	void finish() {
		tree->finalize();
		memdelete(tree);
		MessageQueue::get_singleton()->flush();
		server->force_sync();
		server->finish();
		memdelete(server);
		memdelete(display);
		RendererCompositor::set_create_function(nullptr);
		MessageQueue::get_singleton()->flush();
		unregister_scene_types();
		unregister_server_types();
		WorkerThreadPool::get_singleton()->finish();
		delete os;
		delete queue;
		memdelete(settings);
		memdelete(engine);
		unregister_core_types();
	}
} engine_2d;

Transform2D local_transform(int p_index) {
	return Transform2D(0.001f * float(p_index % 97), Vector2(1.0f + 0.01f * float(p_index % 13), 1.0f), 0.0f, Vector2(float(p_index % 31), float(p_index % 17)));
}

// ---- Global transforms: the engine's cache and dirty walk.

// Builds the tree: chains of p_depth nodes hanging from one root (p_depth 1: all children of it).
std::vector<Node2D *> build_tree(int p_depth) {
	std::vector<Node2D *> nodes;
	nodes.reserve(NODE_COUNT + 1);
	Node2D *root = memnew(Node2D);
	nodes.push_back(root);
	for (int i = 0; i < NODE_COUNT; i += p_depth) {
		Node2D *parent = root;
		for (int j = 0; j < p_depth && i + j < NODE_COUNT; j++) {
			Node2D *node = memnew(Node2D);
			node->set_transform(local_transform(i + j));
			parent->add_child(node);
			nodes.push_back(node);
			parent = node;
		}
	}
	return nodes;
}

void refresh_global_transforms(benchmark::State &state, int p_depth) {
	std::vector<Node2D *> nodes = build_tree(p_depth);
	float x = 0;
	for (auto _ : state) {
		x += 1.0f;
		nodes[0]->set_position(Vector2(x, 0));
		float sum = 0;
		for (Node2D *node : nodes) {
			sum += node->get_global_transform()[2].x;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * int64_t(nodes.size()));
	memdelete(nodes[0]);
}

void BM_GlobalTransformsDeep(benchmark::State &state) {
	refresh_global_transforms(state, CHAIN_LENGTH);
}
BENCHMARK(BM_GlobalTransformsDeep)->Unit(benchmark::kMillisecond);

void BM_GlobalTransformsWide(benchmark::State &state) {
	refresh_global_transforms(state, 1);
}
BENCHMARK(BM_GlobalTransformsWide)->Unit(benchmark::kMillisecond);

// ---- The same products with glm: 3x3 affine matrices in a flat array, parents first.

void glm_global_transforms(benchmark::State &state, int p_depth) {
	std::vector<glm::mat3> local(NODE_COUNT + 1);
	std::vector<glm::mat3> global(NODE_COUNT + 1);
	std::vector<int> parent(NODE_COUNT + 1, -1);
	for (int i = 0; i < NODE_COUNT; i += p_depth) {
		int up = 0;
		for (int j = 0; j < p_depth && i + j < NODE_COUNT; j++) {
			const int index = 1 + i + j;
			const Transform2D t = local_transform(i + j);
			local[index] = glm::mat3(t[0].x, t[0].y, 0, t[1].x, t[1].y, 0, t[2].x, t[2].y, 1);
			parent[index] = up;
			up = index;
		}
	}
	float x = 0;
	for (auto _ : state) {
		x += 1.0f;
		local[0] = glm::mat3(1, 0, 0, 0, 1, 0, x, 0, 1);
		global[0] = local[0];
		float sum = 0;
		for (int i = 1; i <= NODE_COUNT; i++) {
			global[i] = global[parent[i]] * local[i];
			sum += global[i][2].x;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * int64_t(NODE_COUNT + 1));
}

void BM_GlmGlobalTransformsDeep(benchmark::State &state) {
	glm_global_transforms(state, CHAIN_LENGTH);
}
BENCHMARK(BM_GlmGlobalTransformsDeep)->Unit(benchmark::kMillisecond);

void BM_GlmGlobalTransformsWide(benchmark::State &state) {
	glm_global_transforms(state, 1);
}
BENCHMARK(BM_GlmGlobalTransformsWide)->Unit(benchmark::kMillisecond);

// ---- Redraw: 10^4 items recording three commands each.

class BenchDrawnItem : public Node2D {
	ZCLASS(BenchDrawnItem, Node2D);

public:
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_DRAW) {
			draw_line(Vector2(0, 0), Vector2(10, 5), Color(1, 0, 0), 2.0f);
			draw_rect(Rect2(0, 0, 8, 8), Color(0, 1, 0));
			draw_circle(Vector2(4, 4), 3.0f, Color(0, 0, 1));
		}
	}
};

void BM_RedrawItems(benchmark::State &state) {
	Node *holder = memnew(Node);
	engine_2d.tree->get_root()->add_child(holder);
	std::vector<BenchDrawnItem *> items;
	for (int i = 0; i < ITEM_COUNT; i++) {
		BenchDrawnItem *item = memnew(BenchDrawnItem);
		holder->add_child(item);
		items.push_back(item);
	}
	MessageQueue::get_singleton()->flush();
	for (auto _ : state) {
		for (BenchDrawnItem *item : items) {
			item->queue_redraw();
		}
		MessageQueue::get_singleton()->flush();
	}
	state.SetItemsProcessed(state.iterations() * ITEM_COUNT);
	engine_2d.tree->get_root()->remove_child(holder);
	memdelete(holder);
	engine_2d.server->force_sync();
	MessageQueue::get_singleton()->flush();
}
BENCHMARK(BM_RedrawItems)->Unit(benchmark::kMillisecond);

// The floor: the same three commands with the same values appended to a plain per-item vector.
struct PlainCommand {
	int type;
	float values[8];
};

void BM_PlainCommandVectors(benchmark::State &state) {
	std::vector<std::vector<PlainCommand>> lists(ITEM_COUNT);
	for (auto _ : state) {
		for (std::vector<PlainCommand> &list : lists) {
			list.clear();
			list.push_back({ 0, { 0, 0, 10, 5, 1, 0, 0, 2.0f } });
			list.push_back({ 1, { 0, 0, 8, 8, 0, 1, 0, 1 } });
			list.push_back({ 2, { 4, 4, 3, 0, 0, 1, 0, 1 } });
		}
		benchmark::DoNotOptimize(lists.data());
	}
	state.SetItemsProcessed(state.iterations() * ITEM_COUNT);
}
BENCHMARK(BM_PlainCommandVectors)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv, [] {
				engine_2d.start();
				ClassDB::register_class<BenchDrawnItem>();
			},
			[] { engine_2d.finish(); });
}
