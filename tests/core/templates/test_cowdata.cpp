// The copy-on-write buffer: block capacities, sharing and private copies, element lifetimes,
// the reported failures (including sizes that would wrap) and concurrent sharing.

#include "core/templates/cowdata.h"
#include "core/templates/vector.h"
#include "tests/error_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using ::testing::MatchesRegex;

namespace {

// An element with a user-written copy, move and destructor that counts its live instances.
// Default-constructed elements hold 7, so default construction (not zero fill) is observable.
struct Tracked {
	static inline int live = 0;
	static inline int copies = 0;
	int value = 7;

	Tracked() { live++; }
	Tracked(int p_value) :
			value(p_value) { live++; }
	Tracked(const Tracked &p_other) :
			value(p_other.value) {
		live++;
		copies++;
	}
	Tracked(Tracked &&p_other) :
			value(p_other.value) {
		p_other.value = -1;
		live++;
	}
	Tracked &operator=(const Tracked &p_other) {
		value = p_other.value;
		return *this;
	}
	~Tracked() { live--; }
	bool operator==(const Tracked &p_other) const { return value == p_other.value; }
};

// A plain record whose default is not all zero bits.
struct Tinted {
	float r = 0, g = 0, b = 0, a = 1;
};

template <typename T>
std::vector<T> contents(const CowData<T> &p_data) {
	return std::vector<T>(p_data.ptr(), p_data.ptr() + p_data.size());
}

CowData<int> make_ints(int p_count) {
	CowData<int> data;
	for (int i = 0; i < p_count; i++) {
		data.push_back(i);
	}
	return data;
}

void expect_single_report(const ErrorCapture &p_capture, const std::string &p_error, const std::string &p_function_regex) {
	ASSERT_EQ(p_capture.errors.size(), 1u);
	EXPECT_EQ(p_capture.errors[0].error, p_error);
	EXPECT_THAT(p_capture.errors[0].function, MatchesRegex(p_function_regex));
}

} // namespace

TEST(CowData, EmptyOwnsNoBlock) {
	CowData<int> data;
	EXPECT_EQ(data.size(), 0);
	EXPECT_EQ(data.capacity(), 0u);
	EXPECT_TRUE(data.is_empty());
	EXPECT_EQ(data.ptr(), nullptr);
	EXPECT_EQ(data.ptrw(), nullptr);
	EXPECT_EQ(data.get_reference_count(), 0);
}

TEST(CowData, AppendingGrowsByHalf) {
	CowData<int> data;
	std::vector<uint64_t> capacities;
	for (int i = 0; i < 9; i++) {
		ASSERT_EQ(data.push_back(i), OK);
		if (capacities.empty() || capacities.back() != data.capacity()) {
			capacities.push_back(data.capacity());
		}
	}
	EXPECT_EQ(capacities, (std::vector<uint64_t>{ 2, 3, 5, 8, 12 }));
	EXPECT_EQ(contents(data), (std::vector<int>{ 0, 1, 2, 3, 4, 5, 6, 7, 8 }));

	CowData<int> one;
	ASSERT_EQ(one.resize(1), OK);
	EXPECT_EQ(one.capacity(), 2u);
	EXPECT_EQ(one.get(0), 0);
}

TEST(CowData, ShrinksOnlyBelowAQuarter) {
	struct Case {
		int64_t capacity;
		int64_t new_size;
		uint64_t expected_capacity;
	};
	const Case cases[] = {
		{ 100, 24, 36 }, // 24 < 25: shrink to 24 + 12.
		{ 100, 25, 100 }, // At a quarter: keep.
		{ 8, 1, 2 },
		{ 8, 2, 8 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.capacity << " -> " << c.new_size);
		CowData<int> data;
		ASSERT_EQ(data.reserve(c.capacity), OK);
		ASSERT_EQ(data.resize(c.capacity), OK);
		data.ptrw()[c.new_size - 1] = 42;
		ASSERT_EQ(data.resize(c.new_size), OK);
		EXPECT_EQ(data.capacity(), c.expected_capacity);
		EXPECT_EQ(data.size(), c.new_size);
		EXPECT_EQ(data.get(c.new_size - 1), 42);
	}

	// Removing elements follows the same rule.
	CowData<int> data = make_ints(8);
	ASSERT_EQ(data.capacity(), 8u);
	for (int i = 0; i < 6; i++) {
		data.remove_at(0);
	}
	EXPECT_EQ(data.capacity(), 8u); // 2 is not below 8 / 4.
	data.remove_at(0);
	EXPECT_EQ(data.capacity(), 2u);
	EXPECT_EQ(contents(data), (std::vector<int>{ 7 }));
}

