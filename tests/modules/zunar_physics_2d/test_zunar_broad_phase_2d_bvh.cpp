// The bounding-volume tree and the broad phase over it: the pairs it reports against a brute-force
// check of every couple of boxes on random scenes (created, moved, teleported, made static and
// removed), the pairing rules (static couples, one object, layers), the culls against brute force,
// and the tree's own edge cases (splitting a full leaf, small moves, dirty leaves, capacity).

#include "modules/zunar_physics_2d/zunar_broad_phase_2d_bvh.h"
#include "modules/zunar_physics_2d/zunar_collision_object_2d.h"
#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"

#include "core/math/bvh_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

// A collision object with no space: only its layers and identity matter to the broad phase.
class BroadPhaseTestObject : public ZunarCollisionObject2D {
public:
	void set_space(ZunarSpace2D *) override {}
};

// One entry of a scene: its object, subindex, true box and static flag.
struct BroadPhaseTestEntry {
	BroadPhaseTestObject *object = nullptr;
	int subindex = 0;
	Rect2 box;
	bool is_static = false;
	ZunarBroadPhase2D::ID id = 0;
};

using BroadPhaseTestPair = std::tuple<ZunarCollisionObject2D *, int, ZunarCollisionObject2D *, int>;

// The pairs the callbacks reported and not yet withdrawn, keyed by the couple as reported.
struct BroadPhaseTestLog {
	std::map<BroadPhaseTestPair, int> live;
	int pair_reports = 0;
	int unpair_reports = 0;
	int unpairs_of_unknown = 0;
	int null_data_unpairs = 0;
	bool return_null = false;

	static void *on_pair(ZunarCollisionObject2D *p_a, int p_sa, ZunarCollisionObject2D *p_b, int p_sb, void *p_log) {
		BroadPhaseTestLog *log = static_cast<BroadPhaseTestLog *>(p_log);
		log->pair_reports++;
		log->live[{ p_a, p_sa, p_b, p_sb }]++;
		return log->return_null ? nullptr : p_log;
	}
	static void on_unpair(ZunarCollisionObject2D *p_a, int p_sa, ZunarCollisionObject2D *p_b, int p_sb, void *p_data, void *p_log) {
		BroadPhaseTestLog *log = static_cast<BroadPhaseTestLog *>(p_log);
		log->unpair_reports++;
		log->null_data_unpairs += p_data == nullptr;
		auto found = log->live.find({ p_a, p_sa, p_b, p_sb });
		if (found == log->live.end()) {
			log->unpairs_of_unknown++;
			return;
		}
		if (--found->second == 0) {
			log->live.erase(found);
		}
	}
};

