// The overlap pairs that the broad phase of a space makes for areas: who is told about whom
// (layers and masks, monitorable areas, static elements), areas and shapes moved, disabled and
// freed while they overlap, and random scenes of many areas against a closed-form overlap count.

#include "modules/zunar_physics_2d/zunar_area_2d.h"
#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"

#include "core/object/callable_method_pointer.h"
#include "core/variant/variant.h"

#include "tests/servers/physics_2d/physics_servers_test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

constexpr float zunar_area_pairs_step = 1.0f / 60.0f;

struct ZunarAreaPairsEvent {
	RID watcher;
	int status;
	RID other;
	int other_shape;
	int self_shape;
};
std::vector<ZunarAreaPairsEvent> zunar_area_pairs_events;
// When set, the first event delivered frees this object (the server defers it to the flush's end).
ZunarPhysicsServer2D *zunar_area_pairs_server = nullptr;
RID zunar_area_pairs_free_target;

void zunar_area_pairs_monitor(int p_status, RID p_other, ObjectID, int p_other_shape, int p_self_shape, RID p_watcher) {
	zunar_area_pairs_events.push_back({ p_watcher, p_status, p_other, p_other_shape, p_self_shape });
	if (zunar_area_pairs_server && zunar_area_pairs_free_target.is_valid()) {
		zunar_area_pairs_server->free_rid(zunar_area_pairs_free_target);
		zunar_area_pairs_free_target = RID();
	}
}

// The events of one watcher, as (status, other) couples, in delivery order.
std::vector<std::pair<int, RID>> zunar_area_pairs_events_of(const RID &p_watcher) {
	std::vector<std::pair<int, RID>> result;
	for (const ZunarAreaPairsEvent &e : zunar_area_pairs_events) {
		if (e.watcher == p_watcher) {
			result.emplace_back(e.status, e.other);
		}
	}
	return result;
}

constexpr int zunar_area_pairs_added = PhysicsServer2D::AREA_BODY_ADDED;
constexpr int zunar_area_pairs_removed = PhysicsServer2D::AREA_BODY_REMOVED;

class ZunarAreaPairsFixture : public testing::Test {
protected:
	ZunarPhysicsServer2D *server = nullptr;
	RID space;
	RID box_shape; // half extents 10 x 10
	std::vector<RID> owned_shapes;
	std::vector<RID> owned_bodies;
	std::vector<RID> owned_areas;

	void SetUp() override {
		server = memnew(ZunarPhysicsServer2D(false));
		server->init();
		space = server->space_create();
		server->space_set_active(space, true);
		server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 0.0);
		box_shape = make_shape(PhysicsServer2D::SHAPE_RECTANGLE, Vector2(10, 10));
		zunar_area_pairs_events.clear();
		zunar_area_pairs_server = nullptr;
		zunar_area_pairs_free_target = RID();
	}
	void TearDown() override {
		for (const RID &rid : owned_bodies) {
			free_if_alive(rid);
		}
		for (const RID &rid : owned_areas) {
			free_if_alive(rid);
		}
		for (const RID &rid : owned_shapes) {
			server->free_rid(rid);
		}
		server->free_rid(space);
		server->finish();
		memdelete(server);
		zunar_area_pairs_server = nullptr;
	}
	void free_if_alive(const RID &p_rid) {
		if (server->get_body(p_rid) || server->get_area(p_rid)) {
			server->free_rid(p_rid);
		}
	}
	RID make_shape(PhysicsServer2D::ShapeType p_type, const Variant &p_data) {
		const RID shape = p_type == PhysicsServer2D::SHAPE_RECTANGLE ? server->rectangle_shape_create() : server->circle_shape_create();
		server->shape_set_data(shape, p_data);
		owned_shapes.push_back(shape);
		return shape;
	}
	// An area with both monitor callbacks, reporting to the shared event list under its own RID.
	RID make_area(const Vector2 &p_position, bool p_monitorable = false, RID p_shape = RID()) {
		const RID area = server->area_create();
		server->area_add_shape(area, p_shape.is_valid() ? p_shape : box_shape, Transform2D(), false);
		server->area_set_transform(area, Transform2D(0, p_position));
		server->area_set_monitorable(area, p_monitorable);
		server->area_set_space(area, space);
		const Variant watcher = area;
		const Variant *args[1] = { &watcher };
		const Callable monitor = static_function_callable(&zunar_area_pairs_monitor).bindp(args, 1);
		server->area_set_monitor_callback(area, monitor);
		server->area_set_area_monitor_callback(area, monitor);
		owned_areas.push_back(area);
		return area;
	}
	RID make_body(const Vector2 &p_position, PhysicsServer2D::BodyMode p_mode = PhysicsServer2D::BODY_MODE_RIGID, RID p_shape = RID()) {
		const RID body = server->body_create();
		server->body_set_mode(body, p_mode);
		server->body_add_shape(body, p_shape.is_valid() ? p_shape : box_shape, Transform2D(), false);
		server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, p_position));
		server->body_set_space(body, space);
		owned_bodies.push_back(body);
		return body;
	}
	void tick() {
		server->step(zunar_area_pairs_step);
		server->sync();
		server->flush_queries();
		server->end_sync();
	}
	void move_area(const RID &p_area, const Vector2 &p_position) {
		server->area_set_transform(p_area, Transform2D(0, p_position));
	}
	void move_body(const RID &p_body, const Vector2 &p_position) {
		server->body_set_state(p_body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, p_position));
	}
};

} // namespace

