// The allocation entry points: headers, reallocation, alignment and the array helper.

#include "core/os/memory.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(Memory, HeaderHoldsRequestedBytes) {
	ErrorCapture capture;
	uint8_t *p = static_cast<uint8_t *>(Memory::alloc_static(100, true));
	ASSERT_NE(p, nullptr);
	// The header keeps the size that was asked for, without the room taken by the header itself.
	EXPECT_EQ(*Memory::get_byte_count_ptr(p), 100u);
	memset(p, 0xAB, 100);
	p = static_cast<uint8_t *>(Memory::realloc_static(p, 300, true));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(*Memory::get_byte_count_ptr(p), 300u);
	// Index 99 is the last byte of the old block, so the copy must have covered its full length.
	EXPECT_EQ(p[99], 0xAB); // Contents survive the resize.
	Memory::free_static(p, true);
	EXPECT_TRUE(capture.errors.empty());
}

TEST(Memory, ZeroFilled) {
	uint8_t *p = static_cast<uint8_t *>(Memory::alloc_static_zero_filled(64, true));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(*Memory::get_byte_count_ptr(p), 64u);
	// memnew_arr keeps its length in this field, so a raw block reads as having no elements.
	EXPECT_EQ(*Memory::get_element_count_ptr(p), 0u);
	for (int i = 0; i < 64; i++) {
		EXPECT_EQ(p[i], 0);
	}
	Memory::free_static(p, true);
}

TEST(Memory, ReallocOfNullAllocatesAndZeroBytesFrees) {
	ErrorCapture capture;
	for (bool header : { false, true }) {
		void *p = Memory::realloc_static(nullptr, 32, header);
		ASSERT_NE(p, nullptr);
		if (header) {
			EXPECT_EQ(*Memory::get_byte_count_ptr(p), 32u);
		}
		// This call has already released the block, so p must not be freed again.
		EXPECT_EQ(Memory::realloc_static(p, 0, header), nullptr);
	}
	EXPECT_TRUE(capture.errors.empty());
}

TEST(Memory, FailuresReportAndReturnNull) {
	ErrorCapture capture;
	// Unlike the C library's free, a null pointer is reported as an error here.
	Memory::free_static(nullptr, false);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_ptr\" is null.");
	EXPECT_EQ(capture.errors[0].function, "Memory::free_static");

	// A size that cannot be served (and would wrap with the header) is a reported failure.
	EXPECT_EQ(Memory::alloc_static(SIZE_MAX - 4, true), nullptr);
	EXPECT_EQ(capture.last_error(), "Parameter \"mem\" is null.");
	EXPECT_EQ(capture.errors.back().function, "Memory::alloc_static");

	void *p = Memory::alloc_static(16, true);
	// The result is not assigned to p: on failure it is null, and the only pointer to the old
	// block would be lost.
	EXPECT_EQ(Memory::realloc_static(p, SIZE_MAX - 4, true), nullptr);
	EXPECT_EQ(capture.errors.back().function, "Memory::realloc_static");
	// The old block stays valid and owned by the caller.
	memset(p, 1, 16);
	Memory::free_static(p, true);

	void *q = Memory::alloc_static(16);
	EXPECT_EQ(Memory::realloc_static(q, SIZE_MAX - 4, false), nullptr);
	// The byte count is part of the condition because a null result is normal when zero bytes are
	// requested.
	EXPECT_EQ(capture.last_error(), "Condition \"mem == nullptr && p_bytes > 0\" is true. Returning: nullptr");
	Memory::free_static(q);
}

TEST(Memory, AlignedBlocks) {
	for (size_t alignment : { 1, 2, 8, 16, 64, 256 }) {
		void *p = Memory::alloc_aligned_static(100, alignment);
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
		// Four bytes in front of the block store a distance. It is at least 4, to leave room for
		// itself, and at most alignment - 1 more: 4 to 19 for an alignment of 16.
		uint32_t distance;
		memcpy(&distance, static_cast<uint8_t *>(p) - 4, 4);
		EXPECT_GE(distance, 4u);
		EXPECT_LE(distance, 4u + alignment - 1);
		memset(p, 0x5A, 100);
		Memory::free_aligned_static(p);
	}
}

TEST(Memory, UsageQueriesReportZero) {
	void *p = Memory::alloc_static(1000);
	EXPECT_EQ(Memory::get_mem_usage(), 0u);
	EXPECT_EQ(Memory::get_mem_max_usage(), 0u);
	Memory::free_static(p);
}

namespace {
// `alive` is constructions minus destructions, so it shows whether the array helpers ran both for
// each element.
struct Counted {
	static int alive;
	int value = 7;
	Counted() { alive++; }
	~Counted() { alive--; }
};
int Counted::alive = 0;
} // namespace

TEST(Memory, ArrayHelper) {
	EXPECT_EQ(memnew_arr(int, 0), nullptr);

	Counted *arr = memnew_arr(Counted, 5);
	ASSERT_NE(arr, nullptr);
	EXPECT_EQ(*Memory::get_element_count_ptr(arr), 5u);
	EXPECT_EQ(memarr_len(arr), 5u);
	EXPECT_EQ(Counted::alive, 5);
	EXPECT_EQ(arr[4].value, 7);
	// Only the pointer is passed, so the number of destructors to run has to come from the stored
	// element count.
	memdelete_arr(arr);
	EXPECT_EQ(Counted::alive, 0);

	// count × sizeof(T) overflow is an allocation failure, not a short block.
	ErrorCapture capture;
	// The product exceeds SIZE_MAX. No constructor may run, which the unchanged `alive` confirms.
	EXPECT_EQ(memnew_arr(Counted, SIZE_MAX / 2), nullptr);
	EXPECT_EQ(capture.last_error(), "Parameter \"mem\" is null.");
	EXPECT_EQ(Counted::alive, 0);
}

namespace {
struct Base {
	virtual ~Base() = default;
	int a = 1;
};
struct Other {
	virtual ~Other() = default;
	int b = 2;
};
// With two polymorphic bases, the Other part does not start at the object's own address.
struct Derived : Base, Other {
	static int destroyed;
	~Derived() override { destroyed++; }
};
int Derived::destroyed = 0;
} // namespace

TEST(Memory, NewAndDeleteThroughSecondaryBase) {
	Derived *d = memnew(Derived);
	ASSERT_NE(d, nullptr);
	Other *o = d; // Points into the middle of the block.
	// The memory must be released from the start of the block, not from the address in o, and the
	// virtual destructor must reach ~Derived.
	memdelete(o);
	EXPECT_EQ(Derived::destroyed, 1);

	int *i = memnew(int(42));
	EXPECT_EQ(*i, 42);
	memdelete(i);
}

TEST(MemoryDeathTest, PlacementDeleteIsFatal) {
	// This style runs the test binary anew for the child process instead of continuing straight
	// after a fork.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(operator delete(nullptr, ZnAllocTag()), "Call to placement delete should not happen\\.");
}
