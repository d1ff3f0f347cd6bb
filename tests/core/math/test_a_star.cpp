// AStar3D and AStar2D: point bookkeeping, links and their one-way bookkeeping, table capacity,
// nearest-point queries, route searches (weights, disabled points, partial routes, tie order),
// script hooks for costs and the neighbour filter, the 2D forwarding and the bound methods.

#include "core/math/a_star.h"
#include "core/object/class_db.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Copies the engine's vector element by element into a std::vector, so results can be compared
// with a braced Ids list; element order is kept, and an empty input gives an empty list.
std::vector<int64_t> ids(const Vector<int64_t> &p_v) {
	std::vector<int64_t> out;
	for (int64_t i = 0; i < p_v.size(); i++) {
		out.push_back(p_v[i]);
	}
	return out;
}

using Ids = std::vector<int64_t>;

// A script whose hooks are answered by the test; a hook without a handler is "not defined".
class HookScriptInstance : public InertScriptInstance {
public:
	// Each handler receives the two ids of the hook call in order. They are read at call time, so
	// a test may assign or clear one after the instance is attached and the next search sees the
	// change.
	std::function<Variant(int64_t, int64_t)> estimate;
	std::function<Variant(int64_t, int64_t)> compute;
	std::function<Variant(int64_t, int64_t)> filter;
	// Borrowed counter, may be null. It must outlive the calls made while this instance is
	// attached.
	int *filter_calls = nullptr;

	// Picks the handler by hook name, then answers with its result. An unknown name, an empty
	// handler or an argument count other than two ends in CALL_ERROR_INVALID_METHOD, which is how
	// the tests imitate a script that lacks the hook.
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override {
		std::function<Variant(int64_t, int64_t)> *handler = nullptr;
		if (p_method == StringName("_estimate_cost")) {
			handler = &estimate;
		} else if (p_method == StringName("_compute_cost")) {
			handler = &compute;
		} else if (p_method == StringName("_filter_neighbor")) {
			handler = &filter;
			// Counted before the handler is checked, so a filter call adds one even when no filter
			// handler is set.
			if (filter_calls) {
				(*filter_calls)++;
			}
		}
		if (handler == nullptr || !*handler || p_argcount != 2) {
			r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		r_error.error = Callable::CallError::CALL_OK;
		return (*handler)(int64_t(*p_args[0]), int64_t(*p_args[1]));
	}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() override { return nullptr; }
};

class AStarTest : public ObjectLeakCheckTest {};

// Five points on a line, 0 - 1 - 2 - 3 - 4, one unit apart.
void make_line(AStar3D &p_a) {
	for (int i = 0; i < 5; i++) {
		p_a.add_point(i, Vector3(real_t(i), 0, 0));
	}
	// The third argument is left out, which makes each link two-way; routes such as 4 to 1 depend
	// on that. Stopping at i = 3 makes 3 - 4 the last link.
	for (int i = 0; i < 4; i++) {
		p_a.connect_points(i, i + 1);
	}
}

TEST_F(AStarTest, PointsAreAddedUpdatedAndListedInInsertionOrder) {
	Ref<AStar3D> a;
	a.instantiate();
	a->add_point(5, Vector3(1, 2, 3), 2.5f);
	a->add_point(2, Vector3(4, 5, 6));
	// Zero is the lowest weight scale that is accepted; only the negative side is refused.
	a->add_point(9, Vector3(7, 8, 9), 0.0f);
	EXPECT_EQ(a->get_point_count(), 3);
	EXPECT_TRUE(a->has_point(5));
	EXPECT_FALSE(a->has_point(3));
	EXPECT_EQ(a->get_point_position(2), Vector3(4, 5, 6));
	EXPECT_EQ(a->get_point_weight_scale(5), 2.5f);
	// Point 2 was added without a weight, so this pins the default of 1.0.
	EXPECT_EQ(a->get_point_weight_scale(2), 1.0f);
	EXPECT_EQ(ids(a->get_point_ids()), (Ids{ 5, 2, 9 }));

	// Updating an existing id keeps its links and its disabled state.
	a->connect_points(5, 2);
	a->set_point_disabled(5);
	a->add_point(5, Vector3(0, 0, 1), 3.0f);
	EXPECT_EQ(a->get_point_count(), 3);
	EXPECT_EQ(a->get_point_position(5), Vector3(0, 0, 1));
	EXPECT_EQ(a->get_point_weight_scale(5), 3.0f);
	EXPECT_TRUE(a->is_point_disabled(5));
	EXPECT_TRUE(a->are_points_connected(5, 2));

	a->set_point_position(2, Vector3(1, 1, 1));
	a->set_point_weight_scale(2, 4.0f);
	EXPECT_EQ(a->get_point_position(2), Vector3(1, 1, 1));
	EXPECT_EQ(a->get_point_weight_scale(2), 4.0f);

	// Removing moves the last point into the freed place.
	a->remove_point(5);
	// The list was 5, 2, 9. Dropping the first entry puts 9 in its place and leaves 2 where it
	// was, so insertion order holds only until something is removed.
	EXPECT_EQ(ids(a->get_point_ids()), (Ids{ 9, 2 }));
	EXPECT_FALSE(a->are_points_connected(5, 2));
	// The link was two-way, so the neighbour's own list must lose the removed id as well.
	EXPECT_TRUE(a->get_point_connections(2).is_empty());
}

TEST_F(AStarTest, AvailableIdFollowsTheHint) {
	Ref<AStar3D> a;
	a.instantiate();
	EXPECT_EQ(a->get_available_point_id(), 0);
	a->add_point(0, Vector3());
	a->add_point(1, Vector3());
	a->add_point(3, Vector3());
	// With 0, 1 and 3 taken the first gap is 2. Asking again gives 2 once more, because the query
	// does not reserve the id.
	EXPECT_EQ(a->get_available_point_id(), 2);
	EXPECT_EQ(a->get_available_point_id(), 2);
	a->add_point(2, Vector3());
	// Ids 0 to 3 are now all in use, so the answer moves past them to 4.
	EXPECT_EQ(a->get_available_point_id(), 4);
	a->remove_point(1);
	// A freed id below the previous answer is offered again: 1 rather than 4.
	EXPECT_EQ(a->get_available_point_id(), 1);
	a->clear();
	EXPECT_EQ(a->get_available_point_id(), 0);
	EXPECT_EQ(a->get_point_count(), 0);

	// The largest id in use: the search wraps to the free ids from 0 instead of overflowing.
	a->add_point(INT64_MAX, Vector3());
	a->remove_point(INT64_MAX);
	// Id 0 is free as well, yet the id just removed is returned. The result is therefore a free id
	// near the last change, not necessarily the smallest free one.
	EXPECT_EQ(a->get_available_point_id(), INT64_MAX);
	a->add_point(INT64_MAX, Vector3());
	a->add_point(0, Vector3());
	EXPECT_EQ(a->get_available_point_id(), 1);
}

TEST_F(AStarTest, RefusedValuesReportAndChangeNothing) {
	Ref<AStar3D> a;
	a.instantiate();
	a->add_point(1, Vector3(1, 0, 0));
	// Created after the valid add, so the indices below count only the refused calls, in the order
	// they are made.
	ErrorCapture capture;

	a->add_point(-3, Vector3());
	a->add_point(2, Vector3(), -1.0f);
	a->set_point_weight_scale(1, -0.5f);
	a->connect_points(1, 1);
	a->reserve_space(0);
	// Must be an ASSERT: the checks below index up to errors[4] and would read out of range if
	// fewer errors had arrived.
	ASSERT_EQ(capture.errors.size(), 5u);
	EXPECT_EQ(capture.errors[0].message, "Can't add a point with negative id: -3.");
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_id < 0\" is true.");
	EXPECT_EQ(capture.errors[0].function, "AStar3D::add_point");
	EXPECT_EQ(capture.errors[1].message, "Can't add a point with weight scale less than 0.0: -1.000000.");
	EXPECT_EQ(capture.errors[1].error, "Condition \"p_weight_scale < 0.0\" is true.");
	EXPECT_EQ(capture.errors[2].message, "Can't set point's weight scale less than 0.0: -0.500000.");
	EXPECT_EQ(capture.errors[2].function, "AStar3D::set_point_weight_scale");
	EXPECT_EQ(capture.errors[3].message, "Can't connect point with id: 1 to itself.");
	EXPECT_EQ(capture.errors[3].error, "Condition \"p_id == p_with_id\" is true.");
	EXPECT_EQ(capture.errors[4].message, "New capacity must be greater than 0, new was: 0.");
	EXPECT_EQ(capture.errors[4].error, "Condition \"p_num_nodes <= 0\" is true.");
	EXPECT_EQ(capture.errors[4].function, "AStar3D::reserve_space");

