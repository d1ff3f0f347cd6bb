// AHashMap: the compact hash map for hot paths. Its pairs lie densely in one array and its table
// is one array of 8-byte slot entries (hash in the low half, pair index in the high half) over a
// power-of-two capacity, probed with Robin Hood displacement and emptied by backward shift.
// Value pointers are not stable: growth reallocates the pairs and an erase moves the last pair.
#pragma once

#include "core/os/memory.h"
#include "core/templates/cowdata.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/pair.h"
#include "core/typedefs.h"

#include <initializer_list>
#include <new>
#include <type_traits>

template <typename K, typename V,
		typename Hasher = HashMapHasherDefault,
		typename Comparator = HashMapComparatorDefault<K>>
class AHashMap {
public:
	static constexpr uint32_t EMPTY_HASH = 0;
	// 16 slots, room for 12 pairs.
	static constexpr uint32_t INITIAL_CAPACITY_MASK = 15;
	static constexpr uint32_t MIN_CAPACITY_MASK = 3;
	// 2^31 slots: the pair index must fit the high half of a slot entry and the capacity a
	// 32-bit count.
	static constexpr uint32_t MAX_CAPACITY_MASK = 0x7FFFFFFF;

	typedef KeyValue<K, V> Pair;

private:
	// Pairs 0 to _count - 1 are constructed; room for three quarters of the capacity.
	Pair *_pairs = nullptr;
	// Slot entries: low 32 bits the hash (EMPTY_HASH for an empty slot), high 32 bits the pair index.
	uint64_t *_slot_meta = nullptr;
	uint32_t _capacity_mask = INITIAL_CAPACITY_MASK;
	uint32_t _count = 0;

	ZN_INLINE static uint32_t _meta_hash(uint64_t p_meta) { return uint32_t(p_meta); }
	ZN_INLINE static uint32_t _meta_index(uint64_t p_meta) { return uint32_t(p_meta >> 32); }
	ZN_INLINE static uint64_t _make_meta(uint32_t p_hash, uint32_t p_index) { return uint64_t(p_hash) | (uint64_t(p_index) << 32); }

	// Room of the pair array for a capacity mask: three quarters of the capacity.
	ZN_INLINE static uint32_t _pair_room(uint32_t p_capacity_mask) {
		return (p_capacity_mask ^ ((p_capacity_mask + 1) >> 2)) + 1;
	}

	ZN_INLINE uint32_t _probe_length(uint32_t p_pos, uint32_t p_hash) const {
		return (p_pos + _capacity_mask + 1 - (p_hash & _capacity_mask)) & _capacity_mask;
	}

	// The mask of the smallest power-of-two capacity not below p_capacity (at least 4), capped
	// at the largest capacity.
	static uint32_t _mask_for(uint64_t p_capacity) {
		if (p_capacity < 4) {
			return MIN_CAPACITY_MASK;
		}
		if (p_capacity > uint64_t(MAX_CAPACITY_MASK) + 1) {
			return MAX_CAPACITY_MASK;
		}
		uint32_t mask = uint32_t(p_capacity - 1);
		mask |= mask >> 1;
		mask |= mask >> 2;
		mask |= mask >> 4;
		mask |= mask >> 8;
		mask |= mask >> 16;
		return mask;
	}

	// Probe for a key with a known nonzero hash; reports the pair index and the slot.
	bool _lookup(const K &p_key, uint32_t p_hash, uint32_t &r_pair_idx, uint32_t &r_pos) const {
		uint32_t pos = p_hash & _capacity_mask;
		uint64_t meta = _slot_meta[pos];
		if (_meta_hash(meta) == p_hash && Comparator::compare(_pairs[_meta_index(meta)].key, p_key)) {
			r_pair_idx = _meta_index(meta);
			r_pos = pos;
			return true;
		}
		if (_meta_hash(meta) == EMPTY_HASH) {
			return false;
		}
		for (uint32_t distance = 1;; distance++) {
			pos = (pos + 1) & _capacity_mask;
			meta = _slot_meta[pos];
			if (_meta_hash(meta) == p_hash && Comparator::compare(_pairs[_meta_index(meta)].key, p_key)) {
				r_pair_idx = _meta_index(meta);
				r_pos = pos;
				return true;
			}
			if (_meta_hash(meta) == EMPTY_HASH || _probe_length(pos, _meta_hash(meta)) < distance) {
				return false;
			}
		}
	}

