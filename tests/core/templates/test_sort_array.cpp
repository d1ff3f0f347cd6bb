// SortArray: agreement with the standard sort over sizes around the insertion threshold, the
// n log n bound on hostile inputs (including an adversary that defeats plain quicksort), sub-ranges,
// the partial sort, and the validating form's survival of comparators that are not strict weak orders.

#include "core/templates/sort_array.h"
#include "tests/error_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

using ::testing::MatchesRegex;

namespace {

// Counts the comparisons made through it.
struct CountingLess {
	int64_t *calls = nullptr;
	bool operator()(int p_a, int p_b) const {
		(*calls)++;
		return p_a < p_b;
	}
};

int64_t sort_and_count(std::vector<int> &p_values) {
	int64_t calls = 0;
	SortArray<int, CountingLess> sorter{ CountingLess{ &calls } };
	sorter.sort(p_values.data(), (int64_t)p_values.size());
	return calls;
}

double n_log_n(size_t p_n) {
	return (double)p_n * std::log2((double)p_n);
}

} // namespace

TEST(SortArray, MatchesTheStandardSort) {
	std::mt19937 rng(777);
	for (int n : { 0, 1, 2, 3, 15, 16, 17, 33, 100, 1000, 20000 }) {
		for (int range : { 3, 1000000 }) { // Many duplicates, then mostly distinct values.
			SCOPED_TRACE(testing::Message() << "n=" << n << " range=" << range);
			std::vector<int> values(n);
			for (int &v : values) {
				v = (int)(rng() % range) - range / 2;
			}
			std::vector<int> expected = values;
			std::sort(expected.begin(), expected.end());
			SortArray<int> sorter;
			sorter.sort(values.data(), n);
			EXPECT_EQ(values, expected);
		}
	}
}

TEST(SortArray, ZeroOrOneElementCompareNothing) {
	std::vector<int> none;
	EXPECT_EQ(sort_and_count(none), 0);
	std::vector<int> one = { 5 };
	EXPECT_EQ(sort_and_count(one), 0);
	EXPECT_EQ(one, std::vector<int>{ 5 });
}

TEST(SortArray, HostileShapesStayWithinNLogN) {
	const size_t n = 100000;
	struct Shape {
		const char *name;
		std::vector<int> values;
	};
	std::vector<Shape> shapes;
	std::vector<int> ascending(n);
	std::iota(ascending.begin(), ascending.end(), 0);
	shapes.push_back({ "ascending", ascending });
	shapes.push_back({ "descending", std::vector<int>(ascending.rbegin(), ascending.rend()) });
	shapes.push_back({ "equal", std::vector<int>(n, 42) });
	std::vector<int> organ(n);
	for (size_t i = 0; i < n; i++) {
		organ[i] = (int)std::min(i, n - 1 - i);
	}
	shapes.push_back({ "organ pipe", organ });
	for (Shape &shape : shapes) {
		SCOPED_TRACE(shape.name);
		std::vector<int> expected = shape.values;
		std::sort(expected.begin(), expected.end());
		const int64_t calls = sort_and_count(shape.values);
		EXPECT_EQ(shape.values, expected);
		EXPECT_LT((double)calls, 4.0 * n_log_n(n));
	}
}

namespace {
// McIlroy's adversary: values are decided lazily during the sort so that every pivot the sort
// picks turns out to be nearly the smallest element. Plain quicksort degrades to n^2 against it;
// the introsort must switch to heap sort and stay n log n.
struct Adversary {
	std::vector<int> values;
	int gas;
	int solid = 0;
	int candidate = 0;
	int64_t calls = 0;

