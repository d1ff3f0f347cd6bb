// PagedAllocator: the order blocks come out of a page, reuse through the free stack, page growth,
// configuration rules, the leak report at destruction, guarded frees, threads and memory failure.

#include "core/templates/paged_allocator.h"

#include "core/templates/hash_map.h"

#include "tests/core/templates/container_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#ifdef ZN_TEST_HAS_ASAN
#include <sanitizer/lsan_interface.h>
// The pages a leaking pool keeps are leaks on purpose: hide them from the leak checker.
#define ZN_INTENDED_LEAKS __lsan::ScopedDisabler intended_leaks
#else
// Expands to an expression with no effect, so the macro can stand as a statement in builds without
// the leak checker.
#define ZN_INTENDED_LEAKS (void)0
#endif

namespace {

// The live count shows whether the pool runs constructors on alloc and destructors on free. It is
// atomic because the thread test builds and destroys records on four threads at once.
struct Counted {
	static inline std::atomic<int> live = 0;
	int a;
	int b;
	// The implicit copy constructor does not raise live, while the destructor lowers it for copies
	// too. Copying a Counted would therefore throw the count off, so the tests keep pointers.
	Counted(int p_a = 0, int p_b = 0) :
			a(p_a), b(p_b) { live++; }
	~Counted() { live--; }
};

struct LeakyRecord {
	int payload;
};

} // namespace

TEST(PagedAllocator, FreshPageIsHandedOutFromItsLastElement) {
	PagedAllocator<uint64_t> pool;
	EXPECT_EQ(pool.get_page_size(), 4096u);
	uint64_t *first = pool.alloc();
	uint64_t *second = pool.alloc();
	EXPECT_EQ(pool.get_page_count(), 1u);
	EXPECT_EQ(first - second, 1); // Element 4095, then 4094 of the same page.
	pool.free(second);
	EXPECT_EQ(pool.alloc(), second);
	// Both blocks go back before the pool dies, since destroying a pool with blocks still out is
	// reported as a leak.
	pool.free(second);
	pool.free(first);
	EXPECT_EQ(pool.get_used_count(), 0u);
}

TEST(PagedAllocator, PagesAreAddedWhenFullAndKept) {
	PagedAllocator<Counted, false, 8> pool;
	std::vector<Counted *> blocks;
	std::set<Counted *> distinct;
	// The counter is static and shared by the tests here, so it starts from zero before anything
	// is built.
	Counted::live = 0;
	for (int i = 0; i < 8; i++) {
		blocks.push_back(pool.alloc(i, i * 2));
		distinct.insert(blocks.back());
	}
	EXPECT_EQ(pool.get_page_count(), 1u);
	EXPECT_EQ(blocks.front() - blocks.back(), 7); // One page, last element first.
	// The ninth block does not fit in the page of 8 and forces a second page. The earlier blocks
	// must not move, because the loop below reads them through the old pointers.
	blocks.push_back(pool.alloc(8, 16));
	distinct.insert(blocks.back());
	EXPECT_EQ(pool.get_page_count(), 2u);
	EXPECT_EQ(distinct.size(), 9u);
	EXPECT_EQ(Counted::live, 9);
	for (int i = 0; i < 9; i++) {
		EXPECT_EQ(blocks[i]->a, i);
		EXPECT_EQ(blocks[i]->b, i * 2);
	}
	for (Counted *c : blocks) {
		pool.free(c);
	}
	EXPECT_EQ(Counted::live, 0);
	EXPECT_EQ(pool.get_used_count(), 0u);
	EXPECT_EQ(pool.get_page_count(), 2u); // Pages are not given back while the pool lives.
	// Freed blocks come back last in, first out.
	EXPECT_EQ(pool.alloc(), blocks.back());
	// The block was just handed out again by the check above, so it has to go back before the pool
	// is destroyed.
	pool.free(blocks.back());
}

TEST(PagedAllocator, ConfigureOnlyBeforeTheFirstPage) {
	ErrorCapture capture;
	PagedAllocator<int> pool;
	pool.configure(16);
	EXPECT_EQ(pool.get_page_size(), 16u);
	EXPECT_TRUE(capture.errors.empty());
	pool.configure(12);
	EXPECT_EQ(capture.last_error(), "Condition \"bits == UINT32_MAX\" is true.");
	EXPECT_EQ(capture.errors.back().message, "The page size must be a power of two.");
	EXPECT_EQ(pool.get_page_size(), 16u);

	int *block = pool.alloc(1);
	// The block taken above made the first page exist, so even a valid power of two such as 32 is
	// refused now.
	pool.configure(32);
	EXPECT_EQ(capture.last_error(), "Condition \"page_pool != nullptr\" is true.");
	EXPECT_EQ(capture.errors.back().function, "PagedAllocator<T, thread_safe, DEFAULT_PAGE_SIZE>::configure");
	EXPECT_EQ(pool.get_page_size(), 16u);
	std::vector<int *> blocks;
	for (int i = 0; i < 20; i++) {
		blocks.push_back(pool.alloc(i));
	}
	// 21 blocks are out, the early one plus the 20 of the loop: 16 fill the first page and 5 land
	// on the second.
	EXPECT_EQ(pool.get_page_count(), 2u);
	for (int *b : blocks) {
		pool.free(b);
	}
	pool.free(block);
}

