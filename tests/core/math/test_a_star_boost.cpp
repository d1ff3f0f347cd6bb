// Route costs of the path finders checked against Boost Graph's shortest paths on the same
// graphs: random point graphs (AStar3D, AStar2D) with one-way links, weight scales and disabled
// points, and random grids (AStarGrid2D) with solid cells, weight scales and every diagonal
// mode, with and without jump point search. Ties may pick different routes, so only the costs
// (and whether a route exists) are compared.

#include "core/math/a_star.h"
#include "core/math/a_star_grid_2d.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property, boost::property<boost::edge_weight_t, double>> Digraph;

// Shortest distances from p_source over the given arcs; infinity where unreachable.
struct Arc {
	int from;
	int to;
	double weight;
};
std::vector<double> reference_distances(int p_vertex_count, const std::vector<Arc> &p_arcs, int p_source) {
	Digraph graph(p_vertex_count);
	for (const Arc &arc : p_arcs) {
		boost::add_edge(arc.from, arc.to, arc.weight, graph);
	}
	std::vector<double> distances(p_vertex_count);
	boost::dijkstra_shortest_paths(graph, boost::vertex(p_source, graph),
			boost::distance_map(boost::make_iterator_property_map(distances.begin(), boost::get(boost::vertex_index, graph)))
					.distance_inf(std::numeric_limits<double>::infinity()));
	return distances;
}

// Float sums along routes of a few dozen steps: a relative tolerance well above their rounding.
void expect_same_cost(double p_ours, double p_reference) {
	EXPECT_NEAR(p_ours, p_reference, 1e-4 * std::max(1.0, p_reference));
}

class AStarBoostTest : public ObjectLeakCheckTest {};

// ---- Point graphs.

struct RandomGraph {
	std::vector<Vector3> positions;
	std::vector<real_t> weights;
	std::vector<bool> disabled;
	struct Link {
		int a;
		int b;
		bool bidirectional;
	};
	std::vector<Link> links;
};

RandomGraph make_random_graph(std::mt19937 &p_rng, int p_count, bool p_flat) {
	std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
	// Weight scales of at least 1 keep the straight-line estimate a lower bound of the cost,
	// which A* needs for its routes to be the cheapest.
	std::uniform_real_distribution<float> weight(1.0f, 4.0f);
	std::uniform_int_distribution<int> pick(0, p_count - 1);
	std::uniform_int_distribution<int> percent(0, 99);
	RandomGraph g;
	for (int i = 0; i < p_count; i++) {
		g.positions.push_back(Vector3(coord(p_rng), coord(p_rng), p_flat ? 0.0f : coord(p_rng)));
		g.weights.push_back(percent(p_rng) < 30 ? 1.0f : weight(p_rng));
		g.disabled.push_back(percent(p_rng) < 10);
	}
	const int link_count = p_count * 3;
	for (int i = 0; i < link_count; i++) {
		const int a = pick(p_rng);
		const int b = pick(p_rng);
		if (a != b) {
			g.links.push_back({ a, b, percent(p_rng) < 60 });
		}
	}
	return g;
}

// Arcs as the search sees them: a step into a point costs the distance times that point's
// weight scale, and disabled points are never entered.
std::vector<Arc> arcs_of(const RandomGraph &p_g) {
	std::vector<Arc> arcs;
	auto add = [&](int p_from, int p_to) {
		if (!p_g.disabled[p_to]) {
			arcs.push_back({ p_from, p_to, double(p_g.positions[p_from].distance_to(p_g.positions[p_to])) * p_g.weights[p_to] });
		}
	};
	for (const RandomGraph::Link &l : p_g.links) {
		add(l.a, l.b);
		if (l.bidirectional) {
			add(l.b, l.a);
		}
	}
	return arcs;
}

// Cost of a route as the search counts it.
template <typename Graph>
double route_cost(Graph &p_graph, const Vector<int64_t> &p_route) {
	double total = 0;
	for (int64_t i = 1; i < p_route.size(); i++) {
		total += double(p_graph._compute_cost(p_route[i - 1], p_route[i])) * p_graph.get_point_weight_scale(p_route[i]);
	}
	return total;
}