	bool _find(const K &p_key, uint32_t &r_pair_idx, uint32_t &r_pos) const {
		if (_slot_meta == nullptr || _count == 0) {
			return false;
		}
		return _lookup(p_key, hash_table_key_hash<Hasher>(p_key), r_pair_idx, r_pos);
	}

	// Robin Hood placement of (hash, pair index).
	void _place(uint32_t p_hash, uint32_t p_pair_idx) {
		uint32_t pos = p_hash & _capacity_mask;
		if (_meta_hash(_slot_meta[pos]) == EMPTY_HASH) {
			_slot_meta[pos] = _make_meta(p_hash, p_pair_idx);
			return;
		}
		uint64_t carried = _make_meta(p_hash, p_pair_idx);
		uint32_t distance = 1;
		pos = (pos + 1) & _capacity_mask;
		while (_meta_hash(_slot_meta[pos]) != EMPTY_HASH) {
			const uint32_t resident_distance = _probe_length(pos, _meta_hash(_slot_meta[pos]));
			if (resident_distance < distance) {
				std::swap(carried, _slot_meta[pos]);
				distance = resident_distance;
			}
			distance++;
			pos = (pos + 1) & _capacity_mask;
		}
		_slot_meta[pos] = carried;
	}

	// Gives the pair array room for p_room pairs; live pairs keep their indices.
	bool _resize_pairs(uint32_t p_room) {
		if constexpr (std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>) {
			Pair *pairs = static_cast<Pair *>(Memory::realloc_static(_pairs, sizeof(Pair) * size_t(p_room)));
			if (!pairs) {
				return false;
			}
			_pairs = pairs;
		} else {
			Pair *pairs = static_cast<Pair *>(Memory::alloc_static(sizeof(Pair) * size_t(p_room)));
			if (!pairs) {
				return false;
			}
			for (uint32_t i = 0; i < _count; i++) {
				memnew_placement(&pairs[i], Pair(std::move(_pairs[i])));
				_pairs[i].~Pair();
			}
			if (_pairs) {
				Memory::free_static(_pairs);
			}
			_pairs = pairs;
		}
		return true;
	}

	// Both arrays at the current capacity, slot entries zero-filled. False, nothing kept, on failure.
	bool _allocate() {
		_slot_meta = static_cast<uint64_t *>(Memory::alloc_static_zero_filled(sizeof(uint64_t) * (size_t(_capacity_mask) + 1)));
		_pairs = static_cast<Pair *>(Memory::alloc_static(sizeof(Pair) * size_t(_pair_room(_capacity_mask))));
		if (ZN_UNLIKELY(!_slot_meta || !_pairs)) {
			if (_slot_meta) {
				Memory::free_static(_slot_meta);
			}
			if (_pairs) {
				Memory::free_static(_pairs);
			}
			_slot_meta = nullptr;
			_pairs = nullptr;
			return false;
		}
		return true;
	}

	// Grows the table to the capacity for p_capacity and re-places every slot entry with its
	// stored hash. False (map unchanged) when memory cannot be had.
	bool _resize_and_rehash(uint64_t p_capacity) {
		const uint32_t new_mask = _mask_for(p_capacity);
		uint64_t *new_meta = static_cast<uint64_t *>(Memory::alloc_static_zero_filled(sizeof(uint64_t) * (size_t(new_mask) + 1)));
		if (!new_meta) {
			return false;
		}
		if (!_resize_pairs(_pair_room(new_mask))) {
			Memory::free_static(new_meta);
			return false;
		}
		uint64_t *old_meta = _slot_meta;
		const uint32_t old_capacity = _capacity_mask + 1;
		_slot_meta = new_meta;
		_capacity_mask = new_mask;
		if (_count != 0) {
			for (uint32_t i = 0; i < old_capacity; i++) {
				if (_meta_hash(old_meta[i]) != EMPTY_HASH) {
					_place(_meta_hash(old_meta[i]), _meta_index(old_meta[i]));
				}
			}
		}
		Memory::free_static(old_meta);
		return true;
	}

	// Appends a key known to be absent; returns its pair index, or -1 when refused (the largest
	// capacity is full, or memory cannot be had; the map is then unchanged).
	int64_t _insert_new(const K &p_key, const V &p_value, uint32_t p_hash) {
		if (ZN_UNLIKELY(_slot_meta == nullptr)) {
			if (!_allocate()) {
				ERROR_MSG("Out of memory for the hash table, aborting insertion.");
				return -1;
			}
		}
		if (_count >= _pair_room(_capacity_mask)) {
			CHECK_FAIL_V_MSG(_capacity_mask == MAX_CAPACITY_MASK, -1, "Hash table maximum capacity reached, aborting insertion.");
			if (!_resize_and_rehash(uint64_t(_capacity_mask) * 2)) {
				ERROR_MSG("Out of memory for the hash table, aborting insertion.");
				return -1;
			}
		}
		memnew_placement(&_pairs[_count], Pair(p_key, p_value));
		_place(p_hash, _count);
		return _count++;
	}

