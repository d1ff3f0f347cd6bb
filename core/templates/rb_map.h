// RBMap: an ordered map on the threaded red-black tree of RBSet. Nodes never move: an element
// handle stays valid until that element is erased, and in-order stepping is one link.
#pragma once

#include "core/templates/pair.h"
#include "core/templates/rb_set.h"

// A node of an RBMap: the tree links, then the key and the value.
template <typename K, typename V>
class RBMapElement : public RBTreeLinks {
	template <typename, typename, typename, typename>
	friend class RBTree;
	template <typename, typename, typename, typename>
	friend class RBMap;

	KeyValue<K, V> _data;

	RBMapElement(const K &p_key, const V &p_value) :
			_data(p_key, p_value) {}

	ZN_INLINE const K &_key() const { return _data.key; }

public:
	ZN_INLINE const K &key() const { return _data.key; }
	ZN_INLINE V &value() { return _data.value; }
	ZN_INLINE const V &value() const { return _data.value; }
	ZN_INLINE V &get() { return _data.value; }
	ZN_INLINE const V &get() const { return _data.value; }
	ZN_INLINE KeyValue<K, V> &key_value() { return _data; }
	ZN_INLINE const KeyValue<K, V> &key_value() const { return _data; }
	// The elements holding the next larger and next smaller key, or null at the ends.
	ZN_INLINE RBMapElement *next() const { return static_cast<RBMapElement *>(in_order_next); }
	ZN_INLINE RBMapElement *prev() const { return static_cast<RBMapElement *>(in_order_prev); }
};

template <typename K, typename V, typename C = Comparator<K>, typename A = DefaultAllocator>
class RBMap : public RBTree<RBMapElement<K, V>, K, C, A> {
	typedef RBTree<RBMapElement<K, V>, K, C, A> Tree;
	using Tree::_data;

	static V &_refused_value() {
		thread_local V sink;
		sink = V();
		return sink;
	}

public:
	typedef RBMapElement<K, V> Element;

	// ---- Iteration in ascending key order; each step gives the element's key and value.

	template <typename E, typename KV>
	struct IteratorBase {
		E *element = nullptr;

		ZN_INLINE KV &operator*() const { return element->key_value(); }
		ZN_INLINE KV *operator->() const { return &element->key_value(); }
		ZN_INLINE IteratorBase &operator++() {
			element = element->next();
			return *this;
		}
		ZN_INLINE IteratorBase &operator--() {
			element = element->prev();
			return *this;
		}
		ZN_INLINE bool operator==(const IteratorBase &p_other) const { return element == p_other.element; }
		ZN_INLINE bool operator!=(const IteratorBase &p_other) const { return element != p_other.element; }
	};
	typedef IteratorBase<Element, KeyValue<K, V>> Iterator;
	typedef IteratorBase<const Element, const KeyValue<K, V>> ConstIterator;

	ZN_INLINE Iterator begin() { return Iterator{ front() }; }
	ZN_INLINE Iterator end() { return Iterator{ nullptr }; }
	ZN_INLINE ConstIterator begin() const { return ConstIterator{ front() }; }
	ZN_INLINE ConstIterator end() const { return ConstIterator{ nullptr }; }

	// ---- Access.

	// The smallest and the largest key's element, or null when empty.
	ZN_INLINE Element *front() const { return Tree::_front(); }
	ZN_INLINE Element *back() const { return Tree::_back(); }

	Element *find(const K &p_key) const { return Tree::_find(p_key); }
	bool has(const K &p_key) const { return Tree::_find(p_key) != nullptr; }
	// The element of the smallest key not less than p_key, or null.
	Element *lower_bound(const K &p_key) const { return Tree::_lower_bound(p_key); }

	V *getptr(const K &p_key) {
		Element *e = Tree::_find(p_key);
		return e ? &e->value() : nullptr;
	}
	const V *getptr(const K &p_key) const {
		const Element *e = Tree::_find(p_key);
		return e ? &e->value() : nullptr;
	}

	// The value of a key that must be present: a missing key stops the program.
	const V &operator[](const K &p_key) const {
		FATAL_IF(!_data._root);
		const Element *e = Tree::_find(p_key);
		FATAL_IF(!e);
		return e->value();
	}

	// Inserts an absent key with a default value.
	V &operator[](const K &p_key) {
		Element *e = Tree::_find(p_key);
		if (!e) {
			bool inserted = false;
			e = Tree::_insert(p_key, inserted, p_key, V());
			if (ZN_UNLIKELY(!e)) {
				return _refused_value();
			}
		}
		return e->value();
	}

	// ---- Changes.

	// An existing key gets the new value and keeps its node; null (reported) when memory ran out.
	Element *insert(const K &p_key, const V &p_value) {
		bool inserted = false;
		Element *e = Tree::_insert(p_key, inserted, p_key, p_value);
		if (e && !inserted) {
			e->value() = p_value;
		}
		return e;
	}

	void erase(Element *p_element) {
		CHECK_NULL(p_element);
		Tree::_erase(p_element);
	}

	bool erase(const K &p_key) {
		Element *e = Tree::_find(p_key);
		if (!e) {
			return false;
		}
		Tree::_erase(e);
		return true;
	}

	void clear() { Tree::_clear(); }

	// ---- Construction and copies.

	RBMap() = default;

	RBMap(std::initializer_list<KeyValue<K, V>> p_init) {
		for (const KeyValue<K, V> &E : p_init) {
			insert(E.key, E.value);
		}
	}

	RBMap(const RBMap &p_other) {
		for (const KeyValue<K, V> &E : p_other) {
			insert(E.key, E.value);
		}
	}

	RBMap &operator=(const RBMap &p_other) {
		if (this != &p_other) {
			clear();
			for (const KeyValue<K, V> &E : p_other) {
				insert(E.key, E.value);
			}
		}
		return *this;
	}

	RBMap(RBMap &&p_other) {
		Tree::_take(p_other);
	}

	RBMap &operator=(RBMap &&p_other) {
		if (this != &p_other) {
			clear();
			Tree::_take(p_other);
		}
		return *this;
	}
};
