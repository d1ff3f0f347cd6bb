// Areas of the built-in 2D physics server: the space's default area addressed by the space's RID,
// gravity overrides by priority and mode, point gravity, and the enter and leave events of bodies
// and areas delivered by the query flush (also when a callback frees its own area).

#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"

#include "core/object/callable_method_pointer.h"
#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/servers/physics_2d/physics_servers_test_environment.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr float zunar_areas_step = 1.0f / 60.0f;

// The member order matters: zunar_area_monitor fills this struct by position, so reordering the
// fields would swap values without a compile error among the ints.
struct ZunarAreaEvent {
	int status;
	RID rid;
	int other_shape;
	int self_shape;
};
// Lives at file scope because the monitor is a plain function with no fixture to reach. It
// collects events across ticks, so tests index into it cumulatively; SetUp empties it.
std::vector<ZunarAreaEvent> zunar_area_events;
// Null means the monitor just records. When a test sets it, each monitor call also frees
// zunar_area_free_target through this server.
ZunarPhysicsServer2D *zunar_area_free_server = nullptr;
RID zunar_area_free_target;

// Serves as body monitor and as area monitor alike, so both kinds of event land in one list in
// delivery order. The instance id is ignored; the RID alone tells the tests who entered or left.
void zunar_area_monitor(int p_status, RID p_rid, ObjectID, int p_other_shape, int p_self_shape) {
	zunar_area_events.push_back({ p_status, p_rid, p_other_shape, p_self_shape });
	if (zunar_area_free_server) {
		zunar_area_free_server->free_rid(zunar_area_free_target);
		// The RID was freed on the line before, yet it must still resolve here because the server
		// is in the middle of its flush. An empty Callable removes the monitor.
		zunar_area_free_server->area_set_monitor_callback(zunar_area_free_target, Callable());
	}
}

class ZunarAreasFixture : public testing::Test {
protected:
	ZunarPhysicsServer2D *server = nullptr;
	RID space;
	RID box_shape;
	// TearDown frees from front to back. Bodies are put at the front and areas at the back; a test
	// that frees one of these RIDs itself must also erase it here, or it would be freed twice.
	std::vector<RID> owned;

	void SetUp() override {
		server = memnew(ZunarPhysicsServer2D(false));
		server->init();
		space = server->space_create();
		server->space_set_active(space, true);
		box_shape = server->rectangle_shape_create();
		// The data are half extents, so the box is 20 by 20 and two of them overlap while their
		// centres are less than 20 apart on both axes.
		server->shape_set_data(box_shape, Vector2(10, 10));
		// The event list and the free switch are globals that outlive a fixture, so they are reset
		// here to keep one test from influencing the next.
		zunar_area_events.clear();
		zunar_area_free_server = nullptr;
	}
	// Users go before what they use: bodies and areas first, then the shared shape, then the
	// space, and the server is finished before its memory is released.
	void TearDown() override {
		for (const RID &rid : owned) {
			server->free_rid(rid);
		}
		server->free_rid(box_shape);
		server->free_rid(space);
		server->finish();
		memdelete(server);
	}
	// The area gets its shape and transform before it joins the space. Monitorable, override mode
	// and callbacks keep their defaults, so a test switches on just what it needs.
	RID make_area(const Vector2 &p_position) {
		const RID area = server->area_create();
		server->area_add_shape(area, box_shape, Transform2D(), false);
		server->area_set_transform(area, Transform2D(0, p_position));
		server->area_set_space(area, space);
		owned.push_back(area);
		return area;
	}
	RID make_body(const Vector2 &p_position) {
		const RID body = server->body_create();
		server->body_add_shape(body, box_shape, Transform2D(), false);
		server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, p_position));
		// With REPLACE the body's own damping value counts alone, so the space's default damping
		// cannot shave the velocities that the gravity tests compare with exact products.
		server->body_set_param(body, PhysicsServer2D::BODY_PARAM_LINEAR_DAMP_MODE, PhysicsServer2D::BODY_DAMP_MODE_REPLACE);
		server->body_set_space(body, space);
		// Inserting at the front makes the newest body owned.begin(), which is what the tests that
		// free their body rely on when they erase that element.
		owned.insert(owned.begin(), body);
		return body;
	}
	// Runs one full server frame. Monitor callbacks arrive inside flush_queries, so the event list
	// can be checked as soon as this returns.
	void tick() {
		server->step(zunar_areas_step);
		server->sync();
		server->flush_queries();
		server->end_sync();
	}
};

} // namespace