	EXPECT_EQ(a->get_point_count(), 1);
	EXPECT_EQ(a->get_point_weight_scale(1), 1.0f);
	EXPECT_TRUE(a->get_point_connections(1).is_empty());

	// Only values below zero are refused: NaN passes.
	a->add_point(4, Vector3(), Math::NaN);
	// The refusal tests p_weight_scale < 0.0, and comparing NaN with less-than is false, so the
	// point is added and the error count stays at five.
	EXPECT_TRUE(a->has_point(4));
	EXPECT_EQ(capture.errors.size(), 5u);
}

TEST_F(AStarTest, MissingIdsReportWithTheirMessages) {
	Ref<AStar3D> a;
	a.instantiate();
	a->add_point(1, Vector3());
	// One row per refused call: the reporting function, its message, the exact condition text and
	// the call itself. Calls that return something also check the fallback value inside the
	// lambda.
	struct Case {
		const char *function;
		const char *message;
		const char *error;
		std::function<void()> call;
	};
	// Only id 1 exists; 7 and 8 are missing. Functions taking two ids appear twice, with the
	// missing id first and then second, so both lookups are reached. The set_point_weight_scale
	// row also passes a negative weight and still expects the missing-id message, which fixes the
	// order of the two checks: existence comes before range.
	const std::vector<Case> cases = {
		{ "AStar3D::get_point_position", "Can't get point's position. Point with id: 7 doesn't exist.", "Condition \"!point_entry\" is true. Returning: Vector3()", [&] { EXPECT_EQ(a->get_point_position(7), Vector3()); } },
		{ "AStar3D::set_point_position", "Can't set point's position. Point with id: 7 doesn't exist.", "Condition \"!point_entry\" is true.", [&] { a->set_point_position(7, Vector3()); } },
		{ "AStar3D::get_point_weight_scale", "Can't get point's weight scale. Point with id: 7 doesn't exist.", "Condition \"!point_entry\" is true. Returning: 0", [&] { EXPECT_EQ(a->get_point_weight_scale(7), 0.0f); } },
		{ "AStar3D::set_point_weight_scale", "Can't set point's weight scale. Point with id: 7 doesn't exist.", "Condition \"!point_entry\" is true.", [&] { a->set_point_weight_scale(7, -1.0f); } },
		{ "AStar3D::remove_point", "Can't remove point. Point with id: 7 doesn't exist.", "Condition \"!point_entry\" is true.", [&] { a->remove_point(7); } },
		{ "AStar3D::get_point_connections", "Can't get point's connections. Point with id: 7 doesn't exist.", "Condition \"!p_entry\" is true. Returning: Vector<int64_t>()", [&] { EXPECT_TRUE(a->get_point_connections(7).is_empty()); } },
		{ "AStar3D::set_point_disabled", "Can't set if point is disabled. Point with id: 7 doesn't exist.", "Condition \"!p_entry\" is true.", [&] { a->set_point_disabled(7); } },
		{ "AStar3D::is_point_disabled", "Can't get if point is disabled. Point with id: 7 doesn't exist.", "Condition \"!p_entry\" is true. Returning: false", [&] { EXPECT_FALSE(a->is_point_disabled(7)); } },
		{ "AStar3D::connect_points", "Can't connect points. Point with id: 7 doesn't exist.", "Condition \"!a_entry\" is true.", [&] { a->connect_points(7, 1); } },
		{ "AStar3D::connect_points", "Can't connect points. Point with id: 8 doesn't exist.", "Condition \"!b_entry\" is true.", [&] { a->connect_points(1, 8); } },
		{ "AStar3D::disconnect_points", "Can't disconnect points. Point with id: 7 doesn't exist.", "Condition \"!a_entry\" is true.", [&] { a->disconnect_points(7, 1); } },
		{ "AStar3D::disconnect_points", "Can't disconnect points. Point with id: 8 doesn't exist.", "Condition \"!b_entry\" is true.", [&] { a->disconnect_points(1, 8); } },
		{ "AStar3D::get_id_path", "Can't get id path. Point with id: 7 doesn't exist.", "Condition \"!a_entry\" is true. Returning: Vector<int64_t>()", [&] { EXPECT_TRUE(a->get_id_path(7, 1).is_empty()); } },
		{ "AStar3D::get_id_path", "Can't get id path. Point with id: 8 doesn't exist.", "Condition \"!b_entry\" is true. Returning: Vector<int64_t>()", [&] { EXPECT_TRUE(a->get_id_path(1, 8, true).is_empty()); } },
		{ "AStar3D::get_point_path", "Can't get point path. Point with id: 7 doesn't exist.", "Condition \"!a_entry\" is true. Returning: Vector<Vector3>()", [&] { EXPECT_TRUE(a->get_point_path(7, 1).is_empty()); } },
		{ "AStar3D::get_point_path", "Can't get point path. Point with id: 8 doesn't exist.", "Condition \"!b_entry\" is true. Returning: Vector<Vector3>()", [&] { EXPECT_TRUE(a->get_point_path(1, 8).is_empty()); } },
		{ "AStar3D::_estimate_cost", "Can't estimate cost. Point with id: 7 doesn't exist.", "Condition \"!from_entry\" is true. Returning: 0", [&] { EXPECT_EQ(a->_estimate_cost(7, 1), 0.0f); } },
		{ "AStar3D::_estimate_cost", "Can't estimate cost. Point with id: 8 doesn't exist.", "Condition \"!end_entry\" is true. Returning: 0", [&] { EXPECT_EQ(a->_estimate_cost(1, 8), 0.0f); } },
		{ "AStar3D::_compute_cost", "Can't compute cost. Point with id: 7 doesn't exist.", "Condition \"!from_entry\" is true. Returning: 0", [&] { EXPECT_EQ(a->_compute_cost(7, 1), 0.0f); } },
		{ "AStar3D::_compute_cost", "Can't compute cost. Point with id: 8 doesn't exist.", "Condition \"!to_entry\" is true. Returning: 0", [&] { EXPECT_EQ(a->_compute_cost(1, 8), 0.0f); } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message);
		// A fresh capture for each row, so exactly one error is expected and nothing carries over
		// from the row before.
		ErrorCapture capture;
		c.call();
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, c.function);
		EXPECT_EQ(capture.errors[0].message, c.message);
		EXPECT_EQ(capture.errors[0].error, c.error);
	}
	// None of the refused calls may create a point as a side effect, so id 1 is still alone.
	EXPECT_EQ(a->get_point_count(), 1);

	// Pure queries never report.
	ErrorCapture capture;
	EXPECT_FALSE(a->has_point(7));
	EXPECT_FALSE(a->are_points_connected(7, 8));
	// Unlike the two calls above this is not a query, but it is silent too: point 1 exists and has
	// no link to itself, so there is nothing to remove. connect_points with equal ids does report.
	a->disconnect_points(1, 1);
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(AStarTest, LinksKeepTheirDirections) {
	Ref<AStar3D> a;
	a.instantiate();
	for (int i = 1; i <= 3; i++) {
		a->add_point(i, Vector3(real_t(i), 0, 0));
	}
	// One-way 1 -> 2.
	a->connect_points(1, 2, false);
	EXPECT_EQ(ids(a->get_point_connections(1)), (Ids{ 2 }));
	EXPECT_TRUE(a->get_point_connections(2).is_empty());
	EXPECT_TRUE(a->are_points_connected(1, 2, false));
	EXPECT_FALSE(a->are_points_connected(2, 1, false));
	// Without the third argument a link in either direction counts, so this is true although only
	// 1 -> 2 exists. Passing false asks about the given direction alone.
	EXPECT_TRUE(a->are_points_connected(2, 1));
	EXPECT_EQ(ids(a->get_id_path(1, 2)), (Ids{ 1, 2 }));
	// A search follows links only in their own direction, so the way back has no route yet.
	EXPECT_TRUE(a->get_id_path(2, 1).is_empty());

	// Then 2 -> 1 one-way: both links exist.
	a->connect_points(2, 1, false);
	EXPECT_TRUE(a->are_points_connected(1, 2, false));
	EXPECT_TRUE(a->are_points_connected(2, 1, false));
	EXPECT_EQ(ids(a->get_id_path(2, 1)), (Ids{ 2, 1 }));

	// Removing 1 -> 2 leaves 2 -> 1.
	a->disconnect_points(1, 2, false);
	EXPECT_FALSE(a->are_points_connected(1, 2, false));
	EXPECT_TRUE(a->are_points_connected(2, 1, false));
	// The remaining 2 -> 1 is enough for the direction-blind query, while the list of 1 is empty
	// because it holds outgoing links only.
	EXPECT_TRUE(a->are_points_connected(1, 2));
	EXPECT_TRUE(a->get_point_connections(1).is_empty());
	EXPECT_EQ(ids(a->get_point_connections(2)), (Ids{ 1 }));

	// Removing a link that does not exist changes nothing.
	a->disconnect_points(1, 2, false);
	EXPECT_TRUE(a->are_points_connected(2, 1, false));
	// These two points were never linked, and the two-way form must accept that without creating
	// anything.
	a->disconnect_points(1, 3);
	EXPECT_FALSE(a->are_points_connected(1, 3));

	// Removing 1 drops the back link 2 keeps to it: a new 1 is unlinked.
	a->remove_point(1);
	EXPECT_TRUE(a->get_point_connections(2).is_empty());
	a->add_point(1, Vector3());
	EXPECT_FALSE(a->are_points_connected(1, 2));
	// The mirrored case: here the removed point is the target of a one-way link, so the outgoing
	// list of 3 has to be cleaned although 2 had no link back.
	a->connect_points(3, 2, false);
	a->remove_point(2);
	EXPECT_TRUE(a->get_point_connections(3).is_empty());
	EXPECT_FALSE(a->are_points_connected(3, 2));

	// Two-way links disconnect both ways.
	a->add_point(2, Vector3());
	a->connect_points(2, 3);
	EXPECT_EQ(ids(a->get_point_connections(3)), (Ids{ 2 }));
	// The ids are given in the opposite order to connect_points; for a two-way link the order
	// makes no difference.
	a->disconnect_points(3, 2);
	EXPECT_FALSE(a->are_points_connected(2, 3));
	EXPECT_TRUE(a->get_point_connections(2).is_empty());
	EXPECT_TRUE(a->get_point_connections(3).is_empty());
}

