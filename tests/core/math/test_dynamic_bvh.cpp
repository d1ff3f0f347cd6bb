// Tests of the dynamic bounding-volume tree: tree shape after inserts and removals, the update
// tolerance, the optimiser and clear, the tag, error reports, and the three queries against
// brute-force scans over random boxes after random inserts, moves and removals.

#include "core/math/dynamic_bvh.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using BVHNode = DynamicBVH::Node;

// The tree's user data is a plain pointer, so the tests store small integers in it and never
// dereference them. Callers number from 1, which keeps the values apart from a null pointer.
void *tag(intptr_t p_value) {
	return reinterpret_cast<void *>(p_value);
}

// Walks the whole tree checking parent links and enclosure; returns the user pointers of the
// leaves in walk order.
void check_tree(const DynamicBVH &p_tree, std::vector<void *> &r_leaves) {
	// Leaves are appended to r_leaves without clearing it, and the final count compares its size
	// with the tree's, so the caller must pass an empty vector. The walk uses its own stack
	// instead of recursion because some tests build very deep trees. As the stack is last in,
	// first out, the second child's side is visited first.
	const BVHNode *root = p_tree.get_root();
	if (!root) {
		EXPECT_EQ(p_tree.get_leaf_count(), 0);
		return;
	}
	EXPECT_EQ(root->parent, nullptr);
	std::vector<const BVHNode *> stack{ root };
	while (!stack.empty()) {
		const BVHNode *node = stack.back();
		stack.pop_back();
		if (node->is_leaf()) {
			r_leaves.push_back(node->data);
			continue;
		}
		for (int i = 0; i < 2; i++) {
			const BVHNode *child = node->children[i];
			ASSERT_NE(child, nullptr);
			// The parent link is verified before get_index_in_parent is called, since that method
			// depends on it. A wrong link stops the walk of this helper, not the calling test.
			ASSERT_EQ(child->parent, node);
			EXPECT_EQ(child->get_index_in_parent(), i);
			EXPECT_TRUE(node->volume.contains(child->volume));
			stack.push_back(child);
		}
	}
	EXPECT_EQ(int(r_leaves.size()), p_tree.get_leaf_count());
}

// The position is the minimum corner, not the centre: box_at(5, 0, 0) covers x from 5 to 6.
AABB box_at(float p_x, float p_y, float p_z, float p_size = 1) {
	return AABB(Vector3(p_x, p_y, p_z), Vector3(p_size, p_size, p_size));
}

// Independent reference for the segment test: clipping the segment against the slabs in double.
bool segment_touches(const AABB &p_box, const Vector3 &p_from, const Vector3 &p_to) {
	// The interval [t0, t1] is the part of the segment still inside the slabs seen so far,
	// starting with the whole segment. From x = -1 to 3 against a box from 0 to 1, d is 4 and the
	// interval becomes 0.25 to 0.5. Bare contact counts as a hit, since only t0 > t1 rejects.
	double t0 = 0, t1 = 1;
	for (int axis = 0; axis < 3; axis++) {
		const double from = p_from[axis];
		const double d = double(p_to[axis]) - from;
		const double lo = p_box.position[axis];
		const double hi = double(p_box.position[axis]) + p_box.size[axis];
		// A segment that does not move along this axis would divide by zero, so it is either
		// outside the slab for its whole length or not limited by it.
		if (d == 0) {
			if (from < lo || from > hi) {
				return false;
			}
			continue;
		}
		double a = (lo - from) / d;
		double b = (hi - from) / d;
		// A segment running towards lower values reaches the high side first. From 10 to -1
		// against 0 to 1 gives a = 0.91 and b = 0.82, so the two are swapped into entry and exit.
		if (a > b) {
			std::swap(a, b);
		}
		t0 = std::max(t0, a);
		t1 = std::min(t1, b);
		if (t0 > t1) {
			return false;
		}
	}
	return true;
}

bool boxes_touch(const AABB &p_a, const AABB &p_b) {
	const Vector3 a_end = p_a.position + p_a.size;
	const Vector3 b_end = p_b.position + p_b.size;
	for (int axis = 0; axis < 3; axis++) {
		// The comparisons are strict, so boxes that only share a face, such as 0 to 1 and 1 to 2,
		// count as touching. The tree's box query is expected to agree with this.
		if (p_a.position[axis] > b_end[axis] || a_end[axis] < p_b.position[axis]) {
			return false;
		}
	}
	return true;
}

