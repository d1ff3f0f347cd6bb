// Space queries over a scene of many bodies: the point, ray and shape queries, which cull the
// space's broad phase, must find exactly what a test of every body finds. The expected answers come
// from closed-form geometry of circles and axis-aligned boxes, computed here in double precision.

#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"

#include "servers/physics_2d/physics_direct_space_state_2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

// Close calls are left out of the comparison: float geometry may answer them either way.
constexpr double culls_scene_slack = 1e-3;

struct CullsSceneBody {
	RID body;
	RID shape;
	bool circle = false;
	double x = 0, y = 0;
	double size = 0; // radius, or half extent of a square
};

// Signed distance from a point to the body's shape (negative inside).
double culls_scene_distance(const CullsSceneBody &p_body, double p_x, double p_y) {
	const double dx = p_x - p_body.x;
	const double dy = p_y - p_body.y;
	if (p_body.circle) {
		return std::hypot(dx, dy) - p_body.size;
	}
	const double qx = std::abs(dx) - p_body.size;
	const double qy = std::abs(dy) - p_body.size;
	return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
}

// First entry parameter in [0, 1] of the segment into the shape, or -1 when it misses.
double culls_scene_ray_entry(const CullsSceneBody &p_body, double p_fx, double p_fy, double p_tx, double p_ty) {
	const double dx = p_tx - p_fx;
	const double dy = p_ty - p_fy;
	if (p_body.circle) {
		const double ox = p_fx - p_body.x;
		const double oy = p_fy - p_body.y;
		const double a = dx * dx + dy * dy;
		const double b = 2 * (ox * dx + oy * dy);
		const double c = ox * ox + oy * oy - p_body.size * p_body.size;
		const double disc = b * b - 4 * a * c;
		if (disc < 0) {
			return -1;
		}
		const double t = (-b - std::sqrt(disc)) / (2 * a);
		return t >= 0 && t <= 1 ? t : -1;
	}
	double t_in = 0, t_out = 1;
	const double from[2] = { p_fx, p_fy };
	const double dir[2] = { dx, dy };
	const double lo[2] = { p_body.x - p_body.size, p_body.y - p_body.size };
	const double hi[2] = { p_body.x + p_body.size, p_body.y + p_body.size };
	for (int k = 0; k < 2; k++) {
		if (dir[k] == 0) {
			if (from[k] < lo[k] || from[k] > hi[k]) {
				return -1;
			}
			continue;
		}
		double t0 = (lo[k] - from[k]) / dir[k];
		double t1 = (hi[k] - from[k]) / dir[k];
		if (t0 > t1) {
			std::swap(t0, t1);
		}
		t_in = std::max(t_in, t0);
		t_out = std::min(t_out, t1);
	}
	return t_in <= t_out ? t_in : -1;
}

class ZunarSpaceCullsFixture : public testing::Test {
protected:
	ZunarPhysicsServer2D *server = nullptr;
	RID space;
	std::vector<CullsSceneBody> scene;
	std::mt19937 rng{ 20261218 };

	double uniform(double p_lo, double p_hi) { return std::uniform_real_distribution<double>(p_lo, p_hi)(rng); }