TEST_F(AStarTest, CapacityGrowsAndReserves) {
	Ref<AStar3D> a;
	a.instantiate();
	EXPECT_EQ(a->get_point_capacity(), 16);
	// Thirteen points are fewer than the sixteen places, yet the capacity must have doubled by
	// then: the table grows before it is full.
	for (int i = 0; i < 13; i++) {
		a->add_point(i, Vector3());
	}
	EXPECT_EQ(a->get_point_capacity(), 32);
	// The request is rounded up to a power of two, 100 to 128. A later, smaller request does not
	// shrink this table, and clear() drops the points but keeps the capacity.
	a->reserve_space(100);
	EXPECT_EQ(a->get_point_capacity(), 128);
	a->reserve_space(10);
	EXPECT_EQ(a->get_point_capacity(), 128);
	a->clear();
	EXPECT_EQ(a->get_point_capacity(), 128);

	Ref<AStar3D> b;
	b.instantiate();
	// A table without points can be reserved below its initial 16: 5 gives 8. Asking for 1 gives
	// 4, not 1.
	b->reserve_space(5);
	EXPECT_EQ(b->get_point_capacity(), 8);
	b->reserve_space(1);
	EXPECT_EQ(b->get_point_capacity(), 4);
}

TEST_F(AStarTest, ClosestPointPrefersNearestThenLowestId) {
	Ref<AStar3D> a;
	a.instantiate();
	// With no points at all the answer is -1, which cannot be mistaken for an id because negative
	// ids are refused.
	EXPECT_EQ(a->get_closest_point(Vector3()), -1);
	a->add_point(4, Vector3(1, 0, 0));
	a->add_point(2, Vector3(-1, 0, 0));
	a->add_point(3, Vector3(5, 0, 0));
	// Points 4 and 2 are both at distance 1 from the origin. Point 4 was added first, so the
	// result 2 shows that the lower id decides a tie, not the insertion order.
	EXPECT_EQ(a->get_closest_point(Vector3()), 2);
	EXPECT_EQ(a->get_closest_point(Vector3(4, 0, 0)), 3);
	a->set_point_disabled(2);
	EXPECT_EQ(a->get_closest_point(Vector3()), 4);
	// The second argument lets disabled points take part, which brings the tie and its winner 2
	// back.
	EXPECT_EQ(a->get_closest_point(Vector3(), true), 2);
	a->set_point_disabled(4);
	a->set_point_disabled(3);
	EXPECT_EQ(a->get_closest_point(Vector3()), -1);
	// Too far away for the starting bound.
	EXPECT_EQ(a->get_closest_point(Vector3(1e11f, 0, 0), true), -1);
}