// Runs a query with a receiver that returns false, which lets the query go on to the next hit.
// Results are sorted because the order of hits depends on the shape of the tree; repeats are kept,
// so a leaf reported twice makes the comparison fail.
template <typename Query>
std::vector<intptr_t> collect(Query p_query) {
	std::vector<intptr_t> found;
	p_query([&found](void *p_data) {
		found.push_back(reinterpret_cast<intptr_t>(p_data));
		return false;
	});
	std::sort(found.begin(), found.end());
	return found;
}

// The six outward planes and eight corners of a box, as a convex volume.
void box_as_convex(const AABB &p_box, std::vector<Plane> &r_planes, std::vector<Vector3> &r_points) {
	const Vector3 lo = p_box.position;
	const Vector3 hi = p_box.position + p_box.size;
	// A point is inside when normal.dot(p) <= d holds for each plane. The lower sides need a
	// negated bound: with lo.x = 2 the plane is (-1, 0, 0) with d = -2, and x = 3 passes because
	// -3 <= -2.
	r_planes = {
		Plane(Vector3(1, 0, 0), hi.x), Plane(Vector3(-1, 0, 0), -lo.x),
		Plane(Vector3(0, 1, 0), hi.y), Plane(Vector3(0, -1, 0), -lo.y),
		Plane(Vector3(0, 0, 1), hi.z), Plane(Vector3(0, 0, -1), -lo.z)
	};
	r_points.clear();
	for (int i = 0; i < 8; i++) {
		r_points.push_back(p_box.get_endpoint(i));
	}
}

} // namespace

TEST(DynamicBVH, InsertShapesTheTree) {
	DynamicBVH tree;
	EXPECT_TRUE(tree.is_empty());
	const DynamicBVH::ID first = tree.insert(box_at(0, 0, 0), tag(1));
	ASSERT_TRUE(first.is_valid());
	ASSERT_NE(tree.get_root(), nullptr);
	EXPECT_TRUE(tree.get_root()->is_leaf());
	EXPECT_EQ(tree.get_root()->data, tag(1));

	tree.insert(box_at(5, 0, 0), tag(2));
	// The root is fetched again after inserting, because the second insert replaces the leaf root
	// with an internal node. The older leaf becomes child 0 and the new one child 1.
	const BVHNode *root = tree.get_root();
	ASSERT_TRUE(root->is_internal());
	EXPECT_EQ(root->children[0]->data, tag(1));
	EXPECT_EQ(root->children[1]->data, tag(2));
	EXPECT_TRUE(root->volume.min.is_equal_approx(Vector3(0, 0, 0)));
	EXPECT_TRUE(root->volume.max.is_equal_approx(Vector3(6, 1, 1)));

	// Closer to the first child: joins it.
	tree.insert(box_at(1, 0, 0), tag(3));
	root = tree.get_root();
	ASSERT_TRUE(root->children[0]->is_internal());
	EXPECT_EQ(root->children[0]->children[0]->data, tag(1));
	EXPECT_EQ(root->children[0]->children[1]->data, tag(3));
	EXPECT_EQ(root->children[1]->data, tag(2));
	std::vector<void *> leaves;
	check_tree(tree, leaves);
	EXPECT_EQ(tree.get_leaf_count(), 3);
}

TEST(DynamicBVH, EqualProximityGoesToSecondChild) {
	DynamicBVH tree;
	tree.insert(box_at(-2, 0, 0), tag(1));
	tree.insert(box_at(2, 0, 0), tag(2));
	tree.insert(box_at(0, 0, 0), tag(3));
	const BVHNode *root = tree.get_root();
	// The third box is equally far from both leaves, with its centre 2 away from each. The tie
	// goes to child 1, where the old leaf and the new one are paired under a new internal node.
	EXPECT_EQ(root->children[0]->data, tag(1));
	ASSERT_TRUE(root->children[1]->is_internal());
	EXPECT_EQ(root->children[1]->children[0]->data, tag(2));
	EXPECT_EQ(root->children[1]->children[1]->data, tag(3));
}

