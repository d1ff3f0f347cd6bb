// HashSet: dense keys in insertion order with the last key moving into an erased hole, growth,
// collisions, slot-for-slot copies, and the reported failures.

#include "core/templates/hash_set.h"

#include "tests/core/templates/container_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <unordered_set>
#include <vector>

namespace {

// The explicit int() cast lets the helper take key types whose conversion to int is explicit, such
// as OwnedKey. Keys come out in iteration order, so comparing two results also compares the order
// in which the sets hold them.
template <typename S>
std::vector<int> set_keys_of(const S &p_set) {
	std::vector<int> keys;
	for (const auto &key : p_set) {
		keys.push_back(int(key));
	}
	return keys;
}

// A key that owns heap memory and counts live copies; it has no trivial copy, so the set moves
// it through its constructors when the key array grows.
struct OwnedKey {
	static inline int live = 0;
	int *value;

	OwnedKey(int p_value = 0) :
			value(new int(p_value)) { live++; }
	OwnedKey(const OwnedKey &p_other) :
			value(new int(*p_other.value)) { live++; }
	// Takes over the heap int and nulls the source pointer, so the source's destructor deletes
	// nothing. live still goes up, because the moved-from object is a separate object whose
	// destructor will count down once.
	OwnedKey(OwnedKey &&p_other) :
			value(p_other.value) {
		p_other.value = nullptr;
		live++;
	}
	~OwnedKey() {
		delete value;
		live--;
	}
	// With assignment deleted, set code that fills a hole or a new array by assigning keys would
	// not compile; keys have to be constructed in place.
	OwnedKey &operator=(const OwnedKey &) = delete;
	bool operator==(const OwnedKey &p_other) const { return *value == *p_other.value; }
	explicit operator int() const { return *value; }
	// Only five hash values exist, so the 200 keys used below fall into groups of 40 with equal
	// hashes and equality has to tell them apart.
	uint32_t hash() const { return uint32_t(*value) % 5; }
};

} // namespace

TEST(HashSet, EmptySetAnswersWithoutHashing) {
	HashSet<int, CountingHasher> set;
	// The counter is reset after construction, so a final value of 0 shows that has() and erase()
	// answer on an empty set without calling the hasher.
	CountingHasher::calls = 0;
	EXPECT_TRUE(set.is_empty());
	EXPECT_FALSE(set.has(3));
	EXPECT_FALSE(set.erase(3));
	EXPECT_EQ(set.begin(), set.end());
	EXPECT_EQ(CountingHasher::calls, 0);
	EXPECT_EQ(set.get_capacity(), 23u);
}

TEST(HashSet, InsertReturnsTheKeyIndex) {
	HashSet<int> set;
	auto a = set.insert(10);
	auto b = set.insert(20);
	EXPECT_EQ(*a, 10);
	EXPECT_EQ(*b, 20);
	EXPECT_EQ(b.index, 1);
	// Inserting a present key adds nothing: the iterator points at the existing index 0 and the
	// size stays 2.
	auto again = set.insert(10);
	EXPECT_EQ(again.index, 0);
	EXPECT_EQ(set.size(), 2u);
	EXPECT_EQ(*set.find(20), 20);
	EXPECT_EQ(set.find(30), set.end());
}

TEST(HashSet, EraseMovesTheLastKeyIntoTheHole) {
	HashSet<int> set = { 1, 2, 3, 4 };
	// Key 4 is last, so it takes index 1, which key 2 leaves, and the order becomes 1, 4, 3. Code
	// that relies on insertion order can't keep that assumption after an erase.
	EXPECT_TRUE(set.erase(2));
	EXPECT_EQ(set_keys_of(set), (std::vector<int>{ 1, 4, 3 }));
	HashSet<int> other = { 1, 2, 3 };
	other.erase(1);
	EXPECT_EQ(set_keys_of(other), (std::vector<int>{ 3, 2 }));
	other.erase(2); // The last key itself: nothing moves.
	EXPECT_EQ(set_keys_of(other), (std::vector<int>{ 3 }));
	other.erase(3);
	EXPECT_TRUE(other.is_empty());
	// A set that was erased down to nothing has to accept keys again, starting from index 0.
	other.insert(5);
	EXPECT_EQ(set_keys_of(other), (std::vector<int>{ 5 }));
}

