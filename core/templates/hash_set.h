// HashSet: the engine's set of keys. The same open-addressing table as HashMap (prime
// capacities, Robin Hood probing, backward-shift erase), but the keys live densely in one array:
// in insertion order until an erase moves the last key into the hole. No locking.
#pragma once

#include "core/os/memory.h"
#include "core/templates/cowdata.h"
#include "core/templates/hashfuncs.h"
#include "core/typedefs.h"

#include <initializer_list>
#include <new>
#include <type_traits>

template <typename K,
		typename Hasher = HashMapHasherDefault,
		typename Comparator = HashMapComparatorDefault<K>>
class HashSet {
public:
	static constexpr uint32_t EMPTY_HASH = 0;
	static constexpr uint32_t MIN_CAPACITY_INDEX = 2;

private:
	// Room for capacity keys; keys 0 to _count - 1 are constructed, the rest is raw storage.
	K *_keys = nullptr;
	// Slot → index in _keys of the key lying there.
	uint32_t *_slot_key = nullptr;
	// Key index → the slot holding it (the inverse of _slot_key).
	uint32_t *_key_slot = nullptr;
	// Slot → stored hash, EMPTY_HASH for an empty slot.
	uint32_t *_slot_hashes = nullptr;
	uint32_t _capacity_idx = MIN_CAPACITY_INDEX;
	uint32_t _count = 0;

	// The four arrays at one capacity (only the hashes zero-filled, with the lookups' padding).
	// False, nothing kept, on failure.
	static bool _allocate_arrays(uint32_t p_capacity_idx, K *&r_keys, uint32_t *&r_slot_key, uint32_t *&r_key_slot, uint32_t *&r_hashes) {
		const size_t capacity = HASH_TABLE_SIZES[p_capacity_idx];
		r_keys = static_cast<K *>(Memory::alloc_static(sizeof(K) * capacity));
		r_slot_key = static_cast<uint32_t *>(Memory::alloc_static(sizeof(uint32_t) * capacity));
		r_key_slot = static_cast<uint32_t *>(Memory::alloc_static(sizeof(uint32_t) * capacity));
		r_hashes = static_cast<uint32_t *>(Memory::alloc_static_zero_filled(hash_table_hashes_bytes(p_capacity_idx)));
		if (ZN_UNLIKELY(!r_keys || !r_slot_key || !r_key_slot || !r_hashes)) {
			void *blocks[4] = { r_keys, r_slot_key, r_key_slot, r_hashes };
			for (void *block : blocks) {
				if (block) {
					Memory::free_static(block);
				}
			}
			r_keys = nullptr;
			r_slot_key = nullptr;
			r_key_slot = nullptr;
			r_hashes = nullptr;
			return false;
		}
		return true;
	}

	// Gives the key array room for p_capacity keys; the live keys keep their indices. Trivially
	// copyable keys move with the block; others are move-constructed into a new block.
	bool _resize_keys(uint32_t p_capacity) {
		if constexpr (std::is_trivially_copyable_v<K>) {
			K *keys = static_cast<K *>(Memory::realloc_static(_keys, sizeof(K) * size_t(p_capacity)));
			if (!keys) {
				return false;
			}
			_keys = keys;
		} else {
			K *keys = static_cast<K *>(Memory::alloc_static(sizeof(K) * size_t(p_capacity)));
			if (!keys) {
				return false;
			}
			for (uint32_t i = 0; i < _count; i++) {
				memnew_placement(&keys[i], K(std::move(_keys[i])));
				_keys[i].~K();
			}
			Memory::free_static(_keys);
			_keys = keys;
		}
		return true;
	}

	// The rest of a lookup that the window at the home slot did not decide: the slot, or
	// HASH_TABLE_NO_SLOT. Out of line, so that the common lookup stays short where it is inlined.
	__attribute__((noinline)) static uint32_t _lookup_slot_onward(const uint32_t *p_hashes, const K *p_keys, const uint32_t *p_slot_key,
			uint32_t p_capacity_idx, HashTableKeyArg<K> p_key, uint32_t p_hash, uint32_t p_pos, uint32_t p_distance) {
		return hash_table_find_slot_onward(p_hashes, p_capacity_idx, p_hash, p_pos, p_distance,
				[&](uint32_t p_slot) { return Comparator::compare(p_keys[p_slot_key[p_slot]], p_key); });
	}

