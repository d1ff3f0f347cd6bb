// PagedArrayPool and PagedArray: arrays that grow by whole pages taken from a shared pool, so
// that many short-lived arrays (one per culling pass and thread) reuse the same memory instead
// of reallocating. The pool is guarded by a spin lock; an array belongs to one thread at a time.
#pragma once

#include "core/errors/error_macros.h"
#include "core/os/memory.h"
#include "core/os/spin_lock.h"
#include "core/typedefs.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class PagedArrayPool {
	// Every page handed out so far; page_ids index this table.
	T **page_pool = nullptr;
	uint32_t pages_allocated = 0;
	// The ids of the pages not in use, as a stack.
	uint32_t *available_page_pool = nullptr;
	uint32_t pages_available = 0;

	uint32_t page_size = 0;
	SpinLock spin_lock;

public:
	// p_page_size: elements per page, a power of two.
	explicit PagedArrayPool(uint32_t p_page_size = 4096) {
		FATAL_IF_MSG(p_page_size == 0 || (p_page_size & (p_page_size - 1)) != 0, "The page size must be a power of two.");
		page_size = p_page_size;
	}
	PagedArrayPool(const PagedArrayPool &) = delete;
	PagedArrayPool &operator=(const PagedArrayPool &) = delete;

	uint32_t get_page_size_shift() const { return uint32_t(__builtin_ctz(page_size)); }
	uint32_t get_page_size_mask() const { return page_size - 1; }
	uint32_t get_page_size() const { return page_size; }
	uint32_t get_pages_in_use() const { return pages_allocated - pages_available; }

	// A page id, from the free stack when one is there, else a new page.
	uint32_t alloc_page() {
		spin_lock.lock();
		if (ZN_UNLIKELY(pages_available == 0)) {
			const uint32_t new_count = pages_allocated + 1;
			T **new_pool = static_cast<T **>(Memory::realloc_static(page_pool, sizeof(T *) * new_count));
			uint32_t *new_available = new_pool ? static_cast<uint32_t *>(Memory::realloc_static(available_page_pool, sizeof(uint32_t) * new_count)) : nullptr;
			T *page = new_available ? static_cast<T *>(Memory::alloc_static(sizeof(T) * page_size)) : nullptr;
			if (new_pool) {
				page_pool = new_pool;
			}
			if (new_available) {
				available_page_pool = new_available;
			}
			FATAL_IF_MSG(!page, "Out of memory for a PagedArrayPool page.");
			page_pool[pages_allocated] = page;
			available_page_pool[0] = pages_allocated;
			pages_available = 1;
			pages_allocated = new_count;
		}
		pages_available--;
		const uint32_t page_id = available_page_pool[pages_available];
		spin_lock.unlock();
		return page_id;
	}

	// Locked: another thread adding a page may move the page table meanwhile.
	T *get_page(uint32_t p_page_id) {
		spin_lock.lock();
		T *page = page_pool[p_page_id];
		spin_lock.unlock();
		return page;
	}

	void free_page(uint32_t p_page_id) {
		spin_lock.lock();
		available_page_pool[pages_available] = p_page_id;
		pages_available++;
		spin_lock.unlock();
	}

	// Frees every page; refused while pages are out.
	void reset() {
		CHECK_FAIL(pages_available < pages_allocated);
		for (uint32_t i = 0; i < pages_allocated; i++) {
			Memory::free_static(page_pool[i]);
		}
		if (page_pool) {
			Memory::free_static(page_pool);
			Memory::free_static(available_page_pool);
		}
		page_pool = nullptr;
		available_page_pool = nullptr;
		pages_allocated = 0;
		pages_available = 0;
	}

	~PagedArrayPool() {
		CHECK_FAIL_MSG(pages_available < pages_allocated, "Pages in use exist at exit in PagedArrayPool");
		reset();
	}
};

template <typename T>
class PagedArray {
	PagedArrayPool<T> *page_pool = nullptr;

	T **page_data = nullptr;
	uint32_t *page_ids = nullptr;
	// Room in page_data and page_ids; pages held are (count + page size − 1) >> shift.
	uint32_t max_pages_used = 0;
	uint32_t page_size_shift = 0;
	uint32_t page_size_mask = 0;
	uint64_t count = 0;

	ZN_INLINE uint32_t _pages_used() const { return uint32_t((count + page_size_mask) >> page_size_shift); }

