// LRUCache: a map of bounded size that forgets its least recently used entry first. A linked list
// keeps the entries from most to least recently used; a hash map finds an entry's list element.
#pragma once

#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/templates/pair.h"

template <typename K, typename V>
class LRUCache {
	typedef List<Pair<K, V>> EntryList;

	EntryList entries; // Most recently used at the front.
	HashMap<K, typename EntryList::Element *> by_key;
	int capacity = 0;

public:
	// Stores p_value under p_key as the most recently used entry, then drops least recently used
	// entries beyond the capacity.
	void insert(const K &p_key, const V &p_value) {
		typename EntryList::Element *element = entries.push_front(Pair<K, V>(p_key, p_value));
		if (typename EntryList::Element **old = by_key.getptr(p_key)) {
			entries.erase(*old);
			by_key.erase(p_key);
		}
		by_key[p_key] = element;
		while (by_key.size() > uint32_t(capacity)) {
			typename EntryList::Element *last = entries.back();
			by_key.erase(last->get().first);
			entries.erase(last);
		}
	}

	// The value of p_key, made the most recently used entry; null when absent.
	const V *getptr(const K &p_key) {
		typename EntryList::Element **element = by_key.getptr(p_key);
		if (!element) {
			return nullptr;
		}
		entries.move_to_front(*element);
		return &(*element)->get().second;
	}

	bool has(const K &p_key) const { return by_key.has(p_key); }
	int size() const { return int(by_key.size()); }
	int get_capacity() const { return capacity; }
	void clear() {
		entries.clear();
		by_key.clear();
	}

	explicit LRUCache(int p_capacity) :
			capacity(p_capacity) {}
};
