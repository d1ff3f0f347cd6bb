// The default rendering server's forwarding, over the dummy renderer, in both thread models:
// - setters (canvas_item_set_modulate): direct on the server thread, against a direct virtual call
//   of the same canvas-culler routine; and queued from 1, 4 and 8 threads, against a mutex-guarded
//   std::deque<std::function<void()>> and moodycamel's ConcurrentQueue (libconcurrentqueue-dev)
//   carrying the same calls to one runner thread;
// - results (canvas_item_get_instance_shader_parameter) waited for from 1, 4 and 8 threads, against
//   the same two queues with a promise per call;
// - one headless frame (force_sync and draw) with 10 000 canvas items and 10 000 mesh instances,
//   1 % of each moved per frame.
// Build with -DZUNAR_BENCH=ON; results are kept in bench_rendering_server.results.md.

#include "bench/bench_peer_queues.h"
#include "bench/bench_support.h"
#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/message_queue.h"
#include "core/object/worker_thread_pool.h"
#include "platform/linux/os_linux.h"
#include "servers/display/display_server_headless.h"
#include "servers/register_server_types.h"
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/renderer_components.h"
#include "servers/rendering/rendering_server_default.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Each iteration makes this many calls in total, whatever the thread count, because the threads
// split the indices by stride. With 8 producers each one makes 12,500 calls.
constexpr int64_t SETTER_CALLS = 100000;
constexpr int64_t RESULT_CALLS = 5000;

// Filled by the setup lambda in main and torn down in reverse order by the second lambda. The
// pointers own their objects, and those made with memnew must go through memdelete, while the
// queue and the OS object pair new with delete.
struct RenderingBenchEngine {
	Engine *engine = nullptr;
	ProjectSettings *settings = nullptr;
	MessageQueue *queue = nullptr;
	OS_Linux *os = nullptr;
	DisplayServer *display = nullptr;
} bench_engine;

// A server in the thread model asked for, started, with one canvas item to set.
struct BenchServer {
	RenderingServerDefault *server = nullptr;
	RID item;
	// The closing force_sync waits for the item's creation to be carried out, so no setup work is
	// left to run inside a timed loop.
	explicit BenchServer(bool p_render_thread) {
		server = memnew(RenderingServerDefault(p_render_thread));
		server->init();
		item = server->canvas_item_create();
		server->force_sync();
	}
	// The order matters: the sync lets the free run before finish, and the message queue is
	// flushed while the server still exists, so no deferred message can reach it after memdelete.
	~BenchServer() {
		server->free_rid(item);
		server->force_sync();
		server->finish();
		MessageQueue::get_singleton()->flush();
		memdelete(server);
	}
};

// Only red varies, repeating after 256 calls: index 255 gives 1.0 and index 256 gives 0 again.
// Neighbouring calls therefore never pass the same colour.
Color bench_color(int64_t p_i) {
	return Color(float(p_i & 255) / 255.0f, 0.5f, 0.25f, 1.0f);
}

// ---- Direct calls on the server thread.

void BM_ServerDirectSetter(benchmark::State &state) {
	BenchServer bench(false);
	for (auto _ : state) {
		for (int64_t i = 0; i < SETTER_CALLS; i++) {
			bench.server->canvas_item_set_modulate(bench.item, bench_color(i));
		}
	}
	state.SetItemsProcessed(state.iterations() * SETTER_CALLS);
}

// The peer: the same canvas-culler routine through one virtual call.
struct ModulateTarget {
	virtual void set_modulate(RID p_item, const Color &p_color) = 0;
	virtual ~ModulateTarget() = default;
};
struct CullerModulateTarget : ModulateTarget {
	// Borrowed, not owned: the culler has to outlive this target.
	RendererCanvasCull *culler = nullptr;
	void set_modulate(RID p_item, const Color &p_color) override { culler->canvas_item_set_modulate(p_item, p_color); }
};

void BM_DirectVirtualSetter(benchmark::State &state) {
	BenchServer bench(false);
	CullerModulateTarget concrete;
	concrete.culler = RendererComponents::canvas_cull;
	ModulateTarget *target = &concrete;
	// Makes the pointer's value opaque to the compiler, which could otherwise see the concrete
	// type and turn the virtual call into a direct or inlined one.
	benchmark::DoNotOptimize(target);
	for (auto _ : state) {
		for (int64_t i = 0; i < SETTER_CALLS; i++) {
			target->set_modulate(bench.item, bench_color(i));
		}
	}
	state.SetItemsProcessed(state.iterations() * SETTER_CALLS);
}

// ---- Queued setters: range(0) producers, range(1) 1 for a render thread.