TEST(DynamicBVH, RemoveLeaves) {
	DynamicBVH tree;
	const DynamicBVH::ID a = tree.insert(box_at(0, 0, 0), tag(1));
	const DynamicBVH::ID b = tree.insert(box_at(3, 0, 0), tag(2));
	tree.remove(a);
	ASSERT_NE(tree.get_root(), nullptr);
	// Removing one of two leaves also removes their common parent, and the sibling moves up to
	// become the root with a null parent.
	EXPECT_TRUE(tree.get_root()->is_leaf());
	EXPECT_EQ(tree.get_root()->data, tag(2));
	EXPECT_EQ(tree.get_root()->parent, nullptr);
	EXPECT_EQ(tree.get_leaf_count(), 1);
	tree.remove(b);
	EXPECT_TRUE(tree.is_empty());
	EXPECT_EQ(tree.get_leaf_count(), 0);

	// Removing a deep leaf shrinks the ancestors to their children.
	const DynamicBVH::ID c = tree.insert(box_at(0, 0, 0), tag(3));
	tree.insert(box_at(1, 0, 0), tag(4));
	const DynamicBVH::ID far = tree.insert(box_at(100, 0, 0), tag(5));
	tree.insert(box_at(2, 0, 0), tag(6));
	tree.remove(far);
	std::vector<void *> leaves;
	check_tree(tree, leaves);
	// The box at 100 had stretched the root to x = 101. After its removal the remaining boxes end
	// at x = 3, so the bounds must have been recomputed and not just left enclosing.
	EXPECT_TRUE(tree.get_root()->volume.max.is_equal_approx(Vector3(3, 1, 1)));
	tree.remove(c);
	leaves.clear();
	check_tree(tree, leaves);
	EXPECT_EQ(leaves.size(), 2u);
}

TEST(DynamicBVH, UpdateTolerance) {
	DynamicBVH tree;
	const DynamicBVH::ID only = tree.insert(box_at(10, 10, 10), tag(1));
	// Within the approximate-equality tolerance: nothing moves.
	EXPECT_FALSE(tree.update(only, AABB(Vector3(10.00001f, 10, 10), Vector3(1, 1, 1))));
	// update returned false and the stored box is untouched: 10.00001f differs from 10 as a float,
	// yet the root still reads exactly 10.
	EXPECT_EQ(tree.get_root()->volume.min.x, 10.0f);
	// Any larger change moves the leaf, also when it is the only node.
	EXPECT_TRUE(tree.update(only, box_at(10.01f, 10, 10)));
	EXPECT_EQ(tree.get_root()->volume.min.x, 10.01f);
	EXPECT_EQ(tree.get_root()->data, tag(1));

	const DynamicBVH::ID other = tree.insert(box_at(0, 0, 0), tag(2));
	EXPECT_TRUE(tree.update(other, box_at(50, 0, 0)));
	std::vector<void *> leaves;
	check_tree(tree, leaves);
	// The leaf moved from 0 to 50 now sets the upper x bound of 51, while the other leaf still
	// gives 11 on y and z. The root must reflect both after the move.
	EXPECT_TRUE(tree.get_root()->volume.max.is_equal_approx(Vector3(51, 11, 11)));
	EXPECT_EQ(tree.get_leaf_count(), 2);
}

TEST(DynamicBVH, OptimizeKeepsTheLeaves) {
	DynamicBVH tree;
	tree.optimize_incremental(5); // Empty: nothing happens.
	EXPECT_TRUE(tree.is_empty());
	std::mt19937 rng(3);
	std::uniform_real_distribution<float> pos(0, 100);
	for (int i = 0; i < 300; i++) {
		tree.insert(box_at(pos(rng), pos(rng), pos(rng)), tag(i + 1));
	}
	std::vector<void *> before;
	check_tree(tree, before);
	tree.optimize_incremental(0);
	std::vector<void *> same;
	check_tree(tree, same);
	// The leaves are compared unsorted here, so even a changed walk order would be noticed.
	EXPECT_EQ(before, same); // Zero passes change nothing.

	tree.optimize_incremental(-1);
	tree.optimize_incremental(37);
	std::vector<void *> after;
	check_tree(tree, after);
	// Real passes may rearrange the tree, and with it the walk order, so only the set of leaves is
	// compared from here on. A negative count must keep the leaves as well.
	std::sort(before.begin(), before.end());
	std::sort(after.begin(), after.end());
	EXPECT_EQ(before, after);
	EXPECT_EQ(tree.get_leaf_count(), 300);
}

