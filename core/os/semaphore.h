// Semaphore: a counter threads can block on. post() raises it and wakes a sleeper, wait() sleeps
// until it is positive and lowers it. Each semaphore has its own lock, so posting never needs a
// lock of the caller's.
#pragma once

#include "core/typedefs.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class Semaphore {
	mutable std::mutex mutex;
	mutable std::condition_variable condition;
	mutable uint32_t count = 0;

public:
	// Raises the count by p_count, waking one sleeper per unit.
	void post(uint32_t p_count = 1) const {
		std::lock_guard<std::mutex> lock(mutex);
		for (uint32_t i = 0; i < p_count; i++) {
			count++;
			condition.notify_one();
		}
	}
	// As post, but refuses (false, nothing changed) a raise that would pass the largest count.
	// One sleeper is woken for a single unit; for more, every sleeper wakes and each one that
	// finds the count at 0 sleeps again, so a large count costs no long loop under the lock.
	bool try_post(uint32_t p_count) const {
		std::lock_guard<std::mutex> lock(mutex);
		if (p_count > UINT32_MAX - count) {
			return false;
		}
		count += p_count;
		if (p_count == 1) {
			condition.notify_one();
		} else if (p_count > 1) {
			condition.notify_all();
		}
		return true;
	}
	// Sleeps until the count is positive, then lowers it by one.
	void wait() const {
		std::unique_lock<std::mutex> lock(mutex);
		while (count == 0) {
			condition.wait(lock);
		}
		count--;
	}
	// Lowers the count when it is positive; never sleeps. True when it did.
	bool try_wait() const {
		std::lock_guard<std::mutex> lock(mutex);
		if (count == 0) {
			return false;
		}
		count--;
		return true;
	}
	uint32_t get() const {
		std::lock_guard<std::mutex> lock(mutex);
		return count;
	}
};
