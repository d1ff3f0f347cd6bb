// Vector against std::vector: appending one element at a time, and copying an array then writing
// one element (the copy-on-write path: a shared copy, then one private copy on the first write).
// Build in Release with -DZUNAR_BENCH=ON; results are kept in bench_vector.results.md.

#include "core/templates/vector.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_Vector_PushBack(benchmark::State &state) {
	const int64_t n = state.range(0);
	for (auto _ : state) {
		Vector<int> v;
		for (int64_t i = 0; i < n; i++) {
			v.push_back((int)i);
		}
		benchmark::DoNotOptimize(v.ptr());
	}
	state.SetItemsProcessed(state.iterations() * n);
}

static void BM_StdVector_PushBack(benchmark::State &state) {
	const int64_t n = state.range(0);
	for (auto _ : state) {
		std::vector<int> v;
		for (int64_t i = 0; i < n; i++) {
			v.push_back((int)i);
		}
		benchmark::DoNotOptimize(v.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
}

// A copy shares the block; the one write makes the private copy.
static void BM_Vector_CopyThenWrite(benchmark::State &state) {
	const int64_t n = state.range(0);
	Vector<int> source;
	source.resize(n);
	for (auto _ : state) {
		Vector<int> copy = source;
		copy.write[n / 2] = 1;
		benchmark::DoNotOptimize(copy.ptr());
	}
	state.SetBytesProcessed(state.iterations() * n * (int64_t)sizeof(int));
}

static void BM_StdVector_CopyThenWrite(benchmark::State &state) {
	const int64_t n = state.range(0);
	std::vector<int> source(n);
	for (auto _ : state) {
		std::vector<int> copy = source;
		copy[n / 2] = 1;
		benchmark::DoNotOptimize(copy.data());
	}
	state.SetBytesProcessed(state.iterations() * n * (int64_t)sizeof(int));
}

// For reference: a copy that is only read costs one atomic increment and decrement.
static void BM_Vector_CopyThenRead(benchmark::State &state) {
	const int64_t n = state.range(0);
	Vector<int> source;
	source.resize(n);
	for (auto _ : state) {
		Vector<int> copy = source;
		benchmark::DoNotOptimize(copy[n / 2]);
	}
}

BENCHMARK(BM_Vector_PushBack)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_StdVector_PushBack)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_Vector_CopyThenWrite)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_StdVector_CopyThenWrite)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_Vector_CopyThenRead)->RangeMultiplier(10)->Range(1000, 1000000);

BENCHMARK_MAIN();
