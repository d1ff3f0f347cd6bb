// CowData: the shared, reference-counted, copy-on-write element buffer under Vector and String.
// Copies share one heap block and take a reference; the first write through a shared block gives
// the writer a private copy. An empty buffer owns no block at all.
#pragma once

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "core/os/memory.h"
#include "core/templates/safe_refcount.h"
#include "core/typedefs.h"

// The engine-wide verbose switch, defined with the print functions (declared here because the
// print header itself builds on this one). The containers report harmless-but-suspicious calls,
// such as a reserve below the current size, only while it is on.
extern std::atomic<bool> verbose_printing_enabled;
inline std::atomic<bool> &container_verbose_warnings = verbose_printing_enabled;

template <typename T>
class Vector;

template <typename T>
class CowData {
	template <typename TV>
	friend class Vector;

public:
	typedef int64_t Size;
	typedef uint64_t USize;

private:
	// Block layout, in front of element 0:
	//   [0]  reference count (signed 64-bit, atomic)
	//   [8]  capacity (unsigned 64-bit)
	//   [16] size (signed 64-bit)
	//   [24] elements; `_ptr` points here.
	static constexpr USize REF_COUNT_OFFSET = 0;
	static constexpr USize CAPACITY_OFFSET = 8;
	static constexpr USize SIZE_OFFSET = 16;
	static constexpr USize DATA_OFFSET = 24;

	// Null while empty; otherwise element 0 of a block laid out as above.
	T *_ptr = nullptr;

	ZN_INLINE static uint8_t *_block_of(const T *p_ptr) {
		return reinterpret_cast<uint8_t *>(const_cast<T *>(p_ptr)) - DATA_OFFSET;
	}
	ZN_INLINE std::atomic<int64_t> *_get_refcount() const {
		return reinterpret_cast<std::atomic<int64_t> *>(_block_of(_ptr) + REF_COUNT_OFFSET);
	}
	ZN_INLINE USize *_get_capacity() const {
		return reinterpret_cast<USize *>(_block_of(_ptr) + CAPACITY_OFFSET);
	}
	ZN_INLINE Size *_get_size() const {
		return reinterpret_cast<Size *>(_block_of(_ptr) + SIZE_OFFSET);
	}

	// Plain scalars, pointers and enumerators: zero on construction, byte copies, nothing to destroy.
	static constexpr bool ZERO_CONSTRUCT = std::is_trivially_default_constructible_v<T>;

	// Capacity wanted when p_needed elements must fit into a block of p_capacity: grow by about
	// half, at least to 2, and never below what is needed.
	ZN_INLINE static USize _grow_capacity(USize p_needed, USize p_capacity) {
		const USize grown = p_capacity + (p_capacity + 1) / 2;
		return MAX(p_needed, MAX((USize)2, grown));
	}
	// Capacity a block shrinks to when its size falls to p_size (used below a quarter of capacity).
	ZN_INLINE static USize _shrink_capacity(USize p_size) {
		return MAX((USize)2, p_size + (p_size + 1) / 2);
	}

	// Byte length of a block for p_capacity elements, or 0 when it cannot be represented (the
	// multiplication or the header would wrap, or the block could never be addressed).
	static size_t _block_bytes(USize p_capacity) {
		size_t element_bytes = 0;
		if (__builtin_mul_overflow((size_t)p_capacity, sizeof(T), &element_bytes)) {
			return 0;
		}
		if (element_bytes > (size_t)INT64_MAX - DATA_OFFSET) {
			return 0;
		}
		return element_bytes + DATA_OFFSET;
	}

	static void _construct_range(T *p_dst, Size p_from, Size p_to) {
		if (p_to <= p_from) {
			return;
		}
		if constexpr (ZERO_CONSTRUCT) {
			memset((void *)(p_dst + p_from), 0, (size_t)(p_to - p_from) * sizeof(T));
		} else {
			for (Size i = p_from; i < p_to; i++) {
				memnew_placement(p_dst + i, T());
			}
		}
	}

