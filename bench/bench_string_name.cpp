// StringName from 1 and 8 threads: interning texts already in the table (the lookup path, from a
// String and from a C string), interning and releasing fresh texts (entry allocation, linking and
// unlinking), copying a name, and hash-map lookups keyed by names against keys that are Strings.
// Results: bench_string_name.results.md.

#include "bench/bench_support.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int POOL_SIZE = 1024;

// Texts shaped like engine names (class, method and property names), the same every run.
std::vector<std::string> pool_texts;
std::vector<String> pool_strings;
// Holds every pool text interned for the whole run, so lookups never free an entry.
std::vector<StringName> pool_names;
HashMap<StringName, int> names_map;
HashMap<String, int> strings_map;

void build_pools() {
	static const char *const stems[] = { "get_", "set_", "_on_", "is_", "has_", "emit_", "update_", "process_" };
	static const char *const words[] = { "position", "velocity", "texture", "material", "collision_layer", "visible", "transform", "signal_connected" };
	for (int i = 0; i < POOL_SIZE; i++) {
		std::string text = std::string(stems[i % 8]) + words[(i / 8) % 8] + "_" + std::to_string(i);
		pool_texts.push_back(text);
		pool_strings.push_back(String(text.c_str()));
		pool_names.push_back(StringName(text.c_str()));
		names_map.insert(pool_names.back(), i);
		strings_map.insert(pool_strings.back(), i);
	}
}

// Each thread walks the pool from its own offset.
int start_index(const benchmark::State &p_state) {
	return (p_state.thread_index() * 131) % POOL_SIZE;
}

void BM_InternExistingFromString(benchmark::State &p_state) {
	int i = start_index(p_state);
	for (auto _ : p_state) {
		StringName name(pool_strings[i]);
		benchmark::DoNotOptimize(name);
		i = (i + 1) % POOL_SIZE;
	}
	p_state.SetItemsProcessed(p_state.iterations());
}

void BM_InternExistingFromCString(benchmark::State &p_state) {
	int i = start_index(p_state);
	for (auto _ : p_state) {
		StringName name(pool_texts[i].c_str());
		benchmark::DoNotOptimize(name);
		i = (i + 1) % POOL_SIZE;
	}
	p_state.SetItemsProcessed(p_state.iterations());
}

// Texts no other thread uses: each interning makes an entry and its release frees it.
void BM_InternFreshAndRelease(benchmark::State &p_state) {
	std::vector<String> own;
	for (int i = 0; i < POOL_SIZE; i++) {
		own.push_back(String(("fresh_" + std::to_string(p_state.thread_index()) + "_" + std::to_string(i)).c_str()));
	}
	int i = 0;
	for (auto _ : p_state) {
		StringName name(own[i]);
		benchmark::DoNotOptimize(name);
		i = (i + 1) % POOL_SIZE;
	}
	p_state.SetItemsProcessed(p_state.iterations());
}

// One increment and one decrement of a count, no lock. All threads copy the same entry.
void BM_CopyName(benchmark::State &p_state) {
	const StringName &source = pool_names[0];
	for (auto _ : p_state) {
		StringName copy(source);
		benchmark::DoNotOptimize(copy);
	}
	p_state.SetItemsProcessed(p_state.iterations());
}

// Keys already interned, as engine code holds them: the map and the pool are only read, so
// lookups touch no count and take no lock; the hash is read from the entry.
void BM_HashMapLookupByName(benchmark::State &p_state) {
	int i = start_index(p_state);
	int64_t sum = 0;
	for (auto _ : p_state) {
		sum += *names_map.getptr(pool_names[i]);
		i = (i + 1) % POOL_SIZE;
	}
	benchmark::DoNotOptimize(sum);
	p_state.SetItemsProcessed(p_state.iterations());
}

// The same keys as Strings: each lookup hashes the text and compares code points.
void BM_HashMapLookupByString(benchmark::State &p_state) {
	int i = start_index(p_state);
	int64_t sum = 0;
	for (auto _ : p_state) {
		sum += *strings_map.getptr(pool_strings[i]);
		i = (i + 1) % POOL_SIZE;
	}
	benchmark::DoNotOptimize(sum);
	p_state.SetItemsProcessed(p_state.iterations());
}

} // namespace

BENCHMARK(BM_InternExistingFromString)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_InternExistingFromCString)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_InternFreshAndRelease)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CopyName)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_HashMapLookupByName)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_HashMapLookupByString)->Threads(1)->Threads(8)->UseRealTime();

int main(int p_argc, char **p_argv) {
	return run_benchmarks(
			p_argc, p_argv,
			[] {
				StringName::setup();
				build_pools();
			},
			[] {
				names_map.clear();
				strings_map.clear();
				pool_names.clear();
				StringName::cleanup();
			});
}
