// Contact rules of the built-in 2D physics server, stepped through the server: collision
// exceptions, one-way shapes (in the contact pair and in the motion test) and continuous
// collision detection by ray against tunnelling.

#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"

#include "core/templates/list.h"
#include "core/variant/variant.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr float zunar_contacts_step = 1.0f / 60.0f;

// A server with one active space, gravity 980 downwards (y points down) and helpers for boxes.
class ZunarContactsFixture : public testing::Test {
protected:
	ZunarPhysicsServer2D *server = nullptr;
	RID space;
	std::vector<RID> bodies;
	std::vector<RID> shapes;

	void SetUp() override {
		server = memnew(ZunarPhysicsServer2D(false));
		server->init();
		space = server->space_create();
		server->space_set_active(space, true);
		server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 980.0);
		server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
	}
	void TearDown() override {
		for (const RID &body : bodies) {
			server->free_rid(body);
		}
		for (const RID &shape : shapes) {
			server->free_rid(shape);
		}
		server->free_rid(space);
		server->finish();
		memdelete(server);
	}
	RID make_box(const Vector2 &p_half_extents, const Vector2 &p_position, PhysicsServer2D::BodyMode p_mode) {
		const RID shape = server->rectangle_shape_create();
		server->shape_set_data(shape, p_half_extents);
		shapes.push_back(shape);
		const RID body = server->body_create();
		server->body_set_mode(body, p_mode);
		server->body_add_shape(body, shape, Transform2D(), false);
		server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, p_position));
		server->body_set_space(body, space);
		bodies.push_back(body);
		return body;
	}
	Vector2 position_of(RID p_body) const {
		return Transform2D(server->body_get_state(p_body, PhysicsServer2D::BODY_STATE_TRANSFORM)).get_origin();
	}
	void run(int p_steps) {
		for (int i = 0; i < p_steps; i++) {
			server->step(zunar_contacts_step);
		}
	}
};

TEST_F(ZunarContactsFixture, AnExceptedBodyIsPassedThrough) {
	const RID floor = make_box(Vector2(200, 10), Vector2(0, 10), PhysicsServer2D::BODY_MODE_STATIC);
	const RID kept = make_box(Vector2(5, 5), Vector2(-50, -20), PhysicsServer2D::BODY_MODE_RIGID);
	const RID excepting = make_box(Vector2(5, 5), Vector2(50, -20), PhysicsServer2D::BODY_MODE_RIGID);
	server->body_add_collision_exception(excepting, floor);
	run(60);
	EXPECT_NEAR(position_of(kept).y, -5.0f, 0.5f);
	EXPECT_GT(position_of(excepting).y, 30.0f); // fell through the floor

	// The exception works from either side: the floor excepting a body lets it through too.
	const RID other = make_box(Vector2(5, 5), Vector2(0, -20), PhysicsServer2D::BODY_MODE_RIGID);
	server->body_add_collision_exception(floor, other);
	run(60);
	EXPECT_GT(position_of(other).y, 30.0f);
}

TEST_F(ZunarContactsFixture, ExceptionsAreASortedSetAppendedToTheCallersList) {
	const RID a = make_box(Vector2(1, 1), Vector2(), PhysicsServer2D::BODY_MODE_RIGID);
	const RID b = make_box(Vector2(1, 1), Vector2(10, 0), PhysicsServer2D::BODY_MODE_RIGID);
	const RID c = make_box(Vector2(1, 1), Vector2(20, 0), PhysicsServer2D::BODY_MODE_RIGID);
	server->body_add_collision_exception(a, c);
	server->body_add_collision_exception(a, b);
	server->body_add_collision_exception(a, c); // twice: one entry
	List<RID> list;
	list.push_back(RID());
	list.push_back(a);
	server->body_get_collision_exceptions(a, &list);
	ASSERT_EQ(list.size(), 4);
	std::vector<RID> got;
	for (const RID &rid : list) {
		got.push_back(rid);
	}
	const RID low = b < c ? b : c;
	const RID high = b < c ? c : b;
	EXPECT_EQ(got, (std::vector<RID>{ RID(), a, low, high }));
	server->body_remove_collision_exception(a, c);
	server->body_remove_collision_exception(a, c); // absent: nothing happens
	List<RID> after;
	server->body_get_collision_exceptions(a, &after);
	ASSERT_EQ(after.size(), 1);
	EXPECT_EQ(after.front()->get(), b);
}