// An area is told about a body when the area's mask meets the body's layer; the body's mask
// against the area's layer pairs them in the broad phase but tells the area nothing.
TEST_F(ZunarAreaPairsFixture, AnAreaSeesTheBodiesItsMaskMeets) {
	struct Case {
		uint32_t area_layer, area_mask, body_layer, body_mask;
		bool told;
	};
	const Case cases[] = {
		{ 1, 1, 1, 1, true },
		{ 1, 2, 2, 0, true },
		{ 1, 2, 1, 1, false }, // only the body's mask meets the area's layer
		{ 1, 0, 1, 1, false },
		{ 4, 6, 2, 0, true },
		{ 0, 0, 1, 1, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "area " << c.area_layer << "/" << c.area_mask << " body " << c.body_layer << "/" << c.body_mask);
		zunar_area_pairs_events.clear();
		const RID area = make_area(Vector2(1000, 0));
		server->area_set_collision_layer(area, c.area_layer);
		server->area_set_collision_mask(area, c.area_mask);
		const RID body = make_body(Vector2(1005, 3));
		server->body_set_collision_layer(body, c.body_layer);
		server->body_set_collision_mask(body, c.body_mask);
		tick();
		if (c.told) {
			EXPECT_EQ(zunar_area_pairs_events_of(area), (std::vector<std::pair<int, RID>>{ { zunar_area_pairs_added, body } }));
		} else {
			EXPECT_TRUE(zunar_area_pairs_events_of(area).empty());
		}
		// Leaving is reported exactly when entering was.
		move_body(body, Vector2(1100, 0));
		tick();
		EXPECT_EQ(zunar_area_pairs_events_of(area).size(), c.told ? 2u : 0u);
		server->free_rid(body);
		server->free_rid(area);
		tick();
	}
}

// A body already inside loses the area when the area's mask stops meeting its layer, and
// regains it when the mask meets it again.
TEST_F(ZunarAreaPairsFixture, ChangingTheMaskOfAnAreaAroundABodyReportsIt) {
	const RID area = make_area(Vector2());
	const RID body = make_body(Vector2(4, 0));
	tick();
	server->area_set_collision_mask(area, 2);
	tick();
	server->area_set_collision_mask(area, 3);
	tick();
	EXPECT_EQ(zunar_area_pairs_events_of(area), (std::vector<std::pair<int, RID>>{ { zunar_area_pairs_added, body }, { zunar_area_pairs_removed, body }, { zunar_area_pairs_added, body } }));
}

