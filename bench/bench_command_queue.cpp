// CommandQueueMT against a mutex-guarded std::deque<std::function<void()>>, moodycamel's
// ConcurrentQueue and tbb::concurrent_queue (both of std::function<void()>): 1, 4 and 8 producers
// queue calls with 0, 3 or 12 arguments that one runner thread executes, and result round trips
// where each producer waits for its call's return value.
// Build in Release with -DZUNAR_BENCH=ON; results are kept in bench_command_queue.results.md.

#include "core/templates/command_queue_mt.h"

#include <benchmark/benchmark.h>
#include <concurrentqueue/concurrentqueue.h>
#include <tbb/concurrent_queue.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int64_t CALLS = 200000;

// The target of every call: sums what it is given (run on the runner thread only).
struct Target {
	uint64_t sum = 0;
	uint64_t calls = 0;
	void call0() {
		calls++;
	}
	void call3(int p_a, float p_b, uint64_t p_c) {
		sum += uint64_t(p_a) + uint64_t(p_b) + p_c;
		calls++;
	}
	void call12(int p_a, int p_b, int p_c, int p_d, int p_e, int p_f, int p_g, int p_h, int p_i, int p_j, int p_k, int p_l) {
		sum += uint64_t(p_a + p_b + p_c + p_d + p_e + p_f + p_g + p_h + p_i + p_j + p_k + p_l);
		calls++;
	}
	int add(int p_a, int p_b) {
		calls++;
		return p_a + p_b;
	}
};

// ---- The queues, one calling convention: push a call of arity A with values from i; the runner
// drains until the target has seen `total` calls.

struct EngineQueue {
	CommandQueueMT queue;
	template <int A>
	void push(Target &p_target, int i) {
		if constexpr (A == 0) {
			queue.enqueue_command(&p_target, &Target::call0);
		} else if constexpr (A == 3) {
			queue.enqueue_command(&p_target, &Target::call3, i, float(i), uint64_t(i));
		} else {
			queue.enqueue_command(&p_target, &Target::call12, i, i, i, i, i, i, i, i, i, i, i, i);
		}
	}
	// As the server thread does: the pending flag is read without the lock, the run takes it.
	void drain(Target &p_target, uint64_t p_total) {
		while (p_target.calls < p_total) {
			queue.execute_if_pending();
		}
	}
	int round_trip(Target &p_target, int i) {
		int result = 0;
		queue.enqueue_command_with_result(&p_target, &Target::add, &result, i, 1);
		return result;
	}
};

template <int A>
std::function<void()> function_call(Target &p_target, int i) {
	if constexpr (A == 0) {
		return [&p_target]() { p_target.call0(); };
	} else if constexpr (A == 3) {
		return [&p_target, i]() { p_target.call3(i, float(i), uint64_t(i)); };
	} else {
		// Twelve captured values: larger than std::function's inline buffer, so it allocates.
		const int a = i, b = i, c = i, d = i, e = i, f = i, g = i, h = i, j = i, k = i, l = i, m = i;
		return [&p_target, a, b, c, d, e, f, g, h, j, k, l, m]() { p_target.call12(a, b, c, d, e, f, g, h, j, k, l, m); };
	}
}

// A waited call for the std::function queues: the producer waits on a promise.
template <typename Q>
int function_round_trip(Q &p_queue, Target &p_target, int i) {
	std::promise<int> promise;
	std::future<int> future = promise.get_future();
	p_queue.push_function([&p_target, &promise, i]() { promise.set_value(p_target.add(i, 1)); });
	return future.get();
}

struct MutexDequeQueue {
	std::mutex mutex;
	std::deque<std::function<void()>> items;
	void push_function(std::function<void()> p_function) {
		std::lock_guard<std::mutex> lock(mutex);
		items.push_back(std::move(p_function));
	}
	template <int A>
	void push(Target &p_target, int i) { push_function(function_call<A>(p_target, i)); }
	void drain(Target &p_target, uint64_t p_total) {
		while (p_target.calls < p_total) {
			std::function<void()> item;
			{
				std::lock_guard<std::mutex> lock(mutex);
				if (items.empty()) {
					continue;
				}
				item = std::move(items.front());
				items.pop_front();
			}
			item();
		}
	}
	int round_trip(Target &p_target, int i) { return function_round_trip(*this, p_target, i); }
};

