// The typed owners of server-side records behind RIDs: `RID_Alloc` keeps records in chunks, each
// slot followed by a 32-bit validator, and `RID_Owner` / `RID_PtrOwner` wrap it for records held
// by value or by pointer. A RID is validator × 2^32 + slot index; a stale or forged RID never
// resolves, because its validator no longer matches the slot's.
#pragma once

#include "core/errors/error_macros.h"
#include "core/os/memory.h"
#include "core/os/mutex.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/rid.h"
#include "core/typedefs.h"

#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

// Prints the exit-time leak report of an owner: the description, or the record type's decoded
// run-time name when there is none.
void rid_alloc_report_leaks(uint32_t p_count, const char *p_description, const std::type_info &p_type);
// Reports that the owner's element limit is reached, naming the description when there is one.
void rid_alloc_report_limit(const char *p_function, const char *p_file, int p_line, const char *p_description);

// A fresh validator for a new RID: drawn from the process-wide RID counter, never 0 and below
// 2^31, so that the top bit stays free for the "reserved, not yet initialised" mark.
inline uint32_t rid_alloc_make_validator() {
	return uint32_t(rid_allocate_id() % 2147483647ULL) + 1;
}

template <typename T, bool THREAD_SAFE = false>
class RID_Alloc {
public:
	static constexpr uint32_t DEFAULT_CHUNK_BYTES = 65536;
	static constexpr uint32_t DEFAULT_ELEMENT_LIMIT = 262144;

private:
	// A free slot's validator: every bit set.
	static constexpr uint32_t VALIDATOR_FREE = 0xFFFFFFFF;
	// Set on a slot whose RID is handed out but whose record is not yet built.
	static constexpr uint32_t VALIDATOR_UNINITIALIZED = 0x80000000;

	struct Slot {
		alignas(T) unsigned char data[sizeof(T)];
		// Read without the lock by lookups; written under it (or by the initialising thread,
		// which alone holds the reserved RID).
		std::atomic<uint32_t> validator;

		T *record() { return std::launder(reinterpret_cast<T *>(data)); }
	};

	// Chunk i holds slots i × elements_in_chunk … (i + 1) × elements_in_chunk − 1. The thread-safe
	// kind allocates both tables once, with room for chunk_limit chunks, so that lookups may read
	// them while another thread adds a chunk.
	Slot **chunks = nullptr;
	uint32_t **free_list_chunks = nullptr;
	uint32_t elements_in_chunk = 1;
	// Slots that exist (a multiple of elements_in_chunk); published after the chunk is ready.
	std::atomic<uint32_t> max_alloc{ 0 };
	// Live RIDs: reserved or initialised.
	std::atomic<uint32_t> alloc_count{ 0 };
	uint32_t chunk_limit = 0;
	uint32_t table_capacity = 0;
	const char *description = nullptr;

	mutable Mutex mutex;

	ZN_INLINE void _lock() const {
		if constexpr (THREAD_SAFE) {
			mutex.lock();
		}
	}
	ZN_INLINE void _unlock() const {
		if constexpr (THREAD_SAFE) {
			mutex.unlock();
		}
	}
	struct LockGuard {
		const RID_Alloc &alloc;
		explicit LockGuard(const RID_Alloc &p_alloc) :
				alloc(p_alloc) { alloc._lock(); }
		~LockGuard() { alloc._unlock(); }
	};

	ZN_INLINE Slot *_slot(uint32_t p_index) const {
		return &chunks[p_index / elements_in_chunk][p_index % elements_in_chunk];
	}

