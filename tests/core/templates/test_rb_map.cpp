// RBSet and RBMap: ordering and threading, red-black shape after ascending and random work,
// node handles surviving erases, the fatal const lookup, clear and copies.

#include "core/templates/rb_map.h"
#include "core/templates/rb_set.h"

#include "tests/core/templates/container_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Follows next() from the front node instead of using the iterators, so the comparison tests the
// links between neighbours.
template <typename S>
std::vector<int> forward_keys(const S &p_set) {
	std::vector<int> keys;
	for (auto e = p_set.front(); e; e = e->next()) {
		keys.push_back(int(e->get()));
	}
	return keys;
}

// Follows prev() from the back node. Comparing it with the reversed order catches a link that was
// repaired in one direction only.
template <typename S>
std::vector<int> backward_keys(const S &p_set) {
	std::vector<int> keys;
	for (auto e = p_set.back(); e; e = e->prev()) {
		keys.push_back(int(e->get()));
	}
	return keys;
}

// Stands in for the default allocator and refuses memory while fail is set. Freeing works
// regardless of the flag, so nodes made earlier can still be released.
struct FlakyAllocator {
	static inline bool fail = false;
	static void *alloc(size_t p_bytes) { return fail ? nullptr : Memory::alloc_static(p_bytes); }
	static void free(void *p_ptr) { Memory::free_static(p_ptr); }
};

} // namespace

TEST(RBSet, AscendingInsertionStaysBalanced) {
	RBSet<int> set;
	// Ascending keys are the worst case for a tree without rebalancing: it would turn into a chain
	// 1000 nodes deep.
	for (int i = 1; i <= 1000; i++) {
		set.insert(i);
	}
	EXPECT_EQ(set.size(), 1000);
	const int black_height = set.calculate_black_height();
	ASSERT_GT(black_height, 0) << "red-black invariants broken";
	// The longest path holds at most twice the black nodes of any path.
	EXPECT_LE(set.calculate_height(), 2 * black_height);
	std::vector<int> expected;
	for (int i = 1; i <= 1000; i++) {
		expected.push_back(i);
	}
	EXPECT_EQ(forward_keys(set), expected);
	EXPECT_EQ(backward_keys(set), std::vector<int>(expected.rbegin(), expected.rend()));
	std::vector<int> iterated;
	for (int v : set) {
		iterated.push_back(v);
	}
	EXPECT_EQ(iterated, expected);
}

TEST(RBSet, MatchesReferenceUnderRandomWork) {
	RBSet<int> set;
	std::set<int> reference;
	std::mt19937 rng(11);
	for (int step = 0; step < 20000; step++) {
		const int key = int(rng() % 500);
		if (rng() % 2 == 0) {
			// Both erases run inside the one comparison. The set returns a bool and std::set a
			// count of 0 or 1, so a missing key has to be missing in both.
			EXPECT_EQ(set.erase(key), reference.erase(key) == 1);
		} else {
			set.insert(key);
			reference.insert(key);
		}
		// The full walks are costly, so the shape and both orders are compared every 500 steps, 40
		// times in all.
		if (step % 500 == 0) {
			ASSERT_GT(set.calculate_black_height(), 0) << "step " << step;
			ASSERT_EQ(forward_keys(set), std::vector<int>(reference.begin(), reference.end()));
			ASSERT_EQ(backward_keys(set), std::vector<int>(reference.rbegin(), reference.rend()));
		}
	}
	EXPECT_EQ(set.size(), int(reference.size()));
	// Erase everything, in random order, checking the shape on the way down.
	std::vector<int> keys(reference.begin(), reference.end());
	std::shuffle(keys.begin(), keys.end(), rng);
	for (int k : keys) {
		ASSERT_TRUE(set.erase(k));
		// Zero is allowed here, unlike above, because the last erase leaves an empty tree with no
		// black nodes to count.
		ASSERT_GE(set.calculate_black_height(), 0);
	}
	EXPECT_TRUE(set.is_empty());
	EXPECT_EQ(set.front(), nullptr);
}

