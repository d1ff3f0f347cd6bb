// Bodies of the built-in 2D physics server, stepped through the server: free fall against the
// closed-form sums of the semi-implicit step, a box landing on a static floor and falling asleep,
// a bouncing ball, a small pile, damping factors, and the refusals of bad body input.

#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"

#include "core/object/callable_method_pointer.h"
#include "core/variant/variant.h"
#include "servers/physics_2d/physics_direct_body_state_2d.h"

#include "tests/error_capture.h"
#include "tests/servers/physics_2d/physics_servers_test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

constexpr float zunar_bodies_step = 1.0f / 60.0f;

// Monitor events by watching area: (status, other) in delivery order.
std::map<RID, std::vector<std::pair<int, RID>>> zunar_bodies_area_events;

// The watcher is the bound sixth argument that follows the five the server passes. It serves as
// the map key, so one function can record for many areas at once.
void zunar_bodies_area_monitor(int p_status, RID p_other, ObjectID, int, int, RID p_watcher) {
	zunar_bodies_area_events[p_watcher].emplace_back(p_status, p_other);
}

// Gives each area its own callable over the shared monitor function, with the area's RID bound
// behind the server's arguments.
Callable zunar_bodies_area_callback(const RID &p_watcher) {
	const Variant watcher = p_watcher;
	const Variant *args[1] = { &watcher };
	return static_function_callable(&zunar_bodies_area_monitor).bindp(args, 1);
}

// A server with one active space and a static floor whose top edge is at y = 0 (y points down).
class ZunarBodiesFixture : public testing::Test {
protected:
	ZunarPhysicsServer2D *server = nullptr;
	RID space;
	RID floor_shape;
	RID floor;
	// Freed front to back by TearDown: shapes are appended, bodies and areas are inserted at the
	// front, so users go before their shapes. A test that frees an entry itself must erase it from
	// here.
	std::vector<RID> owned;

	void SetUp() override {
		server = memnew(ZunarPhysicsServer2D(false));
		server->init();
		space = server->space_create();
		server->space_set_active(space, true);
		// The project's usual gravity, as the 2D world sets it on the space's default area.
		server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 980.0);
		server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
		floor_shape = server->rectangle_shape_create();
		// Half extents: the floor is 2000 wide and 20 high, so its centre must lie at y = 10 to
		// bring the top edge to 0.
		server->shape_set_data(floor_shape, Vector2(1000, 10));
		floor = server->body_create();
		server->body_set_mode(floor, PhysicsServer2D::BODY_MODE_STATIC);
		server->body_add_shape(floor, floor_shape, Transform2D(), false);
		server->body_set_state(floor, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(0, 10)));
		server->body_set_space(floor, space);
	}

	// The owned objects go first, then the floor before its shape, then the space that held them,
	// and the server last.
	void TearDown() override {
		for (const RID &rid : owned) {
			server->free_rid(rid);
		}
		server->free_rid(floor);
		server->free_rid(floor_shape);
		server->free_rid(space);
		server->finish();
		memdelete(server);
	}

	// Takes the server's create method as a member pointer, so one helper makes rectangles and
	// circles. The data must suit the kind: half extents as a Vector2 for a rectangle, the radius
	// for a circle.
	RID make_shape(RID (ZunarPhysicsServer2D::*p_create)(), const Variant &p_data) {
		const RID shape = (server->*p_create)();
		server->shape_set_data(shape, p_data);
		owned.push_back(shape);
		return shape;
	}

	// A rigid body with the shape at p_position, in the space, without damping.
	RID make_body(RID p_shape, const Vector2 &p_position) {
		const RID body = server->body_create();
		server->body_add_shape(body, p_shape, Transform2D(), false);
		server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, p_position));
		// REPLACE leaves the body's own damping as the sole contribution. The damping test depends
		// on this: it sets 3 and expects exactly that factor, with nothing added by the space.
		server->body_set_param(body, PhysicsServer2D::BODY_PARAM_LINEAR_DAMP_MODE, PhysicsServer2D::BODY_DAMP_MODE_REPLACE);
		server->body_set_param(body, PhysicsServer2D::BODY_PARAM_ANGULAR_DAMP_MODE, PhysicsServer2D::BODY_DAMP_MODE_REPLACE);
		server->body_set_space(body, space);
		owned.insert(owned.begin(), body); // bodies are freed before their shapes
		return body;
	}

	Vector2 position_of(RID p_body) const {
		return Transform2D(server->body_get_state(p_body, PhysicsServer2D::BODY_STATE_TRANSFORM)).get_origin();
	}
	Vector2 velocity_of(RID p_body) const {
		return server->body_get_state(p_body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY);
	}
	bool sleeping(RID p_body) const {
		return server->body_get_state(p_body, PhysicsServer2D::BODY_STATE_SLEEPING);
	}
	// Steps without flushing, so no state or monitor callbacks are delivered. Tests that need
	// those call step and flush_queries themselves.
	void run(int p_steps) {
		for (int i = 0; i < p_steps; i++) {
			server->step(zunar_bodies_step);
		}
	}
};

