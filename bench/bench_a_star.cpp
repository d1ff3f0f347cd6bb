// Path-finding speed: AStarGrid2D corner to corner on a 1024 x 1024 grid (open, and with a random
// quarter of the cells solid), with plain A* and with jump point search, and AStar2D over a
// random planar graph of about 10^5 points. Build in Release with -DZUNAR_BENCH=ON; results are
// kept in bench_a_star.results.md.

#include "bench/bench_support.h"
#include "core/math/a_star.h"
#include "core/math/a_star_grid_2d.h"
#include "core/os/thread.h"
#include "core/core_registration/register_core_types.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int GRID_SIDE = 1024;
constexpr int GRAPH_SIDE = 317; // 317 x 317 = 100 489 points.

// A grid whose cells are solid with probability p_fill (fixed seed), except the two corners.
// Seeds are tried in turn until the corners are connected.
Ref<AStarGrid2D> make_grid(float p_fill) {
	for (uint32_t seed = 1;; seed++) {
		Ref<AStarGrid2D> grid;
		grid.instantiate();
		grid->set_region(Rect2i(0, 0, GRID_SIDE, GRID_SIDE));
		grid->update();
		if (p_fill > 0) {
			std::mt19937 rng(seed);
			std::uniform_real_distribution<float> draw(0, 1);
			for (int y = 0; y < GRID_SIDE; y++) {
				for (int x = 0; x < GRID_SIDE; x++) {
					grid->set_point_solid(Vector2i(x, y), draw(rng) < p_fill);
				}
			}
			grid->set_point_solid(Vector2i(0, 0), false);
			grid->set_point_solid(Vector2i(GRID_SIDE - 1, GRID_SIDE - 1), false);
		}
		if (!grid->get_id_path(Vector2i(0, 0), Vector2i(GRID_SIDE - 1, GRID_SIDE - 1)).is_empty()) {
			return grid;
		}
	}
}

void run_grid(benchmark::State &p_state, float p_fill) {
	Ref<AStarGrid2D> grid = make_grid(p_fill);
	grid->set_jumping_enabled(p_state.range(0) != 0);
	int64_t length = 0;
	for (auto _ : p_state) {
		const Array path = grid->get_id_path(Vector2i(0, 0), Vector2i(GRID_SIDE - 1, GRID_SIDE - 1));
		length = path.size();
		benchmark::DoNotOptimize(length);
	}
	if (length == 0) {
		p_state.SkipWithError("no route");
	}
	p_state.counters["route_points"] = double(length);
}

void BM_GridOpen(benchmark::State &p_state) {
	run_grid(p_state, 0.0f);
}
BENCHMARK(BM_GridOpen)->ArgName("jumping")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GridQuarterSolid(benchmark::State &p_state) {
	run_grid(p_state, 0.25f);
}
BENCHMARK(BM_GridQuarterSolid)->ArgName("jumping")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A jittered lattice of GRAPH_SIDE^2 points linked both ways to their right, lower and one
// diagonal neighbour, with a tenth of the links left out at random (fixed seed).
Ref<AStar2D> make_graph() {
	Ref<AStar2D> graph;
	graph.instantiate();
	graph->reserve_space(int64_t(GRAPH_SIDE) * GRAPH_SIDE);
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> jitter(-0.35f, 0.35f);
	std::uniform_int_distribution<int> percent(0, 99);
	auto id = [](int p_x, int p_y) { return int64_t(p_y) * GRAPH_SIDE + p_x; };
	for (int y = 0; y < GRAPH_SIDE; y++) {
		for (int x = 0; x < GRAPH_SIDE; x++) {
			graph->add_point(id(x, y), Vector2(x + jitter(rng), y + jitter(rng)));
		}
	}
	for (int y = 0; y < GRAPH_SIDE; y++) {
		for (int x = 0; x < GRAPH_SIDE; x++) {
			if (x + 1 < GRAPH_SIDE && percent(rng) >= 10) {
				graph->connect_points(id(x, y), id(x + 1, y));
			}
			if (y + 1 < GRAPH_SIDE && percent(rng) >= 10) {
				graph->connect_points(id(x, y), id(x, y + 1));
			}
			if (x + 1 < GRAPH_SIDE && y + 1 < GRAPH_SIDE && percent(rng) >= 10) {
				if (percent(rng) < 50) {
					graph->connect_points(id(x, y), id(x + 1, y + 1));
				} else {
					graph->connect_points(id(x + 1, y), id(x, y + 1));
				}
			}
		}
	}
	return graph;
}

void BM_Graph2DCornerToCorner(benchmark::State &p_state) {
	Ref<AStar2D> graph = make_graph();
	const int64_t last = int64_t(GRAPH_SIDE) * GRAPH_SIDE - 1;
	int64_t length = 0;
	for (auto _ : p_state) {
		const Vector<int64_t> path = graph->get_id_path(0, last);
		length = path.size();
		benchmark::DoNotOptimize(length);
	}
	if (length == 0) {
		p_state.SkipWithError("no route");
	}
	p_state.counters["route_points"] = double(length);
	p_state.counters["points"] = double(graph->get_point_count());
}
BENCHMARK(BM_Graph2DCornerToCorner)->Unit(benchmark::kMillisecond);

// Random pairs of points: routes of every length, as a game asks them.
void BM_Graph2DRandomPairs(benchmark::State &p_state) {
	Ref<AStar2D> graph = make_graph();
	std::mt19937 rng(11);
	std::uniform_int_distribution<int64_t> pick(0, int64_t(GRAPH_SIDE) * GRAPH_SIDE - 1);
	for (auto _ : p_state) {
		const Vector<int64_t> path = graph->get_id_path(pick(rng), pick(rng));
		benchmark::DoNotOptimize(path.size());
	}
}
BENCHMARK(BM_Graph2DRandomPairs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int p_argc, char **p_argv) {
	return run_benchmarks(
			p_argc, p_argv,
			[] {
				Thread::make_main_thread();
				register_core_types();
			},
			[] { unregister_core_types(); });
}
