// The allocation entry points, directly on the C heap. No pools, locks or counters at this level.

#include "core/os/memory.h"

#include <cstdlib>
#include <cstring>

void *operator new(size_t p_size, ZnAllocTag) {
	return Memory::alloc_static(p_size, false);
}

void operator delete(void *p_mem, ZnAllocTag) {
	(void)p_mem;
	FATAL_FAIL_MSG("Call to placement delete should not happen.");
}

// Both forms report under the name "Memory::alloc_static", so they share this body.
static void *alloc_with_optional_header(size_t p_bytes, bool p_with_header, bool p_zero_filled) {
	const size_t extra = p_with_header ? Memory::HEADER_SIZE : 0;
	void *mem = nullptr;
	// A request so large that the header would wrap the size is an allocation failure.
	if (p_bytes <= SIZE_MAX - extra) {
		mem = p_zero_filled ? calloc(1, p_bytes + extra) : malloc(p_bytes + extra);
	}
	if (ZN_ERR_UNLIKELY(!mem)) {
		err_print_error("Memory::alloc_static", __FILE__, __LINE__, "Parameter \"mem\" is null.");
		return nullptr;
	}
	if (p_with_header) {
		uint8_t *raw = static_cast<uint8_t *>(mem);
		*reinterpret_cast<uint64_t *>(raw) = p_bytes;
		return raw + extra;
	}
	return mem;
}

void *Memory::alloc_static(size_t p_bytes, bool p_with_header) {
	return alloc_with_optional_header(p_bytes, p_with_header, false);
}

void *Memory::alloc_static_zero_filled(size_t p_bytes, bool p_with_header) {
	return alloc_with_optional_header(p_bytes, p_with_header, true);
}

void *Memory::realloc_static(void *p_ptr, size_t p_bytes, bool p_with_header) {
	if (p_ptr == nullptr) {
		return alloc_static(p_bytes, p_with_header);
	}

	if (p_with_header) {
		uint8_t *raw = static_cast<uint8_t *>(p_ptr) - HEADER_SIZE;
		if (p_bytes == 0) {
			free(raw);
			return nullptr;
		}
		// The old block keeps the new count in word 0 even if the resize fails.
		*reinterpret_cast<uint64_t *>(raw) = p_bytes;
		void *mem = nullptr;
		if (p_bytes <= SIZE_MAX - HEADER_SIZE) {
			mem = realloc(raw, p_bytes + HEADER_SIZE);
		}
		if (ZN_ERR_UNLIKELY(!mem)) {
			err_print_error("Memory::realloc_static", __FILE__, __LINE__, "Parameter \"mem\" is null.");
			return nullptr;
		}
		raw = static_cast<uint8_t *>(mem);
		*reinterpret_cast<uint64_t *>(raw) = p_bytes;
		return raw + HEADER_SIZE;
	}

	if (p_bytes == 0) {
		free(p_ptr);
		return nullptr;
	}
	void *mem = realloc(p_ptr, p_bytes);
	if (ZN_ERR_UNLIKELY(mem == nullptr && p_bytes > 0)) {
		err_print_error("Memory::realloc_static", __FILE__, __LINE__, "Condition \"mem == nullptr && p_bytes > 0\" is true. Returning: nullptr");
		return nullptr;
	}
	return mem;
}

void Memory::free_static(void *p_ptr, bool p_with_header) {
	if (ZN_ERR_UNLIKELY(p_ptr == nullptr)) {
		err_print_error("Memory::free_static", __FILE__, __LINE__, "Parameter \"p_ptr\" is null.");
		return;
	}
	if (p_with_header) {
		free(static_cast<uint8_t *>(p_ptr) - HEADER_SIZE);
	} else {
		free(p_ptr);
	}
}

void *Memory::alloc_aligned_static(size_t p_bytes, size_t p_alignment) {
	// Room for the alignment slack and the 4-byte distance stored before the aligned pointer.
	if (p_alignment == 0 || p_bytes > SIZE_MAX - p_alignment - 3) {
		return nullptr;
	}
	void *raw = malloc(p_bytes + p_alignment + 3);
	if (raw == nullptr) {
		return nullptr;
	}
	const uintptr_t raw_addr = reinterpret_cast<uintptr_t>(raw);
	const uintptr_t aligned_addr = (raw_addr + 4 + p_alignment - 1) & ~(uintptr_t)(p_alignment - 1);
	const uint32_t distance = (uint32_t)(aligned_addr - raw_addr);
	memcpy(reinterpret_cast<uint8_t *>(aligned_addr) - sizeof(uint32_t), &distance, sizeof(uint32_t));
	return reinterpret_cast<void *>(aligned_addr);
}

void Memory::free_aligned_static(void *p_ptr) {
	uint32_t distance;
	memcpy(&distance, static_cast<uint8_t *>(p_ptr) - sizeof(uint32_t), sizeof(uint32_t));
	free(static_cast<uint8_t *>(p_ptr) - distance);
}