// What the state callbacks saw, and what they do.
struct ZunarBodiesCallbackLog {
	int calls = 0;
	// Holds the count from the latest callback and is not reset between flushes, so it keeps its
	// value when a flush brings no callback.
	int contact_count = 0;
	Vector2 normal;
	RID collider;
	float depth = 0;
	float step = 0;
	// Null means the callback just records; otherwise it also frees free_target through this
	// server. Assigning a fresh log switches this off again.
	ZunarPhysicsServer2D *free_from = nullptr;
	RID free_target;
};
ZunarBodiesCallbackLog zunar_bodies_log;

void zunar_bodies_state_callback(Object *p_state) {
	PhysicsDirectBodyState2D *state = Object::down_cast<PhysicsDirectBodyState2D>(p_state);
	// A fatal failure here leaves this callback, not the test that triggered it; the test then
	// notices through the log.
	ASSERT_NE(state, nullptr);
	zunar_bodies_log.calls++;
	zunar_bodies_log.step = state->get_step();
	zunar_bodies_log.contact_count = state->get_contact_count();
	// Index 0 is valid only with at least one contact. Without any, normal, collider and depth
	// keep the values of the last touching callback.
	if (zunar_bodies_log.contact_count > 0) {
		zunar_bodies_log.normal = state->get_contact_local_normal(0);
		zunar_bodies_log.collider = state->get_contact_collider(0);
		// Positive when the shapes overlap. With the box's point at y = 0.2, the floor's at y = 0
		// and the normal (0, -1), this gives (0 - 0.2) * -1 = 0.2.
		zunar_bodies_log.depth = (state->get_contact_collider_position(0) - state->get_contact_local_position(0)).dot(state->get_contact_local_normal(0));
	}
	if (zunar_bodies_log.free_from) {
		zunar_bodies_log.free_from->free_rid(zunar_bodies_log.free_target);
		// The free must not end the flush: the server still reports that it is flushing after the
		// call.
		EXPECT_TRUE(zunar_bodies_log.free_from->is_flushing_queries());
	}
}

} // namespace

TEST_F(ZunarBodiesFixture, FreeFallFollowsTheSemiImplicitSums) {
	const RID box = make_body(make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(5, 5)), Vector2(0, -1000));
	const double g = 980.0;
	const double h = zunar_bodies_step;
	// Checked after every step, not just at the end, so a wrong order of updates shows at once:
	// velocity is updated before position, so the first step already moves the box by 980 / 3600,
	// about 0.27. The tolerances grow with n because rounding adds up.
	for (int n = 1; n <= 30; n++) {
		run(1);
		// v_n = n g h; y_n = y_0 + g h^2 n (n + 1) / 2.
		EXPECT_NEAR(velocity_of(box).y, n * g * h, 1e-3 * n) << n;
		EXPECT_NEAR(position_of(box).y, -1000.0 + g * h * h * n * (n + 1) / 2.0, 2e-3 * n) << n;
		EXPECT_EQ(velocity_of(box).x, 0.0f);
	}
	// The box is the one active object; the static floor does not count.
	EXPECT_EQ(server->get_process_info(PhysicsServer2D::INFO_ACTIVE_OBJECTS), 1);
}