	// Probe for a key with a known nonzero hash; r_key_idx receives its index in _keys.
	bool lookup_position(const K &p_key, uint32_t p_hash, uint32_t &r_key_idx) const {
		uint32_t pos = 0;
		if (!hash_table_find_slot(
					_slot_hashes, _slot_key, _capacity_idx, p_hash,
					[&](uint32_t p_slot) { return Comparator::compare(_keys[_slot_key[p_slot]], p_key); },
					[&](uint32_t p_pos, uint32_t p_distance) {
						return _lookup_slot_onward(_slot_hashes, _keys, _slot_key, _capacity_idx, p_key, p_hash, p_pos, p_distance);
					},
					pos)) {
			return false;
		}
		r_key_idx = _slot_key[pos];
		return true;
	}

	// An empty or unallocated set answers at once, without hashing the key (a set that holds keys
	// has its arrays).
	bool _find_key_index(const K &p_key, uint32_t &r_key_idx) const {
		if (_count == 0) {
			return false;
		}
		return lookup_position(p_key, hash_table_key_hash<Hasher>(p_key), r_key_idx);
	}

	// Robin Hood placement of key index p_key_idx, keeping _key_slot in step with every move.
	void insert_with_hash(uint32_t p_hash, uint32_t p_key_idx) {
		const uint32_t capacity = HASH_TABLE_SIZES[_capacity_idx];
		uint32_t hash = p_hash;
		uint32_t key_idx = p_key_idx;
		uint32_t pos = hash_table_home_slot(hash, _capacity_idx);
		uint32_t distance = 0;
		while (_slot_hashes[pos] != EMPTY_HASH) {
			const uint32_t resident_distance = hash_table_probe_length(pos, _slot_hashes[pos], _capacity_idx);
			if (resident_distance < distance) {
				_key_slot[key_idx] = pos;
				std::swap(hash, _slot_hashes[pos]);
				std::swap(key_idx, _slot_key[pos]);
				distance = resident_distance;
			}
			pos = hash_table_next_slot(pos, capacity);
			distance++;
		}
		_slot_hashes[pos] = hash;
		_slot_key[pos] = key_idx;
		_key_slot[key_idx] = pos;
	}

	// Re-places keys 0 to _count - 1 in index order with their stored hashes. False (set
	// unchanged) when memory cannot be had.
	bool rehash_to_capacity(uint32_t p_new_capacity_idx) {
		if (p_new_capacity_idx < MIN_CAPACITY_INDEX) {
			p_new_capacity_idx = MIN_CAPACITY_INDEX;
		}
		const uint32_t new_capacity = HASH_TABLE_SIZES[p_new_capacity_idx];
		uint32_t *new_hashes = static_cast<uint32_t *>(Memory::alloc_static_zero_filled(hash_table_hashes_bytes(p_new_capacity_idx)));
		uint32_t *new_key_slot = static_cast<uint32_t *>(Memory::alloc_static(sizeof(uint32_t) * size_t(new_capacity)));
		uint32_t *new_slot_key = nullptr;
		if (new_hashes && new_key_slot) {
			new_slot_key = static_cast<uint32_t *>(Memory::realloc_static(_slot_key, sizeof(uint32_t) * size_t(new_capacity)));
		}
		if (new_slot_key) {
			// The old slot → key entries are not needed: every key is placed again below.
			_slot_key = new_slot_key;
		}
		if (!new_slot_key || !_resize_keys(new_capacity)) {
			if (new_hashes) {
				Memory::free_static(new_hashes);
			}
			if (new_key_slot) {
				Memory::free_static(new_key_slot);
			}
			return false;
		}

		uint32_t *old_hashes = _slot_hashes;
		uint32_t *old_key_slot = _key_slot;
		_slot_hashes = new_hashes;
		_key_slot = new_key_slot;
		_capacity_idx = p_new_capacity_idx;
		for (uint32_t i = 0; i < _count; i++) {
			insert_with_hash(old_hashes[old_key_slot[i]], i);
		}
		Memory::free_static(old_hashes);
		Memory::free_static(old_key_slot);
		return true;
	}