TEST_F(AStarTest, ClosestPositionOnEnabledSegments) {
	Ref<AStar3D> a;
	a.instantiate();
	a->add_point(1, Vector3(0, 0, 0));
	a->add_point(2, Vector3(10, 0, 0));
	a->add_point(3, Vector3(10, 10, 0));
	// Without links there are no segments and the result is the zero vector. That equals the real
	// position of point 1, so a caller cannot tell the two cases apart from the value.
	EXPECT_EQ(a->get_closest_position_in_segment(Vector3(3, 3, 0)), Vector3());
	a->connect_points(1, 2, false);
	a->connect_points(3, 2);
	// Segment 1 - 2 is 3 away at (3, 0, 0) and segment 2 - 3 is 7 away at (10, 3, 0), so the first
	// wins. Being linked one way only does not exclude a segment.
	EXPECT_EQ(a->get_closest_position_in_segment(Vector3(3, 3, 0)), Vector3(3, 0, 0));
	// Beyond an end the result is clamped to that end: x = -5 gives 0 here, and y = 14 gives 10 on
	// the other segment below.
	EXPECT_EQ(a->get_closest_position_in_segment(Vector3(-5, 1, 0)), Vector3(0, 0, 0));
	EXPECT_EQ(a->get_closest_position_in_segment(Vector3(12, 14, 0)), Vector3(10, 10, 0));
	a->set_point_disabled(1);
	// One disabled end is enough to drop a segment, so only 2 - 3 is left. Disabling 2, which both
	// segments share, then leaves none.
	EXPECT_EQ(a->get_closest_position_in_segment(Vector3(3, 3, 0)), Vector3(10, 3, 0));
	a->set_point_disabled(2);
	EXPECT_EQ(a->get_closest_position_in_segment(Vector3(3, 3, 0)), Vector3());
}

