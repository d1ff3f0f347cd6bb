// Tests of the page-pooled containers: PagedArray on a shared pool (growth, removal, merging,
// pages returned), BinSortedArray against a model with index tracking, and SelfList's links.
#include "core/templates/bin_sorted_array.h"
#include "core/templates/paged_array.h"
#include "core/templates/self_list.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Declares a local object, so the suppression lasts until the enclosing scope ends.
#define PAGED_TEST_INTENDED_LEAKS __lsan::ScopedDisabler intended_leaks
#else
#define PAGED_TEST_INTENDED_LEAKS (void)0
#endif

namespace paged_array_test {

// Reads by index from 0 upwards, so a comparison with the result checks the order of the elements
// as well as their values.
std::vector<int> contents(const PagedArray<int> &p_array) {
	std::vector<int> out;
	for (uint64_t i = 0; i < p_array.size(); i++) {
		out.push_back(p_array[i]);
	}
	return out;
}

// Takes its argument by value and sorts that copy, leaving the caller's vector as it was. It
// serves the merge test, where the order after merging is not fixed.
std::vector<int> sorted(std::vector<int> p_values) {
	std::sort(p_values.begin(), p_values.end());
	return p_values;
}

} // namespace paged_array_test

using namespace paged_array_test;

TEST(PagedArray, GrowsByPagesAndGivesThemBack) {
	PagedArrayPool<int> pool(4);
	PagedArray<int> array;
	array.set_page_pool(&pool);
	for (int i = 0; i < 10; i++) {
		array.push_back(i);
	}
	EXPECT_EQ(array.size(), 10u);
	EXPECT_EQ(pool.get_pages_in_use(), 3u); // 4 + 4 + 2.
	array.pop_back();
	array.pop_back();
	EXPECT_EQ(pool.get_pages_in_use(), 2u); // The emptied page went back.
	// The last element fills the gap: of 0 to 7, the 7 moves to index 1 and the size drops to 7,
	// with no other element shifted.
	array.remove_at_unordered(1);
	EXPECT_EQ(contents(array), (std::vector<int>{ 0, 7, 2, 3, 4, 5, 6 }));
	array.remove_at_unordered(6); // The last one: nothing moves.
	EXPECT_EQ(contents(array), (std::vector<int>{ 0, 7, 2, 3, 4, 5 }));
	array.clear();
	EXPECT_EQ(array.size(), 0u);
	EXPECT_EQ(pool.get_pages_in_use(), 0u);
	array.push_back(42); // The pool hands the same pages out again.
	EXPECT_EQ(array[0], 42);
	array.reset();
}

TEST(PagedArray, MisuseIsReported) {
	ErrorCapture capture;
	PagedArrayPool<int> pool(4);
	PagedArrayPool<int> other_pool(4);
	PagedArray<int> unbound;
	// Without a pool there is nowhere to take a page from, so the push is reported and the size
	// stays 0.
	unbound.push_back(1);
	EXPECT_EQ(capture.last_error(), "Parameter \"page_pool\" is null.");
	EXPECT_EQ(unbound.size(), 0u);

	PagedArray<int> a;
	a.set_page_pool(&pool);
	a.push_back(1);
	// The array already holds a page of the first pool. Switching pools now would separate that
	// page from the pool it has to go back to.
	a.set_page_pool(&other_pool);
	EXPECT_EQ(capture.last_error(), "Condition \"max_pages_used > 0\" is true.");

	PagedArray<int> b;
	b.set_page_pool(&other_pool);
	b.push_back(2);
	// Merging hands over whole pages, which works only if both arrays draw from one pool; a
	// refused merge has to leave both arrays as they were.
	a.merge_unordered(b);
	EXPECT_EQ(capture.last_error(), "Condition \"page_pool != p_array.page_pool\" is true.");
	EXPECT_EQ(contents(a), (std::vector<int>{ 1 }));
	EXPECT_EQ(contents(b), (std::vector<int>{ 2 }));
}

TEST(PagedArray, OutOfRangeAccessIsFatal) {
	// The statement runs in a child process, so the pool and array are built inside it. The empty
	// pattern accepts any output, which means that dying is the whole check. With one element,
	// index 1 is the first one out of range.
	EXPECT_DEATH(
			{
				PagedArrayPool<int> pool(4);
				PagedArray<int> array;
				array.set_page_pool(&pool);
				array.push_back(1);
				(void)array[1];
			},
			"");
}

