// PooledList: ids are reused last in, first out, new elements start zeroed, and bad frees report.

#include "core/templates/pooled_list.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

namespace {

struct PooledListTestRecord {
	int value;
	float weight;
};

TEST(PooledListTest, ReusesFreedIdsLastInFirstOut) {
	PooledList<PooledListTestRecord> pool;
	uint32_t ids[3];
	for (uint32_t i = 0; i < 3; i++) {
		pool.request(ids[i])->value = int(i) + 10;
		EXPECT_EQ(ids[i], i);
	}
	EXPECT_EQ(pool.used_size(), 3u);
	// Id 0 is freed first and id 2 second, so the requests below get 2, then 0, and then the new
	// id 3 because no freed id is left.
	pool.free(0);
	pool.free(2);
	EXPECT_EQ(pool.used_size(), 1u);
	uint32_t id = 99;
	PooledListTestRecord *r = pool.request(id);
	EXPECT_EQ(id, 2u);
	// A freed element is not cleared.
	EXPECT_EQ(r->value, 12);
	pool.request(id);
	EXPECT_EQ(id, 0u);
	pool.request(id);
	EXPECT_EQ(id, 3u);
	EXPECT_EQ(pool[3].value, 0);
	EXPECT_EQ(pool[3].weight, 0.0f);
	EXPECT_EQ(pool.size(), 4u);
	EXPECT_EQ(pool.used_size(), 4u);
}

TEST(PooledListTest, ReportsBadFrees) {
	PooledList<PooledListTestRecord> pool;
	uint32_t id;
	pool.request(id);
	ErrorCapture capture;
	// Only id 0 exists, so 5 is out of range: it is reported and the used count stays 1.
	pool.free(5);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(pool.used_size(), 1u);
	pool.free(0);
	EXPECT_EQ(capture.errors.size(), 1u);
	// The previous free brought the used count to 0, which is what exposes this repeated free; the
	// count must not wrap below zero.
	pool.free(0);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors.back().error, "Condition \"!_used_size\" is true.");
	EXPECT_EQ(capture.errors.back().message, "_used_size has become out of sync, have you double freed an item?");
	EXPECT_EQ(pool.used_size(), 0u);
}

} // namespace