	void _grow_page_array() {
		const uint32_t new_max = max_pages_used == 0 ? 1 : max_pages_used * 2;
		T **new_data = static_cast<T **>(Memory::realloc_static(page_data, sizeof(T *) * new_max));
		FATAL_IF_MSG(!new_data, "Out of memory for a PagedArray.");
		page_data = new_data;
		uint32_t *new_ids = static_cast<uint32_t *>(Memory::realloc_static(page_ids, sizeof(uint32_t) * new_max));
		FATAL_IF_MSG(!new_ids, "Out of memory for a PagedArray.");
		page_ids = new_ids;
		max_pages_used = new_max;
	}

public:
	// Binds the array to a pool; refused once the array holds its page table.
	void set_page_pool(PagedArrayPool<T> *p_page_pool) {
		CHECK_FAIL(max_pages_used > 0);
		page_pool = p_page_pool;
		page_size_mask = p_page_pool->get_page_size_mask();
		page_size_shift = p_page_pool->get_page_size_shift();
	}

	ZN_INLINE const T &operator[](uint64_t p_index) const {
		FATAL_UNSIGNED_INDEX(p_index, count);
		return page_data[p_index >> page_size_shift][p_index & page_size_mask];
	}
	ZN_INLINE T &operator[](uint64_t p_index) {
		FATAL_UNSIGNED_INDEX(p_index, count);
		return page_data[p_index >> page_size_shift][p_index & page_size_mask];
	}

	ZN_INLINE void push_back(const T &p_value) {
		CHECK_NULL(page_pool);
		const uint32_t remainder = uint32_t(count & page_size_mask);
		if (ZN_UNLIKELY(remainder == 0)) {
			// The last page is full (or there is none): take one more.
			const uint32_t page_count = _pages_used();
			if (page_count == max_pages_used) {
				_grow_page_array();
			}
			const uint32_t page_id = page_pool->alloc_page();
			page_data[page_count] = page_pool->get_page(page_id);
			page_ids[page_count] = page_id;
		}
		new (&page_data[count >> page_size_shift][remainder]) T(p_value);
		count++;
	}

	ZN_INLINE void pop_back() {
		CHECK_FAIL(count == 0);
		count--;
		page_data[count >> page_size_shift][count & page_size_mask].~T();
		if ((count & page_size_mask) == 0) {
			// The last page became empty: back to the pool.
			const uint32_t page_count = _pages_used();
			page_pool->free_page(page_ids[page_count]);
		}
	}

	// Removes element p_index by moving the last element into its place; order is not kept.
	void remove_at_unordered(uint64_t p_index) {
		CHECK_UNSIGNED_INDEX(p_index, count);
		if (p_index != count - 1) {
			(*this)[p_index] = std::move((*this)[count - 1]);
		}
		pop_back();
	}

	// Destroys the elements and gives every page back; the page table is kept.
	void clear() {
		if (count == 0) {
			return;
		}
		if constexpr (!std::is_trivially_destructible_v<T>) {
			for (uint64_t i = 0; i < count; i++) {
				page_data[i >> page_size_shift][i & page_size_mask].~T();
			}
		}
		const uint32_t pages_used = _pages_used();
		for (uint32_t i = 0; i < pages_used; i++) {
			page_pool->free_page(page_ids[i]);
		}
		count = 0;
	}

	// clear, and frees the page table too.
	void reset() {
		clear();
		if (page_data) {
			Memory::free_static(page_data);
			Memory::free_static(page_ids);
		}
		page_data = nullptr;
		page_ids = nullptr;
		max_pages_used = 0;
	}

	// Moves the elements of p_array (same pool) into this array; their order is not kept.
	// Whole pages change hands; only the partly filled last page of each side is copied.
	void merge_unordered(PagedArray<T> &p_array) {
		CHECK_FAIL(page_pool != p_array.page_pool);
		if (p_array.count == 0) {
			return;
		}
		// Fill this array's partly filled last page from the other's last elements first, so that
		// every page of this array but the last stays full.
		while ((count & page_size_mask) != 0 && p_array.count > 0) {
			push_back(p_array[p_array.count - 1]);
			p_array.pop_back();
		}
		// Now this array ends on a page boundary: the other's pages join as they are, its partly
		// filled last page last.
		const uint32_t other_pages = p_array._pages_used();
		while (_pages_used() + other_pages > max_pages_used) {
			_grow_page_array();
		}
		const uint32_t own_pages = _pages_used();
		for (uint32_t i = 0; i < other_pages; i++) {
			page_data[own_pages + i] = p_array.page_data[i];
			page_ids[own_pages + i] = p_array.page_ids[i];
		}
		count += p_array.count;
		p_array.count = 0;
	}

	ZN_INLINE uint64_t size() const { return count; }
	ZN_INLINE bool is_empty() const { return count == 0; }

	PagedArray() = default;
	PagedArray(const PagedArray &) = delete;
	PagedArray &operator=(const PagedArray &) = delete;
	~PagedArray() { reset(); }
};