// Area to area: the watcher is told about a monitorable area its mask meets, whatever the
// other's mask says; an area that is not monitorable is never seen.
TEST_F(ZunarAreaPairsFixture, AnAreaSeesTheMonitorableAreasItsMaskMeets) {
	struct Case {
		uint32_t watcher_mask, other_layer, other_mask;
		bool other_monitorable;
		bool told;
	};
	const Case cases[] = {
		{ 1, 1, 1, true, true },
		{ 1, 1, 1, false, false },
		{ 2, 1, 1, true, false },
		{ 2, 2, 0, true, true },
		{ 1, 1, 0, true, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "watcher mask " << c.watcher_mask << " other " << c.other_layer << "/" << c.other_mask << (c.other_monitorable ? " monitorable" : ""));
		zunar_area_pairs_events.clear();
		// The watcher is monitorable too, so that it pairs with a static (not monitorable) other.
		const RID watcher = make_area(Vector2(0, 1000), true);
		server->area_set_collision_mask(watcher, c.watcher_mask);
		server->area_set_collision_layer(watcher, 8);
		const RID other = make_area(Vector2(6, 1004), c.other_monitorable);
		server->area_set_collision_layer(other, c.other_layer);
		server->area_set_collision_mask(other, c.other_mask);
		tick();
		if (c.told) {
			EXPECT_EQ(zunar_area_pairs_events_of(watcher), (std::vector<std::pair<int, RID>>{ { zunar_area_pairs_added, other } }));
		} else {
			EXPECT_TRUE(zunar_area_pairs_events_of(watcher).empty());
		}
		// The other's mask does not meet the watcher's layer 8: it is told nothing.
		EXPECT_TRUE(zunar_area_pairs_events_of(other).empty());
		server->free_rid(other);
		server->free_rid(watcher);
		tick();
	}
}

// Switching monitorable off makes the area leave every area that saw it, and switching it back on
// makes it enter again, whether the watcher is itself monitorable (the pair stays) or not (the
// pair of two static elements ends).
TEST_F(ZunarAreaPairsFixture, SwitchingMonitorableOffIsSeenAsLeaving) {
	for (const bool watcher_monitorable : { true, false }) {
		SCOPED_TRACE(watcher_monitorable ? "monitorable watcher" : "static watcher");
		zunar_area_pairs_events.clear();
		const RID watcher = make_area(Vector2(0, 500), watcher_monitorable);
		const RID other = make_area(Vector2(3, 503), true);
		tick();
		server->area_set_monitorable(other, false);
		tick();
		tick();
		server->area_set_monitorable(other, true);
		tick();
		EXPECT_EQ(zunar_area_pairs_events_of(watcher), (std::vector<std::pair<int, RID>>{ { zunar_area_pairs_added, other }, { zunar_area_pairs_removed, other }, { zunar_area_pairs_added, other } }));
		// The other sees the watcher only while the watcher is monitorable.
		EXPECT_EQ(zunar_area_pairs_events_of(other).size(), watcher_monitorable ? 1u : 0u);
		server->free_rid(other);
		server->free_rid(watcher);
		tick();
	}
}

// Setting monitorable or disabling a shape while the server flushes is refused for an area in a
// space, with the reason.
TEST_F(ZunarAreaPairsFixture, MonitoringStateCannotChangeDuringTheFlush) {
	static ZunarPhysicsServer2D *flush_server = nullptr;
	static RID flush_area;
	static std::vector<CapturedError> refusals;
	flush_server = server;
	flush_area = make_area(Vector2());
	refusals.clear();
	server->area_set_monitor_callback(flush_area, static_function_callable(+[](int, RID, ObjectID, int, int) {
		ErrorCapture capture;
		flush_server->area_set_monitorable(flush_area, true);
		flush_server->area_set_shape_disabled(flush_area, 0, true);
		refusals = capture.errors;
	}));
	make_body(Vector2());
	tick();
	ASSERT_EQ(refusals.size(), 2u);
	for (const CapturedError &e : refusals) {
		EXPECT_EQ(e.error, "Condition \"area->get_space() && flushing_queries\" is true.");
		EXPECT_EQ(e.message, "Can't change this state while flushing queries. Use call_deferred() or set_deferred() to change monitoring state instead.");
	}
	EXPECT_FALSE(server->get_area(flush_area)->is_monitorable());
	EXPECT_FALSE(server->get_area(flush_area)->get_shape_entry(0)->disabled);
}

