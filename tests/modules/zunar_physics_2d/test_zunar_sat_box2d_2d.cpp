// The separating-axis narrow phase against Box2D 2.4 (libbox2d, a test-only link) on random
// placements: circle, polygon and edge pairs against its manifolds, capsules against its distance
// routine with a two-point proxy and a radius, and the direct space state's cast_motion against its
// shape cast. Polygons and edges get a skin radius of 0, so both engines see the same geometry.

#include "modules/zunar_physics_2d/zunar_collision_solver_2d_sat.h"
#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include "core/math/transform_2d.h"
#include "core/variant/variant.h"
#include "servers/physics_2d/physics_direct_space_state_2d.h"

#include <box2d/b2_distance.h>
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// One shape in both engines' terms.
struct Box2DPeerShape {
	std::unique_ptr<ZunarShape2D> ours;
	std::unique_ptr<b2Shape> theirs;
	// For capsules and segments: the core points and the radius of the distance proxy.
	std::vector<b2Vec2> core;
	float radius = 0;
	Variant data; // what the server's shape_set_data takes
	RID (ZunarPhysicsServer2D::*create)() = &ZunarPhysicsServer2D::circle_shape_create;
};

enum Box2DPeerKind {
	BOX2D_PEER_CIRCLE,
	BOX2D_PEER_BOX,
	BOX2D_PEER_POLYGON,
	BOX2D_PEER_EDGE,
	BOX2D_PEER_CAPSULE,
};

Box2DPeerShape box2d_peer_make(Box2DPeerKind p_kind, std::mt19937 &r_rng) {
	std::uniform_real_distribution<float> size(0.5f, 3.0f);
	Box2DPeerShape s;
	switch (p_kind) {
		case BOX2D_PEER_CIRCLE: {
			const float r = size(r_rng);
			s.ours = std::make_unique<ZunarCircleShape2D>(r);
			auto circle = std::make_unique<b2CircleShape>();
			circle->m_radius = r;
			s.theirs = std::move(circle);
			s.core = { b2Vec2(0, 0) };
			s.radius = r;
			s.data = r;
			s.create = &ZunarPhysicsServer2D::circle_shape_create;
		} break;
		case BOX2D_PEER_BOX: {
			const float hx = size(r_rng);
			const float hy = size(r_rng);
			s.ours = std::make_unique<ZunarRectangleShape2D>(Vector2(hx, hy));
			auto box = std::make_unique<b2PolygonShape>();
			box->SetAsBox(hx, hy);
			box->m_radius = 0;
			s.theirs = std::move(box);
			s.core = { b2Vec2(-hx, -hy), b2Vec2(hx, -hy), b2Vec2(hx, hy), b2Vec2(-hx, hy) };
			s.data = Vector2(hx, hy);
			s.create = &ZunarPhysicsServer2D::rectangle_shape_create;
		} break;
		case BOX2D_PEER_POLYGON: {
			// Points on a circle at increasing angles: convex, counter-clockwise.
			std::uniform_int_distribution<int> count(3, 7);
			std::uniform_real_distribution<float> jitter(0.2f, 0.8f);
			const int n = count(r_rng);
			const float r = size(r_rng);
			std::vector<Vector2> points;
			std::vector<b2Vec2> peer;
			for (int i = 0; i < n; i++) {
				const float angle = (float(i) + jitter(r_rng)) * float(Math::TAU) / float(n);
				points.emplace_back(std::cos(angle) * r, std::sin(angle) * r);
				peer.emplace_back(points.back().x, points.back().y);
			}
			auto polygon = std::make_unique<ZunarConvexPolygonShape2D>();
			polygon->set_points(points);
			s.ours = std::move(polygon);
			auto theirs = std::make_unique<b2PolygonShape>();
			theirs->Set(peer.data(), n);
			theirs->m_radius = 0;
			s.theirs = std::move(theirs);
			s.core = peer;
			PackedVector2Array packed;
			for (const Vector2 &p : points) {
				packed.push_back(p);
			}
			s.data = packed;
			s.create = &ZunarPhysicsServer2D::convex_polygon_shape_create;
		} break;
		case BOX2D_PEER_EDGE: {
			std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
			const b2Vec2 a(coord(r_rng), coord(r_rng));
			b2Vec2 b(coord(r_rng), coord(r_rng));
			if ((b - a).Length() < 0.5f) {
				b = a + b2Vec2(1.0f, 0.5f);
			}
			s.ours = std::make_unique<ZunarSegmentShape2D>(Vector2(a.x, a.y), Vector2(b.x, b.y));
			auto edge = std::make_unique<b2EdgeShape>();
			edge->SetTwoSided(a, b);
			edge->m_radius = 0;
			s.theirs = std::move(edge);
			s.core = { a, b };
			s.data = Rect2(a.x, a.y, b.x, b.y);
			s.create = &ZunarPhysicsServer2D::segment_shape_create;
		} break;
		case BOX2D_PEER_CAPSULE: {
			const float r = size(r_rng) * 0.5f;
			const float height = 2 * r + size(r_rng);
			s.ours = std::make_unique<ZunarCapsuleShape2D>(r, height);
			const float e = height * 0.5f - r;
			s.core = { b2Vec2(0, -e), b2Vec2(0, e) };
			s.radius = r;
			s.data = Vector2(r, height);
			s.create = &ZunarPhysicsServer2D::capsule_shape_create;
		} break;
	}
	return s;
}