TEST_F(ZunarBodiesFixture, DampingScalesTheVelocityEachStep) {
	const RID box = make_body(make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(5, 5)), Vector2(0, -1000));
	// Gravity is switched off so that damping alone changes the velocity.
	server->body_set_param(box, PhysicsServer2D::BODY_PARAM_GRAVITY_SCALE, 0.0);
	server->body_set_param(box, PhysicsServer2D::BODY_PARAM_LINEAR_DAMP, 3.0);
	server->body_set_state(box, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2(100, 0));
	run(10);
	// Each step multiplies the speed by 1 - 3 / 60 = 0.95, so ten steps leave about 59.87 of the
	// 100.
	EXPECT_NEAR(velocity_of(box).x, 100.0 * std::pow(1.0 - 3.0 / 60.0, 10), 1e-3);
	// A damping that overshoots one step stops the body instead of reversing it.
	server->body_set_param(box, PhysicsServer2D::BODY_PARAM_LINEAR_DAMP, 100.0);
	// Here the factor would be 1 - 100 / 60, about -0.67. It has to be held at zero, hence the
	// exact comparison below.
	run(1);
	EXPECT_EQ(velocity_of(box).x, 0.0f);
}

TEST_F(ZunarBodiesFixture, ABoxLandsOnTheFloorAndFallsAsleep) {
	const RID box = make_body(make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(10, 10)), Vector2(0, -100));
	// The fall of 90 units takes about 26 steps; the rest of the four seconds is for settling and
	// falling asleep.
	run(240);
	// Resting on the floor top (y = 0): the centre at -10, within the allowed penetration.
	EXPECT_NEAR(position_of(box).y, -10.0, 0.5);
	EXPECT_NEAR(position_of(box).x, 0.0, 0.01);
	EXPECT_LT(velocity_of(box).length(), 2.0f);
	EXPECT_NEAR(float(server->body_get_state(box, PhysicsServer2D::BODY_STATE_TRANSFORM).operator Transform2D().get_rotation()), 0.0f, 0.01f);
	EXPECT_TRUE(sleeping(box));
	// A sleeping body drops out of the active count, which leaves nothing to simulate.
	EXPECT_EQ(server->get_process_info(PhysicsServer2D::INFO_ACTIVE_OBJECTS), 0);
	// An impulse wakes it; it rises and lands again.
	server->body_apply_central_impulse(box, Vector2(0, -300));
	// The impulse itself wakes the body; no step has run yet.
	EXPECT_FALSE(sleeping(box));
	// With mass 1 the box starts upward at 300 units per second. After ten steps it has risen
	// about 50 - 15 = 35 units, to roughly y = -45, far beyond the -12 checked below.
	run(10);
	EXPECT_LT(position_of(box).y, -12.0f);
	run(240);
	EXPECT_NEAR(position_of(box).y, -10.0, 0.5);
	EXPECT_TRUE(sleeping(box));
}

TEST_F(ZunarBodiesFixture, ABallWithFullBounceReturnsItsImpactSpeed) {
	const RID ball = make_body(make_shape(&ZunarPhysicsServer2D::circle_shape_create, 5.0), Vector2(0, -200));
	server->body_set_param(ball, PhysicsServer2D::BODY_PARAM_BOUNCE, 1.0);
	float impact_speed = 0;
	float rebound_speed = 0;
	// Stops at the first rebound. Impact comes after about 38 steps, so 120 is a generous limit
	// that also ends the loop if no bounce occurs.
	for (int i = 0; i < 120 && rebound_speed == 0; i++) {
		// Sampled before the step because the bounce is resolved inside it; afterwards the impact
		// speed is gone.
		const float before = velocity_of(ball).y;
		run(1);
		// Positive y is down, so a change from positive to negative within one step marks the
		// bounce.
		if (before > 0 && velocity_of(ball).y < 0) {
			impact_speed = before;
			rebound_speed = -velocity_of(ball).y;
		}
	}
	// Still zero if the loop ran out without a bounce, in which case the comparisons below would
	// mean nothing.
	ASSERT_GT(impact_speed, 0.0f);
	// Free fall of 195 units: sqrt(2 g h) ≈ 618; the bounce returns it, less one step of gravity.
	EXPECT_NEAR(impact_speed, std::sqrt(2.0 * 980.0 * 195.0), 20.0);
	// Five percent of about 618 is 31, which leaves room for the 16.3 that one step of gravity
	// takes away.
	EXPECT_NEAR(rebound_speed, impact_speed, impact_speed * 0.05f);
}