template <typename Graph>
void check_point_graph(Graph &p_graph, const RandomGraph &p_g, std::mt19937 &p_rng, int &r_routes_found) {
	const int count = int(p_g.positions.size());
	const std::vector<Arc> arcs = arcs_of(p_g);
	std::uniform_int_distribution<int> pick(0, count - 1);
	for (int query = 0; query < 4; query++) {
		const int from = pick(p_rng);
		const int to = pick(p_rng);
		if (p_g.disabled[from] || p_g.disabled[to]) {
			continue;
		}
		const std::vector<double> reference = reference_distances(count, arcs, from);
		const Vector<int64_t> route = p_graph.get_id_path(from, to);
		SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
		if (std::isinf(reference[to])) {
			EXPECT_TRUE(route.is_empty());
			continue;
		}
		ASSERT_FALSE(route.is_empty());
		EXPECT_EQ(route[0], from);
		EXPECT_EQ(route[route.size() - 1], to);
		for (int64_t i = 1; i < route.size(); i++) {
			EXPECT_TRUE(p_graph.are_points_connected(route[i - 1], route[i], false)) << "step " << i << " follows a link";
			EXPECT_FALSE(p_graph.is_point_disabled(route[i]));
		}
		expect_same_cost(route_cost(p_graph, route), reference[to]);
		r_routes_found++;
	}
}

TEST_F(AStarBoostTest, PointGraphRouteCostsAreShortest) {
	std::mt19937 rng(20260117);
	int routes_found = 0;
	for (int round = 0; round < 120; round++) {
		SCOPED_TRACE(testing::Message() << "round " << round);
		const bool flat = round % 2 == 1;
		const RandomGraph g = make_random_graph(rng, 10 + round % 50, flat);
		if (flat) {
			Ref<AStar2D> graph;
			graph.instantiate();
			for (int i = 0; i < int(g.positions.size()); i++) {
				graph->add_point(i, Vector2(g.positions[i].x, g.positions[i].y), g.weights[i]);
				graph->set_point_disabled(i, g.disabled[i]);
			}
			for (const RandomGraph::Link &l : g.links) {
				graph->connect_points(l.a, l.b, l.bidirectional);
			}
			check_point_graph(*graph.ptr(), g, rng, routes_found);
		} else {
			Ref<AStar3D> graph;
			graph.instantiate();
			for (int i = 0; i < int(g.positions.size()); i++) {
				graph->add_point(i, g.positions[i], g.weights[i]);
				graph->set_point_disabled(i, g.disabled[i]);
			}
			for (const RandomGraph::Link &l : g.links) {
				graph->connect_points(l.a, l.b, l.bidirectional);
			}
			check_point_graph(*graph.ptr(), g, rng, routes_found);
		}
	}
	// The random graphs must exercise real routes, not only unreachable pairs.
	EXPECT_GT(routes_found, 200);
}

// ---- Grids.

struct RandomGrid {
	int width = 0;
	int height = 0;
	std::vector<bool> solid;
	std::vector<float> weights;
	bool is_solid(int p_x, int p_y) const { return p_x < 0 || p_y < 0 || p_x >= width || p_y >= height || solid[p_y * width + p_x]; }
};

// The moves the grid allows from each walkable cell, by diagonal mode, with the default
// Euclidean step cost times the weight scale of the entered cell.
std::vector<Arc> grid_arcs(const RandomGrid &p_grid, AStarGrid2D::DiagonalMode p_mode) {
	std::vector<Arc> arcs;
	for (int y = 0; y < p_grid.height; y++) {
		for (int x = 0; x < p_grid.width; x++) {
			if (p_grid.is_solid(x, y)) {
				continue;
			}
			for (int dy = -1; dy <= 1; dy++) {
				for (int dx = -1; dx <= 1; dx++) {
					if ((dx == 0 && dy == 0) || p_grid.is_solid(x + dx, y + dy)) {
						continue;
					}
					if (dx != 0 && dy != 0) {
						const bool side_x = !p_grid.is_solid(x + dx, y);
						const bool side_y = !p_grid.is_solid(x, y + dy);
						bool allowed = false;
						switch (p_mode) {
							case AStarGrid2D::DIAGONAL_MODE_ALWAYS:
								allowed = true;
								break;
							case AStarGrid2D::DIAGONAL_MODE_AT_LEAST_ONE_WALKABLE:
								allowed = side_x || side_y;
								break;
							case AStarGrid2D::DIAGONAL_MODE_ONLY_IF_NO_OBSTACLES:
								allowed = side_x && side_y;
								break;
							default:
								break;
						}
						if (!allowed) {
							continue;
						}
					}
					const int to = (y + dy) * p_grid.width + (x + dx);
					const double step = (dx != 0 && dy != 0) ? double(std::sqrt(2.0f)) : 1.0;
					arcs.push_back({ y * p_grid.width + x, to, step * p_grid.weights[to] });
				}
			}
		}
	}
	return arcs;
}

