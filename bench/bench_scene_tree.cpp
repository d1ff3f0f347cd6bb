// The scene tree's frame: processing nodes stepped by SceneTree::process, group calls, adding,
// finding and removing children, and processing split over sub-thread groups. The floor is a
// plain loop of virtual calls doing the same per-node work; the outside peer is LÖVE updating as
// many Lua entities per frame (window, graphics and audio off), timed inside its own loop.

#include "bench/bench_support.h"
#include "scene/register_scene_types.h"
#include "tests/engine_runtime_support.h"

#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double FRAME_DELTA = 1.0 / 60.0;

// The per-entity work every row does: move by velocity, bounce at the edges.
struct Motion {
	float x = 0, y = 0, vx = 1, vy = 0.5f;
	void step(float p_delta) {
		x += vx * p_delta;
		y += vy * p_delta;
		if (x > 100 || x < 0) {
			vx = -vx;
		}
		if (y > 100 || y < 0) {
			vy = -vy;
		}
	}
};

// A node that moves on every processed frame and answers a group call.
class BenchMover : public Node {
	ZCLASS(BenchMover, Node);

public:
	Motion motion;
	int64_t hits = 0;

	void hit(int64_t p_amount) { hits += p_amount; }

	void _notification(int p_what) {
		if (p_what == NOTIFICATION_PROCESS) {
			motion.step(float(get_process_delta_time()));
		}
	}

protected:
	static void _bind_methods() { ClassDB::bind_method("hit", &BenchMover::hit); }
};

// The floor: the same work through one virtual call per entity.
struct FloorEntity {
	virtual ~FloorEntity() = default;
	virtual void update(float p_delta) = 0;
	virtual void hit(int64_t p_amount) = 0;
};
struct FloorMover final : FloorEntity {
	Motion motion;
	int64_t hits = 0;
	void update(float p_delta) override { motion.step(p_delta); }
	void hit(int64_t p_amount) override { hits += p_amount; }
};

std::vector<std::unique_ptr<FloorEntity>> make_floor(int64_t p_count) {
	std::vector<std::unique_ptr<FloorEntity>> entities;
	entities.reserve(size_t(p_count));
	for (int64_t i = 0; i < p_count; i++) {
		entities.push_back(std::make_unique<FloorMover>());
	}
	return entities;
}

// A running tree for one benchmark: made and initialised, finalised and freed at the end.
struct BenchTree {
	SceneTree *tree = memnew(SceneTree);
	BenchTree() { tree->initialize(); }
	~BenchTree() {
		tree->finalize();
		memdelete(tree);
	}
	Node *root() const { return tree->get_root(); }
	// p_count processing movers under p_parent, all in the "movers" group.
	void add_movers(Node *p_parent, int64_t p_count) {
		for (int64_t i = 0; i < p_count; i++) {
			BenchMover *mover = memnew(BenchMover);
			mover->add_to_group("movers");
			p_parent->add_child(mover);
			mover->set_process(true);
		}
	}
};

