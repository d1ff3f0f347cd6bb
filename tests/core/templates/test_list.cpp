// List: the shared record's lifetime, element checks against foreign lists, the fatal index,
// reordering, sorting, copies and allocation failure.

#include "core/templates/list.h"

#include "tests/core/templates/container_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

template <typename T>
std::vector<T> values_of(const List<T> &p_list) {
	std::vector<T> values;
	for (const T &value : p_list) {
		values.push_back(value);
	}
	return values;
}

// Walks the list backwards and checks that both directions and the size agree.
template <typename T, typename A>
bool links_consistent(const List<T, A> &p_list) {
	// Follows next() and compares each element's prev() with the element visited just before. At
	// the end the last one visited has to be back(); for an empty list both are null and the count
	// is 0.
	int count = 0;
	const typename List<T, A>::Element *prev = nullptr;
	for (const typename List<T, A>::Element *e = p_list.front(); e; e = e->next()) {
		if (e->prev() != prev) {
			return false;
		}
		prev = e;
		count++;
	}
	return prev == p_list.back() && count == p_list.size();
}

// allocations_left is the number of allocations that still succeed; at 0 each further one returns
// null until a test sets it again. The counter is static and so shared by all lists using this
// allocator, which is why a test has to put it back to -1.
struct FlakyListAllocator {
	static inline int allocations_left = -1; // -1: never fail.
	static void *alloc(size_t p_bytes) {
		if (allocations_left == 0) {
			return nullptr;
		}
		if (allocations_left > 0) {
			allocations_left--;
		}
		return Memory::alloc_static(p_bytes);
	}
	static void free(void *p_ptr) { Memory::free_static(p_ptr); }
};

// The comparison ignores order, so records with equal keys are ties that can still be told apart.
// That is what makes stability visible.
struct Record {
	int key;
	int order;
	bool operator<(const Record &p_other) const { return key < p_other.key; }
};

} // namespace

TEST(List, RecordLivesOnlyWhileThereAreElements) {
	List<int> list;
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(list.front(), nullptr);
	EXPECT_EQ(list.back(), nullptr);
	// Erasing null is refused with false, even on a list that has had no elements.
	EXPECT_FALSE(list.erase(nullptr));
	List<int>::Element *e = list.push_back(5);
	EXPECT_EQ(list.size(), 1);
	EXPECT_EQ(list.front(), e);
	EXPECT_EQ(list.back(), e);
	EXPECT_TRUE(list.erase(e));
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(list.front(), nullptr);
	EXPECT_EQ(list.begin(), list.end());
	// After its last element is gone the list has to start over like a new one.
	list.push_back(6);
	EXPECT_EQ(values_of(list), (std::vector<int>{ 6 }));
}

TEST(List, InsertionAndRemovalKeepTheLinks) {
	List<int> list;
	List<int>::Element *two = list.push_back(2);
	list.push_back(4);
	list.push_front(1);
	list.insert_after(two, 3);
	list.insert_before(list.front(), 0);
	// A null position means the end, so 5 is appended. insert_before() above does the opposite job
	// at the front.
	list.insert_after(nullptr, 5);
	EXPECT_EQ(values_of(list), (std::vector<int>{ 0, 1, 2, 3, 4, 5 }));
	EXPECT_TRUE(links_consistent(list));
	EXPECT_EQ(list.get(3), 3);
	EXPECT_EQ(list[5], 5);
	// get() returns a reference, so this changes the element at index 1 from 1 to 10. Removing 10
	// by value and popping both ends then leaves 2, 3, 4.
	list.get(1) = 10;
	EXPECT_EQ(list.find(10)->get(), 10);
	EXPECT_EQ(list.find(99), nullptr);
	EXPECT_TRUE(list.erase_value(10));
	list.pop_front();
	list.pop_back();
	EXPECT_EQ(values_of(list), (std::vector<int>{ 2, 3, 4 }));
	EXPECT_TRUE(links_consistent(list));
	// The first star dereferences the element pointer, the second is the element's own operator
	// giving its value.
	EXPECT_EQ(**list.back(), 4);
	list.clear();
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(list.front(), nullptr);
}