TEST_F(AStarTest, RoutesFollowCostsAndWeights) {
	Ref<AStar3D> a;
	a.instantiate();
	make_line(*a.ptr());
	EXPECT_EQ(ids(a->get_id_path(0, 4)), (Ids{ 0, 1, 2, 3, 4 }));
	EXPECT_EQ(ids(a->get_id_path(4, 1)), (Ids{ 4, 3, 2, 1 }));
	const Vector<Vector3> pts = a->get_point_path(0, 2);
	ASSERT_EQ(pts.size(), 3);
	EXPECT_EQ(pts[0], Vector3(0, 0, 0));
	EXPECT_EQ(pts[2], Vector3(2, 0, 0));

	// A shortcut 0 -> 4 of length 4 ties with the line; a weight of 2 on 4 makes it worse
	// than nothing but the line also enters 4, so put the detour through 5 instead.
	a->add_point(5, Vector3(2, 1, 0));
	a->connect_points(1, 5);
	a->connect_points(5, 3);
	// The weight multiplies the cost of stepping into the point. Through 2 the stretch from 1 to 3
	// now costs 1 * 3 + 1 = 4, while through 5 it costs two steps of about 1.41, or 2.83, so the
	// detour wins.
	a->set_point_weight_scale(2, 3.0f);
	EXPECT_EQ(ids(a->get_id_path(0, 4)), (Ids{ 0, 1, 5, 3, 4 }));
	// Stepping into 2 is now free, which brings the stretch from 1 to 3 down to 0 + 1 = 1 and
	// makes the straight line cheapest again.
	a->set_point_weight_scale(2, 0.0f);
	EXPECT_EQ(ids(a->get_id_path(0, 4)), (Ids{ 0, 1, 2, 3, 4 }));
	// The start's own weight never counts.
	a->set_point_weight_scale(2, 1.0f);
	a->set_point_weight_scale(0, 100.0f);
	EXPECT_EQ(ids(a->get_id_path(0, 4)), (Ids{ 0, 1, 2, 3, 4 }));

	// A disabled middle point is never entered.
	a->set_point_disabled(2);
	EXPECT_EQ(ids(a->get_id_path(0, 4)), (Ids{ 0, 1, 5, 3, 4 }));
	// Both ways from 1 to 3 are now closed. Without the partial option the result is empty, not
	// the reachable part.
	a->set_point_disabled(5);
	EXPECT_TRUE(a->get_id_path(0, 4).is_empty());
}

TEST_F(AStarTest, StartTargetAndPartialRoutes) {
	Ref<AStar3D> a;
	a.instantiate();
	make_line(*a.ptr());
	// Start equal to target gives a route of that one point, not an empty one, as long as the
	// point is enabled.
	EXPECT_EQ(ids(a->get_id_path(2, 2)), (Ids{ 2 }));
	a->set_point_disabled(2);
	EXPECT_TRUE(a->get_id_path(2, 2).is_empty());
	EXPECT_TRUE(a->get_id_path(2, 2, true).is_empty());
	// A disabled start gives nothing even with a partial route.
	EXPECT_TRUE(a->get_id_path(2, 4, true).is_empty());

	// Unreachable target: the partial route ends at the point nearest to it.
	EXPECT_TRUE(a->get_id_path(0, 4).is_empty());
	// Point 2 is still disabled, so only 0 and 1 can be reached. Point 1 is 3 units from the
	// target and 0 is 4 units away, so the route ends at 1.
	EXPECT_EQ(ids(a->get_id_path(0, 4, true)), (Ids{ 0, 1 }));
	const Vector<Vector3> pts = a->get_point_path(0, 4, true);
	ASSERT_EQ(pts.size(), 2);
	EXPECT_EQ(pts[1], Vector3(1, 0, 0));

	// Disabled target: never the end of a partial route.
	a->set_point_disabled(2, false);
	a->set_point_disabled(4);
	EXPECT_TRUE(a->get_id_path(0, 4).is_empty());
	// Point 2 is enabled again, so the search gets as far as 3, which is 1 unit from the disabled
	// target.
	EXPECT_EQ(ids(a->get_id_path(0, 4, true)), (Ids{ 0, 1, 2, 3 }));

	// A start with no usable neighbour: the start alone.
	a->set_point_disabled(1);
	EXPECT_EQ(ids(a->get_id_path(0, 3, true)), (Ids{ 0 }));
	EXPECT_TRUE(a->get_id_path(0, 3, false).is_empty());
}