	// Adds one chunk of free slots. False (reported) at the element limit or without memory.
	bool _add_chunk() {
		const uint32_t chunk_count = max_alloc.load(std::memory_order_relaxed) / elements_in_chunk;
		if (chunk_count == chunk_limit) {
			rid_alloc_report_limit(ZN_ERR_FUNCTION, __FILE__, __LINE__, description);
			return false;
		}
		if (chunk_count == table_capacity) {
			// Only the plain kind gets here: its tables grow by half.
			uint32_t grown = table_capacity + table_capacity / 2 + 1;
			if (grown > chunk_limit) {
				grown = chunk_limit;
			}
			Slot **new_chunks = static_cast<Slot **>(Memory::realloc_static(chunks, sizeof(Slot *) * grown));
			if (!new_chunks) {
				ERROR_MSG("Out of memory for the RID chunk table.");
				return false;
			}
			chunks = new_chunks;
			uint32_t **new_free = static_cast<uint32_t **>(Memory::realloc_static(free_list_chunks, sizeof(uint32_t *) * grown));
			if (!new_free) {
				ERROR_MSG("Out of memory for the RID chunk table.");
				return false;
			}
			free_list_chunks = new_free;
			table_capacity = grown;
		}
		Slot *chunk = static_cast<Slot *>(Memory::alloc_static(sizeof(Slot) * elements_in_chunk));
		uint32_t *free_chunk = chunk ? static_cast<uint32_t *>(Memory::alloc_static(sizeof(uint32_t) * elements_in_chunk)) : nullptr;
		if (!free_chunk) {
			if (chunk) {
				Memory::free_static(chunk);
			}
			ERROR_MSG("Out of memory for a RID chunk.");
			return false;
		}
		const uint32_t base = chunk_count * elements_in_chunk;
		for (uint32_t i = 0; i < elements_in_chunk; i++) {
			new (&chunk[i].validator) std::atomic<uint32_t>(VALIDATOR_FREE);
			free_chunk[i] = base + i;
		}
		chunks[chunk_count] = chunk;
		free_list_chunks[chunk_count] = free_chunk;
		max_alloc.store(base + elements_in_chunk, std::memory_order_release);
		return true;
	}

	// The slot a RID's index names, or null for the empty RID or an index never handed out.
	ZN_INLINE Slot *_slot_in_range(const RID &p_rid) const {
		const uint32_t index = p_rid.get_local_index();
		if (p_rid.is_null() || index >= max_alloc.load(std::memory_order_acquire)) {
			return nullptr;
		}
		return _slot(index);
	}

	// The slot a reserved RID names, ready to be built; null (reported) otherwise.
	Slot *_reserved_slot(const RID &p_rid) {
		Slot *slot = _slot_in_range(p_rid);
		if (!slot) {
			return nullptr;
		}
		const uint32_t validator = uint32_t(p_rid.get_id() >> 32);
		const uint32_t stored = slot->validator.load(std::memory_order_acquire);
		if (ZN_UNLIKELY(stored == validator)) {
			ERROR_MSG("Initializing already initialized RID");
			return nullptr;
		}
		if (ZN_UNLIKELY(stored != (validator | VALIDATOR_UNINITIALIZED))) {
			ERROR_MSG("Attempting to initialize the wrong RID");
			return nullptr;
		}
		return slot;
	}

	template <typename... Args>
	void _initialize(const RID &p_rid, Args &&...p_args) {
		Slot *mem = _reserved_slot(p_rid);
		CHECK_NULL(mem);
		new (mem->data) T(std::forward<Args>(p_args)...);
		mem->validator.store(uint32_t(p_rid.get_id() >> 32), std::memory_order_release);
	}

public:
	// p_target_chunk_bytes: the chunk size, which gives the records per chunk (at least 1).
	// p_element_limit: how many records the thread-safe kind may hold; the plain kind grows
	// without limit.
	explicit RID_Alloc(uint32_t p_target_chunk_bytes = DEFAULT_CHUNK_BYTES, uint32_t p_element_limit = DEFAULT_ELEMENT_LIMIT) {
		elements_in_chunk = sizeof(T) > p_target_chunk_bytes ? 1 : uint32_t(p_target_chunk_bytes / sizeof(T));
		if constexpr (THREAD_SAFE) {
			// Indices are 32-bit: never more chunks than fit below 2^32 slots.
			chunk_limit = uint32_t(MIN<uint64_t>(uint64_t(p_element_limit) / elements_in_chunk + 1, uint64_t(0xFFFFFFFF) / elements_in_chunk));
			chunks = static_cast<Slot **>(Memory::alloc_static(sizeof(Slot *) * chunk_limit));
			free_list_chunks = static_cast<uint32_t **>(Memory::alloc_static(sizeof(uint32_t *) * chunk_limit));
			FATAL_IF(!chunks || !free_list_chunks);
			table_capacity = chunk_limit;
		} else {
			// Indices are 32-bit: as many chunks as fit below 2^32 slots.
			chunk_limit = uint32_t(0xFFFFFFFFULL / elements_in_chunk);
		}
	}

	RID_Alloc(const RID_Alloc &) = delete;
	RID_Alloc &operator=(const RID_Alloc &) = delete;

	// Reserves a slot and returns its RID; the record is built later by initialize_rid. The
	// empty RID (reported) at the element limit.
	RID allocate_rid() {
		LockGuard guard(*this);
		if (alloc_count.load(std::memory_order_relaxed) == max_alloc.load(std::memory_order_relaxed) && !_add_chunk()) {
			return RID();
		}
		const uint32_t count = alloc_count.load(std::memory_order_relaxed);
		const uint32_t index = free_list_chunks[count / elements_in_chunk][count % elements_in_chunk];
		const uint32_t validator = rid_alloc_make_validator();
		_slot(index)->validator.store(validator | VALIDATOR_UNINITIALIZED, std::memory_order_release);
		alloc_count.store(count + 1, std::memory_order_release);
		return RID::from_uint64((uint64_t(validator) << 32) | index);
	}
	RID _allocate_rid() { return allocate_rid(); }