	void place(CullsSceneBody &r_body) {
		r_body.x = uniform(0, 1000);
		r_body.y = uniform(0, 1000);
		server->body_set_state(r_body.body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(r_body.x, r_body.y)));
	}

	void SetUp() override {
		server = memnew(ZunarPhysicsServer2D(false));
		server->init();
		space = server->space_create();
		server->space_set_active(space, true);
		for (int i = 0; i < 400; i++) {
			CullsSceneBody b;
			b.circle = i % 2 == 0;
			b.size = uniform(5, 30);
			b.shape = b.circle ? server->circle_shape_create() : server->rectangle_shape_create();
			if (b.circle) {
				server->shape_set_data(b.shape, b.size);
			} else {
				server->shape_set_data(b.shape, Vector2(b.size, b.size));
			}
			b.body = server->body_create();
			server->body_set_mode(b.body, PhysicsServer2D::BODY_MODE_STATIC);
			server->body_add_shape(b.body, b.shape, Transform2D(), false);
			server->body_set_space(b.body, space);
			place(b);
			scene.push_back(b);
		}
	}

	void TearDown() override {
		for (const CullsSceneBody &b : scene) {
			server->free_rid(b.body);
			server->free_rid(b.shape);
		}
		server->free_rid(space);
		server->finish();
		memdelete(server);
	}

	// Runs point, ray and circle queries and checks them against every body of the scene.
	void check_queries(PhysicsDirectSpaceState2D *p_state) {
		std::vector<PhysicsDirectSpaceState2D::ShapeResult> results(scene.size());
		for (int q = 0; q < 100; q++) {
			const double px = uniform(0, 1000), py = uniform(0, 1000);
			PhysicsDirectSpaceState2D::PointParameters point;
			point.position = Vector2(px, py);
			const int count = p_state->intersect_point(point, results.data(), int(results.size()));
			compare(results, count, [&](const CullsSceneBody &p_body) { return culls_scene_distance(p_body, px, py); });
		}
		const RID probe = server->circle_shape_create();
		for (int q = 0; q < 60; q++) {
			const double px = uniform(0, 1000), py = uniform(0, 1000), r = uniform(10, 60);
			server->shape_set_data(probe, r);
			PhysicsDirectSpaceState2D::ShapeParameters shape;
			shape.shape_rid = probe;
			shape.transform = Transform2D(0, Vector2(px, py));
			const int count = p_state->intersect_shape(shape, results.data(), int(results.size()));
			compare(results, count, [&](const CullsSceneBody &p_body) { return culls_scene_distance(p_body, px, py) - r; });
		}
		server->free_rid(probe);
		for (int q = 0; q < 100; q++) {
			const double fx = uniform(0, 1000), fy = uniform(0, 1000);
			const double tx = fx + uniform(-400, 400), ty = fy + uniform(-400, 400);
			const double length = std::hypot(tx - fx, ty - fy);
			// Shapes holding the start are skipped by the query; the nearest entry of the others wins.
			double best = -1, second = -1;
			const CullsSceneBody *nearest = nullptr;
			bool close_call = false;
			for (const CullsSceneBody &b : scene) {
				const double inside = culls_scene_distance(b, fx, fy);
				close_call = close_call || std::abs(inside) < culls_scene_slack;
				if (inside < 0) {
					continue;
				}
				const double t = culls_scene_ray_entry(b, fx, fy, tx, ty);
				if (t < 0) {
					continue;
				}
				if (best < 0 || t < best) {
					second = best;
					best = t;
					nearest = &b;
				} else if (second < 0 || t < second) {
					second = t;
				}
			}
			if (close_call || (second >= 0 && (second - best) * length < culls_scene_slack)) {
				continue;
			}
			PhysicsDirectSpaceState2D::RayParameters ray;
			ray.from = Vector2(fx, fy);
			ray.to = Vector2(tx, ty);
			PhysicsDirectSpaceState2D::RayResult hit;
			const bool found = p_state->intersect_ray(ray, hit);
			SCOPED_TRACE(q);
			ASSERT_EQ(found, nearest != nullptr);
			if (nearest) {
				EXPECT_EQ(hit.rid, nearest->body);
				EXPECT_NEAR(std::hypot(hit.position.x - fx, hit.position.y - fy), best * length, 1e-2);
			}
		}
	}

	// Every body clearly inside (signed distance below the slack) is reported, and every report is
	// clearly inside or a close call.
	template <typename D>
	void compare(const std::vector<PhysicsDirectSpaceState2D::ShapeResult> &p_results, int p_count, D &&p_distance) {
		std::set<RID> found;
		for (int i = 0; i < p_count; i++) {
			EXPECT_EQ(p_results[i].shape, 0);
			found.insert(p_results[i].rid);
		}
		EXPECT_EQ(int(found.size()), p_count); // no shape reported twice
		for (const CullsSceneBody &b : scene) {
			const double d = p_distance(b);
			if (d < -culls_scene_slack) {
				EXPECT_TRUE(found.count(b.body)) << "missed body at " << b.x << "," << b.y;
			} else if (d > culls_scene_slack) {
				EXPECT_FALSE(found.count(b.body)) << "extra body at " << b.x << "," << b.y;
			}
		}
	}
};

} // namespace

TEST_F(ZunarSpaceCullsFixture, QueriesMatchATestOfEveryBody) {
	PhysicsDirectSpaceState2D *state = server->space_get_direct_state(space);
	ASSERT_NE(state, nullptr);
	check_queries(state);
}

// Bodies moved between steps are found where they are now, not where the last step left them.
TEST_F(ZunarSpaceCullsFixture, QueriesSeeBodiesMovedSinceTheLastStep) {
	server->step(1.0f / 60);
	for (size_t i = 0; i < scene.size(); i += 3) {
		place(scene[i]);
	}
	PhysicsDirectSpaceState2D *state = server->space_get_direct_state(space);
	ASSERT_NE(state, nullptr);
	check_queries(state);
}
