// Vector: checked writable access, reserve, the whole-array operations (append, slice, fill,
// reverse, sorting), iteration and comparison, on plain and shared elements.

#include "core/templates/vector.h"
#include "tests/error_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using ::testing::MatchesRegex;

namespace {

template <typename T>
std::vector<T> contents(const Vector<T> &p_vector) {
	return std::vector<T>(p_vector.begin(), p_vector.end());
}

// Appends one value at a time, so tests using this helper do not depend on the initializer-list
// constructor, which InitializerListAndMoves checks separately.
Vector<int> make_ints(std::initializer_list<int> p_values) {
	Vector<int> v;
	for (int value : p_values) {
		v.push_back(value);
	}
	return v;
}

} // namespace

TEST(Vector, IsAPointerAndAnEmptyProxy) {
	Vector<int> v;
	// The proxy reaches its vector by casting its own address, as the message expected in
	// FatalIndices shows, so it must sit at offset zero. Placing another member before it would
	// break that cast.
	EXPECT_EQ(static_cast<void *>(&v.write), static_cast<void *>(&v));
	EXPECT_TRUE(v.is_empty());
	EXPECT_EQ(v.size(), 0);
}

TEST(Vector, WriteProxyCopiesASharedBlockFirst) {
	Vector<int> a = make_ints({ 1, 2, 3 });
	Vector<int> b = a;
	// Sharing has to hold before the write, otherwise the different pointers checked below would
	// prove nothing about copying.
	ASSERT_EQ(a.ptr(), b.ptr());
	b.write[1] = 20;
	EXPECT_EQ(contents(a), (std::vector<int>{ 1, 2, 3 }));
	EXPECT_EQ(contents(b), (std::vector<int>{ 1, 20, 3 }));
	EXPECT_NE(a.ptr(), b.ptr());
	EXPECT_EQ(b[1], 20);
}

TEST(Vector, ReserveUsesTheGrowthRuleAndReserveExactDoesNot) {
	ErrorCapture capture;
	Vector<int> v;
	ASSERT_EQ(v.reserve(9), OK);
	EXPECT_EQ(v.capacity(), 9u);
	// One element past the capacity of 9 triggers growth with headroom, to 14. The later request
	// for 15 is again one past the capacity, but the exact form stops at 15, and reserve(3) shows
	// that a smaller request does not shrink the block.
	ASSERT_EQ(v.reserve(10), OK);
	EXPECT_EQ(v.capacity(), 14u); // 9 + 5.
	ASSERT_EQ(v.reserve_exact(15), OK);
	EXPECT_EQ(v.capacity(), 15u);
	ASSERT_EQ(v.reserve(3), OK);
	EXPECT_EQ(v.capacity(), 15u);
	EXPECT_TRUE(capture.errors.empty());

	// A negative size is refused with one report per call, and the capacity checked at the end
	// shows that neither refusal touched the block.
	EXPECT_EQ(v.reserve(-1), ERR_INVALID_PARAMETER);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_size < 0\" is true. Returning: ERR_INVALID_PARAMETER");
	EXPECT_THAT(capture.errors[0].function, MatchesRegex("Vector<.*>::reserve"));
	EXPECT_EQ(v.reserve_exact(-2), ERR_INVALID_PARAMETER);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].error, "Condition \"p_size < 0\" is true. Returning: ERR_INVALID_PARAMETER");
	EXPECT_THAT(capture.errors[1].function, MatchesRegex("Vector<.*>::reserve_exact"));
	EXPECT_EQ(v.capacity(), 15u);
}

TEST(Vector, AppendArray) {
	Vector<int> v = make_ints({ 1, 2 });
	v.append_array(make_ints({ 3, 4, 5 }));
	EXPECT_EQ(contents(v), (std::vector<int>{ 1, 2, 3, 4, 5 }));
	v.append_array(Vector<int>());
	EXPECT_EQ(v.size(), 5);
	v.append_array(v); // Its own snapshot.
	EXPECT_EQ(contents(v), (std::vector<int>{ 1, 2, 3, 4, 5, 1, 2, 3, 4, 5 }));

	Vector<Vector<int>> nested;
	nested.push_back(make_ints({ 1 }));
	Vector<Vector<int>> more;
	more.push_back(make_ints({ 2, 3 }));
	nested.append_array(more);
	ASSERT_EQ(nested.size(), 2);
	EXPECT_EQ(contents(nested[1]), (std::vector<int>{ 2, 3 }));
	EXPECT_EQ(nested[1].ptr(), more[0].ptr()); // Elements are shared, not deep-copied.
}

