// Space queries of the built-in 2D physics server: rays (nearest hit, normals, starting inside,
// exclusions and masks), points, shape overlaps, shape casts, contact pairs and rest information,
// against hand-placed bodies whose answers follow from their geometry.

#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include "servers/physics_2d/physics_direct_space_state_2d.h"

#include "tests/error_capture.h"
#include "tests/servers/physics_2d/physics_servers_test_environment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two static boxes of half size 10 at x = 50 and x = 100, and a circle of radius 5 at (0, 50).
class ZunarSpaceQueriesFixture : public testing::Test {
protected:
	ZunarPhysicsServer2D *server = nullptr;
	RID space;
	RID box_shape;
	RID circle_shape;
	RID near_box;
	RID far_box;
	RID ball;
	PhysicsDirectSpaceState2D *state = nullptr;

	RID make_static(RID p_shape, const Vector2 &p_position, uint32_t p_layer = 1) {
		const RID body = server->body_create();
		server->body_set_mode(body, PhysicsServer2D::BODY_MODE_STATIC);
		server->body_add_shape(body, p_shape, Transform2D(), false);
		server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, p_position));
		server->body_set_collision_layer(body, p_layer);
		server->body_set_space(body, space);
		return body;
	}

	void SetUp() override {
		server = memnew(ZunarPhysicsServer2D(false));
		server->init();
		space = server->space_create();
		server->space_set_active(space, true);
		box_shape = server->rectangle_shape_create();
		server->shape_set_data(box_shape, Vector2(10, 10));
		circle_shape = server->circle_shape_create();
		server->shape_set_data(circle_shape, 5.0);
		near_box = make_static(box_shape, Vector2(50, 0));
		far_box = make_static(box_shape, Vector2(100, 0), 2);
		ball = make_static(circle_shape, Vector2(0, 50));
		state = server->space_get_direct_state(space);
		ASSERT_NE(state, nullptr);
	}

	void TearDown() override {
		server->free_rid(near_box);
		server->free_rid(far_box);
		server->free_rid(ball);
		server->free_rid(box_shape);
		server->free_rid(circle_shape);
		server->free_rid(space);
		server->finish();
		memdelete(server);
	}
};

} // namespace

TEST_F(ZunarSpaceQueriesFixture, ARayHitsTheNearestShape) {
	PhysicsDirectSpaceState2D::RayParameters ray;
	ray.from = Vector2(0, 0);
	ray.to = Vector2(200, 0);
	PhysicsDirectSpaceState2D::RayResult result;
	ASSERT_TRUE(state->intersect_ray(ray, result));
	EXPECT_EQ(result.rid, near_box);
	EXPECT_NEAR(result.position.x, 40.0f, 1e-4f);
	EXPECT_NEAR(result.normal.x, -1.0f, 1e-5f);
	EXPECT_EQ(result.shape, 0);

	// Excluded or masked out, the near box lets the ray through to the far one.
	ray.exclude.insert(near_box);
	ASSERT_TRUE(state->intersect_ray(ray, result));
	EXPECT_EQ(result.rid, far_box);
	EXPECT_NEAR(result.position.x, 90.0f, 1e-4f);
	ray.collision_mask = 1;
	EXPECT_FALSE(state->intersect_ray(ray, result));

	// Downward onto the circle: the hit is its top, the normal points up.
	PhysicsDirectSpaceState2D::RayParameters down;
	down.from = Vector2(0, 0);
	down.to = Vector2(0, 100);
	ASSERT_TRUE(state->intersect_ray(down, result));
	EXPECT_EQ(result.rid, ball);
	EXPECT_NEAR(result.position.y, 45.0f, 1e-4f);
	EXPECT_NEAR(result.normal.y, -1.0f, 1e-5f);
}

TEST_F(ZunarSpaceQueriesFixture, ARayStartingInsideHitsOnlyWhenAsked) {
	PhysicsDirectSpaceState2D::RayParameters ray;
	ray.from = Vector2(50, 0);
	ray.to = Vector2(200, 0);
	ray.collision_mask = 1;
	PhysicsDirectSpaceState2D::RayResult result;
	EXPECT_FALSE(state->intersect_ray(ray, result));
	ray.hit_from_inside = true;
	ASSERT_TRUE(state->intersect_ray(ray, result));
	EXPECT_EQ(result.rid, near_box);
	EXPECT_EQ(result.position, Vector2(50, 0));
	EXPECT_EQ(result.normal, Vector2());
}

