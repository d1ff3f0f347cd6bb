// HashMap: the engine's general associative container. An open-addressing table over prime
// capacities, Robin Hood probing and backward-shift erase; each pair lives in a heap node of its
// own, linked in insertion order, so iteration follows insertion and value pointers stay valid
// while the table grows. No locking: an owner that shares a map between threads guards it.
#pragma once

#include "core/os/memory.h"
#include "core/templates/cowdata.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/pair.h"
#include "core/typedefs.h"

#include <initializer_list>

// One pair of a HashMap: created when its key is inserted, never moved, destroyed when erased.
template <typename K, typename V>
struct HashMapElement {
	HashMapElement *next = nullptr;
	HashMapElement *prev = nullptr;
	KeyValue<K, V> data;

	HashMapElement(const K &p_key, const V &p_value) :
			data(p_key, p_value) {}
};

template <typename K, typename V,
		typename Hasher = HashMapHasherDefault,
		typename Comparator = HashMapComparatorDefault<K>,
		typename Allocator = DefaultTypedAllocator<HashMapElement<K, V>>>
class HashMap {
public:
	// The hash of an empty slot; a key that hashes to it is stored under EMPTY_HASH + 1.
	static constexpr uint32_t EMPTY_HASH = 0;
	// A table never shrinks below this capacity index (23 slots).
	static constexpr uint32_t MIN_CAPACITY_INDEX = 2;

	typedef HashMapElement<K, V> Element;

private:
	// Stateless allocators take no room.
	[[no_unique_address]] Allocator element_alloc;
	// Slot → node; meaningful only while the slot's hash is not EMPTY_HASH.
	Element **_slot_elements = nullptr;
	// Slot → stored hash, EMPTY_HASH for an empty slot.
	uint32_t *_slot_hashes = nullptr;
	Element *_first_element = nullptr;
	Element *_last_element = nullptr;
	uint32_t _capacity_idx = MIN_CAPACITY_INDEX;
	uint32_t _count = 0;

	// Both arrays at one capacity; the hashes zero-filled, with the lookups' padding. False (nothing
	// kept) when either fails.
	static bool _allocate_arrays(uint32_t p_capacity_idx, Element **&r_elements, uint32_t *&r_hashes) {
		const size_t capacity = HASH_TABLE_SIZES[p_capacity_idx];
		r_hashes = static_cast<uint32_t *>(Memory::alloc_static_zero_filled(hash_table_hashes_bytes(p_capacity_idx)));
		r_elements = static_cast<Element **>(Memory::alloc_static(sizeof(Element *) * capacity));
		if (ZN_UNLIKELY(!r_hashes || !r_elements)) {
			if (r_hashes) {
				Memory::free_static(r_hashes);
			}
			if (r_elements) {
				Memory::free_static(r_elements);
			}
			r_hashes = nullptr;
			r_elements = nullptr;
			return false;
		}
		return true;
	}

	// The rest of a lookup that the window at the home slot did not decide: the slot, or
	// HASH_TABLE_NO_SLOT. Out of line, so that the common lookup stays short where it is inlined.
	__attribute__((noinline)) static uint32_t _lookup_slot_onward(const uint32_t *p_hashes, Element *const *p_elements,
			uint32_t p_capacity_idx, HashTableKeyArg<K> p_key, uint32_t p_hash, uint32_t p_pos, uint32_t p_distance) {
		return hash_table_find_slot_onward(p_hashes, p_capacity_idx, p_hash, p_pos, p_distance,
				[&](uint32_t p_slot) { return Comparator::compare(p_elements[p_slot]->data.key, p_key); });
	}

	// Probe for a key with a known nonzero hash; only an equal stored hash leads to a key
	// comparison.
	bool lookup_position(const K &p_key, uint32_t p_hash, uint32_t &r_pos) const {
		return hash_table_find_slot(
				_slot_hashes, _slot_elements, _capacity_idx, p_hash,
				[&](uint32_t p_slot) { return Comparator::compare(_slot_elements[p_slot]->data.key, p_key); },
				[&](uint32_t p_pos, uint32_t p_distance) {
					return _lookup_slot_onward(_slot_hashes, _slot_elements, _capacity_idx, p_key, p_hash, p_pos, p_distance);
				},
				r_pos);
	}

	// An empty or unallocated map answers at once, without hashing the key (a map that holds
	// pairs has its arrays).
	bool _find_position(const K &p_key, uint32_t &r_pos) const {
		if (_count == 0) {
			return false;
		}
		return lookup_position(p_key, hash_table_key_hash<Hasher>(p_key), r_pos);
	}

