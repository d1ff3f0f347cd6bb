// Throughput of the worker thread pool: many single tasks, and one group task over many elements,
// with empty bodies and with bodies of about one microsecond, against oneTBB's parallel_for over the
// same elements in an arena of as many threads (the peer: a pool whose threads already exist), and
// a baseline that starts one std::thread per core per batch.

#include "bench/bench_support.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Work items per benchmark iteration.
constexpr int BATCH = 10000;

std::atomic<uint64_t> sink{ 0 };

// Busy for about p_nanoseconds of wall time (0: returns at once).
inline void spin_for(int64_t p_nanoseconds) {
	if (p_nanoseconds <= 0) {
		return;
	}
	const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(p_nanoseconds);
	uint64_t spins = 0;
	while (std::chrono::steady_clock::now() < end) {
		spins++;
	}
	benchmark::DoNotOptimize(spins);
}

struct WorkSize {
	int64_t nanoseconds = 0;
};

void task_body(void *p_work) {
	spin_for(static_cast<WorkSize *>(p_work)->nanoseconds);
}

void element_body(void *p_work, uint32_t p_index) {
	spin_for(static_cast<WorkSize *>(p_work)->nanoseconds);
	benchmark::DoNotOptimize(p_index);
}

struct Setup {
	WorkerThreadPool *pool = nullptr;
	int cores = 1;

	void start() {
		start_object_runtime();
		cores = int(std::thread::hardware_concurrency());
		if (cores < 1) {
			cores = 1;
		}
		pool = memnew(WorkerThreadPool);
		pool->init(cores, 0.3f);
	}
	void finish() {
		memdelete(pool);
		finish_object_runtime();
	}
};

Setup &setup() {
	static Setup instance;
	return instance;
}

// BATCH single tasks added from the main thread, then each waited for.
void BM_PoolTasks(benchmark::State &p_state) {
	WorkerThreadPool *pool = setup().pool;
	WorkSize work{ p_state.range(0) };
	std::vector<WorkerThreadPool::TaskID> ids(BATCH);
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; i++) {
			ids[size_t(i)] = pool->add_native_task(task_body, &work, true);
		}
		for (int i = 0; i < BATCH; i++) {
			pool->wait_for_task_completion(ids[size_t(i)]);
		}
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_PoolTasks)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One group task of BATCH elements, one pool task per thread, then waited for.
void BM_PoolGroupTask(benchmark::State &p_state) {
	WorkerThreadPool *pool = setup().pool;
	WorkSize work{ p_state.range(0) };
	for (auto _ : p_state) {
		const WorkerThreadPool::GroupID group = pool->add_native_group_task(element_body, &work, BATCH, -1, true);
		pool->wait_for_group_task_completion(group);
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_PoolGroupTask)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The peer: oneTBB's parallel_for over the same elements, in an arena of as many threads as the
// pool has (its threads stay alive between batches, as the pool's do), default partitioner.
void BM_TbbParallelFor(benchmark::State &p_state) {
	static tbb::task_arena arena(setup().cores);
	WorkSize work{ p_state.range(0) };
	for (auto _ : p_state) {
		arena.execute([&] {
			tbb::parallel_for(tbb::blocked_range<uint32_t>(0, BATCH), [&](const tbb::blocked_range<uint32_t> &p_range) {
				for (uint32_t i = p_range.begin(); i != p_range.end(); i++) {
					element_body(&work, i);
				}
			});
		});
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_TbbParallelFor)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Baseline: one std::thread per core, each running a contiguous share of the elements.
void BM_ThreadPerCoreLoop(benchmark::State &p_state) {
	const int cores = setup().cores;
	const int64_t nanoseconds = p_state.range(0);
	std::vector<std::thread> threads;
	threads.reserve(size_t(cores));
	for (auto _ : p_state) {
		for (int c = 0; c < cores; c++) {
			const int from = int(int64_t(BATCH) * c / cores);
			const int to = int(int64_t(BATCH) * (c + 1) / cores);
			threads.emplace_back([from, to, nanoseconds]() {
				uint64_t local = 0;
				for (int i = from; i < to; i++) {
					spin_for(nanoseconds);
					local += uint64_t(i);
				}
				sink += local;
			});
		}
		for (std::thread &t : threads) {
			t.join();
		}
		threads.clear();
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_ThreadPerCoreLoop)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int p_argc, char **p_argv) {
	return run_benchmarks(p_argc, p_argv, [] { setup().start(); }, [] { setup().finish(); });
}
