// The separating-axis narrow phase: random shape pairs against an independent distance model
// (tools/gen_sat_2d_cases.py), the caller's point order and swap flag, the axis cache, margins,
// casts, the contact generators and the refusals of shapes it does not handle.

#include "modules/zunar_physics_2d/zunar_collision_solver_2d_sat.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include "core/math/transform_2d.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct SatCaseRow {
	int type_a;
	float data_a[12];
	float xform_a[4];
	float motion_a[2];
	int type_b;
	float data_b[12];
	float xform_b[4];
	int collide;
	float depth;
};

const SatCaseRow sat_case_rows[] = {
#include "tests/modules/zunar_physics_2d/sat_2d_cases.inc"
};

std::unique_ptr<ZunarShape2D> sat_test_make_shape(int p_type, const float *p_data) {
	switch (p_type) {
		case PhysicsServer2D::SHAPE_SEGMENT:
			return std::make_unique<ZunarSegmentShape2D>(Vector2(p_data[0], p_data[1]), Vector2(p_data[2], p_data[3]));
		case PhysicsServer2D::SHAPE_CIRCLE:
			return std::make_unique<ZunarCircleShape2D>(p_data[0]);
		case PhysicsServer2D::SHAPE_RECTANGLE:
			return std::make_unique<ZunarRectangleShape2D>(Vector2(p_data[0], p_data[1]));
		case PhysicsServer2D::SHAPE_CAPSULE:
			return std::make_unique<ZunarCapsuleShape2D>(p_data[0], p_data[1]);
		default: {
			auto polygon = std::make_unique<ZunarConvexPolygonShape2D>();
			std::vector<Vector2> points;
			for (int i = 0; i < int(p_data[0]); i++) {
				points.emplace_back(p_data[1 + 2 * i], p_data[2 + 2 * i]);
			}
			polygon->set_points(points);
			return polygon;
		}
	}
}

Transform2D sat_test_xform(const float *p_x) {
	return Transform2D(p_x[0], p_x[1], -p_x[1], p_x[0], p_x[2], p_x[3]);
}

struct SatContacts {
	std::vector<std::pair<Vector2, Vector2>> pairs;
	static void record(const Vector2 &p_a, const Vector2 &p_b, void *p_user) {
		static_cast<SatContacts *>(p_user)->pairs.emplace_back(p_a, p_b);
	}
	real_t deepest() const {
		real_t d = 0;
		for (const auto &p : pairs) {
			d = std::max(d, (p.first - p.second).length());
		}
		return d;
	}
};

TEST(ZunarSat2DTest, RandomPairsAgreeWithDistanceModel) {
	int depth_checked = 0;
	for (size_t i = 0; i < std::size(sat_case_rows); i++) {
		const SatCaseRow &row = sat_case_rows[i];
		SCOPED_TRACE(testing::Message() << "case " << i << " types " << row.type_a << "/" << row.type_b);
		auto a = sat_test_make_shape(row.type_a, row.data_a);
		auto b = sat_test_make_shape(row.type_b, row.data_b);
		const Transform2D ta = sat_test_xform(row.xform_a), tb = sat_test_xform(row.xform_b);
		const Vector2 motion(row.motion_a[0], row.motion_a[1]);
		SatContacts contacts;
		const bool hit = sat_2d_calculate_penetration(a.get(), ta, motion, b.get(), tb, Vector2(), &SatContacts::record, &contacts);
		EXPECT_EQ(hit, bool(row.collide));
		EXPECT_EQ(hit, !contacts.pairs.empty());
		if (row.depth >= 0) {
			depth_checked++;
			EXPECT_NEAR(contacts.deepest(), row.depth, 2e-3f);
		}
		// Asked the other way round, the same contacts arrive with their points exchanged.
		SatContacts reversed;
		const bool hit_reversed = sat_2d_calculate_penetration(b.get(), tb, Vector2(), a.get(), ta, motion, &SatContacts::record, &reversed);
		EXPECT_EQ(hit_reversed, hit);
		if (row.depth >= 0) {
			EXPECT_NEAR(reversed.deepest(), row.depth, 2e-3f);
		}
	}
	EXPECT_GT(depth_checked, 50);
}

