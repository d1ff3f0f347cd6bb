// HashMap: insertion order, growth through the prime capacities, Robin Hood lookup and backward-
// shift erase under heavy collisions, copies, the fatal and reported errors, and what happens
// when memory for a node or for the table cannot be had.

#include "core/templates/hash_map.h"

#include "core/string/ustring.h"

#include "tests/core/templates/container_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A key that owns heap memory and counts its live copies, so leaks and double destruction show.
struct TrackedKey {
	// One counter is shared by every instance in the program, so a test that reads it first sets
	// it to 0.
	static inline int live = 0;
	// Each instance owns its own int. The user-written copy constructor suppresses an implicit
	// move, so even an rvalue is passed on by a fresh allocation.
	int *value;

	TrackedKey(int p_value = 0) :
			value(new int(p_value)) { live++; }
	TrackedKey(const TrackedKey &p_other) :
			value(new int(*p_other.value)) { live++; }
	// Writes through the pointer already owned, so nothing is allocated, the live count stays the
	// same and self-assignment is harmless.
	TrackedKey &operator=(const TrackedKey &p_other) {
		*value = *p_other.value;
		return *this;
	}
	~TrackedKey() {
		delete value;
		live--;
	}
	bool operator==(const TrackedKey &p_other) const { return *value == *p_other.value; }
	// Hashes the number and not the pointer, because two equal keys hold it at different addresses
	// and must still hash alike.
	uint32_t hash() const { return hash_fmix32(uint32_t(*value)); }
};

// Node allocation through the engine allocator, or failure on demand.
template <typename T>
struct FlakyElementAllocator {
	// There is one flag for each element type, not for each map. It stays set until a test clears
	// it.
	static inline bool fail = false;
	template <typename... Args>
	T *new_allocation(Args &&...p_args) {
		// Refuses before the arguments are forwarded, so a failed allocation constructs nothing
		// and moves nothing out of them.
		if (fail) {
			return nullptr;
		}
		return memnew(T(std::forward<Args>(p_args)...));
	}
	void delete_allocation(T *p_allocation) { memdelete(p_allocation); }
};

} // namespace

TEST(HashMap, EmptyMapAnswersWithoutHashing) {
	HashMap<int, int, CountingHasher> map;
	CountingHasher::calls = 0;
	EXPECT_EQ(map.size(), 0u);
	EXPECT_TRUE(map.is_empty());
	EXPECT_FALSE(map.has(1));
	EXPECT_EQ(map.getptr(1), nullptr);
	EXPECT_FALSE(map.erase(1));
	EXPECT_EQ(map.find(1), map.end());
	EXPECT_EQ(map.begin(), map.end());
	EXPECT_EQ(CountingHasher::calls, 0);
	// The smallest capacity is reported even for a map that has never stored a pair.
	EXPECT_EQ(map.get_capacity(), 23u);

	// After the last pair is erased the arrays exist but the count is 0: still no hashing.
	map[5] = 1;
	map.erase(5);
	CountingHasher::calls = 0;
	EXPECT_FALSE(map.has(5));
	EXPECT_EQ(CountingHasher::calls, 0);
}

TEST(HashMap, GrowsThroughThePrimesAtTheLoadLimit) {
	// Capacity → the most pairs it holds before the next insertion grows it.
	const uint32_t capacities[] = { 23, 47, 97, 193, 389, 769, 1543, 3079 };
	// Each limit is three quarters of the capacity, rounded down: 23 * 0.75 = 17.25 gives 17, and
	// 3079 * 0.75 = 2309.25 gives 2309.
	const uint32_t limits[] = { 17, 35, 72, 144, 291, 576, 1157, 2309 };
	HashMap<int, int> map;
	int key = 0;
	for (size_t i = 0; i < std::size(capacities); i++) {
		// Fills exactly to the limit, checking after each insertion that growth has not come
		// early.
		while (map.size() < limits[i]) {
			map.insert(key, key * 2);
			key++;
			ASSERT_EQ(map.get_capacity(), capacities[i]) << "size " << map.size();
		}
		// This pair goes one past the limit. With i = 0 it is the 18th and moves the capacity from
		// 23 to 47.
		map.insert(key, key * 2);
		key++;
		if (i + 1 < std::size(capacities)) {
			EXPECT_EQ(map.get_capacity(), capacities[i + 1]) << "after " << map.size() << " pairs";
		}
	}
	// Every growth had to carry all earlier pairs over. By now the keys run from 0 to 2309.
	for (int k = 0; k < key; k++) {
		ASSERT_EQ(map.get(k), k * 2);
	}
	EXPECT_EQ(keys_of(map).size(), size_t(key));
}