TEST_F(AStarTest, EqualRoutesPreferTheOpenPointFurthestFromTheStart) {
	// A diamond 1 -> {2, 3} -> 4 with equal costs: the neighbour linked first wins.
	for (int order = 0; order < 2; order++) {
		// The graph is rebuilt for each order because the order of the links is what is being
		// tested. Every step has length sqrt(2), so neither cost nor distance to 4 can decide
		// between 2 and 3, and swapping the links must swap the winner whatever the ids are.
		Ref<AStar3D> a;
		a.instantiate();
		a->add_point(1, Vector3(0, 0, 0));
		a->add_point(2, Vector3(1, 1, 0));
		a->add_point(3, Vector3(1, -1, 0));
		a->add_point(4, Vector3(2, 0, 0));
		if (order == 0) {
			a->connect_points(1, 2);
			a->connect_points(1, 3);
		} else {
			a->connect_points(1, 3);
			a->connect_points(1, 2);
		}
		a->connect_points(2, 4);
		a->connect_points(3, 4);
		EXPECT_EQ(ids(a->get_id_path(1, 4)), order == 0 ? (Ids{ 1, 2, 4 }) : (Ids{ 1, 3, 4 }));
		// Repeated searches agree.
		EXPECT_EQ(ids(a->get_id_path(1, 4)), order == 0 ? (Ids{ 1, 2, 4 }) : (Ids{ 1, 3, 4 }));
	}
}

TEST_F(AStarTest, GridRoutesAreShortest) {
	// A 6x6 grid with 4-neighbour links and a wall; the route length must be the Manhattan
	// detour around it.
	Ref<AStar3D> a;
	a.instantiate();
	// Row by row numbering, unique while x stays within 0 to 5: cell (3, 4) becomes 4 * 6 + 3 =
	// 27.
	auto id = [](int x, int y) { return int64_t(y * 6 + x); };
	for (int y = 0; y < 6; y++) {
		for (int x = 0; x < 6; x++) {
			a->add_point(id(x, y), Vector3(real_t(x), real_t(y), 0));
		}
	}
	for (int y = 0; y < 6; y++) {
		for (int x = 0; x < 6; x++) {
			// Each cell links only to its right and lower neighbour; the links are two-way, so
			// every pair is covered once. The bounds keep the last column from linking to the
			// start of the next row, since id(6, 0) would be the same as id(0, 1).
			if (x + 1 < 6) {
				a->connect_points(id(x, y), id(x + 1, y));
			}
			if (y + 1 < 6) {
				a->connect_points(id(x, y), id(x, y + 1));
			}
		}
	}
	// The wall fills column 3 from y = 0 to 4, which leaves (3, 5) as the only way through.
	for (int y = 0; y < 5; y++) {
		a->set_point_disabled(id(3, y));
	}
	const Ids path = ids(a->get_id_path(id(0, 0), id(5, 0)));
	ASSERT_EQ(path.size(), 16u); // 5 across, 5 down and 5 up, plus the start.
	// The length alone does not prove a valid route, so each step must also follow a link and
	// enter an enabled cell. Starting at 1 gives every entry checked a predecessor.
	for (size_t i = 1; i < path.size(); i++) {
		EXPECT_TRUE(a->are_points_connected(path[i - 1], path[i]));
		EXPECT_FALSE(a->is_point_disabled(path[i]));
	}
}

TEST_F(AStarTest, ScriptCostHooksReplaceTheDefaults) {
	Ref<AStar3D> a;
	a.instantiate();
	make_line(*a.ptr());
	a->add_point(5, Vector3(2, 5, 0));
	a->connect_points(0, 5);
	a->connect_points(5, 4);
	// By distance the way through 5 costs 2 * sqrt(29), about 10.8, against 4 for the line, so the
	// hooks below have to overturn a clear preference.
	EXPECT_EQ(ids(a->get_id_path(0, 4)), (Ids{ 0, 1, 2, 3, 4 }));

	HookScriptInstance *script = memnew(HookScriptInstance);
	// Steps into the line points cost 10; steps into 4 or 5 cost 1.
	script->compute = [](int64_t, int64_t p_to) { return Variant(p_to == 4 || p_to == 5 ? 1.0 : 10.0); };
	// An int result is converted as a float.
	script->estimate = [](int64_t, int64_t) { return Variant(int64_t(0)); };
	a->set_script_instance(script);
	// By the hook the line costs 10 + 10 + 10 + 1 = 31 and the way through 5 costs 1 + 1 = 2. The
	// estimate is 0 everywhere, so the positions have no say.
	EXPECT_EQ(ids(a->get_id_path(0, 4)), (Ids{ 0, 5, 4 }));
	EXPECT_EQ(a->_compute_cost(0, 1), 10.0f);
	EXPECT_EQ(a->_estimate_cost(0, 4), 0.0f);

	// A script without the hooks falls back to the distances.
	script->compute = nullptr;
	// The instance stays attached; an empty handler makes callp answer with an invalid method, and
	// the graph must then use its own distances.
	script->estimate = nullptr;
	EXPECT_EQ(a->_compute_cost(0, 5), Vector3(0, 0, 0).distance_to(Vector3(2, 5, 0)));
	EXPECT_EQ(ids(a->get_id_path(0, 4)), (Ids{ 0, 1, 2, 3, 4 }));
	a->set_script_instance(nullptr);
}