TEST(List, ElementsOfAnotherListAreRefused) {
	List<int> a = { 1, 2 };
	List<int> b = { 3 };
	ErrorCapture capture;
	// An element knows the record of the list it belongs to. Unlinking it through another list
	// would damage both lists' ends and counts, so the call reports an error and changes neither.
	EXPECT_FALSE(a.erase(b.front()));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.last_error(), "Condition \"p_I->data != this\" is true. Returning: false");
	EXPECT_EQ(capture.errors.back().function, "List<T, A>::_Data::erase");
	EXPECT_EQ(values_of(a), (std::vector<int>{ 1, 2 }));
	EXPECT_EQ(values_of(b), (std::vector<int>{ 3 }));

	// move_to_front() makes the ownership check itself, while erase() leaves it to the record;
	// hence the different condition and function name in the two reports.
	a.move_to_front(b.front());
	EXPECT_EQ(capture.last_error(), "Condition \"p_I->data != _data\" is true.");
	EXPECT_EQ(capture.errors.back().function, "List<T, A>::move_to_front");
	EXPECT_EQ(values_of(a), (std::vector<int>{ 1, 2 }));
	EXPECT_EQ(values_of(b), (std::vector<int>{ 3 }));

	// An empty list has no record; a foreign element is refused all the same.
	List<int> empty;
	EXPECT_FALSE(empty.erase(b.front()));
	// A refused insertion returns null, so callers have to check the result before they use it as
	// a handle.
	EXPECT_EQ(empty.insert_after(b.front(), 1), nullptr);
	EXPECT_EQ(values_of(b), (std::vector<int>{ 3 }));
	EXPECT_EQ(empty.size(), 0);
}

TEST(List, MoveToFrontAndBack) {
	List<int> list = { 1, 2, 3 };
	// Moving the front element to the front is a no-op and must not link the element to itself.
	list.move_to_front(list.front());
	EXPECT_EQ(values_of(list), (std::vector<int>{ 1, 2, 3 }));
	List<int>::Element *last = list.back();
	// Taking the back element away has to make its predecessor, 2, the new back.
	list.move_to_front(last);
	EXPECT_EQ(values_of(list), (std::vector<int>{ 3, 1, 2 }));
	EXPECT_EQ(list.back()->get(), 2);
	EXPECT_TRUE(links_consistent(list));
	list.move_to_back(list.front());
	EXPECT_EQ(values_of(list), (std::vector<int>{ 1, 2, 3 }));
	// The first argument is the element that moves and the second is its new successor: 3 goes
	// before 1, giving 3, 1, 2.
	list.move_before(list.back(), list.front());
	EXPECT_EQ(values_of(list), (std::vector<int>{ 3, 1, 2 }));
	EXPECT_TRUE(links_consistent(list));
	list.reverse();
	EXPECT_EQ(values_of(list), (std::vector<int>{ 2, 1, 3 }));
	EXPECT_TRUE(links_consistent(list));
}

TEST(List, SortIsStableAndKeepsElements) {
	std::mt19937 rng(5);
	// The sizes include lists with nothing to sort, an odd count and a power of two, so that runs
	// of unequal length occur as well.
	for (int n : { 0, 1, 2, 3, 7, 64, 1000 }) {
		List<Record> list;
		std::vector<Record> reference;
		std::vector<List<Record>::Element *> handles;
		for (int i = 0; i < n; i++) {
			// Only ten keys exist, so lists of 64 and 1000 must contain ties. order is the
			// insertion number and unique within the list.
			const Record r = { int(rng() % 10), i };
			handles.push_back(list.push_back(r));
			reference.push_back(r);
		}
		list.sort();
		std::stable_sort(reference.begin(), reference.end());
		std::vector<Record> sorted = values_of(list);
		ASSERT_EQ(sorted.size(), reference.size());
		for (size_t i = 0; i < sorted.size(); i++) {
			ASSERT_EQ(sorted[i].key, reference[i].key);
			ASSERT_EQ(sorted[i].order, reference[i].order) << "n=" << n << " at " << i;
		}
		EXPECT_TRUE(links_consistent(list));
		// The handles still point at their own values.
		for (int i = 0; i < n; i++) {
			// Sorting relinks elements and leaves the values where they are, so the handle from
			// push number i still reads order i. Swapping values instead would break callers that
			// keep element pointers.
			ASSERT_EQ(handles[i]->get().order, i);
		}
	}
	List<int> descending = { 1, 5, 3 };
	descending.sort_custom<ReverseComparator<int>>();
	EXPECT_EQ(values_of(descending), (std::vector<int>{ 5, 3, 1 }));
}

