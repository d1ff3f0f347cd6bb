// SelfList: an intrusive doubly linked list whose links live inside the listed objects. A link
// knows the list it is in (null when in none), its object and its neighbours, so that an object
// leaves its list in constant time without a search.
#pragma once

#include "core/errors/error_macros.h"

template <typename T>
class SelfList {
public:
	class List {
		SelfList<T> *_first = nullptr;
		SelfList<T> *_last = nullptr;

	public:
		// Puts the link at the front.
		void add(SelfList<T> *p_elem) {
			CHECK_FAIL(p_elem->_root);
			p_elem->_root = this;
			p_elem->_next = _first;
			p_elem->_prev = nullptr;
			if (_first) {
				_first->_prev = p_elem;
			} else {
				_last = p_elem;
			}
			_first = p_elem;
		}

		// Puts the link at the back.
		void add_last(SelfList<T> *p_elem) {
			CHECK_FAIL(p_elem->_root);
			if (!_last) {
				add(p_elem);
				return;
			}
			p_elem->_root = this;
			p_elem->_next = nullptr;
			p_elem->_prev = _last;
			_last->_next = p_elem;
			_last = p_elem;
		}

		void remove(SelfList<T> *p_elem) {
			CHECK_FAIL(p_elem->_root != this);
			if (p_elem->_next) {
				p_elem->_next->_prev = p_elem->_prev;
			}
			if (p_elem->_prev) {
				p_elem->_prev->_next = p_elem->_next;
			}
			if (_first == p_elem) {
				_first = p_elem->_next;
			}
			if (_last == p_elem) {
				_last = p_elem->_prev;
			}
			p_elem->_next = nullptr;
			p_elem->_prev = nullptr;
			p_elem->_root = nullptr;
		}

		// Unlinks every link, front to back.
		void clear() {
			while (_first) {
				remove(_first);
			}
		}

		SelfList<T> *first() { return _first; }
		const SelfList<T> *first() const { return _first; }
		SelfList<T> *last() { return _last; }
		bool is_empty() const { return _first == nullptr; }

		List() = default;
		List(const List &) = delete;
		List &operator=(const List &) = delete;
		// Links must not point at a list that is gone.
		~List() { clear(); }
	};

private:
	List *_root = nullptr;
	T *_self = nullptr;
	SelfList<T> *_next = nullptr;
	SelfList<T> *_prev = nullptr;

public:
	bool in_list() const { return _root != nullptr; }
	void remove_from_list() {
		if (_root) {
			_root->remove(this);
		}
	}
	SelfList<T> *next() { return _next; }
	SelfList<T> *prev() { return _prev; }
	const SelfList<T> *next() const { return _next; }
	const SelfList<T> *prev() const { return _prev; }
	T *self() const { return _self; }

	explicit SelfList(T *p_self) :
			_self(p_self) {}
	SelfList(const SelfList &) = delete;
	SelfList &operator=(const SelfList &) = delete;
	// A link destroyed while listed leaves its list first.
	~SelfList() { remove_from_list(); }
};