TEST(PagedArray, MergeMovesEverythingOnTheSamePool) {
	std::mt19937 random(3);
	for (int round = 0; round < 200; round++) {
		PagedArrayPool<int> pool(4);
		PagedArray<int> a;
		PagedArray<int> b;
		a.set_page_pool(&pool);
		b.set_page_pool(&pool);
		std::vector<int> expected;
		// Sizes run from 0 to 14, so over the rounds the merge can meet empty arrays, full last
		// pages and partly filled ones, such as 14 = 4 + 4 + 4 + 2.
		const int na = int(random() % 15);
		const int nb = int(random() % 15);
		for (int i = 0; i < na; i++) {
			a.push_back(i);
			expected.push_back(i);
		}
		for (int i = 0; i < nb; i++) {
			b.push_back(100 + i);
			expected.push_back(100 + i);
		}
		a.merge_unordered(b);
		ASSERT_EQ(sorted(contents(a)), sorted(expected));
		ASSERT_EQ(b.size(), 0u);
		// Every page but the last is full: exactly as many pages as the elements need.
		ASSERT_EQ(pool.get_pages_in_use(), (a.size() + 3) / 4);
		// Pushing after the merge uses the end position the merge left behind; clearing then has
		// to return every page, including those that came from b.
		a.push_back(999);
		a.clear();
		b.clear();
		ASSERT_EQ(pool.get_pages_in_use(), 0u);
	}
}

TEST(PagedArray, PoolWithPagesOutAtExitReportsAndKeepsThem) {
	PAGED_TEST_INTENDED_LEAKS;
	ErrorCapture capture;
	// Lives on the heap and is not deleted, because the pool it points at is gone once the inner
	// block ends.
	PagedArray<int> *array = new PagedArray<int>();
	{
		PagedArrayPool<int> pool(4);
		array->set_page_pool(&pool);
		array->push_back(5);
	}
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"pages_available < pages_allocated\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Pages in use exist at exit in PagedArrayPool");
	// The array's page is still its own (the pool kept it): it is dropped without going back.
	EXPECT_EQ((*array)[0], 5);
}

namespace paged_array_test {

struct BinnedElement {
	int id = 0;
	uint64_t *index_slot = nullptr; // Where the element's index is kept for it.
};

// Writes each index the container reports back to its owner, so the test can find an element after
// others have shifted it.
class TrackingBins : public BinSortedArray<BinnedElement> {
public:
	int updates = 0;

protected:
	// Writes through index_slot without a null check, so elements put into this class need a valid
	// slot.
	void _update_idx(BinnedElement &p_value, uint64_t p_idx) override {
		*p_value.index_slot = p_idx;
		updates++;
	}
};

} // namespace paged_array_test

TEST(BinSortedArray, RandomOperationsKeepBinsContiguousAndIndicesKnown) {
	PagedArrayPool<BinnedElement> pool(8);
	std::mt19937 random(11);
	TrackingBins bins;
	bins.set_page_pool(&pool);
	EXPECT_EQ(bins.get_bin_count(), 1u);
	EXPECT_EQ(bins.get_bin_size(0), 0u);

	std::map<int, uint64_t> bin_of;
	std::map<int, uint64_t> index_of; // Kept by _update_idx.
	int next_id = 0;
	for (int step = 0; step < 4000; step++) {
		// With nothing stored there is nothing to remove or move, so an empty model forces an
		// insertion.
		const int op = bin_of.empty() ? 0 : int(random() % 3);
		if (op == 0) {
			const uint64_t bin = random() % 6;
			const int id = next_id++;
			// Creates the map entry before its address is taken below. Nodes of std::map stay put
			// when others come and go, so the pointer holds until this id is erased. The start
			// value matches no real index, so a missed _update_idx call fails the next assertion.
			index_of[id] = UINT64_MAX;
			const uint64_t idx = bins.insert({ id, &index_of[id] }, bin);
			ASSERT_EQ(index_of[id], idx);
			bin_of[id] = bin;
		} else {
			auto it = bin_of.begin();
			std::advance(it, random() % bin_of.size());
			const int id = it->first;
			if (op == 1) {
				// The slot is erased from index_of only after remove_at, which may still write
				// indices through the stored pointers.
				bins.remove_at(index_of[id]);
				bin_of.erase(id);
				index_of.erase(id);
			} else {
				const uint64_t bin = random() % 6;
				const uint64_t idx = bins.move(index_of[id], bin);
				// The index returned by move and the one reported through _update_idx have to
				// agree.
				ASSERT_EQ(index_of[id], idx);
				bin_of[id] = bin;
			}
		}
		// Every element sits at its tracked index, inside its bin's run.
		ASSERT_EQ(bins.size(), bin_of.size());
		// Checks all elements after each step, since one operation may shift elements of other
		// bins too.
		for (const auto &[id, bin] : bin_of) {
			const uint64_t idx = index_of[id];
			ASSERT_EQ(bins[idx].id, id);
			ASSERT_GE(idx, bins.get_bin_start(bin));
			ASSERT_LT(idx, bins.get_bin_start(bin) + bins.get_bin_size(bin));
		}
	}
	EXPECT_GT(bins.updates, 0);
	bins.reset();
	EXPECT_EQ(bins.get_bin_count(), 1u);
	EXPECT_EQ(pool.get_pages_in_use(), 0u);
}