	explicit Adversary(int p_n) :
			values(p_n, p_n), gas(p_n) {}
	void freeze(int p_index) { values[p_index] = solid++; }
	bool less(int p_x, int p_y) {
		calls++;
		if (values[p_x] == gas && values[p_y] == gas) {
			freeze(p_x == candidate ? p_x : p_y);
		}
		if (values[p_x] == gas) {
			candidate = p_x;
		} else if (values[p_y] == gas) {
			candidate = p_y;
		}
		return values[p_x] < values[p_y];
	}
};
struct AdversaryLess {
	Adversary *adversary = nullptr;
	bool operator()(int p_x, int p_y) const { return adversary->less(p_x, p_y); }
};
} // namespace

TEST(SortArray, AdversaryCannotForceQuadraticTime) {
	const int n = 50000;
	Adversary adversary(n);
	std::vector<int> items(n);
	std::iota(items.begin(), items.end(), 0);
	SortArray<int, AdversaryLess> sorter{ AdversaryLess{ &adversary } };
	sorter.sort(items.data(), n);
	EXPECT_LT((double)adversary.calls, 8.0 * n_log_n(n));
	// The values fixed by the adversary form a consistent order, and the items follow it.
	for (int i = 1; i < n; i++) {
		EXPECT_LE(adversary.values[items[i - 1]], adversary.values[items[i]]);
	}
}

TEST(SortArray, SortRangeTouchesOnlyTheRange) {
	std::vector<int> values = { 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 };
	SortArray<int> sorter;
	sorter.sort_range(2, 8, values.data());
	EXPECT_EQ(values, (std::vector<int>{ 9, 8, 2, 3, 4, 5, 6, 7, 1, 0 }));
	sorter.sort_range(4, 4, values.data());
	EXPECT_EQ(values, (std::vector<int>{ 9, 8, 2, 3, 4, 5, 6, 7, 1, 0 }));
}

namespace {
// A comparator that is not a strict weak order, which also records any comparison of an element
// of the storage outside the range being sorted (values held aside in locals are fine).
struct BrokenLess {
	enum Mode {
		ALWAYS_TRUE,
		COIN_FLIP,
	};
	Mode mode = ALWAYS_TRUE;
	const int *storage_begin = nullptr;
	const int *storage_end = nullptr;
	const int *range_begin = nullptr;
	const int *range_end = nullptr;
	int *outside = nullptr;
	std::mt19937 *rng = nullptr;

	bool operator()(const int &p_a, const int &p_b) const {
		for (const int *p : { &p_a, &p_b }) {
			const bool in_storage = p >= storage_begin && p < storage_end;
			if (in_storage && (p < range_begin || p >= range_end)) {
				(*outside)++;
			}
		}
		return mode == ALWAYS_TRUE ? true : ((*rng)() & 1) != 0;
	}
};
} // namespace

TEST(SortArray, ValidatingSortSurvivesBrokenComparators) {
	std::mt19937 rng(99);
	for (BrokenLess::Mode mode : { BrokenLess::ALWAYS_TRUE, BrokenLess::COIN_FLIP }) {
		for (int n : { 2, 16, 17, 100, 3000 }) {
			SCOPED_TRACE(testing::Message() << "mode=" << mode << " n=" << n);
			ErrorCapture capture;
			// The range sits between guard elements that must never be read or written.
			std::vector<int> storage(n + 20, -1);
			int *range = storage.data() + 10;
			for (int i = 0; i < n; i++) {
				range[i] = (int)(rng() % 1000);
			}
			std::vector<int> before(range, range + n);
			int outside = 0;
			SortArray<int, BrokenLess, true> sorter{ BrokenLess{ mode, storage.data(), storage.data() + storage.size(), range, range + n, &outside, &rng } };
			sorter.sort_range(10, 10 + n, storage.data());

			EXPECT_EQ(outside, 0);
			for (int i = 0; i < 10; i++) {
				EXPECT_EQ(storage[i], -1);
				EXPECT_EQ(storage[10 + n + i], -1);
			}
			std::vector<int> after(range, range + n);
			std::sort(before.begin(), before.end());
			std::sort(after.begin(), after.end());
			EXPECT_EQ(after, before); // Still a permutation of the input.
			if (mode == BrokenLess::ALWAYS_TRUE && n >= 100) {
				ASSERT_FALSE(capture.errors.empty());
			}
			for (const CapturedError &e : capture.errors) {
				EXPECT_EQ(e.error, "bad comparison function; sorting will be broken");
				EXPECT_THAT(e.function, MatchesRegex("SortArray<.*>::(partitioner|unguarded_linear_insert)"));
			}
		}
	}
}