TEST(RBSet, ErasingANodeWithTwoChildrenKeepsOtherHandles) {
	// Inserted in this order the keys form a full tree with 50 at the root and 30 and 70 below it,
	// so both keys erased later start out with two children.
	RBSet<int> set = { 50, 30, 70, 20, 40, 60, 80 };
	std::vector<RBSet<int>::Element *> handles;
	for (int k : { 20, 40, 60, 70, 80 }) {
		handles.push_back(set.find(k));
	}
	RBSet<int>::Element *thirty = set.find(30);
	RBSet<int>::Element *fifty = set.find(50);
	set.erase(fifty);
	set.erase(thirty);
	EXPECT_EQ(forward_keys(set), (std::vector<int>{ 20, 40, 60, 70, 80 }));
	std::vector<int> through_handles;
	for (RBSet<int>::Element *h : handles) {
		through_handles.push_back(h->get());
		// The same address must come back for each key. An erase that copied a neighbour's value
		// into the erased node and freed the neighbour would break these handles.
		EXPECT_EQ(set.find(h->get()), h);
	}
	EXPECT_EQ(through_handles, (std::vector<int>{ 20, 40, 60, 70, 80 }));
	EXPECT_GT(set.calculate_black_height(), 0);
	// With 30 and 50 gone, 45 falls between 40 and 60 and gives 60; an exact key gives itself, and
	// 81 lies past the last key and gives null.
	EXPECT_EQ(set.lower_bound(45)->get(), 60);
	EXPECT_EQ(set.lower_bound(60)->get(), 60);
	EXPECT_EQ(set.lower_bound(81), nullptr);
}

TEST(RBSet, ClearFreesEverythingAndStartsAgain) {
	RBSet<std::string> set = { "b", "a", "c" };
	set.clear();
	EXPECT_EQ(set.size(), 0);
	EXPECT_EQ(set.front(), nullptr);
	EXPECT_FALSE(set.has("a"));
	set.insert("z");
	EXPECT_EQ(set.front()->get(), "z");
	EXPECT_EQ(set.size(), 1);
	set.clear();
	// The second clear runs on a tree that is already empty and must change nothing.
	set.clear();
	EXPECT_TRUE(set.is_empty());
}

TEST(RBSet, CopiesAndMoves) {
	RBSet<int> set = { 3, 1, 2 };
	RBSet<int> copy = set;
	copy.insert(4);
	EXPECT_EQ(forward_keys(set), (std::vector<int>{ 1, 2, 3 }));
	EXPECT_EQ(forward_keys(copy), (std::vector<int>{ 1, 2, 3, 4 }));
	// Taken before the move, this handle shows that moving passes the nodes themselves on: the new
	// set finds key 2 at the same address.
	RBSet<int>::Element *two = set.find(2);
	RBSet<int> moved(std::move(set));
	EXPECT_TRUE(set.is_empty());
	EXPECT_EQ(moved.find(2), two);
	// Assigns to the set that was just moved from, so it must still be usable as a target.
	set = copy;
	EXPECT_EQ(forward_keys(set), (std::vector<int>{ 1, 2, 3, 4 }));
	RBSet<int, ReverseComparator<int>> reversed = { 1, 3, 2 };
	EXPECT_EQ(forward_keys(reversed), (std::vector<int>{ 3, 2, 1 }));
}

TEST(RBSet, RefusedNodeLeavesTheTreeUnchanged) {
	RBSet<int, Comparator<int>, FlakyAllocator> set = { 1, 2 };
	ErrorCapture capture;
	// The flag is static and shared by all sets using this allocator, so it is switched off again
	// right after the insertions under test.
	FlakyAllocator::fail = true;
	EXPECT_EQ(set.insert(3), nullptr);
	EXPECT_EQ(set.insert(1)->get(), 1); // Present already: no allocation needed.
	FlakyAllocator::fail = false;
	EXPECT_EQ(capture.errors.back().message, "Out of memory for a tree node.");
	EXPECT_EQ(forward_keys(set), (std::vector<int>{ 1, 2 }));
	EXPECT_EQ(set.size(), 2);

	// A set that has never held anything fails at an earlier allocation than the set above, as the
	// different message shows, and has to stay usable once memory is back.
	RBSet<int, Comparator<int>, FlakyAllocator> fresh;
	FlakyAllocator::fail = true;
	EXPECT_EQ(fresh.insert(1), nullptr);
	FlakyAllocator::fail = false;
	EXPECT_EQ(capture.errors.back().message, "Out of memory for a tree.");
	EXPECT_TRUE(fresh.is_empty());
	fresh.insert(1);
	EXPECT_EQ(fresh.size(), 1);
}