// Cost of a grid route: each leg (a single step, or a whole jump) costs its Euclidean length
// times the weight scale of the cell it ends in.
double grid_route_cost(const Array &p_route, const RandomGrid &p_grid) {
	double total = 0;
	for (int i = 1; i < p_route.size(); i++) {
		const Vector2i a = p_route[i - 1];
		const Vector2i b = p_route[i];
		const double dx = b.x - a.x;
		const double dy = b.y - a.y;
		total += std::sqrt(dx * dx + dy * dy) * p_grid.weights[b.y * p_grid.width + b.x];
	}
	return total;
}

void run_grid_cases(bool p_jumping, int p_rounds, uint32_t p_seed) {
	std::mt19937 rng(p_seed);
	std::uniform_int_distribution<int> percent(0, 99);
	std::uniform_real_distribution<float> weight(1.0f, 3.0f);
	const AStarGrid2D::DiagonalMode modes[] = {
		AStarGrid2D::DIAGONAL_MODE_ALWAYS,
		AStarGrid2D::DIAGONAL_MODE_NEVER,
		AStarGrid2D::DIAGONAL_MODE_AT_LEAST_ONE_WALKABLE,
		AStarGrid2D::DIAGONAL_MODE_ONLY_IF_NO_OBSTACLES,
	};
	int routes_found = 0;
	for (int round = 0; round < p_rounds; round++) {
		RandomGrid g;
		g.width = 4 + int(rng() % 17);
		g.height = 4 + int(rng() % 17);
		const int fill = 10 + int(rng() % 25);
		for (int i = 0; i < g.width * g.height; i++) {
			g.solid.push_back(percent(rng) < fill);
			// Jump point search steps over cells and counts no weight scales: uniform weights there.
			g.weights.push_back(p_jumping || percent(rng) < 40 ? 1.0f : weight(rng));
		}
		const AStarGrid2D::DiagonalMode mode = modes[round % 4];
		SCOPED_TRACE(testing::Message() << "round " << round << " mode " << int(mode) << " size " << g.width << "x" << g.height);

		Ref<AStarGrid2D> grid;
		grid.instantiate();
		grid->set_region(Rect2i(0, 0, g.width, g.height));
		grid->set_diagonal_mode(mode);
		grid->set_jumping_enabled(p_jumping);
		grid->update();
		for (int y = 0; y < g.height; y++) {
			for (int x = 0; x < g.width; x++) {
				grid->set_point_solid(Vector2i(x, y), g.solid[y * g.width + x]);
				grid->set_point_weight_scale(Vector2i(x, y), g.weights[y * g.width + x]);
			}
		}

		const std::vector<Arc> arcs = grid_arcs(g, mode);
		for (int query = 0; query < 3; query++) {
			const Vector2i from(int(rng() % g.width), int(rng() % g.height));
			const Vector2i to(int(rng() % g.width), int(rng() % g.height));
			if (g.is_solid(from.x, from.y) || g.is_solid(to.x, to.y)) {
				continue;
			}
			SCOPED_TRACE(testing::Message() << "(" << from.x << "," << from.y << ") to (" << to.x << "," << to.y << ")");
			const std::vector<double> reference = reference_distances(g.width * g.height, arcs, from.y * g.width + from.x);
			const Array route = grid->get_id_path(from, to);
			const double expected = reference[to.y * g.width + to.x];
			if (std::isinf(expected)) {
				EXPECT_TRUE(route.is_empty());
				continue;
			}
			ASSERT_FALSE(route.is_empty());
			EXPECT_EQ(Vector2i(route[0]), from);
			EXPECT_EQ(Vector2i(route[route.size() - 1]), to);
			expect_same_cost(grid_route_cost(route, g), expected);
			routes_found++;
		}
	}
	EXPECT_GT(routes_found, p_rounds);
}

TEST_F(AStarBoostTest, GridRouteCostsAreShortestInEveryDiagonalMode) {
	run_grid_cases(false, 200, 7001);
}

TEST_F(AStarBoostTest, JumpPointSearchFindsRoutesOfTheShortestCost) {
	run_grid_cases(true, 200, 9017);
}

} // namespace