struct Box2DPeerPlacement {
	Transform2D ours;
	b2Transform theirs;
};

Box2DPeerPlacement box2d_peer_place(std::mt19937 &r_rng, float p_spread) {
	std::uniform_real_distribution<float> coord(-p_spread, p_spread);
	std::uniform_real_distribution<float> turn(-3.1f, 3.1f);
	const float x = coord(r_rng);
	const float y = coord(r_rng);
	const float angle = turn(r_rng);
	Box2DPeerPlacement p;
	p.ours = Transform2D(angle, Vector2(x, y));
	p.theirs.Set(b2Vec2(x, y), angle);
	return p;
}

// Our contact pairs for a placement.
struct Box2DPeerContacts {
	std::vector<std::pair<Vector2, Vector2>> pairs;
	static void record(const Vector2 &p_a, const Vector2 &p_b, void *p_user) {
		static_cast<Box2DPeerContacts *>(p_user)->pairs.emplace_back(p_a, p_b);
	}
	// The deepest pair's length and its direction from B's point to A's point reversed (A → B).
	float depth(Vector2 *r_normal) const {
		float best = -1;
		for (const auto &p : pairs) {
			const float d = (p.first - p.second).length();
			if (d > best) {
				best = d;
				*r_normal = (p.first - p.second).normalized();
			}
		}
		return best;
	}
};

// Box2D's manifold for a pair it collides directly; false when it has no routine for the kinds.
bool box2d_peer_manifold(const Box2DPeerShape &p_a, const b2Transform &p_ta, const Box2DPeerShape &p_b, const b2Transform &p_tb, b2Manifold *r_manifold) {
	const b2Shape::Type ta = p_a.theirs->GetType();
	const b2Shape::Type tb = p_b.theirs->GetType();
	if (ta == b2Shape::e_circle && tb == b2Shape::e_circle) {
		b2CollideCircles(r_manifold, static_cast<b2CircleShape *>(p_a.theirs.get()), p_ta, static_cast<b2CircleShape *>(p_b.theirs.get()), p_tb);
	} else if (ta == b2Shape::e_polygon && tb == b2Shape::e_circle) {
		b2CollidePolygonAndCircle(r_manifold, static_cast<b2PolygonShape *>(p_a.theirs.get()), p_ta, static_cast<b2CircleShape *>(p_b.theirs.get()), p_tb);
	} else if (ta == b2Shape::e_polygon && tb == b2Shape::e_polygon) {
		b2CollidePolygons(r_manifold, static_cast<b2PolygonShape *>(p_a.theirs.get()), p_ta, static_cast<b2PolygonShape *>(p_b.theirs.get()), p_tb);
	} else if (ta == b2Shape::e_edge && tb == b2Shape::e_circle) {
		b2CollideEdgeAndCircle(r_manifold, static_cast<b2EdgeShape *>(p_a.theirs.get()), p_ta, static_cast<b2CircleShape *>(p_b.theirs.get()), p_tb);
	} else if (ta == b2Shape::e_edge && tb == b2Shape::e_polygon) {
		b2CollideEdgeAndPolygon(r_manifold, static_cast<b2EdgeShape *>(p_a.theirs.get()), p_ta, static_cast<b2PolygonShape *>(p_b.theirs.get()), p_tb);
	} else {
		return false;
	}
	return true;
}

