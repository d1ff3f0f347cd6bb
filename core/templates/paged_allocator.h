// PagedAllocator: hands out fixed-size objects from pages of a power-of-two number of elements
// and takes them back on a free stack; alloc and free are constant time and touch the system
// allocator only to add a page. Pages are kept until the allocator is destroyed.
#pragma once

#include "core/os/memory.h"
#include "core/os/spin_lock.h"
#include "core/typedefs.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#if defined(__GNUC__)
#include <cxxabi.h>
#include <cstdlib>
#endif

// Engine-wide switch of the exit-time leak reports (page allocators, the name table); on from
// program start.
inline std::atomic<bool> leak_report_enabled{ true };

template <typename T, bool thread_safe = false, uint32_t DEFAULT_PAGE_SIZE = 4096>
class PagedAllocator {
	static_assert(DEFAULT_PAGE_SIZE != 0 && (DEFAULT_PAGE_SIZE & (DEFAULT_PAGE_SIZE - 1)) == 0, "The page size must be a power of two.");

	// Page i holds page_size elements.
	T **page_pool = nullptr;
	// The free stack, split into page_size-long pieces: stack slot k lives in piece
	// k >> page_bits at position k & page_index_mask. One piece per page.
	T ***free_stack = nullptr;
	uint32_t pages_allocated = 0;
	// Height of the free stack. Invariant: elements handed out =
	// pages_allocated × page_size − allocs_available.
	uint32_t allocs_available = 0;
	uint32_t page_bits = 0;
	uint32_t page_index_mask = 0;
	uint32_t page_size = 0;
	SpinLock pool_lock;

	ZN_INLINE void _lock() const {
		if constexpr (thread_safe) {
			pool_lock.lock();
		}
	}
	ZN_INLINE void _unlock() const {
		if constexpr (thread_safe) {
			pool_lock.unlock();
		}
	}

	// Holds the pool lock (thread-safe instances only) until the end of the scope, so that a
	// check may return from under it.
	struct PoolLockGuard {
		const PagedAllocator &allocator;
		explicit PoolLockGuard(const PagedAllocator &p_allocator) :
				allocator(p_allocator) { allocator._lock(); }
		~PoolLockGuard() { allocator._unlock(); }
	};

	ZN_INLINE uint64_t _total_slots() const { return uint64_t(pages_allocated) * page_size; }

	// Adds one page and fills the free stack with its elements, last element on top. False
	// (reported, nothing changed) when memory cannot be had or the counts would overflow.
	bool _add_page() {
		if (ZN_UNLIKELY(_total_slots() + page_size > UINT32_MAX)) {
			ERROR_MSG("PagedAllocator cannot hold more elements.");
			return false;
		}
		size_t page_bytes = 0;
		size_t stack_bytes = 0;
		if (ZN_UNLIKELY(__builtin_mul_overflow(sizeof(T), size_t(page_size), &page_bytes) || __builtin_mul_overflow(sizeof(T *), size_t(page_size), &stack_bytes))) {
			ERROR_MSG("PagedAllocator page size is too large.");
			return false;
		}
		T *page = static_cast<T *>(Memory::alloc_static(page_bytes));
		T **stack_piece = page ? static_cast<T **>(Memory::alloc_static(stack_bytes)) : nullptr;
		T **new_pool = stack_piece ? static_cast<T **>(Memory::realloc_static(page_pool, sizeof(T *) * (size_t(pages_allocated) + 1))) : nullptr;
		if (new_pool) {
			page_pool = new_pool; // Room for one more entry; the old entries are kept.
		}
		T ***new_stack = new_pool ? static_cast<T ***>(Memory::realloc_static(free_stack, sizeof(T **) * (size_t(pages_allocated) + 1))) : nullptr;
		if (new_stack) {
			free_stack = new_stack;
		}
		if (ZN_UNLIKELY(!new_stack)) {
			if (stack_piece) {
				Memory::free_static(stack_piece);
			}
			if (page) {
				Memory::free_static(page);
			}
			ERROR_MSG("Out of memory for a PagedAllocator page.");
			return false;
		}

		page_pool[pages_allocated] = page;
		free_stack[pages_allocated] = stack_piece;
		pages_allocated++;
		// The stack is empty when a page is added, so the new elements are slots 0 to
		// page_size - 1, all in piece 0; the new piece only adds room for later frees.
		for (uint32_t i = 0; i < page_size; i++) {
			free_stack[0][i] = &page[i];
		}
		allocs_available += page_size;
		return true;
	}