// Areas never stop a body's motion test.
TEST_F(ZunarAreaPairsFixture, TheMotionTestPassesThroughAreas) {
	make_area(Vector2(50, 0), true);
	const RID body = make_body(Vector2());
	PhysicsServer2D::MotionResult result;
	EXPECT_FALSE(server->body_test_motion(body, PhysicsServer2D::MotionParameters(Transform2D(), Vector2(100, 0)), &result));
	EXPECT_EQ(result.travel, Vector2(100, 0));
	make_body(Vector2(80, 0), PhysicsServer2D::BODY_MODE_STATIC);
	EXPECT_TRUE(server->body_test_motion(body, PhysicsServer2D::MotionParameters(Transform2D(), Vector2(100, 0)), &result));
	EXPECT_NEAR(result.travel.x, 60.0f, 0.5f);
}

// An area moved by hand onto bodies that do not move (static, or asleep) sees them enter and
// leave; a static body is seen only by a monitorable area (two static elements never pair).
TEST_F(ZunarAreaPairsFixture, AnAreaMovedOverRestingBodiesSeesThemEnterAndLeave) {
	const RID wall = make_body(Vector2(200, 0), PhysicsServer2D::BODY_MODE_STATIC);
	const RID sleeper = make_body(Vector2(0, 200));
	server->body_set_state(sleeper, PhysicsServer2D::BODY_STATE_SLEEPING, true);
	const RID scout = make_area(Vector2(-300, -300), true);
	const RID blind = make_area(Vector2(-300, 300), false);
	tick();
	EXPECT_TRUE(zunar_area_pairs_events.empty());

	// Both over the wall (half extents 10 each), 21 apart from each other.
	move_area(scout, Vector2(205, 10.5f));
	move_area(blind, Vector2(195, -10.5f));
	tick();
	EXPECT_EQ(zunar_area_pairs_events_of(scout), (std::vector<std::pair<int, RID>>{ { zunar_area_pairs_added, wall } }));
	EXPECT_TRUE(zunar_area_pairs_events_of(blind).empty());

	move_area(scout, Vector2(5, 205));
	tick();
	EXPECT_EQ(zunar_area_pairs_events_of(scout), (std::vector<std::pair<int, RID>>{ { zunar_area_pairs_added, wall }, { zunar_area_pairs_removed, wall }, { zunar_area_pairs_added, sleeper } }));
	EXPECT_TRUE(bool(server->body_get_state(sleeper, PhysicsServer2D::BODY_STATE_SLEEPING))) << "an area does not wake the body";
	move_area(scout, Vector2(-300, -300));
	tick();
	ASSERT_EQ(zunar_area_pairs_events_of(scout).size(), 4u);
	EXPECT_EQ(zunar_area_pairs_events_of(scout)[3], std::make_pair(zunar_area_pairs_removed, sleeper));

	// A static body placed by hand inside a monitorable area is seen too.
	move_body(wall, Vector2(-290, -290));
	tick();
	ASSERT_EQ(zunar_area_pairs_events_of(scout).size(), 5u);
	EXPECT_EQ(zunar_area_pairs_events_of(scout)[4], std::make_pair(zunar_area_pairs_added, wall));
}

