// The scene culler against Bullet's btDbvt (Debian libbullet-dev) over 100 000 instances: moving
// every tenth instance and running the update (the culler's queue, bounds, index and pairing pass
// against btDbvt::update of the same leaves), and 1000 box queries returning the objects found
// (instances_cull_aabb, which drains the queue first, against btDbvt::collideTV collecting the
// leaves' user pointers). Both sides use the same boxes, moves and queries (fixed seed).
// Build with -DZUNAR_BENCH=ON; results are kept in bench_scene_cull.results.md.

#include "bench/bench_support.h"
#include "servers/rendering/dummy/rasterizer_dummy.h"
#include "servers/rendering/dummy/storage/mesh_storage.h"
#include "servers/rendering/renderer_scene_cull.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int INSTANCES = 100000;
constexpr int QUERIES = 1000;

struct SceneCullWorld {
	std::vector<AABB> boxes;
	std::vector<Vector3> moves;
	std::vector<AABB> queries;

	SceneCullWorld() {
		std::mt19937 random(2026);
		std::uniform_real_distribution<float> place(-1000.0f, 1000.0f);
		std::uniform_real_distribution<float> size(0.5f, 4.0f);
		std::uniform_real_distribution<float> step(-1.0f, 1.0f);
		for (int i = 0; i < INSTANCES; i++) {
			boxes.push_back(AABB(Vector3(place(random), place(random), place(random)), Vector3(size(random), size(random), size(random))));
			moves.push_back(Vector3(step(random), step(random), step(random)));
		}
		for (int i = 0; i < QUERIES; i++) {
			queries.push_back(AABB(Vector3(place(random), place(random), place(random)), Vector3(100, 100, 100)));
		}
	}
};

const SceneCullWorld &scene_cull_world() {
	static SceneCullWorld world;
	return world;
}

// The culler over the dummy renderer, every instance a mesh instance with its box as custom bounds.
struct CullerSide {
	RendererCompositor *renderer = nullptr;
	RendererSceneCull *culler = nullptr;
	RID scenario;
	RID mesh;
	std::vector<RID> instances;

	CullerSide() {
		renderer = RasterizerDummy::_create_current();
		culler = memnew(RendererSceneCull);
		culler->set_scene_render(renderer->get_scene());
		scenario = culler->scenario_allocate();
		culler->scenario_initialize(scenario);
		mesh = renderer->get_mesh_storage()->mesh_allocate();
		renderer->get_mesh_storage()->mesh_initialize(mesh);
		const SceneCullWorld &world = scene_cull_world();
		for (int i = 0; i < INSTANCES; i++) {
			const RID rid = culler->instance_allocate();
			culler->instance_initialize(rid);
			culler->instance_set_base(rid, mesh);
			culler->instance_set_scenario(rid, scenario);
			culler->instance_set_custom_aabb(rid, AABB(Vector3(), world.boxes[i].size));
			culler->instance_set_transform(rid, Transform3D(Basis(), world.boxes[i].position));
			culler->instance_attach_object_instance_id(rid, ObjectID(uint64_t(i + 1)));
			instances.push_back(rid);
		}
		culler->update_queued_instances();
	}
	~CullerSide() {
		for (const RID &rid : instances) {
			culler->free(rid);
		}
		culler->free(scenario);
		memdelete(culler);
		renderer->get_mesh_storage()->mesh_free(mesh);
		memdelete(renderer);
	}
};

struct BulletCollector : btDbvt::ICollide {
	std::vector<void *> *found = nullptr;
	void Process(const btDbvtNode *p_leaf) override { found->push_back(p_leaf->data); }
};

btDbvtVolume bullet_volume(const AABB &p_box) {
	const Vector3 end = p_box.position + p_box.size;
	return btDbvtVolume::FromMM(btVector3(p_box.position.x, p_box.position.y, p_box.position.z), btVector3(end.x, end.y, end.z));
}

struct BulletSide {
	btDbvt tree;
	std::vector<btDbvtNode *> leaves;
	BulletSide() {
		const SceneCullWorld &world = scene_cull_world();
		for (int i = 0; i < INSTANCES; i++) {
			leaves.push_back(tree.insert(bullet_volume(world.boxes[i]), reinterpret_cast<void *>(uintptr_t(i + 1))));
		}
	}
};

void BM_CullerMoveAndUpdate(benchmark::State &state) {
	CullerSide side;
	const SceneCullWorld &world = scene_cull_world();
	int round = 0;
	for (auto _ : state) {
		round++;
		for (int i = round % 10; i < INSTANCES; i += 10) {
			const Vector3 origin = world.boxes[i].position + world.moves[i] * float(round % 7);
			side.culler->instance_set_transform(side.instances[i], Transform3D(Basis(), origin));
		}
		side.culler->update();
	}
	state.SetItemsProcessed(state.iterations() * (INSTANCES / 10));
}

void BM_BulletMoveAndUpdate(benchmark::State &state) {
	BulletSide side;
	const SceneCullWorld &world = scene_cull_world();
	int round = 0;
	for (auto _ : state) {
		round++;
		for (int i = round % 10; i < INSTANCES; i += 10) {
			AABB box = world.boxes[i];
			box.position += world.moves[i] * float(round % 7);
			btDbvtVolume volume = bullet_volume(box);
			side.tree.update(side.leaves[i], volume);
		}
		// The culler's update includes its index's incremental optimisation (10 passes).
		side.tree.optimizeIncremental(10);
	}
	state.SetItemsProcessed(state.iterations() * (INSTANCES / 10));
}

void BM_CullerQueries(benchmark::State &state) {
	CullerSide side;
	const SceneCullWorld &world = scene_cull_world();
	size_t found = 0;
	for (auto _ : state) {
		for (const AABB &query : world.queries) {
			found += size_t(side.culler->instances_cull_aabb(query, side.scenario).size());
		}
	}
	benchmark::DoNotOptimize(found);
	state.counters["found_per_query"] = double(found) / double(state.iterations() * QUERIES);
	state.SetItemsProcessed(state.iterations() * QUERIES);
}

void BM_BulletQueries(benchmark::State &state) {
	BulletSide side;
	const SceneCullWorld &world = scene_cull_world();
	size_t found = 0;
	for (auto _ : state) {
		for (const AABB &query : world.queries) {
			std::vector<void *> results;
			BulletCollector collector;
			collector.found = &results;
			side.tree.collideTV(side.tree.m_root, bullet_volume(query), collector);
			found += results.size();
		}
	}
	benchmark::DoNotOptimize(found);
	state.counters["found_per_query"] = double(found) / double(state.iterations() * QUERIES);
	state.SetItemsProcessed(state.iterations() * QUERIES);
}

} // namespace

BENCHMARK(BM_CullerMoveAndUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletMoveAndUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullerQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletQueries)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, start_object_runtime, finish_object_runtime);
}