TEST_F(ZunarBodiesFixture, AStackOfBoxesSettlesAndSleeps) {
	const RID shape = make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(10, 10));
	std::vector<RID> boxes;
	for (int i = 0; i < 4; i++) {
		// Boxes 20 high are placed 21 apart, so the lowest starts touching the floor and each one
		// above has a gap of 1 to close.
		boxes.push_back(make_body(shape, Vector2(0, -10.0f - 21.0f * i)));
	}
	run(600);
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(position_of(boxes[i]).y, -10.0f - 20.0f * i, 1.5) << i;
		EXPECT_NEAR(position_of(boxes[i]).x, 0.0f, 1.0) << i;
		EXPECT_TRUE(sleeping(boxes[i])) << i;
	}
}

// Several piles on the one static floor, and a chain of boxes pinned to each other hanging from a
// static anchor: separate islands solved at the same time on the worker pool, all sharing static
// bodies. Each pile settles as a lone pile does; the chain hangs straight below its anchor. An area
// around each pile, whose pairs are set up on the worker pool too, sees its three boxes enter once;
// a wide area watching areas sees the six pile areas.
TEST_F(ZunarBodiesFixture, SeparatePilesAndAChainStepTogether) {
	const RID shape = make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(10, 10));
	std::vector<std::vector<RID>> piles(6);
	for (int p = 0; p < 6; p++) {
		for (int i = 0; i < 3; i++) {
			// Piles are 100 apart and boxes 20 wide, so neighbouring piles do not touch and form
			// separate islands. Within a pile the boxes start with gaps of 4 and drop onto each
			// other.
			piles[p].push_back(make_body(shape, Vector2(-300.0f + 100.0f * p, -14.0f - 24.0f * i)));
		}
	}
	const RID anchor = make_body(shape, Vector2(400, -300));
	// Created like the other bodies and then made static, so that it holds the chain and TearDown
	// frees it with the rest.
	server->body_set_mode(anchor, PhysicsServer2D::BODY_MODE_STATIC);
	std::vector<RID> chain;
	std::vector<RID> pins;
	RID previous = anchor;
	for (int i = 0; i < 4; i++) {
		const RID link = make_body(shape, Vector2(400, -270.0f + 30.0f * i));
		// With layer and mask 0 the links collide with nothing, so the pins alone shape the
		// chain's motion.
		server->body_set_collision_layer(link, 0);
		server->body_set_collision_mask(link, 0);
		const RID pin = server->joint_create();
		// The pin sits midway between the two centres: the first at -285, between the anchor at
		// -300 and the link at -270. Each later pin joins a link to the one before it.
		server->joint_make_pin(pin, Vector2(400, -285.0f + 30.0f * i), previous, link);
		pins.push_back(pin);
		chain.push_back(link);
		previous = link;
	}
	// The map is a global that SetUp does not touch, so events of an earlier test are dropped
	// here.
	zunar_bodies_area_events.clear();
	// Half extents of 30 by 34 around y = -35 cover y from -69 to -1. The area stops 1 unit above
	// the floor, so the floor is not reported, yet it touches all three boxes from the start.
	const RID column = make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(30, 34));
	std::vector<RID> pile_areas;
	for (int p = 0; p < 6; p++) {
		const RID area = server->area_create();
		server->area_add_shape(area, column, Transform2D(), false);
		server->area_set_transform(area, Transform2D(0, Vector2(-300.0f + 100.0f * p, -35.0f)));
		// Needed for the wide area below, which sees other areas only if they are monitorable.
		server->area_set_monitorable(area, true);
		server->area_set_monitor_callback(area, zunar_bodies_area_callback(area));
		server->area_set_space(area, space);
		// At the front, so that the area is freed before the column shape it uses.
		owned.insert(owned.begin(), area);
		pile_areas.push_back(area);
	}
	const RID wide = server->area_create();
	// The offset sits in the shape's transform while the area stays at the origin. It reaches from
	// x = -400 to 400, beyond the pile areas, which span -330 to 230.
	server->area_add_shape(wide, make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(400, 34)), Transform2D(0, Vector2(0, -35)), false);
	// Just the area monitor is set, so the boxes inside the wide area add nothing to its list.
	server->area_set_area_monitor_callback(wide, zunar_bodies_area_callback(wide));
	server->area_set_space(wide, space);
	owned.insert(owned.begin(), wide);
	for (int i = 0; i < 300; i++) {
		server->step(zunar_bodies_step);
		server->flush_queries();
	}
	for (int p = 0; p < 6; p++) {
		for (int i = 0; i < 3; i++) {
			// Each contact may sink up to 0.3 and the errors add up the pile: the lowest box is
			// allowed 0.35, the third 0.95.
			EXPECT_NEAR(position_of(piles[p][i]).y, -10.0f - 20.0f * i, 0.3f * (i + 1) + 0.05f) << p << ", " << i;
			EXPECT_NEAR(position_of(piles[p][i]).x, -300.0f + 100.0f * p, 1.0f) << p << ", " << i;
			EXPECT_TRUE(sleeping(piles[p][i])) << p << ", " << i;
		}
	}
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(position_of(chain[i]).x, 400.0f, 1.0f) << i;
		EXPECT_GT(position_of(chain[i]).y, -300.0f) << i;
	}
	for (int p = 0; p < 6; p++) {
		std::vector<std::pair<int, RID>> entered;
		for (const RID &box : piles[p]) {
			entered.emplace_back(int(PhysicsServer2D::AREA_BODY_ADDED), box);
		}
		// The whole history is compared, so a leave, a repeated enter or a foreign body would fail
		// the test.
		std::vector<std::pair<int, RID>> seen = zunar_bodies_area_events[pile_areas[p]];
		// Both lists are sorted because the order of delivery among the boxes is not part of what
		// is checked.
		std::sort(seen.begin(), seen.end());
		std::sort(entered.begin(), entered.end());
		EXPECT_EQ(seen, entered) << p;
	}
	std::vector<std::pair<int, RID>> areas_seen = zunar_bodies_area_events[wide];
	std::vector<std::pair<int, RID>> areas_expected;
	for (const RID &area : pile_areas) {
		areas_expected.emplace_back(int(PhysicsServer2D::AREA_BODY_ADDED), area);
	}
	std::sort(areas_seen.begin(), areas_seen.end());
	std::sort(areas_expected.begin(), areas_expected.end());
	EXPECT_EQ(areas_seen, areas_expected);
	// The joints are not in owned. They are freed here, while the bodies they connect still exist.
	for (const RID &pin : pins) {
		server->free_rid(pin);
	}
}