// Boxes that meet while the shapes do not (a circle in the corner of the area's box) pair in the
// broad phase but report nothing until the shapes themselves overlap.
TEST_F(ZunarAreaPairsFixture, OnlyShapesThatOverlapAreReported) {
	const RID ball = make_shape(PhysicsServer2D::SHAPE_CIRCLE, 5.0);
	const RID area = make_area(Vector2(), true, ball);
	// Corner of the body's box (half extent 10) at (4, 4): inside the circle's box, outside it.
	const RID body = make_body(Vector2(14, 14));
	tick();
	EXPECT_TRUE(zunar_area_pairs_events.empty());
	move_body(body, Vector2(13, 0));
	tick();
	EXPECT_EQ(zunar_area_pairs_events_of(area), (std::vector<std::pair<int, RID>>{ { zunar_area_pairs_added, body } }));
}

// Entering and leaving between two flushes cancel out; so do leaving and entering again.
TEST_F(ZunarAreaPairsFixture, EnteringAndLeavingBetweenFlushesReportsNothing) {
	const RID area = make_area(Vector2());
	const RID body = make_body(Vector2(100, 0));
	tick();
	move_body(body, Vector2());
	server->step(zunar_area_pairs_step);
	move_body(body, Vector2(100, 0));
	tick();
	EXPECT_TRUE(zunar_area_pairs_events.empty());
	move_body(body, Vector2());
	tick();
	move_body(body, Vector2(100, 0));
	server->step(zunar_area_pairs_step);
	move_body(body, Vector2());
	tick();
	EXPECT_EQ(zunar_area_pairs_events_of(area), (std::vector<std::pair<int, RID>>{ { zunar_area_pairs_added, body } }));
}

// Disabling a shape ends its overlaps, of a body's shape and of an area's shape alike; enabling it
// again starts them anew. Each event names the two shape indices.
TEST_F(ZunarAreaPairsFixture, DisabledShapesLeaveAndComeBack) {
	const RID area = make_area(Vector2());
	const RID body = make_body(Vector2(2, 0));
	server->body_add_shape(body, box_shape, Transform2D(0, Vector2(0, 4)), false);
	tick();
	ASSERT_EQ(zunar_area_pairs_events.size(), 2u);
	std::set<int> entered;
	for (const ZunarAreaPairsEvent &e : zunar_area_pairs_events) {
		EXPECT_EQ(e.status, zunar_area_pairs_added);
		entered.insert(e.other_shape);
	}
	EXPECT_EQ(entered, (std::set<int>{ 0, 1 }));

	zunar_area_pairs_events.clear();
	server->body_set_shape_disabled(body, 1, true);
	tick();
	ASSERT_EQ(zunar_area_pairs_events.size(), 1u);
	EXPECT_EQ(zunar_area_pairs_events[0].status, zunar_area_pairs_removed);
	EXPECT_EQ(zunar_area_pairs_events[0].other_shape, 1);
	EXPECT_EQ(zunar_area_pairs_events[0].self_shape, 0);
	server->body_set_shape_disabled(body, 1, false);
	tick();
	ASSERT_EQ(zunar_area_pairs_events.size(), 2u);
	EXPECT_EQ(zunar_area_pairs_events[1].status, zunar_area_pairs_added);
	EXPECT_EQ(zunar_area_pairs_events[1].other_shape, 1);

	// The area's own shape disabled: both body shapes leave.
	zunar_area_pairs_events.clear();
	server->area_set_shape_disabled(area, 0, true);
	tick();
	ASSERT_EQ(zunar_area_pairs_events.size(), 2u);
	EXPECT_EQ(zunar_area_pairs_events[0].status, zunar_area_pairs_removed);
	EXPECT_EQ(zunar_area_pairs_events[1].status, zunar_area_pairs_removed);
	server->area_set_shape_disabled(area, 0, false);
	tick();
	EXPECT_EQ(zunar_area_pairs_events.size(), 4u);
}