TEST(CowData, ResizeToZeroAndRemovingTheLastElementFreeTheBlock) {
	CowData<int> data = make_ints(5);
	ASSERT_EQ(data.resize(0), OK);
	EXPECT_EQ(data.ptr(), nullptr);
	EXPECT_EQ(data.capacity(), 0u);

	CowData<int> single = make_ints(1);
	single.remove_at(0);
	EXPECT_EQ(single.ptr(), nullptr);
	EXPECT_EQ(single.capacity(), 0u);
	EXPECT_EQ(single.size(), 0);
}

TEST(CowData, GrowingZeroFillsPlainAndDefaultConstructsRecords) {
	// A unique block reused after shrinking still has old bytes in its tail; growth clears them.
	CowData<int> ints;
	ASSERT_EQ(ints.resize(8), OK);
	for (int i = 0; i < 8; i++) {
		ints.set(i, 100 + i);
	}
	ASSERT_EQ(ints.resize(3), OK);
	ASSERT_EQ(ints.capacity(), 8u);
	ASSERT_EQ(ints.resize(8), OK);
	EXPECT_EQ(contents(ints), (std::vector<int>{ 100, 101, 102, 0, 0, 0, 0, 0 }));

	CowData<const char *> pointers;
	ASSERT_EQ(pointers.resize(3), OK);
	EXPECT_EQ(pointers.get(2), nullptr);

	CowData<Tinted> tints;
	ASSERT_EQ(tints.resize(2), OK);
	EXPECT_EQ(tints.get(1).a, 1.0f);
	EXPECT_EQ(tints.get(1).r, 0.0f);

	CowData<Tracked> tracked;
	ASSERT_EQ(tracked.resize(3), OK);
	EXPECT_EQ(tracked.get(2).value, 7);
	EXPECT_EQ(Tracked::live, 3);
	tracked.clear();
	EXPECT_EQ(Tracked::live, 0);
}

TEST(CowData, ResizeWithoutInitSizesTheBuffer) {
	CowData<char32_t> text;
	ASSERT_EQ(text.resize_no_init(4), OK);
	EXPECT_EQ(text.size(), 4);
	char32_t *w = text.ptrw();
	for (int i = 0; i < 4; i++) {
		w[i] = U'a' + i;
	}
	EXPECT_EQ(contents(text), (std::vector<char32_t>{ U'a', U'b', U'c', U'd' }));

	// Elements that need construction are constructed even by the non-initialising form.
	CowData<Tracked> tracked;
	ASSERT_EQ(tracked.resize_no_init(2), OK);
	EXPECT_EQ(Tracked::live, 2);
	EXPECT_EQ(tracked.get(1).value, 7);
	tracked.clear();
	EXPECT_EQ(Tracked::live, 0);
}

TEST(CowData, CopiesShareUntilAWrite) {
	CowData<int> a = make_ints(5);
	const uint64_t capacity = a.capacity();
	CowData<int> b = a;
	EXPECT_EQ(a.ptr(), b.ptr());
	EXPECT_EQ(a.get_reference_count(), 2);

	b.set(0, 99);
	EXPECT_NE(a.ptr(), b.ptr());
	EXPECT_EQ(a.get(0), 0);
	EXPECT_EQ(b.get(0), 99);
	EXPECT_EQ(b.capacity(), capacity);
	EXPECT_EQ(a.get_reference_count(), 1);
	EXPECT_EQ(b.get_reference_count(), 1);

	// A unique block is written in place.
	const int *before = a.ptr();
	a.set(1, 50);
	EXPECT_EQ(a.ptr(), before);
}