	static void _destroy_range(T *p_dst, Size p_from, Size p_to) {
		if constexpr (!std::is_trivially_destructible_v<T>) {
			for (Size i = p_from; i < p_to; i++) {
				p_dst[i].~T();
			}
		}
	}

	static void _copy_construct_range(T *p_dst, const T *p_src, Size p_count) {
		if (p_count <= 0) {
			return;
		}
		if constexpr (std::is_trivially_copyable_v<T>) {
			memcpy((void *)p_dst, (const void *)p_src, (size_t)p_count * sizeof(T));
		} else {
			for (Size i = 0; i < p_count; i++) {
				memnew_placement(p_dst + i, T(p_src[i]));
			}
		}
	}

	// True when p_elem lives inside this buffer's elements (it would move or vanish on growth).
	ZN_INLINE bool _holds(const T *p_elem) const {
		if (!_ptr) {
			return false;
		}
		const uintptr_t addr = reinterpret_cast<uintptr_t>(p_elem);
		const uintptr_t begin = reinterpret_cast<uintptr_t>(_ptr);
		return addr >= begin && addr < begin + (uintptr_t)(*_get_size()) * sizeof(T);
	}

	// Allocates a fresh block for exactly p_capacity elements: count 1, size 0.
	Error _alloc_exact(USize p_capacity) {
		const size_t bytes = _block_bytes(p_capacity);
		void *mem_new = bytes ? Memory::alloc_static(bytes, false) : nullptr;
		CHECK_NULL_V(mem_new, ERR_OUT_OF_MEMORY);
		uint8_t *block = static_cast<uint8_t *>(mem_new);
		memnew_placement(block + REF_COUNT_OFFSET, std::atomic<int64_t>(1));
		memnew_placement(block + CAPACITY_OFFSET, USize(p_capacity));
		memnew_placement(block + SIZE_OFFSET, Size(0));
		_ptr = reinterpret_cast<T *>(block + DATA_OFFSET);
		return OK;
	}

	// Resizes this unique block to exactly p_capacity elements; the live elements move as bytes.
	Error _realloc_exact(USize p_capacity) {
		const size_t bytes = _block_bytes(p_capacity);
		void *mem_new = bytes ? Memory::realloc_static(_block_of(_ptr), bytes, false) : nullptr;
		CHECK_NULL_V(mem_new, ERR_OUT_OF_MEMORY);
		_ptr = reinterpret_cast<T *>(static_cast<uint8_t *>(mem_new) + DATA_OFFSET);
		*_get_capacity() = p_capacity;
		return OK;
	}

	// Moves this buffer to a new private block of p_capacity: copies of the first p_pre elements,
	// then p_gap raw slots for the caller, then copies of the last p_post elements. Releases one
	// reference of the old block. On failure the buffer keeps its old block.
	Error _copy_with_gap(USize p_capacity, Size p_pre, Size p_gap, Size p_post) {
		T *prev = _ptr;
		const Size prev_size = prev ? *_get_size() : 0;
		_ptr = nullptr;
		const Error err = _alloc_exact(p_capacity);
		if (err != OK) {
			_ptr = prev;
			return err;
		}
		if (prev) {
			_copy_construct_range(_ptr, prev, p_pre);
			_copy_construct_range(_ptr + p_pre + p_gap, prev + (prev_size - p_post), p_post);
		}
		*_get_size() = p_pre + p_gap + p_post;
		_release_block(prev);
		return OK;
	}

	// Gives this buffer a block of its own if it shares one.
	Error _copy_on_write() {
		if (!_ptr || _get_refcount()->load(std::memory_order_seq_cst) == 1) {
			return OK;
		}
		return _copy_with_gap(*_get_capacity(), *_get_size(), 0, 0);
	}