TEST(DynamicBVH, ClearAndIndex) {
	DynamicBVH tree;
	tree.set_index(7);
	EXPECT_EQ(tree.get_index(), 7u);
	for (int i = 0; i < 5000; i++) {
		tree.insert(box_at(float(i), 0, 0), tag(i + 1)); // A line of boxes: a deep tree.
	}
	{
		// The index can be changed only while the tree is empty. The refused call reports an error
		// and leaves the 7 in place; after clear the same call succeeds. The inner scope ends the
		// capture before the rest of the test.
		ErrorCapture capture;
		tree.set_index(9);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"bvh_root != nullptr\" is true.");
		EXPECT_EQ(capture.errors[0].function, "DynamicBVH::set_index");
	}
	EXPECT_EQ(tree.get_index(), 7u);
	tree.clear();
	EXPECT_TRUE(tree.is_empty());
	EXPECT_EQ(tree.get_leaf_count(), 0);
	tree.set_index(9);
	EXPECT_EQ(tree.get_index(), 9u);
	// The pool is reused after clear.
	tree.insert(box_at(0, 0, 0), tag(1));
	EXPECT_EQ(tree.get_leaf_count(), 1);
}

TEST(DynamicBVH, InvalidIdReports) {
	DynamicBVH tree;
	tree.insert(box_at(0, 0, 0), tag(1));
	DynamicBVH::ID invalid;
	EXPECT_FALSE(invalid.is_valid());
	ErrorCapture capture;
	EXPECT_FALSE(tree.update(invalid, box_at(1, 1, 1)));
	tree.remove(invalid);
	// A node without a parent reports an error and still returns 0, so the return value alone
	// cannot tell it from a first child. The captured errors are then checked in the order of the
	// three calls.
	BVHNode orphan;
	EXPECT_EQ(orphan.get_index_in_parent(), 0);
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!p_id.is_valid()\" is true. Returning: false");
	EXPECT_EQ(capture.errors[0].function, "DynamicBVH::update");
	EXPECT_EQ(capture.errors[1].error, "Condition \"!p_id.is_valid()\" is true.");
	EXPECT_EQ(capture.errors[1].function, "DynamicBVH::remove");
	EXPECT_EQ(capture.errors[2].error, "Parameter \"parent\" is null.");
	EXPECT_EQ(capture.errors[2].function, "DynamicBVH::Node::get_index_in_parent");
	EXPECT_EQ(tree.get_leaf_count(), 1);
}

TEST(DynamicBVH, QueryStopsWhenReceiverSaysSo) {
	DynamicBVH tree;
	for (int i = 0; i < 50; i++) {
		tree.insert(box_at(0, 0, 0), tag(i + 1));
	}
	int calls = 0;
	tree.aabb_query(box_at(0, 0, 0), [&calls](void *) {
		calls++;
		return true;
	});
	EXPECT_EQ(calls, 1);
	calls = 0;
	tree.ray_query(Vector3(-1, 0.5f, 0.5f), Vector3(2, 0.5f, 0.5f), [&calls](void *) {
		calls++;
		// Returning true ends the query. All 50 boxes coincide and lie on the segment, so an exact
		// count of 3 shows that the walk stops at once and does not finish a pending branch.
		return calls == 3;
	});
	EXPECT_EQ(calls, 3);
	DynamicBVH empty;
	empty.aabb_query(box_at(0, 0, 0), [&calls](void *) {
		// An empty tree must not call the receiver; if it did, the value -1 would replace the 3
		// left by the ray query.
		calls = -1;
		return false;
	});
	EXPECT_EQ(calls, 3);
}

TEST(DynamicBVH, DeepWalkUsesTheGrownStack) {
	// Nested boxes, each inserted inside the previous ones, build a chain far deeper than 126.
	DynamicBVH tree;
	const int count = 1000;
	for (int i = 0; i < count; i++) {
		// Box i runs from s to 1000 - s on each axis, so the last one still covers 9.99 to 990.01.
		// The boxes share their centre apart from rounding, and since ties go to child 1, the tree
		// grows as a chain on that side.
		const float s = float(i) * 0.01f;
		tree.insert(AABB(Vector3(s, s, s), Vector3(1000 - 2 * s, 1000 - 2 * s, 1000 - 2 * s)), tag(i + 1));
	}
	std::vector<void *> leaves;
	check_tree(tree, leaves);
	int depth = 0;
	for (const BVHNode *node = tree.get_root(); node->is_internal(); node = node->children[1]) {
		depth++;
	}
	EXPECT_GT(depth, 130); // The walk along this chain leaves one pending node per level.
	// The query box from 500 to 501 lies inside all the boxes, so no branch is pruned and the
	// pending nodes pile up. The exact list of tags then shows that none were lost or repeated.
	const std::vector<intptr_t> found = collect([&](auto p_receiver) { tree.aabb_query(box_at(500, 500, 500), p_receiver); });
	ASSERT_EQ(int(found.size()), count);
	for (int i = 0; i < count; i++) {
		EXPECT_EQ(found[i], i + 1);
	}
}

