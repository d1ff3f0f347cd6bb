// AHashMap: power-of-two growth when the pair array is full, reserve, erase moving the last pair,
// collisions, copies, the fatal lookup and allocation failure.

#include "core/templates/a_hash_map.h"

#include "tests/core/templates/container_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Checks AHashMap from outside, through its capacity, iteration order, lookups and object counts.
// Most tests build small int maps with known results, while one compares a long random run with
// std::unordered_map. Owned serves as key and value in the ownership test: each object has its own
// heap int, and live counts objects constructed but not yet destroyed. A moved-from Owned holds
// null and can only be destroyed, because comparing, hashing, copying or assigning to it would
// dereference null. The fatal lookups and the failed allocations run in child processes, so the
// test process survives them.
struct Owned {
	static inline int live = 0;
	int *value;

	Owned(int p_value = 0) :
			value(new int(p_value)) { live++; }
	Owned(const Owned &p_other) :
			value(new int(*p_other.value)) { live++; }
	Owned(Owned &&p_other) :
			value(p_other.value) {
		// Leaves one owner for the int, so it is deleted once; deleting the source's null does
		// nothing.
		p_other.value = nullptr;
		// The source still runs its own destructor, so the new object must be counted separately.
		live++;
	}
	~Owned() {
		delete value;
		live--;
	}
	Owned &operator=(const Owned &p_other) {
		*value = *p_other.value;
		return *this;
	}
	bool operator==(const Owned &p_other) const { return *value == *p_other.value; }
	// Lets keys_of convert the keys with int().
	explicit operator int() const { return *value; }
	uint32_t hash() const { return uint32_t(*value) * 3; }
};

} // namespace

// A table takes pairs up to three quarters of its capacity: 12 in 16 slots, 24 in 32. The 13th and
// 25th inserts therefore double it.
TEST(AHashMap, DoublesWhenThePairArrayIsFull) {
	AHashMap<int, int> map;
	EXPECT_EQ(map.get_capacity(), 16u);
	for (int i = 0; i < 12; i++) {
		map.insert(i, i);
	}
	EXPECT_EQ(map.get_capacity(), 16u);
	map.insert(12, 12);
	EXPECT_EQ(map.get_capacity(), 32u);
	for (int i = 13; i < 24; i++) {
		map.insert(i, i);
	}
	EXPECT_EQ(map.get_capacity(), 32u);
	map.insert(24, 24);
	EXPECT_EQ(map.get_capacity(), 64u);
	for (int i = 0; i < 25; i++) {
		ASSERT_EQ(map.get(i), i);
	}
	std::vector<int> expected;
	for (int i = 0; i < 25; i++) {
		expected.push_back(i);
	}
	EXPECT_EQ(keys_of(map), expected);
}

TEST(AHashMap, ReserveSetsAPowerOfTwoCapacity) {
	AHashMap<int, int> unallocated;
	// The argument is rounded up to a power of two with no room added for the load limit: 100
	// gives 128, although 128 slots hold 96 pairs before growing.
	unallocated.reserve(100);
	EXPECT_EQ(unallocated.get_capacity(), 128u);
	AHashMap<int, int> tiny;
	tiny.reserve(3);
	EXPECT_EQ(tiny.get_capacity(), 4u);
	// Four slots hold three pairs, so the fourth insertion grows the table to 8.
	for (int i = 0; i < 4; i++) {
		tiny[i] = i;
	}
	EXPECT_EQ(tiny.get_capacity(), 8u);
	EXPECT_EQ(tiny.size(), 4u);

	AHashMap<int, int> map;
	map[1] = 1;
	map.reserve(1000);
	EXPECT_EQ(map.get_capacity(), 1024u);
	// A smaller request never shrinks the table.
	map.reserve(10);
	EXPECT_EQ(map.get_capacity(), 1024u);
	EXPECT_EQ(map.get(1), 1);

	ErrorCapture capture;
	map.reserve(UINT32_MAX);
	EXPECT_EQ(capture.last_error(), "Condition \"p_capacity > MAX_CAPACITY_MASK + 1U\" is true.");
	EXPECT_EQ(capture.errors.back().message, "Hash table maximum capacity reached.");
	EXPECT_EQ(map.get_capacity(), 1024u);
}

TEST(AHashMap, EraseMovesTheLastPair) {
	AHashMap<int, int> map;
	map[1] = 10;
	map[2] = 20;
	map[3] = 30;
	int *third = map.getptr(3);
	EXPECT_TRUE(map.erase(1));
	// The last pair, 3, fills the gap left by 1, so insertion order is lost.
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 3, 2 }));
	EXPECT_EQ(map.get(3), 30);
	EXPECT_NE(map.getptr(3), third); // Pointers are not stable across erases.
	EXPECT_FALSE(map.erase(1));
	EXPECT_TRUE(map.erase(2));
	EXPECT_TRUE(map.erase(3));
	EXPECT_TRUE(map.is_empty());
	EXPECT_EQ(map.begin(), map.end());
	map[4] = 40;
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 4 }));
}