TEST_F(ZunarContactsFixture, TheMotionTestIgnoresExceptedBodies) {
	const RID wall = make_box(Vector2(5, 50), Vector2(50, 0), PhysicsServer2D::BODY_MODE_STATIC);
	const RID mover = make_box(Vector2(5, 5), Vector2(0, 0), PhysicsServer2D::BODY_MODE_KINEMATIC);
	PhysicsServer2D::MotionParameters parameters;
	parameters.from = Transform2D(0, Vector2(0, 0));
	parameters.motion = Vector2(100, 0);
	PhysicsServer2D::MotionResult result;
	EXPECT_TRUE(server->body_test_motion(mover, parameters, &result));
	EXPECT_NEAR(result.travel.x, 40.0f, 0.5f);
	server->body_add_collision_exception(mover, wall);
	EXPECT_FALSE(server->body_test_motion(mover, parameters, &result));
	EXPECT_EQ(result.travel, Vector2(100, 0));
}

// A static platform whose one-way direction is (0, 1): it stops what comes down onto it from above.
TEST_F(ZunarContactsFixture, AOneWayPlatformStopsFromAboveOnly) {
	const RID platform = make_box(Vector2(100, 2), Vector2(0, 0), PhysicsServer2D::BODY_MODE_STATIC);
	server->body_set_shape_as_one_way_collision(platform, 0, true, 1.0, Vector2(0, 1));
	const RID from_above = make_box(Vector2(5, 5), Vector2(-40, -30), PhysicsServer2D::BODY_MODE_RIGID);
	const RID from_below = make_box(Vector2(5, 5), Vector2(40, 30), PhysicsServer2D::BODY_MODE_RIGID);
	// Thrown up hard enough to rise well past the platform before falling back onto it.
	server->body_set_state(from_below, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2(0, -600));
	float highest = 1e9f;
	for (int i = 0; i < 120; i++) {
		run(1);
		highest = MIN(highest, position_of(from_below).y);
	}
	EXPECT_NEAR(position_of(from_above).y, -7.0f, 0.5f);
	EXPECT_LT(highest, -100.0f); // passed up through the platform
	EXPECT_NEAR(position_of(from_below).y, -7.0f, 0.5f); // and landed on top of it
	// A plain platform would have stopped the upward throw from below.
	const RID solid = make_box(Vector2(20, 2), Vector2(200, 0), PhysicsServer2D::BODY_MODE_STATIC);
	const RID under = make_box(Vector2(5, 5), Vector2(200, 30), PhysicsServer2D::BODY_MODE_RIGID);
	server->body_set_state(under, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2(0, -600));
	run(30);
	EXPECT_GT(position_of(under).y, 6.0f);
	(void)solid;
}

TEST_F(ZunarContactsFixture, TheMotionTestHonoursOneWayShapes) {
	const RID platform = make_box(Vector2(100, 2), Vector2(0, 0), PhysicsServer2D::BODY_MODE_STATIC);
	server->body_set_shape_as_one_way_collision(platform, 0, true, 1.0, Vector2(0, 1));
	const RID mover = make_box(Vector2(5, 5), Vector2(0, -40), PhysicsServer2D::BODY_MODE_KINEMATIC);
	PhysicsServer2D::MotionParameters parameters;
	PhysicsServer2D::MotionResult result;
	// Down onto it from above: stopped on its top (y = -2) with the body's centre 5 higher.
	parameters.from = Transform2D(0, Vector2(0, -40));
	parameters.motion = Vector2(0, 60);
	EXPECT_TRUE(server->body_test_motion(mover, parameters, &result));
	EXPECT_NEAR(result.travel.y, 33.0f, 0.5f);
	EXPECT_NEAR(result.collision_normal.y, -1.0f, 1e-3f);
	// Up through it from below: no collision.
	parameters.from = Transform2D(0, Vector2(0, 40));
	parameters.motion = Vector2(0, -80);
	EXPECT_FALSE(server->body_test_motion(mover, parameters, &result));
	EXPECT_EQ(result.travel, Vector2(0, -80));
	// Starting inside it and moving up: not stuck.
	parameters.from = Transform2D(0, Vector2(0, 1));
	parameters.motion = Vector2(0, -30);
	EXPECT_FALSE(server->body_test_motion(mover, parameters, &result));
	// Turning the one-way setting off makes it solid from below.
	server->body_set_shape_as_one_way_collision(platform, 0, false, 0.0, Vector2(0, 1));
	parameters.from = Transform2D(0, Vector2(0, 40));
	parameters.motion = Vector2(0, -80);
	EXPECT_TRUE(server->body_test_motion(mover, parameters, &result));
	EXPECT_NEAR(result.travel.y, -33.0f, 0.5f);
}