TEST(List, CopiesAndMoves) {
	List<std::string> list = { "a", "b", "c" };
	List<std::string> copy(list);
	copy.push_back("d");
	EXPECT_EQ(values_of(list), (std::vector<std::string>{ "a", "b", "c" }));
	EXPECT_EQ(values_of(copy), (std::vector<std::string>{ "a", "b", "c", "d" }));
	// Taken before the move and erased through the new list afterwards. This works because
	// elements refer to the shared record, which is handed over, and not to the List object.
	List<std::string>::Element *b = list.front()->get_next();
	List<std::string> moved(std::move(list));
	EXPECT_EQ(list.size(), 0);
	EXPECT_TRUE(moved.erase(b)); // Handles move with their elements.
	EXPECT_EQ(values_of(moved), (std::vector<std::string>{ "a", "c" }));
	// Assignment replaces the previous four values and does not append to them.
	copy = moved;
	EXPECT_EQ(values_of(copy), (std::vector<std::string>{ "a", "c" }));
}

TEST(ListDeathTest, IndexOutsideTheListIsFatal) {
	List<int> empty;
	// The message is matched as a regular expression, hence the escaped parentheses and dots. The
	// fatal call runs in a child process, so the test itself goes on.
	EXPECT_DEATH((void)empty.get(0), "FATAL: Index p_index = 0 is out of bounds \\(size\\(\\) = 0\\)\\.");
	List<int> list = { 1, 2 };
	EXPECT_DEATH((void)list.get(2), "FATAL: Index p_index = 2 is out of bounds \\(size\\(\\) = 2\\)\\.");
	// The index is signed, so a negative one has to be checked apart from the upper bound.
	EXPECT_DEATH((void)list.get(-1), "FATAL: Index p_index = -1 is out of bounds \\(size\\(\\) = 2\\)\\.");
}

TEST(List, AllocationFailureLeavesTheListUnchanged) {
	ErrorCapture capture;
	List<int, FlakyListAllocator> list;
	// The first push into an empty list needs two allocations, the record and then the element.
	// This one fails at the first, the next at the second, and after either the list still has to
	// read as empty.
	FlakyListAllocator::allocations_left = 0; // Not even the record.
	EXPECT_EQ(list.push_back(1), nullptr);
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(list.front(), nullptr);
	FlakyListAllocator::allocations_left = 1; // The record, but not the element.
	EXPECT_EQ(list.push_back(1), nullptr);
	EXPECT_EQ(capture.last_error(), "Out of memory for a list element.");
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(list.front(), nullptr);
	FlakyListAllocator::allocations_left = -1;
	list.push_back(1);
	list.push_back(2);
	// The list now has its record, so the element is the only allocation left to fail. Both
	// insertions return null and the two existing elements keep their links.
	FlakyListAllocator::allocations_left = 0;
	EXPECT_EQ(list.push_front(0), nullptr);
	EXPECT_EQ(list.insert_after(list.front(), 5), nullptr);
	FlakyListAllocator::allocations_left = -1;
	EXPECT_EQ(list.size(), 2);
	EXPECT_TRUE(links_consistent(list));
}