	int64_t _insert(const K &p_key, const V &p_value) {
		const uint32_t hash = hash_table_key_hash<Hasher>(p_key);
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		if (_slot_meta != nullptr && _count != 0 && _lookup(p_key, hash, pair_idx, pos)) {
			_pairs[pair_idx].value = p_value;
			return pair_idx;
		}
		return _insert_new(p_key, p_value, hash);
	}

	static V &_refused_value() {
		thread_local V sink;
		sink = V();
		return sink;
	}

	void _destroy_pairs() {
		if constexpr (!std::is_trivially_destructible_v<Pair>) {
			for (uint32_t i = 0; i < _count; i++) {
				_pairs[i].~Pair();
			}
		}
	}

	void _release() {
		if (_slot_meta != nullptr) {
			_destroy_pairs();
			Memory::free_static(_pairs);
			Memory::free_static(_slot_meta);
			_pairs = nullptr;
			_slot_meta = nullptr;
		}
		_capacity_mask = INITIAL_CAPACITY_MASK;
		_count = 0;
	}

	// Makes this unallocated map a copy of another: same capacity, same pair order, same slots.
	void _copy_from(const AHashMap &p_other) {
		_capacity_mask = p_other._capacity_mask;
		_count = 0;
		if (p_other._slot_meta == nullptr || p_other._count == 0) {
			return;
		}
		if (!_allocate()) {
			ERROR_MSG("Out of memory for the hash table, the copy is empty.");
			return;
		}
		for (uint32_t i = 0; i < p_other._count; i++) {
			memnew_placement(&_pairs[i], Pair(p_other._pairs[i]));
		}
		memcpy(_slot_meta, p_other._slot_meta, sizeof(uint64_t) * (size_t(_capacity_mask) + 1));
		_count = p_other._count;
	}

	void _take(AHashMap &p_other) {
		_pairs = p_other._pairs;
		_slot_meta = p_other._slot_meta;
		_capacity_mask = p_other._capacity_mask;
		_count = p_other._count;
		p_other._pairs = nullptr;
		p_other._slot_meta = nullptr;
		p_other._capacity_mask = INITIAL_CAPACITY_MASK;
		p_other._count = 0;
	}

public:
	// ---- Iteration over the pair array, index 0 to size() - 1.

	typedef Pair *Iterator;
	typedef const Pair *ConstIterator;

	ZN_INLINE Iterator begin() { return _pairs; }
	ZN_INLINE Iterator end() { return _pairs + _count; }
	ZN_INLINE ConstIterator begin() const { return _pairs; }
	ZN_INLINE ConstIterator end() const { return _pairs + _count; }

	// ---- Size and capacity.

	ZN_INLINE uint32_t size() const { return _count; }
	ZN_INLINE bool is_empty() const { return _count == 0; }
	ZN_INLINE uint32_t get_capacity() const { return _capacity_mask + 1; }

	// Grows an allocated map to the power-of-two capacity for p_capacity slots; an unallocated
	// map only takes that capacity for its first insertion. Never shrinks an allocated map.
	void reserve(uint32_t p_capacity) {
		CHECK_FAIL_MSG(p_capacity > MAX_CAPACITY_MASK + 1U, "Hash table maximum capacity reached.");
		if (_slot_meta == nullptr) {
			_capacity_mask = _mask_for(p_capacity);
			return;
		}
		if (p_capacity <= get_capacity()) {
			if (p_capacity < _count && container_verbose_warnings.load(std::memory_order_relaxed)) {
				WARN_MSG("reserve() called with a capacity smaller than the current size. This is likely a mistake.");
			}
			return;
		}
		if (!_resize_and_rehash(p_capacity)) {
			ERROR_MSG("Out of memory for the hash table, the capacity stays as it was.");
		}
	}

	// ---- Lookup.

	bool has(const K &p_key) const {
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		return _find(p_key, pair_idx, pos);
	}

	const V *getptr(const K &p_key) const {
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		if (_find(p_key, pair_idx, pos)) {
			return &_pairs[pair_idx].value;
		}
		return nullptr;
	}
	V *getptr(const K &p_key) {
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		if (_find(p_key, pair_idx, pos)) {
			return &_pairs[pair_idx].value;
		}
		return nullptr;
	}

