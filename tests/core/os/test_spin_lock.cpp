// SpinLock: one byte, mutual exclusion under contention, and try_lock.

#include "core/os/spin_lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(SpinLock, IsOneByte) {
	EXPECT_EQ(sizeof(SpinLock), 1u);
}

TEST(SpinLock, TryLockFailsWhileHeld) {
	SpinLock lock;
	EXPECT_TRUE(lock.try_lock());
	EXPECT_FALSE(lock.try_lock());
	lock.unlock();
	lock.lock();
	EXPECT_FALSE(lock.try_lock());
	lock.unlock();
	EXPECT_TRUE(lock.try_lock());
	lock.unlock();
}

// A non-atomic read-modify-write guarded by the lock: any overlap would lose increments.
TEST(SpinLock, SerialisesContendedUpdates) {
	SpinLock lock;
	int64_t counter = 0;
	const int threads_count = 4;
	const int iterations = 20000;
	std::vector<std::thread> threads;
	for (int t = 0; t < threads_count; t++) {
		threads.emplace_back([&]() {
			for (int i = 0; i < iterations; i++) {
				lock.lock();
				// Split read and write so that an overlap of two holders would lose an update.
				const int64_t seen = *const_cast<volatile int64_t *>(&counter);
				*const_cast<volatile int64_t *>(&counter) = seen + 1;
				lock.unlock();
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(counter, (int64_t)threads_count * iterations);
}