// Every write on a shared block leaves the other holder as it was and gives the writer the result.
TEST(CowData, WritesOnASharedBlockLeaveTheOtherHolderIntact) {
	struct Case {
		const char *name;
		void (*write)(CowData<int> &);
		std::vector<int> expected;
	};
	const Case cases[] = {
		{ "push_back", [](CowData<int> &d) { d.push_back(9); }, { 0, 1, 2, 3, 4, 9 } },
		{ "insert front", [](CowData<int> &d) { d.insert(0, 9); }, { 9, 0, 1, 2, 3, 4 } },
		{ "insert middle", [](CowData<int> &d) { d.insert(2, 9); }, { 0, 1, 9, 2, 3, 4 } },
		{ "remove_at", [](CowData<int> &d) { d.remove_at(1); }, { 0, 2, 3, 4 } },
		{ "resize up", [](CowData<int> &d) { d.resize(7); }, { 0, 1, 2, 3, 4, 0, 0 } },
		{ "resize down", [](CowData<int> &d) { d.resize(2); }, { 0, 1 } },
		{ "ptrw", [](CowData<int> &d) { d.ptrw()[4] = 9; }, { 0, 1, 2, 3, 9 } },
		{ "reserve", [](CowData<int> &d) { d.reserve(50); }, { 0, 1, 2, 3, 4 } },
		{ "resize to zero", [](CowData<int> &d) { d.resize(0); }, {} },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		CowData<int> a = make_ints(5);
		CowData<int> b = a;
		c.write(b);
		EXPECT_EQ(contents(a), (std::vector<int>{ 0, 1, 2, 3, 4 }));
		EXPECT_EQ(contents(b), c.expected);
		EXPECT_EQ(a.get_reference_count(), 1);
		if (!b.is_empty()) {
			EXPECT_NE(a.ptr(), b.ptr());
		}
	}
}

TEST(CowData, SharedCapacityChoices) {
	// A shared copy that still fits keeps the capacity; one that shrinks below a quarter is tight.
	CowData<int> a;
	ASSERT_EQ(a.reserve(100), OK);
	ASSERT_EQ(a.resize(50), OK);
	CowData<int> b = a;
	ASSERT_EQ(b.push_back(1), OK);
	EXPECT_EQ(b.capacity(), 100u);

	CowData<int> c = a;
	ASSERT_EQ(c.resize(10), OK);
	EXPECT_EQ(c.capacity(), 15u);
	EXPECT_EQ(c.size(), 10);

	CowData<int> full = make_ints(5); // Capacity 5.
	CowData<int> d = full;
	ASSERT_EQ(d.push_back(5), OK);
	EXPECT_EQ(d.capacity(), 8u);
	EXPECT_EQ(full.capacity(), 5u);
}

TEST(CowData, NonTrivialElementsAreCopyConstructedOnlyOnAPrivateCopy) {
	{
		CowData<Tracked> a;
		for (int i = 0; i < 4; i++) {
			ASSERT_EQ(a.push_back(Tracked(i)), OK);
		}
		Tracked::copies = 0;
		// Growing a unique block relocates elements without copying them.
		for (int i = 4; i < 20; i++) {
			ASSERT_EQ(a.push_back(Tracked(i)), OK);
		}
		a.insert(0, Tracked(-5));
		a.remove_at(3);
		EXPECT_EQ(Tracked::copies, 0);
		EXPECT_EQ(Tracked::live, 20);

		CowData<Tracked> b = a;
		EXPECT_EQ(Tracked::copies, 0);
		b.set(0, Tracked(1000));
		EXPECT_EQ(Tracked::copies, 20);
		EXPECT_EQ(Tracked::live, 40);
		EXPECT_EQ(a.get(0).value, -5);
		EXPECT_EQ(b.get(0).value, 1000);
		EXPECT_EQ(a.get(3).value, 3);
	}
	EXPECT_EQ(Tracked::live, 0);
}

TEST(CowData, RvaluesAreMovedIn) {
	CowData<Tracked> data;
	Tracked value(5);
	ASSERT_EQ(data.push_back(std::move(value)), OK);
	EXPECT_EQ(value.value, -1);
	Tracked other(6);
	ASSERT_EQ(data.insert(0, std::move(other)), OK);
	EXPECT_EQ(other.value, -1);
	EXPECT_EQ(data.get(0).value, 6);
	EXPECT_EQ(data.get(1).value, 5);
}

