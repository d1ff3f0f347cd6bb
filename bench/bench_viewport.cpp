// Cost of routing input through a viewport and of recomputing a window's content scale. push_input
// of one key event reaches 10^3 nodes that process input (every stage runs: the input group, the
// GUI, the shortcut, unhandled-key and unhandled groups); the floor is the bare walk of the input
// group alone. The content-scale rows time the computation for a spread of window sizes and a
// root window's whole refresh (viewport size, attachment, notification). The peer is SDL2 with its
// dummy video driver pushing and polling the same number of events (SDL_PushEvent/SDL_PollEvent),
// which delivers them to nobody. Results: bench_viewport.results.md.

#include "bench/bench_support.h"
#include "bench/sdl_event_peer.h"
#include "core/input/input_event.h"
#include "core/object/message_queue.h"
#include "core/os/thread_safe_for_nodes.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int INPUT_NODES = 1000;

// A node that processes input and counts what reaches it.
class BenchInputNode : public Node {
	ZCLASS(BenchInputNode, Node);

public:
	static inline uint64_t received = 0;
	void on_input(const Ref<InputEvent> &) override { received++; }
};

struct BenchSetup {
	MessageQueue *queue = nullptr;
	SceneTree *tree = nullptr;
	SDL_Window *window = nullptr;

	void start() {
		start_object_runtime();
		Variant::register_builtin_tables();
		set_thread_safe_for_nodes(true);
		Node::node_hrcr_count.store(1);
		queue = new MessageQueue(4);
		tree = memnew(SceneTree);
		tree->set_single_threaded_scene(true);
		tree->initialize();
		for (int i = 0; i < INPUT_NODES; i++) {
			BenchInputNode *node = memnew(BenchInputNode);
			tree->get_root()->add_child(node);
			node->set_process_input(true);
		}
		queue->flush();
		setenv("SDL_VIDEODRIVER", "dummy", 1);
		if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
			window = SDL_CreateWindow("bench", 0, 0, 640, 480, 0);
		}
	}
	void finish() {
		if (window) {
			SDL_DestroyWindow(window);
		}
		SDL_Quit();
		tree->finalize();
		memdelete(tree);
		queue->flush();
		delete queue;
		Variant::unregister_builtin_tables();
		finish_object_runtime();
	}
};

BenchSetup setup;

Ref<InputEventKey> bench_key() {
	Ref<InputEventKey> key;
	key.instantiate();
	key->set_keycode(Key::A);
	key->set_pressed(true);
	return key;
}

// One event through every stage of the root window, reaching the 10^3 input nodes.
void BM_PushInputThroughNodes(benchmark::State &p_state) {
	Window *root = setup.tree->get_root();
	const Ref<InputEventKey> key = bench_key();
	for (auto _ : p_state) {
		root->push_input(key, true);
	}
	p_state.SetItemsProcessed(int64_t(p_state.iterations()));
	p_state.counters["nodes_reached"] = double(BenchInputNode::received) / double(p_state.iterations());
	BenchInputNode::received = 0;
}
BENCHMARK(BM_PushInputThroughNodes);

// The floor: the walk of the input group alone, with the same nodes and the same event.
void BM_InputGroupWalkFloor(benchmark::State &p_state) {
	Window *root = setup.tree->get_root();
	const Ref<InputEventKey> key = bench_key();
	const StringName group = root->_get_input_group(0);
	for (auto _ : p_state) {
		root->_clear_input_handled();
		setup.tree->_dispatch_group_input(group, SceneTree::GROUP_INPUT, key, root);
	}
	p_state.SetItemsProcessed(int64_t(p_state.iterations()));
	BenchInputNode::received = 0;
}
BENCHMARK(BM_InputGroupWalkFloor);

// The content-scale computation over 16 window sizes (both modes, aspect expand, fractional).
void BM_ContentScaleCompute(benchmark::State &p_state) {
	std::vector<Size2i> sizes;
	for (int i = 0; i < 16; i++) {
		sizes.push_back(Size2i(640 + i * 97, 360 + i * 61));
	}
	int64_t sum = 0;
	for (auto _ : p_state) {
		for (const Size2i &size : sizes) {
			const Window::ContentScale scale = Window::compute_content_scale(size, Size2i(1152, 648), Window::CONTENT_SCALE_MODE_CANVAS_ITEMS,
					Window::CONTENT_SCALE_ASPECT_EXPAND, Window::CONTENT_SCALE_STRETCH_FRACTIONAL, 1.0f);
			sum += scale.final_size.x;
		}
	}
	benchmark::DoNotOptimize(sum);
	p_state.SetItemsProcessed(int64_t(p_state.iterations()) * int64_t(sizes.size()));
}
BENCHMARK(BM_ContentScaleCompute);

// The root window's whole refresh after a size change reported by the platform.
void BM_ContentScaleRefreshRoot(benchmark::State &p_state) {
	Window *root = setup.tree->get_root();
	root->set_content_scale_mode(Window::CONTENT_SCALE_MODE_CANVAS_ITEMS);
	root->set_content_scale_aspect(Window::CONTENT_SCALE_ASPECT_KEEP);
	root->set_content_scale_size(Size2i(1152, 648));
	int i = 0;
	for (auto _ : p_state) {
		root->_handle_rect_changed(Rect2i(0, 0, 1280 + (i & 15), 720 + (i & 7)));
		i++;
	}
	p_state.SetItemsProcessed(int64_t(p_state.iterations()));
}
BENCHMARK(BM_ContentScaleRefreshRoot);

// The peer: as many events through SDL's queue as push_input routes (one per iteration), pushed
// and polled in batches of 10^3 so the per-event cost is comparable.
void BM_SDLPushPollEvents(benchmark::State &p_state) {
	run_sdl_push_poll_peer(p_state, setup.window, INPUT_NODES);
}
BENCHMARK(BM_SDLPushPollEvents);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, [] { setup.start(); }, [] { setup.finish(); });
}