TEST(HashSet, GrowsAtTheLoadLimitAndKeepsIndices) {
	HashSet<int> set;
	// 17 keys still fit in 23 slots; the 18th, inserted after the loop, is the one that moves the
	// table to 47.
	for (int i = 0; i < 17; i++) {
		set.insert(i);
	}
	EXPECT_EQ(set.get_capacity(), 23u);
	set.insert(17);
	EXPECT_EQ(set.get_capacity(), 47u);
	for (int i = 18; i < 1000; i++) {
		set.insert(i);
	}
	// Keys go in ascending, so key i has to sit at index i. Comparing the whole sequence shows
	// that the repeated growth up to 1000 keys reorders nothing.
	std::vector<int> expected;
	for (int i = 0; i < 1000; i++) {
		expected.push_back(i);
		ASSERT_TRUE(set.has(i));
	}
	EXPECT_EQ(set_keys_of(set), expected);
	EXPECT_FALSE(set.has(1000));
}

// Clusters that wrap past the end of the table, with equal hashes of different keys: lookups
// find exactly the keys present, before and after erases shift entries back across the end.
TEST(HashSet, LookupsAcrossTheEndOfTheTable) {
	HashSet<int, TableEndHasher> set;
	std::set<int> reference;
	// The keys are 0, 5, up to 80. Seventeen is the most that 23 slots take before growing, so the
	// table is as full as it gets at this capacity.
	for (int key = 0; key < 17; key++) {
		set.insert(key * 5);
		reference.insert(key * 5);
	}
	// Each pass erases one key and then looks up all of 0 to 99, present or not. The -1 erases
	// nothing and repeats the check on the unchanged set.
	for (int erased : { 0, 35, 80, -1 }) {
		if (erased >= 0) {
			EXPECT_TRUE(set.erase(erased));
			reference.erase(erased);
		}
		for (int key = 0; key < 100; key++) {
			ASSERT_EQ(set.has(key), reference.count(key) == 1) << "key " << key << " after erasing " << erased;
		}
	}
}

TEST(HashSet, ZeroHashKeysAreStoredAsOne) {
	HashSet<int, ZeroHasher> set;
	// 30 keys pass the 17-key limit of 23 slots, so the table also has to grow while it holds
	// these keys. Erasing every third one then leaves 20.
	for (int i = 0; i < 30; i++) {
		set.insert(i);
	}
	for (int i = 0; i < 30; i += 3) {
		EXPECT_TRUE(set.erase(i));
	}
	for (int i = 0; i < 30; i++) {
		EXPECT_EQ(set.has(i), i % 3 != 0) << i;
	}
}

TEST(HashSet, MatchesReferenceUnderCollisions) {
	HashSet<int, ModuloHasher> set;
	std::unordered_set<int> reference;
	// The fixed seed makes a failing run repeat exactly. Drawing from only 400 keys makes repeated
	// inserts and erases of present keys frequent.
	std::mt19937 rng(7);
	for (int step = 0; step < 20000; step++) {
		const int key = int(rng() % 400);
		if (rng() % 3 == 0) {
			// The reference returns the number of keys removed, 0 or 1, so the set's result is
			// checked for absent keys too.
			EXPECT_EQ(set.erase(key), reference.erase(key) == 1);
		} else {
			set.insert(key);
			reference.insert(key);
		}
		if (step % 1000 == 0) {
			for (int k = 0; k < 400; k++) {
				ASSERT_EQ(set.has(k), reference.count(k) == 1) << "key " << k;
			}
		}
	}
	EXPECT_EQ(set.size(), reference.size());
	// Compared as unordered sets, because erases move keys and the iteration order no longer
	// follows insertion.
	std::vector<int> iterated = set_keys_of(set);
	EXPECT_EQ(std::unordered_set<int>(iterated.begin(), iterated.end()), reference);
}

TEST(HashSet, LookupsMatchReferenceUpToTheLoadLimit) {
	// A generic lambda, since the two sets have different hasher types and share one helper.
	const auto insert = [](auto &r_set, int p_key) { r_set.insert(p_key); };
	HashSet<int> spread;
	expect_lookups_match_reference(spread, 21, insert);
	HashSet<int, ModuloHasher> clustered;
	expect_lookups_match_reference(clustered, 22, insert);
}