TEST(Vector, Slice) {
	const Vector<int> v = make_ints({ 1, 2, 3, 4 });
	struct Case {
		int64_t begin;
		int64_t end;
		std::vector<int> expected;
	};
	// A negative bound counts from the end, then both bounds are clamped to the array. With four
	// elements, -2 becomes 2 and yields 3, 4; -10 stays below zero and becomes 0; an end of 10
	// becomes 4; an end of -1 becomes 3 and drops the last element.
	const Case cases[] = {
		{ -2, 4, { 3, 4 } },
		{ -10, 10, { 1, 2, 3, 4 } },
		{ 1, 3, { 2, 3 } },
		{ -10, 2, { 1, 2 } },
		{ 2, 2, {} },
		{ 0, -1, { 1, 2, 3 } },
	};
	ErrorCapture capture;
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "slice(" << c.begin << ", " << c.end << ")");
		EXPECT_EQ(contents(v.slice(c.begin, c.end)), c.expected);
	}
	EXPECT_TRUE(capture.errors.empty());

	// Bounds in the wrong order are an error with an empty result, unlike the equal bounds 2, 2
	// above, which give an empty result silently.
	EXPECT_TRUE(v.slice(3, 1).is_empty());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"begin > end\" is true. Returning: result");
	EXPECT_THAT(capture.errors[0].function, MatchesRegex("Vector<.*>::slice"));

	// Shared elements are copied as references.
	Vector<Vector<int>> nested;
	nested.push_back(make_ints({ 7 }));
	nested.push_back(make_ints({ 8 }));
	Vector<Vector<int>> tail = nested.slice(1, 2);
	ASSERT_EQ(tail.size(), 1);
	EXPECT_EQ(tail[0].ptr(), nested[1].ptr());
}

TEST(Vector, FillAndReverse) {
	Vector<int> v = make_ints({ 1, 2, 3 });
	Vector<int> shared = v;
	// The argument refers to an element of the very array being filled, whose block is also
	// shared. The fill must still see 3 throughout while it detaches from the other holder and
	// overwrites its elements.
	v.fill(v[2]);
	EXPECT_EQ(contents(v), (std::vector<int>{ 3, 3, 3 }));
	EXPECT_EQ(contents(shared), (std::vector<int>{ 1, 2, 3 }));

	// Even lengths swap every element, odd lengths leave the middle one in place, and lengths 0
	// and 1 have nothing to swap.
	const std::pair<std::vector<int>, std::vector<int>> cases[] = {
		{ {}, {} },
		{ { 1 }, { 1 } },
		{ { 1, 2 }, { 2, 1 } },
		{ { 1, 2, 3 }, { 3, 2, 1 } },
		{ { 1, 2, 3, 4 }, { 4, 3, 2, 1 } },
	};
	for (const auto &c : cases) {
		Vector<int> r;
		for (int x : c.first) {
			r.push_back(x);
		}
		r.reverse();
		EXPECT_EQ(contents(r), c.second);
	}
}

TEST(Vector, SortMatchesTheStandardSort) {
	std::mt19937 rng(12345);
	for (int n : { 0, 1, 2, 16, 17, 100, 5000 }) {
		SCOPED_TRACE(n);
		Vector<int> v;
		std::vector<int> expected;
		for (int i = 0; i < n; i++) {
			const int value = (int)(rng() % 200) - 100; // Negatives and many duplicates.
			v.push_back(value);
			expected.push_back(value);
		}
		Vector<int> before = v;
		v.sort();
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(contents(v), expected);
		EXPECT_EQ(before.size(), n); // The shared original keeps its order.
		// Short inputs are left out because they can be in order already, as sizes 0 and 1
		// necessarily are, and the original would then equal the sorted result.
		if (n > 16) {
			EXPECT_NE(contents(before), expected);
		}

		// Equal integers cannot be told apart, so reversing the ascending result gives the one
		// valid descending order even with duplicates.
		v.sort_custom<ReverseComparator<int>>();
		std::reverse(expected.begin(), expected.end());
		EXPECT_EQ(contents(v), expected);
	}
}

namespace {
// A comparator with state, built from sort_custom's arguments: orders by distance to a pivot.
struct DistanceTo {
	int pivot = 0;
	bool operator()(int p_a, int p_b) const {
		const int da = std::abs(p_a - pivot);
		const int db = std::abs(p_b - pivot);
		// Breaking ties by value leaves no two different integers equivalent, so the expected
		// order is unique and does not depend on the sort being stable.
		return da != db ? da < db : p_a < p_b;
	}
};
} // namespace

