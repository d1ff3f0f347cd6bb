// LocalVector: capacity growth (including the tight form and size types near their maximum),
// element construction and destruction, insertion and removal, and the fatal misuse checks.

#include "core/templates/local_vector.h"
#include "tests/core/templates/container_test_support.h"
#include "tests/error_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using ::testing::MatchesRegex;

namespace {

// live counts constructions minus destructions, so it shows a missed or doubled destructor call.
// The default of 7 shows that a resized slot was really constructed and not just zeroed.
// Assignment leaves live alone, since it creates no object. The declared copy operations and
// destructor suppress the implicit move, so moving an element copies it.
struct TrackedElement {
	static inline int live = 0;
	int value = 7;
	TrackedElement() { live++; }
	TrackedElement(int p_value) :
			value(p_value) { live++; }
	TrackedElement(const TrackedElement &p_other) :
			value(p_other.value) { live++; }
	TrackedElement &operator=(const TrackedElement &p_other) = default;
	~TrackedElement() { live--; }
	bool operator==(const TrackedElement &p_other) const { return value == p_other.value; }
};

// A plain record whose default value is all zero bits.
struct Point3 {
	float x, y, z;
};

template <typename T, typename U, bool F, bool G>
std::vector<T> contents(const LocalVector<T, U, F, G> &p_vector) {
	return std::vector<T>(p_vector.begin(), p_vector.end());
}

} // namespace

TEST(LocalVector, GrowthSequence) {
	LocalVector<int> v;
	std::vector<uint32_t> capacities;
	for (int i = 0; i < 20; i++) {
		v.push_back(i);
		// Records a capacity only when it changes, which turns twenty pushes into the list of
		// growth steps.
		if (capacities.empty() || capacities.back() != v.get_capacity()) {
			capacities.push_back(v.get_capacity());
		}
	}
	// After the first step to 2, each capacity is one and a half times the last, rounded up: 3
	// gives 4.5 and so 5, 5 gives 7.5 and so 8.
	EXPECT_EQ(capacities, (std::vector<uint32_t>{ 2, 3, 5, 8, 12, 18, 27 }));
	EXPECT_EQ(v.size(), 20u);
	EXPECT_EQ(v[19], 19);
}

TEST(LocalVector, ReserveCapacities) {
	struct Case {
		std::vector<uint32_t> reserves;
		uint32_t expected;
	};
	// A reserve gives the larger of the request and the next growth step, with 2 as the minimum.
	// From 2, the step would be 3, so a request for 10 gives 10. From 10, the step is 15, so a
	// request for 11 gives 15.
	const Case cases[] = {
		{ { 5 }, 5 },
		{ { 1 }, 2 },
		{ { 1, 10 }, 10 },
		{ { 1, 10, 11 }, 15 },
		{ { 8, 9 }, 12 },
		{ { 10, 3 }, 10 }, // Never shrinks.
	};
	for (const Case &c : cases) {
		LocalVector<int> v;
		for (uint32_t n : c.reserves) {
			v.reserve(n);
		}
		EXPECT_EQ(v.get_capacity(), c.expected);
	}

	// The tight form skips the growth steps and allocates the count asked for, so a single push
	// after 7 gives 8 and not 11.
	TightLocalVector<int> tight;
	tight.resize(7);
	EXPECT_EQ(tight.get_capacity(), 7u);
	tight.push_back(1);
	EXPECT_EQ(tight.get_capacity(), 8u);
	tight.reserve(20);
	EXPECT_EQ(tight.get_capacity(), 20u);
}