TEST(CowData, InitializerListMakesAnExactBlock) {
	CowData<int> data{ 4, 5, 6 };
	EXPECT_EQ(data.size(), 3);
	EXPECT_EQ(data.capacity(), 3u);
	EXPECT_EQ(contents(data), (std::vector<int>{ 4, 5, 6 }));

	CowData<int> none{};
	EXPECT_EQ(none.ptr(), nullptr);
}

TEST(CowData, InsertPositions) {
	ErrorCapture capture;
	CowData<int> data = make_ints(3);
	ASSERT_EQ(data.insert(3, 7), OK); // At the size: appends.
	EXPECT_EQ(contents(data), (std::vector<int>{ 0, 1, 2, 7 }));

	EXPECT_EQ(data.insert(5, 8), ERR_INVALID_PARAMETER);
	expect_single_report(capture, "Index p_pos = 5 is out of bounds (new_size = 5).", "CowData<.*>::insert");
	EXPECT_EQ(data.insert(-1, 8), ERR_INVALID_PARAMETER);
	EXPECT_EQ(capture.last_error(), "Index p_pos = -1 is out of bounds (new_size = 5).");
	EXPECT_EQ(contents(data), (std::vector<int>{ 0, 1, 2, 7 }));

	CowData<int> empty;
	ASSERT_EQ(empty.insert(0, 3), OK);
	EXPECT_EQ(empty.capacity(), 2u);
	EXPECT_EQ(contents(empty), (std::vector<int>{ 3 }));
}

TEST(CowData, BadIndicesOfSetAndRemoveAreReportedAndChangeNothing) {
	ErrorCapture capture;
	CowData<int> data = make_ints(3);
	CowData<int> shared = data;

	data.set(3, 9);
	expect_single_report(capture, "Index p_index = 3 is out of bounds (size() = 3).", "CowData<.*>::set");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_ERROR);

	data.remove_at(3);
	EXPECT_EQ(capture.last_error(), "Index p_index = 3 is out of bounds (prev_size = 3).");
	EXPECT_THAT(capture.errors.back().function, MatchesRegex("CowData<.*>::remove_at"));
	data.remove_at(-1);
	EXPECT_EQ(capture.last_error(), "Index p_index = -1 is out of bounds (prev_size = 3).");

	EXPECT_EQ(contents(data), (std::vector<int>{ 0, 1, 2 }));
	EXPECT_EQ(data.ptr(), shared.ptr()); // Still shared: nothing was written.
}

TEST(CowData, NegativeResizeIsRejected) {
	ErrorCapture capture;
	CowData<int> data = make_ints(3);
	EXPECT_EQ(data.resize(-1), ERR_INVALID_PARAMETER);
	expect_single_report(capture, "Condition \"p_size < 0\" is true. Returning: ERR_INVALID_PARAMETER", "CowData<.*>::resize");
	EXPECT_EQ(contents(data), (std::vector<int>{ 0, 1, 2 }));
}

TEST(CowData, ReserveIsExactAndNeverShrinks) {
	ErrorCapture capture;
	CowData<int> data;
	ASSERT_EQ(data.reserve(10), OK);
	EXPECT_EQ(data.capacity(), 10u);
	EXPECT_EQ(data.size(), 0);
	EXPECT_NE(data.ptr(), nullptr); // A block with no live elements.
	ASSERT_EQ(data.push_back(1), OK);
	ASSERT_EQ(data.push_back(2), OK);
	ASSERT_EQ(data.push_back(3), OK);
	EXPECT_EQ(data.capacity(), 10u);

	ASSERT_EQ(data.reserve(11), OK);
	EXPECT_EQ(data.capacity(), 11u);

	// Below the size: nothing changes, and only verbose output warns.
	ASSERT_EQ(data.reserve(2), OK);
	EXPECT_EQ(data.capacity(), 11u);
	EXPECT_TRUE(capture.errors.empty());

	container_verbose_warnings = true;
	ASSERT_EQ(data.reserve(2), OK);
	container_verbose_warnings = false;
	expect_single_report(capture, "reserve() called with a capacity smaller than the current size. This is likely a mistake.", "CowData<.*>::reserve");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(contents(data), (std::vector<int>{ 1, 2, 3 }));
}

