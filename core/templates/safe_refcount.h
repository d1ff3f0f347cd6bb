// Atomic reference counting shared by the copy-on-write buffers and other shared blocks.
// The one rule that makes sharing safe across threads: a count is raised only from a non-zero
// value, so a holder can never revive a block whose last owner is already freeing it.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/typedefs.h"

// Raises the count by one unless it reads zero. Returns the raised value, or 0 when the count was
// seen at zero (the owner of the last reference is tearing the object down: do not take it).
template <typename T>
ZN_INLINE T atomic_conditional_increment(std::atomic<T> *p_count) {
	static_assert(std::is_integral_v<T>, "Reference counts are integers.");
	T current = p_count->load(std::memory_order_seq_cst);
	while (current != 0) {
		// A count at its maximum cannot be raised: taking another reference would wrap it to zero
		// and let the block be freed under its holders. Refuse like a dying block.
		if (ZN_UNLIKELY(current == std::numeric_limits<T>::max())) {
			return 0;
		}
		// On failure compare_exchange reloads `current`, so the loop re-reads on contention.
		if (p_count->compare_exchange_weak(current, current + 1, std::memory_order_seq_cst, std::memory_order_seq_cst)) {
			return current + 1;
		}
	}
	return 0;
}

// Lowers the count by one and returns the new value; 0 means the caller held the last reference.
template <typename T>
ZN_INLINE T atomic_decrement(std::atomic<T> *p_count) {
	return p_count->fetch_sub(1, std::memory_order_seq_cst) - 1;
}

// A reference count for objects that live on their own (as opposed to a count embedded in a raw
// block header). Starts at zero until `init` is called by the first owner.
class AtomicRefCount {
	std::atomic<uint32_t> count{ 0 };

public:
	// Sets the count of a freshly made object (normally to 1, its creator's reference).
	ZN_INLINE void init(uint32_t p_value = 1) { count.store(p_value, std::memory_order_seq_cst); }

	// Takes one more reference; false when the object is already being released.
	ZN_INLINE bool ref() { return atomic_conditional_increment(&count) != 0; }

	// Drops one reference; true when that was the last one and the object must be freed.
	ZN_INLINE bool unref() { return atomic_decrement(&count) == 0; }

	ZN_INLINE uint32_t get() const { return count.load(std::memory_order_acquire); }
};

static_assert(sizeof(std::atomic<int64_t>) == sizeof(int64_t) && std::atomic<int64_t>::is_always_lock_free,
		"The block header stores the reference count as a plain 64-bit atomic word.");