// A freed area leaves every area that saw it and stops acting on the bodies inside it; its own
// pending events go with it. Freed from inside a monitor callback, it goes after the flush.
TEST_F(ZunarAreaPairsFixture, AFreedAreaLeavesWhatItOverlapped) {
	const RID watcher = make_area(Vector2(), true);
	const RID doomed = make_area(Vector2(5, 0), true);
	server->area_set_param(doomed, PhysicsServer2D::AREA_PARAM_GRAVITY, 100.0);
	server->area_set_param(doomed, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(1, 0));
	server->area_set_param(doomed, PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE, PhysicsServer2D::AREA_SPACE_OVERRIDE_REPLACE);
	const RID body = make_body(Vector2(6, 0));
	tick();
	tick();
	EXPECT_GT(Vector2(server->body_get_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY)).x, 0.0f);
	zunar_area_pairs_events.clear();

	server->free_rid(doomed);
	server->body_set_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2());
	tick();
	EXPECT_EQ(zunar_area_pairs_events_of(watcher), (std::vector<std::pair<int, RID>>{ { zunar_area_pairs_removed, doomed } }));
	EXPECT_EQ(Vector2(server->body_get_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY)), Vector2()) << "the freed area's gravity is gone";

	// Freed by a callback during the flush: the exit reaches the watcher at the next flush.
	const RID second = make_area(Vector2(-5, 0), true);
	zunar_area_pairs_events.clear();
	zunar_area_pairs_server = server;
	zunar_area_pairs_free_target = second;
	tick();
	EXPECT_FALSE(zunar_area_pairs_free_target.is_valid()) << "a callback ran and freed the area";
	EXPECT_EQ(server->get_area(second), nullptr);
	zunar_area_pairs_events.clear();
	tick();
	const std::vector<std::pair<int, RID>> seen = zunar_area_pairs_events_of(watcher);
	EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(zunar_area_pairs_removed, second)), seen.end());
	tick();
}

// Switching an area's gravity override on acts on a body already inside from the next step on;
// switching it off stops it.
TEST_F(ZunarAreaPairsFixture, AnOverrideSwitchedOnActsOnABodyAlreadyInside) {
	const RID area = make_area(Vector2());
	server->area_set_param(area, PhysicsServer2D::AREA_PARAM_GRAVITY, 60.0);
	server->area_set_param(area, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
	const RID body = make_body(Vector2(3, 0));
	server->body_set_param(body, PhysicsServer2D::BODY_PARAM_LINEAR_DAMP_MODE, PhysicsServer2D::BODY_DAMP_MODE_REPLACE);
	tick();
	EXPECT_EQ(Vector2(server->body_get_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY)), Vector2());
	server->area_set_param(area, PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE, PhysicsServer2D::AREA_SPACE_OVERRIDE_COMBINE);
	tick();
	EXPECT_NEAR(Vector2(server->body_get_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY)).y, 60.0f * zunar_area_pairs_step, 1e-4f);
	server->area_set_param(area, PhysicsServer2D::AREA_PARAM_GRAVITY_OVERRIDE_MODE, PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED);
	server->body_set_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, Vector2());
	server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(3, 0)));
	tick();
	EXPECT_EQ(Vector2(server->body_get_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY)), Vector2());
	// The monitor events of the re-made pairs cancelled out: one enter in all.
	EXPECT_EQ(zunar_area_pairs_events_of(area).size(), 1u);
}