	// Drops one reference of the block at p_ptr; the last one destroys the elements and frees it.
	static void _release_block(T *p_ptr) {
		if (!p_ptr) {
			return;
		}
		uint8_t *block = _block_of(p_ptr);
		std::atomic<int64_t> *refcount = reinterpret_cast<std::atomic<int64_t> *>(block + REF_COUNT_OFFSET);
		// A count of one is this owner's alone: no other owner can take or drop a reference, so
		// the block goes without the locked decrement (the common case of a text freed once).
		if (refcount->load(std::memory_order_acquire) != 1 && atomic_decrement(refcount) > 0) {
			return;
		}
		_destroy_range(p_ptr, 0, *reinterpret_cast<Size *>(block + SIZE_OFFSET));
		refcount->~atomic();
		Memory::free_static(block, false);
	}

	void _unref() {
		T *prev = _ptr;
		_ptr = nullptr;
		_release_block(prev);
	}

	// p_from's block with one more reference taken, or null when p_from is empty or its block is
	// already dying (its count seen at 0). Short enough to be inlined where copies are hot.
	ZN_INLINE static T *_take_reference(const CowData &p_from) {
		T *from = p_from._ptr;
		if (from && atomic_conditional_increment(p_from._get_refcount()) != 0) {
			return from;
		}
		return nullptr;
	}

	void _ref(const CowData &p_from) {
		if (_ptr == p_from._ptr) {
			return;
		}
		// The reference is taken before the own block is released: p_from may live inside it.
		T *shared = _take_reference(p_from);
		T *prev = _ptr;
		_ptr = shared;
		_release_block(prev);
	}

	// Makes room for one more element at the end of the element order; the new slot is left raw
	// at position `size` and the size already counts it.
	Error _grow_for_insert(Size p_pos) {
		if (!_ptr) {
			const Error err = _alloc_exact(2);
			if (err != OK) {
				return err;
			}
			*_get_size() = 1;
			return OK;
		}
		const Size prev_size = *_get_size();
		const USize capacity = *_get_capacity();
		const USize needed = (USize)prev_size + 1;
		if (_get_refcount()->load(std::memory_order_seq_cst) == 1) {
			if (needed > capacity) {
				const Error err = _realloc_exact(_grow_capacity(needed, capacity));
				if (err != OK) {
					return err;
				}
			}
			if (p_pos < prev_size) {
				memmove((void *)(_ptr + p_pos + 1), (const void *)(_ptr + p_pos), (size_t)(prev_size - p_pos) * sizeof(T));
			}
			*_get_size() = prev_size + 1;
			return OK;
		}
		const USize target = needed > capacity ? _grow_capacity(needed, capacity) : capacity;
		return _copy_with_gap(target, p_pos, 1, prev_size - p_pos);
	}

	template <typename V>
	Error _insert_value(Size p_pos, V &&p_elem) {
		if constexpr (std::is_lvalue_reference_v<V>) {
			// A value taken from this very buffer would move (or be freed) as the block grows.
			if (ZN_UNLIKELY(_holds(&p_elem))) {
				T copy(p_elem);
				return _insert_value(p_pos, std::move(copy));
			}
		}
		const Error err = _grow_for_insert(p_pos);
		if (err != OK) {
			return err;
		}
		memnew_placement(_ptr + p_pos, T(std::forward<V>(p_elem)));
		return OK;
	}

public:
	// ---- Reading: never copies.

	ZN_INLINE Size size() const { return _ptr ? *_get_size() : 0; }
	ZN_INLINE USize capacity() const { return _ptr ? *_get_capacity() : 0; }
	ZN_INLINE bool is_empty() const { return _ptr == nullptr || *_get_size() == 0; }
	ZN_INLINE const T *ptr() const { return _ptr; }

	// How many buffers share the block (0 when empty). For diagnostics and tests.
	int64_t get_reference_count() const { return _ptr ? _get_refcount()->load(std::memory_order_seq_cst) : 0; }

	// Engine-internal misuse: an index outside the elements stops the program.
	ZN_INLINE const T &get(Size p_index) const {
		FATAL_INDEX(p_index, size());
		return _ptr[p_index];
	}