// Distance between the two shapes' cores (0 when they overlap), through Box2D's GJK.
float box2d_peer_core_distance(const Box2DPeerShape &p_a, const b2Transform &p_ta, const Box2DPeerShape &p_b, const b2Transform &p_tb, b2Vec2 *r_point_a = nullptr, b2Vec2 *r_point_b = nullptr) {
	b2DistanceInput input;
	input.proxyA.Set(p_a.core.data(), int32(p_a.core.size()), 0.0f);
	input.proxyB.Set(p_b.core.data(), int32(p_b.core.size()), 0.0f);
	input.transformA = p_ta;
	input.transformB = p_tb;
	input.useRadii = false;
	b2SimplexCache cache;
	cache.count = 0;
	b2DistanceOutput output;
	b2Distance(&output, &cache, &input);
	if (r_point_a) {
		*r_point_a = output.pointA;
		*r_point_b = output.pointB;
	}
	return output.distance;
}

struct Box2DPeerPairKind {
	Box2DPeerKind a;
	Box2DPeerKind b;
	// Box2D prefers the edge's own axis within 2 % + 0.001 of a deeper polygon axis: depths and
	// normals may then differ by that much.
	float depth_tolerance;
};

TEST(ZunarSatBox2DPeer, ManifoldsAgreeWithBox2D) {
	const Box2DPeerPairKind kinds[] = {
		{ BOX2D_PEER_CIRCLE, BOX2D_PEER_CIRCLE, 1e-3f },
		{ BOX2D_PEER_BOX, BOX2D_PEER_CIRCLE, 1e-3f },
		{ BOX2D_PEER_POLYGON, BOX2D_PEER_CIRCLE, 1e-3f },
		{ BOX2D_PEER_BOX, BOX2D_PEER_BOX, 1e-3f },
		{ BOX2D_PEER_POLYGON, BOX2D_PEER_POLYGON, 1e-3f },
		{ BOX2D_PEER_BOX, BOX2D_PEER_POLYGON, 1e-3f },
		{ BOX2D_PEER_EDGE, BOX2D_PEER_CIRCLE, 1e-3f },
		{ BOX2D_PEER_EDGE, BOX2D_PEER_BOX, 0.03f },
		{ BOX2D_PEER_EDGE, BOX2D_PEER_POLYGON, 0.03f },
	};
	std::mt19937 rng(2024);
	for (const Box2DPeerPairKind &kind : kinds) {
		SCOPED_TRACE(testing::Message() << "kinds " << kind.a << "/" << kind.b);
		int overlaps = 0;
		int separations = 0;
		int normals_compared = 0;
		for (int trial = 0; trial < 400; trial++) {
			const Box2DPeerShape a = box2d_peer_make(kind.a, rng);
			const Box2DPeerShape b = box2d_peer_make(kind.b, rng);
			const Box2DPeerPlacement pa = box2d_peer_place(rng, 2.0f);
			const Box2DPeerPlacement pb = box2d_peer_place(rng, 2.0f);
			b2Manifold manifold;
			ASSERT_TRUE(box2d_peer_manifold(a, pa.theirs, b, pb.theirs, &manifold));
			const bool theirs = manifold.pointCount > 0;
			float their_depth = 0;
			b2WorldManifold world;
			if (theirs) {
				world.Initialize(&manifold, pa.theirs, a.theirs->m_radius, pb.theirs, b.theirs->m_radius);
				for (int i = 0; i < manifold.pointCount; i++) {
					their_depth = std::max(their_depth, -world.separations[i]);
				}
			}
			// Away from touching only: a clear gap, or a clear overlap.
			const float gap = theirs ? 0.0f : box2d_peer_core_distance(a, pa.theirs, b, pb.theirs) - a.radius - b.radius;
			if ((theirs && their_depth < 0.01f) || (!theirs && gap < 0.01f)) {
				continue;
			}
			Box2DPeerContacts contacts;
			const bool ours = sat_2d_calculate_penetration(a.ours.get(), pa.ours, Vector2(), b.ours.get(), pb.ours, Vector2(), &Box2DPeerContacts::record, &contacts);
			ASSERT_EQ(ours, theirs) << "trial " << trial;
			if (!theirs) {
				separations++;
				continue;
			}
			overlaps++;
			Vector2 normal;
			const float our_depth = contacts.depth(&normal);
			EXPECT_NEAR(our_depth, their_depth, std::max(kind.depth_tolerance * their_depth, 1e-3f) + 1e-3f) << "trial " << trial;
			if (std::abs(our_depth - their_depth) < 1e-3f) {
				normals_compared++;
				EXPECT_GT(normal.dot(Vector2(world.normal.x, world.normal.y)), 0.999f) << "trial " << trial;
			}
		}
		EXPECT_GT(overlaps, 20);
		EXPECT_GT(separations, 20);
		EXPECT_GT(normals_compared, overlaps / 2);
	}
}

