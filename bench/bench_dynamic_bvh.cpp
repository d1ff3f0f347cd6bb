// DynamicBVH throughput over 10^5 random boxes: building the tree by inserts, moving every leaf
// by a small step, box queries, segment queries, and one optimiser pass per leaf.
// Build in Release with -DZUNAR_BENCH=ON; results are kept in bench_dynamic_bvh.results.md.

#include "core/math/dynamic_bvh.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int COUNT = 100000;
constexpr int QUERIES = 1000;

// Boxes of sizes 0.5 to 2 scattered over a 200-unit cube, the same for every run.
const std::vector<AABB> &boxes() {
	static const std::vector<AABB> data = [] {
		std::mt19937 rng(42);
		std::uniform_real_distribution<float> pos(-100, 100);
		std::uniform_real_distribution<float> size(0.5f, 2);
		std::vector<AABB> result;
		result.reserve(COUNT);
		for (int i = 0; i < COUNT; i++) {
			result.emplace_back(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(size(rng), size(rng), size(rng)));
		}
		return result;
	}();
	return data;
}

void fill(DynamicBVH &r_tree, std::vector<DynamicBVH::ID> &r_ids) {
	const std::vector<AABB> &data = boxes();
	r_ids.resize(COUNT);
	for (int i = 0; i < COUNT; i++) {
		r_ids[i] = r_tree.insert(data[i], reinterpret_cast<void *>(intptr_t(i + 1)));
	}
}

void BM_Insert(benchmark::State &state) {
	std::vector<DynamicBVH::ID> ids;
	for (auto _ : state) {
		DynamicBVH tree;
		fill(tree, ids);
		benchmark::DoNotOptimize(tree.get_root());
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Insert)->Unit(benchmark::kMillisecond);

void BM_Update(benchmark::State &state) {
	DynamicBVH tree;
	std::vector<DynamicBVH::ID> ids;
	fill(tree, ids);
	const std::vector<AABB> &data = boxes();
	float offset = 0;
	for (auto _ : state) {
		// Every leaf moves by a small step, as objects do from one frame to the next.
		offset = offset > 1 ? 0 : offset + 0.1f;
		for (int i = 0; i < COUNT; i++) {
			AABB moved = data[i];
			moved.position.x += offset;
			tree.update(ids[i], moved);
		}
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond);

void BM_AabbQuery(benchmark::State &state) {
	DynamicBVH tree;
	std::vector<DynamicBVH::ID> ids;
	fill(tree, ids);
	tree.optimize_incremental(-1);
	std::mt19937 rng(5);
	std::uniform_real_distribution<float> pos(-100, 100);
	std::vector<AABB> queries;
	for (int i = 0; i < QUERIES; i++) {
		queries.emplace_back(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(10, 10, 10));
	}
	int64_t hits = 0;
	for (auto _ : state) {
		for (const AABB &query : queries) {
			tree.aabb_query(query, [&hits](void *) {
				hits++;
				return false;
			});
		}
	}
	benchmark::DoNotOptimize(hits);
	state.SetItemsProcessed(state.iterations() * QUERIES);
}
BENCHMARK(BM_AabbQuery)->Unit(benchmark::kMillisecond);

void BM_RayQuery(benchmark::State &state) {
	DynamicBVH tree;
	std::vector<DynamicBVH::ID> ids;
	fill(tree, ids);
	tree.optimize_incremental(-1);
	std::mt19937 rng(6);
	std::uniform_real_distribution<float> pos(-100, 100);
	std::vector<Vector3> ends;
	for (int i = 0; i < 2 * QUERIES; i++) {
		ends.emplace_back(pos(rng), pos(rng), pos(rng));
	}
	int64_t hits = 0;
	for (auto _ : state) {
		for (int i = 0; i < QUERIES; i++) {
			tree.ray_query(ends[2 * i], ends[2 * i + 1], [&hits](void *) {
				hits++;
				return false;
			});
		}
	}
	benchmark::DoNotOptimize(hits);
	state.SetItemsProcessed(state.iterations() * QUERIES);
}
BENCHMARK(BM_RayQuery)->Unit(benchmark::kMillisecond);

void BM_OptimizeAllLeaves(benchmark::State &state) {
	DynamicBVH tree;
	std::vector<DynamicBVH::ID> ids;
	fill(tree, ids);
	for (auto _ : state) {
		tree.optimize_incremental(-1);
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_OptimizeAllLeaves)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