TEST(LocalVector, ResizeKeepsTheStorageAndConstructsNewElements) {
	LocalVector<Point3> points;
	points.resize(4);
	for (const Point3 &p : points) {
		EXPECT_EQ(p.x, 0.0f);
		EXPECT_EQ(p.y, 0.0f);
		EXPECT_EQ(p.z, 0.0f);
	}
	points[3] = { 1, 2, 3 };
	// Shrinking keeps the block, and with it the old bytes of 1, 2, 3 in the last slot. Growing
	// back has to clear them, or callers would see stale values.
	points.resize(1);
	EXPECT_EQ(points.get_capacity(), 4u);
	points.resize(4); // The reused slot is cleared again.
	EXPECT_EQ(points[3].x, 0.0f);

	{
		LocalVector<TrackedElement> tracked;
		tracked.resize(5);
		EXPECT_EQ(TrackedElement::live, 5);
		EXPECT_EQ(tracked[4].value, 7);
		tracked.resize(2);
		EXPECT_EQ(TrackedElement::live, 2);
		tracked.clear();
		EXPECT_EQ(TrackedElement::live, 0);
		EXPECT_NE(tracked.ptr(), nullptr); // clear keeps the block.
		EXPECT_EQ(tracked.get_capacity(), 5u);
		// Three elements are live when reset() runs. Unlike clear(), it also releases the block,
		// so the pointer is null and the capacity 0.
		tracked.resize(3);
		tracked.reset();
		EXPECT_EQ(tracked.ptr(), nullptr);
		EXPECT_EQ(tracked.get_capacity(), 0u);
		// Leaves one element for the vector's destructor, so the count of 0 after the scope covers
		// destruction too.
		tracked.resize(1);
	}
	EXPECT_EQ(TrackedElement::live, 0);

	// Plain scalars are left as the memory holds them; only the count is checked here.
	LocalVector<int> ints;
	// The values must not be read here, as resize() doesn't initialise plain scalars.
	ints.resize(3);
	EXPECT_EQ(ints.size(), 3u);
}

TEST(LocalVector, InsertAndRemove) {
	ErrorCapture capture;
	LocalVector<int> v{ 1, 2, 3 };
	v.insert(3, 4); // At the count: appends.
	v.insert(0, 0);
	// The steps are 1 2 3 4, then 0 1 2 3 4, then 9 goes in at index 2 and pushes 2, 3 and 4 one
	// place on.
	v.insert(2, 9);
	EXPECT_EQ(contents(v), (std::vector<int>{ 0, 1, 9, 2, 3, 4 }));
	EXPECT_TRUE(capture.errors.empty());

	// With six elements the valid positions are 0 to 6, since inserting at the count appends. 7 is
	// the first one refused, and the vector stays as it was.
	v.insert(7, 5);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Index p_pos = 7 is out of bounds (count + 1 = 7).");
	EXPECT_THAT(capture.errors[0].function, MatchesRegex("LocalVector<.*>::insert"));
	EXPECT_EQ(v.size(), 6u);

	struct Case {
		bool unordered;
		uint32_t index;
		std::vector<int> expected;
	};
	// Ordered removal shifts the later elements down; unordered removal puts the last element into
	// the gap, so removing index 0 from a, b, c gives c, b. That costs one move whatever the
	// length, but changes the order.
	const Case cases[] = {
		{ false, 0, { 'b', 'c' } },
		{ true, 0, { 'c', 'b' } },
		{ false, 2, { 'a', 'b' } },
		{ true, 2, { 'a', 'b' } }, // The last element: only the count drops.
		{ true, 1, { 'a', 'c' } },
	};
	for (const Case &c : cases) {
		LocalVector<int> letters{ 'a', 'b', 'c' };
		if (c.unordered) {
			letters.remove_at_unordered(c.index);
		} else {
			letters.remove_at(c.index);
		}
		EXPECT_EQ(contents(letters), c.expected);
	}

	// Earlier reports are dropped so that the two indices below refer to these removals.
	capture.errors.clear();
	LocalVector<int> letters{ 'a', 'b', 'c' };
	// 3 equals the count and is the first invalid index: removal has no counterpart to inserting
	// at the end.
	letters.remove_at(3);
	letters.remove_at_unordered(5);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Index p_index = 3 is out of bounds (count = 3).");
	EXPECT_THAT(capture.errors[0].function, MatchesRegex("LocalVector<.*>::remove_at"));
	EXPECT_EQ(capture.errors[1].error, "Index p_index = 5 is out of bounds (count = 3).");
	EXPECT_THAT(capture.errors[1].function, MatchesRegex("LocalVector<.*>::remove_at_unordered"));
	EXPECT_EQ(contents(letters), (std::vector<int>{ 'a', 'b', 'c' }));
}

