// Joints of the built-in 2D physics server: a pendulum on a pin and a mass on a spring against
// their closed-form periods, a groove keeping its anchor on the groove line, and the refusals and
// clean-ups: coinciding groove ends, a pin motor between bodies that cannot turn, freed bodies.

#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"

#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/servers/physics_2d/physics_servers_test_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float zunar_joints_step = 1.0f / 240.0f;

class ZunarJointsFixture : public testing::Test {
protected:
	ZunarPhysicsServer2D *server = nullptr;
	RID space;
	RID ball_shape;
	std::vector<RID> owned; // freed in order

	void SetUp() override {
		server = memnew(ZunarPhysicsServer2D(false));
		server->init();
		space = server->space_create();
		server->space_set_active(space, true);
		server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 980.0);
		server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
		server->space_set_param(space, PhysicsServer2D::SPACE_PARAM_BODY_TIME_TO_SLEEP, 1000);
		ball_shape = server->circle_shape_create();
		server->shape_set_data(ball_shape, 2.0);
	}
	void TearDown() override {
		for (const RID &rid : owned) {
			server->free_rid(rid);
		}
		server->free_rid(ball_shape);
		server->free_rid(space);
		server->finish();
		memdelete(server);
	}
	// A point-like mass (it does not turn) without damping, on layer 0 so nothing collides.
	RID make_ball(const Vector2 &p_position, PhysicsServer2D::BodyMode p_mode = PhysicsServer2D::BODY_MODE_RIGID_LINEAR) {
		const RID body = server->body_create();
		server->body_add_shape(body, ball_shape, Transform2D(), false);
		server->body_set_mode(body, p_mode);
		server->body_set_collision_layer(body, 0);
		server->body_set_collision_mask(body, 0);
		server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, p_position));
		server->body_set_param(body, PhysicsServer2D::BODY_PARAM_LINEAR_DAMP_MODE, PhysicsServer2D::BODY_DAMP_MODE_REPLACE);
		server->body_set_param(body, PhysicsServer2D::BODY_PARAM_ANGULAR_DAMP_MODE, PhysicsServer2D::BODY_DAMP_MODE_REPLACE);
		server->body_set_space(body, space);
		owned.push_back(body);
		return body;
	}
	Vector2 position_of(RID p_body) const {
		return Transform2D(server->body_get_state(p_body, PhysicsServer2D::BODY_STATE_TRANSFORM)).get_origin();
	}
	// The mean time between successive crossings of p_axis's coordinate through p_centre in the
	// same direction, over p_seconds.
	double measure_period(RID p_body, int p_axis, float p_centre, double p_seconds) {
		std::vector<double> crossings;
		float previous = position_of(p_body)[p_axis] - p_centre;
		const int steps = int(p_seconds / zunar_joints_step);
		for (int i = 1; i <= steps; i++) {
			server->step(zunar_joints_step);
			const float now = position_of(p_body)[p_axis] - p_centre;
			if (previous < 0 && now >= 0) {
				// Linear interpolation of the crossing time within the step.
				crossings.push_back((i - 1 + previous / (previous - now)) * zunar_joints_step);
			}
			previous = now;
		}
		EXPECT_GE(crossings.size(), 3u);
		return crossings.size() < 2 ? 0 : (crossings.back() - crossings.front()) / double(crossings.size() - 1);
	}
};

} // namespace

TEST_F(ZunarJointsFixture, APendulumSwingsWithItsSmallAnglePeriod) {
	const double length = 100;
	const double angle = 0.05;
	// The bob turns with the rod; its own inertia (r = 2) changes the period by 0.01 %.
	const RID bob = make_ball(Vector2(float(length * std::sin(angle)), float(length * std::cos(angle))), PhysicsServer2D::BODY_MODE_RIGID);
	const RID pin = server->joint_create();
	server->joint_make_pin(pin, Vector2(0, 0), bob, RID());
	owned.insert(owned.begin(), pin);
	EXPECT_EQ(server->joint_get_type(pin), PhysicsServer2D::JOINT_TYPE_PIN);
	// T = 2 pi sqrt(L / g), with the small-angle correction (1 + a^2 / 16).
	const double expected = 2 * M_PI * std::sqrt(length / 980.0) * (1 + angle * angle / 16);
	EXPECT_NEAR(measure_period(bob, 0, 0, 8.0), expected, expected * 0.01);
	// The rod keeps its length.
	EXPECT_NEAR(position_of(bob).length(), length, 1.0);
}

