// SortedSet: ascending order without duplicates, checked against the standard set over a random
// sequence of insertions and removals.

#include "core/templates/sorted_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {
template <typename T>
std::vector<T> contents(const SortedSet<T> &p_set) {
	return std::vector<T>(p_set.begin(), p_set.end());
}
} // namespace

// The inserts repeat 1 and 5 and arrive out of order, so the set settles at 1, 3, 5, 9. find()
// reports a position in that ascending order, hence 5 at index 2, and -1 for an absent value.
TEST(SortedSet, KeepsOrderWithoutDuplicates) {
	SortedSet<int> set;
	EXPECT_FALSE(set.has(1));
	for (int v : { 5, 1, 9, 5, 3, 1 }) {
		set.insert(v);
	}
	EXPECT_EQ(contents(set), (std::vector<int>{ 1, 3, 5, 9 }));
	EXPECT_TRUE(set.has(9));
	EXPECT_FALSE(set.has(4));
	EXPECT_FALSE(set.has(10));
	EXPECT_EQ(set.find(5), 2);
	EXPECT_EQ(set.find(4), -1);

	set.erase(4); // Absent: nothing changes.
	EXPECT_EQ(contents(set), (std::vector<int>{ 1, 3, 5, 9 }));
	set.erase(1);
	set.erase(9);
	EXPECT_EQ(contents(set), (std::vector<int>{ 3, 5 }));
	set.erase(3);
	set.erase(5);
	EXPECT_TRUE(set.is_empty());
}

TEST(SortedSet, AgreesWithTheStandardSet) {
	std::mt19937 rng(2024);
	SortedSet<uint64_t> set;
	std::set<uint64_t> reference;
	for (int i = 0; i < 5000; i++) {
		// Only 300 distinct values over 5000 steps, so duplicate inserts and erasures of present
		// values both come up often.
		const uint64_t v = rng() % 300;
		if (rng() % 3 == 0) {
			set.erase(v);
			reference.erase(v);
		} else {
			set.insert(v);
			reference.insert(v);
		}
		// Only the value just touched is checked here; the comparison after the loop covers order
		// and the other elements.
		ASSERT_EQ(set.has(v), reference.count(v) == 1);
	}
	EXPECT_EQ(contents(set), std::vector<uint64_t>(reference.begin(), reference.end()));
}