TEST_F(ZunarBodiesFixture, LayersThatDoNotMeetPassThrough) {
	const RID box = make_body(make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(5, 5)), Vector2(0, -20));
	// These are bit masks: 2 and the floor's 1 share no bit, so neither side looks for the other.
	server->body_set_collision_layer(box, 2);
	server->body_set_collision_mask(box, 2);
	// In one second the box falls about 498 units, so without a contact it ends near y = 478, well
	// below the floor.
	run(60);
	EXPECT_GT(position_of(box).y, 100.0f) << "the floor is on layer 1 with mask 1";
}

TEST_F(ZunarBodiesFixture, FreeingAShapeEmptiesEveryBodyUsingIt) {
	const RID shape = make_shape(&ZunarPhysicsServer2D::circle_shape_create, 2.0);
	const RID a = make_body(shape, Vector2(0, -50));
	const RID b = make_body(shape, Vector2(30, -50));
	// The same shape is used twice by one body, so freeing it must remove both entries and not
	// just the first.
	server->body_add_shape(a, shape, Transform2D(0, Vector2(3, 0)), false);
	EXPECT_EQ(server->body_get_shape_count(a), 2);
	server->free_rid(shape);
	// Already freed, so it must leave owned before TearDown runs.
	owned.erase(std::find(owned.begin(), owned.end(), shape));
	EXPECT_EQ(server->body_get_shape_count(a), 0);
	EXPECT_EQ(server->body_get_shape_count(b), 0);
	// Steps with two bodies that have no shape left, which the server must cope with.
	run(2);
}

TEST_F(ZunarBodiesFixture, FreeingASpaceLeavesItsBodiesOutside) {
	const RID other = server->space_create();
	const RID box = make_body(make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(5, 5)), Vector2());
	// make_body put the box into the fixture's space; this moves it to the other one.
	server->body_set_space(box, other);
	EXPECT_EQ(server->body_get_space(box), other);
	server->free_rid(other);
	EXPECT_EQ(server->body_get_space(box), RID());
	// The box no longer belongs to any space, and stepping the remaining one must still work.
	run(1);
}