TEST(LocalVector, RemovalDestroysTheVacatedElement) {
	{
		LocalVector<TrackedElement> v;
		for (int i = 0; i < 5; i++) {
			v.push_back(TrackedElement(i));
		}
		EXPECT_EQ(TrackedElement::live, 5);
		// From 0 1 2 3 4, the ordered removal leaves 0 2 3 4. The unordered one then puts 4 in
		// place of 0, giving 4 2 3. Each has to destroy exactly one element.
		v.remove_at(1);
		v.remove_at_unordered(0);
		EXPECT_EQ(TrackedElement::live, 3);
		std::vector<int> values;
		for (const TrackedElement &t : v) {
			values.push_back(t.value);
		}
		EXPECT_EQ(values, (std::vector<int>{ 4, 2, 3 }));
		v.insert(1, TrackedElement(8));
		EXPECT_EQ(TrackedElement::live, 4);
		// erase() looks the value up by equality and reports whether it found it; a miss changes
		// nothing. The temporaries are destroyed with their statements, so live counts only the
		// vector's elements.
		EXPECT_TRUE(v.erase(TrackedElement(2)));
		EXPECT_FALSE(v.erase(TrackedElement(99)));
		EXPECT_EQ(TrackedElement::live, 3);
	}
	EXPECT_EQ(TrackedElement::live, 0);
}

TEST(LocalVector, ReserveBelowTheCountWarnsOnlyWhenVerbose) {
	ErrorCapture capture;
	LocalVector<int> v{ 1, 2, 3, 4, 5 };
	const uint32_t capacity = v.get_capacity();
	// A request below the count is ignored; only the verbose flag decides whether it is also
	// reported.
	v.reserve(2);
	EXPECT_TRUE(capture.errors.empty());
	container_verbose_warnings = true;
	v.reserve(2);
	// The flag is global, so it is put back right after the call and other tests don't inherit it.
	container_verbose_warnings = false;
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "reserve() called with a capacity smaller than the current size. This is likely a mistake.");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_THAT(capture.errors[0].function, MatchesRegex("LocalVector<.*>::reserve"));
	EXPECT_EQ(v.get_capacity(), capacity);
	EXPECT_EQ(contents(v), (std::vector<int>{ 1, 2, 3, 4, 5 }));
}

// Growth near the largest count the size type can hold saturates instead of wrapping around.
TEST(LocalVector, GrowthSaturatesAtTheSizeTypeMaximum) {
	// From 210 the next step would be 315. In eight bits that wraps to 59, less than the present
	// count, so the capacity stops at 255 instead.
	LocalVector<int, uint8_t> v;
	std::vector<unsigned> capacities;
	// 255 pushes fill the vector to the largest count its size type can express; one more would be
	// fatal.
	for (int i = 0; i < 255; i++) {
		v.push_back(i);
		if (capacities.empty() || capacities.back() != v.get_capacity()) {
			capacities.push_back(v.get_capacity());
		}
	}
	EXPECT_EQ(capacities, (std::vector<unsigned>{ 2, 3, 5, 8, 12, 18, 27, 41, 62, 93, 140, 210, 255 }));
	EXPECT_EQ(v.size(), 255u);
	EXPECT_EQ(v[254], 254);
}

TEST(LocalVector, ValuesFromTheSameStorageSurviveGrowth) {
	LocalVector<TrackedElement> v;
	v.push_back(TrackedElement(10));
	v.push_back(TrackedElement(20));
	// The vector has to be full here, or the next push would not reallocate and the case would go
	// untested.
	ASSERT_EQ(v.size(), v.get_capacity());
	// The argument refers into the block that growth replaces, so its value has to be taken before
	// the old block is released.
	v.push_back(v[0]); // 10 20 10, reallocated.
	v.insert(0, v[1]); // 20 10 20 10
	// Here the danger is the shift: v[2] is 20, but once the elements from index 1 on have moved
	// up, slot 2 holds 10. The value has to be read before the shift.
	v.insert(1, v[2]); // 20 20 10 20 10
	std::vector<int> values;
	for (const TrackedElement &t : v) {
		values.push_back(t.value);
	}
	EXPECT_EQ(values, (std::vector<int>{ 20, 20, 10, 20, 10 }));

	LocalVector<int> ints{ 1, 2 };
	// Source and target are one vector, so the append has to copy the two original elements and
	// not follow its own growing end.
	ints.append_array(ints);
	EXPECT_EQ(contents(ints), (std::vector<int>{ 1, 2, 1, 2 }));
}