TEST(BinSortedArray, InsertGoesToTheEndOfItsBin) {
	PagedArrayPool<BinnedElement> pool(4);
	// The plain base class does not touch index_slot, so the elements here can carry null.
	BinSortedArray<BinnedElement> bins;
	bins.set_page_pool(&pool);
	EXPECT_EQ(bins.insert({ 1, nullptr }, 2), 0u); // Bins 0 and 1 made empty.
	EXPECT_EQ(bins.get_bin_count(), 3u);
	EXPECT_EQ(bins.insert({ 2, nullptr }, 0), 0u);
	EXPECT_EQ(bins.insert({ 3, nullptr }, 1), 1u);
	// Bin 0 holds id 2 and bin 1 holds id 3 at index 1. Id 4 takes index 1, the end of bin 0, and
	// pushes bin 1 to index 2 and bin 2 to index 3.
	EXPECT_EQ(bins.insert({ 4, nullptr }, 0), 1u);
	std::vector<int> ids;
	for (uint64_t i = 0; i < bins.size(); i++) {
		ids.push_back(bins[i].id);
	}
	EXPECT_EQ(ids, (std::vector<int>{ 2, 4, 3, 1 }));
	EXPECT_EQ(bins.get_bin_start(2), 3u);
	EXPECT_EQ(bins.get_bin_size(2), 1u);
}

namespace paged_array_test {

// The link is built with this, which is how self() leads from a link back to its Listed. The
// object has to stay at its address while it is linked.
struct Listed {
	int value;
	SelfList<Listed> link;
	explicit Listed(int p_value) :
			value(p_value), link(this) {}
};

std::vector<int> walk(SelfList<Listed>::List &p_list) {
	std::vector<int> out;
	for (SelfList<Listed> *e = p_list.first(); e; e = e->next()) {
		out.push_back(e->self()->value);
	}
	return out;
}

} // namespace paged_array_test

TEST(SelfListLinks, AddAddLastAndRemove) {
	Listed a(1), b(2), c(3);
	SelfList<Listed>::List list;
	list.add(&a.link);
	list.add(&b.link); // Front.
	list.add_last(&c.link);
	EXPECT_EQ(walk(list), (std::vector<int>{ 2, 1, 3 }));
	EXPECT_EQ(list.last(), &c.link);
	list.remove(&a.link);
	EXPECT_EQ(walk(list), (std::vector<int>{ 2, 3 }));
	EXPECT_FALSE(a.link.in_list());
	list.remove(&b.link);
	list.remove(&c.link);
	EXPECT_TRUE(list.is_empty());
	EXPECT_EQ(list.last(), nullptr);
}

TEST(SelfListLinks, MisuseIsReportedAndChangesNothing) {
	ErrorCapture capture;
	Listed a(1);
	SelfList<Listed>::List list;
	SelfList<Listed>::List other;
	list.add(&a.link);
	other.add(&a.link);
	EXPECT_EQ(capture.last_error(), "Condition \"p_elem->_root\" is true.");
	// A link knows which list it belongs to, so a list that does not hold it refuses the removal
	// and the real owner keeps it.
	other.remove(&a.link);
	EXPECT_EQ(capture.last_error(), "Condition \"p_elem->_root != this\" is true.");
	EXPECT_EQ(walk(list), (std::vector<int>{ 1 }));
	EXPECT_TRUE(other.is_empty());
	{
		// Destroying the element must unlink it; otherwise the walk after this block would follow
		// a pointer to a dead object.
		Listed temporary(2);
		list.add(&temporary.link);
	} // Leaves the list as it dies.
	EXPECT_EQ(walk(list), (std::vector<int>{ 1 }));
}

TEST(PagedArray, EightThreadsShareOnePool) {
	PagedArrayPool<int> pool(16);
	std::vector<std::thread> threads;
	std::atomic<int> mismatches{ 0 };
	for (int t = 0; t < 8; t++) {
		// The array is private to the thread and just the pool is shared. Each round takes 7 pages
		// of 16 for 100 elements and gives them back.
		threads.emplace_back([&pool, &mismatches, t]() {
			PagedArray<int> array;
			array.set_page_pool(&pool);
			for (int round = 0; round < 50; round++) {
				for (int i = 0; i < 100; i++) {
					array.push_back(t * 1000 + i);
				}
				for (int i = 0; i < 100; i++) {
					// Values are distinct per thread, for example 3000 to 3099 for t = 3, so a
					// page handed to two arrays at once can show up as a foreign value.
					if (array[i] != t * 1000 + i) {
						mismatches++;
					}
				}
				array.clear();
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(mismatches.load(), 0);
	EXPECT_EQ(pool.get_pages_in_use(), 0u);
}