TEST_F(ZunarBodiesFixture, BadBodyInputIsRefused) {
	const RID box = make_body(make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(5, 5)), Vector2(0, -50));
	// The eight calls below each break one rule: mass must be above zero, numbers must be finite
	// and the mode must exist. Each must report exactly one error and change nothing, as the
	// getters then confirm.
	ErrorCapture capture;
	server->body_set_param(box, PhysicsServer2D::BODY_PARAM_MASS, 0.0);
	server->body_set_param(box, PhysicsServer2D::BODY_PARAM_MASS, -3.0);
	server->body_set_param(box, PhysicsServer2D::BODY_PARAM_FRICTION, double(NAN));
	server->body_set_state(box, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(INFINITY, 0)));
	server->body_set_state(box, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2(NAN, 0));
	server->body_apply_central_impulse(box, Vector2(0, INFINITY));
	server->body_apply_torque(box, NAN);
	server->body_set_mode(box, PhysicsServer2D::BodyMode(9));
	EXPECT_EQ(capture.errors.size(), 8u);
	EXPECT_EQ(double(server->body_get_param(box, PhysicsServer2D::BODY_PARAM_MASS)), 1.0);
	EXPECT_EQ(double(server->body_get_param(box, PhysicsServer2D::BODY_PARAM_FRICTION)), 1.0);
	EXPECT_EQ(position_of(box), Vector2(0, -50));
	EXPECT_EQ(velocity_of(box), Vector2());
	EXPECT_EQ(server->body_get_mode(box), PhysicsServer2D::BODY_MODE_RIGID);
	// Cleared so that the last error can only come from the stale RID that follows.
	capture.errors.clear();
	const RID stale = server->body_create();
	server->free_rid(stale);
	server->body_set_space(stale, space);
	EXPECT_EQ(capture.last_error(), "Parameter \"body\" is null.");
}

TEST_F(ZunarBodiesFixture, StateCallbacksSeeTheContactsOfTheStep) {
	const RID box = make_body(make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(10, 10)), Vector2(0, -30));
	// Contacts are recorded for a body up to this number, so it has to be above zero for the
	// callback to see the floor.
	server->body_set_max_contacts_reported(box, 4);
	server->body_set_state_sync_callback(box, static_function_callable(&zunar_bodies_state_callback));
	// The log is a global, so it starts fresh here; SetUp does not reset it.
	zunar_bodies_log = ZunarBodiesCallbackLog();
	int touching_flushes = 0;
	for (int i = 0; i < 60; i++) {
		server->step(zunar_bodies_step);
		server->sync();
		server->flush_queries();
		server->end_sync();
		// Adds 0 or 1 per frame, going by the latest logged count, which can stem from an earlier
		// frame if no callback came.
		touching_flushes += zunar_bodies_log.contact_count > 0;
	}
	EXPECT_GT(zunar_bodies_log.calls, 0);
	EXPECT_EQ(zunar_bodies_log.step, zunar_bodies_step);
	ASSERT_GT(touching_flushes, 0);
	// Resting on the floor: the normal points from the floor to the box (up, y down).
	EXPECT_NEAR(zunar_bodies_log.normal.x, 0.0f, 1e-4f);
	EXPECT_NEAR(zunar_bodies_log.normal.y, -1.0f, 1e-4f);
	// The log holds the latest contact, so these checks describe the box after it has landed,
	// about 0.2 seconds into the one-second run.
	EXPECT_EQ(zunar_bodies_log.collider, floor);
	EXPECT_GE(zunar_bodies_log.depth, 0.0f);
	EXPECT_LT(zunar_bodies_log.depth, 1.0f);
}

