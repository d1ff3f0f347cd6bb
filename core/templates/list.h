// List: a doubly linked list of heap elements that callers may hold on to; an element handle
// stays valid until that element is erased. An empty list costs one null pointer: the shared
// record with both ends and the count exists only while the list has elements.
#pragma once

#include "core/os/memory.h"
#include "core/templates/comparators.h"
#include "core/typedefs.h"

#include <initializer_list>
#include <new>
#include <utility>

template <typename T, typename A = DefaultAllocator>
class List {
	struct _Data;

public:
	class Element {
		friend class List<T, A>;

		T value;
		Element *next_ptr = nullptr;
		Element *prev_ptr = nullptr;
		// The record of the list the element belongs to, so that an operation given an element
		// can tell whether it is one of its own.
		_Data *data = nullptr;

		template <typename... Args>
		explicit Element(Args &&...p_args) :
				value(std::forward<Args>(p_args)...) {}

	public:
		ZN_INLINE T &get() { return value; }
		ZN_INLINE const T &get() const { return value; }
		ZN_INLINE T &operator*() { return value; }
		ZN_INLINE const T &operator*() const { return value; }
		ZN_INLINE T *operator->() { return &value; }
		ZN_INLINE const T *operator->() const { return &value; }
		// The following and preceding elements, or null at the ends.
		ZN_INLINE Element *next() { return next_ptr; }
		ZN_INLINE const Element *next() const { return next_ptr; }
		ZN_INLINE Element *prev() { return prev_ptr; }
		ZN_INLINE const Element *prev() const { return prev_ptr; }
		ZN_INLINE Element *get_next() { return next_ptr; }
		ZN_INLINE const Element *get_next() const { return next_ptr; }
		ZN_INLINE Element *get_prev() { return prev_ptr; }
		ZN_INLINE const Element *get_prev() const { return prev_ptr; }
	};

private:
	struct _Data {
		Element *first = nullptr;
		Element *last = nullptr;
		int size_cache = 0;

		// Unlinks, destroys and frees an element of this list.
		bool erase(Element *p_I) {
			CHECK_FAIL_V(p_I->data != this, false);
			if (first == p_I) {
				first = p_I->next_ptr;
			}
			if (last == p_I) {
				last = p_I->prev_ptr;
			}
			if (p_I->prev_ptr) {
				p_I->prev_ptr->next_ptr = p_I->next_ptr;
			}
			if (p_I->next_ptr) {
				p_I->next_ptr->prev_ptr = p_I->prev_ptr;
			}
			p_I->~Element();
			A::free(p_I);
			size_cache--;
			return true;
		}
	};

	_Data *_data = nullptr;

	// The record, created on demand; null (reported) when it cannot be allocated.
	_Data *_get_data() {
		if (!_data) {
			void *mem = A::alloc(sizeof(_Data));
			CHECK_NULL_V_MSG(mem, nullptr, "Out of memory for a list.");
			_data = memnew_placement(mem, _Data);
		}
		return _data;
	}

	// Frees the record once the list has no element left.
	void _release_data_if_empty() {
		if (_data && _data->size_cache == 0) {
			_data->~_Data();
			A::free(_data);
			_data = nullptr;
		}
	}

	// A new element holding the given value, belonging to this list but not linked yet.
	template <typename... Args>
	Element *_new_element(Args &&...p_args) {
		_Data *data = _get_data();
		if (!data) {
			return nullptr;
		}
		CHECK_FAIL_V_MSG(data->size_cache == INT32_MAX, nullptr, "List is full: its element count would overflow.");
		void *mem = A::alloc(sizeof(Element));
		if (ZN_UNLIKELY(!mem)) {
			_release_data_if_empty();
			ERROR_MSG("Out of memory for a list element.");
			return nullptr;
		}
		Element *element = memnew_placement(mem, Element(std::forward<Args>(p_args)...));
		element->data = data;
		return element;
	}

	// Links a detached element of this list between p_prev and p_next (either may be null).
	void _link_between(Element *p_element, Element *p_prev, Element *p_next) {
		p_element->prev_ptr = p_prev;
		p_element->next_ptr = p_next;
		if (p_prev) {
			p_prev->next_ptr = p_element;
		} else {
			_data->first = p_element;
		}
		if (p_next) {
			p_next->prev_ptr = p_element;
		} else {
			_data->last = p_element;
		}
	}