	// The index of the key, new or already present; -1 when the insertion is refused (the
	// largest capacity is full, or memory cannot be had; the set is then unchanged).
	int32_t _insert(const K &p_key) {
		if (ZN_UNLIKELY(_keys == nullptr)) {
			if (!_allocate_arrays(_capacity_idx, _keys, _slot_key, _key_slot, _slot_hashes)) {
				ERROR_MSG("Out of memory for the hash table, aborting insertion.");
				return -1;
			}
		}
		const uint32_t hash = hash_table_key_hash<Hasher>(p_key);
		uint32_t key_idx = 0;
		if (_count != 0 && lookup_position(p_key, hash, key_idx)) {
			return int32_t(key_idx);
		}
		if (float(_count + 1) > float(HASH_TABLE_SIZES[_capacity_idx]) * 0.75f) {
			CHECK_FAIL_V_MSG(_capacity_idx + 1 == HASH_TABLE_SIZE_MAX, -1, "Hash table maximum capacity reached, aborting insertion.");
			if (!rehash_to_capacity(_capacity_idx + 1)) {
				ERROR_MSG("Out of memory for the hash table, aborting insertion.");
				return -1;
			}
		}
		memnew_placement(&_keys[_count], K(p_key));
		insert_with_hash(hash, _count);
		return int32_t(_count++);
	}

	void _destroy_keys() {
		if constexpr (!std::is_trivially_destructible_v<K>) {
			for (uint32_t i = 0; i < _count; i++) {
				_keys[i].~K();
			}
		}
	}

	// Destroys the keys and frees the arrays: the set is unallocated afterwards.
	void _release() {
		if (_keys != nullptr) {
			_destroy_keys();
			Memory::free_static(_keys);
			Memory::free_static(_slot_key);
			Memory::free_static(_key_slot);
			Memory::free_static(_slot_hashes);
			_keys = nullptr;
			_slot_key = nullptr;
			_key_slot = nullptr;
			_slot_hashes = nullptr;
		}
		_capacity_idx = MIN_CAPACITY_INDEX;
		_count = 0;
	}

	// Makes this unallocated set a slot-for-slot copy of another.
	void _copy_from(const HashSet &p_other) {
		_capacity_idx = p_other._capacity_idx;
		_count = 0;
		if (p_other._keys == nullptr || p_other._count == 0) {
			return;
		}
		if (!_allocate_arrays(_capacity_idx, _keys, _slot_key, _key_slot, _slot_hashes)) {
			ERROR_MSG("Out of memory for the hash table, the copy is empty.");
			return;
		}
		const uint32_t capacity = HASH_TABLE_SIZES[_capacity_idx];
		for (uint32_t i = 0; i < p_other._count; i++) {
			memnew_placement(&_keys[i], K(p_other._keys[i]));
			_key_slot[i] = p_other._key_slot[i];
		}
		memcpy(_slot_hashes, p_other._slot_hashes, sizeof(uint32_t) * capacity);
		memcpy(_slot_key, p_other._slot_key, sizeof(uint32_t) * capacity);
		_count = p_other._count;
	}

	void _take(HashSet &p_other) {
		_keys = p_other._keys;
		_slot_key = p_other._slot_key;
		_key_slot = p_other._key_slot;
		_slot_hashes = p_other._slot_hashes;
		_capacity_idx = p_other._capacity_idx;
		_count = p_other._count;
		p_other._keys = nullptr;
		p_other._slot_key = nullptr;
		p_other._key_slot = nullptr;
		p_other._slot_hashes = nullptr;
		p_other._capacity_idx = MIN_CAPACITY_INDEX;
		p_other._count = 0;
	}

public:
	// ---- Iteration: keys 0 to size() - 1 of the key array.

	struct Iterator {
		const K *keys = nullptr;
		int32_t count = 0;
		// -1 for an iterator to no key (a refused insertion).
		int32_t index = -1;

		ZN_INLINE const K &operator*() const { return keys[index]; }
		ZN_INLINE const K *operator->() const { return &keys[index]; }
		ZN_INLINE Iterator &operator++() {
			index++;
			return *this;
		}
		ZN_INLINE Iterator &operator--() {
			index--;
			return *this;
		}
		ZN_INLINE bool operator==(const Iterator &p_other) const { return keys == p_other.keys && index == p_other.index; }
		ZN_INLINE bool operator!=(const Iterator &p_other) const { return !(*this == p_other); }
		// True while the iterator designates a key.
		ZN_INLINE explicit operator bool() const { return keys != nullptr && index >= 0 && index < count; }
		ZN_INLINE bool valid() const { return bool(*this); }
	};
	typedef Iterator ConstIterator;

	ZN_INLINE Iterator begin() const { return Iterator{ _keys, int32_t(_count), 0 }; }
	ZN_INLINE Iterator end() const { return Iterator{ _keys, int32_t(_count), int32_t(_count) }; }
	ZN_INLINE Iterator last() const { return _count ? Iterator{ _keys, int32_t(_count), int32_t(_count) - 1 } : end(); }