	// ---- Writing: every write first makes the block unique.

	T *ptrw() {
		FATAL_IF(_copy_on_write());
		return _ptr;
	}

	void set(Size p_index, const T &p_elem) {
		CHECK_INDEX(p_index, size());
		FATAL_IF(_copy_on_write());
		_ptr[p_index] = p_elem;
	}

	void clear() { _unref(); }

	// Sets the size. New elements are zero-filled (plain types) or default-constructed; with
	// p_initialize false, plain types keep whatever bytes the memory held (the caller overwrites
	// them at once). Types that need construction are always constructed.
	template <bool p_initialize = true>
	Error resize(Size p_size) {
		CHECK_FAIL_V(p_size < 0, ERR_INVALID_PARAMETER);
		const Size prev_size = size();
		if (p_size == prev_size) {
			return OK;
		}

		if (p_size > prev_size) {
			if (!_ptr) {
				const Error err = _alloc_exact(MAX((USize)p_size, (USize)2));
				if (err != OK) {
					return err;
				}
			} else {
				const USize capacity = *_get_capacity();
				const bool fits = (USize)p_size <= capacity;
				if (_get_refcount()->load(std::memory_order_seq_cst) == 1) {
					if (!fits) {
						const Error err = _realloc_exact(_grow_capacity((USize)p_size, capacity));
						if (err != OK) {
							return err;
						}
					}
				} else {
					const Error err = _copy_with_gap(fits ? capacity : _grow_capacity((USize)p_size, capacity), prev_size, 0, 0);
					if (err != OK) {
						return err;
					}
				}
			}
			if constexpr (p_initialize || !ZERO_CONSTRUCT) {
				_construct_range(_ptr, prev_size, p_size);
			}
			*_get_size() = p_size;
			return OK;
		}

		// Shrinking: prev_size > p_size >= 0, so the block exists (said outright for the optimiser,
		// which otherwise warns about reading the header of a null block).
		if (p_size == 0 || !_ptr) {
			_unref();
			return OK;
		}
		const USize capacity = *_get_capacity();
		const bool shrink = (USize)p_size < (capacity >> 2);
		if (_get_refcount()->load(std::memory_order_seq_cst) == 1) {
			_destroy_range(_ptr, p_size, prev_size);
			*_get_size() = p_size;
			const USize target = _shrink_capacity((USize)p_size);
			if (shrink && target < capacity) {
				const Error err = _realloc_exact(target);
				FATAL_IF(err);
			}
			return OK;
		}
		return _copy_with_gap(shrink ? _shrink_capacity((USize)p_size) : capacity, p_size, 0, 0);
	}

	ZN_INLINE Error resize_no_init(Size p_size) { return resize<false>(p_size); }

	// Makes room for at least p_min_capacity elements, exactly; never shrinks.
	Error reserve(Size p_min_capacity) {
		if (p_min_capacity > 0 && (USize)p_min_capacity > capacity()) {
			if (!_ptr) {
				return _alloc_exact((USize)p_min_capacity);
			}
			if (_get_refcount()->load(std::memory_order_seq_cst) == 1) {
				return _realloc_exact((USize)p_min_capacity);
			}
			return _copy_with_gap((USize)p_min_capacity, *_get_size(), 0, 0);
		}
		if (_ptr && p_min_capacity < *_get_size() && container_verbose_warnings.load(std::memory_order_relaxed)) {
			WARN_MSG("reserve() called with a capacity smaller than the current size. This is likely a mistake.");
		}
		return OK;
	}

	Error push_back(const T &p_elem) { return _insert_value(size(), p_elem); }
	Error push_back(T &&p_elem) { return _insert_value(size(), std::move(p_elem)); }