TEST(Vector, SortCustomTakesComparatorArguments) {
	Vector<int> v = make_ints({ 1, 9, 5, 4, 7, 6 });
	// The argument 5 becomes the comparator's pivot. The distances are 4, 4, 0, 1, 2, 1 in input
	// order, so 5 comes first, then 4 and 6 tied at 1, then 7, then 1 and 9 tied at 4.
	v.sort_custom<DistanceTo>(5);
	EXPECT_EQ(contents(v), (std::vector<int>{ 5, 4, 6, 7, 1, 9 }));
}

TEST(Vector, RangeForWritesAPrivateCopy) {
	Vector<int> v = make_ints({ 1, 2, 3 });
	// Holding a second reference forces the writable loop to detach first; the sum of 6 taken from
	// this copy later shows that its elements were not multiplied.
	const Vector<int> original = v;
	for (int &x : v) {
		x *= 10;
	}
	EXPECT_EQ(contents(v), (std::vector<int>{ 10, 20, 30 }));
	int sum = 0;
	for (const int &x : original) {
		sum += x;
	}
	EXPECT_EQ(sum, 6);

	// An empty vector must give equal begin and end iterators, so the loop body reports a failure
	// if it runs at all.
	Vector<int> empty;
	for (int &x : empty) {
		ADD_FAILURE() << x;
	}
}

TEST(Vector, SearchEraseAndCompare) {
	Vector<int> v = make_ints({ 4, 5, 4, 6 });
	EXPECT_TRUE(v.has(6));
	EXPECT_FALSE(v.has(7));
	// The search starts at index 1 and so skips the match at index 0. erase() below removes just
	// the first match, leaving the second 4 in place.
	EXPECT_EQ(v.find(4, 1), 2);
	EXPECT_EQ(v.rfind(4), 2);
	EXPECT_EQ(v.count(4), 2);
	EXPECT_TRUE(v.erase(4));
	EXPECT_EQ(contents(v), (std::vector<int>{ 5, 4, 6 }));
	EXPECT_FALSE(v.erase(9));

	EXPECT_TRUE(v == make_ints({ 5, 4, 6 }));
	EXPECT_TRUE(v != make_ints({ 5, 4 }));
	EXPECT_TRUE(v != make_ints({ 5, 4, 7 }));
	EXPECT_TRUE(Vector<int>() == Vector<int>());

	Vector<int> sorted = make_ints({ 1, 3, 3, 5 });
	// By default bsearch() gives the position before any equal elements, and with false the
	// position after them: 1 and 3 for the pair of threes. An absent value gives its insertion
	// point, so 9 yields 4, the size, which is not a valid index to read.
	EXPECT_EQ(sorted.bsearch(3), 1);
	EXPECT_EQ(sorted.bsearch(3, false), 3);
	EXPECT_EQ(sorted.bsearch(0), 0);
	EXPECT_EQ(sorted.bsearch(9), 4);
}

TEST(Vector, FillFromArrayConvertsEachElement) {
	// The target starts longer than the source, so the fill has to shrink it to three elements as
	// well as overwrite them. Conversion to int drops the fraction, turning 2.25 into 2.
	Vector<int> v = make_ints({ 9, 9, 9, 9 });
	const std::vector<double> source = { 1.5, 2.25, -3.0 };
	fill_from_array(v, source);
	EXPECT_EQ(contents(v), (std::vector<int>{ 1, 2, -3 }));
}

TEST(Vector, InitializerListAndMoves) {
	Vector<int> v{ 1, 2, 3 };
	EXPECT_EQ(v.capacity(), 3u);
	Vector<int> w = std::move(v);
	// Reading the moved-from vector is deliberate: a move must leave it empty.
	EXPECT_TRUE(v.is_empty());
	EXPECT_EQ(contents(w), (std::vector<int>{ 1, 2, 3 }));
	Vector<int> x;
	x = w;
	EXPECT_EQ(x.ptr(), w.ptr());
	EXPECT_EQ(w.get_reference_count(), 2);
	// Assigning an empty vector releases the shared block, which takes the count from 2 back to 1.
	x = Vector<int>();
	EXPECT_EQ(w.get_reference_count(), 1);
}

TEST(VectorDeathTest, FatalIndices) {
	// This style runs the death statement in a freshly started copy of the test program instead of
	// continuing in a plain fork, which matters if other threads exist.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	Vector<int> v = make_ints({ 1, 2, 3 });
	EXPECT_DEATH(v.write[5] = 1,
			"FATAL: Index p_index = 5 is out of bounds \\(\\(\\(Vector<T> \\*\\)\\(this\\)\\)->_cowdata\\.size\\(\\) = 3\\)\\.");
	// Index 3 equals the size, making it the first invalid one.
	EXPECT_DEATH((void)v[3], "FATAL: Index p_index = 3 is out of bounds \\(size\\(\\) = 3\\)\\.");
}