TEST_F(ZunarSpaceQueriesFixture, PointsAreFoundInsideShapes) {
	PhysicsDirectSpaceState2D::PointParameters point;
	PhysicsDirectSpaceState2D::ShapeResult results[4];
	point.position = Vector2(45, 5);
	ASSERT_EQ(state->intersect_point(point, results, 4), 1);
	EXPECT_EQ(results[0].rid, near_box);
	point.position = Vector2(60, 0); // the box's right edge does not belong to it
	EXPECT_EQ(state->intersect_point(point, results, 4), 0);
	point.position = Vector2(40, -10); // its top-left corner does
	EXPECT_EQ(state->intersect_point(point, results, 4), 1);
	point.position = Vector2(3, 53);
	ASSERT_EQ(state->intersect_point(point, results, 4), 1);
	EXPECT_EQ(results[0].rid, ball);
	point.position = Vector2(4, 54); // sqrt(32) > 5
	EXPECT_EQ(state->intersect_point(point, results, 4), 0);
	EXPECT_EQ(state->intersect_point(point, results, 0), 0);
}

TEST_F(ZunarSpaceQueriesFixture, ShapeQueriesOverlapCastAndRest) {
	const RID probe = server->rectangle_shape_create();
	server->shape_set_data(probe, Vector2(5, 5));
	PhysicsDirectSpaceState2D::ShapeParameters query;
	query.shape_rid = probe;
	query.transform = Transform2D(0, Vector2(38, 0)); // overlaps the near box by 3
	PhysicsDirectSpaceState2D::ShapeResult results[4];
	ASSERT_EQ(state->intersect_shape(query, results, 4), 1);
	EXPECT_EQ(results[0].rid, near_box);

	Vector2 pairs[8];
	int count = 0;
	ASSERT_TRUE(state->collide_shape(query, pairs, 4, count));
	ASSERT_GT(count, 0);
	// Each pair: a point on the probe, then one on the box, 3 apart along x.
	EXPECT_NEAR(pairs[0].x - pairs[1].x, 3.0f, 1e-4f);

	// Cast from x = 0 by 100: the probe's right edge (x + 5) meets the box's left edge (40) at 35.
	query.transform = Transform2D(0, Vector2(0, 0));
	query.motion = Vector2(100, 0);
	real_t safe = -1, unsafe = -1;
	ASSERT_TRUE(state->cast_motion(query, safe, unsafe));
	EXPECT_LE(safe, 0.35f);
	EXPECT_GE(unsafe, 0.35f);
	EXPECT_LT(unsafe - safe, 1.0f / 128);
	// Nothing in the way: both fractions stay 1.
	query.motion = Vector2(0, -100);
	ASSERT_TRUE(state->cast_motion(query, safe, unsafe));
	EXPECT_EQ(safe, 1.0f);
	EXPECT_EQ(unsafe, 1.0f);

	// Resting against the box's left side within the margin.
	query.transform = Transform2D(0, Vector2(34.9f, 0));
	query.motion = Vector2();
	query.margin = 0.5f;
	PhysicsDirectSpaceState2D::ShapeRestInfo rest;
	ASSERT_TRUE(state->rest_info(query, &rest));
	EXPECT_EQ(rest.rid, near_box);
	EXPECT_NEAR(rest.normal.x, -1.0f, 1e-4f);
	query.transform = Transform2D(0, Vector2(20, 0));
	EXPECT_FALSE(state->rest_info(query, &rest));
	server->free_rid(probe);
}

// The rest normal points from the query shape's contact point to the other shape's, that is out of
// the object the query rests on and toward the query shape; the point lies on that object's surface
// (anywhere along a face that two boxes share, at the one point a ball offers).
TEST_F(ZunarSpaceQueriesFixture, TheRestNormalPointsOutOfTheObjectRestedOn) {
	const RID probe = server->rectangle_shape_create();
	server->shape_set_data(probe, Vector2(5, 5));
	struct Case {
		Vector2 probe_at;
		RID expected;
		Vector2 normal;
		Vector2 point;
		bool single_point;
	};
	const Case cases[] = {
		{ Vector2(50, -14.7f), near_box, Vector2(0, -1), Vector2(50, -10), false }, // sunk 0.3 into the box's top
		{ Vector2(50, 14.7f), near_box, Vector2(0, 1), Vector2(50, 10), false }, // into its bottom
		{ Vector2(0, 40.2f), ball, Vector2(0, -1), Vector2(0, 45), true }, // into the ball's top
		{ Vector2(9.8f, 50), ball, Vector2(1, 0), Vector2(5, 50), true }, // into its right side
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.probe_at.x << ", " << c.probe_at.y);
		PhysicsDirectSpaceState2D::ShapeParameters query;
		query.shape_rid = probe;
		query.transform = Transform2D(0, c.probe_at);
		query.margin = 0.5f;
		PhysicsDirectSpaceState2D::ShapeRestInfo rest;
		ASSERT_TRUE(state->rest_info(query, &rest));
		EXPECT_EQ(rest.rid, c.expected);
		EXPECT_NEAR(rest.normal.x, c.normal.x, 1e-4f);
		EXPECT_NEAR(rest.normal.y, c.normal.y, 1e-4f);
		EXPECT_NEAR(rest.point.dot(c.normal), c.point.dot(c.normal), 1e-3f);
		if (c.single_point) {
			EXPECT_NEAR(rest.point.x, c.point.x, 1e-3f);
			EXPECT_NEAR(rest.point.y, c.point.y, 1e-3f);
		} else {
			EXPECT_LE(std::abs(rest.point.x - c.point.x), 5.0f + 1e-3f) << "on the shared part of the face";
		}
	}
	server->free_rid(probe);
}

