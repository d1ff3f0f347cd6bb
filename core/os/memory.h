// The engine's allocation entry points and creation helpers.
// Every heap block goes through `Memory`, which sits directly on the C heap: an optional 16-byte
// header in front of a block, an aligned variant, a report on failure, and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "core/errors/error_macros.h"

class Memory {
public:
	// Size of the optional header: word 0 holds the byte count asked for, word 1 the element
	// count of an array made by `memnew_arr_template`.
	static constexpr size_t HEADER_SIZE = 16;

	static void *alloc_static(size_t p_bytes, bool p_with_header = false);
	static void *alloc_static_zero_filled(size_t p_bytes, bool p_with_header = false);
	static void *realloc_static(void *p_ptr, size_t p_bytes, bool p_with_header = false);
	static void free_static(void *p_ptr, bool p_with_header = false);

	// p_alignment must be a power of two. Null on failure, without a report.
	static void *alloc_aligned_static(size_t p_bytes, size_t p_alignment);
	static void free_aligned_static(void *p_ptr);

	// This configuration keeps no counters.
	static uint64_t get_mem_usage() { return 0; }
	static uint64_t get_mem_max_usage() { return 0; }

	// The element count word of a block allocated with the header.
	static uint64_t *get_element_count_ptr(void *p_ptr) {
		return reinterpret_cast<uint64_t *>(static_cast<uint8_t *>(p_ptr) - sizeof(uint64_t));
	}
	static uint64_t *get_byte_count_ptr(void *p_ptr) {
		return reinterpret_cast<uint64_t *>(static_cast<uint8_t *>(p_ptr) - HEADER_SIZE);
	}
};

// The tag that selects the engine's own allocation operator.
struct ZnAllocTag {};
void *operator new(size_t p_size, ZnAllocTag);
// Exists because the language requires a matching deallocation for the operator above; it would
// run only if a constructor called by memnew threw, which engine code never does. Fatal if it runs.
void operator delete(void *p_mem, ZnAllocTag);

// Placement construction in caller-provided memory; no allocation.
#define memnew_placement(m_placement, m_class) (::new (m_placement) m_class)

// ---- Hooks that let the object model act on creation and deletion without touching call sites.
// The generic forms do nothing; the object model adds overloads for its own classes (found by
// overload resolution at the call site, since they take a more derived pointer type).
inline void zn_post_initialize_handler(void *) {}
inline bool zn_predelete_handler(void *) { return true; }

template <typename T>
T *zn_post_initialize(T *p_obj) {
	if (p_obj) {
		zn_post_initialize_handler(p_obj);
	}
	return p_obj;
}

// Creates an engine object: allocation through Memory, construction, then the object model's
// initialisation step. A failed allocation yields null (the allocation report was printed).
#define memnew(m_class) zn_post_initialize(new (ZnAllocTag{}) m_class)

template <typename T>
void memdelete(T *p_class) {
	if (!zn_predelete_handler(p_class)) {
		return; // The object model refused the deletion.
	}
	// A polymorphic object's block starts at its most derived type, which a pointer to a base
	// may not: find it while the object is still alive.
	void *block = p_class;
	if constexpr (std::is_polymorphic_v<T>) {
		block = dynamic_cast<void *>(p_class);
	}
	if constexpr (!std::is_trivially_destructible_v<T>) {
		p_class->~T();
	}
	Memory::free_static(block, false);
}

// Array creation: count elements behind a header whose word 1 holds the count. Count 0 gives null.
// Returns null (with a report) when the allocation fails or count × sizeof(T) would overflow.
template <typename T>
T *memnew_arr_template(size_t p_elements) {
	if (p_elements == 0) {
		return nullptr;
	}
	void *mem = nullptr;
	size_t bytes = 0;
	if (!__builtin_mul_overflow(p_elements, sizeof(T), &bytes) && bytes <= SIZE_MAX - Memory::HEADER_SIZE) {
		mem = Memory::alloc_static(bytes, true);
	}
	CHECK_NULL_V(mem, nullptr);
	*Memory::get_element_count_ptr(mem) = p_elements;
	T *elems = static_cast<T *>(mem);
	if constexpr (!std::is_trivially_constructible_v<T>) {
		for (size_t i = 0; i < p_elements; i++) {
			::new (&elems[i]) T;
		}
	}
	return elems;
}

#define memnew_arr(m_class, m_count) memnew_arr_template<m_class>(m_count)

// The element count of an array made by memnew_arr_template.
template <typename T>
size_t memarr_len(const T *p_class) {
	return *Memory::get_element_count_ptr(const_cast<T *>(p_class));
}

template <typename T>
void memdelete_arr(T *p_class) {
	if constexpr (!std::is_trivially_destructible_v<T>) {
		const uint64_t elem_count = *Memory::get_element_count_ptr(p_class);
		for (uint64_t i = 0; i < elem_count; i++) {
			p_class[i].~T();
		}
	}
	Memory::free_static(p_class, true);
}

// Allocator policy for containers that take one (PagedAllocator, List, RBMap…).
struct DefaultAllocator {
	static void *alloc(size_t p_memory) { return Memory::alloc_static(p_memory, false); }
	static void free(void *p_ptr) { Memory::free_static(p_ptr, false); }
};

// Allocator policy for typed element arrays of the containers: plain C heap blocks through Memory.
template <typename T>
struct DefaultTypedAllocator {
	template <typename... Args>
	T *new_allocation(Args &&...p_args) { return memnew(T(std::forward<Args>(p_args)...)); }
	void delete_allocation(T *p_allocation) { memdelete(p_allocation); }
};