	// Takes a linked element of this list out of the links (it stays allocated).
	void _unlink(Element *p_element) {
		if (p_element->prev_ptr) {
			p_element->prev_ptr->next_ptr = p_element->next_ptr;
		} else {
			_data->first = p_element->next_ptr;
		}
		if (p_element->next_ptr) {
			p_element->next_ptr->prev_ptr = p_element->prev_ptr;
		} else {
			_data->last = p_element->prev_ptr;
		}
		p_element->next_ptr = nullptr;
		p_element->prev_ptr = nullptr;
	}

public:
	// ---- Iteration over the values, front to back.

	template <typename E, typename V>
	struct IteratorBase {
		E *element = nullptr;

		ZN_INLINE V &operator*() const { return element->get(); }
		ZN_INLINE V *operator->() const { return &element->get(); }
		ZN_INLINE IteratorBase &operator++() {
			element = element->get_next();
			return *this;
		}
		ZN_INLINE IteratorBase &operator--() {
			element = element->get_prev();
			return *this;
		}
		ZN_INLINE bool operator==(const IteratorBase &p_other) const { return element == p_other.element; }
		ZN_INLINE bool operator!=(const IteratorBase &p_other) const { return element != p_other.element; }
	};
	typedef IteratorBase<Element, T> Iterator;
	typedef IteratorBase<const Element, const T> ConstIterator;

	ZN_INLINE Iterator begin() { return Iterator{ front() }; }
	ZN_INLINE Iterator end() { return Iterator{ nullptr }; }
	ZN_INLINE ConstIterator begin() const { return ConstIterator{ front() }; }
	ZN_INLINE ConstIterator end() const { return ConstIterator{ nullptr }; }

	// ---- Access.

	ZN_INLINE Element *front() { return _data ? _data->first : nullptr; }
	ZN_INLINE const Element *front() const { return _data ? _data->first : nullptr; }
	ZN_INLINE Element *back() { return _data ? _data->last : nullptr; }
	ZN_INLINE const Element *back() const { return _data ? _data->last : nullptr; }

	ZN_INLINE int size() const { return _data ? _data->size_cache : 0; }
	ZN_INLINE bool is_empty() const { return size() == 0; }

	// The value at a position from the front; an index outside the list stops the program.
	T &get(int p_index) {
		FATAL_INDEX(p_index, size());
		Element *element = _data->first;
		for (int i = 0; i < p_index; i++) {
			element = element->next_ptr;
		}
		return element->value;
	}
	const T &get(int p_index) const {
		FATAL_INDEX(p_index, size());
		const Element *element = _data->first;
		for (int i = 0; i < p_index; i++) {
			element = element->next_ptr;
		}
		return element->value;
	}
	T &operator[](int p_index) { return get(p_index); }
	const T &operator[](int p_index) const { return get(p_index); }

	// The first element holding an equal value, or null.
	template <typename V>
	Element *find(const V &p_value) {
		for (Element *element = front(); element; element = element->next_ptr) {
			if (element->value == p_value) {
				return element;
			}
		}
		return nullptr;
	}
	template <typename V>
	const Element *find(const V &p_value) const {
		return const_cast<List *>(this)->find(p_value);
	}

	// ---- Insertion. Each returns the new element, or null (reported) when memory ran out.

	Element *push_back(const T &p_value) {
		Element *element = _new_element(p_value);
		if (element) {
			_link_between(element, _data->last, nullptr);
			_data->size_cache++;
		}
		return element;
	}
	Element *push_back(T &&p_value) {
		Element *element = _new_element(std::move(p_value));
		if (element) {
			_link_between(element, _data->last, nullptr);
			_data->size_cache++;
		}
		return element;
	}

	Element *push_front(const T &p_value) {
		Element *element = _new_element(p_value);
		if (element) {
			_link_between(element, nullptr, _data->first);
			_data->size_cache++;
		}
		return element;
	}

	// Inserts after (before) an element of this list; a null element means the back (front).
	Element *insert_after(Element *p_element, const T &p_value) {
		CHECK_FAIL_V(p_element && (!_data || p_element->data != _data), nullptr);
		if (!p_element) {
			return push_back(p_value);
		}
		Element *element = _new_element(p_value);
		if (element) {
			_link_between(element, p_element, p_element->next_ptr);
			_data->size_cache++;
		}
		return element;
	}
	Element *insert_before(Element *p_element, const T &p_value) {
		CHECK_FAIL_V(p_element && (!_data || p_element->data != _data), nullptr);
		if (!p_element) {
			return push_front(p_value);
		}
		Element *element = _new_element(p_value);
		if (element) {
			_link_between(element, p_element->prev_ptr, p_element);
			_data->size_cache++;
		}
		return element;
	}

	// ---- Removal.