TEST_F(AStarTest, NeighborFilterIsAskedOnlyWhenEnabled) {
	Ref<AStar3D> a;
	a.instantiate();
	make_line(*a.ptr());
	// Declared after the graph, so it is destroyed first. The script holding its address is
	// detached at the end of the test for that reason.
	int calls = 0;
	HookScriptInstance *script = memnew(HookScriptInstance);
	script->filter_calls = &calls;
	// A true answer rejects the neighbour, so this handler blocks every step once the filter is
	// switched on.
	script->filter = [](int64_t, int64_t) { return Variant(true); };
	a->set_script_instance(script);

	EXPECT_FALSE(a->is_neighbor_filter_enabled());
	EXPECT_EQ(ids(a->get_id_path(0, 4)), (Ids{ 0, 1, 2, 3, 4 }));
	// The handler would have blocked the route, so a full route and a count of zero together show
	// that the hook was not consulted.
	EXPECT_EQ(calls, 0);

	a->set_neighbor_filter_enabled(true);
	EXPECT_TRUE(a->is_neighbor_filter_enabled());
	EXPECT_TRUE(a->get_id_path(0, 4).is_empty());
	// No step out of 0 is allowed, which leaves the start as the whole partial route.
	EXPECT_EQ(ids(a->get_id_path(0, 4, true)), (Ids{ 0 }));
	EXPECT_GT(calls, 0);

	// Veto only the step into 2 from 1.
	script->filter = [](int64_t p_from, int64_t p_to) { return Variant(p_from == 1 && p_to == 2); };
	EXPECT_EQ(ids(a->get_id_path(0, 4, true)), (Ids{ 0, 1 }));

	// No override: the same routes as without the filter.
	script->filter = nullptr;
	// The filter is still enabled here. A hook that is not defined counts as no objection, not as
	// a rejection.
	EXPECT_EQ(ids(a->get_id_path(0, 4)), (Ids{ 0, 1, 2, 3, 4 }));
	a->set_script_instance(nullptr);
}

TEST_F(AStarTest, Graph2DForwardsAndRunsItsOwnSearch) {
	Ref<AStar2D> a;
	a.instantiate();
	EXPECT_EQ(a->get_point_capacity(), 16);
	for (int i = 0; i < 4; i++) {
		// The y coordinate alternates, giving (0, 0), (1, 1), (2, 0) and (3, 1), so the way over
		// point 1 is longer than the direct link from 0 to 2.
		a->add_point(i, Vector2(real_t(i), real_t(i % 2)));
	}
	a->connect_points(0, 1);
	a->connect_points(1, 2);
	a->connect_points(2, 3, false);
	a->connect_points(0, 2);
	EXPECT_EQ(a->get_point_count(), 4);
	EXPECT_EQ(a->get_point_position(3), Vector2(3, 1));
	a->set_point_position(3, Vector2(3, 0));
	EXPECT_EQ(a->get_point_position(3), Vector2(3, 0));
	EXPECT_EQ(ids(a->get_point_ids()), (Ids{ 0, 1, 2, 3 }));
	// Connections come in the order the links were made, not by id: 1 - 2, then 2 -> 3, then 0 -
	// 2.
	EXPECT_EQ(ids(a->get_point_connections(2)), (Ids{ 1, 3, 0 }));
	EXPECT_TRUE(a->are_points_connected(2, 3, false));
	EXPECT_FALSE(a->are_points_connected(3, 2, false));
	EXPECT_EQ(a->get_closest_point(Vector2(2.9f, 0.2f)), 3);
	// Point 3 was moved to (3, 0), so the one-way segment from 2 to 3 lies on y = 0 and the query
	// at x = 2.5 lands inside it.
	EXPECT_EQ(a->get_closest_position_in_segment(Vector2(2.5f, -3)), Vector2(2.5f, 0));
	EXPECT_EQ(a->get_available_point_id(), 4);

	EXPECT_EQ(ids(a->get_id_path(0, 3)), (Ids{ 0, 2, 3 }));
	const Vector<Vector2> pts = a->get_point_path(0, 3);
	ASSERT_EQ(pts.size(), 3);
	EXPECT_EQ(pts[1], Vector2(2, 0));
	// The only link at 3 points towards it, so no route can leave it.
	EXPECT_TRUE(a->get_id_path(3, 0).is_empty());
	// The direct step into 2 now costs 2 * 5 = 10. Going over 1 costs 1.41 + 1.41 * 5, about 8.5,
	// so the longer way becomes the cheaper one.
	a->set_point_weight_scale(2, 5.0f);
	EXPECT_EQ(a->get_point_weight_scale(2), 5.0f);
	// Both routes enter 2; the longer way round enters it with the shorter step.
	EXPECT_EQ(ids(a->get_id_path(0, 3)), (Ids{ 0, 1, 2, 3 }));

	// The hooks of the 2D object are the ones asked.
	HookScriptInstance *script = memnew(HookScriptInstance);
	script->compute = [](int64_t p_from, int64_t p_to) { return Variant((p_from == 0 && p_to == 2) ? 100.0 : 1.0); };
	a->set_script_instance(script);
	// Puts the weight back to neutral, so that the next route is decided by the hook: 100 for the
	// step from 0 to 2 against 1 + 1 over point 1.
	a->set_point_weight_scale(2, 1.0f);
	EXPECT_EQ(ids(a->get_id_path(0, 3)), (Ids{ 0, 1, 2, 3 }));

	a->set_neighbor_filter_enabled(true);
	script->filter = [](int64_t, int64_t p_to) { return Variant(p_to == 1); };
	// Point 1 is rejected by the filter, so the route has to take the step costing 100: a veto
	// outranks any cost.
	EXPECT_EQ(ids(a->get_id_path(0, 3)), (Ids{ 0, 2, 3 }));
	a->set_script_instance(nullptr);

	a->set_point_disabled(2);
	EXPECT_TRUE(a->is_point_disabled(2));
	// With 2 disabled only 0 and 1 can be reached. Point 1 is about 2.24 from the target at (3, 0)
	// and 0 is 3 away, so the partial route ends at 1.
	EXPECT_EQ(ids(a->get_id_path(0, 3, true)), (Ids{ 0, 1 }));
	a->disconnect_points(0, 1);
	EXPECT_FALSE(a->are_points_connected(0, 1));
	a->remove_point(1);
	EXPECT_FALSE(a->has_point(1));
	a->reserve_space(64);
	// A request that is already a power of two is kept as it is.
	EXPECT_EQ(a->get_point_capacity(), 64);
	a->clear();
	EXPECT_EQ(a->get_point_count(), 0);
}