TEST(DynamicBVH, ConvexQueryOfABoxEqualsTheBoxQuery) {
	DynamicBVH tree;
	std::mt19937 rng(11);
	std::uniform_real_distribution<float> pos(-50, 50);
	std::uniform_real_distribution<float> size(0.1f, 8);
	for (int i = 0; i < 2000; i++) {
		tree.insert(AABB(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(size(rng), size(rng), size(rng))), tag(i + 1));
	}
	for (int q = 0; q < 50; q++) {
		// The order in which the arguments draw from the generator is unspecified in C++, so boxes
		// may differ between compilers. That is harmless here, as the two queries are compared
		// with each other and not with stored results.
		const AABB query(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(size(rng) * 3, size(rng) * 3, size(rng) * 3));
		std::vector<Plane> planes;
		std::vector<Vector3> points;
		box_as_convex(query, planes, points);
		const auto by_box = collect([&](auto p_receiver) { tree.aabb_query(query, p_receiver); });
		const auto by_convex = collect([&](auto p_receiver) { tree.convex_query(planes.data(), int(planes.size()), points.data(), int(points.size()), p_receiver); });
		EXPECT_EQ(by_box, by_convex);
	}
}

TEST(DynamicBVH, ConvexQueryOfATetrahedron) {
	// A tetrahedron with corners at the origin and on the axes at 10; planes point outwards.
	const Vector3 points[4] = { Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(0, 10, 0), Vector3(0, 0, 10) };
	// The slanted face is x + y + z = 10, scaled to unit length, so d is 10 / sqrt(3), about 5.77.
	// Box 2 has its nearest corner at sum 18 and is outside; box 4 spans sums from 9.5 to 12.5 and
	// is cut by the face.
	const Vector3 slanted = Vector3(1, 1, 1).normalized();
	const Plane planes[4] = { Plane(Vector3(-1, 0, 0), 0), Plane(Vector3(0, -1, 0), 0), Plane(Vector3(0, 0, -1), 0),
		Plane(slanted, slanted.dot(Vector3(10, 0, 0))) };
	DynamicBVH tree;
	tree.insert(box_at(1, 1, 1), tag(1)); // Inside.
	tree.insert(box_at(6, 6, 6), tag(2)); // Inside the bounds, beyond the slanted face.
	tree.insert(box_at(-3, 2, 2), tag(3)); // Left of the x = 0 face.
	tree.insert(box_at(3, 3, 3.5f), tag(4)); // Crosses the slanted face.
	tree.insert(box_at(20, 0, 0), tag(5)); // Outside the bounds.
	const auto found = collect([&](auto p_receiver) { tree.convex_query(planes, 4, points, 4, p_receiver); });
	EXPECT_EQ(found, (std::vector<intptr_t>{ 1, 4 }));
	// Without points only the planes decide.
	const auto planes_only = collect([&](auto p_receiver) { tree.convex_query(planes, 4, nullptr, 0, p_receiver); });
	// The result is the same without points because the planes alone already reject the others:
	// box 5, for example, starts at sum 20, beyond the slanted face.
	EXPECT_EQ(planes_only, (std::vector<intptr_t>{ 1, 4 }));
}

