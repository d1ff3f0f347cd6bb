// Boxes falling into a pile: the built-in 2D physics server against Box2D 2.4 (libbox2d) on the same
// scene. range(0) boxes start in a grid of 2·√n columns above a floor between two walls and fall for
// 300 steps of 1/60 s; each iteration builds the scene, times the 300 steps only, and tears it down.
// Box2D works in metres (boxes of 1 m, gravity 10 m/s²); the engine gets the same scene scaled by 20
// (boxes of 20 units, gravity 200), the scale its contact tolerances are made for. Each side runs its
// own default solver settings (Box2D: 8 velocity and 3 position iterations; ours: 16 iterations).
// The worker pool's size comes from ZUNAR_BENCH_PHYSICS_THREADS (default 6; 1 runs the step inline).
// Build in Release with -DZUNAR_BENCH=ON; results are kept in bench_physics_2d_pile.results.md.

#include "core/variant/variant.h"
#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"
#include "tests/engine_runtime_support.h"

#include <box2d/box2d.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int PILE_STEPS = 300;
constexpr float PILE_STEP = 1.0f / 60.0f;
constexpr float PILE_SCALE = 20.0f; // engine units per metre

// The engine runtime the server stands on (core types, engine, settings, worker pool), brought up
// on first use; ZUNAR_BENCH_PHYSICS_THREADS sets the pool's size (default 6).
EngineRuntime pile_runtime;
bool pile_runtime_started = false;

void pile_engine_setup() {
	if (pile_runtime_started) {
		return;
	}
	const char *threads = std::getenv("ZUNAR_BENCH_PHYSICS_THREADS");
	pile_runtime.start(threads ? std::atoi(threads) : 6, 32, false);
	pile_runtime_started = true;
}

void pile_engine_teardown() {
	if (pile_runtime_started) {
		pile_runtime.finish();
		pile_runtime_started = false;
	}
}

// The scene in metres: box centres, and the floor and walls as (centre, half extents).
struct PileScene {
	std::vector<b2Vec2> boxes;
	struct Static {
		b2Vec2 center;
		b2Vec2 half;
	};
	std::vector<Static> statics;

	explicit PileScene(int p_count) {
		const int columns = std::max(10, int(2.0 * std::sqrt(double(p_count))));
		const float width = float(columns) * 1.2f;
		for (int i = 0; i < p_count; i++) {
			const int column = i % columns;
			const int row = i / columns;
			// Odd rows shift by a quarter box so the pile does not stand in neat towers.
			boxes.emplace_back(-width * 0.5f + 0.6f + float(column) * 1.2f + (row % 2 ? 0.25f : 0.0f), 1.0f + float(row) * 1.2f);
		}
		statics.push_back({ b2Vec2(0, -0.5f), b2Vec2(width * 0.5f + 2, 0.5f) });
		const float wall_height = 2.0f + float(p_count / columns) * 1.2f;
		statics.push_back({ b2Vec2(-width * 0.5f - 1.5f, wall_height * 0.5f), b2Vec2(0.5f, wall_height * 0.5f) });
		statics.push_back({ b2Vec2(width * 0.5f + 1.5f, wall_height * 0.5f), b2Vec2(0.5f, wall_height * 0.5f) });
	}
};

double pile_seconds_since(std::chrono::steady_clock::time_point p_start) {
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_start).count();
}

void BM_PileZunar(benchmark::State &state) {
	pile_engine_setup();
	const PileScene scene(int(state.range(0)));
	int awake = 0;
	for (auto _ : state) {
		ZunarPhysicsServer2D *server = memnew(ZunarPhysicsServer2D(false));
		server->init();
		const RID space = server->space_create();
		server->space_set_active(space, true);
		// The engine's y axis points down: the scene is mirrored, gravity pulls toward +y.
		server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 10.0 * PILE_SCALE);
		server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
		std::vector<RID> rids;
		const RID box_shape = server->rectangle_shape_create();
		server->shape_set_data(box_shape, Vector2(0.5f, 0.5f) * PILE_SCALE);
		for (const PileScene::Static &s : scene.statics) {
			const RID shape = server->rectangle_shape_create();
			server->shape_set_data(shape, Vector2(s.half.x, s.half.y) * PILE_SCALE);
			const RID body = server->body_create();
			server->body_set_mode(body, PhysicsServer2D::BODY_MODE_STATIC);
			server->body_add_shape(body, shape, Transform2D(), false);
			server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(s.center.x, -s.center.y) * PILE_SCALE));
			server->body_set_space(body, space);
			rids.push_back(body);
			rids.push_back(shape);
		}
		std::vector<RID> bodies;
		for (const b2Vec2 &p : scene.boxes) {
			const RID body = server->body_create();
			server->body_add_shape(body, box_shape, Transform2D(), false);
			server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(p.x, -p.y) * PILE_SCALE));
			server->body_set_space(body, space);
			bodies.push_back(body);
		}
		const auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < PILE_STEPS; i++) {
			server->step(PILE_STEP);
		}
		state.SetIterationTime(pile_seconds_since(start));
		awake = server->get_process_info(PhysicsServer2D::INFO_ACTIVE_OBJECTS);
		for (const RID &body : bodies) {
			server->free_rid(body);
		}
		for (const RID &rid : rids) {
			server->free_rid(rid);
		}
		server->free_rid(box_shape);
		server->free_rid(space);
		server->finish();
		memdelete(server);
	}
	state.counters["steps_per_second"] = benchmark::Counter(double(PILE_STEPS) * double(state.iterations()), benchmark::Counter::kIsRate);
	state.counters["awake_at_end"] = awake;
}

void BM_PileBox2D(benchmark::State &state) {
	const PileScene scene(int(state.range(0)));
	int awake = 0;
	for (auto _ : state) {
		b2World world(b2Vec2(0, -10));
		for (const PileScene::Static &s : scene.statics) {
			b2BodyDef def;
			def.position = s.center;
			b2Body *body = world.CreateBody(&def);
			b2PolygonShape shape;
			shape.SetAsBox(s.half.x, s.half.y);
			body->CreateFixture(&shape, 0.0f);
		}
		b2PolygonShape box;
		box.SetAsBox(0.5f, 0.5f);
		for (const b2Vec2 &p : scene.boxes) {
			b2BodyDef def;
			def.type = b2_dynamicBody;
			def.position = p;
			b2Body *body = world.CreateBody(&def);
			b2FixtureDef fixture;
			fixture.shape = &box;
			fixture.density = 1.0f;
			fixture.friction = 0.6f;
			body->CreateFixture(&fixture);
		}
		const auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < PILE_STEPS; i++) {
			world.Step(PILE_STEP, 8, 3);
		}
		state.SetIterationTime(pile_seconds_since(start));
		awake = 0;
		for (b2Body *body = world.GetBodyList(); body; body = body->GetNext()) {
			awake += body->GetType() == b2_dynamicBody && body->IsAwake();
		}
	}
	state.counters["steps_per_second"] = benchmark::Counter(double(PILE_STEPS) * double(state.iterations()), benchmark::Counter::kIsRate);
	state.counters["awake_at_end"] = awake;
}

} // namespace

BENCHMARK(BM_PileZunar)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PileBox2D)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	pile_engine_teardown();
	return 0;
}