TEST(HashSet, ClearAndReserveKeepTheCapacity) {
	HashSet<int> set;
	// Reserving up front means the 100 inserts below cause no growth, which the second capacity
	// check confirms.
	set.reserve(100);
	EXPECT_EQ(set.get_capacity(), 193u);
	for (int i = 0; i < 100; i++) {
		set.insert(i);
	}
	EXPECT_EQ(set.get_capacity(), 193u);
	set.clear();
	EXPECT_TRUE(set.is_empty());
	EXPECT_FALSE(set.has(5));
	EXPECT_EQ(set.get_capacity(), 193u);
	// A request smaller than the present capacity changes nothing; reserve() doesn't shrink the
	// table.
	set.reserve(50);
	EXPECT_EQ(set.get_capacity(), 193u);
	set.insert(5);
	EXPECT_EQ(set_keys_of(set), (std::vector<int>{ 5 }));

	ErrorCapture capture;
	// No capacity in the table is large enough, so the request is reported as an error and the set
	// keeps its 193 slots.
	set.reserve(UINT32_MAX);
	EXPECT_EQ(capture.last_error(), "Condition \"new_capacity_idx + 1 == (uint32_t)HASH_TABLE_SIZE_MAX\" is true.");
	EXPECT_EQ(capture.errors.back().function, "HashSet<K, Hasher, Comparator>::reserve");
	EXPECT_EQ(set.get_capacity(), 193u);
}

TEST(HashSet, CopiesAreIdentical) {
	HashSet<int, ModuloHasher> source;
	for (int i = 0; i < 40; i++) {
		source.insert(i);
	}
	// Erasing before the copy leaves indices that differ from insertion order: 39 moves to index
	// 3, then 38 moves to index 17. The copy has to reproduce that layout.
	source.erase(3);
	source.erase(17);
	HashSet<int, ModuloHasher> copy(source);
	EXPECT_EQ(copy.get_capacity(), source.get_capacity());
	EXPECT_EQ(set_keys_of(copy), set_keys_of(source));
	for (int i = 0; i < 40; i++) {
		EXPECT_EQ(copy.has(i), source.has(i));
	}
	// Erasing the same key from both keeps them in step (same slots, same indices).
	copy.erase(20);
	source.erase(20);
	EXPECT_EQ(set_keys_of(copy), set_keys_of(source));

	HashSet<int, ModuloHasher> assigned = { 100, 200 };
	assigned = source;
	EXPECT_EQ(set_keys_of(assigned), set_keys_of(source));
	// Assigning an empty set also gives up the larger table: the capacity falls back to the
	// initial 23.
	assigned = HashSet<int, ModuloHasher>();
	EXPECT_TRUE(assigned.is_empty());
	EXPECT_EQ(assigned.get_capacity(), 23u);

	// copy and source had the same key erased, so source still serves as the expected content
	// after the move.
	HashSet<int, ModuloHasher> moved(std::move(copy));
	EXPECT_EQ(set_keys_of(moved), set_keys_of(source));
	EXPECT_TRUE(copy.is_empty());
}

TEST(HashSet, OwningKeysAreDestroyedOnce) {
	OwnedKey::live = 0;
	{
		HashSet<OwnedKey> set;
		for (int i = 0; i < 200; i++) {
			set.insert(OwnedKey(i));
		}
		for (int i = 0; i < 200; i += 2) {
			set.erase(OwnedKey(i));
		}
		// The 100 odd keys remain after the erases, and the copy owns 100 more, hence 200 live.
		// Clearing the original leaves the copy's 100 untouched. Temporaries passed to insert()
		// and erase() are gone by the end of their statements and don't disturb the count.
		HashSet<OwnedKey> copy = set;
		EXPECT_EQ(OwnedKey::live, 200);
		set.clear();
		EXPECT_EQ(OwnedKey::live, 100);
		for (int i = 1; i < 200; i += 2) {
			ASSERT_TRUE(copy.has(OwnedKey(i)));
		}
	}
	EXPECT_EQ(OwnedKey::live, 0);
}

TEST(HashSet, TableThatCannotBeAllocatedIsReported) {
	// The body returns false at the first wrong state and true only when the set is still usable
	// at the end.
	expect_under_memory_cap([]() {
		HashSet<int> fresh;
		fresh.reserve(402653189);
		// The failure shows at the insert: the iterator converts to false, its index is -1 and the
		// set stays empty.
		const auto refused = fresh.insert(1);
		if (bool(refused) || refused.index != -1 || fresh.size() != 0 || fresh.has(1)) {
			return false;
		}
		HashSet<int> set;
		for (int i = 0; i < 10; i++) {
			set.insert(i);
		}
		// Here the set already holds keys. A refused growth has to leave the old 23 slots and all
		// ten keys in place, and the later insert of 10 has to work.
		set.reserve(100663319);
		if (set.get_capacity() != 23 || set.size() != 10) {
			return false;
		}
		for (int i = 0; i < 10; i++) {
			if (!set.has(i)) {
				return false;
			}
		}
		set.insert(10);
		return set.size() == 11 && set.has(10);
	});
}