TEST_F(ZunarJointsFixture, AMassOnASpringOscillatesWithItsPeriod) {
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 0.0);
	const RID anchor = make_ball(Vector2(0, 0), PhysicsServer2D::BODY_MODE_STATIC);
	const RID mass = make_ball(Vector2(50, 0));
	const RID spring = server->joint_create();
	server->joint_make_damped_spring(spring, Vector2(0, 0), Vector2(50, 0), anchor, mass);
	owned.insert(owned.begin(), spring);
	EXPECT_EQ(server->damped_spring_joint_get_param(spring, PhysicsServer2D::DAMPED_SPRING_REST_LENGTH), 50.0f);
	EXPECT_EQ(server->damped_spring_joint_get_param(spring, PhysicsServer2D::DAMPED_SPRING_STIFFNESS), 20.0f);
	server->damped_spring_joint_set_param(spring, PhysicsServer2D::DAMPED_SPRING_DAMPING, 0);
	server->body_set_state(mass, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(60, 0)));
	// T = 2 pi sqrt(m / k) with m = 1, k = 20.
	const double expected = 2 * M_PI * std::sqrt(1.0 / 20.0);
	EXPECT_NEAR(measure_period(mass, 0, 50, 10.0), expected, expected * 0.01);
}

TEST_F(ZunarJointsFixture, AGrooveHoldsItsAnchorOnTheGrooveLine) {
	const RID rail = make_ball(Vector2(0, 0), PhysicsServer2D::BODY_MODE_STATIC);
	const RID slider = make_ball(Vector2(0, 0));
	const RID groove = server->joint_create();
	// A groove along x from -100 to 100; gravity pulls down, across the groove.
	server->joint_make_groove(groove, Vector2(-100, 0), Vector2(100, 0), Vector2(0, 0), rail, slider);
	owned.insert(owned.begin(), groove);
	server->body_set_state(slider, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2(50, 0));
	for (int i = 0; i < 240; i++) {
		server->step(zunar_joints_step);
	}
	EXPECT_NEAR(position_of(slider).y, 0.0f, 0.5f);
	EXPECT_NEAR(position_of(slider).x, 50.0f, 2.0f) << "free to slide along the groove";
}

TEST_F(ZunarJointsFixture, BadJointsAreRefused) {
	const RID a = make_ball(Vector2(0, 0));
	const RID b = make_ball(Vector2(10, 0));
	const RID joint = server->joint_create();
	owned.insert(owned.begin(), joint);
	{
		ErrorCapture capture;
		server->joint_make_groove(joint, Vector2(5, 5), Vector2(5, 5), Vector2(), a, b);
		server->joint_make_pin(joint, Vector2(NAN, 0), a, b);
		server->joint_make_pin(joint, Vector2(), a, a);
		server->joint_set_param(joint, PhysicsServer2D::JOINT_PARAM_BIAS, INFINITY);
		EXPECT_EQ(capture.errors.size(), 4u);
	}
	EXPECT_EQ(server->joint_get_type(joint), PhysicsServer2D::JOINT_TYPE_MAX);

	// A pin motor between two bodies that cannot turn has no angular mass: nothing moves, nothing
	// becomes NaN.
	server->joint_make_pin(joint, Vector2(5, 0), a, b);
	server->pin_joint_set_flag(joint, PhysicsServer2D::PIN_JOINT_FLAG_MOTOR_ENABLED, true);
	server->pin_joint_set_param(joint, PhysicsServer2D::PIN_JOINT_MOTOR_TARGET_VELOCITY, 3);
	for (int i = 0; i < 10; i++) {
		server->step(zunar_joints_step);
	}
	for (const RID &body : { a, b }) {
		const Vector2 v = server->body_get_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY);
		EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
		EXPECT_EQ(float(server->body_get_state(body, PhysicsServer2D::BODY_STATE_ANGULAR_VELOCITY)), 0.0f);
	}
}

TEST_F(ZunarJointsFixture, FreeingABodyLeavesItsJointInert) {
	const RID a = make_ball(Vector2(0, 0));
	const RID b = make_ball(Vector2(10, 0));
	const RID joint = server->joint_create();
	server->joint_make_pin(joint, Vector2(5, 0), a, b);
	server->free_rid(a);
	owned.erase(owned.begin());
	server->step(zunar_joints_step);
	// b falls freely: the joint no longer holds it.
	EXPECT_NEAR(position_of(b).y, 980.0f * zunar_joints_step * zunar_joints_step, 1e-4f);
	// A body leaving its space lets go of its joints too.
	const RID c = make_ball(Vector2(20, 0));
	const RID other = server->joint_create();
	server->joint_make_pin(other, Vector2(15, 0), b, c);
	server->body_set_space(c, RID());
	server->step(zunar_joints_step);
	server->free_rid(other);
	server->free_rid(joint);
}