// Areas are found only by queries that ask for them (and bodies only by those that ask for
// bodies); resting on an area gives a zero velocity.
TEST_F(ZunarSpaceQueriesFixture, AreasAreFoundOnlyWhenAskedFor) {
	const RID area = server->area_create();
	server->area_add_shape(area, box_shape, Transform2D(), false);
	server->area_set_transform(area, Transform2D(0, Vector2(0, -50)));
	server->area_set_space(area, space);
	const RID probe = server->rectangle_shape_create();
	server->shape_set_data(probe, Vector2(5, 5));
	struct Ask {
		bool bodies, areas;
	};
	for (const Ask ask : { Ask{ true, false }, Ask{ true, true }, Ask{ false, true }, Ask{ false, false } }) {
		SCOPED_TRACE(testing::Message() << "bodies " << ask.bodies << " areas " << ask.areas);
		PhysicsDirectSpaceState2D::PointParameters point;
		point.position = Vector2(1, -50);
		point.collide_with_bodies = ask.bodies;
		point.collide_with_areas = ask.areas;
		PhysicsDirectSpaceState2D::ShapeResult results[4];
		ASSERT_EQ(state->intersect_point(point, results, 4), ask.areas ? 1 : 0);
		if (ask.areas) {
			EXPECT_EQ(results[0].rid, area);
		}
		// A ray from inside the area to the near box's top face (at (44, -10)).
		PhysicsDirectSpaceState2D::RayParameters ray;
		ray.from = Vector2(0, -50);
		ray.to = Vector2(55, 0);
		ray.collide_with_bodies = ask.bodies;
		ray.collide_with_areas = ask.areas;
		ray.hit_from_inside = true;
		PhysicsDirectSpaceState2D::RayResult hit;
		const bool any = state->intersect_ray(ray, hit);
		EXPECT_EQ(any, ask.bodies || ask.areas);
		if (any) {
			EXPECT_EQ(hit.rid, ask.areas ? area : near_box);
		}
		// A shape sunk into the area's top.
		PhysicsDirectSpaceState2D::ShapeParameters query;
		query.shape_rid = probe;
		query.transform = Transform2D(0, Vector2(0, -64.8f));
		query.margin = 0.5f;
		query.collide_with_bodies = ask.bodies;
		query.collide_with_areas = ask.areas;
		EXPECT_EQ(state->intersect_shape(query, results, 4), ask.areas ? 1 : 0);
		PhysicsDirectSpaceState2D::ShapeRestInfo rest;
		rest.linear_velocity = Vector2(7, 7);
		ASSERT_EQ(state->rest_info(query, &rest), ask.areas);
		if (ask.areas) {
			EXPECT_EQ(rest.rid, area);
			EXPECT_NEAR(rest.normal.y, -1.0f, 1e-4f);
			EXPECT_EQ(rest.linear_velocity, Vector2());
		}
	}
	server->free_rid(probe);
	server->free_rid(area);
}

TEST_F(ZunarSpaceQueriesFixture, AnUnknownQueryShapeIsReported) {
	PhysicsDirectSpaceState2D::ShapeParameters query;
	PhysicsDirectSpaceState2D::ShapeResult results[1];
	ErrorCapture capture;
	EXPECT_EQ(state->intersect_shape(query, results, 1), 0);
	EXPECT_EQ(capture.last_error(), "Parameter \"shape\" is null.");
}