TEST(DynamicBVH, RayQueryCases) {
	DynamicBVH tree;
	tree.insert(box_at(0, 0, 0), tag(1));
	tree.insert(box_at(5, 0, 0), tag(2));
	tree.insert(box_at(0, 5, 0), tag(3));
	struct Case {
		Vector3 from, to;
		std::vector<intptr_t> expected;
	};
	// The queries are finite segments, so both ends matter, and a segment wholly inside a box must
	// count although it crosses no side. The expected tags are in ascending order because collect
	// sorts what it finds.
	const Case cases[] = {
		{ Vector3(-1, 0.5f, 0.5f), Vector3(10, 0.5f, 0.5f), { 1, 2 } }, // Through two boxes.
		{ Vector3(-1, 0.5f, 0.5f), Vector3(3, 0.5f, 0.5f), { 1 } }, // Ends before the second.
		{ Vector3(10, 0.5f, 0.5f), Vector3(-1, 0.5f, 0.5f), { 1, 2 } }, // Backwards.
		{ Vector3(0.5f, -1, 0.5f), Vector3(0.5f, 10, 0.5f), { 1, 3 } }, // Along y.
		{ Vector3(-1, 0.5f, 0.5f), Vector3(-0.5f, 0.5f, 0.5f), {} }, // Stops short.
		{ Vector3(2, 0.5f, 0.5f), Vector3(10, 0.5f, 0.5f), { 2 } }, // Starts past the first.
		{ Vector3(0.5f, 0.5f, 0.5f), Vector3(0.6f, 0.5f, 0.5f), { 1 } }, // Wholly inside.
		{ Vector3(-1, -1, 0.5f), Vector3(7, 7, 0.5f), { 1 } }, // Diagonal between the others.
	};
	for (const Case &c : cases) {
		const auto found = collect([&](auto p_receiver) { tree.ray_query(c.from, c.to, p_receiver); });
		EXPECT_EQ(found, c.expected) << "from (" << c.from.x << ", " << c.from.y << ") to (" << c.to.x << ", " << c.to.y << ")";
	}
}

TEST(DynamicBVH, RandomOperationsMatchBruteForce) {
	std::mt19937 rng(12345);
	std::uniform_real_distribution<float> pos(-100, 100);
	std::uniform_real_distribution<float> size(0.5f, 15);
	std::uniform_int_distribution<int> op(0, 9);
	auto random_box = [&]() { return AABB(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(size(rng), size(rng), size(rng))); };

	struct Item {
		DynamicBVH::ID id;
		AABB box;
		bool alive = false;
	};
	// Items are never erased, only marked dead, so the tag index + 1 stays tied to the same entry.
	// Scanning the list in order also yields the expected tags already sorted, as collect returns
	// them.
	std::vector<Item> items;
	DynamicBVH tree;
	int alive = 0;
	for (int step = 0; step < 4000; step++) {
		const int o = op(rng);
		// Of the ten equally likely values, four insert, four move and two remove. An insert is
		// forced when nothing is alive, since the search for a living item below would otherwise
		// never end.
		if (o < 4 || alive == 0) {
			Item item;
			item.box = random_box();
			item.id = tree.insert(item.box, tag(intptr_t(items.size()) + 1));
			item.alive = true;
			items.push_back(item);
			alive++;
		} else {
			Item *chosen = nullptr;
			do {
				chosen = &items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)];
			} while (!chosen->alive);
			if (o < 8) {
				chosen->box = random_box();
				EXPECT_TRUE(tree.update(chosen->id, chosen->box));
			} else {
				tree.remove(chosen->id);
				chosen->alive = false;
				alive--;
			}
		}
		if (step % 97 == 0) {
			// IDs obtained earlier are used again after these passes, so the test also requires
			// that optimising leaves them valid.
			tree.optimize_incremental(3);
		}
		if (step % 10 != 0) {
			continue;
		}
		std::vector<void *> leaves;
		check_tree(tree, leaves);
		ASSERT_EQ(tree.get_leaf_count(), alive);

		const AABB query(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(size(rng) * 4, size(rng) * 4, size(rng) * 4));
		const Vector3 from(pos(rng), pos(rng), pos(rng));
		const Vector3 to(pos(rng), pos(rng), pos(rng));
		std::vector<intptr_t> expected_box, expected_ray;
		for (size_t i = 0; i < items.size(); i++) {
			if (!items[i].alive) {
				continue;
			}
			if (boxes_touch(items[i].box, query)) {
				expected_box.push_back(intptr_t(i) + 1);
			}
			if (segment_touches(items[i].box, from, to)) {
				expected_ray.push_back(intptr_t(i) + 1);
			}
		}
		EXPECT_EQ(collect([&](auto p_receiver) { tree.aabb_query(query, p_receiver); }), expected_box) << "step " << step;
		EXPECT_EQ(collect([&](auto p_receiver) { tree.ray_query(from, to, p_receiver); }), expected_ray) << "step " << step;
	}
}