namespace {

// One object of a random scene, with the closed-form geometry of its single shape.
struct ZunarAreaPairsSceneObject {
	RID rid;
	bool is_area = false;
	bool is_static = false;
	bool monitorable = false;
	uint32_t layer = 1;
	uint32_t mask = 1;
	bool circle = false;
	Vector2 half; // rectangle half extents, or (r, r) for a circle
	Vector2 position;
};

// Signed gap between two shapes placed at their positions: positive when apart, negative when
// they overlap (for two rectangles and a rectangle with a circle, an upper bound of the depth).
double zunar_area_pairs_gap(const ZunarAreaPairsSceneObject &p_a, const ZunarAreaPairsSceneObject &p_b) {
	const double dx = double(p_b.position.x) - p_a.position.x;
	const double dy = double(p_b.position.y) - p_a.position.y;
	if (p_a.circle && p_b.circle) {
		return std::sqrt(dx * dx + dy * dy) - (double(p_a.half.x) + p_b.half.x);
	}
	if (!p_a.circle && !p_b.circle) {
		return std::max(std::abs(dx) - (double(p_a.half.x) + p_b.half.x), std::abs(dy) - (double(p_a.half.y) + p_b.half.y));
	}
	const ZunarAreaPairsSceneObject &box = p_a.circle ? p_b : p_a;
	const ZunarAreaPairsSceneObject &ball = p_a.circle ? p_a : p_b;
	const double cx = double(ball.position.x) - box.position.x;
	const double cy = double(ball.position.y) - box.position.y;
	const double qx = std::clamp(cx, -double(box.half.x), double(box.half.x));
	const double qy = std::clamp(cy, -double(box.half.y), double(box.half.y));
	if (qx == cx && qy == cy) {
		return -double(ball.half.x); // centre inside the box
	}
	return std::sqrt((cx - qx) * (cx - qx) + (cy - qy) * (cy - qy)) - ball.half.x;
}

} // namespace

// Random scenes of areas and bodies of two shapes, moved about by hand over many steps: after every
// flush, the overlaps that the events add up to are exactly those the rules give: the watcher's
// mask meets the other's layer, the other is a body or a monitorable area, the two are not both
// static elements (a static body and an area that is not monitorable), and the shapes overlap.
TEST_F(ZunarAreaPairsFixture, ManyAreasMatchAClosedFormOverlapCount) {
	std::mt19937 rng(20261218);
	std::uniform_real_distribution<float> coord(0.0f, 160.0f);
	std::uniform_real_distribution<float> size(2.0f, 12.0f);
	std::uniform_int_distribution<int> pick(0, 3);
	std::vector<ZunarAreaPairsSceneObject> objects;
	for (int i = 0; i < 90; i++) {
		ZunarAreaPairsSceneObject o;
		o.is_area = i < 40;
		o.circle = pick(rng) < 2;
		const float r = size(rng);
		o.half = o.circle ? Vector2(r, r) : Vector2(r, size(rng));
		o.layer = 1u << (pick(rng) % 2);
		o.mask = uint32_t(pick(rng)) % 3 + 1;
		o.position = Vector2(coord(rng), coord(rng));
		const RID shape = o.circle ? make_shape(PhysicsServer2D::SHAPE_CIRCLE, r) : make_shape(PhysicsServer2D::SHAPE_RECTANGLE, o.half);
		if (o.is_area) {
			o.monitorable = pick(rng) < 2;
			o.rid = make_area(o.position, o.monitorable, shape);
			server->area_set_collision_layer(o.rid, o.layer);
			server->area_set_collision_mask(o.rid, o.mask);
		} else {
			o.is_static = pick(rng) == 0;
			o.rid = make_body(o.position, o.is_static ? PhysicsServer2D::BODY_MODE_STATIC : PhysicsServer2D::BODY_MODE_RIGID, shape);
			// Bodies never touch each other: their masks are empty.
			o.mask = 0;
			server->body_set_collision_layer(o.rid, o.layer);
			server->body_set_collision_mask(o.rid, 0);
		}
		objects.push_back(o);
	}

	using Key = std::pair<RID, RID>; // (watcher, other)
	std::map<Key, int> live;
	int checked_steps = 0;
	int largest = 0;
	for (int round = 0; round < 40; round++) {
		// A few objects jump somewhere else.
		for (int m = 0; m < 12; m++) {
			ZunarAreaPairsSceneObject &o = objects[size_t(rng() % objects.size())];
			o.position = Vector2(coord(rng), coord(rng));
			if (o.is_area) {
				move_area(o.rid, o.position);
			} else {
				move_body(o.rid, o.position);
			}
		}
		zunar_area_pairs_events.clear();
		tick();
		for (const ZunarAreaPairsEvent &e : zunar_area_pairs_events) {
			int &count = live[{ e.watcher, e.other }];
			count += e.status == zunar_area_pairs_added ? 1 : -1;
			ASSERT_TRUE(count == 0 || count == 1) << "an enter or exit reported twice";
		}
		std::set<Key> expected;
		std::set<Key> borderline;
		for (const ZunarAreaPairsSceneObject &w : objects) {
			if (!w.is_area) {
				continue;
			}
			for (const ZunarAreaPairsSceneObject &o : objects) {
				if (o.rid == w.rid || !(w.mask & o.layer)) {
					continue;
				}
				if (o.is_area ? !o.monitorable : (o.is_static && !w.monitorable)) {
					continue;
				}
				const double gap = zunar_area_pairs_gap(w, o);
				if (std::abs(gap) < 0.01) {
					borderline.insert({ w.rid, o.rid });
				} else if (gap < 0) {
					expected.insert({ w.rid, o.rid });
				}
			}
		}
		std::set<Key> reported;
		for (const auto &entry : live) {
			if (entry.second == 1 && !borderline.count(entry.first)) {
				reported.insert(entry.first);
			}
		}
		for (const Key &k : borderline) {
			expected.erase(k);
		}
		ASSERT_EQ(reported, expected) << "round " << round;
		checked_steps++;
		largest = std::max(largest, int(expected.size()));
	}
	EXPECT_EQ(checked_steps, 40);
	EXPECT_GT(largest, 20) << "the scene must be crowded enough to test something";
}