	// Builds the record of a reserved RID: default-constructed, or from the given record. Takes
	// no lock: only the holder of the reserved RID builds it.
	void initialize_rid(const RID &p_rid) { _initialize(p_rid); }
	void initialize_rid(const RID &p_rid, const T &p_record) { _initialize(p_rid, p_record); }
	void initialize_rid(const RID &p_rid, T &&p_record) { _initialize(p_rid, std::move(p_record)); }

	// The record, or null for the empty RID, an index out of range or a stale validator. A RID
	// reserved but not yet initialised is reported. Takes no lock.
	T *get_or_null(const RID &p_rid) const {
		Slot *slot = _slot_in_range(p_rid);
		if (!slot) {
			return nullptr;
		}
		const uint32_t validator = uint32_t(p_rid.get_id() >> 32);
		const uint32_t stored = slot->validator.load(std::memory_order_acquire);
		if (ZN_LIKELY(stored == validator)) {
			return slot->record();
		}
		if (stored != VALIDATOR_FREE && stored == (validator | VALIDATOR_UNINITIALIZED)) {
			FAIL_V_MSG(nullptr, "Attempting to use an uninitialized RID");
		}
		return nullptr;
	}

	// True when the RID names a reserved or initialised slot of this owner.
	bool owns(const RID &p_rid) const {
		LockGuard guard(*this);
		const Slot *slot = _slot_in_range(p_rid);
		if (!slot) {
			return false;
		}
		const uint32_t stored = slot->validator.load(std::memory_order_relaxed);
		return stored != VALIDATOR_FREE && (stored & ~VALIDATOR_UNINITIALIZED) == uint32_t(p_rid.get_id() >> 32);
	}

	// Destroys the record and puts its slot back on the free list.
	void free(const RID &p_rid) {
		LockGuard guard(*this);
		const uint32_t index = p_rid.get_local_index();
		if (index >= max_alloc.load(std::memory_order_relaxed)) {
			FAIL_RETURN();
		}
		Slot *slot = _slot(index);
		const uint32_t stored = slot->validator.load(std::memory_order_relaxed);
		if (ZN_UNLIKELY(stored & VALIDATOR_UNINITIALIZED)) {
			FAIL_MSG("Attempted to free an uninitialized or invalid RID");
		}
		if (ZN_UNLIKELY(p_rid.is_null() || stored != uint32_t(p_rid.get_id() >> 32))) {
			FAIL_RETURN();
		}
		slot->record()->~T();
		slot->validator.store(VALIDATOR_FREE, std::memory_order_release);
		const uint32_t count = alloc_count.load(std::memory_order_relaxed) - 1;
		free_list_chunks[count / elements_in_chunk][count % elements_in_chunk] = index;
		alloc_count.store(count, std::memory_order_release);
	}

	// The RIDs of every live slot (reserved or initialised) in slot order, each as handed out.
	LocalVector<RID> get_owned_list() const {
		LocalVector<RID> owned;
		LockGuard guard(*this);
		const uint32_t slots = max_alloc.load(std::memory_order_relaxed);
		for (uint32_t i = 0; i < slots; i++) {
			const uint32_t stored = _slot(i)->validator.load(std::memory_order_relaxed);
			if (stored != VALIDATOR_FREE) {
				owned.push_back(RID::from_uint64((uint64_t(stored & ~VALIDATOR_UNINITIALIZED) << 32) | i));
			}
		}
		return owned;
	}
	void get_owned_list(List<RID> *p_owned) const {
		CHECK_NULL(p_owned);
		for (const RID &rid : get_owned_list()) {
			p_owned->push_back(rid);
		}
	}

	// Live RIDs, reserved or initialised; read without the lock.
	uint32_t get_rid_count() const { return alloc_count.load(std::memory_order_acquire); }
	uint32_t get_elements_in_chunk() const { return elements_in_chunk; }

	// The name the reports give the record type; the text must outlive the owner.
	void set_description(const char *p_description) { description = p_description; }
	const char *get_description() const { return description; }