	// False for a null element or one of another list (reported).
	bool erase(Element *p_I) {
		if (!_data || !p_I) {
			return false;
		}
		const bool erased = _data->erase(p_I);
		_release_data_if_empty();
		return erased;
	}

	// Erases the first element holding an equal value.
	bool erase_value(const T &p_value) {
		return erase(find(p_value));
	}

	void pop_front() {
		erase(front());
	}
	void pop_back() {
		erase(back());
	}

	void clear() {
		while (front()) {
			erase(front());
		}
	}

	// ---- Reordering. Elements never move in memory; only their links change.

	void move_to_front(Element *p_I) {
		CHECK_NULL(p_I);
		CHECK_FAIL(p_I->data != _data);
		if (_data->first == p_I) {
			return;
		}
		_unlink(p_I);
		_link_between(p_I, nullptr, _data->first);
	}

	void move_to_back(Element *p_I) {
		CHECK_NULL(p_I);
		CHECK_FAIL(p_I->data != _data);
		if (_data->last == p_I) {
			return;
		}
		_unlink(p_I);
		_link_between(p_I, _data->last, nullptr);
	}

	// Moves p_I just before p_where (both of this list).
	void move_before(Element *p_I, Element *p_where) {
		CHECK_NULL(p_I);
		CHECK_NULL(p_where);
		CHECK_FAIL(p_I->data != _data || p_where->data != _data);
		if (p_I == p_where || p_I->next_ptr == p_where) {
			return;
		}
		_unlink(p_I);
		_link_between(p_I, p_where->prev_ptr, p_where);
	}

	void reverse() {
		if (!_data) {
			return;
		}
		for (Element *element = _data->first; element;) {
			Element *next = element->next_ptr;
			std::swap(element->next_ptr, element->prev_ptr);
			element = next;
		}
		std::swap(_data->first, _data->last);
	}

	// Stable merge sort of the links with a strict less-than; elements keep their addresses.
	template <typename Cmp>
	void sort_custom(const Cmp &p_compare = Cmp()) {
		if (size() < 2) {
			return;
		}
		// Bottom-up: merge runs of width 1, 2, 4… over a singly linked chain, then relink prev.
		Element *chain = _data->first;
		for (int width = 1;; width *= 2) {
			Element *merged_head = nullptr;
			Element **merged_tail = &merged_head;
			int merges = 0;
			Element *rest = chain;
			while (rest) {
				merges++;
				Element *a = rest;
				int a_len = 0;
				while (rest && a_len < width) {
					rest = rest->next_ptr;
					a_len++;
				}
				Element *b = rest;
				int b_len = 0;
				while (rest && b_len < width) {
					rest = rest->next_ptr;
					b_len++;
				}
				while (a_len > 0 || b_len > 0) {
					Element *taken;
					// Take from b only when it is strictly less: equal values keep their order.
					if (a_len > 0 && (b_len == 0 || !p_compare(b->value, a->value))) {
						taken = a;
						a = a->next_ptr;
						a_len--;
					} else {
						taken = b;
						b = b->next_ptr;
						b_len--;
					}
					*merged_tail = taken;
					merged_tail = &taken->next_ptr;
				}
			}
			*merged_tail = nullptr;
			chain = merged_head;
			if (merges <= 1) {
				break;
			}
		}
		Element *prev = nullptr;
		for (Element *element = chain; element; element = element->next_ptr) {
			element->prev_ptr = prev;
			prev = element;
		}
		_data->first = chain;
		_data->last = prev;
	}

	void sort() {
		sort_custom<Comparator<T>>();
	}

	// ---- Construction, copies and destruction.

	List() = default;

	List(std::initializer_list<T> p_init) {
		for (const T &value : p_init) {
			push_back(value);
		}
	}

	List(const List &p_other) {
		for (const T &value : p_other) {
			push_back(value);
		}
	}

	List &operator=(const List &p_other) {
		if (this != &p_other) {
			clear();
			for (const T &value : p_other) {
				push_back(value);
			}
		}
		return *this;
	}

	// Takes the other list's elements (their handles stay valid and now belong to this list).
	List(List &&p_other) :
			_data(p_other._data) {
		p_other._data = nullptr;
	}

	List &operator=(List &&p_other) {
		if (this != &p_other) {
			clear();
			_data = p_other._data;
			p_other._data = nullptr;
		}
		return *this;
	}

	~List() {
		clear();
		if (_data) {
			CHECK_FAIL(_data->size_cache);
			_data->~_Data();
			A::free(_data);
			_data = nullptr;
		}
	}
};