TEST(HashMap, ZeroHashKeysAreStoredAsOne) {
	HashMap<int, int, ZeroHasher> map;
	map.insert(10, 1);
	map.insert(20, 2);
	EXPECT_TRUE(map.has(10));
	EXPECT_EQ(map.get(20), 2);
	// Both keys have the same hash, so only the key comparison tells them apart, and erasing one
	// must leave the other reachable.
	EXPECT_TRUE(map.erase(10));
	EXPECT_FALSE(map.has(10));
	map.insert(10, 3);
	EXPECT_EQ(map.get(10), 3);
	// Key 10 was erased and inserted again, so it now comes after 20.
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 20, 10 }));
}

TEST(HashMap, InsertReplacesFrontInsertsAndIndexAppends) {
	HashMap<int, int> map;
	map.insert(1, 10);
	map.insert(2, 20);
	map.insert(3, 30);
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 1, 2, 3 }));

	// Inserting an existing key overwrites the value in its node and returns an iterator to it, so
	// the order does not change.
	auto it = map.insert(2, 21);
	EXPECT_EQ(it->key, 2);
	EXPECT_EQ(it->value, 21);
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 1, 2, 3 }));

	map.erase(2);
	map.insert(4, 40);
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 1, 3, 4 }));
	// The third argument links a new pair in before the first one instead of after the last.
	map.insert(5, 50, true);
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 5, 1, 3, 4 }));
	// An existing key keeps its place whatever the front flag says.
	map.insert(4, 41, true);
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 5, 1, 3, 4 }));
	EXPECT_EQ(map.get(4), 41);

	// Indexing a missing key inserts it at the end with a zero value, so this read alone changes
	// the map.
	EXPECT_EQ(map[6], 0);
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 5, 1, 3, 4, 6 }));
	map[6] = 60;
	EXPECT_EQ(*map.getptr(6), 60);
	EXPECT_EQ(map.last()->key, 6);
	EXPECT_EQ(map.begin()->key, 5);
}

TEST(HashMap, OrderSurvivesGrowthAndErasesInTheMiddle) {
	HashMap<int, int> map;
	std::vector<int> expected;
	for (int i = 0; i < 500; i++) {
		// 7919 and 1000 have no common factor, so the 500 keys are distinct though scrambled: 0,
		// 919, 838, 757 and so on.
		map.insert(i * 7919 % 1000, i);
		expected.push_back(i * 7919 % 1000);
	}
	std::vector<int> kept;
	for (int k : expected) {
		if (k % 3 == 0) {
			EXPECT_TRUE(map.erase(k));
		} else {
			kept.push_back(k);
		}
	}
	EXPECT_EQ(keys_of(map), kept);
	// Backwards along the order too.
	std::vector<int> backwards;
	// Stepping back from the first pair gives an iterator that tests false, which ends the loop.
	for (auto it = map.last(); it; --it) {
		backwards.push_back(it->key);
	}
	EXPECT_EQ(backwards, std::vector<int>(kept.rbegin(), kept.rend()));
}

TEST(HashMap, ErasingTheOnlyPairEmptiesTheOrder) {
	HashMap<int, int> map;
	map.insert(1, 1);
	EXPECT_TRUE(map.erase(1));
	EXPECT_EQ(map.begin(), map.end());
	EXPECT_FALSE(map.last().valid());
	// With the order emptied, the next pair must become both its first and its last.
	map.insert(2, 2);
	EXPECT_EQ(map.begin()->key, 2);
	EXPECT_EQ(map.last()->key, 2);
	EXPECT_EQ(map.size(), 1u);
}

