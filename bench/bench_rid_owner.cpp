// RID_Owner (thread-safe and plain) against absl::flat_hash_map keyed by a counter id and
// plf::colony with stored iterators: making 10^6 records (and freeing them), looking all of them
// up in random order, freeing them, and looking them up from 1 and 8 threads at once.
// Build in Release with -DZUNAR_BENCH=ON; results are kept in bench_rid_owner.results.md.

#include "core/templates/rid_owner.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <plf_colony.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int64_t RECORDS = 1000000;

// A small server record: a transform-sized payload.
struct Record {
	uint64_t id = 0;
	float data[6] = {};
};

// One calling convention over the four containers: make returns a handle, find resolves one
// (null when it does not resolve), free releases one.
template <bool THREAD_SAFE>
struct OwnerPeer {
	using Handle = RID;
	RID_Owner<Record, THREAD_SAFE> owner{ 65536, uint32_t(RECORDS * 2) };
	Handle make(uint64_t p_id) {
		Record record;
		record.id = p_id;
		return owner.make_rid(record);
	}
	const Record *find(Handle p_handle) const { return owner.get_or_null(p_handle); }
	void free(Handle p_handle) { owner.free(p_handle); }
};

struct AbslPeer {
	using Handle = uint64_t;
	absl::flat_hash_map<uint64_t, Record> map;
	uint64_t counter = 0;
	Handle make(uint64_t p_id) {
		const uint64_t key = ++counter;
		Record &record = map[key];
		record.id = p_id;
		return key;
	}
	const Record *find(Handle p_handle) const {
		const auto it = map.find(p_handle);
		return it == map.end() ? nullptr : &it->second;
	}
	void free(Handle p_handle) { map.erase(p_handle); }
};

// plf::colony hands out stable iterators: a lookup is a dereference, with no check that the
// record is still alive (the others validate the handle).
struct ColonyPeer {
	using Handle = plf::colony<Record>::iterator;
	plf::colony<Record> colony;
	Handle make(uint64_t p_id) {
		Record record;
		record.id = p_id;
		return colony.insert(record);
	}
	const Record *find(Handle p_handle) const { return &*p_handle; }
	void free(Handle p_handle) { colony.erase(p_handle); }
};

template <typename Peer>
std::vector<typename Peer::Handle> fill(Peer &p_peer) {
	std::vector<typename Peer::Handle> handles;
	handles.reserve(RECORDS);
	for (int64_t i = 0; i < RECORDS; i++) {
		handles.push_back(p_peer.make(uint64_t(i)));
	}
	return handles;
}

template <typename T>
void shuffle(std::vector<T> &r_items) {
	std::mt19937_64 rng(7);
	std::shuffle(r_items.begin(), r_items.end(), rng);
}

// Makes 10^6 records and frees them again, both timed.
template <typename Peer>
void BM_MakeAndFree(benchmark::State &state) {
	for (auto _ : state) {
		Peer peer;
		std::vector<typename Peer::Handle> handles = fill(peer);
		for (const auto &handle : handles) {
			peer.free(handle);
		}
		benchmark::DoNotOptimize(handles.data());
	}
	state.SetItemsProcessed(state.iterations() * RECORDS);
}

// Looks every record up once, in random order.
template <typename Peer>
void BM_Lookup(benchmark::State &state) {
	Peer peer;
	std::vector<typename Peer::Handle> handles = fill(peer);
	shuffle(handles);
	for (auto _ : state) {
		uint64_t sum = 0;
		for (const auto &handle : handles) {
			sum += peer.find(handle)->id;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * RECORDS);
	for (const auto &handle : handles) {
		peer.free(handle);
	}
}

// Lookups from several threads at once on one shared container; nobody writes meanwhile.
template <typename Peer>
struct SharedContainer {
	static Peer *peer;
	static std::vector<typename Peer::Handle> *handles;
};
template <typename Peer>
Peer *SharedContainer<Peer>::peer = nullptr;
template <typename Peer>
std::vector<typename Peer::Handle> *SharedContainer<Peer>::handles = nullptr;

template <typename Peer>
void BM_LookupThreads(benchmark::State &state) {
	using Shared = SharedContainer<Peer>;
	if (state.thread_index() == 0) {
		Shared::peer = new Peer;
		Shared::handles = new std::vector<typename Peer::Handle>(fill(*Shared::peer));
		shuffle(*Shared::handles);
	}
	// The first iteration's barrier (inside the state loop) publishes the container.
	for (auto _ : state) {
		const std::vector<typename Peer::Handle> &handles = *Shared::handles;
		const int64_t slice = RECORDS / state.threads();
		const int64_t begin = slice * state.thread_index();
		uint64_t sum = 0;
		for (int64_t i = begin; i < begin + slice; i++) {
			sum += Shared::peer->find(handles[i])->id;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * (RECORDS / state.threads()));
	if (state.thread_index() == 0) {
		for (const auto &handle : *Shared::handles) {
			Shared::peer->free(handle);
		}
		delete Shared::handles;
		delete Shared::peer;
	}
}

} // namespace

#define ZN_RID_BENCH(m_bench)                                                             \
	BENCHMARK_TEMPLATE(m_bench, OwnerPeer<true>)->Unit(benchmark::kMillisecond);  \
	BENCHMARK_TEMPLATE(m_bench, OwnerPeer<false>)->Unit(benchmark::kMillisecond); \
	BENCHMARK_TEMPLATE(m_bench, AbslPeer)->Unit(benchmark::kMillisecond);         \
	BENCHMARK_TEMPLATE(m_bench, ColonyPeer)->Unit(benchmark::kMillisecond);

ZN_RID_BENCH(BM_MakeAndFree)
ZN_RID_BENCH(BM_Lookup)

BENCHMARK_TEMPLATE(BM_LookupThreads, OwnerPeer<true>)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LookupThreads, AbslPeer)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LookupThreads, ColonyPeer)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