// Sizes whose byte count would wrap must fail as allocations do, never allocate a short block.
TEST(CowData, SizesThatWouldWrapFailAsOutOfMemory) {
	const int64_t wraps_to_small = (int64_t(1) << 61) + 1; // × 8 bytes + 24 wraps to 32 bytes.
	struct Case {
		const char *name;
		int initial_size;
		bool shared;
		int64_t request;
		const char *function;
	};
	const Case cases[] = {
		{ "empty", 0, false, wraps_to_small, "CowData<.*>::_alloc_exact" },
		{ "unique", 3, false, wraps_to_small, "CowData<.*>::_realloc_exact" },
		{ "shared", 3, true, wraps_to_small, "CowData<.*>::_alloc_exact" },
		{ "largest size", 3, false, INT64_MAX, "CowData<.*>::_realloc_exact" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		for (int op = 0; op < 2; op++) {
			ErrorCapture capture;
			CowData<uint64_t> data;
			for (int i = 0; i < c.initial_size; i++) {
				data.push_back(i);
			}
			CowData<uint64_t> other = c.shared ? data : CowData<uint64_t>();
			const Error err = op == 0 ? data.resize(c.request) : data.reserve(c.request);
			EXPECT_EQ(err, ERR_OUT_OF_MEMORY);
			expect_single_report(capture, "Parameter \"mem_new\" is null.", c.function);
			EXPECT_EQ(data.size(), c.initial_size);
			for (int i = 0; i < c.initial_size; i++) {
				EXPECT_EQ(data.get(i), (uint64_t)i);
			}
		}
	}

	// One-byte elements: the header on top of the largest size cannot be addressed either.
	ErrorCapture capture;
	CowData<uint8_t> bytes;
	EXPECT_EQ(bytes.resize(INT64_MAX), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(bytes.ptr(), nullptr);
	expect_single_report(capture, "Parameter \"mem_new\" is null.", "CowData<.*>::_alloc_exact");
}

TEST(CowData, Searching) {
	CowData<int> data{ 5, 3, 5, 1, 5 };
	EXPECT_EQ(data.find(5), 0);
	EXPECT_EQ(data.find(5, 1), 2);
	EXPECT_EQ(data.find(7), -1);
	// A negative start counts from the end; one still negative after that finds nothing.
	const struct {
		int value;
		int64_t from;
		int64_t found;
	} negative_starts[] = {
		{ 5, -1, 4 }, { 1, -1, -1 }, { 1, -2, 3 }, { 5, -4, 2 }, { 3, -3, -1 }, { 3, -4, 1 }, { 3, -5, 1 }, { 5, -5, 0 },
		{ 5, -6, -1 }, { 5, -1000, -1 }, { 5, INT64_MIN, -1 },
	};
	for (const auto &c : negative_starts) {
		EXPECT_EQ(data.find(c.value, c.from), c.found) << c.value << " from " << c.from;
	}
	EXPECT_EQ(CowData<int>().find(1, -1), -1);
	EXPECT_EQ(data.rfind(5), 4);
	EXPECT_EQ(data.rfind(5, 3), 2);
	EXPECT_EQ(data.rfind(5, -2), 2);
	EXPECT_EQ(data.rfind(3, -10), -1);
	EXPECT_EQ(data.count(5), 3);
	EXPECT_EQ(data.count(7), 0);
	EXPECT_EQ(CowData<int>().find(1), -1);
}

// Values taken from the buffer itself stay valid while the buffer grows or shifts under them.
TEST(CowData, ValuesFromTheSameBufferSurviveGrowth) {
	CowData<Tracked> data;
	data.push_back(Tracked(10));
	data.push_back(Tracked(20));
	ASSERT_EQ(data.size(), (int64_t)data.capacity()); // Full: the next append reallocates.
	ASSERT_EQ(data.push_back(data.get(0)), OK); // 10 20 10
	ASSERT_EQ(data.insert(0, data.get(1)), OK); // 20 10 20 10 (reallocates again)
	ASSERT_LT(data.size(), (int64_t)data.capacity());
	ASSERT_EQ(data.insert(1, data.get(2)), OK); // In place: the shift moves the source slot.
	std::vector<int> values;
	for (int64_t i = 0; i < data.size(); i++) {
		values.push_back(data.get(i).value);
	}
	EXPECT_EQ(values, (std::vector<int>{ 20, 20, 10, 20, 10 }));
}

namespace {
struct TreeNode {
	int value = 0;
	Vector<TreeNode> children;
};
} // namespace

// Assigning from a buffer that lives inside the receiver's own block must not read freed memory.
TEST(CowData, AssigningFromAnElementOfItself) {
	Vector<TreeNode> nodes;
	nodes.resize(1);
	nodes.write[0].children.resize(2);
	nodes.write[0].children.write[1].value = 42;
	nodes = nodes[0].children;
	ASSERT_EQ(nodes.size(), 2);
	EXPECT_EQ(nodes[1].value, 42);
}

TEST(CowData, MovesStealAndBalanceTheCount) {
	CowData<int> a = make_ints(3);
	CowData<int> b = a;
	ASSERT_EQ(a.get_reference_count(), 2);
	// Same block on both sides: the moved-from reference is dropped.
	a = std::move(b);
	EXPECT_EQ(b.ptr(), nullptr);
	EXPECT_EQ(a.get_reference_count(), 1);

	CowData<int> c(std::move(a));
	EXPECT_EQ(a.ptr(), nullptr);
	EXPECT_EQ(contents(c), (std::vector<int>{ 0, 1, 2 }));

	CowData<int> d = make_ints(2);
	d = std::move(c);
	EXPECT_EQ(contents(d), (std::vector<int>{ 0, 1, 2 }));
	EXPECT_EQ(d.get_reference_count(), 1);
}

TEST(CowData, ConditionalIncrementRefusesADyingCount) {
	std::atomic<int64_t> dying{ 0 };
	EXPECT_EQ(atomic_conditional_increment(&dying), 0);
	EXPECT_EQ(dying.load(), 0);
	std::atomic<int64_t> alive{ 3 };
	EXPECT_EQ(atomic_conditional_increment(&alive), 4);
	EXPECT_EQ(atomic_decrement(&alive), 3);

	// A saturated count is refused and left as it is, never wrapped to zero.
	std::atomic<uint32_t> saturated{ UINT32_MAX };
	EXPECT_EQ(atomic_conditional_increment(&saturated), 0u);
	EXPECT_EQ(saturated.load(), UINT32_MAX);

	AtomicRefCount count;
	EXPECT_FALSE(count.ref()); // Never initialised: counts as released.
	count.init();
	EXPECT_TRUE(count.ref());
	EXPECT_FALSE(count.unref());
	EXPECT_TRUE(count.unref());
	EXPECT_EQ(count.get(), 0u);
}

// Threads copying and writing their own copies of one shared buffer: the shared contents never
// change, and when every copy is gone the count is back to the one owner.
TEST(CowData, ConcurrentCopiesAndWrites) {
	CowData<int> shared = make_ints(64);
	std::atomic<bool> mismatch{ false };
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([&shared, &mismatch, t]() {
			for (int i = 0; i < 2000; i++) {
				CowData<int> copy = shared;
				if (copy.get(i % 64) != i % 64) {
					mismatch = true;
				}
				if (i % 3 == 0) {
					copy.set(i % 64, -t);
					if (copy.get(i % 64) != -t) {
						mismatch = true;
					}
				}
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_FALSE(mismatch.load());
	EXPECT_EQ(shared.get_reference_count(), 1);
	for (int i = 0; i < 64; i++) {
		EXPECT_EQ(shared.get(i), i);
	}
}

TEST(CowDataDeathTest, FatalMisuse) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	CowData<int> data = make_ints(3);
	EXPECT_DEATH(data.get(3), "FATAL: Index p_index = 3 is out of bounds \\(size\\(\\) = 3\\)\\.");
	EXPECT_DEATH(data.get(-1), "FATAL: Index p_index = -1 is out of bounds \\(size\\(\\) = 3\\)\\.");
	CowData<int> empty;
	EXPECT_DEATH(empty.get(0), "FATAL: Index p_index = 0 is out of bounds \\(size\\(\\) = 0\\)\\.");
}