	// Inserts before p_pos; p_pos equal to the size appends.
	Error insert(Size p_pos, const T &p_elem) {
		const Size new_size = size() + 1;
		CHECK_INDEX_V(p_pos, new_size, ERR_INVALID_PARAMETER);
		return _insert_value(p_pos, p_elem);
	}
	Error insert(Size p_pos, T &&p_elem) {
		const Size new_size = size() + 1;
		CHECK_INDEX_V(p_pos, new_size, ERR_INVALID_PARAMETER);
		return _insert_value(p_pos, std::move(p_elem));
	}

	void remove_at(Size p_index) {
		const Size prev_size = size();
		CHECK_INDEX(p_index, prev_size);
		if (prev_size == 1) {
			_unref();
			return;
		}
		const Size new_size = prev_size - 1;
		const USize capacity = *_get_capacity();
		const bool shrink = (USize)new_size < (capacity >> 2);
		if (_get_refcount()->load(std::memory_order_seq_cst) == 1) {
			_destroy_range(_ptr, p_index, p_index + 1);
			memmove((void *)(_ptr + p_index), (const void *)(_ptr + p_index + 1), (size_t)(new_size - p_index) * sizeof(T));
			*_get_size() = new_size;
			const USize target = _shrink_capacity((USize)new_size);
			if (shrink && target < capacity) {
				const Error err = _realloc_exact(target);
				FATAL_IF(err);
			}
			return;
		}
		const Error err = _copy_with_gap(shrink ? _shrink_capacity((USize)new_size) : capacity, p_index, 0, new_size - p_index);
		FATAL_IF(err);
	}

	// ---- Searching.

	// Index of the first element equal to p_val at or after p_from; -1 when absent. A negative
	// p_from counts from the end (-1 is the last element); one still negative finds nothing.
	Size find(const T &p_val, Size p_from = 0) const {
		const Size s = size();
		if (p_from < 0) {
			p_from += s;
			if (p_from < 0) {
				return -1;
			}
		}
		for (Size i = p_from; i < s; i++) {
			if (_ptr[i] == p_val) {
				return i;
			}
		}
		return -1;
	}

	// Index of the last element equal to p_val at or before p_from; a negative p_from counts from
	// the end (-1 is the last element); -1 when absent.
	Size rfind(const T &p_val, Size p_from = -1) const {
		const Size s = size();
		if (p_from < 0) {
			p_from = s + p_from;
		}
		if (p_from < 0 || p_from >= s) {
			return -1;
		}
		for (Size i = p_from; i >= 0; i--) {
			if (_ptr[i] == p_val) {
				return i;
			}
		}
		return -1;
	}

	Size count(const T &p_val) const {
		Size amount = 0;
		const Size s = size();
		for (Size i = 0; i < s; i++) {
			if (_ptr[i] == p_val) {
				amount++;
			}
		}
		return amount;
	}

	// ---- Sharing.

	void operator=(const CowData &p_from) { _ref(p_from); }
	void operator=(CowData &&p_from) {
		if (this == &p_from) {
			return;
		}
		// Take the other block first, then drop ours: that also balances the count when both
		// already pointed at the same block.
		T *prev = _ptr;
		_ptr = p_from._ptr;
		p_from._ptr = nullptr;
		_release_block(prev);
	}

	CowData() {}
	// A new buffer holds no block yet: sharing needs no release.
	CowData(const CowData &p_from) :
			_ptr(_take_reference(p_from)) {}
	CowData(CowData &&p_from) {
		_ptr = p_from._ptr;
		p_from._ptr = nullptr;
	}
	CowData(std::initializer_list<T> p_init) {
		if (p_init.size() == 0) {
			return;
		}
		FATAL_IF(_alloc_exact(p_init.size()));
		Size i = 0;
		for (const T &value : p_init) {
			memnew_placement(_ptr + i, T(value));
			i++;
		}
		*_get_size() = i;
	}
	~CowData() {
		static_assert(alignof(T) <= 8, "Elements start 24 bytes into a heap block, so they can rely on 8-byte alignment only.");
		_unref();
	}
};