	// The element type's name as the run-time type information spells it.
	static void _type_name(char *r_buffer, size_t p_size) {
		const char *raw = typeid(T).name();
#if defined(__GNUC__)
		int status = 0;
		char *demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
		if (status == 0 && demangled) {
			snprintf(r_buffer, p_size, "%s", demangled);
			std::free(demangled);
			return;
		}
#endif
		snprintf(r_buffer, p_size, "%s", raw);
	}

	void _free_all_pages() {
		for (uint32_t i = 0; i < pages_allocated; i++) {
			Memory::free_static(page_pool[i]);
			Memory::free_static(free_stack[i]);
		}
		if (page_pool) {
			Memory::free_static(page_pool);
		}
		if (free_stack) {
			Memory::free_static(free_stack);
		}
		page_pool = nullptr;
		free_stack = nullptr;
		pages_allocated = 0;
		allocs_available = 0;
	}

public:
	// A new element constructed from p_args; null (reported) when no page can be added.
	template <typename... Args>
	T *alloc(Args &&...p_args) {
		T *block = nullptr;
		{
			PoolLockGuard guard(*this);
			if (ZN_UNLIKELY(allocs_available == 0) && !_add_page()) {
				return nullptr;
			}
			allocs_available--;
			block = free_stack[allocs_available >> page_bits][allocs_available & page_index_mask];
		}
		return memnew_placement(block, T(std::forward<Args>(p_args)...));
	}

	// Destroys the object and puts its block on top of the free stack.
	void free(T *p_mem) {
		CHECK_NULL(p_mem);
		p_mem->~T();
		PoolLockGuard guard(*this);
		// A block given back more often than it was handed out would write past the stack.
		CHECK_FAIL_MSG(allocs_available >= _total_slots(), "PagedAllocator got back more elements than it handed out.");
		free_stack[allocs_available >> page_bits][allocs_available & page_index_mask] = p_mem;
		allocs_available++;
	}

	// The allocator policy of the node-based containers (HashMap's Allocator parameter).
	template <typename... Args>
	T *new_allocation(Args &&...p_args) { return alloc(std::forward<Args>(p_args)...); }
	void delete_allocation(T *p_mem) { free(p_mem); }

	// Elements per page: a power of two, set only while no page exists.
	void configure(uint32_t p_page_size) {
		PoolLockGuard guard(*this);
		CHECK_FAIL(page_pool != nullptr);
		// The number of one-bit left rotations that turn 1 into the page size; all bits set
		// when none does (a size that is not a power of two, which is refused).
		uint32_t bits = UINT32_MAX;
		for (uint32_t i = 0; i < 32; i++) {
			if ((1U << i) == p_page_size) {
				bits = i;
				break;
			}
		}
		CHECK_FAIL_MSG(bits == UINT32_MAX, "The page size must be a power of two.");
		page_size = p_page_size;
		page_index_mask = p_page_size - 1;
		page_bits = bits;
	}

	// Frees every page when no element is out (or when p_allow_unfreed says the live ones may
	// be dropped).
	void reset(bool p_allow_unfreed = false) {
		PoolLockGuard guard(*this);
		_reset(p_allow_unfreed);
	}

	// Elements currently handed out, and pages held.
	uint32_t get_used_count() const {
		PoolLockGuard guard(*this);
		return uint32_t(_total_slots() - allocs_available);
	}
	uint32_t get_page_count() const {
		PoolLockGuard guard(*this);
		return pages_allocated;
	}
	uint32_t get_page_size() const { return page_size; }

	explicit PagedAllocator(uint32_t p_page_size = DEFAULT_PAGE_SIZE) {
		configure(p_page_size);
	}

	PagedAllocator(const PagedAllocator &) = delete;
	PagedAllocator &operator=(const PagedAllocator &) = delete;

	// Live elements at destruction are a leak: they are reported and their pages stay allocated
	// rather than being freed under them.
	~PagedAllocator() {
		PoolLockGuard guard(*this);
		if (allocs_available < _total_slots()) {
			if (leak_report_enabled.load(std::memory_order_relaxed)) {
				char type_name[400];
				_type_name(type_name, sizeof(type_name));
				char message[512];
				snprintf(message, sizeof(message), "Pages in use exist at exit in PagedAllocator: %s", type_name);
				ERROR_MSG(message);
			}
			return;
		}
		_reset(false);
	}

private:
	// Called with the lock held.
	void _reset(bool p_allow_unfreed) {
		if (!p_allow_unfreed) {
			CHECK_FAIL(allocs_available < pages_allocated * page_size);
		}
		_free_all_pages();
	}
};