	// Robin Hood placement: the carried entry takes the slot of any resident nearer its home.
	void insert_element(uint32_t p_hash, Element *p_element) {
		const uint32_t capacity = HASH_TABLE_SIZES[_capacity_idx];
		uint32_t hash = p_hash;
		Element *element = p_element;
		uint32_t pos = hash_table_home_slot(hash, _capacity_idx);
		uint32_t distance = 0;
		while (_slot_hashes[pos] != EMPTY_HASH) {
			const uint32_t resident_distance = hash_table_probe_length(pos, _slot_hashes[pos], _capacity_idx);
			if (resident_distance < distance) {
				std::swap(hash, _slot_hashes[pos]);
				std::swap(element, _slot_elements[pos]);
				distance = resident_distance;
			}
			pos = hash_table_next_slot(pos, capacity);
			distance++;
		}
		_slot_hashes[pos] = hash;
		_slot_elements[pos] = element;
		_count++;
	}

	// Moves every slot entry to a table of the new capacity, reusing the stored hashes; nodes and
	// the insertion order are untouched. False (table unchanged) when the arrays cannot be had.
	bool rehash_to_capacity(uint32_t p_new_capacity_idx) {
		if (p_new_capacity_idx < MIN_CAPACITY_INDEX) {
			p_new_capacity_idx = MIN_CAPACITY_INDEX;
		}
		Element **new_elements = nullptr;
		uint32_t *new_hashes = nullptr;
		if (!_allocate_arrays(p_new_capacity_idx, new_elements, new_hashes)) {
			return false;
		}
		const uint32_t old_capacity = HASH_TABLE_SIZES[_capacity_idx];
		Element **old_elements = _slot_elements;
		uint32_t *old_hashes = _slot_hashes;

		_capacity_idx = p_new_capacity_idx;
		_slot_elements = new_elements;
		_slot_hashes = new_hashes;
		_count = 0;
		for (uint32_t i = 0; i < old_capacity; i++) {
			if (old_hashes[i] != EMPTY_HASH) {
				insert_element(old_hashes[i], old_elements[i]);
			}
		}
		Memory::free_static(old_elements);
		Memory::free_static(old_hashes);
		return true;
	}

	// Places a key known to be absent. Null when it is refused: the largest capacity is full, or
	// memory for the table or the node cannot be had (the map is then unchanged).
	Element *_insert_new(const K &p_key, const V &p_value, uint32_t p_hash, bool p_front_insert) {
		if (ZN_UNLIKELY(_slot_elements == nullptr)) {
			if (!_allocate_arrays(_capacity_idx, _slot_elements, _slot_hashes)) {
				ERROR_MSG("Out of memory for the hash table, aborting insertion.");
				return nullptr;
			}
		}
		if (float(_count + 1) > float(HASH_TABLE_SIZES[_capacity_idx]) * 0.75f) {
			CHECK_FAIL_V_MSG(_capacity_idx + 1 == HASH_TABLE_SIZE_MAX, nullptr, "Hash table maximum capacity reached, aborting insertion.");
			if (!rehash_to_capacity(_capacity_idx + 1)) {
				ERROR_MSG("Out of memory for the hash table, aborting insertion.");
				return nullptr;
			}
		}

		Element *element = element_alloc.new_allocation(p_key, p_value);
		if (ZN_UNLIKELY(element == nullptr)) {
			ERROR_MSG("Out of memory for a hash map element, aborting insertion.");
			return nullptr;
		}

		if (_last_element == nullptr) {
			_first_element = element;
			_last_element = element;
		} else if (p_front_insert) {
			element->next = _first_element;
			_first_element->prev = element;
			_first_element = element;
		} else {
			element->prev = _last_element;
			_last_element->next = element;
			_last_element = element;
		}

		insert_element(p_hash, element);
		return element;
	}

	// An existing key gets the new value and keeps its place; a new key gets a node.
	Element *_insert(const K &p_key, const V &p_value, bool p_front_insert = false) {
		const uint32_t hash = hash_table_key_hash<Hasher>(p_key);
		uint32_t pos = 0;
		if (_slot_elements != nullptr && _count != 0 && lookup_position(p_key, hash, pos)) {
			_slot_elements[pos]->data.value = p_value;
			return _slot_elements[pos];
		}
		return _insert_new(p_key, p_value, hash, p_front_insert);
	}