TEST_F(ZunarAreasFixture, TheSpaceRidAddressesItsDefaultArea) {
	EXPECT_FLOAT_EQ(float(server->area_get_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY)), 9.80665f);
	// The built-in direction has negative y. Tests that want a pull toward positive y therefore
	// set the vector to (0, 1) themselves.
	EXPECT_EQ(Vector2(server->area_get_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR)), Vector2(0, -1));
	EXPECT_EQ(int(server->area_get_param(space, PhysicsServer2D::AREA_PARAM_PRIORITY)), -1);
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 500.0);
	EXPECT_EQ(double(server->area_get_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY)), 500.0);
	// A fresh area keeps the defaults.
	const RID area = make_area(Vector2());
	EXPECT_FLOAT_EQ(float(server->area_get_param(area, PhysicsServer2D::AREA_PARAM_GRAVITY)), 9.80665f);
	ErrorCapture capture;
	// NaN and the out-of-range mode 9 must each report one error, and the refused gravity must
	// leave the old value in place.
	server->area_set_param(area, PhysicsServer2D::AREA_PARAM_GRAVITY, double(NAN));
	server->area_set_param(area, PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE, 9);
	EXPECT_EQ(capture.errors.size(), 2u);
	EXPECT_FLOAT_EQ(float(server->area_get_param(area, PhysicsServer2D::AREA_PARAM_GRAVITY)), 9.80665f);
}

TEST_F(ZunarAreasFixture, GravityOverridesFollowPriorityAndMode) {
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 980.0);
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
	// Both areas sit at the origin over the body, so priority and mode alone decide how their
	// gravities are merged.
	const RID high = make_area(Vector2());
	server->area_set_param(high, PhysicsServer2D::AREA_PARAM_PRIORITY, 1);
	server->area_set_param(high, PhysicsServer2D::AREA_PARAM_GRAVITY, 100.0);
	server->area_set_param(high, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
	// REPLACE_COMBINE discards what was gathered so far but lets the areas of lower priority go on
	// adding to it.
	server->area_set_param(high, PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE, PhysicsServer2D::AREA_SPACE_OVERRIDE_REPLACE_COMBINE);
	const RID low = make_area(Vector2());
	server->area_set_param(low, PhysicsServer2D::AREA_PARAM_GRAVITY, 50.0);
	server->area_set_param(low, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
	server->area_set_param(low, PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE, PhysicsServer2D::AREA_SPACE_OVERRIDE_COMBINE);
	const RID body = make_body(Vector2());
	tick();
	// (0, 100) replaced in, (0, 50) combined, the default (0, 980) combined: (0, 1130).
	EXPECT_NEAR(Vector2(server->body_get_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY)).y, 1130.0f * zunar_areas_step, 1e-3f);
	// Plain REPLACE also ends the walk, so the 50 of the lower area and the 980 of the default
	// area no longer count: one step gives 100 / 60, about 1.67, instead of 1130 / 60, about
	// 18.83.
	server->area_set_param(high, PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE, PhysicsServer2D::AREA_SPACE_OVERRIDE_REPLACE);
	// Velocity accumulates over steps, so it is zeroed to measure the second tick alone; otherwise
	// the result would be about 20.5.
	server->body_set_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2());
	server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D());
	tick();
	EXPECT_NEAR(Vector2(server->body_get_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY)).y, 100.0f * zunar_areas_step, 1e-3f);
}

TEST_F(ZunarAreasFixture, PointGravityPullsTowardTheCentre) {
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 0.0);
	const RID well = server->area_create();
	const RID big = server->rectangle_shape_create();
	// Half extents of 1000 keep the body at x = 200 well inside the area, whose own transform
	// stays at the origin.
	server->shape_set_data(big, Vector2(1000, 1000));
	server->area_add_shape(well, big, Transform2D(), false);
	server->area_set_space(well, space);
	server->area_set_param(well, PhysicsServer2D::AREA_PARAM_GRAVITY_IS_POINT, true);
	// For point gravity this vector is the position of the centre, not a direction.
	server->area_set_param(well, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 0));
	server->area_set_param(well, PhysicsServer2D::AREA_PARAM_GRAVITY, 60.0);
	// The pull is 60 at distance 100 and falls with the square of the distance: at 200 it is 60 *
	// (100 / 200)^2 = 15, so one step changes the speed by 15 / 60 = 0.25.
	server->area_set_param(well, PhysicsServer2D::AREA_PARAM_GRAVITY_POINT_UNIT_DISTANCE, 100.0);
	server->area_set_param(well, PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE, PhysicsServer2D::AREA_SPACE_OVERRIDE_REPLACE);
	const RID body = make_body(Vector2(200, 0));
	tick();
	// At twice the unit distance, a quarter of the strength, toward the centre.
	EXPECT_NEAR(Vector2(server->body_get_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY)).x, -15.0f * zunar_areas_step, 1e-4f);
	// The well and its shape are not in owned, so they are freed by hand, area before shape. The
	// body goes first and is erased from owned so that TearDown does not free it again.
	server->free_rid(body);
	owned.erase(owned.begin());
	server->free_rid(well);
	server->free_rid(big);
}