TEST(AHashMap, ZeroHashAndCollisions) {
	AHashMap<int, int, ZeroHasher> zero;
	for (int i = 0; i < 40; i++) {
		zero[i] = i;
	}
	for (int i = 0; i < 40; i += 4) {
		EXPECT_TRUE(zero.erase(i));
	}
	for (int i = 0; i < 40; i++) {
		EXPECT_EQ(zero.has(i), i % 4 != 0);
	}

	AHashMap<int, int, ModuloHasher> map;
	std::unordered_map<int, int> reference;
	std::mt19937 rng(3);
	// 300 keys share seven hash values. Storing the step as the value exposes a stale pair left by
	// a replacing insert.
	for (int step = 0; step < 20000; step++) {
		const int key = int(rng() % 300);
		if (rng() % 3 == 0) {
			EXPECT_EQ(map.erase(key), reference.erase(key) == 1);
		} else {
			map.insert(key, step);
			reference[key] = step;
		}
		if (step % 1000 == 0) {
			for (int k = 0; k < 300; k++) {
				auto found = reference.find(k);
				const int *value = map.getptr(k);
				ASSERT_EQ(value != nullptr, found != reference.end()) << "key " << k;
				if (value) {
					ASSERT_EQ(*value, found->second);
				}
			}
		}
	}
	EXPECT_EQ(map.size(), reference.size());
}

TEST(AHashMap, InsertReplacesAndIndexAppends) {
	AHashMap<int, int> map;
	EXPECT_EQ(map.insert(1, 10)->value, 10);
	EXPECT_EQ(map.insert(1, 11)->value, 11);
	EXPECT_EQ(map.size(), 1u);
	EXPECT_EQ(map[2], 0);
	map[2] = 5;
	EXPECT_EQ(map.find(2)->value, 5);
	EXPECT_EQ(map.find(3), map.end());
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 1, 2 }));
	map.clear();
	EXPECT_TRUE(map.is_empty());
	EXPECT_FALSE(map.has(1));
	EXPECT_EQ(map.get_capacity(), 16u);
}

TEST(AHashMap, CopiesAndOwnership) {
	Owned::live = 0;
	{
		AHashMap<Owned, Owned> map;
		for (int i = 0; i < 100; i++) {
			map.insert(Owned(i), Owned(-i));
		}
		for (int i = 0; i < 100; i += 2) {
			map.erase(Owned(i));
		}
		AHashMap<Owned, Owned> copy = map;
		EXPECT_EQ(keys_of(copy), keys_of(map));
		EXPECT_EQ(copy.get_capacity(), map.get_capacity());
		// Each map keeps 50 pairs of two objects, so two maps hold 200; a leaked temporary or
		// erased pair would raise the count.
		EXPECT_EQ(Owned::live, 200);
		map.clear();
		EXPECT_EQ(Owned::live, 100);
		for (int i = 1; i < 100; i += 2) {
			ASSERT_EQ(*copy.get(Owned(i)).value, -i);
		}
		AHashMap<Owned, Owned> moved(std::move(copy));
		EXPECT_TRUE(copy.is_empty());
		EXPECT_EQ(moved.size(), 50u);
		map = moved;
		EXPECT_EQ(keys_of(map), keys_of(moved));
	}
	EXPECT_EQ(Owned::live, 0);
}

TEST(AHashMapDeathTest, MissingKeyIsFatal) {
	AHashMap<int, int> map;
	map[1] = 1;
	// The const reference selects the lookup that fails on a missing key; indexing the non-const
	// map would insert it.
	const AHashMap<int, int> &const_map = map;
	EXPECT_DEATH(
			{
				ErrorEcho echo;
				(void)const_map[2];
			},
			"FATAL: Condition \"!exists\" is true\\.");
	EXPECT_DEATH((void)map.get(7), "AHashMap key not found\\.");
}

TEST(AHashMap, TableThatCannotBeAllocatedIsReported) {
	// The child's exit code carries the verdict, so the body returns false instead of using EXPECT
	// macros.
	expect_under_memory_cap([]() {
		AHashMap<int, int> fresh;
		fresh.reserve(1u << 30);
		if (fresh.insert(1, 1) != fresh.end() || fresh.size() != 0 || fresh.has(1)) {
			return false;
		}
		AHashMap<int, int> map;
		for (int i = 0; i < 10; i++) {
			map[i] = i;
		}
		map.reserve(1u << 30);
		// A failed reserve must leave the old table usable, with its capacity and pairs unchanged.
		if (map.get_capacity() != 16 || map.size() != 10) {
			return false;
		}
		for (int i = 0; i < 10; i++) {
			if (map.get(i) != i) {
				return false;
			}
		}
		map[10] = 10;
		return map.size() == 11 && map.get(10) == 10;
	});
}