TEST(PagedAllocator, ResetRefusesWhileBlocksAreOut) {
	ErrorCapture capture;
	PagedAllocator<int, false, 4> pool;
	int *block = pool.alloc(3);
	// One of the 4 elements is out, so the check compares 3 available with 1 * 4 and the reset is
	// refused.
	pool.reset();
	EXPECT_EQ(capture.last_error(), "Condition \"allocs_available < pages_allocated * page_size\" is true.");
	EXPECT_EQ(pool.get_page_count(), 1u);
	pool.free(block);
	pool.reset();
	EXPECT_EQ(pool.get_page_count(), 0u);
	pool.configure(8); // Allowed again once the pages are gone.
	EXPECT_EQ(pool.get_page_size(), 8u);
	block = pool.alloc(1);
	// Passing true overrides the refusal although block is still out. Its page is gone afterwards,
	// so block must be neither read nor freed from here on.
	pool.reset(true);
	EXPECT_EQ(pool.get_page_count(), 0u);
	EXPECT_EQ(pool.get_used_count(), 0u);
}

TEST(PagedAllocator, GuardsAgainstBadFrees) {
	ErrorCapture capture;
	PagedAllocator<int, false, 4> pool;
	pool.free(nullptr);
	EXPECT_EQ(capture.last_error(), "Parameter \"p_mem\" is null.");
	int *block = pool.alloc(1);
	// This free makes all 4 elements of the page available again; accepting the next one would
	// make it 5, more than the page holds.
	pool.free(block);
	pool.free(block); // Given back twice: refused instead of writing past the free stack.
	EXPECT_EQ(capture.errors.back().message, "PagedAllocator got back more elements than it handed out.");
	EXPECT_EQ(pool.get_used_count(), 0u);
}

TEST(PagedAllocator, LeakAtDestructionIsReportedAndPagesKept) {
	// Stands before the allocations it covers, because the disabler works from its construction to
	// the end of the test.
	ZN_INTENDED_LEAKS;
	ErrorCapture capture;
	LeakyRecord *leaked = nullptr;
	{
		PagedAllocator<LeakyRecord, false, 16> pool;
		leaked = pool.alloc();
		leaked->payload = 1234;
	}
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.last_error(), "Pages in use exist at exit in PagedAllocator: (anonymous namespace)::LeakyRecord");
	EXPECT_EQ(capture.errors.back().function, "PagedAllocator<T, thread_safe, DEFAULT_PAGE_SIZE>::~PagedAllocator");
	EXPECT_EQ(leaked->payload, 1234); // The page was not freed under the live block.

	// The flag is global. With it off the second pool leaks a block just the same but the error
	// count stays at 1, and it must be set back for the tests that follow.
	leak_report_enabled = false;
	{
		PagedAllocator<LeakyRecord, false, 16> pool;
		pool.alloc();
	}
	leak_report_enabled = true;
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST(PagedAllocator, ThreadSafePoolServesManyThreads) {
	PagedAllocator<Counted, true, 64> pool;
	Counted::live = 0;
	std::vector<std::thread> threads;
	// Sized before the threads start, so the outer vector never grows under them and each thread
	// writes just its own element without a lock.
	std::vector<std::vector<Counted *>> kept(4);
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&pool, &kept, t]() {
			std::vector<Counted *> mine;
			for (int i = 0; i < 5000; i++) {
				mine.push_back(pool.alloc(t, i));
				// Every third block goes straight back, starting with i = 0. That is 1667 of 5000,
				// so each thread keeps 3333 and the total is 13332.
				if (i % 3 == 0) {
					pool.free(mine.back());
					mine.pop_back();
				}
			}
			kept[t] = mine;
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	std::set<Counted *> distinct;
	size_t total = 0;
	for (int t = 0; t < 4; t++) {
		for (Counted *c : kept[t]) {
			EXPECT_EQ(c->a, t);
			distinct.insert(c);
		}
		total += kept[t].size();
	}
	// Had one address been handed to two threads, the set would have dropped the duplicate and
	// come out smaller than the total.
	EXPECT_EQ(distinct.size(), total);
	EXPECT_EQ(pool.get_used_count(), total);
	for (int t = 0; t < 4; t++) {
		for (Counted *c : kept[t]) {
			pool.free(c);
		}
	}
	EXPECT_EQ(Counted::live, 0);
}

TEST(PagedAllocator, ServesAsTheNodeAllocatorOfAHashMap) {
	typedef HashMapElement<int, int> Element;
	// Three pages of 32 hold 96 elements, so the 100 insertions below make the pool grow while the
	// map is in use.
	HashMap<int, int, HashMapHasherDefault, HashMapComparatorDefault<int>, PagedAllocator<Element, false, 32>> map;
	for (int i = 0; i < 100; i++) {
		map[i] = i * i;
	}
	for (int i = 0; i < 100; i += 2) {
		map.erase(i);
	}
	EXPECT_EQ(map.size(), 50u);
	EXPECT_EQ(map.get(99), 99 * 99);
	map.clear();
	EXPECT_TRUE(map.is_empty());
}

TEST(PagedAllocator, PageThatCannotBeAllocatedIsReported) {
	expect_under_memory_cap([]() {
		PagedAllocator<uint64_t> pool;
		pool.configure(1u << 28); // 2 GiB pages.
		if (pool.alloc() != nullptr || pool.get_page_count() != 0 || pool.get_used_count() != 0) {
			return false;
		}
		// Accepted because the failed allocation left no page behind; configure is refused as soon
		// as one exists.
		pool.configure(16);
		uint64_t *block = pool.alloc(7);
		const bool ok = block && *block == 7 && pool.get_page_count() == 1;
		pool.free(block);
		return ok;
	});
}