// The direct queries treat a one-way shape as a plain one: it is found, blocks casts and gives
// contacts and rest information from either side, whatever its one-way direction.
TEST_F(ZunarSpaceQueriesFixture, OneWayShapesCountFromEverySide) {
	server->body_set_shape_as_one_way_collision(near_box, 0, true, 1.0, Vector2(1, 0));
	const RID probe = server->rectangle_shape_create();
	server->shape_set_data(probe, Vector2(5, 5));
	struct Side {
		float overlap_x; // probe centre overlapping the near box by 3
		float rest_x; // probe centre 0.1 away from the box's side
		float cast_from_x; // probe centre of a cast that meets the box at fraction 0.35 of 100
		float cast_motion_x;
		float rest_normal_x; // the box's side facing the probe
	};
	const Side sides[] = {
		{ 38.0f, 34.9f, 0.0f, 100.0f, -1.0f }, // from the left, against the one-way direction
		{ 62.0f, 65.1f, 100.0f, -100.0f, 1.0f }, // from the right, along it
	};
	for (const Side &side : sides) {
		SCOPED_TRACE(side.overlap_x);
		PhysicsDirectSpaceState2D::ShapeParameters query;
		query.shape_rid = probe;
		query.exclude.insert(far_box);
		query.collision_mask = 3;
		query.transform = Transform2D(0, Vector2(side.overlap_x, 0));
		PhysicsDirectSpaceState2D::ShapeResult results[4];
		ASSERT_EQ(state->intersect_shape(query, results, 4), 1);
		EXPECT_EQ(results[0].rid, near_box);
		Vector2 pairs[8];
		int count = 0;
		ASSERT_TRUE(state->collide_shape(query, pairs, 4, count));
		ASSERT_GT(count, 0);
		EXPECT_NEAR(std::abs(pairs[0].x - pairs[1].x), 3.0f, 1e-4f);

		query.transform = Transform2D(0, Vector2(side.cast_from_x, 0));
		query.motion = Vector2(side.cast_motion_x, 0);
		real_t safe = -1, unsafe = -1;
		ASSERT_TRUE(state->cast_motion(query, safe, unsafe));
		EXPECT_LE(safe, 0.35f);
		EXPECT_GE(unsafe, 0.35f);
		EXPECT_LT(unsafe - safe, 1.0f / 128);

		query.transform = Transform2D(0, Vector2(side.rest_x, 0));
		query.motion = Vector2();
		query.margin = 0.5f;
		PhysicsDirectSpaceState2D::ShapeRestInfo rest;
		ASSERT_TRUE(state->rest_info(query, &rest));
		EXPECT_EQ(rest.rid, near_box);
		EXPECT_NEAR(rest.normal.x, side.rest_normal_x, 1e-4f);
	}
	server->free_rid(probe);
}

// The deepest-contact search under a one-way direction keeps only contacts within the valid depth
// whose normal (from the searching shape to the other) opposes the direction.
TEST(ZunarRestContactOneWay, KeepsOnlyShallowContactsAgainstTheDirection) {
	struct Case {
		Vector2 a, b;
		bool kept;
	};
	const Case cases[] = {
		{ Vector2(0, 0), Vector2(-0.5f, 0), true }, // normal (-1, 0) against (1, 0), depth 0.5 ≤ 1
		{ Vector2(0, 0), Vector2(0.5f, 0), false }, // normal along the direction
		{ Vector2(0, 0), Vector2(0, 0.5f), false }, // normal across it: dot 0 > -1e-5
		{ Vector2(0, 0), Vector2(-1.5f, 0), false }, // deeper than the valid depth
		{ Vector2(0, 0), Vector2(-0.6f, 0.8f), true }, // dot -0.6, depth 1
	};
	for (const Case &c : cases) {
		ZunarSpace2D::RestContactData rd;
		rd.valid_dir = Vector2(1, 0);
		rd.valid_depth = 1.0f;
		rd.shape = 2;
		ZunarSpace2D::rest_contact_callback(c.a, c.b, &rd);
		EXPECT_EQ(rd.best_len > 0, c.kept) << c.b.x << "," << c.b.y;
		if (c.kept) {
			EXPECT_EQ(rd.best_shape, 2);
			EXPECT_FLOAT_EQ(rd.best_len, (c.b - c.a).length());
		}
	}
	// Without a direction the same contacts are all kept.
	for (const Case &c : cases) {
		ZunarSpace2D::RestContactData rd;
		ZunarSpace2D::rest_contact_callback(c.a, c.b, &rd);
		EXPECT_GT(rd.best_len, 0);
	}
}