// Capsules: Box2D has no capsule manifold, so its distance routine with a two-point proxy and the
// radius decides overlap; where the cores stay apart, depth and normal follow from it too.
TEST(ZunarSatBox2DPeer, CapsulesAgreeWithBox2DDistance) {
	const Box2DPeerKind others[] = { BOX2D_PEER_CIRCLE, BOX2D_PEER_BOX, BOX2D_PEER_POLYGON, BOX2D_PEER_EDGE, BOX2D_PEER_CAPSULE };
	std::mt19937 rng(99);
	for (const Box2DPeerKind other : others) {
		SCOPED_TRACE(testing::Message() << "capsule against kind " << other);
		int overlaps = 0;
		int separations = 0;
		int depths = 0;
		for (int trial = 0; trial < 400; trial++) {
			const Box2DPeerShape a = box2d_peer_make(BOX2D_PEER_CAPSULE, rng);
			const Box2DPeerShape b = box2d_peer_make(other, rng);
			const Box2DPeerPlacement pa = box2d_peer_place(rng, 2.5f);
			const Box2DPeerPlacement pb = box2d_peer_place(rng, 2.5f);
			b2Vec2 point_a, point_b;
			const float core = box2d_peer_core_distance(a, pa.theirs, b, pb.theirs, &point_a, &point_b);
			const float gap = core - a.radius - b.radius;
			if (std::abs(gap) < 0.01f) {
				continue;
			}
			Box2DPeerContacts contacts;
			const bool ours = sat_2d_calculate_penetration(a.ours.get(), pa.ours, Vector2(), b.ours.get(), pb.ours, Vector2(), &Box2DPeerContacts::record, &contacts);
			ASSERT_EQ(ours, gap < 0) << "trial " << trial;
			if (!ours) {
				separations++;
				continue;
			}
			overlaps++;
			// Cores apart by more than the slack: the deepest point lies on the line between the
			// closest core points, as deep as the radii overlap.
			if (core > 0.05f) {
				depths++;
				Vector2 normal;
				EXPECT_NEAR(contacts.depth(&normal), -gap, 2e-3f) << "trial " << trial;
				const Vector2 expected = Vector2(point_b.x - point_a.x, point_b.y - point_a.y).normalized();
				EXPECT_GT(normal.dot(expected), 0.999f) << "trial " << trial;
			}
		}
		EXPECT_GT(overlaps, 20);
		EXPECT_GT(separations, 20);
		EXPECT_GT(depths, 10);
	}
}