TEST_F(ZunarBodiesFixture, ACallbackMayFreeItsBodyDuringTheFlush) {
	const RID shape = make_shape(&ZunarPhysicsServer2D::circle_shape_create, 3.0);
	// Not made with make_body, since the callback frees this body and TearDown must not do so
	// again.
	const RID body = server->body_create();
	server->body_add_shape(body, shape, Transform2D(), false);
	server->body_set_space(body, space);
	server->body_set_state_sync_callback(body, static_function_callable(&zunar_bodies_state_callback));
	zunar_bodies_log = ZunarBodiesCallbackLog();
	zunar_bodies_log.free_from = server;
	zunar_bodies_log.free_target = body;
	server->step(zunar_bodies_step);
	server->flush_queries();
	// The callback ran once and freed its own body while the server was still working through the
	// flush.
	EXPECT_EQ(zunar_bodies_log.calls, 1);
	EXPECT_FALSE(server->is_flushing_queries());
	ErrorCapture capture;
	EXPECT_EQ(server->body_get_space(body), RID()) << "freed once the flush ended";
	EXPECT_EQ(capture.last_error(), "Parameter \"body\" is null.");
	// A fresh log also clears free_from, so a stray callback would be counted without freeing the
	// RID again.
	zunar_bodies_log = ZunarBodiesCallbackLog();
	server->step(zunar_bodies_step);
	server->flush_queries();
	EXPECT_EQ(zunar_bodies_log.calls, 0);
}

TEST_F(ZunarBodiesFixture, TheStepOfABodyOutsideASpaceIsReported) {
	const RID shape = make_shape(&ZunarPhysicsServer2D::circle_shape_create, 3.0);
	const RID body = make_body(shape, Vector2());
	// An empty RID takes the body out of its space while the body itself stays valid.
	server->body_set_space(body, RID());
	PhysicsDirectBodyState2D *state = server->body_get_direct_state(body);
	ASSERT_NE(state, nullptr);
	ErrorCapture capture;
	// The step length comes from the space, so without one the call reports an error and returns
	// zero.
	EXPECT_EQ(state->get_step(), 0.0f);
	EXPECT_EQ(capture.last_error(), "Parameter \"body->get_space()\" is null.");
	EXPECT_EQ(state->get_space_state(), nullptr);
	EXPECT_EQ(state->get_contact_local_normal(3), Vector2());
	// One error each from the step, the space state and the contact index 3, which does not exist.
	EXPECT_EQ(capture.errors.size(), 3u);
}

TEST_F(ZunarBodiesFixture, TheMotionTestStopsAtTheFloor) {
	const RID box = make_body(make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(10, 10)), Vector2(0, -100));
	server->body_set_mode(box, PhysicsServer2D::BODY_MODE_KINEMATIC);
	PhysicsServer2D::MotionResult result;
	// The box bottom (y = -90) travels 90 units to the floor top (y = 0), out of 200.
	ASSERT_TRUE(server->body_test_motion(box, PhysicsServer2D::MotionParameters(Transform2D(0, Vector2(0, -100)), Vector2(0, 200)), &result));
	EXPECT_EQ(result.collider, floor);
	// The distance found may be off by 1/256 of the motion, here about 0.78 units.
	EXPECT_NEAR(result.travel.y, 90.0f, 200.0f / 256);
	EXPECT_NEAR(result.remainder.y, 110.0f, 200.0f / 256);
	// The true fraction is 90 / 200 = 0.45. The safe fraction must not lie beyond it and the
	// unsafe one not before it, so together they bracket the contact.
	EXPECT_LE(result.collision_safe_fraction, 0.45f);
	EXPECT_GE(result.collision_unsafe_fraction, 0.45f);
	EXPECT_NEAR(result.collision_normal.x, 0.0f, 1e-4f);
	EXPECT_NEAR(result.collision_normal.y, -1.0f, 1e-4f);
	EXPECT_EQ(result.collision_local_shape, 0);

	// Sideways above the floor: nothing in the way.
	EXPECT_FALSE(server->body_test_motion(box, PhysicsServer2D::MotionParameters(Transform2D(0, Vector2(0, -100)), Vector2(300, 0)), &result));
	EXPECT_EQ(result.travel, Vector2(300, 0));
	EXPECT_EQ(result.remainder, Vector2());

	// Starting 2 units inside the floor: the recovery lifts it out before the cast.
	PhysicsServer2D::MotionParameters inside(Transform2D(0, Vector2(0, -8)), Vector2(50, 0));
	// The box bottom starts at y = 2. Being pushed out is not a collision by default, and once
	// lifted the box slides sideways freely, so the result is false.
	EXPECT_FALSE(server->body_test_motion(box, inside, &result));
	// The travel includes the recovery, so its y is negative although the requested motion is
	// purely sideways.
	EXPECT_LT(result.travel.y, -1.0f);
	EXPECT_NEAR(result.travel.x, 50.0f, 1e-3f);
	// The same motion now reports the overlap found during recovery as a hit on the floor.
	inside.recovery_as_collision = true;
	EXPECT_TRUE(server->body_test_motion(box, inside, &result));
	EXPECT_EQ(result.collider, floor);

	// Excluding the floor lets the box through.
	PhysicsServer2D::MotionParameters through(Transform2D(0, Vector2(0, -100)), Vector2(0, 200));
	through.exclude_bodies.insert(floor);
	EXPECT_FALSE(server->body_test_motion(box, through, &result));
	EXPECT_EQ(result.travel, Vector2(0, 200));
}