// Trees share only the sentinel, which nothing writes: trees on different threads do not
// interfere (a data race here would show under ThreadSanitizer).
TEST(RBSet, TreesOnDifferentThreadsDoNotInterfere) {
	std::vector<std::thread> threads;
	// Holds int and not bool, because vector<bool> packs its elements into shared words and the
	// threads' writes to neighbours would race.
	std::vector<int> ok(4, 0);
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([t, &ok]() {
			RBSet<int> set;
			// Seeding with the thread number gives each thread its own, repeatable sequence of
			// keys.
			std::mt19937 rng(t);
			for (int i = 0; i < 5000; i++) {
				const int key = int(rng() % 1000);
				if (rng() % 2) {
					set.insert(key);
				} else {
					set.erase(key);
				}
			}
			ok[t] = set.calculate_black_height() > 0 ? 1 : 0;
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(ok, std::vector<int>(4, 1));
}

TEST(RBMap, InsertReplacesAndIteratesInKeyOrder) {
	RBMap<int, std::string> map;
	map.insert(2, "two");
	map.insert(1, "one");
	RBMap<int, std::string>::Element *three = map.insert(3, "three");
	// Inserting a present key replaces the value inside the existing node, so the earlier handle
	// stays valid and shows the new text.
	RBMap<int, std::string>::Element *again = map.insert(3, "THREE");
	EXPECT_EQ(again, three);
	EXPECT_EQ(map.size(), 3);
	EXPECT_EQ(three->value(), "THREE");
	std::vector<int> keys;
	std::string joined;
	for (const KeyValue<int, std::string> &E : map) {
		keys.push_back(E.key);
		joined += E.value + ",";
	}
	EXPECT_EQ(keys, (std::vector<int>{ 1, 2, 3 }));
	EXPECT_EQ(joined, "one,two,THREE,");
	// Looking up a missing key on a non-const map inserts it with an empty string, hence the size
	// of 4 on the next line.
	EXPECT_EQ(map[4], "");
	EXPECT_EQ(map.size(), 4);
	map[4] = "four";
	EXPECT_EQ(*map.getptr(4), "four");
	EXPECT_EQ(map.getptr(5), nullptr);
	EXPECT_TRUE(map.has(1));
	EXPECT_TRUE(map.erase(1));
	EXPECT_FALSE(map.erase(1));
	EXPECT_EQ(map.front()->key(), 2);
	EXPECT_EQ(map.back()->key(), 4);
	EXPECT_EQ(map.back()->prev()->key(), 3);
	// The const reference selects the other operator[], which cannot insert and so needs a key
	// that is present.
	const RBMap<int, std::string> &const_map = map;
	EXPECT_EQ(const_map[2], "two");
}

TEST(RBMap, MatchesReferenceUnderRandomWork) {
	RBMap<int, int> map;
	std::map<int, int> reference;
	std::mt19937 rng(21);
	for (int step = 0; step < 20000; step++) {
		const int key = int(rng() % 400);
		if (rng() % 3 == 0) {
			RBMap<int, int>::Element *e = map.find(key);
			if (e) {
				map.erase(e);
			}
			// The node may have been erased above; here its pointer is compared with null and not
			// followed.
			EXPECT_EQ(e != nullptr, reference.erase(key) == 1);
		} else {
			map[key] = step;
			reference[key] = step;
		}
		if (step % 1000 == 0) {
			ASSERT_GT(map.calculate_black_height(), 0);
			std::vector<std::pair<int, int>> got;
			for (const auto &E : map) {
				got.emplace_back(E.key, E.value);
			}
			const std::vector<std::pair<int, int>> expected(reference.begin(), reference.end());
			ASSERT_EQ(got, expected);
		}
	}
	RBMap<int, int> copy = map;
	EXPECT_EQ(copy.size(), map.size());
	// Clearing the original before reading the copy shows that the two share no nodes.
	map.clear();
	EXPECT_EQ(copy.size(), int(reference.size()));
	for (const auto &E : reference) {
		ASSERT_EQ(*copy.getptr(E.first), E.second);
	}
}

TEST(RBMap, FloatKeys) {
	RBMap<float, unsigned int> map;
	map.insert(2.5f, 1);
	map.insert(-1.0f, 2);
	map.insert(0.5f, 3);
	std::vector<float> keys;
	for (const auto &E : map) {
		keys.push_back(E.key);
	}
	EXPECT_EQ(keys, (std::vector<float>{ -1.0f, 0.5f, 2.5f }));
}

TEST(RBMapDeathTest, ConstLookupOfAMissingKeyIsFatal) {
	const RBMap<int, int> never_used;
	// The const lookup has two separate fatal checks: one for a tree without a root, met here and
	// again after clear, and one for a key that a filled tree does not contain. The pattern
	// escapes the final dot, which would otherwise match any character.
	EXPECT_DEATH((void)never_used[1], "FATAL: Condition \"!_data._root\" is true\\.");
	RBMap<int, int> map;
	map.insert(1, 1);
	const RBMap<int, int> &const_map = map;
	EXPECT_DEATH((void)const_map[2], "FATAL: Condition \"!e\" is true\\.");
	map.clear();
	EXPECT_DEATH((void)const_map[1], "FATAL: Condition \"!_data._root\" is true\\.");
}