// Random insertions and erasures with a weak hash, checked against the standard map.
TEST(HashMap, MatchesReferenceUnderCollisions) {
	HashMap<int, int, ModuloHasher> map;
	std::unordered_map<int, int> reference;
	// The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
	std::mt19937 rng(99);
	for (int step = 0; step < 20000; step++) {
		const int key = int(rng() % 300);
		// About one step in three erases and the others write, so around 200 of the 300 keys are
		// present once the mix settles.
		if (rng() % 3 == 0) {
			EXPECT_EQ(map.erase(key), reference.erase(key) == 1);
		} else {
			map[key] = step;
			reference[key] = step;
		}
		if (step % 1000 == 0) {
			for (int k = 0; k < 300; k++) {
				auto found = reference.find(k);
				// Uses getptr because indexing would insert the absent keys this loop checks for.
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

// Lookups test several slots at a time from the home slot; clusters that wrap past the end of the
// table, equal hashes of different keys and erases that shift entries back across the end must
// still find exactly the keys that are present.
TEST(HashMap, LookupsAcrossTheEndOfTheTable) {
	HashMap<int, int, TableEndHasher> map;
	std::unordered_map<int, int> reference;
	// Seventeen pairs are the most that 23 slots take before growing, so the table is as crowded
	// as it can be at this size.
	for (int key = 0; key < 17; key++) {
		map.insert(key * 5, key);
		reference[key * 5] = key;
	}
	ASSERT_EQ(map.get_capacity(), 23u);
	// The first three values are stored keys (0 * 5, 7 * 5 and 16 * 5). The -1 erases nothing and
	// repeats the check on the final state.
	for (int erased : { 0, 35, 80, -1 }) {
		if (erased >= 0) {
			EXPECT_TRUE(map.erase(erased));
			reference.erase(erased);
		}
		// Covers stored keys, erased ones and keys that were never inserted, such as 1 or 95.
		for (int key = 0; key < 100; key++) {
			auto found = reference.find(key);
			const int *value = map.getptr(key);
			ASSERT_EQ(value != nullptr, found != reference.end()) << "key " << key << " after erasing " << erased;
			if (value) {
				EXPECT_EQ(*value, found->second);
			}
		}
	}
}

// Lookups decide within four slots at a time where they can; at every load up to the limit they
// must find exactly the keys that are present, with well-spread hashes and with few distinct ones.
TEST(HashMap, LookupsMatchReferenceUpToTheLoadLimit) {
	// A generic lambda, so one body serves both map types although their hashers differ. Each
	// value equals its key.
	const auto insert = [](auto &r_map, int p_key) { r_map.insert(p_key, p_key); };
	HashMap<int, int> spread;
	expect_lookups_match_reference(spread, 11, insert);
	HashMap<int, int, ModuloHasher> clustered;
	expect_lookups_match_reference(clustered, 12, insert);
}

TEST(HashMap, ValuePointersSurviveGrowth) {
	HashMap<int, int> map;
	map[0] = 123;
	int *value = map.getptr(0);
	for (int i = 1; i < 1000; i++) {
		map[i] = i;
	}
	EXPECT_GT(map.get_capacity(), 1000u);
	// Growth rebuilds the table but leaves each pair in its own node, so the address taken at
	// capacity 23 still holds at 1543.
	EXPECT_EQ(map.getptr(0), value);
	EXPECT_EQ(*value, 123);
}

TEST(HashMap, ClearKeepsTheCapacity) {
	HashMap<int, int> map;
	for (int i = 0; i < 60; i++) {
		map[i] = i;
	}
	// Sixty pairs exceed the limit of 35 for capacity 47 but stay within the 72 allowed for 97.
	EXPECT_EQ(map.get_capacity(), 97u);
	map.clear();
	EXPECT_TRUE(map.is_empty());
	EXPECT_FALSE(map.has(3));
	EXPECT_EQ(map.begin(), map.end());
	EXPECT_EQ(map.get_capacity(), 97u);
	for (int i = 0; i < 60; i++) {
		// The negated values show that the lookup below reads the new pairs and not ones left from
		// before the clear.
		map[i] = -i;
	}
	EXPECT_EQ(map.get_capacity(), 97u);
	EXPECT_EQ(map.get(59), -59);
}

TEST(HashMap, ReserveRaisesTheCapacityOnly) {
	HashMap<int, int> map;
	map.reserve(100);
	// Takes the first prime that is not below the request: 97 is too small for 100, so 193 is
	// chosen.
	EXPECT_EQ(map.get_capacity(), 193u);
	map.reserve(10);
	EXPECT_EQ(map.get_capacity(), 193u);
	map[1] = 1;
	EXPECT_EQ(map.get_capacity(), 193u);
	// The request is compared with the slot count, not with the load limit. Asking for 193 keeps
	// 193 slots, which take only 144 pairs before growing.
	map.reserve(193);
	EXPECT_EQ(map.get_capacity(), 193u);
	map.reserve(194);
	EXPECT_EQ(map.get_capacity(), 389u);
	EXPECT_EQ(map.get(1), 1);

	HashMap<int, int> sized(1000);
	EXPECT_EQ(sized.get_capacity(), 1543u);
}

TEST(HashMap, ReserveBeyondTheLargestCapacityIsReported) {
	ErrorCapture capture;
	HashMap<int, int> map;
	map[1] = 1;
	map.reserve(UINT32_MAX);
	ASSERT_EQ(capture.errors.size(), 1u);
	// The message quotes the condition as it is written in reserve, so renaming a variable there
	// also changes this expected text.
	EXPECT_EQ(capture.last_error(), "Condition \"new_idx + 1 == (uint32_t)HASH_TABLE_SIZE_MAX\" is true.");
	EXPECT_EQ(capture.errors.back().function, "HashMap<K, V, Hasher, Comparator, Allocator>::reserve");
	EXPECT_EQ(map.get_capacity(), 23u);
	EXPECT_EQ(map.get(1), 1);
}

TEST(HashMap, ReserveBelowTheSizeWarnsOnlyWhenVerbose) {
	HashMap<int, int> map;
	for (int i = 0; i < 10; i++) {
		map[i] = i;
	}
	ErrorCapture capture;
	map.reserve(5);
	EXPECT_TRUE(capture.errors.empty());
	container_verbose_warnings = true;
	map.reserve(5);
	// Switched back before the assertion below, which would leave the test early on failure and
	// keep the global flag set for later tests.
	container_verbose_warnings = false;
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.last_error(), "reserve() called with a capacity smaller than the current size. This is likely a mistake.");
	EXPECT_EQ(capture.errors.back().type, ERROR_TYPE_WARNING);
	EXPECT_EQ(map.size(), 10u);
}

TEST(HashMap, CopiesKeepCapacityAndOrder) {
	HashMap<int, int> source;
	for (int i = 0; i < 40; i++) {
		// 13 and 40 have no common factor, so this yields 40 distinct keys in the order 0, 13, 26,
		// 39, 12, which differs from sorted order.
		source[(i * 13) % 40] = i;
	}
	source.erase(13);
	HashMap<int, int> copy(source);
	EXPECT_EQ(copy.get_capacity(), source.get_capacity());
	EXPECT_EQ(keys_of(copy), keys_of(source));
	copy[1000] = 1;
	EXPECT_FALSE(source.has(1000));

	HashMap<int, int> assigned;
	// This pair exists only to be lost: assignment must replace the old contents, not merge with
	// them.
	assigned[-1] = -1;
	assigned = source;
	EXPECT_EQ(keys_of(assigned), keys_of(source));
	EXPECT_FALSE(assigned.has(-1));
	// The alias makes the next line a self-assignment, which must not clear the pairs before
	// copying them.
	const HashMap<int, int> &same = assigned;
	assigned = same;
	EXPECT_EQ(keys_of(assigned), keys_of(source));

	HashMap<int, int> moved(std::move(assigned));
	EXPECT_EQ(keys_of(moved), keys_of(source));
	EXPECT_TRUE(assigned.is_empty());
	EXPECT_FALSE(assigned.has(0));
	assigned[7] = 7; // A moved-from map is usable.
	EXPECT_EQ(assigned.get(7), 7);

	HashMap<int, int> listed = { { 3, 30 }, { 1, 10 }, { 2, 20 } };
	EXPECT_EQ(keys_of(listed), (std::vector<int>{ 3, 1, 2 }));
}

TEST(HashMap, OwningKeysAndValuesAreDestroyedOnce) {
	TrackedKey::live = 0;
	{
		HashMap<TrackedKey, TrackedKey> map;
		for (int i = 0; i < 100; i++) {
			// The temporaries die at the end of the statement, so afterwards only the objects held
			// by the map are counted.
			map.insert(TrackedKey(i), TrackedKey(i * 2));
		}
		for (int i = 0; i < 100; i += 2) {
			map.erase(TrackedKey(i));
		}
		EXPECT_TRUE(map.replace_key(TrackedKey(1), TrackedKey(1001)));
		// Only the key was replaced. The value is still the 1 * 2 stored with key 1.
		EXPECT_EQ(*map.get(TrackedKey(1001)).value, 2);
		HashMap<TrackedKey, TrackedKey> copy = map;
		map.clear();
		EXPECT_EQ(copy.size(), 50u);
		// The cleared map holds nothing, so the 100 live objects are the 50 keys and 50 values of
		// the copy.
		EXPECT_EQ(TrackedKey::live, 100);
	}
	EXPECT_EQ(TrackedKey::live, 0);
}

TEST(HashMap, ReplaceKeyKeepsThePlace) {
	HashMap<int, int> map;
	map[1] = 10;
	map[2] = 20;
	map[3] = 30;
	int *value = map.getptr(1);
	EXPECT_TRUE(map.replace_key(1, 9));
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 9, 2, 3 }));
	// The same address shows that the node was kept and only its key changed.
	EXPECT_EQ(map.getptr(9), value);
	EXPECT_FALSE(map.has(1));
	// Replacing a key with itself succeeds and is not taken for a clash with an existing key.
	EXPECT_TRUE(map.replace_key(9, 9));

	ErrorCapture capture;
	// Key 3 belongs to another pair, so the change is refused rather than leaving two pairs with
	// one key.
	EXPECT_FALSE(map.replace_key(9, 3));
	EXPECT_EQ(capture.last_error(), "Condition \"lookup_position(p_new_key, new_hash, pos)\" is true. Returning: false");
	EXPECT_EQ(capture.errors.back().function, "HashMap<K, V, Hasher, Comparator, Allocator>::replace_key");
	EXPECT_FALSE(map.replace_key(100, 101));
	EXPECT_EQ(capture.last_error(), "Condition \"!_find_position(p_old_key, pos)\" is true. Returning: false");
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 9, 2, 3 }));

	HashMap<int, int> empty;
	EXPECT_FALSE(empty.replace_key(1, 2));
	EXPECT_EQ(capture.last_error(), "Condition \"_slot_elements == nullptr || _count == 0\" is true. Returning: false");
}