TEST_F(ZunarBodiesFixture, NegativeCountsAreRefused) {
	const RID box = make_body(make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(5, 5)), Vector2(0, -50));
	server->body_set_max_contacts_reported(box, 3);
	server->space_set_debug_contacts(space, 4);
	ErrorCapture capture;
	server->body_set_max_contacts_reported(box, -1);
	server->space_set_debug_contacts(space, -2);
	EXPECT_EQ(capture.errors.size(), 2u);
	// The refused call must keep the earlier limit of 3 rather than clear it.
	EXPECT_EQ(server->body_get_max_contacts_reported(box), 3);
	// No step has run, so this 4 is the size of the contact buffer and not a number of contacts
	// found; the refused -2 did not resize it.
	EXPECT_EQ(server->space_get_contacts(space).size(), 4);
}

// Boxes dropped 4 units apart onto the floor: the stack comes to rest within seconds,
// upright and in line, falls asleep, and stays where it went to sleep. A slightly tilted box
// touches with one corner only; the stack must not rock on alternating corners.
TEST_F(ZunarBodiesFixture, ADroppedStackComesToRestAndSleeps) {
	const RID shape = make_shape(&ZunarPhysicsServer2D::rectangle_shape_create, Vector2(10, 10));
	// Both stacks use the same server and space, one after the other, so each round must remove
	// its boxes before the next begins.
	for (const int count : { 5, 6 }) {
		SCOPED_TRACE(count);
		std::vector<RID> boxes;
		for (int i = 0; i < count; i++) {
			// The lowest box starts 4 above the floor and each further one 4 above the box below:
			// 24 between centres, minus the height of 20.
			boxes.push_back(make_body(shape, Vector2(0, -14.0f - 24.0f * i)));
		}
		const auto all_asleep = [&]() {
			for (const RID &box : boxes) {
				if (!sleeping(box)) {
					return false;
				}
			}
			return true;
		};
		int steps = 0;
		const int limit = count == 5 ? 240 : 360; // four and six seconds
		// Ends as soon as the whole stack sleeps; the step count goes into the failure message if
		// it does not.
		while (steps < limit && !all_asleep()) {
			run(1);
			steps++;
		}
		EXPECT_TRUE(all_asleep()) << "still moving after " << steps << " steps";
		std::vector<Vector2> rest;
		for (int i = 0; i < count; i++) {
			const Transform2D xform = server->body_get_state(boxes[i], PhysicsServer2D::BODY_STATE_TRANSFORM);
			// Each box sits on the one below, within the allowed penetration of each contact.
			EXPECT_NEAR(xform.get_origin().y, -10.0f - 20.0f * i, 0.3f * (i + 1) + 0.05f) << i;
			// Sideways drift is allowed far more room than tilt, since a box may shift while
			// landing and still rest flat.
			EXPECT_NEAR(xform.get_origin().x, 0.0f, 4.0f) << i;
			EXPECT_NEAR(xform.get_rotation(), 0.0f, 0.03f) << i;
			rest.push_back(xform.get_origin());
		}
		// Two more seconds with nothing disturbing the stack; a false sleep would show as a woken
		// or moved box.
		run(120);
		for (int i = 0; i < count; i++) {
			EXPECT_TRUE(sleeping(boxes[i])) << i;
			// Compared exactly, because a sleeping body must not be moved at all, not even by
			// rounding.
			EXPECT_EQ(position_of(boxes[i]), rest[i]) << i;
		}
		for (const RID &box : boxes) {
			server->free_rid(box);
			// Removed from owned as well, since the boxes are already freed. The shared shape
			// stays for the next round and is left to TearDown.
			owned.erase(std::find(owned.begin(), owned.end(), box));
		}
	}
}