TEST(LocalVector, CopyMoveConvertAndSort) {
	LocalVector<int> a{ 5, 1, 4 };
	LocalVector<int> b = a;
	b[0] = 9;
	EXPECT_EQ(contents(a), (std::vector<int>{ 5, 1, 4 }));
	EXPECT_EQ(contents(b), (std::vector<int>{ 9, 1, 4 }));

	// A move hands over the block: the source is left with no elements and a null pointer.
	LocalVector<int> c = std::move(b);
	EXPECT_EQ(b.size(), 0u);
	EXPECT_EQ(b.ptr(), nullptr);
	EXPECT_EQ(contents(c), (std::vector<int>{ 9, 1, 4 }));
	a = c;
	EXPECT_EQ(contents(a), (std::vector<int>{ 9, 1, 4 }));

	c.sort();
	EXPECT_EQ(contents(c), (std::vector<int>{ 1, 4, 9 }));
	// ordered_insert() relies on the vector being sorted already. The three values test a place in
	// the middle, at the front and at the end.
	c.ordered_insert(5);
	c.ordered_insert(0);
	c.ordered_insert(10);
	EXPECT_EQ(contents(c), (std::vector<int>{ 0, 1, 4, 5, 9, 10 }));
	c.sort_custom<ReverseComparator<int>>();
	EXPECT_EQ(contents(c), (std::vector<int>{ 10, 9, 5, 4, 1, 0 }));
	EXPECT_EQ(c.find(5), 2);
	// The search starts at index 3 and so misses the 5 at index 2; -1 means not found.
	EXPECT_EQ(c.find(5, 3), -1);
	EXPECT_TRUE(c.has(0));
	c.reverse();
	EXPECT_EQ(contents(c), (std::vector<int>{ 0, 1, 4, 5, 9, 10 }));

	const Vector<int> as_vector = c;
	ASSERT_EQ(as_vector.size(), 6);
	EXPECT_EQ(as_vector[3], 5);
}

namespace {
// resize() reaches the limit without error, so only the push can be what ends the process. The
// echo object is created inside the function because EXPECT_DEATH runs it in the child, whose
// error output is what gets matched.
void push_past_the_size_type_maximum() {
	ErrorEcho echo;
	LocalVector<int, uint8_t> full;
	full.resize(255);
	full.push_back(1);
}

// The 64-bit size type lets the count itself be represented, so the overflow arises only when it
// is turned into bytes.
void reserve_a_wrapping_byte_count() {
	ErrorEcho echo;
	LocalVector<uint64_t, uint64_t> huge;
	huge.reserve(uint64_t(1) << 62); // × 8 bytes wraps to 0.
}
} // namespace

TEST(LocalVectorDeathTest, FatalMisuse) {
	// In this style the child starts the test program afresh and runs only this test up to the
	// death statement, instead of continuing from a plain fork. That avoids trouble with threads
	// that are already running.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	LocalVector<int> v{ 1, 2, 3 };
	// The index equals the count, so this is the first element past the end; operator[] stops the
	// process instead of writing there.
	EXPECT_DEATH(v[3] = 0, "FATAL: Index p_index = 3 is out of bounds \\(count = 3\\)\\.");

	// No count beyond the size type's maximum: treated as running out of memory.
	EXPECT_DEATH(push_past_the_size_type_maximum(),
			"LocalVector<.*>::.* :: FATAL: Condition \"count == MAX_COUNT\" is true\\. :: \\[Out of memory\\]");

	// A byte count that would wrap around is an allocation that fails.
	EXPECT_DEATH(reserve_a_wrapping_byte_count(),
			"LocalVector<.*>::reserve :: FATAL: Condition \"!data\" is true\\. :: \\[Out of memory\\]");
}