TEST(HashMap, FloatingPointKeys) {
	HashMap<double, int> map;
	map[std::nan("")] = 1;
	map[std::nan("")] = 2;
	map[0.0] = 3;
	map[-0.0] = 4;
	// NaN is unequal to itself under ==, and the two zeros are equal but differ in bits. Hashing
	// and comparison must both allow for this to turn four writes into two pairs.
	EXPECT_EQ(map.size(), 2u);
	EXPECT_EQ(map.get(std::nan("")), 2);
	EXPECT_EQ(map.get(0.0), 4);
}

TEST(HashMap, StringKeys) {
	HashMap<String, int> map;
	const char *words[] = { "alpha", "beta", "gamma", "delta", "", "alpha2" };
	int i = 0;
	for (const char *word : words) {
		map[String(word)] = i++;
	}
	EXPECT_EQ(map.size(), 6u);
	EXPECT_EQ(map.get(String("gamma")), 2);
	// A default-constructed string equals the empty literal, which was stored fifth with value 4.
	EXPECT_EQ(map.get(String()), 4);
	EXPECT_FALSE(map.has(String("Alpha")));
	EXPECT_TRUE(map.erase(String("beta")));
	EXPECT_EQ(map.begin()->key, String("alpha"));
	EXPECT_EQ(map.last()->key, String("alpha2"));
	HashMap<String, int> copy = map;
	EXPECT_EQ(copy.get(String("delta")), 3);
}