TEST(SortArray, HeapSortBuildingBlock) {
	std::mt19937 rng(5);
	std::vector<int> values(500);
	for (int &v : values) {
		v = (int)(rng() % 100);
	}
	std::vector<int> expected = values;
	std::sort(expected.begin(), expected.end());
	SortArray<int> sorter;
	sorter.heap_sort(0, (int64_t)values.size(), values.data());
	EXPECT_EQ(values, expected);
}

TEST(SortArray, PartialSortPutsTheSmallestInOrderFirst) {
	std::mt19937 rng(11);
	struct Case {
		int64_t size;
		int64_t middle; // Relative to the start of the range; may lie outside it.
	};
	const Case cases[] = {
		{ 0, 0 }, { 1, 1 }, { 5, 0 }, { 5, -3 }, { 5, 1 }, { 17, 16 }, { 100, 10 },
		{ 100, 99 }, { 100, 100 }, { 100, 250 }, { 1000, 1 }, { 1000, 500 },
	};
	for (const Case &c : cases) {
		for (int range : { 4, 1000000 }) { // Many duplicates, then mostly distinct values.
			SCOPED_TRACE(testing::Message() << "size=" << c.size << " middle=" << c.middle << " range=" << range);
			// The range sits between sentinels that must stay untouched.
			const int64_t offset = 3;
			std::vector<int> storage((size_t)(c.size + 2 * offset), -7777777);
			for (int64_t i = 0; i < c.size; i++) {
				storage[(size_t)(offset + i)] = (int)(rng() % range);
			}
			const std::vector<int> input(storage.begin() + offset, storage.begin() + offset + c.size);
			SortArray<int> sorter;
			sorter.partial_sort(offset, offset + c.size, offset + c.middle, storage.data());

			const int64_t kept = std::clamp<int64_t>(c.middle, 0, c.size);
			std::vector<int> expected = input;
			std::sort(expected.begin(), expected.end());
			std::vector<int> result(storage.begin() + offset, storage.begin() + offset + c.size);
			if (c.middle <= 0) {
				EXPECT_EQ(result, input); // Nothing asked for: nothing moves.
			} else {
				EXPECT_EQ(std::vector<int>(result.begin(), result.begin() + kept), std::vector<int>(expected.begin(), expected.begin() + kept));
			}
			std::sort(result.begin(), result.end());
			EXPECT_EQ(result, expected); // Still a permutation of the input.
			for (int64_t i = 0; i < offset; i++) {
				EXPECT_EQ(storage[(size_t)i], -7777777);
				EXPECT_EQ(storage[(size_t)(offset + c.size + i)], -7777777);
			}
		}
	}
}

TEST(SortArray, PartialSortOfAFewComparesEachElementAboutOnce) {
	// Keeping the 10 smallest of 100000 must not cost a full sort (about 1.7 million comparisons).
	std::mt19937 rng(3);
	std::vector<int> values(100000);
	for (int &v : values) {
		v = (int)(rng() % 1000000);
	}
	std::vector<int> expected = values;
	std::sort(expected.begin(), expected.end());
	int64_t calls = 0;
	SortArray<int, CountingLess> sorter{ CountingLess{ &calls } };
	sorter.partial_sort(0, (int64_t)values.size(), 10, values.data());
	EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 10), std::vector<int>(expected.begin(), expected.begin() + 10));
	EXPECT_LT(calls, 2 * (int64_t)values.size());
}