struct MoodycamelQueue {
	moodycamel::ConcurrentQueue<std::function<void()>> items;
	void push_function(std::function<void()> p_function) { items.enqueue(std::move(p_function)); }
	template <int A>
	void push(Target &p_target, int i) { push_function(function_call<A>(p_target, i)); }
	void drain(Target &p_target, uint64_t p_total) {
		std::function<void()> item;
		while (p_target.calls < p_total) {
			if (items.try_dequeue(item)) {
				item();
			}
		}
	}
	int round_trip(Target &p_target, int i) { return function_round_trip(*this, p_target, i); }
};

struct TbbQueue {
	tbb::concurrent_queue<std::function<void()>> items;
	void push_function(std::function<void()> p_function) { items.push(std::move(p_function)); }
	template <int A>
	void push(Target &p_target, int i) { push_function(function_call<A>(p_target, i)); }
	void drain(Target &p_target, uint64_t p_total) {
		std::function<void()> item;
		while (p_target.calls < p_total) {
			if (items.try_pop(item)) {
				item();
			}
		}
	}
	int round_trip(Target &p_target, int i) { return function_round_trip(*this, p_target, i); }
};

// CALLS asynchronous calls of arity A spread over range(0) producers, run by one runner; the
// queue, the threads and the draining are all inside the timed loop.
template <typename Q, int A>
void BM_Calls(benchmark::State &state) {
	const int producers = int(state.range(0));
	for (auto _ : state) {
		Q queue;
		Target target;
		std::thread runner([&]() { queue.drain(target, uint64_t(CALLS)); });
		std::vector<std::thread> threads;
		for (int p = 0; p < producers; p++) {
			threads.emplace_back([&, p]() {
				for (int64_t i = p; i < CALLS; i += producers) {
					queue.template push<A>(target, int(i));
				}
			});
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
		runner.join();
		benchmark::DoNotOptimize(target.sum);
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
}

constexpr int64_t ROUND_TRIPS = 20000;

// ROUND_TRIPS calls whose result each producer waits for, spread over range(0) producers.
template <typename Q>
void BM_RoundTrips(benchmark::State &state) {
	const int producers = int(state.range(0));
	for (auto _ : state) {
		Q queue;
		Target target;
		std::thread runner([&]() { queue.drain(target, uint64_t(ROUND_TRIPS)); });
		std::vector<std::thread> threads;
		std::atomic<int64_t> wrong{ 0 };
		for (int p = 0; p < producers; p++) {
			threads.emplace_back([&, p]() {
				for (int64_t i = p; i < ROUND_TRIPS; i += producers) {
					if (queue.round_trip(target, int(i)) != int(i) + 1) {
						wrong++;
					}
				}
			});
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
		runner.join();
		if (wrong.load() != 0) {
			state.SkipWithError("a round trip returned a wrong result");
		}
	}
	state.SetItemsProcessed(state.iterations() * ROUND_TRIPS);
}

} // namespace

#define ZN_QUEUE_CALLS(m_queue)                                                                                        \
	BENCHMARK_TEMPLATE(BM_Calls, m_queue, 0)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);  \
	BENCHMARK_TEMPLATE(BM_Calls, m_queue, 3)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);  \
	BENCHMARK_TEMPLATE(BM_Calls, m_queue, 12)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond); \
	BENCHMARK_TEMPLATE(BM_RoundTrips, m_queue)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

ZN_QUEUE_CALLS(EngineQueue)
ZN_QUEUE_CALLS(MutexDequeQueue)
ZN_QUEUE_CALLS(MoodycamelQueue)
ZN_QUEUE_CALLS(TbbQueue)

BENCHMARK_MAIN();