void BM_Frame_ProcessingNodes(benchmark::State &state) {
	BenchTree bench;
	bench.add_movers(bench.root(), state.range(0));
	bench.tree->process(FRAME_DELTA); // Sorts the process lists once.
	for (auto _ : state) {
		bench.tree->process(FRAME_DELTA);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Frame_ProcessingNodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_Frame_Floor_VirtualCalls(benchmark::State &state) {
	const std::vector<std::unique_ptr<FloorEntity>> entities = make_floor(state.range(0));
	for (auto _ : state) {
		for (const std::unique_ptr<FloorEntity> &entity : entities) {
			entity->update(float(FRAME_DELTA));
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Frame_Floor_VirtualCalls)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same nodes, split evenly under one sub-thread group root per core.
void BM_Frame_SubThreadGroups(benchmark::State &state) {
	BenchTree bench;
	const int64_t groups = int64_t(std::max(1u, std::thread::hardware_concurrency()));
	for (int64_t g = 0; g < groups; g++) {
		Node *group_root = memnew(Node);
		group_root->set_process_thread_group(Node::PROCESS_THREAD_GROUP_SUB_THREAD);
		bench.root()->add_child(group_root);
		bench.add_movers(group_root, state.range(0) / groups);
	}
	bench.tree->process(FRAME_DELTA);
	for (auto _ : state) {
		bench.tree->process(FRAME_DELTA);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	state.counters["groups"] = double(groups);
}
BENCHMARK(BM_Frame_SubThreadGroups)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GroupCall(benchmark::State &state) {
	BenchTree bench;
	bench.add_movers(bench.root(), state.range(0));
	const StringName group("movers");
	const StringName method("hit");
	for (auto _ : state) {
		bench.tree->call_group(group, method, int64_t(1));
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GroupCall)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_GroupCall_Floor_VirtualCalls(benchmark::State &state) {
	const std::vector<std::unique_ptr<FloorEntity>> entities = make_floor(state.range(0));
	for (auto _ : state) {
		for (const std::unique_ptr<FloorEntity> &entity : entities) {
			entity->hit(1);
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GroupCall_Floor_VirtualCalls)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One round: 100 named children added to a populated parent, each found by path, then removed
// and freed.
void BM_Churn_AddGetNodeRemove(benchmark::State &state) {
	BenchTree bench;
	Node *parent = memnew(Node);
	bench.root()->add_child(parent);
	bench.add_movers(parent, state.range(0));
	std::vector<String> names;
	for (int i = 0; i < 100; i++) {
		names.push_back("churn" + itos(i));
	}
	std::vector<NodePath> paths(names.begin(), names.end());
	std::vector<Node *> added(100);
	for (auto _ : state) {
		for (int i = 0; i < 100; i++) {
			added[size_t(i)] = memnew(Node);
			added[size_t(i)]->set_name(names[size_t(i)]);
			parent->add_child(added[size_t(i)]);
		}
		for (int i = 0; i < 100; i++) {
			benchmark::DoNotOptimize(parent->get_node(paths[size_t(i)]));
		}
		for (int i = 99; i >= 0; i--) {
			parent->remove_child(added[size_t(i)]);
			memdelete(added[size_t(i)]);
		}
	}
	state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Churn_AddGetNodeRemove)->Arg(1000)->Unit(benchmark::kMicrosecond);

// LÖVE: as many Lua entities, each a table with an update method doing the same work, updated in
// love.update; the program runs 200 frames through LÖVE's loop (events pumped, timer stepped, no
// sleep) and prints the mean seconds per frame of the last 150.
std::string write_love_game(int64_t p_count) {
	const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zunar_bench_love_" + std::to_string(p_count));
	std::filesystem::create_directories(dir);
	std::ofstream(dir / "conf.lua") << R"(function love.conf(t)
  t.window = false
  for _, m in ipairs({"audio", "sound", "graphics", "window", "joystick", "touch", "video", "image", "font", "physics", "mouse", "keyboard"}) do
    t.modules[m] = false
  end
end
)";
	std::ofstream(dir / "main.lua") << "local COUNT = " << p_count << R"(
local Mover = {}
Mover.__index = Mover
function Mover:update(dt)
  self.x = self.x + self.vx * dt
  self.y = self.y + self.vy * dt
  if self.x > 100 or self.x < 0 then self.vx = -self.vx end
  if self.y > 100 or self.y < 0 then self.vy = -self.vy end
end
local entities = {}
for i = 1, COUNT do entities[i] = setmetatable({x = 0, y = 0, vx = 1, vy = 0.5}, Mover) end
local frames, start = 0, 0
-- LOVE's own loop without its 1 ms sleep per frame and without drawing: events pumped, timer
-- stepped, update called.
function love.run()
  love.timer.step()
  return function()
    love.event.pump()
    for name, a in love.event.poll() do
      if name == "quit" then return a or 0 end
    end
    love.update(love.timer.step())
  end
end
function love.update(dt)
  for i = 1, COUNT do entities[i]:update(1 / 60) end
  frames = frames + 1
  if frames == 50 then start = love.timer.getTime() end
  if frames == 200 then
    io.write(string.format("%.9f\n", (love.timer.getTime() - start) / 150))
    io.flush()
    love.event.quit(0)
  end
end
)";
	return dir.string();
}

void BM_Frame_Peer_LOVE(benchmark::State &state) {
	const std::string game = write_love_game(state.range(0));
	run_self_timed_peer(state, "love '" + game + "' 2>/dev/null");
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Frame_Peer_LOVE)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

EngineRuntime bench_runtime;

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[] {
				bench_runtime.start(int(std::max(1u, std::thread::hardware_concurrency())), 64, true);
				register_scene_types();
				ClassDB::register_class<BenchMover>();
			},
			[] {
				unregister_scene_types();
				bench_runtime.finish();
			});
}
