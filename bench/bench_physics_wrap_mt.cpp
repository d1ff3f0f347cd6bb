// The threaded 2D physics-server wrapper's calls against calling the engine directly and against
// two queues of std::function<void()> carrying the same calls to one consumer: a std::mutex-
// guarded std::deque and moodycamel's ConcurrentQueue. Workloads: the owner thread's direct calls
// through the wrapper, and calls queued from 1, 4 or 8 producer threads that the wrapper's pump
// task (or the peer's consumer thread) runs on the engine.
// Build in Release with -DZUNAR_BENCH=ON; results are kept in bench_physics_wrap_mt.results.md.

#include "bench/bench_peer_queues.h"
#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/thread.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"
#include "servers/physics_2d/physics_server_2d_wrap_mt.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int64_t CALLS = 200000;

// The engine: one operation that sums what it is given; run by one thread at a time.
class CountingPhysicsServer2D : public PhysicsServer2DDummy {
public:
	double sum = 0;
	std::atomic<uint64_t> calls{ 0 };
	void body_apply_central_impulse(RID p_body, const Vector2 &p_impulse) override {
		sum += p_impulse.x + double(p_body.get_id());
		calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_release);
	}
};

Engine *bench_engine = nullptr;
ProjectSettings *bench_settings = nullptr;

// The engine set-up the servers need, made once for the program and torn down after the runs.
void ensure_engine_setup() {
	if (bench_engine) {
		return;
	}
	Thread::make_main_thread();
	register_core_types();
	WorkerThreadPool::get_singleton()->init(8);
	bench_engine = memnew(Engine);
	bench_settings = memnew(ProjectSettings);
}

void engine_teardown() {
	if (!bench_engine) {
		return;
	}
	memdelete(bench_settings);
	memdelete(bench_engine);
	WorkerThreadPool::get_singleton()->finish();
	unregister_core_types();
}

const RID bench_body = RID::from_uint64(1);

// The owner's calls straight into the engine.
void BM_EngineDirect(benchmark::State &state) {
	ensure_engine_setup();
	CountingPhysicsServer2D *engine = memnew(CountingPhysicsServer2D);
	for (auto _ : state) {
		for (int64_t i = 0; i < CALLS; i++) {
			engine->body_apply_central_impulse(bench_body, Vector2(real_t(i), 0));
		}
		benchmark::DoNotOptimize(engine->sum);
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
	memdelete(engine);
}

// The owner's calls through the wrapper (the engine belongs to the main thread): the routing test
// and the pending-flag read before each call.
void BM_WrapperDirect(benchmark::State &state) {
	ensure_engine_setup();
	CountingPhysicsServer2D *engine = memnew(CountingPhysicsServer2D);
	PhysicsServer2DWrapMT *wrapper = memnew(PhysicsServer2DWrapMT(engine, false));
	wrapper->init();
	for (auto _ : state) {
		for (int64_t i = 0; i < CALLS; i++) {
			wrapper->body_apply_central_impulse(bench_body, Vector2(real_t(i), 0));
		}
		benchmark::DoNotOptimize(engine->sum);
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
	wrapper->finish();
	memdelete(wrapper);
}

// CALLS calls from range(0) producers, queued by the wrapper and run by its pump task; the
// main thread's sync waits until the pump task has run them all.
void BM_WrapperQueued(benchmark::State &state) {
	ensure_engine_setup();
	const int producers = int(state.range(0));
	CountingPhysicsServer2D *engine = memnew(CountingPhysicsServer2D);
	PhysicsServer2DWrapMT *wrapper = memnew(PhysicsServer2DWrapMT(engine, true));
	wrapper->init();
	for (auto _ : state) {
		std::vector<std::thread> threads;
		for (int p = 0; p < producers; p++) {
			threads.emplace_back([&, p]() {
				for (int64_t i = p; i < CALLS; i += producers) {
					wrapper->body_apply_central_impulse(bench_body, Vector2(real_t(i), 0));
				}
			});
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
		wrapper->sync();
		wrapper->end_sync();
		benchmark::DoNotOptimize(engine->sum);
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
	wrapper->finish();
	memdelete(wrapper);
}

// The same calls carried by a peer queue to one consumer thread that calls the engine.
template <typename Q>
void BM_PeerQueued(benchmark::State &state) {
	ensure_engine_setup();
	const int producers = int(state.range(0));
	CountingPhysicsServer2D *engine = memnew(CountingPhysicsServer2D);
	for (auto _ : state) {
		Q queue;
		const uint64_t target = engine->calls.load() + uint64_t(CALLS);
		std::thread consumer([&]() {
			std::function<void()> item;
			while (engine->calls.load(std::memory_order_acquire) < target) {
				if (queue.pop(item)) {
					item();
				}
			}
		});
		std::vector<std::thread> threads;
		for (int p = 0; p < producers; p++) {
			threads.emplace_back([&, p]() {
				for (int64_t i = p; i < CALLS; i += producers) {
					const Vector2 impulse(real_t(i), 0);
					queue.push([engine, impulse]() { engine->body_apply_central_impulse(bench_body, impulse); });
				}
			});
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
		consumer.join();
		benchmark::DoNotOptimize(engine->sum);
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
	memdelete(engine);
}

} // namespace

BENCHMARK(BM_EngineDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WrapperDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WrapperQueued)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PeerQueued, MutexDequePeer)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PeerQueued, MoodycamelPeer)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	engine_teardown();
	return 0;
}