TEST(HashMapDeathTest, MissingKeyIsFatal) {
	HashMap<int, int> map;
	map[1] = 1;
	// The statement runs in a child process and the pattern is matched against its error output,
	// so the echo is created inside the statement.
	EXPECT_DEATH(
			{
				ErrorEcho echo;
				map.get(2);
			},
			"HashMap<K, V, Hasher, Comparator, Allocator>::get :: FATAL: Condition \"!exists\" is true\\. :: \\[HashMap key not found\\.\\]");
	// Indexing a const map cannot insert, so a missing key is fatal here, with an empty message
	// between the brackets.
	const HashMap<int, int> &const_map = map;
	EXPECT_DEATH(
			{
				ErrorEcho echo;
				(void)const_map[2];
			},
			"FATAL: Condition \"!exists\" is true\\. :: \\[\\]");
	HashMap<int, int> empty;
	EXPECT_DEATH((void)empty.get(0), "HashMap key not found\\.");
}

TEST(HashMap, RefusedNodeLeavesTheMapUnchanged) {
	// The allocator must be instantiated with the map's own element type, because the failure flag
	// set below belongs to that instantiation.
	typedef HashMapElement<int, int> Element;
	HashMap<int, int, HashMapHasherDefault, HashMapComparatorDefault<int>, FlakyElementAllocator<Element>> map;
	map[1] = 1;
	map[2] = 2;
	ErrorCapture capture;
	FlakyElementAllocator<Element>::fail = true;
	EXPECT_EQ(map.insert(3, 3), map.end());
	EXPECT_EQ(capture.last_error(), "Out of memory for a hash map element, aborting insertion.");
	// Indexing has to return a reference even when no node could be made.
	int &refused = map[4];
	refused = 99; // A real object, not in the map.
	// Reads 0, so the 99 written through the earlier refused reference does not leak into this
	// one.
	EXPECT_EQ(map[5], 0);
	FlakyElementAllocator<Element>::fail = false;
	EXPECT_EQ(map.size(), 2u);
	EXPECT_FALSE(map.has(3));
	EXPECT_FALSE(map.has(4));
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 1, 2 }));
	// Updating an existing key needs no node.
	FlakyElementAllocator<Element>::fail = true;
	EXPECT_EQ(map.insert(2, 22)->value, 22);
	FlakyElementAllocator<Element>::fail = false;
	map[3] = 3;
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 1, 2, 3 }));
}

TEST(HashMap, TableThatCannotBeAllocatedIsReported) {
	expect_under_memory_cap([]() {
		// A failed first allocation refuses the insertion and leaves the map empty.
		HashMap<int, int> fresh;
		// With no table yet, reserving only records the capacity. The allocation is attempted by
		// the first insertion.
		fresh.reserve(402653189);
		if (fresh.insert(1, 1) != fresh.end() || fresh.size() != 0 || fresh.has(1)) {
			return false;
		}
		// A failed growth keeps the old table and every pair.
		HashMap<int, int> map;
		for (int i = 0; i < 10; i++) {
			map[i] = i;
		}
		// Pairs are already stored, so this reserve has to build the larger table at once, and its
		// failure must leave the capacity at 23.
		map.reserve(100663319);
		if (map.get_capacity() != 23 || map.size() != 10) {
			return false;
		}
		for (int i = 0; i < 10; i++) {
			if (map.get(i) != i) {
				return false;
			}
		}
		// The eleventh pair is under the limit of 17, so it goes into the old table without
		// another allocation of slots.
		map[10] = 10;
		return map.size() == 11 && map.get(10) == 10;
	});
}