namespace {

std::vector<RID> zunar_area_pairs_second_callback_seen;

void zunar_area_pairs_second_monitor(int p_status, RID p_other, ObjectID, int, int) {
	if (p_status == zunar_area_pairs_added) {
		zunar_area_pairs_second_callback_seen.push_back(p_other);
	}
}

} // namespace

// A new monitor callback is told about every body already inside as entering; the old one is
// told nothing more, not even that they left.
TEST_F(ZunarAreaPairsFixture, ANewMonitorCallbackSeesEveryBodyInsideEnter) {
	const RID area = make_area(Vector2());
	const RID a = make_body(Vector2(-4, 0));
	const RID b = make_body(Vector2(4, 0));
	tick();
	ASSERT_EQ(zunar_area_pairs_events_of(area).size(), 2u);
	zunar_area_pairs_second_callback_seen.clear();
	server->area_set_monitor_callback(area, static_function_callable(&zunar_area_pairs_second_monitor));
	tick();
	EXPECT_EQ(zunar_area_pairs_events_of(area).size(), 2u) << "nothing more for the old callback";
	std::sort(zunar_area_pairs_second_callback_seen.begin(), zunar_area_pairs_second_callback_seen.end());
	std::vector<RID> expected = { a, b };
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(zunar_area_pairs_second_callback_seen, expected);
}

namespace {

int zunar_area_pairs_wrong_calls = 0;

void zunar_area_pairs_wrong_monitor(int) {
	zunar_area_pairs_wrong_calls++;
}

} // namespace

// A monitor callback that cannot take the five arguments fails: the failure is reported once in
// the life of the program, and later events are still delivered (and fail silently).
TEST_F(ZunarAreaPairsFixture, AFailingMonitorCallbackIsReportedOnce) {
	const RID area = make_area(Vector2());
	server->area_set_monitor_callback(area, static_function_callable(&zunar_area_pairs_wrong_monitor));
	ErrorCapture capture;
	make_body(Vector2(3, 0));
	make_body(Vector2(-3, 0));
	tick();
	const RID third = make_body(Vector2(0, 3));
	tick();
	int reports = 0;
	for (const CapturedError &e : capture.errors) {
		if (e.error.rfind("Error calling event callback method ", 0) == 0) {
			reports++;
			EXPECT_EQ(e.function, "ZunarArea2D::call_queries");
		}
	}
	EXPECT_EQ(reports, 1);
	EXPECT_EQ(zunar_area_pairs_wrong_calls, 0);
	server->free_rid(third);
}
