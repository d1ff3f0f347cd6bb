// SpinLock: a one-byte lock for critical sections of a few stores (allocator free lists).
// Waiters spin on a plain read with a processor pause between reads, and retry the
// compare-and-swap only once the byte reads free, so they do not hammer the cache line.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/typedefs.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class SpinLock {
	// 0 when free, 1 when held.
	mutable std::atomic<uint8_t> locked{ 0 };

	// Tells the processor this is a spin-wait loop (saves power, frees the sibling hyper-thread).
	ZN_INLINE static void _pause() {
#if defined(__x86_64__) || defined(__i386__)
		_mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
		__asm__ __volatile__("yield");
#endif
	}

public:
	ZN_INLINE void lock() const {
		while (true) {
			uint8_t expected = 0;
			if (locked.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
				return;
			}
			while (locked.load(std::memory_order_relaxed) != 0) {
				_pause();
			}
		}
	}

	// Takes the lock only if it is free right now.
	ZN_INLINE bool try_lock() const {
		uint8_t expected = 0;
		return locked.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
	}

	ZN_INLINE void unlock() const {
		locked.store(0, std::memory_order_release);
	}
};

static_assert(sizeof(SpinLock) == 1, "SpinLock is a single byte.");