// cast_motion's bisection brackets the time of impact: the last safe fraction lies before it and
// the first unsafe one after. Box2D's shape cast stops its own search within two linear slops of touching.
TEST(ZunarSatBox2DPeer, CastMotionBracketsBox2DShapeCast) {
	ZunarPhysicsServer2D *server = memnew(ZunarPhysicsServer2D(false));
	server->init();
	const RID space = server->space_create();
	server->space_set_active(space, true);
	PhysicsDirectSpaceState2D *state = server->space_get_direct_state(space);
	ASSERT_NE(state, nullptr);
	std::mt19937 rng(5);
	const Box2DPeerKind kinds[] = { BOX2D_PEER_CIRCLE, BOX2D_PEER_BOX, BOX2D_PEER_POLYGON, BOX2D_PEER_CAPSULE };
	std::uniform_int_distribution<int> pick(0, 3);
	std::uniform_real_distribution<float> reach(4.0f, 12.0f);
	int hits = 0;
	for (int trial = 0; trial < 300; trial++) {
		const Box2DPeerShape still = box2d_peer_make(kinds[pick(rng)], rng);
		const Box2DPeerShape moving = box2d_peer_make(kinds[pick(rng)], rng);
		const Box2DPeerPlacement ps = box2d_peer_place(rng, 1.0f);
		Box2DPeerPlacement pm = box2d_peer_place(rng, 1.0f);
		// Start the moving shape away from the still one and aim it roughly back.
		std::uniform_real_distribution<float> turn(-3.1f, 3.1f);
		const float away = turn(rng);
		const Vector2 offset = Vector2(std::cos(away), std::sin(away)) * 8.0f;
		pm.ours.columns[2] += offset;
		pm.theirs.p += b2Vec2(offset.x, offset.y);
		const Vector2 motion = (ps.ours.get_origin() - pm.ours.get_origin()).normalized().rotated(turn(rng) * 0.1f) * reach(rng);
		if (box2d_peer_core_distance(still, ps.theirs, moving, pm.theirs) - still.radius - moving.radius < 0.05f) {
			continue; // overlapping at the start: neither cast answers that
		}

		const RID still_shape = (server->*still.create)();
		server->shape_set_data(still_shape, still.data);
		const RID body = server->body_create();
		server->body_set_mode(body, PhysicsServer2D::BODY_MODE_STATIC);
		server->body_add_shape(body, still_shape, Transform2D(), false);
		server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, ps.ours);
		server->body_set_space(body, space);
		const RID moving_shape = (server->*moving.create)();
		server->shape_set_data(moving_shape, moving.data);

		PhysicsDirectSpaceState2D::ShapeParameters parameters;
		parameters.shape_rid = moving_shape;
		parameters.transform = pm.ours;
		parameters.motion = motion;
		real_t safe = -1, unsafe = -1;
		ASSERT_TRUE(state->cast_motion(parameters, safe, unsafe));

		b2ShapeCastInput input;
		input.proxyA.Set(still.core.data(), int32(still.core.size()), still.radius);
		input.proxyB.Set(moving.core.data(), int32(moving.core.size()), moving.radius);
		input.transformA = ps.theirs;
		input.transformB = pm.theirs;
		input.translationB = b2Vec2(motion.x, motion.y);
		b2ShapeCastOutput output;
		const bool theirs = b2ShapeCast(&output, &input);
		// Box2D stops within two slops of touching: short of it for polygons, past it for rounded
		// shapes (its target distance is the radii less a slop). Along the motion that is two slops
		// divided by the speed of approach along the contact normal.
		const float approach = std::max(std::abs(motion.dot(Vector2(output.normal.x, output.normal.y))), 0.1f * motion.length());
		const float slop = 2 * b2_linearSlop / approach;
		const auto gap_at = [&](float p_fraction) {
			b2Transform at = pm.theirs;
			at.p += b2Vec2(motion.x * p_fraction, motion.y * p_fraction);
			return box2d_peer_core_distance(still, ps.theirs, moving, at) - still.radius - moving.radius;
		};
		if (theirs && output.lambda < 1.0f - 2 * b2_linearSlop / motion.length()) {
			hits++;
			EXPECT_LT(safe, 1.0f) << "trial " << trial;
			EXPECT_GE(output.lambda, safe - slop - 1e-4f) << "trial " << trial;
			EXPECT_LE(output.lambda, unsafe + slop + 1e-4f) << "trial " << trial;
			EXPECT_LE(unsafe - safe, 1.0f / 128.0f) << "trial " << trial;
			// The bracket itself, by Box2D's distance: apart at the safe fraction, touching at the unsafe.
			EXPECT_GE(gap_at(safe), -2e-4f) << "trial " << trial;
			EXPECT_LE(gap_at(unsafe), 2e-4f) << "trial " << trial;
		} else if (!theirs) {
			EXPECT_EQ(safe, 1.0f) << "trial " << trial;
			EXPECT_EQ(unsafe, 1.0f) << "trial " << trial;
		}
		server->free_rid(body);
		server->free_rid(still_shape);
		server->free_rid(moving_shape);
	}
	EXPECT_GT(hits, 50);
	server->free_rid(space);
	server->finish();
	memdelete(server);
}

} // namespace