	// Takes the entry in slot p_pos out of the table by shifting its followers back one slot.
	void _remove_slot(uint32_t p_pos) {
		const uint32_t capacity = HASH_TABLE_SIZES[_capacity_idx];
		uint32_t pos = p_pos;
		uint32_t next_pos = hash_table_next_slot(pos, capacity);
		while (_slot_hashes[next_pos] != EMPTY_HASH && hash_table_probe_length(next_pos, _slot_hashes[next_pos], _capacity_idx) != 0) {
			std::swap(_slot_hashes[next_pos], _slot_hashes[pos]);
			std::swap(_slot_elements[next_pos], _slot_elements[pos]);
			pos = next_pos;
			next_pos = hash_table_next_slot(next_pos, capacity);
		}
		_slot_hashes[pos] = EMPTY_HASH;
		_count--;
	}

	void _unlink(Element *p_element) {
		if (_first_element == p_element) {
			_first_element = p_element->next;
		}
		if (_last_element == p_element) {
			_last_element = p_element->prev;
		}
		if (p_element->prev) {
			p_element->prev->next = p_element->next;
		}
		if (p_element->next) {
			p_element->next->prev = p_element->prev;
		}
	}

	// Destroys every node, last to first. Leaves the slot hashes as they were.
	void _destroy_elements() {
		Element *element = _last_element;
		while (element) {
			Element *prev = element->prev;
			element_alloc.delete_allocation(element);
			element = prev;
		}
		_first_element = nullptr;
		_last_element = nullptr;
	}

	// Copies the pairs of another map, in its order, into this one.
	void _copy_pairs_from(const HashMap &p_other) {
		reserve(HASH_TABLE_SIZES[p_other._capacity_idx]);
		for (const Element *E = p_other._first_element; E; E = E->next) {
			_insert(E->data.key, E->data.value);
		}
	}

	// The value handed out by a mutable operator [] whose insertion was refused: callers get a
	// real, default-valued object to write into, and the error has been reported.
	static V &_refused_value() {
		thread_local V sink;
		sink = V();
		return sink;
	}

	// Destroys every node and frees the arrays: the map is unallocated afterwards.
	void _release() {
		_destroy_elements();
		if (_slot_elements != nullptr) {
			Memory::free_static(_slot_elements);
			Memory::free_static(_slot_hashes);
			_slot_elements = nullptr;
			_slot_hashes = nullptr;
		}
		_capacity_idx = MIN_CAPACITY_INDEX;
		_count = 0;
	}

	// Takes over the table and nodes of another map (this one must be unallocated).
	void _take(HashMap &p_other) {
		element_alloc = std::move(p_other.element_alloc);
		_slot_elements = p_other._slot_elements;
		_slot_hashes = p_other._slot_hashes;
		_first_element = p_other._first_element;
		_last_element = p_other._last_element;
		_capacity_idx = p_other._capacity_idx;
		_count = p_other._count;
		p_other._slot_elements = nullptr;
		p_other._slot_hashes = nullptr;
		p_other._first_element = nullptr;
		p_other._last_element = nullptr;
		p_other._capacity_idx = MIN_CAPACITY_INDEX;
		p_other._count = 0;
	}

	// The pair in slot p_slot when that slot is in the table, holds a pair, and p_same accepts its
	// key as p_key; null otherwise. Any p_slot is safe to pass.
	template <typename Same>
	Element *_remembered(const K &p_key, uint32_t p_slot, Same &p_same) const {
		if (_slot_elements == nullptr || p_slot >= HASH_TABLE_SIZES[_capacity_idx] || _slot_hashes[p_slot] == EMPTY_HASH) {
			return nullptr;
		}
		Element *element = _slot_elements[p_slot];
		return p_same(element->data.key, p_key) ? element : nullptr;
	}

public:
	// ---- Iteration, in insertion order.

	struct ConstIterator {
		const Element *E = nullptr;

		ZN_INLINE const KeyValue<K, V> &operator*() const { return E->data; }
		ZN_INLINE const KeyValue<K, V> *operator->() const { return &E->data; }
		ZN_INLINE ConstIterator &operator++() {
			E = E->next;
			return *this;
		}
		ZN_INLINE ConstIterator &operator--() {
			E = E->prev;
			return *this;
		}
		ZN_INLINE bool operator==(const ConstIterator &p_other) const { return E == p_other.E; }
		ZN_INLINE bool operator!=(const ConstIterator &p_other) const { return E != p_other.E; }
		ZN_INLINE explicit operator bool() const { return E != nullptr; }
		ZN_INLINE bool valid() const { return E != nullptr; }
	};

	struct Iterator {
		Element *E = nullptr;