TEST_F(ZunarAreasFixture, BodiesAndAreasEnteringAndLeavingAreReported) {
	const RID area = make_area(Vector2());
	server->area_set_monitor_callback(area, static_function_callable(&zunar_area_monitor));
	server->area_set_area_monitor_callback(area, static_function_callable(&zunar_area_monitor));
	// Without gravity the body stays where it is put, so the transforms set below are the sole
	// cause of entering and leaving.
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 0.0);
	// Centres 15 apart with half widths of 10 overlap by 5, enough to enter.
	const RID body = make_body(Vector2(15, 0));
	tick();
	// A fatal check is needed before indexing: going on with too few events would read past the
	// end of the vector.
	ASSERT_EQ(zunar_area_events.size(), 1u);
	EXPECT_EQ(zunar_area_events[0].status, PhysicsServer2D::AREA_BODY_ADDED);
	EXPECT_EQ(zunar_area_events[0].rid, body);
	EXPECT_EQ(zunar_area_events[0].other_shape, 0);
	EXPECT_EQ(zunar_area_events[0].self_shape, 0);
	tick();
	EXPECT_EQ(zunar_area_events.size(), 1u) << "staying inside reports nothing";
	server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(100, 0)));
	tick();
	ASSERT_EQ(zunar_area_events.size(), 2u);
	EXPECT_EQ(zunar_area_events[1].status, PhysicsServer2D::AREA_BODY_REMOVED);

	// Another area is seen only while it is monitorable.
	const RID other = make_area(Vector2(5, 5));
	tick();
	EXPECT_EQ(zunar_area_events.size(), 2u);
	// Nothing moves here; changing the flag on an area that already overlaps is enough to produce
	// an enter on the next tick.
	server->area_set_monitorable(other, true);
	tick();
	ASSERT_EQ(zunar_area_events.size(), 3u);
	EXPECT_EQ(zunar_area_events[2].rid, other);
	EXPECT_EQ(zunar_area_events[2].status, PhysicsServer2D::AREA_BODY_ADDED);

	// A body freed inside the area leaves it.
	server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D());
	// The body now overlaps both areas, but the second one has no callback, so the total grows by
	// one.
	tick();
	ASSERT_EQ(zunar_area_events.size(), 4u);
	server->free_rid(body);
	owned.erase(owned.begin());
	// The leave is delivered by the next flush and still carries the RID of the freed body.
	tick();
	ASSERT_EQ(zunar_area_events.size(), 5u);
	EXPECT_EQ(zunar_area_events[4].status, PhysicsServer2D::AREA_BODY_REMOVED);
	EXPECT_EQ(zunar_area_events[4].rid, body);
}

TEST_F(ZunarAreasFixture, AMonitorCallbackMayFreeItsArea) {
	// Built without make_area because the callback frees this area; an entry in owned would make
	// TearDown free it a second time.
	const RID area = server->area_create();
	server->area_add_shape(area, box_shape, Transform2D(), false);
	server->area_set_space(area, space);
	server->area_set_monitor_callback(area, static_function_callable(&zunar_area_monitor));
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 0.0);
	make_body(Vector2());
	// Both bodies overlap the area from the start, so two enters fall due in the same flush. That
	// gives the callback something left to cancel.
	make_body(Vector2(5, 0));
	zunar_area_free_server = server;
	zunar_area_free_target = area;
	tick();
	// The first enter was delivered; clearing the callback inside it dropped the second; the
	// area itself went only after the flush.
	EXPECT_EQ(zunar_area_events.size(), 1u);
	ErrorCapture capture;
	// The stale RID yields an empty result and an error, which shows that the area is really gone.
	EXPECT_EQ(server->area_get_space(area), RID());
	EXPECT_EQ(capture.last_error(), "Parameter \"area\" is null.");
	// Disarmed before another tick, which checks that the space still steps with the two bodies
	// left and the area gone.
	zunar_area_free_server = nullptr;
	tick();
}