// An unordered key for a couple of entries.
std::pair<std::pair<void *, int>, std::pair<void *, int>> broad_phase_test_key(ZunarCollisionObject2D *p_a, int p_sa, ZunarCollisionObject2D *p_b, int p_sb) {
	std::pair<void *, int> a(p_a, p_sa);
	std::pair<void *, int> b(p_b, p_sb);
	return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

bool broad_phase_test_boxes_meet(const Rect2 &p_a, const Rect2 &p_b, real_t p_margin) {
	return p_a.position.x - p_margin <= p_b.position.x + p_b.size.x + p_margin && p_b.position.x - p_margin <= p_a.position.x + p_a.size.x + p_margin &&
			p_a.position.y - p_margin <= p_b.position.y + p_b.size.y + p_margin && p_b.position.y - p_margin <= p_a.position.y + p_a.size.y + p_margin;
}

class ZunarBroadPhaseBVHTest : public testing::Test {
protected:
	ZunarBroadPhase2DBVH broad_phase;
	BroadPhaseTestLog log;
	std::vector<BroadPhaseTestObject *> objects;

	void SetUp() override {
		broad_phase.set_pair_callback(&BroadPhaseTestLog::on_pair, &log);
		broad_phase.set_unpair_callback(&BroadPhaseTestLog::on_unpair, &log);
	}
	void TearDown() override {
		for (BroadPhaseTestObject *object : objects) {
			delete object;
		}
	}
	BroadPhaseTestObject *make_object(uint32_t p_layer = 1, uint32_t p_mask = 1) {
		BroadPhaseTestObject *object = new BroadPhaseTestObject;
		object->set_collision_layer(p_layer);
		object->set_collision_mask(p_mask);
		objects.push_back(object);
		return object;
	}

	// Every couple that must pair (true boxes meet) is live; every live couple may pair (its
	// boxes meet once each is grown by the largest stored margin) and follows the rules.
	void expect_pairs_match(const std::vector<BroadPhaseTestEntry> &p_entries, real_t p_margin) {
		std::set<decltype(broad_phase_test_key(nullptr, 0, nullptr, 0))> live;
		for (const auto &entry : log.live) {
			EXPECT_EQ(entry.second, 1) << "a couple reported twice";
			live.insert(broad_phase_test_key(std::get<0>(entry.first), std::get<1>(entry.first), std::get<2>(entry.first), std::get<3>(entry.first)));
		}
		std::map<std::pair<void *, int>, const BroadPhaseTestEntry *> by_key;
		for (const BroadPhaseTestEntry &e : p_entries) {
			if (e.id) {
				by_key[{ e.object, e.subindex }] = &e;
			}
		}
		int must = 0;
		for (size_t i = 0; i < p_entries.size(); i++) {
			const BroadPhaseTestEntry &a = p_entries[i];
			if (!a.id) {
				continue;
			}
			for (size_t j = i + 1; j < p_entries.size(); j++) {
				const BroadPhaseTestEntry &b = p_entries[j];
				if (!b.id || (a.is_static && b.is_static) || a.object == b.object || !a.object->collides_with(b.object)) {
					continue;
				}
				if (broad_phase_test_boxes_meet(a.box, b.box, 0)) {
					must++;
					EXPECT_TRUE(live.count(broad_phase_test_key(a.object, a.subindex, b.object, b.subindex))) << "missed couple " << i << ", " << j;
				}
			}
		}
		for (const auto &key : live) {
			ASSERT_TRUE(by_key.count(key.first) && by_key.count(key.second)) << "a pair of a removed entry";
			const BroadPhaseTestEntry &a = *by_key[key.first];
			const BroadPhaseTestEntry &b = *by_key[key.second];
			EXPECT_FALSE(a.is_static && b.is_static);
			EXPECT_NE(a.object, b.object);
			EXPECT_TRUE(a.object->collides_with(b.object));
			EXPECT_TRUE(broad_phase_test_boxes_meet(a.box, b.box, p_margin)) << "a couple whose boxes are apart";
		}
		EXPECT_GT(must, 0) << "the scene should have overlaps";
		EXPECT_EQ(log.unpairs_of_unknown, 0);
	}
};

TEST_F(ZunarBroadPhaseBVHTest, PairsMatchBruteForceOnRandomScenes) {
	std::mt19937 rng(71);
	std::uniform_real_distribution<float> coord(0.0f, 400.0f);
	std::uniform_real_distribution<float> extent(0.5f, 12.0f);
	std::uniform_real_distribution<float> jitter(-0.6f, 0.6f);
	std::uniform_int_distribution<int> percent(0, 99);
	// Enough entries that leaves split many times over; some objects carry two shapes, some
	// have layers that never meet.
	std::vector<BroadPhaseTestEntry> entries;
	for (int i = 0; i < 1500; i++) {
		BroadPhaseTestEntry e;
		const bool shares = i > 0 && percent(rng) < 10;
		e.object = shares ? entries.back().object : make_object(percent(rng) < 10 ? 2 : 1, percent(rng) < 10 ? 2 : 1);
		e.subindex = shares ? entries.back().subindex + 1 : 0;
		e.box = Rect2(coord(rng), coord(rng), extent(rng), extent(rng));
		e.is_static = percent(rng) < 30;
		entries.push_back(e);
	}
	for (BroadPhaseTestEntry &e : entries) {
		e.id = broad_phase.create(e.object, e.subindex, e.box, e.is_static);
	}
	// Right after creation the stored boxes are the true boxes: the pairs are exactly the
	// couples whose boxes meet.
	expect_pairs_match(entries, 0);

	for (int round = 0; round < 40; round++) {
		SCOPED_TRACE(round);
		for (BroadPhaseTestEntry &e : entries) {
			const int roll = percent(rng);
			if (!e.id) {
				if (roll < 30) {
					e.id = broad_phase.create(e.object, e.subindex, e.box, e.is_static);
				}
				continue;
			}
			if (roll < 2) {
				broad_phase.remove(e.id);
				e.id = 0;
			} else if (roll < 4) {
				e.is_static = !e.is_static;
				broad_phase.set_static(e.id, e.is_static);
			} else if (roll < 6) {
				e.box.position = Vector2(coord(rng), coord(rng));
				broad_phase.move(e.id, e.box);
			} else if (!e.is_static && roll < 60) {
				e.box.position += Vector2(jitter(rng), jitter(rng));
				broad_phase.move(e.id, e.box);
			}
		}
		broad_phase.update();
		// Moved entries store their box grown by up to 0.1, and keep a stored box that is up to
		// 0.44 larger around than the true one.
		expect_pairs_match(entries, 0.1f + 0.44f);
	}
	for (BroadPhaseTestEntry &e : entries) {
		if (e.id) {
			broad_phase.remove(e.id);
		}
	}
	EXPECT_TRUE(log.live.empty());
	EXPECT_EQ(log.pair_reports, log.unpair_reports);
}

TEST_F(ZunarBroadPhaseBVHTest, CullsMatchBruteForce) {
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> coord(0.0f, 300.0f);
	std::uniform_real_distribution<float> extent(0.5f, 10.0f);
	std::vector<BroadPhaseTestEntry> entries;
	for (int i = 0; i < 700; i++) {
		BroadPhaseTestEntry e;
		e.object = make_object();
		e.box = Rect2(coord(rng), coord(rng), extent(rng), extent(rng));
		e.is_static = i % 3 == 0;
		e.id = broad_phase.create(e.object, i, e.box, e.is_static);
		entries.push_back(e);
	}
	std::vector<ZunarCollisionObject2D *> results(entries.size());
	std::vector<int> indices(entries.size());
	for (int q = 0; q < 50; q++) {
		const Rect2 query(coord(rng), coord(rng), extent(rng) * 4, extent(rng) * 4);
		std::set<int> expected;
		for (size_t i = 0; i < entries.size(); i++) {
			if (broad_phase_test_boxes_meet(entries[i].box, query, 0)) {
				expected.insert(int(i));
			}
		}
		const int count = broad_phase.cull_aabb(query, results.data(), int(results.size()), indices.data());
		std::set<int> got;
		for (int i = 0; i < count; i++) {
			EXPECT_EQ(results[i], entries[indices[i]].object);
			got.insert(indices[i]);
		}
		EXPECT_EQ(got, expected);

		const Vector2 from(coord(rng), coord(rng));
		const Vector2 to(coord(rng), coord(rng));
		std::set<int> expected_segment;
		for (size_t i = 0; i < entries.size(); i++) {
			if (entries[i].box.intersects_segment(from, to)) {
				expected_segment.insert(int(i));
			}
		}
		const int segment_count = broad_phase.cull_segment(from, to, results.data(), int(results.size()), indices.data());
		std::set<int> got_segment(indices.begin(), indices.begin() + segment_count);
		EXPECT_EQ(got_segment, expected_segment);
	}
	// A capacity smaller than the hits: never more results than it, and no subindex array needed.
	const int capped = broad_phase.cull_aabb(Rect2(0, 0, 300, 300), results.data(), 5, nullptr);
	EXPECT_EQ(capped, 5);
	EXPECT_EQ(broad_phase.cull_aabb(Rect2(-100, -100, 1, 1), results.data(), 5, nullptr), 0);
}

TEST_F(ZunarBroadPhaseBVHTest, PairingRules) {
	BroadPhaseTestObject *a = make_object();
	BroadPhaseTestObject *b = make_object();
	BroadPhaseTestObject *c = make_object();
	// Two overlapping non-static entries pair during the second create, the first one as A.
	const ZunarBroadPhase2D::ID ia = broad_phase.create(a, 0, Rect2(0, 0, 10, 10), false);
	const ZunarBroadPhase2D::ID ib = broad_phase.create(b, 3, Rect2(5, 5, 10, 10), false);
	ASSERT_EQ(log.live.size(), 1u);
	EXPECT_EQ(log.live.begin()->first, BroadPhaseTestPair(a, 0, b, 3));
	EXPECT_EQ(broad_phase.get_object(ib), b);
	EXPECT_EQ(broad_phase.get_subindex(ib), 3);
	EXPECT_FALSE(broad_phase.is_static(ib));
	// A second shape of the same object never pairs with the first.
	const ZunarBroadPhase2D::ID ia2 = broad_phase.create(a, 1, Rect2(0, 0, 10, 10), false);
	EXPECT_EQ(log.live.count(BroadPhaseTestPair(a, 0, a, 1)), 0u);
	// Reported with the smaller handle (b, created earlier) first.
	EXPECT_EQ(log.live.count(BroadPhaseTestPair(b, 3, a, 1)), 1u);
	broad_phase.remove(ia2);
	EXPECT_EQ(log.live.size(), 1u);

	// Two static entries never pair; a static and a non-static one do.
	const ZunarBroadPhase2D::ID ic = broad_phase.create(c, 0, Rect2(0, 0, 10, 10), true);
	EXPECT_TRUE(broad_phase.is_static(ic));
	EXPECT_EQ(log.live.size(), 3u);
	const int reports = log.pair_reports + log.unpair_reports;
	broad_phase.set_static(ic, true); // the flag it has: nothing happens
	EXPECT_EQ(log.pair_reports + log.unpair_reports, reports);
	broad_phase.set_static(ia, true); // now a and c are both static: their pair breaks at once
	EXPECT_EQ(log.live.count(BroadPhaseTestPair(a, 0, c, 0)), 0u);
	EXPECT_EQ(log.live.count(BroadPhaseTestPair(a, 0, b, 3)), 1u);
	broad_phase.set_static(ia, false);
	EXPECT_EQ(log.live.count(BroadPhaseTestPair(a, 0, c, 0)), 1u);

	// Moving into overlap pairs at the next update, not during the move.
	BroadPhaseTestObject *d = make_object();
	const ZunarBroadPhase2D::ID id = broad_phase.create(d, 0, Rect2(100, 100, 5, 5), false);
	broad_phase.move(id, Rect2(8, 8, 5, 5));
	EXPECT_EQ(log.live.count(BroadPhaseTestPair(a, 0, d, 0)), 0u);
	broad_phase.update();
	EXPECT_EQ(log.live.count(BroadPhaseTestPair(a, 0, d, 0)), 1u);

	// Layers that do not meet in either direction never pair.
	BroadPhaseTestObject *e = make_object(4, 4);
	const ZunarBroadPhase2D::ID ie = broad_phase.create(e, 0, Rect2(0, 0, 20, 20), false);
	for (const auto &entry : log.live) {
		EXPECT_NE(std::get<0>(entry.first), e);
		EXPECT_NE(std::get<2>(entry.first), e);
	}
	// One direction is enough.
	e->set_collision_mask(1);
	broad_phase.move(ie, Rect2(0, 0, 21, 21));
	broad_phase.update();
	EXPECT_EQ(log.live.count(BroadPhaseTestPair(a, 0, e, 0)), 1u);

	// Removing reports every pair of the entry at once.
	const size_t before = log.live.size();
	const int unpairs = log.unpair_reports;
	const int pairs_of_a = broad_phase.get_pair_count(ia);
	broad_phase.remove(ia);
	EXPECT_EQ(log.unpair_reports - unpairs, pairs_of_a);
	EXPECT_EQ(log.live.size(), before - pairs_of_a);
	for (const ZunarBroadPhase2D::ID rest : { ib, ic, id, ie }) {
		broad_phase.remove(rest);
	}
	EXPECT_TRUE(log.live.empty());
	EXPECT_EQ(log.unpairs_of_unknown, 0);
}

TEST_F(ZunarBroadPhaseBVHTest, APairCallbackReturningNullStillUnpairsOnce) {
	log.return_null = true;
	const ZunarBroadPhase2D::ID ia = broad_phase.create(make_object(), 0, Rect2(0, 0, 4, 4), false);
	const ZunarBroadPhase2D::ID ib = broad_phase.create(make_object(), 0, Rect2(1, 1, 4, 4), false);
	EXPECT_EQ(log.pair_reports, 1);
	broad_phase.move(ib, Rect2(50, 50, 4, 4));
	broad_phase.update();
	EXPECT_EQ(log.unpair_reports, 1);
	EXPECT_EQ(log.null_data_unpairs, 1);
	broad_phase.remove(ia);
	broad_phase.remove(ib);
	EXPECT_EQ(log.unpair_reports, 1);
}

TEST_F(ZunarBroadPhaseBVHTest, IdZeroIsReported) {
	broad_phase.move(0, Rect2());
	broad_phase.set_static(0, true);
	broad_phase.remove(0);
	EXPECT_EQ(broad_phase.get_object(0), nullptr);
	EXPECT_FALSE(broad_phase.is_static(0));
	EXPECT_EQ(broad_phase.get_subindex(0), 0);
}

// The server installs the factory its spaces make their broad phases with, and takes it away
// again when it goes, so nothing calls through a server that is gone.
TEST(ZunarBroadPhaseFactory, TheServerSetsAndClearsTheFactory) {
	ZunarPhysicsServer2D *server = memnew(ZunarPhysicsServer2D(false));
	ASSERT_NE(ZunarBroadPhase2D::factory, nullptr);
	ZunarBroadPhase2D *made = ZunarBroadPhase2D::factory();
	EXPECT_NE(dynamic_cast<ZunarBroadPhase2DBVH *>(made), nullptr);
	memdelete(made);
	memdelete(server);
	EXPECT_EQ(ZunarBroadPhase2D::factory, nullptr);
	EXPECT_EQ(ZunarPhysicsServer2D::get_singleton(), nullptr);
}

// ---- The tree itself.

struct BVHTestItem {
	int tag = 0;
};
using BVHTestTree = BVH_Tree<BVHTestItem>;

TEST(ZunarBVHTree, TheItemAfterAFullLeafSplitsIt) {
	BVHTestTree tree;
	BVHTestItem item;
	// 128 boxes along x fill the root leaf; the 129th splits it along the longer axis (x).
	for (int i = 0; i < 128; i++) {
		tree.insert_item(&item, Rect2(real_t(i) * 2, 0, 1, 1), i, 1, 3);
	}
	const uint32_t root = tree._root_node_id[1];
	ASSERT_TRUE(tree._nodes[root].is_leaf());
	EXPECT_EQ(tree._leaves[tree._nodes[root].get_leaf_id()].item_count, 128);
	const Rect2 root_box = tree._nodes[root].box.to_rect();
	const real_t center_x = root_box.position.x + root_box.size.x * 0.5f;
	tree.insert_item(&item, Rect2(1000, 0, 1, 1), 128, 1, 3);
	const uint32_t new_root = tree._root_node_id[1];
	ASSERT_FALSE(tree._nodes[new_root].is_leaf());
	ASSERT_EQ(tree._nodes[new_root].child_count, 2);
	const bvh_2d::TNode &c0 = tree._nodes[tree._nodes[new_root].children[0]];
	const bvh_2d::TNode &c1 = tree._nodes[tree._nodes[new_root].children[1]];
	ASSERT_TRUE(c0.is_leaf());
	ASSERT_TRUE(c1.is_leaf());
	// Boxes whose minimum lies beyond the old centre went to the second child.
	const bvh_2d::TLeaf &l0 = tree._leaves[c0.get_leaf_id()];
	const bvh_2d::TLeaf &l1 = tree._leaves[c1.get_leaf_id()];
	EXPECT_EQ(l0.item_count + l1.item_count, 129);
	for (int i = 0; i < l0.item_count; i++) {
		EXPECT_LE(l0.item_boxes[i].min_x, center_x);
	}
	for (int i = 0; i < l1.item_count; i++) {
		EXPECT_GT(l1.item_boxes[i].min_x, center_x);
	}
	EXPECT_EQ(tree._nodes[new_root].height, 1);
}

TEST(ZunarBVHTree, BoxesOnOneSideStillGiveTwoChildren) {
	BVHTestTree tree;
	BVHTestItem item;
	for (int i = 0; i < 129; i++) {
		tree.insert_item(&item, Rect2(0, 0, 1, 1), i, 1, 3);
	}
	const bvh_2d::TNode &root = tree._nodes[tree._root_node_id[1]];
	ASSERT_EQ(root.child_count, 2);
	EXPECT_GE(tree._leaves[tree._nodes[root.children[0]].get_leaf_id()].item_count, 1);
	EXPECT_GE(tree._leaves[tree._nodes[root.children[1]].get_leaf_id()].item_count, 1);
}

TEST(ZunarBVHTree, SmallMovesStoreNothingAndFarMovesDo) {
	BVHTestTree tree;
	BVHTestItem item;
	const BVHHandle h = tree.insert_item(&item, Rect2(10, 10, 4, 4), 0, 1, 3);
	// The first move stores the box grown by the pairing margin (0.1 without pairs).
	EXPECT_TRUE(tree.move_item(h, Rect2(10.05f, 10, 4, 4)));
	EXPECT_NEAR(tree.stored_item_box(h).position.x, 9.95f, 1e-5f);
	EXPECT_NEAR(tree.stored_item_box(h).size.x, 4.2f, 1e-5f);
	// Inside the stored box with little slack: nothing changes.
	EXPECT_FALSE(tree.move_item(h, Rect2(10.0f, 10.02f, 4, 4)));
	// Far away: the item moves through the tree.
	EXPECT_TRUE(tree.move_item(h, Rect2(500, 500, 4, 4)));
	EXPECT_NEAR(tree.stored_item_box(h).position.x, 499.9f, 1e-4f);
	// With nine pairs the margin is gone: the exact box is stored.
	tree._pairs[h].pair_count = 9;
	EXPECT_TRUE(tree.move_item(h, Rect2(600, 600, 4, 4)));
	EXPECT_EQ(tree.stored_item_box(h), Rect2(600, 600, 4, 4));
}

TEST(ZunarBVHTree, EmptiedRootLeafIsKeptAndReused) {
	BVHTestTree tree;
	BVHTestItem item;
	const BVHHandle h = tree.insert_item(&item, Rect2(0, 0, 1, 1), 0, 0, 2);
	const uint32_t root = tree._root_node_id[0];
	tree.erase_item(h);
	EXPECT_EQ(tree._root_node_id[0], root);
	EXPECT_EQ(tree._leaves[tree._nodes[root].get_leaf_id()].item_count, 0);
	const BVHHandle again = tree.insert_item(&item, Rect2(5, 5, 1, 1), 0, 0, 2);
	EXPECT_EQ(again, h); // the freed handle comes back first
	EXPECT_EQ(tree._root_node_id[0], root);
	EXPECT_EQ(tree._leaves[tree._nodes[root].get_leaf_id()].item_count, 1);
}

TEST(ZunarBVHTree, RemovingAnEdgeItemShrinksTheLeafAtTheNextRefit) {
	BVHTestTree tree;
	BVHTestItem item;
	tree.insert_item(&item, Rect2(0, 0, 1, 1), 0, 1, 3);
	const BVHHandle far = tree.insert_item(&item, Rect2(50, 0, 1, 1), 1, 1, 3);
	const uint32_t root = tree._root_node_id[1];
	tree.erase_item(far);
	EXPECT_EQ(tree._leaves[tree._nodes[root].get_leaf_id()].dirty, 1);
	EXPECT_NEAR(tree._nodes[root].box.to_rect().get_end().x, 51.5f, 1e-4f);
	tree.refit_branch(root);
	EXPECT_EQ(tree._leaves[tree._nodes[root].get_leaf_id()].dirty, 0);
	EXPECT_NEAR(tree._nodes[root].box.to_rect().get_end().x, 1.5f, 1e-4f);
}

TEST(ZunarBVHTree, ManyItemsStayConsistentThroughMovesAndReinserts) {
	BVHTestTree tree;
	BVHTestItem item;
	std::mt19937 rng(3);
	std::uniform_real_distribution<float> coord(0.0f, 2000.0f);
	std::vector<BVHHandle> handles;
	std::vector<Rect2> boxes;
	for (int i = 0; i < 20000; i++) {
		boxes.emplace_back(coord(rng), coord(rng), 2.0f, 2.0f);
		handles.push_back(tree.insert_item(&item, boxes.back(), i, 1, 3));
	}
	for (int round = 0; round < 3; round++) {
		for (size_t i = 0; i < handles.size(); i += 3) {
			boxes[i].position = Vector2(coord(rng), coord(rng));
			tree.move_item(handles[i], boxes[i]);
		}
		tree.refit_branch(tree._root_node_id[1]);
		for (int k = 0; k < 100; k++) {
			tree.reinsert_next_item();
		}
	}
	// Every item is where its record says, and each node encloses its contents.
	for (size_t i = 0; i < handles.size(); i++) {
		const bvh_2d::ItemRef &ref = tree._refs[handles[i]];
		const bvh_2d::TNode &node = tree._nodes[ref.node_id];
		ASSERT_TRUE(node.is_leaf());
		ASSERT_EQ(tree._leaves[node.get_leaf_id()].item_refs[ref.slot], handles[i]);
		EXPECT_TRUE(tree.stored_item_box(handles[i]).encloses(boxes[i]));
		for (uint32_t n = ref.node_id; n != bvh_2d::INVALID; n = tree._nodes[n].parent) {
			ASSERT_TRUE(tree._nodes[n].box.encloses(bvh_2d::TBox::from_rect(boxes[i])));
		}
	}
	// A cull over everything finds every item once.
	BVHTestTree::CullParams params;
	params.result_max = INT32_MAX;
	params.abb = bvh_2d::TBox::from_rect(Rect2(-10, -10, 3000, 3000));
	tree._cull_hits.clear();
	tree._cull_aabb_iterative(tree._root_node_id[1], params);
	EXPECT_EQ(tree._cull_hits.size(), handles.size());
	for (const BVHHandle h : handles) {
		tree.erase_item(h);
	}
	EXPECT_EQ(tree.item_count(), 0u);
}

} // namespace