	// ---- Size and capacity.

	ZN_INLINE uint32_t size() const { return _count; }
	ZN_INLINE bool is_empty() const { return _count == 0; }
	ZN_INLINE uint32_t get_capacity() const { return HASH_TABLE_SIZES[_capacity_idx]; }

	// Raises the capacity to the smallest table capacity not below p_new_capacity; never shrinks.
	void reserve(uint32_t p_new_capacity) {
		uint32_t new_capacity_idx = _capacity_idx;
		while (HASH_TABLE_SIZES[new_capacity_idx] < p_new_capacity) {
			CHECK_FAIL(new_capacity_idx + 1 == (uint32_t)HASH_TABLE_SIZE_MAX);
			new_capacity_idx++;
		}
		if (new_capacity_idx == _capacity_idx) {
			if (p_new_capacity < _count && container_verbose_warnings.load(std::memory_order_relaxed)) {
				WARN_MSG("reserve() called with a capacity smaller than the current size. This is likely a mistake.");
			}
			return;
		}
		if (_keys == nullptr) {
			_capacity_idx = new_capacity_idx;
			return;
		}
		if (!rehash_to_capacity(new_capacity_idx)) {
			ERROR_MSG("Out of memory for the hash table, the capacity stays as it was.");
		}
	}

	// ---- Lookup and changes.

	bool has(const K &p_key) const {
		uint32_t key_idx = 0;
		return _find_key_index(p_key, key_idx);
	}

	Iterator find(const K &p_key) const {
		uint32_t key_idx = 0;
		if (_find_key_index(p_key, key_idx)) {
			return Iterator{ _keys, int32_t(_count), int32_t(key_idx) };
		}
		return end();
	}

	// The key's iterator, new or present; an iterator to no key when the insertion was refused.
	Iterator insert(const K &p_key) {
		const int32_t key_idx = _insert(p_key);
		return Iterator{ _keys, int32_t(_count), key_idx };
	}

	// The last key moves into the erased key's index.
	bool erase(const K &p_key) {
		uint32_t key_idx = 0;
		if (!_find_key_index(p_key, key_idx)) {
			return false;
		}
		const uint32_t capacity = HASH_TABLE_SIZES[_capacity_idx];
		uint32_t pos = _key_slot[key_idx];
		uint32_t next_pos = hash_table_next_slot(pos, capacity);
		while (_slot_hashes[next_pos] != EMPTY_HASH && hash_table_probe_length(next_pos, _slot_hashes[next_pos], _capacity_idx) != 0) {
			std::swap(_key_slot[_slot_key[pos]], _key_slot[_slot_key[next_pos]]);
			std::swap(_slot_hashes[next_pos], _slot_hashes[pos]);
			std::swap(_slot_key[next_pos], _slot_key[pos]);
			pos = next_pos;
			next_pos = hash_table_next_slot(next_pos, capacity);
		}
		_slot_hashes[pos] = EMPTY_HASH;

		_keys[key_idx].~K();
		_count--;
		if (key_idx < _count) {
			memnew_placement(&_keys[key_idx], K(std::move(_keys[_count])));
			_keys[_count].~K();
			_slot_key[_key_slot[_count]] = key_idx;
			_key_slot[key_idx] = _key_slot[_count];
		}
		return true;
	}

	// Removes every key; the arrays and the capacity stay.
	void clear() {
		if (_keys == nullptr || _count == 0) {
			return;
		}
		memset(_slot_hashes, 0, sizeof(uint32_t) * HASH_TABLE_SIZES[_capacity_idx]);
		_destroy_keys();
		_count = 0;
	}

	// ---- Construction, copies and destruction.

	HashSet() = default;

	explicit HashSet(uint32_t p_initial_capacity) {
		reserve(p_initial_capacity);
	}

	HashSet(std::initializer_list<K> p_init) {
		reserve(uint32_t(p_init.size()));
		for (const K &key : p_init) {
			_insert(key);
		}
	}

	// Slot for slot identical to the source.
	HashSet(const HashSet &p_other) {
		_copy_from(p_other);
	}

	HashSet &operator=(const HashSet &p_other) {
		if (this != &p_other) {
			_release();
			_copy_from(p_other);
		}
		return *this;
	}

	HashSet(HashSet &&p_other) {
		_take(p_other);
	}

	HashSet &operator=(HashSet &&p_other) {
		if (this != &p_other) {
			_release();
			_take(p_other);
		}
		return *this;
	}

	~HashSet() {
		_release();
	}
};