	~RID_Alloc() {
		const uint32_t live = alloc_count.load(std::memory_order_relaxed);
		if (live) {
			rid_alloc_report_leaks(live, description, typeid(T));
			if constexpr (!std::is_trivially_destructible_v<T>) {
				const uint32_t slots = max_alloc.load(std::memory_order_relaxed);
				for (uint32_t i = 0; i < slots; i++) {
					Slot *slot = _slot(i);
					if (!(slot->validator.load(std::memory_order_relaxed) & VALIDATOR_UNINITIALIZED)) {
						slot->record()->~T();
					}
				}
			}
		}
		const uint32_t chunk_count = max_alloc.load(std::memory_order_relaxed) / elements_in_chunk;
		for (uint32_t i = 0; i < chunk_count; i++) {
			Memory::free_static(chunks[i]);
			Memory::free_static(free_list_chunks[i]);
		}
		if (chunks) {
			Memory::free_static(chunks);
		}
		if (free_list_chunks) {
			Memory::free_static(free_list_chunks);
		}
	}
};

// An owner of records held by pointer: the pointed objects belong to the caller, who deletes them.
template <typename T, bool THREAD_SAFE = false>
class RID_PtrOwner {
	RID_Alloc<T *, THREAD_SAFE> alloc;

public:
	explicit RID_PtrOwner(uint32_t p_target_chunk_bytes = RID_Alloc<T *, THREAD_SAFE>::DEFAULT_CHUNK_BYTES, uint32_t p_element_limit = RID_Alloc<T *, THREAD_SAFE>::DEFAULT_ELEMENT_LIMIT) :
			alloc(p_target_chunk_bytes, p_element_limit) {}

	RID make_rid(T *p_ptr) {
		const RID rid = alloc.allocate_rid();
		alloc.initialize_rid(rid, p_ptr);
		return rid;
	}
	RID allocate_rid() { return alloc.allocate_rid(); }
	void initialize_rid(const RID &p_rid, T *p_ptr) { alloc.initialize_rid(p_rid, p_ptr); }

	T *get_or_null(const RID &p_rid) const {
		T **ptr = alloc.get_or_null(p_rid);
		return ptr ? *ptr : nullptr;
	}
	// Stores another pointer under a live RID.
	void replace(const RID &p_rid, T *p_new_ptr) {
		T **ptr = alloc.get_or_null(p_rid);
		CHECK_NULL(ptr);
		*ptr = p_new_ptr;
	}
	bool owns(const RID &p_rid) const { return alloc.owns(p_rid); }
	void free(const RID &p_rid) { alloc.free(p_rid); }
	uint32_t get_rid_count() const { return alloc.get_rid_count(); }
	void get_owned_list(List<RID> *p_owned) const { alloc.get_owned_list(p_owned); }
	LocalVector<RID> get_owned_list() const { return alloc.get_owned_list(); }
	void set_description(const char *p_description) { alloc.set_description(p_description); }
};

// An owner of records held by value, built in place in the owner's chunks.
template <typename T, bool THREAD_SAFE = false>
class RID_Owner {
	RID_Alloc<T, THREAD_SAFE> alloc;

public:
	explicit RID_Owner(uint32_t p_target_chunk_bytes = RID_Alloc<T, THREAD_SAFE>::DEFAULT_CHUNK_BYTES, uint32_t p_element_limit = RID_Alloc<T, THREAD_SAFE>::DEFAULT_ELEMENT_LIMIT) :
			alloc(p_target_chunk_bytes, p_element_limit) {}

	RID make_rid() {
		const RID rid = alloc.allocate_rid();
		alloc.initialize_rid(rid);
		return rid;
	}
	RID make_rid(const T &p_record) {
		const RID rid = alloc.allocate_rid();
		alloc.initialize_rid(rid, p_record);
		return rid;
	}
	RID allocate_rid() { return alloc.allocate_rid(); }
	void initialize_rid(const RID &p_rid) { alloc.initialize_rid(p_rid); }
	void initialize_rid(const RID &p_rid, const T &p_record) { alloc.initialize_rid(p_rid, p_record); }
	void initialize_rid(const RID &p_rid, T &&p_record) { alloc.initialize_rid(p_rid, std::move(p_record)); }

	T *get_or_null(const RID &p_rid) const { return alloc.get_or_null(p_rid); }
	bool owns(const RID &p_rid) const { return alloc.owns(p_rid); }
	void free(const RID &p_rid) { alloc.free(p_rid); }
	uint32_t get_rid_count() const { return alloc.get_rid_count(); }
	void get_owned_list(List<RID> *p_owned) const { alloc.get_owned_list(p_owned); }
	LocalVector<RID> get_owned_list() const { return alloc.get_owned_list(); }
	void set_description(const char *p_description) { alloc.set_description(p_description); }
};
