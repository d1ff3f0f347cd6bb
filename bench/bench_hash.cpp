// HashMap, AHashMap and HashSet against std::unordered_map/set and absl::flat_hash_map/set:
// insert, find (hits and misses in a shuffled order; hits in insertion order), erase and iterate
// with random uint64 keys, 10^3 to 10^6; and the machine's cost of one random read from arrays of
// the sizes these tables occupy, the floor under a lookup that must read such lines.
// Build in Release with -DZUNAR_BENCH=ON; results are kept in bench_hash.results.md.

#include "core/templates/a_hash_map.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Distinct random keys; the second half of the vector holds keys that are never inserted.
const std::vector<uint64_t> &keys_for(int64_t p_count) {
	static std::unordered_map<int64_t, std::vector<uint64_t>> cache;
	std::vector<uint64_t> &keys = cache[p_count];
	if (keys.empty()) {
		std::mt19937_64 rng(uint64_t(p_count) * 0x9E3779B97F4A7C15ULL + 1);
		std::unordered_set<uint64_t> seen;
		while (int64_t(keys.size()) < p_count * 2) {
			const uint64_t key = rng();
			if (seen.insert(key).second) {
				keys.push_back(key);
			}
		}
	}
	return keys;
}

// The same keys in a shuffled order, so lookups do not walk the nodes in the order they were
// allocated (which would let the hardware prefetcher hide the node loads of the node-based maps).
const std::vector<uint64_t> &shuffled_keys_for(int64_t p_count) {
	static std::unordered_map<int64_t, std::vector<uint64_t>> cache;
	std::vector<uint64_t> &keys = cache[p_count];
	if (keys.empty()) {
		const std::vector<uint64_t> &ordered = keys_for(p_count);
		std::vector<uint64_t> hits(ordered.begin(), ordered.begin() + p_count);
		std::vector<uint64_t> misses(ordered.begin() + p_count, ordered.end());
		std::mt19937_64 rng(uint64_t(p_count) + 7);
		std::shuffle(hits.begin(), hits.end(), rng);
		std::shuffle(misses.begin(), misses.end(), rng);
		keys = hits;
		keys.insert(keys.end(), misses.begin(), misses.end());
	}
	return keys;
}

// One calling convention over the seven containers.
struct ZnMap {
	HashMap<uint64_t, uint64_t> c;
	void insert(uint64_t k) { c.insert(k, k); }
	bool has(uint64_t k) const { return c.has(k); }
	void erase(uint64_t k) { c.erase(k); }
	uint64_t sum() const {
		uint64_t s = 0;
		for (const KeyValue<uint64_t, uint64_t> &E : c) {
			s += E.value;
		}
		return s;
	}
};

struct ZnAMap {
	AHashMap<uint64_t, uint64_t> c;
	void insert(uint64_t k) { c.insert(k, k); }
	bool has(uint64_t k) const { return c.has(k); }
	void erase(uint64_t k) { c.erase(k); }
	uint64_t sum() const {
		uint64_t s = 0;
		for (const KeyValue<uint64_t, uint64_t> &E : c) {
			s += E.value;
		}
		return s;
	}
};

struct StdMap {
	std::unordered_map<uint64_t, uint64_t> c;
	void insert(uint64_t k) { c.insert_or_assign(k, k); }
	bool has(uint64_t k) const { return c.find(k) != c.end(); }
	void erase(uint64_t k) { c.erase(k); }
	uint64_t sum() const {
		uint64_t s = 0;
		for (const auto &E : c) {
			s += E.second;
		}
		return s;
	}
};

struct AbslMap {
	absl::flat_hash_map<uint64_t, uint64_t> c;
	void insert(uint64_t k) { c.insert_or_assign(k, k); }
	bool has(uint64_t k) const { return c.contains(k); }
	void erase(uint64_t k) { c.erase(k); }
	uint64_t sum() const {
		uint64_t s = 0;
		for (const auto &E : c) {
			s += E.second;
		}
		return s;
	}
};

struct ZnSet {
	HashSet<uint64_t> c;
	void insert(uint64_t k) { c.insert(k); }
	bool has(uint64_t k) const { return c.has(k); }
	void erase(uint64_t k) { c.erase(k); }
	uint64_t sum() const {
		uint64_t s = 0;
		for (uint64_t k : c) {
			s += k;
		}
		return s;
	}
};

struct StdSet {
	std::unordered_set<uint64_t> c;
	void insert(uint64_t k) { c.insert(k); }
	bool has(uint64_t k) const { return c.find(k) != c.end(); }
	void erase(uint64_t k) { c.erase(k); }
	uint64_t sum() const {
		uint64_t s = 0;
		for (uint64_t k : c) {
			s += k;
		}
		return s;
	}
};

struct AbslSet {
	absl::flat_hash_set<uint64_t> c;
	void insert(uint64_t k) { c.insert(k); }
	bool has(uint64_t k) const { return c.contains(k); }
	void erase(uint64_t k) { c.erase(k); }
	uint64_t sum() const {
		uint64_t s = 0;
		for (uint64_t k : c) {
			s += k;
		}
		return s;
	}
};