		ZN_INLINE KeyValue<K, V> &operator*() const { return E->data; }
		ZN_INLINE KeyValue<K, V> *operator->() const { return &E->data; }
		ZN_INLINE Iterator &operator++() {
			E = E->next;
			return *this;
		}
		ZN_INLINE Iterator &operator--() {
			E = E->prev;
			return *this;
		}
		ZN_INLINE bool operator==(const Iterator &p_other) const { return E == p_other.E; }
		ZN_INLINE bool operator!=(const Iterator &p_other) const { return E != p_other.E; }
		ZN_INLINE explicit operator bool() const { return E != nullptr; }
		ZN_INLINE bool valid() const { return E != nullptr; }
		ZN_INLINE operator ConstIterator() const { return ConstIterator{ E }; }
	};

	ZN_INLINE Iterator begin() { return Iterator{ _first_element }; }
	ZN_INLINE Iterator end() { return Iterator{ nullptr }; }
	ZN_INLINE Iterator last() { return Iterator{ _last_element }; }
	ZN_INLINE ConstIterator begin() const { return ConstIterator{ _first_element }; }
	ZN_INLINE ConstIterator end() const { return ConstIterator{ nullptr }; }
	ZN_INLINE ConstIterator last() const { return ConstIterator{ _last_element }; }

	// ---- Size and capacity.

	ZN_INLINE uint32_t size() const { return _count; }
	ZN_INLINE bool is_empty() const { return _count == 0; }
	// Slots of the current table (or of the table the first insertion will allocate).
	ZN_INLINE uint32_t get_capacity() const { return HASH_TABLE_SIZES[_capacity_idx]; }

	// Raises the capacity to the smallest table capacity not below p_new_capacity. Never shrinks;
	// an unallocated map only remembers the capacity for its first insertion.
	void reserve(uint32_t p_new_capacity) {
		uint32_t new_idx = _capacity_idx;
		while (HASH_TABLE_SIZES[new_idx] < p_new_capacity) {
			CHECK_FAIL(new_idx + 1 == (uint32_t)HASH_TABLE_SIZE_MAX);
			new_idx++;
		}
		if (new_idx == _capacity_idx) {
			if (p_new_capacity < _count && container_verbose_warnings.load(std::memory_order_relaxed)) {
				WARN_MSG("reserve() called with a capacity smaller than the current size. This is likely a mistake.");
			}
			return;
		}
		if (_slot_elements == nullptr) {
			_capacity_idx = new_idx;
			return;
		}
		if (!rehash_to_capacity(new_idx)) {
			ERROR_MSG("Out of memory for the hash table, the capacity stays as it was.");
		}
	}

	// ---- Lookup.

	bool has(const K &p_key) const {
		uint32_t pos = 0;
		return _find_position(p_key, pos);
	}

	// The value of a key that must be present: a missing key stops the program.
	const V &get(const K &p_key) const {
		uint32_t pos = 0;
		const bool exists = _find_position(p_key, pos);
		FATAL_IF_MSG(!exists, "HashMap key not found.");
		return _slot_elements[pos]->data.value;
	}
	V &get(const K &p_key) {
		uint32_t pos = 0;
		const bool exists = _find_position(p_key, pos);
		FATAL_IF_MSG(!exists, "HashMap key not found.");
		return _slot_elements[pos]->data.value;
	}

	// Null when the key is absent.
	const V *getptr(const K &p_key) const {
		uint32_t pos = 0;
		if (_find_position(p_key, pos)) {
			return &_slot_elements[pos]->data.value;
		}
		return nullptr;
	}
	V *getptr(const K &p_key) {
		uint32_t pos = 0;
		if (_find_position(p_key, pos)) {
			return &_slot_elements[pos]->data.value;
		}
		return nullptr;
	}

	// ---- A read, then a store of the same key (such as counting): the read notes the slot where
	// it found the key, and the store tries that slot before hashing the key.

	// A lookup that also gives the slot of the key it found (r_slot untouched when absent).
	const V *getptr_noting_slot(const K &p_key, uint32_t &r_slot) const {
		uint32_t pos = 0;
		if (_find_position(p_key, pos)) {
			r_slot = pos;
			return &_slot_elements[pos]->data.value;
		}
		return nullptr;
	}
	// As insert, trying slot p_slot first (any value is safe): when that slot holds a key that
	// p_same accepts as p_key (a cheap identity test, never a full comparison), only its value is
	// replaced, without hashing p_key.
	template <typename Same>
	Iterator insert_remembered(const K &p_key, const V &p_value, uint32_t p_slot, Same &&p_same) {
		if (Element *element = _remembered(p_key, p_slot, p_same)) {
			element->data.value = p_value;
			return Iterator{ element };
		}
		return Iterator{ _insert(p_key, p_value) };
	}