TEST_F(AStarTest, Graph2DReportsUnderItsOwnAndTheInnerNames) {
	Ref<AStar2D> a;
	a.instantiate();
	a->add_point(1, Vector2());
	struct Case {
		const char *function;
		const char *message;
		const char *error;
		std::function<void()> call;
	};
	// The plain accessor reports as AStar3D because the call is forwarded to the inner graph. The
	// route searches and cost functions look the ids up themselves and report as AStar2D, with
	// their own condition and return type in the text.
	const std::vector<Case> cases = {
		{ "AStar3D::get_point_position", "Can't get point's position. Point with id: 9 doesn't exist.", "Condition \"!point_entry\" is true. Returning: Vector3()", [&] { EXPECT_EQ(a->get_point_position(9), Vector2()); } },
		{ "AStar2D::get_id_path", "Can't get id path. Point with id: 9 doesn't exist.", "Condition \"!to_entry\" is true. Returning: Vector<int64_t>()", [&] { EXPECT_TRUE(a->get_id_path(1, 9).is_empty()); } },
		{ "AStar2D::get_point_path", "Can't get point path. Point with id: 9 doesn't exist.", "Condition \"!a_entry\" is true. Returning: Vector<Vector2>()", [&] { EXPECT_TRUE(a->get_point_path(9, 1).is_empty()); } },
		{ "AStar2D::_estimate_cost", "Can't estimate cost. Point with id: 9 doesn't exist.", "Condition \"!end_entry\" is true. Returning: 0", [&] { EXPECT_EQ(a->_estimate_cost(1, 9), 0.0f); } },
		{ "AStar2D::_compute_cost", "Can't compute cost. Point with id: 9 doesn't exist.", "Condition \"!from_entry\" is true. Returning: 0", [&] { EXPECT_EQ(a->_compute_cost(9, 1), 0.0f); } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message);
		ErrorCapture capture;
		c.call();
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, c.function);
		EXPECT_EQ(capture.errors[0].message, c.message);
		EXPECT_EQ(capture.errors[0].error, c.error);
	}
}

TEST_F(AStarTest, BoundMethodsAndPropertyWorkThroughTheClassDatabase) {
	// Both classes are registered first, since the lookups and the calls by name below go through
	// the class database.
	ClassDB::register_class<AStar3D>();
	ClassDB::register_class<AStar2D>();
	for (const char *cls : { "AStar3D", "AStar2D" }) {
		SCOPED_TRACE(cls);
		for (const char *m : { "get_available_point_id", "add_point", "get_point_position", "set_point_position",
					 "get_point_weight_scale", "set_point_weight_scale", "remove_point", "has_point",
					 "get_point_connections", "get_point_ids", "set_point_disabled", "is_point_disabled",
					 "set_neighbor_filter_enabled", "is_neighbor_filter_enabled", "connect_points",
					 "disconnect_points", "are_points_connected", "get_point_count", "get_point_capacity",
					 "reserve_space", "clear", "get_closest_point", "get_closest_position_in_segment",
					 "get_point_path", "get_id_path" }) {
			// The method name is added to the message because the trace above gives only the
			// class.
			EXPECT_TRUE(ClassDB::has_method(cls, m)) << m;
		}
	}

	Ref<AStar3D> a;
	a.instantiate();
	make_line(*a.ptr());
	// Defaults fill the omitted arguments.
	const Variant from = int64_t(0);
	const Variant to = int64_t(3);
	// callp takes pointers to the arguments, so the Variants have to stay alive until the call
	// returns.
	const Variant *args[2] = { &from, &to };
	Callable::CallError ce;
	const Variant path = a->callp("get_id_path", args, 2, ce);
	ASSERT_EQ(ce.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(ids(Vector<int64_t>(path)), (Ids{ 0, 1, 2, 3 }));

	const Variant id = int64_t(7);
	const Variant pos = Vector3(1, 2, 3);
	const Variant *add_args[2] = { &id, &pos };
	a->callp("add_point", add_args, 2, ce);
	ASSERT_EQ(ce.error, Callable::CallError::CALL_OK);
	// The weight was left out of the call by name, so this checks that the bound default is 1.0,
	// the same as for a direct C++ call.
	EXPECT_EQ(a->get_point_weight_scale(7), 1.0f);

	bool valid = false;
	a->set("neighbor_filter_enabled", true, &valid);
	EXPECT_TRUE(valid);
	// Read through the C++ getter to show that setting the property by name reached the object;
	// the next line checks the way back.
	EXPECT_TRUE(a->is_neighbor_filter_enabled());
	EXPECT_EQ(bool(a->get("neighbor_filter_enabled")), true);

	Ref<AStar2D> b;
	b.instantiate();
	b->set("neighbor_filter_enabled", true, &valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(b->is_neighbor_filter_enabled());
}

} // namespace