	Iterator find(const K &p_key) {
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		return _find(p_key, pair_idx, pos) ? _pairs + pair_idx : end();
	}
	ConstIterator find(const K &p_key) const {
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		return _find(p_key, pair_idx, pos) ? _pairs + pair_idx : end();
	}

	// The value of a key that must be present: a missing key stops the program.
	const V &get(const K &p_key) const {
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		const bool exists = _find(p_key, pair_idx, pos);
		FATAL_IF_MSG(!exists, "AHashMap key not found.");
		return _pairs[pair_idx].value;
	}
	V &get(const K &p_key) {
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		const bool exists = _find(p_key, pair_idx, pos);
		FATAL_IF_MSG(!exists, "AHashMap key not found.");
		return _pairs[pair_idx].value;
	}

	const V &operator[](const K &p_key) const {
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		const bool exists = _find(p_key, pair_idx, pos);
		FATAL_IF(!exists);
		return _pairs[pair_idx].value;
	}

	// Inserts an absent key with a default value.
	V &operator[](const K &p_key) {
		const uint32_t hash = hash_table_key_hash<Hasher>(p_key);
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		if (_slot_meta != nullptr && _count != 0 && _lookup(p_key, hash, pair_idx, pos)) {
			return _pairs[pair_idx].value;
		}
		const int64_t new_idx = _insert_new(p_key, V(), hash);
		if (ZN_UNLIKELY(new_idx < 0)) {
			return _refused_value();
		}
		return _pairs[new_idx].value;
	}

	// ---- Changes.

	// An existing key gets the new value; a new key is appended. end() when refused (reported).
	Iterator insert(const K &p_key, const V &p_value) {
		const int64_t idx = _insert(p_key, p_value);
		return idx < 0 ? end() : _pairs + idx;
	}

	// The last pair moves into the erased pair's index.
	bool erase(const K &p_key) {
		uint32_t pair_idx = 0;
		uint32_t pos = 0;
		if (!_find(p_key, pair_idx, pos)) {
			return false;
		}
		uint32_t next_pos = (pos + 1) & _capacity_mask;
		while (_meta_hash(_slot_meta[next_pos]) != EMPTY_HASH && _probe_length(next_pos, _meta_hash(_slot_meta[next_pos])) != 0) {
			std::swap(_slot_meta[pos], _slot_meta[next_pos]);
			pos = next_pos;
			next_pos = (next_pos + 1) & _capacity_mask;
		}
		_slot_meta[pos] = 0;

		_pairs[pair_idx].~Pair();
		_count--;
		if (pair_idx < _count) {
			// Find the slot entry of the last pair (by its hash, then by index) and repoint it.
			const uint32_t last_hash = hash_table_key_hash<Hasher>(_pairs[_count].key);
			uint32_t last_pos = last_hash & _capacity_mask;
			while (_meta_index(_slot_meta[last_pos]) != _count || _meta_hash(_slot_meta[last_pos]) != last_hash) {
				last_pos = (last_pos + 1) & _capacity_mask;
			}
			_slot_meta[last_pos] = _make_meta(last_hash, pair_idx);
			memnew_placement(&_pairs[pair_idx], Pair(std::move(_pairs[_count])));
			_pairs[_count].~Pair();
		}
		return true;
	}

	// Removes every pair; the arrays and the capacity stay.
	void clear() {
		if (_slot_meta == nullptr || _count == 0) {
			return;
		}
		memset(_slot_meta, 0, sizeof(uint64_t) * (size_t(_capacity_mask) + 1));
		_destroy_pairs();
		_count = 0;
	}

	// ---- Construction, copies and destruction.

	AHashMap() = default;

	explicit AHashMap(uint32_t p_initial_capacity) {
		reserve(p_initial_capacity);
	}

	AHashMap(std::initializer_list<KeyValue<K, V>> p_init) {
		reserve(uint32_t(p_init.size()));
		for (const KeyValue<K, V> &E : p_init) {
			_insert(E.key, E.value);
		}
	}

	AHashMap(const AHashMap &p_other) {
		_copy_from(p_other);
	}

	AHashMap &operator=(const AHashMap &p_other) {
		if (this != &p_other) {
			_release();
			_copy_from(p_other);
		}
		return *this;
	}

	AHashMap(AHashMap &&p_other) {
		_take(p_other);
	}

	AHashMap &operator=(AHashMap &&p_other) {
		if (this != &p_other) {
			_release();
			_take(p_other);
		}
		return *this;
	}

	~AHashMap() {
		_release();
	}
};