TEST(ZunarSat2DTest, PointOrderFollowsCallerAndSwapFlag) {
	// A unit circle at the origin and a rectangle whose left face enters it by 0.25.
	ZunarCircleShape2D circle(1);
	ZunarRectangleShape2D box(Vector2(1, 1));
	const Transform2D tc, tb(1, 0, 0, 1, 1.75f, 0);
	for (bool swap : { false, true }) {
		SatContacts contacts;
		ASSERT_TRUE(sat_2d_calculate_penetration(&box, tb, Vector2(), &circle, tc, Vector2(), &SatContacts::record, &contacts, swap));
		ASSERT_EQ(contacts.pairs.size(), 1u);
		const Vector2 on_box = swap ? contacts.pairs[0].second : contacts.pairs[0].first;
		const Vector2 on_circle = swap ? contacts.pairs[0].first : contacts.pairs[0].second;
		EXPECT_NEAR(on_box.x, 0.75f, 1e-5f);
		EXPECT_NEAR(on_box.y, 0.0f, 1e-5f);
		EXPECT_NEAR(on_circle.x, 1.0f, 1e-5f);
		EXPECT_NEAR(on_circle.y, 0.0f, 1e-5f);
	}
}

TEST(ZunarSat2DTest, ParallelBoxesGiveTwoContacts) {
	// Two unit boxes, the upper one sunk 0.1 into the lower and shifted by 0.5: the overlap runs
	// from x = -0.5 to x = 1 on the faces y = 1 (lower top) and y = 0.9 (upper bottom).
	ZunarRectangleShape2D box(Vector2(1, 1));
	const Transform2D lower, upper(1, 0, 0, 1, 0.5f, 1.9f);
	SatContacts contacts;
	ASSERT_TRUE(sat_2d_calculate_penetration(&box, upper, Vector2(), &box, lower, Vector2(), &SatContacts::record, &contacts));
	ASSERT_EQ(contacts.pairs.size(), 2u);
	std::vector<float> xs;
	for (const auto &p : contacts.pairs) {
		EXPECT_NEAR(p.first.y, 0.9f, 1e-5f);
		EXPECT_NEAR(p.second.y, 1.0f, 1e-5f);
		EXPECT_NEAR(p.first.x, p.second.x, 1e-5f);
		xs.push_back(p.first.x);
	}
	std::sort(xs.begin(), xs.end());
	EXPECT_NEAR(xs[0], -0.5f, 1e-5f);
	EXPECT_NEAR(xs[1], 1.0f, 1e-5f);
}

TEST(ZunarSat2DTest, AxisCacheKeepsSeparatingAxis) {
	ZunarCircleShape2D circle(1);
	const Transform2D t1, t2(1, 0, 0, 1, 3, 0);
	Vector2 cache;
	SatContacts contacts;
	EXPECT_FALSE(sat_2d_calculate_penetration(&circle, t1, Vector2(), &circle, t2, Vector2(), &SatContacts::record, &contacts, false, &cache));
	EXPECT_TRUE(contacts.pairs.empty());
	// The axis from B's centre toward A's.
	EXPECT_NEAR(cache.x, -1.0f, 1e-6f);
	EXPECT_NEAR(cache.y, 0.0f, 1e-6f);
	// Once they overlap, contacts clear the cache.
	const Transform2D t3(1, 0, 0, 1, 1.5f, 0);
	EXPECT_TRUE(sat_2d_calculate_penetration(&circle, t1, Vector2(), &circle, t3, Vector2(), &SatContacts::record, &contacts, false, &cache));
	EXPECT_EQ(cache, Vector2());
	// Coincident centres probe the axis (0, 1).
	contacts.pairs.clear();
	EXPECT_TRUE(sat_2d_calculate_penetration(&circle, t1, Vector2(), &circle, t1, Vector2(), &SatContacts::record, &contacts));
	ASSERT_EQ(contacts.pairs.size(), 1u);
	EXPECT_NEAR(std::abs(contacts.pairs[0].first.y - contacts.pairs[0].second.y), 2.0f, 1e-5f);
}