template <typename C>
void fill(C &r_container, const std::vector<uint64_t> &p_keys, int64_t p_count) {
	for (int64_t i = 0; i < p_count; i++) {
		r_container.insert(p_keys[i]);
	}
}

// Building a container of n keys from empty, growth included.
template <typename C>
void BM_Insert(benchmark::State &state) {
	const int64_t n = state.range(0);
	const std::vector<uint64_t> &keys = keys_for(n);
	for (auto _ : state) {
		C container;
		fill(container, keys, n);
		benchmark::DoNotOptimize(&container);
	}
	state.SetItemsProcessed(state.iterations() * n);
}

// Looking up n keys of p_lookup, from index p_first on, in a container of the first n keys.
template <typename C>
void run_lookups(benchmark::State &state, const std::vector<uint64_t> &p_lookup, int64_t p_first) {
	const int64_t n = state.range(0);
	C container;
	fill(container, keys_for(n), n);
	for (auto _ : state) {
		int64_t found = 0;
		for (int64_t i = p_first; i < p_first + n; i++) {
			found += container.has(p_lookup[i]);
		}
		benchmark::DoNotOptimize(found);
	}
	state.SetItemsProcessed(state.iterations() * n);
}

// Looking up every inserted key, in a shuffled order.
template <typename C>
void BM_FindHit(benchmark::State &state) {
	run_lookups<C>(state, shuffled_keys_for(state.range(0)), 0);
}

// Looking up every inserted key in insertion order (the earlier form of the row).
template <typename C>
void BM_FindHitInOrder(benchmark::State &state) {
	run_lookups<C>(state, keys_for(state.range(0)), 0);
}

// Looking up n keys that are absent, in a shuffled order.
template <typename C>
void BM_FindMiss(benchmark::State &state) {
	run_lookups<C>(state, shuffled_keys_for(state.range(0)), state.range(0));
}

// Erasing every key of a full container. The refill before each round is not timed; the
// destruction of the emptied container (freeing its arrays) is.
template <typename C>
void BM_Erase(benchmark::State &state) {
	const int64_t n = state.range(0);
	const std::vector<uint64_t> &keys = keys_for(n);
	for (auto _ : state) {
		state.PauseTiming();
		C container;
		fill(container, keys, n);
		state.ResumeTiming();
		for (int64_t i = 0; i < n; i++) {
			container.erase(keys[i]);
		}
		benchmark::DoNotOptimize(&container);
	}
	state.SetItemsProcessed(state.iterations() * n);
}

// Visiting every entry once.
template <typename C>
void BM_Iterate(benchmark::State &state) {
	const int64_t n = state.range(0);
	const std::vector<uint64_t> &keys = keys_for(n);
	C container;
	fill(container, keys, n);
	for (auto _ : state) {
		benchmark::DoNotOptimize(container.sum());
	}
	state.SetItemsProcessed(state.iterations() * n);
}

// Reading one 8-byte word from a random cache line of an array of state.range(0) MiB, a million
// independent reads in a shuffled order, as a lookup reads a line of each table array.
void BM_RandomRead(benchmark::State &state) {
	const size_t words = size_t(state.range(0)) << 17;
	std::vector<uint64_t> array(words, 1);
	std::vector<uint32_t> lines(1000000);
	std::mt19937_64 rng(uint64_t(state.range(0)));
	for (uint32_t &line : lines) {
		line = uint32_t(rng() % (words / 8)) * 8;
	}
	for (auto _ : state) {
		uint64_t sum = 0;
		for (uint32_t line : lines) {
			sum += array[line];
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
}

} // namespace

#define ZN_HASH_BENCH(m_op, m_container) \
	BENCHMARK_TEMPLATE(m_op, m_container)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond)

#define ZN_HASH_BENCH_ALL(m_op)   \
	ZN_HASH_BENCH(m_op, ZnMap);   \
	ZN_HASH_BENCH(m_op, ZnAMap);  \
	ZN_HASH_BENCH(m_op, StdMap);  \
	ZN_HASH_BENCH(m_op, AbslMap); \
	ZN_HASH_BENCH(m_op, ZnSet);   \
	ZN_HASH_BENCH(m_op, StdSet);  \
	ZN_HASH_BENCH(m_op, AbslSet)

ZN_HASH_BENCH_ALL(BM_Insert);
ZN_HASH_BENCH_ALL(BM_FindHit);
ZN_HASH_BENCH_ALL(BM_FindHitInOrder);
ZN_HASH_BENCH_ALL(BM_FindMiss);
ZN_HASH_BENCH_ALL(BM_Erase);
ZN_HASH_BENCH_ALL(BM_Iterate);
// The sizes of absl's control bytes, HashMap's hashes and node pointers, absl's slots and the
// nodes at 10^6 keys (MiB).
BENCHMARK(BM_RandomRead)->Arg(2)->Arg(6)->Arg(12)->Arg(32)->Arg(48)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