void BM_ServerQueuedSetter(benchmark::State &state) {
	const int producers = int(state.range(0));
	BenchServer bench(state.range(1) != 0);
	for (auto _ : state) {
		// The counter and the threads are made anew in each iteration, so starting and joining the
		// threads is part of the measured time.
		std::atomic<int> done{ 0 };
		std::vector<std::thread> threads;
		for (int p = 0; p < producers; p++) {
			threads.emplace_back([&, p]() {
				// Striding by the producer count gives each index to exactly one thread. With 4
				// producers, thread 1 takes 1, 5, 9 and so on.
				for (int64_t i = p; i < SETTER_CALLS; i += producers) {
					bench.server->canvas_item_set_modulate(bench.item, bench_color(i));
				}
				done++;
			});
		}
		// Without a render thread the main thread runs the queue as the frames would.
		while (done.load() < producers) {
			// With a render thread this loop merely spins until the producers are done, since that
			// thread does the work.
			if (state.range(1) == 0) {
				bench.server->force_sync();
			}
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
		// A full done count only means that the calls were issued, and some may still be queued.
		// This sync brings their execution into the iteration's time and leaves nothing over for
		// the next one.
		bench.server->force_sync();
	}
	state.SetItemsProcessed(state.iterations() * SETTER_CALLS);
}

template <typename Q>
void BM_PeerQueuedSetter(benchmark::State &state) {
	const int producers = int(state.range(0));
	BenchServer bench(false);
	// The peers bypass the server and call the culler themselves. The main thread is blocked in
	// join meanwhile, so the runner is the only thread here that calls it.
	RendererCanvasCull *culler = RendererComponents::canvas_cull;
	for (auto _ : state) {
		Q queue;
		std::atomic<int64_t> ran{ 0 };
		// The runner stops by count, so it relies on the producers pushing exactly SETTER_CALLS
		// calls; one fewer and it would spin forever. Relaxed order is enough because only this
		// thread touches the counter. An empty queue just means another try.
		std::thread runner([&]() {
			std::function<void()> call;
			while (ran.load(std::memory_order_relaxed) < SETTER_CALLS) {
				if (queue.pop(call)) {
					call();
					ran.fetch_add(1, std::memory_order_relaxed);
				}
			}
		});
		std::vector<std::thread> threads;
		for (int p = 0; p < producers; p++) {
			threads.emplace_back([&, p]() {
				for (int64_t i = p; i < SETTER_CALLS; i += producers) {
					const RID item = bench.item;
					const Color color = bench_color(i);
					// The item and colour are captured by value because the loop's locals may be
					// gone by the time the runner makes the call.
					queue.push([culler, item, color]() { culler->canvas_item_set_modulate(item, color); });
				}
			});
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
		// Joined after the producers, so the iteration ends only when the last call has run, and
		// the queue outlives its reader.
		runner.join();
	}
	state.SetItemsProcessed(state.iterations() * SETTER_CALLS);
}

// ---- Results waited for: range(0) callers, range(1) 1 for a render thread.

void BM_ServerResult(benchmark::State &state) {
	const int callers = int(state.range(0));
	BenchServer bench(state.range(1) != 0);
	const StringName name("none");
	for (auto _ : state) {
		std::atomic<int> done{ 0 };
		std::vector<std::thread> threads;
		for (int p = 0; p < callers; p++) {
			threads.emplace_back([&, p]() {
				for (int64_t i = p; i < RESULT_CALLS; i += callers) {
					// A caller has at most one call outstanding, as it needs the result before
					// going on. This measures round trips rather than queue throughput.
					benchmark::DoNotOptimize(bench.server->canvas_item_get_instance_shader_parameter(bench.item, name));
				}
				done++;
			});
		}
		while (done.load() < callers) {
			if (state.range(1) == 0) {
				// Without a render thread the callers depend on this sync to get their results; if
				// the main thread went straight to join, they would wait forever. No sync is
				// needed after the loop, because a caller counts itself done only once its last
				// result is back.
				bench.server->force_sync();
			}
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
	}
	state.SetItemsProcessed(state.iterations() * RESULT_CALLS);
}

template <typename Q>
void BM_PeerResult(benchmark::State &state) {
	const int callers = int(state.range(0));
	BenchServer bench(false);
	RendererCanvasCull *culler = RendererComponents::canvas_cull;
	const StringName name("none");
	for (auto _ : state) {
		Q queue;
		std::atomic<int> done{ 0 };
		std::thread runner([&]() {
			std::function<void()> call;
			// Stopping on the callers' count loses no call, since each caller has received its
			// last result before adding to it. The acquire pairs with the release in the callers'
			// increment.
			while (done.load(std::memory_order_acquire) < callers) {
				if (queue.pop(call)) {
					call();
				}
			}
		});
		std::vector<std::thread> threads;
		for (int p = 0; p < callers; p++) {
			threads.emplace_back([&, p]() {
				for (int64_t i = p; i < RESULT_CALLS; i += callers) {
					std::promise<Variant> promise;
					std::future<Variant> future = promise.get_future();
					const RID item = bench.item;
					// The promise is captured by reference because it cannot be copied, and
					// std::function accepts only copyable callables. The name lives in the
					// enclosing function, which joins the runner before returning.
					queue.push([culler, item, &name, &promise]() { promise.set_value(culler->canvas_item_get_instance_shader_parameter(item, name)); });
					benchmark::DoNotOptimize(future.get());
				}
				done.fetch_add(1, std::memory_order_release);
			});
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
		runner.join();
	}
	state.SetItemsProcessed(state.iterations() * RESULT_CALLS);
}

// ---- One headless frame: range(0) 1 for a render thread.

void BM_HeadlessFrame(benchmark::State &state) {
	constexpr int COUNT = 10000;
	BenchServer bench(state.range(0) != 0);
	RenderingServerDefault *server = bench.server;
	const RID viewport = server->viewport_create();
	server->viewport_set_size(viewport, 1280, 720, 1);
	server->viewport_attach_to_screen(viewport, Rect2(0, 0, 1280, 720), 0);
	server->viewport_set_active(viewport, true);
	const RID canvas = server->canvas_create();
	server->viewport_attach_canvas(viewport, canvas);
	const RID scenario = server->scenario_create();
	server->viewport_set_scenario(viewport, scenario);
	const RID mesh = server->mesh_create();
	std::vector<RID> items;
	std::vector<RID> instances;
	for (int i = 0; i < COUNT; i++) {
		const RID item = server->canvas_item_create();
		server->canvas_item_set_parent(item, canvas);
		// A grid of 100 columns that fits the 1280 by 720 viewport: the last item ends at x = 99 *
		// 12 + 10 = 1198 and y = 99 * 7 + 5 = 698. Item 250 lands in column 50, row 2, at (600,
		// 14).
		server->canvas_item_add_rect(item, Rect2(float(i % 100) * 12, float(i / 100) * 7, 10, 5), Color(1, 1, 1), false);
		items.push_back(item);
		const RID instance = server->instance_create();
		server->instance_set_base(instance, mesh);
		server->instance_set_scenario(instance, scenario);
		// The mesh is given no surfaces, so the bounds are set by hand as a unit box. With a
		// spacing of 3 on x and z, neighbouring boxes do not overlap.
		server->instance_set_custom_aabb(instance, AABB(Vector3(), Vector3(1, 1, 1)));
		server->instance_set_transform(instance, Transform3D(Basis(), Vector3(float(i % 100) * 3, 0, float(i / 100) * 3)));
		instances.push_back(instance);
	}
	server->force_sync();
	// An untimed first frame takes in the newly created objects, so the loop measures frames that
	// only update existing ones.
	server->draw(true, 0.0);
	server->force_sync();
	int frame = 0;
	for (auto _ : state) {
		frame++;
		// Picks one column of the grid, 100 of the 10,000 pairs: frame 1 takes 1, 101, up to 9901,
		// and frame 100 starts again at 0.
		for (int i = frame % 100; i < COUNT; i += 100) {
			server->canvas_item_set_transform(items[i], Transform2D(0.0f, Vector2(float(frame % 10), 0)));
			server->instance_set_transform(instances[i], Transform3D(Basis(), Vector3(float(i % 100) * 3, float(frame % 10), float(i / 100) * 3)));
		}
		server->force_sync();
		server->draw(true, 1.0 / 60.0);
		// Run in each iteration so that deferred messages do not pile up from frame to frame.
		MessageQueue::get_singleton()->flush();
	}
	server->force_sync();
	// Items and instances go before the canvas, mesh and scenario they refer to. The BenchServer
	// destructor runs after this body, and its sync completes these frees before the server
	// finishes.
	for (int i = 0; i < COUNT; i++) {
		server->free_rid(items[i]);
		server->free_rid(instances[i]);
	}
	server->free_rid(mesh);
	server->free_rid(scenario);
	server->free_rid(canvas);
	server->free_rid(viewport);
}

} // namespace

// One iteration is the whole batch of calls, so 1 ms here means 10 ns per setter.
BENCHMARK(BM_ServerDirectSetter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectVirtualSetter)->Unit(benchmark::kMillisecond);
// The product gives six runs, each thread count with and without a render thread. Real time is
// used because much of the work happens on other threads, which the default CPU time of the main
// thread would leave out.
BENCHMARK(BM_ServerQueuedSetter)->ArgsProduct({ { 1, 4, 8 }, { 0, 1 } })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerQueuedSetter<MutexDequePeer>)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerQueuedSetter<MoodycamelPeer>)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServerResult)->ArgsProduct({ { 1, 4, 8 }, { 0, 1 } })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerResult<MutexDequePeer>)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerResult<MoodycamelPeer>)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeadlessFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[]() {
				Thread::make_main_thread();
				register_core_types();
				bench_engine.engine = memnew(Engine);
				bench_engine.settings = memnew(ProjectSettings);
				register_core_settings();
				bench_engine.queue = new MessageQueue(4);
				bench_engine.os = new OS_Linux;
				WorkerThreadPool::get_singleton()->init(8);
				register_server_types();
				Error error = FAILED;
				bench_engine.display = DisplayServerHeadless::create_func("", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED, 0, nullptr, Vector2i(), 0, 0, 0, error);
			},
			[]() {
				memdelete(bench_engine.display);
				RendererCompositor::set_create_function(nullptr);
				unregister_server_types();
				WorkerThreadPool::get_singleton()->finish();
				delete bench_engine.os;
				delete bench_engine.queue;
				memdelete(bench_engine.settings);
				memdelete(bench_engine.engine);
				unregister_core_types();
			});
}