TEST(ZunarSat2DTest, NullCallbackOnlyAnswersAndKeepsCache) {
	ZunarCircleShape2D circle(1);
	Vector2 cache(0, 1);
	EXPECT_TRUE(sat_2d_calculate_penetration(&circle, Transform2D(), Vector2(), &circle, Transform2D(1, 0, 0, 1, 1, 0), Vector2(), nullptr, nullptr, false, &cache));
	EXPECT_EQ(cache, Vector2(0, 1));
}

TEST(ZunarSat2DTest, MarginsWidenBothShapes) {
	// Two boxes 0.3 apart face to face: apart without margins, touching with 0.2 each.
	ZunarRectangleShape2D box(Vector2(1, 1));
	const Transform2D left, right(1, 0, 0, 1, 2.3f, 0);
	SatContacts contacts;
	EXPECT_FALSE(sat_2d_calculate_penetration(&box, left, Vector2(), &box, right, Vector2(), &SatContacts::record, &contacts));
	EXPECT_FALSE(sat_2d_calculate_penetration(&box, left, Vector2(), &box, right, Vector2(), &SatContacts::record, &contacts, false, nullptr, 0.1f, 0.1f));
	EXPECT_TRUE(sat_2d_calculate_penetration(&box, left, Vector2(), &box, right, Vector2(), &SatContacts::record, &contacts, false, nullptr, 0.2f, 0.2f));
	ASSERT_FALSE(contacts.pairs.empty());
	for (const auto &p : contacts.pairs) {
		// Each support point moved toward the other shape by its own margin.
		EXPECT_NEAR(p.first.x, 1.2f, 1e-5f);
		EXPECT_NEAR(p.second.x, 1.1f, 1e-5f);
	}
}

TEST(ZunarSat2DTest, CastReachesAndMovesSupports) {
	// A circle swept 4 to the right passes through a box 3 away; swept away it misses.
	ZunarCircleShape2D circle(0.5f);
	ZunarRectangleShape2D box(Vector2(0.5f, 0.5f));
	const Transform2D tc, tb(1, 0, 0, 1, 3, 0);
	SatContacts contacts;
	EXPECT_TRUE(sat_2d_calculate_penetration(&circle, tc, Vector2(4, 0), &box, tb, Vector2(), &SatContacts::record, &contacts));
	EXPECT_FALSE(sat_2d_calculate_penetration(&circle, tc, Vector2(-4, 0), &box, tb, Vector2(), nullptr, nullptr));
	// A cast across the normal stretches a single support point into two.
	Vector2 points[2];
	int amount = 0;
	circle.cast_supports(Vector2(0, 2), Vector2(1, 0), tc, points, amount);
	ASSERT_EQ(amount, 2);
	EXPECT_EQ(points[0], Vector2(0.5f, 0));
	EXPECT_EQ(points[1], Vector2(0.5f, 2));
	// A cast along the normal moves the support by the cast; one pointing away leaves it.
	circle.cast_supports(Vector2(1, 0), Vector2(1, 0), tc, points, amount);
	ASSERT_EQ(amount, 1);
	EXPECT_EQ(points[0], Vector2(1.5f, 0));
	circle.cast_supports(Vector2(-1, 0), Vector2(1, 0), tc, points, amount);
	EXPECT_EQ(points[0], Vector2(0.5f, 0));
}