	// end() when the key is absent.
	Iterator find(const K &p_key) {
		uint32_t pos = 0;
		if (_find_position(p_key, pos)) {
			return Iterator{ _slot_elements[pos] };
		}
		return end();
	}
	ConstIterator find(const K &p_key) const {
		uint32_t pos = 0;
		if (_find_position(p_key, pos)) {
			return ConstIterator{ _slot_elements[pos] };
		}
		return end();
	}

	// The value of a key that must be present: a missing key stops the program.
	const V &operator[](const K &p_key) const {
		uint32_t pos = 0;
		const bool exists = _find_position(p_key, pos);
		FATAL_IF(!exists);
		return _slot_elements[pos]->data.value;
	}

	// Inserts an absent key with a default value at the end of the order.
	V &operator[](const K &p_key) {
		const uint32_t hash = hash_table_key_hash<Hasher>(p_key);
		uint32_t pos = 0;
		if (_slot_elements != nullptr && _count != 0 && lookup_position(p_key, hash, pos)) {
			return _slot_elements[pos]->data.value;
		}
		Element *element = _insert_new(p_key, V(), hash, false);
		if (ZN_UNLIKELY(element == nullptr)) {
			return _refused_value();
		}
		return element->data.value;
	}

	// ---- Changes.

	// An existing key gets the new value and keeps its place in the order (whatever
	// p_front_insert says); a new key goes last, or first with p_front_insert. end() when the
	// insertion was refused (reported).
	Iterator insert(const K &p_key, const V &p_value, bool p_front_insert = false) {
		return Iterator{ _insert(p_key, p_value, p_front_insert) };
	}

	bool erase(const K &p_key) {
		uint32_t pos = 0;
		if (!_find_position(p_key, pos)) {
			return false;
		}
		Element *element = _slot_elements[pos];
		_remove_slot(pos);
		_unlink(element);
		element_alloc.delete_allocation(element);
		return true;
	}

	// Gives a pair a new key; the pair keeps its node, its value and its place in the order.
	bool replace_key(const K &p_old_key, const K &p_new_key) {
		CHECK_FAIL_V(_slot_elements == nullptr || _count == 0, false);
		if (Comparator::compare(p_old_key, p_new_key)) {
			return true;
		}
		const uint32_t new_hash = hash_table_key_hash<Hasher>(p_new_key);
		uint32_t pos = 0;
		CHECK_FAIL_V(lookup_position(p_new_key, new_hash, pos), false);
		CHECK_FAIL_V(!_find_position(p_old_key, pos), false);

		Element *element = _slot_elements[pos];
		_remove_slot(pos);
		// The key is const inside the pair: rebuild the pair around the kept value.
		V value = std::move(element->data.value);
		typedef KeyValue<K, V> Pair;
		element->data.~Pair();
		memnew_placement(&element->data, Pair(p_new_key, std::move(value)));
		insert_element(new_hash, element);
		return true;
	}

	// Removes every pair; the table keeps its arrays and capacity.
	void clear() {
		if (_slot_elements == nullptr || _count == 0) {
			return;
		}
		_destroy_elements();
		memset(_slot_hashes, 0, sizeof(uint32_t) * HASH_TABLE_SIZES[_capacity_idx]);
		_count = 0;
	}

	// ---- Construction, copies and destruction.

	HashMap() = default;

	explicit HashMap(uint32_t p_initial_capacity) {
		reserve(p_initial_capacity);
	}

	HashMap(std::initializer_list<KeyValue<K, V>> p_init) {
		reserve(uint32_t(p_init.size()));
		for (const KeyValue<K, V> &E : p_init) {
			_insert(E.key, E.value);
		}
	}

	// Same capacity and the same order as the source.
	HashMap(const HashMap &p_other) {
		_capacity_idx = 0;
		_copy_pairs_from(p_other);
	}

	HashMap &operator=(const HashMap &p_other) {
		if (this == &p_other) {
			return *this;
		}
		clear();
		_copy_pairs_from(p_other);
		return *this;
	}

	// Takes the other map's table and nodes; the other is left empty and unallocated.
	HashMap(HashMap &&p_other) {
		_take(p_other);
	}

	HashMap &operator=(HashMap &&p_other) {
		if (this != &p_other) {
			_release();
			_take(p_other);
		}
		return *this;
	}

	~HashMap() {
		_release();
	}
};