TEST_F(ZunarContactsFixture, OneWayAndModeArgumentsAreChecked) {
	const RID box = make_box(Vector2(5, 5), Vector2(), PhysicsServer2D::BODY_MODE_RIGID);
	server->body_set_shape_as_one_way_collision(box, 3, true, 1.0, Vector2(0, 1)); // no shape 3: reported
	server->body_set_shape_as_one_way_collision(RID(), 0, true, 1.0, Vector2(0, 1));
	server->body_set_continuous_collision_detection_mode(box, PhysicsServer2D::CCDMode(7));
	EXPECT_EQ(server->body_get_continuous_collision_detection_mode(box), PhysicsServer2D::CCD_MODE_DISABLED);
	server->body_set_continuous_collision_detection_mode(box, PhysicsServer2D::CCD_MODE_CAST_RAY);
	EXPECT_EQ(server->body_get_continuous_collision_detection_mode(box), PhysicsServer2D::CCD_MODE_CAST_RAY);
	EXPECT_EQ(server->body_get_continuous_collision_detection_mode(RID()), PhysicsServer2D::CCD_MODE_DISABLED);
}

// A small box shot at 9000 units per second (150 per step) toward a wall 4 units thick: without
// continuous collision detection it tunnels through; with the ray cast it stops at the wall.
TEST_F(ZunarContactsFixture, RayCastingStopsAFastBodyTunnelling) {
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 0.0);
	const RID wall = make_box(Vector2(2, 100), Vector2(300, 0), PhysicsServer2D::BODY_MODE_STATIC);
	(void)wall;
	std::vector<RID> bullets;
	for (const PhysicsServer2D::CCDMode mode : { PhysicsServer2D::CCD_MODE_DISABLED, PhysicsServer2D::CCD_MODE_CAST_RAY }) {
		// Positions -10, 140, 290, 440...: no step ends inside the wall (298 to 302).
		const RID bullet = make_box(Vector2(2, 2), Vector2(-10, mode == PhysicsServer2D::CCD_MODE_DISABLED ? -50.0f : 50.0f), PhysicsServer2D::BODY_MODE_RIGID);
		server->body_set_continuous_collision_detection_mode(bullet, mode);
		server->body_set_state(bullet, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2(9000, 0));
		bullets.push_back(bullet);
	}
	run(10);
	EXPECT_GT(position_of(bullets[0]).x, 310.0f); // tunnelled
	EXPECT_LT(position_of(bullets[1]).x, 300.0f); // stopped on the near side
	EXPECT_GT(position_of(bullets[1]).x, 280.0f);
}

// A slow body with ray casting keeps its velocity (it moves less than a third of its extent per
// step), exactly as a twin without continuous collision detection does.
TEST_F(ZunarContactsFixture, RayCastingLeavesSlowBodiesAlone) {
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 0.0);
	make_box(Vector2(2, 100), Vector2(30, 0), PhysicsServer2D::BODY_MODE_STATIC);
	const RID slow = make_box(Vector2(5, 5), Vector2(0, -40), PhysicsServer2D::BODY_MODE_RIGID);
	const RID twin = make_box(Vector2(5, 5), Vector2(0, 40), PhysicsServer2D::BODY_MODE_RIGID);
	server->body_set_continuous_collision_detection_mode(slow, PhysicsServer2D::CCD_MODE_CAST_RAY);
	for (const RID &body : { slow, twin }) {
		server->body_set_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2(120, 0)); // 2 per step, extent 10
	}
	run(3);
	const Vector2 velocity = server->body_get_state(slow, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY);
	EXPECT_EQ(velocity, Vector2(server->body_get_state(twin, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY)));
	EXPECT_GT(velocity.x, 100.0f);
}

} // namespace