TEST(ZunarSat2DTest, CapsuleOnCapsuleSideGivesOnePair) {
	// A vertical capsule pressing 0.1 into the middle of a horizontal one's straight side.
	ZunarCapsuleShape2D capsule(0.5f, 4);
	const Transform2D lying(0, 1, -1, 0, 0, 0); // local y along world -x
	const Transform2D standing(1, 0, 0, 1, 0.3f, 2.4f);
	SatContacts contacts;
	ASSERT_TRUE(sat_2d_calculate_penetration(&capsule, standing, Vector2(), &capsule, lying, Vector2(), &SatContacts::record, &contacts));
	ASSERT_EQ(contacts.pairs.size(), 1u);
	EXPECT_NEAR(contacts.pairs[0].first.x, 0.3f, 1e-5f);
	EXPECT_NEAR(contacts.pairs[0].first.y, 0.4f, 1e-5f);
	EXPECT_NEAR(contacts.pairs[0].second.x, 0.3f, 1e-5f);
	EXPECT_NEAR(contacts.pairs[0].second.y, 0.5f, 1e-5f);
}

TEST(ZunarSat2DTest, RefusesShapesOutsideTheConvexKinds) {
	ZunarWorldBoundaryShape2D boundary;
	ZunarCircleShape2D circle(1);
	ErrorCapture capture;
	EXPECT_FALSE(sat_2d_calculate_penetration(&boundary, Transform2D(), Vector2(), &circle, Transform2D(), Vector2(), nullptr, nullptr));
	EXPECT_EQ(capture.last_error(), "Condition \"type_A == PhysicsServer2D::SHAPE_WORLD_BOUNDARY\" is true. Returning: false");
	EXPECT_FALSE(sat_2d_calculate_penetration(&circle, Transform2D(), Vector2(), &boundary, Transform2D(), Vector2(), nullptr, nullptr));
	EXPECT_EQ(capture.last_error(), "Condition \"type_B == PhysicsServer2D::SHAPE_WORLD_BOUNDARY\" is true. Returning: false");
}

TEST(ZunarSat2DTest, PolygonWithoutVerticesCollidesWithoutContacts) {
	ZunarConvexPolygonShape2D empty;
	ZunarRectangleShape2D box(Vector2(1, 1));
	{
		ErrorCapture capture;
		EXPECT_FALSE(empty.set_points({}));
		EXPECT_FALSE(empty.set_points({ Vector2(0, 0), Vector2(NAN, 1), Vector2(1, 0) }));
		EXPECT_EQ(empty.get_point_count(), 0);
	}
	SatContacts contacts;
	ErrorCapture capture;
	// Its range is the point 0, inside the box's on every axis: an overlap without support points.
	EXPECT_TRUE(sat_2d_calculate_penetration(&empty, Transform2D(), Vector2(), &box, Transform2D(), Vector2(), &SatContacts::record, &contacts));
	EXPECT_TRUE(contacts.pairs.empty());
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Convex polygon shape support not found.");
}

