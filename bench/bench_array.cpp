// Array against std::vector<std::variant<...>>: appending, indexed reads, iteration, and sorting
// 10^6 integers or strings (Array sorts by the natural Variant order through the operator table).
// Build in Release with -DZUNAR_BENCH=ON; results are kept in bench_array.results.md.

#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/variant/array.h"
#include "core/variant/variant.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace {

using StdValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

constexpr int64_t SORT_COUNT = 1000000;

// The tables the Variant order needs, set up once for the whole program.
struct Environment {
	// Runs once through the static in ensure_environment. StringName is set up before the operator
	// tables are registered, and both are in place before a benchmark builds its first Array.
	Environment() {
		StringName::setup();
		Variant::register_operator_tables();
	}
};

// Each Array benchmark calls this before it touches a Variant, because BENCHMARK_MAIN gives no
// place for setup of our own. The function-local static is constructed on the first call only, so
// the repeated calls, as the library reruns a benchmark to settle its iteration count, cost next
// to nothing.
void ensure_environment() {
	static Environment environment;
}

// The fixed seed gives both integer sorts the same input in the same order, so their times can be
// compared. Values lie in 0 to 999999999 and may repeat.
std::vector<int64_t> random_ints(int64_t p_count) {
	std::mt19937_64 rng(42);
	std::vector<int64_t> out(p_count);
	for (int64_t &v : out) {
		v = int64_t(rng() % 1000000000);
	}
	return out;
}

std::vector<std::string> random_strings(int64_t p_count) {
	std::mt19937_64 rng(7);
	std::vector<std::string> out(p_count);
	char buffer[16];
	for (std::string &s : out) {
		// The modulo keeps the number to nine digits, so the text is 4 + 9 = 13 characters and
		// fits the 16-byte buffer with its terminator. 42 becomes key_000000042. The shared prefix
		// makes every comparison pass four equal characters before it can decide.
		snprintf(buffer, sizeof(buffer), "key_%09u", unsigned(rng() % 1000000000));
		s = buffer;
	}
	return out;
}

void BM_Array_Append(benchmark::State &state) {
	ensure_environment();
	const int64_t n = state.range(0);
	for (auto _ : state) {
		// The array is created, grown from empty and destroyed within each pass, so the time
		// covers reallocation and cleanup as well as the appends. The std::vector version does the
		// same, also without reserving.
		Array array;
		for (int64_t i = 0; i < n; i++) {
			array.push_back(i);
		}
		benchmark::DoNotOptimize(array.size());
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdVariantVector_Append(benchmark::State &state) {
	const int64_t n = state.range(0);
	for (auto _ : state) {
		std::vector<StdValue> v;
		for (int64_t i = 0; i < n; i++) {
			v.push_back(i);
		}
		benchmark::DoNotOptimize(v.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void BM_Array_Index(benchmark::State &state) {
	ensure_environment();
	const int64_t n = state.range(0);
	Array array;
	for (int64_t i = 0; i < n; i++) {
		array.push_back(i);
	}
	// The const reference makes the loop below use the const operator[], so a pure read is
	// measured and not access that could modify the array.
	const Array &read = array;
	for (auto _ : state) {
		int64_t sum = 0;
		for (int i = 0; i < int(n); i++) {
			sum += int64_t(read[i]);
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdVariantVector_Index(benchmark::State &state) {
	const int64_t n = state.range(0);
	std::vector<StdValue> v;
	for (int64_t i = 0; i < n; i++) {
		v.push_back(i);
	}
	for (auto _ : state) {
		int64_t sum = 0;
		for (int64_t i = 0; i < n; i++) {
			// std::get checks which alternative is held on each read, so this side also pays for a
			// type check.
			sum += std::get<int64_t>(v[size_t(i)]);
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void BM_Array_Iterate(benchmark::State &state) {
	ensure_environment();
	const int64_t n = state.range(0);
	Array array;
	for (int64_t i = 0; i < n; i++) {
		array.push_back(i);
	}
	const Array &read = array;
	for (auto _ : state) {
		int64_t sum = 0;
		// Bound by reference, so no Variant is copied per element; only the conversion to int64_t
		// is added to the walk.
		for (const Variant &v : read) {
			sum += int64_t(v);
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdVariantVector_Iterate(benchmark::State &state) {
	const int64_t n = state.range(0);
	std::vector<StdValue> v;
	for (int64_t i = 0; i < n; i++) {
		v.push_back(i);
	}
	for (auto _ : state) {
		int64_t sum = 0;
		for (const StdValue &value : v) {
			sum += std::get<int64_t>(value);
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void BM_Array_SortInts(benchmark::State &state) {
	ensure_environment();
	const std::vector<int64_t> values = random_ints(SORT_COUNT);
	Array source;
	for (int64_t v : values) {
		source.push_back(v);
	}
	for (auto _ : state) {
		state.PauseTiming();
		// A private copy of the elements, made outside the timed part.
		Array array;
		// Sorting works in place, so each pass needs a fresh unsorted copy; sorting source itself
		// would give every later pass sorted input. The copy is destroyed at the end of the pass
		// with the clock running, as in the std::vector version.
		array.append_array(source);
		state.ResumeTiming();
		array.sort();
		benchmark::DoNotOptimize(array.size());
	}
	state.SetItemsProcessed(state.iterations() * SORT_COUNT);
}

void BM_StdVariantVector_SortInts(benchmark::State &state) {
	const std::vector<int64_t> values = random_ints(SORT_COUNT);
	std::vector<StdValue> source(values.begin(), values.end());
	for (auto _ : state) {
		state.PauseTiming();
		std::vector<StdValue> v = source;
		state.ResumeTiming();
		// std::variant compares the held alternative's index first and then the value. All
		// elements hold int64_t here, so the order is plain numeric order.
		std::sort(v.begin(), v.end());
		benchmark::DoNotOptimize(v.data());
	}
	state.SetItemsProcessed(state.iterations() * SORT_COUNT);
}

void BM_Array_SortStrings(benchmark::State &state) {
	ensure_environment();
	const std::vector<std::string> values = random_strings(SORT_COUNT);
	Array source;
	for (const std::string &s : values) {
		// Conversion to the engine's String happens once, before the loop, so the timed sort works
		// on ready-made strings.
		source.push_back(String(s.c_str()));
	}
	for (auto _ : state) {
		state.PauseTiming();
		Array array;
		array.append_array(source);
		state.ResumeTiming();
		array.sort();
		benchmark::DoNotOptimize(array.size());
	}
	state.SetItemsProcessed(state.iterations() * SORT_COUNT);
}

void BM_StdVariantVector_SortStrings(benchmark::State &state) {
	const std::vector<std::string> values = random_strings(SORT_COUNT);
	std::vector<StdValue> source(values.begin(), values.end());
	for (auto _ : state) {
		state.PauseTiming();
		std::vector<StdValue> v = source;
		state.ResumeTiming();
		std::sort(v.begin(), v.end());
		benchmark::DoNotOptimize(v.data());
	}
	state.SetItemsProcessed(state.iterations() * SORT_COUNT);
}

} // namespace

// The argument is the element count read through state.range(0). The sorts below take none, since
// their size is fixed by SORT_COUNT.
BENCHMARK(BM_Array_Append)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_StdVariantVector_Append)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_Array_Index)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_StdVariantVector_Index)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_Array_Iterate)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_StdVariantVector_Iterate)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_Array_SortInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdVariantVector_SortInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Array_SortStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdVariantVector_SortStrings)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