TEST(ZunarSat2DTest, ShapeSupportsAndRanges) {
	ZunarRectangleShape2D box(Vector2(2, 1));
	Vector2 pts[2];
	int amount = 0;
	box.get_supports(Vector2(0, -1), pts, amount);
	ASSERT_EQ(amount, 2);
	EXPECT_EQ(pts[0], Vector2(2, -1));
	EXPECT_EQ(pts[1], Vector2(-2, -1));
	box.get_supports(Vector2(-0.6f, 0.8f), pts, amount);
	ASSERT_EQ(amount, 1);
	EXPECT_EQ(pts[0], Vector2(-2, 1));
	ZunarSegmentShape2D segment(Vector2(0, 0), Vector2(2, 0));
	// Tilted 1 degree from the normal: a single end point.
	const float c = std::cos(float(M_PI) / 180.0f), s = std::sin(float(M_PI) / 180.0f);
	segment.get_supports(Vector2(s, -c), pts, amount);
	ASSERT_EQ(amount, 1);
	EXPECT_EQ(pts[0], Vector2(2, 0));
	segment.get_supports(Vector2(0, -1), pts, amount);
	EXPECT_EQ(amount, 2);
	// A capsule of height 2r never gives two points.
	ZunarCapsuleShape2D round(1, 2);
	round.get_supports(Vector2(1, 0), pts, amount);
	EXPECT_EQ(amount, 1);
	real_t mn, mx;
	ZunarCircleShape2D circle(1);
	// A scale of 3 along x widens the circle's range threefold.
	circle.project_rangev(Vector2(1, 0), Transform2D(3, 0, 0, 1, 5, 0), mn, mx);
	EXPECT_FLOAT_EQ(mn, 2);
	EXPECT_FLOAT_EQ(mx, 8);
	circle.project_range_castv(Vector2(-10, 0), Vector2(1, 0), Transform2D(), mn, mx);
	EXPECT_FLOAT_EQ(mn, -11);
	EXPECT_FLOAT_EQ(mx, 1);
}

} // namespace

namespace {

TEST(ZunarSatContactGeneratorTest, OrdersListsAndFiltersPairs) {
	SatContacts contacts;
	ContactCollector2D collector;
	collector.callback = &SatContacts::record;
	collector.user_data = &contacts;
	// Two points against one: the lists are exchanged, so the single point reaches the callback
	// second again, paired with its closest point on the unclamped line through the other two.
	collector.normal = Vector2(0, 1);
	const Vector2 two[2] = { Vector2(0, 0), Vector2(1, 0) };
	const Vector2 one[1] = { Vector2(3, -0.5f) };
	_generate_contacts_from_supports(two, 2, one, 1, &collector);
	ASSERT_EQ(contacts.pairs.size(), 1u);
	EXPECT_EQ(contacts.pairs[0].first, Vector2(3, 0));
	EXPECT_EQ(contacts.pairs[0].second, Vector2(3, -0.5f));
	EXPECT_TRUE(collector.swapped);
	EXPECT_EQ(collector.normal, Vector2(0, -1));

	// Coinciding line points: the first one is taken.
	contacts.pairs.clear();
	collector.swapped = false;
	const Vector2 same[2] = { Vector2(2, 2), Vector2(2, 2) };
	_generate_contacts_from_supports(one, 1, same, 2, &collector);
	ASSERT_EQ(contacts.pairs.size(), 1u);
	EXPECT_EQ(contacts.pairs[0].second, Vector2(2, 2));

	// Two and two with the normal (0, 1) from B toward A: A's face at y = 0.5 lies below B's face at
	// y = 1 (penetrating) over x in [1, 2]; a pair closer than 1e-5 along the normal is dropped.
	contacts.pairs.clear();
	collector.normal = Vector2(0, 1);
	const Vector2 a_face[2] = { Vector2(1, 0.5f), Vector2(3, 0.5f) };
	const Vector2 b_face[2] = { Vector2(0, 1), Vector2(2, 1) };
	_generate_contacts_from_supports(a_face, 2, b_face, 2, &collector);
	ASSERT_EQ(contacts.pairs.size(), 2u);
	EXPECT_EQ(contacts.pairs[0].first, Vector2(1, 0.5f));
	EXPECT_EQ(contacts.pairs[0].second, Vector2(1, 1));
	EXPECT_EQ(contacts.pairs[1].first, Vector2(2, 0.5f));
	EXPECT_EQ(contacts.pairs[1].second, Vector2(2, 1));
	contacts.pairs.clear();
	const Vector2 grazing[2] = { Vector2(1, 1 - 1e-6f), Vector2(3, 1 - 1e-6f) };
	_generate_contacts_from_supports(grazing, 2, b_face, 2, &collector);
	EXPECT_TRUE(contacts.pairs.empty());
}

} // namespace
